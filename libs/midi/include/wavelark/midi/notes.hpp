#pragma once
// Operations on the notes and controller events of a MIDI clip's sequence.
// They work in place, never fail and never leave a value out of its range:
// tick sums saturate, lengths stay at 1 or more, velocities at 1..127.
// Only `remove_duplicates` (and `Sequence::sort`) reorders; callers of the
// others restore the canonical order with `Sequence::sort` afterwards.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include <wavelark/model/sequence.hpp>

namespace wavelark::midi {

using model::CtrlEvent;
using model::CtrlKind;
using model::Note;
using model::Sequence;

struct QuantizeOptions {
    std::int64_t grid = 240;  // ticks; below 1 leaves the notes alone
    float strength = 1.0f;    // 0..1
    float swing = 0.0f;       // 0..1; 1 moves off-beats to the triplet position
};

struct DurationChange {
    struct Set {
        std::int64_t ticks = 1;
    };
    struct Add {
        std::int64_t ticks = 0;
    };
    struct Scale {
        float factor = 1.0f;
    };
    struct Legato {  // each note reaches the next later start, less the gap
        std::int64_t gap = 0;
    };
    std::variant<Set, Add, Scale, Legato> value;
};

struct VelocityChange {
    struct Set {
        std::int32_t velocity = 100;
    };
    struct Add {
        std::int32_t amount = 0;
    };
    struct Scale {
        float factor = 1.0f;
    };
    struct Limit {  // the bounds may come in either order
        std::int32_t min = 1;
        std::int32_t max = 127;
    };
    std::variant<Set, Add, Scale, Limit> value;
};

// The grid point `tick` is quantised to: the nearest of the three grid points
// around it, odd grid points moved later by grid × swing ÷ 3; ties go to the
// earlier point. `grid` must be 1 or more.
std::int64_t swing_grid_point(std::int64_t tick, std::int64_t grid, float swing);

// Moves each start toward its grid point by `strength`; lengths are kept, so
// ends move with the starts. Controller events are not moved.
void quantize_notes(std::vector<Note>& notes, const QuantizeOptions& options);

void change_durations(std::vector<Note>& notes, const DurationChange& change);

void change_velocities(std::vector<Note>& notes, const VelocityChange& change);

// Keeps the longest of notes with equal start, pitch and channel, and one
// controller event per tick, channel and kind (the last value wins at the
// first one's place); restores the canonical order. Returns how many notes
// and events went.
std::size_t remove_duplicates(Sequence& sequence);

// The notes with low <= pitch <= high, then the others, each in input order.
std::pair<std::vector<Note>, std::vector<Note>> partition_by_pitch(const std::vector<Note>& notes, std::uint8_t low,
                                                                    std::uint8_t high);

}  // namespace wavelark::midi
