/*
 * Converts sample positions and lengths to text in five formats, and typed text back to sample
 * positions. Timecode and feet go through a whole frame count: frames_from_samples rounds down and
 * samples_of_frames rounds up, so a frame's start reads back as the same frame. Bars and beats go
 * through the caller's TempoMap instead. Names and frame rates come from two constant tables
 * indexed by enumerator, and nothing else is shared between calls. Text that cannot be read comes
 * back as a TimeError, while many results outside the 64-bit range are clamped or become 0.
 */
#include "wavelark/model/time_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::model {

using base::sat_add;
using base::sat_sub;

namespace {

// Wide enough for a 64-bit sample position times a 32-bit sample rate and a table factor. The
// __extension__ mark keeps pedantic builds from warning about the type.
__extension__ using i128 = __int128;

// The id is matched exactly and the label without regard to ASCII case when text is read.
struct TimeFormatRow {
    TimeFormat format;
    std::string_view id;
    std::string_view label;
};

// Rows must stand in the order of the TimeFormat enumerators, because lookup uses the enumerator's
// value as the index.
constexpr std::array<TimeFormatRow, 5> time_format_rows{{
    {TimeFormat::BarsBeats, "bars_beats", "Bars|Beats"},
    {TimeFormat::MinSecs, "min_secs", "Min:Secs"},
    {TimeFormat::Timecode, "timecode", "Timecode"},
    {TimeFormat::FeetFrames, "feet_frames", "Feet+Frames"},
    {TimeFormat::Samples, "samples", "Samples"},
}};

// The rate is held as an exact fraction, numerator over denominator, in frames per second. The
// drop field is how many frame numbers are skipped at the start of a minute, except in every tenth
// minute; 0 means none are.
struct RateRow {
    FrameRate rate;
    std::string_view label;
    std::int64_t numerator;
    std::int64_t denominator;
    std::int64_t drop;
};

// As with the formats, position decides: rate_row does not compare the rate member, so a row out
// of place gives another rate's numbers.
constexpr std::array<RateRow, 15> rate_rows{{
    {FrameRate::Fps23_976, "23.976", 24000, 1001, 0},
    {FrameRate::Fps24, "24", 24, 1, 0},
    {FrameRate::Fps25, "25", 25, 1, 0},
    {FrameRate::Fps29_97, "29.97", 30000, 1001, 0},
    {FrameRate::Fps29_97Drop, "29.97 Drop", 30000, 1001, 2},
    {FrameRate::Fps30, "30", 30, 1, 0},
    {FrameRate::Fps47_952, "47.952", 48000, 1001, 0},
    {FrameRate::Fps48, "48", 48, 1, 0},
    {FrameRate::Fps50, "50", 50, 1, 0},
    {FrameRate::Fps59_94, "59.94", 60000, 1001, 0},
    {FrameRate::Fps59_94Drop, "59.94 Drop", 60000, 1001, 4},
    {FrameRate::Fps60, "60", 60, 1, 0},
    {FrameRate::Fps100, "100", 100, 1, 0},
    {FrameRate::Fps119_88, "119.88", 120000, 1001, 0},
    {FrameRate::Fps120, "120", 120, 1, 0},
}};

// Out-of-range enumerators (a damaged value) fall back to the first row.
const RateRow& rate_row(FrameRate rate) {
    // A negative value turns into a very large index in this cast and so takes the fallback as
    // well.
    const auto i = static_cast<std::size_t>(rate);
    return rate_rows[i < rate_rows.size() ? i : 0];
}

const TimeFormatRow& time_format_row(TimeFormat format) {
    const auto i = static_cast<std::size_t>(format);
    return time_format_rows[i < time_format_rows.size() ? i : 0];
}

// Typed text is trimmed of Unicode white space, as every other reader of names
// and arguments trims it.
std::string_view trimmed(std::string_view s) { return base::trim_unicode(s); }

// A decimal integer with an optional "+" or "-", within i64.
std::optional<std::int64_t> parse_integer(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Catches both empty text and a sign with nothing after it.
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse the magnitude as unsigned so that i64's smallest value reads too.
    std::uint64_t magnitude = 0;
    // A digit string too long even for 64 unsigned bits fails here through the error code.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is accepted
        // only after a minus.
        if (magnitude > static_cast<std::uint64_t>(base::i64_max) + 1) return std::nullopt;
        // Unsigned subtraction wraps, so 5 becomes the bit pattern of -5, and the smallest value
        // comes out without a signed overflow.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(base::i64_max)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// A decimal floating-point number in the usual syntax: optional sign, digits
// with an optional point, an optional exponent. No "inf" or "nan".
std::optional<double> parse_decimal(std::string_view s) {
    // The syntax is checked by hand first because from_chars alone would accept "inf" and "nan"
    // and would stop quietly at trailing text.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." fails.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    std::string_view body = s;
    // from_chars accepts a leading minus but not a plus. The body cannot be empty here, as at
    // least one digit was found.
    if (body.front() == '+') body.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
    // from_chars uses this one code for numbers both too large and too small and leaves v
    // untouched, so only the text can tell them apart.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to represent reads as 0; too large is not finite and fails.
        const auto e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        const bool tiny = (e != std::string_view::npos && body.find('-', e) != std::string_view::npos) ||
                          mantissa.find_first_of("123456789") == std::string_view::npos ||
                          mantissa.find_first_of("123456789") > mantissa.find('.');
        if (tiny) return 0.0;
        return std::nullopt;
    }
    if (r.ec != std::errc{}) return std::nullopt;
    return v;
}

// A value that does not fit becomes 0 instead of the nearest limit, unlike the saturating helpers
// used elsewhere here.
std::int64_t narrow_or_zero(i128 v) {
    if (v > base::i64_max || v < base::i64_min) return 0;
    return static_cast<std::int64_t>(v);
}

// The sample position of a frame count: the first sample that lies in the
// frame, so that the frame count of the result gives the same frame back.
// (Rounding to the nearest sample can land one sample before the frame's
// start at the 1001-denominator rates, and the frame would then show as the
// one before it.) 0 when the result does not fit.
std::int64_t samples_of_frames(i128 frames, FrameRate rate, std::uint32_t sample_rate) {
    const RateRow& r = rate_row(rate);
    // At 29.97 and 48000 Hz, frame 2 begins at 3203.2 samples and gives 3204. Sample 3203 would
    // read back as frame 1.
    const i128 scaled = frames * sample_rate * r.denominator;
    i128 pos = scaled / r.numerator;
    // Integer division cuts toward zero, which already rounds a negative quotient up, so only
    // positive ones need the step.
    if (scaled % r.numerator != 0 && scaled > 0) ++pos;  // toward plus infinity
    return narrow_or_zero(pos);
}

std::string bars_beats_text(std::int64_t bar, std::int64_t beat, std::int64_t tick) {
    // The tick is padded to at least three digits, as in "3| 2| 045". parse_position reads this
    // form back, because it skips the empty pieces around the spaces.
    return fmt::format("{}| {}| {:03}", bar, beat, tick);
}

base::Result<std::int64_t, TimeError> parse_failure(std::string_view text, TimeFormat format) {
    // The text is copied into the error, so the error does not depend on the caller's buffer.
    return base::fail(TimeError{TimeError::Parse{std::string(text), std::string(label(format))}});
}

}  // namespace

// The views returned here and by label point at constant table text and stay valid for the whole
// run.
std::string_view command_id(TimeFormat format) { return time_format_row(format).id; }
std::string_view label(TimeFormat format) { return time_format_row(format).label; }

std::optional<TimeFormat> parse_time_format(std::string_view text) {
    // Ids are tried over the whole table before labels. Case counts for an id but not for a label,
    // so "min:secs" is found and "MIN_SECS" is not. The text is not trimmed here.
    for (const auto& r : time_format_rows)
        if (text == r.id) return r.format;
    for (const auto& r : time_format_rows)
        if (base::eq_ignore_ascii_case(text, r.label)) return r.format;
    return std::nullopt;
}

std::string_view label(FrameRate rate) { return rate_row(rate).label; }
std::int64_t frame_rate_numerator(FrameRate rate) { return rate_row(rate).numerator; }
std::int64_t frame_rate_denominator(FrameRate rate) { return rate_row(rate).denominator; }
std::int64_t nominal_fps(FrameRate rate) {
    const RateRow& r = rate_row(rate);
    // Rounds to the nearest whole rate: 30000/1001 gives 30500 / 1001 = 30. With a denominator of
    // 1 the added half is 0 and the rate is unchanged.
    return (r.numerator + r.denominator / 2) / r.denominator;
}
bool is_drop(FrameRate rate) { return rate_row(rate).drop != 0; }
std::int64_t drop_frames(FrameRate rate) { return rate_row(rate).drop; }

std::int64_t frames_from_samples(FrameRate rate, std::int64_t samples, std::uint32_t sample_rate) {
    // Without a sample rate the divisor below would be 0.
    if (sample_rate == 0) return 0;
    const RateRow& r = rate_row(rate);
    const i128 num = static_cast<i128>(samples) * r.numerator;
    const i128 den = static_cast<i128>(sample_rate) * r.denominator;
    i128 q = num / den;
    // Division cuts toward zero, so a negative remainder needs one step down. At 24 fps and 48000
    // Hz, sample -1 belongs to frame -1, not frame 0.
    if (num % den != 0 && num < 0) --q;  // toward minus infinity
    return narrow_or_zero(q);
}

// The fields hold the magnitude and the sign stands apart, so the divisions below work on a count
// that is not negative.
Timecode timecode_from_samples(std::int64_t position, FrameRate rate, std::uint32_t sample_rate) {
    const std::int64_t n = frames_from_samples(rate, position, sample_rate);
    Timecode tc;
    tc.negative = n < 0;
    std::int64_t a = base::sat_abs(n);
    const std::int64_t fps = nominal_fps(rate);
    if (const std::int64_t d = drop_frames(rate); d != 0) {
        // Real frames in ten minutes: nine of the ten minutes skip d numbers. For 29.97 drop that
        // is 18000 - 18 = 17982.
        const std::int64_t per_ten = 600 * fps - 9 * d;
        // Taken before a is raised, since the next two steps both depend on the original count.
        const std::int64_t r = a % per_ten;
        a = sat_add(a, base::sat_mul(9 * d, a / per_ten));
        // Adds back the numbers skipped since the last tenth minute. At 29.97 drop, frame 1800
        // gives 1798 / 1798 = 1, so a becomes 1802 and shows as 00:01:00;02; frame 1799 adds
        // nothing and shows as 00:00:59;29.
        if (r > d) a = sat_add(a, d * ((r - d) / (60 * fps - d)));
    }
    const std::int64_t s = a / fps;
    tc.frames = a % fps;
    // Hours are not wrapped at 24.
    tc.hours = s / 3600;
    tc.minutes = (s / 60) % 60;
    tc.seconds = s % 60;
    return tc;
}

std::int64_t Timecode::to_samples(FrameRate rate, std::uint32_t sample_rate) const {
    // 128-bit throughout: fields up to the i64 limits cannot overflow here.
    const i128 fps = nominal_fps(rate);
    // The fields are summed without range checks, so 90 seconds simply count as a minute and a
    // half.
    const i128 m = static_cast<i128>(hours) * 60 + minutes;
    i128 f = fps * (m * 60 + seconds) + frames;
    // Takes out the skipped numbers, the reverse of timecode_from_samples: 00:01:00;02 is 1802 - 2
    // * (1 - 0) = frame 1800. The m / 10 term spares every tenth minute.
    if (const i128 d = drop_frames(rate); d != 0) f -= d * (m - m / 10);
    // The sign goes on last, because the drop correction is worked out on the magnitude.
    return samples_of_frames(negative ? -f : f, rate, sample_rate);
}

base::Result<Timecode, TimeError> parse_timecode(std::string_view text) {
    const auto failure = [&] {
        return base::fail(TimeError{TimeError::Parse{std::string(text), "timecode"}});
    };
    std::string_view rest = trimmed(text);
    Timecode tc;
    if (!rest.empty() && rest.front() == '-') {
        tc.negative = true;
        rest.remove_prefix(1);
    }
    std::array<std::string_view, 4> pieces;
    std::size_t count = 0;
    while (true) {
        const auto cut = rest.find_first_of(":;.");
        // Tested before the store, so a fifth piece fails instead of running past the array.
        if (count == pieces.size()) return failure();
        pieces[count++] = rest.substr(0, cut);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    std::array<std::int64_t, 4> fields{};  // hours, minutes, seconds, frames
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = parse_integer(trimmed(pieces[i]));
        // An empty piece fails too, so "1::2" and blank text are refused. A minus counts only at
        // the very front, where it applies to the whole timecode.
        if (!v || *v < 0) return failure();
        // Pieces fill the fields from the right: "1:30" has two, which land at indices 2 and 3 as
        // 1 second and 30 frames.
        fields[4 - count + i] = *v;
    }
    tc.hours = fields[0];
    tc.minutes = fields[1];
    tc.seconds = fields[2];
    tc.frames = fields[3];
    return tc;
}

std::string format_timecode(const Timecode& tc, FrameRate rate) {
    // The semicolon marks a drop rate. parse_timecode accepts either separator and takes nothing
    // from it, so the rate must be passed separately.
    return fmt::format("{}{:02}:{:02}:{:02}{}{:02}", tc.negative ? "-" : "", tc.hours, tc.minutes, tc.seconds,
                       is_drop(rate) ? ";" : ":", tc.frames);
}

std::string format_position(std::int64_t position, TimeFormat format, std::uint32_t sample_rate,
                            const TempoMap& map, FrameRate rate, std::int64_t timecode_start) {
    switch (format) {
        case TimeFormat::BarsBeats: {
            const BarBeatTick b = map.bbt_at_tick(map.ticks_at_sample(position, sample_rate));
            return bars_beats_text(b.bar, b.beat, b.tick);
        }
        case TimeFormat::MinSecs: {
            // At a rate of 0 no time is known; show zero rather than divide by it.
            std::int64_t ms = 0;
            if (sample_rate != 0) {
                // Working on the magnitude keeps the minus in one place: -72000 samples at 48000
                // Hz are 1500 ms and print as "-0:01.500". Minutes are not carried into hours.
                const double magnitude = static_cast<double>(base::sat_abs(position));
                ms = base::trunc_to_i64(std::floor(magnitude / sample_rate * 1000.0));
            }
            return fmt::format("{}{}:{:02}.{:03}", position < 0 ? "-" : "", ms / 60000, (ms / 1000) % 60, ms % 1000);
        }
        case TimeFormat::Timecode:
            // The start offset is added before the conversion, and parse_position subtracts it
            // again after its own.
            return format_timecode(timecode_from_samples(sat_add(position, timecode_start), rate, sample_rate), rate);
        case TimeFormat::FeetFrames: {
            const std::int64_t n = frames_from_samples(rate, position, sample_rate);
            std::int64_t feet = n / 16;
            std::int64_t frames = n % 16;
            // Keeps the frame part within 0 to 15: frame -1 becomes "-1+15", which reads back as
            // -16 + 15 = -1.
            if (frames < 0) {
                frames += 16;
                --feet;
            }
            return fmt::format("{}+{:02}", feet, frames);
        }
        case TimeFormat::Samples:
            break;
    }
    // Plain samples end up here, as does a format value outside the enumeration.
    return fmt::format("{}", position);
}

// The start matters only for bars and beats, where the same number of samples can span different
// ticks depending on the tempo there.
std::string format_length(std::int64_t start, std::int64_t length, TimeFormat format, std::uint32_t sample_rate,
                          const TempoMap& map, FrameRate rate) {
    switch (format) {
        case TimeFormat::BarsBeats: {
            const std::int64_t t1 = map.ticks_at_sample(start, sample_rate);
            const std::int64_t t2 = map.ticks_at_sample(sat_add(start, length), sample_rate);
            // A length that would run backwards shows as zero.
            const std::int64_t d = std::max<std::int64_t>(sat_sub(t2, t1), 0);
            // The meter at the start measures the whole length, even if the meter changes within
            // it.
            const MeterEvent m = map.meter_at_tick(t1);
            const std::int64_t per_bar = m.ticks_per_bar();
            const std::int64_t per_beat = m.ticks_per_beat();
            // Lengths count from 0. With 3840 ticks to a bar and 960 to a beat, 5000 ticks give
            // "1| 1| 200".
            return bars_beats_text(d / per_bar, (d % per_bar) / per_beat, d % per_beat);
        }
        case TimeFormat::Timecode:
            return format_timecode(timecode_from_samples(length, rate, sample_rate), rate);
        default:
            // The offset is 0 because a length has no starting point to be shifted.
            return format_position(length, format, sample_rate, map, rate, 0);
    }
}

base::Result<std::int64_t, TimeError> parse_position(std::string_view text, TimeFormat format,
                                                     std::uint32_t sample_rate, const TempoMap& map,
                                                     FrameRate rate, std::int64_t timecode_start) {
    const std::string_view t = trimmed(text);
    switch (format) {
        case TimeFormat::MinSecs: {
            std::string_view rest = t;
            const bool negative = !rest.empty() && rest.front() == '-';
            if (negative) rest.remove_prefix(1);
            double minutes = 0;
            std::string_view secs_text = rest;
            // Without a colon the whole text is seconds, so "90.5" and "1:30.5" mean the same. A
            // second colon stays in the seconds text and fails in parse_decimal.
            if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
                const auto m = parse_decimal(rest.substr(0, colon));
                if (!m || !std::isfinite(*m) || *m < 0) return parse_failure(t, format);
                minutes = *m;
                secs_text = rest.substr(colon + 1);
            }
            const auto s = parse_decimal(secs_text);
            // The leading minus has been removed already, so another one before a nonzero number
            // is refused.
            if (!s || !std::isfinite(*s) || *s < 0) return parse_failure(t, format);
            const std::int64_t pos = base::round_to_i64(static_cast<double>(sample_rate) * (*s + 60.0 * minutes));
            return negative ? base::sat_neg(pos) : pos;
        }
        case TimeFormat::Timecode: {
            auto tc = parse_timecode(t);
            // The error is passed on as it is, since parse_timecode has already filled it in.
            if (!tc) return base::fail(tc.error());
            return sat_sub(tc->to_samples(rate, sample_rate), timecode_start);
        }
        case TimeFormat::FeetFrames: {
            // The first plus is the separator, so feet cannot carry a plus of their own: "+1+2"
            // leaves the feet empty and fails.
            const auto plus = t.find('+');
            if (plus == std::string_view::npos) return parse_failure(t, format);
            const auto feet = parse_integer(trimmed(t.substr(0, plus)));
            const auto frames = parse_integer(trimmed(t.substr(plus + 1)));
            if (!feet || !frames) return parse_failure(t, format);
            // Frames may be above 15, so "0+20" is frame 20.
            const std::int64_t count = sat_add(base::sat_mul(*feet, std::int64_t{16}), *frames);
            return samples_of_frames(count, rate, sample_rate);
        }
        case TimeFormat::Samples: {
            std::string digits;
            // Commas and underscores are dropped wherever they stand, so "48,000" and "48_000"
            // both read as 48000.
            for (char c : t)
                if (c != ',' && c != '_') digits.push_back(c);
            const auto v = parse_integer(digits);
            if (!v) return parse_failure(t, format);
            return *v;
        }
        case TimeFormat::BarsBeats: {
            std::vector<std::int64_t> numbers;
            std::string_view rest = t;
            while (!rest.empty()) {
                const auto cut = rest.find_first_of("|. ");
                const std::string_view piece = rest.substr(0, cut);
                // Neighbouring separators leave empty pieces, which are skipped rather than
                // refused.
                if (!piece.empty()) {
                    const auto v = parse_integer(piece);
                    if (!v) return parse_failure(t, format);
                    numbers.push_back(*v);
                }
                if (cut == std::string_view::npos) break;
                rest.remove_prefix(cut + 1);
            }
            if (numbers.empty()) return parse_failure(t, format);
            // Parts left out take the start of the bar: "5" means bar 5, beat 1, tick 0.
            BarBeatTick b{numbers[0], 1, 0};
            // A typed beat below 1 is raised to 1 and a tick below 0 to 0, while the bar goes to
            // the map as typed.
            if (numbers.size() > 1) b.beat = std::max<std::int64_t>(numbers[1], 1);
            if (numbers.size() > 2) b.tick = std::max<std::int64_t>(numbers[2], 0);
            return map.bbt_to_samples(b, sample_rate);
        }
    }
    // The cases above all return, so only a format value outside the enumeration gets here.
    return parse_failure(t, format);
}

}  // namespace wavelark::model
