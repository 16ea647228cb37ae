/*
 * Renders single tracks through render_track_block and reads the samples and flags left in their
 * TrackRenderState. The fixture supplies a session, a renderer made on first use and a source of
 * constant 1.0, so each output sample equals the gain applied to it. Later tests call the slot and
 * matrix functions directly, with no renderer. Where a track reads a bus, the test fills the bus
 * buffer by hand between two renders.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "wavelark/mix/track_render.hpp"

namespace wavelark::mix {
namespace {

using model::AutoParam;
using model::AutomationMode;
using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

// Members are destroyed in reverse order, so the host, declared first, outlives the renderer and
// its instances.
struct TrackRender : ::testing::Test {
    test::FakeHost host;
    model::Session s;
    std::unique_ptr<MixRenderer> r;
    Buffers inputs;

    // An Audio track playing a constant 1.0 from 0 on.
    std::uint64_t audio_track(ChannelFormat format = ChannelFormat::stereo()) {
        const auto t = s.add_track(TrackKind::Audio, format);
        // One source channel is enough: a stereo track plays it on both sides at full level.
        const auto src = test::add_source(s, {Buffer(100000, 1.0f)});
        test::add_audio_clip(s, t, src, 0, 100000);
        return t;
    }
    // Syncs before every block, so tests can edit the session and render again at once. The
    // returned state belongs to the renderer, and the next render of the same track overwrites it.
    TrackRenderState& render(std::uint64_t track, std::int64_t position = 0, std::size_t n = 64,
                             bool stopped = false, bool recording = false) {
        if (!r) r = std::make_unique<MixRenderer>(48000, 512);
        r->sync_session(s);
        bool any_solo = false;
        // An inactive track does not count as soloed, so it cannot silence the others.
        for (const auto& t : s.tracks) any_solo = any_solo || (t.mixer.solo && !t.inactive);
        TrackBlock block{&r->bus_buffers, inputs, stopped, recording, position, n, any_solo};
        auto& state = r->track_states.at(track);
        render_track_block(s, *s.track_by_id(track), state, block);
        return state;
    }
    float first(std::uint64_t track, std::size_t channel = 0) { return render(track).channels[channel][0]; }
};

TEST_F(TrackRender, TrimAndPhase) {
    const auto t = audio_track();
    EXPECT_EQ(first(t), 1.0f);
    edit_track(s, t).mixer.phase_invert = true;
    EXPECT_EQ(first(t, 1), -1.0f);
    // -200 dB would be a gain of 1e-10, yet the check wants exactly 0: trims this low count as
    // silence.
    edit_track(s, t).mixer.trim_db = -200;
    EXPECT_EQ(first(t), 0.0f);
}

TEST_F(TrackRender, FaderRampAutomationModesAndCaps) {
    const auto t = audio_track();
    auto& lane = edit_track(s, t).automation_lane_mut(AutoParam::volume());
    lane.points = {{0, 0.0f}, {63, -6.0f}};
    const auto& state = render(t);
    EXPECT_FLOAT_EQ(state.channels[0][0], 1.0f);
    EXPECT_NEAR(state.channels[0][63], 0.501187f, 1e-6);
    // The ramp is straight in gain, not in dB: frame 31 gives about 0.755, where a ramp in dB
    // would give about 0.712.
    EXPECT_NEAR(state.channels[1][31], 1.0f + (0.5011872f - 1.0f) * 31.0f / 63.0f, 1e-6);
    for (auto mode : {AutomationMode::Write, AutomationMode::Off}) {
        edit_track(s, t).mixer.automation_mode = mode;
        // In Write and Off the lane is passed over and the fader decides; at -144 dB it means
        // exact silence, not a very small gain.
        edit_track(s, t).mixer.volume_db = -144;
        EXPECT_EQ(render(t).channels[0][63], 0.0f);
    }
    edit_track(s, t).mixer.automation_mode = AutomationMode::Read;
    EXPECT_NEAR(render(t, 0, 1).channels[0][0], 1.0f, 1e-7);  // one frame: the first level only
    lane.points.clear();
    // The fader is capped at +12 dB, so 20 gives 10^(12/20) = 3.98.
    edit_track(s, t).mixer.volume_db = 20;
    EXPECT_NEAR(first(t), 3.9810717f, 1e-5);  // +12 dB
}

TEST_F(TrackRender, MuteKeepsThePreFaderCopy) {
    const auto t = audio_track();
    const auto bus = s.alloc_id();
    s.busses.push_back({bus, "b", ChannelFormat::stereo()});
    auto send = model::SendSlot::make(model::Route::bus(bus));
    send.pre_fader = true;
    edit_track(s, t).mixer.sends[0] = send;
    edit_track(s, t).mixer.mute = true;
    const auto& state = render(t);
    EXPECT_TRUE(state.muted);
    EXPECT_EQ(state.channels[0][5], 0.0f);
    ASSERT_EQ(state.pre_fader.size(), 2u);
    // The copy is taken before fader and mute, so a pre-fader send still carries 1.0 while the
    // track itself is silent.
    EXPECT_EQ(state.pre_fader[1][5], 1.0f);

    // A mute lane holding 1.0 mutes from the start in Read, not when Off.
    edit_track(s, t).mixer.mute = false;
    // The only point lies at 1000, past the rendered block, and its value also applies before it.
    edit_track(s, t).automation_lane_mut(AutoParam::mute()).points = {{1000, 1.0f}};
    EXPECT_TRUE(render(t).muted);
    edit_track(s, t).mixer.automation_mode = AutomationMode::Off;
    EXPECT_FALSE(render(t).muted);
}

TEST_F(TrackRender, VcaMaster) {
    const auto t = audio_track();
    const auto vca = s.add_track(TrackKind::Vca, ChannelFormat::mono());
    edit_track(s, vca).mixer.volume_db = -6;
    edit_track(s, t).mixer.vca = vca;
    // The levels add in dB: the track's 0 and the VCA's -6 give 0.501. A mute on the VCA mutes its
    // members too.
    EXPECT_NEAR(first(t), 0.5011872f, 1e-6);
    edit_track(s, vca).mixer.mute = true;
    EXPECT_EQ(first(t), 0.0f);
    EXPECT_TRUE(r->track_states.at(t).muted);
}

// With a solo active, a track is heard if it is soloed, solo-safe or fed directly by a soloed
// track. The rule reaches one bus only: aux listens to the soloed track's bus and stays, while
// downstream listens to aux and is muted.
TEST_F(TrackRender, SoloKeepsDirectlyFedAuxTracks) {
    const auto bus3 = s.alloc_id(), bus4 = s.alloc_id();
    s.busses = {{bus3, "3", ChannelFormat::stereo()}, {bus4, "4", ChannelFormat::stereo()}};
    const auto soloed = audio_track();
    const auto other = audio_track();
    const auto safe = audio_track();
    const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    const auto downstream = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    edit_track(s, soloed).mixer.solo = true;
    edit_track(s, soloed).mixer.output = model::Route::bus(bus3);
    edit_track(s, safe).mixer.solo_safe = true;
    edit_track(s, aux).mixer.input = model::Route::bus(bus3);
    edit_track(s, aux).mixer.output = model::Route::bus(bus4);
    edit_track(s, downstream).mixer.input = model::Route::bus(bus4);
    EXPECT_FALSE(render(soloed).muted);
    EXPECT_TRUE(render(other).muted);
    EXPECT_FALSE(render(safe).muted);
    EXPECT_FALSE(render(aux).muted);
    EXPECT_TRUE(render(downstream).muted);
}

TEST_F(TrackRender, InputMonitoring) {
    const auto t = audio_track();
    inputs = {Buffer(64, 10.0f), Buffer(64, 20.0f), Buffer(64, 30.0f), Buffer(64, 40.0f)};
    edit_track(s, t).mixer.record_arm = true;
    EXPECT_EQ(render(t, 0, 64, true).channels[0][0], 10.0f);         // stopped
    EXPECT_EQ(render(t, 0, 64, false, true).channels[0][0], 10.0f);  // recording
    // Arming alone gives way to the clips during plain playback; input_monitor, set next, keeps
    // the input audible there too.
    EXPECT_EQ(render(t, 0, 64, false, false).channels[0][0], 1.0f);  // playing back: clips
    edit_track(s, t).mixer.input_monitor = true;
    // "In 2" starts at index 1, so the stereo track takes inputs 1 and 2, the buffers holding 20
    // and 30.
    edit_track(s, t).mixer.input = model::Route::hardware("In 2");
    auto& state = render(t);
    EXPECT_EQ(state.channels[0][0], 20.0f);
    EXPECT_EQ(state.channels[1][0], 30.0f);
    inputs.resize(2);
    // The right channel wants index 2 of two inputs and gets 2 mod 2 = 0, which holds 10.
    EXPECT_EQ(render(t).channels[1][0], 10.0f);  // wraps
    struct Case {
        const char* name;
        std::size_t offset;
    };
    // The first number in the name counts from 1, so "In 3-4" gives 2. Zero, no number or one too
    // large to hold all give 0.
    for (const Case c : {Case{"In 3-4", 2}, Case{"In 1", 0}, Case{"In In +5 x", 4}, Case{"In 0", 0}, Case{"Line", 0},
                         Case{"In 99999999999999999999999", 0}})
        EXPECT_EQ(input_channel_offset(model::Route::hardware(c.name)), c.offset) << c.name;
}

TEST_F(TrackRender, MonoInstrumentTrackHearsTheAverage) {
    const auto t = s.add_track(TrackKind::Midi, ChannelFormat::mono());
    edit_track(s, t).instrument = model::Insert::make("fake_synth");
    // The average of 1 and 2; taking the left channel alone would give 1, and the plain sum 3.
    EXPECT_EQ(first(t), 1.5f);  // the fake writes 1 and 2
    EXPECT_EQ(render(t, 0, 64, true).channels[0][0], 0.0f);  // stopped: silent
}

TEST_F(TrackRender, BusInputAndInsertBookkeeping) {
    const auto bus = s.alloc_id();
    s.busses = {{bus, "mono", ChannelFormat::mono()}};
    const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    edit_track(s, aux).mixer.input = model::Route::bus(bus);
    auto& m = edit_track(s, aux).mixer;
    m.inserts[0] = model::Insert::make("fake_delay");
    m.inserts[1] = model::Insert::make("fake");
    m.inserts[1]->params["gain"] = std::pow(10.0f, -3.5f / 20.0f);
    m.inserts[2] = model::Insert::make("qel_balance");
    m.inserts[2]->params["main_only"] = 1.0f;
    render(aux);  // makes the bus buffers
    // Stands in for a track feeding the bus. Rendering aux only reads the buffer, so the 2.0 is
    // still there for the next block.
    std::fill(r->bus_buffers.at(bus).channels[0].begin(), r->bus_buffers.at(bus).channels[0].end(), 2.0f);
    m.inserts[0].reset();
    const auto& state = render(aux);
    EXPECT_NEAR(state.channels[0][0], 2.0f * std::pow(10.0f, -3.5f / 20.0f), 1e-6);
    EXPECT_EQ(state.channels[1][0], state.channels[0][0]);
    // The 3.5 dB set through the insert's gain come back as the reduction shown for the track.
    EXPECT_NEAR(state.gain_reduction_db, 3.5f, 1e-4);
    EXPECT_EQ(state.latency, 0u);  // the main-only balance runs in the output stage
    m.inserts[0] = model::Insert::make("fake_delay");
    // Asked for directly, so the new slot is filled before the render; the track then reports the
    // 256 samples of "fake_delay".
    r->sync_inserts(s);
    EXPECT_EQ(render(aux).latency, 256u);
}

TEST(SlotOps, BalanceStepsSplitTheBlock) {
    test::FakeHost host;
    model::Track track;
    track.mixer = model::Mixer::make(ChannelFormat::stereo());
    auto& lane = track.automation_lane_mut(AutoParam::plugin(0, "gain"));
    // The value falls from 1 to 0 between frames 99 and 100, so the block must be processed as
    // 0..99 and 100..255, with the new value sent in between.
    lane.points = {{99, 1.0f}, {100, 0.0f}};
    model::Insert insert = model::Insert::make("qel_balance");
    insert.params["gain"] = 1.0f;
    PluginSlot slot;
    slot.instance = test::fake_host("fake");
    // No renderer prepares the slot here, so the test does it, before any processing.
    slot.instance->prepare(48000, 512, 2);
    Buffers buffers(2, Buffer(256, 1.0f));
    Buffers work(2, Buffer(512, 0.0f));
    apply_params(slot, insert, track, 0, 0);
    process_insert(slot, insert, track, 0, 0, buffers, 2, 256, work);
    EXPECT_EQ(buffers[0][99], 1.0f);
    EXPECT_EQ(buffers[1][100], 0.0f);
    EXPECT_EQ(buffers[1][255], 0.0f);
    EXPECT_EQ(host.made()[0]->resets, 1);
    EXPECT_EQ(host.made()[0]->processes, 2);

    // A parameter map that grew sends every parameter again.
    const int sets = host.made()[0]->sets;
    insert.params["other"] = 3.0f;
    apply_params(slot, insert, track, 0, 0);
    // Both "gain" and "other" are sent, though only "other" is new.
    EXPECT_EQ(host.made()[0]->sets, sets + 2);
}

TEST(SlotOps, MixThroughMatrix) {
    GainMatrix m{};
    m[0][0] = 0.5f;
    m[1][0] = 1.0f;
    // A test such as "greater than zero" would skip NaN and hide the fault; it has to reach the
    // output.
    m[0][1] = std::nanf("");  // NaN counts as not zero
    const Buffers src = {{1, 1, 1}, {2, 2}};
    Buffers dst(2, Buffer(3, 1.0f));
    // Adds to what dst already holds: 1 + 2 * (0.5 * 1 + 1 * 2) = 6. The second source has only
    // two samples, so frame 2 gets 1 + 2 * 0.5 = 2.
    mix_through_matrix(src, 2, 3, dst, 2, m, 2.0f);
    EXPECT_EQ(dst[0], (Buffer{6, 6, 2}));
    EXPECT_TRUE(std::isnan(dst[1][0]));
}

}  // namespace
}  // namespace wavelark::mix
