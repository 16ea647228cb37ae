#pragma once
// The interface language: a per-thread choice over a process-wide default.
//
// Every text the interface shows passes through `translate` when it is shown;
// while Thai applies it asks the Thai catalogue (libs/i18n), built on the
// first such call.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/i18n/language.hpp"

namespace wavelark::desktop_ui {

enum class Language : unsigned char { English = 0, Thai = 1 };

// "en" or "th".
std::string_view language_code(Language language);

// The text trimmed: "ไทย" alone gives Thai; otherwise ASCII-lower-cased and
// cut before the first "-", "_", "." or "@", "en"/"english" give English and
// "th"/"thai" give Thai.
std::optional<Language> parse_language(std::string_view text);

// The process-wide default: English until the program's entry makes it Thai.
Language default_language();
void set_default_language(Language language);

// The calling thread's choice; none while unset.
std::optional<Language> thread_language();
void set_thread_language(std::optional<Language> language);

// The language in effect on the calling thread.
Language current_language();

// Sets the calling thread's language from a setting text and returns it; a
// text that names no language stores the default (never "unset").
Language set_language(std::string_view setting);

namespace detail {
std::string translate_thai(std::string_view english);
}  // namespace detail

// The catalogue's text while Thai applies on the calling thread; the source
// text itself in English or when the catalogue has no entry for it. The
// cells live in libs/i18n, read inline: in English `translate` costs no
// more than the copy.
inline std::string translate(std::string_view english) {
    if (!i18n::thai_applies()) return std::string(english);
    return detail::translate_thai(english);
}
// A name as the interface shows it: one the system gave by default (a new
// session's "Untitled", the main output's "Out 1-2", the hardware inputs
// "In 1" to "In 8", a new Video track's "Video") in the interface language,
// any other name (the user's) as it is.
std::string shown_name(std::string_view name);

// Each piece of a path (a menu path joined with " › ") through `translate`.
inline constexpr std::string_view menu_path_separator = " \u203A ";
std::string translate_path(std::string_view path, std::string_view separator = menu_path_separator);

}  // namespace wavelark::desktop_ui
