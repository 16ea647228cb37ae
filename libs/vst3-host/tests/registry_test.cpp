/*
 * Scans folders of test modules and checks which classes are listed, which problems are logged and
 * how listed ids turn into instances. A test sets the probe, and where needed the cache file,
 * before `use_modules`, because that call does the scanning; `plugins` then returns the rows.
 * Probe, cache file and mixer hooks are settings shared by the whole process, so each test that
 * changes them puts them back. The log capture starts before the scan whose lines are checked.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"

namespace wavelark::vst3_host {
namespace {

class Vst3Registry : public test::Vst3Env {};

TEST_F(Vst3Registry, ProbeLeavesOutACrashingModuleAndWarnsOfTheBroken) {
    test::CapturingLog log;
    // The probe has to be set before the scan: the crashing module raises SIGSEGV in its entry
    // call, which would end the test process if it were loaded here.
    vst3_host::set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, std::chrono::milliseconds(5000)});
    use_modules({"crash", "null_factory", "synth"});
    // Put back before the assertions, so a failed one cannot leave the probe on for later tests.
    vst3_host::set_probe(std::nullopt);
    const auto rows = plugins();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, test::synth_id);
    const std::string path = (dir_ / "path").string();
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::registry cannot load VST3 plugin " + path +
                        "/crash.vst3: the module crashed while it was scanned"));
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::registry cannot load VST3 plugin " + path +
                        "/null_factory.vst3: GetPluginFactory returned null"));
}

// The stalled probe is stopped and the modules after the stalling one are
// still scanned.
TEST_F(Vst3Registry, ProbeLeavesOutAStallingModule) {
    test::CapturingLog log;
    // The hanging module never returns from its entry call, so this timeout is what ends the wait
    // for it.
    vst3_host::set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, std::chrono::milliseconds(2000)});
    use_modules({"gain", "hang", "synth"});
    vst3_host::set_probe(std::nullopt);
    std::vector<std::string> ids;
    for (const auto& r : plugins()) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(test::gain_id), std::string(test::synth_id)}));
    // The whole log is compared, so a warning about either of the good modules would fail the test
    // too.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN wavelark_vst3_host::registry cannot load VST3 plugin " +
                                                   (dir_ / "path").string() +
                                                   "/hang.vst3: the module did not answer while it was scanned"}));
}

// A class its factory describes only in the Unicode form is listed by its
// own name; one no call describes is named in the log, not left out silently.
TEST_F(Vst3Registry, UnicodeOnlyClassesAreListedAndUndescribedOnesLogged) {
    test::CapturingLog log;
    use_modules({"unicode"});
    const auto rows = plugins();
    ASSERT_EQ(rows.size(), 1u);
    // The id is the class's four 32-bit words in order, as 32 hex digits: 7A810000, 0000000A,
    // 00000000, 00000001.
    EXPECT_EQ(rows[0].id, "vst3:7A8100000000000A0000000000000001");
    // The factory gives this name in UTF-16; the row holds it as a narrow string.
    EXPECT_EQ(rows[0].name, "Tovrin Test \u00dcn\u00efcode");
    EXPECT_EQ(rows[0].vendor, "Tovrin Wide");
    EXPECT_EQ(rows[0].version, "2.0.0");
    EXPECT_EQ(rows[0].sub_categories, (std::vector<std::string>{"Fx", "Delay"}));
    EXPECT_EQ(rows[0].category, model::PluginCategory::Delay);
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::registry VST3 plugin " + (dir_ / "path" / "unicode.vst3").string() +
                        ": the factory describes none of class 1; it is not listed"));
    // The factory creates this class only for the exact id, so success shows that the listed id
    // leads back to it.
    auto instance = create_plugin(rows[0].id);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->info().name, "Tovrin Test \u00dcn\u00efcode");
}

TEST_F(Vst3Registry, UnknownIdWarnsOnceWithoutFailing) {
    use_modules({"gain"});
    test::CapturingLog log;
    // Well formed, so it passes parsing and fails only at the lookup, which logs a warning.
    const std::string id = "vst3:00000000000000000000000000000001";
    EXPECT_EQ(create_plugin(id), nullptr);
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host no VST3 plugin `" + id + "`"));
    EXPECT_EQ(plugin_info(id), nullptr);
}

TEST_F(Vst3Registry, TheMixerListsAndCreatesThroughTheHost) {
    use_modules({"gain"});
    mix::set_host_factory(mix::PluginHost::Vst3, &create_plugin);
    // The flag asks for a fresh scan; false, as used below, returns the rows already known.
    mix::set_vst3_lister([](bool again) { return again ? rescan() : plugins(); });
    const auto rows = mix::vst3_plugin_list(false);
    ASSERT_EQ(rows.size(), 1u);
    // The mixer's row carries the bare hex digits, while `create_hosted_plugin` takes the id with
    // its prefix.
    EXPECT_EQ(rows[0].class_id, "0AFF7E57000000010000000000000001");
    auto instance = mix::create_hosted_plugin(test::gain_id);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->info().name, "Tovrin Test Gain");
    // The hooks outlive the test unless they are cleared.
    mix::set_vst3_lister(nullptr);
    mix::set_host_factory(mix::PluginHost::Vst3, nullptr);
}

// The scan cache as the CLAP host keeps it: a hanging module seen by one
// scan is left out of the next start's scan without the probe, which here
// would wait an hour for it.
TEST_F(Vst3Registry, AHangingModuleIsLeftOutAtTheNextStartByTheCache) {
    // The process id in the name keeps test processes running side by side off each other's cache.
    const auto cache = std::filesystem::temp_directory_path() / ("vst3-scan-cache-" + std::to_string(getpid()) + ".json");
    std::filesystem::remove(cache);
    // Set before the first scan, so that the timeout it meets is written to this file.
    plugin_scan::set_scan_cache_file(cache);
    vst3_host::set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, std::chrono::milliseconds(2000)});
    use_modules({"gain", "hang"});
    plugin_scan::set_scan_cache_file(cache);  // a new start reads the file again
    vst3_host::set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, std::chrono::hours(1)});
    // Created after the first scan, so the timeout warning from that one is not among the lines
    // compared below.
    test::CapturingLog log;
    const std::filesystem::path folders[] = {dir_ / "path"};
    const auto rows = scan(folders, plugin_scan::ScanMode::Start);
    // The settings and the file are cleared before the first assertion, which may leave the test
    // early.
    vst3_host::set_probe(std::nullopt);
    plugin_scan::set_scan_cache_file(std::nullopt);
    std::filesystem::remove(cache);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, test::gain_id);
    // The text differs from a live timeout's, which shows that the verdict came from the cache and
    // not from a new probe.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN wavelark_vst3_host::registry cannot load VST3 plugin " +
                                                   (dir_ / "path").string() +
                                                   "/hang.vst3: the module did not answer in an earlier scan "
                                                   "(rescan to try it again)"}));
}

}  // namespace
}  // namespace wavelark::vst3_host
