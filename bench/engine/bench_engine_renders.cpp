// Importing and bouncing: 32 stereo 16-bit WAV files of 20 s imported with
// import_audio_file, bounced with their peak and loudness measured, and
// written as one 24-bit WAV, beside `sox -m` mixing the same files into a
// 24-bit WAV in the same run. Prints "bounce: speedup=X", sox's time over
// ours, each the best of three.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "tone_files.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

using Files = wavelark::bench::ToneFiles;
// The length of one tone file, and so the end of the bounced range.
constexpr std::size_t frames = wavelark::bench::tone_frames;

// Made on the first call and shared from then on. Callers fetch it before they start timing, so
// writing the tone files is never part of a figure.
const Files& files() {
    static const Files made("wlark_renders_XXXXXX");
    return made;
}

// One whole pass with a new engine, so each call pays for the import, the bounce and the write. A
// failed bounce or write throws, so that it cannot pass for a fast run.
void ours(const Files& in) {
    Engine engine(new_session("Bench", 48000));
    wavelark::bench::import_tone_files(engine, in);
    EncodeOptions options;
    options.format = audio_io::FileFormat::Wav;
    options.bit_depth = audio_io::EncodeBitDepth::Int24;
    // Matches sox's -D, which turns its dither off, so neither side spends time on it.
    options.dither = false;
    auto out = bounce(engine, 0, static_cast<std::int64_t>(frames), options, false, false, std::nullopt, std::nullopt,
                      false);
    if (!out) throw std::runtime_error(out.error().message());
    benchmark::DoNotOptimize(out->lufs);
    auto wrote = base::write_file(in.folder / "ours.wav",
                                  std::string_view(reinterpret_cast<const char*>(out->bytes.data()), out->bytes.size()));
    if (!wrote) throw std::runtime_error(wrote.error().message());
}

std::string sox_command(const Files& in) {
    std::string command = "sox -D -m";
    // Without a volume for each input, `sox -m` scales every file by one over their number, here
    // 1/32; -v 1 keeps them at full level.
    for (const fs::path& path : in.paths) command += " -v 1 '" + path.string() + "'";
    command += " -b 24 '" + (in.folder / "sox.wav").string() + "'";
    return command;
}

void sox(const Files& in) {
    // std::system waits for sox to end, so the caller's clock covers the whole mix along with
    // starting the shell.
    if (std::system(sox_command(in).c_str()) != 0) throw std::runtime_error("sox failed");
}


void BM_import_and_bounce(benchmark::State& state) {
    const Files& in = files();
    for (auto _ : state) ours(in);
}
// A single pass is enough here, as the printed speedup comes from the separate runs in main.
BENCHMARK(BM_import_and_bounce)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_sox_mix(benchmark::State& state) {
    const Files& in = files();
    for (auto _ : state) sox(in);
}
BENCHMARK(BM_sox_mix)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    using namespace wavelark::engine;
    const int result = wavelark::bench::run_benchmarks(argc, argv);
    // If a filter left out both benchmarks, the tone files are made here, still ahead of the timed
    // runs.
    const Files& in = files();
    const double our_time = wavelark::bench::best_of_three([&] { ours(in); });
    const double sox_time = wavelark::bench::best_of_three([&] { sox(in); });
    std::printf("bounce: ours=%.3f s sox=%.3f s\n", our_time, sox_time);
    // Sox's time is on top, so 3 s for sox against 1.5 s for ours prints 2.00.
    std::printf("bounce: speedup=%.2f\n", sox_time / our_time);
    return result;
}
