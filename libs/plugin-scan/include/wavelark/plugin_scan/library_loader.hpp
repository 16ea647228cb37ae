#pragma once
// The system's library loader behind a small interface, so that the module
// caches of every format read the same on every platform and tests can
// stand in for it. The POSIX loader uses dlopen, and a failure says what
// dlerror says; on Windows the messages are the fixed LoadLibraryExW and
// GetProcAddress texts.

#include <filesystem>
#include <string>
#include <string_view>

#include "wavelark/base/result.hpp"

namespace wavelark::plugin_scan {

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

// The message of a failed `open` of `file`, given the system's error text:
// on POSIX that text without its leading "{file}: " (the load error names
// the module already), e.g. "file too short".
std::string open_failure_message(const std::filesystem::path& file, std::string_view system_text);
// The same for a failed `symbol` lookup, e.g. "undefined symbol: clap_entry".
std::string symbol_failure_message(const std::filesystem::path& file, std::string_view system_text);

}  // namespace wavelark::plugin_scan
