#pragma once
// Finding the audio of a session's sources: where the files were saved, then
// by file name under search folders (bounded in depth, entries and candidates
// per file), checked for length and channels and decoded into the session's
// audio store. Nothing here fails the caller: every problem is a skipped
// candidate or a report entry.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/engine/import_report.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// One media file that a session's source needs.
struct MediaRef {
    std::string name;
    std::string absolute_path;
    std::string relative_path;
    std::uint64_t source = 0;
    std::uint64_t length = 0;
    std::uint16_t channels = 0;

    friend bool operator==(const MediaRef&, const MediaRef&) = default;
};

inline constexpr std::uint64_t media_file_size_limit = std::uint64_t{1} << 31;
inline constexpr std::size_t media_folder_depth = 5;
inline constexpr std::size_t media_listing_limit = 50000;
inline constexpr std::size_t media_candidates_per_file = 32;

// What `probe_audio` says of a candidate.
struct MediaDescription {
    std::string name;
    std::string path;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

void find_sesx_media(model::Session& session, std::span<const MediaRef> refs,
                     const std::optional<std::filesystem::path>& base,
                     std::span<const std::filesystem::path> folders, ImportReport& report);

// Decodes `bytes` into the source `source` (resampled to the session's rate)
// and its audio store entry; the failure text otherwise.
std::expected<void, std::string> relink_source(model::Session& session, std::uint64_t source, std::string_view name,
                                               std::string_view display_path, std::span<const std::uint8_t> bytes);

std::optional<MediaDescription> probe_media_file(std::string_view name, std::string_view path,
                                                 std::span<const std::uint8_t> bytes);
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
std::string lowercase_stem(std::string_view name);
std::string media_display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& base);

// One MediaRef per source without audio, in source order.
std::vector<MediaRef> missing_media_refs(const model::Session& session);
// "no media is missing" when every source has its audio.
std::optional<std::string_view> missing_media_check(const Engine& engine);
// Searches `dir` (and the session's media folder) for the missing files and
// merges the outcome into the pending import report. Answers {found, missing}.
Json relink_media_report(Engine& engine, const std::filesystem::path& dir);

}  // namespace wavelark::engine
