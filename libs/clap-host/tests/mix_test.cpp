// Hosted CLAP plug-ins through the mixer, as the program runs them.

#include <gtest/gtest.h>

#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::clap_host {
namespace {

namespace mt = mix::test;

class ThroughMixer : public test::ClapMixerEnv {};

using mt::add_constant_track;
using mt::gain_session;
using mt::render;

TEST_F(ThroughMixer, HostedGainMatchesTheBuiltInGain) {
    const auto hosted = render(gain_session("clap:tovrin.test.gain", "1", -6.0f), 8192);
    const auto builtin = render(gain_session("gain", "gain", -6.0f), 8192);
    const auto dry = render(gain_session("gain", "gain", 0.0f), 8192);
    // The built-in gain glides at the start; both have settled by the end.
    for (std::size_t t = 4096; t < 8192; ++t) ASSERT_EQ(hosted[0][t], builtin[0][t]) << t;
    EXPECT_NEAR(hosted[1][8000] / dry[1][8000], 0.501187f, 1e-5f);
}

TEST_F(ThroughMixer, NotesArriveOnTheirSample) {
    for (const char* id : {"clap:tovrin.test.synth", "clap:tovrin.test.synth-midi"}) {
        const auto out = mt::render_one_note(id);
        std::vector<std::size_t> hits;
        for (std::size_t k = 0; k < out[0].size(); ++k)
            if (out[0][k] != 0.0f) hits.push_back(k);
        EXPECT_EQ(hits, (std::vector<std::size_t>{12000, 18000})) << id;
    }
}

TEST_F(ThroughMixer, PluginLatencyIsCompensated) {
    model::Session s;
    const auto a = add_constant_track(s, 0.25f);
    add_constant_track(s, 0.25f);
    mt::edit_track(s, a).mixer.inserts[0] = model::Insert::make("clap:tovrin.test.latency");
    s.edit.delay_compensation = true;
    const auto out = render(s, 1024);
    EXPECT_EQ(out[0][255], 0.0f);
    EXPECT_FLOAT_EQ(out[0][256], 0.5f);
    EXPECT_FLOAT_EQ(out[1][1000], 0.5f);
}

TEST_F(ThroughMixer, AutomationDrivesParameterOne) {
    EXPECT_NEAR(mt::automated_gain_share("clap:tovrin.test.gain"), 0.1f, 1e-6f);
}

TEST_F(ThroughMixer, SavedStatesRestoreInANewRenderer) {
    mt::expect_saved_states_restore("clap:tovrin.test.gain", "clap:tovrin.test.bad-state");
}

}  // namespace
}  // namespace wavelark::clap_host
