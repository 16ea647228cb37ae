// The dynamics, channel strip, modulation, pitch, echo, time shift, reverb,
// restoration processors and the instruments on 48 kHz stereo blocks of 512
// frames, each set to do real work (the noise reduction holding a print, the
// instruments keeping every voice sounding), beside the plain per-sample
// model its test compares it with. "rt_instances" is how many instances fit
// in real time on one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "instrument_reference.hpp"
#include "reference.hpp"
#include "restoration_reference.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace {

using namespace wavelark::dsp;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 512;

// Note-ons for the block with this index, as (key, velocity) pairs.
using Hit = std::function<void(int key, int velocity)>;
using Notes = void (*)(std::size_t block, const Hit& hit);

// One row of the table. Both the processor and its reference model are set up from the same row,
// so the two timings stay comparable. notes stays null for rows that need no note-ons.
struct Setting {
    std::string_view id;
    std::vector<std::pair<std::string_view, float>> values;
    std::function<std::unique_ptr<reference::Model>()> model;
    Notes notes = nullptr;
    bool print = false;   // load a white-noise print
    bool sample = false;  // hand over a looping sample
};

// 16 held notes, once.
void synth_notes(std::size_t block, const Hit& hit) {
    // The block index restarts at 0 in each timed run, so every fresh instance gets its chord
    // once, on keys 40 to 85 in steps of three. No note-off is ever sent.
    if (block == 0)
        for (int k = 0; k < 16; ++k) hit(40 + 3 * k, 100);
}
// 24 hits over the kit every second, so all 24 voices keep ringing.
void drum_notes(std::size_t block, const Hit& hit) {
    static constexpr int keys[] = {36, 38, 42, 46, 49, 51, 37, 41, 45, 47, 50, 57};
    // 94 blocks of 512 are 48,128 frames, just over a second. The 24 hits go through the twelve
    // keys twice.
    if (block % 94 == 0)
        for (int k = 0; k < 24; ++k) hit(keys[k % 12], 100);
}
// 32 held notes on a looping sample, once.
void sampler_notes(std::size_t block, const Hit& hit) {
    if (block == 0)
        for (int k = 0; k < 32; ++k) hit(40 + k, 100);
}

// Two seconds of noise at 48 kHz from a fixed seed, captured once and then shared, so the
// processor and the model work from the same print.
const wavelark::qel_dsp::NoisePrint& white_print() {
    static const wavelark::qel_dsp::NoisePrint p = [] {
        std::vector<std::vector<float>> ch{std::vector<float>(96000)};
        Xorshift32 r{777};
        for (float& x : ch[0]) x = 0.1f * r.uniform();
        return *wavelark::qel_dsp::capture_noise_print(ch, rate);
    }();
    return p;
}

std::shared_ptr<const SampleSource> looping_sample() {
    static const auto s = [] {
        std::vector<std::vector<float>> ch(2, std::vector<float>(48000));
        // 48,000 samples hold exactly 220 cycles of the sine. The source is labelled 44100, which
        // differs from the 48 kHz the instruments are prepared with.
        for (std::size_t i = 0; i < 48000; ++i)
            ch[0][i] = ch[1][i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / 48000.0));
        return std::make_shared<const SampleSource>(std::move(ch), 44100);
    }();
    return s;
}

// The arguments are captured by value, so the returned function can be called for every run and
// builds a fresh model each time, with no state carried over.
template <class M, class... A>
std::function<std::unique_ptr<reference::Model>()> model_of(A... args) {
    return [=] { return std::make_unique<M>(args...); };
}

// Static because the benchmarks registered in main keep references to these rows and use them
// after the registering loop has ended.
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
        {"qel_noise_reduction", {{"reduce_db", 30}}, model_of<reference::NoiseReduction>(), nullptr, true},
        {"qel_dehum", {{"harmonics", 10}}, model_of<reference::Dehum>()},
        {"subtractive_synth", {{"resonance", 60}, {"glide", 50}}, model_of<reference::SubtractiveSynth>(), &synth_notes},
        {"drum_synth", {{"kick_decay", 2000}, {"open_hat_decay", 3000}, {"cymbal_decay", 6000}, {"tom_decay", 2000}},
         model_of<reference::DrumSynth>(), &drum_notes},
        {"sampler", {{"loop_mode", 1}, {"loop_start", 10}, {"loop_end", 90}}, model_of<reference::Sampler>(), &sampler_notes,
         false, true},
    };
    return s;
}

// 64 blocks, or 32,768 frames, of a 440 Hz sine with quieter noise on top. The seed is fixed, so
// every run sees the same input.
std::vector<float> source() {
    std::vector<float> v(block * 64);
    Xorshift32 noise{12345};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / rate)) + 0.1f * noise.uniform();
    return v;
}

// Runs one block per iteration and reports the speed. The block index passed to run starts at 0 on
// each call, which the note functions rely on to strike their first notes.
template <class Run>
void timed(benchmark::State& state, Run run) {
    static const std::vector<float> src = source();
    ChannelBuffers bufs(2, std::vector<float>(block));
    std::size_t at = 0;
    std::size_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Processing overwrites the buffers, so the input is copied in afresh for every block, the
        // same signal in both channels. The copy is inside the measured time for processor and
        // model alike.
        for (auto& b : bufs) std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(at), block, b.begin());
        // The source length is a multiple of the block, so the position lands exactly on 0 after
        // the last block (32256 + 512 = 32768) and the copy never runs past the end. Keep that
        // multiple if either size changes.
        at = (at + block) % src.size();
        run(bufs, n++);
        benchmark::DoNotOptimize(bufs[0].data());
        benchmark::ClobberMemory();
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Seconds of audio made per second of wall clock: 10,000 blocks are about 106.7 s of audio, so
    // finishing them in 0.5 s gives about 213 instances.
    state.counters["rt_instances"] = static_cast<double>(state.iterations()) * block / rate / spent;
}

void ours(benchmark::State& state, const Setting& s) {
    auto made = create_builtin_plugin(s.id);
    // Two checks, as the result can be empty or can hold a null pointer. Either one marks the
    // benchmark as skipped with an error, and the rest still run.
    if (!made || !*made) return state.SkipWithError("not available");
    PluginInstance& p = **made;
    p.prepare(rate, block, 2);
    for (auto [id, v] : s.values) p.set_param(id, v);
    if (s.print) p.load_state(white_print().to_bytes());
    if (s.sample) p.set_sample(looping_sample());
    // The reset comes last, after the parameters, print and sample, and all setup is done before
    // timed starts its clock.
    p.reset();
    const Hit hit = [&](int key, int vel) { p.note_on(0, std::uint8_t(key), std::uint8_t(vel)); };
    timed(state, [&](ChannelBuffers& b, std::size_t i) {
        // Notes go in before the block is processed, and sending them counts towards the measured
        // time, here and in plain.
        if (s.notes) s.notes(i, hit);
        p.process(b, block);
    });
}

void plain(benchmark::State& state, const Setting& s) {
    auto m = s.model();
    // The cast is unchecked, so print may be set only on a row whose model is
    // reference::NoiseReduction; likewise sample below needs a reference::Sampler.
    if (s.print) static_cast<reference::NoiseReduction&>(*m).print = white_print();
    m->prepare(rate, 2);
    for (auto [id, v] : s.values) m->set(id, v);
    if (s.sample) static_cast<reference::Sampler&>(*m).set_sample(looping_sample());
    // Null for a model that is not an instrument. The hit function uses the pointer without a
    // test, so a row may set notes only if its model derives from InstrumentModel.
    auto* instrument = dynamic_cast<reference::InstrumentModel*>(m.get());
    const Hit hit = [&](int key, int vel) { instrument->on(0, key, vel); };
    timed(state, [&](ChannelBuffers& b, std::size_t i) {
        if (s.notes) s.notes(i, hit);
        m->process(b, block);
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Setting& s : settings()) {
        std::string id(s.id);
        // The maximizer has two rows, and the suffix keeps their names apart. It is fixed text,
        // not built from the value, so a third maximizer row with another lookahead would get the
        // same name. The compressor also sets lookahead but is kept out by the id test.
        for (auto [param, v] : s.values)
            if (param == "lookahead" && s.id == "maximizer") id += "/lookahead_20ms";
        // Each row gives two benchmarks, registered one after the other, so a processor's result
        // is listed next to its model's.
        benchmark::RegisterBenchmark(("process_stereo_512/" + id).c_str(), [&s](benchmark::State& st) { ours(st, s); });
        benchmark::RegisterBenchmark(("reference_stereo_512/" + id).c_str(), [&s](benchmark::State& st) { plain(st, s); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
