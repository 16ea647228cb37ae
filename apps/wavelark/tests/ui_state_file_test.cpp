/*
 * Exercises load_ui_state and save_ui_state against real files in a temporary folder. Loading
 * returns two layers, an outer error and an inner optional that is empty when there is no file,
 * and its last argument chooses tolerant (true) or strict (false) handling of a layout that fails
 * validation. Saving is checked for its exact text, for leaving the old file whole when a step
 * fails, and for what it does with an existing file it cannot accept.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "temp_folder.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"

namespace wavelark::desktop_ui {
namespace {

using shell::test::read_text;
using shell::test::TempFolder;
using shell::test::write_text;

// Runs the state through its own serializer, so tests compare saved bytes with this text instead
// of a literal that would need editing with every new field.
std::string pretty(const UiState& s) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    s.serialize(w);
    return w.take();
}

// A saved state whose Mix layout holds the clips panel (refused there).
std::string broken_mix_layout_file() {
    UiState s;
    s.theme = ThemeMode::Light;
    Json value = *base::parse_json(pretty(s));
    // The layout is swapped in the parsed JSON because save_ui_state refuses a state holding it,
    // so the file has to be made by hand. The Light theme set above lets a tolerant load show that
    // the other fields survive.
    value["mix_docking"] = ui::default_layout().to_json_value();
    return base::write_json(value, base::JsonStyle::Pretty);
}

// Looks only at direct entries of the folder, which must exist, as this directory_iterator
// constructor throws otherwise. Tests expect 0 after a save, whether it succeeded or failed.
std::size_t temp_files_in(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".tmp") ++n;
    return n;
}

TEST(UiStateFile, MissingFileIsNothing) {
    TempFolder dir;
    auto r = load_ui_state(dir / "ui.json", true);
    ASSERT_TRUE(r.has_value());
    // A missing file is a success with an empty optional, unlike the existing but empty file in
    // RefusedContentTexts, which is an error.
    EXPECT_FALSE(r->has_value());
}

TEST(UiStateFile, SizeLimitIsFourMebibytes) {
    TempFolder dir;
    // A valid document padded with trailing spaces to the exact limit.
    std::string text = "{}";
    // The two braces count towards the size, so the padding is the limit minus 2 spaces. The limit
    // itself is accepted, and the one space pushed later makes the file too large.
    text.resize(ui_state_size_limit, ' ');
    write_text(dir / "ui.json", text);
    auto at_limit = load_ui_state(dir / "ui.json", true);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
    // An empty object loads as a default state, so absent keys are not errors.
    EXPECT_EQ(**at_limit, UiState{});

    text.push_back(' ');
    write_text(dir / "ui.json", text);
    EXPECT_EQ(load_ui_state(dir / "ui.json", true).error(), "Settings file exceeds the 4 MiB limit");
}

TEST(UiStateFile, RefusedContentTexts) {
    TempFolder dir;
    struct Case {
        std::string text;
        std::string starts;
    };
    // The cases are valid JSON of the wrong kind, a file of zero bytes, and a known key with a
    // wrong type. Only the start of the message is compared, which leaves the rest of the third
    // one open.
    const Case cases[] = {
        {"true", "Settings could not be restored: invalid type: boolean `true`"},
        {"", "Settings could not be restored: EOF while parsing a value at line 1 column 0"},
        {"{\"theme\": 5}", "Settings could not be restored: "},
    };
    for (const Case& c : cases) {
        write_text(dir / "ui.json", c.text);
        auto r = load_ui_state(dir / "ui.json", true);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
    }
}

TEST(UiStateFile, ABrokenLayoutIsDroppedOnlyWhenTolerant) {
    TempFolder dir;
    write_text(dir / "ui.json", broken_mix_layout_file());
    auto tolerant = load_ui_state(dir / "ui.json", true);
    ASSERT_TRUE(tolerant.has_value()) << tolerant.error();
    EXPECT_EQ((*tolerant)->mix_docking, ui::Workspace::default_workspace());
    EXPECT_EQ((*tolerant)->theme, ThemeMode::Light);

    auto strict = load_ui_state(dir / "ui.json", false);
    ASSERT_FALSE(strict.has_value());
    // The strict error is the validator's own text, without the "Settings could not be restored"
    // prefix. Asking the validator for it keeps this test valid if the wording changes.
    EXPECT_EQ(strict.error(), ui::validate_mix_workspace(ui::default_layout()).error().text);
}

TEST(UiStateFile, SavedFormLeavesOutPluginWindowsAndStatus) {
    TempFolder dir;
    UiState s;
    s.plugin_windows = {{3, 1}};
    s.status = "busy";
    s.window_size = {1234.0f, 777.0f};
    // The folder "sub" does not exist yet, so the save has to create it.
    ASSERT_TRUE(save_ui_state(dir / "sub" / "ui.json", s).has_value());
    const std::string text = read_text(dir / "sub" / "ui.json");
    // One expected value serves both directions: its serialized form must equal the file, and the
    // strict load must give it back. Plugin windows and status are therefore empty after a reload.
    UiState expected = s;
    expected.plugin_windows.clear();
    expected.status.clear();
    EXPECT_EQ(text, pretty(expected));
    EXPECT_FALSE(text.ends_with('\n'));
    EXPECT_TRUE(text.starts_with("{\n  \"docking\": {"));
    auto back = load_ui_state(dir / "sub" / "ui.json", false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(**back, expected);
    EXPECT_EQ(temp_files_in(dir / "sub"), 0u);
}

TEST(UiStateFile, FailedRenameKeepsTheOldFile) {
    TempFolder dir;
    UiState old;
    old.theme = ThemeMode::Light;
    ASSERT_TRUE(save_ui_state(dir / "ui.json", old).has_value());
    const std::string before = read_text(dir / "ui.json");

    UiStateFileOps locked;
    // Replaces only the rename step, so the save fails at the point where the new content would
    // take the old file's place. The old bytes must remain and no .tmp file may stay behind.
    locked.rename = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    auto r = save_ui_state(dir / "ui.json", UiState{}, locked);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Settings could not be saved: Permission denied");
    EXPECT_EQ(read_text(dir / "ui.json"), before);
    EXPECT_EQ(temp_files_in(dir.path()), 0u);
}

TEST(UiStateFile, BrokenLayoutInStateIsNotSaved) {
    TempFolder dir;
    UiState s;
    // The default layout holds the clips panel, which a Mix workspace refuses. The state is
    // rejected before ui.json comes into being.
    s.mix_docking = ui::default_layout();
    auto r = save_ui_state(dir / "ui.json", s);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "ui.json"));
}

// A file the strict reading refuses used to block every later save for good.
TEST(UiStateFile, UnreadableFileIsKeptAsideAndTheSaveGoesOn) {
    TempFolder dir;
    const std::string broken = broken_mix_layout_file();
    write_text(dir / "ui.json", broken);
    UiState s;
    s.theme = ThemeMode::Dark;
    ASSERT_TRUE(save_ui_state(dir / "ui.json", s).has_value());
    // The refused file's bytes are kept under the added suffix before the new state takes its
    // name, so nothing the user had is lost by the save.
    EXPECT_EQ(read_text(dir / "ui.json.unreadable"), broken);
    auto back = load_ui_state(dir / "ui.json", false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(**back, s);

    // Not JSON at all: kept the same way, replacing the earlier copy.
    write_text(dir / "ui.json", "not json");
    ASSERT_TRUE(save_ui_state(dir / "ui.json", s).has_value());
    EXPECT_EQ(read_text(dir / "ui.json.unreadable"), "not json");
}

// Differs from the case above: content that was read but refused is set aside, while a path that
// cannot be read at all ends the save with an error and no .unreadable copy. The nested folder x
// shows that the directory was not replaced.
TEST(UiStateFile, AFileThatCannotBeOpenedIsLeftAlone) {
    TempFolder dir;
    // A folder in the file's place cannot be read: the save stops untouched.
    std::filesystem::create_directories(dir / "ui.json" / "x");
    auto r = save_ui_state(dir / "ui.json", UiState{});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Settings could not be read: ")) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ui.json" / "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ui.json.unreadable"));
}

}  // namespace
}  // namespace wavelark::desktop_ui
