#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/plugin_scan/registry.hpp"
#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::plugin_scan {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(PathLists, SplitByEachRule) {
    EXPECT_EQ(split_path_list(R"(C:\A;;"C:\B;C")", PathListRule::Windows), (Paths{R"(C:\A)", R"(C:\B;C)"}));
    EXPECT_EQ(split_path_list("/a::/b c:", PathListRule::Posix), (Paths{"/a", "/b c"}));
}

// Restores an environment variable (or its absence) when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedVariable() {
        if (value_) setenv(name_, value_->c_str(), 1);
        else unsetenv(name_);
    }
    void set(const char* value) {
        if (value) setenv(name_, value, 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(DefaultFolders, TheVariableReplacesTheBuiltInFolders) {
    SavedVariable home("HOME");
    SavedVariable defaults(default_paths_variable);
    home.set("/h");
    struct Case {
        const char* value;  // null: unset
        Paths clap;
        Paths vst3;
    };
    const Case cases[] = {
        {nullptr, {"/h/.clap", "/usr/lib/clap"}, {"/h/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}},
        // Set but empty: no default folders at all, so a test sees only its own.
        {"", {}, {}},
        {"/t/one::/t/two", {"/t/one", "/t/two"}, {"/t/one", "/t/two"}},
    };
    for (const Case& c : cases) {
        defaults.set(c.value);
        EXPECT_EQ(default_plugin_folders(PluginFormat::Clap), c.clap) << (c.value ? c.value : "unset");
        EXPECT_EQ(default_plugin_folders(PluginFormat::Vst3), c.vst3) << (c.value ? c.value : "unset");
    }
}

// A probe's bound a module unless told: 30 s, or the whole seconds the
// variable names; anything else there leaves the 30 s.
TEST(ProbeBound, TheVariableSetsTheDefault) {
    using std::chrono::seconds;
    SavedVariable bound(probe_seconds_variable);
    const std::pair<const char*, seconds> cases[] = {
        {nullptr, seconds(30)}, {"", seconds(30)},   {"3600", seconds(3600)}, {"7", seconds(7)},
        {"0", seconds(30)},     {"-5", seconds(30)}, {"2.5", seconds(30)},    {"9 ", seconds(30)},
    };
    for (const auto& [value, wanted] : cases) {
        bound.set(value);
        EXPECT_EQ(ProbeSettings{}.timeout, wanted) << (value ? value : "unset");
    }
}

TEST(PathRules, ExtensionStemAndOrder) {
    struct Case {
        const char* path;
        const char* extension;
        const char* stem;
        bool clap;
    };
    const Case cases[] = {
        {"/x/Synth.clap", "clap", "Synth", true}, {"/x/Synth.CLAP", "CLAP", "Synth", true},
        {"/x/.clap", "", ".clap", false},          {"/x/a.b.clap/", "clap", "a.b", true},
        {"/x/..", "", "..", false},                {"C:\\x\\y.clap", "clap", "y", true},
        {"/x/y.clapx", "clapx", "y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(has_extension(c.path, "clap"), c.clap) << c.path;
    }
    EXPECT_EQ(compare_paths("/a//b/./c", "/a/b/c"), 0);
    EXPECT_LT(compare_paths("/a/B", "/a/a"), 0);  // by bytes: upper case first
    EXPECT_LT(compare_paths("/a", "/a/b"), 0);
    EXPECT_GT(compare_paths("/a-b", "/a/b"), 0);  // component by component, not text
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }
    fs::path touch(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
        return root / relative;
    }
    fs::path root = fs::temp_directory_path() / ("plugin-scan-" + std::to_string(getpid()));
};

TEST_F(Walk, DepthBundlesDotFilesAndDuplicates) {
    const auto deep = touch("1/2/3/4/5/6/7/8/deep.clap");
    touch("1/2/3/4/5/6/7/8/9/too_deep.clap");
    touch("plain/.clap");
    touch("plain/readme.txt");
    const auto bundle = root / "Synth.clap";
    touch("Synth.clap/Contents/MacOS/Synth");
    touch("Synth.clap/inner.clap");  // a bundle is not entered
    const auto upper = touch("plain/Upper.CLAP");
    const Paths folders{root, root / "plain", root / "missing", bundle};
    EXPECT_EQ(find_modules(folders, "clap"), (Paths{deep, bundle, upper}));
}

// A pipe some library opened without close-on-exec while the probe started
// (libdbus does at the window's start) must not stay open in the probe: its
// reader would wait for the end as long as a module holds the probe.
using Probe = Walk;

TEST_F(Probe, TakesNoOtherDescriptorOfTheProcess) {
    const fs::path program = touch("probe.sh");
    std::ofstream(program) << "#!/bin/sh\n"
                              "out=$1; shift\n"
                              "if [ -e /proc/$$/fd/$1 ]; then echo held > \"$out\"; else echo closed > \"$out\"; fi\n"
                              "echo 'begin 0' >&3; echo 'end 0' >&3\n";
    fs::permissions(program, fs::perms::owner_all);
    int stray[2];
    ASSERT_EQ(pipe2(stray, 0), 0);
    // The write end: the one whose copies its reader waits for.
    const std::vector<std::string> args{(root / "held").string(), std::to_string(stray[1])};
    const Paths modules{root / "a.clap"};
    std::size_t cleared = 0;
    const auto bad = probe_modules(ProbeSettings{program}, args, modules, [&](std::size_t) { ++cleared; }, "test");
    close(stray[0]);
    close(stray[1]);
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(cleared, 1u);
    std::string held;
    std::getline(std::ifstream(root / "held"), held);
    EXPECT_EQ(held, "closed");
}

// The end of the program during a scan whose probe hangs in a module: the
// probe is killed at once, the scan returns without loading the modules
// after it, and the module is not recorded as one that hung.
TEST_F(Probe, TheEndOfTheProgramEndsAHangingProbe) {
    const fs::path program = touch("probe.sh");
    const fs::path pid_file = root / "pid";
    std::ofstream(program) << "#!/bin/sh\n"
                              "echo 'begin 0' >&3\n"
                              "echo $$ > \"" << pid_file.string() << ".part\"\n"
                              "mv \"" << pid_file.string() << ".part\" \"" << pid_file.string() << "\"\n"
                              "exec sleep 600\n";
    fs::permissions(program, fs::perms::owner_all);
    const Paths modules{touch("a.clap"), touch("b.clap")};
    set_scan_cache_file(root / "cache.json");
    std::vector<std::size_t> described, left_out;
    ModuleScan scan;
    scan.candidates = modules;
    scan.probe = ProbeSettings{program, std::chrono::minutes(10)};
    scan.log_target = "test";
    scan.loaded = [](std::size_t) { return false; };
    scan.stamp_file = [&](std::size_t i) { return modules[i]; };
    scan.describe = [&](std::size_t i) {
        described.push_back(i);
        return true;
    };
    scan.left_out = [&](std::size_t i, std::string_view) { left_out.push_back(i); };
    std::thread scanning([&] { scan_modules(scan); });
    while (!fs::exists(pid_file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    end_scans();
    scanning.join();  // the probe's ten minutes are not waited for
    EXPECT_TRUE(scans_ended());
    resume_scans();
    EXPECT_NE(kill(pid, 0), 0);  // reaped by the scan
    EXPECT_TRUE(described.empty());
    EXPECT_TRUE(left_out.empty());
    std::string cache;
    std::getline(std::ifstream(root / "cache.json"), cache, '\0');
    EXPECT_EQ(cache.find("hung"), std::string::npos) << cache;
    EXPECT_EQ(cache.find("crashed"), std::string::npos) << cache;
    set_scan_cache_file(std::nullopt);

    // No scan starts a probe once the program ends.
    end_scans();
    scan_modules(scan);
    resume_scans();
    EXPECT_TRUE(described.empty());
    EXPECT_FALSE(fs::exists(root / "pid.part"));
}

// The probe ends with the program: its end of the report pipe tells it the
// program is gone already. Asked in a child, as the probe asks.
TEST_F(Probe, TheProbeSeesThatItsProgramIsGone) {
    for (const bool reader_open : {true, false}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        if (!reader_open) close(fds[0]);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (dup2(fds[1], probe_report_fd) != probe_report_fd) _exit(2);
            _exit(end_probe_with_program() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (reader_open) close(fds[0]);
        close(fds[1]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), reader_open ? 0 : 1) << reader_open;
    }
}

TEST(Names, FullUnicodeLowerCaseAndStableOrder) {
    EXPECT_EQ(base::unicode_lower("ÀB İ"), "àb i\u0307");
    EXPECT_EQ(base::unicode_lower("ΣΑΣ Σ"), "σας σ");
    std::vector<std::string> rows{"beta", "Alpha", "alpha", "Éa", "ea"};
    sort_by_name(rows, [](const std::string& s) -> const std::string& { return s; });
    EXPECT_EQ(rows, (std::vector<std::string>{"Alpha", "alpha", "beta", "ea", "Éa"}));
}

TEST(Registry, ScansOnceUntilARescanAndKeepsTheFirstDescriptor) {
    int scans = 0;
    PluginRegistry<std::string, int> r([&] {
        ++scans;
        return std::vector<std::string>{"a"};
    });
    EXPECT_EQ(r.plugins(), std::vector<std::string>{"a"});
    r.plugins();
    EXPECT_EQ(scans, 1);
    r.locked([](auto& reg) {
        reg.add_failed("x");
        const int* first = reg.add_known("k", std::make_unique<int>(1));
        EXPECT_EQ(reg.add_known("k", std::make_unique<int>(2)), first);
        return 0;
    });
    r.rescan();
    EXPECT_EQ(scans, 2);
    r.locked([](auto& reg) {
        EXPECT_FALSE(reg.has_failed("x"));
        EXPECT_EQ(*reg.known("k"), 1);
        return 0;
    });
}

}  // namespace
}  // namespace wavelark::plugin_scan
