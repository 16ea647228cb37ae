#pragma once
// The guide catalogue: this version's commands that the command assistant
// may point the user to, built afresh for every question. The local guide
// ranks it (ranking.hpp); the request to a chat-completions service carries
// it, or a narrowed copy, and accepts only ids that stand in it
// (request.hpp). Nothing here runs a command.
//
// Two JSON writings: declared order, to measure the catalogue against its
// byte limit, and the value-tree order (members sorted by name) inside the
// request body. Both have the same length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"

namespace wavelark::qel_assistant {

struct CatalogEntry {
    std::string id;
    std::string label;
    std::vector<std::string> menu;
    std::optional<std::string> shortcut;
    bool enabled = false;

    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

struct GuideCatalog {
    std::uint32_t schema = 1;
    std::string app;
    std::string version;
    std::vector<CatalogEntry> commands;

    friend bool operator==(const GuideCatalog&, const GuideCatalog&) = default;
};

struct GuideResult {
    std::vector<CatalogEntry> entries;  // at most 8, in the order chosen
    bool from_model = false;

    friend bool operator==(const GuideResult&, const GuideResult&) = default;
};

// Limits of a catalogue and its question.
inline constexpr std::size_t max_question_bytes = 4096;
inline constexpr std::size_t max_catalog_entries = 4096;
inline constexpr std::size_t max_catalog_bytes = 524288;
inline constexpr std::size_t max_guide_results = 8;

// Runs first in every guide operation; the error text is passed on unchanged.
base::Result<void> validate_guide_catalog(const GuideCatalog& catalog, std::string_view question);

// Declared order, compact; fails ("Cannot encode command catalog") on a text
// that is not UTF-8.
base::Result<std::string> write_catalog_declared(const GuideCatalog& catalog);

// The length of that writing without writing it (the check runs for every
// question and keeps only the length); none where the writer would fail.
std::optional<std::size_t> catalog_declared_length(const GuideCatalog& catalog);

// The value trees (objects keep their members in byte order).
base::Json catalog_value(const GuideCatalog& catalog);
base::Json catalog_entry_value(const CatalogEntry& entry);

}  // namespace wavelark::qel_assistant
