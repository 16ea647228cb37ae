/*
 * Brings sound, MIDI and movie files into the session, each at a sample position `at`. An import
 * reads or decodes its bytes before it changes the session, then adds a source or note content, a
 * track where one is needed, and a clip. Audio files and the sound of movies take the same path
 * through `import_sound`; the two callers differ in how the file is named in notices and errors. A
 * movie's sound is imported before its pictures, and either half may fail while the other is kept.
 * Whatever was left out or cut short goes to the engine as a notice, and the reason also goes into
 * the JSON answer.
 */
#include "wavelark/engine/media_import.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/midi/smf.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"
#include "wavelark/qel_sesx/xmp.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/model/value.hpp"
#include "wavelark/video/movie.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

// The format is carried over by its number, so both enums must list their formats in the same
// order. The asserts compare `Other` and `Caf` alone; a format added or moved between the others
// has to be kept in step by hand.
model::FileFormat model_format(audio_io::FileFormat format) {
    static_assert(static_cast<int>(audio_io::FileFormat::Other) == static_cast<int>(model::FileFormat::Other));
    static_assert(static_cast<int>(audio_io::FileFormat::Caf) == static_cast<int>(model::FileFormat::Caf));
    return static_cast<model::FileFormat>(static_cast<int>(format));
}

namespace {

// 8 MiB, inclusive: a sidecar of exactly this size is still read.
constexpr std::uint64_t max_sidecar_bytes = 8388608;

// Values above the signed maximum stop there instead of turning negative: 2^63 becomes 2^63 - 1.
std::int64_t to_i64(std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

// The extension of a name's last component, ASCII lower-cased; none for a
// name without one.
std::optional<std::string> lower_extension(std::string_view name) {
    auto extension = audio_extension_hint(fs::path(std::string(name)));
    if (!extension) return std::nullopt;
    return base::ascii_lower(*extension);
}

// Every kind of failure gives an empty result, so a caller cannot tell an absent file from an
// unreadable or oversized one.
std::optional<std::vector<std::uint8_t>> read_small_regular_file(const fs::path& path) {
    std::error_code ec;
    // `symlink_status` describes the link itself, so a path whose last part is a link is refused
    // even when it points at a regular file.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_sidecar_bytes) return std::nullopt;
    auto bytes = base::read_file_bytes(path);
    // The size is checked again on what was read, because the file may have grown since
    // `file_size` was asked.
    if (!bytes || bytes->size() > max_sidecar_bytes) return std::nullopt;
    return std::move(*bytes);
}

using detail::overlaps;

// Samples at `rate` in `ticks` of a file in SMPTE time, rounded.
std::int64_t midi_seconds_samples(std::int64_t ticks, std::uint32_t rate) {
    // The product is formed in floating point, where a long file at a high rate cannot overflow as
    // a 64-bit integer product could. A count equal to `smpte_ticks_per_second` is one second and
    // gives `rate` samples.
    const double samples = static_cast<double>(ticks) * static_cast<double>(rate) /
                           static_cast<double>(midi::smf::smpte_ticks_per_second);
    return base::round_to_i64(samples);
}

}  // namespace

std::string seconds_text(std::uint64_t frames, std::uint32_t rate) { return audio_io::frames_as_seconds(frames, rate); }

// Empty when the file holds at least what its header promises, and when the rate is zero, since no
// seconds can be told from it. A header of 96000 frames over 48000 decoded ones gives a notice;
// 48000 over 48000 gives none.
std::optional<std::string> cut_short_notice(std::string_view name, const audio_io::AudioInfo& info) {
    if (info.header_frames <= info.frames || info.sample_rate == 0) return std::nullopt;
    return fmt::format("{}: shorter than its header says ({} of {})", name, seconds_text(info.frames, info.sample_rate),
                       seconds_text(info.header_frames, info.sample_rate));
}

Json media_info_json(const video::MovieInfo& info) {
    return Json{{"width", info.width},
                {"height", info.height},
                {"pixel_aspect", model::f64_value(info.pixel_aspect)},
                {"duration", model::f64_value(info.duration)},
                {"frame_rate", model::f64_value(info.frame_rate)},
                {"frame_count", info.frame_count},
                {"codec", info.codec},
                {"codec_detail", info.codec_detail},
                {"decodable", info.decodable},
                {"has_audio", info.has_audio},
                {"quicktime", info.quicktime}};
}

// For "take.wav" the name "take.wav.xmp" is tried first and "take.xmp" second. The second is also
// reached when the first exists but is a link, too large or unreadable.
std::optional<std::vector<std::uint8_t>> read_xmp_sidecar(const fs::path& path) {
    fs::path appended = path;
    appended += ".xmp";
    if (auto bytes = read_small_regular_file(appended)) return bytes;
    fs::path replaced = path;
    replaced.replace_extension("xmp");
    // A path without an extension gives the same name both ways ("take" becomes "take.xmp" twice),
    // so the file that has just failed is not tried again.
    if (replaced == appended) return std::nullopt;
    return read_small_regular_file(replaced);
}

// Marker positions are asked for at the session rate and count from the start of the file, so `at`
// is added to each. With `at` 48000, a marker at 1000 of length 500 runs from 49000 to 49500.
// Returns how many markers were added.
std::uint64_t add_xmp_markers(model::Session& session, std::span<const std::uint8_t> file,
                              std::optional<std::span<const std::uint8_t>> sidecar, std::int64_t at) {
    const auto markers = qel_sesx::file_xmp_markers(file, sidecar, static_cast<double>(session.sample_rate));
    std::uint64_t added = 0;
    for (const qel_sesx::XmpMarker& marker : markers) {
        const std::int64_t start = base::sat_add(at, marker.position);
        // A marker without a length becomes a point: its end equals its start.
        const std::int64_t end = marker.length > 0 ? base::sat_add(start, marker.length) : start;
        const std::uint64_t id = session.add_marker(marker.name, model::MarkerKind::Marker, start, end);
        // `add_marker` hands back an id and takes no comment, so the new marker is looked up by
        // that id to receive its comment.
        for (model::MemoryLocation& location : session.markers.mut())
            if (location.id == id) location.comments = marker.comment;
        ++added;
    }
    return added;
}

std::string sound_track_left_out_text(std::string_view name, std::uint32_t number, std::string_view reason) {
    return fmt::format("{}: sound track {} was left out: {}", name, number, reason);
}

namespace {

// The file's sound tracks left out of its decode, in the answer, each said
// in a notice naming the file as `said`.
Json sound_tracks_left_out(Engine& engine, std::string_view said, const audio_io::AudioInfo& info) {
    Json left_out = Json::array();
    for (const audio_io::LeftOutTrack& t : info.left_out) {
        // The text goes to the engine first and is moved into the JSON afterwards; the other way
        // round the engine would get an emptied string. The array stays empty when no track was
        // left out, which `import_sound` uses to omit the key.
        std::string notice = sound_track_left_out_text(said, t.number, t.reason);
        engine.notice(notice);
        left_out.push_back(Json{{"track", t.number}, {"reason", t.reason}, {"notice", std::move(notice)}});
    }
    return left_out;
}

// `import_audio_file` with the file named `said` in its notices, and in its
// errors too unless `name_in_errors` is false (the caller names it there).
CommandResult import_sound(Engine& engine, std::string_view name, std::string_view said, bool name_in_errors,
                           std::span<const std::uint8_t> bytes, std::optional<std::string> path,
                           std::optional<std::uint64_t> track, std::int64_t at) {
    const auto failure = [&](std::string text) {
        return std::unexpected(CommandError::io(name_in_errors ? fmt::format("{}: {}", said, text) : std::move(text)));
    };
    // An explicit target is checked before anything is decoded or added, so
    // a missing track never leaves an orphan source behind.
    if (track) {
        // The errors in this block do not go through `failure`, so they never carry the file's
        // name: they are about the track, not the file.
        const model::Track* target = engine.session()->track_by_id(*track);
        if (!target) return std::unexpected(CommandError::io("no such track"));
        // The content passed is an empty `AudioContent`, so the answer depends on the track's kind
        // and the type of content, not on the file.
        if (const auto refused = placement_refusal(target->kind, model::AudioContent{}))
            return std::unexpected(CommandError::io(std::string(*refused)));
    }

    const std::optional<std::string> hint = lower_extension(name);
    // The view handed to the decoder points into `hint`, which therefore has to live until the
    // call returns. A name without an extension gives no hint.
    auto decoded = audio_io::decode_audio(bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!decoded) return failure(decoded.error().message());

    const std::uint32_t session_rate = engine.session()->sample_rate;
    const std::uint64_t channel_count = decoded->audio.channels.size();
    std::uint64_t frames = decoded->audio.frames();
    // The limit holds for the audio as the session will keep it, so it is
    // checked at the converted length, before converting.
    bool too_large = false;
    // A file already at the session rate keeps its frame count. Otherwise the converted count is
    // what gets tested: ten seconds at 96000 Hz are 960000 frames in the file but about 480000 in
    // a 48000 Hz session. A length that cannot be worked out counts as too large.
    if (decoded->audio.sample_rate != 0 && decoded->audio.sample_rate != session_rate) {
        auto converted = dsp::resampled_length(frames, decoded->audio.sample_rate, session_rate);
        if (converted)
            frames = *converted;
        else
            too_large = true;
    }
    // The limit is on frames times channels. The product saturates, so a huge count cannot wrap
    // round to a small one that passes, and a file with no channels is counted as having one.
    if (too_large || base::sat_mul(frames, std::max<std::uint64_t>(channel_count, 1)) > import_sample_limit)
        return failure("file is too large to import");
    // The last refusal. Up to here neither the session nor the notices have been touched, so a
    // file that fails leaves no trace of itself.
    if (decoded->audio.frames() == 0) return failure("no audio");
    // What a file cut short holds is imported, and the answer says so.
    const std::optional<std::string> notice = cut_short_notice(said, decoded->info);
    if (notice) engine.notice(*notice);
    Json left_out = sound_tracks_left_out(engine, said, decoded->info);

    model::Session& session = engine.session_mut();
    const model::FileFormat format = model_format(decoded->info.format);
    const std::optional<std::uint64_t> time_reference =
        decoded->info.broadcast ? std::optional(decoded->info.broadcast->time_reference) : std::nullopt;
    // Counted in frames of the file's own rate. `lead` below converts it to session frames,
    // rounded to nearest by working in half frames: 1001 frames at 44100 Hz in a 48000 Hz session
    // give 1001 * 96000 / 44100 = 2179 halves, and (2179 + 1) / 2 = 1090, where the exact value is
    // about 1089.5.
    const std::uint64_t lead_frames = decoded->info.lead_frames;
    // Read, like the values above, before `decoded->audio` is handed over to the session.
    const std::uint32_t file_rate = decoded->audio.sample_rate;
    const std::uint64_t source_id = add_audio_source(session, name, std::move(decoded->audio), path, format);
    std::int64_t length = 0;
    std::string source_name;
    // Length and name are taken from the stored source, not from the decoded file: the stored
    // frame count is the one at the session rate, and the clip must match the source as the
    // session knows it.
    for (model::Source& source : session.sources.mut()) {
        if (source.id != source_id) continue;
        if (time_reference) source.time_reference = *time_reference;
        length = to_i64(source.frames);
        source_name = source.name;
    }

    std::uint64_t track_id = 0;
    if (track) {
        track_id = *track;
    } else {
        // With no target given, the sound gets an audio track of its own, as wide as the file's
        // channel count and named after the file, or "Audio" when the name has no stem.
        const std::string track_name(file_stem(name).value_or("Audio"));
        track_id = session.add_track(model::TrackKind::Audio, model::ChannelFormat::from_channel_count(channel_count),
                                     track_name);
    }
    // Silence the file places before its sound (a movie's sound that starts
    // after its picture): the clip starts that much later, at the session rate.
    const std::int64_t lead =
        lead_frames == 0 || file_rate == 0
            ? 0
            : base::sat_add(base::mul_div_i64(to_i64(lead_frames), 2 * std::int64_t{session_rate}, file_rate), 1) / 2;
    // The clip reaches the track through `clear_under_clip` alone; nothing else here adds it. Its
    // length is at least one sample, so it is never empty.
    const std::uint64_t clip_id = session.alloc_id();
    model::clear_under_clip(session, track_id,
                            model::Clip::make(clip_id, source_name, base::sat_add(at, lead),
                                              std::max<std::int64_t>(length, 1), model::AudioContent{source_id, 0}));

    // Markers are read only for an import that has a path, and this holds for those inside `bytes`
    // too. They are placed from `at` without `lead`, because their positions count from the start
    // of the file and not from its first sound.
    if (path) {
        const auto sidecar = read_xmp_sidecar(fs::path(*path));
        add_xmp_markers(session, bytes,
                        sidecar ? std::optional<std::span<const std::uint8_t>>(*sidecar) : std::nullopt, at);
    }

    Json answer{{"track", track_id},
                {"clip", clip_id},
                {"source", source_id},
                {"frames", static_cast<std::uint64_t>(length)},
                {"channels", channel_count}};
    // "notice" and "left_out" are present only when there is something to say, so a reader of the
    // answer has to test for the keys.
    if (notice) answer["notice"] = *notice;
    if (!left_out.empty()) answer["left_out"] = std::move(left_out);
    return answer;
}

}  // namespace

// Without `track` a new audio track is made; without `path` no XMP markers are looked for. The one
// name serves as the source's name and as the label in notices and errors.
CommandResult import_audio_file(Engine& engine, std::string_view name, std::span<const std::uint8_t> bytes,
                                std::optional<std::string> path, std::optional<std::uint64_t> track,
                                std::int64_t at) {
    return import_sound(engine, name, name, true, bytes, std::move(path), track, at);
}

// Makes one instrument track with one clip for each MIDI track that has notes and returns the new
// track ids, an empty list when no track has any. Note times stay in ticks relative to the clip's
// start; only the clip's position and length are in samples. With `tempo_map` false the file's
// tempo and meter changes are ignored.
std::expected<std::vector<std::uint64_t>, CommandError> import_midi_file(Engine& engine,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         std::int64_t at, bool tempo_map) {
    auto file = midi::smf::read(bytes);
    // A file that cannot be read is refused before the session is opened for change.
    if (!file) return std::unexpected(CommandError::io(file.error().message()));

    model::Session& session = engine.session_mut();
    const std::uint32_t rate = session.sample_rate;
    // The file's time starts at `at`: its tempo and meter changes are placed
    // relative to the tick there as the map stood before them.
    const std::int64_t origin = session.tempo.ticks_at_sample(at, rate);
    // A file in SMPTE time counts seconds and its tempo events change nothing
    // in it: its ticks become the session's through the session's own tempo
    // map from `at`, so that every event keeps its time, and its tempo events
    // stay out of that map.
    const auto session_tick = [&](std::int64_t tick) {
        // The result counts from `origin`, not from the start of the session. In SMPTE time an
        // event one second in, under a steady 120 quarter notes a minute, lands two quarter notes
        // after `origin`. The session's map is read at the moment of each call.
        if (!file->smpte_time) return tick;
        const std::int64_t sample = base::sat_add(at, midi_seconds_samples(tick, rate));
        return base::sat_sub(session.tempo.ticks_at_sample(sample, rate), origin);
    };
    if (tempo_map) {
        // A full copy, taken before the first change, because `follow_tempo_change` needs the old
        // map to move the existing clips to the new one. The import goes on whatever the calls
        // that set tempo and meter report.
        const model::TempoMap before = session.tempo;
        if (!file->smpte_time)
            for (const midi::SmfTempo& tempo : file->tempos)
                (void)session.tempo.set_tempo_at(base::sat_add(origin, tempo.tick), tempo.bpm);
        for (const midi::SmfMeter& meter : file->meters)
            (void)session.tempo.set_meter_at(base::sat_add(origin, session_tick(meter.tick)), meter.numerator,
                                             meter.denominator);
        // The clips already there keep their notes under the file's tempo.
        model::follow_tempo_change(session, before);
    }
    if (file->smpte_time)
        for (midi::SmfTrack& track : file->tracks) {
            // Start and end are converted separately and the length is their difference, since a
            // tempo change inside the note makes the ticks per second differ along it. Both are
            // worked out before `note.start` is overwritten, because the end depends on the old
            // start. A note that would shrink to nothing keeps one tick.
            for (model::Note& note : track.notes) {
                const std::int64_t start = session_tick(note.start);
                const std::int64_t end = session_tick(base::sat_add(note.start, note.length));
                note.start = start;
                note.length = std::max<std::int64_t>(base::sat_sub(end, start), 1);
            }
            for (model::CtrlEvent& event : track.ctrls) event.tick = session_tick(event.tick);
        }

    std::vector<std::uint64_t> made;
    for (std::size_t k = 0; k < file->tracks.size(); ++k) {
        midi::SmfTrack& source = file->tracks[k];
        // A track holding only control events or only a name makes no session track. It still
        // counts in the numbering: when the first track has no notes, an unnamed second one is
        // called "MIDI 2".
        if (source.notes.empty()) continue;
        const std::string name = base::trim_unicode(source.name).empty() ? fmt::format("MIDI {}", k + 1) : source.name;
        const std::uint64_t track_id = session.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), name);
        // Channels count from zero here, so 9 is the channel General MIDI keeps for percussion. A
        // single note on another channel is enough to get the subtractive synth. The list is not
        // empty at this point, so `all_of` cannot be true for want of notes.
        const bool drums = std::all_of(source.notes.begin(), source.notes.end(),
                                       [](const model::Note& n) { return n.channel == 9; });
        session.track_mut(track_id)->instrument = model::Insert::make(drums ? "drum_synth" : "subtractive_synth");

        // The clip reaches to the last note end or control event, whichever is later, and to one
        // tick at least. This has to be measured before the notes and events are moved into the
        // clip's content below.
        std::int64_t ticks = 1;
        for (const model::Note& note : source.notes) ticks = std::max(ticks, base::sat_add(note.start, note.length));
        for (const model::CtrlEvent& event : source.ctrls) ticks = std::max(ticks, event.tick);
        // Converted with the map as it stands now, after any tempo changes from the file, so the
        // clip's length in samples fits the tempo it will be played at.
        const std::int64_t end = session.tempo.samples_at_tick(base::sat_add(origin, ticks), rate);
        model::MidiContent content;
        content.sequence.notes = std::move(source.notes);
        content.sequence.ctrls = std::move(source.ctrls);
        const std::uint64_t clip_id = session.alloc_id();
        model::clear_under_clip(
            session, track_id,
            model::Clip::make(clip_id, name, at, std::max<std::int64_t>(base::sat_sub(end, at), 1), std::move(content)));
        made.push_back(track_id);
    }
    return made;
}

// Takes the place of the decoder's reason when a movie has no sound track and no decoding was
// tried.
constexpr std::string_view movie_without_sound = "the movie has no sound";

std::string pictures_not_shown_text(std::string_view name, std::string_view reason) {
    return fmt::format("{}: the pictures cannot be shown: {}; the Video track shows the clip only", name, reason);
}

// The words after the name are the constant that `import_video_file` also stores alone in
// "transform_error", so notice and answer agree.
std::string transform_not_applied_text(std::string_view name) {
    return fmt::format("{}: {}", name, video::transform_not_applied);
}

std::string later_edits_not_followed_text(std::string_view name) {
    return fmt::format("{}: {}", name, video::later_edits_not_followed);
}

// Fails only when neither pictures nor sound can be used. If the movie cannot be opened but its
// sound decodes, the answer has a null "video" and a "video_error"; if it opens without usable
// sound, "audio" is null and "audio_error" says why. Both clips are placed from `at`.
CommandResult import_video_file(Engine& engine, std::string_view path, std::vector<std::uint8_t> bytes,
                                std::int64_t at) {
    // The name ends up in JSON strings, and nlohmann::json throws by default when it writes out
    // text that is not valid UTF-8. Such a name, or a path without a stem, becomes "Video".
    const std::string movie_name = [&] {
        const auto stem = file_stem(path);
        return stem && base::is_valid_utf8(*stem) ? std::string(*stem) : std::string("Video");
    }();
    std::string extension = lower_extension(path).value_or("mp4");
    // The decoder knows QuickTime files by the MP4 container's name.
    if (extension == "mov") extension = "mp4";

    // One buffer serves both the movie reader, which holds it through the shared pointer, and the
    // sound import, which views it, so a large movie is not copied for the second use.
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // With the H.264 decoder, so that its sequence parameter set decides whether the pictures can be shown.
    auto movie = video::Movie::open(std::make_shared<video::MemorySource>(shared), video::h264::h264_decoder_factory());
    // A movie that has no sound track is not read for audio.
    std::optional<CommandResult> audio;
    // Its sound is named after the movie; the movie's name says what of it
    // was left out, and a failure is the decoder's reason alone.
    if (!movie || movie->info().has_audio)
        audio = import_sound(engine, fmt::format("{} audio.{}", movie_name, extension), movie_name, false, *shared,
                             std::string(path), std::nullopt, at);

    if (!movie) {
        // Without a movie the sound import has always been tried, so `audio` holds a result here
        // and can be dereferenced.
        const std::string video_error = movie.error().message();
        if (!*audio)
            return std::unexpected(CommandError::io(
                fmt::format("{}: {}; no usable audio stream ({})", path, video_error, audio->error().message())));
        engine.notice(fmt::format("{}: imported the audio; no picture ({})", movie_name, video_error));
        return Json{{"audio", std::move(**audio)}, {"video", nullptr}, {"video_error", video_error}};
    }
    const video::MovieInfo info = movie->info();

    std::error_code ec;
    // The `error_code` form does not throw when the path cannot be resolved; the path is then
    // stored as it was given.
    const fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
    const std::string stored_path = ec ? std::string(path) : canonical.string();

    model::Session& session = engine.session_mut();
    const double rate = static_cast<double>(session.sample_rate);
    const double samples = info.duration * rate;
    // 172800 seconds, or 48 hours, is the longest clip a movie can get: 8294400000 samples at
    // 48000 Hz.
    const std::int64_t most = base::sat_mul(static_cast<std::int64_t>(session.sample_rate), 172800);
    // A duration of 2.5 seconds at 48000 Hz gives 120000 samples. A duration that is not finite
    // gives one sample, as does one that rounds to zero. The upper bound is held at 1 or more
    // because `std::clamp` needs its bounds in order.
    const std::int64_t length =
        std::isfinite(samples) ? std::clamp<std::int64_t>(base::round_to_i64(samples), 1, std::max<std::int64_t>(most, 1)) : 1;

    model::VideoSource source;
    source.id = session.alloc_id();
    // The source keeps the full file name, so it is "scene.mov" where the clip is "scene".
    const std::string file_name = fs::path(std::string(path)).filename().string();
    source.name = file_name.empty() || !base::is_valid_utf8(file_name) ? "movie" : file_name;
    source.path = stored_path;
    source.width = info.width;
    source.height = info.height;
    source.frame_rate = info.frame_rate;
    source.duration = info.duration;
    source.codec = info.codec;
    // Kept aside because `source` is moved into the session on the next line.
    const std::uint64_t video_id = source.id;
    session.videos.push_back(std::move(source));

    const std::int64_t end = base::sat_add(at, length);
    // Only the first video track is considered. If a clip of its active playlist overlaps the new
    // one, the search stops without a result and a new track is made, even when a later video
    // track is free. A track with no active playlist counts as free.
    std::optional<std::uint64_t> track_id;
    for (const model::Track& track : std::as_const(session).tracks) {
        if (track.kind != model::TrackKind::Video) continue;
        const model::Playlist* playlist = track.active();
        const bool busy = playlist && std::any_of(playlist->clips.begin(), playlist->clips.end(),
                                                  [&](const model::Clip& c) { return overlaps(c, at, end); });
        if (!busy) track_id = track.id;
        break;
    }
    if (!track_id) {
        track_id = session.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), movie_name);
        auto& handles = session.tracks.handles();
        // Brings the new track to the front and leaves the others in their order: A, B, V becomes
        // V, A, B. The track was added just above, so the search finds it and `moved + 1` is
        // valid.
        const auto moved = std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h->id == *track_id; });
        std::rotate(handles.begin(), moved, moved + 1);
    }
    const std::uint64_t clip_id = session.alloc_id();
    model::clear_under_clip(session, *track_id,
                            model::Clip::make(clip_id, movie_name, at, length, model::VideoContent{video_id, 0}));

    // Why the pictures cannot be shown, as the movie reader decided when it
    // opened the movie (interlaced coding, a chroma format, the codec).
    Json video{{"track", *track_id}, {"clip", clip_id}, {"source", video_id}, {"length", length},
               {"info", media_info_json(info)}, {"picture_error", nullptr}, {"transform_error", nullptr},
               {"edit_error", nullptr}};
    // The clip stays in place even when its pictures cannot be shown. The reason is the reader's
    // own message if it refused the codec, otherwise the codec detail. "picture_error" holds the
    // bare reason and "notice" the full sentence.
    if (!info.decodable) {
        const auto* refused = std::get_if<video::PictureCodec::Unsupported>(&movie->codec().value);
        const std::string reason = refused ? refused->message : info.codec_detail;
        std::string notice = pictures_not_shown_text(movie_name, reason);
        engine.notice(notice);
        video["picture_error"] = reason;
        video["notice"] = std::move(notice);
    }
    // A matrix that mirrors, scales or shears the pictures: they are shown as coded.
    if (info.transform_ignored) {
        engine.notice(transform_not_applied_text(movie_name));
        video["transform_error"] = std::string(video::transform_not_applied);
    }
    // Later pieces of a cut movie are shown as if it ran on uncut.
    if (info.later_edits_ignored) {
        engine.notice(later_edits_not_followed_text(movie_name));
        video["edit_error"] = std::string(video::later_edits_not_followed);
    }
    Json result{{"video", std::move(video)}};
    // `audio` is unset when no sound track was there to try, and holds an error when the import
    // failed. Both lead to the second branch, and the command still succeeds with the pictures
    // alone.
    if (audio && *audio) {
        result["audio"] = std::move(**audio);
        result["audio_error"] = nullptr;
    } else {
        const std::string reason = audio ? audio->error().message() : std::string(movie_without_sound);
        std::string notice = fmt::format("{}: no usable audio stream ({})", movie_name, reason);
        engine.notice(notice);
        result["audio"] = nullptr;
        result["audio_error"] = reason;
        result["notice"] = std::move(notice);
    }
    return result;
}

}  // namespace wavelark::engine
