#pragma once
// One line of the control connection read as a request. Apart from the
// server so that the reading of outside bytes can be fuzzed alone.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"

namespace wavelark::shell {

struct ControlLine {
    base::Json id;      // null when absent
    std::string method;  // empty when absent or not a string
    base::Json params;   // {} when absent
};

// The request of a non-blank line of UTF-8, or the answer's error text
// ("bad JSON: {detail}") when the line is not JSON. Anything JSON that is
// not an object is a request without a method.
std::expected<ControlLine, std::string> parse_control_line(std::string_view line);

// Whether a connection's first line is an HTTP request line
// ("{method} {target} HTTP/1.{x}").
bool is_http_request_line(std::string_view line);

}  // namespace wavelark::shell
