// The options table: the session-wide switches of editing, recording,
// playback and monitoring that are fields of the edit state, the session
// format, the preferences report and the reset of the edit settings.
//
// The options belong to the session, not to the program: they are saved
// with it and come back when it is opened. The switches are journaled and not
// undoable; an undo of another command restores them with its snapshot.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::EditState;

// ---- switches ------------------------------------------------------------------------

struct BoolOption {
    // Has to equal the `name` of a row in `options_rows` byte for byte, because `bool_option`
    // finds its entry by comparing the two.
    std::string_view command;
    // A pointer to a member rather than to a value: the table is fixed at compile time and is
    // applied to whichever edit state the session holds when the command runs.
    bool EditState::*field;
};

// One entry for each row handled by `bool_option`. A new plain switch needs a field in the edit
// state, an entry here and a row in `options_rows`. The record modes are not listed because they
// share one text field and have their own handler.
constexpr BoolOption bool_options[] = {
    {"options.loop_record", &EditState::loop_record},
    {"options.didoduvuzo", &EditState::didoduvuzo},
    {"options.pre_post_roll", &EditState::pre_post_roll},
    {"options.loop_playback", &EditState::loop_playback},
    {"options.link_timeline_edit", &EditState::link_timeline_edit},
    {"options.link_track_edit", &EditState::link_track_edit},
    {"options.insertion_follows_playback", &EditState::insertion_follows_playback},
    {"options.tab_to_transient", &EditState::tab_to_transient},
    {"options.mirrored_midi", &EditState::mirrored_midi},
    {"options.automation_follows_edit", &EditState::automation_follows_edit},
    {"options.markers_follow_edit", &EditState::markers_follow_edit},
    {"options.layered_editing", &EditState::layered_editing},
    {"options.click", &EditState::click},
    {"options.countoff", &EditState::countoff},
    {"options.midi_merge", &EditState::midi_merge},
    {"options.pre_fader_metering", &EditState::pre_fader_metering},
    {"options.delay_compensation", &EditState::delay_compensation},
};

// A JSON boolean `value`; nothing for any other value or none.
std::optional<bool> value_arg(const Json& args) {
    // The handlers read an empty result as a request to toggle, so {"value": 1} or {"value":
    // "true"} flips a switch just as a call without arguments does; only a real JSON true or false
    // sets it outright.
    const Json* v = arg_member(args, "value");
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Serves all the plain switches. The row that was invoked tells which field to write, through its
// name, and the answer carries the new state so that a caller who toggled learns the outcome.
CommandResult bool_option(Engine& engine, const Json& args, const CommandSpec& spec) {
    for (const BoolOption& option : bool_options) {
        if (option.command != spec.name) continue;
        // A reference into the writable session, so the assignment below is the whole change.
        bool& field = engine.session_mut().edit.*option.field;
        // The old state is read before the assignment: with `click` true and no value given, the
        // field becomes false; with {"value": true} it stays true.
        field = value_arg(args).value_or(!field);
        return Json{{"value", field}};
    }
    // Reached only when a row points at this handler but has no entry in `bool_options`. That is a
    // mistake in the tables and not in the arguments, hence an internal error.
    return std::unexpected(CommandError::internal(spec.name, "the row names no option field"));
}

// Destructive Record and TrackPunch share `record_mode`: turning one on
// turns the other off.
CommandResult record_mode_option(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Only the TrackPunch row is recognised by name; any other row given this handler acts as
    // Destructive Record.
    const std::string_view mode = spec.name == "options.trackpunch" ? "trackpunch" : "destructive";
    std::string& record_mode = engine.session_mut().edit.record_mode;
    // Without a value the mode toggles against itself: from "destructive", `options.trackpunch`
    // finds a different mode and turns on, and a second call finds "trackpunch" and turns off.
    const bool on = value_arg(args).value_or(record_mode != mode);
    // Off stores "normal" whichever mode was active before, and on overwrites the other mode, so
    // the two can never be active together.
    record_mode = on ? std::string(mode) : "normal";
    // Answers with the shared mode and not a boolean, since one call can change the state of both
    // switches.
    return Json{{"record_mode", record_mode}};
}

// The accepted spellings, compared exactly and with case. The argument text of the
// `options.scrolling` row repeats them for the caller, so both need the same edit.
constexpr std::array<std::string_view, 5> scrolling_modes = {"none", "after_playback", "page", "continuous", "center"};

// Unlike the switches this has no toggle: a missing mode is refused in the same way as an unknown
// one.
CommandResult scrolling_option(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto mode = arg_str(args, "mode");
    // Checked before the writable session is asked for, so a refused call leaves the session
    // alone. The test for a missing mode has to come first because the search dereferences it.
    if (!mode || std::find(scrolling_modes.begin(), scrolling_modes.end(), *mode) == scrolling_modes.end())
        return bad_params_error(spec.name, "unknown mode");
    engine.session_mut().edit.scrolling = *mode;
    return Json{{"mode", *mode}};
}

// The mode text is kept as given; `latch` is not read.
CommandResult solo_mode_option(Engine& engine, const Json& args, const CommandSpec&) {
    // With no mode the text is "sip". The `xor` flag is folded into the same text instead of a
    // field of its own: mode "afl" with xor true is stored and answered as "afl+xor".
    std::string mode = arg_str(args, "mode").value_or("sip");
    // Only a JSON true adds the suffix. False, a number or a text leaves the mode without it,
    // which also clears an earlier "+xor" because the field is rewritten in full.
    if (const Json* x = arg_member(args, "xor"); x && x->is_boolean() && x->get<bool>()) mode += "+xor";
    engine.session_mut().edit.solo_mode = mode;
    return Json{{"mode", mode}};
}

// The complete set of values that a caller can store. The toggle in `keyboard_focus_option` writes
// "commands" and "none" as literals, so those two must stay in step with this list.
constexpr std::array<std::string_view, 4> focus_names = {"commands", "clips", "groups", "none"};

// Sets the focus that is named, or toggles the Commands focus when none is.
CommandResult keyboard_focus_option(Engine& engine, const Json& args, const CommandSpec& spec) {
    std::string& focus = engine.session_mut().edit.keyboard_focus;
    // A name that is given but unknown is an error and does not fall through to the toggle.
    if (const auto given = arg_str(args, "focus")) {
        if (std::find(focus_names.begin(), focus_names.end(), *given) == focus_names.end())
            return bad_params_error(spec.name, fmt::format("unknown focus `{}`", *given));
        focus = *given;
    } else {
        // From "clips" or "groups" the toggle goes to "commands", not to "none", and the earlier
        // focus is not remembered: clips, then commands, then none.
        focus = focus == "commands" ? "none" : "commands";
    }
    return Json{{"focus", focus}};
}

// `options.pre_roll` and `options.post_roll`; absent or negative is 0.
CommandResult roll_option(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Two layers come back: the outer one holds an error for a length that cannot be read, the
    // inner one is empty when the argument is absent.
    auto length = position_arg(engine, spec.name, args, "length");
    if (!length) return std::unexpected(std::move(length.error()));
    // The roll amount is stored as a length that is never negative: -480 becomes 0, and 48000
    // stays 48000.
    const std::int64_t n = std::max<std::int64_t>(length->value_or(0), 0);
    // The row's name picks the field to write and also the key of the answer, so the two rows can
    // share this handler.
    const bool pre = spec.name == "options.pre_roll";
    EditState& edit = engine.session_mut().edit;
    (pre ? edit.pre_roll : edit.post_roll) = n;
    return Json{{pre ? "pre_roll" : "post_roll", n}};
}

// ---- session format ---------------------------------------------------------------------

// The bit depth by the value's JSON text, quotes stripped and lowered: "16",
// "24", or anything beginning with "32". Nothing for any other text.
std::optional<model::BitDepthSetting> session_bit_depth(const Json& value) {
    // Working on the text lets a number and a string take the same path: 24 and "24" both end as
    // the text 24.
    std::string text = base::ascii_lower(json_value_text(value));
    const auto quotes = text.find_first_not_of('"');
    // For "32F" in its quotes the first character that is no quote is at 1 and the last at 3, so
    // three characters are taken, giving 32f. Text with nothing but quotes has no such character
    // and becomes empty, which matches no depth.
    text = quotes == std::string::npos ? std::string() : text.substr(quotes, text.find_last_not_of('"') - quotes + 1);
    if (text == "16") return model::BitDepthSetting::Int16;
    if (text == "24") return model::BitDepthSetting::Int24;
    // A prefix test, so 32, 32f and "32 float" all select the float format, whereas 16 and 24 must
    // match in full.
    if (text.starts_with("32")) return model::BitDepthSetting::Float32;
    return std::nullopt;
}

// Same length and the same bytes ignoring ASCII case; no trimming.
std::optional<model::FrameRate> frame_rate_named(std::string_view text) {
    // The labels come from the model, so a rate added to `all_frame_rates` is accepted here
    // without a change, and the label sent back by `setup_session` can be given again as an
    // argument.
    for (model::FrameRate rate : model::all_frame_rates)
        if (base::eq_ignore_ascii_case(model::label(rate), text)) return rate;
    return std::nullopt;
}

// Relabels the session: nothing is converted and no position moves.
CommandResult setup_session(Engine& engine, const Json& args, const CommandSpec& spec) {
    // The frame rate, bit depth and start are parsed into locals first and the session is written
    // only after all three are accepted. A good frame rate next to a bad bit depth therefore
    // changes nothing.
    std::optional<model::FrameRate> rate;
    if (const auto text = arg_str(args, "frame_rate")) {
        rate = frame_rate_named(*text);
        if (!rate) return bad_params_error(spec.name, "unknown frame rate");
    }
    std::optional<model::BitDepthSetting> depth;
    if (const Json* value = arg_member(args, "bit_depth")) {
        depth = session_bit_depth(*value);
        if (!depth) return bad_params_error(spec.name, "bit_depth must be 16, 24 or 32f");
    }
    // The outer layer is the error and the inner one tells whether a start was given, which is why
    // the value is dereferenced twice below.
    auto start = timecode_start_arg(engine, spec.name, args, "timecode_start");
    if (!start) return std::unexpected(std::move(start.error()));

    // From here on nothing fails. Arguments that were left out keep the session's present values.
    model::Session& session = engine.session_mut();
    if (rate) session.frame_rate = *rate;
    if (depth) session.bit_depth = *depth;
    if (*start) session.timecode_start = **start;
    if (const auto name = arg_str(args, "name")) session.name = *name;

    // Answers from the session and not from the arguments, so a call that changes nothing still
    // reports the format in force. The sample rate is reported only; no argument here sets it.
    Json result = Json::object();
    result["bit_depth"] = model::to_value(session.bit_depth);
    result["frame_rate"] = std::string(model::label(session.frame_rate));
    result["sample_rate"] = session.sample_rate;
    return result;
}

// ---- preferences and reset -----------------------------------------------------------------

CommandResult setup_preferences(Engine& engine, const Json&, const CommandSpec&) {
    // Reads the edit state through the read-only snapshot and returns all of it under one key, so
    // this command changes no setting.
    return Json{{"edit", model::to_value(engine.session()->edit)}};
}

// Entries that hold each clip's tempo, pitch and effects and the elastic,
// real-time, object and MIDI offset data of clips and tracks: not edit
// settings, so a reset keeps them.
constexpr std::string_view kept_prefixes[] = {"clip.", "clip_fx.", "elastic.", "rtp.", "object.", "midi.offset."};

// Copies the entries whose key begins with a kept prefix. The container must be sorted by plain
// string order: keys with a common prefix are then neighbours, so the walk starts at the first
// possible key and stops at the first that does not match. `key_of` lets one template serve the
// map of values and the set of flags.
template <class Ordered, class Out, class KeyOf>
void copy_kept(const Ordered& from, Out& out, KeyOf key_of) {
    // For "clip." the walk takes "clip.a" and "clip.b" and stops at "clip_fx.a", which is picked
    // up by its own prefix in a later round. Inserting never replaces a key that the target
    // already has.
    for (std::string_view prefix : kept_prefixes)
        for (auto it = from.lower_bound(std::string(prefix)); it != from.end() && key_of(*it).starts_with(prefix); ++it)
            out.insert(*it);
}

// Builds a default edit state, carries over the track selection, the edit selection and the kept
// entries, then swaps it in whole. A field added to the edit state is therefore reset unless it is
// carried over here.
CommandResult setup_reset_edit_state(Engine& engine, const Json&, const CommandSpec&) {
    EditState& edit = engine.session_mut().edit;
    EditState fresh;
    // Moving out of the old state is allowed because that state is overwritten at the end; nothing
    // may read its track selection after this line.
    fresh.selected_tracks = std::move(edit.selected_tracks);
    fresh.selection = edit.selection;
    std::map<std::string, double> values;
    copy_kept(edit.values, values, [](const auto& entry) -> const std::string& { return entry.first; });
    // With nothing to keep, the default state's own values stay as they are.
    if (!values.empty()) fresh.values = std::move(values);
    // Starts from the default flags, so those survive beside the kept ones.
    std::set<std::string> flags = fresh.flags.value();
    copy_kept(edit.flags, flags, [](const std::string& entry) -> const std::string& { return entry; });
    // Entries are only ever added to the copy, so an equal size means that nothing new came in and
    // the defaults can stay untouched.
    if (flags.size() != fresh.flags.size()) fresh.flags = std::move(flags);
    // Has to come after both copies, which still read the old state's values and flags.
    edit = std::move(fresh);
    return Json::object();
}

// ---- the table --------------------------------------------------------------------------

constexpr std::string_view value_args = "{value?: bool}";

// Binds each command name to its handler. `bool_option`, `record_mode_option` and `roll_option`
// decide by the row's name what to write, so renaming one of their rows means changing the name
// there too. Only the session format and the reset are marked undoable.
constexpr CommandSpec options_rows[] = {
    {.shortcut = "Alt+L", .name = "options.loop_record", .title = "Loop Record", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.shortcut = "Cmd+Shift+P", .name = "options.didoduvuzo", .title = "DidodUvuzo", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.shortcut = "Cmd+K", .name = "options.pre_post_roll", .title = "Pre/Post-Roll", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.shortcut = "Cmd+Shift+L", .name = "options.loop_playback", .title = "Loop Playback", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.shortcut = "Shift+/", .name = "options.link_timeline_edit", .title = "Link Timeline and Edit Selection", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.link_track_edit", .title = "Link Track and Edit Selection", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.insertion_follows_playback", .title = "Insertion Follows Playback", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.shortcut = "Cmd+Alt+Tab", .name = "options.tab_to_transient", .title = "Tab to Transient", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.mirrored_midi", .title = "Mirrored MIDI Editing", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.automation_follows_edit", .title = "Automation Follows Edit", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.markers_follow_edit", .title = "Markers Follow Edit", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.layered_editing", .title = "Layered Editing", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.click", .title = "Click", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.countoff", .title = "Count Off", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.midi_merge", .title = "MIDI Merge", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.pre_fader_metering", .title = "Pre-Fader Metering", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.delay_compensation", .title = "Delay Compensation", .menu = "Options", .args = value_args, .handler = &bool_option, .journal = true},
    {.name = "options.destructive_record", .title = "Destructive Record", .menu = "Options", .args = value_args, .handler = &record_mode_option, .journal = true},
    {.shortcut = "Cmd+Shift+T", .name = "options.trackpunch", .title = "TrackPunch", .menu = "Options", .args = value_args, .handler = &record_mode_option, .journal = true},
    {.name = "options.scrolling", .title = "Edit Window Scrolling", .menu = "Options > Edit Window Scrolling", .args = "{mode: none|after_playback|page|continuous|center}", .handler = &scrolling_option, .journal = true},
    {.name = "options.solo_mode", .title = "Solo Mode", .menu = "Options > Solo Mode", .args = "{mode: sip|afl|pfl, latch?: bool, xor?: bool}", .handler = &solo_mode_option, .journal = true},
    {.name = "options.keyboard_focus", .title = "Keyboard Focus", .args = "{focus?: commands|clips|groups|none} — toggles Commands Keyboard Focus when omitted", .handler = &keyboard_focus_option, .journal = true},
    {.name = "options.pre_roll", .title = "Pre-Roll Amount", .args = "{length: samples|{seconds}}", .handler = &roll_option, .journal = true},
    {.name = "options.post_roll", .title = "Post-Roll Amount", .args = "{length}", .handler = &roll_option, .journal = true},
    {.shortcut = "Cmd+2", .name = "setup.session", .title = "Session", .menu = "Setup", .args = "{frame_rate?: '29.97 Drop'…, bit_depth?: 16|24|32f, timecode_start?: position, name?}", .handler = &setup_session, .journal = true, .undoable = true},
    {.name = "setup.preferences", .title = "Preferences...", .menu = "Setup", .args = "{}", .handler = &setup_preferences, .journal = true},
    // Undoable, so that a reset by mistake does not lose the settings.
    {.name = "setup.reset_edit_state", .title = "Reset Edit Settings", .args = "{}", .handler = &setup_reset_edit_state, .journal = true, .undoable = true},
};

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run and callers
// need no copy.
std::span<const CommandSpec> options_commands() { return options_rows; }

}  // namespace wavelark::engine
