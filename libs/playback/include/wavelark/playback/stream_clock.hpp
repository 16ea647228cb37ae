#pragma once
// Where a take lies on the timeline. The input and the output are separate
// streams on threads of their own, with nothing in common but the steady
// clock, so each stream's callback notes when its frames pass: the output
// the frame it is about to render, the input the frame after the newest it
// delivered. A stream's phase is the time its frame 0 passed, taken as the
// earliest over its recent callbacks (a callback wakes late, never early)
// and held while later ones agree within a millisecond (far less than any
// buffer an underrun would shift it by): every
// take of one pair of streams is then placed by one and the same relation,
// to the sample, however late a single callback ran.
//
// A take's first input frame becomes a time on the input's clock, less the
// input latency the device library reports; that time becomes the output
// frame that was being rendered then, and the output's play anchor (the
// frame at which the transport started from a position) turns that into a
// timeline position, less the output latency the library reports.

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
};

class StreamClock {
public:
    explicit StreamClock(double rate) : rate_(rate) {}

    // Realtime: the callback's stream passes frame `frames` at `now_ns`.
    void note(std::int64_t frames, std::int64_t now_ns) noexcept;
    // Frames passed so far (the last note).
    std::int64_t frames() const noexcept { return frames_.load(std::memory_order_acquire); }
    // None before the first callback.
    std::optional<StreamClockReading> reading() const noexcept;
    void set_latency(std::int64_t frames) noexcept { latency_.store(frames, std::memory_order_release); }

private:
    static constexpr std::size_t window = 128;
    static constexpr std::int64_t hold_ns = 1'000'000;
    double rate_;
    // Only the callback's thread touches these three.
    std::array<std::int64_t, window> recent_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::int64_t> phase_{0};
    std::atomic<bool> has_phase_{false};
    std::atomic<std::int64_t> latency_{0};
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
