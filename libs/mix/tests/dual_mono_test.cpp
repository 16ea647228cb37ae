// Mono hosted plug-ins on wider tracks: one copy per channel.

#include <gtest/gtest.h>

#include <algorithm>

#include "alloc_counter.hpp"
#include "fakes.hpp"
#include "hosted_mix.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/dual_mono.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using K = model::ChannelFormat::Kind;
using test::edit_track;

// A stereo track whose left is 0.25 and right 0.5, with `plugin` as its first insert.
model::Session uneven_session(std::string_view plugin, float gain) {
    // Two different levels make a swap, or a copy of one channel over the other, show in the
    // comparisons below; equal channels would hide both.
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    test::add_audio_clip(s, t, test::add_source(s, {Buffer(48000, 0.25f), Buffer(48000, 0.5f)}), 0, 48000);
    auto insert = model::Insert::make(plugin);
    insert.params["gain"] = gain;
    edit_track(s, t).mixer.inserts[0] = insert;
    return s;
}

TEST(DualMono, MonoPluginOnAStereoTrackKeepsBothChannels) {
    test::FakeHost host;
    // The dry reference passes through an insert too, "fake" at gain 1, so the ratio to it holds
    // the gain alone and not the mixer's own pan or level.
    const auto dry = test::render(uneven_session("fake", 1.0f), 2048);
    // All three ids contain "mono", which makes the fake report one main channel. A single
    // instance prepared for two would play the left on both sides: the right would leave the
    // insert at 0.25 * 0.5 = 0.125, where its own signal gives 0.5 * 0.5 = 0.25.
    for (const char* id : {"fake_mono", "clap:mono", "vst3:mono"}) {
        const auto out = test::render(uneven_session(id, 0.5f), 2048);
        // Frames 0 and 2047 are the two ends of the render; 700 lies inside the second 512-frame
        // block.
        for (std::size_t t : {0u, 700u, 2047u})
            for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(out[c][t], dry[c][t] * 0.5f) << id << " " << c << " " << t;
    }
}

TEST(DualMono, AutomationReachesEveryCopy) {
    test::FakeHost host;
    const auto dry = test::render(uneven_session("fake", 1.0f), 2048);
    auto s = uneven_session("clap:mono", 1.0f);
    // Both points hold 0.5, so the curve is flat, while the insert's stored gain is 1. A copy that
    // the automation missed would stay at the dry level and fail for its channel.
    edit_track(s, s.tracks[0].id).automation_lane_mut(model::AutoParam::plugin(0, "gain")).points = {{0, 0.5f},
                                                                                                        {48000, 0.5f}};
    const auto out = test::render(s, 2048);
    for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(out[c][1000], dry[c][1000] * 0.5f) << c;
}

TEST(DualMono, OneCopyPerChannelOnlyWhereThePortsAreFewer) {
    struct Case {
        ChannelFormat format;
        const char* plugin;
        std::size_t copies;
        std::uint32_t prepared;  // channels each copy was last prepared for
    };
    // Six channels over one port give six copies, each prepared for one channel. Where the fake
    // reports two ports, or none, the one instance is prepared for the track's own width.
    const std::vector<Case> cases = {
        {ChannelFormat::stereo(), "fake_mono", 2, 1},
        {ChannelFormat::mono(), "fake_mono", 1, 1},
        {ChannelFormat::of(K::Surround51), "fake_mono", 6, 1},
        {ChannelFormat::stereo(), "fake_stereo", 1, 2},
        // A stereo plug-in on a mono track keeps the one instance.
        {ChannelFormat::mono(), "fake_stereo", 1, 1},
        // Ports the plug-in leaves to the host: one instance.
        {ChannelFormat::stereo(), "fake", 1, 2},
    };
    for (const Case& c : cases) {
        // A new host in each case empties the list of records, so the count below holds this
        // case's instances only.
        test::FakeHost host;
        model::Session s;
        const auto t = s.add_track(TrackKind::Audio, c.format);
        edit_track(s, t).mixer.inserts[0] = model::Insert::make(c.plugin);
        MixRenderer r(48000, 256);
        // Syncing is enough to make and prepare the inserts; no block is rendered here.
        r.sync_session(s);
        const auto made = host.made();
        ASSERT_EQ(made.size(), c.copies) << c.plugin << " " << c.format.channel_count();
        for (const auto& m : made) EXPECT_EQ(m->channels, c.prepared) << c.plugin;
    }
}

TEST(DualMono, EveryCopyGetsTheSameParametersNotesAndState) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    auto insert = model::Insert::make("clap:mono_synth");
    insert.params["gain"] = 0.75f;
    insert.state = "AQID";  // bytes 1, 2, 3
    edit_track(s, t).instrument = insert;
    model::MidiContent content;
    // Start 480 and length 240 are ticks: the note runs from frame 12000 to 18000 at 120 bpm, so a
    // render of 20480 frames takes in both its on and its off.
    content.sequence.notes.push_back({60, 100, 0, 0, 480, 240});
    edit_track(s, t).playlists[0].clips.push_back(model::Clip::make(s.alloc_id(), "m", 0, 48000, content));
    (void)test::render(s, 20480);
    const auto made = host.made();
    ASSERT_EQ(made.size(), 2u);
    for (const auto& m : made) {
        EXPECT_EQ(m->loaded, (std::vector<std::uint8_t>{1, 2, 3}));
        const auto has = [&](std::string_view text) {
            return std::find(m->events.begin(), m->events.end(), text) != m->events.end();
        };
        // The fake writes values with std::to_string, which prints six decimals, so the text must
        // match in full.
        EXPECT_TRUE(has("gain=0.750000"));
        EXPECT_TRUE(std::any_of(m->events.begin(), m->events.end(), [](const std::string& e) { return e.starts_with("on "); }));
        EXPECT_TRUE(std::any_of(m->events.begin(), m->events.end(), [](const std::string& e) { return e.starts_with("off "); }));
        EXPECT_GT(m->processes, 0);
    }
}

TEST(DualMono, LatencyIsCountedOnce) {
    test::FakeHost host;
    model::Session s;
    const auto a = test::add_constant_track(s, 0.25f);
    test::add_constant_track(s, 0.25f);
    // The two copies delay side by side, not one after the other, so the insert adds 256 frames
    // and not 512.
    edit_track(s, a).mixer.inserts[0] = model::Insert::make("fake_mono_delay");
    s.edit.delay_compensation = true;
    MixRenderer r(48000, 512);
    const auto out = test::render(r, s, 1024);
    EXPECT_EQ(host.made().size(), 2u);
    EXPECT_EQ(r.latency, 256u);
    // Both tracks arrive together at 256, the other one held back to meet it.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(out[c][255], 0.0f) << c;
        EXPECT_NE(out[c][600], 0.0f) << c;
        // Being equal to a later frame means the full sum is there at once; one of the two equal
        // tracks alone would give half of it.
        EXPECT_FLOAT_EQ(out[c][256], out[c][600]) << c;
    }
}

TEST(DualMono, TheFirstCopyIsTheOneSavedAndAsked) {
    test::FakeHost host;
    test::FakeWorld::get().saved = std::vector<std::uint8_t>{9, 8};
    // Two channels asked of a plug-in with one port bring in the wrapper, and the cast below
    // proves that the split took place.
    auto instance = instantiate_plugin("clap:mono", std::nullopt, 48000, 512, 2);
    ASSERT_NE(dynamic_cast<DualMonoInstance*>(instance.get()), nullptr);
    EXPECT_EQ(instance->save_state(), (std::vector<std::uint8_t>{9, 8}));
    const auto made = host.made();
    ASSERT_EQ(made.size(), 2u);
    // Without a stored state the second copy starts fresh, as the first did.
    EXPECT_TRUE(made[1]->loaded.empty());
    EXPECT_EQ(made[1]->channels, 1u);
    EXPECT_TRUE(instance->set_param("gain", 0.5f));
    EXPECT_EQ(instance->param("gain"), 0.5f);
    // The wrapper passes on the plug-in's own port count, not the two channels it covers.
    EXPECT_EQ(instance->main_channels(), 1u);
}

TEST(DualMono, ACopyThatCannotBeMadeKeepsTheOneInstance) {
    test::FakeHost host;
    auto first = test::fake_host("clap:mono");
    first->prepare(48000, 512, 2);
    const InstanceMaker none = [](std::string_view) -> std::unique_ptr<dsp::PluginInstance> { return nullptr; };
    // Taken before the move, because `first` is empty afterwards and the identity of the instance
    // could no longer be compared.
    dsp::PluginInstance* raw = first.get();
    auto kept = split_per_channel("clap:mono", std::move(first), std::nullopt, 48000, 512, 2, none);
    EXPECT_EQ(kept.get(), raw);
}

TEST(DualMono, ProcessingAllocatesNothing) {
    test::FakeHost host;
    auto instance = instantiate_plugin("clap:mono", std::nullopt, 48000, 512, 2);
    // Recording builds strings and grows a vector, and both would be counted as allocations.
    for (const auto& m : host.made()) m->recording = false;
    Buffers b(2, Buffer(512, 0.5f));
    // This block runs before the counter is zeroed, so whatever a first call sets up stays outside
    // the count.
    instance->process(b, 512);
    base::test::thread_allocations() = 0;
    instance->set_param("gain", 0.5f);
    instance->process(b, 512);
    instance->note_on(3, 60, 100);
    EXPECT_EQ(base::test::thread_allocations(), 0u);
}

}  // namespace
}  // namespace wavelark::mix
