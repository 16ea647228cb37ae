// The audio editor through Engine::run_command: opening a 64 MiB stereo
// float WAV, amplifying it by -3 dB and saving it, beside sox doing the same
// file in the same run; and the runner's own cost, `waveform.select` with 64
// documents of 100 undo steps each (the backup shares the histories; the
// memory count visits every buffer).
//
// The last line reads "waveform_ms=… sox_ms=… ratio=… runner_us=…".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "../bench_common.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns a temporary folder for one run. The constructor writes the test input there, and the
// destructor deletes the folder with everything the benchmarks saved in it.
struct Files {
    fs::path folder;
    fs::path input;
    Files() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string that outlives the call.
        std::string pattern = (fs::temp_directory_path() / "wlark_bench_wave_XXXXXX").string();
        folder = mkdtemp(pattern.data());
        input = folder / "in.wav";
        // 8,388,608 stereo float frames: 64 MiB of samples.
        audio_io::AudioBuffer audio;
        audio.sample_rate = 48000;
        audio.channels.assign(2, std::vector<float>(std::size_t{1} << 22 << 1));
        // A sawtooth from -0.5 to just under 0.5, with a different step in each channel. In
        // channel 0, i = 1000 gives 3000 % 2000 = 1000, so the sample is 0.5 - 0.5 = 0; channel 1
        // gets 4000 % 2000 = 0, so -0.5.
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < audio.channels[c].size(); ++i)
                audio.channels[c][i] = 0.5f * static_cast<float>((i * (c + 3)) % 2000) / 1000.0f - 0.5f;
        audio_io::WavEncodeOptions options;
        options.bits = 32;
        options.float_samples = true;
        const auto bytes = audio_io::encode_wav(audio, options);
        if (!bytes || !base::write_file(input, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            throw std::runtime_error("cannot write the input file");
    }
    ~Files() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call and shared by both file benchmarks, which call it before their loops so
// that writing the input is not timed. Destroyed at normal program exit.
Files& files() {
    static Files f;
    return f;
}

// Filled in by the benchmarks and printed by main. A figure stays 0 when its benchmark is filtered
// out or stops early.
double waveform_ms = 0.0;
double sox_ms = 0.0;
double runner_us = 0.0;

// Turns a failed command into an exception, so a failure cannot pass as a fast iteration.
void must(const CommandResult& r) {
    if (!r) throw std::runtime_error(r.error().message());
}

void BM_waveform_open_gain_save(benchmark::State& state) {
    Files& f = files();
    Engine engine(model::new_session("Bench", 48000));
    const Json open{{"path", f.input.string()}};
    const Json gain{{"db", -3}};
    const Json save{{"path", (f.folder / "ours.wav").string()}};
    const Json close{{"discard", true}};
    // Each command's share too, so a change shows where it gained.
    double steps[3] = {0.0, 0.0, 0.0};
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        must(engine.run_command("waveform.open", open));
        const auto t1 = Clock::now();
        must(engine.run_command("waveform.gain", gain));
        const auto t2 = Clock::now();
        must(engine.run_command("waveform.save", save));
        const auto t3 = Clock::now();
        steps[0] += ms(t0, t1);
        steps[1] += ms(t1, t2);
        steps[2] += ms(t2, t3);
        // Closing falls after t3, so it is missing from waveform_ms but still counts in the time
        // the library reports for the iteration.
        must(engine.run_command("waveform.close", close));
    }
    // The sums become means per iteration: 500, 250 and 750 ms over 5 iterations give 100, 50 and
    // 150, and waveform_ms is 300.
    const auto n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = steps[0] / n;
    state.counters["gain_ms"] = steps[1] / n;
    state.counters["save_ms"] = steps[2] / n;
    waveform_ms = (steps[0] + steps[1] + steps[2]) / n;
}

void BM_peer_sox_gain(benchmark::State& state) {
    Files& f = files();
    // The timing of this command includes starting the shell and the sox process, as well as
    // reading and writing the files.
    const std::string command = "sox '" + f.input.string() + "' '" + (f.folder / "theirs.wav").string() + "' gain -3";
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    sox_ms = total / static_cast<double>(state.iterations());
}

void BM_waveform_select_64_documents_of_100_steps(benchmark::State& state) {
    Engine engine(model::new_session("Bench", 48000));
    for (int d = 0; d < 64; ++d) {
        must(engine.run_command("waveform.new", Json{{"channels", "mono"}}));
        must(engine.run_command("waveform.silence", Json{{"seconds", 0.001}}));
        for (int i = 0; i < 100; ++i) {
            must(engine.run_command("waveform.select", Json{{"start", 0}, {"end", 1}}));
            // The length alternates between 0.0001 and 0.0002 seconds, so successive edits differ.
            must(engine.run_command("waveform.silence", Json{{"seconds", 0.0001 * (1 + i % 2)}}));
        }
    }
    const Json select{{"start", 0}, {"end", 8}};
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(engine.run_command("waveform.select", select));
        total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    // With no fixed iteration count the library may call this function several times, rebuilding
    // all 64 documents each time; the last call's mean is the one kept.
    runner_us = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_waveform_open_gain_save)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_peer_sox_gain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_waveform_select_64_documents_of_100_steps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    const int rc = wavelark::bench::run_benchmarks(argc, argv);
    using namespace wavelark::engine;
    // A ratio below 1 means the engine was faster: 300 ms against 600 ms prints 0.50. Without a
    // sox time it prints 0.00 instead of dividing by zero.
    std::printf("waveform_ms=%.1f sox_ms=%.1f ratio=%.2f runner_us=%.1f\n", waveform_ms, sox_ms,
                sox_ms > 0.0 ? waveform_ms / sox_ms : 0.0, runner_us);
    return rc;
}
