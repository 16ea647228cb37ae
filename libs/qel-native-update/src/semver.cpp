/*
 * Reads semantic version text into a Version, prints it back and orders two versions by
 * precedence. parse_version drives one Parser whose cursor only moves forward: each step consumes
 * its piece or returns a failure, and the first failure ends the parse. Pre-release and build
 * metadata stay dotted strings, so compare_precedence splits the pre-release again and relies on
 * the ban on leading zeros that the parser enforced.
 */
#include "wavelark/qel_native_update/semver.hpp"

#include <vector>

namespace wavelark::qel_native_update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string quoted(char c) { return std::string("'") + c + "'"; }

struct Parser {
    std::string_view s;
    std::size_t p = 0;

    bool at_end() const { return p == s.size(); }

    // Leaves the cursor on the first character that is not a digit, so the caller decides what may
    // follow. `part` only words the error.
    base::Result<std::uint64_t> number(const char* part) {
        if (at_end()) return base::fail(std::string("unexpected end of input while parsing ") + part);
        if (!is_digit(s[p])) return base::fail("unexpected character " + quoted(s[p]) + " while parsing " + part);
        // A zero alone is a number, so 0.6.14 passes, but 01 is refused. This also gives each
        // value a single spelling.
        if (s[p] == '0' && p + 1 < s.size() && is_digit(s[p + 1]))
            return base::fail(std::string("invalid leading zero in ") + part);
        std::uint64_t v = 0;
        while (!at_end() && is_digit(s[p])) {
            const std::uint64_t d = static_cast<std::uint64_t>(s[p] - '0');
            // Tested before the multiplication, so `v` never wraps. With v at 1844674407370955161
            // a next digit of 5 just reaches the maximum, while 6 lowers the bound to
            // 1844674407370955160 and fails.
            if (v > (UINT64_MAX - d) / 10) return base::fail(std::string("value of ") + part + " exceeds u64::MAX");
            v = v * 10 + d;
            ++p;
        }
        return v;
    }

    base::Result<void> dot(const char* after) {
        if (at_end()) return base::fail(std::string("unexpected end of input while parsing ") + after);
        if (s[p] != '.') return base::fail("unexpected character " + quoted(s[p]) + " after " + after);
        ++p;
        return {};
    }

    // Dot-separated identifiers up to `stop` (or the end).
    base::Result<std::string> identifiers(const char* what, bool numeric_rules, char stop) {
        const std::size_t start = p;
        for (;;) {
            const std::size_t begin = p;
            bool numeric = true;
            while (!at_end() && is_ident_char(s[p])) {
                numeric = numeric && is_digit(s[p]);
                ++p;
            }
            // No progress means an empty segment, as in "1.0.0-" or "1.0.0-a..b", or a character
            // that no identifier may hold. The two get different messages.
            if (p == begin) {
                if (!at_end() && s[p] != '.' && s[p] != stop)
                    return base::fail("unexpected character " + quoted(s[p]) + " in " + what);
                return base::fail(std::string("empty identifier segment in ") + what);
            }
            // Holds for purely numeric identifiers only: "rc.01" fails, "rc.0" and "rc.0a" pass.
            // Build metadata turns the rule off, so "+001" is accepted.
            if (numeric_rules && numeric && s[begin] == '0' && p - begin > 1)
                return base::fail(std::string("invalid leading zero in ") + what);
            if (at_end() || s[p] == stop) break;
            if (s[p] != '.') return base::fail("unexpected character " + quoted(s[p]) + " in " + what);
            // Past a dot the loop demands another identifier, so a trailing dot ends in the empty
            // segment error.
            ++p;
        }
        return std::string(s.substr(start, p - start));
    }
};

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        // For the last piece `dot` is npos; the count is then far too large and substr cuts it at
        // the end of the text.
        out.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

}  // namespace

std::string Version::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

base::Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return base::fail(std::string("empty string, expected a semver version"));
    Parser ps{text};
    Version v;
    auto major = ps.number("major version number");
    if (!major) return std::unexpected(major.error());
    if (auto d = ps.dot("major version number"); !d) return std::unexpected(d.error());
    auto minor = ps.number("minor version number");
    if (!minor) return std::unexpected(minor.error());
    if (auto d = ps.dot("minor version number"); !d) return std::unexpected(d.error());
    auto patch = ps.number("patch version number");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!ps.at_end() && text[ps.p] == '-') {
        ++ps.p;
        auto pre = ps.identifiers("pre-release identifier", true, '+');
        if (!pre) return std::unexpected(pre.error());
        v.pre = std::move(*pre);
    }
    if (!ps.at_end() && text[ps.p] == '+') {
        ++ps.p;
        // The stop character here only matters for text that holds a NUL; the identifiers end
        // there and the check for leftover text below refuses it.
        auto build = ps.identifiers("build metadata", false, '\0');
        if (!build) return std::unexpected(build.error());
        v.build = std::move(*build);
    }
    if (!ps.at_end())
        return base::fail("unexpected character " + quoted(text[ps.p]) + " after patch version number");
    return v;
}

// Build metadata takes no part, so versions that differ only there compare equal.
std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // True ranks above false, so the version without a pre-release is the larger: 1.0.0 comes
    // after 1.0.0-rc.1. Two releases are equal.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
    const auto x = split(a.pre);
    const auto y = split(b.pre);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const bool xn = all_digits(x[i]);
        const bool yn = all_digits(y[i]);
        if (xn && yn) {
            // Without leading zeros a longer number is the larger one.
            if (auto c = x[i].size() <=> y[i].size(); c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier ranks below one with letters or hyphens, so "1" comes before
            // "alpha".
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        // Numbers that get here have the same length, so text order is number order; "9" against
        // "10" was already settled by length.
        if (auto c = x[i].compare(y[i]); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // With all shared identifiers equal the longer list wins: "alpha" comes before "alpha.1".
    return x.size() <=> y.size();
}

}  // namespace wavelark::qel_native_update
