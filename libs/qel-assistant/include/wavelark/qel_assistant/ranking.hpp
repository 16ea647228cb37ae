#pragma once
// The local guide's ranking: the question is normalised, the keyword rules
// it mentions are found, and every catalogue entry is scored against what
// is left of the question. The same rules decide what a chat-completions
// service is offered: the local guide's entries when a matched rule names a
// command of the catalogue, the whole catalogue otherwise.
//
// Scoring is linear in the catalogue: each entry's words are looked up in a
// count map of the question's tokens, so a long question costs once.

#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/qel_assistant/catalog.hpp"

namespace wavelark::qel_assistant {

struct GuideRule {
    std::string keyword;
    std::vector<std::string> commands;  // only the first 16 count
};

// Lower-cased in full, every character that is neither a letter nor a
// number a space, white space runs joined to single spaces, no space at
// either end.
std::string normalize_guide_text(std::string_view text);

bool guide_rule_matches(const GuideRule& rule, std::string_view normalized_question);

base::Result<GuideResult> rank_local_guide(const GuideCatalog& catalog, std::string_view question,
                                           const std::vector<GuideRule>& rules);

base::Result<GuideCatalog> select_guide_candidates(const GuideCatalog& catalog, std::string_view question,
                                                   const std::vector<GuideRule>& rules);

// The assistant's fixed keyword rules, English and Thai, as a fresh list.
std::vector<GuideRule> guide_rules();

}  // namespace wavelark::qel_assistant
