#pragma once
// Small pure helpers that several command families share: session values
// as command results, automation and clip gain sampled at positions, and a
// few fixed errors. None of them changes the session.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/audio_io/error.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The smallest start among `clips` later than `reference`'s start (and not
// `reference` itself by id); `fallback` when none is, or when it is smaller.
std::int64_t next_clip_start(std::span<const model::Clip> clips, const model::Clip& reference, std::int64_t fallback);

// Samples start (inclusive) to end (exclusive) of every channel. BadParams
// of "waveform", "Invalid channel selection", when end < start or end lies
// beyond a channel.
std::expected<std::vector<std::vector<float>>, CommandError> copy_channel_range(
    std::span<const std::vector<float>> channels, std::uint64_t start, std::uint64_t end);

// One object per video source, for `video.list`.
Json video_list_rows(const model::Session& session);

// (tick, name) of every marker, in list order.
std::vector<std::pair<std::int64_t, std::string>> marker_ticks(const model::Session& session);

// A lane's value: `fallback` without a lane or points, else the lane's curve.
float lane_value_or(const model::AutomationLane* lane, float fallback, std::int64_t position);

// A's value plus B's value at every position.
std::vector<std::pair<std::int64_t, float>> summed_lane_values_at(const model::AutomationLane* a, float a_default,
                                                                  const model::AutomationLane& b, float b_default,
                                                                  std::span<const std::int64_t> positions);

// The lane's value plus the gain (envelope + gain_db) of the first clip
// covering the position, in dB, at every position.
std::vector<std::pair<std::int64_t, float>> lane_values_at(const model::AutomationLane* lane, float lane_default,
                                                           std::span<const model::Clip> clips,
                                                           std::span<const std::int64_t> positions);

// Counts of implemented and all paths of one top menu.
struct MenuCount {
    std::uint64_t implemented = 0;
    std::uint64_t total = 0;
};
// {"menu", "implemented", "total"} per menu, in menu-name order.
Json parity_menu_rows(const std::map<std::string, MenuCount>& menus);

// The id when a source of the session has it; else BadParams of
// "clip.clear": "no audio file with id {}".
std::expected<std::uint64_t, CommandError> check_source_id(const model::Session& session, std::uint64_t id);

// The lines of `text` (line feed ends a line, a carriage return before it
// is dropped), trimmed, empty ones skipped.
std::vector<std::string_view> non_blank_lines(std::string_view text);

// Pairwise field equality of two lists of equal length (floats compare
// numerically, so a NaN never equals anything).
bool list_equality(std::span<const model::VideoSource> a, std::span<const model::VideoSource> b);
bool list_equality(std::span<const model::Source> a, std::span<const model::Source> b);
bool list_equality(std::span<const model::MemoryLocation> a, std::span<const model::MemoryLocation> b);
bool list_equality(std::span<const model::Group> a, std::span<const model::Group> b);

// BadParams of `command`: "the sampler has no parameter `{}`".
CommandError sampler_param_error(std::string_view command, std::string_view parameter);
// Io "{path}: {audio error}".
CommandError io_failure_error_from(std::string_view path, audio_io::AudioError error);

}  // namespace wavelark::engine
