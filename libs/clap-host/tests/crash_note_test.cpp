// The note of a plug-in call in progress: there while the call runs, gone
// after it; one left behind holds its plug-in back from then on, and a
// rescan lets it be tried again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/clap_host/crash_note.hpp"

namespace wavelark::clap_host {
namespace {

namespace fs = std::filesystem;

struct NoteFolder {
    fs::path path;
    NoteFolder() {
        std::string pattern = (fs::temp_directory_path() / "clap-note-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~NoteFolder() {
        set_crash_note_folder(std::nullopt);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string text(std::string_view name) const {
        auto t = base::read_file_text(path / name);
        return t ? *t : std::string("<none>");
    }
};

TEST(CrashNote, ThereWhileTheCallRunsAndGoneAfter) {
    NoteFolder folder;
    set_crash_note_folder(folder.path);
    {
        const PluginCallNote outer("clap:a");
        EXPECT_EQ(folder.text(crash_note_file), "clap:a\n");
        {
            // Another thread's call at the same time: both are named.
            const PluginCallNote inner("clap:b\nfake");
            EXPECT_EQ(folder.text(crash_note_file), "clap:a\nclap:b fake\n");
        }
        EXPECT_EQ(folder.text(crash_note_file), "clap:a\n");
    }
    EXPECT_FALSE(fs::exists(folder.path / crash_note_file));
    EXPECT_TRUE(held_plugins().empty());
    EXPECT_TRUE(plugins_that_ended_last_run().empty());
}

TEST(CrashNote, ANoteLeftBehindHoldsItsPluginUntilARescan) {
    NoteFolder folder;
    std::ofstream(folder.path / crash_note_file) << "clap:a\nclap:a\n\nclap:b\n";
    std::ofstream(folder.path / held_plugins_file) << "clap:old\n";
    set_crash_note_folder(folder.path);
    EXPECT_EQ(plugins_that_ended_last_run(), (std::vector<std::string>{"clap:a", "clap:b"}));
    EXPECT_EQ(held_plugins(), (std::vector<std::string>{"clap:old", "clap:a", "clap:b"}));
    EXPECT_TRUE(plugin_is_held("clap:a"));
    EXPECT_FALSE(plugin_is_held("clap:c"));
    EXPECT_FALSE(fs::exists(folder.path / crash_note_file));
    EXPECT_EQ(folder.text(held_plugins_file), "clap:old\nclap:a\nclap:b\n");

    // The next start still holds them, but names none as the last run's end.
    set_crash_note_folder(folder.path);
    EXPECT_TRUE(plugins_that_ended_last_run().empty());
    EXPECT_TRUE(plugin_is_held("clap:b"));

    release_held_plugins();
    EXPECT_TRUE(held_plugins().empty());
    EXPECT_FALSE(fs::exists(folder.path / held_plugins_file));
}

class HeldPlugin : public test::ClapEnv {};

TEST_F(HeldPlugin, IsNeverCreatedAndSaysWhy) {
    NoteFolder folder;
    std::ofstream(folder.path / crash_note_file) << "clap:tovrin.test.latency\n";
    set_crash_note_folder(folder.path);
    test::CapturingLog log;
    EXPECT_EQ(create_plugin("clap:tovrin.test.latency"), nullptr);
    EXPECT_TRUE(log.has("WARN wavelark_clap_host cannot create CLAP plugin `tovrin.test.latency`: it ended the last "
                        "run; rescan the plugins to try it again"));
    // Creating another plug-in notes it during the call and clears the note after.
    EXPECT_NE(create_plugin("clap:tovrin.test.gain"), nullptr);
    EXPECT_FALSE(fs::exists(folder.path / crash_note_file));
    // What a rescan from the interface does: the held list and the failures are forgotten.
    release_held_plugins();
    (void)rescan();
    EXPECT_NE(create_plugin("clap:tovrin.test.latency"), nullptr);
}

}  // namespace
}  // namespace wavelark::clap_host
