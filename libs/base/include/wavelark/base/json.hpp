#pragma once
// The JSON text layer. Values are nlohmann::json trees (objects keep their keys
// in byte order; numbers keep unsigned, negative signed and float apart). Text
// is read by our own parser, which reports the system's syntax messages with
// their positions, and written by our own writers: compact or two-space
// indented, floats in their shortest round-trip form at their own width,
// non-finite numbers as null.
//
// Records written straight to a file (session documents, clip group files)
// use JsonWriter, which keeps declaration order and can write a 32-bit float
// at its own width (0.1f as "0.1"); a float widened into a tree is written at
// 64 bits (0.10000000149011612).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wavelark/base/result.hpp"

namespace wavelark::base {

using Json = nlohmann::json;

// A syntax error: the bare message ("EOF while parsing a value", "trailing
// characters", ...) and its position: the line counted from 1 and the column
// counting the bytes of that line up to and including the byte where reading
// stopped (0 for an empty text). message() is
// "{msg} at line {line} column {column}".
struct JsonSyntaxError {
    std::string msg;
    std::size_t line = 0;
    std::size_t column = 0;

    std::string message() const;
    friend bool operator==(const JsonSyntaxError&, const JsonSyntaxError&) = default;
};

// Deepest nesting of arrays and objects the parser accepts.
inline constexpr std::size_t json_max_depth = 127;

// Parses one JSON document (surrounding space, tab, line feed and carriage
// return allowed). Duplicate keys: the last one wins. Numbers: a
// non-negative integer is unsigned, a negative one signed; a fraction, an
// exponent, "-0" and integers beyond 64 bits give a double (correctly
// rounded; a magnitude beyond the double range is "number out of range", a
// tiny one 0). Strings must be UTF-8 ("invalid unicode code point").
Result<Json, JsonSyntaxError> parse_json(std::string_view text);

// A key given more than once in one object: the JSON pointer of the object
// ("" for the root, "/0/inserts/1/params"), the key, and the place of its
// repeat (line from 1, column counting the bytes up to its opening quote).
struct JsonRepeatedKey {
    std::string object;
    std::string key;
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const JsonRepeatedKey&, const JsonRepeatedKey&) = default;
};

struct JsonParseOptions {
    // When set, each repeat of a key is appended here, in text order; the
    // value tree is the same as without (the last value wins), so a reader
    // decides which repeats it refuses.
    std::vector<JsonRepeatedKey>* repeated_keys = nullptr;
};

Result<Json, JsonSyntaxError> parse_json(std::string_view text, const JsonParseOptions& options);

enum class JsonStyle { Compact, Pretty };

// Writes a value tree; keys in the tree's (byte) order.
std::string write_json(const Json& value, JsonStyle style);
void append_json(std::string& out, const Json& value, JsonStyle style);

// Shortest text that reads back as the same value, always with a decimal
// point or an exponent ("2.0", "0.1", "1e21", "5e-324"). Plain decimals are
// used while the first digit's decimal exponent lies in -5..15 (f64) or
// -6..12 (f32), so 1e15 is "1000000000000000.0" and 1e16 is "1e16". A value
// that is not finite gives "null".
std::string format_f64(double v);
std::string format_f32(float v);

// A JSON string literal with the system's escapes, quotes included.
void append_json_string(std::string& out, std::string_view text);

// A streaming writer for records written in declaration order. Keys and
// values are written as they come; commas, colons and indentation follow
// the chosen style. Non-finite floats become null.
class JsonWriter {
public:
    explicit JsonWriter(JsonStyle style);
    // Hands the text on in pieces of about `chunk` bytes as it is written,
    // so that a large document never stands whole in memory; `flush` hands
    // on the rest. `text` and `take` then hold only what is not handed on.
    JsonWriter(JsonStyle style, std::function<void(std::string_view)> sink, std::size_t chunk = 1 << 20);
    void flush();

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& boolean(bool v);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& i64(std::int64_t v);
    JsonWriter& f64(double v);
    JsonWriter& f32(float v);
    JsonWriter& str(std::string_view v);
    // A whole value tree at the current place, in the tree's key order.
    JsonWriter& value(const Json& v);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();

    JsonStyle style_;
    std::function<void(std::string_view)> sink_;
    std::size_t chunk_ = 0;
    std::string out_;
    // One entry per open container: whether it has a first element yet.
    std::vector<bool> open_;
    bool after_key_ = false;
};

}  // namespace wavelark::base
