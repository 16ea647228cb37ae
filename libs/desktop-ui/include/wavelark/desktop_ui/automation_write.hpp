#pragma once
// The automation write pass: while playing, tracks whose volume lane writes
// record their current volume, at most once per 20 ms of transport
// movement. All points of one pass of the transport, and the fader moves
// it records, are one undo step.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "wavelark/desktop_ui/edit_gesture.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

struct AutomationWrite {
    // Tracks that wrote during this pass of the transport (latch modes keep writing).
    std::set<std::uint64_t> touched;
    // The transport position of the last points, or no_position.
    std::int64_t position = no_position;
    // The undo step the pass's points went into, while the pass lasts: a
    // command between two frames (the stop, a locate) ends the merge, and
    // the pass takes its step up again while that step is still the newest.
    engine::SessionSnapshot step;
};

struct AutomationTarget {
    std::uint64_t track = 0;
    float volume_db = 0.0f;
};
std::optional<AutomationTarget> automation_target(const model::Track& track, bool touching,
                                                  std::optional<std::uint64_t> dragged,
                                                  const std::set<std::uint64_t>& touched);
// The points of one frame, sent as steps of one merged gesture; a header
// fader the frame's gesture drags decides the touch modes.
void automation_write_pass(AutomationWrite& write, const FrameContext& frame, CommandSink& sink);
// The merge key of a move of this track's volume fader or value. While the
// transport plays and the pass records the track's volume, the move is part
// of the pass and its undo step; otherwise it is a gesture of its own.
std::string volume_move_key(const FrameContext& frame, const model::Track& track);
// Forgets the pass in progress (another session, the waveform editor).
void reset_automation_write(AutomationWrite& write);

}  // namespace wavelark::desktop_ui
