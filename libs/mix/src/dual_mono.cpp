/*
 * Lets a plug-in with fewer main channels than the track process all of them, by running one copy
 * per channel behind a single PluginInstance. split_per_channel decides whether that is needed,
 * builds the copies and brings them to the same state. After that, notes, parameters and transport
 * go to all copies, while audio is divided among them.
 */
#include "wavelark/mix/dual_mono.hpp"

#include <algorithm>
#include <string>

#include "wavelark/base/log.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix {

DualMonoInstance::DualMonoInstance(std::vector<std::unique_ptr<dsp::PluginInstance>> copies)
    : copies_(std::move(copies)) {}

// Each copy is prepared for a single channel, whatever count the caller passes.
void DualMonoInstance::prepare(float sample_rate, std::uint32_t max_block, std::uint32_t /*channels*/) {
    for (auto& c : copies_) c->prepare(sample_rate, max_block, 1);
}

void DualMonoInstance::reset() {
    for (auto& c : copies_) c->reset();
}

bool DualMonoInstance::set_param(std::string_view param_id, float value) {
    bool known = false;
    // The call stands before the ||, so it is made for each copy even after one has accepted; the
    // other order would stop there and let the copies drift apart.
    for (auto& c : copies_) known = c->set_param(param_id, value) || known;
    return known;
}

// Copy k gets a one-buffer view of channel k. Buffers beyond the number of copies are left
// untouched.
void DualMonoInstance::process(std::span<std::vector<float>> buffers, std::size_t frames) {
    const std::size_t n = std::min(buffers.size(), copies_.size());
    for (std::size_t k = 0; k < n; ++k) copies_[k]->process(buffers.subspan(k, 1), frames);
}

void DualMonoInstance::note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) {
    for (auto& c : copies_) c->note_on(offset, key, velocity);
}

void DualMonoInstance::note_off(std::uint64_t offset, std::uint8_t key) {
    for (auto& c : copies_) c->note_off(offset, key);
}

void DualMonoInstance::all_notes_off() {
    for (auto& c : copies_) c->all_notes_off();
}

void DualMonoInstance::set_sample(std::shared_ptr<const dsp::SampleSource> sample) {
    for (auto& c : copies_) c->set_sample(sample);
}

void DualMonoInstance::set_transport(const dsp::BlockTransport& transport) {
    for (auto& c : copies_) c->set_transport(transport);
}

void DualMonoInstance::service() {
    for (auto& c : copies_) c->service();
}

void DualMonoInstance::service_stopped() {
    for (auto& c : copies_) c->service_stopped();
}

bool DualMonoInstance::wants_restart() const {
    return std::any_of(copies_.begin(), copies_.end(), [](const auto& c) { return c->wants_restart(); });
}

void DualMonoInstance::restart() {
    for (auto& c : copies_)
        if (c->wants_restart()) c->restart();
}

bool DualMonoInstance::load_state(std::span<const std::uint8_t> bytes) {
    bool accepted = true;
    // As in set_param, the call comes first so that no copy is skipped; the result is true only if
    // none refused.
    for (auto& c : copies_) accepted = c->load_state(bytes) && accepted;
    return accepted;
}

std::unique_ptr<dsp::PluginInstance> split_per_channel(std::string_view plugin_id,
                                                       std::unique_ptr<dsp::PluginInstance> instance,
                                                       std::optional<std::span<const std::uint8_t>> state,
                                                       float sample_rate, std::uint32_t max_block,
                                                       std::uint32_t channels, InstanceMaker make) {
    if (!instance || !make) return instance;
    const std::uint32_t ports = instance->main_channels();
    // A 1-channel plug-in on a 2-channel track is split; a 2-channel one there already covers the
    // track and is returned as it is.
    if (ports == 0 || ports >= channels) return instance;
    std::vector<std::unique_ptr<dsp::PluginInstance>> copies;
    copies.reserve(channels);
    copies.push_back(std::move(instance));
    for (std::uint32_t k = 1; k < channels; ++k) {
        auto copy = make(plugin_id);
        if (!copy) {
            base::log_warn(log_target, "{}: a copy for channel {} could not be made; only the first channels are processed",
                           plugin_id, k + 1);
            // Falls back to the original instance alone; the copies made so far are destroyed with
            // the vector.
            return std::move(copies[0]);
        }
        // Without a stored state every copy starts fresh, as the first did.
        if (state) (void)copy->load_state(*state);
        copies.push_back(std::move(copy));
    }
    // Each copy carries the first copy's parameter values too, for plug-ins
    // whose state leaves some out.
    for (const dsp::ParamInfo& p : copies[0]->info().params)
        if (const auto v = copies[0]->param(p.id))
            for (std::size_t k = 1; k < copies.size(); ++k) copies[k]->set_param(p.id, *v);
    auto split = std::make_unique<DualMonoInstance>(std::move(copies));
    // Runs once the states and parameters are in place, and prepares the first copy again, now for
    // one channel.
    split->prepare(sample_rate, max_block, channels);
    return split;
}

}  // namespace wavelark::mix
