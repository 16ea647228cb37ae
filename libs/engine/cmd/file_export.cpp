// The export commands of the file table: MIDI, clips as files and selected
// tracks as a new session. They read the current snapshot and change
// nothing; files go through the guarded export writer.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/exports.hpp"
#include "wavelark/engine/session_io.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

std::expected<std::string, CommandError> required_text(const Json& args, std::string_view key,
                                                       std::string_view command, std::string_view message) {
    if (auto text = arg_str(args, key)) return std::move(*text);
    return std::unexpected(CommandError::bad_params(command, message));
}

}  // namespace

CommandResult export_midi_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto path = required_text(args, "path", spec.name, "`path` required");
    if (!path) return std::unexpected(std::move(path.error()));
    std::optional<std::vector<std::uint64_t>> ids;
    if (arg_member(args, "tracks") || arg_member(args, "track")) {
        auto listed = target_tracks(engine, spec.name, args);
        if (!listed) return std::unexpected(std::move(listed.error()));
        ids = std::move(*listed);
    }
    auto bytes = ids ? export_midi_file(engine, std::span<const std::uint64_t>(*ids)) : export_midi_file(engine, std::nullopt);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto wrote = write_export_file(
            engine, *path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        !wrote)
        return std::unexpected(std::move(wrote.error()));
    return Json{{"path", *path}, {"bytes", static_cast<std::uint64_t>(bytes->size())}};
}

CommandResult export_clips_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto dir = required_text(args, "dir", spec.name, "`dir` required");
    if (!dir) return std::unexpected(std::move(dir.error()));
    // Clips are only written as WAV; another format is refused rather than
    // answered as done.
    if (const auto format = arg_str(args, "format")) {
        std::string_view text = base::trim_unicode(*format);
        while (text.starts_with('.')) text.remove_prefix(1);
        const std::string lower = base::ascii_lower(text);
        if (lower != "wav" && lower != "wave")
            return std::unexpected(CommandError::bad_params_owned(
                spec.name, fmt::format("cannot write `{}` files (supported: wav)", *format)));
    }
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return std::unexpected(CommandError::bad_params(spec.name, "no clips selected"));
    auto written = export_clips(engine, ids, *dir);
    if (!written) return std::unexpected(std::move(written.error()));
    return Json{{"written", *written}, {"dir", *dir}};
}

CommandResult export_tracks_as_session_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto path = required_text(args, "path", spec.name, "`path` required");
    if (!path) return std::unexpected(std::move(path.error()));
    const fs::path target = session_path_with_extension(*path);
    std::error_code ec;
    const bool exists = fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
    if (exists && !arg_bool_or(args, "replace", false))
        return std::unexpected(CommandError::bad_params_owned(
            spec.name, base::utf8_lossy(target.string()) + " already exists: pass `replace: true` to replace it"));
    auto listed = required_tracks(engine, spec.name, args);
    if (!listed) return std::unexpected(std::move(listed.error()));
    const std::set<std::uint64_t> keep(listed->begin(), listed->end());

    model::Session copy = *engine.session();
    std::vector<model::Track> kept;
    for (const model::Track& track : std::as_const(copy).tracks)
        if (keep.contains(track.id) || track.kind == model::TrackKind::Master) kept.push_back(track);
    copy.tracks = model::SharedList<model::Track>(std::move(kept));
    Engine exported(std::move(copy));
    auto saved = save_to(exported, *path);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Json{{"path", *path}};
}

}  // namespace wavelark::engine
