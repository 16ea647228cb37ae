// Transport requests from the engine's queue, recording, and the interface
// clock that keeps time while there is no playback link (transport.hpp).

#include "wavelark/desktop_ui/app/transport.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::desktop_ui {

namespace {

using engine::TransportCode;

const model::EditState& edit_state(const TransportParts& tp) { return tp.engine.session()->edit; }

std::int64_t pre_roll(const model::EditState& e) { return e.pre_post_roll ? e.pre_roll : 0; }
std::int64_t post_roll(const model::EditState& e) { return e.pre_post_roll ? e.post_roll : 0; }

void play_rule(TransportParts tp) {
    const auto& e = edit_state(tp);
    const auto [s, end] = e.selection;
    if (s < end && e.loop_playback) {
        start_play(tp, s, false, end, LoopRange{s, end});
        return;
    }
    const std::int64_t from = std::max<std::int64_t>(base::sat_sub(s, pre_roll(e)), 0);
    if (s < end) start_play(tp, from, true, base::sat_add(end, post_roll(e)), std::nullopt);
    else start_play(tp, from, false, 0, std::nullopt);
}

bool any_record_enabled(const model::Session& s) {
    return std::any_of(s.tracks.begin(), s.tracks.end(), [](const model::Track& t) { return t.mixer.record_arm; });
}

std::filesystem::path recording_folder(const TransportParts& tp) {
    if (tp.engine.path && tp.engine.path->has_parent_path()) return tp.engine.path->parent_path();
    const std::string name = engine::safe_file_name(tp.engine.session()->name);
    if (tp.autosave_dir) return *tp.autosave_dir / name;
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec);
}

std::optional<std::string> start_recorder(TransportParts tp) {
    if (!tp.view.input || !tp.links.recorder) return std::string("no audio input device");
    const auto folder = recording_folder(tp);
    const auto targets = engine::record_targets(*tp.engine.session(), folder, tp.view.input->channels, 1);
    if (targets.empty()) return std::string("no audio track is record-enabled");
    if (auto started = tp.links.recorder->start(*tp.view.input, folder, targets); !started) return started.error();
    tp.view.write_error_shown = false;
    tp.view.write_error_stopped = false;
    if (tp.links.recording_started) tp.links.recording_started(targets, tp.view.input->sample_rate);
    return std::nullopt;
}

// The library's text without its closing full stop, inside ours.
std::string device_error(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// The status line's words for an input that did not open.
std::string no_input_text(const std::string& error) {
    return translate(fmt::format("No audio input: {}", device_error(error)));
}

// Why nothing is heard, in the status line's words; none while a device
// plays, and none with --no-audio (neither link), where the interface clock
// keeps time as the user asked.
std::optional<std::string> unheard(const TransportParts& tp) {
    if (!tp.links.playback && !tp.links.recorder) return std::nullopt;
    const PlaybackLink* link = tp.links.playback.get();
    auto why = output_unheard(link);
    if (!why) return std::nullopt;
    // The last try's words: those the running silent clock had are older.
    if (link && !link->lost() && tp.view.output_error) why = tp.view.output_error;
    return device_error(std::move(*why));
}

// Opens the input stream; its error when that fails. Nothing is tried
// without a recorder or a link to monitor on.
std::optional<std::string> open_input(TransportParts tp) {
    if (tp.view.input || tp.view.input_failed || !tp.links.playback || !tp.links.recorder) return std::nullopt;
    auto opened = tp.links.recorder->open_input_stream();
    if (!opened) {
        tp.view.input_failed = true;
        return opened.error();
    }
    tp.links.playback->monitor_input(*opened);
    tp.view.input = *opened;
    return std::nullopt;
}

// A press of Play or Record (and the Playback Engine window's reconnect)
// tries once each stream it needs that is not open: a device that was away
// may be back. Frames in between never try, so a device that is away is
// asked once per press, not once per frame.
void try_output(TransportParts tp) {
    // The running transport keeps the link it runs on.
    if (tp.engine.playing || !unheard(tp)) return;
    reopen_output(tp);
}

std::optional<std::string> try_input(TransportParts tp) {
    if (tp.view.input) return std::nullopt;
    tp.view.input_lost = false;
    tp.view.input_failed = false;
    return open_input(tp);
}

// What a press says of the streams it could not open, and that it plays
// without sound. Once all opened, what was said of them before (and of
// streams lost) is no longer so and goes; any other status stays.
void say_streams(TransportParts tp, const std::optional<std::string>& input_error, bool playing) {
    std::vector<std::string> said;
    if (input_error) said.push_back(no_input_text(*input_error));
    if (const auto why = unheard(tp))
        said.push_back(translate(playing ? fmt::format("No audio output: {}; playing without sound", *why)
                                         : fmt::format("No audio output: {}", *why)));
    if (said.empty()) {
        if (!tp.status.empty() && (tp.status == tp.view.streams_status || tp.status == tp.view.device_status))
            tp.status.clear();
        return;
    }
    tp.status = fmt::format("{}", fmt::join(said, "; "));
    tp.view.streams_status = tp.status;
}

// A press that plays: the output, and the input that monitoring needs, are
// tried first.
template <typename Play>
void play_press(TransportParts tp, Play play) {
    try_output(tp);
    const auto input_error = input_monitoring_wanted(*tp.engine.session()) ? try_input(tp) : std::nullopt;
    play();
    say_streams(tp, input_error, tp.engine.playing);
}

// A recording pressed from stop starts the transport: looped, punched or on.
void start_recording_play(TransportParts tp) {
    const auto& e = edit_state(tp);
    const auto [s, end] = e.selection;
    if (s < end && e.loop_record) {
        tp.view.record_start = s;
        tp.view.take_floor = s;
        tp.view.punch_range.reset();
        start_play(tp, s, false, end, LoopRange{s, end});
        return;
    }
    const std::int64_t from = std::max<std::int64_t>(base::sat_sub(s, pre_roll(e)), 0);
    tp.view.record_start = from;
    tp.view.take_floor = from;
    if (s < end) {
        tp.view.punch_range = LoopRange{s, end};
        start_play(tp, from, true, base::sat_add(end, post_roll(e)), std::nullopt);
    } else {
        tp.view.punch_range.reset();
        start_play(tp, from, false, 0, std::nullopt);
    }
}

void record_rule(TransportParts tp) {
    if (!any_record_enabled(*tp.engine.session())) {
        tp.status = translate("Record-enable a track first (the red button in its header).");
        return;
    }
    try_output(tp);
    if (auto error = try_input(tp)) {
        say_streams(tp, error, false);
        return;
    }
    if (auto error = start_recorder(tp)) {
        tp.status = translate(fmt::format("Cannot record: {}", *error));
        return;
    }
    if (tp.links.playback) tp.links.playback->set_recording(true);
    tp.engine.set_recording(true);

    if (tp.engine.playing) {
        tp.view.record_start = tp.engine.transport_position;
        tp.view.take_floor = 0;
        tp.view.punch_range.reset();
    } else {
        start_recording_play(tp);
    }
    say_streams(tp, std::nullopt, true);
}

// A punch that played through its end: the take must hold what was captured
// while the output rendered that end, which the input delivers a little later.
void wait_for_punch_end(TransportParts tp) {
    const auto& punch = tp.view.punch_range;
    if (!punch || !tp.view.input || !tp.links.recorder || !tp.links.playback) return;
    if (tp.links.playback->position() < punch->second) return;
    const auto output = tp.links.playback->output_timeline();
    const auto input = tp.links.recorder->input_clock(*tp.view.input);
    if (output && input)
        tp.links.recorder->wait_for_input(
            *tp.view.input,
            playback::input_frame_at(punch->second, tp.view.placement.place(*input, output->clock), *output));
}

// The timeline position of the takes' first frame. Both clocks must run at
// their device's pace first: just after a stream opened (an output filling
// its server's buffer at once and starting to play a second or more later,
// an input handing on what its source had buffered) a placement would be
// off by far more than a take may be, so the stop waits for them, never
// for a stream that was lost.
std::optional<std::int64_t> first_frame_position(TransportParts tp, const playback::CaptureStart& capture) {
    if (!tp.links.playback) return std::nullopt;
    PlaybackLink& playback = *tp.links.playback;
    playback::StreamClockReading input = capture.clock;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (tp.view.input && tp.links.recorder)
            if (const auto fresh = tp.links.recorder->input_clock(*tp.view.input); fresh && fresh->stream == input.stream)
                input = *fresh;
        const auto output = playback.output_timeline();
        const bool lost = playback.lost() || (tp.view.input && tp.links.recorder && tp.links.recorder->lost(*tp.view.input));
        if ((output && output->clock.settled && input.settled) || lost ||
            std::chrono::steady_clock::now() >= until) {
            if (!output) return std::nullopt;
            const auto placed = tp.view.placement.place(input, output->clock);
            return playback::captured_position({placed, capture.first_frame}, *output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void finish_recording(TransportParts tp) {
    wait_for_punch_end(tp);
    tp.engine.set_recording(false);
    if (tp.links.playback) tp.links.playback->set_recording(false);
    RecordingStop done;
    if (tp.view.input && tp.links.recorder) done = tp.links.recorder->stop(*tp.view.input);

    // Each take lies where its first input was captured against the output,
    // and a punch replaces only its range: what lay around it resumes there.
    const std::optional<std::int64_t> first_at =
        done.capture ? first_frame_position(tp, *done.capture) : std::nullopt;
    for (FinishedRecording& recording : done.recordings) {
        recording.first_frame_at = first_at;
        recording.not_before = tp.view.take_floor;
        if (tp.view.punch_range) recording.punch = model::Range{tp.view.punch_range->first, tp.view.punch_range->second};
    }

    const auto [s, end] = edit_state(tp).selection;
    const bool loop = s < end && edit_state(tp).loop_record;
    std::vector<std::uint64_t> clips;
    if (tp.links.commit_recording)
        clips = tp.links.commit_recording(tp.engine, loop ? s : tp.view.record_start, done.recordings, loop,
                                     loop ? base::sat_sub(end, s) : 0);

    const auto punch = std::exchange(tp.view.punch_range, std::nullopt);
    if (punch && !clips.empty()) {
        const Json args{{"clips", clips}, {"start", punch->first}, {"end", punch->second}};
        (void)tp.engine.run_command_merged("edit.trim_to_fill_selection", args, "record");
    }
    if (loop) {
        const std::size_t takes = clips.size() / std::max<std::size_t>(done.recordings.size(), 1);
        tp.status = translate(fmt::format("Loop-recorded {} take(s)", takes));
    } else {
        tp.status = translate(fmt::format("Recorded {} clip(s)", clips.size()));
    }
    if (done.warning) {
        base::log_warn(log_target, "recording: {}", *done.warning);
        if (!tp.view.write_error_stopped) tp.status = fmt::format("{} ({})", tp.status, translate(*done.warning));
    }
}

void scroll_after_playback(TransportParts tp) {
    const auto& e = edit_state(tp);
    if (e.scrolling != "after_playback") return;
    const std::int64_t p = std::max<std::int64_t>(tp.engine.transport_position, 0);
    const double span = std::max(static_cast<double>(tp.edit_window.layout.timeline.width()), 0.0) *
                        std::max(e.zoom.samples_per_px, 0.01);
    const std::int64_t left = e.zoom.scroll;
    if (p < left || p >= base::sat_add(left, base::trunc_to_i64(span)))
        (void)tp.engine.run_command("view.scroll", Json{{"to", p}});
}

void session_installed(TransportParts tp) {
    if (tp.links.playback) {
        tp.links.playback->set_playing(false);
        tp.links.playback->stop();
        tp.links.playback->set_recording(false);
        tp.links.playback->set_speed(1000);
        tp.links.playback->set_position(tp.engine.transport_position);
        tp.links.playback->locate(tp.engine.transport_position);
    }
    tp.view.clock = InterfaceClock{};
    if (tp.view.input && tp.links.recorder) tp.links.recorder->close_input_stream(*tp.view.input);
    tp.view.input.reset();
    tp.view.input_failed = false;
    tp.view.punch_range.reset();
    tp.view.closed_session = TransportView::ClosedSession::installed;
    tp.edit_window.frame_gesture.reset();
    reset_automation_write(tp.automation);
    // Another session starts at its top, following afresh.
    tp.edit_window.layout.scroll_y = 0.0f;
    tp.edit_window.layout.scroll_remainder = 0.0;
    tp.edit_window.layout.follow_hold = false;
    tp.edit_window.layout.last_follow_to.reset();
    reset_meters(tp.meters);
}

}  // namespace

TransportParts transport_parts(UiApp& app) {
    return TransportParts{app.engine,     app.links,    app.transport, app.edit_window,     app.meters,
                          app.automation, app.audition, app.status,    app.folders.autosave,
                          app.frame.last_frame_time.value_or(0.0), app.ui_state.window == MainWindow::Mix,
                          [&app] {
                              app.transport.output_error =
                                  reconnect_audio_device(app.links, interface_run_state(app.windows),
                                                         app.engine.session(), waveform_active(app.engine),
                                                         [&app] { return session_as_running(app); });
                          }};
}

void handle_transport_requests(TransportParts tp) {
    auto requests = tp.engine.take_transport_requests();
    if (waveform_active(tp.engine)) return;
    for (const engine::TransportRequest& r : requests) {
        switch (r.code) {
            case TransportCode::SessionInstalled: session_installed(tp); break;
            case TransportCode::Play:
                if (!transport_playing(tp.engine, tp.audition)) play_press(tp, [&] { play_rule(tp); });
                break;
            case TransportCode::PlayStopToggle:
                if (transport_playing(tp.engine, tp.audition)) stop_transport(tp);
                else play_press(tp, [&] { play_rule(tp); });
                break;
            case TransportCode::Record:
                if (tp.engine.recording) stop_transport(tp);
                else record_rule(tp);
                break;
            case TransportCode::Locate:
                if (transport_playing(tp.engine, tp.audition) && tp.links.playback) {
                    tp.links.playback->set_position(r.value);
                    tp.links.playback->locate(r.value);
                }
                if (!tp.links.playback && tp.view.clock.running()) tp.view.clock.position = r.value;
                tp.automation.position = no_position;
                tp.engine.set_transport_position(r.value);
                break;
            case TransportCode::PlaySelection:
                play_press(tp, [&] {
                    const auto [s, e] = edit_state(tp).selection;
                    start_play(tp, s, true, std::max(e, base::sat_add(s, 1)), std::nullopt);
                });
                break;
            case TransportCode::HalfSpeed:
                play_press(tp, [&] {
                    if (tp.links.playback) tp.links.playback->set_speed(500);
                    play_rule(tp);
                });
                break;
            case TransportCode::SetPosition: tp.engine.set_transport_position(r.value); break;
            case TransportCode::AllNotesOff: break;
            case TransportCode::Stop:
            case TransportCode::Pause:
            default: stop_transport(tp); break;
        }
    }
}

void start_play(TransportParts tp, std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop) {
    // The waveform editor's router answers the transport while it is active.
    if (waveform_active(tp.engine)) return;
    if (!tp.links.playback) {
        tp.view.clock.state = stop_at_end ? InterfaceClock::State::PlayingUntilEnd : InterfaceClock::State::Playing;
        tp.view.clock.end = end;
        tp.view.clock.position = start;
        tp.view.clock.loop = loop;
    } else {
        publish_to_playback(tp.engine, *tp.links.playback);
        tp.links.playback->set_position(start);
        tp.links.playback->set_playing(true);
        tp.links.playback->play(start, stop_at_end, end, loop);
    }
    tp.engine.set_playing(true);
    tp.engine.set_transport_position(start);
    tp.automation.position = no_position;
    // The view is where the window left it: following may start at once.
    tp.edit_window.layout.follow_hold = false;
    tp.edit_window.layout.last_scroll = edit_state(tp).zoom.scroll;
    tp.edit_window.layout.last_follow_to.reset();
}

void stop_transport(TransportParts tp) {
    if (waveform_active(tp.engine)) return;
    if (tp.links.playback) {
        tp.links.playback->set_speed(1000);
        tp.links.playback->set_playing(false);
        tp.links.playback->stop();
    }
    if (tp.engine.recording) finish_recording(tp);
    tp.view.clock.state = InterfaceClock::State::Stopped;
    tp.engine.set_playing(false);
    tp.engine.set_recording(false);
    if (edit_state(tp).insertion_follows_playback)
        (void)tp.engine.run_command("edit.collapse_selection", Json{{"at", tp.engine.transport_position}});
    scroll_after_playback(tp);
}

void open_input_monitoring(TransportParts tp) {
    if (auto error = open_input(tp)) {
        tp.status = no_input_text(*error);
        tp.view.streams_status = tp.status;
    }
}

void reopen_output(TransportParts tp) {
    tp.view.output_lost = false;
    if (tp.reopen_output) tp.reopen_output();
    // A new link monitors the open input as the one before did.
    if (tp.links.playback && tp.view.input) tp.links.playback->monitor_input(*tp.view.input);
}

void reconnect_streams(TransportParts tp) {
    reopen_output(tp);
    const bool input_wanted = !waveform_active(tp.engine) && input_monitoring_wanted(*tp.engine.session());
    const auto input_error = input_wanted ? try_input(tp) : std::nullopt;
    say_streams(tp, input_error, false);
}

void watch_audio_devices(TransportParts tp) {
    std::vector<std::string> said;
    bool stopped = false;
    if (tp.view.input && tp.links.recorder) {
        if (auto why = tp.links.recorder->lost(*tp.view.input)) {
            said.push_back(translate(fmt::format("Audio input lost: {}", device_error(std::move(*why)))));
            // The takes hold what came before the loss; the stop commits them.
            if (tp.engine.recording) {
                stop_transport(tp);
                stopped = true;
            }
            if (tp.view.input) tp.links.recorder->close_input_stream(*tp.view.input);
            tp.view.input.reset();
            tp.view.input_lost = true;
        } else if (tp.engine.recording && tp.links.recorder->no_take_written(*tp.view.input)) {
            // Running on would only pretend to record: the takes keep what
            // was written and the transport stops.
            const auto why = tp.links.recorder->write_error(*tp.view.input);
            said.push_back(translate(fmt::format("Recording could not be written: {}", why.value_or(""))));
            tp.view.write_error_stopped = true;
            stop_transport(tp);
            stopped = true;
        } else if (tp.engine.recording && !tp.view.write_error_shown) {
            if (auto error = tp.links.recorder->write_error(*tp.view.input)) {
                tp.view.write_error_shown = true;
                tp.status = translate(fmt::format("Recording could not be written: {}", *error));
            }
        }
    }
    if (tp.links.playback && !tp.view.output_lost) {
        if (auto why = tp.links.playback->lost()) {
            said.push_back(translate(fmt::format("Audio output lost: {}", device_error(std::move(*why)))));
            tp.view.output_lost = true;
            // Its last levels would stand on the meters.
            reset_meters(tp.meters);
            if (tp.engine.playing) {
                stop_transport(tp);
                stopped = true;
            }
        }
    }
    if (said.empty()) return;
    for (const std::string& line : said) base::log_warn(log_target, "{}", line);
    std::string text = fmt::format("{}", fmt::join(said, "; "));
    if (stopped && !tp.status.empty()) text = fmt::format("{}; {}", text, tp.status);
    // The other stream of a server that went away is often noticed a frame
    // later: what was said of the first (and of the takes) stays.
    else if (!tp.status.empty() && tp.status == tp.view.device_status) text = fmt::format("{}; {}", tp.status, text);
    tp.status = std::move(text);
    tp.view.device_status = tp.status;
}

void advance_transport(TransportParts tp, double dt) {
    if (!tp.links.playback) {
        if (!tp.view.clock.running()) return;
        const double frames = dt * static_cast<double>(tp.engine.session()->sample_rate);
        tp.view.clock.position = base::sat_add(tp.view.clock.position, base::trunc_to_i64(frames));
        if (tp.view.clock.loop && tp.view.clock.position >= tp.view.clock.loop->second) tp.view.clock.position = tp.view.clock.loop->first;
        tp.engine.set_transport_position(tp.view.clock.position);
        if (tp.view.clock.state == InterfaceClock::State::PlayingUntilEnd && tp.view.clock.position >= tp.view.clock.end)
            stop_transport(tp);
        return;
    }
    bool ended = false;
    if (tp.engine.playing) {
        tp.engine.set_transport_position(tp.links.playback->position());
        if (!tp.links.playback->playing()) {
            tp.links.playback->set_speed(1000);
            ended = true;
        }
    }
    update_meters(tp.meters, tp.links.playback.get(), tp.now, tp.fast_meters, dt);
    if (ended) stop_transport(tp);
}

}  // namespace wavelark::desktop_ui
