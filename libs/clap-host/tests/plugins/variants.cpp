// Broken modules from one source, one per VARIANT_ definition: no clap_entry,
// CLAP version 0.9, an init that fails, no factory, and entries that crash
// or hang in init.

#include <csignal>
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
