// The strip value, insert, send and bus commands (`mix.*`). Every handler
// checks its arguments first, then takes the session for change, and takes
// for change only the tracks whose values it writes, so a fader step on a
// grouped track costs the group, not the session.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "mix_strip.hpp"
#include "plugin_lookup.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/slot_args.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

using model::Mixer;
using model::Session;
using model::Track;

// These handlers read and write the mixer strips of tracks: levels, switches, insert slots and
// send slots, as well as the session's busses. Value handlers compare through a const view and
// call track_mut where something differs. Handlers that fill or edit a slot usually go through
// strip_mut or insert_mut, which first bring the slot lists to full length. Volume, mute, solo and
// record enable spread to group members through linked_tracks; pan, trim and the remaining
// switches stay on the named tracks.
std::vector<std::uint64_t> linked_tracks(const Session& session, std::uint64_t track, std::string_view attribute) {
    // The track itself comes first and is present even when no group matches, so callers can
    // handle the target and its linked tracks in one loop.
    std::vector<std::uint64_t> out{track};
    for (const model::Group& group : session.groups) {
        // A group counts when it is active, links mixing, contains the track and lists the
        // attribute; failing one of these leaves its members alone.
        if (!group.active || !group.mix) continue;
        if (std::ranges::find(group.members, track) == group.members.end()) continue;
        if (std::ranges::find(group.attributes, attribute) == group.attributes.end()) continue;
        // A member of two matching groups is added once. Links are not followed further: with
        // groups {1, 2} and {2, 3}, asking for track 1 gives 1 and 2 but not 3.
        for (const std::uint64_t member : group.members)
            if (std::ranges::find(out, member) == out.end()) out.push_back(member);
    }
    return out;
}

// Decides one state for all targets. An explicit boolean `value` wins; otherwise the flag goes on
// unless the targets all have it already. With one muted and one unmuted track the first toggle
// mutes both, and the second unmutes both. An empty target list gives false.
bool toggle_strip_flag(const Session& session, std::span<const std::uint64_t> targets, bool Mixer::*flag,
                       const Json& args) {
    const Json* value = arg_member(args, "value");
    if (value && value->is_boolean()) return value->get<bool>();
    for (const std::uint64_t id : targets) {
        const Track* track = session.track_by_id(id);
        if (!track || !(track->mixer.*flag)) return true;
    }
    return false;
}

// Takes the track for change and returns its strip, or null when there is no such track.
// Afterwards both slot lists hold at least mixer_slot_count entries, so a slot index below that
// count needs no size check. Longer lists are left as they are.
Mixer* strip_mut(Session& session, std::uint64_t id) {
    Track* track = session.track_mut(id);
    if (!track) return nullptr;
    // A damaged session may carry short slot lists; commands address all ten.
    if (track->mixer.inserts.size() < model::mixer_slot_count) track->mixer.inserts.resize(model::mixer_slot_count);
    if (track->mixer.sends.size() < model::mixer_slot_count) track->mixer.sends.resize(model::mixer_slot_count);
    return &track->mixer;
}

namespace {

constexpr float volume_min = model::volume_min_db;
constexpr float volume_max = model::volume_max_db;

const Session& session_of(const Engine& engine) { return *engine.session(); }

// Sets a flag on a track, taking it for change only when the value differs.
void put_flag(Session& session, std::uint64_t id, bool Mixer::*flag, bool state) {
    // The const view matters here: reading through a mutable access would take the track for
    // change before the comparison.
    const Track* track = std::as_const(session).track_by_id(id);
    if (!track || track->mixer.*flag == state) return;
    session.track_mut(id)->mixer.*flag = state;
}

// The kinds that can be record enabled. linked_switch passes over tracks of other kinds, so a
// group with mixed kinds does not make the command fail.
bool armable(model::TrackKind kind) {
    using K = model::TrackKind;
    return kind == K::Audio || kind == K::Midi || kind == K::Instrument || kind == K::Video;
}

// Reported as a failed command and not as bad parameters: the request was well formed, but the
// session holds no such track.
CommandError no_such_track(std::uint64_t id) { return CommandError::failed(fmt::format("no track with id {}", id)); }

}  // namespace

// ---- strip values ---------------------------------------------------------

namespace {

// Each target moves its linked tracks by the same number of decibels, so their differences stay
// until a limit is reached. Setting a target from -10 to -4 takes a linked track from -20 to -14.
// `db` wins when both arguments are given.
CommandResult mix_volume(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const Json* db = arg_member(args, "db");
    const Json* delta = arg_member(args, "delta_db");
    const bool has_db = db && db->is_number();
    const bool has_delta = delta && delta->is_number();
    if (!has_db && !has_delta) return bad_params_error(spec.name, "`db` or `delta_db` required");
    const auto db_value = static_cast<float>(has_db ? db->get<double>() : 0.0);
    const auto delta_value = static_cast<float>(has_delta ? delta->get<double>() : 0.0);

    Session& session = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* track = std::as_const(session).track_by_id(id);
        if (!track) continue;
        const float current = track->mixer.volume_db;
        const float wanted = has_db ? db_value : current + delta_value;
        // An infinite or NaN result keeps the current level. The test has to come before the
        // clamp, because std::clamp lets NaN through.
        const float level = std::isfinite(wanted) ? std::clamp(wanted, volume_min, volume_max) : current;
        // Measured from the clamped level and not from the request: with a limit of 12, a target
        // at 10 that is asked for 6 more moves by 2, and so do its linked tracks.
        const float moved = level - current;
        for (const std::uint64_t member : linked_tracks(session, id, "volume")) {
            const Track* linked = std::as_const(session).track_by_id(member);
            if (!linked) continue;
            // The target takes `level` itself, since adding `moved` back to the current value
            // could differ by a rounding error.
            const float next =
                member == id ? level : std::clamp(linked->mixer.volume_db + moved, volume_min, volume_max);
            if (next != linked->mixer.volume_db) session.track_mut(member)->mixer.volume_db = next;
        }
    }
    return Json{{"tracks", targets->size()}};
}

CommandResult mix_pan(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    // Clamped while still a double, and a missing `pan` centres the track at 0.
    const auto pan = static_cast<float>(std::clamp(arg_f64_or(args, "pan", 0.0), -1.0, 1.0));
    // A positive index means the second pan value and everything else the first, so 5 acts like 1.
    const std::size_t index = arg_i64_or(args, "index", 0) > 0 ? 1 : 0;
    Session& session = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* track = std::as_const(session).track_by_id(id);
        // A strip without a second pan value is passed over for index 1, and the command still
        // succeeds.
        if (!track || track->mixer.pan.size() <= index || track->mixer.pan[index] == pan) continue;
        session.track_mut(id)->mixer.pan[index] = pan;
    }
    return Json{{"pan", pan}};
}

// The switches that follow groups: mute ("mute"), solo ("solo") and record
// enable ("record", armable kinds only).
CommandResult linked_switch(Engine& engine, const Json& args, const CommandSpec& spec, bool Mixer::*flag,
                            std::string_view attribute) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    bool exclusive = false;
    // Exclusive switching exists for solo alone. The session's solo mode gives the default, and a
    // boolean `exclusive` overrides it in both directions.
    if (flag == &Mixer::solo) {
        exclusive = session_of(engine).edit.solo_mode.find("xor") != std::string::npos;
        if (const Json* e = arg_member(args, "exclusive"); e && e->is_boolean()) exclusive = e->get<bool>();
    }
    Session& session = engine.session_mut();
    // The state is settled before the clearing loop below. If the solos were cleared first, a
    // toggle would find the targets off and switch them on each time.
    const bool state = toggle_strip_flag(session, *targets, flag, args);
    // Clears the targets' own solos too, and the loop after it sets them again. Soloing track 3
    // while 1 and 2 are soloed leaves 3 and its linked tracks. Turning a solo off skips this, so
    // other solos survive.
    if (exclusive && state)
        for (std::size_t i = 0; i < session.tracks.size(); ++i)
            if (std::as_const(session.tracks)[i].mixer.solo) session.tracks.mut(i).mixer.solo = false;
    for (const std::uint64_t id : *targets) {
        if (!std::as_const(session).track_by_id(id)) continue;
        for (const std::uint64_t member : linked_tracks(session, id, attribute)) {
            const Track* linked = std::as_const(session).track_by_id(member);
            if (!linked) continue;
            // linked_tracks returns the target as well, so this test covers tracks named in the
            // request and not just their group members.
            if (flag == &Mixer::record_arm && !armable(linked->kind)) continue;
            put_flag(session, member, flag, state);
        }
    }
    return Json{{"value", state}};
}

// The switches that no group links.
CommandResult own_switch(Engine& engine, const Json& args, const CommandSpec& spec, bool Mixer::*flag) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    Session& session = engine.session_mut();
    const bool state = toggle_strip_flag(session, *targets, flag, args);
    // put_flag ignores ids without a track and leaves tracks alone that already have the state.
    for (const std::uint64_t id : *targets) put_flag(session, id, flag, state);
    return Json{{"value", state}};
}

// Works on the whole session, whatever is selected. The test on the const view keeps tracks
// without the flag from being taken for change.
CommandResult clear_flag(Engine& engine, bool Mixer::*flag) {
    Session& session = engine.session_mut();
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        if (std::as_const(session.tracks)[i].mixer.*flag) session.tracks.mut(i).mixer.*flag = false;
    return Json::object();
}

CommandResult mix_trim(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    // Clamped as a double before the cast, so a request like 1e300 becomes the upper limit and not
    // infinity. The upper limit is the trim's own, while the lower one is shared with the volume.
    // Without `db` the trim returns to 0.
    const auto db = static_cast<float>(
        std::clamp(arg_f64_or(args, "db", 0.0), double{volume_min}, double{model::trim_max_db}));
    Session& session = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* track = std::as_const(session).track_by_id(id);
        if (track && track->mixer.trim_db != db) session.track_mut(id)->mixer.trim_db = db;
    }
    return Json{{"db", db}};
}

CommandResult mix_automation_mode(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> text = arg_str(args, "mode");
    const std::optional<model::AutomationMode> mode =
        text ? model::parse_automation_mode(*text) : std::nullopt;
    // A missing mode and an unknown one end here alike, before the session is taken for change.
    if (!mode) return bad_params_error(spec.name, "unknown mode");
    Session& session = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* track = std::as_const(session).track_by_id(id);
        if (track && track->mixer.automation_mode != *mode) session.track_mut(id)->mixer.automation_mode = *mode;
    }
    // Names the parsed mode and does not echo the caller's text.
    return Json{{"mode", model::variant_name(*mode)}};
}

// ---- inserts --------------------------------------------------------------

const dsp::ParamInfo* param_of(const dsp::PluginInfo& info, std::string_view id) {
    // The pointer returned refers to the entry in the plug-in's own list, not to a copy, so it
    // must not outlive that list.
    for (const dsp::ParamInfo& param : info.params)
        if (param.id == id) return &param;
    return nullptr;
}

// Builds the complete insert before the session is taken for change, so an unknown parameter or a
// refused value leaves the strip as it was. Only the first resolved track receives the plug-in.
CommandResult mix_insert(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> plugin = arg_str(args, "plugin");
    if (!plugin) return bad_params_error(spec.name, "`plugin` required");
    const dsp::PluginInfo* info = find_plugin_info(*plugin);
    if (!info) return bad_params_error(spec.name, fmt::format("unknown plugin `{}`", *plugin));
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::uint64_t track_id = targets->front();
    const std::optional<std::size_t> wanted_slot = slot_arg(args, "slot");

    model::Insert insert = builtin_insert_with_defaults(*info);
    // This plug-in starts with the noise print kept in the session as its state. If there is no
    // print, or it does not decode, the insert keeps the state it was built with.
    if (info->id == "qel_noise_reduction")
        if (const auto& print = session_of(engine).qel_noise_print)
            if (auto bytes = base::base64_decode(*print)) insert.set_state_bytes(*bytes);
    if (const Json* params = arg_member(args, "params"); params && params->is_object()) {
        // nlohmann's object is a sorted map: its entries come in key order.
        for (const auto& [key, value] : params->items()) {
            const dsp::ParamInfo* param = param_of(*info, key);
            // A misspelt name fails the whole command here, whereas mix_insert_params skips it.
            if (!param) return bad_params_error(spec.name, fmt::format("`{}` has no parameter `{}`", *plugin, key));
            // A value that is not a number, such as null, stores the parameter's default.
            float stored = param->default_value;
            if (value.is_number()) {
                auto clamped = clamp_param(spec.name, info->id, *param, value.get<double>());
                if (!clamped) return std::unexpected(std::move(clamped.error()));
                stored = *clamped;
            }
            insert.params[std::string(param->id)] = stored;
        }
    }

    Mixer* strip = strip_mut(engine.session_mut(), track_id);
    if (!strip) return std::unexpected(no_such_track(track_id));
    std::optional<std::size_t> slot = wanted_slot;
    // Without a requested slot the first empty one is taken: with 0 and 1 in use, the loop settles
    // on 2.
    if (!slot) {
        for (std::size_t i = 0; i < strip->inserts.size(); ++i)
            if (!strip->inserts[i]) {
                slot = i;
                break;
            }
        if (!slot) return bad_params_error(spec.name, "all insert slots are in use");
    }
    // A requested slot may already be occupied, and its insert is then replaced. Only the
    // automatic choice insists on an empty slot.
    strip->inserts[*slot] = std::move(insert);
    return Json{{"plugin", info->id}, {"slot", *slot}, {"track", track_id}};
}

// Removing from an empty slot, or from one beyond the end of a short list, counts as done and
// succeeds. The list is not lengthened for it.
CommandResult mix_insert_remove(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const Track* track = session_of(engine).track_by_id(at->track);
    if (!track) return std::unexpected(no_such_track(at->track));
    Session& session = engine.session_mut();
    if (at->slot < track->mixer.inserts.size() && track->mixer.inserts[at->slot])
        session.track_mut(at->track)->mixer.inserts[at->slot].reset();
    return Json::object();
}

// The occupied insert of a slot, taken for change; "empty slot" otherwise.
std::expected<model::Insert*, CommandError> insert_mut(Engine& engine, std::string_view command, const TrackSlot& at) {
    Mixer* strip = strip_mut(engine.session_mut(), at.track);
    if (!strip) return std::unexpected(no_such_track(at.track));
    // Relies on strip_mut having filled the list up, and on at.slot being below mixer_slot_count.
    auto& slot = strip->inserts[at.slot];
    if (!slot) return bad_params_error(command, "empty slot");
    // Points into the strip's slot list, so it holds until that list is resized or the slot is
    // emptied.
    return &*slot;
}

// A boolean `value` sets the bypass; an absent one, or one of another type, flips it. The reply
// carries the resulting state, which a toggling caller could not know otherwise.
CommandResult mix_insert_bypass(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const Json* value = arg_member(args, "value");
    auto insert = insert_mut(engine, spec.name, *at);
    if (!insert) return std::unexpected(std::move(insert.error()));
    (*insert)->bypass = value && value->is_boolean() ? value->get<bool>() : !(*insert)->bypass;
    return Json{{"bypass", (*insert)->bypass}};
}

CommandResult mix_insert_param(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const std::optional<std::string> param = arg_str(args, "param");
    if (!param) return bad_params_error(spec.name, "`param` required");
    const Json* value = arg_member(args, "value");
    // The type test has to come first, because get<double> throws on a string or an object.
    if (!value || !value->is_number() || !std::isfinite(value->get<double>()))
        return bad_params_error(spec.name, "`value` must be a number");
    auto insert = insert_mut(engine, spec.name, *at);
    if (!insert) return std::unexpected(std::move(insert.error()));
    // The description is looked up from the id stored in the insert. An insert whose plug-in
    // cannot be found can still be bypassed, moved or removed, but its parameters cannot be set,
    // as there is no range to check them against.
    const dsp::PluginInfo* info = find_plugin_info((*insert)->plugin);
    if (!info) return bad_params_error(spec.name, "unknown plugin");
    const dsp::ParamInfo* row = param_of(*info, *param);
    if (!row) return bad_params_error(spec.name, fmt::format("`{}` has no parameter `{}`", info->id, *param));
    auto stored = clamp_param(spec.name, info->id, *row, value->get<double>());
    if (!stored) return std::unexpected(std::move(stored.error()));
    (*insert)->params[*param] = *stored;
    // Returns the value as stored, which may differ from the one requested.
    return Json{{"value", *stored}};
}

// The lenient counterpart of mix_insert_param for many values at once: entries that do not fit are
// skipped, and `set` tells how many were stored.
CommandResult mix_insert_params(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const Json* params = arg_member(args, "params");
    if (!params || !params->is_object()) return bad_params_error(spec.name, "`params` must be an object");
    const std::optional<std::string> preset = arg_str(args, "preset");
    auto insert = insert_mut(engine, spec.name, *at);
    if (!insert) return std::unexpected(std::move(insert.error()));
    const dsp::PluginInfo* info = find_plugin_info((*insert)->plugin);
    if (!info) return bad_params_error(spec.name, "unknown plugin");
    std::uint64_t set = 0;
    for (const auto& [key, value] : params->items()) {
        const dsp::ParamInfo* row = param_of(*info, key);
        // For a plug-in that has `gain` but no `foo`, the request {gain: 3, foo: 1} stores one
        // value and replies with set 1.
        if (!row || !value.is_number() || !std::isfinite(value.get<double>())) continue;
        auto stored = clamp_param(spec.name, info->id, *row, value.get<double>());
        if (!stored) return std::unexpected(std::move(stored.error()));
        (*insert)->params[key] = *stored;
        ++set;
    }
    // Only the name is recorded. No values are loaded for it here, so the caller sends them in
    // `params`.
    if (preset) (*insert)->preset = *preset;
    return Json{{"set", set}};
}

// Exchanges the two slots, so nothing is overwritten: moving 0 onto an occupied 3 brings the
// plug-in from 3 back to 0, and moving it onto an empty slot leaves 0 empty.
CommandResult mix_insert_move(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::size_t> from = slot_arg(args, "from");
    if (!from) return bad_params_error(spec.name, "`from` slot");
    const std::optional<std::size_t> to = slot_arg(args, "to");
    if (!to) return bad_params_error(spec.name, "`to` slot");
    Session& session = engine.session_mut();
    // Moving a slot onto itself succeeds without taking the track for change.
    if (*from == *to) return Json::object();
    Mixer* strip = strip_mut(session, targets->front());
    if (!strip) return std::unexpected(no_such_track(targets->front()));
    std::swap(strip->inserts[*from], strip->inserts[*to]);
    return Json::object();
}

// About 64 MiB of state.
constexpr std::size_t max_state_digits = 89'478'487;

// The insert_state slot: an insert slot, or none for the instrument.
std::expected<std::optional<std::size_t>, CommandError> state_slot_arg(std::string_view command, const Json& args) {
    // The result has two layers: an error for a bad argument, and inside a success either an index
    // or an empty optional that stands for the instrument.
    const Json* slot = arg_member(args, "slot");
    if (!slot) return bad_params_error(command, "`slot` required");
    const auto out_of_range = [&] { return bad_params_error(command, "slot out of range"); };
    // nlohmann keeps signed and unsigned integers apart, so a non-negative number may arrive as
    // either. The sign is tested before the conversion to unsigned, where -1 would turn into a
    // huge index.
    if (slot->is_number_unsigned() || (slot->is_number_integer() && slot->get<std::int64_t>() >= 0)) {
        const auto n = slot->get<std::uint64_t>();
        if (n < model::mixer_slot_count) return std::optional<std::size_t>(n);
        return out_of_range();
    }
    if (slot->is_string()) {
        // Surrounding space and ASCII case do not matter, so " Instrument " is accepted.
        const std::string text = base::ascii_lower(base::trim_unicode(slot->get_ref<const std::string&>()));
        if (text == "instrument") return std::optional<std::size_t>();
        if (const auto index = slot_text_index(text)) return std::optional<std::size_t>(*index);
        return out_of_range();
    }
    return bad_params_error(command, "`slot` must be a number or a letter");
}

CommandResult mix_insert_state(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto track = track_arg(engine, spec.name, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));
    // track_arg can succeed with nothing in it when no track is named. This command does not fall
    // back to the selection.
    if (!*track) return bad_params_error(spec.name, "`track` required");
    auto slot = state_slot_arg(spec.name, args);
    if (!slot) return std::unexpected(std::move(slot.error()));
    const Json* state = arg_member(args, "state");
    // Stays empty when `state` is absent or null, and the stored state is then cleared below.
    std::vector<std::uint8_t> bytes;
    if (state && state->is_string()) {
        const std::string& text = state->get_ref<const std::string&>();
        // The length is tested before decoding, so an oversized text costs no decoding work or
        // memory. Four base64 digits carry three bytes, so the limit of 89,478,487 digits comes to
        // about 67 million bytes.
        auto decoded = text.size() > max_state_digits ? base::Result<std::vector<std::uint8_t>>()
                                                       : base::base64_decode(text);
        // The size is tested again because the placeholder used for an oversized text says nothing
        // about whether that text is valid.
        if (text.size() > max_state_digits || !decoded)
            return bad_params_error(spec.name, "`state` is not valid base64 (or is too large)");
        bytes = std::move(*decoded);
    } else if (state && !state->is_null()) {
        return bad_params_error(spec.name, "`state` must be a base64 string or null");
    }
    Track* target = engine.session_mut().track_mut(**track);
    if (!target) return std::unexpected(no_such_track(**track));
    // One pointer stands for either destination, so the steps below are the same for the
    // instrument and for an insert slot.
    std::optional<model::Insert>* insert = &target->instrument;
    if (*slot) {
        // This handler uses track_mut and not strip_mut, so the list may still be short and the
        // index needs its own check.
        if (**slot >= target->mixer.inserts.size()) return bad_params_error(spec.name, "empty slot");
        insert = &target->mixer.inserts[**slot];
    }
    if (!*insert) return bad_params_error(spec.name, "empty slot");
    (*insert)->state.reset();
    (*insert)->set_state_bytes(bytes);
    // Counts the bytes only when a state is present after the call, so clearing replies with 0.
    return Json{{"bytes", (*insert)->state ? bytes.size() : 0}};
}

// ---- sends and busses -----------------------------------------------------

CommandResult mix_send(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> bus = arg_str(args, "bus");
    if (!bus) return bad_params_error(spec.name, "`bus` required");
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::size_t> wanted_slot = slot_arg(args, "slot");
    Session& session = engine.session_mut();
    // The dispatcher takes a new bus away again when a later step fails.
    const std::uint64_t bus_id = session.ensure_bus(*bus, model::ChannelFormat::stereo());
    Mixer* strip = strip_mut(session, targets->front());
    if (!strip) return std::unexpected(no_such_track(targets->front()));
    // `slot` may name an occupied send, which is then pointed at the new bus; without it the first
    // empty slot is used.
    std::optional<std::size_t> slot = wanted_slot;
    if (!slot) {
        for (std::size_t i = 0; i < strip->sends.size(); ++i)
            if (!strip->sends[i]) {
                slot = i;
                break;
            }
        if (!slot) return bad_params_error(spec.name, "all send slots are in use");
    }
    model::SendSlot send;
    // An occupied slot keeps its settings: a send at -6 dB that is moved to another bus stays at
    // -6 unless `level_db` is given.
    if (strip->sends[*slot]) {
        send = *strip->sends[*slot];
    } else {
        send = model::SendSlot::make(model::Route::bus(bus_id));
        send.level_db = volume_min;  // silent until raised
    }
    if (const Json* level = arg_member(args, "level_db"); level && level->is_number() && std::isfinite(level->get<double>()))
        send.level_db = static_cast<float>(level->get<double>());
    if (const Json* pre = arg_member(args, "pre_fader"); pre && pre->is_boolean()) send.pre_fader = pre->get<bool>();
    // Applied to the level from an existing send as well as to a new one, so the stored value is
    // finite and within the fader's range.
    send.level_db = std::isfinite(send.level_db) ? std::clamp(send.level_db, volume_min, volume_max) : volume_min;
    // Needed for a reused send, which still points at its former bus.
    send.target = model::Route::bus(bus_id);
    strip->sends[*slot] = std::move(send);
    return Json{{"bus", bus_id}, {"slot", *slot}};
}

// Behaves like mix_insert_remove: a slot that is already empty is no error.
CommandResult mix_send_remove(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    const Track* track = session_of(engine).track_by_id(at->track);
    if (!track) return std::unexpected(no_such_track(at->track));
    Session& session = engine.session_mut();
    if (at->slot < track->mixer.sends.size() && track->mixer.sends[at->slot])
        session.track_mut(at->track)->mixer.sends[at->slot].reset();
    return Json::object();
}

// Changes only the fields that are given. A field of the wrong type is ignored without an error,
// but an empty slot is refused, because there is no send to adjust.
CommandResult mix_send_level(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = track_slot_arg(engine, spec.name, args);
    if (!at) return std::unexpected(std::move(at.error()));
    Mixer* strip = strip_mut(engine.session_mut(), at->track);
    if (!strip) return std::unexpected(no_such_track(at->track));
    auto& send = strip->sends[at->slot];
    if (!send) return bad_params_error(spec.name, "empty send slot");
    if (const Json* db = arg_member(args, "db"); db && db->is_number()) {
        const auto level = static_cast<float>(db->get<double>());
        // A level too large for a float is the top of the fader.
        send->level_db = std::isnan(level) ? send->level_db : std::clamp(level, volume_min, volume_max);
    }
    // Limited as a double before the cast: a pan of 2.5 is stored as 1.
    if (const Json* pan = arg_member(args, "pan"); pan && pan->is_number())
        send->pan = static_cast<float>(std::clamp(pan->get<double>(), -1.0, 1.0));
    if (const Json* mute = arg_member(args, "mute"); mute && mute->is_boolean()) send->mute = mute->get<bool>();
    if (const Json* pre = arg_member(args, "pre_fader"); pre && pre->is_boolean()) send->pre_fader = pre->get<bool>();
    // Replies with the whole send, so the caller sees clamped values and untouched fields alike.
    return Json{{"send", model::to_value(*send)}};
}

CommandResult mix_new_bus(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> name = arg_str(args, "name");
    // The name is trimmed for this test alone and is passed on as given.
    if (!name || base::trim_unicode(*name).empty()) return bad_params_error(spec.name, "`name` required");
    const std::optional<std::string> format_text = arg_str(args, "format");
    // A missing format and one that does not parse both give stereo.
    const model::ChannelFormat format =
        (format_text ? model::ChannelFormat::parse(*format_text) : std::nullopt).value_or(model::ChannelFormat::stereo());
    // A bus with that name is returned as it is, whatever format was asked for, and the session is
    // not taken for change.
    if (const model::Bus* existing = session_of(engine).bus_by_name(*name)) return Json{{"bus", existing->id}};
    return Json{{"bus", engine.session_mut().ensure_bus(*name, format)}};
}

// These wrappers give the shared switch functions the signature that the table needs. The
// attribute text has to match the entries in a group's attribute list, or the group no longer
// follows the switch.
CommandResult mix_mute(Engine& e, const Json& a, const CommandSpec& s) { return linked_switch(e, a, s, &Mixer::mute, "mute"); }
CommandResult mix_solo(Engine& e, const Json& a, const CommandSpec& s) { return linked_switch(e, a, s, &Mixer::solo, "solo"); }
CommandResult mix_record_arm(Engine& e, const Json& a, const CommandSpec& s) {
    return linked_switch(e, a, s, &Mixer::record_arm, "record");
}
// The own_switch wrappers take no attribute, as no group links these flags.
CommandResult mix_solo_safe(Engine& e, const Json& a, const CommandSpec& s) { return own_switch(e, a, s, &Mixer::solo_safe); }
CommandResult mix_input_monitor(Engine& e, const Json& a, const CommandSpec& s) {
    return own_switch(e, a, s, &Mixer::input_monitor);
}
CommandResult mix_phase_invert(Engine& e, const Json& a, const CommandSpec& s) {
    return own_switch(e, a, s, &Mixer::phase_invert);
}
// The arguments are ignored: clearing applies to the whole session.
CommandResult mix_clear_solos(Engine& e, const Json&, const CommandSpec&) { return clear_flag(e, &Mixer::solo); }
CommandResult mix_clear_mutes(Engine& e, const Json&, const CommandSpec&) { return clear_flag(e, &Mixer::mute); }

// Each row here is both journaled and undoable, so a handler that gains a new effect should keep
// that effect inside the session.
constexpr CommandSpec mix_rows[] = {
    {.name = "mix.volume", .title = "Set Volume", .args = "{tracks?, db: -144..12 | delta_db}", .check = &needs_selection, .handler = &mix_volume, .journal = true, .undoable = true},
    {.name = "mix.pan", .title = "Set Pan", .args = "{tracks?, pan: -1..1, index?: 0|1}", .check = &needs_selection, .handler = &mix_pan, .journal = true, .undoable = true},
    {.shortcut = "Shift+M", .name = "mix.mute", .title = "Mute", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_mute, .journal = true, .undoable = true},
    {.shortcut = "Shift+S", .name = "mix.solo", .title = "Solo", .args = "{tracks?, value?: bool, exclusive?: bool}", .check = &needs_selection, .handler = &mix_solo, .journal = true, .undoable = true},
    {.name = "mix.solo_safe", .title = "Solo Safe", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_solo_safe, .journal = true, .undoable = true},
    {.name = "mix.clear_solos", .title = "Clear All Solos", .args = "{}", .check = &always_available, .handler = &mix_clear_solos, .journal = true, .undoable = true},
    {.name = "mix.clear_mutes", .title = "Clear All Mutes", .args = "{}", .check = &always_available, .handler = &mix_clear_mutes, .journal = true, .undoable = true},
    {.shortcut = "Shift+R", .name = "mix.record_arm", .title = "Record Enable", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_record_arm, .journal = true, .undoable = true},
    {.shortcut = "Shift+I", .name = "mix.input_monitor", .title = "Input Monitoring", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_input_monitor, .journal = true, .undoable = true},
    {.name = "mix.phase_invert", .title = "Phase Invert", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_phase_invert, .journal = true, .undoable = true},
    {.name = "mix.trim", .title = "Input Trim", .args = "{tracks?, db}", .check = &needs_selection, .handler = &mix_trim, .journal = true, .undoable = true},
    {.name = "mix.automation_mode", .title = "Automation Mode", .args = "{tracks?, mode: off|read|touch|latch|touch/latch|write|trim}", .check = &needs_selection, .handler = &mix_automation_mode, .journal = true, .undoable = true},
    {.name = "mix.insert", .title = "Insert Plugin", .args = "{track?, slot?: 0..9 | a..j, plugin: id, params?: {id: value}}", .check = &needs_selection, .handler = &mix_insert, .journal = true, .undoable = true},
    {.name = "mix.insert_remove", .title = "Remove Insert", .args = "{track?, slot}", .check = &needs_selection, .handler = &mix_insert_remove, .journal = true, .undoable = true},
    {.name = "mix.insert_bypass", .title = "Bypass Insert", .args = "{track?, slot, value?: bool}", .check = &needs_selection, .handler = &mix_insert_bypass, .journal = true, .undoable = true},
    {.name = "mix.insert_param", .title = "Set Plugin Parameter", .args = "{track?, slot, param, value}", .check = &needs_selection, .handler = &mix_insert_param, .journal = true, .undoable = true},
    {.name = "mix.insert_params", .title = "Set Plugin Parameters", .args = "{track?, slot, params: {id: value}, preset?: name}", .check = &needs_selection, .handler = &mix_insert_params, .journal = true, .undoable = true},
    {.name = "mix.insert_move", .title = "Move Insert", .args = "{track?, from, to}", .check = &needs_selection, .handler = &mix_insert_move, .journal = true, .undoable = true},
    {.name = "mix.send", .title = "Assign Send", .args = "{track?, slot?: 0..9|a..j, bus: name, level_db?: 0 (kept when re-targeting), pre_fader?: false}", .check = &needs_selection, .handler = &mix_send, .journal = true, .undoable = true},
    {.name = "mix.send_remove", .title = "Remove Send", .args = "{track?, slot}", .check = &needs_selection, .handler = &mix_send_remove, .journal = true, .undoable = true},
    {.name = "mix.send_level", .title = "Send Level", .args = "{track?, slot, db?, pan?, mute?, pre_fader?}", .check = &needs_selection, .handler = &mix_send_level, .journal = true, .undoable = true},
    {.name = "mix.new_bus", .title = "New Bus", .args = "{name, format?: stereo}", .check = &always_available, .handler = &mix_new_bus, .journal = true, .undoable = true},
};

// Kept apart from mix_rows, with its own accessor. The check asks for tracks and not for a
// selection, because the handler requires `track` to be named.
constexpr CommandSpec plugin_state_rows[] = {
    {.name = "mix.insert_state", .title = "Store Plugin State", .args = "{track, slot: 0..9 | \"a\"..\"j\" | \"instrument\", state: base64 | null} → {bytes}. Not undoable and not journaled (states can be large).", .check = &needs_tracks, .handler = &mix_insert_state},
};

}  // namespace

std::span<const CommandSpec> mix_commands() { return mix_rows; }
std::span<const CommandSpec> plugin_state_commands() { return plugin_state_rows; }

}  // namespace wavelark::engine
