#pragma once
// Helpers the reader and the writer share.

#include <expected>
#include <utility>

#include <wavelark/midi/smf.hpp>

namespace wavelark::midi::smf::detail {

template <class Case>
std::unexpected<SmfError> fail(Case c) {
    return std::unexpected<SmfError>(std::in_place, std::move(c));
}

}  // namespace wavelark::midi::smf::detail
