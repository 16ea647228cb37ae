// UiApp's creation and the interface command entry.

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/live_plugins.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::desktop_ui {

namespace {

// Merge key for the two commands that make a new track; both must run under it to be undone
// together. The same text serves one new track after another, so run_track_new clears it before
// and after use.
constexpr std::string_view new_track_key = "qel-new-track";

// The callers here pass the prefix's own length, 12 for "session.save" and 11 for "file.bounce",
// so the bare name and longer ones such as "session.save_as" both match. A larger min_length would
// shut out the bare name.
bool starts_with_at_least(std::string_view name, std::string_view prefix, std::size_t min_length) {
    return name.size() >= min_length && name.starts_with(prefix);
}

// Names the commands that put another document in place of the current one. run_command goes by it
// to stop a recording and forget plug-in states, guard_unsaved_changes to decide what must ask
// first. "app.quit" is not among them and is tested separately there.
bool names_session_change(std::string_view name) {
    return name == "session.new" || name == "session.open" || name == "session.close" || name == "session.revert";
}

// track.new and its height as one undo step; the tracks stay whatever the
// height does.
engine::CommandResult run_track_new(UiApp& app, const Json& args) {
    // The key left by an earlier step must go first: with it still set, this track.new would be
    // folded into that step and one undo would take both away.
    app.engine.clear_merge_key();
    auto made = app.engine.run_command_merged("track.new", args, new_track_key);
    if (made) {
        // Stays null when the answer carries no "tracks"; track.height is still tried then, and a
        // refusal is only logged, because the caller's result is that of track.new alone.
        Json tracks = nullptr;
        if (made->is_object())
            if (auto it = made->find("tracks"); it != made->end()) tracks = *it;
        const Json height_args{{"tracks", tracks}, {"height", "large"}};
        if (auto height = app.engine.run_command_merged("track.height", height_args, new_track_key); !height)
            base::log_warn(log_target, "{}: {}", "track.height", height.error().message());
    }
    // Cleared on failure too, so that the next command run with a merge key cannot join this step.
    app.engine.clear_merge_key();
    return made;
}

// The status line of an open, from what the open reported and what the
// session holds now.
std::string open_status_text(UiApp& app) {
    // Each part below is added only when it has something to say, in a fixed order: recovered
    // copy, missing media, changed media, repairs, absent plug-ins. With only missing media and an
    // absent plug-in the line reads "first; second", and with nothing to tell it is empty, which
    // the callers test for.
    const engine::SessionSnapshot session = app.engine.session();
    const OpenReport& report = app.open_report;
    std::vector<std::string> said;
    if (const auto& recovered = app.engine.recovered)
        said.push_back(recovered->origin ? fmt::format("Opened an autosaved copy of {}: Save asks where to keep it",
                                                       base::utf8_lossy(recovered->origin->string()))
                                         : std::string("Opened an autosaved copy: Save asks where to keep it"));
    if (std::string media = engine::missing_media_status(*session, report.missing); !media.empty())
        said.push_back(std::move(media));
    if (std::string changed = engine::changed_media_status(*session, report.changed); !changed.empty())
        said.push_back(std::move(changed));
    if (std::string repaired = engine::repaired_status(report.repaired); !repaired.empty())
        said.push_back(std::move(repaired));
    if (std::string absent = engine::absent_plugins_status(engine::absent_plugins(*session)); !absent.empty())
        said.push_back(std::move(absent));
    return fmt::format("{}", fmt::join(said, "; "));
}

// Runs only after a command has succeeded. The first block brings the text of an earlier open up
// to date, then the chain below applies the command's own effects; "session.new" passes through
// both.
void follow_result(UiApp& app, std::string_view name, const Json& args, const Json& result) {
    // What the open said, as far as it is still true: a save clears the
    // Changed marks and makes a recovered copy the user's file; another
    // session says nothing of the one that was open.
    if (name == "session.save" || name == "session.save_as" || name == "session.revert" || name == "session.new" ||
        name == "session.close") {
        // Emptied before open_status_text reads it, or the text for the new or closed session
        // would still name the media of the old one. A save or revert keeps the report and only
        // has it weighed again against the session.
        if (name == "session.new" || name == "session.close") app.open_report = {};
        // Empty when the last open had nothing to say, in which case there is no text to renew.
        // The status line is replaced only while it still shows that text: if an import has
        // written its own message since, the message stays and only the remembered copy changes.
        if (!app.status_of_open.empty()) {
            std::string said = open_status_text(app);
            if (app.status == app.status_of_open) app.status = said;
            app.status_of_open = std::move(said);
        }
    }
    if (name == "app.quit") {
        app.control.quit_requested = true;
    } else if (name == "view.ruler") {
        // Only an answer of visible = true has an effect. Hiding a ruler leaves qel_rulers as it
        // is.
        if (result.is_object())
            if (auto it = result.find("visible"); it != result.end() && it->is_boolean() && it->get<bool>())
                app.ui_state.qel_rulers = true;
    } else if (name == "session.new") {
        app.engine.set_waveform_visible(false);
        // An absent, non-string or empty template and "demo" all count as the default, whose
        // tracks are enlarged. A name such as "band" sets the flag, and that template keeps the
        // heights it brought.
        bool other_template = false;
        if (args.is_object())
            if (auto it = args.find("template"); it != args.end() && it->is_string()) {
                const auto& t = it->get_ref<const std::string&>();
                other_template = !t.empty() && t != "demo";
            }
        if (!other_template) enlarge_default_track_heights(app.engine);
    } else if (name == "session.open") {
        app.engine.set_waveform_visible(false);
        // Media that are gone and inserts whose plug-in cannot be had open as
        // they were saved; the status line names them.
        const auto texts = [&](std::string_view key) {
            // A missing key, a value that is no array and items that are no strings are passed
            // over, so the lists may come out shorter than the answer but never fail the open.
            std::vector<std::string> out;
            if (result.is_object())
                if (auto it = result.find(key); it != result.end() && it->is_array())
                    for (const Json& item : *it)
                        if (item.is_string()) out.push_back(item.get<std::string>());
            return out;
        };
        // An autosaved copy: this run leaves it where it is, and Save asks.
        if (const auto& recovered = app.engine.recovered)
            if (app.folders.autosaver) app.folders.autosaver->keep(recovered->document);
        // Must be set before open_status_text is called, which reads the report from app and not
        // from the result.
        app.open_report = OpenReport{texts("missing"), texts("changed"), texts("repaired")};
        if (std::string said = open_status_text(app); !said.empty()) {
            app.status = std::move(said);
            app.status_of_open = app.status;
        } else if (!app.status_of_open.empty()) {
            // The new session has nothing to tell, so the text of the previous open is withdrawn,
            // but only if the line still shows it; other messages stay.
            if (app.status == app.status_of_open) app.status.clear();
            app.status_of_open.clear();
        }
    } else if (name == "file.import_audio" || name == "file.import_video") {
        // Files cut short were imported as far as they go, a movie whose
        // pictures cannot be shown as a clip only, one without usable sound
        // as its pictures alone; the answer's notices say so.
        std::string notices;
        // Joins translated texts with "; " and puts no separator before the first, so two notices
        // "A" and "B" become "A; B". Items that are no strings are skipped.
        const auto add_text = [&](const Json& notice) {
            if (notice.is_string()) notices += (notices.empty() ? "" : "; ") + translate(notice.get_ref<const std::string&>());
        };
        // A part with several notices lists them all under "notices".
        const auto add = [&](const Json& part) {
            if (!part.is_object()) return;
            // The list wins over the single "notice": a part carrying both would otherwise have
            // one of its texts shown twice.
            if (auto all = part.find("notices"); all != part.end() && all->is_array()) {
                for (const Json& notice : *all) add_text(notice);
            } else if (auto notice = part.find("notice"); notice != part.end()) {
                add_text(*notice);
            }
        };
        if (auto it = result.find("imported"); it != result.end() && it->is_array())
            for (const Json& file : *it) add(file);
        // A video import may put notices on its picture part, on its sound part and on the answer
        // itself; they are gathered in that order. For an audio import only the "imported" entries
        // count.
        for (const char* part : {"video", "audio"})
            if (auto it = result.find(part); name == "file.import_video" && it != result.end()) add(*it);
        if (name == "file.import_video") add(result);
        if (!notices.empty()) app.status = std::move(notices);
    } else if (name == "options.scrolling") {
        app.edit_window.layout.follow_hold = false;
    } else if (name == "track.clear_clip_indicators") {
        clear_clip_indicators(app.meters);
    }
}

}  // namespace

UiApp::UiApp(engine::Engine engine_in, std::unique_ptr<PlaybackLink> playback_in, FileDialogs file_dialogs_in)
    : engine(std::move(engine_in)), links{std::move(playback_in), nullptr, &engine::commit_recording} {
    // From here on the members are used, not the parameters, which have been moved from.
    dialogs.file_dialogs = std::move(file_dialogs_in);
    // The callback holds this object's address, so a UiApp must stay where it was built for as
    // long as its links can call it. The autosaver is looked up at each call and not captured,
    // since set_settings_folder may create or replace it after construction.
    links.recording_started = [this](const std::vector<engine::RecordTarget>& targets, std::uint32_t rate) {
        if (!folders.autosaver) return;
        std::vector<engine::TakeInProgress> takes;
        for (const engine::RecordTarget& target : targets)
            takes.push_back({target.path, static_cast<std::uint32_t>(target.channels.size()), rate});
        folders.autosaver->recording_started(takes);
    };
    // A fresh empty session starts with large tracks and still counts as unchanged.
    if (!engine.path && engine.undo_stack().empty() && !engine.has_unsaved_changes())
        enlarge_default_track_heights(engine);
}

UiApp::~UiApp() {
    // The recorder starts out null in the constructor and may still be so, hence both tests: a
    // stream is closed only when there is one and a recorder to close it through.
    if (transport.input && links.recorder) links.recorder->close_input_stream(*transport.input);
}

// Until this has been called the autosaver is empty, and its users here test for that. Calling it
// again destroys the earlier autosaver and makes one for the new folder.
void AppFolders::set_settings_folder(const std::filesystem::path& settings_folder, engine::Autosaver::Clock clock_fn) {
    presets = settings_folder / "Presets";
    autosave = settings_folder / "Autosave";
    autosaver.emplace(settings_folder, std::move(clock_fn));
}

namespace {

// A plug-in's own change of its state, told since the last look: the session
// is changed (also while the waveform editor is in front).
void take_plugin_state_changes(engine::Engine& engine, PlaybackLink& playback) {
    // The call takes the news as well as reading it, so a true answer must be passed on to the
    // engine at once: it is not expected to be told a second time.
    if (playback.take_plugin_state_changes()) engine.mark_plugin_state_changed();
}

}  // namespace

// Turns what the user did in plug-in editors into "mix.insert_param" commands. A drag that sends
// begin, 0.2, 0.6 and end becomes one undo step, because both values carry the same merge key and
// the key is cleared around them.
void take_editor_edits(engine::Engine& engine, PlaybackLink& playback) {
    take_plugin_state_changes(engine, playback);
    // Taken before the waveform test so that edits made while that editor is in front are dropped
    // and do not pile up to be applied later. The open gestures are forgotten with them, as their
    // ends may be among the dropped edits.
    auto edits = playback.take_editor_param_edits();
    if (waveform_active(engine)) {
        playback.editor_gestures.clear();
        return;
    }
    using Kind = dsp::ParamChange::Kind;
    for (const EditorParamEdit& e : edits) {
        if (!e.slot) continue;  // instrument editors have no command yet
        std::string key = plugin_param_merge_key(e.track, *e.slot, e.param);
        // Begin and end carry no value to store. They clear the merge key only if it belongs to
        // this very parameter, so a gesture on one knob does not cut short a step being merged for
        // another.
        if (e.kind != Kind::Value) {
            // A drag begins a step of its own and its end closes it, whatever
            // came before (a drag whose end never came, the window's row).
            if (engine.merge_key() == key) engine.clear_merge_key();
            // editor_gestures holds the keys of drags still under way. Whatever is neither a value
            // nor a begin is taken as an end, and erasing a key that is not there does nothing.
            if (e.kind == Kind::GestureBegin) playback.editor_gestures.insert(std::move(key));
            else playback.editor_gestures.erase(key);
            continue;
        }
        Json args{{"track", e.track}, {"slot", *e.slot}, {"param", e.param}};
        // JSON has no form for infinity or NaN, so such a value is sent as null and the command
        // decides what to make of it. Its result is ignored, and one refused edit does not stop
        // the rest.
        if (std::isfinite(e.value)) args["value"] = static_cast<double>(e.value);
        else args["value"] = nullptr;
        (void)engine.run_command_merged("mix.insert_param", args, key);
    }
}

// Kept in one place because run_command both shows this text and later recognises it in the status
// line in order to clear it; both go through translate with the same source.
std::string_view plugin_states_unanswered_text() {
    return "The audio side did not give the plug-ins' current states: what was saved, rendered or kept for undo "
           "holds the states the session stored";
}

namespace {

// States the audio side gave, as the mixer's live states.
std::vector<mix::LivePluginState> live_states_of(const std::vector<PluginStateBytes>& states) {
    // An instrument has no slot number; the mixer marks it with instrument_index where the audio
    // side leaves the slot empty.
    std::vector<mix::LivePluginState> live;
    for (const PluginStateBytes& s : states)
        live.push_back({s.track, s.slot.value_or(mix::instrument_index), s.plugin, s.state});
    return live;
}

// Writes the running plug-ins' states into the session through "mix.insert_state". No value means
// the audio side gave no answer, which is logged and offered on as such; an empty list is an
// answer and simply leaves nothing to store.
void store_states(engine::Engine& engine, PlaybackLink& playback,
                  const std::optional<std::vector<PluginStateBytes>>& states) {
    if (!states) base::log_warn(log_target, "storing plugin states: the audio side did not answer");
    // Offered first: the stores below, and the save or render after them, ask no more.
    mix::LiveStatesOnce::offer(states ? std::optional(live_states_of(*states)) : std::nullopt);
    for (const PluginStateBytes& s : states ? *states : std::vector<PluginStateBytes>{}) {
        Json args{{"track", s.track}, {"state", base::base64_encode(s.state)}};
        // The command takes a slot number or the word "instrument", unlike live_states_of, which
        // uses the mixer's index for the same case.
        if (s.slot) args["slot"] = *s.slot;
        else args["slot"] = "instrument";
        // A state that cannot be stored is logged and skipped, so the other plug-ins still get
        // theirs.
        if (auto r = engine.run_command("mix.insert_state", args); !r)
            base::log_warn(log_target, "storing plugin state: {}", r.error().message());
    }
    // Collecting flushed what the plug-ins still held back: their edits.
    take_editor_edits(engine, playback);
}

// Each hosted plug-in's place, plug-in and channel count.
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string, std::uint64_t>> hosted_layout(
    const model::Session& session) {
    // The result is compared with ==, so order counts as well as content. A plug-in moved from
    // slot 1 to slot 2 of track 3 changes its entry from (3, 1, ...) to (3, 2, ...), and the
    // layouts differ although the same plug-in is hosted.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string, std::uint64_t>> out;
    for (playback::HostedInsert& h : playback::hosted_inserts(session))
        out.emplace_back(h.track_id, h.slot, std::move(h.plugin_id), h.channels);
    return out;
}

}  // namespace

// Asks the audio side about whatever session it holds now. The overload for UiApp goes through
// current_plugin_states, which first tries to hand it the engine's present session.
void store_plugin_states(engine::Engine& engine, PlaybackLink* playback) {
    if (playback) store_states(engine, *playback, playback->collect_plugin_states());
}

void store_plugin_states(UiApp& app) {
    if (PlaybackLink* playback = app.links.playback.get()) store_states(app.engine, *playback, current_plugin_states(app));
}

engine::SessionSnapshot session_as_running(UiApp& app) {
    const engine::SessionSnapshot& now = app.engine.session();
    // Gives the session with the plug-ins' running states in it while the engine's own session,
    // revision and undo stack stay as they are. Where there is nothing to add, the engine's
    // snapshot itself is returned.
    PlaybackLink* playback = app.links.playback.get();
    // A lost stream's audio side runs no more: it cannot answer.
    if (!playback || playback->lost() || !engine::holds_hosted_plugins(*now)) return now;
    const auto states = current_plugin_states(app);
    if (!states || states->empty()) return now;
    const std::vector<mix::LivePluginState> live = live_states_of(*states);
    std::vector<engine::PluginPlace> places;
    // Entries of places and live stand for the same plug-in at the same index; keep the two in
    // step when changing either.
    for (const mix::LivePluginState& s : live) places.push_back({s.track_id, s.slot});
    // The snapshot may be shared with others, the audio side among them, so the states go into a
    // copy. If none could be placed, the copy is dropped.
    auto running = std::make_shared<model::Session>(*now);
    if (engine::store_running_states(*running, places, live) == 0) return now;
    return running;
}

void publish_to_playback(engine::Engine& engine, PlaybackLink& playback) {
    publish_to_playback(engine, playback, engine.session());
}

void publish_to_playback(engine::Engine& engine, PlaybackLink& playback, const engine::SessionSnapshot& session) {
    // The places to rebuild must reach the audio side before the session does, so that they are
    // known when it sets up the plug-ins for that session. Taking the list empties it in the
    // engine, so each request is passed on once.
    playback.remake_hosted_plugins(engine.take_plugins_to_remake());
    playback.publish_session(session);
}

namespace {

// `session` to the audio side, with the places to make anew.
void hand_over(UiApp& app, PlaybackLink* playback, const engine::SessionSnapshot& session) {
    // Shared last step of both hand-over paths: it records which session the audio side holds,
    // passes it on and moves a closed session along. synced_revision is left to the caller.
    TransportView& transport = app.transport;
    transport.synced_session = session;
    // Without an audio side the list of places is still taken, or old requests would wait there
    // and be applied to a link made later.
    if (playback) {
        publish_to_playback(app.engine, *playback, session);
    } else {
        (void)app.engine.take_plugins_to_remake();  // nothing runs them
    }
    // Only the installed state moves on; in other states there is nothing here to mark as handed
    // over.
    if (transport.closed_session == TransportView::ClosedSession::installed)
        transport.closed_session = TransportView::ClosedSession::handed_over;
}

// The audio side holds `session` (an earlier one than the engine's, say,
// handed over for its plug-ins' states); false while it cannot be handed one.
bool hand_to_playback(UiApp& app, const engine::SessionSnapshot& session) {
    // The engine's current session takes the route that also records the revision. Any other is
    // passed on directly, under the same two conditions: no waveform editor in front and no
    // plug-in scan running.
    if (session == app.engine.session()) return hand_session_to_playback(app);
    if (app.transport.synced_session == session) return true;
    if (waveform_active(app.engine) || mix::plugin_scan_running()) return false;
    // The engine's own session is handed over after it: the synced revision stays.
    hand_over(app, app.links.playback.get(), session);
    return true;
}

}  // namespace

bool hand_session_to_playback(UiApp& app) {
    TransportView& transport = app.transport;
    // Tested before the conditions below, so a call with nothing new succeeds even while a scan
    // runs. Callers may therefore call this as often as they like.
    if (app.engine.revision() == transport.synced_revision) return true;
    // The audio side gets the session once no plug-in scan runs: making its
    // hosted plug-ins would wait for the scan.
    if (waveform_active(app.engine) || mix::plugin_scan_running()) return false;
    transport.synced_revision = app.engine.revision();
    hand_over(app, app.links.playback.get(), app.engine.session());
    return true;
}

// An ask with neither session nor places set means the engine's current session and all its hosted
// plug-ins.
std::optional<std::vector<PluginStateBytes>> current_plugin_states(UiApp& app) {
    return current_plugin_states(app, mix::LiveStateAsk{});
}

std::optional<std::vector<PluginStateBytes>> current_plugin_states(UiApp& app, const mix::LiveStateAsk& ask) {
    PlaybackLink* playback = app.links.playback.get();
    // No audio side means no running plug-ins, which is a complete answer: the list is empty.
    // Returning no value here would make store_states log a warning and count the states as
    // unanswered.
    if (!playback) return std::vector<PluginStateBytes>{};
    // The states wanted may be those of an earlier session than the engine's, so the audio side
    // has to hold that one before it is asked. When it cannot be handed over, the lines below
    // decide whether the session it holds will do.
    const engine::SessionSnapshot& wanted = ask.session ? ask.session : app.engine.session();
    if (!hand_to_playback(app, wanted)) {
        // Its plug-ins' states are those of the places of the session it
        // holds: when those are not these, none is taken rather than one at
        // a place it does not belong to.
        const engine::SessionSnapshot& held = app.transport.synced_session;
        // Tracks, slots, plug-ins and channel counts must all agree. Even then a pending remake
        // rules the answer out, because the plug-in running at that place is due to be replaced.
        const bool same_places = held && hosted_layout(*held) == hosted_layout(*wanted);
        if (!same_places || !app.engine.plugins_to_remake().empty()) return std::nullopt;
    }
    if (ask.places) return playback->collect_plugin_states(*ask.places);
    return playback->collect_plugin_states();
}

// Runs a command in three stages: the interface's own handlers, then preparation and the engine,
// then the effects on the interface and the status line. A command settled in the first stage
// skips the other two.
UiResult UiApp::run_command(std::string_view name, Json args) {
    if (name == "edit.tool" || name == "edit.undo" || name == "edit.redo") clear_clip_move_message(status);
    // Picking a tool ends razor mode. The hint is wiped only if the line still shows it, so a
    // newer message survives.
    if (name == "edit.tool" && ui_state.razor) {
        if (status == translate(razor_hint_text())) status.clear();
        ui_state.razor = false;
    }

    if (UiOutcome handled = dispatch_ui_command(*this, name, args)) return std::move(*handled);

    // Has to outlive both the store below and the command, since it is asked afterwards whether
    // the audio side was asked for states and whether it answered.
    const mix::LiveStatesOnce live_states;
    // Must come before the command, which saves or renders what the session stores: settings
    // changed only inside a running plug-in would otherwise be left out. If no states can be had
    // the command still runs, with the stored ones.
    if (starts_with_at_least(name, "session.save", 12) || starts_with_at_least(name, "file.bounce", 11))
        store_plugin_states(*this);
    // Installing another session while recording would drop the takes: they
    // land in the session they were recorded into first.
    if (engine.recording && names_session_change(name)) stop_transport(transport_parts(*this));

    // Only track.new needs a wrapper, because its height is set by a second command; args are lent
    // by reference as follow_result reads them again.
    engine::CommandResult result =
        name == "track.new" ? run_track_new(*this, args) : engine.run_command(name, args);

    if (result) {
        // A new document brings its own plug-ins, not the last one's states,
        // nor a gesture of theirs still open.
        if (names_session_change(name) && links.playback) {
            // Done only on success: after a failed open the old session stays, and so must its
            // plug-ins' states and open drags.
            links.playback->forget_hosted_plugins();
            links.playback->editor_gestures.clear();
        }
        // Comes before the notice about unanswered states, which is the weightier one and so
        // replaces whatever text an open or import has just put in the line.
        follow_result(*this, name, args, *result);
        // Said until a command asks the audio side again and has its answer.
        const std::string unanswered = translate(plugin_states_unanswered_text());
        if (live_states.unanswered()) status = unanswered;
        else if (live_states.asked() && status == unanswered) status.clear();
        return std::move(*result);
    }
    // The line shows command_error_text, while the log and the caller get the plain message. An
    // error leaves the effects of follow_result undone.
    status = command_error_text(result.error());
    std::string text = result.error().message();
    base::log_warn(log_target, "{}: {}", name, text);
    return std::unexpected(std::move(text));
}

FrameContext frame_context(UiApp& app, const FrameInput& input) {
    // Gathers what drawing needs for one frame. Much of it is pointers into app, so the context
    // must not outlive app, nor be kept after an optional part it points to has been reset; build
    // a new one each time.
    FrameContext frame{app.engine.session(), app.ui_state, input, app.live};
    frame.toolkit = app.frame.toolkit;
    frame.light = app.frame.applied_theme == AppliedTheme::Light;
    frame.playing = app.engine.playing;
    frame.transport_position = app.engine.transport_position;
    frame.shown_position = shown_position(app.engine, app.audition);
    frame.waveform_active = waveform_active(app.engine);
    frame.waveform_playing = app.audition.playing;
    frame.revision = app.engine.revision();
    // Optional parts are handed on as null when unset, here and for the glyphs and presets folder;
    // plugin_editors is null too when there is no playback link. Readers must test them.
    frame.gesture = app.edit_window.frame_gesture ? &*app.edit_window.frame_gesture : nullptr;
    frame.notation_glyphs = app.frame.notation_glyphs ? &*app.frame.notation_glyphs : nullptr;
    frame.video_frames = &app.video.frames;
    frame.facts = &app.frame.session_facts;
    frame.textures = app.frame.textures;
    frame.meters = &app.meters;
    frame.transport = &app.transport;
    frame.plugin_editors = app.links.playback.get();
    frame.presets_folder = app.folders.presets ? &*app.folders.presets : nullptr;
    frame.links = &app.links;
    frame.setup = &app.frame;
    // The dialog host.
    frame.dialogs = &app.dialogs;
    // The workspace panels.
    frame.lane_width = edit_lane_width(app.edit_window.layout);
    // The waveform editor.
    frame.audition = &app.audition;
    // The menus.
    frame.host_menu = &app.control.host_commands;
    return frame;
}

FrameContext frame_context(UiApp& app) { return frame_context(app, app.frame.input); }

// These read from app at each call and keep nothing, so an answer can be out of date as soon as
// another command has run.
engine::SessionSnapshot UiAppFacts::session() const { return app_.engine.session(); }
std::span<const engine::UndoEntry> UiAppFacts::undo_stack() const { return app_.engine.undo_stack(); }
std::span<const engine::UndoEntry> UiAppFacts::redo_stack() const { return app_.engine.redo_stack(); }
const engine::WaveformEditor* UiAppFacts::waveform() const { return &app_.engine.waveform; }
bool UiAppFacts::recording() const { return app_.engine.recording; }
std::optional<std::filesystem::path> UiAppFacts::session_path() const { return app_.engine.path; }
std::optional<engine::RecoveredCopy> UiAppFacts::recovered_copy() const { return app_.engine.recovered; }
bool UiAppFacts::has_unsaved_changes() const { return app_.engine.has_unsaved_changes(); }
std::uint64_t UiAppFacts::revision() const { return app_.engine.revision(); }
engine::Clipboard UiAppFacts::clipboard() const { return app_.engine.clipboard; }
std::string UiAppFacts::status() const { return app_.status; }

bool UiAppFacts::host_command_offered(std::string_view name) const {
    return std::ranges::any_of(app_.control.host_commands, [&](const HostMenuEntry& e) { return e.id == name; });
}

// No value means the engine has no command of that name. Otherwise a command is available if it
// has no check, or if its check returns no reason against it; note that a filled result from the
// check means "no".
std::optional<bool> UiAppFacts::command_available(std::string_view name) const {
    const engine::CommandSpec* spec = app_.engine.find_row(name);
    if (!spec) return std::nullopt;
    return !spec->check || !spec->check(app_.engine).has_value();
}

std::optional<bool> UiAppFacts::waveform_command_enabled(std::string_view name) const {
    // The namespace is needed: inside this member the bare name would find the member itself and
    // not the free function.
    return desktop_ui::waveform_command_enabled(waveform_command_facts(app_), name);
}

// Takes the full route, with the wait for a plug-in scan, the waveform editor's own handling and
// the status line. run_merged below goes straight to the engine and has none of these.
UiResult UiCommandSink::run(std::string_view name, Json args) { return run_ui_command(app_, name, std::move(args)); }

// For steps of a drag, where calls with the same key form one undo step until end_gesture. An
// error is only returned, already worded for display; the status line is left for the caller to
// set through report.
UiResult UiCommandSink::run_merged(std::string_view name, Json args, std::string_view key) {
    engine::CommandResult r = app_.engine.run_command_merged(name, args, key);
    if (r) return std::move(*r);
    return std::unexpected(command_error_text(r.error()));
}

// Without this the next drag with the same key would be merged into the finished one.
void UiCommandSink::end_gesture() { app_.engine.clear_merge_key(); }

void UiCommandSink::report(std::string text) { app_.status = std::move(text); }

bool UiCommandSink::context_menu(std::string_view root, const ContextTarget& target) {
    // The parts are made only while the menu is open: a closed one costs no frame.
    if (!begin_context_menu(app_.dialogs.context_target, target)) return false;
    // Reached only when begin_context_menu has opened the menu; end_context_menu must then follow
    // on each path, so an early return added between the two would leave them unpaired.
    ContextMenuState state{std::string(root)};
    draw_context_menu(frame_context(app_), state, *this);
    end_context_menu();
    return true;
}

namespace {

// Only values held as unsigned are taken. In nlohmann::json a 7 parsed from text is unsigned, but
// one built from a signed C++ int is not and would be skipped, so callers must store ids as
// unsigned numbers.
std::vector<std::uint64_t> id_list(const Json& args, std::string_view key) {
    std::vector<std::uint64_t> out;
    if (const auto it = args.find(key); it != args.end() && it->is_array())
        for (const Json& id : *it)
            if (id.is_number_unsigned()) out.push_back(id.get<std::uint64_t>());
    return out;
}

}  // namespace

void UiCommandSink::open_dialog(std::string_view kind, Json args) {
    if (!args.is_object()) return;
    if (kind == "clear_clips") {
        (void)remove_from_clip_list_prompt(app_.dialogs.pending_dialog, *app_.engine.session(), id_list(args, "clips"),
                                           id_list(args, "sources"));
        return;
    }
    if (kind == "rename_track") {
        // A missing id or one that names no track opens nothing, and a dialog already pending is
        // left in place. The dialog gets the name as it is now, and keeps the id to find the track
        // again.
        const auto id = args.find("track");
        if (id == args.end() || !id->is_number_unsigned()) return;
        if (const model::Track* track = app_.engine.session()->track_by_id(id->get<std::uint64_t>()))
            app_.dialogs.pending_dialog = RenameTrackDialog{track->name, track->id};
        return;
    }
    if (kind != "tempo_change") return;
    // Fields that are absent or of the wrong type keep the dialog's defaults. Unlike the ids
    // above, "at" may be negative, so signed integers are accepted as well.
    TempoChangeDialog d;
    if (const auto at = args.find("at"); at != args.end() && at->is_number_integer()) d.at = at->get<std::int64_t>();
    if (const auto bpm = args.find("bpm"); bpm != args.end() && bpm->is_number()) d.bpm = bpm->get<double>();
    app_.dialogs.pending_dialog = d;
}

bool UiCommandSink::interface_step(InterfaceStep step, std::string_view name, const Json& args) {
    switch (step) {
    case InterfaceStep::open_command_dialog: return desktop_ui::open_command_dialog(app_.dialogs, app_.live, name);
    case InterfaceStep::guard_unsaved_changes: return desktop_ui::guard_unsaved_changes(app_, name, args);
    case InterfaceStep::waveform_file_command:
        return handle_waveform_file_command(app_.dialogs, app_.live, *this, name, args);
    }
    // Reached only for a value outside the listed steps. The switch has no default, which lets the
    // compiler warn when a new step is added without a case.
    return false;
}

void UiCommandSink::request(AppRequest request) {
    // One overload for each kind of request. A kind added to the variant without a matching
    // overload fails to compile at std::visit, so it cannot be dropped unnoticed.
    struct Answer {
        UiCommandSink& sink;
        void operator()(const ReconnectAudioDevice&) const { sink.reconnect_audio_device(); }
        void operator()(const ClearMasterClip&) const { sink.clear_master_clip(); }
        // Taken by non-const reference so that its contents can be moved out; this works because
        // request was passed by value and is visited as a variable of its own. Kinds with nothing
        // to move are taken as const.
        void operator()(OpenCommandSearch& r) const { sink.open_command_search(std::move(r.query)); }
        void operator()(const ConfirmAudioQuit&) const { sink.confirm_audio_quit(); }
        void operator()(const LocateWaveform& r) const { sink.locate_waveform(r.frame); }
        void operator()(const RenameMarker& r) const { sink.set_marker_rename(r.number); }
        void operator()(const ResumeGesture& r) const { sink.resume_gesture(r.key); }
        void operator()(const SetContextSubject& r) const { sink.set_context_subject(r.subject); }
        void operator()(const OpenDockPanel& r) const { sink.open_dock_panel(r.id); }
        void operator()(const OpenPluginWindow& r) const { sink.open_plugin_window(r.track, r.slot); }
        void operator()(SetClipboard& r) const { sink.set_clipboard(std::move(r.clipboard)); }
        void operator()(const UndoLastStep&) const { sink.undo_last_step(); }
        void operator()(const RunHostCommand& r) const { sink.run_host_command(r.name); }
        void operator()(RunInterfaceCommand& r) const { (void)sink.run_interface(r.name, std::move(r.args)); }
        void operator()(const RunKeyTarget& r) const { sink.run_key_target(r.target, r.args); }
        void operator()(const RunMenuPath& r) const { sink.run_menu_path(r.command, r.path); }
        void operator()(const OpenOperationsWindow& r) const { sink.open_operations_window(r.command); }
        void operator()(OpenSessionDialog& r) const { sink.open_dialog(r.kind, std::move(r.args)); }
        void operator()(OpenPendingDialog& r) const { sink.open_pending_dialog(std::move(r.dialog)); }
        void operator()(const ForgetRelinkFolder&) const { sink.forget_relink_folder(); }
        void operator()(SetQueuedCommand& r) const { sink.set_queued_command(std::move(r.command)); }
        void operator()(SetRangeSettings& r) const { sink.set_range_settings(std::move(r.range)); }
        void operator()(const WaitForChooser& r) const { sink.wait_for_chooser(r.wait); }
        void operator()(SetWaveformDialog& r) const { sink.set_waveform_dialog(std::move(r.dialog)); }
    };
    std::visit(Answer{*this}, request);
}

void UiCommandSink::open_dock_panel(std::string_view id) {
    (void)dock_open_args(DockParts{app_.ui_state, app_.frame.toolkit}, id);
}

void UiCommandSink::open_plugin_window(std::uint64_t track, std::uint64_t slot) {
    desktop_ui::open_plugin_window(app_.ui_state, track, slot);
}

// Runs on the engine alone and hands back its own result, so neither the status line nor
// follow_result takes part. With a key given, the step may merge with the one before.
engine::CommandResult UiCommandSink::run_engine(std::string_view name, const Json& args,
                                                std::optional<std::string_view> merge_key) {
    if (merge_key) return app_.engine.run_command_merged(name, args, *merge_key);
    return app_.engine.run_command(name, args);
}

// The workspace panels.
void UiCommandSink::run_key_target(std::string_view target, const Json& args) {
    run_target(frame_context(app_), *this, target, args);
}

void UiCommandSink::run_menu_path(std::string_view command, std::string_view path) {
    invoke_menu_path(frame_context(app_), *this, command, path);
}

void UiCommandSink::open_operations_window(std::string_view command) {
    // choose_operation may name no window, and then nothing opens. The value true asks for the
    // window to be shown, whatever its state was.
    if (const auto window = choose_operation(ops_window_state(app_.windows), command))
        (void)run_interface(*window, Json{{"value", true}});
}

void UiCommandSink::open_command_search(std::string query) {
    // The selection goes back to the first entry because the old index belonged to the results of
    // the previous query.
    CommandSearchState& search = app_.windows.state<CommandSearchState>(command_search_window_id);
    search.query = std::move(query);
    search.selected = 0;
    app_.ui_state.show_search = true;
}


namespace {

// Adds the on-screen timeline width to the two zoom commands that need it. A width given by the
// caller wins, null args become an object to hold it, and args of another type are left for the
// command to refuse.
void give_timeline_width(const EditLayout& layout, std::string_view name, Json& args) {
    if (name != "view.zoom_fit" && name != "view.zoom_to_selection") return;
    if (args.is_null()) args = Json::object();
    if (!args.is_object() || args.contains("width_px")) return;
    // Before the first Edit frame there is no timeline: the engine's default stands.
    const double width = layout.timeline.width();
    // Widths below one pixel or not finite are not passed on. A timeline 1200 wide gives
    // "width_px": 1200, one of width 0 adds nothing.
    if (std::isfinite(width) && width >= 1.0) args["width_px"] = width;
}

}  // namespace

namespace {

// The prefix of the id tells a hosted plug-in from a built-in one. A missing or non-string
// "plugin" counts as not hosted, so the command runs at once and reports the problem itself.
bool hosted_id(const Json& args) {
    const Json* plugin = args.is_object() && args.contains("plugin") ? &args["plugin"] : nullptr;
    if (!plugin || !plugin->is_string()) return false;
    const auto& id = plugin->get_ref<const std::string&>();
    return id.starts_with("clap:") || id.starts_with("vst3:");
}

// Opening or reverting always counts, since the document may hold hosted plug-ins whatever its
// args say. Inserts count only with a hosted id, so built-in effects can be added while a scan
// runs.
bool needs_plugin_lists(std::string_view name, const Json& args) {
    if (name == "session.open" || name == "session.revert" || name == "engine.clap_plugins" ||
        name == "engine.vst3_plugins")
        return true;
    return (name == "mix.insert" || name == "mix.instrument") && hosted_id(args);
}

}  // namespace

// Returns true when the command has been put in the waiting queue, and then reply has been moved
// into it. On false both args and reply are unchanged and the caller must run the command itself.
bool held_for_plugin_scan(UiApp& app, std::string_view name, Json& args, std::shared_ptr<ReplySlot>& reply) {
    bool handed = false;
    if ((name == "engine.clap_plugins" || name == "engine.vst3_plugins") && args.is_object()) {
        const auto it = args.find("rescan");
        if (it != args.end() && it->is_boolean() && it->get<bool>() &&
            mix::start_background_rescan(name == "engine.clap_plugins" ? mix::PluginHost::Clap : mix::PluginHost::Vst3)) {
            // After the rescan the command lists what it found.
            args.erase(it);
            handed = true;
        }
    }
    // A command that has just started a rescan waits without a further test, even if the scan were
    // over by now. If no rescan could be started, "rescan" stays in args and the command is held
    // only while some scan is running.
    if (!handed && !(needs_plugin_lists(name, args) && mix::plugin_scan_running())) return false;
    app.control.waiting_for_scan.push_back(
        ControlRequest{"engine.execute", Json{{"command", std::string(name)}, {"params", args}}, std::move(reply)});
    return true;
}

// The order matters: a command held for a scan must leave before anything else is done with it,
// and the width is filled in before the args go to either the waveform editor or run_command.
UiResult run_ui_command(UiApp& app, std::string_view name, Json args) {
    std::shared_ptr<ReplySlot> no_reply;
    if (held_for_plugin_scan(app, name, args, no_reply)) return Json{{"waiting_for", "plugin scan"}};
    // The engine's default width is a guess; every caller here means the timeline on screen.
    give_timeline_width(app.edit_window.layout, name, args);
    // A copy from before the command, by which an error that wrote to the status line can be told
    // from one that was only returned.
    const std::string shown = app.status;
    UiOutcome routed = route_waveform_command(app, name, args);
    UiResult result = routed ? std::move(*routed) : app.run_command(name, std::move(args));
    // Say a command fails with "X": both status and status_error hold "X". The next success clears
    // the line if it still reads "X", but leaves a message that has replaced it. Either way the
    // error is then forgotten.
    if (!result) {
        // Only an error that reached the line; one passed through unshown leaves it be.
        if (app.status != shown) app.status_error = app.status;
    } else if (!app.status_error.empty()) {
        if (app.status == app.status_error) app.status.clear();
        app.status_error.clear();
    }
    return result;
}

void enlarge_default_track_heights(engine::Engine& engine) {
    (void)engine.run_command("track.enlarge_default_heights", Json::object());
}

// ---- the unsaved-changes guard --------------------------------------------------

bool guard_unsaved_changes(UiApp& app, std::string_view name, const Json& args) {
    // True means the command is held by a prompt and must not run now; false means go on. The call
    // is not a mere question: it can stop a recording and mark the session changed even when it
    // returns false.
    if (guard_unsaved_audio(app.dialogs, app.engine.waveform, name)) return true;
    // In the waveform editor these act on audio files, which ask for themselves.
    if (waveform_active(app.engine) && name != "session.new" && names_session_change(name)) return false;
    if (name != "app.quit" && !names_session_change(name)) return false;
    // An unavailable command runs on, so that its reason reaches the status line.
    if (const engine::CommandSpec* spec = app.engine.find_row(name); spec && spec->check && spec->check(app.engine))
        return false;
    // What was recorded counts as the session's unsaved work.
    if (app.engine.recording) stop_transport(transport_parts(app));
    // So does what a plug-in changed in its editor since the frame began.
    if (app.links.playback) take_plugin_state_changes(app.engine, *app.links.playback);
    // Comes after the recording is stopped and plug-in changes are taken, as both can turn an
    // unchanged session into a changed one.
    if (!app.engine.has_unsaved_changes()) return false;
    // The prompt keeps its own copy of name and args, because the caller's may be gone by the time
    // the user answers.
    app.dialogs.pending_dialog = SaveChangesDialog{DialogCommand{std::string(name), args}};
    return true;
}

// The null answer counts as a success, so a caller cannot take it to mean that the command has
// already run.
UiResult run_guarded_command(UiApp& app, std::string_view name, Json args) {
    // Held for the save-changes prompt, which runs it later: nothing to answer yet.
    if (guard_unsaved_changes(app, name, args)) return Json(nullptr);
    return run_ui_command(app, name, std::move(args));
}

}  // namespace wavelark::desktop_ui
