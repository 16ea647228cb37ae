// Transport requests from the engine's queue, recording, and the interface
// clock that keeps time while there is no playback link.

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::desktop_ui {

namespace {

using engine::TransportCode;

// Refers into the engine's current session, so fetch it again after anything that may edit or
// replace the session instead of keeping the reference.
const model::EditState& edit_state(const UiApp& app) { return app.engine.session()->edit; }

// Both rolls count as zero while pre_post_roll is off, whatever lengths are stored.
std::int64_t pre_roll(const model::EditState& e) { return e.pre_post_roll ? e.pre_roll : 0; }
std::int64_t post_roll(const model::EditState& e) { return e.pre_post_roll ? e.post_roll : 0; }

// Starts playback from the edit selection. A loop runs exactly over the selection without rolls.
// Otherwise a selection of 48000 to 96000 with a pre-roll of 24000 and a post-roll of 12000 plays
// 24000 to 108000 and stops. An empty selection plays on from its start less the pre-roll, with no
// end.
void play_rule(UiApp& app) {
    const auto& e = edit_state(app);
    const auto [s, end] = e.selection;
    if (s < end && e.loop_playback) {
        start_play(app, s, false, end, LoopRange{s, end});
        return;
    }
    // The pre-roll can reach before the session's start, so the result is held at 0: a start of
    // 10000 with a pre-roll of 24000 plays from 0.
    const std::int64_t from = std::max<std::int64_t>(base::sat_sub(s, pre_roll(e)), 0);
    if (s < end) start_play(app, from, true, base::sat_add(end, post_roll(e)), std::nullopt);
    else start_play(app, from, false, 0, std::nullopt);
}

bool any_record_enabled(const model::Session& s) {
    return std::any_of(s.tracks.begin(), s.tracks.end(), [](const model::Track& t) { return t.mixer.record_arm; });
}

// Recordings go beside the saved session file. An unsaved session uses a folder named after it
// under the autosave directory, and the system's temporary directory is the last resort.
std::filesystem::path recording_folder(const UiApp& app) {
    if (app.engine.path && app.engine.path->has_parent_path()) return app.engine.path->parent_path();
    const std::string name = engine::safe_file_name(app.engine.session()->name);
    if (app.autosave_dir) return *app.autosave_dir / name;
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec);
}

// Returns the reason recording can't start, or nothing on success; record_rule shows that reason
// in the status line.
std::optional<std::string> start_recorder(UiApp& app) {
    if (!app.input || !app.recorder) return std::string("no audio input device");
    const auto folder = recording_folder(app);
    const auto targets = engine::record_targets(*app.engine.session(), folder, app.input->channels, 1);
    if (targets.empty()) return std::string("no audio track is record-enabled");
    if (auto started = app.recorder->start(*app.input, folder, targets); !started) return started.error();
    return std::nullopt;
}

void record_rule(UiApp& app) {
    // Checked before the input is opened, so pressing record with no track enabled leaves the
    // audio device alone.
    if (!any_record_enabled(*app.engine.session())) {
        app.status = "Record-enable a track first (the red button in its header).";
        return;
    }
    // Opens the input if it isn't open yet. It reports failure only through app.input staying
    // empty, which start_recorder then turns into an error.
    open_input_monitoring(app);
    if (auto error = start_recorder(app)) {
        app.status = fmt::format("Cannot record: {}", *error);
        return;
    }
    // The recording flags are set only once the recorder has started, so a failed start leaves the
    // transport as it was.
    if (app.playback) app.playback->set_recording(true);
    app.engine.recording = true;

    // Recording joins playback that is already running: it starts at the current position, nothing
    // is restarted, and there is no punch range to trim to.
    if (app.engine.playing) {
        app.record_start = app.engine.transport_position;
        app.punch_range.reset();
        return;
    }
    const auto& e = edit_state(app);
    const auto [s, end] = e.selection;
    if (s < end && e.loop_record) {
        app.record_start = s;
        app.punch_range.reset();
        start_play(app, s, false, end, LoopRange{s, end});
        return;
    }
    const std::int64_t from = std::max<std::int64_t>(base::sat_sub(s, pre_roll(e)), 0);
    // The pre-roll is recorded too, so the start stored here is where playback begins, not where
    // the selection does.
    app.record_start = from;
    if (s < end) {
        // Remembered so that finish_recording can trim the new clips to the selection. With a
        // selection of 48000 to 96000 and both rolls at 24000, audio runs from 24000 to 120000 and
        // the punch range stays 48000 to 96000.
        app.punch_range = LoopRange{s, end};
        start_play(app, from, true, base::sat_add(end, post_roll(e)), std::nullopt);
    } else {
        app.punch_range.reset();
        start_play(app, from, false, 0, std::nullopt);
    }
}

// Stops the recorder, hands its recordings to commit_recording and reports the result.
// stop_transport calls this before it moves the selection, because the loop range is read from the
// selection here.
void finish_recording(UiApp& app) {
    app.engine.recording = false;
    if (app.playback) app.playback->set_recording(false);
    RecordingStop done;
    if (app.input && app.recorder) done = app.recorder->stop(*app.input);

    const auto [s, end] = edit_state(app).selection;
    const bool loop = s < end && edit_state(app).loop_record;
    std::vector<std::uint64_t> clips;
    // A loop recording is placed at the selection's start and passes the loop's length; any other
    // uses record_start and a length of 0.
    if (app.commit_recording)
        clips = app.commit_recording(app.engine, loop ? s : app.record_start, done.recordings, loop,
                                     loop ? base::sat_sub(end, s) : 0);

    // The exchange empties punch_range whether or not clips were made, so it can't trim a later
    // recording.
    const auto punch = std::exchange(app.punch_range, std::nullopt);
    if (punch && !clips.empty()) {
        const Json args{{"clips", clips}, {"start", punch->first}, {"end", punch->second}};
        (void)app.engine.run_command_merged("edit.trim_to_fill_selection", args, "record");
    }
    if (loop) {
        // Clips are shared out over the recordings: 6 clips from 2 recordings are 3 takes. The
        // lower bound of 1 avoids a division by zero when nothing was recorded.
        const std::size_t takes = clips.size() / std::max<std::size_t>(done.recordings.size(), 1);
        app.status = fmt::format("Loop-recorded {} take(s)", takes);
    } else {
        app.status = fmt::format("Recorded {} clip(s)", clips.size());
    }
    if (done.warning) {
        base::log_warn(log_target, "recording: {}", *done.warning);
        app.status = fmt::format("{} ({})", app.status, *done.warning);
    }
}

void scroll_after_playback(UiApp& app) {
    const auto& e = edit_state(app);
    if (e.scrolling != "after_playback") return;
    const std::int64_t p = std::max<std::int64_t>(app.engine.transport_position, 0);
    // The visible width in samples: 800 pixels at 100 samples per pixel are 80000. The lower
    // bounds keep a negative width or a zero zoom from giving a useless span.
    const double span = std::max(static_cast<double>(app.edit_view.visible_width), 0.0) *
                        std::max(e.zoom.samples_per_px, 0.01);
    const std::int64_t left = e.zoom.scroll;
    // The right edge is outside the view. With the scroll at 10000 and a span of 80000, position
    // 89999 stays put and 90000 scrolls.
    if (p < left || p >= base::sat_add(left, base::trunc_to_i64(span)))
        (void)app.engine.run_command("view.scroll", Json{{"to", p}});
}

// Clears what belonged to the previous session. Playback is stopped and brought back to normal
// speed before it is given the new position.
void session_installed(UiApp& app) {
    if (app.playback) {
        app.playback->set_playing(false);
        app.playback->stop();
        app.playback->set_recording(false);
        app.playback->set_speed(1000);
        app.playback->set_position(app.engine.transport_position);
        app.playback->locate(app.engine.transport_position);
    }
    app.clock = InterfaceClock{};
    // The recorder closes the stream while app.input still holds it; only then is the input
    // dropped.
    if (app.input && app.recorder) app.recorder->close_input_stream(*app.input);
    app.input.reset();
    // Allows another attempt at opening the input, which open_input_monitoring refuses after a
    // failure.
    app.input_failed = false;
    app.punch_range.reset();
    app.interaction.reset();
    app.automation_touched.clear();
    app.automation_position = no_position;
    app.edit_view.scroll_follow = false;
    app.meter_display.clear();
    app.master_display = MeterDisplay{};
}

}  // namespace

bool transport_playing(const UiApp& app) {
    return app.waveform_active() ? app.audition.playing : app.engine.playing;
}

void handle_transport_requests(UiApp& app) {
    // The queue is emptied before the waveform check, so requests made while the waveform view is
    // active are dropped and don't run later.
    auto requests = app.engine.take_transport_requests();
    if (app.waveform_active()) return;
    for (const engine::TransportRequest& r : requests) {
        switch (r.code) {
            case TransportCode::SessionInstalled: session_installed(app); break;
            case TransportCode::Play:
                // Play during playback is ignored, so it doesn't jump back to the selection.
                if (!transport_playing(app)) play_rule(app);
                break;
            case TransportCode::PlayStopToggle:
                if (transport_playing(app)) stop_transport(app);
                else play_rule(app);
                break;
            case TransportCode::Record:
                if (app.engine.recording) stop_transport(app);
                else record_rule(app);
                break;
            case TransportCode::Locate:
                // A running transport has to be moved in the playback link or in the interface
                // clock, or the next advance_transport would overwrite the new position. When
                // stopped, setting transport_position is enough.
                if (transport_playing(app) && app.playback) {
                    app.playback->set_position(r.value);
                    app.playback->locate(r.value);
                }
                if (!app.playback && app.clock.running()) app.clock.position = r.value;
                app.automation_position = no_position;
                app.engine.transport_position = r.value;
                break;
            case TransportCode::PlaySelection: {
                const auto [s, e] = edit_state(app).selection;
                // An empty selection still gets a range of one sample: a cursor at 48000 plays
                // 48000 to 48001 and stops.
                start_play(app, s, true, std::max(e, base::sat_add(s, 1)), std::nullopt);
                break;
            }
            case TransportCode::HalfSpeed:
                // 500 is half of the 1000 that stop_transport sets again. It has to come before
                // play_rule, so playback starts at the slower speed.
                if (app.playback) app.playback->set_speed(500);
                play_rule(app);
                break;
            case TransportCode::SetPosition: app.engine.transport_position = r.value; break;
            case TransportCode::AllNotesOff: break;
            case TransportCode::Stop:
            case TransportCode::Pause:
            default: stop_transport(app); break;
        }
    }
}

// The single way into playback. The arguments apply to the session transport only; while the
// waveform view is active the request is passed on and they are unused. `end` matters when
// stop_at_end is set, and a loop carries its own bounds.
void start_play(UiApp& app, std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop) {
    if (app.waveform_active()) {
        (void)route_waveform_command(app, "transport.play", Json::object());
        return;
    }
    if (!app.playback) {
        // Without a playback link the interface clock keeps the same start, end and loop, and
        // advance_transport moves it along.
        app.clock.state = stop_at_end ? InterfaceClock::State::PlayingUntilEnd : InterfaceClock::State::Playing;
        app.clock.end = end;
        app.clock.position = start;
        app.clock.loop = loop;
    } else {
        app.playback->sync_plugin_editors(app.engine.session());
        app.playback->set_position(start);
        app.playback->set_playing(true);
        app.playback->play(start, stop_at_end, end, loop);
    }
    app.engine.playing = true;
    app.engine.transport_position = start;
    app.automation_position = no_position;
    app.edit_view.scroll_follow = false;
    // Notes where the view was scrolled when playback began.
    app.edit_view.follow_anchor = edit_state(app).zoom.scroll;
}

void stop_transport(UiApp& app) {
    if (app.waveform_active()) {
        (void)route_waveform_command(app, "transport.stop", Json::object());
        return;
    }
    if (app.playback) {
        // Normal speed is restored on each stop, so half speed lasts for one playback only.
        app.playback->set_speed(1000);
        app.playback->set_playing(false);
        app.playback->stop();
    }
    // Must run before the selection is collapsed below, as finish_recording still needs the
    // recorded range. It also clears the engine's recording flag.
    if (app.engine.recording) finish_recording(app);
    app.clock.state = InterfaceClock::State::Stopped;
    app.engine.playing = false;
    app.engine.recording = false;
    if (edit_state(app).insertion_follows_playback) {
        const std::int64_t p = app.engine.transport_position;
        // Collapses the selection to an empty range at the stop position, which is where play_rule
        // starts next.
        app.engine.session_mut().edit.selection = model::Range{p, p};
    }
    scroll_after_playback(app);
    app.edit_view.scroll_follow = false;
}

void open_input_monitoring(UiApp& app) {
    // Does nothing when an input is already open, so it can be called on every record. After one
    // failure it stays quiet until session_installed clears the flag.
    if (app.input || app.input_failed || !app.playback || !app.recorder) return;
    auto opened = app.recorder->open_input_stream();
    if (!opened) {
        app.input_failed = true;
        app.status = fmt::format("No audio input: {}", opened.error());
        return;
    }
    app.playback->monitor_input(*opened);
    app.input = *opened;
}

void advance_transport(UiApp& app, double dt) {
    if (!app.playback) {
        if (!app.clock.running()) return;
        const double frames = dt * static_cast<double>(app.engine.session()->sample_rate);
        // Elapsed time becomes samples: 0.02 seconds at 48000 Hz moves the clock by 960. The sum
        // saturates instead of overflowing.
        app.clock.position = base::sat_add(app.clock.position, base::trunc_to_i64(frames));
        // Wrapped before the position is published, so the windows don't see a position at or past
        // the loop's end.
        if (app.clock.loop && app.clock.position >= app.clock.loop->second) app.clock.position = app.clock.loop->first;
        app.engine.transport_position = app.clock.position;
        if (app.clock.state == InterfaceClock::State::PlayingUntilEnd && app.clock.position >= app.clock.end)
            stop_transport(app);
        return;
    }
    bool ended = false;
    if (app.engine.playing) {
        app.engine.transport_position = app.playback->position();
        // Playback can end by itself, for example at the requested end. That is noted here and
        // handled after the meters, so they get a last update before stop_transport runs.
        if (!app.playback->playing()) {
            app.playback->set_speed(1000);
            ended = true;
        }
    }
    update_meters(app, dt);
    if (ended) stop_transport(app);
}

}  // namespace wavelark::desktop_ui
