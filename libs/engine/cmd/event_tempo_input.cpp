// The second table of the event family: song start and the operations
// windows, tempo curves and stretch, identify beat, step input, input
// quantize, retrospective record and stored performances, select and split
// notes, the MIDI real-time properties and track offsets, and chord
// extraction, and beat detection.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "event_shared.hpp"
#include "families.hpp"
#include "midi_args.hpp"
#include "family_utilities.hpp"
#include "zidu_zaravodor.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/engine/track_analysis.hpp"
#include "wavelark/midi/notes.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/tempo_follow.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::Note;
using model::Session;
using model::TempoMap;

// Callers use this in place of the error `set_tempo_at` returned, so that the message carries the
// bpm they worked out.
CommandError invalid_tempo(std::string_view command, double bpm) {
    return time_error_to_command_error(command, model::TimeError{model::TimeError::InvalidTempo{bpm}});
}

// Matches the exact tick only. The curve and stretch commands ask this before they edit the map,
// because the answer must describe the state from before the command.
bool has_event_at(const TempoMap& map, std::int64_t tick) {
    return std::any_of(map.tempos.begin(), map.tempos.end(), [&](const model::TempoEvent& e) { return e.tick == tick; });
}

// Keeps the tempo after a range what it was, unless an event already sat at
// its end.
CommandResult restore_tempo_after(Session& s, std::string_view command, std::int64_t t1, bool event_at_t1,
                                  double bpm_before) {
    // The null value only means success; callers look at the error alone and build their own
    // answer. Without the event written below, the last tempo set inside the range would run on
    // into the rest of the song.
    if (event_at_t1) return Json();
    if (auto r = s.tempo.set_tempo_at(t1, bpm_before); !r)
        return std::unexpected(time_error_to_command_error(command, r.error()));
    return Json();
}

double song_start_value(const Session& s) {
    // The song start is kept in samples, as a double among the edit settings. A missing or
    // non-finite entry reads as 0.
    const auto it = s.edit.values.find("song.start");
    return it != s.edit.values.end() && std::isfinite(it->second) ? it->second : 0.0;
}

// ---- song start and the windows -------------------------------------------------------

CommandResult event_time_ops_window(Engine& engine, const Json&, const CommandSpec&) {
    // Serves both the time and the tempo operations window. It only reads, which is why neither
    // row is marked as undoable.
    const Session& s = *engine.session();
    return Json{{"tempos", model::to_value(std::span<const model::TempoEvent>(s.tempo.tempos))},
                {"meters", model::to_value(std::span<const model::MeterEvent>(s.tempo.meters))},
                {"song_start", song_start_value(s)},
                {"selection", model::to_value(s.edit.selection)},
                {"sample_rate", s.sample_rate}};
}

// Moves the song start by a distance in samples, then shifts later tempo and meter events by the
// same distance in ticks and the clips of tick-timebase tracks by the samples. The old start comes
// from the stored setting, so the new value is written last.
CommandResult event_move_song_start(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto given = position_arg(engine, spec.name, args, "to");
    if (!given) return std::unexpected(std::move(given.error()));
    // `position_arg` has two layers: the outer one holds an error for a bad value, the inner one
    // is empty when the key is absent.
    if (!*given) return bad_params_error(spec.name, "`to` required");
    const std::int64_t to = std::max<std::int64_t>(**given, 0);
    Session& s = engine.session_mut();
    const double stored = song_start_value(s);
    // The setting is a double, so it is cut to whole samples before the distance is taken; a
    // negative one counts as 0.
    const std::int64_t old = stored <= 0.0 ? 0 : base::round_to_i64(std::trunc(stored));
    const std::int64_t delta = base::sat_sub(to, old);
    if (delta == 0) return Json{{"song_start", to}, {"moved", 0}};

    const double b0 = tempo_in_force(s.tempo, 0);
    // Converts the distance at the opening tempo alone, even if later tempos differ. Moving by
    // 48000 samples at 48000 Hz and 120 bpm gives 48000 * 120 * 960 / (48000 * 60) = 1920 ticks. A
    // sample rate of 0 would divide by zero, so it shifts no events.
    const std::int64_t delta_ticks = s.sample_rate == 0
                                         ? 0
                                         : base::round_to_i64(static_cast<double>(delta) * b0 * 960.0 /
                                                              (static_cast<double>(s.sample_rate) * 60.0));
    // The new map opens with the tempo and meter now in force at tick 0, so the origin stays
    // covered wherever the later events go.
    const model::MeterEvent m0 = s.tempo.meter_at_tick(0);
    auto fresh = TempoMap::with_tempo_and_meter(b0, m0.numerator, m0.denominator);
    if (!fresh) return std::unexpected(time_error_to_command_error(spec.name, fresh.error()));
    TempoMap map = std::move(*fresh);
    for (const model::TempoEvent& e : s.tempo.tempos) {
        // Events at or before the origin are already represented by `b0` and `m0`; shifting them
        // as well would leave a second copy further in.
        if (e.tick <= 0) continue;
        // The lower bound of 1 keeps a shifted event from overwriting the origin: with a shift of
        // -1920 ticks an event at 960 would land on -960 and goes to tick 1 instead.
        if (auto r = map.set_tempo_at(std::max<std::int64_t>(base::sat_add(e.tick, delta_ticks), 1), e.bpm); !r)
            return std::unexpected(time_error_to_command_error(spec.name, r.error()));
    }
    // Meters get the same shift and the same lower bound as the tempos, so the two stay aligned.
    for (const model::MeterEvent& e : s.tempo.meters) {
        if (e.tick <= 0) continue;
        if (auto r = map.set_meter_at(std::max<std::int64_t>(base::sat_add(e.tick, delta_ticks), 1), e.numerator,
                                      e.denominator);
            !r)
            return std::unexpected(time_error_to_command_error(spec.name, r.error()));
    }
    // The old map is kept because `follow_tempo_change` needs it beside the new one that is now in
    // the session.
    const TempoMap before = std::exchange(s.tempo, std::move(map));
    // The tick-timebase tracks move below by the song start's distance; the
    // rest keep their time through the rule.
    model::follow_tempo_change(s, before, model::TickTracks::leave);

    std::uint64_t moved = 0;
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        // The tests run on a const view of the track; mutable access is taken only for a track
        // that has clips to move.
        const model::Track& read = std::as_const(s.tracks)[i];
        const bool clip_kind = read.kind == model::TrackKind::Audio || is_midi_kind(read.kind) ||
                               read.kind == model::TrackKind::Video;
        if (!read.ticks_timebase || !clip_kind || !read.active() || read.active()->clips.empty()) continue;
        model::Playlist& pl = *s.tracks.mut(i).active();
        // Moved by samples, not ticks. A clip that would start before the timeline is held at 0,
        // so several clips can end up with the same start, and the playlist is sorted again below.
        for (model::Clip& c : pl.clips.mut()) c.start = std::max<std::int64_t>(base::sat_add(c.start, delta), 0);
        pl.sort_clips();
        // Counts every clip of a moved playlist, including those held at 0.
        moved += pl.clips.size();
    }
    s.edit.values["song.start"] = static_cast<double>(to);
    return Json{{"song_start", to}, {"moved", moved}};
}

// ---- tempo curves, stretch and identify beat ------------------------------------------

enum class CurveShape : std::uint8_t { Linear, Parabolic, SCurve };

// Replaces the tempo inside the selection by a staircase of events, one every `resolution` ticks
// from the start up to but not including the end. The shape maps the position x to the share of
// the way from `start_bpm` to `end_bpm`. The tempo after the selection stays as it was.
CommandResult write_tempo_curve(Engine& engine, const Json& args, CurveShape shape, std::string_view command) {
    auto sel = selection_ticks(engine, args, command);
    if (!sel) return std::unexpected(std::move(sel.error()));
    const std::int64_t t0 = sel->start_tick;
    const std::int64_t t1 = sel->end_tick;
    // The default of 480 is an eighth note. `note_value_ticks` answers at least 1 here, which the
    // division and the loop step below depend on.
    const std::int64_t resolution = note_value_ticks(arg_member(args, "resolution"), 480);
    const std::int64_t span = base::sat_sub(t1, t0);
    // Bounds the number of events before anything is written. A bar of 3840 ticks at 480 gives 8
    // events; at 480 the limit is reached at 4800000 ticks.
    if (span / resolution > 10000) return bad_params_error(command, "too many tempo events: use a coarser resolution");
    Session& s = engine.session_mut();
    // Without `start_bpm` the curve begins at the tempo already in force, so there is no jump at
    // the selection's start.
    const double start_bpm = finite_number(args, "start_bpm").value_or(tempo_in_force(s.tempo, t0));
    const std::optional<double> end_bpm = finite_number(args, "end_bpm");
    if (!end_bpm) return bad_params_error(command, "`end_bpm` required");
    const double curvature = std::clamp(finite_number(args, "curvature").value_or(0.5), -1.0, 1.0);
    // These three must be read before the edit: afterwards the tempo at the end would be the last
    // step of the curve, and the old map would be gone.
    const double bpm_before = tempo_in_force(s.tempo, t1);
    const bool event_at_t1 = has_event_at(s.tempo, t1);
    const TempoMap before = s.tempo;

    // Clears old events strictly inside the range, which would otherwise break up the curve
    // between its steps. An event at the end tick survives and marks where the old tempo resumes.
    std::erase_if(s.tempo.tempos,
                  [&](const model::TempoEvent& e) { return e.tick != 0 && e.tick > t0 && e.tick < t1; });
    // Only the parabolic shape uses this. A curvature of 0.5 gives power 2, 0 gives 1, which is a
    // straight line, and -1 gives 0.25, which changes fastest at the start.
    const double power = std::pow(2.0, 2.0 * curvature);
    std::uint64_t events = 0;
    // The end tick is excluded, so `end_bpm` is approached and not written. A linear curve from
    // 120 to 140 over 0..3840 at 480 writes 120, 122.5 and so on, with the last event at tick 3360
    // and 137.5 bpm.
    for (std::int64_t t = t0; t < t1; t = base::sat_add(t, resolution)) {
        const double x = static_cast<double>(t - t0) / static_cast<double>(span);
        double shaped = x;
        if (shape == CurveShape::Parabolic) shaped = std::pow(x, power);
        // Half a cosine wave: flat at both ends and steepest in the middle. At x = 0.25 it gives
        // about 0.146, at 0.5 exactly half way.
        if (shape == CurveShape::SCurve) shaped = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
        const double bpm = start_bpm + (*end_bpm - start_bpm) * shaped;
        if (auto r = s.tempo.set_tempo_at(t, bpm); !r) return std::unexpected(invalid_tempo(command, bpm));
        ++events;
    }
    if (auto r = restore_tempo_after(s, command, t1, event_at_t1, bpm_before); !r) return r;
    model::follow_tempo_change(s, before);
    return Json{{"events", events}, {"start_tick", t0}, {"end_tick", t1}};
}

CommandResult event_tempo_linear(Engine& engine, const Json& args, const CommandSpec& spec) {
    return write_tempo_curve(engine, args, CurveShape::Linear, spec.name);
}
// The one shape for which `curvature` matters; the other two ignore it.
CommandResult event_tempo_parabolic(Engine& engine, const Json& args, const CommandSpec& spec) {
    return write_tempo_curve(engine, args, CurveShape::Parabolic, spec.name);
}
CommandResult event_tempo_s_curve(Engine& engine, const Json& args, const CommandSpec& spec) {
    return write_tempo_curve(engine, args, CurveShape::SCurve, spec.name);
}

// Scales each tempo in the selection by the same factor, so the relations between them stay. A
// factor of 2 halves the bpm and the passage lasts twice as long.
CommandResult event_tempo_stretch(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto sel = selection_ticks(engine, args, spec.name);
    if (!sel) return std::unexpected(std::move(sel.error()));
    auto length = position_arg(engine, spec.name, args, "length");
    if (!length) return std::unexpected(std::move(length.error()));
    // NaN stands for "nothing given" and is refused by the finite test below, so a missing
    // argument and an out-of-range one share one error.
    double factor = std::nan("");
    // A positive `length` wins over `factor`. Both lengths are in samples: a selection of 96000
    // with a new length of 192000 gives 2.
    if (*length && **length > 0)
        factor = static_cast<double>(**length) / static_cast<double>(base::sat_sub(sel->end, sel->start));
    else if (auto given = finite_number(args, "factor"))
        factor = *given;
    if (!std::isfinite(factor) || factor < 0.05 || factor > 20.0)
        return bad_params_error(spec.name, "give `factor` (0.05..20) or a new `length`");
    Session& s = engine.session_mut();
    const std::int64_t t0 = sel->start_tick;
    const std::int64_t t1 = sel->end_tick;
    // Read before the rescaling, for `restore_tempo_after` to put back at the end tick.
    const double bpm_before = tempo_in_force(s.tempo, t1);
    const bool event_at_t1 = has_event_at(s.tempo, t1);
    const TempoMap before = s.tempo;
    // The events are copied out first because `set_tempo_at` writes to the same list; changing it
    // while walking it could invalidate the iteration.
    std::vector<model::TempoEvent> rescale;
    for (const model::TempoEvent& e : s.tempo.tempos)
        if (e.tick > t0 && e.tick < t1) rescale.push_back(e);
    // The selection may begin between two events, so its start gets an event of its own with the
    // tempo in force there. An event exactly at the start is left out of the loop above and enters
    // once, through this line.
    rescale.push_back({t0, tempo_in_force(s.tempo, t0)});
    for (const model::TempoEvent& e : rescale) {
        // Longer means slower, hence the division: with factor 2, tempos of 120 and 90 become 60
        // and 45.
        const double bpm = e.bpm / factor;
        if (auto r = s.tempo.set_tempo_at(e.tick, bpm); !r) return std::unexpected(invalid_tempo(spec.name, bpm));
    }
    if (auto r = restore_tempo_after(s, spec.name, t1, event_at_t1, bpm_before); !r) return r;
    model::follow_tempo_change(s, before);
    // The count includes the event at the start, so it is at least 1.
    return Json{{"factor", factor}, {"events", rescale.size()}};
}

// Works the tempo out from the claim that the selection lasts the given bars and beats, and writes
// it at the selection's start. It writes no event at the end, so the new tempo holds until the
// next event in the map.
CommandResult event_identify_beat(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto sel = selection_ticks(engine, args, spec.name);
    if (!sel) return std::unexpected(std::move(sel.error()));
    const Session& now = *engine.session();
    const model::MeterEvent meter = now.tempo.meter_at_tick(sel->start_tick);
    // Without arguments the selection counts as one bar. Negative values become 0, and the test on
    // `total` then refuses a length of nothing.
    const double bars = std::max(finite_number(args, "bars").value_or(1.0), 0.0);
    const double beats = std::max(finite_number(args, "beats").value_or(0.0), 0.0);
    // Beats are counted in the unit of the meter in force at the start, for the bars as well as
    // for `beats`.
    const double total = static_cast<double>(meter.numerator) * bars + beats;
    if (!(total > 0.0)) return bad_params_error(spec.name, "`bars`/`beats` must describe a positive length");
    // The bpm counts quarter notes, so the meter's beats are converted: one bar of 6/8 is 6 * 4 /
    // 8 = 3 quarters.
    const double quarters = total * 4.0 / static_cast<double>(meter.denominator);
    const double seconds = static_cast<double>(base::sat_sub(sel->end, sel->start)) / static_cast<double>(now.sample_rate);
    // One bar of 4/4 over 2 seconds gives 4 * 60 / 2 = 120.
    const double bpm = quarters * 60.0 / seconds;
    Session& s = engine.session_mut();
    const TempoMap before = s.tempo;
    if (auto r = s.tempo.set_tempo_at(sel->start_tick, bpm); !r) return std::unexpected(invalid_tempo(spec.name, bpm));
    model::follow_tempo_change(s, before);
    return Json{{"bpm", bpm}, {"tick", sel->start_tick}};
}

// ---- step input ---------------------------------------------------------------------------

CommandResult event_step_input(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Enters one step at the edit cursor: a note, a chord or a rest. It finds or makes the clip
    // there, adds the notes, grows the clip to the end of the step and moves the cursor on, so
    // repeated calls write one after the other.
    auto track_id = midi_track_arg(engine, spec.name, args);
    if (!track_id) return std::unexpected(std::move(track_id.error()));
    std::vector<std::uint8_t> pitches;
    // A `pitches` list wins over `pitch`. An empty result adds no notes, but the step still takes
    // its time.
    if (const Json* list = arg_member(args, "pitches"); list && list->is_array())
        pitches = json_midi_bytes(*list, 16);
    else
        pitches = {static_cast<std::uint8_t>(midi_args::clamped_i64(args, "pitch", 60, 0, 127))};
    const std::int64_t duration = note_value_ticks(arg_member(args, "duration"), 480);
    const auto velocity = static_cast<std::uint8_t>(midi_args::clamped_i64(args, "velocity", 100, 1, 127));
    const bool rest = arg_bool_or(args, "rest", false);
    const bool advance = arg_bool_or(args, "advance", true);

    Session& s = engine.session_mut();
    const std::int64_t cursor = std::max<std::int64_t>(s.edit.selection.start, 0);
    // The step's length is musical, so its end is found by going to ticks, adding the duration and
    // coming back to samples. At 120 bpm and 48000 Hz the default of 480 ticks moves the cursor by
    // 12000 samples.
    const std::int64_t start_tick = s.tempo.ticks_at_sample(cursor, s.sample_rate);
    const std::int64_t end_tick = base::sat_add(start_tick, duration);
    const std::int64_t next = s.tempo.samples_at_tick(end_tick, s.sample_rate);

    // Dereferenced without a test because `midi_track_arg` has just found this id in the session.
    const model::Track& track = *std::as_const(s).track_by_id(*track_id);
    std::optional<std::uint64_t> clip_id;
    if (const model::Playlist* pl = track.active())
        for (const model::Clip& c : pl->clips)
            if (std::holds_alternative<model::MidiContent>(c.content) &&
                ((c.start <= cursor && cursor < c.end()) || c.end() == cursor)) {
                clip_id = c.id;
                break;
            }
    // A rest also passes here, so a rest on empty track leaves an empty clip that later steps
    // grow. The length is at least one sample.
    if (!clip_id) {
        clip_id = s.alloc_id();
        model::clear_under_clip(s, *track_id,
                                model::Clip::make(*clip_id, track.name, cursor,
                                                  std::max<std::int64_t>(1, base::sat_sub(next, cursor)),
                                                  model::MidiContent{}));
    }
    // The clip may grow to the end of the step but not over the next clip on the track: `limit` is
    // the nearest start after the cursor.
    std::int64_t limit = next;
    for (const model::Clip& c : std::as_const(s).track_by_id(*track_id)->active()->clips)
        if (c.id != *clip_id && c.start > cursor) limit = std::min(limit, c.start);

    // Fetched by id only now, since `clear_under_clip` may have changed the playlist after the
    // search above.
    model::Clip& clip = *s.find_clip_mut(*clip_id)->clip;
    const std::int64_t clip_tick = s.tempo.ticks_at_sample(clip.start, s.sample_rate);
    std::uint64_t added = 0;
    if (!rest) {
        model::Sequence& seq = std::get<model::MidiContent>(clip.content).sequence;
        for (const std::uint8_t pitch : pitches) {
            Note n;
            // Notes count from the clip's start. With the clip at tick 3840 and the cursor at
            // 4320, the note starts at 480.
            n.start = base::sat_sub(start_tick, clip_tick);
            n.length = duration;
            n.pitch = pitch;
            n.velocity = velocity;
            n.release_velocity = 64;
            seq.notes.push_back(n);
            ++added;
        }
        seq.sort();
    }
    if (clip.end() < next) {
        // With the clip at sample 0, the step ending at 24000 and a neighbour at 18000, the length
        // becomes 18000. The note keeps its full duration in the sequence. The length never falls
        // below one sample.
        clip.length = std::max(limit, base::sat_add(clip.start, 1)) - clip.start;
        // The fades are brought in line with the length just set.
        clip.clamp_fades();
    }
    // An empty selection at the end of the step is where the next call reads its cursor.
    if (advance) s.edit.selection = {next, next};
    return Json{{"clip", *clip_id}, {"notes", added}, {"next", next}};
}

// ---- input quantize, retrospective record, performances ---------------------------------

CommandResult event_input_quantize(Engine& engine, const Json& args, const CommandSpec&) {
    const Json* enabled = arg_member(args, "enabled");
    const Json* grid = arg_member(args, "grid");
    const bool strength = finite_number(args, "strength").has_value();
    const bool swing = finite_number(args, "swing").has_value();
    // True only if the flag would really change, so asking for the current state takes no mutable
    // session.
    const bool toggles = enabled && enabled->is_boolean() &&
                         enabled->get<bool>() != engine.session()->edit.has_flag("midi.input_quantize");
    // Saved settings: changed through the session (and so an undo step)
    // only when something is stored or cleared.
    if (toggles || grid || strength || swing) {
        Session& s = engine.session_mut();
        if (toggles) {
            if (enabled->get<bool>())
                s.edit.flags.insert("midi.input_quantize");
            else
                s.edit.flags.erase("midi.input_quantize");
        }
        // A grid that is present but not understood, such as an unknown text, is stored as 240.
        if (grid) s.edit.values["midi.input_quantize.grid_ticks"] = static_cast<double>(note_value_ticks(grid, 240));
        if (strength) set_clamped_setting(s.edit, args, "strength", "midi.input_quantize.strength", 0.0, 100.0);
        if (swing) set_clamped_setting(s.edit, args, "swing", "midi.input_quantize.swing", 0.0, 100.0);
    }
    // Read back after the changes, so a call without arguments simply lists the settings.
    return input_quantize_report(*engine.session());
}

// The stored input-quantize options as the note operations take them.
midi::QuantizeOptions stored_quantize_options(const Session& s) {
    const Json report = input_quantize_report(s);
    const double grid = report["grid_ticks"].get<double>();
    midi::QuantizeOptions options;
    // The grid is stored as a double and may be as large as 61440 from `note_value_ticks`;
    // quantizing uses 15360 at most, the same bound as `quantize_grid_ticks`.
    options.grid = std::clamp<std::int64_t>(base::round_to_i64(std::trunc(grid)), 1, 15360);
    // Settings are stored as percents and used as fractions, so 75 becomes 0.75.
    options.strength = static_cast<float>(std::clamp(report["strength"].get<double>() / 100.0, 0.0, 1.0));
    options.swing = static_cast<float>(std::clamp(report["swing"].get<double>() / 100.0, 0.0, 1.0));
    return options;
}

// Turns a list of already played notes into one new clip. It parses them to song ticks, picks the
// clip's start, makes the notes relative to it and keeps the performance as played beside the
// version that goes into the clip. The session is opened for change only once every note has been
// read.
CommandResult event_retrospective_record(Engine& engine, const Json& args, const CommandSpec& spec) {
    const Json* items = arg_member(args, "notes");
    // Nothing captured is an ordinary answer, not an error, and it comes before the track is
    // looked up, so it works without a MIDI track.
    if (!items || !items->is_array() || items->empty()) return Json{{"recorded", 0}};
    auto track_id = midi_track_arg(engine, spec.name, args);
    if (!track_id) return std::unexpected(std::move(track_id.error()));

    const Session& now = *engine.session();
    std::vector<Note> notes;
    // Notes beyond the first 100000 are left out, and the answer reports this count, not the size
    // of the list.
    const std::size_t count = std::min<std::size_t>(items->size(), 100000);
    notes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& item = (*items)[i];
        // Made only on the way out: the loop may run 100,000 times.
        const auto needs_start = [&] { return bad_params_error(spec.name, "each note needs `start` or `start_ticks`"); };
        if (!item.is_object()) return needs_start();
        Note n;
        // `start_ticks` wins over `start`. Both are song positions at this point, not positions in
        // a clip.
        if (auto ticks = midi_args::exact_integer(arg_member(item, "start_ticks"))) {
            n.start = std::max<std::int64_t>(*ticks, 0);
        } else {
            if (!item.contains("start")) return needs_start();
            auto at = position_arg(engine, spec.name, item, "start");
            if (!at) return std::unexpected(std::move(at.error()));
            if (!*at) return needs_start();
            // `start` is a position in samples and goes through the tempo map, so both forms end
            // up in ticks.
            n.start = now.tempo.ticks_at_sample(std::max<std::int64_t>(**at, 0), now.sample_rate);
        }
        n.pitch = static_cast<std::uint8_t>(midi_args::clamped_i64(item, "pitch", 60, 0, 127));
        n.velocity = static_cast<std::uint8_t>(midi_args::clamped_i64(item, "velocity", 100, 1, 127));
        n.channel = static_cast<std::uint8_t>(midi_args::clamped_i64(item, "channel", 0, 0, 15));
        n.length = midi_args::clamped_i64(item, "length_ticks", 240, 1, 983040);
        n.release_velocity = 64;
        notes.push_back(n);
    }
    // `front` is valid because an empty list returned at the top and any unusable item returned
    // from the loop.
    std::int64_t earliest = notes.front().start;
    std::int64_t last_end = 0;
    for (const Note& n : notes) {
        earliest = std::min(earliest, n.start);
        last_end = std::max(last_end, base::sat_add(n.start, n.length));
    }
    const std::int64_t bar_start = now.tempo.bar_start_tick(now.tempo.bbt_at_tick(earliest).bar);
    // The clip starts at the bar line of the earliest note. With 4/4 throughout and the earliest
    // note at tick 5000 it starts at 3840. The smaller of the two is taken, so no note gets a
    // negative start.
    const std::int64_t clip_tick = std::max<std::int64_t>(std::min(bar_start, earliest), 0);
    model::Sequence performance;
    performance.notes = std::move(notes);
    // From song ticks to clip ticks: a note at 5000 in a clip at 3840 starts at 1160.
    for (Note& n : performance.notes) n.start = base::sat_sub(n.start, clip_tick);
    performance.sort();
    // From here there are two sequences: `performance` stays as it was played, `played` may be
    // quantized and goes into the clip.
    model::Sequence played = performance;
    const bool quantized = now.edit.has_flag("midi.input_quantize");
    if (quantized) {
        midi::quantize_notes(played.notes, stored_quantize_options(now));
        // Quantizing can move one note past another, so the order is restored.
        played.sort();
    }

    Session& s = engine.session_mut();
    const std::int64_t start = s.tempo.samples_at_tick(clip_tick, s.sample_rate);
    // The clip's end comes from the notes as played, before quantizing.
    const std::int64_t end = s.tempo.samples_at_tick(last_end, s.sample_rate);
    const std::uint64_t id = s.alloc_id();
    model::MidiContent content;
    content.sequence = std::move(played);
    const std::string name = std::as_const(s).track_by_id(*track_id)->name;
    model::clear_under_clip(
        s, *track_id,
        model::Clip::make(id, name, start, std::max<std::int64_t>(1, base::sat_sub(end, start)), std::move(content)));
    // Stored under the new clip's id, so the restore command can bring back the unquantized notes.
    // Without quantizing the two sequences are equal and a restore finds nothing to do.
    s.midi_originals[id] = std::move(performance);
    return Json{{"recorded", count}, {"clip", id}, {"quantized", quantized}};
}

CommandResult event_restore_performance(Engine& engine, const Json& args, const CommandSpec&) {
    return restore_or_flatten_performance(engine, args, false);
}

CommandResult event_flatten_performance(Engine& engine, const Json& args, const CommandSpec&) {
    return restore_or_flatten_performance(engine, args, true);
}

// ---- select and split notes ------------------------------------------------------------------

CommandResult event_select_split_notes(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::int64_t from = midi_args::clamped_i64(args, "pitch_from", 0, 0, 127);
    const std::int64_t to = midi_args::clamped_i64(args, "pitch_to", 127, 0, 127);
    // The two ends may come in either order: 72 to 60 means the same as 60 to 72.
    const auto low = static_cast<std::uint8_t>(std::min(from, to));
    const auto high = static_cast<std::uint8_t>(std::max(from, to));
    bool split = false;
    if (auto action = arg_str(args, "action")) {
        if (*action == "split")
            split = true;
        else if (*action != "select")
            return bad_params_error(spec.name, fmt::format("unknown action `{}`", *action));
    }
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const auto clips = midi_clips_by_id(*engine.session(), ids);
    if (clips.empty()) return bad_params_error(spec.name, "select MIDI clips");

    // New tracks come in as it goes: the lookup finds each clip's track again by id.
    const model::ClipLookup lookup(*engine.session(), ids);
    Session& s = engine.session_mut();
    std::uint64_t matched = 0;
    // From source track to the track made for it, so several clips of one track share one new
    // track instead of getting one each.
    std::map<std::uint64_t, std::uint64_t> new_tracks;
    for (const auto& [track_id, clip_id] : clips) {
        const auto found = lookup.find(s, clip_id);
        if (!found) continue;
        // A full copy of the clip, so the split part keeps its position and length. `seq` below
        // refers into this copy, and replacing the notes of the clip in the session does not touch
        // it.
        model::Clip copy = *found->clip;
        const std::uint64_t source_track = found->track;
        auto& seq = std::get<model::MidiContent>(copy.content).sequence;
        auto [inside, outside] = midi::partition_by_pitch(seq.notes, low, high);
        // Counted before the test on `split`, so both actions report the same number.
        matched += inside.size();
        if (!split || inside.empty()) continue;
        // The clip in the session keeps only the notes outside the range; the matching ones go on
        // with the copy.
        std::get<model::MidiContent>(lookup.find_mut(s, clip_id)->content).sequence.notes = std::move(outside);
        auto placed = new_tracks.find(source_track);
        if (placed == new_tracks.end()) {
            const std::string name = fmt::format("{} Split", std::as_const(s).track_by_id(source_track)->name);
            placed = new_tracks.emplace(source_track, s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), name))
                         .first;
        }
        // Two clips must not share an id: `midi_originals` and the clip lookups go by it.
        copy.id = s.alloc_id();
        seq.notes = std::move(inside);
        // Controller data stays with the original clip alone, so it does not end up on both
        // tracks.
        seq.ctrls.clear();
        model::clear_under_clip(s, placed->second, std::move(copy));
    }
    Json tracks = Json::array();
    // Lists the new tracks in the order of their source track ids; empty for select and when
    // nothing matched.
    for (const auto& [source, made] : new_tracks) tracks.push_back(made);
    return Json{{"matched", matched}, {"split", split}, {"tracks", tracks}};
}

// ---- real-time properties, track offsets, MIDI window ---------------------------------------

Json rtp_report(const Session& s) { return numeric_settings_json_with_prefix(s, "rtp."); }

// Stores playback settings for each target track under keys of the form rtp.ID.NAME and leaves the
// notes alone. With `clear` it removes them, and any values given in the same call are ignored.
CommandResult event_midi_rtp(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = target_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    struct Property {
        std::string_view name;
        double lo, hi;
    };
    // The names serve both as argument keys and as the last part of the setting keys, so renaming
    // one here would orphan values already saved.
    static constexpr Property properties[] = {
        {"velocity", -127, 127}, {"transpose", -127, 127}, {"duration", 1, 1000}, {"delay", -10000000, 10000000}};
    // Saved settings: changed through the session (and so an undo step)
    // only when something is stored or cleared.
    if (arg_bool_or(args, "clear", false)) {
        for (const std::uint64_t id : *targets) {
            // The closing dot matters: without it the prefix for track 1 would also match the
            // settings of track 12.
            const std::string prefix = fmt::format("rtp.{}.", id);
            const auto doomed = [&](const auto& entry) { return entry.first.starts_with(prefix); };
            // Asks first whether there is anything to clear, so clearing an untouched track makes
            // no undo step.
            if (std::any_of(engine.session()->edit.values.begin(), engine.session()->edit.values.end(), doomed))
                engine.session_mut().edit.values.erase_if(doomed);
        }
    } else {
        for (const std::uint64_t id : *targets)
            for (const Property& p : properties)
                if (finite_number(args, p.name))
                    set_clamped_setting(engine.session_mut().edit, args, p.name, fmt::format("rtp.{}.{}", id, p.name),
                                        p.lo, p.hi);
    }
    return Json{{"rtp", rtp_report(*engine.session())}};
}

CommandResult event_midi_track_offsets(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto track = track_arg(engine, spec.name, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));
    auto offset = position_arg(engine, spec.name, args, "offset");
    if (!offset) return std::unexpected(std::move(offset.error()));
    // Setting needs both the track and the offset. With either one absent nothing is stored and
    // the call only lists.
    if (*track && *offset) {
        const Session& now = *engine.session();
        // Ten seconds in samples: at 48000 Hz an offset is held to -480000..480000.
        const std::int64_t limit = base::round_to_i64(10.0 * static_cast<double>(now.sample_rate));
        const std::int64_t value = std::clamp(**offset, -limit, limit);
        engine.session_mut().edit.values[fmt::format("midi.offset.{}", **track)] = static_cast<double>(value);
    }
    return Json{{"offsets", midi_track_offsets(*engine.session())}};
}

CommandResult event_midi_ops_window(Engine& engine, const Json&, const CommandSpec&) {
    const Session& s = *engine.session();
    return Json{{"input_quantize", input_quantize_report(s)},
                {"performances", s.midi_originals.size()},
                {"rtp", rtp_report(s)}};
}

// ---- chord extraction -----------------------------------------------------------------------

struct ChordTemplate {
    std::string_view suffix;
    // Semitones above the root. Only the first `count` entries are used; a three-note chord leaves
    // the last one at 0, which would otherwise count the root twice.
    std::array<int, 4> intervals;
    int count;
};

// The order breaks ties: `name_chord` keeps the first of two equal scores within a root.
constexpr ChordTemplate chord_templates[] = {
    {"", {0, 4, 7}, 3},       {"m", {0, 3, 7}, 3},       {"dim", {0, 3, 6}, 3},    {"aug", {0, 4, 8}, 3},
    {"sus2", {0, 2, 7}, 3},   {"sus4", {0, 5, 7}, 3},    {"7", {0, 4, 7, 10}, 4},  {"maj7", {0, 4, 7, 11}, 4},
    {"m7", {0, 3, 7, 10}, 4}, {"m7b5", {0, 3, 6, 10}, 4}, {"6", {0, 4, 7, 9}, 4},  {"m6", {0, 3, 7, 9}, 4},
};

// Indexed by pitch modulo 12, so C comes first; each class has one fixed spelling, whatever the
// key.
constexpr std::string_view pitch_class_names[] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                  "F#", "G",  "Ab", "A",  "Bb", "B"};

// A sounding stretch in song ticks, with the end excluded and cut at the end of its clip.
struct HeldNote {
    std::int64_t start;
    std::int64_t end;
    std::uint8_t pitch;
};

// The chord of one bar's pitch-class weights, or nothing with fewer than
// three classes.
std::optional<std::string> name_chord(const std::array<double, 12>& weights, int bass_class) {
    // Fewer than three different pitch classes name no chord, however long they sound; two notes
    // an octave apart count once.
    int classes = 0;
    double total = 0.0;
    double top = 0.0;
    for (const double w : weights) {
        if (w > 0.0) ++classes;
        total += w;
        top = std::max(top, w);
    }
    if (classes < 3) return std::nullopt;
    double best = -INFINITY;
    int best_root = 0;
    const ChordTemplate* best_template = &chord_templates[0];
    // Tries every template on each of the twelve roots and keeps the best score.
    for (int root = 0; root < 12; ++root)
        for (const ChordTemplate& t : chord_templates) {
            double hit = 0.0;
            int missing = 0;
            for (int k = 0; k < t.count; ++k) {
                // The weight of a chord tone, wrapped within the octave: root 9 with interval 7
                // reads class 4.
                const double w = weights[static_cast<std::size_t>((root + t.intervals[static_cast<std::size_t>(k)]) % 12)];
                hit += w;
                if (w == 0.0) ++missing;
            }
            // Tones in the chord add, foreign ones subtract, a chord tone that does not sound
            // costs 0.6 of the largest weight, and each template tone costs a little so simpler
            // chords win. For C, E and G at 960 each, plain C scores 2880 - 28.8 = 2851.2, while
            // C7 loses 576 for the missing Bb and gets 2265.6.
            double score = hit - (total - hit) - 0.6 * missing * top - 0.01 * t.count * top;
            // Separates chords made of the same tones. C, E, G and A fit both C6 and Am7 equally
            // well; with C lowest it is C6, with A lowest Am7.
            if (root == bass_class) score += 0.1 * top;
            // Strictly greater, so on a tie the lower root is kept: the same four tones over E
            // give C6/E.
            if (score > best) {
                best = score;
                best_root = root;
                best_template = &t;
            }
        }
    std::string name = std::string(pitch_class_names[best_root]) + std::string(best_template->suffix);
    if (best_root != bass_class) name += "/" + std::string(pitch_class_names[bass_class]);
    return name;
}

// Names one chord for each bar of the selection. It collects the sounding notes of the MIDI tracks
// in song ticks, weighs the pitch classes bar by bar and adds a marker wherever the name changes.
CommandResult event_extract_chords(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto sel = selection_ticks(engine, args, spec.name);
    if (!sel) return std::unexpected(std::move(sel.error()));
    auto targets = target_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const Session& now = *engine.session();
    std::vector<std::uint64_t> tracks;
    for (const std::uint64_t id : *targets)
        if (const model::Track* t = now.track_by_id(id); t && is_midi_kind(t->kind)) tracks.push_back(id);
    // If the targets hold no MIDI or instrument track, for example with only audio tracks
    // selected, the ids from `midi_track_ids` are used instead of refusing.
    if (tracks.empty()) tracks = midi_track_ids(now);

    std::vector<HeldNote> held;
    for (const std::uint64_t id : tracks) {
        const model::Playlist* pl = now.track_by_id(id)->active();
        if (!pl) continue;
        for (const model::Clip& c : pl->clips) {
            const auto* midi = std::get_if<model::MidiContent>(&c.content);
            if (!midi) continue;
            const std::int64_t clip_start = now.tempo.ticks_at_sample(c.start, now.sample_rate);
            const std::int64_t clip_end = now.tempo.ticks_at_sample(c.end(), now.sample_rate);
            for (const Note& n : midi->sequence.notes) {
                const std::int64_t start = base::sat_add(clip_start, n.start);
                // A clip can be shorter than its notes. What lies past its end is cut off, and a
                // note that starts there is dropped.
                const std::int64_t end = std::min(base::sat_add(start, n.length), clip_end);
                if (start < end) held.push_back({start, end, n.pitch});
            }
        }
    }

    const std::int64_t t0 = sel->start_tick;
    const std::int64_t t1 = sel->end_tick;
    Json chords = Json::array();
    std::vector<std::pair<std::string, std::int64_t>> markers;
    std::optional<std::string> previous;
    // Bars before the first note or after the last one hold no chord, so a
    // long range costs only the bars that hold notes.
    std::int64_t first_start = t1;
    std::int64_t last_end = t0;
    for (const HeldNote& n : held) {
        first_start = std::min(first_start, n.start);
        last_end = std::max(last_end, n.end);
    }
    const std::int64_t scan_end = std::min(t1, last_end);
    // The cap counts chords found, not bars visited.
    for (std::int64_t bar = now.tempo.bbt_at_tick(std::max(t0, first_start)).bar; chords.size() < 2000;
         bar = base::sat_add(bar, 1)) {
        // Bars are cut to the selection, so a selection that begins inside a bar weighs only the
        // part it covers and reports its own start as the position.
        const std::int64_t bar_start = std::max(now.tempo.bar_start_tick(bar), t0);
        if (bar_start >= scan_end) break;
        const std::int64_t bar_end = std::min(now.tempo.bar_start_tick(base::sat_add(bar, 1)), t1);
        std::array<double, 12> weights{};
        std::optional<std::uint8_t> bass;
        for (const HeldNote& n : held) {
            // A note weighs as many ticks as it sounds in this bar: one held from 3600 to 4800
            // adds 240 to the bar ending at 3840 and 960 to the next.
            const std::int64_t overlap = std::min(bar_end, n.end) - std::max(bar_start, n.start);
            if (overlap <= 0) continue;
            weights[n.pitch % 12] += static_cast<double>(overlap);
            // The lowest pitch that sounds anywhere in the bar, however briefly.
            bass = std::min(bass.value_or(n.pitch), n.pitch);
        }
        if (!bass) continue;
        const auto chord = name_chord(weights, *bass % 12);
        if (!chord) continue;
        const std::int64_t at = now.tempo.samples_at_tick(bar_start, now.sample_rate);
        chords.push_back(Json{{"bar", bar}, {"chord", *chord}, {"at", at}});
        // A repeated chord gets one marker but stays listed for each bar. Bars without a chord do
        // not reset `previous`, so C, nothing, C also gives one marker.
        if (!previous || *previous != *chord) markers.emplace_back(*chord, at);
        previous = *chord;
    }

    // Opened for change only after the scan, since the loop above reads the session through `now`.
    Session& s = engine.session_mut();
    for (const auto& [name, at] : markers) {
        const std::uint64_t id = s.add_marker(name, model::MarkerKind::Marker, at, at);
        // The ruler is set afterwards on the marker just added, found again by its id.
        for (model::MemoryLocation& m : s.markers.mut())
            if (m.id == id) m.ruler = 2;
    }
    return Json{{"chords", chords}, {"markers", markers.size()}};
}

// ---- beat detection ------------------------------------------------------------------------

CommandResult event_zidu_zaravodor(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto tracks = required_tracks(engine, spec.name, args);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->start >= range->end) return bad_params_error(spec.name, "select a range to analyse");
    const Session& before = *engine.session();
    // The limit of 1200 seconds is tested before any audio is analysed.
    if (base::sat_sub(range->end, range->start) > base::round_to_i64(static_cast<double>(before.sample_rate) * 1200.0))
        return bad_params_error(spec.name, "analyse at most 20 minutes at a time");
    const float sensitivity = static_cast<float>(std::clamp(finite_number(args, "sensitivity").value_or(0.5), 0.0, 1.0));

    std::vector<std::int64_t> transients;
    for (const std::uint64_t id : *tracks) {
        const model::Track* t = before.track_by_id(id);
        // Other kinds of track are skipped here, yet `separate` below still cuts them along with
        // the rest.
        if (!t || (t->kind != model::TrackKind::Audio && t->kind != model::TrackKind::Video)) continue;
        const std::vector<std::int64_t> found = track_transients(before, id, range->start, range->end, sensitivity);
        // Appended track by track, so with several tracks the pooled list need not be in time
        // order when `zidu_beats` gets it.
        transients.insert(transients.end(), found.begin(), found.end());
    }
    const std::vector<std::int64_t> beats = zidu_beats(std::move(transients), before.sample_rate);
    // May be empty; then `set_tempo` does nothing and the answer holds a null bpm.
    const std::optional<double> bpm = zidu_tempo(beats, before.sample_rate);

    Session& s = engine.session_mut();
    std::uint64_t separated = 0;
    if (arg_bool_or(args, "separate", false))
        for (const std::uint64_t id : *tracks)
            for (const std::int64_t beat : beats) separated += model::split_clips_at(s, id, beat);
    if (arg_bool_or(args, "set_tempo", false) && bpm) {
        // The tempo is written at the start of the analysed range, not at the first beat.
        const std::int64_t tick = std::max<std::int64_t>(s.tempo.ticks_at_sample(range->start, s.sample_rate), 0);
        const TempoMap before = s.tempo;
        if (auto r = s.tempo.set_tempo_at(tick, *bpm); !r) return std::unexpected(invalid_tempo(spec.name, *bpm));
        model::follow_tempo_change(s, before);
    }
    // Only the listing is cut at 2000; `count`, the tempo and the cuts use all beats.
    const std::size_t listed = std::min<std::size_t>(beats.size(), 2000);
    return Json{{"beats", std::vector<std::int64_t>(beats.begin(), beats.begin() + static_cast<std::ptrdiff_t>(listed))},
                {"count", beats.size()},
                {"bpm", bpm ? Json(*bpm) : Json()},
                {"separated", separated}};
}

// ---- the table ---------------------------------------------------------------------------------

constexpr CommandSpec event_tempo_input_rows[] = {
    {.name = "event.time_ops_window", .title = "Time Operations Window", .menu = "Event > Time Operations", .args = "{} — tempo/meter map, song start and selection for the Time Operations window", .check = &always_available, .handler = &event_time_ops_window},
    {.name = "event.tempo_ops_window", .title = "Tempo Operations Window", .menu = "Event > Tempo Operations", .args = "{}", .check = &always_available, .handler = &event_time_ops_window},
    {.name = "event.midi_ops_window", .title = "MIDI Operations Window", .menu = "Event > MIDI Operations", .args = "{} — input quantize and stored performances", .check = &always_available, .handler = &event_midi_ops_window},
    {.name = "event.move_song_start", .title = "Move Song Start...", .menu = "Event > Time Operations", .args = "{to: position} — moves the song start; tick-based clips and later tempo/meter events move with it", .check = &always_available, .handler = &event_move_song_start, .journal = true, .undoable = true},
    {.name = "event.tempo_linear", .title = "Linear...", .menu = "Event > Tempo Operations", .args = "{start?, end?, start_bpm?, end_bpm, resolution?: '1/8'|ticks}", .check = &always_available, .handler = &event_tempo_linear, .journal = true, .undoable = true},
    {.name = "event.tempo_parabolic", .title = "Parabolic...", .menu = "Event > Tempo Operations", .args = "{start?, end?, start_bpm?, end_bpm, curvature?: -1..1 (0.5), resolution?}", .check = &always_available, .handler = &event_tempo_parabolic, .journal = true, .undoable = true},
    {.name = "event.tempo_s_curve", .title = "S-Curve...", .menu = "Event > Tempo Operations", .args = "{start?, end?, start_bpm?, end_bpm, resolution?}", .check = &always_available, .handler = &event_tempo_s_curve, .journal = true, .undoable = true},
    {.name = "event.tempo_stretch", .title = "Stretch...", .menu = "Event > Tempo Operations", .args = "{start?, end?, factor? | length?: new length} — scales the tempo inside the selection so it lasts `factor` times as long", .check = &always_available, .handler = &event_tempo_stretch, .journal = true, .undoable = true},
    {.name = "event.select_split_notes", .title = "Select/Split Notes...", .menu = "Event > MIDI Operations", .args = "{clips?, pitch_from?: 0, pitch_to?: 127, action?: select|split} — split moves the matching notes to a new MIDI track", .check = &needs_selection, .handler = &event_select_split_notes, .journal = true, .undoable = true},
    // Undoable: its settings are saved with the session, and an undo of an
    // earlier step must not drop them.
    {.name = "event.input_quantize", .title = "Input Quantize...", .menu = "Event > MIDI Operations", .args = "{enabled?: bool, grid?: '1/16'|ticks, strength?: 0..100, swing?: 0..100}", .check = &always_available, .handler = &event_input_quantize, .journal = true, .undoable = true},
    {.name = "event.step_input", .title = "Step Input...", .menu = "Event > MIDI Operations", .args = "{track?, pitch?: 60 | pitches?: [..], duration?: '1/8'|ticks, velocity?: 100, rest?: bool, advance?: true}", .check = &needs_tracks, .handler = &event_step_input, .journal = true, .undoable = true},
    {.name = "event.restore_performance", .title = "Restore Performance...", .menu = "Event > MIDI Operations", .args = "{clips?} — returns MIDI clips to their stored original performance", .check = &needs_selection, .handler = &event_restore_performance, .journal = true, .undoable = true},
    {.name = "event.flatten_performance", .title = "Flatten Performance...", .menu = "Event > MIDI Operations", .args = "{clips?} — makes the current notes the performance that Restore returns to", .check = &needs_selection, .handler = &event_flatten_performance, .journal = true, .undoable = true},
    {.name = "event.midi_track_offsets", .title = "MIDI Track Offsets", .menu = "Event", .args = "{track?, offset?: samples|{seconds}} — sets (or lists) per-track MIDI playback offsets", .check = &always_available, .handler = &event_midi_track_offsets, .journal = true, .undoable = true},
    {.name = "event.midi_rtp", .title = "MIDI Real-Time Properties", .menu = "Event", .args = "{tracks?, velocity?: ±127, transpose?: ±127, duration?: % (100), delay?: ticks, clear?: bool}", .check = &always_available, .handler = &event_midi_rtp, .journal = true, .undoable = true},
    {.name = "event.extract_chords", .title = "Extract Chords from Selection", .menu = "Event", .args = "{tracks?, start?, end?} — names the chord in each bar and adds it as a marker on Markers 2", .check = &needs_edit_selection, .handler = &event_extract_chords, .journal = true, .undoable = true},
    {.name = "event.zidu_zaravodor", .title = "Zidu Zaravodor", .menu = "Event", .args = "{tracks?, start?, end?, sensitivity?: 0.5, separate?: false, set_tempo?: false}", .check = &needs_edit_selection, .handler = &event_zidu_zaravodor, .journal = true, .undoable = true},
    {.shortcut = "Cmd+I", .name = "event.identify_beat", .title = "Identify Beat...", .menu = "Event", .args = "{start?, end?, bars?: 1, beats?: 0} — sets the tempo so the selection lasts that many bars", .check = &needs_edit_selection, .handler = &event_identify_beat, .journal = true, .undoable = true},
    {.name = "event.retrospective_record", .title = "Retrospective Record", .menu = "Event", .args = "{track?, notes?: [{pitch, start?: position | start_ticks?, length_ticks?: 240, velocity?: 100}]} — turns captured MIDI into a clip (input quantize applies)", .check = &always_available, .handler = &event_retrospective_record, .journal = true, .undoable = true},
};

// Adding or removing a row must change this number as well, or the build stops.
static_assert(std::size(event_tempo_input_rows) == 19);

}  // namespace

// The table is a constant with static lifetime, so the returned span stays valid for the whole
// run.
std::span<const CommandSpec> event_tempo_input_commands() { return event_tempo_input_rows; }

}  // namespace wavelark::engine
