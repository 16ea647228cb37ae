// The setup table: the Options menu's switches and DPE track preparation,
// and the Setup menu's session settings (audio engine, record folders,
// peripherals, busses and outputs, timecode and feet+frames positions, sync
// offsets, click and count-off, MIDI and transcription).
//
// Sections:
//   1. stored settings (reading numbers back, names)
//   2. option switches and DPE preparation
//   3. audio engine, record folders and peripherals
//   4. busses and outputs
//   5. timecode positions and sync offsets
//   6. click and count-off
//   7. MIDI and transcription
//   8. the table
//
// Every setting lives in the session's edit state, so it is saved, copied
// and undone with the session. A setting never written is absent and its
// report gives the default; defaults are never stored. The setting commands
// take the session for change even when they change nothing, so every run
// advances the revision; those that fail on their arguments fail first.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "setup_family.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/engine/score.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::EditState;
using model::Session;

// ---- 1. stored settings -------------------------------------------------------------

// The stored number under `key` when it is finite, else `fallback`.
double stored_number(const EditState& edit, std::string_view key, double fallback) {
    // A stored infinity or NaN is treated like an absent key, so callers can calculate with the
    // result.
    const auto it = edit.values.find(std::string(key));
    return it != edit.values.end() && std::isfinite(it->second) ? it->second : fallback;
}

// A non-negative JSON integer (signed or unsigned); nothing for negative
// numbers, floats and other types.
std::optional<std::uint64_t> whole_arg(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v) return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values, and reading one
    // above the signed maximum as int64 would change it. 5 gives 5, while -5 and 5.0 give nothing.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// A finite JSON number.
std::optional<double> finite_arg(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    // Integers are accepted too and converted to double; `whole_arg` is the stricter reader.
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

// A flag is on when its key is in the set, so switching off removes the key and no false value is
// stored.
void set_option(EditState& edit, const std::string& key, bool on) {
    if (on)
        edit.flags.insert(key);
    else
        edit.flags.erase(key);
}

// ---- 2. option switches and DPE preparation --------------------------------------------

struct OptionSwitch {
    // Compared with the name of the running command's row, so it must match a row in `setup_rows`
    // exactly.
    std::string_view command;
    // The flag handed to toggle_option. Changing it would detach the switch from sessions already
    // saved under the old key.
    std::string_view key;
};

// Two keys differ from their command names; the keys are what sessions store.
constexpr OptionSwitch option_switches[] = {
    {"options.destructive_punch", "options.destructive_punch"},
    {"options.transport_online", "options.transport_online"},
    {"options.dynamic_transport", "options.dynamic_transport"},
    {"options.marker_target_follows_selection", "options.marker_target_follows_first_selected_track"},
    {"options.midi_thru", "options.midi_thru"},
    {"options.auto_spot_clips", "options.auto_spot_clips"},
    {"options.keyboard_lock", "options.edit_tool_mode_keyboard_lock"},
    {"options.calibration_mode", "options.calibration_mode"},
    {"options.midi_live_mode", "options.midi_live_mode"},
    {"options.low_latency_monitoring", "options.low_latency_monitoring"},
};

// One handler serves all the switch rows and tells them apart by the name in `spec`. A new switch
// needs both a table row and an entry in `option_switches`.
CommandResult option_switch(Engine& engine, const Json& args, const CommandSpec& spec) {
    for (const OptionSwitch& s : option_switches)
        if (s.command == spec.name) return toggle_option(engine, args, s.key);
    // Reached only when a row uses this handler without an entry in `option_switches`.
    return std::unexpected(CommandError::internal(spec.name, "the row names no option key"));
}

// Returns armed tracks of every kind; `prepare_dpe_tracks` filters out those that are not audio.
std::vector<std::uint64_t> record_armed_tracks(const Session& session) {
    std::vector<std::uint64_t> ids;
    for (const model::Track& track : session.tracks)
        if (track.mixer.record_arm) ids.push_back(track.id);
    return ids;
}

// The end of the last clip on the track's active playlist; 0 without clips.
std::int64_t last_clip_end(const Session& session, std::uint64_t track_id) {
    // An unknown track, or one without an active playlist, is treated like a track without clips
    // and gives 0.
    const model::Track* track = session.track_by_id(track_id);
    const model::Playlist* playlist = track ? track->active() : nullptr;
    // Every clip is compared, so the result does not depend on clip order. The sum saturates, so a
    // huge start and length cannot wrap to a negative end.
    std::int64_t last = 0;
    if (playlist)
        for (const model::Clip& clip : playlist->clips) last = std::max(last, base::sat_add(clip.start, clip.length));
    return last;
}

// Picks the audio tracks, works out a range for each and consolidates them one by one. All
// argument checks come before the first consolidation.
CommandResult prepare_dpe_tracks(Engine& engine, const Json& args, const CommandSpec& spec) {
    std::vector<std::uint64_t> candidates;
    // Naming `tracks` or `track` replaces the record-armed default, even when the names lead to no
    // audio track.
    if (args.is_object() && (args.contains("tracks") || args.contains("track"))) {
        auto given = target_tracks(engine, spec.name, args);
        if (!given) return std::unexpected(std::move(given.error()));
        candidates = std::move(*given);
    } else {
        candidates = record_armed_tracks(*engine.session());
    }
    // A track named twice is prepared and counted once.
    std::vector<std::uint64_t> seen;
    // `seen` lives outside the predicate and is captured by reference, so copies of the predicate
    // made by the algorithm share one list. The first mention of a track is kept, so 4, 9, 4
    // becomes 4, 9.
    std::erase_if(candidates, [&](std::uint64_t id) {
        const model::Track* track = engine.session()->track_by_id(id);
        if (!track || track->kind != model::TrackKind::Audio || std::find(seen.begin(), seen.end(), id) != seen.end())
            return true;
        seen.push_back(id);
        return false;
    });
    // Covers a request without audio tracks as well as a session where none is armed.
    if (candidates.empty())
        return bad_params_error(spec.name, "record-enable (or pass) the audio tracks to prepare");
    // Taken once: consolidating one track must not move the cap of the next.
    const std::int64_t content_end = engine.session()->content_end();
    if (content_end <= 0) return bad_params_error(spec.name, "there is no audio to prepare");

    std::uint64_t prepared = 0;
    for (std::uint64_t id : candidates) {
        // Read from the session again on each turn, because consolidating replaces what it held
        // before.
        const std::int64_t last = last_clip_end(*engine.session(), id);
        // The range runs one second past the last clip but not past the end of the content. At
        // 48000 Hz with a last clip ending at 480000 and content ending at 500000, the end is
        // min(528000, 500000) = 500000. A track without clips gets at most one second.
        const std::int64_t end = std::min(base::sat_add(last, std::int64_t{engine.session()->sample_rate}), content_end);
        auto done = consolidate(engine, spec.name, id, 0, end);
        if (!done) return std::unexpected(std::move(done.error()));
        // A call can succeed and still report false; such a track is left out of the count.
        if (*done) ++prepared;
    }
    // Set after the loop, so an error on any track returns before the session is marked as
    // prepared.
    engine.session_mut().edit.flags.insert("options.dpe_prepared");
    return Json{{"prepared", prepared}};
}

// ---- 3. audio engine, record folders and peripherals -------------------------------------

constexpr std::string_view buffer_size_key = "engine.buffer_size";
// Audio engine settings are written and read back through these shared constants, so both sides
// always use the same key.
constexpr std::string_view device_key = "engine.device";
constexpr std::string_view disk_root_key = "disk.root";
// Reported when no root folder has been stored; it is not written to the session.
constexpr std::string_view default_record_folder = "Audio Files";

// The shared body of the hardware and playback engine commands.
Json audio_engine_settings(Engine& engine, const Json& args) {
    // Both callers come through here, so even a call without arguments takes the session for
    // change.
    Session& session = engine.session_mut();
    // The size is clamped and then raised to a power of two. Both bounds are powers of two, so the
    // result stays within them: 1000 gives 1024, 0 gives 16 and 9000 gives 8192. A negative or
    // fractional size leaves the stored one alone.
    if (const auto n = whole_arg(args, "buffer_size"))
        session.edit.values[std::string(buffer_size_key)] =
            static_cast<double>(std::bit_ceil(std::clamp<std::uint64_t>(*n, 16, 8192)));
    if (const auto device = arg_str(args, "device")) set_setting_text(session.edit, device_key, *device);

    // Read back from the session instead of echoing the argument, so the reply shows what was
    // really stored.
    const auto device = setting_text(session.edit, device_key);
    Json result = Json::object();
    result["bit_depth"] = model::to_value(session.bit_depth);
    // 1024 is the reported default when no buffer size has been stored.
    result["buffer_size"] = stored_number(session.edit, buffer_size_key, 1024.0);
    result["delay_compensation"] = session.edit.delay_compensation;
    // Null tells the caller that no device has been chosen.
    result["device"] = device ? Json(*device) : Json(nullptr);
    result["sample_rate"] = session.sample_rate;
    return result;
}

// Takes no `delay_compensation` argument, though the shared reply reports its current state.
CommandResult setup_hardware(Engine& engine, const Json& args, const CommandSpec&) {
    return audio_engine_settings(engine, args);
}

CommandResult setup_playback_engine(Engine& engine, const Json& args, const CommandSpec&) {
    // Written before the shared body runs, because that body builds the reply from the session. A
    // value that is not a boolean is ignored.
    if (const Json* v = arg_member(args, "delay_compensation"); v && v->is_boolean())
        engine.session_mut().edit.delay_compensation = v->get<bool>();
    return audio_engine_settings(engine, args);
}

CommandResult setup_disk_allocation(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Two failures must be kept apart: an error ends the command, while an empty optional means no
    // track was given and the session's root is meant.
    auto track = track_arg(engine, spec.name, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));
    Session& session = engine.session_mut();
    // With track 12 the path is stored under "disk.track.12", without a track under "disk.root".
    // When `path` is missing the command just reports.
    if (const auto path = arg_str(args, "path"))
        set_setting_text(session.edit, *track ? fmt::format("disk.track.{}", **track) : std::string(disk_root_key),
                         *path);
    // Looked up after the write, so a new root already applies to the rows listed below.
    const std::string root = setting_text(session.edit, disk_root_key).value_or(std::string(default_record_folder));
    Json result = Json::object();
    result["root"] = root;
    result["tracks"] = disk_allocation_rows(session, root);
    return result;
}

// Counts kept characters, so dropped ones do not use up the limit.
constexpr std::size_t peripheral_name_limit = 64;
// Bounds how many settings one call reads.
constexpr std::size_t peripheral_entry_limit = 256;

// Stores each member by its JSON type and then reports all stored peripheral settings, not just
// those passed in.
CommandResult setup_peripherals(Engine& engine, const Json& args, const CommandSpec&) {
    Session& session = engine.session_mut();
    const Json* settings = arg_member(args, "settings");
    if (settings && settings->is_object()) {
        // Counts members looked at, including those skipped for an empty name or an unsupported
        // type, so the loop ends after 256 whatever they hold.
        std::size_t taken = 0;
        // Object members come in key order, so a later key wins a clash.
        for (auto it = settings->begin(); it != settings->end() && taken < peripheral_entry_limit; ++it, ++taken) {
            // Cleaning can make two names equal: "Port A" and "PortA" both end up under
            // "peripherals.PortA".
            const std::string name = clean_peripheral_name(it.key());
            if (name.empty()) continue;
            const std::string key = "peripherals." + name;
            if (it->is_boolean()) {
                // A boolean becomes a flag, a number goes to `values` and a string is stored as
                // setting text. Null, arrays and objects are ignored.
                set_option(session.edit, key, it->get<bool>());
            } else if (it->is_number()) {
                const double v = it->get<double>();
                // A number that is not finite is dropped and an earlier value under the key stays.
                if (std::isfinite(v)) session.edit.values[key] = v;
            } else if (it->is_string()) {
                set_setting_text(session.edit, key, it->get_ref<const std::string&>());
            }
        }
    }
    Json flags = Json::array();
    for (const std::string& entry : peripheral_setting_keys(session)) flags.push_back(entry);
    Json result = Json::object();
    result["flags"] = std::move(flags);
    result["values"] = numeric_settings_json_with_prefix(session, "peripherals.");
    return result;
}

// ---- 4. busses and outputs ----------------------------------------------------------

// The trimmed text under `key`; nothing when absent, not a text or blank.
std::optional<std::string> trimmed_name_arg(const Json& args, std::string_view key) {
    const auto text = arg_str(args, key);
    if (!text) return std::nullopt;
    // `trimmed` is a view into `text`, which ends with this function, so the result is returned as
    // its own string.
    const std::string_view trimmed = base::trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Serves as the reply to `list` and to every successful change in `setup_io`, so a caller always
// gets the full state back.
Json io_listing(const Session& session) {
    Json busses = Json::array();
    for (const model::Bus& bus : session.busses) busses.push_back(model::to_value(bus));
    Json outputs = Json::array();
    for (const model::OutputPath& output : session.outputs) outputs.push_back(model::to_value(output));
    Json result = Json::object();
    result["busses"] = std::move(busses);
    result["outputs"] = std::move(outputs);
    return result;
}

// Busses are matched by id, which is why renaming one needs no change to the routes.
bool routes_to_bus(const model::Route& route, std::uint64_t id) {
    const auto* bus = std::get_if<model::Route::Bus>(&route.value);
    return bus && bus->id == id;
}

// Hardware outputs are matched by name, byte for byte. Callers must pass the spelling stored in
// the output list, because the lookup by argument ignores case and this comparison does not.
bool routes_to_output(const model::Route& route, std::string_view name) {
    const auto* hardware = std::get_if<model::Route::Hardware>(&route.value);
    return hardware && hardware->name == name;
}

// Takes for change only the tracks whose strip `touches`, and hands each to
// `change`.
template <class Touches, class Change>
void change_tracks(Session& session, Touches touches, Change change) {
    // `touches` sees the mixer through read access, and `mut(i)` is called just for a match, so
    // tracks that do not use the output or bus are not taken for change.
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        if (touches(session.tracks[i].mixer)) change(session.tracks.mut(i).mixer);
}

std::expected<void, CommandError> create_output(Session& session, const Json& args, std::string_view command,
                                                const std::string& name, model::ChannelFormat format) {
    // Names are compared without regard to ASCII case, so "main" is refused when "Main" exists.
    for (const model::OutputPath& output : session.outputs)
        if (base::eq_ignore_ascii_case(output.name, name))
            return bad_params_error(command, fmt::format("an output named `{}` exists", name));
    // Floats round, negatives give 0.
    const std::int64_t first = arg_i64_or(args, "first_channel", 0);
    model::OutputPath output;
    output.name = name;
    output.format = format;
    // The clamp keeps the channel within 0 to 1023 before the cast to 16 bits, which would
    // otherwise wrap: 70000 gives 1023, not 4464.
    output.first_channel = static_cast<std::uint16_t>(std::clamp<std::int64_t>(first, 0, 1023));
    session.outputs.push_back(std::move(output));
    return {};
}

// Two outputs of one name would leave a route unable to say which it means.
std::expected<void, CommandError> rename_output(Session& session, std::string_view command, const std::string& name,
                                                const std::optional<std::string>& new_name) {
    if (!new_name) return bad_params_error(command, "`new_name` required");
    auto& outputs = session.outputs;
    // Finds the first output with this name, ignoring ASCII case.
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [&](const model::OutputPath& o) { return base::eq_ignore_ascii_case(o.name, name); });
    if (found == outputs.end()) return std::unexpected(io_no_output_error(command, name));
    // The output itself is left out of the check, so a rename may change nothing but case, as from
    // "main" to "Main".
    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        if (it != found && base::eq_ignore_ascii_case(it->name, *new_name))
            return std::unexpected(
                CommandError::bad_params_owned(command, fmt::format("an output named `{}` exists", *new_name)));
    // The old name is kept because track outputs still refer to it; the rewrite below finds them
    // by it.
    const std::string old_name = std::exchange(found->name, *new_name);
    change_tracks(
        session, [&](const model::Mixer& m) { return routes_to_output(m.output, old_name); },
        [&](model::Mixer& m) { m.output = model::Route::hardware(*new_name); });
    return {};
}

// A route to a deleted output becomes None, as a route to a deleted bus does.
std::expected<void, CommandError> delete_output(Session& session, std::string_view command, const std::string& name) {
    // Holds the stored spelling of each deleted output. The argument may differ in case, and the
    // exact route comparison would then miss the tracks to clear.
    std::vector<std::string> removed;
    std::erase_if(session.outputs, [&](const model::OutputPath& o) {
        if (!base::eq_ignore_ascii_case(o.name, name)) return false;
        removed.push_back(o.name);
        return true;
    });
    // Checked after the erase: an empty list means that nothing matched and the outputs are
    // unchanged.
    if (removed.empty()) return std::unexpected(io_no_output_error(command, name));
    const auto to_removed = [&](const model::Route& r) {
        return std::any_of(removed.begin(), removed.end(), [&](const std::string& n) { return routes_to_output(r, n); });
    };
    change_tracks(
        session, [&](const model::Mixer& m) { return to_removed(m.output); },
        [&](model::Mixer& m) { m.output = model::Route::none(); });
    return {};
}

// Shared by creating and renaming, so both refuse a taken name with the same words.
CommandError bus_exists_error(std::string_view command, std::string_view name) {
    return CommandError::bad_params_owned(command, fmt::format("a bus named `{}` exists", name));
}

std::expected<void, CommandError> rename_bus(Session& session, std::string_view command, const std::string& name,
                                             const std::optional<std::string>& new_name) {
    if (!new_name) return bad_params_error(command, "`new_name` required");
    // The new name is checked before the old one is looked up, so if the first is taken and the
    // second unknown, the taken name is reported.
    if (session.bus_by_name(*new_name)) return std::unexpected(bus_exists_error(command, *new_name));
    const auto found = std::find_if(session.busses.begin(), session.busses.end(),
                                    [&](const model::Bus& b) { return base::eq_ignore_ascii_case(b.name, name); });
    if (found == session.busses.end()) return std::unexpected(io_no_bus_error(command, name));
    // Nothing else needs to change, as inputs, outputs and sends refer to the bus by its id.
    found->name = *new_name;
    return {};
}

std::expected<void, CommandError> delete_bus(Session& session, std::string_view command, const std::string& name) {
    const model::Bus* bus = session.bus_by_name(name);
    if (!bus) return std::unexpected(io_no_bus_error(command, name));
    // The id is copied out because `bus` points into the list that the next line erases from.
    const std::uint64_t id = bus->id;
    std::erase_if(session.busses, [id](const model::Bus& b) { return b.id == id; });
    // Send slots are optional, so an empty one is passed over before its target is read.
    const auto sends_to_bus = [id](const model::Mixer& m) {
        return std::any_of(m.sends.begin(), m.sends.end(),
                           [id](const auto& send) { return send && routes_to_bus(send->target, id); });
    };
    change_tracks(
        session,
        [&](const model::Mixer& m) { return routes_to_bus(m.input, id) || routes_to_bus(m.output, id) || sends_to_bus(m); },
        [&](model::Mixer& m) {
            // One match anywhere on the strip brings the track here, so input, output and sends
            // are each tested again. Otherwise a track that just sends to the bus would lose its
            // main output too.
            if (routes_to_bus(m.input, id)) m.input = model::Route::none();
            if (routes_to_bus(m.output, id)) m.output = model::Route::none();
            // Resetting a slot empties it in place, so the other sends keep their positions.
            for (auto& send : m.sends)
                if (send && routes_to_bus(send->target, id)) send.reset();
        });
    return {};
}

// Arguments are read in the order action, name, format, and the first problem is returned. Each
// change goes to a helper, and the reply is the listing afterwards.
CommandResult setup_io(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto action = arg_str(args, "action");
    // Listing uses read access and returns before session_mut, so it does not take the session for
    // change. It needs no name either.
    if (!action || *action == "list") return io_listing(*engine.session());
    const auto name = trimmed_name_arg(args, "name");
    if (!name) return bad_params_error(spec.name, "`name` required");
    // Left optional here because only the two renames use it; they report its absence themselves.
    const auto new_name = trimmed_name_arg(args, "new_name");
    model::ChannelFormat format = model::ChannelFormat::stereo();
    // The text is parsed for every action but `list`, so an unknown format is refused even where
    // the format goes unused. Without one, stereo is assumed.
    if (const auto text = arg_str(args, "format")) {
        const auto parsed = model::ChannelFormat::parse(*text);
        if (!parsed)
            return bad_params_error(spec.name, fmt::format("unknown format `{}`", *text));
        format = *parsed;
    }

    Session& session = engine.session_mut();
    // A default-constructed expected holds success, which is what the `create_bus` branch relies
    // on, as it assigns nothing.
    std::expected<void, CommandError> done;
    if (*action == "create_output") {
        done = create_output(session, args, spec.name, *name, format);
    } else if (*action == "rename_output") {
        done = rename_output(session, spec.name, *name, new_name);
    } else if (*action == "delete_output") {
        done = delete_output(session, spec.name, *name);
    } else if (*action == "create_bus") {
        // ensure_bus gives no error to pass on here, so a name already in use has to be caught
        // beforehand.
        if (session.bus_by_name(*name)) return std::unexpected(bus_exists_error(spec.name, *name));
        session.ensure_bus(*name, format);
    } else if (*action == "rename_bus") {
        done = rename_bus(session, spec.name, *name, new_name);
    } else if (*action == "delete_bus") {
        done = delete_bus(session, spec.name, *name);
    } else {
        return bad_params_error(spec.name, fmt::format("unknown action `{}`", *action));
    }
    // The helpers' errors meet here, so a new action need only assign `done`.
    if (!done) return std::unexpected(std::move(done.error()));
    return io_listing(*engine.session());
}

// ---- 5. timecode positions and sync offsets ------------------------------------------------

// The insertion point: the selection's start, 0 when negative.
std::int64_t insertion_point(const Session& session) { return std::max<std::int64_t>(session.edit.selection.start, 0); }

// Moves the session's start timecode instead of the selection, so that the given timecode falls on
// the insertion point.
CommandResult setup_current_timecode(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto text = arg_str(args, "timecode");
    if (!text) return bad_params_error(spec.name, "`timecode` required (HH:MM:SS:FF)");
    const auto timecode = model::parse_timecode(*text);
    // A malformed timecode returns here, before the session is taken for change.
    if (!timecode) return bad_params_error(spec.name, timecode.error().message());
    Session& session = engine.session_mut();
    const std::int64_t at = insertion_point(session);
    // If the timecode equals 172800000 samples and the insertion point is at 48000, the start
    // becomes 172752000. It turns negative when the insertion point lies further in than the
    // timecode, and the subtraction saturates instead of wrapping.
    session.timecode_start = base::sat_sub(timecode->to_samples(session.frame_rate, session.sample_rate), at);
    return Json{{"at", at}, {"timecode_start", session.timecode_start}};
}

// Decimal digits with one optional sign, within the signed 64-bit range.
std::optional<std::int64_t> decimal_integer(std::string_view text) {
    // from_chars accepts a minus but no plus, so the plus is removed by hand. A minus right after
    // it is refused, or "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12a" stops early and fails, as do an empty text and a
    // number too large for 64 bits.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

CommandResult setup_current_feet_frames(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto text = arg_str(args, "feet_frames");
    if (!text) return bad_params_error(spec.name, "`feet_frames` required (F+FF)");
    // The first plus separates the parts, so "12+08" gives "12" and "08". With a leading plus, as
    // in "+12+08", the feet part is empty and is refused.
    const std::size_t plus = text->find('+');
    if (plus == std::string::npos) return bad_params_error(spec.name, "use F+FF, e.g. 12+08");
    const std::string_view whole(*text);
    const auto feet = decimal_integer(base::trim_unicode(whole.substr(0, plus)));
    if (!feet) return bad_params_error(spec.name, "bad feet");
    const auto frames = decimal_integer(base::trim_unicode(whole.substr(plus + 1)));
    if (!frames) return bad_params_error(spec.name, "bad frames");
    // A foot has 16 frames here, so 15 is the highest frame number. The limit on feet also keeps
    // the multiplication below far from overflow.
    if (*feet < 0 || *feet > 10000000 || *frames < 0 || *frames > 15)
        return bad_params_error(spec.name, "feet must be 0.. and frames 0..15");
    Session& session = engine.session_mut();
    // Stores the reading at sample 0, not at the insertion point. "12+08" is 12 * 16 + 8 = 200
    // frames; with the insertion point 48 frames in, the value is 152. It is negative when the
    // insertion point lies further in than the reading.
    const std::int64_t value =
        *feet * 16 + *frames -
        model::frames_from_samples(session.frame_rate, insertion_point(session), session.sample_rate);
    session.edit.values["feet_frames.start"] = static_cast<double>(value);
    return Json{{"feet_frames_start", value}};
}

// One handler for both offsets; `frames` wins over `samples`.
Json apply_sync_offset(Engine& engine, const Json& args, std::string_view key) {
    // Both offset commands come through here and differ just in the key. A call without a usable
    // number reports the stored offset.
    Session& session = engine.session_mut();
    const double rate = static_cast<double>(session.sample_rate);
    // Samples per frame, from the frame rate as a fraction so that non-integer rates stay
    // accurate. At 48000 Hz and 24/1 it is 2000, so 1.5 frames become 3000 samples.
    const double spf = rate * static_cast<double>(model::frame_rate_denominator(session.frame_rate)) /
                       static_cast<double>(model::frame_rate_numerator(session.frame_rate));
    std::optional<double> offset;
    // Offsets given in frames are limited to 10000 either way, those in samples to one hour at the
    // session's rate. Values outside are clamped, not refused.
    if (const auto frames = finite_arg(args, "frames"))
        offset = std::clamp(*frames, -10000.0, 10000.0) * spf;
    else if (const auto samples = finite_arg(args, "samples"))
        offset = std::clamp(*samples, -rate * 3600.0, rate * 3600.0);
    // Stored as whole samples whichever unit was given. When neither was given, the stored value
    // is left as it is.
    if (offset) session.edit.values[std::string(key)] = std::round(*offset);
    const double stored = stored_number(session.edit, key, 0.0);
    // Frames are worked out from the rounded samples, so they can differ slightly from the
    // request: at 44100 Hz and 24/1, one frame is 1837.5 samples, is stored as 1838 and reads back
    // as about 1.0003. The lower bound on the divisor avoids dividing by zero.
    return Json{{"frames", stored / std::max(spf, 0.000000001)}, {"samples", stored}};
}

// The key keeps this offset apart from the video one, so setting either leaves the other alone.
CommandResult setup_external_timecode_offset(Engine& engine, const Json& args, const CommandSpec&) {
    return apply_sync_offset(engine, args, "sync.external_offset");
}

CommandResult setup_video_sync_offset(Engine& engine, const Json& args, const CommandSpec&) {
    return apply_sync_offset(engine, args, "video.sync_offset");
}

// ---- 6. click and count-off ------------------------------------------------------------

struct ClickNumber {
    // Serves both as the argument's name and as the member name in the reply.
    std::string_view arg;
    std::string_view key;
    // `lo` and `hi` are the bounds passed on when the setting is written; `fallback` is what the
    // reply shows while nothing is stored.
    double lo, hi, fallback;
};

// Writing and reporting both walk this table, so a number added here appears in both without
// further code.
constexpr ClickNumber click_numbers[] = {
    {"volume_db", "click.volume_db", -60, 12, -6},
    {"accent_note", "click.accent_note", 0, 127, 84},
    {"normal_note", "click.normal_note", 0, 127, 72},
    {"accent_velocity", "click.accent_velocity", 1, 127, 127},
    {"normal_velocity", "click.normal_velocity", 1, 127, 100},
};

constexpr std::string_view click_record_only_key = "click.only_during_record";

// Every argument is optional and handled on its own, so a call may change one setting and leave
// the rest. The reply always lists all of them.
CommandResult setup_click_countoff(Engine& engine, const Json& args, const CommandSpec&) {
    EditState& edit = engine.session_mut().edit;
    for (const ClickNumber& n : click_numbers) set_clamped_setting(edit, args, n.arg, n.key, n.lo, n.hi);
    if (const Json* v = arg_member(args, "countoff"); v && v->is_boolean()) edit.countoff = v->get<bool>();
    // Zero is raised to 1 and 40 lowered to 16, while a negative or fractional number is ignored.
    // The clamp also makes the narrowing cast lossless.
    if (const auto bars = whole_arg(args, "countoff_bars"))
        edit.countoff_bars = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*bars, 1, 16));
    if (const Json* v = arg_member(args, "only_during_record"); v && v->is_boolean())
        set_option(edit, std::string(click_record_only_key), v->get<bool>());

    Json result = Json::object();
    // Defaults are filled in for the reply alone, so a number that was never set stays absent from
    // the session.
    for (const ClickNumber& n : click_numbers) result[std::string(n.arg)] = stored_number(edit, n.key, n.fallback);
    result["countoff"] = edit.countoff;
    result["countoff_bars"] = edit.countoff_bars;
    // The count-off fields are members of the edit state, but this switch is a flag, so an absent
    // key reads as false.
    result["only_during_record"] = edit.has_flag(click_record_only_key);
    return result;
}

// ---- 7. MIDI and transcription --------------------------------------------------------------

constexpr std::size_t midi_list_limit = 64;

// The device name of an input item: without "=" and control characters, at
// most 64 characters, trimmed; empty for an item of blanks.
std::string midi_device_name(std::string_view item) {
    // An item of blanks gives an empty name, which the caller takes as a sign to skip it.
    if (base::trim_unicode(item).empty()) return {};
    std::string without_equals(item);
    // Equals signs go before the text is cut to length, so they do not count towards the 64
    // characters: "Port=1" becomes "Port1".
    std::erase(without_equals, '=');
    return std::string(base::trim_unicode(clean_setting_text(without_equals, midi_list_limit)));
}

// Adds the kinds in `filter` and removes those in `allow`; kinds in neither list keep their state,
// so a call changes the filter instead of replacing it.
CommandResult setup_midi_input_filter(Engine& engine, const Json& args, const CommandSpec&) {
    Session& session = engine.session_mut();
    if (const Json* filter = arg_member(args, "filter"))
        for (std::string_view kind : midi_filter_kind_list(*filter))
            session.edit.flags.insert("midi.filter." + std::string(kind));
    // Allowing comes second, so a kind in both lists ends up allowed.
    if (const Json* allow = arg_member(args, "allow"))
        for (std::string_view kind : midi_filter_kind_list(*allow))
            session.edit.flags.erase("midi.filter." + std::string(kind));
    // The reply is built from the stored flags, so it includes kinds filtered by earlier calls.
    Json filtered = Json::array();
    for (std::string_view kind : enabled_midi_filter_kinds(session)) filtered.push_back(kind);
    return Json{{"filtered", std::move(filtered)}};
}

CommandResult setup_midi_input_devices(Engine& engine, const Json& args, const CommandSpec&) {
    Session& session = engine.session_mut();
    // Enabling runs first, so a device named in both lists ends up disabled. Devices in neither
    // list keep their state.
    for (const bool enable : {true, false}) {
        const Json* list = arg_member(args, enable ? "enable" : "disable");
        if (!list) continue;
        // At most 64 items are requested from each list, so one call sets a bounded number of
        // flags.
        for (const std::string& item : json_str_items(*list, midi_list_limit)) {
            const std::string name = midi_device_name(item);
            if (!name.empty()) set_option(session.edit, "midi.input." + name, enable);
        }
    }
    // Lists all enabled devices, not just those named in this call.
    Json enabled = Json::array();
    for (const std::string& name : midi_input_setting_keys(session)) enabled.push_back(name);
    return Json{{"enabled", std::move(enabled)}};
}

// The whole device list is kept as one text under this key, with the names joined by a vertical
// bar.
constexpr std::string_view studio_key = "midi.studio.devices";

CommandResult setup_midi_studio(Engine& engine, const Json& args, const CommandSpec&) {
    Session& session = engine.session_mut();
    // An array replaces the stored list as a whole. Anything else, or no argument, leaves it alone
    // and the command just reports.
    if (const Json* list = arg_member(args, "devices"); list && list->is_array()) {
        const std::vector<std::string> names = json_str_items(*list, midi_list_limit);
        std::string joined;
        // The bar goes before every name but the first, so "A" and "B" become "A|B" with none at
        // the end.
        for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? "|" : "") + names[i];
        set_setting_text(session.edit, studio_key, joined);
    }
    Json devices = Json::array();
    if (const auto stored = setting_text(session.edit, studio_key)) {
        // A view moves along `stored`, which stays alive for the whole loop; each name is copied
        // out as its own string.
        std::string_view rest = *stored;
        while (true) {
            // "A|B" yields "A", then "B". At the last name no bar is found, and substr with npos
            // takes all that remains before the loop ends.
            const std::size_t bar = rest.find('|');
            devices.push_back(std::string(rest.substr(0, bar)));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
    }
    return Json{{"devices", std::move(devices)}};
}

// The switch is a flag, the offset a number and the destination a text, and each is stored and
// changed independently of the others.
constexpr std::string_view beat_clock_key = "midi.beat_clock";
constexpr std::string_view beat_clock_offset_key = "midi.beat_clock.offset";
constexpr std::string_view beat_clock_destination_key = "midi.beat_clock.destination";

CommandResult setup_midi_beat_clock(Engine& engine, const Json& args, const CommandSpec&) {
    EditState& edit = engine.session_mut().edit;
    if (const Json* v = arg_member(args, "enabled"); v && v->is_boolean())
        set_option(edit, std::string(beat_clock_key), v->get<bool>());
    // An offset beyond ten million either way is out of the range passed here.
    set_clamped_setting(edit, args, "offset", beat_clock_offset_key, -10000000.0, 10000000.0);
    if (const auto destination = arg_str(args, "destination"))
        set_setting_text(edit, beat_clock_destination_key, *destination);
    // Taken from the session after the write, so the reply gives the stored text, or null when
    // there is none.
    const auto destination = setting_text(edit, beat_clock_destination_key);
    Json result = Json::object();
    result["destination"] = destination ? Json(*destination) : Json(nullptr);
    result["enabled"] = edit.has_flag(beat_clock_key);
    result["offset"] = stored_number(edit, beat_clock_offset_key, 0.0);
    return result;
}

// Whether transcription is on and its language are stored separately, so switching it off keeps
// the chosen language.
constexpr std::string_view transcription_key = "transcription.enabled";
constexpr std::string_view transcription_language_key = "transcription.language";

CommandResult setup_transcription_settings(Engine& engine, const Json& args, const CommandSpec&) {
    EditState& edit = engine.session_mut().edit;
    if (const Json* v = arg_member(args, "enabled"); v && v->is_boolean())
        set_option(edit, std::string(transcription_key), v->get<bool>());
    if (const auto language = arg_str(args, "language")) set_setting_text(edit, transcription_language_key, *language);
    Json result = Json::object();
    result["enabled"] = edit.has_flag(transcription_key);
    // "en" is reported while no language is stored, and it is not written back.
    result["language"] = setting_text(edit, transcription_language_key).value_or("en");
    return result;
}

// Works on the command catalogue alone and touches no session, so its row is neither journalled
// nor undoable.
CommandResult setup_keyboard_shortcuts(Engine&, const Json& args, const CommandSpec&) {
    std::optional<std::string> filter = arg_str(args, "filter");
    // Lower-cased once here; a missing filter is passed on as an empty optional.
    if (filter) filter = base::ascii_lower(*filter);
    return Json{{"shortcuts", shortcut_list(command_catalog(), filter)}};
}

// ---- 8. the table -------------------------------------------------------------------------

constexpr std::string_view switch_args = "{value?: bool} (toggles when omitted)";

// Row 28 gets its handler with the session data import; until then the
// catalogue leaves it out.
constexpr CommandSpec setup_rows[] = {
    {.name = "options.destructive_punch", .title = "DestructivePunch", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.transport_online", .title = "Transport Online", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.dynamic_transport", .title = "Dynamic Transport", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.marker_target_follows_selection", .title = "Marker Target Follows First Selected Track", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.midi_thru", .title = "MIDI Thru", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.auto_spot_clips", .title = "Auto-Spot Clips", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.keyboard_lock", .title = "Edit/Tool Mode Keyboard Lock", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.calibration_mode", .title = "Calibration Mode", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.midi_live_mode", .title = "MIDI Live Mode", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.low_latency_monitoring", .title = "Low Latency Monitoring", .menu = "Options", .args = switch_args, .handler = &option_switch, .journal = true},
    {.name = "options.prepare_dpe_tracks", .title = "Prepare DPE Tracks", .menu = "Options", .args = "{tracks?} — consolidates each record-armed (or given) audio track into one continuous clip for destructive punch", .handler = &prepare_dpe_tracks, .journal = true, .undoable = true},
    {.name = "setup.hardware", .title = "Hardware...", .menu = "Setup", .args = "{device?, buffer_size?: 16..8192} — audio interface settings (sample rate is the session's)", .handler = &setup_hardware, .journal = true},
    {.name = "setup.playback_engine", .title = "Playback Engine...", .menu = "Setup", .args = "{device?, buffer_size?: 16..8192, delay_compensation?: bool}", .handler = &setup_playback_engine, .journal = true},
    {.name = "setup.disk_allocation", .title = "Disk Allocation...", .menu = "Setup", .args = "{path?, track?} — the record folder for the session, or for one track", .handler = &setup_disk_allocation, .journal = true},
    {.name = "setup.peripherals", .title = "Peripherals...", .menu = "Setup", .args = "{settings?: {name: number|bool|string}} — control surface / sync device settings", .handler = &setup_peripherals, .journal = true},
    {.name = "setup.io", .title = "I/O...", .menu = "Setup", .args = "{action?: list|create_bus|rename_bus|delete_bus|create_output|rename_output|delete_output, name?, new_name?, format?: stereo, first_channel?: 0}", .handler = &setup_io, .journal = true, .undoable = true},
    {.name = "setup.current_timecode", .title = "Current Timecode Position...", .menu = "Setup", .args = "{timecode: 'HH:MM:SS:FF'} — sets the session start so the insertion point reads this timecode", .handler = &setup_current_timecode, .journal = true, .undoable = true},
    {.name = "setup.current_feet_frames", .title = "Current Feet+Frames Position...", .menu = "Setup", .args = "{feet_frames: 'F+FF'} — the feet+frames reading at the insertion point", .handler = &setup_current_feet_frames, .journal = true},
    {.name = "setup.external_timecode_offset", .title = "External Timecode Offset...", .menu = "Setup", .args = "{frames?: ±, samples?: ±} — offset applied to incoming timecode", .handler = &setup_external_timecode_offset, .journal = true},
    {.name = "setup.video_sync_offset", .title = "Video Sync Offset...", .menu = "Setup", .args = "{frames?: ±, samples?: ±} — offset between audio and video playback", .handler = &setup_video_sync_offset, .journal = true},
    {.name = "setup.click_countoff", .title = "Click/Countoff...", .menu = "Setup", .args = "{volume_db?: -60..12, accent_note?: 0..127, normal_note?: 0..127, accent_velocity?, normal_velocity?, countoff?: bool, countoff_bars?: 1..16, only_during_record?: bool}", .handler = &setup_click_countoff, .journal = true},
    {.name = "setup.keyboard_shortcuts", .title = "Keyboard Shortcuts...", .menu = "Setup", .args = "{filter?} — every command shortcut", .handler = &setup_keyboard_shortcuts},
    {.name = "setup.midi_studio", .title = "MIDI Studio...", .menu = "Setup > MIDI", .args = "{devices?: [names]} — the MIDI devices in the studio", .handler = &setup_midi_studio, .journal = true},
    {.name = "setup.midi_beat_clock", .title = "MIDI Beat Clock...", .menu = "Setup > MIDI", .args = "{enabled?: bool, offset?: samples, destination?: name}", .handler = &setup_midi_beat_clock, .journal = true},
    {.name = "setup.midi_input_filter", .title = "MIDI Input Filter...", .menu = "Setup > MIDI", .args = "{filter?: [notes|pitch_bend|mono_aftertouch|poly_aftertouch|program|cc|sysex|realtime], allow?: [...]} — filtered kinds are not recorded", .handler = &setup_midi_input_filter, .journal = true},
    {.name = "setup.midi_input_devices", .title = "MIDI Input Devices...", .menu = "Setup > MIDI", .args = "{enable?: [names], disable?: [names]}", .handler = &setup_midi_input_devices, .journal = true},
    {.name = "setup.transcription_settings", .title = "Transcription Settings...", .menu = "Setup", .args = "{enabled?: bool, language?: 'en'}", .handler = &setup_transcription_settings, .journal = true},
    {.shortcut = "Alt+Shift+I", .name = "file.import_session_data", .title = "Session Data...", .menu = "File > Import", .args = "{path, tracks?: [names]} — imports tracks (clips, playlists, mixer, automation, audio) from another session", .handler = &file_import_session_data, .journal = true, .undoable = true},
};

}  // namespace

// Defined outside the unnamed namespace, so it can be called from other source files as well as
// from `setup_peripherals`.
std::string clean_peripheral_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // The limit applies to what is kept, and the loop stops as soon as it is reached.
        if (out.size() == peripheral_name_limit) break;
        // Works byte by byte with explicit ranges, so the locale has no influence. All bytes of a
        // non-ASCII letter fall outside and are dropped together: "Fader é_1" gives "Fader_1". A
        // name with nothing to keep comes back empty.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (kept) out.push_back(c);
    }
    return out;
}

// The span points at a constant table that lives as long as the program, so callers may keep it.
std::span<const CommandSpec> setup_commands() { return setup_rows; }

}  // namespace wavelark::engine
