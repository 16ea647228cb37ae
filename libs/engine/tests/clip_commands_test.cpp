// The clip family through the dispatcher, and the setting, option and clip
// utilities the command families share.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cmd/family_utilities.hpp"
#include "command_test_support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip.hpp"

namespace wavelark::engine {
namespace {

using model::Clip;
using model::Session;
using test::run_err;
using test::run_ok;
using test::clips;
using test::clip_source_id;

using test::session_with;

// Runs the clip commands through an Engine and checks the JSON reply, the resulting session, and
// often the undo title or the error text. Most tests start from `session_with`, where each inner
// list is a track and each pair a clip's start and length, and then look up ids, because commands
// name clips by id. State needed beforehand is put in by copying the session, editing the copy and
// passing it to `replace_session`. The utility tests at the end call the shared helpers directly
// instead of going through the dispatcher.
std::vector<std::int64_t> starts(const Engine& e, std::size_t i = 0) {
    std::vector<std::int64_t> out;
    for (const Clip& c : clips(e, i)) out.push_back(c.start);
    return out;
}

// The id is looked up by current list position, so after a reorder the same index names another
// clip.
std::uint64_t clip_id(const Engine& e, std::size_t track, std::size_t i) { return clips(e, track)[i].id; }

// ---- attributes -------------------------------------------------------------------------

TEST(ClipCommandsAttributes, LocksDecideFromTheTargets) {
    Engine e(session_with({{{0, 100}, {200, 100}}}));
    const Json both{{"clips", {clip_id(e, 0, 0), clip_id(e, 0, 1)}}};
    // Locks just the first clip, so the next call meets a mixed pair.
    run_ok(e, "clip.edit_lock", Json{{"clips", {clip_id(e, 0, 0)}}});
    // Without `value` the targets decide: one of the two is still unlocked, so both end up locked.
    // The repeat finds both locked and unlocks both.
    EXPECT_EQ(run_ok(e, "clip.edit_lock", both), (Json{{"clips", 2}, {"value", true}}));
    EXPECT_TRUE(clips(e)[0].edit_locked && clips(e)[1].edit_locked);
    EXPECT_EQ(run_ok(e, "clip.edit_lock", both), (Json{{"clips", 2}, {"value", false}}));
    EXPECT_FALSE(clips(e)[0].edit_locked || clips(e)[1].edit_locked);
    run_ok(e, "clip.time_lock", both);
    EXPECT_TRUE(clips(e)[1].time_locked);
    EXPECT_EQ(run_ok(e, "clip.time_lock", Json{{"clips", {clip_id(e, 0, 0)}}, {"value", false}})["value"], false);

    // A missing clip counts as unlocked: lock, change nothing, still one step.
    const Session before = *e.session();
    // The reply counts the ids that were passed, not the clips found, hence 1 for an id that does
    // not exist.
    EXPECT_EQ(run_ok(e, "clip.edit_lock", Json{{"clips", {999}}}), (Json{{"clips", 1}, {"value", true}}));
    EXPECT_TRUE(*e.session() == before);
    EXPECT_EQ(e.undo_stack().back().title, "Edit Lock/Unlock");
}

TEST(ClipCommandsAttributes, RatingColourGainClamps) {
    Engine e(session_with({{{0, 100}}}));
    const std::uint64_t id = clip_id(e, 0, 0);
    struct Case {
        Json rating;
        int want;
    };
    // 3.5 rounds to 4, 9 is held at 5 and -1 at 0. Text does not count as a number and gives 0, as
    // does leaving the rating out, which is what the null case does.
    for (const Case& c : std::vector<Case>{{3.5, 4}, {9, 5}, {-1, 0}, {"3", 0}, {nullptr, 0}}) {
        Json args{{"clips", {id}}};
        if (!c.rating.is_null()) args["rating"] = c.rating;
        EXPECT_EQ(run_ok(e, "clip.rating", args), (Json{{"rating", c.want}})) << c.rating.dump();
        EXPECT_EQ(clips(e)[0].rating, c.want);
    }

    // Channels are held to 0..255, so 300 becomes 255 and -4 becomes 0. The fractional 12.5 is not
    // rounded but read as 0.
    run_ok(e, "clip.color", Json{{"clips", {id}}, {"color", {300, -4, 12.5}}});
    EXPECT_EQ(clips(e)[0].color, (model::Rgb{255, 0, 0}));
    // Channels missing from a short array are filled with 0.
    run_ok(e, "clip.color", Json{{"clips", {id}}, {"color", {10}}});
    EXPECT_EQ(clips(e)[0].color, (model::Rgb{10, 0, 0}));
    // An explicit null removes the colour, leaving the field empty rather than black.
    run_ok(e, "clip.color", Json{{"clips", {id}}, {"color", nullptr}});
    EXPECT_FALSE(clips(e)[0].color);

    struct GainCase {
        Json args;
        float from, want;
    };
    // Each case first sets the gain to `from`. 50 is held at 36, and a step down from -140 stops
    // at the minimum. With both keys present `db` wins: the result is -6, not -3.
    for (const GainCase& g : std::vector<GainCase>{{{{"db", 50}}, 0.0f, 36.0f},
                                                   {{{"delta_db", -10}}, -140.0f, model::clip_gain_min_db},
                                                   {{{"db", -6}, {"delta_db", 3}}, 0.0f, -6.0f}}) {
        run_ok(e, "clip.gain", Json{{"clips", {id}}, {"db", g.from}});
        Json args = g.args;
        args["clips"] = {id};
        EXPECT_EQ(run_ok(e, "clip.gain", args), (Json{{"clips", 1}}));
        EXPECT_EQ(clips(e)[0].gain_db, g.want) << g.args.dump();
    }
    // The nudge step is 1 dB: 35.5 + 1 would be 36.5 but is held at 36, and the nudge down then
    // gives 35.
    run_ok(e, "clip.gain", Json{{"clips", {id}}, {"db", 35.5}});
    run_ok(e, "clip.gain_nudge_up", Json{{"clips", {id}}});
    EXPECT_EQ(clips(e)[0].gain_db, 36.0f);
    run_ok(e, "clip.gain_nudge_down", Json{{"clips", {id}}});
    EXPECT_EQ(clips(e)[0].gain_db, 35.0f);
    // A number given as text counts as missing, so the error asks for one of the two keys.
    EXPECT_EQ(run_err(e, "clip.gain", Json{{"clips", {id}}, {"db", "6"}}),
              "bad parameters for `clip.gain`: `db` or `delta_db` required");

    {
        Session s = *e.session();
        // Adds an envelope by hand, so that the bypass below has both a gain of 35 dB and envelope
        // points to clear.
        s.track_mut(s.tracks[0].id)->active()->clips.mut()[0].gain_env = {{0, -3.0f}, {50, 0.0f}};
        e.replace_session(std::move(s));
    }
    run_ok(e, "clip.gain_bypass", Json{{"clips", {id}}});
    EXPECT_EQ(clips(e)[0].gain_db, 0.0f);
    EXPECT_TRUE(clips(e)[0].gain_env.empty());
}

TEST(ClipCommandsAttributes, RenameTrimsAndRefusesBlank) {
    Engine e(session_with({{{0, 100}, {200, 100}}}));
    const Json ids{clip_id(e, 0, 0), clip_id(e, 0, 1)};
    // The name ends in U+3000, the ideographic space, so trimming has to handle more than ASCII
    // blanks.
    EXPECT_EQ(run_ok(e, "clip.rename", Json{{"clips", ids}, {"name", "  Verse\u3000"}}), (Json{{"clips", 2}}));
    EXPECT_EQ(clips(e)[0].name, "Verse");
    EXPECT_EQ(clips(e)[1].name, "Verse");
    // The name is trimmed before it is checked, so one made of blanks counts as missing.
    EXPECT_EQ(run_err(e, "clip.rename", Json{{"clips", ids}, {"name", "   "}}),
              "bad parameters for `clip.rename`: `name` required");
}

TEST(ClipCommandsAttributes, LayeringReordersTheList) {
    Engine e(session_with({{{0, 100}, {50, 100}, {80, 10}}, {{0, 10}}}));
    const std::uint64_t first = clip_id(e, 0, 0);
    // List order is layer order with the front clip last, so the clip at 0 moves behind 50 and 80
    // in the list.
    run_ok(e, "clip.bring_to_front", Json{{"clips", {first}}});
    EXPECT_EQ(starts(e), (std::vector<std::int64_t>{50, 80, 0}));
    // Index 1 now holds the clip at 80, which moves to the head of the list.
    run_ok(e, "clip.send_to_back", Json{{"clips", {clip_id(e, 0, 1)}}});
    EXPECT_EQ(starts(e), (std::vector<std::int64_t>{80, 50, 0}));
    // Bringing every clip to front keeps their relative order.
    run_ok(e, "clip.bring_to_front", Json{{"clips", {clip_id(e, 1, 0)}}});
    EXPECT_EQ(starts(e, 1), (std::vector<std::int64_t>{0}));
}

TEST(ClipCommandsAttributes, GroupsAndRegroupTie) {
    Session s = session_with({{{0, 100}, {200, 100}, {400, 100}}});
    model::Playlist extra;
    extra.name = "alt";
    Clip hidden = Clip::make(s.alloc_id(), "h", 0, 10, model::AudioContent{clip_source_id, 0});
    // This clip sits in an inactive playlist. Its group shows which commands reach beyond the
    // active one.
    hidden.group = 77;
    extra.clips.push_back(hidden);
    s.track_mut(s.tracks[0].id)->playlists.push_back(extra);
    Engine e(std::move(s));
    const std::uint64_t a = clip_id(e, 0, 0), b = clip_id(e, 0, 1), c = clip_id(e, 0, 2);

    EXPECT_EQ(run_err(e, "clip.group", Json{{"clips", {a}}}),
              "bad parameters for `clip.group`: select two or more clips");
    // Group ids come from the session's id counter: the new group takes the current value and the
    // counter moves on by one.
    const std::uint64_t next = e.session()->next_id;
    EXPECT_EQ(run_ok(e, "clip.group", Json{{"clips", {a, b}}}), (Json{{"group", next}}));
    EXPECT_EQ(e.session()->next_id, next + 1);
    EXPECT_EQ(clips(e)[0].group, next);

    // Overwrites the groups of the three clips in the active playlist, so each regroup case starts
    // from a known state.
    const auto set_groups = [&](std::optional<std::uint64_t> ga, std::optional<std::uint64_t> gb,
                                std::optional<std::uint64_t> gc) {
        Session m = *e.session();
        auto& list = m.track_mut(m.tracks[0].id)->active()->clips.mut();
        list[0].group = ga;
        list[1].group = gb;
        list[2].group = gc;
        e.replace_session(std::move(m));
    };
    set_groups(7, 7, 9);
    // The group that most targets already have wins: 7 occurs twice and 9 once.
    EXPECT_EQ(run_ok(e, "clip.regroup", Json{{"clips", {a, b, c}}}), (Json{{"clips", 3}, {"group", 7}}));
    set_groups(7, 9, std::nullopt);
    // With one clip each in 7 and 9 the tie goes to 9, although 7 comes first. Here the missing id
    // 999 is skipped, so the reply counts 2 clips.
    EXPECT_EQ(run_ok(e, "clip.regroup", Json{{"clips", {a, b, 999}}}), (Json{{"clips", 2}, {"group", 9}}));
    set_groups(std::nullopt, std::nullopt, std::nullopt);
    const std::uint64_t fresh = e.session()->next_id;
    // No target has a group, so a new id is taken from the counter.
    EXPECT_EQ(run_ok(e, "clip.regroup", Json{{"clips", {a, c}}})["group"], fresh);
    EXPECT_EQ(run_err(e, "clip.regroup", Json{{"clips", {a}}}),
              "bad parameters for `clip.regroup`: select two or more clips");

    // Only the named clip leaves the group; its former partner and the clip in the inactive
    // playlist keep theirs.
    run_ok(e, "clip.ungroup", Json{{"clips", {a}}});
    EXPECT_FALSE(clips(e)[0].group);
    EXPECT_EQ(clips(e)[2].group, fresh);
    EXPECT_EQ(e.session()->tracks[0].playlists[1].clips[0].group, 77u);
    // Takes no ids and clears the groups in inactive playlists too.
    run_ok(e, "clip.ungroup_all", Json::object());
    EXPECT_FALSE(clips(e)[2].group);
    EXPECT_FALSE(e.session()->tracks[0].playlists[1].clips[0].group);
}

TEST(ClipCommandsAttributes, NothingSelectedIsNotAvailable) {
    Engine e(session_with({{{0, 100}}}));
    // With no `clips` argument the selection would be used. It is empty, so the command is refused
    // as unavailable rather than for bad parameters.
    const CommandResult r = e.run_command("clip.rating", Json{{"rating", 2}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "`clip.rating` is not available: nothing is selected");
}

// ---- loops ------------------------------------------------------------------------------

TEST(ClipCommandsLoops, LoopCounts) {
    // `loops` in the reply counts the added copies, while `count` in the arguments includes the
    // original.
    struct Case {
        Json args;
        std::int64_t length;
        std::uint64_t loops;
    };
    // No arguments give 3 copies. A count of 2.5 rounds to 3 passes, so 2 copies, and 5000 is held
    // at 512 passes, so 511. A length of 3500 fits three whole passes of 1000, so 2 copies; one
    // shorter than the clip adds none. The length route stops at 1000 copies.
    for (const Case& c : std::vector<Case>{{Json::object(), 1000, 3},
                                           {{{"count", 1}}, 1000, 0},
                                           {{{"count", 0}}, 1000, 0},
                                           {{{"count", -3}}, 1000, 0},
                                           {{{"count", 2.5}}, 1000, 2},
                                           {{{"count", 5000}}, 1000, 511},
                                           {{{"length", 3500}}, 1000, 2},
                                           {{{"length", 500}}, 1000, 0},
                                           {{{"length", 10'000'000}}, 1, 1000}}) {
        Engine e(session_with({{{5000, c.length}}}));
        Json args = c.args;
        args["clips"] = {clip_id(e, 0, 0)};
        EXPECT_EQ(run_ok(e, "clip.loop", args), (Json{{"loops", c.loops}})) << c.args.dump();
        // Fatal, so the loop below runs only on a list of the expected size.
        ASSERT_EQ(clips(e).size(), c.loops + 1);
        for (std::size_t k = 0; k < clips(e).size(); ++k) {
            // Copies follow each other without gaps: pass k starts at 5000 + k * length.
            EXPECT_EQ(clips(e)[k].start, 5000 + static_cast<std::int64_t>(k) * c.length);
            EXPECT_TRUE(clips(e)[k].same_material(clips(e)[0]));
        }
        EXPECT_EQ(e.undo_stack().back().title, "Loop...");
    }
    Engine e(session_with({{{5000, 1000}}}));
    // With the clip selected first, the loop command needs no ids.
    e.run_command("edit.select", Json{{"clips", {clip_id(e, 0, 0)}}});
    run_ok(e, "clip.loop", Json::object());
    EXPECT_EQ(starts(e), (std::vector<std::int64_t>{5000, 6000, 7000, 8000}));
}

TEST(ClipCommandsLoops, LoopCutsALaterClipAndReachesTheEnd) {
    Engine e(session_with({{{0, 1000}, {2500, 1000}}}));
    // Three passes fill 0 to 3000. The last one covers 2500 to 3000 of the later clip, so only its
    // final 500 samples remain, starting at 3000.
    run_ok(e, "clip.loop", Json{{"clips", {clip_id(e, 0, 0)}}, {"count", 3}});
    EXPECT_EQ(starts(e), (std::vector<std::int64_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(clips(e)[3].length, 500);

    // The clip ends exactly at 2^40, and a copy is still allowed to start at that position.
    const std::int64_t far = std::int64_t{1} << 40;
    Engine edge(session_with({{{far - 1000, 1000}}}));
    EXPECT_EQ(run_ok(edge, "clip.loop", Json{{"clips", {clip_id(edge, 0, 0)}}, {"count", 2}})["loops"], 1);
    EXPECT_EQ(starts(edge), (std::vector<std::int64_t>{far - 1000, far}));
    // Checks only that some error text comes back, not its wording.
    EXPECT_EQ(run_err(edge, "clip.loop", Json{{"clips", {clip_id(edge, 0, 0)}}, {"length", "nonsense"}}).empty(),
              false);
}

TEST(ClipCommandsLoops, UnloopModes) {
    // Builds a chain of one original and three copies, puts all four in group 5 and selects the
    // last two. It returns a session, so each mode runs in its own engine on the same starting
    // state.
    const auto looped = [] {
        Engine e(session_with({{{0, 1000}}}));
        e.run_command("clip.loop", Json{{"clips", {clip_id(e, 0, 0)}}, {"count", 4}});
        Session s = *e.session();
        for (Clip& c : s.track_mut(s.tracks[0].id)->active()->clips.mut()) c.group = 5;
        s.edit.selected_clips = {s.tracks[0].active()->clips[2].id, s.tracks[0].active()->clips[3].id};
        return s;
    };
    {
        Engine e(looped());
        const std::uint64_t original = clip_id(e, 0, 0);
        // Naming two of the copies acts on the whole chain: all three copies go, and the original
        // keeps its id and group. Ids of removed clips must leave the selection too.
        EXPECT_EQ(run_ok(e, "clip.unloop", Json{{"clips", {clip_id(e, 0, 2), clip_id(e, 0, 3)}}}),
                  (Json{{"copies", 3}, {"removed", true}}));
        ASSERT_EQ(clips(e).size(), 1u);
        EXPECT_EQ(clips(e)[0].id, original);
        EXPECT_EQ(clips(e)[0].group, 5u);
        EXPECT_TRUE(e.session()->edit.selected_clips.empty());
    }
    {
        Engine e(looped());
        // Flatten keeps all four clips and the selection; only the group is cleared, which leaves
        // them as independent clips.
        EXPECT_EQ(run_ok(e, "clip.unloop", Json{{"clips", {clip_id(e, 0, 1)}}, {"mode", "flatten"}}),
                  (Json{{"copies", 3}, {"removed", false}}));
        ASSERT_EQ(clips(e).size(), 4u);
        for (const Clip& c : clips(e)) EXPECT_FALSE(c.group);
        EXPECT_EQ(e.session()->edit.selected_clips.size(), 2u);
    }
    Engine e(looped());
    // Mode names are case-sensitive.
    EXPECT_EQ(run_err(e, "clip.unloop", Json{{"clips", {clip_id(e, 0, 1)}}, {"mode", "Flatten"}}),
              "bad parameters for `clip.unloop`: unknown mode `Flatten`");

    // Adjacent clips playing the source at other offsets are no chain.
    Session s = session_with({{{0, 1000}, {1000, 1000}}});
    std::get<model::AudioContent>(s.track_mut(s.tracks[0].id)->active()->clips.mut()[1].content).offset = 1000;
    Engine single(std::move(s));
    EXPECT_EQ(run_err(single, "clip.unloop", Json{{"clips", {clip_id(single, 0, 0)}}}),
              "bad parameters for `clip.unloop`: the selection is not a looped clip");
}

// ---- clearing clips and files ------------------------------------------------------------

TEST(ClipCommandsClear, MessagesInOrderAndEveryPlaylist) {
    // Track 0: clips 2 and 3 play source 1000; an inactive playlist holds a
    // third user of it.
    Session s = session_with({{{0, 100}, {200, 100}}});
    // A second source that no clip uses; it must survive when the first one is cleared.
    model::Source other;
    other.id = 2000;
    other.name = "other";
    s.sources.push_back(other);
    s.sources.mut()[0].name = "Gtr.wav";
    model::Playlist alt;
    alt.name = "alt";
    const std::uint64_t hidden = s.alloc_id();
    alt.clips.push_back(Clip::make(hidden, "h", 0, 10, model::AudioContent{clip_source_id, 0}));
    s.track_mut(s.tracks[0].id)->playlists.push_back(alt);
    Engine e(std::move(s));
    const std::uint64_t a = clip_id(e, 0, 0), b = clip_id(e, 0, 1);
    const std::string p = "bad parameters for `clip.clear`: ";

    // Both arguments are wrong here, and the error for `clips` comes first.
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"clips", nullptr}, {"sources", 3}}), p + "`clips` must be an array of ids");
    // A negative number already fails the check on the array's form, before any lookup.
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"clips", {a}}, {"sources", {-1}}}), p + "`sources` must be an array of ids");
    // Both ids are unknown; clips are looked up before sources.
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"clips", {999}}, {"sources", {7}}}), p + "no clip with id 999");
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"sources", {7}}}), p + "no audio file with id 7");
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"clips", Json::array()}}),
              p + "nothing to clear: pass `clips` or `sources`, or select them in the Clip List");
    // The count covers two clips in the active playlist and one in the inactive one.
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"sources", {clip_source_id}}}),
              p + "`Gtr.wav` is used by 3 clips on the timeline; pass `with_clips: true` to remove them too");
    // Clips cleared by the same call do not count as users, which leaves only the hidden one. The
    // number 1 does not pass for `with_clips: true`.
    EXPECT_EQ(run_err(e, "clip.clear", Json{{"clips", {a, b}}, {"sources", {clip_source_id}}, {"with_clips", 1}}),
              p + "`Gtr.wav` is used by 1 clip on the timeline; pass `with_clips: true` to remove them too");

    // A repeated id counts once, and clips in inactive playlists can be cleared by id.
    EXPECT_EQ(run_ok(e, "clip.clear", Json{{"clips", {hidden, hidden}}}), (Json{{"clips", 1}, {"sources", 0}}));
    EXPECT_TRUE(e.session()->tracks[0].playlists[1].clips.empty());
    EXPECT_EQ(e.undo_stack().back().title, "Clear Clips");
    // The hidden user is gone and the other two are named here, so the source can go without
    // `with_clips`.
    EXPECT_EQ(run_ok(e, "clip.clear", Json{{"clips", {a, b}}, {"sources", {clip_source_id}}}),
              (Json{{"clips", 2}, {"sources", 1}}));
    EXPECT_TRUE(clips(e).empty());
    ASSERT_EQ(e.session()->sources.size(), 1u);
    EXPECT_EQ(e.session()->sources[0].id, 2000u);
}

TEST(ClipCommandsClear, SelectionIsTheDefault) {
    Session s = session_with({{{0, 100}, {200, 100}}});
    Engine e(std::move(s));
    const CommandResult none = e.run_command("clip.clear", Json::object());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "`clip.clear` is not available: select clips or files in the Clip List");
    const std::uint64_t a = clip_id(e, 0, 0);
    run_ok(e, "edit.select", Json{{"clips", {a}}}, false);
    // Takes the selected clip as its target and also drops it from the selection.
    EXPECT_EQ(run_ok(e, "clip.clear", Json::object()), (Json{{"clips", 1}, {"sources", 0}}));
    EXPECT_TRUE(e.session()->edit.selected_clips.empty());
    ASSERT_EQ(clips(e).size(), 1u);
    EXPECT_NE(clips(e)[0].id, a);
}

// ---- utilities --------------------------------------------------------------------------

TEST(ClipCommandsUtilities, OptionsAndViewFlags) {
    Engine e(session_with({}));
    // Text is not a boolean, so `value` is ignored and the option flips from unset to on. The next
    // call flips it back, and an explicit false then leaves it off.
    EXPECT_EQ(toggle_option(e, Json{{"value", "yes"}}, "opt.a"), (Json{{"flag", "opt.a"}, {"value", true}}));
    EXPECT_EQ(toggle_option(e, Json::object(), "opt.a"), (Json{{"flag", "opt.a"}, {"value", false}}));
    EXPECT_EQ(toggle_option(e, Json{{"value", false}}, "opt.a"), (Json{{"flag", "opt.a"}, {"value", false}}));
    EXPECT_EQ(toggle_option(e, Json{{"value", true}}, "opt.a")["value"], true);
    // An option is stored as the presence of its name in the flag set.
    EXPECT_TRUE(e.session()->edit.flags.value().contains("opt.a"));

    const std::vector<std::string_view> group{"view.x", "view.y"};
    set_view_flags(e, group, true);
    // Turns `view.z` on and the group off. `view.z` is not a member of the group, so turning the
    // group off again below leaves it set.
    EXPECT_EQ(set_exclusive_view_flag(e, "view.z", group), (Json{{"flag", "view.z"}, {"value", true}}));
    EXPECT_FALSE(e.session()->edit.flags.value().contains("view.x"));
    EXPECT_EQ(set_view_flags(e, group, false), (Json{{"flags", {"view.x", "view.y"}}, {"value", false}}));
    EXPECT_TRUE(e.session()->edit.flags.value().contains("view.z"));
}

TEST(ClipCommandsUtilities, SettingsTextsAndPlaylists) {
    model::EditState edit;
    // Text settings live in the flag set as "key=value". The whole key up to the equals sign must
    // match, so "a" does not find "ab=1".
    edit.flags.insert("ab=1");
    EXPECT_FALSE(setting_text(edit, "a"));
    EXPECT_EQ(setting_text(edit, "ab"), "1");

    edit.flags.insert("disk.root=");
    // The text is trimmed, and the old entry for the key is removed, since otherwise the set would
    // hold two values for it.
    set_setting_text(edit, "disk.root", "  /x  ");
    EXPECT_EQ(setting_text(edit, "disk.root"), "/x");
    EXPECT_FALSE(edit.flags.value().contains("disk.root="));
    std::string long_text;
    // Each of these characters takes two bytes in UTF-8. The 250 characters are cut to 200, which
    // is 400 bytes, so the limit counts characters and does not split one.
    for (int i = 0; i < 250; ++i) long_text += "\u00e9";
    set_setting_text(edit, "k", long_text);
    EXPECT_EQ(setting_text(edit, "k")->size(), 400u);
    // Blank text removes the setting instead of storing an empty value.
    set_setting_text(edit, "k", "   ");
    EXPECT_FALSE(setting_text(edit, "k"));

    Json args{{"volume_db", 40}, {"text", 2}};
    // 40 is held at the upper bound of 12. The return value tells whether the argument was a
    // number, so the text "3" further down gives false.
    EXPECT_TRUE(set_clamped_setting(edit, args, "volume_db", "click.volume_db", -60, 12));
    EXPECT_EQ(edit.values.value().at("click.volume_db"), 12.0);
    EXPECT_FALSE(set_clamped_setting(edit, Json{{"volume_db", "3"}}, "volume_db", "x", -60, 12));

    Session s = session_with({{}});
    const std::uint64_t t = s.tracks[0].id;
    model::Playlist second;
    second.name = "b";
    // With a second playlist on the track, the valid target indexes are 0 and 1.
    s.track_mut(t)->playlists.push_back(second);
    const std::string key = fmt::format("playlist.target.{}", t);
    // The index is stored as a double and cut to a whole number, so 1.9 means 1 and -0.0 means 0.
    // Negative values, 2.0, which is past the end, and NaN give no target.
    for (const auto& [v, want] : std::vector<std::pair<double, std::optional<std::size_t>>>{
             {1.9, 1}, {-0.0, 0}, {-1.0, std::nullopt}, {2.0, std::nullopt}, {NAN, std::nullopt}}) {
        s.edit.values[key] = v;
        EXPECT_EQ(target_playlist(s, t), want) << v;
    }
    EXPECT_FALSE(target_playlist(s, t + 99));
}

TEST(ClipCommandsUtilities, GainEnvelope) {
    Clip c = Clip::make(1, "c", 0, 1000, model::AudioContent{});
    // A flat envelope is folded into the clip gain and leaves no points.
    c.set_gain_envelope({{0, -6.0f}, {1000, -6.0f}});
    EXPECT_EQ(c.gain_db, -6.0f);
    EXPECT_TRUE(c.gain_env.empty());
    // Points are sorted, levels are clamped, and the first of two points at 10 wins. Positions
    // outside 0..1000 and NaN levels are dropped, so two of the six remain.
    c.set_gain_envelope({{10, -200.0f}, {0, 50.0f}, {10, 0.0f}, {-1, 3.0f}, {1001, 3.0f}, {5, NAN}});
    EXPECT_EQ(c.gain_db, 0.0f);
    EXPECT_EQ(c.gain_env, (std::vector<model::GainPoint>{{0, 36.0f}, {10, model::clip_gain_min_db}}));
    // Levels are interpolated linearly in dB: position 5 is halfway between 36 at 0 and -144 at
    // 10, which gives -54.
    EXPECT_EQ(c.gain_db_at(5).envelope_db, -54.0f);
    // Beyond the last point its level holds.
    EXPECT_EQ(c.gain_db_at(500).envelope_db, model::clip_gain_min_db);
    c.set_gain_envelope({});
    EXPECT_EQ(c.gain_db, 0.0f);
    // With no points the envelope contributes 0 dB, so the total is the clip gain alone.
    c.gain_db = 3.0f;
    EXPECT_EQ(c.gain_db_at(7).total_db, 3.0f);
    EXPECT_EQ(c.gain_db_at(7).envelope_db, 0.0f);
}

TEST(ClipCommandsUtilities, StretchToLength) {
    Session s = session_with({{{0, 48000}}});
    audio_io::AudioBuffer tone;
    tone.sample_rate = 48000;
    tone.channels.assign(2, std::vector<float>(48000));
    for (std::size_t i = 0; i < 48000; ++i) tone.channels[0][i] = tone.channels[1][i] = std::sin(0.05f * i);
    const std::uint64_t src = add_audio_source(s, "tone.wav", tone, std::nullopt, model::FileFormat::Wav);
    Clip clip = Clip::make(s.alloc_id(), "Gtr", 0, 48000, model::AudioContent{src, 0});

    // 4000 / 48000 is about 0.083, below the smallest ratio of 0.1.
    const auto ratio = stretch_clip_to_length(s, "clip.x", clip, 4000);
    ASSERT_FALSE(ratio);
    EXPECT_EQ(ratio.error().message(), "bad parameters for `clip.x`: stretch ratio 0.083 is outside 0.1..10");
    // A length of 0 would break the ratio limit as well, but the length is checked first and gives
    // its own message.
    const auto zero = stretch_clip_to_length(s, "clip.x", clip, 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(),
              "bad parameters for `clip.x`: the target length must be between 1 sample and 3600 s");

    // 60001 is no round multiple of the clip length, so a render that is off by a sample would
    // show in either channel.
    const auto made = stretch_clip_to_length(s, "clip.x", clip, 60001);
    // The result has two layers: the outer one is success or error, the inner one the id of the
    // new source, if one was made.
    ASSERT_TRUE(made && *made);
    const auto& audio = *s.audio_map.at(**made);
    ASSERT_EQ(audio.channels.size(), 2u);
    EXPECT_EQ(audio.channels[0].size(), 60001u);
    EXPECT_EQ(audio.channels[1].size(), 60001u);
    // The new source is named after the clip, not after the source file.
    EXPECT_EQ(std::as_const(s).sources.back().name, "Gtr-TCE");

    Clip midi = Clip::make(s.alloc_id(), "m", 0, 100, model::MidiContent{});
    // A MIDI clip has no audio to stretch; that is a success without a source, not an error.
    const auto none = stretch_clip_to_length(s, "clip.x", midi, 50);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(ClipCommandsUtilities, FileCommandHelpers) {
    // Text comes back without its quotes, and other values as their JSON text.
    EXPECT_EQ(json_value_text(Json("abc")), "abc");
    EXPECT_EQ(json_value_text(Json(24)), "24");
    // Only the enclosing pair goes: an escaped quote at the end stays.
    EXPECT_EQ(json_value_text(Json("say \"hi\"")), "say \\\"hi\\\"");
    EXPECT_EQ(unsupported_bounce_format("mp3").message(),
              "bad parameters for `file.bounce_mix`: cannot write `mp3` files (supported: wav, aif, aiff, flac)");
    EXPECT_EQ(io_failure_error("/a/b.wav", "No space left on device").message(), "/a/b.wav: No space left on device");

    Session s;
    model::Bus drums;
    drums.id = 42;
    drums.name = "Drums";
    s.busses.push_back(drums);
    Engine e(std::move(s));
    // The name is trimmed and compared without regard to case. `main` gives no bus id, and so does
    // a value that is not text.
    EXPECT_EQ(bounce_source_arg(e, Json{{"source", "  MAIN "}}).value(), std::nullopt);
    EXPECT_EQ(bounce_source_arg(e, Json{{"source", 3}}).value(), std::nullopt);
    EXPECT_EQ(bounce_source_arg(e, Json{{"source", "drums"}}).value(), 42u);
    // The error quotes the name after trimming.
    EXPECT_EQ(bounce_source_arg(e, Json{{"source", " Keys "}}).error().message(),
              "bad parameters for `file.bounce_mix`: unknown bus `Keys`");
}

TEST(ClipCommandsUtilities, ReplaceClip) {
    Session s = session_with({{{0, 100}, {150, 100}, {400, 10}}});
    const std::uint64_t t = s.tracks[0].id;
    // Works on a copy, so the clip in the session is unchanged until `replace_clip` puts the new
    // one in.
    Clip moved = s.tracks[0].active()->clips[0];
    moved.start = 200;
    // The clip now covers 200 to 300 and cuts the one at 150 down to 50 samples. The list is back
    // in order of start, so the moved clip comes second.
    s.replace_clip(t, moved.id, moved);
    const auto& list = s.tracks[0].active()->clips;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].start, 150);
    EXPECT_EQ(list[0].length, 50);
    EXPECT_EQ(list[1].id, moved.id);
    EXPECT_EQ(list[2].start, 400);
    const Session copy = s;
    // An unknown track leaves the session as it was.
    s.replace_clip(t + 99, moved.id, moved);
    EXPECT_TRUE(s == copy);
}

}  // namespace
}  // namespace wavelark::engine
