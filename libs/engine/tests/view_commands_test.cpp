// The view group through the dispatcher: zoom, presets, scroll, waveform
// zoom, counters, grid and nudge, and the base ruler list.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;
using test::compact;
using test::fresh_view;
using test::journal_ok;
// Runs a view-only command: no undo step, no revision.
Json view_ok(Engine& e, std::string_view name, const Json& args = Json::object()) {
    // Both counts must be read before the command runs. A command that answers correctly but goes
    // through the editing path is caught here by its revision or its undo step.
    const std::uint64_t revision = e.revision();
    const std::size_t steps = e.undo_stack().size();
    const Json result = ok(e, name, args);
    EXPECT_EQ(e.revision(), revision) << name;
    EXPECT_EQ(e.undo_stack().size(), steps) << name;
    return result;
}

// Each row gets its own engine, so no zoom carries over. The reply is compared as text, which also
// fixes the number form: zooms print as floats such as 512.0, scrolls as integers.
TEST(ViewCommands, ZoomCases) {
    struct Case {
        double spp;
        std::int64_t scroll, insertion;
        std::string name, args, result;
    };
    // The command's factor works the other way round from the `zoom_by` helper: 2 turns 1024 into
    // 512. Preset numbers outside the range still answer, 0 with 64 and 9 with 16384. The 2.5 row
    // starts at 300, so its 1024 cannot be a zoom left unchanged. In a scroll, `to` wins over
    // `by_px`, and 1e300 pixels stop at 2^40 = 1099511627776. The waveform zoom stays within 0.25
    // to 64.
    const Case cases[] = {
        {0.25, 0, 0, "view.zoom_in", "{}", R"({"samples_per_px":0.25,"scroll":0})"},
        {1000000, 0, 0, "view.zoom_out", "{}", R"({"samples_per_px":1000000.0,"scroll":0})"},
        // Insertion point 5000 px right of the edge: off screen, scroll stays.
        {1024, 0, 5000 * 1024, "view.zoom_in", "{}", R"({"samples_per_px":512.0,"scroll":0})"},
        // 100 px from the edge: the sample there stays under it.
        {1024, 0, 100 * 1024, "view.zoom_in", "{}", R"({"samples_per_px":512.0,"scroll":51200})"},
        {1024, 777, 0, "view.zoom_by", R"({"factor":2,"x":0})", R"({"samples_per_px":512.0,"scroll":777})"},
        {1024, 0, 0, "view.zoom_set", "{}", R"({"samples_per_px":1024.0})"},
        {1024, 0, 0, "view.zoom_set", R"({"samples_per_px":0})", R"({"samples_per_px":0.25})"},
        {1024, 0, 0, "view.zoom_preset", R"({"preset":9})", R"({"samples_per_px":16384.0})"},
        {1024, 0, 0, "view.zoom_preset", R"({"preset":0})", R"({"samples_per_px":64.0})"},
        {300, 0, 0, "view.zoom_preset", R"({"preset":2.5})", R"({"samples_per_px":1024.0})"},
        {1024, 500, 0, "view.scroll", R"({"by_px":-100000000})", R"({"scroll":0})"},
        {1024, 500, 0, "view.scroll", R"({"to":48000,"by_px":10})", R"({"scroll":48000})"},
        {1024, 0, 0, "view.scroll", R"({"by_px":1e300})", R"({"scroll":1099511627776})"},
        {1024, 0, 0, "view.waveform_zoom", "{}", R"({"waveform_zoom":2.0})"},
        {1024, 0, 0, "view.waveform_zoom", R"({"factor":0.1})", R"({"waveform_zoom":0.25})"},
        {1024, 0, 0, "view.waveform_zoom", R"({"value":100})", R"({"waveform_zoom":64.0})"},
    };
    for (const Case& c : cases) {
        Engine e = fresh_view();
        // The start state is written directly and before `view_ok` takes its counts, so these
        // writes are not blamed on the command.
        e.session_mut().edit.zoom.samples_per_px = c.spp;
        e.session_mut().edit.zoom.scroll = c.scroll;
        e.session_mut().edit.selection = {c.insertion, c.insertion};
        EXPECT_EQ(compact(view_ok(e, c.name, Json::parse(c.args))), c.result) << c.name << " " << c.args;
    }
}

TEST(ViewCommands, PresetStoreSelectionAndFit) {
    Engine e = fresh_view();
    view_ok(e, "view.zoom_set", {{"samples_per_px", 300}});
    // A copy, so that it keeps the old zoom while the engine changes its own.
    const model::ZoomState before = e.session()->edit.zoom;
    // Storing writes the current zoom into the preset and leaves the zoom itself alone. Presets
    // count from 1, so preset 2 is index 1.
    EXPECT_EQ(compact(view_ok(e, "view.zoom_preset", {{"preset", 2}, {"store", true}})), R"({"samples_per_px":300.0})");
    EXPECT_EQ(e.session()->edit.zoom.presets[1], 300.0);
    EXPECT_EQ(e.session()->edit.zoom.samples_per_px, before.samples_per_px);

    // An empty selection changes nothing; a width below 100 counts as 100.
    EXPECT_EQ(compact(view_ok(e, "view.zoom_to_selection", {{"width_px", 10}})), "{}");
    EXPECT_EQ(e.session()->edit.zoom.samples_per_px, 300.0);
    // 10000 samples over the least width of 100 pixels give 100 samples per pixel, and the scroll
    // goes to the selection start, 1000.
    e.session_mut().edit.selection = {1000, 11000};
    view_ok(e, "view.zoom_to_selection", {{"width_px", 10}});
    EXPECT_EQ(e.session()->edit.zoom.samples_per_px, 100.0);
    EXPECT_EQ(e.session()->edit.zoom.scroll, 1000);

    // Fitting takes no notice of the selection that is still set: the zoom goes from 100 to 1260
    // and the scroll from 1000 back to 0.
    view_ok(e, "view.zoom_fit");
    EXPECT_EQ(e.session()->edit.zoom.samples_per_px, 1260.0);
    EXPECT_EQ(e.session()->edit.zoom.scroll, 0);
}

// One engine goes through all the failures with the scroll at 42, so a refused command that still
// wrote the scroll would show in the last check.
TEST(ViewCommands, FailuresLeaveTheZoom) {
    Engine e = fresh_view();
    e.session_mut().edit.zoom.scroll = 42;
    // A missing factor gives the same error as 0 or a negative one; there is no default to fall
    // back on.
    for (const char* args : {R"({"factor":0})", R"({"factor":-1})", "{}"})
        EXPECT_EQ(fails(e, "view.zoom_by", Json::parse(args)), "bad parameters for `view.zoom_by`: factor must be a positive number");
    // A null `to` counts as given but of the wrong kind, so it is refused instead of being treated
    // as omitted.
    EXPECT_EQ(fails(e, "view.scroll", {{"to", nullptr}}), "bad parameters for `view.scroll`: `to` must be samples, {seconds}, or a time string");
    EXPECT_EQ(fails(e, "view.scroll", {{"to", "nonsense"}}), "bad parameters for `view.scroll`: cannot parse position `nonsense`");
    EXPECT_EQ(fails(e, "view.main_counter", {{"format", "hours"}}), "bad parameters for `view.main_counter`: unknown format");
    EXPECT_EQ(fails(e, "view.grid", {{"value", "1/3"}}), "bad parameters for `view.grid`: unknown grid value");
    EXPECT_EQ(fails(e, "view.nudge", Json::object()), "bad parameters for `view.nudge`: unknown nudge value");
    EXPECT_EQ(e.session()->edit.zoom.scroll, 42);
}

TEST(ViewCommands, CountersGridAndNudge) {
    Engine e = fresh_view();
    // Format names ignore letter case, and the reply gives the enum's spelling, not the text that
    // was sent.
    EXPECT_EQ(compact(journal_ok(e, "view.main_counter", {{"format", "FEET+FRAMES"}})), R"({"format":"FeetFrames"})");
    EXPECT_EQ(e.session()->edit.main_counter, model::TimeFormat::FeetFrames);
    // An unknown format switches the sub counter off and answers null, whereas the main counter
    // refuses it with an error, as the failure test shows.
    EXPECT_EQ(compact(journal_ok(e, "view.sub_counter", {{"format", "bogus"}})), R"({"format":null})");
    EXPECT_FALSE(e.session()->edit.sub_counter);
    EXPECT_EQ(compact(journal_ok(e, "view.sub_counter", {{"format", "timecode"}})), R"({"format":"Timecode"})");

    struct Case {
        std::string args, label;
    };
    // The label is made from the parsed value, not from the text sent: "1/8t" becomes "1/8 note
    // triplet" and 0.25 seconds gets three decimals. Frames have a singular form; samples do not,
    // hence "1 samples".
    const Case grids[] = {
        {R"({"value":"1/8t"})", "1/8 note triplet"},
        {R"({"value":{"seconds":0.25}})", "0.250 sec"},
        {R"({"value":{"frames":1}})", "1 frame"},
        {R"({"value":{"frames":3}})", "3 frames"},
        {R"({"value":{"samples":1}})", "1 samples"},
        {R"({"value":"1/4."})", "1/4 note dotted"},
    };
    // Grid and nudge must read the same values and print the same labels, so each row goes through
    // both.
    for (const Case& c : grids) {
        EXPECT_EQ(journal_ok(e, "view.grid", Json::parse(c.args))["grid"], c.label) << c.args;
        EXPECT_EQ(journal_ok(e, "view.nudge", Json::parse(c.args))["nudge"], c.label) << c.args;
    }
    // None of the grid commands above gave `lines`, so the lines are still shown. The next command
    // turns them off along with the new value, and the toggles after it start from off.
    EXPECT_TRUE(e.session()->edit.grid_lines);
    EXPECT_EQ(journal_ok(e, "view.grid", {{"value", "1 bar"}, {"lines", false}})["grid"], "1 bar");
    EXPECT_FALSE(e.session()->edit.grid_lines);
    EXPECT_EQ(compact(journal_ok(e, "view.grid_lines")), R"({"value":true})");
    EXPECT_EQ(compact(journal_ok(e, "view.grid_lines")), R"({"value":false})");
    EXPECT_EQ(compact(journal_ok(e, "view.grid_lines", {{"value", false}})), R"({"value":false})");
}

using Rulers = std::vector<std::string>;

// Showing a ruler sorts the whole list into this command's own order, and names it does not know
// move to the front: timecode2 ends up before bars_beats. Key sorts after markers here. Hiding
// only removes the name and keeps the rest as it was, so markers, odd, tempo becomes markers, odd.
TEST(ViewCommands, BaseRulers) {
    struct Case {
        Rulers start;
        std::string args;
        bool visible;
        Rulers end;
    };
    const Rulers fresh_list = {"bars_beats", "min_secs", "tempo", "meter", "markers"};
    // Without `visible` the command flips the ruler, so the first two rows show and then hide
    // timecode. Hiding a ruler that is not in the list succeeds and changes nothing.
    const Case cases[] = {
        {fresh_list, R"({"ruler":"timecode"})", true, {"bars_beats", "min_secs", "timecode", "tempo", "meter", "markers"}},
        {{"bars_beats", "min_secs", "timecode", "tempo"}, R"({"ruler":"timecode"})", false, {"bars_beats", "min_secs", "tempo"}},
        {{"bars_beats", "markers"}, R"({"ruler":"key","visible":true})", true, {"bars_beats", "markers", "key"}},
        {{"bars_beats", "min_secs", "timecode2", "tempo", "meter", "markers"}, R"({"ruler":"timecode","visible":true})", true,
         {"timecode2", "bars_beats", "min_secs", "timecode", "tempo", "meter", "markers"}},
        {{"markers", "odd", "tempo"}, R"({"ruler":"samples","visible":false})", false, {"markers", "odd", "tempo"}},
        {{"markers", "odd", "tempo"}, R"({"ruler":"tempo","visible":false})", false, {"markers", "odd"}},
    };
    for (const Case& c : cases) {
        Engine e = fresh_view();
        // Written directly so that a list can start out of order or hold a name such as "odd" that
        // no command would add.
        e.session_mut().edit.rulers = c.start;
        const Json r = journal_ok(e, "view.ruler", Json::parse(c.args));
        EXPECT_EQ(r["visible"], c.visible) << c.args;
        EXPECT_EQ(e.session()->edit.rulers, c.end) << c.args;
    }
    // Ruler names must match in letter case, unlike counter formats. timecode2 is refused here
    // because it has a command of its own.
    Engine e = fresh_view();
    for (const char* name : {"Tempo", "timecode2"})
        EXPECT_EQ(fails(e, "view.ruler", {{"ruler", name}}), "bad parameters for `view.ruler`: unknown ruler");
}

}  // namespace
}  // namespace wavelark::engine
