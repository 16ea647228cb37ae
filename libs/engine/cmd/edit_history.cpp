// `edit.undo` and `edit.redo`: whole session snapshots move between the two
// stacks. Both are journaled and not undoable, so the dispatcher pushes
// nothing for them. With an empty stack (reachable only through a target
// argument that skips the check) nothing changes.

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

namespace {

CommandResult edit_undo(Engine& engine, const Json&, const CommandSpec&) {
    return Json{{"undone", engine.undo()}};
}

CommandResult edit_redo(Engine& engine, const Json&, const CommandSpec&) {
    return Json{{"redone", engine.redo()}};
}

constexpr CommandSpec rows[] = {
    {.shortcut = "Cmd+Z", .name = "edit.undo", .title = "Undo", .menu = "Edit", .args = "{}",
     .check = &can_undo, .handler = &edit_undo, .journal = true},
    {.shortcut = "Cmd+Shift+Z", .name = "edit.redo", .title = "Redo", .menu = "Edit", .args = "{}",
     .check = &can_redo, .handler = &edit_redo, .journal = true},
};

}  // namespace

std::span<const CommandSpec> edit_history_commands() { return rows; }

}  // namespace wavelark::engine
