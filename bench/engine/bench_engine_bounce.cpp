// The mix bounce command end to end: 32 stereo 16-bit WAV files of 20 s at
// 48 kHz imported with import_audio_file and bounced by `file.bounce_mix` to
// a 24-bit WAV at 44.1 kHz, beside `sox -m … rate -v 44100` mixing and
// converting the same files in the same run. Each is the best of three; the
// last line is "mixdown 32 tracks: speedup=X", sox's time over ours.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "tone_files.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

const bench::ToneFiles& files() {
    static const bench::ToneFiles made("wlark_bounce_XXXXXX");
    return made;
}

void ours(const bench::ToneFiles& in) {
    Engine engine(new_session("Bench", 48000));
    wavelark::bench::import_tone_files(engine, in);
    const Json args{{"path", (in.folder / "ours.wav").string()}, {"sample_rate", 44100}, {"bit_depth", 24},
                    {"start", 0}, {"end", static_cast<std::int64_t>(bench::tone_frames)}};
    auto out = engine.run_command("file.bounce_mix", args);
    if (!out) throw std::runtime_error(out.error().message());
    benchmark::DoNotOptimize(*out);
}

void sox(const bench::ToneFiles& in) {
    std::string command = "sox -D -m";
    for (const fs::path& path : in.paths) command += " -v 1 '" + path.string() + "'";
    command += " -b 24 '" + (in.folder / "sox.wav").string() + "' rate -v 44100";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sox failed");
}

void BM_import_and_bounce_mix(benchmark::State& state) {
    const bench::ToneFiles& in = files();
    for (auto _ : state) ours(in);
}
BENCHMARK(BM_import_and_bounce_mix)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_sox_mix_and_rate(benchmark::State& state) {
    const bench::ToneFiles& in = files();
    for (auto _ : state) sox(in);
}
BENCHMARK(BM_sox_mix_and_rate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    using namespace wavelark;
    const int result = bench::run_benchmarks(argc, argv);
    const bench::ToneFiles& in = engine::files();
    const double our_time = bench::best_of_three([&] { engine::ours(in); });
    const double sox_time = bench::best_of_three([&] { engine::sox(in); });
    std::printf("mixdown 32 tracks: ours=%.3f s sox=%.3f s\n", our_time, sox_time);
    std::printf("mixdown 32 tracks: speedup=%.2f\n", sox_time / our_time);
    return result;
}
