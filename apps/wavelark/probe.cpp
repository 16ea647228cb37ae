// wavelark-plugin-probe: loads each CLAP module (or, after "--vst3", each
// VST3 module) named on its command line in turn, in a process of its own, so that a module that crashes or hangs in
// its entry takes only this process down. The program reads the reports.

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/vst3_host/ffi.hpp"

int main(int argc, char** argv) {
    // A module that hangs must not outlive the program that waits for it.
    if (!wavelark::plugin_scan::end_probe_with_program()) std::_Exit(1);
    const bool vst3 = argc > 1 && std::string_view(argv[1]) == "--vst3";
    std::vector<std::filesystem::path> paths(argv + std::min(argc, vst3 ? 2 : 1), argv + argc);
    // Straight out: unloading every module at exit would only cost time.
    std::_Exit(vst3 ? wavelark::vst3_host::run_probe(paths) : wavelark::clap_host::run_probe(paths));
}
