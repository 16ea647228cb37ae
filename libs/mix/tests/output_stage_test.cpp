/*
 * Checks the last step of a track's mix, from its channel buffers to busses, main outputs and
 * meter, and then the metronome click. The output-stage tests sync a renderer to a small session,
 * write known constants into the track's render state and call the stage directly, so the expected
 * samples follow from gains, pans and delays alone. The sync has to come first, because the
 * track's state is looked up by id afterwards. The click tests need no renderer: they generate the
 * click straight from a session and compare onsets, lengths, levels and block cuts with worked
 * numbers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "session_builder.hpp"
#include "wavelark/mix/click.hpp"
#include "wavelark/mix/output_stage.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using test::edit_track;

constexpr std::size_t block = 512;

// Holds a session with one audio track and one bus, plus the renderer that plays it. Tests edit
// the session through t() and then call run(), which syncs again, so an edit takes effect on the
// next run.
struct Stage {
    model::Session s;
    std::uint64_t track = 0;
    std::uint64_t bus = 0;
    MixRenderer r{48000, block};

    explicit Stage(ChannelFormat format = ChannelFormat::stereo(), ChannelFormat bus_format = ChannelFormat::stereo()) {
        track = s.add_track(TrackKind::Audio, format);
        bus = s.alloc_id();
        s.busses.push_back({bus, "b", bus_format});
    }
    model::Track& t() { return edit_track(s, track); }
    // Syncs, fills the track's channels with `values` per channel and runs the stage.
    TrackRenderState& run(std::vector<float> values, std::int64_t position = 0) {
        r.sync_session(s);
        for (auto& [id, b] : r.bus_buffers)
            for (auto& c : b.channels) std::fill(c.begin(), c.end(), 0.0f);
        for (auto& c : r.main_buffers) std::fill(c.begin(), c.end(), 0.0f);
        auto& state = r.track_states.at(track);
        // The values repeat over the channels, so a single value fills both sides of a stereo
        // track. The list must not be empty, since its size is the divisor.
        for (std::size_t c = 0; c < state.channels.size(); ++c)
            std::fill(state.channels[c].begin(), state.channels[c].end(), values[c % values.size()]);
        // Pre-fader sends get the same samples as the channels, as if no insert had changed them.
        state.pre_fader = state.channels;
        track_output_stage(r, *std::as_const(s).track_by_id(track), state, position, block);
        return state;
    }
    const Buffers& bus_out() { return r.bus_buffers.at(bus).channels; }
};

TEST(OutputStage, SendLevelsAndStereoSendPans) {
    struct Case {
        float level_db;
        float pan;
        std::optional<std::uint8_t> law;
        float left, right;
    };
    // The rows cover a level at the bottom of the range, a NaN level, and pan laws. Law 1 at pan
    // 0.5 only lowers the far side, to 1 - 0.5. Law 0 has constant power scaled to 1 at the
    // centre: sqrt(2) times the cosine and sine of 3/8 pi, 0.541 and 1.307. With no law set the
    // pan does nothing. The last row is 10^(-6.0206/20) = 0.5.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{-144, 0, {}, 0, 0},
                                          {nan, 0, {}, 0, 0},
                                          {0, 0, {}, 1, 1},
                                          {0, 0.5f, std::uint8_t{1}, 0.5f, 1},
                                          {0, 0.5f, std::uint8_t{0}, 0.5411961f, 1.3065630f},
                                          {0, 0.5f, {}, 1, 1},
                                          {-6.0206f, 0, {}, 0.5f, 0.5f}}) {
        Stage st;
        // Without an output route the track reaches the bus through its send alone, and the main
        // buffers must stay at zero.
        st.t().mixer.output = model::Route::none();
        auto send = model::SendSlot::make(model::Route::bus(st.bus));
        send.level_db = c.level_db;
        send.pan = c.pan;
        send.balance_law = c.law;
        st.t().mixer.sends[0] = send;
        st.run({1.0f, 1.0f});
        EXPECT_NEAR(st.bus_out()[0][100], c.left, 1e-4) << c.level_db << " " << c.pan;
        EXPECT_NEAR(st.bus_out()[1][100], c.right, 1e-4) << c.level_db << " " << c.pan;
        EXPECT_EQ(st.r.main_buffers[0][100], 0.0f);
    }
}

TEST(OutputStage, MonoSendAndMutedTrackFeedNoSend) {
    Stage st(ChannelFormat::mono());
    auto send = model::SendSlot::make(model::Route::bus(st.bus));
    send.pre_fader = true;
    st.t().mixer.sends[0] = send;
    st.run({1.0f});
    // A centred mono send puts 10^(-3/20) = 0.7079458 on both sides. The tolerance is tight enough
    // to tell this from 1/sqrt(2) = 0.7071068.
    EXPECT_NEAR(st.bus_out()[0][0], 0.7079458f, 1e-6);
    EXPECT_NEAR(st.bus_out()[1][0], 0.7079458f, 1e-6);
    st.r.track_states.at(st.track).muted = true;
    auto& state = st.r.track_states.at(st.track);
    // The bus still holds the first pass, so it is cleared by hand. The stage is then called
    // directly instead of through run(), so no sync comes between setting the mute flag and using
    // it. Even a pre-fader send must stay silent.
    for (auto& c : st.r.bus_buffers.at(st.bus).channels) std::fill(c.begin(), c.end(), 0.0f);
    track_output_stage(st.r, *std::as_const(st.s).track_by_id(st.track), state, 0, block);
    EXPECT_EQ(st.bus_out()[0][0], 0.0f);
}

TEST(OutputStage, MainOnlyBalanceActsOnTheOutputAndMeterOnly) {
    Stage st;
    st.t().mixer.inserts[0] = model::Insert::make("qel_balance");
    st.t().mixer.inserts[0]->params["balance"] = 100;
    // A value of 0.75, not just 1, already switches the mode on: the bus below still gets 0.5 on
    // both sides while the main output is shifted.
    st.t().mixer.inserts[0]->params["main_only"] = 0.75f;
    st.t().mixer.sends[0] = model::SendSlot::make(model::Route::bus(st.bus));
    st.run({0.5f, 0.5f});
    st.run({0.5f, 0.5f});  // past any smoothing
    EXPECT_FLOAT_EQ(st.bus_out()[0][400], 0.5f);
    EXPECT_FLOAT_EQ(st.bus_out()[1][400], 0.5f);
    const float left = st.r.main_buffers[0][400];
    EXPECT_LT(left, 0.49f);
    const TrackMeter& meter = st.r.track_meters.at(st.track);
    TrackMeter expected;
    // This track alone feeds the main buffers, so its meter must equal a meter taken from them.
    // The right peak above 0.5 shows that the balance raises the near side as well as lowering the
    // far one.
    peak_meter(expected, st.r.main_buffers, 2, block, 0.0f);
    EXPECT_EQ(meter.peaks, expected.peaks);
    EXPECT_GT(meter.peaks[1], 0.5f);
}

TEST(OutputStage, MonoPanLaneJumpsAtTheExactSample) {
    Stage st(ChannelFormat::mono());
    st.t().automation_lane_mut(model::AutoParam::pan(0)).points = {{1000, -1.0f}, {1001, 1.0f}};
    st.run({1.0f}, 512);
    const Buffers& m = st.r.main_buffers;
    for (std::size_t k = 0; k < block; ++k) {
        // The block starts at sample 512, so the point at 1000 is index 488, the last one on the
        // left, and the point at 1001 is index 489, the first one on the right.
        const bool left = k < 489;
        ASSERT_EQ(m[0][k] > 0.5f, left) << k;
        ASSERT_EQ(m[1][k] > 0.5f, !left) << k;
    }
}

TEST(OutputStage, MainDelayAndRoutes) {
    Stage st(ChannelFormat::mono());
    // The track's render state has to exist before its delay can be set. The sync inside run()
    // leaves that delay in place.
    st.r.sync_session(st.s);
    auto& state = st.r.track_states.at(st.track);
    Retired none;
    state.main_delay.set(64, 1, none, false);
    st.run({1.0f});
    // A delay of 64 puts the first input sample at index 64 and silence in indices 0 to 63.
    EXPECT_EQ(st.r.main_buffers[0][63], 0.0f);
    EXPECT_GT(st.r.main_buffers[0][64], 0.5f);
    EXPECT_EQ(state.channels[0][0], 1.0f);  // the track's own buffers stay undelayed

    st.t().mixer.output = model::Route::bus(st.bus);
    st.run({1.0f});
    EXPECT_GT(st.bus_out()[0][0], 0.5f);  // busses are never delayed
    st.t().mixer.output = model::Route::hardware("Out 3-4");
    st.run({1.0f});
    // A hardware route feeds neither the bus nor the main buffers, which run() cleared beforehand.
    EXPECT_EQ(st.bus_out()[0][0], 0.0f);
    EXPECT_EQ(st.r.main_buffers[0][100], 0.0f);
}

TEST(OutputStage, MetersAndSourceFormatFallback) {
    TrackMeter meter;
    Buffers mono{Buffer(8, 0.25f)};
    mono[0][2] = std::numeric_limits<float>::infinity();
    mono[0][3] = 0.5f;
    mono[0][4] = std::numeric_limits<float>::quiet_NaN();
    // The infinity and the NaN are passed over, which leaves 0.5 as the peak, and a single channel
    // fills both sides of the meter. Asking for 9 frames of an 8-sample buffer below reads as 0.
    peak_meter(meter, mono, 1, 8, -3.0f);
    EXPECT_EQ(meter.left, 0.5f);
    EXPECT_EQ(meter.right, 0.5f);
    EXPECT_EQ(meter.gain_reduction_db, -3.0f);
    peak_meter(meter, mono, 1, 9, 0.0f);  // shorter than the block
    EXPECT_EQ(meter.left, 0.0f);

    // A long block: the largest finite magnitude wherever it lies, never a
    // NaN or an infinity, and 0 for silence or -0.
    Buffers wide{Buffer(203, 0.125f), Buffer(203, -0.0f)};
    wide[0][5] = -std::numeric_limits<float>::infinity();
    wide[0][17] = std::numeric_limits<float>::quiet_NaN();
    // The positions lie near the start, in the middle and near the end. 203 is 200 + 3, so index
    // 201 falls in the remainder after whole groups of 4 or 8 samples.
    for (const std::size_t at : {std::size_t{3}, std::size_t{100}, std::size_t{201}}) {
        Buffers b = wide;
        b[0][at] = -0.75f;
        peak_meter(meter, b, 2, 203, 0.0f);
        EXPECT_EQ(meter.left, 0.75f) << at;
        // Compares the bits because -0.0f == 0.0f holds, so a plain comparison would let a
        // negative zero through.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(meter.right), 0u) << at;
    }

    // Six buffers declared stereo route as 5.1: the centre reaches both sides.
    Stage st;
    st.r.sync_session(st.s);
    auto& state = st.r.track_states.at(st.track);
    // The channels are replaced after the sync and the stage is called directly, so the track
    // keeps its stereo format while its state holds six buffers. Only index 2 carries sound.
    state.channels = Buffers(6, Buffer(block, 0.0f));
    std::fill(state.channels[2].begin(), state.channels[2].end(), 1.0f);
    track_output_stage(st.r, *std::as_const(st.s).track_by_id(st.track), state, 0, block);
    EXPECT_GT(st.r.main_buffers[0][0], 0.5f);
    EXPECT_GT(st.r.main_buffers[1][0], 0.5f);
}

// Click.

Buffers click_of(const model::Session& s, std::int64_t start, std::size_t n, std::size_t piece) {
    Buffers out(2, Buffer(n, 0.0f));
    // Renders in pieces as a player would, the last one shorter: 3000 samples in pieces of 512 are
    // five whole ones and one of 440. The piece size must be above zero or the loop would not
    // advance.
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t m = std::min(piece, n - at);
        Buffers part(2, Buffer(m, 0.0f));
        click_track(s, start + static_cast<std::int64_t>(at), m, part);
        for (int c = 0; c < 2; ++c) std::copy(part[c].begin(), part[c].end(), out[c].begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

float peak(const Buffer& b, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t k = from; k < to; ++k) p = std::max(p, std::fabs(b[k]));
    return p;
}

TEST(Click, OnsetsLengthsAndAccents) {
    struct Case {
        std::uint32_t numerator, denominator;
        std::size_t beat;  // samples at 120 bpm
        std::vector<bool> accents;
    };
    for (const Case& c : std::vector<Case>{{4, 4, 24000, {1, 0, 0, 0, 1, 0}},
                                          {3, 4, 24000, {1, 0, 0, 1, 0, 0}},
                                          {6, 8, 12000, {1, 0, 0, 0, 0, 0, 1}}}) {
        model::Session s;
        ASSERT_TRUE(s.tempo.set_meter_at(0, c.numerator, c.denominator));
        // A beat at 120 bpm lasts half a second, 24000 samples, for a quarter note and 12000 for
        // an eighth. The accent list sets how many beats are rendered, and runs past the first bar
        // to catch the next accent.
        const std::size_t n = c.beat * c.accents.size();
        const Buffers out = click_of(s, 0, n, n);
        for (std::size_t b = 0; b < c.accents.size(); ++b) {
            const std::size_t h = b * c.beat;
            // The sine starts at zero, so the first sample that can be heard is one past the
            // onset. A click lasts 1440 samples: index 1439 still sounds and 1440 is silent.
            EXPECT_NE(out[0][h + 1], 0.0f) << b;
            EXPECT_NE(out[0][h + 1439], 0.0f) << b;
            EXPECT_EQ(peak(out[0], h + 1440, std::min(n, h + c.beat)), 0.0f) << b;
            EXPECT_EQ(peak(out[0], h, h + 1440) > 0.44f, c.accents[b]) << c.numerator << "/" << c.denominator << " " << b;
            EXPECT_EQ(out[0], out[1]);
        }
    }
}

TEST(Click, CutByBlockEdgesEqualsUncutAndSettingsClamp) {
    model::Session s;
    const Buffers whole = click_of(s, 23500, 3000, 3000);
    // The onset is at offset 500, 12 samples before the 512 edge, and the click runs on over the
    // edges at 1024 and 1536. With pieces of 100 it starts exactly on an edge.
    EXPECT_EQ(click_of(s, 23500, 3000, 512), whole);  // the click at 24000 starts near a block end
    EXPECT_EQ(click_of(s, 23500, 3000, 100), whole);

    // Amplitude from the sample one past the onset: sin(w) exp(-6/L) A.
    auto first = [](const model::Session& session) { return click_of(session, 0, 4, 4)[0][1]; };
    // Note 84 is 15 semitones above 440 Hz, about 1046.5 Hz, or 0.137 radians per sample.
    const double w = std::pow(2.0, (84 - 69) / 12.0) * 440 * 2 * std::acos(-1.0) / 48000;
    const double unit = std::sin(w) * std::exp(-6.0 / 1440);
    // The factors are decibels turned into gain: 0.5011872 is the default -6 dB, 3.981072 is +12
    // dB, where 20 is clamped, and 0.001 is -60 dB, where -100 is clamped.
    EXPECT_NEAR(first(s), unit * 0.5011872, 1e-6);
    s.edit.values["click.volume_db"] = 20;
    EXPECT_NEAR(first(s), unit * 3.981072, 1e-5);
    s.edit.values["click.volume_db"] = -100;
    EXPECT_NEAR(first(s), unit * 0.001, 1e-8);
    s.edit.values["click.volume_db"] = std::numeric_limits<double>::quiet_NaN();
    s.edit.values["click.accent_velocity"] = 0;
    // The NaN volume falls back to -6 dB, and velocity 0 is raised to 1, which gives 1/127 of the
    // full level.
    EXPECT_NEAR(first(s), unit * 0.5011872 / 127, 1e-7);
    EXPECT_EQ(click_settings(s).volume_db, -6);
    s.edit.values["click.normal_note"] = 200;
    EXPECT_EQ(click_settings(s).normal_note, 127);
}

}  // namespace
}  // namespace wavelark::mix
