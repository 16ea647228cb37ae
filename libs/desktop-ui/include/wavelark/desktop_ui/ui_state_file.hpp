#pragma once
// ui.json on disk: read once at start-up, written once when the window
// closes. Both guard the 4 MiB size, keep the two dock layouts valid, and a
// save goes through a temporary file that is flushed and renamed, so the
// file on disk is always the old one or the new one.
//
// A save never writes over a file this program can open but not read back
// strictly; such a file is kept beside it as "ui.json.unreadable" and the
// save goes on, so one broken layout costs that file, not every later save.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "wavelark/desktop_ui/ui_state.hpp"

namespace wavelark::desktop_ui {

inline constexpr std::size_t ui_state_size_limit = 4194304;
// Appended to the settings file's name for the copy kept by a save.
inline constexpr std::string_view ui_state_unreadable_suffix = ".unreadable";

// A state; nothing when the file does not exist; or the error text.
using UiStateLoad = std::expected<std::optional<UiState>, std::string>;

// Tolerant mode drops a dock layout that fails to read or to validate, so
// it takes its default; strict mode refuses it with the check's text.
UiStateLoad load_ui_state(const std::filesystem::path& path, bool tolerant);

// The file system steps of a save; tests replace the rename.
struct UiStateFileOps {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

std::expected<void, std::string> save_ui_state(const std::filesystem::path& path, const UiState& state,
                                               const UiStateFileOps& ops = {});

// "{path}.unreadable": where a save keeps a file it could not read back.
std::filesystem::path ui_state_unreadable_path(const std::filesystem::path& path);

}  // namespace wavelark::desktop_ui
