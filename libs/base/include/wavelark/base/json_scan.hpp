#pragma once
// The lexical pieces of JSON text, for the readers that walk the bytes
// themselves: parse_json and the record readers that build no value tree.
// Both fail with the same messages at the same places.
//
// A scanner moves `p` over the text. On failure it leaves `p` where the
// failure is placed and says whether the failure names the byte just
// consumed (the one before `p`) or the byte looked at next (the one at `p`,
// or the end of the text).

#include <cstdint>
#include <string>

namespace wavelark::base {

struct JsonScanFailure {
    const char* message = "";
    bool at_next = false;  // names the byte at `p` rather than the one before it
};

// A number as the text holds it: a non-negative integer that fits 64 bits
// as U64, a negative one that fits as I64, everything else (fractions,
// exponents, -0, integers beyond 64 bits) as F64.
struct JsonNumber {
    enum class Kind : std::uint8_t { U64, I64, F64 } kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// After the opening quote: appends the decoded text to `out` and leaves `p`
// after the closing quote. Escapes are decoded and surrogate pairs joined;
// the text must be well-formed UTF-8.
bool scan_json_string(const char*& p, const char* end, std::string& out, JsonScanFailure& failure);

// At the first digit, after the minus sign of a negative number (`positive`
// false); `start` is where the number begins, sign included.
bool scan_json_number(const char*& p, const char* end, const char* start, bool positive, JsonNumber& out,
                      JsonScanFailure& failure);

}  // namespace wavelark::base
