#pragma once
// The menus and blocks of one track's channel strip and header: routing,
// insert slots and the plug-in choosers, the instrument and send
// destination menus, the sends block, the header submenus and the body of a
// menu-text submenu.
//
// The menus draw into the open menu or pop-up around them (ImGui's current
// window), every frame while it is open, and issue their commands through a
// command sink; beside that a few change one part each (the plug-in windows
// of the interface state, the rename dialog, a plug-in editor). Search texts
// live in a static map by menu, so they last until the program ends and are
// never saved.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

struct MenuRow;

// The slot value of a track's instrument wherever an editor window is meant.
inline constexpr std::uint64_t instrument_editor_slot = ~std::uint64_t{0};

// ---- routing (routing_menus.cpp) ----------------------------------------------------

// The selectors' text of a routing target: "no output", the first output's
// name ("Out 1-2" without one), the bus's name ("bus?" when gone), the path.
std::string route_label(const model::Session& session, const model::Route& route);
// The same for a track's input, whose none reads "no input" as its menu's entry does.
std::string input_route_label(const model::Session& session, const model::Route& route);

// The name of a bus that a routing command will create: the first "Bus n"
// from n = busses + 1 that no bus and no track is called, ignoring ASCII
// case (the commands find busses that way, so a bus "bus 3" takes "Bus 3").
std::string new_bus_name(const model::Session& session);

// The session's busses whose names hold the search text, trimmed and
// ASCII lower-cased on both sides, in session order; all for a blank text.
std::vector<model::Bus> matching_busses(const model::Session& session, std::string_view search);

// The search text of one menu, kept under the id of (tag, a, b) in the
// current toolkit context, for as long as the context lasts.
std::string& menu_search_text(std::string_view tag, std::uint64_t a, std::uint64_t b);
// The one-line search field with the hint "Search buses…".
void bus_search_field(std::string& text);

// A track's input (`input` set) or output menu.
void track_io_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, bool input);

// ---- insert slots and plug-in choosers (insert_slots.cpp) --------------------------

// One row of a hosted chooser.
struct PluginRow {
    std::string id;
    std::string name;
    std::string vendor;
    friend bool operator==(const PluginRow&, const PluginRow&) = default;
};

// The slot's fills by state and hover, in the current theme.
ImU32 insert_slot_fill(bool has_insert, bool bypassed, bool hovered);
// Each channel × 1.3 + 0.5, cut and capped at 255.
ImU32 hovered_fill(ImU32 fill);

// Asks for the plug-in window of (track, slot) unless it is asked for already.
void open_plugin_window(UiState& ui, std::uint64_t track, std::uint64_t slot);
// One insert slot over [min, max] (no layout space): fill, label or dot, a
// click asks the sink for the plug-in's window, a right click opens its menu.
void insert_slot_widget(CommandSink& sink, const model::Track& track, std::uint64_t slot, ImVec2 min, ImVec2 max);
std::string insert_slot_label(std::string_view short_name);
// Bypass and "no insert" (for a filled slot), the built-in categories, the
// hosted choosers.
void insert_slot_menu(CommandSink& sink, std::uint64_t track, std::uint64_t slot, bool has_insert);
// The built-in effects' categories in the order the catalogue first uses them.
std::vector<dsp::PluginCategory> builtin_effect_categories();
std::string_view plugin_category_label(dsp::PluginCategory category);

// The rows of one host's list whose instrument flag equals `instruments`, in
// the host's order.
std::vector<PluginRow> clap_plugin_rows(bool instruments);
std::vector<PluginRow> vst3_plugin_rows(bool instruments);
template <class Description>
std::vector<PluginRow> plugin_rows_of(const std::vector<Description>& list, bool instruments) {
    std::vector<PluginRow> rows;
    rows.reserve(list.size());
    for (const Description& d : list)
        if (d.is_instrument == instruments) rows.push_back({d.id, d.name, d.vendor});
    return rows;
}
// Stable order on (vendor, name), each lower-cased by the full Unicode
// mapping once per row.
void sort_plugin_rows(std::vector<PluginRow>& rows);

// The "CLAP" and "VST3" submenus; the id chosen this frame.
std::optional<std::string> plugin_format_menus(bool instruments);
// The vendor submenus of `rows`; `empty_text` when there are none.
std::optional<std::string> plugin_vendor_menu(std::vector<PluginRow> rows, std::string_view empty_text);
// The vendor chooser's height limit: the window's content height less 80, at least 160.
float plugin_menu_height_limit();

// The submenu bodies: one vendor's plug-ins, and each format's chooser
// (a pick replaces `choice`, none leaves it).
void plugin_scroll_section(float limit, std::span<const PluginRow> rows, std::string_view vendor,
                           std::optional<std::string>& choice);
void clap_plugin_section(bool instruments, std::optional<std::string>& choice);
void vst3_plugin_section(bool instruments, std::optional<std::string>& choice);
// The two sections as the one hosted plug-in picker that the dialogs share.
std::optional<std::string> plugin_list_menu(bool instruments);

// A strip section's caption centred over [left, right] at `top`.
void strip_section_caption(float left, float top, float right, std::string_view text);

// ---- instrument and send destination menus (send_menus.cpp) ------------------------

// The instrument's name, its editor (through the playback side) and the choosers.
void instrument_menu(const AppFacts& live, CommandSink& sink, AudioLinks& links, std::uint64_t track);
// The same with the plug-in editors the frame lends (none: no editor items).
void instrument_menu(const AppFacts& live, CommandSink& sink, PluginEditorWindows* editors, std::uint64_t track);
void send_bus_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                   const std::optional<model::Route>& target);

// ---- sends block (send_menus.cpp) ---------------------------------------------------

// "Rename bus…" makes the rename of the bus's aux track pending in `dialogs`.
// A send's level, pan and flags; "Rename bus…" asks the sink for the rename.
void strip_sends(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                 const model::SendSlot& send);
void send_level_nudges(const model::SendSlot& send, CommandSink& sink, std::uint64_t track, std::uint64_t slot);
void send_flags_row(const model::SendSlot& send, CommandSink& sink, std::uint64_t track, std::uint64_t slot);
// The rows [first, last) of `busses`.
void send_destination_rows(int first, int last, std::span<const model::Bus> busses, const std::optional<model::Route>& target,
                           CommandSink& sink, std::uint64_t track, std::uint64_t slot);
void send_destination_line(const model::Session& session, const model::Route& target);
// The level a nudge button sets: from max(level, -60), kept within -60..12.
float nudged_send_level(float level_db, float step);

// ---- automation mode and send slot menus (strip_menus.cpp) -----------------------

enum class AutomationLabels : std::uint8_t { strip, editor };
void automation_mode_menu(CommandSink& sink, std::uint64_t track, std::uint8_t mode, AutomationLabels labels);
void send_slot_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                    const model::Route& target);
void empty_send_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot);

// ---- track header menus (header_menus.cpp) -------------------------------------------

void builtin_insert_menu(CommandSink& sink, dsp::PluginCategory category, std::uint64_t track, std::uint64_t slot);
void builtin_instrument_menu(std::optional<std::string>& choice);
void track_height_menu(CommandSink& sink, std::uint64_t track);
void track_color_menu(CommandSink& sink, std::uint64_t track);
void playlist_menu(CommandSink& sink, std::uint64_t track, std::span<const std::string> playlists,
                   std::uint64_t active);
void plugin_param_view_menu(CommandSink& sink, const dsp::PluginInfo& plugin, std::uint64_t slot,
                            std::uint64_t track);

}  // namespace wavelark::desktop_ui
