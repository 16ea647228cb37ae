/*
 * Drives the output callback through a Rig and compares the samples with a separately made
 * reference mix. Commands queued by send() take effect at the next render(), which returns the
 * interleaved device buffer. The tests then look at rig.state, the callback's own side, at
 * rig.shared, which it publishes for the handle, and at the replies that carry replaced objects
 * back. Since state and replies carry over from one render() to the next, the order of sends,
 * renders and take_replies() matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rig.hpp"
#include "wavelark/mix/routing.hpp"

namespace wavelark::playback {
namespace {

using test::Rig;

command::Play play_from(std::int64_t start, std::optional<std::int64_t> stop = std::nullopt,
                        std::optional<LoopRange> loop = std::nullopt) {
    return command::Play{start, stop, loop};
}

// Holds for two-channel output, where frame f starts at index 2f.
float left_at(const std::vector<float>& out, std::size_t frame) { return out[frame * 2]; }

// Compares exactly, not within a tolerance: at equal rates and normal speed no interpolation may
// touch the samples.
TEST(RenderOutput, EqualRatesCopyTheMixSampleForSample) {
    auto s = test::ramp_session();
    Rig rig(s);
    rig.send(play_from(1000));
    const auto out = rig.render(1024, 2);
    const auto ref = test::reference_mix(*s, 1000, 1024);
    for (std::size_t f = 0; f < 1024; ++f) {
        ASSERT_EQ(out[2 * f], ref[0][f]) << f;
        ASSERT_EQ(out[2 * f + 1], ref[1][f]) << f;
    }
    // Two silent buffers would also be equal, so one sample must be audible.
    EXPECT_GT(std::fabs(out[2 * 600]), 0.0f);
    // 1000 + 1024 frames, in the callback's state and in the published copy.
    EXPECT_EQ(rig.state->position, 2024);
    EXPECT_EQ(rig.shared->position.load(), 2024);
    EXPECT_TRUE(rig.shared->playing.load());
}

// The handle marks itself playing before its Play reaches the thread; a
// callback that runs in between must not publish the older "stopped", which
// the interface reads as playback having ended.
TEST(RenderOutput, APlayOnItsWayKeepsTheHandlesPlayingFlag) {
    Rig rig(test::ramp_session());
    rig.shared->playing.store(true);
    // Counts a Play as sent without queueing it, which is the moment between the handle's mark and
    // the command's arrival.
    rig.shared->plays_sent.fetch_add(1);
    rig.render(256, 2);
    EXPECT_TRUE(rig.shared->playing.load()) << "the Play not yet drained";
    rig.send(play_from(0));
    rig.render(256, 2);
    EXPECT_TRUE(rig.shared->playing.load());
    rig.send(command::Stop{});
    rig.render(256, 2);
    EXPECT_FALSE(rig.shared->playing.load()) << "once every Play is taken the thread's state is published";
}

TEST(RenderOutput, LoopsOfAtLeast65Samples) {
    auto s = test::ramp_session();
    const auto ref = test::reference_mix(*s, 0, 2048);
    // The loop of 100 to 165 has 65 samples, so output frames 65 and 130 are both back at 100.
    // Without a loop the same frames come from 165 and 230.
    struct Case {
        LoopRange loop;
        bool loops;
    };
    // 64 samples or an end before the start: played straight through.
    for (const Case& c : {Case{{100, 164}, false}, Case{{300, 100}, false}, Case{{100, 165}, true}}) {
        Rig rig(s);
        rig.send(play_from(100, std::nullopt, c.loop));
        const auto out = rig.render(200, 2);
        if (c.loops) {
            EXPECT_EQ(left_at(out, 65), ref[0][100]);
            EXPECT_EQ(left_at(out, 130), ref[0][100]);
        } else {
            EXPECT_EQ(left_at(out, 65), ref[0][165]);
            EXPECT_EQ(left_at(out, 130), ref[0][230]);
        }
    }
}

// The start of 900 lies outside the loop of 200 to 400. It must not play on from 900 nor wrap by a
// remainder, so frame 0 is 200 and frame 15 is 215.
TEST(RenderOutput, StartAtOrPastTheLoopEndBeginsAtTheLoopStart) {
    auto s = test::ramp_session();
    const auto ref = test::reference_mix(*s, 0, 1024);
    Rig rig(s);
    rig.send(play_from(900, std::nullopt, LoopRange{200, 400}));
    const auto out = rig.render(16, 2);
    EXPECT_EQ(left_at(out, 0), ref[0][200]);
    EXPECT_EQ(left_at(out, 15), ref[0][215]);
}

// The stop is exclusive: frame 299 still sounds and frame 300 is silent. The position rests at
// 300, not at the buffer's end of 512, and a later callback stays silent.
TEST(RenderOutput, StopPositionInsideACallbackSilencesTheRest) {
    auto s = test::ramp_session();
    const auto ref = test::reference_mix(*s, 0, 512);
    Rig rig(s);
    rig.send(play_from(0, 300));
    const auto out = rig.render(512, 2);
    EXPECT_EQ(left_at(out, 299), ref[0][299]);
    for (std::size_t f = 300; f < 512; ++f) ASSERT_EQ(left_at(out, f), 0.0f) << f;
    EXPECT_FALSE(rig.shared->playing.load());
    EXPECT_FALSE(rig.state->playing);
    EXPECT_EQ(rig.state->position, 300);
    const auto later = rig.render(512, 2);
    for (float v : later) ASSERT_EQ(v, 0.0f);
}

TEST(RenderOutput, RateChangeReplacesTheRendererAndRetiresItsInstances) {
    auto s = test::ramp_session(48000);
    Rig rig(s);
    rig.render(64, 2);
    // Kept for comparing addresses; it is not dereferenced.
    mix::MixRenderer* before = rig.state->renderer.get();
    // A new session at the same rate must keep the renderer, and with it what its instances hold.
    rig.send(command::SetSession{{}, test::ramp_session(48000)});
    rig.render(64, 2);
    EXPECT_EQ(rig.state->renderer.get(), before);
    auto retired = [](const std::vector<PlaybackReply>& replies) {
        return std::count_if(replies.begin(), replies.end(),
                             [](const auto& r) { return std::holds_alternative<reply::RetiredInstances>(r); });
    };
    // Drops the replies so far, so that the count below covers the rate change alone.
    rig.take_replies();
    rig.send(command::SetSession{{}, test::ramp_session(44100)});
    rig.render(64, 2);
    // The old renderer is still held by a reply here, so its address cannot have been reused for
    // the new one.
    EXPECT_NE(rig.state->renderer.get(), before);
    EXPECT_EQ(rig.state->renderer->sample_rate, 44100.0f);
    const auto replies = rig.take_replies();
    EXPECT_GE(retired(replies), 1);
    // The old renderer and snapshot come back to be freed here, not on the audio thread.
    bool renderer_back = false;
    for (const auto& r : replies)
        if (auto* rel = std::get_if<reply::Released>(&r); rel && rel->renderer.get() == before) renderer_back = true;
    EXPECT_TRUE(renderer_back);
}

// Mono is mixed as two channels. Ambisonics of order n has (n + 1)² channels, 16 for order 3;
// order 0 gets the 4 of order 1, and order 4, which would need 25, falls back to 2. A session
// without outputs also gets 2.
TEST(RenderOutput, MainChannelCounts) {
    using K = model::ChannelFormat::Kind;
    struct Case {
        model::ChannelFormat format;
        std::size_t channels;
    };
    for (const Case& c : {Case{model::ChannelFormat::mono(), 2}, Case{model::ChannelFormat::stereo(), 2},
                         Case{model::ChannelFormat::of(K::Lcr), 3}, Case{model::ChannelFormat::of(K::Surround51), 6},
                         Case{model::ChannelFormat::of(K::Atmos714), 12},
                         Case{model::ChannelFormat::of(K::Atmos916), 16}, Case{model::ChannelFormat::ambisonics(0), 4},
                         Case{model::ChannelFormat::ambisonics(3), 16}, Case{model::ChannelFormat::ambisonics(4), 2}}) {
        model::Session s;
        s.outputs[0].format = c.format;
        EXPECT_EQ(main_channel_count(s), c.channels) << c.format.display_name();
        Rig rig(std::make_shared<const model::Session>(s));
        // The callback's scratch has one entry per main channel, so it must follow the same count.
        EXPECT_EQ(rig.state->scratch.size(), c.channels);
    }
    model::Session none;
    none.outputs.clear();
    EXPECT_EQ(main_channel_count(none), 2u);
}

// The low-frequency channel is left out, the centre goes to both sides at 1/√2, which keeps its
// power, and the left speaker goes to the left alone.
TEST(RenderOutput, StereoFoldGains) {
    using K = model::ChannelFormat::Kind;
    model::Session s;
    s.outputs[0].format = model::ChannelFormat::of(K::Surround71);
    const FoldGains g = stereo_fold_gains(s);
    const auto speakers = s.outputs[0].format.speakers();
    ASSERT_EQ(speakers.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto want = mix::fold_to_stereo(speakers[i]);
        EXPECT_EQ(g[i], want) << i;
        if (speakers[i] == model::Speaker::LFE) {
            EXPECT_EQ(g[i], std::make_pair(0.0f, 0.0f));
        } else if (speakers[i] == model::Speaker::C) {
            EXPECT_EQ(g[i], std::make_pair(0.70710677f, 0.70710677f));
        } else if (speakers[i] == model::Speaker::L) {
            EXPECT_EQ(g[i], std::make_pair(1.0f, 0.0f));
        }
    }
    // The table has more entries than the format has speakers; those left over must be zero, so
    // they add nothing.
    EXPECT_EQ(g[8], std::make_pair(0.0f, 0.0f));
    s.outputs[0].format = model::ChannelFormat::mono();
    // Mono is mixed as two channels, so its gains pass the pair straight through.
    EXPECT_EQ(stereo_fold_gains(s)[0], std::make_pair(1.0f, 0.0f));
    EXPECT_EQ(stereo_fold_gains(s)[1], std::make_pair(0.0f, 1.0f));
    s.outputs[0].format = model::ChannelFormat::ambisonics(1);
    // For ambisonics the first channel alone is heard, equally on both sides.
    EXPECT_EQ(stereo_fold_gains(s)[0], std::make_pair(0.70710677f, 0.70710677f));
    EXPECT_EQ(stereo_fold_gains(s)[1], std::make_pair(0.0f, 0.0f));
}

// A 7.1 mix on a stereo device: every channel goes through its fold gains.
TEST(RenderOutput, SurroundMixFoldsOntoAStereoDevice) {
    using K = model::ChannelFormat::Kind;
    model::Session s;
    s.outputs[0].format = model::ChannelFormat::of(K::Surround71);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::of(K::Surround71));
    std::vector<std::vector<float>> channels;
    // Levels from 0.05 to 0.40, different in each channel, so that swapped gains change the sum.
    for (int c = 0; c < 8; ++c) channels.push_back(std::vector<float>(4096, 0.05f * static_cast<float>(c + 1)));
    const auto source = test::add_source(s, std::move(channels));
    test::add_audio_clip(s, track, source, 0, 4096);
    auto shared_s = std::make_shared<const model::Session>(s);
    // The reference still has its eight channels; the fold is worked out below and compared with
    // the callback's.
    const auto ref = test::reference_mix(*shared_s, 0, 256);
    const FoldGains g = stereo_fold_gains(s);
    Rig rig(shared_s);
    rig.send(play_from(0));
    const auto out = rig.render(256, 2);
    for (std::size_t f : {0u, 100u, 255u}) {
        float a = 0.0f;
        float b = 0.0f;
        for (std::size_t c = 0; c < 8; ++c) {
            a += ref[c][f] * g[c].first;
            b += ref[c][f] * g[c].second;
        }
        // The expected sum is clamped as the callback clamps its output, since eight folded
        // channels can exceed full scale.
        EXPECT_NEAR(out[2 * f], std::clamp(a, -1.0f, 1.0f), 1e-6f);
        EXPECT_NEAR(out[2 * f + 1], std::clamp(b, -1.0f, 1.0f), 1e-6f);
    }
    // Index 200 is the left sample of frame 100.
    EXPECT_GT(std::fabs(out[200]), 0.0f);
}

// The left channel alone would lose the right: a mono device hears both.
TEST(RenderOutput, OneChannelDeviceGetsTheFoldAverage) {
    auto s = test::ramp_session();
    const auto ref = test::reference_mix(*s, 5000, 256);
    Rig rig(s);
    rig.send(play_from(5000));
    const auto out = rig.render(256, 1);
    // The mix is folded to stereo first and the two sides are then averaged, which keeps equal
    // sides at their level.
    for (std::size_t f = 0; f < 256; ++f)
        ASSERT_FLOAT_EQ(out[f], (ref[0][f] + ref[1][f]) * 0.5f) << f;
}

// The stereo mix goes to the first two channels and is not repeated on the others. These must be
// written as zeros, or the device would play what its buffer held before.
TEST(RenderOutput, WiderDeviceGetsSilentExtraChannels) {
    auto s = test::ramp_session();
    const auto ref = test::reference_mix(*s, 3000, 100);
    Rig rig(s);
    rig.send(play_from(3000));
    const auto out = rig.render(100, 4);
    for (std::size_t f = 0; f < 100; ++f) {
        ASSERT_EQ(out[4 * f], ref[0][f]);
        ASSERT_EQ(out[4 * f + 1], ref[1][f]);
        ASSERT_EQ(out[4 * f + 2], 0.0f);
        ASSERT_EQ(out[4 * f + 3], 0.0f);
    }
}

TEST(RenderOutput, OutputIsClampedToFullScale) {
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    // Three times full scale in both directions, so that both limits are tested.
    const auto source = test::add_source(s, {std::vector<float>(2048, 3.0f), std::vector<float>(2048, -3.0f)});
    test::add_audio_clip(s, track, source, 0, 2048);
    Rig rig(std::make_shared<const model::Session>(s));
    rig.send(play_from(0));
    const auto out = rig.render(64, 2);
    // Indexes 20 and 21 are the left and right samples of frame 10.
    EXPECT_EQ(out[20], 1.0f);
    EXPECT_EQ(out[21], -1.0f);
}

// The position moves by rendered blocks and so may run ahead of what was heard: 1000 frames at
// normal speed take two blocks of 512, hence 1024. At four times the speed 4000 frames take eight
// blocks, hence 4096, and a setting of 9000 must give the same.
TEST(RenderOutput, SpeedIsClampedFromATenthToFourTimes) {
    struct Case {
        std::uint32_t permille;
        std::int64_t position;  // after 1000 device frames, in whole blocks
    };
    // 50 plays at 0.1: one block of 100 frames; 9000 at 4: 4000 frames in 512-frame blocks.
    for (const Case& c : {Case{50, 100}, Case{1000, 1024}, Case{4000, 4096}, Case{9000, 4096}}) {
        Rig rig(test::ramp_session());
        rig.shared->speed_permille.store(c.permille);
        rig.send(play_from(0));
        rig.render(1000, 2);
        EXPECT_EQ(rig.state->position, c.position) << c.permille;
    }
}

// Device frame f reads the mix at f × 48000 / 44100. Frame 1 falls on 1.088, so it is sample 1
// plus 0.088 of the way to sample 2.
TEST(RenderOutput, LinearRateConversion) {
    // The slope is steep enough for a wrong fraction to exceed the tolerance of 1e-5.
    auto s = test::ramp_session(48000, 200000, 1e-3f);
    const auto ref = test::reference_mix(*s, 0, 512);
    Rig rig(s, 44100.0);
    rig.send(play_from(0));
    const auto out = rig.render(256, 2);
    const double v = 48000.0 / 44100.0;
    // Frame 255 falls on about 277.6, well inside the 512 reference frames.
    for (std::size_t f : {1u, 17u, 100u, 255u}) {
        const double pos = v * static_cast<double>(f);
        const auto i = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        const double want = ref[0][i] + (ref[0][i + 1] - ref[0][i]) * frac;
        EXPECT_NEAR(out[2 * f], want, 1e-5) << f;
    }
    EXPECT_EQ(rig.state->block_len, 279u);  // ⌈256 × 48000 / 44100⌉
}

// A callback without frames still takes its commands, so the position is 777, but renders no
// block.
TEST(RenderOutput, EmptyBufferRendersNothing) {
    Rig rig(test::ramp_session());
    rig.send(play_from(777));
    rig.render(0, 2);
    EXPECT_EQ(rig.state->position, 777);
    EXPECT_EQ(rig.state->block_len, 0u);
}

// An armed track with an input tap has to be heard while the transport stands still, so blocks are
// rendered and the position stays at 500.
TEST(RenderOutput, MonitoringRendersWhileStoppedWithoutMoving) {
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    test::edit_track(s, track).mixer.record_arm = true;
    Rig rig(std::make_shared<const model::Session>(s));
    auto tap = std::make_shared<InputTap>(2, 48000);
    rig.send(command::InputTap{tap});
    rig.send(command::Locate{500});
    rig.render(256, 2);
    EXPECT_EQ(rig.state->position, 500);
    EXPECT_GT(rig.state->block_len, 0u);  // a block was rendered
    // The renderer got one input buffer for each of the tap's two channels.
    EXPECT_EQ(rig.state->renderer->input_buffers.size(), 2u);
    EXPECT_FALSE(rig.shared->playing.load());
    // Disarmed, nothing renders any more.
    rig.state->block_len = 0;
    // A copy is disarmed and sent as a new session; the one in use is shared as const and is
    // replaced, not edited.
    model::Session quiet = s;
    test::edit_track(quiet, track).mixer.record_arm = false;
    rig.send(command::SetSession{{}, std::make_shared<const model::Session>(quiet)});
    const auto out = rig.render(256, 2);
    EXPECT_EQ(rig.state->block_len, 0u);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Several commands queued before one callback are all taken by it.
TEST(RenderOutput, CommandsAndPublishedTransport) {
    Rig rig(test::ramp_session());
    rig.send(command::Sync{41});
    rig.send(play_from(0));
    rig.send(command::Recording{true});
    rig.render(128, 2);
    EXPECT_EQ(rig.shared->last_sync_id.load(), 41u);
    EXPECT_TRUE(rig.state->recording);
    // The flag must also reach the renderer, which keeps its own copy.
    EXPECT_TRUE(rig.state->renderer->recording);
    rig.send(command::Locate{10000});
    rig.render(128, 2);
    // Locate while playing jumps first and then renders: 10000 + 128.
    EXPECT_EQ(rig.state->position, 10128);
    rig.send(command::Stop{});
    rig.render(128, 2);
    EXPECT_FALSE(rig.shared->playing.load());
    EXPECT_EQ(rig.state->position, 10128);  // Stop keeps the position
}

TEST(RenderOutput, MetersArePublishedOnlyWhenTheLockIsFree) {
    Rig rig(test::ramp_session());
    rig.send(play_from(10000));
    {
        // The callback runs on this same thread, so it may only try the lock; waiting for it would
        // hang the test here.
        std::lock_guard hold(rig.shared->lock);
        rig.render(256, 2);
        EXPECT_TRUE(rig.shared->main.peaks.empty());
        EXPECT_TRUE(rig.shared->tracks.empty());
    }
    EXPECT_EQ(rig.shared->position.load(), 10256);  // the atomics go out all the same
    rig.render(256, 2);
    EXPECT_EQ(rig.shared->main.peaks.size(), 2u);
    EXPECT_GT(rig.shared->main.peaks[0], 0.0f);
    EXPECT_EQ(rig.shared->tracks.size(), 1u);
    // Stopped: the meters fall silent and the track map goes back to be freed.
    rig.send(command::Stop{});
    // Empties the replies, so that a track map found below comes from the stop.
    rig.take_replies();
    rig.render(256, 2);
    EXPECT_TRUE(rig.shared->main.peaks.empty());
    EXPECT_TRUE(rig.shared->tracks.empty());
    bool map_back = false;
    for (const auto& r : rig.take_replies())
        if (auto* rel = std::get_if<reply::Released>(&r); rel && rel->meters.size() == 1) map_back = true;
    EXPECT_TRUE(map_back);
}

// Replies that do not fit the ring wait in state.held and go out in later callbacks. When the
// receiver is gone they are dropped, so held does not grow.
TEST(RenderOutput, RepliesWaitWhenTheRingIsFullAndDieWhenNobodyListens) {
    Rig rig(test::ramp_session());
    auto buffer = std::make_shared<audio_io::AudioBuffer>(audio_io::AudioBuffer{{std::vector<float>(10, 0.1f)}, 48000});
    // Each replaced audition is one reply; more than the ring holds.
    const std::size_t total = reply_capacity + 10;
    // The bound is inclusive because the first audition replaces nothing: total + 1 sends make
    // total replies.
    for (std::size_t i = 0; i <= total; ++i) {
        rig.send(command::SetAudition{*WaveformAudition::create(buffer)});
        rig.render(1, 2);
    }
    EXPECT_EQ(rig.state->held.size(), 10u);
    EXPECT_EQ(rig.take_replies().size(), reply_capacity);
    // One more callback moves the waiting ten into the ring that was just emptied.
    rig.render(1, 2);
    EXPECT_TRUE(rig.state->held.empty());
    EXPECT_EQ(rig.take_replies().size(), 10u);
    // Assigning an empty receiver destroys the old one, so nobody listens from here on.
    rig.replies = Receiver<PlaybackReply>();
    rig.send(command::SetAudition{*WaveformAudition::create(buffer)});
    rig.render(1, 2);
    EXPECT_TRUE(rig.state->held.empty());
    // A higher count would mean that a dropped reply still holds an audition.
    EXPECT_EQ(buffer.use_count(), 2);  // ours and the installed audition's
}

// In waveform mode the audition takes the place of the session's mix, while Play and the published
// position work as before.
TEST(RenderOutput, WaveformModePlaysTheAudition) {
    auto buffer = std::make_shared<audio_io::AudioBuffer>(
        audio_io::AudioBuffer{{test::ramp(1000, 1e-3f), test::ramp(1000, -1e-3f)}, 48000});
    Rig rig(test::ramp_session(), 48000.0, true);
    // Without an audition the callback must give silence and not fall back to the session.
    const auto silent = rig.render(16, 2);
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    rig.send(command::SetAudition{*WaveformAudition::create(buffer)});
    rig.send(play_from(100));
    const auto out = rig.render(10, 2);
    // Sample i of the ramp is i × 0.001, so the start at 100 gives 0.1 on the left and -0.1 on the
    // right.
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[1], -0.1f);
    EXPECT_TRUE(rig.shared->playing.load());
    EXPECT_EQ(rig.shared->position.load(), 110);
    // The peak of the ten frames is the last of them, sample 109. The levels go out as left and
    // right, and the per-channel list stays empty.
    EXPECT_FLOAT_EQ(rig.shared->main.left, 0.109f);
    EXPECT_TRUE(rig.shared->main.peaks.empty());
    // Entering the editor hands the audition back through a reply and keeps the mode on.
    rig.send(command::EnterWaveformEditor{});
    rig.render(10, 2);
    EXPECT_FALSE(rig.state->audition.has_value());
    EXPECT_TRUE(rig.state->waveform_mode);
    bool returned = false;
    for (const auto& r : rig.take_replies())
        if (std::holds_alternative<reply::ReturnedAudition>(r)) returned = true;
    EXPECT_TRUE(returned);
    // Setting no audition is what leaves waveform mode.
    rig.send(command::SetAudition{std::nullopt});
    rig.render(10, 2);
    EXPECT_FALSE(rig.state->waveform_mode);
}

}  // namespace
}  // namespace wavelark::playback
