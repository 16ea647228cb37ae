#pragma once
// The keyboard shortcut sets: "audition" (the default, a table of rows
// consulted before the built-in keys) and "original" (the built-in keys
// alone), the matching of key presses against the table, the shortcut shown
// beside a command, and the keyboard entry's step that runs matched rows.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/key_chord.hpp"

namespace wavelark::desktop_ui {

class CommandSink;
struct FrameContext;

enum class KeyContext : std::uint8_t { Global, Multitrack, Waveform };

// One row of the table; the texts view the table's text.
struct KeyBinding {
    // A command id or "@" and an action name; none for "-".
    std::optional<std::string_view> target;
    std::string_view keys;
    // The row's fifth field, or "{}".
    std::string_view params;
    // None when the keys do not parse: the row never matches.
    std::optional<KeyChord> chord;
    KeyContext context = KeyContext::Global;
};

extern const std::string_view keyboard_set_text;

// Rows in text order; malformed lines are dropped.
std::vector<KeyBinding> parse_keyboard_set(std::string_view text);
// The default set's rows, parsed once on first use and shared read-only.
const std::vector<KeyBinding>& keyboard_set_lines();

// Whether a press fits a chord: Backspace counts as Delete, the physical key
// may stand in for the key, and on macOS the Control key must be up.
bool chord_fits(const KeyChord& chord, Key key, std::optional<Key> physical, const Modifiers& modifiers,
                bool is_macos);
// The row a press runs: rows with a target first, then rows that only
// consume the key, then the browser-safe Ctrl+Alt+N/W/T; null for none.
const KeyBinding* match_key_binding(Key key, std::optional<Key> physical, const Modifiers& modifiers,
                                    bool is_macos, bool mix_window_shown);
// Whether the default set takes this chord away from the built-in keys.
bool set_claims_chord(const KeyChord& chord);

// Sets the calling thread's original-set flag from the `keys` setting.
bool mark_original_key_set(std::string_view setting);
bool original_key_set_active();

// The shortcut shown beside a command in menus and lists; empty for none.
std::string shortcut_text(std::string_view command, bool is_macos);

// ---- the built-in keys' shortcut texts ("Cmd+Shift+Z") --------------------------

struct Shortcut {
    bool cmd = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    Key key{};
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Parts joined by "+" (each trimmed, empty ones skipped): "Cmd", "Ctrl",
// "Alt", "Shift" and exactly one key.
std::optional<Shortcut> parse_shortcut(std::string_view text);
// Unchanged on macOS; elsewhere "Cmd" is written "Ctrl", and a text with
// both is empty (the key cannot be typed there).
std::string platform_shortcut_text(std::string_view text, bool is_macos);
// Whether a press fits a built-in shortcut: Alt, Shift and the command
// modifier equal, and on macOS Control too; elsewhere a "Ctrl" shortcut never fits.
bool shortcut_fits(const Shortcut& shortcut, Key key, const Modifiers& modifiers, bool is_macos);
// The first catalogue command (registry command) whose shortcut a press fits.
std::optional<std::string_view> catalog_command_for_chord(Key key, const Modifiers& modifiers, bool is_macos);
std::optional<std::string_view> registry_command_for_chord(Key key, const Modifiers& modifiers, bool is_macos);

// ---- the keyboard entry ----------------------------------------------------------

// The waveform editor's keys, offered every press first; true when taken.
bool waveform_editor_keys(const FrameContext& frame, CommandSink& sink, Key key, const Modifiers& modifiers);
// The single letters of the "commands" keyboard focus; true when taken.
bool commands_focus_key(CommandSink& sink, Key key);

// Offers one key press to the default set; true when the set consumed it.
bool dispatch_key_press(const FrameContext& frame, CommandSink& sink, const RawEvent& press, bool is_macos);

}  // namespace wavelark::desktop_ui
