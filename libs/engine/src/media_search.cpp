// The media search of Audition imports and of the relink command.

#include "wavelark/engine/media_search.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/qel_sesx/media.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

using detail::media_not_found_th;
// Report items come as a Thai and an English text. This one goes with the shared
// `media_not_found_th`, by which `relink_media_report` recognises the entry again, so that Thai
// text serves as a key as well as a message.
constexpr std::string_view not_found_en = "Media file not found";
constexpr std::string_view refused_th = "พบไฟล์ชื่อเดียวกันแต่ยาวไม่พอหรือช่องสัญญาณไม่พอ จึงไม่ได้ใช้";
constexpr std::string_view refused_en = "A file with the same name is too short or has too few channels: not used";
constexpr std::string_view found_th = "พบไฟล์สื่อจากชื่อไฟล์ ในตำแหน่งอื่นจากที่ Audition บันทึกไว้";
constexpr std::string_view found_en = "Media found by file name, somewhere other than where Audition saved it";

// Both bounds are inclusive. `relink_source` tests them before it resamples, so a rate of zero
// never reaches the resampler.
constexpr std::uint32_t lowest_rate = 4000;
constexpr std::uint32_t highest_rate = 768000;

// Written in lower case and without the dot, because `name_extension` returns that form and the
// comparison is exact.
constexpr std::string_view accepted_extensions[] = {"wav", "wave", "bwf", "aif", "aiff", "aifc", "flac",
                                                    "mp3", "ogg", "oga", "m4a", "aac", "mp4", "caf"};

std::string slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

using detail::path_text;

// A path that starts with two separators names a network share; opening a
// session must not contact one.
bool names_network_share(const std::string& text) {
    // Each position may hold either separator, so mixed pairs count too. A text of fewer than two
    // characters names no share.
    return text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && (text[1] == '/' || text[1] == '\\');
}

// A regular file (not a folder or link) of at most 2 GiB, read whole.
std::optional<std::vector<std::uint8_t>> read_candidate(const fs::path& path) {
    std::error_code ec;
    // Only the last part of the path is tested for being a link; links among the folders leading
    // to it are followed by the system as usual.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || status.type() != fs::file_type::regular) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > media_file_size_limit) return std::nullopt;
    auto bytes = base::read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The values are matched by position, so their order has to follow the fields of `WantedMedium`;
// the same holds for `candidate_of` below.
qel_sesx::WantedMedium wanted_of(const MediaRef& ref) {
    return {ref.name, ref.relative_path, ref.length, ref.channels};
}

qel_sesx::MediaCandidate candidate_of(const MediaDescription& d) {
    return {d.name, d.path, d.frames, d.sample_rate, d.channels};
}

// The check gives a reason for rejection or nothing, so no reason means the file will do.
bool acceptable(const MediaRef& ref, const MediaDescription& d, std::uint32_t rate) {
    return !qel_sesx::media_candidate_rejection(wanted_of(ref), candidate_of(d), rate).has_value();
}

// A wanted name and the path of a file that was turned down for it. These are gathered through the
// whole search and reported at its end, because a good file may still turn up elsewhere.
struct Refusal {
    std::string name;
    std::string path;
};

// Lower-cased file name to the paths met under it, in listing order.
using FileIndex = std::map<std::string, std::vector<fs::path>>;

// The text after the last "." of a file name, lower-cased; none as
// `lowercase_extension` says.
std::optional<std::string> name_extension(std::string_view last) {
    // "Take.1.WAV" gives "wav" and "take." gives an empty text, which no accepted extension
    // matches. ".wav", a name with its only dot in front, has no extension at all.
    if (last == ".." || !base::is_valid_utf8(last)) return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || (dot == 0 && last.size() == 1)) return std::nullopt;
    if (dot == 0 && last.find('.', 1) == std::string_view::npos) return std::nullopt;
    return base::ascii_lower(last.substr(dot + 1));
}

bool accepted_extension(std::string_view name) {
    const auto extension = name_extension(name);
    return extension && std::find(std::begin(accepted_extensions), std::end(accepted_extensions), *extension) !=
                            std::end(accepted_extensions);
}

// Lower-cased stems, looked up by a view of a name's text.
struct StemHash {
    using is_transparent = void;
    // Stored strings and looked-up views are both hashed through this one overload, so equal texts
    // get equal hashes. Together with `std::equal_to<>` it lets `contains` take a view without
    // building a string.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StemSet = std::unordered_set<std::string, StemHash, std::equal_to<>>;

// Lists the folders and keeps the files whose lower-cased stem is one of
// `stems`: the search by name looks at nothing else, so the tens of
// thousands of other entries a tree may hold cost no allocation of ours.
FileIndex index_folders(std::span<const fs::path> folders, const StemSet& stems) {
    FileIndex index;
    // Each queued folder with its canonical form and depth. Links are never
    // followed, so below a search folder the canonical form is the parent's
    // joined with the name; only the search folders are resolved.
    struct Queued {
        fs::path path;
        fs::path canonical;
        std::size_t depth = 0;
    };
    // Taken from the front and filled at the back, so the search goes level by level: all search
    // folders first, then their subfolders. Shallow files thus come first in the index, and the
    // entry limit cuts off the deepest folders.
    std::deque<Queued> queue;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::path canonical = fs::canonical(folder, ec);
        queue.push_back({folder, ec ? folder : std::move(canonical), 0});
    }
    // Canonical forms are normal, so equal folders have equal texts.
    std::unordered_set<fs::path::string_type> listed;
    // Runs over all folders together, so the limit bounds the whole search and not one folder.
    std::size_t entries = 0;
    std::string lower;
    while (!queue.empty()) {
        Queued folder = std::move(queue.front());
        queue.pop_front();
        // A folder reached twice is listed once. This happens when one search folder lies inside
        // another: it is listed from its own place in the queue and skipped when its parent's
        // listing brings it up again.
        if (!listed.insert(folder.canonical.native()).second) continue;
        std::error_code ec;
        fs::directory_iterator it(folder.path, ec);
        // A folder that cannot be opened is passed over, and one that fails part way keeps the
        // files met so far. Neither ends the search.
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            // Entries of every kind count, including those of no interest. Past the limit, what
            // has been found is returned as a normal result.
            if (++entries > media_listing_limit) return index;
            const fs::path& path = it->path();
            // The listing's own entry types: no call per entry.
            const bool link = it->is_symlink(ec);
            const bool folder_entry = !ec && !link && it->is_directory(ec);
            if (ec) {
                ec.clear();
                continue;
            }
            if (folder_entry) {
                // Search folders have depth 0. A folder at exactly `media_folder_depth` is still
                // listed, but its subfolders are not.
                if (folder.depth + 1 <= media_folder_depth)
                    queue.push_back({path, folder.canonical / path.filename(), folder.depth + 1});
                continue;
            }
            const std::string name = path.filename().string();
            if (!accepted_extension(name)) continue;
            lower = base::ascii_lower(name);
            // An accepted extension implies a dot, so `rfind` succeeds. The view points into
            // `lower` and is valid only until the next name is assigned to it.
            const std::string_view stem = std::string_view(lower).substr(0, lower.rfind('.'));
            if (!stems.contains(stem)) continue;
            // The key is the whole lower-cased name, so "Kick.WAV" and "kick.wav" from different
            // folders share an entry, their paths in the order they were met.
            index[lower].push_back(path);
        }
    }
    return index;
}

// A map entry with a null pointer counts as not loaded, the same as no entry.
bool is_loaded(const model::Session& session, std::uint64_t source) {
    const auto it = session.audio_map.find(source);
    return it != session.audio_map.end() && it->second != nullptr;
}

// Counts source records, not map entries, so audio kept under an id without a record does not add
// to the total.
std::uint64_t loaded_count(const model::Session& session) {
    return static_cast<std::uint64_t>(std::count_if(session.sources.begin(), session.sources.end(),
                                                    [&](const model::Source& s) { return is_loaded(session, s.id); }));
}

// Both separators are tried whatever the platform, so a path saved on Windows, such as
// "C:\media\kick.wav", gives "kick.wav" everywhere. A path that ends in a separator gives an empty
// text.
std::string_view last_component(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<std::string> lowercase_extension(const fs::path& path) { return name_extension(path.filename().string()); }

// Cuts at the last dot: "Kick.1.wav" gives "kick.1". `index_folders` takes its stems the same way,
// and the two have to agree or the lookup by stem would miss files.
std::string lowercase_stem(std::string_view name) {
    std::string lower = base::ascii_lower(name);
    const std::size_t dot = lower.rfind('.');
    if (dot != std::string::npos) lower.resize(dot);
    return lower;
}

// With the base "/s/song", the file "/s/song/audio/kick.wav" is shown as "audio/kick.wav". One
// outside it, "/s/other/kick.wav", would start with ".." and is shown by its full path. The
// comparison works on the texts alone and does not touch the disk.
std::string media_display_path(const fs::path& path, const std::optional<fs::path>& base) {
    if (base) {
        const fs::path inside = path.lexically_relative(*base);
        if (!inside.empty() && *inside.begin() != "..") return slashes(path_text(inside));
    }
    return path_text(path);
}

// Describes a file without touching a session. The extension of `name` is the hint for the format.
// An empty result means the bytes are not readable as audio, and the search then passes over the
// file without recording a refusal.
std::optional<MediaDescription> probe_media_file(std::string_view name, std::string_view path,
                                                 std::span<const std::uint8_t> bytes) {
    const auto hint = lowercase_extension(fs::path(std::string(name)));
    auto info = audio_io::probe_audio(bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!info) return std::nullopt;
    return MediaDescription{std::string(name), std::string(path), info->frames, info->sample_rate, info->channels};
}

// Decodes the file and puts its audio under an existing source id, so clips that refer to the
// source need no change. Each way to fail comes before the first write to the session, so an error
// leaves the source as it was and the caller can try another file.
std::expected<void, std::string> relink_source(model::Session& session, std::uint64_t source, std::string_view name,
                                               std::string_view display_path, std::span<const std::uint8_t> bytes) {
    const auto hint = lowercase_extension(fs::path(std::string(name)));
    auto decoded = audio_io::decode_audio(bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!decoded) return std::unexpected(decoded.error().message());
    std::vector<std::vector<float>> channels = std::move(decoded->audio.channels);
    // The length of the shortest channel, zero when there are none. It sees `channels` by
    // reference and is asked twice, since resampling replaces the channels and changes their
    // length.
    const auto shortest = [&] {
        std::size_t frames = channels.empty() ? 0 : SIZE_MAX;
        for (const auto& c : channels) frames = std::min(frames, c.size());
        return frames;
    };
    if (shortest() == 0) return std::unexpected(std::string("no audio"));
    const std::uint32_t rate = decoded->audio.sample_rate;
    if (rate < lowest_rate || rate > highest_rate) return std::unexpected(fmt::format("sample rate {} Hz", rate));
    if (rate != session.sample_rate) {
        auto converted = dsp::resample_channels(channels, rate, session.sample_rate);
        if (!converted) return std::unexpected(converted.error().message());
        channels = std::move(*converted);
    }
    const std::size_t frames = shortest();
    for (model::Source& s : session.sources.mut()) {
        if (s.id != source) continue;
        s.path = std::string(display_path);
        // Held at 65535 before narrowing, as 65536 would otherwise turn into 0.
        s.channels = static_cast<std::uint16_t>(std::min<std::size_t>(channels.size(), 65535));
        s.frames = frames;
        s.sample_rate = session.sample_rate;
        s.format = model_format(decoded->info.format);
        // Reset to zero when the new file carries no broadcast data, so that the reference of an
        // earlier file does not stay behind.
        s.time_reference = decoded->info.broadcast ? decoded->info.broadcast->time_reference : 0;
        // The record is at the session rate; a file at another rate is written
        // anew at it by the next save, so that the file holds what it says.
        s.unsaved = rate != session.sample_rate;
    }
    auto audio = std::make_shared<model::SourceAudio>();
    // The peaks have to be built before the next line moves the samples away.
    audio->peaks = model::build_channel_peaks(channels);
    audio->channels = std::move(channels);
    // The audio is replaced as a whole and never edited in place, so anyone still holding the
    // earlier pointer keeps a consistent copy.
    session.audio_map.insert_or_assign(source, std::shared_ptr<const model::SourceAudio>(std::move(audio)));
    return {};
}

// Fills sources from the places they were saved in, then from `folders` by name, and reports what
// was found, refused or missing. `left` and `missing` hold pointers into `refs`, which must
// therefore stay unchanged during the call.
void find_sesx_media(model::Session& session, std::span<const MediaRef> refs, const std::optional<fs::path>& base,
                     std::span<const fs::path> folders, ImportReport& report) {
    const std::uint32_t rate = session.sample_rate;
    std::vector<Refusal> refusals;
    std::vector<const MediaRef*> left;

    // Stage 1: where the file was saved.
    for (const MediaRef& ref : refs) {
        std::vector<fs::path> candidates;
        // Tried in order of trust in the saved place: the absolute path, the relative path under
        // the base, then the bare name directly in the base. The first file that is acceptable and
        // loads ends the loop. Without a base only the absolute path remains.
        if (!ref.absolute_path.empty()) candidates.emplace_back(ref.absolute_path);
        if (base) {
            if (!ref.relative_path.empty()) candidates.push_back(*base / ref.relative_path);
            candidates.push_back(*base / ref.name);
        }
        bool done = false;
        for (const fs::path& candidate : candidates) {
            const std::string text = path_text(candidate);
            // This test has to come before `read_candidate`, whose first look at the file would
            // already contact the share.
            if (names_network_share(candidate.string())) continue;
            auto bytes = read_candidate(candidate);
            if (!bytes) continue;
            const auto description = probe_media_file(ref.name, text, *bytes);
            if (!description) continue;
            if (!acceptable(ref, *description, rate)) {
                refusals.push_back({ref.name, text});
                continue;
            }
            // A file that passes the check but fails to load is not recorded as a refusal; the
            // next candidate is tried.
            if (relink_source(session, ref.source, ref.name, media_display_path(candidate, base), *bytes)) {
                done = true;
                break;
            }
        }
        if (!done) left.push_back(&ref);
    }

    // Stages 2 and 3: by file name under the search folders.
    std::vector<const MediaRef*> missing;
    if (!left.empty() && !folders.empty()) {
        StemSet stems;
        for (const MediaRef* ref : left) stems.insert(lowercase_stem(ref->name));
        const FileIndex index = index_folders(folders, stems);
        // Names by their stem, in index order.
        std::map<std::string, std::vector<const FileIndex::value_type*>> by_stem;
        // These pointers lead into `index`, which is not changed again, so they stay valid for the
        // rest of the search.
        for (const auto& named : index) by_stem[lowercase_stem(named.first)].push_back(&named);
        for (const MediaRef* ref : left) {
            std::vector<const fs::path*> paths;
            const std::string lower = base::ascii_lower(ref->name);
            // Files with the same full name come first, then those with the same stem and another
            // extension. For "kick.wav", each "Kick.WAV" precedes any "kick.flac". The cut to
            // `media_candidates_per_file` therefore drops the other extensions first.
            if (const auto same = index.find(lower); same != index.end())
                for (const fs::path& p : same->second) paths.push_back(&p);
            if (const auto same_stem = by_stem.find(lowercase_stem(ref->name)); same_stem != by_stem.end())
                for (const FileIndex::value_type* named : same_stem->second)
                    if (named->first != lower)
                        for (const fs::path& p : named->second) paths.push_back(&p);
            if (paths.size() > media_candidates_per_file) paths.resize(media_candidates_per_file);

            std::vector<MediaDescription> described;
            // Runs parallel to `described`. Unreadable files are in neither list, so the indexes
            // in `choice` fit these two and not `paths`.
            std::vector<const fs::path*> described_paths;
            for (const fs::path* path : paths) {
                // The bytes are dropped after each probe, so one candidate at a time is in memory.
                // The chosen file is read again further down.
                auto bytes = read_candidate(*path);
                if (!bytes) continue;
                std::string file_name = path->filename().string();
                // An empty name gives the decoder no extension hint, and the file is judged by its
                // content.
                if (!base::is_valid_utf8(file_name)) file_name.clear();
                auto description = probe_media_file(file_name, slashes(path_text(*path)), *bytes);
                if (!description) continue;
                described.push_back(std::move(*description));
                described_paths.push_back(path);
            }
            std::vector<qel_sesx::MediaCandidate> candidates;
            for (const MediaDescription& d : described) candidates.push_back(candidate_of(d));
            const qel_sesx::MediaChoice choice = qel_sesx::best_media_candidate(wanted_of(*ref), candidates, rate);
            for (const auto& [i, reason] : choice.rejected) refusals.push_back({ref->name, described[i].path});
            bool loaded = false;
            if (choice.found && choice.index < described.size()) {
                const fs::path& path = *described_paths[choice.index];
                const std::string display = media_display_path(path, base);
                // The second read can fail even though the first succeeded, for instance when the
                // file has gone. The source then counts as missing, and no second-best candidate
                // is tried.
                if (auto bytes = read_candidate(path);
                    bytes && relink_source(session, ref->source, described[choice.index].name, display, *bytes)) {
                    add_report_entry(report, 3, found_th, found_en, fmt::format("{} » {}", ref->name, display));
                    loaded = true;
                }
            }
            if (!loaded) missing.push_back(ref);
        }
    } else {
        // Without folders to search, everything stage 1 could not fill is missing.
        missing = left;
    }

    for (const MediaRef* ref : missing) add_report_entry(report, 0, media_not_found_th, not_found_en, ref->name);
    for (const Refusal& refusal : refusals) {
        // A refusal is dropped when a loaded source now has the wanted file name, ignoring ASCII
        // case. If "kick.wav" was refused in one place and found in another, nothing is said; if
        // "kick.flac" was taken instead, the refusal is still reported.
        const bool satisfied = std::any_of(session.sources.begin(), session.sources.end(), [&](const model::Source& s) {
            return is_loaded(session, s.id) && base::eq_ignore_ascii_case(last_component(s.path), refusal.name);
        });
        if (!satisfied) add_report_entry(report, 0, refused_th, refused_en, refusal.path);
    }
    // Counted over the whole session, so sources loaded before this search are included.
    report.media_found = loaded_count(session);
}

// Rebuilds search requests from the source records, one for each source without audio. The length
// and channel count the session recorded become what a candidate is measured against.
std::vector<MediaRef> missing_media_refs(const model::Session& session) {
    std::vector<MediaRef> refs;
    for (const model::Source& source : session.sources) {
        if (is_loaded(session, source.id)) continue;
        MediaRef ref;
        ref.name = std::string(last_component(source.path));
        // What counts as absolute depends on the platform. Elsewhere than on Windows
        // "C:\media\kick.wav" is taken as relative, and `name` then still allows a search by file
        // name.
        if (fs::path(source.path).is_absolute())
            ref.absolute_path = source.path;
        else
            ref.relative_path = slashes(source.path);
        ref.source = source.id;
        ref.length = source.frames;
        ref.channels = source.channels;
        refs.push_back(std::move(ref));
    }
    return refs;
}

// The answer is a reason not to run the command: empty means there is work to do. A session
// without any sources also gets the text.
std::optional<std::string_view> missing_media_check(const Engine& engine) {
    const model::Session& session = *engine.session();
    const bool any = std::any_of(session.sources.begin(), session.sources.end(),
                                 [&](const model::Source& s) { return !is_loaded(session, s.id); });
    if (any) return std::nullopt;
    return "no media is missing";
}

Json relink_media_report(Engine& engine, const fs::path& dir) {
    const std::vector<MediaRef> refs = missing_media_refs(*engine.session());
    const std::uint64_t sources = engine.session()->sources.size();
    // Used twice: as the base for saved relative paths and as a second search folder after `dir`.
    // A session without a folder is searched in `dir` alone.
    const std::optional<fs::path> media_folder = engine.session()->session_folder;
    std::vector<fs::path> folders = {dir};
    if (media_folder) folders.push_back(*media_folder);

    ImportReport fresh;
    model::Session& session = engine.session_mut();
    find_sesx_media(session, refs, media_folder, folders, fresh);
    const std::uint64_t loaded = loaded_count(session);
    // `refs` has one entry per source without audio, so this is the number loaded beforehand and
    // cannot go below zero. With 10 sources and 3 missing it is 7; if 9 are loaded afterwards, 2
    // were found.
    const std::uint64_t before = sources - refs.size();
    const std::uint64_t found = loaded > before ? loaded - before : 0;

    std::vector<std::string> still_missing;
    // Refused files are added under the same category argument as missing ones, so the item text
    // is needed to tell them apart. The names are copied here, before the entries are moved into
    // the new report.
    for (const ImportReportEntry& entry : fresh.entries)
        if (entry.category == qel_sesx::ReportCategory::MediaNotFound && entry.item_th == media_not_found_th)
            still_missing = entry.details;

    ImportReport report;
    if (engine.sesx_report) {
        report = *engine.sesx_report;
        // An earlier report keeps its other entries. Its media entries describe the state before
        // this search, so they give way to the fresh ones and are not listed twice.
        std::erase_if(report.entries, [](const ImportReportEntry& e) {
            return e.category == qel_sesx::ReportCategory::MediaNotFound;
        });
    } else {
        report.file_name = session.name;
        report.sample_rate = session.sample_rate;
    }
    for (ImportReportEntry& entry : fresh.entries) report.entries.push_back(std::move(entry));
    report.media_files = sources;
    report.media_found = loaded;
    engine.notice(fmt::format("relinked {} media files, {} still missing", found, still_missing.size()));
    engine.sesx_report = std::move(report);
    // Raised after the new report is in place, so that a change of the number means a new report
    // can be read.
    ++engine.sesx_report_serial;
    return Json{{"found", found}, {"missing", still_missing}};
}

}  // namespace wavelark::engine
