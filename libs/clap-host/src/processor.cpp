/*
 * Runs one CLAP instance behind the host's processor interface. Parameter and note calls go into a
 * fixed-size queue sorted by offset; process() cuts the host's audio into blocks of the activated
 * size and hands over the events due in each. Between blocks, service() delivers waiting values
 * through the plug-in's flush or, without one, a short block of silence. Values the plug-in
 * reports come back through note_reported(), and set_param() uses them to avoid sending a value
 * back to its source. prepare() must come before process(), since it builds the buffers and
 * activates.
 */
#include "wavelark/clap_host/processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/clap_host/host.hpp"

namespace wavelark::clap_host {

namespace {

// 64 MiB, the most that a saved state may hold; stream_write refuses what would go beyond it.
constexpr std::size_t max_state_bytes = 64u << 20;
constexpr std::uint32_t max_ports = 16;

// The index into channels is the plug-in's port index. main stays empty when no port has a
// channel.
struct PortChoice {
    std::vector<std::uint32_t> channels;
    std::optional<std::uint32_t> main;
};

PortChoice read_ports(const ClapInstance& inst, bool is_input) {
    PortChoice out;
    const clap_plugin_audio_ports* ext = inst.audio_ports;
    if (!ext || !ext->count || !ext->get) return out;
    const std::uint32_t n = std::min(ext->count(inst.plugin, is_input), max_ports);
    std::vector<bool> main(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info info{};
        if (ext->get(inst.plugin, i, is_input, &info)) {
            out.channels.push_back(std::min<std::uint32_t>(info.channel_count, 64));
            main[i] = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
        } else {
            // A port that cannot be read keeps its place with no channels. Leaving it out would
            // shift the ports after it away from the plug-in's own numbering.
            out.channels.push_back(0);
        }
    }
    // The first port that is flagged as main and has channels wins; failing that, the second loop
    // takes the first port with channels. For channel counts 0, 2, 2 with the flag on port 2 the
    // choice is port 2, and without a flag it is port 1.
    for (std::uint32_t i = 0; i < n && !out.main; ++i)
        if (main[i] && out.channels[i] > 0) out.main = i;
    for (std::uint32_t i = 0; i < n && !out.main; ++i)
        if (out.channels[i] > 0) out.main = i;
    return out;
}

// Looks at the first note input alone. When it accepts both dialects, CLAP notes are preferred to
// MIDI; with neither, queue_note drops the notes.
NoteDialect read_dialect(const ClapInstance& inst) {
    const clap_plugin_note_ports* ext = inst.note_ports;
    if (!ext || !ext->count || !ext->get || ext->count(inst.plugin, true) == 0) return NoteDialect::None;
    clap_note_port_info info{};
    if (!ext->get(inst.plugin, 0, true, &info)) return NoteDialect::None;
    if (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) return NoteDialect::Clap;
    if (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) return NoteDialect::Midi;
    return NoteDialect::None;
}

// Collects the state a plug-in writes. refused records that a write was turned down, even if the
// plug-in then reports success.
struct OutStream {
    std::vector<std::uint8_t> bytes;
    bool refused = false;
};

std::int64_t stream_write(const clap_ostream* stream, const void* buffer, std::uint64_t size) {
    if (!stream || !stream->ctx || !buffer) return -1;
    auto* out = static_cast<OutStream*>(stream->ctx);
    // Written as a subtraction because adding a huge size to the byte count could wrap around and
    // pass. The difference cannot go below zero, as each append has passed this same test.
    if (size > max_state_bytes - out->bytes.size()) {
        out->refused = true;
        return -1;
    }
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    out->bytes.insert(out->bytes.end(), p, p + size);
    return static_cast<std::int64_t>(size);
}

struct InStream {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Copies what is left, up to size. With 10 bytes and pos at 8, a request for 4 returns 2, and the
// next one returns 0, which marks the end of the stream.
std::int64_t stream_read(const clap_istream* stream, void* buffer, std::uint64_t size) {
    if (!stream || !stream->ctx || !buffer) return -1;
    auto* in = static_cast<InStream*>(stream->ctx);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, in->bytes.size() - in->pos));
    std::copy_n(in->bytes.data() + in->pos, n, static_cast<std::uint8_t*>(buffer));
    in->pos += n;
    return static_cast<std::int64_t>(n);
}

}  // namespace

ClapProcessor::ClapProcessor(std::unique_ptr<ClapInstance> instance, const dsp::PluginInfo& info)
    : HostedProcessor(info), instance_(std::move(instance)) {
    unsent_.assign(values_.size(), 0);
    // NaN stands for "nothing reported", since it matches no finite value that set_param compares
    // with it.
    reported_.assign(values_.size(), std::numeric_limits<float>::quiet_NaN());
    refresh_values();
    // Sized once to its full capacity; queue_len_ tells how much is in use. Inserting and removing
    // then move entries within this storage and do not allocate.
    queue_.resize(queue_capacity);
}

ClapResult<std::unique_ptr<ClapProcessor>> ClapProcessor::create(std::string_view id) {
    return plugin_host::create_prepared<ClapProcessor>(load_instance(id));
}

// Takes over the values the plug-in holds now. A parameter it gives no usable value for keeps the
// one stored before.
void ClapProcessor::refresh_values() {
    const std::size_t n = std::min({values_.size(), info_->params.size(), param_ids_.size()});
    for (std::size_t i = 0; i < n; ++i)
        if (const auto v = clap_param_value(*instance_, param_ids_[i], info_->params[i])) values_[i] = *v;
}

// The order matters. The instance is deactivated first, because CLAP lets ports change while a
// plug-in is inactive; then the ports are read, the buffers built to fit them, and the instance
// activated with the stored rate and block size.
void ClapProcessor::prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) {
    // A rate that is zero, negative, NaN or infinite falls back to 48000.
    const double rate = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 48000.0;
    channels_ = std::clamp<std::uint32_t>(channels, 1, 64);
    instance_->deactivate();
    // Answers a pending main-thread callback while the plug-in is inactive and before the ports
    // are read, so that changes it makes there are seen below.
    if (ClapHostShared::take(instance_->host_shared->callback_requested) && instance_->plugin->on_main_thread)
        instance_->plugin->on_main_thread(instance_->plugin);
    const PortChoice in = read_ports(*instance_, true);
    const PortChoice out = read_ports(*instance_, false);
    input_port_ = in.main;
    output_port_ = out.main;
    // The wider of the two main ports counts: mono in and stereo out gives 2. Without a main port
    // on either side it is 0.
    main_channels_ = std::max(in.main ? in.channels[*in.main] : 0u, out.main ? out.channels[*out.main] : 0u);
    // At least one frame, so a max_block of 0 still gives buffers that can be activated.
    const std::uint32_t frames = std::clamp<std::uint32_t>(max_block, 1, 65536);
    inputs_ = ClapAudioBuffers::make(in.channels, frames);
    outputs_ = ClapAudioBuffers::make(out.channels, frames);
    dialect_ = read_dialect(*instance_);
    max_frames_ = frames;
    rate_ = rate;
    activate_and_read_latency();
}

void ClapProcessor::activate_and_read_latency() {
    // This activation answers a restart the plug-in asked for before it.
    ClapHostShared::take(instance_->host_shared->restart_requested);
    // The restart request is taken before this call, so one raised during activation stays visible
    // to wants_restart(). The smallest block is given as 1 because the last piece of a host buffer
    // can be any length.
    if (auto ok = instance_->activate(rate_, 1, max_frames_); !ok) {
        base::log_warn(plugin_target, "{}: {}", info_->id, ok.error().message());
        // A latency from an earlier activation no longer holds once this one has failed.
        latency_ = 0;
        return;
    }
    // The latency is read after every activation, so a change it announced is in.
    ClapHostShared::take(instance_->host_shared->latency_changed);
    const clap_plugin_latency* lat = instance_->latency;
    latency_ = lat && lat->get ? lat->get(instance_->plugin) : 0;
}

// Serves the plug-in when no audio call does it: delivers waiting values, answers a flush request
// and lets an open editor's edits out. Does nothing while the plug-in is inactive.
void ClapProcessor::service() {
    if (!instance_->activated) return;
    ClapHostShared& shared = *instance_->host_shared;
    const bool asked = ClapHostShared::take(shared.flush_requested);
    const bool editor = shared.editor_created.load(std::memory_order_acquire);
    // A block just ran when the values went in one: no second.
    if (flush_queued_params(asked)) return;
    // Some plug-ins hand their editor's edits over only in a block and never
    // ask for a flush: while the editor exists, a short block of silence
    // (its sound unused) lets them.
    if (editor) idle_block(0);
}

// Runs a short block of silence that carries the first due entries of the queue, and leaves its
// output unused. Entries after them stay queued. The delivered ones are removed even if the block
// fails.
void ClapProcessor::idle_block(std::size_t due) {
    const std::uint32_t h = std::min(max_frames_, idle_block_frames);
    if (h == 0 || instance_->max_frames == 0) return;
    // The input buffers still hold audio from the last real block, which the plug-in would
    // otherwise hear again.
    plugin_host::silence_ports(inputs_.channels, h);
    due = std::min(due, queue_len_);
    auto result = instance_->process_block(h, steady_time_, inputs_, outputs_, {queue_.data(), due}, 0);
    note_reported();
    // Closes the gap at the front: with 5 entries and 2 due, entries 2 to 4 move to 0 to 2 and the
    // length becomes 3.
    std::move(queue_.begin() + static_cast<std::ptrdiff_t>(due), queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_),
              queue_.begin());
    queue_len_ -= due;
    // Silent blocks count as time too, so the steady time given to the plug-in keeps rising
    // between calls. The addition stops at the largest value instead of overflowing.
    steady_time_ = base::sat_add(steady_time_, std::int64_t{h});
    if (!result) base::log_debug(plugin_target, "{}: CLAP processing: {}", info_->id, result.error());
}

// Just looks at the request. It is taken later, in activate_and_read_latency, when a restart or
// prepare answers it.
bool ClapProcessor::wants_restart() const {
    return instance_->host_shared->restart_requested.load(std::memory_order_acquire);
}

void ClapProcessor::restart() {
    // Before prepare there is no rate or block size to activate with.
    if (max_frames_ == 0) return;
    // The ports and buffers stay as the last prepare made them: a restart
    // only deactivates and activates again.
    instance_->deactivate();
    activate_and_read_latency();
}

void ClapProcessor::reset() {
    if (instance_->activated && instance_->plugin->reset) instance_->plugin->reset(instance_->plugin);
    // Notes and MIDI are dropped, but parameter values stay, since values_ already shows them and
    // the plug-in has yet to hear them. remove_if keeps the order, so the queue remains sorted by
    // offset.
    const auto end = std::remove_if(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_),
                                    [](const PendingEvent& e) { return e.kind != PendingEvent::Kind::ParamValue; });
    queue_len_ = static_cast<std::size_t>(end - queue_.begin());
    // The plug-in's voices and the queued notes are gone, so all_notes_off() has nothing left to
    // release.
    held_.fill(0);
}

// Keeps the queue sorted by offset, which process() relies on to find the due events. An event
// goes behind those with the same offset, so equal times keep their order of arrival: 64 put into
// 0, 64, 64, 128 lands at index 3. Returns false, with the queue unchanged, when it is full.
bool ClapProcessor::insert(const PendingEvent& e) {
    if (queue_len_ == queue_capacity) return false;
    std::size_t at = queue_len_;
    while (at > 0 && queue_[at - 1].offset > e.offset) --at;
    std::move_backward(queue_.begin() + static_cast<std::ptrdiff_t>(at),
                       queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_),
                       queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_ + 1));
    queue_[at] = e;
    ++queue_len_;
    return true;
}

// Remembers the last value the plug-in itself reported for each parameter. It must run after each
// plug-in call, before the next one replaces the list. The clamp is the same as in set_param, so
// that the two can be compared bit for bit.
void ClapProcessor::note_reported() {
    for (const auto& [id, value] : instance_->reported) {
        if (!std::isfinite(value)) continue;  // a gesture
        const auto it = std::find(param_ids_.begin(), param_ids_.end(), id);
        const auto i = static_cast<std::size_t>(it - param_ids_.begin());
        if (it != param_ids_.end() && i < info_->params.size()) reported_[i] = info_->params[i].clamp(static_cast<float>(value));
    }
}

// False means an unknown parameter. A full queue still returns true, because the value is stored
// and marked for later.
bool ClapProcessor::set_param(std::string_view param_id, float value) {
    const auto index = index_of(param_id);
    if (!index || *index >= param_ids_.size()) return false;
    const float v = info_->params[*index].clamp(value);
    values_[*index] = v;
    // The plug-in already has this value, as it reported it; sending it back would only echo its
    // own edit. The comparison is by bits, so 0.0 and -0.0 count as different.
    if (std::bit_cast<std::uint32_t>(reported_[*index]) == std::bit_cast<std::uint32_t>(v)) return true;
    // A different value is on its way, so the old report no longer describes the plug-in. Suppose
    // it reported 0.5 and the host sets 0.7 and then 0.5 again: without this line the last call
    // would be skipped and the plug-in would stay at 0.7.
    reported_[*index] = std::numeric_limits<float>::quiet_NaN();
    const clap_id id = param_ids_[*index];
    // A value still waiting for this parameter is overwritten in place, so a fast sweep takes one
    // queue entry and the plug-in hears the newest value.
    for (std::size_t i = 0; i < queue_len_; ++i)
        if (queue_[i].kind == PendingEvent::Kind::ParamValue && queue_[i].param_id == id) {
            queue_[i].value = v;
            return true;
        }
    PendingEvent e;
    e.kind = PendingEvent::Kind::ParamValue;
    e.param_id = id;
    e.value = v;
    // A full queue would lose the value that param() reports: mark it and
    // queue it once there is room.
    if (!insert(e) && !unsent_[*index]) {
        unsent_[*index] = 1;
        ++unsent_count_;
    }
    return true;
}

void ClapProcessor::flush_marked_params() {
    // Stops when nothing is marked or the queue is full, so the insert below has room. What
    // remains marked waits for the next call.
    for (std::size_t i = 0; i < unsent_.size() && unsent_count_ > 0 && queue_len_ < queue_capacity; ++i) {
        if (!unsent_[i]) continue;
        unsent_[i] = 0;
        --unsent_count_;
        PendingEvent e;
        e.kind = PendingEvent::Kind::ParamValue;
        e.param_id = param_ids_[i];
        // Reads the value at sending time, so changes made after the parameter was marked are
        // included.
        e.value = values_[i];
        insert(e);
    }
}

// Queues a note in the dialect the plug-in accepts. Keys above 127 are dropped, as are notes for a
// plug-in without a usable note input.
void ClapProcessor::queue_note(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity, bool on) {
    if (key >= 128 || dialect_ == NoteDialect::None) return;
    PendingEvent e;
    // An offset too large for 32 bits becomes the largest one instead of wrapping to an early
    // frame; process() later limits it to the buffer.
    e.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFFu));
    e.key = key;
    const std::uint8_t vel = std::min<std::uint8_t>(velocity, 127);
    if (dialect_ == NoteDialect::Clap) {
        e.kind = on ? PendingEvent::Kind::NoteOn : PendingEvent::Kind::NoteOff;
        // CLAP velocities run from 0 to 1: 127 becomes 1.0 and 64 about 0.504.
        e.value = on ? vel / 127.0 : 0.0;
    } else {
        e.kind = PendingEvent::Kind::Midi;
        // Note-on and note-off status bytes for the first MIDI channel.
        e.midi[0] = on ? 0x90 : 0x80;
        e.midi[1] = key;
        e.midi[2] = on ? vel : 0;
    }
    insert(e);
    // Follows the last request for the key, which is what all_notes_off() goes by.
    held_[key] = on ? 1 : 0;
}

void ClapProcessor::note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) {
    queue_note(offset, key, velocity, true);
}

void ClapProcessor::note_off(std::uint64_t offset, std::uint8_t key) { queue_note(offset, key, 0, false); }

void ClapProcessor::all_notes_off() {
    for (std::size_t k = 0; k < held_.size(); ++k)
        if (held_[k]) note_off(0, static_cast<std::uint8_t>(k));
}

// Processes the host's channels in place. An inactive plug-in leaves them untouched, and the
// shortest channel limits the length.
void ClapProcessor::process(std::span<std::vector<float>> host, std::size_t frames) {
    if (!instance_->activated || instance_->max_frames == 0) return;
    // The block answers a flush the plug-in asked for.
    ClapHostShared::take(instance_->host_shared->flush_requested);
    const std::size_t n = std::min<std::size_t>(host.size(), channels_);
    if (n == 0) return;
    std::size_t total = frames;
    for (std::size_t c = 0; c < n; ++c) total = std::min(total, host[c].size());
    if (total == 0) return;
    const auto F = static_cast<std::uint32_t>(std::min<std::size_t>(total, 0xFFFFFFFFu));
    // An event at or beyond the end is moved to the last frame, so it plays in this buffer and not
    // in the next. The limit keeps the queue sorted. F is at least 1 here, so F - 1 cannot wrap.
    for (std::size_t i = 0; i < queue_len_; ++i) queue_[i].offset = std::min(queue_[i].offset, F - 1);

    // Cuts the buffer into blocks the plug-in was activated for. With 1200 frames and a limit of
    // 512 the blocks are 512, 512 and 176 frames long, and an event at offset 600 reaches the
    // second one with time 88.
    for (std::uint32_t s = 0; s < F;) {
        // Inside the loop because each block removes its events and so makes room for marked
        // values.
        flush_marked_params();
        const std::uint32_t h = std::min(instance_->max_frames, F - s);
        const std::uint32_t end = s + h;
        if (input_port_) plugin_host::copy_to_port(host, n, s, h, inputs_.channels[*input_port_]);
        // The queue is sorted, so the due events are its first entries and the count is enough to
        // hand them over.
        std::size_t due = 0;
        while (due < queue_len_ && queue_[due].offset < end) ++due;
        auto result = instance_->process_block(h, steady_time_, inputs_, outputs_,
                                               std::span<const PendingEvent>(queue_.data(), due), s);
        note_reported();
        std::move(queue_.begin() + static_cast<std::ptrdiff_t>(due),
                  queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_), queue_.begin());
        queue_len_ -= due;
        steady_time_ = base::sat_add(steady_time_, std::int64_t{h});
        // After a failed block the host's samples for this stretch stay as they were, but its
        // events are spent and the time has moved on.
        if (!result)
            base::log_debug(plugin_target, "{}: CLAP processing: {}", info_->id, result.error());
        else if (output_port_)
            plugin_host::copy_from_port(outputs_.channels[*output_port_], host, n, s, h);
        s = end;
    }
}

// Delivers waiting parameter values outside an audio call. Returns true only when this took a
// block of silence, so that service() does not run a second one. Queued notes are kept for the
// next real block.
bool ClapProcessor::flush_queued_params(bool asked) {
    flush_marked_params();
    const auto is_value = [](const PendingEvent& e) { return e.kind == PendingEvent::Kind::ParamValue; };
    // The values first, in their order: every queued value waits at offset 0.
    std::size_t values = 0;
    // Rotating keeps the order on both sides: note A, value 1, note B, value 2 becomes value 1,
    // value 2, note A, note B.
    for (std::size_t i = 0; i < queue_len_; ++i)
        if (is_value(queue_[i])) {
            std::rotate(queue_.begin() + static_cast<std::ptrdiff_t>(values), queue_.begin() + static_cast<std::ptrdiff_t>(i),
                        queue_.begin() + static_cast<std::ptrdiff_t>(i + 1));
            ++values;
        }
    // With no values but a request from the plug-in, the flush still runs with an empty list,
    // which gives the plug-in its chance to report edits.
    if (values == 0 && !asked) return false;
    if (instance_->flush_params({queue_.data(), values})) {
        note_reported();
        std::move(queue_.begin() + static_cast<std::ptrdiff_t>(values),
                  queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_), queue_.begin());
        queue_len_ -= values;
        return false;
    }
    // A plug-in without a flush hears them in a short block of silence, its
    // sound dropped, as a VST3 plug-in does: so its restart (and the latency
    // that comes with it) follows before a render's first block.
    if (values == 0) return false;
    idle_block(values);
    return true;
}

// Gives nothing when the plug-in has no state extension, reports failure or writes more than the
// limit.
std::optional<std::vector<std::uint8_t>> ClapProcessor::save_state() const {
    // The state holds only the values the plug-in has received: values set
    // since the last block go to it first. That changes nothing the
    // processor reports.
    const_cast<ClapProcessor*>(this)->flush_queued_params(
        instance_->activated && ClapHostShared::take(instance_->host_shared->flush_requested));
    const clap_plugin_state* ext = instance_->state;
    if (!ext || !ext->save) return std::nullopt;
    OutStream out;
    const clap_ostream stream{&out, &stream_write};
    const bool ok = ext->save(instance_->plugin, &stream);
    // A refused write leaves the bytes cut short; keeping them would store a
    // state the plug-in cannot read back.
    if (out.refused) {
        base::log_warn(plugin_target, "{}: the plugin state is larger than 64 MiB", info_->id);
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    // A member is not moved implicitly on return; without std::move the whole state would be
    // copied.
    return std::move(out.bytes);
}

// On failure the queue and the stored values stay as they were.
bool ClapProcessor::load_state(std::span<const std::uint8_t> bytes) {
    const clap_plugin_state* ext = instance_->state;
    if (!ext || !ext->load) return false;
    InStream in{bytes, 0};
    const clap_istream stream{&in, &stream_read};
    if (!ext->load(instance_->plugin, &stream)) return false;
    refresh_values();
    // Values queued before the load belong to the old state and would overwrite the new one at the
    // next block. The marks for unsent values are cleared for the same reason; notes remain
    // queued.
    const auto end = std::remove_if(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_len_),
                                    [](const PendingEvent& e) { return e.kind == PendingEvent::Kind::ParamValue; });
    queue_len_ = static_cast<std::size_t>(end - queue_.begin());
    std::fill(unsent_.begin(), unsent_.end(), 0);
    unsent_count_ = 0;
    return true;
}

base::Result<void> ClapProcessor::open_editor() {
    // The flag is copied under the lock, and the lock is released before the editor is opened.
    bool has = false;
    {
        std::lock_guard lock(instance_->editor->mutex);
        has = instance_->editor->has_editor;
    }
    if (!has) return base::fail(std::string("this plugin has no editor"));
    return instance_->editor->open(info_->name);
}

void ClapProcessor::close_editor() {
    bool has = false;
    {
        std::lock_guard lock(instance_->editor->mutex);
        has = instance_->editor->has_editor;
    }
    if (has) instance_->editor->close();
}

// Null tells the caller that the plug-in has no editor. The link works on the instance's editor
// state and holds no reference to this processor.
std::unique_ptr<dsp::PluginEditorLink> ClapProcessor::editor_link() {
    {
        std::lock_guard lock(instance_->editor->mutex);
        if (!instance_->editor->has_editor) return nullptr;
    }
    return std::make_unique<ClapEditorLink>(param_ids_, instance_->editor, *info_);
}

std::shared_ptr<dsp::PluginValueTexts> ClapProcessor::value_texts() {
    if (!instance_->params || !instance_->params->value_to_text) return nullptr;
    return std::make_shared<ClapValueTexts>(instance_->editor, *info_);
}

// Asks the plug-in how it would write a value, limited to the parameter's range. Gives nothing for
// an unknown id, a value that is not finite, or an empty text.
std::optional<std::string> ClapValueTexts::text(std::string_view param_id, float value) {
    const dsp::ParamInfo* p = info_->param(param_id);
    const clap_id id = plugin_host::parse_param_id(param_id);
    if (!p || id == CLAP_INVALID_ID || !std::isfinite(value)) return std::nullopt;
    // Held from the alive check to the end of the plug-in's call, so that both see the same state.
    // The check is needed because this object can outlast the instance.
    std::lock_guard lock(state_->mutex);
    if (!state_->alive || !state_->params || !state_->params->value_to_text) return std::nullopt;
    char buffer[128] = {};
    if (!state_->params->value_to_text(state_->plugin, id, static_cast<double>(p->clamp(value)), buffer, sizeof buffer))
        return std::nullopt;
    std::string text = base::utf8_lossy(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
    if (text.empty()) return std::nullopt;
    return text;
}

std::shared_ptr<dsp::PluginStateWatch> ClapProcessor::state_watch() {
    return std::make_shared<ClapStateWatch>(instance_->host_shared);
}

base::Result<void> ClapEditorLink::open() {
    // The edits returned here are dropped, so what was waiting before the editor opened is not
    // reported as a change made in it.
    state_->pump();
    return state_->open(info_->name);
}

std::vector<dsp::ParamChange> ClapEditorLink::take_param_changes() {
    std::vector<dsp::ParamChange> out;
    for (const auto& [id, value] : state_->pump()) {
        const auto it = std::find(param_ids_.begin(), param_ids_.end(), id);
        // The plug-in may report parameters that are not shown, such as hidden ones; these have no
        // entry to report under.
        if (it == param_ids_.end()) continue;
        const auto i = static_cast<std::size_t>(it - param_ids_.begin());
        if (i >= info_->params.size()) continue;
        const dsp::ParamInfo& p = info_->params[i];
        // The list mixes values with gesture marks. Marks carry no value, so their changes get 0
        // and skip the clamp.
        const dsp::ParamChange::Kind kind = plugin_host::report_kind(value);
        plugin_host::add_param_change(out, p.id, kind,
                                      kind == dsp::ParamChange::Kind::Value ? p.clamp(static_cast<float>(value)) : 0.0f);
    }
    return out;
}

// Draws on the same pending edits as take_param_changes, so a change taken through one is not seen
// by the other.
std::vector<std::pair<std::string, float>> ClapEditorLink::take_param_edits() {
    return plugin_host::param_values(take_param_changes());
}

}  // namespace wavelark::clap_host
