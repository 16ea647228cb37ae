/*
 * Splits an absolute URL into its parts and writes them back in one normal form, close to the
 * WHATWG URL rules. parse_url cuts the text from the outside in: scheme, fragment, query, then
 * authority and path. parse_host sorts the host into IPv6, IPv4 or domain, and special_path
 * resolves the dot segments. Bad input gives nullopt at every level, with no partial result. No
 * state is shared between calls. Callers can judge a host by its kind and number, because
 * different spellings of one address have been reduced to the same value by then.
 */
#include "wavelark/qel_assistant/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>

#include "wavelark/base/text.hpp"

namespace wavelark::qel_assistant {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that is_hex accepts. Setting bit 0x20 folds upper case to lower: 'F' (0x46)
// becomes 'f' (0x66), which gives 15.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" has no default port, so it has to be named separately.
bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

enum class EncodeSet { Path, Query, SpecialQuery, Fragment, Userinfo };

// '%' is in none of the sets, so an escape already present in the input passes through and is not
// encoded twice.
bool in_set(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;
    auto any = [b](std::string_view chars) { return chars.find(static_cast<char>(b)) != std::string_view::npos; };
    switch (set) {
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

// Appends to `out` and works byte by byte, so a two-byte character gives two escapes: U+00E9
// becomes "%C3%A9".
void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (in_set(b, set)) {
            out.push_back('%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or malformed escape, such as "%4" at the end or "%zz", is kept as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) &&
            is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- IPv4 ------------------------------------------------------------------

// A part in decimal, octal (leading 0) or hexadecimal (0x); values beyond
// 2^32 are kept as 2^32 so that the range checks still fail them.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        // A bare "0x" leaves no digits and counts as 0.
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        // A lone "0" does not come here and stays decimal. "010" is read as 8, and "08" fails
        // because 8 is no octal digit.
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        int d = -1;
        if (radix == 16 && is_hex(c)) d = hex_value(c);
        else if (radix == 10 && is_digit(c)) d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
        if (d < 0) return std::nullopt;
        // Capping at each step also keeps the 64-bit sum from wrapping, however many digits
        // follow.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d),
                                        std::uint64_t{1} << 32);
    }
    return value;
}

// Gives at least one part, even for empty text, and callers rely on that when they use back().
// "a..b" gives "a", "" and "b".
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(at));
            break;
        }
        parts.push_back(text.substr(at, dot - at));
        at = dot + 1;
    }
    return parts;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Needed besides ipv4_number, which refuses "09" as bad octal. Such a host must count as
    // numeric, so that parse_ipv4 rejects it instead of it passing as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value();
}

// Accepts one to four parts. The last one fills all the bytes that the others leave over.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With two parts the last may take three bytes, so the limit is 2^24; with one part it is
    // 2^32, the very value at which ipv4_number caps, so an oversized number fails.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string ipv4_text(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

// ---- IPv6 ------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    // Starts as zeros, which the pieces covered by "::" keep.
    std::array<std::uint32_t, 8> address{};
    std::size_t piece = 0;
    // Index of the first piece after the "::", unset while none has been seen.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    const auto end = in.size();
    if (at(p) == ':') {
        // A colon at the start is valid only as the first half of "::".
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < end) {
        // Keeps a ninth piece from being written past the array.
        if (piece == 8) return std::nullopt;
        if (in[p] == ':') {
            // The colon after a piece is consumed with that piece, so one found here completes a
            // "::". A second would make the number of zeros ambiguous.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && p < end && is_hex(in[p])) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (p < end && in[p] == '.') {
            if (length == 0) return std::nullopt;
            // The digits were read as hexadecimal but start a dotted IPv4 tail, so go back and
            // read them again as decimal.
            p -= length;
            // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (p < end) {
                std::optional<std::uint32_t> part;
                if (seen > 0) {
                    if (in[p] == '.' && seen < 4) ++p;
                    else return std::nullopt;
                }
                if (p >= end || !is_digit(in[p])) return std::nullopt;
                while (p < end && is_digit(in[p])) {
                    const std::uint32_t n = static_cast<std::uint32_t>(in[p] - '0');
                    if (!part) part = n;
                    else if (*part == 0) return std::nullopt;
                    else part = *part * 10 + n;
                    if (*part > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal bytes share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
                address[piece] = address[piece] * 0x100 + *part;
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (p < end && in[p] == ':') {
            ++p;
            // A single colon at the end is an error. "1::" gets past this because its second colon
            // is still to be read.
            if (p >= end) return std::nullopt;
        } else if (p < end) {
            return std::nullopt;
        }
        address[piece++] = value;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. For "::1" the 1 was stored at
        // index 1 with compress = 1 and piece = 2, so one swap puts it at index 7 and leaves zeros
        // before it.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight pieces must be written out.
        return std::nullopt;
    }
    std::array<std::uint16_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint16_t>(address[i]);
    return out;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison
    // below lets the first of two equal runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool skip_zeros = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (skip_zeros && a[i] == 0) continue;
        skip_zeros = false;
        if (compress && *compress == i) {
            // After an earlier piece one colon is already written, so one more completes the "::".
            // A run at the start has to write both.
            out += i == 0 ? "::" : ":";
            skip_zeros = true;
            continue;
        }
        std::string hex;
        std::uint16_t v = a[i];
        // Runs at least once, so that a zero piece outside the run prints as "0".
        do {
            hex.insert(hex.begin(), digits[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v != 0);
        out += hex;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// ---- hosts -----------------------------------------------------------------

bool forbidden_domain_byte(unsigned char b) {
    // Applied after percent decoding, so an encoded separator such as "%2F" cannot end up in a
    // host name. '%' is refused too, which catches escapes that percent_decode left alone.
    if (b <= 0x20 || b == 0x7F) return true;
    return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(b)) != std::string_view::npos;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) == 0; });
    bool punycode = false;
    for (const auto label : split_dots(domain))
        if (label.size() >= 4 && base::ascii_lower(label.substr(0, 4)) == "xn--") punycode = true;
    // Plain ASCII names skip the IDNA step, but a label starting with "xn--" goes through libidn2
    // so that its encoding is checked.
    if (ascii && !punycode) return base::ascii_lower(domain);
    if (!base::is_valid_utf8(domain)) return std::nullopt;
    char* out = nullptr;
    // Nontransitional processing keeps letters such as U+00DF distinct instead of mapping it to
    // "ss", which could lead to a different host.
    if (idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK || !out) {
        std::free(out);
        return std::nullopt;
    }
    // Copied before the library's buffer is released.
    std::string result = base::ascii_lower(out);
    idn2_free(out);
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<UrlHost> parse_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']') || text.size() < 2) return std::nullopt;
        // The brackets are cut off for parsing, and ipv6_text puts them back in the normal form.
        auto address = parse_ipv6(text.substr(1, text.size() - 2));
        if (!address) return std::nullopt;
        return UrlHost{UrlHost::Kind::Ipv6, ipv6_text(*address), 0, *address};
    }
    // The order matters: escapes are decoded first, then names become ASCII, and the byte and
    // number tests run on that final form. Testing earlier would miss characters that appear
    // through decoding.
    auto ascii = domain_to_ascii(percent_decode(text));
    if (!ascii || ascii->empty()) return std::nullopt;
    for (const char c : *ascii)
        if (forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::nullopt;
        return UrlHost{UrlHost::Kind::Ipv4, ipv4_text(*address), *address, {}};
    }
    return UrlHost{UrlHost::Kind::Domain, *ascii, 0, {}};
}

bool ieq(std::string_view a, std::string_view b) { return base::eq_ignore_ascii_case(a, b); }
// Encoded dots count as dots in either case, so "%2E" cannot slip past the resolution of dot
// segments.
bool single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// Builds a path that starts with "/", taking a backslash as a separator too. "/a/../b" becomes
// "/b", and empty text becomes "/".
std::string special_path(std::string_view text) {
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (true) {
        const std::size_t sep = text.find_first_of("/\\", at);
        const bool last = sep == std::string_view::npos;
        std::string buffer;
        percent_encode(buffer, text.substr(at, last ? std::string_view::npos : sep - at), EncodeSet::Path);
        if (double_dot(buffer)) {
            // At the root there is nothing to remove, so surplus ".." segments have no effect.
            if (!segments.empty()) segments.pop_back();
            // A final dot segment names a directory, so an empty segment keeps the slash at the
            // end: "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (single_dot(buffer)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(std::move(buffer));
        }
        if (last) break;
        at = sep + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        out.push_back('/');
        out += s;
    }
    return out;
}

}  // namespace

// Parts are written as stored, since parse_url has already encoded them. A port appears only if it
// is set, and parse_url leaves the scheme's default port unset.
std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out.push_back('@');
        }
        out += host->text;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// Takes absolute URLs only; text without a scheme gives nullopt. The fully parsed schemes are
// http, https, ws, wss and ftp, and for these a result has a host. Other schemes come back without
// one, so callers must test it.
std::optional<Url> parse_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and
    // line breaks anywhere.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    if (input.empty() || !is_alpha(input[0])) return std::nullopt;
    std::size_t colon = 0;
    while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                    input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon == input.size() || input[colon] != ':') return std::nullopt;
    Url url;
    // Lower case here lets the scheme comparisons that follow be exact.
    url.scheme = base::ascii_lower(std::string_view(input).substr(0, colon));
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // Fragment and query first: neither can hold the other's mark before it.
    auto take_fragment = [&](std::string_view& r) {
        if (const auto hash = r.find('#'); hash != std::string_view::npos) {
            std::string f;
            percent_encode(f, r.substr(hash + 1), EncodeSet::Fragment);
            url.fragment = std::move(f);
            // Cutting at '#' before looking for '?' matters: "a#b?c" has the fragment "b?c" and no
            // query.
            r = r.substr(0, hash);
        }
    };
    if (!is_special(url.scheme) || url.scheme == "file") {
        // Enough to tell an absolute URL; these schemes are refused later.
        take_fragment(rest);
        // The path is the raw rest, so a '?' stays inside it and `query` remains unset.
        url.path = std::string(rest);
        return url;
    }

    take_fragment(rest);
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        std::string q;
        percent_encode(q, rest.substr(question + 1), EncodeSet::SpecialQuery);
        url.query = std::move(q);
        rest = rest.substr(0, question);
    }
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // Leading slashes of either kind and in any number are gone by now. A backslash ends the
    // authority as well, so what follows one is read as path and not as part of the host.
    const std::size_t authority_end = std::min(rest.find_first_of("/\\"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    const std::string_view path = rest.substr(authority_end);

    // The last '@' separates user information from host. In "a@b@h" the host is "h" and the user
    // name becomes "a%40b".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (authority.empty()) return std::nullopt;
        const auto split = userinfo.find(':');
        // Without a colon `split` is npos, and the whole text becomes the user name.
        percent_encode(url.username, userinfo.substr(0, split), EncodeSet::Userinfo);
        if (split != std::string_view::npos)
            percent_encode(url.password, userinfo.substr(split + 1), EncodeSet::Userinfo);
    }
    // The port's colon is the first one outside brackets.
    std::size_t port_colon = std::string_view::npos;
    bool brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') brackets = true;
        else if (authority[i] == ']') brackets = false;
        else if (authority[i] == ':' && !brackets) {
            port_colon = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, port_colon);
    if (host_text.empty()) return std::nullopt;
    if (port_colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(port_colon + 1);
        if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
        // A colon with no digits after it is accepted and means the default port.
        if (!digits.empty()) {
            std::uint64_t value = 0;
            for (const char c : digits) {
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
                // Tested after each digit, so a long run of digits cannot overflow `value`.
                if (value > 65535) return std::nullopt;
            }
            // Schemes without a default port returned earlier, so the dereference has a value.
            // Port 443 with https is dropped, which makes both spellings give the same href.
            if (value != *default_port(url.scheme)) url.port = static_cast<std::uint16_t>(value);
        }
    }
    url.host = parse_host(host_text);
    if (!url.host) return std::nullopt;
    url.path = special_path(path);
    return url;
}

}  // namespace wavelark::qel_assistant
