// The MusicXML export of a large score beside a reader of the same file:
// `file.export_sibelius` of 16 parts × 2000 bars (chords, ties, rests and
// sharps in every bar) against `xmllint --noout --nonet` parsing what it
// wrote. Both are processor time (the child's for xmllint). The last line
// gives ours over the reader's.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

// Mean processor seconds per iteration, left by the two benchmarks for main to print. A benchmark
// that a filter leaves out keeps its 0.
struct Figures {
    double export_seconds = 0;
    double xmllint_seconds = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

// Fixed for the life of the process: the export writes this file, xmllint reads it and main
// removes it. The process id keeps two runs at the same time from sharing one file.
const fs::path& score_path() {
    static const fs::path path =
        fs::temp_directory_path() / ("wavelark_bench_score_" + std::to_string(::getpid()) + ".musicxml");
    return path;
}

model::Session score_session() {
    model::Session s = new_session("Bench score", 48000);
    constexpr std::int64_t bars = 2000;
    for (int part = 0; part < 16; ++part) {
        const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Part " + std::to_string(part + 1));
        model::MidiContent content;
        for (std::int64_t bar = 0; bar < bars; ++bar) {
            // A bar is 3840 ticks, four quarters of 960. The chord fills 0 to 1440, the eighth
            // ends at 1920, the rest lasts until 2880, and the last note ends at 4320, which is
            // 480 ticks into the next bar.
            const std::int64_t t = bar * 3840;
            // Stays within 48 to 83, so the highest chord note is at most 90 and fits the MIDI
            // range. Part 2 in bar 1 gives 48 + (7 + 10) % 36 = 65, with the chord 65, 69, 72 and
            // a tied note at 67.
            const auto pitch = static_cast<std::uint8_t>(48 + (bar * 7 + part * 5) % 36);
            // A dotted quarter chord, a sharp eighth, a rest, and a note tied into the next bar.
            for (const std::uint8_t p : {pitch, static_cast<std::uint8_t>(pitch + 4), static_cast<std::uint8_t>(pitch + 7)})
                content.sequence.notes.push_back(model::Note{p, 100, 0, 0, t, 1440});
            content.sequence.notes.push_back(model::Note{61, 90, 0, 0, t + 1440, 480});
            content.sequence.notes.push_back(model::Note{static_cast<std::uint8_t>(pitch + 2), 80, 0, 0, t + 2880, 1440});
        }
        content.sequence.sort();
        s.track_mut(track)->active()->clips.push_back(
            model::Clip::make(s.next_id++, "Score", 0, bars * 96000, content));
    }
    return s;
}

// A running total over the children that have ended and been waited for, so only the difference
// between two readings around a finished child means anything.
double child_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_export_sibelius(benchmark::State& state) {
    Engine engine(score_session());
    const Json args{{"path", score_path().string()}};
    double total = 0;
    for (auto _ : state) {
        // Only the command lies between the two clock readings. Every iteration writes the same
        // path, so one score is left for the reader.
        const std::clock_t start = std::clock();
        CommandResult r = engine.run_command("file.export_sibelius", args);
        total += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    figures().export_seconds = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_export_sibelius)->Unit(benchmark::kMillisecond);

void BM_xmllint_reads_score(benchmark::State& state) {
    // The export benchmark is registered first and so runs first; if it was filtered out there is
    // no file to parse, and this one is skipped.
    if (!fs::exists(score_path())) {
        state.SkipWithError("no score written");
        return;
    }
    const std::string command = "xmllint --noout --nonet '" + score_path().string() + "' 2>/dev/null";
    double total = 0;
    for (auto _ : state) {
        const double before = child_cpu_seconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed (is libxml2-utils installed?)");
        // std::system has already waited for its shell, so the difference holds the processor time
        // of the shell and xmllint.
        total += child_cpu_seconds() - before;
    }
    figures().xmllint_seconds = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_xmllint_reads_score)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    const int status = wavelark::bench::run_benchmarks(argc, argv);
    const auto& f = wavelark::engine::figures();
    std::error_code ec;
    // Removed only after both benchmarks are done with it. The error code form does not throw if
    // the file was never written.
    std::filesystem::remove(wavelark::engine::score_path(), ec);
    std::printf("score: export=%.1f ms xmllint=%.1f ms\n", f.export_seconds * 1e3, f.xmllint_seconds * 1e3);
    // An export of 300 ms against a 200 ms read prints 1.50; with no reader time the ratio prints
    // as 0.00.
    std::printf("score: ratio=%.2f\n", f.xmllint_seconds > 0 ? f.export_seconds / f.xmllint_seconds : 0.0);
    return status;
}
