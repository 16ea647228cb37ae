// The engine queries: the inspection records, the command list, the undo
// history, the built-in plug-ins, the menu parity report and position
// formatting. None is journaled or undoable; all only read.

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "midi_args.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/inspect.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

// Answers each query in the same way: a handler resolves its arguments, reads the engine or a
// built-in catalogue, and hands back Json that is mostly built by shared helpers. A required
// argument that is missing becomes a bad-parameters error, while optional ones fall back to a
// default. The handlers are reached through the row table near the end, which query_commands
// exposes. file_get_info stands outside that table and shares the session record with
// session.inspect.
CommandResult session_inspect(Engine& engine, const Json& args, const CommandSpec&) {
    return inspect_session(engine, full_detail(args));
}

// The argument lookup has two layers: an error when `track` cannot be resolved, and an empty
// optional when it is absent. Both must be ruled out before the double dereference, which also
// relies on the id belonging to a track of the session.
CommandResult track_inspect(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = track_arg(engine, spec.name, args, "track");
    if (!id) return std::unexpected(id.error());
    if (!*id) return bad_params_error(spec.name, "`track` required");
    return inspect_track(engine, *engine.session()->track_by_id(**id), true);
}

// Active playlists only, tracks in session order: the first clip with the id.
CommandResult clip_inspect(Engine& engine, const Json& args, const CommandSpec& spec) {
    // A missing `clip` and one that is not a non-negative integer both give no id, so they share
    // one error.
    const auto id = midi_args::non_negative_integer(arg_member(args, "clip"));
    if (!id) return bad_params_error(spec.name, "`clip` id required");
    const auto found = engine.session()->find_clip(*id);
    if (!found) return bad_params_error(spec.name, "no such clip");
    const model::Clip& clip = *found->clip;
    Json out = inspect_clip(*engine.session(), clip);
    // Only a MIDI clip gains `note_list`; for other content the member is absent rather than
    // empty.
    if (const auto* midi = std::get_if<model::MidiContent>(&clip.content))
        out["note_list"] = model::notes_value(midi->sequence.notes);
    // The track comes from the search result, since the clip record is built from the session and
    // the clip alone.
    out["track"] = found->track;
    return out;
}

CommandResult engine_commands(Engine& engine, const Json& args, const CommandSpec&) {
    std::optional<std::string> filter = arg_str(args, "filter");
    // Lower-casing covers ASCII letters only. Without a filter the empty optional is passed on as
    // it is.
    if (filter) filter = base::ascii_lower(*filter);
    return command_list(command_catalog(), filter, engine);
}

// Undo entries are reported by title in stack order, while redo is reduced to whether there is
// anything to redo.
CommandResult engine_history(Engine& engine, const Json&, const CommandSpec&) {
    Json undo = Json::array();
    for (const UndoEntry& entry : engine.undo_stack()) undo.push_back(entry.title);
    return Json{{"can_redo", !engine.redo_stack().empty()}, {"undo", std::move(undo)}};
}

CommandResult engine_plugins(Engine&, const Json&, const CommandSpec&) {
    Json out = Json::array();
    for (const dsp::PluginInfo& info : dsp::builtin_catalogue()) out.push_back(dsp::plugin_info_json(info));
    return out;
}

CommandResult engine_parity(Engine&, const Json&, const CommandSpec&) { return parity_report(); }

// A missing `at` is position 0; a format name no parser reads is the main
// counter's format, not an error.
CommandResult session_format_time(Engine& engine, const Json& args, const CommandSpec& spec) {
    // An `at` that cannot be read is an error, unlike a missing one, which leaves the inner
    // optional empty for the default below.
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(at.error());
    const model::Session& session = *engine.session();
    const std::optional<std::string> name = arg_str(args, "format");
    // A missing name and an unreadable one both end as an empty optional here, so one fallback
    // serves both.
    const model::TimeFormat format =
        (name ? model::parse_time_format(*name) : std::nullopt).value_or(session.edit.main_counter);
    // The rate, tempo, frame rate and timecode start are passed whatever the format, so the choice
    // between them stays inside format_position.
    return Json{{"text", model::format_position(at->value_or(0), format, session.sample_rate, session.tempo,
                                                session.frame_rate, session.timecode_start)}};
}

// No row sets the journal or undo flags, in keeping with handlers that only read. Only
// track.inspect names a check; the other rows leave that field at its default.
constexpr CommandSpec query_rows[] = {
    {.name = "session.inspect", .title = "Inspect Session", .args = "{detail?: summary|full}", .handler = &session_inspect},
    {.name = "track.inspect", .title = "Inspect Track", .args = "{track}", .check = &needs_tracks, .handler = &track_inspect},
    {.name = "clip.inspect", .title = "Inspect Clip", .args = "{clip}", .handler = &clip_inspect},
    {.name = "engine.commands", .title = "List Commands", .args = "{filter?}", .handler = &engine_commands},
    {.name = "engine.history", .title = "Undo History", .menu = "Window", .args = "{}", .handler = &engine_history},
    {.name = "engine.plugins", .title = "List Plugins", .args = "{}", .handler = &engine_plugins},
    {.name = "engine.parity", .title = "Parity Report", .args = "{}", .handler = &engine_parity},
    {.name = "session.format_time", .title = "Format Time", .args = "{at: samples, format?: bars_beats|min_secs|timecode|feet_frames|samples}", .handler = &session_format_time},
};

}  // namespace

// The span views the constant table, which has static storage, so it stays valid for the whole
// run.
std::span<const CommandSpec> query_commands() { return query_rows; }

// The open document at summary detail.
CommandResult file_get_info(Engine& engine, const Json&, const CommandSpec&) { return inspect_session(engine, false); }

}  // namespace wavelark::engine
