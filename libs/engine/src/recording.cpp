#include "wavelark/engine/recording.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {

namespace {

constexpr std::uint64_t max_takes = 1000;

// The file's stem, or "Take" when there is no final component or it is not
// valid text.
std::string take_name(const std::filesystem::path& path) {
    const std::filesystem::path file = path.filename();
    if (file.empty()) return "Take";
    const std::string stem = file.stem().string();
    if (stem.empty() || !base::is_valid_utf8(stem)) return "Take";
    return stem;
}

// Replaces what lies under `replaced` (the clip's own extent unless a
// punch narrows it) on the active playlist, then places the clip there.
void place_take(model::Session& session, std::uint64_t track_id, model::Clip clip, model::Range replaced) {
    const std::int64_t start = replaced.start;
    const std::int64_t end = replaced.end;
    if (start < end) {
        model::split_clips_at(session, track_id, start);
        model::split_clips_at(session, track_id, end);
        model::Playlist* playlist = session.track_mut(track_id)->active();
        if (!playlist) return;
        std::vector<model::Clip> dropped;
        take_clips_in_range(playlist->clips.mut(), model::Range{start, end}, dropped);
    }
    model::Playlist* playlist = session.track_mut(track_id)->active();
    if (!playlist) return;
    playlist->clips.push_back(std::move(clip));
    playlist->sort_clips();
}

}  // namespace

std::vector<std::uint64_t> commit_recording(Engine& engine, std::int64_t start, std::span<const RecordedFile> files,
                                            bool loop, std::int64_t loop_length) {
    const SessionSnapshot before = engine.session();
    std::vector<std::uint64_t> made;

    for (const RecordedFile& file : files) {
        const std::string path_text = base::utf8_lossy(file.path.string());
        auto bytes = base::read_file_bytes(file.path);
        if (!bytes) {
            engine.notice(bytes.error().message());
            continue;
        }
        auto decoded = audio_io::decode_audio(*bytes);
        if (!decoded) {
            engine.notice(fmt::format("{}: {}", path_text, decoded.error().message()));
            continue;
        }
        bytes->clear();
        bytes->shrink_to_fit();

        // Audio the converter cannot hold would end the commit half done: the
        // take is reported and the file stays on disk for another import.
        const std::uint32_t session_rate = engine.session()->sample_rate;
        if (decoded->audio.sample_rate != 0 && decoded->audio.sample_rate != session_rate) {
            auto converted = dsp::resampled_length(decoded->audio.frames(), decoded->audio.sample_rate, session_rate);
            if (!converted) {
                engine.notice(fmt::format("{}: {}", path_text, converted.error().message()));
                continue;
            }
        }

        // The track may have been deleted while recording ran; the file stays
        // on disk, and the user hears why it is not in the session.
        if (!engine.session()->track_by_id(file.track)) {
            engine.notice(fmt::format("{}: the track it was recorded for no longer exists", path_text));
            continue;
        }

        model::Session& session = engine.session_mut();
        const bool converted = decoded->audio.sample_rate != 0 && decoded->audio.sample_rate != session.sample_rate;
        const std::string name = take_name(file.path);
        const std::uint64_t source_id =
            add_audio_source(session, name, std::move(decoded->audio), path_text, model::FileFormat::Wav);
        std::int64_t frames = 0;
        for (model::Source& source : session.sources.mut()) {
            if (source.id != source_id) continue;
            // Converted audio exists only in memory and must be written on save.
            source.unsaved = converted;
            frames = static_cast<std::int64_t>(std::min<std::uint64_t>(
                source.frames, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        }

        const std::int64_t take_length = std::max<std::int64_t>(loop ? loop_length : frames, 1);
        const std::int64_t shortest = take_length / 8;
        const std::int64_t first_at = file.first_frame_at.value_or(start);
        // Loop passes are cut where the file reaches the loop start: frames
        // captured before it (lead > 0) are left out, a file that begins
        // after it (lead < 0) makes a shorter first pass.
        const std::int64_t lead = loop ? base::sat_sub(start, first_at) : 0;
        for (std::uint64_t k = 0; k < max_takes; ++k) {
            std::int64_t offset = base::sat_add(lead, base::sat_mul(static_cast<std::int64_t>(k), take_length));
            if (offset == std::numeric_limits<std::int64_t>::max() || offset >= frames) break;
            std::int64_t length = std::min(base::sat_sub(frames, offset), take_length);
            std::int64_t clip_start = loop ? start : first_at;
            if (offset < 0) {
                clip_start = base::sat_sub(clip_start, offset);
                length = std::min(frames, base::sat_add(take_length, offset));
                offset = 0;
            }
            const std::int64_t floor = std::max<std::int64_t>(file.not_before, 0);
            if (clip_start < floor) {
                const std::int64_t early = base::sat_sub(floor, clip_start);
                offset = base::sat_add(offset, early);
                length = base::sat_sub(length, early);
                clip_start = floor;
            }
            model::Range replaced{clip_start, base::sat_add(clip_start, length)};
            if (file.punch) {
                replaced.start = std::max(replaced.start, file.punch->start);
                replaced.end = std::max(replaced.start, std::min(replaced.end, file.punch->end));
            }
            if (length < 1) {
                if (loop) continue;
                break;
            }
            if (k > 0) {
                if (length < shortest) break;
                model::Track& track = *session.track_mut(file.track);
                model::Playlist playlist;
                playlist.name = fmt::format("{}.{:02}", track.name, track.playlists.size() + 1);
                track.playlists.push_back(std::move(playlist));
                track.active_playlist = track.playlists.size() - 1;
            }
            const std::uint64_t clip_id = session.alloc_id();
            model::Clip clip = model::Clip::make(clip_id, name, clip_start, length,
                                                 model::AudioContent{source_id, offset});
            place_take(session, file.track, std::move(clip), replaced);
            made.push_back(clip_id);
        }
    }

    if (!made.empty()) engine.push_undo("Record", before);
    return made;
}

}  // namespace wavelark::engine
