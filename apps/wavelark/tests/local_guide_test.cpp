/*
 * Builds guide catalogues from menu trees and checks which ids, labels, menu paths and shortcuts
 * come out. A small menu text goes through parse_menu_text and build_guide_catalog, which merges
 * the places where a command appears; catalog_entry is then called on hand-made occurrences to
 * test that merge by itself. The last test asks a question of the program's own menus through
 * ask_local_guide. Part of the expected list is looked up in the engine, so it follows the
 * engine's command table.
 */
#include "wavelark/shell/assistant/local_guide.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "wavelark/engine/engine.hpp"

namespace wavelark::shell {
namespace {

using qel_assistant::CatalogEntry;

// Two menus sharing a submenu, a command in both, a mix-down leaf and a
// transport command the engine knows.
constexpr std::string_view small_menu_text =
    "File\n"
    "  Export\n"
    "    Save Copy...\tsession.save_copy\t{}\tCtrl+Alt+S\n"
    "    Mix...\t@mixdown\t{\"range\":\"session\"}\n"
    "  Save\tsession.save\t{}\tCtrl+S\n"
    "  ----\n"
    "  Not Yet\t-\t{}\n"
    "Edit\n"
    "  Export\n"
    "    Copy Again...\tsession.save_copy\t{}\tCtrl+Alt+S\n"
    "  Save It\tsession.save\t{}\tCtrl+Shift+S\n"
    "Transport\n"
    "  Play\ttransport.play\t{}\n"
    "  Window\twindow.transport\t{}\n"
    "  Unknown\tno.such_command\t{}\n";

// The second argument is the playback link; null leaves the app without an audio side.
std::unique_ptr<desktop_ui::UiApp> make_app() {
    return std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
}

// The result points into the catalogue's own vector, so the catalogue must outlive it. Null means
// the id is not listed, hence the asserts before the tests read an entry.
const CatalogEntry* find(const qel_assistant::GuideCatalog& c, std::string_view id) {
    for (const auto& e : c.commands)
        if (e.id == id) return &e;
    return nullptr;
}

TEST(LocalGuide, catalogue_over_a_small_menu_tree) {
    auto app = make_app();
    const auto menu = desktop_ui::parse_menu_text(small_menu_text);
    const auto catalog = build_guide_catalog(*app, menu);
    EXPECT_EQ(catalog.schema, 1u);
    EXPECT_EQ(catalog.app, "Tovrin Audio");
    EXPECT_EQ(catalog.version, "0.6.13");
    std::vector<std::string> ids;
    for (const auto& e : catalog.commands) ids.push_back(e.id);
    // Menu commands in id order, then the transport commands not yet listed.
    const std::vector<std::string> expected = {"file.bounce_mix",  "session.save",   "session.save_copy",
                                               "transport.play",   "window.transport", "transport.record",
                                               "transport.stop",   "transport.pause",  "transport.toggle"};
    std::vector<std::string> known;
    // An id starting with transport. other than transport.play stays expected if the engine knows
    // it; the others stay regardless, window.transport among them.
    for (const auto& id : expected)
        if (id.starts_with("transport.") && id != "transport.play" ? engine::find_command(id) != nullptr : true)
            known.push_back(id);
    // The lists must match exactly, so the separator, the "-" row and no.such_command may not show
    // up either.
    EXPECT_EQ(ids, known);

    // The menu row's target is @mixdown, yet the entry is listed under file.bounce_mix.
    const auto* mix = find(catalog, "file.bounce_mix");
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->label, "Mix...");
    EXPECT_EQ(mix->menu, (std::vector<std::string>{"File", "Export"}));
    EXPECT_FALSE(mix->shortcut);

    // Two menus: the common path (none here, they differ at the top), the
    // title, and a shortcut only when every place shows the same one.
    const auto* copy = find(catalog, "session.save_copy");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->menu.empty());
    // With two places the engine's title replaces both row labels, "Save Copy..." and "Copy
    // Again...".
    EXPECT_EQ(copy->label, std::string(engine::find_command("session.save_copy")->title) + " — multiple menu choices");
    EXPECT_EQ(copy->shortcut, "Ctrl+Alt+S");
    const auto* save = find(catalog, "session.save");
    ASSERT_TRUE(save);
    // File shows Ctrl+S and Edit shows Ctrl+Shift+S, so neither is given.
    EXPECT_FALSE(save->shortcut);

    const auto* window = find(catalog, "window.transport");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->menu, std::vector<std::string>{"Transport"});
    EXPECT_TRUE(window->enabled);
    // Listed once through the menu, never added again.
    EXPECT_EQ(std::count_if(catalog.commands.begin(), catalog.commands.end(),
                            [](const CatalogEntry& e) { return e.id == "transport.play"; }),
              1);
}

TEST(LocalGuide, entries_from_occurrences) {
    EXPECT_FALSE(catalog_entry("x.y", {}));
    const std::vector<MenuOccurrence> places = {
        {"One", {"File", "Export", "Audio"}, "Ctrl+E", false},
        {"Two", {"File", "Export"}, "Ctrl+E", true},
    };
    // The common path stops at File, Export because the second path ends there. One enabled place
    // out of two is enough to enable the entry, and the first label stands in where the engine has
    // no title.
    auto entry = catalog_entry("no.such_command", places);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->label, "One — multiple menu choices");
    EXPECT_EQ(entry->menu, (std::vector<std::string>{"File", "Export"}));
    EXPECT_EQ(entry->shortcut, "Ctrl+E");
    EXPECT_TRUE(entry->enabled);
    // A single place keeps its whole path, its bare label and its disabled state.
    auto single = catalog_entry("window.mix", {places[0]});
    EXPECT_EQ(single->label, "One");
    EXPECT_EQ(single->menu, places[0].path);
    EXPECT_FALSE(single->enabled);
}

TEST(LocalGuide, the_program_s_own_menus_answer_a_question) {
    auto app = make_app();
    auto answer = ask_local_guide(*app, "  How do I record?  ");
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_FALSE(answer->from_model);
    std::vector<std::string> ids;
    for (const auto& e : answer->entries) ids.push_back(e.id);
    // The menu bar lists the Transport window; record comes with the transport commands after it.
    EXPECT_EQ(ids, (std::vector<std::string>{"window.transport", "transport.record"}));
    // Blanks alone count as an empty question, and the message for that also states the upper
    // limit.
    EXPECT_EQ(ask_local_guide(*app, "   ").error().text, "Enter a question of at most 4096 bytes");
}

}  // namespace
}  // namespace wavelark::shell
