// Clip group files: a JSON header (".wlgrp") with the clips of several
// tracks in lanes and, beside it, a folder of 32-bit float WAV files for the
// audio they play. Reading checks everything and loads all audio before the
// session is touched.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip_group.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "../src/shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Counted over all lanes together when a group is read; exactly this many clips still pass.
constexpr std::size_t clip_group_clip_limit = 10000;

using detail::path_text;

// The path unchanged when its last component has a "." after its first
// character (and is not ".."), else with the extension added.
fs::path header_path_for(const std::string& path) {
    // "song" becomes "song.wlgrp" and ".song" becomes ".song.wlgrp", while "song.v2" stays as it
    // is.
    const std::string last = fs::path(path).filename().string();
    const std::size_t dot = last.rfind('.');
    if (last != ".." && dot != std::string::npos && dot > 0) return fs::path(path);
    return fs::path(path + ".wlgrp");
}

// The name becomes part of the audio paths in the JSON header, which has to be UTF-8, so a stem in
// another encoding falls back to "Clip Group Audio".
std::string group_audio_folder_name(const fs::path& header) {
    const std::string stem = header.stem().string();
    const std::string name = stem.empty() || !base::is_valid_utf8(stem) ? "Clip Group" : safe_file_name(stem);
    return name + " Audio";
}

// Copies the clips into lanes, rebases them to the earliest start, writes each loaded source once
// as a WAV file and the header last. Works on copies throughout, so the session stays unchanged.
// Answers the number of clips written.
std::expected<std::size_t, CommandError> clip_group_write(const Engine& engine, std::string_view command,
                                                          const std::vector<std::uint64_t>& ids,
                                                          const std::string& path) {
    const model::Session& session = *engine.session();
    // Lanes by track position, clips in the order of the ids.
    std::map<std::size_t, std::vector<model::Clip>> lanes;
    std::size_t count = 0;
    for (std::uint64_t id : ids) {
        // Looks in active playlists only; an id found in none of them is skipped. Tracks without a
        // chosen clip get no lane, so clips on tracks 2 and 5 land in lanes 0 and 1, and the
        // distance between the tracks is not kept.
        for (std::size_t t = 0; t < session.tracks.size(); ++t) {
            const model::Playlist* playlist = session.tracks[t].active();
            if (!playlist) continue;
            const auto it = std::find_if(playlist->clips.begin(), playlist->clips.end(),
                                         [&](const model::Clip& c) { return c.id == id; });
            if (it == playlist->clips.end()) continue;
            lanes[t].push_back(*it);
            ++count;
            break;
        }
    }
    // Refused before anything is written, which also ensures that the extreme start values below
    // get replaced by real positions.
    if (count == 0) return bad_params_error(command, "no clips to export");

    // The span over all lanes: clips at 1000..3000 and 2500..6000 give start 1000 and length 5000,
    // and their stored starts become 0 and 1500.
    std::int64_t start = INT64_MAX, end = INT64_MIN;
    for (const auto& [t, clips] : lanes)
        for (const model::Clip& clip : clips) {
            start = std::min(start, clip.start);
            end = std::max(end, clip.end());
        }

    const fs::path header = header_path_for(path);
    const std::string folder = group_audio_folder_name(header);
    const fs::path parent = header.parent_path();

    model::GroupFile group;
    group.format = std::string(model::clip_group_format);
    group.version = model::clip_group_version;
    group.sample_rate = session.sample_rate;
    group.length = base::sat_sub(end, start);
    // The folder is made with the first source to be written, so a group without loaded audio
    // leaves no empty folder behind.
    bool folder_made = false;
    for (auto& [t, clips] : lanes) {
        std::vector<model::Clip>& lane = group.lanes.emplace_back();
        for (model::Clip clip : clips) {
            const std::uint64_t old_id = clip.id;
            clip.start = base::sat_sub(clip.start, start);
            const model::ClipSettings settings = session.clip_settings(old_id);
            // Stored under the clip's id in this session, which is also the id kept in the lane;
            // clip_group_read joins the two again by it. Default settings are left out.
            if (settings != model::ClipSettings{}) group.qel_clip_settings[old_id] = settings;
            if (const auto* audio = std::get_if<model::AudioContent>(&clip.content);
                audio && !group.audio.contains(audio->source)) {
                const auto source = std::find_if(session.sources.begin(), session.sources.end(),
                                                 [&](const model::Source& s) { return s.id == audio->source; });
                const auto loaded = session.audio_map.find(audio->source);
                // When the source is unknown or not loaded, no audio entry is made but the clip
                // still goes into its lane. clip_group_read leaves out audio clips that have no
                // entry.
                if (source != session.sources.end() && loaded != session.audio_map.end() && loaded->second) {
                    if (!folder_made) {
                        std::error_code ec;
                        fs::create_directories(parent / folder, ec);
                        if (ec) return std::unexpected(CommandError::io(folder, ec.message()));
                        folder_made = true;
                    }
                    audio_io::AudioBuffer buffer;
                    buffer.sample_rate = session.sample_rate;
                    buffer.channels = loaded->second->channels;
                    audio_io::WavEncodeOptions options;
                    options.bits = 32;
                    options.float_samples = true;
                    auto bytes = audio_io::encode_wav(buffer, options);
                    if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
                    // The source id keeps two sources of the same name apart, as in "Gtr_4.wav"
                    // and "Gtr_9.wav". The path is relative to the header's folder, so header and
                    // audio can be moved together.
                    const std::string relative =
                        fmt::format("{}/{}_{}.wav", folder, safe_file_name(source->name), source->id);
                    auto written = write_export_file(
                        engine, parent / relative,
                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                    if (!written) return std::unexpected(std::move(written.error()));
                    // Entered only after the write succeeded. The entry also makes later clips of
                    // the same source skip the encoding.
                    group.audio[audio->source] = relative;
                }
            }
            lane.push_back(std::move(clip));
        }
    }
    // Written after the audio, so a header that was written names only files whose writing
    // succeeded.
    auto written = write_export_file(engine, header, model::write_group_file(group));
    if (!written) return std::unexpected(std::move(written.error()));
    return count;
}

// Relative, free of "..", and inside the folder component by component.
bool stays_inside(const fs::path& folder, const std::string& entry) {
    // Refuses two dots anywhere in the entry, so even a plain name such as "a..b.wav" is turned
    // down.
    if (entry.find("..") != std::string::npos) return false;
    const fs::path relative(entry);
    // Joining a rooted path with `/` would replace the folder instead of extending it, so such
    // entries are refused before the join.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return false;
    const fs::path base = folder.lexically_normal();
    const fs::path joined = (folder / relative).lexically_normal();
    auto b = base.begin(), j = joined.begin();
    // Compares whole components, since a text prefix would accept "/a/group2/x.wav" for the folder
    // "/a/group". An empty folder, as for a header given by bare file name, has no components and
    // passes.
    for (; b != base.end(); ++b, ++j) {
        if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
        if (j == joined.end() || *b != *j) return false;
    }
    return true;
}

// Converts a position or length from the file's rate to the session's. From 44100 Hz to 48000 Hz,
// 44100 becomes 48000.
std::int64_t scaled(std::int64_t value, double factor) {
    return base::round_to_i64(static_cast<double>(value) * factor);
}

// Places the lanes on consecutive tracks from `first_track`, or on new tracks when that is 0 or
// not found, and answers the new clip ids in the order placed. `at` is a position at the session's
// rate.
std::expected<std::vector<std::uint64_t>, CommandError> clip_group_read(Engine& engine, std::string_view command,
                                                                        const std::string& path,
                                                                        std::uint64_t first_track,
                                                                        std::int64_t at) {
    auto text = base::read_file_text(fs::path(path));
    if (!text) return std::unexpected(CommandError::io(text.error().message()));
    auto group = model::read_group_file(*text);
    if (!group) return bad_params_error(command, "not a clip group file: " + group.error());
    if (group->format != model::clip_group_format)
        return bad_params_error(command, "not a Tovrin Audio clip group file");
    // The clip count is checked before any audio file is opened, so an oversized group is refused
    // early.
    std::size_t total = 0;
    for (const auto& lane : group->lanes) total += lane.size();
    if (total > clip_group_clip_limit) return bad_params_error(command, "clip group file has too many clips");

    const fs::path folder = fs::path(path).parent_path();
    std::vector<std::pair<std::uint64_t, audio_io::DecodedAudio>> loaded;
    for (const auto& [old_id, entry] : group->audio) {
        // Each entry is checked before its file is read, because the paths come from the group
        // file itself.
        if (!stays_inside(folder, entry))
            return bad_params_error(command, "audio path escapes the group folder: " + entry);
        const fs::path file = folder / fs::path(entry);
        auto bytes = base::read_file_bytes(file);
        if (!bytes)
            return std::unexpected(CommandError::io(model::group_file_io_error_text(path_text(file), bytes.error().message())));
        auto decoded = audio_io::decode_audio(*bytes, std::string_view("wav"));
        if (!decoded)
            return std::unexpected(CommandError::io(model::group_file_error_text(entry, decoded.error().message())));
        loaded.emplace_back(old_id, std::move(*decoded));
    }

    // Every error return lies above this line. Keep new checks that can fail there too, or a
    // failed import would leave a partly changed session.
    model::Session& session = engine.session_mut();
    // Session rate over file rate; a file rate of 0 counts as 1 to avoid dividing by zero.
    const double factor =
        static_cast<double>(session.sample_rate) / static_cast<double>(std::max<std::uint32_t>(group->sample_rate, 1));
    // Both maps are keyed by the source ids in the file, which mean nothing in this session. One
    // gives the new source id, the other the channel count used to choose a new track's format.
    std::map<std::uint64_t, std::uint64_t> sources;
    std::map<std::uint64_t, std::size_t> channels;
    for (auto& [old_id, decoded] : loaded) {
        const std::string entry = group->audio.at(old_id);
        const std::string name = fs::path(entry).filename().string();
        // Taken before the audio is moved into the session, since the channels cannot be relied on
        // afterwards.
        const std::size_t count = decoded.audio.channels.size();
        sources[old_id] = add_audio_source(session, name.empty() || !base::is_valid_utf8(name) ? "clip group" : name,
                                           std::move(decoded.audio), std::nullopt, model::FileFormat::Wav);
        channels[old_id] = count;
    }

    // One new group id is shared by all placed clips, so the lanes form a single group again.
    const std::uint64_t group_id = session.alloc_id();

    std::optional<std::size_t> first_index;
    for (std::size_t i = 0; first_track != 0 && i < session.tracks.size(); ++i)
        if (session.tracks[i].id == first_track) first_index = i;

    std::vector<std::uint64_t> placed;
    for (std::size_t k = 0; k < group->lanes.size(); ++k) {
        const std::vector<model::Clip>& lane = group->lanes[k];
        std::uint64_t track_id = 0;
        // With four tracks and the first target at index 2, lanes 0 and 1 go to tracks 2 and 3,
        // and lane 2 gets a new track.
        if (first_index && *first_index + k < session.tracks.size()) {
            track_id = session.tracks[*first_index + k].id;
        } else {
            bool any_audio = false;
            std::optional<std::size_t> first_channels;
            for (const model::Clip& clip : lane)
                if (const auto* audio = std::get_if<model::AudioContent>(&clip.content)) {
                    any_audio = true;
                    if (!first_channels && channels.contains(audio->source)) first_channels = channels[audio->source];
                }
            // The first audio clip whose source was loaded decides: one channel makes a mono
            // track. Any other count, or no such clip, makes a stereo one.
            const model::ChannelFormat format =
                first_channels == std::size_t{1} ? model::ChannelFormat::mono() : model::ChannelFormat::stereo();
            track_id = session.add_track(any_audio ? model::TrackKind::Audio : model::TrackKind::Midi, format,
                                         session.unique_track_name("Clip Group"));
        }
        for (model::Clip clip : lane) {
            if (std::holds_alternative<model::VideoContent>(clip.content)) continue;
            if (auto* audio = std::get_if<model::AudioContent>(&clip.content)) {
                const auto mapped = sources.find(audio->source);
                // An audio clip without a loaded source is left out, as its old source id could
                // match an unrelated source here.
                if (mapped == sources.end()) continue;
                audio->source = mapped->second;
                audio->offset = scaled(audio->offset, factor);
            }
            // Kept before the clip gets its new id, because the settings in the file are filed
            // under the old one.
            const std::uint64_t old_id = clip.id;
            clip.id = session.alloc_id();
            if (const auto settings = group->qel_clip_settings.find(old_id); settings != group->qel_clip_settings.end())
                session.set_clip_settings(clip.id, settings->second);
            // Only the stored start is scaled, since `at` already counts session samples. With
            // factor 2, start 1500 and `at` 10000 the clip begins at 13000. A negative start
            // counts as 0, and the sum saturates instead of overflowing.
            clip.start = base::sat_add(scaled(std::max<std::int64_t>(clip.start, 0), factor), at);
            // A very short clip could round to 0 when scaled down, so at least one sample is kept.
            // The length is settled before the fades, which are clamped against it.
            clip.length = std::max<std::int64_t>(scaled(clip.length, factor), 1);
            clip.fade_in.len = std::clamp<std::int64_t>(clip.fade_in.len, 0, clip.length);
            clip.fade_out.len = std::clamp<std::int64_t>(clip.fade_out.len, 0, clip.length);
            clip.group = group_id;
            // Noted before the clip is moved away in the next call.
            placed.push_back(clip.id);
            model::clear_under_clip(session, track_id, std::move(clip));
        }
    }
    return placed;
}

}  // namespace

// An empty choice of clips is not checked here; clip_group_write turns it into the error.
CommandResult file_export_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    auto written = clip_group_write(engine, spec.name, ids, *path);
    if (!written) return std::unexpected(std::move(written.error()));
    return Json{{"path", *path}, {"clips", *written}};
}

CommandResult file_import_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    // Without `at` the clips go to the start of the selection; a negative position becomes 0.
    const std::int64_t position = std::max<std::int64_t>(at->value_or(engine.session()->edit.selection.start), 0);
    // Only the first of the target tracks matters, as the further lanes follow the session's track
    // order from there.
    auto tracks = target_tracks(engine, spec.name, args);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    // Track ids start at 1, so 0 stands for no target track.
    const std::uint64_t first = tracks->empty() ? 0 : tracks->front();
    auto placed = clip_group_read(engine, spec.name, *path, first, position);
    if (!placed) return std::unexpected(std::move(placed.error()));
    // The selection is replaced only after the import succeeded, so a failed one leaves the user's
    // selection as it was.
    engine.session_mut().edit.selected_clips = *placed;
    return Json{{"clips", *placed}};
}

}  // namespace wavelark::engine
