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
// The lexer, the record visitors and the places of failures are base's
// (json_record.hpp); this file adds the session's own kinds of values.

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

#include "wavelark/base/json_record.hpp"
#include "wavelark/model/describe.hpp"
#include "kinds.hpp"
#include "messages.hpp"

namespace wavelark::model::text {

using fields::Omit;
using fields::Tag;

using base::record::Lexer;
using base::record::Number;
using base::record::read_enum;
using base::record::read_fixed;
using base::record::read_float;
using base::record::read_integer;
using base::record::read_map;
using base::record::read_seq;
using base::record::read_variant_name;
using base::record::VariantKind;

using messages::invalid_length;
using messages::invalid_type;
using messages::invalid_value;
using messages::message_float;
using messages::message_string;
using messages::nearest_f32;
using messages::unknown_variant;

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

class Reader : public base::record::Lexer {
public:
    using Lexer::Lexer;

    // Session documents: the body of a variant with fields is an object
    // only, as the value-tree reader takes it.
    bool object_bodies_only = false;

    // The hooks of the shared record reader.
    template <class R, class V>
    static void walk(V& v) { describe(v, Tag<R>{}); }
    template <class T>
    bool read(T& out) { return text::read(*this, out); }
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

// A record in either form; `expected` names it in an invalid-type failure.
template <class R>
bool read_record(Reader& rd, R& r, std::string_view expected) {
    return base::record::read_record(rd, r, {expected, struct_len_text<R>()});
}

// A number in quotes as a map key; the reader stands at the opening quote.
bool read_id_key(Reader& rd, std::uint64_t& out);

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
bool read(Reader& rd, T& out) {
    if constexpr (detail::SharedPart<T>) {
        typename T::container_type items;
        if (!read(rd, items)) return false;
        out = std::move(items);
        return true;
    } else if constexpr (std::is_same_v<T, char32_t>) {
        return read_char(rd, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return base::record::read_bool(rd, out);
    } else if constexpr (detail::is_integer_v<T>) {
        return read_integer(rd, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        return read_float(rd, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return base::record::read_string(rd, out);
    } else if constexpr (std::is_same_v<T, StateText>) {
        std::optional<std::string> text;
        if (!read(rd, text)) return false;
        out = std::move(text);
        return true;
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
        return read_seq(rd, "a sequence", [&](std::size_t) {
            out.push_back(blank<typename T::value_type>());
            return read(rd, out.back());
        });
    } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
        out.clear();
        std::string item;
        return read_seq(rd, "a sequence", [&](std::size_t) {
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
    if (auto done = base::record::read_whole(rd, [&](Reader& r) { return read(r, out); }); !done)
        return std::unexpected(std::move(done.error()));
    return out;
}

// The records that clip group files and sessions share are read by readers
// instantiated once, in clip_group.cpp.
extern template bool read<Clip>(Reader&, Clip&);
extern template bool read<Insert>(Reader&, Insert&);
extern template bool read<Sequence>(Reader&, Sequence&);

}  // namespace wavelark::model::text
