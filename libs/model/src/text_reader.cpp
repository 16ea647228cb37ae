// The readers of the session's enumerations with data and of the few
// fields with rules of their own, on the shared record reader of base.

#include "text_reader.hpp"

#include "wavelark/base/json_scan.hpp"
#include "wavelark/base/text.hpp"
#include "variant_records.hpp"

namespace wavelark::model::text {

namespace {

// Plain range checks, so a byte above 127, negative where char is signed, just answers false;
// std::isdigit would need a cast first.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- fields with rules of their own -----------------------------------------

bool read_id_key(Reader& rd, std::uint64_t& out) {
    // The reader stands after the opening quote; the number must follow it
    // at once and be closed by the quote at once. A key that holds no number
    // is a failure of the map, placed where the map's reading stops (after
    // any blanks), like a record failure.
    char c = 0;
    // A minus sign passes this check too, which leaves the verdict on a negative key to
    // read_integer rather than to the message below.
    if (!rd.peek(c) || !(is_digit(c) || c == '-'))
        return rd.custom("invalid value: expected key to be a number in quotes");
    if (!read_integer(rd, out)) return false;
    if (!rd.peek(c) || c != '"') return rd.peek_error("expected `\"`");
    rd.eat();
    return true;
}

// Each body is read into a fresh local and moved into `out` only once it is complete, so a body
// that fails halfway leaves the old content in place. The assignment happens inside the callback,
// before read_enum itself returns.
bool read_content(Reader& rd, ClipContent& out) {
    // The position in this list is the index handed to the callback: `kinds` and the switch cases
    // must keep the same order.
    static constexpr std::array<std::string_view, 3> names = {"Audio", "Midi", "Video"};
    static constexpr std::array<VariantKind, 3> kinds = {VariantKind::Struct, VariantKind::Struct,
                                                         VariantKind::Struct};
    std::size_t index = 0;
    return read_enum(rd, names, kinds, index, [&](std::size_t i) {
        switch (i) {
            case 0: {
                AudioContent a;
                if (!read_variant_body(rd, a)) return false;
                out = std::move(a);
                return true;
            }
            case 1: {
                MidiContent m;
                if (!read_variant_body(rd, m)) return false;
                out = std::move(m);
                return true;
            }
            default: {
                VideoContent v;
                if (!read_variant_body(rd, v)) return false;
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
    // One buffer serves both variants that carry a number, Cc and PolyPressure; for the other
    // three the switch never looks at it.
    std::uint8_t number = 0;
    if (!read_enum(rd, names, kinds, index, [&](std::size_t) { return read(rd, number); })) return false;
    // Reached only after the whole value was read, so a failure above leaves `out` as it was.
    switch (index) {
        case 0: out = CtrlKind::cc(number); break;
        case 1: out = CtrlKind::pitch_bend(); break;
        case 2: out = CtrlKind::channel_pressure(); break;
        case 3: out = CtrlKind::poly_pressure(number); break;
        default: out = CtrlKind::program(); break;
    }
    return true;
}

namespace {

// An object keyed by text; `value(key)` reads each member's value.
template <class M, class F>
bool read_text_keyed(Reader& rd, M& out, F&& value) {
    // Emptied before reading starts: if a later member fails, the caller is left with the members
    // read up to there, not with the former map.
    out.clear();
    std::string key;
    return read_map(
        rd,
        [&] {
            // The same buffer is used for every member, so `value` gets a reference that holds
            // only until the next key; the callers' insert_or_assign copies it into the map.
            key.clear();
            return rd.string(key);
        },
        [&] { return value(key); });
}

}  // namespace

// Plug-in parameters: null, and numbers beyond the 32-bit range, are dropped;
// an id given twice keeps its later value.
bool read_params(Reader& rd, std::map<std::string, float>& out) {
    return read_text_keyed(rd, out, [&](const std::string& key) {
        char c = 0;
        // The first character picks the case: after an `n` the rest must be exactly `ull`, so
        // `nil` fails instead of counting as null.
        if (rd.peek_ws(c) && c == 'n') {
            rd.eat();
            if (!rd.ident("ull")) return false;
            // Erasing, not just skipping, lets the later value win: {"a": 1, "a": null} ends
            // without "a".
            out.erase(key);
            return true;
        }
        // Anything that can't start a number, such as true or a quoted "1", is refused here by
        // type before read_float sees it.
        if (rd.at_end() || !(c == '-' || is_digit(c))) return rd.peek_invalid_type("f64");
        double v = 0;
        if (!read_float(rd, v)) return false;
        const float f = nearest_f32(v);
        // The check comes after narrowing: 1e39 is finite as a double but above the largest float,
        // about 3.4e38, so it drops the key and any earlier value for it.
        if (std::isfinite(f))
            out.insert_or_assign(key, f);
        else
            out.erase(key);
        return true;
    });
}

// ---- the enumerations with data of session documents -------------------------

bool read_data_variant(Reader& rd, Route& out) {
    using K = VariantKind;
    static constexpr std::array<K, 4> kinds = {K::Unit, K::Unit, K::Newtype, K::Newtype};
    std::size_t index = 0;
    std::uint64_t bus = 0;
    std::string name;
    // The payload goes into a local chosen by index, 2 for the bus number and 3 for the name; the
    // route is built from it only after read_enum succeeds.
    if (!read_enum(rd, fields::route_names, kinds, index,
                   [&](std::size_t i) { return i == 2 ? read(rd, bus) : read(rd, name); }))
        return false;
    switch (index) {
        case 0: out = Route::none(); break;
        case 1: out = Route::main(); break;
        case 2: out = Route::bus(bus); break;
        default: out = Route::hardware(std::move(name)); break;
    }
    return true;
}

bool read_data_variant(Reader& rd, ChannelFormat& out) {
    // Built once, on the first call, with its length taken from the name table so the two can't
    // differ in size. The last name is the one variant with a payload, so a new plain format has
    // to go before it.
    static const std::vector<VariantKind> kinds = [] {
        std::vector<VariantKind> k(fields::channel_format_names.size(), VariantKind::Unit);
        k.back() = VariantKind::Newtype;
        return k;
    }();
    std::size_t index = 0;
    std::uint8_t order = 0;
    if (!read_enum(rd, fields::channel_format_names, kinds, index, [&](std::size_t) { return read(rd, order); }))
        return false;
    // The cast relies on the names standing in the order of ChannelFormat::Kind. With ten names,
    // indexes 0 to 8 would be cast and 9 would take the order just read.
    if (index + 1 < fields::channel_format_names.size())
        out = ChannelFormat::of(static_cast<ChannelFormat::Kind>(index));
    else
        out = ChannelFormat::ambisonics(order);
    return true;
}

bool read_data_variant(Reader& rd, AutoParam& out) {
    using K = VariantKind;
    static constexpr std::array<K, 7> kinds = {K::Unit, K::Newtype, K::Unit, K::Newtype,
                                               K::Newtype, K::Newtype, K::Struct};
    std::size_t index = 0;
    std::uint8_t n = 0;
    detail::PluginRef ref;
    // Index 6 is the only variant with named fields; the four Newtype variants share `n`, and the
    // switch tells them apart.
    if (!read_enum(rd, fields::auto_param_names, kinds, index,
                   [&](std::size_t i) { return i == 6 ? read_variant_body(rd, ref) : read(rd, n); }))
        return false;
    switch (index) {
        case 0: out = AutoParam::volume(); break;
        case 1: out = AutoParam::pan(n); break;
        case 2: out = AutoParam::mute(); break;
        case 3: out = AutoParam::send_level(n); break;
        case 4: out = AutoParam::send_pan(n); break;
        case 5: out = AutoParam::send_mute(n); break;
        default: out = AutoParam::plugin(ref.slot, std::move(ref.param)); break;
    }
    return true;
}

bool read_data_variant(Reader& rd, GridValue& out) {
    using K = VariantKind;
    static constexpr std::array<K, 4> kinds = {K::Struct, K::Newtype, K::Newtype, K::Newtype};
    std::size_t index = 0;
    GridValue::Note note{};
    double secs = 0;
    std::int64_t count = 0;
    if (!read_enum(rd, fields::grid_value_names, kinds, index, [&](std::size_t i) {
            if (i == 0) return read_variant_body(rd, note);
            // Frames and samples both land in `count`; only the index separates them afterwards.
            return i == 1 ? read(rd, secs) : read(rd, count);
        }))
        return false;
    switch (index) {
        case 0: out = GridValue{note}; break;
        case 1: out = GridValue::seconds(secs); break;
        case 2: out = GridValue::frames(count); break;
        default: out = GridValue::samples(count); break;
    }
    return true;
}

// One Unicode scalar value as a string.
bool read_char(Reader& rd, char32_t& out) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '"') return rd.peek_invalid_type("a character");
    rd.eat();
    std::string s;
    if (!rd.string(s)) return false;
    // The first character's sequence must span the whole string: a two-byte "é" passes, while "ab"
    // has length 1 against size 2 and fails. Testing for empty first keeps the length lookup off a
    // missing byte.
    if (s.empty() || base::utf8_sequence_length(s, 0) != s.size()) {
        rd.custom(invalid_value("string " + message_string(s), "a character"));
        rd.fix();
        return false;
    }
    std::size_t pos = 0;
    out = base::utf8_next(s, pos);
    return true;
}

// A map of named numbers; null reads as not-a-number, a key given twice
// keeps its later value.
bool read_values(Reader& rd, std::map<std::string, double>& out) {
    // Nothing is dropped here, unlike in read_params: {"a": 1, "a": null} keeps "a", now holding
    // not-a-number.
    return read_text_keyed(rd, out, [&](const std::string& key) {
        double v = 0;
        if (!read_float(rd, v)) return false;
        out.insert_or_assign(key, v);
        return true;
    });
}

}  // namespace wavelark::model::text
