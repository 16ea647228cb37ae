#pragma once
// The edit grid and nudge step: a note length (following the tempo map), a
// time in seconds, a number of frames or a number of samples. Steps are at
// least one sample and every position sum saturates, so none of these fails.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "wavelark/model/tempo.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::model {

enum class NoteValue : std::uint8_t { Bar, Half, Quarter, Eighth, Sixteenth, ThirtySecond, SixtyFourth };

// "1 bar", "1/2 note", ... "1/64 note".
std::string_view note_name(NoteValue value);

namespace detail {

// GridValue::Note. It is defined outside GridValue because it is the variant's
// first alternative: inside the enclosing class GCC 12 does not yet see the
// member initializers, so GridValue would not be default-constructible.
struct GridNote {
    NoteValue value = NoteValue::Bar;
    bool dotted = false;
    bool triplet = false;
    friend bool operator==(const GridNote&, const GridNote&) = default;
};

}  // namespace detail

struct GridValue {
    using Note = detail::GridNote;
    struct Seconds {
        double value = 1.0;
        friend bool operator==(const Seconds&, const Seconds&) = default;
    };
    struct Frames {
        std::int64_t value = 1;
        friend bool operator==(const Frames&, const Frames&) = default;
    };
    struct Samples {
        std::int64_t value = 1;
        friend bool operator==(const Samples&, const Samples&) = default;
    };

    std::variant<Note, Seconds, Frames, Samples> value;

    static GridValue note(NoteValue v, bool dotted, bool triplet) { return {Note{v, dotted, triplet}}; }
    static GridValue seconds(double s) { return {Seconds{s}}; }
    static GridValue frames(std::int64_t n) { return {Frames{n}}; }
    static GridValue samples(std::int64_t n) { return {Samples{n}}; }

    // One grid step in samples at a position, at least 1.
    std::int64_t length_samples(std::int64_t position, std::uint32_t sample_rate, const TempoMap& map,
                                FrameRate rate) const;
    // The grid line at or before a position.
    std::int64_t floor(std::int64_t position, std::uint32_t sample_rate, const TempoMap& map,
                       FrameRate rate) const;
    // The nearest line; a tie goes to the earlier one.
    std::int64_t snap(std::int64_t position, std::uint32_t sample_rate, const TempoMap& map,
                      FrameRate rate) const;
    std::int64_t next_line(std::int64_t position, std::uint32_t sample_rate, const TempoMap& map,
                           FrameRate rate) const;
    // The lines in start..end (end excluded), at most `largest_count` of them.
    std::vector<std::int64_t> lines_between(std::int64_t start, std::int64_t end, std::uint32_t sample_rate,
                                            const TempoMap& map, FrameRate rate,
                                            std::size_t largest_count) const;
    // "1/8 note triplet", "0.500 sec", "24 frames", "1 samples".
    std::string label() const;

    friend bool operator==(const GridValue&, const GridValue&) = default;
};

// The tick step of a note grid value with `Bar` measured by the given meter; at least 1.
std::int64_t note_step_ticks(const GridValue::Note& note, const MeterEvent& meter);

}  // namespace wavelark::model
