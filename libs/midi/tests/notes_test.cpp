/*
 * Checks the note-editing functions, mostly with tables: a row gives the input, the options and
 * the expected result, and the loop applies the edit to a new one-note list in place. The rows
 * concentrate on rounding, ties, clamping to valid ranges, saturation at the 64-bit limits and
 * factors that are not finite. The duplicate and partition tests compare whole lists instead,
 * because there the order of the results matters too. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <wavelark/base/numeric.hpp>
#include <wavelark/midi/notes.hpp>

namespace wavelark::midi {
namespace {

// The fixed values are release velocity 64 and channel 0.
Note at(std::int64_t start, std::int64_t length = 100, std::uint8_t pitch = 60, std::uint8_t velocity = 100) {
    return Note{pitch, velocity, 64, 0, start, length};
}

struct GridCase {
    std::int64_t tick, grid;
    float swing;
    std::int64_t point;
};

// With swing 1 and grid 480 the points are 0, 640, 960 and so on, so 400 is nearer to 640 than to
// 0. In the last row the swing would move odd points by 1 × 0.5 ÷ 3, less than half a tick, so
// they stay where they are.
TEST(SwingGridPoint, NearestPointTiesEarlier) {
    const GridCase cases[] = {
        {240, 480, 0, 0},  // a tie prefers the earlier point
        {241, 480, 0, 480},
        {-100, 480, 0, 0},
        {-300, 480, 0, -480},
        {600, 480, 1, 640},  // odd points move by 480 × 1 ÷ 3 = 160
        {400, 480, 1, 640},
        {900, 480, 1, 960},
        {300, 320, 0, 320},
        {5, 1, 0.5f, 5},
    };
    for (const GridCase& c : cases) {
        EXPECT_EQ(swing_grid_point(c.tick, c.grid, c.swing), c.point) << c.tick << " " << c.grid << " " << c.swing;
    }
    // Near the limits the points saturate instead of wrapping.
    EXPECT_GE(swing_grid_point(base::i64_max, 480, 1), base::i64_max - 480);
    EXPECT_LE(swing_grid_point(base::i64_min, 480, 1), base::i64_min + 480);
    // With grid 1 each tick is a grid point, so even the largest one comes back unchanged.
    EXPECT_EQ(swing_grid_point(base::i64_max, 1, 0), base::i64_max);
}

struct QuantizeCase {
    std::int64_t start;
    QuantizeOptions options;
    std::int64_t moved;
};

// The start moves by the distance to its grid point times the strength, and that offset is what
// gets rounded, not the new start. From 111 the offset is -55.5, rounded to -56, which gives 55;
// rounding the resulting 55.5 would give 56.
TEST(QuantizeNotes, StrengthAndSwing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QuantizeCase cases[] = {
        {100, {240, 0.5f, 0}, 50},   // target 0
        {129, {240, 0.5f, 0}, 185},  // target 240; 55.5 rounds to 56
        {111, {240, 0.5f, 0}, 55},   // target 0; -55.5 rounds to -56
        {600, {480, 1, 1}, 640},
        {100, {240, 7, 0}, 0},       // strength clamped to 1
        {100, {240, nan, 0}, 100},   // not finite counts as 0
        {600, {480, 1, nan}, 480},
        {100, {0, 1, 0}, 100},       // no grid: unchanged
    };
    for (const QuantizeCase& c : cases) {
        std::vector<Note> notes = {at(c.start, 30)};
        quantize_notes(notes, c.options);
        EXPECT_EQ(notes[0].start, c.moved) << c.start << " grid " << c.options.grid;
        // Quantizing moves the start and leaves a valid length alone.
        EXPECT_EQ(notes[0].length, 30);
    }
    // A length of 0 is raised to 1 along the way.
    std::vector<Note> zero_length = {at(10, 0)};
    quantize_notes(zero_length, {240, 1, 0});
    EXPECT_EQ(zero_length[0].length, 1);
}

TEST(ChangeDurations, SetAddScaleLegato) {
    // Takes the notes by value, so `three` can be used again after each change.
    const auto lengths = [](std::vector<Note> notes, DurationChange change) {
        change_durations(notes, change);
        std::vector<std::int64_t> out;
        for (const Note& n : notes) out.push_back(n.length);
        return out;
    };
    using V = std::vector<std::int64_t>;
    // The last two notes form a chord. Legato stretches a note to the next later start, so the
    // first reaches from 0 to 480, while the chord notes have nothing after them and keep 100 and
    // 2000.
    const std::vector<Note> three = {at(0, 100), at(480, 100), at(480, 2000, 62)};
    EXPECT_EQ(lengths(three, {DurationChange::Legato{0}}), (V{480, 100, 2000}));
    EXPECT_EQ(lengths(three, {DurationChange::Legato{10}}), (V{470, 100, 2000}));
    // The next start is 1 tick away and the gap is 10, which would give -9; the length is held at
    // 1.
    EXPECT_EQ(lengths({at(0, 5), at(1, 5)}, {DurationChange::Legato{10}}), (V{1, 5}));
    EXPECT_EQ(lengths({at(100, 5), at(0, 5)}, {DurationChange::Legato{0}}), (V{5, 100}));  // list order is not time order
    EXPECT_EQ(lengths({at(0, 1)}, {DurationChange::Scale{0.5f}}), (V{1}));
    EXPECT_EQ(lengths({at(0, 3)}, {DurationChange::Scale{0.5f}}), (V{2}));  // 1.5 rounds away from zero
    // An infinite factor is ignored and the length stays 3. The finite factor in the next check is
    // applied and saturates.
    EXPECT_EQ(lengths({at(0, 3)}, {DurationChange::Scale{std::numeric_limits<float>::infinity()}}), (V{3}));
    EXPECT_EQ(lengths({at(0, base::i64_max)}, {DurationChange::Scale{100}}), (V{base::i64_max}));
    EXPECT_EQ(lengths({at(0, 3)}, {DurationChange::Set{0}}), (V{1}));
    EXPECT_EQ(lengths({at(0, 3)}, {DurationChange::Add{-10}}), (V{1}));
    EXPECT_EQ(lengths({at(0, base::i64_max - 1)}, {DurationChange::Add{10}}), (V{base::i64_max}));
}

// The lowest result is 1, not 0, because a note-on of velocity 0 means a note-off. The Limit rows
// expect a range of 60 to 100, and the last one shows that the floor of 1 still holds when both
// bounds are 0.
TEST(ChangeVelocities, ClampedToTheMidiRange) {
    struct Case {
        std::uint8_t before;
        VelocityChange change;
        std::uint8_t after;
    };
    const Case cases[] = {
        {50, {VelocityChange::Add{-200}}, 1},
        {50, {VelocityChange::Add{200}}, 127},
        {85, {VelocityChange::Scale{1.5f}}, 127},  // 128 clamped
        {85, {VelocityChange::Scale{0.5f}}, 43},   // 42.5 rounds up
        {85, {VelocityChange::Scale{std::numeric_limits<float>::quiet_NaN()}}, 85},
        {50, {VelocityChange::Set{0}}, 1},
        {50, {VelocityChange::Set{300}}, 127},
        {30, {VelocityChange::Limit{100, 60}}, 60},
        {120, {VelocityChange::Limit{100, 60}}, 100},
        {80, {VelocityChange::Limit{100, 60}}, 80},
        {80, {VelocityChange::Limit{0, 0}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<Note> notes = {at(0, 10, 60, c.before)};
        change_velocities(notes, c.change);
        EXPECT_EQ(notes[0].velocity, c.after) << int(c.before) << " variant " << c.change.value.index();
    }
}

// Notes are duplicates when pitch, channel and start agree, controllers when tick, channel and
// kind agree. One of each is removed here, hence the 2. A different channel, pitch or controller
// number keeps an event, and poly pressure on note 7 is not confused with controller 7.
TEST(RemoveDuplicates, LongestNoteAndLastValueSurvive) {
    Sequence s;
    s.notes = {at(0, 100), at(0, 200), at(0, 200, 61), at(5, 10), {60, 1, 0, 1, 0, 50}};
    s.ctrls = {
        {10, 0, CtrlKind::cc(7), 10}, {10, 1, CtrlKind::cc(7), 20}, {0, 0, CtrlKind::pitch_bend(), 3},
        {10, 0, CtrlKind::cc(7), 90}, {10, 0, CtrlKind::cc(8), 5},  {10, 0, CtrlKind::poly_pressure(7), 1},
        {11, 0, CtrlKind::cc(7), 40},
    };
    EXPECT_EQ(remove_duplicates(s), 2u);
    // The result is ordered by start, then pitch, then channel: the channel 1 note on pitch 60
    // moves ahead of pitch 61.
    const std::vector<Note> notes = {at(0, 200), {60, 1, 0, 1, 0, 50}, at(0, 200, 61), at(5, 10)};
    EXPECT_EQ(s.notes, notes);
    // The surviving 90 stands before channel 1's 20, although it came later in the input.
    const std::vector<CtrlEvent> ctrls = {
        {0, 0, CtrlKind::pitch_bend(), 3}, {10, 0, CtrlKind::cc(7), 90}, {10, 1, CtrlKind::cc(7), 20},
        {10, 0, CtrlKind::cc(8), 5},       {10, 0, CtrlKind::poly_pressure(7), 1}, {11, 0, CtrlKind::cc(7), 40},
    };
    EXPECT_EQ(s.ctrls, ctrls);
}

TEST(RemoveDuplicates, OutOfRangeChannelsStayApart) {
    // The model keeps full-width channels; 16 and 0 must not be merged.
    Sequence s;
    // The two channel 0 events merge and the later value 3 wins; channel 16 keeps its own event.
    s.ctrls = {{0, 0, CtrlKind::cc(1), 1}, {0, 16, CtrlKind::cc(1), 2}, {0, 0, CtrlKind::cc(1), 3}};
    EXPECT_EQ(remove_duplicates(s), 1u);
    EXPECT_EQ(s.ctrls, (std::vector<CtrlEvent>{{0, 0, CtrlKind::cc(1), 3}, {0, 16, CtrlKind::cc(1), 2}}));
}

// Pitches 60 and 72 both count as inside. Pitch 61 stays behind 72, as the notes keep their list
// order and are not sorted by pitch.
TEST(PartitionByPitch, InclusiveAndInOrder) {
    const std::vector<Note> notes = {at(0, 1, 40), at(1, 1, 60), at(2, 1, 72), at(3, 1, 61)};
    auto [in, out] = partition_by_pitch(notes, 60, 72);
    EXPECT_EQ(in, (std::vector<Note>{notes[1], notes[2], notes[3]}));
    EXPECT_EQ(out, (std::vector<Note>{notes[0]}));
    // A range whose bounds are reversed is empty, not swapped, so all the notes land in the second
    // list.
    auto [none, all] = partition_by_pitch(notes, 72, 60);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(all, notes);
}

}  // namespace
}  // namespace wavelark::midi
