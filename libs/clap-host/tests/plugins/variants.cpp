// Broken modules from one source, one per VARIANT_ definition: no clap_entry,
// CLAP version 0.9, an init that fails, no factory, and entries that crash
// or hang in init; and a gated one, whose init waits until the file that
// $TOVRIN_TEST_GATE names exists (two minutes at most), so a test holds a
// scan in its probe for as long as it needs.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "wavelark/clap_host/clap_abi.hpp"

#ifndef VARIANT_no_entry
namespace {

bool init(const char*) {
#if defined(VARIANT_init_false)
    return false;
#elif defined(VARIANT_crash)
    // Die by the signal itself, as a host without a handler sees it: a
    // sanitizer's handler would first print a report, slowly under load.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    return true;
#elif defined(VARIANT_hang)
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
#elif defined(VARIANT_gate)
    const char* gate = std::getenv("TOVRIN_TEST_GATE");
    for (int i = 0; gate && i < 2400 && access(gate, F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
#else
    return true;
#endif
}

const void* get_factory(const char*) { return nullptr; }

}  // namespace

#if defined(VARIANT_version0)
constexpr clap_version version{0, 9, 0};
#else
constexpr clap_version version{1, 2, 2};
#endif

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{version, &init, [] {},
                                                                                     &get_factory};
#else
__attribute__((visibility("default"))) int not_a_clap_entry = 1;
#endif
