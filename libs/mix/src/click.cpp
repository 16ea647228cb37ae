/*
 * Adds a metronome click to the main buffers for one block: a decaying sine of about 30 ms at each
 * beat that sounds within it. Nothing is carried from block to block. Each call searches the tempo
 * map for the beats near the block and computes tone and envelope from the distance to the beat,
 * so a click cut by a block's end goes on in the next block. The record-only flag is not consulted
 * by the render; a caller has to ask for it.
 */
#include "wavelark/mix/click.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "wavelark/base/numeric.hpp"

namespace wavelark::mix {

namespace {

// Made once, so a lookup never builds a key.
const std::string volume_key = "click.volume_db";
const std::string accent_note_key = "click.accent_note";
const std::string accent_velocity_key = "click.accent_velocity";
const std::string normal_note_key = "click.normal_note";
const std::string normal_velocity_key = "click.normal_velocity";
const std::string only_record_key = "click.only_during_record";

constexpr std::int64_t ticks_per_quarter = 960;
constexpr int max_beats = 4096;

// A missing or non-finite value gives the fallback; a finite one is clamped to lo..hi.
double setting(const model::Session& s, const std::string& key, double fallback, double lo, double hi) {
    const auto& values = s.edit.values;
    const auto it = values.find(key);
    if (it == values.end() || !std::isfinite(it->second)) return fallback;
    return std::clamp(it->second, lo, hi);
}

double bpm_of(const model::TempoEvent& e) { return e.bpm; }

// Samples of one tick under a tempo.
double samples_per_tick(double bpm, double rate) { return 60.0 * rate / (bpm * static_cast<double>(ticks_per_quarter)); }

// The first tempo applies from tick 0 whatever its own tick; each later event
// starts a segment at its tick. Without events: 120 bpm.
double samples_at(const model::TempoMap& map, std::int64_t tick, double rate) {
    const auto& tempos = map.tempos;
    if (tempos.empty()) return static_cast<double>(tick) * samples_per_tick(120.0, rate);
    double samples = 0.0;
    std::int64_t from = 0;
    double bpm = bpm_of(tempos.front());
    if (tick <= 0) return static_cast<double>(tick) * samples_per_tick(bpm, rate);
    for (std::size_t i = 1; i < tempos.size(); ++i) {
        // An event placed before its predecessor counts as a segment of no length, so positions
        // never run backwards and the later event's tempo wins.
        const std::int64_t at = std::max(tempos[i].tick, from);
        if (at >= tick) break;
        samples += static_cast<double>(at - from) * samples_per_tick(bpm, rate);
        from = at;
        bpm = bpm_of(tempos[i]);
    }
    return samples + static_cast<double>(tick - from) * samples_per_tick(bpm, rate);
}

// The inverse of samples_at, which must walk the segments by the same rules or beats would be
// missed. In the example there, sample 48000 gives 960 + 24000 / 50 = tick 1440.
double ticks_at(const model::TempoMap& map, std::int64_t sample, double rate) {
    const auto& tempos = map.tempos;
    const double s = static_cast<double>(sample);
    if (tempos.empty()) return s / samples_per_tick(120.0, rate);
    double bpm = bpm_of(tempos.front());
    if (sample <= 0) return s / samples_per_tick(bpm, rate);
    double done = 0.0;
    std::int64_t from = 0;
    for (std::size_t i = 1; i < tempos.size(); ++i) {
        const std::int64_t at = std::max(tempos[i].tick, from);
        const double length = static_cast<double>(at - from) * samples_per_tick(bpm, rate);
        if (done + length > s) break;
        done += length;
        from = at;
        bpm = bpm_of(tempos[i]);
    }
    return static_cast<double>(from) + (s - done) / samples_per_tick(bpm, rate);
}

// Rounded to a whole sample; false when it leaves the sample range. NaN is 0.
bool to_sample(double v, std::int64_t& out) {
    if (std::isnan(v)) {
        out = 0;
        return true;
    }
    v = std::round(v);
    // The bounds lie just inside the 64-bit range, since casting a double beyond it is undefined.
    if (!(v > -9.2e18 && v < 9.2e18)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

}  // namespace

ClickSettings click_settings(const model::Session& s) {
    ClickSettings c;
    c.volume_db = setting(s, volume_key, -6, -60, 12);
    c.accent_note = setting(s, accent_note_key, 84, 0, 127);
    // Velocities pass nearly unbounded here; click_track clamps them to 1..127.
    c.accent_velocity = setting(s, accent_velocity_key, 127, -1e300, 1e300);
    c.normal_note = setting(s, normal_note_key, 72, 0, 127);
    c.normal_velocity = setting(s, normal_velocity_key, 100, -1e300, 1e300);
    return c;
}

bool click_only_during_record(const model::Session& s) { return s.edit.flags.contains(only_record_key); }

void click_track(const model::Session& session, std::int64_t start, std::size_t n, std::span<Buffer> main) {
    const double rate = static_cast<double>(session.sample_rate);
    if (n == 0 || rate <= 0.0) return;
    const ClickSettings c = click_settings(session);
    const auto length = static_cast<std::int64_t>(0.03 * rate);
    if (length <= 0) return;
    const float gain = base::db_gain(static_cast<float>(c.volume_db));
    const std::int64_t end = base::sat_add(start, static_cast<std::int64_t>(n));
    const model::TempoMap& map = session.tempo;

    std::int64_t search;
    // Searches from one click length before the block, as a click begun there may still sound. One
    // tick more is taken off against rounding.
    if (!to_sample(ticks_at(map, base::sat_sub(start, length), rate), search)) return;
    const std::int64_t k0 = search < 1 ? -1 : search - 1;
    std::int64_t beat = k0 - map.bbt_at_tick(k0).tick;

    // The cap ends the loop even if the beat stops advancing.
    for (int count = 0; count < max_beats; ++count) {
        std::int64_t h;
        if (!to_sample(samples_at(map, beat, rate), h)) return;
        if (h >= end) return;
        if (base::sat_add(h, length) > start) {
            const bool accent = map.bbt_at_tick(beat).beat == 1;
            const double note = accent ? c.accent_note : c.normal_note;
            const double velocity = std::clamp(accent ? c.accent_velocity : c.normal_velocity, 1.0, 127.0);
            const double factor = std::pow(2.0, (note - 69.0) / 12.0);
            const float w = static_cast<float>(factor * 440.0 * 2.0 * std::numbers::pi / rate);
            const float amplitude = static_cast<float>(velocity / 127.0) * gain;
            // A click begun before the block is entered part way: a beat 100 samples before the
            // start begins at k = 100, offset 0.
            for (std::int64_t k = std::max<std::int64_t>(start - h, 0); k < length; ++k) {
                const std::int64_t offset = h + k - start;
                if (offset >= static_cast<std::int64_t>(n)) break;
                const float kf = static_cast<float>(k);
                const float tone = std::sin(kf * w);
                // Falls to about exp(-6), or -52 dB, at the click's end, so the cut is barely
                // audible.
                const float envelope = std::exp(-6.0f * kf / static_cast<float>(length));
                const float v = tone * envelope * amplitude;
                for (Buffer& b : main)
                    if (static_cast<std::size_t>(offset) < b.size()) b[static_cast<std::size_t>(offset)] += v;
            }
        }
        // The step is read again at each beat, so a meter change takes effect within a block.
        beat = base::sat_add(beat, map.meter_at_tick(beat).ticks_per_beat());
    }
}

}  // namespace wavelark::mix
