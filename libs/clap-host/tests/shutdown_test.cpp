#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <fstream>

#include "support.hpp"
#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/plugin_scan/hosting.hpp"

namespace wavelark::clap_host {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path lifecycle_path{WAVELARK_CLAP_LIFECYCLE_PLUGIN};
const fs::path lingering_path{WAVELARK_CLAP_LINGERING_PLUGIN};

Lines read_lines(const fs::path& path) {
    Lines out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Loads the lifecycle module, makes and destroys one of its plug-ins, and
// keeps one gain plug-in (and so its module) alive.
bool use_modules(const fs::path& log, std::unique_ptr<ClapInstance>& held) {
    setenv("TOVRIN_TEST_PLUGIN_LOG", log.c_str(), 1);
    auto lifecycle = clap_load(lifecycle_path);
    auto gain = clap_load(test::plugin_path("gain"));
    if (!lifecycle || !gain) return false;
    auto made = create_clap_instance(*lifecycle, "tovrin.test.lifecycle");
    auto kept = create_clap_instance(*gain, "tovrin.test.gain");
    if (!made || !kept) return false;
    held = std::move(*kept);
    return true;
}

// The log of one check: the death test's child runs the test again from the
// start, so the parent's choice reaches it through the environment.
fs::path log_path(std::string_view name) {
    const std::string variable = "TOVRIN_TEST_" + std::string(name);
    if (const char* chosen = std::getenv(variable.c_str())) return chosen;
    const fs::path path = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()) + ".log");
    fs::remove(path);
    setenv(variable.c_str(), path.c_str(), 1);
    return path;
}

// Hosting ends once per process: each check runs in a fresh child, which
// then exits normally, so the module's statics are destroyed after it.
bool shutdown_ends_in_order() {
    std::unique_ptr<ClapInstance> held;
    if (!use_modules(log_path("CLAP_SHUTDOWN"), held)) return false;
    plugin_scan::shutdown_plugin_hosting();
    plugin_scan::shutdown_plugin_hosting();
    auto late = clap_load(test::plugin_path("synth"));
    return !late &&
           late.error().message() ==
               "cannot load CLAP plugin " + test::plugin_path("synth").string() + ": plugin hosting has shut down" &&
           // The gain in use stays loaded and cached; the lifecycle module is gone.
           clap_module_cached(test::plugin_path("gain")) && !clap_module_cached(lifecycle_path);
}

TEST(ClapShutdown, EndsUnheldModulesAfterTheirInstancesBeforeExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path log = log_path("CLAP_SHUTDOWN");
    EXPECT_EXIT(std::exit(shutdown_ends_in_order() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_lines(log), (Lines{"init", "create", "destroy", "deinit", "statics gone"}));
    fs::remove(log);
}

// A program that exits without ending hosting still gets deinit before the
// module's statics are destroyed (the module ends the process with 3 if not).
TEST(ClapShutdown, ExitWithoutTheCallStillEndsModulesFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path log = log_path("CLAP_EXIT");
    EXPECT_EXIT(
        {
            std::unique_ptr<ClapInstance> held;
            std::exit(use_modules(log, held) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_lines(log), (Lines{"init", "create", "destroy", "deinit", "statics gone"}));
    fs::remove(log);
}

// A thread a module left behind (its deinit did not wait for it) runs on in
// code that is still there after hosting ends: the library stays mapped.
bool a_thread_left_behind_runs_on() {
    int wait[2];
    int done[2];
    if (pipe(wait) != 0 || pipe(done) != 0) return false;
    setenv("TOVRIN_TEST_LINGER_WAIT", std::to_string(wait[0]).c_str(), 1);
    setenv("TOVRIN_TEST_LINGER_DONE", std::to_string(done[1]).c_str(), 1);
    if (!clap_load(lingering_path)) return false;
    plugin_scan::shutdown_plugin_hosting();
    if (clap_module_cached(lingering_path)) return false;
    if (write(wait[1], "w", 1) != 1) return false;
    // The thread's byte, with a bound only a hang reaches.
    pollfd ended{done[0], POLLIN, 0};
    return poll(&ended, 1, 120000) == 1;
}

TEST(ClapShutdown, AThreadAModuleLeftBehindRunsOnAfterHostingEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(a_thread_left_behind_runs_on() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wavelark::clap_host
