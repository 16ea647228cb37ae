#pragma once
// Absolute URIs (RFC 3986), parsed by liburiparser. The parts are the text
// as written (no percent-decoding), the scheme lower-cased.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/result.hpp"

namespace wavelark::net {

struct Uri {
    std::string scheme;
    // The text between "//" and the path, when the URI has that part.
    std::optional<std::string> authority;
    std::optional<std::string> userinfo;  // before the '@' of the authority
    std::string host;                     // without the brackets of an IPv6 address
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;     // without the '?'
    std::optional<std::string> fragment;  // without the '#'
};

// Fails with the parser's description: "URI has no scheme", "Invalid URI
// character at index 7", "Invalid URI port".
base::Result<Uri> parse_uri(std::string_view text);

}  // namespace wavelark::net
