// The dynamics, channel strip, modulation, pitch, echo, time shift and
// reverb processors on 48 kHz stereo blocks of 512 frames, each set to do
// real work, beside the plain per-sample model its test compares it with.
// "rt_instances" is how many instances fit in real time on one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "reference.hpp"
#include "wavelark/dsp/factory.hpp"

namespace {

using namespace wavelark::dsp;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 512;

struct Setting {
    std::string_view id;
    std::vector<std::pair<std::string_view, float>> values;
    std::function<std::unique_ptr<reference::Model>()> model;
};

template <class M, class... A>
std::function<std::unique_ptr<reference::Model>()> model_of(A... args) {
    return [=] { return std::make_unique<M>(args...); };
}

const std::vector<Setting>& settings() {
    static const std::vector<Setting> s = {
        {"compressor", {{"threshold", -30}, {"sc_hpf_on", 1}, {"lookahead", 5}, {"makeup", 6}, {"mix", 80}}, model_of<reference::Compressor>()},
        {"expander_gate", {{"threshold", -20}, {"ratio", 4}}, model_of<reference::Gate>()},
        {"de_esser", {{"threshold", -40}, {"freq", 4000}}, model_of<reference::DeEsser>()},
        {"maximizer", {{"threshold", -12}}, model_of<reference::Maximizer>()},
        {"maximizer", {{"threshold", -12}, {"lookahead", 20}}, model_of<reference::Maximizer>()},
        {"channel_strip", {{"gate_on", 1}, {"comp_on", 1}, {"comp_threshold", -30}, {"hpf_on", 1}, {"low_gain", 3}, {"mid_gain", -4}, {"high_gain", 2}},
         model_of<reference::ChannelStrip>()},
        {"mod_delay", {{"mod_depth", 50}, {"feedback", 60}}, model_of<reference::ModDelay>()},
        {"chorus", {{"feedback", 30}}, model_of<reference::ChorusFlanger<false>>()},
        {"flanger", {}, model_of<reference::ChorusFlanger<true>>()},
        {"phaser", {{"stages", 4}}, model_of<reference::Phaser>()},
        {"pitch_shifter", {{"semitones", 5}}, model_of<reference::PitchShifter>()},
        {"time_shift", {{"delay_ms", 12.3f}, {"delay_samples", 5}}, model_of<reference::TimeShift>()},
        {"qel_echo", {{"time_r", 375}, {"bounce", 1}, {"eq_2", 3}, {"eq_6", -6}}, model_of<reference::Echo>()},
        {"room_reverb", {{"mix", 40}}, model_of<reference::Reverb>(false)},
        {"plate_reverb", {{"mix", 40}}, model_of<reference::Reverb>(true)},
    };
    return s;
}

std::vector<float> source() {
    std::vector<float> v(block * 64);
    Xorshift32 noise{12345};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / rate)) + 0.1f * noise.uniform();
    return v;
}

template <class Run>
void timed(benchmark::State& state, Run run) {
    static const std::vector<float> src = source();
    ChannelBuffers bufs(2, std::vector<float>(block));
    std::size_t at = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& b : bufs) std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(at), block, b.begin());
        at = (at + block) % src.size();
        run(bufs);
        benchmark::DoNotOptimize(bufs[0].data());
        benchmark::ClobberMemory();
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["rt_instances"] = static_cast<double>(state.iterations()) * block / rate / spent;
}

void ours(benchmark::State& state, const Setting& s) {
    auto made = create_builtin_plugin(s.id);
    if (!made || !*made) return state.SkipWithError("not available");
    PluginInstance& p = **made;
    p.prepare(rate, block, 2);
    for (auto [id, v] : s.values) p.set_param(id, v);
    p.reset();
    timed(state, [&](ChannelBuffers& b) { p.process(b, block); });
}

void plain(benchmark::State& state, const Setting& s) {
    auto m = s.model();
    m->prepare(rate, 2);
    for (auto [id, v] : s.values) m->set(id, v);
    timed(state, [&](ChannelBuffers& b) { m->process(b, block); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Setting& s : settings()) {
        std::string id(s.id);
        for (auto [param, v] : s.values)
            if (param == "lookahead" && s.id == "maximizer") id += "/lookahead_20ms";
        benchmark::RegisterBenchmark(("process_stereo_512/" + id).c_str(), [&s](benchmark::State& st) { ours(st, s); });
        benchmark::RegisterBenchmark(("reference_stereo_512/" + id).c_str(), [&s](benchmark::State& st) { plain(st, s); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
