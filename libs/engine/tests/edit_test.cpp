// The edit family through the dispatcher: each case runs a command on a
// small session, checks the result, and that undo restores the session
// exactly and redo brings the result back.

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "command_test_support.hpp"

namespace wavelark::engine {
namespace {

using model::Clip;
using model::Session;
using test::clips;
using test::spans;
using test::track_id_at;

using test::session_with;

using test::Spans;

// Runs a command that must succeed; checks undo gives back the session
// before it exactly and redo the session after it.
Json edit_ok(Engine& e, std::string_view name, const Json& args, bool undoable = true) {
    // Taken by value before the command runs, so the comparisons below look at a separate session
    // and not at the one the engine goes on to change.
    const Session before = *e.session();
    // The stack's size is how the helper learns whether the command recorded an undo step: a size
    // one larger afterwards means it did.
    const std::size_t steps = e.undo_stack().size();
    CommandResult r = e.run_command(name, args);
    EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message());
    // A null result makes the caller's comparison with the expected JSON fail too, and skips an
    // undo that would otherwise act on some earlier step.
    if (!r) return Json();
    // The round trip is skipped when no step was added, as with `edit.copy` or an edit that found
    // nothing to change, since `edit.undo` would then take back an earlier command. Callers pass
    // false for `undoable` to leave it out altogether. Because redo comes last, the session ends
    // as the command left it and a test can chain further edits.
    if (undoable && e.undo_stack().size() == steps + 1) {
        const Session after = *e.session();
        EXPECT_TRUE(e.run_command("edit.undo", Json::object()).has_value());
        EXPECT_TRUE(*e.session() == before) << name << ": undo";
        EXPECT_TRUE(e.run_command("edit.redo", Json::object()).has_value());
        EXPECT_TRUE(*e.session() == after) << name << ": redo";
    }
    // The result is the command's own, taken before undo and redo ran, so it still describes the
    // first run.
    return *r;
}

// A failing command leaves the session as it was.
std::string edit_err(Engine& e, std::string_view name, const Json& args) {
    const Session before = *e.session();
    CommandResult r = e.run_command(name, args);
    EXPECT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(*e.session() == before) << name;
    // An unexpected success gives an empty string, which matches none of the messages the tests
    // expect, so the caller's check fails along with the one above.
    return r ? std::string() : r.error().message();
}

TEST(EditCommandsTable, FiftyThreeRowsWithTheListedHandlers) {
    std::size_t listed = 0;
    // Rows are counted by their name prefix, so adding or removing an `edit.` command changes the
    // total and the number below has to change with it. `edit.copy_audio_as_midi` has the prefix
    // but is left out of the count.
    for (const CommandSpec& row : command_catalog())
        if (row.name.starts_with("edit.") && row.name != "edit.copy_audio_as_midi") ++listed;
    // The 53 rows of the edit table and the 36 of the special edit table.
    EXPECT_EQ(listed, 89u);
    // The assertion stops the test on a missing row, since the next line dereferences the pointer
    // that was looked up.
    ASSERT_NE(find_command("edit.clear"), nullptr);
    EXPECT_EQ(find_command("edit.clear")->title, "Clear");
    ASSERT_NE(find_command("edit.separate_at_transients"), nullptr);
    ASSERT_NE(find_command("edit.cut"), nullptr);
    EXPECT_EQ(find_command("edit.cut")->title, "Cut");
}

TEST(EditCommandsClipboard, ThreeEntriesPastedOntoFiveTracks) {
    // Tracks 0 to 2 are the source and the last of them is empty; tracks 3 and 4 exist to show
    // what happens when there are more targets than entries.
    Engine e(session_with({{{0, 100}}, {{0, 100}, {200, 50}}, {}, {}, {}}));
    // The empty track still takes a place in the clipboard. Had it been dropped, the paste below
    // would cycle through two entries and tracks 3 and 4 would receive different clips.
    const Json copied = edit_ok(e, "edit.copy", {{"tracks", {track_id_at(e, 0), track_id_at(e, 1), track_id_at(e, 2)}}, {"start", 0}, {"end", 300}});
    EXPECT_EQ(copied, Json({{"clips", 3}, {"length", 300}}));
    EXPECT_EQ(e.undo_stack().size(), 0u);
    Json all = Json::array();
    for (std::size_t i = 0; i < 5; ++i) all.push_back(track_id_at(e, i));
    const Json pasted = edit_ok(e, "edit.paste", {{"tracks", all}, {"at", 1000}});
    // Entries are dealt to the targets in turn and start over when they run out: the five tracks
    // take entries 0, 1, 2, 0, 1, which hold 1, 2, 0, 1 and 2 clips, six in all.
    EXPECT_EQ(pasted, Json({{"pasted", 1 + 2 + 0 + 1 + 2}}));
    EXPECT_EQ(spans(e, 3), (Spans{{1000, 100}}));
    EXPECT_EQ(spans(e, 4), (Spans{{1000, 100}, {1200, 50}}));
    // The selection spans the copied length of 300 from the paste position, not the extent of the
    // clips, the last of which ends at 1250.
    EXPECT_EQ(e.session()->edit.selection, (model::Range{1000, 1300}));
    EXPECT_EQ(e.undo_stack().back().title, "Paste");
}

TEST(EditCommandsClipboard, ShuffleAndSlipCutWithAutomation) {
    for (const auto mode : {model::EditMode::Shuffle, model::EditMode::Slip}) {
        Session s = session_with({{{0, 1000}, {2000, 1000}}});
        // The mode is the one difference between the two passes. Shuffle closes the gap a cut
        // leaves, while Slip leaves it open.
        s.edit.edit_mode = mode;
        auto& lane = s.tracks.mut(0).automation_lane_mut(model::AutoParam::volume());
        lane.set_point(0, 0.0f);
        // This point lies inside the range that is cut, so it has to leave with the cut and return
        // with the paste; the last check of the loop looks for it at 600.
        lane.set_point(600, -10.0f);
        lane.set_point(1000, -20.0f);
        lane.set_point(3000, -30.0f);
        Engine e(std::move(s));
        // Both values are read before the cut because the lane is different afterwards. They sit
        // on either side of the removed range and should survive in both modes, though 1500 may
        // end up at a new position.
        const float before_at_400 = e.session()->tracks[0].automation[0].value_at(400, 0);
        const float before_at_1500 = e.session()->tracks[0].automation[0].value_at(1500, 0);
        const Json r = edit_ok(e, "edit.cut", {{"tracks", {track_id_at(e, 0)}}, {"start", 500}, {"end", 1500}});
        // One clip is counted, the piece from 500 to 1000. The length is that of the range, 1000,
        // although its second half is empty.
        EXPECT_EQ(r, Json({{"clips", 1}, {"length", 1000}}));
        EXPECT_EQ(e.undo_stack().back().title, "Cut");
        EXPECT_EQ(e.session()->edit.selection, (model::Range{500, 500}));
        const auto& cut_lane = e.session()->tracks[0].automation[0];
        EXPECT_FLOAT_EQ(cut_lane.value_at(400, 0), before_at_400);
        if (mode == model::EditMode::Shuffle) {
            // What lay after the cut moves left by the 1000 samples removed: the clip at 2000
            // lands at 1000, the volume from 1500 is now found at 500, and the point at 3000 is
            // now at 2000.
            EXPECT_EQ(spans(e, 0), (Spans{{0, 500}, {1000, 1000}}));
            EXPECT_FLOAT_EQ(cut_lane.value_at(500, 0), before_at_1500);
            EXPECT_FLOAT_EQ(cut_lane.value_at(2000, 0), -30.0f);
        } else {
            // Nothing after the range moves, so the second clip and the volume from 1500 onwards
            // are found where they were.
            EXPECT_EQ(spans(e, 0), (Spans{{0, 500}, {2000, 1000}}));
            EXPECT_FLOAT_EQ(cut_lane.value_at(1500, 0), before_at_1500);
            EXPECT_FLOAT_EQ(cut_lane.value_at(3000, 0), -30.0f);
        }
        // Paste back at 500: Shuffle opens the room again, Slip covers.
        edit_ok(e, "edit.paste", {{"tracks", {track_id_at(e, 0)}}, {"at", 500}});
        // Both modes reach the same layout by different ways. Shuffle pushes the clip at 1000
        // right by the pasted length of 1000, back to 2000; in Slip that clip never moved.
        if (mode == model::EditMode::Shuffle)
            EXPECT_EQ(spans(e, 0), (Spans{{0, 500}, {500, 500}, {2000, 1000}}));
        else
            EXPECT_EQ(spans(e, 0), (Spans{{0, 500}, {500, 500}, {2000, 1000}}));
        EXPECT_FLOAT_EQ(e.session()->tracks[0].automation[0].value_at(600, 0), -10.0f);
    }
}

TEST(EditCommandsClipboard, RepeatToFillAndEmptyCopies) {
    Engine e(session_with({{{0, 144000}}}));
    edit_ok(e, "edit.copy", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 144000}});
    // The track is emptied by replacing the session rather than by a command, and the fill below
    // shows that the clipboard outlives the replacement.
    Session s = *e.session();
    s.track_mut(track_id_at(e, 0))->active()->clips = std::vector<Clip>{};
    e.replace_session(std::move(s));
    const Json r = edit_ok(e, "edit.paste_repeat_to_fill", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 480000}});
    // 480000 / 144000 is 3.33, so a fourth copy is needed. It starts at 432000 and is trimmed to
    // the 48000 samples that are left.
    EXPECT_EQ(r, Json({{"repeats", 4}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 144000}, {144000, 144000}, {288000, 144000}, {432000, 48000}}));
    // A copy of an empty range keeps the clipboard pasteable.
    edit_ok(e, "edit.copy", {{"tracks", {track_id_at(e, 0)}}, {"start", 600000}, {"end", 600010}});
    // With nothing on the clipboard but an empty entry, pasting succeeds and reports 0 clips
    // instead of failing.
    EXPECT_EQ(edit_ok(e, "edit.paste", {{"tracks", {track_id_at(e, 0)}}}), Json({{"pasted", 0}}));
    // Cutting is stricter than copying an area without clips: a range of zero length is an error.
    EXPECT_EQ(edit_err(e, "edit.cut", {{"tracks", {track_id_at(e, 0)}}, {"start", 5}, {"end", 5}}),
              "bad parameters for `edit.cut`: selection is empty");
}

TEST(EditCommandsSeparate, IdsHandedOutLastReservedFirst) {
    Session s = session_with({{{0, 100}, {10, 100}, {20, 100}}});
    // A known counter makes the new ids predictable: three splits take 10, 11 and 12 and leave it
    // at 13.
    s.next_id = 10;
    Engine e(std::move(s));
    const std::vector<std::uint64_t> old = {clips(e, 0)[0].id, clips(e, 0)[1].id, clips(e, 0)[2].id};
    EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track_id_at(e, 0)}}, {"at", 50}}), Json({{"separated", 3}}));
    EXPECT_EQ(e.session()->next_id, 13u);
    std::vector<std::uint64_t> right;
    // The right-hand pieces are told from the left-hand ones by their start, which is the split
    // position for all three.
    for (const Clip& c : clips(e, 0))
        if (c.start == 50) right.push_back(c.id);
    EXPECT_EQ(right, (std::vector<std::uint64_t>{10, 11, 12}));  // sorted by id at equal starts
    // Finds a clip by id and returns a copy of it, so each check reads the session as it is at
    // that moment.
    const auto by_id = [&](std::uint64_t id) { return *e.session()->find_clip(id)->clip; };
    // Ids go out in reverse: the clip from 0 to 100 gets 12, the one from 10 to 110 gets 11, and
    // the one from 20 to 120 gets 10. The left-hand pieces keep the ids they had.
    EXPECT_EQ(by_id(12).end(), 100);  // the first straddling clip's right piece
    EXPECT_EQ(by_id(10).end(), 120);
    EXPECT_EQ(by_id(old[0]).length, 50);
    // At a clip's edge nothing splits and no id is used.
    EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track_id_at(e, 0)}}, {"at", 0}}), Json({{"separated", 0}}));
    EXPECT_EQ(e.session()->next_id, 13u);
}

// A counter at the end of the ids (a document from outside) gave both
// right-hand pieces of a crossfade one id: a rename reached only the first.
TEST(EditCommandsSeparate, ASpentCounterGivesEveryPieceItsOwnId) {
    struct Case {
        std::uint64_t next_id;
        bool largest_id_in_use;
    };
    // The counter starts with no valid id left, with exactly one left when two are needed, with
    // none left while a marker holds the largest id, and at the end of the integer's range, where
    // adding one would wrap to 0.
    const Case cases[] = {{model::largest_valid_id + 1, false},
                          {model::largest_valid_id, false},
                          {model::largest_valid_id + 1, true},
                          {std::numeric_limits<std::uint64_t>::max(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.next_id << (c.largest_id_in_use ? " with the largest id in use" : ""));
        Session s = session_with({{{0, 100}, {10, 100}}});  // overlapping at 50
        s.next_id = c.next_id;
        if (c.largest_id_in_use) {
            model::MemoryLocation top;
            top.id = model::largest_valid_id;
            // A marker is used as the holder to show that new clip ids must also keep clear of ids
            // belonging to other kinds of object.
            s.markers.push_back(top);
        }
        Engine e(std::move(s));
        const std::uint64_t track = track_id_at(e, 0);
        EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track}}, {"at", 50}}), Json({{"separated", 2}}));
        // The second split falls inside both right-hand pieces of the first, so ids are drawn
        // again once the first split has already had to cope with the spent counter.
        EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track}}, {"at", 70}}), Json({{"separated", 2}}));
        // Seeded with the ids already held by the track, the clip source and, where present, the
        // marker, so a piece that collides with one of those fails the insert below just as two
        // equal clip ids would.
        std::set<std::uint64_t> ids = {track, test::clip_source_id};
        if (c.largest_id_in_use) ids.insert(model::largest_valid_id);
        for (const Clip& clip : clips(e, 0)) {
            EXPECT_TRUE(ids.insert(clip.id).second) << "id " << clip.id << " given twice";
            edit_ok(e, "clip.rename", {{"clips", {clip.id}}, {"name", fmt::format("piece {}", clip.id)}});
        }
        // The names are checked after all the renames are done. If two pieces shared an id, a
        // rename would reach one of them and leave the other with a name that doesn't match.
        for (const Clip& clip : clips(e, 0)) EXPECT_EQ(clip.name, fmt::format("piece {}", clip.id));
    }
}

TEST(EditCommandsSeparate, MidiSplitAcrossTempoChangeKeepsNotesWhereTheySound) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono());
    // The tempo drops at tick 960, so that a split in the slower part can't be right unless ticks
    // and samples are converted through the tempo map. At a steady 120 bpm, sample 48000 would be
    // tick 1920, not 1440.
    ASSERT_TRUE(s.tempo.set_tempo_at(960, 60.0).has_value());
    model::Sequence seq;
    for (std::int64_t tick : {0, 900, 1000, 2400}) {
        model::Note n;
        n.start = tick;
        n.length = 480;
        n.pitch = 60;
        seq.notes.push_back(n);
    }
    // The clip's length is in samples while its notes are in ticks from its start. The clip begins
    // at 0, so here clip ticks and session ticks agree.
    s.track_mut(t)->active()->clips.push_back(Clip::make(s.alloc_id(), "m", 0, 480000, model::MidiContent{seq}));
    Engine e(std::move(s));
    // 960 ticks at 120 bpm are 24000 samples; 480 more at 60 bpm are 24000.
    const std::int64_t cut = 48000;
    const std::int64_t tick = e.session()->tempo.ticks_at_sample(cut, 48000);
    ASSERT_EQ(tick, 1440);
    edit_ok(e, "edit.separate", {{"tracks", {t}}, {"at", cut}});
    const auto& left = std::get<model::MidiContent>(clips(e, 0)[0].content).sequence.notes;
    const auto& right = std::get<model::MidiContent>(clips(e, 0)[1].content).sequence.notes;
    // A note goes to the side its start falls on. The one at 1000 runs to 1480, past the cut at
    // 1440, yet stays on the left and leaves no remainder on the right.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].start, 1000);
    ASSERT_EQ(right.size(), 1u);
    // Notes on the right are counted from their new clip's start, so tick 2400 becomes 960 and
    // still sounds at the same moment.
    EXPECT_EQ(right[0].start, 2400 - 1440);
}

TEST(EditCommandsFades, CrossfadeOverAJoin) {
    Session s = session_with({{{0, 200}, {200, 200}}});
    auto& cl = s.tracks.mut(0).active()->clips.mut();
    // The offsets make the two clips continuous in the source: the first reaches 1200 at its end,
    // which is where the second begins. Revealing more of either clip therefore gives a value that
    // is easy to check.
    std::get<model::AudioContent>(cl[0].content).offset = 1000;
    std::get<model::AudioContent>(cl[1].content).offset = 1200;
    Engine e(std::move(s));
    // The selection has the join at 200 inside it, so both clips are extended across 100 to 300.
    // The pair of fades this makes counts as one.
    EXPECT_EQ(edit_ok(e, "edit.fades_create", {{"tracks", {track_id_at(e, 0)}}, {"start", 100}, {"end", 300}}),
              Json({{"fades", 1}}));
    const Clip& l = clips(e, 0)[0];
    const Clip& r = clips(e, 0)[1];
    EXPECT_EQ(l.length, 300);
    EXPECT_EQ(l.fade_out.len, 200);
    EXPECT_EQ(r.start, 100);
    // The start moved left by 100, so the offset falls by the same amount, 1200 to 1100, and the
    // audio stays in place on the timeline.
    EXPECT_EQ(std::get<model::AudioContent>(r.content).offset, 1100);
    EXPECT_EQ(r.fade_in.len, 200);
    // Deleting cuts the overlap at its middle.
    EXPECT_EQ(edit_ok(e, "edit.fades_delete", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 400}}),
              Json({{"deleted", 2}}));
    // The overlap from 100 to 300 has its middle at 200, which gives back the original layout.
    // Here each fade counts by itself, hence 2 deleted against 1 created.
    EXPECT_EQ(spans(e, 0), (Spans{{0, 200}, {200, 200}}));
    // A selection from 0 to 200 merely touches clip edges with its own ends, and that is refused.
    // The next one, 0 to 400, has the join well inside, which leaves the unknown shape as its
    // fault.
    EXPECT_EQ(edit_err(e, "edit.fades_create", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 200}, {"shape", "s curve"}}),
              "bad parameters for `edit.fades_create`: the selection must cover a clip start, end or the boundary between two clips");
    EXPECT_EQ(edit_err(e, "edit.fades_create", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 400}, {"shape", "cosine"}}),
              "bad parameters for `edit.fades_create`: unknown fade shape");
}

TEST(EditCommandsTrim, ToFileBoundariesAndFillSelection) {
    Session s = session_with({{{10000, 100}}, {{50000, 100}}});
    std::get<model::AudioContent>(s.tracks.mut(0).active()->clips.mut()[0].content).offset = 4800;
    Engine e(std::move(s));
    const std::uint64_t a = clips(e, 0)[0].id;
    const std::uint64_t b = clips(e, 1)[0].id;
    EXPECT_EQ(edit_ok(e, "edit.trim_to_file_boundaries", {{"clips", {a}}}), Json({{"trimmed", 1}}));
    // Opening the clip up to its whole source moves the start back by the offset, 10000 - 4800 =
    // 5200, and brings the offset to 0. The length of 48000 is that of the source.
    EXPECT_EQ(spans(e, 0), (Spans{{5200, 48000}}));
    EXPECT_EQ(std::get<model::AudioContent>(clips(e, 0)[0].content).offset, 0);
    // A clip wholly outside the range stays as it is and is not counted.
    EXPECT_EQ(edit_ok(e, "edit.trim_to_fill_selection", {{"clips", {a, b}}, {"start", 6000}, {"end", 20000}}),
              Json({{"trimmed", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{6000, 14000}}));
    EXPECT_EQ(spans(e, 1), (Spans{{50000, 100}}));
    // The clip already ends at 20000, so that position isn't inside it and nothing is trimmed. One
    // sample past the start, as in the next check, is enough.
    EXPECT_EQ(edit_ok(e, "edit.trim_end_to_insertion", {{"tracks", {track_id_at(e, 0)}}, {"at", 20000}}), Json({{"trimmed", 0}}));
    EXPECT_EQ(edit_ok(e, "edit.trim_start_to_insertion", {{"tracks", {track_id_at(e, 0)}}, {"at", 6001}}), Json({{"trimmed", 1}}));
    // The error names `edit.trim`, the prefix shared by these commands, and not the full name of
    // the one that was run.
    EXPECT_EQ(edit_err(e, "edit.trim_start_to_insertion", {{"tracks", {true}}}),
              "bad parameters for `edit.trim`: unknown track true");
}

TEST(EditCommandsTrim, NamedClipsAloneAcrossThePosition) {
    Engine e(session_with({{{0, 2000}, {1500, 2000}}}));
    const std::uint64_t t = track_id_at(e, 0);
    const std::uint64_t a = clips(e, 0)[0].id, b = clips(e, 0)[1].id;
    // The overlapping neighbour across p keeps its edges.
    EXPECT_EQ(edit_ok(e, "edit.trim_end_to_insertion", {{"tracks", {t}}, {"clips", {a}}, {"at", 1800}}), Json({{"trimmed", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 1800}, {1500, 2000}}));
    // Trimming the start to 1700 takes 200 samples off the length and leaves the end at 3500. The
    // first clip also crosses 1700 but isn't named, so it stays as it is.
    EXPECT_EQ(edit_ok(e, "edit.trim_start_to_insertion", {{"tracks", {t}}, {"clips", {b}}, {"at", 1700}}), Json({{"trimmed", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 1800}, {1700, 1800}}));
    // A named clip not across p is left alone.
    EXPECT_EQ(edit_ok(e, "edit.trim_start_to_insertion", {{"tracks", {t}}, {"clips", {a}}, {"at", 1900}}), Json({{"trimmed", 0}}));
}

TEST(EditCommandsHeal, JoinsKeepEveryGainAndSettingsMustMatch) {
    Engine e(session_with({{{0, 2000}}}));
    const std::uint64_t t = track_id_at(e, 0);
    {
        Session s = *e.session();
        auto& c = s.track_mut(t)->active()->clips.mut()[0];
        // Both points hold the same level, so the left piece is flat at -6 dB and any ramp that
        // healing let in near the join would show.
        c.gain_env = {{0, -6.0f}, {500, -6.0f}};
        e.replace_session(std::move(s));
    }
    edit_ok(e, "edit.separate", {{"tracks", {t}}, {"at", 1000}});
    {
        Session s = *e.session();
        // The right piece gets its own gain of 3 dB, measured from its own start. The joined clip
        // then has to step from -6 to 3 at sample 1000 with no slope between them.
        s.track_mut(t)->active()->clips.mut()[1].gain_env = {{0, 3.0f}};
        e.replace_session(std::move(s));
    }
    // Copied before healing, because the two clips are replaced by one and their envelopes are
    // needed for comparison.
    const Clip left = clips(e, 0)[0];
    const Clip right = clips(e, 0)[1];
    // The range has to reach the join: an end of 999 stops one sample short and heals nothing,
    // while an end of 1000 is enough.
    EXPECT_EQ(edit_ok(e, "edit.heal", {{"tracks", {t}}, {"start", 0}, {"end", 999}}), Json({{"healed", 0}}));
    EXPECT_EQ(edit_ok(e, "edit.heal", {{"tracks", {t}}, {"start", 0}, {"end", 1000}}), Json({{"healed", 1}}));
    ASSERT_EQ(clips(e, 0).size(), 1u);
    const Clip& joined = clips(e, 0)[0];
    // The last position is the final sample of the left piece, and the next loop begins on the
    // first sample of the right one, so the step is checked from both sides.
    for (std::int64_t at : {0, 400, 999})
        EXPECT_FLOAT_EQ(joined.envelope_db_at(at), left.envelope_db_at(at)) << at;
    // Subtracting 1000 turns a position in the joined clip into one in the right piece, whose
    // envelope counts from its own start.
    for (std::int64_t at : {1000, 1500, 1999})
        EXPECT_FLOAT_EQ(joined.envelope_db_at(at), right.envelope_db_at(at - 1000)) << at;
    // Pieces that differ in mute stay apart.
    edit_ok(e, "edit.separate", {{"tracks", {t}}, {"at", 1000}});
    {
        Session s = *e.session();
        s.track_mut(t)->active()->clips.mut()[1].muted = true;
        e.replace_session(std::move(s));
    }
    EXPECT_EQ(edit_ok(e, "edit.heal", {{"tracks", {t}}, {"start", 0}, {"end", 2000}}), Json({{"healed", 0}}));
}

TEST(EditCommandsMove, BlockMovesPastZeroAndOntoOneTrack) {
    Engine e(session_with({{{100, 50}, {300, 50}, {1000, 100}}, {{120, 50}}}));
    const std::uint64_t a = clips(e, 0)[0].id;
    const std::uint64_t b = clips(e, 0)[1].id;
    const std::uint64_t c = clips(e, 1)[0].id;
    // Moved past 0, the block keeps its shape: the earliest lands at 0.
    EXPECT_EQ(edit_ok(e, "edit.move_clips", {{"clips", {a, b}}, {"by", -1000}}), Json({{"by", -100}, {"moved", 2}}));
    EXPECT_EQ(spans(e, 0), (Spans{{0, 50}, {200, 50}, {1000, 100}}));
    // Clips of two tracks sent to one track do not cut each other.
    EXPECT_EQ(edit_ok(e, "edit.move_clips", {{"clips", {a, c}}, {"by", 5}, {"track", track_id_at(e, 0)}}),
              Json({{"by", 5}, {"moved", 2}}));
    // Each clip keeps its own time and gains 5: `a` goes from 0 to 5, and `c` from 120 to 125 on
    // its new track.
    EXPECT_EQ(spans(e, 0), (Spans{{5, 50}, {125, 50}, {200, 50}, {1000, 100}}));
    EXPECT_TRUE(clips(e, 1).empty());
    EXPECT_EQ(e.session()->edit.selected_clips, (std::vector<std::uint64_t>{a, c}));
    // A moved clip cuts a clip that stays.
    edit_ok(e, "edit.move_clips", {{"clips", {b}}, {"to", 1020}});
    // Landing on 1020 to 1070 splits the clip that lay from 1000 to 1100 into a piece of 20 before
    // it and a piece of 30 after it.
    EXPECT_EQ(spans(e, 0), (Spans{{5, 50}, {125, 50}, {1000, 20}, {1020, 50}, {1070, 30}}));
    EXPECT_EQ(edit_err(e, "edit.move_clips", {{"clips", Json::array()}}), "bad parameters for `edit.move_clips`: no clips");
}

// A clip goes only where its track plays it: a move or a paste onto a track
// of another kind is refused by name and changes nothing (it would lie there
// silent); onto a kind that plays it, it lands.
TEST(EditCommandsMove, ClipsGoOnlyOnTracksThatPlayThem) {
    using K = model::TrackKind;
    const K kinds[] = {K::Audio, K::Midi, K::Instrument, K::Video, K::Folder, K::Aux};
    Session s = session_with({{{0, 100}}, {}, {}, {}, {}, {}});
    // Tracks are made alike first and given their kinds here, so an index in `kinds` is also the
    // track index that the cases below refer to.
    for (std::size_t i = 0; i < std::size(kinds); ++i) s.tracks.mut(i).kind = kinds[i];
    s.tracks.mut(1).active()->clips.push_back(Clip::make(s.alloc_id(), "m", 0, 100, model::MidiContent{}));
    s.tracks.mut(3).active()->clips.push_back(Clip::make(s.alloc_id(), "v", 0, 100, model::VideoContent{7, 0}));
    const std::string audio = "audio clips go on audio tracks";
    const std::string midi = "MIDI clips go on MIDI and instrument tracks";
    const std::string video = "video clips go on video tracks";
    struct Case {
        std::size_t from, to;
        std::string refusal;  // empty: it lands
    };
    // Audio is tried on the five other kinds. MIDI has the one case that lands, on an instrument
    // track; folder and aux tracks refuse what they are sent here.
    const Case cases[] = {
        {0, 1, audio}, {0, 2, audio}, {0, 3, audio}, {0, 4, audio}, {0, 5, audio},
        {1, 0, midi},  {1, 3, midi},  {1, 4, midi},  {1, 2, ""},    {3, 0, video},
        {3, 1, video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Each case gets a new engine built from a copy of the session, so clips placed or moved
        // by one case can't affect the next.
        Engine e(s);
        const std::uint64_t from = track_id_at(e, c.from), to = track_id_at(e, c.to);
        const std::uint64_t clip = clips(e, c.from)[0].id;
        // A shift of 0 keeps the time, so the change of track is the sole reason the move can be
        // refused.
        const Json move{{"clips", {clip}}, {"by", 0}, {"track", to}};
        edit_ok(e, "edit.copy", {{"tracks", {from}}, {"start", 0}, {"end", 100}}, false);
        // Holds both a position and a range, so the same arguments serve the plain paste and the
        // one that fills a range.
        const Json paste{{"tracks", {to}}, {"at", 500}, {"start", 500}, {"end", 700}};
        if (c.refusal.empty()) {
            edit_ok(e, "edit.paste", paste);
            edit_ok(e, "edit.move_clips", move);
            // The pasted clip lies at 500 and the moved one at 0, so they don't overlap and both
            // remain whole.
            EXPECT_EQ(clips(e, c.to).size(), 2u);
            EXPECT_TRUE(clips(e, c.from).empty());
            continue;
        }
        for (const char* name : {"edit.paste", "edit.paste_repeat_to_fill", "edit.paste_merge_midi"})
            EXPECT_EQ(edit_err(e, name, paste), fmt::format("bad parameters for `{}`: {}", name, c.refusal));
        EXPECT_EQ(edit_err(e, "edit.move_clips", move), "bad parameters for `edit.move_clips`: " + c.refusal);
        // Moving in time on its own track places nothing and goes on as before.
        edit_ok(e, "edit.move_clips", {{"clips", {clip}}, {"by", 10}});
        EXPECT_EQ(clips(e, c.from)[0].start, 10);
    }
}

TEST(EditCommandsMove, ShiftNudgeLocksAndGrid) {
    Session s = session_with({{{1000, 100}, {5000, 100}}});
    s.tracks.mut(0).active()->clips.mut()[1].edit_locked = true;
    s.edit.nudge = model::GridValue::samples(10);
    s.edit.selection = {100, 300};
    Engine e(std::move(s));
    const std::uint64_t a = clips(e, 0)[0].id;
    const std::uint64_t b = clips(e, 0)[1].id;
    // The clip at 1000 moves 480 earlier to 520. The second clip is edit-locked, so it is passed
    // over without an error and isn't counted.
    EXPECT_EQ(edit_ok(e, "edit.shift", {{"clips", {a, b}}, {"by", 480}, {"later", false}}), Json({{"moved", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{520, 100}, {5000, 100}}));
    EXPECT_EQ(edit_err(e, "edit.shift", {{"clips", {a}}}), "bad parameters for `edit.shift`: `by` is required");
    // 5000 steps clamp to 1000; the selection stops at 0 and keeps its length.
    EXPECT_EQ(edit_ok(e, "edit.nudge", {{"clips", {a}}, {"direction", -7}, {"count", 5000}}),
              Json({{"by", -520}, {"moved", 1}}));
    EXPECT_EQ(e.session()->edit.selection, (model::Range{0, 200}));
    // A direction of 0.4 still moves one full step of 10 samples instead of a fraction of it.
    EXPECT_EQ(edit_ok(e, "edit.nudge", {{"clips", {a}}, {"direction", 0.4}}), Json({{"by", 10}, {"moved", 1}}));
    ASSERT_TRUE(e.run_command("edit.mode", {{"mode", "GRID"}}).has_value());
    // Grid: a sixteenth at 120 bpm is 6000 samples; 7000 snaps to 6000.
    EXPECT_EQ(edit_ok(e, "edit.move_clips", {{"clips", {a}}, {"to", 7000}}), Json({{"by", 5990}, {"moved", 1}}));
}

TEST(EditCommandsDuplicateRepeat, CopiesAfterTheRangeAndClampedCounts) {
    Session s = session_with({{{48000, 48000}}});
    s.tracks.mut(0).automation_lane_mut(model::AutoParam::volume()).set_point(60000, -5.0f);
    s.tracks.mut(0).automation_lane_mut(model::AutoParam::volume()).set_point(96000, -1.0f);
    Engine e(std::move(s));
    EXPECT_EQ(edit_ok(e, "edit.duplicate", {{"tracks", {track_id_at(e, 0)}}, {"start", 48000}, {"end", 96000}}),
              Json({{"clips", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{48000, 48000}, {96000, 48000}}));
    EXPECT_EQ(e.session()->edit.selection, (model::Range{96000, 144000}));
    // There were two points before; duplicating the range copies automation along with the clip,
    // which leaves three.
    EXPECT_EQ(e.session()->tracks[0].automation[0].points.size(), 3u);
    // The count is capped at 999, and a fractional one is rounded, 2.5 giving 3 in the next check.
    EXPECT_EQ(edit_ok(e, "edit.repeat", {{"tracks", {track_id_at(e, 0)}}, {"start", 0}, {"end", 10}, {"count", 5000}}),
              Json({{"repeats", 999}}));
    EXPECT_EQ(edit_ok(e, "edit.repeat", {{"tracks", {track_id_at(e, 0)}}, {"start", 48000}, {"end", 48010}, {"count", 2.5}}),
              Json({{"repeats", 3}}));
    // A start given without an end counts as an empty range.
    EXPECT_EQ(edit_err(e, "edit.duplicate", {{"tracks", {track_id_at(e, 0)}}, {"start", 7}}),
              "bad parameters for `edit.duplicate`: selection is empty");
}

TEST(EditCommandsSelection, SelectWithGroupsExactAndNoChange) {
    Session s = session_with({{{0, 100}}, {{500, 100}}, {}});
    model::Group g;
    g.id = 99;
    // The group is both active and set to link edits, so selecting track 2 is expected to bring in
    // track 0. The members are listed out of track order to show that the reply is in track order.
    g.members = {s.tracks[2].id, s.tracks[0].id};
    g.edit = true;
    g.active = true;
    s.groups.push_back(g);
    Engine e(std::move(s));
    const Json r = edit_ok(e, "edit.select", {{"tracks", {track_id_at(e, 2)}}, {"start", 500}, {"end", 100}}, false);
    // The range was given backwards, 500 to 100, and comes back in order. Comparing the dumped
    // text holds the reply to its written form as well as its values.
    EXPECT_EQ(r.dump(), Json({{"clips", Json::array()}, {"selection", {{"start", 100}, {"end", 500}}}, {"sources", Json::array()},
                              {"tracks", {track_id_at(e, 0), track_id_at(e, 2)}}}).dump());
    EXPECT_EQ(e.undo_stack().size(), 0u);
    // Selecting the same thing again must not count as a change: the revision stays, and the
    // engine still hands out the very same session snapshot.
    const auto rev = e.revision();
    const auto snap = e.session();
    edit_ok(e, "edit.select", {{"tracks", {track_id_at(e, 2)}}, {"start", 500}, {"end", 100}}, false);
    EXPECT_EQ(e.revision(), rev);
    EXPECT_EQ(e.session(), snap);
    // With `exact`, the group isn't followed and the tracks keep the order they were given in, 2
    // before 1.
    edit_ok(e, "edit.select", {{"tracks", {track_id_at(e, 2), track_id_at(e, 1)}}, {"exact", true}}, false);
    EXPECT_EQ(e.session()->edit.selected_tracks, (std::vector<std::uint64_t>{track_id_at(e, 2), track_id_at(e, 1)}));
    edit_ok(e, "edit.remove_selection_top", Json::object(), false);
    // The track removed is the first in the selected list, track 2, although track 1 comes earlier
    // in the session.
    EXPECT_EQ(e.session()->edit.selected_tracks, (std::vector<std::uint64_t>{track_id_at(e, 1)}));
    edit_ok(e, "edit.select", {{"clips", {clips(e, 0)[0].id, clips(e, 1)[0].id, 777}}}, false);
    // Selecting clips sets the range to span them, 0 to 600, and selects their tracks without
    // following the group. The id 777 belongs to no clip and is ignored.
    EXPECT_EQ(e.session()->edit.selection, (model::Range{0, 600}));
    EXPECT_EQ(e.session()->edit.selected_tracks, (std::vector<std::uint64_t>{track_id_at(e, 0), track_id_at(e, 1)}));
    edit_ok(e, "edit.select", {{"start", -20}}, false);
    // A negative start is raised to 0, and with no end given the selection is a single point.
    EXPECT_EQ(e.session()->edit.selection, (model::Range{0, 0}));
    EXPECT_EQ(edit_ok(e, "edit.move_selection_right", Json::object(), false), Json({{"selection", {{"start", 1}, {"end", 1}}}}));
    edit_ok(e, "edit.select", {{"start", 0}, {"end", 5}}, false);
    // Half of 5 is 2.5, which is rounded up to 3.
    EXPECT_EQ(edit_ok(e, "edit.halve_selection", Json::object(), false), Json({{"selection", {{"start", 0}, {"end", 3}}}}));
    EXPECT_EQ(edit_ok(e, "edit.select_all", Json::object(), false), Json({{"end", 600}, {"tracks", 3}}));
    // Positions clamp to 2^40.
    edit_ok(e, "edit.select", {{"start", 5e15}}, false);
    // 5e15 is far above the limit, so it is lowered to it and not refused.
    EXPECT_EQ(e.session()->edit.selection.start, position_arg_limit);
}

TEST(EditCommandsEdges, FarPositionsMissingTracksAndBadPlaylists) {
    // The first clip starts 10 samples before the largest position an argument can give and runs
    // 90 past it, so a split at the limit has audio on both sides.
    Session s = session_with({{{position_arg_limit - 10, 100}}, {{0, 100}}});
    // The track has no playlist with this index. Edits on it then find no clips: the separate and
    // trim below succeed with a count of 0, even though a clip lies from 0 to 100.
    s.tracks.mut(1).active_playlist = 7;
    Engine e(std::move(s));
    // 9e18 is lowered to the limit before it is used, so the clip is split there, 10 samples in.
    EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track_id_at(e, 0)}}, {"at", 9e18}}), Json({{"separated", 1}}));
    EXPECT_EQ(spans(e, 0), (Spans{{position_arg_limit - 10, 10}, {position_arg_limit, 90}}));
    EXPECT_EQ(edit_ok(e, "edit.separate", {{"tracks", {track_id_at(e, 1)}}, {"at", 50}}), Json({{"separated", 0}}));
    EXPECT_EQ(edit_ok(e, "edit.trim_to_selection", {{"tracks", {track_id_at(e, 1)}}, {"start", 10}, {"end", 20}}),
              Json({{"trimmed", 0}}));
    EXPECT_EQ(edit_err(e, "edit.cut", {{"tracks", {12345}}, {"start", 0}, {"end", 10}}),
              "bad parameters for `edit.cut`: unknown track 12345");
}

TEST(EditCommandsModeTool, ParsesAndFails) {
    Engine e(session_with({{}}));
    // Names are read without regard to case, and the reply gives the mode's own spelling. Spaces
    // aren't trimmed, so " grid" is refused below.
    EXPECT_EQ(edit_ok(e, "edit.mode", {{"mode", "Relative_Grid"}}, false), Json({{"mode", "GridRelative"}}));
    EXPECT_EQ(edit_err(e, "edit.mode", {{"mode", " grid"}}),
              "bad parameters for `edit.mode`: mode must be shuffle|slip|spot|grid|relative_grid");
    EXPECT_EQ(edit_ok(e, "edit.tool", {{"tool", "SMART"}}, false), Json({{"tool", "Smart"}}));
    EXPECT_EQ(edit_err(e, "edit.tool", {{"tool", "razor"}}), "bad parameters for `edit.tool`: unknown tool");
    // This undo succeeds and reports that nothing was undone, so a caller has to read the flag and
    // can't rely on an error.
    EXPECT_EQ(edit_ok(e, "edit.undo", {{"at", 0}}, false), Json({{"undone", false}}));
}

}  // namespace
}  // namespace wavelark::engine
