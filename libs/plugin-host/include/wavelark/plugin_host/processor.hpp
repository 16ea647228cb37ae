#pragma once
// What a hosted plug-in's processor does the same way in every format: its
// descriptor, the parameter ids and values by ParamInfo id, the figures the
// mixer reads (latency, main channels), creation around a loaded instance,
// and the copies of a block between the host's channels and one of the
// plug-in's ports. Nothing here allocates on the audio path.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"

namespace wavelark::plugin_host {

// What a ParamInfo id that is no parameter id reads as (CLAP_INVALID_ID, VST3's kNoParamId).
inline constexpr std::uint32_t invalid_param_id = 0xFFFFFFFFu;

// A ParamInfo id read as a parameter id ("+" allowed once); invalid_param_id otherwise.
std::uint32_t parse_param_id(std::string_view id);

// A gesture travels among the values a plug-in reports to its editor side
// as one of the two infinities (the values there are always finite), so
// one ordered list carries both.
inline constexpr double gesture_begin_report = std::numeric_limits<double>::infinity();
inline constexpr double gesture_end_report = -std::numeric_limits<double>::infinity();
inline dsp::ParamChange::Kind report_kind(double reported) {
    if (reported == gesture_begin_report) return dsp::ParamChange::Kind::GestureBegin;
    if (reported == gesture_end_report) return dsp::ParamChange::Kind::GestureEnd;
    return dsp::ParamChange::Kind::Value;
}

// Adds one report to an editor's changes: a value replaces its parameter's
// last entry when that is a value (no gesture between them), anything else
// is appended.
void add_param_change(std::vector<dsp::ParamChange>& changes, std::string_view param_id, dsp::ParamChange::Kind kind,
                      float value);
// The values alone, the last one per parameter, each where its parameter came first.
std::vector<std::pair<std::string, float>> param_values(std::span<const dsp::ParamChange> changes);

class HostedProcessor : public dsp::PluginInstance {
public:
    const dsp::PluginInfo& info() const final { return *info_; }
    std::optional<float> param(std::string_view param_id) const final;
    std::uint32_t latency() const final { return latency_; }
    std::uint32_t main_channels() const final { return main_channels_; }

    // For tests.
    std::uint32_t channels() const { return channels_; }
    std::uint32_t max_frames() const { return max_frames_; }

protected:
    // The ids of the descriptor's parameters, each at its default value.
    explicit HostedProcessor(const dsp::PluginInfo& info);

    std::optional<std::size_t> index_of(std::string_view param_id) const;

    const dsp::PluginInfo* info_;
    std::vector<std::uint32_t> param_ids_;  // per ParamInfo, in its order
    std::vector<float> values_;             // per ParamInfo, clamped to its range
    std::uint32_t channels_ = 2;
    std::uint32_t max_frames_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t main_channels_ = 0;
};

// A processor around a loaded instance and its descriptor (`loaded` is the
// format's load_instance result), prepared at 48000 Hz, 1024 frames and 2
// channels; the mixer prepares it again with the session's figures.
template <class Processor, class Loaded>
auto create_prepared(Loaded loaded) -> base::Result<std::unique_ptr<Processor>, typename Loaded::error_type> {
    if (!loaded) return base::fail(std::move(loaded.error()));
    auto processor = std::make_unique<Processor>(std::move(loaded->first), *loaded->second);
    processor->prepare(48000.0f, 1024, 2);
    return processor;
}

// One port's (a bus's) channels, each as long as the largest block.
using PortChannels = std::vector<std::vector<float>>;

// The first `frames` samples of every channel of every port made silent: the
// input of a block whose sound is dropped.
inline void silence_ports(std::span<PortChannels> ports, std::size_t frames) {
    for (PortChannels& port : ports)
        for (std::vector<float>& channel : port) std::fill_n(channel.begin(), std::min(frames, channel.size()), 0.0f);
}

// `frames` samples from `start` of the host's first `n` channels (n > 0)
// into a port: port channel j takes host channel j, or the last of the n.
inline void copy_to_port(std::span<const std::vector<float>> host, std::size_t n, std::size_t start, std::size_t frames,
                         PortChannels& port) {
    for (std::size_t j = 0; j < port.size(); ++j)
        std::copy_n(host[std::min(j, n - 1)].begin() + static_cast<std::ptrdiff_t>(start),
                    std::min(frames, port[j].size()), port[j].begin());
}

// A port's first `frames` samples back into the host's first `n` channels
// from `start`: one host channel takes the mean of a port's first two,
// otherwise host channel k takes port channel k, or the port's last.
inline void copy_from_port(const PortChannels& port, std::span<std::vector<float>> host, std::size_t n,
                           std::size_t start, std::size_t frames) {
    const std::size_t m = port.size();
    if (n == 1 && m >= 2) {
        for (std::size_t t = 0; t < frames; ++t) host[0][start + t] = (port[0][t] + port[1][t]) * 0.5f;
    } else if (m > 0) {
        for (std::size_t k = 0; k < n; ++k)
            std::copy_n(port[std::min(k, m - 1)].begin(), frames, host[k].begin() + static_cast<std::ptrdiff_t>(start));
    }
}

}  // namespace wavelark::plugin_host
