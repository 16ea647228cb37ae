#pragma once
// Analyses of one track's rendered clips (clip gain, fades and clip effects,
// without the track's inserts): where its sound is, where its transients are,
// and the range its material covers.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// `clamp_range_to_track_content`: [a, b] limited to 0 .. one second after the
// track's last clip end; [a, a] for an unknown track.
std::pair<std::int64_t, std::int64_t> clamp_range_to_track_content(const model::Session& session,
                                                                   std::uint64_t track_id, std::int64_t a,
                                                                   std::int64_t b);

// `strip_silence`: finds the stretches of sound in the track's clamped range
// (gaps longer than `min_length` split them), pads them, splits the clips at
// their edges and removes the clips lying wholly in the silence between.
// Returns the number of sound regions. The session is the caller's, already
// taken for change.
std::expected<std::uint64_t, CommandError> strip_silence(model::Session& session, std::uint64_t track_id,
                                                         std::int64_t a, std::int64_t b, float threshold_db,
                                                         std::int64_t min_length, std::int64_t pad_before,
                                                         std::int64_t pad_after);

// `track_transients`: absolute positions of the transients in the track's
// clamped range; start >= end scans the whole session content.
std::vector<std::int64_t> track_transients(const model::Session& session, std::uint64_t track_id, std::int64_t a,
                                           std::int64_t b, float sensitivity);

}  // namespace wavelark::engine
