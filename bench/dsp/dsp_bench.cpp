// Built-in processors on 48 kHz stereo blocks of 512 frames: the
// "rt_instances" counter is how many instances fit in real time on one core.
// Then the resampler against `sox rate -v` on the same 44.1 -> 48 kHz input,
// one thread each, both timed by CPU time (sox's less that of the same
// command without the effect, so its start-up and files drop out), and
// scored by SNR against the ideal sine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/dsp/offline.hpp"

#include "../peer_timing.hpp"

namespace {

using namespace wavelark::dsp;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 512;

// Settings that make each processor do its real work (not a bypass or a
// unity gain).
void configure(PluginInstance& p, std::string_view id) {
    if (id == "eq_1band") p.set_param("gain", 6.0f);
    if (id == "eq_7band") {
        for (auto g : {"low_shelf_gain", "low_mid_gain", "mid_gain", "high_mid_gain", "high_shelf_gain"}) p.set_param(g, 3.0f);
        p.set_param("hpf_on", 1.0f);
        p.set_param("lpf_on", 1.0f);
    }
    if (id == "gain" || id == "trim") p.set_param("gain", -6.0f);
    if (id == "qel_distortion") {
        p.set_param("pos_top", -6.0f);
        p.set_param("neg_points", 2.0f);
        p.set_param("neg_2_out", -30.0f);
    }
    if (id == "saturator") {
        p.set_param("bias", 30.0f);
        p.set_param("tone", 8000.0f);
    }
    if (id == "lofi") p.set_param("noise", 20.0f);
    if (id == "qel_balance") p.set_param("balance", 30.0f);
    p.reset();
}

void process_blocks(benchmark::State& state, std::string_view id) {
    auto made = create_builtin_plugin(id);
    if (!made || !*made) {
        state.SkipWithError("not available");
        return;
    }
    PluginInstance& p = **made;
    p.prepare(rate, block, 2);
    configure(p, id);
    ChannelBuffers bufs(2, std::vector<float>(block));
    std::vector<float> source(block * 64);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    std::size_t at = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& b : bufs) std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), block, b.begin());
        at = (at + block) % source.size();
        p.process(bufs, block);
        benchmark::DoNotOptimize(bufs[0].data());
        benchmark::ClobberMemory();
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Seconds of audio per second of one core: instances that fit in real time.
    state.counters["rt_instances"] = static_cast<double>(state.iterations()) * block / rate / spent;
}

// The resampler comparison.

constexpr double sine_hz = 997.0;
constexpr double amplitude = 0.5;

std::vector<float> make_sine(std::size_t n, double at_rate) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * sine_hz * i / at_rate));
    return v;
}

struct Quality {
    double snr_db = 0;
    double level_db = 0;  // RMS relative to the ideal sine's
    double freq_hz = 0;   // from the zero crossings
};

Quality score(const std::vector<float>& y, double at_rate, std::size_t edge) {
    Quality q;
    double err = 0, sig = 0, pow_y = 0;
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = edge; i + edge < y.size(); ++i) {
        const double ideal = amplitude * std::sin(2 * std::numbers::pi * sine_hz * i / at_rate);
        err += (y[i] - ideal) * (y[i] - ideal);
        sig += ideal * ideal;
        pow_y += double(y[i]) * y[i];
        if (i > edge && y[i - 1] < 0 && y[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    q.snr_db = 10 * std::log10(sig / std::max(err, 1e-300));
    q.level_db = 10 * std::log10(pow_y / sig);
    if (crossings > 1) q.freq_hz = static_cast<double>(crossings - 1) * at_rate / static_cast<double>(last - first);
    return q;
}

void compare_resamplers() {
    constexpr std::uint32_t src = 44100;
    constexpr std::uint32_t dst = 48000;
    constexpr std::size_t seconds = 10;
    const std::vector<float> in = make_sine(src * seconds, src);

    const auto dir = std::filesystem::temp_directory_path() / ("wavelark_bench_dsp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in_path = dir / "in.raw";
    const auto out_path = dir / "out.raw";
    {
        std::ofstream f(in_path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(float)));
    }

    // Both sides' CPU time, one thread each: ours this thread's, in memory;
    // sox's that of its process less the same command without the effect,
    // so its start-up and file reading and writing drop out.
    const auto thread_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double ours_s = 1e9;
    std::vector<float> ours;
    for (int run = 0; run < 3; ++run) {
        const double t0 = thread_seconds();
        auto r = resample_channels(ChannelBuffers{in}, src, dst);
        ours_s = std::min(ours_s, thread_seconds() - t0);
        ours = std::move(r->front());
    }

    const std::string cmd = "sox -t f32 -r 44100 -c 1 '" + in_path.string() + "' -t f32 '" + out_path.string() +
                            "' rate -v 48000 2>/dev/null";
    const std::string copy = "sox -t f32 -r 44100 -c 1 '" + in_path.string() + "' -t f32 '" +
                             (dir / "copy.raw").string() + "' 2>/dev/null";
    double sox_s = 1e9;
    bool sox_ok = true;
    for (int run = 0; run < 3 && sox_ok; ++run) {
        const double work = wavelark::bench::run_timed(cmd).cpu, plain = wavelark::bench::run_timed(copy).cpu;
        sox_ok = work >= 0 && plain >= 0;
        sox_s = std::min(sox_s, work - plain);
    }
    std::vector<float> theirs;
    if (sox_ok) {
        std::ifstream f(out_path, std::ios::binary | std::ios::ate);
        const auto bytes = static_cast<std::size_t>(f.tellg());
        theirs.resize(bytes / sizeof(float));
        f.seekg(0);
        f.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * sizeof(float)));
    }
    std::filesystem::remove_all(dir);

    const double audio_s = static_cast<double>(seconds);
    const std::size_t edge = 2000;  // both taper their ends
    const Quality qo = score(ours, dst, edge);
    std::printf("\nResampling %zu s of a %.0f Hz sine at %.1f, 44100 -> 48000 Hz (best of 3, CPU time; sox less its plain copy)\n", seconds,
                sine_hz, amplitude);
    std::printf("%-22s %10s %12s %9s %9s %12s %9s\n", "", "time ms", "x realtime", "samples", "SNR dB", "freq Hz",
                "level dB");
    std::printf("%-22s %10.1f %12.0f %9zu %9.1f %12.4f %9.5f\n", "ours (Kaiser sinc)", ours_s * 1e3, audio_s / ours_s,
                ours.size(), qo.snr_db, qo.freq_hz, qo.level_db);
    if (sox_ok) {
        const Quality qs = score(theirs, dst, edge);
        std::printf("%-22s %10.1f %12.0f %9zu %9.1f %12.4f %9.5f\n", "sox rate -v (work)", sox_s * 1e3,
                    audio_s / sox_s, theirs.size(), qs.snr_db, qs.freq_hz, qs.level_db);
    } else {
        std::printf("sox rate -v: not run (sox missing or failed)\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const PluginInfo& row : builtin_catalogue()) {
        if (!builtin_plugin_available(row.id)) continue;
        const std::string id(row.id);
        benchmark::RegisterBenchmark(("process_stereo_512/" + id).c_str(),
                                     [id](benchmark::State& s) { process_blocks(s, id); });
    }
    benchmark::RunSpecifiedBenchmarks();
    compare_resamplers();
    benchmark::Shutdown();
    return 0;
}
