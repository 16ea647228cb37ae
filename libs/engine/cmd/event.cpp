// The tempo, meter and key commands and the time insertion and removal of
// the event group. Tempo and meter events live in ticks, so time inserted or
// cut in samples leaves them at their bar and beat. Every change of the
// tempo and every clip carried along by time inserted or cut goes through
// the rule of model/tempo_follow.hpp, so that MIDI clips keep their notes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "event_shared.hpp"
#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::engine {

namespace {

using model::Session;

// The tick of a position argument (absent: 0) in the current session.
std::expected<std::int64_t, CommandError> tick_arg(const Engine& engine, std::string_view command, const Json& args,
                                                   std::string_view key) {
    // An absent key comes back as an empty optional, not as an error, so value_or(0) turns only
    // that case into sample 0. The sample is then read against the tempo map as it stands before
    // the calling command edits it.
    auto at = position_arg(engine, command, args, key);
    if (!at) return std::unexpected(std::move(at.error()));
    const Session& s = *engine.session();
    return s.tempo.ticks_at_sample(at->value_or(0), s.sample_rate);
}

// Points moved by `move` (nullopt drops a point), then sorted stably with
// the first of equal positions kept. The lane is taken for change only when
// that gives something else.
template <class Move>
void reshape_points(model::Track& track, std::size_t lane_index, Move move) {
    // Read through std::as_const because the plain access to a lane counts as taking it for
    // change, which must wait until `differs` is known.
    const std::vector<model::AutomationPoint>& now = std::as_const(track.automation)[lane_index].points;
    std::vector<model::AutomationPoint> out;
    out.reserve(now.size());
    bool differs = false;
    for (const model::AutomationPoint& p : now) {
        const std::optional<std::int64_t> at = move(p.at);
        if (!at) {
            differs = true;
            continue;
        }
        differs = differs || *at != p.at;
        out.push_back({*at, p.value});
    }
    const auto by_position = [](const model::AutomationPoint& a, const model::AutomationPoint& b) {
        return a.at < b.at;
    };
    // Equal neighbours count as sorted here; they are left for the std::unique step. The sort has
    // to come first, since unique only compares neighbours, and it has to be stable so that the
    // point which came first in the lane is the one kept.
    if (!std::is_sorted(out.begin(), out.end(), by_position)) {
        std::stable_sort(out.begin(), out.end(), by_position);
        differs = true;
    }
    const auto last = std::unique(out.begin(), out.end(),
                                  [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.at == b.at; });
    if (last != out.end()) {
        out.erase(last, out.end());
        differs = true;
    }
    // `now` refers to the lane's old points, so nothing may read it after this line.
    if (differs) track.automation[lane_index].points = std::move(out);
}

// Walks the lanes by index and leaves the choice between const and mutable access to
// reshape_points, so a lane that comes out the same is not taken for change. `move` is copied for
// each lane and must give the same answer for the same position.
template <class Move>
void reshape_all_lanes(model::Track& track, Move move) {
    for (std::size_t i = 0; i < track.automation.size(); ++i) reshape_points(track, i, move);
}

// Tells whether a lane edit starting at `from` would touch anything, a point exactly at `from`
// included. It reads a const track, so callers can ask before they call track_mut. A track without
// lanes or points gives false.
bool any_lane_point(const model::Track& track, std::int64_t from) {
    for (const model::AutomationLane& lane : track.automation)
        for (const model::AutomationPoint& p : lane.points)
            if (p.at >= from) return true;
    return false;
}

// Two points at one position already make this false. The time commands then reshape the track
// even when no point has to move, which sorts the lane and drops the duplicates: 10, 30, 30, 20
// becomes 10, 20, 30.
bool lanes_strictly_sorted(const model::Track& track) {
    for (const model::AutomationLane& lane : track.automation)
        for (std::size_t i = 1; i < lane.points.size(); ++i)
            if (lane.points[i].at <= lane.points[i - 1].at) return false;
    return true;
}

// The ids are copied out so that the loops of the time commands can edit tracks through track_mut
// without holding an iterator into s.tracks.
std::vector<std::uint64_t> track_ids(const Session& s) {
    std::vector<std::uint64_t> ids;
    ids.reserve(s.tracks.size());
    for (const model::Track& t : s.tracks) ids.push_back(t.id);
    return ids;
}

// Time inserted or cut moves every clip from `from` on by the same samples
// on every track, so that MIDI stays beside the audio it was played with;
// each clip is carried alone, a MIDI clip keeping its notes by its track's
// timebase. (An edit that carries a block of clips counts a tick track's
// clips from the block's anchor instead, which under a changing tempo would
// part them from the audio here.)
void shift_clips_from(Session& s, std::uint64_t id, std::int64_t from, std::int64_t by) {
    // Looks through the const session first, so a track with no active playlist, or with no clip
    // starting at or after `from`, returns before track_mut is called.
    const model::Track* read = std::as_const(s).track_by_id(id);
    const model::Playlist* pl = read ? read->active() : nullptr;
    if (!pl || std::none_of(pl->clips.begin(), pl->clips.end(), [&](const model::Clip& c) { return c.start >= from; }))
        return;
    // One map serves all clips of the track. Inserting or cutting time does not edit s.tempo, so
    // it holds for the whole loop.
    const model::TempoSegments map(s.tempo, s.sample_rate);
    // Taken from `read` before track_mut is called; `read` and `pl` are not used after that.
    const bool on_ticks = read->ticks_timebase;
    model::Playlist& playlist = *s.track_mut(id)->active();
    // Each clip passes its own start as the anchor, which is what carries it alone. `by` is
    // negative for a cut, and sat_add stops at the integer limits instead of overflowing.
    for (model::Clip& c : playlist.clips.mut())
        if (c.start >= from) model::carry_clip(s, c, c.start, base::sat_add(c.start, by), map, on_ticks);
    // Sorted once after the loop; sorting inside it would reorder the clips while they are being
    // walked.
    playlist.sort_clips();
}

}  // namespace

namespace {

// Serves both event.tempo and event.tempo_constant, which is why it accepts `at` as well as
// `start`; `at` wins when both are given, and with neither the tempo goes to sample 0.
CommandResult event_tempo(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "event.tempo";
    const Json* given = arg_member(args, "bpm");
    // A missing, non-numeric or infinite bpm all become NaN, so set_tempo_at has a single value to
    // judge for "no usable tempo".
    double bpm = given && given->is_number() ? given->get<double>() : std::nan("");
    if (!std::isfinite(bpm)) bpm = std::nan("");
    auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    auto start = position_arg(engine, name, args, "start");
    if (!start) return std::unexpected(std::move(start.error()));
    const std::int64_t position = at->has_value() ? **at : start->value_or(0);
    const Session& now = *engine.session();
    const std::int64_t tick = now.tempo.ticks_at_sample(position, now.sample_rate);
    Session& s = engine.session_mut();
    // A full copy, taken before the edit: follow_tempo_change compares the old map with the new
    // one to place what has to follow. Without it the old positions could not be worked out any
    // more.
    const model::TempoMap before = s.tempo;
    if (auto r = s.tempo.set_tempo_at(std::max<std::int64_t>(tick, 0), bpm); !r)
        return std::unexpected(time_error_to_command_error(name, r.error()));
    model::follow_tempo_change(s, before);
    return Json{{"bpm", bpm}, {"tick", tick}};
}

// Removes only an event at exactly the tick the position converts to; a near miss changes nothing
// and answers removed: false without an error.
CommandResult event_tempo_remove(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto tick = tick_arg(engine, spec.name, args, "at");
    if (!tick) return std::unexpected(std::move(tick.error()));
    Session& s = engine.session_mut();
    const model::TempoMap before = s.tempo;
    // Tick 0 is left out so that the opening tempo stays and the map is not emptied from its
    // start.
    if (*tick != 0) std::erase_if(s.tempo.tempos, [&](const model::TempoEvent& e) { return e.tick == *tick; });
    model::follow_tempo_change(s, before);
    // Compares the sizes before and after, so 3 events going to 2 gives true.
    return Json{{"removed", s.tempo.tempos.size() < before.tempos.size()}};
}

CommandResult event_meter(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Clamped while still 64 bits wide, because a cast of -1 to uint32 first would wrap to
    // 4294967295 and then clamp to 64 instead of 1. So 0 gives 1 and 100 gives 64; set_meter_at
    // may still refuse the pair.
    const auto numerator = static_cast<std::uint32_t>(std::clamp<std::int64_t>(arg_i64_or(args, "numerator", 4), 1, 64));
    const auto denominator =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(arg_i64_or(args, "denominator", 4), 1, 64));
    auto tick = tick_arg(engine, spec.name, args, "at");
    if (!tick) return std::unexpected(std::move(tick.error()));
    Session& s = engine.session_mut();
    if (auto r = s.tempo.set_meter_at(*tick, numerator, denominator); !r)
        return std::unexpected(time_error_to_command_error(spec.name, r.error()));
    return Json{{"meter", fmt::format("{}/{}", numerator, denominator)}};
}

// Without a factor the scale is 1.0. The clips follow only after scale_tempos has succeeded; a
// refused factor returns before that.
CommandResult event_tempo_scale(Engine& engine, const Json& args, const CommandSpec& spec) {
    const double factor = arg_f64_or(args, "factor", 1.0);
    Session& s = engine.session_mut();
    const model::TempoMap before = s.tempo;
    if (auto r = s.tempo.scale_tempos(factor); !r) return std::unexpected(time_error_to_command_error(spec.name, r.error()));
    model::follow_tempo_change(s, before);
    return Json::object();
}

// Key signatures are stored by sample position, unlike the tempo and meter events, so no tick
// conversion takes place here.
CommandResult event_add_key_change(Engine& engine, const Json& args, const CommandSpec& spec) {
    std::string key = arg_str(args, "key").value_or("C major");
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    const std::int64_t position = at->value_or(0);
    Session& s = engine.session_mut();
    // Clears the position first, so a new key replaces the old one: G major added at 0 over C
    // major at 0 leaves only G major there.
    std::erase_if(s.key_signatures, [&](const model::KeySignature& k) { return k.first == position; });
    s.key_signatures.emplace_back(position, std::move(key));
    // The new entry was appended at the end, so the list has to be put back in order of position.
    std::stable_sort(s.key_signatures.begin(), s.key_signatures.end(),
                     [](const model::KeySignature& a, const model::KeySignature& b) { return a.first < b.first; });
    return Json::object();
}

CommandResult event_renumber_bars(Engine&, const Json&, const CommandSpec&) {
    return Json{{"note", "bars start at 1"}};
}

CommandResult event_insert_time(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->end <= range->start) return bad_params_error(spec.name, "give `start` and `length` or `end`");
    const std::int64_t start = range->start;
    // Saturating, since a far negative start with a far positive end would overflow a plain
    // subtraction.
    const std::int64_t length = base::sat_sub(range->end, range->start);
    Session& s = engine.session_mut();
    for (const std::uint64_t id : track_ids(s)) {
        // The split must come before the shift, which picks clips by their start alone. With 50
        // samples inserted at 200, a clip over 100 to 300 is split at 200; the left piece stays
        // and the right one moves to 250. Unsplit, it would start before 200 and not move at all.
        model::split_clips_at(s, id, start);
        shift_clips_from(s, id, start, length);
        // Looked up again after the clip steps, which may have taken the track for change.
        const model::Track& read = *std::as_const(s).track_by_id(id);
        if (!any_lane_point(read, start) && lanes_strictly_sorted(read)) continue;
        model::Track& track = *s.track_mut(id);
        reshape_all_lanes(track, [&](std::int64_t at) -> std::optional<std::int64_t> {
            // A point exactly at `start` moves too, in line with the clips.
            return at >= start ? std::max<std::int64_t>(base::sat_add(at, length), 0) : at;
        });
    }
    // Asked on the const side first, so that markers.mut() is called only when a marker will move.
    if (std::any_of(s.markers.begin(), s.markers.end(), [&](const model::MemoryLocation& m) { return m.start >= start; }))
        for (model::MemoryLocation& m : s.markers.mut())
            if (m.start >= start) {
                m.start = base::sat_add(m.start, length);
                m.end = base::sat_add(m.end, length);
            }
    return Json{{"inserted", length}};
}

CommandResult event_cut_time(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->end <= range->start) return bad_params_error(spec.name, "selection is empty");
    const std::int64_t start = range->start;
    const std::int64_t end = range->end;
    const std::int64_t length = base::sat_sub(end, start);
    Session& s = engine.session_mut();
    for (const std::uint64_t id : track_ids(s)) {
        // The range must be emptied before later clips move left into it. Cutting 100 to 300
        // brings a clip at 350 to 150; if it moved first, the removal would take it away.
        model::remove_range(s, id, start, end, false);
        // The negation cannot overflow: the range check above makes `length` positive, and sat_sub
        // holds it within the 64-bit limit.
        shift_clips_from(s, id, end, -length);
        const model::Track& read = *std::as_const(s).track_by_id(id);
        // Asks from `start`, not `end`, because points inside the range have to be dropped even
        // when none lies after it.
        if (!any_lane_point(read, start) && lanes_strictly_sorted(read)) continue;
        // With 100 to 300 cut, a point at 50 stays, one at 150 is dropped and one at 300 lands on
        // 100.
        reshape_all_lanes(*s.track_mut(id), [&](std::int64_t at) -> std::optional<std::int64_t> {
            if (at < start) return at;
            if (at < end) return std::nullopt;
            return std::max<std::int64_t>(base::sat_sub(at, length), 0);
        });
    }
    if (std::any_of(s.markers.begin(), s.markers.end(), [&](const model::MemoryLocation& m) { return m.start >= start; })) {
        auto& markers = s.markers.mut();
        // Erased before the shift for the same reason as the clips: a marker moved from 350 to 150
        // would otherwise fall inside the erased range of 100 to 300.
        std::erase_if(markers, [&](const model::MemoryLocation& m) { return m.start >= start && m.start < end; });
        for (model::MemoryLocation& m : markers)
            if (m.start >= end) {
                m.start = base::sat_sub(m.start, length);
                m.end = base::sat_sub(m.end, length);
            }
    }
    return Json{{"removed", length}};
}

// Each row ties a command name to its availability check and handler. Designated initializers must
// follow the member order of CommandSpec, so `.shortcut` comes before `.name`; members left out
// take their defaults. Handlers that take `spec` use its name in their errors.
constexpr CommandSpec event_rows[] = {
    {.name = "event.tempo", .title = "Tempo Change", .args = "{bpm, at?: position (default session start)}", .check = &always_available, .handler = &event_tempo, .journal = true, .undoable = true},
    {.name = "event.tempo_remove", .title = "Remove Tempo Change", .args = "{at}", .check = &always_available, .handler = &event_tempo_remove, .journal = true, .undoable = true},
    {.name = "event.meter", .title = "Change Meter...", .menu = "Event > Time Operations", .args = "{numerator, denominator, at?: position}", .check = &always_available, .handler = &event_meter, .journal = true, .undoable = true},
    {.name = "event.tempo_scale", .title = "Scale...", .menu = "Event > Tempo Operations", .args = "{factor}", .check = &always_available, .handler = &event_tempo_scale, .journal = true, .undoable = true},
    {.name = "event.tempo_constant", .title = "Constant...", .menu = "Event > Tempo Operations", .args = "{bpm, start?, end?}", .check = &always_available, .handler = &event_tempo, .journal = true, .undoable = true},
    {.name = "event.insert_time", .title = "Insert Time...", .menu = "Event > Time Operations", .args = "{start?, length | end}", .check = &needs_tracks, .handler = &event_insert_time, .journal = true, .undoable = true},
    {.name = "event.cut_time", .title = "Cut Time...", .menu = "Event > Time Operations", .args = "{start?, end?}", .check = &needs_tracks, .handler = &event_cut_time, .journal = true, .undoable = true},
    {.shortcut = "Alt+0", .name = "event.quantize", .title = "Quantize...", .menu = "Event > MIDI Operations", .args = "{grid?: 1/16 | ticks, strength?: 100, swing?: 0, clips?}", .check = &needs_selection, .handler = &event_quantize, .journal = true, .undoable = true},
    {.shortcut = "Alt+T", .name = "event.transpose", .title = "Transpose...", .menu = "Event > MIDI Operations", .args = "{semitones, clips?}", .check = &needs_selection, .handler = &event_transpose, .journal = true, .undoable = true},
    {.name = "event.change_velocity", .title = "Change Velocity...", .menu = "Event > MIDI Operations", .args = "{set?|add?|scale?|min?,max?, clips?}", .check = &needs_selection, .handler = &event_change_velocity, .journal = true, .undoable = true},
    {.shortcut = "Alt+P", .name = "event.change_duration", .title = "Change Duration...", .menu = "Event > MIDI Operations", .args = "{set?|add?|scale?|legato?: gap, clips?}", .check = &needs_selection, .handler = &event_change_duration, .journal = true, .undoable = true},
    {.name = "event.remove_duplicate_notes", .title = "Remove Duplicate Notes", .menu = "Event", .args = "{clips?}", .check = &needs_selection, .handler = &event_remove_duplicate_notes, .journal = true, .undoable = true},
    {.name = "event.add_key_change", .title = "Add Key Change...", .menu = "Event", .args = "{key: 'C major', at?}", .check = &always_available, .handler = &event_add_key_change, .journal = true, .undoable = true},
    {.name = "event.renumber_bars", .title = "Renumber Bars...", .menu = "Event", .args = "{}", .check = &always_available, .handler = &event_renumber_bars, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Shift+.", .name = "event.all_notes_off", .title = "All MIDI Notes Off", .menu = "Event", .args = "{}", .check = &always_available, .handler = &event_all_notes_off, .journal = true, .undoable = true},
    {.name = "event.midi_note", .title = "Add MIDI Note", .args = "{clip, pitch, start_ticks, length_ticks, velocity?: 100}", .check = &needs_selection, .handler = &event_midi_note, .journal = true, .undoable = true},
};

}  // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run of
// the program.
std::span<const CommandSpec> event_commands() { return event_rows; }

}  // namespace wavelark::engine
