/*
 * Holds one compile-time table of commands as plain text and declares a lookup that goes from an
 * id to its row. Nothing here runs a command: a row carries no handler, so code that acts on one
 * has to go by its id. The table is constant and lives as long as the program, so readers share it
 * without locking and a pointer to one of its rows stays valid.
 */
#pragma once
// The registry of the interface's own commands: id, label, menu path
// (" > "-joined; empty when in no menu) and shortcut (empty when none). The
// path menu, shortcut texts, command search and the control listing read it.

#include <array>
#include <string_view>

namespace wavelark::desktop_ui {

// Rows are filled by position and all four members have the same type, so two swapped texts still
// compile; keep this member order. The views own nothing, which is fine for string literals, but a
// row built from a temporary string would dangle.
struct UiCommand {
    // The key of a row, different in every row of the table; a repeated id would make a lookup by
    // id ambiguous.
    std::string_view id;
    std::string_view label;
    // The last part is the menu item's own text and can differ from the label: "MIDI Editors to
    // Front" sits at "Window > MIDI Editors > Bring to Front". Depth varies from two parts, as in
    // "Window > Mix", to four.
    std::string_view menu_path;
    // Not unique either: "Cmd+=" stands on the Mix, Edit and toggle rows, so a search by shortcut
    // alone can't tell which of them is meant.
    std::string_view shortcut;
};

// Change the count together with the rows. One row too many fails to compile, but one too few
// compiles and leaves a last row of four empty texts, which a walk over the table would meet as a
// command with no id.
inline constexpr std::array<UiCommand, 66> UI_COMMANDS = {{
    {"ui.dock", "Arrange Panel", "", ""},
    {"ui.dock.reset", "Reset Panel Layout", "Window > Reset Panel Layout", ""},
    {"window.mix", "Mix", "Window > Mix", "Cmd+="},
    {"window.edit", "Edit", "Window > Edit", "Cmd+="},
    {"window.toggle_mix_edit", "Toggle Mix/Edit", "", "Cmd+="},
    {"window.transport", "Transport", "Window > Transport", "Cmd+1"},
    {"window.big_counter", "Big Counter", "Window > Big Counter", "Cmd+3"},
    {"window.memory_locations", "Memory Locations", "Window > Memory Locations", "Cmd+5"},
    {"window.undo_history", "Undo History", "Window > Undo History", ""},
    {"window.clip_list", "Clip List", "Window > Clip List", ""},
    {"window.track_list", "Track List", "View > Other Displays > Track List", ""},
    {"window.clip_list_view", "Clip List", "View > Other Displays > Clip List", ""},
    {"window.narrow_mix", "Narrow Mix", "View > Narrow Mix", "Cmd+Alt+M"},
    {"window.session_info", "Session Info", "", ""},
    {"window.audio_health", "Session Audio Health", "", ""},
    {"window.about", "About Tovrin Audio", "", ""},
    {"window.close", "Close Window", "Window > Close Window", "Cmd+W"},
    {"window.hide_floating", "Hide All Floating Windows", "Window > Hide All Floating Windows", "Cmd+Ctrl+W"},
    {"window.midi_editor", "MIDI Editor", "Window > MIDI Editor", ""},
    {"window.universe", "Universe", "View > Other Displays > Universe", ""},
    {"window.video", "Video", "Window > Video", "Cmd+9"},
    {"window.video_universe", "Video Universe", "Window > Video Universe", ""},
    {"window.automation", "Automation", "Window > Automation", "Cmd+4"},
    {"window.color_palette", "Color Palette", "Window > Color Palette", ""},
    {"window.disk_usage", "Disk Usage", "Window > Disk Usage", ""},
    {"window.system_usage", "System Usage", "Window > System Usage", ""},
    {"window.task_manager", "Task Manager", "Window > Task Manager", ""},
    {"window.metadata", "Metadata Inspector", "Window > Metadata Inspector", ""},
    {"window.event_list", "MIDI Event List", "Window > MIDI Event List", ""},
    {"window.midi_keyboard", "MIDI Keyboard", "Window > MIDI Keyboard", ""},
    {"window.workspace", "Workspace", "Window > New Workspace > Default", ""},
    {"window.workspace_presets", "Workspace", "Window > New Workspace > Track Presets", ""},
    {"window.workspace_sounds", "Workspace", "Window > New Workspace > Ziruzizaz", ""},
    {"window.workspace_front", "Workspaces to Front", "Window > Workspaces > Bring to Front", ""},
    {"window.workspace_close", "Close All Workspaces", "Window > Workspaces > Close All Workspaces", ""},
    {"window.configurations", "Window Configuration List", "Window > Configurations > Window Configuration List", ""},
    {"window.config_new", "New Configuration", "Window > Configurations > New Configuration...", ""},
    {"window.config_update", "Update Active Configuration", "Window > Configurations > Update Active Configuration", ""},
    {"window.config_auto_update", "Auto-Update Active Configuration",
     "Window > Configurations > Auto-Update Active Configuration", ""},
    {"window.renderer", "Renderer", "Window > Renderer", ""},
    {"window.ui_customization", "UI Customization", "Window > UI Customization", ""},
    {"window.arrange_tile", "Tile", "Window > Arrange > Tile", ""},
    {"window.arrange_tile_h", "Tile Horizontal", "Window > Arrange > Tile Horizontal", ""},
    {"window.arrange_tile_v", "Tile Vertical", "Window > Arrange > Tile Vertical", ""},
    {"window.arrange_cascade", "Cascade", "Window > Arrange > Cascade", ""},
    {"window.midi_front", "MIDI Editors to Front", "Window > MIDI Editors > Bring to Front", ""},
    {"window.midi_back", "MIDI Editors to Back", "Window > MIDI Editors > Send to Back", ""},
    {"window.clip_effects", "Clip Effects", "Window > Clip Effects", ""},
    {"window.clip_effects_dock", "Clip Effects", "View > Other Displays > Lower Dock > Clip Effects", ""},
    {"window.search", "Search", "Window > Doz Arize Search", "Cmd+Ctrl+S"},
    {"window.score", "Score Editor", "Window > Score Editor", "Cmd+Ctrl+="},
    {"window.zidu_zaravodor", "Zidu Zaravodor", "", ""},
    {"window.tempo_ops", "Tempo Operations", "", ""},
    {"window.time_ops", "Time Operations", "", ""},
    {"window.midi_ops", "MIDI Operations", "", ""},
    {"window.rtp", "MIDI Real-Time Properties", "", ""},
    {"window.playback_engine", "Playback Engine", "", ""},
    {"window.io_setup", "I/O Setup", "", ""},
    {"window.shortcuts", "Keyboard Shortcuts", "", ""},
    {"view.mix_section", "Mix Window View", "", ""},
    {"ui.new_tracks_dialog", "New Tracks\u2026", "", ""},
    {"ui.bounce_dialog", "Bounce Mix\u2026", "", ""},
    {"ui.set", "Set UI State", "", ""},
    {"ui.keys", "Keyboard Shortcut Set", "", ""},
    {"ui.theme", "Appearance", "", ""},
    {"ui.language", "Language", "", ""},
}};

// The row of `id`, or null.
const UiCommand* find_ui_command(std::string_view id);

}  // namespace wavelark::desktop_ui
