#pragma once
// The sample loops the PCM file writers share: every frame of a buffer,
// interleaved, in the file's byte order.

#include <cstddef>
#include <cstdint>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io::detail {

enum class ByteOrder : std::uint8_t { little, big };

// 32-bit floats. Not-a-number becomes 0; the rest is clamped to -1..1
// unless `keep_range`, which keeps every finite value and writes 0 for the
// infinities.
void write_float_samples(const AudioBuffer& audio, bool keep_range, ByteOrder order, std::uint8_t* out);

// Integers of `width` bytes (1 to 4), quantized to `bits` with or without
// dither. One-byte samples are unsigned, offset by 128, as WAV stores them.
void write_int_samples(const AudioBuffer& audio, std::uint32_t bits, bool dither, std::size_t width, ByteOrder order,
                       std::uint8_t* out);

}  // namespace wavelark::audio_io::detail
