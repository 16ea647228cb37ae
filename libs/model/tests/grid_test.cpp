/*
 * Checks how a grid value turns into a step length, into line positions and into a label. Length
 * depends on the position, since a note step follows the tempo there; floor, snap, next_line and
 * lines_between work with the same sample rate, tempo map and frame rate. The expected numbers
 * rest on 48000 samples per second and a default map in which a quarter lasts 24000 samples.
 */
#include "wavelark/model/grid.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "test_values.hpp"

namespace wavelark::model {
namespace {

using test_values::i64_max;
using test_values::rate;
using test_values::two_tempos;

const GridValue quarter = GridValue::note(NoteValue::Quarter, false, false);

// The defaults let a case name just what it depends on; a quarter ignores the frame rate, a frame
// step ignores the map.
std::int64_t length(const GridValue& g, std::int64_t p, const TempoMap& m = {}, FrameRate fr = FrameRate::Fps25) {
    return g.length_samples(p, rate, m, fr);
}


// An eighth is 12000 samples, so a triplet takes two thirds of it (8000) and a dotted one three
// halves (18000).
TEST(GridValue, LengthSamples) {
    EXPECT_EQ(length(quarter, 0), 24000);
    EXPECT_EQ(length(GridValue::note(NoteValue::Eighth, false, true), 0), 8000);
    EXPECT_EQ(length(GridValue::note(NoteValue::Eighth, true, false), 0), 18000);
    EXPECT_EQ(length(GridValue::note(NoteValue::Bar, false, false), 0), 96000);
    // 48000 * 1001 / 30000 is 1601.6, which rounds to 1602.
    EXPECT_EQ(length(GridValue::frames(1), 0, {}, FrameRate::Fps29_97), 1602);
    // A frame count below one is treated as one frame, 48000 / 25 = 1920 samples.
    EXPECT_EQ(length(GridValue::frames(0), 0, {}, FrameRate::Fps25), 1920);
    EXPECT_EQ(length(GridValue::frames(-3), 0, {}, FrameRate::Fps25), 1920);
    // A zero length rises to one sample, so that walking from line to line moves forward.
    EXPECT_EQ(length(GridValue::samples(0), 0), 1);
    EXPECT_EQ(length(GridValue::seconds(0.0), 0), 1);
    EXPECT_EQ(length(GridValue::seconds(0.5), 0), 24000);
    // Seconds stop at one hour; NaN, which no comparison would clamp, falls to one sample.
    EXPECT_EQ(length(GridValue::seconds(1e9), 0), 48000LL * 3600);
    EXPECT_EQ(length(GridValue::seconds(std::numeric_limits<double>::quiet_NaN()), 0), 1);
}

TEST(GridValue, NoteLengthFollowsTempo) {
    const TempoMap m = two_tempos();
    EXPECT_EQ(length(quarter, 0, m), 24000);
    // The tempo halves at 96000. From 84000, half the quarter takes 12000 samples at the first
    // tempo and the other half 24000 at the second.
    EXPECT_EQ(length(quarter, 84000, m), 36000);
    EXPECT_EQ(length(quarter, 96000, m), 48000);
}

TEST(GridValue, DottedQuarterRestartsEveryBar) {
    const GridValue dotted = GridValue::note(NoteValue::Quarter, true, false);
    const TempoMap m;
    // Beats 1, 2.5 and 4 of bar 1, then bar 2.
    EXPECT_EQ(dotted.lines_between(0, 96000 * 2, rate, m, FrameRate::Fps25, 100),
              (std::vector<std::int64_t>{0, 36000, 72000, 96000, 132000, 168000}));
    EXPECT_EQ(dotted.floor(95999, rate, m, FrameRate::Fps25), 72000);
    // A full step of 36000 would reach 108000, but the bar line cuts it short, so next_line is not
    // simply the line plus the length.
    EXPECT_EQ(dotted.next_line(72000, rate, m, FrameRate::Fps25), 96000);
}

TEST(GridValue, FloorSnapAndNext) {
    const TempoMap m;
    EXPECT_EQ(quarter.floor(23999, rate, m, FrameRate::Fps25), 0);
    // Floor rounds towards earlier time, not towards zero, so positions before the start keep an
    // even grid.
    EXPECT_EQ(quarter.floor(-1, rate, m, FrameRate::Fps25), -24000);
    EXPECT_EQ(quarter.snap(12000, rate, m, FrameRate::Fps25), 0);  // a tie goes to the earlier line
    EXPECT_EQ(quarter.snap(12001, rate, m, FrameRate::Fps25), 24000);
    EXPECT_EQ(quarter.next_line(0, rate, m, FrameRate::Fps25), 24000);
    const GridValue s = GridValue::samples(100);
    EXPECT_EQ(s.floor(-1, rate, m, FrameRate::Fps25), -100);
    EXPECT_EQ(s.snap(150, rate, m, FrameRate::Fps25), 100);
    EXPECT_EQ(s.snap(151, rate, m, FrameRate::Fps25), 200);
    // Another step of 100 would overflow, so the result stays at the largest position.
    EXPECT_EQ(s.next_line(i64_max, rate, m, FrameRate::Fps25), i64_max);
    EXPECT_EQ(GridValue::seconds(1.0).floor(50000, rate, m, FrameRate::Fps25), 48000);
}

TEST(GridValue, LinesBetween) {
    const TempoMap m;
    // The start of the range belongs to it and the end does not: 96000 is a line but is left out.
    EXPECT_EQ(quarter.lines_between(0, 96000, rate, m, FrameRate::Fps25, 10),
              (std::vector<std::int64_t>{0, 24000, 48000, 72000}));
    EXPECT_EQ(quarter.lines_between(0, 96000, rate, m, FrameRate::Fps25, 2), (std::vector<std::int64_t>{0, 24000}));
    EXPECT_EQ(quarter.lines_between(1, 48001, rate, m, FrameRate::Fps25, 10),
              (std::vector<std::int64_t>{24000, 48000}));
    // Near the end of the range the steps saturate and the listing stops.
    EXPECT_EQ(GridValue::samples(10).lines_between(i64_max - 15, i64_max, rate, m, FrameRate::Fps25, 10).size(), 1u);
}

// Damaged settings (a zero tempo or sample rate) must still give finite steps of at least one sample.
TEST(GridValue, DamagedMapOrRate) {
    TempoMap zero;
    zero.tempos = {{0, 0.0}};
    // Dividing by a tempo of zero would give an endless note; the test asks for a finite length
    // without fixing its value.
    const std::int64_t l = length(quarter, 0, zero);
    EXPECT_GT(l, 0);
    EXPECT_LT(l, i64_max);
    EXPECT_EQ(quarter.length_samples(0, 0, TempoMap{}, FrameRate::Fps25), 1);
    EXPECT_EQ(GridValue::frames(5).length_samples(0, 0, TempoMap{}, FrameRate::Fps25), 1);
    // At a rate of zero the step is one sample, so ten samples hold ten lines, well below the
    // limit of 100.
    EXPECT_EQ(quarter.lines_between(0, 10, 0, TempoMap{}, FrameRate::Fps25, 100).size(), 10u);
}

TEST(GridValue, default_is_a_plain_bar) {
    GridValue::Note n;
    EXPECT_EQ(n, (GridValue::Note{NoteValue::Bar, false, false}));
    // Sizing a vector this way needs a default constructor, and its result must be the same plain
    // bar.
    std::vector<GridValue> grids(1);
    EXPECT_EQ(grids[0], GridValue::note(NoteValue::Bar, false, false));
}

TEST(GridValue, Labels) {
    EXPECT_EQ(GridValue::note(NoteValue::Quarter, true, false).label(), "1/4 note dotted");
    EXPECT_EQ(GridValue::note(NoteValue::Eighth, false, true).label(), "1/8 note triplet");
    EXPECT_EQ(GridValue::note(NoteValue::Bar, true, true).label(), "1 bar dotted triplet");
    EXPECT_EQ(GridValue::seconds(0.5).label(), "0.500 sec");
    EXPECT_EQ(GridValue::frames(1).label(), "1 frame");
    EXPECT_EQ(GridValue::frames(24).label(), "24 frames");
    // The label shows the stored count, even though the length treats zero as one frame.
    EXPECT_EQ(GridValue::frames(0).label(), "0 frames");
    EXPECT_EQ(GridValue::samples(1).label(), "1 samples");
}

}  // namespace
}  // namespace wavelark::model
