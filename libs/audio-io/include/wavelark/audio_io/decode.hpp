#pragma once
// The audio decoding entry: every audio file the system reads comes in here
// as bytes in memory with the extension of its name.
//
// WAV, RF64, BW64, AIFF and AIFF-C files with plain PCM samples are read by
// this library's own readers and converted straight from the caller's bytes;
// every other file, and every WAV or AIFF whose sample coding those readers
// leave alone, goes to the general decoder path. Both operations are pure:
// they read no file and keep nothing between calls, and may run on any
// thread, several at once.

#include <optional>
#include <span>
#include <string_view>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io {

// The whole file as 32-bit float channels with its description. The
// extension may carry leading dots and any letter case.
AudioResult<DecodedAudio> decode_audio(std::span<const std::uint8_t> bytes,
                                       std::optional<std::string_view> extension = std::nullopt);

// The description only. For a PCM WAV or AIFF only the header chunks are
// read, and the frames are those the header and the data length allow.
AudioResult<AudioInfo> probe_audio(std::span<const std::uint8_t> bytes,
                                   std::optional<std::string_view> extension = std::nullopt);

}  // namespace wavelark::audio_io
