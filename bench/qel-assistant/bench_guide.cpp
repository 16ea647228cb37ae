// The local guide over a full catalogue (4096 entries) and a question of
// 4096 bytes with the 13 keyword rules, beside normalising every entry's
// texts once. Goal: rank_ms at most twice normalise_ms, so the ranking is
// linear in the catalogue and not in tokens times entries.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_assistant/ranking.hpp"

namespace {

using namespace wavelark::qel_assistant;

// Beside plain ASCII the list holds Thai, German and Greek words, so the text normaliser also
// meets multi-byte letters and upper case outside ASCII.
const char* const words[] = {"track", "clip", "gain", "fade", "marker", "tempo", "bounce", "mix", "record",
                             "import", "export", "noise", "silence", "meter", "pan", "send", "bus", "loop",
                             "ส่งออก", "อัดเสียง", "Größe", "ΣΟΦΟΣ"};
constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);

const GuideCatalog& catalog() {
    static const GuideCatalog c = [] {
        GuideCatalog out{1, "Tovrin Audio", "0.6.13", {}};
        // The two indexes walk through the pairs of the 22 words, and the number at the end keeps
        // labels and ids distinct once the pairs repeat after 484 entries. Entry 500 takes
        // words[16] and words[0], which gives the id "f19.bus_500" and the label "bus track 500".
        for (std::size_t i = 0; i < 4096; ++i) {
            const std::string a = words[i % word_count];
            const std::string b = words[(i / word_count) % word_count];
            CatalogEntry e;
            e.id = "f" + std::to_string(i % 37) + "." + a + "_" + std::to_string(i);
            e.label = a + " " + b + " " + std::to_string(i);
            e.menu = {"Edit", b};
            e.shortcut = i % 3 == 0 ? std::optional<std::string>("Ctrl+Shift+" + std::to_string(i % 10)) : std::nullopt;
            e.enabled = i % 2 == 0;
            out.commands.push_back(std::move(e));
        }
        // Neither id can clash with a generated one, since those begin with "f", a number and a
        // dot.
        out.commands[100].id = "transport.record";
        out.commands[200].id = "file.bounce_mix";
        return out;
    }();
    return c;
}

const std::string& question() {
    static const std::string q = [] {
        std::string out = "How do I record and export my mix? ";
        for (std::size_t i = 0; out.size() < 4096; ++i) {
            // 7 and 22 share no factor, so the step of 7 visits all 22 words before one comes
            // round again.
            out += words[(i * 7) % word_count];
            out += i % 5 == 0 ? "? " : " ";
        }
        // The cut at 4096 bytes can fall inside a multi-byte letter. Trailing bytes are dropped
        // until the text is valid UTF-8, so the question may end a few bytes short of 4096.
        out.resize(4096);
        while (!wavelark::base::is_valid_utf8(out)) out.pop_back();
        return out;
    }();
    return q;
}

void rank(benchmark::State& state) {
    // The rules are built once outside the loop, and main has already built the catalogue and the
    // question by its own call, so the loop times the ranking alone.
    const auto rules = guide_rules();
    for (auto _ : state) benchmark::DoNotOptimize(rank_local_guide(catalog(), question(), rules));
}
BENCHMARK(rank)->Unit(benchmark::kMillisecond);

void select(benchmark::State& state) {
    const auto rules = guide_rules();
    for (auto _ : state) benchmark::DoNotOptimize(select_guide_candidates(catalog(), question(), rules));
}
BENCHMARK(select)->Unit(benchmark::kMillisecond);

void normalise(benchmark::State& state) {
    // Each entry costs four calls: label, id and two menu parts, or 16384 calls per iteration.
    for (auto _ : state)
        for (const auto& e : catalog().commands) {
            benchmark::DoNotOptimize(normalize_guide_text(e.label));
            benchmark::DoNotOptimize(normalize_guide_text(e.id));
            for (const auto& m : e.menu) benchmark::DoNotOptimize(normalize_guide_text(m));
        }
}
BENCHMARK(normalise)->Unit(benchmark::kMillisecond);

// Plain text, so that the last line is only the figures.
class Keeper : public benchmark::ConsoleReporter {
public:
    Keeper() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The adjusted time is in the unit of the benchmark, which is milliseconds only because
        // each registration above asks for it. A new benchmark needs the same unit to fit the
        // summary line.
        for (const auto& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The figures mean nothing unless the catalogue passes its checks.
    const auto ranked = rank_local_guide(catalog(), question(), guide_rules());
    if (!ranked) {
        std::fprintf(stderr, "bench_guide: %s\n", ranked.error().text.c_str());
        return 1;
    }
    std::fprintf(stderr, "catalogue of %zu bytes; %zu entries ranked\n", *catalog_declared_length(catalog()),
                 ranked->entries.size());
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    // A benchmark left out by a command-line filter has no entry in the map, and operator[] then
    // gives 0.000 for it.
    std::printf("guide: rank_ms=%.3f select_ms=%.3f normalise_ms=%.3f\n", keeper.ms["rank"], keeper.ms["select"],
                keeper.ms["normalise"]);
    return 0;
}
