// Hosted CLAP plug-ins through the mixer, as the program runs them.

#include <gtest/gtest.h>

#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::clap_host {
namespace {

using model::ChannelFormat;
using model::TrackKind;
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
        model::Session s;
        const auto t = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
        mt::edit_track(s, t).instrument = model::Insert::make(id);
        model::MidiContent content;
        content.sequence.notes.push_back({60, 127, 0, 0, 480, 240});  // 12000 to 18000 at 120 bpm
        mt::edit_track(s, t).playlists[0].clips.push_back(model::Clip::make(s.alloc_id(), "m", 0, 48000, content));
        const auto out = render(s, 20480);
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
    auto s = gain_session("clap:tovrin.test.gain", "1", 0.0f);
    auto& track = mt::edit_track(s, s.tracks[0].id);
    track.automation_lane_mut(model::AutoParam::plugin(0, "1")).points = {{0, -20.0f}, {48000, -20.0f}};
    const auto automated = render(s, 4096);
    const auto dry = render(gain_session("gain", "gain", 0.0f), 4096);
    EXPECT_NEAR(automated[0][2000] / dry[0][2000], 0.1f, 1e-6f);
}

TEST_F(ThroughMixer, SavedStatesRestoreInANewRenderer) {
    auto s = gain_session("clap:tovrin.test.gain", "1", -6.0f);
    mix::MixRenderer first(48000, 512);
    const auto before = render(first, s, 2048);
    const auto saved = first.save_plugin_states();
    ASSERT_EQ(saved.size(), 1u);
    auto& insert = *mt::edit_track(s, s.tracks[0].id).mixer.inserts[0];
    insert.params.clear();
    insert.set_state_bytes(saved[0].bytes);
    EXPECT_EQ(render(s, 2048), before);

    test::CapturingLog log;
    insert.plugin = "clap:tovrin.test.bad-state";
    render(s, 512);
    EXPECT_TRUE(log.has("WARN wavelark_mix clap:tovrin.test.bad-state: the plugin did not accept its stored state"));
}

}  // namespace
}  // namespace wavelark::clap_host
