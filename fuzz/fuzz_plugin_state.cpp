// Fuzzes a plug-in state blob given back to our hosts, as a session's
// stored state is when an insert is restored: the first byte picks the CLAP
// or the VST3 test gain plug-in, the rest goes to load_state (the CLAP
// input stream; the VST3 host's two-part frame and its memory stream). A
// loaded state must save again.
//
// The test plug-ins come from a test build: WAVELARK_FUZZ_PLUGINS names a
// folder with its clap/gain.clap and vst3/gain.vst3 alone (scanning here is
// in-process, and the test build's other modules crash or hang on purpose).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "wavelark/clap_host/host.hpp"
#include "wavelark/clap_host/processor.hpp"
#include "wavelark/vst3_host/host.hpp"
#include "wavelark/vst3_host/processor.hpp"

namespace clap = wavelark::clap_host;
namespace vst3h = wavelark::vst3_host;

namespace {

struct Hosts {
    std::unique_ptr<clap::ClapProcessor> clap;
    std::unique_ptr<vst3h::Vst3Processor> vst3;
};

Hosts& hosts() {
    static Hosts h = [] {
        const char* folder = std::getenv("WAVELARK_FUZZ_PLUGINS");
        if (!folder) {
            std::fprintf(stderr, "fuzz_plugin_state: set WAVELARK_FUZZ_PLUGINS to a test build's test-plugins\n");
            std::abort();
        }
        const std::filesystem::path root(folder);
        const auto home = std::filesystem::temp_directory_path() / "fuzz-plugin-state-home";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("CLAP_PATH", (root / "clap").c_str(), 1);
        setenv("VST3_PATH", (root / "vst3").c_str(), 1);
        clap::set_probe(std::nullopt);
        vst3h::set_probe(std::nullopt);
        (void)clap::rescan();
        (void)vst3h::rescan();
        Hosts out;
        auto c = clap::ClapProcessor::create("clap:tovrin.test.gain");
        auto v = vst3h::Vst3Processor::create("vst3:0AFF7E57000000010000000000000001");
        if (!c || !v) {
            std::fprintf(stderr, "fuzz_plugin_state: the test gain plug-ins did not load from %s\n", folder);
            std::abort();
        }
        out.clap = std::move(*c);
        out.vst3 = std::move(*v);
        return out;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Hosts& h = hosts();
    const std::span<const std::uint8_t> state(data + 1, size - 1);
    wavelark::dsp::PluginInstance& plugin =
        data[0] % 2 == 0 ? static_cast<wavelark::dsp::PluginInstance&>(*h.clap) : *h.vst3;
    if (plugin.load_state(state) && !plugin.save_state()) __builtin_trap();
    return 0;
}
