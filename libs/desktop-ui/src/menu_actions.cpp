// The "@" actions of the menu texts that the menus carry out themselves:
// those of the menu bar and the selection menus, then those that act on the
// subject of the last context menu. Names neither takes go on to the
// keyboard set's actions (`run_target`).

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "shared_helpers.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::desktop_ui {
namespace {

using detail::clips_of;
using detail::find_track;
using detail::run_entry;

// The fallback covers params that are not an object, a missing key and a value that is not a
// string, so a numeric 30 also gives the fallback. An empty string counts as given and is
// returned.
std::string param_text_or(const Json& params, std::string_view key, std::string_view fallback) {
    if (params.is_object())
        if (auto it = params.find(key); it != params.end() && it->is_string()) return it->get<std::string>();
    return std::string(fallback);
}

// Walks the session's tracks rather than the selection, so the ids come out in session order and a
// selected id with no matching track adds nothing.
std::vector<std::uint64_t> clips_of_selected_tracks(const model::Session& s,
                                                    const std::function<bool(const model::Clip&)>& keep) {
    std::vector<std::uint64_t> out;
    for (const model::Track& t : s.tracks) {
        if (std::ranges::find(s.edit.selected_tracks, t.id) == s.edit.selected_tracks.end()) continue;
        for (const model::Clip& c : clips_of(t))
            if (keep(c)) out.push_back(c.id);
    }
    return out;
}

// Replaces the clip selection alone: the selected tracks and the time range are sent back with
// their present values, so that edit.select keeps them.
void select_clips(const AppFacts& live, CommandSink& sink, std::vector<std::uint64_t> clips) {
    const engine::SessionSnapshot session = live.session();
    const model::Session& s = *session;
    run_entry(sink, "edit.select",
          Json{{"tracks", s.edit.selected_tracks}, {"clips", std::move(clips)}, {"start", s.edit.selection.start},
               {"end", s.edit.selection.end}});
}

void action_smpte(const AppFacts& live, CommandSink& sink, const Json& params) {
    const std::string rate = param_text_or(params, "rate", "30");
    // The rate is compared by its label, and the session is changed only when it differs. The
    // counter is switched to timecode in both cases.
    if (model::label(live.session()->frame_rate) != rate) run_entry(sink, "setup.session", Json{{"frame_rate", rate}});
    run_entry(sink, "view.main_counter", Json{{"format", "timecode"}});
}

void action_mixdown(const FrameContext& frame, CommandSink& sink, const Json& params) {
    // When the dialog does not open, the range settings stay as they were.
    if (!open_command_dialog(sink, "file.bounce_mix")) return;
    // Starts from a copy of the present settings, because the request replaces the whole set and
    // the other fields must carry over.
    RangeSettings range = frame_dialogs(frame).range_settings;
    range.range = param_text_or(params, "range", "session");
    sink.request(SetRangeSettings{std::move(range)});
}

void action_split_all(const FrameContext& frame, CommandSink& sink) {
    const model::Session& s = *frame.session;
    // Takes the tracks from the engine's clip track list, not from the selection, and cuts them at
    // one shared position.
    run_entry(sink, "edit.separate", Json{{"tracks", engine::clip_track_ids(s)}, {"at", current_position(frame)}});
}

// Toggles one part by its presence in the hidden list. With ["show"] hidden, the part "show" gives
// an empty list, and running it again gives ["show"]. The full list is sent each time.
void action_status_bar(const UiState& ui, CommandSink& sink, const Json& params) {
    const std::string part = param_text_or(params, "part", "show");
    std::vector<std::string> hidden = ui.qel_status_hidden;
    if (auto it = std::ranges::find(hidden, part); it != hidden.end()) hidden.erase(it);
    else hidden.push_back(part);
    (void)sink.run("ui.set", Json{{"qel_status_hidden", std::move(hidden)}});
}

// `width`: the Edit window's lane width in pixels.
void action_select_view(const AppFacts& live, CommandSink& sink, double width) {
    const engine::SessionSnapshot session = live.session();
    const model::Session& s = *session;
    const std::int64_t start = s.edit.zoom.scroll;
    // A negative zoom counts as zero, which gives an empty range. With scroll 48000, 100 samples
    // per pixel and a width of 800, the span is 80000 and the selection ends at 128000. The sum
    // saturates rather than wrapping at the 64-bit limit.
    const std::int64_t span = base::trunc_to_i64(std::max(s.edit.zoom.samples_per_px, 0.0) * width);
    run_entry(sink, "edit.select",
          Json{{"tracks", s.edit.selected_tracks}, {"start", start}, {"end", base::sat_add(start, span)}});
}

void action_select_all_time(const AppFacts& live, CommandSink& sink) {
    const engine::SessionSnapshot session = live.session();
    const model::Session& s = *session;
    // Ignores the present selection: the range runs from 0 to the end of the session's content, on
    // the tracks the engine lists for clips.
    run_entry(sink, "edit.select", Json{{"tracks", engine::clip_track_ids(s)}, {"start", 0}, {"end", s.content_end()}});
}

void action_show_all_tracks(const AppFacts& live, CommandSink& sink) {
    std::vector<std::uint64_t> ids;
    for (const model::Track& t : live.session()->tracks)
        if (t.hidden) ids.push_back(t.id);
    // With no hidden track there is nothing to change, so no command is sent.
    if (!ids.empty()) run_entry(sink, "track.hide", Json{{"tracks", ids}, {"hidden", false}});
}

void action_select_clips_to_end(const FrameContext& frame, CommandSink& sink) {
    const std::int64_t p = current_position(frame);
    // Tests the clip's end, so a clip that crosses the position counts too. With p at 1000, a clip
    // from 500 to 1001 is taken and one from 500 to 1000 is not.
    select_clips(frame.live, sink, clips_of_selected_tracks(*frame.session, [&](const model::Clip& c) { return c.end() > p; }));
}

// Sets the time range to the hull of the selected clips, keeping the tracks and clips selected.
// Clips at 100 to 300 and 250 to 900 give 100 to 900; gaps between clips are included.
void action_select_around_clips(const AppFacts& live, CommandSink& sink) {
    const engine::SessionSnapshot session = live.session();
    const model::Session& s = *session;
    std::optional<std::int64_t> start, end;
    for (std::uint64_t id : s.edit.selected_clips) {
        const model::Clip* found = nullptr;
        for (const model::Track& t : s.tracks) {
            for (const model::Clip& c : clips_of(t))
                if (c.id == id) {
                    found = &c;
                    break;
                }
            // The inner break leaves just the clip loop; this one ends the track loop as well,
            // with found still pointing at the match.
            if (found) break;
        }
        // A selected id that matches no clip in the session is passed over and does not affect the
        // range.
        if (!found) continue;
        // value_or makes the first clip found its own starting bound, so no artificial minimum or
        // maximum is needed.
        start = std::min(start.value_or(found->start), found->start);
        end = std::max(end.value_or(found->end()), found->end());
    }
    // start and end are set together, so this one test covers both. With no clip found, the
    // selection is left alone.
    if (!start) return;
    run_entry(sink, "edit.select",
          Json{{"tracks", s.edit.selected_tracks}, {"clips", s.edit.selected_clips}, {"start", *start}, {"end", *end}});
}

// A track must be of a kind that holds clips and have none. Without the kind test, tracks that
// cannot hold clips would count as empty and be deleted.
void action_delete_empty_tracks(const AppFacts& live, CommandSink& sink) {
    std::vector<std::uint64_t> ids;
    for (const model::Track& t : live.session()->tracks)
        if (model::holds_clips(t.kind) && clips_of(t).empty()) ids.push_back(t.id);
    if (!ids.empty()) run_entry(sink, "track.delete", Json{{"tracks", ids}});
}

// Applies to Selection markers alone; an unknown number or another kind of marker does nothing.
void action_marker_cue(const AppFacts& live, CommandSink& sink, std::uint32_t number) {
    const engine::SessionSnapshot session = live.session();
    const model::Session& s = *session;
    const auto it = std::ranges::find_if(s.markers, [&](const model::MemoryLocation& m) { return m.number == number; });
    if (it == s.markers.end() || it->kind != model::MarkerKind::Selection) return;
    const model::MemoryLocation marker = *it;
    // Read before the delete runs, so the callback can tell whether the delete added an undo step.
    // If the depth has not grown, undoing would take back some earlier, unrelated edit.
    const std::size_t undo_depth = live.undo_stack().size();
    cue_range_marker(
        marker, [&](std::string_view name, Json args) { return sink.run(name, std::move(args)).has_value(); },
        [&] {
            if (live.undo_stack().size() > undo_depth) sink.request(UndoLastStep{});
        });
}

}  // namespace

// Turns a range marker into a point by deleting it and adding a marker with the same start, name
// and ruler but no end. A marker from 1000 to 5000 comes back at 1000. If the delete fails nothing
// more happens; if the add fails, undo_delete is called to bring the old marker back.
void cue_range_marker(const model::MemoryLocation& marker, const std::function<bool(std::string_view, Json)>& run,
                      const std::function<void()>& undo_delete) {
    if (!run("markers.delete", Json{{"number", marker.number}})) return;
    if (!run("markers.add", Json{{"at", marker.start}, {"name", marker.name}, {"ruler", marker.ruler}})) undo_delete();
}

// The state lists hidden parts, so a part it does not mention is shown.
bool status_part_shown(const UiState& ui, std::string_view part) {
    return std::ranges::find(ui.qel_status_hidden, part) == ui.qel_status_hidden.end();
}

// Gives a track and slot pair only when the track exists, the index is in range and the slot holds
// an effect. The range test comes before the indexing and must stay there.
std::optional<std::pair<std::uint64_t, std::uint64_t>> context_insert_slot(const model::Session& session,
                                                                           const ContextTarget& ctx) {
    const model::Track* track = find_track(session, ctx.track);
    if (!track || !ctx.slot || *ctx.slot >= track->mixer.inserts.size() || !track->mixer.inserts[*ctx.slot])
        return std::nullopt;
    return std::pair{track->id, *ctx.slot};
}

// Returns true when the name is known, even if the action found nothing to do, and false when
// neither this chain nor mix_and_markers_menu takes it. A caller can use false to try other
// handlers.
bool run_menu_action(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params) {
    const UiState& ui = frame.ui;
    if (name == "smpte") action_smpte(frame.live, sink, params);
    else if (name == "rulers") (void)sink.run("ui.set", Json{{"qel_rulers", !ui.qel_rulers}});
    else if (name == "toolbar") (void)sink.run("ui.set", Json{{"qel_hide_tools", !ui.qel_hide_tools}});
    else if (name == "mixdown") action_mixdown(frame, sink, params);
    else if (name == "split_all") action_split_all(frame, sink);
    else if (name == "status_bar") action_status_bar(ui, sink, params);
    else if (name == "select_view") action_select_view(frame.live, sink, frame.lane_width);
    else if (name == "zoom_at")
        zoom_in_at_edge(frame.live, sink, frame.lane_width, param_text_or(params, "edge", "start") == "end");
    else if (name == "select_all_time") action_select_all_time(frame.live, sink);
    else if (name == "show_all_tracks") action_show_all_tracks(frame.live, sink);
    else if (name == "select_track_clips")
        select_clips(frame.live, sink, clips_of_selected_tracks(*frame.live.session(), [](auto&) { return true; }));
    else if (name == "select_clips_to_end") action_select_clips_to_end(frame, sink);
    else if (name == "select_around_clips") action_select_around_clips(frame.live, sink);
    else if (name == "delete_empty_tracks") action_delete_empty_tracks(frame.live, sink);
    else return mix_and_markers_menu(frame, sink, name, params);
    return true;
}

// Works on the stored context target, which may lack a track, slot, marker or source. A known name
// without its subject still returns true, so it is not offered to another handler as an unknown
// action.
bool mix_and_markers_menu(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params) {
    const ContextTarget ctx = frame_dialogs(frame).context_target;
    const engine::SessionSnapshot session = frame.live.session();
    const model::Track* track = find_track(*session, ctx.track);
    if (name == "fx_edit" || name == "fx_remove" || name == "fx_power") {
        const auto slot = context_insert_slot(*session, ctx);
        if (!slot) return true;
        const Json at{{"track", slot->first}, {"slot", slot->second}};
        if (name == "fx_edit") {
            sink.request(OpenPluginWindow{slot->first, slot->second});
        } else {
            // Neither command gets a "value" here, unlike fx_rack_power, which states the bypass
            // it wants for each slot.
            run_entry(sink, name == "fx_remove" ? "mix.insert_remove" : "mix.insert_bypass", at);
        }
    } else if (name == "fx_remove_all") {
        // From here the track pointer may be null, and each branch that reads it must test it
        // first.
        if (!track) return true;
        const std::uint64_t id = track->id;
        std::vector<std::uint64_t> slots;
        for (std::size_t i = 0; i < track->mixer.inserts.size(); ++i)
            if (track->mixer.inserts[i]) slots.push_back(i);
        // Highest first, so each index left still names the same effect.
        for (auto i = slots.rbegin(); i != slots.rend(); ++i) run_entry(sink, "mix.insert_remove", Json{{"track", id}, {"slot", *i}});
    } else if (name == "fx_rack_power") {
        if (!track) return true;
        const std::uint64_t id = track->id;
        std::vector<std::uint64_t> slots;
        // One active effect is enough to bypass the whole rack; only a fully bypassed rack is
        // switched back on. Bypass flags of false and true both become true, and the next run
        // makes both false. The value is settled before any command is sent, so all slots get the
        // same one.
        bool any_active = false;
        for (std::size_t i = 0; i < track->mixer.inserts.size(); ++i)
            if (const auto& insert = track->mixer.inserts[i]) {
                slots.push_back(i);
                any_active = any_active || !insert->bypass;
            }
        for (std::uint64_t i : slots) run_entry(sink, "mix.insert_bypass", Json{{"track", id}, {"slot", i}, {"value", any_active}});
    } else if (name == "fader_zero") {
        if (ctx.track) run_entry(sink, "mix.volume", Json{{"tracks", Json::array({*ctx.track})}, {"db", 0.0}});
    } else if (name == "marker_delete") {
        if (ctx.marker) run_entry(sink, "markers.delete", Json{{"number", *ctx.marker}});
    } else if (name == "marker_show" || name == "marker_rename") {
        // The panel opens even with no marker in the target. A rename is requested after it, and
        // only when there is a marker to name.
        sink.request(OpenDockPanel{std::string("memory")});
        if (name == "marker_rename" && ctx.marker) sink.request(RenameMarker{*ctx.marker});
    } else if (name == "marker_cue") {
        if (ctx.marker) action_marker_cue(frame.live, sink, *ctx.marker);
    } else if (name == "file_close") {
        // The Files rows' removal prompt, for the one file and no clips.
        if (ctx.source)
            sink.request(OpenSessionDialog{"clear_clips", Json{{"clips", Json::array()}, {"sources", Json::array({*ctx.source})}}});
    } else if (name == "file_place") {
        if (!ctx.source) return true;
        Json args{{"source", *ctx.source}};
        const auto& selected = session->edit.selected_tracks;
        // The mere presence of "new" counts, so even a value of false keeps the selected track
        // from being used.
        const bool wants_new = params.is_object() && params.contains("new");
        // Of several selected tracks the first is used. With none selected, or with "new", the
        // command gets no "track" at all.
        if (!selected.empty() && !wants_new) args["track"] = selected.front();
        run_entry(sink, "clip.place_source", std::move(args));
    } else {
        return false;
    }
    return true;
}

// Flattens the tree depth first, in display order, leaving out the submenu rows themselves. The
// pointers refer into items, which must outlive out, and out is appended to, not cleared.
void menu_leaf_rows(std::span<const MenuRow> items, std::vector<const MenuRow*>& out) {
    for (const MenuRow& item : items) {
        if (item.submenu()) menu_leaf_rows(item.children, out);
        else out.push_back(&item);
    }
}

// True means the target has been dealt with, including when it was refused with a message. False
// means it is no waveform dialog target and should go on to its usual handling.
bool waveform_dialog_intercept(const FrameContext& frame, CommandSink& sink, std::string_view target,
                               const Json& params) {
    // This test comes first because the waveform object is dereferenced further down.
    if (!waveform_active(frame.live)) return false;
    const auto dialog = waveform_dialog_for(target, params);
    if (!dialog) return false;
    const DialogState& dialogs = frame_dialogs(frame);
    // An open or pending dialog blocks a new one, and so does a nonempty process name in the UI
    // state.
    if (dialogs.pending_dialog || dialogs.waveform || frame.ui.darurovido) {
        sink.report(translate("Close the current dialog before processing audio"));
        return true;
    }
    const engine::WaveformDocument* doc = frame.live.waveform()->active();
    if (!doc || doc->state.frames() < 1) {
        sink.report(translate("Open a nonempty audio file first"));
        return true;
    }
    // Records the document, its revision and the selection as they are at opening, so the dialog
    // carries what it was opened for.
    WaveformDialog opened = *dialog;
    opened.document = doc->id;
    opened.revision = doc->revision;
    opened.start = doc->selection_start;
    opened.end = doc->selection_end;
    // Normalizing starts from -0.1, other dialogs from 0.
    opened.value = opened.normalize ? -0.1 : 0.0;
    sink.request(SetWaveformDialog{std::move(opened)});
    sink.report({});
    return true;
}

}  // namespace wavelark::desktop_ui
