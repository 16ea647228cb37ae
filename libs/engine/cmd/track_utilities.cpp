// The second track table: object routing, aux-to-folder conversion, MIDI
// extraction, track presets, insert bypass and send mute by group, trim, VCA
// and MIDI real-time property coalescing, and target and recent playlists.
//
// As everywhere in the engine, each handler checks its arguments on the
// current snapshot first and takes the session for change only when nothing
// can fail any more; a track is taken for change only when it changes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "regular_file.hpp"
#include "trim_lane.hpp"
#include "volume_moves.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/track_preset.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::AutomationLane;
using model::AutoParam;
using model::Session;
using model::Track;
using model::TrackKind;

using Ids = std::vector<std::uint64_t>;

// ---- object routing --------------------------------------------------------------------

std::string object_flag(std::uint64_t id) { return fmt::format("object.{}", id); }

// Each track's state is the presence of its key in `edit.flags`. With a boolean `object` the
// targets get that state; otherwise each track flips on its own, not as a group: with track 3
// flagged and track 4 not, a call without `object` turns 3 off and 4 on.
CommandResult track_object(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Json* given = arg_member(args, "object");
    // A missing `object` and one that is not a boolean both leave this empty, which means toggle;
    // neither is an error.
    const std::optional<bool> value = given && given->is_boolean() ? std::optional(given->get<bool>()) : std::nullopt;

    Session& s = engine.session_mut();
    Json out = Json::array();
    for (const std::uint64_t id : *targets) {
        const std::string key = object_flag(id);
        const bool now = std::as_const(s.edit.flags).contains(key);
        const bool state = value ? *value : !now;
        // The set is touched only when the state differs from what it holds, but the answer lists
        // the track either way, so the caller gets the resulting state of each target.
        if (state && !now) s.edit.flags.insert(key);
        if (!state && now) s.edit.flags.erase(key);
        out.push_back(Json{{"object", state}, {"track", id}});
    }
    return Json{{"tracks", std::move(out)}};
}

// ---- aux to folder, MIDI extraction --------------------------------------------------------

CommandResult track_convert_aux_to_folder(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Turns the aux tracks among the targets into open folders and makes the tracks that output to
    // an aux's input bus its members. The routes stay as they are: the folder still takes its
    // input from the bus, and the members still play into it.
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    // Targets that are not aux tracks are passed over silently, and a repeated id is kept once,
    // since it should be converted and reported once. The command fails only when nothing is left.
    Ids auxes;
    for (const std::uint64_t id : *targets)
        if (const Track* t = now.track_by_id(id); t && t->kind == TrackKind::Aux &&
                                                  std::find(auxes.begin(), auxes.end(), id) == auxes.end())
            auxes.push_back(id);
    if (auxes.empty()) return bad_params_error(spec.name, "select one or more aux input tracks");

    Session& s = engine.session_mut();
    Json out = Json::array();
    for (const std::uint64_t id : auxes) {
        Track& aux = *s.track_mut(id);
        aux.kind = TrackKind::Folder;
        aux.folder_open = true;
        // An aux whose input is not a bus still becomes a folder, with 0 members.
        const auto* bus = std::get_if<model::Route::Bus>(&aux.mixer.input.value);
        std::uint64_t members = 0;
        if (bus) {
            // The route is built once and compared whole, so a track whose output is another kind
            // of route never matches, even if a number in it is the same.
            const model::Route input = model::Route::bus(bus->id);
            for (std::size_t i = 0; i < s.tracks.size(); ++i) {
                const Track& t = std::as_const(s.tracks)[i];
                // The first test keeps a track that outputs to its own input bus from becoming its
                // own folder.
                if (t.id == id || t.mixer.output != input) continue;
                // A track that already lies in this folder is not taken for change but still
                // counts, so `members` is the size of the group and not the number of tracks
                // moved.
                if (t.folder != id) s.tracks.mut(i).folder = id;
                ++members;
            }
        }
        out.push_back(Json{{"members", members}, {"track", id}});
    }
    return Json{{"converted", std::move(out)}};
}

// Makes one new MIDI track per MIDI or instrument target, filled from the source's active playlist
// and placed right below it. Other kinds among the targets are skipped. The source itself is only
// read.
CommandResult track_extract_midi(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    // Asked on the snapshot before the session is taken, so a selection without a suitable track
    // fails without changing anything. The loop below repeats the test for each track.
    const bool any = std::any_of(targets->begin(), targets->end(), [&](std::uint64_t id) {
        const Track* t = now.track_by_id(id);
        return t && (t->kind == TrackKind::Midi || t->kind == TrackKind::Instrument);
    });
    if (!any) return bad_params_error(spec.name, "select a MIDI or instrument track");

    Session& s = engine.session_mut();
    Json out = Json::array();
    for (const std::uint64_t source_id : *targets) {
        // Looked up again in each round, because the round before added a track and reordered the
        // list.
        const Track* source = std::as_const(s).track_by_id(source_id);
        if (!source || (source->kind != TrackKind::Midi && source->kind != TrackKind::Instrument)) continue;
        std::vector<model::Clip> copies;
        // A source without an active playlist, or without MIDI clips in it, still gets its new
        // track, with `clips` 0 in the answer.
        if (const model::Playlist* active = source->active()) copies = midi_clip_copies(active->clips);
        // Name, colour and timebase are copied out here because `add_track` changes the list that
        // `source` points into; `source` is not used after that call. A track "Bass" gives "Bass
        // MIDI".
        const std::string name = source->name + " MIDI";
        const model::Rgb color = source->color;
        const bool ticks = source->ticks_timebase;

        const std::uint64_t id = s.add_track(TrackKind::Midi, model::ChannelFormat::mono(), name);
        // Fresh ids keep the copies distinct from the clips they were taken from, which stay in
        // the source.
        for (model::Clip& clip : copies) clip.id = s.alloc_id();
        // The clips go in by start. Equal starts are settled by id, so the ids must be given out
        // before this sort.
        std::stable_sort(copies.begin(), copies.end(), [](const model::Clip& a, const model::Clip& b) {
            return a.start != b.start ? a.start < b.start : a.id < b.id;
        });
        // Counted before the move below, which leaves `copies` without its clips.
        const std::size_t clips = copies.size();
        Track& made = *s.track_mut(id);
        made.color = color;
        made.ticks_timebase = ticks;
        made.active()->clips = std::move(copies);

        // The new track goes right after its source; handles move, tracks stay.
        // (A new track is placed before the masters, not at the end.)
        auto& handles = s.tracks.handles();
        // Gives the place of a track by id, or `handles.size()` when there is none. It reads
        // through every handle it passes, so it must not run while a moved-out handle is still in
        // the list; that is why the erase comes before the second search.
        const auto index_of = [&](std::uint64_t wanted) {
            std::size_t i = 0;
            while (i < handles.size() && handles[i].get().id != wanted) ++i;
            return i;
        };
        const std::size_t from = index_of(id);
        auto handle = std::move(handles[from]);
        handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(from));
        // Searched after the erase, since taking the new track out can shift the source. With [A,
        // B, A MIDI, Master] and source A, the erase leaves [A, B, Master], A is at 0, and the
        // insert at 1 gives [A, A MIDI, B, Master].
        const std::size_t after = index_of(source_id);
        // The `min` keeps the insert inside the list: a source that is last, or not found, puts
        // the new track at the end.
        handles.insert(handles.begin() + static_cast<std::ptrdiff_t>(std::min(after + 1, handles.size())),
                       std::move(handle));
        out.push_back(Json{{"clips", clips}, {"from", source_id}, {"track", id}});
    }
    return Json{{"tracks", std::move(out)}};
}

// ---- track presets ---------------------------------------------------------------------------

constexpr std::string_view preset_tag = "wavelark-track-preset";

// The width's display name; ambisonics beyond the sixth order all read as
// the seventh.
std::string preset_width(const model::ChannelFormat& format) {
    // Orders 1 to 6 keep their own display name. An order below 1 takes this branch as well.
    if (format.kind == model::ChannelFormat::Kind::Ambisonics && (format.order < 1 || format.order > 6))
        return "7th Order Ambisonics";
    return format.display_name();
}

// Builds the JSON that `read_preset` takes back. `format` holds the tag by which a preset is
// recognised, not the channel format, which goes under `width`. Loading takes up `mixer` and
// `instrument`; name, kind, colour, comments, elastic and width are a record of the source track
// and are not applied.
Json preset_document(const Track& t) {
    Json doc = Json::object();
    doc["color"] = Json::array({t.color[0], t.color[1], t.color[2]});
    doc["comments"] = t.comments;
    // Null stands for no algorithm, so the key is present in each preset.
    doc["elastic"] = t.elastic ? Json(*t.elastic) : Json(nullptr);
    doc["format"] = preset_tag;
    doc["instrument"] = model::preset_instrument_value(t.instrument);
    doc["kind"] = std::string(model::short_name(t.kind));
    doc["mixer"] = model::preset_mixer_value(t.mixer);
    doc["name"] = t.name;
    doc["version"] = 1;
    doc["width"] = preset_width(t.format);
    return doc;
}

// Writes the first target as a preset and ignores further ones. The session is never taken for
// change, so a save leaves no undo step.
CommandResult track_save_preset(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> path = arg_str(args, "path");
    // Trimming serves only to turn away a blank path; the file is written under the path exactly
    // as given, outer spaces included.
    if (!path || base::trim_unicode(*path).empty()) return bad_params_error(spec.name, "`path` required");
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    // `front()` needs a non-empty list, so this relies on `required_tracks` failing when there is
    // no target.
    const Track* t = engine.session()->track_by_id(targets->front());
    if (!t) return bad_params_error(spec.name, "no track");

    // Its plug-ins as they are now, not as the session last stored them.
    Track kept = *t;
    // The live states go into the copy, which leaves the session's stored ones as they were.
    take_live_plugin_states(kept);
    const std::string text = base::write_json(preset_document(kept), base::JsonStyle::Pretty);
    // Through a temporary file renamed over the target: a failed save keeps
    // the previous preset whole.
    const std::filesystem::path target(*path);
    // The extension is added to the whole file name, so "lead.json" goes through "lead.json.tmp".
    const std::string temp = target.filename().string() + ".tmp";
    if (auto written = base::write_file_atomic(target, text, temp); !written)
        return std::unexpected(CommandError::io(written.error().message()));
    return Json{{"path", *path}, {"track", t->id}};
}

// What a preset file gives to a track. An empty `instrument` means the file brought none that
// could be read, and the track then keeps its own.
struct Preset {
    model::Mixer mixer;
    std::optional<model::Insert> instrument;
};

// Reads and checks a preset completely before any track is touched. The tests run from the outside
// in: file type, bytes, UTF-8, JSON, tag, mixer. Any of them ends the load with an error, while an
// instrument that does not read does not.
std::expected<Preset, CommandError> read_preset(const std::string& path) {
    const auto failed = [&](std::string_view detail) {
        return std::unexpected(CommandError::failed(base::file_error(path, detail).message()));
    };
    // Tested before the read, because reading from something like a pipe or a device may block or
    // never end.
    if (auto refused = not_regular_file(path)) return std::unexpected(std::move(*refused));
    auto text = base::read_file_text(path);
    if (!text) return std::unexpected(CommandError::failed(text.error().message()));
    if (!base::is_valid_utf8(*text)) return failed("stream did not contain valid UTF-8");
    auto doc = base::parse_json(*text);
    if (!doc) return failed(doc.error().message());
    // `is_object` and `contains` come first for a reason: on a JSON value that is not an object,
    // `[]` with a key throws, and on a non-const object it would add the missing key as null.
    const Json* format = doc->is_object() && doc->contains("format") ? &(*doc)["format"] : nullptr;
    if (!format || !format->is_string() || format->get_ref<const std::string&>() != preset_tag)
        return failed("not a Tovrin Audio track preset");
    // From here on the document is known to be an object, as the tag was found in it. A missing
    // `mixer` is handed on as null, so that `read_preset_mixer` decides about both cases.
    auto mixer = model::read_preset_mixer(doc->contains("mixer") ? (*doc)["mixer"] : Json(nullptr));
    if (!mixer) return failed(mixer.error());
    Preset preset{std::move(*mixer), std::nullopt};
    // The values come from a file, so they are sanitized here once, before `apply_preset` copies
    // them to any track.
    preset.mixer.sanitize();
    // A missing or unreadable instrument leaves `preset.instrument` empty and the load goes on
    // with the mixer alone.
    if (doc->contains("instrument"))
        if (auto instrument = model::read_preset_instrument((*doc)["instrument"])) preset.instrument = std::move(*instrument);
    return preset;
}

// The preset's strip on a track: its own VCA, routes, record arm and (when
// the sizes differ) pan stay.
void apply_preset(Track& t, const Preset& preset) {
    // Works on a copy, because one preset is applied to several tracks, and twice to a track that
    // changes.
    model::Mixer mixer = preset.mixer;
    mixer.vca = t.mixer.vca;
    // Moving out of `t.mixer` is fine here, since the whole mixer is replaced a few lines below;
    // nothing may read the old input, output or pan in between.
    mixer.input = std::move(t.mixer.input);
    mixer.output = std::move(t.mixer.output);
    mixer.record_arm = t.mixer.record_arm;
    // The number of pan values belongs to the track's width, which a preset does not change. A
    // preset with two values on a track with one keeps the track's pan; with equal sizes the
    // preset's pan is taken.
    if (mixer.pan.size() != t.mixer.pan.size()) mixer.pan = std::move(t.mixer.pan);
    t.mixer = std::move(mixer);
    // The instrument goes to instrument tracks only; other kinds take just the mixer from a preset
    // saved on one.
    if (t.kind == TrackKind::Instrument && preset.instrument) t.instrument = preset.instrument;
}

// Applies a preset file to the targets in two passes: the first works out on copies which tracks
// would change, the second writes those. A failed read or a preset that changes nothing leaves the
// session untaken.
CommandResult track_load_preset(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> path = arg_str(args, "path");
    if (!path) return bad_params_error(spec.name, "`path` required");
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto preset = read_preset(*path);
    if (!preset) return fail_with(preset);

    // Against what the tracks' plug-ins run now, not what the session last
    // stored of them: a preset whose state one of them runs already changes
    // nothing there, one whose state only the stored record holds sets it.
    const Session& now = *engine.session();
    // Whole copies of the tracks, because the live plug-in states are filled into them and the
    // snapshot must stay as it is.
    std::vector<Track> running;
    for (const std::uint64_t id : *targets)
        if (const Track* t = now.track_by_id(id)) running.push_back(*t);
    take_live_plugin_states(running);
    std::vector<Track> changed;
    for (const Track& t : running) {
        Track applied = t;
        apply_preset(applied, *preset);
        // Compares with the running state, so a track that already sounds like the preset is left
        // out and keeps its stored record.
        if (applied == t) continue;
        // What the preset leaves (an instrument it has none for) stays the
        // record it was.
        applied = *now.track_by_id(t.id);
        // Applied a second time, now to the stored track: the first result carried the live
        // states, and storing it would also have written those parts that the preset does not set.
        apply_preset(applied, *preset);
        changed.push_back(std::move(applied));
    }
    if (!changed.empty()) {
        Session& s = engine.session_mut();
        for (Track& applied : changed) *s.track_mut(applied.id) = std::move(applied);
    }
    // Lists the targets as given, including those the preset did not change.
    return Json{{"tracks", *targets}};
}

// ---- insert bypass and send mute by group ------------------------------------------------------

// `bypass_matching_inserts`: the row's slot or category test over the
// occupied insert slots of the targets. Errors name `track.bypass_inserts`.
CommandResult bypass_matching_inserts(Engine& engine, const Json& args, const CommandSpec& spec) {
    constexpr std::string_view family = "track.bypass_inserts";
    auto targets = required_tracks(engine, family, args);
    if (!targets) return fail_with(targets);
    // One handler serves all the bypass rows, and the row's name picks the test. A new row with
    // this handler therefore also needs a test under its name in `bypass_insert_test`, or it ends
    // in this internal error.
    const std::optional<InsertSlotTest> test = bypass_insert_test(spec.name);
    if (!test) return std::unexpected(CommandError::internal(spec.name, "no insert test for this row"));

    const Session& now = *engine.session();
    // The matching slots of each track, found once on the snapshot and used again for the write.
    // The indices stay good because nothing between the two changes an insert list.
    std::vector<std::pair<std::uint64_t, std::vector<std::size_t>>> matches;
    bool any_on = false;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        if (!t) continue;
        std::vector<std::size_t> slots = insert_slots_matching(t->mixer.inserts, *test);
        // The slots are dereferenced without a check, here and below, so `insert_slots_matching`
        // must return occupied ones only.
        for (const std::size_t i : slots) any_on = any_on || !t->mixer.inserts[i]->bypass;
        matches.emplace_back(id, std::move(slots));
    }
    const Json* given = arg_member(args, "bypass");
    // Without a boolean the group moves together: if one matching insert is still on, all get
    // bypassed, otherwise all come back on. With bypass states on, off, on, the first call
    // bypasses the second insert and the next call clears all three. With no match the value is
    // false.
    const bool value = given && given->is_boolean() ? given->get<bool>() : any_on;

    std::uint64_t count = 0;
    std::vector<std::size_t> changes;
    for (std::size_t m = 0; m < matches.size(); ++m) {
        const auto& [id, slots] = matches[m];
        // Counts the matching inserts, whether or not their state has to change.
        count += slots.size();
        const Track& t = *now.track_by_id(id);
        // Tracks whose matching inserts already have the value stay out of `changes` and are not
        // taken for change.
        if (std::any_of(slots.begin(), slots.end(), [&](std::size_t i) { return t.mixer.inserts[i]->bypass != value; }))
            changes.push_back(m);
    }
    if (!changes.empty()) {
        Session& s = engine.session_mut();
        for (const std::size_t m : changes) {
            Track& changed = *s.track_mut(matches[m].first);
            for (const std::size_t i : matches[m].second) changed.mixer.inserts[i]->bypass = value;
        }
    }
    return Json{{"bypass", value}, {"inserts", count}};
}

// `mute_send_range`: the occupied send slots first..last of the targets.
// Errors name `track.mute_sends`.
CommandResult mute_send_range(Engine& engine, const Json& args, std::size_t first, std::size_t last) {
    constexpr std::string_view family = "track.mute_sends";
    auto targets = required_tracks(engine, family, args);
    if (!targets) return fail_with(targets);
    // Walks the occupied send slots from `first` to `last`, both included, and stops at the end of
    // a shorter list: with three slots, 0..4 visits 0, 1 and 2. The same walk serves the test, the
    // count and the write, so they agree on the slots.
    const auto in_range = [&](const Track& t, auto visit) {
        for (std::size_t i = first; i <= last && i < t.mixer.sends.size(); ++i)
            if (t.mixer.sends[i]) visit(i);
    };
    const Session& now = *engine.session();
    bool any_on = false;
    for (const std::uint64_t id : *targets)
        if (const Track* t = now.track_by_id(id))
            in_range(*t, [&](std::size_t i) { any_on = any_on || !t->mixer.sends[i]->mute; });
    const Json* given = arg_member(args, "mute");
    // The rule of the insert bypass: one unmuted send in the range makes the toggle mute the
    // group, and only a fully muted group is unmuted.
    const bool value = given && given->is_boolean() ? given->get<bool>() : any_on;

    std::uint64_t count = 0;
    Ids changes;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        if (!t) continue;
        bool differs = false;
        in_range(*t, [&](std::size_t i) {
            ++count;
            differs = differs || t->mixer.sends[i]->mute != value;
        });
        // A track goes in once, when at least one send in the range differs, even if the target
        // list names it twice.
        if (differs && std::find(changes.begin(), changes.end(), id) == changes.end()) changes.push_back(id);
    }
    if (!changes.empty()) {
        Session& s = engine.session_mut();
        for (const std::uint64_t id : changes) {
            Track& changed = *s.track_mut(id);
            // `in_range` takes its track as const, so the write goes through the captured
            // `changed` and not through the walk's own reference.
            in_range(changed, [&](std::size_t i) { changed.mixer.sends[i]->mute = value; });
        }
    }
    return Json{{"mute", value}, {"sends", count}};
}

// Slots are counted from 0, so A to E are 0 to 4; `last` is included.
CommandResult track_mute_sends_ae(Engine& engine, const Json& args, const CommandSpec&) {
    return mute_send_range(engine, args, 0, 4);
}

CommandResult track_mute_sends_fj(Engine& engine, const Json& args, const CommandSpec&) {
    return mute_send_range(engine, args, 5, 9);
}

// ---- MIDI real-time properties -------------------------------------------------------------------

std::string rtp_prefix(std::uint64_t id) { return fmt::format("rtp.{}.", id); }

// Reads one property from `edit.values`, under a key such as `rtp.7.velocity`. A property that is
// missing or not finite gives the fallback, so the clamps in the caller never see a NaN.
double rtp_value(const Session& s, std::uint64_t id, std::string_view name, double fallback) {
    const auto it = s.edit.values.find(rtp_prefix(id) + std::string(name));
    return it != s.edit.values.end() && std::isfinite(it->second) ? it->second : fallback;
}

bool has_rtp_values(const Session& s, std::uint64_t id) {
    // The prefix ends in a dot, which keeps track 1 (`rtp.1.`) from matching the keys of track 12
    // (`rtp.12.`).
    const std::string prefix = rtp_prefix(id);
    // The keys are sorted, and any key with the prefix sorts at or after the prefix itself, ahead
    // of other later keys. So looking at the first one found is enough.
    const auto first = s.edit.values.lower_bound(prefix);
    return first != s.edit.values.end() && first->first.starts_with(prefix);
}

// Writes the stored velocity, transpose, delay and duration into the notes of each target's active
// playlist and then drops them. Other playlists are not touched.
CommandResult track_write_midi_rtp(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    // Counts the notes of all the targets' active playlists, also of tracks that have no stored
    // property and stay unchanged.
    std::uint64_t notes = 0;
    Ids stored;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        // A track that reaches `stored` has an active playlist; the write below relies on this
        // when it dereferences `active()`.
        if (!t || !t->active()) continue;
        for (const model::Clip& clip : t->active()->clips)
            if (const auto* midi = std::get_if<model::MidiContent>(&clip.content)) notes += midi->sequence.notes.size();
        // Without a stored property every note keeps its values.
        if (has_rtp_values(now, id) && std::find(stored.begin(), stored.end(), id) == stored.end()) stored.push_back(id);
    }
    if (stored.empty()) return Json{{"notes", notes}};

    Session& s = engine.session_mut();
    for (const std::uint64_t id : stored) {
        // Clamped first and then cut to a whole number, so the conversion stays in range: 2.9
        // becomes 2 and 500 becomes 127.
        const auto velocity = base::trunc_to_i64(std::clamp(rtp_value(s, id, "velocity", 0), -127.0, 127.0));
        const auto transpose = base::trunc_to_i64(std::clamp(rtp_value(s, id, "transpose", 0), -127.0, 127.0));
        const auto delay = base::trunc_to_i64(std::clamp(rtp_value(s, id, "delay", 0), -1e7, 1e7));
        // A percentage, with 100 as the neutral value and therefore as the fallback; the other
        // three are offsets and fall back to 0.
        const double duration = std::clamp(rtp_value(s, id, "duration", 100), 1.0, 1000.0);
        // With all four neutral the notes are not taken for change, but the stored values are
        // still removed below.
        if (velocity != 0 || transpose != 0 || delay != 0 || duration != 100) {
            for (model::Clip& clip : s.track_mut(id)->active()->clips.mut()) {
                auto* midi = std::get_if<model::MidiContent>(&clip.content);
                if (!midi) continue;
                for (model::Note& note : midi->sequence.notes) {
                    // The sum is made in 64 bits and clamped before it is narrowed, so it cannot
                    // wrap: 100 + 60 gives 127. The lower limit is 1 because in MIDI a note-on
                    // with velocity 0 means note-off.
                    note.velocity = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.velocity + velocity, 1, 127));
                    note.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.pitch + transpose, 0, 127));
                    // 480 at 50 percent becomes 240. A length of 1 at 10 percent would round to 0,
                    // and the limit below keeps it at 1, so no note loses its length.
                    const double length = static_cast<double>(note.length) * duration / 100.0;
                    note.length = std::max<std::int64_t>(base::round_to_i64(length), 1);
                    // The addition saturates instead of overflowing, and a note is not moved
                    // before the clip's zero: start 100 with delay -250 gives 0.
                    note.start = std::max<std::int64_t>(base::sat_add(note.start, delay), 0);
                }
                // Sorted again because the clamps can make starts or pitches equal that differed
                // before, which can change the order of the notes.
                midi->sequence.sort();
            }
        }
        const std::string prefix = rtp_prefix(id);
        // The properties are in the notes now; left stored, they would be applied a second time by
        // the next call.
        s.edit.values.erase_if([&](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    return Json{{"notes", notes}};
}

// ---- trim and VCA coalescing -----------------------------------------------------------------------

std::optional<std::size_t> lane_index(const Track& t, const AutoParam& param) {
    // The first lane for the parameter wins. An index is returned instead of a pointer because the
    // callers take the lane list for change afterwards, and an index outlives that.
    for (std::size_t i = 0; i < t.automation.size(); ++i)
        if (t.automation[i].param == param) return i;
    return std::nullopt;
}

// `fold_lane_into_volume`: adds the other curve (or, without points, the
// other level) into the track's volume automation; without any point at all
// the other level goes into the static volume.
void fold_lane_into_volume(Track& t, std::span<const model::AutomationPoint> other, float other_db) {
    // `other` must not point into this track's own lanes, since the lanes are rewritten at the
    // end. The callers see to this by moving the trim points out or copying the master's points
    // first.
    const AutoParam volume = AutoParam::volume();
    const std::optional<std::size_t> own_at = lane_index(std::as_const(t), volume);
    const AutomationLane* own = own_at ? &std::as_const(t.automation)[*own_at] : nullptr;
    // A view of the present points, valid until the lane list is taken for change. A missing lane
    // and one without points look the same from here on, except for where the result is stored.
    const std::span<const model::AutomationPoint> mine =
        own ? std::span<const model::AutomationPoint>(own->points) : std::span<const model::AutomationPoint>();

    // Both lists are sorted: a merge keeps each position once.
    std::vector<std::int64_t> positions;
    positions.reserve(other.size() + mine.size());
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < other.size() || b < mine.size()) {
        // Takes the smaller position, and on a tie the other curve's. With other at 0 and 480 and
        // mine at 480 and 960, the result is 0, 480, 960.
        const bool take_other = b >= mine.size() || (a < other.size() && other[a].at <= mine[b].at);
        const std::int64_t p = take_other ? other[a].at : mine[b].at;
        if (take_other) ++a;
        // Steps past my point at this position: the one just taken, or the partner of a tie.
        // Without it the tied position would come up again.
        if (b < mine.size() && mine[b].at == p) ++b;
        // Drops a position that occurs more than once within one list.
        if (positions.empty() || positions.back() != p) positions.push_back(p);
    }
    // Neither curve has a point, so two fixed levels are added: a track at -6 dB with -3 dB folded
    // in ends at -9 dB. No lane is created.
    if (positions.empty()) {
        t.mixer.volume_db = std::clamp(t.mixer.volume_db + other_db, model::volume_min_db, model::volume_max_db);
        return;
    }
    std::vector<float> own_values;
    // Both curves are sampled at each merged position, so that a point of one meets the value the
    // other has there. A track without points counts as constant at its static volume.
    if (own && !own->points.empty()) own->values_at(positions, t.mixer.volume_db, own_values);
    else own_values.assign(positions.size(), t.mixer.volume_db);
    std::vector<float> other_values;
    if (!other.empty()) {
        const AutomationLane other_lane{volume, {other.begin(), other.end()}, true};
        other_lane.values_at(positions, other_db, other_values);
    } else {
        other_values.assign(positions.size(), other_db);
    }

    AutomationLane result{volume, {}, true};
    result.points.reserve(positions.size());
    // Adding decibels multiplies the gains, which is how the two stages acted one after the other.
    // A static volume of -6 with a curve of -3 and then 0 gives points at -9 and -6.
    for (std::size_t i = 0; i < positions.size(); ++i) result.append_point(positions[i], own_values[i] + other_values[i]);
    auto& lanes = t.automation.mut();
    // Only the points of an existing lane are replaced; its other settings stay. Without a lane
    // the new one is added, even if the curve came entirely from `other`.
    if (own_at) lanes[*own_at].points = std::move(result.points);
    else lanes.push_back(std::move(result));
}

// Adds each target's trim curve to its volume automation and removes the trim. Every target is
// checked before the first is changed, so a refusal for one leaves none half done.
CommandResult track_coalesce_trim(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    if (std::none_of(targets->begin(), targets->end(), [&](std::uint64_t id) {
            const Track* t = now.track_by_id(id);
            return t && has_trim_lane(*t);
        }))
        return Json{{"tracks", 0}};
    // The trim plays in every mode; the volume lane it goes into must too.
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        const AutomationLane* trim = t ? t->automation_lane(AutoParam::trim()) : nullptr;
        // A trim lane without points adds nothing to the volume, so it does not matter whether the
        // volume lane would play.
        if (!trim || trim->points.empty()) continue;
        if (auto why = volume_lane_unplayed(*t, targets->size() > 1)) return bad_params_error(spec.name, *why);
    }
    Session& s = engine.session_mut();
    std::uint64_t count = 0;
    for (const std::uint64_t id : *targets) {
        const Track* found = std::as_const(s).track_by_id(id);
        // Read from the session being changed: a track that was already handled has no trim lane
        // any more and is passed over.
        if (!found || !has_trim_lane(*found)) continue;
        Track& t = *s.track_mut(id);
        const std::optional<std::size_t> trim = lane_index(std::as_const(t), AutoParam::trim());
        // The lane goes anyway: its points are moved out before the volume
        // lane changes.
        std::vector<model::AutomationPoint> points;
        if (trim) points = std::move(t.automation.mut()[*trim].points);
        if (!points.empty()) {
            // The level 0 dB changes nothing; the points carry the whole trim.
            fold_lane_into_volume(t, points, 0.0f);
            // Counts the tracks whose volume really took up a trim. A lane without points is
            // removed below but does not count.
            ++count;
        }
        remove_trim_lanes(t.automation.mut());
    }
    return Json{{"tracks", count}};
}

// Adds the level or volume curve of each VCA master to its members and then sets the master back
// to neutral. The assignment to the VCA stays, so the members can still be moved together
// afterwards.
CommandResult track_coalesce_vca(Engine& engine, const Json& args, const CommandSpec& spec) {
    // `target_tracks` is used instead of `required_tracks` because an empty list is allowed here
    // and stands for every VCA that `vca_track_ids` finds. A list that has tracks but no VCA among
    // them is an error.
    auto targets = target_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    Ids vcas;
    if (targets->empty()) {
        vcas = vca_track_ids(now);
    } else {
        for (const std::uint64_t id : *targets)
            if (const Track* t = now.track_by_id(id); t && t->kind == TrackKind::Vca) vcas.push_back(id);
    }
    if (vcas.empty()) return bad_params_error(spec.name, "select a VCA master");
    // The master's lane goes into its members' lanes: each must be one its
    // track hears (a member's lane is written when either has points).
    for (const std::uint64_t vca : vcas) {
        const Track* master = now.track_by_id(vca);
        if (!master) continue;
        const AutomationLane* lane = master->automation_lane(AutoParam::volume());
        const bool master_points = lane && !lane->points.empty();
        // Without points the master's automation has nothing to contribute and only its static
        // level is folded, so the state of its lane does not matter.
        if (master_points)
            if (auto why = volume_lane_unplayed(*master, true)) return bad_params_error(spec.name, *why);
        for (const std::uint64_t id : vca_member_ids(now, vca)) {
            const Track& member = *now.track_by_id(id);
            const AutomationLane* own = member.automation_lane(AutoParam::volume());
            // With points on neither side the fold changes the member's static volume and writes
            // no lane, so there is nothing to check.
            if (!master_points && !(own && !own->points.empty())) continue;
            if (auto why = volume_lane_unplayed(member, true)) return bad_params_error(spec.name, *why);
        }
    }

    Session& s = engine.session_mut();
    Json out = Json::array();
    for (const std::uint64_t vca : vcas) {
        // Read from the session being changed, so that what an earlier master in the list may have
        // folded into this one is passed on with it.
        const Track* master = std::as_const(s).track_by_id(vca);
        if (!master) continue;
        const AutomationLane* lane = master->automation_lane(AutoParam::volume());
        // A copy, because tracks are taken for change in the loop below while these points are
        // still being read for each member.
        const std::vector<model::AutomationPoint> points = lane ? lane->points : std::vector<model::AutomationPoint>{};
        const float level = master->mixer.volume_db;
        const Ids members = vca_member_ids(s, vca);
        for (const std::uint64_t id : members) fold_lane_into_volume(*s.track_mut(id), points, level);
        // The master goes neutral once its members carry its share; otherwise it would count
        // twice. A member at -6 dB under a master at -3 dB ends at -9 dB, with the master at 0.
        Track& reset = *s.track_mut(vca);
        // Looked up on the const view first, so that the lanes are not taken for change when there
        // is no volume lane to remove.
        if (lane_index(std::as_const(reset), AutoParam::volume()))
            reset.automation.erase_if([](const AutomationLane& l) { return l.param == AutoParam::volume(); });
        reset.mixer.volume_db = 0;
        out.push_back(Json{{"members", members}, {"vca", vca}});
    }
    return Json{{"coalesced", std::move(out)}};
}

// Writes one trim level over a time range on each target. Arguments are checked in the order
// targets, range, level, and nothing is taken for change until all three hold.
CommandResult track_trim_automation_write(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto range = range_arg(engine, spec.name, args);
    if (!range) return fail_with(range);
    // An empty range and a reversed one are both refused.
    if (range->start >= range->end) return bad_params_error(spec.name, "the selection is empty");
    const Json* given = arg_member(args, "db");
    if (!given || !given->is_number() || !std::isfinite(given->get<double>()))
        return bad_params_error(spec.name, "`db` required");
    // The level is clamped rather than refused, and the answer returns the clamped value, so the
    // caller sees what was written.
    const auto db =
        static_cast<float>(std::clamp(given->get<double>(), double(model::volume_min_db), double(model::trim_max_db)));

    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        if (!std::as_const(s).track_by_id(id)) continue;
        // The last argument is 0 dB, a trim that leaves the volume as it is; `track_coalesce_trim`
        // uses the same neutral level in its fold.
        s.track_mut(id)->automation_lane_mut(AutoParam::trim()).write_range(range->start, range->end, db, 0.0f);
    }
    return Json{{"db", db}};
}

// ---- target and recent playlists ---------------------------------------------------------------------

std::string target_key(std::uint64_t id) { return fmt::format("playlist.target.{}", id); }
// Target and recent playlist live side by side in `edit.values`, each under its own prefix and the
// track's id, for example `playlist.recent.7`.
std::string recent_key(std::uint64_t id) { return fmt::format("playlist.recent.{}", id); }

// A stored index: finite and not negative, the fraction dropped, saturating.
std::optional<std::uint64_t> stored_index(const Session& s, const std::string& key) {
    const auto it = s.edit.values.find(key);
    // A negative or non-finite value counts as nothing stored, so -1 gives no index while 2.7
    // gives 2.
    if (it == s.edit.values.end() || !std::isfinite(it->second) || it->second < 0) return std::nullopt;
    // As a double this literal is 2 to the power of 64, one more than the largest index.
    // Converting a value that high to an integer is undefined, so it must be caught before the
    // cast.
    if (it->second >= 18446744073709551615.0) return base::u64_max;
    return static_cast<std::uint64_t>(it->second);
}

// Stores for each target which playlist is its target playlist: the given `index`, or the track's
// active one when no usable index came.
CommandResult track_designate_target_playlist(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Json* given = arg_member(args, "index");
    std::optional<std::uint64_t> index;
    if (given && given->is_number_unsigned()) index = given->get<std::uint64_t>();
    // JSON keeps signed and unsigned integers apart, so a non-negative number stored as signed
    // needs its own test. Negative, fractional and non-numeric values leave `index` empty.
    if (given && given->is_number_integer() && !given->is_number_unsigned() && given->get<std::int64_t>() >= 0)
        index = static_cast<std::uint64_t>(given->get<std::int64_t>());

    const Session& now = *engine.session();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chosen;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        if (!t) continue;
        const std::uint64_t i = index.value_or(t->active_playlist);
        // One track without that playlist refuses the whole command. The choices are collected
        // first, so none has been stored by then.
        if (i >= t->playlists.size()) return bad_params_error(spec.name, "no such playlist");
        chosen.emplace_back(id, i);
    }
    Session& s = engine.session_mut();
    Json out = Json::array();
    for (const auto& [id, i] : chosen) {
        s.edit.values.insert_or_assign(target_key(id), static_cast<double>(i));
        out.push_back(Json{{"target", i}, {"track", id}});
    }
    return Json{{"tracks", std::move(out)}};
}

// Shows playlist `index` on the track, remembering the one shown before.
void show_playlist(Session& s, std::uint64_t id, std::uint64_t index) {
    // The caller must have checked `index` against the track's playlists; it is stored here as it
    // comes.
    Track& t = *s.track_mut(id);
    // Must come before the switch, which overwrites the index to remember. This is what makes the
    // recent toggle go back and forth: active 0 with recent 2 becomes active 2 with recent 0.
    s.edit.values.insert_or_assign(recent_key(id), static_cast<double>(t.active_playlist));
    t.active_playlist = index;
}

CommandResult track_show_target_playlist(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> switches;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        const auto target = target_playlist(now, id);
        // A target that is already shown is skipped on purpose: switching to it would store the
        // active playlist as its own recent one and lose the one to go back to. The bound is
        // needed because the index was stored earlier and the list may have become shorter.
        if (t && target && *target < t->playlists.size() && *target != t->active_playlist)
            switches.emplace_back(id, *target);
    }
    if (!switches.empty()) {
        Session& s = engine.session_mut();
        for (const auto& [id, index] : switches) show_playlist(s, id, index);
    }
    // The number of tracks that switched, which can be 0 without being an error.
    return Json{{"shown", switches.size()}};
}

// Swaps each target's active playlist with the one remembered by `show_playlist`. Each track goes
// by its own memory; one that has none yet stays as it is.
CommandResult track_toggle_recent_playlist(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    const Session& now = *engine.session();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> switches;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        const auto recent = stored_index(now, recent_key(id));
        // As with the target playlist, an index that no longer exists or is already shown is
        // passed over, and the remembered one is kept.
        if (t && recent && *recent < t->playlists.size() && *recent != t->active_playlist)
            switches.emplace_back(id, *recent);
    }
    if (!switches.empty()) {
        Session& s = engine.session_mut();
        for (const auto& [id, index] : switches) show_playlist(s, id, index);
    }
    return Json{{"toggled", switches.size()}};
}

// ---- the table -------------------------------------------------------------------------------------------

constexpr CommandSpec track_utility_rows[] = {
    {.name = "track.object", .title = "Object / Bed", .args = "{tracks?, object?: bool} — routes the tracks as immersive objects (true) or to the bed; toggles when `object` is omitted", .check = &needs_selection, .handler = &track_object, .journal = true, .undoable = true},
    {.name = "track.convert_aux_to_folder", .title = "Convert Aux to Routing Folder", .menu = "Track", .args = "{tracks?} — aux inputs become routing folders; tracks feeding their input bus become members", .check = &needs_selection, .handler = &track_convert_aux_to_folder, .journal = true, .undoable = true},
    {.name = "track.extract_midi", .title = "Extract MIDI to New Track", .menu = "Track", .args = "{tracks?} — copies the MIDI clips of each MIDI/instrument track to a new MIDI track", .check = &needs_selection, .handler = &track_extract_midi, .journal = true, .undoable = true},
    {.name = "track.save_preset", .title = "Save Track Preset...", .menu = "Track", .args = "{path, track?} — writes the track's type, width, mixer, inserts, sends and instrument as JSON", .check = &needs_selection, .handler = &track_save_preset, .journal = true},
    {.name = "track.load_preset", .title = "Load Track Preset", .args = "{path, tracks?} — applies a saved track preset's mixer, inserts, sends and instrument", .check = &needs_selection, .handler = &track_load_preset, .journal = true, .undoable = true},
    {.name = "track.bypass_inserts_ae", .title = "Inserts A-E", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_inserts_fj", .title = "Inserts F-J", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_eq", .title = "EQ", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool} — EQ plug-ins only", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_dynamics", .title = "Dynamics", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_reverb", .title = "Reverb", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_delay", .title = "Delay", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.bypass_modulation", .title = "Modulation", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &bypass_matching_inserts, .journal = true, .undoable = true},
    {.name = "track.mute_sends_ae", .title = "Sends A-E", .menu = "Track > Mute Sends", .args = "{tracks?, mute?: bool} (toggles when omitted)", .check = &needs_selection, .handler = &track_mute_sends_ae, .journal = true, .undoable = true},
    {.name = "track.mute_sends_fj", .title = "Sends F-J", .menu = "Track > Mute Sends", .args = "{tracks?, mute?: bool} (toggles when omitted)", .check = &needs_selection, .handler = &track_mute_sends_fj, .journal = true, .undoable = true},
    {.name = "track.write_midi_rtp", .title = "Write MIDI Real-Time Properties", .menu = "Track", .args = "{tracks?} — writes the track's real-time properties (velocity, transpose, duration, delay) into its notes and resets them", .check = &needs_selection, .handler = &track_write_midi_rtp, .journal = true, .undoable = true},
    {.name = "track.trim_automation_write", .title = "Write Trim Automation", .args = "{tracks?, start?, end?, db} — writes a relative volume trim (dB) over a range", .check = &needs_selection, .handler = &track_trim_automation_write, .journal = true, .undoable = true},
    {.name = "track.coalesce_trim", .title = "Coalesce Trim Automation", .menu = "Track", .args = "{tracks?} — adds trim automation into volume automation and removes the trim", .check = &needs_selection, .handler = &track_coalesce_trim, .journal = true, .undoable = true},
    {.name = "track.coalesce_vca", .title = "Coalesce VCA Controller Automation", .menu = "Track", .args = "{tracks?} — for selected VCA masters: folds VCA level/automation into every member's volume automation, then resets the VCA", .check = &needs_tracks, .handler = &track_coalesce_vca, .journal = true, .undoable = true},
    {.name = "track.designate_target_playlist", .title = "Designate as Target Playlist", .menu = "Track", .args = "{tracks?, index?} — the active playlist (or `index`) becomes the target for Copy/Move Selection to", .check = &needs_selection, .handler = &track_designate_target_playlist, .journal = true, .undoable = true},
    {.name = "track.show_target_playlist", .title = "Show Target Playlist", .menu = "Track", .args = "{tracks?} — makes the target playlist the main playlist", .check = &needs_selection, .handler = &track_show_target_playlist, .journal = true, .undoable = true},
    {.shortcut = "Ctrl+Alt+Shift+Left", .name = "track.toggle_recent_playlist", .title = "Toggle Recent Playlist", .menu = "Track", .args = "{tracks?} — swaps to the previously shown playlist", .check = &needs_selection, .handler = &track_toggle_recent_playlist, .journal = true, .undoable = true},
};

}  // namespace

// The rows have static storage, so the returned span stays valid for the whole run.
std::span<const CommandSpec> track_utility_commands() { return track_utility_rows; }

}  // namespace wavelark::engine
