/*
 * Edits lists of notes and controller events in place: snaps starts to a swung grid, rewrites
 * lengths and velocities and drops duplicates; it also splits notes by pitch into two new lists.
 * Each function works on its arguments alone and keeps no state between calls. Tick sums saturate
 * instead of overflowing, and the small helpers at the top bring results back into range, so an
 * edited length is at least 1 tick and an edited velocity lies in 1..127. The quantizer takes a
 * target from `swing_grid_point` and moves each note part of the way there; duration and velocity
 * edits pick one operation by visiting a variant.
 */
#include <algorithm>
#include <cmath>
#include <tuple>

#include <wavelark/base/numeric.hpp>
#include <wavelark/midi/notes.hpp>

namespace wavelark::midi {
namespace {

// The floor is 1 because a MIDI note-on with velocity 0 means note-off.
std::uint8_t clamp_velocity(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 1, 127)); }

std::int64_t at_least_one(std::int64_t length) { return std::max<std::int64_t>(length, 1); }

// Infinity gives 0 as NaN does, not 1; `std::clamp` alone would let NaN through.
float unit_or_zero(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Floor division for a positive divisor.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero: -1 / 240 is 0, and the correction makes it -1, so ticks
    // before 0 land in the right grid cell.
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Subtracting as unsigned keeps the full distance even between the two ends of the signed
    // range, where a signed difference would overflow.
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// How many kinds a controller event may have on one channel: 128
// controllers, pitch bend, channel pressure, 128 poly pressures, program.
constexpr std::size_t kinds_per_channel = 128 + 1 + 1 + 128 + 1;

std::size_t ctrl_slot(const CtrlEvent& e) {
    struct Index {
        std::size_t operator()(const model::CtrlKind::Cc& k) const { return k.number & 0x7F; }
        std::size_t operator()(const model::CtrlKind::PitchBend&) const { return 128; }
        std::size_t operator()(const model::CtrlKind::ChannelPressure&) const { return 129; }
        std::size_t operator()(const model::CtrlKind::PolyPressure& k) const { return 130 + (k.note & 0x7F); }
        std::size_t operator()(const model::CtrlKind::Program&) const { return 258; }
    };
    // The masks keep the slot inside the table even for an out-of-range channel or number, so two
    // different targets can share a slot and a hit must be confirmed with `same_target`.
    // Controller 7 on channel 2 gives 2 * 259 + 7 = 525.
    return std::size_t{e.channel & 0x0Fu} * kinds_per_channel + std::visit(Index{}, e.kind.value);
}

bool same_target(const CtrlEvent& a, const CtrlEvent& b) { return a.channel == b.channel && a.kind == b.kind; }

}  // namespace

std::int64_t swing_grid_point(std::int64_t tick, std::int64_t grid, float swing) {
    grid = std::max<std::int64_t>(grid, 1);
    // Odd grid points are delayed by up to a third of the grid: at grid 240 and swing 1 the offset
    // is 80, so the point at 240 moves to 320, two thirds of the way from 0 to 480.
    const double exact = static_cast<double>(grid) * static_cast<double>(swing) / 3.0;
    const std::int64_t offset = std::isfinite(exact) ? base::round_to_i64(exact) : 0;
    const std::int64_t f = floor_div(base::sat_add(tick, grid / 2), grid);
    const auto point = [&](std::int64_t index) {
        const std::int64_t p = base::sat_mul(index, grid);
        return (index & 1) != 0 ? base::sat_add(p, offset) : p;
    };
    // Swing moves the odd points, so the nearest straight point need not be the nearest swung one;
    // both neighbours are measured too.
    const std::int64_t before = point(base::sat_sub(f, 1)), here = point(f), after = point(base::sat_add(f, 1));
    const std::uint64_t d_before = distance(before, tick), d_here = distance(here, tick),
                        d_after = distance(after, tick);
    // Ties go to the earlier point. With grid 240 and swing 1, tick 400 is 80 from both 320 and
    // 480, and 320 is returned.
    if (d_after < d_here && d_after < d_before) return after;
    if (d_here < d_before) return here;
    return before;
}

void quantize_notes(std::vector<Note>& notes, const QuantizeOptions& options) {
    if (options.grid < 1) return;
    const double strength = unit_or_zero(options.strength);
    const float swing = unit_or_zero(options.swing);
    for (Note& n : notes) {
        const std::int64_t target = swing_grid_point(n.start, options.grid, swing);
        // At strength 0.5 and grid 240 without swing, a note at 100 has target 0, moves by -50 and
        // ends up at 50.
        const double move = static_cast<double>(base::sat_sub(target, n.start)) * strength;
        n.start = base::sat_add(n.start, base::round_to_i64(move));
        n.length = at_least_one(n.length);
    }
}

void change_durations(std::vector<Note>& notes, const DurationChange& change) {
    struct Apply {
        std::vector<Note>& notes;
        void operator()(const DurationChange::Set& c) const {
            for (Note& n : notes) n.length = at_least_one(c.ticks);
        }
        void operator()(const DurationChange::Add& c) const {
            for (Note& n : notes) n.length = at_least_one(base::sat_add(n.length, c.ticks));
        }
        void operator()(const DurationChange::Scale& c) const {
            if (!std::isfinite(c.factor)) return;
            for (Note& n : notes) {
                const double scaled = static_cast<double>(n.length) * static_cast<double>(c.factor);
                n.length = std::isfinite(scaled) ? at_least_one(base::round_to_i64(scaled)) : 1;
            }
        }
        void operator()(const DurationChange::Legato& c) const {
            std::vector<std::int64_t> starts;
            starts.reserve(notes.size());
            for (const Note& n : notes) starts.push_back(n.start);
            std::sort(starts.begin(), starts.end());
            // Distinct starts make the notes of a chord share one next start instead of ending on
            // each other.
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            for (Note& n : notes) {
                // Finds the first start strictly after this note's. With starts 0 and 480 and a
                // gap of 10, the note at 0 gets length 470; notes at the last start keep their
                // length.
                const auto next = std::upper_bound(starts.begin(), starts.end(), n.start);
                if (next != starts.end())
                    n.length = at_least_one(base::sat_sub(base::sat_sub(*next, c.gap), n.start));
            }
        }
    };
    std::visit(Apply{notes}, change.value);
}

void change_velocities(std::vector<Note>& notes, const VelocityChange& change) {
    struct Apply {
        std::vector<Note>& notes;
        void operator()(const VelocityChange::Set& c) const {
            for (Note& n : notes) n.velocity = clamp_velocity(c.velocity);
        }
        void operator()(const VelocityChange::Add& c) const {
            for (Note& n : notes) n.velocity = clamp_velocity(std::int64_t{n.velocity} + c.amount);
        }
        void operator()(const VelocityChange::Scale& c) const {
            if (!std::isfinite(c.factor)) return;
            for (Note& n : notes)
                n.velocity = clamp_velocity(base::round_to_i64(static_cast<double>(n.velocity) * static_cast<double>(c.factor)));
        }
        void operator()(const VelocityChange::Limit& c) const {
            // The limits may come in either order; `std::clamp` requires low not to exceed high.
            const std::int32_t low = std::min(c.min, c.max), high = std::max(c.min, c.max);
            for (Note& n : notes) n.velocity = clamp_velocity(std::clamp<std::int32_t>(n.velocity, low, high));
        }
    };
    std::visit(Apply{notes}, change.value);
}

std::size_t remove_duplicates(Sequence& sequence) {
    auto& notes = sequence.notes;
    auto& ctrls = sequence.ctrls;
    const std::size_t before = notes.size() + ctrls.size();

    // Longest first within one start, pitch and channel, so it is the one kept.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        // The swapped `length` operands sort lengths descending, and among equal lengths the
        // stable sort leaves the earlier note in front.
        return std::tie(a.start, a.pitch, a.channel, b.length) < std::tie(b.start, b.pitch, b.channel, a.length);
    });
    notes.erase(std::unique(notes.begin(), notes.end(),
                            [](const Note& a, const Note& b) {
                                return a.start == b.start && a.pitch == b.pitch && a.channel == b.channel;
                            }),
                notes.end());

    // Within one tick, the first event of a channel and kind stays where it is
    // and takes the last value; `slot` remembers where it went, stamped with
    // the start of its tick's run so it needs no clearing between ticks.
    std::stable_sort(ctrls.begin(), ctrls.end(), [](const CtrlEvent& a, const CtrlEvent& b) { return a.tick < b.tick; });
    struct Slot {
        std::size_t run = ~std::size_t{0};
        std::size_t kept = 0;
    };
    std::vector<Slot> slots(16 * kinds_per_channel);
    std::size_t kept = 0, run = 0;
    for (std::size_t i = 0; i < ctrls.size(); ++i) {
        // `run` is the output index where this tick's events begin. The first event of a tick is
        // kept, so each tick has a larger `run` than the last and old stamps cannot match.
        if (kept == 0 || ctrls[i].tick != ctrls[kept - 1].tick) run = kept;
        Slot& slot = slots[ctrl_slot(ctrls[i])];
        std::size_t match = kept;
        if (slot.run == run) {
            if (same_target(ctrls[slot.kept], ctrls[i])) {
                match = slot.kept;
            } else {  // channel or number out of range: the slot is shared, so look
                for (std::size_t j = run; j < kept && match == kept; ++j)
                    if (same_target(ctrls[j], ctrls[i])) match = j;
            }
        }
        if (match != kept) {
            ctrls[match].value = ctrls[i].value;
            continue;
        }
        slot = {run, kept};
        // `kept` is at most `i`, so compacting in place overwrites no event that is still to be
        // read.
        ctrls[kept++] = ctrls[i];
    }
    ctrls.resize(kept);

    sequence.sort();
    return before - (notes.size() + ctrls.size());
}

std::pair<std::vector<Note>, std::vector<Note>> partition_by_pitch(const std::vector<Note>& notes, std::uint8_t low,
                                                                    std::uint8_t high) {
    std::pair<std::vector<Note>, std::vector<Note>> out;
    // Both bounds are inclusive and each list keeps the input order; when `low` exceeds `high`,
    // every note goes to the second list.
    for (const Note& n : notes) (n.pitch >= low && n.pitch <= high ? out.first : out.second).push_back(n);
    return out;
}

}  // namespace wavelark::midi
