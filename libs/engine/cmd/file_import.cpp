// The import rows of the file table: audio files (and Audition sessions
// among them), Standard MIDI Files and movies. Files are read whole here and
// handed to the import workers; the first failure ends the command and the
// dispatcher puts the session back, so an import is all or nothing.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/video/demux.hpp"
#include "wavelark/video/source.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Turns a file error into an I/O command error, so that the import handlers can pass it on
// unchanged.
std::expected<std::vector<std::uint8_t>, CommandError> read_whole(const std::string& path) {
    auto bytes = base::read_file_bytes(fs::path(path));
    if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
    return std::move(*bytes);
}

// Absent, zero or negative gives 0.
std::expected<std::int64_t, CommandError> clamped_position(const Engine& engine, const CommandSpec& spec,
                                                           const Json& args) {
    // A position that cannot be read is an error and does not become 0; the fallback covers an
    // absent one.
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    return std::max<std::int64_t>(at->value_or(0), 0);
}

// The last part of the path, used as the name of the import and in its notice. A path that ends in
// a slash has no last part, and a name that is not valid UTF-8 cannot stand in JSON text; both
// give "Audio".
std::string display_name(const std::string& path) {
    const std::string last = fs::path(path).filename().string();
    return !last.empty() && base::is_valid_utf8(last) ? last : std::string("Audio");
}

// A movie's picture, which importing it as audio leaves out: said, with the
// item that brings it in. Only files that open as a movie box are read for
// their tracks; any other file has no picture to leave out.
void say_picture_left_out(Engine& engine, const std::string& name, std::vector<std::uint8_t> bytes, Json& answer) {
    static constexpr std::string_view top_boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
    // A movie box starts with a four-byte size and a four-byte type, so the type is at bytes 4 to
    // 7 and fewer than eight bytes cannot hold it. This cheap test spares ordinary audio files the
    // demuxing below.
    if (bytes.size() < 8) return;
    const std::string_view first(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    if (std::ranges::find(top_boxes, first) == std::end(top_boxes)) return;
    const auto movie = video::demux_movie(
        std::make_shared<video::MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))));
    // By now the audio is already imported, so a file that does not demux is passed over silently
    // and does not fail the command.
    if (!movie || std::ranges::none_of(movie->tracks, [](const video::MovieTrack& t) {
            return t.kind == video::MediaKind::Video;
        }))
        return;
    std::string notice = fmt::format("{}: the picture was left out; import it with File \u203A Import \u203A Video\u2026", name);
    engine.notice(notice);
    // A second notice of the same file joins the first in a list.
    if (const auto it = answer.find("notice"); it != answer.end() && it->is_string()) {
        Json& all = answer["notices"];
        // The list starts with the earlier notice and the new one is added after it. `notice`
        // keeps its first text, so a reader that knows only that key still finds one.
        if (!all.is_array()) all = Json::array({*it});
        all.push_back(notice);
        return;
    }
    answer["notice"] = std::move(notice);
}

}  // namespace

// Imports one or more files in the order given, settling the position and the target track before
// reading any of them. Each file adds its own result object to `imported`.
CommandResult file_import_audio(Engine& engine, const Json& args, const CommandSpec& spec) {
    std::vector<std::string> paths;
    // Items that are not text are skipped. A separate `path` is added after the list, so giving
    // both imports the list first.
    if (const Json* list = arg_member(args, "paths"); list && list->is_array())
        for (const Json& item : *list)
            if (item.is_string()) paths.push_back(item.get<std::string>());
    if (auto path = arg_str(args, "path")) paths.push_back(std::move(*path));
    if (paths.empty()) return bad_params_error(spec.name, "`path` or `paths` required");

    auto at = clamped_position(engine, spec, args);
    if (!at) return std::unexpected(std::move(at.error()));
    auto track = track_arg(engine, spec.name, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));

    std::optional<std::uint64_t> target = *track;
    // Refused as a bad argument, as a move or paste there is, before any file is read.
    if (target)
        if (const auto refused = placement_refusal(engine.session()->track_by_id(*target)->kind, model::AudioContent{}))
            return bad_params_error(spec.name, *refused);
    const Json* new_tracks = arg_member(args, "new_tracks");
    // Only a real boolean false counts, and a given `track` makes it irrelevant. Without either,
    // `target` stays empty and import_audio_file is called with no track.
    if (!target && new_tracks && new_tracks->is_boolean() && !new_tracks->get<bool>()) {
        const model::Session& session = *engine.session();
        // The first selected track that can play audio is taken, in selection order; ids that no
        // longer name a track and tracks of other kinds are passed over.
        for (std::uint64_t id : session.edit.selected_tracks) {
            const model::Track* t = session.track_by_id(id);
            if (t && model::plays_content(t->kind, model::AudioContent{})) {
                target = id;
                break;
            }
        }
        if (!target) return bad_params_error(spec.name, "`new_tracks: false` needs `track` or a selected audio track");
    }

    // Files sent to one track follow each other; placed at one position they
    // would each clear the one before.
    std::int64_t position = *at;
    Json imported = Json::array();
    for (const std::string& path : paths) {
        // A session file brings its own tracks, so the target track is not passed on. It is placed
        // at the current position and does not move it for the files after it.
        if (names_sesx(path)) {
            auto result = import_sesx(engine, path, position);
            if (!result) return std::unexpected(std::move(result.error()));
            imported.push_back(std::move(*result));
            continue;
        }
        auto bytes = read_whole(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto result = import_audio_file(engine, display_name(path), *bytes, path, target, position);
        if (!result) return std::unexpected(std::move(result.error()));
        // This has to come after the import, since it takes the bytes over and adds its notice to
        // the finished result.
        say_picture_left_out(engine, display_name(path), std::move(*bytes), *result);
        // Without a target, each file starts at the same position. With one, the position moves
        // past the file just placed: starting at 1000, files of 480 and 0 frames put the next ones
        // at 1480 and 1481.
        if (target) {
            // The count is capped before the cast, because a larger unsigned value would turn
            // negative and move the position backwards. A result without `frames` counts as 0.
            const std::int64_t frames = static_cast<std::int64_t>(
                std::min<std::uint64_t>(result->value("frames", std::uint64_t{0}), INT64_MAX));
            // The step is at least one frame, so two files never share a start below the top of
            // the range; the saturating sum stops there instead of overflowing.
            position = base::sat_add(position, std::max<std::int64_t>(frames, 1));
        }
        imported.push_back(std::move(*result));
    }
    return Json{{"imported", std::move(imported)}};
}

CommandResult file_import_midi(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    auto bytes = read_whole(*path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const Json* tempo_map = arg_member(args, "tempo_map");
    // The tempo map is imported unless the argument is the boolean false. Absent, or of another
    // type such as 0 or "no", it counts as true.
    const bool with_tempo = !(tempo_map && tempo_map->is_boolean()) || tempo_map->get<bool>();
    auto tracks = import_midi_file(engine, *bytes, at->value_or(0), with_tempo);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    return Json{{"tracks", *tracks}};
}

// Checks the path and position before reading, since a movie is loaded into memory as a whole. The
// bytes are moved on, not copied, and the worker's answer is the command's answer.
CommandResult file_import_video(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto at = clamped_position(engine, spec, args);
    if (!at) return std::unexpected(std::move(at.error()));
    auto bytes = read_whole(*path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return import_video_file(engine, *path, std::move(*bytes), *at);
}

namespace {

// The direct command for session files. It uses the same import_sesx as the audio import, but
// takes one path and does not look at the file name first.
CommandResult import_sesx_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = args.is_object() ? arg_str(args, "path") : std::nullopt;
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto at = clamped_position(engine, spec, args);
    if (!at) return std::unexpected(std::move(at.error()));
    return import_sesx(engine, *path, *at);
}

// The table needs static storage, because the function below hands out a span that points into it.
constexpr CommandSpec sesx_import_rows[] = {
    {.name = "file.import_sesx", .title = "Audition Session...", .menu = "File > Import", .args = "{path: .sesx, at?: position (default 0)} — adds the Adobe Audition session's tracks, clips, buses and markers to this session; the import report lists what is approximate or not imported", .check = &always_available, .handler = &import_sesx_command, .journal = true, .undoable = true},
};

}  // namespace

// Makes the rows reachable from outside this file, where the table itself has internal linkage.
std::span<const CommandSpec> sesx_import_commands() { return sesx_import_rows; }

}  // namespace wavelark::engine
