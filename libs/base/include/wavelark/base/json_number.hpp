#pragma once
// Numbers for value trees.

#include "wavelark/base/json.hpp"

namespace wavelark::base {

// A number for a value tree, or null when it is not finite (a tree holds
// every finite double; NaN and infinity have no JSON form).
Json finite_or_null(double value);

}  // namespace wavelark::base
