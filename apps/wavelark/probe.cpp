// wavelark-plugin-probe: loads each CLAP module named on its command line in
// turn, in a process of its own, so that a module that crashes or hangs in
// its entry takes only this process down. The program reads the reports.

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> paths(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Straight out: unloading every module at exit would only cost time.
    std::_Exit(wavelark::clap_host::run_probe(paths));
}
