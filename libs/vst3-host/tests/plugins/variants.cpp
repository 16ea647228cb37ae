// Broken modules, one per VARIANT_ definition.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "kit.hpp"

namespace {

using namespace vst3;

using kit::Pass;

constexpr int class_count =
#ifdef VARIANT_many
    1025;
#else
    1;
#endif

kit::ClassDef* make_classes() {
    static kit::ClassDef table[class_count];
    for (int i = 0; i < class_count; ++i)
        table[i] = {make_uid(0x7A810000, 0x00000005, 0, static_cast<uint32>(i)), "Audio Module Class", "Variant", "Fx",
                    [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Pass)); }};
    return table;
}

kit::Factory factory(make_classes(), class_count);

}  // namespace

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) {
    kit::note("ModuleEntry");
#if defined(VARIANT_crash)
    // Die by the signal itself, as a host without a handler sees it: a
    // sanitizer's handler would first print a report, slowly under load.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#elif defined(VARIANT_hang)
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
#endif
#if defined(VARIANT_entry_false)
    return false;
#else
    return true;
#endif
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
    kit::note("ModuleExit");
#if defined(VARIANT_slow_exit)
    // Returns only at the test's word, on the descriptor it names.
    if (const char* wait = std::getenv("TOVRIN_TEST_EXIT_WAIT")) {
        char word = 0;
        while (::read(std::atoi(wait), &word, 1) < 0 && errno == EINTR) {
        }
    }
#endif
    return true;
}

#ifndef VARIANT_no_factory_entry
extern "C" __attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
#ifdef VARIANT_null_factory
    return nullptr;
#else
    return &factory;
#endif
}
#endif
