/*
 * State sits in one FakeStreams record that the host, its devices and their streams share, so a
 * test can still read it after a stream is gone. Building a stream stores its callbacks there, and
 * pull, push, fail_input and fail_output call them on a short-lived thread that is joined before
 * they return. The record's mutex is held while the callback runs, so a callback must not build,
 * start or destroy a stream of the same host: it would wait for a lock its caller holds.
 * CapturedLog stands apart and catches log lines through the global backend.
 */
#pragma once
// A fake audio host: one output and one input device whose configurations,
// names and failures a test sets, and whose streams never run on their own;
// the test calls their callbacks. Also a log sink that keeps every line.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wavelark/base/log.hpp"
#include "wavelark/playback/device.hpp"

namespace wavelark::playback::test {

// One spec serves both directions: the default configuration, the errors and the latency apply to
// input and output alike, while the ranges are reported for output only. A name without a value
// makes name() fail, and default_config can hold an error in place of a configuration.
struct FakeDeviceSpec {
    std::optional<std::string> name = std::string("Fake Device");
    bool output = true;
    bool input = true;
    std::vector<ConfigRange> ranges;
    base::Result<StreamConfig> default_config = StreamConfig{2, 48000, SampleFormat::F32};
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    std::int64_t latency = 0;
};

// One slot for each direction, so building a second stream of the same direction replaces the
// first one's callback. built, started and dropped count across both directions.
struct FakeStreams {
    std::mutex mutex;
    std::vector<StreamConfig> built;
    OutputCallback output;
    InputCallback input;
    ErrorCallback output_error = nullptr;
    ErrorCallback input_error = nullptr;
    // The failures of the streams built last, as the device's host keeps them.
    std::shared_ptr<StreamFailure> output_failure;
    std::shared_ptr<StreamFailure> input_failure;
    int started = 0;
    int dropped = 0;
};

class FakeStream final : public DeviceStream {
public:
    FakeStream(std::shared_ptr<FakeStreams> streams, std::optional<std::string> start_error,
               std::shared_ptr<StreamFailure> failure, std::int64_t latency)
        : streams_(std::move(streams)),
          start_error_(std::move(start_error)),
          failure_(std::move(failure)),
          latency_(latency) {}
    // Counting the drop lets a test compare dropped with built.size() to see that no stream stayed
    // open. Both callbacks go, so after a stream closes pull returns zeros and push does nothing
    // until another is built.
    ~FakeStream() override {
        std::lock_guard lock(streams_->mutex);
        ++streams_->dropped;
        streams_->output = nullptr;
        streams_->input = nullptr;
    }
    base::Result<void> start() override {
        if (start_error_) return base::fail(*start_error_);
        std::lock_guard lock(streams_->mutex);
        ++streams_->started;
        return {};
    }
    // The record holds the same object, so what fail_output or fail_input sets shows up here.
    std::optional<std::string> failure() const override { return failure_->text(); }
    std::int64_t latency_frames() const override { return latency_; }

private:
    std::shared_ptr<FakeStreams> streams_;
    std::optional<std::string> start_error_;
    std::shared_ptr<StreamFailure> failure_;
    std::int64_t latency_ = 0;
};

class FakeDevice final : public Device {
public:
    FakeDevice(FakeDeviceSpec spec, std::shared_ptr<FakeStreams> streams)
        : spec_(std::move(spec)), streams_(std::move(streams)) {}
    base::Result<std::string> name() const override {
        if (!spec_.name) return base::fail(std::string("no name"));
        return *spec_.name;
    }
    bool is_output() const override { return spec_.output; }
    bool is_input() const override { return spec_.input; }
    base::Result<std::vector<ConfigRange>> supported_output_configs() const override { return spec_.ranges; }
    base::Result<StreamConfig> default_output_config() const override { return spec_.default_config; }
    base::Result<StreamConfig> default_input_config() const override { return spec_.default_config; }
    base::Result<std::unique_ptr<DeviceStream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                                    ErrorCallback error) override {
        // Fails before anything is recorded, so a refused build leaves built and the callbacks as
        // they were. The configuration is not checked against the ranges.
        if (spec_.build_error) return base::fail(*spec_.build_error);
        std::lock_guard lock(streams_->mutex);
        streams_->built.push_back(config);
        streams_->output = std::move(data);
        streams_->output_error = error;
        // A new object per build, so a stream opened after a lost one starts without a failure.
        streams_->output_failure = std::make_shared<StreamFailure>();
        return std::unique_ptr<DeviceStream>(
            std::make_unique<FakeStream>(streams_, spec_.start_error, streams_->output_failure, spec_.latency));
    }
    base::Result<std::unique_ptr<DeviceStream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                                   ErrorCallback error) override {
        if (spec_.build_error) return base::fail(*spec_.build_error);
        std::lock_guard lock(streams_->mutex);
        streams_->built.push_back(config);
        streams_->input = std::move(data);
        streams_->input_error = error;
        streams_->input_failure = std::make_shared<StreamFailure>();
        return std::unique_ptr<DeviceStream>(
            std::make_unique<FakeStream>(streams_, spec_.start_error, streams_->input_failure, spec_.latency));
    }

private:
    FakeDeviceSpec spec_;
    std::shared_ptr<FakeStreams> streams_;
};

class FakeAudioHost final : public AudioHost {
public:
    std::optional<FakeDeviceSpec> output;
    std::optional<FakeDeviceSpec> input;
    std::shared_ptr<FakeStreams> streams = std::make_shared<FakeStreams>();

    std::unique_ptr<Device> default_output_device() override {
        // Whether a device exists depends on the optional, not on the spec's output flag. The spec
        // is copied into the device, so a later change to it reaches the next device, not this
        // one.
        if (!output) return nullptr;
        return std::make_unique<FakeDevice>(*output, streams);
    }
    std::unique_ptr<Device> default_input_device() override {
        if (!input) return nullptr;
        return std::make_unique<FakeDevice>(*input, streams);
    }
    // Runs the output callback over `frames` frames of `channels`, on a
    // thread of its own as a device would (the callback marks its thread
    // realtime).
    std::vector<float> pull(std::size_t frames, std::size_t channels) {
        // Zero-filled, so without a callback, or after a failure, the result is silence. The
        // callback gets a count of samples, not frames: pull(441, 2) passes 882.
        std::vector<float> out(frames * channels);
        std::lock_guard lock(streams->mutex);
        if (streams->output && !(streams->output_failure && streams->output_failure->failed()))
            std::thread([&] { streams->output(out.data(), out.size()); }).join();
        return out;
    }
    // A failed stream's callback is not called again, as the system's host does.
    void push(const std::vector<float>& samples) {
        std::lock_guard lock(streams->mutex);
        if (streams->input && !(streams->input_failure && streams->input_failure->failed()))
            std::thread([&] { streams->input(samples.data(), samples.size()); }).join();
    }
    // The device library reports an error on the input (or output) stream.
    void fail_input(std::string_view text) {
        // The result of set() decides whether the callback runs: a second failure on the same
        // stream is expected to keep the first text and report nothing.
        std::lock_guard lock(streams->mutex);
        if (streams->input_failure && streams->input_failure->set(text) && streams->input_error)
            std::thread([&] { streams->input_error(text); }).join();
    }
    void fail_output(std::string_view text) {
        std::lock_guard lock(streams->mutex);
        if (streams->output_failure && streams->output_failure->set(text) && streams->output_error)
            std::thread([&] { streams->output_error(text); }).join();
    }
};

struct LogLine {
    base::LogLevel level;
    std::string target;
    std::string message;
};

class CapturedLog final : public base::LogBackend {
public:
    // The backend is global and the destructor clears it instead of restoring an earlier one, so
    // keep one CapturedLog alive at a time and create it before the code whose lines a test wants.
    CapturedLog() { base::set_log_backend(this, base::LogLevel::Trace); }
    ~CapturedLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), std::string(message)});
    }
    // A test may format here: what a realtime thread logs lands in this slot.
    void write_realtime(base::LogLevel level, std::string_view target, fmt::string_view format,
                        fmt::format_args args) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), fmt::vformat(format, args)});
        ++realtime;
    }
    int realtime = 0;
    // Returns a copy, so the caller walks the lines without the lock while other threads go on
    // logging. has() relies on this and must not take mutex_ itself, since one thread cannot lock
    // a std::mutex twice.
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool has(base::LogLevel level, std::string_view target, std::string_view message) {
        for (const auto& l : lines())
            if (l.level == level && l.target == target && l.message == message) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<LogLine> lines_;
};

}  // namespace wavelark::playback::test
