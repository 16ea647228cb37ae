#pragma once
// WAV (RIFF, RF64, BW64) header reader and writer.
//
// parse_wav walks the chunk headers of a file held in memory and reports
// where the samples lie; it reads no sample and never reads outside the
// bytes: oversized chunks end the walk and data lengths are clamped. It
// reads RIFX (the big-endian WAV) too: integer and float PCM as a
// big-endian layout, any other coding refused by name.
//
// encode_wav returns a whole file, encode_wav_to hands the same bytes to a
// sink in blocks of about 1 MiB (for writing a file without holding it
// whole); wav_header alone serves the recorder,
// which rewrites its header in place: the header length never depends on
// the frame count (the RIFF and RF64 forms are the same length).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io {

ParseOutcome parse_wav(std::span<const std::uint8_t> bytes);

// A WAV format code's name for messages: "IMA ADPCM", "GSM 6.10", or
// "format 0x0123" for a code without one.
std::string wav_coding_name(std::uint16_t format_code);

struct WavEncodeOptions {
    unsigned bits = 16;          // 8, 16, 24 or 32 (32 only when float_samples)
    bool float_samples = false;  // IEEE float, else integer
    bool dither = false;         // integer samples only
    std::optional<BroadcastInfo> broadcast = std::nullopt;  // written as a bext chunk
    std::optional<std::uint32_t> channel_mask = std::nullopt;
    // Float samples only: keep finite values beyond +-1 (NaN and infinities
    // become 0) instead of clamping.
    bool keep_float_range = false;
};

AudioResult<std::vector<std::uint8_t>> encode_wav(const AudioBuffer& audio, const WavEncodeOptions& options);
// The bytes encode_wav gives, to `sink`; a refusing sink fails the call
// with "cannot write the WAV file".
AudioResult<void> encode_wav_to(const AudioBuffer& audio, const WavEncodeOptions& options, const ByteSink& sink);

// Everything in front of the first sample: 80 bytes in the plain form, 104
// extensible integer, 116 float; bext adds 610.
AudioResult<std::vector<std::uint8_t>> wav_header(std::uint64_t channels, std::uint32_t sample_rate,
                                                  unsigned bits, bool float_samples,
                                                  const std::optional<BroadcastInfo>& broadcast,
                                                  std::optional<std::uint32_t> channel_mask,
                                                  std::uint64_t frames);

// Speaker mask written when none is given (0x4 mono, 0x3 stereo, 0x3F for 5.1, ...).
std::uint32_t default_channel_mask(std::uint64_t channels);

// Appends id, the payload length (u32 little-endian, capped at 0xFFFFFFFF),
// the payload and one zero pad byte after an odd length.
void write_riff_chunk(std::vector<std::uint8_t>& out, std::string_view id, std::span<const std::uint8_t> payload);

}  // namespace wavelark::audio_io
