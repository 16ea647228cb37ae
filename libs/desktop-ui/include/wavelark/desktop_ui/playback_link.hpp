#pragma once
// What the interface needs of the playback side and the recorder, as small
// interfaces: the program's playback handle implements them, tests fake
// them. Everything here is called on the interface thread only.
//
// Messages (stop, play, locate, ...) are sent without waiting; the shared
// record (position, speed, playing flag, acknowledged ticket, device name)
// is read and written under the playback side's own lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/recording.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/playback/stream_clock.hpp"

namespace wavelark::playback {
class InputTap;
}  // namespace wavelark::playback

namespace wavelark::desktop_ui {

struct InputStream;

// The levels the audio thread publishes: per track left, right, a third
// value and the peak of every output channel, and the main output's left,
// right and the peak of each of its channels.
struct TrackLevels {
    float left = 0.0f;
    float right = 0.0f;
    float third = 0.0f;
    std::vector<float> peaks;
};

struct MeterLevels {
    std::map<std::uint64_t, TrackLevels> tracks;
    float master_left = 0.0f;
    float master_right = 0.0f;
    std::vector<float> master_peaks;
};

// A parameter changed in a plug-in editor window, or a gesture on it (a
// drag of its control) begun or ended there.
struct EditorParamEdit {
    std::string param;
    std::uint64_t track = 0;
    // None: the track's instrument.
    std::optional<std::uint64_t> slot;
    float value = 0.0f;
    dsp::ParamChange::Kind kind = dsp::ParamChange::Kind::Value;
};

// The merge key of an insert parameter's edits, from its plug-in window's
// row or its plug-in's own editor alike: one drag, one undo step.
inline std::string plugin_param_merge_key(std::uint64_t track, std::uint64_t slot, std::string_view param) {
    return "param:" + std::to_string(track) + ":" + std::to_string(slot) + ":" + std::string(param);
}

// The saved state of one hosted plug-in.
struct PluginStateBytes {
    std::uint64_t track = 0;
    // None: the track's instrument.
    std::optional<std::uint64_t> slot;
    std::vector<std::uint8_t> state;
    std::string plugin;  // the plug-in's id
};

using LoopRange = std::pair<std::int64_t, std::int64_t>;

// The plug-ins' own editor windows (slot all bits set: the instrument): the
// part of the playback side a window body is lent through its frame. A link
// without editors (the tests' fakes by default) reports none.
class PluginEditorWindows {
public:
    virtual ~PluginEditorWindows() = default;
    virtual bool has_plugin_editor(std::uint64_t /*track*/, std::uint64_t /*slot*/) { return false; }
    virtual bool is_plugin_editor_open(std::uint64_t /*track*/, std::uint64_t /*slot*/) { return false; }
    virtual std::expected<void, std::string> open_plugin_editor(std::uint64_t /*track*/, std::uint64_t /*slot*/) {
        return std::unexpected(std::string("no plug-in editor"));
    }
    virtual void close_plugin_editor(std::uint64_t /*track*/, std::uint64_t /*slot*/) {}
    // Tells an open editor window of a value changed in the interface.
    virtual void set_editor_param(std::uint64_t /*track*/, std::uint64_t /*slot*/, std::string_view /*param*/,
                                  float /*value*/) {}
    // The plug-in's own text for a value of its parameter ("-6.0 dB"), or none.
    virtual std::optional<std::string> plugin_value_text(std::uint64_t /*track*/, std::uint64_t /*slot*/,
                                                         std::string_view /*param*/, float /*value*/) {
        return std::nullopt;
    }
};

class PlaybackLink : public PluginEditorWindows {
public:

    // ---- messages -----------------------------------------------------------
    virtual void stop() = 0;
    virtual void set_recording(bool recording) = 0;
    virtual void locate(std::int64_t position) = 0;
    virtual void play(std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop) = 0;
    // Hands the open input's monitoring tap to the audio thread.
    virtual void monitor_input(const InputStream& input) = 0;
    // Clears the waveform editor's audition source.
    virtual void clear_audition(bool entering) = 0;

    // ---- the shared record --------------------------------------------------
    virtual std::int64_t position() const = 0;
    virtual void set_position(std::int64_t position) = 0;
    // Thousandths: 1000 normal, 500 half speed.
    virtual std::uint32_t speed() const = 0;
    virtual void set_speed(std::uint32_t thousandths) = 0;
    virtual bool playing() const = 0;
    virtual void set_playing(bool playing) = 0;
    virtual std::optional<std::uint64_t> acknowledged_ticket() const = 0;
    virtual std::string device_name() const = 0;

    // ---- exchanges ----------------------------------------------------------
    // Hands the snapshot to the audio thread, with the plug-ins and editor
    // links it newly needs.
    virtual void publish_session(const engine::SessionSnapshot& session) = 0;
    virtual std::vector<EditorParamEdit> take_editor_param_edits() = 0;
    // Whether a hosted plug-in said since the last call that it changed its
    // own state (beyond its parameters). A link without plug-ins never does.
    virtual bool take_plugin_state_changes() { return false; }
    // Waits (bounded) for the audio thread's answer: none without one.
    virtual std::optional<std::vector<PluginStateBytes>> collect_plugin_states() = 0;
    // The same for the plug-ins at `only` (sorted), the others left out; a
    // link that can ask for those alone (then only they save their states)
    // does. By default every plug-in is asked.
    virtual std::optional<std::vector<PluginStateBytes>> collect_plugin_states(std::span<const mix::LivePlace> only);
    // Copies the published levels into `target`; must not allocate once
    // `target` holds every track.
    virtual void read_meters(MeterLevels& target) = 0;
    virtual bool any_plugin_editor_open() const = 0;

    // ---- the plug-ins' editor windows (beside PluginEditorWindows) --------
    virtual void close_all_plugin_editors() {}
    // A new document: its hosted plug-ins are made again from its stored
    // states when it is next published, none keeping the last document's.
    virtual void forget_hosted_plugins() {}
    // The places whose plug-ins the next publish makes anew from their
    // stored states (engine::Engine::take_plugins_to_remake).
    virtual void remake_hosted_plugins(std::span<const engine::PluginPlace> /*places*/) {}

    // ---- the waveform editor's audition -------------------------------------
    // Hands a document's audio to the audio thread (mono and stereo only).
    virtual std::expected<void, std::string> play_waveform(std::shared_ptr<const audio_io::AudioBuffer> /*audio*/) {
        return std::unexpected(std::string("No audio output device is available"));
    }
    // Takes the next sync id and sends it; an error when the audio side is gone.
    virtual std::expected<std::uint64_t, std::string> request_sync() {
        return std::unexpected(std::string("Audio output is unavailable"));
    }
    // The last sync id the audio thread processed.
    virtual std::uint64_t last_sync_id() const { return acknowledged_ticket().value_or(0); }
    // The handle runs the silent clock (no output device).
    virtual bool silent_clock() const { return false; }
    // Why it does: what kept the device from opening, or none when unknown.
    virtual std::optional<std::string> silent_reason() const { return std::nullopt; }
    // The shared record's identity: a new handle has a new one.
    virtual std::shared_ptr<const void> record_identity() const { return identity_; }
    // The device library's error once the output stream was lost: it plays
    // no more, and the device is opened again when the user next plays.
    virtual std::optional<std::string> lost() const { return std::nullopt; }
    // The output's clock and where its transport started, for placing takes.
    virtual std::optional<playback::OutputTimeline> output_timeline() const { return std::nullopt; }

    // The merge keys of the parameters whose gesture in a plug-in's own
    // editor began and has not ended (kept by take_editor_edits): the main
    // window's released buttons do not end those.
    std::set<std::string> editor_gestures;

private:
    std::shared_ptr<const void> identity_ = std::make_shared<int>(0);
};

// Why `link` gives no sound (none while a device plays it): the output was
// lost, or the silent clock runs because the device did not open.
inline std::optional<std::string> output_unheard(const PlaybackLink* link) {
    if (!link) return std::string("no audio output device");
    if (auto lost = link->lost()) return lost;
    if (link->silent_clock()) return link->silent_reason().value_or("no audio output device");
    return std::nullopt;
}

// One finished take file.
using FinishedRecording = engine::RecordedFile;

struct RecordingStop {
    std::vector<FinishedRecording> recordings;
    // "{} ms of input lost: the disk was too slow" when input was lost.
    std::optional<std::string> warning;
    // Where the takes' first frame was captured, on the input's clock.
    std::optional<playback::CaptureStart> capture;
};

// An open input stream of the recorder.
struct InputStream {
    std::uint64_t id = 0;
    std::uint32_t channels = 0;
    // The live input the audio thread monitors; none from fakes.
    std::shared_ptr<playback::InputTap> monitor_tap;
    // The device as it was opened, for the Playback Engine window.
    std::string device_name;
    std::uint32_t sample_rate = 0;
};

class RecorderLink {
public:
    virtual ~RecorderLink() = default;
    virtual std::expected<InputStream, std::string> open_input_stream() = 0;
    virtual void close_input_stream(const InputStream& input) = 0;
    virtual std::expected<void, std::string> start(const InputStream& input, const std::filesystem::path& folder,
                                                   const std::vector<engine::RecordTarget>& targets) = 0;
    virtual RecordingStop stop(const InputStream& input) = 0;
    // The device library's error once the input stream was lost: it takes
    // no more samples, and is opened again when the user next records.
    virtual std::optional<std::string> lost(const InputStream& /*input*/) const { return std::nullopt; }
    // The first take that could not be written, while recording runs.
    virtual std::optional<std::string> write_error(const InputStream& /*input*/) const { return std::nullopt; }
    // Every take failed while recording runs: nothing more is written.
    virtual bool no_take_written(const InputStream& /*input*/) const { return false; }
    virtual std::optional<playback::StreamClockReading> input_clock(const InputStream& /*input*/) const {
        return std::nullopt;
    }
    // Waits (bounded) until the input delivered `frame`.
    virtual void wait_for_input(const InputStream& /*input*/, std::int64_t /*frame*/) {}
};

// Adds the finished takes to the session (one undo step "Record"); gives the
// new clip ids. The engine's recording commit unless a test gives its own.
using CommitRecording = std::function<std::vector<std::uint64_t>(
    engine::Engine& engine, std::int64_t start, const std::vector<FinishedRecording>& recordings, bool loop,
    std::int64_t loop_length)>;

// The interface's links to the playback side: absent when the program runs
// without audio (the interface clock keeps time then).
struct AudioLinks {
    std::unique_ptr<PlaybackLink> playback;
    std::unique_ptr<RecorderLink> recorder;
    CommitRecording commit_recording;
    // Told of every recording the recorder started, with its takes and the
    // input's rate (the autosave marks the takes until a copy holds them).
    std::function<void(const std::vector<engine::RecordTarget>& targets, std::uint32_t sample_rate)> recording_started;
};

// The values the user set in plug-ins' own editors since the last call, into
// the session: each parameter's edits one undo step with the edits before
// it, a gesture the plug-in announces (a drag) one step of its own. A
// plug-in that changed its own state marks the session changed
// (engine::Engine::mark_plugin_state_changed).
void take_editor_edits(engine::Engine& engine, PlaybackLink& playback);
// Hands the session to the audio side, with the places whose plug-ins it
// must make anew.
void publish_to_playback(engine::Engine& engine, PlaybackLink& playback);
// The same with another session than the engine's (one before its change).
void publish_to_playback(engine::Engine& engine, PlaybackLink& playback, const engine::SessionSnapshot& session);
// Stores every hosted plug-in's state into the session, and the editor edits
// that came back with it, so state and values are saved together. An open
// mix::LiveStatesOnce is handed the states (or that none came back), so the
// save or render after it does not ask again.
void store_plugin_states(engine::Engine& engine, PlaybackLink* playback);
// The status line's words for a save, render or undo step whose plug-in
// states the audio side did not give (mix::LiveStatesOnce::unanswered).
std::string_view plugin_states_unanswered_text();

}  // namespace wavelark::desktop_ui

namespace wavelark::playback {
class PlaybackHandle;
}  // namespace wavelark::playback

namespace wavelark::desktop_ui {

// The program's playback handle behind the link.
std::unique_ptr<PlaybackLink> link_playback_handle(playback::PlaybackHandle handle);
// The device recorder: opens the default input on demand.
std::unique_ptr<RecorderLink> device_recorder();

}  // namespace wavelark::desktop_ui
