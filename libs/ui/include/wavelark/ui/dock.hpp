#pragma once
// The docking model of a main window: a tree of splits, tab groups and
// collapsible stacks, a list of floating panel windows and a list of closed
// panels with the place each returns to. It knows nothing of pixels or of the
// toolkit; a panel is known by its `Panel` code only.
//
// Every change is made on a copy that replaces the stored value only after
// the change and its validation succeeded, so a failed operation leaves the
// layout exactly as it was. A `Split` owns its two children; copying a
// layout copies the whole tree.
//
// Values from files and commands are never trusted: the walks that may meet
// an unchecked layout (`collect_dock_entries`, `Layout::contains`,
// `same_group`, `Node::find_entry`) are bounded by the node and occurrence
// limits, and the recursive ones run only on layouts that passed
// `Layout::validate`, whose depth limit keeps the recursion short.
//
// Sections: panels and small enumerations; the tree; layouts and places;
// operations; limits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"

namespace wavelark::ui {

using base::Json;
using base::Result;

// ---- panels and small enumerations -------------------------------------------

// The fourteen dockable panels; the code order is that of walks, stored ids
// and the default-zone table.
enum class Panel : std::uint8_t {
    canvas,
    tracks,
    clips,
    midi,
    memory,
    history,
    mixer,
    favorites,
    media_browser,
    effects_rack,
    video,
    essential_sound,
    levels,
    selection_view,
};
inline constexpr std::size_t panel_count = 14;

enum class Zone : std::uint8_t { Center, Left, Right, Top, Bottom };

// Horizontal: the first child lies left of the second; Vertical: above it.
enum class SplitAxis : std::uint8_t { Horizontal, Vertical };

// The id in stored layouts ("mediaBrowser").
std::string_view panel_id(Panel p);
// The id of ui.dock arguments and dock: menu targets ("media_browser").
std::string_view panel_arg_id(Panel p);
std::optional<Panel> panel_from_id(std::string_view id);
std::optional<Panel> panel_from_arg_id(std::string_view id);
// Where a panel opens beside the document view when it has no usable place.
Zone default_zone(Panel p);
// canvas and mixer: never moved, floated, collapsed or closed.
inline bool is_document_view(Panel p) { return p == Panel::canvas || p == Panel::mixer; }

struct SplitSize {
    enum class Kind : std::uint32_t { Ratio, FixedFirst, FixedSecond };
    Kind kind = Kind::Ratio;
    float value = 0.5f;

    static SplitSize ratio(float v) { return {Kind::Ratio, v}; }
    static SplitSize fixed_first(float v) { return {Kind::FixedFirst, v}; }
    static SplitSize fixed_second(float v) { return {Kind::FixedSecond, v}; }
    friend bool operator==(const SplitSize&, const SplitSize&) = default;
};

// x, y, width, height in points.
using Rect = std::array<float, 4>;

struct StackEntry {
    Panel panel = Panel::canvas;
    bool open = true;
    std::optional<float> height;  // none: automatic height
    friend bool operator==(const StackEntry&, const StackEntry&) = default;
};

// ---- the tree ---------------------------------------------------------------

// An owning pointer that copies what it points to, so a copied tree shares
// nothing with its original. Null only after being moved from.
template <class T>
class Box {
public:
    Box() : p_(std::make_unique<T>()) {}
    Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    friend bool operator==(const Box& a, const Box& b) {
        return a.p_ && b.p_ ? *a.p_ == *b.p_ : a.p_ == b.p_;
    }

private:
    std::unique_ptr<T> p_;
};

struct Node {
    struct Split {
        SplitAxis axis = SplitAxis::Horizontal;
        SplitSize size;
        Box<Node> first;
        Box<Node> second;
        friend bool operator==(const Split&, const Split&) = default;
    };
    struct Tabs {
        std::vector<Panel> panels;
        std::uint64_t active = 0;
        friend bool operator==(const Tabs&, const Tabs&) = default;
    };
    struct Stack {
        std::vector<StackEntry> entries;
        friend bool operator==(const Stack&, const Stack&) = default;
    };

    // Variant order is the code order: 0 Split, 1 Tabs, 2 Stack.
    std::variant<Split, Tabs, Stack> kind;

    // An empty tab group.
    Node() : kind(std::in_place_type<Tabs>) {}
    Node(Split s) : kind(std::move(s)) {}
    Node(Tabs t) : kind(std::move(t)) {}
    Node(Stack s) : kind(std::move(s)) {}

    static Node split(SplitAxis axis, SplitSize size, Node first, Node second);
    static Node tabs(std::vector<Panel> panels, std::uint64_t active = 0);
    static Node stack(std::vector<StackEntry> entries);

    // Every panel of the subtree in walk order, without limits.
    std::vector<Panel> collect_panels() const;
    // The entry of `p` in the first stack that holds it; tab groups are not
    // searched. Bounded by the node limit.
    const StackEntry* find_entry(Panel p) const;
    StackEntry* find_entry(Panel p);
    // At the first leaf holding `a`: whether it also holds `b`.
    bool same_group(Panel a, Panel b) const;

    friend bool operator==(const Node&, const Node&) = default;
};

// ---- layouts and places -----------------------------------------------------

enum class DockError : std::uint8_t {
    LimitExceeded,
    DuplicatePanel,
    SourceMissing,
    DestinationMissing,
    ActiveOutOfBounds,
    BadGeometry,
    PlacementUnsupported,
    OperationNotAllowed,
};
std::string_view message(DockError e);

struct Floating {
    std::vector<Panel> panels;
    std::uint64_t active = 0;
    Rect rect{};
    friend bool operator==(const Floating&, const Floating&) = default;
};

struct Placement {
    // Join the anchor's group in front of `before` (at the end when none or
    // not in that group).
    struct Tab {
        std::optional<Panel> before;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    // A side: split the anchor's leaf; Center: join right after the anchor.
    struct Split {
        Zone zone = Zone::Center;
        friend bool operator==(const Split&, const Split&) = default;
    };
    std::variant<Tab, Split> kind;

    static Placement tab(std::optional<Panel> before = std::nullopt) { return {Tab{before}}; }
    static Placement split(Zone z) { return {Split{z}}; }
    // A Split at Left, Right, Top or Bottom.
    bool is_side() const;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct StackState {
    bool open = true;
    std::optional<float> height;
    friend bool operator==(const StackState&, const StackState&) = default;
};

// Where a hidden panel returns.
struct Location {
    std::optional<Rect> floating;
    std::optional<Panel> anchor;
    Placement placement;
    std::optional<SplitSize> size;
    std::optional<StackState> stack;
    std::vector<Panel> sibling;
    friend bool operator==(const Location&, const Location&) = default;
};

struct DockOp;

// A caller's answer for one panel, asked by `Layout::apply_with`.
struct PanelCaps {
    bool movable = true;
    bool floatable = true;
    bool closable = true;
    bool accepts_tabs = true;
};

using DockResult = Result<void, DockError>;

struct Layout {
    std::optional<Node> root;
    std::vector<Floating> floating;

    // Limits, uniqueness, active indexes and geometry; the first broken rule.
    DockResult validate() const;
    // The occurrence of `p`, or null; searches `collect_dock_entries`.
    const Panel* contains(Panel p) const;
    // Whether `b` shares a leaf of the tree, or a floating window, with `a`.
    bool same_group(Panel a, Panel b) const;

    // Validated, under the document-view rule, on a copy.
    DockResult apply(const DockOp& op);
    // As `apply` with the caller's capability query instead of the fixed rule.
    DockResult apply_with(const DockOp& op, const std::function<PanelCaps(Panel)>& caps);
    // In place and unvalidated; may leave the layout half changed, so it runs
    // on copies only.
    DockResult apply_unchecked(const DockOp& op);
    std::optional<StackEntry> take(Panel p);
    DockResult insert(StackEntry entry, Panel anchor, const Placement& placement);

    // Where `p` would return if closed now.
    Result<Location, DockError> location_of(Panel p) const;
    // Puts an absent panel back at a remembered place.
    DockResult restore(Panel p, const Location& loc);

    friend bool operator==(const Layout&, const Layout&) = default;
};

// Every panel occurrence in walk order, at most `max_occurrences`; panels
// beyond a limit are reported absent.
std::vector<const Panel*> collect_dock_entries(const Layout& layout);

// ---- operations --------------------------------------------------------------

struct DockOp {
    struct Move {
        Panel panel = Panel::canvas;
        Panel anchor = Panel::canvas;
        Placement placement;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Float {
        Panel panel = Panel::canvas;
        Rect rect{};
        friend bool operator==(const Float&, const Float&) = default;
    };
    struct Close {
        Panel panel = Panel::canvas;
        friend bool operator==(const Close&, const Close&) = default;
    };
    struct Activate {
        Panel panel = Panel::canvas;
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    struct Open {
        Panel panel = Panel::canvas;
        std::optional<Panel> anchor;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct OpenAt {
        Panel panel = Panel::canvas;
        Panel anchor = Panel::canvas;
        Placement placement;
        friend bool operator==(const OpenAt&, const OpenAt&) = default;
    };
    struct MoveFloating {
        Panel panel = Panel::canvas;
        Rect rect{};
        friend bool operator==(const MoveFloating&, const MoveFloating&) = default;
    };
    // Each step: false for a split's first child, true for its second.
    struct ResizeSplit {
        std::vector<bool> path;
        SplitSize size;
        friend bool operator==(const ResizeSplit&, const ResizeSplit&) = default;
    };
    struct SetStackOpen {
        Panel panel = Panel::canvas;
        bool open = true;
        friend bool operator==(const SetStackOpen&, const SetStackOpen&) = default;
    };
    struct ResizeStack {
        Panel panel = Panel::canvas;
        std::optional<float> height;
        friend bool operator==(const ResizeStack&, const ResizeStack&) = default;
    };

    std::variant<Move, Float, Close, Activate, Open, OpenAt, MoveFloating, ResizeSplit, SetStackOpen, ResizeStack> op;

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, DockOp>)
    DockOp(T v) : op(std::move(v)) {}

    // {"Tag": {members}}; panel ids camelCase, floats widened, non-finite null.
    Json to_json_value() const;
    static Result<DockOp, std::string> from_json_value(const Json& v);

    friend bool operator==(const DockOp&, const DockOp&) = default;
};

// The readers of ui.dock's named "path" and "size" arguments.
Result<std::vector<bool>, std::string> read_split_path(const Json& v);
Result<SplitSize, std::string> read_split_size(const Json& v);

// ---- limits ------------------------------------------------------------------

inline constexpr std::size_t max_nodes = 8192;
// The root counts as depth 1. Deeper trees would pass validation yet not read
// back from a window configuration inside ui.json under the parser's nesting
// limit (two levels per node, two for a stack entry, six above the layout).
inline constexpr std::size_t max_depth = 59;
inline constexpr std::size_t max_group_panels = 4096;
inline constexpr std::size_t max_floating = 4096;
inline constexpr std::size_t max_occurrences = 4096;
inline constexpr float max_geometry = 1'000'000.0f;
inline constexpr float max_ratio = 1.0f;
inline constexpr std::size_t max_path_steps = 63;
inline constexpr std::size_t max_hidden = 14;

// +0, -0 or positive finite up to the bound of its kind.
bool valid_size(const SplitSize& s);
bool valid_height(float h);
// x, y finite within the bound; width and height finite, above 0, bounded.
bool valid_rect(const Rect& r);

}  // namespace wavelark::ui
