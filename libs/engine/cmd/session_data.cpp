// `file.import_session_data`: tracks of another session file, with their
// playlists, strips, automation and instruments, and the sources they play,
// copied into this session as one undo step.
//
// Everything that can fail (reading, parsing, the track names) and all
// decoding happens before the session is taken for change.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "setup_family.hpp"
#include "regular_file.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

namespace {

namespace fs = std::filesystem;
using IdMap = std::map<std::uint64_t, std::uint64_t>;


// A path that is already absolute is kept; a relative one is joined to the other session's folder.
// So "Audio Files/a.wav" under "/x/Show" becomes "/x/Show/Audio Files/a.wav" and still resolves
// from this session, which may be stored elsewhere.
std::string stored_path_text(const fs::path& folder, const std::string& path) {
    const fs::path p(path);
    return base::utf8_lossy((p.is_absolute() ? p : folder / p).string());
}

// Audio ids of every playlist's clips and the instrument's sample, ascending.
std::vector<std::uint64_t> used_sources(const std::vector<model::Track>& tracks) {
    // Ids are gathered with repeats, since several clips may play one source; the sort and erase
    // at the end reduce them to one entry each.
    std::vector<std::uint64_t> ids;
    for (const model::Track& t : tracks) {
        for (const model::Playlist& p : t.playlists)
            for (const model::Clip& c : p.clips)
                if (const auto* audio = std::get_if<model::AudioContent>(&c.content)) ids.push_back(audio->source);
        // An instrument can use a source that no clip plays, so it has to be added separately or
        // its sample would not be copied.
        if (t.instrument && t.instrument->sample) ids.push_back(*t.instrument->sample);
    }
    // std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3,
    // 7, 7 and then 3, 7.
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A reference the other session could not resolve names nothing here: 0 is
// never an id the counter hands out.
std::uint64_t mapped(const IdMap& map, std::uint64_t id) {
    const auto it = map.find(id);
    return it == map.end() ? 0 : it->second;
}

// A bus id has meaning only inside its own session, so the bus is looked up in `other` and carried
// over by name and format. Routes of other kinds pass through as they are, and an id that `other`
// does not list becomes no route.
model::Route rebuilt_route(model::Session& s, const model::Session& other, const model::Route& route) {
    const auto* bus = std::get_if<model::Route::Bus>(&route.value);
    if (!bus) return route;
    const auto found = std::ranges::find(other.busses, bus->id, &model::Bus::id);
    if (found == other.busses.end()) return model::Route::none();
    return model::Route::bus(s.ensure_bus(found->name, found->format));
}

// Video clips bring their movie records, each once, with new ids.
std::uint64_t video_copy(model::Session& s, const model::Session& other, const fs::path& folder, IdMap& videos,
                         std::uint64_t id) {
    // `videos` maps old ids to new ones across the whole import, so a second clip on the same
    // movie gets the first copy's id instead of another record.
    if (const auto it = videos.find(id); it != videos.end()) return it->second;
    const auto found = std::ranges::find(other.videos, id, &model::VideoSource::id);
    if (found == other.videos.end()) return 0;
    model::VideoSource copy = *found;
    copy.id = s.alloc_id();
    copy.path = stored_path_text(folder, found->path);
    s.videos.push_back(std::move(copy));
    // The record was moved into the session on the line above, so its id is read from there.
    videos.emplace(id, s.videos.back().id);
    return s.videos.back().id;
}

}  // namespace

// Runs in two stages: up to source_copies_with_audio the current session is only read, so an early
// return leaves it untouched. After session_mut no path returns an error.
CommandResult file_import_session_data(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> path = arg_str(args, "path");
    if (!path || base::trim_unicode(*path).empty()) return bad_params_error(spec.name, "`path` required");

    // The other session.
    if (auto refused = not_regular_file(*path)) return std::unexpected(std::move(*refused));
    auto text = base::read_file_text(fs::path(*path));
    if (!text) return std::unexpected(CommandError::failed(text.error().message()));
    auto loaded = model::Session::from_json(*text);
    if (!loaded) return std::unexpected(CommandError::failed(fmt::format("{}: {}", *path, loaded.error().message())));
    const model::Session& other = *loaded;
    // Relative media paths in the other session are taken from the folder of its file, not from
    // the working directory.
    const fs::path folder = fs::path(*path).parent_path();

    // The tracks, in the order asked for.
    std::vector<model::Track> chosen;
    const Json* names = arg_member(args, "tracks");
    // An absent or non-array `tracks` means every track but the master. In a given array, entries
    // that are not strings are skipped, and one unknown name refuses the whole import.
    if (names && names->is_array()) {
        for (const Json& name : *names) {
            if (!name.is_string()) continue;
            const model::Track* t = other.track_by_name(name.get_ref<const std::string&>());
            if (!t)
                return std::unexpected(CommandError::bad_params_owned(
                    spec.name, fmt::format("`{}` has no track named `{}`", *path, name.get_ref<const std::string&>())));
            // The track is copied, because `other` must keep its old ids for the clip settings,
            // busses and movies looked up later.
            chosen.push_back(*t);
        }
    } else {
        for (const model::Track& t : other.tracks)
            if (t.kind != model::TrackKind::Master) chosen.push_back(t);
    }
    // Reached with an empty name list, one holding no strings, or a session with nothing but a
    // master track.
    if (chosen.empty()) return bad_params_error(spec.name, "nothing to import");

    // Their sources, decoded at this session's rate.
    const std::vector<std::uint64_t> ids = used_sources(chosen);
    auto copies = source_copies_with_audio(other, folder, engine.session()->sample_rate, ids);

    // The change.
    model::Session& s = engine.session_mut();
    IdMap sources;
    Json missing = Json::array();
    for (auto& [source, audio] : copies) {
        // The old id must be saved before it is overwritten, since the clips still refer to the
        // source by it.
        const std::uint64_t old_id = source.id;
        source.id = s.alloc_id();
        source.path = stored_path_text(folder, source.path);
        if (audio) {
            source.unsaved = true;
            // Length and rate describe the decoded audio, which is at this session's rate and may
            // differ from the figures stored in the other session.
            source.frames = audio->frames();
            source.sample_rate = s.sample_rate;
            auto held = std::make_shared<model::SourceAudio>();
            // Peaks are built while `audio` still owns the channels; the next line moves them
            // away.
            held->peaks = model::build_channel_peaks(audio->channels);
            held->channels = std::move(audio->channels);
            s.audio_map.insert_or_assign(source.id, std::shared_ptr<const model::SourceAudio>(std::move(held)));
        } else {
            // A source without audio is still added with a new id, so its clips keep a valid
            // reference, and its path is reported under `missing`.
            source.unsaved = false;
            missing.push_back(source.path);
        }
        sources.emplace(old_id, source.id);
        s.sources.push_back(std::move(source));
    }

    IdMap videos;
    Json new_tracks = Json::array();
    std::vector<std::uint64_t> selected;
    for (model::Track& t : chosen) {
        t.id = s.alloc_id();
        // Each track is inserted at the end of its turn, so the names already taken include those
        // imported earlier in this loop.
        t.name = s.unique_track_name(t.name);
        t.folder.reset();
        t.mixer.vca.reset();
        for (model::Playlist& playlist : t.playlists) {
            for (model::Clip& clip : playlist.clips.mut()) {
                // The clip's settings are filed in `other` under the old id, which the next line
                // replaces.
                const std::uint64_t old_clip = clip.id;
                clip.id = s.alloc_id();
                const model::ClipSettings settings = other.clip_settings(old_clip);
                // Settings equal to the defaults are not written, so plain clips add no entry.
                if (!(settings == model::ClipSettings{})) s.set_clip_settings(clip.id, settings);
                // Clips with other content hold no source reference to translate and keep their
                // content unchanged.
                if (auto* audio = std::get_if<model::AudioContent>(&clip.content))
                    audio->source = mapped(sources, audio->source);
                else if (auto* video = std::get_if<model::VideoContent>(&clip.content))
                    video->source = video_copy(s, other, folder, videos, video->source);
            }
        }
        // Unlike a clip's source, an unresolved sample is cleared rather than set to 0, because
        // the field is optional.
        if (t.instrument && t.instrument->sample) {
            const auto it = sources.find(*t.instrument->sample);
            if (it == sources.end())
                t.instrument->sample.reset();
            else
                t.instrument->sample = it->second;
        }
        t.mixer.input = rebuilt_route(s, other, t.mixer.input);
        t.mixer.output = rebuilt_route(s, other, t.mixer.output);
        for (std::optional<model::SendSlot>& send : t.mixer.sends)
            if (send) send->target = rebuilt_route(s, other, send->target);

        // Searched again for every track, as the insert below invalidates iterators. Inserting
        // before the master keeps the requested order: A then B gives A, B, Master. Without a
        // master the tracks go to the end.
        const auto master = std::find_if(s.tracks.begin(), s.tracks.end(),
                                         [](const model::Track& x) { return x.kind == model::TrackKind::Master; });
        // Ids are noted before the track is moved into the session.
        new_tracks.push_back(t.id);
        selected.push_back(t.id);
        s.tracks.insert(master, std::move(t));
    }
    // The imported tracks replace the previous track selection.
    s.edit.selected_tracks = std::move(selected);

    // `sources` counts the copied source records, including those listed in `missing`.
    return Json{{"missing", std::move(missing)}, {"sources", sources.size()}, {"tracks", std::move(new_tracks)}};
}

}  // namespace wavelark::engine
