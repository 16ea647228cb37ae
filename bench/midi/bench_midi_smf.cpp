// Reading and writing a 1,000,000-event type-1 file of 16 tracks, made by
// python3-mido, with smf::read and smf::write beside mido reading the same
// file and saving it, in one run. mido times itself inside its interpreter,
// so its start-up is not counted. Both sides count processor time, which a
// machine busy with other work disturbs less than the wall clock. The last
// line gives mido's time over ours and whether mido reads our file with the
// same number of notes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <wavelark/midi/smf.hpp>
#include "wavelark_paths.hpp"

namespace {

namespace fs = std::filesystem;
using wavelark::midi::SmfFile;
namespace smf = wavelark::midi::smf;

const fs::path cache = WAVELARK_MIDO_CACHE;

std::string run(const std::string& command, const fs::path& target) {
    const std::string cmd = std::string("'") + WAVELARK_MIDO_PYTHON + "' '" + WAVELARK_MIDO_SCRIPT + "' " + command +
                            " '" + target.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

struct Figures {
    bool ready = false;
    double mido_read = 0, mido_save = 0;  // seconds
    double our_read = 0, our_write = 0;   // seconds, mean of the iterations
    std::vector<std::uint8_t> bytes;
    SmfFile file;
    std::size_t notes = 0;
    bool agree = false;

    Figures() {
        // Makes the file on the first run, then times mido.
        std::istringstream lines(run("bench", cache));
        for (std::string key; lines >> key;) {
            double seconds = 0;
            lines >> seconds;
            if (key == "read") mido_read = seconds;
            if (key == "save") mido_save = seconds;
        }
        std::ifstream in(cache / "big.mid", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        auto read = smf::read(bytes);
        if (!read || mido_read <= 0 || mido_save <= 0) return;
        file = std::move(*read);
        for (const auto& t : file.tracks) notes += t.notes.size();
        ready = true;
    }
};

Figures& figures() {
    static Figures f;
    return f;
}

// Runs `step` once per iteration; the mean seconds of one, or a negative
// value when a step failed (the state is then skipped with its message).
template <class Step>
double mean_seconds(benchmark::State& state, Step step) {
    double total = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        auto r = step();
        benchmark::DoNotOptimize(r);
        total += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return -1;
        }
    }
    return total / static_cast<double>(state.iterations());
}

void smf_read(benchmark::State& state) {
    Figures& f = figures();
    if (!f.ready) return state.SkipWithError("python3-mido could not make or time the file");
    f.our_read = mean_seconds(state, [&] { return smf::read(f.bytes); });
    state.counters["events"] = static_cast<double>(f.notes * 2);
}

void smf_write(benchmark::State& state) {
    Figures& f = figures();
    if (!f.ready) return state.SkipWithError("python3-mido could not make or time the file");
    f.our_write = mean_seconds(state, [&] { return smf::write(f.file); });
    auto written = smf::write(f.file);
    if (!written) return;
    const fs::path ours = cache / "ours.mid";
    {
        std::ofstream out(ours, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written->data()), static_cast<std::streamsize>(written->size()));
    }
    f.agree = run("count", ours) == std::to_string(f.notes) + "\n";
}

void mido_time(benchmark::State& state, double Figures::*seconds) {
    Figures& f = figures();
    if (!f.ready) return state.SkipWithError("python3-mido could not make or time the file");
    for (auto _ : state) state.SetIterationTime(f.*seconds);
}

}  // namespace

BENCHMARK(smf_read)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(mido_time, read, &Figures::mido_read)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(smf_write)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(mido_time, save, &Figures::mido_save)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    const auto ratio = [](double theirs, double ours) { return ours > 0 ? theirs / ours : 0.0; };
    std::printf("smf 1M events: read speedup=%.1f write speedup=%.1f agree=%d\n", ratio(f.mido_read, f.our_read),
                ratio(f.mido_save, f.our_write), f.agree ? 1 : 0);
    return f.ready && f.agree ? 0 : 1;
}
