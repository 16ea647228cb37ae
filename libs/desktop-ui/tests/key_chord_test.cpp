/*
 * Pins down how key chord text is read and shown. A table of strings goes through parse_key_chord,
 * which yields an optional chord whose key name and modifier flags are compared with the row. A
 * second test checks display_key_text, which works on the text itself.
 */
#include <gtest/gtest.h>

#include "wavelark/desktop_ui/key_chord.hpp"

namespace wavelark::desktop_ui {
namespace {

TEST(KeyChords, Parsing) {
    struct Case {
        std::string_view text;
        bool valid, command, alt, shift;
        std::string_view key;
    };
    // A plus sign is both separator and key: in "Ctrl++" the first one separates and the second is
    // the key, while a lone "+" is a key without modifiers.
    const Case cases[] = {
        {"Ctrl+Shift+E", true, true, false, true, "KeyE"},
        {"Shift+Ctrl+e", true, true, false, true, "KeyE"},
        {"Alt+Num+", true, false, true, false, "Plus"},
        {"Num-", true, false, false, false, "Minus"},
        {"Num7", true, false, false, false, "Digit7"},
        {"\\", true, false, false, false, "Backslash"},
        {"Ctrl+Alt+N", true, true, true, false, "KeyN"},
        {"Up", true, false, false, false, "ArrowUp"},
        {"F1", true, false, false, false, "F1"},
        {"F35", true, false, false, false, "F35"},
        {"ArrowUp", true, false, false, false, "ArrowUp"},
        {"5", true, false, false, false, "Digit5"},
        {"+", true, false, false, false, "Plus"},
        {"Ctrl++", true, true, false, false, "Plus"},
        {"*", false, false, false, false, ""},
        {"NumX", false, false, false, false, ""},
        {"Cmd+A", false, false, false, false, ""},
        {"ctrl+A", false, false, false, false, ""},
        {"F36", false, false, false, false, ""},
        {"", false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        const auto chord = parse_key_chord(c.text);
        // A mismatch here ends the whole test, so the rows after it are not run.
        ASSERT_EQ(chord.has_value(), c.valid) << c.text;
        if (!chord) continue;
        EXPECT_EQ(key_name(chord->key), c.key) << c.text;
        EXPECT_EQ(chord->command, c.command) << c.text;
        EXPECT_EQ(chord->alt, c.alt) << c.text;
        EXPECT_EQ(chord->shift, c.shift) << c.text;
    }
}

TEST(KeyChords, DisplayText) {
    EXPECT_EQ(display_key_text("Alt+Num+", false), "Alt+Num +");
    // A space goes between Num and a symbol but not before a digit, so Num7 stays whole.
    EXPECT_EQ(display_key_text("Num-Num/Num7", false), "Num -Num /Num7");
    EXPECT_EQ(display_key_text("Ctrl+Shift+Num+", true), "Cmd+Shift+Num +");
    EXPECT_EQ(display_key_text("Ctrl+Z", false), "Ctrl+Z");
}

}  // namespace
}  // namespace wavelark::desktop_ui
