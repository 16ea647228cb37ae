#pragma once
// Internal: the common part of the built-in processors and their makers.

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/dsp/routines.hpp"

namespace wavelark::dsp::detail {

// The catalogue row and the values list. Every built-in sets and reads its
// parameters through the one path here, driven by the row's parameter list:
// a known id takes the value clamped to its range, then `param_changed` lets
// the processor follow it; an unknown id changes nothing.
class Builtin : public PluginInstance {
public:
    explicit Builtin(const PluginInfo& row) : row_(row), values_(row.params) {}

    const PluginInfo& info() const override { return row_; }
    bool set_param(std::string_view param_id, float v) final {
        if (!set_param_value(values_, param_id, v)) return false;
        param_changed(param_id);
        return true;
    }
    std::optional<float> param(std::string_view param_id) const final { return values_.lookup(param_id); }

protected:
    // Runs on the thread that set the value, the audio thread in playback.
    virtual void param_changed(std::string_view /*param_id*/) {}
    float value(std::size_t i) const { return values_[i]; }

    const PluginInfo& row_;
    ParamValues values_;
};

// Processed buffers m = min(buffers, channels) over n = min(frames, their
// lengths) frames; n = frames when no buffer is processed.
struct Block {
    std::size_t m = 0;
    std::size_t n = 0;
};

inline Block block_of(std::span<std::vector<float>> buffers, std::size_t channels, std::size_t frames) {
    Block b{std::min(buffers.size(), channels), frames};
    for (std::size_t c = 0; c < b.m; ++c) b.n = std::min(b.n, buffers[c].size());
    return b;
}

inline std::size_t channel_limit(std::uint32_t channels) { return std::min<std::size_t>(channels, max_channels); }

using Maker = std::unique_ptr<PluginInstance> (*)(const PluginInfo& row);

std::unique_ptr<PluginInstance> make_gain(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_trim(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_invert(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_dc_offset_removal(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_stereo_balance(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_signal_generator(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_dither(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_distortion(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_saturator(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_lofi(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_rectifier(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_eq_1band(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_eq_7band(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_compressor(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_expander_gate(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_de_esser(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_maximizer(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_channel_strip(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_mod_delay(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_chorus(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_flanger(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_phaser(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_pitch_shifter(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_time_shift(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_echo(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_room_reverb(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_plate_reverb(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_noise_reduction(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_dehum(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_drum_synth(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_sampler(const PluginInfo& row);
std::unique_ptr<PluginInstance> make_subtractive_synth(const PluginInfo& row);

}  // namespace wavelark::dsp::detail
