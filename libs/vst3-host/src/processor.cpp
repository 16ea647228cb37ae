// The processor: values, pending changes and notes, chunked blocks, state
// and the editor link.

#include "wavelark/vst3_host/processor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::vst3_host {

namespace {

constexpr std::size_t queue_limit = HostParameterChanges::pool_size;
constexpr std::size_t state_half_limit = 67108864;
constexpr std::size_t state_limit = 134217728;
constexpr char state_magic[4] = {'W', 'L', 'V', '3'};

double linear_normalized(const dsp::ParamInfo& p, double v) {
    return p.max > p.min ? (v - p.min) / (static_cast<double>(p.max) - p.min) : 0.0;
}

// Plain to normalised as both the processor and the editor link convert.
double plain_to_normalized(vst3::IEditController* controller, const dsp::ParamInfo& p, vst3::ParamID id,
                           const Vst3ValueMapping& m, double v) {
    const double linear = linear_normalized(p, v);
    switch (m.kind) {
    case Vst3ValueMapping::Kind::Stepped: return m.steps > 0 ? (v - m.first) / m.steps : 0.0;
    case Vst3ValueMapping::Kind::Controller:
        if (std::isfinite(v) && controller) {
            const double n = controller->plainParamToNormalized(id, v);
            if (std::isfinite(n)) return n;
        }
        return linear;
    case Vst3ValueMapping::Kind::Linear: break;
    }
    return linear;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

double vst3_to_plain(vst3::IEditController* controller, const dsp::ParamInfo& p, vst3::ParamID id,
                     const Vst3ValueMapping& m, double n) {
    switch (m.kind) {
    case Vst3ValueMapping::Kind::Stepped:
        // The step the plug-in's own conversion picks: plug-ins round or
        // floor a value between two steps differently.
        if (controller && m.steps > 0) {
            const double lo = controller->normalizedParamToPlain(id, 0.0);
            const double hi = controller->normalizedParamToPlain(id, 1.0);
            const double v = controller->normalizedParamToPlain(id, std::clamp(n, 0.0, 1.0));
            if (std::isfinite(lo) && std::isfinite(hi) && std::isfinite(v) && hi != lo)
                return m.first + std::clamp(std::round((v - lo) / (hi - lo) * m.steps), 0.0, m.steps);
        }
        return m.first + std::round(n * m.steps);
    case Vst3ValueMapping::Kind::Controller:
        return controller ? controller->normalizedParamToPlain(id, std::clamp(n, 0.0, 1.0)) : std::nan("");
    case Vst3ValueMapping::Kind::Linear: break;
    }
    return p.min + n * (static_cast<double>(p.max) - p.min);
}

Vst3Processor::Vst3Processor(std::unique_ptr<Vst3Instance> instance, const dsp::PluginInfo& info)
    : HostedProcessor(info), instance_(std::move(instance)) {
    vst3::IEditController* controller = instance_->controller.get();
    mappings_ = vst3_value_mappings(controller, info.params, param_ids_);
    values_ = vst3_initial_values(controller, info.params, param_ids_, mappings_);
    // One pending change per shown parameter: a value set is never dropped.
    change_capacity_ = param_ids_.size();
    changes_.reserve(change_capacity_);
}

Vst3Result<std::unique_ptr<Vst3Processor>> Vst3Processor::create(std::string_view id) {
    return plugin_host::create_prepared<Vst3Processor>(load_instance(id));
}

double Vst3Processor::to_normalized(std::size_t i, double v) const {
    return plain_to_normalized(instance_->controller.get(), info_->params[i], param_ids_[i], mappings_[i], v);
}

void Vst3Processor::queue_change(vst3::ParamID id, double value) {
    changes_told_ = false;
    for (auto& c : changes_)
        if (c.first == id) {
            c.second = value;
            return;
        }
    if (changes_.size() < change_capacity_) changes_.emplace_back(id, value);
}

void Vst3Processor::rebuild_changes() {
    changes_told_ = false;
    changes_.clear();
    for (std::size_t i = 0; i < param_ids_.size(); ++i) {
        const double n = to_normalized(i, values_[i]);
        if (std::isfinite(n)) changes_.emplace_back(param_ids_[i], std::clamp(n, 0.0, 1.0));
    }
}

void Vst3Processor::prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) {
    const double rate = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 48000.0;
    channels_ = std::clamp<std::uint32_t>(channels, 1, 64);
    max_frames_ = 0;
    const std::uint32_t block = std::clamp<std::uint32_t>(max_block, 1, 65536);
    auto layout = instance_->configure(rate, block, channels_ < 2);
    if (!layout) {
        base::log_warn(plugin_target, "{}: {}", info_->id, layout.error().message());
        latency_ = 0;
        main_channels_ = 0;
    } else {
        inputs_ = Vst3AudioBuffers::make(layout->inputs, block);
        outputs_ = Vst3AudioBuffers::make(layout->outputs, block);
        main_input_ = !layout->inputs.empty() && layout->inputs[0] > 0;
        main_output_ = !layout->outputs.empty() && layout->outputs[0] > 0;
        event_input_ = layout->event_input;
        main_channels_ = std::max(main_input_ ? layout->inputs[0] : 0u, main_output_ ? layout->outputs[0] : 0u);
        max_frames_ = block;
        latency_ = instance_->processor->getLatencySamples();
        tail_ = instance_->processor->getTailSamples();
    }
    rebuild_changes();
}

void Vst3Processor::reset() {
    note_count_ = 0;
    held_.fill(0);
}

bool Vst3Processor::set_param(std::string_view param_id, float value) {
    const auto i = index_of(param_id);
    if (!i || *i >= param_ids_.size()) return false;
    const float v = info_->params[*i].clamp(value);
    values_[*i] = v;
    if (*i >= mappings_.size()) return true;
    const double n = to_normalized(*i, v);
    if (!std::isfinite(n)) return true;
    queue_change(param_ids_[*i], std::clamp(n, 0.0, 1.0));
    return true;
}

void Vst3Processor::insert_note(const PendingNote& note, bool after_offset_zero_only) {
    if (note_count_ >= note_capacity) return;
    std::size_t at = 0;
    const std::uint32_t key = after_offset_zero_only ? 0 : note.offset;
    while (at < note_count_ && notes_[at].offset <= key) ++at;
    std::move_backward(notes_.begin() + at, notes_.begin() + note_count_, notes_.begin() + note_count_ + 1);
    notes_[at] = note;
    ++note_count_;
}

void Vst3Processor::note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) {
    if (key >= 128 || !event_input_) return;
    insert_note({0, key, static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFFu)),
                 std::min<float>(velocity, 127.0f) / 127.0f},
                false);
    held_[key] = 1;
}

void Vst3Processor::note_off(std::uint64_t offset, std::uint8_t key) {
    if (key >= 128 || !event_input_) return;
    insert_note({1, key, static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFFu)), 0.0f}, false);
    held_[key] = 0;
}

void Vst3Processor::all_notes_off() {
    if (!event_input_) return;
    for (std::uint8_t k = 0; k < 128; ++k)
        if (held_[k]) {
            insert_note({1, k, 0, 0.0f}, true);
            held_[k] = 0;
        }
}

void Vst3Processor::process(std::span<std::vector<float>> buffers, std::size_t frames) {
    if (!instance_->active || max_frames_ == 0) return;
    const std::size_t c = std::min<std::size_t>(buffers.size(), channels_);
    if (c == 0) return;
    std::size_t n = frames;
    for (std::size_t i = 0; i < c; ++i) n = std::min(n, buffers[i].size());
    if (n == 0) return;
    follow_latency();
    const bool delivers = !changes_.empty();
    const auto last = static_cast<std::uint32_t>(std::min<std::size_t>(n - 1, 0xFFFFFFFFu));
    for (std::size_t i = 0; i < note_count_; ++i) notes_[i].offset = std::min(notes_[i].offset, last);
    for (std::size_t s = 0; s < n;) {
        const std::size_t f = std::min<std::size_t>(max_frames_, n - s);
        if (main_input_ && !inputs_.channels.empty()) plugin_host::copy_to_port(buffers, c, s, f, inputs_.channels[0]);
        std::size_t k = 0;
        while (k < note_count_ && notes_[k].offset < s + f) ++k;
        // At most one pool of queues per chunk: the rest go with the next one.
        const std::size_t sent = std::min(changes_.size(), queue_limit);
        auto result = instance_->process_block(static_cast<std::uint32_t>(f), {changes_.data(), sent}, {notes_.data(), k},
                                               static_cast<std::uint32_t>(s), sample_position_, inputs_, outputs_);
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(sent));
        std::move(notes_.begin() + k, notes_.begin() + note_count_, notes_.begin());
        note_count_ -= k;
        sample_position_ = base::sat_add(sample_position_, static_cast<std::int64_t>(f));
        if (!result)
            base::log_debug(plugin_target, "{}: VST3 processing: {}", info_->id, result.error());
        else if (main_output_)
            plugin_host::copy_from_port(outputs_.channels[0], buffers, c, s, f);
        s += f;
    }
    // The renderer reads the figure right after the block: asked anew when
    // the block carried values (a plug-in may tell only its controller),
    // else when the plug-in announced a change in it.
    if (delivers) read_latency();
    else follow_latency();
}

void Vst3Processor::follow_latency() {
    if (instance_->host->take_latency_changed()) latency_ = instance_->processor->getLatencySamples();
}

void Vst3Processor::read_latency() {
    (void)instance_->host->take_latency_changed();
    latency_ = instance_->processor->getLatencySamples();
}

// Before a block: the values set since the last block are told in a call
// without frames and stay pending for that block (some plug-ins read them
// only there, and it reads the latency after it), and the latency is read
// whether the plug-in announced a change or not: some plug-ins tell only
// their controller, through output parameter changes a host need not pass
// on. An offline render learns its delay after its first block, so it is
// compensated by the figure its values give, without a block of silence
// ahead of its sound.
void Vst3Processor::service() {
    if (!instance_->active || max_frames_ == 0) return;
    tell_changes();
    read_latency();
}

// While stopped no block may come for long: the values go in a short block
// of silence, which every plug-in reads, and the latency is read after it.
void Vst3Processor::service_stopped() {
    if (!instance_->active || max_frames_ == 0) return;
    flush_changes();
    read_latency();
}

// A call without frames carries the pending changes (the format's way to
// hand values over outside a block); they stay pending for the next block,
// since some plug-ins read no changes in such a call. Told once per change,
// however often the plug-in is serviced before it.
void Vst3Processor::tell_changes() {
    if (changes_told_ || changes_.empty()) return;
    changes_told_ = true;
    const std::size_t sent = std::min(changes_.size(), queue_limit);
    if (auto result = instance_->call_process(0, {changes_.data(), sent}, {}, 0, sample_position_, inputs_, outputs_);
        !result)
        base::log_debug(plugin_target, "{}: VST3 processing: {}", info_->id, result.error());
}

// The pending changes go with a short block of silence, its sound dropped:
// some plug-ins (framework-built ones, zam's) return from a call without
// frames at once, their parameter changes unread. The latency is read after
// it, as after every block that carries values.
void Vst3Processor::flush_changes() {
    if (!instance_->active || max_frames_ == 0 || changes_.empty()) return;
    const auto frames = std::min<std::uint32_t>(max_frames_, flush_block_frames);
    plugin_host::silence_ports(inputs_.channels, frames);
    while (!changes_.empty()) {
        const std::size_t sent = std::min(changes_.size(), queue_limit);
        auto result = instance_->process_block(frames, {changes_.data(), sent}, {}, 0, sample_position_, inputs_, outputs_);
        sample_position_ = base::sat_add(sample_position_, std::int64_t{frames});
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(sent));
        if (!result) {
            base::log_debug(plugin_target, "{}: VST3 processing: {}", info_->id, result.error());
            break;
        }
    }
    read_latency();
}

std::optional<std::vector<std::uint8_t>> Vst3Processor::save_state() const {
    // The component's state holds only the values its processor has
    // received: values set since the last block go to it first (and the
    // latency they give is read, as after any block that carries values).
    const_cast<Vst3Processor*>(this)->flush_changes();
    Ref<MemoryStream> component(new MemoryStream);
    if (instance_->component->getState(component.get()) != vst3::kResultOk) return std::nullopt;
    std::vector<std::uint8_t> controller_bytes;
    bool refused = component->refused();
    if (instance_->controller) {
        Ref<MemoryStream> stream(new MemoryStream);
        if (instance_->controller->getState(stream.get()) == vst3::kResultOk) {
            refused |= stream->refused();
            controller_bytes = stream->take_bytes();
        }
    }
    // A half cut off at the stream's limit would load as a broken state.
    if (refused) {
        base::log_warn(plugin_target, "{}: the plugin state is larger than 64 MiB", info_->id);
        return std::nullopt;
    }
    const std::vector<std::uint8_t> component_bytes = component->take_bytes();
    std::vector<std::uint8_t> out;
    out.reserve(12 + component_bytes.size() + controller_bytes.size());
    out.insert(out.end(), state_magic, state_magic + 4);
    put_u32(out, static_cast<std::uint32_t>(component_bytes.size()));
    out.insert(out.end(), component_bytes.begin(), component_bytes.end());
    put_u32(out, static_cast<std::uint32_t>(controller_bytes.size()));
    out.insert(out.end(), controller_bytes.begin(), controller_bytes.end());
    return out;
}

bool Vst3Processor::load_state(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > state_limit) return false;
    std::span<const std::uint8_t> component_part = bytes;
    std::span<const std::uint8_t> controller_part;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), state_magic, 4) == 0) {
        if (bytes.size() < 8) return false;
        const std::size_t c = get_u32(bytes, 4);
        if (c > state_half_limit || bytes.size() < 12 + c) return false;
        const std::size_t a = get_u32(bytes, 8 + c);
        if (a > state_half_limit || bytes.size() != 12 + c + a) return false;
        component_part = bytes.subspan(8, c);
        controller_part = bytes.subspan(12 + c, a);
    }
    Ref<MemoryStream> stream(new MemoryStream(component_part));
    if (instance_->component->setState(stream.get()) != vst3::kResultOk) return false;
    vst3::IEditController* controller = instance_->controller.get();
    if (controller) {
        stream->rewind();
        controller->setComponentState(stream.get());
        if (!controller_part.empty()) {
            Ref<MemoryStream> own(new MemoryStream(controller_part));
            controller->setState(own.get());
        }
        for (std::size_t i = 0; i < param_ids_.size() && i < info_->params.size() && i < mappings_.size(); ++i) {
            const double n = controller->getParamNormalized(param_ids_[i]);
            if (!std::isfinite(n)) continue;
            const double v = vst3_to_plain(controller, info_->params[i], param_ids_[i], mappings_[i], std::clamp(n, 0.0, 1.0));
            if (std::isfinite(v)) values_[i] = info_->params[i].clamp(static_cast<float>(v));
        }
    }
    changes_.clear();
    return true;
}

base::Result<void> Vst3Processor::open_editor() {
    std::lock_guard lock(instance_->editor->mutex);
    if (instance_->editor->controller) return base::fail(std::string("VST3 editors are not hosted on this platform yet"));
    return base::fail(std::string("this plugin has no editor"));
}

std::unique_ptr<dsp::PluginEditorLink> Vst3Processor::editor_link() {
    if (!instance_->controller) return nullptr;
    return std::make_unique<Vst3EditorLink>(param_ids_, mappings_, instance_->editor, instance_->host, *info_);
}

std::shared_ptr<dsp::PluginValueTexts> Vst3Processor::value_texts() {
    if (!instance_->controller) return nullptr;
    // The controller gives its units apart from its texts ("-6.02", "dB").
    std::unordered_map<vst3::ParamID, std::string> by_id;
    for (Vst3ParamRecord& record : read_vst3_params(instance_->controller.get()))
        by_id.emplace(record.id, std::move(record.units));
    std::vector<std::string> units;
    for (const vst3::ParamID id : param_ids_) {
        const auto it = by_id.find(id);
        units.push_back(it == by_id.end() ? std::string() : it->second);
    }
    return std::make_shared<Vst3ValueTexts>(param_ids_, mappings_, std::move(units), instance_->editor, *info_);
}

std::optional<std::string> Vst3ValueTexts::text(std::string_view param_id, float value) {
    std::size_t i = 0;
    while (i < info_->params.size() && info_->params[i].id != param_id) ++i;
    if (i >= info_->params.size() || i >= ids_.size() || i >= mappings_.size() || !std::isfinite(value))
        return std::nullopt;
    std::lock_guard lock(editor_->mutex);
    vst3::IEditController* controller = editor_->controller.get();
    if (!controller) return std::nullopt;
    const dsp::ParamInfo& p = info_->params[i];
    const double n = plain_to_normalized(controller, p, ids_[i], mappings_[i], p.clamp(value));
    if (!std::isfinite(n)) return std::nullopt;
    vst3::String128 text{};
    if (controller->getParamStringByValue(ids_[i], std::clamp(n, 0.0, 1.0), text) != vst3::kResultOk) return std::nullopt;
    std::string out = utf16_text(text);
    if (out.empty()) return std::nullopt;
    const std::string& unit = units_[i];
    if (!unit.empty() && !out.ends_with(unit)) out += " " + unit;
    return out;
}

base::Result<void> Vst3EditorLink::open() {
    (void)host_->take_edits();
    return base::fail(std::string("VST3 editors are not hosted on this platform yet"));
}

bool Vst3EditorLink::is_open() const {
    std::lock_guard lock(editor_->mutex);
    return false;
}

std::vector<dsp::ParamChange> Vst3EditorLink::take_param_changes() {
    std::vector<dsp::ParamChange> out;
    for (const auto& [id, n] : host_->take_edits()) {
        const auto it = std::find(ids_.begin(), ids_.end(), id);
        const auto i = static_cast<std::size_t>(it - ids_.begin());
        if (it == ids_.end() || i >= info_->params.size() || i >= mappings_.size()) continue;
        const dsp::ParamInfo& p = info_->params[i];
        const dsp::ParamChange::Kind kind = plugin_host::report_kind(n);
        if (kind != dsp::ParamChange::Kind::Value) {
            plugin_host::add_param_change(out, p.id, kind, 0.0f);
            continue;
        }
        double v = 0.0;
        if (mappings_[i].kind != Vst3ValueMapping::Kind::Linear) {
            std::lock_guard lock(editor_->mutex);
            if (!editor_->controller) continue;
            v = vst3_to_plain(editor_->controller.get(), p, id, mappings_[i], n);
        } else {
            v = vst3_to_plain(nullptr, p, id, mappings_[i], n);
        }
        if (!std::isfinite(v)) continue;
        plugin_host::add_param_change(out, p.id, kind, p.clamp(static_cast<float>(v)));
    }
    return out;
}

std::vector<std::pair<std::string, float>> Vst3EditorLink::take_param_edits() {
    return plugin_host::param_values(take_param_changes());
}

void Vst3EditorLink::set_param(std::string_view param_id, float value) {
    std::size_t i = 0;
    while (i < info_->params.size() && info_->params[i].id != param_id) ++i;
    if (i >= info_->params.size() || i >= ids_.size() || i >= mappings_.size()) return;
    std::lock_guard lock(editor_->mutex);
    const double n = plain_to_normalized(editor_->controller.get(), info_->params[i], ids_[i], mappings_[i], value);
    if (!std::isfinite(n) || !editor_->controller) return;
    editor_->controller->setParamNormalized(ids_[i], std::clamp(n, 0.0, 1.0));
}

}  // namespace wavelark::vst3_host
