#pragma once
// The embedded application icon and the PNG codec the shell uses (the icon
// at start, screenshots of the window).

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
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

}  // namespace wavelark::shell
