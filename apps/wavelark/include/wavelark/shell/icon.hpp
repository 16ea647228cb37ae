#pragma once
// The embedded application icon and its PNG decoding (screenshots are
// encoded by the interface's own writer).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "wavelark/shell/frame.hpp"

namespace wavelark::shell {

// The icon's PNG bytes as built into the program.
std::span<const std::uint8_t> app_icon_png();
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace wavelark::shell
