/*
 * Answers small questions for the rest of the engine: rows and tick lists drawn from a session,
 * automation values at given positions, channel excerpts, trimmed text lines, list comparisons and
 * ready-made errors. The functions hold no state between calls and take the session by const
 * reference. Those that can refuse their input return a CommandError in place of the value.
 */
#include "wavelark/engine/values.hpp"
#include "wavelark/model/clip_ops.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/numeric.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

// The qualifier matters: an unqualified call would also find this function.
std::int64_t next_clip_start(std::span<const model::Clip> clips, const model::Clip& reference, std::int64_t fallback) {
    return model::next_clip_start(clips, reference, fallback);
}

std::expected<std::vector<std::vector<float>>, CommandError> copy_channel_range(
    std::span<const std::vector<float>> channels, std::uint64_t start, std::uint64_t end) {
    // Together with the size test in the loop this proves start <= end <= size, so the iterators
    // stay in bounds. Equal ends are valid and give empty channels.
    if (end < start) return bad_params_error("waveform", "Invalid channel selection");
    std::vector<std::vector<float>> out;
    out.reserve(channels.size());
    for (const std::vector<float>& channel : channels) {
        if (end > channel.size()) return bad_params_error("waveform", "Invalid channel selection");
        out.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(start),
                         channel.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

namespace {

bool regular_file_not_link(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a video does not count as a file. The
    // error_code overload keeps a missing or unreadable path from throwing.
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

Json video_list_rows(const model::Session& session) {
    Json rows = Json::array();
    for (const model::VideoSource& video : session.videos) {
        std::uint64_t clips = 0;
        for (const model::Track& track : session.tracks) {
            const model::Playlist* playlist = track.active();
            if (!playlist) continue;
            for (const model::Clip& clip : playlist->clips) {
                const auto* content = std::get_if<model::VideoContent>(&clip.content);
                // The comparison adds 1 or 0. Clips in playlists that are not active never reach
                // this count.
                clips += content && content->source == video.id;
            }
        }
        Json row = Json::object();
        row["id"] = video.id;
        row["name"] = video.name;
        row["path"] = video.path;
        row["width"] = video.width;
        row["height"] = video.height;
        row["frame_rate"] = model::f64_value(video.frame_rate);
        row["duration"] = model::f64_value(video.duration);
        row["codec"] = video.codec;
        row["clips"] = clips;
        row["file_found"] = regular_file_not_link(video.path);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::pair<std::int64_t, std::string>> marker_ticks(const model::Session& session) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    out.reserve(session.markers.size());
    // Markers are stored in samples, so their ticks depend on the tempo map and go stale when the
    // tempo changes.
    for (const model::MemoryLocation& marker : session.markers)
        out.emplace_back(base::position_from_f64(session.tempo.exact_ticks_at_sample(marker.start, session.sample_rate)),
                         marker.name);
    return out;
}

float lane_value_or(const model::AutomationLane* lane, float fallback, std::int64_t position) {
    if (!lane || lane->points.empty()) return fallback;
    return lane->value_at(position, fallback);
}

// Gives one pair per position in the order asked, duplicates included. Lane a may be null: with
// a_default -3 and lane b at 1.5 the sum is -1.5.
std::vector<std::pair<std::int64_t, float>> summed_lane_values_at(const model::AutomationLane* a, float a_default,
                                                                  const model::AutomationLane& b, float b_default,
                                                                  std::span<const std::int64_t> positions) {
    std::vector<std::pair<std::int64_t, float>> out;
    out.reserve(positions.size());
    for (std::int64_t p : positions) out.emplace_back(p, lane_value_or(a, a_default, p) + lane_value_or(&b, b_default, p));
    return out;
}

std::vector<std::pair<std::int64_t, float>> lane_values_at(const model::AutomationLane* lane, float lane_default,
                                                           std::span<const model::Clip> clips,
                                                           std::span<const std::int64_t> positions) {
    std::vector<std::pair<std::int64_t, float>> out;
    out.reserve(positions.size());
    for (std::int64_t p : positions) {
        float gain = 0.0f;
        for (const model::Clip& clip : clips) {
            // The clip end is exclusive, so where two clips meet the later one decides; where they
            // overlap, the first in the list wins. For a clip starting at 1000, position 1500
            // reads the envelope at 500. An envelope of -2 and a clip gain of 3 add 1 to the lane
            // value.
            if (clip.start <= p && p < clip.end()) {
                gain = clip.envelope_db_at(p - clip.start) + clip.gain_db;
                break;
            }
        }
        out.emplace_back(p, lane_value_or(lane, lane_default, p) + gain);
    }
    return out;
}

Json parity_menu_rows(const std::map<std::string, MenuCount>& menus) {
    Json rows = Json::array();
    // std::map iterates in key order, so the rows come sorted by menu name.
    for (const auto& [menu, count] : menus)
        rows.push_back(Json{{"menu", menu}, {"implemented", count.implemented}, {"total", count.total}});
    return rows;
}

// Hands the id back when a source carries it. The error names clip.clear, whichever command asked.
std::expected<std::uint64_t, CommandError> check_source_id(const model::Session& session, std::uint64_t id) {
    for (const model::Source& source : session.sources)
        if (source.id == id) return id;
    return bad_params_error("clip.clear", fmt::format("no audio file with id {}", id));
}

// The views point into the caller's text and are valid no longer than it is. Trimming also takes
// the carriage return of CRLF line ends, and blanks inside a line stay.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    constexpr std::string_view space = " \t\r\n\v\f";
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // npos + 1 would wrap to 0 and hand back the same text for ever, so a last line without a
        // newline is a case of its own.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto first = line.find_first_not_of(space);
        if (first == std::string_view::npos) continue;
        lines.push_back(line.substr(first, line.find_last_not_of(space) - first + 1));
    }
    return lines;
}

namespace {

// The records' own operator== compares every field in declaration order,
// floats numerically, optionals and lists element by element.
template <class T>
bool lists_equal(std::span<const T> a, std::span<const T> b) {
    // Order counts, and the size test keeps the index valid for both lists.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

// The template is local to this file, so another record type needs its own overload here.
bool list_equality(std::span<const model::VideoSource> a, std::span<const model::VideoSource> b) { return lists_equal(a, b); }
bool list_equality(std::span<const model::Source> a, std::span<const model::Source> b) { return lists_equal(a, b); }
bool list_equality(std::span<const model::MemoryLocation> a, std::span<const model::MemoryLocation> b) { return lists_equal(a, b); }
bool list_equality(std::span<const model::Group> a, std::span<const model::Group> b) { return lists_equal(a, b); }

CommandError sampler_param_error(std::string_view command, std::string_view parameter) {
    return CommandError::bad_params_owned(command, fmt::format("the sampler has no parameter `{}`", parameter));
}

CommandError io_failure_error_from(std::string_view path, audio_io::AudioError error) {
    return CommandError::io(path, error.message());
}

}  // namespace wavelark::engine
