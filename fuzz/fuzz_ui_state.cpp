// Fuzzes the interface state reader: the input is parsed as JSON and read by
// UiState::from_value. Every answer must be a state or one message, and an
// accepted state must save, read back and save again to the same text (a
// number too large for a 32-bit float reads as infinite, which the writer
// replaces by its default, so the states themselves may differ there). Only
// states whose dock layouts pass the checks of every caller are saved.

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
    // Layouts are checked by the callers (a huge split size reads as an
    // infinite one, which no caller keeps); only states they keep are saved.
    if (!wavelark::ui::validate_workspace(state->docking) || !wavelark::ui::validate_mix_workspace(state->mix_docking))
        return 0;
    base::JsonWriter writer(base::JsonStyle::Pretty);
    state->serialize(writer);
    auto reparsed = base::parse_json(writer.text());
    if (!reparsed) __builtin_trap();
    auto again = ui_state::UiState::from_value(std::move(*reparsed));
    if (!again) __builtin_trap();
    base::JsonWriter second(base::JsonStyle::Pretty);
    again->serialize(second);
    if (second.text() != writer.text()) __builtin_trap();
    return 0;
}
