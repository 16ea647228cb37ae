#pragma once
// A result as the tests compare it: the error's message, else "ok" ("ok: {text}"
// for a text).

#include <string>
#include <type_traits>

#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update::testing {

template <class T>
std::string message(const UpdateResult<T>& r) {
    if (!r) return r.error().message();
    if constexpr (std::is_same_v<T, std::string>) return "ok: " + *r;
    else return "ok";
}

}  // namespace wavelark::qel_native_update::testing
