// "tovrin.test.lifecycle": a pass-through in a module that checks the order
// the host ends it in. Its deinit ends the process with status 3 when the
// module's own statics are already destroyed (a host that calls it from a
// static destructor during exit). With TOVRIN_TEST_PLUGIN_LOG set it
// appends a line for each step: "init", "create", "destroy", "deinit" and
// "statics gone" (its statics destroyed, at unload or exit).

#include <unistd.h>

#include <string>

#include "kit.hpp"

namespace {

using kit::note;

// Trivial, so it outlives every destructor; the object below clears it.
bool statics_alive = false;

struct Statics {
    std::string name = "lifecycle";
    Statics() { statics_alive = true; }
    ~Statics() {
        statics_alive = false;
        note("statics gone");
    }
} statics;

struct Lifecycle final : kit::Plugin {
    Lifecycle() { note("create"); }
    ~Lifecycle() override { note("destroy"); }
    clap_process_status process(const clap_process& p) override {
        kit::pass_through(p);
        return CLAP_PROCESS_CONTINUE;
    }
};

const char* const features[] = {"audio-effect", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.lifecycle", "Tovrin Test Lifecycle", "Tovrin", "", "", "", "1.0", "", features};
constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Lifecycle>}};

const clap_plugin_factory factory{
    [](const clap_plugin_factory*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory*, std::uint32_t i) -> const clap_plugin_descriptor* {
        return i == 0 ? &descriptor : nullptr;
    },
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
        if (std::string_view(id) != descriptor.id) return nullptr;
        kit::Plugin* p = kit_entries[0].make();
        p->host = host;
        p->clap = kit::plugin_table;
        p->clap.desc = &descriptor;
        p->clap.plugin_data = p;
        return &p->clap;
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{
    {1, 2, 2},
    [](const char*) {
        note("init");
        return true;
    },
    [] {
        if (!statics_alive) _exit(3);
        note("deinit");
    },
    [](const char* id) -> const void* { return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &factory : nullptr; }};
