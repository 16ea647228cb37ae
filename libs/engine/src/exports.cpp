/*
 * Exports session material in two ways: MIDI tracks gathered into one in-memory file image, and
 * clips rendered one by one to WAV files in a folder. Both take a session snapshot and read
 * everything from it. The MIDI path moves clip-relative events onto the session's tick line, sorts
 * them per track and hands the result to the SMF writer. The clip path checks the length, renders,
 * encodes, finds a free name and writes, in that order, for each clip it finds.
 */
#include "wavelark/engine/exports.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "wavelark/audio_io/encode.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/values.hpp"
#include "wavelark/midi/smf.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

constexpr int max_name_number = 9999;

// A value that does not fit a byte becomes 4 instead of wrapping: 7 stays 7, while 256, which a
// plain cast would turn into 0, gives 4.
std::uint8_t meter_byte(std::uint32_t value) { return value >= 256 ? 4 : static_cast<std::uint8_t>(value); }

// Asks about the entry itself and does not follow a symbolic link, so a link whose target is gone
// still counts as taken.
bool name_taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CommandError> export_midi_file(
    Engine& engine, std::optional<std::span<const std::uint64_t>> ids) {
    // The session reference and the track pointers collected below point into this snapshot, so it
    // has to outlive them.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    midi::SmfFile file;
    for (const model::TempoEvent& tempo : s.tempo.tempos) file.tempos.push_back({tempo.tick, tempo.bpm});
    for (const model::MeterEvent& meter : s.tempo.meters)
        file.meters.push_back({meter.tick, meter_byte(meter.numerator), meter_byte(meter.denominator)});
    for (auto& [tick, name] : marker_ticks(s)) file.markers.push_back({tick, std::move(name)});

    const std::vector<const model::Track*> tracks = midi_export_tracks(s, ids);
    // An empty result is an error only when ids were given; an export of the whole session without
    // MIDI tracks goes on to the writer.
    if (ids && tracks.empty()) return bad_params_error("file.export_midi", "none of the requested tracks hold MIDI");
    for (const model::Track* track : tracks) {
        midi::SmfTrack out;
        out.name = track->name;
        // A track without an active playlist still gets its entry in the file, with a name and no
        // events.
        if (const model::Playlist* playlist = track->active()) {
            for (const model::Clip& clip : playlist->clips) {
                const auto* content = std::get_if<model::MidiContent>(&clip.content);
                if (!content) continue;
                const std::int64_t origin = s.tempo.ticks_at_sample(clip.start, s.sample_rate);
                // Notes are taken by value because the shift must not touch the snapshot. Note
                // starts count from the clip start: with the clip at tick 960, a note at 240 is
                // written at 1200.
                for (model::Note note : content->sequence.notes) {
                    note.start = base::sat_add(origin, note.start);
                    out.notes.push_back(note);
                }
                for (model::CtrlEvent event : content->sequence.ctrls) {
                    event.tick = base::sat_add(origin, event.tick);
                    out.ctrls.push_back(event);
                }
            }
        }
        // Events arrive clip by clip, so overlapping or unordered clips leave them out of time
        // order. The stable sort keeps events on the same tick in the order they were gathered,
        // which matters for successive controller values.
        std::stable_sort(out.notes.begin(), out.notes.end(),
                         [](const model::Note& x, const model::Note& y) { return x.start < y.start; });
        std::stable_sort(out.ctrls.begin(), out.ctrls.end(),
                         [](const model::CtrlEvent& x, const model::CtrlEvent& y) { return x.tick < y.tick; });
        file.tracks.push_back(std::move(out));
    }
    auto bytes = midi::smf::write(file);
    if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
    return std::move(*bytes);
}

// Returns the number of files written, which is lower than the number of ids when some match no
// clip, since those are skipped. The first error ends the export, and files written before it stay
// in the folder. An id given twice is exported twice under different names.
std::expected<std::uint64_t, CommandError> export_clips(Engine& engine, std::span<const std::uint64_t> ids,
                                                        std::string_view folder) {
    const fs::path dir{std::string(folder)};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(CommandError::io(folder, ec.message()));

    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    std::uint64_t written = 0;
    for (const std::uint64_t id : ids) {
        const auto found = s.find_clip(id);
        if (!found) continue;
        const model::Clip& clip = *found->clip;
        const model::Track& track = *s.track_by_id(found->track);
        // A render holds at most so many frames; a longer clip is refused
        // rather than written short.
        if (auto checked = check_length_limit(s, "file.export_clips", clip.name, "export", clip.length,
                                              render_frame_limit(track.format.channel_count()));
            !checked)
            return std::unexpected(std::move(checked.error()));

        audio_io::AudioBuffer audio;
        audio.channels = mix::render_track_range(s, found->track, clip.start, clip.end());
        audio.sample_rate = s.sample_rate;
        audio_io::EncodeSettings settings;
        settings.format = audio_io::FileFormat::Wav;
        settings.bit_depth = audio_io::EncodeBitDepth::Int24;
        settings.dither = false;
        auto bytes = audio_io::encode_audio(audio, settings);
        if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));

        const std::string stem = safe_file_name(clip.name);
        fs::path path = dir / fmt::format("{}.wav", stem);
        // With Vox.wav present the next names tried are Vox-2.wav, Vox-3.wav and so on up to
        // Vox-9999.wav; if that is taken too, the export fails. Clips of the same name in one call
        // are kept apart this way too, because each file is written before the next name is looked
        // for.
        for (int k = 2; name_taken(path); ++k) {
            if (k > max_name_number)
                return std::unexpected(CommandError::io(fmt::format("{}: too many files named {}", folder, stem)));
            path = dir / fmt::format("{}-{}.wav", stem, k);
        }
        auto wrote =
            write_export_file(engine, path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!wrote) return std::unexpected(std::move(wrote.error()));
        ++written;
    }
    return written;
}

}  // namespace wavelark::engine
