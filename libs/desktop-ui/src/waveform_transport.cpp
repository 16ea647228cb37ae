// What the views and the menus read of the waveform editor's transport: the
// playhead, whether it can play, the enabled table and the router's tables
// (waveform_ui.hpp). The transport itself is the app's.

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

// Works out, without changing any state, what the waveform editor can do at this moment.
// waveform_command_enabled combines the gathered facts with waveform_can_play for the transport,
// has_fade_selection for fades and the alias table for edit and session names. Its answer has
// three values, with nullopt leaving the decision to other rules. Frame counts are unsigned and
// positions signed, so as_position caps a count at the largest signed value before converting it.
std::int64_t as_position(std::uint64_t frame) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(frame, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// Uses the position stored for the active document, or the selection start if none is stored. The
// result is held to the document's length: a stored 5000 in a document cut down to 3000 frames
// reads as 3000. Without a document it is 0.
std::int64_t waveform_playhead(const engine::WaveformEditor& editor, const WaveformUiState& audition) {
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return 0;
    const auto it = audition.playheads.find(doc->id);
    const std::uint64_t at = it == audition.playheads.end() ? doc->selection_start : it->second;
    return as_position(std::min(at, doc->frames()));
}

// Playback needs at least one frame, no more than two channels and a link that is not running on a
// silent clock. The null tests come before the accesses they guard.
bool waveform_can_play(const engine::WaveformEditor& editor, const PlaybackLink* playback) {
    const engine::WaveformDocument* doc = editor.active();
    return doc && doc->frames() >= 1 && doc->state.channel_count() <= 2 && playback && !playback->silent_clock();
}

const engine::WaveformEditor& waveform_editor(const AppFacts& live) {
    static const engine::WaveformEditor none;
    const engine::WaveformEditor* editor = live.waveform();
    return editor ? *editor : none;
}

bool waveform_dialog_open(const DialogState& dialogs, const UiState& ui, bool shell_window_open) {
    return dialogs.waveform || dialogs.pending_dialog || ui.darurovido || shell_window_open;
}

// The tests run from specific to general: fades, transport, the waveform prefix, then aliases.
// Moving the prefix test up would enable waveform.play for any open document, even one that cannot
// play.
std::optional<bool> waveform_command_enabled(const WaveformCommandFacts& facts, std::string_view name) {
    const bool active = facts.editor.visible;
    const engine::WaveformDocument* doc = facts.editor.active();
    if (name == "waveform.fade_in" || name == "waveform.fade_out")
        return active && !facts.dialog_open && doc && has_fade_selection(*doc);
    // With the editor hidden these names fall through, so transport commands end as nullopt and
    // are left to the session.
    if (active) {
        if (name == "waveform.play" || name == "transport.play") return waveform_can_play(facts.editor, facts.playback);
        if (name == "waveform.stop" || name == "transport.stop" || name == "transport.pause")
            return facts.playing || facts.paused;
        if (name == "transport.toggle_play") return facts.playing || waveform_can_play(facts.editor, facts.playback);
        if (name == "transport.rtz" || name == "waveform.seek" || name == "transport.locate" ||
            name == "transport.go_to_end" || name == "view.main_counter" || name == "options.loop_playback")
            return doc != nullptr;
    }
    if (name.starts_with("waveform.")) {
        if (name == "waveform.new" || name == "waveform.open" || name == "waveform.mode" || name == "waveform.state")
            return true;
        return doc != nullptr;
    }
    if (!active) return std::nullopt;
    if (name == "session.close" || name == "edit.select_all" || name == "edit.select_none") return doc != nullptr;
    // Judges a menu command by the state its target needs: edit.undo needs a non-empty undo list,
    // and edit.cut a selection with start below end. session.open is enabled even with no
    // document.
    if (auto alias = waveform_alias_for(name)) {
        const std::string_view to = *alias;
        if (to == "waveform.open") return true;
        if (!doc) return false;
        if (to == "waveform.undo") return !doc->undo.empty();
        if (to == "waveform.redo") return !doc->redo.empty();
        if (to == "waveform.cut" || to == "waveform.copy" || to == "waveform.crop" || to == "waveform.delete")
            return doc->selection_start < doc->selection_end;
        if (to == "waveform.paste") return facts.editor.can_paste();
        return true;
    }
    // Whatever is neither handled above nor let through is disabled while the editor is showing.
    if (is_multitrack_only(name)) return false;
    return std::nullopt;
}

namespace {

// The commands the waveform editor lets through to the interface as they are.
constexpr std::array<std::string_view, 16> let_through = {
    "ui.set",         "ui.keys",          "ui.dock",          "ui.dock.reset",    "ui.theme",
    "ui.language",    "app.quit",         "session.new",      "window.about",     "window.shortcuts",
    "window.clip_list", "window.clip_list_view", "window.undo_history", "window.playback_engine",
    "engine.parity",  "engine.commands",
};

struct Alias {
    std::string_view from;
    std::string_view to;
};
constexpr std::array<Alias, 13> aliases = {{
    {"edit.cut", "waveform.cut"},
    {"edit.copy", "waveform.copy"},
    {"edit.paste", "waveform.paste"},
    {"edit.clear", "waveform.delete"},
    {"edit.undo", "waveform.undo"},
    {"edit.redo", "waveform.redo"},
    {"edit.select", "waveform.select"},
    {"edit.insert_silence", "waveform.silence"},
    {"edit.trim_to_selection", "waveform.crop"},
    {"session.open", "waveform.open"},
    {"file.import_audio", "waveform.open"},
    {"session.save", "waveform.save"},
    {"session.save_as", "waveform.save"},
}};

}  // namespace

// An unknown name gives nullopt. The returned view refers to a string literal in the table, so it
// stays valid.
std::optional<std::string_view> waveform_alias_for(std::string_view name) {
    for (const Alias& a : aliases)
        if (a.from == name) return a.to;
    return std::nullopt;
}

bool is_multitrack_only(std::string_view name) {
    return std::find(let_through.begin(), let_through.end(), name) == let_through.end();
}

// The upper limit on the start is tested first, so adding 2 cannot overflow. A start of 0 with an
// end of 2 is the shortest range accepted at the beginning of a document.
bool has_fade_selection(const engine::WaveformDocument& doc) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max() - 2;
    return doc.selection_start <= top && doc.selection_end >= doc.selection_start + 2 &&
           doc.selection_end <= doc.frames();
}

}  // namespace wavelark::desktop_ui
