#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"

namespace wavelark::clap_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder with copies of chosen test modules and a settings folder for the
// scan cache; each "start" forgets what the process knew of the cache and
// reads its file again, as a new run of the program does.
class ScanCache : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("clap-scan-cache-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "plugins");
        fs::create_directories(root_ / "settings");
        for (const char* name : {"gain", "crash", "hang"})
            fs::copy_file(test::plugin_path(name), root_ / "plugins" / (std::string(name) + ".clap"));
    }
    void TearDown() override {
        plugin_scan::set_scan_cache_file(std::nullopt);
        set_probe(std::nullopt);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path cache_file() const { return root_ / "settings" / plugin_scan::scan_cache_name; }
    fs::path module(std::string_view name) const { return root_ / "plugins" / (std::string(name) + ".clap"); }

    // One scan as a new start would run it, with a probe that gives each
    // module `timeout`.
    std::vector<std::string> start(std::chrono::milliseconds timeout,
                                   plugin_scan::ScanMode mode = plugin_scan::ScanMode::Start) {
        plugin_scan::set_scan_cache_file(cache_file());
        set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, timeout});
        const fs::path folders[] = {root_ / "plugins"};
        std::vector<std::string> ids;
        for (const auto& row : scan(folders, mode)) ids.push_back(row.id);
        return ids;
    }
    std::string warning(std::string_view name, std::string_view why) const {
        return "WARN wavelark_clap_host::registry cannot load CLAP plugin " + module(name).string() + ": " +
               std::string(why);
    }

    fs::path root_;
};

const std::vector<std::string> gain_only{"clap:tovrin.test.gain"};
constexpr auto hung_before = "the module did not answer in an earlier scan (rescan to try it again)";
constexpr auto crashed_before = "the module crashed in an earlier scan (rescan to try it again)";

TEST_F(ScanCache, AHangingModuleIsNotWaitedForAtTheNextStart) {
    {
        test::CapturingLog log;
        EXPECT_EQ(start(2000ms), gain_only);
        EXPECT_TRUE(log.has(warning("hang", "the module did not answer while it was scanned")));
        EXPECT_TRUE(log.has(warning("crash", "the module crashed while it was scanned")));
    }
    std::stringstream text;
    text << std::ifstream(cache_file()).rdbuf();
    EXPECT_NE(text.str().find("\"outcome\": \"hung\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"outcome\": \"crashed\""), std::string::npos) << text.str();
    EXPECT_FALSE(fs::exists(cache_file().string() + ".tmp"));

    // The next start gives the probe an hour: only the cache entry can keep
    // the scan from waiting on the hanging module.
    test::CapturingLog log;
    EXPECT_EQ(start(3600s), gain_only);
    EXPECT_EQ(log.lines, (std::vector<std::string>{warning("crash", crashed_before), warning("hang", hung_before)}));
}

TEST_F(ScanCache, AChangedModuleOrARescanIsProbedAgain) {
    EXPECT_EQ(start(2000ms), gain_only);
    {
        test::CapturingLog log;
        EXPECT_EQ(start(3600s), gain_only);
        EXPECT_TRUE(log.has(warning("crash", crashed_before)));
    }
    {
        // A new build of the module (another modification time) is tried again.
        fs::last_write_time(module("crash"), fs::last_write_time(module("crash")) + 1h);
        test::CapturingLog log;
        EXPECT_EQ(start(3600s), gain_only);
        EXPECT_TRUE(log.has(warning("crash", "the module crashed while it was scanned")));
        EXPECT_TRUE(log.has(warning("hang", hung_before)));
    }
    {
        // The user's rescan tries every module again.
        test::CapturingLog log;
        EXPECT_EQ(start(2000ms, plugin_scan::ScanMode::Rescan), gain_only);
        EXPECT_TRUE(log.has(warning("crash", "the module crashed while it was scanned")));
        EXPECT_TRUE(log.has(warning("hang", "the module did not answer while it was scanned")));
    }
}

// The names a scan listed stay in the cache once their module is gone, for
// a session that still names the plug-in.
TEST_F(ScanCache, ListedNamesOutliveTheirModule) {
    EXPECT_EQ(start(2000ms), gain_only);
    fs::remove(module("gain"));
    plugin_scan::set_scan_cache_file(std::nullopt);
    EXPECT_EQ(plugin_scan::remembered_plugin_name("clap:tovrin.test.gain"), std::nullopt);
    EXPECT_TRUE(start(2000ms).empty());
    EXPECT_EQ(plugin_scan::remembered_plugin_name("clap:tovrin.test.gain"), "Tovrin Test Gain");
    EXPECT_EQ(plugin_scan::remembered_plugin_name("clap:tovrin.test.other"), std::nullopt);
}

TEST_F(ScanCache, AnUnreadableCacheIsIgnoredAndWrittenAgain) {
    std::ofstream(cache_file()) << "{not json";
    test::CapturingLog log;
    EXPECT_EQ(start(2000ms), gain_only);
    EXPECT_TRUE(log.has("WARN wavelark_plugin_scan ignoring the plugin scan cache " + cache_file().string() +
                        ": not a scan cache"));
    test::CapturingLog again;
    EXPECT_EQ(start(3600s), gain_only);
    EXPECT_TRUE(again.has(warning("hang", hung_before)));
}

}  // namespace
}  // namespace wavelark::clap_host
