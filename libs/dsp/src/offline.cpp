#include "wavelark/dsp/offline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>

#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp {

namespace {

constexpr int kernel_steps = 512;  // table points per input sample
constexpr double kaiser_beta = 9.0;

std::string too_long_text(std::uint64_t length) {
    return "resampled audio would be " + std::to_string(length) + " samples long, more than the limit of " +
           std::to_string(max_resampled_length) + " per channel";
}

double bessel_i0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 63; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

struct Kernel {
    double cutoff = 1.0;
    double half_width = 32.0;
    std::vector<float> table;
    // The same table by phase: entry j = r + 512 m sits at r * rows + m, with
    // its step to the next entry beside it, so the taps of one output (whose
    // distances differ by whole samples) read contiguous memory.
    std::size_t rows = 0;
    std::vector<float> by_phase;
    std::vector<float> step_by_phase;
};

Kernel make_kernel(double ratio) {
    Kernel k;
    k.cutoff = std::clamp(ratio < 1.0 ? 0.94 * ratio : 0.97, 0.01, 1.0);
    k.half_width = 32.0 / k.cutoff;
    const double i0_beta = bessel_i0(kaiser_beta);
    const auto size = static_cast<std::size_t>(std::ceil(k.half_width * kernel_steps)) + 2;
    k.table.resize(size);
    for (std::size_t j = 0; j < size; ++j) {
        const double t = static_cast<double>(j) / kernel_steps;
        const double c = t / k.half_width;
        if (c >= 1.0) {
            k.table[j] = 0.0f;
            continue;
        }
        const double x = std::numbers::pi * k.cutoff * t;
        const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
        const double w = bessel_i0(kaiser_beta * std::sqrt(std::max(0.0, 1.0 - c * c))) / i0_beta;
        k.table[j] = static_cast<float>(k.cutoff * s * w);
    }
    k.rows = size / kernel_steps + 1;
    k.by_phase.assign(k.rows * kernel_steps, 0.0f);
    k.step_by_phase.assign(k.rows * kernel_steps, 0.0f);
    for (std::size_t j = 0; j + 1 < size; ++j) {
        const std::size_t at = (j % kernel_steps) * k.rows + j / kernel_steps;
        k.by_phase[at] = k.table[j];
        k.step_by_phase[at] = k.table[j + 1] - k.table[j];
    }
    return k;
}

// Kernel value of a tap at distance |p - k| input samples.
inline float kernel_at(const Kernel& k, double p, std::int64_t t) {
    const double d = std::fabs(p - static_cast<double>(t)) * kernel_steps;
    const auto j = static_cast<std::size_t>(d);
    const std::size_t size = k.table.size();
    if (j + 1 < size) return k.table[j] + (k.table[j + 1] - k.table[j]) * static_cast<float>(d - static_cast<double>(j));
    if (j + 1 == size) return k.table[j];
    return 0.0f;
}

// Outputs are computed in groups whose sums run side by side: each sum keeps
// its own tap order, so the result is that of one output at a time, but the
// processor overlaps the independent chains of additions.
constexpr std::size_t group = 4;
constexpr std::size_t max_taps = 6404;  // 2 * hw + 2 at the smallest cutoff

// Outputs [from, to) of one channel, each from its own position i / ratio.
void resample_range(const std::vector<float>& in, const Kernel& k, double ratio, std::vector<float>& out,
                    std::size_t from, std::size_t to) {
    const float* x = in.data();
    const auto len = static_cast<std::int64_t>(in.size());
    const double hw = k.half_width;
    const double fast_from = 2.0 * hw + 2.0;
    std::vector<float> weights(group * max_taps);
    for (std::size_t i0 = from; i0 < to; i0 += group) {
        const std::size_t g_count = std::min(group, to - i0);
        std::int64_t first[group] = {};
        std::size_t taps[group] = {};
        std::size_t common = max_taps;
        for (std::size_t g = 0; g < g_count; ++g) {
            const double p = static_cast<double>(i0 + g) / ratio;
            first[g] = std::max<std::int64_t>(base::trunc_to_i64(std::ceil(p - hw)), 0);
            const std::int64_t last = std::min<std::int64_t>(base::trunc_to_i64(std::floor(p + hw)), len - 1);
            taps[g] = last >= first[g] ? std::min<std::size_t>(static_cast<std::size_t>(last - first[g] + 1), max_taps) : 0;
            common = std::min(common, taps[g]);
            float* w = &weights[g * max_taps];
            if (p < fast_from) {
                for (std::size_t t = 0; t < taps[g]; ++t) w[t] = kernel_at(k, p, first[g] + static_cast<std::int64_t>(t));
                continue;
            }
            // Far enough from the start that p - k is exact for every tap:
            // the taps left of p share one table phase and fraction, and so
            // do those right of it, giving the same values as kernel_at.
            const double whole = std::floor(p);
            const auto fp = static_cast<std::int64_t>(whole);
            const double u = (p - whole) * kernel_steps;
            const double jl = std::floor(u);
            const auto fl = static_cast<float>(u - jl);
            const double c = std::ceil(u);
            const auto fr = static_cast<float>(c - u);
            // Taps up to floor(p): tap first + t lies m = fp - first - t whole
            // samples left of p. Past the end of the channel (last < fp) every
            // tap is a left tap, the nearest still fp - last samples away.
            const std::size_t left = static_cast<std::size_t>(std::min(fp, last) - first[g] + 1);
            const auto top = static_cast<std::size_t>(fp - first[g]);
            const float* tl = &k.by_phase[static_cast<std::size_t>(jl) * k.rows];
            const float* dl = &k.step_by_phase[static_cast<std::size_t>(jl) * k.rows];
            for (std::size_t t = 0; t < left && t < taps[g]; ++t) {
                const std::size_t m = top - t;
                w[t] = tl[m] + dl[m] * fl;
            }
            // Right of p: j = 512 m' - c with m' = k - fp >= 1.
            const std::size_t cr = static_cast<std::size_t>(c);
            const std::size_t phase = cr == 0 ? 0 : kernel_steps - cr;
            const std::size_t base_m = cr == 0 ? 1 : 0;
            const float* tr = &k.by_phase[phase * k.rows];
            const float* dr = &k.step_by_phase[phase * k.rows];
            for (std::size_t t = left; t < taps[g]; ++t) {
                const std::size_t m = t - left + base_m;
                w[t] = tr[m] + dr[m] * fr;
            }
        }
        float sum[group] = {};
        if (g_count == group) {
            const float* w0 = &weights[0];
            const float* w1 = &weights[max_taps];
            const float* w2 = &weights[2 * max_taps];
            const float* w3 = &weights[3 * max_taps];
            const float* x0 = taps[0] > 0 ? x + first[0] : x;
            const float* x1 = taps[1] > 0 ? x + first[1] : x;
            const float* x2 = taps[2] > 0 ? x + first[2] : x;
            const float* x3 = taps[3] > 0 ? x + first[3] : x;
            float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
            for (std::size_t t = 0; t < common; ++t) {
                s0 += w0[t] * x0[t];
                s1 += w1[t] * x1[t];
                s2 += w2[t] * x2[t];
                s3 += w3[t] * x3[t];
            }
            sum[0] = s0;
            sum[1] = s1;
            sum[2] = s2;
            sum[3] = s3;
        } else {
            common = 0;
        }
        for (std::size_t g = 0; g < g_count; ++g) {
            const float* w = &weights[g * max_taps];
            const float* xs = taps[g] > 0 ? x + first[g] : x;
            float s = sum[g];
            for (std::size_t t = common; t < taps[g]; ++t) s += w[t] * xs[t];
            out[i0 + g] = s;
        }
    }
}


// ---- polyphase bank for rational ratios ----

// For a ratio dst/src = L/M in lowest terms, output i = q L + r sits at
// input position q M + r M / L: phase r repeats every L outputs. The bank
// holds, per phase, the kernel's weights for that phase's taps, computed
// once as kernel_at computes them, so an output is one dot product. The
// position is exact here, where i / ratio rounds, so the weights differ
// from the per-output ones in their last bits at most.
struct PhaseBank {
    std::size_t phases = 0;  // L
    std::uint64_t step = 0;  // M
    std::size_t stride = 0;  // floats per phase, a multiple of the lane count
    std::vector<std::int64_t> offset;  // per phase: first tap relative to q M
    std::vector<std::uint32_t> taps;   // per phase
    std::vector<float> weights;        // phases x stride, zero-padded
};

constexpr std::size_t max_bank_phases = 4096;
constexpr std::size_t max_bank_floats = std::size_t{1} << 21;
constexpr std::size_t lanes = 8;

std::optional<PhaseBank> make_bank(const Kernel& k, std::uint32_t src_rate, std::uint32_t dst_rate) {
    const std::uint32_t g = std::gcd(src_rate, dst_rate);
    PhaseBank b;
    b.phases = dst_rate / g;
    b.step = src_rate / g;
    if (b.phases > max_bank_phases) return std::nullopt;
    const double hw = k.half_width;
    std::size_t longest = 0;
    b.offset.resize(b.phases);
    b.taps.resize(b.phases);
    for (std::size_t r = 0; r < b.phases; ++r) {
        const std::uint64_t num = r * b.step;
        const double frac = static_cast<double>(num % b.phases) / static_cast<double>(b.phases);
        const auto whole = static_cast<std::int64_t>(num / b.phases);
        const auto lo = static_cast<std::int64_t>(std::ceil(frac - hw));
        const auto hi = static_cast<std::int64_t>(std::floor(frac + hw));
        b.offset[r] = whole + lo;
        b.taps[r] = static_cast<std::uint32_t>(hi - lo + 1);
        longest = std::max<std::size_t>(longest, b.taps[r]);
    }
    b.stride = (longest + lanes - 1) / lanes * lanes;
    if (b.stride * b.phases > max_bank_floats) return std::nullopt;
    b.weights.assign(b.stride * b.phases, 0.0f);
    for (std::size_t r = 0; r < b.phases; ++r) {
        const double frac = static_cast<double>(r * b.step % b.phases) / static_cast<double>(b.phases);
        const auto lo = static_cast<std::int64_t>(std::ceil(frac - hw));
        float* w = &b.weights[r * b.stride];
        for (std::uint32_t t = 0; t < b.taps[r]; ++t) w[t] = kernel_at(k, frac, lo + static_cast<std::int64_t>(t));
    }
    return b;
}

// Sum of w[t] x[t] over n taps in eight independent lanes, which the
// compiler keeps in vector registers.
inline float dot(const float* w, const float* x, std::size_t n) {
    float acc[lanes] = {};
    std::size_t t = 0;
    for (; t + lanes <= n; t += lanes)
        for (std::size_t l = 0; l < lanes; ++l) acc[l] += w[t + l] * x[t + l];
    for (std::size_t l = 0; t < n; ++t, ++l) acc[l] += w[t] * x[t];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// One channel through the bank. Outputs whose taps reach past either end of
// the channel take the per-output path, so the tapered ends are today's.
void resample_with_bank(const std::vector<float>& in, const Kernel& k, const PhaseBank& b, double ratio,
                        std::vector<float>& out) {
    const auto len = static_cast<std::int64_t>(in.size());
    const std::size_t n = out.size();
    std::size_t edge_from = 0;  // start of a run of outputs for the per-output path
    bool in_edge = false;
    std::size_t q = 0;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t first = static_cast<std::int64_t>(q * b.step) + b.offset[r];
        const bool inside = first >= 0 && first + static_cast<std::int64_t>(b.taps[r]) <= len;
        if (inside) {
            if (in_edge) resample_range(in, k, ratio, out, edge_from, i);
            in_edge = false;
            out[i] = dot(&b.weights[r * b.stride], in.data() + first, b.taps[r]);
        } else if (!in_edge) {
            in_edge = true;
            edge_from = i;
        }
        if (++r == b.phases) {
            r = 0;
            ++q;
        }
    }
    if (in_edge) resample_range(in, k, ratio, out, edge_from, n);
}

}  // namespace

float apply_gain_db(std::span<std::vector<float>> channels, float gain_db) {
    float db = std::isnan(gain_db) ? 0.0f : std::min(gain_db, 96.0f);
    if (db <= base::silence_db) {
        // Written, not multiplied: 0 x inf would leave NaN behind.
        for (auto& c : channels) std::fill(c.begin(), c.end(), 0.0f);
        return 0.0f;
    }
    const float factor = base::db_gain(db);
    for (auto& c : channels)
        for (float& s : c) s *= factor;
    return factor;
}

float normalize_peak(std::span<std::vector<float>> channels, float target_db, bool per_channel) {
    const float db = std::isnan(target_db) ? 0.0f : std::clamp(target_db, base::silence_db, 24.0f);
    const float target = db <= base::silence_db ? 0.0f : base::db_gain(db);
    const auto peak_of = [](const std::vector<float>& c) {
        float peak = 0.0f;
        for (float s : c)
            if (std::isfinite(s)) peak = std::max(peak, std::fabs(s));
        return peak;
    };
    // Scaling to silence writes zeros (0 x inf would leave NaN), and a factor
    // too large for a float (a subnormal peak) is applied in double precision
    // so that zeros stay zeros instead of becoming 0 x inf.
    const auto scale = [target](std::vector<float>& c, float peak) {
        const float f = target / peak;
        if (f == 0.0f) {
            std::fill(c.begin(), c.end(), 0.0f);
        } else if (!std::isfinite(f)) {
            const double wide = static_cast<double>(target) / static_cast<double>(peak);
            for (float& s : c) s = static_cast<float>(static_cast<double>(s) * wide);
        } else {
            for (float& s : c) s *= f;
        }
        return f;
    };
    if (per_channel) {
        for (auto& c : channels) {
            const float peak = peak_of(c);
            if (peak > 0.0f) scale(c, peak);
        }
        return target;
    }
    float peak = 0.0f;
    for (const auto& c : channels) peak = std::max(peak, peak_of(c));
    if (!(peak > 0.0f)) return target;
    float factor = target;
    for (auto& c : channels) factor = scale(c, peak);
    return channels.empty() ? target / peak : factor;
}

base::Result<std::uint64_t> resampled_length(std::uint64_t length, std::uint32_t src_rate, std::uint32_t dst_rate) {
    if (src_rate == dst_rate || src_rate == 0 || dst_rate == 0) return length;  // a plain copy
    const double ratio = static_cast<double>(dst_rate) / static_cast<double>(src_rate);
    const double exact = std::round(static_cast<double>(length) * ratio);
    const std::uint64_t out = base::trunc_to_unsigned<std::uint64_t>(exact);
    if (out > max_resampled_length) return base::fail(too_long_text(out));
    return out;
}

base::Result<ChannelBuffers> resample_channels(std::span<const std::vector<float>> channels, std::uint32_t src_rate,
                                               std::uint32_t dst_rate) {
    if (src_rate == dst_rate || src_rate == 0 || dst_rate == 0)
        return ChannelBuffers(channels.begin(), channels.end());
    const double ratio = static_cast<double>(dst_rate) / static_cast<double>(src_rate);
    ChannelBuffers out;
    out.reserve(channels.size());
    // All lengths are checked before any work, so a failure costs nothing.
    std::vector<std::uint64_t> lengths;
    for (const auto& c : channels) {
        auto n = resampled_length(c.size(), src_rate, dst_rate);
        if (!n) return std::unexpected(n.error());
        lengths.push_back(*n);
    }
    // Integer rates make a rational ratio: one kernel and one polyphase bank
    // serve every channel, unless the bank would be too large.
    const Kernel k = make_kernel(ratio);
    const std::optional<PhaseBank> bank = make_bank(k, src_rate, dst_rate);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (!bank) {
            auto one = resample_to_length(channels.subspan(i, 1), ratio, lengths[i]);
            if (!one) return std::unexpected(one.error());
            out.push_back(std::move(one->front()));
            continue;
        }
        std::vector<float> y;
        (void)base::reserve_large(y, static_cast<std::size_t>(lengths[i]));
        y.resize(static_cast<std::size_t>(lengths[i]));
        resample_with_bank(channels[i], k, *bank, ratio, y);
        out.push_back(std::move(y));
    }
    return out;
}

base::Result<ChannelBuffers> resample_to_length(std::span<const std::vector<float>> channels, double ratio,
                                                std::uint64_t out_length) {
    if (out_length > max_resampled_length) return base::fail(too_long_text(out_length));
    const auto n = static_cast<std::size_t>(out_length);
    ChannelBuffers out(channels.size());
    for (auto& c : out) {
        (void)base::reserve_large(c, n);  // huge pages for long outputs; resize still throws when memory runs out
        c.resize(n);
    }
    if (!(std::isnormal(ratio) && ratio > 0.0)) return out;
    const Kernel k = make_kernel(ratio);
    for (std::size_t c = 0; c < channels.size(); ++c) resample_range(channels[c], k, ratio, out[c], 0, n);
    return out;
}

}  // namespace wavelark::dsp
