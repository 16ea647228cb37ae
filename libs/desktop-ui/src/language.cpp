#include "wavelark/desktop_ui/language.hpp"

#include <atomic>
#include <utility>

#include "wavelark/base/text.hpp"

namespace wavelark::desktop_ui {

namespace {

std::atomic<Language> process_default{Language::Thai};
// 0 English, 1 Thai, 2 unset.
thread_local unsigned char thread_cell = 2;

}  // namespace

std::string_view language_code(Language language) { return language == Language::Thai ? "th" : "en"; }

std::optional<Language> parse_language(std::string_view text) {
    std::string lowered = base::ascii_lower(base::trim_unicode(text));
    const auto cut = lowered.find_first_of("-_.@");
    if (cut != std::string::npos) lowered.resize(cut);
    if (lowered == "en" || lowered == "english") return Language::English;
    if (lowered == "th" || lowered == "thai" || lowered == "\u0E44\u0E17\u0E22") return Language::Thai;
    return std::nullopt;
}

Language default_language() { return process_default.load(std::memory_order_relaxed); }
void set_default_language(Language language) { process_default.store(language, std::memory_order_relaxed); }

std::optional<Language> thread_language() {
    if (thread_cell > 1) return std::nullopt;
    return static_cast<Language>(thread_cell);
}

void set_thread_language(std::optional<Language> language) {
    thread_cell = language ? static_cast<unsigned char>(*language) : 2;
}

Language current_language() { return thread_language().value_or(default_language()); }

bool set_language(std::string_view setting) {
    set_thread_language(parse_language(setting));
    return current_language() == Language::Thai;
}

namespace {
TranslationCatalogue& catalogue() {
    static TranslationCatalogue installed;
    return installed;
}
}  // namespace

void set_translation_catalogue(TranslationCatalogue installed) { catalogue() = std::move(installed); }

std::string translate(std::string_view english) {
    if (current_language() == Language::Thai && catalogue())
        if (std::optional<std::string> text = catalogue()(english)) return *std::move(text);
    return std::string(english);
}

}  // namespace wavelark::desktop_ui
