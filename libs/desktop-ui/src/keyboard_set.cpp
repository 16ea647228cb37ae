/*
 * Matches key presses against the keyboard set and works out which shortcut text to show for a
 * command. The set's text is parsed once into rows; dispatch_key_press finds the row for a press
 * and runs its target, or returns false so that the caller can go on to other handling. Built-in
 * shortcuts from the engine catalog and the UI registry are parsed into two further cached lists,
 * which the chord lookups scan in order. shortcut_text joins both sides: it prefers a row of the
 * set and shows a built-in shortcut only when that chord would really reach the command. A
 * per-thread flag makes it show the built-in texts alone.
 */
#include "wavelark/desktop_ui/keyboard_set.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {
namespace {

// Each thread has its own copy, false at first, so mark_original_key_set affects only the thread
// that calls it.
thread_local bool original_set_active = false;

std::optional<KeyContext> parse_context(std::string_view text) {
    if (text == "Global") return KeyContext::Global;
    if (text == "Multitrack") return KeyContext::Multitrack;
    if (text == "Waveform") return KeyContext::Waveform;
    return std::nullopt;
}

// Keeps empty fields and returns at least one part, even for empty text. The parts are views into
// the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = text.find(sep);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

// Folds Backspace into Delete. chord_fits applies it to both sides, so a row for Delete also fires
// on Backspace.
Key delete_for_backspace(Key key) {
    static const Key backspace = *key_from_name("Backspace");
    static const Key del = *key_from_name("Delete");
    return key == backspace ? del : key;
}

// Browser-safe stand-ins: (pressed chord, keys text of the row it runs).
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> reserved_chords = {{
    {"Ctrl+Alt+N", "Ctrl+N"},
    {"Ctrl+Alt+W", "Ctrl+W"},
    {"Ctrl+Alt+T", "Ctrl+T"},
}};

std::string_view builtin_shortcut(std::string_view command) {
    if (const engine::CommandSpec* spec = engine::find_command(command)) return spec->shortcut;
    if (const UiCommand* c = find_ui_command(command)) return c->shortcut;
    return {};
}

// The chord of the set that a built-in shortcut stands for, when it has one.
std::optional<KeyChord> set_chord_of(const Shortcut& s, bool is_macos) {
    // A set chord has a single command flag, so it cannot express Cmd and Ctrl together.
    if (s.cmd && s.ctrl) return std::nullopt;
    // The set never fits a press with the macOS Control key held.
    if (is_macos && s.ctrl) return std::nullopt;
    return KeyChord{.command = s.cmd || s.ctrl, .alt = s.alt, .shift = s.shift, .key = s.key};
}

// Builds the modifiers a real press of the shortcut would carry. Off macOS "Cmd+S" sets both ctrl
// and command, while on macOS it sets command and mac_cmd and leaves ctrl clear.
Modifiers press_of(const Shortcut& s, bool is_macos) {
    Modifiers m{.alt = s.alt, .shift = s.shift};
    if (is_macos) {
        m.mac_cmd = m.command = s.cmd;
        m.ctrl = s.ctrl;
    } else {
        m.ctrl = m.command = s.cmd || s.ctrl;
    }
    return m;
}

// Params that are not a JSON object count as plain, just like {}; {"dir":-1} does not.
bool binding_has_plain_params(const KeyBinding& row) {
    auto parsed = base::parse_json(row.params);
    return !parsed || !parsed->is_object() || parsed->empty();
}

}  // namespace

// Malformed lines are skipped: fewer than four fields, or an unknown context. A row whose keys do
// not parse stays in the list without a chord, so no press fits it directly.
std::vector<KeyBinding> parse_keyboard_set(std::string_view text) {
    std::vector<KeyBinding> rows;
    for (std::string_view line : split(text, '\n')) {
        if (line.starts_with('#') || base::trim_unicode(line).empty()) continue;
        const auto fields = split(line, '\t');
        if (fields.size() < 4) continue;
        const auto context = parse_context(fields[2]);
        if (!context) continue;
        KeyBinding row;
        row.keys = fields[1];
        row.context = *context;
        if (fields[3] != "-") row.target = fields[3];
        row.params = fields.size() > 4 ? fields[4] : std::string_view("{}");
        row.chord = parse_key_chord(row.keys);
        rows.push_back(row);
    }
    return rows;
}

const std::vector<KeyBinding>& keyboard_set_lines() {
    static const std::vector<KeyBinding> rows = parse_keyboard_set(keyboard_set_text);
    return rows;
}

bool chord_fits(const KeyChord& chord, Key key, std::optional<Key> physical, const Modifiers& m, bool is_macos) {
    const Key k = delete_for_backspace(chord.key);
    // Either the reported key or the physical key may match, but the modifiers must be equal: a
    // row for "S" does not fit Shift+S.
    const bool key_fits = k == delete_for_backspace(key) || (physical && k == delete_for_backspace(*physical));
    return key_fits && chord.command == m.command && chord.alt == m.alt && chord.shift == m.shift &&
           !(is_macos && m.ctrl);
}

const KeyBinding* match_key_binding(Key key, std::optional<Key> physical, const Modifiers& m, bool is_macos,
                                    bool mix_window_shown) {
    const auto& rows = keyboard_set_lines();
    const auto fits = [&](const KeyBinding& row) {
        return row.chord && chord_fits(*row.chord, key, physical, m, is_macos);
    };
    // Rows with a target go first, so one wins over an earlier row without a target for the same
    // chord. Up reaches the Multitrack @track row although a Waveform row for Up stands before it.
    for (const KeyBinding& row : rows)
        if (row.target && !(mix_window_shown && row.context == KeyContext::Waveform) && fits(row)) return &row;
    // Rows without a target only consume the key; a Waveform one leaves it
    // to the built-in keys.
    for (const KeyBinding& row : rows)
        if (row.context != KeyContext::Waveform && fits(row)) return &row;
    for (const auto& [pressed, runs] : reserved_chords) {
        const auto chord = parse_key_chord(pressed);
        if (!chord || !chord_fits(*chord, key, physical, m, is_macos)) continue;
        // The row is found by its exact keys text, not by its chord: Ctrl+Alt+N looks for the row
        // spelled "Ctrl+N" and runs session.new.
        for (const KeyBinding& row : rows)
            if (row.keys == runs && row.target) return &row;
    }
    return nullptr;
}

// Follows the rules of match_key_binding without regard to the window shown, so a Waveform row
// claims its chord only if it has a target.
bool set_claims_chord(const KeyChord& chord) {
    for (const KeyBinding& row : keyboard_set_lines())
        if (row.chord == chord && (row.target || row.context != KeyContext::Waveform)) return true;
    for (const auto& reserved : reserved_chords)
        if (parse_key_chord(reserved.first) == chord) return true;
    return false;
}

bool mark_original_key_set(std::string_view setting) {
    original_set_active = setting == "original";
    return original_set_active;
}

bool original_key_set_active() { return original_set_active; }

std::string shortcut_text(std::string_view command, bool is_macos) {
    const std::string_view builtin = builtin_shortcut(command);
    if (original_set_active) return platform_shortcut_text(builtin, is_macos);

    // The first suitable row decides the text: markers.add shows "M", not the later "F8".
    for (const KeyBinding& row : keyboard_set_lines()) {
        if (!row.target || !row.chord) continue;
        const std::string_view t = *row.target;
        const bool belongs = t == command || (t == "@group" && (command == "clip.group" || command == "clip.ungroup")) ||
                             (t == "@split" && command == "edit.separate");
        // A row with arguments stands for a variant of the command.
        if (belongs && binding_has_plain_params(row)) return display_key_text(row.keys, is_macos);
    }

    const auto parsed = parse_shortcut(builtin);
    if (!parsed) return {};
    // From here on the built-in shortcut is shown only if it still works: the set must not take
    // the chord, and the first command that fits it, catalog before registry, must be this one.
    if (const auto chord = set_chord_of(*parsed, is_macos); chord && set_claims_chord(*chord)) return {};
    const Modifiers press = press_of(*parsed, is_macos);
    auto owner = catalog_command_for_chord(parsed->key, press, is_macos);
    if (!owner) owner = registry_command_for_chord(parsed->key, press, is_macos);
    if (owner != command) return {};
    return platform_shortcut_text(builtin, is_macos);
}

// Accepts modifiers in any order but exactly one key; "A+B" and text with modifiers alone give
// nullopt.
std::optional<Shortcut> parse_shortcut(std::string_view text) {
    Shortcut s;
    bool have_key = false;
    const auto take_key = [&](std::string_view name) {
        if (have_key) return false;
        const auto key = chord_key(name);
        if (!key) return false;
        s.key = *key;
        have_key = true;
        return true;
    };
    // A last "+" names the plus key.
    if (text.ends_with('+')) {
        text.remove_suffix(1);
        if (!take_key("+")) return std::nullopt;
        // "Cmd++" loses its last "+" as the key, then the joining "+", which leaves "Cmd" for the
        // loop. A lone "+" ends here, and "A+" is rejected below for want of a joiner.
        if (text.empty()) return s;
        if (!text.ends_with('+')) return std::nullopt;
        text.remove_suffix(1);
    }
    for (std::string_view part : split(text, '+')) {
        part = base::trim_unicode(part);
        if (part.empty()) continue;
        if (part == "Cmd") s.cmd = true;
        else if (part == "Ctrl") s.ctrl = true;
        else if (part == "Alt") s.alt = true;
        else if (part == "Shift") s.shift = true;
        else if (!take_key(part)) return std::nullopt;
    }
    if (!have_key) return std::nullopt;
    return s;
}

// Off macOS "Cmd+Shift+S" becomes "Ctrl+Shift+S". Text naming both Cmd and Ctrl gives an empty
// string, since both would land on the same key.
std::string platform_shortcut_text(std::string_view text, bool is_macos) {
    if (is_macos) return std::string(text);
    auto parts = split(text, '+');
    bool cmd = false, ctrl = false;
    for (std::string_view p : parts) {
        cmd = cmd || p == "Cmd";
        ctrl = ctrl || p == "Ctrl";
    }
    if (!cmd) return std::string(text);
    if (ctrl) return {};
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '+';
        out += parts[i] == "Cmd" ? std::string_view("Ctrl") : parts[i];
    }
    return out;
}

bool shortcut_fits(const Shortcut& s, Key key, const Modifiers& m, bool is_macos) {
    if (s.key != key || s.alt != m.alt || s.shift != m.shift || s.cmd != m.command) return false;
    // Off macOS the Control key sets the command modifier, so a shortcut
    // that names Ctrl itself cannot be told apart and never matches.
    return is_macos ? s.ctrl == m.ctrl : !s.ctrl;
}

namespace {

// (command, shortcut) of the rows whose shortcut text parses, in row order;
// the texts are fixed, so they are parsed once.
using ParsedShortcuts = std::vector<std::pair<std::string_view, Shortcut>>;

// Empty or unparsable shortcuts are left out. The pairs hold views of the command names, so the
// storage behind those names must live as long as this list.
const ParsedShortcuts& catalog_shortcuts() {
    static const ParsedShortcuts rows = [] {
        ParsedShortcuts out;
        for (const engine::CommandSpec& spec : engine::command_catalog())
            if (auto s = parse_shortcut(spec.shortcut)) out.emplace_back(spec.name, *s);
        return out;
    }();
    return rows;
}

const ParsedShortcuts& registry_shortcuts() {
    static const ParsedShortcuts rows = [] {
        ParsedShortcuts out;
        for (const UiCommand& c : UI_COMMANDS)
            if (auto s = parse_shortcut(c.shortcut)) out.emplace_back(c.id, *s);
        return out;
    }();
    return rows;
}

// When two commands share a chord, the earlier row wins.
std::optional<std::string_view> first_fitting(const ParsedShortcuts& rows, Key key, const Modifiers& m, bool is_macos) {
    for (const auto& [name, s] : rows)
        if (shortcut_fits(s, key, m, is_macos)) return name;
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> catalog_command_for_chord(Key key, const Modifiers& m, bool is_macos) {
    return first_fitting(catalog_shortcuts(), key, m, is_macos);
}

std::optional<std::string_view> registry_command_for_chord(Key key, const Modifiers& m, bool is_macos) {
    return first_fitting(registry_shortcuts(), key, m, is_macos);
}

// True means the key is consumed, even if nothing ran.
bool dispatch_key_press(const FrameContext& frame, CommandSink& sink, const RawEvent& press, bool is_macos) {
    const KeyBinding* row =
        match_key_binding(press.key, press.physical_key, press.modifiers, is_macos, frame.ui.window == MainWindow::Mix);
    if (!row) return false;
    // This must come before the params are read: in a row without a target they hold a reason in
    // words, and there is no target to run.
    if (!row->target) return true;
    auto params = base::parse_json(row->params);
    run_target(frame, sink, *row->target, params ? std::move(*params) : Json::object());
    return true;
}

// Returns a pointer into UI_COMMANDS, or null when no id matches.
const UiCommand* find_ui_command(std::string_view id) {
    for (const UiCommand& c : UI_COMMANDS)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace wavelark::desktop_ui
