// The live state of a menu-text entry: its check mark, whether it can be
// clicked, and the shortcut shown beside it.

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/key_chord.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/ui/dock.hpp"

namespace wavelark::desktop_ui {
namespace {

// params.x when it is a text; none otherwise.
std::optional<std::string_view> param_text(const Json& params, std::string_view key) {
    // Parameters that are not a JSON object, such as null, have no keys to search and end here. A
    // missing key and a value that is not a text both give none as well, so callers cannot tell
    // these cases apart.
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    // The view points into the string held by `params`, so it is valid only while that JSON value
    // stays alive and unchanged.
    return std::string_view(it->get_ref<const std::string&>());
}

// An absent parameter equals nothing, so an entry without the key is never checked by this test.
bool param_is(const Json& params, std::string_view key, std::string_view value) {
    const auto text = param_text(params, key);
    return text && *text == value;
}

// `menu_row_checked` indexes this table and the next with the numeric value of the edit state's
// enum. Their order and length must follow those enums, or the wrong entry is checked or the read
// runs past the end.
constexpr std::array<std::string_view, 7> tool_names = {"zoom", "trim", "selector", "grabber", "scrubber", "pencil", "smart"};
constexpr std::array<std::string_view, 5> edit_mode_names = {"shuffle", "slip", "spot", "grid", "relative_grid"};

// The window flags that a `window.*` entry checks.
constexpr std::pair<std::string_view, bool UiState::*> window_flags[] = {
    {"window.clip_list", &UiState::show_clip_list},       {"window.transport", &UiState::show_transport},
    {"window.track_list", &UiState::show_tracks_list},    {"window.big_counter", &UiState::show_big_counter},
    {"window.undo_history", &UiState::show_undo_history}, {"window.session_info", &UiState::show_session_info},
    {"window.clip_effects", &UiState::show_clip_effects}, {"window.memory_locations", &UiState::show_memory_locations},
    {"window.metadata", &UiState::show_metadata},
};

// The same scheme for flags kept in the session's edit state. A plain on/off entry needs only a
// row here to get its check mark.
constexpr std::pair<std::string_view, bool model::EditState::*> edit_flags[] = {
    {"options.click", &model::EditState::click},
    {"options.countoff", &model::EditState::countoff},
    {"options.mirrored_midi", &model::EditState::mirrored_midi},
    {"view.grid_lines", &model::EditState::grid_lines},
};

// The host ids that stay live in the waveform editor.
constexpr std::array<std::string_view, 5> help_host_ids = {"help.updates", "help.my_reports", "help.aiAssistant",
                                                           "help.report_problem", "help.aiAssistantConnection"};

using detail::find_track;
using detail::is_timeline;

// No number gives false before the markers are searched, and so does a number that none of them
// carries.
bool has_marker(const model::Session& s, std::optional<std::uint32_t> number) {
    return number && std::ranges::any_of(s.markers, [&](const model::MemoryLocation& m) { return m.number == *number; });
}

// The active waveform document with at least one sample frame.
bool waveform_document_has_audio(const engine::WaveformEditor& editor) {
    const engine::WaveformDocument* doc = editor.active();
    return doc && doc->state.frames() >= 1;
}

// True for a bare command such as "edit.undo" without arguments; false for "dock:x", "@snap", "-"
// and an empty target. Only these entries can be looked up by target alone in
// `menu_row_shortcut_text`, because that lookup takes no arguments.
bool is_plain_command(const MenuRow& item) {
    const bool no_params = !item.params.is_object() || item.params.empty();
    const std::string_view t = item.target;
    return no_params && !t.empty() && t.find(':') == std::string_view::npos && t != "-" && !t.starts_with('@');
}

// The row stores its arguments as text, so they are parsed and compared as JSON values, and
// spacing does not matter. A row without a chord or target, or with text that does not parse,
// matches nothing.
bool same_binding(const KeyBinding& row, const MenuRow& item) {
    if (!row.chord || !row.target || *row.target != item.target) return false;
    auto args = base::parse_json(row.params);
    return args && *args == item.params;
}

// Backspace and Delete count as one key.
bool same_key(const KeyChord& a, const KeyChord& b) {
    // Looked up once, on the first call. Both names must be known to `key_from_name`, since its
    // result is dereferenced directly.
    static const Key backspace = *key_from_name("Backspace");
    static const Key del = *key_from_name("Delete");
    const auto k = [&](Key key) { return key == backspace ? del : key; };
    return a.command == b.command && a.alt == b.alt && a.shift == b.shift && k(a.key) == k(b.key);
}

// The set's row that binds the entry's own key text to its target, if any.
const KeyBinding* own_binding(const MenuRow& item) {
    // Key text that does not parse, including a missing key, means the entry has no key of its
    // own. The pointer returned refers to a row of the keyboard set and is meant for immediate
    // use.
    const auto chord = parse_key_chord(item.keys);
    if (!chord) return nullptr;
    // Target, arguments and chord must all agree. When the set binds the command to a different
    // key, the key text written in the menu no longer counts.
    for (const KeyBinding& row : keyboard_set_lines())
        if (same_binding(row, item) && same_key(*row.chord, *chord)) return &row;
    return nullptr;
}

// Another entry of the same menu already shows `chord` for this target and
// arguments as its own key: an entry of the same command ("Save All" beside
// "Save") does not show it a second time.
bool chord_owned_by_a_sibling(const MenuRow& item, const KeyChord& chord) {
    // Maps the address of each row to the list that holds it, built once on the first call. It
    // relies on the menu lists staying where they are: a copied or rebuilt row has another address
    // and is not found.
    static const std::unordered_map<const MenuRow*, const std::vector<MenuRow>*> menu_of = [] {
        std::unordered_map<const MenuRow*, const std::vector<MenuRow>*> out;
        // The lambda calls itself for the child rows, which needs a named `std::function` captured
        // by reference.
        const std::function<void(const std::vector<MenuRow>&)> walk = [&](const std::vector<MenuRow>& rows) {
            for (const MenuRow& row : rows) {
                out.emplace(&row, &rows);
                walk(row.children);
            }
        };
        walk(menu_bar_rows());
        walk(context_menu_rows());
        return out;
    }();
    const auto menu = menu_of.find(&item);
    // A row outside the menu bar and the context menus has no known siblings, so nothing can own
    // its chord.
    if (menu == menu_of.end()) return false;
    return std::ranges::any_of(*menu->second, [&](const MenuRow& other) {
        // The entry itself is skipped by address. The same target with other arguments is a
        // different action and does not count as a sibling either.
        if (&other == &item || other.target != item.target || other.params != item.params) return false;
        const KeyBinding* row = own_binding(other);
        return row && same_key(*row->chord, chord);
    });
}

}  // namespace

bool dock_panel_shown(const UiState& ui, std::string_view panel) {
    // Case-sensitive: "effectsRack" is not a panel here.
    const auto code = ui::panel_from_arg_id(panel);
    if (!code || ui::panel_arg_id(*code) != panel) return false;
    for (const ui::Panel* p : ui::collect_dock_entries(ui.docking.layout))
        if (*p == *code) return true;
    return false;
}

// The first matching target decides, and a target that no test knows is unchecked. The dock test
// stands last, after the exact names.
bool menu_row_checked(const model::Session& s, const UiState& ui, const ContextTarget& context,
                       const MenuRow& item) {
    const std::string_view t = item.target;
    const Json& p = item.params;
    const model::EditState& e = s.edit;
    using M = model::EditMode;
    if (t == "@snap") return e.edit_mode == M::Grid || e.edit_mode == M::GridRelative;
    if (t == "@razor") return ui.razor;
    // Both conditions must hold: while the main counter shows another format no rate is checked,
    // not even the session's own.
    if (t == "@smpte")
        return e.main_counter == model::TimeFormat::Timecode && param_is(p, "rate", model::label(s.frame_rate));
    if (t == "@toolbar") return !ui.qel_hide_tools;
    // With the razor on, no tool entry is checked, although the edit state still holds a tool.
    if (t == "edit.tool") return !ui.razor && param_is(p, "tool", tool_names[static_cast<std::size_t>(e.tool)]);
    if (t == "edit.mode") return param_is(p, "mode", edit_mode_names[static_cast<std::size_t>(e.edit_mode)]);
    if (t == "view.main_counter") return param_is(p, "format", model::command_id(e.main_counter));
    if (t == "window.mix") return ui.window == MainWindow::Mix;
    if (t == "window.edit") return ui.window == MainWindow::Edit;
    for (const auto& [name, flag] : window_flags)
        if (t == name) return ui.*flag;
    if (t == "@status_bar") return status_part_shown(ui, param_text(p, "part").value_or(""));
    // The mark belongs to the marker the context menu was opened on and is shown for each kind
    // except Selection. No marker in the context, or one that has since gone, leaves it unchecked.
    if (t == "@marker_cue") {
        const auto number = context.marker;
        if (!number) return false;
        for (const model::MemoryLocation& m : s.markers)
            if (m.number == *number) return m.kind != model::MarkerKind::Selection;
        return false;
    }
    if (t == "ui.dock.reset") return item.label == "Default";
    for (const auto& [name, flag] : edit_flags)
        if (t == name) return e.*flag;
    if (t == "options.keyboard_focus") return e.keyboard_focus == "commands";
    if (menu_target_kind(t) == MenuTargetKind::Dock) return dock_panel_shown(ui, menu_target_name(t));
    return false;
}

// The tests run from special to general, and the first that applies answers. The waveform editor's
// rules come before the session's, so the session is read only when they leave the question open.
bool menu_target_enabled(const FrameContext& frame, const MenuRow& item) {
    const std::string_view t = item.target;
    const Json& p = item.params;
    const bool wf = waveform_active(frame.live);
    // `wf` is tested before `live.waveform()` is dereferenced. A dialog of the waveform editor
    // needs audio to work on, so an empty document greys it out.
    if (wf && waveform_dialog_for(t, p)) return waveform_document_has_audio(*frame.live.waveform());
    // Dropping the five characters of "host:" leaves the id to look up. This test must stay above
    // the next one, which turns off the remaining host entries while the waveform editor is
    // active.
    if (t.starts_with("host:") && std::ranges::find(help_host_ids, t.substr(5)) != help_host_ids.end())
        return frame.live.host_command_offered(t.substr(5));
    if (wf && (t.starts_with('@') || t.starts_with("host:"))) return false;
    if (wf && frame.live.waveform()->documents.size() >= 2 && (item.label == "Close All" || item.label == "Save All"))
        return false;
    // An empty answer means the waveform side does not decide this target, and the session's rules
    // below apply.
    if (auto answer = frame.live.waveform_command_enabled(t)) return *answer;

    // The snapshot is held in a local because `s` refers into it for the rest of the function.
    const engine::SessionSnapshot session = frame.live.session();
    const model::Session& s = *session;
    const ContextTarget& ctx = frame_dialogs(frame).context_target;
    if (t.empty() || t == "-") return false;
    if (t == "@split" || t == "@split_all") return std::ranges::any_of(s.tracks, is_timeline);
    // A selection from 100 to 100 is empty and turns the entry off. A missing `range` equals
    // neither text, so the entry stays on.
    if (t == "@mixdown") {
        const auto range = param_text(p, "range");
        if (range == "clips") return !s.edit.selected_clips.empty();
        if (range == "selection") return s.edit.selection.start < s.edit.selection.end;
        return true;
    }
    if (t == "@fx_edit" || t == "@fx_power" || t == "@fx_remove") return context_insert_slot(s, ctx).has_value();
    if (t == "@fx_remove_all" || t == "@fx_rack_power") {
        // A track that no longer exists gives null and turns the entry off, as does a track whose
        // insert slots are all empty.
        const model::Track* track = find_track(s, ctx.track);
        return track && std::ranges::any_of(track->mixer.inserts, [](const auto& slot) { return slot.has_value(); });
    }
    if (t == "@fader_zero") return find_track(s, ctx.track) != nullptr;
    if (t == "@file_close" || t == "@file_place")
        return ctx.source && std::ranges::any_of(s.sources, [&](const auto& src) { return src.id == *ctx.source; });
    if (t == "@marker_cue" || t == "@marker_show" || t == "@marker_delete" || t == "@marker_rename")
        return has_marker(s, ctx.marker);
    if (t == "@select_track_clips" || t == "@select_clips_to_end") return !s.edit.selected_tracks.empty();
    if (t == "@select_around_clips") return !s.edit.selected_clips.empty();
    // Accepts each '@' target not named above, so an entry that needs a condition must be tested
    // before this line.
    if (t.starts_with('@')) return true;
    if (t.starts_with("dock:") || t.starts_with("host:") || t.starts_with("ui.") || t.starts_with("window.") ||
        t == "darurovido.process")
        return true;
    return command_enabled(frame.live, t);
}

// Tries the entry's own key first, then a row of the set with the same target and arguments, then
// the general lookup for plain commands. The last two give way to a sibling that already shows the
// same chord, so one menu does not show a key twice for one action.
std::string menu_row_shortcut_text(const MenuRow& item, bool apple) {
    const bool plain = is_plain_command(item);
    if (original_key_set_active()) return plain ? shortcut_text(item.target, apple) : std::string();

    if (own_binding(item)) return display_key_text(item.keys, apple);
    // With neither key text nor `extra`, the entry shows nothing, and the lookups below are not
    // tried even if its command is bound.
    if (item.keys.empty() && !item.extra) return {};
    // The first matching row settles it: if a sibling owns that chord the text is empty, and later
    // rows are not tried.
    for (const KeyBinding& row : keyboard_set_lines())
        if (same_binding(row, item))
            return chord_owned_by_a_sibling(item, *row.chord) ? std::string() : display_key_text(row.keys, apple);
    if (!plain) return {};
    // The chord is parsed from the non-Apple text whatever `apple` says; only the text returned
    // follows the caller's choice.
    const auto bound = parse_key_chord(shortcut_text(item.target, false));
    return bound && chord_owned_by_a_sibling(item, *bound) ? std::string() : shortcut_text(item.target, apple);
}

std::optional<std::string> menu_undo_redo_label(const AppFacts& live, std::string_view target) {
    const bool undo = target == "edit.undo";
    if (!undo && target != "edit.redo") return std::nullopt;
    std::optional<std::string> title;
    // An active waveform document brings its own history, and the session's is then ignored even
    // if the document's is empty. With no step in the document the result is a plain "Undo",
    // whatever the session could undo.
    const engine::WaveformDocument* doc = waveform_active(live) ? live.waveform()->active() : nullptr;
    if (doc) {
        const auto& list = undo ? doc->undo : doc->redo;
        if (!list.empty()) title = list.back().title;
    } else {
        const std::span<const engine::UndoEntry> stack = undo ? live.undo_stack() : live.redo_stack();
        if (!stack.empty()) title = undo_step_title(stack.back().command, stack.back().title);
    }
    if (!title) return translate(undo ? "Undo" : "Redo");
    // The title goes into the English pattern first and the whole phrase is translated, so
    // `translate` receives text such as "Undo Trim". `fmt::runtime` is needed because the pattern
    // is chosen at run time and cannot be checked at compile time.
    return translate(fmt::format(fmt::runtime(undo ? "Undo {}" : "Redo {}"), *title));
}

}  // namespace wavelark::desktop_ui
