#pragma once
// The interface language: a per-thread choice over a process-wide default.
//
// Every text the interface shows passes through `translate` when it is shown.
// The Thai catalogue is not part of this library yet, so `translate` gives the
// English source text in either language; the language cells already follow
// the settings, so the catalogue only has to slot in behind `translate`.

#include <optional>
#include <string>
#include <string_view>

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

// The catalogue's text for the language in effect; the source text itself
// while no catalogue is installed or the text has no entry.
std::string translate(std::string_view english);

}  // namespace wavelark::desktop_ui
