#include "wavelark/dsp/instrument.hpp"

#include "synth.hpp"
#include "wavelark/base/log.hpp"

namespace wavelark::dsp {

void NoteQueue::push(const NoteEvent& event) {
    if (events_.size() >= note_queue_capacity) {
        // On the audio thread the facade keeps this in the realtime slot.
        base::log_warn(detail::synth_log_target, "instrument event queue full; dropping event");
        return;
    }
    events_.push_back(event);
}

std::size_t NoteQueue::take(std::array<NoteEvent, note_queue_capacity>& out) {
    const std::size_t n = std::min(events_.size(), note_queue_capacity);
    // Insertion sort: stable, no allocation, at most 512 events.
    for (std::size_t i = 0; i < n; ++i) {
        const NoteEvent e = events_[i];
        std::size_t j = i;
        while (j > 0 && out[j - 1].offset > e.offset) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = e;
    }
    events_.clear();
    return n;
}

}  // namespace wavelark::dsp
