// The track commands: creating, duplicating and deleting tracks, groups and
// folders, routing, inserts and sends as a whole, playlists, split into mono,
// commit and bounce. The property and state handlers are in track_state.cpp.
//
// Every handler reads and checks its arguments on the current snapshot
// first and takes the session for change only when nothing can fail any
// more, so a refused command leaves even the revision alone.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "track_family.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::ChannelFormat;
using model::Session;
using model::Track;
using model::TrackKind;

using Ids = std::vector<std::uint64_t>;

Json ids_json(const Ids& ids) { return Json(ids); }

// A plain walk in track order. The position holds only until tracks are added, removed or moved,
// so code that inserts has to look it up again.
std::optional<std::size_t> track_index(const Session& s, std::uint64_t id) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        if (s.tracks[i].id == id) return i;
    return std::nullopt;
}

// track_group takes this count to pick the colour of a new group.
std::size_t non_master_count(const Session& s) {
    return static_cast<std::size_t>(
        std::count_if(s.tracks.begin(), s.tracks.end(), [](const Track& t) { return t.kind != TrackKind::Master; }));
}

// Whether the edit state holds any per-clip setting at all. When it holds
// none, a copied clip has nothing to take over, which spares a lookup per
// clip on large copies.
bool has_clip_settings(const Session& s) {
    // compare looks at no more than prefix.size() characters of the key and copes with shorter
    // ones: "clip" against "clip_fx." is simply unequal.
    const auto starts = [](const std::string& key, std::string_view prefix) {
        return key.compare(0, prefix.size(), prefix) == 0;
    };
    // One hit is enough for a yes. A new kind of per-clip setting has to be added to these
    // prefixes; otherwise, in a session that holds only that kind, copies would get plain new ids
    // and lose it.
    for (const auto& [key, value] : s.edit.values)
        if (starts(key, "clip_fx.") || starts(key, "clip.bpm.") || starts(key, "clip.pitch.")) return true;
    for (const std::string& key : s.edit.flags)
        if (starts(key, "clip_fx.bypass.")) return true;
    return false;
}

// Gives every clip of the list the next id, in list order, with the
// settings of the clip it was copied from.
void fork_clip_ids(Session& s, std::vector<model::Clip>& clips, bool settings) {
    // The clip must still carry the id of its source here, since that is how fork_clip_id knows
    // whose settings to take. Run this on the copied list, once, before anything else changes the
    // ids.
    for (model::Clip& clip : clips) clip.id = settings ? s.fork_clip_id(clip.id) : s.alloc_id();
}

// ---- track.new, track.create_click ----------------------------------------------

CommandResult track_new(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Out-of-range counts are pulled in rather than refused: 0 or -3 makes one track, 500 makes
    // 128.
    const std::int64_t count = std::clamp<std::int64_t>(arg_i64_or(args, "count", 1), 1, 128);
    TrackKind kind = TrackKind::Audio;
    if (auto text = arg_str(args, "kind")) {
        auto parsed = model::parse_track_kind(*text);
        if (!parsed) return bad_params_error(spec.name, fmt::format("unknown kind `{}`", *text));
        kind = *parsed;
    }
    // The kind decides the default format: stereo for aux, master, instrument and folder tracks,
    // mono for the others. A `format` argument overrides it for every kind.
    ChannelFormat format = ChannelFormat::mono();
    if (kind == TrackKind::Aux || kind == TrackKind::Master || kind == TrackKind::Instrument ||
        kind == TrackKind::Folder)
        format = ChannelFormat::stereo();
    if (auto text = arg_str(args, "format")) {
        auto parsed = ChannelFormat::parse(*text);
        if (!parsed) return bad_params_error(spec.name, fmt::format("unknown format `{}`", *text));
        format = *parsed;
    }
    const std::optional<std::string> name = arg_str(args, "name");
    std::optional<bool> ticks;
    // Any text other than "ticks" means samples. Without the argument the optional stays empty and
    // the track keeps the timebase that add_track gave it.
    if (auto text = arg_str(args, "timebase")) ticks = *text == "ticks";
    const std::string instrument = arg_str(args, "instrument").value_or("subtractive_synth");

    // Kind and format have both been parsed by now, so a bad text has already returned without
    // touching the session.
    Session& s = engine.session_mut();
    Ids ids;
    for (std::int64_t n = 0; n < count; ++n) {
        const std::uint64_t id = s.add_track(kind, format, name);
        Track& track = *s.track_mut(id);
        if (ticks) track.ticks_timebase = *ticks;
        // `instrument` is read for every kind but used only here; for other kinds it is ignored.
        if (kind == TrackKind::Instrument) track.instrument = model::Insert::make(instrument);
        ids.push_back(id);
    }
    // A bus track returns a bus of its own name and format, so that a send
    // reaches it by that name; the busses take their ids after the tracks.
    if (kind == TrackKind::Aux)
        for (const std::uint64_t id : ids) {
            // The bus takes the name and format of the finished track rather than the `name`
            // argument, which may be absent.
            const Track& made = *std::as_const(s).track_by_id(id);
            const std::uint64_t bus = s.ensure_bus(made.name, made.format);
            s.track_mut(id)->mixer.input = model::Route::bus(bus);
        }
    // The new tracks replace the selection, so a following command without `tracks` can work on
    // them.
    s.edit.selected_tracks = ids;
    return Json{{"tracks", ids_json(ids)}};
}

// Takes no arguments: one mono aux track is made, and the click is switched on in the edit state
// in the same step.
CommandResult track_create_click(Engine& engine, const Json&, const CommandSpec&) {
    Session& s = engine.session_mut();
    const std::uint64_t id = s.add_track(TrackKind::Aux, ChannelFormat::mono(), std::string("Click"));
    s.track_mut(id)->comments = "click";
    s.edit.click = true;
    return Json{{"track", id}};
}

// ---- track.duplicate, track.delete ------------------------------------------------

CommandResult track_duplicate(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const bool playlists = arg_bool_or(args, "playlists", true);
    const bool automation = arg_bool_or(args, "automation", true);
    const bool inserts = arg_bool_or(args, "inserts", true);
    const bool sends = arg_bool_or(args, "sends", true);

    Session& s = engine.session_mut();
    // Asked once for the whole command, since the answer needs a walk over the edit values and
    // flags.
    const bool settings = has_clip_settings(s);
    Ids ids;
    for (const std::uint64_t source_id : *targets) {
        // Looked up afresh for each target, because every copy inserted so far has moved the
        // tracks behind it.
        const auto p = track_index(s, source_id);
        if (!p) continue;
        // A full copy by value, taken from the const view. It is changed on its own and joins the
        // session only at the insert below.
        Track copy = std::as_const(s.tracks)[*p];
        copy.id = s.alloc_id();
        copy.name = s.unique_track_name(copy.name + ".dup");
        for (model::Playlist& playlist : copy.playlists) {
            // Without `playlists` the copy keeps its playlists, with their names and its active
            // index, and loses just the clips in them.
            if (!playlists) {
                playlist.clips.clear();
                continue;
            }
            // mut() is called only when there are clips to renumber; an empty list is left alone.
            if (!playlist.clips.empty()) fork_clip_ids(s, playlist.clips.mut(), settings);
        }
        if (!automation) copy.automation.clear();
        // The slots are emptied, not removed, so the list keeps its length and a slot number means
        // the same on the copy. The sends below are treated alike.
        if (!inserts) std::fill(copy.mixer.inserts.begin(), copy.mixer.inserts.end(), std::nullopt);
        if (!sends) std::fill(copy.mixer.sends.begin(), copy.mixer.sends.end(), std::nullopt);
        // The id is noted before the copy is moved into the list.
        ids.push_back(copy.id);
        // Each copy goes directly behind its source. With A and B at 0 and 1, A.dup lands at 1 and
        // pushes B to 2, then B.dup lands at 3: A, A.dup, B, B.dup.
        const std::size_t at = std::min(*p + 1, s.tracks.size());
        s.tracks.insert(s.tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
    }
    s.edit.selected_tracks = ids;
    return Json{{"tracks", ids_json(ids)}};
}

CommandResult track_delete(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const auto targeted = [&](std::uint64_t id) {
        return std::find(targets->begin(), targets->end(), id) != targets->end();
    };

    Session& s = engine.session_mut();
    // Each removed track counts once, however often the targets name it.
    const std::size_t removed = s.tracks.erase_if([&](const Track& t) { return targeted(t.id); });
    // The removed ids also leave the selection and the group member lists. A group that loses its
    // last member stays, with an empty list.
    std::erase_if(s.edit.selected_tracks, targeted);
    for (model::Group& group : s.groups) std::erase_if(group.members, targeted);
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        // Tracks that sat in a deleted folder or under a deleted VCA survive and drop that link,
        // which would otherwise name a track that is gone. Only tracks with such a link are opened
        // for change.
        const Track& t = std::as_const(s.tracks)[i];
        const bool in_folder = t.folder && targeted(*t.folder);
        const bool in_vca = t.mixer.vca && targeted(*t.mixer.vca);
        if (!in_folder && !in_vca) continue;
        Track& member = s.tracks.mut(i);
        if (in_folder) member.folder.reset();
        if (in_vca) member.mixer.vca.reset();
    }
    return Json{{"deleted", removed}};
}

// ---- groups and folders ---------------------------------------------------------------

std::string letter_text(char32_t letter) {
    // Turns the group's char32_t letter into UTF-8, so that group_arg can compare it with the text
    // of an argument.
    std::string out;
    base::utf8_append(out, letter);
    return out;
}

// `group_arg`: a non-negative integer names the group with that id, a text
// the first group with that name or letter.
std::expected<std::uint64_t, CommandError> group_arg(const Engine& engine, std::string_view command,
                                                     const Json& args) {
    const Session& s = *engine.session();
    const Json* value = arg_member(args, "group");
    // JSON may hold a whole number as signed or unsigned, so both are accepted. A negative number,
    // a fraction or any other type ends in the error below.
    if (value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0))) {
        const auto id = value->get<std::uint64_t>();
        for (const model::Group& g : s.groups)
            if (g.id == id) return id;
    } else if (value && value->is_string()) {
        // Text is never read as an id: "5" looks for a group named 5. The list order decides
        // between matches, so an earlier group named "b" wins over a later one with the letter b.
        const auto& text = value->get_ref<const std::string&>();
        for (const model::Group& g : s.groups)
            if (g.name == text || letter_text(g.letter) == text) return g.id;
    }
    return bad_params_error(command, "unknown `group`");
}

CommandResult track_group(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> name = arg_str(args, "name");
    const bool edit = arg_bool_or(args, "edit", true);
    const bool mix = arg_bool_or(args, "mix", true);

    Session& s = engine.session_mut();
    model::Group group;
    group.id = s.alloc_id();
    // 'z' is the fallback. The loop below takes the first free letter from a to y, and when all 25
    // are in use the new group gets z, whether or not another group has it.
    group.letter = U'z';
    for (char32_t c = U'a'; c <= U'y'; ++c) {
        if (std::none_of(s.groups.begin(), s.groups.end(), [c](const model::Group& g) { return g.letter == c; })) {
            group.letter = c;
            break;
        }
    }
    // The size is read before the new group is added, so with two groups present the name is
    // "Group 3". After deletions the number can repeat a name; groups are told apart by id.
    group.name = name ? *name : fmt::format("Group {}", s.groups.size() + 1);
    // The targets are moved out here, so `targets` must not be used below this line.
    group.members = std::move(*targets);
    group.edit = edit;
    group.mix = mix;
    group.active = true;
    // The number of tracks picks the colour, and the remainder keeps the index inside the palette
    // when there are more tracks than colours.
    group.color = model::TRACK_PALETTE[non_master_count(s) % model::TRACK_PALETTE.size()];
    group.attributes = {"volume", "mute", "solo", "record"};
    s.groups.push_back(std::move(group));
    // The id is read back from the list because `group` has been moved from.
    return Json{{"group", s.groups.back().id}};
}

// Only the group entry goes; its member tracks are not touched.
CommandResult track_ungroup(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = group_arg(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    std::erase_if(engine.session_mut().groups, [&](const model::Group& g) { return g.id == *id; });
    return Json::object();
}

CommandResult track_group_toggle(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = group_arg(engine, spec.name, args);
    if (!id) return std::unexpected(std::move(id.error()));
    bool active = false;
    // group_arg has already found this id in the snapshot, so the loop is expected to meet it. The
    // answer carries the state after the flip.
    for (model::Group& g : engine.session_mut().groups) {
        if (g.id != *id) continue;
        g.active = !g.active;
        active = g.active;
        break;
    }
    return Json{{"active", active}};
}

CommandResult track_move_to_new_folder(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> name = arg_str(args, "name");

    Session& s = engine.session_mut();
    // The smallest position among the targets, found before the folder is added. It stays empty
    // when none of the ids is in the session, and the folder then goes to the front.
    std::optional<std::size_t> top;
    for (const std::uint64_t id : *targets)
        if (auto i = track_index(s, id); i && (!top || *i < *top)) top = i;
    // add_track chooses where the folder goes, so the block below moves it to the place of the
    // topmost target.
    const std::uint64_t folder = s.add_track(TrackKind::Folder, ChannelFormat::stereo(), name.value_or("Folder"));
    {
        auto& handles = s.tracks.handles();
        // The handle is moved rather than the track behind it. With targets at 2 and 4 of six
        // tracks and the folder added at 6, the folder ends at 2 and the targets at 3 and 5; they
        // are not gathered together.
        const auto at = *track_index(s, folder);
        auto handle = std::move(handles[at]);
        handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(at));
        // Bounded by the size after the erase, so the insert position is at most the end of the
        // list.
        const std::size_t place = std::min(top.value_or(0), handles.size());
        handles.insert(handles.begin() + static_cast<std::ptrdiff_t>(place), std::move(handle));
    }
    // The name is read back from the track, so the bus is named after what the folder is really
    // called.
    const std::string bus_name = std::as_const(s).track_by_id(folder)->name + " Bus";
    const std::uint64_t bus = s.ensure_bus(bus_name, ChannelFormat::stereo());
    // The folder listens to its bus, and the members sent to that bus below are summed through it.
    s.track_mut(folder)->mixer.input = model::Route::bus(bus);
    for (const std::uint64_t id : *targets) {
        if (id == folder || !std::as_const(s).track_by_id(id)) continue;
        Track& t = *s.track_mut(id);
        // A target that was in another folder leaves it, since a track holds one folder id.
        t.folder = folder;
        // Only a track that went to the main output is redirected. One that the user sent to a bus
        // or a hardware path keeps that output.
        if (t.mixer.output == model::Route::main()) t.mixer.output = model::Route::bus(bus);
    }
    return Json{{"folder", folder}, {"bus", bus}};
}

// ---- routing, inserts and sends -------------------------------------------------------------

// `route_tracks`: sets the input or output of the targets from a routing
// text. Errors are named after the family, `track.route`.
CommandResult route_tracks(Engine& engine, const Json& args, bool input) {
    // Used in place of a spec name, so input and output report their errors under the same
    // command.
    constexpr std::string_view family = "track.route";
    const std::string_view key = input ? "input" : "output";
    auto targets = required_tracks(engine, family, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> text = arg_str(args, key);
    if (!text) return bad_params_error(family, fmt::format("`{}` required", key));
    const bool create_bus = arg_bool_or(args, "create_bus", true);

    const Session& now = *engine.session();
    // Lower case is for comparing only. A new bus or a hardware route takes the text as it was
    // typed.
    const std::string lower = base::ascii_lower(*text);
    model::Route route = model::Route::none();
    std::optional<ChannelFormat> new_bus;
    // The tests run in a fixed order: none, main, output path, existing bus, new bus, hardware
    // name. An empty text clears the route.
    if (lower.empty() || lower == "none" || lower == "no input" || lower == "no output") {
        route = model::Route::none();
    } else if (lower == "main" || lower == "master" || lower == "out 1-2") {
        // These words come before the output paths, so "Out 1-2" gives the main route even when
        // the session has a path of that name.
        route = model::Route::main();
    } else if (auto path = std::find_if(now.outputs.begin(), now.outputs.end(),
                                        [&](const model::OutputPath& o) { return base::ascii_lower(o.name) == lower; });
               path != now.outputs.end()) {
        // An output path of the session is hardware, never a bus of its name.
        route = model::Route::hardware(path->name);
    } else if (const model::Bus* bus = now.bus_by_name(*text)) {
        // The route holds the id of the bus, not its name.
        route = model::Route::bus(bus->id);
    } else if (create_bus && !lower.starts_with("in ")) {
        // The first target decides the format for all of them: an aux track hands its own on, and
        // anything else gets a stereo bus. front() needs a target list that is not empty.
        const Track* first = now.track_by_id(targets->front());
        new_bus = first && first->kind == TrackKind::Aux ? first->format : ChannelFormat::stereo();
    } else {
        // Reached when `create_bus` is false or the text begins with "in ". "In 3" is thus kept as
        // a hardware name instead of becoming a bus.
        route = model::Route::hardware(*text);
    }

    Session& s = engine.session_mut();
    // Making the bus waits until here because the lookup above ran on the read-only snapshot. It
    // is made once, and every target shares it.
    if (new_bus) route = model::Route::bus(s.ensure_bus(*text, *new_bus));
    for (const std::uint64_t id : *targets) {
        if (!std::as_const(s).track_by_id(id)) continue;
        model::Mixer& mixer = s.track_mut(id)->mixer;
        (input ? mixer.input : mixer.output) = route;
    }
    return Json{{std::string(key), model::to_value(route)}};
}

CommandResult track_input(Engine& engine, const Json& args, const CommandSpec&) {
    return route_tracks(engine, args, true);
}

CommandResult track_output(Engine& engine, const Json& args, const CommandSpec&) {
    return route_tracks(engine, args, false);
}

CommandResult track_bypass_inserts(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    bool value = false;
    // A `bypass` that is not a boolean is treated like a missing one and toggles.
    if (const Json* given = arg_member(args, "bypass"); given && given->is_boolean()) {
        value = given->get<bool>();
    } else {
        // Toggle: bypass all unless every occupied slot already is.
        const Session& now = *engine.session();
        // One value is worked out for all targets together. With two tracks, one fully bypassed
        // and one with a single active insert, everything becomes bypassed; the next call finds no
        // active insert and turns them all back on.
        for (const std::uint64_t id : *targets) {
            const Track* t = now.track_by_id(id);
            if (!t) value = true;
            else
                for (const auto& slot : t->mixer.inserts)
                    if (slot && !slot->bypass) value = true;
        }
    }
    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        // A track whose occupied slots already have the value is skipped, so it is not opened for
        // change. Empty slots do not count.
        if (!t || std::none_of(t->mixer.inserts.begin(), t->mixer.inserts.end(),
                               [&](const auto& slot) { return slot && slot->bypass != value; }))
            continue;
        for (auto& slot : s.track_mut(id)->mixer.inserts)
            if (slot) slot->bypass = value;
    }
    return Json{{"bypass", value}};
}

CommandResult track_mute_sends(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    // Unlike the insert bypass this does not toggle: without `mute` the sends are muted, and only
    // an explicit false opens them again.
    const bool value = arg_bool_or(args, "mute", true);
    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        // The same test as for inserts: a track with no occupied send that differs from the value
        // is left alone.
        if (!t || std::none_of(t->mixer.sends.begin(), t->mixer.sends.end(),
                               [&](const auto& slot) { return slot && slot->mute != value; }))
            continue;
        for (auto& slot : s.track_mut(id)->mixer.sends)
            if (slot) slot->mute = value;
    }
    return Json{{"mute", value}};
}

// ---- playlists ---------------------------------------------------------------------------------

// `new_playlist`: appends an empty playlist or a copy of the active one to
// every target and makes it active. Errors are named `track.playlist_new`.
CommandResult new_playlist(Engine& engine, const Json& args, bool duplicate) {
    constexpr std::string_view family = "track.playlist_new";
    auto targets = required_tracks(engine, family, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::string> name = arg_str(args, "name");

    Session& s = engine.session_mut();
    // An empty new playlist copies no clips, so the search for settings is skipped.
    const bool settings = duplicate && has_clip_settings(s);
    for (const std::uint64_t id : *targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        if (!t) continue;
        model::Playlist playlist;
        // The number is the count after adding, padded to two digits: a track "Bass" with two
        // playlists gets "Bass.03". A given `name` is used as it is for every target.
        playlist.name = name ? *name : fmt::format("{}.{:02}", t->name, t->playlists.size() + 1);
        if (const model::Playlist* active = t->active(); duplicate && active && !active->clips.empty()) {
            // The clips go into a list of their own first, so the new ids never reach the clips of
            // the playlist being copied.
            std::vector<model::Clip> clips = active->clips;
            fork_clip_ids(s, clips, settings);
            playlist.clips = std::move(clips);
        }
        // The track is opened for change only now, after everything has been read through `t`,
        // which is not used again.
        Track& track = *s.track_mut(id);
        track.playlists.push_back(std::move(playlist));
        // The new playlist is the last one, so with three present the active index becomes 2.
        track.active_playlist = track.playlists.size() - 1;
    }
    return Json{{"tracks", ids_json(*targets)}};
}

CommandResult track_playlist_new(Engine& engine, const Json& args, const CommandSpec&) {
    return new_playlist(engine, args, false);
}

CommandResult track_playlist_duplicate(Engine& engine, const Json& args, const CommandSpec&) {
    return new_playlist(engine, args, true);
}

// A playlist index: a non-negative JSON integer, nothing else.
std::optional<std::uint64_t> index_arg(const Json& args, std::string_view key) {
    // 2 is accepted; -1, 2.0 and "2" are not. The sign test matters because a negative number read
    // as unsigned would turn into a huge index.
    const Json* given = arg_member(args, key);
    if (given && (given->is_number_unsigned() || (given->is_number_integer() && given->get<std::int64_t>() >= 0)))
        return given->get<std::uint64_t>();
    return std::nullopt;
}

CommandResult track_playlist_select(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::optional<std::uint64_t> index = index_arg(args, "index");
    // A valid `index` wins and `name` is then not read at all. A malformed index such as -1 counts
    // as absent, so the name gets its chance.
    const std::optional<std::string> name = index ? std::nullopt : arg_str(args, "name");

    // Every choice is found before anything changes.
    const Session& now = *engine.session();
    // Pairs of track id and playlist index. The same argument can lead to different positions on
    // different tracks when it is a name.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> choices;
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        if (!t) continue;
        std::optional<std::uint64_t> chosen;
        if (index && *index < t->playlists.size()) chosen = index;
        // The first playlist with that name is taken; `!chosen` ends the loop there.
        if (name)
            for (std::size_t i = 0; i < t->playlists.size() && !chosen; ++i)
                if (t->playlists[i].name == *name) chosen = i;
        // One target without a match refuses the whole command. With index 2, a track of three
        // playlists passes, but a second target with two stops both.
        if (!chosen) return bad_params_error(spec.name, "no such playlist");
        choices.emplace_back(id, *chosen);
    }
    Session& s = engine.session_mut();
    for (const auto& [id, chosen] : choices) s.track_mut(id)->active_playlist = chosen;
    return Json::object();
}

CommandResult track_playlist_delete_unused(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    Session& s = engine.session_mut();
    std::uint64_t deleted = 0;
    for (const std::uint64_t id : *targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        // A track whose active index points at no playlist is skipped, because there would be no
        // way to tell which one to keep.
        if (!t || !t->active() || t->playlists.size() == 1) continue;
        Track& track = *s.track_mut(id);
        // Counted before the list is emptied: four playlists add 3.
        deleted += track.playlists.size() - 1;
        // The active playlist is moved out first, since clear() would destroy it with the others.
        model::Playlist kept = std::move(track.playlists[track.active_playlist]);
        track.playlists.clear();
        track.playlists.push_back(std::move(kept));
        // The kept playlist is now the only one. An old index of 3 would point past the end of the
        // list.
        track.active_playlist = 0;
    }
    return Json{{"deleted", deleted}};
}

// `track.playlist_promote`: copies a range of an alternate playlist over the
// active one. Only the material under the placed clips is cleared.
CommandResult track_playlist_promote(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Two separate outcomes: an error when the argument cannot be resolved, and an empty optional
    // when no track was given, which is refused on the next line but one.
    auto track = track_arg(engine, spec.name, args, "track");
    if (!track) return std::unexpected(std::move(track.error()));
    if (!*track) return bad_params_error(spec.name, "`track` required");
    const std::optional<std::uint64_t> given = index_arg(args, "playlist");
    if (!given) return bad_params_error(spec.name, "`playlist` index required");
    const std::uint64_t chosen = *given;
    const auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(range.error());
    // An empty or reversed range is refused, so the length handed to the paste below is at least
    // 1.
    if (range->start >= range->end) return bad_params_error(spec.name, "give `start` and `end`");

    const Track* t = engine.session()->track_by_id(**track);
    if (!t) return bad_params_error(spec.name, "no track");
    // This check is what allows `chosen` to be set as the active index further down.
    if (chosen >= t->playlists.size()) return bad_params_error(spec.name, "no such playlist");
    const std::size_t active = t->active_playlist;
    if (chosen == active) return bad_params_error(spec.name, "that playlist is already active");
    // A damaged active index has nowhere to take the clips: report none
    // rather than ids that were never placed.
    if (!t->active()) return Json{{"clips", Json::array()}};

    Session& s = engine.session_mut();
    const auto [start, end] = *range;
    // copy_range is given a track but no playlist, so the alternate one is made active just for
    // that call.
    s.track_mut(**track)->active_playlist = chosen;
    const std::vector<model::Clip> copies = model::copy_range(s, **track, start, end);
    // The old index has to be back before the paste, or the clips would land in the alternate
    // playlist they came from.
    s.track_mut(**track)->active_playlist = active;
    // The clips are pasted at the start of the range they were copied from, so they keep their
    // place in time. The length is end minus start.
    const Ids placed = model::paste_clips(s, **track, start, copies, base::sat_sub(end, start), false);
    return Json{{"clips", ids_json(placed)}};
}

// ---- split into mono, commit and bounce -------------------------------------------------------

bool splits(const Track& t) { return t.kind == TrackKind::Audio && t.format != ChannelFormat::mono(); }

std::string channel_label(const ChannelFormat& format, std::uint64_t index) {
    // Stereo channels are called L and R; any other format counts from 1, so index 2 of a
    // six-channel track is "3".
    if (format == ChannelFormat::stereo() && index < 2) return index == 0 ? "L" : "R";
    return std::to_string(index + 1);
}

std::string source_name(const Session& s, std::uint64_t id) {
    for (const model::Source& source : s.sources)
        if (source.id == id) return source.name;
    // The fallback keeps names and error texts usable when the id matches no source.
    return "audio";
}

// The channels of a source held in memory (0 when it is only on disk).
std::size_t loaded_channels(const Session& s, std::uint64_t source) {
    const auto it = s.audio_map.find(source);
    // An entry without a buffer counts as not loaded, just like a missing entry.
    return it == s.audio_map.end() || !it->second ? 0 : it->second->channels.size();
}

CommandResult track_split_into_mono(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));

    // A channel that cannot be taken out would leave a track playing the
    // wrong one, so the command refuses before anything is made.
    const Session& now = *engine.session();
    for (const std::uint64_t id : *targets) {
        const Track* t = now.track_by_id(id);
        // Mono tracks and tracks that are not audio are passed over here and in the loop below, so
        // they raise no error and give no new tracks.
        if (!t || !splits(*t) || !t->active()) continue;
        const std::uint64_t channels = t->format.channel_count();
        // Channel 0 is left out because its clips keep the original source. For channel 1 a source
        // needs at least two loaded channels: one with a single channel gives 1 <= 1 and is
        // refused. Only the active playlist is looked at, since no other is copied.
        for (std::uint64_t i = 1; i < channels; ++i)
            for (const model::Clip& clip : t->active()->clips)
                if (const auto* audio = std::get_if<model::AudioContent>(&clip.content);
                    audio && loaded_channels(now, audio->source) <= i)
                    return bad_params_error(spec.name,
                                            fmt::format("`{}` is not loaded, so channel {} cannot be split off",
                                                        source_name(now, audio->source), channel_label(t->format, i)));
    }

    Session& s = engine.session_mut();
    const bool settings = has_clip_settings(s);
    Ids ids;
    for (const std::uint64_t id : *targets) {
        const Track* found = std::as_const(s).track_by_id(id);
        if (!found || !splits(*found)) continue;
        // A copy by value, because add_track below changes the track list while this track's name,
        // format and clips are still needed.
        const Track source = *found;
        const std::uint64_t channels = source.format.channel_count();
        for (std::uint64_t i = 0; i < channels; ++i) {
            const std::string label = channel_label(source.format, i);
            // One new mono track for each channel: a stereo "Drums" gives "Drums.L" and "Drums.R".
            // The original track stays in the session.
            const std::uint64_t new_id =
                s.add_track(TrackKind::Audio, ChannelFormat::mono(), fmt::format("{}.{}", source.name, label));
            std::vector<model::Clip> clips;
            if (const model::Playlist* active = source.active()) clips = active->clips;
            // Each channel's clips get ids of their own, so the L and R copies of one clip can be
            // edited separately.
            fork_clip_ids(s, clips, settings);
            // Maps an original source to the mono source made from it for this channel. Three
            // clips cut from one stereo recording share a single new "R" source instead of making
            // three. The map starts empty for every channel.
            std::map<std::uint64_t, std::uint64_t> channel_sources;
            for (model::Clip& clip : clips) {
                clip.name = fmt::format("{}.{}", clip.name, label);
                auto* audio = std::get_if<model::AudioContent>(&clip.content);
                // Clips without audio and all clips of channel 0 get the new name but keep their
                // content.
                if (i == 0 || !audio) continue;
                auto [slot, fresh] = channel_sources.try_emplace(audio->source, 0);
                if (fresh) {
                    // There is no test for a missing entry here: the check at the top of the
                    // command has already made sure that every source in these clips is loaded
                    // with enough channels.
                    const auto& decoded = std::as_const(s).audio_map.find(audio->source)->second;
                    audio_io::AudioBuffer one{{decoded->channels[i]}, s.sample_rate};
                    slot->second = add_source_named(s, fmt::format("{}.{}", source_name(s, audio->source), label),
                                                    std::move(one));
                }
                // From here on the clip plays the one-channel source. Its other audio settings are
                // unchanged.
                audio->source = slot->second;
            }
            Track& track = *s.track_mut(new_id);
            track.mixer.pan = {i == 0 ? -1.0f : 1.0f};
            // The channel is written counting from 0, unlike the label: the track called "R" says
            // source_channel=1.
            track.comments = fmt::format("source_channel={}", i);
            // active() is used without a test, so this relies on add_track giving a new track a
            // playlist.
            track.active()->clips = std::move(clips);
            ids.push_back(new_id);
        }
    }
    return Json{{"tracks", ids_json(ids)}};
}

// `track.commit` and `track.bounce`: one worker, errors named `track.commit`.
CommandResult track_commit(Engine& engine, const Json& args, const CommandSpec&) {
    auto targets = required_tracks(engine, "track.commit", args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    Ids ids;
    for (const std::uint64_t id : *targets) {
        // Each target is rendered by a call of its own, in the order given.
        auto made = commit_tracks(engine, id);
        if (!made) return std::unexpected(std::move(made.error()));
        // An error returns above; an empty optional is not an error but means that no track was
        // made, so the answer has no id for that target.
        if (*made) ids.push_back(**made);
    }
    return Json{{"tracks", ids_json(ids)}};
}

// ---- the table ---------------------------------------------------------------------------------

constexpr CommandSpec track_rows[] = {
    {.shortcut = "Cmd+Shift+N", .name = "track.new", .title = "New...", .menu = "Track", .args = "{count?: 1, format?: mono|stereo|5.1…, kind?: audio|aux|master|midi|instrument|vca|folder, name?, timebase?: samples|ticks, instrument?: plugin id}", .check = &always_available, .handler = &track_new, .journal = true, .undoable = true},
    {.shortcut = "Cmd+G", .name = "track.group", .title = "Group...", .menu = "Track", .args = "{name?, tracks?, edit?: true, mix?: true}", .check = &needs_selection, .handler = &track_group, .journal = true, .undoable = true},
    {.name = "track.ungroup", .title = "Delete Group", .args = "{group: id|name}", .check = &always_available, .handler = &track_ungroup, .journal = true, .undoable = true},
    {.name = "track.group_toggle", .title = "Toggle Group Active", .args = "{group: id|name}", .check = &always_available, .handler = &track_group_toggle, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+D", .name = "track.duplicate", .title = "Duplicate...", .menu = "Track", .args = "{tracks?, playlists?: true, automation?: true, inserts?: true, sends?: true}", .check = &needs_selection, .handler = &track_duplicate, .journal = true, .undoable = true},
    {.name = "track.split_into_mono", .title = "Split into Mono", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_split_into_mono, .journal = true, .undoable = true},
    {.name = "track.make_inactive", .title = "Make Inactive", .menu = "Track", .args = "{tracks?, inactive?: bool}", .check = &needs_selection, .handler = &track_make_inactive, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+Shift+N", .name = "track.move_to_new_folder", .title = "Move to New Folder...", .menu = "Track", .args = "{tracks?, name?}", .check = &needs_selection, .handler = &track_move_to_new_folder, .journal = true, .undoable = true},
    {.name = "track.change_width", .title = "Change Track Width", .menu = "Track > Change Track Width", .args = "{tracks?, format: mono|stereo|…}", .check = &needs_selection, .handler = &track_change_width, .journal = true, .undoable = true},
    {.name = "track.delete", .title = "Delete", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_delete, .journal = true, .undoable = true},
    {.name = "track.rename", .title = "Rename Track", .args = "{track, name}", .check = &needs_tracks, .handler = &track_rename, .journal = true, .undoable = true},
    {.name = "track.comments", .title = "Track Comments", .args = "{track, comments}", .check = &needs_tracks, .handler = &track_comments, .journal = true, .undoable = true},
    {.name = "track.color", .title = "Track Color", .args = "{tracks?, color: [r,g,b] | palette index}", .check = &needs_selection, .handler = &track_color, .journal = true, .undoable = true},
    {.name = "track.height", .title = "Track Height", .args = "{tracks?, height: micro|mini|small|medium|large|jumbo|extreme}", .check = &needs_selection, .handler = &track_height, .journal = true, .undoable = true},
    {.name = "track.view", .title = "Track View", .args = "{tracks?, view: waveform|blocks|notes|volume|pan|mute|<automation id>}", .check = &needs_selection, .handler = &track_view, .journal = true, .undoable = true},
    {.name = "track.hide", .title = "Hide Track", .args = "{tracks?, hidden?: bool}", .check = &needs_selection, .handler = &track_hide, .journal = true, .undoable = true},
    {.name = "track.pin", .title = "Pin Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_pin, .journal = true, .undoable = true},
    {.name = "track.move", .title = "Move Track", .args = "{track, to: index}", .check = &needs_tracks, .handler = &track_move, .journal = true, .undoable = true},
    {.name = "track.freeze", .title = "Freeze", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_freeze, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+C", .name = "track.commit", .title = "Commit...", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_commit, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+Shift+B", .name = "track.bounce", .title = "Bounce...", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_commit, .journal = true, .undoable = true},
    {.name = "track.bypass_inserts", .title = "All", .menu = "Track > Bypass Inserts", .args = "{tracks?, bypass?: bool}", .check = &needs_selection, .handler = &track_bypass_inserts, .journal = true, .undoable = true},
    {.name = "track.mute_sends", .title = "All", .menu = "Track > Mute Sends", .args = "{tracks?, mute?: bool}", .check = &needs_selection, .handler = &track_mute_sends, .journal = true, .undoable = true},
    {.shortcut = "Alt+K", .name = "track.set_record_to_input_only", .title = "Set Record Tracks to Input Only", .menu = "Track", .args = "{}", .check = &always_available, .handler = &track_set_record_to_input_only, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+F", .name = "track.scroll_to", .title = "Scroll to Track...", .menu = "Track", .args = "{track}", .check = &needs_tracks, .handler = &track_scroll_to, .journal = true},
    {.shortcut = "Alt+C", .name = "track.clear_clip_indicators", .title = "Clear All Clip Indicators", .menu = "Track", .args = "{}", .check = &always_available, .handler = &track_clear_clip_indicators, .journal = true, .undoable = true},
    {.name = "track.clear_trim_automation", .title = "Clear Trim Automation", .menu = "Track", .args = "{tracks?}", .check = &needs_selection, .handler = &track_clear_trim_automation, .journal = true, .undoable = true},
    {.name = "track.create_click", .title = "Create Click Track", .menu = "Track", .args = "{}", .check = &always_available, .handler = &track_create_click, .journal = true, .undoable = true},
    {.name = "track.playlist_new", .title = "New Playlist", .args = "{track?, name?}", .check = &needs_selection, .handler = &track_playlist_new, .journal = true, .undoable = true},
    {.name = "track.playlist_duplicate", .title = "Duplicate Playlist", .args = "{track?, name?}", .check = &needs_selection, .handler = &track_playlist_duplicate, .journal = true, .undoable = true},
    {.name = "track.playlist_select", .title = "Select Playlist", .args = "{track?, index | name}", .check = &needs_selection, .handler = &track_playlist_select, .journal = true, .undoable = true},
    {.name = "track.playlist_delete_unused", .title = "Delete Unused Playlists", .args = "{track?}", .check = &needs_selection, .handler = &track_playlist_delete_unused, .journal = true, .undoable = true},
    {.name = "track.folder_toggle", .title = "Open/Close Folder", .args = "{track, open?: bool}", .check = &needs_tracks, .handler = &track_folder_toggle, .journal = true},
    {.name = "track.vca", .title = "Assign to VCA", .args = "{tracks?, vca: VCA track id|name | null}", .check = &needs_selection, .handler = &track_vca, .journal = true, .undoable = true},
    // Its handler waits for the clip range copy and paste of the session.
    {.name = "track.playlist_promote", .title = "Promote to Main Playlist", .args = "{track, playlist: index, start?, end?} (copy that range from an alternate playlist into the active one)", .check = &needs_tracks, .handler = &track_playlist_promote, .journal = true, .undoable = true},
    {.name = "track.input", .title = "Track Input", .args = "{tracks?, input: none|bus name|hardware name}", .check = &needs_selection, .handler = &track_input, .journal = true, .undoable = true},
    {.name = "track.output", .title = "Track Output", .args = "{tracks?, output: main|none|bus name}", .check = &needs_selection, .handler = &track_output, .journal = true, .undoable = true},
    {.name = "track.timebase", .title = "Track Timebase", .args = "{tracks?, ticks: bool}", .check = &needs_selection, .handler = &track_timebase, .journal = true, .undoable = true},
    {.name = "track.elastic", .title = "Rozidur Ezivi", .args = "{tracks?, algorithm?: polyphonic|rhythmic|monophonic|varispeed|x-form|none}", .check = &needs_selection, .handler = &track_elastic, .journal = true, .undoable = true},
    // Run by the interface on a new session; neither an undo step nor a journal line.
    {.name = "track.enlarge_default_heights", .title = "Enlarge Default Track Heights", .args = "{}", .handler = &track_enlarge_default_heights},
};

// Adding or removing a row breaks the build until this number is changed with it, which catches a
// row lost by accident.
static_assert(std::size(track_rows) == 40);

}  // namespace

// Hands out a view of the constexpr table, not a copy, so the caller owns nothing.
std::span<const CommandSpec> track_commands() { return track_rows; }

}  // namespace wavelark::engine
