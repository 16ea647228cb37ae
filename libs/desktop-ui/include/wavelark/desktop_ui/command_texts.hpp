#pragma once
// The texts the interface shows for commands: the menu path and title of a
// row, the status-line text of an error, and which argument a row asks a
// path for.

#include <optional>
#include <string>
#include <string_view>

#include "wavelark/engine/error.hpp"

namespace wavelark::desktop_ui {

// "path" or "dir" when the row's argument help begins "{path" or "{dir"; an
// optional path ("{path?") only of a command that writes it and whose title
// ends with an ellipsis.
std::optional<std::string_view> command_path_arg(std::string_view name);
// The menu path and title, each translated, joined with " › "; the bare name
// for a command the catalogue does not have.
std::string command_display_name(std::string_view name);
// The title without its trailing "..." and then without its trailing "…".
std::string_view strip_title_ellipses(std::string_view title);
// What an undo step did, in English, for "Undo {}", "Redo {}" and the
// History panel: a command whose title is a menu item that names no action
// alone ("New..." of Track, "Create..." of Fades, "Audio..." of Import)
// reads as the action ("New Tracks", "Create Fades", "Import Audio"); any
// other title loses its dialog ellipsis.
std::string undo_step_title(std::string_view command, std::string_view title);

// The status-line text of a command error.
std::string command_error_text(const engine::CommandError& error);

}  // namespace wavelark::desktop_ui
