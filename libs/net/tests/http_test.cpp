/*
 * Runs `HttpClient` against two test servers, one with TLS and one without, which are started once
 * and shared by every test of the suite. Each test registers routes that describe how the server
 * should answer, sends a request and checks either the response or the failure kind and message.
 * Routes and recorded requests outlive a single test, so the tests use distinct paths and look
 * only at the newest record. The servers must be up and the proxy environment cleared before the
 * first request.
 */
#include "wavelark/net/http.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::net {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::Route;
using testing::TestServer;

// Sets the whole-transfer limit and leaves the other settings at their defaults, so no extra root
// is trusted.
HttpSettings within(std::chrono::milliseconds total) {
    HttpSettings s;
    s.total = total;
    return s;
}

class NetHttp : public ::testing::Test {
protected:
    // Runs once, before the first fixture object exists. Proxy variables go first, so that a
    // developer's own proxy settings cannot reroute the requests. A failed ASSERT returns from
    // here at once, leaving the remaining servers null.
    static void SetUpTestSuite() {
        testing::clear_proxy_environment();
        auto cert = testing::test_certificate();
        ASSERT_TRUE(cert) << cert.error().message();
        root_ = cert->pem;
        auto tls = TestServer::start(TestServer::Tls::On);
        ASSERT_TRUE(tls) << tls.error().message();
        tls_ = std::make_unique<TestServer>(std::move(*tls));
        auto plain = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(plain) << plain.error().message();
        plain_ = std::make_unique<TestServer>(std::move(*plain));
    }
    static void TearDownTestSuite() {
        tls_.reset();
        plain_.reset();
    }
    // Returns a fresh copy on each call, so a test can tighten one limit without affecting its
    // other requests. The extra root is what lets the TLS server's certificate verify.
    HttpSettings trusted() const {
        HttpSettings s = within(20s);
        s.extra_root_pem = root_;
        return s;
    }

    // Static because the suite-wide set-up has no fixture object to store into; `client_` below is
    // a plain member and therefore new for each test.
    static inline std::string root_;
    static inline std::unique_ptr<TestServer> tls_;
    static inline std::unique_ptr<TestServer> plain_;
    HttpClient client_;
};

TEST_F(NetHttp, PlainAndTlsAnswersWithTheRequestRecorded) {
    // `answer` takes the body and, optionally, a pointer to one `Route` member with the value to
    // put there.
    plain_->route("/a", answer("plain body", &Route::headers, std::vector<std::pair<std::string, std::string>>{
                                                             {"X-Kind", "plain"}}));
    tls_->route("/a", answer("tls body"));
    // The route was registered as "/a", so the query must not take part in the server's route
    // lookup.
    auto plain = client_.get(plain_->url("/a?q=1"), HttpSettings());
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(plain->head.status, 200);
    EXPECT_EQ(plain->body, "plain body");
    // The server sent "X-Kind"; looking it up in lower case checks that the case of a header name
    // does not matter.
    EXPECT_EQ(plain->head.header("x-kind"), "plain");

    HttpSettings s = trusted();
    s.user_agent = "Tovrin-Test/1";
    auto tls = client_.get(tls_->url("/a"), s);
    ASSERT_TRUE(tls) << tls.error().message();
    EXPECT_EQ(tls->body, "tls body");
    // The log belongs to the shared server and may already hold requests of other tests, hence
    // `back()` rather than a check on its size.
    const auto seen = tls_->requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().path, "/a");
    EXPECT_EQ(seen.back().header("User-Agent"), "Tovrin-Test/1");
}

TEST_F(NetHttp, AnUntrustedCertificateFailsInTheTlsPhase) {
    tls_->route("/b", answer("x"));
    // Uses `within` instead of `trusted`, so the test root is not passed along and verification
    // has to fail before any HTTP answer is read.
    auto r = client_.get(tls_->url("/b"), within(20s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpFailure::Tls);
    EXPECT_TRUE(r.error().message().starts_with("TLS failed: ")) << r.error().message();
}

TEST_F(NetHttp, StatusesAndRedirects) {
    tls_->route("/gone", answer("missing", &Route::status, 404));
    // Only the location is set here; the server answers such a route with 302, as checked below.
    tls_->route("/moved", answer("", &Route::location, std::string("/target")));
    tls_->route("/target", answer("arrived"));

    // By default an error status becomes a failure that carries the status number.
    auto failed = client_.get(tls_->url("/gone"), trusted());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, HttpFailure::Status);
    EXPECT_EQ(failed.error().status, 404);
    EXPECT_EQ(failed.error().message(), "Server answered with status 404");

    // With the switch off, the same 404 counts as a completed request and its body is kept.
    HttpSettings every = trusted();
    every.error_statuses_fail = false;
    auto returned = client_.get(tls_->url("/gone"), every);
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->head.status, 404);
    EXPECT_EQ(returned->body, "missing");

    // Redirects are not followed unless asked for, and a 302 is not an error status, so it comes
    // back as an ordinary response.
    auto redirect = client_.get(tls_->url("/moved"), trusted());
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->head.status, 302);
    EXPECT_EQ(redirect->head.header("Location"), "/target");

    HttpSettings follow = trusted();
    // One hop is exactly what "/moved" to "/target" needs.
    follow.max_redirects = 1;
    auto followed = client_.get(tls_->url("/moved"), follow);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->head.status, 200);
    EXPECT_EQ(followed->body, "arrived");
}

TEST_F(NetHttp, BodyLimitAndStreamedSink) {
    std::string big(200000, '\0');
    // Keeps the low byte of i * 7, so index 37 gives 259 - 256 = 3. As 7 is odd, each run of 256
    // bytes holds every byte value, zero included, which would expose code that treats the body as
    // text.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    tls_->route("/big", answer(big));

    HttpSettings limited = trusted();
    limited.body_limit = 1000;
    // Reaching the body limit is a success that returns the first 1000 of the 200000 bytes, not a
    // failure.
    auto head_only = client_.get(tls_->url("/big"), limited);
    ASSERT_TRUE(head_only) << head_only.error().message();
    EXPECT_EQ(head_only->body, big.substr(0, 1000));

    std::string got;
    long status = 0;
    std::size_t largest = 0;
    // The head callback returns true only while `got` is empty, which ties it to running before
    // the first body piece. The body callback gathers the pieces and notes the largest, for the
    // 65536-byte bound checked below.
    HttpSink sink{[&](const HttpHead& h) {
                      status = h.status;
                      return got.empty();
                  },
                  [&](std::span<const std::uint8_t> piece) {
                      largest = std::max(largest, piece.size());
                      got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                      return true;
                  }};
    // With a sink the body goes to the callbacks, and the call itself returns just the head.
    auto head = client_.get(tls_->url("/big"), trusted(), sink);
    ASSERT_TRUE(head) << head.error().message();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(got, big);
    EXPECT_LE(largest, 65536u);

    // The head callback may be left null. Returning false from the body callback ends the transfer
    // with `Stopped`, which keeps a caller's own refusal apart from a network failure.
    HttpSink stopper{nullptr, [](std::span<const std::uint8_t>) { return false; }};
    auto stopped = client_.get(tls_->url("/big"), trusted(), stopper);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, HttpFailure::Stopped);
}

// Each limit against the server behaviour it is for; the slow body that
// keeps coming passes a stall limit shorter than the whole transfer. Its
// pauses, and the connection and handshake before its first byte, lie far
// below that limit, so a loaded machine (or a sanitizer build) does not
// stretch one past it.
TEST_F(NetHttp, LimitsAndBrokenAnswers) {
    // Both stalls last 3000 ms, well beyond the 300 ms and 1000 ms limits they are meant to trip.
    tls_->route("/late-head", answer("x", &Route::stall_ms, 3000));
    tls_->route("/stalled-body", answer("xyz", &Route::body_stall_ms, 3000));
    // One byte per piece with a 250 ms delay makes 48 * 250 ms = 12 s in total, which still fits
    // the 20 s of `trusted`.
    Route slow_body = answer(std::string(48, 's'), &Route::chunk, 1);
    slow_body.delay_ms = 250;
    tls_->route("/slow", slow_body);
    // The connection closes after 100 of the 5000 bytes.
    tls_->route("/cut", answer(std::string(5000, 'c'), &Route::close_after, std::uint64_t{100}));

    HttpSettings head = trusted();
    head.head = 300ms;
    auto late = client_.get(tls_->url("/late-head"), head);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, HttpFailure::Timeout);
    EXPECT_EQ(late.error().message(), "Request timed out: no answer within 300 ms");

    HttpSettings stall = trusted();
    stall.stall = 1000ms;
    auto stalled = client_.get(tls_->url("/stalled-body"), stall);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().message(), "Request timed out: no data for 1000 ms");

    HttpSettings patient = trusted();
    patient.stall = 8000ms;  // two thirds of the slow body's 12 s
    // Succeeds only if the stall limit restarts whenever data arrives; counted from the start, 8 s
    // would cut the 12 s body short.
    auto slow = client_.get(tls_->url("/slow"), patient);
    ASSERT_TRUE(slow) << slow.error().message();
    EXPECT_EQ(slow->body.size(), 48u);

    HttpSettings whole = trusted();
    // The reverse case: bytes keep coming every 250 ms, yet the total limit ends the request after
    // 500 ms.
    whole.total = 500ms;
    auto over = client_.get(tls_->url("/slow"), whole);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, HttpFailure::Timeout);

    // A body shorter than announced must be reported as a failure, not returned as a short
    // success.
    auto cut = client_.get(tls_->url("/cut"), trusted());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, HttpFailure::Receive);
    EXPECT_TRUE(cut.error().message().starts_with("Receiving the answer failed: ")) << cut.error().message();
}

TEST_F(NetHttp, NoServerFailsInTheConnectionPhase) {
    // A port that was free a moment ago and has no listener now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves the port at 0, which asks the system to choose a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // Reads back the port that `bind` chose; it is in network byte order, hence `ntohs` below.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    // The 20 s are only a ceiling, since loopback refuses a connection to a port without a
    // listener right away.
    auto r = client_.get(url, within(20s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpFailure::Connect);
    EXPECT_TRUE(r.error().message().starts_with("Connection failed: ")) << r.error().message();
}

}  // namespace
}  // namespace wavelark::net
