#pragma once
// Which hosts every request reaches without the proxy the environment names
// (http_proxy, https_proxy, all_proxy).
//
// A loopback service is always reached directly: a proxy would see in clear
// every byte sent to it (an API key, an owner token) and could answer in its
// place. Loopback is the name "localhost" and every name below it, all of
// 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
//
// Beside those, the hosts of `no_proxy` (else `NO_PROXY`) go direct, read as
// users write them: entries apart by commas or white space, letter case
// ignored; a name matches itself and every name below it, written plain,
// with a leading "." or with a leading "*."; addresses and ranges
// ("10.0.0.0/8", "fd00::/8", "[::1]"); a lone "*" for every host. A port
// after a name or an address is dropped: that host goes direct on every port.
//
// HttpClient decides each request by `goes_direct`. When it follows
// redirects from a host reached through the proxy, libcurl applies the same
// list to the later hops in its own reading, which matches names and IPv4
// ranges alike but IPv6 entries only as exact text; the hops after a host
// reached directly are all reached directly.

#include <optional>
#include <string>
#include <string_view>

namespace wavelark::net {

// The loopback hosts, then the user's entries, apart by commas: the list
// `goes_direct` reads, and libcurl's no-proxy list for the hops of a
// redirect. "*" when every host goes direct.
std::string proxy_bypass_list(std::optional<std::string_view> no_proxy);
// The list for the environment's `no_proxy`, else `NO_PROXY`.
std::string proxy_bypass_list_from_environment();

// Whether a request to `host` (as a URL holds it: a name, an IPv4 address,
// an IPv6 address with or without brackets) goes around the proxy.
bool is_loopback_host(std::string_view host);
bool goes_direct(std::string_view host, std::string_view bypass_list);

}  // namespace wavelark::net
