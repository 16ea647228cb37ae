// The CLAP host's costs beside what they stand in for:
// - a 512-frame mix block of 64 stereo tracks, each through the hosted test
//   gain, beside the same tracks through the built-in gain, on one core;
// - a scan of 200 copies of gain.clap (copies, not links, which would load
//   once), with the probe's child process, beside loading 200 other copies
//   in-process;
// - allocations during the hosted blocks (goal 0);
// - with --zam (Debian's zam-plugins): 512-frame blocks of the mono ZamEQ2 on
//   two channels, one copy per channel, beside one instance on one channel,
//   same input (goal ≤ 2.1).
// The machine's plug-in folders are read only with --zam. Run pinned to one
// core (taskset -c N); the load average is printed with the figures.
// Last line: "clap: gain_ratio=… scan_ratio=… allocations=… dual_mono_ratio=…"
// (goals ≤ 1.5, ≤ 3, 0, ≤ 2.1).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "alloc_counter.hpp"
#include "../plugin_host_bench.hpp"
#include "session_builder.hpp"
#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark_paths.hpp"

namespace {

using namespace wavelark;
using bench::best_wall;
using bench::dual_mono_row;
using bench::DualMonoRow;
namespace fs = std::filesystem;

constexpr std::size_t track_count = 64;
constexpr std::size_t block = 512;
constexpr int blocks_per_run = 64;
constexpr int module_copies = 200;

model::Session gain_session(std::string_view plugin, std::string_view param) {
    return bench::gain_session(plugin, param, track_count, 48000 * 4);
}


struct Blocks {
    model::Session session;
    mix::MixRenderer renderer{48000, block};
    mix::Buffers out{2, mix::Buffer(block)};
    std::int64_t position = 0;
    explicit Blocks(model::Session s) : session(std::move(s)) { renderer.parallel_threshold = track_count + 1; }
    void run() {
        for (int b = 0; b < blocks_per_run; ++b) {
            renderer.process_block(session, position, block, out);
            position = (position + static_cast<std::int64_t>(block)) % (48000 * 3);
        }
    }
};

fs::path copies(const fs::path& root, std::string_view name) {
    const fs::path dir = root / std::string(name);
    fs::create_directories(dir);
    for (int i = 0; i < module_copies; ++i)
        fs::copy_file(fs::path(WAVELARK_CLAP_TEST_PLUGINS) / "gain.clap", dir / ("gain" + std::to_string(i) + ".clap"),
                      fs::copy_options::overwrite_existing);
    return dir;
}


void BM_HostedGainBlock(benchmark::State& state) {
    Blocks hosted(gain_session("clap:tovrin.test.gain", "1"));
    for (auto _ : state) hosted.run();
}

}  // namespace

int main(int argc, char** argv) {
    // --zam: the real plug-ins of zam-plugins take part (the only time the
    // machine's plug-in folders are read).
    bool zam = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--zam") == 0) {
            zam = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    const fs::path root = fs::temp_directory_path() / ("clap-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    // Only the gain: the registry's first scan finds nothing else.
    fs::create_directories(root / "plugins");
    fs::copy_file(fs::path(WAVELARK_CLAP_TEST_PLUGINS) / "gain.clap", root / "plugins" / "gain.clap");
    fs::create_directories(root / "defaults");
    const fs::path real_folder{"/usr/lib/clap"};
    setenv("WAVELARK_PLUGIN_DEFAULT_PATHS", zam ? real_folder.c_str() : (root / "defaults").c_str(), 1);
    const std::string list = (root / "plugins").string() + (zam ? ":" + real_folder.string() : std::string());
    setenv("CLAP_PATH", list.c_str(), 1);
    mix::set_host_factory(mix::PluginHost::Clap, &clap_host::create_plugin);
    mix::set_render_pool_threads(1);

    benchmark::RegisterBenchmark("hosted_gain_64_tracks", BM_HostedGainBlock)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Blocks hosted(gain_session("clap:tovrin.test.gain", "1"));
    Blocks builtin(gain_session("gain", "gain"));
    hosted.run();
    builtin.run();
    base::test::reset_total_allocations();
    const double t_hosted = best_wall(7, [&] { hosted.run(); });
    const std::size_t allocations = base::test::total_allocations();
    const double t_builtin = best_wall(7, [&] { builtin.run(); });

    std::optional<DualMonoRow> dual;
    if (zam) {
        for (const auto& p : clap_host::plugins())
            if (p.name == "ZamEQ2") dual = dual_mono_row(p.id, block);
        if (!dual) std::printf("dual mono: ZamEQ2 not found (is zam-plugins installed?)\n");
    }

    // Each set of copies is loaded once: modules stay loaded for the process.
    const fs::path scanned = copies(root, "scanned");
    const fs::path loaded = copies(root, "loaded");
    clap_host::set_probe(clap_host::ProbeSettings{WAVELARK_PLUGIN_PROBE});
    const std::vector<fs::path> folders{scanned};
    std::size_t rows = 0;
    const double t_scan = best_wall(1, [&] { rows = clap_host::scan(folders).size(); });
    const double t_load = best_wall(1, [&] {
        for (const fs::path& p : clap_host::find_clap_modules(std::vector<fs::path>{loaded}))
            if (auto m = clap_host::clap_load(p)) benchmark::DoNotOptimize(clap_host::read_clap_descriptors(**m));
    });
    fs::remove_all(root);

    std::printf("mix block of 64 tracks: hosted gain %.3f ms, built-in gain %.3f ms\n",
                t_hosted / blocks_per_run * 1e3, t_builtin / blocks_per_run * 1e3);
    std::printf("200 modules: scan with probe %.1f ms (%zu rows), in-process load %.1f ms\n", t_scan * 1e3, rows,
                t_load * 1e3);
    if (dual)
        std::printf("256 blocks of 512 frames, ZamEQ2, best of 25: one instance on 1 channel %.3f ms, dual mono on 2 channels %.3f ms\n",
                    dual->single * 1e3, dual->dual * 1e3);
    else if (!zam)
        std::printf("dual mono: not measured (run with --zam for the zam-plugins row)\n");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("clap: gain_ratio=%.2f scan_ratio=%.2f allocations=%zu", t_hosted / t_builtin, t_scan / t_load,
                allocations);
    if (dual) std::printf(" dual_mono_ratio=%.2f", dual->dual / dual->single);
    std::printf("\n");
    std::fflush(stdout);
    wavelark::plugin_scan::shutdown_plugin_hosting();
    return 0;
}
