// Fuzzes the address parser of the chat service's base address: parse_url,
// the serialisation of what it accepts (which must parse again to itself),
// and the connection check that the settings window runs on the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wavelark/qel_assistant/request.hpp"
#include "wavelark/qel_assistant/url.hpp"

namespace assistant = wavelark::qel_assistant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)assistant::validate_chat_connection(text, "model");
    auto url = assistant::parse_url(text);
    if (!url) return 0;
    const std::string href = url->href();
    auto again = assistant::parse_url(href);
    if (!again) __builtin_trap();
    if (again->href() != href) __builtin_trap();
    return 0;
}
