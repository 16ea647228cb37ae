/*
 * Renders whole sessions block by block and checks what leaves the renderer: equal sound from
 * serial and pooled rendering, latency compensation, master automation, click rules and cleaning
 * of non-finite output. Sessions come from small builders, and most tests use a new renderer,
 * because positions, delays and plug-in instances carry over from block to block. Fake plug-ins
 * record how they were called, which shows things the audio alone cannot, such as the thread flag
 * seen by a worker. Settings of the pool and of the calling thread outlive a single render, so the
 * tests that change them put them back or confine them to a thread of their own.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <thread>

#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/base/realtime_thread.hpp"
#include "wavelark/mix/click.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

// Both channels hold the same constant, so a test can read gains and delays directly from the
// output samples.
std::uint64_t add_constant_track(model::Session& s, float value, std::int64_t length = 96000) {
    const auto id = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto src = test::add_source(s, {Buffer(static_cast<std::size_t>(length), value),
                                          Buffer(static_cast<std::size_t>(length), value)});
    test::add_audio_clip(s, id, src, 0, length);
    return id;
}

// A session of `tracks` tracks with fades, clip gain, pans, inserts and a send.
model::Session varied_session(std::size_t tracks) {
    model::Session s;
    const auto bus = s.alloc_id();
    s.busses.push_back({bus, "b", ChannelFormat::stereo()});
    for (std::size_t i = 0; i < tracks; ++i) {
        // Tracks 0, 3, 6 and so on are mono, yet every source has two channels, so the mono tracks
        // also have to handle a stereo clip.
        const auto id = s.add_track(TrackKind::Audio, i % 3 == 0 ? ChannelFormat::mono() : ChannelFormat::stereo());
        std::vector<std::vector<float>> ch;
        for (int c = 0; c < 2; ++c) {
            Buffer b(60000);
            // The pitch rises with the track index and the channels differ in phase, so swapped or
            // missing tracks would change the sum.
            for (std::size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.001f * static_cast<float>(k * (i + 1) + c));
            ch.push_back(std::move(b));
        }
        // Steps of 37 samples keep the later clips from starting on block edges.
        auto& clip = test::add_audio_clip(s, id, test::add_source(s, std::move(ch)), static_cast<std::int64_t>(i * 37), 50000);
        clip.gain_db = -1.5f * static_cast<float>(i);
        clip.fade_in = {3000, model::FadeShape::EqualPower};
        clip.fade_out = {5000, model::FadeShape::SCurve};
        auto& t = edit_track(s, id);
        t.mixer.volume_db = -3.0f + static_cast<float>(i % 4);
        if (t.mixer.pan.size() == 2) t.mixer.pan = {-0.5f, 0.5f};
        if (i % 2) {
            t.mixer.inserts[0] = model::Insert::make("compressor");
            t.mixer.inserts[0]->params["threshold"] = -20;
        }
        // Only tracks 1, 5, 9 and so on feed the bus. They have odd indices, so their sends follow
        // a compressor track.
        if (i % 4 == 1) t.mixer.sends[0] = model::SendSlot::make(model::Route::bus(bus));
    }
    const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    // The aux brings the bus back into the mix, so it depends on the tracks that send to it. A
    // pooled render that did not wait for them would sound different.
    edit_track(s, aux).mixer.input = model::Route::bus(bus);
    return s;
}

// Each call makes its own renderer, so no state passes between two renders. The result is whole
// blocks: 48000 frames in blocks of 512 become 94 blocks, 48128 frames.
Buffers render_session(const model::Session& s, std::size_t threshold, std::int64_t frames, std::size_t block = 512) {
    MixRenderer r(48000, block);
    r.parallel_threshold = threshold;
    Buffers out(2);
    Buffers piece(2, Buffer(block));
    for (std::int64_t p = 0; p < frames; p += static_cast<std::int64_t>(block)) {
        r.process_block(s, p, block, piece);
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), piece[c].begin(), piece[c].end());
    }
    return out;
}

TEST(ProcessBlock, ParallelEqualsSerialOnEveryPoolSize) {
    const model::Session s = varied_session(9);
    // A threshold of 1000 is far above the track count and keeps the render serial; 3 sends it to
    // the pool. Buffers are compared exactly, without a tolerance.
    const Buffers serial = render_session(s, 1000, 48000);
    // Guards against a pass in which all the renders are equally silent.
    EXPECT_GT(std::fabs(serial[0][20000]), 0.0f);
    EXPECT_EQ(render_session(s, 1000, 48000), serial);
    for (std::size_t threads : {1, 2, 0}) {
        set_render_pool_threads(threads);
        EXPECT_EQ(render_session(s, 3, 48000), serial) << threads;
    }
    // The pool size is shared by all renderers, so it goes back to 0 for whatever runs next.
    set_render_pool_threads(0);
    // Three tracks render on the caller, four on the pool: the same sound.
    for (std::size_t count : {3, 4}) {
        const model::Session few = varied_session(count);
        EXPECT_EQ(render_session(few, 3, 4096), render_session(few, 1000, 4096)) << count;
    }
}

TEST(ProcessBlock, WorkersCarryTheCallersFlagAndRoundingMode) {
    test::FakeHost host;
    model::Session s = varied_session(6);
    for (const auto& held : std::as_const(s).tracks)
        if (held.kind == TrackKind::Audio) edit_track(s, held.id).mixer.inserts[2] = model::Insert::make("fake");
    const Buffers reference = render_session(s, 1000, 4096);
    // The realtime flag and the rounding mode belong to a thread. Setting them in a thread of its
    // own keeps them away from the test's main thread, which renders again below.
    std::thread([&] {
        base::set_realtime_thread_flag(true);
        std::fesetround(FE_TOWARDZERO);
        const Buffers serial = render_session(s, 1000, 4096);
        EXPECT_EQ(render_session(s, 3, 4096), serial);
        EXPECT_NE(serial, reference);  // the rounding mode did reach the renders
        std::fesetround(FE_TONEAREST);
    }).join();
    // One renderer, six fakes each: the reference, then the serial and the pooled render of the thread.
    auto made = host.made();
    // Three renders of six audio tracks give 18 fakes. The first six ran without the flag; for the
    // other twelve, every process call must have seen it, whether on the thread itself or on a
    // worker.
    ASSERT_EQ(made.size(), 18u);
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->realtime_processes, i < 6 ? 0 : made[i]->processes) << i;
    EXPECT_EQ(render_session(s, 3, 4096), reference);  // the workers restored their own state
    made = host.made();
    for (std::size_t i = 18; i < made.size(); ++i) EXPECT_EQ(made[i]->realtime_processes, 0) << i;
}

TEST(ProcessBlock, DiscontinuitySilencesInstruments) {
    test::FakeHost host;
    model::Session s;
    const auto id = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    edit_track(s, id).instrument = model::Insert::make("fake_synth");
    MixRenderer r(48000, 512);
    Buffers out(2, Buffer(512));
    r.process_block(s, 0, 512, out);
    r.process_block(s, 512, 512, out);
    const auto synth = host.made().at(0);
    EXPECT_EQ(synth->notes_off_all, 0);
    // The first two blocks are contiguous and end at 1024. Starting at 4800 is a jump, so held
    // notes are released exactly once, and the next expected position is 4800 + 512 = 5312.
    r.process_block(s, 4800, 512, out);
    EXPECT_EQ(synth->notes_off_all, 1);
    EXPECT_EQ(r.next_position, 5312);
}

TEST(ProcessBlock, DelayCompensation) {
    test::FakeHost host;
    model::Session s;
    const auto a = add_constant_track(s, 0.25f);
    const auto b = add_constant_track(s, 0.25f);
    edit_track(s, a).mixer.inserts[0] = model::Insert::make("fake_delay_64");
    const auto aux = s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    edit_track(s, aux).mixer.inserts[0] = model::Insert::make("fake_delay_32");
    for (bool on : {true, false}) {
        s.edit.delay_compensation = on;
        MixRenderer r(48000, 512);
        Buffers out(2, Buffer(512));
        r.process_block(s, 0, 512, out);
        r.process_block(s, 512, 512, out);
        const auto& sa = r.track_states.at(a);
        const auto& sb = r.track_states.at(b);
        // Track a has 64 samples of latency from its own insert, so b waits 64 to match it. The
        // aux adds 32 on its path, so both tracks wait another 32 on the way to the main output,
        // 96 in all. With compensation off all of these are 0.
        EXPECT_EQ(sa.track_delay.length, 0u);
        EXPECT_EQ(sa.main_delay.length, on ? 32u : 0u);
        EXPECT_EQ(sb.track_delay.length, on ? 64u : 0u);
        EXPECT_EQ(sb.main_delay.length, on ? 32u : 0u);
        EXPECT_EQ(r.track_states.at(aux).track_delay.length, 0u);
        EXPECT_EQ(r.latency, on ? 96u : 0u);
        EXPECT_EQ(r.track_latency, on ? 64u : 0u);
        if (on) {  // both tracks arrive aligned, 96 samples late
            r.reset_playback_state();
            // Starts from empty delay lines. Both constants of 0.25 arrive at index 96 and add up
            // to 0.5; a misaligned track would leave 0.25 there or sound earlier.
            MixRenderer fresh(48000, 512);
            fresh.process_block(s, 0, 512, out);
            EXPECT_EQ(out[0][95], 0.0f);
            EXPECT_FLOAT_EQ(out[0][96], 0.5f);
        }
    }
}

TEST(ProcessBlock, MasterRampClickAndOutputRules) {
    model::Session s;
    add_constant_track(s, 0.5f);
    const auto master = s.add_track(TrackKind::Master, ChannelFormat::stereo());
    edit_track(s, master).mixer.automation_mode = model::AutomationMode::Read;
    // The expected ramp is linear in gain, not in decibels: halfway, at sample 256, the output is
    // 0.5 * 0.5 = 0.25.
    edit_track(s, master).automation_lane_mut(model::AutoParam::volume()).points = {{0, 0.0f}, {512, model::volume_min_db}};
    MixRenderer r(48000, 512);
    // The buffers start at 7 to show that outputs 2 and 3, which the stereo mix does not use, are
    // overwritten with silence.
    Buffers out(4, Buffer(512, 7.0f));
    r.process_block(s, 0, 512, out);
    for (std::size_t i : {0, 100, 256, 511})
        EXPECT_NEAR(out[0][i], 0.5f * (1.0f - static_cast<float>(i) / 512.0f), 1e-6) << i;
    EXPECT_EQ(out[2], Buffer(512, 0.0f));
    EXPECT_EQ(out[3], Buffer(512, 0.0f));
    EXPECT_FLOAT_EQ(r.track_meters.at(master).left, 0.5f);

    edit_track(s, master).mixer.automation_mode = model::AutomationMode::Write;
    r.process_block(s, 512, 512, out);
    // In write mode the lane is not followed. It is at its minimum from sample 512 on, so the full
    // 0.5 here comes from the fader.
    EXPECT_FLOAT_EQ(out[0][300], 0.5f);

    // A master at -144 dB leaves only the click, added after it.
    edit_track(s, master).mixer.automation_mode = model::AutomationMode::Off;
    edit_track(s, master).mixer.volume_db = -144;
    s.edit.click = true;
    // The click is generated separately as the expected output. The exact match shows that neither
    // the master's volume nor any remnant of the track touches it.
    Buffers click(2, Buffer(512, 0.0f));
    click_track(s, 0, 512, click);
    r.live = true;
    r.process_block(s, 0, 512, out);
    EXPECT_EQ(out[0], click[0]);
    EXPECT_NE(out[0][10], 0.0f);
    r.stopped = true;  // stopped: no click
    r.process_block(s, 0, 512, out);
    EXPECT_EQ(out[0][10], 0.0f);
    r.stopped = false;
    // With this flag, live playback alone is not enough: the click returns only once recording is
    // set.
    s.edit.flags.insert("click.only_during_record");
    r.process_block(s, 0, 512, out);
    EXPECT_EQ(out[0][10], 0.0f);
    r.recording = true;
    r.process_block(s, 0, 512, out);
    EXPECT_EQ(out[0], click[0]);
    r.live = false;  // an offline renderer never clicks
    r.process_block(s, 0, 512, out);
    EXPECT_EQ(out[0][10], 0.0f);
}

TEST(ProcessBlock, EmptySessionAndNonFiniteMain) {
    model::Session s;
    MixRenderer r(48000, 512);
    Buffers out(2, Buffer(600, 3.0f));
    // 1000 frames are asked for, but the renderer's limit is 512, so index 511 is written and 512
    // keeps its 3.
    r.process_block(s, 0, 1000, out);  // cut to max_block
    EXPECT_EQ(out[0][511], 0.0f);
    EXPECT_EQ(out[0][512], 3.0f);
    EXPECT_EQ(r.main_meter.peaks, std::vector<float>(2, 0.0f));

    // Infinity plus the second track's 0 is still infinity. Both the output and the main meter
    // must show 0 instead.
    add_constant_track(s, std::numeric_limits<float>::infinity());
    add_constant_track(s, 0.0f);
    r.process_block(s, 512, 512, out);
    EXPECT_EQ(out[0][5], 0.0f);
    EXPECT_EQ(r.main_meter.left, 0.0f);
}

}  // namespace
}  // namespace wavelark::mix
