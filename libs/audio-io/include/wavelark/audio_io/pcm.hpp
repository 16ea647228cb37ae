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

// The whole frames of `bytes` appended to `channels` (one vector each, as
// many as the layout's frame has), for a reader that takes a file in
// blocks; a trailing partial frame is left for the caller to carry into
// the next block. Fails, leaving the channels as they were, when the total
// would pass decode_sample_limit or cannot be allocated.
AudioResult<void> append_pcm_to_channels(std::span<const std::uint8_t> bytes, const PcmLayout& layout,
                                         std::vector<std::vector<float>>& channels);

}  // namespace wavelark::audio_io
