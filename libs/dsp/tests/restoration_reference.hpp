/*
 * Reference versions of the noise reduction and the hum removal, computed one sample at a time,
 * against which the processors are compared. Both look their parameters up by name and work in
 * place on the channel buffers. prepare must run before process, because it sizes the state of
 * each channel. NoiseReduction collects a hop of input, then takes the last N samples through a
 * windowed transform, a gain per bin and overlap-add. Dehum runs every sample through up to ten
 * notches in series.
 */
#pragma once
// Plain per-sample models of the noise reduction (on a double-precision
// radix-2 transform of its own) and of the hum removal notches.

#include <complex>
#include <optional>

#include "reference.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::dsp::reference {

// In place, unnormalised; sign -1 forward, +1 inverse.
inline void fft_double(std::vector<std::complex<double>>& a, int sign) {
    // The length must be a power of two. This loop puts the entries in bit-reversed order, and i <
    // j swaps each pair once: for n = 8, entry 1 trades with entry 4.
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, sign * 2 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v, a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct NoiseReduction : Model {
    Values v{"qel_noise_reduction"};
    // Set before prepare, which turns it into the noise power per bin. With no print the signal is
    // only delayed.
    std::optional<qel_dsp::NoisePrint> print;
    float rate = 48000;
    std::size_t N = 2048, hop = 512;
    std::vector<double> w;
    std::vector<float> noise;
    struct Ch {
        std::vector<float> in, out, snr, g, s;
        std::size_t pos = 0;
    };
    std::vector<Ch> chans;
    void prepare(float r, std::uint32_t c) override {
        rate = std::min(sanitize_sample_rate(r), 768000.0f);
        // The smallest power of two from 256 that spans 40 ms, capped at 16384: 48 kHz needs 1920
        // samples and gets 2048.
        N = 256;
        while (N < 16384 && double(N) < 0.04 * rate) N *= 2;
        hop = N / 4;
        w.resize(N);
        // Square root of a Hann window, applied before and after the transform, so the product is
        // a Hann whose copies a quarter frame apart sum to 2.
        for (std::size_t k = 0; k < N; ++k) w[k] = std::sqrt(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(N)));
        chans.assign(std::max<std::size_t>(1, std::min<std::size_t>(c, 64)), Ch{});
        for (Ch& ch : chans)
            ch.in.assign(N, 0), ch.out.assign(N, 0), ch.snr.assign(N / 2 + 1, 1), ch.g = ch.snr, ch.s = ch.snr;
        noise.assign(N / 2 + 1, 0);
        if (print) print->spectrum_for(rate, N, noise);
    }
    void set(std::string_view id, float x) override { v.set(id, x); }
    void frame(Ch& ch) {
        // floor is an amplitude (20 dB gives 0.1), while nf scales noise power, by 0.25 dB per
        // unit of sensitivity.
        const float floor = std::pow(10.0f, -v("reduce_db") / 20), amount = v("amount") / 100,
                    nf = std::pow(10.0f, 0.025f * v("sensitivity")), h = v("smoothing") / 100 / 2;
        const float alpha = 0.95f + 0.04f * h, att = std::exp(-float(hop) / (0.005f * rate)),
                    rel = std::exp(-float(hop) / ((0.02f + 0.13f * h) * rate));
        // Smoothing of 50 or more averages each bin with its neighbours, weighted 1, 2, 1. At the
        // edges den counts just the bins that exist.
        const int W = v("smoothing") / 100 >= 0.5f ? 1 : 0;
        const bool only = v("noise_only") >= 0.5f;
        for (std::size_t k = 0; k + hop < N; ++k) ch.out[k] = ch.out[k + hop];
        for (std::size_t k = N - hop; k < N; ++k) ch.out[k] = 0;
        std::vector<std::complex<double>> X(N);
        for (std::size_t k = 0; k < N; ++k) X[k] = double(ch.in[k] * float(w[k]));
        fft_double(X, -1);
        if (print) {
            std::vector<float> gam(N / 2 + 1), G(N / 2 + 1);
            for (std::size_t k = 0; k <= N / 2; ++k) gam[k] = float(std::norm(X[k])) / (noise[k] * nf + 1e-20f);
            for (std::size_t l = 0; l <= N / 2; ++l) {
                float num = 0, den = 0;
                for (int d = -W; d <= W; ++d) {
                    const long k = long(l) + d;
                    if (k < 0 || k > long(N / 2)) continue;
                    num += float(W + 1 - std::abs(d)) * gam[std::size_t(k)], den += float(W + 1 - std::abs(d));
                }
                G[l] = num / den;
            }
            for (std::size_t l = 0; l <= N / 2; ++l) {
                // Mixes the excess of this frame with the estimate left by the previous one, so g
                // and snr must be read here before they are overwritten below.
                const float xi = std::max(std::max(G[l] - 1, 0.0f) * (1 - alpha) + alpha * ch.g[l] * ch.g[l] * ch.snr[l], 1e-4f);
                const float g = xi / (xi + 1);
                ch.g[l] = g, ch.snr[l] = G[l];
                const float P = g * g * G[l] / (g * g * G[l] + 1);
                // The signal presence s rises with the 5 ms constant and falls with the slower
                // release, which keeps tails from being cut.
                const float c = ch.s[l] < P ? att : rel;
                ch.s[l] = (1 - c) * P + c * ch.s[l];
                // At s = 1 the bin passes whole; at s = 0 and full amount it drops to floor. With
                // amount 0.7 and floor 0.1 it drops to 0.37.
                const float bin = 1 - amount * (1 - floor) * (1 - ch.s[l]);
                const double f = only ? 1 - bin : bin;
                X[l] *= f;
                // The mirrored bin gets the same gain to keep the output real. Bins 0 and N / 2
                // have no separate mirror.
                if (l > 0 && l < N / 2) X[N - l] *= f;
            }
        } else if (only) {
            std::fill(X.begin(), X.end(), 0.0);
        }
        fft_double(X, 1);
        // The division undoes the factor N of the unnormalised transform pair and the 2 of the
        // overlapping windows.
        for (std::size_t k = 0; k < N; ++k) ch.out[k] += float(w[k] * X[k].real() / (2.0 * double(N)));
        for (std::size_t k = 0; k + hop < N; ++k) ch.in[k] = ch.in[k + hop];
        ch.pos = 0;
    }
    void process(ChannelBuffers& b, std::size_t n) override {
        for (std::size_t c = 0; c < std::min(b.size(), chans.size()); ++c) {
            Ch& ch = chans[c];
            for (std::size_t i = 0; i < std::min(n, b[c].size()); ++i) {
                // Read before frame runs, since that shifts out and resets pos. Input enters at
                // the last hop and leaves from the first, a delay of N samples.
                const float y = ch.out[ch.pos];
                ch.in[N - hop + ch.pos] = fin(b[c][i]);
                if (++ch.pos == hop) frame(ch);
                b[c][i] = y;
            }
        }
    }
};

struct Dehum : Model {
    Values v{"qel_dehum"};
    double rate = 48000;
    struct Sec {
        bool on = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    Sec secs[10];
    std::vector<std::array<std::array<double, 2>, 10>> st;
    void prepare(float r, std::uint32_t c) override {
        rate = std::min<double>(sanitize_sample_rate(r), 768000.0);
        st.assign(std::clamp<std::size_t>(c, 1, 64), {});
        design();
    }
    // Redesigning keeps the sections' state.
    void design() {
        const double f = v("freq"), q = v("q");
        const int h = std::clamp(int(std::round(v("harmonics"))), 1, 10);
        for (int k = 1; k <= 10; ++k) {
            const double fk = k * f, wk = 2 * std::numbers::pi * fk / rate, al = std::sin(wk) / (2 * q);
            // A notch at the k-th harmonic, narrower as q grows. Harmonics at or above 0.49 of the
            // rate are switched off, as they come too near half the rate.
            secs[k - 1] = {k <= h && fk < 0.49 * rate, 1 / (1 + al), -2 * std::cos(wk) / (1 + al), 1 / (1 + al),
                           -2 * std::cos(wk) / (1 + al), (1 - al) / (1 + al)};
        }
    }
    void set(std::string_view id, float x) override { v.set(id, x), design(); }
    void process(ChannelBuffers& b, std::size_t n) override {
        for (std::size_t c = 0; c < std::min(b.size(), st.size()); ++c)
            for (std::size_t i = 0; i < std::min(n, b[c].size()); ++i) {
                const double x = fin(b[c][i]);
                double y = x;
                for (std::size_t j = 0; j < 10; ++j) {
                    if (!secs[j].on) continue;
                    const Sec& s = secs[j];
                    auto& z = st[c][j];
                    const double o = s.b0 * y + z[0];
                    // z[0] takes the old z[1], so it must be updated first.
                    z[0] = s.b1 * y - s.a1 * o + z[1], z[1] = s.b2 * y - s.a2 * o;
                    // Tiny leftovers are zeroed so that a decaying state doesn't linger in
                    // denormal numbers.
                    for (double& q : z)
                        if (std::fabs(q) < 1e-30) q = 0;
                    y = o;
                }
                // hum_only gives what the notches took out, so the two modes add up to the input.
                b[c][i] = float(v("hum_only") >= 0.5f ? x - y : y);
            }
    }
};

}  // namespace wavelark::dsp::reference
