/*
 * Turns queued note events into samples for a drum synth, a subtractive synth and a sampler, which
 * a test can compare with an instrument's output. The on, off and all_off calls only queue;
 * process sorts the queue and applies the events due before it renders each sample. In each
 * instrument apply starts and releases voices, while the per-sample step advances them and frees
 * those that have ended. Parameters set through set bypass the queue. Call prepare before process,
 * since the channel count starts at 0 and nothing is written until it is set.
 */
#pragma once
// Plain per-sample models of the three instruments, written from their
// descriptions: events sorted and applied at their offsets, every voice
// stepped one sample at a time. Shared with the library: the numeric
// routines, the filter sections and the catalogue rows only.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "reference.hpp"

namespace wavelark::dsp::reference {

struct Ev {
    std::uint64_t at;
    int kind;  // 0 on, 1 off, 2 all off
    int key, vel;
};

// The queue holds 512 events of all kinds together and drops later ones silently. Offsets count
// from the start of the next processed block, and no event outlives that block.
struct InstrumentModel : Model {
    std::vector<Ev> q;
    float rate = 48000;
    std::size_t ch = 0;
    Glide gain;
    void on(std::uint64_t at, int key, int vel) {
        if (q.size() < 512) q.push_back({at, 0, key, vel});
    }
    void off(std::uint64_t at, int key) {
        if (q.size() < 512) q.push_back({at, 1, key, 0});
    }
    void all_off() {
        // Queued at offset 0, so it acts before a note queued earlier with a later offset; that
        // note still sounds.
        if (q.size() < 512) q.push_back({0, 2, 0, 0});
    }
    virtual void apply(const Ev& e) = 0;
    virtual float sample() = 0;  // the mono value, for the instruments that write one
    void base_prepare(float r, std::uint32_t c) {
        // Derived classes call this first, because their envelope and gain coefficients depend on
        // the new rate.
        rate = sanitize_sample_rate(r), ch = std::min<std::size_t>(c, 64);
        gain.k = tcc(0.02f, rate);
        q.clear();
    }
    // Runs the events around each sample; render(s) writes sample s.
    template <class Render>
    void run(ChannelBuffers& b, std::size_t n, Render render) {
        const std::size_t m = std::min(b.size(), ch);
        n = frames_of(b, m, n);
        std::vector<Ev> evs = q;
        q.clear();
        // The sort must be stable: a note-on and note-off at the same offset have to keep their
        // queued order, or the note would be left sounding.
        std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& c) { return a.at < c.at; });
        std::size_t k = 0;
        for (std::size_t s = 0; s < n; ++s) {
            while (k < evs.size() && (s == n - 1 || evs[k].at <= s)) apply(evs[k++]);
            render(b, m, s);
        }
        while (k < evs.size()) apply(evs[k++]);
    }
    void process(ChannelBuffers& b, std::size_t n) override {
        run(b, n, [&](ChannelBuffers& bb, std::size_t m, std::size_t s) {
            const float v = sample();
            for (std::size_t c = 0; c < m; ++c) bb[c][s] = v;
        });
    }
};

// The per-sample factor that falls by 60 dB in n samples, as 6.9077554 is ln 1000. For 30 ms at
// 48000 Hz, n is 1440 and the factor about 0.99521. Below one sample, or for a non-finite n, the
// whole 60 dB drop happens in one step.
inline float t60n(float n) { return std::isfinite(n) ? std::exp(-6.9077554f / std::max(n, 1.0f)) : 0.00099999993f; }

// Holds coefficients only. Level and stage belong to the voice and are passed to step, so one Env
// serves all voices and a parameter change reaches notes already sounding.
struct Env {
    float att = 1, dec = 0, sus = 1, rel = 0;
    // Times are in milliseconds and sustain in percent. The attack is linear: 10 ms at 48000 Hz
    // adds 1/480 per sample.
    void make(float a, float d, float s, float r, float rate) {
        att = std::isfinite(a * 0.001f * rate) ? 1 / std::max(a * 0.001f * rate, 1.0f) : 1;
        dec = t60n(d * 0.001f * rate), rel = t60n(r * 0.001f * rate), sus = std::clamp(s / 100, 0.0f, 1.0f);
    }
    // stage: 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float step(float& L, int& st) const {
        if (st == 1) {
            L += att;
            if (L >= 1) L = 1, st = 2;
        } else if (st == 2) {
            L = sus + (L - sus) * dec;
            // The decay only approaches sus, so a threshold ends it. With sustain 0 the voice then
            // stays in stage 3 at level 0, still occupied until it is released.
            if (std::fabs(L - sus) < 1e-4f) st = 3;
        } else if (st == 3) {
            L = sus;
        } else if (st == 4) {
            L *= rel;
            // Release starts from whatever level was reached and ends at -100 dB. From level 1
            // that takes 5/3 of the release time, so 150 ms lasts about 250 ms.
            if (L < 1e-5f) L = 0, st = 0;
        } else {
            L = 0;
        }
        return L;
    }
};

inline constexpr float metal_phases[6] = {0, 0.13f, 0.26f, 0.39f, 0.52f, 0.65f};

struct DrumSynth : InstrumentModel {
    Values v{"drum_synth"};
    struct Voice {
        // -1 marks a free voice. 0 is kick, 1 snare, 2 the three-burst sound, 3 closed hat, 4 open
        // hat, 5 tom; 6 and 7 both use the cymbal decay.
        int kind = -1;
        std::uint64_t count = 0, age = 0;
        // m and s are the levels of the tone and noise parts, md and sd their per-sample decay
        // factors. pe falls from 1 by pf and moves the pitch from f0 to f1; tp is the tone phase,
        // and ph holds the phases of the six metal squares.
        float base = 0, ph[6]{}, vel = 0, m = 0, md = 0, s = 0, sd = 0, pe = 0, pf = 0, f0 = 0, f1 = 0, tp = 0;
        BiquadSection a, b;
        std::uint32_t noise = 0;
    };
    Voice vs[24];
    std::uint64_t notes = 0;
    DrumSynth() {
        // Every voice gets its own non-zero state; a xorshift generator at 0 would stay at 0.
        for (int i = 0; i < 24; ++i) vs[i].noise = 48879u + 977u * std::uint32_t(i);
        gain.tgt = gain.cur = db_to_gain(v("level"));
    }
    void prepare(float r, std::uint32_t c) override {
        base_prepare(r, c);
        gain.tgt = db_to_gain(v("level")), gain.cur = gain.tgt;
        // Only kind is cleared. The noise states carry on, so hits after a second prepare do not
        // restart the noise sequence.
        for (auto& x : vs) x.kind = -1;
    }
    void set(std::string_view id, float x) override { v.set(id, x), gain.tgt = db_to_gain(v("level")); }
    float t60(float sec) const { return t60n(sec * rate); }
    void apply(const Ev& e) override {
        if (e.kind == 2) {
            // Speeds the decays up to 30 ms instead of cutting the sound. The min keeps a voice
            // that already fades faster from being slowed down.
            for (auto& x : vs) x.md = std::min(x.md, t60(0.03f)), x.sd = std::min(x.sd, t60(0.03f));
            return;
        }
        // Note-offs are ignored, so a drum rings to its own end. Velocity 0 also leaves here,
        // before the choke, and cannot silence an open hat.
        if (e.kind != 0 || e.vel == 0) return;
        int kind = -1;
        float base = 0;
        switch (e.key) {
            case 35: case 36: kind = 0; break;
            case 37: case 39: kind = 2; break;
            case 38: case 40: kind = 1; break;
            case 41: case 43: kind = 5, base = 82; break;
            case 42: case 44: kind = 3; break;
            case 45: kind = 5, base = 110; break;
            case 46: kind = 4; break;
            case 47: case 48: kind = 5, base = 147; break;
            case 49: case 57: kind = 6; break;
            case 50: kind = 5, base = 196; break;
            case 51: case 59: kind = 7; break;
            default: return;
        }
        // A closed hat chokes open hats by shortening their decay to 15 ms. Keys without a drum
        // have returned by now, so they neither choke nor take a voice.
        if (kind == 3)
            for (auto& x : vs)
                if (x.kind == 4) x.md = std::min(x.md, t60(0.015f)), x.sd = std::min(x.sd, t60(0.015f));
        ++notes;
        int pick = -1;
        for (int i = 0; i < 24 && pick < 0; ++i)
            if (vs[i].kind == -1) pick = i;
        // With all 24 voices busy the one with the lowest note number, the oldest, is taken over.
        if (pick < 0) {
            pick = 0;
            for (int i = 1; i < 24; ++i)
                if (vs[i].age < vs[pick].age) pick = i;
        }
        Voice& x = vs[pick];
        // Kept aside because the reset below zeroes the noise state along with the rest of the
        // voice.
        std::uint32_t st = x.noise;
        x = Voice{};
        st ^= st << 13, st ^= st >> 17, st ^= st << 5;
        x.noise = st == 0 ? 2654435769u : st;
        x.kind = kind, x.base = base, x.vel = float(std::min(e.vel, 127)) / 127, x.age = notes, x.m = 1, x.pe = 1;
        // Semitones become a frequency ratio: 12 gives 2, and 5 gives about 1.335, which moves the
        // kick's final 48 Hz to about 64 Hz. These and the decays are read at note-on, so later
        // parameter changes leave sounding drums alone.
        const float tk = std::pow(2.0f, v("kick_tune") / 12), ts = std::pow(2.0f, v("snare_tune") / 12),
                    tt = std::pow(2.0f, v("tom_tune") / 12);
        auto bq = [&](FilterKind k, float f, float q) { return design_biquad(k, f, q, 0, rate); };
        using F = FilterKind;
        switch (kind) {
            case 0: x.f0 = 170 * tk, x.f1 = 48 * tk, x.pf = t60(0.12f), x.md = t60(v("kick_decay") / 1000), x.s = 0.5f, x.sd = t60(0.006f), x.a.c = bq(F::LowPass, 3000, 0.7f); break;
            case 1: x.f0 = 260 * ts, x.f1 = 185 * ts, x.pf = t60(0.04f), x.md = t60(0.6f * v("snare_decay") / 1000), x.s = v("snare_snappy") / 100 + 0.3f, x.sd = t60(v("snare_decay") / 1000), x.a.c = bq(F::HighPass, 1200, 0.7f), x.b.c = bq(F::LowPass, 9000, 0.7f); break;
            // m starts at 0 because sample() sets it to 1 at the start of each burst.
            case 2: x.m = 0, x.md = t60(0.025f), x.s = 1, x.sd = t60(0.25f), x.a.c = bq(F::BandPass, 1150, 1.6f); break;
            // For the metallic kinds both sections get the same high-pass and run in series, which
            // doubles the slope. Here s is a fixed noise share, not a decaying level.
            case 3: x.md = x.sd = t60(v("hat_decay") / 1000), x.s = 0.6f, x.a.c = x.b.c = bq(F::HighPass, 7000, 0.7f); break;
            case 4: x.md = x.sd = t60(v("open_hat_decay") / 1000), x.s = 0.6f, x.a.c = x.b.c = bq(F::HighPass, 6500, 0.7f); break;
            // Key 45 without tuning starts at 176 Hz and settles at 110 Hz.
            case 5: x.f0 = 1.6f * base * tt, x.f1 = base * tt, x.pf = t60(0.18f), x.md = t60(v("tom_decay") / 1000), x.s = 0.15f, x.sd = t60(0.01f), x.a.c = bq(F::LowPass, 4000, 0.7f); break;
            case 6: x.md = x.sd = t60(v("cymbal_decay") / 1000), x.s = 0.9f, x.a.c = x.b.c = bq(F::HighPass, 4500, 0.7f); break;
            case 7: x.md = x.sd = t60(0.6f * v("cymbal_decay") / 1000), x.s = 0.25f, x.a.c = x.b.c = bq(F::HighPass, 5500, 0.7f); break;
        }
        // Without these offsets all six squares would start high and add up to 6; with them the
        // first sum at 48000 Hz is 2.
        if (kind >= 3 && kind != 5)
            for (int i = 0; i < 6; ++i) x.ph[i] = metal_phases[i];
    }
    float sample() override {
        static constexpr float hz[6] = {263, 400, 421, 474, 587, 845};
        // Burst spacing of 11 ms, 528 samples at 48000 Hz. Bursts start at counts 0, 528 and 1056,
        // and the tail joins at 1056. The minimum of 1 keeps c % e valid at very low rates.
        const std::uint64_t e = std::max<std::uint64_t>(1, std::uint64_t(0.011f * rate));
        float sum = 0;
        for (auto& x : vs) {
            if (x.kind < 0) continue;
            x.noise ^= x.noise << 13, x.noise ^= x.noise >> 17, x.noise ^= x.noise << 5;
            // The top 24 bits fit a float exactly and map to the range from -1 up to, but not
            // including, 1.
            const float n = float(x.noise >> 8) * 0x1p-23f - 1;
            // The pitch envelope moves before the phase does, so even the first sample is one step
            // into the sweep. Subtracting the floor keeps the phase in [0, 1).
            auto tone = [&] {
                x.pe *= x.pf;
                x.tp += (x.f1 + (x.f0 - x.f1) * x.pe) / rate;
                x.tp -= std::floor(x.tp);
                return std::sin(2 * std::numbers::pi_v<float> * x.tp);
            };
            float out = 0;
            const std::uint64_t c = x.count;
            if (x.kind == 0 || x.kind == 5) {
                const float t = tone();
                out = x.a.run(n) * x.s + t * x.m, x.m *= x.md, x.s *= x.sd;
            } else if (x.kind == 1) {
                const float t = tone();
                out = t * x.m * 0.6f + x.b.run(x.a.run(n)) * x.s * 0.7f, x.m *= x.md, x.s *= x.sd;
            } else if (x.kind == 2) {
                if (c < 3 * e && c % e == 0) x.m = 1;
                // The filter runs on every sample so that its state stays continuous across
                // bursts.
                const float burst = c < 3 * e ? x.m : 0, tail = c >= 2 * e ? x.s * 0.6f : 0, band = x.a.run(n);
                // With a 25 ms decay, m is down to about 0.048 when the next burst resets it 11 ms
                // later.
                x.m *= x.md;
                if (c >= 2 * e) x.s *= x.sd;
                // The louder of the two envelopes wins, so the tail takes over once the third
                // burst has dropped below it.
                out = std::max(burst, tail) * band * 2;
            } else {
                const float N = x.kind <= 4 ? 1.9f : 1.0f;
                float metal = 0;
                for (int i = 0; i < 6; ++i) {
                    x.ph[i] += N * hz[i] / rate, x.ph[i] -= std::floor(x.ph[i]);
                    metal += x.ph[i] < 0.5f ? 1 : -1;
                }
                out = x.b.run(x.a.run(n * x.s + (1 - 0.5f * x.s) * metal / 6)) * x.m, x.m *= x.md;
            }
            ++x.count;
            // The burst kind must outlast its third burst, because m gets small between bursts.
            // The others need a quiet m and either 50 ms of age or quiet noise. A 20 ms hat
            // reaches 1e-4 after about 1280 samples, but its s stays at 0.6, so it runs for 2400
            // at 48000 Hz.
            if (x.kind == 2 ? (x.count >= 3 * e && x.s <= 1e-4f)
                            : (x.m <= 1e-4f && (x.count >= std::uint64_t(0.05f * rate) || x.s * x.sd <= 1e-4f)))
                x.kind = -1;
            sum += out * x.vel;
        }
        // The gain advances once per sample, not per voice, and also while nothing sounds.
        return sum * 0.5f * gain.step();
    }
};

struct SubtractiveSynth : InstrumentModel {
    Values v{"subtractive_synth"};
    struct Voice {
        // ic1 and ic2 are the filter state, p1 and p2 the oscillator phases, and cur the frequency
        // that glides towards tgt.
        float ic1 = 0, ic2 = 0, amp = 0, fe = 0, vel = 0, cur = 440, tgt = 440, p1 = 0, p2 = 0;
        // as and fs are the stages of the two envelopes; a voice is free when as is 0.
        int as = 0, fs = 0, key = 0;
        bool held = false;
    };
    Voice vs[16];
    Env ae, fe;
    float glide = 0, last = 0;
    bool played = false;
    Glide cut;
    SubtractiveSynth() { update(), gain.cur = gain.tgt, cut.cur = cut.tgt; }
    void update() {
        ae.make(v("amp_attack"), v("amp_decay"), v("amp_sustain"), v("amp_release"), rate);
        fe.make(v("filter_attack"), v("filter_decay"), v("filter_sustain"), v("filter_release"), rate);
        // The time constant is a third of the glide time: 300 ms gives 100 ms, or 4800 samples at
        // 48000 Hz. The negated comparison also turns glide off when t is NaN.
        const float g = v("glide"), t = rate * (g / 3) * 0.001f;
        glide = g < 0.5f || !(t >= 0.001f) ? 0 : std::exp(-1 / t);
        gain.tgt = db_to_gain(v("level")), cut.tgt = v("cutoff");
    }
    void prepare(float r, std::uint32_t c) override {
        base_prepare(r, c);
        cut.k = gain.k;
        update();
        for (auto& x : vs) x = Voice{};
        // Clearing played makes the next note start at its own pitch, and the gains start at their
        // targets without a ramp.
        played = false, gain.cur = gain.tgt, cut.cur = cut.tgt;
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void apply(const Ev& e) override {
        auto rel = [](Voice& x) {
            x.held = false;
            // An idle envelope must stay idle, or a free voice would count as busy again.
            if (x.as) x.as = 4;
            if (x.fs) x.fs = 4;
        };
        if (e.kind == 2) {
            for (auto& x : vs) rel(x);
            return;
        }
        if (e.kind == 1 || e.vel == 0) {
            for (auto& x : vs)
                if (x.held && x.key == e.key) rel(x);
            return;
        }
        // Only the pitch clamps the key. The voice stores the key as given, so a note-off for 200
        // still finds a note-on for 200, which sounds at the pitch of 127.
        const float f = 440 * std::pow(2.0f, float(std::min(e.key, 127) - 69) / 12);
        int pick = -1;
        // A voice already sounding this key, even in release, is reused first, then a free one,
        // then a stolen one.
        for (int i = 0; i < 16 && pick < 0; ++i)
            if (vs[i].as && vs[i].key == e.key) pick = i;
        for (int i = 0; i < 16 && pick < 0; ++i)
            if (!vs[i].as) pick = i;
        if (pick < 0) {
            pick = 0;
            // False sorts before true, so released voices are stolen before held ones, and the
            // quietest goes first within each group.
            for (int i = 1; i < 16; ++i)
                if (vs[i].held < vs[pick].held || (vs[i].held == vs[pick].held && vs[i].amp < vs[pick].amp)) pick = i;
        }
        Voice& x = vs[pick];
        const float s = v("velocity") / 100;
        // The velocity setting blends from constant level to full response. At 50 percent,
        // velocity 64 gives about 0.252 + 0.5 = 0.752.
        x.vel = s * float(std::min(e.vel, 127)) / 127 + (1 - s);
        // The glide starts at the previous note's target pitch, even if that note had not reached
        // it or has ended.
        const float start = glide > 0 && played ? last : f;
        x.key = e.key, x.tgt = f;
        // Only a free voice gets new phases, a cleared filter and the start pitch. A reused or
        // stolen one carries on from its present state, and its attack climbs from the current
        // level, which avoids a jump.
        if (!x.as) x.cur = start, x.p1 = 0, x.p2 = 0.37f, x.ic1 = x.ic2 = 0;
        else if (glide == 0) x.cur = f;
        x.as = x.fs = 1, x.held = true, played = true, last = f;
    }
    static float osc(float& p, float wave, float inc) {
        // Capping the step below 0.5 means one subtraction is enough to wrap the phases.
        const float dt = std::isfinite(inc) ? std::clamp(inc, 0.0f, 0.49f) : 0;
        // A polynomial correction that rounds a jump over one sample on either side. With dt 0.01
        // and phase 0.005 it gives -0.25, so the saw becomes -0.99 + 0.25 = -0.74; at phase 0.995
        // the result mirrors to 0.74.
        auto blep = [&](float t) {
            if (dt == 0) return 0.0f;
            if (t < dt) return 2 * (t / dt) - (t / dt) * (t / dt) - 1;
            if (t > 1 - dt) return ((t - 1) / dt) * ((t - 1) / dt) + 2 * ((t - 1) / dt) + 1;
            return 0.0f;
        };
        const float w = std::round(wave);
        float out;
        if (w == 2) out = std::sin(2 * std::numbers::pi_v<float> * p);
        else if (w == 1) {
            float q = p + 0.5f;
            if (q >= 1) q -= 1;
            // The square rises at phase 0 and falls at 0.5. q is the phase measured from the
            // falling edge, hence the opposite sign.
            out = (p < 0.5f ? 1.0f : -1.0f) + blep(p) - blep(q);
        } else if (w == 3) {
            // The quarter-turn shift makes the triangle start at 0 and rise, peaking at phase
            // 0.25. It has no jumps, so it needs no correction.
            float q = p + 0.25f;
            if (q >= 1) q -= 1;
            out = 1 - 4 * std::fabs(q - 0.5f);
        } else out = (2 * p - 1) - blep(p);
        p += dt;
        if (p >= 1) p -= 1;
        return out;
    }
    float sample() override {
        // Detune is in cents. k is the filter damping, from 2 without resonance down to 0.05 at
        // 100; the envelope amount spans up to 6 octaves either way.
        const float r2 = std::pow(2.0f, (v("osc2_semitones") + v("osc2_detune") / 100) / 12), mix = v("osc_mix") / 100,
                    k = 2 - 1.95f * v("resonance") / 100, er = v("filter_env_amount") / 100 * 6;
        // Stepped outside the voice loop so that all voices share one smoothed cutoff and its
        // speed does not depend on their number.
        const float fc0 = cut.step();
        float sum = 0;
        for (auto& x : vs) {
            if (!x.as) continue;
            x.cur = glide > 0 ? x.tgt + glide * (x.cur - x.tgt) : x.tgt;
            const float L = ae.step(x.amp, x.as), F = fe.step(x.fe, x.fs);
            const float o = osc(x.p1, v("osc1_wave"), x.cur / rate) * (1 - mix) + osc(x.p2, v("osc2_wave"), x.cur * r2 / rate) * mix;
            // At full amount and envelope, 300 Hz becomes 300 * 64 = 19200 Hz. The upper limit,
            // 21600 Hz at 48000 Hz, keeps the tangent below away from its pole.
            const float fc = std::min(0.45f * rate, std::max(20.0f, fc0 * std::pow(2.0f, F * er)));
            // A trapezoidal state-variable filter whose low-pass output is used.
            const float g = std::tan(std::numbers::pi_v<float> * fc / rate), a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
            const float d = o - x.ic2, band = a1 * x.ic1 + a2 * d, low = x.ic2 + a2 * x.ic1 + a3 * d;
            float y = 0;
            // A non-finite result clears the state and outputs 0; otherwise it would stay in the
            // feedback for good.
            if (!std::isfinite(low)) x.ic1 = x.ic2 = 0;
            else x.ic1 = flush(2 * band - x.ic1), x.ic2 = flush(2 * low - x.ic2), y = low;
            sum += L * y * x.vel;
        }
        return sum * 0.3f * gain.step();
    }
};

struct Sampler : InstrumentModel {
    Values v{"sampler"};
    struct Voice {
        double pos = 0, step = 1;
        float L = 0, gain = 0;
        int st = 0, key = 0;
        // held stays false for one-shot notes, so note-offs pass them by. loop is decided at
        // note-on.
        bool held = false, fwd = true, loop = false;
    };
    Voice vs[32];
    Env env;
    std::shared_ptr<const SampleSource> src;
    double frames = 0;
    float srate = 48000;
    Sampler() { gain.tgt = gain.cur = db_to_gain(v("level")), env.make(v("attack"), v("decay"), v("sustain"), v("release"), rate); }
    void prepare(float r, std::uint32_t c) override {
        base_prepare(r, c);
        set("level", v("level"));
        for (auto& x : vs) x = Voice{};
        gain.cur = gain.tgt;
    }
    void set(std::string_view id, float x) override {
        v.set(id, x);
        env.make(v("attack"), v("decay"), v("sustain"), v("release"), rate);
        gain.tgt = db_to_gain(v("level"));
    }
    void set_sample(std::shared_ptr<const SampleSource> s) {
        // Positions refer to the old sample's frames, so no voice may survive the swap.
        for (auto& x : vs) x = Voice{};
        src = std::move(s);
        frames = src && src->channels() > 0 ? double(src->frames()) : 0;
        srate = src && std::isfinite(src->sample_rate()) && src->sample_rate() > 0 ? src->sample_rate() : rate;
    }
    double frac(std::string_view id) const { return std::clamp(double(v(id)) / 100, 0.0, 1.0); }
    int mode() const {
        const float m = std::round(v("loop_mode"));
        return m == 1 ? 1 : m == 2 ? 2 : 0;
    }
    void apply(const Ev& e) override {
        auto rel = [](Voice& x) {
            x.held = false;
            if (x.st) x.st = 4;
        };
        if (e.kind == 2) {
            // Unlike a note-off, this releases one-shot voices too.
            for (auto& x : vs) rel(x);
            return;
        }
        if (e.kind == 1 || e.vel == 0) {
            for (auto& x : vs)
                if (x.held && x.key == e.key) rel(x);
            return;
        }
        const int vel = std::min(e.vel, 127), key = std::min(e.key, 127);
        const int kl = int(std::round(v("key_low"))), kh = int(std::round(v("key_high")));
        const int vl = std::max(1, int(std::round(v("vel_low")))), vh = std::max(1, int(std::round(v("vel_high"))));
        // The limits may come in either order: key_low 80 with key_high 50 accepts keys 50 to 80.
        // Without a sample frames is 0 and notes are ignored.
        if (vel < std::min(vl, vh) || vel > std::max(vl, vh) || key < std::min(kl, kh) || key > std::max(kl, kh) || frames == 0) return;
        const double root = std::clamp(double(std::round(v("root_note"))), 0.0, 127.0);
        const double d = v("key_track") >= 0.5f ? key - root : 0;
        // Source frames per output sample. An untransposed 44100 Hz sample at 48000 Hz steps by
        // 0.91875; an octave up doubles that.
        double step = std::pow(2.0, (d + v("transpose") + double(v("fine_tune")) / 100) / 12) * srate / rate;
        if (!(step > 0) || !std::isfinite(step)) return;
        step = std::min(step, 256.0);
        const bool one_shot = std::round(v("play_mode")) == 1;
        // In gate mode a repeated key releases its old voice and starts another, so the two
        // overlap. One-shot repeats simply stack.
        if (!one_shot)
            for (auto& x : vs)
                if (x.held && x.key == key) rel(x);
        int pick = -1;
        for (int i = 0; i < 32 && pick < 0; ++i)
            if (!vs[i].st) pick = i;
        if (pick < 0) {
            pick = 0;
            // One-shot voices are never held, so they are stolen before gated notes.
            for (int i = 1; i < 32; ++i)
                if (vs[i].held < vs[pick].held || (vs[i].held == vs[pick].held && vs[i].L < vs[pick].L)) pick = i;
        }
        Voice& x = vs[pick];
        x = Voice{};
        // At 100 percent this is the last frame, not the end, so a note still has one frame to
        // play.
        x.pos = frac("start") * (frames - 1);
        const double a = frac("loop_start") * frames, b = frac("loop_end") * frames;
        // A loop needs at least one frame of length and an end beyond the start position.
        x.loop = mode() != 0 && std::max(a, b) - std::min(a, b) >= 1 && std::max(a, b) > x.pos;
        const float s = float(frac("velocity"));
        x.step = step, x.gain = float(vel) * s / 127 + (1 - s), x.key = key, x.held = !one_shot, x.st = 1;
    }
    float sample() override { return 0; }
    static float read(std::span<const float> d, double pos) {
        const std::size_t i = pos > 0 ? std::size_t(pos) : 0;
        const float t = float(pos - double(i));
        // Neighbours past the end read as 0, while the first frame serves as its own left
        // neighbour.
        auto at = [&](std::size_t k) { return k < d.size() ? d[k] : 0.0f; };
        const float x0 = at(i), xm1 = at(i == 0 ? 0 : i - 1), x1 = at(i + 1), x2 = at(i + 2);
        if (t == 0) return x0;
        // Cubic Hermite interpolation through x0 and x1. It keeps straight lines exact: frames 0,
        // 1, 2, 3 at position 1.5 give 1.5.
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2 * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }
    void process(ChannelBuffers& b, std::size_t n) override {
        // Voices add into the buffer, so it has to be cleared first.
        for (std::size_t c = 0; c < std::min(b.size(), ch); ++c)
            std::fill_n(b[c].begin(), std::min(n, b[c].size()), 0.0f);
        run(b, n, [&](ChannelBuffers& bb, std::size_t m, std::size_t s) {
            // Stepped before the source check so that the level keeps smoothing while no sample is
            // loaded.
            const float G = gain.step();
            if (!src) return;
            // Read anew for every sample, so moving the loop points affects notes already playing.
            const double a = frac("loop_start") * frames, e = frac("loop_end") * frames, ls = std::min(a, e), le = std::max(a, e);
            const bool valid = mode() != 0 && le - ls >= 1;
            for (auto& x : vs) {
                if (!x.st) continue;
                const float L = env.step(x.L, x.st);
                for (std::size_t j = 0; j < m; ++j) {
                    // A mono source feeds every output; otherwise output j reads source channel j
                    // and stays silent if there is none.
                    auto chan = src->channel(src->channels() == 1 ? 0 : j);
                    if (!chan) continue;
                    const float y = read(*chan, x.pos);
                    bb[j][s] += (std::isfinite(y) ? y : 0) * L * x.gain * G;
                }
                x.pos += x.fwd ? x.step : -x.step;
                if (x.loop && valid) {
                    // The overshoot is mirrored: with the loop end at 8000, position 8000.6
                    // becomes 7999.4 and runs backwards. The clamp covers steps longer than the
                    // loop.
                    if (mode() == 2 && x.fwd && x.pos >= le) x.pos = std::max(le - (x.pos - le), ls), x.fwd = false;
                    else if (mode() == 2 && !x.fwd && x.pos <= ls) x.pos = std::min(ls + (ls - x.pos), le), x.fwd = true;
                    else if (mode() == 1 && x.pos >= le) x.pos = ls + std::fmod(x.pos - ls, le - ls);
                } else if (x.pos >= frames || !std::isfinite(x.pos)) x = Voice{};
                // Frees a voice that was running backwards when looping was switched off and has
                // passed the first frame.
                if (!std::isfinite(x.pos) || x.pos < 0) x = Voice{};
            }
        });
    }
};

}  // namespace wavelark::dsp::reference
