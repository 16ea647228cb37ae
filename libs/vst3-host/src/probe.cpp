// The probe program's loop over VST3 modules.

#include <unistd.h>

#include <string>

#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

int run_probe(std::span<const std::filesystem::path> paths) {
    auto report = [](std::string_view word, std::size_t i) {
        const std::string line = std::string(word) + " " + std::to_string(i) + "\n";
        (void)!write(3, line.data(), line.size());
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        report("begin", i);
        if (auto module = get_or_load_module(paths[i])) (void)read_vst3_classes((*module)->factory);
        report("end", i);
    }
    return 0;
}

}  // namespace wavelark::vst3_host
