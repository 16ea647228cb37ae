// The grid value reader and the anchored zoom of the view commands.

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/view_args.hpp"

namespace wavelark::engine {
namespace {

using model::GridValue;
using model::NoteValue;

// Checks two helpers behind the view commands: reading a grid value from JSON, and changing the
// zoom while one sample stays under a chosen pixel. The reader runs through a table of argument
// texts, with nullopt wherever it refuses. The zoom tests start from an engine made by
// `engine_with` out of a View and call `zoom_by` directly, not through the dispatcher. They
// compare both the reply and the session's zoom state, since the two must agree.
TEST(ViewArgsTest, grid_value_arg_reads_the_object_and_text_forms) {
    // `args` is the full argument object as text, so a missing "value" key and an array can be
    // tested too. Text also keeps the difference between 2 and 2.0, which the parser stores as an
    // integer and a float.
    struct Case {
        const char* args;
        std::optional<GridValue> expected;
    };
    // Object keys are tried in the order seconds, frames, samples, and one of the wrong type is
    // passed over: "1" seconds with 3 frames gives 3 frames. Frames and samples must be JSON
    // integers, so 2.0 and 1e3 do not count. Numbers out of range are limited, not refused: 250000
    // frames become 100000 and 0 becomes 1. Text ignores case and outer spaces, but dotted and
    // triplet must follow the note value, so "dotted 1/4" gives nothing.
    const Case cases[] = {
        {R"({"value": {"seconds": 0}})", GridValue::seconds(0.00001)},
        {R"({"value": {"seconds": 7200}})", GridValue::seconds(3600.0)},
        {R"({"value": {"seconds": 0.25, "frames": 3}})", GridValue::seconds(0.25)},
        {R"({"value": {"seconds": "1"}})", std::nullopt},
        {R"({"value": {"seconds": "1", "frames": 3}})", GridValue::frames(3)},
        {R"({"value": {"frames": 0}})", GridValue::frames(1)},
        {R"({"value": {"frames": -5}})", GridValue::frames(1)},
        {R"({"value": {"frames": 250000}})", GridValue::frames(100000)},
        {R"({"value": {"frames": 2.0}})", std::nullopt},
        {R"({"value": {"frames": 2.0, "samples": 64}})", GridValue::samples(64)},
        {R"({"value": {"samples": 5000000000}})", GridValue::samples(4294967295)},
        {R"({"value": {"samples": 0}})", GridValue::samples(1)},
        {R"({"value": {"samples": 1e3}})", std::nullopt},
        {R"({"value": {}})", std::nullopt},
        {R"({"value": " 1/16 "})", GridValue::note(NoteValue::Sixteenth, false, false)},
        {R"({"value": "1/8T"})", GridValue::note(NoteValue::Eighth, false, true)},
        {R"({"value": "1/4."})", GridValue::note(NoteValue::Quarter, true, false)},
        {R"({"value": "1/4 dotted"})", GridValue::note(NoteValue::Quarter, true, false)},
        {R"({"value": "1/16 triplet"})", GridValue::note(NoteValue::Sixteenth, false, true)},
        {R"({"value": "1/4 dotted triplet"})", GridValue::note(NoteValue::Quarter, true, true)},
        {R"({"value": "BAR"})", GridValue::note(NoteValue::Bar, false, false)},
        {R"({"value": "1 bar"})", GridValue::note(NoteValue::Bar, false, false)},
        {R"({"value": "1"})", GridValue::note(NoteValue::Bar, false, false)},
        {R"({"value": "1/1"})", GridValue::note(NoteValue::Bar, false, false)},
        {R"({"value": "1/2"})", GridValue::note(NoteValue::Half, false, false)},
        {R"({"value": "1/32t"})", GridValue::note(NoteValue::ThirtySecond, false, true)},
        {R"({"value": "1/64"})", GridValue::note(NoteValue::SixtyFourth, false, false)},
        {R"({"value": "1/3"})", std::nullopt},
        {R"({"value": "2 bars"})", std::nullopt},
        {R"({"value": ""})", std::nullopt},
        {R"({"value": "quarter"})", std::nullopt},
        {R"({"value": "dotted 1/4"})", std::nullopt},
        {R"({"value": 4})", std::nullopt},
        {R"({"value": null})", std::nullopt},
        {R"({"grid": "1/4"})", std::nullopt},
        {R"(["1/4"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(grid_value_arg(Json::parse(c.args)), c.expected);
    }
    // A seconds value that is not finite gives nothing (only a value built in
    // code can hold one).
    EXPECT_EQ(grid_value_arg(Json{{"value", {{"seconds", std::numeric_limits<double>::infinity()}}}}), std::nullopt);
}

struct View {
    double samples_per_px = 1024.0;
    std::int64_t scroll = 0;
    // The cases use -1 to put the insertion point left of scroll 0, off screen, so that it has no
    // influence on the scroll.
    std::int64_t insertion = 0;
};

// The values go into the session before the engine is built, so they belong to its saved state and
// the engine starts without unsaved changes. A selection with equal ends is the insertion point.
Engine engine_with(const View& view) {
    model::Session session = new_session("View", 48000);
    session.edit.zoom.samples_per_px = view.samples_per_px;
    session.edit.zoom.scroll = view.scroll;
    session.edit.selection = {view.insertion, view.insertion};
    return Engine(std::move(session));
}

// The held sample is scroll + x * old zoom, and the new scroll is that sample minus x * new zoom.
// For scroll 48000 and x 10, 48000 + 10240 = 58240, and 58240 - 5120 = 53120. Without an anchor,
// the insertion point takes this part if it is on screen: 102400 lies at pixel 100, so the scroll
// becomes 102400 - 51200 = 51200.
TEST(ViewArgsTest, zoom_by_clamps_and_holds_the_anchor_or_the_insertion_point) {
    struct Case {
        const char* label;
        View view;
        double factor;
        std::optional<double> anchor;
        double samples_per_px;
        std::int64_t scroll;
    };
    // The zoom is limited to 0.25 to 1000000 and the scroll to 0 to 2^40. Zooming out around pixel
    // 500 would give 1000 + 512000 - 1024000, below 0, so it ends at 0. Rounding shows at 3 - 1.5
    // = 1.5, which becomes 2.
    const Case cases[] = {
        {"zoom in by half", {1024.0, 0, -1}, 0.5, std::nullopt, 512.0, 0},
        {"stops at 0.25", {1.0, 0, -1}, 0.1, std::nullopt, 0.25, 0},
        {"0.3 samples stops at 0.25", {0.3, 0, -1}, 0.5, std::nullopt, 0.25, 0},
        {"stops at 1000000", {800000.0, 0, -1}, 2.0, std::nullopt, 1000000.0, 0},
        {"the insertion point at pixel 100 stays there", {1024.0, 0, 102400}, 0.5, std::nullopt, 512.0, 51200},
        {"the insertion point off screen leaves the scroll", {1024.0, 0, 5000 * 1024}, 0.5, std::nullopt, 512.0, 0},
        {"the insertion point left of the screen leaves the scroll", {1024.0, 10000, 500}, 0.5, std::nullopt, 512.0,
         10000},
        {"zooming out past the start scrolls to 0", {1024.0, 1000, -1}, 2.0, 500.0, 2048.0, 0},
        {"an anchor holds its sample", {1024.0, 48000, 0}, 0.5, 10.0, 512.0, 53120},
        {"a given anchor off screen is still held", {1024.0, 0, 0}, 0.5, 6000.0, 512.0, 3072000},
        {"the scroll rounds half away from zero", {3.0, 0, 0}, 0.5, 1.0, 1.5, 2},
        {"the scroll stops at 2^40", {1000000.0, std::int64_t{1} << 40, 0}, 0.25, 3999.0, 250000.0,
         std::int64_t{1} << 40},
        {"a scroll beyond 2^63 gives 2^40", {1000000.0, 0, 0}, 0.25, 1e300, 250000.0, std::int64_t{1} << 40},
        {"a scroll that is not a number gives 0", {1024.0, 500, 0}, 1.0, std::numeric_limits<double>::quiet_NaN(),
         1024.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Engine engine = engine_with(c.view);
        const std::uint64_t revision = engine.revision();
        const Json result = zoom_by(engine, c.factor, c.anchor);
        EXPECT_EQ(result, (Json{{"samples_per_px", c.samples_per_px}, {"scroll", c.scroll}}));
        const model::ZoomState& zoom = engine.session()->edit.zoom;
        EXPECT_EQ(zoom.samples_per_px, c.samples_per_px);
        EXPECT_EQ(zoom.scroll, c.scroll);
        // A view change: the revision stays and the saved snapshot is untouched.
        EXPECT_EQ(engine.revision(), revision);
        // The saved session keeps the old zoom although the live one has moved on, which is why
        // zooming alone does not make the session count as unsaved.
        EXPECT_EQ(engine.saved_session()->edit.zoom.samples_per_px, c.view.samples_per_px);
        EXPECT_FALSE(engine.has_unsaved_changes());
    }
}

// Limiting to a range does not turn NaN into a number, and JSON has no way to write it, so the
// reply holds null. The scroll stays at 7 instead of being computed from NaN.
TEST(ViewArgsTest, zoom_by_answers_null_for_a_zoom_that_is_not_finite) {
    Engine engine = engine_with({std::numeric_limits<double>::quiet_NaN(), 7, 0});
    const Json result = zoom_by(engine, 2.0, std::nullopt);
    EXPECT_EQ(result, (Json{{"samples_per_px", nullptr}, {"scroll", 7}}));
}

}  // namespace
}  // namespace wavelark::engine
