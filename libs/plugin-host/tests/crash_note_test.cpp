// The note of a plug-in call in progress: there while the call runs, gone
// after it; one left behind holds its plug-in back from then on, and a
// rescan lets it be tried again.

#include <gtest/gtest.h>

#include <fstream>

#include "note_folder.hpp"
#include "wavelark/plugin_host/crash_note.hpp"

namespace wavelark::plugin_host {
namespace {

namespace fs = std::filesystem;
using test::NoteFolder;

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

}  // namespace
}  // namespace wavelark::plugin_host
