#pragma once
// The noise print (mean power spectrum of a noise-only stretch) and the
// spectral reducer it drives: a decision-directed Wiener suppressor on frames
// of N samples every N/4, square-root Hann windows at both ends, a latency of
// exactly N samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wavelark/qel_dsp/fft.hpp"

namespace wavelark::qel_dsp {

inline constexpr std::size_t max_reducer_channels = 64;

// Not finite or below 1000 Hz: 48000; above 768000 Hz: 768000.
float analysis_sample_rate(float rate);
// The smallest power of two from 256 to 16384 at least 0.04 * rate (16384 above).
std::size_t noise_fft_size(float rate);
// sqrt of the periodic Hann window of n points.
std::vector<float> sqrt_hann(std::size_t n);

struct NoisePrint {
    std::vector<float> power;  // N/2 + 1 bins of the windowed, unnormalised transform
    std::size_t fft_size = 0;
    float sample_rate = 0.0f;
    std::uint32_t frames = 0;
    float seconds = 0.0f;

    // "QELP", version 1, rate, N, frames, seconds, powers; 28 + 2N bytes, little-endian.
    std::vector<std::uint8_t> to_bytes() const;
    // None unless every check holds.
    static std::optional<NoisePrint> from_bytes(std::span<const std::uint8_t> bytes);

    // The print's powers for a transform of size m at rate r, into m/2 + 1 values
    // (copied when both match, else interpolated in frequency and scaled by m/N).
    void spectrum_for(float rate, std::size_t m, std::span<float> destination) const;

    friend bool operator==(const NoisePrint&, const NoisePrint&) = default;
};

// None when no whole frame fits in any channel or the audio is digital silence.
std::optional<NoisePrint> capture_noise_print(std::span<const std::vector<float>> channels, float sample_rate);

struct NoiseSettings {
    float reduce_db = 20.0f;
    float amount = 1.0f;  // fraction
    float sensitivity = 6.0f;
    float smoothing = 0.5f;  // fraction
    bool noise_only = false;
};

class NoiseReducer {
public:
    // Allocates everything and plans both transforms.
    NoiseReducer(float sample_rate, std::size_t channels);

    float sample_rate() const { return rate_; }
    std::size_t fft_size() const { return n_; }
    std::size_t hop() const { return hop_; }
    std::size_t channels() const { return chans_.size(); }
    bool has_print() const { return has_print_; }

    // Noise power from the print for this rate and size; null clears it.
    void set_print(const NoisePrint* print);
    void set_settings(const NoiseSettings& settings);
    // Windows, positions and per-bin memories back to their start.
    void reset();
    // In place; a channel at or beyond channels() is left as it is.
    void process_channel(std::size_t channel, float* samples, std::size_t count);

private:
    struct Channel {
        std::vector<float> input;
        std::vector<float> output;
        std::size_t pos = 0;
        std::vector<float> prev_snr;
        std::vector<float> prev_gain;
        std::vector<float> smooth_gain;
    };
    void frame(Channel& ch);

    float rate_;
    std::size_t n_;
    std::size_t hop_;
    std::vector<float> window_;
    std::vector<float> noise_;
    bool has_print_ = false;
    float floor_gain_ = 0.1f;
    float amount_ = 1.0f;
    float noise_factor_ = 1.0f;
    float alpha_ = 0.96f;
    int width_ = 1;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    bool noise_only_ = false;
    FftPlan forward_;
    FftPlan inverse_;
    FftBuffer spectrum_;
    std::vector<float> snr_;
    std::vector<float> smoothed_;
    std::vector<Channel> chans_;
};

}  // namespace wavelark::qel_dsp
