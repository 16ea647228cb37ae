#pragma once
// The single export entry: WAV, AIFF or FLAC bytes for a buffer and the
// export settings. Writes no file.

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

}  // namespace wavelark::audio_io
