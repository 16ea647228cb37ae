/*
 * Sorts a sequence in place, notes by start with pitch, channel, length and velocity as
 * tie-breaks, controller events by tick alone.
 */
#include "wavelark/model/sequence.hpp"

#include <algorithm>
#include <tuple>

namespace wavelark::model {

void Sequence::sort() {
    // Release velocity is not part of the order.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start, a.pitch, a.channel, a.length, a.velocity) <
               std::tie(b.start, b.pitch, b.channel, b.length, b.velocity);
    });
    // Stable, so events on one tick keep their given order.
    std::stable_sort(ctrls.begin(), ctrls.end(), [](const CtrlEvent& a, const CtrlEvent& b) { return a.tick < b.tick; });
}

}  // namespace wavelark::model
