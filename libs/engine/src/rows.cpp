/*
 * Builds JSON rows from the command catalogue and a session, chooses input channels and file paths
 * for armed tracks, and gathers the media a session or an import lacks. The session is read
 * through const references and results are returned as new values, so a caller applies any change
 * itself. Both command lists share one filter, and the per-track rows look up settings under keys
 * made from the track id. Choosing record targets looks at the disk for free file names but
 * creates nothing there.
 */
#include "wavelark/engine/rows.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../cmd/family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

// ---- command rows -----------------------------------------------------------------

bool command_matches_filter(const std::optional<std::string>& filter, const CommandSpec& spec) {
    if (!filter) return true;
    // The id is compared as written but the title in lowercase, so a filter must already be
    // lowercase to match letters in a title.
    if (spec.name.find(*filter) != std::string_view::npos) return true;
    return base::ascii_lower(spec.title).find(*filter) != std::string::npos;
}

Json command_list(std::span<const CommandSpec> catalog, const std::optional<std::string>& filter, const Engine& engine) {
    Json rows = Json::array();
    for (const CommandSpec& spec : catalog)
        if (command_matches_filter(filter, spec)) rows.push_back(command_info(spec, engine).to_json());
    return rows;
}

// Needs no engine, unlike command_list, because these rows hold catalogue fields alone.
Json shortcut_list(std::span<const CommandSpec> catalog, const std::optional<std::string>& filter) {
    Json rows = Json::array();
    for (const CommandSpec& spec : catalog) {
        if (!spec.has_shortcut() || !command_matches_filter(filter, spec)) continue;
        rows.push_back(Json{{"id", spec.name}, {"label", spec.title}, {"menu", spec.menu}, {"shortcut", spec.shortcut}});
    }
    return rows;
}

// ---- session rows -------------------------------------------------------------------

Json automation_lane_reports(std::span<const model::AutomationLane> lanes, bool detail) {
    Json rows = Json::array();
    for (const model::AutomationLane& lane : lanes) {
        if (lane.points.empty()) continue;
        // With detail, "points" is an array of the points themselves; without it, the same key
        // holds their count as a number.
        Json points = detail ? model::to_value(std::span<const model::AutomationPoint>(lane.points))
                             : Json(lane.points.size());
        rows.push_back(Json{{"param", lane.param.key()}, {"points", std::move(points)}});
    }
    return rows;
}

Json midi_track_offsets(const model::Session& session) {
    Json rows = Json::array();
    for (const model::Track& track : session.tracks) {
        if (track.kind != model::TrackKind::Midi && track.kind != model::TrackKind::Instrument) continue;
        const auto found = session.edit.values.find(fmt::format("midi.offset.{}", track.id));
        // A missing offset reads as 0, and so does an infinite or NaN one, which JSON has no
        // number for.
        const double offset =
            found != session.edit.values.end() && std::isfinite(found->second) ? found->second : 0.0;
        rows.push_back(Json{{"track", track.id}, {"name", track.name}, {"offset", offset}});
    }
    return rows;
}

std::optional<std::string> setting_text(const model::Session& session, std::string_view key) {
    return setting_text(session.edit, key);
}

Json disk_allocation_rows(const model::Session& session, std::string_view default_folder) {
    Json rows = Json::array();
    for (const model::Track& track : session.tracks) {
        if (track.kind != model::TrackKind::Audio) continue;
        // The key uses the track id, so renaming a track keeps its folder. The default is used
        // when the lookup gives no value.
        const std::string path =
            setting_text(session, fmt::format("disk.track.{}", track.id)).value_or(std::string(default_folder));
        rows.push_back(Json{{"track", track.id}, {"name", track.name}, {"path", path}});
    }
    return rows;
}

// ---- recording ------------------------------------------------------------------------

fs::path take_file_path(const fs::path& folder, const model::Track& track, std::uint64_t number) {
    // The number is padded to at least two digits: 7 ends in "_07.wav", 120 in "_120.wav".
    return folder / "Audio Files" / fmt::format("{}_{:02}.wav", safe_file_name(track.name), number);
}

namespace {

// "In 3-4" reads 3; "Bus 2", no input or no digits read 0.
std::uint64_t first_input_number(const model::Route& input) {
    const auto* hardware = std::get_if<model::Route::Hardware>(&input.value);
    std::string_view text = hardware ? std::string_view(hardware->name) : std::string_view{};
    while (text.starts_with("In ")) text.remove_prefix(3);
    // Keeps the first number of a pair, "3-4" becoming "3". Text without a hyphen or space stays
    // whole.
    text = text.substr(0, text.find_first_of("- "));
    // std::from_chars does not accept a leading plus sign, so it is dropped first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text: "3a" gives 0, as does a number too large for 64 bits.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return 0;
    return value;
}

std::uint32_t recorded_channel_count(const model::ChannelFormat& format) {
    if (format.kind == model::ChannelFormat::Kind::Ambisonics) {
        // A full ambisonic set of order n has (n + 1) squared channels, so order 3 gives 16. The
        // clamp keeps the result between 4 and 64.
        const std::uint32_t order = std::clamp<std::uint32_t>(format.order, 1, 7);
        return (order + 1) * (order + 1);
    }
    return format.channel_count();
}

bool nothing_at(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still occupies its name. A
    // status that cannot be read counts as free, which lets the search for a take number end.
    const fs::file_status status = fs::symlink_status(path, ec);
    return ec || status.type() == fs::file_type::not_found;
}

}  // namespace

std::vector<RecordTarget> record_targets(const model::Session& session, const fs::path& folder,
                                         std::uint64_t device_inputs, std::uint64_t first_take) {
    std::vector<RecordTarget> targets;
    // No file is created here, so the disk cannot show a name given to an earlier track in this
    // call. Two tracks with the same file name would otherwise get one path; with the set, the
    // second moves on to the next number.
    std::set<fs::path> chosen;
    // Counting no inputs as one keeps the remainder below from dividing by zero.
    const std::uint64_t inputs = device_inputs == 0 ? 1 : device_inputs;
    for (const model::Track& track : session.tracks) {
        if (track.kind != model::TrackKind::Audio || !track.mixer.record_arm || track.inactive) continue;
        const std::uint64_t number = first_input_number(track.mixer.input);
        // Input names count from 1 and channels from 0. An input without a number starts at
        // channel 0, like "In 1".
        const std::uint64_t first = number == 0 ? 0 : number - 1;
        RecordTarget target;
        target.track = track.id;
        const std::uint32_t count = recorded_channel_count(track.format);
        // Channels past the last input wrap round: four channels from "In 3" on a device with four
        // inputs become 2, 3, 0, 1.
        for (std::uint32_t j = 0; j < count; ++j) target.channels.push_back(base::sat_add(first, std::uint64_t{j}) % inputs);
        for (std::uint64_t k = first_take;; k = base::sat_add(k, std::uint64_t{1})) {
            fs::path path = take_file_path(folder, track, k);
            // The saturating step would stay at the largest number for good, so reaching it ends
            // the search.
            if ((nothing_at(path) && !chosen.contains(path)) || k == std::numeric_limits<std::uint64_t>::max()) {
                target.path = std::move(path);
                break;
            }
        }
        chosen.insert(target.path);
        targets.push_back(std::move(target));
    }
    return targets;
}

// ---- media lists ------------------------------------------------------------------------

bool is_windows_path(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // The cast matters because std::isalpha is undefined for negative char values, which bytes
    // outside ASCII can be.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       separator(path[2]);
    // Either slash counts, so "/a/b.wav" also returns true and relink_candidates leaves it
    // unchanged.
    const bool leading = !path.empty() && separator(path[0]);
    const bool server = path.starts_with("\\\\");
    return drive || leading || server || path.find(":\\") != std::string_view::npos;
}

std::vector<RelinkCandidate> relink_candidates(const model::Session& session) {
    std::vector<RelinkCandidate> out;
    for (const model::Source& source : session.sources) {
        // A source with an entry in the audio map needs no relinking.
        if (session.audio_map.contains(source.id)) continue;
        RelinkCandidate candidate;
        // Both separators are searched, as the stored path may come from another platform.
        const auto cut = source.path.find_last_of("/\\");
        candidate.file_name = cut == std::string::npos ? source.path : source.path.substr(cut + 1);
        if (is_windows_path(source.path)) {
            candidate.windows_path = source.path;
        } else {
            candidate.portable_path = source.path;
            // Relative paths get forward slashes, so "Takes\a.wav" becomes "Takes/a.wav".
            std::replace(candidate.portable_path.begin(), candidate.portable_path.end(), '\\', '/');
        }
        candidate.id = source.id;
        candidate.frames = source.frames;
        candidate.channels = source.channels;
        out.push_back(std::move(candidate));
    }
    return out;
}

std::vector<std::string> missing_media_paths(const ImportReport& report) {
    // The category and item under which the import's media search files
    // what it could not find.
    constexpr auto not_found = qel_sesx::ReportCategory::MediaNotFound;
    // Compared exactly with item_th, so this text must stay identical to what the import writes,
    // or no paths are collected.
    constexpr std::string_view item = "ไม่พบไฟล์สื่อ";
    std::vector<std::string> out;
    for (const ImportReportEntry& entry : report.entries)
        if (entry.category == not_found && entry.item_th == item) out.insert(out.end(), entry.details.begin(), entry.details.end());
    return out;
}

// Results follow the order of ids. An unknown id is skipped and a repeated one is loaded again, so
// match entries by source id, not by position.
std::vector<std::pair<model::Source, std::optional<audio_io::AudioBuffer>>> source_copies_with_audio(
    const model::Session& other, const fs::path& other_folder, std::uint32_t sample_rate,
    std::span<const std::uint64_t> ids) {
    std::vector<std::pair<model::Source, std::optional<audio_io::AudioBuffer>>> out;
    for (std::uint64_t id : ids) {
        const auto found = std::find_if(other.sources.begin(), other.sources.end(),
                                        [id](const model::Source& s) { return s.id == id; });
        if (found == other.sources.end()) continue;
        out.emplace_back(*found, load_source_audio(other_folder, *found, sample_rate));
    }
    return out;
}

}  // namespace wavelark::engine
