// The "list:" submenus, generated from the current state every frame they
// are open. Each click runs its command through the interface's command
// entry (no unsaved-changes guard); the toolkit closes the menu after it.

#include <array>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui {
namespace {

using detail::run_entry;

// A highlighted choice; true when clicked.
bool choice(const std::string& label, bool highlighted) {
    // Returns the click of this frame alone, so the caller runs its command once. The entry is
    // recorded before the caller can act on the click, with the highlight as its checked state.
    const bool clicked = ImGui::Selectable(label.c_str(), highlighted);
    record_menu_entry(label, "", true, highlighted);
    return clicked;
}

// A row without a highlight. Rows that can be on or off put their mark into the label with
// checked_text, and the record then has the mark in the label and checked as false.
bool plain(const std::string& label, bool enabled = true) {
    const bool clicked = ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
    record_menu_entry(label, "", enabled, false);
    return clicked;
}

std::string checked_text(std::string text, bool checked) {
    return checked ? fmt::format("\u2714 {}", text) : text;
}

void keys_list(const UiState& ui, CommandSink& sink) {
    // Both rows read this one flag, so exactly one of them is highlighted.
    const bool original = mark_original_key_set(ui.keys);
    if (choice(translate("Adobe Audition (default)"), !original)) run_entry(sink, "ui.keys", Json{{"keys", "audition"}});
    if (choice(translate("Tovrin Audio original set"), original)) run_entry(sink, "ui.keys", Json{{"keys", "original"}});
}

void language_list(CommandSink& sink) {
    const Language current = current_language();
    // The two language names are not sent through translate, so each can be found whatever
    // language is set.
    if (choice("English", current == Language::English)) run_entry(sink, "ui.language", Json{{"language", "en"}});
    if (choice("\u0E44\u0E17\u0E22", current == Language::Thai)) run_entry(sink, "ui.language", Json{{"language", "th"}});
}

// Each name serves twice: translated as the row's text, and unchanged as the value sent with the
// command. A final "t" or "." is what musical_grid_label reads as triplet or dotted.
constexpr std::array<std::string_view, 10> musical_values = {"1 bar", "1/2",  "1/4",  "1/8",   "1/16",
                                                             "1/32",  "1/64", "1/8t", "1/16t", "1/4."};
// `unit` becomes the key of the value sent with the command, and `amount` its number. The amount
// is a double for all units, and grid_list turns it into an integer for units other than seconds.
struct TimeValue {
    std::string_view text;
    std::string_view unit;
    double amount;
};
constexpr std::array<TimeValue, 6> time_values = {{{"1 msec", "seconds", 0.001},
                                                   {"10 msec", "seconds", 0.01},
                                                   {"100 msec", "seconds", 0.1},
                                                   {"1 second", "seconds", 1.0},
                                                   {"1 frame", "frames", 1},
                                                   {"100 samples", "samples", 100}}};

}  // namespace

// What GridValue::label gives for a musical value name ("1/8t" is "1/8 note triplet").
std::string musical_grid_label(std::string_view name) {
    std::string_view base = name;
    std::string_view suffix;
    // Traced: "1/4." loses its dot and becomes "1/4 note dotted".
    if (name.ends_with('.')) {
        base.remove_suffix(1);
        suffix = " dotted";
    } else if (name.ends_with('t')) {
        base.remove_suffix(1);
        suffix = " triplet";
    }
    // Only fractions get the word "note", so "1 bar" stays "1 bar".
    if (base.find('/') != std::string_view::npos) return fmt::format("{} note{}", base, suffix);
    return fmt::format("{}{}", base, suffix);
}

// Gives the text that grid_list compares with the current value's label, so 0.01 seconds must read
// "0.010 sec" with three decimals. A unit other than seconds or frames is treated as samples.
std::string time_grid_label(std::string_view unit, double amount) {
    if (unit == "seconds") return fmt::format("{:.3f} sec", amount);
    if (unit == "frames") return fmt::format("{} frame", static_cast<std::int64_t>(amount));
    return fmt::format("{} samples", static_cast<std::int64_t>(amount));
}

namespace {

// One list for both grid and nudge: the flag picks the value compared and the command sent.
void grid_list(const AppFacts& live, CommandSink& sink, bool nudge) {
    const engine::SessionSnapshot session = live.session();
    const model::EditState& e = session->edit;
    // The highlight is found by comparing label texts, not values. If the wording of either side
    // changes, the rows still work but none is highlighted.
    const std::string current = (nudge ? e.nudge : e.grid).label();
    const std::string_view command = nudge ? "view.nudge" : "view.grid";
    for (std::string_view name : musical_values)
        if (choice(translate(name), musical_grid_label(name) == current)) run_entry(sink, command, Json{{"value", name}});
    ImGui::Separator();
    for (const TimeValue& v : time_values) {
        // Skips just the command. The row itself has been drawn by the call in the condition, so
        // the loop goes on to draw the others.
        if (!choice(translate(v.text), time_grid_label(v.unit, v.amount) == current)) continue;
        Json amount = v.unit == "seconds" ? Json(v.amount) : Json(static_cast<std::int64_t>(v.amount));
        // Time values are sent as an object, for example {"value": {"seconds": 0.01}}, while
        // musical ones are sent as a plain name such as {"value": "1/8"}.
        run_entry(sink, command, Json{{"value", Json{{std::string(v.unit), std::move(amount)}}}});
    }
}

// Recall and store use the same command and numbers 1 to 5. The `store` flag alone separates them.
void zoom_presets_list(CommandSink& sink) {
    for (int n = 1; n <= 5; ++n)
        if (plain(translate(fmt::format("Recall Zoom Preset {}", n)))) run_entry(sink, "view.zoom_preset", Json{{"preset", n}});
    ImGui::Separator();
    for (int n = 1; n <= 5; ++n)
        if (plain(translate(fmt::format("Store Zoom Preset {}", n))))
            run_entry(sink, "view.zoom_preset", Json{{"preset", n}, {"store", true}});
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> ruler_menu_names = {{
    {"bars_beats", "Bars|Beats"}, {"min_secs", "Min:Secs"},  {"timecode", "Timecode"},
    {"feet_frames", "Feet+Frames"}, {"samples", "Samples"}, {"tempo", "Tempo"},
    {"meter", "Meter"},           {"key", "Key Signature"}, {"chords", "Chord Symbols"},
}};

}  // namespace

void choose_ruler(const FrameContext& frame, CommandSink& sink, std::string_view rule) {
    const engine::SessionSnapshot session = frame.live.session();
    const auto& listed = session->edit.rulers;
    // Read before any command runs, so the choice below rests on the state the user saw when
    // clicking.
    const bool on = std::ranges::find(listed, rule) != listed.end();
    // While rulers are shown a click toggles: a listed ruler is sent with visible false, an
    // unlisted one with true. While they are hidden, a click never removes a ruler.
    if (frame.ui.qel_rulers) {
        run_entry(sink, "view.ruler", Json{{"ruler", rule}, {"visible", !on}});
        return;
    }
    // Hidden rulers come back first; a ruler already listed needs nothing more.
    (void)sink.run("ui.set", Json{{"qel_rulers", true}});
    if (!on) run_entry(sink, "view.ruler", Json{{"ruler", rule}, {"visible", true}});
}

namespace {

void rulers_list(const FrameContext& frame, CommandSink& sink) {
    const bool shown = frame.ui.qel_rulers;
    if (plain(checked_text(translate("Show Rulers"), shown))) (void)sink.run("ui.set", Json{{"qel_rulers", !shown}});
    ImGui::Separator();
    // Copied, because the snapshot returned here is gone after this statement and a reference into
    // it would dangle.
    const std::vector<std::string> listed = frame.live.session()->edit.rulers;
    for (const auto& [rule, text] : ruler_menu_names) {
        const bool on = std::ranges::find(listed, rule) != listed.end();
        // The mark needs both conditions, so no ruler is marked while rulers are hidden, even if
        // it is listed. choose_ruler treats the click in the same way.
        if (plain(checked_text(translate(text), shown && on))) choose_ruler(frame, sink, rule);
    }
}

void session_files_list(const FrameContext& frame, CommandSink& sink) {
    const model::Session& s = *frame.session;
    const std::int64_t at = current_position(frame);
    int index = 0;
    for (const model::Source& source : s.sources) {
        // Two sources may have the same name, so the index keeps their ids apart.
        ImGui::PushID(index++);
        if (plain(source.name)) {
            Json args{{"source", source.id}, {"at", at}};
            // The first selected track is the destination. With no selection the key is left out
            // of the arguments.
            if (!s.edit.selected_tracks.empty()) args["track"] = s.edit.selected_tracks.front();
            run_entry(sink, "clip.place_source", std::move(args));
            ImGui::PopID();
            // Leaves at once after the command, so the loop does not walk on over sources the
            // command may have changed. The id is popped first to keep the toolkit's stack
            // balanced.
            return;
        }
        ImGui::PopID();
    }
}

void replace_effect_list(const FrameContext& frame, CommandSink& sink) {
    const ContextTarget& ctx = frame_dialogs(frame).context_target;
    // The menu works on the slot that was clicked, so without both a track and a slot it stays
    // empty.
    if (!ctx.track || !ctx.slot) return;
    // Three states: no value if the track is no longer in the session, false for an empty slot,
    // true for a filled one. Only the first draws nothing.
    std::optional<bool> has_insert;
    {
        // The inner block lets go of the snapshot before the slot menu runs, and just the flag is
        // carried out of it.
        const engine::SessionSnapshot session = frame.live.session();
        for (const model::Track& t : session->tracks) {
            if (t.id != *ctx.track) continue;
            const auto& inserts = t.mixer.inserts;
            // The size test must come first. A slot beyond the end of the list counts as empty.
            has_insert = *ctx.slot < inserts.size() && inserts[*ctx.slot];
            break;
        }
    }
    if (has_insert) insert_slot_menu(sink, *ctx.track, *ctx.slot, *has_insert);
}

}  // namespace

// Draws the list that a "list:" row names. An unknown name draws nothing, so its submenu opens
// empty.
void list_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view name) {
    if (name == "keys") keys_list(frame.ui, sink);
    else if (name == "language") language_list(sink);
    else if (name == "grid") grid_list(frame.live, sink, false);
    else if (name == "nudge") grid_list(frame.live, sink, true);
    else if (name == "zoom_presets") zoom_presets_list(sink);
    else if (name == "rulers") rulers_list(frame, sink);
    else if (name == "session_files") session_files_list(frame, sink);
    else if (name == "this_session") {
        // The row shows the session's own name and is disabled unless the context target has a
        // source.
        if (plain(frame.live.session()->name, frame_dialogs(frame).context_target.source.has_value()))
            (void)mix_and_markers_menu(frame, sink, "file_place", Json::object());
    } else if (name == "replace_effect") replace_effect_list(frame, sink);
}

}  // namespace wavelark::desktop_ui
