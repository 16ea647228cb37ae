// The three instruments against their plain models, and the cases of the
// shared event rules: the queue limit and its warning, event order, offsets
// past the block, pitch, velocity, stealing and tails.

#include <gtest/gtest.h>

#include <complex>
#include <mutex>
#include <string>

#include "helpers.hpp"
#include "instrument_reference.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/realtime_thread.hpp"

namespace wavelark::dsp {
namespace {

using testing_helpers::make;

struct Hit {
    std::size_t block;
    int kind;  // 0 on, 1 off, 2 all off, 3 parameter
    std::uint64_t at;
    int key, vel;
    std::string_view id = {};
    float value = 0;
};

// Runs the processor and the model over the same events in blocks of
// changing sizes and returns the largest difference; out gets our samples.
float run_against(PluginInstance& p, reference::InstrumentModel& m, const std::vector<Hit>& hits, std::size_t blocks,
                  std::vector<float>* out = nullptr, std::uint32_t channels = 2) {
    constexpr std::size_t sizes[] = {512, 37, 1024, 1, 300, 64};
    float worst = 0;
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        for (const Hit& h : hits) {
            if (h.block != blk) continue;
            if (h.kind == 0) p.note_on(h.at, std::uint8_t(h.key), std::uint8_t(h.vel)), m.on(h.at, h.key, h.vel);
            if (h.kind == 1) p.note_off(h.at, std::uint8_t(h.key)), m.off(h.at, h.key);
            if (h.kind == 2) p.all_notes_off(), m.all_off();
            if (h.kind == 3) p.set_param(h.id, h.value), m.set(h.id, h.value);
        }
        const std::size_t n = sizes[blk % std::size(sizes)];
        ChannelBuffers a(channels, std::vector<float>(n, 0.3f)), b = a;
        p.process(a, n);
        m.process(b, n);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i) {
                const float d = std::fabs(a[c][i] - b[c][i]);
                if (!(d <= worst)) worst = std::isnan(d) ? 1e9f : d;
            }
        if (out) out->insert(out->end(), a[0].begin(), a[0].end());
    }
    return worst;
}

// A drum pattern of every key, 30 hits close together (the 25th steals),
// a choke, a velocity 0, an all-notes-off and parameter changes.
std::vector<Hit> drum_script() {
    std::vector<Hit> h;
    const int keys[] = {36, 38, 42, 46, 49, 51, 37, 41, 45, 47, 50, 35, 39, 40, 43, 44, 57, 59, 60, 52};
    for (int i = 0; i < 30; ++i) h.push_back({std::size_t(i / 3), 0, std::uint64_t(i * 7 % 300), keys[i % 20], 40 + i * 3});
    h.push_back({4, 3, 0, 0, 0, "kick_tune", 5});
    h.push_back({4, 3, 0, 0, 0, "open_hat_decay", 3000});
    h.push_back({12, 0, 20, 46, 100});
    h.push_back({14, 0, 5000, 42, 90});  // past the block: applies on its last sample
    h.push_back({15, 0, 3, 42, 0});
    h.push_back({20, 3, 0, 0, 0, "level", 3});
    h.push_back({30, 2, 0, 0, 0});
    h.push_back({36, 0, 0, 39, 127});
    return h;
}

TEST(Instruments, DrumSynthMatchesThePlainModel) {
    auto p = make("drum_synth");
    reference::DrumSynth m;
    m.prepare(48000, 2);
    std::vector<float> out;
    EXPECT_LE(run_against(*p, m, drum_script(), 120, &out), 2e-5f);
    EXPECT_GT(testing_helpers::rms(out), 0.01);
}

TEST(Instruments, SubtractiveSynthMatchesThePlainModel) {
    for (float wave : {0.0f, 1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(wave);
        auto p = make("subtractive_synth");
        reference::SubtractiveSynth m;
        m.prepare(48000, 2);
        std::vector<Hit> h = {{0, 3, 0, 0, 0, "osc1_wave", wave}, {0, 3, 0, 0, 0, "osc2_wave", 3 - wave},
                              {0, 3, 0, 0, 0, "resonance", 80}, {0, 3, 0, 0, 0, "glide", 120}};
        // 20 notes so stealing happens, releases, a same-key reuse, velocity 0.
        for (int i = 0; i < 20; ++i) h.push_back({std::size_t(1 + i / 4), 0, std::uint64_t(i * 11), 40 + i * 2, 30 + i * 4});
        for (int i = 0; i < 6; ++i) h.push_back({std::size_t(8 + i), 1, 9, 40 + i * 4, 0});
        h.push_back({16, 0, 0, 44, 100});
        h.push_back({17, 0, 2, 46, 0});
        h.push_back({18, 3, 0, 0, 0, "cutoff", 300});
        h.push_back({19, 3, 0, 0, 0, "filter_env_amount", -100});
        h.push_back({24, 2, 0, 0, 0});
        h.push_back({30, 0, 7, 200, 127});
        h.push_back({40, 1, 0, 200, 0});
        std::vector<float> out;
        EXPECT_LE(run_against(*p, m, h, 60, &out), 2e-4f);
        EXPECT_GT(testing_helpers::rms(out), 0.01);
    }
}

std::shared_ptr<const SampleSource> sine_sample(std::size_t frames, double freq, std::uint32_t rate, std::size_t channels = 1) {
    std::vector<std::vector<float>> ch;
    for (std::size_t c = 0; c < channels; ++c) ch.push_back(testing_helpers::sine(frames, freq * double(c + 1), rate, 0.8));
    return std::make_shared<const SampleSource>(std::move(ch), rate);
}

TEST(Instruments, SamplerMatchesThePlainModel) {
    struct Case {
        std::vector<std::pair<std::string_view, float>> values;
        std::uint32_t rate;
        std::size_t channels;
    };
    const Case cases[] = {
        {{}, 48000, 1},
        {{{"loop_mode", 1}, {"loop_start", 20}, {"loop_end", 40}, {"start", 10}}, 44100, 2},
        {{{"loop_mode", 2}, {"loop_start", 30}, {"loop_end", 35}, {"play_mode", 1}}, 96000, 1},
        {{{"key_low", 80}, {"key_high", 50}, {"vel_low", 100}, {"vel_high", 20}, {"transpose", 7}, {"fine_tune", 33}}, 22050, 2},
        {{{"key_track", 0}, {"release", 20}, {"attack", 30}}, 48000, 1},
    };
    for (const Case& c : cases) {
        auto p = make("sampler", 48000, 4);
        reference::Sampler m;
        m.prepare(48000, 4);
        auto s = sine_sample(20000, 330, c.rate, c.channels);
        p->set_sample(s);
        m.set_sample(s);
        std::vector<Hit> h;
        for (auto [id, v] : c.values) h.push_back({0, 3, 0, 0, 0, id, v});
        for (int i = 0; i < 40; ++i) h.push_back({std::size_t(1 + i / 3), 0, std::uint64_t(i * 13), 30 + i * 2, 10 + i * 3});
        for (int i = 0; i < 10; ++i) h.push_back({std::size_t(6 + i), 1, 4, 30 + i * 4, 0});
        h.push_back({20, 0, 0, 60, 127});
        h.push_back({21, 0, 0, 60, 127});  // gate mode: the first is released
        h.push_back({22, 3, 0, 0, 0, "loop_mode", 0});
        h.push_back({30, 2, 0, 0, 0});
        std::vector<float> out;
        EXPECT_LE(run_against(*p, m, h, 50, &out, 4), 2e-5f);
        EXPECT_GT(testing_helpers::rms(out), 0.01);
    }
}

// Records what reaches the backend, from the realtime path too.
struct Capture : base::LogBackend {
    std::mutex lock;
    std::vector<std::string> lines;
    std::size_t realtime = 0;
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        std::lock_guard g(lock);
        lines.push_back(std::string(base::log_level_name(level)) + " " + std::string(target) + " " + std::string(message));
    }
    void write_realtime(base::LogLevel level, std::string_view target, fmt::string_view format, fmt::format_args args) override {
        ++realtime;
        write(level, target, fmt::vformat(format, args));
    }
};

TEST(Instruments, AFullQueueDropsWithAWarningOnTheRealtimePath) {
    Capture cap;
    base::set_log_backend(&cap, base::LogLevel::Trace);
    auto p = make("subtractive_synth");
    p->set_param("amp_attack", 0.5f);
    base::set_realtime_thread_flag(true);
    for (int i = 0; i < 600; ++i) p->note_on(std::uint64_t(i), std::uint8_t(i % 128), 100);
    base::set_realtime_thread_flag(false);
    base::set_log_backend(nullptr, base::LogLevel::Error);
    EXPECT_EQ(cap.realtime, 88u);
    ASSERT_EQ(cap.lines.size(), 88u);
    EXPECT_EQ(cap.lines[0], "WARN wavelark_dsp::plugins::synth instrument event queue full; dropping event");

    // The first 512 are kept: the model fed the same first 512 matches.
    reference::SubtractiveSynth m;
    m.prepare(48000, 2);
    m.set("amp_attack", 0.5f);
    for (int i = 0; i < 512; ++i) m.on(std::uint64_t(i), i % 128, 100);
    EXPECT_LE(run_against(*p, m, {}, 4), 2e-4f);
}

float peak_of(PluginInstance& p, std::size_t frames) {
    ChannelBuffers b(2, std::vector<float>(frames));
    p.process(b, frames);
    float peak = 0;
    for (float x : b[0]) peak = std::max(peak, std::fabs(x));
    return peak;
}

TEST(Instruments, EventOrderAndOffsets) {
    for (std::string_view id : {"subtractive_synth", "sampler"}) {
        SCOPED_TRACE(id);
        auto p = make(id);
        p->set_sample(sine_sample(48000, 440, 48000));
        // Off at 3 queued after on at 10: the off applies first, the note sounds.
        p->note_on(10, 60, 100);
        p->note_off(3, 60);
        EXPECT_GT(peak_of(*p, 4800), 0.05f);
        // The same offset keeps the queued order: on then off releases it.
        p->reset();
        p->note_on(0, 62, 100);
        p->note_off(0, 62);
        ChannelBuffers b(2, std::vector<float>(9600));
        p->process(b, 9600);
        EXPECT_LT(testing_helpers::rms(b[0], 7200), 1e-4);
        // Velocity 0 is a note-off; reset drops queued notes; 0 frames applies events.
        p->reset();
        p->note_on(0, 64, 100);
        p->process(b, 0);
        p->note_on(0, 64, 0);
        p->process(b, 9600);
        EXPECT_LT(testing_helpers::rms(b[0], 7200), 1e-4);
        p->note_on(0, 65, 100);
        p->reset();
        EXPECT_EQ(peak_of(*p, 4800), 0.0f);
        // An offset past the block acts on its last sample.
        p->note_on(5000, 67, 127);
        ChannelBuffers c(1, std::vector<float>(256));
        p->process(c, 256);
        for (std::size_t i = 0; i < 255; ++i) ASSERT_EQ(c[0][i], 0.0f) << i;
    }
}

// The strongest frequency of x by a DFT in 1 Hz steps.
double strongest_hz(const std::vector<float>& x, double rate, double lo, double hi) {
    double best = 0, best_hz = 0;
    for (double f = lo; f <= hi; f += 1) {
        std::complex<double> s = 0;
        for (std::size_t i = 0; i < x.size(); ++i) s += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * f * double(i) / rate);
        if (std::abs(s) > best) best = std::abs(s), best_hz = f;
    }
    return best_hz;
}

TEST(Instruments, Pitch) {
    auto synth = make("subtractive_synth");
    for (auto [id, v] : {std::pair{"osc1_wave", 2.0f}, {"osc2_wave", 2.0f}, {"osc2_detune", 0.0f}, {"cutoff", 20000.0f}})
        synth->set_param(id, v);
    synth->note_on(0, 69, 127);
    ChannelBuffers b(1, std::vector<float>(9600));
    synth->process(b, 9600);
    b[0].erase(b[0].begin(), b[0].begin() + 4800);
    EXPECT_EQ(strongest_hz(b[0], 48000, 200, 1000), 440);

    auto sampler = make("sampler");
    sampler->set_sample(sine_sample(48000, 300, 48000));
    sampler->note_on(0, 72, 127);
    sampler->process(b, 4800);
    EXPECT_EQ(strongest_hz(b[0], 48000, 200, 1000), 600);
}

TEST(Instruments, DrumKeysVelocityAndTail) {
    auto p = make("drum_synth");
    p->note_on(0, 60, 127);
    p->note_on(0, 52, 127);
    EXPECT_EQ(peak_of(*p, 4800), 0.0f);
    p->note_on(0, 36, 127);
    const float loud = peak_of(*p, 4800);
    // A fresh kit: its noise runs from the same seed.
    auto soft = make("drum_synth");
    soft->note_on(0, 36, 64);
    EXPECT_NEAR(peak_of(*soft, 4800) / loud, 64.0f / 127.0f, 1e-5f);
    // note_off changes nothing; all notes off fades within 30 ms.
    p->reset();
    p->note_on(0, 49, 127);
    p->note_off(10, 49);
    EXPECT_GT(peak_of(*p, 4800), 0.01f);
    p->all_notes_off();
    peak_of(*p, 1440);
    EXPECT_LT(peak_of(*p, 480), 1e-3f * loud);
    EXPECT_EQ(p->tail(), 96000u);
    p->set_param("open_hat_decay", 3000);
    EXPECT_EQ(p->tail(), 144000u);
}

TEST(Instruments, ClapBurstsStart528SamplesApart) {
    auto p = make("drum_synth");
    p->note_on(0, 39, 127);
    ChannelBuffers b(1, std::vector<float>(2000));
    p->process(b, 2000);
    // Each burst restarts at full level: the envelope of |x| jumps there.
    auto energy = [&](std::size_t from) {
        double e = 0;
        for (std::size_t i = from; i < from + 40; ++i) e += double(b[0][i]) * b[0][i];
        return e;
    };
    EXPECT_GT(energy(528), 4 * energy(480));
    EXPECT_GT(energy(1056), 4 * energy(1008));
}

TEST(Instruments, SamplerEdgeCasesAndTail) {
    auto p = make("sampler", 48000, 4);
    // No sample: notes are ignored.
    p->note_on(0, 60, 100);
    EXPECT_EQ(peak_of(*p, 480), 0.0f);
    // A stereo sample on four outputs leaves 2 and 3 silent; a mono one feeds all.
    p->set_sample(sine_sample(48000, 300, 48000, 2));
    p->note_on(0, 60, 127);
    ChannelBuffers b(4, std::vector<float>(4800, 1.0f));
    p->process(b, 4800);
    EXPECT_GT(testing_helpers::rms(b[1]), 0.1);
    EXPECT_EQ(testing_helpers::rms(b[2]), 0.0);
    p->set_sample(sine_sample(48000, 300, 48000, 1));
    p->note_on(0, 60, 127);
    p->process(b, 4800);
    EXPECT_EQ(b[0], b[3]);
    // One-shot tail with a 2 s 44100 Hz sample and a 150 ms release.
    p->set_sample(sine_sample(88200, 300, 44100));
    p->set_param("play_mode", 1);
    EXPECT_NEAR(double(p->tail()), 103200.0, 1.0);
    // None silences and ignores later notes.
    p->set_sample(nullptr);
    p->note_on(0, 60, 127);
    EXPECT_EQ(peak_of(*p, 480), 0.0f);

    auto synth = make("subtractive_synth");
    EXPECT_EQ(synth->tail(), 14400u);
}

TEST(Instruments, HatsChokeAndLastAtLeast50Ms) {
    auto p = make("drum_synth");
    p->set_param("open_hat_decay", 3000);
    p->set_param("hat_decay", 20);
    p->note_on(0, 46, 127);
    const float open = peak_of(*p, 4800);
    p->note_on(0, 42, 0);  // velocity 0 does nothing
    EXPECT_GT(peak_of(*p, 4800), 0.5f * open);
    p->note_on(0, 42, 127);
    peak_of(*p, 4800);
    EXPECT_LT(peak_of(*p, 4800), 1e-3f * open);

    auto q = make("drum_synth");
    q->set_param("hat_decay", 20);
    q->note_on(0, 42, 127);
    ChannelBuffers b(1, std::vector<float>(4800));
    q->process(b, 4800);
    std::size_t last = 0;
    for (std::size_t i = 0; i < b[0].size(); ++i)
        if (b[0][i] != 0.0f) last = i;
    EXPECT_EQ(last, 2399u);
}

// With a ramp sample the output is the voice's position / 65536.
struct Ramp {
    std::unique_ptr<PluginInstance> p = make("sampler", 48000, 1);
    explicit Ramp(std::uint32_t rate, std::vector<std::pair<std::string_view, float>> values = {}) {
        std::vector<float> r(48000);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = float(i) / 65536.0f;
        p->set_sample(std::make_shared<const SampleSource>(std::vector<std::vector<float>>{r}, rate));
        p->set_param("attack", 0.1f);
        for (auto [id, v] : values) p->set_param(id, v);
    }
    std::vector<float> play(int key, std::size_t n = 100) {
        p->reset();
        p->note_on(0, std::uint8_t(key), 127);
        ChannelBuffers b(1, std::vector<float>(n));
        p->process(b, n);
        return b[0];
    }
    double step(int key) {
        const auto o = play(key);
        return double(o[60] - o[20]) * 65536.0 / 40.0;
    }
};

TEST(Instruments, SamplerStepsRangesAndStart) {
    Ramp r(48000);
    EXPECT_NEAR(r.step(72), 2.0, 1e-3);
    EXPECT_NEAR(r.step(48), 0.5, 1e-3);
    EXPECT_NEAR(Ramp(44100).step(60), 0.91875, 1e-3);
    EXPECT_NEAR(Ramp(48000, {{"root_note", 0}, {"transpose", 48}}).step(127), 256.0, 0.1);
    EXPECT_NEAR(Ramp(48000, {{"key_track", 0}, {"transpose", 12}}).step(30), 2.0, 1e-3);

    Ramp ranged(48000, {{"key_low", 80}, {"key_high", 40}});
    EXPECT_GT(ranged.play(60)[50], 0.0f);
    EXPECT_EQ(ranged.play(30)[50], 0.0f);
    EXPECT_EQ(ranged.play(90)[50], 0.0f);

    const auto last = Ramp(48000, {{"start", 100}}).play(60);
    EXPECT_NEAR(last[0] / (47999.0f / 65536.0f), 1.0f / 4.8f, 1e-3f);
    EXPECT_EQ(last[1], 0.0f);
}

TEST(Instruments, SynthReusesASoundingKeyAndGlides) {
    // A second note-on of a sounding key: the same voice restarts, no second one.
    auto a = make("subtractive_synth"), b = make("subtractive_synth");
    a->note_on(0, 60, 100);
    b->note_on(0, 60, 100);
    a->note_on(1000, 60, 100);
    ChannelBuffers x(1, std::vector<float>(4800)), y = x;
    a->process(x, 4800);
    b->process(y, 4800);
    EXPECT_LT(testing_helpers::rms(x[0], 1000), 1.2 * testing_helpers::rms(y[0], 1000));

    // Glide 300 ms: the second note starts at the first's pitch, even after its release.
    auto g = make("subtractive_synth");
    for (auto [id, v] : {std::pair{"osc1_wave", 2.0f}, {"osc2_wave", 2.0f}, {"osc2_detune", 0.0f}, {"cutoff", 20000.0f},
                         {"glide", 300.0f}})
        g->set_param(id, v);
    g->note_on(0, 57, 127);
    g->note_off(100, 57);
    ChannelBuffers z(1, std::vector<float>(48000));
    g->process(z, 48000);
    g->note_on(0, 69, 127);
    g->process(z, 2400);
    // Over the first 50 ms a 100 ms time constant from 220 Hz averages
    // 440 - 220 * 2 * (1 - e^-0.5), about 267 Hz.
    z[0].resize(2400);
    EXPECT_NEAR(strongest_hz(z[0], 48000, 150, 600), 267, 5);
    z[0].resize(48000);
    g->process(z, 48000);
    z[0].erase(z[0].begin(), z[0].end() - 4800);
    EXPECT_EQ(strongest_hz(z[0], 48000, 150, 600), 440);
}

}  // namespace
}  // namespace wavelark::dsp
