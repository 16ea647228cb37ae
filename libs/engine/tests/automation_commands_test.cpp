// The automation commands through the dispatcher: lanes before, arguments,
// result or exact error, lanes after; undo restores the session exactly.
// The clip gain conversions are checked sample by sample: the sound (volume
// plus clip gain) must not change.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/automation_params.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

#include "command_test_support.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;
using test::ok_undoable;
using test::track;

using model::AutomationLane;
using model::AutomationPoint;
using model::AutoParam;
using model::ChannelFormat;
using model::Clip;
using model::GainPoint;
using model::Session;
using model::Track;
using model::TrackKind;
using Points = std::vector<AutomationPoint>;




// Builds small sessions, runs the automation commands on them by name, and compares the resulting
// lanes, clip gains and error texts. A test fills the fixture's session first and then moves it
// into an Engine; from there on it reads state through the engine, using the ids it kept.
// Conversions between volume automation and clip gain are judged with level_at, which sums both
// for one sample before and after the command. The last two tests call the point filter and the
// parameter lookup directly, without an engine.
struct AutomationFixture {
    Session s = new_session("Automation", 48000);
    std::uint64_t add(TrackKind kind = TrackKind::Audio, std::string name = "A") {
        return s.add_track(kind, ChannelFormat::stereo(), std::move(name));
    }
    void lane(std::uint64_t track, AutoParam param, Points points) {
        // Points are stored as given, neither sorted nor clamped, so callers list them in time
        // order and can plant values beyond a parameter's range.
        s.track_mut(track)->automation.push_back(AutomationLane{std::move(param), std::move(points), true});
    }
    std::uint64_t clip(std::uint64_t track, std::int64_t start, std::int64_t length, float gain_db = 0,
                       std::vector<GainPoint> env = {}) {
        const auto id = s.alloc_id();
        Clip c = Clip::make(id, "c", start, length, model::AudioContent{1, 0});
        c.gain_db = gain_db;
        c.gain_env = std::move(env);
        auto& clips = s.track_mut(track)->active()->clips;
        clips.push_back(std::move(c));
        // Sorting can move the new clip, so the function returns its id and not an index. Tests
        // that index clips rely on this time order.
        s.track_mut(track)->active()->sort_clips();
        return id;
    }
};

Points points(const Engine& e, std::uint64_t id, const AutoParam& param) {
    // A missing lane and an empty lane both come back as an empty list. A test that must tell them
    // apart asks automation_lane itself.
    const AutomationLane* lane = track(e, id).automation_lane(param);
    return lane ? lane->points : Points{};
}

// The level the track plays at a sample: the volume lane it hears (else
// the fader) plus the gain of the clip under it.
double level_at(const Track& t, std::int64_t p) {
    const AutomationLane* lane = t.played_lane(AutoParam::volume());
    // The fader value is passed along as the level for a lane that has no points to give one.
    double v = lane ? lane->value_at(p, t.mixer.volume_db) : t.mixer.volume_db;
    for (const Clip& c : t.active()->clips)
        if (c.start <= p && p < c.end()) return v + c.gain_db + c.envelope_db_at(p - c.start);
    return v;
}

// ---- breakpoints ------------------------------------------------------------------

TEST(AutomationCommandsSetPoint, creates_clamps_and_reports_the_unclamped_value) {
    AutomationFixture f;
    const auto a = f.add();
    // The selection supplies the time when a call leaves out `at`, hence the 7000 expected further
    // down.
    f.s.edit.selection = {7000, 8000};
    Engine e(std::move(f.s));
    // Send letters map to indices from zero: a is send 0 and b is send 1.
    EXPECT_EQ(ok_undoable(e, "automation.set_point", {{"track", a}, {"param", "send_a_level"}, {"at", 48000}, {"value", 0}}),
              (Json{{"at", 48000}, {"value", 0.0}}));
    EXPECT_EQ(points(e, a, AutoParam::send_level(0)), (Points{{48000, 0.0f}}));
    ok(e, "automation.set_point", {{"track", a}, {"param", "send_b_level"}, {"at", 10}, {"value", -3}});
    EXPECT_EQ(points(e, a, AutoParam::send_level(1)), (Points{{10, -3.0f}}));

    // The reply repeats the requested 20 while the lane stores 12, the top of the volume range.
    // Callers cannot take the reply as the stored value.
    EXPECT_EQ(ok(e, "automation.set_point", {{"track", a}, {"at", 5}, {"value", 20}}), (Json{{"at", 5}, {"value", 20.0}}));
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{5, 12.0f}}));
    // A time before the session start is moved to 0, and here the reply does show the corrected
    // value.
    EXPECT_EQ(ok(e, "automation.set_point", {{"track", a}, {"at", -5}, {"value", 1}})["at"], 0);
    EXPECT_EQ(ok(e, "automation.set_point", {{"track", a}, {"value", 1}})["at"], 7000);
    // 1e300 fits a double but not a float, and the reply gives null for it.
    EXPECT_EQ(ok(e, "automation.set_point", {{"track", a}, {"at", 0}, {"value", 1e300}})["value"], nullptr);

    // Spaces around the name and its capitals are ignored, and the letter B selects insert index
    // 1.
    ok(e, "automation.set_point", {{"track", a}, {"param", " Plugin:B:Gain "}, {"at", 0}, {"value", 0.5}});
    EXPECT_EQ(points(e, a, AutoParam::plugin(1, "gain")), (Points{{0, 0.5f}}));

    // An unknown name is refused here, in contrast to automation.clear. `value` must be a JSON
    // number, so the string "3" counts as missing, and an empty track list with nothing selected
    // is an error.
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"track", a}, {"param", "level"}, {"value", 1}}, "unknown automation param `level`"},
        {{{"track", a}, {"at", 1}}, "`value` required"},
        {{{"track", a}, {"at", 1}, {"value", "3"}}, "`value` required"},
        {{{"tracks", Json::array()}, {"value", 1}}, "no tracks: pass `track`/`tracks` or select tracks"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(fails(e, "automation.set_point", c.args), "bad parameters for `automation.set_point`: " + c.error);
}

TEST(AutomationCommandsSetPoint, a_drawn_line_erases_what_it_passes_and_is_one_undo_step) {
    AutomationFixture f;
    const auto a = f.add();
    f.lane(a, AutoParam::volume(), {{1000, -1.0f}, {1500, -2.0f}, {2000, -3.0f}});
    Engine e(std::move(f.s));
    // This is a copy of the session, kept to compare with the state after the undo.
    const Session before = *e.session();
    // Drawing from 1000 to 2000 keeps the point at 1000, erases the one at 1500 and replaces the
    // one at 2000.
    EXPECT_TRUE(e.run_command_merged("automation.set_point", {{"track", a}, {"from", 1000}, {"at", 2000}, {"value", -6}}, "draw"));
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{1000, -1.0f}, {2000, -6.0f}}));
    EXPECT_TRUE(e.run_command_merged("automation.set_point", {{"track", a}, {"from", 2000}, {"at", 3000}, {"value", -7}}, "draw"));
    // Here `from` lies after `at`, and the point at 3000 between them survives: a backward pair
    // erases nothing and only adds 2500.
    EXPECT_TRUE(e.run_command_merged("automation.set_point", {{"track", a}, {"from", 9000}, {"at", 2500}, {"value", -8}}, "draw"));
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{1000, -1.0f}, {2000, -6.0f}, {2500, -8.0f}, {3000, -7.0f}}));
    // The three calls share the merge key "draw", so a single undo must take all of them back.
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);
}

// ---- flat writes, clearing, thinning --------------------------------------------------

TEST(AutomationCommandsWrite, write_range_keeps_the_curve_outside_with_guards) {
    AutomationFixture f;
    const auto a = f.add();
    const auto b = f.add(TrackKind::Audio, "B");
    f.s.track_mut(b)->mixer.volume_db = -2;
    Engine e(std::move(f.s));
    // The range gets a point at each end, plus guards one sample outside that hold the former
    // level. Without the guards the curve would ramp towards -6 before 1000 and stay there after
    // 2000. Neither track has a lane yet, so the guards take the faders, 0 and -2.
    EXPECT_EQ(ok_undoable(e, "automation.write_range", {{"tracks", {a, b}}, {"param", "volume"}, {"start", 1000}, {"end", 2000}, {"value", -6}}),
              Json::object());
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{999, 0.0f}, {1000, -6.0f}, {2000, -6.0f}, {2001, 0.0f}}));
    EXPECT_EQ(points(e, b, AutoParam::volume()), (Points{{999, -2.0f}, {1000, -6.0f}, {2000, -6.0f}, {2001, -2.0f}}));
    // A range starting at 0 has no sample before it, so there is no leading guard. The trailing
    // one holds -1, the first pan value of this stereo track.
    ok(e, "automation.write_range", {{"track", a}, {"param", "pan"}, {"start", 0}, {"end", 10}, {"value", 0.5}});
    EXPECT_EQ(points(e, a, AutoParam::pan(0)), (Points{{0, 0.5f}, {10, 0.5f}, {11, -1.0f}}));
    ok(e, "automation.write_range", {{"track", a}, {"param", "mute"}, {"start", 10}, {"end", 10}, {"value", 1}});
    // An empty range still creates the lane but writes no point, which is why the lane is checked
    // before its points.
    ASSERT_TRUE(track(e, a).automation_lane(AutoParam::mute()));
    EXPECT_TRUE(points(e, a, AutoParam::mute()).empty());
    EXPECT_EQ(fails(e, "automation.write_range", {{"track", a}, {"start", 0}, {"end", 10}}),
              "bad parameters for `automation.write_range`: `value` required");
}

TEST(AutomationCommandsWrite, clear_and_thin) {
    AutomationFixture f;
    const auto a = f.add();
    const auto b = f.add(TrackKind::Audio, "B");
    f.lane(a, AutoParam::volume(), {{0, 0.0f}, {100, 0.05f}, {200, 0.1f}, {300, 0.15f}, {400, 5.0f}});
    f.lane(a, AutoParam::pan(1), {{0, 0.0f}, {50, 1.0f}});
    f.lane(a, AutoParam::pan(0), {{0, 0.0f}});
    f.lane(b, AutoParam::volume(), {{0, 0.0f}, {10, 1.0f}, {20, 2.0f}});
    Engine e(std::move(f.s));

    // The points at 100 and 200 lie on the line from 0 to 300 and go. The one at 300 must stay: a
    // straight line from 0 to 400 would pass 3.75 there, not 0.15.
    EXPECT_EQ(ok_undoable(e, "automation.thin", {{"track", a}}), (Json{{"removed", 2}}));
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{0, 0.0f}, {300, 0.15f}, {400, 5.0f}}));
    EXPECT_EQ(ok(e, "automation.thin", {{"track", a}, {"tolerance", 0}}), (Json{{"removed", 0}}));
    // Despite `tracks` naming only the first track, the one removed point belongs to the second:
    // its 0, 1, 2 form an exact line, so the middle one goes even at tolerance 0.
    EXPECT_EQ(ok(e, "automation.thin_all", {{"tracks", {a}}, {"tolerance", 0}}), (Json{{"removed", 1}}));
    EXPECT_EQ(points(e, b, AutoParam::volume()), (Points{{0, 0.0f}, {20, 2.0f}}));

    // The end is exclusive, so 10 to 50 misses the point at 50 and 0 to 51 takes both. The name
    // pan2 means pan index 1.
    EXPECT_EQ(ok(e, "automation.clear", {{"track", a}, {"param", "pan2"}, {"start", 10}, {"end", 50}}), (Json{{"removed", 0}}));
    EXPECT_EQ(ok(e, "automation.clear", {{"track", a}, {"param", "pan2"}, {"start", 0}, {"end", 51}}), (Json{{"removed", 2}}));
    // An unknown parameter clears all lanes of the tracks. What is left by now is 3 volume points
    // and 1 pan point on the first track and 2 volume points on the second, 6 in all.
    EXPECT_EQ(ok_undoable(e, "automation.clear", {{"tracks", {a, b}}, {"param", "nonsense"}}), (Json{{"removed", 6}}));
    // Clearing removes points, not lanes, so the three lanes remain.
    EXPECT_EQ(track(e, a).automation.size(), 3u);
    EXPECT_TRUE(points(e, a, AutoParam::volume()).empty());
}

TEST(AutomationCommandsWrite, write_current_and_all_values) {
    AutomationFixture f;
    const auto a = f.add();
    const auto b = f.add(TrackKind::Audio, "B");
    // The track's view picks the parameter for write_to_current: "pan" writes the first pan, and
    // "waveform" falls back on volume.
    f.s.track_mut(a)->view = "pan";
    f.s.track_mut(a)->mixer.pan = {-0.25f, 0.5f};
    f.s.track_mut(b)->view = "waveform";
    f.s.track_mut(b)->mixer.volume_db = -4;
    f.s.track_mut(b)->mixer.mute = true;
    // This lane exists without points, and no send was put in slot 3. It shows that write_to_all
    // also fills lanes whose target is empty, with the lowest level.
    f.lane(b, AutoParam::send_level(3), {});
    f.s.edit.selected_tracks = {a, b};
    f.s.edit.selection = {100, 200};
    Engine e(std::move(f.s));
    ok_undoable(e, "automation.write_to_current", Json::object());
    // The guards at 99 and 201 carry the same value as the range, because the track had no curve
    // and its mixer value is what gets written.
    EXPECT_EQ(points(e, a, AutoParam::pan(0)), (Points{{99, -0.25f}, {100, -0.25f}, {200, -0.25f}, {201, -0.25f}}));
    EXPECT_EQ(points(e, b, AutoParam::volume()), (Points{{99, -4.0f}, {100, -4.0f}, {200, -4.0f}, {201, -4.0f}}));

    ok(e, "automation.write_to_all", {{"tracks", {a}}});
    const auto& fresh = track(e, a).automation;
    // The pan lane from the previous command stays first, and the missing volume and mute lanes
    // are appended after it. The second pan of a stereo track gets no lane of its own.
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[0].param, AutoParam::pan(0));
    EXPECT_EQ(fresh[1].param, AutoParam::volume());
    EXPECT_EQ(fresh[2].param, AutoParam::mute());
    ok_undoable(e, "automation.write_to_all", {{"tracks", {b}}});
    const auto& lanes = track(e, b).automation;
    ASSERT_EQ(lanes.size(), 4u);
    EXPECT_EQ(lanes[2].param, AutoParam::pan(0));
    EXPECT_EQ(lanes[3].param, AutoParam::mute());
    // Mute is written as a number, 1 for a muted track.
    EXPECT_EQ(points(e, b, AutoParam::mute()), (Points{{99, 1.0f}, {100, 1.0f}, {200, 1.0f}, {201, 1.0f}}));
    EXPECT_EQ(points(e, b, AutoParam::send_level(3)), (Points{{99, model::volume_min_db}, {100, model::volume_min_db}, {200, model::volume_min_db}, {201, model::volume_min_db}}));
}

TEST(AutomationCommandsWrite, write_to_all_on_a_bare_track_makes_volume_pan_and_mute) {
    AutomationFixture f;
    const auto a = f.add();
    f.s.track_mut(a)->mixer.volume_db = -6;
    Engine e(std::move(f.s));
    ok_undoable(e, "automation.write_to_all", {{"track", a}, {"start", 10}, {"end", 20}});
    const auto& lanes = track(e, a).automation;
    // The size is asserted, not just expected, because the lines below index the lanes.
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[0].param, AutoParam::volume());
    EXPECT_EQ(lanes[1].param, AutoParam::pan(0));
    EXPECT_EQ(lanes[2].param, AutoParam::mute());
    EXPECT_EQ(lanes[0].points, (Points{{9, -6.0f}, {10, -6.0f}, {20, -6.0f}, {21, -6.0f}}));
    EXPECT_EQ(lanes[1].points, (Points{{9, -1.0f}, {10, -1.0f}, {20, -1.0f}, {21, -1.0f}}));
}

TEST(AutomationCommandsWrite, copy_to_send) {
    AutomationFixture f;
    const auto a = f.add();
    const auto b = f.add(TrackKind::Audio, "B");
    f.s.track_mut(a)->mixer.volume_db = -3;
    f.lane(b, AutoParam::volume(), {{0, -1.0f}, {100, 20.0f}});
    f.lane(b, AutoParam::send_level(0), {{50, -5.0f}, {100, -9.0f}});
    Engine e(std::move(f.s));
    ok_undoable(e, "automation.copy_to_send", {{"track", a}, {"send", "c"}});
    // With no volume lane to copy, the send gets one point at 0 with the fader level.
    EXPECT_EQ(points(e, a, AutoParam::send_level(2)), (Points{{0, -3.0f}}));
    // A letter that names no send falls back on send 0 without an error.
    ok(e, "automation.copy_to_send", {{"track", b}, {"send", "x"}});
    // The copy merges with the send's own points: 50 exists only there and stays, while 100 is
    // overwritten. The planted 20 is clamped to 12 on the way.
    EXPECT_EQ(points(e, b, AutoParam::send_level(0)), (Points{{0, -1.0f}, {50, -5.0f}, {100, 12.0f}}));
}

// ---- clip gain ----------------------------------------------------------------------------

TEST(AutomationCommandsClipGain, clip_gain_to_volume_keeps_the_sound) {
    AutomationFixture f;
    const auto a = f.add();
    f.s.track_mut(a)->mixer.volume_db = -2;
    const auto c = f.clip(a, 1000, 500, -6);
    Engine e(std::move(f.s));
    ok_undoable(e, "automation.clip_gain_to_volume", {{"track", a}, {"start", 1200}, {"end", 1300}});
    // The command range only touches the middle of the clip, yet the whole clip is converted,
    // since its gain applies from 1000 to 1499. The level there is -2 - 6 = -8, with guards at 999
    // and 1500 to keep the neighbours at -2.
    EXPECT_EQ(points(e, a, AutoParam::volume()), (Points{{999, -2.0f}, {1000, -8.0f}, {1499, -8.0f}, {1500, -2.0f}}));
    const Clip& clip = *e.session()->find_clip(c)->clip;
    EXPECT_EQ(clip.gain_db, 0.0f);
    EXPECT_TRUE(clip.gain_env.empty());
    EXPECT_EQ(track(e, a).mixer.volume_db, -2.0f);

    // Adjacent clips with envelopes under a curve, one clip outside the range.
    AutomationFixture g;
    const auto t = g.add();
    g.s.track_mut(t)->mixer.volume_db = -1;
    g.lane(t, AutoParam::volume(), {{500, -3.0f}, {1700, 2.0f}, {4000, -10.0f}});
    g.clip(t, 1000, 400, -6, {{0, 0.0f}, {200, -12.0f}});
    // This clip starts where the previous one ends, so the gain jumps between samples 1399 and
    // 1400 and the lane must follow that step without a ramp.
    g.clip(t, 1400, 600, 3, {{100, 2.0f}});
    // The first envelope point lies before the clip's start and still shapes the line inside it,
    // so it cannot just be dropped.
    g.clip(t, 2000, 300, 1, {{-50, 4.0f}, {250, -4.0f}});
    g.clip(t, 3000, 500, -9);
    Engine e2(std::move(g.s));
    // A copy is needed, because the comparison must use the track as it was before the command.
    const Track before = track(e2, t);
    ok_undoable(e2, "automation.clip_gain_to_volume", {{"track", t}, {"start", 1100}, {"end", 2100}});
    const Track& after = track(e2, t);
    // The loop runs past the last clip, which ends at 3500, and the last lane point at 4000, so
    // gaps and the tail are compared too. The tolerance absorbs float rounding.
    for (std::int64_t p = 0; p < 4500; ++p) ASSERT_NEAR(level_at(after, p), level_at(before, p), 1e-3) << "at " << p;
    // The clip at 3000 lies outside the range and must keep its gain.
    EXPECT_EQ(after.active()->clips[3].gain_db, -9.0f);
    EXPECT_EQ(after.active()->clips[1].gain_db, 0.0f);
}

TEST(AutomationCommandsClipGain, volume_to_clip_gain_flattens_the_lane_and_keeps_the_sound) {
    // The range holds the only clip and every point: the lane ends empty.
    AutomationFixture f;
    const auto a = f.add();
    f.lane(a, AutoParam::volume(), {{1000, -6.0f}, {1400, 0.0f}});
    const auto c = f.clip(a, 1000, 500);
    Engine e(std::move(f.s));
    const Track before = track(e, a);
    ok_undoable(e, "automation.volume_to_clip_gain", {{"track", a}, {"start", 0}, {"end", 2000}});
    EXPECT_TRUE(points(e, a, AutoParam::volume()).empty());
    // Envelope offsets count from the clip's start, so lane time 1400 becomes 400. The point at
    // 499 is the clip's last sample and holds the level to its end.
    EXPECT_EQ(e.session()->find_clip(c)->clip->gain_env,
              (std::vector<GainPoint>{{0, -6.0f}, {400, 0.0f}, {499, 0.0f}}));
    // Only samples under the clip are compared: with the lane emptied, the track outside it falls
    // back to the fader and its level may change.
    for (std::int64_t p = 1000; p < 1500; ++p) ASSERT_NEAR(level_at(track(e, a), p), level_at(before, p), 1e-3) << p;

    // A range inside a longer clip: guard points in the lane and the envelope.
    AutomationFixture g;
    const auto t = g.add();
    g.s.track_mut(t)->mixer.volume_db = -2;
    g.lane(t, AutoParam::volume(), {{0, -2.0f}, {2000, -12.0f}, {4000, -2.0f}});
    const auto long_clip = g.clip(t, 0, 4000, 0, {{500, -1.0f}, {1500, -3.0f}, {3500, 1.0f}});
    Engine e2(std::move(g.s));
    const Track before2 = track(e2, t);
    ok_undoable(e2, "automation.volume_to_clip_gain", {{"track", t}, {"start", 1000}, {"end", 3000}});
    const Track& after = track(e2, t);
    std::vector<std::int64_t> at;
    for (const AutomationPoint& p : points(e2, t, AutoParam::volume())) at.push_back(p.at);
    // Points at 999 and 3000 keep the old curve outside the range, and those at 1000 and 2999
    // bound the flat part. The former point at 2000 is gone, because its shape now lives in the
    // envelope.
    EXPECT_EQ(at, (std::vector<std::int64_t>{0, 999, 1000, 2999, 3000, 4000}));
    EXPECT_EQ(points(e2, t, AutoParam::volume())[2].value, -2.0f);
    // Halfway between -12 at 2000 and -2 at 4000 the old curve is at -7, while inside the range
    // the lane rests at the fader's -2.
    EXPECT_EQ(points(e2, t, AutoParam::volume())[4].value, -7.0f);
    const auto& env = e2.session()->find_clip(long_clip)->clip->gain_env;
    ASSERT_GE(env.size(), 4u);
    EXPECT_EQ(env.front(), (GainPoint{500, -1.0f}));
    // The envelope needs the same kind of guard at 999, or the new gain from 1000 on would bend
    // the line that starts at 500. The points at 500 and 3500 lie outside the range and stay.
    EXPECT_EQ(env[1].offset, 999);
    EXPECT_EQ(env.back(), (GainPoint{3500, 1.0f}));
    for (std::int64_t p = 0; p < 4000; ++p) ASSERT_NEAR(level_at(after, p), level_at(before2, p), 1e-3) << p;

    // No points: nothing changes.
    AutomationFixture h;
    const auto n = h.add();
    h.lane(n, AutoParam::volume(), {});
    h.clip(n, 0, 100);
    Engine e3(std::move(h.s));
    const Session unchanged = *e3.session();
    ok(e3, "automation.volume_to_clip_gain", {{"track", n}, {"start", 0}, {"end", 100}});
    EXPECT_TRUE(*e3.session() == unchanged);
}

TEST(AutomationCommandsClipGain, the_point_filter) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const auto clip = [](std::int64_t start, std::int64_t length) {
        return Clip::make(1, "c", start, length, model::AudioContent{1, 0});
    };
    const auto offsets = [](const std::vector<GainPoint>& points) {
        std::vector<std::int64_t> out;
        for (const GainPoint& p : points) out.push_back(p.offset);
        return out;
    };
    // By these rows a point stays if it lies before rel_start - 1, or after rel_end when the
    // overlap stops short of the clip's end. With rel_start 5, offset 3 stays but 4 goes, as that
    // is the place of the guard point. The smallest int64 as rel_start checks that subtracting 1
    // does not wrap.
    const struct {
        std::vector<std::int64_t> env;
        std::int64_t rel_start, overlap_end;
        Clip clip;
        std::int64_t rel_end;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {{}, 5, 100, clip(0, 200), 100, {}},
        {{3, 4, 5}, 5, 1000, clip(0, 1000), 1000, {3}},
        {{0, 10, 20}, 0, 1000, clip(0, 1000), 1000, {}},
        // The overlap ends before the clip: after rel_end the points stay.
        {{50, 100, 101, 150}, 20, 100, clip(0, 200), 100, {101, 150}},
        // It reaches the clip's end: nothing after it stays, even beyond.
        {{50, 100, 201, 300}, 20, 200, clip(0, 200), 200, {}},
        // The clip's end saturates instead of wrapping.
        {{10, 60}, 20, 100, clip(max - 10, 100), 50, {10, 60}},
        {{min, min + 1, 5}, min, 100, clip(0, 200), 50, {}},
        // Input order is kept; nothing is sorted.
        {{300, 5, 250}, 20, 100, clip(0, 400), 100, {300, 5, 250}},
    };
    for (const auto& c : cases) {
        std::vector<GainPoint> env;
        // The gain is derived from the offset, so the check below notices a point that kept its
        // offset but got another point's gain.
        for (const std::int64_t o : c.env) env.push_back({o, static_cast<float>(o % 7)});
        const auto kept = clip_gain_point_filter(env, c.rel_start, c.overlap_end, c.clip, c.rel_end);
        EXPECT_EQ(offsets(kept), c.kept) << "rel_start " << c.rel_start;
        for (const GainPoint& p : kept) EXPECT_EQ(p.gain_db, static_cast<float>(p.offset % 7));
    }
}

TEST(AutomationCommandsTable, automation_param_value_of_each_parameter) {
    Track t = Track::make(1, "T", TrackKind::Audio, ChannelFormat::stereo(), {});
    t.mixer.volume_db = -5;
    t.mixer.pan = {-0.5f, 0.25f};
    t.mixer.mute = true;
    auto send = model::SendSlot::make(model::Route::main());
    send.level_db = -7;
    send.pan = 0.3f;
    send.mute = true;
    // Only send slot 1 and insert slot 2 are filled, so the other indices in the table test the
    // defaults.
    t.mixer.sends[1] = send;
    auto insert = model::Insert::make("compressor");
    insert.params["ratio"] = 4;
    t.mixer.inserts[2] = insert;
    // Whatever is absent has a fixed default: -144 for a send level, 0 for a pan, a send mute or a
    // plugin parameter. The indices 40 and 200 check that a slot number far too large gives that
    // default and does not read out of bounds.
    const struct {
        AutoParam param;
        float value;
    } cases[] = {
        {AutoParam::volume(), -5},        {AutoParam::pan(1), 0.25f},        {AutoParam::pan(5), 0},
        {AutoParam::mute(), 1},           {AutoParam::send_level(1), -7},    {AutoParam::send_level(0), -144},
        {AutoParam::send_level(40), -144}, {AutoParam::send_pan(1), 0.3f},   {AutoParam::send_mute(1), 1},
        {AutoParam::send_mute(0), 0},     {AutoParam::plugin(2, "ratio"), 4}, {AutoParam::plugin(2, "x"), 0},
        {AutoParam::plugin(200, "ratio"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(automation_param_value(t, c.param), c.value) << c.param.key();
}

}  // namespace
}  // namespace wavelark::engine
