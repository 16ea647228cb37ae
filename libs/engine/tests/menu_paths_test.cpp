// The built-in menu layout, the menu-path lookup, the parity report and the
// engine query commands.

#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/values.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::engine {
namespace {

TEST(MenuPaths, LayoutIsWhole) {
    // Pins the length of the text in bytes, so even a one-letter addition to the layout needs this
    // number changed.
    EXPECT_EQ(menu_paths.size(), 16624u);
    const auto lines = non_blank_lines(menu_paths);
    ASSERT_EQ(lines.size(), 512u);
    std::map<std::string, int> per_menu;
    for (std::string_view line : lines) {
        // "File > New..." counts under "File". A line without the separator would count whole as
        // its own menu, because find gives npos, and the comparison below would fail.
        ++per_menu[std::string(line.substr(0, line.find(" > ")))];
    }
    // The ten counts add up to the 512 lines checked above, so a changed layout needs both numbers
    // updated.
    const std::map<std::string, int> expected = {{"File", 30},   {"Edit", 98},       {"View", 112},   {"Track", 71},
                                                 {"Clip", 29},   {"Event", 32},      {"DarurOvido", 28},
                                                 {"Options", 41}, {"Setup", 19},     {"Window", 52}};
    EXPECT_EQ(per_menu, expected);
    EXPECT_EQ(lines.front(), "File > New...");
    EXPECT_EQ(lines.back(), "Window > System Usage");
    EXPECT_EQ(menu_aliases().size(), 51u);
    EXPECT_EQ(track_width_aliases().size(), 34u);
    // Every alias names an item of the layout.
    const std::set<std::string_view> all(lines.begin(), lines.end());
    for (const auto& [path, command] : menu_aliases()) EXPECT_TRUE(all.contains(path)) << path;
    for (const auto& [path, command] : track_width_aliases()) EXPECT_TRUE(all.contains(path)) << path;
}

TEST(MenuPaths, LookupOrder) {
    // An alias is needed here because the item's wording is not the title of its command.
    EXPECT_EQ(menu_path_to_command("Edit > Can't Undo"), "edit.undo");
    EXPECT_EQ(menu_path_to_command("Track > Change Track Width > 5.1"), "track.change_width");
    // The catalogue row whose menu list and title spell the path.
    EXPECT_EQ(menu_path_to_command("Edit > Redo"), "edit.redo");
    // The match is exact: one extra space, or a trailing separator as further down, finds nothing.
    EXPECT_EQ(menu_path_to_command("Edit >  Redo"), std::nullopt);
    // A bare title names the first row of that title in no menu.
    EXPECT_EQ(menu_path_to_command("Redo"), "waveform.redo");
    // edit.undo also exists, but a bare title looks only at rows that belong to no menu, so the
    // waveform command is the answer.
    EXPECT_EQ(menu_path_to_command("Undo"), "waveform.undo");
    EXPECT_EQ(menu_path_to_command("Quit"), "app.quit");
    EXPECT_EQ(menu_path_to_command("Edit > Redo > "), std::nullopt);
    // Extra aliases add paths but do not override built-in ones: the first resolves, while the
    // second loses to the built-in edit.undo.
    const MenuAlias extra[] = {{"Window > Mix", "window.mix"}, {"Edit > Can't Undo", "ignored"}};
    EXPECT_EQ(menu_path_to_command("Window > Mix", extra), "window.mix");
    EXPECT_EQ(menu_path_to_command("Edit > Can't Undo", extra), "edit.undo");
}

TEST(MenuPaths, ParityCountsAgainstTheCatalogue) {
    const Json report = parity_report();
    EXPECT_EQ(report["total"], 512);
    // The number itself is not pinned, since it grows with the catalogue. The checks tie it to the
    // missing list, the per-menu sums and a separate count instead.
    const std::uint64_t implemented = report["implemented"];
    EXPECT_EQ(implemented + report["missing"].size(), 512u);
    std::uint64_t sum = 0;
    std::string previous;
    for (const Json& row : report["per_menu"]) {
        // Strictly rising names, starting from the empty string, prove both that the rows are
        // sorted and that no menu appears twice.
        EXPECT_LT(previous, row["menu"].get<std::string>());
        previous = row["menu"];
        sum += row["implemented"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, implemented);
    // The percentage is rounded to one decimal: 100 of 512 would be 195.3125, then 195, then 19.5.
    EXPECT_DOUBLE_EQ(report["percent"].get<double>(), std::round(implemented * 1000.0 / 512.0) / 10.0);

    // Every alias counts, and so does every catalogue row whose menu path is
    // in the layout; nothing else.
    std::set<std::string> resolving;
    // A set, so that a path reached through both an alias and a catalogue row counts once.
    for (const auto& [path, command] : menu_aliases()) resolving.insert(std::string(path));
    for (const auto& [path, command] : track_width_aliases()) resolving.insert(std::string(path));
    const auto lines = non_blank_lines(menu_paths);
    const std::set<std::string_view> layout(lines.begin(), lines.end());
    for (const CommandSpec& spec : command_catalog())
        if (!spec.menu.empty() && layout.contains(spec.menu_path())) resolving.insert(spec.menu_path());
    EXPECT_EQ(implemented, resolving.size());

    const MenuAlias extra[] = {{"Window > Mix", "window.mix"}};
    // The count rises by exactly one only because this path is a line of the layout that nothing
    // built in resolves.
    EXPECT_EQ(parity_report(extra)["implemented"], implemented + 1);
}

TEST(QueryCommands, CommandsHistoryAndParity) {
    Engine engine(new_session("Test", 48000), query_commands());
    EXPECT_EQ(*engine.run_command("engine.history", Json::object()), (Json{{"can_redo", false}, {"undo", Json::array()}}));
    EXPECT_EQ(*engine.run_command("engine.parity", Json::object()), parity_report());

    const Json all = *engine.run_command("engine.commands", Json::object());
    EXPECT_EQ(all.size(), command_catalog().size());
    // A filter that is not a string is treated like an absent or empty one and lists everything,
    // rather than failing.
    EXPECT_EQ(*engine.run_command("engine.commands", {{"filter", 5}}), all);
    EXPECT_EQ(*engine.run_command("engine.commands", {{"filter", ""}}), all);
    const Json undo = *engine.run_command("engine.commands", {{"filter", "UNDO"}});
    // Without this flag the loop would pass on an empty result.
    bool listed = false;
    for (const Json& row : undo) {
        const std::string id = row["id"], label = row["label"];
        listed |= id == "edit.undo";
        // The filter ignores case and may match either the id or the label. Only the label is
        // lowered here, so ids are expected to be in lower case already.
        EXPECT_TRUE(id.find("undo") != std::string::npos || base::ascii_lower(label).find("undo") != std::string::npos);
        if (id == "edit.undo") {
            // A new session has nothing to undo, so the row is still listed but disabled, with a
            // reason.
            EXPECT_EQ(row["enabled"], false);
            EXPECT_FALSE(row["disabled_reason"].is_null());
        }
    }
    EXPECT_TRUE(listed);
    // Queries must leave no undo step behind.
    EXPECT_TRUE(engine.history.empty());
}

}  // namespace
}  // namespace wavelark::engine
