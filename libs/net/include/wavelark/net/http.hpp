#pragma once
// HTTP requests on libcurl, one request per call, every limit chosen by the
// caller for that request.
//
// Limits. `total` bounds the whole exchange, the body included; `connect`
// the connection (TLS included); `head` the time until the answer's head
// has arrived; `stall` the time without a single byte. A large download sets
// `connect`, `head` and `stall` and leaves `total` open, so a slow but live
// link finishes while a dead one fails.
//
// Answers. Redirects are answers like any other unless `max_redirects`
// allows following them. With `error_statuses_fail` a status from 400 to 599
// is a failure of the kind `Status`; without it every status is returned.
//
// Proxies. The environment's proxy is used for every host but the loopback
// ones and those no_proxy names (proxy.hpp).
//
// Failures name their phase and carry libcurl's own text:
// "Connection failed: …", "TLS failed: …", "Request timed out: …",
// "Receiving the answer failed: …", "Server answered with status 404".

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/base/secret_buffer.hpp"

namespace wavelark::net {

struct HttpSettings {
    std::optional<std::chrono::milliseconds> total;
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> head;
    std::optional<std::chrono::milliseconds> stall;
    long max_redirects = 0;
    bool error_statuses_fail = true;
    std::string user_agent;
    // A PEM certificate trusted beside the system's roots (a private server, a test).
    std::string extra_root_pem;
    // `get` keeps at most this many body bytes and stops reading there.
    std::optional<std::uint64_t> body_limit;
};

enum class HttpFailure : std::uint8_t {
    Url,       // not a request libcurl can make
    Connect,   // name lookup or connection
    Tls,       // handshake or certificate
    Timeout,   // one of the limits
    Status,    // 400 to 599 with `error_statuses_fail`
    Receive,   // the connection broke or the answer is malformed
    Request,   // anything else
    Stopped,   // the sink asked to stop
};

// Which limit ran out, for a `Timeout`.
enum class HttpLimit : std::uint8_t { None, Total, Connect, Head, Stall };

struct HttpError {
    HttpFailure kind = HttpFailure::Request;
    long status = 0;  // for `Status`
    std::string text;
    bool after_head = false;  // the answer's head had arrived
    HttpLimit limit = HttpLimit::None;

    const std::string& message() const { return text; }
};

using Header = std::pair<std::string, std::string>;

struct HttpHead {
    long status = 0;
    // As received, names in the case the server gave.
    std::vector<Header> headers;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string_view> header(std::string_view name) const;
};

// A request other than a plain GET: its method, the headers set on top of
// libcurl's own, and the body sent (none for a GET).
struct HttpRequest {
    std::string method = "GET";
    std::vector<Header> headers;
    // Whole header lines ("authorization: Bearer …") that carry a secret:
    // they never pass through a `std::string`, and libcurl's copies are
    // zeroed before its memory is freed.
    std::vector<const base::SecretBuffer*> secret_headers;
    std::optional<std::string_view> body;
};

struct HttpResponse {
    HttpHead head;
    std::string body;
};

// The receiving side of a streamed request. `on_head` runs once, before any
// body; `on_body` gets each piece in order, at most 65536 bytes. Either
// returning false stops the transfer, which then fails with `Stopped`.
struct HttpSink {
    std::function<bool(const HttpHead&)> on_head;
    std::function<bool(std::span<const std::uint8_t>)> on_body;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET request with the body in memory (up to `body_limit`).
    base::Result<HttpResponse, HttpError> get(std::string_view url, const HttpSettings& settings);
    // A GET request whose answer goes to `sink`; returns the head.
    base::Result<HttpHead, HttpError> get(std::string_view url, const HttpSettings& settings, HttpSink& sink);

    // Any method; the body of the answer in memory (up to `body_limit`).
    base::Result<HttpResponse, HttpError> send(std::string_view url, const HttpRequest& request,
                                               const HttpSettings& settings);

private:
    void* curl_ = nullptr;  // CURL*, reused so that connections may be kept
};

}  // namespace wavelark::net
