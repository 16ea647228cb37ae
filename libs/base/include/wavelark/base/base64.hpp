#pragma once
// Base64 with the standard alphabet and '=' padding, for byte blobs inside
// JSON documents (plug-in state and the like).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/result.hpp"

namespace wavelark::base {

std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace wavelark::base
