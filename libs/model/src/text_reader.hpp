#pragma once
// The one-pass reader of record text (clip group files, and session
// documents on their way in): reads records straight from the bytes,
// without a value tree, driven by the same record descriptions as the
// value-tree reader.
//
// It follows the value-tree reading rules with the differences that reading
// the text itself brings: keys are taken in the order of the text, a key
// given twice fails, an array with too many elements fails with "trailing
// characters" (or "trailing comma"), the body of a variant with fields may
// be an array, and every message carries the place where reading stopped.
//
// Places. A failure either names a byte (the last one consumed, or the one
// looked at next) or is a record failure that has no place yet; the latter
// takes the place of the enclosing container once that container has been
// closed, as far as the text allows. The message is then
// "{message} at line {line} column {column}", the column counting the bytes
// of that line up to and including the named byte.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "wavelark/base/json_scan.hpp"
#include "wavelark/model/describe.hpp"
#include "kinds.hpp"
#include "messages.hpp"

namespace wavelark::model::text {

using fields::Omit;
using fields::Tag;

using messages::invalid_length;
using messages::invalid_type;
using messages::invalid_value;
using messages::message_float;
using messages::message_string;
using messages::nearest_f32;
using messages::unknown_variant;

// A number as the text holds it.
struct Number : base::JsonNumber {
    // As messages describe it: "integer `5`", "floating point `0.5`".
    std::string text() const;
};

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
    bool peek_error(std::string msg) {
        return set_failure(std::move(msg), std::min(size(), index() + 1));
    }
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
    bool fail(const base::JsonScanFailure& failure) {
        return failure.at_next ? peek_error(failure.message) : error(failure.message);
    }
    bool skip_container(char open);

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t remaining_depth_ = 128;
    bool failed_ = false;
    std::string msg_;
    std::size_t at_ = npos;
    std::string scratch_;
};

// A value to read into. Controller kinds are built by their named
// constructors, since their variant's first alternative is not default
// constructible inside the enclosing record.
template <class T>
T blank() {
    if constexpr (std::is_same_v<T, CtrlKind>)
        return CtrlKind::cc(0);
    else if constexpr (std::is_same_v<T, CtrlEvent>)
        return CtrlEvent{0, 0, CtrlKind::cc(0), 0};
    else
        return T{};
}

// ---- record reader -------------------------------------------------------------

class Reader;

template <class T>
bool read(Reader& rd, T& out);

class Reader : public Lexer {
public:
    using Lexer::Lexer;

    // Session documents: the body of a variant with fields is an object
    // only, as the value-tree reader takes it.
    bool object_bodies_only = false;
};

// The names in messages of a record read by description.
// The bodies of the clip content variants are named after the enumeration.
template <class R>
std::string struct_text() {
    if constexpr (std::is_same_v<R, AudioContent> || std::is_same_v<R, MidiContent> ||
                  std::is_same_v<R, VideoContent>)
        return "struct variant ClipContent::" + std::string(fields::record_name<R>());
    else
        return "struct " + std::string(fields::record_name<R>());
}
template <class R>
const std::string& struct_len_text() {
    static const std::string text = [] {
        const std::size_t n = fields::field_count<R>();
        return struct_text<R>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }();
    return text;
}

// Reads the member whose key was just read, failing on a repeat.
template <class R>
struct KeyVisitor {
    Reader& rd;
    R& r;
    std::string_view key;
    std::uint64_t& seen;
    std::size_t index = 0;
    int state = 0;  // 0 not matched, 1 read, 2 failed

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m) { visit(k, r.*m); }
    template <class M, class D>
    void field(std::string_view k, M R::*m, D&&, Omit = Omit::never) { visit(k, r.*m); }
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
        state = rd.colon() && read(rd, dst) ? 1 : 2;
    }
};

// After the closing brace: the first required field not named fails, the
// others take their defaults.
template <class R>
struct SettleVisitor {
    Reader& rd;
    R& r;
    std::uint64_t seen;
    std::size_t index = 0;
    bool ok = true;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*) { require(k); }
    template <class M, class D>
    void field(std::string_view, M R::*m, D&& fallback, Omit = Omit::never) {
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
template <class R>
struct SeqVisitor {
    Reader& rd;
    R& r;
    bool first = true;
    std::size_t index = 0;
    bool ok = true;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view, M R::*m) { element<M>(r.*m, nullptr); }
    template <class M, class D>
    void field(std::string_view, M R::*m, D&& fallback, Omit = Omit::never) {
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
            ok = read(rd, dst);
        } else if (fallback) {
            dst = std::move(*fallback);
        } else {
            ok = false;
            rd.custom(invalid_length(i, struct_len_text<R>()));
        }
    }
};

// A record in either form; `expected` names it in an invalid-type failure,
// `len_text` overrides the array form's name.
template <class R>
bool read_record(Reader& rd, R& r, std::string_view expected) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    bool ok = false;
    if (c == '[') {
        if (!rd.enter()) return false;
        SeqVisitor<R> v{rd, r};
        describe(v, Tag<R>{});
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
            KeyVisitor<R> v{rd, r, key, seen};
            describe(v, Tag<R>{});
            if (v.state == 2) {
                ok = false;
                break;
            }
            if (v.state == 0 && !(rd.colon() && rd.skip_value())) {
                ok = false;
                break;
            }
        }
        if (ok) {
            SettleVisitor<R> s{rd, r, seen};
            describe(s, Tag<R>{});
            ok = s.ok;
        }
        rd.leave();
        ok = rd.end_map() && ok;
    } else {
        return rd.peek_invalid_type(expected);
    }
    if (!ok) rd.fix();
    return ok;
}

// An array read element by element with `element(i)`. With a `fixed`
// count, fewer elements fail with "invalid length"; more are left for the
// closing bracket to refuse.
template <class F>
bool read_elements(Reader& rd, std::optional<std::size_t> fixed, std::string_view expected, F&& element) {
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
                rd.custom(invalid_length(i, expected));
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
template <class T, class F>
bool read_seq(Reader& rd, std::string_view expected, F&& element) {
    return read_elements(rd, std::nullopt, expected, std::forward<F>(element));
}

// Exactly `n` elements, each read by `element(i)`; more fail at the extra.
template <class F>
bool read_fixed(Reader& rd, std::size_t n, std::string_view expected, F&& element) {
    return read_elements(rd, n, expected, std::forward<F>(element));
}

// An object whose keys are read by `key(text)` and values by `value(key)`.
template <class K, class F>
bool read_map(Reader& rd, K&& key_reader, F&& value) {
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

// A number in quotes as a map key; the reader stands at the opening quote.
bool read_id_key(Reader& rd, std::uint64_t& out);

// The variant name of an enumeration; `index` is its place in `names`.
bool read_variant_name(Reader& rd, std::span<const std::string_view> names, std::size_t& index);

// Enumerations: `body(index, kind)` reads the variant's data in the object
// form; in the string form `body` is not called and `unit(index)` says
// whether the variant has no data (else the failure names `string_kind`).
enum class VariantKind : std::uint8_t { Unit, Newtype, Struct };

template <class F>
bool read_enum(Reader& rd, std::span<const std::string_view> names, std::span<const VariantKind> kinds,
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
            case VariantKind::Newtype: return rd.custom(invalid_type("unit variant", "newtype variant"));
            case VariantKind::Struct: return rd.custom(invalid_type("unit variant", "struct variant"));
        }
    }
    return rd.peek_error("expected value");
}

template <class E>
bool read_unit_enum(Reader& rd, E& out) {
    const auto names = fields::variant_names(Tag<E>{});
    static const std::vector<VariantKind> kinds(names.size(), VariantKind::Unit);
    std::size_t index = 0;
    if (!read_enum(rd, names, kinds, index, [](std::size_t) { return true; })) return false;
    out = static_cast<E>(index);
    return true;
}

// The body of a variant with named fields.
template <class R>
bool read_variant_body(Reader& rd, R& out) {
    char c = 0;
    if (rd.object_bodies_only && rd.peek_ws(c) && c != '{') return rd.peek_invalid_type("struct variant");
    return read_record(rd, out, struct_text<R>());
}

// The enumerations with data and the few fields with rules of their own.
bool read_content(Reader& rd, ClipContent& out);
bool read_ctrl_kind(Reader& rd, CtrlKind& out);
bool read_params(Reader& rd, std::map<std::string, float>& out);
bool read_data_variant(Reader& rd, Route& out);
bool read_data_variant(Reader& rd, ChannelFormat& out);
bool read_data_variant(Reader& rd, AutoParam& out);
bool read_data_variant(Reader& rd, GridValue& out);
bool read_char(Reader& rd, char32_t& out);
bool read_values(Reader& rd, std::map<std::string, double>& out);

template <class T>
bool read_integer(Reader& rd, T& out) {
    constexpr const char* kind = detail::integer_kind_name<T>();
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
            rd.custom(invalid_type(n.text(), kind));
            rd.fix();
            return false;
    }
    if (!ok) {
        rd.custom(invalid_value(n.text(), kind));
        rd.fix();
    }
    return ok;
}

// Any number; null is what the writer makes of a value that is not finite
// and reads back as not-a-number, as in session documents.
template <class F>
bool read_float(Reader& rd, F& out) {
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
                out = nearest_f32(n.f);
            else
                out = n.f;
            break;
    }
    return true;
}

template <class T>
bool read(Reader& rd, T& out) {
    if constexpr (detail::SharedPart<T>) {
        typename T::container_type items;
        if (!read(rd, items)) return false;
        out = std::move(items);
        return true;
    } else if constexpr (std::is_same_v<T, char32_t>) {
        return read_char(rd, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        char c = 0;
        if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
        if (c == 't' || c == 'f') {
            rd.eat();
            if (!rd.ident(c == 't' ? "rue" : "alse")) return false;
            out = c == 't';
            return true;
        }
        return rd.peek_invalid_type("a boolean");
    } else if constexpr (detail::is_integer_v<T>) {
        return read_integer(rd, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        return read_float(rd, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        char c = 0;
        if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
        if (c != '"') return rd.peek_invalid_type("a string");
        rd.eat();
        out.clear();
        return rd.string(out);
    } else if constexpr (detail::is_optional<T>::value) {
        char c = 0;
        if (rd.peek_ws(c) && c == 'n') {
            rd.eat();
            if (!rd.ident("ull")) return false;
            out.reset();
            return true;
        }
        if (!out) out.emplace(blank<typename T::value_type>());
        return read(rd, *out);
    } else if constexpr (std::is_same_v<T, GainPoint>) {
        return read_fixed(rd, 2, "a tuple of size 2", [&](std::size_t i) {
            return i == 0 ? read(rd, out.offset) : read(rd, out.gain_db);
        });
    } else if constexpr (detail::is_pair<T>::value) {
        return read_fixed(rd, 2, "a tuple of size 2", [&](std::size_t i) {
            return i == 0 ? read(rd, out.first) : read(rd, out.second);
        });
    } else if constexpr (detail::is_std_array<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        static const std::string expected = "an array of length " + std::to_string(n);
        return read_fixed(rd, n, expected, [&](std::size_t i) { return read(rd, out[i]); });
    } else if constexpr (detail::is_vector<T>::value) {
        out.clear();
        return read_seq<T>(rd, "a sequence", [&](std::size_t) {
            out.push_back(blank<typename T::value_type>());
            return read(rd, out.back());
        });
    } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
        out.clear();
        std::string item;
        return read_seq<T>(rd, "a sequence", [&](std::size_t) {
            if (!read(rd, item)) return false;
            out.insert(item);
            return true;
        });
    } else if constexpr (std::is_same_v<T, std::map<std::string, float>>) {
        return read_params(rd, out);
    } else if constexpr (std::is_same_v<T, std::map<std::string, double>>) {
        return read_values(rd, out);
    } else if constexpr (detail::is_id_map<T>::value) {
        out.clear();
        std::uint64_t id = 0;
        return read_map(rd, [&] { return read_id_key(rd, id); },
                        [&] {
                            typename T::mapped_type v{};
                            if (!read(rd, v)) return false;
                            out.insert_or_assign(id, std::move(v));
                            return true;
                        });
    } else if constexpr (std::is_same_v<T, ClipContent>) {
        return read_content(rd, out);
    } else if constexpr (std::is_same_v<T, CtrlKind>) {
        return read_ctrl_kind(rd, out);
    } else if constexpr (std::is_same_v<T, Route> || std::is_same_v<T, ChannelFormat> ||
                         std::is_same_v<T, AutoParam> || std::is_same_v<T, GridValue>) {
        return read_data_variant(rd, out);
    } else if constexpr (fields::UnitEnum<T>) {
        return read_unit_enum(rd, out);
    } else {
        static_assert(fields::Described<T>, "no text reader for this type");
        static const std::string expected = struct_text<T>();
        return read_record(rd, out, expected);
    }
}

// Reads one whole text holding a single value of T: blanks may stand around
// it, nothing else. The error is the message with its place.
template <class T>
std::expected<T, std::string> read_text(std::string_view text, bool object_bodies_only = false) {
    Reader rd(text);
    rd.object_bodies_only = object_bodies_only;
    T out = blank<T>();
    bool ok = read(rd, out);
    if (ok) {
        char c = 0;
        if (rd.peek_ws(c)) ok = rd.peek_error("trailing characters");
    }
    if (!ok) {
        rd.fix();
        return std::unexpected(rd.message());
    }
    return out;
}

// The records that clip group files and sessions share are read by readers
// instantiated once, in clip_group.cpp.
extern template bool read<Clip>(Reader&, Clip&);
extern template bool read<Insert>(Reader&, Insert&);
extern template bool read<Sequence>(Reader&, Sequence&);

}  // namespace wavelark::model::text
