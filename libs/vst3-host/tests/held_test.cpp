// A VST3 plug-in named by a note a crash left behind is never created, and
// creating another leaves no note once the call returns.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "note_folder.hpp"
#include "support.hpp"

namespace wavelark::vst3_host {
namespace {

namespace fs = std::filesystem;

class Vst3Held : public test::Vst3Env {};

TEST_F(Vst3Held, IsNeverCreatedUntilARescan) {
    use_modules({"gain"});
    const plugin_host::test::NoteFolder notes;
    const fs::path& folder = notes.path;
    std::ofstream(folder / plugin_host::crash_note_file) << test::gain_id << "\n";
    plugin_host::set_crash_note_folder(folder);
    test::CapturingLog log;
    EXPECT_EQ(create_plugin(test::gain_id), nullptr);
    EXPECT_TRUE(log.has(fmt::format("WARN wavelark_vst3_host cannot create VST3 plugin `{}`: it ended the last run; "
                                    "rescan the plugins to try it again",
                                    test::gain_id.substr(5))))
        << (log.lines.empty() ? "" : log.lines.front());
    // What a rescan from the interface does: the held list and the failures are forgotten.
    plugin_host::release_held_plugins();
    (void)rescan();
    // Created and activated with a note that is gone after each call.
    EXPECT_NE(create_plugin(test::gain_id), nullptr);
    EXPECT_FALSE(fs::exists(folder / plugin_host::crash_note_file));
}

}  // namespace
}  // namespace wavelark::vst3_host
