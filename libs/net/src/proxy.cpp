/*
 * Decides which hosts are reached without the proxy. The environment's no_proxy text is first
 * normalised into a comma-separated list that starts with the loopback entries, and goes_direct
 * then tests a host against that list. A host that is an address is compared with address ranges
 * by prefix, and any other host with names by suffix; no name is resolved. Both address families
 * share one 16-byte form, so bit counts refer to 128 bits.
 */
#include "wavelark/net/proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wavelark/base/text.hpp"

namespace wavelark::net {

namespace {

// An IPv4 address is kept as its IPv6 mapping, so that one comparison
// serves both families.
using Address = std::array<std::uint8_t, 16>;

constexpr std::string_view loopback_entries = "localhost,127.0.0.0/8,::1";

std::optional<Address> parse_address(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminated string, and 63 characters plus the zero byte just fill the
    // buffer.
    if (text.empty() || text.size() > 63) return std::nullopt;
    char buffer[64];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    Address a{};
    in_addr v4{};
    if (::inet_pton(AF_INET, buffer, &v4) == 1) {
        a[10] = a[11] = 0xff;
        std::memcpy(a.data() + 12, &v4, 4);
        return a;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, buffer, &v6) == 1) {
        std::memcpy(a.data(), &v6, 16);
        return a;
    }
    return std::nullopt;
}

bool is_mapped_v4(const Address& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

// Compares whole bytes, then the leading bits of the last one. For 108 bits that is 13 bytes and 4
// bits, where 0xff00 >> 4 cut to a byte gives the mask 0xf0. Zero bits match everything.
bool same_prefix(const Address& a, const Address& b, unsigned bits) {
    for (unsigned i = 0; i < 16 && bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
        const unsigned take = bits >= 8 ? 8 : bits;
        const auto mask = static_cast<std::uint8_t>(0xff00u >> take);
        if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
}

// An address entry ("10.0.0.0/8", "::1"): its address and the bits that count.
struct Range {
    Address address;
    unsigned bits = 128;
};

std::optional<Range> parse_range(std::string_view entry) {
    std::string_view head = entry;
    std::optional<unsigned> bits;
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
        head = entry.substr(0, slash);
        const std::string_view tail = entry.substr(slash + 1);
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
        if (ec != std::errc() || end != tail.data() + tail.size() || tail.empty()) return std::nullopt;
        bits = n;
    }
    auto address = parse_address(head);
    if (!address) return std::nullopt;
    // An address written with colons counts its bits out of 128 even if it is a mapped IPv4 one;
    // only the dotted form counts out of 32.
    const bool v4 = is_mapped_v4(*address) && head.find(':') == std::string_view::npos;
    const unsigned most = v4 ? 32 : 128;
    if (bits && *bits > most) return std::nullopt;
    return Range{*address, v4 ? 96 + bits.value_or(32) : bits.value_or(128)};
}

std::string_view trim_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.ends_with('.')) host.remove_suffix(1);
    return host;
}

// True for the name itself and for names under it. "db.internal" is below "internal", but
// "myinternal" is not, since the character before the suffix must be a dot.
bool name_below(std::string_view host, std::string_view name) {
    if (host.size() == name.size()) return base::eq_ignore_ascii_case(host, name);
    return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
           base::eq_ignore_ascii_case(host.substr(host.size() - name.size()), name);
}

// One entry as the user wrote it, in the form the list keeps; none to skip.
std::optional<std::string> list_entry(std::string_view raw) {
    std::string e = base::ascii_lower(raw);
    if (e == "*") return e;
    if (e.starts_with("*.")) e.erase(0, 2);
    else if (e.starts_with('.')) e.erase(0, 1);
    if (e.starts_with('[')) {
        // "[v6]", "[v6]:port" or "[v6]/bits".
        const auto close = e.find(']');
        if (close == std::string::npos) return std::nullopt;
        const std::string rest = e.substr(close + 1);
        // "[::1]:8080" becomes "::1" and "[fd00::]/8" becomes "fd00::/8": a port is dropped, a
        // prefix length kept.
        e = e.substr(1, close - 1) + (rest.starts_with('/') ? rest : std::string());
    } else if (std::count(e.begin(), e.end(), ':') == 1) {
        // Exactly one colon means a port, as a bare IPv6 address has at least two and must stay
        // whole.
        e.erase(e.find(':'));  // "name:port", "v4:port"
    }
    if (e.ends_with('.')) e.pop_back();
    if (e.empty()) return std::nullopt;
    return e;
}

}  // namespace

std::string proxy_bypass_list(std::optional<std::string_view> no_proxy) {
    std::string list(loopback_entries);
    if (!no_proxy) return list;
    std::string_view rest = *no_proxy;
    while (!rest.empty()) {
        const auto end = rest.find_first_of(", \t\r\n");
        const std::string_view raw = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto entry = list_entry(raw);
        if (!entry) continue;
        if (*entry == "*") return "*";
        list += ',';
        list += *entry;
    }
    return list;
}

std::string proxy_bypass_list_from_environment() {
    const char* set = std::getenv("no_proxy");
    // The lower-case variable wins as soon as it is set, even to an empty value.
    if (!set) set = std::getenv("NO_PROXY");
    return proxy_bypass_list(set ? std::optional<std::string_view>(set) : std::nullopt);
}

bool is_loopback_host(std::string_view host) {
    host = trim_host(host);
    if (name_below(host, "localhost")) return true;
    const auto address = parse_address(host);
    if (!address) return false;
    static const Address v6_loopback = [] {
        Address a{};
        a[15] = 1;
        return a;
    }();
    if (*address == v6_loopback) return true;
    return is_mapped_v4(*address) && (*address)[12] == 127;
}

// Loopback hosts go direct whatever the list says. The list has to be in the form
// proxy_bypass_list returns, as entries are split at commas and not trimmed.
bool goes_direct(std::string_view host, std::string_view bypass_list) {
    if (is_loopback_host(host)) return true;
    host = trim_host(host);
    const auto address = parse_address(host);
    while (!bypass_list.empty()) {
        const auto comma = bypass_list.find(',');
        const std::string_view entry = bypass_list.substr(0, comma);
        bypass_list = comma == std::string_view::npos ? std::string_view() : bypass_list.substr(comma + 1);
        if (entry == "*") return true;
        if (const auto range = parse_range(entry)) {
            if (address && same_prefix(*address, range->address, range->bits)) return true;
        } else if (!address && name_below(host, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace wavelark::net
