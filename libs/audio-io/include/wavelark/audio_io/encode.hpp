#pragma once
// The single export entry: WAV, AIFF or FLAC bytes for a buffer and the
// export settings, whole or handed to a sink. Writes no file itself.

#include <cstdint>
#include <memory>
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

// WAV or AIFF for audio that arrives a block at a time (a render, a
// conversion), so neither the audio nor the file is ever held whole. The
// header, made for the frame count given at open, goes to the sink first;
// each write encodes its block (the dither carries from one block to the
// next) and hands the bytes on; finish adds the pad byte. The bytes are
// those encode_audio gives for the whole audio.
class BlockEncoder {
public:
    // Unsupported "encoding {} is not supported" for FLAC and the formats
    // without an encoder.
    static AudioResult<BlockEncoder> open(const EncodeSettings& settings, std::uint16_t channels,
                                          std::uint32_t sample_rate, std::uint64_t frames, ByteSink sink);
    BlockEncoder(BlockEncoder&&) noexcept;
    BlockEncoder& operator=(BlockEncoder&&) noexcept;
    ~BlockEncoder();

    // The block's frames, in order after the earlier blocks'. A block with
    // another channel count, or frames past the count given at open, is
    // refused and nothing of it written.
    AudioResult<void> write(const AudioBuffer& block);
    // Fails when fewer frames came than the count given at open.
    AudioResult<void> finish();

private:
    struct State;
    explicit BlockEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace wavelark::audio_io
