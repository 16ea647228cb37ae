// Fuzzes the interface state reader: the input is parsed as JSON and read by
// UiState::from_value. Every answer must be a state or one message, and an
// accepted state must save and read back equal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

namespace ui_state = wavelark::desktop_ui;
namespace base = wavelark::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = base::parse_json(text);
    if (!value) return 0;
    auto state = ui_state::UiState::from_value(*value);
    if (!state) {
        if (state.error().empty()) __builtin_trap();
        return 0;
    }
    base::JsonWriter writer(base::JsonStyle::Pretty);
    state->serialize(writer);
    auto reparsed = base::parse_json(writer.text());
    if (!reparsed) __builtin_trap();
    auto again = ui_state::UiState::from_value(*reparsed);
    if (!again || !(*again == *state)) __builtin_trap();
    return 0;
}
