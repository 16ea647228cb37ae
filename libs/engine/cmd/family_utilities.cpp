/*
 * Reads and writes command settings in the session's edit state and holds the stretch, bounce and
 * JSON text helpers that several command families call. Numeric settings sit in `values`; options
 * sit in `flags`, either as a bare key whose presence means on or as one "key=text" entry. The
 * functions that take an Engine fetch the session for change themselves, while those that take an
 * EditState or a Session work on what the caller passes. Bad arguments come back as command errors
 * or as an empty result.
 */
#include "family_utilities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/stretch.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

bool set_clamped_setting(model::EditState& edit, const Json& args, std::string_view arg_key,
                         std::string_view setting_key, double lo, double hi) {
    // Infinities are refused here, not clamped to a limit, and NaN has to be stopped because
    // std::clamp would pass it through. With limits 0..10, 12 is stored as 10 and the text "12"
    // stores nothing.
    const Json* v = arg_member(args, arg_key);
    if (!v || !v->is_number() || !std::isfinite(v->get<double>())) return false;
    edit.values[std::string(setting_key)] = std::clamp(v->get<double>(), lo, hi);
    return true;
}

Json toggle_option(Engine& engine, const Json& args, std::string_view key) {
    model::EditState& edit = engine.session_mut().edit;
    const std::string k(key);
    const Json* v = arg_member(args, "value");
    // A `value` that is not a boolean counts as missing, so the flag is toggled from its present
    // state.
    const bool on = v && v->is_boolean() ? v->get<bool>() : !std::as_const(edit.flags).value().contains(k);
    if (on)
        edit.flags.insert(k);
    else if (std::as_const(edit.flags).value().contains(k))
        edit.flags.erase(k);
    return Json{{"flag", k}, {"value", on}};
}

Json set_exclusive_view_flag(Engine& engine, std::string_view key, std::span<const std::string_view> group) {
    model::EditState& edit = engine.session_mut().edit;
    for (std::string_view g : group)
        if (std::as_const(edit.flags).value().contains(std::string(g))) edit.flags.erase(std::string(g));
    // Inserted after the clearing loop because `key` may itself belong to the group and would
    // otherwise be erased again.
    edit.flags.insert(std::string(key));
    return Json{{"flag", std::string(key)}, {"value", true}};
}

Json set_view_flags(Engine& engine, std::span<const std::string_view> keys, bool on) {
    model::EditState& edit = engine.session_mut().edit;
    Json names = Json::array();
    for (std::string_view key : keys) {
        const std::string k(key);
        if (on)
            edit.flags.insert(k);
        else if (std::as_const(edit.flags).value().contains(k))
            edit.flags.erase(k);
        // Each key is reported whether or not its flag changed.
        names.push_back(k);
    }
    return Json{{"flags", std::move(names)}, {"value", on}};
}

std::optional<std::string> setting_text(const model::EditState& edit, std::string_view key) {
    const std::string prefix = std::string(key) + "=";
    const auto& flags = edit.flags.value();
    // The flags are sorted, so entries that begin with the prefix stand together from this
    // position on; if the entry found here does not begin with it, none does. An entry that ends
    // at "=" gives an empty text, not nothing.
    const auto it = flags.lower_bound(prefix);
    if (it == flags.end() || !it->starts_with(prefix)) return std::nullopt;
    return it->substr(prefix.size());
}

void set_setting_text(model::EditState& edit, std::string_view key, std::optional<std::string_view> value) {
    const std::string prefix = std::string(key) + "=";
    // The entries are copied out first, because erasing during the walk would invalidate the
    // iterator that the loop still advances.
    std::vector<std::string> stale;
    const auto& flags = edit.flags.value();
    for (auto it = flags.lower_bound(prefix); it != flags.end() && it->starts_with(prefix); ++it)
        stale.push_back(*it);
    for (const std::string& entry : stale) edit.flags.erase(entry);
    if (!value) return;
    // The old entries are gone by now, so a blank value clears the setting just as an absent one
    // does.
    const std::string_view trimmed = base::trim_unicode(*value);
    if (trimmed.empty()) return;
    // Cut after the 200th character, not byte.
    std::size_t pos = 0;
    for (int n = 0; n < 200 && pos < trimmed.size(); ++n) base::utf8_next(trimmed, pos);
    edit.flags.insert(prefix + std::string(trimmed.substr(0, pos)));
}

std::optional<std::size_t> target_playlist(const model::Session& session, std::uint64_t track_id) {
    const auto& values = session.edit.values.value();
    const auto it = values.find(fmt::format("playlist.target.{}", track_id));
    // Values are stored as doubles, so the index is checked before conversion: 2.9 becomes
    // playlist 2, while -0.5 is refused.
    if (it == values.end() || !std::isfinite(it->second) || it->second < 0.0) return std::nullopt;
    const double v = std::trunc(it->second);
    // The literal rounds to 2^64 as a double, and converting a value that large to an integer is
    // undefined. The largest index takes its place and then fails the playlist count check.
    const std::size_t index = v >= 18446744073709551615.0 ? std::numeric_limits<std::size_t>::max()
                                                          : static_cast<std::size_t>(v);
    const model::Track* track = session.track_by_id(track_id);
    if (!track || index >= track->playlists.size()) return std::nullopt;
    return index;
}

std::int64_t stretch_length_limit(std::uint32_t sample_rate) {
    // At 48000 Hz an hour is 172800000 frames and stands; at 96000 Hz it would be 345600000, so
    // the cap of 268435456 applies.
    const double hour = std::round(3600.0 * static_cast<double>(sample_rate));
    return static_cast<std::int64_t>(std::min(hour, 268435456.0));
}

std::expected<std::optional<std::uint64_t>, CommandError> stretch_clip_to_length(model::Session& session,
                                                                                 std::string_view command,
                                                                                 const model::Clip& clip,
                                                                                 std::int64_t target) {
    const auto* audio_content = std::get_if<model::AudioContent>(&clip.content);
    if (!audio_content) return std::nullopt;
    const auto found = session.audio_map.find(audio_content->source);
    // A source that is not loaded gives nothing rather than an error, like a clip without audio.
    if (found == session.audio_map.end() || !found->second) return std::nullopt;
    const std::shared_ptr<const model::SourceAudio> audio = found->second;

    // A session rate of 0 becomes 1, which keeps the division in the message below defined.
    const std::uint32_t rate = std::max<std::uint32_t>(session.sample_rate, 1);
    const std::int64_t limit = stretch_length_limit(rate);
    if (target < 1 || target > limit)
        return bad_params_error(command, fmt::format("the target length must be between 1 sample and {:.0f} s",
                                                     static_cast<double>(limit) / static_cast<double>(rate)));
    const double stretch = clip.stretch > 0.0 && std::isfinite(clip.stretch) ? clip.stretch : 1.0;
    // Undoes the clip's own stretch to find how many source frames it covers. A clip of 96000
    // frames at stretch 2 covers 48000, so a target of 72000 gives a ratio of 1.5 on the
    // unstretched source.
    const double current_d = std::max(std::round(static_cast<double>(clip.length) / stretch), 1.0);
    const double ratio = static_cast<double>(target) / current_d;
    // Written as a negated range so that NaN is refused too.
    if (!(ratio >= 0.1 && ratio <= 10.0))
        return bad_params_error(command, fmt::format("stretch ratio {:.3f} is outside 0.1..10", ratio));
    // The ratio bounds the current length by ten times the limit.
    const auto current = static_cast<std::size_t>(current_d);
    const auto from = static_cast<std::size_t>(std::max<std::int64_t>(audio_content->offset, 0));

    std::vector<std::vector<float>> material;
    material.reserve(audio->channels.size());
    for (const std::vector<float>& ch : audio->channels) {
        // Frames past the end of the source stay silent, which keeps the channels equally long.
        std::vector<float> part(current, 0.0f);
        if (from < ch.size()) {
            const std::size_t n = std::min(current, ch.size() - from);
            std::copy_n(ch.begin() + static_cast<std::ptrdiff_t>(from), n, part.begin());
        }
        material.push_back(std::move(part));
    }
    auto stretched = dsp::time_stretch(material, ratio, static_cast<float>(rate));
    if (!stretched) return std::unexpected(CommandError::failed(stretched.error().message()));
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.channels = std::move(*stretched);
    // Trims or pads with silence, so the result has exactly `target` frames whatever length the
    // stretch returned.
    for (std::vector<float>& ch : buffer.channels) ch.resize(static_cast<std::size_t>(target), 0.0f);
    return add_source_named(session, fmt::format("{}-TCE", clip.name), std::move(buffer));
}

CommandError unsupported_bounce_format(std::string_view format) {
    return CommandError::bad_params_owned(
        "file.bounce_mix", fmt::format("cannot write `{}` files (supported: {})", format, "wav, aif, aiff, flac"));
}

std::string json_value_text(const Json& value) {
    std::string text = base::write_json(value, base::JsonStyle::Compact);
    // Only the quotes that enclose a string: an escaped quote at its end stays.
    if (value.is_string() && text.size() >= 2) return text.substr(1, text.size() - 2);
    return text;
}

std::expected<BounceSource, CommandError> bounce_source_arg(const Engine& engine, const Json& args) {
    const std::optional<std::string> text = arg_str(args, "source");
    if (!text) return BounceSource{};
    const std::string_view name = base::trim_unicode(*text);
    // Tested before the buses, so "main" in any case means the main mix even when a bus has that
    // name. Among buses whose names match, the first in session order wins.
    if (name.empty() || base::eq_ignore_ascii_case(name, "main")) return BounceSource{};
    for (const model::Bus& bus : engine.session()->busses)
        if (base::eq_ignore_ascii_case(bus.name, name)) return BounceSource{bus.id};
    return bad_params_error("file.bounce_mix", fmt::format("unknown bus `{}`", name));
}

}  // namespace wavelark::engine
