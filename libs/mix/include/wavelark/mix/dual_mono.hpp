#pragma once
// A hosted plug-in whose main ports have fewer channels than its track runs
// once per track channel, each copy fed its own channel. The copies get the
// same parameter values, notes and state, so the track, the session and the
// editor see one insert: the first copy is the one shown, saved and edited,
// and its latency is the insert's (counted once).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::mix {

class DualMonoInstance final : public dsp::PluginInstance {
public:
    // `copies` holds at least one instance, all of the same plug-in.
    explicit DualMonoInstance(std::vector<std::unique_ptr<dsp::PluginInstance>> copies);

    std::size_t copies() const { return copies_.size(); }
    dsp::PluginInstance& copy(std::size_t index) { return *copies_[index]; }

    const dsp::PluginInfo& info() const override { return copies_[0]->info(); }
    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override;
    void reset() override;
    bool set_param(std::string_view param_id, float value) override;
    std::optional<float> param(std::string_view param_id) const override { return copies_[0]->param(param_id); }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override;
    std::uint32_t latency() const override { return copies_[0]->latency(); }
    std::uint32_t tail() const override { return copies_[0]->tail(); }
    float gain_reduction_db() const override { return copies_[0]->gain_reduction_db(); }
    std::uint32_t main_channels() const override { return copies_[0]->main_channels(); }
    void note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) override;
    void note_off(std::uint64_t offset, std::uint8_t key) override;
    void all_notes_off() override;
    void set_sample(std::shared_ptr<const dsp::SampleSource> sample) override;
    std::optional<std::vector<std::uint8_t>> save_state() const override { return copies_[0]->save_state(); }
    bool load_state(std::span<const std::uint8_t> bytes) override;
    base::Result<void> open_editor() override { return copies_[0]->open_editor(); }
    void close_editor() override { copies_[0]->close_editor(); }
    std::unique_ptr<dsp::PluginEditorLink> editor_link() override { return copies_[0]->editor_link(); }
    std::shared_ptr<dsp::PluginValueTexts> value_texts() override { return copies_[0]->value_texts(); }
    std::shared_ptr<dsp::PluginStateWatch> state_watch() override { return copies_[0]->state_watch(); }
    void set_transport(const dsp::BlockTransport& transport) override;
    void service() override;
    void service_stopped() override;
    bool wants_restart() const override;
    void restart() override;

private:
    std::vector<std::unique_ptr<dsp::PluginInstance>> copies_;
};

// Makes one more instance of the same plug-in, or null.
using InstanceMaker = std::unique_ptr<dsp::PluginInstance> (*)(std::string_view plugin_id);

// `instance` as prepared for `channels`, or, when its main ports have fewer
// channels, one copy per channel (each loaded with `state` and prepared for
// one channel). A copy that cannot be made leaves `instance` as it was.
std::unique_ptr<dsp::PluginInstance> split_per_channel(std::string_view plugin_id,
                                                       std::unique_ptr<dsp::PluginInstance> instance,
                                                       std::optional<std::span<const std::uint8_t>> state,
                                                       float sample_rate, std::uint32_t max_block,
                                                       std::uint32_t channels, InstanceMaker make);

}  // namespace wavelark::mix
