/*
 * Turns CLAP's C callback tables into virtual calls on a C++ object. The exported entry hands out
 * a factory that looks a descriptor up by id, makes the object and fills the clap_plugin record
 * inside it; the host works with a pointer to that record. Callbacks find the object again through
 * plugin_data, and the object lives until the host's destroy callback deletes it. A module defines
 * `kit_entries` first and then expands the export macro at file scope.
 */
#pragma once
// What the test plug-ins share: a C++ base behind the clap_plugin record, the
// factory over a table of descriptors and the exported entry.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "wavelark/clap_host/clap_abi.hpp"

namespace kit {

// Appends a line for a step to $TOVRIN_TEST_PLUGIN_LOG, when that is set.
inline void note(const char* step) {
    // The file is opened and closed for each line, so a line is already written out if the process
    // ends abruptly right after it, as with _exit. A log that can't be opened is skipped silently.
    if (const char* path = std::getenv("TOVRIN_TEST_PLUGIN_LOG"))
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", step);
            std::fclose(f);
        }
}

struct Plugin {
    // The host's handle points into this object, so it must not be moved or copied once the
    // factory has returned it.
    clap_plugin clap{};
    // Set by the factory after the constructor has returned: a constructor can't call the host,
    // init() can.
    const clap_host* host = nullptr;
    std::uint32_t in_channels = 2;
    std::uint32_t out_channels = 2;

    // Virtual because destroy deletes through a Plugin pointer; members of the derived type must
    // go too.
    virtual ~Plugin() = default;
    virtual bool init() { return true; }
    // Deactivation has no hook in this base, so an override has to set up afresh whatever an
    // earlier activation left.
    virtual bool activate(double, std::uint32_t, std::uint32_t) { return true; }
    virtual bool start() { return true; }
    virtual clap_process_status process(const clap_process& p) = 0;
    virtual const void* extension(std::string_view) { return nullptr; }
    virtual void main_thread() {}
    virtual void reset() {}

    // The result is null when the host lacks the extension; callers cast it to the matching type
    // and test it.
    const void* host_extension(const char* id) const { return host->get_extension(host, id); }
};

// The factory stores a Plugin pointer in plugin_data, so the cast back must name Plugin and not
// the derived type.
inline Plugin& self(const clap_plugin* p) { return *static_cast<Plugin*>(p->plugin_data); }

// Main stereo ports by default; a plug-in sets its channel counts (0: no port).
inline const clap_plugin_audio_ports audio_ports{
    [](const clap_plugin* p, bool is_input) -> std::uint32_t {
        return (is_input ? self(p).in_channels : self(p).out_channels) > 0 ? 1 : 0;
    },
    [](const clap_plugin* p, std::uint32_t index, bool is_input, clap_audio_port_info* info) {
        if (index != 0) return false;
        info->id = 0;
        std::strcpy(info->name, "main");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = is_input ? self(p).in_channels : self(p).out_channels;
        info->port_type = nullptr;
        // No in-place pair is offered, so input and output buffers stay separate; the memcpy in
        // pass_through needs that.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

// A template copied into each object; the factory then fills the two leading nulls, desc and
// plugin_data. The order of the lambdas is that of clap_plugin's fields.
inline const clap_plugin plugin_table{
    nullptr,
    nullptr,
    [](const clap_plugin* p) { return self(p).init(); },
    [](const clap_plugin* p) { delete &self(p); },
    [](const clap_plugin* p, double rate, std::uint32_t lo, std::uint32_t hi) { return self(p).activate(rate, lo, hi); },
    [](const clap_plugin*) {},
    [](const clap_plugin* p) { return self(p).start(); },
    [](const clap_plugin*) {},
    [](const clap_plugin* p) { self(p).reset(); },
    [](const clap_plugin* p, const clap_process* process) { return self(p).process(*process); },
    [](const clap_plugin* p, const char* id) -> const void* {
        // Answered before the plug-in is asked, so an override of extension() can't replace the
        // ports.
        if (std::string_view(id) == CLAP_EXT_AUDIO_PORTS) return &audio_ports;
        return self(p).extension(id);
    },
    [](const clap_plugin* p) { self(p).main_thread(); },
};

struct Entry {
    const clap_plugin_descriptor* descriptor;
    Plugin* (*make)();
};

template <class T>
Plugin* make() {
    // Ownership passes to the host with the returned record; only the destroy callback deletes the
    // object.
    return new T();
}

// Copies main input channel c (the last one for more) to output channel c.
inline void pass_through(const clap_process& p) {
    // With no port on either side the output is left as it was, not silenced.
    if (p.audio_outputs_count == 0 || p.audio_inputs_count == 0) return;
    const clap_audio_buffer& in = p.audio_inputs[0];
    const clap_audio_buffer& out = p.audio_outputs[0];
    // One input channel and two outputs: c = 1 gives min(1, 0) = 0, so both outputs get channel 0.
    // The test for input channels also keeps the unsigned count - 1 from wrapping.
    for (std::uint32_t c = 0; c < out.channel_count && in.channel_count > 0; ++c)
        std::memcpy(out.data32[c], in.data32[std::min(c, in.channel_count - 1)], p.frames_count * sizeof(float));
}

}  // namespace kit

// The factory and the exported entry over `kit_entries` (a constexpr array).
#define KIT_EXPORT_ENTRY(major, minor)                                                                          \
    namespace {                                                                                                 \
    const clap_plugin_factory kit_factory{                                                                      \
        [](const clap_plugin_factory*) -> std::uint32_t { return std::size(kit_entries); },                     \
        [](const clap_plugin_factory*, std::uint32_t i) -> const clap_plugin_descriptor* {                      \
            return i < std::size(kit_entries) ? kit_entries[i].descriptor : nullptr;                            \
        },                                                                                                      \
        [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {            \
            for (const kit::Entry& e : kit_entries)                                                             \
                if (std::string_view(e.descriptor->id) == id) {                                                 \
                    kit::Plugin* p = e.make();                                                                  \
                    p->host = host;                                                                             \
                    p->clap = kit::plugin_table;                                                                \
                    p->clap.desc = e.descriptor;                                                                \
                    p->clap.plugin_data = p;                                                                    \
                    return &p->clap;                                                                            \
                }                                                                                               \
            return nullptr;                                                                                     \
        },                                                                                                      \
    };                                                                                                          \
    }                                                                                                           \
    extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{                       \
        {major, minor, 0}, [](const char*) { return true; }, [] {},                                             \
        [](const char* id) -> const void* {                                                                     \
            return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &kit_factory : nullptr;                     \
        }};
