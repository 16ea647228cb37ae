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
// Lenient: white space is dropped and padding is optional.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// Strict, for signed documents: only the 64 symbols, whole groups of four,
// '=' only as the one or two last characters where the bytes end, and the
// unused low bits of the last symbol zero, so every byte sequence has
// exactly one accepted text. The error says what is wrong and where.
Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace wavelark::base
