#pragma once
// The way back from a gain to a level: the inverse of db_gain
// (numeric.hpp), with the floor that each caller's scale needs; and the
// text of a level, silence (is_silent) written one way.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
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

// The two ways the windows write a level; each has its own text for silence.
enum class LevelStyle : std::uint8_t {
    // Silence "-inf", else one decimal without a plus sign: "-3.0", "6.0"
    // (the mixer's value boxes, the parameter values of processors).
    Decimal,
    // Silence "-∞" (hyphen-minus, U+221E), else with its sign, a whole
    // number when within 0.05 of one: "+6", "+0", "-3.5" (the Edit window).
    // A level that is not a number reads as 0 here.
    Signed,
};

std::string_view silent_level_text(LevelStyle style);
std::string level_text(float db, LevelStyle style);

}  // namespace wavelark::base
