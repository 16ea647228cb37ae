// The probe program's loop over VST3 modules.

#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

int run_probe(std::span<const std::filesystem::path> paths) {
    return plugin_scan::run_probe(paths, [](const std::filesystem::path& path) {
        if (auto module = get_or_load_module(path)) (void)read_vst3_classes((*module)->factory);
    });
}

}  // namespace wavelark::vst3_host
