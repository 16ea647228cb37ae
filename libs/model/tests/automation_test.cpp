/*
 * Pins down how automation lanes are evaluated, edited and thinned, how lane parameters and modes
 * are named and parsed, and which lanes a track plays. Most lane tests build a lane from literal
 * points through one helper, apply an edit and compare the complete point list, so an extra or
 * missing point fails too. The last tests join modes, parameters and a Track to check the choice
 * of the played lane.
 */
#include "wavelark/model/automation.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/track.hpp"
#include "test_values.hpp"

namespace wavelark::model {
namespace {

// Stores the points as given, without the clamping that set_point does. Callers list them in
// ascending order, and a test can put a NaN straight into a lane.
AutomationLane lane(AutoParam param, std::vector<AutomationPoint> points) {
    return AutomationLane{std::move(param), std::move(points), true};
}

using test_values::i64_max;
using test_values::i64_min;
using test_values::nan;

TEST(AutomationLane, ValueAtInterpolatesAndSteps) {
    // Before the first point its value holds, after the last point the last one does. Between them
    // the curve is linear: position 1500 is halfway from -10 to 0, hence -5. The second argument
    // is used only by a lane without points.
    const auto vol = lane(AutoParam::volume(), {{1000, -10.0f}, {2000, 0.0f}});
    EXPECT_EQ(vol.value_at(500, 3.0f), -10.0f);
    EXPECT_EQ(vol.value_at(1500, 3.0f), -5.0f);
    EXPECT_EQ(vol.value_at(2000, 3.0f), 0.0f);
    EXPECT_EQ(vol.value_at(9000, 3.0f), 0.0f);
    EXPECT_EQ(lane(AutoParam::volume(), {}).value_at(0, 3.0f), 3.0f);
    EXPECT_EQ(lane(AutoParam::volume(), {{5, 2.0f}}).value_at(i64_max, 3.0f), 2.0f);

    // A mute lane does not ramp: 99 still gives the old value and the new one starts exactly at
    // 100.
    const auto mute = lane(AutoParam::mute(), {{0, 0.0f}, {100, 1.0f}});
    EXPECT_EQ(mute.value_at(99, 0.5f), 0.0f);
    EXPECT_EQ(mute.value_at(100, 0.5f), 1.0f);
    const auto send_mute = lane(AutoParam::send_mute(2), {{0, 1.0f}, {100, 0.0f}});
    EXPECT_EQ(send_mute.value_at(50, 0.5f), 1.0f);

    // Points spread over the whole range: the differences saturate, no overflow.
    const auto wide = lane(AutoParam::volume(), {{i64_min, volume_min_db}, {i64_max, 12.0f}});
    EXPECT_TRUE(std::isfinite(wide.value_at(0, 0.0f)));
}

// The one-walk evaluation agrees with value_at everywhere: before, on and
// between points, after the last, on stepped lanes and without points.
TEST(AutomationLane, values_at_agrees_with_value_at) {
    // Ascending order suits an evaluation in one walk. The repeated 1500 checks that the walk does
    // not move past a position that is asked for twice.
    const std::vector<std::int64_t> positions = {i64_min, -5, 0, 999, 1000, 1001, 1500, 1500, 2000, 2999, 3000, i64_max};
    const AutomationLane lanes[] = {
        lane(AutoParam::volume(), {{1000, -10.0f}, {2000, 0.0f}, {3000, 6.0f}}),
        lane(AutoParam::mute(), {{0, 0.0f}, {1500, 1.0f}}),
        lane(AutoParam::pan(0), {{1000, 0.5f}}),
        lane(AutoParam::volume(), {}),
    };
    for (const AutomationLane& l : lanes) {
        // The stale entry shows that values_at replaces the contents of the output and does not
        // append to them.
        std::vector<float> out = {42.0f};
        l.values_at(positions, 3.0f, out);
        ASSERT_EQ(out.size(), positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(out[i], l.value_at(positions[i], 3.0f)) << l.param.key() << " at " << positions[i];
    }
}

// The value 20 is clamped to the volume maximum of 12. The NaN first stored at 20 is replaced by
// -3, because appending at an existing position overwrites that point.
TEST(AutomationLane, append_point_clamps_like_set_point) {
    auto l = lane(AutoParam::volume(), {});
    l.append_point(10, 20.0f);
    l.append_point(20, nan);
    l.append_point(15, -200.0f);  // not after the last: placed in order
    l.append_point(20, -3.0f);
    EXPECT_EQ(l.points, (std::vector<AutomationPoint>{{10, 12.0f}, {15, volume_min_db}, {20, -3.0f}}));
}

// A plug-in lane may use the whole f32 range; the difference of its end
// values overflows f32 but the curve between them is finite.
TEST(AutomationLane, plugin_lane_over_whole_f32_range_stays_finite) {
    // The span from -big to big is twice the largest float, so subtracting in f32 would give
    // infinity. At 75 the result is -big plus three quarters of that span, which is big / 2.
    constexpr float big = std::numeric_limits<float>::max();
    const auto l = lane(AutoParam::plugin(0, "x"), {{0, -big}, {100, big}, {200, big}});
    EXPECT_EQ(l.value_at(0, 0.0f), -big);
    EXPECT_EQ(l.value_at(50, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(l.value_at(75, 0.0f), big / 2);
    EXPECT_EQ(l.value_at(100, 0.0f), big);
    EXPECT_EQ(l.value_at(150, 0.0f), big);
}

TEST(AutomationLane, SetPointClampsToRange) {
    auto vol = lane(AutoParam::volume(), {});
    vol.set_point(10, 20.0f);
    EXPECT_EQ(vol.points.back().value, 12.0f);
    // NaN cannot be clamped to either end of the range, and a volume lane stores 0 for it; minus
    // infinity goes to the lower limit.
    vol.set_point(5, nan);
    vol.set_point(7, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(vol.points, (std::vector<AutomationPoint>{{5, 0.0f}, {7, volume_min_db}, {10, 12.0f}}));
    // Setting a point at an occupied position replaces its value, so the count stays at three.
    vol.set_point(7, 1.0f);
    EXPECT_EQ(vol.points.size(), 3u);
    EXPECT_EQ(vol.points[1].value, 1.0f);

    auto pan = lane(AutoParam::send_pan(0), {});
    pan.set_point(0, -2.0f);
    EXPECT_EQ(pan.points[0].value, -1.0f);
    // Plug-in lanes are limited only to finite floats: 1e30 passes unchanged and infinity becomes
    // the largest float.
    auto plug = lane(AutoParam::plugin(0, "gain"), {});
    plug.set_point(0, 1e30f);
    plug.set_point(1, std::numeric_limits<float>::infinity());
    EXPECT_EQ(plug.points[0].value, 1e30f);
    EXPECT_EQ(plug.points[1].value, std::numeric_limits<float>::max());
}

TEST(AutomationLane, WriteRangeKeepsEdges) {
    auto l = lane(AutoParam::volume(), {{0, 0.0f}, {4000, -12.0f}});
    // Both values are read before the write changes the curve. The line falls by 12 over 4000
    // positions, so they are about -2.997 and -6.
    const float at999 = l.value_at(999, 0.0f);
    const float at2000 = l.value_at(2000, 0.0f);
    l.write_range(1000, 2000, -6.0f, 0.0f);
    // The points at 999 and 2001 guard the old curve. Without the first, the line from (0, 0)
    // would slope directly towards (1000, -6) and change everything before the range. The second
    // carries the old value from 2000, the end of the range, not from 2001.
    EXPECT_EQ(l.points, (std::vector<AutomationPoint>{
                            {0, 0.0f}, {999, at999}, {1000, -6.0f}, {2000, -6.0f}, {2001, at2000}, {4000, -12.0f}}));

    // A write that starts at 0 gets no guard before it. The lane had no points, so the guard at
    // 101 takes the fallback value, -1.
    auto from_zero = lane(AutoParam::volume(), {});
    from_zero.write_range(0, 100, -3.0f, -1.0f);
    EXPECT_EQ(from_zero.points, (std::vector<AutomationPoint>{{0, -3.0f}, {100, -3.0f}, {101, -1.0f}}));

    // An empty range adds neither points nor guards.
    auto unchanged = lane(AutoParam::volume(), {{0, 1.0f}});
    unchanged.write_range(10, 10, 5.0f, 0.0f);
    EXPECT_EQ(unchanged.points.size(), 1u);

    auto at_end = lane(AutoParam::volume(), {});
    // A guard after this range would lie at i64_max + 1, which does not exist.
    at_end.write_range(i64_max - 1, i64_max, 1.0f, 0.0f);
    EXPECT_EQ(at_end.points.back().at, i64_max);
    EXPECT_EQ(at_end.points.back().value, 1.0f);  // no guard past the end overwrites it
}

TEST(AutomationLane, RemoveRangeExcludesEnd) {
    // The range is half open: the points at 100 and 150 go and the one at 200 stays.
    auto l = lane(AutoParam::volume(), {{100, 1.0f}, {150, 2.0f}, {200, 3.0f}});
    EXPECT_EQ(l.remove_range(100, 200), 2u);
    EXPECT_EQ(l.points, (std::vector<AutomationPoint>{{200, 3.0f}}));

    // Unlike removal, a write includes its end, so the old value 3 at 200 is replaced. The checks
    // start at index 1 because the guard before the range takes index 0.
    auto w = lane(AutoParam::volume(), {{100, 1.0f}, {200, 3.0f}});
    w.write_range(100, 200, -1.0f, 0.0f);
    EXPECT_EQ(w.points[1], (AutomationPoint{100, -1.0f}));
    EXPECT_EQ(w.points[2], (AutomationPoint{200, -1.0f}));
}

TEST(AutomationLane, ShiftFromKeepsFirstOfEqualPositions) {
    auto l = lane(AutoParam::volume(), {{0, 9.0f}, {500, 1.0f}, {700, 2.0f}, {3000, 3.0f}});
    // The points at 500 and 700 would move to -500 and -300, so they stop at 0, where a point
    // already exists. That earlier one is kept, and 3000 moves to 2000.
    l.shift_from(500, -1000);
    EXPECT_EQ(l.points, (std::vector<AutomationPoint>{{0, 9.0f}, {2000, 3.0f}}));

    auto right = lane(AutoParam::volume(), {{0, 1.0f}, {10, 2.0f}});
    // 10 + i64_max would overflow, so the position stays at the maximum.
    right.shift_from(5, i64_max);
    EXPECT_EQ(right.points.back().at, i64_max);
}

TEST(AutomationLane, Thin) {
    // The middle point lies exactly on the line between its neighbours, so it goes even with zero
    // tolerance. The two end points stay however large the tolerance is.
    auto line = lane(AutoParam::volume(), {{0, 0.0f}, {50, 5.0f}, {100, 10.0f}});
    EXPECT_EQ(line.thin(0.0f), 1u);
    EXPECT_EQ(line.points, (std::vector<AutomationPoint>{{0, 0.0f}, {100, 10.0f}}));
    EXPECT_EQ(line.thin(100.0f), 0u);

    // The point (50, 5) is 5 away from the line between (0, 0) and (100, 0), well above the
    // tolerance, so it stays and becomes the next anchor.
    auto bend = lane(AutoParam::volume(), {{0, 0.0f}, {50, 5.0f}, {100, 0.0f}, {150, -5.0f}});
    EXPECT_EQ(bend.thin(0.1f), 1u);  // (100, 0) lies on the line from (50, 5) to (150, -5)
    EXPECT_EQ(bend.points[1], (AutomationPoint{50, 5.0f}));
    // A comparison with NaN is false, so a NaN point never counts as close enough to be removed.
    auto nan_point = lane(AutoParam::plugin(0, "x"), {{0, 0.0f}, {50, nan}, {100, 0.0f}});
    EXPECT_EQ(nan_point.thin(1.0f), 0u);
    // The anchor stays while points are removed: the prediction runs from the last kept point.
    auto drift = lane(AutoParam::volume(), {{0, 0.0f}, {10, 0.05f}, {20, 0.1f}, {30, 0.3f}, {40, 0.4f}});
    // From (0, 0) to (20, 0.1) the point at 10 is exact and goes. From (0, 0) to (30, 0.3) the
    // prediction at 20 is 0.2, off by 0.1, so that point stays. From there to (40, 0.4) the
    // prediction at 30 is 0.25, off by 0.05, and the point goes.
    EXPECT_EQ(drift.thin(0.06f), 2u);
}

// Send and insert slots count from 0 and are shown as letters, so 2 is C; slots past 25 all show
// as Z, so their keys are not unique. The second pan is shown with the number 2.
TEST(AutoParam, KeysAndRanges) {
    EXPECT_EQ(AutoParam::volume().key(), "volume");
    EXPECT_EQ(AutoParam::pan(0).key(), "pan");
    EXPECT_EQ(AutoParam::pan(1).key(), "pan 2");
    EXPECT_EQ(AutoParam::send_level(2).key(), "send C level");
    EXPECT_EQ(AutoParam::send_mute(30).key(), "send Z mute");
    EXPECT_EQ(AutoParam::plugin(0, "gain").key(), "insert A gain");
    EXPECT_TRUE(AutoParam::mute().is_stepped());
    EXPECT_FALSE(AutoParam::send_pan(1).is_stepped());
}

// Case and surrounding white space, including Unicode spaces, are ignored. Slots are letters or
// zero-based numbers up to 255, while pan numbers start at 1. Only the first colon after the slot
// separates, so "a:b" remains one parameter, which may also be empty. Display keys such as "pan 2"
// are not accepted, so key() and parse() do not round-trip.
TEST(AutoParam, Parse) {
    const struct {
        const char* text;
        std::optional<AutoParam> expected;
    } cases[] = {
        {" Send_b_Level ", AutoParam::send_level(1)},
        {"send_10_pan", AutoParam::send_pan(10)},
        {"send_+7_mute", AutoParam::send_mute(7)},
        {"send_b_level_x", std::nullopt},
        {"send_b", std::nullopt},
        {"send_256_level", std::nullopt},
        {"PLUGIN:c:Drive", AutoParam::plugin(2, "drive")},
        {"plugin:0:", AutoParam::plugin(0, "")},
        {"plugin:1:a:b", AutoParam::plugin(1, "a:b")},
        {"plugin:1", std::nullopt},
        {"plugin:-1:x", std::nullopt},
        {"VOL", AutoParam::volume()},
        {"\u00a0volume\u3000", AutoParam::volume()},
        {"pan1", AutoParam::pan(0)},
        {"pan2", AutoParam::pan(1)},
        {"pan 2", std::nullopt},
        {"send A level", std::nullopt},
        {"Mute", AutoParam::mute()},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoParam::parse(c.text), c.expected) << c.text;
}

// Letters give 0 to 25 and digits are taken as the index itself. A leading plus is accepted, but a
// sign alone is not. The long run of zeros shows that the limit applies to the value, not to the
// number of digits.
TEST(AutoParam, SlotIndex) {
    EXPECT_EQ(parse_slot_index("a"), 0);
    EXPECT_EQ(parse_slot_index("J"), 9);
    EXPECT_EQ(parse_slot_index("z"), 25);
    EXPECT_EQ(parse_slot_index("7"), 7);
    EXPECT_EQ(parse_slot_index("+"), std::nullopt);
    EXPECT_EQ(parse_slot_index("-"), std::nullopt);
    EXPECT_EQ(parse_slot_index("255"), 255);
    EXPECT_EQ(parse_slot_index("+12"), 12);
    EXPECT_EQ(parse_slot_index("256"), std::nullopt);
    EXPECT_EQ(parse_slot_index("-1"), std::nullopt);
    EXPECT_EQ(parse_slot_index("1a"), std::nullopt);
    EXPECT_EQ(parse_slot_index(""), std::nullopt);
    EXPECT_EQ(parse_slot_index("00000000000000000000003"), 3);
}

// A slash, an underscore or nothing may join the two words, but a space may not. Surrounding white
// space is not trimmed here, unlike in AutoParam::parse.
TEST(AutomationMode, NamesAndParse) {
    EXPECT_EQ(display_name(AutomationMode::TouchLatch), "touch/latch");
    EXPECT_EQ(variant_name(AutomationMode::TouchLatch), "TouchLatch");
    for (const char* t : {"Touch/Latch", "TOUCH_LATCH", "touchlatch"})
        EXPECT_EQ(parse_automation_mode(t), AutomationMode::TouchLatch) << t;
    EXPECT_EQ(parse_automation_mode("OFF"), AutomationMode::Off);
    EXPECT_EQ(parse_automation_mode(" read"), std::nullopt);
    EXPECT_EQ(parse_automation_mode("touch latch"), std::nullopt);
}

// What a track hears of its lanes in each mode: the volume lane stops in
// Off and in Write (which records the fader over it), every other lane only
// in Off, the trim lane never.
TEST(AutomationMode, WhichLanesEachModePlays) {
    using M = AutomationMode;
    struct Row {
        M mode;
        bool volume, others;
    };
    constexpr Row rows[] = {{M::Off, false, false},    {M::Read, true, true},  {M::Touch, true, true},
                            {M::Latch, true, true},    {M::TouchLatch, true, true},
                            {M::Write, false, true},   {M::Trim, true, true}};
    // The plug-in parameter named "trim" is here on purpose: it must follow the rule for ordinary
    // lanes and not be taken for the track's trim lane.
    const AutoParam others[] = {AutoParam::pan(0), AutoParam::pan(1),        AutoParam::mute(),
                                AutoParam::send_level(2), AutoParam::send_pan(2), AutoParam::send_mute(2),
                                AutoParam::plugin(0, "gain"), AutoParam::plugin(255, "gain"),
                                AutoParam::plugin(3, "trim")};
    for (const Row& r : rows) {
        // Adds the mode to failure messages, since the same checks run once per row.
        SCOPED_TRACE(std::string(variant_name(r.mode)));
        EXPECT_EQ(mode_plays(r.mode, AutoParam::volume()), r.volume);
        for (const AutoParam& p : others) EXPECT_EQ(mode_plays(r.mode, p), r.others) << p.key();
        EXPECT_TRUE(mode_plays(r.mode, AutoParam::trim()));
    }
    EXPECT_EQ(lane_kind(AutoParam::trim()), LaneKind::Trim);
    EXPECT_EQ(lane_kind(AutoParam::plugin(3, "trim")), LaneKind::Plugin);
    EXPECT_EQ(lane_kind(AutoParam::send_mute(0)), LaneKind::Send);
}

// The lane a track hears: by its mode, and only with points.
TEST(AutomationMode, PlayedLaneFollowsTheModeAndNeedsPoints) {
    // A new track's default mode has to play volume and pan, because the first checks run before a
    // mode is set.
    Track t;
    t.automation.push_back(lane(AutoParam::volume(), {{0, -6.0f}}));
    t.automation.push_back(lane(AutoParam::pan(0), {{0, 0.5f}}));
    t.automation.push_back(lane(AutoParam::mute(), {}));
    // Compares addresses: the result must be the track's own lane, not a copy. The mute lane
    // exists but has no points and the send lane does not exist; both give null.
    EXPECT_EQ(t.played_lane(AutoParam::volume()), &t.automation[0]);
    EXPECT_EQ(t.played_lane(AutoParam::mute()), nullptr);
    EXPECT_EQ(t.played_lane(AutoParam::send_level(0)), nullptr);
    t.mixer.automation_mode = AutomationMode::Write;
    EXPECT_EQ(t.played_lane(AutoParam::volume()), nullptr);
    EXPECT_EQ(t.played_lane(AutoParam::pan(0)), &t.automation[1]);
    t.mixer.automation_mode = AutomationMode::Off;
    EXPECT_EQ(t.played_lane(AutoParam::pan(0)), nullptr);
}

}  // namespace
}  // namespace wavelark::model
