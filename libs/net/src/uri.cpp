/*
 * Splits an absolute URI into its parts. liburiparser first checks the syntax and supplies scheme,
 * userinfo, host and port; the remaining parts are then cut from the original text by their
 * delimiters, which works only because the syntax has already been accepted.
 */
#include "wavelark/net/uri.hpp"
#include "wavelark/base/text.hpp"

#include <uriparser/Uri.h>

#include <charconv>

namespace wavelark::net {

namespace {

// A part the URI does not have comes as null pointers and gives an empty string, so callers that
// must tell absent from empty test the pointer themselves.
std::string range_text(const UriTextRangeA& r) {
    if (!r.first || !r.afterLast) return {};
    return std::string(r.first, r.afterLast);
}

}  // namespace

base::Result<Uri> parse_uri(std::string_view text) {
    UriUriA parsed{};
    const char* error_at = nullptr;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty()) return base::fail(std::string("URI has no scheme"));
    const int rc = uriParseSingleUriExA(&parsed, first, last, &error_at);
    if (rc != URI_SUCCESS) {
        if (rc == URI_ERROR_SYNTAX && error_at)
            return base::fail("Invalid URI character at index " + std::to_string(error_at - first));
        return base::fail(std::string("Invalid URI"));
    }
    Uri uri;
    const bool has_scheme = parsed.scheme.first != nullptr;
    uri.scheme = range_text(parsed.scheme);
    if (parsed.userInfo.first) uri.userinfo = range_text(parsed.userInfo);
    uri.host = range_text(parsed.hostText);
    const std::string port = range_text(parsed.portText);
    // The parts are copied by now, and freeing before the scheme check means no later return has
    // to do it.
    uriFreeUriMembersA(&parsed);
    if (!has_scheme) return base::fail(std::string("URI has no scheme"));
    uri.scheme = base::ascii_lower(uri.scheme);
    if (!port.empty()) {
        std::uint16_t value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The 16-bit type makes from_chars refuse 65536 as out of range. An empty port text leaves
        // uri.port unset.
        if (ec != std::errc() || end != port.data() + port.size()) return base::fail(std::string("Invalid URI port"));
        uri.port = value;
    }

    // The text is valid now, so its parts can be found by their delimiters.
    std::string_view rest = text.substr(text.find(':') + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        uri.authority = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The fragment is cut off first because it may itself contain a '?'. "/a?b#c?d" gives fragment
    // "c?d", query "b" and path "/a".
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        uri.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
        uri.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    uri.path = std::string(rest);
    return uri;
}

}  // namespace wavelark::net
