// Hosted VST3 plug-ins through the mixer, as the program runs them.

#include <gtest/gtest.h>

#include <cstring>

#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::vst3_host {
namespace {

using model::ChannelFormat;
using model::TrackKind;
namespace mt = mix::test;

class Vst3ThroughMixer : public test::Vst3Env {
protected:
    void SetUp() override {
        use_modules({"gain", "synth", "latency", "bad", "moving_latency"});
        mix::set_host_factory(mix::PluginHost::Vst3, &create_plugin);
    }
    void TearDown() override {
        mix::set_host_factory(mix::PluginHost::Vst3, nullptr);
        Vst3Env::TearDown();
    }
};

using mt::add_constant_track;
using mt::gain_session;
using mt::render;

TEST_F(Vst3ThroughMixer, HostedGainMatchesTheBuiltInGain) {
    const auto hosted = render(gain_session(test::gain_id, "1", -6.0f), 8192);
    const auto builtin = render(gain_session("gain", "gain", -6.0f), 8192);
    const auto dry = render(gain_session("gain", "gain", 0.0f), 8192);
    // The built-in gain glides at the start; both have settled by the end.
    for (std::size_t t = 4096; t < 8192; ++t) ASSERT_FLOAT_EQ(hosted[0][t], builtin[0][t]) << t;
    EXPECT_NEAR(hosted[1][8000] / dry[1][8000], 0.501187f, 1e-5f);
}

TEST_F(Vst3ThroughMixer, NotesArriveOnTheirSample) {
    const auto out = mt::render_one_note(test::synth_id);
    // The synth marks a note on with 100 + key and a note off with -100 - key.
    std::vector<std::size_t> marks;
    for (std::size_t k = 0; k < out[0].size(); ++k)
        if (std::abs(out[0][k]) >= 100.0f) marks.push_back(k);
    EXPECT_EQ(marks, (std::vector<std::size_t>{12000, 18000}));
    EXPECT_EQ(out[0][11999], 0.0f);
    EXPECT_GT(out[0][12000], 0.0f);
    EXPECT_LT(out[0][18000], 0.0f);
}

TEST_F(Vst3ThroughMixer, PluginLatencyIsCompensated) {
    model::Session s;
    const auto a = add_constant_track(s, 0.25f);
    add_constant_track(s, 0.25f);
    mt::edit_track(s, a).mixer.inserts[0] = model::Insert::make(test::latency_id);
    s.edit.delay_compensation = true;
    const auto out = render(s, 1024);
    // The module reports 256 frames but passes its input straight on: the
    // other track is held back by 256 to meet it.
    EXPECT_FLOAT_EQ(out[0][0], 0.25f);
    EXPECT_FLOAT_EQ(out[0][255], 0.25f);
    EXPECT_FLOAT_EQ(out[0][256], 0.5f);
    EXPECT_FLOAT_EQ(out[1][1000], 0.5f);
}

constexpr std::string_view moving_id = "vst3:1A7E0C11000000060000000000000001";
// The same, never announcing its latency (it tells only its controller).
constexpr std::string_view quiet_id = "vst3:1A7E0C11000000060000000000000002";
// Quiet too, and deaf to a call without frames (its values wait for a block).
constexpr std::string_view busy_id = "vst3:1A7E0C11000000060000000000000003";

// A track holding one click of `level` at `at`.
std::uint64_t add_click_track(model::Session& s, std::size_t at, float level = 1.0f) {
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    mix::Buffer click(60000, 0.0f);
    click[at] = level;
    mt::add_audio_clip(s, t, mt::add_source(s, {click, click}), 0, 60000);
    return t;
}

// A bare component state of the moving-latency module: its normalised latency.
void set_latency_state(model::Insert& insert, double normalised) {
    std::uint8_t bytes[sizeof normalised];
    std::memcpy(bytes, &normalised, sizeof normalised);
    insert.set_state_bytes(bytes);
}

// Where a bounce of the first 60000 frames, compensated, holds sound.
std::vector<std::size_t> heard_at(const model::Session& s) {
    const auto out = mix::render_mix_range(s, 0, 60000, 1024);
    std::vector<std::size_t> at;
    if (out.size() != 2) return at;
    for (std::size_t k = 0; k < out[0].size(); ++k)
        if (out[0][k] != 0.0f) at.push_back(k);
    return at;
}

// A latency set by a parameter or a state, announced with kLatencyChanged in
// the plug-in's first block or not announced at all, read in a call without
// frames or only in a block: a bounce is compensated by that figure, not the
// one the plug-in had when it was made. No audio side runs here: the render
// itself reads the figure.
TEST_F(Vst3ThroughMixer, ABounceIsCompensatedByTheCurrentLatency) {
    for (const auto& [id, by_state] : {std::pair{moving_id, false}, std::pair{moving_id, true},
                                       std::pair{quiet_id, false}, std::pair{quiet_id, true},
                                       std::pair{busy_id, false}, std::pair{busy_id, true}}) {
        model::Session s;
        const auto t = add_click_track(s, 30000);
        auto insert = model::Insert::make(id);
        if (by_state) set_latency_state(insert, 0.25);  // 12000 frames
        else insert.params["1"] = 12000.0f;
        mt::edit_track(s, t).mixer.inserts[0] = insert;
        s.edit.delay_compensation = true;
        EXPECT_EQ(heard_at(s), (std::vector<std::size_t>{30000})) << id << " " << by_state;
    }
}

// The same on a bus-like track, whose delay is measured before its block:
// a bounce through it is compensated by the figure a parameter gives, also
// with a plug-in that reads values only in a block, and a track beside it
// that goes straight to the main output is lined up from its first sample;
// the parameter lowers the latency the plug-in was made with, or (from a
// state of 6000 frames) raises it.
TEST_F(Vst3ThroughMixer, ABounceThroughABusIsCompensatedByTheCurrentLatency) {
    for (const auto& [id, raised] : {std::pair{moving_id, false}, std::pair{quiet_id, false}, std::pair{busy_id, false},
                                     std::pair{moving_id, true}, std::pair{quiet_id, true}, std::pair{busy_id, true}}) {
        model::Session s;
        const auto bus = s.alloc_id();
        s.busses.push_back({bus, "b", ChannelFormat::stereo()});
        mt::edit_track(s, add_click_track(s, 30000)).mixer.output = model::Route::bus(bus);
        add_click_track(s, 100, 0.5f);
        const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
        mt::edit_track(s, aux).mixer.input = model::Route::bus(bus);
        auto insert = model::Insert::make(id);
        if (raised) set_latency_state(insert, 0.125);
        insert.params["1"] = 12000.0f;
        mt::edit_track(s, aux).mixer.inserts[0] = insert;
        s.edit.delay_compensation = true;
        EXPECT_EQ(heard_at(s), (std::vector<std::size_t>{100, 30000})) << id << " " << raised;
    }
}

// While the transport is stopped no block may come for long: a value set
// then reaches even a plug-in that reads values only in a block (in a short
// block of silence), and the latency it gives is known before play starts.
TEST_F(Vst3ThroughMixer, WhileStoppedAValueReachesAPluginThatReadsOnlyBlocks) {
    model::Session s;
    const auto t = add_constant_track(s, 0.25f);
    mt::edit_track(s, t).mixer.inserts[0] = model::Insert::make(busy_id);
    mix::MixRenderer r(48000, 512);
    mix::Buffers out(2, mix::Buffer(512));
    r.process_block(s, 0, 512, out);
    dsp::PluginInstance* busy = r.track_states.at(t).inserts[0].instance.get();
    ASSERT_NE(busy, nullptr);
    ASSERT_EQ(busy->latency(), 48000u);
    for (const float frames : {12000.0f, 6000.0f}) {
        mt::edit_track(s, t).mixer.inserts[0]->params["1"] = frames;
        r.service_plugins(s, 512);
        EXPECT_EQ(busy->latency(), static_cast<std::uint32_t>(frames));
        EXPECT_EQ(busy->param("1"), frames);
    }
}

// What the moving-latency module saw in the process context of its last
// block (its state holds it after the latency).
struct SeenContext {
    std::uint32_t state = 0;
    double tempo = 0;
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    double quarters = 0;
    double bar = 0;
    std::int64_t position = 0;
};

SeenContext seen_in(const std::vector<std::uint8_t>& saved) {
    SeenContext c;
    // "WLV3", the component part's length, the latency, then the context.
    EXPECT_GE(saved.size(), 8u + sizeof(double) + sizeof c);
    if (saved.size() >= 8 + sizeof(double) + sizeof c) std::memcpy(&c, saved.data() + 8 + sizeof(double), sizeof c);
    return c;
}

// The session's tempo and meter where the block lies; never a fixed 120 and 4/4.
TEST_F(Vst3ThroughMixer, TheProcessContextCarriesTheSessionsTempoAndMeter) {
    model::Session s;
    s.tempo = *model::TempoMap::with_tempo_and_meter(90.0, 3, 4);
    (void)s.tempo.set_tempo_at(3840 * 3, 150.0);  // from bar 5 on (3/4: 2880 ticks a bar)
    const auto t = add_constant_track(s, 0.25f, 480000);
    mt::edit_track(s, t).mixer.inserts[0] = model::Insert::make(moving_id);
    using PC = vst3::ProcessContext;
    struct Case {
        std::int64_t at;
        double tempo;
        double quarters;
        double bar;
    };
    // 1 s at 90 bpm is 1.5 quarters, in the first bar; 8 s is 12 quarters, bar 5 starting there.
    for (const Case& c : {Case{48000, 90.0, 1.5, 0.0}, Case{384000, 150.0, 12.0, 12.0}}) {
        mix::MixRenderer r(48000, 512);
        mix::Buffers out(2, mix::Buffer(512));
        r.process_block(s, c.at, 512, out);
        const auto saved = r.save_plugin_states();
        ASSERT_EQ(saved.size(), 1u);
        const SeenContext seen = seen_in(saved[0].bytes);
        EXPECT_DOUBLE_EQ(seen.tempo, c.tempo) << c.at;
        EXPECT_EQ(seen.numerator, 3);
        EXPECT_EQ(seen.denominator, 4);
        EXPECT_NEAR(seen.quarters, c.quarters, 1e-9) << c.at;
        EXPECT_NEAR(seen.bar, c.bar, 1e-9) << c.at;
        EXPECT_EQ(seen.position, c.at);
        const std::uint32_t valid = PC::kTempoValid | PC::kTimeSigValid | PC::kProjectTimeMusicValid | PC::kBarPositionValid;
        EXPECT_EQ(seen.state & valid, valid);
        EXPECT_TRUE(seen.state & PC::kPlaying);
    }
}

TEST_F(Vst3ThroughMixer, AutomationDrivesParameterOne) {
    EXPECT_NEAR(mt::automated_gain_share(test::gain_id), 0.1f, 1e-5f);
}

TEST_F(Vst3ThroughMixer, SavedStatesRestoreInANewRenderer) {
    mt::expect_saved_states_restore(test::gain_id, test::bad_id(5));
}

}  // namespace
}  // namespace wavelark::vst3_host
