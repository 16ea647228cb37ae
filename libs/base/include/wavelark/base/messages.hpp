#pragma once
// How JSON record readers word their failures: how a value found is described
// and the "invalid type: …, expected …" family. The session readers and the
// dock layout readers share these, so every file and command argument fails
// with the same words.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"

namespace wavelark::base::messages {

// The fewest significant digits that read back, laid out as the messages
// show floating numbers: plain for exponents 0..15 and -5..-1, otherwise
// with an exponent ("1e21", "1.5e-7").
std::string message_float(double v);
// A string in quotes, with quotes, backslashes and control characters
// (U+0000 to U+001F, U+007F and U+0080 to U+009F) escaped.
std::string message_string(std::string_view s);

// How a value found is named: "boolean `true`", "integer `3`", "floating
// point `2.5`", "string \"x\"", "sequence", "map", and `null_text` for null.
std::string describe_value(const Json& v, std::string_view null_text = "unit value");

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
// "unknown variant `x`, expected `a`", "… `a` or `b`", "… one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "unknown field `x`, expected …" alike; "…, there are no fields" for none.
std::string unknown_field(std::string_view name, std::span<const std::string_view> keys);

// One of the messages above (or "missing field `x`", "duplicate field `x`")
// as a user reads it, naming the place of the value in the document
// ("tracks[0].clips[2].length"; empty for the document itself): "`sample_rate`
// must be a whole number from 0 to 4294967295, not -5". Any other message
// comes back after the place.
std::string plain_words(std::string_view place, std::string_view message);

// The nearest float to `d`; a finite value beyond the largest float by less
// than half a step stays the largest float instead of becoming infinite.
float nearest_f32(double d);

}  // namespace wavelark::base::messages
