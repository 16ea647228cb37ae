// The transport commands through the dispatcher: what each queues, where the
// locating ones leave the playhead and the selection, and which of them move
// the revision.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "render_fixtures.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using Code = TransportCode;
using Queue = std::vector<TransportRequest>;
using test::second;

// The state a case starts from: a 48 kHz session without clips.
struct Start {
    // Sample positions, start then end. The end is outside the range: in the table, a locate to
    // 2000 collapses 500..2000, while a locate to 500 keeps it.
    model::Range selection{};
    // Held apart from the selection's start so that a row can make the two differ. The row with
    // the selection at 96000 and the playhead at 500000 uses this to show that a stopped rewind
    // counts from the selection.
    std::int64_t playhead = 0;
    // Decides where rewind and fast forward count from: `position` when true, the selection's
    // start when false.
    bool playing = false;
    // In samples. With the selection at 96000 and 480000 here, a one-second rewind lands on 432000
    // while playing and on 48000 while stopped.
    std::int64_t position = 0;
};

// Selection and playhead belong to the session, so they are written before it is moved into the
// engine. The playing flag and position are the engine's own fields and are set on it directly. A
// session passed in loses its own selection and playhead to those of `start`.
Engine engine_at(const Start& start, model::Session session = new_session("Transport", 48000)) {
    session.edit.selection = start.selection;
    session.edit.playhead = start.playhead;
    Engine engine(std::move(session));
    engine.playing = start.playing;
    engine.transport_position = start.position;
    return engine;
}

// One row of the table, filled by position, so a field added or moved here shifts the values of
// the rows. A failing row gives an empty queue and `locates` false.
struct Case {
    const char* label;
    Start start;
    const char* command;
    // JSON text, parsed afresh when the row runs; "{}" stands for a call without arguments.
    const char* args;
    // The answer, or the error's message.
    const char* answer;
    // Selects how `answer` is read: as the exact error message when true, as JSON to compare by
    // value when false.
    bool fails;
    // The whole queue expected after the command, in order. A play with `from` expects two
    // requests, the locate ahead of the play.
    Queue queue;
    // Playhead and selection afterwards; the start's when the case does not locate.
    bool locates;
    // Ignored, like `selection` below, when `locates` is false; such rows fill in 0 and {}.
    std::int64_t playhead;
    model::Range selection;
};

// Times turn into samples at 48 kHz. Rewinding 5 s from a selection at 480000 gives 240000. Fast
// forward is capped at one day, 86400 * 48000 = 4147200000. 0.00003125 s is 1.5 samples and rounds
// to 2. A text for `seconds` counts as the default of one second, so 1000 becomes 49000. From
// 9223372036854775000 only 807 samples remain below the 64-bit limit, so adding 48000 must stop at
// the limit instead of wrapping.
const Case cases[] = {
    {"play from 48000 leaves the playhead", {{100, 200}, 100}, "transport.play", R"({"from": 48000})", "{}", false,
     {{Code::Locate, 48000}, {Code::Play, 0}}, false, 0, {}},
    {"play from -500 locates to 0", {{100, 200}, 100}, "transport.play", R"({"from": -500})", "{}", false,
     {{Code::Locate, 0}, {Code::Play, 0}}, false, 0, {}},
    {"play from a time text", {}, "transport.play", R"({"from": {"seconds": 1.5}})", "{}", false,
     {{Code::Locate, 72000}, {Code::Play, 0}}, false, 0, {}},
    {"play alone", {{100, 200}, 100}, "transport.play", "{}", "{}", false, {{Code::Play, 0}}, false, 0, {}},
    {"play with an unreadable from", {}, "transport.play", R"({"from": "soon"})",
     "bad parameters for `transport.play`: cannot parse position `soon`", true, {}, false, 0, {}},
    {"play with a from of the wrong type", {}, "transport.play", R"({"from": [1]})",
     "bad parameters for `transport.play`: `from` must be samples, {seconds}, or a time string", true, {}, false, 0,
     {}},
    {"stop", {}, "transport.stop", "{}", "{}", false, {{Code::Stop, 0}}, false, 0, {}},
    {"toggle", {}, "transport.toggle", "{}", "{}", false, {{Code::PlayStopToggle, 0}}, false, 0, {}},
    {"record", {}, "transport.record", "{}", "{}", false, {{Code::Record, 0}}, false, 0, {}},
    {"pause", {}, "transport.pause", "{}", "{}", false, {{Code::Pause, 0}}, false, 0, {}},
    {"half speed", {}, "transport.half_speed", "{}", "{}", false, {{Code::HalfSpeed, 0}}, false, 0, {}},
    {"play the selection", {{100, 900}}, "transport.play_selection", "{}", "{}", false, {{Code::PlaySelection, 0}},
     false, 0, {}},
    {"return to zero collapses the selection", {{100, 900}, 100}, "transport.rtz", "{}", R"({"at": 0})", false,
     {{Code::Locate, 0}}, true, 0, {0, 0}},
    {"locate inside the selection keeps it", {{100, 500}, 100}, "transport.locate", R"({"at": 300})",
     R"({"at": 300})", false, {{Code::Locate, 300}}, true, 300, {100, 500}},
    {"locate past the selection collapses it", {{100, 200}, 100}, "transport.locate", R"({"at": 300})",
     R"({"at": 300})", false, {{Code::Locate, 300}}, true, 300, {300, 300}},
    {"locate at the selection's end collapses it", {{500, 2000}, 500}, "transport.locate", R"({"at": 2000})",
     R"({"at": 2000})", false, {{Code::Locate, 2000}}, true, 2000, {2000, 2000}},
    {"locate at the selection's start keeps it", {{500, 2000}, 500}, "transport.locate", R"({"at": 500})",
     R"({"at": 500})", false, {{Code::Locate, 500}}, true, 500, {500, 2000}},
    {"locate into an empty selection", {{300, 300}, 300}, "transport.locate", R"({"at": 300})", R"({"at": 300})",
     false, {{Code::Locate, 300}}, true, 300, {300, 300}},
    {"locate below zero", {{100, 500}}, "transport.locate", R"({"at": -20})", R"({"at": 0})", false,
     {{Code::Locate, 0}}, true, 0, {0, 0}},
    {"locate to a time text", {}, "transport.locate", R"({"at": "samples:960"})", R"({"at": 960})", false,
     {{Code::Locate, 960}}, true, 960, {960, 960}},
    {"locate without at", {{100, 500}}, "transport.locate", "{}",
     "bad parameters for `transport.locate`: `at` required", true, {}, false, 0, {}},
    {"locate with an unreadable at", {}, "transport.locate", R"({"at": "later"})",
     "bad parameters for `transport.locate`: cannot parse position `later`", true, {}, false, 0, {}},
    {"rewind 5 s from a 10 s to 20 s selection", {{10 * second, 20 * second}, 10 * second}, "transport.rewind",
     R"({"seconds": 5})", R"({"at": 240000})", false, {{Code::Locate, 240000}}, true, 240000, {240000, 240000}},
    {"rewind by default, 1 s, not below 0", {{30000, 30000}, 30000}, "transport.rewind", "{}", R"({"at": 0})",
     false, {{Code::Locate, 0}}, true, 0, {0, 0}},
    {"rewind 0.5 s from 96000", {{96000, 96000}, 96000}, "transport.rewind", R"({"seconds": 0.5})",
     R"({"at": 72000})", false, {{Code::Locate, 72000}}, true, 72000, {72000, 72000}},
    {"rewind 1 s from 0.5 s", {{24000, 24000}, 24000}, "transport.rewind", R"({"seconds": 1})", R"({"at": 0})",
     false, {{Code::Locate, 0}}, true, 0, {0, 0}},
    {"rewind from the selection's start, not the playhead", {{96000, 96000}, 500000}, "transport.rewind", "{}",
     R"({"at": 48000})", false, {{Code::Locate, 48000}}, true, 48000, {48000, 48000}},
    {"rewind while playing starts at the playing position", {{96000, 96000}, 96000, true, 480000},
     "transport.rewind", "{}", R"({"at": 432000})", false, {{Code::Locate, 432000}}, true, 432000,
     {432000, 432000}},
    {"a stopped transport's position is ignored", {{96000, 96000}, 96000, false, 480000}, "transport.rewind", "{}",
     R"({"at": 48000})", false, {{Code::Locate, 48000}}, true, 48000, {48000, 48000}},
    {"fast forward 1e9 s moves one day", {}, "transport.fast_forward", R"({"seconds": 1e9})",
     R"({"at": 4147200000})", false, {{Code::Locate, 4147200000}}, true, 4147200000, {4147200000, 4147200000}},
    {"fast forward 100000 s moves one day", {}, "transport.fast_forward", R"({"seconds": 100000})",
     R"({"at": 4147200000})", false, {{Code::Locate, 4147200000}}, true, 4147200000, {4147200000, 4147200000}},
    {"fast forward -3 s moves nothing", {{1000, 1000}, 1000}, "transport.fast_forward", R"({"seconds": -3})",
     R"({"at": 1000})", false, {{Code::Locate, 1000}}, true, 1000, {1000, 1000}},
    {"fast forward by the text 2 moves one second", {{1000, 1000}, 1000}, "transport.fast_forward",
     R"({"seconds": "2"})", R"({"at": 49000})", false, {{Code::Locate, 49000}}, true, 49000, {49000, 49000}},
    {"fast forward by 1.5 samples' time rounds half away from zero", {}, "transport.fast_forward", R"({"seconds": 0.00003125})",
     R"({"at": 2})", false, {{Code::Locate, 2}}, true, 2, {2, 2}},
    {"fast forward saturates at the largest position", {{0, 0}, 0, true, 9223372036854775000}, "transport.fast_forward",
     "{}", R"({"at": 9223372036854775807})", false, {{Code::Locate, 9223372036854775807}}, true, 9223372036854775807,
     {9223372036854775807, 9223372036854775807}},
    {"go to end without clips", {{100, 500}, 100}, "transport.go_to_end", "{}", R"({"at": 0})", false,
     {{Code::Locate, 0}}, true, 0, {0, 0}},
};

TEST(TransportCommandsTest, each_command_queues_locates_and_answers_as_the_table_says) {
    // Each row gets an engine of its own, so queue, history and revision start afresh and the
    // order of the rows does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Engine engine = engine_at(c.start);
        // Kept from before the command so that the check further down can tell whether the engine
        // still holds the same session.
        const SessionSnapshot before = engine.session();
        const std::uint64_t revision = engine.revision();

        const CommandResult result = engine.run_command(c.command, Json::parse(c.args));
        if (c.fails) {
            // An ASSERT leaves the whole test function, so a row that fails here also stops the
            // rows after it. It has to come before error() is read, which needs a failed result.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.answer);
        } else {
            ASSERT_TRUE(result) << result.error().message();
            // Both sides are JSON values, so spacing in the table's text has no effect.
            EXPECT_EQ(*result, Json::parse(c.answer));
        }
        // Checked for failing rows too: a command with bad parameters must leave nothing queued,
        // not even a locate ahead of a refused play.
        EXPECT_EQ(engine.transport_requests, c.queue);
        const model::EditState& edit = engine.session()->edit;
        // A play with `from` queues a locate for the transport but leaves the session's playhead
        // alone, so such rows expect the starting value.
        EXPECT_EQ(edit.playhead, c.locates ? c.playhead : c.start.playhead);
        EXPECT_EQ(edit.selection, c.locates ? c.selection : c.start.selection);
        // Only a locate takes the session: a new revision, never an undo step.
        EXPECT_EQ(engine.revision() > revision, c.locates);
        // Compares the snapshots themselves, not their contents. Locating to 300 with playhead and
        // selection already at 300 changes no value, yet the row expects a different snapshot.
        EXPECT_EQ(engine.session() == before, !c.locates);
        EXPECT_TRUE(engine.undo_stack().empty());
        // A successful command adds one history entry even when it leaves the session as it was; a
        // failed one adds none.
        EXPECT_EQ(engine.history.size(), c.fails ? 0u : 1u);
    }
}

// The target is the largest clip end over both tracks: 1000 + 500 = 1500 on the first against 200
// + 800 = 1000 on the second, so neither the last track nor the last clip added decides it.
TEST(TransportCommandsTest, go_to_end_locates_to_the_last_clip_end_of_the_active_playlists) {
    model::Session session = new_session("Transport", 48000);
    const auto a = session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    const auto b = session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    session.track_mut(a)->active()->clips.push_back(model::Clip::make(session.alloc_id(), "a", 1000, 500, {}));
    session.track_mut(b)->active()->clips.push_back(model::Clip::make(session.alloc_id(), "b", 200, 800, {}));
    // An inactive playlist's clips do not count.
    model::Track& track = *session.track_mut(b);
    // The new playlist is appended without being made active. Its clip ends at 900000, far beyond
    // the others, so counting it by mistake would show in the answer.
    track.playlists.push_back({"alt", {}});
    track.playlists.back().clips.push_back(model::Clip::make(session.alloc_id(), "c", 0, 900000, {}));
    // The session is moved away here, so `track` must not be used after this line. The selection
    // ends at 1400, before the target, so the locate has to collapse it.
    Engine engine = engine_at({{100, 1400}, 100}, std::move(session));

    const CommandResult result = engine.run_command("transport.go_to_end", Json::object());
    ASSERT_TRUE(result);
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(*result, (Json{{"at", 1500}}));
    EXPECT_EQ(engine.session()->edit.selection, (model::Range{1500, 1500}));
    EXPECT_EQ(engine.transport_requests, (Queue{{Code::Locate, 1500}}));
}

TEST(TransportCommandsTest, the_queue_keeps_every_request_in_order) {
    Engine engine = engine_at({});
    // Six commands give six requests, but not one each: the play with `from` adds two and the
    // locate without `at` fails and adds none. The pause after the failure shows that the queue
    // goes on working.
    for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
             {"transport.stop", Json::object()},
             {"transport.stop", Json::object()},
             {"transport.locate", Json{{"at", 10}}},
             {"transport.play", Json{{"from", 20}}},
             {"transport.locate", Json::object()},
             {"transport.pause", Json::object()}})
        (void)engine.run_command(name, args);
    // The two stops in a row both stay, as do the two neighbouring locates to 10 and 20: requests
    // are neither merged nor replaced by later ones.
    EXPECT_EQ(engine.take_transport_requests(), (Queue{{Code::Stop, 0},
                                                       {Code::Stop, 0},
                                                       {Code::Locate, 10},
                                                       {Code::Locate, 20},
                                                       {Code::Play, 0},
                                                       {Code::Pause, 0}}));
}

TEST(TransportCommandsTest, status_answers_the_published_state_and_changes_nothing) {
    // The position, 777, differs from the playhead and from both ends of the selection, so an
    // answer taken from the wrong one would be noticed.
    Engine engine = engine_at({{10, 20}, 10, true, 777});
    // `Start` has no field for recording, so it is set on the engine here.
    engine.recording = true;
    const SessionSnapshot before = engine.session();
    const std::uint64_t revision = engine.revision();
    const CommandResult result = engine.run_command("transport.status", Json::object());
    ASSERT_TRUE(result);
    // Compares the dumped text, so unlike the table test this also fixes the order of the keys.
    EXPECT_EQ(result->dump(), R"({"playing":true,"position":777,"recording":true})");
    EXPECT_EQ(engine.revision(), revision);
    EXPECT_EQ(engine.session(), before);
    EXPECT_TRUE(engine.transport_requests.empty());
}

TEST(TransportCommandsTest, undo_after_a_locate_returns_to_the_last_undoable_step) {
    model::Session session = new_session("Transport", 48000);
    const auto video = session.add_track(model::TrackKind::Video, model::ChannelFormat::mono());
    // The clip starts at 48000, so moving the video to 0 is a real change for undo to take back.
    session.track_mut(video)->active()->clips.push_back(
        model::Clip::make(session.alloc_id(), "movie", 48000, 96000, model::VideoContent{1, 0}));
    Engine engine(std::move(session));
    const SessionSnapshot before_offset = engine.session();
    ASSERT_TRUE(engine.run_command("video.offset", Json{{"at", 0}}));
    // This and the return to zero put two new sessions between the offset and its undo.
    ASSERT_TRUE(engine.run_command("transport.locate", Json{{"at", 5000}}));
    ASSERT_TRUE(engine.run_command("transport.rtz", Json::object()));
    // Three commands have run, but the offset alone counts as an undo step.
    EXPECT_EQ(engine.undo_stack().size(), 1u);

    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    // Dereferenced to compare contents, since undo need not hand back the very same snapshot.
    EXPECT_EQ(*engine.session(), *before_offset);
    EXPECT_TRUE(engine.undo_stack().empty());
}

TEST(TransportCommandsTest, rows_are_in_catalogue_order_with_their_columns) {
    struct Row {
        const char* name;
        const char* title;
        const char* shortcut;
        const char* args;
    };
    // The order matters: entry i is compared with the catalogue row i places after
    // `transport.play`, so a command inserted among these needs an entry at the same place.
    const Row expected[] = {
        {"transport.play", "Play", "Space", "{from?: position}"},
        {"transport.stop", "Stop", "Space", "{}"},
        {"transport.toggle", "Play/Stop", "Space", "{}"},
        {"transport.record", "Record", "Cmd+Space", "{}"},
        {"transport.pause", "Pause", "", "{}"},
        {"transport.half_speed", "Half-Speed Playback", "Shift+Space", "{}"},
        {"transport.play_selection", "Play Edit", "Alt+[", "{}"},
        {"transport.rtz", "Return to Zero", "Home", "{}"},
        {"transport.go_to_end", "Go to End", "End", "{}"},
        {"transport.rewind", "Rewind", "", "{seconds?: 1}"},
        {"transport.fast_forward", "Fast Forward", "", "{seconds?: 1}"},
        {"transport.locate", "Locate", "", "{at: position}"},
        {"transport.status", "Transport Status", "", "{}"},
    };
    const auto catalog = command_catalog();
    const CommandSpec* first = find_command("transport.play");
    ASSERT_NE(first, nullptr);
    // Turns the pointer into an index. The subtraction is valid because the pointer refers to an
    // element of the catalogue's own array, and the null check above must come first.
    const auto at = static_cast<std::size_t>(first - catalog.data());
    // Ensures that all the rows read below exist, so the loop cannot index past the end of the
    // catalogue.
    ASSERT_LE(at + std::size(expected), catalog.size());
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CommandSpec& row = catalog[at + i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(row.name, expected[i].name);
        EXPECT_EQ(row.title, expected[i].title);
        EXPECT_EQ(row.shortcut, expected[i].shortcut);
        EXPECT_EQ(row.args, expected[i].args);
        // The play selection row is the one with a menu path; the others expect an empty text.
        EXPECT_EQ(row.menu, row.name == "transport.play_selection" ? "Edit > Selection" : "");
        EXPECT_EQ(row.check, &always_available);
        EXPECT_TRUE(row.journal);
        // Agrees with the tests above, where locating changes the session but leaves the undo
        // stack as it was.
        EXPECT_FALSE(row.undoable);
        EXPECT_FALSE(row.view_only);
    }
    // Catalogue step 11 comes before the queries.
    EXPECT_LT(first, find_command("engine.commands"));
}

}  // namespace
}  // namespace wavelark::engine
