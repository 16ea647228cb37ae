/*
 * Checks the local ranking, which answers a question from the catalogue without a model, and the
 * selection of candidates. Both take a catalogue, a question and keyword rules; ranking returns
 * matching entries, while selection returns a smaller catalogue, or the whole one when nothing
 * matches. The cases compare ids in order, since order is part of the result.
 */
#include "wavelark/qel_assistant/ranking.hpp"

#include <gtest/gtest.h>

namespace wavelark::qel_assistant {
namespace {

// No shortcut and always enabled, because these tests vary ids, labels and menus.
CatalogEntry entry(std::string id, std::string label, std::vector<std::string> menu = {}) {
    return {std::move(id), std::move(label), std::move(menu), std::nullopt, true};
}

// The order of entries counts, as equal scores come out in catalogue order. Words recur on
// purpose: "transport" is an id prefix, a menu and a label, and "gain" is both a label and Fade's
// menu.
GuideCatalog studio() {
    return {1,
            "Tovrin Audio",
            "0.6.13",
            {entry("file.bounce_mix", "Bounce Mix…", {"File"}), entry("file.import_audio", "Import Audio…", {"File"}),
             entry("session.save", "Save", {"File"}), entry("session.save_copy", "Save Copy…", {"File"}),
             entry("transport.record", "Record", {"Transport"}), entry("window.mix", "Mix", {"Window"}),
             entry("window.transport", "Transport", {"Window"}), entry("edit.fade", "Fade", {"Edit", "Gain"}),
             entry("edit.gain", "Gain", {"Edit"})}};
}

std::vector<std::string> ids_of(const GuideResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.id);
    return out;
}

// Also checks that the result is marked as not coming from a model. A failed ranking is recorded
// and returns an empty list, so the caller's comparison still runs.
std::vector<std::string> ranked(const GuideCatalog& catalog, std::string_view question,
                                const std::vector<GuideRule>& rules = guide_rules()) {
    auto r = rank_local_guide(catalog, question, rules);
    EXPECT_TRUE(r) << question;
    if (!r) return {};
    EXPECT_FALSE(r->from_model);
    return ids_of(*r);
}

TEST(GuideRanking, normalised_text) {
    // Letters are lowered, and runs of other characters become single spaces with none at the
    // ends, so "file.import_audio" gives three words. Lowering heeds position: the last sigma of
    // ΣΟΦΟΣ takes its word-final form. A Roman numeral character survives, and an ellipsis alone
    // leaves nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"  How do I RECORD?! ", "how do i record"},
        {"file.import_audio", "file import audio"},
        {"ส่งออก", "ส งออก"},  // the tone mark is no letter
        {"ΣΟΦΟΣ", "σοφος"},
        {"…", ""},
        {"Ⅻ 42", "ⅻ 42"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_guide_text(in), out) << in;
}

TEST(GuideRanking, questions_and_their_answers) {
    struct Case {
        const char* question;
        std::vector<std::string> ids;
    };
    // An empty list is a valid answer, not an error: "how do the" consists of words that find
    // nothing by themselves.
    const Case cases[] = {
        // The rule's two commands at 200 each, in catalogue order.
        {"How do I record?", {"transport.record", "window.transport"}},
        // An ASCII keyword is a whole word only; "remix" names nothing.
        {"remix", {}},
        // A Thai keyword inside Thai text.
        {"ช่วยส่งออกไฟล์หน่อย", {"file.bounce_mix", "session.save_copy"}},
        // Equal to a label up to case and punctuation: only the 1000s.
        {"  IMPORT audio!! ", {"file.import_audio"}},
        // The id's words in order.
        {"window transport", {"window.transport"}},
        {"how do the", {}},
        // "fade" twice outweighs "gain" once; "gain" also reaches Fade
        // through its menu at 10.
        {"fade fade gain", {"edit.fade", "edit.gain"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ranked(studio(), c.question), c.ids) << c.question;
}

TEST(GuideRanking, eight_at_most_in_catalogue_order) {
    GuideCatalog catalog{1, "A", "1", {}};
    // All ten labels share "level" with the question, so nothing but catalogue order separates
    // them, and level.8 and level.9 are cut.
    for (int i = 0; i < 10; ++i) catalog.commands.push_back(entry("level." + std::to_string(i), "Level " + std::to_string(i)));
    const auto ids = ranked(catalog, "level up");
    // Fatal, because front() and back() need a non-empty list.
    ASSERT_EQ(ids.size(), 8u);
    EXPECT_EQ(ids.front(), "level.0");
    EXPECT_EQ(ids.back(), "level.7");
}

TEST(GuideRanking, the_seventeenth_id_lends_nothing) {
    GuideRule rule{"zap", {}};
    // Sixteen ids the catalogue lacks use up what is read of the rule, so window.mix in
    // seventeenth place is not reached although it exists.
    for (int i = 0; i < 16; ++i) rule.commands.push_back("absent." + std::to_string(i));
    rule.commands.push_back("window.mix");
    const std::vector<GuideRule> rules = {rule};
    EXPECT_EQ(ranked(studio(), "zap", rules), std::vector<std::string>{});
    auto offered = select_guide_candidates(studio(), "zap", rules);
    ASSERT_TRUE(offered);
    // Ranking finds nothing for "zap", but selection falls back to all nine entries, so a model
    // still has something to choose from.
    EXPECT_EQ(offered->commands.size(), studio().commands.size());
}

TEST(GuideRanking, narrowed_or_whole_catalogue) {
    auto narrowed = select_guide_candidates(studio(), "Where can I record?", guide_rules());
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->app, "Tovrin Audio");
    // The rule for recording narrows nine entries to two, and the app name is carried over into
    // the smaller catalogue.
    ASSERT_EQ(narrowed->commands.size(), 2u);
    EXPECT_EQ(narrowed->commands[0].id, "transport.record");
    // Rules for noise name commands this catalogue lacks: all of it is offered.
    auto whole = select_guide_candidates(studio(), "less noise", guide_rules());
    ASSERT_TRUE(whole);
    // Compares whole catalogues, so schema, app and version must be unchanged too.
    EXPECT_EQ(*whole, studio());
    // Selection refuses a blank question with the same text as catalogue validation, and does not
    // fall back to the whole catalogue.
    auto bad = select_guide_candidates(studio(), "   ", guide_rules());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "Enter a question of at most 4096 bytes");
}

}  // namespace
}  // namespace wavelark::qel_assistant
