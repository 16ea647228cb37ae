/*
 * Runs the registry over a folder of good and broken modules. plugins scans once and keeps its
 * rows, create_plugin and plugin_info look ids up in them, and rescan probes again and forgets
 * failed creations. The tests compare whole lists of log lines as well as results, so an extra
 * warning fails them too. Expected names, order and counts mirror the test plug-ins' own tables.
 * The last test needs no modules and checks how environment variables make up the search folders.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "wavelark/clap_host/processor.hpp"

namespace wavelark::clap_host {
namespace {

using Registry = test::ClapEnv;

std::vector<std::string> ids(const std::vector<PluginDescription>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

TEST_F(Registry, ScanListsGoodRowsByNameAndWarnsOfEachBadModule) {
    test::CapturingLog log;
    // Sorted by display name, not id: "Tovrin Test MIDI Synth" comes before "Tovrin Test Moving
    // Latency", and the plain synth is last. The fixed indices used below depend on this order.
    const auto rows = plugins();
    // The bundle holds another copy of the gain: the row of the path that
    // sorts first stays.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{
                             "clap:tovrin.test.bad-activate", "clap:tovrin.test.bad-init", "clap:tovrin.test.bad-process",
                             "clap:tovrin.test.bad-state", "clap:tovrin.test.huge-state", "clap:tovrin.test.gain",
                             "clap:tovrin.test.latency", "clap:tovrin.test.synth-midi", "clap:tovrin.test.moving-latency",
                             "clap:tovrin.test.params", "clap:tovrin.test.synth"}));
    const auto& gain = rows[5];
    EXPECT_EQ(gain.path, test::plugins_dir / "bundle" / "Gain.clap");
    EXPECT_EQ(gain.vendor, "Tovrin");
    EXPECT_EQ(gain.category, model::PluginCategory::Other);
    const auto& synth = rows[10];
    EXPECT_TRUE(synth.is_instrument);
    EXPECT_EQ(synth.category, model::PluginCategory::Instrument);
    EXPECT_EQ(rows[6].category, model::PluginCategory::Delay);
    const std::string prefix = "WARN wavelark_clap_host::registry cannot load CLAP plugin " + test::plugins_dir.string() + "/";
    for (const char* line : {"crash.clap: the module crashed while it was scanned",
                             "hang.clap: the module did not answer while it was scanned",
                             "no_entry.clap: not a CLAP plugin: undefined symbol: clap_entry",
                             "version0.clap: unsupported CLAP version 0.9", "init_false.clap: clap_entry.init failed",
                             "no_factory.clap: no plugin factory", "text.clap: file too short"})
        EXPECT_TRUE(log.has(prefix + line)) << line;
    // Exactly the seven lines above: neither the good modules nor the second copy of the gain may
    // log anything.
    EXPECT_EQ(log.lines.size(), 7u);
    // The list is cached; a rescan probes the modules that stayed out again.
    EXPECT_EQ(plugins(), rows);
    EXPECT_EQ(rescan(), rows);
    // Seven more from the rescan. The cached call before it adds none, or the total would be
    // higher.
    EXPECT_EQ(log.lines.size(), 14u);
}

TEST_F(Registry, IdsNotServedYieldNoneSilently) {
    // Scans first, so that the warnings about broken modules are not in the log captured below.
    plugins();
    test::CapturingLog log;
    // The length of 7 keeps the null and the x after it; built from the literal alone, the string
    // would end at "clap:". The upper-case id shows that the prefix is matched by case.
    for (const std::string& id : std::vector<std::string>{"clap:", "clap", "CLAP:tovrin.test.gain", std::string("clap:\0x", 7), "gain", "vst3:x"}) {
        EXPECT_EQ(create_plugin(id), nullptr);
        EXPECT_EQ(plugin_info(id), nullptr);
    }
    EXPECT_TRUE(log.lines.empty());
    // The prefix is right but no row has the id, so unlike the ids above this one is worth a
    // warning.
    EXPECT_EQ(create_plugin("clap:nope"), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN wavelark_clap_host no CLAP plugin `clap:nope`"}));
    // An id no row carries is not remembered as failed.
    EXPECT_EQ(plugin_info("clap:nope"), nullptr);
    // Still one line: asking for the descriptor of an unknown id adds none.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(Registry, FailedCreationIsRememberedUntilARescan) {
    test::CapturingLog log;
    const std::string init = "WARN wavelark_clap_host cannot create CLAP plugin `tovrin.test.bad-init`: ";
    EXPECT_EQ(create_plugin("clap:tovrin.test.bad-init"), nullptr);
    EXPECT_EQ(plugin_info("clap:tovrin.test.bad-init"), nullptr);
    EXPECT_EQ(create_plugin("clap:tovrin.test.bad-init"), nullptr);
    rescan();
    EXPECT_EQ(create_plugin("clap:tovrin.test.bad-init"), nullptr);
    std::vector<std::string> creation;
    // Scan warnings begin with wavelark_clap_host::registry, so the space after the shorter name
    // keeps them out and leaves just those about creation.
    for (const auto& l : log.lines)
        if (l.starts_with("WARN wavelark_clap_host ")) creation.push_back(l);
    // Four lookups give three lines. The two between the first failure and the rescan yield a
    // single "failed before", and after the rescan init is really tried again.
    EXPECT_EQ(creation, (std::vector<std::string>{init + "plugin init failed", init + "failed before",
                                                  init + "plugin init failed"}));
}

TEST_F(Registry, DescriptorIsBuiltOnceAndKept) {
    const dsp::PluginInfo* info = plugin_info("clap:tovrin.test.gain");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, "clap:tovrin.test.gain");
    // The first eight characters of the display name, the space included.
    EXPECT_EQ(info->short_name, "Tovrin T");
    ASSERT_EQ(info->params.size(), 1u);
    EXPECT_EQ(info->params[0].id, "1");
    EXPECT_EQ(info->params[0].name, "Gain");
    EXPECT_EQ(info->params[0].min, -96.0f);
    EXPECT_EQ(info->params[0].max, 24.0f);
    auto made = create_plugin("clap:tovrin.test.gain");
    ASSERT_NE(made, nullptr);
    // Compares addresses, not contents: an instance must share the registry's descriptor, which
    // has to stay in place for as long as it is used.
    EXPECT_EQ(&made->info(), info);
    EXPECT_EQ(plugin_info("clap:tovrin.test.gain"), info);
}

TEST_F(Registry, ParameterDescriptors) {
    const dsp::PluginInfo* info = plugin_info("clap:tovrin.test.params");
    ASSERT_NE(info, nullptr);
    using K = dsp::ParamKind;
    struct Case {
        const char* id;
        const char* name;
        float min, max, def;
        K unit;
        std::vector<std::string_view> choices;
    };
    // Stepped with a range of 0 to 1 makes a toggle, unless the enum flag makes it a choice. A
    // maximum of 3.5 leaves the four steps 0 to 3, where 2 shows its number because the plug-in
    // has no text for it. Wide, with 201 steps, and Offset, which starts at 1, stay plain numbers.
    // A NaN default becomes 0.
    const Case cases[] = {
        {"7", "Param 7", 0, 1, 0, K::None, {}},
        {"8", "osc/1/Pitch", -24, 24, 0, K::None, {}},  // a name two share keeps its module
        {"9", "Toggle", 0, 1, 1, K::Toggle, {}},
        {"10", "Enum", 0, 1, 0, K::Choice, {"0", "1"}},
        {"11", "Choice", 0, 3.5f, 0, K::Choice, {"step 0", "step 1", "2", "step 3"}},
        {"12", "Wide", 0, 200, 0, K::None, {}},
        {"13", "Offset", 1, 4, 1, K::None, {}},
        {"19", "NaN default", 0, 10, 0, K::None, {}},
        {"20", "Attack", 0, 100, 10, K::None, {}},  // its module "att" is a framework's symbol
        {"21", "osc/2/Pitch", -24, 24, 0, K::None, {}},
    };
    for (const Case& c : cases) {
        const dsp::ParamInfo* p = info->param(c.id);
        // Stops the test at a missing id, since the pointer is used right after.
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->min, c.min) << c.id;
        EXPECT_EQ(p->max, c.max) << c.id;
        EXPECT_EQ(p->default_value, c.def) << c.id;
        EXPECT_EQ(p->unit, c.unit) << c.id;
        EXPECT_EQ(std::vector<std::string_view>(p->choices.begin(), p->choices.end()), c.choices) << c.id;
    }
    // Hidden, read-only, reversed, unbounded and bounds too large for 32 bits.
    for (const char* id : {"14", "15", "16", "17", "18"}) EXPECT_EQ(info->param(id), nullptr) << id;
    // 4096 read; of the cycled ones, those flagged hidden or read-only are left out.
    std::size_t cycled = 0;
    // i % 17 is the flag bit that param_at sets, where bit 2 means hidden and bit 3 read-only. Of
    // the 4081 indices from 15 to 4095, each of the two takes 240, leaving 3601.
    for (std::uint32_t i = 15; i < 4096; ++i) cycled += (i % 17) != 2 && (i % 17) != 3;
    // Ten of the fifteen table rows remain once the five refused above are gone, so 3611 in all.
    EXPECT_EQ(info->params.size(), 10 + cycled);
}

}  // namespace
}  // namespace wavelark::clap_host

namespace wavelark::clap_host {
namespace {

TEST(ClapFolders, HomeSystemThenClapPath) {
    setenv("HOME", "/h", 1);
    // Must be unset first, as it would replace the two default folders expected here.
    unsetenv(plugin_scan::default_paths_variable);
    // The empty entry between the two colons is skipped and does not become a folder.
    setenv("CLAP_PATH", "/a::/b", 1);
    EXPECT_EQ(clap_search_folders(), (std::vector<std::filesystem::path>{"/h/.clap", "/usr/lib/clap", "/a", "/b"}));
    unsetenv("CLAP_PATH");
    EXPECT_EQ(clap_search_folders().size(), 2u);
    // The tests' replacement of the default folders keeps CLAP_PATH.
    setenv(plugin_scan::default_paths_variable, "/t", 1);
    setenv("CLAP_PATH", "/a", 1);
    // The replacement takes the place of both defaults, and the CLAP_PATH folders still follow it.
    EXPECT_EQ(clap_search_folders(), (std::vector<std::filesystem::path>{"/t", "/a"}));
    setenv(plugin_scan::default_paths_variable, "", 1);
    EXPECT_EQ(clap_search_folders(), (std::vector<std::filesystem::path>{"/a"}));
}

}  // namespace
}  // namespace wavelark::clap_host
