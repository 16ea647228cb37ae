/*
 * Implements the library loader with dlopen, dlsym and dlclose, through one object for the
 * process. Failures carry the raw dlerror text, possibly empty. The two message functions then
 * turn that text into a readable reason.
 */
#include <dlfcn.h>

#include "wavelark/plugin_scan/library_loader.hpp"

namespace wavelark::plugin_scan {

namespace {

std::string last_dl_error() {
    const char* text = dlerror();
    return text ? std::string(text) : std::string();
}

class PosixLoader final : public LibraryLoader {
public:
    base::Result<void*> open(const std::filesystem::path& file) override {
        dlerror();
        // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps
        // the module's symbols from resolving those of libraries loaded later.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return base::fail(last_dl_error());
        return handle;
    }
    base::Result<void*> symbol(void* library, const char* name) override {
        // Drops any older error, which would make a symbol whose value is null look like a failed
        // lookup.
        dlerror();
        void* address = dlsym(library, name);
        if (!address) {
            std::string error = last_dl_error();
            // A symbol whose value is null leaves no error behind.
            if (!error.empty()) return base::fail(std::move(error));
        }
        return address;
    }
    void close(void* library) override { dlclose(library); }
};

// dlerror names the file first; the load error names the module already.
std::string without_file(const std::filesystem::path& file, std::string_view text) {
    const std::string prefix = file.string() + ": ";
    // An error that starts with another file's name, such as a missing dependency, stays whole.
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

}  // namespace

std::string open_failure_message(const std::filesystem::path& file, std::string_view system_text) {
    if (system_text.empty()) return "dlopen failed, but system did not report the error";
    return without_file(file, system_text);
}

std::string symbol_failure_message(const std::filesystem::path& file, std::string_view system_text) {
    if (system_text.empty()) return "dlsym failed, but system did not report the error";
    return without_file(file, system_text);
}

LibraryLoader& system_loader() {
    static PosixLoader loader;
    return loader;
}

}  // namespace wavelark::plugin_scan
