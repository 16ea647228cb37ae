// The dispatcher's outcome table, undo and redo, merged gestures, and the
// availability checks skipped by target keys.

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "test_rows.hpp"

namespace wavelark::engine {
namespace {

using test::rows;
using test::parse;

// Runs small test rows through an engine and checks what each outcome leaves behind: the session,
// the revision number, the undo and redo stacks, the journal and the merge key. Each test gets a
// new fixture, and so a new engine at revision 1. A command goes in through `run`, or through
// `run_command_merged` when a gesture key may join it to the one before, and comes back as JSON or
// a `CommandError`. Tests save `engine.session()` before a command and compare it with the session
// or a stack snapshot afterwards, so the order of saving and running matters.
struct DispatchTest : ::testing::Test {
    Engine engine{test::small_session(), rows};

    CommandResult run(std::string_view name, const Json& args = Json::object()) {
        return engine.run_command(name, args);
    }
};

TEST_F(DispatchTest, unknown_and_unavailable_commands_touch_nothing) {
    const auto before = engine.session();
    for (auto [name, text] : {std::pair{"test.nope", "unknown command `test.nope`"},
                              std::pair{"test.selected", "`test.selected` is not available: nothing is selected"}}) {
        auto r = run(name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), text);
    }
    EXPECT_EQ(engine.session(), before);
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_FALSE(engine.changed());
    EXPECT_TRUE(engine.history.empty());
}

TEST_F(DispatchTest, full_success_pushes_journals_and_clears_merge_key) {
    // Sets a merge key for the append to clear. The query leaves no other trace: the append alone
    // accounts for revision 2, one undo step and one journal entry.
    ASSERT_TRUE(engine.run_command_merged("test.query", Json::object(), "k"));
    ASSERT_EQ(engine.merge_key(), "k");
    const auto before = engine.session();
    auto r = run("test.append", parse(R"({"suffix": "!"})"));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["comments"], "!");
    EXPECT_EQ(engine.revision(), 2u);
    EXPECT_TRUE(engine.changed());
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.undo_stack()[0].title, "Append");
    EXPECT_EQ(engine.undo_stack()[0].snapshot, before);
    ASSERT_EQ(engine.history.size(), 1u);
    EXPECT_EQ(engine.history[0].name, "test.append");
    EXPECT_EQ(engine.history[0].args, parse(R"({"suffix": "!"})"));
    EXPECT_FALSE(engine.merge_key());
}

TEST_F(DispatchTest, taking_the_session_without_writing_still_pushes_and_empties_redo) {
    ASSERT_TRUE(run("test.append"));
    ASSERT_TRUE(run("edit.undo"));
    ASSERT_EQ(engine.redo_stack().size(), 1u);
    // Taking the session for writing counts as an edit even when nothing in it differs, so this
    // pushes a step and drops the one waiting for redo.
    ASSERT_TRUE(run("test.take"));
    EXPECT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_TRUE(engine.redo_stack().empty());
}

TEST_F(DispatchTest, non_undoable_command_keeps_redo_stack) {
    ASSERT_TRUE(run("test.append"));
    ASSERT_TRUE(run("edit.undo"));
    // The command succeeds but adds no undo step, so the undone append can still be redone.
    ASSERT_TRUE(run("test.playhead", parse(R"({"to": 5})")));
    EXPECT_EQ(engine.redo_stack().size(), 1u);
    EXPECT_TRUE(engine.undo_stack().empty());
}

TEST_F(DispatchTest, handler_error_after_change_rolls_back_and_advances_revision) {
    const auto before = engine.session();
    auto r = run("test.change_then_fail");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "went wrong");
    // The content goes back but the number does not: it runs 1, 2, 3 and then 4 for the rollback,
    // so a reader comparing revisions sees that the session moved.
    EXPECT_EQ(engine.session(), before);
    EXPECT_EQ(engine.session()->comments, "");
    EXPECT_EQ(engine.revision(), 4u);  // two session_mut calls, then the rollback
    EXPECT_FALSE(engine.changed());
    EXPECT_TRUE(engine.undo_stack().empty());
    EXPECT_TRUE(engine.history.empty());
}

TEST_F(DispatchTest, handler_error_without_change_leaves_counters) {
    ASSERT_TRUE(engine.run_command_merged("test.query", Json::object(), "k"));
    auto r = run("test.fail_untouched");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bad parameters for `test.fail_untouched`: `x` required");
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_FALSE(engine.changed());
    // Nothing was written, so the revision stays at 1, but the failed command still ends the
    // gesture.
    EXPECT_FALSE(engine.merge_key());
}

TEST_F(DispatchTest, thrown_failure_restores_snapshot_and_logs_panic) {
    // Must exist before the first throw, since the records of both failures are counted at the
    // end.
    test::CapturingLog log;
    ASSERT_TRUE(run("test.append"));
    const auto before = engine.session();
    const bool changed_before = engine.changed();
    // Emptied so that the check for an empty journal below speaks of the throwing command alone
    // and not of the append.
    engine.history.clear();

    auto r = run("test.throw");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CommandError::Kind::Internal);
    EXPECT_EQ(r.error().message(), "internal error in `test.throw`: boom");
    EXPECT_EQ(engine.session(), before);
    EXPECT_EQ(engine.session()->comments, "x");
    EXPECT_EQ(engine.revision(), 4u);  // one past the handler's session_mut
    EXPECT_EQ(engine.changed(), changed_before);
    EXPECT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_TRUE(engine.history.empty());

    auto plain = run("test.throw_value");
    ASSERT_FALSE(plain);
    // Where `boom` came through as thrown, this row's failure is reported as plain `panic`, in the
    // error and in the log.
    EXPECT_EQ(plain.error().message(), "internal error in `test.throw_value`: panic");

    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].level, base::LogLevel::Error);
    EXPECT_EQ(log.records[0].target, "wavelark_engine");
    EXPECT_EQ(log.records[0].message, "panic: boom");
    EXPECT_EQ(log.records[1].message, "panic: panic");
}

TEST_F(DispatchTest, failure_rollback_never_reuses_a_revision) {
    test::CapturingLog log;
    // Edited and undone: changed, but nothing differs from the saved session.
    ASSERT_TRUE(run("test.append"));
    ASSERT_TRUE(run("edit.undo"));
    ASSERT_TRUE(engine.changed());
    ASSERT_FALSE(engine.has_unsaved_changes());
    const auto revision = engine.revision();
    auto r = run("test.check_then_throw");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "internal error in `test.check_then_throw`: late failure");
    // The handler's write takes at least one number and the rollback another. If the rollback went
    // back to a number already used, an answer cached under it would be taken for the restored
    // session.
    EXPECT_GT(engine.revision(), revision + 1);
    // The answer cached for the half-done copy does not stand for the restored session.
    EXPECT_FALSE(engine.has_unsaved_changes());

    const auto before_plain = engine.revision();
    EXPECT_FALSE(run("test.throw_value"));
    // A throw moves the number on by one even when the handler wrote nothing, unlike a returned
    // error, which leaves it alone in that case.
    EXPECT_EQ(engine.revision(), before_plain + 1);
}

TEST_F(DispatchTest, view_only_rows_protect_zoom_and_record_nothing) {
    ASSERT_TRUE(run("test.append"));
    const auto zoom = engine.session()->edit.zoom;
    const auto revision = engine.revision();

    for (const char* name : {"test.zoom_fail", "test.zoom_throw"}) {
        EXPECT_FALSE(run(name)) << name;
        EXPECT_EQ(engine.session()->edit.zoom, zoom) << name;
        EXPECT_EQ(engine.revision(), revision) << name;
    }
    ASSERT_TRUE(engine.run_command_merged("test.zoom", Json::object(), "drag"));
    EXPECT_EQ(engine.session()->edit.zoom.samples_per_px, 512.0);
    EXPECT_EQ(engine.revision(), revision);
    // The one step and the one journal entry are the append's. The zoom adds neither, though it
    // does set the merge key.
    EXPECT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.history.size(), 1u);
    EXPECT_EQ(engine.merge_key(), "drag");
    // A failing view-only command leaves the merge key as it was.
    EXPECT_FALSE(run("test.zoom_fail"));
    EXPECT_EQ(engine.merge_key(), "drag");
}

TEST_F(DispatchTest, undo_and_redo_move_snapshots_between_stacks) {
    const auto s0 = engine.session();
    ASSERT_TRUE(run("test.append", parse(R"({"suffix": "a"})")));
    ASSERT_TRUE(run("test.append", parse(R"({"suffix": "b"})")));
    const auto s2 = engine.session();

    // Each undo moves the current session to the redo stack: from `ab` to `a`, then to the empty
    // start. The redo further down brings back `a` and leaves `ab` waiting.
    EXPECT_EQ(*run("edit.undo"), parse(R"({"undone": true})"));
    EXPECT_EQ(*run("edit.undo"), parse(R"({"undone": true})"));
    EXPECT_EQ(engine.session(), s0);
    EXPECT_EQ(*run("edit.redo"), parse(R"({"redone": true})"));
    EXPECT_EQ(engine.session()->comments, "a");
    EXPECT_EQ(engine.redo_stack().size(), 1u);
    EXPECT_EQ(engine.redo_stack()[0].snapshot, s2);
    EXPECT_EQ(engine.redo_stack()[0].title, "Append");
    EXPECT_TRUE(engine.changed());
    // Undo and redo are journaled, not undoable.
    EXPECT_EQ(engine.history.size(), 5u);
    EXPECT_EQ(engine.undo_stack().size(), 1u);

    // A new edit empties the redo stack, so the `ab` state can no longer be reached.
    ASSERT_TRUE(run("test.append"));
    auto refused = run("edit.redo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "`edit.redo` is not available: nothing to redo");
}

TEST_F(DispatchTest, undo_with_a_target_key_on_an_empty_stack_changes_nothing) {
    auto refused = run("edit.undo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "`edit.undo` is not available: nothing to undo");
    // The key `at` skips the availability check even with a null value, so the row itself meets
    // the empty stack and must answer without touching the session.
    auto r = run("edit.undo", parse(R"({"at": null})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, parse(R"({"undone": false})"));
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_FALSE(engine.changed());
}

TEST_F(DispatchTest, the_201st_step_drops_the_oldest) {
    const auto s0 = engine.session();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(run("test.append"));
    ASSERT_EQ(engine.undo_stack().size(), 200u);
    EXPECT_EQ(engine.undo_stack().front().snapshot, s0);
    // Saved while 200 steps are held. After the next push it must be the front, which shows that
    // exactly one step was dropped.
    const auto second = engine.undo_stack()[1].snapshot;
    ASSERT_TRUE(run("test.append"));
    EXPECT_EQ(engine.undo_stack().size(), 200u);
    EXPECT_EQ(engine.undo_stack().front().snapshot, second);
    // Undo and redo move steps without dropping any.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(run("edit.undo"));
    EXPECT_EQ(engine.redo_stack().size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(run("edit.redo"));
    EXPECT_EQ(engine.undo_stack().size(), 200u);
}

TEST_F(DispatchTest, three_merged_commands_make_one_step) {
    const auto s0 = engine.session();
    // The first command pushes a step and the next two join it, but the journal records all three.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.undo_stack()[0].snapshot, s0);
    EXPECT_EQ(engine.session()->comments, "xxx");
    EXPECT_EQ(engine.history.size(), 3u);
    ASSERT_TRUE(run("edit.undo"));
    EXPECT_EQ(engine.session(), s0);
}

TEST_F(DispatchTest, unmerged_command_between_starts_a_new_step) {
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    // The move adds no step, yet running it without a key ends the gesture. The next `fader`
    // command therefore starts afresh, with a snapshot that includes the new playhead.
    ASSERT_TRUE(run("test.playhead", parse(R"({"to": 3})")));
    const auto mid = engine.session();
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    ASSERT_EQ(engine.undo_stack().size(), 2u);
    EXPECT_EQ(engine.undo_stack()[1].snapshot, mid);

    // A different key, and clear_merge_key, also start new steps.
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "other"));
    engine.clear_merge_key();
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "other"));
    // One step for the first two `fader` commands, one after the playhead move, one for `other`
    // and one after the key is cleared.
    EXPECT_EQ(engine.undo_stack().size(), 4u);
}

TEST_F(DispatchTest, merged_drag_at_undo_limit_stays_one_step) {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(run("test.append"));
    // The drag's six commands may cost one old step in total. If each of them trimmed the full
    // stack, six would go and the front would be a later snapshot.
    const auto second_oldest = engine.undo_stack()[1].snapshot;
    const auto before_drag = engine.session();

    // The gesture's first command is a new step: at the limit it drops the
    // oldest once. Its continuation pushes nothing and drops nothing.
    ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    ASSERT_EQ(engine.undo_stack().size(), 200u);
    EXPECT_EQ(engine.undo_stack().front().snapshot, second_oldest);
    const auto third_oldest = engine.undo_stack()[1].snapshot;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(engine.run_command_merged("test.append", Json::object(), "fader"));
    ASSERT_EQ(engine.undo_stack().size(), 200u);
    EXPECT_EQ(engine.undo_stack().front().snapshot, second_oldest);
    EXPECT_EQ(engine.undo_stack()[1].snapshot, third_oldest);
    // The newest step still holds the session from before the drag, so one undo takes back all six
    // commands.
    EXPECT_EQ(engine.undo_stack().back().snapshot, before_drag);
    ASSERT_TRUE(run("edit.undo"));
    EXPECT_EQ(engine.session(), before_drag);
}

TEST_F(DispatchTest, target_keys_skip_the_check) {
    struct Case {
        const char* args;
        bool runs;
    };
    // What counts is that a JSON object has one of these keys, not what the value is: null, a
    // string for `clip` and an empty list all pass. The array holding the string `at` has no keys,
    // so it does not.
    const Case cases[] = {
        {"{}", false},           {"[]", false},          {"null", false},          {R"(["at"])", false},
        {R"({"other": 1})", false}, {R"({"at": null})", true}, {R"({"track": 99})", true}, {R"({"tracks": []})", true},
        {R"({"clip": "x"})", true}, {R"({"clips": 1})", true}, {R"({"sources": {}})", true},
        {R"({"start": false})", true}, {R"({"end": 0})", true},
    };
    for (const Case& c : cases) {
        auto r = run("test.selected", parse(c.args));
        EXPECT_EQ(r.has_value(), c.runs) << c.args;
        if (r) {
            // The exempted command gets its arguments unchanged, so a row must be ready for values
            // of the wrong type.
            EXPECT_EQ((*r)["args"], parse(c.args)) << c.args;
        }
    }
}

TEST_F(DispatchTest, waveform_names_go_to_the_waveform_runner) {
    // The prefix needs its dot: these names begin with `waveform` but are refused as unknown
    // commands.
    for (const char* name : {"waveform", "waveformXsave"}) {
        auto r = run(name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), fmt::format("unknown command `{}`", name));
    }
    // A key to show that neither a refused nor a successful waveform command clears it.
    ASSERT_TRUE(engine.run_command_merged("test.query", Json::object(), "k"));

    // No target key exempts a waveform command from its check.
    auto gated = run("waveform.gated", parse(R"({"at": 0})"));
    ASSERT_FALSE(gated);
    EXPECT_EQ(gated.error().message(), "`waveform.gated` is not available: nothing is selected");

    auto ok = run("waveform.test_select");
    ASSERT_TRUE(ok);
    // The row's effect lies in the editor's state and not in the session, so the revision and the
    // journal stay as they were.
    EXPECT_EQ(engine.waveform.last_id, 77u);
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_TRUE(engine.history.empty());
    EXPECT_EQ(engine.merge_key(), "k");

    // Clears the 77 just written, so the comparisons below find only what a failed run leaves
    // behind.
    engine.waveform = WaveformEditor{};
    EXPECT_FALSE(run("waveform.test_select", parse(R"({"fail": true})")));
    EXPECT_EQ(engine.waveform, WaveformEditor{});
    test::CapturingLog log;
    auto thrown = run("waveform.test_select", parse(R"({"throw": true})"));
    ASSERT_FALSE(thrown);
    // The caller gets a general text and the thrown detail goes to the log alone, whereas the
    // session row's `boom` reached both.
    EXPECT_EQ(thrown.error().message(), "internal error in `waveform.test_select`: Audio operation failed");
    EXPECT_EQ(engine.waveform, WaveformEditor{});
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].message, "panic: decoder blew up");
}

TEST(CommandErrorTest, texts) {
    EXPECT_EQ(CommandError::unknown_command("a.b").message(), "unknown command `a.b`");
    EXPECT_EQ(CommandError::not_available("a.b", "why").message(), "`a.b` is not available: why");
    EXPECT_EQ(CommandError::bad_params("a.b", "m").message(), "bad parameters for `a.b`: m");
    EXPECT_EQ(CommandError::bad_params_owned("a.b", std::string("m")).message(), "bad parameters for `a.b`: m");
    // `failed` adds no prefix and no command name, so its text has to make sense by itself.
    EXPECT_EQ(CommandError::failed("plain").message(), "plain");
    EXPECT_EQ(CommandError::io("/x/y", "No such file").message(), "/x/y: No such file");
    EXPECT_EQ(CommandError::unsupported("m").message(), "unsupported: m");
    EXPECT_EQ(CommandError::internal("a.b", "m").message(), "internal error in `a.b`: m");
}

}  // namespace
}  // namespace wavelark::engine
