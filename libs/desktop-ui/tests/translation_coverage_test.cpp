// The interface's texts in Thai: every label of both menu texts, every
// command title and menu name, the interface's own command labels, and the shared argument checks' messages fed
// sample values, have a catalogue entry; whatever comes back in English is
// listed.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/i18n/catalogue.hpp"

namespace wavelark::desktop_ui::test {

namespace {

void collect(const std::vector<MenuSpecItem>& items, std::vector<std::string>& out) {
    for (const MenuSpecItem& item : items) {
        if (item.separator) continue;
        out.emplace_back(item.label);
        collect(item.children, out);
    }
}

struct Thai {
    Thai() { set_thread_language(Language::Thai); }
    ~Thai() { set_thread_language(std::nullopt); }
};

}  // namespace

TEST(TranslationCoverage, MenuLabelsCommandTitlesAndArgumentChecks) {
    std::vector<std::string> texts;
    collect(menu_bar_spec_lines(), texts);
    collect(context_menu_spec_lines(), texts);
    ASSERT_GT(texts.size(), 500u);
    // Command titles as command_display_name shows them, the ellipsis left off.
    for (const engine::CommandSpec& spec : engine::command_catalog()) {
        texts.emplace_back(strip_title_ellipses(spec.title));
        for (const std::string_view name : spec.menu_names()) texts.emplace_back(name);
    }
    // The interface's own commands, as the command search and key lists show them.
    for (const UiCommand& c : UI_COMMANDS) {
        std::string_view label = c.label;
        if (label.ends_with("\u2026")) label.remove_suffix(std::string_view("\u2026").size());
        texts.emplace_back(label);
    }
    // The shared argument checks' messages, with sample values.
    for (const char* m : {"no track named `Drums`", "no track with id 7", "`track` must be a track id or name",
                          "unknown track 9", "cannot parse position `1:x`",
                          "`at` must be samples, {seconds}, or a time string", "Undo Cut", "Redo Paste", "12 clips",
                          "3 tracks", "nothing is selected"})
        texts.emplace_back(m);
    const Thai thai;
    std::vector<std::string> english;
    for (const std::string& t : texts)
        if (!i18n::lookup_translation(i18n::thai_catalogue(), t)) english.push_back(t);
    std::string listed;
    for (const std::string& t : english) listed += "\n  " + t;
    EXPECT_TRUE(english.empty()) << english.size() << " texts in English:" << listed;
    // A path of labels is translated piece by piece.
    EXPECT_EQ(translate_path("File \u203A Save"), "\u0E44\u0E1F\u0E25\u0E4C \u203A \u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01");
}

TEST(TranslationCoverage, EnglishLeavesTextsAlone) {
    set_thread_language(Language::English);
    EXPECT_EQ(translate("Save"), "Save");
    EXPECT_EQ(translate_path("File \u203A Save"), "File \u203A Save");
    set_thread_language(std::nullopt);
}

}  // namespace wavelark::desktop_ui::test
