#pragma once
// The dock area of the main window: the docking tree laid out into
// rectangles, drawn as splits, tab groups and stacks with their controls,
// floating panel windows above them, and the drags that move panels.
//
// Drawing never changes the layout. `draw_dock_area` returns the frame's
// gestures as dock operations in the order they happened, and the caller
// applies them after the frame through the ui.dock road, so a gesture the
// rules refuse simply has no effect.
//
// The geometry (sizes of splits, stacks and tab strips, drop zones and hit
// tests) is pure and lives in the first half of this header so tests can
// check it without a toolkit.
//
// Sections: rectangles and panel tables; style and limits; split, stack and
// tab-strip geometry; drop targets; drawing; the main window's dock area.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/ui/dock.hpp"
#include "wavelark/ui/workspace.hpp"

struct ImGuiStyle;

namespace wavelark::desktop_ui {

struct FrameContext;
struct UiArea;

// ---- rectangles and panel tables -----------------------------------------------------

// The dock area's name for the shared rectangle.
using DockRect = UiRect;

// The rectangle hidden tabs are listed with; never usable.
DockRect empty_dock_rect();
// Finite, width and height above 0 and at most 1,000,000.
bool usable(const DockRect& r);
// Edges count as inside.
bool contains(const DockRect& r, float x, float y);
// Keeps `rect` inside `bounds` (a NaN gives way to the bound); unchanged
// when `bounds` is not usable.
DockRect fit_rect_into(DockRect rect, DockRect bounds);

struct SizeLimits {
    float min_width = 0.0f;
    float min_height = 0.0f;
    float max_width = 1'000'000.0f;
    float max_height = 1'000'000.0f;
    friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};

// The tab's text: the translated title, or for the document view the title
// the dock area was given.
std::string panel_title(ui::Panel panel, std::string_view document_title);
// All four for every panel but the document view and the mixer, which have none.
ui::PanelCaps panel_caps(ui::Panel panel);
SizeLimits panel_size_limits(ui::Panel panel);

// ---- style and limits -------------------------------------------------------------------

struct DockStyle {
    float font_size = 12.0f;
    std::string float_label = "Float panel";
    std::string close_label = "Close panel";
    std::string move_label = "Move to group";
    std::string panels_label = "Panels";
    std::string resize_label = "Resize panels";
    std::string window_resize_label = "Resize panel window";
    float outline_width = 1.0f;
    PackedColor outline_colour = 0;
    float header_height = 26.0f;
    float separator = 4.0f;
    float min_body = 40.0f;
    PackedColor body_fill = 0;
    PackedColor strip_fill = 0;
    PackedColor tab_fill = 0;
    PackedColor text_colour = 0;
    PackedColor weak_text_colour = 0;
    PackedColor accent = 0;
    // The least width of the document view's group, which the panels beside
    // it give way to (down to their minimum, then to a column of their tabs)
    // before the group gets less; 0 gives it no more than its table minimum.
    float document_width = 0.0f;

    // The defaults, with colours taken from the toolkit's style.
    static DockStyle from_visuals(const ImGuiStyle& visuals);
    // The ranges `draw_dock_area` accepts.
    bool valid() const;
};

SizeLimits node_size_limits(const DockStyle& style, const ui::Node& node);
// The limits of the subtrees met so far in a frame, by node, so a deep tree
// is measured once rather than again at every split level.
using NodeLimitsCache = std::unordered_map<const ui::Node*, SizeLimits>;
SizeLimits node_size_limits(const DockStyle& style, const ui::Node& node, NodeLimitsCache& cache);
// Whether the subtree holds the document view (canvas or mixer).
bool holds_document(const ui::Node& node);
// The least width of a subtree when every side beside the document view has
// collapsed to its column of tabs (header_height wide); a subtree without the
// document view has its plain least width.
float node_collapsed_width(const DockStyle& style, const ui::Node& node, NodeLimitsCache& cache);

// ---- split, stack and tab-strip geometry --------------------------------------------------

struct SplitGeometry {
    DockRect first;
    DockRect gap;
    DockRect second;
    float first_length = 0.0f;
    float available = 0.0f;
};

std::optional<SplitGeometry> split_geometry(DockRect rect, ui::SplitAxis axis, ui::SplitSize::Kind kind, float value,
                                            float separator);
std::optional<ui::SplitSize> split_size_after_drag(const SplitGeometry& g, ui::SplitSize::Kind kind, float delta);

// The range a first child's length may take inside `available`: the
// minimums (a1, b1) shrunk in proportion when both cannot fit, the maximums
// (a2, b2) honoured only where they agree with the minimums.
struct LengthRange {
    float lo = 0.0f;
    float hi = 0.0f;
    friend bool operator==(const LengthRange&, const LengthRange&) = default;
};
LengthRange proportional_range(float available, float a1, float b1, float a2, float b2);

// How a split shares `available` (its length less the separator). Beside
// the document view along a horizontal split, the other side gives way
// first: to its minimum, while the document side keeps the width it wants
// with everything inside it open; then, when that cannot be had, the
// document side's inner sides collapse; when even that leaves the other
// side less than its minimum, the other side collapses to its column of
// tabs. `collapsed` names the child drawn as that column (false: the first).
struct SplitPlan {
    LengthRange range;
    std::optional<bool> collapsed;
    friend bool operator==(const SplitPlan&, const SplitPlan&) = default;
};
SplitPlan plan_split(const DockStyle& style, const ui::Node::Split& split, float available, NodeLimitsCache& cache);

struct StackEntryGeometry {
    DockRect header;
    DockRect body;   // empty height when closed
    DockRect entry;  // header and body
    std::optional<DockRect> separator;
    double weight = 0.0;
};
struct StackGeometry {
    std::vector<StackEntryGeometry> entries;
    float room = 0.0f;
    double open_weight = 0.0;
};
StackGeometry stack_geometry(DockRect rect, std::span<const ui::StackEntry> entries, const DockStyle& style);

// The two heights a separator drag between open entries i and j gives,
// summing to their weights' sum; none when nothing moves.
std::optional<std::pair<float, float>> stack_heights_after_drag(const StackGeometry& g,
                                                                std::span<const ui::StackEntry> entries,
                                                                std::size_t i, std::size_t j, float delta,
                                                                const DockStyle& style);
// The range of entry i's length in its pair (for the handle and the drag).
LengthRange stack_pair_range(const StackGeometry& g, std::span<const ui::StackEntry> entries, std::size_t i,
                             std::size_t j, const DockStyle& style);

struct TabStripFit {
    std::vector<std::pair<std::size_t, float>> visible;  // (index, width), group order
    std::vector<std::size_t> hidden;
    float overflow_width = 0.0f;
};
TabStripFit fit_tab_strip(std::span<const float> preferred, std::size_t active, float available,
                          float min_tab = 40.0f, float overflow = 22.0f);

// ---- drop targets ------------------------------------------------------------------------------

struct DropRegion {
    std::vector<std::pair<ui::Panel, DockRect>> tabs;
    DockRect rect;
    std::optional<DockRect> header;
    bool zones = true;
    bool accepts_tabs = true;
    ui::Panel panel = ui::Panel::canvas;
};

struct DropTarget {
    struct Zone {
        ui::Zone zone = ui::Zone::Center;
        DockRect preview;
        ui::Panel anchor = ui::Panel::canvas;
        friend bool operator==(const Zone&, const Zone&) = default;
    };
    struct Tab {
        DockRect marker;
        DockRect region;
        std::optional<ui::Panel> before;
        ui::Panel anchor = ui::Panel::canvas;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    std::variant<Zone, Tab> kind;
    friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

std::optional<ui::Zone> drop_zone_at(DockRect rect, float px, float py);
std::optional<DockRect> zone_rect(DockRect rect, ui::Zone zone);
std::optional<DropTarget> hit_test_drop(std::span<const DropRegion> regions, ui::Panel dragged, float px, float py);
float tab_insert_x(std::span<const std::pair<ui::Panel, DockRect>> tabs, DockRect header);

// ---- drawing ------------------------------------------------------------------------------------

// What the dock asks of its owner about panel bodies and labels.
class DockViewer {
public:
    virtual ~DockViewer() = default;
    // Draws the body of `panel` into the current child area `rect`.
    virtual void panel_ui(ui::Panel panel, DockRect rect) = 0;
    // The colour an active tab's label is drawn in; such labels are underlined.
    virtual PackedColor text_colour() const = 0;
    // Called first inside a tab's context menu, to add the host's own
    // entries for the panel; this program adds none.
    virtual void panel_context_menu(ui::Panel) {}
};

// The dock's controls as accessibility sees them this frame (tabs and stack
// headers, collapse, overflow and menu buttons, the grips, and splitters with
// their value, range and step, then the panels' own controls with their
// role, state and rectangle), for accessibility output and tests.
struct DockAccessNode {
    std::uint32_t id = 0;
    std::string name;
    bool splitter = false;
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;
    std::string role;
    bool enabled = true;
    std::string state;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};
// The list is the current toolkit context's (empty without one).
const std::vector<DockAccessNode>& dock_access_nodes();
// Adds a panel control's node; the dock's next frame starts the list anew.
void add_access_node(DockAccessNode node);
// Adds the last drawn item's node, under its shown label.
void add_item_access_node(std::string name, std::string_view role, bool enabled = true);
void clear_access_nodes();
// Gives the tab's node of this frame the state "on" when it is the active tab,
// else "off"; false when no node has that id.
bool mark_tab_state(ImGuiContext* ctx, std::uint32_t id, bool active);
// The drop regions of the last dock drawn in the current toolkit context, in
// drawing order (for tests and the control connection's drags).
const std::vector<DropRegion>& last_dock_regions();

// Whether the application window lost the input focus during this frame,
// as its frame tells each frame. The loss cancels a tab drag and puts a
// floating window being moved back, as Escape does. (Only the loss counts:
// a window in the background still takes the control connection's drags.)
void set_window_focus_lost(ImGuiContext* ctx, bool lost);
bool window_focus_lost(ImGuiContext* ctx);

// What a panel's "Move to group" menu offers: every other panel occurrence
// that takes tabs, in walk order (tree, then floating windows), so a group
// can be offered once for each of its panels.
std::vector<ui::Panel> dock_move_targets(const ui::Layout& layout, ui::Panel panel);

// The overflow list's rows: the group's panels at the hidden indices, in
// their order; an index at or past the group's end (stale) is skipped.
std::vector<ui::Panel> dock_overflow_panels(std::span<const std::size_t> hidden, std::span<const ui::Panel> panels);
// The panel that the dock's overflow list activated last, kept with the dock.
std::optional<ui::Panel> dock_last_activated(ImGuiContext* ctx, DockWidgetId dock_id);

// Asks the dock to show `panel` over the document view at its next frame,
// when the panel's side has collapsed to its column of tabs (a menu entry
// or a key opened the panel); nothing when the side is open.
void request_dock_flyout(ImGuiContext* ctx, DockWidgetId dock_id, ui::Panel panel);
// Asks the dock to put its panel shown over the document view away at its next frame.
void request_dock_flyout_close(ImGuiContext* ctx, DockWidgetId dock_id);

// What the dock's last frame showed: the panels whose bodies it drew, and
// the panel it showed over the document view. None before its first frame.
struct DockSight {
    std::vector<ui::Panel> drawn;
    std::optional<ui::Panel> flyout;
    bool shows(ui::Panel p) const;
};
std::optional<DockSight> dock_sight(ImGuiContext* ctx, DockWidgetId dock_id);

// Draws one frame of the dock into the current window's content region and
// returns the frame's operations; empty when it refused to draw.
std::vector<ui::DockOp> draw_dock_area(DockWidgetId dock_id, const ui::Workspace& workspace,
                                       const DockStyle& style, std::string_view document_title,
                                       DockViewer& viewer);

// ---- the main window's dock area ------------------------------------------------------------------

// The six palette entries the dock area uses, in the dark or light variant.
struct ThemePalette {
    PackedColor document_fill;  // 0
    PackedColor body_fill;      // 1
    PackedColor area_fill;      // 5
    PackedColor text;           // 7
    PackedColor weak_text;      // 8
    PackedColor accent;         // 14
    static ThemePalette current(bool light);
};

// The body of a panel that needs room (the MIDI editor, the Edit window's
// canvas): `draw` gets `rect` itself, or, when `rect` is under min_w × min_h,
// a region of at least that size inside the scroll area "minimum-body"
// covering `rect`.
void dock_panel_body(DockRect rect, float min_w, float min_h, const std::function<void(UiRect)>& draw);

// The MIDI panel's region, stored each frame where the MIDI editor looks:
// under the id "wavelark-midi-body" itself.
DockWidgetId midi_body_key();
std::optional<DockRect> midi_body_region(ImGuiContext* ctx);

// "Editor: " and the session's name, or the Waveform document's.
std::string dock_document_title(const FrameContext& frame);

// A panel body drawn after the dock area's own (the bodies of other windows
// join here; tests use it to run commands mid-frame).
using DockBodyHook = std::function<void(ui::Panel, DockRect)>;

// The frame's events for the shortcut keys: while a dock holds a tab drag or
// a window move, Escape is the drag's (it cancels it and nothing else), so
// its key events are left out, copied into `kept`.
std::span<const RawEvent> dock_shortcut_events(ImGuiContext* ctx, std::span<const RawEvent> events,
                                               std::vector<RawEvent>& kept);

// Old generations, a lost mixer or broken rules put both default workspaces back.
void upgrade_dock_layouts(UiState& state);

}  // namespace wavelark::desktop_ui
