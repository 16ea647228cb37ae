#pragma once
// AIFF and AIFF-C header reader and writer.
//
// parse_aiff walks the chunks of a file held in memory and reports where the
// samples lie; like parse_wav it reads no sample and clamps every body to
// the bytes present.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>
#include <wavelark/audio_io/quantizer.hpp>

namespace wavelark::audio_io {

ParseOutcome parse_aiff(std::span<const std::uint8_t> bytes);

struct AiffIntLayout {
    PcmLayout layout;
    SampleFormat sample_format = SampleFormat::Other;
};

// Layout of uncompressed integer samples of `sample_size` bits (1..32), or
// Unsupported "AIFF sample size {}".
AudioResult<AiffIntLayout> aiff_int_layout(unsigned sample_size, bool big_endian);

// The 80-bit IEEE extended number of an AIFF COMM chunk (big-endian).
// An exponent of 0x7FFF (infinity, NaN) gives std::nullopt.
std::optional<double> read_extended80(std::span<const std::uint8_t, 10> bytes);
// Whole positive rates, as the writer stores them.
void write_extended80(std::uint32_t rate, std::span<std::uint8_t, 10> out);

// AIFF with 16-, 24- or 32-bit big-endian integers, or AIFF-C "fl32" for
// Float32. Dither applies to integer samples only.
AudioResult<std::vector<std::uint8_t>> write_aiff(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither);
// The bytes write_aiff gives, to `sink` in blocks of about 1 MiB; a refusing
// sink fails the call with "cannot write the AIFF file".
AudioResult<void> write_aiff_to(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither, const ByteSink& sink);

}  // namespace wavelark::audio_io
