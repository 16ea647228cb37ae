#pragma once
// Absolute URLs as the URL Standard parses and serialises them, for the
// addresses of a chat-completions service: the special schemes in full
// (IPv4 in its number forms, IPv6, IDNA through UTS #46, default ports, dot
// segments, the percent-encode sets), any other scheme only as far as
// telling an absolute URL from none. There is no base URL: a relative
// address is a failure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::qel_assistant {

struct UrlHost {
    enum class Kind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque };
    Kind kind = Kind::Domain;
    std::string text;                   // as serialised (IPv6 in brackets)
    std::uint32_t ipv4 = 0;             // for Ipv4
    std::array<std::uint16_t, 8> ipv6{};  // for Ipv6
};

struct Url {
    std::string scheme;  // lower case
    std::string username;
    std::string password;
    std::optional<UrlHost> host;
    std::optional<std::uint16_t> port;  // none for the scheme's default
    std::string path;                   // serialised
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
};

// None when the text is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

}  // namespace wavelark::qel_assistant
