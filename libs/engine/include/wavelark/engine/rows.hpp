#pragma once
// Lists that commands answer or use: command and shortcut rows, automation
// and per-track setting rows, the recording plan with its take files, and
// the media lists of relinking and importing. None of them fails: what does
// not qualify is left out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/import_report.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// No filter matches everything; else the name contains the filter, or the
// title with A-Z lowered does (byte for byte; the filter is already lowered).
bool command_matches_filter(const std::optional<std::string>& filter, const CommandSpec& spec);

// `command_info` rows of the commands the filter keeps, in catalogue order.
Json command_list(std::span<const CommandSpec> catalog, const std::optional<std::string>& filter, const Engine& engine);
// {"id", "label", "menu" (" > "-joined), "shortcut"} of the kept commands that have a shortcut.
Json shortcut_list(std::span<const CommandSpec> catalog, const std::optional<std::string>& filter);

// {"param", "points"} of every lane with points; "points" is the list of
// point records with `detail`, else their number.
Json automation_lane_reports(std::span<const model::AutomationLane> lanes, bool detail);
// {"track", "name", "offset"} of every MIDI and instrument track.
Json midi_track_offsets(const model::Session& session);
// {"track", "name", "path"} of every audio track: its "disk.track.{id}"
// setting, else `default_folder`.
Json disk_allocation_rows(const model::Session& session, std::string_view default_folder);

// The text setting `key` ("key=value" in the edit state's flags).
std::optional<std::string> setting_text(const model::Session& session, std::string_view key);

// One armed track's recording: device inputs and take file.
struct RecordTarget {
    std::vector<std::uint64_t> channels;
    std::uint64_t track = 0;
    std::filesystem::path path;
    friend bool operator==(const RecordTarget&, const RecordTarget&) = default;
};

// "{folder}/Audio Files/{safe track name}_{number:02}.wav".
std::filesystem::path take_file_path(const std::filesystem::path& folder, const model::Track& track,
                                     std::uint64_t number);

// The armed, active audio tracks in session order with their inputs and a
// take file that does not exist yet. Two tracks whose names give the same
// file name never get the same path: a path chosen for an earlier track
// counts as taken. The search goes past the first 1000 numbers rather than
// choose an existing file.
std::vector<RecordTarget> record_targets(const model::Session& session, const std::filesystem::path& folder,
                                         std::uint64_t device_inputs, std::uint64_t first_take);

// A source to look for when media is relinked.
struct RelinkCandidate {
    std::string file_name;
    std::string windows_path;
    std::string portable_path;
    std::uint64_t id = 0;
    std::uint64_t frames = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const RelinkCandidate&, const RelinkCandidate&) = default;
};

// Whether a stored path is a Windows path (drive, leading separator, "\\"
// server prefix, or ":\" anywhere).
bool is_windows_path(std::string_view path);

// The sources whose audio is not in memory, in list order.
std::vector<RelinkCandidate> relink_candidates(const model::Session& session);

// The details of the report's "media file not found" entries.
std::vector<std::string> missing_media_paths(const ImportReport& report);

// For each listed id, the other session's source (copied) and its audio at
// `sample_rate`, or nothing when it cannot be loaded; unknown ids skipped.
std::vector<std::pair<model::Source, std::optional<audio_io::AudioBuffer>>> source_copies_with_audio(
    const model::Session& other, const std::filesystem::path& other_folder, std::uint32_t sample_rate,
    std::span<const std::uint64_t> ids);

}  // namespace wavelark::engine
