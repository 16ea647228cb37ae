// The JSON encodings of the docking records and of dock operations.
//
// Each record and each variant with named members is described once (its
// keys in declaration order and what an absent key means); the one reader,
// the file writer (through base::JsonWriter, floats at their own width) and
// the value writer (sorted keys, floats widened) all walk those
// descriptions.
//
// Sections: descriptions; reading; writing; entry points.

#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/base/messages.hpp"
#include "wavelark/ui/workspace.hpp"

namespace wavelark::ui {

namespace {

namespace msg = base::messages;

// An empty value that carries a type, so overload resolution can pick the describe for a record
// with no instance in hand. Control runs from a reader or writer to describe, which calls back
// record once and then field per key, in declaration order; the visitor passed as v decides what
// those calls do.
template <class T>
struct Tag {};

// What an absent key means.
enum class Absent : std::uint8_t {
    error,           // required in both forms
    object_default,  // may be left out of an object; an array must hold it
    default_value,   // may be left out of both forms
};

// ---- descriptions ------------------------------------------------------------------

template <class V>
void describe(V& v, Tag<Workspace>) {
    v.record("Workspace");
    // With both keys optional, {} and [] are accepted. Members that do not occur keep what the
    // target already held, which for Workspace::from_value is the default layout.
    v.field("layout", &Workspace::layout, Absent::default_value);
    v.field("hidden", &Workspace::hidden, Absent::default_value);
}

template <class V>
void describe(V& v, Tag<Layout>) {
    v.record("Layout");
    // In object form {"floating": []} is enough. In array form [null] fails, because element 1 is
    // required and the array has length 1.
    v.field("root", &Layout::root, Absent::object_default);
    v.field("floating", &Layout::floating, Absent::error);
}

template <class V>
void describe(V& v, Tag<StackEntry>) {
    v.record("StackEntry");
    v.field("panel", &StackEntry::panel, Absent::error);
    v.field("open", &StackEntry::open, Absent::error);
    // {"panel": ..., "open": true} reads without a height, but the array form has to spell out all
    // three elements, with null for no height.
    v.field("height", &StackEntry::height, Absent::object_default);
}

template <class V>
void describe(V& v, Tag<Floating>) {
    v.record("Floating");
    v.field("panels", &Floating::panels, Absent::error);
    v.field("active", &Floating::active, Absent::error);
    v.field("rect", &Floating::rect, Absent::error);
}

template <class V>
void describe(V& v, Tag<Location>) {
    v.record("Location");
    v.field("floating", &Location::floating, Absent::object_default);
    v.field("anchor", &Location::anchor, Absent::object_default);
    v.field("placement", &Location::placement, Absent::error);
    v.field("size", &Location::size, Absent::object_default);
    v.field("stack", &Location::stack, Absent::object_default);
    // A key that may be left out of the array form has to come last, since elements are matched to
    // fields by position. An array of five elements is therefore a complete Location.
    v.field("sibling", &Location::sibling, Absent::default_value);
}

// Variant contents: objects only.

template <class V>
void describe(V& v, Tag<Node::Split>) {
    // For variant contents this name is also the key that write_struct_variant emits, so it has to
    // equal the entry in the name table the reader searches (node_names, placement_names or
    // op_names). A mismatch would write data that cannot be read back.
    v.record("Split");
    v.field("axis", &Node::Split::axis, Absent::error);
    v.field("size", &Node::Split::size, Absent::error);
    v.field("first", &Node::Split::first, Absent::error);
    v.field("second", &Node::Split::second, Absent::error);
}

template <class V>
void describe(V& v, Tag<Node::Tabs>) {
    v.record("Tabs");
    v.field("panels", &Node::Tabs::panels, Absent::error);
    v.field("active", &Node::Tabs::active, Absent::error);
}

template <class V>
void describe(V& v, Tag<Node::Stack>) {
    v.record("Stack");
    v.field("entries", &Node::Stack::entries, Absent::error);
}

template <class V>
void describe(V& v, Tag<Placement::Tab>) {
    v.record("Tab");
    // {"Tab": {}} is accepted, while a bare "Tab" is not: the variant has named members, so its
    // content object is required even when it is empty.
    v.field("before", &Placement::Tab::before, Absent::default_value);
}

template <class V>
void describe(V& v, Tag<DockOp::Move>) {
    v.record("Move");
    v.field("panel", &DockOp::Move::panel, Absent::error);
    v.field("anchor", &DockOp::Move::anchor, Absent::error);
    v.field("placement", &DockOp::Move::placement, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::Float>) {
    v.record("Float");
    v.field("panel", &DockOp::Float::panel, Absent::error);
    v.field("rect", &DockOp::Float::rect, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::Close>) {
    v.record("Close");
    v.field("panel", &DockOp::Close::panel, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::Activate>) {
    v.record("Activate");
    v.field("panel", &DockOp::Activate::panel, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::Open>) {
    v.record("Open");
    v.field("panel", &DockOp::Open::panel, Absent::error);
    v.field("anchor", &DockOp::Open::anchor, Absent::default_value);
}

template <class V>
void describe(V& v, Tag<DockOp::OpenAt>) {
    v.record("OpenAt");
    v.field("panel", &DockOp::OpenAt::panel, Absent::error);
    v.field("anchor", &DockOp::OpenAt::anchor, Absent::error);
    v.field("placement", &DockOp::OpenAt::placement, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::MoveFloating>) {
    v.record("MoveFloating");
    v.field("panel", &DockOp::MoveFloating::panel, Absent::error);
    v.field("rect", &DockOp::MoveFloating::rect, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::ResizeSplit>) {
    v.record("ResizeSplit");
    v.field("path", &DockOp::ResizeSplit::path, Absent::error);
    v.field("size", &DockOp::ResizeSplit::size, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::SetStackOpen>) {
    v.record("SetStackOpen");
    v.field("panel", &DockOp::SetStackOpen::panel, Absent::error);
    v.field("open", &DockOp::SetStackOpen::open, Absent::error);
}

template <class V>
void describe(V& v, Tag<DockOp::ResizeStack>) {
    v.record("ResizeStack");
    v.field("panel", &DockOp::ResizeStack::panel, Absent::error);
    // Leaving the key out and writing null are both accepted. An operation with no height clears
    // the height stored on the stack entry.
    v.field("height", &DockOp::ResizeStack::height, Absent::default_value);
}

// A visitor that touches no record: it ignores the member pointers and keeps the name and the
// number of keys, which read_record puts into its messages and uses as the longest array allowed.
struct FieldCount {
    std::size_t count = 0;
    std::string_view name;
    void record(std::string_view n) { name = n; }
    template <class R, class M>
    void field(std::string_view, M R::*, Absent) { ++count; }
};

template <class R>
FieldCount shape() {
    FieldCount c;
    describe(c, Tag<R>{});
    return c;
}

// Variant names in code order.
constexpr std::string_view zone_names[] = {"Center", "Left", "Right", "Top", "Bottom"};
// The position in each of these tables is the numeric value of the enumerator, in both directions:
// reading casts the index to the enumeration and writing indexes the table with the value. Index 1
// here is "Vertical"; reordering one side alone would silently swap meanings.
constexpr std::string_view axis_names[] = {"Horizontal", "Vertical"};
constexpr std::string_view size_names[] = {"Ratio", "FixedFirst", "FixedSecond"};
// Reading a Placement tests for index 0 to recognise "Tab", so the order here is tied to that
// test.
constexpr std::string_view placement_names[] = {"Tab", "Split"};
// The switch in the Node reader relies on this order: 0 is Split, 1 is Tabs, and the remaining one
// is Stack.
constexpr std::string_view node_names[] = {"Split", "Tabs", "Stack"};
// The position is also the index of the alternative in DockOp::op, because from_json_value turns
// it into that alternative. The table, the variant and the switch there have to change together.
constexpr std::string_view op_names[] = {"Move",         "Float",       "Close",        "Activate",
                                         "Open",         "OpenAt",      "MoveFloating", "ResizeSplit",
                                         "SetStackOpen", "ResizeStack"};

// The table is built on the first call from panel_id, so names read and names written have one
// source. It has static storage, which keeps the returned span valid after the call, and index i
// stands for the Panel with value i.
std::span<const std::string_view> panel_names() {
    static const auto names = [] {
        std::array<std::string_view, panel_count> n{};
        for (std::size_t i = 0; i < panel_count; ++i) n[i] = panel_id(static_cast<Panel>(i));
        return n;
    }();
    return names;
}

// ---- reading -------------------------------------------------------------------------

// Each reader returns false with the one message of the first failure.
using Err = std::string;

// The overloads are declared ahead of the templates that call them. The readers are mutually
// recursive (a Node holds boxed Nodes), and functions in an unnamed namespace are not found later
// by argument-dependent lookup on types such as bool, float or Panel.
bool read(const Json& j, bool& out, Err& err);
bool read(const Json& j, float& out, Err& err);
bool read(const Json& j, std::uint64_t& out, Err& err);
bool read(const Json& j, Panel& out, Err& err);
bool read(const Json& j, Zone& out, Err& err);
bool read(const Json& j, SplitAxis& out, Err& err);
bool read(const Json& j, SplitSize& out, Err& err);
bool read(const Json& j, Placement& out, Err& err);
bool read(const Json& j, Node& out, Err& err);
bool read(const Json& j, Box<Node>& out, Err& err);
bool read(const Json& j, Rect& out, Err& err);
bool read(const Json& j, StackState& out, Err& err);
bool read(const Json& j, std::pair<Panel, Location>& out, Err& err);
bool read(const Json& j, std::vector<bool>& out, Err& err);
template <class T>
bool read(const Json& j, std::optional<T>& out, Err& err);
template <class T>
bool read(const Json& j, std::vector<T>& out, Err& err);
template <class R>
bool read_record(const Json& j, R& out, Err& err);
bool read(const Json& j, Workspace& out, Err& err) { return read_record(j, out, err); }
bool read(const Json& j, Layout& out, Err& err) { return read_record(j, out, err); }
bool read(const Json& j, StackEntry& out, Err& err) { return read_record(j, out, err); }
bool read(const Json& j, Floating& out, Err& err) { return read_record(j, out, err); }
bool read(const Json& j, Location& out, Err& err) { return read_record(j, out, err); }

// Returns false in all cases, so that a reader can report the failure and leave in one return
// statement.
bool type_error(const Json& j, std::string_view expected, Err& err) {
    err = msg::invalid_type(msg::describe_value(j), expected);
    return false;
}

bool read(const Json& j, bool& out, Err& err) {
    if (!j.is_boolean()) return type_error(j, "a boolean", err);
    out = j.get<bool>();
    return true;
}

bool read(const Json& j, float& out, Err& err) {
    // The unsigned test has to come first: nlohmann's is_number_integer is also true for unsigned
    // values, and fetching a value above the signed range as int64 would turn it negative. Whole
    // numbers are accepted, so 3 reads as 3.0f.
    if (j.is_number_unsigned())
        out = static_cast<float>(j.get<std::uint64_t>());
    else if (j.is_number_integer())
        out = static_cast<float>(j.get<std::int64_t>());
    else if (j.is_number_float())
        out = msg::nearest_f32(j.get<double>());
    else
        return type_error(j, "f32", err);
    return true;
}

bool read(const Json& j, std::uint64_t& out, Err& err) {
    // Values above the signed 64-bit range arrive here, so this test precedes the signed one. A
    // number stored as floating point, such as 2.0, matches neither branch and is a type error.
    if (j.is_number_unsigned()) {
        out = j.get<std::uint64_t>();
        return true;
    }
    if (j.is_number_integer()) {
        // A tree built in code may hold a non-negative value as signed.
        const auto s = j.get<std::int64_t>();
        if (s >= 0) {
            out = static_cast<std::uint64_t>(s);
            return true;
        }
        // A negative number has the right type but a value out of range, hence a different message
        // from the type error below.
        err = msg::invalid_value(msg::describe_value(j), "usize");
        return false;
    }
    return type_error(j, "usize", err);
}

// An enumeration value: a bare name, or an object with one key naming the
// variant and holding its content.
struct Variant {
    std::size_t index = 0;
    // Borrowed from the tree being read, not owned: the Json has to outlive the Variant.
    const Json* content = nullptr;  // none for a bare name
};

// Resolves the name only; whether content must, may or must not be present is left to the caller.
// The content pointer may already be set when an unknown name makes the call fail, so out has
// meaning only after success.
bool read_variant(const Json& j, std::span<const std::string_view> names, Variant& out, Err& err) {
    std::string_view name;
    if (j.is_string()) {
        name = j.get_ref<const std::string&>();
        out.content = nullptr;
    } else if (j.is_object()) {
        // Rejects {} as well as objects with two or more keys. The test also protects the lines
        // below, which dereference begin() and so need one member to exist.
        if (j.size() != 1) {
            err = msg::invalid_value("map", "map with a single key");
            return false;
        }
        name = j.begin().key();
        out.content = &j.begin().value();
    } else {
        return type_error(j, "string or map", err);
    }
    // The comparison is exact, so "left" does not match "Left". On a miss the message is given the
    // whole list of names.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            out.index = i;
            return true;
        }
    err = msg::unknown_variant(name, names);
    return false;
}

// A variant without data: a bare name or {"Name": null}.
bool read_unit(const Json& j, std::span<const std::string_view> names, std::size_t& index, Err& err) {
    Variant v;
    if (!read_variant(j, names, v, err)) return false;
    // "Left" and {"Left": null} both give index 1 of the zone names, while {"Left": 0} fails on
    // its content.
    if (v.content && !v.content->is_null()) return type_error(*v.content, "unit", err);
    index = v.index;
    return true;
}

// Tests presence only. A bare "Ratio" stops here, but {"Ratio": null} passes and is then turned
// down by the reader of the content.
bool need_content(const Variant& v, std::string_view expected, Err& err) {
    if (v.content) return true;
    err = msg::invalid_type("unit variant", expected);
    return false;
}

template <class R>
bool read_members(const Json& j, R& out, Err& err);

// The named members of a variant: an object only.
template <class R>
bool read_struct_variant(const Variant& v, R& out, Err& err) {
    if (!need_content(v, "struct variant", err)) return false;
    // {"Tabs": null} gets past need_content and ends here. read_members asks its iterator for
    // keys, which nlohmann allows on objects only, so the kind has to be settled first.
    if (!v.content->is_object()) return type_error(*v.content, "struct variant", err);
    return read_members(*v.content, out, err);
}

// The cast is meaningful only if names has one entry per enumerator in value order. The target is
// written after the name has been recognised, so a failure leaves it as it was.
template <class E>
bool read_unit_enum(const Json& j, std::span<const std::string_view> names, E& out, Err& err) {
    std::size_t i = 0;
    if (!read_unit(j, names, i, err)) return false;
    out = static_cast<E>(i);
    return true;
}

bool read(const Json& j, Panel& out, Err& err) { return read_unit_enum(j, panel_names(), out, err); }
bool read(const Json& j, Zone& out, Err& err) { return read_unit_enum(j, zone_names, out, err); }
bool read(const Json& j, SplitAxis& out, Err& err) { return read_unit_enum(j, axis_names, out, err); }

bool read(const Json& j, SplitSize& out, Err& err) {
    Variant v;
    // The first test rejects names outside the table, the second a bare name. The number itself is
    // the content, as in {"Ratio": 0.5}.
    if (!read_variant(j, size_names, v, err) || !need_content(v, "newtype variant", err)) return false;
    SplitSize s{static_cast<SplitSize::Kind>(v.index), 0.0f};
    // Read into the local value first, so a bad number does not leave the target with a new kind
    // and an old value.
    if (!read(*v.content, s.value, err)) return false;
    out = s;
    return true;
}

bool read(const Json& j, Placement& out, Err& err) {
    Variant v;
    if (!read_variant(j, placement_names, v, err)) return false;
    // Tab has named members and takes an object, as in {"Tab": {"before": null}}. Split holds its
    // zone directly, as in {"Split": "Left"}, which is why the two branches read their content
    // differently.
    if (v.index == 0) {
        Placement::Tab tab;
        if (!read_struct_variant(v, tab, err)) return false;
        out.kind = tab;
        return true;
    }
    Placement::Split split;
    if (!need_content(v, "newtype variant", err) || !read(*v.content, split.zone, err)) return false;
    out.kind = split;
    return true;
}

// One level of recursion per split; the parser's nesting limit bounds it.
bool read(const Json& j, Node& out, Err& err) {
    Variant v;
    if (!read_variant(j, node_names, v, err)) return false;
    // read_variant only succeeds with an index inside node_names, so the default branch is reached
    // for index 2 alone.
    switch (v.index) {
        case 0: {
            Node::Split s;
            if (!read_struct_variant(v, s, err)) return false;
            out.kind = std::move(s);
            return true;
        }
        case 1: {
            Node::Tabs t;
            if (!read_struct_variant(v, t, err)) return false;
            out.kind = std::move(t);
            return true;
        }
        default: {
            Node::Stack s;
            if (!read_struct_variant(v, s, err)) return false;
            out.kind = std::move(s);
            return true;
        }
    }
}

// Reads into the node the box already holds. The box is dereferenced without a test, so a
// default-made Split has to come with both of its boxes filled.
bool read(const Json& j, Box<Node>& out, Err& err) { return read(j, *out, err); }

template <class T>
bool read(const Json& j, std::optional<T>& out, Err& err) {
    // An explicit null clears the target, which differs from an absent key, where no reader runs
    // and the member stays as it was.
    if (j.is_null()) {
        out.reset();
        return true;
    }
    T v{};
    if (!read(j, v, err)) return false;
    out = std::move(v);
    return true;
}

// The elements are collected in a local vector and moved over at the end, so the target is
// replaced as a whole or, if an element fails, not at all. An empty array gives an empty vector.
template <class T>
bool read(const Json& j, std::vector<T>& out, Err& err) {
    if (!j.is_array()) return type_error(j, "a sequence", err);
    std::vector<T> items;
    items.reserve(j.size());
    for (const Json& e : j) {
        T v{};
        if (!read(e, v, err)) return false;
        items.push_back(std::move(v));
    }
    out = std::move(items);
    return true;
}

// Being no template, this overload is preferred to the vector template for the same argument type.
bool read(const Json& j, std::vector<bool>& out, Err& err) {
    if (!j.is_array()) return type_error(j, "a sequence", err);
    std::vector<bool> items;
    for (const Json& e : j) {
        bool b = false;
        if (!read(e, b, err)) return false;
        items.push_back(b);
    }
    out = std::move(items);
    return true;
}

// A fixed-length array, read element by element as a record's array form:
// the first element that fails or is missing ends the read, and an
// overlong array fails after its elements.
struct Elements {
    const Json& array;
    std::string_view expected;
    Err& err;

    template <class T>
    bool next(std::size_t i, T& out) {
        // Asking for a position past the end reports the real length: for a Rect, [1, 2] fails at
        // index 2 with length 2.
        if (i < array.size()) return read(array[i], out, err);
        err = msg::invalid_length(array.size(), expected);
        return false;
    }
};

// Unlike the readers, this returns true when it has reported an error, so callers leave on true.
bool too_long(const Json& j, std::size_t n, Err& err) {
    if (j.size() <= n) return false;
    err = msg::invalid_length(j.size(), "fewer elements in array");
    return true;
}

bool read(const Json& j, Rect& out, Err& err) {
    if (!j.is_array()) return type_error(j, "an array of length 4", err);
    Elements e{j, "an array of length 4", err};
    Rect r{};
    // Elements come before the length check, so [1, 2, "x", 4, 5] is reported for its third
    // element, not for its length.
    for (std::size_t i = 0; i < 4; ++i)
        if (!e.next(i, r[i])) return false;
    if (too_long(j, 4, err)) return false;
    out = r;
    return true;
}

bool read(const Json& j, StackState& out, Err& err) {
    if (!j.is_array()) return type_error(j, "a tuple of size 2", err);
    Elements el{j, "a tuple of size 2", err};
    StackState s;
    // The order of the operands decides which error is reported. [true] fails for its length
    // although a height may be empty; a state with no height is written [true, null].
    if (!el.next(0, s.open) || !el.next(1, s.height) || too_long(j, 2, err)) return false;
    out = s;
    return true;
}

bool read(const Json& j, std::pair<Panel, Location>& out, Err& err) {
    if (!j.is_array()) return type_error(j, "a tuple of size 2", err);
    Elements el{j, "a tuple of size 2", err};
    std::pair<Panel, Location> e;
    // The second element goes through the record reader, so the location inside the pair may
    // itself be an object or an array.
    if (!el.next(0, e.first) || !el.next(1, e.second) || too_long(j, 2, err)) return false;
    out = std::move(e);
    return true;
}

// A field is read into a value of its own, so that a record's defaults
// (the default layout of a workspace) never leak into a value read.
template <class M>
bool read_fresh(const Json& j, M& out, Err& err) {
    M v{};
    if (!read(j, v, err)) return false;
    out = std::move(v);
    return true;
}

// Object form: members in the object's (byte) order, unknown keys skipped,
// then the first required key that did not occur, in declaration order.
template <class R>
struct MemberReader {
    // One reader is made per key of the JSON object. describe then offers it all fields of the
    // record, and the one whose name equals key is read; if none matches, the key is skipped.
    R& out;
    Err& err;
    std::string_view key;
    const Json* value = nullptr;
    // Shared by the readers of one object: bit i is set once field i has occurred. With 32 bits a
    // record can have at most 32 fields; the largest described here, Location, has six.
    std::uint32_t* seen = nullptr;
    std::size_t index = 0;
    bool failed = false;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m, Absent) {
        // The index advances on fields that do not match too, because MissingCheck numbers the
        // fields the same way and the bits have to line up.
        const std::size_t i = index++;
        if (failed || k != key) return;
        *seen |= 1u << i;
        failed = !read_fresh(*value, out.*m, err);
    }
};

template <class R>
struct MissingCheck {
    std::uint32_t seen = 0;
    std::size_t index = 0;
    std::string_view missing;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*, Absent absent) {
        const std::size_t i = index++;
        // The empty test keeps the first missing key and ignores later ones. Fields with either
        // default kind are passed over, and their members stay as the target had them.
        if (missing.empty() && absent == Absent::error && !(seen & (1u << i))) missing = k;
    }
};

template <class R>
bool read_members(const Json& j, R& out, Err& err) {
    std::uint32_t seen = 0;
    // A bad value is reported before a missing key, since the loop over the members ends before
    // the check for absent ones starts.
    for (auto it = j.begin(); it != j.end(); ++it) {
        MemberReader<R> r{out, err, it.key(), &it.value(), &seen, 0, false};
        describe(r, Tag<R>{});
        if (r.failed) return false;
    }
    // Example for StackEntry: {"open": true, "note": 1} sets bit 1 only, so seen is 2. Field 0,
    // panel, has its bit clear and is required, which gives "missing field `panel`".
    MissingCheck<R> check;
    check.seen = seen;
    describe(check, Tag<R>{});
    if (!check.missing.empty()) {
        err = "missing field `" + std::string(check.missing) + "`";
        return false;
    }
    return true;
}

// Array form: element i is field i; a field past the end takes its default
// only where both forms allow it to be absent.
template <class R>
struct ElementReader {
    R& out;
    Err& err;
    const Json& array;
    std::string expected;
    std::size_t index = 0;
    bool failed = false;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view, M R::*m, Absent absent) {
        const std::size_t i = index++;
        if (failed) return;
        // Example for Location: with five elements, index 5 (sibling) is past the end and keeps
        // its default. With four, index 4 (stack) is past the end too, and the read fails with
        // length 4, although an object could omit that key.
        if (i < array.size()) {
            failed = !read_fresh(array[i], out.*m, err);
        } else if (absent != Absent::default_value) {
            err = msg::invalid_length(array.size(), expected);
            failed = true;
        }
    }
};

// Accepts either form of a record. It writes straight into out, so a failure part of the way
// through can leave some members replaced; read_fresh and read_value keep such a half-read value
// away from their callers.
template <class R>
bool read_record(const Json& j, R& out, Err& err) {
    const FieldCount s = shape<R>();
    if (j.is_object()) return read_members(j, out, err);
    if (!j.is_array()) return type_error(j, "struct " + std::string(s.name), err);
    ElementReader<R> r{out, err, j, "struct " + std::string(s.name) + " with " + std::to_string(s.count) + " elements",
                       0, false};
    describe(r, Tag<R>{});
    // The length is looked at only after the elements have been read, as with the fixed-length
    // arrays.
    return !r.failed && !too_long(j, s.count, err);
}

// ---- writing -------------------------------------------------------------------------

// Builds a value tree through the same calls as base::JsonWriter, so one set
// of writers serves the file and the value forms. Floats are widened.
class ValueBuilder {
public:
    // The new container is first put at its place in the tree and then remembered by address, so
    // that later values go straight into it. Each begin needs its matching end, which removes that
    // address again.
    ValueBuilder& begin_object() {
        open_.push_back(&place(Json::object()));
        return *this;
    }
    ValueBuilder& end_object() {
        open_.pop_back();
        return *this;
    }
    ValueBuilder& begin_array() {
        open_.push_back(&place(Json::array()));
        return *this;
    }
    ValueBuilder& end_array() {
        open_.pop_back();
        return *this;
    }
    // One pending key is enough, without a stack: place uses it up when the value is placed,
    // before a nested object can set its own.
    ValueBuilder& key(std::string_view k) {
        key_ = k;
        return *this;
    }
    ValueBuilder& null() {
        place(nullptr);
        return *this;
    }
    ValueBuilder& boolean(bool v) {
        place(v);
        return *this;
    }
    ValueBuilder& u64(std::uint64_t v) {
        place(v);
        return *this;
    }
    ValueBuilder& f32(float v) {
        // JSON has no notation for NaN or infinities, so these become null. Finite values are
        // widened exactly, which shows the float's real value: 0.1f turns into
        // 0.10000000149011612.
        if (std::isfinite(v))
            place(static_cast<double>(v));
        else
            place(nullptr);
        return *this;
    }
    ValueBuilder& str(std::string_view v) {
        place(std::string(v));
        return *this;
    }
    // Moves the tree out, so it is to be called once, after the outermost container has been
    // closed.
    Json take() { return std::move(root_); }

private:
    // Containers stay where they are while open: only the innermost one grows.
    Json& place(Json v) {
        // With nothing open the value becomes the root; a second value at this level would replace
        // the first.
        if (open_.empty()) {
            root_ = std::move(v);
            return root_;
        }
        Json& top = *open_.back();
        // Adding an element may move its closed siblings in memory. That does no harm, because
        // end_object and end_array have already dropped their addresses from the stack.
        if (top.is_array()) {
            top.push_back(std::move(v));
            return top.back();
        }
        // Indexing creates the member if it is new and finds it otherwise, so writing the same key
        // twice keeps the later value.
        Json& slot = top[key_];
        slot = std::move(v);
        return slot;
    }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
};

template <class S>
void write(S& s, bool v) {
    s.boolean(v);
}
template <class S>
void write(S& s, float v) {
    s.f32(v);
}
template <class S>
void write(S& s, std::uint64_t v) {
    s.u64(v);
}
template <class S>
void write(S& s, Panel p) {
    s.str(panel_id(p));
}
template <class S>
void write(S& s, Zone z) {
    // The remainder keeps the index inside the table for a value outside the enumeration: 7 % 5 is
    // 2 and would be written as "Right". Enumerators in range are not affected.
    s.str(zone_names[static_cast<std::size_t>(z) % std::size(zone_names)]);
}
template <class S>
void write(S& s, SplitAxis a) {
    s.str(axis_names[static_cast<std::size_t>(a) % std::size(axis_names)]);
}
template <class S>
void write(S& s, const SplitSize& v) {
    s.begin_object();
    // The kind becomes the single key, giving {"FixedFirst": 200.0}, the shape read_variant
    // expects.
    s.key(size_names[static_cast<std::size_t>(v.kind) % std::size(size_names)]);
    s.f32(v.value);
    s.end_object();
}
template <class S>
void write(S& s, const Rect& r) {
    s.begin_array();
    for (float v : r) s.f32(v);
    s.end_array();
}
template <class S>
void write(S& s, const std::vector<bool>& path) {
    s.begin_array();
    for (bool b : path) s.boolean(b);
    s.end_array();
}
// Declared before the templates that use them, because with base::JsonWriter as S
// argument-dependent lookup would not find overloads in this unnamed namespace that come later.
template <class S, class T>
void write(S& s, const std::optional<T>& v);
template <class S, class T>
void write(S& s, const std::vector<T>& v);
template <class S>
void write(S& s, const StackState& v);
template <class S>
void write(S& s, const std::pair<Panel, Location>& v);
template <class S>
void write(S& s, const Placement& v);
template <class S>
void write(S& s, const Node& v);
template <class S>
void write(S& s, const Box<Node>& v);
template <class S, class R>
void write_members(S& s, const R& r);
template <class S>
void write(S& s, const Workspace& v) {
    write_members(s, v);
}
template <class S>
void write(S& s, const Layout& v) {
    write_members(s, v);
}
template <class S>
void write(S& s, const StackEntry& v) {
    write_members(s, v);
}
template <class S>
void write(S& s, const Floating& v) {
    write_members(s, v);
}
template <class S>
void write(S& s, const Location& v) {
    write_members(s, v);
}

template <class S, class T>
void write(S& s, const std::optional<T>& v) {
    // An empty optional is written as null, not left out, so array forms such as the one for
    // StackState keep their length.
    if (v)
        write(s, *v);
    else
        s.null();
}
template <class S, class T>
void write(S& s, const std::vector<T>& v) {
    s.begin_array();
    for (const T& e : v) write(s, e);
    s.end_array();
}
template <class S>
void write(S& s, const StackState& v) {
    s.begin_array();
    write(s, v.open);
    write(s, v.height);
    s.end_array();
}
template <class S>
void write(S& s, const std::pair<Panel, Location>& v) {
    s.begin_array();
    write(s, v.first);
    write(s, v.second);
    s.end_array();
}

template <class S, class R>
struct MemberWriter {
    S& s;
    const R& r;
    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m, Absent) {
        // The Absent argument is ignored here: all described members are written, including those
        // a reader would accept as missing.
        s.key(k);
        write(s, r.*m);
    }
};

template <class S, class R>
void write_members(S& s, const R& r) {
    s.begin_object();
    MemberWriter<S, R> w{s, r};
    describe(w, Tag<R>{});
    s.end_object();
}

// {"Name": {members}}
template <class S, class R>
void write_struct_variant(S& s, const R& r) {
    s.begin_object();
    // The key comes from the description of the content type, not from the name tables, so the two
    // have to agree.
    s.key(shape<R>().name);
    write_members(s, r);
    s.end_object();
}

template <class S>
void write(S& s, const Placement& v) {
    // Tab goes through its description. Split is written by hand, since its content is the bare
    // zone and not an object of members.
    if (const auto* tab = std::get_if<Placement::Tab>(&v.kind)) {
        write_struct_variant(s, *tab);
        return;
    }
    s.begin_object();
    s.key("Split");
    write(s, std::get<Placement::Split>(v.kind).zone);
    s.end_object();
}

template <class S>
void write(S& s, const Node& v) {
    // The type of the active alternative selects the description and, through it, the key. Nested
    // nodes come back here by way of the boxed members of Split.
    std::visit([&](const auto& content) { write_struct_variant(s, content); }, v.kind);
}
template <class S>
void write(S& s, const Box<Node>& v) {
    write(s, *v);
}

// value is the starting point for members the JSON leaves out. It is the function's own copy, so
// on failure whatever has been read is dropped and only the message is returned.
template <class T, class F>
Result<T, std::string> read_value(const Json& v, T value, F&& reader) {
    Err err;
    if (!reader(v, value, err)) return std::unexpected(std::move(err));
    return value;
}

}  // namespace

// ---- entry points ----------------------------------------------------------------------

void Workspace::serialize(base::JsonWriter& out) const { write(out, *this); }

Json Workspace::to_json_value() const {
    ValueBuilder b;
    write(b, *this);
    return b.take();
}

// This settles the JSON form only. The rules between panels are the concern of Layout::validate,
// which is not called here.
Result<Workspace, std::string> Workspace::from_value(const Json& v) {
    // Keys left out take the members of the default Edit layout.
    return read_value(v, default_layout(), [](const Json& j, Workspace& w, Err& e) { return read(j, w, e); });
}

Json DockOp::to_json_value() const {
    // The builder accepts the same calls as the file writer, so the operation's members go through
    // the same write templates as the file form.
    ValueBuilder b;
    std::visit([&](const auto& content) { write_struct_variant(b, content); }, op);
    return b.take();
}

Result<DockOp, std::string> DockOp::from_json_value(const Json& v) {
    Err err;
    Variant head;
    if (!read_variant(v, op_names, head, err)) return std::unexpected(std::move(err));
    // Builds the variant of the index read and fills its members.
    auto read_as = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> Result<DockOp, std::string> {
        std::variant_alternative_t<I, decltype(DockOp::op)> content;
        if (!read_struct_variant(head, content, err)) return std::unexpected(std::move(err));
        return DockOp(std::move(content));
    };
    // Turns the runtime index into a compile-time one, which the choice of a variant alternative
    // requires. The default branch stands for index 9, the last name, so an operation added to
    // op_names needs a case of its own.
    switch (head.index) {
        case 0: return read_as(std::integral_constant<std::size_t, 0>{});
        case 1: return read_as(std::integral_constant<std::size_t, 1>{});
        case 2: return read_as(std::integral_constant<std::size_t, 2>{});
        case 3: return read_as(std::integral_constant<std::size_t, 3>{});
        case 4: return read_as(std::integral_constant<std::size_t, 4>{});
        case 5: return read_as(std::integral_constant<std::size_t, 5>{});
        case 6: return read_as(std::integral_constant<std::size_t, 6>{});
        case 7: return read_as(std::integral_constant<std::size_t, 7>{});
        case 8: return read_as(std::integral_constant<std::size_t, 8>{});
        default: return read_as(std::integral_constant<std::size_t, 9>{});
    }
}

// The path is an array of booleans, one per step down the tree: [false, true] means the first
// child, then that child's second. The number of steps is checked in resize_split, not here.
Result<std::vector<bool>, std::string> read_split_path(const Json& v) {
    return read_value(v, std::vector<bool>{}, [](const Json& j, std::vector<bool>& p, Err& e) { return read(j, p, e); });
}

Result<SplitSize, std::string> read_split_size(const Json& v) {
    // The SplitSize{} passed in only supplies an object to fill; a successful read replaces both
    // its kind and its value.
    return read_value(v, SplitSize{}, [](const Json& j, SplitSize& s, Err& e) { return read(j, s, e); });
}

}  // namespace wavelark::ui
