#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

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
