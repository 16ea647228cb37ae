/*
 * Converts between ticks, samples and bar/beat positions, and edits the tempo and meter lists
 * behind those conversions. Tempo events split the timeline into segments of constant samples per
 * tick; meter events split it into runs of equal bars. The map's own conversions walk the lists on
 * each call, while TempoSegments sums the segments once and then searches them, and must be built
 * again after a tempo edit. Bars are counted with saturating integers and samples with doubles
 * rounded at the end. The edits refuse values out of range, yet the conversions also cope with
 * such values already in a map.
 */
#include "wavelark/model/tempo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"

namespace wavelark::model {

using base::sat_add;
using base::sat_mul;
using base::sat_sub;

namespace {

constexpr MeterEvent common_time{0, 4, 4};

// The meters to walk: an empty list counts as 4/4 from tick 0.
std::span<const MeterEvent> meters_or_common(const std::vector<MeterEvent>& meters) {
    // The span refers to the constant or to the caller's vector, so it must not outlive the
    // latter. It has at least one element, which the walks below rely on.
    if (meters.empty()) return {&common_time, 1};
    return meters;
}

// The tempo a conversion uses. A damaged file can hold 0, a negative or a
// non-finite tempo; dividing by it would give infinite positions, so such
// values are taken into the range the edits accept.
double effective_bpm(double bpm) {
    // Tested before the clamp, because std::clamp hands a NaN back unchanged.
    if (!std::isfinite(bpm)) return 120.0;
    return std::clamp(bpm, min_bpm, max_bpm);
}

double samples_per_tick(double bpm, std::uint32_t sample_rate) {
    // At 48000 and 120 bpm a quarter lasts 24000 samples, and this is that figure divided by the
    // ticks of a quarter.
    return static_cast<double>(sample_rate) * 60.0 / (effective_bpm(bpm) * static_cast<double>(TICKS_PER_QUARTER));
}

// Rounds up, so that a bar cut short by a meter change counts as a bar: 5 ticks in bars of 4 give
// 2. The divisor must be positive, which ticks_per_bar ensures.
std::int64_t ceil_div_nonneg(std::int64_t a, std::int64_t b) {
    if (a <= 0) return 0;
    return a / b + (a % b != 0 ? 1 : 0);
}

// The meter that counts bars before the timeline start: the last meter at
// tick 0 or earlier, else the first.
const MeterEvent& meter_before_start(std::span<const MeterEvent> meters) {
    const MeterEvent* chosen = &meters.front();
    for (const auto& m : meters)
        if (m.tick <= 0) chosen = &m;
    return *chosen;
}

}  // namespace

std::int64_t MeterEvent::ticks_per_beat() const {
    // A zero denominator is read as 1, and the result is kept at 1 or more, since bar and beat
    // lengths serve as divisors in bbt_at_tick.
    const std::int64_t d = denominator == 0 ? 1 : denominator;
    return std::max<std::int64_t>(TICKS_PER_WHOLE / d, 1);
}

std::int64_t MeterEvent::ticks_per_bar() const {
    const std::int64_t n = numerator == 0 ? 1 : numerator;
    return ticks_per_beat() * n;
}

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation writes no exponent, so the largest double needs 309 digits; the buffer leaves
    // room for that and for the smallest fractions.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string TimeError::message() const {
    struct Visit {
        std::string operator()(const Parse& e) const {
            return fmt::format("cannot parse `{}` as a {} value", e.text, e.format);
        }
        std::string operator()(const InvalidSampleRate& e) const { return fmt::format("invalid sample rate {}", e.rate); }
        std::string operator()(const InvalidTempo& e) const { return "invalid tempo " + shortest_decimal(e.bpm); }
        std::string operator()(const InvalidMeter& e) const {
            return fmt::format("invalid meter {}/{}", e.numerator, e.denominator);
        }
    };
    return std::visit(Visit{}, value);
}

bool is_valid_tempo(double bpm) { return std::isfinite(bpm) && bpm >= min_bpm && bpm <= max_bpm; }

bool is_valid_meter(std::uint32_t numerator, std::uint32_t denominator) {
    // Clearing the lowest set bit leaves 0 for a power of two alone: 8 & 7 is 0, 6 & 5 is 4. Zero
    // would pass that test and is excluded first.
    const bool power_of_two = denominator != 0 && (denominator & (denominator - 1)) == 0;
    return numerator >= 1 && numerator <= max_meter_numerator && power_of_two && denominator <= 64;
}

base::Result<TempoMap, TimeError> TempoMap::with_tempo_and_meter(double bpm, std::uint32_t numerator,
                                                                 std::uint32_t denominator) {
    if (!is_valid_tempo(bpm)) return base::fail(TimeError{TimeError::InvalidTempo{bpm}});
    TempoMap map;
    map.tempos.front().bpm = bpm;
    // Tick 0 is a bar start under whatever meter the fresh map has, so the new meter lands exactly
    // there.
    if (auto r = map.set_meter_at(0, numerator, denominator); !r) return base::fail(r.error());
    return map;
}

// Expects the list sorted by tick and keeps it so. A negative tick is moved to 0, and an event
// already on the tick is overwritten, so no second one is added there.
base::Result<void, TimeError> TempoMap::set_tempo_at(std::int64_t tick, double bpm) {
    if (!is_valid_tempo(bpm)) return base::fail(TimeError{TimeError::InvalidTempo{bpm}});
    tick = std::max<std::int64_t>(tick, 0);
    auto it = std::lower_bound(tempos.begin(), tempos.end(), tick,
                               [](const TempoEvent& e, std::int64_t t) { return e.tick < t; });
    if (it != tempos.end() && it->tick == tick)
        it->bpm = bpm;
    else
        tempos.insert(it, TempoEvent{tick, bpm});
    return {};
}

base::Result<void, TimeError> TempoMap::set_meter_at(std::int64_t tick, std::uint32_t numerator,
                                                     std::uint32_t denominator) {
    if (!is_valid_meter(numerator, denominator))
        return base::fail(TimeError{TimeError::InvalidMeter{numerator, denominator}});
    // A meter may change only at a bar line, so the tick is moved back to the start of its bar,
    // counted with the meters as they are before the edit. A tick in the middle of bar 3 puts the
    // change at the start of bar 3.
    const std::int64_t at = tick <= 0 ? 0 : bar_start_tick(bbt_at_tick(tick).bar);
    auto it = std::lower_bound(meters.begin(), meters.end(), at,
                               [](const MeterEvent& e, std::int64_t t) { return e.tick < t; });
    if (it != meters.end() && it->tick == at) {
        it->numerator = numerator;
        it->denominator = denominator;
    } else {
        meters.insert(it, MeterEvent{at, numerator, denominator});
    }
    return {};
}

base::Result<void, TimeError> TempoMap::scale_tempos(double factor) {
    // All results are checked before the first is stored, so a factor that pushes one tempo out of
    // range leaves the whole map unchanged.
    for (const auto& e : tempos)
        if (const double b = e.bpm * factor; !is_valid_tempo(b)) return base::fail(TimeError{TimeError::InvalidTempo{b}});
    for (auto& e : tempos) e.bpm *= factor;
    return {};
}

// The last listed event at or before the tick; ahead of them all, the first meter applies.
MeterEvent TempoMap::meter_at_tick(std::int64_t tick) const {
    if (meters.empty()) return common_time;
    const MeterEvent* chosen = &meters.front();
    for (const auto& m : meters)
        if (m.tick <= tick) chosen = &m;
    return *chosen;
}

// Adds up the length of each segment to find the sample where the next tempo starts, then measures
// from the last start not after the position. With 120 bpm for one quarter and 60 bpm after it at
// 48000, the second segment starts at sample 24000, and position 72000 lies 48000 samples further,
// one more quarter: two quarters in all.
double TempoMap::exact_ticks_at_sample(std::int64_t position, std::uint32_t sample_rate) const {
    // No time passes at a rate of 0; every position is tick 0.
    if (sample_rate == 0) return 0.0;
    const double p = static_cast<double>(position);
    if (tempos.empty()) return p / samples_per_tick(120.0, sample_rate);
    double seg_start_sample = 0;
    double seg_start_tick = 0;
    // The first event's own tick is not used: its tempo holds from tick 0 and also extends
    // backwards to negative positions.
    double seg_spt = samples_per_tick(tempos[0].bpm, sample_rate);
    double start = 0;
    double prev_tick = 0;
    for (std::size_t k = 1; k < tempos.size(); ++k) {
        const double spt_before = samples_per_tick(tempos[k - 1].bpm, sample_rate);
        const double tick_k = static_cast<double>(tempos[k].tick);
        start += (tick_k - prev_tick) * spt_before;
        prev_tick = tick_k;
        if (start <= p) {
            seg_start_sample = start;
            seg_start_tick = tick_k;
            seg_spt = samples_per_tick(tempos[k].bpm, sample_rate);
        } else if (k == 1) {
            break;  // before the second event: segment 0
        }
    }
    const double t = seg_start_tick + (p - seg_start_sample) / seg_spt;
    return std::isfinite(t) ? t : 0.0;
}

std::int64_t TempoMap::ticks_at_sample(std::int64_t position, std::uint32_t sample_rate) const {
    return base::round_to_i64(exact_ticks_at_sample(position, sample_rate));
}

std::int64_t TempoMap::samples_at_tick(std::int64_t tick, std::uint32_t sample_rate) const {
    if (sample_rate == 0) return 0;
    const double t = static_cast<double>(tick);
    if (tempos.empty()) return base::round_to_i64(t * samples_per_tick(120.0, sample_rate));
    // The first tempo covers everything up to the second event, negative ticks included.
    if (tempos.size() == 1 || tick <= tempos[1].tick)
        return base::round_to_i64(t * samples_per_tick(tempos[0].bpm, sample_rate));
    double acc = 0;
    double seg_tick = 0;
    std::size_t k = 0;
    // A tick exactly on an event ends the earlier segment; the sum is the same as starting the
    // next one with an offset of 0.
    while (k + 1 < tempos.size() && tempos[k + 1].tick < tick) {
        const double next = static_cast<double>(tempos[k + 1].tick);
        acc += (next - seg_tick) * samples_per_tick(tempos[k].bpm, sample_rate);
        seg_tick = next;
        ++k;
    }
    acc += (t - seg_tick) * samples_per_tick(tempos[k].bpm, sample_rate);
    return base::round_to_i64(acc);
}

// Stores the start tick, start sample and samples per tick of each segment, so that a conversion
// need not sum again. At a rate of 0 the samples per tick are 0, so the conversions return 0
// before they would divide by it.
TempoSegments::TempoSegments(const TempoMap& map, std::uint32_t sample_rate) : zero_rate_(sample_rate == 0) {
    const auto& tempos = map.tempos;
    if (tempos.empty()) {
        segments_.push_back({0.0, 0.0, samples_per_tick(120.0, sample_rate)});
        return;
    }
    segments_.reserve(tempos.size());
    segments_.push_back({0.0, 0.0, samples_per_tick(tempos[0].bpm, sample_rate)});
    // The sums run in the order of the map's own walks, so that every figure
    // comes out the same to the last bit.
    double start = 0;
    double prev_tick = 0;
    for (std::size_t k = 1; k < tempos.size(); ++k) {
        const double tick_k = static_cast<double>(tempos[k].tick);
        start += (tick_k - prev_tick) * samples_per_tick(tempos[k - 1].bpm, sample_rate);
        prev_tick = tick_k;
        // Binary search needs both ticks and start samples in ascending order. One step backwards
        // clears the flag for good, and lookups then use the linear walk.
        ordered_ = ordered_ && tempos[k].tick >= tempos[k - 1].tick && start >= segments_.back().sample;
        segments_.push_back({tick_k, start, samples_per_tick(tempos[k].bpm, sample_rate)});
    }
}

double TempoSegments::ticks_at(double p) const {
    if (zero_rate_) return 0.0;
    std::size_t k = 0;
    if (ordered_) {
        // The last segment after the first that starts at or before p.
        const auto after = std::upper_bound(segments_.begin() + 1, segments_.end(), p,
                                            [](double x, const Segment& s) { return x < s.sample; });
        // The search leaves out segment 0, so the result is at least begin() + 1 and a position
        // before every later segment falls to index 0.
        k = static_cast<std::size_t>(after - segments_.begin()) - 1;
    } else {
        // Repeats the walk of exact_ticks_at_sample, including its early stop at the second event,
        // so an unsorted map gives the same answer both ways.
        for (std::size_t j = 1; j < segments_.size(); ++j) {
            if (segments_[j].sample <= p)
                k = j;
            else if (j == 1)
                break;
        }
    }
    const Segment& s = segments_[k];
    const double t = s.tick + (p - s.sample) / s.spt;
    return std::isfinite(t) ? t : 0.0;
}

double TempoSegments::samples_at(double t) const {
    if (zero_rate_) return 0.0;
    std::size_t k = 0;
    // Same limit as in samples_at_tick: a tick on the second event still belongs to segment 0.
    if (segments_.size() > 1 && t > segments_[1].tick) {
        if (ordered_) {
            // The last segment whose event lies before t.
            const auto from = std::lower_bound(segments_.begin() + 1, segments_.end(), t,
                                               [](const Segment& s, double x) { return s.tick < x; });
            k = static_cast<std::size_t>(from - segments_.begin()) - 1;
        } else {
            while (k + 1 < segments_.size() && segments_[k + 1].tick < t) ++k;
        }
    }
    const Segment& s = segments_[k];
    return s.sample + (t - s.tick) * s.spt;
}

std::int64_t TempoSegments::ticks_at_sample(std::int64_t position) const {
    return base::round_to_i64(ticks_at(static_cast<double>(position)));
}

std::int64_t TempoSegments::samples_at_tick(std::int64_t tick) const {
    return base::round_to_i64(samples_at(static_cast<double>(tick)));
}

// Compares the derived lengths, not the tempos, so events repeating one tempo still count as
// constant. At a rate of 0 every length is 0 and the result is 0, not nullopt.
std::optional<double> TempoSegments::constant_samples_per_tick() const {
    const double spt = segments_.front().spt;
    for (const Segment& s : segments_)
        if (s.spt != spt) return std::nullopt;
    return spt;
}

// Bars and beats count from 1, ticks within a beat from 0. Bars before the start run 0, -1 and so
// on: tick -1 gives r = P - 1 and g = 1, the last tick of bar 0.
BarBeatTick TempoMap::bbt_at_tick(std::int64_t tick) const {
    const auto ms = meters_or_common(meters);
    if (tick < 0) {
        const MeterEvent& m = meter_before_start(ms);
        const std::int64_t per_bar = m.ticks_per_bar();
        const std::int64_t per_beat = m.ticks_per_beat();
        // r = t + g·P is t mod P; taken that way it cannot overflow near the
        // smallest tick, where g·P would pass the i64 limit. g = (r − t) / P
        // fits an unsigned value (at most 2^63), and so does 1 − g as i64.
        std::int64_t r = tick % per_bar;
        if (r < 0) r += per_bar;
        const std::uint64_t g = (static_cast<std::uint64_t>(r) - static_cast<std::uint64_t>(tick)) /
                                static_cast<std::uint64_t>(per_bar);
        return {static_cast<std::int64_t>(std::uint64_t{1} - g), r / per_beat + 1, r % per_beat};
    }
    std::int64_t start_tick = 0;
    std::int64_t start_bar = 1;
    std::size_t k = 0;
    for (; k + 1 < ms.size() && tick >= ms[k + 1].tick; ++k) {
        const std::int64_t next = ms[k + 1].tick;
        // A meter change starts a new bar even where it cuts one short. If the first meter lasts
        // one and a half bars, the quotient rounds up to 2 and the next meter begins at bar 3.
        start_bar = sat_add(start_bar, ceil_div_nonneg(sat_sub(next, start_tick), ms[k].ticks_per_bar()));
        start_tick = next;
    }
    const std::int64_t per_bar = ms[k].ticks_per_bar();
    const std::int64_t per_beat = ms[k].ticks_per_beat();
    const std::int64_t o = sat_sub(tick, start_tick);
    const std::int64_t r = o % per_bar;
    return {sat_add(start_bar, o / per_bar), r / per_beat + 1, r % per_beat};
}

// The counterpart of bbt_at_tick: it must count bars the same way, or set_meter_at would move
// changes to the wrong place. Bar 1 is tick 0, and bar 0 starts one bar length before it.
std::int64_t TempoMap::bar_start_tick(std::int64_t bar) const {
    const auto ms = meters_or_common(meters);
    if (bar < 1) return sat_mul(sat_sub(bar, 1), meter_before_start(ms).ticks_per_bar());
    std::int64_t start_tick = 0;
    std::int64_t start_bar = 1;
    std::size_t k = 0;
    while (k + 1 < ms.size()) {
        const std::int64_t next = ms[k + 1].tick;
        const std::int64_t next_bar =
            sat_add(start_bar, ceil_div_nonneg(sat_sub(next, start_tick), ms[k].ticks_per_bar()));
        // Stops at a change that begins after the wanted bar. One beginning exactly at that bar is
        // taken, so the bar starts at the change itself.
        if (next_bar > bar) break;
        start_bar = next_bar;
        start_tick = next;
        ++k;
    }
    return sat_add(start_tick, sat_mul(sat_sub(bar, start_bar), ms[k].ticks_per_bar()));
}

std::int64_t TempoMap::bbt_to_samples(const BarBeatTick& position, std::uint32_t sample_rate) const {
    const std::int64_t t0 = bar_start_tick(position.bar);
    // The beat length comes from the meter at the bar's start and holds for every beat added, even
    // those running past the end of the bar.
    const std::int64_t beat_length = meter_at_tick(t0).ticks_per_beat();
    // Beats count from 1, so beat 3 adds two beat lengths; beat 0 or a negative beat is treated as
    // beat 1. The tick part is added as given, without a limit to the beat.
    const std::int64_t beats = std::max<std::int64_t>(sat_sub(position.beat, 1), 0);
    const std::int64_t t = sat_add(sat_add(t0, sat_mul(beats, beat_length)), position.tick);
    return samples_at_tick(t, sample_rate);
}

}  // namespace wavelark::model
