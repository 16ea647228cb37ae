// The JSON writers: value trees (compact or two-space indented), the
// streaming JsonWriter, and the float and string forms they share.

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::base {

namespace {

// Shortest round-trip digits of a finite, non-zero float: the digits without
// a point and the decimal exponent of the first digit.
struct Digits {
    char digits[32];
    int count = 0;
    // For 1234.5 the digits are 12345, the count is 5 and the exponent 3.
    int exponent = 0;
};

// Has std::to_chars write the scientific form, such as "-1.2345e+03", and takes it apart: sign and
// point are dropped, and the number after the `e` becomes the exponent. The caller writes the sign
// itself.
template <class F>
Digits shortest_digits(F v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Digits d;
    const char* p = buf;
    if (*p == '-') ++p;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    // std::to_chars keeps trailing zeros of the mantissa out already, but a
    // single "0" digit never occurs for non-zero values.
    if (p < r.ptr) {
        ++p;
        int exp = 0;
        // std::from_chars refuses a leading `+`, which std::to_chars writes for exponents from
        // zero up.
        std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp);
        d.exponent = exp;
    }
    return d;
}

// The layout of the usual shortest float writers: plain decimals while the
// first digit's exponent lies in [small_min, plain_max], else "d.ddde±x".
template <class F>
void append_float(std::string& out, F v, int plain_max, int small_min) {
    // signbit rather than `v < 0`, so that negative zero is written as "-0.0" and reads back with
    // its sign.
    if (std::signbit(v)) out.push_back('-');
    if (v == 0) {
        out += "0.0";
        return;
    }
    const Digits d = shortest_digits(v);
    const int n = d.count;
    const int k = d.exponent;
    // 1200.0 has digits 12 and exponent 3, so four integer digits are due: two zeros are added and
    // "1200.0" results. 1234.5 splits after four digits. A point is written either way, which
    // keeps the text recognisable as a float.
    if (k >= 0 && k <= plain_max) {
        const int int_digits = k + 1;
        if (n <= int_digits) {
            out.append(d.digits, static_cast<std::size_t>(n));
            out.append(static_cast<std::size_t>(int_digits - n), '0');
            out += ".0";
        } else {
            out.append(d.digits, static_cast<std::size_t>(int_digits));
            out.push_back('.');
            out.append(d.digits + int_digits, static_cast<std::size_t>(n - int_digits));
        }
    } else if (k < 0 && k >= small_min) {
        // 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-k - 1), '0');
        out.append(d.digits, static_cast<std::size_t>(n));
    } else {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.digits + 1, static_cast<std::size_t>(n - 1));
        }
        out.push_back('e');
        char buf[8];
        const auto r = std::to_chars(buf, buf + sizeof buf, k);
        out.append(buf, r.ptr);
    }
}

// JSON has no NaN or infinity, hence null. The bounds keep 1e15 as "1000000000000000.0" and
// 0.00001 as it is, while 1e16 and 1e-6 take an exponent.
void append_f64_or_null(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    append_float(out, v, 15, -5);
}

// The float overload finds the digits that single out a float, so 0.1f gives "0.1"; going through
// double would give "0.10000000149011612". 1e12 stays plain, while 1e13 becomes "1e13".
void append_f32_or_null(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    append_float(out, v, 12, -6);
}

template <class I>
void append_integer(std::string& out, I v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// 0: copied as is, 1: escaped, 2: first byte of a multi-byte character.
constexpr std::array<std::uint8_t, 256> make_write_string_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    for (int i = 0x80; i < 0x100; ++i) t[i] = 2;
    return t;
}
constexpr auto write_string_classes = make_write_string_classes();

void write_indent(std::string& out, std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
}

// Appends `v`, whose own line is at depth `level`; children go one deeper and the closing bracket
// returns to `level`. An empty container stays "[]" or "{}" in both styles. Each nesting level
// takes one recursive call, so depth costs stack.
void write_tree(std::string& out, const Json& v, bool pretty, std::size_t level) {
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += v.get_ref<const Json::boolean_t&>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        append_integer(out, v.get_ref<const Json::number_integer_t&>());
        return;
    case Json::value_t::number_unsigned:
        append_integer(out, v.get_ref<const Json::number_unsigned_t&>());
        return;
    case Json::value_t::number_float:
        append_f64_or_null(out, v.get_ref<const Json::number_float_t&>());
        return;
    case Json::value_t::string:
        append_json_string(out, v.get_ref<const Json::string_t&>());
        return;
    case Json::value_t::binary: {
        // Not produced by our readers; written as the list of its bytes.
        const auto& bytes = v.get_ref<const Json::binary_t&>();
        out.push_back('[');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) out.push_back(',');
            if (pretty) write_indent(out, level + 1);
            append_integer(out, unsigned{bytes[i]});
        }
        if (pretty && !bytes.empty()) write_indent(out, level);
        out.push_back(']');
        return;
    }
    case Json::value_t::array: {
        const auto& items = v.get_ref<const Json::array_t&>();
        out.push_back('[');
        bool first = true;
        for (const Json& item : items) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty) write_indent(out, level + 1);
            write_tree(out, item, pretty, level + 1);
        }
        if (pretty && !items.empty()) write_indent(out, level);
        out.push_back(']');
        return;
    }
    case Json::value_t::object: {
        const auto& members = v.get_ref<const Json::object_t&>();
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : members) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty) write_indent(out, level + 1);
            append_json_string(out, key);
            out += pretty ? ": " : ":";
            write_tree(out, item, pretty, level + 1);
        }
        if (pretty && !members.empty()) write_indent(out, level);
        out.push_back('}');
        return;
    }
    }
}

}  // namespace

std::string JsonSyntaxError::message() const {
    std::string text = msg;
    if (line == 0) return text;
    text += " at line ";
    append_integer(text, line);
    text += " column ";
    append_integer(text, column);
    return text;
}

std::string format_f64(double v) {
    std::string out;
    append_f64_or_null(out, v);
    return out;
}

// Keeps NaN and infinity out of a value tree, so that the tree itself holds the null that the
// writer would print anyway.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

std::string format_f32(float v) {
    std::string out;
    append_f32_or_null(out, v);
    return out;
}

// `run` marks the first byte not yet copied. Bytes that need no change only move `p`, and the run
// is copied in one go before an escape and at the end: for `a"b` that is a, then the escaped
// quote, then b.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    const auto* run = p;
    while (p < end) {
        const std::uint8_t cls = write_string_classes[*p];
        if (cls == 0) {
            ++p;
            continue;
        }
        if (cls == 2) {
            // A length of zero means that no valid character starts here; only this one byte is
            // then replaced, and reading goes on at the next.
            if (const std::size_t n = utf8_sequence_length(text, static_cast<std::size_t>(p - begin))) {
                p += n;
                continue;
            }
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        const unsigned char c = *p++;
        run = p;
        if (cls == 2) {
            // A byte that is no UTF-8: the written text must read back, so it
            // becomes U+FFFD rather than an invalid string.
            out += "\xEF\xBF\xBD";
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.push_back('"');
}

void append_json(std::string& out, const Json& value, JsonStyle style) {
    write_tree(out, value, style == JsonStyle::Pretty, 0);
}

std::string write_json(const Json& value, JsonStyle style) {
    std::string out;
    append_json(out, value, style);
    return out;
}

// JsonWriter

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {}

JsonWriter::JsonWriter(JsonStyle style, std::function<void(std::string_view)> sink, std::size_t chunk)
    : style_(style), sink_(std::move(sink)), chunk_(chunk) {
    // The size is tested only when the next value starts, so out_ can grow past `chunk`; the extra
    // room takes up small overruns without a reallocation.
    out_.reserve(chunk_ + 4096);
}

// Without a sink the text just gathers in out_. Closing brackets do not pass through
// before_value(), so the end of a document reaches the sink only by a further call of flush().
void JsonWriter::flush() {
    if (!sink_ || out_.empty()) return;
    sink_(out_);
    out_.clear();
}

// Each entry of open_ stands for an open container and tells whether it has had a member. A value
// after a key gets no comma or line break, since key() has already dealt with them; a value at the
// root gets none either.
void JsonWriter::before_value() {
    if (sink_ && out_.size() >= chunk_) flush();
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (open_.empty()) return;
    if (open_.back()) out_.push_back(',');
    open_.back() = true;
    if (style_ == JsonStyle::Pretty) write_indent(out_, open_.size());
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    open_.push_back(false);
    return *this;
}

// The entry is popped before the indent is written, so the bracket lines up with the line that
// opened the container.
JsonWriter& JsonWriter::end_object() {
    const bool had_members = !open_.empty() && open_.back();
    if (!open_.empty()) open_.pop_back();
    if (had_members && style_ == JsonStyle::Pretty) write_indent(out_, open_.size());
    out_.push_back('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    open_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    const bool had_items = !open_.empty() && open_.back();
    if (!open_.empty()) open_.pop_back();
    if (had_items && style_ == JsonStyle::Pretty) write_indent(out_, open_.size());
    out_.push_back(']');
    return *this;
}

// In a compact object, key("a"), u64(1), key("b"), u64(2) gives "a":1,"b":2. The comma comes from
// before_value(), and after_key_ is set afterwards so that the value adds nothing. Setting it
// earlier would make before_value() drop the comma.
JsonWriter& JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += style_ == JsonStyle::Pretty ? ": " : ":";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f64(double v) {
    before_value();
    append_f64_or_null(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f32(float v) {
    before_value();
    append_f32_or_null(out_, v);
    return *this;
}

JsonWriter& JsonWriter::str(std::string_view v) {
    before_value();
    append_json_string(out_, v);
    return *this;
}

// open_.size() as the level makes the tree's inner lines continue the indent of the containers
// around it.
JsonWriter& JsonWriter::value(const Json& v) {
    before_value();
    write_tree(out_, v, style_ == JsonStyle::Pretty, open_.size());
    return *this;
}

}  // namespace wavelark::base
