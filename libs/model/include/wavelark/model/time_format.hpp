#pragma once
// The five time formats in which positions are shown and typed, the frame
// rates of timecode, and timecode arithmetic with SMPTE drop-frame numbering.
// Formatting never fails: a sample rate of 0 gives frame counts of 0 and zero
// positions, and every position sum saturates. Only the readers fail, with
// TimeError::Parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/result.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::model {

enum class TimeFormat : std::uint8_t { BarsBeats, MinSecs, Timecode, FeetFrames, Samples };

enum class FrameRate : std::uint8_t {
    Fps23_976,
    Fps24,
    Fps25,
    Fps29_97,
    Fps29_97Drop,
    Fps30,
    Fps47_952,
    Fps48,
    Fps50,
    Fps59_94,
    Fps59_94Drop,
    Fps60,
    Fps100,
    Fps119_88,
    Fps120,
};

inline constexpr FrameRate all_frame_rates[] = {
    FrameRate::Fps23_976, FrameRate::Fps24,     FrameRate::Fps25,        FrameRate::Fps29_97,
    FrameRate::Fps29_97Drop, FrameRate::Fps30,  FrameRate::Fps47_952,    FrameRate::Fps48,
    FrameRate::Fps50,     FrameRate::Fps59_94,  FrameRate::Fps59_94Drop, FrameRate::Fps60,
    FrameRate::Fps100,    FrameRate::Fps119_88, FrameRate::Fps120};

// "bars_beats", "min_secs", "timecode", "feet_frames", "samples".
std::string_view command_id(TimeFormat format);
// "Bars|Beats", "Min:Secs", "Timecode", "Feet+Frames", "Samples".
std::string_view label(TimeFormat format);
// Command ids exactly, or labels ignoring ASCII case.
std::optional<TimeFormat> parse_time_format(std::string_view text);

// "23.976", "29.97 Drop", ...
std::string_view label(FrameRate rate);
// Frames per second as the exact fraction numerator / denominator.
std::int64_t frame_rate_numerator(FrameRate rate);
std::int64_t frame_rate_denominator(FrameRate rate);
// The whole frames per second that timecode counts.
std::int64_t nominal_fps(FrameRate rate);
bool is_drop(FrameRate rate);
// Frame numbers skipped at the start of each minute but every tenth (0 if not drop).
std::int64_t drop_frames(FrameRate rate);

struct Timecode {
    std::int64_t hours = 0;  // not wrapped at 24
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;
    bool negative = false;

    // The first sample of the frame (so that it shows as this timecode again);
    // 0 when out of range.
    std::int64_t to_samples(FrameRate rate, std::uint32_t sample_rate) const;

    friend bool operator==(const Timecode&, const Timecode&) = default;
};

// ⌊samples × numerator / (sample rate × denominator)⌋, exact; 0 when the
// sample rate is 0 or the quotient does not fit.
std::int64_t frames_from_samples(FrameRate rate, std::int64_t samples, std::uint32_t sample_rate);
Timecode timecode_from_samples(std::int64_t position, FrameRate rate, std::uint32_t sample_rate);
base::Result<Timecode, TimeError> parse_timecode(std::string_view text);
// "hh:mm:ss:ff", ";" before the frames at the drop rates, "-" when negative.
std::string format_timecode(const Timecode& timecode, FrameRate rate);

std::string format_position(std::int64_t position, TimeFormat format, std::uint32_t sample_rate,
                            const TempoMap& map, FrameRate rate, std::int64_t timecode_start);
std::string format_length(std::int64_t start, std::int64_t length, TimeFormat format,
                          std::uint32_t sample_rate, const TempoMap& map, FrameRate rate);
base::Result<std::int64_t, TimeError> parse_position(std::string_view text, TimeFormat format,
                                                     std::uint32_t sample_rate, const TempoMap& map,
                                                     FrameRate rate, std::int64_t timecode_start);

}  // namespace wavelark::model
