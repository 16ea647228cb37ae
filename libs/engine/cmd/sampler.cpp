// The built-in Sampler of an Instrument track: loading a sample file into
// the session and detaching it again. The mixing engine hands the new source
// to the running Sampler; nothing here touches the audio thread.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "plugin_lookup.hpp"
#include "regular_file.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/values.hpp"

namespace wavelark::engine {

namespace {

constexpr std::string_view sampler_id = "sampler";
// Ten minutes of 192 kHz stereo.
constexpr std::uint64_t sample_limit = 230'400'000;
// A file larger than this holds more than the limit in any coding the
// decoder reads (four bytes per sample of 32-bit float, with room to spare),
// so it is refused before it is read.
constexpr std::uintmax_t sample_file_limit = std::uintmax_t{2} << 30;

std::string too_long(std::string_view name) {
    return fmt::format("{}: too long for a sample (ten minutes of 192 kHz stereo at most)", name);
}

// `sampler_track`: the first target, which must be an Instrument track.
std::expected<std::uint64_t, CommandError> sampler_track(const Engine& engine, std::string_view command,
                                                         const Json& args) {
    auto targets = required_tracks(engine, command, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const model::Track* t = engine.session()->track_by_id(targets->front());
    if (!t || t->kind != model::TrackKind::Instrument)
        return bad_params_error(command, "only instrument tracks have a sampler");
    return t->id;
}

// The format hint: the name's part after its last full stop, lower-cased;
// none without a full stop, with only a leading one, and for "..".
std::optional<std::string> format_hint(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return base::ascii_lower(name.substr(dot + 1));
}

}  // namespace

namespace {

CommandResult mix_sampler_load(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto track = sampler_track(engine, spec.name, args);
    if (!track) return std::unexpected(std::move(track.error()));
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(sampler_id);
    if (!info) return bad_params_error(spec.name, "the sampler is not available");

    // Every override is checked before the file is read.
    std::map<std::string, float> overrides;
    if (const Json* params = arg_member(args, "params")) {
        if (!params->is_object()) return bad_params_error(spec.name, "`params` must be an object");
        for (const auto& [key, value] : params->items()) {
            const dsp::ParamInfo* p = info->param(key);
            if (!p) return std::unexpected(sampler_param_error(spec.name, key));
            if (!value.is_number() || !std::isfinite(value.get<double>()))
                return bad_params_error(spec.name, fmt::format("`{}` must be a number", key));
            overrides[key] = p->clamp(static_cast<float>(value.get<double>()));
        }
    }

    const std::filesystem::path file(*path);
    const std::string file_name = file.filename().string();
    const std::string name = base::is_valid_utf8(file_name) ? file_name : std::string("Sample");
    // Only a regular file of a size that can hold a sample is read whole: a
    // FIFO or a device would hang the interface, a huge file exhaust memory.
    if (auto refused = not_regular_file(file)) return std::unexpected(std::move(*refused));
    if (auto size = regular_file_size(file); size && *size > sample_file_limit)
        return std::unexpected(CommandError::failed(too_long(name)));
    auto bytes = base::read_file_bytes(file);
    if (!bytes) return std::unexpected(CommandError::failed(bytes.error().message()));

    const std::optional<std::string> hint = format_hint(name);
    auto decoded = audio_io::decode_audio(*bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!decoded) return std::unexpected(CommandError::failed(fmt::format("{}: {}", name, decoded.error().message())));
    const std::uint64_t channels = decoded->audio.channels.size();
    const std::uint64_t frames = decoded->audio.frames();
    if (channels == 0 || frames == 0) return std::unexpected(CommandError::failed(fmt::format("{}: no audio", name)));
    if (frames > sample_limit / channels) return std::unexpected(CommandError::failed(too_long(name)));

    model::Session& s = engine.session_mut();
    if (!std::as_const(s).track_by_id(*track)) return bad_params_error(spec.name, "no track");
    const auto format = static_cast<model::FileFormat>(decoded->info.format);
    const std::uint64_t source = add_audio_source(s, name, std::move(decoded->audio), *path, format);
    model::Track& t = *s.track_mut(*track);
    if (!t.instrument || t.instrument->plugin != sampler_id) t.instrument = builtin_insert_with_defaults(*info);
    t.instrument->sample = source;
    for (auto& [key, value] : overrides) t.instrument->params[key] = value;

    const model::Source& added = std::as_const(s.sources).back();
    return Json{{"channels", channels},       {"frames", added.frames}, {"name", added.name},
                {"sample_rate", added.sample_rate}, {"source", source},     {"track", *track}};
}

CommandResult mix_sampler_clear(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto track = sampler_track(engine, spec.name, args);
    if (!track) return std::unexpected(std::move(track.error()));
    const model::Track* t = engine.session()->track_by_id(*track);
    if (!t->instrument || t->instrument->plugin != sampler_id)
        return bad_params_error(spec.name, "the track's instrument is not the sampler");
    const std::optional<std::uint64_t> cleared = t->instrument->sample;
    if (cleared) engine.session_mut().track_mut(*track)->instrument->sample.reset();
    return Json{{"cleared", cleared ? Json(*cleared) : Json(nullptr)}, {"track", *track}};
}

constexpr CommandSpec sampler_rows[] = {
    {.name = "mix.sampler_load", .title = "Load Sampler Sample", .args = "{track?, path, params?: {root_note, key_low, key_high, attack, loop_mode, …}}: an instrument track plays the file through the built-in Sampler (made its instrument if it is not already) → {track, source, name, frames, channels, sample_rate}", .check = &needs_selection, .handler = &mix_sampler_load, .journal = true, .undoable = true},
    {.name = "mix.sampler_clear", .title = "Clear Sampler Sample", .args = "{track?}: the track's Sampler stops playing its sample", .check = &needs_selection, .handler = &mix_sampler_clear, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> sampler_commands() { return sampler_rows; }

}  // namespace wavelark::engine
