#include "wavelark/playback/stream_clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "wavelark/base/numeric.hpp"

namespace wavelark::playback {

std::int64_t steady_now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StreamClock::note(std::int64_t frames, std::int64_t now_ns) noexcept {
    frames_.store(frames, std::memory_order_release);
    if (!(rate_ > 0.0)) return;
    const double passed = static_cast<double>(frames) / rate_ * 1e9;
    recent_[next_] = now_ns - static_cast<std::int64_t>(std::llround(passed));
    next_ = (next_ + 1) % window;
    count_ = std::min(count_ + 1, window);
    const std::int64_t earliest = *std::min_element(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(count_));
    const std::int64_t held = phase_.load(std::memory_order_relaxed);
    if (!has_phase_.load(std::memory_order_relaxed) || earliest > held + hold_ns || earliest < held - hold_ns) {
        phase_.store(earliest, std::memory_order_release);
        has_phase_.store(true, std::memory_order_release);
    }
}

std::optional<StreamClockReading> StreamClock::reading() const noexcept {
    if (!has_phase_.load(std::memory_order_acquire)) return std::nullopt;
    return StreamClockReading{phase_.load(std::memory_order_acquire), rate_, latency_.load(std::memory_order_acquire)};
}

void PlayAnchorSlot::publish(const PlayAnchor& anchor) noexcept {
    const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    device_frame_.store(anchor.device_frame, std::memory_order_relaxed);
    position_.store(anchor.position, std::memory_order_relaxed);
    step_.store(anchor.step, std::memory_order_relaxed);
    has_loop_.store(anchor.loop.has_value(), std::memory_order_relaxed);
    loop_start_.store(anchor.loop ? anchor.loop->first : 0, std::memory_order_relaxed);
    loop_end_.store(anchor.loop ? anchor.loop->second : 0, std::memory_order_relaxed);
    set_.store(true, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

std::optional<PlayAnchor> PlayAnchorSlot::read() const noexcept {
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before % 2 == 1) continue;
        PlayAnchor a;
        a.device_frame = device_frame_.load(std::memory_order_relaxed);
        a.position = position_.load(std::memory_order_relaxed);
        a.step = step_.load(std::memory_order_relaxed);
        if (has_loop_.load(std::memory_order_relaxed))
            a.loop = LoopRange{loop_start_.load(std::memory_order_relaxed), loop_end_.load(std::memory_order_relaxed)};
        const bool set = set_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before) continue;
        if (!set) return std::nullopt;
        return a;
    }
}

namespace {

// Seconds between the two phases, as a double: the phases are steady-clock
// nanoseconds and their difference is small.
double phase_gap_seconds(std::int64_t later, std::int64_t earlier) {
    return static_cast<double>(base::sat_sub(later, earlier)) / 1e9;
}

}  // namespace

std::int64_t captured_position(const CaptureStart& capture, const OutputTimeline& output) {
    const StreamClockReading& in = capture.clock;
    const StreamClockReading& out = output.clock;
    const PlayAnchor& anchor = output.anchor;
    if (!(in.rate > 0.0) || !(out.rate > 0.0)) return anchor.position;
    // Seconds after the output's frame 0 at which the first frame was captured.
    const double captured = phase_gap_seconds(in.phase_ns, out.phase_ns) +
                            (static_cast<double>(capture.first_frame) - static_cast<double>(in.latency)) / in.rate;
    const double device_frame = captured * out.rate;
    double position = static_cast<double>(anchor.position) +
                      (device_frame - static_cast<double>(anchor.device_frame)) * anchor.step -
                      static_cast<double>(out.latency) * anchor.step;
    if (anchor.loop && anchor.loop->second - anchor.loop->first > 0 && position >= static_cast<double>(anchor.loop->second)) {
        const double length = static_cast<double>(anchor.loop->second - anchor.loop->first);
        position = static_cast<double>(anchor.loop->first) +
                   std::fmod(position - static_cast<double>(anchor.loop->first), length);
    }
    return base::trunc_to_i64(std::round(position));
}

std::int64_t input_frame_at(std::int64_t position, const StreamClockReading& input, const OutputTimeline& output) {
    const StreamClockReading& out = output.clock;
    const PlayAnchor& anchor = output.anchor;
    if (!(input.rate > 0.0) || !(out.rate > 0.0) || !(anchor.step > 0.0)) return 0;
    const double device_frame = static_cast<double>(anchor.device_frame) +
                                (static_cast<double>(position - anchor.position)) / anchor.step +
                                static_cast<double>(out.latency);
    const double captured = device_frame / out.rate - phase_gap_seconds(input.phase_ns, out.phase_ns);
    // A hair below a whole frame is that frame, not the next.
    return base::trunc_to_i64(std::ceil(captured * input.rate + static_cast<double>(input.latency) - 1e-6));
}

}  // namespace wavelark::playback
