#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {
namespace {

using test::plugin_path;
namespace fs = std::filesystem;

// Shutdown is once per process: the check runs in a fresh child.
bool shutdown_keeps_what_is_used(const fs::path& log) {
    setenv("TOVRIN_TEST_PLUGIN_LOG", log.c_str(), 1);
    auto held = get_or_load_module(plugin_path("gain"));
    bool ok = held && get_or_load_module(plugin_path("synth"));
    std::thread([&] { ok &= static_cast<bool>(get_or_load_module(plugin_path("latency"))); }).join();
    shutdown_plugin_hosting();
    shutdown_plugin_hosting();
    auto late = get_or_load_module(plugin_path("bad"));
    ok &= !late && late.error().message() == "cannot load VST3 plugin " + plugin_path("bad").string() +
                                                 ": plugin hosting has shut down";
    // The gain stayed in the list; the synth was taken out with its module.
    ok &= get_or_load_module(plugin_path("gain")) && !get_or_load_module(plugin_path("synth"));
    std::ifstream in(log);
    int main_exits = 0, thread_exits = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("ModuleExit")) continue;
        ++(line.ends_with(" vst3-modules") ? thread_exits : main_exits);
    }
    // The synth (loaded here) and the latency (on the module thread) are
    // finalised; the gain in use is not, and nothing twice.
    return ok && main_exits == 1 && thread_exits == 1;
}

TEST(Vst3Shutdown, FinalisesOnlyUnusedModulesOnTheirThreadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path log = fs::temp_directory_path() / ("vst3-shutdown-" + std::to_string(getpid()) + ".log");
    EXPECT_EXIT(std::_Exit(shutdown_keeps_what_is_used(log) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    fs::remove(log);
}

}  // namespace
}  // namespace wavelark::vst3_host
