#pragma once
// The command catalogue: the one fixed list of every engine command.
//
// Each command family contributes a constexpr table of CommandSpec rows (one
// file per family in libs/engine/cmd/), and the catalogue module adds the
// rows it writes itself; the list is concatenated once, on first use, in
// catalogue order, and never changes afterwards. Nothing registers commands
// at run time. A row appears only once its handler exists: a family that is
// not built yet contributes no rows, rather than rows that answer with a stub.
//
// All texts of a row are static and live as long as the program.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

class Engine;
struct CommandSpec;

// An availability check: no reason when the command may run, else the
// reason text ("nothing is selected").
using CommandCheck = std::optional<std::string_view> (*)(const Engine& engine);

// A handler gets the engine for change, the arguments and its own row (one
// handler may serve several rows).
using CommandHandler = CommandResult (*)(Engine& engine, const Json& args, const CommandSpec& spec);

// The check that never gives a reason.
std::optional<std::string_view> always_available(const Engine& engine);

struct CommandSpec {
    // The shortcut as shown ("Cmd+Z"); empty when the row has none. A display
    // text only: key bindings live in the interface's keyboard tables.
    std::string_view shortcut{};
    // The id: family word, dot, verb ("edit.undo").
    std::string_view name{};
    // The menu item's label and the title of the undo step the command pushes.
    std::string_view title{};
    // The menus leading to the item, outermost first, joined with " > "
    // ("Edit > Cut Special"); empty when the command is in no menu.
    std::string_view menu{};
    // One line of argument help, shown and never parsed ("{path?, replace?: false}").
    std::string_view args{};
    CommandCheck check = &always_available;
    CommandHandler handler = nullptr;
    // A successful call is appended to the command history.
    bool journal = false;
    // A successful call that took the session for change pushes one undo step.
    bool undoable = false;
    // The command may change only the zoom and scroll of the edit state.
    bool view_only = false;

    bool has_shortcut() const { return !shortcut.empty(); }
    // The menu names, outermost first; empty for a row in no menu.
    std::vector<std::string_view> menu_names() const;
    // The menu names followed by the title, joined with " > ".
    std::string menu_path() const;
};

// One row of the `engine.commands` listing.
struct CommandInfo {
    std::string id;
    std::string label;
    std::vector<std::string> menu;
    std::optional<std::string> shortcut;
    std::string params;
    bool enabled = true;
    std::optional<std::string> disabled_reason;

    // {"id", "label", "menu", "shortcut", "params", "enabled",
    // "disabled_reason"}; absent texts are null.
    Json to_json() const;
    friend bool operator==(const CommandInfo&, const CommandInfo&) = default;
};

// The catalogue in catalogue order. The first call builds it under a
// once-only guard; every later call returns the same read-only list, which
// any thread may read without locking.
std::span<const CommandSpec> command_catalog();

// The first row whose name equals `name` (length compared first, then bytes).
const CommandSpec* find_command(std::string_view name);

// Runs the row's check now and describes the row for listings.
CommandInfo command_info(const CommandSpec& spec, const Engine& engine);

}  // namespace wavelark::engine
