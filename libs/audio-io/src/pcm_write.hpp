#pragma once
// The sample loops the PCM file writers share: every frame of a buffer,
// interleaved, in the file's byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io::detail {

enum class ByteOrder : std::uint8_t { little, big };

struct SampleCoding {
    // 32-bit floats: not-a-number becomes 0; the rest is clamped to -1..1
    // unless `keep_range`, which keeps every finite value and writes 0 for
    // the infinities.
    bool is_float = false;
    bool keep_range = false;
    // Integers of `width` bytes (1 to 4), quantized to `bits` with or
    // without dither. One-byte samples are unsigned, offset by 128, as WAV
    // stores them.
    std::uint32_t bits = 16;
    bool dither = false;
    std::size_t width = 2;
    ByteOrder order = ByteOrder::little;
};

// Appends every frame of `audio` to `out`, a block at a time. The caller
// reserves the room first, so the vector never reallocates here.
void append_samples(std::vector<std::uint8_t>& out, const AudioBuffer& audio, const SampleCoding& coding);

// Without dither, what Quantizer::quantize gives for `bits` of 8, 16, 24
// or 32, computed in single precision: scaling by a power of two is exact,
// and so are the truncation and the fraction, so the rounding is the same.
void quantize_plain(const float* in, std::int32_t* out, std::size_t n, std::uint32_t bits);

}  // namespace wavelark::audio_io::detail
