#pragma once
// The meters as drawn: one record per track and the master's, fed from the
// levels the playback side publishes. Instant rise, 26 dB/s fall, 2 s peak
// hold, latched clip. Runs every frame over every track; allocates nothing
// once the records exist.

#include <cstdint>
#include <limits>
#include <map>

#include "wavelark/desktop_ui/playback_link.hpp"

namespace wavelark::desktop_ui {

// One meter as drawn: displayed levels, peak holds, hold age, third value
// and the latched clip indicator.
struct MeterDisplay {
    float level[2] = {0.0f, 0.0f};
    float hold[2] = {0.0f, 0.0f};
    float hold_age = 0.0f;
    float third = 0.0f;
    bool clip = false;
    friend bool operator==(const MeterDisplay&, const MeterDisplay&) = default;
};

struct MeterBank {
    // The last levels read from the playback side.
    MeterLevels levels;
    std::map<std::uint64_t, MeterDisplay> display;
    MeterDisplay master;
    // Toolkit time of the last read.
    double last_read = -std::numeric_limits<double>::infinity();
};

// Reads the levels (every 1/60 s when `fast`, else every 50 ms, at toolkit
// time `now`) and moves every record by `dt` seconds.
void update_meters(MeterBank& bank, PlaybackLink* playback, double now, bool fast, double dt);
// Lets every record fall by `dt` seconds (nothing is playing).
void decay_meters(MeterBank& bank, double dt);
// Every record forgets its clip.
void clear_clip_indicators(MeterBank& bank);
// Every record goes (another session).
void reset_meters(MeterBank& bank);
// The update rule of one record for raw (l, r, third); `master` lets the
// third value only fall.
void update_meter_record(MeterDisplay& d, float l, float r, float third, float w, float dt, bool master);
// The factor of a 26 dB/s fall over `dt` seconds.
float meter_fall_factor(double dt);

}  // namespace wavelark::desktop_ui
