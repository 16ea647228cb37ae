/*
 * Estimates when a stream's frame 0 fell on the steady clock from the times of its callbacks, and
 * maps captured frames to play positions with the estimates of an input and an output. note()
 * feeds the estimate, take() steadies it once callbacks come at the device's pace, and reading()
 * hands it on through atomics. HeldGap keeps the distance between two streams constant, so small
 * shifts of either estimate do not move takes. PlayAnchorSlot passes on where playback stands as
 * one consistent set, from which captured_position() and input_frame_at() convert in opposite
 * directions.
 */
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

namespace {

std::atomic<std::uint64_t> last_clock_id{0};

// Rounds toward minus infinity where / rounds toward zero: floor_div(-1, 8) is -1, not 0. The slot
// index in take() thus stays in range for negative times too.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

// Ids start at 1 and differ between clocks, which lets HeldGap notice that a stream was replaced.
StreamClock::StreamClock(double rate) : rate_(rate), id_(last_clock_id.fetch_add(1) + 1) {}

void StreamClock::note(std::int64_t frames, std::int64_t now_ns) noexcept {
    frames_.store(frames, std::memory_order_release);
    if (!(rate_ > 0.0)) return;
    // The time at which frame 0 would have fallen: 48000 frames at 48000 Hz noted at 5.01 s give
    // 4.01 s. A late callback makes the phase later, so the earliest one is the best estimate.
    const std::int64_t phase = now_ns - std::llround(static_cast<double>(frames) / rate_ * 1e9);
    // At its device's pace a callback comes at least half the time its
    // frames take after the one before; a burst comes at once.
    const bool waited = noted_ && static_cast<double>(now_ns - last_ns_) * rate_ >=
                                      static_cast<double>(frames - last_frames_) * 0.5e9;
    noted_ = true;
    last_ns_ = now_ns;
    last_frames_ = frames;
    if (!paced_ && waited) {
        // What came before says nothing of the pace: the window starts here.
        paced_ = true;
        paced_since_ns_ = now_ns;
        moved_ns_ = now_ns;
        // The minimum marks a slot as empty: it fails the age test in take(), so the stale values
        // in earliest_ are not read.
        slot_of_.fill(std::numeric_limits<std::int64_t>::min());
        phase_.store(phase, std::memory_order_release);
    }
    if (!paced_) {
        // In a burst the frames grow while the time stands still, so the phase falls with each
        // callback; the lowest belongs to the burst's end.
        if (!has_phase_.load(std::memory_order_relaxed) || phase < phase_.load(std::memory_order_relaxed))
            phase_.store(phase, std::memory_order_release);
        // Set after the phase: a reader that sees this flag also sees a stored phase.
        has_phase_.store(true, std::memory_order_release);
        return;
    }
    take(phase, now_ns);
}

// Keeps the earliest phase per time slot in a ring, so that old minima drop out of the window and
// a drifting device is followed.
void StreamClock::take(std::int64_t phase, std::int64_t now_ns) noexcept {
    const std::int64_t slot = floor_div(now_ns, slot_ns);
    constexpr auto count = static_cast<std::int64_t>(slots);
    const auto at = static_cast<std::size_t>(slot - floor_div(slot, count) * count);
    if (slot_of_[at] != slot) {
        slot_of_[at] = slot;
        earliest_[at] = phase;
    } else {
        earliest_[at] = std::min(earliest_[at], phase);
    }
    std::int64_t earliest = phase;
    // A ring entry may be left from an earlier round; its slot number tells whether it still lies
    // in the window.
    for (std::size_t i = 0; i < slots; ++i)
        if (slot_of_[i] > slot - count) earliest = std::min(earliest, earliest_[i]);
    const std::int64_t held = phase_.load(std::memory_order_relaxed);
    // Small changes leave the published phase alone, so jitter does not reach the readers.
    if (earliest > held + hold_ns || earliest < held - hold_ns) {
        phase_.store(earliest, std::memory_order_release);
        moved_ns_ = now_ns;
    }
    has_phase_.store(true, std::memory_order_release);
    // Settled once the phase has rested for quiet_ns, or at the latest settle_ns after pacing
    // began, even if it still moves.
    if (now_ns - moved_ns_ >= quiet_ns || now_ns - paced_since_ns_ >= settle_ns)
        settled_.store(true, std::memory_order_release);
}

std::optional<StreamClockReading> StreamClock::reading() const noexcept {
    if (!has_phase_.load(std::memory_order_acquire)) return std::nullopt;
    return StreamClockReading{phase_.load(std::memory_order_acquire), rate_, latency_.load(std::memory_order_acquire),
                              settled_.load(std::memory_order_acquire), id_};
}

// Replaces the input's phase by the output's plus the held gap. The gap is taken anew when either
// stream changed or the measured gap left the tolerance.
StreamClockReading HeldGap::place(StreamClockReading input, const StreamClockReading& output) {
    const std::int64_t gap = base::sat_sub(input.phase_ns, output.phase_ns);
    const bool agrees = held_ && held_->input == input.stream && held_->output == output.stream &&
                        base::sat_sub(gap, held_->gap_ns) <= tolerance_ns &&
                        base::sat_sub(held_->gap_ns, gap) <= tolerance_ns;
    if (!agrees) {
        // An unsettled estimate is used as it stands but not held, or its error would stay in
        // later placements.
        if (!input.settled || !output.settled) return input;
        held_ = Held{input.stream, output.stream, gap};
    }
    input.phase_ns = base::sat_add(output.phase_ns, held_->gap_ns);
    return input;
}

// Needs a single writer, since the sequence is loaded and stored in separate steps. It is odd
// while the fields are being written.
void PlayAnchorSlot::publish(const PlayAnchor& anchor) noexcept {
    const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    // Orders the odd sequence before the fields: a reader that picks up a new field then finds the
    // sequence changed and retries.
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

// Spins until the fields were read with the same even sequence before and after; empty until the
// first publish().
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
    // Subtracted as integers first: a double holds whole nanoseconds exactly up to 2^53, about 104
    // days.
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
    // With both rates 48000, a phase gap of 0.5 s, first frame 0 and no input latency this is
    // 24000. An anchor of position 0 at device frame 4800, step 1 and output latency 480 then give
    // 18720.
    const double device_frame = captured * out.rate;
    double position = static_cast<double>(anchor.position) +
                      (device_frame - static_cast<double>(anchor.device_frame)) * anchor.step -
                      static_cast<double>(out.latency) * anchor.step;
    // A loop of 1000 to 5000 turns 9500 into 1500. Positions before the loop's end, even before
    // its start, stay as they are.
    if (anchor.loop && anchor.loop->second - anchor.loop->first > 0 && position >= static_cast<double>(anchor.loop->second)) {
        const double length = static_cast<double>(anchor.loop->second - anchor.loop->first);
        position = static_cast<double>(anchor.loop->first) +
                   std::fmod(position - static_cast<double>(anchor.loop->first), length);
    }
    return base::trunc_to_i64(std::round(position));
}

// The inverse of captured_position() without the loop: the example there leads from 18720 back to
// input frame 0. The step is divided by here, so it must be positive.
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
