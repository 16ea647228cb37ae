/*
 * Pins down how a Sequence orders its notes and controller events, and when two of its values
 * count as equal. The sort test feeds in shuffled records and compares the result with the
 * expected order. That comparison leans on the equality rules tested further down: if notes
 * differing in one field compared equal, a wrong order could pass.
 */
#include "wavelark/model/sequence.hpp"

#include <gtest/gtest.h>

namespace wavelark::model {
namespace {

// Takes start first, while Note is braced pitch first: note(0, 64, 1, 5, 100) becomes Note{64,
// 100, 0, 1, 0, 5}. Several arguments share one integer type, so a swapped pair still compiles.
Note note(std::int64_t start, std::uint8_t pitch, std::uint8_t channel, std::int64_t length, std::uint8_t velocity,
          std::uint8_t release = 0) {
    return Note{pitch, velocity, release, channel, start, length};
}

TEST(Sequence, SortIsCanonicalAndStable) {
    Sequence s;
    s.notes = {
        note(10, 60, 0, 5, 100),
        note(0, 64, 1, 5, 100),
        note(0, 64, 0, 5, 100),
        note(0, 60, 0, 9, 100),
        note(0, 60, 0, 5, 90, 1),
        note(0, 60, 0, 5, 80),
        note(0, 60, 0, 5, 90, 2),
    };
    s.ctrls = {{20, 0, CtrlKind::cc(7), 100}, {5, 0, CtrlKind::pitch_bend(), -8192}, {5, 0, CtrlKind::program(), 3}};
    s.sort();
    EXPECT_EQ(s.notes, (std::vector<Note>{
                           note(0, 60, 0, 5, 80),
                           note(0, 60, 0, 5, 90, 1),  // equal keys: release velocity keeps the order
                           note(0, 60, 0, 5, 90, 2),
                           note(0, 60, 0, 9, 100),
                           note(0, 64, 0, 5, 100),
                           note(0, 64, 1, 5, 100),
                           note(10, 60, 0, 5, 100),
                       }));
    // The two events at tick 5 keep the order they went in with.
    EXPECT_EQ(s.ctrls[0].kind, CtrlKind::pitch_bend());
    EXPECT_EQ(s.ctrls[1].kind, CtrlKind::program());
    EXPECT_EQ(s.ctrls[2].tick, 20);
}

// Records holding a CtrlKind must be default-constructible (resize, value
// members); a default kind is controller 0, also when default-initialized.
TEST(Sequence, ctrl_events_default_construct_as_controller_zero) {
    std::vector<CtrlEvent> events;
    events.resize(2);
    EXPECT_EQ(events[1], (CtrlEvent{0, 0, CtrlKind::cc(0), 0}));
    // resize() value-initializes, which can zero a plain member by itself; without braces the zero
    // has to come from the type.
    CtrlKind::Cc cc;
    EXPECT_EQ(cc.number, 0);
    CtrlEvent e;
    EXPECT_EQ(e.kind, CtrlKind::cc(0));
}

TEST(Sequence, ValueEquality) {
    EXPECT_NE(CtrlKind::cc(7), CtrlKind::cc(8));
    EXPECT_NE(CtrlKind::cc(0), CtrlKind::poly_pressure(0));
    EXPECT_EQ(CtrlKind{}, CtrlKind::cc(0));
    EXPECT_NE(note(0, 60, 0, 5, 90, 1), note(0, 60, 0, 5, 90, 2));
}

}  // namespace
}  // namespace wavelark::model
