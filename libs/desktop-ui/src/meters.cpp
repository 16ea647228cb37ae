// Meter ballistics (meter_bank.hpp).

#include <algorithm>
#include <cmath>

#include "wavelark/desktop_ui/meter_bank.hpp"

namespace wavelark::desktop_ui {

namespace {

// Turns raw meter readings into what the display shows: levels that jump up at once and fall
// gradually, peak holds and a latched clip flag. While a playback link exists, update_meters
// refreshes the cached readings at a limited rate and runs the ballistics on each call.
// decay_meters takes no readings and just lets the shown values fall.
constexpr float display_floor = 0.00001f;
constexpr float hold_seconds = 2.0f;
constexpr float clip_threshold = 1.0f;

// Repeated multiplication only creeps towards zero, so tiny values are cut to exactly zero.
float floored(float v) { return v < display_floor ? 0.0f : v; }

void decay_record(MeterDisplay& d, float y, float dt) {
    for (float& level : d.level) level = level <= 0.0f ? 0.0f : floored(y * level);
    if (d.hold[0] <= 0.0f) {
        d.hold[0] = 0.0f;
        d.hold_age = 0.0f;
    }
    if (d.hold[1] <= 0.0f) {
        d.hold[1] = 0.0f;
        d.hold_age = 0.0f;
    }
    d.hold_age += dt;
    // The age is not reset here, so the holds keep following the levels on later calls.
    if (d.hold_age > hold_seconds) {
        d.hold[0] = d.level[0];
        d.hold[1] = d.level[1];
    }
    d.third = d.third < 0.0f ? 0.0f : y * d.third;
}

}  // namespace

// The fall is 26 dB per second: a dt of 0.05 gives the gain for -1.3 dB.
float meter_fall_factor(double dt) { return static_cast<float>(base::db_gain(-26.0 * dt)); }

void update_meter_record(MeterDisplay& d, float l, float r, float third, float w, float dt, bool master) {
    const float raw[2] = {l, r};
    for (int c = 0; c < 2; ++c) {
        const float x = raw[c];
        // The fall stops at the reading: 0.8 with w 0.5 and x 0.6 gives 0.6, not 0.4.
        d.level[c] = floored(d.level[c] <= x ? x : std::max(w * d.level[c], x));
        if (d.hold[c] <= x) {
            d.hold[c] = x;
            d.hold_age = 0.0f;
        }
    }
    // Nothing here lowers the flag; it stays until clear_clip_indicators or reset_meters.
    if (l >= clip_threshold || r >= clip_threshold) d.clip = true;
    d.hold_age += dt;
    if (d.hold_age > hold_seconds) {
        d.hold[0] = d.level[0];
        d.hold[1] = d.level[1];
    }
    if (master) d.third = d.third < 0.0f ? 0.0f : w * d.third;
    else d.third = d.third < third ? third : w * d.third;
}

void update_meters(MeterBank& bank, PlaybackLink* playback, double now, bool fast, double dt) {
    if (!playback) return;
    const double interval = fast ? 1.0 / 60.0 : 0.05;
    // Between reads the cached levels are applied again, so the fall stays smooth.
    if (now - bank.last_read >= interval) {
        playback->read_meters(bank.levels);
        bank.last_read = now;
    }
    const float w = meter_fall_factor(dt);
    const auto fdt = static_cast<float>(dt);
    for (const auto& [id, lv] : bank.levels.tracks)
        update_meter_record(bank.display[id], lv.left, lv.right, lv.third, w, fdt, false);
    update_meter_record(bank.master, bank.levels.master_left, bank.levels.master_right, 0.0f, w, fdt, true);
}

void decay_meters(MeterBank& bank, double dt) {
    const float y = meter_fall_factor(dt);
    const auto fdt = static_cast<float>(dt);
    for (auto& [id, d] : bank.display) decay_record(d, y, fdt);
    decay_record(bank.master, y, fdt);
}

void clear_clip_indicators(MeterBank& bank) {
    for (auto& [id, d] : bank.display) d.clip = false;
    bank.master.clip = false;
}

void reset_meters(MeterBank& bank) {
    bank.display.clear();
    bank.master = MeterDisplay{};
}

}  // namespace wavelark::desktop_ui
