#pragma once
// What the two clip tables share. Private to the engine library.

#include <cstdint>
#include <limits>

#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The clip acted on for a target id, taken for change.
inline model::Clip* target_clip_mut(model::Session& session, std::uint64_t id) {
    const auto found = session.find_clip_mut(id);
    return found ? found->clip : nullptr;
}

// A fresh clip-group id from the session's id counter (0 read as 1).
inline std::uint64_t new_group_id(model::Session& session) {
    const std::uint64_t id = session.next_id == 0 ? 1 : session.next_id;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    session.next_id = id == top ? top : id + 1;
    return id;
}

}  // namespace wavelark::engine
