// The JSON reader: one recursive descent over the text that builds the
// value tree and reports the system's syntax messages.
//
// Positions follow one rule: an error names either the last byte consumed
// ("at" the byte that was just read) or the byte looked at but not taken (the
// next byte, or the end of the text). Both become a line counted from 1 and
// a column counting the bytes of that line up to and including that byte, so
// an error at the very start of an empty text is column 0.

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/json_scan.hpp"
#include "wavelark/base/text.hpp"
#include "byte_classes.hpp"

namespace wavelark::base {

namespace {

// Picks the message text only; where the error points is chosen separately, by calling error or
// peek_error. The end-of-text codes depend on what was being read: "[1" stops with EofList, while
// "[1," stops with EofValue because a comma promises another element.
enum class Code : std::uint8_t {
    EofList,
    EofObject,
    EofString,
    EofValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacter,
    KeyMustBeAString,
    LoneLeadingSurrogate,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

// Returns string literals, so the pointers kept in JsonScanFailure and in message_ stay valid with
// no owner. The switch has no default, and the empty string after it is reached only for a value
// outside the enumerators.
const char* code_text(Code code) {
    switch (code) {
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::EofValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedIdent: return "expected ident";
    case Code::ExpectedValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    return "";
}

// 0: plain byte, 1: '"', 2: '\\', 3: control character, 4: beyond ASCII.
constexpr std::array<std::uint8_t, 256> make_parse_string_classes() {
    // Zero-filling makes plain the default class, so only the exceptions are set below. 0x7F stays
    // plain, as the control range here ends at 0x1F.
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = 3;
    t['"'] = 1;
    t['\\'] = 2;
    for (int i = 0x80; i < 0x100; ++i) t[i] = 4;
    return t;
}
constexpr auto parse_string_classes = make_parse_string_classes();

constexpr std::array<std::int8_t, 256> make_hex_values() {
    std::array<std::int8_t, 256> t{};
    // Zero is a real digit value, so the bytes that are not hex digits need a marker of their own;
    // hex4 tests for a negative entry.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        t['a' + i] = static_cast<std::int8_t>(10 + i);
        t['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return t;
}
constexpr auto hex_values = make_hex_values();

// The scanners behind scan_json_string and scan_json_number.
struct Scanner {
    // A working copy of the caller's cursor. scan_json_string and scan_json_number write it back
    // after the scan, whether it succeeded or not.
    const char* p;
    const char* end;
    JsonScanFailure& failure;

    // Blames the byte just before p, so a caller must already have stepped over the offending
    // byte. peek_error is for an offending byte that p still points at.
    bool error(Code code) {
        failure = {code_text(code), false};
        return false;
    }
    bool peek_error(Code code) {
        failure = {code_text(code), true};
        return false;
    }
    static JsonNumber float_number(double f) {
        JsonNumber n;
        n.kind = JsonNumber::Kind::F64;
        n.f = f;
        return n;
    }

    // Starts after the opening quote and appends to out, copying stretches of ordinary bytes in
    // one go. For ab\ncd" it appends "ab", lets escape add the newline, then restarts the run at
    // "cd" and appends that at the closing quote. On failure out keeps whatever was already
    // decoded.
    bool string(std::string& out) {
        const char* run = p;
        const std::size_t start = out.size();
        bool beyond_ascii = false;
        for (;;) {
            std::uint8_t cls = 0;
            while (p < end && (cls = parse_string_classes[static_cast<unsigned char>(*p)]) == 0) ++p;
            // The end must be tested before cls is used: when the text runs out, cls is still 0
            // and says nothing about a byte.
            if (p == end) return error(Code::EofString);
            switch (cls) {
            case 1:
                // The run is copied before p passes the quote, so the quote itself stays out of
                // the result.
                out.append(run, static_cast<std::size_t>(p - run));
                ++p;
                // Checked whole, like the reader that this one matches.
                if (beyond_ascii && !is_valid_utf8(std::string_view(out).substr(start)))
                    return error(Code::InvalidUnicodeCodePoint);
                return true;
            case 2:
                out.append(run, static_cast<std::size_t>(p - run));
                ++p;
                if (!escape(out)) return false;
                // The next run begins after the whole escape; otherwise its raw characters would
                // be copied as well as the decoded one.
                run = p;
                break;
            case 3:
                // Stepping over the control character first makes the error name that byte rather
                // than the one before it.
                ++p;
                return error(Code::ControlCharacter);
            default:
                // Only noted here. The byte stays part of the current run, and the UTF-8 check
                // waits for the closing quote, so pure ASCII strings skip that check.
                beyond_ascii = true;
                ++p;
                break;
            }
        }
    }

    // Entered with p just after the backslash. The byte is consumed before it is judged, so an
    // invalid escape is reported at the letter that follows the backslash.
    bool escape(std::string& out) {
        if (p == end) return error(Code::EofString);
        switch (*p++) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': return unicode_escape(out);
        default: return error(Code::InvalidEscape);
        }
    }

    bool hex4(std::uint32_t& n) {
        if (end - p < 4) {
            p = end;
            return error(Code::EofString);
        }
        n = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hex_values[static_cast<unsigned char>(*p++)];
            if (v < 0) return error(Code::InvalidEscape);
            // Each digit shifts the earlier ones up by four bits: 00e9 goes through 0, 0, 0xe and
            // ends as 0xe9.
            n = (n << 4) | static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        // A trailing surrogate cannot start a pair. It is refused before the test below, which
        // would otherwise take it for an ordinary code point, being above 0xDBFF.
        if (n >= 0xDC00 && n <= 0xDFFF) return error(Code::LoneLeadingSurrogate);
        if (n < 0xD800 || n > 0xDBFF) {
            utf8_append(out, static_cast<char32_t>(n));
            return true;
        }
        // A leading surrogate must be followed by "\u" and a trailing one.
        if (p == end) return error(Code::EofString);
        if (*p++ != '\\') return error(Code::UnexpectedEndOfHexEscape);
        if (p == end) return error(Code::EofString);
        if (*p++ != 'u') return error(Code::UnexpectedEndOfHexEscape);
        std::uint32_t n2 = 0;
        if (!hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogate);
        // Each half carries ten bits. For D83D DE00 the parts are 0x3D and 0x200; joined they give
        // 0xF600, and adding 0x10000 gives U+1F600. The sum must come after the OR, hence the
        // inner parentheses.
        utf8_append(out, static_cast<char32_t>((((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
        return true;
    }

    // Checks the grammar by hand and collects enough facts to pick a representation, then leaves
    // the conversion of fractions and exponents to from_chars. p is at the first digit, while
    // start includes the minus sign if there is one. A lone "-" ends in EofValue and "-x" in
    // InvalidNumber at the x.
    bool number(const char* start, bool positive, JsonNumber& out) {
        if (p == end) return error(Code::EofValue);
        const char first = *p++;
        std::uint64_t significand = 0;
        bool integer_overflow = false;
        bool nonzero = false;
        // Decimal exponent of the first significant digit, for telling an
        // overflow from an underflow.
        std::int64_t magnitude = 0;
        if (first == '0') {
            // Leading zeros are refused: in "01" the error names the 1, which has not been
            // consumed.
            if (p < end && detail::is_digit(*p)) return peek_error(Code::InvalidNumber);
        } else if (first >= '1' && first <= '9') {
            nonzero = true;
            significand = static_cast<std::uint64_t>(first - '0');
            // Magnitude is the power of ten by which 0.1 to 1 is scaled, so a single digit counts
            // as 1 and "123" ends with 3.
            magnitude = 1;
            constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
            while (p < end && detail::is_digit(*p)) {
                const auto digit = static_cast<std::uint64_t>(*p - '0');
                // Tests before multiplying, since unsigned arithmetic would wrap silently. The
                // limit is 18446744073709551615: its last digit 5 still fits, but a final 6 sets
                // the flag. From then on significand is frozen and only magnitude keeps counting.
                if (!integer_overflow &&
                    (significand > max / 10 || (significand == max / 10 && digit > max % 10)))
                    integer_overflow = true;
                if (!integer_overflow) significand = significand * 10 + digit;
                ++magnitude;
                ++p;
            }
        } else {
            return error(Code::InvalidNumber);
        }

        // An integer too large for 64 unsigned bits is read as a floating-point number instead of
        // being refused.
        bool is_float = integer_overflow;
        if (p < end && *p == '.') {
            ++p;
            is_float = true;
            const char* digits = p;
            while (p < end && detail::is_digit(*p)) {
                // Zeros after the point matter only while no significant digit has been seen. For
                // "0.001" two zeros bring magnitude to -2, and the 1 then stops the count.
                if (!nonzero) {
                    if (*p != '0')
                        nonzero = true;
                    else
                        --magnitude;
                }
                ++p;
            }
            // At least one digit must follow the point: "1." at the end of the text is EofValue,
            // while "1.x" is InvalidNumber at the x.
            if (p == digits) return peek_error(p < end ? Code::InvalidNumber : Code::EofValue);
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            is_float = true;
            bool positive_exp = true;
            if (p < end && (*p == '+' || *p == '-')) positive_exp = *p++ == '+';
            if (p == end) return error(Code::EofValue);
            const char c = *p++;
            if (!detail::is_digit(c)) return error(Code::InvalidNumber);
            std::int32_t exp = c - '0';
            constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
            while (p < end && detail::is_digit(*p)) {
                const std::int32_t digit = *p++ - '0';
                // The same check-before-multiply as for the significand, against 2147483647. So
                // 1e2147483648 is out of range, while 0e2147483648 and 1e-2147483648 become zero.
                // The zero case skips the remaining digits so that the cursor still ends after the
                // number.
                if (exp > max / 10 || (exp == max / 10 && digit > max % 10)) {
                    // An exponent beyond 32 bits: huge is out of range, tiny is zero.
                    if (nonzero && positive_exp) return error(Code::NumberOutOfRange);
                    while (p < end && detail::is_digit(*p)) ++p;
                    out = float_number(positive ? 0.0 : -0.0);
                    return true;
                }
                exp = exp * 10 + digit;
            }
            // The sum is kept in 64 bits because the digit count and a 32-bit exponent together
            // may exceed 32 bits. For "0.001e5" it is -2 + 5 = 3.
            magnitude += positive_exp ? exp : -static_cast<std::int64_t>(exp);
        }

        if (!is_float) {
            if (positive) {
                out.kind = JsonNumber::Kind::U64;
                out.u = significand;
            } else if (significand == 0) {
                // An integer cannot hold the sign of "-0", so it is stored as a floating-point
                // negative zero. Plain "0" stays unsigned.
                out = float_number(-0.0);
            } else if (significand <= std::uint64_t{1} << 63) {
                out.kind = JsonNumber::Kind::I64;
                // Negating in unsigned arithmetic covers the lowest value too: 2^63 has no
                // positive signed counterpart, but 0 - 2^63 wraps to the bit pattern of the
                // minimum. For 5 the wrapped result converts to -5.
                out.i = static_cast<std::int64_t>(0 - significand);
            } else {
                // Below -2^63 only a double is left, so low digits may be rounded away.
                out = float_number(-static_cast<double>(significand));
            }
            return true;
        }

        double value = 0;
        const auto r = std::from_chars(start, p, value, std::chars_format::general);
        // from_chars gives this one code for both too large and too small and leaves value
        // untouched, so magnitude decides. 1e400 has magnitude 401 and fails; 1e-400 has -399 and
        // becomes a zero that keeps its sign.
        if (r.ec == std::errc::result_out_of_range) {
            if (nonzero && magnitude > 0) return error(Code::NumberOutOfRange);
            value = positive ? 0.0 : -0.0;
        } else if (r.ec != std::errc() || r.ptr != p) {
            return error(Code::InvalidNumber);
        }
        if (std::isinf(value)) return error(Code::NumberOutOfRange);
        out = float_number(value);
        return true;
    }

};

}  // namespace

// p must be just after the opening quote. It is updated on failure as well, because the caller
// works out the error position from it.
bool scan_json_string(const char*& p, const char* end, std::string& out, JsonScanFailure& failure) {
    Scanner s{p, end, failure};
    const bool ok = s.string(out);
    p = s.p;
    return ok;
}

// start equals p for a positive number and lies one byte earlier, on the minus sign, for a
// negative one.
bool scan_json_number(const char*& p, const char* end, const char* start, bool positive, JsonNumber& out,
                      JsonScanFailure& failure) {
    Scanner s{p, end, failure};
    const bool ok = s.number(start, positive, out);
    p = s.p;
    return ok;
}

namespace {

// Good for one run: the cursor, the error and the pointer are never reset. Each parse method
// returns false on failure, and its callers pass that straight up, so the first recorded error is
// the one reported. The text is only pointed at and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const JsonParseOptions& options)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), repeated_(options.repeated_keys) {}

    Result<Json, JsonSyntaxError> run() {
        Json root;
        if (!parse_value(root)) return std::unexpected(syntax_error());
        skip_ws();
        // Whitespace may follow the root value, but nothing else may. On failure the partly built
        // tree is dropped, though repeated keys already reported stay in the caller's list.
        if (p_ != end_) {
            peek_error(Code::TrailingCharacters);
            return std::unexpected(syntax_error());
        }
        return root;
    }

private:
    // Error at the last byte consumed.
    bool error(Code code) { return fail({code_text(code), false}); }
    // Error at the byte looked at (or the end of the text).
    bool peek_error(Code code) { return fail({code_text(code), true}); }
    bool fail(const JsonScanFailure& failure) {
        message_ = failure.message;
        const auto at = static_cast<std::size_t>(p_ - begin_);
        // The index is a count of bytes that ends with the blamed one. In "[1 2]" the cursor
        // stands at offset 3 when the comma is missing, so the count is 4 and the column is 4. The
        // cap keeps an error at the end of the text from counting a byte that does not exist.
        error_index_ = failure.at_next ? std::min(static_cast<std::size_t>(end_ - begin_), at + 1) : at;
        return false;
    }

    JsonSyntaxError syntax_error() const {
        const auto [line, column] = place(error_index_);
        return JsonSyntaxError{message_, line, column};
    }

    // The line and column of the last of the first `count` bytes.
    std::pair<std::size_t, std::size_t> place(std::size_t count) const {
        const std::string_view before(begin_, count);
        const std::size_t last_newline = before.rfind('\n');
        const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
        std::size_t line = 1;
        // Rescans the text from its start, which happens only for an error or a reported repeat,
        // so ordinary reading keeps no line count.
        for (std::size_t i = 0; i < line_start; ++i)
            if (begin_[i] == '\n') ++line;
        return {line, count - line_start};
    }

    // The pointer of the value about to be read, while repeats are reported.
    void push_pointer(std::string_view token) {
        // Builds a JSON Pointer, where ~ and / inside a key must be escaped: a/b~c becomes
        // /a~1b~0c. Working byte by byte keeps the added ~ from being escaped again.
        pointer_ += '/';
        for (const char c : token) {
            if (c == '~') pointer_ += "~0";
            else if (c == '/') pointer_ += "~1";
            else pointer_ += c;
        }
    }

    void skip_ws() {
        while (p_ < end_) {
            const char c = *p_;
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
            ++p_;
        }
    }

    // The first byte after whitespace settles the kind of value. Literals, strings and containers
    // have that byte consumed here, and so does a minus sign; a digit is left for the number
    // scanner.
    bool parse_value(Json& out) {
        skip_ws();
        if (p_ == end_) return peek_error(Code::EofValue);
        switch (*p_) {
        case 'n':
            ++p_;
            if (!ident("ull", 3)) return false;
            out = nullptr;
            return true;
        case 't':
            ++p_;
            if (!ident("rue", 3)) return false;
            out = true;
            return true;
        case 'f':
            ++p_;
            if (!ident("alse", 4)) return false;
            out = false;
            return true;
        case '-':
            ++p_;
            return parse_number(false, out);
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            return parse_number(true, out);
        case '"': {
            ++p_;
            // Making the value an empty string first lets get_ref hand out its storage, so the
            // text is decoded in place without a temporary.
            out = Json::string_t();
            return parse_string(out.get_ref<Json::string_t&>());
        }
        case '[': {
            // Checked before the bracket is consumed, so the error names the bracket that goes too
            // deep. With a limit of 2 the counter starts at 3, and the third nested bracket brings
            // it to zero.
            if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
            ++p_;
            const bool ok = parse_array(out);
            // Giving the level back makes the limit count nesting, not containers: [[],[]] uses
            // two levels, however many siblings there are.
            ++remaining_depth_;
            return ok;
        }
        case '{': {
            if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
            ++p_;
            const bool ok = parse_object(out);
            ++remaining_depth_;
            return ok;
        }
        default:
            return peek_error(Code::ExpectedValue);
        }
    }

    // Matches what follows the first letter. "nul" is EofValue and "nulx" is ExpectedIdent at the
    // x. "nullx" passes here, and the x is refused by whoever looks at the next byte.
    bool ident(const char* rest, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (p_ == end_) return error(Code::EofValue);
            if (*p_++ != rest[i]) return error(Code::ExpectedIdent);
        }
        return true;
    }

    bool parse_array(Json& out) {
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        bool first = true;
        for (;;) {
            skip_ws();
            if (p_ == end_) return peek_error(Code::EofList);
            // Accepts the bracket right after the opening one or after an element. After a comma
            // it is met further down and reported as a trailing comma.
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (!first) {
                if (*p_ != ',') return peek_error(Code::ExpectedListCommaOrEnd);
                ++p_;
                skip_ws();
                if (p_ == end_) return peek_error(Code::EofValue);
                if (*p_ == ']') return peek_error(Code::TrailingComma);
            }
            first = false;
            // The element is created first and then filled in place. The reference from back()
            // holds during the nested parse, since that never touches this array.
            items.emplace_back();
            if (!repeated_) {
                if (!parse_value(items.back())) return false;
                continue;
            }
            // Remembers the length of the enclosing pointer so that the index can be cut off
            // again: inside /a the second element is /a/1, and then /a is back. A failed parse
            // skips the cut because the run ends there.
            const std::size_t mark = pointer_.size();
            push_pointer(std::to_string(items.size() - 1));
            if (!parse_value(items.back())) return false;
            pointer_.resize(mark);
        }
    }

    bool parse_object(Json& out) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        bool first = true;
        std::string key;
        for (;;) {
            skip_ws();
            if (p_ == end_) return peek_error(Code::EofObject);
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (!first) {
                if (*p_ != ',') return peek_error(Code::ExpectedObjectCommaOrEnd);
                ++p_;
                skip_ws();
                if (p_ == end_) return peek_error(Code::EofValue);
                if (*p_ == '}') return peek_error(Code::TrailingComma);
            }
            first = false;
            if (*p_ != '"') return peek_error(Code::KeyMustBeAString);
            // Noted before the key is read, since a repeat is only recognised afterwards and is
            // reported at the key's opening quote.
            const auto key_start = static_cast<std::size_t>(p_ - begin_);
            ++p_;
            // parse_string appends, and the previous key may have been moved from, so the buffer
            // has to be emptied first.
            key.clear();
            if (!parse_string(key)) return false;
            skip_ws();
            if (p_ == end_) return peek_error(Code::EofObject);
            if (*p_ != ':') return peek_error(Code::ExpectedColon);
            ++p_;
            // A repeated key: the last value wins. Written documents hold
            // their keys sorted, so the end is the usual place.
            const std::size_t before = members.size();
            const auto it = members.try_emplace(members.end(), std::move(key));
            // This overload of try_emplace returns only an iterator, so an unchanged size is the
            // sign that the key already existed. The earlier value is cleared before the new one
            // is read.
            if (members.size() == before) it->second = nullptr;
            if (!repeated_) {
                if (!parse_value(it->second)) return false;
                continue;
            }
            if (members.size() == before) {
                const auto [line, column] = place(key_start + 1);
                repeated_->push_back({pointer_, it->first, line, column});
            }
            const std::size_t mark = pointer_.size();
            push_pointer(it->first);
            if (!parse_value(it->second)) return false;
            pointer_.resize(mark);
        }
    }

    // After the opening quote; leaves p_ after the closing quote.
    bool parse_string(std::string& out) {
        JsonScanFailure failure;
        // The scanner has already moved p_ when fail runs, and fail depends on that to compute the
        // position.
        return scan_json_string(p_, end_, out, failure) || fail(failure);
    }

    // p_ is at the first digit (after the minus sign of a negative number).
    bool parse_number(bool positive, Json& out) {
        JsonNumber n;
        JsonScanFailure failure;
        if (!scan_json_number(p_, end_, positive ? p_ : p_ - 1, positive, n, failure)) return fail(failure);
        // Keeps the kind the scanner chose, so 1 is stored as an unsigned integer and 1.0 as a
        // floating-point number.
        switch (n.kind) {
        case JsonNumber::Kind::U64: out = n.u; break;
        case JsonNumber::Kind::I64: out = n.i; break;
        case JsonNumber::Kind::F64: out = n.f; break;
        }
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    // The outermost container takes the first level; reaching zero means the
    // text nests deeper than json_max_depth.
    std::size_t remaining_depth_ = json_max_depth + 1;
    const char* message_ = code_text(Code::ExpectedValue);
    // Number of bytes up to and including the blamed one, turned into a line and column only when
    // the error is returned.
    std::size_t error_index_ = 0;
    // Reporting repeated keys: where they go, and the pointer of the value
    // being read (kept only while reporting).
    std::vector<JsonRepeatedKey>* repeated_ = nullptr;
    std::string pointer_;
};

}  // namespace

Result<Json, JsonSyntaxError> parse_json(std::string_view text) { return Parser(text, JsonParseOptions{}).run(); }

// Entries are added to options.repeated_keys without clearing it, so a list reused between calls
// keeps the earlier ones.
Result<Json, JsonSyntaxError> parse_json(std::string_view text, const JsonParseOptions& options) {
    return Parser(text, options).run();
}

}  // namespace wavelark::base
