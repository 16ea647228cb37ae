#pragma once
// Where a take lies on the timeline. The input and the output are separate
// streams on threads of their own, with nothing in common but the steady
// clock, so each stream's callback notes when its frames pass: the output
// the frame it is about to render, the input the frame after the newest it
// delivered. A stream's phase is the time its frame 0 passed.
//
// A callback wakes late, never early, once the stream runs at its device's
// pace: the phase is the earliest over the callbacks of the last second or
// so, held while later ones agree within a millisecond. Until the stream
// first waits for its device its callbacks say nothing of that pace (an
// output fills the server's buffer at once, an input hands on what its
// source had buffered, or a first buffer from before it ran), so they only
// give a provisional phase. A phase that rose for a whole window is a real
// shift (frames an underrun skipped) and is followed; one that sinks is
// followed at once.
//
// A take's first input frame becomes a time on the input's clock, less the
// input latency the device library reports; that time becomes the output
// frame that was being rendered then, and the output's play anchor (the
// frame at which the transport started from a position) turns that into a
// timeline position, less the output latency the library reports. Takes of
// one pair of streams are placed by one gap between their phases
// (`HeldGap`), so that they line up with each other to the sample however
// the two phases move within their holds.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace wavelark::playback {

using LoopRange = std::pair<std::int64_t, std::int64_t>;

// A stream's clock as read on the interface thread.
struct StreamClockReading {
    std::int64_t phase_ns = 0;
    double rate = 0.0;
    // Frames of latency the device library reports for the stream.
    std::int64_t latency = 0;
    // The phase held through a whole second at the device's pace (or the
    // stream ran at it for five): a stream may take or give frames faster
    // than its pace for a while after it first waits (a server catching up),
    // and its phase sinks by milliseconds until then.
    bool settled = false;
    // Which stream: every clock has its own.
    std::uint64_t stream = 0;
};

class StreamClock {
public:
    explicit StreamClock(double rate);

    // Realtime: the callback's stream passes frame `frames` at `now_ns`.
    void note(std::int64_t frames, std::int64_t now_ns) noexcept;
    // Frames passed so far (the last note).
    std::int64_t frames() const noexcept { return frames_.load(std::memory_order_acquire); }
    // None before the first callback.
    std::optional<StreamClockReading> reading() const noexcept;
    void set_latency(std::int64_t frames) noexcept { latency_.store(frames, std::memory_order_release); }

private:
    // The window: the earliest phase of each quarter second, six of them.
    static constexpr std::int64_t slot_ns = 250'000'000;
    static constexpr std::size_t slots = 6;
    static constexpr std::int64_t hold_ns = 1'000'000;
    static constexpr std::int64_t quiet_ns = 1'000'000'000;
    static constexpr std::int64_t settle_ns = 5'000'000'000;
    void take(std::int64_t phase, std::int64_t now_ns) noexcept;
    double rate_;
    std::uint64_t id_;
    // Only the callback's thread touches these.
    std::array<std::int64_t, slots> earliest_{};
    std::array<std::int64_t, slots> slot_of_{};
    std::int64_t last_frames_ = 0;
    std::int64_t last_ns_ = 0;
    std::int64_t paced_since_ns_ = 0;
    std::int64_t moved_ns_ = 0;
    bool noted_ = false;
    bool paced_ = false;
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::int64_t> phase_{0};
    std::atomic<bool> has_phase_{false};
    std::atomic<bool> settled_{false};
    std::atomic<std::int64_t> latency_{0};
};

// The gap between an input's phase and an output's that takes are placed
// by, held per pair of streams: each phase moves within its own hold, and
// both drift alike where the streams share a clock, so a later gap of the
// same pair within `tolerance_ns` of the held one is that one. On a loaded
// machine a sound server's threads that hand on the frames wake late, and
// a phase read then may lie several milliseconds off for a while: within
// the tolerance that is not taken for a shift. Only settled readings are
// held; one that moved further (an underrun shifted a stream) or of another
// pair replaces it, and unsettled ones are used as they are.
class HeldGap {
public:
    static constexpr std::int64_t tolerance_ns = 10'000'000;
    // `input` with its phase at the held gap from `output`'s.
    StreamClockReading place(StreamClockReading input, const StreamClockReading& output);

private:
    struct Held {
        std::uint64_t input = 0;
        std::uint64_t output = 0;
        std::int64_t gap_ns = 0;
    };
    std::optional<Held> held_;
};

// Where the output's transport started: device frame `device_frame` rendered
// timeline `position`, and each device frame after it `step` session frames.
struct PlayAnchor {
    std::int64_t device_frame = 0;
    std::int64_t position = 0;
    double step = 1.0;
    std::optional<LoopRange> loop;
};

// The anchor as the audio thread publishes it and the interface reads it.
class PlayAnchorSlot {
public:
    void publish(const PlayAnchor& anchor) noexcept;  // audio thread only
    std::optional<PlayAnchor> read() const noexcept;

private:
    std::atomic<std::uint64_t> sequence_{0};  // odd while being written
    std::atomic<std::int64_t> device_frame_{0};
    std::atomic<std::int64_t> position_{0};
    std::atomic<double> step_{1.0};
    std::atomic<std::int64_t> loop_start_{0};
    std::atomic<std::int64_t> loop_end_{0};
    std::atomic<bool> has_loop_{false};
    std::atomic<bool> set_{false};
};

// The output side of a placement: its clock and where its transport started.
struct OutputTimeline {
    StreamClockReading clock;
    PlayAnchor anchor;
};

// The input side: its clock and the input frame a take starts with.
struct CaptureStart {
    StreamClockReading clock;
    std::int64_t first_frame = 0;
};

// The timeline position of the take's first frame: what was being rendered
// when it was captured, less both latencies. Before the transport started
// from its anchor the position runs back from it; in a loop it wraps.
std::int64_t captured_position(const CaptureStart& capture, const OutputTimeline& output);
// The input frame captured while the output rendered `position` (after
// the anchor, without wrapping): the take must reach it to cover `position`.
std::int64_t input_frame_at(std::int64_t position, const StreamClockReading& input, const OutputTimeline& output);

// The steady clock in nanoseconds. Realtime-safe.
std::int64_t steady_now_ns() noexcept;

}  // namespace wavelark::playback
