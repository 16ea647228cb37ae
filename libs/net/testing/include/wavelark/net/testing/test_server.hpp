#pragma once
// The scripted local HTTP(S) server of the tests and benchmarks: a python3
// process (http_test_server.py beside this library) on 127.0.0.1 that the
// test starts, scripts route by route and stops with the object.
//
//     auto server = TestServer::start(TestServer::Tls::On);
//     server->route("/feed.json", {.body = "{}"});
//     client.get(server->url("/feed.json"), {.extra_root_pem = test_certificate()->pem});
//
// The TLS certificate (for 127.0.0.1, made by openssl) is made once per build
// tree and shared by every test program. Tests call `clear_proxy_environment`
// first, so that nothing leaves the machine.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/result.hpp"

namespace wavelark::net::testing {

struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
    std::string pem;  // the certificate's text, to trust as an extra root
};

// Made on first use in the build tree, then read from there.
base::Result<TestCertificate> test_certificate();

// Runs a peer tool (found on PATH) to its end with its output dropped;
// its exit status, or -1 when it could not run.
int run_quietly(const std::vector<std::string>& args);

// Unsets http_proxy, https_proxy, all_proxy, no_proxy (either case).
void clear_proxy_environment();

struct Route {
    int status = 0;  // 0: 200, or 302 with a location
    std::string body;
    std::filesystem::path file;  // the body from a file instead
    std::vector<std::pair<std::string, std::string>> headers;
    std::string location;
    int stall_ms = 0;       // before the head
    int body_stall_ms = 0;  // between the head and the body
    int chunk = 0;          // with delay_ms: the body in pieces of this size
    int delay_ms = 0;
    std::optional<std::uint64_t> close_after;  // body bytes sent before the connection closes
    bool drop = false;                          // close without any answer
    bool forget_body = false;                   // the request recorded without its body
};

// A route with a body and the one field a test changes.
inline Route answer(std::string body) {
    Route r;
    r.body = std::move(body);
    return r;
}
template <class M, class V>
Route answer(std::string body, M Route::*field, V value) {
    Route r = answer(std::move(body));
    r.*field = value;
    return r;
}

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
public:
    enum class Tls : bool { Off, On };

    static base::Result<TestServer> start(Tls tls);
    TestServer(TestServer&& other) noexcept;
    TestServer& operator=(TestServer&&) = delete;
    ~TestServer();

    // "https://127.0.0.1:{port}{path}" (or http).
    std::string url(std::string_view path) const;
    std::uint16_t port() const { return port_; }

    void route(std::string_view path, const Route& answer);
    std::vector<RecordedRequest> requests();

private:
    TestServer(int pid, int to, int from, std::uint16_t port, bool tls);
    std::string command(const std::string& line);

    int pid_ = -1;
    int to_ = -1;    // the server's stdin
    int from_ = -1;  // its stdout
    std::uint16_t port_ = 0;
    bool tls_ = false;
    std::string pending_;
};

}  // namespace wavelark::net::testing
