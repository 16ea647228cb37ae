#pragma once
// The audio device as the playback layer sees it: a host with a default
// output and a default input device, their configurations, and streams of
// interleaved 32-bit float samples. The system's own host sits on the
// platform library; tests install a fake host with the same contract.
//
// Data callbacks run on the device's thread and must not allocate, lock
// or log; error callbacks are plain functions because a device library may
// call them from anywhere.
//
// A stream that reported an error is finished: its data callback is not
// called again (a library may go on spinning with stale or empty buffers
// once its server is gone), and `failure` says why until it is destroyed.
// Its owner notices on the interface thread and opens a new one.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/result.hpp"

namespace wavelark::playback {

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8" … "F64".
std::string_view sample_format_name(SampleFormat format);

// One supported configuration range of a device.
struct ConfigRange {
    SampleFormat format = SampleFormat::F32;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::uint16_t channels = 0;
};

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// Output: fill the buffer; input: read it. Interleaved, `count` samples.
using OutputCallback = std::function<void(float* samples, std::size_t count)>;
using InputCallback = std::function<void(const float* samples, std::size_t count)>;
using ErrorCallback = void (*)(std::string_view text);

// The first error of a stream, kept from whichever thread reports it,
// without allocating or waiting.
class StreamFailure {
public:
    // True for the call that set it; later errors are not kept.
    bool set(std::string_view text) noexcept;
    bool failed() const noexcept { return state_.load(std::memory_order_acquire) == 2; }
    std::optional<std::string> text() const;

private:
    std::atomic<int> state_{0};  // 0 running, 1 being set, 2 failed
    std::array<char, 480> text_{};
    std::size_t length_ = 0;
};

// A built stream; destroying it stops its callbacks before it returns.
class DeviceStream {
public:
    virtual ~DeviceStream() = default;
    virtual base::Result<void> start() = 0;
    // The library's first error on this stream; none while it runs.
    virtual std::optional<std::string> failure() const { return std::nullopt; }
    // The frames of latency the library reports for the stream, 0 when it
    // reports none.
    virtual std::int64_t latency_frames() const { return 0; }
};

class Device {
public:
    virtual ~Device() = default;
    virtual base::Result<std::string> name() const = 0;
    virtual bool is_output() const = 0;
    virtual bool is_input() const = 0;
    virtual base::Result<std::vector<ConfigRange>> supported_output_configs() const = 0;
    virtual base::Result<StreamConfig> default_output_config() const = 0;
    virtual base::Result<StreamConfig> default_input_config() const = 0;
    // The library's default buffer size, 32-bit float samples.
    virtual base::Result<std::unique_ptr<DeviceStream>> build_output_stream(const StreamConfig& config,
                                                                            OutputCallback data,
                                                                            ErrorCallback error) = 0;
    virtual base::Result<std::unique_ptr<DeviceStream>> build_input_stream(const StreamConfig& config,
                                                                           InputCallback data,
                                                                           ErrorCallback error) = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Null when the system has none.
    virtual std::unique_ptr<Device> default_output_device() = 0;
    virtual std::unique_ptr<Device> default_input_device() = 0;
};

// The system's default host (RtAudio), made on first use.
AudioHost& system_audio_host();

}  // namespace wavelark::playback
