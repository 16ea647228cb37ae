#pragma once
// The system's library loader behind a small interface, so that the module
// cache reads the same on every platform and tests can stand in for it. The
// POSIX loader uses dlopen; the system's own error text goes to the log at
// DEBUG, while users see the host's fixed messages.

#include <filesystem>
#include <string>

#include "wavelark/base/result.hpp"

namespace wavelark::clap_host {

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // A handle of the loaded library, or the system's error text (possibly empty).
    virtual base::Result<void*> open(const std::filesystem::path& file) = 0;
    // The address of an exported symbol (possibly null), or the system's error text.
    virtual base::Result<void*> symbol(void* library, const char* name) = 0;
    virtual void close(void* library) = 0;
};

// The process's loader (dlopen on POSIX).
LibraryLoader& system_loader();

}  // namespace wavelark::clap_host
