#pragma once
// The audio callback and what travels to and from it.
//
// Everything the playback layer does in real time happens in `render_output`
// on `AudioThreadState`, which the device's output callback (or the silent
// clock's thread) owns alone. The interface thread reaches it only through
// `PlaybackCommand`s on a bounded ring and reads the results from
// `PlaybackShared` (meters under a lock the audio thread only tries, the
// transport values as atomics) and from `PlaybackReply`s.
//
// The audio thread frees nothing: plug-in instances, replaced snapshots,
// buffer lists, renderers and auditions all go back over the reply ring to
// be destroyed on the interface thread. A reply that does not fit is held
// and sent again on a later callback; only when the interface side is gone
// does the audio thread destroy it itself.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/playback/channel.hpp"
#include "wavelark/playback/record.hpp"
#include "wavelark/playback/stream_clock.hpp"
#include "wavelark/playback/waveform.hpp"

namespace wavelark::playback {

inline constexpr const char* log_target = "wavelark_playback";
inline constexpr std::uint64_t render_block = 512;
inline constexpr std::size_t command_capacity = 256;
inline constexpr std::size_t reply_capacity = 256;

using LoopRange = std::pair<std::int64_t, std::int64_t>;

// The one-shot answer to CollectStates: the audio thread fills `states`,
// then sets `ready`; the interface thread polls it.
struct StatesSlot {
    // The plug-ins asked for, (track id, slot) sorted; none: every one.
    // Set before the asking is sent, read by the audio thread.
    std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> only;
    std::vector<mix::SavedPluginState> states;
    std::atomic<bool> ready{false};
};

namespace command {
struct SetAudition {
    std::optional<WaveformAudition> audition;
};
struct EnterWaveformEditor {};
struct SetSession {
    std::vector<mix::PendingInstance> prepared;
    std::shared_ptr<const model::Session> session;
};
struct CollectStates {
    std::shared_ptr<StatesSlot> sender;
};
struct InputTap {
    std::shared_ptr<playback::InputTap> tap;
};
struct Recording {
    bool on = false;
};
struct Play {
    std::int64_t start = 0;
    std::optional<std::int64_t> stop;
    std::optional<LoopRange> loop;
};
struct Stop {};
struct Locate {
    std::int64_t position = 0;
};
struct Sync {
    std::uint64_t id = 0;
};
// Plug-ins lent out for a restart, restarted and back.
struct Restarted {
    std::vector<dsp::PluginInstance*> instances;
};
}  // namespace command

using PlaybackCommand =
    std::variant<command::SetAudition, command::EnterWaveformEditor, command::SetSession, command::CollectStates,
                 command::InputTap, command::Recording, command::Play, command::Stop, command::Locate,
                 command::Sync, command::Restarted>;

namespace reply {
struct ReturnedAudition {
    WaveformAudition audition;
};
struct RetiredInstances {
    std::vector<mix::InstancePtr> instances;
    // What the renderer dropped besides instances.
    mix::Retired other;
};
// Anything else the audio thread let go of.
struct Released {
    std::shared_ptr<const model::Session> session;
    std::vector<mix::PendingInstance> prepared;
    mix::Buffers buffers;
    std::unique_ptr<mix::MixRenderer> renderer;
    std::shared_ptr<playback::InputTap> tap;
    std::shared_ptr<StatesSlot> states;
    std::map<std::uint64_t, mix::TrackMeter> meters;
    std::vector<dsp::PluginInstance*> restarted;
};
// Plug-ins that asked for a restart, which the audio thread may not do: the
// interface thread restarts them and hands them back (Restarted); their
// slots pass audio through meanwhile.
struct LentForRestart {
    std::vector<dsp::PluginInstance*> instances;
};
}  // namespace reply

using PlaybackReply = std::variant<reply::ReturnedAudition, reply::RetiredInstances, reply::Released,
                                   reply::LentForRestart>;

struct PlaybackShared {
    std::mutex lock;
    mix::TrackMeter main;
    std::map<std::uint64_t, mix::TrackMeter> tracks;
    std::atomic<std::int64_t> position{0};
    std::atomic<std::uint64_t> last_sync_id{0};
    std::atomic<std::uint32_t> speed_permille{1000};
    std::atomic<bool> playing{false};
    // Play commands the handle has sent. Until the audio thread has taken as
    // many, a Play is on its way and the handle's own `playing` stands: the
    // thread's older state would otherwise read as playback having ended.
    std::atomic<std::uint64_t> plays_sent{0};
    // Where the transport last started, in the output's device frames.
    PlayAnchorSlot anchor;
};

using FoldGains = std::array<std::pair<float, float>, 16>;

// Copies a meter into an existing one, reusing its peak list (no
// allocation while the list has room).
void copy_meter(mix::TrackMeter& to, const mix::TrackMeter& from);

// The channel count of the session's main output (2 without an output path).
std::size_t main_channel_count(const model::Session& session);
// The stereo fold-down gains of the main output's channels.
FoldGains stereo_fold_gains(const model::Session& session);

class AudioThreadState {
public:
    AudioThreadState(Receiver<PlaybackCommand> commands, std::shared_ptr<PlaybackShared> shared,
                     std::shared_ptr<const model::Session> session, double device_rate,
                     Sender<PlaybackReply> replies, bool waveform_mode);
    AudioThreadState(AudioThreadState&&) = default;
    ~AudioThreadState();

    void set_waveform_state(std::optional<WaveformAudition> audition, bool waveform_mode);

    std::optional<std::int64_t> stop_at;
    std::optional<LoopRange> loop_range;
    Receiver<PlaybackCommand> commands;
    std::optional<WaveformAudition> audition;
    Sender<PlaybackReply> replies;
    std::unique_ptr<mix::MixRenderer> renderer;
    mix::Buffers scratch;
    std::shared_ptr<PlaybackShared> shared;
    std::shared_ptr<const model::Session> session;
    std::uint64_t last_sync_id = 0;
    std::int64_t position = 0;
    FoldGains fold_gains{};
    std::uint64_t block_len = 0;
    double read_pos = 0.0;
    double device_rate = 48000.0;
    std::shared_ptr<playback::InputTap> input_tap;
    bool waveform_mode = false;
    bool playing = false;
    std::uint64_t plays_taken = 0;  // Play commands drained, beside `plays_sent`
    bool recording = false;
    std::uint64_t device_channels = 2;
    // Device frames rendered before this call's buffer, and in all.
    std::int64_t buffer_frame = 0;
    std::int64_t device_frames = 0;
    // Noted by the output callback (and the silent clock) on entry.
    std::shared_ptr<StreamClock> clock;
    // Replies the ring had no room for, sent again first on the next call.
    // Reserved up front; only when it too is full is a reply destroyed here.
    std::vector<PlaybackReply> held;

    // Sends or holds a reply. Realtime-safe while `held` has room.
    void send_reply(PlaybackReply reply);
    void flush_held();
};

// The body of the output callback and of the silent clock's turn: fills all
// of `samples` (interleaved, `device_channels` per frame).
void render_output(AudioThreadState& state, std::span<float> samples, std::uint64_t device_channels);

// The output data callback: sets the realtime flag, then renders.
void output_callback(AudioThreadState& state, float* samples, std::size_t count);
// The output stream's error callback.
void output_error_callback(std::string_view text);

}  // namespace wavelark::playback
