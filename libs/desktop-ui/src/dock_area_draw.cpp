// Drawing the dock: the tree in pre-order (splits, tab groups, stacks), the
// floating windows from the bottom one up, then the drags. Every gesture
// becomes a DockOp in the frame's list; the layout itself is never touched.

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

using ui::DockOp;
using ui::Node;
using ui::Panel;

namespace {

// These name the records kept for each dock id. Code below tests for a running drag by looking up
// the first two, but writes them through set_drag_state and set_group_drag_state, so both routes
// must mean the same entries.
constexpr std::string_view drag_name = "drag";
constexpr std::string_view group_drag_name = "group-drag";
constexpr std::string_view owned_record_name = "owned-interactions";
constexpr std::string_view last_activated_name = "last-activated";

// A tab drag in progress. `start` is where the button went down, `source` the rectangle of the
// group or stack entry the tab came from, and `grab` the press position measured from that
// rectangle's corner: a press at (130, 60) in a source starting at (100, 50) gives (30, 10).
struct DragRecord {
    ImVec2 start;
    DockRect source;
    ImVec2 grab;
    Panel panel = Panel::canvas;
};

// A floating window's move in progress: `rect` is its place before the move, as x, y, width and
// height, and `panel` is one of its panels, by which the window is found again in the layout.
struct GroupDragRecord {
    ui::Rect rect{};
    Panel panel = Panel::canvas;
};

// The records live in the shared drag entries, so `drag_state` and
// `group_drag_state` read what the dock keeps.
void store_drag_record(ImGuiContext* ctx, ImGuiID dock, const DragRecord& r) {
    set_drag_state(ctx, dock,
                   Json{{"start", {r.start.x, r.start.y}},
                        {"source", {r.source.x0, r.source.y0, r.source.x1, r.source.y1}},
                        {"grab", {r.grab.x, r.grab.y}},
                        {"panel", ui::panel_id(r.panel)}});
}

// None for an entry that is not a whole record.
std::optional<DragRecord> read_drag_record(ImGuiContext* ctx, ImGuiID dock) {
    const std::optional<Json> j = drag_state(ctx, dock);
    if (!j || !j->is_object()) return std::nullopt;
    std::array<float, 8> v{};
    std::size_t n = 0;
    // The numbers land in one flat array: start in 0 and 1, source in 2 to 5, grab in 6 and 7. The
    // exact size test on each list keeps n within the eight places.
    for (const auto& [key, size] : {std::pair{"start", 2u}, std::pair{"source", 4u}, std::pair{"grab", 2u}}) {
        const auto it = j->find(key);
        if (it == j->end() || !it->is_array() || it->size() != size) return std::nullopt;
        for (const Json& x : *it) {
            if (!x.is_number()) return std::nullopt;
            v[n++] = x.get<float>();
        }
    }
    const auto panel = j->find("panel");
    const std::optional<Panel> p =
        panel != j->end() && panel->is_string() ? ui::panel_from_id(panel->get<std::string>()) : std::nullopt;
    if (!p) return std::nullopt;
    return DragRecord{{v[0], v[1]}, {v[2], v[3], v[4], v[5]}, {v[6], v[7]}, *p};
}

void store_group_drag(ImGuiContext* ctx, ImGuiID dock, const DockRect& r, Panel panel) {
    // The shared entry holds a width and height where DockRect holds two corners, so the rectangle
    // is converted here and read back in that form.
    set_group_drag_state(ctx, dock, GroupDrag{{r.x0, r.y0, r.width(), r.height()}, static_cast<std::uint8_t>(panel)});
}

std::optional<GroupDragRecord> read_group_drag(ImGuiContext* ctx, ImGuiID dock) {
    const std::optional<GroupDrag> g = group_drag_state(ctx, dock);
    // The flag becomes an enum value below, so a number past the last panel has to be turned away
    // first.
    if (!g || g->flag >= ui::panel_count) return std::nullopt;
    return GroupDragRecord{{g->rect[0], g->rect[1], g->rect[2], g->rect[3]}, static_cast<Panel>(g->flag)};
}

// The frame's lists, kept in the toolkit context's memory so that two
// contexts never share them; none without a context. Their keys are hashed
// once, since nodes are added many times a frame.
DockWidgetId drop_regions_key() {
    static const DockWidgetId key = ImHashStr("wavelark-dock-drop-regions");
    return key;
}
DockWidgetId access_nodes_key() {
    static const DockWidgetId key = ImHashStr("wavelark-dock-access-nodes");
    return key;
}
std::vector<DropRegion>* regions_of_last_frame() {
    return toolkit_slot<std::vector<DropRegion>>(ImGui::GetCurrentContext(), drop_regions_key(), {});
}
std::vector<DockAccessNode>* access_nodes() {
    return toolkit_slot<std::vector<DockAccessNode>>(ImGui::GetCurrentContext(), access_nodes_key(), {});
}
// The frame that last emptied the list, kept in the toolkit context's own
// memory: a dock drawn later in that frame keeps what the menu bar and other
// docks added before it.
constexpr std::string_view access_cleared_name = "access-cleared";
DockWidgetId access_cleared_key() {
    static const DockWidgetId key = ImHashStr("wavelark-access-cleared");
    return key;
}
bool access_nodes_cleared_this_frame() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    // Each step passes a null on, so without a context, or before the first clearing, the answer
    // is false and the frame counter is not asked for.
    const std::any* slot = ctx ? toolkit_record(ctx, access_cleared_key(), access_cleared_name) : nullptr;
    const int* frame = slot ? std::any_cast<int>(slot) : nullptr;
    return frame && *frame == ImGui::GetFrameCount();
}
// A control that accessibility knows by its name alone.
void report_control(ImGuiID id, std::string name) { add_access_node({id, std::move(name)}); }

ImVec2 lo(const DockRect& r) { return {r.x0, r.y0}; }
ImVec2 hi(const DockRect& r) { return {r.x1, r.y1}; }
ImRect im(const DockRect& r) { return ImRect(lo(r), hi(r)); }

// Multiples of 1/32 are exact in binary floating point, so sums and differences of moderate
// coordinates stay exact too. For example, 10.02 becomes 321/32, which is 10.03125.
float round_to_32nds(float v) { return std::round(v * 32.0f) / 32.0f; }

// (dock id, literal, key) hashed into one widget id.
ImGuiID derive(ImGuiID dock, std::string_view literal, const void* key, std::size_t size) {
    // The literal is hashed with the dock id as seed, then the key with that result as seed. Equal
    // inputs give the same id in each frame, which held and focused controls depend on, and the
    // literal keeps a panel's "tab" apart from its "body".
    const ImGuiID seed = ImHashData(literal.data(), literal.size(), dock);
    return size ? ImHashData(key, size, seed) : seed;
}
ImGuiID derive(ImGuiID dock, std::string_view literal, Panel p) {
    const auto key = static_cast<std::uint8_t>(p);
    return derive(dock, literal, &key, 1);
}
ImGuiID derive(ImGuiID dock, std::string_view literal, std::span<const Panel> panels) {
    // The element count is passed as a byte count, which relies on Panel being one byte wide. The
    // order of the panels matters as well: the same tabs rearranged give another id.
    return derive(dock, literal, panels.data(), panels.size());
}
ImGuiID derive_path(ImGuiID dock, const std::vector<bool>& path) {
    // Each step becomes a byte, 0 for the first side and 1 for the second, so first-then-second is
    // hashed as 0, 1, 2 with the marker.
    std::vector<std::uint8_t> bytes(path.begin(), path.end());
    // A marker keeps the empty path apart from no key.
    bytes.push_back(2);
    return derive(dock, "split", bytes.data(), bytes.size());
}

// The toolkit window of a floating panel window; its id is the hash of
// this name, not the area id itself.
using FloatingName = std::array<char, 32>;
FloatingName floating_window_name(ImGuiID area) {
    FloatingName name{};
    // The prefix takes 10 characters and the id 8 hexadecimal digits, 19 bytes with the
    // terminator, so the name fits the 32-byte array uncut.
    std::snprintf(name.data(), name.size(), "##floating%08x", area);
    return name;
}

bool escape_pressed() {
    // The key index is negative when the platform layer has mapped no key to Escape; it must not
    // be used as a position then. Passing false leaves out key repeats, so a held key counts once.
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    return key >= 0 && ImGui::IsKeyPressed(key, false);
}
// Takes this frame's Escape press out of the input so nothing else reacts.
void consume_escape() {
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (key < 0 || key >= 512) return;
    ImGuiIO& io = ImGui::GetIO();
    // Both fields have to change: a press is recognised by its duration, where -1 means not down,
    // and the toolkit works out the next frame's duration from KeysDown.
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1.0f;
}

PackedColor scaled(PackedColor c, float f) {
    PackedColor out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float v = std::round(static_cast<float>((c >> shift) & 0xFFu) * f);
        out |= static_cast<PackedColor>(std::clamp(v, 0.0f, 255.0f)) << shift;
    }
    return out;
}

// The state of one draw_dock_area call. The drawing functions read the layout and style through it
// and add what they find to its lists, which are handed on when the frame ends. It holds
// references to the caller's objects, so it must not outlive that call.
struct DockView {
    DockView(ImGuiID d, const DockStyle& s, const ui::Layout& l, std::string_view t, DockViewer& v)
        : dock(d), style(s), layout(l), title(t), viewer(v) {}
    ImGuiID dock = 0;
    const DockStyle& style;
    const ui::Layout& layout;
    std::string_view title;
    DockViewer& viewer;
    ImFont* font = nullptr;
    // The host window's inner rectangle, in which floating windows and flyouts are kept.
    DockRect content;
    // The sides taken from the root to the node being drawn, false for first and true for second.
    // It names a split both in its separator's id and in the resize operation.
    std::vector<bool> path;
    // Filled in drawing order, docked groups before floating ones, and complete only when
    // process_tab_drag tests the pointer against it.
    std::vector<DropRegion> regions;
    // The list keeps the order for the stored record; the set beside it finds duplicates and
    // answers stop_held_control.
    std::vector<ImGuiID> owned;
    std::unordered_set<ImGuiID> owned_set;
    std::vector<DockOp> ops;
    NodeLimitsCache limits;
    // The panels whose bodies this frame drew, and the one over the document view.
    DockSight sight;
    // This frame's Escape, taken from the input before any body drew.
    bool escape = false;

    ImDrawList* draw() const { return ImGui::GetWindowDrawList(); }

    void own(ImGuiID id) {
        // The limit is tested before the insertion, so once the list is full a new id enters
        // neither container and the two stay equal.
        if (owned.size() >= max_owned_interactions || !owned_set.insert(id).second) return;
        owned.push_back(id);
        // Stored at once too (once each, capped), so a reset in mid-frame
        // knows the id; the last frame's ids stay until the frame's end
        // replaces them, for the controls not drawn yet.
        note_owned_interaction(ImGui::GetCurrentContext(), dock, id);
    }

    std::string panel_text(Panel p) const { return panel_title(p, title); }
};

// A stroke of `width` lying wholly inside `r`: the painter centres strokes
// on a path half a point in, so a wider one is moved in by the rest.
void stroke_inside(ImDrawList* dl, const DockRect& r, PackedColor colour, float width) {
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    // For the inset below, a 3-point stroke moves in by 1 point and a 1-point stroke by none.
    if (!(width > 0.0f)) return;
    const float in = std::max(width * 0.5f - 0.5f, 0.0f);
    dl->AddRect(ImVec2(r.x0 + in, r.y0 + in), ImVec2(r.x1 - in, r.y1 - in), colour, 0.0f, 0, width);
}

void text_centred(ImDrawList* dl, ImFont* font, float size, const DockRect& r, PackedColor colour,
                  std::string_view text) {
    // The huge wrap width keeps the text on one line. Text wider than r starts left of it and is
    // clipped on both sides; rounding the position keeps the glyphs on whole points.
    const ImVec2 ts = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 at(std::round(r.x0 + (r.width() - ts.x) / 2.0f), std::round(r.y0 + (r.height() - ts.y) / 2.0f));
    dl->PushClipRect(lo(r), hi(r), true);
    dl->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    dl->PopClipRect();
}

// A tab label (also a menu row's): one run of text in the dock's font,
// underlined when drawn in the viewer's text colour (the active tab's).
void draw_label(const DockView& view, ImDrawList* dl, const DockRect& r, bool centred, PackedColor colour,
                std::string_view text) {
    const ImVec2 ts = view.font->CalcTextSizeA(view.style.font_size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    const float x = std::round(centred ? r.x0 + (r.width() - ts.x) / 2.0f : r.x0 + 4.0f);
    const float y = std::round(r.y0 + (r.height() - ts.y) / 2.0f);
    dl->PushClipRect(lo(r), hi(r), true);
    dl->AddText(view.font, view.style.font_size, ImVec2(x, y), colour, text.data(), text.data() + text.size());
    if (colour == view.viewer.text_colour()) dl->AddLine(ImVec2(x, y + ts.y), ImVec2(x + ts.x, y + ts.y), colour, 1.0f);
    dl->PopClipRect();
}

// An interactive rectangle; `pressed` on a click released over it.
struct Hit {
    bool pressed = false;
    bool hovered = false;
    bool held = false;
    bool secondary = false;
};
// Tabs let the controls drawn over them (a stack's collapse button, the
// separators) take the pointer; separators reach over the bodies' child areas.
enum class HitKind : std::uint8_t { button, tab, handle };
// Registers the rectangle as a toolkit item and reports what the pointer does with it this frame.
// The item must be unique by id within the frame; pressed, hovered and held come from
// ButtonBehavior, while the right click is tested separately.
Hit interact(ImGuiID id, const DockRect& r, HitKind kind) {
    Hit h;
    const ImRect bb = im(r);
    // A held control stays active while the pointer leaves it.
    ImGui::KeepAliveID(id);
    // ItemAdd refuses an item that is clipped away, and the caller then gets a Hit with all flags
    // false.
    if (!ImGui::ItemAdd(bb, id)) return h;
    int flags = static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<int>(ImGuiButtonFlags_PressedOnClickRelease);
    // A tab needs this flag before the behaviour runs and SetItemAllowOverlap after it; together
    // they let a control submitted later over the same place take the hover. FlattenChildren below
    // lets a handle be hovered where a child window covers it.
    if (kind == HitKind::tab) flags |= static_cast<int>(ImGuiButtonFlags_AllowItemOverlap);
    if (kind == HitKind::handle) flags |= static_cast<int>(ImGuiButtonFlags_FlattenChildren);
    h.pressed = ImGui::ButtonBehavior(bb, id, &h.hovered, &h.held, flags);
    if (kind == HitKind::tab) ImGui::SetItemAllowOverlap();
    h.secondary = h.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    return h;
}

// What resize_handle needs for one separator. `current` and `range` are reported to accessibility
// and checked for sense; they do not limit the movement returned, so the caller has to clamp.
struct HandleSpec {
    float current = 0.0f;
    LengthRange range;
    ImGuiID id = 0;
    std::string_view name;
    DockRect rect;
    ui::SplitAxis axis = ui::SplitAxis::Horizontal;
};

// The separator widget: the pointer's movement along its axis while dragged.
float resize_handle(DockView& view, const HandleSpec& spec) {
    const DockRect& r = spec.rect;
    // A rectangle or range that is not finite or runs backwards makes the separator inert. Its
    // access node is still added, so it does not vanish from that list.
    const bool interactive = std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) &&
                             std::isfinite(r.y1) && r.x0 <= r.x1 && r.y0 <= r.y1 && std::isfinite(spec.current) &&
                             std::isfinite(spec.range.lo) && std::isfinite(spec.range.hi) &&
                             spec.range.lo <= spec.range.hi;
    const bool horizontal = spec.axis == ui::SplitAxis::Horizontal;
    add_access_node({spec.id, std::string(spec.name), true, spec.current, spec.range.lo, spec.range.hi, 8.0f});
    if (!interactive) return 0.0f;
    // The gap alone is thin, so the pointer area reaches 3 points further on both sides across it:
    // a 4-point gap can be grabbed over 10 points. The highlight still fills the gap itself.
    DockRect grown = r;
    if (horizontal) grown.x0 -= 3.0f, grown.x1 += 3.0f;
    else grown.y0 -= 3.0f, grown.y1 += 3.0f;
    const Hit h = interact(spec.id, grown, HitKind::handle);
    if (h.hovered || h.held) ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (h.hovered || h.held || ImGui::GetFocusID() == spec.id)
        view.draw()->AddRectFilled(lo(r), hi(r), view.style.accent);
    if (!h.held) return 0.0f;
    // This is the movement of this one frame, not the distance since the press. Callers add it to
    // the length just drawn, so the sum builds up as their operations are applied.
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    const float delta = horizontal ? d.x : d.y;
    return std::isfinite(delta) ? delta : 0.0f;
}

// Fills the body and lets the viewer draw inside a child window of exactly that size. The panel is
// noted as drawn before the child opens, so it counts in DockSight even if the child is skipped as
// clipped.
void draw_panel_body(DockView& view, Panel panel, const DockRect& r) {
    if (!usable(r)) return;
    view.sight.drawn.push_back(panel);
    view.draw()->AddRectFilled(lo(r), hi(r), view.style.body_fill);
    ImGui::SetCursorScreenPos(lo(r));
    ImGui::PushID(static_cast<int>(derive(view.dock, "body", panel)));
    if (ImGui::BeginChild("body", ImVec2(r.width(), r.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings)) {
        view.viewer.panel_ui(panel, r);
    }
    // EndChild is due even when BeginChild returned false; leaving it out would unbalance the
    // window stack.
    ImGui::EndChild();
    ImGui::PopID();
}

void dock_tab_menu(DockView& view, Panel panel, const ui::PanelCaps& caps, const DockRect& source);

// Draws one tab of a group or a stack header, and turns a click into Activate, a drag into a
// stored record and a right click into the menu. `source` is the whole group or stack entry, not
// the tab: it sizes the floating preview and anchors the Float command.
void draw_tab(DockView& view, Panel panel, const DockRect& r, bool active, const DockRect& source) {
    if (!usable(r)) return;
    const ui::PanelCaps caps = panel_caps(panel);
    const ImGuiID id = derive(view.dock, "tab", panel);
    // Registered before the interaction so that a cancelled drag can recognise this id as the
    // dock's own and release it.
    view.own(id);
    const Hit h = interact(id, r, HitKind::tab);
    ImDrawList* dl = view.draw();
    dl->AddRectFilled(lo(r), hi(r), active || h.hovered ? view.style.tab_fill : view.style.strip_fill);
    const PackedColor colour = active ? view.style.text_colour : view.style.weak_text_colour;
    std::string label = view.panel_text(panel);
    draw_label(view, dl, r, true, colour, label);
    add_access_node({id, std::move(label), false, 0, 0, 0, 0, "", true, active ? "on" : "off", r.x0, r.y0, r.x1, r.y1});
    // The ring lies 2 points in, so the tab must be more than 4 points each way for anything to
    // remain. On a tab 5 points wide the ring is 1 point wide and its stroke is cut to 0.5.
    if (ImGui::GetFocusID() == id && r.width() > 4.0f && r.height() > 4.0f) {
        const DockRect ring{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2};
        dl->AddRect(lo(ring), hi(ring), view.style.accent, 0.0f, 0,
                    std::min(1.0f, std::min(ring.width(), ring.height()) / 2.0f));
    }
    const ImGuiContext* ctx = ImGui::GetCurrentContext();
    // A drag's record is removed in process_tab_drag, after the tabs are drawn. In the frame of
    // the release it is therefore still here, and the release over the tab is not taken for a
    // click as well.
    std::any* record = toolkit_record(ImGui::GetCurrentContext(), view.dock, drag_name);
    if (h.pressed && !record) view.ops.emplace_back(DockOp::Activate{panel});
    if (caps.movable && h.held && !record && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // The press position is used, not the present one, because the pointer has already
        // travelled the toolkit's drag threshold by now. The clamp keeps the grab point inside the
        // source even if the press lies outside it.
        const ImVec2 start = ctx->IO.MouseClickedPos[0];
        const ImVec2 grab(std::clamp(start.x - source.x0, 0.0f, source.width()),
                          std::clamp(start.y - source.y0, 0.0f, source.height()));
        store_drag_record(ImGui::GetCurrentContext(), view.dock, DragRecord{start, source, grab, panel});
    }
    // The popup's id is the tab's plus one; dock_tab_menu works out the same number, and the two
    // must stay in step.
    if (h.secondary) ImGui::OpenPopup(static_cast<ImGuiID>(id + 1));
    dock_tab_menu(view, panel, caps, source);
}

constexpr ImGuiWindowFlags popup_flags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;

// A menu button titled with the panel's title in the dock's text colour, the
// title also its accessible label; true when clicked. The id stays with the
// panel, not with a title that changes.
bool dock_panel_entry(DockView& view, Panel panel, float width, float height) {
    std::string title = view.panel_text(panel);
    // The toolkit hashes the label from the three hash signs on and shows only what stands before
    // them.
    const std::string label = title + "###panel-entry-" + std::to_string(static_cast<int>(panel));
    ImGui::PushStyleColor(ImGuiCol_Text, view.style.text_colour);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    const bool chosen = ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_None, ImVec2(width, height));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // GetItemID refers to the last item submitted, so this has to come before any other item.
    report_control(ImGui::GetItemID(), std::move(title));
    return chosen;
}

// One row per panel in a scroll area at most 360 points high and at least
// 64 × 64; a chosen row closes the menu.
template <class Chosen>
void panel_menu_rows(DockView& view, const char* name, std::span<const Panel> panels, Chosen&& chosen) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float row = view.style.font_size + 2.0f * st.FramePadding.y;
    float widest = 0.0f;
    for (Panel p : panels) {
        const std::string t = view.panel_text(p);
        widest = std::max(widest, view.font->CalcTextSizeA(view.style.font_size, 1e9f, 0.0f, t.c_str()).x + 8.0f);
    }
    // The gaps are one fewer than the rows: three rows of 19 points with a spacing of 4 need 57 +
    // 8 = 65. The max keeps an empty list from giving a negative gap count; its height is then
    // raised to 64.
    const float rows = static_cast<float>(panels.size());
    const float content = rows * row + std::max(rows - 1.0f, 0.0f) * st.ItemSpacing.y;
    const ImVec2 size(std::max(widest + st.ScrollbarSize, 64.0f), std::clamp(content, 64.0f, 360.0f));
    if (ImGui::BeginChild(name, size, false, ImGuiWindowFlags_NoSavedSettings)) {
        for (Panel p : panels)
            if (dock_panel_entry(view, p, widest, row)) {
                // The callback runs inside the popup and before it closes, so it can add
                // operations but should not open another popup at the outer level;
                // draw_collapsed_side handles that case itself.
                chosen(p);
                ImGui::CloseCurrentPopup();
            }
    }
    ImGui::EndChild();
}

// The tab's context menu: Float, Move to group, Close, each shown only when
// the panel may do it (the document view and the mixer get an empty menu).
void dock_tab_menu(DockView& view, Panel panel, const ui::PanelCaps& caps, const DockRect& source) {
    const ImGuiID id = derive(view.dock, "tab", panel) + 1;
    if (!ImGui::IsPopupOpen(id, 0)) return;
    if (!ImGui::BeginPopupEx(id, popup_flags)) return;
    view.viewer.panel_context_menu(panel);
    // The labels arrive translated: the host filled the style.
    if (caps.movable && caps.floatable && ImGui::MenuItem(view.style.float_label.c_str())) {
        // The new window has the source's size and sits 24 points right of and below it, then is
        // fitted into the content area. Nothing moves yet; the operation waits in the list.
        const DockRect moved =
            fit_rect_into({source.x0 + 24, source.y0 + 24, source.x1 + 24, source.y1 + 24}, view.content);
        view.ops.emplace_back(DockOp::Float{panel, {moved.x0, moved.y0, moved.width(), moved.height()}});
    }
    if (caps.movable && ImGui::BeginMenu(view.style.move_label.c_str())) {
        const std::vector<Panel> targets = dock_move_targets(view.layout, panel);
        panel_menu_rows(view, "targets", targets, [&](Panel anchor) {
            view.ops.emplace_back(DockOp::Move{panel, anchor, ui::Placement::tab()});
        });
        ImGui::EndMenu();
    }
    if (caps.closable && ImGui::MenuItem(view.style.close_label.c_str()))
        view.ops.emplace_back(DockOp::Close{panel});
    ImGui::EndPopup();
}

// The overflow button's list of the tabs the strip could not show.
void dock_overflow_list(DockView& view, ImGuiID id, std::span<const Panel> panels, std::span<const std::size_t> hidden) {
    if (!ImGui::BeginPopupEx(id, popup_flags)) return;
    const std::vector<Panel> rows = dock_overflow_panels(hidden, panels);
    panel_menu_rows(view, "hidden", rows, [&](Panel p) {
        view.ops.emplace_back(DockOp::Activate{p});
        // Besides the operation, the choice is recorded so that dock_last_activated can report it
        // after the frame.
        set_toolkit_record(ImGui::GetCurrentContext(), view.dock, last_activated_name, p);
    });
    ImGui::EndPopup();
}

// Draws one group: the header strip, a grip if it floats, the tabs that fit, an overflow button
// for the others, and the active panel's body. It also adds the group's drop region. An active
// index past the end draws nothing.
void draw_tab_group(DockView& view, std::span<const Panel> panels, std::size_t active, const DockRect& r,
                    bool floating) {
    if (active >= panels.size() || !usable(r)) return;
    const ui::PanelCaps caps = panel_caps(panels[active]);
    const DockStyle& s = view.style;
    // A lone panel that can neither move, float nor close and takes no tabs needs no header. Its
    // body fills the group, and its region has no tabs and no header rectangle.
    if (panels.size() == 1 && !caps.movable && !caps.floatable && !caps.closable && !caps.accepts_tabs) {
        draw_panel_body(view, panels[0], r);
        view.regions.push_back({{}, r, std::nullopt, !floating, false, panels[0]});
        return;
    }
    // A group lower than the header gives the strip all its height and leaves the body empty,
    // which draw_panel_body then skips.
    const float hb = std::min(r.y0 + s.header_height, r.y1);
    view.draw()->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, hb), s.strip_fill);
    float start = r.x0;
    if (floating) {
        // The first 12 points of a floating strip are the move grip. The tabs start after it, and
        // so does the region's header, so the grip is not counted as part of the tab row.
        start = std::min(r.x0 + 12.0f, r.x1);
        const DockRect grip{r.x0, r.y0, start, hb};
        const ImGuiID gid = derive(view.dock, "move-group", panels);
        view.own(gid);
        const Hit h = interact(gid, grip, HitKind::handle);
        report_control(gid, s.move_label);
        const float cx = (grip.x0 + grip.x1) / 2.0f, cy = (grip.y0 + grip.y1) / 2.0f;
        view.draw()->AddLine(ImVec2(cx, cy - 5), ImVec2(cx, cy + 5), s.outline_colour, s.outline_width);
        // The window moves as a whole, so one panel that may not move holds all of it in place.
        const bool movable = std::all_of(panels.begin(), panels.end(), [](Panel p) { return panel_caps(p).movable; });
        ImGuiContext* ctx = ImGui::GetCurrentContext();
        if (h.held && movable) {
            // The move starts from where the window is drawn, and takes the
            // pointer's movement of the frame it starts in.
            bool rec = toolkit_record(ctx, view.dock, group_drag_name) != nullptr;
            if (!rec && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                store_group_drag(ctx, view.dock, r, panels.front());
                rec = true;
            }
            // Once Escape or a lost focus ends the move, no further step may be added:
            // process_group_drag restores the starting place later in this frame.
            if (rec && !view.escape && !window_focus_lost(ctx)) {
                const ImVec2 d = ImGui::GetIO().MouseDelta;
                if ((d.x != 0.0f || d.y != 0.0f) && std::isfinite(d.x) && std::isfinite(d.y)) {
                    // The step is added to the place drawn this frame, then fitted into the
                    // content area, so the size stays and the window cannot be pushed out of view.
                    const DockRect moved = fit_rect_into({r.x0 + d.x, r.y0 + d.y, r.x1 + d.x, r.y1 + d.y}, view.content);
                    view.ops.emplace_back(DockOp::MoveFloating{panels.front(), {moved.x0, moved.y0, moved.width(), moved.height()}});
                }
            }
        }
    }
    std::vector<float> preferred;
    preferred.reserve(panels.size());
    for (Panel p : panels) {
        const std::string t = view.panel_text(p);
        // The measured label gets 24 points for margins, 12 on either side when centred.
        preferred.push_back(view.font->CalcTextSizeA(s.font_size, 1e9f, 0.0f, t.c_str()).x + 24.0f);
    }
    const TabStripFit fit = fit_tab_strip(preferred, active, std::max(r.x1 - start, 0.0f));
    DropRegion region;
    region.rect = r;
    region.header = DockRect{start, r.y0, r.x1, hb};
    // Set for docked groups and cleared for floating ones, which can take a tab but are not split.
    region.zones = !floating;
    region.accepts_tabs = caps.accepts_tabs;
    region.panel = panels[active];
    float x = start;
    for (const auto& [index, width] : fit.visible) {
        const DockRect tab{x, r.y0, x + width, hb};
        draw_tab(view, panels[index], tab, index == active, r);
        region.tabs.emplace_back(panels[index], tab);
        x += width;
    }
    // Hidden tabs are listed with an empty rectangle, so the region names all panels of the group
    // while none of these has a place under the pointer. They come after the visible ones.
    for (std::size_t index : fit.hidden) region.tabs.emplace_back(panels[index], empty_dock_rect());
    if (!fit.hidden.empty() && fit.overflow_width > 0.0f) {
        const DockRect button{x, r.y0, x + fit.overflow_width, hb};
        const ImGuiID oid = derive(view.dock, "overflow", panels[active]);
        const Hit h = interact(oid, button, HitKind::button);
        report_control(oid, s.panels_label);
        text_centred(view.draw(), view.font, s.font_size, button, s.text_colour, "\xE2\x80\xA6");
        // The button and its popup share one id, which dock_overflow_list is given too.
        if (h.pressed) ImGui::OpenPopup(oid);
        dock_overflow_list(view, oid, panels, fit.hidden);
    }
    view.regions.push_back(std::move(region));
    draw_panel_body(view, panels[active], {r.x0, hb, r.x1, r.y1});
    stroke_inside(view.draw(), r, s.outline_colour, s.outline_width);
}

// Text reading downwards from `at`, its glyphs' tops to the right, cut
// after `length` points: laid out across, clipped there, then turned.
void add_text_down(ImDrawList* dl, ImFont* font, float size, ImVec2 at, PackedColor colour, std::string_view text,
                   float length) {
    const float h = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size()).y;
    const float extent = std::max(length, 2.0f * h);
    // The scissor covers the text both before and after the turn; marks
    // above and below the line (Thai vowels and tones) are kept.
    dl->PushClipRect(ImVec2(at.x - h, at.y - h), ImVec2(at.x + extent + h, at.y + extent + h), false);
    // This clip applies while the text still lies across: it cuts at `length` and leaves half a
    // line above and below. It trims the glyph shapes themselves, so the cut turns with them,
    // which a scissor rectangle would not.
    const ImVec4 fine(at.x, at.y - 0.5f * h, at.x + length, at.y + 1.5f * h);
    // Only vertices from here on belong to this text; turning earlier ones would distort what the
    // list already holds.
    const int first = dl->VtxBuffer.Size;
    dl->AddText(font, size, at, colour, text.data(), text.data() + text.size(), 0.0f, &fine);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const float u = p.x - at.x, v = p.y - at.y;
        // A quarter turn about `at`, moved right by the line height. With h = 13, a point 10 along
        // and 0 down goes to 13 right and 10 down, and one 10 along and 13 down goes to 0 right
        // and 10 down: the tops face right.
        p = ImVec2(at.x + h - v, at.y + u);
    }
    dl->PopClipRect();
}

// The first record holds the panel the open flyout shows. The next two carry orders from outside
// the drawing, which last until the next draw consumes or discards them. The last holds the
// frame's DockSight.
constexpr std::string_view flyout_name = "flyout";
constexpr std::string_view flyout_request_name = "flyout-request";
constexpr std::string_view flyout_close_name = "flyout-close";
constexpr std::string_view sight_name = "sight";

// Tells which panel was last opened, not whether its popup is still up; draw_collapsed_side
// compares the two.
std::optional<Panel> flyout_panel(ImGuiID dock) {
    if (const std::any* slot = toolkit_record(ImGui::GetCurrentContext(), dock, flyout_name))
        if (const auto* p = std::any_cast<Panel>(slot)) return *p;
    return std::nullopt;
}

void close_popup(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Closes the popup together with those opened from it, and gives focus back to what lies
    // underneath. An id that is not open changes nothing.
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) return ImGui::ClosePopupToLevel(i, true);
}

// A dock has a single flyout popup id, so one flyout at most is open and the record decides what
// it shows. Opening another panel replaces the first.
void open_flyout(DockView& view, Panel panel) {
    set_toolkit_record(ImGui::GetCurrentContext(), view.dock, flyout_name, panel);
    ImGui::OpenPopup(derive(view.dock, flyout_name, nullptr, 0));
}

// The collapsed side's panel over the document view, beside its column:
// its title and its body, until a click elsewhere or Escape closes it.
void draw_flyout(DockView& view, Panel panel, const DockRect& column, float width, bool opens_right) {
    const ImGuiID id = derive(view.dock, flyout_name, nullptr, 0);
    if (!ImGui::IsPopupOpen(id, 0)) return;
    const DockStyle& s = view.style;
    // The stored width may be smaller than the panel can use, so its minimum applies, and at least
    // 1 point. With a column from 0 to 24, a separator of 4 and w = 200, a flyout opening right
    // covers 28 to 228 before it is fitted.
    const float w = std::max({width, panel_size_limits(panel).min_width, 1.0f});
    const float x = opens_right ? column.x1 + s.separator : column.x0 - s.separator - w;
    const DockRect r = fit_rect_into({x, column.y0, x + w, column.y1}, view.content);
    ImGui::SetNextWindowPos(lo(r));
    ImGui::SetNextWindowSize(ImVec2(r.width(), r.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, s.body_fill);
    const bool shown = ImGui::BeginPopupEx(id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The styles are meant for the popup's frame alone, so they are taken off before the panel
    // draws. Doing it ahead of the early return keeps the stacks balanced when the popup is not
    // shown; EndPopup is due only when it is.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    if (!shown) return;
    view.sight.flyout = panel;
    const float hb = std::min(r.y0 + s.header_height, r.y1);
    ImDrawList* dl = view.draw();
    dl->AddRectFilled(lo(r), ImVec2(r.x1, hb), s.strip_fill);
    std::string title = view.panel_text(panel);
    const float tw = view.font->CalcTextSizeA(s.font_size, 1e9f, 0.0f, title.c_str()).x + 24.0f;
    draw_label(view, dl, {r.x0, r.y0, std::min(r.x0 + tw, r.x1), hb}, true, s.text_colour, title);
    draw_panel_body(view, panel, {r.x0, hb, r.x1, r.y1});
    stroke_inside(dl, r, s.accent, 1.0f);
    ImGui::EndPopup();
}

// A side too narrow for its panels beside the document view: a column of
// their tabs, each opening its panel over the document view.
void draw_collapsed_side(DockView& view, const Node& node, const DockRect& r, float open_width, bool opens_right) {
    const DockStyle& s = view.style;
    ImDrawList* dl = view.draw();
    dl->AddRectFilled(lo(r), hi(r), s.strip_fill);
    const std::vector<Panel> panels = node.collect_panels();
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    // A request naming a panel of some other part of the dock is left alone, so another collapsed
    // side drawn later can still take it.
    if (const std::any* slot = toolkit_record(ctx, view.dock, flyout_request_name))
        if (const auto* asked = std::any_cast<Panel>(slot);
            asked && std::find(panels.begin(), panels.end(), *asked) != panels.end()) {
            open_flyout(view, *asked);
            remove_toolkit_record(ctx, view.dock, flyout_request_name);
        }
    std::optional<Panel> open = flyout_panel(view.dock);
    const ImGuiID popup = derive(view.dock, flyout_name, nullptr, 0);
    // The flyout record is shared by the whole dock, so just the side that holds its panel may
    // close the popup or clear the record.
    const bool mine = open && std::find(panels.begin(), panels.end(), *open) != panels.end();
    // Put away by a command (a second invoke), or by a click elsewhere or Escape.
    if (mine && toolkit_record(ctx, view.dock, flyout_close_name)) {
        remove_toolkit_record(ctx, view.dock, flyout_close_name);
        close_popup(popup);
    }
    const bool popup_open = ImGui::IsPopupOpen(popup, 0);
    // The toolkit closes the popup by itself on a click elsewhere or Escape. The leftover record
    // is dropped here, which also puts out the tab's highlight. The request is handled earlier, so
    // a flyout opened in this frame already counts as open.
    if (mine && !popup_open) {
        remove_toolkit_record(ctx, view.dock, flyout_name);
        open.reset();
    }
    const auto shown_at = open ? std::find(panels.begin(), panels.end(), *open) : panels.end();
    std::vector<float> preferred;
    preferred.reserve(panels.size());
    for (Panel p : panels) {
        const std::string t = view.panel_text(p);
        preferred.push_back(view.font->CalcTextSizeA(s.font_size, 1e9f, 0.0f, t.c_str()).x + 16.0f);
    }
    // The open panel is passed as the active tab; with none open the first one is. The strip runs
    // downwards here, so the fitted lengths are heights.
    const std::size_t active = shown_at == panels.end() ? 0 : static_cast<std::size_t>(shown_at - panels.begin());
    const TabStripFit fit = fit_tab_strip(preferred, active, r.height());
    float y = r.y0;
    for (const auto& [index, length] : fit.visible) {
        const Panel p = panels[index];
        const DockRect tab{r.x0, y, r.x1, y + length};
        y += length;
        const ImGuiID id = derive(view.dock, "column-tab", p);
        const Hit h = interact(id, tab, HitKind::button);
        const bool lit = h.hovered || (shown_at != panels.end() && *shown_at == p);
        if (lit) dl->AddRectFilled(lo(tab), hi(tab), s.tab_fill);
        std::string label = view.panel_text(p);
        const float th = view.font->CalcTextSizeA(s.font_size, 1e9f, 0.0f, label.c_str()).y;
        // The text starts 8 points below the tab's top and may be 16 points shorter than the tab,
        // which matches the margin added to the preferred length.
        add_text_down(dl, view.font, s.font_size, ImVec2(std::round(r.x0 + (r.width() - th) / 2.0f), tab.y0 + 8.0f),
                      lit ? s.text_colour : s.weak_text_colour, label, std::max(length - 16.0f, 0.0f));
        dl->AddLine(ImVec2(r.x0, tab.y1), ImVec2(r.x1, tab.y1), s.outline_colour, 1.0f);
        add_access_node({id, std::move(label), false, 0, 0, 0, 0, "tab", true, lit ? "on" : "off", tab.x0, tab.y0,
                         tab.x1, tab.y1});
        // shown_at was settled before this loop, so a newly chosen panel is drawn as the flyout
        // from the next frame on.
        if (h.pressed) open_flyout(view, p);
    }
    if (!fit.hidden.empty() && fit.overflow_width > 0.0f) {
        const DockRect button{r.x0, y, r.x1, y + fit.overflow_width};
        const ImGuiID oid = derive(view.dock, "column-overflow", panels[active]);
        const Hit h = interact(oid, button, HitKind::button);
        report_control(oid, s.panels_label);
        text_centred(dl, view.font, s.font_size, button, s.text_colour, "\xE2\x80\xA6");
        if (h.pressed) ImGui::OpenPopup(oid);
        if (ImGui::BeginPopupEx(oid, popup_flags)) {
            const std::vector<Panel> rows = dock_overflow_panels(fit.hidden, panels);
            // The choice is held until the overflow popup has ended. Opened inside it, the flyout
            // would become its child popup, at a different level from the one where this function
            // looks for it.
            std::optional<Panel> chosen;
            panel_menu_rows(view, "hidden", rows, [&](Panel p) { chosen = p; });
            ImGui::EndPopup();
            if (chosen) open_flyout(view, *chosen);
        }
    }
    stroke_inside(dl, r, s.outline_colour, s.outline_width);
    if (shown_at != panels.end()) draw_flyout(view, *shown_at, r, open_width, opens_right);
}

// Draws a node and, for a split, its two children by recursion. Splits give ResizeSplit, groups
// are passed to draw_tab_group, and stacks draw their headers, bodies and separators here. A
// rectangle that is not usable ends the branch.
void draw_dock_node(DockView& view, const Node& node, const DockRect& r) {
    if (!usable(r)) return;
    const DockStyle& s = view.style;
    if (const auto* split = std::get_if<Node::Split>(&node.kind)) {
        // The geometry is worked out twice: first from the stored size, then from that length
        // brought within the range the panels allow. The children and the separator use the
        // second; the first is kept for the stored width of a collapsed side.
        const auto g = split_geometry(r, split->axis, split->size.kind, split->size.value, s.separator);
        if (!g) return;
        const SplitPlan plan = plan_split(s, *split, g->available, view.limits);
        const LengthRange range = plan.range;
        // With the maximum applied last, the lower bound wins if the two ever cross; std::clamp
        // has no defined result in that case.
        const float f = std::max(range.lo, std::min(range.hi, g->first_length));
        const auto g2 = split_geometry(r, split->axis, ui::SplitSize::Kind::FixedFirst, f, s.separator);
        if (!g2) return;
        // A collapsed side opens its panels as wide as it is stored.
        const auto child = [&](bool second) {
            const Node& n = second ? *split->second : *split->first;
            const DockRect& at = second ? g2->second : g2->first;
            // `collapsed` is empty, false for the first side or true for the second. An empty
            // optional differs from both values, so then both children are drawn normally.
            if (plan.collapsed != second) return draw_dock_node(view, n, at);
            // With 500 points available and a first length of 120, a collapsed first side opens
            // 120 wide and a collapsed second side 380.
            const float stored = second ? g->available - g->first_length : g->first_length;
            draw_collapsed_side(view, n, at, stored, !second);
        };
        // The path is extended for the children and restored afterwards. It must be back to this
        // split's own path before the separator's id and the operation below are made from it.
        view.path.push_back(false);
        child(false);
        view.path.back() = true;
        child(true);
        view.path.pop_back();
        // A collapsed side has no separator to drag.
        if (plan.collapsed) return;
        const ImGuiID id = derive_path(view.dock, view.path);
        const float d = resize_handle(view, {f, range, id, s.resize_label, g2->gap, split->axis});
        view.own(id);
        if (d != 0.0f) {
            // The change is limited, not just the movement: with f = 200, a range of 100 to 220
            // and a drag of 50, n is 220 and the change passed on is 20. It is then turned back
            // into the kind of size the split stores.
            const float n = std::max(range.lo, std::min(range.hi, f + d));
            if (auto size = split_size_after_drag(*g2, split->size.kind, n - f))
                view.ops.emplace_back(DockOp::ResizeSplit{view.path, *size});
        }
        return;
    }
    if (const auto* tabs = std::get_if<Node::Tabs>(&node.kind)) {
        if (tabs->active < tabs->panels.size())
            draw_tab_group(view, tabs->panels, static_cast<std::size_t>(tabs->active), r, false);
        return;
    }
    const auto& entries = std::get<Node::Stack>(node.kind).entries;
    const StackGeometry g = stack_geometry(r, entries, s);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ui::StackEntry& e = entries[i];
        const StackEntryGeometry& eg = g.entries[i];
        draw_tab(view, e.panel, eg.header, e.open, eg.entry);
        // The button takes the right 18 points of the header, which the tab also covers. It is
        // submitted after the tab, and tabs allow overlap, so a click there reaches the button.
        const DockRect button{std::max(r.x1 - 18.0f, r.x0), eg.header.y0, r.x1, eg.header.y1};
        const ImGuiID cid = derive(view.dock, "collapse", e.panel);
        if (usable(button)) {
            const Hit h = interact(cid, button, HitKind::button);
            report_control(cid, view.panel_text(e.panel));
            text_centred(view.draw(), view.font, s.font_size, button, s.text_colour, e.open ? "\xE2\x88\x92" : "+");
            if (h.pressed) view.ops.emplace_back(DockOp::SetStackOpen{e.panel, !e.open});
        }
        if (e.open) draw_panel_body(view, e.panel, eg.body);
        view.regions.push_back({{{e.panel, eg.header}}, eg.entry, eg.header, true, panel_caps(e.panel).accepts_tabs, e.panel});
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A separator resizes its entry against the next open one, passing over closed entries
        // between them: with open, closed, open the first is paired with the third. If no open
        // entry follows, there is nothing to trade height with.
        if (!g.entries[i].separator) continue;
        std::size_t j = i + 1;
        while (j < entries.size() && !entries[j].open) ++j;
        if (j == entries.size()) continue;
        // Points per unit of weight: a room of 300 shared by a total weight of 3 makes 100, so an
        // entry of weight 2 is 200 high.
        const double px = g.room / g.open_weight;
        const ImGuiID id = derive(view.dock, "stack-resize", entries[i].panel);
        const LengthRange range = stack_pair_range(g, entries, i, j, s);
        const float d = resize_handle(view, {static_cast<float>(g.entries[i].weight * px), range, id, s.resize_label,
                                             *g.entries[i].separator, ui::SplitAxis::Vertical});
        view.own(id);
        // Both heights are set in the same frame, since the drag takes from one entry what it
        // gives to the other.
        if (auto heights = stack_heights_after_drag(g, entries, i, j, d, s)) {
            view.ops.emplace_back(DockOp::ResizeStack{entries[i].panel, heights->first});
            view.ops.emplace_back(DockOp::ResizeStack{entries[j].panel, heights->second});
        }
    }
}

// Draws the floating windows from the bottom up, each with its tab group and a resize corner, so
// their drop regions are added in that order too. Windows without panels are skipped.
void draw_floating_windows(DockView& view) {
    if (!usable(view.content)) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    struct Item {
        const ui::Floating* window;
        ImGuiID area;
        FloatingName name;
        std::size_t order;
    };
    std::vector<Item> items;
    for (const ui::Floating& f : view.layout.floating) {
        if (f.panels.empty()) continue;
        // The id comes from the window's panels in their order, so changing the tabs gives the
        // toolkit a window it does not know yet.
        const ImGuiID area = derive(view.dock, "floating", f.panels);
        const FloatingName name = floating_window_name(area);
        // Where the toolkit keeps the window in its order, bottom first; a
        // window it does not know yet goes on top.
        ImGuiWindow* known = ImGui::FindWindowByName(name.data());
        const int index = known ? ImGui::FindWindowDisplayIndex(known) : -1;
        // The window count is one more than the highest index, so an unknown window sorts above
        // all known ones. The stable sort keeps several unknown ones in the layout's order.
        const std::size_t order =
            index >= 0 ? static_cast<std::size_t>(index) : static_cast<std::size_t>(g.Windows.Size);
        items.push_back({&f, area, name, order});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
    for (const Item& item : items) {
        const ui::Floating& f = *item.window;
        const SizeLimits limits = node_size_limits(view.style, ui::Node::tabs(f.panels, f.active));
        // std::clamp requires a lower bound no greater than the upper, which the inner max ensures
        // even when the maximum is below the minimum.
        const float w = std::clamp(f.rect[2], limits.min_width, std::max(limits.min_width, limits.max_width));
        const float h = std::clamp(f.rect[3], limits.min_height, std::max(limits.min_height, limits.max_height));
        const DockRect fitted = fit_rect_into({f.rect[0], f.rect[1], f.rect[0] + w, f.rect[1] + h}, view.content);
        const char* name = item.name.data();
        ImGui::SetNextWindowPos(lo(fitted));
        ImGui::SetNextWindowSize(ImVec2(fitted.width(), fitted.height()));
        // Without padding the group fills the window exactly, and the small minimum size stops the
        // toolkit from enlarging a window beyond the rectangle that was fitted.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
        if (f.active < f.panels.size())
            draw_tab_group(view, f.panels, static_cast<std::size_t>(f.active), fitted, true);
        const DockRect grip{std::max(fitted.x1 - 12.0f, fitted.x0), std::max(fitted.y1 - 12.0f, fitted.y0), fitted.x1,
                            fitted.y1};
        const ImGuiID rid = ImHashStr("resize", 0, item.area);
        view.own(rid);
        // The corner lies over the body's child window, so it uses the handle kind, which can be
        // hovered through children.
        const Hit hit = interact(rid, grip, HitKind::handle);
        add_access_node({rid, view.style.window_resize_label, false, 0, 0, 0});
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        if (hit.held && (d.x != 0.0f || d.y != 0.0f) && std::isfinite(d.x) && std::isfinite(d.y)) {
            const float min_w = std::max(limits.min_width, 40.0f);
            const float min_h = std::max(limits.min_height, view.style.header_height + 20.0f);
            // The lower bound is applied first and the upper ones after it, so the content area's
            // width wins over the minimum. With a width of 50, a movement of -20 and a minimum of
            // 40, the result is 40.
            const float nw = std::min({std::max(fitted.width() + d.x, min_w), limits.max_width, view.content.width()});
            const float nh = std::min({std::max(fitted.height() + d.y, min_h), limits.max_height, view.content.height()});
            // The top left corner stays where it is drawn and the size alone changes; the same
            // operation serves both for moving and for resizing.
            view.ops.emplace_back(DockOp::MoveFloating{f.panels.front(), {fitted.x0, fitted.y0, nw, nh}});
        }
        if (hit.hovered || hit.held)
            ImGui::GetWindowDrawList()->AddLine(ImVec2(grip.x0, grip.y1), ImVec2(grip.x1, grip.y0), view.style.accent,
                                                2.0f);
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
}

// Finds the floating window holding a panel; null means the panel is docked or not in the layout.
// The pointer reaches into the layout and is good while that stays unchanged.
const ui::Floating* floating_of(const ui::Layout& layout, Panel p) {
    for (const ui::Floating& f : layout.floating)
        if (std::find(f.panels.begin(), f.panels.end(), p) != f.panels.end()) return &f;
    return nullptr;
}

// After a cancel the button may still be down: the tab or grip lets go, or
// the next frame would take the held press for a new drag.
void stop_held_control(const DockView& view) {
    const ImGuiID active = ImGui::GetActiveID();
    // The active control may belong to a panel body or another window, so it is released only if
    // the dock registered it this frame.
    if (active != 0 && view.owned_set.contains(active)) ImGui::ClearActiveID();
}

// Ends a floating window's move. The steps themselves come from draw_tab_group, so this runs after
// the windows are drawn and either keeps the record, drops it or restores the start.
void process_group_drag(DockView& view) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    std::any* slot = toolkit_record(ctx, view.dock, group_drag_name);
    if (!slot) return;
    const std::optional<GroupDragRecord> rec = read_group_drag(ctx, view.dock);
    const ui::Floating* f = rec ? floating_of(view.layout, rec->panel) : nullptr;
    // The record may be unreadable, its window may be gone, or a panel that cannot move may have
    // joined it. The move is then dropped with no operation, since there is nothing left to put
    // back.
    if (!f || !std::all_of(f->panels.begin(), f->panels.end(), [](Panel p) { return panel_caps(p).movable; })) {
        remove_toolkit_record(ctx, view.dock, group_drag_name);
        return;
    }
    const GroupDragRecord record = *rec;
    if (view.escape || window_focus_lost(ctx)) {
        // Escape or a lost focus puts the window back where the move began.
        remove_toolkit_record(ctx, view.dock, group_drag_name);
        stop_held_control(view);
        view.ops.emplace_back(DockOp::MoveFloating{record.panel, record.rect});
        return;
    }
    // While the button is down the record stays for the next frame. On release it is removed and
    // the window remains at its last step.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    remove_toolkit_record(ctx, view.dock, group_drag_name);
}

// Carries a tab drag through one frame: cancel, wait, preview or drop. It runs after all drawing
// because the hit test needs the regions of docked and floating groups alike.
void process_tab_drag(DockView& view) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    std::any* slot = toolkit_record(ctx, view.dock, drag_name);
    if (!slot) return;
    const std::optional<DragRecord> rec = read_drag_record(ctx, view.dock);
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    // The last condition catches a release that no frame saw: the button is up, yet not just
    // released, so the drag has lost its end and is cancelled.
    if (!rec || view.escape || window_focus_lost(ctx) || !view.layout.contains(rec->panel) ||
        (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !released)) {
        clear_drag_state(ctx, view.dock, std::nullopt);
        stop_held_control(view);
        return;
    }
    const DragRecord record = *rec;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // Past the window's edges the platform still reports a held pointer; that
    // place is no place in the window, so a release there cancels the drag.
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const bool in_window = pointer.x >= screen->Pos.x && pointer.y >= screen->Pos.y &&
                           pointer.x <= screen->Pos.x + screen->Size.x && pointer.y <= screen->Pos.y + screen->Size.y;
    if (!std::isfinite(pointer.x) || !std::isfinite(pointer.y) || !ImGui::IsMousePosValid() || !in_window) {
        // Still held outside, the drag waits without a preview and goes on when the pointer
        // returns.
        if (released) clear_drag_state(ctx, view.dock, std::nullopt);
        return;
    }
    const std::optional<DropTarget> target = hit_test_drop(view.regions, record.panel, pointer.x, pointer.y);
    const ui::PanelCaps caps = panel_caps(record.panel);
    // The window would keep the source's size and the point where it was grabbed: a pointer at
    // (300, 200) with a grab of (30, 10) puts the corner at (270, 190) before fitting.
    const DockRect floated = fit_rect_into({pointer.x - record.grab.x, pointer.y - record.grab.y,
                                            pointer.x - record.grab.x + record.source.width(),
                                            pointer.y - record.grab.y + record.source.height()},
                                           view.content);
    if (released) {
        clear_drag_state(ctx, view.dock, std::nullopt);
        // A tab dragged away and brought back to within 2 points of the press counts as not moved.
        if (std::hypot(pointer.x - record.start.x, pointer.y - record.start.y) < 2.0f) return;
        std::optional<DockOp> op;
        if (target) {
            if (const auto* tab = std::get_if<DropTarget::Tab>(&target->kind))
                op = DockOp::Move{record.panel, tab->anchor, ui::Placement::tab(tab->before)};
            else {
                const auto& zone = std::get<DropTarget::Zone>(target->kind);
                op = DockOp::Move{record.panel, zone.anchor, ui::Placement::split(zone.zone)};
            }
        } else {
            if (!caps.floatable) return;
            // Letting a docked tab go over its own group, where no target was found, leaves it
            // docked. A panel that already floats may be dropped there, which shifts its window.
            if (contains(record.source, pointer.x, pointer.y) && !floating_of(view.layout, record.panel)) return;
            op = DockOp::Float{record.panel, {floated.x0, floated.y0, floated.width(), floated.height()}};
        }
        // The operation is tried on a copy first, so a drop the layout would refuse adds nothing
        // to the list.
        ui::Layout trial = view.layout;
        if (trial.apply_with(*op, panel_caps)) view.ops.push_back(std::move(*op));
        return;
    }
    // The preview goes to the foreground list, which is painted above all windows, floating ones
    // included.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    if (!target) {
        if (caps.floatable) dl->AddRect(lo(floated), hi(floated), view.style.accent, 0.0f, 0, 2.0f);
        return;
    }
    DockRect preview;
    if (const auto* tab = std::get_if<DropTarget::Tab>(&target->kind)) preview = tab->region;
    else preview = std::get<DropTarget::Zone>(target->kind).preview;
    // The 1-point inset keeps the 2-point outline within the previewed area.
    const DockRect inner{preview.x0 + 1, preview.y0 + 1, preview.x1 - 1, preview.y1 - 1};
    dl->AddRectFilled(lo(inner), hi(inner), scaled(view.style.accent, 0.15f));
    dl->AddRect(lo(inner), hi(inner), view.style.accent, 0.0f, 0, 2.0f);
    if (const auto* tab = std::get_if<DropTarget::Tab>(&target->kind))
        dl->AddRectFilled(lo(tab->marker), hi(tab->marker), view.style.accent);
}

}  // namespace

// Turns the hidden positions into panels, in the order given; a position past the end is skipped
// instead of read.
std::vector<Panel> dock_overflow_panels(std::span<const std::size_t> hidden, std::span<const Panel> panels) {
    std::vector<Panel> rows;
    for (std::size_t index : hidden)
        if (index < panels.size()) rows.push_back(panels[index]);
    return rows;
}

// Reports the panel last chosen from a tab strip's overflow list; a click on a visible tab does
// not set it. None comes back without a context or before such a choice.
std::optional<Panel> dock_last_activated(ImGuiContext* ctx, DockWidgetId dock_id) {
    if (const std::any* slot = ctx ? toolkit_record(ctx, dock_id, last_activated_name) : nullptr)
        if (const auto* p = std::any_cast<Panel>(slot)) return *p;
    return std::nullopt;
}

// Lists the panels whose group could take this one as a tab, in the order the dock entries are
// collected. The panel itself is left out, as moving it to itself means nothing.
std::vector<Panel> dock_move_targets(const ui::Layout& layout, Panel panel) {
    std::vector<Panel> out;
    for (const Panel* p : ui::collect_dock_entries(layout))
        if (*p != panel && panel_caps(*p).accepts_tabs) out.push_back(*p);
    return out;
}

namespace {
constexpr std::string_view focus_lost_name = "focus-lost";
DockWidgetId focus_key() { return ImHashStr("wavelark-window-focus"); }
}  // namespace

// Stored under one fixed key and not under a dock id, so all docks of the context see the same
// state. It holds until it is set again.
void set_window_focus_lost(ImGuiContext* ctx, bool lost) {
    set_toolkit_record(ctx, focus_key(), focus_lost_name, lost);
}

// A state that was never set reads as focus not lost.
bool window_focus_lost(ImGuiContext* ctx) {
    const std::any* slot = toolkit_record(ctx, focus_key(), focus_lost_name);
    const bool* lost = slot ? std::any_cast<bool>(slot) : nullptr;
    return lost && *lost;
}

const std::vector<DockAccessNode>& dock_access_nodes() {
    return toolkit_list<DockAccessNode>(ImGui::GetCurrentContext(), access_nodes_key(), {});
}
void add_access_node(DockAccessNode node) {
    add_toolkit_list_item(ImGui::GetCurrentContext(), access_nodes_key(), {}, std::move(node));
}

// Reads the id and rectangle of the last toolkit item, so it must be called straight after the
// item it describes, before another one is submitted.
void add_item_access_node(std::string name, std::string_view role, bool enabled) {
    DockAccessNode node;
    node.id = ImGui::GetItemID();
    node.name = std::move(name);
    node.role = std::string(role);
    node.enabled = enabled;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
    add_access_node(std::move(node));
}

bool mark_tab_state(ImGuiContext* ctx, std::uint32_t id, bool active) {
    // The list is the current context's; `ctx` is just tested for null, so it has to be the
    // current one.
    std::vector<DockAccessNode>* list = ctx ? access_nodes() : nullptr;
    if (!list) return false;
    auto& nodes = *list;
    // The search runs from the end, so if an id was added more than once the latest node is
    // changed. False means that no node has the id.
    const auto it = std::find_if(nodes.rbegin(), nodes.rend(), [&](const DockAccessNode& n) { return n.id == id; });
    if (it == nodes.rend()) return false;
    it->state = active ? "on" : "off";
    return true;
}
void clear_access_nodes() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    access_nodes()->clear();
    // The frame number is what stops draw_dock_area from emptying the list again after a caller
    // has cleared it and added nodes in the same frame.
    set_toolkit_record(ctx, access_cleared_key(), access_cleared_name, ImGui::GetFrameCount());
}
const std::vector<DropRegion>& last_dock_regions() {
    return toolkit_list<DropRegion>(ImGui::GetCurrentContext(), drop_regions_key(), {});
}

// Leaves a request for the next draw of this dock. A collapsed side holding the panel opens it;
// otherwise draw_dock_area discards the request, so it cannot take effect later.
void request_dock_flyout(ImGuiContext* ctx, DockWidgetId dock_id, Panel panel) {
    if (ctx) set_toolkit_record(ctx, dock_id, flyout_request_name, panel);
}

void request_dock_flyout_close(ImGuiContext* ctx, DockWidgetId dock_id) {
    if (!ctx) return;
    // An opening asked for but not yet drawn is withdrawn first, or the next draw would carry out
    // both orders.
    remove_toolkit_record(ctx, dock_id, flyout_request_name);
    set_toolkit_record(ctx, dock_id, flyout_close_name, true);
}

bool DockSight::shows(Panel p) const {
    return flyout == p || std::find(drawn.begin(), drawn.end(), p) != drawn.end();
}

// Returns a copy of what the last draw recorded. None means that the dock has not been drawn in
// this context; an empty sight means that it drew no panel.
std::optional<DockSight> dock_sight(ImGuiContext* ctx, DockWidgetId dock_id) {
    if (const std::any* slot = ctx ? toolkit_record(ctx, dock_id, sight_name) : nullptr)
        if (const auto* s = std::any_cast<DockSight>(slot)) return *s;
    return std::nullopt;
}

// Draws the whole dock for one frame and returns what the user's gestures ask for, in the order
// they were met; the caller applies them. It needs a current toolkit context and an open window,
// whose cursor and free space decide the area.
std::vector<DockOp> draw_dock_area(DockWidgetId dock_id, const ui::Workspace& workspace, const DockStyle& style,
                                   std::string_view document_title, DockViewer& viewer) {
    if (!access_nodes_cleared_this_frame()) clear_access_nodes();
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    std::vector<DropRegion>& last_regions = *regions_of_last_frame();
    // Emptied before the early returns, so a frame that draws nothing leaves no old drop regions
    // behind.
    last_regions.clear();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const DockRect area{round_to_32nds(at.x), round_to_32nds(at.y), round_to_32nds(at.x + avail.x), round_to_32nds(at.y + avail.y)};
    const ui::Layout& layout = workspace.layout;
    // A frame that draws nothing shows no panel.
    set_toolkit_record(ctx, dock_id, sight_name, DockSight{});
    // With an unusable layout, style or area there is nothing to drop on, so a running tab drag is
    // ended rather than left to resume later.
    if (!layout.validate() || !style.valid() || !usable(area)) {
        clear_drag_state(ctx, dock_id, std::nullopt);
        return {};
    }
    for (const Panel* p : ui::collect_dock_entries(layout)) {
        const SizeLimits l = panel_size_limits(*p);
        // A maximum below the minimum admits no size for the panel, so the frame is given up
        // before anything is drawn.
        if (l.max_width < l.min_width) return {};
    }
    DockView view{dock_id, style, layout, document_title, viewer};
    // A drag takes the frame's Escape before any panel body sees it.
    if ((toolkit_record(ctx, dock_id, drag_name) || toolkit_record(ctx, dock_id, group_drag_name)) &&
        escape_pressed()) {
        view.escape = true;
        consume_escape();
    }
    view.font = ImGui::GetFont();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // This is the window's inner area, which can be larger than the area the docked tree gets from
    // the cursor position.
    view.content = {window->InnerRect.Min.x, window->InnerRect.Min.y, window->InnerRect.Max.x,
                    window->InnerRect.Max.y};
    if (layout.root) draw_dock_node(view, *layout.root, area);
    // A request no collapsed side took is for an open panel: nothing to show.
    remove_toolkit_record(ctx, dock_id, flyout_request_name);
    // A leftover close order is discarded too, or it would shut a flyout opened in some later
    // frame.
    remove_toolkit_record(ctx, dock_id, flyout_close_name);
    draw_floating_windows(view);
    // Both drags come last: the group move relies on the windows drawn above, and the tab drag on
    // all their regions. They are also finished before the owned ids are moved away, since
    // stop_held_control looks them up by the set filled during drawing.
    process_group_drag(view);
    process_tab_drag(view);
    set_toolkit_record(ctx, dock_id, owned_record_name, std::move(view.owned));
    set_toolkit_record(ctx, dock_id, sight_name, std::move(view.sight));
    last_regions = std::move(view.regions);
    // A member of a local object is not moved implicitly on return, so without the explicit move
    // the list would be copied.
    return std::move(view.ops);
}

}  // namespace wavelark::desktop_ui
