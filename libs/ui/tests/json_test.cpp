/*
 * Pins down how dock operations and workspaces are read from and written to JSON: the exact error
 * texts, the alternative spellings that give the same value, and round trips. Text is first parsed
 * into a Json value and then handed to a typed reader, so most cases test the second step alone.
 * Workspaces are written in two ways, straight to text with serialize and through to_json_value,
 * and both results must read back as the same workspace. The expected strings are compared whole,
 * so a change of wording, key order or number format in the readers or writers shows up here.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "support.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::ui {
namespace {

using namespace test;

// The names and their order are part of the expected messages. Names are camelCase here, which is
// why `media_browser` is refused in the tables below.
constexpr std::string_view panel_list =
    "`canvas`, `tracks`, `clips`, `midi`, `memory`, `history`, `mixer`, `favorites`, `mediaBrowser`, "
    "`effectsRack`, `video`, `essentialSound`, `levels`, `selectionView`";

// A successful read gives the word "read", so a case that should have failed shows up as a plain
// text mismatch and error() is not called on a good result.
std::string op_error(std::string_view text) {
    auto r = DockOp::from_json_value(parse(text));
    return r ? std::string("read") : r.error();
}

std::string ws_error(std::string_view text) {
    auto r = Workspace::from_value(parse(text));
    return r ? std::string("read") : r.error();
}

// The operation reader's failures, one row per shape.
TEST(DockOpReader, Messages) {
    // The rows cover several layers. A variant is a string or a map with exactly one key, so {}
    // and a map with two keys share a message, and names are case sensitive. Arrays have separate
    // messages for too short and too long: a rect of 3 and a rect of 5 differ. In the Move row
    // with two bad panels the anchor is reported, as its key sorts before "panel". Missing fields
    // follow another order: an empty Move complains of `panel`, and of `anchor` only once the
    // panel is there.
    const std::string unknown_panel = "unknown variant `media_browser`, expected one of " + std::string(panel_list);
    struct Case {
        std::string_view json;
        std::string expect;
    } cases[] = {
        {"null", "invalid type: unit value, expected string or map"},
        {R"(["Close"])", "invalid type: sequence, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Close":{"panel":"tracks"},"Open":{"panel":"clips"}})", "invalid value: map, expected map with a single key"},
        {R"({"Shift":{}})",
         "unknown variant `Shift`, expected one of `Move`, `Float`, `Close`, `Activate`, `Open`, `OpenAt`, "
         "`MoveFloating`, `ResizeSplit`, `SetStackOpen`, `ResizeStack`"},
        {R"({"close":{"panel":"tracks"}})",
         "unknown variant `close`, expected one of `Move`, `Float`, `Close`, `Activate`, `Open`, `OpenAt`, "
         "`MoveFloating`, `ResizeSplit`, `SetStackOpen`, `ResizeStack`"},
        {R"("Close")", "invalid type: unit variant, expected struct variant"},
        {R"({"Close":["tracks"]})", "invalid type: sequence, expected struct variant"},
        {R"({"Close":{}})", "missing field `panel`"},
        {R"({"Move":{}})", "missing field `panel`"},
        {R"({"Move":{"panel":"tracks"}})", "missing field `anchor`"},
        {R"({"Close":{"panel":"media_browser"}})", unknown_panel},
        {R"({"Move":{"anchor":"effects_rack","panel":"media_browser","placement":{"Split":"Left"}}})",
         "unknown variant `effects_rack`, expected one of " + std::string(panel_list)},
        {R"({"Float":{"panel":"levels","rect":[10,20,300]}})", "invalid length 3, expected an array of length 4"},
        {R"({"Float":{"panel":"levels","rect":[1,2,3,4,5]}})", "invalid length 5, expected fewer elements in array"},
        {R"({"ResizeSplit":{"path":[],"size":"Ratio"}})", "invalid type: unit variant, expected newtype variant"},
        {R"({"SetStackOpen":{"panel":"tracks","open":0}})", "invalid type: integer `0`, expected a boolean"},
        {R"({"ResizeSplit":{"path":[0],"size":{"Ratio":0.5}}})", "invalid type: integer `0`, expected a boolean"},
        {R"({"ResizeSplit":{"path":{},"size":{"Ratio":0.5}}})", "invalid type: map, expected a sequence"},
        {R"({"Close":{"panel":3}})", "invalid type: integer `3`, expected string or map"},
        {R"({"Move":{"panel":"tracks","anchor":"clips","placement":true}})",
         "invalid type: boolean `true`, expected string or map"},
        {R"({"ResizeStack":{"panel":"levels","height":"tall"}})", R"(invalid type: string "tall", expected f32)"},
        {R"({"ResizeSplit":{"path":[],"size":{"Ratio":[2.5]}}})", "invalid type: sequence, expected f32"},
        {R"({"Float":{"panel":"levels","rect":[1,2,3,null]}})", "invalid type: unit value, expected f32"},
        {R"({"Close":{"panel":{"tracks":1}}})", "invalid type: integer `1`, expected unit"},
        {R"({"Close":{"panel":null}})", "invalid type: unit value, expected string or map"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // input names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(op_error(c.json), c.expect) << c.json;
}

// Each line pairs one accepted spelling with the operation it must produce.
TEST(DockOpReader, Reads) {
    // Unknown keys such as "extra" are skipped without an error.
    EXPECT_EQ(op(R"({"Close":{"panel":"tracks","extra":1}})"), DockOp(DockOp::Close{Panel::tracks}));
    EXPECT_EQ(op(R"({"Open":{"panel":"mixer"}})"), DockOp(DockOp::Open{Panel::mixer, std::nullopt}));
    // A null anchor means the same as an absent one, unlike a null panel, which the table above
    // shows failing.
    EXPECT_EQ(op(R"({"Open":{"panel":"mixer","anchor":null}})"), DockOp(DockOp::Open{Panel::mixer, std::nullopt}));
    // This line and the next show that a null height and a missing height both read as no height.
    EXPECT_EQ(op(R"({"ResizeStack":{"panel":"levels","height":null}})"), DockOp(DockOp::ResizeStack{Panel::levels, {}}));
    EXPECT_EQ(op(R"({"ResizeStack":{"panel":"levels"}})"), DockOp(DockOp::ResizeStack{Panel::levels, {}}));
    EXPECT_EQ(op(R"({"Float":{"panel":"levels","rect":[10,20,300,200]}})"),
              DockOp(DockOp::Float{Panel::levels, {10, 20, 300, 200}}));
    EXPECT_EQ(op(R"({"ResizeSplit":{"path":[],"size":{"Ratio":0.5}}})"),
              DockOp(DockOp::ResizeSplit{{}, SplitSize::ratio(0.5f)}));
    // A name without content may also be written as a map from the name to null; with 1 in place
    // of null it is an error.
    EXPECT_EQ(op(R"({"Activate":{"panel":{"selectionView":null}}})"), DockOp(DockOp::Activate{Panel::selection_view}));
    // The null form works at depth too: {"Left":null} inside "Split" reads as the plain string
    // "Left" would.
    EXPECT_EQ(op(R"({"OpenAt":{"panel":"video","anchor":"canvas","placement":{"Split":{"Left":null}}}})"),
              DockOp(DockOp::OpenAt{Panel::video, Panel::canvas, Placement::split(Zone::Left)}));

    // The named-argument readers of ui.dock give the same forms and messages.
    EXPECT_EQ(*read_split_path(parse("[true,false]")), (std::vector<bool>{true, false}));
    // Numbers are not turned into booleans, so 1 does not stand for true.
    EXPECT_EQ(read_split_path(parse("[1]")).error(), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(*read_split_size(parse(R"({"FixedSecond":96})")), SplitSize::fixed_second(96));
    EXPECT_EQ(read_split_size(parse(R"("Ratio")")).error(), "invalid type: unit variant, expected newtype variant");
}

TEST(DockOpWriter, RoundTripsEveryVariantAndWritesNonFiniteAsNull) {
    // Holds one operation for each of the ten variant names in the reader's message, and a new
    // variant has to be added by hand. The order matters, since ops[7] is picked out below as the
    // ResizeSplit.
    const DockOp ops[] = {
        DockOp::Move{Panel::clips, Panel::tracks, Placement::tab(Panel::memory)},
        DockOp::Float{Panel::levels, {1.5f, 2, 300, 200}},
        DockOp::Close{Panel::history},
        DockOp::Activate{Panel::video},
        DockOp::Open{Panel::media_browser, Panel::effects_rack},
        DockOp::OpenAt{Panel::essential_sound, Panel::canvas, Placement::split(Zone::Right)},
        DockOp::MoveFloating{Panel::levels, {0, 0, 10, 10}},
        DockOp::ResizeSplit{{true, false}, SplitSize::fixed_first(0.3f)},
        DockOp::SetStackOpen{Panel::tracks, false},
        DockOp::ResizeStack{Panel::tracks, 120.0f},
    };
    for (const auto& o : ops) {
        const Json v = o.to_json_value();
        auto back = DockOp::from_json_value(v);
        // Stops the test here if the read failed, because the next line dereferences the result.
        ASSERT_TRUE(back) << v.dump() << ": " << back.error();
        EXPECT_EQ(*back, o) << v.dump();
    }
    // The float 0.3f is widened to double before printing, which gives 0.30000001192092896 instead
    // of 0.3. Narrowed again on reading, it is the same float, so the round trip above is exact.
    EXPECT_EQ(base::write_json(ops[7].to_json_value(), base::JsonStyle::Compact),
              R"({"ResizeSplit":{"path":[true,false],"size":{"FixedFirst":0.30000001192092896}}})");
    // An absent anchor is written as null and not left out, and the keys come out sorted.
    EXPECT_EQ(base::write_json(DockOp(DockOp::Open{Panel::mixer, {}}).to_json_value(), base::JsonStyle::Compact),
              R"({"Open":{"anchor":null,"panel":"mixer"}})");

    // JSON has no notation for infinity, so the width becomes null while its neighbours stay
    // numbers.
    const DockOp bad = DockOp::Float{Panel::levels, {0, 0, std::numeric_limits<float>::infinity(), 10}};
    const Json v = bad.to_json_value();
    EXPECT_EQ(base::write_json(v, base::JsonStyle::Compact),
              R"({"Float":{"panel":"levels","rect":[0.0,0.0,null,10.0]}})");
    // Such an operation can be written but not read back: the reader takes null for a missing
    // height, but not for an element of a rect.
    EXPECT_EQ(DockOp::from_json_value(v).error(), "invalid type: unit value, expected f32");
}

TEST(WorkspaceReader, Messages) {
    // A valid canvas group used as filler, so that the fault under test is the only one in its
    // row.
    const std::string cv = tabs({"canvas"});
    // The two wrappers leave out the other top-level key, which the reader allows, so that each
    // row shows little more than the faulty fragment.
    const auto with_layout = [](const std::string& l) { return R"({"layout":)" + l + "}"; };
    const auto with_hidden = [](const std::string& h) { return R"({"hidden":[)" + h + "]}"; };
    // A location in array form with five of its six elements. The last one, the sibling list, may
    // be missing, so in the row that uses this text the fault is the extra 3 after it. With only
    // four elements the location itself is refused.
    const std::string loc5 = R"([null,"canvas",{"Split":"Bottom"},{"Ratio":0.75},null])";
    // Here json owns its text, because many rows are built from temporary strings that a
    // string_view would outlive. Among the rows, an "active" of 1.0 is a wrong type while -1 is a
    // wrong value, since -1 is an integer but does not fit usize. Where two keys are bad, the sort
    // order decides: "floating" is reported before "root", and "hidden" before "layout".
    struct Case {
        std::string json;
        std::string expect;
    } cases[] = {
        {"true", "invalid type: boolean `true`, expected struct Workspace"},
        {R"({"layout":null})", "invalid type: unit value, expected struct Layout"},
        {R"({"hidden":null})", "invalid type: unit value, expected a sequence"},
        {R"({"layout":{"root":null}})", "missing field `floating`"},
        {with_layout(layout(split("H", ratio(), R"({"Stack":{"entries":[["tracks",true]]}})", cv))),
         "invalid length 2, expected struct StackEntry with 3 elements"},
        {with_layout(layout(split("H", ratio(), R"({"Stack":{"entries":[["tracks",true,null,1]]}})", cv))),
         "invalid length 4, expected fewer elements in array"},
        {with_hidden(R"(["midi",[null,"canvas",{"Split":"Bottom"},{"Ratio":0.75}]])"),
         "invalid length 4, expected struct Location with 6 elements"},
        {with_hidden(R"(["midi",7])"), "invalid type: integer `7`, expected struct Location"},
        {with_hidden(R"(["midi"])"), "invalid length 1, expected a tuple of size 2"},
        // Elements are read in order: a bad one before the end is reported first.
        {with_hidden(R"(["mixr"])"), "unknown variant `mixr`, expected one of " + std::string(panel_list)},
        {with_hidden(R"(["midi",)" + loc5 + R"(,3])"), "invalid length 3, expected fewer elements in array"},
        {with_hidden(R"("midi")"), R"(invalid type: string "midi", expected a tuple of size 2)"},
        {with_hidden(R"(["midi",[null,"canvas","Split",null,null]])"),
         "invalid type: unit variant, expected newtype variant"},
        {with_hidden(R"(["midi",[null,"canvas","Tab",null,null]])"), "invalid type: unit variant, expected struct variant"},
        {with_hidden(R"(["midi",[null,"canvas",{"Split":"left"},null,null]])"),
         "unknown variant `left`, expected one of `Center`, `Left`, `Right`, `Top`, `Bottom`"},
        {with_hidden(R"(["midi",[null,"canvas",{"Split":{"Left":0}},null,null]])"),
         "invalid type: integer `0`, expected unit"},
        {with_hidden(R"(["midi",[null,"canvas",{"Tab":{}},null,[true]]])"), "invalid length 1, expected a tuple of size 2"},
        {with_hidden(R"(["midi",[[1,2,3],"canvas",{"Tab":{}},null,null]])"),
         "invalid length 3, expected an array of length 4"},
        {with_hidden(R"(["midi",{"anchor":"canvas"}])"), "missing field `placement`"},
        {with_layout(layout(R"({"Tabs":{"panels":["media_browser"],"active":0}})")),
         "unknown variant `media_browser`, expected one of " + std::string(panel_list)},
        {with_layout(layout(R"({"Tabs":{"panels":["canvas"],"active":0},"Stack":{"entries":[]}})")),
         "invalid value: map, expected map with a single key"},
        {with_layout(layout(R"({"Tabs":[["canvas"],0]})")), "invalid type: sequence, expected struct variant"},
        {with_layout(layout(R"("Split")")), "invalid type: unit variant, expected struct variant"},
        {with_layout(layout(R"({"Tabs":{"panels":["canvas"],"active":1.0}})")),
         "invalid type: floating point `1.0`, expected usize"},
        {with_layout(layout(R"({"Tabs":{"panels":["canvas"],"active":-1}})")),
         "invalid value: integer `-1`, expected usize"},
        {with_layout(layout(R"({"Tabs":{"panels":["canvas"]}})")), "missing field `active`"},
        {with_layout(layout(R"({"Split":{"axis":"horizontal","size":{"Ratio":0.5},"first":null,"second":null}})")),
         "unknown variant `horizontal`, expected `Horizontal` or `Vertical`"},
        {with_layout(layout(R"({"Split":{"axis":"Horizontal","size":"Ratio"}})")),
         "invalid type: unit variant, expected newtype variant"},
        {with_layout(layout(R"({"Split":{"axis":"Horizontal","size":{"Ratio":0.5}}})")), "missing field `first`"},
        {with_layout(layout(cv, {R"({"panels":5,"active":0,"rect":[1,2,3]})"})),
         "invalid type: integer `5`, expected a sequence"},
        {with_layout(layout(cv, {R"({"panels":["levels"],"active":0,"rect":[1,2,3,4,5]})"})),
         "invalid length 5, expected fewer elements in array"},
        {with_layout(layout(cv, {R"({"panels":["levels"],"active":0,"rect":{"x":1}})"})),
         "invalid type: map, expected an array of length 4"},
        {with_layout(layout(cv, {R"({"panels":["levels"],"active":0,"rect":[1,2,"3",4]})"})),
         R"(invalid type: string "3", expected f32)"},
        {with_layout(layout(split("H", ratio(), R"({"Stack":{"entries":[{"panel":"tracks","open":"yes"}]}})", cv))),
         R"(invalid type: string "yes", expected a boolean)"},
        // Of two failing keys, the one that sorts first is reported.
        {with_layout(R"({"root":"x","floating":7})"), "invalid type: integer `7`, expected a sequence"},
        {R"({"layout":7,"hidden":7})", "invalid type: integer `7`, expected a sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_error(c.json), c.expect) << c.json;
}

// Covers what the reader fills in and which forms it treats as equal. It checks shape only; the
// rules of validate_workspace are not applied while reading.
TEST(WorkspaceReader, FormsAndDefaults) {
    // A missing layout becomes the full default layout, with clips and MIDI open, and not
    // default_workspace(), which closes them.
    const Workspace stock = default_layout();
    EXPECT_EQ(*Workspace::from_value(parse("{}")), stock);
    EXPECT_EQ(*Workspace::from_value(parse("[]")), stock);
    // In array form the first element is the layout, and the missing second one gives an empty
    // hidden list.
    EXPECT_EQ(Workspace::from_value(parse(R"([{"root":null,"floating":[]}])"))->hidden.size(), 0u);
    // A missing root reads as no root, though a missing "floating" is an error in the table above.
    // The result has no canvas, so it reads but would not validate.
    EXPECT_FALSE(Workspace::from_value(parse(R"({"layout":{"floating":[]}})"))->layout.root);
    EXPECT_FALSE(Workspace::from_value(parse(R"({"layout":[null,[]]})"))->layout.root);
    // The array form of a layout is stricter than the object form: leaving out either element is
    // an error.
    EXPECT_EQ(ws_error(R"({"layout":[null]})"), "invalid length 1, expected struct Layout with 2 elements");
    EXPECT_EQ(ws_error(R"([{"root":null,"floating":[]},[],1])"), "invalid length 3, expected fewer elements in array");

    // Unknown keys are skipped, in records and in variant contents; a missing
    // height is none, 200 reads as 200.0, bare and null-object unit forms agree.
    const Workspace a = workspace(
        R"({"comment":1,"hidden":[],"layout":{"floating":[],"root":{"Split":{"axis":{"Vertical":null},"x":[],"size":{"FixedFirst":200},
            "first":{"Stack":{"entries":[{"panel":"mediaBrowser","open":true,"note":"n"},{"panel":{"history":null},"open":false,"height":200}]}},
            "second":{"Tabs":{"panels":["canvas"],"active":0,"more":{}}}}}}})");
    // The same workspace in its plain form. The helpers build only the layout, so insert puts the
    // opening of the outer object in front and the last brace closes it.
    const Workspace b = workspace(layout(split("V", R"({"FixedFirst":200.0})",
                                               stack({entry("mediaBrowser"), entry("history", false, "200.0")}),
                                               tabs({"canvas"}))).insert(0, R"({"layout":)") + "}");
    EXPECT_EQ(a, b);
    // Checked directly as well, because comparing a with b would not notice both of them losing
    // the height.
    EXPECT_EQ(std::get<Node::Stack>(std::get<Node::Split>(a.layout.root->kind).first->kind).entries[1].height, 200.0f);

    // Any number to the nearest float; a placement without "before".
    const Workspace c = workspace(
        R"({"layout":{"root":null,"floating":[]},"hidden":[["midi",[[1e2,-0.5,3.0000001,4],null,{"Tab":{}},null,null]]]})");
    // Floats near 3 lie about 0.00000024 apart, so 3.0000001 rounds to exactly 3, in the reader as
    // in the literal here. The exponent form 1e2 and the integer 4 are accepted as floats too.
    EXPECT_EQ(c.hidden[0].second.floating, (Rect{100, -0.5f, 3.0000001f, 4}));
    EXPECT_EQ(c.hidden[0].second.placement, Placement::tab());
    EXPECT_TRUE(c.hidden[0].second.sibling.empty());
}

// A small workspace with something of each kind: a split, a stack with an open and a closed entry,
// a tab group, a floating window and a hidden panel. It passes validation because midi is not in
// the layout and its place is a side of the canvas. The golden file holds its exact text, so a
// change here needs the same change there.
Workspace worked_example() {
    Workspace ws;
    ws.layout.root = Node::split(SplitAxis::Horizontal, SplitSize::fixed_first(256),
                                 Node::stack({StackEntry{Panel::tracks, true, std::nullopt},
                                              StackEntry{Panel::history, false, 180.0f}}),
                                 Node::tabs({Panel::canvas}));
    ws.layout.floating.push_back(Floating{{Panel::levels}, 0, {120, 80, 640, 360}});
    Location loc;
    loc.anchor = Panel::canvas;
    loc.placement = Placement::split(Zone::Bottom);
    loc.size = SplitSize::ratio(0.75f);
    loc.sibling = {Panel::canvas};
    ws.hidden.emplace_back(Panel::midi, loc);
    return ws;
}

// Binary mode keeps line endings as they are on disk, since the text is compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WorkspaceWriter, WorkedExampleIsTheGoldenText) {
    const Workspace ws = worked_example();
    // Makes sure that the golden text describes a workspace the program would accept.
    EXPECT_TRUE(validate_workspace(ws));
    base::JsonWriter w(base::JsonStyle::Pretty);
    ws.serialize(w);
    const std::string golden = read_file(std::string(WAVELARK_TEST_DATA) + "/workspace_example.json");
    // Reports a missing data file as such, before the comparison fails with a less helpful
    // message.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(w.text(), golden);

    // The same hidden entry in the array form reads as the same entry.
    const Workspace from_array = workspace(
        R"({"layout":)" + base::write_json(ws.to_json_value()["layout"], base::JsonStyle::Compact) +
        R"(,"hidden":[["midi",[null,"canvas",{"Split":"Bottom"},{"Ratio":0.75},null,["canvas"]]]]})");
    // Only "hidden" uses the array form; the layout text comes from the value writer, so this also
    // ties that writer to the reader.
    EXPECT_EQ(from_array, ws);

    // The value writer: sorted keys and widened floats.
    const Json v = ws.to_json_value();
    // Picks the location out of the [panel, location] pair. Absent members are present as null.
    EXPECT_EQ(base::write_json(v["hidden"][0][1], base::JsonStyle::Compact),
              R"({"anchor":"canvas","floating":null,"placement":{"Split":"Bottom"},"sibling":["canvas"],"size":{"Ratio":0.75},"stack":null})");
    // The keys are sorted, so "hidden" comes before "layout".
    EXPECT_EQ(v.begin().key(), "hidden");
}

// The two writers print the same float differently, yet each text must read back to an equal
// workspace.
TEST(WorkspaceWriter, BothWritersRoundTrip) {
    Workspace ws = worked_example();
    // Chosen to be awkward: decimals with no exact binary form, a negative number and one small
    // enough to need an exponent or many digits.
    ws.layout.floating[0].rect = {0.3f, -0.1f, 640.7f, 1e-7f};
    std::get<Node::Split>(ws.layout.root->kind).size = SplitSize::ratio(0.3f);
    ws.hidden[0].second.stack = StackState{false, 0.1f};
    ws.hidden[0].second.floating = Rect{1, 2, 3, 4};
    base::JsonWriter w(base::JsonStyle::Pretty);
    ws.serialize(w);
    // serialize prints the short decimal that identifies the float, so 0.3f appears as 0.3.
    EXPECT_NE(w.text().find("0.3,"), std::string::npos);
    EXPECT_EQ(*Workspace::from_value(parse(w.text())), ws);

    const std::string printed = base::write_json(ws.to_json_value(), base::JsonStyle::Pretty);
    // The value writer prints the widened double for the same 0.3f.
    EXPECT_NE(printed.find("0.30000001192092896"), std::string::npos);
    EXPECT_EQ(*Workspace::from_value(parse(printed)), ws);

    // A float that is not finite is written as null in both forms.
    ws.layout.floating[0].rect[0] = std::numeric_limits<float>::quiet_NaN();
    // The NaN has to come after the round trips: it is not equal to itself, and the null written
    // for it would not read as a float.
    base::JsonWriter nan_writer(base::JsonStyle::Compact);
    ws.serialize(nan_writer);
    EXPECT_NE(nan_writer.text().find(R"("rect":[null,)"), std::string::npos);
    EXPECT_TRUE(ws.to_json_value()["layout"]["floating"][0]["rect"][0].is_null());
}

// A chain of splits whose deepest leaf is a stack: the deepest nesting a
// layout of that depth can have.
Workspace deep_workspace(int depth) {
    // Starts from the deepest leaf and wraps it in depth - 1 splits, working outwards. For depth 3
    // that is a split of an empty group and the stack, then a split of the canvas group and the
    // first split. Only the outermost split, at d == 1, gets the canvas, because the workspace
    // needs one; the others get empty groups, so no panel is repeated. A depth of 1 gives the
    // stack alone, without a canvas.
    Node node = Node::stack({StackEntry{Panel::tracks, true, 10.0f}});
    for (int d = depth - 1; d >= 1; --d)
        node = Node::split(SplitAxis::Vertical, SplitSize::ratio(0.5f),
                           d == 1 ? Node::tabs({Panel::canvas}) : Node::tabs({}), std::move(node));
    Workspace ws;
    ws.layout.root = std::move(node);
    return ws;
}

// A workspace inside a saved window configuration of ui.json: file root,
// "configurations", the pair, the snapshot, "docking"; its layout object
// sits at nesting level six.
std::string as_configuration(const Workspace& ws) {
    // The result has the shape {"configurations":[["deep",{"docking":{...}}]]}. Counting the file
    // root as level one, the workspace is at level five and its layout at six.
    Json snapshot = Json::object();
    snapshot["docking"] = ws.to_json_value();
    Json pair = Json::array({"deep", snapshot});
    Json file = Json::object();
    file["configurations"] = Json::array({pair});
    return base::write_json(file, base::JsonStyle::Pretty);
}

TEST(WorkspaceWriter, EveryValidDepthReadsBackFromAConfiguration) {
    // Uses the greatest depth that validation allows, so that raising max_depth without regard to
    // the parser makes this test fail.
    const Workspace ws = deep_workspace(max_depth);
    ASSERT_TRUE(validate_workspace(ws));
    auto parsed = base::parse_json(as_configuration(ws));
    // A parse failure ends the test here with its message, before the parsed value is
    // dereferenced.
    ASSERT_TRUE(parsed) << parsed.error().message();
    // Follows the nesting of as_configuration: first configuration, second element of the pair,
    // then its "docking".
    auto back = Workspace::from_value((*parsed)["configurations"][0][1]["docking"]);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, ws);

    // The file writer puts "docking" at level two: also read back.
    base::JsonWriter w(base::JsonStyle::Pretty);
    // The writer is used in sequence: open the object, write the key, let serialize supply the
    // value, then close. serialize adds no wrapper of its own.
    w.begin_object().key("docking");
    ws.serialize(w);
    w.end_object();
    auto file = base::parse_json(w.text());
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(*Workspace::from_value((*file)["docking"]), ws);

    // One level more would not parse there, which is why validation stops at 59.
    const Workspace deeper = deep_workspace(max_depth + 1);
    // Each split adds two levels of JSON, the node object and its content, and the stack adds an
    // array and its entries. With the layout at level six, depth 59 puts the entries at 6 + 2 * 59
    // + 2 = 126, and depth 60 puts them at 128.
    EXPECT_EQ(validate_workspace(deeper).error().text, "docking layout exceeds its size or depth limit");
    // The text is well formed; it is the nesting alone that the parser refuses.
    EXPECT_EQ(base::parse_json(as_configuration(deeper)).error().msg, "recursion limit exceeded");
}

}  // namespace
}  // namespace wavelark::ui

namespace wavelark::ui {
namespace {

// The value forms of a hidden panel: every member present, absent ones null,
// a stack without a height [true, null], floats written as floats, and the
// camelCase panel name.
TEST(WorkspaceWriter, HiddenEntryAndSplitSizeForms) {
    // Media browser is both in the layout and hidden, which validate_workspace would reject. That
    // does not matter here, because to_json_value writes what it is given without checking it.
    Workspace ws;
    ws.layout.root = Node::split(SplitAxis::Horizontal, SplitSize::fixed_first(256),
                                 Node::tabs({Panel::media_browser}), Node::tabs({Panel::canvas}));
    // Apart from the placement nothing is set, so this entry shows how each absent member is
    // written.
    Location bare;
    bare.placement = Placement::tab();
    Location stacked;
    stacked.placement = Placement::tab();
    // Open, with no height: the case that must still be written as a pair.
    stacked.stack = StackState{true, std::nullopt};
    ws.hidden = {{Panel::media_browser, bare}, {Panel::midi, stacked}};
    const Json v = ws.to_json_value();
    // The placement has an absent member of its own, so "before" is null inside "Tab", while an
    // empty sibling list is [] and not null.
    EXPECT_EQ(base::write_json(v["hidden"][0], base::JsonStyle::Compact),
              R"(["mediaBrowser",{"anchor":null,"floating":null,"placement":{"Tab":{"before":null}},"sibling":[],"size":null,"stack":null}])");
    // The null keeps its place, because a stack state of one element is refused by the reader.
    EXPECT_EQ(base::write_json(v["hidden"][1][1]["stack"], base::JsonStyle::Compact), "[true,null]");
    // A whole number keeps its ".0" when it comes from a float member.
    EXPECT_EQ(base::write_json(v["layout"]["root"]["Split"]["size"], base::JsonStyle::Compact), R"({"FixedFirst":256.0})");
    EXPECT_EQ(v["layout"]["root"]["Split"]["first"]["Tabs"]["panels"][0], "mediaBrowser");
}

}  // namespace
}  // namespace wavelark::ui
