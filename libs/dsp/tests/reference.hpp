/*
 * Runs audio through simple models of the processors, one sample at a time and in place. A model
 * keeps its settings in Values; set stores a clamped value and then refreshes the coefficients,
 * targets or delays derived from it. prepare has to come before process, because it sizes the
 * channel state for the sample rate and moves the smoothers onto their targets. process then steps
 * the smoothers once a frame, so the channels of a frame share the same settings. Delays are built
 * on Ring, whose offsets depend on whether a sample is written before or after the read.
 */
#pragma once
// Plain per-sample models of the built-in processors, written from their
// descriptions step by step with no shortcuts (no chunking, no skipped
// stages), for the tests to compare against and for the benchmark to time
// beside the processors. They share only the landed numeric routines and
// filter sections with the library.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp::reference {

// Common interface of the models; the virtual destructor allows deletion through a Model pointer.
// process overwrites the buffers, and leaves alone channels beyond those prepared and frames
// beyond the shortest buffer in use.
struct Model {
    virtual ~Model() = default;
    virtual void prepare(float rate, std::uint32_t channels) = 0;
    virtual void set(std::string_view id, float value) = 0;
    virtual void process(ChannelBuffers& b, std::size_t n) = 0;
};

// The values of a row by id, clamped as set_param stores them.
struct Values {
    // Borrowed from the catalogue, not owned. v runs parallel to row->params, so index i means the
    // same parameter in both.
    const PluginInfo* row;
    std::vector<float> v;
    explicit Values(std::string_view id) : row(builtin_plugin_info(id)) {
        for (const ParamInfo& p : row->params) v.push_back(p.default_value);
    }
    float operator()(std::string_view id) const {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (row->params[i].id == id) return v[i];
        // An id that the row does not have reads as NaN, while set ignores it.
        return NAN;
    }
    void set(std::string_view id, float x) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (row->params[i].id == id) v[i] = row->params[i].clamp(x);
    }
};

inline float fin(float x) { return std::isfinite(x) ? x : 0.0f; }
// Besides NaN and infinity this drops magnitudes up to 1e-25. A decaying feedback loop then
// reaches true zero instead of lingering among subnormal floats, which start below about 1.2e-38
// and can be slow to compute.
inline float flush(float x) { return std::isfinite(x) && std::fabs(x) > 1e-25f ? x : 0.0f; }
inline float tcc(float seconds, float rate) { return time_constant_coef(seconds, rate); }
// log10(0) is minus infinity, so a silent input comes out as silence_db.
inline float db_floor(float m) { return std::max(20.0f * std::log10(m), base::silence_db); }
// Turns decibels of reduction into a gain: 20 gives 0.1. From 144 dB on the gain is exactly 0, and
// a negative reduction is a boost held to 200 dB.
inline float reduction_gain(float r) { return r >= 144.0f ? 0.0f : std::pow(10.0f, std::min(-r, 200.0f) / 20.0f); }
// Smallest power of two not below n, up to 2^26: 486 gives 512, and 0 or 1 gives 1, so a ring
// sized by it is never empty.
inline std::size_t pow2_at_least(std::size_t n) {
    std::size_t p = 1;
    while (p < n && p < (std::size_t{1} << 26)) p *= 2;
    return p;
}

// A smoother stepped as the processors step theirs.
struct Glide {
    // k is the share of the distance left after a step: 0 jumps straight to the target, and 0.5
    // takes 0 towards 1 to 0.5 first.
    float cur = 0, tgt = 0, k = 0;
    float step() {
        if (cur != tgt) {
            const float next = (cur - tgt) * k + tgt;
            // Ends the glide when the move is too small to change the float, or when the rest is
            // within a millionth of |tgt| + 1. Without the first test a slow glide could stop
            // short of its target for good.
            cur = (next == cur || std::fabs(next - tgt) <= (std::fabs(tgt) + 1) * 1e-6f) ? tgt : next;
        }
        return cur;
    }
};

// A ring read "k back" from its write index.
struct Ring {
    // w is the next cell to write, so back(1) is the newest sample and back(size) the oldest. make
    // has to run before put or back, since an empty vector would give a remainder by zero.
    std::vector<float> s;
    std::size_t w = 0;
    void make(std::size_t len) { s.assign(len, 0.0f), w = 0; }
    void put(float x) { s[w] = x, w = (w + 1) % s.size(); }
    // Adding four lengths keeps the unsigned subtraction from wrapping below zero for offsets up
    // to that much.
    float back(std::size_t k) const { return s[(w + s.size() * 4 - k) % s.size()]; }
    float linear(float d) const {
        const float hi = std::max<float>(float(s.size()) - 3, 1);
        // A NaN or infinite delay becomes 1, and the upper limit keeps back(i + 1) inside the
        // ring. A delay of 2.25 gives back(2) plus a quarter of the way to back(3).
        d = std::isfinite(d) ? std::clamp(d, 1.0f, hi) : 1.0f;
        const auto i = std::size_t(d);
        return back(i) + (back(i + 1) - back(i)) * (d - float(i));
    }
    float cubic(float d) const {
        const float hi = std::max<float>(float(s.size()) - 4, 2);
        // The curve needs one neighbour before and two after the read point, hence the minimum of
        // 2 and the limit of size - 4.
        d = std::isfinite(d) ? std::clamp(d, 2.0f, hi) : 2.0f;
        const auto i = std::size_t(d);
        const float t = d - float(i), x0 = back(i), x1 = back(i + 1), xm1 = back(i - 1), x2 = back(i + 2);
        // Cubic through x0 and x1 with slopes taken from the outer neighbours. At t = 0 it gives
        // x0, and at t = 1 the terms cancel to x1, so it stays continuous as i moves on.
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2 * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }
};

inline std::size_t frames_of(const ChannelBuffers& b, std::size_t m, std::size_t n) {
    // Channels may differ in length; the shortest of the first m sets the count. With m = 0, n
    // comes back unchanged.
    for (std::size_t c = 0; c < m; ++c) n = std::min(n, b[c].size());
    return n;
}

// Dynamics.

struct Compressor : Model {
    Values v{"compressor"};
    float rate = 48000, att = 0, rel = 0, red = 0;
    std::vector<BiquadSection> sc;
    std::vector<Ring> la;
    std::size_t d = 0;
    Glide mk, mx;
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        const std::size_t n = std::min<std::size_t>(ch, 64);
        sc.assign(n, BiquadSection{});
        la.assign(n, Ring{});
        // Room for 10 ms whatever the current look-ahead, so set can change d without resizing the
        // ring or losing its audio. At 48000 Hz the length comes to 512.
        for (Ring& l : la) l.make(pow2_at_least(std::size_t(std::ceil(0.01 * rate)) + 2 + 4));
        mk.k = mx.k = tcc(0.02f, rate);
        update();
        // Has to follow update, which sets the targets; otherwise the makeup and mix would fade in
        // from old values.
        red = 0, mk.cur = mk.tgt, mx.cur = mx.tgt;
    }
    void update() {
        att = tcc(v("attack") / 1000, rate), rel = tcc(v("release") / 1000, rate);
        mk.tgt = db_to_gain(v("makeup")), mx.tgt = v("mix") / 100;
        // Replaces the coefficients alone, so the filter memory survives a parameter change.
        for (auto& s : sc) s.c = design_biquad(FilterKind::HighPass, v("sc_hpf_freq"), 0.70710677f, 0, rate);
        // 5 ms at 48000 Hz gives 240 samples. The cap of size - 3 keeps the read at d + 1 within
        // the ring, and the empty case covers set before prepare.
        d = std::min<std::size_t>(la.empty() ? 0 : la[0].s.size() - 3, std::size_t(std::round(v("lookahead") * 0.001f * rate)));
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), la.size());
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            float peak = 0;
            for (std::size_t c = 0; c < m; ++c) {
                float x = fin(b[c][i]);
                if (v("sc_hpf_on") >= 0.5f) x = sc[c].run(x);
                // The loudest channel drives one shared reduction, so the balance between channels
                // does not shift as the gain moves.
                peak = std::max(peak, std::fabs(x));
            }
            const float ratio = v("limiter") >= 0.5f ? 1000 : std::max(v("ratio"), 1.0f);
            const float o = db_floor(peak) - v("threshold"), k = v("knee");
            float t = 0;
            // Inside the knee the reduction grows as a square and meets the straight line at its
            // edge. With ratio 4 and knee 6, o = 3 gives 0.75 * 36 / 12 = 2.25, the same as 3 *
            // 0.75. A knee of nearly 0 is skipped, as it would divide by zero.
            if (k > 0.001f && k >= 2 * std::fabs(o)) t = (1 - 1 / ratio) * (o + k / 2) * (o + k / 2) / (2 * k);
            else if (o > 0) t = o * (1 - 1 / ratio);
            // Attack applies while the reduction grows and release while it shrinks.
            red = (red - t) * (t > red ? att : rel) + t;
            if (!std::isfinite(red)) red = 0;
            const float g = reduction_gain(red), make = mk.step(), mix = mx.step();
            for (std::size_t c = 0; c < m; ++c) {
                la[c].put(fin(b[c][i]));
                // The current sample has just been written and sits at back(1), hence d + 1. The
                // gain comes from the undelayed input, so it starts moving d samples ahead of the
                // peak. The dry part uses the same delayed sample, which keeps dry and wet in
                // step.
                const float del = la[c].back(d + 1);
                b[c][i] = del * (1 - mix) + del * g * make * mix;
            }
        }
    }
};

struct Gate : Model {
    Values v{"expander_gate"};
    float rate = 48000, att = 0, rel = 0, dec = 0, env = 0, red = 0;
    std::size_t ch = 0, hold_len = 0, hold = 0;
    void prepare(float r, std::uint32_t c) override {
        rate = sanitize_sample_rate(r), ch = std::min<std::size_t>(c, 64);
        update();
        env = red = 0, hold = 0;
    }
    void update() {
        att = tcc(v("attack") / 1000, rate), rel = tcc(v("release") / 1000, rate), dec = tcc(0.005f, rate);
        hold_len = std::size_t(v("hold") * 0.001f * rate);
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), ch);
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            float p = 0;
            for (std::size_t c = 0; c < m; ++c) p = std::max(p, std::fabs(fin(b[c][i])));
            // Rises at once to a new peak and then decays with a 5 ms time constant, so the level
            // does not collapse at zero crossings of the waveform.
            env = std::max(p, env * dec);
            const float t = db_floor(env);
            float target = 0;
            if (t >= v("threshold")) hold = hold_len;
            else {
                // Each decibel below the threshold costs ratio - 1 decibels: 10 dB below at ratio
                // 3 asks for 20, limited by the range.
                target = std::min((v("threshold") - t) * (v("ratio") - 1), v("range"));
                if (target <= 0) hold = hold_len;
                // While the hold count lasts, a larger reduction is put off by aiming at the
                // current one. The count is reloaded at or above the threshold, so it measures
                // time since the signal was last loud.
                if (target > red && hold != 0) --hold, target = red;
            }
            // The roles are the reverse of the compressor's: attack is used when the reduction
            // falls and the gate opens, release when it closes.
            red = (red - target) * (target < red ? att : rel) + target;
            if (!std::isfinite(red)) red = 0;
            for (std::size_t c = 0; c < m; ++c) b[c][i] = fin(b[c][i]) * reduction_gain(red);
        }
    }
};

struct DeEsser : Model {
    Values v{"de_esser"};
    float rate = 48000, att = 0, rel = 0, env = 0, D = 0;
    std::vector<BiquadSection> det, shelf;
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        det.assign(std::min<std::size_t>(ch, 64), BiquadSection{});
        shelf = det;
        update();
        env = 0, D = 0;
        // update above still worked with the previous D. Resetting the sections makes the shelves
        // match D = 0, for which shelf_for also returns default coefficients.
        for (auto& s : shelf) s = BiquadSection{};
    }
    BiquadCoeffs shelf_for(float d) const {
        return d < 0.01f ? BiquadCoeffs{} : design_biquad(FilterKind::HighShelf, 0.8f * v("freq"), 0.8f, -d, rate);
    }
    void update() {
        att = tcc(0.0005f, rate), rel = tcc(0.06f, rate);
        for (auto& s : det) s.c = design_biquad(FilterKind::HighPass, v("freq"), 0.70710677f, 0, rate);
        for (auto& s : shelf) s.c = shelf_for(D);
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), det.size());
        n = frames_of(b, m, n);
        // The shelf depth is decided once per 16 samples, while the envelope runs on each one. The
        // groups start afresh at each call, so 40 frames split into 16, 16 and 8, and a comparison
        // needs the same block sizes on both sides.
        for (std::size_t start = 0; start < n; start += 16) {
            const std::size_t end = std::min(n, start + 16);
            for (std::size_t i = start; i < end; ++i) {
                float h = 0;
                for (std::size_t c = 0; c < m; ++c) {
                    b[c][i] = fin(b[c][i]);
                    const float y = det[c].run(b[c][i]);
                    h = std::max(h, std::fabs(y));
                    if (v("listen") >= 0.5f) b[c][i] = y;
                }
                env = (env - h) * (h > env ? att : rel) + h;
                if (!std::isfinite(env)) env = 0;
            }
            const float K = std::min(v("range"), std::max(0.0f, db_floor(env) - v("threshold")));
            // Redesigns the shelf when the depth has moved by more than 0.05 dB, or on a return to
            // 0 so that no small cut is left behind. From 2.00 to 2.04 nothing changes.
            if (std::fabs(K - D) > 0.05f || (D != 0 && K == 0)) {
                D = K;
                for (auto& s : shelf) s.c = shelf_for(D);
            }
            // Runs after the envelope has seen the whole group, so the new depth covers the
            // samples that caused it. In listen mode the buffer already holds the detector signal
            // and the shelf stands still.
            if (v("listen") < 0.5f)
                for (std::size_t c = 0; c < m; ++c)
                    for (std::size_t i = start; i < end; ++i) b[c][i] = shelf[c].run(b[c][i]);
        }
    }
};

// Sized for 20 ms at prepare; a look-ahead change moves L and clears.
struct Maximizer : Model {
    Values v{"maximizer"};
    float rate = 48000, rel = 0, o = 1;
    std::size_t L = 1, pos = 0;
    std::vector<Ring> la;
    std::vector<float> req, avg;
    double sum = 1;
    Glide drive, ceil;
    // Never below 1, because L is used as a divisor, a remainder and a ring offset.
    std::size_t length() const { return std::max<std::size_t>(1, std::size_t(std::round(v("lookahead") * 0.001f * rate))); }
    void clear() {
        for (auto& l : la) std::fill(l.s.begin(), l.s.end(), 0.0f);
        // sum has to equal the total of avg, which is L ones here; the running update in process
        // relies on it.
        req.assign(L, 1.0f), avg.assign(L, 1.0f), sum = double(L), o = 1, pos = 0;
        drive.cur = drive.tgt, ceil.cur = ceil.tgt;
    }
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        // Set before update, which compares length() with L and would otherwise clear for a change
        // that prepare handles itself.
        L = length();
        la.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : la) l.make(pow2_at_least(std::size_t(std::round(0.02f * rate)) + 6));
        drive.k = ceil.k = tcc(0.02f, rate);
        update();
        clear();
    }
    void update() {
        // A threshold of -20 dB drives the input up ten times; the level above the ceiling is then
        // taken off again.
        drive.tgt = std::pow(10.0f, -v("threshold") / 20);
        // The ceiling takes effect at once, with no glide, so the next output sample already obeys
        // it.
        ceil.tgt = ceil.cur = db_to_gain(v("ceiling"));
        rel = tcc(v("release") / 1000, rate);
        if (!la.empty() && length() != L) L = length(), clear();
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), la.size());
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float dr = drive.step(), ce = ceil.step();
            float w = 0;
            for (std::size_t c = 0; c < m; ++c) {
                const float s = fin(b[c][i]) * dr;
                la[c].put(s);
                w = std::max(w, std::fabs(s));
            }
            // Gain that this sample needs to stay under the ceiling: a level of 1 with a ceiling
            // of 0.5 asks for 0.5. Silence takes the 1 branch, so w = 0 is never divided by.
            req[pos] = ce < w ? ce / w : 1;
            const float mn = *std::min_element(req.begin(), req.end());
            // o drops at once to the lowest gain needed in the last L samples and recovers at the
            // release rate, so it never exceeds that minimum.
            o = mn < o ? mn : (o - mn) * rel + mn;
            // The old entry leaves the sum before the next line overwrites it.
            sum += double(o) - double(avg[pos]);
            avg[pos] = o;
            pos = (pos + 1) % L;
            // Adding the entries up again once per lap removes the rounding error that the running
            // sum collects.
            if (pos == 0) {
                sum = 0;
                for (float a : avg) sum += a;
            }
            const float G = std::clamp(float(sum / double(L)), 0.0f, 1.0f);
            // back(L) is the sample written L - 1 frames ago. The L averaged gains are by then no
            // higher than the gain it asked for, so the peak arrives once the ramp is complete.
            // The clamp still matters when the ceiling has dropped in the meantime.
            for (std::size_t c = 0; c < m; ++c) b[c][i] = std::clamp(la[c].back(L) * G, -ce, ce);
        }
    }
};

// The strip chains the models above with the landed seven-band equaliser.
struct ChannelStrip : Model {
    Values v{"channel_strip"};
    Gate gate;
    Compressor comp;
    std::unique_ptr<PluginInstance> eq = std::move(*create_builtin_plugin("eq_7band"));
    Glide in, out;
    std::size_t ch = 0;
    // The tables pair a strip id with the id inside the stage. Stage parameters without an entry,
    // such as the gate's ratio, keep the defaults of the stage's own row.
    static constexpr std::pair<std::string_view, std::string_view> gate_ids[] = {
        {"gate_threshold", "threshold"}, {"gate_range", "range"}, {"gate_release", "release"}};
    static constexpr std::pair<std::string_view, std::string_view> comp_ids[] = {
        {"comp_threshold", "threshold"}, {"comp_ratio", "ratio"}, {"comp_attack", "attack"},
        {"comp_release", "release"}, {"comp_makeup", "makeup"}};
    static constexpr std::pair<std::string_view, std::string_view> eq_ids[] = {
        {"hpf_on", "hpf_on"}, {"hpf_freq", "hpf_freq"}, {"low_gain", "low_shelf_gain"},
        {"low_freq", "low_shelf_freq"}, {"mid_gain", "mid_gain"}, {"mid_freq", "mid_freq"},
        {"mid_q", "mid_q"}, {"high_gain", "high_shelf_gain"}, {"high_freq", "high_shelf_freq"}};
    ChannelStrip() {
        // Sends the strip's defaults down at once, so a stage does not go on using its own default
        // for a parameter that the strip controls.
        for (const ParamInfo& q : v.row->params) forward(q.id);
    }
    void forward(std::string_view id) {
        for (auto [a, b] : gate_ids) if (a == id) gate.set(b, v(id));
        for (auto [a, b] : comp_ids) if (a == id) comp.set(b, v(id));
        for (auto [a, b] : eq_ids) if (a == id) eq->set_param(b, v(id));
        in.tgt = db_to_gain(v("input_gain")), out.tgt = db_to_gain(v("output_gain"));
    }
    void prepare(float r, std::uint32_t c) override {
        ch = std::min<std::size_t>(c, 64);
        gate.prepare(r, c), comp.prepare(r, c), eq->prepare(r, 1024, c);
        in.k = out.k = tcc(0.02f, sanitize_sample_rate(r));
        in.cur = in.tgt, out.cur = out.tgt;
    }
    void set(std::string_view id, float x) override { v.set(id, x), forward(id); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), ch);
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = in.step();
            for (std::size_t c = 0; c < m; ++c) b[c][i] = fin(b[c][i]) * g;
        }
        // The order is gate, compressor, equaliser. A stage that is off is not called, so its
        // envelopes and filters keep their state until it is switched on again.
        if (v("gate_on") >= 0.5f) gate.process(b, n);
        if (v("comp_on") >= 0.5f) comp.process(b, n);
        if (v("eq_on") >= 0.5f) eq->process(b, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = out.step();
            for (std::size_t c = 0; c < m; ++c) b[c][i] *= g;
        }
    }
};

// Modulation.

inline float lfo_inc(float hz, float rate) {
    const float i = hz / rate;
    // Cycles per sample, capped at half a cycle, so one subtraction is enough to wrap the phase.
    return std::isfinite(i) ? std::clamp(i, 0.0f, 0.5f) : 0.0f;
}
inline float lfo_at(float phase, std::size_t c, float offset) {
    float p = phase;
    // Odd channels run ahead by the offset: phase 0.9 with 0.25 becomes 1.15 and wraps to 0.15.
    if (c % 2 == 1) {
        p += offset;
        if (p >= 1) p -= 1;
    }
    return std::sin(2 * std::numbers::pi_v<float> * p);
}

struct ModDelay : Model {
    Values v{"mod_delay"};
    float rate = 48000, a = 0, phase = 0;
    std::vector<Ring> line;
    std::vector<float> lp;
    Glide T, g, mix, P;
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        line.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : line) l.make(pow2_at_least(std::size_t(2.01 * rate) + 12));
        lp.assign(line.size(), 0.0f);
        // The delay time glides more slowly than the gains, because moving a read point through
        // the line bends the pitch.
        T.k = tcc(0.12f, rate), g.k = mix.k = P.k = tcc(0.02f, rate);
        update();
        T.cur = T.tgt, g.cur = g.tgt, mix.cur = mix.tgt, P.cur = P.tgt, phase = 0;
    }
    void update() {
        // Full modulation depth is 5 ms.
        T.tgt = v("time"), g.tgt = v("feedback") / 100, mix.tgt = v("mix") / 100, P.tgt = v("mod_depth") / 100 * 5;
        a = std::exp(-2 * std::numbers::pi_v<float> * v("lpf") / rate);
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), line.size());
        n = frames_of(b, m, n);
        const float inc = lfo_inc(v("mod_rate"), rate);
        for (std::size_t i = 0; i < n; ++i) {
            const float t = T.step(), fb = g.step(), mx = mix.step(), p = P.step();
            phase += inc;
            if (phase >= 1) phase -= 1;
            for (std::size_t c = 0; c < m; ++c) {
                const float x = fin(b[c][i]);
                // The sine swings the delay between t and t + p, never below the set time: 300 ms
                // at full depth moves from 300 to 305.
                float D = (t + (p / 2) * (1 + lfo_at(phase, c, 0.25f))) * 0.001f * rate;
                if (!std::isfinite(D) || D <= 0) D = 0;
                // Reads before this frame's input is written, so an offset of k is k samples
                // behind the current input. Swapping the read and the write would shorten the
                // delay by one sample.
                const float r = line[c].cubic(D);
                lp[c] = flush(r + a * (lp[c] - r));
                line[c].put(flush(lp[c] * fb + x));
                b[c][i] = lp[c] * mx + x * (1 - mx);
            }
        }
    }
};

template <bool Flanger>
struct ChorusFlanger : Model {
    Values v{Flanger ? "flanger" : "chorus"};
    float rate = 48000, phase = 0;
    std::vector<Ring> line;
    std::vector<float> f;
    Glide T, P, g, mix;
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        line.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : line) l.make(pow2_at_least(std::size_t(0.045f * rate) + 12));
        f.assign(line.size(), 0.0f);
        T.k = P.k = g.k = mix.k = tcc(0.03f, rate);
        update();
        T.cur = T.tgt, P.cur = P.tgt, g.cur = g.tgt, mix.cur = mix.tgt, phase = 0;
    }
    void update() { T.tgt = v("delay"), P.tgt = v("depth") / 100, g.tgt = v("feedback") / 100, mix.tgt = v("mix") / 100; }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), line.size());
        n = frames_of(b, m, n);
        const float inc = lfo_inc(v("rate"), rate);
        // A spread of 100 puts the odd channels a quarter cycle ahead, and 0 moves the channels
        // together. The flanger always uses the quarter.
        const float offset = Flanger ? 0.25f : v("spread") / 100 * 0.25f;
        for (std::size_t i = 0; i < n; ++i) {
            const float t = T.step(), p = P.step(), fb = g.step(), mx = mix.step();
            phase += inc;
            if (phase >= 1) phase -= 1;
            for (std::size_t c = 0; c < m; ++c) {
                const float x = fin(b[c][i]), lfo = lfo_at(phase, c, offset);
                // The flanger sweeps down from t to t * (1 - p), held at 0.05 ms or more. The
                // chorus sweeps up from t to t + 6 * p ms.
                const float ms = Flanger ? std::max(0.05f, t * (1 - (1 - lfo) * p * 0.5f)) : t + (lfo + 1) * p * 3;
                // Written before the read, unlike in ModDelay, so the current input is at back(1).
                // The feedback is the output of the previous frame.
                line[c].put(flush(f[c] * fb + x));
                const float r = line[c].cubic(ms * 0.001f * rate);
                f[c] = flush(r);
                b[c][i] = r * mx + x * (1 - mx);
            }
        }
    }
};

struct Phaser : Model {
    Values v{"phaser"};
    float rate = 48000, phase = 0;
    std::vector<std::array<float, 12>> z;
    std::vector<float> f;
    Glide P, g, C, mix;
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        z.assign(std::min<std::size_t>(ch, 64), std::array<float, 12>{});
        f.assign(z.size(), 0.0f);
        P.k = g.k = C.k = mix.k = tcc(0.03f, rate);
        update();
        P.cur = P.tgt, g.cur = g.tgt, C.cur = C.tgt, mix.cur = mix.tgt, phase = 0;
    }
    void update() { P.tgt = v("depth") / 100, g.tgt = v("feedback") / 100, C.tgt = v("center"), mix.tgt = v("mix") / 100; }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), z.size());
        n = frames_of(b, m, n);
        const int idx = int(std::round(v("stages")));
        // Maps the choice index to a number of all-pass stages. z has room for the largest, 12, so
        // a switch needs no resizing.
        const std::size_t stages = idx < 0 ? 2 : idx > 4 ? 6 : std::array<std::size_t, 5>{2, 4, 6, 8, 12}[std::size_t(idx)];
        const float inc = lfo_inc(v("rate"), rate);
        for (std::size_t i = 0; i < n; ++i) {
            const float p = P.step(), fb = g.step(), c0 = C.step(), mx = mix.step();
            phase += inc;
            if (phase >= 1) phase -= 1;
            for (std::size_t c = 0; c < m; ++c) {
                const float x = fin(b[c][i]);
                // The sweep covers two octaves either way at full depth: 1000 Hz moves between 250
                // and 4000. Staying at or below 0.45 of the rate keeps the tangent away from its
                // pole at half the rate.
                const float fc = std::min(0.45f * rate, std::max(20.0f, c0 * std::pow(2.0f, lfo_at(phase, c, 0.25f) * p * 2)));
                const float t = std::tan(std::numbers::pi_v<float> * fc / rate), a = (t - 1) / (t + 1);
                float val = f[c] * fb + x;
                for (std::size_t k = 0; k < stages; ++k) {
                    // One first-order all-pass with a single stored value. y needs the old z, so z
                    // is updated after it.
                    const float y = a * val + z[c][k];
                    z[c][k] = flush(val - a * y);
                    val = y;
                }
                f[c] = flush(val);
                b[c][i] = val * mx + x * (1 - mx);
            }
        }
    }
};

struct PitchShifter : Model {
    Values v{"pitch_shifter"};
    float rate = 48000, W = 2400, phase = 0;
    std::vector<Ring> line;
    Glide pitch, mix;
    void prepare(float r, std::uint32_t ch) override {
        // The window is 50 ms, 2400 samples at 48000 Hz.
        rate = sanitize_sample_rate(r), W = std::max(0.05f * rate, 16.0f);
        line.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : line) l.make(pow2_at_least(std::size_t(W) + 12));
        pitch.k = tcc(0.03f, rate), mix.k = tcc(0.02f, rate);
        update();
        pitch.cur = pitch.tgt, mix.cur = mix.tgt, phase = 0;
    }
    void update() { pitch.tgt = v("semitones") + v("cents") / 100, mix.tgt = v("mix") / 100; }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), line.size());
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float ratio = std::pow(2.0f, pitch.step() / 12), mx = mix.step();
            // An octave up has ratio 2, so the phase falls by 1 / W and the read point gains one
            // sample per frame, giving double speed. floor wraps the phase in both directions.
            phase = phase + (1 - ratio) / W;
            phase -= std::floor(phase);
            // Squared sine and cosine always add up to 1. gA is 0 at phase 0, where head A jumps
            // across the window, and gB is 0 at 0.5, where head B does, so neither jump is heard.
            const float gA = std::pow(std::sin(std::numbers::pi_v<float> * phase), 2.0f), gB = 1 - gA;
            // The dry signal is read from the middle of the window, so it lines up with the
            // average delay of the two heads.
            const float dA = W * phase + 2, dB = W * (phase < 0.5f ? phase + 0.5f : phase - 0.5f) + 2, dD = 0.5f * W + 2;
            for (std::size_t c = 0; c < m; ++c) {
                line[c].put(fin(b[c][i]));
                b[c][i] = (line[c].linear(dB) * gB + line[c].linear(dA) * gA) * mx + line[c].linear(dD) * (1 - mx);
            }
        }
    }
};

// Echo and time shift.

struct Echo : Model {
    Values v{"qel_echo"};
    float rate = 48000;
    struct Side {
        Ring line;
        BiquadSection eq[7];
        float bb = 1;
        Glide d, fb, lvl, dry{1, 1, 0};
    };
    std::vector<Side> side;
    bool eq_on = false, audition = false;
    float pol[2] = {1, 1};
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        // At most two sides exist; further channels pass through untouched.
        side.assign(std::min<std::uint32_t>(ch, 2), Side{});
        for (Side& s : side) {
            s.line.make(pow2_at_least(std::size_t(5 * rate) + 12));
            s.d.k = tcc(0.12f, rate), s.fb.k = s.lvl.k = s.dry.k = tcc(0.02f, rate);
        }
        update();
        for (Side& s : side) s.d.cur = s.d.tgt, s.fb.cur = s.fb.tgt, s.lvl.cur = s.lvl.tgt, s.dry.cur = s.dry.tgt;
    }
    void update() {
        const char* suffix[] = {"_l", "_r"};
        const float centres[] = {141.42136f, 282.8427f, 565.6854f, 1131.3708f, 2262.7417f, 4525.4834f, 9050.967f};
        eq_on = false;
        for (std::size_t k = 0; k < 7; ++k)
            eq_on = eq_on || std::fabs(v("eq_" + std::to_string(k + 2)) - v("eq_" + std::to_string(k + 1))) > 0.01f;
        for (std::size_t c = 0; c < side.size(); ++c) {
            const std::string sx = suffix[c];
            Side& s = side[c];
            const float d = v("time" + sx) * 0.001f * rate;
            s.d.tgt = std::isfinite(d) && d > 0 ? d : 0;
            s.fb.tgt = v("feedback" + sx) / 100, s.lvl.tgt = v("level" + sx) / 100, s.dry.tgt = v("dry" + sx) / 100;
            s.bb = std::pow(10.0f, v("eq_1") / 20);
            for (std::size_t k = 0; k < 7; ++k)
                s.eq[k].c = design_biquad(FilterKind::HighShelf, std::min(0.45f * rate, centres[k]), 0.70710677f,
                                          v("eq_" + std::to_string(k + 2)) - v("eq_" + std::to_string(k + 1)), rate);
        }
        pol[0] = v("invert_l") >= 0.5f ? -1 : 1, pol[1] = v("invert_r") >= 0.5f ? -1 : 1;
        audition = std::round(v("law")) == 1;
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    float tap(Side& s, float d, float if_short) {
        // The tap is read before the line receives this frame, so a delay under one sample has to
        // use the current input passed in by the caller.
        if (d < 1) return if_short;
        return s.line.linear(d);
    }
    float echo(Side& s, float t) {
        float e = s.bb * t;
        if (eq_on)
            for (auto& q : s.eq) e = q.run(e);
        return e;
    }
    // The limit of 4 keeps high feedback from growing without bound in the line.
    static float to_line(float x) { return std::isfinite(x) ? flush(std::clamp(x, -4.0f, 4.0f)) : 0.0f; }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), side.size());
        n = frames_of(b, m, n);
        const bool bounce = v("bounce") >= 0.5f && m == 2;
        for (std::size_t i = 0; i < n; ++i) {
            float e[2] = {}, f[2] = {}, lv[2] = {};
            if (!audition) {
                // Both echoes are worked out before either line is written, because bounce feeds
                // each side with the echo of the other.
                for (std::size_t c = 0; c < m; ++c) {
                    const float d = side[c].d.step();
                    e[c] = echo(side[c], tap(side[c], d, fin(b[c][i])));
                }
                for (std::size_t c = 0; c < m; ++c) {
                    Side& s = side[c];
                    const float x = fin(b[c][i]);
                    s.line.put(to_line(x + s.fb.step() * (bounce ? e[1 - c] : e[c])));
                    const float dry = s.dry.step(), lvl = s.lvl.step();
                    b[c][i] = dry * x + pol[c] * lvl * e[c];
                }
            } else {
                for (std::size_t c = 0; c < m; ++c) {
                    Side& s = side[c];
                    const float d = s.d.step(), fb = s.fb.step();
                    lv[c] = s.lvl.step();
                    // In this mode the level scales what enters the line and not what leaves it,
                    // so lowering it lets earlier repeats ring on. The output carries the echo
                    // after the feedback gain.
                    e[c] = echo(s, tap(s, d, lv[c] * fin(b[c][i])));
                    f[c] = fb * e[c];
                }
                for (std::size_t c = 0; c < m; ++c) {
                    Side& s = side[c];
                    const float x = fin(b[c][i]);
                    s.line.put(to_line(lv[c] * x + (bounce ? f[1 - c] : f[c])));
                    b[c][i] = s.dry.step() * x + pol[c] * f[c];
                }
            }
        }
    }
};

struct TimeShift : Model {
    Values v{"time_shift"};
    float rate = 48000;
    std::vector<Ring> line;
    // D is the delay being left, T the one being moved to, and K the frames of crossfade still to
    // run.
    std::size_t D = 0, T = 0, K = 0;
    std::size_t delay() const {
        const float s = v("delay_ms") * 0.001f * rate;
        // The two settings add up: 5 samples and 10 ms at 48000 Hz give 485.
        const float d = std::round(std::max(v("delay_samples"), 0.0f) + (std::isfinite(s) && s > 0 ? s : 0.0f));
        return std::min<std::size_t>(std::size_t(d), line.empty() ? 0 : line[0].s.size() - 5);
    }
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        line.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : line) l.make(pow2_at_least(std::size_t(rate + 10000) + 12));
        D = T = delay(), K = 0;
    }
    void set(std::string_view id, float x) override {
        v.set(id, x);
        const std::size_t N = delay();
        if (N != T) {
            // A change during a fade replaces the target but lets the count run on.
            if (K == 0) K = 256;
            T = N;
        }
    }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), line.size());
        n = frames_of(b, m, n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < m; ++c) {
                line[c].put(fin(b[c][i]));
                if (K > 0) {
                    // At K = 256 the weight of the new delay is 0 and the old one is heard alone;
                    // at K = 1 it is 255 / 256. K drops once per frame, outside the channel loop,
                    // so the channels fade together.
                    const float mm = 1 - float(K) / 256;
                    b[c][i] = line[c].back(T + 1) * mm + line[c].back(D + 1) * (1 - mm);
                } else {
                    b[c][i] = line[c].back(T + 1);
                }
            }
            if (K > 0 && --K == 0) D = T;
        }
    }
};

// Reverbs.

struct Reverb : Model {
    Values v;
    std::array<float, 8> times;
    std::array<float, 4> diff_ms;
    float depth_ms, mod_hz;
    float rate = 48000, damp = 0, phase = 0;
    std::size_t ch = 0;
    Ring pre[2];
    std::vector<float> diff[2][4];
    std::size_t dpos[2][4] = {};
    Ring line[8];
    float ds[8] = {}, gain[8] = {};
    BiquadSection low[2];
    Glide mix, size, pd, width;
    explicit Reverb(bool plate) : v(plate ? "plate_reverb" : "room_reverb") {
        if (plate) {
            times = {13.71f, 17.93f, 21.07f, 24.73f, 28.31f, 32.89f, 36.13f, 40.31f};
            diff_ms = {3.13f, 4.27f, 7.93f, 11.29f}, depth_ms = 0.4f, mod_hz = 1.1f;
        } else {
            times = {23.13f, 27.71f, 31.87f, 36.29f, 41.33f, 45.67f, 51.09f, 56.93f};
            diff_ms = {4.71f, 3.59f, 12.73f, 9.31f}, depth_ms = 0.25f, mod_hz = 0.7f;
        }
    }
    void prepare(float r, std::uint32_t c) override {
        rate = sanitize_sample_rate(r), ch = std::min<std::size_t>(c, 64);
        for (auto& p : pre) p.make(pow2_at_least(std::size_t(0.25f * rate) + 8));
        for (std::size_t k = 0; k < 4; ++k) {
            diff[0][k].assign(std::max<std::size_t>(1, std::size_t(diff_ms[k] * 0.001f * rate)), 0.0f);
            // The second side's diffusers are about 7% longer, so the two sides do not smear the
            // sound alike.
            diff[1][k].assign(std::max<std::size_t>(1, std::size_t(diff_ms[k] * 1.071f * 0.001f * rate)), 0.0f);
            dpos[0][k] = dpos[1][k] = 0;
        }
        const float depth = depth_ms * 0.001f * rate;
        // 1.6 is the largest size factor, 0.35 + 1.25 at size 100, so turning the size up needs no
        // new memory.
        for (std::size_t l = 0; l < 8; ++l) line[l].make(pow2_at_least(std::size_t(times[l] * 1.6f * 0.001f * rate + depth + 4) + 4));
        mix.k = width.k = tcc(0.03f, rate), size.k = tcc(0.2f, rate), pd.k = tcc(0.1f, rate);
        update();
        mix.cur = mix.tgt, size.cur = size.tgt, pd.cur = pd.tgt, width.cur = width.tgt;
        for (auto& d : ds) d = 0;
        for (auto& s : low) s.clear();
        // update already called this, but with the size.cur from before the snap, so the gains
        // have to be worked out again.
        gains();
        phase = 0;
    }
    void gains() {
        for (std::size_t l = 0; l < 8; ++l)
            gain[l] = std::min(std::pow(10.0f, -3 * times[l] * size.cur * 0.001f / std::max(v("decay"), 0.05f)), 0.9999f);
    }
    void update() {
        mix.tgt = v("mix") / 100, pd.tgt = v("pre_delay"), size.tgt = 0.35f + 1.25f * v("size") / 100, width.tgt = v("width") / 100;
        for (auto& s : low) s.c = design_biquad(FilterKind::HighPass, v("low_cut"), 0.70710677f, 0, rate);
        damp = std::exp(-2 * std::numbers::pi_v<float> * v("damping") / rate);
        gains();
    }
    void set(std::string_view id, float x) override { v.set(id, x), update(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        const std::size_t m = std::min(b.size(), ch);
        n = frames_of(b, m, n);
        if (m == 0) return;
        if (size.cur != size.tgt) {
            // Covers n single steps in one go by raising the coefficient to the power n, so line
            // lengths hold still within a call and move between calls.
            const float next = size.tgt + (size.cur - size.tgt) * float(std::pow(double(size.k), double(n)));
            size.cur = (next == size.cur || std::fabs(next - size.tgt) <= (std::fabs(size.tgt) + 1) * 1e-6f) ? size.tgt : next;
            gains();
        }
        float base[8];
        for (std::size_t l = 0; l < 8; ++l) base[l] = std::max(times[l] * size.cur * 0.001f * rate, 0.0f);
        const float depth = depth_ms * 0.001f * rate, step = mod_hz / rate, g = v("diffusion") * 0.7f / 100;
        for (std::size_t i = 0; i < n; ++i) {
            float in[2] = {fin(b[0][i]), m >= 2 ? fin(b[1][i]) : fin(b[0][i])};
            const float C = std::max(pd.step() * 0.001f * rate, 0.0f);
            float dif[2];
            for (int s = 0; s < 2; ++s) {
                pre[s].put(in[s]);
                // The input was written just above and sits at back(1), so a pre-delay under one
                // sample takes it directly.
                float x = C >= 1 ? pre[s].linear(C) : in[s];
                for (int k = 0; k < 4; ++k) {
                    float& cell = diff[s][k][dpos[s][k]];
                    // All-pass diffuser: the cell holds the value from one buffer length ago, and
                    // it must be read before w replaces it.
                    const float val = cell, w = x + g * val;
                    cell = flush(w);
                    dpos[s][k] = (dpos[s][k] + 1) % diff[s][k].size();
                    x = val - g * w;
                }
                dif[s] = x;
            }
            phase += step;
            if (phase >= 1) phase -= 1;
            const float phi = 2 * std::numbers::pi_v<float> * phase;
            // The odd lines move a quarter cycle apart, while the even ones stay at base + depth.
            const float mod[8] = {0, std::sin(phi), 0, std::cos(phi), 0, -std::sin(phi), 0, -std::cos(phi)};
            float mm[8], y[8];
            for (std::size_t l = 0; l < 8; ++l) {
                mm[l] = line[l].linear(base[l] + (1 + mod[l]) * depth);
                ds[l] = flush(mm[l] + (ds[l] - mm[l]) * damp);
                y[l] = gain[l] * ds[l];
            }
            // Rows of the Sylvester Hadamard matrix: sign of popcount(l & k).
            for (std::size_t l = 0; l < 8; ++l) {
                float a = 0, bb = 0;
                for (std::size_t k = 0; k < 4; ++k) a += (__builtin_popcount(unsigned(l & k)) % 2 ? -1.0f : 1.0f) * y[k];
                for (std::size_t k = 4; k < 8; ++k) bb += (__builtin_popcount(unsigned(l & k)) % 2 ? -1.0f : 1.0f) * y[k];
                // Scaling by 1 / sqrt(8) makes the matrix keep energy, so the decay comes from
                // gain and damping alone. The lines were all read in the loop above, before this
                // first write.
                line[l].put(flush(0.5f * dif[l % 2] + 0.35355338f * (a + bb)));
            }
            const float left = low[0].run(0.4f * (mm[0] - mm[2] + mm[4] - mm[6]));
            const float right = low[1].run(0.4f * (mm[1] - mm[3] + mm[5] - mm[7]));
            const float w = width.step(), mx = mix.step();
            // Width scales the difference between the sides: 0 makes both equal to mid, and 1
            // leaves them as they are.
            const float mid = (left + right) / 2, side = (left - right) / 2 * w;
            if (m == 1) {
                b[0][i] = (1 - mx) * in[0] + mx * mid;
                continue;
            }
            // Channels past the second repeat the pattern, even ones taking the left output and
            // odd ones the right, with their own dry signal.
            for (std::size_t c = 0; c < m; ++c) b[c][i] = (c % 2 == 0 ? mid + side : mid - side) * mx + fin(b[c][i]) * (1 - mx);
        }
    }
};

}  // namespace wavelark::dsp::reference
