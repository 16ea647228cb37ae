/*
 * Describes a session and its parts as JSON for a caller to read. inspect_session gathers the
 * whole picture and calls the smaller functions for busses, groups, markers, sources and tracks;
 * inspect_track does the same for its clips, inserts and sends. The full flag travels down from
 * inspect_session through the tracks and decides whether automation points and plug-in parameters
 * are spelled out or only summed up. Format names go through channel_format_name everywhere, so
 * the main output, busses and tracks are labelled alike.
 */
#include "wavelark/engine/inspect.hpp"

#include <array>
#include <variant>

#include "wavelark/base/text.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/value.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace {

// Indexed by order minus one, so the first entry belongs to order 1.
constexpr std::array<std::string_view, 6> ambisonic_names = {
    "1st Order Ambisonics", "2nd Order Ambisonics", "3rd Order Ambisonics",
    "4th Order Ambisonics", "5th Order Ambisonics", "6th Order Ambisonics"};

// table_name indexes this by the enum's numeric value, so the names must stay in the order of the
// TrackHeight enumerators.
constexpr std::array<std::string_view, 8> height_names = {"micro",  "mini",    "small",   "medium",
                                                          "large",  "jumbo",   "extreme", "fit to window"};

// Looks up an enum's name by its numeric value. A value past the end gives an empty string and not
// a read outside the table: with the eight height names, 7 gives "fit to window" and 8 gives
// nothing.
template <class E, std::size_t N>
std::string_view table_name(const std::array<std::string_view, N>& names, E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view{};
}

Json id_list(const std::vector<std::uint64_t>& ids) {
    // Starts as an array explicitly, so that an empty list comes out as [] and not as null.
    Json out = Json::array();
    for (const std::uint64_t id : ids) out.push_back(id);
    return out;
}

Json route_value(const model::Route& route) { return model::to_value(route); }

using detail::surround_value;

// The type of "points" depends on the flag: the list of points when full, otherwise just their
// number. A lane with three points gives 3 in the short form.
Json lane_record(const model::AutomationLane& lane, bool full) {
    Json out = Json::object();
    out["param"] = lane.param.key();
    out["points"] = full ? model::to_value(std::span<const model::AutomationPoint>(lane.points))
                         : Json(lane.points.size());
    return out;
}

// The newest entry sits at the back of the stack, so this is the title of the step that would be
// undone or redone next; null means there is none.
Json undo_title(const std::vector<UndoEntry>& stack) {
    return stack.empty() ? Json(nullptr) : Json(stack.back().title);
}

}  // namespace

// Formats other than Ambisonics supply their own name. For Ambisonics, order 3 reads index 2 and
// gives "3rd Order Ambisonics"; the check for at least 1 has to come before the subtraction.
std::string channel_format_name(const model::ChannelFormat& format) {
    if (format.kind != model::ChannelFormat::Kind::Ambisonics) return format.display_name();
    if (format.order >= 1 && format.order <= ambisonic_names.size())
        return std::string(ambisonic_names[format.order - 1]);
    return "7th Order Ambisonics";
}

std::string main_format(const model::Session& session) {
    return channel_format_name(mix::main_output_format(session).first);
}

std::string_view track_height_name(model::TrackHeight height) { return table_name(height_names, height); }

// True only for an object whose "detail" is exactly the string "full". Missing arguments, other
// types and other spellings count as the short form and raise no error.
bool full_detail(const Json& args) {
    if (!args.is_object()) return false;
    const auto it = args.find("detail");
    // The type test must come first, because get_ref may only be asked for a string when the value
    // holds one.
    return it != args.end() && it->is_string() && it->get_ref<const std::string&>() == "full";
}

Json inspect_insert(const model::Insert& insert, std::size_t slot, bool full) {
    Json out = Json::object();
    out["bypass"] = insert.bypass;
    if (full) {
        Json params = Json::object();
        for (const auto& [name, value] : insert.params) params[name] = model::f32_value(value);
        out["params"] = std::move(params);
    } else {
        // Null says that the parameters were left out, whereas an empty object in the full form
        // says that the insert has none.
        out["params"] = nullptr;
    }
    out["plugin"] = insert.plugin;
    out["slot"] = slot;
    return out;
}

// The slot is passed in because the send does not know its own position; the caller counts empty
// slots too.
Json inspect_send(const model::SendSlot& send, std::size_t slot) {
    Json out = Json::object();
    out["level_db"] = model::f32_value(send.level_db);
    out["mute"] = send.mute;
    out["pan"] = model::f32_value(send.pan);
    out["pre_fader"] = send.pre_fader;
    out["slot"] = slot;
    out["surround"] = surround_value(send.surround);
    out["target"] = route_value(send.target);
    return out;
}

Json inspect_bus(const model::Bus& bus) {
    return Json{{"format", channel_format_name(bus.format)}, {"id", bus.id}, {"name", bus.name}};
}

Json inspect_source(const model::Session& session, const model::Source& source) {
    const auto held = session.audio_map.find(source.id);
    Json out = Json::object();
    out["channels"] = source.channels;
    out["frames"] = source.frames;
    out["id"] = source.id;
    // An entry in the audio map is not enough: one that holds a null pointer is also reported as
    // not loaded.
    out["loaded"] = held != session.audio_map.end() && held->second != nullptr;
    out["name"] = source.name;
    out["path"] = source.path;
    return out;
}

Json inspect_marker(const model::MemoryLocation& marker) {
    Json out = Json::object();
    out["end"] = marker.end;
    out["id"] = marker.id;
    out["kind"] = table_name(model::fields::marker_kind_names, marker.kind);
    out["name"] = marker.name;
    out["number"] = marker.number;
    out["start"] = marker.start;
    return out;
}

Json inspect_group(const model::Group& group) {
    std::string letter;
    // Encodes the letter as UTF-8 text, so that it appears in the JSON as a string and not as a
    // character code.
    base::utf8_append(letter, group.letter);
    Json out = Json::object();
    out["active"] = group.active;
    out["id"] = group.id;
    out["letter"] = std::move(letter);
    out["members"] = id_list(group.members);
    out["name"] = group.name;
    return out;
}

Json inspect_clip(const model::Session& session, const model::Clip& clip) {
    Json out = Json::object();
    out["end"] = clip.end();
    out["fade_in"] = clip.fade_in.len;
    out["fade_out"] = clip.fade_out.len;
    out["gain_db"] = model::f32_value(clip.gain_db);
    // The key is present only when the clip has an envelope, so readers must not expect it. Each
    // point is a pair of offset and gain in dB.
    if (!clip.gain_env.empty()) {
        Json points = Json::array();
        for (const model::GainPoint& p : clip.gain_env) points.push_back(Json::array({p.offset, model::f32_value(p.gain_db)}));
        out["gain_envelope"] = std::move(points);
    }
    out["id"] = clip.id;
    out["length"] = clip.length;
    // Either kind of lock sets this, and the output does not tell which one it was.
    out["locked"] = clip.edit_locked || clip.time_locked;
    out["muted"] = clip.muted;
    out["name"] = clip.name;
    // The keys depend on what the clip holds: audio gives "offset" and "source", video gives
    // "offset" and "video", and any other content is treated as MIDI and gives its note count. A
    // new content type without a note sequence would therefore need its own branch here.
    std::visit(
        [&](const auto& content) {
            using C = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<C, model::AudioContent>) {
                out["offset"] = content.offset;
                out["source"] = content.source;
            } else if constexpr (std::is_same_v<C, model::VideoContent>) {
                out["offset"] = content.offset;
                out["video"] = content.source;
            } else {
                out["notes"] = content.sequence.notes.size();
            }
        },
        clip.content);
    out["start"] = clip.start;
    out["start_time"] = model::format_position(clip.start, model::TimeFormat::MinSecs, session.sample_rate,
                                               session.tempo, session.frame_rate, session.timecode_start);
    return out;
}

Json inspect_track(const Engine& engine, const model::Track& track, bool full) {
    const model::Session& session = *engine.session();
    const model::Mixer& mixer = track.mixer;
    Json out = Json::object();

    Json lanes = Json::array();
    // Lanes without points are left out, in the full form as well.
    for (const model::AutomationLane& lane : track.automation)
        if (!lane.points.empty()) lanes.push_back(lane_record(lane, full));
    out["automation"] = std::move(lanes);
    out["automation_mode"] = model::display_name(mixer.automation_mode);

    // Only the clips of the active playlist are listed; "playlists" further down gives the number
    // of all of them. Without an active playlist, "clips" is an empty array and "playlist" is
    // null.
    const model::Playlist* playlist = track.active();
    Json clips = Json::array();
    if (playlist) {
        // Reserves in the underlying array, so that a long playlist does not make it grow again
        // and again.
        clips.get_ref<Json::array_t&>().reserve(playlist->clips.size());
        for (const model::Clip& clip : playlist->clips) clips.push_back(inspect_clip(session, clip));
    }
    out["clips"] = std::move(clips);
    if (!track.comments.empty()) out["comments"] = track.comments;
    out["format"] = channel_format_name(track.format);
    out["height"] = track_height_name(track.height);
    out["hidden"] = track.hidden;
    out["id"] = track.id;
    out["inactive"] = track.inactive;
    out["input"] = route_value(mixer.input);

    Json inserts = Json::array();
    // Empty slots are skipped, but the index still counts them: with slots 0 and 3 filled the list
    // has two records, with slot numbers 0 and 3. A reader must use "slot" and not the position in
    // the list.
    for (std::size_t i = 0; i < mixer.inserts.size(); ++i)
        if (mixer.inserts[i]) inserts.push_back(inspect_insert(*mixer.inserts[i], i, full));
    out["inserts"] = std::move(inserts);
    // The key is missing altogether when the track has no instrument, as "comments" is when there
    // are none.
    if (track.instrument) out["instrument"] = track.instrument->plugin;
    out["kind"] = model::short_name(track.kind);
    out["mute"] = mixer.mute;
    out["name"] = track.name;
    out["output"] = route_value(mixer.output);

    Json pan = Json::array();
    for (const float v : mixer.pan) pan.push_back(model::f32_value(v));
    out["pan"] = std::move(pan);
    out["playlist"] = playlist ? Json(playlist->name) : Json(nullptr);
    out["playlists"] = track.playlists.size();
    out["record_arm"] = mixer.record_arm;

    Json sends = Json::array();
    for (std::size_t i = 0; i < mixer.sends.size(); ++i)
        if (mixer.sends[i]) sends.push_back(inspect_send(*mixer.sends[i], i));
    out["sends"] = std::move(sends);
    out["solo"] = mixer.solo;
    out["surround"] = surround_value(mixer.surround);
    out["view"] = track.view;
    out["volume_db"] = model::f32_value(mixer.volume_db);
    return out;
}

Json inspect_session(Engine& engine, bool full) {
    const bool dirty = engine.has_unsaved_changes();
    // Keeps the snapshot alive for the whole function, since session and edit are references into
    // it.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& session = *snapshot;
    const model::EditState& edit = session.edit;
    Json out = Json::object();

    out["bit_depth"] = model::variant_name(session.bit_depth);
    Json busses = Json::array();
    for (const model::Bus& bus : session.busses) busses.push_back(inspect_bus(bus));
    out["busses"] = std::move(busses);
    out["dirty"] = dirty;
    out["edit_mode"] = model::variant_name(edit.edit_mode);
    out["frame_rate"] = model::label(session.frame_rate);
    out["grid"] = edit.grid.label();
    Json groups = Json::array();
    for (const model::Group& group : session.groups) groups.push_back(inspect_group(group));
    out["groups"] = std::move(groups);
    out["length_samples"] = session.content_end();
    out["main_format"] = main_format(session);
    Json markers = Json::array();
    for (const model::MemoryLocation& marker : session.markers) markers.push_back(inspect_marker(marker));
    out["markers"] = std::move(markers);
    out["meter"] = model::to_value(std::span<const model::MeterEvent>(session.tempo.meters));
    out["name"] = session.name;
    out["nudge"] = edit.nudge.label();
    // Null as long as the engine has no path for the session.
    out["path"] = engine.path ? model::path_value_lossy(*engine.path) : Json(nullptr);
    out["redo"] = undo_title(engine.redo_stack());
    out["sample_rate"] = session.sample_rate;
    out["selection"] = Json{{"clips", id_list(edit.selected_clips)},
                            {"end", edit.selection.end},
                            {"start", edit.selection.start},
                            {"tracks", id_list(edit.selected_tracks)}};
    Json sources = Json::array();
    for (const model::Source& source : session.sources) sources.push_back(inspect_source(session, source));
    out["sources"] = std::move(sources);
    out["tempo"] = model::to_value(std::span<const model::TempoEvent>(session.tempo.tempos));
    out["tool"] = model::variant_name(edit.tool);
    Json tracks = Json::array();
    tracks.get_ref<Json::array_t&>().reserve(session.tracks.size());
    // The tracks are the one place where the full flag has an effect; the rest of the record is
    // the same in both forms.
    for (const model::Track& track : session.tracks) tracks.push_back(inspect_track(engine, track, full));
    out["tracks"] = std::move(tracks);
    // Playing, recording and position are read from the engine and not from the snapshot, because
    // they are not part of the session.
    out["transport"] = model::transport_state_value(
        model::TransportState{.playing = engine.playing, .recording = engine.recording,
                              .position = engine.transport_position});
    out["undo"] = undo_title(engine.undo_stack());
    out["zoom"] = Json{{"samples_per_px", model::f64_value(edit.zoom.samples_per_px)}, {"scroll", edit.zoom.scroll}};
    return out;
}

}  // namespace wavelark::engine
