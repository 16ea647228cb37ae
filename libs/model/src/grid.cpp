/*
 * Turns a grid setting, one of notes, seconds, frames or samples, into sample positions on the
 * timeline. Everything rests on two steps: the length of one grid step at a position, and the
 * floor of a position to a line at or near it; snapping, stepping and listing lines combine the
 * two. Note grids go through the tempo map and restart at each bar, while the others are even
 * multiples counted from sample 0. Nothing is stored between calls, and sums and products saturate
 * instead of overflowing.
 */
#include "wavelark/model/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"

namespace wavelark::model {

using base::sat_add;
using base::sat_mul;
using base::sat_sub;

namespace {

struct NoteRow {
    std::int64_t ticks;  // 0 for a bar: measured by the meter
    std::string_view name;
};

// Indexed by the numeric value of NoteValue, so the rows must keep that enum's order. A quarter
// note is 960 ticks.
constexpr std::array<NoteRow, 7> note_rows{{
    {0, "1 bar"},
    {1920, "1/2 note"},
    {960, "1/4 note"},
    {480, "1/8 note"},
    {240, "1/16 note"},
    {120, "1/32 note"},
    {60, "1/64 note"},
}};

const NoteRow& note_row(NoteValue v) {
    const auto i = static_cast<std::size_t>(v);
    // A value outside the table reads as row 2, the quarter note.
    return note_rows[i < note_rows.size() ? i : 2];
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates towards zero, so a negative inexact quotient is lowered by one: -7 by 4
    // gives -2, not -1.
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// The tick at or before a sample position.
std::int64_t floor_tick(const TempoMap& map, std::int64_t p, std::uint32_t sample_rate) {
    return base::trunc_to_i64(std::floor(map.exact_ticks_at_sample(p, sample_rate)));
}

}  // namespace

std::string_view note_name(NoteValue value) { return note_row(value).name; }

std::int64_t note_step_ticks(const GridValue::Note& note, const MeterEvent& meter) {
    std::int64_t s = note.value == NoteValue::Bar ? meter.ticks_per_bar() : note_row(note.value).ticks;
    // Dotted and triplet may both apply: a quarter goes 960, 1440, then back to 960. The minimum
    // of 1 keeps the result usable as a divisor.
    if (note.dotted) s += s / 2;
    if (note.triplet) s = s * 2 / 3;
    return std::max<std::int64_t>(s, 1);
}

std::int64_t GridValue::length_samples(std::int64_t p, std::uint32_t sample_rate, const TempoMap& map,
                                       FrameRate rate) const {
    struct Visit {
        std::int64_t p;
        std::uint32_t sample_rate;
        const TempoMap& map;
        FrameRate rate;
        std::int64_t operator()(const Seconds& s) const {
            // A NaN would pass through the clamp unchanged.
            if (std::isnan(s.value)) return 1;
            const double secs = std::clamp(s.value, 0.00001, 3600.0);
            return base::round_to_i64(static_cast<double>(sample_rate) * secs);
        }
        std::int64_t operator()(const Frames& f) const {
            const std::int64_t n = std::clamp<std::int64_t>(f.value, 1, 1000000);
            const double per_frame = static_cast<double>(sample_rate) *
                                     static_cast<double>(frame_rate_denominator(rate)) /
                                     static_cast<double>(frame_rate_numerator(rate));
            // Rounded only after multiplying, so fractions of a sample per frame don't add up: at
            // 48000 Hz and 30000/1001 frames a second, ten frames are 16016 samples.
            return base::round_to_i64(static_cast<double>(n) * per_frame);
        }
        std::int64_t operator()(const Samples& s) const { return s.value; }
        std::int64_t operator()(const Note& n) const {
            const std::int64_t v = map.ticks_at_sample(p, sample_rate);
            const std::int64_t s = note_step_ticks(n, map.meter_at_tick(v));
            // The difference of two converted positions, so a tempo change inside the step counts.
            return sat_sub(map.samples_at_tick(sat_add(v, s), sample_rate), map.samples_at_tick(v, sample_rate));
        }
    };
    // At least one sample, since floor() divides by this and lines_between() advances by it.
    return std::max<std::int64_t>(std::visit(Visit{p, sample_rate, map, rate}, value), 1);
}

std::int64_t GridValue::floor(std::int64_t p, std::uint32_t sample_rate, const TempoMap& map, FrameRate rate) const {
    if (const auto* n = std::get_if<Note>(&value)) {
        const std::int64_t t = floor_tick(map, p, sample_rate);
        // Steps are counted from the bar's start. With dotted quarters in 4/4 the lines fall at
        // ticks 0, 1440 and 2880, then at 3840, the next bar.
        const std::int64_t b0 = map.bar_start_tick(map.bbt_at_tick(t).bar);
        const std::int64_t s = note_step_ticks(*n, map.meter_at_tick(b0));
        const std::int64_t line = sat_add(b0, sat_mul(s, floor_div(sat_sub(t, b0), s)));
        return map.samples_at_tick(line, sample_rate);
    }
    const std::int64_t l = length_samples(p, sample_rate, map, rate);
    return sat_mul(l, floor_div(p, l));
}

std::int64_t GridValue::snap(std::int64_t p, std::uint32_t sample_rate, const TempoMap& map, FrameRate rate) const {
    const std::int64_t a = floor(p, sample_rate, map, rate);
    std::int64_t b = sat_add(a, length_samples(a, sample_rate, map, rate));
    // A step from a bar's last line can overshoot the barline: 2880 + 1440 is 4320, which floors
    // back to 3840.
    if (const std::int64_t fb = floor(b, sample_rate, map, rate); fb > a) b = fb;
    // A tie goes to the earlier line.
    return sat_sub(b, p) < sat_sub(p, a) ? b : a;
}

std::int64_t GridValue::next_line(std::int64_t p, std::uint32_t sample_rate, const TempoMap& map,
                                  FrameRate rate) const {
    const std::int64_t b = sat_add(p, length_samples(p, sample_rate, map, rate));
    const std::int64_t fb = floor(b, sample_rate, map, rate);
    // With a 1000-sample grid, 500 steps to 1500 and floors to 1000. If flooring falls back to p
    // or before, the unfloored position is used.
    return fb > p ? fb : b;
}

std::vector<std::int64_t> GridValue::lines_between(std::int64_t start, std::int64_t end, std::uint32_t sample_rate,
                                                   const TempoMap& map, FrameRate rate,
                                                   std::size_t largest_count) const {
    std::vector<std::int64_t> lines;
    std::int64_t l = floor(start, sample_rate, map, rate);
    while (l < end && lines.size() < largest_count) {
        // The first floor can lie before the start; the range includes start but not end.
        if (l >= start) lines.push_back(l);
        std::int64_t next = sat_add(l, length_samples(l, sample_rate, map, rate));
        if (const std::int64_t fn = floor(next, sample_rate, map, rate); fn > l) next = fn;
        // Without this, a position saturated at the integer limit would repeat until the count ran
        // out.
        if (next <= l) break;
        l = next;
    }
    return lines;
}

std::string GridValue::label() const {
    struct Visit {
        std::string operator()(const Note& n) const {
            std::string s(note_name(n.value));
            if (n.dotted) s += " dotted";
            if (n.triplet) s += " triplet";
            return s;
        }
        std::string operator()(const Seconds& s) const { return fmt::format("{:.3f} sec", s.value); }
        std::string operator()(const Frames& f) const { return fmt::format("{} frame{}", f.value, f.value == 1 ? "" : "s"); }
        std::string operator()(const Samples& s) const { return fmt::format("{} samples", s.value); }
    };
    return std::visit(Visit{}, value);
}

}  // namespace wavelark::model
