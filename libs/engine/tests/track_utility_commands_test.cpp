// The track property, state and utility commands through the dispatcher:
// session before, arguments, result or exact error, session after; undo
// puts back the session exactly and redo reapplies it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "media_fixtures.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

#include "command_test_support.hpp"
#include "wavelark_paths.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;
using test::ok_undoable;
using test::read_text;
using test::write_text;
using test::track;

namespace fs = std::filesystem;

using model::AutoParam;
using model::ChannelFormat;
using model::Session;
using model::Track;
using model::TrackKind;




// Each test fills this session through the model first and then moves it into an Engine, so track
// ids have to be collected in locals before the move. After that the session is reached through
// the engine, no longer through the fixture.
struct UtilityFixture {
    Session s = new_session("Utility", 48000);
    // Returns the id of the new track, which is what the commands take as `track`. The mono
    // default matters to the pan tests: a mono track has one pan value, a stereo track two, so
    // tests that compare pans pass the format explicitly.
    std::uint64_t add(TrackKind kind, std::string name, ChannelFormat format = ChannelFormat::mono()) {
        return s.add_track(kind, format, std::move(name));
    }
};

// Takes both arguments by value and moves them into the lane. An empty point list is allowed, and
// several tests use one to see how a command treats a lane that exists but holds no curve.
model::AutomationLane lane(AutoParam param, std::vector<model::AutomationPoint> points) {
    return model::AutomationLane{std::move(param), std::move(points), true};
}

// ---- the table --------------------------------------------------------------------

TEST(TrackUtilityCommandsTable, rows_in_catalogue_order_with_their_flags) {
    // The table order is part of what is checked: the rows are compared by position here, and the
    // indexed checks at the end of the test rely on the same order. A row inserted in the middle
    // shifts them all.
    const auto rows = track_utility_commands();
    // ASSERT rather than EXPECT, since the loop below indexes `names` with the row number. With
    // more rows than names it would read past the end of the vector.
    ASSERT_EQ(rows.size(), 21u);
    const std::vector<std::string_view> names = {
        "track.object", "track.convert_aux_to_folder", "track.extract_midi", "track.save_preset",
        "track.load_preset", "track.bypass_inserts_ae", "track.bypass_inserts_fj", "track.bypass_eq",
        "track.bypass_dynamics", "track.bypass_reverb", "track.bypass_delay", "track.bypass_modulation",
        "track.mute_sends_ae", "track.mute_sends_fj", "track.write_midi_rtp", "track.trim_automation_write",
        "track.coalesce_trim", "track.coalesce_vca", "track.designate_target_playlist",
        "track.show_target_playlist", "track.toggle_recent_playlist"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_TRUE(rows[i].journal) << rows[i].name;
        // Saving a preset is the one row without undo: it writes a file and leaves the session as
        // it was, so there is nothing to put back.
        EXPECT_EQ(rows[i].undoable, rows[i].name != "track.save_preset") << rows[i].name;
        // Being listed in this family is not enough; the row must also be found by name in the
        // general lookup.
        EXPECT_NE(find_command(rows[i].name), nullptr) << rows[i].name;
    }
    // The numbers are positions in `names`: 20 is `track.toggle_recent_playlist`, 7
    // `track.bypass_eq`, 13 `track.mute_sends_fj`, 0 `track.object` and 17 `track.coalesce_vca`.
    EXPECT_EQ(rows[20].shortcut, "Ctrl+Alt+Shift+Left");
    EXPECT_EQ(rows[7].menu_path(), "Track > Bypass Inserts > EQ");
    EXPECT_EQ(rows[13].menu_path(), "Track > Mute Sends > Sends F-J");
    EXPECT_EQ(rows[0].menu, "");
    // Compares function addresses, so the row must use this very check and not another one that
    // gives the same answers.
    EXPECT_EQ(rows[17].check, &needs_tracks);
}

// ---- properties -------------------------------------------------------------------

TEST(TrackUtilityCommandsProperties, rename_trims_cuts_and_refuses_a_taken_name) {
    // The steps build on each other: the track called Vox at the start is called Lead once the
    // refusals are tried, and none of the refused calls may change that.
    UtilityFixture f;
    const auto vox = f.add(TrackKind::Audio, "Vox");
    f.add(TrackKind::Audio, "Bass");
    const std::string long_name(70, 'x');
    f.add(TrackKind::Audio, long_name.substr(0, 64));
    Engine e(std::move(f.s));

    // A track may be given the name it already has, so the search for a taken name has to leave
    // out the track being renamed.
    EXPECT_EQ(ok(e, "track.rename", {{"track", vox}, {"name", "Vox"}}), (Json{{"name", "Vox"}}));
    EXPECT_EQ(ok_undoable(e, "track.rename", {{"track", vox}, {"name", "  Lead  "}}), (Json{{"name", "Lead"}}));
    EXPECT_EQ(track(e, vox).name, "Lead");
    // Renaming touches the track's name only; its first playlist goes on under the old one.
    EXPECT_EQ(track(e, vox).playlists[0].name, "Vox");

    // A missing name, one of blanks only and one that is not text share a single error, because
    // after reading and trimming there is no name left in any of the three cases.
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"name", "X"}}, "bad parameters for `track.rename`: `track` required"},
        {{{"track", vox}}, "bad parameters for `track.rename`: `name` required"},
        {{{"track", vox}, {"name", " \t "}}, "bad parameters for `track.rename`: `name` required"},
        {{{"track", vox}, {"name", 5}}, "bad parameters for `track.rename`: `name` required"},
        {{{"track", vox}, {"name", "Bass"}}, "bad parameters for `track.rename`: a track named `Bass` already exists"},
        // Cut to 64 characters first, the name is that of the third track.
        {{{"track", vox}, {"name", long_name}},
         fmt::format("bad parameters for `track.rename`: a track named `{}` already exists", long_name.substr(0, 64))},
        {{{"track", 999}, {"name", "A"}}, "bad parameters for `track.rename`: no track with id 999"},
    };
    for (const auto& c : refused) EXPECT_EQ(fails(e, "track.rename", c.args), c.error) << c.args.dump();

    // The answer is the stored name; characters, not bytes, are counted.
    std::string accents;
    // Each accented letter takes two bytes in UTF-8, so 70 of them are 140 bytes. Cutting to 64
    // characters leaves 64 x 2 = 128 bytes, the length expected below; a cut at 64 bytes would
    // keep just 32 letters.
    for (int i = 0; i < 70; ++i) accents += "é";
    const Json renamed = ok(e, "track.rename", {{"track", vox}, {"name", accents}});
    EXPECT_EQ(renamed["name"], accents.substr(0, 128));
    EXPECT_EQ(track(e, vox).name, accents.substr(0, 128));
}

// Checks the merged form of running a command, as used while text is being typed, and then how the
// plain command treats a value that is not text.
TEST(TrackUtilityCommandsProperties, comments_typed_as_one_gesture_are_one_undo_step) {
    UtilityFixture f;
    const auto vox = f.add(TrackKind::Audio, "Vox");
    Engine e(std::move(f.s));
    const Session before = *e.session();
    // Calls that carry the same key are folded into one undo step. The track id is part of the
    // key, so typing into another track's comments would get a key of its own.
    const std::string key = fmt::format("comments:{}", vox);
    for (const char* text : {"t", "ta", "tak", "take 3"})
        ASSERT_TRUE(e.run_command_merged("track.comments", {{"track", vox}, {"comments", text}}, key));
    EXPECT_EQ(track(e, vox).comments, "take 3");
    // One undo has to go back past all four calls, to the session before the first letter, and not
    // merely from `take 3` to `tak`.
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);

    EXPECT_EQ(ok(e, "track.comments", {{"track", vox}, {"comments", "x"}}), Json::object());
    // A number is not refused here: it is read as empty text and so wipes the comment. The track,
    // in contrast, is required.
    ok(e, "track.comments", {{"track", vox}, {"comments", 3}});
    EXPECT_EQ(track(e, vox).comments, "");
    EXPECT_EQ(fails(e, "track.comments", {{"comments", "x"}}), "bad parameters for `track.comments`: `track` required");
}

// One test for the four property commands that take a list of tracks. The calls run on one engine,
// so each starts from what the previous one left.
TEST(TrackUtilityCommandsProperties, color_height_view_and_width) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    Engine e(std::move(f.s));
    const Json both = {{"tracks", {a, b}}};
    // Adds arguments to a copy of the shared track list, so `both` stays unchanged for the next
    // call. Keys in `extra` would replace equal keys of the copy.
    const auto with = [&](Json extra) {
        Json args = both;
        args.update(extra);
        return args;
    };

    // An integer picks a palette entry, and the answer gives the colour that was stored instead of
    // the index that was sent.
    EXPECT_EQ(ok_undoable(e, "track.color", with({{"color", 17}})), (Json{{"color", {0x5E, 0xAA, 0xD6}}}));
    EXPECT_EQ(track(e, b).color, (model::Rgb{0x5E, 0xAA, 0xD6}));
    // Components are limited to 0..255, so 300 becomes 255 and -1 becomes 0. A component that is
    // not an integer, such as 2.5 or a text in the next call, counts as 0 and does not fail the
    // command.
    EXPECT_EQ(ok(e, "track.color", with({{"color", {300, -1, 12}}})), (Json{{"color", {255, 0, 12}}}));
    EXPECT_EQ(ok(e, "track.color", with({{"color", {7, 2.5, "x"}}})), (Json{{"color", {7, 0, 0}}}));
    // The shape of the value is checked strictly even though single components are not: a colour
    // name, a negative index, a list of two and a floating-point 1.0 are all refused.
    for (const Json& bad : {Json("red"), Json(-1), Json::array({1, 2}), Json(1.0)})
        EXPECT_EQ(fails(e, "track.color", with({{"color", bad}})),
                  "bad parameters for `track.color`: `color` must be [r,g,b] or a palette index");

    // Heights are matched without regard to case and answered in the stored spelling, so `LARGE`
    // comes back as `Large` and `fit` as `Fit`.
    EXPECT_EQ(ok_undoable(e, "track.height", with({{"height", "LARGE"}})), (Json{{"height", "Large"}}));
    EXPECT_EQ(ok(e, "track.height", with({{"height", "fit"}})), (Json{{"height", "Fit"}}));
    EXPECT_EQ(track(e, a).height, model::TrackHeight::Fit);
    EXPECT_EQ(fails(e, "track.height", with({{"height", "huge"}})), "bad parameters for `track.height`: unknown height");

    // Views differ from heights: the text is stored and answered just as it was sent, and case
    // counts, since `clip_gain` is accepted and `Clip_Gain` is not.
    EXPECT_EQ(ok_undoable(e, "track.view", with({{"view", "Volume"}})), (Json{{"view", "Volume"}}));
    EXPECT_EQ(track(e, a).view, "Volume");
    EXPECT_EQ(ok(e, "track.view", with({{"view", "clip_gain"}})), (Json{{"view", "clip_gain"}}));
    EXPECT_EQ(ok(e, "track.view", with({{"view", "send_b_level"}})), (Json{{"view", "send_b_level"}}));
    EXPECT_EQ(fails(e, "track.view", with({{"view", "Clip_Gain"}})), "bad parameters for `track.view`: unknown view `Clip_Gain`");
    EXPECT_EQ(fails(e, "track.view", with({{"view", "sparkles"}})), "bad parameters for `track.view`: unknown view `sparkles`");
    EXPECT_EQ(fails(e, "track.view", both), "bad parameters for `track.view`: `view` required");

    // Puts an insert in place directly in the model, outside the commands and their undo steps, to
    // see that changing the width leaves the insert slots alone.
    e.session_mut().track_mut(a)->mixer.inserts[2] = model::Insert::make("compressor");
    EXPECT_EQ(ok_undoable(e, "track.change_width", with({{"format", "stereo"}})), (Json{{"format", "Stereo"}}));
    // A width change resets the pan to suit the new format: stereo gets one hard left and one hard
    // right value, and 5.1 below gets an empty list.
    EXPECT_EQ(track(e, a).mixer.pan, (std::vector<float>{-1, 1}));
    EXPECT_TRUE(track(e, a).mixer.inserts[2]);
    ok(e, "track.change_width", with({{"format", "5.1"}}));
    EXPECT_TRUE(track(e, b).mixer.pan.empty());
    EXPECT_EQ(track(e, b).format, ChannelFormat::parse("5.1"));
    // An unknown format name, a number and null all give the error of a missing format, so a
    // caller cannot tell these cases apart by the text.
    for (const Json& bad : {Json("7.7"), Json(2), Json(nullptr)})
        EXPECT_EQ(fails(e, "track.change_width", with({{"format", bad}})),
                  "bad parameters for `track.change_width`: `format` required");
    // An explicitly empty list is an error of its own and does not count as success on zero
    // tracks.
    EXPECT_EQ(fails(e, "track.color", {{"tracks", Json::array()}, {"color", 1}}),
              "bad parameters for `track.color`: no tracks: pass `track`/`tracks` or select tracks");
}

// Each command moves one track and answers with an empty object, so the result is read from the
// session through `order`.
TEST(TrackUtilityCommandsProperties, move_clamps_the_index) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    const auto c = f.add(TrackKind::Master, "Master", ChannelFormat::stereo());
    Engine e(std::move(f.s));
    const auto order = [&] {
        std::vector<std::uint64_t> ids;
        for (const Track& t : e.session()->tracks) ids.push_back(t.id);
        return ids;
    };
    // The rows run one after another on the same session. From A,B,C the index 1000 puts A last
    // and -5 puts it first again; 1.5 puts it at index 2, not 1; a missing index brings it from
    // there to the front; a text leaves it at the front.
    const struct {
        Json to;
        std::vector<std::uint64_t> after;
    } cases[] = {
        {1000, {b, c, a}}, {-5, {a, b, c}}, {1.5, {b, c, a}}, {nullptr, {a, b, c}}, {"2", {a, b, c}},
    };
    for (const auto& m : cases) {
        Json args = {{"track", a}};
        // A null row stands for leaving `to` out altogether; it is not sent as null.
        if (!m.to.is_null()) args["to"] = m.to;
        EXPECT_EQ(ok(e, "track.move", args), Json::object());
        EXPECT_EQ(order(), m.after) << m.to.dump();
    }
    // The master track has no fixed place: it can be moved like the others, here to the very
    // front.
    ok_undoable(e, "track.move", {{"track", c}, {"to", 0}});
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{c, a, b}));
    EXPECT_EQ(fails(e, "track.move", {{"to", 1}}), "bad parameters for `track.move`: `track` required");
}

// ---- flags and states ------------------------------------------------------------------

TEST(TrackUtilityCommandsStates, the_five_flags_share_one_reading_of_the_value) {
    // Pairs each command with the track member it changes. One loop can then check all five, and a
    // sixth flag command of the same kind needs only a new row.
    const struct {
        std::string_view command;
        bool Track::*flag;
    } flags[] = {{"track.make_inactive", &Track::inactive},
                 {"track.hide", &Track::hidden},
                 {"track.pin", &Track::pinned},
                 {"track.freeze", &Track::frozen},
                 {"track.timebase", &Track::ticks_timebase}};
    // A new fixture and engine for each command, so flags and undo steps of one round cannot leak
    // into the next.
    for (const auto& [command, flag] : flags) {
        UtilityFixture f;
        const auto a = f.add(TrackKind::Audio, "A");
        const auto b = f.add(TrackKind::Audio, "B");
        // B starts with the flag and A without it. From such a mixed state a toggle that flipped
        // each track by itself would give A on and B off, which the first check below rules out.
        f.s.track_mut(b)->*flag = true;
        Engine e(std::move(f.s));
        const Json both = {{"tracks", {a, b}}};
        const auto state = [&] { return std::vector<bool>{track(e, a).*flag, track(e, b).*flag}; };
        const auto with = [&](Json extra) {
            Json args = both;
            args.update(extra);
            return args;
        };
        // One target without the flag: the toggle sets it on both.
        EXPECT_EQ(ok_undoable(e, command, both), (Json{{"tracks", {a, b}}, {"value", true}})) << command;
        EXPECT_EQ(state(), (std::vector<bool>{true, true})) << command;
        // With the flag on both tracks the same call clears it. The toggle therefore aims at on
        // unless all targets are on already, and each target gets the same value.
        EXPECT_EQ(ok(e, command, both)["value"], false) << command;
        // A text toggles; `hidden` is read when `inactive` is absent.
        EXPECT_EQ(ok(e, command, with({{"inactive", "yes"}}))["value"], true) << command;
        EXPECT_EQ(ok(e, command, with({{"hidden", false}}))["value"], false) << command;
        // `value` wins over `ticks`. Both flags are off at this point, so a toggle or a use of
        // `ticks` would have answered true.
        EXPECT_EQ(ok(e, command, with({{"ticks", true}, {"value", false}}))["value"], false) << command;
        EXPECT_EQ(ok(e, command, with({{"ticks", true}}))["value"], true) << command;
        // `inactive` is looked at before `hidden`: had `hidden` been taken, the answer would be
        // true.
        EXPECT_EQ(ok(e, command, with({{"inactive", false}, {"hidden", true}}))["value"], false) << command;
        EXPECT_EQ(state(), (std::vector<bool>{false, false})) << command;
        // Nothing to change: no undo step.
        const std::size_t steps = e.undo_stack().size();
        // Both flags are already off, so setting them off succeeds, changes nothing and must leave
        // the undo history at the same length.
        ok(e, command, with({{"value", false}}));
        EXPECT_EQ(e.undo_stack().size(), steps) << command;
        EXPECT_EQ(fails(e, command, {{"tracks", Json::array()}}),
                  fmt::format("bad parameters for `{}`: no tracks: pass `track`/`tracks` or select tracks", command));
    }
}

// Covers commands that act on the selection or change only how tracks are shown. The second half
// checks in particular what must stay out of the undo history.
TEST(TrackUtilityCommandsStates, record_monitoring_scrolling_indicators_and_folders) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    const auto c = f.add(TrackKind::Audio, "C");
    // The record command below is called without tracks, so it works on this selection. C is left
    // out of it to serve as the untouched track.
    f.s.edit.selected_tracks = {a, b};
    Engine e(std::move(f.s));

    // Neither selected track is armed yet, so the answer is 0 and no undo step is made.
    EXPECT_EQ(ok(e, "track.set_record_to_input_only"), (Json{{"tracks", 0}}));
    EXPECT_TRUE(e.undo_stack().empty());
    e.session_mut().track_mut(a)->mixer.record_arm = true;
    e.session_mut().track_mut(b)->mixer.record_arm = true;
    e.session_mut().track_mut(b)->mixer.input_monitor = true;
    // The answer counts armed tracks among the selected ones, not changes: B was already
    // monitoring its input and is still counted, which gives 2.
    EXPECT_EQ(ok_undoable(e, "track.set_record_to_input_only", Json::object()), (Json{{"tracks", 2}}));
    EXPECT_TRUE(track(e, a).mixer.input_monitor);
    EXPECT_FALSE(track(e, c).mixer.input_monitor);

    // From here to the end of the test the history must keep this length, although the selection
    // and the folder state do change.
    const std::size_t steps = e.undo_stack().size();
    // A track can be given by name as well as by id, and the answer holds the id. Scrolling also
    // replaces the selection of A and B with C alone.
    EXPECT_EQ(ok(e, "track.scroll_to", {{"track", "C"}}), (Json{{"track", c}}));
    EXPECT_EQ(e.session()->edit.selected_tracks, (std::vector<std::uint64_t>{c}));
    EXPECT_EQ(fails(e, "track.scroll_to", Json::object()), "bad parameters for `track.scroll_to`: `track` required");
    EXPECT_EQ(fails(e, "track.scroll_to", {{"track", "Nope"}}), "bad parameters for `track.scroll_to`: no track named `Nope`");

    // Toggling works on a plain audio track too; the command does not ask for a folder track. The
    // first call closes it, and an explicit `open` of false then keeps it closed.
    EXPECT_EQ(ok(e, "track.folder_toggle", {{"track", a}}), (Json{{"open", false}}));
    EXPECT_FALSE(track(e, a).folder_open);
    EXPECT_EQ(ok(e, "track.folder_toggle", {{"track", a}, {"open", false}}), (Json{{"open", false}}));
    EXPECT_EQ(ok(e, "track.folder_toggle", {{"track", a}, {"open", 1}}), (Json{{"open", true}}));
    // Null counts as a track of the wrong type, with an error different from the one for a missing
    // `track`.
    EXPECT_EQ(fails(e, "track.folder_toggle", {{"track", nullptr}}),
              "bad parameters for `track.folder_toggle`: `track` must be a track id or name");
    EXPECT_EQ(e.undo_stack().size(), steps);

    // The whole session is compared, since clearing the indicators answers with success but must
    // not alter any part of it.
    const Session before = *e.session();
    EXPECT_EQ(ok(e, "track.clear_clip_indicators"), (Json{{"cleared", true}}));
    EXPECT_TRUE(*e.session() == before);
    EXPECT_EQ(e.undo_stack().size(), steps);
}

// A trim lane is recognised by the plugin number 255 together with the name `trim`. A has two of
// them, one without points, around a volume lane: both must go, wherever they stand, and the
// volume lane must stay. B's lane has the same name under plugin number 2 and is kept.
TEST(TrackUtilityCommandsStates, clear_trim_automation_removes_the_trim_lanes) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    f.s.track_mut(a)->automation.push_back(lane(AutoParam::plugin(255, "trim"), {{0, 3.0f}}));
    f.s.track_mut(a)->automation.push_back(lane(AutoParam::volume(), {{0, -3.0f}}));
    f.s.track_mut(a)->automation.push_back(lane(AutoParam::plugin(255, "trim"), {}));
    f.s.track_mut(b)->automation.push_back(lane(AutoParam::plugin(2, "trim"), {{0, 1.0f}}));
    Engine e(std::move(f.s));
    EXPECT_EQ(ok_undoable(e, "track.clear_trim_automation", {{"tracks", {a, b}}}), Json::object());
    ASSERT_EQ(track(e, a).automation.size(), 1u);
    EXPECT_EQ(track(e, a).automation[0].param, AutoParam::volume());
    EXPECT_EQ(track(e, b).automation.size(), 1u);
}

// The order of the calls matters: the loop refusals need VCA 1 to be a member of VCA 2 already,
// which the second assignment sets up.
TEST(TrackUtilityCommandsStates, vca_assignment_refuses_loops_and_null_clears) {
    UtilityFixture f;
    const auto v1 = f.add(TrackKind::Vca, "VCA 1");
    const auto v2 = f.add(TrackKind::Vca, "VCA 2");
    const auto a = f.add(TrackKind::Audio, "A");
    Engine e(std::move(f.s));

    EXPECT_EQ(ok_undoable(e, "track.vca", {{"tracks", {a}}, {"vca", "VCA 1"}}), (Json{{"vca", v1}}));
    EXPECT_EQ(track(e, a).mixer.vca, v1);
    // A VCA may itself be a member of another VCA, which is what makes loops possible at all.
    EXPECT_EQ(ok(e, "track.vca", {{"track", v1}, {"vca", v2}}), (Json{{"vca", v2}}));
    // The first row is a track controlling itself. The second would close a circle of two, VCA 1
    // under VCA 2 under VCA 1. The rest are a track of the wrong kind, an unknown id, and two
    // values that are neither an id nor a name.
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"track", v1}, {"vca", v1}}, "`vca` would make a VCA loop"},
        {{{"track", v2}, {"vca", v1}}, "`vca` would make a VCA loop"},
        {{{"track", v2}, {"vca", "A"}}, "`vca` must be a VCA Master track"},
        {{{"track", a}, {"vca", 999}}, "no track with id 999"},
        {{{"track", a}, {"vca", -1}}, "`vca` must be a track id or name"},
        {{{"track", a}, {"vca", true}}, "`vca` must be a track id or name"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(fails(e, "track.vca", c.args), "bad parameters for `track.vca`: " + c.error) << c.args.dump();

    EXPECT_EQ(ok(e, "track.vca", {{"track", a}, {"vca", nullptr}}), (Json{{"vca", nullptr}}));
    EXPECT_FALSE(track(e, a).mixer.vca);
    // Assigned again so that the next call has something to clear: leaving `vca` out means the
    // same as sending null.
    ok(e, "track.vca", {{"track", a}, {"vca", v1}});
    EXPECT_EQ(ok(e, "track.vca", {{"track", a}}), (Json{{"vca", nullptr}}));
    EXPECT_FALSE(track(e, a).mixer.vca);
}

TEST(TrackUtilityCommandsStates, elastic_stores_the_text_or_switches_off) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    Engine e(std::move(f.s));
    // An empty text and no algorithm are two states: the empty text is stored and answered as
    // such, while `none` and a value that is not text switch the setting off, answered as null.
    // The text is kept in the spelling it came in.
    const struct {
        Json algorithm;
        Json answer;
        std::optional<std::string> stored;
    } cases[] = {
        {"Polyphonic", "Polyphonic", "Polyphonic"}, {"", "", ""}, {"none", nullptr, std::nullopt},
        {"rhythmic", "rhythmic", "rhythmic"},       {4, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ok(e, "track.elastic", {{"track", a}, {"algorithm", c.algorithm}}), (Json{{"algorithm", c.answer}}));
        EXPECT_EQ(track(e, a).elastic, c.stored) << c.algorithm.dump();
    }
    // Sets an algorithm first, so that the call without one really switches something off and has
    // a change to undo.
    ok(e, "track.elastic", {{"track", a}, {"algorithm", "x-form"}});
    EXPECT_EQ(ok_undoable(e, "track.elastic", {{"track", a}}), (Json{{"algorithm", nullptr}}));
}

// ---- object routing, folders, MIDI extraction ---------------------------------------------------

TEST(TrackUtilityCommandsRouting, object_toggles_each_track_by_itself) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    // The object state is kept as a flag named after the track id in the session's edit state, not
    // in the track itself. B starts with it and A without.
    f.s.edit.flags.insert(fmt::format("object.{}", b));
    Engine e(std::move(f.s));
    // Unlike the five track flags above, which end up with one value for all targets, each track
    // is flipped from its own state here: A goes on and B goes off in the same call.
    EXPECT_EQ(ok_undoable(e, "track.object", {{"tracks", {a, b}}}),
              (Json{{"tracks", {{{"object", true}, {"track", a}}, {{"object", false}, {"track", b}}}}}));
    ok(e, "track.object", {{"tracks", {a, b}}, {"object", true}});
    // Repeats the explicit call on purpose: with `object` given, a second run must leave both
    // flags on and not flip them back.
    ok(e, "track.object", {{"tracks", {a, b}}, {"object", true}});
    EXPECT_TRUE(e.session()->edit.has_flag(fmt::format("object.{}", a)));
    EXPECT_TRUE(e.session()->edit.has_flag(fmt::format("object.{}", b)));
}

// Members are found through routing: tracks whose output is the bus that the aux takes as its
// input. A and B feed `Drums`; HW listens to a hardware input, so nothing can be collected for it.
TEST(TrackUtilityCommandsRouting, aux_to_folder_takes_the_tracks_feeding_its_bus) {
    UtilityFixture f;
    const auto aux = f.add(TrackKind::Aux, "Aux", ChannelFormat::stereo());
    const auto hw = f.add(TrackKind::Aux, "HW", ChannelFormat::stereo());
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    const auto c = f.add(TrackKind::Audio, "C");
    const auto bus = f.s.ensure_bus("Drums", ChannelFormat::stereo());
    f.s.track_mut(aux)->mixer.input = model::Route::bus(bus);
    f.s.track_mut(hw)->mixer.input = model::Route::hardware("In 1-2");
    f.s.track_mut(a)->mixer.output = model::Route::bus(bus);
    f.s.track_mut(b)->mixer.output = model::Route::bus(bus);
    // B begins inside HW, so the conversion has to move it out of there into the folder made from
    // Aux.
    f.s.track_mut(b)->folder = hw;
    Engine e(std::move(f.s));
    // A selection without any aux track is refused. In the next call C is not an aux either, but
    // it is simply passed over because others in the list qualify.
    EXPECT_EQ(fails(e, "track.convert_aux_to_folder", {{"tracks", {a}}}),
              "bad parameters for `track.convert_aux_to_folder`: select one or more aux input tracks");
    EXPECT_EQ(ok_undoable(e, "track.convert_aux_to_folder", {{"tracks", {aux, hw, c}}}),
              (Json{{"converted", {{{"members", 2}, {"track", aux}}, {{"members", 0}, {"track", hw}}}}}));
    EXPECT_EQ(track(e, aux).kind, TrackKind::Folder);
    EXPECT_EQ(track(e, hw).kind, TrackKind::Folder);
    EXPECT_EQ(track(e, a).folder, aux);
    EXPECT_EQ(track(e, b).folder, aux);
    EXPECT_FALSE(track(e, c).folder);
}

// The new track must stand directly after its source, take over colour and timebase, and hold
// copies, while the source keeps its own clips.
TEST(TrackUtilityCommandsRouting, extract_midi_copies_the_clips_to_a_new_track_after_the_source) {
    UtilityFixture f;
    const auto keys = f.add(TrackKind::Midi, "Keys");
    // Occupies the name the new track would get, so the command has to find another one that
    // begins the same way.
    f.add(TrackKind::Midi, "Keys MIDI");
    const auto audio = f.add(TrackKind::Audio, "Vox");
    f.add(TrackKind::Master, "Master", ChannelFormat::stereo());
    model::Sequence seq;
    seq.notes.push_back(model::Note{});
    // The clips are added out of order, 2000 before 1000, while the copies are expected sorted by
    // start.
    for (const std::int64_t start : {2000, 1000})
        f.s.track_mut(keys)->active()->clips.push_back(
            model::Clip::make(f.s.alloc_id(), "m", start, 500, model::MidiContent{seq}));
    f.s.track_mut(keys)->color = {1, 2, 3};
    f.s.track_mut(keys)->ticks_timebase = true;
    Engine e(std::move(f.s));
    EXPECT_EQ(fails(e, "track.extract_midi", {{"tracks", {audio}}}),
              "bad parameters for `track.extract_midi`: select a MIDI or instrument track");
    // The audio track in the list is skipped, so there is one result. On its own it was refused in
    // the call above.
    const Json result = ok_undoable(e, "track.extract_midi", {{"tracks", {keys, audio}}});
    ASSERT_EQ(result["tracks"].size(), 1u);
    EXPECT_EQ(result["tracks"][0]["clips"], 2);
    EXPECT_EQ(result["tracks"][0]["from"], keys);
    const auto made = result["tracks"][0]["track"].get<std::uint64_t>();
    const Session& s = *e.session();
    // Index 1 lies between Keys and the track that used to follow it; a track added at the end
    // would come after the master.
    ASSERT_EQ(s.tracks[1].id, made);
    const Track& t = s.tracks[1];
    EXPECT_EQ(t.kind, TrackKind::Midi);
    EXPECT_NE(t.name, "Keys MIDI");
    EXPECT_TRUE(t.name.starts_with("Keys MIDI")) << t.name;
    EXPECT_EQ(t.color, (model::Rgb{1, 2, 3}));
    EXPECT_TRUE(t.ticks_timebase);
    ASSERT_EQ(t.active()->clips.size(), 2u);
    EXPECT_EQ(t.active()->clips[0].start, 1000);
    EXPECT_EQ(t.active()->clips[1].start, 2000);
    // Copies get their ids in the order of the source list and are sorted afterwards. The clip at
    // 2000 was copied first, so it holds the lower id although it now stands second.
    EXPECT_GT(t.active()->clips[0].id, t.active()->clips[1].id);
    // The source still has both clips: this is a copy, not a move.
    EXPECT_EQ(track(e, keys).active()->clips.size(), 2u);
}

// ---- bypass and mute by group ----------------------------------------------------------------------

TEST(TrackUtilityCommandsGroups, insert_bypass_by_slot_and_category) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto b = f.add(TrackKind::Audio, "B");
    // Fills one slot and sets its bypass state. Slots count from 0, so the A-E commands cover 0 to
    // 4 and the F-J commands 5 to 9.
    const auto put = [&](std::uint64_t id, std::size_t slot, const char* plugin, bool bypass) {
        auto insert = model::Insert::make(plugin);
        insert.bypass = bypass;
        f.s.track_mut(id)->mixer.inserts[slot] = insert;
    };
    put(a, 0, "eq_1band", true);
    put(a, 6, "eq_7band", true);
    put(b, 1, "eq_7band", false);
    put(b, 2, "compressor", false);
    put(b, 7, "clap:com.example.eq", false);
    Engine e(std::move(f.s));
    const Json both = {{"tracks", {a, b}}};

    // The equalizers are slots 0 and 6 of A and slot 1 of B. The last one is not bypassed, so the
    // toggle aims at bypass for all three, and the answer counts all three although two were
    // bypassed before.
    EXPECT_EQ(ok_undoable(e, "track.bypass_eq", both), (Json{{"bypass", true}, {"inserts", 3}}));
    EXPECT_FALSE(track(e, b).mixer.inserts[2]->bypass);
    // The plug-in in slot 7 has `eq` in its identifier but is not treated as an equalizer. The
    // command that goes by slots, below, does reach it.
    EXPECT_FALSE(track(e, b).mixer.inserts[7]->bypass);
    EXPECT_EQ(ok(e, "track.bypass_eq", both), (Json{{"bypass", false}, {"inserts", 3}}));
    // Slots 6 of A and 7 of B are both active after the previous call, so the toggle bypasses the
    // two of them.
    EXPECT_EQ(ok(e, "track.bypass_inserts_fj", both), (Json{{"bypass", true}, {"inserts", 2}}));
    EXPECT_TRUE(track(e, b).mixer.inserts[7]->bypass);
    EXPECT_EQ(ok(e, "track.bypass_inserts_ae", {{"tracks", {b}}, {"bypass", false}}), (Json{{"bypass", false}, {"inserts", 2}}));
    EXPECT_EQ(ok(e, "track.bypass_dynamics", both), (Json{{"bypass", true}, {"inserts", 1}}));
    // With no matching insert the toggle answers false and 0. An explicit value is echoed even so,
    // as the delay call shows with true and 0.
    EXPECT_EQ(ok(e, "track.bypass_reverb", both), (Json{{"bypass", false}, {"inserts", 0}}));
    EXPECT_EQ(ok(e, "track.bypass_delay", {{"tracks", {a}}, {"bypass", true}}), (Json{{"bypass", true}, {"inserts", 0}}));
    EXPECT_EQ(ok(e, "track.bypass_modulation", both), (Json{{"bypass", false}, {"inserts", 0}}));
    const std::size_t steps = e.undo_stack().size();
    // The compressor has been bypassed since the first dynamics call. It is counted as a match,
    // but nothing changes, so no undo step is added.
    EXPECT_EQ(ok(e, "track.bypass_dynamics", {{"tracks", {a, b}}, {"bypass", true}}), (Json{{"bypass", true}, {"inserts", 1}}));
    EXPECT_EQ(e.undo_stack().size(), steps);
    // The error carries the shared name `track.bypass_inserts`, not the name of the command that
    // was called. The send commands below do the same with `track.mute_sends`.
    EXPECT_EQ(fails(e, "track.bypass_reverb", {{"tracks", Json::array()}}),
              "bad parameters for `track.bypass_inserts`: no tracks: pass `track`/`tracks` or select tracks");
}

TEST(TrackUtilityCommandsGroups, send_mute_by_slot_range) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto bus = f.s.ensure_bus("FX", ChannelFormat::stereo());
    // One send is used twice: an unmuted copy goes to slot 0 and, once the mute is set, another to
    // slot 4, the last of the A-E range. That mixed state makes the first toggle mute both and the
    // second unmute both.
    auto send = model::SendSlot::make(model::Route::bus(bus));
    f.s.track_mut(a)->mixer.sends[0] = send;
    send.mute = true;
    f.s.track_mut(a)->mixer.sends[4] = send;
    Engine e(std::move(f.s));
    EXPECT_EQ(ok_undoable(e, "track.mute_sends_ae", {{"track", a}}), (Json{{"mute", true}, {"sends", 2}}));
    EXPECT_TRUE(track(e, a).mixer.sends[0]->mute);
    EXPECT_EQ(ok(e, "track.mute_sends_ae", {{"track", a}}), (Json{{"mute", false}, {"sends", 2}}));
    // There is no send in slots F-J. That is no error: the count is 0 and the state is answered as
    // not muted.
    EXPECT_EQ(ok(e, "track.mute_sends_fj", {{"track", a}, {"mute", false}}), (Json{{"mute", false}, {"sends", 0}}));
    EXPECT_EQ(ok(e, "track.mute_sends_fj", {{"track", a}}), (Json{{"mute", false}, {"sends", 0}}));
    EXPECT_EQ(fails(e, "track.mute_sends_fj", {{"track", "Nope"}}), "bad parameters for `track.mute_sends`: no track named `Nope`");
}

// ---- trim, VCA and real-time properties ------------------------------------------------------------

TEST(TrackUtilityCommandsCoalesce, trim_write_clamps_and_keeps_the_curve_around_the_range) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    Engine e(std::move(f.s));
    // Without `start` and `end` the command turns to the session's selection, which is empty here.
    // The range is thus reported before anything is written.
    EXPECT_EQ(fails(e, "track.trim_automation_write", {{"track", a}, {"db", 3}}),
              "bad parameters for `track.trim_automation_write`: the selection is empty");
    EXPECT_EQ(fails(e, "track.trim_automation_write", {{"track", a}, {"start", 0}, {"end", 10}, {"db", "3"}}),
              "bad parameters for `track.trim_automation_write`: `db` required");
    // The level is limited to between -144 and 24 dB, so 30 is stored and answered as 24, and -200
    // in the second write as -144.
    EXPECT_EQ(ok_undoable(e, "track.trim_automation_write", {{"track", a}, {"start", 1000}, {"end", 2000}, {"db", 30}}),
              (Json{{"db", 24.0}}));
    EXPECT_EQ(ok(e, "track.trim_automation_write", {{"track", a}, {"start", 1500}, {"end", 1600}, {"db", -200}}),
              (Json{{"db", -144.0}}));
    // Within this test the name hides the helper function `lane`. The pointer leads into the
    // engine's session, so it is read straight after the last command.
    const auto* lane = track(e, a).automation_lane(AutoParam::plugin(255, "trim"));
    ASSERT_TRUE(lane);
    // Each write sets its level at both ends of its range and pins the old curve one sample
    // outside. The first gives 0 at 999, 24 at 1000 and 2000, 0 at 2001. The second, 1500 to 1600,
    // adds the minimum at its ends and 24 at 1499 and 1601, so the first write survives around it.
    const std::vector<model::AutomationPoint> expected = {{999, 0.0f},     {1000, 24.0f}, {1499, 24.0f}, {1500, model::volume_min_db},
                                                          {1600, model::volume_min_db}, {1601, 24.0f}, {2000, 24.0f}, {2001, 0.0f}};
    EXPECT_EQ(lane->points, expected);
}

// Four cases in one call: a trim without a volume lane, a trim lane without points, no trim at
// all, and both lanes together. Only the first and the last are counted, which gives 2.
TEST(TrackUtilityCommandsCoalesce, trim_folds_into_the_volume_curve) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    const auto empty = f.add(TrackKind::Audio, "Empty");
    const auto none = f.add(TrackKind::Audio, "None");
    const auto both = f.add(TrackKind::Audio, "Both");
    // With no volume lane the trim is added to the fader level: -6 + 3 = -3 at 1000 and -6 - 3 =
    // -9 at 2000. The fader itself keeps its -6.
    f.s.track_mut(a)->mixer.volume_db = -6;
    f.s.track_mut(a)->automation.push_back(lane(AutoParam::plugin(255, "trim"), {{1000, 3.0f}, {2000, -3.0f}}));
    f.s.track_mut(empty)->automation.push_back(lane(AutoParam::plugin(255, "trim"), {}));
    // The volume rises from 0 to 10 dB over 2000 samples and the trim is 6 throughout. At 0 that
    // is 0 + 6 = 6, at the trim's own point 1000 it is 5 + 6 = 11, and at 2000 the sum of 16 is
    // limited to 12.
    f.s.track_mut(both)->automation.push_back(lane(AutoParam::volume(), {{0, 0.0f}, {2000, 10.0f}}));
    f.s.track_mut(both)->automation.push_back(lane(AutoParam::plugin(255, "trim"), {{1000, 6.0f}}));
    Engine e(std::move(f.s));
    EXPECT_EQ(ok_undoable(e, "track.coalesce_trim", {{"tracks", {a, empty, none, both}}}), (Json{{"tracks", 2}}));
    const auto* volume = track(e, a).automation_lane(AutoParam::volume());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->points, (std::vector<model::AutomationPoint>{{1000, -3.0f}, {2000, -9.0f}}));
    EXPECT_EQ(track(e, a).mixer.volume_db, -6.0f);
    EXPECT_EQ(track(e, a).automation.size(), 1u);
    // The lane without points is removed as well, though its track does not count as changed in
    // the answer.
    EXPECT_TRUE(track(e, empty).automation.empty());
    EXPECT_EQ(track(e, both).automation_lane(AutoParam::volume())->points,
              (std::vector<model::AutomationPoint>{{0, 6.0f}, {1000, 11.0f}, {2000, 12.0f}}));
}

// Folding moves a VCA's contribution into its members and then resets the VCA, so that the sum
// heard on each member stays the same within the level limits.
TEST(TrackUtilityCommandsCoalesce, vca_folds_its_level_and_curve_into_each_member) {
    UtilityFixture f;
    const auto vca = f.add(TrackKind::Vca, "VCA");
    const auto curve = f.add(TrackKind::Vca, "Curve");
    const auto a = f.add(TrackKind::Audio, "A");
    const auto low = f.add(TrackKind::Audio, "Low");
    const auto m = f.add(TrackKind::Audio, "M");
    f.add(TrackKind::Vca, "Lonely");
    // The fixed level of -10 is added to the members' faders: -4 becomes -14, and -140 would
    // become -150 and is held at the minimum of -144.
    f.s.track_mut(vca)->mixer.volume_db = -10;
    f.s.track_mut(a)->mixer.volume_db = -4;
    f.s.track_mut(a)->mixer.vca = vca;
    f.s.track_mut(low)->mixer.volume_db = -140;
    f.s.track_mut(low)->mixer.vca = vca;
    // The VCA climbs from -6 to 0 dB over 48000 samples while M stays at -2. The result has the
    // points of both curves: -2 - 6 = -8 at 0, -2 - 3 = -5 at 24000 and -2 + 0 = -2 at 48000.
    f.s.track_mut(curve)->automation.push_back(lane(AutoParam::volume(), {{0, -6.0f}, {48000, 0.0f}}));
    f.s.track_mut(m)->mixer.vca = curve;
    f.s.track_mut(m)->automation.push_back(lane(AutoParam::volume(), {{24000, -2.0f}}));
    Engine e(std::move(f.s));
    EXPECT_EQ(fails(e, "track.coalesce_vca", {{"tracks", {a}}}), "bad parameters for `track.coalesce_vca`: select a VCA master");
    // With no tracks passed, all three VCAs are folded in session order. The one without members
    // is reported too, with an empty list.
    const Json result = ok_undoable(e, "track.coalesce_vca", Json::object());
    ASSERT_EQ(result["coalesced"].size(), 3u);
    EXPECT_EQ(result["coalesced"][0], (Json{{"members", {a, low}}, {"vca", vca}}));
    EXPECT_EQ(result["coalesced"][1], (Json{{"members", {m}}, {"vca", curve}}));
    EXPECT_EQ(result["coalesced"][2]["members"], Json::array());
    EXPECT_EQ(track(e, a).mixer.volume_db, -14.0f);
    EXPECT_EQ(track(e, low).mixer.volume_db, model::volume_min_db);
    // The VCA goes back to 0 dB, and the other one loses its curve; otherwise the level would act
    // twice, since the members stay assigned.
    EXPECT_EQ(track(e, vca).mixer.volume_db, 0.0f);
    EXPECT_EQ(track(e, a).mixer.vca, vca);
    EXPECT_TRUE(track(e, curve).automation.empty());
    EXPECT_EQ(track(e, m).automation_lane(AutoParam::volume())->points,
              (std::vector<model::AutomationPoint>{{0, -8.0f}, {24000, -5.0f}, {48000, -2.0f}}));
}

TEST(TrackUtilityCommandsCoalesce, midi_real_time_properties_are_written_into_the_notes) {
    UtilityFixture f;
    const auto keys = f.add(TrackKind::Midi, "Keys");
    const auto other = f.add(TrackKind::Midi, "Other");
    model::Sequence seq;
    seq.notes = {model::Note{.pitch = 120, .velocity = 120, .start = 50, .length = 3},
                 model::Note{.pitch = 10, .velocity = 5, .start = 500, .length = 50}};
    f.s.track_mut(keys)->active()->clips.push_back(model::Clip::make(f.s.alloc_id(), "m", 0, 960, model::MidiContent{seq}));
    f.s.track_mut(other)->active()->clips.push_back(model::Clip::make(f.s.alloc_id(), "m", 0, 960, model::MidiContent{seq}));
    // The properties are kept in the session's edit values under `rtp.`, the track id and the
    // property name, so each track has its own set.
    const std::string p = fmt::format("rtp.{}.", keys);
    // Velocity, transpose and delay are added, duration is a percentage. The second note shows it
    // without limits: pitch 10 + 12 = 22, as the fraction of 12.9 is dropped, velocity 5 + 20 =
    // 25, start 500 - 100 = 400, length 50% of 50 = 25.
    f.s.edit.values[p + "velocity"] = 20;
    f.s.edit.values[p + "transpose"] = 12.9;
    f.s.edit.values[p + "duration"] = 50;
    f.s.edit.values[p + "delay"] = -100;
    // A duration of 0 percent must not produce notes without length; they come out with length 1.
    f.s.edit.values[fmt::format("rtp.{}.duration", other)] = 0;
    Engine e(std::move(f.s));
    EXPECT_EQ(ok_undoable(e, "track.write_midi_rtp", {{"tracks", {keys, other}}}), (Json{{"notes", 4}}));
    const auto notes = [&](std::uint64_t id) {
        return std::get<model::MidiContent>(track(e, id).active()->clips[0].content).sequence.notes;
    };
    const auto k = notes(keys);
    ASSERT_EQ(k.size(), 2u);
    // The first note meets each limit: 120 + 12 and 120 + 20 stop at 127, and 50 - 100 stops at 0.
    // Its length, 50% of 3 = 1.5, is rounded up to 2.
    EXPECT_EQ(k[0], (model::Note{.pitch = 127, .velocity = 127, .start = 0, .length = 2}));
    EXPECT_EQ(k[1], (model::Note{.pitch = 22, .velocity = 25, .start = 400, .length = 25}));
    EXPECT_EQ(notes(other)[1].length, 1);
    EXPECT_EQ(notes(other)[0].length, 1);
    // The properties have to be gone once they are in the notes, or they would be applied to the
    // same notes a second time.
    for (const auto& [key, value] : e.session()->edit.values) EXPECT_FALSE(key.starts_with("rtp.")) << key;
}

// ---- target and recent playlists --------------------------------------------------------------------

TEST(TrackUtilityCommandsPlaylists, designate_show_and_toggle) {
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    // Together with the playlist the track was created with, there are now three, at indexes 0 to
    // 2. An index of 5 is therefore refused, while -1 is taken as 0.
    for (const char* name : {"A.02", "A.03"}) f.s.track_mut(a)->playlists.push_back(model::Playlist{name, {}});
    Engine e(std::move(f.s));
    EXPECT_EQ(fails(e, "track.designate_target_playlist", {{"track", a}, {"index", 5}}),
              "bad parameters for `track.designate_target_playlist`: no such playlist");
    EXPECT_EQ(ok(e, "track.designate_target_playlist", {{"track", a}, {"index", -1}}),
              (Json{{"tracks", {{{"target", 0}, {"track", a}}}}}));
    // Playlist 0 is the target and is already the active one, so nothing is switched and the
    // answer is 0.
    EXPECT_EQ(ok(e, "track.show_target_playlist", {{"track", a}}), (Json{{"shown", 0}}));
    EXPECT_EQ(ok_undoable(e, "track.designate_target_playlist", {{"track", a}, {"index", 2}}),
              (Json{{"tracks", {{{"target", 2}, {"track", a}}}}}));
    // No playlist has been switched yet, so there is no recent one to go back to and nothing is
    // toggled.
    EXPECT_EQ(ok(e, "track.toggle_recent_playlist", {{"track", a}}), (Json{{"toggled", 0}}));
    EXPECT_EQ(ok_undoable(e, "track.show_target_playlist", {{"track", a}}), (Json{{"shown", 1}}));
    EXPECT_EQ(track(e, a).active_playlist, 2u);
    // Showing the target moved the track from playlist 0 to 2 and remembered 0. Toggling returns
    // to 0 and remembers 2, so a further toggle swaps them again.
    EXPECT_EQ(ok_undoable(e, "track.toggle_recent_playlist", {{"track", a}}), (Json{{"toggled", 1}}));
    EXPECT_EQ(track(e, a).active_playlist, 0u);
    ok(e, "track.toggle_recent_playlist", {{"track", a}});
    EXPECT_EQ(track(e, a).active_playlist, 2u);
}

// ---- presets ----------------------------------------------------------------------------------------------

struct PresetFolder {
    // The process id keeps test programs running at the same time apart, and the counter separates
    // the folders within one process. Tests declare this object first, so it is destroyed last,
    // after the engine.
    fs::path path = fs::temp_directory_path() / fmt::format("track_preset_{}_{}", ::getpid(), counter()++);
    PresetFolder() { fs::create_directories(path); }
    ~PresetFolder() {
        std::error_code ec;
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving the destructor would end the test program.
        fs::remove_all(path, ec);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// A stereo instrument track with a strip worth keeping.
std::uint64_t preset_source(Session& s) {
    // The golden preset file holds the outcome of these settings, so any change here needs the
    // matching change in `synth.track-preset.json`.
    const auto id = s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), std::string("Synth"));
    Track& t = *s.track_mut(id);
    t.color = {1, 2, 3};
    t.comments = "warm";
    t.mixer.volume_db = -6;
    t.mixer.pan = {-0.5f, 0.5f};
    t.mixer.mute = true;
    t.mixer.trim_db = 3;
    // Armed on purpose, so that the loading test can show that arming does not travel with a
    // preset.
    t.mixer.record_arm = true;
    auto eq = model::Insert::make("eq_7band");
    eq.params["gain_1"] = 2;
    t.mixer.inserts[0] = eq;
    t.instrument = model::Insert::make("drum_synth");
    return id;
}

// The comparison is byte for byte, so indentation, key order and number format are all fixed by
// the golden file.
TEST(TrackUtilityCommandsPreset, the_saved_file_matches_the_golden_preset) {
    PresetFolder dir;
    UtilityFixture f;
    const auto synth = preset_source(f.s);
    const auto other = f.add(TrackKind::Audio, "Other");
    Engine e(std::move(f.s));
    const std::string path = (dir.path / "synth.json").string();
    const Session before = *e.session();
    const std::size_t steps = e.undo_stack().size();
    // Only the first of the given tracks is saved, and the answer names that one.
    EXPECT_EQ(ok(e, "track.save_preset", {{"path", path}, {"tracks", {synth, other}}}),
              (Json{{"path", path}, {"track", synth}}));
    EXPECT_TRUE(*e.session() == before);
    EXPECT_EQ(e.undo_stack().size(), steps);
    const std::string text = read_text(path);
    EXPECT_EQ(text, read_text(fs::path(WAVELARK_TEST_DATA) / "synth.track-preset.json"));
    EXPECT_TRUE(text.starts_with("{\n  \"color\""));
    EXPECT_NE(text.back(), '\n');
    // The text is first written under a `.tmp` name beside the target; after a successful save
    // that file must be gone.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    EXPECT_EQ(fails(e, "track.save_preset", {{"path", "   "}, {"track", synth}}),
              "bad parameters for `track.save_preset`: `path` required");
    EXPECT_EQ(fails(e, "track.save_preset", {{"path", 3}, {"track", synth}}),
              "bad parameters for `track.save_preset`: `path` required");
    // Missing parent folders are not created. The error begins with the path and lacks the `bad
    // parameters` prefix, because the argument itself was valid and the writing failed.
    const std::string missing = (dir.path / "no" / "such" / "x.json").string();
    EXPECT_TRUE(fails(e, "track.save_preset", {{"path", missing}, {"track", synth}}).starts_with(missing + ": "));
}

TEST(TrackUtilityCommandsPreset, a_failed_save_keeps_the_previous_preset_whole) {
    PresetFolder dir;
    UtilityFixture f;
    const auto synth = preset_source(f.s);
    Engine e(std::move(f.s));
    const fs::path path = dir.path / "keep.json";
    ok(e, "track.save_preset", {{"path", path.string()}, {"track", synth}});
    const std::string saved = read_text(path);
    // The temporary file's place is taken by a folder: the new file cannot
    // be written, and the old one stays as it was.
    fs::create_directories(dir.path / "keep.json.tmp" / "x");
    e.session_mut().track_mut(synth)->comments = "changed";
    EXPECT_FALSE(fails(e, "track.save_preset", {{"path", path.string()}, {"track", synth}}).empty());
    EXPECT_EQ(read_text(path), saved);
}

// The three targets differ in what they can take: a mono track with another pan size and no
// instrument, a stereo track with routes and a VCA of its own, and an instrument track with a
// different instrument.
TEST(TrackUtilityCommandsPreset, loading_keeps_routes_vca_arm_and_a_pan_of_another_size) {
    PresetFolder dir;
    UtilityFixture f;
    const auto synth = preset_source(f.s);
    const auto mono = f.add(TrackKind::Audio, "Mono");
    const auto stereo = f.add(TrackKind::Audio, "Stereo", ChannelFormat::stereo());
    const auto vca = f.add(TrackKind::Vca, "VCA");
    const auto inst = f.add(TrackKind::Instrument, "Inst", ChannelFormat::stereo());
    const auto bus = f.s.ensure_bus("Bus 1", ChannelFormat::stereo());
    {
        Track& t = *f.s.track_mut(stereo);
        t.mixer.vca = vca;
        t.mixer.input = model::Route::hardware("In 1-2");
        t.mixer.output = model::Route::bus(bus);
    }
    // A different instrument from the one in the preset, so that the replacement shows.
    f.s.track_mut(inst)->instrument = model::Insert::make("subtractive_synth");
    Engine e(std::move(f.s));
    const std::string path = (dir.path / "p.json").string();
    ok(e, "track.save_preset", {{"path", path}, {"track", synth}});

    const Json result = ok_undoable(e, "track.load_preset", {{"path", path}, {"tracks", {mono, stereo, inst}}});
    EXPECT_EQ(result, (Json{{"tracks", {mono, stereo, inst}}}));
    const Track& source = track(e, synth);
    const Track& m = track(e, mono);
    // The preset holds two pan values and the mono track has one, so its pan is kept. The stereo
    // track below has the matching size and takes both values over.
    EXPECT_EQ(m.mixer.pan, (std::vector<float>{0}));
    EXPECT_EQ(m.mixer.volume_db, -6.0f);
    EXPECT_EQ(m.mixer.inserts, source.mixer.inserts);
    EXPECT_FALSE(m.mixer.record_arm);
    // An audio track does not become an instrument by loading one; name and format stay its own as
    // well.
    EXPECT_FALSE(m.instrument);
    EXPECT_EQ(m.name, "Mono");
    EXPECT_EQ(m.format, ChannelFormat::mono());
    const Track& st = track(e, stereo);
    EXPECT_EQ(st.mixer.pan, source.mixer.pan);
    EXPECT_EQ(st.mixer.vca, vca);
    EXPECT_EQ(st.mixer.input, model::Route::hardware("In 1-2"));
    EXPECT_EQ(st.mixer.output, model::Route::bus(bus));
    EXPECT_TRUE(st.mixer.mute);
    EXPECT_EQ(track(e, inst).instrument, source.instrument);

    // "instrument": null leaves every instrument alone.
    Json doc = base::parse_json(read_text(path)).value();
    doc["instrument"] = nullptr;
    // Only two slots are listed, an empty one and the equalizer. Loading replaces the whole set:
    // slot 0, filled by the first load, becomes empty, slot 1 is filled, and the list is padded
    // back to ten.
    doc["mixer"]["inserts"] = Json::array({nullptr, doc["mixer"]["inserts"][0]});
    write_text(path, base::write_json(doc, base::JsonStyle::Pretty));
    ok(e, "track.load_preset", {{"path", path}, {"tracks", {inst}}});
    EXPECT_EQ(track(e, inst).instrument, source.instrument);
    EXPECT_EQ(track(e, inst).mixer.inserts.size(), 10u);
    EXPECT_FALSE(track(e, inst).mixer.inserts[0]);
    EXPECT_TRUE(track(e, inst).mixer.inserts[1]);
}

TEST(TrackUtilityCommandsPreset, slot_lists_are_cut_or_padded_and_the_array_form_loads) {
    PresetFolder dir;
    UtilityFixture f;
    const auto synth = preset_source(f.s);
    const auto a = f.add(TrackKind::Audio, "A", ChannelFormat::stereo());
    const auto b = f.add(TrackKind::Audio, "B", ChannelFormat::stereo());
    Engine e(std::move(f.s));
    const std::string path = (dir.path / "p.json").string();
    ok(e, "track.save_preset", {{"path", path}, {"track", synth}});
    Json doc = base::parse_json(read_text(path)).value();

    Json twelve = doc;
    // Writing past the end of a JSON array lengthens it, so the file lists twelve inserts. The
    // track has ten slots, and the last two are dropped on loading.
    for (int i = 0; i < 12; ++i) twelve["mixer"]["inserts"][i] = doc["mixer"]["inserts"][0];
    write_text(path, base::write_json(twelve, base::JsonStyle::Pretty));
    ok(e, "track.load_preset", {{"path", path}, {"track", a}});
    EXPECT_EQ(track(e, a).mixer.inserts.size(), 10u);
    EXPECT_TRUE(std::all_of(track(e, a).mixer.inserts.begin(), track(e, a).mixer.inserts.end(),
                            [](const auto& slot) { return slot.has_value(); }));

    // In this form the mixer is a plain list without keys, so a value is known only by its
    // position. The order of names below is part of the format; swapping two of them would load
    // values into the wrong fields.
    Json array = doc;
    array["mixer"] = Json::array();
    for (const char* key : {"volume_db", "pan", "mute", "solo", "solo_safe", "record_arm", "input_monitor",
                            "phase_invert", "input", "output", "inserts", "sends", "automation_mode", "trim_db", "vca",
                            "surround"})
        array["mixer"].push_back(doc["mixer"][key]);
    write_text(path, base::write_json(array, base::JsonStyle::Pretty));
    ok(e, "track.load_preset", {{"path", path}, {"track", b}});
    const Track& loaded = track(e, b);
    EXPECT_EQ(loaded.mixer.volume_db, -6.0f);
    EXPECT_EQ(loaded.mixer.pan, (std::vector<float>{-0.5f, 0.5f}));
    EXPECT_EQ(loaded.mixer.inserts, track(e, synth).mixer.inserts);
    // This value stands near the end of the list, after the inserts and sends, so it also shows
    // that no position before it has slipped.
    EXPECT_EQ(loaded.mixer.trim_db, 3.0f);
}

TEST(TrackUtilityCommandsPreset, bad_files_are_refused_with_their_path) {
    PresetFolder dir;
    UtilityFixture f;
    const auto a = f.add(TrackKind::Audio, "A");
    Engine e(std::move(f.s));
    // Writes the text and returns the full path, which the expected errors then begin with.
    const auto file = [&](std::string name, std::string_view text) {
        const std::string path = (dir.path / name).string();
        write_text(path, text);
        return path;
    };
    const std::string not_json = file("bad.json", "{\n  \"format\": ");
    // The format tag must match exactly; one trailing blank is enough for the file to be refused
    // as something other than a preset.
    const std::string tag_blank = file("blank.json", R"({"format": "wavelark-track-preset ", "mixer": {}})");
    const std::string array = file("array.json", "[1]");
    // The tag is right, so the file passes as a preset and fails only when its content is read.
    // The check below therefore asks for a different error from that of a foreign file.
    const std::string no_mixer = file("nomixer.json", R"({"format": "wavelark-track-preset"})");
    // The byte 0xFF cannot occur in UTF-8, so this file fails as text although its brackets and
    // quotes are in order.
    const std::string bad_utf8 = file("utf8.json", "{\"format\": \"\xff\"}");
    const std::string folder = (dir.path / "folder").string();
    fs::create_directories(folder);

    const auto load = [&](const std::string& path) { return fails(e, "track.load_preset", {{"path", path}, {"track", a}}); };
    EXPECT_TRUE(load(not_json).starts_with(not_json + ": EOF while parsing a value at line 2 column"));
    EXPECT_EQ(load(tag_blank), tag_blank + ": not a Tovrin Audio track preset");
    EXPECT_EQ(load(array), array + ": not a Tovrin Audio track preset");
    EXPECT_TRUE(load(no_mixer).starts_with(no_mixer + ": ")) << load(no_mixer);
    EXPECT_NE(load(no_mixer), no_mixer + ": not a Tovrin Audio track preset");
    EXPECT_TRUE(load(bad_utf8).starts_with(bad_utf8 + ": "));
    EXPECT_EQ(load(folder), folder + ": not a regular file");
    EXPECT_TRUE(load("").starts_with(": "));
    EXPECT_TRUE(load((dir.path / "missing.json").string()).starts_with((dir.path / "missing.json").string() + ": "));
    EXPECT_EQ(fails(e, "track.load_preset", {{"track", a}}), "bad parameters for `track.load_preset`: `path` required");
    // The path leads to a folder, yet the error is about the tracks: the targets are settled
    // before the file is looked at.
    EXPECT_EQ(fails(e, "track.load_preset", {{"path", folder}, {"tracks", Json::array()}}),
              "bad parameters for `track.load_preset`: no tracks: pass `track`/`tracks` or select tracks");
}

}  // namespace
}  // namespace wavelark::engine
