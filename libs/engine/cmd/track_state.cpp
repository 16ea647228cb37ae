// The track table's property and state handlers: name, comments, colour,
// height, view, width, position, the five flags, record monitoring, folder
// opening, VCA assignment and the elastic algorithm. Their rows stand in
// track.cpp.
//
// Every handler checks its arguments on the current snapshot first and takes
// the session for change only when nothing can fail any more; a track is
// taken for change only when its value really changes, so that a command
// that finds nothing to do copies nothing.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "track_family.hpp"
#include "midi_args.hpp"
#include "trim_lane.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::Session;
using model::Track;
using model::TrackKind;

using Ids = std::vector<std::uint64_t>;

constexpr std::size_t track_name_limit = 64;

// The first `count` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) base::utf8_next(text, pos);
    return std::string(text.substr(0, pos));
}

// A required `track` that exists.
std::expected<std::uint64_t, CommandError> one_track(const Engine& engine, std::string_view command,
                                                     const Json& args) {
    auto track = track_arg(engine, command, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));
    if (!*track) return bad_params_error(command, "`track` required");
    return **track;
}

// Sets a value on every target that differs, taking only those for change;
// when none differs the session is not taken at all (no empty undo step).
template <class Get, class Set>
void set_on_targets(Engine& engine, const Ids& targets, Get get, Set set) {
    const Session& now = *engine.session();
    if (std::none_of(targets.begin(), targets.end(), [&](std::uint64_t id) {
            const Track* t = now.track_by_id(id);
            return t && !get(*t);
        }))
        return;
    Session& s = engine.session_mut();
    for (const std::uint64_t id : targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        if (t && !get(*t)) set(*s.track_mut(id));
    }
}

// The fixed views; any other view names an automation parameter.
constexpr std::string_view fixed_views[] = {"notes", "blocks", "regions", "waveform", "clip_gain", "playlists"};

}  // namespace

// ---- name, comments, colour, height, view, width, position -------------------------

namespace {

// The bus an aux track returns when it carries the track's name: the bus
// made with it by `track.new`, or one routed to it that shares its name.
const model::Bus* own_bus(const Session& s, const Track& t) {
    const auto* route = std::get_if<model::Route::Bus>(&t.mixer.input.value);
    if (t.kind != TrackKind::Aux || !route) return nullptr;
    for (const model::Bus& b : s.busses)
        if (b.id == route->id) return b.name == t.name ? &b : nullptr;
    return nullptr;
}

}  // namespace

CommandResult track_rename(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = one_track(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    const std::optional<std::string> given = arg_str(args, "name");
    const std::string_view trimmed = given ? base::trim_unicode(*given) : std::string_view();
    if (trimmed.empty()) return bad_params_error(spec.name, "`name` required");
    // The name is cut before the check, so that two tracks never end up
    // sharing the name that is actually stored.
    const std::string name = first_chars(trimmed, track_name_limit);
    for (const Track& t : engine.session()->tracks)
        if (t.id != *id && t.name == name)
            return bad_params_error(spec.name, fmt::format("a track named `{}` already exists", name));
    const Track& now = *engine.session()->track_by_id(*id);
    if (now.name == name) return Json{{"name", name}};
    // A bus track's own bus (the one named as it is) keeps its name, so the
    // sends list it by the name the track shows.
    const model::Bus* own = own_bus(*engine.session(), now);
    const model::Bus* taken = engine.session()->bus_by_name(name);
    if (own && taken && taken != own)
        return bad_params_error(spec.name, fmt::format("a bus named `{}` already exists", taken->name));
    const std::uint64_t own_id = own ? own->id : 0;
    Session& s = engine.session_mut();
    s.track_mut(*id)->name = name;
    for (model::Bus& b : s.busses)
        if (own && b.id == own_id) b.name = name;
    return Json{{"name", name}};
}

CommandResult track_comments(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = one_track(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    std::string comments = arg_str(args, "comments").value_or(std::string());
    if (engine.session()->track_by_id(*id)->comments != comments)
        engine.session_mut().track_mut(*id)->comments = std::move(comments);
    return Json::object();
}

namespace {

// A non-negative JSON integer, saturated.
using midi_args::non_negative_integer;

}  // namespace

CommandResult track_color(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const Json* given = arg_member(args, "color");
    std::optional<model::Rgb> color;
    if (given) {
        if (auto index = non_negative_integer(&*given)) {
            color = model::TRACK_PALETTE[*index % model::TRACK_PALETTE.size()];
        } else if (given->is_array() && given->size() == 3) {
            model::Rgb rgb{};
            for (std::size_t i = 0; i < 3; ++i)
                rgb[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(non_negative_integer(&(*given)[i]).value_or(0), 255));
            color = rgb;
        }
    }
    if (!color) return bad_params_error(spec.name, "`color` must be [r,g,b] or a palette index");
    set_on_targets(engine, *targets, [&](const Track& t) { return t.color == *color; },
                   [&](Track& t) { t.color = *color; });
    return Json{{"color", Json::array({(*color)[0], (*color)[1], (*color)[2]})}};
}

CommandResult track_height(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> text = arg_str(args, "height");
    std::optional<model::TrackHeight> height;
    if (text) height = base::eq_ignore_ascii_case(*text, "fit") ? model::TrackHeight::Fit : model::parse_track_height(*text);
    if (!height) return bad_params_error(spec.name, "unknown height");
    set_on_targets(engine, *targets, [&](const Track& t) { return t.height == *height; },
                   [&](Track& t) { t.height = *height; });
    return Json{{"height", model::to_value(*height)}};
}

// A new session's look, not an edit: every Medium track becomes Large, and a
// session that had no unsaved changes still has none.
CommandResult track_enlarge_default_heights(Engine& engine, const Json&, const CommandSpec&) {
    const auto& tracks = engine.session()->tracks;
    bool any = false;
    for (std::size_t i = 0; i < tracks.size() && !any; ++i) any = tracks[i].height == model::TrackHeight::Medium;
    if (!any) return Json{{"tracks", 0}};
    const bool was_clean = !engine.has_unsaved_changes();
    model::Session& s = engine.session_mut();
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        if (std::as_const(s.tracks)[i].height == model::TrackHeight::Medium) {
            s.tracks.mut(i).height = model::TrackHeight::Large;
            ++count;
        }
    if (was_clean) engine.mark_saved();
    return Json{{"tracks", count}};
}

CommandResult track_view(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> view = arg_str(args, "view");
    if (!view) return bad_params_error(spec.name, "`view` required");
    const bool fixed = std::find(std::begin(fixed_views), std::end(fixed_views), *view) != std::end(fixed_views);
    if (!fixed && !model::AutoParam::parse(*view))
        return bad_params_error(spec.name, fmt::format("unknown view `{}`", *view));
    set_on_targets(engine, *targets, [&](const Track& t) { return t.view == *view; },
                   [&](Track& t) { t.view = *view; });
    return Json{{"view", *view}};
}

CommandResult track_change_width(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> text = arg_str(args, "format");
    const auto format = text ? model::ChannelFormat::parse(*text) : std::nullopt;
    if (!format) return bad_params_error(spec.name, "`format` required");
    const std::vector<float> pan = model::Mixer::make(*format).pan;
    set_on_targets(engine, *targets, [&](const Track& t) { return t.format == *format && t.mixer.pan == pan; },
                   [&](Track& t) {
                       t.format = *format;
                       t.mixer.pan = pan;
                   });
    return Json{{"format", model::to_value(*format)}};
}

CommandResult track_move(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = one_track(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    const std::int64_t to = arg_i64_or(args, "to", 0);
    const Session& now = *engine.session();
    const std::size_t count = now.tracks.size();
    std::size_t from = 0;
    while (from < count && now.tracks[from].id != *id) ++from;
    const auto place = static_cast<std::size_t>(std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(count) - 1));
    if (from == count || from == place) return Json::object();
    // Handles move, not tracks: no track is copied by a reorder.
    auto& handles = engine.session_mut().tracks.handles();
    auto handle = std::move(handles[from]);
    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(from));
    handles.insert(handles.begin() + static_cast<std::ptrdiff_t>(place), std::move(handle));
    return Json::object();
}

// ---- the five flags ---------------------------------------------------------------------

namespace {

// `set_track_flag`: the value comes from the first of "inactive", "hidden",
// "value" and "ticks" that is present, whichever flag the command sets; one
// that is not a boolean toggles the group.
CommandResult set_track_flag(Engine& engine, const Json& args, std::string_view command, bool Track::*flag) {
    auto targets = required_tracks(engine, command, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const Json* given = nullptr;
    for (const std::string_view key : {"inactive", "hidden", "value", "ticks"})
        if ((given = arg_member(args, key))) break;
    bool value = false;
    if (given && given->is_boolean()) {
        value = given->get<bool>();
    } else {
        const Session& now = *engine.session();
        value = std::any_of(targets->begin(), targets->end(), [&](std::uint64_t id) {
            const Track* t = now.track_by_id(id);
            return !t || !(t->*flag);
        });
    }
    set_on_targets(engine, *targets, [&](const Track& t) { return t.*flag == value; },
                   [&](Track& t) { t.*flag = value; });
    return Json{{"tracks", *targets}, {"value", value}};
}

}  // namespace

CommandResult track_make_inactive(Engine& engine, const Json& args, const CommandSpec& spec) {
    return set_track_flag(engine, args, spec.name, &Track::inactive);
}
CommandResult track_hide(Engine& engine, const Json& args, const CommandSpec& spec) {
    return set_track_flag(engine, args, spec.name, &Track::hidden);
}
CommandResult track_pin(Engine& engine, const Json& args, const CommandSpec& spec) {
    return set_track_flag(engine, args, spec.name, &Track::pinned);
}
CommandResult track_freeze(Engine& engine, const Json& args, const CommandSpec& spec) {
    return set_track_flag(engine, args, spec.name, &Track::frozen);
}
CommandResult track_timebase(Engine& engine, const Json& args, const CommandSpec& spec) {
    return set_track_flag(engine, args, spec.name, &Track::ticks_timebase);
}

// ---- record monitoring, scrolling, indicators, trim, folders ------------------------------

CommandResult track_set_record_to_input_only(Engine& engine, const Json&, const CommandSpec&) {
    const Session& now = *engine.session();
    std::uint64_t armed = 0;
    Ids change;
    for (const Track& t : now.tracks) {
        if (!t.mixer.record_arm) continue;
        ++armed;
        if (!t.mixer.input_monitor) change.push_back(t.id);
    }
    if (!change.empty()) {
        Session& s = engine.session_mut();
        for (const std::uint64_t id : change) s.track_mut(id)->mixer.input_monitor = true;
    }
    return Json{{"tracks", armed}};
}

CommandResult track_scroll_to(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = one_track(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    if (engine.session()->edit.selected_tracks != Ids{*id}) engine.session_mut().edit.selected_tracks = {*id};
    return Json{{"track", *id}};
}

CommandResult track_clear_clip_indicators(Engine&, const Json&, const CommandSpec&) {
    return Json{{"cleared", true}};
}

CommandResult track_clear_trim_automation(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    set_on_targets(engine, *targets, [](const Track& t) { return !has_trim_lane(t); },
                   [](Track& t) { remove_trim_lanes(t.automation.mut()); });
    return Json::object();
}

CommandResult track_folder_toggle(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = one_track(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    const Track* t = engine.session()->track_by_id(*id);
    if (!t) return bad_params_error(spec.name, "no track");
    const Json* given = arg_member(args, "open");
    const bool open = given && given->is_boolean() ? given->get<bool>() : !t->folder_open;
    if (t->folder_open != open) engine.session_mut().track_mut(*id)->folder_open = open;
    return Json{{"open", open}};
}

// ---- VCA and elastic audio -----------------------------------------------------------------

namespace {

// Whether giving the targets the VCA `vca` closes a loop: following the VCA
// links from `vca`, with the new assignment in place, comes back to a target.
bool makes_vca_loop(const Session& s, const Ids& targets, std::uint64_t vca) {
    const auto targeted = [&](std::uint64_t id) { return std::find(targets.begin(), targets.end(), id) != targets.end(); };
    std::optional<std::uint64_t> at = vca;
    // A chain longer than the track list already runs in a circle.
    for (std::size_t steps = 0; at && steps <= s.tracks.size(); ++steps) {
        if (targeted(*at)) return true;
        const Track* t = s.track_by_id(*at);
        at = t ? t->mixer.vca : std::nullopt;
    }
    return false;
}

}  // namespace

CommandResult track_vca(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    std::optional<std::uint64_t> vca;
    if (const Json* given = arg_member(args, "vca"); given && !given->is_null()) {
        auto found = track_arg(engine, spec.name, args, "vca");
        if (!found) return std::unexpected(std::move(found.error()));
        vca = *found;
        const Session& now = *engine.session();
        if (now.track_by_id(*vca)->kind != TrackKind::Vca)
            return bad_params_error(spec.name, "`vca` must be a VCA Master track");
        if (makes_vca_loop(now, *targets, *vca)) return bad_params_error(spec.name, "`vca` would make a VCA loop");
    }
    set_on_targets(engine, *targets, [&](const Track& t) { return t.mixer.vca == vca; },
                   [&](Track& t) { t.mixer.vca = vca; });
    return Json{{"vca", vca ? Json(*vca) : Json(nullptr)}};
}

CommandResult track_elastic(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    std::optional<std::string> algorithm = arg_str(args, "algorithm");
    if (algorithm == "none") algorithm.reset();
    set_on_targets(engine, *targets, [&](const Track& t) { return t.elastic == algorithm; },
                   [&](Track& t) { t.elastic = algorithm; });
    return Json{{"algorithm", algorithm ? Json(*algorithm) : Json(nullptr)}};
}

}  // namespace wavelark::engine
