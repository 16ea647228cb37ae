#pragma once
// The interface thread's handle on the audio output.
//
// `start` opens the default output device with a 32-bit float stream that
// suits the session and moves an `AudioThreadState` into its callback; when
// no device or usable stream can be had it runs the silent clock instead,
// a thread that drives the same state in real time without sound. Either
// way the transport, the meters and every command behave the same.
//
// Hosted plug-ins are made here, on the interface thread, by
// `publish_session`, which is the one way a session snapshot reaches the
// audio thread; their editor links stay here, keyed by (track id, slot).
// Every link made from an instance is closed and removed before that
// instance, handed back by the audio thread, is destroyed.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/playback/callback.hpp"
#include "wavelark/playback/device.hpp"

namespace wavelark::playback {

inline constexpr std::uint64_t instrument_slot = mix::instrument_index;

using EditorKey = std::pair<std::uint64_t, std::uint64_t>;

struct HostedRecord {
    std::string plugin_id;
    std::uint64_t channels = 0;
    // The plug-in's word of its own state changing, when it gives one.
    std::shared_ptr<dsp::PluginStateWatch> state_watch;
};

struct HostedInsert {
    std::string plugin_id;
    std::optional<std::vector<std::uint8_t>> state;
    std::map<std::string, float> params;
    std::uint64_t track_id = 0;
    std::uint64_t slot = 0;
    std::uint64_t channels = 0;
};

struct EditorParamEdit {
    std::string name;
    std::uint64_t track_id = 0;
    std::uint64_t slot = 0;
    float value = 0.0f;
    // A value, or a gesture begun or ended in the editor (its value unused).
    dsp::ParamChange::Kind kind = dsp::ParamChange::Kind::Value;
    friend bool operator==(const EditorParamEdit&, const EditorParamEdit&) = default;
};

// The meters as the interface keeps them.
struct MeterSnapshot {
    mix::TrackMeter main;
    std::map<std::uint64_t, mix::TrackMeter> tracks;
};

struct EditorState {
    Receiver<PlaybackReply> replies;
    std::map<EditorKey, HostedRecord> hosted;
    std::map<EditorKey, std::unique_ptr<dsp::PluginEditorLink>> links;
    std::map<EditorKey, std::shared_ptr<dsp::PluginValueTexts>> value_texts;
    // The instance each link was made from, to close the link before the
    // instance is destroyed.
    std::map<EditorKey, const dsp::PluginInstance*> link_sources;
    // Places made anew whose editor was open: it opens again on the new plug-in.
    std::set<EditorKey> reopen;
    float last_rate = 0.0f;
};

// The hosted inserts and instruments of a session, in session order.
std::vector<HostedInsert> hosted_inserts(const model::Session& session);

// The silent clock's time source; tests inject their own.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// Frames one clock turn renders after `elapsed`: the whole frames of that
// time at `rate`, at most 2048.
std::uint64_t silent_clock_frames(std::chrono::steady_clock::duration elapsed, double rate);
// Runs turns until nothing but the state holds its shared record, or the
// sender of its commands is gone.
void silent_clock_loop(AudioThreadState& state, ClockSource& clock);

class PlaybackHandle {
public:
    // Never fails: without a usable device the silent clock runs.
    static PlaybackHandle start(std::shared_ptr<const model::Session> session, bool waveform_mode);
    static PlaybackHandle start(AudioHost& host, std::shared_ptr<const model::Session> session,
                                bool waveform_mode);

    PlaybackHandle(PlaybackHandle&&) noexcept;
    PlaybackHandle& operator=(PlaybackHandle&&) noexcept;
    ~PlaybackHandle();

    // Sends a command directly (Stop, Locate, SetAudition, …); false when
    // the audio side is gone or not draining. A refused command dies here.
    bool send(PlaybackCommand command);

    void play(std::int64_t start, std::optional<std::int64_t> stop, std::optional<LoopRange> loop);
    void set_recording(bool recording);
    base::Result<std::uint64_t> request_sync();
    base::Result<void> play_waveform(std::shared_ptr<const audio_io::AudioBuffer> buffer);
    MeterSnapshot meters();
    // Copies the meters into `record`; returns the main gain reduction.
    float read_meters(MeterSnapshot& record);
    // (track id, slot, state) of every instance the audio thread holds;
    // none when it does not answer within 2 seconds (or the command cannot
    // be sent), at once while it has not answered the asking before, and an
    // empty list between forget_hosted_plugins and the next publish_session
    // (the audio side still runs the last document's).
    std::optional<std::vector<mix::SavedPluginState>> try_collect_plugin_states();
    // The same for the plug-ins at `only` alone: only they save their states.
    std::optional<std::vector<mix::SavedPluginState>> try_collect_plugin_states(std::span<const EditorKey> only);
    // The same, empty where the other gives none.
    std::vector<mix::SavedPluginState> collect_plugin_states();

    // Hands the session to the audio thread, with the hosted plug-ins it
    // newly needs made here first and the editor links brought in line.
    void publish_session(std::shared_ptr<const model::Session> session);
    bool has_plugin_editor(std::uint64_t track_id, std::uint64_t slot);
    bool is_plugin_editor_open(std::uint64_t track_id, std::uint64_t slot);
    base::Result<void> open_plugin_editor(std::uint64_t track_id, std::uint64_t slot);
    void close_plugin_editor(std::uint64_t track_id, std::uint64_t slot);
    bool any_plugin_editor_open();
    void close_all_plugin_editors();
    void set_editor_param(std::uint64_t track_id, std::uint64_t slot, std::string_view name, float value);
    // The values set in the editors since the last call, one per parameter.
    std::vector<EditorParamEdit> take_editor_param_edits();
    // The same with the gestures around them, in the order they came.
    std::vector<EditorParamEdit> take_editor_changes();
    // Whether a hosted plug-in said it changed its own state since the last
    // call (every one asked, so each word counts once).
    bool take_plugin_state_changes();
    // The plug-in's own text for a value of its parameter, or none.
    std::optional<std::string> plugin_value_text(std::uint64_t track_id, std::uint64_t slot, std::string_view param,
                                                 float value);
    void remove_editor_link(std::uint64_t track_id, std::uint64_t slot);
    // Places whose plug-ins the next publish_session makes anew from the
    // session's record, whatever the running ones hold (the session gave the
    // place another state); an open editor opens again on the new plug-in.
    void remake_hosted_plugins(std::span<const EditorKey> places);
    // A new document (opened, reverted, new): the hosted plug-ins are made
    // again from its stored states by the next publish_session, their editors
    // closed first, so that none keeps what the document before it held.
    void forget_hosted_plugins();

    const std::string& device_name() const;
    const std::shared_ptr<PlaybackShared>& shared() const;
    std::uint32_t sample_rate() const;
    std::uint16_t channels() const;
    bool silent() const;
    // What kept the device from opening while the silent clock runs ("no
    // default output device", the library's error); empty on a device.
    const std::string& silent_reason() const;
    // The device library's error once the output stream failed: the stream
    // then takes no more buffers, and a new handle opens the device again.
    std::optional<std::string> failure() const;
    // The output's clock and where its transport last started; none before
    // the first play or the first callback.
    std::optional<OutputTimeline> output_timeline() const;

    struct Core;

private:
    explicit PlaybackHandle(std::unique_ptr<Core> core);
    // The asking behind both try_collect_plugin_states; null: every plug-in.
    std::optional<std::vector<mix::SavedPluginState>> collect_states(std::vector<EditorKey>* only);
    std::unique_ptr<Core> core_;
};

}  // namespace wavelark::playback
