/*
 * Drives ReportsUi from end to end against a local test server and a temporary data folder:
 * submitting, retrying, listing, opening, attaching files and blocking a restart. A test sets
 * canned answers with route(), makes a controller, starts an action and then calls settle(), which
 * pumps frames until the result has been taken. Messages, reports and the saved draft are final
 * only after that. The helpers share the fixture's server, origin and host, so a route has to be
 * in place before the action that asks for it.
 */
#include "wavelark/qel_native_reports/controller.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "hooked_service.hpp"
#include "log_capture.hpp"
#include "store_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::qel_native_reports::controller_tests {
namespace {

using net::testing::Route;
using net::testing::TestServer;

// Stands in for the window. Counting the requests and keeping the last delay lets a test see that
// the controller polls while a request runs and stays quiet when idle.
struct CountingHost final : RepaintHost {
    void request_repaint_after(std::chrono::milliseconds delay) override {
        ++asked;
        last = delay;
    }
    int asked = 0;
    std::chrono::milliseconds last{0};
};

class ReportController : public testing::TempDataHome {
protected:
    // The base class goes first because it makes root, which make() needs. Proxy variables are
    // cleared so that requests to the local server do not take a detour. The origin has no path of
    // its own: served() appends /v1 to it and report() appends the edit link.
    void SetUp() override {
        TempDataHome::SetUp();
        net::testing::clear_proxy_environment();
        auto started = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(started) << started.error().message();
        server.emplace(std::move(*started));
        origin = server->url("");
    }

    // A base of nullopt or blank text means no service is configured. Any other text must pass the
    // controller's URL check, or ready() is false. Controllers made with the same base in one test
    // share a folder, and so a saved draft.
    ReportsUi make(std::optional<std::string> base) {
        return ReportsUi::create("audio", "0.6.13", root / "data", base);
    }
    ReportsUi served() { return make(origin + "/v1"); }

    // Frames until the running request's result is taken.
    void settle(ReportsUi& ui) {
        while (ui.busy) ui.frame_logic(host);
    }

    // Id and title are pasted in without escaping, so they must hold no quotes or backslashes. The
    // edit link lies under origin because a test compares the browser link with it.
    std::string report(std::string_view id, std::string_view title = "Crash") const {
        return R"({"id":")" + std::string(id) + R"(","app":"audio","appVersion":"0.6.13","title":")" +
               std::string(title) +
               R"(","document":[{"kind":"paragraph","text":"It crashed"}],"status":"pending","revision":7,)"
               R"("createdAt":"a","updatedAt":"b","attachments":[],"history":[],"editUrl":")" +
               origin + "/reports/" + std::string(id) + R"("})";
    }
    // A later call for the same path replaces the answer. Creating and listing both use /reports,
    // so a test must set the other body before it changes from one to the other. A route without a
    // query also answers requests that carry one, such as a filtered listing.
    void route(std::string_view path, std::string body) {
        Route r;
        r.body = std::move(body);
        server->route("/v1" + std::string(path), r);
    }
    static void write_report(ReportsUi& ui) {
        ui.draft.title = "Crash";
        ui.draft.document = {{BlockKind::paragraph, "It crashed"}};
    }

    std::optional<TestServer> server;
    std::string origin;
    CountingHost host;
};

TEST_F(ReportController, WithoutAServiceTheDraftStaysOnTheDevice) {
    for (const std::optional<std::string>& base : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        auto ui = make(base);
        ASSERT_TRUE(ui.ready()) << *ui.unavailable;
        EXPECT_EQ(ui.store.folder, profile_folder(root / "data", std::nullopt));
        write_report(ui);
        // With no service the draft still becomes a pending creation and is written to disk, but
        // no request starts. So busy stays false and the outcome can be checked at once, without
        // settle().
        ui.submit_report_or_keep_draft();
        EXPECT_EQ(ui.message, not_configured_text);
        EXPECT_FALSE(ui.busy);
        const auto saved = ui.store.load_draft();
        ASSERT_TRUE(saved && saved->pending_create);
        EXPECT_EQ(saved->pending_create->title, "Crash");
        EXPECT_EQ(ui.browser_link().error(), "Submit this report first");
        // Both bases lead to the same folder, so the kept draft is replaced before the next pass
        // starts.
        ui.new_draft();
    }
    // A user name in front of the host is enough for a refusal, and so is a bare question mark
    // with nothing behind it.
    EXPECT_EQ(make("https://user@reports.example").unavailable,
              "Reporting server requires HTTPS without credentials or query parameters");
    EXPECT_FALSE(make("https://reports.example/?").ready());
}

TEST_F(ReportController, ASubmissionRunsOnceAndEndsWithTheNotice) {
    route("/owners", R"({"ownerId":"o","ownerToken":"token-of-this-device"})");
    route("/reports", R"({"report":)" + report("r1") + "}");
    auto ui = served();
    ASSERT_TRUE(ui.ready()) << *ui.unavailable;
    write_report(ui);
    // No frame runs between the two calls, so busy is still set when the second one comes. The
    // request count proves the drop: one request makes the owner and one creates the report, which
    // gives 2.
    ui.submit_report_or_keep_draft();
    ui.submit_report_or_keep_draft();  // busy: dropped
    EXPECT_TRUE(ui.busy);
    settle(ui);
    EXPECT_EQ(host.last, std::chrono::milliseconds(100));
    EXPECT_FALSE(ui.message) << *ui.message;
    EXPECT_EQ(ui.notice, submitted_notice);
    ASSERT_TRUE(ui.draft.report);
    EXPECT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(ui.store.load_draft(), ui.draft);

    // The link is the report's edit URL with the owner token behind #owner=. A browser keeps the
    // fragment to itself and does not send it with the page request.
    const auto link = ui.browser_link();
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, origin + "/reports/r1#owner=token-of-this-device");

    // The title now differs from the submitted report, so sharing is refused before a request
    // starts. The frame that follows has nothing to wait for and must not ask for another repaint.
    ui.draft.title = "Edited";
    ui.set_report_sharing(true);
    EXPECT_EQ(ui.message, "Save your report edits before changing its shared link");
    EXPECT_FALSE(ui.busy);
    host.asked = 0;
    ui.frame_logic(host);
    EXPECT_EQ(host.asked, 0);
}

TEST_F(ReportController, AStoppedSubmissionReloadsTheDraftItsJobSaved) {
    route("/owners", R"({"ownerId":"o","ownerToken":"token-of-this-device"})");
    route("/reports", R"({"report":)" + report("r1") + "}");
    auto ui = served();
    // The hook wraps the service already in place, so owner and report are really created on the
    // test server and only the upload throws. That stops the job after its first lasting step, the
    // case in which the draft in memory is older than the one on disk.
    auto hooked = std::make_shared<testing::Hooked>(ui.service);
    hooked->throw_on_upload = true;
    ui.service = hooked;
    write_report(ui);
    const auto file = root / "log.txt";
    write(file, "log");
    ui.add_attachment(file);
    ASSERT_FALSE(ui.message) << *ui.message;
    ui.submit_report_or_keep_draft();
    settle(ui);
    EXPECT_EQ(ui.message, worker::stopped_text);
    // The creation was confirmed and saved by the job: it is not sent again.
    ASSERT_TRUE(ui.draft.report);
    EXPECT_FALSE(ui.draft.pending_create);
    EXPECT_EQ(ui.draft.attachments.size(), 1u);
}

TEST_F(ReportController, LoadMoreAddsOnlyUnseenReports) {
    auto ui = served();
    // Listing needs an owner. Saving one up front spares the test a route for /owners.
    ASSERT_TRUE(ui.store.save_profile(Owner{"o", "token-of-this-device"}));
    route("/reports", R"({"reports":[)" + report("a") + "," + report("b") + R"(],"nextCursor":"c1"})");
    ui.load_reports(std::nullopt, std::nullopt, false);
    settle(ui);
    ASSERT_EQ(ui.reports.size(), 2u);
    EXPECT_EQ(ui.next_cursor, "c1");
    // The second page repeats b from the first page and holds c twice. Appending must check
    // against the list as it grows: a, b plus one c gives 3. The page has no nextCursor, so the
    // old cursor has to go as well.
    route("/reports", R"({"reports":[)" + report("b") + "," + report("c") + "," + report("c") + "]}");
    ui.load_reports("audio", Status::pending, true);
    settle(ui);
    ASSERT_EQ(ui.reports.size(), 3u);
    EXPECT_EQ(ui.reports[2].id, "c");
    EXPECT_FALSE(ui.next_cursor);
    EXPECT_EQ(server->requests().back().path, "/v1/reports?app=audio&status=pending&cursor=c1");

    route("/reports/b", R"({"report":)" + report("b", "Opened") + "}");
    // Opening a report replaces the whole draft, key included, so the old key is kept here for the
    // comparison.
    const std::string old_key = ui.draft.key;
    ui.open_report("b");
    settle(ui);
    EXPECT_EQ(ui.draft.title, "Opened");
    EXPECT_NE(ui.draft.key, old_key);
    EXPECT_EQ(ui.draft.report->id, "b");
    EXPECT_EQ(ui.store.load_draft(), ui.draft);
}

TEST_F(ReportController, TheRestartBlockerWaitsForRequestsAndSaves) {
    auto ui = served();
    ASSERT_TRUE(ui.store.save_profile(Owner{"o", "token-of-this-device"}));
    // The stall keeps the request in flight long enough for the blocker to be asked while it runs.
    // An instant answer would not change busy either, but the delay makes the waiting real.
    Route slow;
    slow.stall_ms = 300;
    slow.body = R"({"reports":[]})";
    server->route("/v1/reports", slow);
    ui.load_reports(std::nullopt, std::nullopt, false);
    EXPECT_EQ(ui.restart_blocker(), "Wait for the report request before restarting");
    settle(ui);
    EXPECT_FALSE(ui.restart_blocker());

    // A dirty draft alone does not block a restart: the call itself takes care of it and clears
    // the flag. A controller that never became available has nothing to wait for.
    ui.dirty = true;
    EXPECT_FALSE(ui.restart_blocker());
    EXPECT_FALSE(ui.dirty);
    EXPECT_FALSE(ReportsUi::unavailable_with("The user data folder is unavailable").restart_blocker());
}

// A submission with a failed upload and its retry, then a page of reports: the
// client, the worker and the controller under them log no token, text or path.
TEST_F(ReportController, NoTokenDraftTextOrPathReachesTheLog) {
    base::test::CapturingLog log(base::LogLevel::Trace);
    route("/owners", R"({"ownerId":"o","ownerToken":"token-of-this-device"})");
    route("/reports", R"({"report":)" + report("r1") + "}");
    route("/reports/r1", R"({"report":)" + report("r1") + "}");
    route("/reports/r1/attachments", R"({"report":)" + report("r1") + "}");
    // The route with the query is matched before the plain one. The first file is accepted through
    // the plain path and only the second gets the 500, so the submission fails halfway.
    Route failing;
    failing.status = 500;
    server->route("/v1/reports/r1/attachments?filename=second-secret-file.txt", failing);
    auto ui = served();
    ASSERT_TRUE(ui.ready()) << *ui.unavailable;
    ui.draft.title = "Crash in the secret title";
    ui.draft.document = {{BlockKind::paragraph, "The secret paragraph"}};
    const auto first = root / "first-secret-file.txt";
    const auto second = root / "second-secret-file.txt";
    write(first, "first");
    write(second, "second");
    ui.add_attachment(first);
    ui.add_attachment(second);
    ui.submit_report_or_keep_draft();
    settle(ui);
    EXPECT_EQ(ui.message, "Reporting server returned HTTP 500. Your draft is retained.");
    // The same full path now succeeds, so the retry can finish and empty the list of attachments.
    route("/reports/r1/attachments?filename=second-secret-file.txt", R"({"report":)" + report("r1") + "}");
    ui.submit_report_or_keep_draft();
    settle(ui);
    EXPECT_FALSE(ui.message) << *ui.message;
    EXPECT_TRUE(ui.draft.attachments.empty());
    route("/reports", R"({"reports":[)" + report("r1") + R"(],"nextCursor":"c1"})");
    ui.load_reports(std::nullopt, std::nullopt, false);
    settle(ui);
    ASSERT_EQ(ui.reports.size(), 1u);

    // The word "secret" is part of the title, the paragraph and both file names, so one search
    // covers them all. The lock is held because the log may be written from other threads.
    std::lock_guard lock(log.mutex);
    for (const auto& line : log.lines)
        for (const std::string& secret : {std::string("token-of-this-device"), std::string("secret"), root.string()})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}


// A chooser's answer is taken whole or not at all: a file whose folder is
// named with a newline is that file; a relative, missing or non-file piece
// adds nothing and says which; a name holding a newline is refused by the
// name rule, so that file is attached or nothing is, never another one.
TEST_F(ReportController, AChoosersAnswerIsTheFilesChosenOrNothing) {
    auto ui = make(std::nullopt);
    ASSERT_TRUE(ui.ready());
    write(root / "secret.txt", "the real secret");
    write(root / "logs", "a plain file beside the folder below");
    // Cut at its newline, this path would fall into two files that both exist: root/logs, and
    // root/secret.txt by its absolute path. A reader that splits answers into lines would attach
    // the real secret without any error. The size of 5 bytes below, the length of "decoy", shows
    // which file was taken.
    const auto decoy = root / "logs\n" / root.relative_path() / "secret.txt";
    std::filesystem::create_directories(decoy.parent_path());
    write(decoy, "decoy");
    // A message is set beforehand to show that a successful answer clears it.
    ui.message = "what an earlier answer said";
    ui.add_chosen_attachments(std::vector<std::filesystem::path>{decoy});
    ASSERT_FALSE(ui.message) << *ui.message;
    ASSERT_EQ(ui.draft.attachments.size(), 1u);
    EXPECT_EQ(ui.draft.attachments[0].path, decoy);
    EXPECT_EQ(ui.draft.attachments[0].size, 5u);

    // Here the newline is in the file name itself, which the name rule refuses. The text it gives
    // is the one for long names. The neighbour .bash_history exists so that a wrongly split answer
    // would have something to find.
    const auto newline_name = root / "crash.log\n.bash_history";
    write(newline_name, "history");
    write(root / ".bash_history", "the private history");
    ui.add_chosen_attachments(std::vector<std::filesystem::path>{newline_name});
    EXPECT_EQ(ui.message, "Attachment name is too long");
    EXPECT_EQ(ui.draft.attachments.size(), 1u);

    const std::string relative = std::string(chooser_relative_text) + "\nsecret.txt";
    const std::string missing = std::string(chooser_not_a_file_text) + "\n" + (root / "gone").string();
    const std::string folder = std::string(chooser_not_a_file_text) + "\n" + root.string();
    struct Case {
        std::optional<std::vector<std::filesystem::path>> chosen;
        std::string message;
    };
    // The first two answers begin with a good file, root/logs, and it must not be added either. An
    // empty path counts as relative, so its message ends right after the newline. No value at all
    // stands for an answer that could not be read. The count stays at 1 from the decoy throughout.
    const Case cases[] = {
        {std::vector<std::filesystem::path>{root / "logs", "secret.txt"}, relative},
        {std::vector<std::filesystem::path>{root / "logs", root / "gone"}, missing},
        {std::vector<std::filesystem::path>{root}, folder},
        {std::vector<std::filesystem::path>{""}, std::string(chooser_relative_text) + "\n"},
        {std::nullopt, std::string(chooser_unreadable_text)},
    };
    for (const Case& c : cases) {
        ui.add_chosen_attachments(c.chosen);
        EXPECT_EQ(ui.message, c.message);
        EXPECT_EQ(ui.draft.attachments.size(), 1u) << c.message;
    }
}

}  // namespace
}  // namespace wavelark::qel_native_reports::controller_tests
