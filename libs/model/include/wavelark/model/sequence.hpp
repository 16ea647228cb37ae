#pragma once
// MIDI sequences: the notes and controller events of a MIDI clip, in ticks
// from the clip's start. The records store the full width of each field and
// do not clamp to MIDI's ranges; the commands that create them do.

#include <cstdint>
#include <variant>
#include <vector>

namespace wavelark::model {

struct Note {
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
    std::uint8_t release_velocity = 0;
    std::uint8_t channel = 0;
    std::int64_t start = 0;
    std::int64_t length = 1;

    friend bool operator==(const Note&, const Note&) = default;
};

namespace detail {

// CtrlKind::Cc. It is defined outside CtrlKind because it is the variant's
// first alternative: inside the enclosing class GCC 12 does not yet see the
// member initializer, so the variant (and every record holding a CtrlKind)
// would not be default-constructible.
struct CtrlCc {
    std::uint8_t number = 0;  // controller 0..127
    friend bool operator==(const CtrlCc&, const CtrlCc&) = default;
};

}  // namespace detail

struct CtrlKind {
    using Cc = detail::CtrlCc;
    struct PitchBend {  // value -8192..8191, 0 the centre
        friend bool operator==(const PitchBend&, const PitchBend&) = default;
    };
    struct ChannelPressure {
        friend bool operator==(const ChannelPressure&, const ChannelPressure&) = default;
    };
    struct PolyPressure {
        std::uint8_t note = 0;
        friend bool operator==(const PolyPressure&, const PolyPressure&) = default;
    };
    struct Program {
        friend bool operator==(const Program&, const Program&) = default;
    };

    std::variant<Cc, PitchBend, ChannelPressure, PolyPressure, Program> value;

    static CtrlKind cc(std::uint8_t number) { return {Cc{number}}; }
    static CtrlKind pitch_bend() { return {PitchBend{}}; }
    static CtrlKind channel_pressure() { return {ChannelPressure{}}; }
    static CtrlKind poly_pressure(std::uint8_t note) { return {PolyPressure{note}}; }
    static CtrlKind program() { return {Program{}}; }

    friend bool operator==(const CtrlKind&, const CtrlKind&) = default;
};

struct CtrlEvent {
    std::int64_t tick = 0;
    std::uint8_t channel = 0;
    CtrlKind kind;
    std::int32_t value = 0;

    friend bool operator==(const CtrlEvent&, const CtrlEvent&) = default;
};

struct Sequence {
    std::vector<Note> notes;
    std::vector<CtrlEvent> ctrls;

    // Canonical order, stable: notes by start, pitch, channel, length, velocity;
    // events by tick.
    void sort();

    friend bool operator==(const Sequence&, const Sequence&) = default;
};

}  // namespace wavelark::model
