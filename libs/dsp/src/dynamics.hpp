#pragma once
// Internal: the rules the dynamics processors share and the two processors
// the channel strip owns.

#include <cmath>
#include <vector>

#include "builtin.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

// One-pole follower from v toward x.
inline float follow(float v, float x, float coef) { return (v - x) * coef + x; }

// Gain of a reduction r dB (positive is quieter): 0 from 144 dB on.
inline float gain_from_reduction(float r) {
    if (!(r < 144.0f)) return 0.0f;
    return base::db_gain(std::min(-r, base::overflow_cap_db));
}

// Peak-detecting compressor/limiter with one gain for all channels.
class Compressor final : public Builtin {
public:
    explicit Compressor(const PluginInfo& row);

    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override;
    void reset() override;
    void param_changed(std::string_view) override { update(); }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override;
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(lookahead_); }
    float gain_reduction_db() const override { return meter_; }

private:
    void update();

    float rate_ = default_sample_rate;
    std::vector<BiquadSection> side_chain_;
    std::vector<LookaheadLine> lines_;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    std::size_t lookahead_ = 0;
    float reduction_ = 0.0f;
    ParamSmoother makeup_{1.0f, 1.0f, 0.0f};
    ParamSmoother mix_{1.0f, 1.0f, 0.0f};
    float meter_ = 0.0f;
};

// Peak-hold expander/gate with one gain for all channels.
class ExpanderGate final : public Builtin {
public:
    explicit ExpanderGate(const PluginInfo& row);

    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override;
    void reset() override;
    void param_changed(std::string_view) override { update(); }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override;
    float gain_reduction_db() const override { return meter_; }

private:
    void update();

    float rate_ = default_sample_rate;
    std::size_t channels_ = 0;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    std::uint64_t hold_length_ = 0;
    float decay_ = 0.0f;
    float envelope_ = 0.0f;
    float reduction_ = 0.0f;
    std::uint64_t hold_ = 0;
    float meter_ = 0.0f;
};

}  // namespace wavelark::dsp::detail
