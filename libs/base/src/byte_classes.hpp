#pragma once
// Byte tests that the JSON readers and the UTF-8 helpers share.

namespace wavelark::base::detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A UTF-8 continuation byte (10xxxxxx).
constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace wavelark::base::detail
