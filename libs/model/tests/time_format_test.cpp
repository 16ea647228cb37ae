/*
 * Checks how positions and lengths are written as text in five formats and how typed text is read
 * back to samples. The helpers show and read fix the rate at 48 kHz and the tempo map at its
 * default, so a case names only what it varies; tests of a damaged rate call the library directly.
 * Timecode and feet+frames pass through a whole frame number, so reading gives a frame's first
 * sample and not the exact position shown. Round trips therefore compare frames or text instead of
 * samples.
 */
#include "wavelark/model/time_format.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "test_values.hpp"

namespace wavelark::model {
namespace {

using test_values::i64_max;
using test_values::i64_min;
using test_values::rate;

// The start is added to the position before a timecode is written: with 48000, position 0 shows as
// one second.
std::string show(std::int64_t p, TimeFormat f, FrameRate fr = FrameRate::Fps25, std::int64_t start = 0) {
    return format_position(p, f, rate, TempoMap{}, fr, start);
}

// The way back from show, with the same defaults; here the start is taken off again after a
// timecode is read.
base::Result<std::int64_t, TimeError> read(std::string_view text, TimeFormat f, FrameRate fr = FrameRate::Fps25,
                                           std::int64_t start = 0) {
    return parse_position(text, f, rate, TempoMap{}, fr, start);
}

TEST(FrameRate, Table) {
    // Timecode counts in whole frames, so a fractional rate is numbered by the next whole one:
    // 23.976 counts 24 to the second.
    EXPECT_EQ(nominal_fps(FrameRate::Fps23_976), 24);
    EXPECT_EQ(nominal_fps(FrameRate::Fps29_97Drop), 30);
    EXPECT_EQ(nominal_fps(FrameRate::Fps59_94), 60);
    EXPECT_EQ(nominal_fps(FrameRate::Fps119_88), 120);
    EXPECT_TRUE(is_drop(FrameRate::Fps59_94Drop));
    EXPECT_FALSE(is_drop(FrameRate::Fps29_97));
    EXPECT_EQ(label(FrameRate::Fps29_97Drop), "29.97 Drop");
    EXPECT_EQ(std::size(all_frame_rates), 15u);
}

struct TimecodeCase {
    FrameRate fr;
    std::int64_t frame;
    const char* text;
};

// Drop-frame skips numbers, not frames, at each minute except every tenth: two at 29.97, four at
// 59.94. Frame 1800 is therefore ;02, and ten minutes hold 10 × 1800 - 9 × 2 = 17982 frames. Hours
// run on past 24.
TEST(Timecode, DropFrameNumbering) {
    const TimecodeCase cases[] = {
        {FrameRate::Fps29_97Drop, 1800, "00:01:00;02"},  {FrameRate::Fps29_97Drop, 1799, "00:00:59;29"},
        {FrameRate::Fps29_97Drop, 17982, "00:10:00;00"}, {FrameRate::Fps59_94Drop, 3600, "00:01:00;04"},
        {FrameRate::Fps29_97Drop, 0, "00:00:00;00"},     {FrameRate::Fps25, 25 * 3600 * 100, "100:00:00:00"},
    };
    for (const auto& c : cases) {
        // The first sample of the frame: ceil(frame × R × den / num).
        const std::int64_t num = frame_rate_numerator(c.fr), den = frame_rate_denominator(c.fr);
        // Frame 1799 at 29.97 begins at 2881278.4 samples. Rounding down would land in frame 1798,
        // so the sample is 2881279.
        const std::int64_t sample = (c.frame * rate * den + num - 1) / num;
        EXPECT_EQ(frames_from_samples(c.fr, sample, rate), c.frame);
        EXPECT_EQ(show(sample, TimeFormat::Timecode, c.fr), c.text);
        auto back = read(c.text, TimeFormat::Timecode, c.fr);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(frames_from_samples(c.fr, *back, rate), c.frame) << c.text;
    }
    EXPECT_EQ(show(2882880, TimeFormat::Timecode, FrameRate::Fps29_97Drop), "00:01:00;02");
    // 1800 × 1601.6 samples is a whole number, so here the sample itself can be compared.
    EXPECT_EQ(*read("00:01:00;02", TimeFormat::Timecode, FrameRate::Fps29_97Drop), 2882880);
}

// Typing a timecode and showing the position again gives the same frame,
// including at the 1001-denominator rates where frames fall between samples.
TEST(Timecode, read_position_shows_the_same_frame_again) {
    for (FrameRate fr : all_frame_rates) {
        // The range begins before zero and ends past one minute, so it meets negative frames and
        // the first dropped numbers. The step is no multiple of a frame, so positions fall at
        // differing places inside their frames.
        for (std::int64_t p = -200000; p < 3000000; p += 9973) {
            const std::string text = show(p, TimeFormat::Timecode, fr);
            auto back = read(text, TimeFormat::Timecode, fr);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(show(*back, TimeFormat::Timecode, fr), text) << label(fr);
            const std::string feet = show(p, TimeFormat::FeetFrames, fr);
            EXPECT_EQ(show(*read(feet, TimeFormat::FeetFrames, fr), TimeFormat::FeetFrames, fr), feet) << label(fr);
        }
    }
}

TEST(Timecode, NegativeAndStart) {
    // A frame is 2000 samples at 24 fps. Sample -1 floors into frame -1, and reading that text
    // gives the frame's start, -2000.
    EXPECT_EQ(show(-1, TimeFormat::Timecode, FrameRate::Fps24), "-00:00:00:01");
    EXPECT_EQ(*read("-00:00:00:01", TimeFormat::Timecode, FrameRate::Fps24), -2000);
    EXPECT_EQ(*read("00:00:00:01", TimeFormat::Timecode, FrameRate::Fps24), 2000);
    EXPECT_EQ(show(0, TimeFormat::Timecode, FrameRate::Fps25, 48000), "00:00:01:00");
    EXPECT_EQ(*read("00:00:01:00", TimeFormat::Timecode, FrameRate::Fps25, 48000), 0);
    EXPECT_EQ(show(i64_max, TimeFormat::Timecode, FrameRate::Fps25, 48000),
              show(i64_max, TimeFormat::Timecode, FrameRate::Fps25));  // the sum saturates
}

TEST(Timecode, Parsing) {
    // Fields fill from the right, so a lone number is frames.
    auto twelve = parse_timecode("12");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(*twelve, (Timecode{0, 0, 0, 12, false}));
    EXPECT_EQ(show(*read("12", TimeFormat::Timecode), TimeFormat::Timecode), "00:00:00:12");
    // Fields keep the values typed, even 99 minutes; they are not carried into hours or refused.
    EXPECT_EQ(*parse_timecode(" 00:99:00:00 "), (Timecode{0, 99, 0, 0, false}));
    // The separators can be mixed, and a semicolon leaves the last field false.
    EXPECT_EQ(*parse_timecode("1.2;3"), (Timecode{0, 1, 2, 3, false}));
    EXPECT_EQ(*parse_timecode("1: +2"), (Timecode{0, 0, 1, 2, false}));
    // Refused are a fifth field, a minus after the first field, empty text or a bare sign, a field
    // that is no number, and one too large for 64 bits.
    for (const char* bad : {"1:2:3:4:5", "1:-2", "", "-", "1::x", "99999999999999999999"}) {
        auto r = parse_timecode(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), std::string("cannot parse `") + bad + "` as a timecode value");
    }
}

// A result that does not fit becomes 0 and is not held at the limit, so it can't be told from a
// real zero.
TEST(Timecode, ToSamplesOutOfRangeIsZero) {
    const Timecode huge{i64_max, 0, 0, 0, false};
    EXPECT_EQ(huge.to_samples(FrameRate::Fps120, rate), 0);
    EXPECT_EQ((Timecode{0, 0, 1, 0, false}.to_samples(FrameRate::Fps25, 0)), 0);
}

TEST(FramesFromSamples, FloorsAndGuards) {
    // Division that truncates would give frame 0 here and make the frame around zero twice as
    // long.
    EXPECT_EQ(frames_from_samples(FrameRate::Fps24, -1, rate), -1);
    EXPECT_EQ(frames_from_samples(FrameRate::Fps24, 1999, rate), 0);
    EXPECT_EQ(frames_from_samples(FrameRate::Fps24, 2000, rate), 1);
    EXPECT_EQ(frames_from_samples(FrameRate::Fps24, 2000, 0), 0);
    EXPECT_EQ(frames_from_samples(FrameRate::Fps120, i64_max, 1), 0);  // does not fit
}

TEST(FormatPosition, OtherFormats) {
    EXPECT_EQ(show(48000, TimeFormat::BarsBeats), "1| 3| 000");
    EXPECT_EQ(show(0, TimeFormat::BarsBeats), "1| 1| 000");
    EXPECT_EQ(show(25, TimeFormat::BarsBeats), "1| 1| 001");
    EXPECT_EQ(show(72000, TimeFormat::MinSecs), "0:01.500");
    // The sign stays even where the milliseconds round to nothing.
    EXPECT_EQ(show(-1, TimeFormat::MinSecs), "-0:00.000");
    EXPECT_EQ(show(48000 * 3600, TimeFormat::MinSecs), "60:00.000");
    // 400000 samples are 200 frames, and a foot is 16 frames: 12 × 16 + 8. Below zero only the
    // feet are negative: frame -1 is -16 + 15, shown as -1+15.
    EXPECT_EQ(show(400000, TimeFormat::FeetFrames, FrameRate::Fps24), "12+08");
    EXPECT_EQ(show(-1, TimeFormat::FeetFrames, FrameRate::Fps24), "-1+15");
    EXPECT_EQ(show(-42, TimeFormat::Samples), "-42");
    // A rate of 0 (a damaged file) shows zeros instead of dividing by it.
    EXPECT_EQ(format_position(72000, TimeFormat::MinSecs, 0, TempoMap{}, FrameRate::Fps25, 0), "0:00.000");
    EXPECT_EQ(format_position(72000, TimeFormat::Timecode, 0, TempoMap{}, FrameRate::Fps25, 0), "00:00:00:00");
    EXPECT_EQ(format_position(72000, TimeFormat::BarsBeats, 0, TempoMap{}, FrameRate::Fps25, 0), "1| 1| 000");
    // The smallest value has no positive counterpart in 64 bits, so simply negating it to write
    // its digits would overflow.
    EXPECT_EQ(format_position(i64_min, TimeFormat::MinSecs, rate, TempoMap{}, FrameRate::Fps25, 0).front(), '-');
    // At a rate of 1 the tick saturates; its beat and tick still lie inside the bar.
    EXPECT_EQ(format_position(i64_min, TimeFormat::BarsBeats, 1, TempoMap{}, FrameRate::Fps25, 0),
              "-2401919801264264| 2| 832");
}

TEST(FormatLength, BarsBeatsCountsFromZero) {
    const TempoMap m;
    EXPECT_EQ(format_length(0, 96000, TimeFormat::BarsBeats, rate, m, FrameRate::Fps25), "1| 0| 000");
    // 24025 samples are 961 ticks, one beat and one tick. A length counts bars and beats from 0,
    // where a position counts them from 1. A negative length shows as zero.
    EXPECT_EQ(format_length(48000, 24000 + 25, TimeFormat::BarsBeats, rate, m, FrameRate::Fps25), "0| 1| 001");
    EXPECT_EQ(format_length(0, -5, TimeFormat::BarsBeats, rate, m, FrameRate::Fps25), "0| 0| 000");
    EXPECT_EQ(format_length(100, 48000, TimeFormat::Timecode, rate, m, FrameRate::Fps25), "00:00:01:00");
    EXPECT_EQ(format_length(100, 72000, TimeFormat::MinSecs, rate, m, FrameRate::Fps25), "0:01.500");
}

struct ReadCase {
    const char* text;
    TimeFormat format;
    std::int64_t expected;
};

// Missing beats and ticks mean the bar's start, so "2" equals "2|1|0". Bar 0 is a real bar before
// the first, at -96000, but beat 0 and tick -5 give the bar's start. Min:Secs also takes plain
// seconds, and Samples takes commas and underscores between digits.
TEST(ParsePosition, Accepted) {
    const ReadCase cases[] = {
        {"90", TimeFormat::MinSecs, 90 * 48000},
        {"1:30", TimeFormat::MinSecs, 90 * 48000},
        {"-0:01.5", TimeFormat::MinSecs, -72000},
        {" 1.5e0 ", TimeFormat::MinSecs, 72000},
        {"-0", TimeFormat::MinSecs, 0},
        {"48,000", TimeFormat::Samples, 48000},
        {"48_000", TimeFormat::Samples, 48000},
        {"-9223372036854775808", TimeFormat::Samples, i64_min},
        {"2", TimeFormat::BarsBeats, 96000},
        {"2|1|0", TimeFormat::BarsBeats, 96000},
        {"2.1.0", TimeFormat::BarsBeats, 96000},
        {"2 1 0", TimeFormat::BarsBeats, 96000},
        {"2| 1| 000", TimeFormat::BarsBeats, 96000},
        {"1 0 0", TimeFormat::BarsBeats, 0},
        {"1|1|-5", TimeFormat::BarsBeats, 0},
        {"0", TimeFormat::BarsBeats, -96000},
    };
    for (const auto& c : cases) {
        auto r = read(c.text, c.format);
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
    EXPECT_EQ(*read("12+08", TimeFormat::FeetFrames, FrameRate::Fps24), 400000);
    // The sign belongs to the feet alone, so -0 feet and 1 frame is frame +1.
    EXPECT_EQ(*read("-0+1", TimeFormat::FeetFrames, FrameRate::Fps24), 2000);
    EXPECT_EQ(*read("-1 + 15", TimeFormat::FeetFrames, FrameRate::Fps24), -2000);
    // Surrounding white space is Unicode white space, here no-break and em spaces.
    EXPECT_EQ(*read("\u00a048,000\u2003", TimeFormat::Samples), 48000);
    EXPECT_EQ(*parse_timecode("\u00a01:\u20032"), (Timecode{0, 0, 1, 2, false}));
    EXPECT_EQ(read("\u00a0x ", TimeFormat::Samples).error().message(), "cannot parse `x` as a Samples value");
}

// The message quotes the text without its outer white space. A sample count one past the limit is
// refused and not saturated, and 1e999 is refused because it is no finite number. Spaces inside
// Min:Secs are refused, though Bars|Beats and Feet+Frames accept them around their separators.
TEST(ParsePosition, RefusedWithTrimmedTextAndFormatName) {
    const struct {
        const char* text;
        TimeFormat format;
        const char* message;
    } cases[] = {
        {"1:-5", TimeFormat::MinSecs, "cannot parse `1:-5` as a Min:Secs value"},
        {":30", TimeFormat::MinSecs, "cannot parse `:30` as a Min:Secs value"},
        {" inf ", TimeFormat::MinSecs, "cannot parse `inf` as a Min:Secs value"},
        {"1e999", TimeFormat::MinSecs, "cannot parse `1e999` as a Min:Secs value"},
        {"1 :30", TimeFormat::MinSecs, "cannot parse `1 :30` as a Min:Secs value"},
        {"-", TimeFormat::Samples, "cannot parse `-` as a Samples value"},
        {"9223372036854775808", TimeFormat::Samples, "cannot parse `9223372036854775808` as a Samples value"},
        {"12", TimeFormat::FeetFrames, "cannot parse `12` as a Feet+Frames value"},
        {"12+", TimeFormat::FeetFrames, "cannot parse `12+` as a Feet+Frames value"},
        {"+-", TimeFormat::FeetFrames, "cannot parse `+-` as a Feet+Frames value"},
        {"||", TimeFormat::BarsBeats, "cannot parse `||` as a Bars|Beats value"},
        {"2|x", TimeFormat::BarsBeats, "cannot parse `2|x` as a Bars|Beats value"},
        {" 1:2:3:4:5", TimeFormat::Timecode, "cannot parse `1:2:3:4:5` as a timecode value"},
    };
    for (const auto& c : cases) {
        auto r = read(c.text, c.format);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(ParsePosition, SaturatesAndSurvivesZeroRate) {
    // 1e300 is a finite number of seconds, so it is read and then held at the limit. The negative
    // case stops at -i64_max, one above the smallest value.
    EXPECT_EQ(*read("1e300", TimeFormat::MinSecs), i64_max);
    EXPECT_EQ(*read("-1e300", TimeFormat::MinSecs), -i64_max);
    EXPECT_EQ(*parse_position("1:30", TimeFormat::MinSecs, 0, TempoMap{}, FrameRate::Fps25, 0), 0);
    EXPECT_EQ(*parse_position("12+08", TimeFormat::FeetFrames, 0, TempoMap{}, FrameRate::Fps24, 0), 0);
    // The feet alone fit in 64 bits, but times 16 they do not; the answer is 0, as for a timecode
    // out of range.
    EXPECT_EQ(*read("9223372036854775807+15", TimeFormat::FeetFrames), 0);  // beyond the range
    // Taking off the smallest start gives 2^63, one more than the largest value, so it saturates.
    EXPECT_EQ(*read("00:00:00:00", TimeFormat::Timecode, FrameRate::Fps25, i64_min), i64_max);
}

TEST(TimeFormat, ParseIdsExactlyLabelsIgnoringCase) {
    EXPECT_EQ(parse_time_format("bars_beats"), TimeFormat::BarsBeats);
    EXPECT_EQ(parse_time_format("BARS|BEATS"), TimeFormat::BarsBeats);
    EXPECT_EQ(parse_time_format("bars|beats"), TimeFormat::BarsBeats);
    EXPECT_EQ(parse_time_format("min_secs"), TimeFormat::MinSecs);
    EXPECT_EQ(parse_time_format("Min:Secs"), TimeFormat::MinSecs);
    EXPECT_EQ(parse_time_format("feet+frames"), TimeFormat::FeetFrames);
    EXPECT_EQ(parse_time_format("TIMECODE"), TimeFormat::Timecode);
    EXPECT_EQ(parse_time_format("sAmPlEs"), TimeFormat::Samples);
    // Without the underscore it is not the id, and without the bar it is not the label. An id in
    // capitals is refused too, since only labels ignore case.
    EXPECT_EQ(parse_time_format("BarsBeats"), std::nullopt);
    EXPECT_EQ(parse_time_format("MIN_SECS"), std::nullopt);
    EXPECT_EQ(command_id(TimeFormat::FeetFrames), "feet_frames");
}

}  // namespace
}  // namespace wavelark::model
