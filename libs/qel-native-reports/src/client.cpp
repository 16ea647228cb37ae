/*
 * Talks to the report service over HTTP and lets only checked records through. An operation builds
 * its path and body and hands them to send_request, which borrows a connection from the pool and
 * turns transport errors and bad statuses into texts for the user. The body then goes through a
 * record reader, and reports also through check_report, which ties their identity and links to the
 * service's own address. The pool is the only state that changes after construction, and its mutex
 * lets several worker threads use one client. create_owner comes first, since the other requests
 * carry the token it returns.
 */
#include "wavelark/qel_native_reports/client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "failure.hpp"
#include "record_io.hpp"
#include "wavelark/net/uri.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::qel_native_reports {

namespace {

constexpr std::string_view invalid_identity = "Reporting server returned an invalid report identity or link";
constexpr std::string_view invalid_id = "Invalid report identifier";
constexpr std::string_view changed_or_large = "Selected attachment changed or exceeds 20 MiB; choose it again";
constexpr std::size_t share_token_size = 43;
constexpr std::size_t idle_connections = 4;

using detail::fail;

bool iequals(std::string_view a, std::string_view b) { return base::eq_ignore_ascii_case(a, b); }

bool id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An empty text passes, so callers test the length themselves.
bool of_id_alphabet(std::string_view text) {
    for (char c : text)
        if (!id_char(c)) return false;
    return true;
}

// The three hosts a report service may be reached at over plain http.
bool plain_http_allowed(const net::Uri& uri) {
    return uri.host == "localhost" || uri.host == "127.0.0.1" || uri.host == "::1";
}

// Empty pieces are kept: "/reports/abc" gives "", "reports" and "abc". A trailing or doubled slash
// therefore changes the count, and is_service_link refuses the link.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto slash = path.find('/');
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return pieces;
        path.remove_prefix(slash + 1);
    }
}

// An error from the request passes through unchanged. The reader's own error is meant for logs, so
// the user gets a fixed text in its place.
template <class T>
ReportResult<T> read_answer(const ReportResult<std::string>& body, ReadResult<T> (*reader)(std::string_view)) {
    if (!body) return std::unexpected(body.error());
    auto record = reader(*body);
    if (!record) return fail("Reporting server response has an invalid format");
    return std::move(*record);
}

// The open file closes on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Holds HTTP clients between requests. The mutex guards the list only and is not held while a
// request runs; a client taken out belongs to one request until it is given back.
struct ReportClient::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<net::HttpClient>> idle;

    std::unique_ptr<net::HttpClient> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto agent = std::move(idle.back());
                idle.pop_back();
                return agent;
            }
        }
        // With no idle client a new one is made, so requests running at once do not wait for each
        // other. Only the number kept idle is limited.
        return std::make_unique<net::HttpClient>();
    }

    void give_back(std::unique_ptr<net::HttpClient> agent) {
        std::lock_guard lock(mutex);
        // A client beyond the fourth idle one is not kept and is destroyed with its pointer.
        if (idle.size() < idle_connections) idle.push_back(std::move(agent));
    }
};

// Percent-encodes the UTF-8 bytes of a query value or fragment: a space becomes "%20" and "é"
// becomes "%C3%A9". The bytes must be unsigned, or the shift would give a negative index into
// digits for those from 0x80 up.
std::string encode_component(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char b : text) {
        if (id_char(static_cast<char>(b)) || b == '.' || b == '~') {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
    }
    return out;
}

// The alphabet has no slash, dot, percent or question mark, so an id that passes can go into a
// request path unencoded.
bool is_report_id(std::string_view text) { return !text.empty() && text.size() <= 128 && of_id_alphabet(text); }

// Accepts two shapes of path on the service's own scheme and authority: "/reports/{id}" and
// "/reports/shared/{id}/{token}", the token being 43 characters long. A path within base plays no
// part in the comparison.
bool is_service_link(std::string_view base, std::string_view link) {
    const auto b = net::parse_uri(base);
    const auto l = net::parse_uri(link);
    if (!b || !l || !b->authority || !l->authority) return false;
    if (l->scheme != b->scheme) return false;
    if (!iequals(*l->authority, *b->authority)) return false;
    // The fragment is looked for in the raw text, so even a bare "#" at the end is refused.
    // browser_link relies on this when it appends its own fragment.
    if (l->query || link.find('#') != std::string_view::npos) return false;
    const auto pieces = split_path(l->path);
    if (pieces.size() == 3)
        return pieces[0].empty() && pieces[1] == "reports" && pieces[2] != "shared" && is_report_id(pieces[2]);
    if (pieces.size() == 5)
        return pieces[0].empty() && pieces[1] == "reports" && pieces[2] == "shared" && is_report_id(pieces[3]) &&
               pieces[4].size() == share_token_size && of_id_alphabet(pieces[4]);
    return false;
}

// Takes the report over and returns it only if its id, its application and its links agree.
// Whoever accepts a report from outside calls this before using it.
ReportResult<Report> check_report(std::string_view base, Report report) {
    if (!is_report_id(report.id) || !application_display_name(report.app)) return fail(invalid_identity);
    if (!is_service_link(base, report.edit_url)) return fail(invalid_identity);
    // The links were checked above to parse.
    if (net::parse_uri(report.edit_url)->path != "/reports/" + report.id) return fail(invalid_identity);
    if (report.view_url) {
        if (!is_service_link(base, *report.view_url)) return fail(invalid_identity);
        // The slash after the id matters: without it, the link of report "abc" would pass for
        // report "ab". The prefix also keeps an edit link from standing in as the view link.
        if (!net::parse_uri(*report.view_url)->path.starts_with("/reports/shared/" + report.id + "/"))
            return fail(invalid_identity);
    }
    drop_empty_context(report.context);
    return report;
}

// A context whose two members are absent or empty says the same as no context, but would compare
// as different. One nonempty member is enough to keep it whole.
void drop_empty_context(std::optional<Context>& context) {
    const auto empty = [](const std::optional<std::string>& s) { return !s || s->empty(); };
    if (context && empty(context->platform) && empty(context->os)) context.reset();
}

ReportResult<std::shared_ptr<ReportService>> ReportClient::create(std::string_view base,
                                                                  std::chrono::milliseconds timeout) {
    while (base.ends_with('/')) base.remove_suffix(1);
    const auto uri = net::parse_uri(base);
    if (!uri) return fail("Invalid reporting server URL");
    const bool allowed =
        uri->authority && (uri->scheme == "https" || (uri->scheme == "http" && plain_http_allowed(*uri)));
    if (!allowed || uri->userinfo || uri->authority->find('@') != std::string::npos || uri->query)
        return fail("Reporting server requires HTTPS without credentials or query parameters");
    net::HttpSettings settings;
    settings.total = timeout;
    // With no redirects followed, the owner token is sent only to the address checked above.
    settings.max_redirects = 0;
    // send_request needs the status and body of a refused request, above all of a 409, so such an
    // answer must not come back as a transport error.
    settings.error_statuses_fail = false;
    // The extra byte lets send_request tell an answer of exactly max_answer_size from a longer
    // one.
    settings.body_limit = max_answer_size + 1;
    return std::make_shared<ReportClient>(std::string(base), std::move(settings));
}

ReportClient::ReportClient(std::string base, net::HttpSettings settings)
    : base_(std::move(base)), settings_(std::move(settings)), pool_(std::make_unique<Pool>()) {}

ReportClient::~ReportClient() = default;

// A POST or PATCH without a body sends an empty JSON object. `raw` changes only the content type,
// a null owner leaves out the authorization, and an idempotency key given with a GET is ignored.
ReportResult<std::string> ReportClient::send_request(std::string_view method, const std::string& path,
                                                     const Owner* owner, std::optional<std::string_view> body,
                                                     std::optional<std::string_view> idempotency_key, bool raw) {
    net::HttpRequest request;
    request.method = std::string(method);
    if (method == "POST" || method == "PATCH") {
        request.headers.emplace_back("Content-Type", raw ? "application/octet-stream" : "application/json");
        request.body = body.value_or("{}");
    } else if (method != "GET") {
        return fail("Unsupported report method");
    }
    if (owner) request.headers.emplace_back("Authorization", "Bearer " + owner->owner_token);
    if (idempotency_key && method != "GET") request.headers.emplace_back("Idempotency-Key", std::string(*idempotency_key));

    auto agent = pool_->take();
    auto answer = agent->send(base_ + path, request, settings_);
    // The client goes back before the answer is examined, so none of the error returns below can
    // lose it.
    pool_->give_back(std::move(agent));
    if (!answer) {
        // Here the server had begun to answer, so it may have carried out the request; the text
        // therefore does not say that it was not reached.
        if (answer.error().after_head) return fail("Could not read the server response");
        return fail("Could not reach the reporting server. Your local draft is retained.");
    }
    if (answer->body.size() > max_answer_size) return fail("Reporting server response is too large");
    const long status = answer->head.status;
    if (status == 409) {
        // Parsing without exceptions gives a discarded value for a body that is not JSON. The
        // contains test must come before at(), which throws on a missing member. Whatever is not
        // an idempotency conflict is taken as a changed revision.
        const auto json = nlohmann::json::parse(answer->body, nullptr, false);
        const nlohmann::json::json_pointer at("/error/code");
        if (!json.is_discarded() && json.contains(at) && json.at(at) == "idempotency_conflict")
            return fail(
                "This retry differs from the original upload. Restore the original attachment or remove it and "
                "choose it again.");
        return fail("This report changed on the server. Refresh it before saving your edits.");
    }
    if (status < 200 || status > 299)
        return fail("Reporting server returned HTTP " + std::to_string(status) + ". Your draft is retained.");
    return std::move(answer->body);
}

// Takes the result of send_request as it is, so callers need not test it first; its error comes
// out unchanged.
ReportResult<Report> ReportClient::report_answer(ReportResult<std::string> body) const {
    auto envelope = read_answer(body, &read_envelope);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return check_report(base_, std::move(envelope->report));
}

ReportResult<std::string> ReportClient::browser_link(const Owner& owner, const Report& report) const {
    // The report may come from the local draft file, not fresh from the service, so it is checked
    // again before the token is joined to its link.
    auto checked = check_report(base_, report);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // Browsers do not send the fragment to the server, so the token stays out of the request line.
    // It is encoded because it may hold characters with a meaning in a link.
    return checked->edit_url + "#owner=" + encode_component(owner.owner_token);
}

ReportResult<Owner> ReportClient::create_owner() {
    return read_answer(send_request("POST", "/owners", nullptr, "{}", std::nullopt, false), &read_owner);
}

ReportResult<Listing> ReportClient::list_reports(const Owner& owner, std::optional<std::string_view> app,
                                                 std::optional<Status> status,
                                                 std::optional<std::string_view> cursor) {
    if (cursor && cursor->size() > max_cursor_size) return fail("Invalid report cursor");
    std::string query;
    // The first member gets "?" and later ones "&", as in "?app=x&cursor=y"; with no filter the
    // query stays empty.
    const auto add = [&](std::string_view member) { query += (query.empty() ? "?" : "&") + std::string(member); };
    if (app) add("app=" + encode_component(*app));
    // The enum value is the index, so status_names must keep the order of Status.
    if (status) add("status=" + std::string(status_names[static_cast<std::size_t>(*status)]));
    if (cursor) add("cursor=" + encode_component(*cursor));
    auto listing = read_answer(send_request("GET", "/reports" + query, &owner, std::nullopt, std::nullopt, false),
                               &read_listing);
    if (!listing) return listing;
    // One report that fails the check fails the whole page; no partial list is returned.
    for (auto& report : listing->reports) {
        auto checked = check_report(base_, std::move(report));
        if (!checked) return std::unexpected(std::move(checked.error()));
        report = std::move(*checked);
    }
    return listing;
}

ReportResult<Report> ReportClient::get_report(const Owner& owner, std::string_view id) {
    if (!is_report_id(id)) return fail(invalid_id);
    return report_answer(send_request("GET", "/reports/" + std::string(id), &owner, std::nullopt, std::nullopt, false));
}

// The service answers 409 when a key comes back with different content, so a retry must pass the
// same create along with the same key.
ReportResult<Report> ReportClient::create_report(const Owner& owner, const Create& create,
                                                 std::string_view idempotency_key) {
    std::string body;
    write_create(body, create);
    return report_answer(send_request("POST", "/reports", &owner, body, idempotency_key, false));
}

ReportResult<Report> ReportClient::update_report(const Owner& owner, std::string_view id, const Patch& patch) {
    if (!is_report_id(id)) return fail(invalid_id);
    std::string body;
    write_patch(body, patch);
    return report_answer(send_request("PATCH", "/reports/" + std::string(id), &owner, body, std::nullopt, false));
}

ReportResult<Report> ReportClient::set_sharing(const Owner& owner, std::string_view id, std::uint64_t revision,
                                               bool enabled) {
    if (!is_report_id(id)) return fail(invalid_id);
    // A boolean and a number need no escaping, so the body is put together by hand:
    // {"enabled":true,"revision":7}.
    const std::string body =
        std::string("{\"enabled\":") + (enabled ? "true" : "false") + ",\"revision\":" + std::to_string(revision) + "}";
    return report_answer(
        send_request("POST", "/reports/" + std::string(id) + "/share", &owner, body, std::nullopt, false));
}

ReportResult<Report> ReportClient::upload_attachment(const Owner& owner, std::string_view id, const Choice& choice) {
    // The file may have changed since it was chosen: it is examined again
    // through the handle that is read.
    Fd file{::open(choice.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) return fail(errno == ELOOP ? changed_or_large : "Cannot open selected attachment");
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return fail("Cannot inspect selected attachment");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || size > max_upload_size || size != choice.size) return fail(changed_or_large);
    // The buffer is one byte larger than the limit so that growth shows: a file of 1000 bytes that
    // gains one while being read gives 1001, which differs from the size examined.
    std::string bytes(max_upload_size + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is tried again, and a short read just continues the loop;
        // only zero means the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Cannot read selected attachment");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (got != size) return fail("Selected attachment changed while reading; choose it again");
    if (!is_report_id(id)) return fail(invalid_id);
    const std::string path = "/reports/" + std::string(id) + "/attachments?filename=" + encode_component(choice.name);
    // The choice's own key serves as idempotency key, so a second try of the same choice is
    // recognised as a retry, while choosing the file anew gives a new key.
    return report_answer(send_request("POST", path, &owner, bytes, choice.key, true));
}

}  // namespace wavelark::qel_native_reports
