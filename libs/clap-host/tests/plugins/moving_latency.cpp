// "tovrin.test.moving-latency": delays its input by its one parameter
// ("Latency", 0 to 48000 frames, 48000 at first), as a framework's latency
// example does. The delay follows the parameter at once; the latency it
// reports changes only at an activation (CLAP allows no other time), so a
// change while active asks the host for a restart and the activation tells
// the host the latency changed. The state holds the parameter. The
// parameter's module is "/" (no module), and value_to_text gives its unit.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kit.hpp"

namespace {

// A stereo delay line whose length is its one parameter, for checking that a host follows a
// latency that moves. Parameter events, from process or from the params flush, go through
// take_events to set_delay, and a loaded state goes to set_delay directly. That method moves the
// audible delay at once and asks for a restart when the active plug-in's reported figure no longer
// matches. The next activate copies the delay into the reported figure, which is what the latency
// extension answers.
constexpr clap_id latency_id = 1;
constexpr std::uint32_t longest = 48000;

struct MovingLatency final : kit::Plugin {
    std::uint32_t delay = longest;     // what the audio hears
    std::uint32_t reported = longest;  // what the host is told
    bool active = false;
    // Each ring needs longest + 1 slots: the current frame is written before the delayed one is
    // read, so with 48000 slots a delay of 48000 would land on the frame just written.
    std::vector<float> ring[2];
    std::uint32_t pos = 0;

    bool activate(double, std::uint32_t, std::uint32_t) override {
        // Sizes and clears the rings. process indexes them unchecked, so it may run only after an
        // activation.
        for (auto& r : ring) r.assign(longest + 1, 0.0f);
        pos = 0;
        active = true;
        if (reported != delay) {
            // Stored before the host is told, so a host that asks for the latency inside changed
            // already gets the new figure. The first activation with the default finds both at
            // 48000 and tells nothing.
            reported = delay;
            if (const auto* lat = static_cast<const clap_host_latency*>(host_extension(CLAP_EXT_LATENCY)))
                lat->changed(host);
        }
        return true;
    }
    void set_delay(double value) {
        // Clamped before the cast, since converting a negative or too large double to an unsigned
        // integer is undefined. The cast drops the fraction: 99.9 gives 99.
        const auto next = static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(longest)));
        if (next == delay) return;
        delay = next;
        // Compared with the reported figure, not the previous delay: 48000 to 12000 asks for a
        // restart, and going back to 48000 before it does not ask again. While inactive no request
        // is needed, as the next activation compares the two anyway.
        if (active && delay != reported) host->request_restart(host);
    }
    void take_events(const clap_input_events* in) {
        for (std::uint32_t i = 0; in && i < in->size(in); ++i) {
            const clap_event_header* h = in->get(in, i);
            // An event type has its meaning only within its space, so both must match before the
            // cast below is valid.
            if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
            const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
            if (e->param_id == latency_id) set_delay(e->value);
        }
    }
    clap_process_status process(const clap_process& p) override {
        // All the block's events are applied before its first frame, whatever their time, so a
        // change is heard from the start of the block.
        take_events(p.in_events);
        const clap_audio_buffer& in = p.audio_inputs[0];
        const clap_audio_buffer& out = p.audio_outputs[0];
        const std::uint32_t size = longest + 1;
        for (std::uint32_t t = 0; t < p.frames_count; ++t) {
            for (std::uint32_t c = 0; c < 2; ++c) {
                // A mono input feeds both rings: with one channel, min(1, 0) picks channel 0.
                // Writing before reading lets a delay of 0 return the current frame.
                ring[c][pos] = in.data32[std::min(c, in.channel_count - 1)][t];
                // Adding size first keeps the unsigned sum from wrapping below zero: pos 10 with a
                // delay of 12000 reads slot 10 + 48001 - 12000 = 36011.
                out.data32[c][t] = ring[c][(pos + size - delay) % size];
            }
            pos = (pos + 1) % size;
        }
        return CLAP_PROCESS_CONTINUE;
    }
    const void* extension(std::string_view id) override;
};

// The downcast holds because this module's one entry makes a MovingLatency.
MovingLatency& self(const clap_plugin* p) { return static_cast<MovingLatency&>(kit::self(p)); }

const clap_plugin_latency latency{[](const clap_plugin* p) { return self(p).reported; }};

const clap_plugin_params params{
    [](const clap_plugin*) -> std::uint32_t { return 1; },
    [](const clap_plugin*, std::uint32_t index, clap_param_info* info) {
        if (index != 0) return false;
        info->id = latency_id;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        std::strcpy(info->name, "Latency");
        std::strcpy(info->module, "/");
        info->min_value = 0.0;
        info->max_value = longest;
        info->default_value = longest;
        return true;
    },
    [](const clap_plugin* p, clap_id id, double* value) {
        if (id != latency_id) return false;
        *value = self(p).delay;
        return true;
    },
    [](const clap_plugin*, clap_id id, double value, char* out, std::uint32_t size) {
        if (id != latency_id) return false;
        std::snprintf(out, size, "%.0f samples", value);
        return true;
    },
    nullptr,
    [](const clap_plugin* p, const clap_input_events* in, const clap_output_events*) { self(p).take_events(in); },
};

const clap_plugin_state state{
    [](const clap_plugin* p, const clap_ostream* s) {
        // Saves the audible delay, not the reported one, so a change still waiting for its restart
        // is kept. The state is the integer's four raw bytes, and a short write counts as failure.
        return s->write(s, &self(p).delay, sizeof(std::uint32_t)) == sizeof(std::uint32_t);
    },
    [](const clap_plugin* p, const clap_istream* s) {
        std::uint32_t v = 0;
        // A short read or a value above 48000 is refused before anything changes, so the plug-in
        // keeps its present delay instead of taking a clamped one.
        if (s->read(s, &v, sizeof v) != sizeof v || v > longest) return false;
        self(p).set_delay(v);
        return true;
    },
};

const void* MovingLatency::extension(std::string_view id) {
    if (id == CLAP_EXT_LATENCY) return &latency;
    if (id == CLAP_EXT_PARAMS) return &params;
    if (id == CLAP_EXT_STATE) return &state;
    return nullptr;
}

const char* const features[] = {"audio-effect", "delay", nullptr};
const clap_plugin_descriptor descriptor{{1, 2, 2},
                                        "tovrin.test.moving-latency",
                                        "Tovrin Test Moving Latency",
                                        "Tovrin",
                                        "",
                                        "",
                                        "",
                                        "1.0",
                                        "",
                                        features};
constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<MovingLatency>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
