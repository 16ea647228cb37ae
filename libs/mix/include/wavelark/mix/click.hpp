#pragma once
// The metronome of the live mix: a 30 ms decaying sine on every beat, higher
// and louder on the first beat of a bar, added into the main buffers. It keeps
// no state: each block finds the beats that sound in it, so a click cut by a
// block edge continues in the next. Realtime-safe: no allocation.

#include <cstdint>
#include <span>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::mix {

// The "click." settings after defaults and clamping.
struct ClickSettings {
    double volume_db = -6;
    double accent_note = 84;
    double accent_velocity = 127;
    double normal_note = 72;
    double normal_velocity = 100;
};
ClickSettings click_settings(const model::Session& session);

// The edit flag that limits the click to recording.
bool click_only_during_record(const model::Session& session);

// Adds the click sounding in [start, start + n) to every main buffer.
void click_track(const model::Session& session, std::int64_t start, std::size_t n, std::span<Buffer> main);

}  // namespace wavelark::mix
