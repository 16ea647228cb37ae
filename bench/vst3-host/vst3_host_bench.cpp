// The VST3 host's costs beside what they stand in for:
// - a 512-frame mix block of 64 stereo tracks, each through the hosted test
//   gain, beside the same tracks through the built-in gain, on one core;
// - a scan of 200 copies of gain.vst3 (copies, not links, which would load
//   once), with the probe's child process, beside loading 200 other copies
//   in-process;
// - allocations during the hosted blocks (goal 0).
// Last line: "vst3: gain_ratio=… scan_ratio=… allocations=…" (goals ≤ 1.5, ≤ 3, 0).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "alloc_counter.hpp"
#include "session_builder.hpp"
#include "wavelark/vst3_host/host.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark_paths.hpp"

namespace {

using namespace wavelark;
namespace fs = std::filesystem;

constexpr std::size_t track_count = 64;
constexpr std::size_t block = 512;
// One run is 64 × 512 = 32768 frames, about 0.68 s of sound at 48 kHz; printed times are divided
// by this count to give one block.
constexpr int blocks_per_run = 64;
constexpr int module_copies = 200;

// Every track plays the same four-second stereo tone (192000 frames) from frame 0 through one
// insert in slot 0 at -6. Only the plugin and its parameter key differ between the hosted and the
// built-in session, so the rest of the mixing cost is common to both.
model::Session gain_session(std::string_view plugin, std::string_view param) {
    model::Session s;
    const std::size_t n = 48000 * 4;
    std::vector<float> tone(n);
    for (std::size_t k = 0; k < n; ++k) tone[k] = 0.5f * std::sin(0.01f * static_cast<float>(k));
    const auto source = mix::test::add_source(s, {tone, tone});
    for (std::size_t i = 0; i < track_count; ++i) {
        const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        mix::test::add_audio_clip(s, t, source, 0, static_cast<std::int64_t>(n));
        auto insert = model::Insert::make(plugin);
        insert.params[std::string(param)] = -6.0f;
        mix::test::edit_track(s, t).mixer.inserts[0] = insert;
    }
    return s;
}

// Keeps the shortest of the attempts, in seconds, since interference from other processes can only
// lengthen a run. `attempts` must be at least 1, or the starting 1e9 comes back.
template <class F>
double best_wall(int attempts, F&& run) {
    double best = 1e9;
    for (int a = 0; a < attempts; ++a) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// A session with the renderer and output buffers it reuses from run to run, so buffers and plugin
// state set up by an early run are there for later ones. The parallel threshold is one above the
// track count: 64 tracks stay under 65.
struct Blocks {
    model::Session session;
    mix::MixRenderer renderer{48000, block};
    mix::Buffers out{2, mix::Buffer(block)};
    std::int64_t position = 0;
    explicit Blocks(model::Session s) : session(std::move(s)) { renderer.parallel_threshold = track_count + 1; }
    void run() {
        for (int b = 0; b < blocks_per_run; ++b) {
            renderer.process_block(session, position, block, out);
            // Wraps at 144000 frames, well before the clips end at 192000: a block starting as
            // late as 143999 ends by 144511, so no block renders past the tone.
            position = (position + static_cast<std::int64_t>(block)) % (48000 * 3);
        }
    }
};

fs::path copies(const fs::path& root, std::string_view name) {
    const fs::path dir = root / std::string(name);
    fs::create_directories(dir);
    for (int i = 0; i < module_copies; ++i)
        fs::copy_file(fs::path(WAVELARK_VST3_TEST_PLUGINS) / "gain.vst3", dir / ("gain" + std::to_string(i) + ".vst3"),
                      fs::copy_options::overwrite_existing);
    return dir;
}

// Session and renderer are built outside the timed loop. One iteration is a whole run of 64
// blocks, so the reported time is not that of a single block.
void BM_HostedGainBlock(benchmark::State& state) {
    Blocks hosted(gain_session("vst3:0AFF7E57000000010000000000000001", "1"));
    for (auto _ : state) hosted.run();
}

}  // namespace

int main(int argc, char** argv) {
    // The process id in the name keeps benchmarks running at once out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("vst3-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    // Only the gain: the registry's first scan finds nothing else.
    fs::create_directories(root / "plugins");
    fs::copy_file(fs::path(WAVELARK_VST3_TEST_PLUGINS) / "gain.vst3", root / "plugins" / "gain.vst3");
    setenv("VST3_PATH", (root / "plugins").c_str(), 1);
    // Has to come before the first block is rendered, as the hosted sessions name a `vst3:`
    // insert.
    mix::set_host_factory(mix::PluginHost::Vst3, &vst3_host::create_plugin);
    mix::set_render_pool_threads(1);

    benchmark::RegisterBenchmark("hosted_gain_64_tracks", BM_HostedGainBlock)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Blocks hosted(gain_session("vst3:0AFF7E57000000010000000000000001", "1"));
    Blocks builtin(gain_session("gain", "gain"));
    // One untimed run of each side takes first-use work out of the timings, and out of the
    // allocation count, which is reset only afterwards.
    hosted.run();
    builtin.run();
    base::test::reset_total_allocations();
    const double t_hosted = best_wall(7, [&] { hosted.run(); });
    // Read before the built-in side runs, so the count covers just the 7 × 64 = 448 hosted blocks.
    const std::size_t allocations = base::test::total_allocations();
    const double t_builtin = best_wall(7, [&] { builtin.run(); });

    // Each set of copies is loaded once: modules stay loaded for the process.
    const fs::path scanned = copies(root, "scanned");
    const fs::path loaded = copies(root, "loaded");
    vst3_host::set_probe(vst3_host::ProbeSettings{WAVELARK_PLUGIN_PROBE});
    const std::vector<fs::path> folders{scanned};
    std::size_t rows = 0;
    const double t_scan = best_wall(1, [&] { rows = vst3_host::scan(folders).size(); });
    const double t_load = best_wall(1, [&] {
        // Reading the classes makes the in-process side do more than open the file;
        // `DoNotOptimize` keeps the compiler from dropping the unused result.
        for (const fs::path& p : vst3_host::find_vst3_modules(std::vector<fs::path>{loaded}))
            if (auto m = vst3_host::get_or_load_module(p)) benchmark::DoNotOptimize(vst3_host::read_vst3_classes((*m)->factory));
    });
    fs::remove_all(root);

    std::printf("mix block of 64 tracks: hosted gain %.3f ms, built-in gain %.3f ms\n",
                t_hosted / blocks_per_run * 1e3, t_builtin / blocks_per_run * 1e3);
    std::printf("200 modules: scan with probe %.1f ms (%zu rows), in-process load %.1f ms\n", t_scan * 1e3, rows,
                t_load * 1e3);
    // Both gain times are for whole runs, so the block count cancels: 6 ms over 4 ms gives 1.50.
    std::printf("vst3: gain_ratio=%.2f scan_ratio=%.2f allocations=%zu\n", t_hosted / t_builtin, t_scan / t_load,
                allocations);
    return 0;
}
