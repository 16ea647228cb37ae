#pragma once
// The single export entry: WAV, AIFF or FLAC bytes for a buffer and the
// export settings, whole or handed to a sink. Writes no file itself.

#include <cstdint>
#include <optional>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>
#include <wavelark/audio_io/quantizer.hpp>

namespace wavelark::audio_io {

struct EncodeSettings {
    std::optional<BroadcastInfo> broadcast = std::nullopt;  // WAV only
    bool dither = false;
    EncodeBitDepth bit_depth = EncodeBitDepth::Int16;
    FileFormat format = FileFormat::Wav;
};

// Unsupported "encoding {} is not supported" for formats without an encoder.
AudioResult<std::vector<std::uint8_t>> encode_audio(const AudioBuffer& audio, const EncodeSettings& settings);

// The same bytes to `sink`: WAV and AIFF in blocks of about 1 MiB, encoded
// as they go, so a file is written without being held whole; FLAC in one
// block. A refusing sink fails the call with "cannot write the {format} file".
AudioResult<void> encode_audio_to(const AudioBuffer& audio, const EncodeSettings& settings, const ByteSink& sink);

}  // namespace wavelark::audio_io
