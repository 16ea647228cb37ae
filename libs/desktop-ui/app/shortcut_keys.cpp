// The frame's key presses turned into commands, before anything is drawn:
// the waveform editor's keys, the active keyboard set, the built-in keys,
// the single letters of the "commands" focus, then the shortcuts written in
// the engine's catalogue and in the interface registry. A press that led to
// a command counts as taken whether the command succeeded or not.

#include <algorithm>
#include <array>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/track_analysis.hpp"

namespace wavelark::desktop_ui {
namespace {

// Keys are compared by the name that key_name gives, so the tables below hold plain strings. A
// name spelled differently from that text simply never matches; nothing reports it.
bool key_is(Key key, std::string_view name) { return key_name(key) == name; }

// Returns nothing, which lets callers write "return entry(...), true": the comma runs the command
// first and then yields true.
void entry(CommandSink& sink, std::string_view name, Json args = Json::object()) { (void)sink.run(name, std::move(args)); }

// Stricter than the "plain" test in builtin_key, which does not look at mac_cmd or command.
bool no_modifiers(const Modifiers& m) { return !m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command; }

// The start and end of every clip of the selected tracks, ascending.
std::vector<std::int64_t> clip_boundaries(const model::Session& s) {
    std::vector<std::int64_t> out;
    for (const model::Track& t : s.tracks) {
        if (std::ranges::find(s.edit.selected_tracks, t.id) == s.edit.selected_tracks.end()) continue;
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips) {
                // Duplicates stay in: clips at 0-100 and 100-250 give 100 twice. The strict
                // comparisons in locate_clip_boundary step over both.
                out.push_back(c.start);
                out.push_back(c.end());
            }
    }
    // Positions were gathered track by track, so they are in no order until here. The search that
    // follows takes the first match and relies on it being the nearest.
    std::ranges::sort(out);
    return out;
}

// Searches from the start of the edit selection, not from the transport position. With boundaries
// 0, 100, 250 and a selection starting at 100, previous finds 0 and next finds 250, since an equal
// boundary does not count. With nothing on that side no command is sent.
void locate_clip_boundary(const AppFacts& live, CommandSink& sink, bool previous) {
    // Held in a local because s, and everything read through it, refers into this snapshot.
    const engine::SessionSnapshot snapshot = live.session();
    const model::Session& s = *snapshot;
    const std::int64_t p = s.edit.selection.start;
    const std::vector<std::int64_t> bounds = clip_boundaries(s);
    std::optional<std::int64_t> found;
    if (previous) {
        // Walks down from the highest boundary, so the first one below p is the nearest.
        for (auto it = bounds.rbegin(); it != bounds.rend() && !found; ++it)
            if (*it < p) found = *it;
    } else {
        for (std::int64_t b : bounds)
            if (b > p) {
                found = b;
                break;
            }
    }
    if (found) entry(sink, "transport.locate", Json{{"at", *found}});
}

// Alt goes back to the previous clip boundary. Without it the press looks for the next transient
// when that option is on and a track is selected, and falls back to the next clip boundary when no
// transient qualifies.
void tab_locate(const AppFacts& live, CommandSink& sink, bool alt) {
    const engine::SessionSnapshot snapshot = live.session();
    const model::Session& s = *snapshot;
    if (!alt && s.edit.tab_to_transient && !s.edit.selected_tracks.empty()) {
        const std::int64_t p = s.edit.selection.start;
        const std::int64_t e = s.content_end();
        const std::int64_t next = base::sat_add(p, 1);
        // Only the first selected track is analysed. The min and max keep the range in order when
        // the selection starts at or past the end of the content: a start of 500 with content
        // ending at 300 asks for 300 to 501.
        const auto transients =
            engine::track_transients(s, s.edit.selected_tracks.front(), std::min(next, e), std::max(next, e), 0.5f);
        // A transient within 64 samples of the start is passed over: from 1000, one at 1064 is
        // skipped and one at 1065 is taken.
        for (std::int64_t t : transients)
            if (t > base::sat_add(p, 64)) {
                entry(sink, "transport.locate", Json{{"at", t}});
                return;
            }
    }
    locate_clip_boundary(live, sink, alt);
}

// The built-in table; false when no row takes the press.
bool builtin_key(const FrameContext& frame, CommandSink& sink, Key key, const Modifiers& m, bool mac) {
    const bool edit_page = frame.ui.window == MainWindow::Edit;
    const bool plain = !m.alt && !m.ctrl && !m.shift;
    // An arrow press is settled in this block, ahead of the Command rows, so one held with Ctrl is
    // still seen here when Command is set too.
    if (key_is(key, "ArrowDown") || key_is(key, "ArrowUp")) {
        const bool down = key_is(key, "ArrowDown");
        if (m.ctrl && !m.shift) return entry(sink, down ? "edit.extend_selection_down" : "edit.extend_selection_up"), true;
        if (m.ctrl && m.shift && !mac && !m.alt) return entry(sink, down ? "clip.gain_nudge_down" : "clip.gain_nudge_up"), true;
        return false;
    }
    // Every other Command press ends here as well. Command with Space therefore records and cannot
    // reach the Space row below, and an unlisted one returns false for the later lookups.
    if (m.command) {
        if (key_is(key, "Space")) return entry(sink, "transport.record"), true;
        if (key_is(key, "Equals") && !(mac && m.ctrl)) return entry(sink, "window.toggle_mix_edit"), true;
        if (key_is(key, "KeyS") && mac && m.ctrl) return entry(sink, "window.search"), true;
        return false;
    }
    // Ctrl is not tested, so it does not keep this row from matching.
    if (key_is(key, "Space") && !m.alt) return entry(sink, m.shift ? "transport.half_speed" : "transport.toggle"), true;
    if (key_is(key, "Enter") && plain) return entry(sink, "markers.add"), true;
    if (key_is(key, "Tab") && !m.ctrl && !m.shift) return tab_locate(frame.live, sink, m.alt), true;
    if ((key_is(key, "Minus") || key_is(key, "Plus")) && edit_page) {
        const std::int64_t d = key_is(key, "Minus") ? -1 : 1;
        // The same -1 or 1 serves both key sets; either way the press is taken.
        if (original_key_set_active()) entry(sink, "edit.nudge", Json{{"direction", d}});
        else key_move_clips(frame, sink, d);
        return true;
    }
    // The function keys below need a press without Alt, Ctrl or Shift.
    if (!plain) return false;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> modes = {
        {{"F1", "shuffle"}, {"F2", "slip"}, {"F3", "spot"}, {"F4", "grid"}}};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> tools = {
        {{"F5", "zoom"}, {"F6", "trim"}, {"F7", "selector"}, {"F8", "grabber"}, {"F9", "scrubber"}, {"F10", "pencil"}}};
    for (const auto& [name, mode] : modes)
        if (key_is(key, name)) return entry(sink, "edit.mode", Json{{"mode", mode}}), true;
    for (const auto& [name, tool] : tools)
        if (key_is(key, name)) return entry(sink, "edit.tool", Json{{"tool", tool}}), true;
    return false;
}

// The waveform editor's own table while it is active: (key, with Command, with Command and Shift).
struct WaveformKeyRow {
    std::string_view key;
    std::string_view command;
    std::string_view command_shift;
};
constexpr std::array<WaveformKeyRow, 12> waveform_key_rows = {{
    {"KeyA", "edit.select_all", "edit.select_all"},
    {"KeyC", "edit.copy", "edit.copy"},
    {"KeyL", "options.loop_playback", "options.loop_playback"},
    {"KeyO", "session.open", "session.open"},
    {"KeyS", "session.save", "session.save_as"},
    {"KeyT", "edit.trim_to_selection", ""},
    {"KeyV", "edit.paste", "edit.paste"},
    {"KeyW", "session.close", "session.close"},
    {"KeyX", "edit.cut", "edit.cut"},
    {"KeyY", "edit.redo", "edit.redo"},
    {"KeyZ", "edit.undo", "edit.redo"},
    {"Space", "", "transport.pause"},
}};

}  // namespace

// Returns true when the press is taken. The first two tests also work while the editor is
// inactive; once it is active nearly every press is taken, even one that runs nothing, so session
// shortcuts do not fire behind it.
bool waveform_editor_keys(const FrameContext& frame, CommandSink& sink, Key key, const Modifiers& m) {
    if (m.command && m.shift && key_is(key, "KeyN")) return entry(sink, "waveform.new"), true;
    // The editor switch keys wait for the command that switches.
    const engine::CommandSpec* mode = engine::find_command("waveform.mode");
    // 9 sends true and 0 sends false. Without a handler the digits continue as ordinary keys.
    if (no_modifiers(m) && (key_is(key, "Digit9") || key_is(key, "Digit0")) && mode && mode->handler) {
        entry(sink, "waveform.mode", Json{{"waveform", key_is(key, "Digit9")}});
        return true;
    }
    // Tab is let through even while the editor is active.
    if (key_is(key, "Tab") || !waveform_active(frame.live)) return false;
    if (m.shift && !m.command) {
        if (key_is(key, "KeyX") && !m.alt) {
            // An unset preference counts as false, so the first press turns it on.
            const bool back = !frame.ui.waveform_return_to_start.value_or(false);
            (void)sink.run("ui.set", Json{{"waveform_return_to_start", back}});
        }
        return true;
    }
    if (m.command) {
        // Taken without running anything. The row lookup below ignores Alt and would otherwise
        // trim.
        if (key_is(key, "KeyT") && m.alt && !m.shift) return true;
        for (const WaveformKeyRow& row : waveform_key_rows) {
            if (!key_is(key, row.key)) continue;
            // Command with Z gives undo, and with Shift added redo. An empty text, as for Shift
            // with T, runs nothing.
            const std::string_view command = m.shift ? row.command_shift : row.command;
            // The file rows take the editor's own step first (a chooser, a save name, a question).
            const bool file_row = command != "options.loop_playback" && command != "transport.pause";
            // The command is sent directly only when waveform_file_command returns false, so it
            // does not run twice.
            if (!command.empty() && !(file_row && waveform_file_command(sink, command, Json::object())))
                entry(sink, command);
            break;
        }
        return true;
    }
    const bool bare = !m.alt && !m.ctrl && !m.shift && !m.mac_cmd;
    // Clearing does not ask for a bare key, unlike Space, Home and End.
    if (key_is(key, "Backspace") || key_is(key, "Delete")) entry(sink, "edit.clear");
    else if (bare && key_is(key, "Space")) entry(sink, "transport.toggle_play");
    else if (bare && key_is(key, "Home")) entry(sink, "transport.rtz");
    else if (bare && key_is(key, "End")) entry(sink, "transport.go_to_end");
    return true;
}

// Modifiers are not examined here; the caller must admit only unmodified presses, or Ctrl with X
// would cut as well.
bool commands_focus_key(const AppFacts& live, CommandSink& sink, Key key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> letters = {{
        {"KeyA", "edit.trim_start_to_insertion"},
        {"KeyS", "edit.trim_end_to_insertion"},
        {"KeyD", "edit.fade_to_start"},
        {"KeyF", "edit.fades_create"},
        {"KeyG", "edit.fade_to_end"},
        {"KeyZ", "edit.undo"},
        {"KeyX", "edit.cut"},
        {"KeyC", "edit.copy"},
        {"KeyV", "edit.paste"},
        {"KeyB", "edit.separate"},
    }};
    for (const auto& [name, command] : letters)
        if (key_is(key, name)) return entry(sink, command), true;
    if (key_is(key, "KeyP")) return select_adjacent_track(live, sink, -1), true;
    if (key_is(key, "Semicolon")) return select_adjacent_track(live, sink, 1), true;
    if (key_is(key, "KeyL")) return locate_clip_boundary(live, sink, true), true;
    if (key_is(key, "Quote")) return locate_clip_boundary(live, sink, false), true;
    return false;
}

// Each press goes to the first table that takes it, so the order of the tests decides conflicts.
// The result holds the presses left for others.
std::vector<RawEvent> handle_shortcut_keys(UiApp& app, std::span<const RawEvent> events, bool is_macos) {
    std::vector<RawEvent> left;
    // Done before the early return, so the key set is marked even in frames whose keys are
    // ignored.
    const bool original = mark_original_key_set(app.ui_state.keys);
    // The toolkit may have no context, and its state can be asked only when there is one.
    ImGuiContext* toolkit = ImGui::GetCurrentContext();
    const bool typing = toolkit && ImGui::GetIO().WantTextInput;
    // These presses are dropped, not handed back: the returned list is empty.
    if (typing || app.dialogs.pending_dialog || app.dialogs.waveform || app.control.shell_window_open) return left;
    const bool popup_open = toolkit && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Notes selected in a piano roll on screen take Delete and Backspace.
    const bool roll_deletes =
        midi_editor_takes_delete(app.windows.find<MidiEditorView>(midi_editor_window_id), *app.engine.session());
    for (const RawEvent& e : events) {
        // A held key repeats; only its first press counts.
        if (e.kind != RawEvent::Kind::Key || !e.pressed || e.repeat) continue;
        const Modifiers& m = e.modifiers;
        // The frame as the presses before this one left it.
        const FrameContext frame = frame_context(app);
        UiCommandSink sink(app);
        if (waveform_editor_keys(frame, sink, e.key, m)) continue;
        // Handed on before the key set and the catalogue can claim them, with or without
        // modifiers.
        if (roll_deletes && (key_is(e.key, "Backspace") || key_is(e.key, "Delete"))) {
            left.push_back(e);
            continue;
        }
        // An open popup gets Escape first, then the shortcuts display closes. With neither, Escape
        // goes on through the tables like other keys.
        if (key_is(e.key, "Escape")) {
            if (popup_open) {
                left.push_back(e);
                continue;
            }
            if (no_modifiers(m) && app.ui_state.show_shortcuts) {
                app.ui_state.show_shortcuts = false;
                continue;
            }
        }
        // The active keyboard set is asked only when the original set is not in use.
        if (!original && dispatch_key_press(frame, sink, e, is_macos)) continue;
        if (builtin_key(frame, sink, e.key, m, is_macos)) continue;
        if (original && !m.alt && !m.ctrl && !m.shift && !m.command) {
            // The letters need both the Edit window and this focus. One they do not list falls
            // through, so R and T still zoom.
            const bool commands_focus = frame.live.session()->edit.keyboard_focus == "commands";
            if (frame.ui.window == MainWindow::Edit && commands_focus && commands_focus_key(frame.live, sink, e.key))
                continue;
            if (key_is(e.key, "KeyR")) {
                entry(sink, "view.zoom_out");
                continue;
            }
            if (key_is(e.key, "KeyT")) {
                entry(sink, "view.zoom_in");
                continue;
            }
        }
        // The catalogue is asked before the registry, so a chord found in both runs the
        // catalogue's command. It is sent directly only when run_command_with_dialog declines it.
        if (auto id = catalog_command_for_chord(e.key, m, is_macos)) {
            if (!run_command_with_dialog(frame, sink, *id)) entry(sink, *id);
            continue;
        }
        if (auto id = registry_command_for_chord(e.key, m, is_macos)) {
            entry(sink, *id);
            continue;
        }
        left.push_back(e);
    }
    return left;
}

}  // namespace wavelark::desktop_ui
