/*
 * Drives the docking operations from JSON text and checks what each one leaves behind. The table
 * sends a layout and an operation through `Layout::apply` and compares the outcome as text, so a
 * case can be read without knowing the node types. The second test calls `apply_with` with a query
 * that records the panels it is asked about, which pins down both the order of the questions and
 * the point where they stop. Layouts are read afresh or copied for each case, so cases share no
 * state and can be added or reordered freely.
 */
#include "support.hpp"

namespace wavelark::ui {
namespace {

using namespace test;

// Builds a JSON array of `steps` false values, with a comma before each but the first: 0 gives [],
// 2 gives [false,false]. The layout `two` below has a single split, so a path of one step already
// ends at a tab group. With 63 steps the walk reports that missing destination; with 64 the length
// is refused first, before the bad Ratio of 1.5 is looked at.
std::string path_of(int steps) {
    std::string p = "[";
    for (int i = 0; i < steps; ++i) p += i ? ",false" : "false";
    return p + "]";
}

// Each case: a layout, an operation, and the layout that `Layout::apply`
// leaves or the text of its error (then the layout must be unchanged).
TEST(LayoutApply, CaseTable) {
    // The document view sits alone in its group, so cases can tell a drop at its side, which is
    // allowed, from a drop into its group, which is refused.
    const std::string cv = tabs({"canvas"});
    // The left group has two tabs, so taking one out leaves the group and the root split in place.
    // tracks is the active one (index 0).
    const std::string two = layout(split("H", ratio(), tabs({"tracks", "clips"}), cv));
    // tracks is closed and 120 high, values that differ from the defaults of `entry`, so a case
    // shows whether they survive. They do when tracks moves into the stack around levels; they are
    // gone when it is split off beside that stack and becomes a plain tab.
    const std::string stacks = layout(split("H", ratio(), stack({entry("tracks", false, "120.0"), entry("clips")}),
                                            split("V", ratio(), cv, stack({entry("levels")}))));
    // The window has a second tab, which tells joining from appending: a Center split at video
    // gives video, tracks, history, while Open at video gives video, history, levels. The left
    // group holds only tracks, so moving tracks out also collapses the root split.
    const std::string with_window = layout(split("H", ratio(), tabs({"tracks"}), cv), {window({"video", "history"})});
    // clips is active in the middle (index 1). Floating it leaves tracks and memory with index 1
    // still valid, so memory becomes active. When the active tab is the last of three (index 2),
    // index 2 would be out of range for the two that remain, and the expected index is 1.
    const std::string three = layout(split("H", ratio(), tabs({"tracks", "clips", "memory"}, 1), cv));
    // The layout, operation and expectation are put together from temporaries at run time, so the
    // case owns them as strings; `name` can be a pointer because it is given a literal.
    struct Case {
        const char* name;
        std::string layout;
        std::string op;
        std::string expect;  // a layout, or an error text
    } cases[] = {
        {"move onto itself", two, R"({"Move":{"panel":"tracks","anchor":"tracks","placement":{"Tab":{}}}})",
         std::string(unsupported)},
        {"tab before itself in its own group changes nothing", two,
         R"({"Move":{"panel":"clips","anchor":"tracks","placement":{"Tab":{"before":"clips"}}}})", two},
        {"tab before itself across groups", two,
         R"({"Move":{"panel":"canvas","anchor":"tracks","placement":{"Tab":{"before":"canvas"}}}})",
         std::string(not_allowed)},
        {"tab before itself across groups, not a document view",
         layout(split("H", ratio(), tabs({"tracks"}), split("V", ratio(), cv, tabs({"levels"})))),
         R"({"Move":{"panel":"levels","anchor":"tracks","placement":{"Tab":{"before":"levels"}}}})",
         std::string(unsupported)},
        {"split at Left inside a group", two,
         R"({"Move":{"panel":"clips","anchor":"tracks","placement":{"Split":"Left"}}})",
         layout(split("H", ratio(), split("H", ratio(), tabs({"clips"}), tabs({"tracks"})), cv))},
        {"moving a leaf's only panel collapses its split and loses its size",
         layout(split("H", R"({"FixedFirst":200})", tabs({"tracks"}),
                      split("V", ratio(0.25), cv, tabs({"levels"})))),
         R"({"Move":{"panel":"tracks","anchor":"levels","placement":{"Tab":{"before":null}}}})",
         layout(split("V", ratio(0.25), cv, tabs({"levels", "tracks"}, 1)))},
        {"stack entry into a stack keeps open state and height", stacks,
         R"({"Move":{"panel":"tracks","anchor":"levels","placement":{"Tab":{}}}})",
         layout(split("H", ratio(), stack({entry("clips")}),
                      split("V", ratio(), cv, stack({entry("levels"), entry("tracks", false, "120.0")}))))},
        {"stack entry split beside a stack becomes a tab", stacks,
         R"({"Move":{"panel":"tracks","anchor":"levels","placement":{"Split":"Bottom"}}})",
         layout(split("H", ratio(), stack({entry("clips")}),
                      split("V", ratio(), cv, split("V", ratio(), stack({entry("levels")}), tabs({"tracks"})))))},
        {"stack entry into a window becomes a tab", layout(split("H", ratio(), stack({entry("tracks", false)}),
                                                                  cv), {window({"video"})}),
         R"({"Move":{"panel":"tracks","anchor":"video","placement":{"Tab":{}}}})",
         layout(cv, {window({"video", "tracks"}, 1)})},
        {"split at a side of a floating panel", with_window,
         R"({"OpenAt":{"panel":"levels","anchor":"video","placement":{"Split":"Right"}}})", std::string(unsupported)},
        {"split at Center of a floating panel joins after it", with_window,
         R"({"Move":{"panel":"tracks","anchor":"video","placement":{"Split":"Center"}}})",
         layout(cv, {window({"video", "tracks", "history"}, 1)})},
        {"float the active middle tab", three, R"({"Float":{"panel":"clips","rect":[1,2,300,200]}})",
         layout(split("H", ratio(), tabs({"tracks", "memory"}, 1), cv), {window({"clips"}, 0, "[1,2,300,200]")})},
        {"float the active last tab",
         layout(split("H", ratio(), tabs({"tracks", "clips", "memory"}, 2), cv)),
         R"({"Float":{"panel":"memory","rect":[1,2,300,200]}})",
         layout(split("H", ratio(), tabs({"tracks", "clips"}, 1), cv), {window({"memory"}, 0, "[1,2,300,200]")})},
        {"float with width 0", three, R"({"Float":{"panel":"clips","rect":[1,2,0,200]}})", std::string(geometry)},
        {"close the only panel of a window", layout(cv, {window({"video"})}), R"({"Close":{"panel":"video"}})",
         layout(cv)},
        {"open without anchor into a docked tree", two, R"({"Open":{"panel":"levels"}})", std::string(dest_missing)},
        {"open without anchor into an empty layout", layout("null"), R"({"Open":{"panel":"levels"}})",
         layout(tabs({"levels"}))},
        {"open of a present panel activates it", two, R"({"Open":{"panel":"clips","anchor":"levels"}})",
         layout(split("H", ratio(), tabs({"tracks", "clips"}, 1), cv))},
        {"open at a floating anchor appends and activates", with_window,
         R"({"Open":{"panel":"levels","anchor":"video"}})",
         layout(split("H", ratio(), tabs({"tracks"}), cv), {window({"video", "history", "levels"}, 2)})},
        {"activate a stack entry expands it", stacks, R"({"Activate":{"panel":"tracks"}})",
         layout(split("H", ratio(), stack({entry("tracks", true, "120.0"), entry("clips")}),
                      split("V", ratio(), cv, stack({entry("levels")}))))},
        {"activate an absent panel", two, R"({"Activate":{"panel":"levels"}})", std::string(source_missing)},
        {"resize the root split", two, R"({"ResizeSplit":{"path":[],"size":{"FixedFirst":1.5}}})",
         layout(split("H", R"({"FixedFirst":1.5})", tabs({"tracks", "clips"}), cv))},
        {"Ratio 1.5", two, R"({"ResizeSplit":{"path":[],"size":{"Ratio":1.5}}})", std::string(geometry)},
        {"path into a tab group", two, R"({"ResizeSplit":{"path":[false],"size":{"Ratio":0.5}}})",
         std::string(dest_missing)},
        {"64 steps, checked before the size", two,
         R"({"ResizeSplit":{"path":)" + path_of(64) + R"(,"size":{"Ratio":1.5}}})", std::string(limit)},
        {"63 steps are walked", two, R"({"ResizeSplit":{"path":)" + path_of(63) + R"(,"size":{"Ratio":0.5}}})",
         std::string(dest_missing)},
        {"stack open of a tab", two, R"({"SetStackOpen":{"panel":"tracks","open":false}})",
         std::string(source_missing)},
        {"stack height of a tab", two, R"({"ResizeStack":{"panel":"tracks","height":10}})",
         std::string(source_missing)},
        {"stack height cleared", stacks, R"({"ResizeStack":{"panel":"tracks"}})",
         layout(split("H", ratio(), stack({entry("tracks", false), entry("clips")}),
                      split("V", ratio(), cv, stack({entry("levels")}))))},
        {"an invalid layout reports its own failure first", layout(tabs({"canvas"}, 4)),
         R"({"Close":{"panel":"canvas"}})", std::string(active)},
        {"close canvas", two, R"({"Close":{"panel":"canvas"}})", std::string(not_allowed)},
        {"float mixer", layout(tabs({"canvas", "mixer"})), R"({"Float":{"panel":"mixer","rect":[0,0,10,10]}})",
         std::string(not_allowed)},
        {"move into the document view's group", two,
         R"({"Move":{"panel":"tracks","anchor":"canvas","placement":{"Split":"Center"}}})", std::string(not_allowed)},
        {"move to the left of canvas", two,
         R"({"Move":{"panel":"tracks","anchor":"canvas","placement":{"Split":"Left"}}})",
         layout(split("H", ratio(), tabs({"clips"}), split("H", ratio(), tabs({"tracks"}), cv)))},
    };
    for (const auto& c : cases) {
        Layout l = read_layout(c.layout);
        // `apply` changes the layout in place, so a copy is kept to prove that a refused operation
        // left it alone.
        const Layout before = l;
        const auto r = l.apply(op(c.op));
        // A layout text begins with a brace and none of the error texts does, so the first
        // character picks the kind of case. `expect` must not be empty, since `front` needs a
        // character.
        if (c.expect.front() == '{') {
            EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : message(r.error()));
            // The expected text is read and written back before the comparison, so both sides have
            // the same key order and number format; a height given as 120.0 can't differ by
            // spelling alone.
            EXPECT_EQ(layout_text(l), layout_text(read_layout(c.expect))) << c.name;
        } else {
            // Success is turned into a word of its own, so a case that wrongly succeeds fails with
            // a readable mismatch and `error` isn't called on a result that holds a value.
            EXPECT_EQ(r ? std::string_view("success") : message(r.error()), c.expect) << c.name;
            EXPECT_EQ(l, before) << c.name;
        }
    }
}

TEST(LayoutApply, CapsAreAskedInOrderAndNotAfterARefusal) {
    const Layout start =
        read_layout(layout(split("H", ratio(), tabs({"tracks", "clips"}), tabs({"canvas"}))));
    struct Case {
        const char* name;
        std::string op;
        // Going by the cases, the first value false refuses a move, the second a float, the third
        // a close, and the fourth an Open at that panel as anchor. Float also needs the first one.
        PanelCaps answer;  // for every panel
        // Repeats are kept: a Float that passes the floatable question asks about clips a second
        // time, so clips is listed twice.
        std::vector<Panel> asked;
        bool allowed;
    } cases[] = {
        {"move asks the panel, then the anchor",
         R"({"Move":{"panel":"clips","anchor":"canvas","placement":{"Tab":{}}}})", {true, true, true, true},
         {Panel::clips, Panel::canvas}, true},
        {"move at a side asks the panel only",
         R"({"Move":{"panel":"clips","anchor":"canvas","placement":{"Split":"Top"}}})", {true, true, true, true},
         {Panel::clips}, true},
        {"a refused panel is not followed by the anchor",
         R"({"Move":{"panel":"clips","anchor":"canvas","placement":{"Tab":{}}}})", {false, true, true, true},
         {Panel::clips}, false},
        {"float asks floatable first", R"({"Float":{"panel":"clips","rect":[0,0,10,10]}})", {true, false, true, true},
         {Panel::clips}, false},
        {"float then asks movable", R"({"Float":{"panel":"clips","rect":[0,0,10,10]}})", {false, true, true, true},
         {Panel::clips, Panel::clips}, false},
        {"close asks closable", R"({"Close":{"panel":"canvas"}})", {true, true, false, true}, {Panel::canvas}, false},
        {"open with an anchor asks the anchor", R"({"Open":{"panel":"levels","anchor":"tracks"}})",
         {true, true, true, false}, {Panel::tracks}, false},
        {"activate asks nothing", R"({"Activate":{"panel":"clips"}})", {false, false, false, false}, {}, true},
    };
    for (const auto& c : cases) {
        // Each case works on its own copy, so `start` is still intact for the close after the
        // loop.
        Layout l = start;
        std::vector<Panel> asked;
        // The query gives the same answer for each panel, so where the questions stop depends only
        // on which values the operation looks at. It captures by reference and is used only during
        // the call.
        const auto r = l.apply_with(op(c.op), [&](Panel p) {
            asked.push_back(p);
            return c.answer;
        });
        // The order is checked for allowed and refused cases alike, as a refusal must also end the
        // questions at the right place.
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(r.has_value(), c.allowed) << c.name;
        if (!c.allowed) {
            EXPECT_EQ(message(r.error()), not_allowed) << c.name;
        }
    }
    // The caps replace the fixed rule: a query that lets canvas go closes it.
    Layout l = start;
    // A default `PanelCaps` permits the close, while plain `apply` refuses the same operation in
    // the table above.
    EXPECT_TRUE(l.apply_with(op(R"({"Close":{"panel":"canvas"}})"), [](Panel) { return PanelCaps{}; }));
    EXPECT_EQ(l.contains(Panel::canvas), nullptr);
}

}  // namespace
}  // namespace wavelark::ui
