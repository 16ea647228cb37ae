// The lexical layer of the one-pass record reader and the readers of the
// enumerations with data. Syntax failures carry the same messages and places
// as the value-tree parser of the base library, so a file fails alike
// whichever way it is read.

#include "text_reader.hpp"

#include "wavelark/base/text.hpp"

namespace wavelark::model::text {

// ---- message texts ----------------------------------------------------------

std::string message_float(double v) {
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
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int k = 0;
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), k);
    const int n = static_cast<int>(digits.size());
    if (k >= 0 && k <= 15) {
        if (n <= k + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(k + 1 - n), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(k + 1));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(k + 1));
        }
    } else if (k >= -5 && k <= -1) {
        out += "0.";
        out.append(static_cast<std::size_t>(-k - 1), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out += std::to_string(k);
    }
    return out;
}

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

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    // Appended piece by piece: GCC 12 warns falsely about chained `+` here.
    std::string out = "unknown variant `";
    out += name;
    out += "`, expected ";
    if (names.size() > 2) out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

float nearest_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // Beyond the largest float by half a step or more rounds to infinity.
    constexpr double limit = max + 0x1p103;
    if (std::isfinite(d) && std::fabs(d) > max) {
        if (std::fabs(d) >= limit)
            return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    return static_cast<float>(d);
}

std::string Number::text() const {
    switch (kind) {
        case Kind::U64: return "integer `" + std::to_string(u) + "`";
        case Kind::I64: return "integer `" + std::to_string(i) + "`";
        case Kind::F64: return "floating point `" + message_float(f) + "`";
    }
    return {};
}

// ---- lexer -----------------------------------------------------------------------

namespace {

// 0: plain byte, 1: '"', 2: '\\', 3: control character, 4: beyond ASCII.
constexpr std::array<std::uint8_t, 256> make_string_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = 3;
    t['"'] = 1;
    t['\\'] = 2;
    for (int i = 0x80; i < 0x100; ++i) t[i] = 4;
    return t;
}
constexpr auto string_classes = make_string_classes();

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Lexer::message() const {
    const std::size_t at = at_ == npos ? index() : at_;
    const std::string_view before(begin_, at);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return msg_ + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

bool Lexer::ident(std::string_view rest) {
    for (char expected : rest) {
        if (p_ == end_) return error("EOF while parsing a value");
        if (*p_++ != expected) return error("expected ident");
    }
    return true;
}

bool Lexer::string(std::string& out) {
    const char* run = p_;
    const std::size_t start = out.size();
    bool beyond_ascii = false;
    for (;;) {
        std::uint8_t cls = 0;
        while (p_ < end_ && (cls = string_classes[static_cast<unsigned char>(*p_)]) == 0) ++p_;
        if (p_ == end_) return error("EOF while parsing a string");
        switch (cls) {
            case 1:
                out.append(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                if (beyond_ascii && !base::is_valid_utf8(std::string_view(out).substr(start)))
                    return error("invalid unicode code point");
                return true;
            case 2: {
                out.append(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                if (p_ == end_) return error("EOF while parsing a string");
                const char e = *p_++;
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        auto hex4 = [&](std::uint32_t& n) {
                            if (end_ - p_ < 4) {
                                p_ = end_;
                                return error("EOF while parsing a string");
                            }
                            n = 0;
                            for (int i = 0; i < 4; ++i) {
                                const int v = hex_value(*p_++);
                                if (v < 0) return error("invalid escape");
                                n = (n << 4) | static_cast<std::uint32_t>(v);
                            }
                            return true;
                        };
                        std::uint32_t n = 0;
                        if (!hex4(n)) return false;
                        if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
                        if (n >= 0xD800 && n <= 0xDBFF) {
                            if (p_ == end_) return error("EOF while parsing a string");
                            if (*p_++ != '\\') return error("unexpected end of hex escape");
                            if (p_ == end_) return error("EOF while parsing a string");
                            if (*p_++ != 'u') return error("unexpected end of hex escape");
                            std::uint32_t n2 = 0;
                            if (!hex4(n2)) return false;
                            if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
                            n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
                        }
                        base::utf8_append(out, static_cast<char32_t>(n));
                        break;
                    }
                    default: return error("invalid escape");
                }
                run = p_;
                break;
            }
            case 3: ++p_; return error("control character (\\u0000-\\u001F) found while parsing a string");
            default:
                beyond_ascii = true;
                ++p_;
                break;
        }
    }
}

bool Lexer::number(Number& out) {
    const char* start = p_;
    bool positive = true;
    if (*p_ == '-') {
        positive = false;
        ++p_;
    }
    return number_tail(positive, start, out);
}

bool Lexer::number_tail(bool positive, const char* start, Number& out) {
    if (p_ == end_) return error("EOF while parsing a value");
    const char first = *p_++;
    std::uint64_t significand = 0;
    bool integer_overflow = false;
    bool nonzero = false;
    std::int64_t magnitude = 0;
    if (first == '0') {
        if (p_ < end_ && is_digit(*p_)) return peek_error("invalid number");
    } else if (first >= '1' && first <= '9') {
        nonzero = true;
        significand = static_cast<std::uint64_t>(first - '0');
        magnitude = 1;
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        while (p_ < end_ && is_digit(*p_)) {
            const auto digit = static_cast<std::uint64_t>(*p_ - '0');
            if (!integer_overflow && (significand > max / 10 || (significand == max / 10 && digit > max % 10)))
                integer_overflow = true;
            if (!integer_overflow) significand = significand * 10 + digit;
            ++magnitude;
            ++p_;
        }
    } else {
        return error("invalid number");
    }

    bool is_float = integer_overflow;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        is_float = true;
        const char* digits = p_;
        while (p_ < end_ && is_digit(*p_)) {
            if (!nonzero) {
                if (*p_ != '0')
                    nonzero = true;
                else
                    --magnitude;
            }
            ++p_;
        }
        if (p_ == digits) return peek_error(p_ < end_ ? "invalid number" : "EOF while parsing a value");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        is_float = true;
        bool positive_exp = true;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) positive_exp = *p_++ == '+';
        if (p_ == end_) return error("EOF while parsing a value");
        const char c = *p_++;
        if (!is_digit(c)) return error("invalid number");
        std::int32_t exp = c - '0';
        constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
        while (p_ < end_ && is_digit(*p_)) {
            const std::int32_t digit = *p_++ - '0';
            if (exp > max / 10 || (exp == max / 10 && digit > max % 10)) {
                if (nonzero && positive_exp) return error("number out of range");
                while (p_ < end_ && is_digit(*p_)) ++p_;
                out.kind = Number::Kind::F64;
                out.f = positive ? 0.0 : -0.0;
                return true;
            }
            exp = exp * 10 + digit;
        }
        magnitude += positive_exp ? exp : -static_cast<std::int64_t>(exp);
    }

    if (!is_float) {
        if (positive) {
            out.kind = Number::Kind::U64;
            out.u = significand;
        } else if (significand == 0) {
            out.kind = Number::Kind::F64;
            out.f = -0.0;
        } else if (significand <= std::uint64_t{1} << 63) {
            out.kind = Number::Kind::I64;
            out.i = static_cast<std::int64_t>(0 - significand);
        } else {
            out.kind = Number::Kind::F64;
            out.f = -static_cast<double>(significand);
        }
        return true;
    }

    double value = 0;
    const auto r = std::from_chars(start, p_, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        if (nonzero && magnitude > 0) return error("number out of range");
        value = positive ? 0.0 : -0.0;
    } else if (r.ec != std::errc() || r.ptr != p_) {
        return error("invalid number");
    }
    if (std::isinf(value)) return error("number out of range");
    out.kind = Number::Kind::F64;
    out.f = value;
    return true;
}

bool Lexer::peek_invalid_type(std::string_view expected) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    std::string found;
    switch (c) {
        case 'n':
            eat();
            if (!ident("ull")) return false;
            found = "null";
            break;
        case 't':
            eat();
            if (!ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (!ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"':
            eat();
            scratch_.clear();
            if (!string(scratch_)) return false;
            found = "string " + message_string(scratch_);
            break;
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (c != '-' && !is_digit(c)) return peek_error("expected value");
            Number n;
            if (!number(n)) return false;
            found = n.text();
        }
    }
    custom(invalid_type(found, expected));
    fix();
    return false;
}

bool Lexer::skip_value() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    switch (c) {
        case 'n': eat(); return ident("ull");
        case 't': eat(); return ident("rue");
        case 'f': eat(); return ident("alse");
        case '"':
            eat();
            scratch_.clear();
            return string(scratch_);
        case '[':
        case '{': {
            if (!enter()) return false;
            const bool ok = skip_container(c);
            leave();
            return ok;
        }
        default: {
            if (c != '-' && !is_digit(c)) return peek_error("expected value");
            Number n;
            return number(n);
        }
    }
}

bool Lexer::skip_container(char open) {
    bool first = true;
    bool has = false;
    for (;;) {
        if (open == '[') {
            if (!next_element(first, has)) return false;
            if (!has) return end_seq();
        } else {
            if (!next_key(first, has)) return false;
            if (!has) return end_map();
            scratch_.clear();
            if (!string(scratch_) || !colon()) return false;
        }
        if (!skip_value()) return false;
    }
}

bool Lexer::next_element(bool& first, bool& has) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a list");
    if (c == ']') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
    } else {
        if (c != ',') return peek_error("expected `,` or `]`");
        eat();
        if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    }
    if (c == ']') return peek_error("trailing comma");
    has = true;
    return true;
}

bool Lexer::next_key(bool& first, bool& has) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c == '}') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
    } else {
        if (c != ',') return peek_error("expected `,` or `}`");
        eat();
        if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    }
    if (c == '"') {
        eat();
        has = true;
        return true;
    }
    if (c == '}') return peek_error("trailing comma");
    return peek_error("key must be a string");
}

bool Lexer::colon() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c != ':') return peek_error("expected `:`");
    eat();
    return true;
}

bool Lexer::end_seq() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a list");
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        if (peek_ws(c) && c == ']') return peek_error("trailing comma");
    }
    return peek_error("trailing characters");
}

bool Lexer::end_map() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',') return peek_error("trailing comma");
    return peek_error("trailing characters");
}

// ---- fields with rules of their own -----------------------------------------

bool read_id_key(Reader& rd, std::uint64_t& out) {
    // The reader stands after the opening quote; the number must follow it
    // at once and be closed by the quote at once. A key that holds no number
    // is a failure of the map, placed where the map's reading stops (after
    // any blanks), like a record failure.
    char c = 0;
    if (!rd.peek(c) || !(is_digit(c) || c == '-'))
        return rd.custom("invalid value: expected key to be a number in quotes");
    if (!read_integer(rd, out)) return false;
    if (!rd.peek(c) || c != '"') return rd.peek_error("expected `\"`");
    rd.eat();
    return true;
}

bool read_variant_name(Reader& rd, std::span<const std::string_view> names, std::size_t& index) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '"') return rd.peek_invalid_type("variant identifier");
    rd.eat();
    std::string name;
    if (!rd.string(name)) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            index = i;
            return true;
        }
    }
    rd.custom(unknown_variant(name, names));
    rd.fix();
    return false;
}

bool read_content(Reader& rd, ClipContent& out) {
    static constexpr std::array<std::string_view, 3> names = {"Audio", "Midi", "Video"};
    static constexpr std::array<VariantKind, 3> kinds = {VariantKind::Struct, VariantKind::Struct,
                                                         VariantKind::Struct};
    std::size_t index = 0;
    return read_enum(rd, names, kinds, index, [&](std::size_t i) {
        switch (i) {
            case 0: {
                AudioContent a;
                if (!read_record(rd, a, struct_text<AudioContent>())) return false;
                out = std::move(a);
                return true;
            }
            case 1: {
                MidiContent m;
                if (!read_record(rd, m, struct_text<MidiContent>())) return false;
                out = std::move(m);
                return true;
            }
            default: {
                VideoContent v;
                if (!read_record(rd, v, struct_text<VideoContent>())) return false;
                out = std::move(v);
                return true;
            }
        }
    });
}

bool read_ctrl_kind(Reader& rd, CtrlKind& out) {
    static constexpr std::array<std::string_view, 5> names = {"Cc", "PitchBend", "ChannelPressure",
                                                              "PolyPressure", "Program"};
    static constexpr std::array<VariantKind, 5> kinds = {VariantKind::Newtype, VariantKind::Unit,
                                                         VariantKind::Unit, VariantKind::Newtype,
                                                         VariantKind::Unit};
    std::size_t index = 0;
    std::uint8_t number = 0;
    if (!read_enum(rd, names, kinds, index, [&](std::size_t) { return read(rd, number); })) return false;
    switch (index) {
        case 0: out = CtrlKind::cc(number); break;
        case 1: out = CtrlKind::pitch_bend(); break;
        case 2: out = CtrlKind::channel_pressure(); break;
        case 3: out = CtrlKind::poly_pressure(number); break;
        default: out = CtrlKind::program(); break;
    }
    return true;
}

// Plug-in parameters: null, and numbers beyond the 32-bit range, are dropped;
// an id given twice keeps its later value.
bool read_params(Reader& rd, std::map<std::string, float>& out) {
    out.clear();
    std::string key;
    return read_map(
        rd,
        [&] {
            key.clear();
            return rd.string(key);
        },
        [&] {
            char c = 0;
            if (rd.peek_ws(c) && c == 'n') {
                rd.eat();
                if (!rd.ident("ull")) return false;
                out.erase(key);
                return true;
            }
            if (rd.at_end() || !(c == '-' || is_digit(c))) return rd.peek_invalid_type("f64");
            double v = 0;
            if (!read_float(rd, v)) return false;
            const float f = nearest_f32(v);
            if (std::isfinite(f))
                out.insert_or_assign(key, f);
            else
                out.erase(key);
            return true;
        });
}

}  // namespace wavelark::model::text
