#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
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

// An exit call on the module thread that has not returned when shutdown's
// wait ends is left running and said so: the program then ends without the
// C runtime's exit, whose static destructors would run beside it.
bool a_slow_exit_call_is_left_running() {
    int wait[2];
    if (pipe(wait) != 0) return false;
    setenv("TOVRIN_TEST_EXIT_WAIT", std::to_string(wait[0]).c_str(), 1);
    bool loaded = false;
    std::thread([&] { loaded = static_cast<bool>(get_or_load_module(WAVELARK_VST3_SLOW_EXIT_PLUGIN)); }).join();
    if (!loaded || plugin_scan::plugin_code_left_running()) return false;
    shutdown_plugin_hosting();
    const bool left = plugin_scan::plugin_code_left_running();
    // Its exit call returns only now, after the wait has given up on it.
    return write(wait[1], "w", 1) == 1 && left;
}

TEST(Vst3Shutdown, AnExitCallThatDoesNotReturnIsLeftRunningAndSaidSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(a_slow_exit_call_is_left_running() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wavelark::vst3_host
