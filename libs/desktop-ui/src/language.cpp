/*
 * Turns free-form language settings into a choice between English and Thai and picks the text to
 * show for it. Two shared cells hold the choice: a default and a thread value that overrides it.
 * Setters write these cells, current_language() resolves them, and the translation helpers follow
 * the result.
 */
#include "wavelark/desktop_ui/language.hpp"

#include <atomic>

#include "wavelark/base/text.hpp"
#include "wavelark/i18n/catalogue.hpp"

namespace wavelark::desktop_ui {

using i18n::detail::default_cell;
using i18n::detail::thread_cell;

std::string_view language_code(Language language) { return language == Language::Thai ? "th" : "en"; }

// Accepts locale-style text by dropping everything from the first separator on: "th_TH.UTF-8"
// becomes "th". Text that starts with a separator is cut to nothing and gives nullopt.
std::optional<Language> parse_language(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode(text);
    // The Thai word counts only alone, before the cut.
    if (trimmed == "\u0E44\u0E17\u0E22") return Language::Thai;
    std::string lowered = base::ascii_lower(trimmed);
    const auto cut = lowered.find_first_of("-_.@");
    if (cut != std::string::npos) lowered.resize(cut);
    if (lowered == "en" || lowered == "english") return Language::English;
    if (lowered == "th" || lowered == "thai") return Language::Thai;
    return std::nullopt;
}

Language default_language() { return static_cast<Language>(default_cell.load(std::memory_order_relaxed)); }
void set_default_language(Language language) {
    default_cell.store(static_cast<unsigned char>(language), std::memory_order_relaxed);
}

std::optional<Language> thread_language() {
    // The cell holds 0 or 1 for a language and 2 for no choice, so the cast below sees valid
    // values.
    if (thread_cell > 1) return std::nullopt;
    return static_cast<Language>(thread_cell);
}

void set_thread_language(std::optional<Language> language) {
    thread_cell = language ? static_cast<unsigned char>(*language) : 2;
}

Language current_language() { return thread_language().value_or(default_language()); }

// Unrecognised text falls back to the default, and that result is pinned to the thread, so later
// changes of the default no longer reach it until set_thread_language(nullopt).
Language set_language(std::string_view setting) {
    const Language language = parse_language(setting).value_or(default_language());
    set_thread_language(language);
    return language;
}

std::string detail::translate_thai(std::string_view english) { return i18n::text_in(english, true); }

// Translates a name on an exact match with the list: "In 3" is translated, while "In 9" comes back
// as it is.
std::string shown_name(std::string_view name) {
    static constexpr std::string_view given[] = {"Untitled", "Out 1-2", "Video", "In 1", "In 2", "In 3",
                                                 "In 4",     "In 5",    "In 6",  "In 7", "In 8"};
    for (std::string_view g : given)
        if (name == g) return translate(name);
    return std::string(name);
}

std::string translate_path(std::string_view path, std::string_view separator) {
    if (path.empty() || current_language() != Language::Thai) return std::string(path);
    return i18n::translate_path(i18n::thai_catalogue(), path, separator);
}

}  // namespace wavelark::desktop_ui
