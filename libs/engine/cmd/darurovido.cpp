// `darurovido.process`: offline clip processing. Each chosen audio clip is
// rendered alone, run through one direct operation or built-in plug-in, and
// replaced by a clip on a new source holding the result. One undo step for
// the whole run; a failure at any clip leaves every clip as it was.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/dsp/offline_tools.hpp"
#include "wavelark/dsp/stretch.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/qel_dsp/hum_analysis.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::engine {

namespace {

// Renders target audio clips one at a time, changes the rendered channels and swaps each clip for
// one that plays the result. The command handler at the end drives the helpers above it: it turns
// the arguments into a name and value list for plug-ins and clamped numbers for direct operations,
// then loops over the clips. For a clip, the length check comes before rendering, and the writable
// session is taken only once the new audio exists. Whether gain and clip effects go into the audio
// or stay on the clip is decided once per run, and the render and the replacement must agree on
// it.
constexpr std::string_view darurovido_name = "darurovido.process";
constexpr std::uint32_t block_frames = 1024;
// 2^28 is 268435456 frames, the ceiling on what a stretching process may produce.
// clip_render_limit converts it back to input frames, so an oversized result is refused before
// rendering.
constexpr std::int64_t stretch_output_limit = std::int64_t{1} << 28;

// A name added here also needs its own branch in process_channels; without one it would reach the
// plug-in branch there and be looked up as a built-in plug-in.
constexpr std::array<std::string_view, 8> direct_operations = {
    "gain", "invert", "reverse", "normalize", "duplicate", "varispeed", "pitch_shift", "time_stretch"};

bool is_direct(std::string_view process) {
    return std::find(direct_operations.begin(), direct_operations.end(), process) != direct_operations.end();
}

// Processes that leave the clip's gain, envelope and effects on the clip
// instead of printing them into the audio.
bool keeps_clip_gain(std::string_view process) { return process == "duplicate" || process == "invert"; }

using Params = std::vector<std::pair<std::string, float>>;

// Names must match exactly and the first match wins. A parameter that was not given, or was
// dropped as not numeric, yields the fallback.
float param_or(const Params& params, std::string_view name, float fallback) {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return fallback;
}

// These are the parameters after clamping. `varispeed_rate` is not a speed but the sample rate the
// clip is resampled to, so a larger value means more frames and slower playback.
struct DirectParams {
    double ratio = 1.0;
    float semitones = 0.0f;
    std::uint32_t varispeed_rate = 48000;
    float db = 0.0f;
    float target_db = -0.1f;
};

DirectParams direct_params(const Params& params, std::uint32_t rate) {
    DirectParams d;
    // The lower bound keeps the ratio above zero, which matters because clip_render_limit divides
    // by it.
    d.ratio = std::clamp(static_cast<double>(param_or(params, "ratio", 1.0f)), 0.25, 4.0);
    d.semitones = std::clamp(param_or(params, "semitones", 0.0f), -24.0f, 24.0f);
    const double speed = std::clamp(static_cast<double>(param_or(params, "speed", 1.0f)), 0.25, 4.0);
    // Speed 2 at 48000 gives 24000, half as many frames; speed 0.25 gives 192000, four times as
    // many. The outer clamp keeps the rounded value inside 32 bits and at 1 or more, so the cast
    // is defined and later divisions by it never meet zero.
    d.varispeed_rate = static_cast<std::uint32_t>(
        std::clamp<double>(std::round(static_cast<double>(rate) / speed), 1.0, 4294967295.0));
    // Only the upper side is bounded: a large negative gain is merely very quiet.
    d.db = std::min(param_or(params, "db", 0.0f), 96.0f);
    d.target_db = param_or(params, "target_db", -0.1f);
    return d;
}

// Frames one clip may render for this process.
std::int64_t clip_render_limit(std::string_view process, const DirectParams& d, std::uint64_t channels,
                               std::uint32_t rate) {
    std::int64_t limit = render_frame_limit(channels);
    // Each bound can only lower the limit set by the channel count. The result is cut down to
    // whole frames, never rounded up past the ceiling.
    const auto bounded = [&](double frames) { limit = std::min(limit, static_cast<std::int64_t>(std::trunc(frames))); };
    const auto output = static_cast<double>(stretch_output_limit);
    // A ratio of 4 leaves 2^26 input frames, since they grow back to 2^28. A ratio of 0.25 would
    // allow 2^30, and then the channel limit may be the smaller one.
    if (process == "time_stretch") bounded(output / d.ratio);
    // Shifting by 24 semitones is a factor of exp2(2) = 4, so the input may hold 2^26 frames.
    if (process == "pitch_shift") bounded(output / std::exp2(static_cast<double>(d.semitones) / 12.0));
    if (process == "varispeed") bounded(output * static_cast<double>(rate) / static_cast<double>(d.varispeed_rate));
    return limit;
}

// Makes the suffix of the new clip's name: "time_stretch" loses its underscore and is cut to
// "timestre", "normalize" becomes "normaliz", and "gain" stays whole.
std::string short_process_name(std::string_view process) {
    std::string name;
    for (const char c : process)
        if (c != '_') name.push_back(c);
    if (name.size() > 8) name.resize(8);
    return name;
}

// `hz` has a meaning only while `found` is true; the flag keeps "nothing detected" apart from a
// frequency.
struct HumFound {
    bool found = false;
    float hz = 0.0f;
};

// Runs the instance over the channels in blocks of 1024 frames, in place;
// a channel shorter than the longest reads zeros past its end and keeps its
// length.
void run_plugin_blocks(dsp::PluginInstance& instance, std::span<std::vector<float>> channels) {
    std::size_t length = 0;
    for (const auto& c : channels) length = std::max(length, c.size());
    if (length == 0) return;
    std::vector<std::vector<float>> work(channels.size(), std::vector<float>(block_frames, 0.0f));
    for (std::size_t at = 0; at < length; at += block_frames) {
        // The last block may be short: 2500 frames run as 1024, 1024 and 452.
        const std::size_t frames = std::min<std::size_t>(block_frames, length - at);
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            const std::vector<float>& in = channels[ch];
            const std::size_t have = at < in.size() ? std::min(frames, in.size() - at) : 0;
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), have, work[ch].begin());
            // The work buffers still hold the previous block's output, so whatever the input does
            // not cover must be cleared or old audio would be fed in again.
            std::fill(work[ch].begin() + static_cast<std::ptrdiff_t>(have), work[ch].end(), 0.0f);
        }
        instance.process(work, frames);
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            std::vector<float>& out = channels[ch];
            const std::size_t have = at < out.size() ? std::min(frames, out.size() - at) : 0;
            std::copy_n(work[ch].begin(), have, out.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

// What a plug-in needs before it runs: the hum remover finds its frequency,
// noise reduction loads the session's noise print.
std::expected<HumFound, CommandError> prepare_darurovido_plugin(const model::Session& session,
                                                                std::string_view plugin_id,
                                                                dsp::PluginInstance& instance,
                                                                std::span<const std::vector<float>> channels,
                                                                std::uint32_t rate) {
    HumFound hum;
    if (plugin_id == "qel_dehum") {
        // Detection runs only when the plug-in's `auto` parameter is on, so the caller's
        // parameters must be set on the instance before this call.
        if (instance.param("auto").value_or(0.0f) < 0.5f) return hum;
        std::size_t length = 0;
        for (const auto& c : channels) length = std::max(length, c.size());
        std::vector<float> mix(length, 0.0f);
        // The channels are averaged to mono for the analysis. The floor of 1 avoids a division by
        // zero when there are no channels.
        const auto count = static_cast<float>(std::max<std::size_t>(channels.size(), 1));
        for (const auto& c : channels)
            for (std::size_t i = 0; i < c.size(); ++i) mix[i] += c[i];
        for (float& v : mix) v /= count;
        // A detected frequency replaces the `freq` the caller may have given. Without a detection
        // the instance keeps its value and nothing is reported.
        if (const auto hz = qel_dsp::dehum_fft_analysis(mix.data(), mix.size(), static_cast<float>(rate))) {
            instance.set_param("freq", *hz);
            hum = {true, *hz};
        }
    } else if (plugin_id == "qel_noise_reduction") {
        // A print that is absent and one that does not decode both leave this empty and lead to
        // the same request to capture one. Bytes that decode but do not load get the other
        // message.
        std::optional<std::vector<std::uint8_t>> bytes;
        if (session.qel_noise_print)
            if (auto decoded = base::base64_decode(*session.qel_noise_print)) bytes = std::move(*decoded);
        if (!bytes)
            return bad_params_error(darurovido_name,
                                    "capture a noise print first: select noise-only audio, then DarurOvido > "
                                    "Noise Reduction / Restoration > Capture Noise Print");
        if (!instance.load_state(*bytes))
            return bad_params_error(darurovido_name, "the session's noise print is damaged: capture it again");
    }
    return hum;
}

// The hum remover (without latency) first settles its notches on a filtered
// copy so the clip's start is processed in steady state.
void render_darurovido_plugin(std::string_view plugin_id, dsp::PluginInstance& instance,
                              std::span<std::vector<float>> channels, std::uint32_t rate) {
    const auto channel_count = static_cast<std::uint32_t>(std::max<std::size_t>(channels.size(), 1));
    if (plugin_id == "qel_dehum" && instance.latency() == 0) {
        // The output of the `warm` run is thrown away; only the filter state it leaves behind
        // matters. That is why the reset comes before it and there must be none between the two
        // runs.
        std::vector<std::vector<float>> warm = dsp::dehum_with_params(instance, channels, static_cast<float>(rate));
        instance.prepare(static_cast<float>(rate), block_frames, channel_count);
        instance.reset();
        run_plugin_blocks(instance, warm);
        run_plugin_blocks(instance, channels);
        return;
    }
    dsp::process_offline(channels, instance, static_cast<float>(rate));
}

// The clip rendered on its own: no fades, and for the processes that keep
// the clip's gain, neither gain nor clip effects.
std::vector<std::vector<float>> render_clip_alone(const model::Session& s, std::uint64_t track_id,
                                                  const model::Clip& clip, bool bare) {
    // All changes go into a copy of the session, so rendering a clip in isolation leaves the real
    // one untouched.
    model::Session copy = s;
    model::Clip solo = clip;
    solo.fade_in = {0, model::FadeShape::EqualPower};
    solo.fade_out = {0, model::FadeShape::EqualPower};
    if (bare) {
        solo.gain_db = 0.0f;
        solo.gain_env.clear();
        // This is the same flag the handler reads to decide whether clip effects were printed, so
        // the two key formats must stay equal.
        copy.edit.flags.insert(fmt::format("clip_fx.bypass.{}", clip.id));
    }
    // The active playlist is cut down to this one clip, so overlapping or neighbouring clips
    // cannot sound in the range rendered below.
    copy.track_mut(track_id)->active()->clips =
        model::SharedVector<model::Clip>(std::vector<model::Clip>{std::move(solo)});
    return mix::render_track_range(copy, track_id, clip.start, clip.end());
}

// Runs the process over the channels; the hum frequency when one was found.
std::expected<std::optional<float>, CommandError> process_channels(const model::Session& s, std::string_view process,
                                                                   const Params& params, const DirectParams& d,
                                                                   std::vector<std::vector<float>>& channels) {
    const std::uint32_t rate = s.sample_rate;
    const auto rate_f = static_cast<float>(rate);
    // Shared ending for the operations that return new buffers. On failure `channels` keeps its
    // old content and the error names the process.
    const auto replace =
        [&](base::Result<dsp::ChannelBuffers> made) -> std::expected<std::optional<float>, CommandError> {
        if (!made)
            return bad_params_error(darurovido_name, fmt::format("cannot process `{}`: {}", process, made.error().text));
        channels = std::move(*made);
        return std::nullopt;
    };
    if (process == "gain") {
        dsp::apply_gain_db(channels, d.db);
    } else if (process == "invert") {
        for (auto& c : channels)
            for (float& v : c) v = -v;
    } else if (process == "reverse") {
        for (auto& c : channels) std::reverse(c.begin(), c.end());
    } else if (process == "normalize") {
        dsp::normalize_peak(channels, d.target_db, false);
    } else if (process == "duplicate") {
    } else if (process == "varispeed") {
        return replace(dsp::resample_channels(channels, rate, d.varispeed_rate));
    } else if (process == "pitch_shift") {
        return replace(dsp::pitch_shift(channels, d.semitones, rate_f));
    } else if (process == "time_stretch") {
        return replace(dsp::time_stretch(channels, d.ratio, rate_f));
    } else {
        // Any name that is not a direct operation ends here. Creation can fail with an error or
        // give an empty pointer, and both are reported alike.
        auto created = dsp::create_builtin_plugin(process);
        if (!created || !*created) return bad_params_error(darurovido_name, fmt::format("cannot create `{}`", process));
        dsp::PluginInstance& instance = **created;
        instance.prepare(rate_f, block_frames, static_cast<std::uint32_t>(std::max<std::size_t>(channels.size(), 1)));
        // Parameters go in after prepare and before the plug-in's own preparation, which reads
        // `auto` and may overwrite `freq`.
        for (const auto& [name, value] : params) instance.set_param(name, value);
        auto hum = prepare_darurovido_plugin(s, process, instance, channels, rate);
        if (!hum) return std::unexpected(std::move(hum.error()));
        render_darurovido_plugin(process, instance, channels, rate);
        if (hum->found) return hum->hz;
    }
    return std::nullopt;
}

}  // namespace

namespace {

CommandResult darurovido_process_command(Engine& engine, const Json& args, const CommandSpec&) {
    std::optional<std::string> process = arg_str(args, "process");
    // `plugin` is accepted in place of `process` and is read only when `process` is absent.
    if (!process) process = arg_str(args, "plugin");
    if (!process) return bad_params_error(darurovido_name, "`process` required");
    if (!is_direct(*process) && !dsp::builtin_plugin_info(*process))
        return bad_params_error(darurovido_name, fmt::format("unknown process `{}`", *process));

    Params params;
    // Entries that are not finite numbers are dropped without an error, so the operation then uses
    // its fallback or the plug-in its own value.
    if (const Json* given = arg_member(args, "params"); given && given->is_object())
        for (const auto& [key, value] : given->items())
            if (value.is_number() && std::isfinite(value.get<double>()))
                params.emplace_back(key, static_cast<float>(value.get<double>()));
    const std::uint32_t rate = engine.session()->sample_rate;
    const DirectParams direct = direct_params(params, rate);

    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error(darurovido_name, "select audio clips first");

    const bool bare = keeps_clip_gain(*process);
    std::uint64_t processed = 0;
    std::optional<float> detected;
    for (const std::uint64_t id : ids) {
        // The current session: earlier clips of this run are already replaced.
        const SessionSnapshot now = engine.session();
        const auto found = now->find_clip(id);
        // Ids that no longer exist and clips without audio are passed over, so `processed` can be
        // lower than the number of targets.
        if (!found || !std::holds_alternative<model::AudioContent>(found->clip->content)) continue;
        const model::Clip clip = *found->clip;
        const std::uint64_t track_id = found->track;
        const std::uint64_t channels = now->track_by_id(track_id)->format.channel_count();
        if (auto checked = check_length_limit(*now, darurovido_name, clip.name, "process", clip.length,
                                              clip_render_limit(*process, direct, channels, rate));
            !checked)
            return std::unexpected(std::move(checked.error()));

        std::vector<std::vector<float>> audio = render_clip_alone(*now, track_id, clip, bare);
        auto hum = process_channels(*now, *process, params, direct, audio);
        if (!hum) return std::unexpected(std::move(hum.error()));
        // With several clips the reply carries the last frequency found; a clip without one does
        // not erase it.
        if (*hum) detected = *hum;
        // An empty result would make a clip of length zero, so the original stays and is not
        // counted.
        if (audio.empty() || audio.front().empty()) continue;
        // The effects are in the new audio only if the render neither bypassed them itself nor
        // found the clip already bypassed. Only then must they be removed below, or they would be
        // applied twice.
        const bool effects_printed = !bare && !now->edit.flags.value().contains(fmt::format("clip_fx.bypass.{}", id));

        model::Session& s = engine.session_mut();
        model::Clip replaced = clip;
        replaced.name = fmt::format("{}-{}", clip.name, short_process_name(*process));
        replaced.length = static_cast<std::int64_t>(audio.front().size());
        audio_io::AudioBuffer buffer;
        // The buffer is labelled with the session's rate even after varispeed resampled it. That
        // is what turns the changed frame count into a changed speed.
        buffer.sample_rate = s.sample_rate;
        buffer.channels = std::move(audio);
        // The new source holds just this clip's audio, so the clip reads it from offset 0, and the
        // stretch below returns to 1.
        replaced.content = model::AudioContent{add_source_named(s, replaced.name, std::move(buffer)), 0};
        replaced.stretch = 1.0;
        // Gain and envelope were rendered into the samples, so leaving them on the clip would
        // apply them a second time.
        if (!bare) {
            replaced.gain_db = 0.0f;
            replaced.gain_env.clear();
        }
        // A shorter result (faster varispeed, reverse of a short clip) must
        // not keep fades longer than itself.
        replaced.clamp_fades();
        if (effects_printed) {
            model::ClipSettings settings = std::as_const(s).clip_settings(id);
            if (!settings.effects.empty()) {
                settings.effects.clear();
                s.set_clip_settings(id, settings);
            }
        }
        // The replacement keeps the old id, so the old clip has to be erased first;
        // clear_under_clip then makes room and inserts the new one.
        auto& clips = s.track_mut(track_id)->active()->clips.mut();
        std::erase_if(clips, [&](const model::Clip& c) { return c.id == id; });
        model::clear_under_clip(s, track_id, std::move(replaced));
        ++processed;
    }
    Json result{{"processed", processed}, {"process", *process}};
    if (detected) result["detected_hz"] = base::finite_or_null(*detected);
    return result;
}

constexpr CommandSpec darurovido_rows[] = {
    {.name = "darurovido.process", .title = "DarurOvido Process", .args = "{process: <plugin id> | normalize | reverse | invert | gain | duplicate | time_stretch | pitch_shift | varispeed | signal_generator, params?: {..}, clips?}", .check = &needs_selection, .handler = &darurovido_process_command, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> darurovido_commands() { return darurovido_rows; }

}  // namespace wavelark::engine
