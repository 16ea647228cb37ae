// The session file commands: new, open, close, save, save as, save a copy,
// save as a template, revert, and quit. None is undoable; all are journaled.
// Reading and writing files blocks the frame while it lasts.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/demo.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/document.hpp"
#include "../src/shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Replaces, loads and writes the engine's session, with `engine.path` as the link to its file.
// Plain save and revert rely on that path, new and close clear it, and opening an autosaved copy
// drops it and fills `engine.recovered` instead. The three save handlers first call save_target,
// which settles the destination and refuses a bad one before anything is written. session.save and
// session.save_as share a handler that tells them apart by command name. The table at the end
// binds command names to handlers, and file_commands exposes it.
std::expected<std::int64_t, CommandError> sample_rate_arg(std::string_view command, const Json& args) {
    const Json* value = arg_member(args, "sample_rate");
    double rate = 48000.0;
    // The JSON library reports unsigned numbers as integers too, so they are excluded here and
    // read below. Read as signed, a value above the int64 range would turn into another number.
    if (value && value->is_number_integer() && !value->is_number_unsigned()) {
        rate = static_cast<double>(value->get<std::int64_t>());
    } else if (value && value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        rate = static_cast<double>(u);
    } else if (value && value->is_number_float()) {
        const double d = value->get<double>();
        // A fractional rate goes to the nearest whole one, so 44100.4 gives 44100. A non-finite
        // one takes the same 48000 that stands for an absent value or one that is not a number,
        // such as the text "44100".
        rate = std::isfinite(d) ? std::round(d) : 48000.0;
    }
    // The clamp has to precede the cast, because converting a double outside the int64 range is
    // undefined. The upper end is the largest 32-bit unsigned value. A negative rate is checked,
    // and named in the error, as 0.
    rate = std::clamp(rate, 0.0, 4294967295.0);
    const auto clamped = static_cast<std::int64_t>(rate);
    if (clamped < model::lowest_session_rate || clamped > model::highest_session_rate)
        return bad_params_error(command, "invalid sample rate " + std::to_string(clamped));
    return clamped;
}

// The JSON text with its double quotes removed: 16 and "16" agree, 16.0 does not.
model::BitDepthSetting bit_depth_from(const Json& value) {
    const std::string text = json_value_text(value);
    if (text == "16") return model::BitDepthSetting::Int16;
    if (text == "32" || text == "32f") return model::BitDepthSetting::Float32;
    // Everything else lands here, so 24, 20 and an unknown word all give 24 bits without an error.
    return model::BitDepthSetting::Int24;
}

// Each step that can fail comes before replace_session, so a bad rate or template leaves the open
// session and its path untouched.
CommandResult session_new(Engine& engine, const Json& args, const CommandSpec& spec) {
    const Json* name_arg = arg_member(args, "name");
    const std::string name = name_arg && name_arg->is_string() ? name_arg->get<std::string>() : "Untitled";
    auto rate = sample_rate_arg(spec.name, args);
    if (!rate) return std::unexpected(std::move(rate.error()));

    // A catalogue template first, then the text "demo", then a plain session;
    // a template that cannot be made keeps the current session.
    const std::string template_id = arg_str(args, "template").value_or("");
    // The result has two layers: an error when the template could not be made, and an empty
    // optional when the id selects none, which lets the choice below go on to the demo or the
    // plain session.
    auto templated = apply_session_template(name, static_cast<std::uint32_t>(*rate), template_id);
    if (!templated) return std::unexpected(std::move(templated.error()));
    model::Session session = *templated            ? std::move(**templated)
                             : template_id == "demo" ? demo_session()
                                                     : new_session(name, static_cast<std::uint32_t>(*rate));
    // demo_session is called without the name, so the name is set here for all three kinds of
    // session.
    session.name = name;
    if (const Json* depth = arg_member(args, "bit_depth")) session.bit_depth = bit_depth_from(*depth);

    // The answer is filled before the session is moved into the engine, since its fields must not
    // be read after the move.
    Json result = Json::object();
    result["name"] = session.name;
    result["sample_rate"] = session.sample_rate;
    engine.replace_session(std::move(session));
    // Without this, a plain save of the new session would go to the file of the session it
    // replaced.
    engine.path.reset();
    return result;
}

CommandResult session_open(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    // An Audition session with a media folder to search as well.
    const auto media_dir = arg_str(args, "media_dir");
    OpenNotes notes;
    // `media_dir` counts only when the path names a sesx file; with other files it is ignored and
    // the usual open is used. The sesx branch does not fill `notes`, so its answer has no
    // `repaired` or `changed` member.
    auto missing = media_dir && names_sesx(*path) ? open_sesx_session(engine, fs::path(*path), fs::path(*media_dir))
                                     : open_session_file(engine, fs::path(*path), &notes);
    if (!missing) return std::unexpected(std::move(missing.error()));
    // A copy from the autosave folder keeps no path, so that no save writes
    // back into that folder (where the next autosave could replace it).
    if (engine.path && engine.autosave_folder && inside_folder(*engine.path, *engine.autosave_folder)) {
        // The copy's path, origin and file identity are all taken from `engine.path`, so the
        // record must be built before the reset below. session_save later passes it to
        // Autosaver::copy_saved.
        engine.recovered =
            RecoveredCopy{*engine.path, Autosaver::origin_of(*engine.path), base::file_identity(*engine.path)};
        engine.path.reset();
    }
    // From here on the engine already holds the opened session, so name and track count describe
    // the new one.
    Json result = Json::object();
    result["name"] = engine.session()->name;
    result["tracks"] = engine.session()->tracks.size();
    result["missing"] = *missing;
    // Only a damaged document has this member: what its load mended.
    if (!notes.repaired.empty()) result["repaired"] = notes.repaired;
    // Only when audio files changed on disk since: how.
    if (!notes.changed.empty()) result["changed"] = notes.changed;
    // Only an autosaved copy: the session file it came from (null for none).
    if (engine.recovered)
        result["recovered_from"] =
            engine.recovered->origin ? Json(detail::path_text(*engine.recovered->origin)) : Json(nullptr);
    return result;
}

CommandResult session_close(Engine& engine, const Json&, const CommandSpec&) {
    // Closing puts a default session in place of the old one, so the engine still has a session
    // for later commands to work on.
    engine.replace_session(model::Session{});
    engine.path.reset();
    return Json::object();
}

}  // namespace

// Succeeds when no autosave folder is set or the target lies outside it; otherwise the error names
// the target. save_target calls it with the path after the extension step, which is the file that
// would be written.
std::expected<void, CommandError> refuse_autosave_folder(const Engine& engine, std::string_view command,
                                                         const fs::path& target) {
    if (!engine.autosave_folder || !inside_folder(target, *engine.autosave_folder)) return {};
    return bad_params_error(command, fmt::format("{} is in the Autosave folder, which holds the autosaved copies: "
                                                 "choose another folder",
                                                 detail::path_text(target)));
}

namespace {

// Steps shared by the save commands: the path, the target and the guard.
struct SaveTarget {
    // The path as the caller or the engine gave it, which save_to and save_session_files receive.
    fs::path given;
    // The same path after session_path_with_extension; the guards test it, the answers report it,
    // and the template is written to it.
    fs::path target;
};

// With `default_to_engine_path`, a missing `path` falls back to the session's own file; only plain
// session.save asks for that. With `guard_own_file`, even the session's own file needs `replace:
// true`; only the template command asks for that. All refusals come before anything is written.
std::expected<SaveTarget, CommandError> save_target(const Engine& engine, const Json& args, const CommandSpec& spec,
                                                    bool default_to_engine_path, bool guard_own_file) {
    SaveTarget out;
    if (auto path = arg_str(args, "path")) {
        out.given = *path;
    } else if (default_to_engine_path && engine.path) {
        // The engine's own path goes through the same checks below as one the caller passes.
        out.given = *engine.path;
    } else if (default_to_engine_path && engine.recovered) {
        // session_open leaves an autosaved copy without a path, so a plain save of it ends here,
        // and the message names the original file when it is known.
        const auto& origin = engine.recovered->origin;
        return bad_params_error(spec.name, origin ? fmt::format("an autosaved copy is saved with Save As: pass `path` "
                                                                "(it came from {})",
                                                                detail::path_text(*origin))
                                                  : std::string("an autosaved copy is saved with Save As: pass `path`"));
    } else if (default_to_engine_path) {
        return bad_params_error(spec.name, "no path yet: pass `path` (Save As)");
    } else {
        return bad_params_error(spec.name, "`path` required");
    }
    // U+FFFD in a path is the mark of a character lost before the path came
    // here: a save there would go to another file, or make another folder.
    if (const std::string text = out.given.string(); text.find("\xEF\xBF\xBD") != std::string::npos)
        return bad_params_error(spec.name, fmt::format("{}: the path holds U+FFFD (\xEF\xBF\xBD), the mark of a lost "
                                                       "character; nothing was saved",
                                                       text));
    // The extension is settled before the folder and existence checks, so they look at the final
    // name and not at the one typed.
    out.target = session_path_with_extension(out.given);
    if (auto refused = refuse_autosave_folder(engine, spec.name, out.target); !refused)
        return std::unexpected(std::move(refused.error()));
    std::error_code ec;
    // symlink_status looks at the link itself and does not follow it, so a link that points
    // nowhere still counts as existing and needs `replace: true`.
    const bool exists = fs::symlink_status(out.target, ec).type() != fs::file_type::not_found && !ec;
    // Saving over the session's own file needs no `replace`, even when its path is passed
    // explicitly. A template is the exception: it has no clips or sources, so writing it there
    // would replace the full session document with an emptied one.
    const bool own_file = !guard_own_file && engine.path && same_path(*engine.path, out.target);
    if (exists && !own_file && !arg_bool_or(args, "replace", false))
        return bad_params_error(
            spec.name, base::utf8_lossy(out.target.string()) + " already exists: pass `replace: true` to replace it");
    return out;
}

// The path goes through utf8_lossy because the JSON library throws when it writes out a string
// that is not valid UTF-8, and a file name may hold other bytes.
Json saved_result(const fs::path& path, std::uint64_t written) {
    Json result = Json::object();
    result["path"] = base::utf8_lossy(path.string());
    result["audio_files_written"] = written;
    return result;
}

CommandResult session_save(Engine& engine, const Json& args, const CommandSpec& spec) {
    // The command name alone decides whether a missing `path` may fall back to the session's file;
    // session.save_as always needs one.
    const bool plain_save = spec.name == "session.save";
    auto target = save_target(engine, args, spec, plain_save, false);
    if (!target) return std::unexpected(std::move(target.error()));
    // Copied before the save, so the step below does not depend on what save_to leaves in the
    // engine.
    const std::optional<RecoveredCopy> recovered = engine.recovered;
    auto written = save_to(engine, target->given);
    if (!written) return std::unexpected(std::move(written.error()));
    // The copy's work is in the user's file now.
    if (recovered)
        if (auto noted = Autosaver::copy_saved(*recovered, target->target); !noted)
            base::log_warn(detail::log_target, "{}", noted.error().message());
    // If noting the recovered copy failed, that was only logged: the session itself has been
    // written, so the command still reports success.
    return saved_result(target->target, *written);
}

// Reads the session and leaves `engine.path` alone, so a later plain save still goes to the
// session's own file and not to the copy. A missing `path` is an error here, even for a session
// that has a file.
CommandResult session_save_copy(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto target = save_target(engine, args, spec, false, false);
    if (!target) return std::unexpected(std::move(target.error()));
    auto saved = save_session_files(*engine.session(), target->given, false);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return saved_result(target->target, saved->audio_files_written);
}

CommandResult session_save_template(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto target = save_target(engine, args, spec, false, true);
    if (!target) return std::unexpected(std::move(target.error()));
    // The emptying below works on this copy, so the open session keeps its clips and sources.
    model::Session copy = *engine.session();
    take_live_plugin_states(copy);
    // Emptying a clip list copies no clips; each track's own record is copied.
    for (std::size_t i = 0; i < copy.tracks.size(); ++i)
        for (model::Playlist& playlist : copy.tracks.mut(i).playlists) playlist.clips.clear();
    // With the clip lists empty, no playlist refers to this media any more. The tracks and
    // playlists themselves stay, which is what the template keeps.
    copy.sources.clear();
    copy.videos.clear();
    copy.audio_map.clear();
    // The whole text is made before the file step, so a failed conversion leaves an existing
    // template as it was.
    auto document = copy.to_json_pretty();
    if (!document) return std::unexpected(CommandError::failed(std::move(document.error())));
    if (auto done = write_file_atomically(temporary_session_path(target->target), target->target, *document); !done)
        return std::unexpected(std::move(done.error()));
    Json result = Json::object();
    result["path"] = base::utf8_lossy(target->target.string());
    return result;
}

// Shared by the row's check and the handler, so both give the same reason.
constexpr std::string_view never_saved = "the session has not been saved";

// A check returns the reason a command cannot run, or nullopt when it can.
std::optional<std::string_view> has_session_path(const Engine& engine) {
    return engine.path ? std::nullopt : std::optional<std::string_view>(never_saved);
}

CommandResult session_revert(Engine& engine, const Json&, const CommandSpec& spec) {
    // Tested again although the row has a check, so the path is never read while empty, however
    // the handler is reached.
    if (!engine.path) return bad_params_error(spec.name, never_saved);
    // Taken as a copy because open_session_file receives the engine too, and a reference into
    // `engine.path` would follow any change made to it during the load.
    const fs::path path = *engine.path;
    // No notes are passed, so unlike session.open this command does not report repairs or changed
    // audio; its result serves only to detect failure.
    auto missing = open_session_file(engine, path);
    if (!missing) return std::unexpected(std::move(missing.error()));
    return Json::object();
}

// The comments field types one call per change; the interface merges a
// typing gesture into one undo step.
CommandResult session_set_comments(Engine& engine, const Json& args, const CommandSpec& spec) {
    std::optional<std::string> text = arg_str(args, "text");
    if (!text) return bad_params_error(spec.name, "`text` required");
    // session_mut is called only when the text differs, so sending the same comments again does
    // not touch the session.
    if (engine.session()->comments != *text) engine.session_mut().comments = std::move(*text);
    return Json::object();
}

// Changes nothing in the engine; the `quit` member tells the caller to end the program.
CommandResult app_quit(Engine&, const Json&, const CommandSpec&) { return Json{{"quit", true}}; }

// The handlers receive their row as `spec`, so a name here is more than a label: session_save
// compares it with "session.save", and error messages carry it. The rows marked undoable edit the
// open session in place (comments, imports, score setup). Those that replace the session or write
// files are journaled only, and file.get_info is neither.
constexpr CommandSpec file_rows[] = {
    {.shortcut = "Cmd+N", .name = "session.new", .title = "New...", .menu = "File",
     .args = "{name?: 'Untitled', sample_rate?: 48000, bit_depth?: 24, template?: blank|demo}",
     .handler = &session_new, .journal = true},
    {.shortcut = "Cmd+O", .name = "session.open", .title = "Open Session...", .menu = "File", .args = "{path}",
     .handler = &session_open, .journal = true},
    {.shortcut = "Cmd+Shift+W", .name = "session.close", .title = "Close Session", .menu = "File", .args = "{}",
     .handler = &session_close, .journal = true},
    {.shortcut = "Cmd+S", .name = "session.save", .title = "Save Session", .menu = "File",
     .args = "{path?, replace?: false}", .handler = &session_save, .journal = true},
    {.shortcut = "Cmd+Shift+S", .name = "session.save_as", .title = "Save Session As...", .menu = "File",
     .args = "{path, replace?: false}", .handler = &session_save, .journal = true},
    {.name = "session.save_copy", .title = "Save Session Copy In...", .menu = "File",
     .args = "{path, replace?: false}", .handler = &session_save_copy, .journal = true},
    {.name = "session.save_template", .title = "Save As Template...", .menu = "File",
     .args = "{path, replace?: false}", .handler = &session_save_template, .journal = true},
    {.name = "session.revert", .title = "Revert Session to Saved...", .menu = "File", .args = "{}",
     .check = &has_session_path, .handler = &session_revert, .journal = true},
    {.name = "session.set_comments", .title = "Session Comments", .args = "{text}",
     .handler = &session_set_comments, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Shift+I", .name = "file.import_audio", .title = "Audio...", .menu = "File > Import",
     .args = "{path | paths: [..], track?: target track, at?: position, new_tracks?: true (default; false uses "
             "`track` or the selected audio track)}",
     .handler = &file_import_audio, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+I", .name = "file.import_midi", .title = "MIDI...", .menu = "File > Import",
     .args = "{path, at?}", .handler = &file_import_midi, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Ctrl+I", .name = "file.import_video", .title = "Video...", .menu = "File > Import",
     .args = "{path, at?} — adds a Video track clip for the movie's picture (H.264, ProRes, Motion JPEG) and "
             "imports its audio onto a new track",
     .handler = &file_import_video, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+B", .name = "file.bounce_mix", .title = "Bounce Mix...", .menu = "File",
     .args = "{path, format?: wav|aiff|flac, bit_depth?: 16|24|32f, start?, end?, range?: selection|session|clips (default selection: the edit selection, else the whole session), sample_rate?: 8000..384000 Hz (default the session's), channels?: mono|stereo (default as mixed), source?: main|bus name, normalize?: false, dither?: true, fold_down?: stereo, loudness?: youtube|podcast|facebook|ebu_r128|atsc_a85|custom|off, target_lufs?: -40..-5, true_peak_ceiling?: -1.0 dBTP, tolerance?: 0.5 LU}",
     .handler = &bounce_mix_command, .journal = true},
    {.name = "file.bounce_stems", .title = "Bounce Stems...",
     .args = "{dir, format?: wav|aiff|flac, bit_depth?: 16|24|32f, start?, end?, fold_down?: stereo}",
     .check = &needs_tracks, .handler = &bounce_stems_command, .journal = true},
    {.name = "file.export_midi", .title = "MIDI...", .menu = "File > Export", .args = "{path, tracks?}",
     .handler = &export_midi_command, .journal = true},
    {.name = "file.export_session_text", .title = "Session Info as Text...", .menu = "File > Export",
     .args = "{path?}", .handler = &export_session_text_command, .journal = true},
    {.shortcut = "Cmd+Shift+K", .name = "file.export_clips", .title = "Export Clips as Files...",
     .args = "{dir, clips?, format?: wav}", .handler = &export_clips_command, .journal = true},
    {.name = "file.export_selected_tracks_as_session", .title = "Selected Tracks as New Session...",
     .menu = "File > Export", .args = "{path, tracks?, replace?: false}", .check = &needs_selection,
     .handler = &export_tracks_as_session_command, .journal = true},
    // score rows (file_score.cpp)
    {.name = "file.export_sibelius", .title = "Sibelius...", .menu = "File > Export",
     .args = "{path, tracks?} — MIDI tracks as MusicXML (.musicxml)", .handler = &file_export_sibelius,
     .journal = true},
    {.name = "file.send_to_sibelius", .title = "Sibelius", .menu = "File > Send To...",
     .args = "{path?, tracks?} — writes MusicXML for a notation program (to the temp folder when no `path`)",
     .handler = &file_export_sibelius, .journal = true},
    {.shortcut = "Cmd+P", .name = "file.print_score", .title = "Print Score...", .menu = "File",
     .args = "{path?, tracks?} — engraves the MIDI tracks as a printable SVG page", .handler = &file_print_score,
     .journal = true},
    {.name = "file.score_setup", .title = "Score Setup...", .menu = "File",
     .args = "{title?, composer?, bars_per_system?: 1..16, show_track_names?: bool} — returns the current setup",
     .handler = &file_score_setup, .journal = true, .undoable = true},
    {.name = "file.export_clip_groups", .title = "Export Clip Groups...",
     .args = "{path, clips?} — writes a .wlgrp clip group file with its audio", .handler = &file_export_clip_groups,
     .journal = true},
    {.name = "file.import_clip_groups", .title = "Clip Groups...", .menu = "File > Import",
     .args = "{path, track?: first target track, at?}", .handler = &file_import_clip_groups, .journal = true,
     .undoable = true},
    {.name = "file.get_info", .title = "Get Info...", .menu = "File", .args = "{}", .handler = &file_get_info},
    {.shortcut = "Cmd+Q", .name = "app.quit", .title = "Quit", .args = "{}", .handler = &app_quit, .journal = true},
};

}  // namespace

// The span points into a constexpr array at namespace scope, so it stays valid for the whole run
// of the program.
std::span<const CommandSpec> file_commands() { return file_rows; }

}  // namespace wavelark::engine
