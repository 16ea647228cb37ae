// The probe program's loop. Kept apart from the scan so that the probe links
// only the module loader.

#include <unistd.h>

#include <string>

#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {

int run_probe(std::span<const std::filesystem::path> paths) {
    auto report = [](std::string_view word, std::size_t i) {
        const std::string line = std::string(word) + " " + std::to_string(i) + "\n";
        (void)!write(probe_report_fd, line.data(), line.size());
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        report("begin", i);
        if (auto module = clap_load(paths[i])) (void)read_clap_descriptors(**module);
        report("end", i);
    }
    return 0;
}

}  // namespace wavelark::clap_host
