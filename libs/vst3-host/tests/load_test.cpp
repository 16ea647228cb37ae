/*
 * Loads real test modules from disk and checks the way from a path to a factory's class records. A
 * path is resolved to a binary, the binary is loaded and entered, and its classes are then read
 * through the factory. The tests cover sharing of a loaded module, the message of each failing
 * step, the search inside a bundle, the cap on classes, and the thread a load runs on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {
namespace {

using test::plugin_path;
namespace fs = std::filesystem;

TEST(Vst3Load, SamePathTwiceIsOneModule) {
    auto first = get_or_load_module(plugin_path("gain"));
    ASSERT_TRUE(first) << first.error().message();
    // The extra "." spells the same file differently, so the match cannot rest on comparing the
    // path texts as given.
    auto second = get_or_load_module(test::plugins_dir / "." / "gain.vst3");
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_FALSE((*first)->loaded_on_module_thread);
    const auto classes = read_vst3_classes((*first)->factory);
    // Both classes of the factory are returned here; picking out the audio ones is left to the
    // caller.
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].name, "Tovrin Test Gain");
    EXPECT_EQ(classes[0].vendor, "Tovrin Test");
    EXPECT_EQ(classes[0].sub_categories, "Fx|Tools");
    EXPECT_EQ(class_id_text(classes[0].class_id), "0AFF7E57000000010000000000000001");
}

// The modules fail at different steps, and each message has to name its own step after a common
// start that holds the path as it was given.
TEST(Vst3Load, BrokenModulesFailWithTheirOwnMessage) {
    struct Case {
        fs::path path;
        const char* message;
    };
    const Case cases[] = {
        {plugin_path("no_factory_entry"), "not a VST3 plugin: undefined symbol: GetPluginFactory"},
        {plugin_path("null_factory"), "GetPluginFactory returned null"},
        {plugin_path("entry_false"), "InitDll failed"},
        {plugin_path("text"), "file too short"},  // dlerror's reason
        {plugin_path("missing"), "no loadable binary"},
    };
    for (const Case& c : cases) {
        auto loaded = get_or_load_module(c.path);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error().message(), "cannot load VST3 plugin " + c.path.string() + ": " + c.message);
    }
}

// The binary named after the bundle is the one found: Gain.vst3 leads to Gain.so in the platform's
// folder.
TEST(Vst3Load, BundleFindsItsBinary) {
    const fs::path bundle = test::plugins_dir / "bundle" / "Gain.vst3";
    EXPECT_EQ(locate_vst3_binary(bundle), bundle / "Contents" / "x86_64-linux" / "Gain.so");
    // Only another name inside: the first file with the extension.
    const fs::path dir = fs::temp_directory_path() / ("vst3-bundle-" + std::to_string(getpid()));
    const fs::path arch = dir / "Reverb.vst3" / "Contents" / "x86_64-linux";
    fs::create_directories(arch);
    std::ofstream(arch / "notes.txt") << "x";
    // A folder holding only a text file has no binary to offer, and that is an empty result, not
    // an error.
    EXPECT_EQ(locate_vst3_binary(dir / "Reverb.vst3"), std::nullopt);
    std::ofstream(arch / "Other.so") << "x";
    EXPECT_EQ(locate_vst3_binary(dir / "Reverb.vst3"), arch / "Other.so");
    fs::remove_all(dir);
}

// The cap bounds the work and memory that a factory's own class count can ask for.
TEST(Vst3Load, FactoryOfManyClassesGivesAtMost1024) {
    auto module = get_or_load_module(plugin_path("many"));
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_EQ(read_vst3_classes((*module)->factory).size(), 1024u);
}

TEST(Vst3Load, AnotherThreadLoadsOnTheModuleThread) {
    const auto log = fs::temp_directory_path() / ("vst3-thread-" + std::to_string(getpid()) + ".log");
    // Set before the load, since the module writes its log line while it is being entered.
    setenv("TOVRIN_TEST_PLUGIN_LOG", log.c_str(), 1);
    // Starts as a failure, so the check below cannot pass unless the thread has stored a result.
    Vst3Result<std::shared_ptr<Vst3Module>> loaded = base::fail(Vst3Error::processing(""));
    // Joining first makes the result readable here without a lock.
    std::thread([&] { loaded = get_or_load_module(plugin_path("latency")); }).join();
    unsetenv("TOVRIN_TEST_PLUGIN_LOG");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE((*loaded)->loaded_on_module_thread);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // The line holds the entry function and the name of the thread it ran on, which is the module
    // thread and not the one that asked.
    EXPECT_EQ(line, "ModuleEntry vst3-modules");
    fs::remove(log);
}

}  // namespace
}  // namespace wavelark::vst3_host
