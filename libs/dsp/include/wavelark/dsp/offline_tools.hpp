#pragma once
// Offline tools that run a processor or analyse whole channel buffers on the
// caller's thread: rendering through a PluginInstance, transient positions,
// audio to notes and the hum remover's warm-up. No state between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

inline constexpr std::size_t OFFLINE_BLOCK_FRAMES = 1024;
inline constexpr std::uint32_t max_offline_latency = std::uint32_t{1} << 28;

// Runs the processor over the channels in place in blocks of 1024 frames,
// dropping its reported latency so the output lines up with the input.
void process_offline(std::span<std::vector<float>> channels, PluginInstance& processor, float sample_rate);

// Onset positions (spectral flux, adaptive threshold), strictly increasing.
std::vector<std::uint64_t> detect_transients(std::span<const std::vector<float>> channels, float sample_rate,
                                             float sensitivity);

// One pre-roll per channel from the processor's freq, harmonics and q.
std::vector<std::vector<float>> dehum_with_params(const PluginInstance& processor,
                                                  std::span<const std::vector<float>> channels, float sample_rate);

}  // namespace wavelark::dsp
