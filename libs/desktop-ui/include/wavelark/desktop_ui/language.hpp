#pragma once
// The interface language: a per-thread choice over a process-wide default.
//
// Every text the interface shows passes through `translate` when it is shown.
// The Thai catalogue is not part of this library yet, so `translate` gives the
// English source text in either language; the language cells already follow
// the settings, so the catalogue only has to slot in behind `translate`.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark::desktop_ui {

enum class Language : unsigned char { English = 0, Thai = 1 };

// "en" or "th".
std::string_view language_code(Language language);

// The text trimmed and ASCII-lower-cased, cut before the first "-", "_", "."
// or "@": "en"/"english" give English, "th"/"thai"/"ไทย" give Thai.
std::optional<Language> parse_language(std::string_view text);

// The process-wide default (Thai until start-up says otherwise).
Language default_language();
void set_default_language(Language language);

// The calling thread's choice; none while unset.
std::optional<Language> thread_language();
void set_thread_language(std::optional<Language> language);

// The language in effect on the calling thread.
Language current_language();

// Sets the calling thread's language from a setting text (a text that names
// no language unsets it, so the default applies); true when Thai is now in
// effect.
bool set_language(std::string_view setting);

// The catalogue's text for the language in effect; the source text itself
// while no catalogue is installed or the text has no entry.
std::string translate(std::string_view english);

// The seam a Thai catalogue plugs into: its text for an English source, none
// when it has no entry. An empty function removes it.
using TranslationCatalogue = std::function<std::optional<std::string>(std::string_view english)>;
void set_translation_catalogue(TranslationCatalogue catalogue);

}  // namespace wavelark::desktop_ui
