/*
 * Runs HTTP requests through one libcurl handle per client and turns the outcome into a response
 * or a classified error. Each request ends in perform, which resets the handle, sets its options
 * afresh and gives libcurl three callbacks that share one Transfer. on_header collects the head,
 * on_body stores or passes on the bytes, and on_progress watches the head and stall limits. A
 * callback can only abort the transfer, so it notes the cause in Transfer, and perform reads those
 * notes before it looks at libcurl's own result code.
 */
#include "wavelark/net/http.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/net/proxy.hpp"

#include <curl/curl.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace wavelark::net {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl receives in larger blocks (fewer rounds through its loop); the
// sink still gets pieces of at most this size.
constexpr std::size_t sink_piece = 65536;
constexpr long receive_buffer = 262144;

// libcurl's memory goes through these, so that whatever it copied (a header
// with a key, a request body) is zeroed before the block is freed.
void* zeroing_malloc(std::size_t size) { return std::malloc(size); }
// The usable size covers the whole block, slack past the requested size included, so bytes written
// there after zeroing_realloc kept a block in place are wiped too.
void zeroing_free(void* p) {
    if (!p) return;
    base::wipe_bytes(p, malloc_usable_size(p));
    std::free(p);
}
// Moves the data by hand because std::realloc may release the old block without zeroing it. If the
// new size fits what the block can already hold, the same pointer stays in use: growing to 100
// bytes in a block with 104 usable ones copies nothing.
void* zeroing_realloc(void* p, std::size_t size) {
    if (!p) return std::malloc(size);
    if (size == 0) {
        zeroing_free(p);
        return nullptr;
    }
    const std::size_t old = malloc_usable_size(p);
    if (size <= old) return p;
    void* fresh = std::malloc(size);
    // The old block stays valid on failure, as callers of a realloc expect.
    if (!fresh) return nullptr;
    // Only real growth gets here, so old is smaller than size and the copy fits.
    std::memcpy(fresh, p, old);
    zeroing_free(p);
    return fresh;
}
char* zeroing_strdup(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}
void* zeroing_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

// libcurl takes its allocator only at global initialisation, so this has to run before a handle is
// created. call_once lets several threads construct clients at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, &zeroing_malloc, &zeroing_free, &zeroing_realloc, &zeroing_strdup,
                             &zeroing_calloc);
    });
}

bool iequals(std::string_view a, std::string_view b) {
    return base::eq_ignore_ascii_case(a, b);
}

// Trailing CR and LF go too, so the bare line end that closes a head trims to nothing; on_header
// relies on that.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The system's roots as libcurl would load them, read once, so that an extra
// root can be trusted beside them rather than instead of them.
const std::string& system_roots() {
    // Initialised once even when threads race for it. With no bundle path, or a file that cannot
    // be read, the text is empty and perform passes on the extra root alone.
    static const std::string roots = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !info->cainfo) return std::string();
        std::ifstream in(info->cainfo, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return roots;
}

// The host as libcurl reads it from the URL (numeric IPv4 forms written out).
std::string url_host(const std::string& url) {
    // Stays empty when the URL does not parse, and goes_direct does not take an empty host for
    // loopback.
    std::string host;
    CURLU* parsed = curl_url();
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK && text) host = text;
        curl_free(text);
    }
    curl_url_cleanup(parsed);
    return host;
}

// What perform and the callbacks share during one request. One of sink and body is set and the
// other is null, which is how on_body knows where the bytes go. The settings are held by
// reference, so they have to outlive the transfer.
struct Transfer {
    Transfer(CURL* c, const HttpSettings& s, HttpSink* k, std::string* b) : curl(c), settings(s), sink(k), body(b) {}

    CURL* curl;
    const HttpSettings& settings;
    HttpSink* sink = nullptr;
    std::string* body = nullptr;

    HttpHead head;
    bool head_done = false;
    bool status_failed = false;
    bool stopped = false;
    bool limit_reached = false;
    std::string timeout;
    HttpLimit timeout_limit = HttpLimit::None;
    Clock::time_point start = Clock::now();
    // Starts with the request, so the stall limit also counts the time before the first header
    // line.
    Clock::time_point last_byte = start;

    // Judges a complete head; false makes the calling callback abort. It can run several times in
    // one request, as interim answers and followed redirects return before head_done is set. The
    // status check comes before the sink, so with error_statuses_fail a 404 never reaches on_head.
    bool end_of_head() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        if (status >= 100 && status < 200) return true;  // an interim answer; the real one follows
        if (settings.max_redirects > 0 && status >= 300 && status < 400 && head.header("Location"))
            return true;  // libcurl follows it; the next answer is the one returned
        head_done = true;
        if (settings.error_statuses_fail && status >= 400 && status <= 599) {
            status_failed = true;
            return false;
        }
        if (sink && sink->on_head && !sink->on_head(head)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Gets one header line per call. Returning a count other than n makes libcurl abort with a write
// error, which is how a refusal from end_of_head takes effect.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.last_byte = Clock::now();
    const std::string_view line(data, n);
    // Each status line starts a new answer, so the headers of an interim answer or a redirect do
    // not mix with those of the final one.
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
    } else if (trim(line).empty()) {
        if (!t.end_of_head()) return 0;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // "Content-Type: text/plain" becomes the pair "Content-Type" and "text/plain". Repeated
        // headers stay separate entries, in the order received.
        t.head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.last_byte = Clock::now();
    // Body bytes that come with the head still open close it first, so that on_head can refuse the
    // answer before its body is delivered.
    if (!t.head_done && !t.end_of_head()) return 0;
    if (t.sink) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), n);
        // A block of 150000 bytes goes out as pieces of 65536, 65536 and 18928. A sink without
        // on_body skips the loop and the bytes are dropped.
        for (std::size_t at = 0; at < n && t.sink->on_body; at += sink_piece) {
            if (!t.sink->on_body(bytes.subspan(at, std::min(sink_piece, n - at)))) {
                t.stopped = true;
                return 0;
            }
        }
        return n;
    }
    std::size_t take = n;
    if (t.settings.body_limit) {
        // This cannot wrap below zero, because no append goes past the limit. With a limit of 100
        // and 90 bytes held, a block of 30 gives room for 10, and 10 are taken.
        const std::uint64_t room = *t.settings.body_limit - t.body->size();
        if (room < take) take = static_cast<std::size_t>(room);
    }
    t.body->append(data, take);
    // Aborts only if bytes had to be left out, as with the 20 left over in that example. A body
    // that ends exactly at the limit completes normally.
    if (t.settings.body_limit && t.body->size() == *t.settings.body_limit && take < n) {
        t.limit_reached = true;
        return 0;
    }
    return n;
}

// A nonzero return aborts the transfer; perform then finds the timeout text and reports that.
// libcurl calls this at intervals, so a limit is noticed somewhat after it has passed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    auto ms = [](std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; };
    // Measured from the start of the request through connecting and followed redirects, since only
    // the final answer sets head_done.
    if (!t.head_done && t.settings.head && now - t.start > *t.settings.head) {
        t.timeout = "no answer within " + ms(*t.settings.head);
        t.timeout_limit = HttpLimit::Head;
        return 1;
    }
    if (t.settings.stall && now - t.last_byte > *t.settings.stall) {
        t.timeout = "no data for " + ms(*t.settings.stall);
        t.timeout_limit = HttpLimit::Stall;
        return 1;
    }
    return 0;
}

// The handle's error buffer says more than the generic text for the code, but it can be empty,
// hence the fallback. Codes not listed, such as too many redirects, become Request.
HttpError curl_failure(CURLcode rc, const char* detail) {
    const std::string text = detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(rc));
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return {HttpFailure::Url, 0, "Invalid request address: " + text};
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return {HttpFailure::Connect, 0, "Connection failed: " + text};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED: return {HttpFailure::Tls, 0, "TLS failed: " + text};
        case CURLE_OPERATION_TIMEDOUT: return {HttpFailure::Timeout, 0, "Request timed out: " + text};
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING: return {HttpFailure::Receive, 0, "Receiving the answer failed: " + text};
        default: return {HttpFailure::Request, 0, "Request failed: " + text};
    }
}

base::Result<HttpHead, HttpError> perform(CURL* curl, std::string_view url, const HttpSettings& s, HttpSink* sink,
                                          std::string* body, const HttpRequest* request = nullptr) {
    // Drops the options of the previous request but keeps open connections, so later requests of
    // the same client can reuse them.
    curl_easy_reset(curl);
    // A string_view need not end in a zero byte, which libcurl's string options require.
    const std::string address(url);
    char detail[CURL_ERROR_SIZE] = {};
    Transfer t{curl, s, sink, body};
    auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // libcurl may speak other schemes, such as file; they are refused here both for the address
    // itself and for redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for its timeouts, which does not go well with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receive_buffer);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, s.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, s.max_redirects);
    if (s.total) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms(*s.total));
    if (s.connect) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms(*s.connect));
    if (!s.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, s.user_agent.c_str());
    std::string roots;
    if (!s.extra_root_pem.empty()) {
        // The blob replaces libcurl's default bundle, so the system's roots have to be part of it.
        roots = system_roots() + "\n" + s.extra_root_pem;
        curl_blob blob{roots.data(), roots.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    // The environment's proxy serves no loopback host and none that no_proxy
    // names; libcurl's own reading of no_proxy is replaced by this list.
    const std::string bypass = proxy_bypass_list_from_environment();
    // "*" switches the proxy off for this transfer. Otherwise libcurl gets the list and applies it
    // to the hosts it connects to.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, goes_direct(url_host(address), bypass) ? "*" : bypass.c_str());
    // libcurl keeps a pointer to the list and copies nothing, so the list must live until the
    // transfer is over. The destructor frees it on each return path.
    struct HeaderList {
        curl_slist* list = nullptr;
        ~HeaderList() { curl_slist_free_all(list); }
    } headers;
    if (request) {
        for (const auto& [name, value] : request->headers)
            headers.list = curl_slist_append(headers.list, (name + ": " + value).c_str());
        // Each of these must be a whole "name: value" line. It goes straight into libcurl's list,
        // whose blocks are zeroed when freed; joining it from strings here would leave a copy that
        // nobody wipes.
        for (const base::SecretBuffer* line : request->secret_headers)
            if (line) headers.list = curl_slist_append(headers.list, line->c_str());
        if (headers.list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
        if (request->body) {
            // The explicit size lets a body contain zero bytes. libcurl reads the body from the
            // caller's buffer without copying it, so the request must stay unchanged until perform
            // returns.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body->size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->body->data());
        }
        if (request->method != "GET" && request->method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request->method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only with this switched off; without it the head and
    // stall limits would never fire.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    // The buffers above die with this call; leave no pointer to them behind.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // A head that libcurl ended without a blank line still is the answer.
    if (rc == CURLE_OK && !t.head_done) t.end_of_head();
    // These causes are checked before rc, because after an abort by a callback rc holds just a
    // general write or abort error.
    if (t.status_failed)
        return std::unexpected(HttpError{HttpFailure::Status, t.head.status,
                                         "Server answered with status " + std::to_string(t.head.status)});
    if (t.stopped) return std::unexpected(HttpError{HttpFailure::Stopped, 0, "Request stopped by its receiver"});
    if (!t.timeout.empty())
        return std::unexpected(
            HttpError{HttpFailure::Timeout, 0, "Request timed out: " + t.timeout, t.head_done, t.timeout_limit});
    // A write error brought about by body_limit counts as success: the caller gets the head and
    // the body cut at the limit.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.limit_reached)) {
        auto failure = curl_failure(rc, detail);
        failure.after_head = t.head_done;
        if (failure.kind == HttpFailure::Timeout) {
            // Still connecting (TLS included): the connection's own limit ran
            // out, unless the whole request's is the shorter one.
            curl_off_t connected = 0;
            curl_off_t tls_done = 0;
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
            curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &tls_done);
            const bool tls = url.starts_with("https:") || url.starts_with("HTTPS:");
            const bool connecting = connected == 0 || (tls && tls_done == 0);
            // With 5 s to connect and 30 s in total, a timeout while connecting is reported as
            // Connect; with 30 s and 5 s the total ran out first, so it is Total.
            const bool connect_ran_out = s.connect && connecting && (!s.total || *s.connect <= *s.total);
            failure.limit = connect_ran_out ? HttpLimit::Connect : HttpLimit::Total;
        }
        return std::unexpected(std::move(failure));
    }
    return std::move(t.head);
}

}  // namespace

// The first match wins. The view points into headers, so it is valid only while this head lives
// and its headers stay unchanged.
std::optional<std::string_view> HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

HttpClient::HttpClient() {
    // Must come first: curl_easy_init would otherwise do the global initialisation itself, with
    // the default allocator.
    global_init();
    // Null when libcurl cannot create a handle; each request checks for that and returns an error.
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

base::Result<HttpResponse, HttpError> HttpClient::get(std::string_view url, const HttpSettings& settings) {
    if (!curl_) return std::unexpected(HttpError{HttpFailure::Request, 0, "Request failed: libcurl did not start"});
    HttpResponse response;
    auto head = perform(static_cast<CURL*>(curl_), url, settings, nullptr, &response.body);
    // Bytes received before the failure are dropped along with response.
    if (!head) return std::unexpected(std::move(head.error()));
    response.head = std::move(*head);
    return response;
}

base::Result<HttpHead, HttpError> HttpClient::get(std::string_view url, const HttpSettings& settings,
                                                  HttpSink& sink) {
    if (!curl_) return std::unexpected(HttpError{HttpFailure::Request, 0, "Request failed: libcurl did not start"});
    return perform(static_cast<CURL*>(curl_), url, settings, &sink, nullptr);
}

base::Result<HttpResponse, HttpError> HttpClient::send(std::string_view url, const HttpRequest& request,
                                                       const HttpSettings& settings) {
    if (!curl_) return std::unexpected(HttpError{HttpFailure::Request, 0, "Request failed: libcurl did not start"});
    HttpResponse response;
    auto head = perform(static_cast<CURL*>(curl_), url, settings, nullptr, &response.body, &request);
    if (!head) return std::unexpected(std::move(head.error()));
    response.head = std::move(*head);
    return response;
}

}  // namespace wavelark::net
