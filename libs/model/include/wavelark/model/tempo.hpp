#pragma once
// The tempo map: tempo changes and meter changes by tick, and the conversions
// between sample positions, ticks and bar/beat/tick positions.
//
// Tempo segment k runs from event k to event k + 1. Segment 0 starts at tick 0
// and sample 0 whatever tick the first event carries; each later segment starts
// where the one before reaches its event's tick. The conversions keep no cache:
// each call walks the lists from the first event and allocates nothing.
//
// The conversions never fail and never produce a non-finite value. A tempo
// outside 5..1000 bpm (only a damaged file holds one) is clamped into that
// range, a tempo that is not finite counts as 120, and a sample rate of 0
// gives position 0 and tick 0.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/model/types.hpp"

namespace wavelark::model {

inline constexpr double min_bpm = 5.0;
inline constexpr double max_bpm = 1000.0;
inline constexpr std::uint32_t max_meter_numerator = 64;

struct TempoEvent {
    std::int64_t tick = 0;
    double bpm = 120.0;  // quarter notes per minute

    friend bool operator==(const TempoEvent&, const TempoEvent&) = default;
};

struct MeterEvent {
    std::int64_t tick = 0;
    std::uint32_t numerator = 4;    // beats per bar
    std::uint32_t denominator = 4;  // note value of one beat

    // 3840 / denominator (0 counting as 1), at least 1.
    std::int64_t ticks_per_beat() const;
    // ticks_per_beat × numerator (0 counting as 1).
    std::int64_t ticks_per_bar() const;

    friend bool operator==(const MeterEvent&, const MeterEvent&) = default;
};

// Bars and beats count from 1 on the timeline, the tick from 0 within the beat;
// bars before the start are 0, -1 and so on.
struct BarBeatTick {
    std::int64_t bar = 1;
    std::int64_t beat = 1;
    std::int64_t tick = 0;

    friend bool operator==(const BarBeatTick&, const BarBeatTick&) = default;
};

// The error of tempo-map edits and of the time-format readers.
struct TimeError {
    struct Parse {
        std::string text;
        std::string format;  // the format's name, e.g. "Min:Secs" or "timecode"
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct InvalidSampleRate {
        std::uint32_t rate = 0;
        friend bool operator==(const InvalidSampleRate&, const InvalidSampleRate&) = default;
    };
    struct InvalidTempo {
        double bpm = 0;
        friend bool operator==(const InvalidTempo&, const InvalidTempo&) = default;
    };
    struct InvalidMeter {
        std::uint32_t numerator = 0;
        std::uint32_t denominator = 0;
        friend bool operator==(const InvalidMeter&, const InvalidMeter&) = default;
    };

    std::variant<Parse, InvalidSampleRate, InvalidTempo, InvalidMeter> value;

    // "cannot parse `{}` as a {} value", "invalid sample rate {}",
    // "invalid tempo {}", "invalid meter {}/{}".
    std::string message() const;

    friend bool operator==(const TimeError&, const TimeError&) = default;
};

// A number in decimal without exponent, with the fewest digits that read back
// to the same value: 1200, 2.5, inf, -inf, NaN.
std::string shortest_decimal(double value);

bool is_valid_tempo(double bpm);
bool is_valid_meter(std::uint32_t numerator, std::uint32_t denominator);

struct TempoMap {
    // A default-constructed map is the default map: 120 bpm and 4/4 at tick 0.
    std::vector<TempoEvent> tempos{TempoEvent{0, 120.0}};
    std::vector<MeterEvent> meters{MeterEvent{0, 4, 4}};

    static base::Result<TempoMap, TimeError> with_tempo_and_meter(double bpm, std::uint32_t numerator,
                                                                  std::uint32_t denominator);

    // Edits leave the map untouched when they fail.
    base::Result<void, TimeError> set_tempo_at(std::int64_t tick, double bpm);
    base::Result<void, TimeError> set_meter_at(std::int64_t tick, std::uint32_t numerator,
                                               std::uint32_t denominator);
    base::Result<void, TimeError> scale_tempos(double factor);

    // The last meter whose tick is at most t; the first when t lies before it;
    // 4/4 when there is none.
    MeterEvent meter_at_tick(std::int64_t tick) const;

    // The exact (unrounded) tick position of a sample; always finite.
    double exact_ticks_at_sample(std::int64_t position, std::uint32_t sample_rate) const;
    std::int64_t ticks_at_sample(std::int64_t position, std::uint32_t sample_rate) const;
    std::int64_t samples_at_tick(std::int64_t tick, std::uint32_t sample_rate) const;
    BarBeatTick bbt_at_tick(std::int64_t tick) const;
    std::int64_t bar_start_tick(std::int64_t bar) const;
    std::int64_t bbt_to_samples(const BarBeatTick& position, std::uint32_t sample_rate) const;

    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};

// One map's tempo segments worked out once, for converting many positions
// through that map: the same figures as the map's own conversions (to the
// last bit), each found by a binary search instead of a walk from the first
// event. Keeps no reference to the map.
class TempoSegments {
public:
    TempoSegments(const TempoMap& map, std::uint32_t sample_rate);

    // `TempoMap::exact_ticks_at_sample`, for a position that may lie between
    // samples.
    double ticks_at(double sample) const;
    // `TempoMap::samples_at_tick` before its rounding, for a tick that may
    // lie between ticks.
    double samples_at(double tick) const;

    std::int64_t ticks_at_sample(std::int64_t position) const;
    std::int64_t samples_at_tick(std::int64_t tick) const;

    // Samples per tick when one tempo holds everywhere (0 at a rate of 0);
    // nothing when the tempo changes.
    std::optional<double> constant_samples_per_tick() const;

private:
    struct Segment {
        double tick = 0;    // the event's tick (0 for segment 0)
        double sample = 0;  // where the segment starts
        double spt = 0;     // samples per tick
    };
    std::vector<Segment> segments_;
    bool zero_rate_ = false;
    // Events out of tick order (only a damaged file holds them): the
    // segments are then chosen by the map's own walk.
    bool ordered_ = true;
};

}  // namespace wavelark::model
