// The automation trim and glide worker, driven through rows of the test's
// own that forward to it as the edit family's rows do.

#include <vector>

#include <gtest/gtest.h>

#include "../cmd/automation_glide.hpp"
#include "command_test_support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::AutomationPoint;
using model::AutoParam;
using model::Session;
using Points = std::vector<AutomationPoint>;

// The two flags choose the worker's mode: the first turns a trim into a glide, the second limits
// the work to pan. `spec.name` travels along because the worker's error text quotes the name of
// the row that was run.
CommandResult trim_all(Engine& e, const Json& args, const CommandSpec& spec) {
    return automation_glide_or_trim(e, args, false, false, spec.name);
}
CommandResult glide_all(Engine& e, const Json& args, const CommandSpec& spec) {
    return automation_glide_or_trim(e, args, true, false, spec.name);
}
CommandResult glide_pan(Engine& e, const Json& args, const CommandSpec& spec) {
    return automation_glide_or_trim(e, args, true, true, spec.name);
}

constexpr CommandSpec glide_rows[] = {
    {.name = "test.trim_to_all", .title = "Trim to All Enabled", .handler = &trim_all, .journal = true, .undoable = true},
    {.name = "test.glide_to_all", .title = "Glide to All Enabled", .handler = &glide_all, .journal = true, .undoable = true},
    {.name = "test.glide_pan", .title = "Glide Pan Only", .handler = &glide_pan, .journal = true, .undoable = true},
};

// The track is selected as well as added, because the commands here take their tracks from the
// edit selection, not from an argument.
Session one_track(float fader_db) {
    Session s;
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    s.track_mut(id)->mixer.volume_db = fader_db;
    s.edit.selected_tracks = {id};
    return s;
}

// Looks at the first track and needs the lane to exist, since the pointer is followed unchecked.
// The reference points into the session the engine holds now, so fetch it again after running
// another command.
const Points& lane_points(const Engine& e, const AutoParam& param) {
    return e.session()->tracks[0].automation_lane(param)->points;
}

TEST(AutomationGlideOrTrim, EmptyLanesTakeTheCurrentValue) {
    Session s = one_track(-3.0f);
    s.tracks.mut(0).automation_lane_mut(AutoParam::volume());
    Engine trim(s, glide_rows);
    // The end is exclusive: 199 is the last position trimmed. Points at 99 and 200 pin the curve
    // just outside the range, so the edit cannot bend what lies around it.
    EXPECT_EQ(test::run_ok(trim, "test.trim_to_all", {{"start", 100}, {"end", 200}}), Json({{"lanes", 1}}));
    EXPECT_EQ(lane_points(trim, AutoParam::volume()), (Points{{99, -3.0f}, {100, -3.0f}, {199, -3.0f}, {200, -3.0f}}));
    Engine glide(s, glide_rows);
    // A range starting at 0 has no position before it to pin, so the glide leaves three points:
    // its two ends and the pin at 201.
    test::run_ok(glide, "test.glide_to_all", {{"start", 0}, {"end", 200}});
    EXPECT_EQ(lane_points(glide, AutoParam::volume()), (Points{{0, -3.0f}, {200, -3.0f}, {201, -3.0f}}));
    EXPECT_EQ(test::run_err(glide, "test.glide_to_all", {{"start", 50}, {"end", 50}}),
              "bad parameters for `test.glide_to_all`: the selection is empty");
}

TEST(AutomationGlideOrTrim, TrimShiftsAndGlideRamps) {
    Session s = one_track(-4.0f);
    auto& vol = s.tracks.mut(0).automation_lane_mut(AutoParam::volume());
    vol.points = {{0, -10.0f}, {150, 8.0f}, {300, -20.0f}};
    auto& mute = s.tracks.mut(0).automation_lane_mut(AutoParam::mute());
    mute.points = {{0, 1.0f}};
    Engine trim(s, glide_rows);
    // The seven points sit at 0, 99, 100, 150, 199, 200 and 300. Index 2 is therefore the range
    // start and index 3 the old point at 150, which goes from 8 to 2.
    test::run_ok(trim, "test.trim_to_all", {{"start", 100}, {"end", 200}});
    const Points& trimmed = lane_points(trim, AutoParam::volume());
    // The value at 100 was -10 + 18 × 100/150 = 2; the fader stands at -4: every point inside drops 6 dB.
    ASSERT_EQ(trimmed.size(), 7u);
    EXPECT_FLOAT_EQ(trimmed[2].value, -4.0f);
    EXPECT_FLOAT_EQ(trimmed[3].value, 2.0f);
    EXPECT_EQ(trimmed.back(), (AutomationPoint{300, -20.0f}));
    // The mute lane is enabled and crosses the range, yet a trim to all leaves it alone.
    EXPECT_EQ(lane_points(trim, AutoParam::mute()), (Points{{0, 1.0f}}));

    Session g = one_track(0.0f);
    g.tracks.mut(0).automation_lane_mut(AutoParam::volume()).points = {{0, -10.0f}, {150, -5.0f}, {400, -10.0f}};
    Engine glide(std::move(g), glide_rows);
    // The ramp runs from the lane's own value at the start, -10, to the fader's 0 at the end. The
    // old point at 150 would bend it and is dropped, while the one at 400 lies outside and
    // survives.
    test::run_ok(glide, "test.glide_to_all", {{"start", 0}, {"end", 200}});
    const Points& ramp = lane_points(glide, AutoParam::volume());
    ASSERT_EQ(ramp.size(), 4u);
    EXPECT_EQ(ramp[0], (AutomationPoint{0, -10.0f}));
    EXPECT_EQ(ramp[1], (AutomationPoint{200, 0.0f}));
    EXPECT_EQ(ramp[2].at, 201);
    EXPECT_EQ(ramp[3], (AutomationPoint{400, -10.0f}));
}

TEST(AutomationGlideOrTrim, PanOnlyAndLaneCounts) {
    Session s = one_track(0.0f);
    auto& pan = s.tracks.mut(0).automation_lane_mut(AutoParam::pan(0));
    pan.enabled = false;
    s.tracks.mut(0).automation_lane_mut(AutoParam::volume()).points = {{0, -6.0f}};
    const auto second = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    s.track_mut(second)->automation_lane_mut(AutoParam::volume());
    s.track_mut(second)->automation_lane_mut(AutoParam::send_level(0));
    s.edit.selected_tracks.push_back(second);
    Engine e(s, glide_rows);
    // Three lanes: volume on the first track, volume and send on the second. The disabled pan lane
    // is not counted.
    EXPECT_EQ(test::run_ok(e, "test.glide_to_all", {{"start", 10}, {"end", 20}}), Json({{"lanes", 3}}));
    Engine p(s, glide_rows);
    // Pan 0 of the mono track although its lane is disabled; both pans of the stereo one.
    EXPECT_EQ(test::run_ok(p, "test.glide_pan", {{"start", 10}, {"end", 20}}), Json({{"lanes", 3}}));
    // The volume lane is enabled and selected too, so its single untouched point shows that the
    // pan-only flag holds.
    EXPECT_EQ(lane_points(p, AutoParam::volume()), (Points{{0, -6.0f}}));
}

}  // namespace
}  // namespace wavelark::engine
