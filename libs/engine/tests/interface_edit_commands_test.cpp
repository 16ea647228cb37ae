// The commands behind the interface's own edits: the session comments, the
// automation kinds the Write Automation window enables, the insertion a stop
// leaves and a new session's track heights.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_rows.hpp"
#include "wavelark/engine/automation_params.hpp"

namespace wavelark::engine {
namespace {

// Commands run against a small session, and each test checks which traces they leave: the session
// itself, the undo stack, the journal in `history`, the unsaved flag or the revision. Edits leave
// a step and a journal line, collapsing the selection leaves only the journal line, and enlarging
// the default heights leaves neither. Merged commands share a key that folds consecutive runs into
// one step while each run is still journaled. Refused commands go through a helper that fails the
// test if the command succeeds and then returns an empty string, so that no error is read from a
// successful result.
std::string refusal(Engine& engine, std::string_view name, const Json& args) {
    const CommandResult result = engine.run_command(name, args);
    EXPECT_FALSE(result.has_value()) << name << " " << args.dump();
    return result ? std::string() : result.error().message();
}

TEST(InterfaceEditCommands, comments_undo_redo_and_journal) {
    Engine engine(test::small_session());
    ASSERT_TRUE(engine.run_command("session.set_comments", Json{{"text", "take 3 is the keeper"}}));
    EXPECT_EQ(engine.session()->comments, "take 3 is the keeper");
    EXPECT_TRUE(engine.has_unsaved_changes());
    // This has to be an ASSERT, because calling `back()` on an empty stack is undefined behaviour.
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.undo_stack().back().title, "Session Comments");
    ASSERT_FALSE(engine.history.empty());
    EXPECT_EQ(engine.history.back().name, "session.set_comments");
    EXPECT_EQ(engine.history.back().args, (Json{{"text", "take 3 is the keeper"}}));

    // Undo and redo go through the dispatcher as commands here; later tests call the engine's
    // methods directly.
    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(engine.session()->comments, "");
    ASSERT_TRUE(engine.run_command("edit.redo", Json::object()));
    EXPECT_EQ(engine.session()->comments, "take 3 is the keeper");

    // The same text again is no change and no step.
    ASSERT_TRUE(engine.run_command("session.set_comments", Json{{"text", "take 3 is the keeper"}}));
    // The redo above put the single step back, so a count of 1 means the repeated text added none.
    EXPECT_EQ(engine.undo_stack().size(), 1u);
}

TEST(InterfaceEditCommands, typed_comments_merge_into_one_step) {
    Engine engine(test::small_session());
    // The three runs carry the same key, so the second and third fold into the step the first one
    // made.
    for (const char* text : {"a", "ab", "abc"})
        ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", text}}, "comments"));
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.history.size(), 3u);
    ASSERT_TRUE(engine.undo());
    // One undo goes back past all three texts to the empty comments, not to "ab": the merged step
    // keeps the state from before its first command.
    EXPECT_EQ(engine.session()->comments, "");
}

TEST(InterfaceEditCommands, automation_kinds_toggle_as_steps) {
    Engine engine(test::small_session());
    // The flag's name is the kind with its space turned into an underscore, and it marks the kind
    // as off. A session without the flag therefore has the kind enabled.
    EXPECT_EQ(automation_kind_flag("send level"), "automation.enable.send_level.off");
    const CommandResult off = engine.run_command("automation.disable_kind", Json{{"kind", "send level"}});
    ASSERT_TRUE(off);
    EXPECT_EQ(*off, (Json{{"changed", true}}));
    EXPECT_TRUE(engine.session()->edit.has_flag("automation.enable.send_level.off"));
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.undo_stack().back().title, "Disable Automation Parameter");
    EXPECT_EQ(engine.history.back().name, "automation.disable_kind");

    // Already disabled: nothing changes and no step is added.
    EXPECT_EQ(*engine.run_command("automation.disable_kind", Json{{"kind", "send level"}}), (Json{{"changed", false}}));
    // A command that changes nothing still succeeds; the caller learns of it only from `changed`.
    EXPECT_EQ(engine.undo_stack().size(), 1u);

    ASSERT_TRUE(engine.run_command("automation.enable_kind", Json{{"kind", "send level"}}));
    EXPECT_FALSE(engine.session()->edit.has_flag("automation.enable.send_level.off"));
    EXPECT_EQ(engine.undo_stack().back().title, "Enable Automation Parameter");
    // This undoes the enabling alone, so the flag from the earlier disable step comes back.
    ASSERT_TRUE(engine.undo());
    EXPECT_TRUE(engine.session()->edit.has_flag("automation.enable.send_level.off"));
    ASSERT_TRUE(engine.redo());
    EXPECT_FALSE(engine.session()->edit.has_flag("automation.enable.send_level.off"));
}

TEST(InterfaceEditCommands, collapse_selection_keeps_the_rest_and_adds_no_step) {
    model::Session session = test::small_session();
    // The selection and the selected clip are set before the session moves into the engine, so
    // they leave no step or journal line of their own.
    session.edit.selection = {100, 900};
    session.edit.selected_clips = {7};
    Engine engine(std::move(session));
    // Marking the session saved first makes the later unsaved check answer for the command alone.
    engine.mark_saved();
    const CommandResult result = engine.run_command("edit.collapse_selection", Json{{"at", 480}});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Json{{"at", 480}}));
    // The collapsed selection is an empty range, with start and end both at the insertion.
    EXPECT_EQ(engine.session()->edit.selection, (model::Range{480, 480}));
    EXPECT_EQ(engine.session()->edit.selected_clips, (std::vector<std::uint64_t>{7}));
    // A selection is no edit: no step, nothing unsaved, but a journal line.
    EXPECT_TRUE(engine.undo_stack().empty());
    EXPECT_FALSE(engine.has_unsaved_changes());
    EXPECT_EQ(engine.history.back().name, "edit.collapse_selection");
    // A position before the session's start is moved to 0, not refused, and the result gives the
    // position used.
    EXPECT_EQ(*engine.run_command("edit.collapse_selection", Json{{"at", -5}}), (Json{{"at", 0}}));
}

TEST(InterfaceEditCommands, bad_arguments_are_refused_and_change_nothing) {
    Engine engine(test::small_session());
    // The revision is taken before any command runs, so the comparison at the end also catches a
    // change that was made and then reverted.
    const std::uint64_t revision = engine.revision();
    // A `text` that is not a string counts as missing. The kind must be written with a space:
    // `send_level` appears only inside the flag's name and is refused as an argument.
    const struct {
        std::string_view name;
        Json args;
        std::string error;
    } refused[] = {
        {"session.set_comments", Json::object(), "bad parameters for `session.set_comments`: `text` required"},
        {"session.set_comments", Json{{"text", 3}}, "bad parameters for `session.set_comments`: `text` required"},
        {"automation.disable_kind", Json::object(), "bad parameters for `automation.disable_kind`: `kind` required"},
        {"automation.enable_kind", Json{{"kind", "send_level"}},
         "bad parameters for `automation.enable_kind`: unknown automation kind `send_level`"},
        {"edit.collapse_selection", Json::object(), "bad parameters for `edit.collapse_selection`: `at` required"},
    };
    for (const auto& c : refused) EXPECT_EQ(refusal(engine, c.name, c.args), c.error);
    EXPECT_EQ(engine.revision(), revision);
    EXPECT_TRUE(engine.undo_stack().empty());
    // Refused commands are not journaled either.
    EXPECT_TRUE(engine.history.empty());
}

TEST(InterfaceEditCommands, default_heights_enlarge_without_a_step_or_unsaved_work) {
    model::Session session = test::small_session();
    // All tracks the session came with are made Small, so the Medium one added below is the only
    // candidate and the reported count must be 1.
    for (std::size_t i = 0; i < session.tracks.size(); ++i) session.tracks.mut(i).height = model::TrackHeight::Small;
    const std::uint64_t small = session.tracks[0].id;
    const std::uint64_t medium = session.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    session.track_mut(medium)->height = model::TrackHeight::Medium;
    Engine engine(std::move(session));
    engine.mark_saved();
    const CommandResult result = engine.run_command("track.enlarge_default_heights", Json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Json{{"tracks", 1}}));
    EXPECT_EQ(engine.session()->track_by_id(medium)->height, model::TrackHeight::Large);
    // A Small track keeps its height; the command does not raise every track to Large.
    EXPECT_EQ(engine.session()->track_by_id(small)->height, model::TrackHeight::Small);
    EXPECT_FALSE(engine.has_unsaved_changes());
    EXPECT_TRUE(engine.undo_stack().empty());
    EXPECT_TRUE(engine.history.empty());
}

// A step pushed from outside a command (a recording's) ends the gesture in
// progress, so the gesture's next command does not fold into that step.
TEST(InterfaceEditCommands, merged_step_after_a_pushed_step_starts_its_own) {
    Engine engine(test::small_session());
    ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", "a"}}, "comments"));
    // The snapshot must be taken before the direct write below, because it is the state that
    // undoing "Record" returns to.
    const SessionSnapshot before = engine.session();
    engine.session_mut().name = "recorded";
    engine.push_undo("Record", before);
    ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", "ab"}}, "comments"));
    // The three steps are the first text, the recording and the second text. Had the last command
    // folded into the recording's step, there would be two, and one undo would take the new name
    // back as well.
    ASSERT_EQ(engine.undo_stack().size(), 3u);
    ASSERT_TRUE(engine.undo());
    EXPECT_EQ(engine.session()->comments, "a");
    EXPECT_EQ(engine.session()->name, "recorded");
}

// Typing that a pass interrupted between frames takes its gesture up again:
// the next keystroke folds into the typing's step, and each is journaled.
TEST(InterfaceEditCommands, resumed_gesture_folds_into_its_step) {
    Engine engine(test::small_session());
    ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", "a"}}, "comments"));
    // Clearing the key ends the gesture. Without the resume that follows, the next command would
    // start a step of its own.
    engine.clear_merge_key();
    engine.resume_merge_key("comments");
    ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", "ab"}}, "comments"));
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.history.size(), 2u);
    // Another key does not fold into the resumed step.
    engine.resume_merge_key("comments");
    // The key has to match for a fold: "other" starts a second step, and undoing it returns to
    // "ab", the last text of the resumed gesture.
    ASSERT_TRUE(engine.run_command_merged("session.set_comments", Json{{"text", "abc"}}, "other"));
    EXPECT_EQ(engine.undo_stack().size(), 2u);
    ASSERT_TRUE(engine.undo());
    EXPECT_EQ(engine.session()->comments, "ab");
}

}  // namespace
}  // namespace wavelark::engine
