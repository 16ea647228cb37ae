#pragma once
// The record text writer of clip group files: keys in declaration order,
// 32-bit floats at their own width, floats that are not finite and absent
// optionals as null, maps keyed by ids as objects with the ids in decimal in
// ascending numeric order. Driven by the record descriptions.

#include <map>
#include <string>
#include <type_traits>

#include "wavelark/base/json.hpp"
#include "wavelark/model/describe.hpp"
#include "kinds.hpp"

namespace wavelark::model::text {

template <class T>
void write(base::JsonWriter& w, const T& v);

template <class M>
bool omitted(const M& m, fields::Omit omit) {
    switch (omit) {
        case fields::Omit::never: return false;
        case fields::Omit::when_empty:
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

template <class R>
struct WriteVisitor {
    base::JsonWriter& w;
    const R& r;

    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m) {
        w.key(k);
        write(w, r.*m);
    }
    template <class M, class D>
    void field(std::string_view k, M R::*m, D&&, fields::Omit omit = fields::Omit::never) {
        if (omitted(r.*m, omit)) return;
        w.key(k);
        write(w, r.*m);
    }
    template <class M, class D>
    void object_default(std::string_view k, M R::*m, D&&) { field(k, m); }
    void usize_field(std::string_view k, std::uint64_t R::*m) {
        w.key(k);
        w.u64(r.*m);
    }
};

void write_content(base::JsonWriter& w, const ClipContent& content);
void write_ctrl_kind(base::JsonWriter& w, const CtrlKind& kind);

template <class T>
void write(base::JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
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
        w.begin_array();
        w.i64(v.offset);
        w.f32(v.gain_db);
        w.end_array();
    } else if constexpr (detail::is_pair<T>::value) {
        w.begin_array();
        write(w, v.first);
        write(w, v.second);
        w.end_array();
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value) {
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
            w.key(std::to_string(k));
            write(w, e);
        }
        w.end_object();
    } else if constexpr (std::is_same_v<T, ClipContent>) {
        write_content(w, v);
    } else if constexpr (std::is_same_v<T, CtrlKind>) {
        write_ctrl_kind(w, v);
    } else if constexpr (fields::UnitEnum<T>) {
        w.str(fields::variant_names(fields::Tag<T>{})[static_cast<std::size_t>(v)]);
    } else {
        static_assert(fields::Described<T>, "no text writer for this type");
        w.begin_object();
        WriteVisitor<T> visitor{w, v};
        describe(visitor, fields::Tag<T>{});
        w.end_object();
    }
}

}  // namespace wavelark::model::text
