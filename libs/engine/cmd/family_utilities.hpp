#pragma once
// Setting, option and clip utilities of the command families (setup,
// options, view, file, clip, events, edit). Private to the engine library.

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/engine/args.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::engine {

// ---- settings and options ---------------------------------------------------------

// When `args` holds a finite JSON number under `arg_key`, stores it clamped to
// lo..hi under `setting_key` in the edit state's values and answers true;
// else stores nothing. The caller has taken the session for change.
bool set_clamped_setting(model::EditState& edit, const Json& args, std::string_view arg_key,
                         std::string_view setting_key, double lo, double hi);

// Takes the session for change, then sets the flag to a boolean `value` or
// toggles it. {"flag", "value": present now}.
Json toggle_option(Engine& engine, const Json& args, std::string_view key);

// Takes the session for change, clears every flag of the group, sets `key`.
Json set_exclusive_view_flag(Engine& engine, std::string_view key, std::span<const std::string_view> group);

// Takes the session for change and sets or clears every key.
// {"flags": [keys in order], "value": on}.
Json set_view_flags(Engine& engine, std::span<const std::string_view> keys, bool on);

// The text after "{key}=" of the first flag entry beginning with it.
std::optional<std::string> setting_text(const model::EditState& edit, std::string_view key);

// Drops every "{key}=" entry, then stores the trimmed value (at most 200
// characters) unless it is absent or blank.
void set_setting_text(model::EditState& edit, std::string_view key, std::optional<std::string_view> value);

// The track's stored target playlist when it names one of its playlists.
std::optional<std::size_t> target_playlist(const model::Session& session, std::uint64_t track_id);

// ---- values ---------------------------------------------------------------------------

// The JSON number under `key` (integers converted), or none.
inline std::optional<double> number_member(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// The same, when finite.
inline std::optional<double> finite_number(const Json& args, std::string_view key) {
    const std::optional<double> d = number_member(args, key);
    return d && std::isfinite(*d) ? d : std::nullopt;
}

// A number as JSON: null when not finite.
using base::finite_or_null;

// ---- ranges -------------------------------------------------------------------------

// The range between two positions given in either order.
inline model::Range ordered(std::int64_t a, std::int64_t b) { return a <= b ? model::Range{a, b} : model::Range{b, a}; }

// {"start", "end"}.
inline Json range_json(const model::Range& r) { return Json{{"start", r.start}, {"end", r.end}}; }

// ---- clips --------------------------------------------------------------------------

// The longest time-stretch render: one hour at the session rate, at most 2^28.
std::int64_t stretch_length_limit(std::uint32_t sample_rate);

// An audio clip's loaded material stretched to exactly `target` frames as a
// new in-memory source "{clip}-TCE"; the clip is unchanged. Nothing for any
// other clip.
std::expected<std::optional<std::uint64_t>, CommandError> stretch_clip_to_length(model::Session& session,
                                                                                 std::string_view command,
                                                                                 const model::Clip& clip,
                                                                                 std::int64_t target);
// The same render under the name the audio editor's stretch uses.
inline std::expected<std::optional<std::uint64_t>, CommandError> stretch_clip_audio(model::Session& session,
                                                                                    std::string_view command,
                                                                                    const model::Clip& clip,
                                                                                    std::int64_t target) {
    return stretch_clip_to_length(session, command, clip, target);
}

// ---- file commands --------------------------------------------------------------------

// The bounce's name, which its mixdown form and the loudness presets report too.
inline constexpr std::string_view bounce_mix_name = "file.bounce_mix";

// "{path}: {error}" as an I/O failure.
inline CommandError io_failure_error(std::string_view path, std::string_view error) {
    return CommandError::io(path, error);
}

CommandError unsupported_bounce_format(std::string_view format);

// The value as compact JSON, without the one pair of quotes around a string.
std::string json_value_text(const Json& value);

// `source`: the main mix (nothing), or the id of the bus named so (ASCII
// case ignored).
std::expected<BounceSource, CommandError> bounce_source_arg(const Engine& engine, const Json& args);

}  // namespace wavelark::engine
