// A plug-in that passes the scan and then ends the program: it aborts when
// it is created (ABORT_IN_init) or activated (ABORT_IN_activate).

#include <cstdlib>

#include "kit.hpp"

namespace {

struct Aborts final : kit::Plugin {
    bool init() override {
#ifdef ABORT_IN_init
        std::abort();
#endif
        return true;
    }
    bool activate(double, std::uint32_t, std::uint32_t) override {
#ifdef ABORT_IN_activate
        std::abort();
#endif
        return true;
    }
    clap_process_status process(const clap_process& p) override {
        kit::pass_through(p);
        return CLAP_PROCESS_CONTINUE;
    }
};

const char* const features[] = {"audio-effect", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.aborts-" ABORT_WHEN, "Tovrin Test Aborts " ABORT_WHEN, "Tovrin", "", "", "", "1.0",
    "Ends the program", features};

constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Aborts>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
