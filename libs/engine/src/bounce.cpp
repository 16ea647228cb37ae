// Bounces, stems, consolidation and clip renders: render from the current
// snapshot, then take the session for change only once the render is good.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/loudness_meter.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Frames per block handed to the mix renderers; tail_chunk is used only by the render that follows
// the decay.
constexpr std::uint64_t render_block = 1024;
constexpr std::uint64_t tail_chunk = 8192;
// About -126 dBFS: a tail chunk quieter than this ends the decay.
constexpr float tail_threshold = 1.0f / 2097152.0f;

using Kind = model::ChannelFormat::Kind;

// The label of the main mix for a render of `channels` channels.
model::ChannelFormat main_mix_label(const model::Session& session, std::size_t channels) {
    // Fewer than three channels is labelled stereo whatever the session outputs say, so a
    // one-channel render gets the stereo label too.
    if (channels < 3 || session.outputs.empty()) return model::ChannelFormat::stereo();
    // Only the first output decides the label; the others are not looked at.
    const model::ChannelFormat first = session.outputs.front().format;
    if (first.kind == Kind::Mono) return model::ChannelFormat::stereo();
    if (first.kind == Kind::Ambisonics) {
        // Order 0 is counted as order 1 for the size test. Order 3 needs 4 * 4 = 16 channels and
        // keeps its label, while order 4 needs 25 and falls back to stereo.
        const std::uint32_t order = std::max<std::uint32_t>(first.order, 1);
        return (order + 1) * (order + 1) <= 16 ? first : model::ChannelFormat::stereo();
    }
    return first;
}

// Folds only material with three or more channels; mono and stereo pass through unchanged even
// when fold is set. The old label tells the fold how the channels are laid out, so it is replaced
// only afterwards.
RenderedAudio folded(RenderedAudio audio, bool fold) {
    if (fold && audio.channels.size() >= 3) {
        audio.channels = mix::fold_to_stereo(audio.label, audio.channels);
        audio.label = model::ChannelFormat::stereo();
    }
    return audio;
}

std::uint64_t format_channels(const model::ChannelFormat& format) { return format.channel_count(); }

// Any format other than FLAC and AIFF gets the wav extension.
std::string_view stem_extension(audio_io::FileFormat format) {
    if (format == audio_io::FileFormat::Flac) return "flac";
    if (format == audio_io::FileFormat::Aiff) return "aif";
    return "wav";
}

}  // namespace

// Gives the channel count before any fold, which is what the length check needs, since the render
// holds all channels before folding. An id that matches no bus counts as 2, in line with the
// stereo label bounce_render gives it.
std::uint64_t bounce_channels(const model::Session& session, BounceSource source) {
    if (!source) return mix::main_output_format(session).second;
    for (const model::Bus& bus : session.busses)
        if (bus.id == *source) return bus.format.channel_count();
    return 2;
}

// Takes the largest absolute sample over all channels. NaN and infinite samples are skipped so
// that one of them cannot spoil the result; empty or silent audio hands a peak of 0 to the dB
// conversion.
float rendered_peak_db(const std::vector<std::vector<float>>& channels) {
    float peak = 0.0f;
    for (const auto& channel : channels)
        for (float v : channel)
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    return dsp::peak_to_db(peak);
}

// Consumes the audio: the channels are moved into the encoder's buffer, so callers must take their
// measurements first. The label stays readable after that move because it is a separate member.
std::expected<std::vector<std::uint8_t>, CommandError> encode_rendered(RenderedAudio&& audio, std::uint32_t rate,
                                                                       const EncodeOptions& options) {
    audio_io::AudioBuffer buffer;
    buffer.channels = std::move(audio.channels);
    buffer.sample_rate = rate;
    audio_io::AudioResult<std::vector<std::uint8_t>> bytes;
    if (options.format == audio_io::FileFormat::Wav) {
        audio_io::WavEncodeOptions wav;
        using D = audio_io::EncodeBitDepth;
        // Int16 gives 16 bits, Int24 gives 24 and everything else 32. The float flag below is set
        // only for Float32, as the bit count alone does not tell floats from integers.
        wav.bits = options.bit_depth == D::Int16 ? 16 : options.bit_depth == D::Int24 ? 24 : 32;
        wav.float_samples = options.bit_depth == D::Float32;
        wav.dither = options.dither;
        wav.broadcast = options.broadcast;
        // The speaker layout travels only on this WAV path; the other formats are encoded from the
        // buffer and options without the label.
        wav.channel_mask = audio.label.wave_channel_mask();
        bytes = audio_io::encode_wav(buffer, wav);
    } else {
        bytes = audio_io::encode_audio(buffer, options);
    }
    if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
    return std::move(*bytes);
}

// Applies two limits: one on time, the other on total samples, which tightens as the channel count
// grows. The subtraction saturates, so extreme positions cannot wrap round to a small length.
std::expected<void, CommandError> check_bounce_range(const model::Session& session, std::int64_t start,
                                                     std::int64_t end, std::uint64_t channels) {
    const std::int64_t length = base::sat_sub(end, start);
    // 14400 seconds is 4 hours: at 48000 Hz that is 691,200,000 frames. Exactly that length still
    // passes.
    if (length > base::round_to_i64(static_cast<double>(session.sample_rate) * 14400.0))
        return bad_params_error("file.bounce_mix", "bounces are limited to 4 hours");
    return check_length_limit(session, "file.bounce_mix", session.name, "bounce", length, render_frame_limit(channels));
}

// Shares one sample budget between the channels, so a 6-channel render may have about a sixth of
// the frames of a mono one. Zero channels counts as one to avoid dividing by zero.
std::int64_t render_frame_limit(std::uint64_t channels) {
    return static_cast<std::int64_t>(render_sample_limit / std::max<std::uint64_t>(channels, 1));
}

// An empty source renders the main mix, otherwise the bus with that id. The label must be settled
// before folding, which reads it.
RenderedAudio bounce_render(const model::Session& session, std::int64_t start, std::int64_t end, bool fold,
                            BounceSource source) {
    RenderedAudio audio;
    if (source) {
        audio.channels = mix::render_output_range(session, *source, start, end, render_block);
        // Stays in force when no bus in the session has the requested id.
        audio.label = model::ChannelFormat::stereo();
        for (const model::Bus& bus : session.busses)
            if (bus.id == *source) audio.label = bus.format;
    } else {
        audio.channels = mix::render_mix_range(session, start, end, render_block);
        audio.label = main_mix_label(session, audio.channels.size());
    }
    return folded(std::move(audio), fold);
}

RenderedAudio bounce_render_with_tail(const model::Session& session, std::int64_t start, std::int64_t end, bool fold) {
    const double longest = static_cast<double>(session.sample_rate) * 30.0;
    // Caps the tail at 30 seconds, which is 1,440,000 frames at 48000 Hz. A length that is not
    // finite becomes 0, so the conversion to an integer never sees it.
    const std::int64_t max_tail = std::isfinite(longest) ? std::max<std::int64_t>(base::round_to_i64(longest), 0) : 0;
    RenderedAudio audio;
    audio.channels = mix::render_mix_with_tail(session, start, end, render_block, tail_chunk, tail_threshold,
                                               static_cast<std::uint64_t>(max_tail));
    audio.label = main_mix_label(session, audio.channels.size());
    return folded(std::move(audio), fold);
}

std::expected<BounceOutput, CommandError> bounce(Engine& engine, std::int64_t start, std::int64_t end,
                                                 const EncodeOptions& options, bool normalize, bool fold,
                                                 BounceSource source,
                                                 std::optional<qel_loudness::LoudnessTarget> loudness, bool tail) {
    // The snapshot must live as long as `s`, which refers into it. The whole bounce reads this one
    // state and never opens the session for change.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    if (auto checked = check_bounce_range(s, start, end, bounce_channels(s, source)); !checked)
        return std::unexpected(std::move(checked.error()));

    // The tail is rendered only for the main mix; with a bus as source the tail flag has no
    // effect.
    RenderedAudio audio = tail && !source ? bounce_render_with_tail(s, start, end, fold)
                                          : bounce_render(s, start, end, fold, source);
    BounceOutput out;
    // Counted from the rendered audio and not from end - start, because a tail can make it longer.
    out.frames = static_cast<std::int64_t>(audio.frames());
    const float rate = static_cast<float>(s.sample_rate);
    // A loudness target takes precedence: the normalize flag is not looked at on this branch.
    // Audio for which no loudness can be found ends the bounce with an error before anything is
    // encoded.
    if (loudness) {
        auto match = qel_loudness::analyze_loudness(audio.channels, rate, *loudness);
        if (!match) return bad_params_error("file.bounce_mix", qel_loudness::no_loudness_text);
        out.peak_db = match->after.sample_peak_db;
        out.lufs = match->after.lufs;
        out.true_peak_db = match->after.true_peak_db;
        // The move comes last because the figures above are read from the same match.
        out.loudness = std::move(*match);
    } else {
        // Normalizing has to come before the measurements below, so that the reported peak and
        // loudness describe the samples that get encoded.
        if (normalize) dsp::normalize_peak(audio.channels, -0.1f, false);
        out.peak_db = rendered_peak_db(audio.channels);
        // With no channels there is nothing to meter, and lufs and true_peak_db keep their initial
        // values.
        if (!audio.channels.empty()) {
            dsp::LoudnessMeter meter(rate, audio.channels.size());
            meter.process(audio.channels, audio.frames());
            out.lufs = meter.integrated();
            out.true_peak_db = dsp::peak_to_db(meter.true_peak);
        }
    }
    auto bytes = encode_rendered(std::move(audio), s.sample_rate, options);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    out.bytes = std::move(*bytes);
    return out;
}

// Renders one file per entry of stem_tracks, each through the main mix with just that track
// soloed. Files are written as the loop goes, so an error on a later stem leaves the earlier files
// on disk and returns only the error.
std::expected<std::vector<std::string>, CommandError> bounce_stems(Engine& engine, std::string_view folder,
                                                                   std::int64_t start, std::int64_t end,
                                                                   const EncodeOptions& options, bool fold) {
    const fs::path dir{std::string(folder)};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(CommandError::io(folder, ec.message()));

    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    if (auto checked = check_bounce_range(s, start, end, bounce_channels(s, std::nullopt)); !checked)
        return std::unexpected(std::move(checked.error()));

    const std::string_view extension = stem_extension(options.format);
    const std::string session_part = safe_file_name(s.name);
    std::set<std::string> used;  // ASCII lower-cased file names of this run
    std::vector<std::string> written;
    for (const auto& [track_id, track_name] : stem_tracks(s)) {
        // Each stem starts from a fresh copy of the snapshot, so solo changes never reach the
        // engine's session or the next stem.
        model::Session solo = s;
        for (std::size_t i = 0; i < solo.tracks.size(); ++i) {
            const bool wanted = solo.tracks[i].id == track_id;
            // Reads through a const view and asks for a mutable track only where the flag must
            // change. If B is soloed and the stem is for A, then A is switched on, B off, and an
            // unsoloed C is left alone.
            if (std::as_const(solo).tracks[i].mixer.solo != wanted) solo.tracks.mut(i).mixer.solo = wanted;
        }
        auto bytes = encode_rendered(bounce_render(solo, start, end, fold, std::nullopt), s.sample_rate, options);
        if (!bytes) return std::unexpected(std::move(bytes.error()));

        const std::string base_name =
            bounded_file_name(fmt::format("{} - {}", session_part, safe_file_name(track_name)));
        std::string file_name = fmt::format("{}.{}", base_name, extension);
        // Names are compared in lower case because some file systems treat "Vox" and "vox" as one
        // file, and the second stem would overwrite the first. If "Song - Vox.wav" is taken, "Song
        // - vox" becomes "Song - vox-2.wav". Only names from this run are compared, not files
        // already in the folder.
        for (int k = 2; used.contains(base::ascii_lower(file_name)); ++k)
            file_name = fmt::format("{}-{}.{}", base_name, k, extension);
        used.insert(base::ascii_lower(file_name));

        const fs::path path = dir / file_name;
        auto wrote = write_export_file(
            engine, path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!wrote) return std::unexpected(std::move(wrote.error()));
        written.push_back(path.string());
    }
    return written;
}

// Replaces a range of an audio track with one clip holding its render. Returns false when there is
// nothing to do, an error when the render is refused or has the wrong length, and true once the
// session is changed.
std::expected<bool, CommandError> consolidate(Engine& engine, std::string_view command, std::uint64_t track_id,
                                              std::int64_t start, std::int64_t end) {
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    const model::Track* track = s.track_by_id(track_id);
    // A Video track's clips are pictures: rendering them as audio would
    // replace the movie with silence.
    if (!track || track->kind != model::TrackKind::Audio) return false;
    // A range starting before zero is cut, not refused: -100 to 400 becomes 0 to 400, with length
    // 400.
    start = std::max<std::int64_t>(start, 0);
    if (start >= end) return false;
    const std::int64_t length = base::sat_sub(end, start);
    const std::int64_t limit = render_frame_limit(format_channels(track->format));
    if (length > limit) {
        const double seconds = static_cast<double>(limit) / std::max<double>(s.sample_rate, 1.0);
        return bad_params_error(command, fmt::format("selection is too long to consolidate on `{}` (at most {:.0f} s)",
                                                     track->name, seconds));
    }
    mix::Channels rendered = mix::render_track_range(s, track_id, start, base::sat_add(start, length));
    // Must stay ahead of session_mut: a render of the wrong length then leaves the session
    // untouched.
    for (const auto& channel : rendered)
        if (static_cast<std::int64_t>(channel.size()) != length)
            return std::unexpected(CommandError::internal(command, "consolidate rendered the wrong length"));

    const std::string name = track->name + "_consolidated";
    model::Session& out = engine.session_mut();
    audio_io::AudioBuffer audio;
    audio.channels = std::move(rendered);
    audio.sample_rate = out.sample_rate;
    // The source is added first because the new clip refers to it by id.
    const std::uint64_t source = add_source_named(out, name, std::move(audio));
    model::remove_range(out, track_id, start, end, false);
    const std::uint64_t clip_id = out.alloc_id();
    // The new clip takes the place of the range just removed, with the same start and length. The
    // length is already at least 1, since start < end was checked above.
    model::clear_under_clip(out, track_id,
                            model::Clip::make(clip_id, name, start, std::max<std::int64_t>(length, 1),
                                              model::AudioContent{source, 0}));
    return true;
}

// Renders one audio clip by itself and points the clip at the result, keeping its id, start and
// length. Returns false for an unknown clip or one whose content is not audio.
std::expected<bool, CommandError> render_clip_effects(Engine& engine, std::string_view command,
                                                      std::uint64_t clip_id, bool apply_effects) {
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    const auto found = s.find_clip(clip_id);
    if (!found || !std::holds_alternative<model::AudioContent>(found->clip->content)) return false;
    const model::Track& track = *s.track_by_id(found->track);
    const model::Clip& clip = *found->clip;
    if (auto checked = check_length_limit(s, command, clip.name, "render", clip.length,
                                          render_frame_limit(format_channels(track.format)));
        !checked)
        return std::unexpected(std::move(checked.error()));

    model::Session copy = s;
    // The bypass flag carries the clip's id, so clip 42 gives "clip_fx.bypass.42". It is set only
    // in the working copy and never reaches the real session.
    if (!apply_effects) copy.edit.flags.insert(fmt::format("clip_fx.bypass.{}", clip_id));
    model::Track& alone = *copy.track_mut(found->track);
    model::Clip solo = clip;
    // The fades stay on the clip and sound when it plays; rendering them in
    // as well would apply them twice.
    solo.fade_in.len = 0;
    solo.fade_out.len = 0;
    // The track is reduced to this single clip, so that neighbours overlapping the range do not
    // end up in the render.
    alone.active()->clips = model::SharedVector<model::Clip>(std::vector<model::Clip>{std::move(solo)});
    mix::Channels rendered = mix::render_track_range(copy, found->track, clip.start, clip.end());

    const std::string name = clip.name + "_gain";
    model::Session& out = engine.session_mut();
    audio_io::AudioBuffer audio;
    audio.channels = std::move(rendered);
    audio.sample_rate = out.sample_rate;
    const std::uint64_t source = add_source_named(out, name, std::move(audio));
    // The clip is looked up again in the session being changed, since the one found earlier
    // belongs to the read-only snapshot.
    auto target = out.find_clip_mut(clip_id);
    if (!target) return std::unexpected(CommandError::internal(command, "the rendered clip is gone"));
    target->clip->content = model::AudioContent{source, 0};
    // Gain, gain envelope and stretch go back to neutral because the new audio already contains
    // them. Left in place they would act twice: a clip at -6 dB would play at -12 dB.
    target->clip->gain_db = 0.0f;
    target->clip->gain_env.clear();
    target->clip->stretch = 1.0;
    return true;
}

}  // namespace wavelark::engine
