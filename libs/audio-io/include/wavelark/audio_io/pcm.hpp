#pragma once
// Interleaved PCM bytes to planar 32-bit float channels.

#include <cstdint>
#include <span>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io {

// Decoding refuses more samples than this over all channels, in every path.
inline constexpr std::uint64_t decode_sample_limit = 1073741824;

// Converts at most `max_frames` whole frames; a trailing partial frame is
// ignored. The limit is checked before any channel is allocated.
AudioResult<std::vector<std::vector<float>>> pcm_to_channels(std::span<const std::uint8_t> bytes,
                                                             const PcmLayout& layout, std::uint16_t channels,
                                                             std::uint64_t max_frames);

}  // namespace wavelark::audio_io
