// The small menu and tool window widgets (menu_widgets.hpp).

#include "wavelark/desktop_ui/menu_widgets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "menu_record.hpp"

namespace wavelark::desktop_ui {

namespace {

// The bar's own light colours, whatever the theme.
constexpr std::pair<ImGuiCol, ImU32> bar_colours[] = {
    {ImGuiCol_Text, rgb(0, 0, 0)},
    {ImGuiCol_TextDisabled, rgb(109, 109, 109)},
    {ImGuiCol_WindowBg, rgb(249, 249, 249)},
    {ImGuiCol_MenuBarBg, rgb(249, 249, 249)},
    {ImGuiCol_PopupBg, rgb(249, 249, 249)},
    {ImGuiCol_Border, rgb(204, 204, 204)},
    {ImGuiCol_Separator, rgb(204, 204, 204)},
    {ImGuiCol_FrameBg, rgb(215, 215, 215)},
    {ImGuiCol_ScrollbarBg, rgb(249, 249, 249)},
    {ImGuiCol_ScrollbarGrab, rgb(204, 204, 204)},
    {ImGuiCol_ScrollbarGrabHovered, rgb(215, 215, 215)},
    {ImGuiCol_ScrollbarGrabActive, rgb(109, 109, 109)},
    {ImGuiCol_Button, rgb(215, 215, 215)},
    {ImGuiCol_ButtonHovered, rgb(204, 232, 255)},
    {ImGuiCol_ButtonActive, rgb(153, 209, 255)},
    {ImGuiCol_Header, rgb(204, 232, 255)},
    {ImGuiCol_HeaderHovered, rgb(204, 232, 255)},
    {ImGuiCol_HeaderActive, rgb(153, 209, 255)},
    {ImGuiCol_NavHighlight, rgb(153, 209, 255)},
};

}  // namespace

// The bar's style for the menus drawn between the two calls (the bar and the context menus).
void push_menu_style() {
    for (const auto& [slot, colour] : bar_colours) ImGui::PushStyleColor(slot, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 3.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
}
void pop_menu_style() {
    // The 5 must match the PushStyleVar calls in push_menu_style, while the colour count follows
    // the table. A mismatch would unbalance ImGui's style stack for the widgets drawn afterwards.
    ImGui::PopStyleVar(5);
    ImGui::PopStyleColor(static_cast<int>(std::size(bar_colours)));
}


std::size_t MenuTargetHash::operator()(const MenuTarget& t) const {
    return std::hash<std::string>{}(t.target) ^ (std::hash<Json>{}(t.params) * 31u);
}

// Collects the target and params pairs of the menu bar's leaf rows, then adds fixed ones.
// Separators, empty targets and "-" stay out.
const MenuTargetSet& more_menu_exclusions() {
    // A function-local static: built exactly once even when two threads ask.
    static const MenuTargetSet set = [] {
        std::vector<const MenuRow*> leaves;
        menu_leaf_rows(menu_bar_rows(), leaves);
        MenuTargetSet out;
        for (const MenuRow* item : leaves)
            if (!item->separator && !item->target.empty() && item->target != "-")
                out.insert(MenuTarget{std::string(item->target), item->params});
        // The empty object is what the parser stores for a row without params, so these entries
        // match such a row.
        for (std::string_view extra : {"track.new", "file.bounce_mix", "window.clip_list_view"})
            out.insert(MenuTarget{std::string(extra), Json::object()});
        for (std::string_view ruler : {"bars_beats", "min_secs", "timecode", "feet_frames", "samples", "tempo", "meter",
                                       "key", "chords", "markers"})
            out.insert(MenuTarget{"view.ruler", Json{{"ruler", ruler}}});
        return out;
    }();
    return set;
}

bool more_menu_excludes(std::string_view target, const Json& params) {
    return more_menu_exclusions().contains(MenuTarget{std::string(target), params});
}

// Takes a factor, not a percentage: 1.25 gives "125 %" and 0.333 gives "33 %".
std::string scale_percent_text(double value) { return fmt::format("{:.0f} %", value * 100.0); }

namespace {

void striped_grid(const char* id, int columns, const std::function<void()>& rows) {
    if (!ImGui::BeginTable(id, columns, ImGuiTableFlags_RowBg)) return;
    if (rows) rows();
    ImGui::EndTable();
}

}  // namespace

void midi_event_grid(UiArea, const std::function<void()>& rows) { striped_grid("evl", 5, rows); }

void shortcut_grid(UiArea, const std::function<void()>& rows, std::span<const float> widths) {
    if (widths.size() != 3) {
        striped_grid("sc", 3, rows);
        return;
    }
    // Every column costs its width plus padding on both sides. Widths of 100, 80 and 120 with a
    // CellPadding.x of 4 total 324, so the table is 324 wide where 300 is available and 500 wide
    // where 500 is.
    const float padding = 2.0f * ImGui::GetStyle().CellPadding.x;
    float total = 0.0f;
    for (const float w : widths) total += w + padding;
    const float room = ImGui::GetContentRegionAvail().x;
    if (!ImGui::BeginTable("sc", 3, ImGuiTableFlags_RowBg, ImVec2(std::max(total, room), 0.0f))) return;
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, widths[0]);
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, widths[1]);
    // This column takes up the spare room; its given width only counts towards the minimum total
    // above.
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
    if (rows) rows();
    ImGui::EndTable();
}

// Draws a border around whatever `issue` submits for each element and returns the number of
// elements, or 0 without an "issues" array. With no callback the empty boxes are still drawn and
// counted.
std::size_t audio_health_issue_list(const Json& report, UiArea, const std::function<void(const Json&)>& issue) {
    if (!report.is_object()) return 0;
    auto it = report.find("issues");
    if (it == report.end() || !it->is_array()) return 0;
    constexpr float margin = 6.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    std::size_t drawn = 0;
    for (const Json& element : *it) {
        ImGui::PushID(static_cast<int>(drawn));
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // The border's size is known only after the contents are laid out, yet it belongs beneath
        // them, so contents go to channel 1 and the border to channel 0. ImGui does not support
        // nested splits on one draw list, so `issue` must not split this one.
        painter->ChannelsSplit(2);
        painter->ChannelsSetCurrent(1);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
        ImGui::BeginGroup();
        if (issue) issue(element);
        ImGui::EndGroup();
        // A box at (100, 50) with contents of 200 by 40 places them from (106, 56) to (306, 96)
        // and so ends at (312, 102).
        const ImVec2 end(ImGui::GetItemRectMax().x + margin, ImGui::GetItemRectMax().y + margin);
        painter->ChannelsSetCurrent(0);
        painter->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                         style.FrameBorderSize > 0.0f ? style.FrameBorderSize : 1.0f);
        painter->ChannelsMerge();
        ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + style.ItemSpacing.y));
        // Moving the cursor alone is not meant to extend the window's contents; submitting an
        // empty item makes the new position count.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        ImGui::PopID();
        ++drawn;
    }
    return drawn;
}

void product_name_label(UiArea) {
    ImGui::TextColored(ImColor(0x6D, 0x6D, 0x6D), "%.*s", static_cast<int>(product_name.size()), product_name.data());
}

void assistant_entry_accessibility(bool enabled) {
    add_item_access_node(std::string(assistant_entry_name), "button", enabled);
}

std::string command_shortcut_text(const CommandSearchEntry& row) {
    return original_key_set_active() ? platform_shortcut_text(row.shortcut, platform_is_macos)
                                     : shortcut_text(row.id, platform_is_macos);
}

void command_shortcut_label(const CommandSearchEntry& row, PackedColor color, UiArea) {
    const std::string text = command_shortcut_text(row);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // The scale is relative to the font's base size: a 20 pixel font gets 0.5 and draws at 10,
    // before any global scale. It stays set on the window, hence the reset to 1 below. The floor
    // of 1 rules out a division by zero.
    ImGui::SetWindowFontScale(10.0f / std::max(1.0f, ImGui::GetFont()->FontSize));
    ImGui::TextUnformatted(text.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
}

void group_track_checklist(std::span<GroupTrackRow> rows) {
    // At most 180 points tall; only the rows in view are laid out.
    const float row = ImGui::GetFrameHeightWithSpacing();
    // With 23 point rows, 5 tracks take 119 points, while 10 would need 234 and so get 180 and
    // scroll.
    const float height = std::min(180.0f, row * static_cast<float>(rows.size()) + 4.0f);
    if (ImGui::BeginChild("group_tracks", ImVec2(260.0f, height))) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), row);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                GroupTrackRow& t = rows[static_cast<std::size_t>(i)];
                // The index keeps tracks with equal names apart, and as it counts through the full
                // list, a row keeps its id while scrolling.
                ImGui::PushID(i);
                // The track's own name, never translated.
                ImGui::Checkbox(fmt::format("{}##t", t.name).c_str(), &t.selected);
                ImGui::PopID();
            }
    }
    // EndChild is due even when BeginChild returned false.
    ImGui::EndChild();
}

namespace {

// This thread's menus of the frame being drawn, and of the last one drawn.
thread_local MenusShown drawing_menus;
thread_local MenusShown last_menus;
// Indexes into drawing_menus.open of the menus open around the current entry.
thread_local std::vector<std::size_t> open_stack;

// The rectangle of the last item; `opened` when that item is a menu button
// whose menu has just begun, which keeps the button's item in the window stack.
ImRect last_item_rect(bool opened) {
    // Beginning a menu starts a new window, which replaces LastItemData; ImGui keeps the parent's
    // copy in the window stack until that window ends.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (opened && !g.CurrentWindowStack.empty()) return g.CurrentWindowStack.back().ParentLastItemDataBackup.Rect;
    return g.LastItemData.Rect;
}

}  // namespace

// Each thread has its own record, so call this on the thread that draws the menus.
MenusShown& menus_being_drawn() { return drawing_menus; }
MenusShown& menus_last_drawn() { return last_menus; }
std::vector<std::size_t>& open_menu_stack() { return open_stack; }

// Must run right after the entry's widget, since the rectangle comes from ImGui's last item. For a
// menu that just opened it must also run before enter_menu, or the button would be listed inside
// its own menu.
void record_entry(std::string label, std::string shortcut, bool enabled, bool checked, bool opened) {
    const ImRect r = last_item_rect(opened);
    MenuEntryShown e{std::move(label), std::move(shortcut), enabled, checked, {r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight()}};
    // A menu button that just opened belongs to the menu around the new one.
    const std::size_t depth = open_stack.size();
    if (depth == 0) drawing_menus.bar.push_back(std::move(e));
    else drawing_menus.open[open_stack[depth - 1]].push_back(std::move(e));
}

// Gives the new menu its own list and makes it current. In an empty record, opening a menu and
// then its submenu leaves the stack at [0, 1]; leaving the submenu returns it to [0], so later
// entries go to list 0 again.
void enter_menu() {
    drawing_menus.open.emplace_back();
    // An index survives the growth of `open`, where a pointer to a list could be left dangling.
    open_stack.push_back(drawing_menus.open.size() - 1);
}
void leave_menu() {
    // Only the stack shrinks; the closed menu's list stays in the record.
    if (!open_stack.empty()) open_stack.pop_back();
}

void begin_menu_record() { enter_menu(); }

void end_menu_record() { leave_menu(); }

void record_menu_entry(std::string label, std::string shortcut, bool enabled, bool checked) {
    record_entry(std::move(label), std::move(shortcut), enabled, checked);
}

void essential_sound_preset_row() {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Preset:").c_str());
    ImGui::SameLine();
    // ImGui reads a zero width as the default and a negative one as a distance from the right
    // edge, so a narrow area is held at 1.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 1.0f));
    if (ImGui::BeginCombo("##qel-es-preset", "")) ImGui::EndCombo();
}

}  // namespace wavelark::desktop_ui
