#pragma once
// What the program entry reads before any window exists: the options of the
// command line, the control port, the documents to open, the settings
// folder and the window's first size. Everything takes the environment as a
// lookup function so that tests can give their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/ui_state.hpp"

namespace wavelark::shell {

inline constexpr std::string_view product_name = "Tovrin Audio";
inline constexpr std::string_view product_version = "0.6.13";
inline constexpr std::string_view log_target = "wavelark";

// The value of an environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// The process's own environment.
Environment process_environment();

// "linux", "windows", "macos", … for the start-up log line.
std::string_view os_name();
// "x86_64", "aarch64", … as the program was built.
std::string_view arch_name();
// "Tovrin Audio {version}".
std::string version_line();

struct StartupOptions {
    bool version = false;
    bool demo = false;
    bool no_audio = false;
    std::optional<std::uint16_t> control_port;
    std::vector<std::string> documents;
};

// Non-empty, one optional leading "+", decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);
// The first `--control` with a usable value, else WAVELARK_CONTROL_PORT.
std::optional<std::uint16_t> control_port(const std::vector<std::string>& args, const Environment& env);
// Every argument but long options and the values right after `--control`.
std::vector<std::string> collect_document_args(const std::vector<std::string>& args);
// The arguments without the program name.
StartupOptions read_options(const std::vector<std::string>& args, const Environment& env);

// WAVELARK_CONFIG_DIR when set and not empty (none when empty), else
// "Tovrin Audio" in the user's application-data folder (APPDATA on Windows,
// XDG_CONFIG_HOME or ~/.config elsewhere).
std::optional<std::filesystem::path> settings_dir(const Environment& env);
// settings_dir / "ui.json".
std::optional<std::filesystem::path> ui_state_path(const Environment& env);
// WAVELARK_NO_PREFS is present, whatever its value.
bool prefs_disabled(const Environment& env);

struct WindowExtent {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const WindowExtent&, const WindowExtent&) = default;
};
inline constexpr WindowExtent default_window_size{1600.0f, 1000.0f};
inline constexpr WindowExtent minimum_window_size{960.0f, 600.0f};
inline constexpr float maximum_window_side = 16384.0f;
// The saved size when usable (each side then at most 16384), else 1600 x 1000.
WindowExtent initial_window_size(const desktop_ui::WindowSize& saved);

// The interface state of ui.json (read tolerantly), or the default; with
// the maximized flag the window opens with. Failures are logged.
struct InitialUiState {
    desktop_ui::UiState state;
    bool maximized = true;
};
InitialUiState read_initial_ui_state(const Environment& env);

}  // namespace wavelark::shell
