// Fuzzes one line of the control connection as the server reads it: the
// UTF-8 and blank-line checks, the HTTP request line test and the request's
// reading. A line is a request or one "bad JSON: ..." answer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wavelark/base/text.hpp"
#include "wavelark/shell/control_line.hpp"

namespace shell = wavelark::shell;
namespace base = wavelark::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!base::is_valid_utf8(line) || base::trim_unicode(line).empty()) return 0;
    (void)shell::is_http_request_line(line);
    auto request = shell::parse_control_line(line);
    if (!request) {
        if (!request.error().starts_with("bad JSON: ")) __builtin_trap();
        return 0;
    }
    // The reply carries the id back: it must write.
    (void)wavelark::base::write_json(request->id, wavelark::base::JsonStyle::Compact);
    return 0;
}
