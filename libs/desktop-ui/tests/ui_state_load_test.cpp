/*
 * Writes settings files into a throwaway folder, loads them with load_ui_state and saves over them
 * with save_ui_state. A file that fails to load is not lost: the next save puts its text at
 * ui_state_unreadable_path and writes the current state in its place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"

namespace wavelark::desktop_ui {
namespace {

namespace fs = std::filesystem;

// Owns a randomly named directory under the system's temporary path for the length of one test, so
// that runs do not share files.
struct Folder {
    fs::path path;
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("ui-state-load-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        fs::remove_all(path, ec);
    }
    fs::path file() const { return path / "ui.json"; }
};

// Binary mode keeps the byte count exact, with no newline translation. The temporary stream closes
// at the end of the statement, so a following load sees the whole text.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pretty form is what save_ui_state is expected to write, byte for byte.
std::string saved_text(const UiState& s) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    s.serialize(w);
    return w.take();
}

TEST(UiStateLoad, TheLimitIsExactlyFourMebibytes) {
    Folder dir;
    UiState s;
    s.show_about = true;
    std::string text = saved_text(s);
    // 4 * 1024 * 1024 = 4194304 bytes. Trailing newlines are JSON whitespace, so the padding
    // changes the size and not the state.
    text.resize(4194304, '\n');
    write(dir.file(), text);
    auto at_limit = load_ui_state(dir.file(), true);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(**at_limit, s);

    text.push_back('\n');
    write(dir.file(), text);
    EXPECT_EQ(load_ui_state(dir.file(), true).error(), "Settings file exceeds the 4 MiB limit");
    // The save keeps the oversized file aside and writes the state.
    ASSERT_TRUE(save_ui_state(dir.file(), s));
    EXPECT_EQ(read(ui_state_unreadable_path(dir.file())), text);
    EXPECT_EQ(read(dir.file()), saved_text(s));
}

TEST(UiStateLoad, ANullDockingCostsOnlyThatMemberInTheObjectForm) {
    Folder dir;
    UiState s;
    // Differs from the default dark theme, so finding it after the load proves that the other
    // members were read.
    s.theme = ThemeMode::Light;
    Json object = s.to_json_value();
    object["docking"] = nullptr;
    write(dir.file(), base::write_json(object, base::JsonStyle::Pretty));
    auto loaded = load_ui_state(dir.file(), true);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ((*loaded)->docking, ui::default_layout());
    EXPECT_EQ((*loaded)->theme, ThemeMode::Light);

    // A docking without the mixer is dropped the same way.
    object["docking"] = ui::default_layout().to_json_value();
    std::string no_mixer = base::write_json(object, base::JsonStyle::Compact);
    // 18 is the length of the quoted group in compact form; pretty output would break it up with
    // whitespace.
    no_mixer.replace(no_mixer.find(R"(["canvas","mixer"])"), 18, R"(["canvas"])");
    write(dir.file(), no_mixer);
    loaded = load_ui_state(dir.file(), true);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ((*loaded)->docking, ui::default_layout());
    EXPECT_EQ((*loaded)->theme, ThemeMode::Light);

    // The same null as the first element of the array form fails the load.
    write(dir.file(), R"([null, null])");
    EXPECT_EQ(load_ui_state(dir.file(), true).error(),
              "Settings could not be restored: invalid type: unit value, expected struct Workspace");
}

TEST(UiStateLoad, ARefusedFileIsReportedAndKeptAsideBySave) {
    Folder dir;
    UiState s;
    std::string text = saved_text(s);
    // Variant names are case-sensitive, so one capital letter is enough to refuse the whole file.
    text.replace(text.find("\"dark\""), 6, "\"Dark\"");
    write(dir.file(), text);
    EXPECT_EQ(load_ui_state(dir.file(), true).error(),
              "Settings could not be restored: unknown variant `Dark`, expected one of `system`, `light`, `dark`");

    // Neither of these two members may come back after the save and load below.
    s.status = "kept out";
    s.plugin_windows = {{1, 2}};
    ASSERT_TRUE(save_ui_state(dir.file(), s));
    EXPECT_EQ(read(ui_state_unreadable_path(dir.file())), text);
    auto back = load_ui_state(dir.file(), true);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE((*back)->status.empty() && (*back)->plugin_windows.empty());

    // A damaged file: the same.
    const std::string damaged = read(dir.file()).substr(0, 100);
    write(dir.file(), damaged);
    EXPECT_TRUE(load_ui_state(dir.file(), true).error().starts_with("Settings could not be restored: "));
    ASSERT_TRUE(save_ui_state(dir.file(), s));
    // The side path is the same as before, so this copy has replaced the earlier refused text:
    // only the latest is kept.
    EXPECT_EQ(read(ui_state_unreadable_path(dir.file())), damaged);
    EXPECT_TRUE(load_ui_state(dir.file(), true));
}

}  // namespace
}  // namespace wavelark::desktop_ui
