// Bounces through the real CLAP and VST3 plug-ins of Debian's zam-plugins:
// a mono and a stereo one of each format on a stereo track. The default
// plug-in folders are pointed at the package's folders, so nothing else on
// the machine is read; without the package the tests are skipped.
// WAVELARK_ZAM_ROOT names another folder holding clap/ and vst3/ (an empty
// one shows the skip).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>

#include "session_builder.hpp"
#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/mix/dual_mono.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::mix {
namespace {

namespace fs = std::filesystem;
using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

// An unset variable and an empty one both fall back to the system folder.
fs::path zam_root() {
    const char* root = std::getenv("WAVELARK_ZAM_ROOT");
    return root && *root ? fs::path(root) : fs::path("/usr/lib");
}
// Both folders are worked out once while the program starts, so the variable has to be set before
// launch; changing it inside a test has no effect on them.
const fs::path clap_folder = zam_root() / "clap";
const fs::path vst3_folder = zam_root() / "vst3";

// All four of these are needed by the tests that name them. Other plug-ins of the package may be
// absent, and the comparison of the two builds passes over them.
bool zam_installed() {
    return fs::exists(clap_folder / "ZamEQ2.clap") && fs::exists(clap_folder / "ZamCompX2.clap") &&
           fs::exists(vst3_folder / "ZamEQ2.vst3") && fs::exists(vst3_folder / "ZamCompX2.vst3");
}

std::vector<float> tone(std::size_t n, double hz, float level) {
    std::vector<float> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(k) / 48000.0));
    return v;
}

// Bounces 30000 frames (not a whole number of 1024-frame blocks) of one
// stereo track carrying `left` and `right` through `plugin`.
Channels bounce(std::string_view plugin, const std::vector<float>& left, const std::vector<float>& right,
                const std::vector<std::pair<std::string, float>>& params = {}) {
    // 30000 frames are 29 whole blocks of 1024 and a last one of 304, so plug-ins also have to
    // handle a short block. An empty plug-in name leaves the insert slot free and gives the dry
    // signal over the same path.
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    test::add_audio_clip(s, t, test::add_source(s, {left, right}), 0, static_cast<std::int64_t>(left.size()));
    if (!plugin.empty()) {
        auto insert = model::Insert::make(plugin);
        for (const auto& [id, v] : params) insert.params[id] = v;
        edit_track(s, t).mixer.inserts[0] = insert;
    }
    return render_mix_range(s, 0, 30000, 1024);
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    // Different lengths count as an infinite difference, so no upper limit in a test can pass on
    // the common part alone.
    float d = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

class RealPlugins : public ::testing::Test {
protected:
    // Runs once for the suite. The environment has to be in place before the rescans, which look
    // for plug-ins in the folders named here, and the factories are set last so that inserts with
    // these ids create real instances. Without the package it returns before changing anything,
    // and home_ stays empty.
    static void SetUpTestSuite() {
        if (!zam_installed()) return;
        // The process id gives test programs running at the same time separate folders.
        home_ = fs::temp_directory_path() / ("real-plugins-" + std::to_string(getpid()));
        fs::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("WAVELARK_PLUGIN_DEFAULT_PATHS", (clap_folder.string() + ":" + vst3_folder.string()).c_str(), 1);
        clap_ = clap_host::rescan();
        vst3_ = vst3_host::rescan();
        set_host_factory(PluginHost::Clap, &clap_host::create_plugin);
        set_host_factory(PluginHost::Vst3, &vst3_host::create_plugin);
    }
    // Unhooks the factories before hosting is shut down, so no new instance can be created through
    // them afterwards. The temporary home goes last, and the error code keeps a failed removal
    // from throwing.
    static void TearDownTestSuite() {
        set_host_factory(PluginHost::Clap, nullptr);
        set_host_factory(PluginHost::Vst3, nullptr);
        wavelark::plugin_scan::shutdown_plugin_hosting();
        std::error_code ec;
        if (!home_.empty()) fs::remove_all(home_, ec);
    }
    // Skipping has to happen here, before each test, because the suite setup only returns early
    // and would let the test bodies run.
    void SetUp() override {
        if (!zam_installed())
            GTEST_SKIP() << "zam-plugins is not installed (scripts/setup installs it): no real plug-ins to host";
    }

    // Gives the id of the first scanned plug-in with exactly this name, or an empty string, which
    // callers check before using it. vst3_id does the same for the other format.
    static std::string clap_id(std::string_view name) {
        for (const auto& p : clap_)
            if (p.name == name) return p.id;
        return {};
    }
    static std::string vst3_id(std::string_view name) {
        for (const auto& p : vst3_)
            if (p.name == name) return p.id;
        return {};
    }

    // These are static because the suite setup fills them once, while a new fixture object is made
    // for each test.
    static inline fs::path home_;
    static inline std::vector<model::clap_host::PluginDescription> clap_;
    static inline std::vector<model::vst3_host::PluginDescription> vst3_;
};

TEST_F(RealPlugins, ListedWithTheirNames) {
    for (const char* name : {"ZamEQ2", "ZamCompX2"}) {
        EXPECT_FALSE(clap_id(name).empty()) << name;
        EXPECT_FALSE(vst3_id(name).empty()) << name;
    }
}

TEST_F(RealPlugins, AMonoPluginAtANeutralSettingLeavesBothChannels) {
    // The sides differ in pitch and level, so swapped or summed channels would show up as a large
    // difference from the dry bounce.
    const auto left = tone(30000, 440.0, 0.3f);
    const auto right = tone(30000, 1250.0, 0.2f);
    const Channels dry = bounce("", left, right);
    for (const std::string& id : {clap_id("ZamEQ2"), vst3_id("ZamEQ2")}) {
        ASSERT_FALSE(id.empty());
        const Channels wet = bounce(id, left, right);
        ASSERT_EQ(wet.size(), 2u);
        for (int c = 0; c < 2; ++c) EXPECT_LT(largest_difference(wet[c], dry[c]), 1e-4f) << id << " channel " << c;
    }
}

TEST_F(RealPlugins, EachChannelOfAMonoPluginIsProcessedOnItsOwn) {
    const auto left = tone(30000, 440.0, 0.3f);
    const auto right = tone(30000, 1250.0, 0.2f);
    for (const std::string& id : {clap_id("ZamEQ2"), vst3_id("ZamEQ2")}) {
        ASSERT_FALSE(id.empty());
        // The id's prefix tells which host knows the plug-in, and so which one can list its
        // parameters.
        const dsp::PluginInfo* info = id.starts_with("clap:") ? clap_host::plugin_info(id) : vst3_host::plugin_info(id);
        ASSERT_NE(info, nullptr) << id;
        // Every band at +6 dB, so that it changes the sound.
        std::vector<std::pair<std::string, float>> boost;
        for (const dsp::ParamInfo& p : info->params)
            if (std::string_view(p.name).find("Boost/Cut") != std::string_view::npos)
                boost.emplace_back(std::string(p.id), 6.0f);
        // Without a boosted band the plug-in would leave the sound as it is, and the comparisons
        // below would say nothing about its processing.
        ASSERT_FALSE(boost.empty()) << id;
        // The left channel is rendered once beside the right tone and once beside a copy of
        // itself. If the two sides shared any filter state, the left output would depend on its
        // neighbour and the two renders would differ. The right side is checked in the same way.
        const Channels both = bounce(id, left, right, boost);
        const Channels only_left = bounce(id, left, left, boost);
        const Channels only_right = bounce(id, right, right, boost);
        const Channels dry = bounce("", left, right);
        // The first check proves that the boost is audible, and the last one that the two outputs
        // are not copies of one channel.
        EXPECT_GT(largest_difference(both[0], dry[0]), 0.01f) << id;
        EXPECT_LT(largest_difference(both[0], only_left[0]), 1e-5f) << id;
        EXPECT_LT(largest_difference(both[1], only_right[1]), 1e-5f) << id;
        EXPECT_GT(largest_difference(both[0], both[1]), 0.1f) << id;
    }
}

TEST_F(RealPlugins, AStereoPluginKeepsItsChannels) {
    const auto left = tone(30000, 440.0, 0.3f);
    const auto right = tone(30000, 1250.0, 0.2f);
    const Channels dry = bounce("", left, right);
    for (const std::string& id : {clap_id("ZamCompX2"), vst3_id("ZamCompX2")}) {
        ASSERT_FALSE(id.empty());
        auto instance = instantiate_plugin(id, std::nullopt, 48000, 1024, 2);
        ASSERT_NE(instance, nullptr) << id;
        // A plug-in with two main channels must be hosted as a single instance, not through the
        // wrapper that runs a mono plug-in once for each side.
        EXPECT_EQ(instance->main_channels(), 2u) << id;
        EXPECT_EQ(dynamic_cast<DualMonoInstance*>(instance.get()), nullptr) << id;
        const Channels wet = bounce(id, left, right);
        // Its default threshold compresses a little; each side stays its own.
        for (int c = 0; c < 2; ++c) {
            double dot = 0, own = 0, other = 0;
            for (std::size_t k = 0; k < 30000; ++k) {
                // dot / own is how much of the dry channel is left in the wet one: a plain gain of
                // 0.8 gives 0.8. other / own measures leakage from the opposite side, which is
                // near 0 for tones of different pitch. If half of the right tone leaked into the
                // left, it would be about 0.5 * 0.02 / 0.045 = 0.22, well over the limit.
                dot += wet[c][k] * dry[c][k];
                own += dry[c][k] * dry[c][k];
                other += wet[c][k] * dry[1 - c][k];
            }
            EXPECT_GT(dot / own, 0.5) << id << " channel " << c;
            EXPECT_LT(std::fabs(other / own), 0.05) << id << " channel " << c;
        }
    }
}

double rms_db(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t k = from; k < to; ++k) sum += static_cast<double>(v[k]) * v[k];
    // The floor of 1e-30 turns silence into -300 dB. Without it, two silent stretches would give
    // minus infinity each, and their difference would be NaN instead of 0. The range must not be
    // empty, as its length is the divisor.
    return 10.0 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-30));
}

// The two builds of one plug-in share their DSP: with the same values (the
// parameter lists of both builds come in the same order) they sound alike
// from the first sample on, also where smoothing or envelopes start.
TEST_F(RealPlugins, ClapAndVst3BuildsSoundAlike) {
    // Two seconds of sound, so that the first second, with its smoothing and envelopes starting
    // up, can be compared apart from the settled second one.
    const auto left = tone(96000, 440.0, 0.3f);
    const auto right = tone(96000, 1250.0, 0.2f);
    for (const char* name : {"ZamEQ2", "ZamComp", "ZamGate", "ZamTube", "ZamCompX2", "ZamGateX2", "ZaMaximX2",
                             "ZamAutoSat", "ZamDelay", "ZamDynamicEQ", "ZaMultiCompX2", "ZamHeadX2", "ZamPhono", "ZamVerb"}) {
        const std::string c = clap_id(name);
        const std::string v = vst3_id(name);
        // Plug-ins that are not present in both formats are passed over, so a smaller package
        // shortens the test and does not fail it.
        if (c.empty() || v.empty()) continue;
        (void)instantiate_plugin(c, std::nullopt, 48000, 1024, 2);
        (void)instantiate_plugin(v, std::nullopt, 48000, 1024, 2);
        const dsp::PluginInfo* clap_info = clap_host::plugin_info(c);
        const dsp::PluginInfo* vst3_info = vst3_host::plugin_info(v);
        ASSERT_TRUE(clap_info && vst3_info) << name;
        ASSERT_EQ(clap_info->params.size(), vst3_info->params.size()) << name;
        model::Session s;
        s.sample_rate = 48000;
        const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
        test::add_audio_clip(s, t, test::add_source(s, {left, right}), 0, 96000);
        // At the defaults, and with every value 30 % into its range.
        for (const bool moved : {false, true}) {
            // Works on a copy of the session, so the insert of one build is not left in place for
            // the other. Each build gets its values from its own ranges: 30 % into a range from
            // -20 to 20 is -8. Parameters with Sidechain in their name keep their defaults.
            auto with = [&](const std::string& id, const dsp::PluginInfo& info) {
                model::Session copy = s;
                auto insert = model::Insert::make(id);
                if (moved)
                    for (const auto& p : info.params)
                        if (std::string_view(p.name).find("Sidechain") == std::string_view::npos)
                            insert.params[std::string(p.id)] = p.clamp(p.min + 0.3f * (p.max - p.min));
                edit_track(copy, t).mixer.inserts[0] = insert;
                return render_mix_range(copy, 0, 96000, 1024);
            };
            const Channels a = with(c, *clap_info);
            const Channels b = with(v, *vst3_info);
            for (int ch = 0; ch < 2; ++ch) {
                // The levels of each second must agree within 0.05 dB, which catches a small
                // lasting gain error.
                EXPECT_NEAR(rms_db(a[ch], 0, 48000), rms_db(b[ch], 0, 48000), 0.05) << name << " " << moved << " " << ch;
                EXPECT_NEAR(rms_db(a[ch], 48000, 96000), rms_db(b[ch], 48000, 96000), 0.05) << name << " " << moved << " " << ch;
                // Catches shifts in time that leave the level unchanged. The 440 Hz tone at 0.3
                // moves by up to 0.3 * 2 pi * 440 / 48000 = 0.017 per sample, so at that level a
                // shift of one sample already exceeds 0.01.
                EXPECT_LT(largest_difference(a[ch], b[ch]), 0.01f) << name << " " << moved << " " << ch;
            }
        }
    }
}

}  // namespace
}  // namespace wavelark::mix

namespace wavelark::mix {
namespace {

// Matches the whole name or the last part of a path, so "Divisor" also finds "Group/Divisor" but
// not "MyDivisor". The first match wins. The pointer leads into the info's own list and is valid
// only as long as that list; it is null when nothing matches.
const dsp::ParamInfo* param_named(const dsp::PluginInfo& info, std::string_view name) {
    for (const dsp::ParamInfo& p : info.params)
        if (p.name == name || std::string_view(p.name).ends_with("/" + std::string(name))) return &p;
    return nullptr;
}

// ZamDelay's divisor runs from 1 to 5 in steps. Its VST3 build keeps, shows
// and saves the plug-in's own value, as its CLAP build and its state do: 3 is
// "3" and is saved as "div 3" (its step index was stored before).
TEST_F(RealPlugins, SteppedVst3ValuesAreThePluginsOwn) {
    const std::string v = vst3_id("ZamDelay");
    const std::string c = clap_id("ZamDelay");
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(c.empty());
    const dsp::PluginInfo* vst3_info = vst3_host::plugin_info(v);
    const dsp::PluginInfo* clap_info = clap_host::plugin_info(c);
    ASSERT_TRUE(vst3_info && clap_info);
    const dsp::ParamInfo* div = param_named(*vst3_info, "Divisor");
    const dsp::ParamInfo* clap_div = param_named(*clap_info, "Divisor");
    ASSERT_TRUE(div && clap_div);
    // Equal range and default show that both builds use the same scale. A step index from 0 to 4
    // or a normalised value would fail here.
    EXPECT_EQ(div->min, clap_div->min);
    EXPECT_EQ(div->max, clap_div->max);
    EXPECT_EQ(div->default_value, clap_div->default_value);
    EXPECT_EQ(div->default_value, 3.0f);
    EXPECT_EQ(div->format_value(3.0f), "3");
    EXPECT_EQ(div->format_value(4.0f), "4");

    auto instance = instantiate_plugin(v, std::nullopt, 48000, 1024, 2);
    ASSERT_TRUE(instance);
    // A new instance reports the default in the plug-in's own scale. The value is then moved to 4
    // so that the saved state cannot be mistaken for one holding the default.
    EXPECT_EQ(instance->param(div->id), 3.0f);
    ASSERT_TRUE(instance->set_param(div->id, 4.0f));
    const auto state = instance->save_state();
    ASSERT_TRUE(state);
    const std::string text(state->begin(), state->end());
    // The state keeps name and value with a zero byte between them. The explicit length of 5
    // carries the string past that byte, and the split literal keeps the 4 from being read as part
    // of the octal escape.
    EXPECT_NE(text.find(std::string("div\0" "4", 5)), std::string::npos);
    // Opens a second instance from the saved bytes, so the value read from it can only have come
    // through the state.
    auto reopened = instantiate_plugin(v, std::span<const std::uint8_t>(*state), 48000, 1024, 2);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->param(div->id), 4.0f);
}

// The first echo of a click through ZamDelay, synced to the tempo, wet only.
std::size_t synced_echo(const std::string& id, double bpm) {
    // Gives the sample index of the loudest output, or 0 if the plug-in is unknown or the output
    // is silent.
    const dsp::PluginInfo* info = vst3_host::plugin_info(id);
    if (!info) return 0;
    model::Session s;
    s.tempo = *model::TempoMap::with_tempo_and_meter(bpm, 4, 4);
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    std::vector<float> click(96000, 0.0f);
    // A single non-zero sample at index 0 makes the index of the echo equal to the delay in
    // samples.
    click[0] = 0.5f;
    test::add_audio_clip(s, t, test::add_source(s, {click, click}), 0, 96000);
    auto insert = model::Insert::make(id);
    // Fully wet removes the click itself, which would otherwise win at index 0, and zero feedback
    // leaves no repeats to compete with the first echo. A name that is not found is left out, so
    // that parameter keeps its default.
    for (const auto& [name, value] : {std::pair{"Sync BPM", 1.0f}, {"Dry/Wet", 1.0f}, {"Feedback", 0.0f}})
        if (const dsp::ParamInfo* p = param_named(*info, name)) insert.params[std::string(p->id)] = value;
    edit_track(s, t).mixer.inserts[0] = insert;
    const Channels out = render_mix_range(s, 0, 96000, 1024);
    std::size_t loudest = 0;
    // The strict comparison keeps the earliest of equally loud samples.
    for (std::size_t k = 1; k < out[0].size(); ++k)
        if (std::fabs(out[0][k]) > std::fabs(out[0][loudest])) loudest = k;
    return loudest;
}

// A delay synced to the tempo hears the session's: at 90 bpm its echo comes
// a third later than at 120, where a fixed 120 in the process context made
// them the same.
TEST_F(RealPlugins, AVst3TempoSyncedDelayFollowsTheSessionsTempo) {
    const std::string v = vst3_id("ZamDelay");
    ASSERT_FALSE(v.empty());
    const std::size_t at_120 = synced_echo(v, 120.0);
    const std::size_t at_90 = synced_echo(v, 90.0);
    // Rules out the 0 of a failed lookup or a silent render, and an output whose peak is still the
    // click near the start. It also keeps the division below away from zero.
    ASSERT_GT(at_120, 1000u);
    // Only the ratio is checked, so the test does not depend on which note length the delay uses.
    // A quarter note, for example, takes 24000 samples at 120 bpm and 32000 at 90, a ratio of
    // 1.333.
    EXPECT_NEAR(static_cast<double>(at_90) / static_cast<double>(at_120), 120.0 / 90.0, 0.01)
        << at_90 << " " << at_120;
}

}  // namespace
}  // namespace wavelark::mix
