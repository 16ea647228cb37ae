// A CLAP plug-in named by a note a crash left behind is never created until
// a rescan, and creating another leaves no note once the call returns.

#include <gtest/gtest.h>

#include <fstream>

#include "note_folder.hpp"
#include "support.hpp"

namespace wavelark::clap_host {
namespace {

namespace fs = std::filesystem;
using plugin_host::test::NoteFolder;

class HeldPlugin : public test::ClapEnv {};

TEST_F(HeldPlugin, IsNeverCreatedAndSaysWhy) {
    NoteFolder folder;
    std::ofstream(folder.path / plugin_host::crash_note_file) << "clap:tovrin.test.latency\n";
    plugin_host::set_crash_note_folder(folder.path);
    test::CapturingLog log;
    EXPECT_EQ(create_plugin("clap:tovrin.test.latency"), nullptr);
    EXPECT_TRUE(log.has("WARN wavelark_clap_host cannot create CLAP plugin `tovrin.test.latency`: it ended the last "
                        "run; rescan the plugins to try it again"));
    // Creating another plug-in notes it during the call and clears the note after.
    EXPECT_NE(create_plugin("clap:tovrin.test.gain"), nullptr);
    EXPECT_FALSE(fs::exists(folder.path / plugin_host::crash_note_file));
    // What a rescan from the interface does: the held list and the failures are forgotten.
    plugin_host::release_held_plugins();
    (void)rescan();
    EXPECT_NE(create_plugin("clap:tovrin.test.latency"), nullptr);
}

}  // namespace
}  // namespace wavelark::clap_host
