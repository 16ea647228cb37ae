#pragma once
// Key chords as the keyboard sets write them: "Ctrl+Shift+E", "Alt+Num+", "\".

#include <optional>
#include <string>
#include <string_view>

#include "wavelark/desktop_ui/input.hpp"

namespace wavelark::desktop_ui {

struct KeyChord {
    bool command = false;
    bool alt = false;
    bool shift = false;
    Key key{};
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// None when the text names no key of the key table.
std::optional<KeyChord> parse_key_chord(std::string_view text);
// The key named by a chord's text after its modifier prefixes.
std::optional<Key> chord_key(std::string_view text);

// The keys text as shown: keypad keys spaced ("Num +"), and on macOS "Cmd+"
// for "Ctrl+".
std::string display_key_text(std::string_view keys, bool macos);

}  // namespace wavelark::desktop_ui
