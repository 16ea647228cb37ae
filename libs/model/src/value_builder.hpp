/*
 * Converts a model value to Json by choosing a branch from its type at compile time. For a
 * described record, build() passes a ValueVisitor to the record's describe function, which calls
 * back for the fields; those callbacks call build() again, so nested records and containers
 * recurse down to plain values. Routes, channel formats and grid values are handed to their
 * to_value overloads, some of which come back to build() for their parts.
 */
#pragma once
// Builds JSON values from records by their descriptions: one key per field
// (a key that the description leaves out when absent is left out here too),
// 32-bit floats widened, non-finite floats and absent optionals as null.

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "wavelark/model/describe.hpp"
#include "wavelark/model/value.hpp"
#include "kinds.hpp"

namespace wavelark::model::values {

using base::Json;

// Declared ahead because the visitor and build() call each other. Argument-dependent lookup would
// not find build() for a float or a std::string.
template <class T>
Json build(const T& v);

// Holds only references, so it must not outlive the record or the Json object it fills.
template <class R>
struct ValueVisitor {
    Json& out;
    const R& r;

    // The record's name is ignored; the resulting object does not say which type it came from.
    void record(std::string_view) {}
    template <class M>
    void field(std::string_view k, M R::*m) { out[std::string(k)] = build(r.*m); }
    // The default passed by the description is ignored, so a field that equals its default is
    // still written.
    template <class M, class D>
    void field(std::string_view k, M R::*m, D&&, fields::Omit omit = fields::Omit::never) {
        // Only the keys left out when absent are left out of values; the
        // others (an empty effect list, a false flag) belong to files.
        if constexpr (detail::is_optional<M>::value)
            if (omit == fields::Omit::when_absent && !(r.*m)) return;
        out[std::string(k)] = build(r.*m);
    }
    // Uses the two-argument field, which has no omission rule, so the key is always present.
    template <class M, class D>
    void object_default(std::string_view k, M R::*m, D&&) { field(k, m); }
    void usize_field(std::string_view k, std::uint64_t R::*m) { out[std::string(k)] = r.*m; }
};

template <class T>
Json build(const T& v) {
    // Shared parts are unwrapped first, either as a single value or as a list, so sharing leaves
    // no trace in the output.
    if constexpr (detail::SharedPart<T>) {
        if constexpr (requires { v.value(); }) {
            return build(v.value());
        } else {
            Json a = Json::array();
            for (const auto& e : v) a.push_back(build(e));
            return a;
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        return v;
    } else if constexpr (detail::is_integer_v<T>) {
        // Non-negative numbers are stored as unsigned even from signed types, as the nlohmann
        // parser does. A 5 has the same Json number type whichever integer type it came from.
        if constexpr (std::is_signed_v<T>) {
            if (v < 0) return static_cast<std::int64_t>(v);
            return static_cast<std::uint64_t>(v);
        } else {
            return static_cast<std::uint64_t>(v);
        }
    } else if constexpr (std::is_same_v<T, float>) {
        return f32_value(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return f64_value(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v;
    } else if constexpr (detail::is_optional<T>::value) {
        // Covers optionals whose key was not omitted by the visitor, and those inside containers.
        if (!v) return nullptr;
        return build(*v);
    } else if constexpr (detail::is_pair<T>::value) {
        return Json::array({build(v.first), build(v.second)});
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value ||
                         std::is_same_v<T, std::set<std::string>>) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(build(e));
        return a;
    } else if constexpr (detail::is_text_map<T>::value) {
        Json o = Json::object();
        for (const auto& [k, e] : v) o[k] = build(e);
        return o;
    } else if constexpr (detail::is_id_map<T>::value) {
        // JSON keys are strings, so id 12 becomes the key "12".
        Json o = Json::object();
        for (const auto& [k, e] : v) o[std::to_string(k)] = build(e);
        return o;
    } else if constexpr (std::is_same_v<T, Route> || std::is_same_v<T, ChannelFormat> ||
                         std::is_same_v<T, GridValue>) {
        return to_value(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return path_value_lossy(v);
    } else if constexpr (fields::UnitEnum<T>) {
        return std::string(fields::variant_names(fields::Tag<T>{})[static_cast<std::size_t>(v)]);
    } else {
        // The condition depends on T, so it fails only when build() is used with a type that no
        // branch handles.
        static_assert(fields::Described<T>, "no value builder for this type");
        Json o = Json::object();
        ValueVisitor<T> visitor{o, v};
        describe(visitor, fields::Tag<T>{});
        return o;
    }
}

}  // namespace wavelark::model::values
