// The enumerations with data, as the record text writer writes them: a
// variant without data as its name, one with data as {"Name": data}.

#include "text_writer.hpp"

#include <variant>

namespace wavelark::model::text {

namespace {

// A variant with one value: {"Name": value}.
template <class T>
void write_newtype(base::JsonWriter& w, std::string_view name, const T& value) {
    // The value goes through write, so its form follows its static type: a number stays bare, a
    // record becomes a nested object, and another enumeration with data comes back to an overload
    // in this file.
    w.begin_object();
    w.key(name);
    write(w, value);
    w.end_object();
}

}  // namespace

// The name comes from the record name of the alternative held, not from a list here, so an
// alternative needs both a record_name and a form that write can produce.
void write_data_variant(base::JsonWriter& w, const ClipContent& content) {
    std::visit([&w](const auto& body) { write_newtype(w, fields::record_name<std::decay_t<decltype(body)>>(), body); },
               content);
}

void write_data_variant(base::JsonWriter& w, const CtrlKind& kind) {
    std::visit(
        [&w](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // The tests are made at compile time for each alternative. A Cc with number 7 gives
            // {"Cc": 7}, while PitchBend gives the bare string. The last branch takes whatever was
            // not named before it, so a new alternative needs its own test above.
            if constexpr (std::is_same_v<K, CtrlKind::Cc>) write_newtype(w, "Cc", k.number);
            else if constexpr (std::is_same_v<K, CtrlKind::PolyPressure>) write_newtype(w, "PolyPressure", k.note);
            else if constexpr (std::is_same_v<K, CtrlKind::PitchBend>) w.str("PitchBend");
            else if constexpr (std::is_same_v<K, CtrlKind::ChannelPressure>) w.str("ChannelPressure");
            else w.str("Program");
        },
        kind.value);
}

// Writes one value for the alternative held: a bus whose id is 3 gives {"Bus": 3}. A new
// alternative needs a branch here, because the chain has no final else.
void write_data_variant(base::JsonWriter& w, const Route& route) {
    if (std::holds_alternative<Route::None>(route.value)) {
        w.str("None");
    } else if (std::holds_alternative<Route::Main>(route.value)) {
        w.str("Main");
    } else if (const auto* bus = std::get_if<Route::Bus>(&route.value)) {
        write_newtype(w, "Bus", bus->id);
    } else if (const auto* hw = std::get_if<Route::Hardware>(&route.value)) {
        write_newtype(w, "Hardware", hw->name);
    }
}

void write_data_variant(base::JsonWriter& w, const ChannelFormat& format) {
    // The order is written only for Ambisonics, so order 3 gives {"Ambisonics": 3}. For the other
    // kinds it is left out and the name stands alone.
    if (format.kind == ChannelFormat::Kind::Ambisonics)
        write_newtype(w, "Ambisonics", format.order);
    else
        w.str(format.variant_name());
}

void write_data_variant(base::JsonWriter& w, const AutoParam& param) {
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AutoParam::Volume>) w.str("Volume");
            else if constexpr (std::is_same_v<V, AutoParam::Mute>) w.str("Mute");
            else if constexpr (std::is_same_v<V, AutoParam::Pan>) write_newtype(w, "Pan", v.index);
            else if constexpr (std::is_same_v<V, AutoParam::SendLevel>) write_newtype(w, "SendLevel", v.slot);
            else if constexpr (std::is_same_v<V, AutoParam::SendPan>) write_newtype(w, "SendPan", v.slot);
            else if constexpr (std::is_same_v<V, AutoParam::SendMute>) write_newtype(w, "SendMute", v.slot);
            else {
                // Two values do not fit write_newtype, so they form an inner object: {"Plugin":
                // {"slot": 0, "param": "gain"}}. An alternative without slot and param that
                // reaches this branch does not compile.
                w.begin_object();
                w.key("Plugin").begin_object();
                w.key("slot").u64(v.slot);
                w.key("param").str(v.param);
                w.end_object();
                w.end_object();
            }
        },
        param.value);
}

void write_data_variant(base::JsonWriter& w, const GridValue& grid) {
    // The outer braces are shared by the branches, as the four forms below all carry data.
    w.begin_object();
    if (const auto* n = std::get_if<GridValue::Note>(&grid.value)) {
        w.key("Note").begin_object();
        w.key("value");
        write(w, n->value);
        w.key("dotted").boolean(n->dotted);
        w.key("triplet").boolean(n->triplet);
        w.end_object();
    } else if (const auto* secs = std::get_if<GridValue::Seconds>(&grid.value)) {
        w.key("Seconds").f64(secs->value);
    } else if (const auto* frames = std::get_if<GridValue::Frames>(&grid.value)) {
        w.key("Frames").i64(frames->value);
    } else if (const auto* samples = std::get_if<GridValue::Samples>(&grid.value)) {
        w.key("Samples").i64(samples->value);
    }
    w.end_object();
}

}  // namespace wavelark::model::text
