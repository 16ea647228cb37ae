#pragma once
// Raw key events as the window's event loop hands them over.

#include <string_view>

#include "wavelark/desktop_ui/input.hpp"

namespace wavelark::shell::test {

inline desktop_ui::RawEvent key(std::string_view name, bool pressed, desktop_ui::Modifiers modifiers = {}) {
    desktop_ui::RawEvent e;
    e.kind = desktop_ui::RawEvent::Kind::Key;
    e.key = *desktop_ui::key_from_name(name);
    e.pressed = pressed;
    e.modifiers = modifiers;
    return e;
}

}  // namespace wavelark::shell::test
