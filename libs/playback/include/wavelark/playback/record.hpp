#pragma once
// The recorder: one input stream on the default input device. Its callback
// feeds the input tap (live input for monitoring, taken by the output
// callback) and, while recording, the capture ring that the "take writer"
// thread empties into one 32-bit float WAV file per take. When the disk
// falls behind, the callback drops input, counts it, and later writes as
// many silent samples, so every take stays aligned with the timeline.
//
// Neither callback waits: the ring has no lock and the tap's lock is only
// tried.
//
// The input callback also notes its stream's clock and the input frame with
// which each take starts, from which the interface places the take against
// the output (stream_clock.hpp). An input stream that failed takes no more
// samples: the takes keep what came before, and the interface stops.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/playback/device.hpp"
#include "wavelark/playback/stream_clock.hpp"

namespace wavelark::playback {

inline constexpr const char* record_log_target = "wavelark_playback::record";

class CaptureRing {
public:
    CaptureRing(std::uint32_t rate, std::uint64_t channels);

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t mask() const { return mask_; }
    std::uint64_t fill() const;
    std::uint64_t free_room() const;
    // Producer side (the input callback). Realtime-safe.
    void write(std::span<const float> samples);
    void write_zeros(std::uint64_t count);
    // Consumer side: appends everything written so far to `out`.
    void drain_into(std::vector<float>& out);

    std::unique_ptr<float[]> data;
    std::atomic<std::uint64_t> write_index{0};
    std::atomic<std::uint64_t> read_index{0};
    std::atomic<std::uint64_t> lost{0};
    std::atomic<bool> recording{false};
    // The input frame the running take starts with, once the callback wrote
    // its first samples.
    std::atomic<bool> take_started{false};
    std::atomic<std::int64_t> first_frame{0};

private:
    std::uint64_t capacity_ = 0;
    std::uint64_t mask_ = 0;
};

class InputTap {
public:
    InputTap(std::uint64_t channels, std::uint32_t rate);

    // Both run on realtime threads and only try the lock.
    void push(std::span<const float> samples);
    void pull(std::span<std::vector<float>> inputs, std::uint64_t frames, double session_rate);

    std::uint64_t channels() const { return channels_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint64_t max_fill() const { return max_fill_; }
    // Samples queued now (waits for the lock; for tests and the interface).
    std::size_t queued();

private:
    // The queue is a ring made once, so neither callback allocates or frees.
    float at(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
    std::mutex lock_;
    std::vector<float> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    double frac_ = 0.0;
    std::uint64_t channels_ = 1;
    std::uint64_t max_fill_ = 0;
    std::uint32_t sample_rate_ = 0;
};

struct TakeRequest {
    std::vector<std::uint64_t> channel_indices;
    std::uint64_t track_id = 0;
    std::filesystem::path path;
};

struct RecordedTake {
    std::uint64_t track_id = 0;
    std::filesystem::path path;
    friend bool operator==(const RecordedTake&, const RecordedTake&) = default;
};

struct RecordingResult {
    std::vector<RecordedTake> takes;
    std::optional<std::string> message;
    // Where the takes' first frame was captured; none when no input came.
    std::optional<CaptureStart> capture;
};

// The first write failure of a recording, told while it runs, and whether
// any take is still written.
class TakeErrors {
public:
    void report(const std::string& text);
    std::optional<std::string> first() const;
    void all_failed() { none_written_.store(true, std::memory_order_release); }
    bool none_written() const { return none_written_.load(std::memory_order_acquire); }

private:
    mutable std::mutex lock_;
    std::optional<std::string> first_;
    std::atomic<bool> none_written_{false};
};

// One file being recorded.
struct Take {
    std::vector<std::uint64_t> channel_indices;
    std::filesystem::path path;
    std::optional<std::string> error;
    std::uint64_t track_id = 0;
    int file = -1;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;

    static base::Result<Take> create(const TakeRequest& request, std::uint32_t rate);
    void write_header();
    // Appends bytes at the end of the file; false on failure (error stored).
    bool append(std::span<const std::uint8_t> bytes);
    void close();

    Take() = default;
    Take(Take&& other) noexcept;
    Take& operator=(Take&& other) noexcept;
    ~Take();
};

// Test seam: called by the take writer before each turn's disk work.
using DiskStall = std::function<void()>;

RecordingResult take_writer_loop(CaptureRing& ring, std::vector<Take>& takes, std::uint64_t channels,
                                 const DiskStall& stall = {}, TakeErrors* errors = nullptr);

class Recorder {
public:
    // The default input device of the system's host, or of `host`.
    static base::Result<Recorder> open_input_stream();
    static base::Result<Recorder> open_input_stream(AudioHost& host);

    base::Result<void> start(std::vector<TakeRequest> requests);
    RecordingResult stop();

    const std::string& device_name() const { return state_->device_name; }
    std::uint64_t channels() const { return state_->channels; }
    std::uint32_t sample_rate() const { return state_->sample_rate; }
    const std::shared_ptr<InputTap>& tap() const { return state_->tap; }
    const std::shared_ptr<CaptureRing>& ring() const { return state_->ring; }
    bool is_recording() const { return state_->writer.has_value(); }
    // The device library's error once the input stream failed.
    std::optional<std::string> failure() const;
    // The first take that could not be written to, while recording runs.
    std::optional<std::string> write_error() const { return state_->errors->first(); }
    // Every take failed: nothing of the input is written any more.
    bool no_take_written() const { return state_->errors->none_written(); }
    const std::shared_ptr<StreamClock>& clock() const { return state_->clock; }
    // Waits until the input delivered `input_frame` (at most `bound`, and not
    // once the stream failed), so that a take reaches what it must cover.
    void wait_for_input(std::int64_t input_frame, std::chrono::milliseconds bound) const;
    // Test seam for a slow disk.
    void set_disk_stall(DiskStall stall) { state_->stall = std::move(stall); }

    Recorder(Recorder&&) noexcept = default;
    Recorder& operator=(Recorder&&) noexcept;
    // Stops a running recording; its result waits in
    // `take_unclaimed_recordings` so that no take is lost.
    ~Recorder();

private:
    struct Writer {
        std::thread thread;
        std::shared_ptr<std::optional<RecordingResult>> result;
    };
    struct State {
        std::unique_ptr<DeviceStream> stream;
        std::string device_name;
        std::shared_ptr<CaptureRing> ring;
        std::shared_ptr<InputTap> tap;
        std::uint64_t channels = 1;
        std::optional<Writer> writer;
        std::uint32_t sample_rate = 0;
        DiskStall stall;
        std::shared_ptr<StreamClock> clock;
        std::shared_ptr<TakeErrors> errors = std::make_shared<TakeErrors>();
    };
    explicit Recorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
    void drop();
    std::unique_ptr<State> state_;
};

// Results of recorders dropped while they recorded, oldest first; the
// interface commits them like the result of `stop`.
std::vector<RecordingResult> take_unclaimed_recordings();

}  // namespace wavelark::playback
