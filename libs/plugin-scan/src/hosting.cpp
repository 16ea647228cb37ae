/*
 * Collects one shutdown function per format as modules load and runs them once, last format first.
 * The list and its flags sit in one shared object, reached by the explicit call and the exit
 * handler alike. Whichever comes first sets the flag; the other returns at once.
 */
#include "wavelark/plugin_scan/hosting.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace wavelark::plugin_scan {

namespace {

struct Formats {
    std::mutex mutex;
    std::vector<void (*)()> shutdowns;  // in the order of their first loads
    std::atomic<bool> shut_down{false};
    std::atomic<bool> code_running{false};
};

// Never destroyed: nothing of hosting may run from a static destructor.
Formats& formats() {
    static Formats* f = new Formats;
    return *f;
}

void at_exit() { shutdown_plugin_hosting(); }

}  // namespace

void shutdown_plugin_hosting() {
    Formats& f = formats();
    if (f.shut_down.exchange(true)) return;
    std::vector<void (*)()> shutdowns;
    {
        // Copied so the functions run without the mutex, which one calling note_module_loaded
        // would otherwise lock twice.
        std::lock_guard lock(f.mutex);
        shutdowns = f.shutdowns;
    }
    std::for_each(shutdowns.rbegin(), shutdowns.rend(), [](void (*shutdown)()) { shutdown(); });
}

bool plugin_hosting_shut_down() { return formats().shut_down.load(); }

bool plugin_code_left_running() { return formats().code_running.load(); }

void note_plugin_code_left_running() { formats().code_running.store(true); }

bool note_module_loaded(void (*format_shutdown)()) {
    Formats& f = formats();
    {
        std::lock_guard lock(f.mutex);
        // Loads of formats A, B, A leave A, B.
        if (std::find(f.shutdowns.begin(), f.shutdowns.end(), format_shutdown) == f.shutdowns.end())
            f.shutdowns.push_back(format_shutdown);
    }
    return std::atexit(&at_exit) == 0;
}

}  // namespace wavelark::plugin_scan
