/*
 * Exercises the workspace level of docking, where a layout is paired with a list of hidden panels
 * and the places they return to. Hiding a panel records its location, and showing it again uses
 * that record or falls back to a default zone. The rule table fixes which workspaces are valid and
 * in what order the rules are checked. The last tests cover the built-in Edit and Mix workspaces
 * and the flags that open and close panels in them.
 */
#include "support.hpp"

namespace wavelark::ui {
namespace {

using namespace test;

// `hidden` is a raw JSON array, made by joining `hidden_entry` texts inside brackets.
std::string ws_text(const std::string& layout_json, const std::string& hidden = "[]") {
    return R"({"layout":)" + layout_json + R"(,"hidden":)" + hidden + "}";
}

// A hidden panel is stored as a pair, written in JSON as an array of the panel's name and its
// location.
std::string hidden_entry(std::string_view panel, std::string_view location) {
    return "[\"" + std::string(panel) + "\"," + std::string(location) + "]";
}

// Gives the error text, or the same value that the passing cases in the table below expect.
std::string rule(const Workspace& ws) {
    auto r = validate_workspace(ws);
    return r ? std::string() : r.error().text;
}

// Hides a panel, checks the place it recorded, shows it again and expects
// the workspace it started from.
void round_trip(const char* name, const std::string& layout_json, Panel p, const std::string& location_json) {
    Workspace ws = workspace(ws_text(layout_json));
    const Workspace start = ws;
    // An ASSERT here leaves only `round_trip`, so the calling test still goes on to its next case.
    ASSERT_TRUE(set_panel_shown(ws, p, false)) << name;
    EXPECT_EQ(ws.layout.contains(p), nullptr) << name;
    // The lines below index the list, so it has to hold exactly one entry before they run.
    ASSERT_EQ(ws.hidden.size(), 1u) << name;
    EXPECT_EQ(ws.hidden[0].first, p) << name;
    // The expected location is read through the same reader as real data, which fills in the same
    // types. The workspace around it has nothing docked; that would break the rules, but reading
    // doesn't check them.
    const Workspace expected_loc = workspace(ws_text(layout("null"), "[" + hidden_entry(panel_id(p), location_json) + "]"));
    EXPECT_EQ(ws.hidden[0].second, expected_loc.hidden[0].second) << name;
    ASSERT_TRUE(set_panel_shown(ws, p, true)) << name;
    // The layout has to come back whole, including split sizes, tab order, the active tab, stack
    // state and window rectangle.
    EXPECT_EQ(layout_text(ws.layout), layout_text(start.layout)) << name;
    EXPECT_TRUE(ws.hidden.empty()) << name;
}

TEST(PanelShown, CloseAndShowRoundTrips) {
    const std::string cv = tabs({"canvas"});
    // Closing clips leaves tracks and memory. The record names tracks as the anchor and memory as
    // the tab to go before, which puts clips back at index 1.
    round_trip("middle tab", layout(split("H", ratio(), tabs({"tracks", "clips", "memory"}, 1), cv)), Panel::clips,
               R"({"floating":null,"anchor":"tracks","placement":{"Tab":{"before":"memory"}},"size":null,"stack":null,"sibling":[]})");
    // With no tab after it, memory is recorded with a null `before`, which means the end of the
    // group.
    round_trip("last tab", layout(split("H", ratio(), tabs({"tracks", "clips", "memory"}, 2), cv)), Panel::memory,
               R"({"floating":null,"anchor":"tracks","placement":{"Tab":{"before":null}},"size":null,"stack":null,"sibling":[]})");
    // history is alone in its group, so closing it removes the split around it. The record
    // therefore keeps that split's size and the panels on the other side, favorites and video;
    // history was the second child of a horizontal split, hence Right.
    round_trip("split beside its siblings with its size",
               layout(split("V", R"({"FixedSecond":100})",
                            split("H", R"({"FixedFirst":200})", split("V", ratio(), tabs({"favorites"}), tabs({"video"})),
                                  tabs({"history"})),
                            cv)),
               Panel::history,
               R"({"floating":null,"anchor":"favorites","placement":{"Split":"Right"},"size":{"FixedFirst":200},"stack":null,"sibling":["favorites","video"]})");
    // The only entry of a stack takes both the stack and its split with it. Open state and height
    // are kept beside the split data, so showing tracks builds a stack again rather than a tab
    // group.
    round_trip("lone stack entry", layout(split("H", R"({"FixedFirst":200})", stack({entry("tracks", false, "150")}), cv)),
               Panel::tracks,
               R"({"floating":null,"anchor":"canvas","placement":{"Split":"Left"},"size":{"FixedFirst":200},"stack":[false,150],"sibling":["canvas"]})");
    // Here the stack survives, so the place is a tab position next to tracks, and no split size is
    // needed.
    round_trip("stack entry beside others",
               layout(split("H", ratio(), stack({entry("tracks"), entry("clips", false, "80")}), cv)), Panel::clips,
               R"({"floating":null,"anchor":"tracks","placement":{"Tab":{"before":null}},"size":null,"stack":[false,80],"sibling":[]})");
    // The rectangle is recorded even though the window stays open for levels; the next test but
    // one shows what it is needed for.
    round_trip("floating window with a neighbour", layout(cv, {window({"video", "levels"}, 0, "[5,6,300,200]")}),
               Panel::video,
               R"({"floating":[5,6,300,200],"anchor":"levels","placement":{"Tab":{"before":"levels"}},"size":null,"stack":null,"sibling":[]})");
}

TEST(PanelShown, ChangedSiblingsOpenAtTheDefaultZone) {
    Workspace ws = workspace(ws_text(layout(split(
        "V", R"({"FixedSecond":100})",
        split("H", R"({"FixedFirst":200})", split("V", ratio(), tabs({"favorites"}), tabs({"video"})), tabs({"history"})),
        tabs({"canvas"})))));
    // The record now names favorites and video as the neighbours, with a fixed first size of 200.
    ASSERT_TRUE(set_panel_shown(ws, Panel::history, false));
    // tracks joins the old neighbours, so their set no longer matches.
    ASSERT_TRUE(apply_dock_op(ws, op(R"({"Open":{"panel":"tracks","anchor":"favorites"}})")));
    // The old side now holds favorites, tracks and video instead of the two recorded panels.
    // Splitting there at the old size would no longer restore the old arrangement, so history
    // opens to the left of canvas with an even ratio.
    ASSERT_TRUE(set_panel_shown(ws, Panel::history, true));
    // The outer split keeps its fixed 100, and tracks is the active tab (index 1) because opening
    // a panel activates it.
    const Layout expected = read_layout(layout(
        split("V", R"({"FixedSecond":100})", split("V", ratio(), tabs({"favorites", "tracks"}, 1), tabs({"video"})),
              split("H", ratio(), tabs({"history"}), tabs({"canvas"})))));
    EXPECT_EQ(layout_text(ws.layout), layout_text(expected));
}

TEST(PanelShown, VanishedWindowGivesAWindowOfItsOwn) {
    Workspace ws = workspace(ws_text(layout(tabs({"canvas"}), {window({"video", "levels"}, 0, "[5,6,300,200]")})));
    // video is recorded with the window's rectangle and with levels as its anchor.
    ASSERT_TRUE(set_panel_shown(ws, Panel::video, false));
    // Closing the last panel also removes the window, so the anchor in video's record is now gone.
    ASSERT_TRUE(set_panel_shown(ws, Panel::levels, false));
    EXPECT_TRUE(ws.layout.floating.empty());
    // With the anchor missing, the stored rectangle is enough to make a new window at the same
    // place. levels isn't brought back with it.
    ASSERT_TRUE(set_panel_shown(ws, Panel::video, true));
    EXPECT_EQ(layout_text(ws.layout), layout_text(read_layout(layout(tabs({"canvas"}), {window({"video"}, 0, "[5,6,300,200]")}))));
}

TEST(PanelShown, DefaultZonesAndNoOps) {
    const std::string cv = tabs({"canvas"});
    // None of these panels has a remembered place, so each lands in its own zone: clips left of
    // canvas, the second panel to the right, the third below.
    struct Case {
        Panel panel;
        std::string expect;
    } cases[] = {
        {Panel::clips, layout(split("H", ratio(), tabs({"clips"}), cv))},
        {Panel::essential_sound, layout(split("H", ratio(), cv, tabs({"essentialSound"})))},
        {Panel::selection_view, layout(split("V", ratio(), cv, tabs({"selectionView"})))},
    };
    for (const auto& c : cases) {
        // A new workspace per case keeps one panel's split from affecting where the next one goes.
        Workspace ws = workspace(ws_text(layout(cv)));
        ASSERT_TRUE(set_panel_shown(ws, c.panel, true)) << panel_id(c.panel);
        EXPECT_EQ(layout_text(ws.layout), layout_text(read_layout(c.expect))) << panel_id(c.panel);
    }
    Workspace ws = workspace(ws_text(layout(cv)));
    const Workspace start = ws;
    // Asking for the state a panel is already in succeeds without any change. For tracks, which
    // was never shown, that also means no entry is added to the hidden list.
    EXPECT_TRUE(set_panel_shown(ws, Panel::canvas, true));
    EXPECT_TRUE(set_panel_shown(ws, Panel::tracks, false));
    EXPECT_EQ(ws, start);
    // mixer is refused outright when it isn't in the layout, and no default zone is tried.
    auto mixer = set_panel_shown(ws, Panel::mixer, true);
    ASSERT_FALSE(mixer);
    EXPECT_EQ(mixer.error().text, "this panel does not allow the requested docking operation");
    // The refusal must not leave a partly changed layout or a new hidden entry behind.
    EXPECT_EQ(ws, start);
}

TEST(ApplyDockOp, CloseOfAHiddenPanelFailsAndKeepsTheList) {
    Workspace ws = workspace(ws_text(layout(split("H", ratio(), tabs({"tracks"}), tabs({"canvas"})))));
    ASSERT_TRUE(apply_dock_op(ws, op(R"({"Close":{"panel":"tracks"}})")));
    const Workspace closed = ws;
    // A Close operation needs the panel to be there, unlike `set_panel_shown` with false, which
    // accepts an absent panel further down. Neither may touch the place remembered by the first
    // Close.
    auto again = apply_dock_op(ws, op(R"({"Close":{"panel":"tracks"}})"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "source panel is not present in the docking layout");
    EXPECT_EQ(ws, closed);
    EXPECT_TRUE(set_panel_shown(ws, Panel::tracks, false));
    EXPECT_EQ(ws, closed);
    // An Open through apply_dock_op forgets the remembered place.
    ASSERT_TRUE(apply_dock_op(ws, op(R"({"OpenAt":{"panel":"tracks","anchor":"canvas","placement":{"Split":"Top"}}})")));
    EXPECT_TRUE(ws.hidden.empty());
}

TEST(WorkspaceRules, CaseTable) {
    const std::string cv = tabs({"canvas"});
    // The arguments are pasted in as raw JSON, so an anchor has to bring its own quotes while null
    // is passed bare.
    const auto loc = [](std::string_view anchor, std::string_view placement, std::string_view size = "null") {
        return R"({"floating":null,"anchor":)" + std::string(anchor) + R"(,"placement":)" + std::string(placement) +
               R"(,"size":)" + std::string(size) + R"(,"stack":null,"sibling":[]})";
    };
    const std::string bottom = R"({"Split":"Bottom"})";
    // Repeats one panel 15 times, which breaks both the bound and the rule against duplicates; the
    // case expects the bound to be reported.
    std::string fifteen = "[";
    for (int i = 0; i < 15; ++i) fifteen += (i ? "," : "") + hidden_entry("levels", loc("null", bottom));
    fifteen += "]";
    // One entry fewer gets past the bound and fails on the duplicates instead, so together the two
    // lists place the limit at 14.
    std::string fourteen = "[";
    for (int i = 0; i < 14; ++i) fourteen += (i ? "," : "") + hidden_entry("levels", loc("null", bottom));
    fourteen += "]";
    // Several cases break more than one rule on purpose, to fix the order of the checks: the
    // layout's own validation, then the presence of canvas and the hidden bound, then floating
    // windows, then the docked tree. Reordering the checks changes which message is given, and
    // these cases fail.
    struct Case {
        const char* name;
        std::string ws;
        std::string_view expect;
    } cases[] = {
        {"canvas alone", ws_text(layout(cv)), ""},
        {"canvas and mixer", ws_text(layout(tabs({"canvas", "mixer"}, 1))), ""},
        {"mixer before canvas", ws_text(layout(tabs({"mixer", "canvas"}))), "The document view cannot share a tab group"},
        {"mixer alone", ws_text(layout(split("H", ratio(), tabs({"mixer"}), cv))),
         "The document view cannot share a tab group"},
        {"canvas and tracks", ws_text(layout(tabs({"canvas", "tracks"}))), "The document view cannot share a tab group"},
        {"mixer in a stack", ws_text(layout(split("H", ratio(), stack({entry("mixer")}), cv))),
         "The document view cannot be collapsed"},
        {"mixer floating", ws_text(layout(cv, {window({"mixer"})})), "The document view cannot float"},
        {"no canvas", ws_text(layout(tabs({"tracks"}))),
         "The panel layout must contain its document view and bounded hidden panels"},
        {"15 hidden entries", ws_text(layout(cv), fifteen),
         "The panel layout must contain its document view and bounded hidden panels"},
        {"14 hidden entries pass the bound", ws_text(layout(cv), fourteen),
         "A hidden panel has an invalid or duplicate identity"},
        {"canvas floating and 15 hidden: the bound first", ws_text(layout(tabs({}), {window({"canvas"})}), fifteen),
         "The panel layout must contain its document view and bounded hidden panels"},
        {"floating before the tree rules", ws_text(layout(tabs({"canvas", "tracks"}), {window({"mixer"})})),
         "The document view cannot float"},
        // The tree walk looks at a split's second child first.
        {"second child first", ws_text(layout(split("H", ratio(), tabs({"canvas", "tracks"}), stack({entry("mixer")})))),
         "The document view cannot be collapsed"},
        {"docked and hidden", ws_text(layout(split("H", ratio(), tabs({"tracks"}), cv)), "[" + hidden_entry("tracks", loc("null", bottom)) + "]"),
         "A hidden panel has an invalid or duplicate identity"},
        {"hidden mixer", ws_text(layout(cv), "[" + hidden_entry("mixer", loc("null", bottom)) + "]"),
         "A hidden panel has an invalid or duplicate identity"},
        {"below canvas", ws_text(layout(cv), "[" + hidden_entry("midi", loc(R"("canvas")", bottom, ratio(0.75))) + "]"), ""},
        {"as a tab of canvas", ws_text(layout(cv), "[" + hidden_entry("midi", loc(R"("canvas")", R"({"Tab":{}})")) + "]"),
         "A hidden panel cannot restore over the document view"},
        {"at the centre of canvas",
         ws_text(layout(cv), "[" + hidden_entry("midi", loc(R"("canvas")", R"({"Split":"Center"})")) + "]"),
         "A hidden panel cannot restore over the document view"},
        {"anchor gone", ws_text(layout(cv), "[" + hidden_entry("midi", loc(R"("levels")", R"({"Tab":{}})")) + "]"), ""},
        {"Ratio 2", ws_text(layout(cv), "[" + hidden_entry("midi", loc(R"("levels")", bottom, ratio(2))) + "]"),
         "docking geometry is not finite and bounded"},
        {"sibling list without its anchor",
         ws_text(layout(split("H", ratio(), tabs({"tracks"}), cv)),
                 "[" + hidden_entry("midi", R"({"floating":null,"anchor":"tracks","placement":{"Split":"Left"},"size":null,"stack":null,"sibling":["canvas"]})") + "]"),
         "docking destination does not support this placement"},
        {"layout failure first", ws_text(layout(tabs({"canvas"}, 2)), fifteen), "active docking tab is out of bounds"},
    };
    for (const auto& c : cases) EXPECT_EQ(rule(workspace(c.ws)), c.expect) << c.name;

    // A hidden clips panel is fine under the general rules.
    EXPECT_EQ(rule(workspace(ws_text(layout(cv), "[" + hidden_entry("clips", loc("null", bottom)) + "]"))), "");
    const Workspace edit_default = default_layout();
    // The Mix rule is stricter than `validate_workspace`: the default Edit layout passes that one,
    // but it has clips and midi docked.
    auto mix = validate_mix_workspace(edit_default);
    ASSERT_FALSE(mix);
    EXPECT_EQ(mix.error().text, "Clips and MIDI panels belong to the Edit window");
    EXPECT_TRUE(validate_mix_workspace(Workspace::default_workspace()));
    // The two panels needn't be in the hidden list; it is enough that they aren't shown.
    EXPECT_TRUE(validate_mix_workspace(workspace(ws_text(layout(cv)))));
}

TEST(Defaults, EditAndMixWorkspaces) {
    const Workspace edit = default_layout();
    EXPECT_TRUE(validate_workspace(edit));
    std::size_t splits = 0, groups = 0;
    // Walks the tree with an explicit stack of pointers into `edit`, which stays unchanged while
    // they are in use. The order of the visits doesn't matter for counting. The root has to be
    // present, as it is dereferenced here.
    std::vector<const Node*> work{&*edit.layout.root};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        if (const auto* s = std::get_if<Node::Split>(&n->kind)) {
            ++splits;
            work.push_back(&*s->first);
            work.push_back(&*s->second);
        } else {
            // Whatever isn't a split counts as a group, so a stack would be included too.
            ++groups;
        }
    }
    EXPECT_EQ(splits, 7u);
    // The table's seven splits hold eight tab groups (a binary tree of seven
    // splits has eight leaves), not the nine its summary counts.
    EXPECT_EQ(groups, 8u);
    EXPECT_EQ(collect_dock_entries(edit.layout).size(), 13u);
    // tracks is left out of the default layout, which is why the flag test below sees it being
    // opened.
    EXPECT_EQ(edit.layout.contains(Panel::tracks), nullptr);
    EXPECT_TRUE(edit.layout.floating.empty());
    EXPECT_TRUE(edit.hidden.empty());

    const Workspace mix = Workspace::default_workspace();
    // The entries are indexed below, and their order is part of what is checked.
    ASSERT_EQ(mix.hidden.size(), 2u);
    EXPECT_EQ(mix.hidden[0].first, Panel::clips);
    EXPECT_EQ(mix.hidden[1].first, Panel::midi);
    // clips returns to its group, midi below the document view.
    EXPECT_EQ(mix.hidden[0].second.anchor, Panel::favorites);
    EXPECT_EQ(mix.hidden[1].second.anchor, Panel::canvas);
    EXPECT_EQ(mix.hidden[1].second.placement, Placement::split(Zone::Bottom));
    // Bottom makes midi the second child of the new split, so the fixed size belongs to midi and
    // canvas takes the rest.
    EXPECT_EQ(mix.hidden[1].second.size, SplitSize::fixed_second(346));
}

TEST(SyncPanelFlags, OpensClosesAndLeavesTheMixWindowsClipsAlone) {
    Workspace ws = default_layout();
    const PanelFlags all{true, true, true, true, true};
    // The last argument is true for the Edit workspace and false for Mix; with false, clips and
    // midi are left hidden.
    ASSERT_TRUE(sync_panel_flags(ws, all, true));
    // tracks opens to the left of the document view; nothing else moves.
    Workspace expected = default_layout();
    // The expected layout is made by editing a second copy of the default one. The chain of
    // `std::get` calls goes down to the split that holds the canvas group and throws if the
    // default tree changes shape.
    auto& root = std::get<Node::Split>(expected.layout.root->kind);
    auto& main_part = std::get<Node::Split>(root.second->kind);
    auto& upper = std::get<Node::Split>(main_part.first->kind);
    auto& centre = std::get<Node::Split>(upper.first->kind);
    // The canvas group is moved out first, because the next statement overwrites the node it lives
    // in and puts it back one level deeper, as the second child.
    Node canvas_group = std::move(*centre.first);
    *centre.first = Node::split(SplitAxis::Horizontal, SplitSize::ratio(0.5f), Node::tabs({Panel::tracks}),
                                std::move(canvas_group));
    EXPECT_EQ(layout_text(ws.layout), layout_text(expected.layout));
    const Workspace in_step = ws;
    // A second call with the same flags finds nothing to do, so repeated syncing doesn't shift
    // panels or fill the hidden list.
    ASSERT_TRUE(sync_panel_flags(ws, all, true));
    EXPECT_EQ(ws, in_step);

    PanelFlags no_history = all;
    no_history.show_undo_history = false;
    ASSERT_TRUE(sync_panel_flags(ws, no_history, true));
    EXPECT_EQ(ws.layout.contains(Panel::history), nullptr);
    // Just history is remembered. Opening tracks earlier left no entry, so one is the full count.
    ASSERT_EQ(ws.hidden.size(), 1u);
    ASSERT_TRUE(sync_panel_flags(ws, all, true));
    // The whole workspace is compared, so history has to return to its old place and its record
    // has to be gone.
    EXPECT_EQ(ws, in_step);

    Workspace mix = Workspace::default_workspace();
    ASSERT_TRUE(sync_panel_flags(mix, all, false));
    // The same flags that hold for the Edit workspace don't open clips or midi here, while tracks
    // does open. Opening either of the two would make the Mix check at the end fail.
    EXPECT_EQ(mix.layout.contains(Panel::clips), nullptr);
    EXPECT_EQ(mix.layout.contains(Panel::midi), nullptr);
    EXPECT_NE(mix.layout.contains(Panel::tracks), nullptr);
    EXPECT_TRUE(validate_mix_workspace(mix));
}

}  // namespace
}  // namespace wavelark::ui
