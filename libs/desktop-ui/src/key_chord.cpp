/*
 * Turns key text such as "Ctrl+Alt+Left" into a key with modifier flags, and turns stored key text
 * into the form shown to the user. parse_key_chord peels off the modifier prefixes and hands the
 * rest to chord_key, which chooses by length and spelling between a single character, a keypad
 * name and a named or literal key name. Text that yields no key gives nullopt, and parse_key_chord
 * passes that on.
 */
#include "wavelark/desktop_ui/key_chord.hpp"

#include <array>
#include <string>
#include <utility>

namespace wavelark::desktop_ui {
namespace {

constexpr std::array<std::pair<char, std::string_view>, 11> punctuation = {{
    {'\'', "Quote"},
    {',', "Comma"},
    {'-', "Minus"},
    {'.', "Period"},
    {'/', "Slash"},
    {';', "Semicolon"},
    {'=', "Equals"},
    {'[', "OpenBracket"},
    {'\\', "Backslash"},
    {']', "CloseBracket"},
    {'`', "Backtick"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> named = {{
    {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},
    {"Left", "ArrowLeft"},
    {"Right", "ArrowRight"},
    {"Home", "Home"},
    {"End", "End"},
    {"Tab", "Tab"},
    {"Space", "Space"},
    {"Enter", "Enter"},
    {"PageUp", "PageUp"},
    {"PageDown", "PageDown"},
    {"Delete", "Delete"},
    {"Escape", "Escape"},
    {"Backspace", "Backspace"},
}};

std::optional<Key> single_character_key(char c) {
    for (const auto& [ch, name] : punctuation)
        if (ch == c) return key_from_name(name);
    if (c >= '0' && c <= '9') return key_from_name(std::string("Digit") + c);
    // Letters fold to upper case, so "m" and "M" both give "KeyM"; the case never implies Shift.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return key_from_name(std::string("Key") + c);
    if (c == '+') return key_from_name("Plus");
    return key_from_name(std::string_view(&c, 1));
}

}  // namespace

std::optional<Key> chord_key(std::string_view text) {
    std::optional<Key> key;
    if (text.size() == 1) {
        key = single_character_key(text.front());
    } else if (text.starts_with("Num") && text.size() == 4) {
        // Keypad names share the keys of the main block: "Num7" gives "Digit7" and "Num-" gives
        // "Minus". Any other fourth character leaves the key empty.
        const char c = text[3];
        if (c == '-') key = key_from_name("Minus");
        else if (c == '+') key = key_from_name("Plus");
        else if (c == '/') key = key_from_name("Slash");
        else if (c >= '0' && c <= '9') key = key_from_name(std::string("Digit") + c);
    } else {
        bool found = false;
        for (const auto& [word, name] : named)
            if (word == text) {
                key = key_from_name(name);
                found = true;
            }
        if (!found) key = key_from_name(text);
    }
    return key;
}

std::optional<KeyChord> parse_key_chord(std::string_view text) {
    KeyChord chord;
    // A pass tries the prefixes in one fixed order, so passes repeat until one strips nothing.
    // "Shift+Ctrl+A" loses "Shift+" in the first pass and "Ctrl+" in the second.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (auto [prefix, flag] : {std::pair{std::string_view("Ctrl+"), &chord.command},
                                    std::pair{std::string_view("Alt+"), &chord.alt},
                                    std::pair{std::string_view("Shift+"), &chord.shift}}) {
            // A bare "+" after the prefixes names the plus key.
            if (text.starts_with(prefix) && text.size() > prefix.size()) {
                *flag = true;
                text.remove_prefix(prefix.size());
                stripped = true;
            }
        }
    }
    const std::optional<Key> key = chord_key(text);
    if (!key) return std::nullopt;
    chord.key = *key;
    return chord;
}

std::string display_key_text(std::string_view keys, bool macos) {
    std::string out(keys);
    const auto replace_all = [&](std::string_view from, std::string_view to) {
        // The search resumes after the inserted text, so a replacement is never scanned again.
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    };
    // The space keeps a keypad sign from reading as a joiner: "Alt+Num+" becomes "Alt+Num +".
    replace_all("Num+", "Num +");
    replace_all("Num-", "Num -");
    replace_all("Num/", "Num /");
    if (macos) replace_all("Ctrl+", "Cmd+");
    return out;
}

}  // namespace wavelark::desktop_ui
