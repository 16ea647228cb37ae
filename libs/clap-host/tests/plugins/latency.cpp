// "tovrin.test.latency": delays its input by the 256 frames it reports.

#include <vector>

#include "kit.hpp"

namespace {

// Both the ring's length and the reported latency, so the two can't drift apart.
constexpr std::uint32_t delay = 256;

struct Latency final : kit::Plugin {
    // Empty until activate() sizes them; process() indexes them without a check.
    std::vector<float> ring[2];
    std::uint32_t pos = 0;

    bool activate(double, std::uint32_t, std::uint32_t) override {
        // Also clears the previous run's audio, so the first 256 frames out are silent.
        for (auto& r : ring) r.assign(delay, 0.0f);
        pos = 0;
        return true;
    }
    clap_process_status process(const clap_process& p) override {
        const clap_audio_buffer& in = p.audio_inputs[0];
        const clap_audio_buffer& out = p.audio_outputs[0];
        for (std::uint32_t t = 0; t < p.frames_count; ++t) {
            for (std::uint32_t c = 0; c < 2; ++c) {
                // Read before the output is written, and the old sample leaves before this one
                // takes its slot. Frame 0 goes into slot 0 and comes out at frame 256, when pos is
                // 0 again.
                const float x = in.data32[c][t];
                out.data32[c][t] = ring[c][pos];
                ring[c][pos] = x;
            }
            pos = (pos + 1) % delay;
        }
        return CLAP_PROCESS_CONTINUE;
    }
    const void* extension(std::string_view id) override;
};

const clap_plugin_latency latency{[](const clap_plugin*) { return delay; }};
const void* Latency::extension(std::string_view id) { return id == CLAP_EXT_LATENCY ? &latency : nullptr; }

const char* const features[] = {"audio-effect", "delay", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.latency", "Tovrin Test Latency", "Tovrin", "", "", "", "1.0", "", features};
constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Latency>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
