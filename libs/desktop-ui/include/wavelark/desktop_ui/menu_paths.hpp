#pragma once
// The path-based menus: the tree built from the engine's menu path text, the
// bindings of paths to the interface's commands, the arguments a path hands
// its command, and running a chosen item.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/engine/menu_paths.hpp"

namespace wavelark::desktop_ui {

class AppFacts;
class CommandSink;
struct FrameContext;
struct DialogState;
using base::Json;

struct PathMenuNode {
    std::string label;
    std::string path;
    std::vector<PathMenuNode> children;
};

// (menu path, command name).
using MenuBinding = engine::MenuAlias;

void insert_menu_path(std::vector<PathMenuNode>& tree, std::string_view path);
std::vector<PathMenuNode> build_path_menu();

// The interface's bindings: its own commands, the mix views, the offline
// processes and the special paths (46 + 14 + 30 + 11).
std::vector<MenuBinding> menu_bindings();
std::span<const MenuBinding> special_menu_paths();
std::span<const MenuBinding> mix_view_menu_bindings();
std::span<const std::pair<std::string_view, std::string_view>> darurovido_processes();

// The command of a menu bar item: the shared lookup with `bindings`, then the
// special paths. A path without " > " is no item of the bar: only a binding
// of that very path gives it a command.
std::optional<std::string> menu_path_to_window_command(std::string_view path, std::span<const MenuBinding> bindings);
Json menu_path_args(std::string_view path, std::string_view command);
std::string_view mix_section_name(std::string_view label);
std::string_view time_format_name(std::string_view label);

// The commands that collect their arguments in a dialog first.
std::span<const std::string_view> dialog_first_commands();
bool opens_dialog_first(std::string_view command);

// A command whose item (in a menu, the command search or a key) gives it no
// value it needs: the item asks for the value where it is set (the
// operation window whose Apply runs the command, a text or number field for
// the argument `key`, the path dialog, the command's own dialog), or, where
// nothing can ask, it is unavailable.
struct ValueQuestion {
    enum class Where : std::uint8_t { operations_window, text_field, nowhere, number, path, dialog };
    std::string_view command;
    Where where = Where::nowhere;
    std::string_view key;
    // A number field's unit and first value.
    std::string_view unit = {};
    double value = 0.0;
};
// The questions of commands the menus hold.
std::span<const ValueQuestion> value_questions();
// The questions of commands in no menu, which the command search and the
// control connection reach.
std::span<const ValueQuestion> search_value_questions();
// The question of `command` in either table, or none.
const ValueQuestion* value_question(std::string_view command);
// An item that can never run: its command needs a value nothing here can
// ask for, and the item at `path` (none: the bare command) gives none of
// its own, as View > Rulers > Timecode gives its ruler.
bool never_runs(std::string_view command, std::string_view path);
// Asks for the value `command` needs (ValueQuestion); false when it needs
// none. An unavailable one asks nothing and says so on the status line, as
// does a question whose field has nothing to act on.
bool ask_for_value(CommandSink& sink, std::string_view command);

// Opens a command's dialog in `dialogs`, filled from the session `live`
// answers; false when the command has no dialog to open.
bool open_command_dialog(DialogState& dialogs, const AppFacts& live, std::string_view command);
// The one decision of every way an item is chosen (the menus, the command
// search, the keys), made before its command runs without arguments of the
// item's own: a command that needs a value the item does not give asks for
// it (its dialog; a path in the path dialog, whose Browse… asks the file
// chooser; its operations window; a text field), or, where nothing can ask,
// says so; a shell command goes to the shell, and Open waits for a dialog up.
// True when the item was taken here and the command is not to run now.
// `given`: the arguments the item gives its command (a leaf of the path
// menus such as View > Rulers > Timecode); an item that gives some asks for
// no value, as an item of the menu-bar text with arguments does not.
bool ask_before_running(const FrameContext& frame, CommandSink& sink, std::string_view command,
                        const Json& given = Json::object());
// Runs a chosen menu item as the menu does: the one way of every item,
// clicked or invoked, through the waveform editor's routing first.
void invoke_menu_path(const FrameContext& frame, CommandSink& sink, std::string_view command, std::string_view path);
// The same past the waveform editor's routing, for a caller that offered it
// the item already.
void run_menu_item(const FrameContext& frame, CommandSink& sink, std::string_view command, std::string_view path);
// Whether a command chosen without a path was consumed here.
bool run_command_with_dialog(const FrameContext& frame, CommandSink& sink, std::string_view command);
// The unsaved-changes guard, then the command through the sink; a held
// command answers null (the prompt runs it later).
UiResult run_guarded_command(CommandSink& sink, std::string_view name, Json args);

}  // namespace wavelark::desktop_ui
