/*
 * Turns model values into JSON on the caller's JsonWriter, picking the form from the static type
 * at compile time. Everything enters through write, which calls itself for the contents of
 * containers, pairs and optionals. For a described record it passes a WriteVisitor to describe,
 * and the visitor's field calls lead back into write. Types that no branch claims go to the
 * write_data_variant overloads, which use write for their payloads. The JsonWriter is the only
 * shared state, so the order of calls is the order of the output and a key must be followed
 * directly by its value.
 */
#pragma once
// The record text writer of session documents and clip group files: keys in
// declaration order, 32-bit floats at their own width, floats that are not
// finite and absent optionals as null, maps keyed by ids as objects with the
// ids in decimal in ascending numeric order. Driven by the record
// descriptions; the enumerations with data are written by hand in
// text_writer.cpp.

#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/describe.hpp"
#include "kinds.hpp"

namespace wavelark::model::text {

// Declared ahead of WriteVisitor because its calls depend on template types: for a bool or
// std::string member, argument-dependent lookup would not search this namespace, and a later
// definition would not be found.
template <class T>
void write(base::JsonWriter& w, const T& v);

// Tells whether a field is left out. A rule that does not fit the member's type, such as
// when_empty on a number, leaves the field in.
template <class M>
bool omitted(const M& m, fields::Omit omit) {
    switch (omit) {
        case fields::Omit::never: return false;
        case fields::Omit::when_empty:
            // The whole switch is compiled for every member type, whichever rule is passed, so the
            // call must be discarded for types without empty().
            if constexpr (requires { m.empty(); }) return m.empty();
            return false;
        case fields::Omit::when_false:
            if constexpr (std::is_same_v<M, bool>) return !m;
            return false;
        case fields::Omit::when_absent:
            if constexpr (detail::is_optional<M>::value) return !m.has_value();
            return false;
    }
    return false;
}

// Receives the calls that describe makes for one record. It holds references only, so it must not
// outlive the writer or the record.
template <class R>
struct WriteVisitor {
    base::JsonWriter& w;
    const R& r;

    // The record's name does not appear in the output, and write has already opened the object.
    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m) {
        w.key(k);
        write(w, r.*m);
    }
    // The default value is ignored: a field equal to its default is still written unless the omit
    // rule drops it.
    template <class M, class D>
    void field(std::string_view k, M R::*m, D&&, fields::Omit omit = fields::Omit::never) {
        // This test comes before the key, since a key without a value would break the JSON.
        if (omitted(r.*m, omit)) return;
        w.key(k);
        write(w, r.*m);
    }
    // Forwards to the two-argument field, so no omit rule applies here.
    template <class M, class D>
    void object_default(std::string_view k, M R::*m, D&&) { field(k, m); }
    void usize_field(std::string_view k, std::uint64_t R::*m) {
        w.key(k);
        w.u64(r.*m);
    }
};

// The enumerations with data.
void write_data_variant(base::JsonWriter& w, const ClipContent& content);
void write_data_variant(base::JsonWriter& w, const CtrlKind& kind);
void write_data_variant(base::JsonWriter& w, const Route& route);
void write_data_variant(base::JsonWriter& w, const ChannelFormat& format);
void write_data_variant(base::JsonWriter& w, const AutoParam& param);
void write_data_variant(base::JsonWriter& w, const GridValue& grid);

// The first matching branch wins, so the order of the tests matters for a type that meets more
// than one.
template <class T>
void write(base::JsonWriter& w, const T& v) {
    if constexpr (detail::SharedPart<T>) {
        // A shared part with value() is written as what it holds, with no trace of the sharing;
        // one without is written as an array of its elements.
        if constexpr (requires { v.value(); }) {
            write(w, v.value());
        } else {
            w.begin_array();
            for (const auto& e : v) write(w, e);
            w.end_array();
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, char32_t>) {
        // A character becomes a one-character UTF-8 string rather than its code number: U+0041
        // gives "A".
        std::string s;
        base::utf8_append(s, v);
        w.str(s);
    } else if constexpr (detail::is_integer_v<T>) {
        if constexpr (std::is_signed_v<T>)
            w.i64(v);
        else
            w.u64(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.f64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.str(v);
    } else if constexpr (detail::is_optional<T>::value) {
        if (v)
            write(w, *v);
        else
            w.null();
    } else if constexpr (std::is_same_v<T, GainPoint>) {
        // The two values are told apart by position alone, offset first, so their order is part of
        // the format.
        w.begin_array();
        w.i64(v.offset);
        w.f32(v.gain_db);
        w.end_array();
    } else if constexpr (detail::is_pair<T>::value) {
        w.begin_array();
        write(w, v.first);
        write(w, v.second);
        w.end_array();
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value ||
                         std::is_same_v<T, std::set<std::string>>) {
        w.begin_array();
        for (const auto& e : v) write(w, e);
        w.end_array();
    } else if constexpr (detail::is_text_map<T>::value) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            write(w, e);
        }
        w.end_object();
    } else if constexpr (detail::is_id_map<T>::value) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            // JSON keys are strings, so id 7 becomes "7". The map's own order is kept; sorting the
            // texts would put "10" before "2".
            w.key(std::to_string(k));
            write(w, e);
        }
        w.end_object();
    } else if constexpr (fields::UnitEnum<T>) {
        const auto names = fields::variant_names(fields::Tag<T>{});
        // The enumerator's value is the index into the names, so both must run in the same order
        // from 0. A value past the end gives an empty string.
        const auto i = static_cast<std::size_t>(v);
        w.str(i < names.size() ? names[i] : std::string_view{});
    } else if constexpr (fields::Described<T>) {
        w.begin_object();
        WriteVisitor<T> visitor{w, v};
        describe(visitor, fields::Tag<T>{});
        w.end_object();
    } else {
        write_data_variant(w, v);
    }
}

}  // namespace wavelark::model::text
