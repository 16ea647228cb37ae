/*
 * Checks the way from a plug-in path to a usable description, and the host object a plug-in is
 * handed. Test modules on disk go through clap_load, which finds the binary, opens it and caches
 * it, and read_clap_descriptors then turns the module's factory into rows. A factory held in
 * memory drives the same reader to its limits without a file. The host object is called through
 * its function pointers, and its effects are read from the flags in ClapHostShared and from
 * captured log lines. The last test maps feature lists, as such rows carry them, to one category.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support.hpp"
#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/clap_host/host.hpp"

namespace wavelark::clap_host {
namespace {

using test::plugin_path;
namespace fs = std::filesystem;

TEST(ClapLoad, SamePathTwiceIsOneModule) {
    auto first = clap_load(plugin_path("gain"));
    ASSERT_TRUE(first) << first.error().message();
    // Another spelling of the same path finds the cached module.
    auto second = clap_load(test::plugins_dir / "." / "gain.clap");
    ASSERT_TRUE(second);
    // `first` is still held here, so equal pointers mean that one loaded module is shared.
    EXPECT_EQ(first->get(), second->get());
    const auto rows = read_clap_descriptors(**first);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "tovrin.test.gain");
    EXPECT_EQ(rows[0].name, "Tovrin Test Gain");
    EXPECT_EQ(rows[0].features, (std::vector<std::string>{"audio-effect", "utility"}));
}

// The modules fail at different stages: finding a binary, opening it, looking up the symbol,
// checking the version, init, and asking for the factory. Each stage has to give its own reason.
TEST(ClapLoad, BrokenModulesFailWithTheirOwnMessage) {
    struct Case {
        fs::path path;
        // Only the tail of the expected text; the loop puts the common prefix and the path before
        // it.
        const char* message;
    };
    const Case cases[] = {
        {plugin_path("no_entry"), "not a CLAP plugin: undefined symbol: clap_entry"},
        {plugin_path("version0"), "unsupported CLAP version 0.9"},
        {plugin_path("init_false"), "clap_entry.init failed"},
        {plugin_path("no_factory"), "no plugin factory"},
        {plugin_path("text"), "file too short"},  // dlerror's reason
        {plugin_path("missing"), "no loadable binary"},
    };
    for (const Case& c : cases) {
        auto module = clap_load(c.path);
        ASSERT_FALSE(module) << c.path;
        EXPECT_EQ(module.error().message(), "cannot load CLAP plugin " + c.path.string() + ": " + c.message);
        // A failed module is not cached: the next load tries again.
        EXPECT_FALSE(clap_module_cached(c.path));
    }
}

TEST(ClapLoad, BundleBinaryIsTheStemElseTheFirstFile) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("clap-bundle-" + std::to_string(getpid()));
    const fs::path macos = root / "Synth.clap" / "Contents" / "MacOS";
    fs::create_directories(macos / "folder");
    // The directory holds only a subfolder, which does not count as a binary.
    EXPECT_EQ(locate_clap_binary(root / "Synth.clap"), std::nullopt);
    std::ofstream(macos / "b.so") << "x";
    // Written after b.so, yet chosen: "first" goes by name, not by the order of creation.
    std::ofstream(macos / "a.so") << "x";
    EXPECT_EQ(locate_clap_binary(root / "Synth.clap"), macos / "a.so");
    std::ofstream(macos / "Synth") << "x";
    EXPECT_EQ(locate_clap_binary(root / "Synth.clap"), macos / "Synth");
    // A path that is already a plain file is returned as it is, with no bundle lookup.
    EXPECT_EQ(locate_clap_binary(macos / "a.so"), macos / "a.so");
    fs::remove_all(root);

    auto bundle = clap_load(test::plugins_dir / "bundle" / "Gain.clap");
    ASSERT_TRUE(bundle) << bundle.error().message();
    EXPECT_EQ(read_clap_descriptors(**bundle).at(0).id, "tovrin.test.gain");
}

// The plug-in's requests only set flags in `shared`, which the test then reads; it must outlive
// the host that points to it.
TEST(ClapHostObject, ExtensionsAndCallbacks) {
    ClapHostShared shared;
    ::clap_host host;
    fill_host_object(host, &shared);
    EXPECT_EQ(std::string(host.name), "Tovrin Audio");
    EXPECT_EQ(host.clap_version.minor, 2u);
    for (const char* id : {"clap.audio-ports", "clap.note-ports", "clap.unknown"})
        EXPECT_EQ(host.get_extension(&host, id), nullptr) << id;
    // A null id is answered with null, like an unknown one.
    EXPECT_EQ(host.get_extension(&host, nullptr), nullptr);
    const auto* gui = static_cast<const clap_host_gui*>(host.get_extension(&host, "clap.gui"));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->request_resize(&host, 10, 10));
    EXPECT_FALSE(shared.show_requested);
    gui->closed(&host, true);
    // take() returns the flag and clears it, so one close is seen once; the next line checks that
    // it is down again.
    EXPECT_TRUE(ClapHostShared::take(shared.editor_closed));
    EXPECT_FALSE(shared.editor_closed);
    gui->request_show(nullptr);  // a null host changes nothing
    host.request_callback(&host);
    EXPECT_TRUE(shared.callback_requested);

    // Captures from Trace up, so that the DEBUG line below is not filtered out.
    test::CapturingLog log(base::LogLevel::Trace);
    const auto* clog = static_cast<const clap_host_log*>(host.get_extension(&host, "clap.log"));
    // Logging works without a host, unlike the gui calls, which need one to find their flags.
    clog->log(nullptr, CLAP_LOG_WARNING, "careful");
    clog->log(&host, CLAP_LOG_PLUGIN_MISBEHAVING, "oops");
    // A null message is logged as empty text. The expected lines also pin the levels: misbehaving
    // becomes DEBUG and fatal becomes ERROR.
    clog->log(&host, CLAP_LOG_FATAL, nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN wavelark_clap_host::ffi clap plugin: careful",
                                                   "DEBUG wavelark_clap_host::ffi clap plugin: oops",
                                                   "ERROR wavelark_clap_host::ffi clap plugin: "}));
}

}  // namespace
}  // namespace wavelark::clap_host

namespace wavelark::clap_host {
namespace {

// A factory of 5000 descriptors: one without an id, one without a name, one
// with 100 features.
const char* hundred_features[101];
// Filled in by the test before the factory is read; until then the entries are all null.
clap_plugin_descriptor descriptors[3];

// Its last member, create_plugin, is null, so reading descriptors must not try to create a
// plug-in.
const clap_plugin_factory wide_factory{
    [](const clap_plugin_factory*) -> std::uint32_t { return 5000; },
    [](const clap_plugin_factory*, std::uint32_t i) -> const clap_plugin_descriptor* {
        if (i == 1) return nullptr;
        // Index 0 gives the nameless entry, index 2 the one without an id, and every index from 3
        // on the same complete one.
        return &descriptors[i == 0 ? 0 : i == 2 ? 1 : 2];
    },
    nullptr,
};

TEST(ClapDescriptors, LimitsAndDefaults) {
    // Fills 100 of the 101 slots; the last stays null, as static storage starts out, and ends the
    // list.
    for (int i = 0; i < 100; ++i) hundred_features[i] = "f";
    descriptors[0] = {{1, 2, 2}, "a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hundred_features};
    descriptors[1] = {{1, 2, 2}, nullptr, "no id", "", "", "", "", "", "", nullptr};
    descriptors[2] = {{1, 2, 2}, "b", "B", "V", "", "", "", "2", "d", nullptr};
    // Built straight from the factory, with no binary loaded.
    ClapModule module(nullptr, &wide_factory, nullptr);
    const auto rows = read_clap_descriptors(module);
    EXPECT_EQ(rows.size(), 1022u);  // 1024 asked, a null and an id-less one skipped
    // A missing name falls back to the id, and a missing vendor becomes empty text.
    EXPECT_EQ(rows[0].name, "a");
    EXPECT_EQ(rows[0].vendor, "");
    // The 100 features are cut to 64.
    EXPECT_EQ(rows[0].features.size(), 64u);
    // Row 1 comes from factory index 3, since indices 1 and 2 were skipped.
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_EQ(rows[1].description, "d");
    EXPECT_TRUE(rows[1].features.empty());
}

// The first case has a reverb word ahead of an EQ word, yet gives Eq because that rule is tried
// first; its capitals show that case is ignored.
TEST(ClapCategories, FirstRuleThatAnyFeatureMeets) {
    using C = model::PluginCategory;
    struct Case {
        std::vector<std::string> features;
        C category;
    };
    const Case cases[] = {
        {{"audio-effect", "Reverb", "EQUALIZER"}, C::Eq},  // rule order, not feature order
        {{"synthesizer"}, C::Instrument},
        {{"drum-machine"}, C::Instrument},
        {{"transient-shaper"}, C::Dynamics},
        {{"delay"}, C::Delay},
        {{"phaser"}, C::Modulation},
        {{"distortion"}, C::Harmonic},
        {{"pitch-correction"}, C::PitchShift},
        {{"reverbs", "my-delay"}, C::Other},  // whole words only
        {{}, C::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(clap_category(c.features), c.category) << c.features.size();
}

}  // namespace
}  // namespace wavelark::clap_host
