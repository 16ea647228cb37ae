/*
 * Exercises the HTTP client against a local test server, and the report identity check directly. A
 * test sets canned answers on the server, calls the client, then compares the returned value or
 * error text with what it expects. Where the form of a request matters, the server's record of
 * received requests is compared as well. That record also proves that input refused locally was
 * never sent. The fixture starts a new server and client for each test, so routes and records are
 * not shared between tests.
 */
#include "wavelark/qel_native_reports/client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "store_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::qel_native_reports::client_tests {
namespace {

using namespace std::chrono_literals;
using net::testing::Route;
using net::testing::TestServer;

// The token mixes characters that a URL must escape with some that it need not. It travels
// unchanged in the Authorization header but escaped in a browser link.
const Owner owner{"o1", "tok/en+~._-"};

// Status 0 leaves the code to the test server; the tests below rely on such answers counting as
// successful.
Route answer(std::string body, int status = 0) {
    Route r;
    r.body = std::move(body);
    r.status = status;
    return r;
}

// Suite `ReportClient`: one local server per test, the client on its
// "/api/reports/v1".
class ReportClient : public testing::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        // Proxy settings from the surrounding environment could otherwise send the requests
        // elsewhere.
        net::testing::clear_proxy_environment();
        auto started = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(started) << started.error().message();
        server.emplace(std::move(*started));
        // The address is known only once the server runs, so the base and the client must come
        // after it.
        origin = server->url("");
        base = origin + "/api/reports/v1";
        connect();
    }

    // Can be called again within a test to replace the client with one that has another timeout.
    void connect(std::chrono::milliseconds timeout = 30s) {
        // The extra slashes check that the client trims them: the recorded paths below contain no
        // doubled slash.
        auto made = qel_native_reports::ReportClient::create(base + "//", timeout);
        ASSERT_TRUE(made) << made.error();
        client = *made;
    }

    // The id appears in both the id member and editUrl because the client refuses a report whose
    // link names another one. Text passed as extra lands just before editUrl, so it must end with
    // a comma.
    std::string report(std::string_view id = "r1", std::string extra = "") const {
        return R"({"id":")" + std::string(id) +
               R"(","app":"audio","appVersion":"0.6.13","title":"T","document":[],"status":"pending",)"
               R"("revision":7,"createdAt":"a","updatedAt":"b","attachments":[],"history":[],)" +
               extra + R"("editUrl":")" + origin + "/reports/" + std::string(id) + R"("})";
    }
    std::string envelope(std::string extra = "") const { return R"({"report":)" + report("r1", extra) + "}"; }

    // Setting a path again replaces its earlier answer, which the table of answers below depends
    // on.
    void route(std::string_view path, const Route& r) { server->route("/api/reports/v1" + std::string(path), r); }

    // Optional because it is filled in SetUp. Members are destroyed in reverse order, so the
    // fixture's reference to the client goes before the server does.
    std::optional<TestServer> server;
    std::string origin;
    std::string base;
    std::shared_ptr<ReportService> client;
};

TEST_F(ReportClient, BaseAddressesAreCheckedBeforeAnythingIsSent) {
    const std::string https = "Reporting server requires HTTPS without credentials or query parameters";
    const struct {
        const char* base;
        std::string error;
    } cases[] = {
        {"https://reports.example/api/reports/v1", ""},
        {"HTTPS://reports.example", ""},
        {"http://localhost:8080/api", ""},
        {"http://127.0.0.1", ""},
        {"http://[::1]:1/", ""},
        {"http://LOCALHOST:8080", https},
        {"http://127.0.0.2", https},
        {"http://reports.example", https},
        {"ftp://reports.example", https},
        {"https://user:pw@reports.example", https},
        {"https://reports.example/api?", https},
        {"https://reports.example/api?a=1", https},
        {"///", "Invalid reporting server URL"},
        {"", "Invalid reporting server URL"},
    };
    for (const auto& c : cases) {
        const auto made = qel_native_reports::ReportClient::create(c.base);
        EXPECT_EQ(made ? "" : made.error(), c.error) << c.base;
    }
}

TEST_F(ReportClient, RequestsCarryTheirMethodsPathsHeadersAndBodies) {
    server->route("/api/reports/v1/owners", answer(R"({"ownerId":"o2","ownerToken":"t2"})"));
    route("/reports", answer(envelope()));
    route("/reports/r1", answer(envelope()));
    route("/reports/r1/share", answer(envelope()));
    route("/reports/r1/attachments", answer(envelope()));

    const auto made = client->create_owner();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->owner_token, "t2");
    // The context is left out, and the exact body expected below shows that an absent context is
    // omitted rather than sent as null.
    Create create{"audio", "0.6.13", "Crash", {{BlockKind::paragraph, "x"}}, std::nullopt};
    ASSERT_TRUE(client->create_report(owner, create, "draft-key"));
    ASSERT_TRUE(client->update_report(owner, "r1", Patch{7, "New", {}}));
    ASSERT_TRUE(client->set_sharing(owner, "r1", 7, true));
    const auto file = root / "a b.txt";
    write(file, "abc");
    // The name in the choice differs from the file's real name on purpose, to show which of the
    // two is sent. The size must equal the three bytes written, or the client refuses the file.
    ASSERT_TRUE(client->upload_attachment(owner, "r1", Choice{"choice-key", file, "é/a b.txt", 3}));

    const auto seen = server->requests();
    // One request per call, in call order, so the indexes below follow the calls above.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/reports/v1/owners");
    EXPECT_EQ(seen[0].body, "{}");
    // Creating an owner is the call that yields the token, so it has none to send.
    EXPECT_FALSE(seen[0].header("Authorization"));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");

    EXPECT_EQ(seen[1].path, "/api/reports/v1/reports");
    EXPECT_EQ(seen[1].header("Idempotency-Key"), "draft-key");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok/en+~._-");
    EXPECT_EQ(seen[1].body,
              R"({"app":"audio","appVersion":"0.6.13","title":"Crash","document":[{"kind":"paragraph","text":"x"}]})");

    EXPECT_EQ(seen[2].method, "PATCH");
    EXPECT_EQ(seen[2].path, "/api/reports/v1/reports/r1");
    // An update is guarded by the revision in its body instead of an idempotency key.
    EXPECT_FALSE(seen[2].header("Idempotency-Key"));
    EXPECT_NE(seen[2].body.find(R"("revision":7)"), std::string::npos);

    EXPECT_EQ(seen[3].path, "/api/reports/v1/reports/r1/share");
    EXPECT_EQ(seen[3].body, R"({"enabled":true,"revision":7})");

    // The filename is percent-encoded as UTF-8: é becomes %C3%A9, the slash %2F and the space %20.
    EXPECT_EQ(seen[4].path, "/api/reports/v1/reports/r1/attachments?filename=%C3%A9%2Fa%20b.txt");
    EXPECT_EQ(seen[4].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen[4].header("Idempotency-Key"), "choice-key");
    EXPECT_EQ(seen[4].body, "abc");
}

TEST_F(ReportClient, TheListQueryHoldsTheGivenMembersInOrder) {
    route("/reports", answer(R"({"reports":[)" + report("a") + "," + report("b") + R"(],"nextCursor":"n x"})"));
    // 2048 is the longest cursor accepted. Every slash is escaped to three characters, so 6144 are
    // sent, which shows that the limit applies before encoding.
    const auto all = client->list_reports(owner, "audio x", Status::in_progress, std::string(2048, '/'));
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->reports.size(), 2u);
    EXPECT_EQ(all->next_cursor, "n x");
    ASSERT_TRUE(client->list_reports(owner, std::nullopt, std::nullopt, std::nullopt));
    // One character too many is refused locally, which is why only two requests are recorded
    // below.
    EXPECT_EQ(client->list_reports(owner, std::nullopt, std::nullopt, std::string(2049, 'c')).error(),
              "Invalid report cursor");

    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    std::string encoded;
    for (int i = 0; i < 2048; ++i) encoded += "%2F";
    EXPECT_EQ(seen[0].path, "/api/reports/v1/reports?app=audio%20x&status=in_progress&cursor=" + encoded);
    EXPECT_EQ(seen[0].method, "GET");
    // With no filters there is not even a question mark.
    EXPECT_EQ(seen[1].path, "/api/reports/v1/reports");
}

TEST_F(ReportClient, AnswersBecomeTheirTexts) {
    const std::string changed = "This report changed on the server. Refresh it before saving your edits.";
    const std::string format = "Reporting server response has an invalid format";
    const std::string large = "Reporting server response is too large";
    // Trailing spaces are valid JSON whitespace, so padding changes the size and nothing else. The
    // size must not be below that of the envelope, or the subtraction wraps.
    const auto padded = [&](std::size_t size) { return envelope() + std::string(size - envelope().size(), ' '); };
    // Two transport failures with different texts: no answer at all counts as unreachable, while
    // an answer that breaks off is a read failure.
    Route dropped;
    dropped.drop = true;
    Route cut = answer(envelope());
    cut.close_after = 10;
    // A 409 gives the retry text only if its JSON holds the idempotency_conflict code; a numeric
    // code, plain text or an empty body falls back to the changed text. Redirects are reported,
    // not followed. A valid report under status 500 is still an error. Size comes before status,
    // since an oversized 409 is reported as too large. Exactly 2 MiB, 2097152 bytes, is accepted.
    const struct {
        Route route;
        std::string error;
    } cases[] = {
        {answer(R"({"error":{"code":"idempotency_conflict"}})", 409),
         "This retry differs from the original upload. Restore the original attachment or remove it and choose it "
         "again."},
        {answer(R"({"error":{"code":"revision_conflict"}})", 409), changed},
        {answer(R"({"error":{"code":7}})", 409), changed},
        {answer("idempotency_conflict", 409), changed},
        {answer("", 409), changed},
        {[] {
             Route r;
             r.location = "https://elsewhere.example/";
             return r;
         }(),
         "Reporting server returned HTTP 302. Your draft is retained."},
        {answer(envelope(), 500), "Reporting server returned HTTP 500. Your draft is retained."},
        {answer(padded(2097152)), ""},
        {answer(padded(2097153)), large},
        {answer(padded(2097153), 409), large},
        {answer(envelope() + " x"), format},
        {answer("", 204), format},
        {answer(""), format},
        {dropped, "Could not reach the reporting server. Your local draft is retained."},
        {cut, "Could not read the server response"},
    };
    for (const auto& c : cases) {
        route("/reports/r1", c.route);
        const auto got = client->get_report(owner, "r1");
        EXPECT_EQ(got ? "" : got.error(), c.error) << c.route.status << " " << c.route.body.size();
    }
}

TEST_F(ReportClient, ABodyThatStallsCannotBeRead) {
    // A tenth of the 3000 ms stalls below, so the client gives up long before the server goes on.
    connect(300ms);
    Route stall = answer(envelope());
    stall.body_stall_ms = 3000;
    route("/reports/r1", stall);
    EXPECT_EQ(client->get_report(owner, "r1").error(), "Could not read the server response");
    // The same delay before the answer begins gives the unreachable text, as opposed to the read
    // failure of a stalled body.
    Route late = answer(envelope());
    late.stall_ms = 3000;
    route("/reports/r1", late);
    EXPECT_EQ(client->get_report(owner, "r1").error(),
              "Could not reach the reporting server. Your local draft is retained.");
}

TEST_F(ReportClient, ReportsMustNameThemselvesAndTheService) {
    // Share tokens must have exactly 43 characters; the cases below try 42 and 44 as well.
    const std::string token(43, 'T');
    const auto with = [&](std::string edit, std::optional<std::string> view = std::nullopt) {
        Report r;
        r.id = "r1";
        r.app = "audio";
        r.edit_url = std::move(edit);
        r.view_url = std::move(view);
        return r;
    };
    const std::string host = server->url("").substr(7);  // 127.0.0.1:port
    const std::string port = std::to_string(server->port());
    // A link must match the service's scheme, host and port and end in the report's own id. Scheme
    // case is ignored, but localhost does not stand for 127.0.0.1. A query, an empty fragment or a
    // trailing slash is enough to refuse it.
    const struct {
        Report report;
        bool ok;
    } cases[] = {
        {with(origin + "/reports/r1"), true},
        {with("HTTP://127.0.0.1:" + port + "/reports/r1"), true},
        {with("http://127.0.0.1:" + std::to_string(server->port() + 1) + "/reports/r1"), false},
        {with("http://localhost:" + port + "/reports/r1"), false},
        {with("https://" + host + "/reports/r1"), false},
        {with(origin + "/reports/r1?x=1"), false},
        {with(origin + "/reports/r1#"), false},
        {with(origin + "/reports/r1/"), false},
        {with(origin + "/reports/shared"), false},
        {with(origin + "/reports/r2"), false},
        {with(origin + "/reports/r1", origin + "/reports/shared/r1/" + token), true},
        {with(origin + "/reports/r1", origin + "/reports/shared/r2/" + token), false},
        {with(origin + "/reports/r1", origin + "/reports/shared/r1/" + token.substr(1)), false},
        {with(origin + "/reports/r1", origin + "/reports/shared/r1/" + token + "T"), false},
    };
    for (const auto& c : cases) {
        const auto checked = check_report(base, c.report);
        EXPECT_EQ(checked.has_value(), c.ok) << c.report.edit_url << " " << c.report.view_url.value_or("");
        if (!checked) {
            EXPECT_EQ(checked.error(), "Reporting server returned an invalid report identity or link");
        }
    }
    auto other_app = with(origin + "/reports/r1");
    // The name of the app is compared with case: audio passes above, Audio does not.
    other_app.app = "Audio";
    EXPECT_FALSE(check_report(base, other_app));

    auto blank = with(origin + "/reports/r1");
    // A context that is present but holds only an empty string is dropped from the checked report.
    blank.context = Context{std::string(), std::nullopt};
    EXPECT_FALSE(check_report(base, blank)->context);
    // The check returned its own report, so blank still has its context and can be written through
    // here.
    blank.context->os = "Linux";
    EXPECT_TRUE(check_report(base, blank)->context);

    const auto link = client->browser_link(owner, with(origin + "/reports/r1"));
    ASSERT_TRUE(link) << link.error();
    // The token goes in the fragment, which browsers do not send to the server. The slash and plus
    // are escaped, while ~ . _ - stay as they are.
    EXPECT_EQ(*link, origin + "/reports/r1#owner=tok%2Fen%2B~._-");
    // The report's link is checked before the token is attached, so a link naming r2 on report r1
    // yields nothing.
    EXPECT_FALSE(client->browser_link(owner, with(origin + "/reports/r2")));
}

TEST_F(ReportClient, IdentifiersAreCheckedBeforeSending) {
    // 128 characters is the longest identifier accepted; 129 is refused below, as are an empty
    // one, a dot, a tilde and a non-ASCII letter.
    route("/reports/" + std::string(128, 'a'), answer(R"({"report":)" + report(std::string(128, 'a')) + "}"));
    EXPECT_TRUE(client->get_report(owner, std::string(128, 'a')));
    for (const std::string& id : {std::string(129, 'a'), std::string(), std::string("a.b"), std::string("a~"),
                                 std::string("\xc3\xa9")}) {
        EXPECT_EQ(client->get_report(owner, id).error(), "Invalid report identifier") << id;
        EXPECT_EQ(client->update_report(owner, id, Patch{}).error(), "Invalid report identifier");
        EXPECT_EQ(client->set_sharing(owner, id, 1, false).error(), "Invalid report identifier");
    }
    // Only the valid identifier reached the server; the 15 refused calls sent nothing.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(ReportClient, AttachmentsAreExaminedAgainThroughTheOpenFile) {
    route("/reports/r1/attachments", answer(envelope()));
    const auto big = root / "big.bin";
    // The comma expression creates the file before its path is handed to resize_file, which needs
    // it to exist.
    std::filesystem::resize_file((write(big, ""), big), max_upload_size);
    const auto small = root / "small.txt";
    write(small, "abcd");
    std::filesystem::create_symlink(small, root / "link");
    const std::string changed = "Selected attachment changed or exceeds 20 MiB; choose it again";

    EXPECT_TRUE(client->upload_attachment(owner, "r1", Choice{"k", big, "big.bin", max_upload_size}));
    // The file has four bytes, so claiming three or five covers both a file that grew and one that
    // shrank since it was chosen.
    EXPECT_EQ(client->upload_attachment(owner, "r1", Choice{"k", small, "s", 3}).error(), changed);
    EXPECT_EQ(client->upload_attachment(owner, "r1", Choice{"k", small, "s", 5}).error(), changed);
    // The link's target has the right size, so it is refused for being a link.
    EXPECT_EQ(client->upload_attachment(owner, "r1", Choice{"k", root / "link", "s", 4}).error(), changed);
    EXPECT_EQ(client->upload_attachment(owner, "r1", Choice{"k", root, "s", 0}).error(), changed);
    // The file is opened before the identifier is checked: with both wrong the open error wins,
    // and with a readable file the identifier error appears.
    EXPECT_EQ(client->upload_attachment(owner, "bad.id", Choice{"k", root / "gone", "s", 4}).error(),
              "Cannot open selected attachment");
    EXPECT_EQ(client->upload_attachment(owner, "bad.id", Choice{"k", small, "s", 4}).error(),
              "Invalid report identifier");
    std::filesystem::resize_file(big, max_upload_size + 1);
    // The claimed size matches the file here, so only the limit can refuse it.
    EXPECT_EQ(client->upload_attachment(owner, "r1", Choice{"k", big, "big.bin", max_upload_size + 1}).error(),
              changed);
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body.size(), max_upload_size);
}

TEST_F(ReportClient, ALoopbackServiceIsNeverReachedThroughAProxy) {
    route("/reports/r1", answer(envelope()));
    // A client that followed any of these would go to port 9 instead of the test server, and the
    // request would not be recorded.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(name, "http://127.0.0.1:9", 1);
    const auto got = client->get_report(owner, "r1");
    // Cleared before the assertion, because a failing ASSERT returns at once and would leave the
    // variables set for later tests.
    net::testing::clear_proxy_environment();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(ReportClient, SeveralThreadsShareOneClient) {
    // Set once before the threads start, so they share only the client and the counter.
    route("/reports/r1", answer(envelope()));
    std::vector<std::thread> threads;
    std::atomic<int> passed = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) passed += client->get_report(owner, "r1").has_value();
        });
    // Joining first makes the totals final: four threads with five calls each give 20 successes
    // and 20 requests.
    for (auto& t : threads) t.join();
    EXPECT_EQ(passed, 20);
    EXPECT_EQ(server->requests().size(), 20u);
}

}  // namespace
}  // namespace wavelark::qel_native_reports::client_tests
