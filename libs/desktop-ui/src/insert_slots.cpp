/*
 * Draws the insert slots of a mixer strip and runs the menus that fill them. The slot widget
 * senses the mouse, paints the slot's state and opens a popup; the popup's rows turn into commands
 * sent through the CommandSink, so the track is not changed here directly. Plugin choices pass
 * through nested menus, from format to vendor to plugin, and the picked id travels back up through
 * one optional that stays empty until a row is clicked. The menus are rebuilt on each call, so
 * lists, sorting and widths are worked out anew while they are open.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "plugin_slot_text.hpp"
#include "shared_helpers.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::desktop_ui {

namespace {


// One row's sort keys, made once per sort.
struct SortKey {
    // Both keys are lower-cased copies used for comparing; the rows keep their own spelling for
    // display.
    std::string vendor;
    std::string name;
};

// The width that fits the longest label, so the scroll area does not
// follow the menu it sits in (which fits itself to its content).
float labels_width(std::span<const std::string> labels) {
    float w = 0.0f;
    for (const std::string& l : labels) w = std::max(w, ImGui::CalcTextSize(l.c_str()).x);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Beyond the text itself: padding on both sides, the scrollbar, and two font sizes of slack.
    return w + style.FramePadding.x * 2.0f + style.ScrollbarSize + ImGui::GetFontSize() * 2.0f;
}

// A scroll area at most `limit` high for `rows` menu rows; false when it is
// not needed because everything fits.
bool begin_menu_scroll(const char* salt, std::size_t rows, float limit, float width) {
    // Forty rows of 20 pixels need 800, so a limit of 600 opens the scroll area and a limit of 900
    // does not.
    const float height = static_cast<float>(rows) * ImGui::GetTextLineHeightWithSpacing();
    if (height <= limit) return false;
    // ImGui wants EndChild whatever BeginChild returns, so its result is ignored; callers call
    // EndChild exactly when this function returns true.
    ImGui::BeginChild(salt, ImVec2(width, limit), false);
    return true;
}

}  // namespace

// A track and slot pair is listed once; asking again for a window already in the list changes
// nothing, not even its place.
void open_plugin_window(UiState& ui, std::uint64_t track, std::uint64_t slot) {
    auto& windows = ui.plugin_windows;
    const PluginWindow w{track, slot};
    if (std::find(windows.begin(), windows.end(), w) == windows.end()) windows.push_back(w);
}

ImU32 hovered_fill(ImU32 fill) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<float>((fill >> shift) & 0xffu);
        // Each byte is scaled by 1.3, rounded and capped at 255: 0x1d (29) becomes 38, 0xf8
        // becomes 255. The cap also keeps a byte from spilling into the next one, and a full alpha
        // of 255 stays 255.
        const auto v = std::min<std::uint32_t>(255u, static_cast<std::uint32_t>(c * 1.3f + 0.5f));
        out |= v << shift;
    }
    return out;
}

ImU32 insert_slot_fill(bool has_insert, bool bypassed, bool hovered) {
    // An empty slot is decided first, so the bypass flag matters only when there is an insert.
    const ImU32 fill = !has_insert ? detail::themed(0xf8f9fb, 0x1d1d1d)
                       : bypassed  ? detail::themed(0xf0deba, 0x46381e)
                                   : detail::themed(0xcedaec, 0x343e50);
    return hovered ? hovered_fill(fill) : fill;
}

std::string insert_slot_label(std::string_view short_name) {
    // The Thai catalogue's "Insert: {}" entries take this place once it lands.
    return translate(short_name);
}

std::string insert_slot_absent_label(const model::Insert& insert, engine::PluginAbsence why) {
    // The mark comes before the name, so when the slot is too narrow the clipping takes the end of
    // the name and leaves the mark readable.
    return fmt::format("{} {}", translate(why == engine::PluginAbsence::Held ? "(crashed)" : "(missing)"),
                       engine::absent_plugin_label(insert.plugin, insert.plugin_name.value_or(std::string())));
}

std::string insert_slot_absent_tooltip(std::string_view plugin_id, engine::PluginAbsence why) {
    if (why == engine::PluginAbsence::Held)
        return fmt::format(fmt::runtime(translate("{} ended the last run and stays bypassed until the plugins are "
                                                  "rescanned")),
                           plugin_id);
    return fmt::format(fmt::runtime(translate("{} is not installed; the insert keeps its settings")), plugin_id);
}

// Senses first, paints second, and handles tooltip, click and popup last. The later steps also run
// for a slot that is out of view, so its open menu does not vanish when the strip scrolls.
void insert_slot_widget(CommandSink& sink, const model::Track& track, std::uint64_t slot, ImVec2 min, ImVec2 max) {
    const auto& inserts = track.mixer.inserts;
    // Null both for a slot past the end of the list and for an empty entry. The pointer refers
    // into the track, so it holds only while the inserts stay unchanged.
    const model::Insert* insert = slot < inserts.size() && inserts[slot] ? &*inserts[slot] : nullptr;
    // Track and slot together keep the ids of neighbouring slots apart; the popup's id is formed
    // under this one too, so opening and showing the menu both have to happen before PopID.
    ImGui::PushID(fmt::format("ins:{}:{}", track.id, slot).c_str());
    const ImGuiID id = ImGui::GetID("slot");
    const WidgetResponse r = sense_rect(id, min, max);
    // A slot scrolled out of view still senses its menu but paints nothing.
    const bool visible = ImGui::IsItemVisible();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (visible) {
        painter.AddRectFilled(min, max, insert_slot_fill(insert != nullptr, insert && insert->bypass, r.hovered), 2.0f);
        painter.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                        detail::themed(0xafb3bb, 0x101010), 2.0f, ImDrawFlags_RoundCornersAll, 1.0f);
    }

    const dsp::PluginInfo* info = insert ? engine::find_plugin_info(insert->plugin) : nullptr;
    // Absence is looked up only when the catalogue lookup found nothing for an insert.
    const std::optional<engine::PluginAbsence> absent =
        insert && !info ? engine::plugin_absence(insert->plugin) : std::nullopt;
    // The empty branch skips painting and nothing else. After it come the absent plugin's label,
    // aligned left, then the centred short name, and last a dot for an empty slot or an insert
    // with no short name to show.
    if (!visible) {
    } else if (absent) {
        // The stored name behind the mark, as much of it as the slot holds.
        const std::string label = insert_slot_absent_label(*insert, *absent);
        const float size = 10.5f;
        const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
        const ImVec2 at(min.x + 4.0f, (min.y + max.y - extent.y) * 0.5f);
        painter.PushClipRect(min, max, true);
        painter.AddText(ImGui::GetFont(), size, at, detail::themed(0xb3261e, 0xff8a80), label.c_str());
        note_text_cell(label, at, ImVec2(at.x + extent.x, at.y + extent.y), min, max);
        painter.PopClipRect();
    } else if (info && !info->short_name.empty()) {
        const std::string label = insert_slot_label(info->short_name);
        const float size = 10.5f;
        const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
        painter.PushClipRect(min, max, true);
        painter.AddText(ImGui::GetFont(), size,
                        ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f),
                        detail::themed(0x232428, 0xc6c6c6), label.c_str());
        painter.PopClipRect();
    } else {
        painter.AddCircleFilled(ImVec2(min.x + 6.0f, (min.y + max.y) * 0.5f), 1.5f, detail::themed(0x5f626a, 0x8a8a8a));
    }

    // The absence text goes first, since an absent insert would also match the general hint below.
    if (insert && absent && r.hovered)
        ImGui::SetTooltip("%s", insert_slot_absent_tooltip(insert->plugin, *absent).c_str());
    else if (insert && r.hovered)
        ImGui::SetTooltip("%s", translate("Click: open plugin \u00b7 right-click: change").c_str());
    const char* menu = "insert-slot-menu";
    // Opens for empty slots as well, which is how a first insert is chosen; the left click below
    // acts on filled slots only.
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu);
    // A primary press outside the open menu closes it (the toolkit's rule).
    if (r.clicked && insert) sink.request(OpenPluginWindow{track.id, slot});
    // The menus' own look, with the room around the rows that the dock's
    // windows leave out.
    if (ImGui::IsPopupOpen(menu)) {
        push_menu_style();
        // ImGui reads the window padding when the popup begins, so it is pushed before BeginPopup.
        // The pops stand outside the inner condition to stay balanced when BeginPopup returns
        // false.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(menu_window_padding, menu_window_padding));
        if (ImGui::BeginPopup(menu)) {
            insert_slot_menu(sink, track.id, slot, insert != nullptr);
            ImGui::EndPopup();
        }
        ImGui::PopStyleVar();
        pop_menu_style();
    }
    ImGui::PopID();
}

// Labels are picked by the category's numeric value, so their order has to follow the enum: 3
// gives "Reverb". A value past the end gives "Other".
std::string_view plugin_category_label(dsp::PluginCategory category) {
    static constexpr std::string_view labels[] = {"EQ",       "Dynamics", "Pitch Shift", "Reverb",
                                                  "Delay",    "Modulation", "Harmonic", "Dither",
                                                  "Instrument", "Restoration", "Other"};
    const auto i = static_cast<std::size_t>(category);
    return i < std::size(labels) ? labels[i] : labels[10];
}

// Categories come in order of first appearance in the catalogue, without repeats: EQ, Reverb, EQ
// gives EQ, Reverb. Built from the effects themselves, the list has no category that would open an
// empty menu.
std::vector<dsp::PluginCategory> builtin_effect_categories() {
    std::vector<dsp::PluginCategory> out;
    for (const dsp::PluginInfo& info : dsp::builtin_catalogue())
        if (!info.is_instrument && std::find(out.begin(), out.end(), info.category) == out.end())
            out.push_back(info.category);
    return out;
}

void insert_slot_menu(CommandSink& sink, std::uint64_t track, std::uint64_t slot, bool has_insert) {
    const Json target{{"track", track}, {"slot", slot}};
    // Each row's label is listed with the room it has (text_cells.hpp).
    const auto item = [](const std::string& label) {
        const MenuRowText row;
        const bool clicked = ImGui::MenuItem(label.c_str());
        row.note(label);
        return clicked;
    };
    if (has_insert) {
        if (item(translate("Bypass"))) (void)sink.run("mix.insert_bypass", target);
        if (item(translate("no insert"))) (void)sink.run("mix.insert_remove", target);
        ImGui::Separator();
    }
    for (const dsp::PluginCategory category : builtin_effect_categories()) {
        const std::string label = translate(plugin_category_label(category));
        const MenuRowText row;
        const bool open = ImGui::BeginMenu(label.c_str());
        // Noted before the open check, so the label is recorded for closed submenus too.
        row.note(label);
        if (open) {
            builtin_insert_menu(sink, category, track, slot);
            ImGui::EndMenu();
        }
    }
    // Holds an id only on the pass in which a plugin row was clicked, so one click sends one
    // insert command. A refused command is reported to the user through the sink.
    if (const std::optional<std::string> id = plugin_format_menus(false)) {
        const UiResult result = sink.run("mix.insert", Json{{"track", track}, {"slot", slot}, {"plugin", *id}});
        if (!result) sink.report(result.error());
    }
}

std::vector<PluginRow> clap_plugin_rows(bool instruments) { return plugin_rows_of(mix::clap_plugin_list(false), instruments); }
std::vector<PluginRow> vst3_plugin_rows(bool instruments) { return plugin_rows_of(mix::vst3_plugin_list(false), instruments); }

// Orders by vendor, then by name, ignoring case, so "acme" comes before "Beta", where a plain byte
// comparison would put the capital first. Rows with equal keys keep their incoming order, so the
// menu does not reshuffle between frames.
void sort_plugin_rows(std::vector<PluginRow>& rows) {
    if (rows.size() < 2) return;
    std::vector<SortKey> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = {base::unicode_lower(rows[i].vendor), base::unicode_lower(rows[i].name)};
    // Indices move, the keys stay put.
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const SortKey& x = keys[a];
        const SortKey& y = keys[b];
        if (const int c = x.vendor.compare(y.vendor); c != 0) return c < 0;
        return x.name < y.name;
    });
    std::vector<PluginRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in the order, so no row is moved from twice.
    for (const std::uint32_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

float plugin_menu_height_limit() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Leaves 80 pixels of the work area free but never goes below 160: a height of 900 gives 820,
    // a height of 200 gives 160.
    return std::max(viewport->WorkSize.y - 80.0f, 160.0f);
}

void plugin_scroll_section(float limit, std::span<const PluginRow> rows, std::string_view vendor,
                           std::optional<std::string>& choice) {
    // Collected ahead of drawing because the scroll area needs the row count and the widest name
    // before its first row.
    std::vector<std::string> names;
    for (const PluginRow& row : rows)
        if (row.vendor == vendor) names.push_back(row.name);
    const bool scrolls = begin_menu_scroll("plugins", names.size(), limit, labels_width(names));
    int index = 0;
    for (const PluginRow& row : rows) {
        if (row.vendor != vendor) continue;
        // A running number as id keeps two plugins of the same name apart.
        ImGui::PushID(index++);
        if (ImGui::MenuItem(row.name.c_str())) choice = row.id;
        ImGui::PopID();
    }
    if (scrolls) ImGui::EndChild();
}

// Takes its own copy of the rows because it sorts them. The result is empty unless a plugin was
// clicked during this call.
std::optional<std::string> plugin_vendor_menu(std::vector<PluginRow> rows, std::string_view empty_text) {
    if (rows.empty()) {
        ImGui::TextUnformatted(translate(empty_text).c_str());
        return std::nullopt;
    }
    sort_plugin_rows(rows);
    // One entry per run of one vendor text: the run's first row.
    std::vector<std::size_t> firsts;
    // Relies on the sort having put equal vendors side by side: vendors A, A, B give the first
    // rows 0 and 2.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i].vendor != rows[i - 1].vendor) firsts.push_back(i);
    std::vector<std::string> labels;
    labels.reserve(firsts.size());
    for (const std::size_t i : firsts)
        labels.push_back(translate(rows[i].vendor.empty() ? std::string_view("Unknown vendor") : rows[i].vendor));

    const float limit = plugin_menu_height_limit();
    std::optional<std::string> choice;
    const bool scrolls = begin_menu_scroll("vendors", labels.size(), limit, labels_width(labels));
    // Submits just the entries in view, which keeps a long vendor list cheap. The clipper works
    // with one common row height, so an entry must not grow taller than the others.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(labels.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // Ids go by position, so two vendors whose labels read the same still open separate
            // submenus.
            ImGui::PushID(i);
            if (ImGui::BeginMenu(labels[static_cast<std::size_t>(i)].c_str())) {
                plugin_scroll_section(limit, rows, rows[firsts[static_cast<std::size_t>(i)]].vendor, choice);
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
    }
    if (scrolls) ImGui::EndChild();
    return choice;
}

// The lists wait for a scan that runs: the menu says so instead of waiting.
bool scanning_note() {
    if (!mix::plugin_scan_running()) return false;
    ImGui::TextUnformatted(translate("Scanning plug-ins\u2026").c_str());
    return true;
}

void clap_plugin_section(bool instruments, std::optional<std::string>& choice) {
    if (scanning_note()) return;
    // Assigned only when an id came back, so a pass without a click does not wipe a choice the
    // other format has made.
    if (auto id = plugin_vendor_menu(clap_plugin_rows(instruments), "No CLAP plugins found")) choice = std::move(id);
}

void vst3_plugin_section(bool instruments, std::optional<std::string>& choice) {
    if (scanning_note()) return;
    if (auto id = plugin_vendor_menu(vst3_plugin_rows(instruments), "No VST3 plugins found")) choice = std::move(id);
}

std::optional<std::string> plugin_format_menus(bool instruments) {
    std::optional<std::string> choice;
    // Takes the section as a plain function pointer and calls it only while its submenu is open,
    // so a closed format does not fetch its plugin list.
    const auto format = [&](std::string_view name, void (*section)(bool, std::optional<std::string>&)) {
        const std::string label = translate(name);
        const MenuRowText row;
        const bool open = ImGui::BeginMenu(label.c_str());
        row.note(label);
        if (!open) return;
        section(instruments, choice);
        ImGui::EndMenu();
    };
    format("CLAP", clap_plugin_section);
    format("VST3", vst3_plugin_section);
    return choice;
}

std::optional<std::string> plugin_list_menu(bool instruments) { return plugin_format_menus(instruments); }

void strip_section_caption(float left, float top, float right, std::string_view text) {
    ImFont* font = heading_font();
    const std::string label = translate(text);
    const float size = 10.0f;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
    // Centres the text in a band 14 high: a text 10 high starts 2 below the top. The same band is
    // passed on as the cell's bounds below, so the 7 and the 14 have to change together.
    const ImVec2 at((left + right - extent.x) * 0.5f, top + 7.0f - extent.y * 0.5f);
    ImGui::GetWindowDrawList()->AddText(font, size, at, detail::themed(0x5f626a, 0xc8c8c8), label.c_str());
    note_text_cell(label, at, ImVec2(at.x + extent.x, at.y + extent.y), ImVec2(left, top), ImVec2(right, top + 14.0f));
}

}  // namespace wavelark::desktop_ui
