#pragma once
// The one-pass reader of JSON records: reads records straight from the
// bytes, without a value tree, walking each record's description of its
// fields. The session documents, the clip group files and the update feed
// are read through it, so they fail with the same words at the same places.
//
// A description is a function that calls, in field order, on a visitor `v`:
//   v.record("Name")                                    first
//   v.field(key, &Record::member)                       a required field
//   v.field(key, &Record::member, fallback[, omit])     taken as `fallback` when absent
//   v.object_default(key, &Record::member, fallback)    absent allowed in the object form only
//   v.usize_field(key, &Record::member)                 a required index
// The reader type `Rd` (derived from `Lexer`) supplies the rest:
//   Rd::template walk<R>(visitor)    runs the description of R
//   rd.read(member)                      reads one member's value
//
// Rules. Keys are taken in the order of the text and a key given twice
// fails. An open record skips keys it does not know and may also be given
// as an array of its fields by position; a closed record is an object only
// and fails on any key that is not its own.
//
// Places. A failure either names a byte (the last one consumed, or the one
// looked at next) or is a record failure that has no place yet; the latter
// takes the place of the enclosing container once that container has been
// closed, as far as the text allows. The message is then
// "{message} at line {line} column {column}", the column counting the bytes
// of that line up to and including the named byte.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "wavelark/base/json_scan.hpp"
#include "wavelark/base/messages.hpp"

namespace wavelark::base::record {

// A number as the text holds it.
struct Number : JsonNumber {
    // As messages describe it: "integer `5`", "floating point `0.5`".
    std::string text() const;
};

// The kind's own text in reader messages.
template <class T>
constexpr const char* integer_kind_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

// The lexical layer: bytes, blanks, numbers, strings and failure places.
class Lexer {
public:
    explicit Lexer(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool failed() const { return failed_; }
    // The whole message with its place.
    std::string message() const;

    // Skips blanks; false at the end of the text.
    bool peek_ws(char& c) {
        while (p_ < end_) {
            const char b = *p_;
            if (b != ' ' && b != '\n' && b != '\t' && b != '\r') {
                c = b;
                return true;
            }
            ++p_;
        }
        return false;
    }
    // The next byte, blanks included; false at the end of the text.
    bool peek(char& c) const {
        if (p_ == end_) return false;
        c = *p_;
        return true;
    }
    void eat() { ++p_; }
    bool at_end() const { return p_ == end_; }

    // A failure at the last byte consumed.
    bool error(std::string msg) { return set_failure(std::move(msg), index()); }
    // A failure at the next byte (or the end of the text).
    bool peek_error(std::string msg) { return set_failure(std::move(msg), std::min(size(), index() + 1)); }
    // A record failure without a place yet.
    bool custom(std::string msg) { return set_failure(std::move(msg), npos); }
    // Gives a record failure the current place.
    void fix() {
        if (failed_ && at_ == npos) at_ = index();
    }

    bool ident(std::string_view rest);
    // After the opening quote; leaves the reader after the closing quote.
    bool string(std::string& out);
    // At the first digit or the minus sign.
    bool number(Number& out);
    // The invalid-type failure for whatever value stands next, consuming a
    // scalar to describe it.
    bool peek_invalid_type(std::string_view expected);
    // A well-formed value of any kind, dropped.
    bool skip_value();

    // Nesting: each array or object takes one level.
    bool enter() {
        if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
        eat();
        return true;
    }
    void leave() { ++remaining_depth_; }

    // Containers, as the record reader walks them.
    bool next_element(bool& first, bool& has);
    bool next_key(bool& first, bool& has);
    bool colon();
    bool end_seq();
    bool end_map();

    // After the value: blanks only, else "trailing characters".
    bool finish();

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t index() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool set_failure(std::string msg, std::size_t at) {
        if (!failed_) {
            failed_ = true;
            msg_ = std::move(msg);
            at_ = at;
        }
        return false;
    }
    // A failure of the shared scanners, at the place they name.
    bool fail(const JsonScanFailure& failure) {
        return failure.at_next ? peek_error(failure.message) : error(failure.message);
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t remaining_depth_ = 128;
    bool failed_ = false;
    std::string msg_;
    std::size_t at_ = npos;
    std::string scratch_;
};

// ---- scalars -------------------------------------------------------------------

template <class T>
bool read_integer(Lexer& rd, T& out) {
    constexpr const char* kind = integer_kind_name<T>();
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '-' && !(c >= '0' && c <= '9')) return rd.peek_invalid_type(kind);
    Number n;
    if (!rd.number(n)) return false;
    bool ok = false;
    switch (n.kind) {
        case Number::Kind::U64:
            ok = n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
            if (ok) out = static_cast<T>(n.u);
            break;
        case Number::Kind::I64:
            if constexpr (std::is_signed_v<T>) {
                ok = n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
                if (ok) out = static_cast<T>(n.i);
            }
            break;
        case Number::Kind::F64:
            rd.custom(messages::invalid_type(n.text(), kind));
            rd.fix();
            return false;
    }
    if (!ok) {
        rd.custom(messages::invalid_value(n.text(), kind));
        rd.fix();
    }
    return ok;
}

// Any number; null is what the writer makes of a value that is not finite
// and reads back as not-a-number.
template <class F>
bool read_float(Lexer& rd, F& out) {
    constexpr const char* kind = std::is_same_v<F, float> ? "f32" : "f64";
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c == 'n') {
        rd.eat();
        if (!rd.ident("ull")) return false;
        out = std::numeric_limits<F>::quiet_NaN();
        return true;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) return rd.peek_invalid_type(kind);
    Number n;
    if (!rd.number(n)) return false;
    switch (n.kind) {
        case Number::Kind::U64: out = static_cast<F>(n.u); break;
        case Number::Kind::I64: out = static_cast<F>(n.i); break;
        case Number::Kind::F64:
            if constexpr (std::is_same_v<F, float>)
                out = messages::nearest_f32(n.f);
            else
                out = n.f;
            break;
    }
    return true;
}

bool read_bool(Lexer& rd, bool& out);
bool read_string(Lexer& rd, std::string& out);

// ---- records -------------------------------------------------------------------

// How a record is named in messages and which form it takes.
struct RecordForm {
    std::string_view expected;     // "struct X", in invalid-type failures
    std::string_view with_length;  // "struct X with N elements", for the array form
    bool closed = false;           // object only, no keys of its own
};

namespace detail {

// Reads the member whose key was just read, failing on a repeat.
template <class Rd, class R>
struct KeyVisitor {
    Rd& rd;
    R& r;
    std::string_view key;
    std::uint64_t& seen;
    std::size_t index = 0;
    int state = 0;  // 0 not matched, 1 read, 2 failed

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m) { visit(k, r.*m); }
    template <class M, class D, class... O>
    void field(std::string_view k, M R::*m, D&&, O...) { visit(k, r.*m); }
    template <class M, class D>
    void object_default(std::string_view k, M R::*m, D&&) { visit(k, r.*m); }
    void usize_field(std::string_view k, std::uint64_t R::*m) { visit(k, r.*m); }

    template <class M>
    void visit(std::string_view k, M& dst) {
        const std::size_t i = index++;
        if (state != 0 || k != key) return;
        if (seen & (std::uint64_t{1} << i)) {
            rd.custom("duplicate field `" + std::string(k) + "`");
            state = 2;
            return;
        }
        seen |= std::uint64_t{1} << i;
        state = rd.colon() && rd.read(dst) ? 1 : 2;
    }
};

// The keys of a record, for the unknown-field message.
template <class R>
struct KeyLister {
    std::vector<std::string_view> keys;
    void record(std::string_view) {}
    template <class M, class... A>
    void field(std::string_view k, M R::*, A&&...) { keys.push_back(k); }
    template <class M, class D>
    void object_default(std::string_view k, M R::*, D&&) { keys.push_back(k); }
    void usize_field(std::string_view k, std::uint64_t R::*) { keys.push_back(k); }
};

// After the closing brace: the first required field not named fails, the
// others take their defaults.
template <class R>
struct SettleVisitor {
    Lexer& rd;
    R& r;
    std::uint64_t seen;
    std::size_t index = 0;
    bool ok = true;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*) { require(k); }
    template <class M, class D, class... O>
    void field(std::string_view, M R::*m, D&& fallback, O...) {
        if (absent()) r.*m = std::forward<D>(fallback);
    }
    template <class M, class D>
    void object_default(std::string_view, M R::*m, D&& fallback) {
        if (absent()) r.*m = std::forward<D>(fallback);
    }
    void usize_field(std::string_view k, std::uint64_t R::*) { require(k); }

    bool absent() { return ok && !(seen & (std::uint64_t{1} << index++)); }
    void require(std::string_view k) {
        if (absent()) {
            ok = false;
            rd.custom("missing field `" + std::string(k) + "`");
        }
    }
};

// The array form: fields by position.
template <class Rd, class R>
struct SeqVisitor {
    Rd& rd;
    R& r;
    std::string_view with_length;
    bool first = true;
    std::size_t index = 0;
    bool ok = true;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view, M R::*m) { element<M>(r.*m, nullptr); }
    template <class M, class D, class... O>
    void field(std::string_view, M R::*m, D&& fallback, O...) {
        M value(std::forward<D>(fallback));
        element(r.*m, &value);
    }
    template <class M, class D>
    void object_default(std::string_view, M R::*m, D&&) { element<M>(r.*m, nullptr); }
    void usize_field(std::string_view, std::uint64_t R::*m) { element<std::uint64_t>(r.*m, nullptr); }

    template <class M>
    void element(M& dst, M* fallback) {
        const std::size_t i = index++;
        if (!ok) return;
        bool has = false;
        if (!rd.next_element(first, has)) {
            ok = false;
            return;
        }
        if (has) {
            ok = rd.read(dst);
        } else if (fallback) {
            dst = std::move(*fallback);
        } else {
            ok = false;
            rd.custom(messages::invalid_length(i, with_length));
        }
    }
};

}  // namespace detail

// A record in the forms `form` allows.
template <class Rd, class R>
bool read_record(Rd& rd, R& r, const RecordForm& form) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    bool ok = false;
    if (c == '[' && !form.closed) {
        if (!rd.enter()) return false;
        detail::SeqVisitor<Rd, R> v{rd, r, form.with_length};
        Rd::template walk<R>(v);
        rd.leave();
        ok = rd.end_seq() && v.ok;
    } else if (c == '{') {
        if (!rd.enter()) return false;
        std::uint64_t seen = 0;
        bool first = true;
        bool has = false;
        ok = true;
        std::string key;
        for (;;) {
            if (!rd.next_key(first, has)) {
                ok = false;
                break;
            }
            if (!has) break;
            key.clear();
            if (!rd.string(key)) {
                ok = false;
                break;
            }
            detail::KeyVisitor<Rd, R> v{rd, r, key, seen};
            Rd::template walk<R>(v);
            if (v.state == 2) {
                ok = false;
                break;
            }
            if (v.state == 0 && form.closed) {
                detail::KeyLister<R> keys;
                Rd::template walk<R>(keys);
                rd.custom(messages::unknown_field(key, keys.keys));
                ok = false;
                break;
            }
            if (v.state == 0 && !(rd.colon() && rd.skip_value())) {
                ok = false;
                break;
            }
        }
        if (ok) {
            detail::SettleVisitor<R> s{rd, r, seen};
            Rd::template walk<R>(s);
            ok = s.ok;
        }
        rd.leave();
        ok = rd.end_map() && ok;
    } else {
        return rd.peek_invalid_type(form.expected);
    }
    if (!ok) rd.fix();
    return ok;
}

// An array read element by element with `element(i)`. With a `fixed`
// count, fewer elements fail with "invalid length"; more are left for the
// closing bracket to refuse.
template <class F>
bool read_elements(Lexer& rd, std::optional<std::size_t> fixed, std::string_view expected, F&& element) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '[') return rd.peek_invalid_type(expected);
    if (!rd.enter()) return false;
    bool first = true;
    bool has = false;
    bool ok = true;
    for (std::size_t i = 0; !fixed || i < *fixed; ++i) {
        if (!rd.next_element(first, has)) {
            ok = false;
            break;
        }
        if (!has) {
            if (fixed) {
                ok = false;
                rd.custom(messages::invalid_length(i, expected));
            }
            break;
        }
        if (!element(i)) {
            ok = false;
            break;
        }
    }
    rd.leave();
    ok = rd.end_seq() && ok;
    if (!ok) rd.fix();
    return ok;
}

// A list: an array of any length.
template <class F>
bool read_seq(Lexer& rd, std::string_view expected, F&& element) {
    return read_elements(rd, std::nullopt, expected, std::forward<F>(element));
}

// Exactly `n` elements, each read by `element(i)`; more fail at the extra.
template <class F>
bool read_fixed(Lexer& rd, std::size_t n, std::string_view expected, F&& element) {
    return read_elements(rd, n, expected, std::forward<F>(element));
}

// An object whose keys are read by `key()` and values by `value()`.
template <class K, class F>
bool read_map(Lexer& rd, K&& key_reader, F&& value) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '{') return rd.peek_invalid_type("a map");
    if (!rd.enter()) return false;
    bool first = true;
    bool has = false;
    bool ok = true;
    for (;;) {
        if (!rd.next_key(first, has)) {
            ok = false;
            break;
        }
        if (!has) break;
        if (!key_reader() || !rd.colon() || !value()) {
            ok = false;
            break;
        }
    }
    rd.leave();
    ok = rd.end_map() && ok;
    if (!ok) rd.fix();
    return ok;
}

// ---- enumerations ------------------------------------------------------------

// The variant name of an enumeration; `index` is its place in `names`.
bool read_variant_name(Lexer& rd, std::span<const std::string_view> names, std::size_t& index);

// `body(index)` reads the variant's data in the object form; in the string
// form `body` is not called and the variant must have no data.
enum class VariantKind : std::uint8_t { Unit, Newtype, Struct };

template <class F>
bool read_enum(Lexer& rd, std::span<const std::string_view> names, std::span<const VariantKind> kinds,
               std::size_t& index, F&& body) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c == '{') {
        if (!rd.enter()) return false;
        if (!read_variant_name(rd, names, index) || !rd.colon()) return false;
        if (kinds[index] == VariantKind::Unit) {
            char d = 0;
            if (!rd.peek_ws(d)) return rd.peek_error("EOF while parsing a value");
            if (d != 'n') return rd.peek_invalid_type("unit");
            rd.eat();
            if (!rd.ident("ull")) return false;
        } else if (!body(index)) {
            return false;
        }
        rd.leave();
        if (!rd.peek_ws(c)) return rd.error("EOF while parsing an object");
        if (c != '}') return rd.error("expected value");
        rd.eat();
        return true;
    }
    if (c == '"') {
        if (!read_variant_name(rd, names, index)) return false;
        switch (kinds[index]) {
            case VariantKind::Unit: return true;
            case VariantKind::Newtype:
                return rd.custom(messages::invalid_type("unit variant", "newtype variant"));
            case VariantKind::Struct:
                return rd.custom(messages::invalid_type("unit variant", "struct variant"));
        }
    }
    return rd.peek_error("expected value");
}

// ---- whole texts -------------------------------------------------------------

// Reads one whole text holding a single value with `read(rd)`: blanks may
// stand around it, nothing else. The error is the message with its place.
template <class Rd, class F>
std::expected<void, std::string> read_whole(Rd& rd, F&& read) {
    bool ok = read(rd);
    if (ok) ok = rd.finish();
    if (!ok) {
        rd.fix();
        return std::unexpected(rd.message());
    }
    return {};
}

}  // namespace wavelark::base::record
