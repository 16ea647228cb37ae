#include "wavelark/qel_native_reports/worker.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "hooked_service.hpp"
#include "store_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::qel_native_reports::worker_tests {
namespace {

using testing::Hooked;
using net::testing::Route;
using net::testing::TestServer;
using worker::Listed;
using worker::ListJob;
using worker::Opened;
using worker::OpenJob;
using worker::Shared;
using worker::ShareJob;
using worker::spawn_report_worker;
using worker::stopped_text;
using worker::Submitted;
using worker::SubmitJob;

class ReportWorker : public testing::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        net::testing::clear_proxy_environment();
        auto started = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(started) << started.error().message();
        server.emplace(std::move(*started));
        origin = server->url("");
        auto client = ReportClient::create(origin + "/v1");
        ASSERT_TRUE(client) << client.error();
        service = std::make_shared<Hooked>(*client);
        auto opened = ReportStore::open(root / "profile", "audio");
        ASSERT_TRUE(opened) << opened.error();
        store = *opened;
        std::filesystem::create_directories(store.folder);
    }

    std::string envelope(std::string_view title, std::string attachments = "") const {
        return R"({"report":{"id":"r1","app":"audio","appVersion":"0.6.13","title":")" + std::string(title) +
               R"(","document":[],"status":"pending","revision":7,"createdAt":"a","updatedAt":"b","attachments":[)" +
               attachments + R"(],"history":[],"editUrl":")" + origin + R"(/reports/r1"}})";
    }
    static std::string attachment(std::string_view id) {
        return R"({"id":")" + std::string(id) + R"(","name":"n","mediaType":"text/plain","size":1,"sha256":"s"})";
    }
    void route(std::string_view path, std::string body, int status = 0) {
        Route r;
        r.body = std::move(body);
        r.status = status;
        server->route("/v1" + std::string(path), r);
    }

    // A draft ready to submit, as the controller leaves it.
    Draft draft_with_files(int files) {
        Draft d = Draft::new_draft();
        d.title = "Crash";
        d.document.clear();
        d.pending_create = Create{"audio", "0.6.13", d.title, d.document, std::nullopt};
        for (int i = 0; i < files; ++i) {
            const auto path = root / ("f" + std::to_string(i) + ".txt");
            write(path, "x");
            EXPECT_TRUE(d.choose_attachment(path));
        }
        return d;
    }

    worker::ReportResult run(worker::ReportJob job) {
        auto receiver = spawn_report_worker(store, service, std::move(job));
        EXPECT_TRUE(receiver);
        for (;;) {
            if (auto got = receiver->try_receive()) return std::move(*got);
            std::this_thread::yield();
        }
    }

    std::optional<TestServer> server;
    std::string origin;
    std::shared_ptr<Hooked> service;
    ReportStore store;
};

TEST_F(ReportWorker, AFirstSubmissionMakesTheProfileTheReportAndEveryUpload) {
    route("/owners", R"({"ownerId":"o","ownerToken":"token-of-this-device"})");
    route("/reports", envelope("Crash"));
    route("/reports/r1/attachments", envelope("Crash", attachment("a")));
    auto result = run(SubmitJob{draft_with_files(3)});
    auto* done = std::get_if<Submitted>(&result);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->error) << *done->error;
    EXPECT_TRUE(done->draft.report);
    EXPECT_FALSE(done->draft.pending_create);
    EXPECT_TRUE(done->draft.attachments.empty());
    EXPECT_TRUE(std::filesystem::exists(store.profile_path()));
    EXPECT_EQ(store.load_draft(), done->draft);
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer token-of-this-device");
}

TEST_F(ReportWorker, ACutOffCreationIsSentAgainThenUpdated) {
    ASSERT_TRUE(store.save_profile(Owner{"o", "token-of-this-device"}));
    Route dropped;
    dropped.drop = true;
    server->route("/v1/reports", dropped);
    Draft draft = draft_with_files(0);
    auto first = std::get<Submitted>(run(SubmitJob{draft}));
    EXPECT_EQ(first.error, "Could not reach the reporting server. Your local draft is retained.");
    EXPECT_TRUE(first.draft.pending_create);
    EXPECT_FALSE(first.draft.report);

    first.draft.title = "Crash on save";
    route("/reports", envelope("Crash"));
    route("/reports/r1", envelope("Crash on save"));
    auto second = std::get<Submitted>(run(SubmitJob{first.draft}));
    EXPECT_FALSE(second.error) << *second.error;
    EXPECT_EQ(second.draft.report->title, "Crash on save");

    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, seen[1].body);
    EXPECT_EQ(seen[0].header("Idempotency-Key"), draft.key);
    EXPECT_EQ(seen[1].header("Idempotency-Key"), draft.key);
    EXPECT_EQ(seen[2].method, "PATCH");
    EXPECT_NE(seen[2].body.find("Crash on save"), std::string::npos);
}

TEST_F(ReportWorker, AFailedUploadKeepsTheChoicesLeft) {
    ASSERT_TRUE(store.save_profile(Owner{"o", "token-of-this-device"}));
    route("/reports", envelope("Crash"));
    route("/reports/r1/attachments", envelope("Crash", attachment("a")));
    route("/reports/r1/attachments?filename=f1.txt", "", 500);
    auto first = std::get<Submitted>(run(SubmitJob{draft_with_files(3)}));
    EXPECT_EQ(first.error, "Reporting server returned HTTP 500. Your draft is retained.");
    ASSERT_EQ(first.draft.attachments.size(), 2u);
    EXPECT_EQ(first.draft.report->attachments.size(), 1u);
    EXPECT_EQ(store.load_draft(), first.draft);

    route("/reports/r1/attachments?filename=f1.txt", envelope("Crash", attachment("a") + "," + attachment("b")));
    auto second = std::get<Submitted>(run(SubmitJob{first.draft}));
    EXPECT_FALSE(second.error);
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 5u);  // a creation and two uploads; then two uploads and no update
    EXPECT_EQ(seen[3].path, "/v1/reports/r1/attachments?filename=f1.txt");
    EXPECT_EQ(seen[4].path, "/v1/reports/r1/attachments?filename=f2.txt");
}

TEST_F(ReportWorker, AProfileSavedFirstByAnotherApplicationIsUsed) {
    route("/owners", R"({"ownerId":"mine","ownerToken":"token-of-this-device"})");
    route("/reports", envelope("Crash"));
    service->after_create_owner = [&] {
        auto other = ReportStore::open(store.folder, "video");
        ASSERT_TRUE(other && other->save_profile(Owner{"theirs", "token-of-another-app"}));
    };
    auto done = std::get<Submitted>(run(SubmitJob{draft_with_files(0)}));
    EXPECT_FALSE(done.error);
    EXPECT_EQ(server->requests().at(1).header("Authorization"), "Bearer token-of-another-app");
}

TEST_F(ReportWorker, JobsWithoutAProfileAndAJobThatThrows) {
    ListJob list;
    list.append = true;
    auto listed = std::get<Listed>(run(list));
    EXPECT_TRUE(listed.append);
    ASSERT_TRUE(listed.result);
    EXPECT_TRUE(listed.result->reports.empty());
    EXPECT_EQ(std::get<Opened>(run(OpenJob{"r1"})).result.error(), "No reporting profile exists on this device");
    EXPECT_EQ(std::get<Shared>(run(ShareJob{"r1", 7, true})).result.error(),
              "No reporting profile exists on this device");
    EXPECT_TRUE(server->requests().empty());

    ASSERT_TRUE(store.save_profile(Owner{"o", "token-of-this-device"}));
    service->throw_on_get = true;
    EXPECT_EQ(std::get<Opened>(run(OpenJob{"r1"})).result.error(), stopped_text);
    Draft nothing = Draft::new_draft();
    EXPECT_EQ(std::get<Submitted>(run(SubmitJob{nothing})).error, "Missing submission snapshot");
}

TEST_F(ReportWorker, AResultNobodyWaitsForIsDropped) {
    ASSERT_TRUE(store.save_profile(Owner{"o", "token-of-this-device"}));
    route("/reports/r1", envelope("Crash"));
    { auto receiver = spawn_report_worker(store, service, OpenJob{"r1"}); }
    // The job still runs to its end on the reference it holds.
    while (service.use_count() > 1) std::this_thread::yield();
    EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace wavelark::qel_native_reports::worker_tests
