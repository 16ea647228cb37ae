// The mixdown form of `file.bounce_mix`: renders from the current snapshot
// (or a copy holding only the chosen clips), converts channels and rate,
// matches loudness or normalises, and writes the file. Changes nothing.

#include "qel_mixdown.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/loudness_meter.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {

namespace {

// Both limits are inclusive and in Hz. They apply to a rate the caller asks for; when none is
// given the session's own rate is used without this test.
constexpr std::uint32_t min_rate = 8000;
constexpr std::uint32_t max_rate = 384000;

// The words are the same ones that `MixdownOptions::parse` accepts, so the range in an answer can
// be sent back as an argument. The edit selection leaves the switch to share the final return.
std::string_view range_text(MixdownRange range) {
    switch (range) {
        case MixdownRange::WholeSession: return "session";
        case MixdownRange::SelectedClips: return "clips";
        case MixdownRange::EditSelection: break;
    }
    return "selection";
}

// Trimmed text of a member that is absent, null or blank: nothing.
std::expected<std::optional<std::string>, CommandError> choice_text(const Json& args, std::string_view key,
                                                                    std::string_view no_text_message) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::nullopt;
    // A number or an object is an error and not "absent", so a mistyped choice is never silently
    // replaced by the default.
    if (!found->is_string()) return bad_params_error(bounce_mix_name, std::string(no_text_message));
    const std::string trimmed{base::trim_unicode(found->get_ref<const std::string&>())};
    // Blank text counts as no choice: a range of two spaces acts like a call without a range.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// At least one frame, so an empty session still gives the range 0 to 1 and not an empty one.
std::int64_t whole_session_end(const model::Session& session) { return std::max<std::int64_t>(session.content_end(), 1); }

// A copy whose playlists keep only the listed clips.
model::Session clips_only(const model::Session& session, const std::vector<std::uint64_t>& ids) {
    // A set, because every clip of every playlist is looked up in it. An empty list of ids keeps
    // no clip at all.
    const std::set<std::uint64_t> keep(ids.begin(), ids.end());
    model::Session copy = session;
    for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
        // Read through a const view first; write access is requested further down, and only for a
        // track that really loses a clip.
        const model::Track& track = std::as_const(copy).tracks[i];
        bool drops = false;
        for (const model::Playlist& playlist : track.playlists)
            for (const model::Clip& clip : playlist.clips)
                if (!keep.contains(clip.id)) drops = true;
        if (!drops) continue;
        // Every playlist of the track is filtered, not just the active one. The snapshot that the
        // copy was made from is not changed.
        model::Track& changed = copy.tracks.mut(i);
        for (model::Playlist& playlist : changed.playlists) {
            std::vector<model::Clip> kept;
            for (const model::Clip& clip : playlist.clips)
                if (keep.contains(clip.id)) kept.push_back(clip);
            playlist.clips = model::SharedVector<model::Clip>(std::move(kept));
        }
    }
    return copy;
}

// Averages the channels into one. Three or more are first folded to stereo by their format label,
// so that centre and surround channels are weighted by the fold and not counted as equals.
std::vector<std::vector<float>> to_mono(RenderedAudio audio) {
    if (audio.channels.size() >= 3) audio.channels = mix::fold_to_stereo(audio.label, audio.channels);
    // Channels may differ in length; the result is as long as the longest, and a shorter one adds
    // silence after its end.
    std::size_t longest = 0;
    for (const auto& channel : audio.channels) longest = std::max(longest, channel.size());
    std::vector<float> mono(longest, 0.0f);
    for (const auto& channel : audio.channels)
        for (std::size_t i = 0; i < channel.size(); ++i) mono[i] += channel[i];
    // Dividing by the count keeps the sum from exceeding the loudest input: 0.5 and 0.3 give 0.4,
    // and two full-scale channels stay at full scale. The minimum of 1 avoids a division by zero
    // when there are no channels.
    const float count = static_cast<float>(std::max<std::size_t>(audio.channels.size(), 1));
    for (float& v : mono) v /= count;
    std::vector<std::vector<float>> out;
    out.push_back(std::move(mono));
    return out;
}

// Copies a single channel to both sides at an unchanged level, folds three or more by the format
// label and passes two through as they are.
std::vector<std::vector<float>> to_stereo(RenderedAudio audio) {
    if (audio.channels.size() == 1) audio.channels.push_back(audio.channels.front());
    else if (audio.channels.size() >= 3) audio.channels = mix::fold_to_stereo(audio.label, audio.channels);
    // The explicit move matters: a member of a parameter is not moved by a plain return, and the
    // sample data would be copied.
    return std::move(audio.channels);
}

}  // namespace

CommandError no_loudness_to_match_error() { return CommandError::bad_params(bounce_mix_name, qel_loudness::no_loudness_text); }

// Puts the figures of a loudness match into the answer of the bounce. The arguments serve only to
// name the preset; all the numbers come from the report.
Json loudness_report_json(const Json& args, const qel_loudness::LoudnessMatch& report) {
    // Rounds to two decimals in double precision: -14.037 becomes -1403.7, rounds to -1404 and
    // gives -14.04.
    const auto two = [](float v) {
        return finite_or_null(std::round(static_cast<double>(v) * 100.0) / 100.0);
    };
    // Stays "custom" when no name was given or the name is no known preset. Otherwise the preset's
    // own spelling is reported, not the caller's.
    std::string preset = "custom";
    if (const auto name = arg_str(args, "loudness"))
        if (const qel_loudness::LoudnessPreset* found = qel_loudness::loudness_preset_by_name(*name))
            preset = std::string(found->name);
    return Json{{"preset", preset},
                {"target_lufs", two(report.target.target_lufs)},
                {"true_peak_ceiling", two(report.target.true_peak_ceiling)},
                {"tolerance", two(report.target.tolerance)},
                {"input_lufs", two(report.before.lufs)},
                {"input_true_peak_db", two(report.before.true_peak_db)},
                {"gain_db", two(report.gain_db)},
                {"limiter_db", two(report.limiter_reduction_db)},
                {"lufs", two(report.after.lufs)},
                {"true_peak_db", two(report.after.true_peak_db)},
                {"sample_peak_db", two(report.after.sample_peak_db)},
                {"passes", report.renderings},
                {"unchanged", report.unchanged},
                {"within_tolerance", report.within_tolerance}};
}

// Three outcomes: an error for a bad argument, nothing when the arguments ask for no conversion
// and no special range, or the options for `render_mixdown`.
std::expected<std::optional<MixdownOptions>, CommandError> MixdownOptions::parse(const Engine& engine,
                                                                                 const Json& args) {
    if (!args.is_object()) return std::nullopt;
    MixdownOptions options;

    auto range = choice_text(args, "range", "unknown range (use selection, session or clips)");
    if (!range) return std::unexpected(std::move(range.error()));
    if (*range) {
        // Range words are matched with their case, whereas the channel words below are lowered
        // first.
        if (**range == "session") options.range = MixdownRange::WholeSession;
        else if (**range == "clips") options.range = MixdownRange::SelectedClips;
        else if (**range != "selection")
            return bad_params_error(bounce_mix_name,
                                    fmt::format("unknown range `{}` (use selection, session or clips)", **range));
    }

    if (const auto rate = args.find("sample_rate"); rate != args.end() && !rate->is_null()) {
        // Stays 0 for a negative number, a fraction or a text, which then fails the lower limit.
        // One test and one message thus cover every bad value: 44100 passes, 44100.0 and "44100"
        // do not.
        std::uint64_t value = 0;
        if (rate->is_number_unsigned()) value = rate->get<std::uint64_t>();
        else if (rate->is_number_integer() && rate->get<std::int64_t>() >= 0) value = rate->get<std::uint64_t>();
        if (value < min_rate || value > max_rate)
            return bad_params_error(bounce_mix_name, fmt::format("`sample_rate` must be {}..{} Hz", min_rate, max_rate));
        options.sample_rate = static_cast<std::uint32_t>(value);
        // Asking for the rate the session already has is not a conversion, so on its own it does
        // not bring the mixdown form into play.
        options.resample = options.sample_rate != engine.session()->sample_rate;
    }

    auto channels = choice_text(args, "channels", "unknown channels (use mono or stereo)");
    if (!channels) return std::unexpected(std::move(channels.error()));
    if (*channels) {
        const std::string lower = base::ascii_lower(**channels);
        if (lower == "mono") options.channels = MixdownChannels::Mono;
        else if (lower == "stereo") options.channels = MixdownChannels::Stereo;
        else
            return bad_params_error(bounce_mix_name, fmt::format("unknown channels `{}` (use mono or stereo)", lower));
    }

    // With an empty edit selection, "session" is turned into the selection range. `render_mixdown`
    // treats an empty selection as the whole session, so the audio is the same. This must precede
    // the test below, which can then see that nothing special was asked for.
    if (options.range == MixdownRange::WholeSession) {
        auto selection = range_arg(engine, bounce_mix_name, args);
        if (!selection) return std::unexpected(std::move(selection.error()));
        if (selection->start >= selection->end) options.range = MixdownRange::EditSelection;
    }
    if (options.range == MixdownRange::EditSelection && !options.resample &&
        options.channels == MixdownChannels::AsMixed)
        return std::nullopt;
    return options;
}

// Refuses a conversion whose result would have more frames than the limit. Without a change of
// rate there is no conversion and any length passes.
std::expected<void, CommandError> check_resampled_length(std::uint64_t frames, std::uint32_t session_rate,
                                                         std::uint32_t target_rate) {
    if (target_rate == session_rate) return {};
    // Computed in double so that the product of frames and rate cannot overflow an integer:
    // 28800000 frames from 48000 to 96000 Hz give 57600000. The minimum of 1 avoids a division by
    // zero.
    const double converted = static_cast<double>(frames) * static_cast<double>(target_rate) /
                             static_cast<double>(std::max<std::uint32_t>(session_rate, 1));
    if (std::round(converted) <= static_cast<double>(resampled_frame_limit)) return {};
    // The limit counts frames at the target rate, so the permitted time shrinks as the rate grows:
    // twice the rate allows half the minutes.
    const double minutes = static_cast<double>(resampled_frame_limit) / static_cast<double>(target_rate) / 60.0;
    return bad_params_error(
        bounce_mix_name,
        fmt::format("a {} Hz export is limited to {:.1f} minutes (use the session's sample rate or a shorter range)",
                    target_rate, minutes));
}

// Runs in a fixed order: range, limits, render, channels, rate, level, file. Each failure returns
// before the file is written, and the order of the later steps decides what the reported levels
// describe.
std::expected<Json, CommandError> render_mixdown(Engine& engine, const Json& args, const MixdownOptions& options,
                                                 const MixdownRequest& request) {
    // Held for the whole call, because `current`, and often `render_session`, refer into it.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& current = *snapshot;

    // The range, and the clip-only copy when only clips are bounced.
    std::optional<model::Session> clips_copy;
    // The whole session is the starting point. It also stays in force when the edit selection
    // turns out to be empty.
    std::int64_t start = 0;
    std::int64_t end = whole_session_end(current);
    if (options.range == MixdownRange::EditSelection) {
        auto selection = range_arg(engine, bounce_mix_name, args);
        if (!selection) return std::unexpected(std::move(selection.error()));
        if (selection->start < selection->end) {
            start = selection->start;
            end = selection->end;
        }
    } else if (options.range == MixdownRange::SelectedClips) {
        // Kept in a variable outside this branch since the render below refers to the copy.
        clips_copy = clips_only(current, target_clips(engine, args));
        bool any = false;
        for (const model::Track& track : clips_copy->tracks) {
            // Only active playlists set the range; a chosen clip on another playlist does not
            // widen it.
            const model::Playlist* playlist = track.active();
            if (!playlist) continue;
            for (const model::Clip& clip : playlist->clips) {
                // The flag makes the first clip set both ends, otherwise the initial 0 would win
                // every minimum. Clips at 1000 to 3000 and 5000 to 6000 give 1000 to 6000.
                start = any ? std::min(start, clip.start) : clip.start;
                end = any ? std::max(end, base::sat_add(clip.start, clip.length)) : base::sat_add(clip.start, clip.length);
                any = true;
            }
        }
        // Covers both an empty choice and clips that span no time, such as a single clip of length
        // 0.
        if (!any || start >= end) return bad_params_error(bounce_mix_name, "no clips selected");
    }
    const model::Session& render_session = clips_copy ? *clips_copy : current;

    // The 4-hour rule, what one render holds, and the resampled length.
    if (auto checked = check_bounce_range(render_session, start, end, bounce_channels(render_session, request.source));
        !checked)
        return std::unexpected(std::move(checked.error()));
    const std::uint32_t session_rate = render_session.sample_rate;
    const std::uint32_t target_rate = options.resample ? options.sample_rate : session_rate;
    const std::int64_t length = base::sat_sub(end, start);
    // Checked before the render, so that a request which is too long fails before any time is
    // spent on it.
    if (auto checked = check_resampled_length(static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)),
                                              session_rate, target_rate);
        !checked)
        return std::unexpected(std::move(checked.error()));

    // Render, then check what came out (a tail adds frames).
    RenderedAudio audio = request.tail && !request.source
                              ? bounce_render_with_tail(render_session, start, end, request.fold_down)
                              : bounce_render(render_session, start, end, request.fold_down, request.source);
    // Repeated with the real frame count, as a tail can carry a range that just fitted over the
    // limit.
    if (auto checked = check_resampled_length(audio.frames(), session_rate, target_rate); !checked)
        return std::unexpected(std::move(checked.error()));

    // Channels.
    if (options.channels == MixdownChannels::Mono) {
        // The fold needs the label of the rendered format, so the label is replaced only after the
        // channels are converted.
        audio.channels = to_mono(std::move(audio));
        audio.label = model::ChannelFormat::mono();
    } else if (options.channels == MixdownChannels::Stereo) {
        audio.channels = to_stereo(std::move(audio));
        audio.label = model::ChannelFormat::stereo();
    }

    // Rate.
    if (target_rate != session_rate) {
        // Comes after the channel step, so a mono export resamples one channel and not all of
        // them.
        auto converted = dsp::resample_channels(audio.channels, session_rate, target_rate);
        if (!converted) return bad_params_error(bounce_mix_name, converted.error().message());
        audio.channels = std::move(*converted);
    }

    // Loudness or peak, measured at the target rate.
    const float rate = static_cast<float>(target_rate);
    // These floor values remain for the loudness and the true peak when the render has no channels
    // to measure.
    float peak_db = model::volume_min_db;
    float lufs = model::volume_min_db;
    float true_peak_db = model::volume_min_db;
    std::optional<qel_loudness::LoudnessMatch> match;
    // A loudness target takes precedence: `normalize` is not looked at when one is given.
    if (request.loudness) {
        match = qel_loudness::analyze_loudness(audio.channels, rate, *request.loudness);
        // Returns before anything is written, so audio without a measurable loudness leaves no
        // file behind.
        if (!match) return std::unexpected(no_loudness_to_match_error());
        peak_db = match->after.sample_peak_db;
        lufs = match->after.lufs;
        true_peak_db = match->after.true_peak_db;
    } else {
        // Done ahead of the measurements, so the levels in the answer are those of the normalised
        // audio.
        if (request.normalize) dsp::normalize_peak(audio.channels, -0.1f, false);
        peak_db = rendered_peak_db(audio.channels);
        if (!audio.channels.empty()) {
            dsp::LoudnessMeter meter(rate, audio.channels.size());
            meter.process(audio.channels, audio.frames());
            lufs = meter.integrated();
            true_peak_db = dsp::peak_to_db(meter.true_peak);
        }
    }

    // Encode, write, answer.
    const std::uint64_t frames = audio.frames();
    const std::size_t channel_count = audio.channels.size();
    auto bytes = encode_rendered(std::move(audio), target_rate, request.settings);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Views the encoded bytes as characters without copying them; `bytes` has to stay alive until
    // the write returns.
    if (auto wrote = write_export_file(
            engine, request.path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        !wrote)
        return std::unexpected(std::move(wrote.error()));

    // The length comes from the final frame count at the target rate, tail included: 441000 frames
    // at 44100 Hz are 10 seconds.
    Json result{{"path", request.path},
                {"bytes", static_cast<std::uint64_t>(bytes->size())},
                {"seconds", static_cast<double>(frames) / static_cast<double>(std::max<std::uint32_t>(target_rate, 1))},
                {"peak_db", finite_or_null(peak_db)},
                {"lufs", finite_or_null(lufs)},
                {"true_peak_db", finite_or_null(true_peak_db)},
                {"sample_rate", target_rate},
                {"channels", static_cast<std::uint64_t>(channel_count)},
                {"range", range_text(options.range)}};
    // The detailed report is present only when a loudness target was matched, so callers have to
    // expect the key to be missing.
    if (match) result["loudness"] = loudness_report_json(args, *match);
    return result;
}

}  // namespace wavelark::engine
