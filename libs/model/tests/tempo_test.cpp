/*
 * Checks the tempo map's conversions between samples, ticks and bar, beat and tick, and the edits
 * that change its tempo and meter lists. The default map is 120 bpm in 4/4, so at 48 kHz a quarter
 * note is 960 ticks, a tick 25 samples and a bar 3840 ticks, and many expected figures follow from
 * these. Edits go through setters that refuse bad values and leave the map as it was. Where a test
 * needs a list the setters would not build, it writes the list directly.
 */
#include "wavelark/model/tempo.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_values.hpp"

namespace wavelark::model {
namespace {

using test_values::rate;
using test_values::two_tempos;


// Bars and beats count from 1, ticks from 0: tick 1920 is two beats in, so beat 3. Before zero the
// count floors to the earlier bar: tick -1 is the last tick of bar 0, which starts at -3840.
TEST(TempoMap, DefaultMapConversions) {
    const TempoMap m;
    EXPECT_EQ(m.samples_at_tick(1, rate), 25);
    EXPECT_EQ(m.samples_at_tick(960, rate), 24000);
    EXPECT_EQ(m.ticks_at_sample(48000, rate), 1920);
    EXPECT_EQ(m.bbt_at_tick(1920), (BarBeatTick{1, 3, 0}));
    EXPECT_EQ(m.bbt_to_samples({2, 1, 0}, rate), 96000);
    EXPECT_EQ(m.bbt_at_tick(-1), (BarBeatTick{0, 4, 959}));
    EXPECT_EQ(m.bar_start_tick(0), -3840);
}

TEST(TempoMap, SetTempoLimitsAndMessages) {
    TempoMap m;
    // A negative tick adds no second event; the new tempo replaces the default one.
    ASSERT_TRUE(m.set_tempo_at(-5, 90.0));
    ASSERT_EQ(m.tempos.size(), 1u);
    EXPECT_EQ(m.tempos[0].bpm, 90.0);

    const TempoMap before = m;
    auto low = m.set_tempo_at(100, 4.99);
    ASSERT_FALSE(low);
    EXPECT_EQ(low.error().message(), "invalid tempo 4.99");
    EXPECT_EQ(m.set_tempo_at(100, 1000.01).error().message(), "invalid tempo 1000.01");
    // NaN compares false with both limits, so a check for "below 5 or above 1000" alone would let
    // it through.
    EXPECT_FALSE(m.set_tempo_at(100, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(m, before);
    EXPECT_TRUE(m.set_tempo_at(100, 5.0));
    // Set after the event at 100 but placed before it: the list stays in tick order.
    EXPECT_TRUE(m.set_tempo_at(50, 1000.0));
    ASSERT_EQ(m.tempos.size(), 3u);
    EXPECT_EQ(m.tempos[1].tick, 50);
}

TEST(TempoMap, SetMeterStartsOnBarLine) {
    TempoMap m;
    // Tick 5000 lies inside bar 2, so the meter goes to that bar's start, 3840, and no bar is cut
    // short.
    ASSERT_TRUE(m.set_meter_at(5000, 3, 4));
    ASSERT_EQ(m.meters.size(), 2u);
    EXPECT_EQ(m.meters[1], (MeterEvent{3840, 3, 4}));
    for (auto [n, d] : {std::pair{7u, 3u}, {0u, 4u}, {65u, 4u}, {4u, 128u}, {4u, 0u}}) {
        auto r = m.set_meter_at(0, n, d);
        ASSERT_FALSE(r) << n << "/" << d;
        // The error carries the numerator as it was asked for, even where the denominator is what
        // is refused.
        EXPECT_EQ(std::get<TimeError::InvalidMeter>(r.error().value).numerator, n);
    }
    EXPECT_EQ(m.set_meter_at(0, 7, 3).error().message(), "invalid meter 7/3");
    EXPECT_EQ(m.meters.size(), 2u);
}

TEST(TempoMap, WithTempoAndMeterChecksTempoFirst) {
    auto m = TempoMap::with_tempo_and_meter(90.0, 6, 8);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tempos, (std::vector<TempoEvent>{{0, 90.0}}));
    EXPECT_EQ(m->meters, (std::vector<MeterEvent>{{0, 6, 8}}));
    // Both values are bad here; the tempo is the one reported.
    EXPECT_EQ(TempoMap::with_tempo_and_meter(2.0, 7, 3).error().message(), "invalid tempo 2");
    EXPECT_EQ(TempoMap::with_tempo_and_meter(120.0, 7, 3).error().message(), "invalid meter 7/3");
}

TEST(TempoMap, ScaleTemposIsAllOrNothing) {
    TempoMap m;
    ASSERT_TRUE(m.set_tempo_at(960, 600.0));
    const TempoMap before = m;
    // Doubling gives 240 and 1200. The first would be allowed, so scaling in place event by event
    // would leave it changed when the second is refused.
    auto r = m.scale_tempos(2.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid tempo 1200");
    EXPECT_EQ(m, before);
    ASSERT_TRUE(m.scale_tempos(0.5));
    EXPECT_EQ(m.tempos[0].bpm, 60.0);
    EXPECT_EQ(m.tempos[1].bpm, 300.0);
}

// Each segment adds to the samples of those before it: tick 4800 is 3840 ticks of 25 samples plus
// 960 of 50, 96000 + 48000 = 144000.
TEST(TempoMap, TempoChangeSegments) {
    const TempoMap m = two_tempos();
    EXPECT_EQ(m.samples_at_tick(3840, rate), 96000);
    EXPECT_EQ(m.ticks_at_sample(144000, rate), 4800);
    EXPECT_EQ(m.ticks_at_sample(96000, rate), 3840);
    EXPECT_EQ(m.ticks_at_sample(96050, rate), 3841);  // 50 samples a tick at 60 bpm
    EXPECT_EQ(m.samples_at_tick(4800, rate), 144000);
}

TEST(TempoMap, FirstTempoEventAfterZeroStillGovernsFromZero) {
    TempoMap m;
    m.tempos = {{1000, 60.0}};
    // 50 samples a tick from zero on; the default 120 bpm would give 24000.
    EXPECT_EQ(m.samples_at_tick(960, rate), 48000);
    EXPECT_EQ(m.ticks_at_sample(48000, rate), 960);
}

TEST(TempoMap, MeterChanges) {
    TempoMap m;
    // A 3/4 bar is 2880 ticks, so bar 3 starts at 3840 + 2880 = 6720.
    ASSERT_TRUE(m.set_meter_at(3840, 3, 4));
    EXPECT_EQ(m.bbt_at_tick(3840), (BarBeatTick{2, 1, 0}));
    EXPECT_EQ(m.bbt_at_tick(6720), (BarBeatTick{3, 1, 0}));
    EXPECT_EQ(m.bar_start_tick(3), 6720);
    EXPECT_EQ(m.bar_start_tick(2), 3840);
}

TEST(TempoMap, MeterOffBarLineEndsBarEarly) {
    TempoMap m;
    // Written directly because the setter would move the meter to a bar line. Tick 1000 cuts bar 1
    // short and opens bar 2.
    m.meters = {{0, 4, 4}, {1000, 3, 4}};
    EXPECT_EQ(m.bbt_at_tick(999), (BarBeatTick{1, 2, 39}));
    EXPECT_EQ(m.bbt_at_tick(1000), (BarBeatTick{2, 1, 0}));
    EXPECT_EQ(m.bar_start_tick(2), 1000);
}

TEST(TempoMap, BbtToSamplesCarriesBeats) {
    const TempoMap m;
    // Beats below 1 give the bar's start, not a place before it. Beats past the bar's end do
    // carry: beat 6 of a 4/4 bar is beat 2 of the next.
    EXPECT_EQ(m.bbt_to_samples({1, 0, 0}, rate), 0);
    EXPECT_EQ(m.bbt_to_samples({1, -3, 0}, rate), 0);
    EXPECT_EQ(m.bbt_to_samples({1, 6, 0}, rate), m.bbt_to_samples({2, 2, 0}, rate));
}

TEST(TempoMap, EmptyListsCountAsDefaults) {
    TempoMap m;
    m.tempos.clear();
    m.meters.clear();
    EXPECT_EQ(m.samples_at_tick(960, rate), 24000);
    EXPECT_EQ(m.ticks_at_sample(24000, rate), 960);
    EXPECT_EQ(m.meter_at_tick(5), (MeterEvent{0, 4, 4}));
    EXPECT_EQ(m.bbt_at_tick(-1), (BarBeatTick{0, 4, 959}));
    EXPECT_EQ(m.bbt_at_tick(3840), (BarBeatTick{2, 1, 0}));
    EXPECT_EQ(m.bar_start_tick(3), 7680);
}

// A damaged file can carry tempos outside the edit limits or a zero sample
// rate; conversions must stay finite and never divide by zero.
TEST(TempoMap, DamagedTemposAndRatesStayFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bpm : {0.0, -120.0, 1.0, nan, inf, 1e9}) {
        TempoMap m;
        m.tempos = {{0, bpm}, {3840, 120.0}};
        // Tick 7680 lies past the damaged segment, so its length is part of both this sum and the
        // way back.
        const std::int64_t s = m.samples_at_tick(7680, rate);
        EXPECT_GT(s, 0) << bpm;
        EXPECT_LT(s, std::int64_t{1} << 40) << bpm;
        const std::int64_t t = m.ticks_at_sample(s, rate);
        EXPECT_EQ(t, 7680) << bpm;
    }
    TempoMap zero;
    zero.tempos = {{0, 0.0}};
    EXPECT_EQ(zero.samples_at_tick(960, rate), 576000);  // a quarter note at the 5 bpm floor

    const TempoMap m = two_tempos();
    EXPECT_EQ(m.ticks_at_sample(48000, 0), 0);
    EXPECT_EQ(m.samples_at_tick(960, 0), 0);
    EXPECT_EQ(m.exact_ticks_at_sample(std::numeric_limits<std::int64_t>::min(), 0), 0.0);
}

TEST(TempoMap, ConversionsSaturate) {
    const TempoMap m;
    // 25 samples a tick takes the product far past the 64-bit range; it must stop at the limit and
    // keep its sign.
    EXPECT_EQ(m.samples_at_tick(std::numeric_limits<std::int64_t>::max(), rate),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(m.samples_at_tick(std::numeric_limits<std::int64_t>::min(), rate),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(m.bar_start_tick(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(m.bar_start_tick(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

// g·P passes the i64 limit at the smallest tick; the beat and tick must still
// lie inside the bar. A sample rate of 1 (a damaged file) reaches that tick.
TEST(TempoMap, smallest_tick_stays_inside_its_bar) {
    const TempoMap m;
    constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
    // The floored bar index is -2401919801264265, and times 3840 that is 1792 below the smallest
    // 64-bit value. The tick lies 1792 into its bar: one beat of 960 and 832 ticks, so beat 2,
    // tick 832.
    EXPECT_EQ(m.bbt_at_tick(i64_min), (BarBeatTick{-2401919801264264, 2, 832}));
    EXPECT_EQ(m.bbt_at_tick(-3841), (BarBeatTick{-1, 4, 959}));
    EXPECT_EQ(m.bbt_at_tick(-3840), (BarBeatTick{0, 1, 0}));
    EXPECT_EQ(m.ticks_at_sample(i64_min, 1), i64_min);
}

TEST(TimeError, Messages) {
    EXPECT_EQ((TimeError{TimeError::Parse{"x", "Samples"}}.message()), "cannot parse `x` as a Samples value");
    EXPECT_EQ((TimeError{TimeError::InvalidSampleRate{0}}.message()), "invalid sample rate 0");
    EXPECT_EQ((TimeError{TimeError::InvalidTempo{2.5}}.message()), "invalid tempo 2.5");
    EXPECT_EQ(shortest_decimal(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_decimal(std::numeric_limits<double>::quiet_NaN()), "NaN");
    // Large values are written out in full, without an exponent.
    EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace wavelark::model
