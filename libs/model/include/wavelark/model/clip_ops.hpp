#pragma once
// The clip range operations that edit, clip, bounce, import and silence
// removal share: splitting, removing and copying ranges, placing and pasting
// clips, moving them, fades, trims and heal, and a few small clip utilities.
//
// Every operation works on one track's active playlist, named by track id.
// None of them fails: a missing track or an out-of-range active playlist
// makes it do nothing and return an empty or zero result. Only `move_clips`
// consults `edit_locked` and `time_locked`; callers decide beforehand which
// clips the others may touch. Every operation that adds or moves clips
// leaves the playlist sorted by (start, id). Ends saturate (`Clip::end`).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/model/automation.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::model {

// ---- clip level ------------------------------------------------------------------

// Both pieces when start < p < end: the left keeps the id and fade-in (its
// fade-out reset), the right gets `right_id`, the fade-out and a default
// fade-in. MIDI notes starting before the cut stay whole in the left piece.
std::optional<std::pair<Clip, Clip>> split_clip_at(const Clip& clip, std::int64_t p, std::uint64_t right_id,
                                                   const TempoMap& tempo, std::uint32_t sample_rate);

// For a MIDI clip whose start was set to a new value by hand (not through
// `Clip::trim_start_to`, which moves the ticks itself): drops what now lies
// before the start and moves the rest so every note keeps its place.
void shift_midi_after_start_trim(Clip& clip, std::int64_t old_start, const TempoMap& tempo,
                                 std::uint32_t sample_rate);

// `Clip::trim_start_to`, then the MIDI notes and events left before the new
// start are dropped. What every start trim here uses.
void trim_clip_start(Clip& clip, std::int64_t position, const TempoMap& tempo, std::uint32_t sample_rate);

// ---- range operations ----------------------------------------------------------------

// Clips with start < p < end are split; ids are reserved first and handed out
// last-reserved-first. Returns how many were split.
std::uint64_t split_clips_at(Session& session, std::uint64_t track, std::int64_t p);

// Removes s..e (nothing when s >= e); with ripple later clips close the gap,
// carried back from e to s as one block. The removed clips come back with
// starts relative to s.
std::vector<Clip> remove_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, bool ripple);
// `remove_range` for a caller that drops the removed clips.
void clear_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, bool ripple);

// Places the clip over whatever lies under it (no ripple).
void clear_under_clip(Session& session, std::uint64_t track, Clip clip);

// Copies of the clips overlapping s..e, cut to it, starts relative to s; ids kept.
std::vector<Clip> copy_range(const Session& session, std::uint64_t track, std::int64_t s, std::int64_t e);

// Where pasted clips were copied from: the start of the copied range and the
// tempo map it was counted under. The paste carries them from there as one
// block (tempo_follow.hpp); without it they keep their samples.
struct PasteOrigin {
    std::int64_t start = 0;
    TempoMap tempo;
    friend bool operator==(const PasteOrigin&, const PasteOrigin&) = default;
};

// Pastes copies at p with fresh ids (settings forked); with insert the track
// first opens max(min_shift, extent) at p. Returns the new ids in list order.
std::vector<std::uint64_t> paste_clips(Session& session, std::uint64_t track, std::int64_t p,
                                       std::span<const Clip> clips, std::int64_t min_shift, bool insert,
                                       const PasteOrigin* origin = nullptr);

struct MoveResult {
    std::uint64_t moved = 0;
    // The distance applied: the one asked for, limited so the earliest moved
    // clip lands no earlier than 0.
    std::int64_t offset = 0;
    friend bool operator==(const MoveResult&, const MoveResult&) = default;
};

// Moves the listed unlocked clips as one block: all are taken out before any
// is placed, and a moved clip cuts only clips that stay, never another moved
// clip. Onto `destination` when given, else each onto its own track. The
// block's `anchor` (by default the earliest clip's start) moves by `offset`;
// the rest keep their distance from it by their track's timebase
// (tempo_follow.hpp).
MoveResult move_clips(Session& session, std::span<const std::uint64_t> ids, std::int64_t offset,
                      std::optional<std::uint64_t> destination, std::optional<std::int64_t> anchor = std::nullopt);

// Lane copies with only the points s <= at < e, positions relative to s.
std::vector<AutomationLane> copy_lanes_in_range(std::span<const AutomationLane> lanes, std::int64_t s,
                                                std::int64_t e);

// Removes the points s <= at < e. Guard points at s - 1 and e keep the curve
// outside the range as it was (each only when a point lies beyond it).
void remove_lane_points_keeping_edges(AutomationLane& lane, std::int64_t s, std::int64_t e);

// ---- fades -----------------------------------------------------------------------------

// Crossfades at joins inside s..e, fade-ins and fade-outs at covered clip
// edges. Returns the number made (a crossfade counts once).
std::uint64_t create_fades(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, FadeShape shape);

// (clip id, samples of its source after its end), in playlist order.
std::vector<std::pair<std::uint64_t, std::int64_t>> clip_tail_handles(std::span<const Clip> clips,
                                                                      const Session& session);

// Resets the fades of the clips touching a..b (a single position when a >= b)
// and cuts every overlap on the playlist at its middle. Returns the number of
// clips that had a fade.
std::uint64_t delete_fades(Session& session, std::uint64_t track, std::int64_t a, std::int64_t b);

// ---- trims and heal ------------------------------------------------------------------

std::uint64_t trim_starts_to(Session& session, std::uint64_t track, std::int64_t p);
std::uint64_t trim_ends_to(Session& session, std::uint64_t track, std::int64_t p);
// Cuts off what sticks out of s..e from clips crossing an edge.
std::uint64_t trim_to_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e);
// Joins butting pieces of one recording whose join lies in s..e (inclusive).
// The joined clip keeps every sample's gain; pieces whose gain, effects,
// mute or clip settings differ stay apart. Returns the number of joins.
std::uint64_t heal(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e);

// ---- utilities -----------------------------------------------------------------------

// The largest end among the other clips starting before `clip`, and `initial`.
std::int64_t previous_clip_end(std::span<const Clip> clips, const Clip& clip, std::int64_t initial);
// The smallest start among the other clips starting after `clip`, and `initial`.
std::int64_t next_clip_start(std::span<const Clip> clips, const Clip& clip, std::int64_t initial);
// Exactly `count` samples per channel from `offset` on, zero-padded.
std::vector<std::vector<float>> clip_channel_window(std::span<const std::vector<float>> channels,
                                                    std::size_t offset, std::size_t count);
// The group with the most clips; among equal counts the largest id.
std::optional<std::pair<std::uint64_t, std::uint64_t>> most_common_group(
    const std::map<std::uint64_t, std::uint64_t>& counts);
bool any_non_finite_sample(std::span<const std::vector<float>> channels);
// N of a file name prefix + N + suffix, N an unsigned 32-bit decimal ("+" allowed).
std::optional<std::uint32_t> numbered_file_index(std::string_view prefix, std::string_view suffix,
                                                 const std::filesystem::path& entry);

}  // namespace wavelark::model
