// The system's audio host on RtAudio. RtAudio lists no configuration
// ranges and converts sample formats itself, so a device reports one F32
// range for each listed rate and each channel count up to its output
// channels, and its preferred rate as the default. RtAudio's exceptions
// become error texts here and go no further.
//
// RtAudio reports a stream's trouble through an error callback without user
// data and, for a server that went away, goes on calling the data callback
// in a loop with stale buffers. The error is raised on the stream's own
// thread, so the stream whose callback last ran there is the one that
// failed: it is marked, its data callback is not called again and the
// stream is aborted from its thread, which then waits instead of spinning.
//
// Its PulseAudio streams report no latency, and their stream time only
// counts the frames of the callbacks: takes there lie late by what the
// server buffers, which nothing RtAudio gives tells.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <rtaudio/RtAudio.h>

#include "wavelark/playback/device.hpp"

namespace wavelark::playback {

namespace {

// Modest: the sound server and the system may run threads above it.
constexpr int realtime_priority = 10;

// RtAudio's error callback has no user data: one slot per direction.
std::atomic<ErrorCallback> output_error{nullptr};
std::atomic<ErrorCallback> input_error{nullptr};

// While this thread opens or starts a stream, an error RtAudio reports
// through the callback instead of throwing belongs to that call: it is kept
// here and never reaches the stream's (realtime) error callback.
thread_local std::string* captured_error = nullptr;

struct Callbacks {
    OutputCallback output;
    InputCallback input;
    unsigned channels = 0;
    StreamFailure failure;
};

// The stream whose data callback last ran on this thread.
thread_local Callbacks* callback_stream = nullptr;

void report_error(const std::atomic<ErrorCallback>& slot, const std::string& text) {
    if (captured_error) {
        *captured_error = text;
        return;
    }
    // Only the first error of a stream is news; what the abort adds is not.
    if (callback_stream && !callback_stream->failure.set(text)) return;
    if (auto cb = slot.load()) cb(text);
}

void output_error_trampoline(RtAudioError::Type, const std::string& text) { report_error(output_error, text); }
void input_error_trampoline(RtAudioError::Type, const std::string& text) { report_error(input_error, text); }

struct CaptureErrors {
    std::string text;
    CaptureErrors() { captured_error = &text; }
    ~CaptureErrors() { captured_error = nullptr; }
    CaptureErrors(const CaptureErrors&) = delete;
    CaptureErrors& operator=(const CaptureErrors&) = delete;
    std::string or_else(std::string_view fallback) const { return text.empty() ? std::string(fallback) : text; }
};

int stream_callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* cb = static_cast<Callbacks*>(user);
    callback_stream = cb;
    const std::size_t count = static_cast<std::size_t>(frames) * cb->channels;
    if (cb->failure.failed()) {
        if (out) std::fill_n(static_cast<float*>(out), count, 0.0f);
        return 2;  // abort: the stream's thread waits from now on
    }
    if (cb->output && out) cb->output(static_cast<float*>(out), count);
    if (cb->input && in) cb->input(static_cast<const float*>(in), count);
    return 0;
}

class RtStream final : public DeviceStream {
public:
    RtStream(std::unique_ptr<RtAudio> audio, std::unique_ptr<Callbacks> callbacks)
        : audio_(std::move(audio)), callbacks_(std::move(callbacks)) {}
    ~RtStream() override {
        CaptureErrors ignored;
        try {
            if (audio_->isStreamRunning()) audio_->stopStream();
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (const RtAudioError&) {
        }
    }
    base::Result<void> start() override {
        CaptureErrors errors;
        try {
            audio_->startStream();
        } catch (const RtAudioError& e) {
            return base::fail(e.getMessage());
        }
        if (!audio_->isStreamRunning()) return base::fail(errors.or_else("the audio stream did not start"));
        return {};
    }
    std::optional<std::string> failure() const override { return callbacks_->failure.text(); }
    std::int64_t latency_frames() const override {
        CaptureErrors ignored;
        try {
            return std::max<long>(audio_->getStreamLatency(), 0);
        } catch (const RtAudioError&) {
            return 0;
        }
    }

private:
    std::unique_ptr<RtAudio> audio_;
    std::unique_ptr<Callbacks> callbacks_;
};

class RtDevice final : public Device {
public:
    RtDevice(RtAudio::Api api, unsigned id, RtAudio::DeviceInfo info) : api_(api), id_(id), info_(std::move(info)) {}

    base::Result<std::string> name() const override {
        if (!info_.probed) return base::fail(std::string("the device could not be probed"));
        return info_.name;
    }
    bool is_output() const override { return info_.outputChannels > 0; }
    bool is_input() const override { return info_.inputChannels > 0; }

    base::Result<std::vector<ConfigRange>> supported_output_configs() const override {
        if (!info_.probed) return base::fail(std::string("the device could not be probed"));
        std::vector<ConfigRange> out;
        for (unsigned rate : info_.sampleRates)
            for (unsigned c = 1; c <= info_.outputChannels && c <= 0xFFFF; ++c)
                out.push_back(ConfigRange{SampleFormat::F32, rate, rate, static_cast<std::uint16_t>(c)});
        return out;
    }
    base::Result<StreamConfig> default_output_config() const override {
        if (!is_output()) return base::fail(std::string("the device has no output channels"));
        return config(info_.outputChannels);
    }
    base::Result<StreamConfig> default_input_config() const override {
        if (!is_input()) return base::fail(std::string("the device has no input channels"));
        return config(info_.inputChannels);
    }
    base::Result<std::unique_ptr<DeviceStream>> build_output_stream(const StreamConfig& c, OutputCallback data,
                                                                    ErrorCallback error) override {
        output_error.store(error);
        auto callbacks = std::make_unique<Callbacks>();
        callbacks->output = std::move(data);
        return open(c, std::move(callbacks), true);
    }
    base::Result<std::unique_ptr<DeviceStream>> build_input_stream(const StreamConfig& c, InputCallback data,
                                                                   ErrorCallback error) override {
        input_error.store(error);
        auto callbacks = std::make_unique<Callbacks>();
        callbacks->input = std::move(data);
        return open(c, std::move(callbacks), false);
    }

private:
    StreamConfig config(unsigned channels) const {
        std::uint32_t rate = info_.preferredSampleRate;
        if (rate == 0 && !info_.sampleRates.empty()) rate = info_.sampleRates.front();
        return StreamConfig{static_cast<std::uint16_t>(std::min(channels, 0xFFFFu)), rate, SampleFormat::F32};
    }

    base::Result<std::unique_ptr<DeviceStream>> open(const StreamConfig& c, std::unique_ptr<Callbacks> callbacks,
                                                     bool output) {
        CaptureErrors errors;
        try {
            auto audio = std::make_unique<RtAudio>(api_);
            audio->showWarnings(false);
            RtAudio::StreamParameters params;
            params.deviceId = id_;
            params.nChannels = c.channels;
            params.firstChannel = 0;
            callbacks->channels = c.channels;
            unsigned frames = 512;
            // The callback's thread runs at a realtime priority where the
            // system allows it (RtAudio runs it as before where not): a
            // loaded machine then neither starves the output into dropouts
            // nor delays the callbacks by which takes are placed.
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_SCHEDULE_REALTIME;
            options.priority = realtime_priority;
            audio->openStream(output ? &params : nullptr, output ? nullptr : &params, RTAUDIO_FLOAT32,
                              c.sample_rate, &frames, &stream_callback, callbacks.get(), &options,
                              output ? &output_error_trampoline : &input_error_trampoline);
            if (!audio->isStreamOpen()) return base::fail(errors.or_else("the audio stream could not be opened"));
            return std::unique_ptr<DeviceStream>(std::make_unique<RtStream>(std::move(audio), std::move(callbacks)));
        } catch (const RtAudioError& e) {
            return base::fail(e.getMessage());
        }
    }

    RtAudio::Api api_;
    unsigned id_;
    RtAudio::DeviceInfo info_;
};

class RtHost final : public AudioHost {
public:
    std::unique_ptr<Device> default_output_device() override { return find(true); }
    std::unique_ptr<Device> default_input_device() override { return find(false); }

private:
    static std::unique_ptr<Device> find(bool output) {
        try {
            RtAudio audio;
            audio.showWarnings(false);
            if (audio.getDeviceCount() == 0) return nullptr;
            const unsigned id = output ? audio.getDefaultOutputDevice() : audio.getDefaultInputDevice();
            if (id >= audio.getDeviceCount()) return nullptr;
            RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
            if (!info.probed) return nullptr;
            if (output ? info.outputChannels == 0 : info.inputChannels == 0) return nullptr;
            return std::make_unique<RtDevice>(audio.getCurrentApi(), id, std::move(info));
        } catch (const RtAudioError&) {
            return nullptr;
        }
    }
};

}  // namespace

AudioHost& system_audio_host() {
    static RtHost host;
    return host;
}

}  // namespace wavelark::playback
