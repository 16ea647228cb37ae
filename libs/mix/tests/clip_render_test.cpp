#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/clip_render.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

// Renders one clip into fresh buffers of n frames at `position`.
Buffers render_clip(const model::Session& s, const model::Clip& clip, std::int64_t position, std::size_t n,
                    std::size_t channels = 1, bool fades = false) {
    Buffers out(channels, Buffer(n, 0.0f));
    render_audio_clip(s, clip, position, n, out, channels, fades);
    return out;
}

TEST(AudioClip, StretchReadsTheSourceAtItsRate) {
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::mono());
    const auto src = test::add_source(s, {test::ramp(4000)});
    auto& clip = test::add_audio_clip(s, t, src, 100, 1000, 50);
    const double inf = std::numeric_limits<double>::infinity();
    for (double stretch : {0.0, -2.0, std::nan(""), inf, 1.0}) {
        clip.stretch = stretch;
        const Buffers b = render_clip(s, clip, 100, 64);
        for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(b[0][k], 50.0f + k) << stretch << " " << k;
    }
    clip.stretch = 0.5;  // twice as fast
    EXPECT_EQ(render_clip(s, clip, 110, 4)[0], (Buffer{70, 72, 74, 76}));
    clip.stretch = 2.0;  // half speed, interpolated
    EXPECT_EQ(render_clip(s, clip, 101, 3)[0], (Buffer{50.5f, 51, 51.5f}));
}

// A clip at a steady gain renders a block at a time; the same clip with a
// one-point envelope at the same level takes the per-chunk ramps. Both give
// the same bits across fade edges, the clip's ends and a source that ends
// before the clip.
TEST(AudioClip, SteadyGainMatchesTheRampedRender) {
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    Buffer left(5000), right(5000);
    for (std::size_t k = 0; k < left.size(); ++k) {
        left[k] = std::sin(0.01f * static_cast<float>(k)) * 0.9f;
        right[k] = k % 7 == 0 ? -0.0f : 0.3f - 0.0001f * static_cast<float>(k);
    }
    const auto src = test::add_source(s, {left, right});
    auto& steady = test::add_audio_clip(s, t, src, 1000, 6000, 200);
    steady.gain_db = -4.5f;
    steady.fade_in.len = 300;
    steady.fade_out.len = 500;
    model::Clip ramped = steady;
    ramped.gain_env = {model::GainPoint{0, 0.0f}};
    for (const bool fades : {false, true})
        for (const std::int64_t position : {std::int64_t{0}, std::int64_t{900}, std::int64_t{1250}, std::int64_t{1310},
                                            std::int64_t{2000}, std::int64_t{5700}, std::int64_t{6400}, std::int64_t{6990}})
            for (const std::size_t n : {std::size_t{1}, std::size_t{37}, std::size_t{1024}}) {
                const Buffers a = render_clip(s, steady, position, n, 2, fades);
                const Buffers b = render_clip(s, ramped, position, n, 2, fades);
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t k = 0; k < n; ++k)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[c][k]), std::bit_cast<std::uint32_t>(b[c][k]))
                            << fades << " " << position << " " << n << " " << c << " " << k;
            }
}

TEST(AudioClip, LoopsWrapToTheSourceStartAndUnloopedEndsInSilence) {
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::mono());
    const auto src = test::add_source(s, {test::ramp(48000)});
    auto& clip = test::add_audio_clip(s, t, src, 0, 200000, 1000);
    clip.looped = true;
    // Clip offset 46998 reads source 47998, 47999, then 0 onward.
    EXPECT_EQ(render_clip(s, clip, 46998, 4)[0], (Buffer{47998, 47999, 0, 1}));
    EXPECT_EQ(render_clip(s, clip, 46998 + 48000, 3)[0], (Buffer{47998, 47999, 0}));
    clip.looped = false;
    EXPECT_EQ(render_clip(s, clip, 46998, 4)[0], (Buffer{47998, 47999, 0, 0}));
}

TEST(AudioClip, ChannelMappingAndMonoSum) {
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::mono());
    const auto stereo = test::add_source(s, {Buffer(8, 1.0f), Buffer(8, 3.0f)});
    const auto mono = test::add_source(s, {Buffer(8, 2.0f)});
    auto& a = test::add_audio_clip(s, t, stereo, 0, 8);
    EXPECT_EQ(render_clip(s, a, 0, 2)[0], (Buffer{1, 1}));
    a.qel_mono_sum = true;
    EXPECT_FLOAT_EQ(render_clip(s, a, 0, 2)[0][1], 4.0f * 0.70710677f);
    EXPECT_EQ(render_clip(s, a, 0, 2, 2)[1], (Buffer{3, 3}));  // two outputs: no sum
    auto& b = test::add_audio_clip(s, t, mono, 0, 8);
    const Buffers both = render_clip(s, b, 0, 2, 2);
    EXPECT_EQ(both[0], (Buffer{2, 2}));
    EXPECT_EQ(both[1], (Buffer{2, 2}));
}

// A clip's channels reach a track of every channel format by their roles
// and keep the clip's level in the stereo mix: L and R on L and R, a mono
// clip on the centre (on both fronts at the -3 dB law where there is none),
// every other channel silent; on an Ambisonics track a mono clip is encoded
// straight ahead and a stereo one at -30 and +30 degrees, as the mixer
// encodes a mono or stereo strip. Mono and stereo tracks play a clip as they
// always did: a mono clip on both sides, a stereo clip's left alone.
TEST(AudioClip, EveryChannelFormatTakesAClipByRoleAtItsLevel) {
    using Kind = ChannelFormat::Kind;
    using model::Speaker;
    constexpr float l = 0.5f, r = 0.25f, m = 0.4f;
    constexpr std::size_t n = 4096;
    std::vector<ChannelFormat> formats;
    for (std::size_t k = 0; k + 1 < ChannelFormat::kind_count; ++k) formats.push_back(ChannelFormat::of(Kind(k)));
    for (std::uint8_t order : {1, 2, 3}) formats.push_back(ChannelFormat::ambisonics(order));
    // The clip on a track of the format, as the track plays it and as the stereo mix hears it.
    const auto played_from = [&](ChannelFormat format, std::vector<Buffer> source) {
        model::Session s;
        const auto t = s.add_track(TrackKind::Audio, format);
        const auto src = test::add_source(s, std::move(source));
        const model::Clip& clip = test::add_audio_clip(s, t, src, 0, static_cast<std::int64_t>(n));
        const std::size_t count = format.channel_count();
        Buffers track(count, Buffer(64, 0.0f));
        render_audio_clip(s, clip, 0, 64, track, count, false, format);
        // A one-point envelope at 0 dB takes the per-chunk ramps: the same samples.
        model::Clip ramped = clip;
        ramped.gain_env = {model::GainPoint{0, 0.0f}};
        Buffers again(count, Buffer(64, 0.0f));
        render_audio_clip(s, ramped, 0, 64, again, count, false, format);
        EXPECT_EQ(again, track);
        return std::pair{track, render_mix_range(s, 0, n, 1024)};
    };
    const auto played = [&](ChannelFormat format, bool stereo) {
        return played_from(format, stereo ? std::vector<Buffer>{Buffer(n, l), Buffer(n, r)}
                                          : std::vector<Buffer>{Buffer(n, m)});
    };
    const auto db = [](float a, float b) { return 20.0f * std::log10(std::fabs(a) / std::fabs(b)); };
    for (const bool stereo : {false, true}) {
        const Channels reference = played(stereo ? ChannelFormat::stereo() : ChannelFormat::mono(), stereo).second;
        for (const ChannelFormat format : formats) {
            SCOPED_TRACE(testing::Message() << format.display_name() << (stereo ? ", stereo clip" : ", mono clip"));
            const auto [track, mix] = played(format, stereo);
            const auto speakers = format.speakers();
            const bool has_centre = std::find(speakers.begin(), speakers.end(), Speaker::C) != speakers.end();
            for (std::size_t ch = 0; ch < track.size(); ++ch) {
                float want = 0.0f;
                if (format.kind == Kind::Ambisonics) {
                    // W, Y, Z, X of the encoding; the higher orders stay silent.
                    const float sin30 = 0.5f, cos30 = 0.8660254f;
                    const std::array<float, 4> mono_row{m, 0.0f, 0.0f, m};
                    const std::array<float, 4> stereo_row{l + r, sin30 * (l - r), 0.0f, cos30 * (l + r)};
                    want = ch < 4 ? (stereo ? stereo_row : mono_row)[ch] : 0.0f;
                } else if (track.size() == 1) {
                    want = stereo ? l : m;
                } else if (track.size() == 2) {
                    want = stereo ? (ch == 0 ? l : r) : m;
                } else if (stereo) {
                    want = speakers[ch] == Speaker::L ? l : speakers[ch] == Speaker::R ? r : 0.0f;
                } else if (has_centre) {
                    want = speakers[ch] == Speaker::C ? m : 0.0f;
                } else {
                    want = speakers[ch] == Speaker::L || speakers[ch] == Speaker::R ? m * 0.7079458f : 0.0f;
                }
                EXPECT_NEAR(track[ch][63], want, 1e-6f) << "channel " << ch;
            }
            // The level in the stereo mix: that of the clip on a track of its
            // own layout (Mono and Stereo tracks play as before, Ambisonics
            // as the mixer's decoder makes it).
            if (track.size() < 3 || format.kind == Kind::Ambisonics) continue;
            ASSERT_EQ(mix.size(), 2u);
            for (std::size_t side = 0; side < 2; ++side)
                EXPECT_NEAR(db(mix[side][n - 1], reference[side][n - 1]), 0.0f, 0.05f) << "side " << side;
        }
    }
    // A 5.1 clip on a track of another surround layout: each channel on its
    // own speaker, at its level on a 5.1 track; where a speaker is missing,
    // between its neighbours at equal power (a coherent sum there differs by
    // up to 2 dB from the fold's); its LFE reaches only an LFE.
    const std::vector<float> surround{0.5f, 0.25f, 0.3f, 0.9f, 0.2f, 0.1f};
    std::vector<Buffer> six, lfe(6, Buffer(n, 0.0f));
    for (float v : surround) six.emplace_back(n, v);
    lfe[3] = Buffer(n, surround[3]);
    const Channels reference = played_from(ChannelFormat::of(Kind::Surround51), six).second;
    for (const ChannelFormat format : formats) {
        if (format.kind == Kind::Ambisonics || format.channel_count() < 3 || format.channel_count() == 6) continue;
        SCOPED_TRACE(testing::Message() << format.display_name() << ", 5.1 clip");
        const auto [track, mix] = played_from(format, six);
        const auto speakers = format.speakers();
        const auto source = ChannelFormat::of(Kind::Surround51).speakers();
        const bool all_there = std::all_of(source.begin(), source.end(), [&](Speaker x) {
            return x == Speaker::LFE || std::find(speakers.begin(), speakers.end(), x) != speakers.end();
        });
        for (std::size_t ch = 0; ch < track.size() && all_there; ++ch) {
            const auto at = std::find(source.begin(), source.end(), speakers[ch]);
            EXPECT_EQ(track[ch][63], at == source.end() ? 0.0f : surround[static_cast<std::size_t>(at - source.begin())])
                << "channel " << ch;
        }
        for (std::size_t side = 0; side < 2; ++side)
            EXPECT_NEAR(db(mix[side][n - 1], reference[side][n - 1]), 0.0f, all_there ? 0.05f : 2.0f) << "side " << side;
        const Buffers only_lfe = played_from(format, lfe).first;
        for (std::size_t ch = 0; ch < only_lfe.size(); ++ch)
            EXPECT_EQ(only_lfe[ch][63], speakers[ch] == Speaker::LFE ? surround[3] : 0.0f) << "channel " << ch;
    }
}

TEST(AudioClip, GainIsTheStraightLineBetweenChunkEnds) {
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::mono());
    const auto src = test::add_source(s, {Buffer(1000, 1.0f)});
    auto& clip = test::add_audio_clip(s, t, src, 0, 1000);
    clip.gain_env = {{0, -20.0f}, {1000, 6.0f}};
    clip.fade_in = {100, model::FadeShape::EqualPower};
    const Buffers b = render_clip(s, clip, 0, 128, 1, true);
    for (std::size_t chunk = 0; chunk < 128; chunk += 32) {
        EXPECT_FLOAT_EQ(b[0][chunk], clip.gain_at(static_cast<std::int64_t>(chunk))) << chunk;
        EXPECT_FLOAT_EQ(b[0][chunk + 31], clip.gain_at(static_cast<std::int64_t>(chunk + 31))) << chunk;
        const float mid = b[0][chunk] + (b[0][chunk + 31] - b[0][chunk]) * 10.0f / 31.0f;
        EXPECT_FLOAT_EQ(b[0][chunk + 10], mid) << chunk;
    }
}

struct ClipStage : ::testing::Test {
    test::FakeHost host;
    model::Session s;
    std::uint64_t track = 0;
    std::uint64_t clip_id = 0;
    std::unique_ptr<MixRenderer> r;

    void SetUp() override {
        track = s.add_track(TrackKind::Audio, ChannelFormat::mono());
        const auto src = test::add_source(s, {test::ramp(20000)});
        clip_id = test::add_audio_clip(s, track, src, 1000, 10000).id;
    }
    model::Clip& clip() { return edit_track(s, track).playlists[0].clips[0]; }
    TrackRenderState& state() { return r->track_states.at(track); }
    Buffer block(std::int64_t position, std::size_t n) {
        if (!r) r = std::make_unique<MixRenderer>(48000, 512);
        r->sync_session(s);
        auto& st = state();
        for (auto& c : st.channels) std::fill(c.begin(), c.end(), 0.0f);
        render_audio_clips(s, *s.track_by_id(track), st, position, n);
        return Buffer(st.channels[0].begin(), st.channels[0].begin() + static_cast<std::ptrdiff_t>(n));
    }
};

TEST_F(ClipStage, EffectLatencyIsPrerolledOnceAfterALocate) {
    clip().fx.push_back(model::Insert::make("fake_delay"));
    const Buffer first = block(3000, 512);
    for (std::size_t k = 0; k < 512; ++k) ASSERT_EQ(first[k], 2000.0f + k) << k;  // aligned to the timeline
    const auto record = host.made().at(0);
    EXPECT_EQ(record->processes, 2);  // pre-roll, block
    const Buffer next = block(3512, 512);
    EXPECT_EQ(next[0], 2512.0f);
    EXPECT_EQ(record->processes, 3);  // contiguous: no pre-roll
    block(7000, 512);                 // a locate primes again
    EXPECT_EQ(record->processes, 5);
    EXPECT_EQ(*state().clip_fx.at(clip_id).continuity, 6512);
}

TEST_F(ClipStage, BypassedEffectsAndTheBypassFlag) {
    clip().fx.push_back(model::Insert::make("fake"));
    clip().fx[0].params["gain"] = 2.0f;
    EXPECT_EQ(block(1000, 4), (Buffer{0, 2, 4, 6}));
    clip().fx[0].bypass = true;
    EXPECT_EQ(block(1000, 4), (Buffer{0, 1, 2, 3}));
    clip().fx[0].bypass = false;
    s.edit.values["clip_fx." + std::to_string(clip_id) + ".gain"] = 6.0;
    s.edit.flags.insert("clip_fx.bypass.+" + std::to_string(clip_id));  // any decimal spelling
    // Effects off, settings still on: +6 dB of the plain read.
    EXPECT_NEAR(block(1000, 4)[3], 3.0f * 1.9952623f, 1e-4);
    s.edit.flags.insert("clip_fx.bypass." + std::to_string(clip_id));  // the exact key also drops the settings
    EXPECT_EQ(block(1000, 4), (Buffer{0, 1, 2, 3}));
}

TEST_F(ClipStage, SettingsMakeOnlyTheProcessorsTheyName) {
    const std::string prefix = "clip_fx." + std::to_string(clip_id) + ".";
    s.edit.values[prefix + "eq.input_gain"] = 6.0;
    s.edit.values[prefix + "gain"] = -6.0;
    block(1000, 512);
    const ClipProcessors& p = state().clip_processors.at(clip_id);
    ASSERT_NE(p.equaliser, nullptr);
    EXPECT_EQ(p.compressor, nullptr);
    EXPECT_EQ(p.equaliser->param("input_gain"), 6.0f);
    EXPECT_EQ(p.gain_setting_db, -6.0f);
    const Buffer later = block(1512, 512);
    EXPECT_NEAR(later[511] / 1023.0f, 1.9952623f * 0.50118723f, 1e-3);
    s.edit.values.erase(prefix + "eq.input_gain");
    block(2024, 16);
    EXPECT_EQ(state().clip_processors.at(clip_id).equaliser, nullptr);
}

struct MidiStage : ::testing::Test {
    test::FakeHost host;
    model::Session s;
    std::uint64_t track = 0;
    std::unique_ptr<MixRenderer> r;

    void SetUp() override {
        track = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
        edit_track(s, track).instrument = model::Insert::make("fake_synth");
    }
    // A clip at 48000 samples (tick 1920 at 120 bpm) of 48000 samples.
    model::Clip& clip(std::vector<model::Note> notes) {
        model::MidiContent content;
        content.sequence.notes = std::move(notes);
        auto& clips = edit_track(s, track).playlists[0].clips;
        clips.push_back(model::Clip::make(s.alloc_id(), "m", 48000, 48000, content));
        return clips.back();
    }
    void rtp(const std::string& name, double value) { s.edit.values["rtp." + std::to_string(track) + "." + name] = value; }
    std::vector<std::string> play(std::int64_t position, std::size_t n) {
        if (!r) r = std::make_unique<MixRenderer>(48000, 16384);
        r->sync_session(s);
        auto record = host.made().at(0);
        record->events.clear();
        render_midi_clips(s, *s.track_by_id(track), r->track_states.at(track), position, n);
        return record->events;
    }
};

TEST_F(MidiStage, RealTimeProperties) {
    // 480 ticks are 12000 samples at 120 bpm.
    clip({{60, 100, 0, 0, 0, 480}, {100, 100, 0, 0, 480, 480}});
    EXPECT_EQ(play(48000, 16384), (std::vector<std::string>{"on 0 60 100", "off 12000 60", "on 12000 100 100"}));
    rtp("transpose", 12);
    rtp("velocity", -200);
    EXPECT_EQ(play(48000, 2), (std::vector<std::string>{"on 0 72 1"}));
    rtp("transpose", 127);
    rtp("velocity", 0);
    rtp("duration", 50);
    EXPECT_EQ(play(48000, 16384),
              (std::vector<std::string>{"on 0 127 100", "off 6000 127", "on 12000 127 100"}));
    rtp("duration", 0);  // 1% of 480 ticks: 4 ticks
    EXPECT_EQ(play(48000, 200), (std::vector<std::string>{"on 0 127 100", "off 100 127"}));
    rtp("duration", 100);
    rtp("transpose", 0);
    rtp("delay", -1000);
    EXPECT_EQ(play(48000, 2), (std::vector<std::string>{"on 0 60 100", "on 0 100 100"}));  // never before the clip
}

TEST_F(MidiStage, NotesAreCutAtTheClipEndAndHeldNotesTracked) {
    // One note past the clip's end, one starting exactly at it.
    clip({{60, 90, 0, 0, 0, 5000}, {62, 90, 0, 0, 1920, 10}});
    EXPECT_EQ(play(48000, 10), (std::vector<std::string>{"on 0 60 90"}));
    EXPECT_EQ(r->track_states.at(track).held_notes, (std::vector<std::uint8_t>{60}));
    EXPECT_EQ(play(95999, 4), (std::vector<std::string>{"off 1 60"}));
    EXPECT_TRUE(r->track_states.at(track).held_notes.empty());
}

TEST_F(MidiStage, TheHundredAndTwentyNinthHeldNoteSoundsButIsNotRecorded) {
    std::vector<model::Note> notes;
    for (int i = 0; i < 128; ++i) notes.push_back({static_cast<std::uint8_t>(i), 100, 0, 0, 0, 100});
    clip(notes);
    auto& state = [&]() -> TrackRenderState& {
        play(0, 1);
        return r->track_states.at(track);
    }();
    state.held_notes.push_back(200);  // 128 held, so the last note is not recorded
    std::erase(state.held_notes, 127);
    const auto events = play(48000, 1);
    EXPECT_EQ(events.size(), 128u);
    EXPECT_EQ(state.held_notes.size(), 128u);
    EXPECT_EQ(std::count(state.held_notes.begin(), state.held_notes.end(), 127), 0);
}

TEST(Tempo, TicksAndSamples) {
    model::TempoMap map;
    map.tempos = {{0, 120}, {1920, 60}};
    EXPECT_EQ(map.samples_at_tick(1920, 48000), 48000);
    EXPECT_EQ(map.samples_at_tick(2880, 48000), 96000);
}

}  // namespace
}  // namespace wavelark::mix
