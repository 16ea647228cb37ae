// The probe program's loop over CLAP modules. Kept apart from the scan so
// that the probe links only the module loader.

#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"

namespace wavelark::clap_host {

int run_probe(std::span<const std::filesystem::path> paths) {
    return plugin_scan::run_probe(paths, [](const std::filesystem::path& path) {
        if (auto module = clap_load(path)) (void)read_clap_descriptors(**module);
    });
}

}  // namespace wavelark::clap_host
