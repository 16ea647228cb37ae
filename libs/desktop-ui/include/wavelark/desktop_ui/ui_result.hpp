#pragma once
// The answers of the interface's command entry, shared by the entry, the
// window bodies' command sink and the control connection.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// A command's answer at the interface: its JSON value or the error text.
using UiResult = std::expected<Json, std::string>;
// The router's and the dispatcher's answer: none when not handled.
using UiOutcome = std::optional<UiResult>;

// The smallest 64-bit value: no position.
inline constexpr std::int64_t no_position = std::numeric_limits<std::int64_t>::min();

inline constexpr std::string_view log_target = "wavelark_desktop_ui";

}  // namespace wavelark::desktop_ui
