#pragma once
// The persisted interface state (ui.json): the window page, both dock
// layouts, the shown tool windows, views, theme, shortcut set, language,
// scale and the waveform editor's options.
//
// The 61 persisted members are described once (ui_state.cpp), in declaration
// order with their keys; the object writer, the value builder and both
// readers (object form and positional array form) walk that description.
// Reading is lenient about absent and unknown keys and strict about the form
// of every known one: the first refused value fails the whole read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/ui/workspace.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// The page of the main window.
enum class MainWindow : std::uint8_t { Edit, Mix };

enum class ThemeMode : std::uint8_t { System, Light, Dark };

// "system", "light" or "dark".
std::string_view theme_name(ThemeMode mode);
// Trimmed, ASCII case ignored.
std::optional<ThemeMode> parse_theme_mode(std::string_view text);

// An open plug-in editor window: a track and an insert slot.
struct PluginWindow {
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    friend bool operator==(const PluginWindow&, const PluginWindow&) = default;
};

// A saved window configuration: its name and the whole state it restores.
struct WindowConfiguration {
    std::string name;
    Json state;
    friend bool operator==(const WindowConfiguration&, const WindowConfiguration&) = default;
};

// An extra automation lane shown under a track.
struct LaneRef {
    std::uint64_t track = 0;
    std::string lane;
    friend bool operator==(const LaneRef&, const LaneRef&) = default;
};

struct WindowSize {
    float width = 1600.0f;
    float height = 1000.0f;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct UiState {
    ui::Workspace docking = ui::default_layout();
    ui::Workspace mix_docking = ui::Workspace::default_workspace();
    MainWindow window = MainWindow::Edit;
    bool show_tracks_list = false;
    bool show_clip_list = true;
    bool show_transport = false;
    bool show_memory_locations = true;
    bool show_big_counter = false;
    bool show_undo_history = true;
    bool show_session_info = false;
    bool show_audio_health = false;
    bool show_about = false;
    bool show_midi_editor = false;
    bool show_universe = false;
    bool narrow_mix = false;
    std::vector<std::string> mix_views = {"inserts_ae", "sends_ae", "io", "color"};
    std::vector<std::string> edit_views = {"color"};
    std::vector<PluginWindow> plugin_windows;
    std::optional<std::string> darurovido;
    std::string status;
    bool show_automation = false;
    bool show_color_palette = false;
    bool show_disk_usage = false;
    bool show_system_usage = false;
    bool show_task_manager = false;
    bool show_metadata = false;
    bool show_event_list = false;
    bool show_midi_keyboard = false;
    bool show_workspace = false;
    bool show_configurations = false;
    bool show_playback_engine = false;
    bool show_io_setup = false;
    bool show_shortcuts = false;
    bool show_clip_effects = false;
    bool show_zidu_zaravodor = false;
    bool show_tempo_ops = false;
    bool show_time_ops = false;
    bool show_midi_ops = false;
    bool show_rtp = false;
    bool show_score = false;
    bool show_search = false;
    bool show_video = false;
    bool show_video_universe = false;
    bool video_burn_in = false;
    std::string workspace_dir;
    std::vector<WindowConfiguration> configurations;
    ThemeMode theme = ThemeMode::Dark;
    std::string keys;
    std::uint32_t layout_version = 2;
    bool qel_hide_tools = false;
    std::vector<std::string> qel_status_hidden;
    std::string qel_header_mode = "io";
    std::vector<LaneRef> qel_lanes;
    bool qel_rulers = false;
    bool waveform_loop_playback = false;
    std::optional<bool> waveform_return_to_start;
    model::TimeFormat waveform_time_format = model::TimeFormat::MinSecs;
    WindowSize window_size;
    bool window_maximized = false;
    float ui_scale = 1.0f;
    std::string language;

    // Razor mode (set by the razor key, cleared by `edit.tool`); never saved.
    bool razor = false;

    // `UiState::default`.
    static UiState make_default() { return UiState{}; }

    // The ui.json writer: the 61 keys in declaration order at the writer's
    // place.
    void serialize(base::JsonWriter& out) const;
    // The value form: the same members in a value tree (sorted keys).
    Json to_json_value() const;
    // An object (object form) or an array (positional form); a failure is
    // the first refusal's message.
    static base::Result<UiState, std::string> from_value(const Json& value);
    // The same, taking the value over: saved configurations move, not copy.
    static base::Result<UiState, std::string> from_value(Json&& value);

    friend bool operator==(const UiState&, const UiState&) = default;
};

// The number of persisted members.
inline constexpr std::size_t ui_state_field_count = 61;

// The index of the member named `key` (0..60), or 61 for none.
std::size_t ui_state_field_from_name(std::string_view key);

}  // namespace wavelark::desktop_ui
