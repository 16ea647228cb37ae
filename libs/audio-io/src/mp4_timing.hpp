#pragma once
// How long an MP4 audio track's audio is, by the container's own account:
// its edit list, the iTunes gapless data ("iTunSMPB") and the sample table's
// durations. An AAC encoder pads the last packet, and the decoding library
// drops only the encoder delay at the start, so the decode runs on past the
// audio by up to a packet; this count is where it has to stop. The samples
// of a fragmented movie are counted in its fragments.

#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::audio_io::detail {

// The frames the track `track_id` presents after the library's start skip
// (the iTunes priming where the file gives one, else the single edit's media
// time), at `sample_rate`. None when the track's timing is in another unit
// than its output rate, or when its edit list is one the count does not
// follow (several edits with media, a rate other than 1, any edit of a
// fragmented movie). `start` is where
// the MP4's first box lies; nothing outside `bytes` is read.
std::optional<std::uint64_t> mp4_presented_frames(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                  std::uint32_t track_id, std::uint32_t sample_rate);

// The frames of silence the track's edit list places before its first
// sample, at `sample_rate`: the empty edits it begins with (a movie whose
// sound starts after its picture has one), rounded to the nearest frame; 0
// without any. Saturates rather than overflow.
std::uint64_t mp4_start_delay(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint32_t track_id,
                              std::uint32_t sample_rate);

}  // namespace wavelark::audio_io::detail
