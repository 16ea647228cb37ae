#pragma once
// Integrated loudness (K-weighting, 400 ms blocks every 100 ms, absolute gate
// at -70 LUFS, relative gate 10 LU down on a 0.05 LU histogram) and the true
// peak by 4x oversampling. Fed in any number of calls; reading changes nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wavelark::dsp {

inline constexpr std::size_t loudness_histogram_bins = 1800;
inline constexpr std::size_t loudness_max_channels = 64;

class LoudnessMeter {
public:
    // Rate not finite or below 1000 Hz: 48000, capped at 1536000; channels 1..64.
    LoudnessMeter(float sample_rate, std::size_t channels);

    // Uses min(channel count, meter channels) buffers and the smallest of
    // frames and their lengths.
    void process(std::span<const std::vector<float>> channels, std::size_t frames);
    void process(const float* const* channels, std::size_t channel_count, std::size_t frames);

    // LUFS; -144 when no block passes the gates.
    float integrated() const;

    float sample_rate() const { return rate_; }
    std::size_t channels() const { return weights_.size(); }

    // Linear, over everything processed so far.
    float true_peak = 0.0f;

private:
    struct Stage {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct ChannelState {
        float s1a = 0, s2a = 0, s1b = 0, s2b = 0;
        // The last 12 inputs twice over, so the 12 newest sit together from
        // `newest` on without shifting.
        std::array<float, 24> history{};
        unsigned newest = 0;
    };
    static void frame(const LoudnessMeter& m, float x, ChannelState& st, double& acc, float& peak);
    void end_step();

    std::vector<float> weights_;
    Stage shelf_;
    Stage high_pass_;
    std::vector<ChannelState> states_;
    std::vector<double> accumulators_;
    std::array<std::uint64_t, loudness_histogram_bins> block_counts_{};
    std::array<double, loudness_histogram_bins> block_energies_{};
    std::size_t step_ = 1;
    std::size_t step_fill_ = 0;
    std::array<double, 4> step_energies_{};
    std::size_t steps_done_ = 0;
    // Tap k of every phase side by side: interpolator_[k][phase].
    std::array<std::array<float, 4>, 12> interpolator_{};
    float rate_ = 48000.0f;
};

// 20 log10 of a linear peak, floored at -144; NaN -144, infinity the largest float.
float peak_to_db(float linear);

}  // namespace wavelark::dsp
