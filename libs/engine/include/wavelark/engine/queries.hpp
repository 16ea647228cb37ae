#pragma once
// Small queries over the session that many command families share.
//
// None of them fails or reports: unknown ids, records of other kinds and
// JSON items of the wrong type are skipped. Session order is the order of
// the track list, whatever order an id list argument has; a track
// contributes the clips of its active playlist only unless a query says
// otherwise. The three marked "moves" take records out of the list they are
// given and keep the rest in order.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// ---- tracks ---------------------------------------------------------------------------

// The clip-holding kinds are those of model::holds_clips (Audio, Midi,
// Instrument, Video).
std::vector<std::uint64_t> clip_track_ids(const model::Session& session);
// Keeps the ids of existing clip-holding tracks, in order, repeats kept.
void retain_clip_track_ids(const model::Session& session, std::vector<std::uint64_t>& ids);
std::vector<std::uint64_t> midi_track_ids(const model::Session& session);
std::vector<std::uint64_t> vca_track_ids(const model::Session& session);
// Tracks assigned to the VCA `vca`.
std::vector<std::uint64_t> vca_member_ids(const model::Session& session, std::uint64_t vca);
std::vector<std::uint64_t> visible_track_ids(const model::Session& session);
// The listed tracks in session order, each once; unknown ids vanish.
std::vector<std::uint64_t> track_ids_in_session_order(const model::Session& session, std::span<const std::uint64_t> ids);
std::vector<std::uint64_t> track_ids_in_set(const model::Session& session, const std::set<std::uint64_t>& ids);
// The index of each listed track, in list order.
std::vector<std::size_t> track_indices(const model::Session& session, std::span<const std::uint64_t> ids);
// Midi and Instrument tracks, only the listed ones when a list is given.
std::vector<const model::Track*> midi_export_tracks(const model::Session& session,
                                                    std::optional<std::span<const std::uint64_t>> ids);
// (id, name) of active, unmuted Audio, Midi and Instrument tracks.
std::vector<std::pair<std::uint64_t, std::string>> stem_tracks(const model::Session& session);
std::vector<model::Track> non_master_track_copies(const model::Session& session);
// Every member of each active edit group that has a listed member, group by group.
std::vector<std::uint64_t> group_member_ids(const model::Session& session, std::span<const std::uint64_t> ids);

// ---- clips ----------------------------------------------------------------------------

// (moves) Clips with range.start <= start and end <= range.end go to `out`,
// their start made relative to range.start.
void take_clips_in_range(std::vector<model::Clip>& clips, model::Range range, std::vector<model::Clip>& out);
// (moves) Listed clips that are neither edit- nor time-locked go to `out` as (track, clip).
void take_unlocked_clips(std::vector<model::Clip>& clips, std::span<const std::uint64_t> ids, std::uint64_t track,
                         std::vector<std::pair<std::uint64_t, model::Clip>>& out);
// (moves) Clips wholly inside one of the ranges are discarded.
void remove_clips_inside_ranges(std::vector<model::Clip>& clips, std::span<const model::Range> ranges);
// (low, high) of each unmuted audio clip clipped to the window, when low < high.
std::vector<std::pair<std::int64_t, std::int64_t>> audio_spans_in_window(std::span<const model::Clip> clips,
                                                                         std::int64_t w0, std::int64_t w1);
// Clips of the targeted tracks overlapping the range (touching does not
// count); an empty range is a point and counts clips with start <= it < end.
std::vector<std::uint64_t> clips_overlapping_range(const model::Session& session, std::span<const std::uint64_t> tracks,
                                                   model::Range range);
// How far a clip may grow or be cut to (To File Boundaries, To Fill
// Selection, a trim drag past its edge): its file's start and end, within the
// ends of the clips before and after it on its playlist (a neighbour that
// overlaps it stops it where it stands). Only an audio clip whose file the
// session lists has one; the first clip with the id on an active playlist.
std::optional<model::Range> clip_fill_reach(const model::Session& session, std::uint64_t clip);
// The same for a clip already found on one of the session's active playlists.
std::optional<model::Range> clip_fill_reach(const model::Session& session, const model::Playlist& playlist,
                                            const model::Clip& clip);
// Why a clip of this content may not go on a track of this kind: "audio
// clips go on audio tracks", "MIDI clips go on MIDI and instrument tracks",
// "video clips go on video tracks"; none when the track plays it
// (model::plays_content). Every command that puts clips on a track asks it.
std::optional<std::string_view> placement_refusal(model::TrackKind kind, const model::ClipContent& content);
// Those three texts, in the order of model::ClipContent's alternatives.
std::span<const std::string_view> placement_rules();
// The refusal of the first clip the track does not play; none when it plays
// them all or there is no such track (the caller's lookup reports that).
std::optional<std::string_view> placement_refusal(const model::Session& session, std::uint64_t track,
                                                  std::span<const model::Clip> clips);
// The same for moving the listed clips onto the track: the unlocked ones
// (the ones a move takes) on other tracks' active playlists are asked.
std::optional<std::string_view> move_refusal(const model::Session& session, std::span<const std::uint64_t> clips,
                                             std::uint64_t track);
// Every clip id of every playlist of every track.
std::vector<std::uint64_t> all_clip_ids(const model::Session& session);
// The source of every audio clip on every playlist, one per clip.
std::vector<std::uint64_t> audio_source_ids(const model::Session& session);
std::vector<model::Clip> unlocked_clip_copies(std::span<const model::Clip> clips, std::span<const std::uint64_t> ids);
std::vector<model::Clip> midi_clip_copies(std::span<const model::Clip> clips);
// Audio clips whose gain_db is not 0 (NaN counts) or whose envelope has points.
std::vector<model::Clip> audio_clips_with_gain(std::span<const model::Clip> clips);
// One repetition of a fill: clips with d + start < fill_end, cut at the fill end.
std::vector<model::Clip> fill_repeat_copies(std::span<const model::Clip> clips, std::int64_t d, std::int64_t fill_end);
// (id, start) of the first clip with each listed id on the active playlists.
std::vector<std::pair<std::uint64_t, std::int64_t>> clip_starts_by_id(const model::Session& session,
                                                                      std::span<const std::uint64_t> ids);
// (id, signed move) that puts each clip's sync point on the nearest grid line.
std::vector<std::pair<std::uint64_t, std::int64_t>> clip_quantize_targets(std::span<const std::uint64_t> ids,
                                                                          const model::Session& session);
// (track, clip) of each listed clip that is MIDI.
std::vector<std::pair<std::uint64_t, std::uint64_t>> midi_clips_by_id(const model::Session& session,
                                                                      std::vector<std::uint64_t> ids);

// ---- memory locations and events -------------------------------------------------------

// Copies of the markers (kind Marker) with range.start <= start < range.end,
// start and end made relative to range.start.
std::vector<model::MemoryLocation> markers_in_range(std::span<const model::MemoryLocation> locations, model::Range range);
// Numbers of the locations on rulers lo..hi whose start lies in the range
// (an empty range counts a location at its start).
std::vector<std::uint32_t> marker_numbers_in_range(std::span<const model::MemoryLocation> locations, std::uint8_t lo,
                                                   std::uint8_t hi, model::Range range);
// Events with a < position < b.
std::vector<std::pair<std::int64_t, double>> tempo_events_inside_range(
    std::span<const std::pair<std::int64_t, double>> events, std::int64_t a, std::int64_t b);
std::vector<std::int64_t> event_positions_inside_range(std::span<const std::pair<std::int64_t, double>> events,
                                                       std::int64_t a, std::int64_t b);
// The positive steps between neighbours.
std::vector<double> positive_position_gaps(std::span<const std::int64_t> positions);

// ---- automation -----------------------------------------------------------------------

// Removes every trim lane (AutoParam::is_trim).
void remove_trim_lanes(std::vector<model::AutomationLane>& lanes);
std::vector<std::pair<std::int64_t, float>> automation_points_in_range(std::span<const model::AutomationPoint> points,
                                                                       model::Range range);
enum class LaneFilter : std::uint8_t { All, Pan, Plugin };
// All: every parameter; Pan: Pan of any index; Plugin: plug-in parameters.
bool lane_filter_matches(LaneFilter filter, const model::AutoParam& param);
// New lanes holding each used lane's curve over (s, e), relative to s.
std::vector<model::AutomationLane> automation_clipboard_lane(LaneFilter filter,
                                                             std::span<const model::AutomationLane> lanes,
                                                             model::Range range);

// ---- settings entries -------------------------------------------------------------------

std::vector<std::string> setting_keys_with_prefix(const model::Session& session, std::string_view prefix);
std::vector<std::string> peripheral_setting_keys(const model::Session& session);
std::vector<std::string> midi_input_setting_keys(const model::Session& session);
std::vector<std::pair<std::string, double>> numeric_settings_with_prefix(const model::Session& session,
                                                                         std::string_view prefix);
// One object: rest of key → number, or null when not finite.
Json numeric_settings_json_with_prefix(const model::Session& session, std::string_view prefix);
// The eight MIDI filter kinds in their fixed order.
std::span<const std::string_view> midi_filter_kinds();
std::vector<std::string_view> enabled_midi_filter_kinds(const model::Session& session);

// ---- JSON argument lists -------------------------------------------------------------

// Non-negative integers without sign, fraction or exponent.
std::vector<std::uint64_t> json_ids(const Json& list);
std::vector<std::string> json_string_list(const Json& list);
// The first `limit` strings; other items are not counted.
std::vector<std::string> json_str_items(const Json& list, std::size_t limit);
// At most `limit` integers clamped to 0..127.
std::vector<std::uint8_t> json_midi_bytes(const Json& list, std::size_t limit);
std::vector<std::string_view> midi_filter_kind_list(const Json& list);
// (name cut to 64 characters, value) of the members with finite numbers.
std::vector<std::pair<std::string, double>> json_number_members(const Json& object);
bool name_differs_ignoring_case(std::string_view given, std::string_view entry);

// ---- insert slots ---------------------------------------------------------------------

// The category of a built-in plug-in id; nothing for hosted plug-ins.
std::optional<model::PluginCategory> builtin_category(std::string_view plugin);
using InsertSlotTest = std::function<bool(std::size_t slot, std::optional<model::PluginCategory> category)>;
std::vector<std::size_t> insert_slots_matching(std::span<const std::optional<model::Insert>> slots,
                                               const InsertSlotTest& test);
// The test of a `track.bypass_*` command; nothing for other names.
std::optional<InsertSlotTest> bypass_insert_test(std::string_view command);
// Empty slots in ascending order, at most `limit`.
std::vector<std::size_t> free_insert_slots(std::span<const std::optional<model::Insert>> slots, std::size_t limit);

}  // namespace wavelark::engine
