// `qel.relink_media`: the session's missing audio files searched for by name
// under a folder the user gives.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_search.hpp"

namespace wavelark::engine {

namespace {

// Checks the `dir` argument and hands the folder to relink_media_report, whose result or error is
// returned unchanged. The table row ties this handler to its command name and to
// missing_media_check, and relink_commands exposes the table.
CommandResult relink_media_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Arguments that are not a JSON object count as a missing `dir`, so both cases end in the same
    // error.
    const Json* dir = args.is_object() ? arg_member(args, "dir") : nullptr;
    if (!dir || !dir->is_string()) return bad_params_error(spec.name, "`dir` required");
    return relink_media_report(engine, std::filesystem::path(dir->get<std::string>()));
}

constexpr CommandSpec relink_rows[] = {
    {.name = "qel.relink_media", .title = "Relink Missing Media...", .menu = "File", .args = "{dir: folder to search (with its subfolders)} — finds the session's missing audio files by file name, length and channels", .check = &missing_media_check, .handler = &relink_media_command, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> relink_commands() { return relink_rows; }

}  // namespace wavelark::engine
