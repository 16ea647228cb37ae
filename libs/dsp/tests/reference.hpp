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

namespace wavelark::dsp::reference {

struct Model {
    virtual ~Model() = default;
    virtual void prepare(float rate, std::uint32_t channels) = 0;
    virtual void set(std::string_view id, float value) = 0;
    virtual void process(ChannelBuffers& b, std::size_t n) = 0;
};

// The values of a row by id, clamped as set_param stores them.
struct Values {
    const PluginInfo* row;
    std::vector<float> v;
    explicit Values(std::string_view id) : row(builtin_plugin_info(id)) {
        for (const ParamInfo& p : row->params) v.push_back(p.default_value);
    }
    float operator()(std::string_view id) const {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (row->params[i].id == id) return v[i];
        return NAN;
    }
    void set(std::string_view id, float x) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (row->params[i].id == id) v[i] = row->params[i].clamp(x);
    }
};

inline float fin(float x) { return std::isfinite(x) ? x : 0.0f; }
inline float flush(float x) { return std::isfinite(x) && std::fabs(x) > 1e-25f ? x : 0.0f; }
inline float tcc(float seconds, float rate) { return time_constant_coef(seconds, rate); }
inline float db_floor(float m) { return std::max(20.0f * std::log10(m), -144.0f); }
inline float reduction_gain(float r) { return r >= 144.0f ? 0.0f : std::pow(10.0f, std::min(-r, 200.0f) / 20.0f); }
inline std::size_t pow2_at_least(std::size_t n) {
    std::size_t p = 1;
    while (p < n && p < (std::size_t{1} << 26)) p *= 2;
    return p;
}

// A smoother stepped as the processors step theirs.
struct Glide {
    float cur = 0, tgt = 0, k = 0;
    float step() {
        if (cur != tgt) {
            const float next = (cur - tgt) * k + tgt;
            cur = (next == cur || std::fabs(next - tgt) <= (std::fabs(tgt) + 1) * 1e-6f) ? tgt : next;
        }
        return cur;
    }
};

// A ring read "k back" from its write index.
struct Ring {
    std::vector<float> s;
    std::size_t w = 0;
    void make(std::size_t len) { s.assign(len, 0.0f), w = 0; }
    void put(float x) { s[w] = x, w = (w + 1) % s.size(); }
    float back(std::size_t k) const { return s[(w + s.size() * 4 - k) % s.size()]; }
    float linear(float d) const {
        const float hi = std::max<float>(float(s.size()) - 3, 1);
        d = std::isfinite(d) ? std::clamp(d, 1.0f, hi) : 1.0f;
        const auto i = std::size_t(d);
        return back(i) + (back(i + 1) - back(i)) * (d - float(i));
    }
    float cubic(float d) const {
        const float hi = std::max<float>(float(s.size()) - 4, 2);
        d = std::isfinite(d) ? std::clamp(d, 2.0f, hi) : 2.0f;
        const auto i = std::size_t(d);
        const float t = d - float(i), x0 = back(i), x1 = back(i + 1), xm1 = back(i - 1), x2 = back(i + 2);
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2 * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }
};

inline std::size_t frames_of(const ChannelBuffers& b, std::size_t m, std::size_t n) {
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
        for (Ring& l : la) l.make(pow2_at_least(std::size_t(std::ceil(0.01 * rate)) + 2 + 4));
        mk.k = mx.k = tcc(0.02f, rate);
        update();
        red = 0, mk.cur = mk.tgt, mx.cur = mx.tgt;
    }
    void update() {
        att = tcc(v("attack") / 1000, rate), rel = tcc(v("release") / 1000, rate);
        mk.tgt = db_to_gain(v("makeup")), mx.tgt = v("mix") / 100;
        for (auto& s : sc) s.c = design_biquad(FilterKind::HighPass, v("sc_hpf_freq"), 0.70710677f, 0, rate);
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
                peak = std::max(peak, std::fabs(x));
            }
            const float ratio = v("limiter") >= 0.5f ? 1000 : std::max(v("ratio"), 1.0f);
            const float o = db_floor(peak) - v("threshold"), k = v("knee");
            float t = 0;
            if (k > 0.001f && k >= 2 * std::fabs(o)) t = (1 - 1 / ratio) * (o + k / 2) * (o + k / 2) / (2 * k);
            else if (o > 0) t = o * (1 - 1 / ratio);
            red = (red - t) * (t > red ? att : rel) + t;
            if (!std::isfinite(red)) red = 0;
            const float g = reduction_gain(red), make = mk.step(), mix = mx.step();
            for (std::size_t c = 0; c < m; ++c) {
                la[c].put(fin(b[c][i]));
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
            env = std::max(p, env * dec);
            const float t = db_floor(env);
            float target = 0;
            if (t >= v("threshold")) hold = hold_len;
            else {
                target = std::min((v("threshold") - t) * (v("ratio") - 1), v("range"));
                if (target <= 0) hold = hold_len;
                if (target > red && hold != 0) --hold, target = red;
            }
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
            if (std::fabs(K - D) > 0.05f || (D != 0 && K == 0)) {
                D = K;
                for (auto& s : shelf) s.c = shelf_for(D);
            }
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
    std::size_t length() const { return std::max<std::size_t>(1, std::size_t(std::round(v("lookahead") * 0.001f * rate))); }
    void clear() {
        for (auto& l : la) std::fill(l.s.begin(), l.s.end(), 0.0f);
        req.assign(L, 1.0f), avg.assign(L, 1.0f), sum = double(L), o = 1, pos = 0;
        drive.cur = drive.tgt, ceil.cur = ceil.tgt;
    }
    void prepare(float r, std::uint32_t ch) override {
        rate = sanitize_sample_rate(r);
        L = length();
        la.assign(std::min<std::size_t>(ch, 64), Ring{});
        for (auto& l : la) l.make(pow2_at_least(std::size_t(std::round(0.02f * rate)) + 6));
        drive.k = ceil.k = tcc(0.02f, rate);
        update();
        clear();
    }
    void update() {
        drive.tgt = std::pow(10.0f, -v("threshold") / 20);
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
            req[pos] = ce < w ? ce / w : 1;
            const float mn = *std::min_element(req.begin(), req.end());
            o = mn < o ? mn : (o - mn) * rel + mn;
            sum += double(o) - double(avg[pos]);
            avg[pos] = o;
            pos = (pos + 1) % L;
            if (pos == 0) {
                sum = 0;
                for (float a : avg) sum += a;
            }
            const float G = std::clamp(float(sum / double(L)), 0.0f, 1.0f);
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
        if (v("gate_on") >= 0.5f) gate.process(b, n);
        if (v("comp_on") >= 0.5f) comp.process(b, n);
        if (v("eq_on") >= 0.5f) eq->process(b, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = out.step();
            for (std::size_t c = 0; c < m; ++c) b[c][i] *= g;
        }
    }
};

}  // namespace wavelark::dsp::reference
