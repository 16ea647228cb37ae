/*
 * Turns a question into a ranked list of catalogue entries, or into the catalogue offered to a
 * service. Both paths validate first, normalise the question and match the keyword rules; ranking
 * then removes the matched keywords and scores entries by exact match, by the words left over and
 * by the rules that name them. Words and ids are handled as views into the question, the rules and
 * the catalogue, so those must stay alive and unchanged during a call. The built-in rules come
 * last.
 */
#include "wavelark/qel_assistant/ranking.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "wavelark/base/text.hpp"
#include "word_table.hpp"

namespace wavelark::qel_assistant {

namespace {

// Measured on the keyword as given, before normalisation; a longer one keeps its rule from
// matching.
constexpr std::size_t max_keyword_bytes = 128;
constexpr std::size_t max_rules_examined = 128;
constexpr std::size_t max_rule_commands = 16;

// Compared with normalised words, so these must be lower case.
constexpr std::array<std::string_view, 11> stop_words = {"do",  "to",  "is",  "in",    "tovrin", "how",
                                                         "the", "can", "and", "where", "photo"};

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls `f` with each space-separated word of a normalised text.
template <class F>
void for_each_word(std::string_view text, F&& f) {
    // Empty words are skipped, since removing keywords can leave several spaces in a row. `f` gets
    // views into `text`, not copies.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) f(text.substr(at, end - at));
        at = end + 1;
    }
}

// Every occurrence of `what`, from the left without overlap, becomes one space.
std::string replace_all(std::string_view text, std::string_view what) {
    // `what` must not be empty, or `at` would stop moving and the loop would not end;
    // `guide_rule_matches` ensures this by refusing empty keywords.
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(what, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at));
        out.push_back(' ');
        at = hit + what.size();
    }
    out.append(text.substr(at));
    return out;
}

struct MatchedRule {
    const GuideRule* rule;
    std::string keyword;  // normalised
};

// The matching rules among the first 128, in table order, with their
// normalised keywords.
std::vector<MatchedRule> matched_rules(const std::vector<GuideRule>& rules, std::string_view question) {
    std::vector<MatchedRule> out;
    const std::size_t n = std::min(rules.size(), max_rules_examined);
    for (std::size_t i = 0; i < n; ++i)
        if (guide_rule_matches(rules[i], question)) out.push_back({&rules[i], normalize_guide_text(rules[i].keyword)});
    return out;
}

std::string residual_question(std::string residual, std::vector<const MatchedRule*> by_length) {
    // Longest first, so that a short keyword does not break up a longer one: with "noise" and
    // "noise print", removing "noise" first would leave "print" to score as a word.
    std::stable_sort(by_length.begin(), by_length.end(), [](const MatchedRule* a, const MatchedRule* b) {
        return a->keyword.size() > b->keyword.size();
    });
    for (const MatchedRule* m : by_length) {
        if (is_ascii(m->keyword)) {
            const std::string spaced = " " + m->keyword + " ";
            // The added spaces let a keyword match at either end. One pass is not enough for
            // repeats, as neighbours share a space: " mix mix " becomes " mix " and only then " ".
            residual = " " + residual + " ";
            while (residual.find(spaced) != std::string::npos) residual = replace_all(residual, spaced);
        } else {
            // Removed wherever it occurs, even inside a longer run of letters, just as
            // `guide_rule_matches` finds it.
            residual = replace_all(residual, m->keyword);
        }
    }
    return residual;
}

bool is_stop_word(std::string_view token) {
    return std::find(stop_words.begin(), stop_words.end(), token) != stop_words.end();
}

// A question token's count and the last entry that scored through it.
struct Token {
    std::int32_t count = 0;
    // No entry has this index, so entry 0 is not taken for one that already scored.
    std::size_t scored_by = static_cast<std::size_t>(-1);
};

struct Candidate {
    std::int32_t score;
    std::size_t index;
};

// Expects a catalogue and question that passed `validate_guide_catalog`. No candidate is a success
// with an empty result, not a failure.
base::Result<GuideResult> rank_validated(const GuideCatalog& catalog, std::string_view question,
                                         const std::vector<GuideRule>& rules) {
    const std::string normalized = normalize_guide_text(question);
    const auto matched = matched_rules(rules, normalized);
    std::vector<const MatchedRule*> by_length;
    for (const auto& m : matched) by_length.push_back(&m);
    const std::string residual = residual_question(normalized, std::move(by_length));

    // Repeats count each time; an entry's repeated word scores once.
    std::vector<std::string_view> question_tokens;
    for_each_word(residual, [&](std::string_view token) {
        // The length is in bytes: a lone ASCII letter or digit is dropped, a lone Thai letter of
        // three bytes is kept.
        if (token.size() >= 2 && !is_stop_word(token)) question_tokens.push_back(token);
    });
    WordTable<Token> tokens(question_tokens.size());
    for (const auto token : question_tokens) {
        bool added = false;
        // Finds or creates the token; "gain gain" ends as one token with count 2.
        ++tokens.insert(token, added).count;
    }
    // 200 for each matched rule that names the id among its first 16.
    std::unordered_map<std::string_view, std::int32_t> rule_points;
    for (const auto& m : matched) {
        const std::size_t n = std::min(m.rule->commands.size(), max_rule_commands);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& id = m.rule->commands[i];
            // True when the id has not come up earlier in this rule, so a repeat inside one rule
            // earns nothing more. Separate rules do add up: with the built-in ones, "mix export"
            // gives file.bounce_mix 400.
            if (std::find(m.rule->commands.begin(), m.rule->commands.begin() + static_cast<std::ptrdiff_t>(i), id) ==
                m.rule->commands.begin() + static_cast<std::ptrdiff_t>(i))
                rule_points[id] += 200;
        }
    }

    std::vector<Candidate> candidates;
    for (std::size_t index = 0; index < catalog.commands.size(); ++index) {
        const CatalogEntry& entry = catalog.commands[index];
        const std::string label = normalize_guide_text(entry.label);
        // Splits an id into words that can match: session.save_as becomes "session save as".
        const std::string id = normalize_guide_text(entry.id);
        std::int32_t score = 0;
        // Compares the whole question, with its keywords still in; matching both label and id
        // gives 1000 once.
        if (label == normalized || id == normalized) score += 1000;
        if (!tokens.empty()) {
            // A token scores 30 through a word of the label, otherwise 10
            // through a word of the label, menu names and id together.
            auto add = [&](std::string_view word, std::int32_t points) {
                auto* token = tokens.find(word);
                if (!token || token->scored_by == index) return;
                // Marking the token with the entry's index spares clearing the table between
                // entries.
                token->scored_by = index;
                // With "gain" twice in the question, a label containing it gets 30 * 2 = 60.
                score += points * token->count;
            };
            // The label goes first, because the first word to reach a token claims it; otherwise
            // the menu or id could claim it for 10 instead of 30.
            for_each_word(label, [&](std::string_view w) { add(w, 30); });
            for (const auto& name : entry.menu)
                for_each_word(normalize_guide_text(name), [&](std::string_view w) { add(w, 10); });
            for_each_word(id, [&](std::string_view w) { add(w, 10); });
        }
        // Ids are compared exactly here, not normalised. These points count even with no words
        // left: under the built-in rules the question "record" loses its only word, yet
        // transport.record still gets 200.
        if (!rule_points.empty())
            if (const auto it = rule_points.find(entry.id); it != rule_points.end()) score += it->second;
        if (score > 0) candidates.push_back({score, index});
    }
    // Stable, so equal scores keep the catalogue's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    GuideResult result;
    // Once the best score is 1000 or more, lower ones are dropped. That does not take an exact
    // match: five matched rules naming the same id reach it too.
    const std::int32_t threshold = !candidates.empty() && candidates.front().score >= 1000 ? 1000 : 1;
    for (const auto& c : candidates) {
        if (result.entries.size() == max_guide_results || c.score < threshold) break;
        result.entries.push_back(catalog.commands[c.index]);
    }
    return result;
}

}  // namespace

std::string normalize_guide_text(std::string_view text) {
    if (is_ascii(text)) {
        // Most labels and every id: no table lookups needed.
        std::string out;
        out.reserve(text.size());
        // A space is written only ahead of the next kept character, which is why none appears at
        // either end: "--Save  As!" gives "save as".
        bool gap = false;
        for (const char ch : text) {
            const bool upper = ch >= 'A' && ch <= 'Z';
            if (!upper && !(ch >= 'a' && ch <= 'z') && !(ch >= '0' && ch <= '9')) {
                gap = true;
                continue;
            }
            if (gap && !out.empty()) out.push_back(' ');
            gap = false;
            out.push_back(upper ? static_cast<char>(ch - 'A' + 'a') : ch);
        }
        return out;
    }
    // Lower-cased before the split because the result can differ in length from the input; the
    // positions below refer to `lower`.
    const std::string lower = base::unicode_lower(text);
    std::string out;
    out.reserve(lower.size());
    bool gap = false;
    for (std::size_t pos = 0; pos < lower.size();) {
        const std::size_t start = pos;
        // `utf8_next` moves `pos` past the character, which is what advances the loop; the bytes
        // from `start` to `pos` are then copied whole.
        const char32_t c = base::utf8_next(lower, pos);
        if (!base::is_unicode_alphanumeric(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.append(lower, start, pos - start);
    }
    return out;
}

bool guide_rule_matches(const GuideRule& rule, std::string_view normalized_question) {
    if (rule.keyword.size() > max_keyword_bytes) return false;
    const std::string keyword = normalize_guide_text(rule.keyword);
    if (keyword.empty()) return false;
    // A non-ASCII keyword may match inside a longer run, since Thai is written without spaces
    // between words.
    if (!is_ascii(keyword)) return normalized_question.find(keyword) != std::string_view::npos;
    std::string question;
    question.reserve(normalized_question.size() + 2);
    // Spaces around both sides make this a whole-word test: "mix" is found in "mix down" but not
    // in "remix".
    question.push_back(' ');
    question.append(normalized_question);
    question.push_back(' ');
    return question.find(" " + keyword + " ") != std::string::npos;
}

base::Result<GuideResult> rank_local_guide(const GuideCatalog& catalog, std::string_view question,
                                           const std::vector<GuideRule>& rules) {
    if (auto ok = validate_guide_catalog(catalog, question); !ok) return std::unexpected(std::move(ok.error()));
    return rank_validated(catalog, question, rules);
}

base::Result<GuideCatalog> select_guide_candidates(const GuideCatalog& catalog, std::string_view question,
                                                   const std::vector<GuideRule>& rules) {
    if (auto ok = validate_guide_catalog(catalog, question); !ok) return std::unexpected(std::move(ok.error()));
    const auto matched = matched_rules(rules, normalize_guide_text(question));
    // Takes the same first 16 commands of a rule as the scoring does, so a catalogue entry found
    // here gets at least 200 points and the ranking below has a candidate.
    std::unordered_set<std::string_view> named;
    for (const auto& m : matched)
        for (std::size_t i = 0; i < std::min(m.rule->commands.size(), max_rule_commands); ++i)
            named.insert(m.rule->commands[i]);
    const bool hit = !named.empty() && std::any_of(catalog.commands.begin(), catalog.commands.end(),
                                                   [&](const CatalogEntry& e) { return named.contains(e.id); });
    GuideCatalog offered{catalog.schema, catalog.app, catalog.version, {}};
    if (!hit) {
        offered.commands = catalog.commands;
        return offered;
    }
    auto ranked = rank_validated(catalog, question, rules);
    if (!ranked) return std::unexpected(std::move(ranked.error()));
    offered.commands = std::move(ranked->entries);
    return offered;
}

}  // namespace wavelark::qel_assistant

namespace wavelark::qel_assistant {

namespace {

struct RuleRow {
    std::string_view keyword;
    // A row with one command leaves the second slot blank, and `guide_rules` skips it.
    std::array<std::string_view, 2> commands;
};

// The Thai rule for silence names one command, its English twin two.
constexpr RuleRow rule_rows[] = {
    {"record", {"transport.record", "window.transport"}},
    {"อัดเสียง", {"transport.record", "window.transport"}},
    {"import", {"file.import_audio", ""}},
    {"นำเข้า", {"file.import_audio", ""}},
    {"noise", {"qel.noise_print.capture", "darurovido.process"}},
    {"ลดเสียงรบกวน", {"qel.noise_print.capture", "darurovido.process"}},
    {"silence", {"qel.delete_silence", "edit.insert_silence"}},
    {"ตัดความเงียบ", {"qel.delete_silence", ""}},
    {"mix", {"window.mix", "file.bounce_mix"}},
    {"export", {"file.bounce_mix", "session.save_copy"}},
    {"ส่งออก", {"file.bounce_mix", "session.save_copy"}},
    {"save", {"session.save", "session.save_as"}},
    {"บันทึกไฟล์", {"session.save", "session.save_as"}},
};

}  // namespace

// Copies the table into strings the caller owns and keeps the row order, in which `matched_rules`
// examines them.
std::vector<GuideRule> guide_rules() {
    std::vector<GuideRule> rules;
    for (const auto& row : rule_rows) {
        GuideRule rule{std::string(row.keyword), {}};
        for (const auto id : row.commands)
            if (!id.empty()) rule.commands.emplace_back(id);
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace wavelark::qel_assistant
