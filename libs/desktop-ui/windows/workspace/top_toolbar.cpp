// The toolbar along the top of the workspace: the editor switch, the tools,
// the workspaces and the help search field.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "workspace_draw.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Lays out and draws the top bar and turns its clicks into commands. draw_top_toolbar bundles what
// the groups share into a BarContext, then runs left_group first, because the x it returns bounds
// the right-hand side. The search field and the workspace names then fill the space from the right
// edge leftwards, giving way as it shrinks. In this table the last column is the tool name sent by
// edit.tool; an empty one marks a tool not available yet, and "@razor" is a mode of its own, kept
// apart from the session's tool.
constexpr std::array<ToolbarTool, 8> tools = {{
    {"move", "Move Tool", "V", "grabber"},
    {"razor", "Razor Tool", "R", "@razor"},
    {"slip", "Slip Tool", "Y", ""},
    {"selector", "Time Selection Tool", "T", "selector"},
    {"marquee", "Marquee Selection Tool", "E", ""},
    {"lasso", "Lasso Selection Tool", "D", ""},
    {"brush", "Paintbrush Selection Tool", "P", ""},
    {"heal", "Spot Healing Brush Tool", "B", ""},
}};

// These strings are compared with the last column of the tools table, so the two must agree. A
// tool with no button there, such as "zoom", leaves every button unchecked.
std::string_view tool_name(model::Tool t) {
    switch (t) {
        case model::Tool::Zoom: return "zoom";
        case model::Tool::Trim: return "trim";
        case model::Tool::Selector: return "selector";
        case model::Tool::Grabber: return "grabber";
        case model::Tool::Scrubber: return "scrubber";
        case model::Tool::Pencil: return "pencil";
        case model::Tool::Smart: return "smart";
    }
    return "";
}

struct Palette {
    // draw_top_toolbar fills these by position, so the order here must match its initialiser.
    ImU32 background, selected_segment, icon, hover;
};

// Draws a square button and returns its response. The ImGui id comes from the icon name, so two
// buttons in one window need different icons.
WidgetResponse toolbar_icon_button(const Palette& p, ImVec2 min, float size, std::string_view icon, bool checked,
                                   bool enabled, const std::string& tooltip) {
    const ImVec2 max(min.x + size, min.y + size);
    const ImGuiID id = ImGui::GetID(fmt::format("qel-tb-{}", icon).c_str());
    const WidgetResponse r = sense(id, min, max, enabled);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (enabled && r.hovered) dl->AddRectFilled(min, max, p.hover, 2.0f);
    if (checked) dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), accent, 2.0f, 0, 1.0f);
    const ImU32 colour = checked ? (enabled ? accent : unavailable) : (enabled ? p.icon : unavailable);
    // The icon keeps a margin of a fifth on each side: a 24 px button leaves 4.8 px and an icon
    // 14.4 px wide.
    const float inset = 0.2f * size;
    DrawListPainter painter(*dl);
    paint_workspace_icon(painter, ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), icon, colour);
    report_access_button(id, tooltip, enabled, min, max, checked ? "on" : "");
    hover_text(r, enabled ? tooltip : with_not_yet(tooltip));
    WidgetResponse out = r;
    // Clears the click of a disabled button, so callers can test clicked alone.
    if (!enabled) out.clicked = false;
    return out;
}

// Makes ImGui forget Enter for the rest of the frame, so that the press which submits the search
// isn't taken again by something drawn later. KeysDown is cleared too: left true, it would make
// the next frame count the key from zero and report a new press.
void drop_enter_presses() {
    ImGuiIO& io = ImGui::GetIO();
    for (ImGuiKey k : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        const int index = io.KeyMap[k];
        // ImGui marks a key without a mapping by -1, which must not be used as an index.
        if (index < 0 || index >= IM_ARRAYSIZE(io.KeysDown)) continue;
        io.KeysDown[index] = false;
        io.KeysDownDuration[index] = -1.0f;
        io.KeysDownDurationPrev[index] = -1.0f;
    }
}

}  // namespace

std::span<const ToolbarTool> toolbar_tools() { return tools; }

// Razor mode overrides the session's tool: while it is on, only the razor button is checked,
// whatever tool is current.
bool toolbar_tool_checked(const ToolbarTool& tool, bool razor_mode, model::Tool current) {
    if (tool.tool == "@razor") return razor_mode;
    // Without this test an unavailable tool's empty name would match the empty string tool_name
    // falls back to.
    if (tool.tool.empty()) return false;
    return !razor_mode && tool_name(current) == tool.tool;
}

namespace {

// What the bar's groups share this frame.
struct BarContext {
    // These are references, so a BarContext must not outlive the draw_top_toolbar call that builds
    // it.
    const FrameContext& frame;
    CommandSink& sink;
    const Palette& p;
    ImDrawList* dl;
    float mid;
};

// The editor switch, the spectral buttons and the tools from `x`; the x after them.
float left_group(const BarContext& c, float x) {
    const bool wf = c.frame.waveform_active;
    const Palette& p = c.p;
    ImDrawList* dl = c.dl;
    const float mid = c.mid;
    // Captures x by reference, so each call gives the top left corner at the present x for an item
    // of height h centred on the bar.
    const auto at = [&](float h) { return ImVec2(x, mid - h * 0.5f); };
    for (const bool waveform_segment : {true, false}) {
        const bool selected = waveform_segment == wf;
        const std::string label = translate(waveform_segment ? "Waveform" : "Multitrack");
        const ImU32 colour = selected ? accent : unavailable;
        // The extra 34 px hold the icon, with the text starting 28 px in, and 6 px after the text.
        const float w = text_size(12.0f, label).x + 34.0f;
        const ImVec2 a = at(22.0f), z(a.x + w, a.y + 22.0f);
        const ImGuiID id = ImGui::GetID(waveform_segment ? "qel-switch-waveform" : "qel-switch-multitrack");
        const WidgetResponse r = sense(id, a, z, true);
        dl->AddRectFilled(a, z, selected ? p.selected_segment : p.background, 2.0f);
        DrawListPainter painter(*dl);
        const float cx = a.x + 14.0f;
        paint_workspace_icon(painter, ImVec2(cx - 8.0f, mid - 7.0f), ImVec2(cx + 8.0f, mid + 7.0f),
                             waveform_segment ? "view_waveform" : "view_multitrack", colour);
        text_left(dl, a.x + 28.0f, mid, 12.0f, label, colour);
        const std::string tip = translate(waveform_segment ? "Waveform Editor (9)" : "Multitrack Editor (0)");
        report_access_button(id, tip, true, a, z, selected ? "on" : "");
        hover_text(r, tip);
        if (r.clicked) (void)c.sink.run("waveform.mode", Json{{"waveform", waveform_segment}});
        x = z.x + 2.0f;
    }
    x += 14.0f;
    for (const auto& [icon, tip] : {std::pair<std::string_view, std::string_view>{"spectral", "Show Spectral Frequency Display (Shift+D)"},
                                    {"pitch", "Show Spectral Pitch Display"}}) {
        (void)toolbar_icon_button(p, at(24.0f), 24.0f, icon, false, false, translate(tip));
        x += 26.0f;
    }
    x += 14.0f;
    const model::Tool current = c.frame.session->edit.tool;
    for (const ToolbarTool& t : tools) {
        // The tools belong to the multitrack session, so in the Waveform editor they are all
        // disabled, though the current one still shows as checked.
        const bool enabled = !t.tool.empty() && !wf;
        const std::string tip = fmt::format("{} ({})", translate(t.label), t.key);
        const WidgetResponse r = toolbar_icon_button(p, at(24.0f), 24.0f, t.icon,
                                                     toolbar_tool_checked(t, c.frame.ui.razor, current), enabled, tip);
        x += 26.0f;
        if (!r.clicked) continue;
        // The razor isn't a value of edit.tool, so its click goes out as a key target.
        if (t.tool == "@razor") c.sink.request(RunKeyTarget{"@razor", Json::object()});
        else (void)c.sink.run("edit.tool", Json{{"tool", t.tool}});
    }
    return x;
}

// The help search field, `w` wide, ending at `rx`: Enter hands its text to
// the command search.
void search_field(const BarContext& c, TopToolbarState& state, float rx, float w) {
    const float mid = c.mid;
    std::string& text = state.search;
    const float h = ImGui::GetFontSize() + 4.0f;
    ImGui::SetCursorScreenPos(ImVec2(rx - w, mid - h * 0.5f));
    // The wide left padding keeps the typed text clear of the search icon, which is painted over
    // the field afterwards.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(22.0f, 2.0f));
    ImGui::SetNextItemWidth(w);
    text_field("##qel-search-help", translate("Search Help").c_str(), text);
    ImGui::PopStyleVar();
    // Read straight after the field because it speaks of the last item submitted.
    const bool left_field = ImGui::IsItemDeactivated();
    report_access_button(ImGui::GetItemID(), translate("Search Help"), true, ImVec2(rx - w, mid - h * 0.5f),
                         ImVec2(rx, mid + h * 0.5f), "");
    DrawListPainter painter(*c.dl);
    const float cx = rx - w + 11.0f;
    paint_workspace_icon(painter, ImVec2(cx - 6.0f, mid - 6.0f), ImVec2(cx + 6.0f, mid + 6.0f), "search", c.p.icon);
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    // Both are needed: leaving the field by a click keeps the text and opens nothing, and an Enter
    // meant for another widget is ignored.
    if (!left_field || !enter) return;
    drop_enter_presses();
    // The exchange hands the text over and empties the field in one step.
    c.sink.request(OpenCommandSearch{std::exchange(text, std::string())});
}

constexpr float min_search_width = 120.0f;
constexpr std::array<std::string_view, 3> workspace_names = {"Default", "Edit Audio to Video", "Radio Production"};
constexpr float chevrons_room = 18.0f + 6.0f;

// Leaves 4 px before the name and 20 after it, where "Default" has its menu icon.
float workspace_width(std::string_view name) { return text_size(12.0f, translate(name)).x + 24.0f; }

// The workspaces from `rx` leftwards, down to `group_left`. "Default", the
// one that works, keeps its place first; then the chevrons; the names not
// available yet give way, the last first.
void workspaces(const BarContext& c, float rx, float group_left) {
    const float mid = c.mid;
    std::array<float, workspace_names.size()> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = workspace_width(workspace_names[i]);
    float room = rx - group_left;
    // The chevrons are dropped when they and "Default" don't both fit, so "Default" gets the room
    // first.
    const bool chevrons = room >= widths[0] + chevrons_room;
    if (chevrons) room -= chevrons_room;
    std::size_t shown = 0;
    // Stops at the first name that doesn't fit, even if a later one would. With widths of 70, 140
    // and 120 and a room of 300, the chevrons leave 276, "Default" leaves 200 and the second
    // leaves 54, so two names are shown.
    for (; shown < widths.size() && room >= widths[shown]; ++shown) room -= widths[shown] + 6.0f;
    if (chevrons) {
        (void)toolbar_icon_button(c.p, ImVec2(rx - 18.0f, mid - 9.0f), 18.0f, "chevrons", false, false,
                                  translate("More workspaces"));
        rx -= chevrons_room;
    }
    // Drawing goes from the right, so the last shown name comes first and "Default" ends up
    // leftmost. The test before the decrement keeps the unsigned index from wrapping below 0.
    for (std::size_t i = shown; i-- > 0;) {
        const std::string_view name = workspace_names[i];
        const std::string label = translate(name);
        const float w = widths[i];
        const ImVec2 a(rx - w, mid - 11.0f), z(rx, mid + 11.0f);
        const bool is_default = i == 0;
        // Built from the untranslated name, so the id doesn't change with the language.
        const ImGuiID id = ImGui::GetID(fmt::format("qel-workspace-{}", name).c_str());
        const WidgetResponse r = sense(id, a, z, is_default);
        text_left(c.dl, a.x + 4.0f, mid, 12.0f, label, is_default ? accent : c.p.icon);
        if (is_default) {
            DrawListPainter painter(*c.dl);
            paint_workspace_icon(painter, ImVec2(z.x - 14.0f, mid - 6.0f), ImVec2(z.x - 2.0f, mid + 6.0f), "hamburger", accent);
        }
        const std::string tip = is_default ? translate("Default workspace (click: reset its panels)") : with_not_yet(label);
        report_access_button(id, label, is_default, a, z, is_default ? "on" : "");
        hover_text(r, tip);
        if (is_default && r.clicked) (void)c.sink.run("ui.dock.reset", Json::object());
        rx -= w + 6.0f;
    }
}

}  // namespace

void draw_top_toolbar(const FrameContext& frame, TopToolbarState& state, CommandSink& sink, UiArea area) {
    const bool lt = light(frame);
    const Palette p{themed(lt, col(230, 232, 236), col(35, 35, 35)), themed(lt, col(242, 243, 246), col(22, 22, 22)),
                    themed(lt, col(95, 98, 106), col(138, 138, 138)), themed(lt, col(224, 226, 230), col(48, 48, 48))};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(area.x, area.y), ImVec2(area.x + area.width, area.bottom()), p.background);
    const float left = area.x + 8.0f, right = area.x + area.width - 8.0f;
    const float top = area.y + 2.0f, bottom = area.bottom() - 2.0f;
    const BarContext c{frame, sink, p, dl, (top + bottom) * 0.5f};
    const float group_left = left_group(c, left);

    // The right-hand group, from the right edge leftwards. The search field
    // narrows, down to a width that still reads its hint, before "Default"
    // loses its room.
    float rx = right;
    // What remains after "Default" and the gaps of 6 and 14 px, at most 200. With the right edge
    // at 1000, the left group ending at 700 and "Default" 70 wide, 210 is left and the field gets
    // 200. With the left group ending at 800 only 110 is left, under the minimum of 120, so the
    // field is dropped and the names use its space.
    const float search = std::min(200.0f, rx - group_left - 6.0f - 14.0f - workspace_width(workspace_names[0]));
    if (search >= min_search_width) {
        search_field(c, state, rx, search);
        rx -= search + 6.0f;
    }
    workspaces(c, rx - 14.0f, group_left);
}

}  // namespace wavelark::desktop_ui
