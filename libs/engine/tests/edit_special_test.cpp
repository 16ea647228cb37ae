// The special edit commands through the dispatcher: before, command, after;
// every change undoes to the session exactly, and a failure changes neither
// the session nor the clipboard.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {
namespace {

using model::AutoParam;
using model::Clip;
using model::Session;
using test::ok;
using test::run_ok;
using test::Spans;
using test::clips;
using test::spans;
using test::clip_source_id;
using test::track_id_at;

// 2^40 lies far beyond the other positions used here, yet leaves room in 64 bits to add or
// subtract a clip length, so sums such as `far + 500` can be expected exactly.
constexpr std::int64_t far = std::int64_t{1} << 40;

// Audio tracks "Audio 1", "Audio 2", … of clips numbered 1, 2, … in order,
// tracks from 100 on.
Session numbered_session_with(const std::vector<Spans>& tracks) {
    // The numbering runs on across tracks, so `{{{0, 1000}}, {{0, 1000}}}` puts clip 1 on the
    // first track and clip 2 on the second. Tests name clips by these literals, so inserting a
    // span in a fixture shifts the ids after it.
    return test::session_with(tracks, {.source_frames = 1'000'000, .numbered = true});
}

// Both lookups are dereferenced without a check, so the id must exist in the engine's current
// session.
const Clip& clip_by_id(const Engine& e, std::uint64_t id) { return *e.session()->find_clip(id)->clip; }

// A failure leaves the session, the undo stack and the clipboard alone.
std::string edit_fails(Engine& e, std::string_view name, const Json& args) {
    // This has to be a copy taken before the command runs; a reference would compare the clipboard
    // with itself.
    const Clipboard board = e.clipboard;
    std::string message = test::run_err(e, name, args);
    EXPECT_TRUE(e.clipboard == board) << name << ": clipboard";
    return message;
}

// Expected texts are built through CommandError, so a test states the command name and the reason
// but not how the two are joined.
std::string bad_params_message(std::string_view name, std::string_view message) {
    return CommandError::bad_params(name, message).message();
}

// Tests call this on tracks that have had no lane set up, and rely on getting one they can write
// points to.
model::AutomationLane& lane_of(Session& s, std::uint64_t track, const AutoParam& param) {
    return s.track_mut(track)->automation_lane_mut(param);
}

// ---- the table ------------------------------------------------------------------------

TEST(SpecialEditCommandsTable, RowsFollowTheEditTableInOrder) {
    const auto catalog = command_catalog();
    const auto at = [&](std::string_view name) {
        // A name missing from the catalog yields the catalog's size, which is below no other
        // index, so it fails the order check as soon as another name follows it.
        return std::find_if(catalog.begin(), catalog.end(), [&](const CommandSpec& s) { return s.name == name; }) -
               catalog.begin();
    };
    // A sample of the block, not the whole of it; rows between these names may change order
    // without failing the loop below.
    const std::vector<std::string_view> names = {
        "edit.cut_pan_automation", "edit.copy_clip_gain", "edit.paste_clip_gain", "edit.paste_merge_midi",
        "edit.play_timeline", "edit.space_clips", "edit.copy_to_target_playlist", "edit.tce_to_timeline",
        "edit.automation_trim_to_all", "edit.automation_glide_pan"};
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(at(names[i - 1]), at(names[i])) << names[i];
    // An index distance of 35 means 36 rows from first to last, both included. Adding or removing
    // a row between them has to change this number.
    EXPECT_EQ(at("edit.automation_glide_pan") - at("edit.cut_pan_automation"), 35);
    // Ties the start of the block to the row directly before it, so nothing can be slipped in
    // between.
    EXPECT_EQ(at("edit.cut_pan_automation"), at("edit.consolidate") + 1);
    const CommandSpec* paste = find_command("edit.paste_clip_gain");
    // ASSERT rather than EXPECT, because the next check dereferences the pointer.
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->menu.empty());
    EXPECT_TRUE(find_command("edit.paste_clip_effects")->menu.empty());
    EXPECT_EQ(find_command("edit.clear_clip_effects")->title, find_command("edit.cut_clip_effects")->title);
    // Copying automation changes the clipboard and not the session, so there is nothing for an
    // undo step to restore.
    EXPECT_FALSE(find_command("edit.copy_all_automation")->undoable);
}

TEST(SpecialEditCommandsTable, ClipboardChecksReadTheClipboard) {
    Engine e(numbered_session_with({{{0, 1000}}}));
    // The commands are called without arguments on a new engine, so nothing has been copied and no
    // target is named; the refusal is then "not available" with a reason, not a bad-parameter
    // error.
    const std::pair<std::string_view, std::string_view> checks[] = {
        {"edit.paste_clip_gain", "no clip gain has been copied"},
        {"edit.paste_clip_effects", "no clip effects have been copied"},
        {"edit.paste_merge_markers", "no markers on the clipboard"},
        {"edit.paste_to_current_automation", "no automation has been copied"},
    };
    for (const auto& [name, reason] : checks)
        EXPECT_EQ(edit_fails(e, name, Json::object()), CommandError::not_available(name, reason).message());
    // A lane list without points is still no automation.
    e.clipboard.automation = {{model::AutomationLane{AutoParam::pan(0), {}, true}}};
    EXPECT_EQ(edit_fails(e, "edit.paste_to_current_automation", Json::object()),
              CommandError::not_available("edit.paste_to_current_automation", "no automation has been copied").message());
    // Explicit targets skip the check; the paste finds nothing to write.
    EXPECT_EQ(run_ok(e, "edit.paste_clip_gain", {{"tracks", {track_id_at(e, 0)}}}), (Json{{"clips", 0}}));
    // Available with nothing selected.
    EXPECT_EQ(run_ok(e, "edit.marker_lane_move_down", Json::object(), false)["lanes"], Json::array({2, 2}));
}

// The trim and glide rows pass their own names and fixed values on.
TEST(SpecialEditCommandsTable, TrimAndGlideRowsForward) {
    Session s = numbered_session_with({{{0, 1000}}});
    const std::uint64_t t = s.tracks[0].id;
    s.track_mut(t)->mixer.volume_db = -3.0f;
    // The commands below pass no `tracks`, so their target comes from this selection.
    s.edit.selected_tracks = {t};
    // Called for its effect on the track alone: the trim needs a Volume lane to write to, and
    // reports it as the one lane changed.
    lane_of(s, t, AutoParam::volume());
    Engine e(std::move(s));
    EXPECT_EQ(run_ok(e, "edit.automation_trim_to_all", {{"start", 100}, {"end", 200}}), (Json{{"lanes", 1}}));
    // The lane starts without points, so the four found here were written by the trim over 100 to
    // 200.
    EXPECT_EQ(e.session()->tracks[0].automation_lane(AutoParam::volume())->points.size(), 4u);
    // A range from 50 to 50 is empty. The refusal must carry the name of the row that was called,
    // even where several rows share their working code.
    for (std::string_view name : {"edit.automation_trim_to_all", "edit.automation_glide_to_all", "edit.automation_glide_pan"})
        EXPECT_EQ(edit_fails(e, name, {{"start", 50}, {"end", 50}}), bad_params_message(name, "the selection is empty"));
}

// ---- marker lanes -----------------------------------------------------------------------

TEST(SpecialEditCommandsMarkerLanes, BandsMoveAndExtend) {
    // An empty `top` or `bottom` means the value is not stored in the session at all, which
    // differs from storing a 1. `lanes` is the expected band, top first, both ends included.
    struct Case {
        std::optional<double> top, bottom;
        std::string_view command;
        std::pair<int, int> lanes;
    };
    // Lanes run from 1 to 5. A move leaves a single lane just outside the old band: 2–4 goes up to
    // 1 or down to 5. An extend shifts one edge, so 2–4 becomes 1–4 or 2–5, and 1–5 cannot grow.
    // Stored values are tidied first: 2.7 counts as 2 with the bottom taken from the top, so
    // extending down gives 2–3; 9 is held to 5, so moving up gives 4; a bottom of 1 under a top of
    // 3 is raised to 3, giving 3–4.
    const Case cases[] = {
        {{}, {}, "edit.marker_lane_move_up", {1, 1}},      {{}, {}, "edit.marker_lane_move_down", {2, 2}},
        {{}, {}, "edit.marker_lane_extend_down", {1, 2}},  {2, 4, "edit.marker_lane_move_up", {1, 1}},
        {2, 4, "edit.marker_lane_move_down", {5, 5}},      {2, 4, "edit.marker_lane_extend_up", {1, 4}},
        {2, 4, "edit.marker_lane_extend_down", {2, 5}},    {1, 5, "edit.marker_lane_extend_up", {1, 5}},
        {1, 5, "edit.marker_lane_extend_down", {1, 5}},    {2.7, {}, "edit.marker_lane_extend_down", {2, 3}},
        {9, {}, "edit.marker_lane_move_up", {4, 4}},       {3, 1, "edit.marker_lane_extend_down", {3, 4}},
    };
    for (const Case& c : cases) {
        Session s = numbered_session_with({});
        if (c.top) s.edit.values.insert_or_assign("selection.marker_lane.top", *c.top);
        if (c.bottom) s.edit.values.insert_or_assign("selection.marker_lane.bottom", *c.bottom);
        // A new engine per case, because the command stores the band it ends on and the next case
        // would otherwise start from it.
        Engine e(std::move(s));
        const Json r = run_ok(e, c.command, Json::object(), false);
        EXPECT_EQ(r["lanes"], Json::array({c.lanes.first, c.lanes.second})) << c.command << " " << c.top.value_or(0);
        // The band is written back to the session as well as returned, since the next marker lane
        // command reads it from there.
        EXPECT_EQ(e.session()->edit.values.at("selection.marker_lane.top"), c.lanes.first);
        EXPECT_EQ(e.session()->edit.values.at("selection.marker_lane.bottom"), c.lanes.second);
    }
}

TEST(SpecialEditCommandsMarkerLanes, ListsMarkersOfTheBandInTheSelection) {
    Session s = numbered_session_with({});
    const auto add = [&](std::int64_t at, std::uint8_t ruler) {
        // The lane is not among the arguments given to `add_marker`, so the new marker is looked
        // up again by id and its `ruler` set afterwards.
        const std::uint64_t id = s.add_marker("m", model::MarkerKind::Marker, at, at);
        for (auto& m : s.markers.mut())
            if (m.id == id) m.ruler = ruler;
    };
    add(100, 1);   // 1
    add(500, 2);   // 2
    add(1000, 2);  // 3: at the selection's end
    add(600, 4);   // 4: outside the band
    s.edit.selection = {100, 1000};
    Engine e(std::move(s));
    // Extending from the default lane 1 gives the band 1–2. The selection includes its start and
    // excludes its end, so the marker at 100 is listed and the one at 1000 is not.
    EXPECT_EQ(run_ok(e, "edit.marker_lane_extend_down", Json::object(), false)["markers"], Json::array({1, 2}));
    ok(e, "edit.select", {{"start", 500}});
    // The band goes on from the last result: below 1–2 lies lane 3, which holds no marker, and the
    // move up after it gives lane 2. There marker 2 at 500 is listed, while marker 3 at 1000 still
    // stays out.
    EXPECT_EQ(run_ok(e, "edit.marker_lane_move_down", Json::object(), false)["markers"], Json::array());
    EXPECT_EQ(run_ok(e, "edit.marker_lane_move_up", Json::object(), false)["markers"], Json::array({2}));
}

// ---- spacing and snapping -----------------------------------------------------------------

TEST(SpecialEditCommandsSpacing, EndToStartAndStartToStart) {
    {
        Engine e(numbered_session_with({{{1000, 100}, {5000, 50}}}));
        // Without a `mode` the gap runs from the end of one clip to the start of the next: clip 1
        // ends at 1000 + 100 = 1100, so clip 2 starts at 1110.
        const Json r = run_ok(e, "edit.space_clips", {{"clips", {1, 2}}, {"gap", 10}});
        EXPECT_EQ(r, (Json{{"clips", 2}, {"gap", 10}}));
        EXPECT_EQ(spans(e, 0), (Spans{{1000, 100}, {1110, 50}}));
    }
    {
        Engine e(numbered_session_with({{{1000, 100}, {5000, 50}}}));
        run_ok(e, "edit.space_clips", {{"clips", {1, 2}}, {"gap", 10}, {"mode", "start_to_start"}});
        // Clip 2 now starts 10 after the start of clip 1 and covers 1010 to 1060 of it. Clip 1
        // keeps 1000 to 1010, and what is left after 1060 is 40 long.
        EXPECT_EQ(spans(e, 0), (Spans{{1000, 10}, {1010, 50}, {1060, 40}}));
        EXPECT_EQ(clips(e, 0)[1].id, 2u);
        // The piece to the right of the split is a clip of its own and needs a fresh id; two clips
        // with one id would make lookups by id ambiguous.
        EXPECT_GT(clips(e, 0)[2].id, 2u);
    }
    {
        // A negative first start goes to 0; a huge gap saturates.
        Engine e(numbered_session_with({{{-500, 100}, {5000, 50}}}));
        run_ok(e, "edit.space_clips", {{"clips", {1, 2}}, {"gap", far}});
        // The second start follows from the corrected first clip, 0 + 100 + 2^40, and not from its
        // old start of -500.
        EXPECT_EQ(spans(e, 0), (Spans{{0, 100}, {100 + far, 50}}));
    }
    {
        // A locked clip keeps its place; clips on different tracks are not spaced.
        Session s = numbered_session_with({{{0, 100}, {300, 100}, {1000, 100}}, {{50, 10}}});
        // Clip 2 is locked at 300 although it is also named in the command.
        s.track_mut(s.tracks[0].id)->active()->clips.mut()[1].edit_locked = true;
        Engine e(std::move(s));
        run_ok(e, "edit.space_clips", {{"clips", {1, 2, 3, 4}}});
        // With no `gap` given, clips are placed edge to edge. Clip 3 is spaced from clip 1 and
        // lands at 100, as if the locked clip were not in the list, so it now comes before clip 2
        // in the track.
        EXPECT_EQ(spans(e, 0), (Spans{{0, 100}, {100, 100}, {300, 100}}));
        EXPECT_EQ(clips(e, 0)[2].id, 2u);
        EXPECT_EQ(spans(e, 1), (Spans{{50, 10}}));
    }
}

TEST(SpecialEditCommandsSpacing, FailuresChangeNothing) {
    Engine e(numbered_session_with({{{1000, 100}, {5000, 50}}}));
    EXPECT_EQ(edit_fails(e, "edit.space_clips", {{"clips", {1, 2}}, {"mode", "sideways"}}),
              bad_params_message("edit.space_clips", "unknown mode `sideways`"));
    // Spacing needs a pair, so a single id is refused instead of being reported as a success that
    // moved nothing.
    EXPECT_EQ(edit_fails(e, "edit.space_clips", {{"clips", {1}}}), bad_params_message("edit.space_clips", "select two or more clips"));
    // Two ids are passed, which satisfies the count, but clip 7 does not exist and clip 1 alone
    // has nothing to be spaced from. A mode that is not a string is not refused, unlike the
    // unknown name above.
    EXPECT_EQ(run_ok(e, "edit.space_clips", {{"clips", {1, 7}}, {"mode", 3}})["clips"], 0);
}

TEST(SpecialEditCommandsSnapping, NextAndPrevious) {
    const Spans three = {{0, 100}, {150, 100}, {400, 100}};
    {
        Engine e(numbered_session_with({three}));
        EXPECT_EQ(run_ok(e, "edit.snap_next", {{"clips", {1, 2, 3}}})["moved"], 2);
        // The work has to go from right to left with updated positions: clip 2 moves to end at 400
        // and so starts at 300, then clip 1 moves to end at 300. Measured against the old start of
        // 150, clip 1 would stop at 50. The last clip has no neighbour and is not counted.
        EXPECT_EQ(spans(e, 0), (Spans{{200, 100}, {300, 100}, {400, 100}}));
    }
    {
        Engine e(numbered_session_with({three}));
        EXPECT_EQ(run_ok(e, "edit.snap_previous", {{"clips", {1, 2, 3}}})["moved"], 2);
        // The mirror case goes from left to right: clip 2 moves to 100, then clip 3 to the new end
        // of clip 2 at 200. Against the old end it would land on 250.
        EXPECT_EQ(spans(e, 0), (Spans{{0, 100}, {100, 100}, {200, 100}}));
    }
    {
        // An overlapping neighbour is passed over; a locked clip stays.
        Session s = numbered_session_with({{{0, 100}, {50, 100}, {-far, 10}, {far, 10}}});
        Engine e(std::move(s));
        run_ok(e, "edit.snap_next", {{"clips", {1}}});
        EXPECT_EQ(clip_by_id(e, 1).start, far - 100);
        // Puts clip 1 back at 0, so the locked case starts from the same layout.
        ok(e, "edit.undo");
        Session locked = *e.session();
        locked.find_clip_mut(1)->clip->time_locked = true;
        Engine l(std::move(locked));
        EXPECT_EQ(run_ok(l, "edit.snap_next", {{"clips", {1}}})["moved"], 0);
    }
}

// ---- playlists --------------------------------------------------------------------------------

TEST(SpecialEditCommandsPlaylists, MoveToNewPlaylist) {
    // The moved pieces must come out alike in both modes; what differs is whether the gap left in
    // the source playlist closes.
    for (const auto mode : {model::EditMode::Slip, model::EditMode::Shuffle}) {
        Session s = numbered_session_with({{{0, 1000}, {2000, 1000}}});
        s.edit.edit_mode = mode;
        Engine e(std::move(s));
        const Json r = run_ok(e, "edit.move_to_new_playlist", {{"tracks", {track_id_at(e, 0)}}, {"start", 500}, {"end", 2500}});
        EXPECT_EQ(r, (Json{{"tracks", Json::array({Json{{"track", track_id_at(e, 0)}, {"playlist", 1}}})}}));
        // `playlist` in the result is an index into this list. The new playlist is 1, and the
        // active one stays 0, so the track goes on showing what was left behind.
        const model::Track& t = e.session()->tracks[0];
        ASSERT_EQ(t.playlists.size(), 2u);
        // The name is the track's name and the new playlist's number, which is counted from 1 and
        // so is one more than its index.
        EXPECT_EQ(t.playlists[1].name, "Audio 1.02");
        EXPECT_EQ(t.active_playlist, 0u);
        Spans moved;
        for (const Clip& c : t.playlists[1].clips) moved.emplace_back(c.start, c.length);
        // The range 500 to 2500 takes the tail of clip 1 and the head of clip 2, and both keep
        // their timeline positions in the new playlist.
        EXPECT_EQ(moved, (Spans{{500, 500}, {2000, 500}}));
        // Shuffle pulls the remainder at 2500 back by the 2000 removed, to 500. Slip leaves it
        // where it was.
        EXPECT_EQ(spans(e, 0), mode == model::EditMode::Shuffle ? (Spans{{0, 500}, {500, 500}})
                                                                : (Spans{{0, 500}, {2500, 500}}));
    }
}

TEST(SpecialEditCommandsPlaylists, NewPlaylistNames) {
    // `count` is how many playlists exist beforehand, so it is also the index of the new one, and
    // its number is `count` + 1. Numbers are padded to two digits, as in "Audio 1.02", but grow to
    // three past 99.
    for (const auto& [count, name] : {std::pair{12, "Name.13"}, std::pair{99, "Name.100"}}) {
        Session s = numbered_session_with({{{0, 1000}}});
        model::Track& t = *s.track_mut(s.tracks[0].id);
        t.name = "Name";
        while (t.playlists.size() < static_cast<std::size_t>(count)) t.playlists.push_back({"p", {}});
        Engine e(std::move(s));
        const Json r = run_ok(e, "edit.move_to_new_playlist", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 10}});
        EXPECT_EQ(e.session()->tracks[0].playlists.back().name, name);
        EXPECT_EQ(r["tracks"][0]["playlist"], count);
    }
}

TEST(SpecialEditCommandsPlaylists, TargetAndDuplicate) {
    Session s = numbered_session_with({{{0, 1000}, {2000, 1000}}, {{0, 1000}}});
    s.add_track(model::TrackKind::Aux, model::ChannelFormat::stereo(), "Aux 1");
    model::Track& t = *s.track_mut(s.tracks[0].id);
    t.playlists.push_back({"alt", {}});
    // "old" spans 400 to 1400, so the copied range 500 to 800 falls inside it and the paste has to
    // split it.
    t.playlists[1].clips.push_back(Clip::make(s.alloc_id(), "old", 400, 1000, model::AudioContent{clip_source_id, 0}));
    const std::uint64_t a = s.tracks[0].id;
    const std::uint64_t b = s.tracks[1].id;
    const std::uint64_t aux = s.tracks[2].id;
    Engine e(std::move(s));
    const Json range = {{"start", 500}, {"end", 800}};
    Json args = range;
    args["tracks"] = Json::array({a});
    // Without a designated target the command refuses instead of choosing a playlist itself.
    EXPECT_EQ(edit_fails(e, "edit.copy_to_target_playlist", args),
              bad_params_message("edit.copy_to_target_playlist", "designate a target playlist first (Track › Designate as Target Playlist)"));
    Session designated = *e.session();
    // The setting's key holds the track id and its value is the playlist index as a number: 1 is
    // "alt" for the first track, 0 is the main playlist for the second.
    designated.edit.values.insert_or_assign(fmt::format("playlist.target.{}", a), 1.0);
    designated.edit.values.insert_or_assign(fmt::format("playlist.target.{}", b), 0.0);
    e.replace_session(designated);
    // The second track's target is its main playlist: the whole command fails.
    args["tracks"] = Json::array({a, b});
    EXPECT_EQ(edit_fails(e, "edit.move_to_target_playlist", args),
              bad_params_message("edit.move_to_target_playlist", "the target playlist is the main playlist"));
    // The Aux track has no target set, yet it does not make the command fail: it is passed over
    // and left out of the result.
    args["tracks"] = Json::array({aux, a});
    const Json r = run_ok(e, "edit.copy_to_target_playlist", args);
    EXPECT_EQ(r["tracks"].size(), 1u);
    Spans target;
    for (const Clip& c : e.session()->tracks[0].playlists[1].clips) target.emplace_back(c.start, c.length);
    // "old" keeps 400 to 500 and 800 to 1400, lengths 100 and 600, around the pasted 300. The
    // source playlist is a copy's origin and stays whole.
    EXPECT_EQ(target, (Spans{{400, 100}, {500, 300}, {800, 600}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 1000}, {2000, 1000}}));

    args["tracks"] = Json::array({a});
    run_ok(e, "edit.copy_to_duplicate_playlist", args);
    const model::Track& after = e.session()->tracks[0];
    ASSERT_EQ(after.playlists.size(), 3u);
    // Two playlists exist before this, so the duplicate is number 3.
    EXPECT_EQ(after.playlists[2].name, "Audio 1.03");
    Spans dup;
    for (const Clip& c : after.playlists[2].clips) {
        dup.emplace_back(c.start, c.length);
        // The fixture's clips have the ids 1 to 3 and still stand in the main playlists, so a
        // duplicate that reused them would give two clips one id.
        EXPECT_GT(c.id, 4u);
    }
    // The duplicate takes in the whole active playlist and not just the range: clip 1 is split at
    // 500 and 800 into lengths 500, 300 and 200, and clip 2, outside the range, comes along uncut.
    EXPECT_EQ(dup, (Spans{{0, 500}, {500, 300}, {800, 200}, {2000, 1000}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 1000}, {2000, 1000}}));
    EXPECT_EQ(edit_fails(e, "edit.copy_to_duplicate_playlist", {{"tracks", {a}}, {"start", 5}, {"end", 5}}),
              bad_params_message("edit.copy_to_duplicate_playlist", "the selection is empty"));
}

// ---- clip gain ------------------------------------------------------------------------------------

TEST(SpecialEditCommandsClipGain, TwoTracksPastedOntoThree) {
    Session s = numbered_session_with({{{0, 1000}}, {{0, 1000}}, {{5000, 1000}}, {{5000, 1000}}, {{5000, 1000}}});
    s.find_clip_mut(1)->clip->gain_db = -6.0f;
    // A ramp of 10 dB over 1000 samples, so 0.01 dB a sample and 9.99 dB at offset 999, the clip's
    // last sample.
    s.find_clip_mut(2)->clip->gain_env = {{0, 0.0f}, {1000, 10.0f}};
    Engine e(std::move(s));
    const Json copied = run_ok(e, "edit.copy_clip_gain", {{"tracks", {track_id_at(e, 0), track_id_at(e, 1)}}, {"start", 0}, {"end", 1000}}, false);
    // Two points for each of the two tracks, one at the first sample of the range and one at the
    // last; the flat gain of clip 1 is also held as a pair.
    EXPECT_EQ(copied, (Json{{"points", 4}, {"length", 1000}}));
    ASSERT_EQ(e.clipboard.clip_gain[1].size(), 2u);
    EXPECT_NEAR(e.clipboard.clip_gain[1][1].gain_db, 9.99f, 1e-4);
    // The range end is exclusive, so the closing point sits at 999 and not at 1000, where the
    // envelope would read a full 10 dB.
    EXPECT_EQ(e.clipboard.clip_gain[1][1].position, 999);
    EXPECT_TRUE(e.clipboard.clips.empty());
    // There are two curves for three tracks, so the curves are used in turn: tracks 3 and 5 get
    // the flat one and track 4 the ramp.
    const Json r = run_ok(e, "edit.paste_clip_gain", {{"tracks", {track_id_at(e, 2), track_id_at(e, 3), track_id_at(e, 4)}}, {"at", 5000}});
    EXPECT_EQ(r["clips"], 3);
    // Flat gain becomes the static gain; the third track takes the first curve.
    EXPECT_EQ(clip_by_id(e, 3).gain_db, -6.0f);
    EXPECT_TRUE(clip_by_id(e, 3).gain_env.empty());
    EXPECT_EQ(clip_by_id(e, 5).gain_db, -6.0f);
    // Clip 4 starts at the paste position, so its offsets match the copied positions and 999 reads
    // 9.99 dB again.
    EXPECT_NEAR(clip_by_id(e, 4).gain_db_at(999).total_db, 9.99f, 1e-4);
    EXPECT_FLOAT_EQ(clip_by_id(e, 4).gain_db_at(0).total_db, 0.0f);
    EXPECT_EQ(edit_fails(e, "edit.copy_clip_gain", {{"tracks", {track_id_at(e, 0)}}, {"start", 10}, {"end", 10}}),
              bad_params_message("edit.copy_clip_gain", "the selection is empty"));
    // Far positions saturate instead of wrapping.
    run_ok(e, "edit.copy_clip_gain", {{"tracks", {track_id_at(e, 0)}}, {"start", far - 10}, {"end", far}}, false);
    // No clip lies in this range. The clipboard still holds one entry for the track, an empty
    // curve, and the curves of the earlier copy are gone.
    EXPECT_EQ(e.clipboard.clip_gain, (std::vector<std::vector<ClipGainPoint>>{{}}));
}

TEST(SpecialEditCommandsClipGain, ClearAndCut) {
    Session s = numbered_session_with({{{0, 1000}, {2000, 1000}}, {{0, 1000}}});
    for (std::uint64_t id : {1, 2, 3}) s.find_clip_mut(id)->clip->gain_db = 4.0f;
    s.find_clip_mut(1)->clip->gain_env = {{10, 2.0f}};
    Engine e(std::move(s));
    // The count is of the ids passed, including 99, which no clip has. The clear takes both the
    // static gain and the envelope.
    EXPECT_EQ(run_ok(e, "edit.clear_clip_gain", {{"clips", {1, 99}}}), (Json{{"clips", 2}}));
    EXPECT_EQ(clip_by_id(e, 1).gain_db, 0.0f);
    EXPECT_TRUE(clip_by_id(e, 1).gain_env.empty());
    // Brings the gains back, so the cut has something to copy and something to clear.
    ok(e, "edit.undo");
    // The cut clears the clips it copied from, not the clip named by `clips`.
    const Json r = run_ok(e, "edit.cut_clip_gain", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 500}, {"clips", {3}}});
    EXPECT_EQ(r, (Json{{"clips", 1}}));
    EXPECT_EQ(clip_by_id(e, 1).gain_db, 0.0f);
    EXPECT_EQ(clip_by_id(e, 2).gain_db, 4.0f);
    EXPECT_EQ(clip_by_id(e, 3).gain_db, 4.0f);
    EXPECT_EQ(e.clipboard.clip_gain.size(), 1u);
    // A cut does its copy first and passes that step's error on, so the message names the copy
    // command and not the cut.
    EXPECT_EQ(edit_fails(e, "edit.cut_clip_gain", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 0}}),
              bad_params_message("edit.copy_clip_gain", "the selection is empty"));
    EXPECT_EQ(edit_fails(e, "edit.cut_clip_gain", {{"start", 0}, {"end", 10}}),
              bad_params_message("edit.copy_clip_gain", "no tracks: pass `track`/`tracks` or select tracks"));
}

// ---- clip effects ------------------------------------------------------------------------------------

TEST(SpecialEditCommandsClipEffects, CopyCutClearPaste) {
    Session s = numbered_session_with({{{0, 1000}, {2000, 1000}, {4000, 1000}}});
    // A clip's settings live in the session's value table under "clip_fx.<clip id>.<name>", apart
    // from the clip's own `fx` inserts and from the bypass flag. Cut, clear and paste have to be
    // checked against these three places separately.
    s.edit.values.insert_or_assign("clip_fx.1.eq.gain", 3.0);
    s.edit.values.insert_or_assign("clip_fx.1.comp.ratio", 2.0);
    s.edit.values.insert_or_assign("clip_fx.2.eq.gain", -1.0);
    s.edit.flags.insert("clip_fx.bypass.1");
    model::Insert insert;
    insert.plugin = "eq";
    s.find_clip_mut(1)->clip->fx = {insert};
    s.find_clip_mut(2)->clip->fx = {insert};
    Engine e(std::move(s));
    // Reads the session again on each call, so it shows the state after the latest command.
    const auto values = [&](std::uint64_t id) { return numeric_settings_with_prefix(*e.session(), fmt::format("clip_fx.{}.", id)); };

    // `clips` counts the ids passed, while `copied` counts settings, which come from the first
    // clip alone: two from clip 1 and none from clip 2.
    EXPECT_EQ(run_ok(e, "edit.copy_clip_effects", {{"clips", {1, 2}}}, false),
              (Json{{"clips", 2}, {"copied", 2}, {"removed", 0}}));
    // The names lose their "clip_fx.1." prefix so that a paste can put another clip's id in front.
    // They come in name order, not in the order they were set.
    const std::vector<std::pair<std::string, double>> copied = {{"comp.ratio", 2.0}, {"eq.gain", 3.0}};
    EXPECT_EQ(e.clipboard.clip_effects, copied);

    // The cut takes away what it copied: the first clip's settings only,
    // its inserts and bypass stay.
    EXPECT_EQ(run_ok(e, "edit.cut_clip_effects", {{"clips", {1, 2}}}), (Json{{"clips", 2}, {"copied", 2}, {"removed", 2}}));
    EXPECT_TRUE(values(1).empty());
    EXPECT_EQ(values(2).size(), 1u);
    EXPECT_EQ(clip_by_id(e, 1).fx.size(), 1u);
    EXPECT_TRUE(e.session()->edit.has_flag("clip_fx.bypass.1"));
    EXPECT_EQ(e.undo_stack().back().title, "Clip Effects");

    // Clip 2 still had its own `eq.gain` of -1; the paste replaces it with 3 and adds the ratio.
    EXPECT_EQ(run_ok(e, "edit.paste_clip_effects", {{"clips", {2, 3}}}), (Json{{"clips", 2}}));
    EXPECT_EQ(values(2), copied);
    EXPECT_EQ(values(3), copied);

    // Clear goes further than cut: clip 1 had no settings left, and now loses its insert and its
    // bypass flag too.
    EXPECT_EQ(run_ok(e, "edit.clear_clip_effects", {{"clips", {1, 2}}}), (Json{{"clips", 2}, {"copied", 2}, {"removed", 4}}));
    EXPECT_TRUE(values(2).empty());
    EXPECT_TRUE(clip_by_id(e, 1).fx.empty());
    EXPECT_FALSE(e.session()->edit.has_flag("clip_fx.bypass.1"));

    EXPECT_EQ(edit_fails(e, "edit.copy_clip_effects", {{"clips", {1}}}), bad_params_message("edit.copy_clip_effects", "the clip has no clip effects"));
    EXPECT_EQ(edit_fails(e, "edit.cut_clip_effects", {{"clips", {1}}}), bad_params_message("edit.cut_clip_effects", "the clip has no clip effects"));
    // An empty list counts as no clip at all and is refused, although the clipboard holds settings
    // to paste.
    EXPECT_EQ(edit_fails(e, "edit.paste_clip_effects", {{"clips", Json::array()}}), bad_params_message("edit.paste_clip_effects", "select a clip"));
}

// ---- merge pastes and duplicate-extend --------------------------------------------------------------

TEST(SpecialEditCommandsMerge, MidiAcrossATempoChange) {
    Session s = numbered_session_with({});
    const std::uint64_t t = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "MIDI 1");
    // 120 BPM for 1920 ticks (48000 samples), then 60 BPM.
    ASSERT_TRUE(s.tempo.set_tempo_at(1920, 60.0));
    model::MidiContent existing;
    existing.sequence.notes = {test::note(60, 0)};
    // The clip ends at 120000 and the next starts at 130000, which leaves 10000 samples to grow
    // into.
    s.track_mut(t)->active()->clips.push_back(Clip::make(s.alloc_id(), "m", 0, 120000, existing));
    s.track_mut(t)->active()->clips.push_back(Clip::make(s.alloc_id(), "next", 130000, 1000, model::MidiContent{}));
    Engine e(std::move(s));
    model::MidiContent copied;
    copied.sequence.notes = {test::note(64, 0), test::note(67, 960)};
    e.clipboard.clips = {{Clip::make(77, "copy", 0, 48000, copied)}};
    e.clipboard.length = 48000;

    // The target position 96000 is inside the first clip, so the notes are merged into it and no
    // new clip is placed.
    const Json r = run_ok(e, "edit.paste_merge_midi", {{"tracks", {t}}, {"at", 96000}});
    EXPECT_EQ(r, (Json{{"merged", 1}, {"placed", 0}}));
    const Clip& into = clips(e, 0)[0];
    const auto& notes = std::get<model::MidiContent>(into.content).sequence.notes;
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].start, 2880);  // 1920 ticks + 48000 samples at 60 BPM
    // The second note keeps its distance in ticks, 2880 + 960, even though the copied clip came
    // with a length in samples.
    EXPECT_EQ(notes[2].start, 3840);
    // Lengthened up to the next clip's start, not past it.
    EXPECT_EQ(into.end(), 130000);
    // Twice doubles every note.
    run_ok(e, "edit.paste_merge_midi", {{"tracks", {t}}, {"at", 96000}});
    // Three notes plus the two pasted again make five; equal notes are not merged into one, in
    // contrast to equal markers.
    EXPECT_EQ(std::get<model::MidiContent>(clips(e, 0)[0].content).sequence.notes.size(), 5u);
    // In a gap the clip is placed as a new clip.
    EXPECT_EQ(run_ok(e, "edit.paste_merge_midi", {{"tracks", {t}}, {"at", 200000}}), (Json{{"merged", 0}, {"placed", 1}}));
    EXPECT_EQ(clips(e, 0).back().start, 200000);
}

TEST(SpecialEditCommandsMerge, MarkersMergedTwice) {
    Engine e(numbered_session_with({{{0, 1000}}}));
    // Giving `at` skips the availability check that a call without arguments meets, so the command
    // itself reports the empty clipboard as a bad parameter, in a longer text.
    EXPECT_EQ(edit_fails(e, "edit.paste_merge_markers", {{"at", 0}}),
              bad_params_message("edit.paste_merge_markers", "no markers on the clipboard (copy a range that contains markers)"));
    // Marker positions on the clipboard are relative to the start of the copied range, and the
    // paste adds `at` to both start and end.
    model::MemoryLocation a;
    a.name = "Verse";
    a.start = 0;
    a.end = 100;
    a.ruler = 2;
    a.comments = "note";
    model::MemoryLocation b = a;
    b.name = "Chorus";
    b.start = 500;
    b.end = 500;
    e.clipboard.markers = {a, b};
    EXPECT_EQ(run_ok(e, "edit.paste_merge_markers", {{"at", 1000}}), (Json{{"added", 2}}));
    // Both markers already stand at this place, so the merge adds none. At `far` the same two are
    // new again and are added.
    EXPECT_EQ(run_ok(e, "edit.paste_merge_markers", {{"at", 1000}}), (Json{{"added", 0}}));
    EXPECT_EQ(run_ok(e, "edit.paste_merge_markers", {{"at", far}}), (Json{{"added", 2}}));
    const auto& markers = e.session()->markers;
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].start, 1000);
    EXPECT_EQ(markers[0].end, 1100);
    EXPECT_EQ(markers[0].ruler, 2);
    EXPECT_EQ(markers[0].comments, "note");
    EXPECT_EQ(markers[3].start, far + 500);
}

TEST(SpecialEditCommandsMerge, DuplicateExtend) {
    Session s = numbered_session_with({{{1000, 500}}});
    // One volume point inside the clip, to see that automation is duplicated along with the audio.
    lane_of(s, s.tracks[0].id, AutoParam::volume()).set_point(1200, -3.0f);
    Engine e(std::move(s));
    const Json args = {{"tracks", {track_id_at(e, 0)}}, {"start", 1000}, {"end", 1500}};
    const Json r = run_ok(e, "edit.duplicate_extend", args);
    EXPECT_EQ(r, (Json{{"clips", 1}, {"selection", {{"start", 1500}, {"end", 2000}}}}));
    // The selection moves onto the copy, from 1500 to 2000, which is what lets the next call go on
    // from there.
    EXPECT_EQ(e.session()->edit.timeline_selection, (model::Range{1500, 2000}));
    // No range is given, so the moved selection is used and the next copy lands at 2000. Two runs
    // also bring the lane from one point to three.
    run_ok(e, "edit.duplicate_extend", {{"tracks", {track_id_at(e, 0)}}});
    EXPECT_EQ(spans(e, 0), (Spans{{1000, 500}, {1500, 500}, {2000, 500}}));
    EXPECT_EQ(e.session()->tracks[0].automation[0].points.size(), 3u);
    EXPECT_EQ(edit_fails(e, "edit.duplicate_extend", {{"tracks", {track_id_at(e, 0)}}, {"start", 3}, {"end", 3}}),
              bad_params_message("edit.duplicate_extend", "the selection is empty"));
}

// ---- automation ---------------------------------------------------------------------------------

TEST(SpecialEditCommandsAutomation, CopyKeepsTheRangeEdges) {
    Session s = numbered_session_with({{{0, 1000}}});
    const std::uint64_t t = s.tracks[0].id;
    auto& pan = lane_of(s, t, AutoParam::pan(0));
    // Between these points the pan rises by 2 over 48000 samples, so at 47999 it has covered
    // 35999/48000 of the way: -1 + 1.49996, close to 0.5.
    pan.set_point(12000, -1.0f);
    pan.set_point(60000, 1.0f);
    lane_of(s, t, AutoParam::volume()).set_point(70000, -6.0f);
    Engine e(std::move(s));
    const Json r = run_ok(e, "edit.copy_pan_automation", {{"tracks", {t}}, {"start", 0}, {"end", 48000}}, false);
    EXPECT_EQ(r, (Json{{"lanes", 1}, {"length", 48000}}));
    ASSERT_EQ(e.clipboard.automation.size(), 1u);
    const auto& points = e.clipboard.automation[0][0].points;
    ASSERT_EQ(points.size(), 3u);
    // The lane has no point at 0; the edge point takes the value that holds before the first
    // point. The closing edge sits on the last sample, 47999, because the end is exclusive.
    EXPECT_EQ(points[0], (model::AutomationPoint{0, -1.0f}));
    EXPECT_EQ(points[1], (model::AutomationPoint{12000, -1.0f}));
    EXPECT_EQ(points[2].at, 47999);
    EXPECT_NEAR(points[2].value, 0.5f, 1e-4);
    EXPECT_EQ(e.clipboard.clips, (std::vector<std::vector<Clip>>{{}}));
    // The Volume lane counts here although its one point, at 70000, lies outside the range: lanes
    // are chosen by what they control, not by where their points are.
    EXPECT_EQ(run_ok(e, "edit.copy_all_automation", {{"tracks", {t}}, {"start", 0}, {"end", 48000}}, false)["lanes"], 2);
    EXPECT_EQ(run_ok(e, "edit.copy_plugin_automation", {{"tracks", {t}}, {"start", 0}, {"end", 48000}}, false)["lanes"], 0);
    EXPECT_EQ(edit_fails(e, "edit.copy_pan_automation", {{"tracks", {t}}, {"start", 5}, {"end", 5}}),
              bad_params_message("edit.copy_pan_automation", "the selection is empty"));
}

// Cuts and clears leave every lane's curve outside the range as it was.
TEST(SpecialEditCommandsAutomation, CutsAndClearsKeepTheCurveOutside) {
    Session s = numbered_session_with({{{0, 1000}}});
    const std::uint64_t t = s.tracks[0].id;
    for (const auto& [at, v] : {std::pair{0, -1.0f}, {400, 1.0f}, {500, -0.5f}, {1000, 0.5f}})
        lane_of(s, t, AutoParam::pan(0)).set_point(at, v);
    for (const auto& [at, v] : {std::pair{0, -20.0f}, {450, 0.0f}, {1000, -10.0f}})
        lane_of(s, t, AutoParam::volume()).set_point(at, v);
    const Session before = s;
    // Compares curves by value and not by points, since a cut may add points at the range edges.
    // The span from -5 to 1099 also takes in what plays before the first point and after the last.
    const auto outside_same = [&](const Engine& e, const AutoParam& param) {
        const auto* old = before.tracks[0].automation_lane(param);
        const auto* now = e.session()->tracks[0].automation_lane(param);
        for (std::int64_t p = -5; p < 1100; ++p)
            if (p < 300 || p >= 600) {
                EXPECT_NEAR(now->value_at(p, 0), old->value_at(p, 0), 1e-5) << p;
            }
    };
    // Removing the points at 400 and 500 without holding the edges would leave a line from -1 at 0
    // to 0.5 at 1000, which reads about -0.55 at 299 where the old curve reads about 0.5.
    const Json range = {{"tracks", {t}}, {"start", 300}, {"end", 600}};
    for (std::string_view name : {"edit.cut_pan_automation", "edit.clear_pan_automation", "edit.cut_all_automation",
                                  "edit.clear_all_automation"}) {
        // Braces are needed: with parentheses this would declare a function instead of an engine.
        // Starting each command from `before` keeps one cut from hiding the faults of the next.
        Engine e{Session(before)};
        const Json r = run_ok(e, name, range);
        outside_same(e, AutoParam::pan(0));
        outside_same(e, AutoParam::volume());
        const bool all = name.find("all") != std::string_view::npos;
        if (name.starts_with("edit.clear")) {
            // Pan loses its points at 400 and 500, and the "all" form also the volume point at
            // 450. Points written to hold the edges are not set against the count.
            EXPECT_EQ(r["points_removed"], all ? 3 : 2) << name;
        }
        const auto* volume = e.session()->tracks[0].automation_lane(AutoParam::volume());
        // A pan command must leave the volume points exactly as they are, and an "all" command
        // must have changed them.
        EXPECT_EQ(volume->points == before.tracks[0].automation_lane(AutoParam::volume())->points, !all) << name;
    }
    Engine e{Session(before)};
    // The track has no plug-in lanes. That is a success with 0 points removed, and it still leaves
    // an undo step under its own title.
    EXPECT_EQ(run_ok(e, "edit.clear_plugin_automation", range), (Json{{"points_removed", 0}}));
    EXPECT_EQ(e.undo_stack().back().title, "Plugin Automation");
    // A start that is no position is refused by the clearing command the row hands over to, so the
    // text carries that command's name; the check therefore looks for the name alone.
    EXPECT_NE(edit_fails(e, "edit.clear_pan_automation", {{"tracks", {t}}, {"start", "nonsense"}}).find("edit.clear_automation"),
              std::string::npos);
}

TEST(SpecialEditCommandsAutomation, PasteToCurrentRescales) {
    Session s = numbered_session_with({{{0, 1000}}, {{0, 1000}}});
    const std::uint64_t a = s.tracks[0].id;
    const std::uint64_t b = s.tracks[1].id;
    // 12 dB is the top of the Volume lane, so after rescaling it must come out as the top of the
    // pan range.
    lane_of(s, a, AutoParam::volume()).set_point(0, 12.0f);
    lane_of(s, a, AutoParam::volume()).set_point(100, -66.0f);
    // The target's own curve around the paste must stay.
    lane_of(s, b, AutoParam::pan(0)).set_point(0, -1.0f);
    lane_of(s, b, AutoParam::pan(0)).set_point(2000, 1.0f);
    // Names the lane to paste to when the command gets no `param`.
    s.track_mut(b)->view = "volume";
    Engine e(std::move(s));
    const Session original = *e.session();
    // The end of 101 makes 100 the last sample in the range, so both edges fall on existing points
    // and two points are copied, not three or four.
    run_ok(e, "edit.copy_all_automation", {{"tracks", {a}}, {"start", 0}, {"end", 101}}, false);
    const Json r = run_ok(e, "edit.paste_to_current_automation", {{"tracks", {b}}, {"at", 1000}, {"param", "pan"}});
    // The count covers the pasted points and not those added to hold the curve around them.
    EXPECT_EQ(r, (Json{{"points", 2}}));
    const auto* pan = e.session()->tracks[1].automation_lane(AutoParam::pan(0));
    // +12 dB becomes pan 1 and -66 dB the centre, 0. The target's own curve would read 0 at 1000,
    // so the first value cannot come from there.
    EXPECT_FLOAT_EQ(pan->value_at(1000, 0), 1.0f);
    EXPECT_FLOAT_EQ(pan->value_at(1100, 0), 0.0f);
    const auto* old = original.tracks[1].automation_lane(AutoParam::pan(0));
    // 999 and 1101 are the samples next to the pasted span, where a missing edge point would show
    // first.
    for (std::int64_t p : {0, 500, 999, 1101, 1500, 2000}) EXPECT_FLOAT_EQ(pan->value_at(p, 0), old->value_at(p, 0)) << p;
    // The track view names the lane; a plug-in lane takes the values as they are.
    run_ok(e, "edit.paste_to_current_automation", {{"tracks", {b}}, {"at", 5000}});
    EXPECT_FLOAT_EQ(e.session()->tracks[1].automation_lane(AutoParam::volume())->value_at(5000, 0), 12.0f);
    // The slot letter `a` in the name stands for insert index 0 in `AutoParam::plugin`.
    run_ok(e, "edit.paste_to_current_automation", {{"tracks", {b}}, {"at", 0}, {"param", "plugin:a:gain"}});
    EXPECT_FLOAT_EQ(e.session()->tracks[1].automation_lane(AutoParam::plugin(0, "gain"))->value_at(100, 0), -66.0f);
    EXPECT_EQ(edit_fails(e, "edit.paste_to_current_automation", {{"tracks", {b}}, {"param", "bogus"}}),
              bad_params_message("edit.paste_to_current_automation", "unknown automation param `bogus`"));
}

// The gain a track plays at a sample: the Volume lane it hears (else the
// fader) plus the gain of the audio clip under the sample.
float track_gain_at(const model::Track& t, std::int64_t p) {
    // The fader serves twice: in place of a lane that does not play, and as the fallback handed to
    // the lane itself. Lane values replace the fader and are not added to it.
    const auto* lane = t.played_lane(AutoParam::volume());
    float v = lane ? lane->value_at(p, t.mixer.volume_db) : t.mixer.volume_db;
    // Clip ends are exclusive, so of two clips that touch, the sample at the join belongs to the
    // later one. The clip's envelope is read relative to the clip's start.
    for (const Clip& c : t.active()->clips)
        if (c.start <= p && p < c.end()) return v + c.gain_db_at(p - c.start).total_db;
    return v;
}

TEST(SpecialEditCommandsCoalesce, ClipGainToVolumeKeepsEverySample) {
    // Clips 1 and 3 carry gain and clip 2 does not, so the result counts two. The gaps between
    // them show whether the lane returns to its old level right at the clip edges.
    Session s = numbered_session_with({{{100, 400}, {700, 100}, {1000, 300}}});
    const std::uint64_t t = s.tracks[0].id;
    s.track_mut(t)->mixer.volume_db = -6.0f;
    s.find_clip_mut(1)->clip->gain_db = 30.0f;  // past what the lane can hold
    // At offset 300, sample 400, the clip gives +30 dB and the lane about -3.3 dB, 26.7 dB
    // together. The lane stops at +12, so about 14.7 dB has to stay in the clip.
    s.find_clip_mut(1)->clip->gain_env = {{0, -40.0f}, {300, 0.0f}};
    s.find_clip_mut(3)->clip->gain_db = -3.0f;
    for (const auto& [at, v] : {std::pair{0, -10.0f}, {600, 0.0f}, {1200, -20.0f}})
        lane_of(s, t, AutoParam::volume()).set_point(at, v);
    const Session before = s;
    Engine e(std::move(s));
    EXPECT_EQ(run_ok(e, "edit.automation_coalesce_clip_gain_to_volume", {{"tracks", {t}}}), (Json{{"clips", 2}}));
    const model::Track& now = e.session()->tracks[0];
    // Runs past the last clip's end at 1300, so gaps and the tail are compared as well as the
    // clips.
    for (std::int64_t p = 0; p < 1500; ++p)
        EXPECT_NEAR(track_gain_at(now, p), track_gain_at(before.tracks[0], p), 2e-3) << p;
    EXPECT_EQ(now.mixer.volume_db, -6.0f);
    EXPECT_EQ(clip_by_id(e, 3).gain_db, 0.0f);
    EXPECT_TRUE(clip_by_id(e, 3).gain_env.empty());
    EXPECT_FALSE(clip_by_id(e, 1).gain_env.empty());  // what lies past +12 dB
    // A clip without gain must come through equal in all its fields, with no empty envelope or new
    // id put on it.
    EXPECT_EQ(clip_by_id(e, 2), before.find_clip(2)->clip[0]);
}

TEST(SpecialEditCommandsCoalesce, VolumeToClipGainKeepsEveryClipSample) {
    Session s = numbered_session_with({{{100, 400}, {1000, 300}}, {}});
    const std::uint64_t t = s.tracks[0].id;
    const std::uint64_t empty = s.tracks[1].id;
    s.track_mut(t)->mixer.volume_db = -6.0f;
    s.find_clip_mut(1)->clip->gain_env = {{0, -4.0f}, {250, 2.0f}};
    // The bend at 1200 falls inside clip 2, at offset 200, so its envelope needs a point there;
    // the one at 600 falls into the gap between the clips.
    for (const auto& [at, v] : {std::pair{0, -10.0f}, {600, 0.0f}, {1200, -20.0f}})
        lane_of(s, t, AutoParam::volume()).set_point(at, v);
    lane_of(s, empty, AutoParam::volume()).set_point(0, -3.0f);
    s.track_mut(empty)->mixer.volume_db = -2.0f;
    // A MIDI track has no audio clips to take the gain, so it keeps its lane although it is named
    // in the command.
    const std::uint64_t midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "MIDI 1");
    lane_of(s, midi, AutoParam::volume()).set_point(0, -3.0f);
    const Session before = s;
    Engine e(std::move(s));
    EXPECT_EQ(run_ok(e, "edit.automation_coalesce_volume_to_clip_gain", {{"tracks", {t, empty, midi}}}),
              (Json{{"clips", 2}}));
    const model::Track& now = e.session()->tracks[0];
    // The level now sits in the clips, so the lane has to go and the fader has to read 0 dB;
    // either one left in place would be added a second time.
    EXPECT_EQ(now.automation_lane(AutoParam::volume()), nullptr);
    EXPECT_EQ(now.mixer.volume_db, 0.0f);
    // Unlike the opposite direction, this compares clip samples alone: with the lane gone, the
    // level in the gaps is not kept, and nothing sounds there.
    for (const Clip& c : now.active()->clips)
        for (std::int64_t p = c.start; p < c.end(); ++p)
            EXPECT_NEAR(track_gain_at(now, p), track_gain_at(before.tracks[0], p), 2e-3) << p;
    // The track without clips gives up its lane and its fader offset too, while the two clips
    // counted are those of the first track.
    EXPECT_EQ(e.session()->tracks[1].automation_lane(AutoParam::volume()), nullptr);
    EXPECT_EQ(e.session()->tracks[1].mixer.volume_db, 0.0f);
    EXPECT_TRUE(e.session()->tracks[2] == before.tracks[2]);
}

TEST(SpecialEditCommandsCoalesce, ClipAtZeroAndAFlatTrack) {
    // The clip begins at 0, so there is no earlier sample on which to hold the old level, and the
    // track has no lane before the command.
    Session s = numbered_session_with({{{0, 300}}});
    const std::uint64_t t = s.tracks[0].id;
    s.find_clip_mut(1)->clip->gain_env = {{0, 6.0f}, {299, -6.0f}};
    const Session before = s;
    Engine e(std::move(s));
    run_ok(e, "edit.automation_coalesce_clip_gain_to_volume", {{"tracks", {t}}});
    const model::Track& now = e.session()->tracks[0];
    // Goes 100 samples past the clip's end, where the new lane has to return to the fader's level.
    for (std::int64_t p = 0; p < 400; ++p)
        EXPECT_NEAR(track_gain_at(now, p), track_gain_at(before.tracks[0], p), 2e-3) << p;
    EXPECT_TRUE(clip_by_id(e, 1).gain_env.empty());
    // The first point must be at 0; one placed a sample ahead of the clip would be at -1.
    EXPECT_EQ(now.automation_lane(AutoParam::volume())->points.front().at, 0);
}

// Unknown tracks are refused before anything changes.
TEST(SpecialEditCommandsEdges, UnknownTracks) {
    Engine e(numbered_session_with({{{0, 1000}}}));
    // Gives the gain paste something to write, so the unknown track is the reason it fails. The
    // MIDI merge has nothing on the clipboard and must still report the track, which shows that
    // tracks are looked up first.
    e.clipboard.clip_gain = {{{0, 3.0f}}};
    for (std::string_view name : {"edit.paste_clip_gain", "edit.copy_clip_gain", "edit.cut_pan_automation",
                                  "edit.copy_to_duplicate_playlist", "edit.duplicate_extend", "edit.clear",
                                  "edit.automation_coalesce_clip_gain_to_volume", "edit.paste_merge_midi"})
        EXPECT_EQ(edit_fails(e, name, {{"tracks", {999}}, {"start", 0}, {"end", 100}}),
                  bad_params_message(name, "unknown track 999"))
            << name;
}

// ---- time compression to the timeline --------------------------------------------------------------

TEST(SpecialEditCommandsTce, StretchesTheClipToTheTimelineSelection) {
    // Clip 1 uses the fixture's source, which has no loaded audio; the last check of this test
    // depends on that.
    Session s = numbered_session_with({{{0, 100}}});
    audio_io::AudioBuffer tone;
    tone.sample_rate = 48000;
    tone.channels.assign(1, std::vector<float>(96000));
    for (std::size_t i = 0; i < tone.channels[0].size(); ++i) tone.channels[0][i] = std::sin(0.05f * static_cast<float>(i));
    const std::uint64_t src = add_audio_source(s, "tone.wav", tone, std::nullopt, model::FileFormat::Wav);
    const std::uint64_t t = s.tracks[0].id;
    Clip c = Clip::make(s.alloc_id(), "Gtr", 10000, 48000, model::AudioContent{src, 0});
    // The envelope point and both fades are measured in samples of the clip, so a stretch has to
    // scale them along with the length.
    c.gain_env = {{12000, -3.0f}};
    c.fade_in.len = 1000;
    c.fade_out.len = 30000;
    const std::uint64_t id = c.id;
    // This also puts the clip on the track: no other step here adds it, and later lookups find it
    // by id.
    model::clear_under_clip(s, t, c);
    Clip stretched = Clip::make(s.alloc_id(), "Long", 200000, 96000, model::AudioContent{src, 0});
    // With a stretch of 2, the 96000 samples on the timeline stand for 48000 frames of the source.
    stretched.stretch = 2.0;
    const std::uint64_t long_id = stretched.id;
    model::clear_under_clip(s, t, stretched);
    Clip midi = Clip::make(s.alloc_id(), "m", 400000, 100, model::MidiContent{});
    const std::uint64_t midi_id = midi.id;
    model::clear_under_clip(s, t, midi);
    s.edit.timeline_selection = {500000, 596000};
    Engine e(std::move(s));

    // The MIDI clip comes first in the list and is passed over for the audio clip. The missing
    // `end` is taken from the timeline selection, 596000, so the target is 96000 long and the
    // ratio 96000 / 48000 = 2.
    const Json r = run_ok(e, "edit.tce_to_timeline", {{"clips", {midi_id, id}}, {"start", 500000}});
    EXPECT_EQ(r["clip"], id);
    EXPECT_EQ(r["ratio"], 2.0);
    const Clip& made = clip_by_id(e, id);
    EXPECT_EQ(made.start, 500000);
    EXPECT_EQ(made.length, 96000);
    EXPECT_EQ(made.gain_env[0].offset, 24000);
    EXPECT_EQ(made.fade_in.len, 2000);
    EXPECT_EQ(made.fade_out.len, 60000);
    // The clip keeps its id but now plays the source that the command reports in its result.
    EXPECT_EQ(std::get<model::AudioContent>(made.content).source, r["source"].get<std::uint64_t>());
    EXPECT_EQ(e.session()->edit.selected_clips, (std::vector<std::uint64_t>{id}));

    // The ratio is taken from the 48000 source frames, not from the clip's present 96000: 480001 /
    // 48000 is just above 10 and prints as 10.000. Against the present length it would be about 5
    // and pass.
    EXPECT_EQ(edit_fails(e, "edit.tce_to_timeline", {{"clip", long_id}, {"start", 0}, {"end", 480001}}),
              bad_params_message("edit.tce_to_timeline", "stretch ratio 10.000 is outside 0.1..10"));
    EXPECT_EQ(edit_fails(e, "edit.tce_to_timeline", {{"clip", long_id}, {"start", 5}, {"end", 5}}),
              bad_params_message("edit.tce_to_timeline", "make a timeline selection first"));
    EXPECT_EQ(edit_fails(e, "edit.tce_to_timeline", {{"clip", midi_id}, {"start", 0}, {"end", 10}}),
              bad_params_message("edit.tce_to_timeline", "select an audio clip"));
    Session locked = *e.session();
    locked.find_clip_mut(long_id)->clip->edit_locked = true;
    e.replace_session(locked);
    // The locked clip is first and the other is free, yet the command refuses: a locked clip is
    // not passed over as a MIDI clip is.
    EXPECT_EQ(edit_fails(e, "edit.tce_to_timeline", {{"clips", {long_id, id}}, {"start", 1000}, {"end", 5000}}),
              bad_params_message("edit.tce_to_timeline", "the clip is locked"));
    // The start lies after the end, and the command still gets as far as the audio, so a reversed
    // range is not treated as an empty one.
    EXPECT_EQ(edit_fails(e, "edit.tce_to_timeline", {{"clips", {1}}, {"start", 5000}, {"end", 1000}}),
              bad_params_message("edit.tce_to_timeline", "the clip's audio is not loaded"));
}

// ---- folders, clear, timeline play -----------------------------------------------------------------

TEST(SpecialEditCommandsSelection, FolderMembers) {
    Session s = numbered_session_with({});
    const auto add = [&](model::TrackKind kind, std::string name) {
        return s.add_track(kind, model::ChannelFormat::mono(), std::move(name));
    };
    const std::uint64_t outer = add(model::TrackKind::Folder, "Outer");
    const std::uint64_t inner = add(model::TrackKind::Folder, "Inner");
    const std::uint64_t x = add(model::TrackKind::Audio, "X");
    const std::uint64_t y = add(model::TrackKind::Audio, "Y");
    const std::uint64_t z = add(model::TrackKind::Audio, "Z");
    // Outer holds Inner and Z, and Inner holds X and Y, which gives two levels to walk.
    s.track_mut(inner)->folder = outer;
    s.track_mut(x)->folder = inner;
    s.track_mut(y)->folder = inner;
    s.track_mut(z)->folder = outer;
    // Copied before the tracks are selected and before `s` is moved into the first engine.
    Session looped = s;
    s.edit.selected_tracks = {x};
    Engine e(std::move(s));
    // Going up from X reaches its folder, Inner, and takes in that folder's members, so Y comes
    // along. The walk stops at one level: Outer and Z are not included.
    EXPECT_EQ(run_ok(e, "edit.extend_up_to_members", Json::object(), false)["tracks"], Json::array({inner, x, y}));
    EXPECT_EQ(run_ok(e, "edit.extend_down_to_members", Json::object(), false)["tracks"], Json::array({inner, x, y}));
    ok(e, "edit.select", {{"tracks", {z, outer}}, {"exact", true}});
    // Going down takes in nested folders to the bottom, X and Y through Inner. The result is in
    // track order and not in the order of selection.
    EXPECT_EQ(run_ok(e, "edit.extend_down_to_members", Json::object(), false)["tracks"],
              Json::array({outer, inner, x, y, z}));
    // Two folders each inside the other: the walk ends.
    looped.track_mut(outer)->folder = inner;
    looped.edit.selected_tracks = {x};
    Engine l(std::move(looped));
    // X leads to Inner, Inner to Outer and Outer back to Inner. Each of the five tracks has to be
    // listed once and the command has to return.
    EXPECT_EQ(run_ok(l, "edit.extend_up_to_members", Json::object(), false)["tracks"].size(), 5u);
}

TEST(SpecialEditCommandsSelection, ClearRemovesClipsOrTheRange) {
    Session s = numbered_session_with({{{0, 1000}, {2000, 1000}}, {{0, 1000}}});
    s.edit.selected_clips = {2, 3};
    s.edit.selected_tracks = {s.tracks[0].id};
    // An empty range, so the selected clips decide what is cleared.
    s.edit.selection = {500, 500};
    Engine e(std::move(s));
    // Clip 3 goes as well, although its track is not selected: clearing by clips does not look at
    // the track selection.
    EXPECT_EQ(run_ok(e, "edit.clear", Json::object()), (Json{{"removed", 2}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 1000}}));
    EXPECT_TRUE(spans(e, 1).empty());
    EXPECT_TRUE(e.session()->edit.selected_clips.empty());
    ok(e, "edit.undo");
    ok(e, "edit.mode", {{"mode", "shuffle"}});
    // A range given as arguments takes precedence over the selected clips. The two pieces inside
    // 500 to 2500 are removed, and shuffle moves the rest of clip 2 from 2500 back by 2000.
    EXPECT_EQ(run_ok(e, "edit.clear", {{"start", 500}, {"end", 2500}}), (Json{{"removed", 2}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 500}, {500, 500}}));
    Session none = *e.session();
    none.edit.selected_tracks.clear();
    e.replace_session(none);
    // Naming a clip does not make up for having no track, so the command refuses.
    EXPECT_EQ(edit_fails(e, "edit.clear", {{"clips", {1}}}), bad_params_message("edit.clear", "no tracks: pass `track`/`tracks` or select tracks"));
}

TEST(SpecialEditCommandsSelection, PlayTimelineLocatesThenPlays) {
    Session s = numbered_session_with({});
    s.edit.selection = {300, 300};
    Engine e(std::move(s));
    // Empties the queue, so that the count below covers this command's requests alone.
    e.take_transport_requests();
    EXPECT_EQ(run_ok(e, "edit.play_timeline", Json::object(), false), (Json{{"start", 300}, {"end", 300}}));
    const auto requests = e.take_transport_requests();
    ASSERT_EQ(requests.size(), 2u);
    // The locate has to come before the play, or playback would begin wherever the transport
    // stood. An empty selection still plays, from its start at 300.
    EXPECT_EQ(requests[0], (TransportRequest{TransportCode::Locate, 300}));
    EXPECT_EQ(requests[1].code, TransportCode::Play);
}

}  // namespace
}  // namespace wavelark::engine
