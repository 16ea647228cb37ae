/*
 * Turns the command line and the environment into startup choices: which documents to open, the
 * control port, the settings folder, and the window state to begin with. Lookups go through the
 * Environment callable instead of calling getenv directly, so a caller can supply its own
 * variables. The path functions build on each other: settings_dir feeds ui_state_path, which feeds
 * read_initial_ui_state. Missing or unusable input yields an empty optional or defaults.
 */
#include "wavelark/shell/startup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"

namespace wavelark::shell {

namespace fs = std::filesystem;

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The copy into a std::string supplies the terminating null that getenv needs and a
        // string_view does not promise. A variable set to nothing comes back as an empty string,
        // not nullopt, and settings_dir relies on that difference.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::string_view os_name() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::string version_line() { return fmt::format("{} {}", product_name, product_version); }

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // One leading plus is dropped, so "+80" gives 80, while "" and "+" give nullopt. Zero is
    // accepted.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the sum from wrapping: value is at most 65535 before the
        // next step, so it never exceeds 655359.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> control_port(const std::vector<std::string>& args, const Environment& env) {
    auto it = std::ranges::find(args, "--control");
    // Only the first "--control" counts. If its value is absent or no port, the environment
    // variable decides instead.
    if (it != args.end() && it + 1 != args.end())
        if (auto port = parse_port(*(it + 1))) return port;
    // A value that is not valid UTF-8 never reads as digits, so it falls out here too.
    if (auto value = env("WAVELARK_CONTROL_PORT")) return parse_port(*value);
    return std::nullopt;
}

std::vector<std::string> collect_document_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--")) continue;
        // The word after "--control" is dropped even when it is no port, so "--control 4000 a.wav"
        // leaves just a.wav.
        if (i > 0 && args[i - 1] == "--control") continue;
        out.push_back(args[i]);
    }
    return out;
}

StartupOptions read_options(const std::vector<std::string>& args, const Environment& env) {
    StartupOptions o;
    const auto any = [&](std::string_view a, std::string_view b) {
        return std::ranges::any_of(args, [&](const std::string& s) { return s == a || s == b; });
    };
    o.version = any("--version", "-V");
    if (o.version) return o;
    o.demo = any("--demo", "--sample");
    o.no_audio = std::ranges::find(args, "--no-audio") != args.end();
    o.control_port = control_port(args, env);
    o.documents = collect_document_args(args);
    return o;
}

std::optional<fs::path> settings_dir(const Environment& env) {
    if (auto dir = env("WAVELARK_CONFIG_DIR")) {
        // An override that is set but empty means no settings folder at all; it does not fall
        // through to the platform's usual place.
        if (dir->empty()) return std::nullopt;
        return fs::path(*dir);
    }
#ifdef _WIN32
    auto base = env("APPDATA");
    if (!base || base->empty()) return std::nullopt;
    return fs::path(*base) / product_name;
#else
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / product_name;
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home) / ".config" / product_name;
#endif
}

std::optional<fs::path> ui_state_path(const Environment& env) {
    auto dir = settings_dir(env);
    if (!dir) return std::nullopt;
    return *dir / "ui.json";
}

bool prefs_disabled(const Environment& env) { return env("WAVELARK_NO_PREFS").has_value(); }

WindowExtent initial_window_size(const desktop_ui::WindowSize& saved) {
    const float w = saved.width, h = saved.height;
    // The finite test is needed because NaN makes both "less than" comparisons false and would
    // pass. One bad side discards both, whereas an oversized side is only clamped.
    if (!std::isfinite(w) || !std::isfinite(h) || w < minimum_window_size.width || h < minimum_window_size.height)
        return default_window_size;
    return {std::min(w, maximum_window_side), std::min(h, maximum_window_side)};
}

InitialUiState read_initial_ui_state(const Environment& env) {
    InitialUiState out;
    if (prefs_disabled(env)) return out;
    auto path = ui_state_path(env);
    if (!path) return out;
    // There are two layers: an error is logged, an empty optional silently keeps the defaults, and
    // only a present state is moved out.
    auto loaded = desktop_ui::load_ui_state(*path, true);
    if (!loaded) {
        base::log_warn(log_target, "{}", loaded.error());
    } else if (*loaded) {
        out.state = std::move(**loaded);
        out.maximized = out.state.window_maximized;
    }
    return out;
}

}  // namespace wavelark::shell
