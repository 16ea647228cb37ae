#pragma once
// The way back from a gain to a level: the inverse of db_gain
// (numeric.hpp), with the floor that each caller's scale needs.

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace wavelark::base {

// The level of a linear gain, 20·log10(gain), never below `floor_db`: 0, a
// negative gain and NaN give the floor. Without a floor, 0 is -infinity.
// Callers keep their own floor (silence_db for a level, -60 for a meter's
// scale); the type of the gain sets the precision.
template <std::floating_point T>
inline T gain_to_db(T gain, std::type_identity_t<T> floor_db = -std::numeric_limits<T>::infinity()) {
    const T db = T(20) * std::log10(gain);
    return db > floor_db ? db : floor_db;
}

}  // namespace wavelark::base
