#pragma once
// The bodies of enumeration variants with named fields that have no record
// of their own in the model, described for both session readers.

#include <cstdint>
#include <string>

#include "wavelark/model/describe.hpp"

namespace wavelark::model {

namespace detail {

// The data of `AutoParam::Plugin`.
struct PluginRef {
    std::uint8_t slot = 0;
    std::string param;
};

}  // namespace detail

namespace fields {

template <class V>
void describe(V& v, Tag<detail::PluginRef>) {
    using P = detail::PluginRef;
    v.record("Plugin");
    v.field("slot", &P::slot);
    v.field("param", &P::param);
}

template <class V>
void describe(V& v, Tag<GridValue::Note>) {
    using N = GridValue::Note;
    v.record("Note");
    v.field("value", &N::value);
    v.field("dotted", &N::dotted);
    v.field("triplet", &N::triplet);
}

}  // namespace fields

}  // namespace wavelark::model
