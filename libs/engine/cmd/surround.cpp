// Surround panning of tracks and sends, and the main output's format.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "mix_strip.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/slot_args.hpp"
#include "wavelark/model/value.hpp"
#include "../src/shared_helpers.hpp"

namespace wavelark::engine {

namespace {

using model::Session;
using model::SurroundPan;
using model::Track;

// Where a track or send without a position starts: x from a single pan value.
SurroundPan default_surround(std::span<const float> pan) {
    SurroundPan out;
    // A lone finite pan value becomes x. An empty list, a list of several values, a NaN or an
    // infinity starts at x = 0 instead, so {-0.5} gives x = -0.5 while {-1, 1} gives x = 0.
    out.x = pan.size() == 1 && std::isfinite(pan[0]) ? pan[0] : 0.0f;
    out.sanitize();
    return out;
}

// Lays the given fields over base, which is a copy, so the caller's position stays as it was. A
// key that is missing, not a number or not finite keeps the base value: {"x": 0.3} moves x alone.
// sanitize() runs last because it has to see the merged position.
SurroundPan surround_pan_args(SurroundPan base, const Json& args) {
    const auto take = [&](std::string_view key, float& field) {
        if (const Json* v = arg_member(args, key); v && v->is_number() && std::isfinite(v->get<double>()))
            field = static_cast<float>(v->get<double>());
    };
    take("x", base.x);
    take("y", base.y);
    take("z", base.z);
    take("divergence", base.divergence);
    take("center", base.center);
    take("lfe_db", base.lfe_db);
    base.sanitize();
    return base;
}

// Only a JSON true clears. A missing key, 1 or "true" counts as no.
bool clear_arg(const Json& args) {
    const Json* v = arg_member(args, "clear");
    return v && v->is_boolean() && v->get<bool>();
}

using detail::surround_value;

// "Out 1-" and a decimal number with an optional "+": a name the system gave.
bool is_automatic_output_name(std::string_view name) {
    // "Out 1-2", "Out 1-12" and "Out 1-+6" pass. "Out 1-", "out 1-2" and "Out 1-2 L" do not, so
    // such names count as chosen by the user and setup_main_format keeps them.
    constexpr std::string_view prefix = "Out 1-";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    if (name.starts_with('+')) name.remove_prefix(1);
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

// get_if gives null for a route of any other kind, so a bus route does not match even when its bus
// has this name.
bool names_output(const model::Route& route, std::string_view name) {
    const auto* hardware = std::get_if<model::Route::Hardware>(&route.value);
    return hardware && hardware->name == name;
}

}  // namespace

namespace {

// Master and VCA tracks, and ids the session does not hold, are passed over without an error and
// get no row, so the answer can list fewer tracks than were targeted.
CommandResult mix_surround_pan(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const bool clear = clear_arg(args);
    Session& session = engine.session_mut();
    Json rows = Json::array();
    for (const std::uint64_t id : *targets) {
        const Track* track = std::as_const(session).track_by_id(id);
        if (!track || track->kind == model::TrackKind::Master || track->kind == model::TrackKind::Vca) continue;
        std::optional<SurroundPan> next;
        // An empty next means no surround position, which is what `clear` leaves. Otherwise the
        // arguments go over the track's present position, or over one made from its pan when it
        // has none.
        if (!clear) next = surround_pan_args(track->mixer.surround.value_or(default_surround(track->mixer.pan)), args);
        // The track is read through the const view and opened for change only when the value
        // differs. The row is added either way.
        if (track->mixer.surround != next) session.track_mut(id)->mixer.surround = next;
        rows.push_back(Json{{"surround", surround_value(next)}, {"track", id}});
    }
    return Json{{"tracks", std::move(rows)}};
}

CommandResult mix_send_surround_pan(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const bool clear = clear_arg(args);
    model::Mixer* strip = strip_mut(engine.session_mut(), at->track);
    if (!strip) return std::unexpected(CommandError::failed(fmt::format("no track with id {}", at->track)));
    auto& send = strip->sends[at->slot];
    if (!send) return bad_params_error(spec.name, "empty send slot");
    // The start position goes from weakest to strongest: the track's position or pan, then the
    // send's own pan if it does not follow the main pan, then a position the send already has.
    // Reordering these steps would change which one wins.
    SurroundPan base = strip->surround.value_or(default_surround(strip->pan));
    // The span covers the send's single pan float, so default_surround takes its one-value case: a
    // send pan of 0.25 starts at x = 0.25.
    if (!send->follow_main_pan) base = default_surround(std::span<const float>(&send->pan, 1));
    if (send->surround) base = *send->surround;
    if (clear)
        send->surround.reset();
    else
        send->surround = surround_pan_args(base, args);
    return Json{{"slot", at->slot}, {"surround", surround_value(send->surround)}, {"track", at->track}};
}

CommandResult setup_main_format(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> text = arg_str(args, "format");
    if (!text) return bad_params_error(spec.name, "`format` required");
    const std::optional<model::ChannelFormat> format = model::ChannelFormat::parse(*text);
    if (!format) return bad_params_error(spec.name, fmt::format("unknown format `{}`", *text));
    const std::uint32_t channels = format->channel_count();
    const std::string display = format->display_name();
    // A format that parses can still be refused here: mono has one channel, so it is turned down
    // before the session is taken for change.
    if (channels < 2 || channels > 16)
        return bad_params_error(
            spec.name, fmt::format("the main output must have 2 to 16 channels (`{}` has {})", display, channels));

    const std::string wanted = fmt::format("Out 1-{}", channels);
    const Session& now = *engine.session();
    // Three things must already hold: the first output has the format, its name is current or the
    // user's own, and every master track has the format. A six-channel output still called "Out
    // 1-2" counts as a change, because it has to become "Out 1-6".
    const bool unchanged =
        !now.outputs.empty() && now.outputs.front().format == *format &&
        (now.outputs.front().name == wanted || !is_automatic_output_name(now.outputs.front().name)) &&
        std::ranges::none_of(now.tracks, [&](const Track& t) {
            return t.kind == model::TrackKind::Master && t.format != *format;
        });
    // The format the output already has: no change, so no empty undo step.
    if (unchanged) return Json{{"channels", channels}, {"format", display}, {"output", now.outputs.front().name}};

    Session& session = engine.session_mut();
    if (session.outputs.empty()) {
        // With no output path yet there is no old name, so no route has to follow.
        session.outputs.push_back(model::OutputPath{wanted, 0, *format});
    } else {
        model::OutputPath& main = session.outputs.front();
        main.format = *format;
        if (is_automatic_output_name(main.name) && main.name != wanted) {
            // Hardware routes hold the path's name as text, so the old name is kept here to find
            // them after the path itself is renamed.
            const std::string old = std::exchange(main.name, wanted);
            // Track outputs and sends that named the old path follow it; a
            // send left naming a path that no longer exists would fall silent.
            for (std::size_t i = 0; i < session.tracks.size(); ++i) {
                // This first look is through the const view, so tracks that do not name the old
                // path are never opened for change.
                const model::Mixer& mixer = std::as_const(session.tracks)[i].mixer;
                const bool routed = names_output(mixer.output, old) ||
                                    std::ranges::any_of(mixer.sends, [&](const auto& send) {
                                        return send && names_output(send->target, old);
                                    });
                if (!routed) continue;
                model::Mixer& changed = session.tracks.mut(i).mixer;
                if (names_output(changed.output, old)) changed.output = model::Route::hardware(wanted);
                for (auto& send : changed.sends)
                    if (send && names_output(send->target, old)) send->target = model::Route::hardware(wanted);
            }
        }
    }
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const Track& track = std::as_const(session.tracks)[i];
        if (track.kind != model::TrackKind::Master || track.format == *format) continue;
        Track& master = session.tracks.mut(i);
        master.format = *format;
        // The pan is replaced by the one a new mixer of this format has. The rest of the master's
        // strip, such as its inserts and sends, stays.
        master.mixer.pan = model::Mixer::make(*format).pan;
    }
    return Json{{"channels", channels}, {"format", display}, {"output", session.outputs.front().name}};
}

constexpr CommandSpec surround_rows[] = {
    {.name = "mix.surround_pan", .title = "Set Surround Pan", .args = "{tracks?, x?: -1..1 (left..right), y?: -1..1 (back..front), z?: 0..1 (height), divergence?: 0..1, center?: 0..100, lfe_db?: -144..12, clear?: bool}", .check = &needs_selection, .handler = &mix_surround_pan, .journal = true, .undoable = true},
    {.name = "mix.send_surround_pan", .title = "Set Send Surround Pan", .args = "{track?, slot: 0..9|a..j, x?, y?, z?, divergence?, center?, lfe_db?, clear?: bool}", .check = &needs_selection, .handler = &mix_send_surround_pan, .journal = true, .undoable = true},
    {.name = "setup.main_format", .title = "Main Output Format", .args = "{format: stereo|LCR|Quad|5.0|5.1|6.1|7.0|7.1|7.1.2|5.1.4|7.1.4|9.1.6|1st Order Ambisonics…}", .check = &always_available, .handler = &setup_main_format, .journal = true, .undoable = true},
};

}  // namespace

// The span points into a constexpr array at namespace scope, so it stays valid for the whole run.
std::span<const CommandSpec> surround_commands() { return surround_rows; }

}  // namespace wavelark::engine
