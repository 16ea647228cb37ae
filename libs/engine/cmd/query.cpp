// The engine queries: the command list, the undo history and the menu
// parity report. None is journaled or undoable; all only read.

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/engine/rows.hpp"

namespace wavelark::engine {

namespace {

CommandResult engine_commands(Engine& engine, const Json& args, const CommandSpec&) {
    std::optional<std::string> filter = arg_str(args, "filter");
    if (filter) filter = base::ascii_lower(*filter);
    return command_list(command_catalog(), filter, engine);
}

CommandResult engine_history(Engine& engine, const Json&, const CommandSpec&) {
    Json undo = Json::array();
    for (const UndoEntry& entry : engine.undo_stack()) undo.push_back(entry.title);
    return Json{{"can_redo", !engine.redo_stack().empty()}, {"undo", std::move(undo)}};
}

CommandResult engine_parity(Engine&, const Json&, const CommandSpec&) { return parity_report(); }

constexpr CommandSpec rows[] = {
    {.name = "engine.commands", .title = "List Commands", .args = "{filter?}", .handler = &engine_commands},
    {.name = "engine.history", .title = "Undo History", .menu = "Window", .args = "{}", .handler = &engine_history},
    {.name = "engine.parity", .title = "Parity Report", .args = "{}", .handler = &engine_parity},
};

}  // namespace

std::span<const CommandSpec> query_commands() { return rows; }

}  // namespace wavelark::engine
