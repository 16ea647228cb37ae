/*
 * Checks that rendering settles into a state where further blocks allocate no memory and retire no
 * buffers. Both tests build the same busy session, render a few blocks so that buffers and plugin
 * instances get made, then count allocations over hundreds of blocks on a separate thread. The
 * first drives the per-track render directly, the second goes through the renderer's process_block
 * with extra tracks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "alloc_counter.hpp"
#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "wavelark/mix/track_render.hpp"

namespace wavelark::mix {
namespace {

using model::AutoParam;
using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

// A session that exercises every steady path of the per-track render.
model::Session busy_session() {
    model::Session s;
    const auto audio = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto src = test::add_source(s, {test::ramp(600000, 1e-6f), test::ramp(600000, -1e-6f)});
    auto& faded = test::add_audio_clip(s, audio, src, 0, 300000, 10);
    faded.fade_in = {5000, model::FadeShape::SCurve};
    // The fade-out covers samples 293000 to 300000, about blocks 572 to 585 at 512 frames, so both
    // tests cross it and the clip's end while counting.
    faded.fade_out = {7000, model::FadeShape::Linear};
    faded.gain_env = {{0, -3}, {100000, 2}};
    auto& with_fx = test::add_audio_clip(s, audio, src, 1000, 500000, 20);
    with_fx.fx.push_back(model::Insert::make("fake_delay"));
    with_fx.fx.push_back(model::Insert::make("gain"));
    with_fx.fx[1].params["gain"] = -2;
    with_fx.fade_in = {300, model::FadeShape::EqualPower};
    auto& settings = test::add_audio_clip(s, audio, src, 2000, 500000, 30);
    settings.looped = true;
    settings.stretch = 1.5;
    // Clip settings are looked up by a key holding the clip's id, so the prefix can only be built
    // once the clip exists.
    const std::string prefix = "clip_fx." + std::to_string(settings.id) + ".";
    s.edit.values[prefix + "eq.low_mid_gain"] = 4;
    s.edit.values[prefix + "gain"] = -3;
    s.edit.flags.insert("clip_fx.bypass.123456789012");

    auto& track = edit_track(s, audio);
    track.mixer.inserts[0] = model::Insert::make("gain");
    track.mixer.inserts[0]->params["gain"] = 0;
    track.mixer.inserts[1] = model::Insert::make("qel_balance");
    track.mixer.inserts[1]->params["balance"] = 0;
    // The 1 is the insert slot, matching the balance plugin placed in inserts[1] above.
    auto& steps = track.automation_lane_mut(AutoParam::plugin(1, "balance"));
    // Each pair of points is one sample apart, which makes a sudden step every 700 samples. As
    // that is longer than a 512-frame block, some blocks contain a step and others none.
    for (std::int64_t at = 0; at < 600000; at += 700) {
        steps.points.push_back({at, 0.0f});
        steps.points.push_back({at + 1, 0.5f});
    }
    // The level moves until sample 300000, around block 585, so the fader is measured both ramping
    // and steady.
    track.automation_lane_mut(AutoParam::volume()).points = {{0, -10}, {300000, 0}};
    const auto bus = s.alloc_id();
    s.busses.push_back({bus, "b", ChannelFormat::stereo()});
    auto send = model::SendSlot::make(model::Route::bus(bus));
    // Without a pre-fader send the renderer skips its pre-fader copy, and that path would go
    // unmeasured.
    send.pre_fader = true;
    track.mixer.sends[0] = send;

    const auto midi = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    edit_track(s, midi).instrument = model::Insert::make("fake_synth");
    model::MidiContent content;
    // Notes start 120 ticks apart but last 200, so they overlap and a new one begins while another
    // is held.
    for (std::int64_t tick = 0; tick < 20000; tick += 120)
        content.sequence.notes.push_back({static_cast<std::uint8_t>(40 + tick % 40), 90, 0, 0, tick, 200});
    edit_track(s, midi).playlists[0].clips.push_back(model::Clip::make(s.alloc_id(), "m", 0, 600000, content));
    for (const char* name : {"velocity", "transpose", "duration", "delay"})
        s.edit.values["rtp." + std::to_string(midi) + "." + name] = 7;

    const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    // Reading from the bus sends this track through the bus input path instead of clip playback.
    edit_track(s, aux).mixer.input = model::Route::bus(bus);
    return s;
}

// Renders one block; returns whether the renderer retired anything.
bool render_block(MixRenderer& r, const model::Session& s, std::int64_t position, std::size_t n) {
    // The sync must come first: the lookup by track id below throws for a track that has no render
    // state yet.
    r.sync_session(s);
    const TrackBlock block{&r.bus_buffers, r.input_buffers, false, false, position, n, false};
    for (std::size_t index : r.render_order) {
        const model::Track& track = s.tracks[index];
        if (track.kind == TrackKind::Master || track.kind == TrackKind::Vca) continue;
        auto& state = r.track_states.at(track.id);
        render_track_block(s, track, state, block);
        GainMatrix m;
        channel_gain_matrix(m, track.format, state.channels.size(), r.main_format, r.main_buffers.size(), {}, 0);
        mix_through_matrix(state.channels, state.channels.size(), n, r.main_buffers, r.main_buffers.size(), m, 1.0f);
    }
    return !r.take_retired().empty();
}

TEST(Allocations, SteadyBlocksAllocateNothingOnAnyThread) {
    test::FakeHost host;
    const model::Session s = busy_session();
    MixRenderer r(48000, 512);
    r.hosted_from_ui = r.live = true;
    // Four blocks of warm-up let first-use allocations happen before counting; the thread carries
    // on at block 4, so playback stays contiguous and no locate is triggered.
    for (std::int64_t p = 0; p < 4 * 512; p += 512) render_block(r, s, p, 512);
    // The fakes log events as strings, and those allocations would be counted along with the
    // renderer's.
    for (const auto& record : host.made()) record->recording = false;

    // Starts at 1 so that the check for zero passes only if the thread really stored its count.
    std::size_t counted = 1;
    int retiring_blocks = 0;
    std::thread audio([&] {
        // Reset inside the thread, so that the cost of starting it is left out; the count is
        // likewise read before the thread ends.
        base::test::reset_total_allocations();
        for (std::int64_t b = 4; b < 1004; ++b) retiring_blocks += render_block(r, s, b * 512, 512);
        counted = base::test::total_allocations();
    });
    audio.join();
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(retiring_blocks, 0);
    // The counter does count on this thread and others.
    base::test::reset_total_allocations();
    // A count of zero proves something only if the counter sees other threads, so one deliberate
    // allocation has to show up.
    std::thread([] { delete new int(1); }).join();
    EXPECT_GE(base::test::total_allocations(), 1u);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    base::test::reset_total_allocations();
    // The volatile pointer keeps the compiler from removing the unused malloc and free pair.
    // Sanitizer builds are left out because they bring their own allocator.
    void* volatile raw = std::malloc(48);
    std::free(raw);
    EXPECT_EQ(base::test::total_allocations(), 1u);  // malloc is counted too
#endif

    // The blocks did work: notes, a pre-rolled chain, a settings equaliser.
    const auto& state = r.track_states.at(s.tracks[0].id);
    EXPECT_EQ(state.clip_fx.size(), 1u);
    EXPECT_NE(state.clip_processors.begin()->second.equaliser, nullptr);
    EXPECT_GT(host.made().at(1)->processes, 900);
    EXPECT_NE(r.main_buffers[0][100], 0.0f);
}

}  // namespace
}  // namespace wavelark::mix

namespace wavelark::mix {
namespace {

TEST(Allocations, SteadyMixBlocksAllocateNothing) {
    model::Session s = busy_session();
    for (int i = 0; i < 6; ++i) {  // enough ordinary tracks for the pool
        const auto id = s.add_track(TrackKind::Audio, i == 0 ? ChannelFormat::mono() : ChannelFormat::stereo());
        const auto src = test::add_source(s, {test::ramp(600000, 1e-6f), test::ramp(600000, -1e-6f)});
        test::add_audio_clip(s, id, src, 0, 600000);
        if (i == 0) {
            auto& lane = edit_track(s, id).automation_lane_mut(AutoParam::pan(0));
            // Pan jumps from one side to the other every 300 samples, so each 512-frame block
            // contains at least one jump.
            for (std::int64_t at = 0; at < 600000; at += 300) lane.points.insert(lane.points.end(), {{at, -1.0f}, {at + 1, 1.0f}});
        }
        // This delay accounts for the latency of 64 expected at the end of the test.
        if (i == 1) edit_track(s, id).mixer.inserts[0] = model::Insert::make("fake_delay_64");
    }
    s.add_track(TrackKind::Master, ChannelFormat::stereo());
    s.edit.click = true;
    s.edit.values["click.volume_db"] = -12;
    test::FakeHost host;
    MixRenderer r(48000, 512);
    r.hosted_from_ui = r.live = true;
    Buffers out(2, Buffer(512));
    for (std::int64_t p = 0; p < 8 * 512; p += 512) r.process_block(s, p, 512, out);
    // Drops what the warm-up retired, so the final check covers only the blocks from 8 onward.
    r.take_retired();
    for (const auto& record : host.made()) record->recording = false;

    std::size_t counted = 1;
    std::thread audio([&] {
        // The pool keeps a little state per thread that enters it, made on its first block.
        for (std::int64_t b = 8; b < 200; ++b) r.process_block(s, b * 512, 512, out);
        // By now this thread has rendered 192 blocks, which keeps its first-entry allocations out
        // of the 500 that are counted.
        base::test::reset_total_allocations();
        for (std::int64_t b = 200; b < 700; ++b) r.process_block(s, b * 512, 512, out);
        counted = base::test::total_allocations();
    });
    audio.join();
    EXPECT_EQ(counted, 0u);
    // Nothing was collected since the warm-up, so this also covers the thread's uncounted blocks.
    EXPECT_TRUE(r.take_retired().empty());
    EXPECT_GT(r.gathered.size(), 3u);
    EXPECT_EQ(r.latency, 64u);
}

}  // namespace
}  // namespace wavelark::mix
