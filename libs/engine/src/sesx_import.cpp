// Audition sessions brought into the engine: merged into the open session
// (`import_sesx`) or installed as the session itself (`open_sesx_session`).
// The reading and conversion belong to the Audition library; here are the
// file reading, the rate adaptation, the media search and the merge. Every
// failure comes before the current session is touched.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "../cmd/file_family.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_search.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/i18n/language.hpp"
#include "wavelark/qel_sesx/convert.hpp"
#include "wavelark/qel_sesx/session.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

using detail::media_not_found_th;
// Added to the report of each merge, where the incoming master track is skipped. Opening a session
// installs it whole and adds no such entry.
constexpr std::string_view master_th = "มาสเตอร์ของเซสชันที่นำเข้าไม่ได้รวม (ใช้มาสเตอร์ของเซสชันนี้)";
constexpr std::string_view master_en = "The imported session's master is not merged (this session's master is used)";

// After the last "/" or "\", the whole path when it has neither.
std::string file_name_of(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A bare file name has an empty parent; "." makes the media search start in the current folder.
fs::path base_folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The step both entry points share. The result still has the rate of the file, so a merge must
// adapt it before anything is copied over.
std::expected<qel_sesx::SesxImport, CommandError> read_and_convert(const std::string& path) {
    auto bytes = base::read_file_bytes(fs::path(path));
    if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
    const std::string name = file_name_of(path);
    auto parsed = qel_sesx::parse_sesx(*bytes);
    if (!parsed) return std::unexpected(CommandError::io(name, parsed.error().message()));
    // The comments it writes speak the language of the interface that asked.
    return qel_sesx::convert_session(*parsed, name, i18n::thai_applies());
}

// The minimum length is copied here, so the list has to be built after any rate adaptation.
std::vector<MediaRef> media_refs(const std::vector<qel_sesx::MediaRequirement>& media) {
    std::vector<MediaRef> refs;
    refs.reserve(media.size());
    for (const qel_sesx::MediaRequirement& m : media)
        refs.push_back(MediaRef{.name = m.file_name,
                                .absolute_path = m.absolute_path,
                                .relative_path = m.relative_path,
                                .source = m.source,
                                .length = m.min_frames,
                                .channels = m.min_channels});
    return refs;
}

// Recognises the entry by its category and Thai text, so the shared constant must be the very text
// the media search writes. Gives an empty list when no such entry exists, and so is useful only
// after that search.
std::vector<std::string> missing_names(const ImportReport& report) {
    for (const ImportReportEntry& entry : report.entries)
        if (entry.category == qel_sesx::ReportCategory::MediaNotFound && entry.item_th == media_not_found_th)
            return entry.details;
    return {};
}

// Rounded up, negatives and NaN 0, saturating.
std::uint64_t ceil_to_u64(double v) { return base::trunc_to_unsigned<std::uint64_t>(std::ceil(v)); }

// Multiplies sample positions and lengths in place and leaves the rate fields to the caller. From
// 44100 to 48000 the factor is about 1.0884, so a clip at 44100 moves to 48000 and both mean one
// second.
void rescale_session(model::Session& session, double factor) {
    const auto scale = [factor](std::int64_t v) {
        return base::round_to_i64(static_cast<double>(v) * factor);
    };
    for (std::size_t t = 0; t < session.tracks.size(); ++t) {
        model::Track& track = session.tracks.mut(t);
        for (model::Playlist& playlist : track.playlists) {
            for (model::Clip& clip : playlist.clips.mut()) {
                clip.start = scale(clip.start);
                // Going from 192000 to 44100 a length of 1 scales to 0.23 and rounds to 0; the
                // floor keeps the clip from becoming empty.
                clip.length = std::max<std::int64_t>(scale(clip.length), 1);
                // Other kinds of content have no source offset to scale.
                if (auto* audio = std::get_if<model::AudioContent>(&clip.content)) audio->offset = scale(audio->offset);
                clip.fade_in.len = scale(clip.fade_in.len);
                clip.fade_out.len = scale(clip.fade_out.len);
                for (model::GainPoint& point : clip.gain_env) point.offset = scale(point.offset);
            }
        }
        for (model::AutomationLane& lane : track.automation.mut())
            for (model::AutomationPoint& point : lane.points) point.at = scale(point.at);
    }
    for (model::MemoryLocation& marker : session.markers.mut()) {
        marker.start = scale(marker.start);
        marker.end = scale(marker.end);
    }
    // Rounded up so that a partial last frame still counts: 1001 frames from 44100 to 48000 give
    // 1089.5, stored as 1090.
    for (model::Source& source : session.sources.mut())
        source.frames = ceil_to_u64(static_cast<double>(source.frames) * factor);
}

// The rate adaptation of an import: the converted session at `rate`.
void adapt_rate(qel_sesx::SesxImport& converted, std::uint32_t rate) {
    model::Session& session = converted.session;
    const double from = static_cast<double>(session.sample_rate);
    // A converted session with rate 0 makes this infinite or NaN. The check below then leaves the
    // positions alone, while the session still takes the new rate.
    const double factor = static_cast<double>(rate) / from;
    // Equal rates give exactly 1, and then no value goes through the rounding.
    if (std::isfinite(factor) && std::abs(factor - 1.0) >= 1e-12) {
        rescale_session(session, factor);
        for (model::Source& source : session.sources.mut()) source.sample_rate = rate;
    }
    session.sample_rate = rate;
    // The minimum lengths count frames at the file's session rate, so they follow it to the new
    // one. The lower bound of 1 keeps a rate of 0 from dividing by zero.
    const double media_factor = static_cast<double>(rate) / std::max(from, 1.0);
    for (qel_sesx::MediaRequirement& m : converted.media)
        m.min_frames = ceil_to_u64(static_cast<double>(m.min_frames) * media_factor);
}

// The converted bus's name, or the first "{name} {k}" no bus has.
std::string free_bus_name(const model::Session& session, const std::string& name) {
    // ASCII case is ignored, so "drums" is taken when a bus "Drums" exists.
    const auto taken = [&session](std::string_view candidate) {
        return std::ranges::any_of(session.busses, [candidate](const model::Bus& bus) {
            return base::eq_ignore_ascii_case(bus.name, candidate);
        });
    };
    if (!taken(name)) return name;
    std::string candidate;
    // Numbering starts at 2, the existing bus counting as the first: "Reverb" becomes "Reverb 2".
    for (int k = 2; k <= 9999; ++k) {
        candidate = fmt::format("{} {}", name, k);
        if (!taken(candidate)) return candidate;
    }
    return candidate;
}

// A bus id without a counterpart falls back to the main route, since the old id could name an
// unrelated bus here. Routes that are not to a bus pass unchanged.
model::Route map_route(const model::Route& route, const std::map<std::uint64_t, std::uint64_t>& buses) {
    if (const auto* bus = std::get_if<model::Route::Bus>(&route.value)) {
        const auto it = buses.find(bus->id);
        return it != buses.end() ? model::Route::bus(it->second) : model::Route::main();
    }
    return route;
}

// The ids of the added tracks, in their order, and how many clips were dropped for lack of a
// source.
struct MergeOutcome {
    Json tracks = Json::array();
    std::uint64_t foreign_clips = 0;
};

// Both sessions number their objects independently, so what is copied gets an id from `into`, and
// two maps lead from old ids to new. Busses and sources come first because the tracks look up both
// maps. `position` shifts clips, automation and markers alike, which keeps them aligned with each
// other.
MergeOutcome merge_converted(model::Session& into, const model::Session& from, std::int64_t position) {
    MergeOutcome out;
    std::map<std::uint64_t, std::uint64_t> bus_map;
    // The name search sees the busses added in earlier rounds, so two incoming busses with one
    // name also end up apart.
    for (const model::Bus& bus : from.busses)
        bus_map[bus.id] = into.ensure_bus(free_bus_name(into, bus.name), bus.format);

    std::map<std::uint64_t, std::uint64_t> source_map;
    for (const model::Source& source : from.sources) {
        model::Source copy = source;
        copy.id = into.alloc_id();
        source_map[source.id] = copy.id;
        // The map holds shared pointers, so both sessions refer to the same samples. A source
        // whose media was not found has no entry and is merged without audio.
        if (const auto it = from.audio_map.find(source.id); it != from.audio_map.end())
            into.audio_map.insert_or_assign(copy.id, it->second);
        into.sources.push_back(std::move(copy));
    }

    for (const model::Track& converted : from.tracks) {
        if (converted.kind == model::TrackKind::Master) continue;
        model::Track track = converted;
        track.id = into.alloc_id();
        // Checked against `into` as it stands now, including the tracks this merge has already
        // added.
        track.name = into.unique_track_name(converted.name);
        track.mixer.input = map_route(track.mixer.input, bus_map);
        track.mixer.output = map_route(track.mixer.output, bus_map);
        for (std::optional<model::SendSlot>& send : track.mixer.sends)
            if (send) send->target = map_route(send->target, bus_map);
        // Goes through all playlists, as the inactive ones hold clips with old ids too.
        for (model::Playlist& playlist : track.playlists) {
            std::vector<model::Clip>& clips = playlist.clips.mut();
            // A clip whose source the converted session does not hold would
            // play whatever source here happens to have its old id.
            const std::size_t before = clips.size();
            // Clips without audio content stay. After this, each remaining audio clip has its
            // source in the map, so the `at` below cannot throw.
            std::erase_if(clips, [&source_map](const model::Clip& clip) {
                const auto* audio = std::get_if<model::AudioContent>(&clip.content);
                return audio && !source_map.contains(audio->source);
            });
            out.foreign_clips += before - clips.size();
            for (model::Clip& clip : clips) {
                clip.id = into.alloc_id();
                // Saturates instead of overflowing when the position is very large. Gain points
                // are offsets inside the clip and need no shift.
                clip.start = base::sat_add(clip.start, position);
                if (auto* audio = std::get_if<model::AudioContent>(&clip.content))
                    audio->source = source_map.at(audio->source);
            }
        }
        for (model::AutomationLane& lane : track.automation.mut())
            for (model::AutomationPoint& point : lane.points) point.at = base::sat_add(point.at, position);

        // Looked up again for each track, because the insertion invalidates iterators. Inserting
        // before the master keeps the incoming order; without a master the search yields the end
        // and the track is appended.
        const auto master = std::ranges::find_if(
            into.tracks, [](const model::Track& t) { return t.kind == model::TrackKind::Master; });
        // Read before the track is moved from.
        out.tracks.push_back(track.id);
        into.tracks.insert(master, std::move(track));
    }

    for (const model::MemoryLocation& marker : from.markers) {
        const std::uint64_t id = into.add_marker(marker.name, marker.kind, base::sat_add(marker.start, position),
                                                 base::sat_add(marker.end, position));
        // The marker is found by its id, so nothing here depends on where it was placed in the
        // list.
        for (std::size_t i = 0; i < into.markers.size(); ++i) {
            if (into.markers[i].id != id) continue;
            model::MemoryLocation& added = into.markers.mut()[i];
            added.comments = marker.comments;
            if (added.kind == model::MarkerKind::None) added.kind = model::MarkerKind::Marker;
            break;
        }
    }
    return out;
}

// The summary and the given lines as notices; the report becomes the pending one.
void publish_report(Engine& engine, ImportReport report, const std::vector<std::string>& lines) {
    // The summary is read before the report is moved into the engine. The serial grows with each
    // report, so a new one can be told from the last even when their contents are equal.
    engine.notice(report.summary(false));
    for (const std::string& line : lines) engine.notice(line);
    engine.sesx_report = std::move(report);
    ++engine.sesx_report_serial;
}

}  // namespace

// "mix.SESX" matches; "mix.sesx.bak" and a plain "sesx" without a dot do not.
bool names_sesx(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && base::eq_ignore_ascii_case(path.substr(dot + 1), "sesx");
}

// A negative `at` counts as 0. Reading and conversion work on a separate session, and the open one
// is changed only by the merge, so an early return leaves it intact.
CommandResult import_sesx(Engine& engine, std::string_view path_text, std::int64_t at) {
    const std::string path(path_text);
    const std::int64_t position = std::max<std::int64_t>(at, 0);
    auto converted = read_and_convert(path);
    if (!converted) return std::unexpected(std::move(converted.error()));

    // Must come before the media list and the search, which work with lengths at the open
    // session's rate.
    adapt_rate(*converted, engine.session()->sample_rate);
    const fs::path base = base_folder_of(fs::path(path));
    const std::vector<fs::path> folders = {base};
    const std::vector<MediaRef> refs = media_refs(converted->media);
    // Fills in the report as well, which is where the missing names are read from later.
    find_sesx_media(converted->session, refs, base, folders, converted->report);
    add_report_entry(converted->report, 2, master_th, master_en, "");

    MergeOutcome merged = merge_converted(engine.session_mut(), converted->session, position);
    // Read while `converted` still owns the report; publishing moves it away.
    const std::vector<std::string> missing = missing_names(converted->report);
    std::vector<std::string> lines;
    if (merged.foreign_clips > 0)
        lines.push_back(fmt::format("{} clips left out: their source is not in the imported session",
                                    merged.foreign_clips));
    publish_report(engine, std::move(converted->report), lines);
    return Json{{"missing", missing}, {"tracks", std::move(merged.tracks)}};
}

// Keeps the sample rate of the file, as there is no other session to match. Returns the names of
// missing media, which do not count as a failure.
std::expected<std::vector<std::string>, CommandError> open_sesx_session(Engine& engine, const fs::path& path,
                                                                        const std::optional<fs::path>& media_dir) {
    const std::string path_text = base::utf8_lossy(path.string());
    std::error_code ec;
    // Checked before reading, so an oversized file is refused without being loaded. A file that
    // does not exist already fails here, through `ec` and not an exception.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::unexpected(CommandError::io(path_text, ec.message()));
    if (size > sesx_file_size_limit)
        return std::unexpected(CommandError::io(path_text, "file too large for an Audition session"));
    auto converted = read_and_convert(path.string());
    if (!converted) return std::unexpected(std::move(converted.error()));

    const fs::path base = base_folder_of(path);
    // The session's own folder comes first in the list, the caller's media folder after it.
    std::vector<fs::path> folders = {base};
    if (media_dir) folders.push_back(*media_dir);
    const std::vector<MediaRef> refs = media_refs(converted->media);
    find_sesx_media(converted->session, refs, base, folders, converted->report);
    // Set before the session is moved into the engine.
    converted->session.session_folder = base;

    std::vector<std::string> missing = missing_names(converted->report);
    engine.replace_session(std::move(converted->session));
    // Leaves the installed session without a file path, so the imported file is not recorded as
    // its own.
    engine.path.reset();
    std::vector<std::string> lines;
    for (const std::string& name : missing) lines.push_back(fmt::format("missing media: {}", name));
    publish_report(engine, std::move(converted->report), lines);
    return missing;
}

}  // namespace wavelark::engine
