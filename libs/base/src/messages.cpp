/*
 * Builds the error texts of a JSON reader and then rewords them for people. The builders name what
 * was found, through describe_value, and join it to what was expected in fixed phrases such as
 * "invalid type: …, expected …". plain_words later takes such a text apart again by those same
 * phrases, so the wording of the builders and the prefixes it looks for must change together. A
 * text that it does not recognise is passed on unchanged behind the name of its place. The
 * functions keep no state; nearest_f32 stands apart and narrows a double to a float.
 */
#include "wavelark/base/messages.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace wavelark::base::messages {

// Takes the shortest digits that read back as the same double and lays them out anew: plain
// decimals for exponents from -5 to 15, an exponent form outside that. Plain whole numbers keep a
// ".0", so that a float never looks like an integer.
std::string message_float(double v) {
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart. Zero leaves here because
    // the layout below works from a leading nonzero digit.
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // The text now looks like "1.5e+03": the digits without their point become "15", and the
    // exponent is read into k as 3.
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int k = 0;
    // from_chars accepts a minus sign but no plus sign, so a plus has to be stepped over first.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), k);
    const int n = static_cast<int>(digits.size());
    if (k >= 0 && k <= 15) {
        // All digits lie before the point. For 1500, digits are "15" and k is 3, so two zeros are
        // added and the result is "1500.0".
        if (n <= k + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(k + 1 - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: for 12.5 they are "125" with k at 1, so two go
            // before it.
            out += digits.substr(0, static_cast<std::size_t>(k + 1));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(k + 1));
        }
    } else if (k >= -5 && k <= -1) {
        out += "0.";
        // For 0.00025 the digits are "25" and k is -4, which gives three zeros after the point.
        out.append(static_cast<std::size_t>(-k - 1), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        // to_string writes no plus sign and no padding, so 1e16 comes out as "1e16" and not as
        // "1e+16".
        out.push_back('e');
        out += std::to_string(k);
    }
    return out;
}

// Quotes a text and escapes quotes, backslashes and control characters. Other bytes, including
// those of longer UTF-8 characters, are copied one by one without checking that they are well
// formed.
std::string message_string(std::string_view s) {
    std::string out = "\"";
    auto escape_code = [&out](unsigned code) {
        char hex[16];
        const auto r = std::to_chars(hex, hex + sizeof hex, code, 16);
        out += "\\u{";
        out.append(hex, r.ptr);
        out += "}";
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // U+0080 to U+009F are control characters too; in UTF-8 they are
        // 0xC2 followed by 0x80 to 0x9F.
        if (c == 0xC2 && i + 1 < s.size()) {
            const auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // After a lead byte of 0xC2 the second byte equals the code point: C2 85 is
                // U+0085. It can be passed on as it is, and the extra step of i keeps it from
                // being read twice.
                escape_code(next);
                ++i;
                continue;
            }
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    escape_code(c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

// The opening words used here, such as "integer `" and "string ", are the ones found_words looks
// for. The caller chooses the text for null.
std::string describe_value(const Json& v, std::string_view null_text) {
    switch (v.type()) {
        case Json::value_t::null: return std::string(null_text);
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + message_float(v.get<double>()) + "`";
        // get_ref borrows the string held in v, which avoids a copy before the escaping.
        case Json::value_t::string: return "string " + message_string(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`", after "…, expected ".
// Appended piece by piece: GCC 12 warns falsely about chained `+` here.
void append_expected(std::string& out, std::span<const std::string_view> names) {
    out += "`, expected ";
    if (names.size() > 2) out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
}

}  // namespace

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    out += name;
    append_expected(out, names);
    return out;
}

std::string unknown_field(std::string_view name, std::span<const std::string_view> keys) {
    std::string out = "unknown field `";
    out += name;
    // Without this case the text would end in an "expected" with nothing after it.
    if (keys.empty()) return out + "`, there are no fields";
    append_expected(out, keys);
    return out;
}

namespace {

// Shortens the view only when it matches. A failed attempt leaves it untouched, which lets callers
// try several prefixes in a row with ||.
bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The first run of digits in a text, or "".
std::string_view first_number(std::string_view text) {
    const auto a = text.find_first_of("0123456789");
    if (a == std::string_view::npos) return {};
    const auto z = text.find_first_not_of("0123456789", a);
    return text.substr(a, z == std::string_view::npos ? std::string_view::npos : z - a);
}

// "a list of 2 values".
std::string fmt_list(std::string_view n) {
    if (n.empty()) return "a list";
    return n == "1" ? "a list of 1 value" : "a list of " + std::string(n) + " values";
}

// What was found, as `describe_value` names it.
std::string found_words(std::string_view found) {
    std::string_view rest = found;
    // Keeps what stands between the backticks, so "integer `5`" becomes "5".
    if (take_prefix(rest, "integer `") || take_prefix(rest, "floating point `") || take_prefix(rest, "boolean `"))
        return std::string(rest.substr(0, rest.find('`')));
    // The quotes and escapes from message_string stay: string "x" becomes: the text "x".
    if (take_prefix(rest, "string ")) return "the text " + std::string(rest);
    if (found == "sequence") return "a list";
    if (found == "map") return "an object";
    if (found == "unit value" || found == "null") return "null";
    if (found == "unit variant") return "a bare name";
    return std::string(found);
}

// What was expected, as the readers name it.
std::string expected_words(std::string_view expected) {
    struct Row {
        std::string_view reader, words;
    };
    // Rows match the whole text, not a part of it. Texts with a varying number or name are handled
    // after the table, and anything else is returned as it came.
    static constexpr Row rows[] = {
        {"u8", "a whole number from 0 to 255"},
        {"u16", "a whole number from 0 to 65535"},
        {"u32", "a whole number from 0 to 4294967295"},
        {"u64", "a whole number of 0 or more"},
        {"usize", "a whole number of 0 or more"},
        {"i32", "a whole number from -2147483648 to 2147483647"},
        {"i64", "a whole number"},
        {"f32", "a number"},
        {"f64", "a number"},
        {"a boolean", "true or false"},
        {"a string", "a text in quotes"},
        {"a sequence", "a list"},
        {"a map", "an object"},
        {"a character", "a single character"},
        {"string or map", "a name or an object"},
        {"unit", "null"},
        {"struct variant", "an object"},
        {"newtype variant", "an object holding its value"},
    };
    for (const Row& r : rows)
        if (expected == r.reader) return std::string(r.words);
    // "a tuple of size 3" becomes "a list of 3 values".
    if (expected.starts_with("a tuple of size ") || expected.starts_with("an array of length "))
        return fmt_list(first_number(expected));
    if (expected.starts_with("struct ")) {
        if (expected.find(" with ") != std::string_view::npos)
            return "an object or " + fmt_list(first_number(expected));
        return "an object";
    }
    return std::string(expected);
}

}  // namespace

// Tries the known message shapes in turn. For the place gain, the message "invalid type: boolean
// `true`, expected f32" becomes "`gain` must be a number, not true". An empty place stands for the
// whole document.
std::string plain_words(std::string_view place, std::string_view message) {
    const std::string subject = place.empty() ? std::string("the document") : "`" + std::string(place) + "`";
    std::string_view rest = message;
    if (take_prefix(rest, "invalid type: ") || take_prefix(rest, "invalid value: ")) {
        // Searches from the end, since a quoted text that was found may itself contain ", expected
        // ". The 11 added to cut below is the length of that separator.
        const auto cut = rest.rfind(", expected ");
        if (cut != std::string_view::npos)
            return subject + " must be " + expected_words(rest.substr(cut + 11)) + ", not " +
                   found_words(rest.substr(0, cut));
    }
    // A prefix may have been taken off although the rest did not fit, so each attempt starts again
    // from the full message.
    rest = message;
    if (take_prefix(rest, "invalid length ")) {
        const auto cut = rest.find(", expected ");
        if (cut != std::string_view::npos) {
            const std::string n(rest.substr(0, cut));
            const std::string_view expected = rest.substr(cut + 11);
            const std::string values = n == "1" ? "1 value" : n + " values";
            // This expectation names no number, so it gets its own sentence before the search for
            // one.
            if (expected == "fewer elements in array") return subject + " has " + values + ", more than it takes";
            const std::string_view wanted = first_number(expected);
            // "invalid length 1, expected a tuple of size 2" becomes "has 1 value, not the 2 it
            // takes". Without a number the message falls through to the last line.
            if (!wanted.empty()) return subject + " has " + values + ", not the " + std::string(wanted) + " it takes";
        }
    }
    rest = message;
    if (take_prefix(rest, "missing field `")) {
        const std::string field(rest.substr(0, rest.find('`')));
        return place.empty() ? "the field `" + field + "` is missing" : subject + " lacks the field `" + field + "`";
    }
    rest = message;
    if (take_prefix(rest, "duplicate field `"))
        return subject + " gives the field `" + std::string(rest.substr(0, rest.find('`'))) + "` twice";
    rest = message;
    if (take_prefix(rest, "unknown variant `")) {
        const auto close = rest.find('`');
        const std::string name(rest.substr(0, close));
        std::string_view names = rest.substr(close + 1);
        if (take_prefix(names, ", expected ")) {
            // The names already read well, as append_expected wrote them: "one of `a`, `b`, `c`".
            return subject + " must be " + std::string(names) + ", not `" + name + "`";
        }
    }
    rest = message;
    if (take_prefix(rest, "unknown field `"))
        return subject + " has the field `" + std::string(rest.substr(0, rest.find('`'))) + "`, which it does not take";
    return place.empty() ? std::string(message) : subject + ": " + std::string(message);
}

// Rounds to the nearest float. Finite values beyond the float range are settled by hand, because
// converting them directly is undefined in C++. NaN and infinities go straight to the cast.
float nearest_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // Beyond the largest float by half a step or more rounds to infinity.
    constexpr double limit = max + 0x1p103;
    if (std::isfinite(d) && std::fabs(d) > max) {
        if (std::fabs(d) >= limit)
            return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        // Less than half a step above the largest float, the nearest float is still that largest
        // one.
        return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    return static_cast<float>(d);
}

}  // namespace wavelark::base::messages
