// The Keyboard Shortcuts window: the set chooser, the browser note and the
// list of every binding in effect with the set chosen.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>

#include <imgui.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/key_chord.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {

namespace {

// "dir" when it is a signed integer, else 1.
std::int64_t param_dir(const Json& params) {
    // A missing "dir", or one that is not an integer, counts as 1, so a binding without a
    // direction is worded as the positive one.
    if (!params.is_object()) return 1;
    const auto it = params.find("dir");
    if (it == params.end()) return 1;
    // is_number_integer() is also true for unsigned values, so the second test is what sends those
    // on to the range check below.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        // A value above INT64_MAX falls back to 1. A plain cast of 2^63 would come out negative
        // and swap the direction in the label.
        return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 1;
    }
    return 1;
}

// Any string is returned as it stands, known or not. key_target_label compares it with "end" and
// "start", and for "@adjust" treats other text as a third case.
std::string param_edge(const Json& params) {
    if (params.is_object())
        if (const auto it = params.find("edge"); it != params.end() && it->is_string()) return it->get<std::string>();
    return "start";
}

// The switch has no default, so compilers that check enum switches can report an enumerator added
// later. The last return covers a value outside the enumerators.
std::string_view context_name(KeyContext c) {
    switch (c) {
    case KeyContext::Global: return "Global";
    case KeyContext::Multitrack: return "Multitrack";
    case KeyContext::Waveform: return "Waveform";
    }
    return "Global";
}

// The match is on the exact spelling used in the key table, so pass the raw key text and not the
// form converted for display. The result points at a literal and can be kept.
std::optional<std::string_view> alternative_keys(std::string_view keys) {
    if (keys == "Ctrl+N") return "Ctrl+Alt+N";
    if (keys == "Ctrl+W") return "Ctrl+Alt+W";
    if (keys == "Ctrl+T") return "Ctrl+Alt+T";
    return std::nullopt;
}

// A catalogue or registry item with a shortcut, walked in that order.
struct ShortcutItem {
    // The two views borrow their text from the catalogue or registry entry, while the place is
    // owned because arrowed() builds it anew.
    std::string_view shortcut;
    std::string_view label;
    std::string place;  // joined with " › ", untranslated
};

// Swaps each " > " for menu_path_separator and copies the rest byte by byte. A ">" without a space
// on both sides stays as it is.
std::string arrowed(std::string_view path) {
    std::string out;
    // The header has no increment because a step is three bytes after a separator and one byte
    // otherwise.
    for (std::size_t i = 0; i < path.size();) {
        if (path.substr(i).starts_with(" > ")) {
            out += menu_path_separator;
            i += 3;
        } else {
            out += path[i++];
        }
    }
    return out;
}

// Commands come before UI commands, and entries without a shortcut are left out. The order matters
// to extra_shortcuts(), which keeps the first of two items with the same combination.
std::vector<ShortcutItem> shortcut_items() {
    std::vector<ShortcutItem> out;
    for (const engine::CommandSpec& spec : engine::command_catalog())
        if (spec.has_shortcut()) out.push_back({spec.shortcut, spec.title, arrowed(spec.menu)});
    for (const UiCommand& c : UI_COMMANDS)
        if (!c.shortcut.empty()) out.push_back({c.shortcut, c.label, arrowed(c.menu_path)});
    return out;
}

// Whether the default set (or its browser-safe stand-ins) holds the combination.
bool combination_taken(const Shortcut& s) {
    // A KeyChord has one command flag standing for either Cmd or Ctrl, so a shortcut using both
    // cannot be expressed as a chord and counts as free.
    if (s.cmd && s.ctrl) return false;
    // Cmd and Ctrl fold into the same flag, so Ctrl+S and Cmd+S get the same answer.
    return set_claims_chord(KeyChord{.command = s.cmd || s.ctrl, .alt = s.alt, .shift = s.shift, .key = s.key});
}

}  // namespace

// Words a binding by its target and parameters. The first match returns, so the targets with their
// own wording must stay ahead of the catalogue and registry lookups, which would otherwise give
// the general title. A target nobody knows is shown as its own id. For example "edit.nudge" with
// direction -1 gives "Nudge Clip Left".
std::string key_target_label(std::string_view target, const Json& params) {
    const std::int64_t dir = param_dir(params);
    const std::string edge = param_edge(params);
    // Only the sign counts, and 0 goes with the positive wording.
    const auto by_dir = [&](std::string_view negative, std::string_view positive) {
        return std::string(dir < 0 ? negative : positive);
    };
    // Gives a pointer into params, or null when the name is absent or params is not an object. A
    // member that holds a JSON null still gives a pointer.
    const auto member = [&](std::string_view name) -> const Json* {
        if (!params.is_object()) return nullptr;
        const auto it = params.find(name);
        return it == params.end() ? nullptr : &*it;
    };
    if (target == "@go") return edge == "end" ? "Go to Out Point" : "Go to In Point";
    if (target == "@edge")
        return by_dir("Playhead to Previous Marker, Clip or Selection Edge",
                      "Playhead to Next Marker, Clip or Selection Edge");
    if (target == "@snap") return "Toggle Snapping";
    if (target == "@track") return by_dir("Select Previous Track", "Select Next Track");
    if (target == "@group") return "Toggle Group Clips";
    if (target == "@split") return "Split Clips at Playhead";
    if (target == "@razor") return "Razor Tool";
    if (target == "@in_out") return edge == "end" ? "Out Point to Playhead" : "In Point to Playhead";
    if (target == "@ripple") return "Ripple Delete Selected Clips";
    // {"edge": "end", "dir": -1} gives "Adjust Selection End Left". An absent edge has already
    // become "start", so the inward and outward wording needs an edge string that is neither
    // "start" nor "end".
    if (target == "@adjust") {
        if (edge == "end") return by_dir("Adjust Selection End Left", "Adjust Selection End Right");
        if (edge == "start") return by_dir("Adjust Selection Start Left", "Adjust Selection Start Right");
        return dir > 0 ? "Adjust Selection Inward" : "Adjust Selection Outward";
    }
    if (target == "@shuttle") return by_dir("Shuttle Backward", "Shuttle Forward");
    if (target == "@next_clip") return "Select Next Clip";
    if (target == "@clip_track") return by_dir("Move Clip to Track Above", "Move Clip to Track Below");
    if (target == "@track_move") return by_dir("Move Track Up", "Move Track Down");
    if (target == "@clear_selection") return "Clear Time Selection";
    if (target == "edit.tool") {
        const Json* tool = member("tool");
        // The type is tested before the comparison, and any tool other than "grabber", or none,
        // reads as the time selection tool.
        return tool && tool->is_string() && *tool == "grabber" ? "Move Tool" : "Time Selection Tool";
    }
    if (target == "edit.nudge") {
        const Json* d = member("direction");
        // Left needs a negative integer. Unsigned numbers cannot be negative, and a missing or
        // fractional direction reads as right.
        const bool left = d && d->is_number_integer() && !d->is_number_unsigned() && d->get<std::int64_t>() < 0;
        return left ? "Nudge Clip Left" : "Nudge Clip Right";
    }
    if (target == "view.waveform_zoom") {
        // The presence of "value" decides here, whatever it holds, and wins over a "factor" given
        // with it.
        if (member("value")) return "Full Vertical Zoom";
        const Json* f = member("factor");
        // A factor of 0.5 reads as zooming out; 1.0, 2.0 or no number at all reads as zooming in.
        return f && f->is_number() && f->get<double>() < 1.0 ? "Zoom Out Vertically" : "Zoom In Vertically";
    }
    if (target == "track.new") return "Add Audio Track";
    if (target == "window.mix") return "Mix Window";
    if (target == "window.edit") return "Edit Window";
    if (target == "session.new") return "New Session...";
    if (target == "file.import_audio") return "Import Audio...";
    if (target == "edit.trim_to_selection") return "Trim Clips to Selection";
    if (const engine::CommandSpec* spec = engine::find_command(target)) return std::string(spec->title);
    if (const UiCommand* c = find_ui_command(target)) return std::string(c->label);
    return std::string(target);
}

// Finds the shortcuts that work beside the default set: it walks the items in order and drops
// those that do not parse, those whose combination the set claims, and repeats.
std::vector<std::pair<std::string, std::string>> extra_shortcuts() {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<Shortcut> kept;
    for (const ShortcutItem& item : shortcut_items()) {
        const std::optional<Shortcut> s = parse_shortcut(item.shortcut);
        if (!s || combination_taken(*s)) continue;
        // Parsed shortcuts are compared, not their texts, so two spellings that parse alike count
        // as one. The first item keeps the combination, which puts commands ahead of UI commands.
        if (std::ranges::find(kept, *s) != kept.end()) continue;
        kept.push_back(*s);
        out.emplace_back(std::string(item.shortcut), std::string(item.label));
    }
    return out;
}

// Lists the set's own rows first and then the extras. Extras carry an empty context, which
// shortcut_grid_rows() relies on to tell them apart.
std::vector<ShortcutListEntry> audition_shortcut_list(bool apple_keys) {
    std::vector<ShortcutListEntry> out;
    for (const KeyBinding& row : keyboard_set_lines()) {
        // A row needs both a target and a chord to be listed; the target is dereferenced below, so
        // this test must come first.
        if (!row.target || !row.chord) continue;
        // The false turns off parse exceptions, so malformed text comes back as a discarded value.
        // An empty object then takes its place and the label falls back to its default direction
        // and edge.
        Json params = Json::parse(row.params, nullptr, false);
        if (params.is_discarded()) params = Json::object();
        ShortcutListEntry e;
        e.keys = display_key_text(row.keys, apple_keys);
        // Looks up the table's own key text, since the display text in e.keys may no longer match
        // the spellings alternative_keys() knows.
        if (auto alt = alternative_keys(row.keys)) e.alternative = std::string(*alt);
        e.label = key_target_label(*row.target, params);
        e.context = std::string(context_name(row.context));
        out.push_back(std::move(e));
    }
    for (auto& [keys, label] : extra_shortcuts())
        out.push_back({platform_shortcut_text(keys, apple_keys), std::move(label), {}, std::nullopt});
    return out;
}

// Builds the three grid columns: keys, label and place. For the original set the place is a menu
// path and fullscreen has no effect; otherwise it is a context name, or the extra mark.
std::vector<ShortcutGridRow> shortcut_grid_rows(bool original, bool apple_keys, bool fullscreen) {
    std::vector<ShortcutGridRow> out;
    if (original) {
        for (ShortcutItem& item : shortcut_items())
            out.push_back({platform_shortcut_text(item.shortcut, apple_keys), std::string(item.label),
                           std::move(item.place)});
        return out;
    }
    for (ShortcutListEntry& e : audition_shortcut_list(apple_keys)) {
        std::string keys = std::move(e.keys);
        // The web keys are added in brackets only where full screen is on offer, so a Ctrl+N row
        // takes a form like "Ctrl+N  (Ctrl+Alt+N)".
        if (e.alternative && fullscreen) keys += "  (" + display_key_text(*e.alternative, apple_keys) + ")";
        out.push_back({std::move(keys), std::move(e.label),
                       e.context.empty() ? std::string("Tovrin Audio extra") : std::move(e.context)});
    }
    return out;
}

namespace {

// A selectable label as wide as its text.
bool set_label(const std::string& text, bool selected) {
    // A width of 0 would stretch the selectable over the rest of the line and leave no room for
    // the next label placed by SameLine.
    return ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None,
                             ImVec2(ImGui::CalcTextSize(text.c_str()).x, 0.0f));
}

// Draws both set names on one line with the current one marked. Any key setting other than
// "original" counts as the default set.
void shortcut_set_row(const UiState& ui, CommandSink& sink) {
    const bool original = ui.keys == "original";
    ImGui::TextUnformatted(translate("Shortcut set:").c_str());
    ImGui::SameLine();
    // set_label() must stay the first operand: it draws the label, and the other order would skip
    // drawing it whenever its set is already chosen. A click on the chosen set sends nothing.
    if (set_label(translate("Adobe Audition (default)"), !original) && original)
        (void)sink.run("ui.keys", Json{{"keys", "audition"}});
    ImGui::SameLine();
    if (set_label(translate("Tovrin Audio original set"), original) && !original)
        (void)sink.run("ui.keys", Json{{"keys", "original"}});
}

void browser_keys_note(CommandSink& sink) {
    // A wrap position of 0 wraps at the edge of the window's content region. The push needs its
    // pop, or later text would wrap too.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(translate("In the browser, Ctrl+N, Ctrl+W and Ctrl+T reach Tovrin Audio only in full "
                                     "screen. Go full screen for every Audition key, or use the web keys in "
                                     "brackets.")
                               .c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button(translate("Full Screen").c_str())) sink.request(RunHostCommand{"qel.fullscreen"});
}

}  // namespace

// Draws from the frame's state alone: a click on a set name goes out as a command, and the rows
// below still follow the set read at the top of this call.
void draw_shortcuts(const FrameContext& frame, CommandSink& sink) {
    const UiState& ui = frame.ui;
    constexpr bool apple_keys = platform_is_macos;
    const bool original = ui.keys == "original";
    // The host offering this command is the sign used for running in a browser. It brings up both
    // the note and the bracketed web keys.
    const bool fullscreen = frame.live.host_command_offered("qel.fullscreen");
    shortcut_set_row(ui, sink);
    if (fullscreen && !original) browser_keys_note(sink);
    ImGui::Separator();
    const std::vector<ShortcutGridRow> rows = shortcut_grid_rows(original, apple_keys, fullscreen);
    // Each column as wide as its widest text over every row, not only the
    // rows in view, so a description never runs into the menu column and
    // the columns keep still while scrolling; a grid wider than the
    // window scrolls sideways.
    const auto place_text = [&](const ShortcutGridRow& row) {
        // Menu paths and context names take different translation calls. Measuring and drawing
        // both go through here, so the width matches the text shown.
        return original ? translate_path(row.place) : translate(row.place);
    };
    std::array<float, 3> widths{};
    ImFont* font = ImGui::GetFont();
    for (const ShortcutGridRow& row : rows) {
        const std::string label = translate(row.label);
        // Keys are measured at 11 points because they are drawn at that size; the other two
        // columns are measured at the current font size.
        widths[0] = std::max(widths[0], font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, row.keys.c_str()).x);
        widths[1] = std::max(widths[1], ImGui::CalcTextSize(label.c_str()).x);
        widths[2] = std::max(widths[2], ImGui::CalcTextSize(place_text(row).c_str()).x);
    }
    if (ImGui::BeginChild("sc_scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        shortcut_grid(UiArea{}, [&] {
            // The clipper submits just the rows in view and works out the rest from one row
            // height, so all rows must stay equally tall.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(rows.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const ShortcutGridRow& row = rows[static_cast<std::size_t>(i)];
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    // Key texts are drawn at 11 points.
                    ImGui::SetWindowFontScale(11.0f / ImGui::GetFont()->FontSize);
                    ImGui::TextUnformatted(row.keys.c_str());
                    // The scale belongs to the window and lasts until changed, so it goes back to
                    // 1 before the label and place are drawn.
                    ImGui::SetWindowFontScale(1.0f);
                    ImGui::TableNextColumn();
                    const std::string label = translate(row.label);
                    ImGui::TextUnformatted(label.c_str());
                    note_text_item(label);
                    ImGui::TableNextColumn();
                    const std::string place = place_text(row);
                    ImGui::TextUnformatted(place.c_str());
                    note_text_item(place);
                }
            }
        }, widths);
    }
    // EndChild is needed even when BeginChild returned false, so it stays outside the if.
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
