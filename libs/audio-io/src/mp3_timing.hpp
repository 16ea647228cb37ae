#pragma once
// How long an MP3 stream says it is: the Xing or Info frame that encoders
// put first holds the stream's frame count, and its LAME tag the encoder
// delay and padding that the decoding library trims. A file cut short
// decodes to fewer frames than that, which is the only sign of the cut.

#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::audio_io::detail {

// The frames the stream from `start` (past any ID3 tag) declares it
// decodes to: its frame count times the frame length, less the delay and
// padding of its LAME tag. None without a frame count, or without the tag
// (the library then trims nothing, and a stream without one is no cut sign).
std::optional<std::uint64_t> mp3_declared_frames(std::span<const std::uint8_t> bytes, std::uint64_t start);

}  // namespace wavelark::audio_io::detail
