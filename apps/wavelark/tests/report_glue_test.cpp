/*
 * Tests the shell's side of problem reports: which queued menu command wins, how the report
 * window, the updates window and a close request act on each other, and how picked files reach the
 * draft. The fixture's frame tests put ids into control.host_queue or set fields on reports(), run
 * frame_logic, and read the outcome from the same objects, with next_frame between two frames. The
 * other tests call the functions for dialogs, quoted answers and secret wiping directly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <imgui.h>

#include "fake_frame.hpp"
#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "wavelark/shell/report_glue.hpp"
#include "wavelark/shell/shell_app.hpp"

namespace wavelark::shell {
namespace {

namespace rp = qel_native_reports;
using test::FakeFrame;
using test::TempFolder;

// SetUp points XDG_DATA_HOME at a temporary folder before a test builds its shell, because the
// variable belongs to the whole process. With the service URL unset, a load ends in the
// not-configured text, which one test uses as the sign that a load was started.
class ShellReports : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        ::unsetenv("WAVELARK_REPORT_SERVICE_URL");
    }
    // The environment passed here is separate from the process variables changed in SetUp.
    // WAVELARK_NO_PREFS counts by being present, even with an empty value.
    std::unique_ptr<ShellApp> make_shell(std::shared_ptr<DialogBackend> dialogs = nullptr) {
        auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
        return std::make_unique<ShellApp>(std::move(ui), nullptr, test::env_of({{"WAVELARK_NO_PREFS", ""}}),
                                          std::move(dialogs));
    }
    TempFolder data;
    FakeFrame frame;
};

// Gives the same fixed reply to each request and keeps a copy of the request, so a test can count
// the dialogs and read their kind and title afterwards.
class AnsweringDialogs final : public AnsweringDialogBackend {
public:
    explicit AnsweringDialogs(std::optional<std::string> reply) : reply(std::move(reply)) {}
    std::optional<std::string> answer(const DialogRequest& request) override {
        requests.push_back(request);
        return reply;
    }
    std::optional<std::string> reply;
    std::vector<DialogRequest> requests;
};

TEST(ShellReportCommands, EveryOccurrenceGoesAndTheLastDecides) {
    struct Case {
        std::vector<std::string> queue;
        ReportCommand code;
        std::vector<std::string> left;
    } cases[] = {
        {{}, ReportCommand::none, {}},
        {{"edit.undo"}, ReportCommand::none, {"edit.undo"}},
        {{"help.my_reports", "a", "help.report_problem", "b"}, ReportCommand::report_problem, {"a", "b"}},
        {{"help.report_problem", "help.my_reports", "help.my_reports"}, ReportCommand::my_reports, {}},
    };
    // The loop takes each case by reference because the call edits the queue in place. In the
    // third row both help ids are removed, the later one gives report_problem, and "a" and "b"
    // stay in their order.
    for (Case& c : cases) {
        EXPECT_EQ(take_report_commands(c.queue), c.code);
        EXPECT_EQ(c.queue, c.left);
    }
    // Three kinds of command share one queue, and each function removes just its own ids. The
    // assistant call takes two and the later, help.aiAssistant, decides; the updates call takes
    // both help.updates at once, so "x" remains and a second call finds nothing.
    std::vector<std::string> q = {"help.aiAssistantConnection", "x", "help.aiAssistant", "help.updates",
                                  "help.updates"};
    EXPECT_EQ(take_assistant_commands(q), AssistantCommand::question);
    EXPECT_TRUE(take_update_commands(q));
    EXPECT_EQ(q, std::vector<std::string>{"x"});
    EXPECT_FALSE(take_update_commands(q));
    EXPECT_EQ(take_assistant_commands(q), AssistantCommand::none);
}

TEST_F(ShellReports, TheMenuHoldsBothReportEntriesAfterUpdates) {
    auto shell = make_shell();
    const auto& entries = shell->ui().control.host_commands;
    // The assistant's two follow the reports'.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].id, "help.updates");
    EXPECT_EQ(entries[1], (desktop_ui::HostMenuEntry{"help.report_problem", "Report a Problem…"}));
    EXPECT_EQ(entries[2], (desktop_ui::HostMenuEntry{"help.my_reports", "My Reports…"}));
    EXPECT_EQ(entries[3].id, "help.aiAssistant");
    EXPECT_EQ(entries[4].id, "help.aiAssistantConnection");
    EXPECT_TRUE(shell->reports().ready());
}

TEST_F(ShellReports, MyReportsThenReportAProblemInOneFrameLoadsNothing) {
    auto shell = make_shell();
    auto& reports = shell->reports();
    // The earlier id loses to the later one, and losing must also mean that it has no side effect:
    // the page is Write and no message was left by a load.
    shell->ui().control.host_queue = {"help.my_reports", "help.report_problem"};
    shell->frame_logic(frame);
    EXPECT_TRUE(reports.open);
    EXPECT_EQ(reports.page, rp::ReportsPage::Write);
    EXPECT_FALSE(reports.message);  // no load was started (without a service it would say so)

    // Alone it loads every application and status.
    reports.this_app_only = true;
    reports.status_filter = rp::Status::fixed;
    shell->ui().control.host_queue = {"help.my_reports"};
    frame.next_frame();
    shell->frame_logic(frame);
    EXPECT_EQ(reports.page, rp::ReportsPage::MyReports);
    EXPECT_EQ(reports.message, std::string(rp::not_configured_text));
    // The request leaves this field as it was set before the frame.
    EXPECT_TRUE(reports.this_app_only);
}

TEST_F(ShellReports, UpdatesClosesTheReportWindowAndAReportRequestClosesUpdates) {
    auto shell = make_shell();
    shell->ui().control.host_queue = {"help.report_problem"};
    shell->frame_logic(frame);
    // Without this assert the later check that the window is closed would also pass if it had
    // never opened.
    ASSERT_TRUE(shell->reports().open);
    shell->ui().control.host_queue = {"help.updates"};
    frame.next_frame();
    shell->frame_logic(frame);
    EXPECT_TRUE(shell->update().update_window_open);
    EXPECT_FALSE(shell->reports().open);

    shell->ui().control.host_queue = {"help.report_problem"};
    frame.next_frame();
    shell->frame_logic(frame);
    EXPECT_FALSE(shell->update().update_window_open);
    EXPECT_TRUE(shell->reports().open);
}

// A close request first tries to save a dirty draft. If that fails, the close is cancelled and the
// report window opens on the Write page with a message, so the text is not lost with the window.
TEST_F(ShellReports, AnUnsavableDraftCancelsTheClose) {
    auto shell = make_shell();
    auto& reports = shell->reports();
    // The store's folder lies under a plain file: the save fails.
    test::write_text(data / "file", "x");
    reports.store.folder = data / "file" / "profile";
    reports.dirty = true;
    frame.close_request = true;
    shell->frame_logic(frame);
    EXPECT_TRUE(frame.close_cancelled);
    EXPECT_TRUE(reports.open);
    EXPECT_EQ(reports.page, rp::ReportsPage::Write);
    EXPECT_TRUE(reports.message);

    // Once it saves, the close goes ahead.
    reports.store.folder = data / "profile";
    frame.next_frame();
    frame.close_request = true;
    shell->frame_logic(frame);
    EXPECT_FALSE(frame.close_cancelled);
    // The cleared flag shows that the draft was saved on the way out, not merely that the close
    // was let through.
    EXPECT_FALSE(reports.dirty);
}

TEST_F(ShellReports, ThreeChosenFilesAreAddedInTheDialogsOrder) {
    for (const char* name : {"c.txt", "a.txt", "b.txt"}) test::write_text(data / name, "bytes");
    // The paths are joined by a NUL, added as a char because a "\0" literal would append nothing.
    // The order c, a, b is not alphabetical, so sorting anywhere on the way would show.
    const std::string answer = (data / "c.txt").string() + '\0' + (data / "a.txt").string() + '\0' +
                               (data / "b.txt").string();
    auto dialogs = std::make_shared<AnsweringDialogs>(answer);
    auto reports = rp::ReportsUi::create("audio", "0.6.13", data.path(), std::nullopt);
    ReportWindowShell shell{{}, dialogs, std::nullopt};
    // This test calls report_window_step without a shell, so it needs an ImGui context of its own.
    // NewFrame wants a display size and a built font atlas, which GetTexDataAsRGBA32 provides; the
    // null IniFilename keeps ImGui from writing a settings file.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The pick is asked for in the first frame only. The second frame gives the answer time to be
    // taken up and must not open another dialog, so one request is expected in all.
    for (bool pick : {true, false}) {
        reports.pick_attachments = pick;
        ImGui::NewFrame();
        report_window_step(reports, shell, frame, false);
        ImGui::Render();
    }
    // Destroyed before the asserts, since a failing ASSERT returns from the test at once and would
    // leave the context alive.
    ImGui::DestroyContext(context);
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].kind, DialogRequest::Kind::open_files);
    EXPECT_EQ(dialogs->requests[0].title, "Choose report attachments");
    EXPECT_FALSE(reports.pick_attachments);
    ASSERT_EQ(reports.draft.attachments.size(), 3u);
    EXPECT_EQ(reports.draft.attachments[0].name, "c.txt");
    EXPECT_EQ(reports.draft.attachments[1].name, "a.txt");
    EXPECT_EQ(reports.draft.attachments[2].name, "b.txt");
}

TEST(ShellReportDialog, SeveralFilesAreAskedOfYadAndKeptAsBytes) {
    DialogRequest r{DialogRequest::Kind::open_files, "Choose report attachments", {}, {}};
    const auto args = yad_arguments(r);
    EXPECT_NE(std::ranges::find(args, "--multiple"), args.end());
    EXPECT_NE(std::ranges::find(args, "--separator=\n"), args.end());
    EXPECT_NE(std::ranges::find(args, "--quoted-output"), args.end());
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the string, where a plain char pointer would end at the
    // first. The space in the first path does not split it, and \xff\xfe, which is not valid
    // UTF-8, must come back byte for byte.
    const auto paths = split_dialog_paths("/tmp/a b\0/tmp/\xff\xfe.bin\0/tmp/c"s);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[1], "/tmp/\xff\xfe.bin");
    EXPECT_EQ(paths[2], "/tmp/c");
}

// yad's answers as yad 0.40 writes them under --quoted-output (several
// files apart by the newline asked for): a newline, a quote and the
// default separator inside names come back whole.
TEST(ShellReportDialog, QuotedAnswersComeBackWhole) {
    // A newline inside the quotes belongs to the name, and one after the closing quote ends the
    // entry. A quote in a name is written by closing, adding an escaped quote and opening again,
    // so '/p/q'\''uote' reads as /p/q'uote.
    const auto paths = read_quoted_paths(R"('/p/crash.log)" "\n" R"(.bash_history')" "\n"
                                         R"('/p/logs)" "\n" R"(/home/u/.bash_history')" "\n"
                                         R"('/p/q'\''uote')" "\n" R"('/p/x|y')" "\n" R"('/p/'\''')" "\n");
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string>{"/p/crash.log\n.bash_history", "/p/logs\n/home/u/.bash_history",
                                                "/p/q'uote", "/p/x|y", "/p/'"}));
    // One path has the same form as several: quoted, then a newline. Below, a missing or doubled
    // last newline, another separator, text after the closing quote, an open quote or an empty
    // answer gives no result, not the paths read so far.
    EXPECT_EQ(read_quoted_paths("'/p/a b'\n"), (std::vector<std::string>{"/p/a b"}));
    // Anything else is not read as paths at all.
    for (const char* unreadable : {"/p/a\n/p/b\n", "'/p/a'", "'/p/a'\n\n", "'/p/a'|'/p/b'\n", "'/p/a\n",
                                   "'/p/a'x\n", "\n", ""})
        EXPECT_FALSE(read_quoted_paths(unreadable)) << unreadable;
}

TEST(ShellSecretWipe, TheBytesPastTheLengthAreClearedToo) {
    std::optional<base::SecretBuffer> absent;
    wipe_secret_buffer(absent);
    EXPECT_FALSE(absent);

    std::optional<base::SecretBuffer> key(std::in_place, 32);
    key->assign("sk-test");
    char* storage = key->edit_data();
    // The key takes 7 of the 32 bytes, so index 20 is inside the storage but past the length. A
    // wipe that stopped at size() would leave it there.
    storage[20] = 'Z';  // a byte the length does not cover
    // The watch has to exist before the wipe to count it. One release with none dirty means that
    // the whole storage was cleared before it was given back.
    base::SecretReleaseWatch watch;
    wipe_secret_buffer(key);
    EXPECT_EQ(watch.released(), 1u);
    EXPECT_EQ(watch.dirty(), 0u);
    // The optional still holds a buffer, but one without storage.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 0u);
    EXPECT_EQ(key->capacity(), 0u);
}

}  // namespace
}  // namespace wavelark::shell
