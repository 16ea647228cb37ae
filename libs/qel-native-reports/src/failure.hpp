#pragma once
// Internal: the failure value of the library's checks and requests, its message as is.

#include <expected>
#include <string>
#include <string_view>

namespace wavelark::qel_native_reports::detail {

inline std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace wavelark::qel_native_reports::detail
