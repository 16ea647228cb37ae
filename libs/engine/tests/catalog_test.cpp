// The catalogue: built once, only rows with handlers, lookup and listing rows.

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "test_rows.hpp"

namespace wavelark::engine {
namespace {

// Reads the command catalogue through its lookup and listing functions and holds it to a few
// structural rules. One test walks the whole table for unique names, non-null handlers and
// consistent flags, then pins the order of some rows. The others look rows up by exact name, turn
// rows into listing JSON, and join menu text with titles. Only the listing test needs an Engine,
// because whether a row is enabled depends on the session's undo state at that moment.
TEST(CatalogTest, built_once_with_unique_names_and_handlers) {
    const auto catalog = command_catalog();
    // Equal data pointers mean both calls view the same storage; a table rebuilt for each call
    // would fail here.
    EXPECT_EQ(command_catalog().data(), catalog.data());
    std::set<std::string_view> names;
    for (const CommandSpec& spec : catalog) {
        EXPECT_NE(spec.handler, nullptr) << spec.name;
        // `insert` returns false in `second` for a name already in the set, so a duplicate fails
        // at its second row and prints its name.
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        // A row that can be undone must also be journalled, and the next check bars view-only rows
        // from both flags.
        EXPECT_FALSE(spec.undoable && !spec.journal) << spec.name;
        EXPECT_FALSE(spec.view_only && (spec.journal || spec.undoable)) << spec.name;
    }
    ASSERT_GE(catalog.size(), 2u);
    const auto undo = std::find_if(catalog.begin(), catalog.end(), [](auto& s) { return s.name == "edit.undo"; });
    ASSERT_NE(undo, catalog.end());
    EXPECT_EQ(std::next(undo)->name, "edit.redo");
    // The family tables follow the build order: the file table first, the
    // edit table after it, the query table after the mixer group.
    EXPECT_EQ(catalog.front().name, "session.new");
    const auto commands =
        std::find_if(catalog.begin(), catalog.end(), [](auto& s) { return s.name == "engine.commands"; });
    ASSERT_NE(commands, catalog.end());
    EXPECT_LT(undo, commands);
}

TEST(CatalogTest, find_command_matches_whole_names) {
    const CommandSpec* undo = find_command("edit.undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->title, "Undo");
    EXPECT_EQ(undo->shortcut, "Cmd+Z");
    EXPECT_TRUE(undo->journal);
    EXPECT_FALSE(undo->undoable);
    EXPECT_FALSE(undo->view_only);
    // Near misses: one letter short, one too many, empty, wrong case, and a name that exists only
    // in the extra test rows.
    for (const char* name : {"edit.und", "edit.undoo", "", "Edit.undo", "test.append"})
        EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CatalogTest, command_info_runs_the_check_now) {
    Engine engine(test::small_session(), test::rows);
    const Json expected = Json::parse(R"({"id": "edit.redo", "label": "Redo", "menu": ["Edit"],
        "shortcut": "Cmd+Shift+Z", "params": "{}", "enabled": false, "disabled_reason": "nothing to redo"})");
    EXPECT_EQ(command_info(*find_command("edit.redo"), engine).to_json(), expected);

    // This command leaves an undo step behind, so the same kind of check that disabled redo above
    // now enables undo.
    ASSERT_TRUE(engine.run_command("test.append", Json::object()));
    const CommandInfo undo = command_info(*find_command("edit.undo"), engine);
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.to_json()["disabled_reason"], nullptr);

    const CommandInfo plain = command_info(test::rows[0], engine);
    EXPECT_EQ(plain.to_json()["shortcut"], nullptr);
    EXPECT_EQ(plain.to_json()["menu"], Json::array());
}

TEST(CatalogTest, menu_names_and_paths) {
    // `menu` holds only the parent menus, split at " > "; the title is added as the last part of
    // the path.
    constexpr CommandSpec deep{.name = "view.x", .title = "Clip Effects",
                               .menu = "View > Other Displays > Lower Dock > MIDI Editor"};
    EXPECT_EQ(deep.menu_names(), (std::vector<std::string_view>{"View", "Other Displays", "Lower Dock", "MIDI Editor"}));
    EXPECT_EQ(deep.menu_path(), "View > Other Displays > Lower Dock > MIDI Editor > Clip Effects");
    constexpr CommandSpec none{.name = "x.y", .title = "Y"};
    EXPECT_TRUE(none.menu_names().empty());
    EXPECT_EQ(none.menu_path(), "Y");
}

}  // namespace
}  // namespace wavelark::engine
