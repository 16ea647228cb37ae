#pragma once
// The translation catalogue: tab-separated lines of context, English source
// and Thai translation, parsed once into exact entries and patterns with
// named placeholders ("Undo {@l}", "{#n} clips"). Every text of a parsed
// catalogue is a view into the catalogue text, which must outlive it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wavelark::i18n {

struct CatalogueEntry {
    std::string_view context;  // not used by the lookup
    std::string_view source;
    std::string_view translation;
};

// A text split at its placeholders: one piece more than there are names.
struct CompiledPattern {
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> names;  // markers ("@", "#") included
};

struct CataloguePattern {
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> names;
    std::string_view source;
    std::string_view translation;  // the output template
    std::size_t shortest = 0;      // bytes of the shortest text it can match: its pieces and a byte per capture
};

// None when the braces do not form placeholders.
std::optional<CompiledPattern> compile_pattern(std::string_view text);

// One entry line; the rejection text for anything else.
std::expected<CatalogueEntry, std::string> parse_catalogue_line(std::string_view line);

struct Catalogue {
    std::vector<CataloguePattern> patterns;
    std::unordered_map<std::string_view, std::string_view> exact;
    // Patterns by the first character of their first piece, and those that
    // begin with a placeholder, each in lookup order.
    std::unordered_map<char32_t, std::vector<std::uint32_t>> by_first_char;
    std::vector<std::uint32_t> leading_placeholder;

    // Never fails: lines that are not entries are skipped.
    static Catalogue parse(std::string_view text);
};

// A translation: a view of the catalogue, or a text built for a pattern.
struct Translation {
    std::string_view view;
    std::string built;
    bool is_built = false;
    std::string_view text() const { return is_built ? std::string_view(built) : view; }
};

inline constexpr std::uint8_t max_lookup_depth = 4;

// Exact entries at any depth; patterns, the white-space rule and the
// dialog rule (a text ending in "..." or "…" without an entry of its own is
// its words' translation with the dots kept) below max_lookup_depth.
std::optional<Translation> lookup_translation(const Catalogue& catalogue, std::string_view text,
                                              std::uint8_t depth = 0);

// Each piece of a path between separators looked up on its own (a piece
// without an entry stays); always a new text.
std::string translate_path(const Catalogue& catalogue, std::string_view path, std::string_view separator);

// The Thai catalogue carried in the program, joined once.
std::string_view embedded_thai_catalogue();
// Parsed on first use (thread-safe); lives until the process ends.
const Catalogue& thai_catalogue();

// The Thai catalogue's exact entry for `english`, else `english` itself. The
// entry is a view of the embedded catalogue, the same one on every call: for
// texts kept as they are looked up (an import report's items).
std::string_view thai_entry(std::string_view english);

}  // namespace wavelark::i18n
