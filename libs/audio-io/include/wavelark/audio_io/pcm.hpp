#pragma once
// Interleaved PCM bytes to planar 32-bit float channels.

#include <cstddef>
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

// Decoded channels are large (ten minutes of stereo are 230 MB of floats),
// and fresh memory costs the kernel's clearing of every page before its
// first write, more than the conversion itself. A caller that drops decoded
// channels may give them back here; pcm_to_channels takes the smallest that
// holds a file's frames (and not more than twice them) and writes into it
// in place, without a pass through scratch. The pool keeps channels of at
// least 2 MiB, up to its limit in bytes (the oldest given back go first;
// 0 turns it off and empties it). Thread-safe; not for the audio thread.
void give_back_channels(std::vector<std::vector<float>>&& channels);
void set_channel_pool_limit(std::size_t bytes);
inline constexpr std::size_t default_channel_pool_limit = std::size_t{512} << 20;
// The bytes the pool holds now.
std::size_t channel_pool_bytes();

// The whole frames of `bytes` appended to `channels` (one vector each, as
// many as the layout's frame has), for a reader that takes a file in
// blocks; a trailing partial frame is left for the caller to carry into
// the next block. Fails, leaving the channels as they were, when the total
// would pass decode_sample_limit or cannot be allocated.
AudioResult<void> append_pcm_to_channels(std::span<const std::uint8_t> bytes, const PcmLayout& layout,
                                         std::vector<std::vector<float>>& channels);

}  // namespace wavelark::audio_io
