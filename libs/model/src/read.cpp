// The session reader: one descent through the value tree, driven by the
// record descriptions of describe.hpp. Each reader returns false with the
// one message of the first failure; nothing of a failed read is kept.

#include "wavelark/model/read.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/document.hpp"
#include "kinds.hpp"
#include "messages.hpp"
#include "text_reader.hpp"
#include "variant_records.hpp"

namespace wavelark::model {

namespace {

using Json = nlohmann::json;
using namespace fields;
using namespace messages;

// ---- message texts ----------------------------------------------------------

std::string describe_value(const Json& j) {
    // Unsigned and signed integers are separate kinds in the tree. Each is fetched in its own
    // type, because a value above the signed 64-bit maximum would print as negative if it were
    // read as signed.
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return j.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + message_float(j.get<double>()) + "`";
        case Json::value_t::string: return "string " + message_string(j.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type_of(const Json& j, std::string_view expected) { return invalid_type(describe_value(j), expected); }

// ---- places -------------------------------------------------------------------
//
// A failure carries the place of its value ("tracks[0].clips[2].length")
// before its message, marked off by a byte no message holds; each container
// adds its step as the failure comes out of it. `session_from_value` gives the
// message alone, the load names the place.

constexpr char place_mark = '\x1F';

// Steps are put in front, from the innermost value outwards. A failure in a field "length" becomes
// "length" plus the mark; index 2 gives "[2].length", key "clips" gives "clips[2].length", index 0
// gives "[0].clips[2].length" and key "tracks" completes the path. A dot is added only when the
// text already there does not open with a bracket.
void add_place(std::string& err, std::string_view step, bool index) {
    std::string front = index ? "[" + std::string(step) + "]" : std::string(step);
    const auto mark = err.find(place_mark);
    // Only the first step sets the mark, so later ones extend the place and leave the message
    // alone. An empty map key puts the mark at position 0, and the next step then joins without a
    // dot.
    if (mark == std::string::npos) front += place_mark;
    else if (mark > 0 && err.front() != '[') front += '.';
    err.insert(0, front);
}

void add_index(std::string& err, std::size_t i) { add_place(err, std::to_string(i), true); }

// (place, message) of a failure.
std::pair<std::string_view, std::string_view> split_place(std::string_view err) {
    // Both parts are views into `err`, so the caller has to keep that string alive while using
    // them. A failure at the root has no mark and comes back with an empty place.
    const auto mark = err.find(place_mark);
    if (mark == std::string_view::npos) return {{}, err};
    return {err.substr(0, mark), err.substr(mark + 1)};
}

template <class R>
std::string struct_text() {
    return "struct " + std::string(record_name<R>());
}

template <class R>
std::string struct_len_text() {
    return "struct " + std::string(record_name<R>()) + " with " + std::to_string(field_count<R>()) +
           " elements";
}

// ---- scalar readers --------------------------------------------------------

template <class T>
bool read_integer(const Json& j, T& out, std::string& err, std::string_view kind) {
    // Has to be tested before is_number_integer, which is true for unsigned values as well; a
    // large unsigned value would otherwise be fetched as a negative one. The limit is compared in
    // 64 bits before the cast, so 300 for an 8-bit field is refused instead of wrapping to 44.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            err = invalid_value("integer `" + std::to_string(u) + "`", kind);
            return false;
        }
        out = static_cast<T>(u);
        return true;
    }
    if (j.is_number_integer()) {
        // A tree built in code may hold a non-negative value as signed.
        const auto s = j.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is checked first because -1 cast to unsigned 64 bits is the largest value
            // there is and would pass the limit of a 64-bit field.
            if (s >= 0 && static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(s);
                return true;
            }
            err = invalid_value("integer `" + std::to_string(s) + "`", kind);
            return false;
        } else {
            if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                s > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                err = invalid_value("integer `" + std::to_string(s) + "`", kind);
                return false;
            }
            out = static_cast<T>(s);
            return true;
        }
    }
    // Floating numbers end here too, even whole ones such as 3.0: they are a type error and are
    // not rounded.
    err = invalid_type_of(j, kind);
    return false;
}

// A float field: any number. A null is what the writer makes of a value that
// is not finite; it reads back as not-a-number and the repair replaces it.
template <class F>
bool read_float(const Json& j, F& out, std::string& err) {
    if (j.is_number_unsigned()) {
        out = static_cast<F>(j.get<std::uint64_t>());
    } else if (j.is_number_integer()) {
        out = static_cast<F>(j.get<std::int64_t>());
    } else if (j.is_number_float()) {
        if constexpr (std::is_same_v<F, float>)
            out = nearest_f32(j.get<double>());
        else
            out = j.get<double>();
    } else if (j.is_null()) {
        out = std::numeric_limits<F>::quiet_NaN();
    } else {
        err = invalid_type_of(j, std::is_same_v<F, float> ? "f32" : "f64");
        return false;
    }
    return true;
}

// Decodes exactly one Unicode scalar value from UTF-8 text. A tree built in
// code may hold bytes that are no UTF-8; they are no character.
std::optional<char32_t> single_char(std::string_view s) {
    // The first sequence must span the whole text, which refuses "ab" (length 1 against size 2)
    // and accepts a two-byte letter standing alone. The empty test comes first because position 0
    // has to exist for the length call.
    if (s.empty() || base::utf8_sequence_length(s, 0) != s.size()) return std::nullopt;
    std::size_t pos = 0;
    return base::utf8_next(s, pos);
}

// ---- generic reader --------------------------------------------------------

template <class T>
bool read(const Json& j, T& out, std::string& err);

// A value to read into. Controller events have no default in every
// compiler (their kind's first variant has member initializers).
template <class T>
T blank() {
    if constexpr (std::is_same_v<T, CtrlEvent>)
        return CtrlEvent{0, 0, CtrlKind::cc(0), 0};
    else
        return T{};
}

// Declared here, defined with the enumerations that carry data.
bool read_content(const Json& j, ClipContent& out, std::string& err);
// These overloads must be declared ahead of the read template. They sit in an unnamed namespace,
// which argument-dependent lookup does not search at instantiation, so an overload that first
// appears further down would not be found. A new enumeration that carries data needs its line
// here.
bool read_data_variant(const Json& j, Route& out, std::string& err);
bool read_data_variant(const Json& j, ChannelFormat& out, std::string& err);
bool read_data_variant(const Json& j, AutoParam& out, std::string& err);
bool read_data_variant(const Json& j, CtrlKind& out, std::string& err);
bool read_data_variant(const Json& j, GridValue& out, std::string& err);

// Visitor for the object form: the record's description calls one method per field, and each looks
// its key up in `obj`. Keys that no field asks for are not noticed. Reading goes on after a
// failure, since a later field may have a smaller key and so a stronger claim to be reported;
// finish() then decides the result.
template <class R>
struct ObjectReader {
    const Json& obj;
    R& r;
    std::string err;
    std::string err_key;
    bool failed = false;
    std::string_view missing;

    void record(std::string_view) {}

    template <class M>
    void read_member(std::string_view key, const Json& value, M& dst) {
        // Members are read in key order; of several failures the first in
        // that order is reported.
        if (failed && key >= err_key) return;
        // A local text keeps the stored failure intact while this member is tried. If "name"
        // failed first and "length" fails now, "length" sorts lower and replaces it; a "volume"
        // after that is skipped without being read.
        std::string e;
        if (!read(value, dst, e)) {
            failed = true;
            err_key = std::string(key);
            add_place(e, key, false);
            err = std::move(e);
        }
    }

    template <class M>
    void field(std::string_view key, M R::*m) {
        const auto it = obj.find(key);
        if (it == obj.end()) {
            // Only the first absent field in description order is kept, unlike bad values, which
            // are ranked by key. Reading continues, because a bad value elsewhere outranks a
            // missing one.
            if (missing.empty()) missing = key;
            return;
        }
        read_member(key, *it, r.*m);
    }

    template <class M, class D>
    void field(std::string_view key, M R::*m, D&& fallback, Omit = Omit::never) {
        // The fallback stands in for an absent key only. A null that is present goes through the
        // normal reader, so it empties an optional, turns a float into NaN and fails for a string.
        const auto it = obj.find(key);
        if (it == obj.end()) {
            r.*m = std::forward<D>(fallback);
            return;
        }
        read_member(key, *it, r.*m);
    }

    template <class M, class D>
    void object_default(std::string_view key, M R::*m, D&& fallback) {
        field(key, m, std::forward<D>(fallback));
    }

    // The member is a plain 64-bit unsigned integer, which read() would name by its type in
    // messages. Going straight to read_integer lets the message say "usize", so the ranking by key
    // from read_member has to be repeated here.
    void usize_field(std::string_view key, std::uint64_t R::*m) {
        const auto it = obj.find(key);
        if (it == obj.end()) {
            if (missing.empty()) missing = key;
            return;
        }
        if (failed && key >= err_key) return;
        std::string e;
        if (!read_integer(*it, r.*m, e, "usize")) {
            failed = true;
            err_key = std::string(key);
            add_place(e, key, false);
            err = std::move(e);
        }
    }

    bool finish(std::string& out_err) {
        // Checked before `missing`: with both a bad value and an absent field, the bad value is
        // reported.
        if (failed) {
            out_err = std::move(err);
            return false;
        }
        if (!missing.empty()) {
            out_err = "missing field `" + std::string(missing) + "`";
            return false;
        }
        return true;
    }
};

// Visitor for the array form, where elements match fields by position in description order. `at`
// is the next element, so each field method must advance it by one, whether it read a value or
// took a fallback. Unlike the object form, the first failure ends the reading, because position
// already settles which one comes first.
template <class R>
struct ArrayReader {
    const Json& arr;
    R& r;
    std::string err;
    bool failed = false;
    std::size_t at = 0;

    void record(std::string_view) {}

    template <class M>
    void field(std::string_view key, M R::*m) {
        if (failed) return;
        if (at < arr.size()) {
            failed = !read(arr[at], r.*m, err);
            if (failed) add_place(err, key, false);
        } else {
            failed = true;
            // `at` equals the array's size at this point, so it doubles as the length found: two
            // elements for a record with three required fields fail at the third with length 2.
            err = invalid_length(at, struct_len_text<R>());
        }
        ++at;
    }

    template <class M, class D>
    void field(std::string_view key, M R::*m, D&& fallback, Omit = Omit::never) {
        if (failed) return;
        // An array can only leave out its tail, so a fallback applies from the first absent
        // position on. If a required field follows in the description, that field then fails the
        // short array.
        if (at < arr.size()) {
            failed = !read(arr[at], r.*m, err);
            if (failed) add_place(err, key, false);
        } else
            r.*m = std::forward<D>(fallback);
        ++at;
    }

    // Absent is allowed in the object form only: an array must hold it.
    template <class M, class D>
    void object_default(std::string_view key, M R::*m, D&&) { field(key, m); }

    void usize_field(std::string_view key, std::uint64_t R::*m) {
        if (failed) return;
        if (at < arr.size()) {
            failed = !read_integer(arr[at], r.*m, err, "usize");
            if (failed) add_place(err, key, false);
        } else {
            failed = true;
            err = invalid_length(at, struct_len_text<R>());
        }
        ++at;
    }

    bool finish(std::string& out_err) {
        // Extra elements are judged last, so a bad element is reported ahead of a wrong length.
        if (!failed && arr.size() > field_count<R>()) {
            failed = true;
            err = invalid_length(arr.size(), "fewer elements in array");
        }
        if (failed) out_err = std::move(err);
        return !failed;
    }
};

template <class R>
bool read_object_form(const Json& j, R& out, std::string& err) {
    // The braces fill the members in declaration order; reordering the members of ObjectReader or
    // ArrayReader means changing these initializers as well.
    ObjectReader<R> reader{j, out, {}, {}, false, {}};
    fields::describe(reader, Tag<R>{});
    return reader.finish(err);
}

template <class R>
bool read_record(const Json& j, R& out, std::string& err) {
    // A record may come as an object or as a positional array. The data of variants with named
    // fields calls read_object_form directly and so does not accept the array form.
    if (j.is_object()) return read_object_form(j, out, err);
    if (j.is_array()) {
        ArrayReader<R> reader{j, out, {}, false, 0};
        fields::describe(reader, Tag<R>{});
        return reader.finish(err);
    }
    err = invalid_type_of(j, struct_text<R>());
    return false;
}

// Rule of enumerations: a string naming the variant, or an object with the
// name as its single key. On success `index` is the variant and `data` its
// value (null for the string form).
bool read_variant_form(const Json& j, std::span<const std::string_view> names, std::size_t& index,
                       const Json*& data, std::string& err) {
    std::string_view name;
    // A null pointer marks the string form, while an explicit null value gives a pointer to a null
    // node. The helpers below depend on that difference. A pointer that is set refers into `j` and
    // lives only as long as the tree.
    data = nullptr;
    if (j.is_string()) {
        name = j.get_ref<const std::string&>();
    } else if (j.is_object()) {
        // The size is checked before begin() is used, so an empty object fails here as well. An
        // object such as {"Midi": {...}} yields the name "Midi" and the inner object as data.
        if (j.size() != 1) {
            err = invalid_value("map", "map with a single key");
            return false;
        }
        name = j.begin().key();
        data = &j.begin().value();
    } else {
        err = invalid_type_of(j, "string or map");
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            // The position in `names` is the result, and callers switch on it or cast it.
            // Reordering a name list therefore changes what is read without any compile error. The
            // comparison is exact, including case.
            index = i;
            return true;
        }
    }
    err = unknown_variant(name, names);
    return false;
}

// The data of a variant without data: the string form, or null.
bool unit_data(const Json* data, std::string& err) {
    // A variant without data may be written as its bare name or as an object holding null; any
    // other value under the name is refused.
    if (data && !data->is_null()) {
        err = invalid_type_of(*data, "unit");
        return false;
    }
    return true;
}

// The data of a variant with one value: never the string form.
bool newtype_data(const Json* data, std::string& err) {
    // Only the bare name is refused. An explicit null passes, and the reader of the value decides
    // about it.
    if (!data) {
        err = invalid_type("unit variant", "newtype variant");
        return false;
    }
    return true;
}

// The data of a variant with named fields: an object only.
bool struct_data(const Json* data, std::string& err) {
    if (!data) {
        err = invalid_type("unit variant", "struct variant");
        return false;
    }
    if (!data->is_object()) {
        err = invalid_type_of(*data, "struct variant");
        return false;
    }
    return true;
}

template <class E>
bool read_unit_enum(const Json& j, E& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, variant_names(Tag<E>{}), index, data, err)) return false;
    if (!unit_data(data, err)) return false;
    // The cast holds only if the enumerators run from 0 in the same order as the names. `out` is
    // written after both checks, so a failure leaves it as it was.
    out = static_cast<E>(index);
    return true;
}

// A fixed-length list: reads what is there in order, then checks the count.
template <class F>
bool read_fixed(const Json& j, std::size_t n, std::string_view expected, std::string& err, F&& element) {
    if (!j.is_array()) {
        err = invalid_type_of(j, expected);
        return false;
    }
    const std::size_t have = j.size();
    // Stopping at the smaller count keeps `element` from being called past the target's last slot.
    // Elements come before the length check, so a one-element list with a bad entry is reported at
    // [0] and not as too short.
    for (std::size_t i = 0; i < std::min(have, n); ++i)
        if (!element(i, j[i])) {
            add_index(err, i);
            return false;
        }
    if (have < n) {
        err = invalid_length(have, expected);
        return false;
    }
    if (have > n) {
        err = invalid_length(have, "fewer elements in array");
        return false;
    }
    return true;
}

// Map keys holding unsigned numbers in quotes, with the parser's own
// messages and positions for malformed numbers.
bool read_id_key(std::string_view key, std::uint64_t& out, std::string& err) {
    const std::string quotes = "invalid value: expected key to be a number in quotes";
    // A leading plus sign or space is refused here with the general message. Past this test key[0]
    // is a digit or a minus, which the scan below relies on.
    if (key.empty() || !((key[0] >= '0' && key[0] <= '9') || key[0] == '-')) {
        err = quotes;
        return false;
    }
    auto at_pos = [](std::string msg, std::size_t column) {
        return msg + " at line 1 column " + std::to_string(column);
    };
    auto digit = [&](std::size_t i) { return i < key.size() && key[i] >= '0' && key[i] <= '9'; };
    std::size_t i = 0;
    const bool negative = key[0] == '-';
    if (negative) {
        // For a lone "-" the position reported is the count of characters consumed, 1; for "-x" it
        // is the one-based place of the bad character, 2.
        ++i;
        if (i >= key.size()) {
            err = at_pos("EOF while parsing a value", i);
            return false;
        }
        if (!digit(i)) {
            err = at_pos("invalid number", i + 1);
            return false;
        }
    }
    const std::size_t int_start = i;
    if (key[i] == '0') {
        ++i;
        // A zero may not be followed by another digit: "07" fails at column 2. As a result, two
        // different keys cannot spell the same number.
        if (digit(i)) {
            err = at_pos("invalid number", i + 1);
            return false;
        }
    } else {
        while (digit(i)) ++i;
    }
    bool is_float = false;
    if (i < key.size() && key[i] == '.') {
        if (!digit(i + 1)) {
            err = at_pos(i + 1 >= key.size() ? "EOF while parsing a value" : "invalid number", i + 1);
            return false;
        }
        is_float = true;
        ++i;
        while (digit(i)) ++i;
    }
    if (i < key.size() && (key[i] == 'e' || key[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < key.size() && (key[k] == '+' || key[k] == '-')) ++k;
        if (!digit(k)) {
            err = at_pos(k >= key.size() ? "EOF while parsing a value" : "invalid number", k + 1);
            return false;
        }
        is_float = true;
        i = k;
        while (digit(i)) ++i;
    }
    // Only the scanned prefix is converted; whatever follows is judged at the very end. "12a" thus
    // parses as 12 and then fails for its tail, whereas "1.5x" is already refused for being a
    // floating number. `out` may have been written by then, so it counts only on success.
    const std::string_view number = key.substr(0, i);
    std::string e;
    if (!is_float) {
        if (negative) {
            std::int64_t s = 0;
            const auto r = std::from_chars(number.data(), number.data() + number.size(), s);
            if (r.ec == std::errc{} && s != 0) {
                err = at_pos(invalid_value("integer `" + std::string(number) + "`", "u64"), i);
                return false;
            }
            is_float = true;  // minus zero, or beyond 64 bits: a floating number
        } else {
            const auto r = std::from_chars(number.data() + int_start, number.data() + number.size(), out);
            // One more than the largest 64-bit value, 18446744073709551616, does not fit and is
            // reported as a floating number rather than wrapped.
            if (r.ec != std::errc{}) is_float = true;
        }
    }
    // Any fraction or exponent is refused, even for whole values such as "1.0" or "1e3"; `d`
    // serves the message only.
    if (is_float) {
        double d = 0;
        std::from_chars(number.data(), number.data() + number.size(), d);
        err = at_pos(invalid_type("floating point `" + message_float(d) + "`", "u64"), i);
        return false;
    }
    if (i != key.size()) {
        err = quotes;
        return false;
    }
    return true;
}

template <class T>
bool read(const Json& j, T& out, std::string& err) {
    // The branch is chosen at compile time by the type of `out`, and containers call back into
    // read() for their elements. A shared part is read into a plain container and assigned once at
    // the end, so a failure leaves the old contents in place.
    if constexpr (detail::SharedPart<T>) {
        typename T::container_type items;
        if (!read(j, items, err)) return false;
        out = std::move(items);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) {
            err = invalid_type_of(j, "a boolean");
            return false;
        }
        out = j.get<bool>();
        return true;
    } else if constexpr (std::is_same_v<T, char32_t>) {
        if (!j.is_string()) {
            err = invalid_type_of(j, "a character");
            return false;
        }
        const auto c = single_char(j.get_ref<const std::string&>());
        if (!c) {
            // Text of the wrong length is an invalid value, not an invalid type, because a string
            // is the right kind of node.
            err = invalid_value(describe_value(j), "a character");
            return false;
        }
        out = *c;
        return true;
    } else if constexpr (detail::is_integer_v<T>) {
        return read_integer(j, out, err, detail::integer_kind_name<T>());
    } else if constexpr (std::is_floating_point_v<T>) {
        return read_float(j, out, err);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) {
            err = invalid_type_of(j, "a string");
            return false;
        }
        out = j.get_ref<const std::string&>();
        return true;
    } else if constexpr (detail::is_optional<T>::value) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        // The value is read aside and moved in only on success, so a failed read does not leave
        // the optional holding a half-read value.
        auto v = blank<typename T::value_type>();
        if (!read(j, v, err)) return false;
        out = std::move(v);
        return true;
    } else if constexpr (detail::is_vector<T>::value) {
        if (!j.is_array()) {
            err = invalid_type_of(j, "a sequence");
            return false;
        }
        out.clear();
        out.reserve(j.size());
        for (const auto& e : j) {
            auto v = blank<typename T::value_type>();
            if (!read(e, v, err)) {
                // Only elements that were read are in `out`, so its size is the index of the one
                // that failed.
                add_index(err, out.size());
                return false;
            }
            out.push_back(std::move(v));
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
        if (!j.is_array()) {
            err = invalid_type_of(j, "a sequence");
            return false;
        }
        out.clear();
        // A counter of its own is needed because duplicates collapse in the set: for ["a", "a", 5]
        // the set holds one entry when index 2 fails.
        std::size_t i = 0;
        for (const auto& e : j) {
            if (!e.is_string()) {
                err = invalid_type_of(e, "a string");
                add_index(err, i);
                return false;
            }
            ++i;
            out.insert(e.get_ref<const std::string&>());
        }
        return true;
    } else if constexpr (detail::is_std_array<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        const std::string expected = "an array of length " + std::to_string(n);
        // read_fixed calls the lambda only with indexes below `n`, which keeps out[i] in bounds.
        return read_fixed(j, n, expected, err,
                          [&](std::size_t i, const Json& e) { return read(e, out[i], err); });
    } else if constexpr (detail::is_pair<T>::value) {
        return read_fixed(j, 2, "a tuple of size 2", err, [&](std::size_t i, const Json& e) {
            return i == 0 ? read(e, out.first, err) : read(e, out.second, err);
        });
    } else if constexpr (std::is_same_v<T, GainPoint>) {
        // A gain point is stored as a two-element list, offset first and gain second, and not as
        // an object with names.
        return read_fixed(j, 2, "a tuple of size 2", err, [&](std::size_t i, const Json& e) {
            return i == 0 ? read(e, out.offset, err) : read(e, out.gain_db, err);
        });
    } else if constexpr (std::is_same_v<T, std::map<std::string, double>>) {
        if (!j.is_object()) {
            err = invalid_type_of(j, "a map");
            return false;
        }
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            double v = 0;
            if (!it.value().is_number() && !it.value().is_null()) {
                err = invalid_type_of(it.value(), "f64");
                add_place(err, it.key(), false);
                return false;
            }
            // Just numbers and null get this far, and read_float takes both. A null stays in this
            // map as NaN, whereas the float map below drops it.
            if (!read_float(it.value(), v, err)) return false;
            // The tree's objects are sorted by key in the same order as the target map, so the end
            // is the right hint for each insertion.
            out.emplace_hint(out.end(), it.key(), v);
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::map<std::string, float>>) {
        // Plug-in parameters: null and values beyond the float range are
        // dropped without a word.
        if (!j.is_object()) {
            err = invalid_type_of(j, "a map");
            return false;
        }
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            const Json& v = it.value();
            if (v.is_null()) continue;
            if (!v.is_number()) {
                err = invalid_type_of(v, "f64");
                add_place(err, it.key(), false);
                return false;
            }
            const float f = nearest_f32(v.get<double>());
            // The test comes after the narrowing, so a number that is finite as a double but not
            // as a float is left out as well.
            if (std::isfinite(f)) out.emplace_hint(out.end(), it.key(), f);
        }
        return true;
    } else if constexpr (detail::is_id_map<T>::value) {
        if (!j.is_object()) {
            err = invalid_type_of(j, "a map");
            return false;
        }
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::uint64_t id = 0;
            // A malformed key adds no step of its own: the place ends at the map, and only a bad
            // value gets the key in brackets, as in "[12]".
            if (!read_id_key(it.key(), id, err)) return false;
            auto v = blank<typename T::mapped_type>();
            if (!read(it.value(), v, err)) {
                add_place(err, it.key(), true);
                return false;
            }
            // Keys arrive in text order, "10" ahead of "9", so the end of the map would be a wrong
            // hint for the numeric order here.
            out.insert_or_assign(id, std::move(v));
        }
        return true;
    } else if constexpr (std::is_same_v<T, ClipContent>) {
        return read_content(j, out, err);
    } else if constexpr (UnitEnum<T>) {
        return read_unit_enum(j, out, err);
    } else if constexpr (Described<T>) {
        return read_record(j, out, err);
    } else {
        // Whatever fits no branch above must have a read_data_variant overload; a new type without
        // one stops the build.
        return read_data_variant(j, out, err);
    }
}

bool read_content(const Json& j, ClipContent& out, std::string& err) {
    // The order must match the switch below, where the last name falls to the default arm.
    static constexpr std::array<std::string_view, 3> names = {"Audio", "Midi", "Video"};
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, names, index, data, err)) return false;
    if (!struct_data(data, err)) return false;
    switch (index) {
        case 0: {
            // Each arm reads into a local of its own type and replaces `out` only when the whole
            // content was read, so the old alternative survives a failure.
            AudioContent a;
            if (!read_object_form(*data, a, err)) return false;
            out = std::move(a);
            return true;
        }
        case 1: {
            MidiContent m;
            if (!read_object_form(*data, m, err)) return false;
            out = std::move(m);
            return true;
        }
        default: {
            VideoContent v;
            if (!read_object_form(*data, v, err)) return false;
            out = std::move(v);
            return true;
        }
    }
}

// ---- enumerations with data of the other records ----------------------------

template <class T>
bool read_newtype(const Json* data, T& out, std::string& err) {
    // The order of the two operands matters: newtype_data refuses the null pointer before it is
    // dereferenced.
    return newtype_data(data, err) && read(*data, out, err);
}

bool read_data_variant(const Json& j, Route& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, route_names, index, data, err)) return false;
    switch (index) {
        // `out` is set before the data is checked, so it may have changed even when this returns
        // false. The caller has to go by the result and not by the value.
        case 0: out = Route::none(); return unit_data(data, err);
        case 1: out = Route::main(); return unit_data(data, err);
        case 2: {
            std::uint64_t bus = 0;
            if (!read_newtype(data, bus, err)) return false;
            out = Route::bus(bus);
            return true;
        }
        default: {
            std::string name;
            if (!read_newtype(data, name, err)) return false;
            out = Route::hardware(std::move(name));
            return true;
        }
    }
}

bool read_data_variant(const Json& j, ChannelFormat& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, channel_format_names, index, data, err)) return false;
    // The last name is the one variant with data, and the others are cast straight to the kind, so
    // their order must follow the Kind values. Adding a name after the last one would turn the
    // former last into a variant without data.
    if (index + 1 < channel_format_names.size()) {
        out = ChannelFormat::of(static_cast<ChannelFormat::Kind>(index));
        return unit_data(data, err);
    }
    // The order is checked here only for fitting into 8 bits.
    std::uint8_t order = 0;
    if (!read_newtype(data, order, err)) return false;
    out = ChannelFormat::ambisonics(order);
    return true;
}

bool read_data_variant(const Json& j, AutoParam& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, auto_param_names, index, data, err)) return false;
    switch (index) {
        case 0: out = AutoParam::volume(); return unit_data(data, err);
        case 2: out = AutoParam::mute(); return unit_data(data, err);
        case 6: {
            if (!struct_data(data, err)) return false;
            detail::PluginRef ref;
            if (!read_object_form(*data, ref, err)) return false;
            out = AutoParam::plugin(ref.slot, std::move(ref.param));
            return true;
        }
        default: {
            // Indexes 1, 3, 4 and 5 share this arm because each carries one 8-bit number; 300 is
            // refused by the integer reader before any of them is built.
            std::uint8_t n = 0;
            if (!read_newtype(data, n, err)) return false;
            if (index == 1) out = AutoParam::pan(n);
            else if (index == 3) out = AutoParam::send_level(n);
            else if (index == 4) out = AutoParam::send_pan(n);
            else out = AutoParam::send_mute(n);
            return true;
        }
    }
}

bool read_data_variant(const Json& j, CtrlKind& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, ctrl_kind_names, index, data, err)) return false;
    // Only these two variants carry a number. The other three take the unit path below, where an
    // index that is neither 1 nor 2 becomes program().
    if (index == 0 || index == 3) {
        std::uint8_t n = 0;
        if (!read_newtype(data, n, err)) return false;
        out = index == 0 ? CtrlKind::cc(n) : CtrlKind::poly_pressure(n);
        return true;
    }
    out = index == 1 ? CtrlKind::pitch_bend() : index == 2 ? CtrlKind::channel_pressure() : CtrlKind::program();
    return unit_data(data, err);
}

bool read_data_variant(const Json& j, GridValue& out, std::string& err) {
    std::size_t index = 0;
    const Json* data = nullptr;
    if (!read_variant_form(j, grid_value_names, index, data, err)) return false;
    switch (index) {
        case 0: {
            if (!struct_data(data, err)) return false;
            GridValue::Note n{};
            if (!read_object_form(*data, n, err)) return false;
            out = GridValue{n};
            return true;
        }
        case 1: {
            double secs = 0;
            if (!read_newtype(data, secs, err)) return false;
            out = GridValue::seconds(secs);
            return true;
        }
        default: {
            // Frames and samples share a signed reader, so negative counts are accepted here.
            std::int64_t n = 0;
            if (!read_newtype(data, n, err)) return false;
            out = index == 2 ? GridValue::frames(n) : GridValue::samples(n);
            return true;
        }
    }
}

}  // namespace

namespace {

// The session and, on failure, the place and the message.
std::expected<Session, std::string> read_session_value(const nlohmann::json& value) {
    Session s;
    std::string err;
    // The partly filled session is dropped on failure; just the marked error text leaves the
    // function.
    if (!read(value, s, err)) return std::unexpected(std::move(err));
    return s;
}

}  // namespace

std::expected<Session, std::string> session_from_value(const nlohmann::json& value) {
    auto session = read_session_value(value);
    // The message is copied into a new string because the view points into the local `session`,
    // which ends with this return.
    if (!session) return std::unexpected(std::string(split_place(session.error()).second));
    return session;
}

namespace {

// Text that does not parse: an empty file (a copy that never came, a full
// disk), else the parser's words after ours.
SessionLoadError unreadable_document(std::string_view text, std::string_view detail) {
    // Text made up only of these four whitespace characters counts as empty, not as damaged.
    if (text.find_first_not_of(" \t\n\r") == std::string_view::npos)
        return SessionLoadError::not_session("the file is empty");
    return SessionLoadError::not_session(fmt::format("the file is not a session document or is damaged ({})", detail));
}

// Every load ends here: values out of range are brought in (and said), then
// the repair.
void finish_load(Session& session, std::vector<std::string>* notes) {
    // The lines are gathered even when nobody asked for them, because the range steps have to run
    // either way. `notes` is replaced, not added to, so after a load without corrections it is
    // empty.
    std::vector<std::string> said;
    if (std::optional<std::string> rate = bring_sample_rate_into_range(session)) said.push_back(std::move(*rate));
    for (std::string& text : bring_positions_into_range(session)) said.push_back(std::move(text));
    if (notes) *notes = std::move(said);
    session.repair_after_load();
}

}  // namespace

std::expected<Session, SessionLoadError> load_session(const nlohmann::json& root) {
    return load_session(root, nullptr);
}

std::expected<Session, SessionLoadError> load_session(const nlohmann::json& root, std::vector<std::string>* notes) {
    const auto version = document_format_version(root);
    // This also covers a root that is no object and a version that is negative, fractional or
    // text.
    if (!version) return std::unexpected(SessionLoadError::not_session("missing format_version"));
    // Tested before the session is read, so a newer document is reported as too new and not by
    // whichever of its fields fails first. Versions 0 and 1 both go on.
    if (*version >= 2) {
        const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
        // Capped before the narrowing cast: 5000000000 is reported as 4294967295, where a plain
        // cast would give 705032704.
        return std::unexpected(SessionLoadError::too_new(static_cast<std::uint32_t>(std::min(*version, limit))));
    }
    // The failure in the system's words, naming the field.
    auto session = read_session_value(root);
    if (!session) {
        // Both views point into session.error(), so they have to be used up before `session` goes
        // out of scope.
        const auto [place, message] = split_place(session.error());
        return std::unexpected(SessionLoadError::not_session(base::messages::plain_words(place, message)));
    }
    finish_load(*session, notes);
    // The local has another error type than the result, so the session is moved out of it by hand
    // and not returned as it stands.
    return std::move(*session);
}

std::expected<Session, SessionLoadError> load_session(std::string_view text) { return load_session(text, nullptr); }

std::expected<Session, SessionLoadError> load_session(std::string_view text, std::vector<std::string>* notes) {
    // Every document that reads is read straight from the text. One that
    // fails, or that the one-pass reader cannot take (a key given twice),
    // goes through the tree, whose key order decides which failure of
    // several is reported.
    const auto first = text.find_first_not_of(" \t\n\r");
    // Only an object can be a session here. Other text goes to the tree, where an array or a
    // single value ends as a missing format_version.
    if (first != std::string_view::npos && text[first] == '{') {
        if (auto session = session_from_text(text)) {
            // This path learns the version only after reading everything. A newer document that
            // fails in the reader falls through to the tree, which looks at the version first.
            if (session->format_version >= 2)
                return std::unexpected(SessionLoadError::too_new(session->format_version));
            finish_load(*session, notes);
            return std::move(*session);
        }
    }
    // The text is gone through a second time only when the quick path gave no session. `notes` has
    // not been touched at this point, since only finish_load writes to it.
    auto tree = base::parse_json(text);
    if (!tree) return std::unexpected(unreadable_document(text, tree.error().message()));
    return load_session(*tree, notes);
}

// Skips the one-pass reader for every text, so its outcome comes from the tree alone, and
// corrections made during the load are not handed back.
std::expected<Session, SessionLoadError> load_session_from_tree(std::string_view text) {
    auto tree = base::parse_json(text);
    if (!tree) return std::unexpected(unreadable_document(text, tree.error().message()));
    return load_session(*tree);
}

std::optional<std::uint64_t> document_format_version(const nlohmann::json& root) {
    if (!root.is_object()) return std::nullopt;
    const auto it = root.find("format_version");
    if (it == root.end()) return std::nullopt;
    // Returned in the full 64 bits, which leaves the narrowing to the caller. A version written as
    // 1.0 is a floating number and counts as absent.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // A tree built in code may hold a non-negative value as signed.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace wavelark::model
