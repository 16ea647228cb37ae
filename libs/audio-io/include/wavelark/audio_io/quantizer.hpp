#pragma once
// Float-to-integer sample quantizer shared by the WAV, AIFF and FLAC writers.
//
// One Quantizer per channel lives for one encode call. Its dither generator
// (xorshift64*) is seeded from the channel index, so encoding the same buffer
// twice gives identical bytes, and its noise continues from block to block.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace wavelark::audio_io {

// Sample format code of the export settings.
enum class EncodeBitDepth : std::uint8_t { Int16 = 0, Int24 = 1, Int32 = 2, Float32 = 3 };

struct Quantizer {
    std::uint64_t state = 1;  // never 0
    std::uint32_t bits = 16;
    bool dither = false;

    // NaN becomes 0, others are clamped to -1..1, scaled by 2^(bits-1),
    // dithered (triangular, +-1 step) when asked, rounded half away from
    // zero and clamped to the target range.
    std::int32_t quantize(float sample);

    // quantize() over a run of samples; the same values and generator steps.
    void quantize_block(const float* in, std::int32_t* out, std::size_t n);

    // One xorshift64* draw in [0, 1).
    double next_uniform();
};

// Channel k gets seed ((k + 1) * 0xD1B54A32D192ED03) ^ 0x9E3779B97F4A7C15;
// `bits` is clamped to 2..32.
std::vector<Quantizer> make_quantizers(std::size_t channels, std::uint32_t bits, bool dither);

// details: inline because every writer calls quantize once per sample.

inline double Quantizer::next_uniform() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1p-53;
}

inline std::int32_t Quantizer::quantize(float sample) {
    double x = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
    const double scale = static_cast<double>(std::uint64_t{1} << ((bits - 1) & 63));
    x *= scale;
    if (dither) {
        const double u1 = next_uniform();
        const double u2 = next_uniform();
        x += u1 - u2;
    }
    // Round half away from zero. |x| <= 2^31 + 1, so the truncation and the
    // fraction are exact, and this stays inline where std::round is a call.
    auto r = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(r);
    r += static_cast<std::int64_t>(frac >= 0.5) - static_cast<std::int64_t>(frac <= -0.5);  // branch-free: noise would mispredict
    const auto hi = static_cast<std::int64_t>(scale) - 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, -hi - 1, hi));
}

inline void Quantizer::quantize_block(const float* in, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = quantize(in[i]);
}

}  // namespace wavelark::audio_io
