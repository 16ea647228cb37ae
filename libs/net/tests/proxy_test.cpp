/*
 * Checks which requests bypass a proxy, first as rules and then with real traffic. The rule tests
 * cover recognising loopback hosts, turning a user's no_proxy text into a bypass list, and
 * matching hosts against that list. The routing tests set proxy variables to point at one local
 * server and use a second as the service, then compare what each of them received. Those variables
 * belong to the whole process, so the fixture clears them before and after each test.
 */
#include "wavelark/net/proxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "wavelark/net/http.hpp"
#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::net {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::TestServer;

TEST(NetProxy, LoopbackHostsInEveryForm) {
    for (const char* host : {"localhost", "LocalHost", "localhost.", "app.localhost", "127.0.0.1", "127.9.8.7",
                             "::1", "[::1]", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1", "[::ffff:7f00:1]"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char* host : {"localhost.example", "mylocalhost", "128.0.0.1", "126.255.255.255", "::2",
                             "::ffff:128.0.0.1", "far.test", ""})
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

TEST(NetProxy, NoProxyAsUsersWriteIt) {
    // The loopback entries are there even when the user has set no list.
    EXPECT_EQ(proxy_bypass_list(std::nullopt), "localhost,127.0.0.0/8,::1");
    // Entries are split at commas and spaces, and empty ones vanish. Each is lower-cased and loses
    // a leading "." or "*." as well as any port: " .Corp.Example" becomes corp.example and
    // "[fd00::1]:443" becomes fd00::1. An entry therefore applies to its host on all ports.
    EXPECT_EQ(proxy_bypass_list(" .Corp.Example, *.lab.test  intra:8080,[fd00::1]:443,10.0.0.0/8,,"),
              "localhost,127.0.0.0/8,::1,corp.example,lab.test,intra,fd00::1,10.0.0.0/8");
    // A lone star anywhere makes the other entries pointless, so it replaces the whole list.
    EXPECT_EQ(proxy_bypass_list("a.test,*"), "*");

    const std::string list = proxy_bypass_list(".corp.example,*.lab.test,intra:8080,10.0.0.0/8,fd00::/8,[fe80::5]");
    struct Case {
        const char* host;
        bool direct;
    };
    // A name matches itself and the names below it, never a name that only
    // ends in the same letters; addresses match by range, never by text.
    for (const Case& c : {Case{"corp.example", true}, Case{"www.CORP.example", true}, Case{"lab.test", true},
                          Case{"a.b.lab.test", true}, Case{"intra", true}, Case{"notcorp.example", false},
                          Case{"10.200.3.4", true}, Case{"::ffff:10.0.0.1", true}, Case{"11.0.0.1", false},
                          Case{"fd12:3456::1", true}, Case{"[fe80::5]", true}, Case{"fe80::6", false},
                          Case{"far.test", false}, Case{"127.0.0.1", true}, Case{"[::1]", true}})
        EXPECT_EQ(goes_direct(c.host, list), c.direct) << c.host;
    EXPECT_TRUE(goes_direct("far.test", "*"));
}

// The test's own proxy and service, both on loopback: a request that the
// proxy answers never leaves the machine, whatever host it names.
class NetProxyRoute : public ::testing::Test {
protected:
    // Starts new servers for each test, so the request logs begin empty and exact counts can be
    // checked. The variables are set last because they need the proxy's port.
    void SetUp() override {
        testing::clear_proxy_environment();
        auto service = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(service) << service.error().message();
        service_ = std::make_unique<TestServer>(std::move(*service));
        auto proxy = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(proxy) << proxy.error().message();
        proxy_ = std::make_unique<TestServer>(std::move(*proxy));
        service_->route("/v1/chat/completions", answer("from the service"));
        // The key is a full URL because a client sends a proxy the absolute address of a plain
        // HTTP request, while the service sees only the path.
        proxy_->route("http://far.test/v1/chat/completions", answer("from the proxy"));
        const std::string at = "http://127.0.0.1:" + std::to_string(proxy_->port());
        // The first name is in lower case because libcurl ignores an upper-case HTTP_PROXY.
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::setenv(name, at.c_str(), 1);
    }
    void TearDown() override { testing::clear_proxy_environment(); }

    base::Result<HttpResponse, HttpError> post(const std::string& url) {
        base::SecretBuffer authorization;
        authorization.assign("authorization: Bearer sk-test-key");
        HttpRequest request;
        request.method = "POST";
        request.headers = {{"content-type", "application/json"}};
        // The request holds a pointer to `authorization`, so the buffer has to live until `send`
        // returns.
        request.secret_headers.push_back(&authorization);
        request.body = "{}";
        HttpSettings settings;
        settings.total = 30s;
        // An error status then arrives as a response, so a test can compare its status and body.
        settings.error_statuses_fail = false;
        return client_.send(url, request, settings);
    }
    // Only the spelling of the host varies; the port always leads to the same service.
    std::string service_url(std::string_view host) const {
        return "http://" + std::string(host) + ":" + std::to_string(service_->port()) + "/v1/chat/completions";
    }

    std::unique_ptr<TestServer> service_;
    std::unique_ptr<TestServer> proxy_;
    HttpClient client_;
};

TEST_F(NetProxyRoute, ALoopbackServiceGetsTheRequestAndTheProxyNothing) {
    // 127.1 is 127.0.0.1 written short: libcurl reads it so, and so must the rule.
    for (const char* host : {"127.0.0.1", "localhost", "127.1"}) {
        auto got = post(service_url(host));
        ASSERT_TRUE(got) << host << ": " << got.error().message();
        EXPECT_EQ(got->head.status, 200) << host;
        EXPECT_EQ(got->body, "from the service") << host;
    }
    // One record for each of the three spellings, all carrying the authorization header.
    const auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.path, "/v1/chat/completions");
        EXPECT_EQ(r.header("Authorization"), "Bearer sk-test-key");
    }
    // An empty log shows that the key never reached the proxy.
    EXPECT_TRUE(proxy_->requests().empty());
}

TEST_F(NetProxyRoute, ANoProxyListOfOtherHostsKeepsLoopbackDirect) {
    ::setenv("no_proxy", "intranet.example,10.0.0.0/8", 1);
    auto got = post(service_url("127.0.0.1"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "from the service");
    EXPECT_TRUE(proxy_->requests().empty());
}

TEST_F(NetProxyRoute, AnotherHostStillGoesThroughTheProxy) {
    // The name needs no DNS entry, since the proxy is handed the name itself and answers in place
    // of that host.
    auto got = post("http://far.test/v1/chat/completions");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "from the proxy");
    const auto seen = proxy_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "http://far.test/v1/chat/completions");
    EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace wavelark::net
