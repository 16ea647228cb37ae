// "tovrin.test.restarts": a pass-through that answers the host's reset with
// a restart request, as framework-built wrappers do, so a host that plays
// and stops always has a restart pending for a moment. With
// TOVRIN_TEST_PLUGIN_LOG set it appends "activate", "reset" and "destroy".

#include "kit.hpp"

namespace {

using kit::note;

struct Restarts final : kit::Plugin {
    ~Restarts() override { note("destroy"); }
    bool activate(double, std::uint32_t, std::uint32_t) override {
        note("activate");
        return true;
    }
    void reset() override {
        note("reset");
        host->request_restart(host);
    }
    clap_process_status process(const clap_process& p) override {
        kit::pass_through(p);
        return CLAP_PROCESS_CONTINUE;
    }
};

const char* const features[] = {"audio-effect", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.restarts", "Tovrin Test Restarts", "Tovrin", "", "", "", "1.0", "", features};
constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Restarts>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
