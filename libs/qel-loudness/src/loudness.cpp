/*
 * Turns loudness arguments into a target, measures audio and brings it to that target with one
 * gain under a limiter. Preset names and single values end in LoudnessTarget::make, which checks
 * the ranges. Peaks between samples come from upsampling blocks by a transform, with pairs of
 * blocks run in parallel. analyze_loudness measures, builds one peak envelope over all channels,
 * then repeats rendering and measuring, adjusting gain and ceiling until the result is close
 * enough or the renderings run out. Each rendering starts from a saved copy of the input, and the
 * caller's channels hold the last one.
 */
#include "wavelark/qel_loudness/loudness.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "wavelark/base/fork_join.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/dsp/loudness_meter.hpp"
#include "wavelark/qel_dsp/fft.hpp"

namespace wavelark::qel_loudness {
namespace {

std::string shortest(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("NaN");
}

std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// An empty result means the value passed; otherwise it holds the message. Infinity and NaN fail
// like values out of range.
std::optional<std::string> check(std::string_view name, float v, float lo, float hi, std::string_view unit,
                                 std::string_view lo_text, std::string_view hi_text) {
    if (std::isfinite(v) && v >= lo && v <= hi) return std::nullopt;
    return "`" + std::string(name) + "` must be between " + std::string(lo_text) + " and " + std::string(hi_text) +
           " " + std::string(unit) + " (got " + shortest(v) + ")";
}

}  // namespace

base::Result<LoudnessTarget> LoudnessTarget::make(float target_lufs, float true_peak_ceiling, float tolerance) {
    if (auto e = check("target_lufs", target_lufs, -40.0f, -5.0f, "LUFS", "-40", "-5")) return base::fail(*e);
    if (auto e = check("true_peak_ceiling", true_peak_ceiling, -12.0f, -0.1f, "dBTP", "-12", "-0.1"))
        return base::fail(*e);
    if (auto e = check("tolerance", tolerance, 0.1f, 2.0f, "LU", "0.1", "2")) return base::fail(*e);
    return LoudnessTarget{target_lufs, true_peak_ceiling, tolerance};
}

// Each separator becomes its own underscore and runs are not merged, so "Facebook / Instagram"
// gives facebook___instagram with three of them, which is why the table has that form. The pointer
// refers to the constant PRESETS array, so it stays valid; an unknown name gives null.
const LoudnessPreset* loudness_preset_by_name(std::string_view text) {
    std::string key;
    for (char c : trim_ascii(text)) {
        if (c == ' ' || c == '-' || c == '/')
            key.push_back('_');
        else
            key.push_back(c);
    }
    key = base::ascii_lower(key);
    struct Alias {
        std::string_view form;
        std::size_t preset;
    };
    // The numbers are positions in PRESETS, so reordering that array means renumbering these.
    static constexpr Alias aliases[] = {
        {"youtube", 0},           {"yt", 0},
        {"podcast", 1},           {"facebook", 2},
        {"fb", 2},                {"ig", 2},
        {"instagram", 2},         {"facebook_ig", 2},
        {"facebook_instagram", 2}, {"facebook___instagram", 2},
        {"ebu_r128", 3},          {"ebu", 3},
        {"r128", 3},              {"ebu_r_128", 3},
        {"broadcast", 3},         {"broadcast_ebu_r128", 3},
        {"atsc_a85", 4},          {"atsc", 4},
        {"a85", 4},               {"atsc_a_85", 4},
        {"broadcast_atsc_a_85", 4},
    };
    for (const Alias& a : aliases)
        if (a.form == key) return &PRESETS[a.preset];
    return nullptr;
}

// The name decides the path: a blank one counts as absent, custom and a lone target share one
// route, off refuses further values, and a preset supplies whatever the caller leaves out.
base::Result<std::optional<LoudnessTarget>> loudness_preset_arg(std::optional<std::string_view> loudness,
                                                                std::optional<float> target_lufs,
                                                                std::optional<float> true_peak_ceiling,
                                                                std::optional<float> tolerance) {
    using Out = std::optional<LoudnessTarget>;
    auto custom = [&]() -> base::Result<Out> {
        if (!target_lufs) return base::fail(std::string("`loudness: custom` needs `target_lufs`"));
        auto t = LoudnessTarget::make(*target_lufs, true_peak_ceiling.value_or(default_ceiling),
                                      tolerance.value_or(default_tolerance));
        if (!t) return std::unexpected(t.error());
        return Out(*t);
    };
    std::optional<std::string_view> name;
    if (loudness) {
        std::string_view trimmed = trim_ascii(*loudness);
        if (!trimmed.empty()) name = trimmed;
    }
    if (!name) {
        if (target_lufs) return custom();
        if (true_peak_ceiling || tolerance)
            return base::fail(std::string("`true_peak_ceiling` and `tolerance` need `loudness` or `target_lufs`"));
        return Out{};
    }
    if (base::eq_ignore_ascii_case(*name, "custom")) return custom();
    if (base::eq_ignore_ascii_case(*name, "off") || base::eq_ignore_ascii_case(*name, "none")) {
        if (target_lufs || true_peak_ceiling || tolerance)
            return base::fail(
                std::string("`loudness: off` takes no `target_lufs`, `true_peak_ceiling` or `tolerance`"));
        return Out{};
    }
    const LoudnessPreset* preset = loudness_preset_by_name(*name);
    if (!preset)
        return base::fail("unknown loudness preset `" + std::string(*name) +
                          "` (use youtube, podcast, facebook, ebu_r128, atsc_a85, custom or off)");
    // The caller's values win one by one: podcast with a target of -18 gives -18, -1 and the
    // default tolerance of 0.5. The mixture goes through the same range checks.
    auto t = LoudnessTarget::make(target_lufs.value_or(preset->target_lufs),
                                  true_peak_ceiling.value_or(preset->true_peak_ceiling),
                                  tolerance.value_or(default_tolerance));
    if (!t) return std::unexpected(t.error());
    return Out(*t);
}

namespace {

// Blocks advance by the hop and carry a margin on both sides: 49152 + 2 * 8192 = 65536. The margin
// holds the samples that are used away from the ends, where the transform wraps round and the
// block is cut off. The larger size is 4 times the smaller.
constexpr std::size_t tp_size = 65536;
constexpr std::size_t tp_up = 262144;
constexpr std::size_t tp_hop = 49152;
constexpr std::size_t tp_margin = 8192;

struct PeakScratch {
    qel_dsp::Fft forward{tp_size, qel_dsp::FftDirection::Forward};
    qel_dsp::Fft inverse{tp_up, qel_dsp::FftDirection::Inverse};
};

// One infinite or NaN sample would spread through the transform to the whole block, and to its
// partner.
float clean(float v) { return std::isfinite(v) ? v : 0.0f; }

// Local peaks of two neighbouring blocks at once: the first block is the real
// part of one transform, the second the imaginary part. Spreading the spectrum
// is linear, so the upsampled blocks come back in the same two parts. Results
// depend only on the fixed pairing, never on threads.
void scan_pair(std::span<const float> x, std::size_t first, PeakScratch& s, float* out0, float* out1) {
    const std::size_t len = x.size();
    const std::size_t second = first + tp_hop;
    auto& fwd = s.forward.buffer;
    auto at = [&](std::size_t start, std::size_t i) {
        std::int64_t pos = std::int64_t(start) - std::int64_t(tp_margin) + std::int64_t(i);
        return (pos >= 0 && std::size_t(pos) < len) ? clean(x[std::size_t(pos)]) : 0.0f;
    };
    const bool two = second < len;
    for (std::size_t i = 0; i < tp_size; ++i) fwd[i] = {at(first, i), two ? at(second, i) : 0.0f};
    s.forward.execute();
    const std::complex<float>* spec = s.forward.buffer.data();
    auto& inv = s.inverse.buffer;
    std::complex<float>* up = inv.data();
    const std::size_t half = tp_size / 2;
    // The bins below the middle stay at the bottom, those above it move to the top, and the gap is
    // zeroed. Every bin must be written, because the buffer still holds the previous result.
    std::copy(spec, spec + half, up);
    std::fill(up + half + 1, up + half + (tp_up - tp_size), std::complex<float>{});
    std::copy(spec + half + 1, spec + tp_size, up + half + 1 + (tp_up - tp_size));
    // The middle bin stands for both the positive and the negative half-rate frequency, so it is
    // shared between the two places; left whole in one of them, it would leak one block into the
    // other.
    up[half] = spec[half] * 0.5f;
    up[half + (tp_up - tp_size)] = spec[half] * 0.5f;
    s.inverse.execute();
    const std::complex<float>* y = s.inverse.buffer.data();
    // Neither direction divides by its size, and the longer inverse adds up only the spectrum of
    // the shorter forward one, so the factor is 1 / 65536 and not 1 / 262144.
    const float scale = 1.0f / float(tp_size);
    // The peak stored for l covers sample l, the three points between it and the next, and sample
    // l + 1. The samples themselves are read from the input, so they carry no rounding error from
    // the transforms.
    auto peaks = [&](std::size_t start, bool imaginary, float* out) {
        std::size_t end = std::min(start + tp_hop, len);
        for (std::size_t l = start; l < end; ++l) {
            float p = std::fabs(clean(x[l]));
            if (l + 1 < len) p = std::max(p, std::fabs(clean(x[l + 1])));
            std::size_t m = (l - start + tp_margin) * 4;
            for (std::size_t k = 1; k < 4; ++k) {
                const float v = imaginary ? y[m + k].imag() : y[m + k].real();
                p = std::max(p, std::fabs(v * scale));
            }
            out[l - start] = p;
        }
    };
    peaks(first, false, out0);
    if (two) peaks(second, true, out1);
}

// Calls back with each block's local peaks; pairs of blocks run in parallel.
template <class Sink>
void scan_channel(std::span<const float> x, Sink&& sink) {
    if (x.empty()) return;
    const std::size_t blocks = (x.size() + tp_hop - 1) / tp_hop;
    const std::size_t pairs = (blocks + 1) / 2;
    tbb::enumerable_thread_specific<PeakScratch> scratch;
    tbb::enumerable_thread_specific<std::vector<float>> peaks([] { return std::vector<float>(2 * tp_hop); });
    const auto job = base::fork_join::marked([&](std::size_t p) {
        auto& out = peaks.local();
        const std::size_t first = 2 * p * tp_hop, second = first + tp_hop;
        scan_pair(x, first, scratch.local(), out.data(), out.data() + tp_hop);
        // The sink runs on several threads at once, for blocks that do not overlap, and must use
        // up the span before it returns: the thread's next pair overwrites it.
        sink(first, std::span<const float>(out.data(), std::min(tp_hop, x.size() - first)));
        if (second < x.size()) sink(second, std::span<const float>(out.data() + tp_hop, std::min(tp_hop, x.size() - second)));
    });
    base::fork_join::before_jobs();
    tbb::parallel_for(std::size_t{0}, pairs, job);
    base::fork_join::after_jobs();
}

}  // namespace

std::vector<float> true_peak_envelope(std::span<const float> channel) {
    std::vector<float> env(channel.size());
    scan_channel(channel, [&](std::size_t start, std::span<const float> p) {
        std::copy(p.begin(), p.end(), env.begin() + std::ptrdiff_t(start));
    });
    return env;
}

// Each thread keeps its own maximum, and as the order of comparison does not matter, the result is
// the same however the work is split. An empty channel gives 0.
float true_peak_of(std::span<const float> channel) {
    tbb::enumerable_thread_specific<float> best(0.0f);
    scan_channel(channel, [&](std::size_t, std::span<const float> p) {
        float& b = best.local();
        for (float v : p) b = std::max(b, v);
    });
    return best.combine([](float a, float b) { return std::max(a, b); });
}

LoudnessMeasurement measure_loudness(std::span<const std::vector<float>> channels, float sample_rate) {
    dsp::LoudnessMeter meter(sample_rate, std::max<std::size_t>(channels.size(), 1));
    std::size_t longest = 0;
    for (const auto& c : channels) longest = std::max(longest, c.size());
    std::vector<float> transform_peaks(channels.size(), 0.0f), sample_peaks(channels.size(), 0.0f);
    // The meter and the transform scans read the same audio and share nothing.
    // The wrappers are made before the fork is marked: the workers read them.
    namespace fj = base::fork_join;
    const auto peaks_job = fj::marked([&](std::size_t c) {
        transform_peaks[c] = true_peak_of(channels[c]);
        float peak = 0.0f;
        for (float v : channels[c])
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
        sample_peaks[c] = peak;
    });
    const auto meter_side = fj::marked([&] { meter.process(channels, longest); });
    const auto peaks_side = fj::marked([&] {
        fj::before_jobs();
        tbb::parallel_for(std::size_t{0}, channels.size(), peaks_job);
        fj::after_jobs();
    });
    fj::before_jobs();
    tbb::parallel_invoke(meter_side, peaks_side);
    fj::after_jobs();
    float transform_peak = 0.0f;
    float sample_peak = 0.0f;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        transform_peak = std::max(transform_peak, transform_peaks[c]);
        sample_peak = std::max(sample_peak, sample_peaks[c]);
    }
    LoudnessMeasurement m;
    m.lufs = meter.integrated();
    m.true_peak_db = std::max(dsp::peak_to_db(meter.true_peak), dsp::peak_to_db(transform_peak));
    m.sample_peak_db = dsp::peak_to_db(sample_peak);
    return m;
}

float apply_gain_limited(std::span<std::vector<float>> output, std::span<const std::vector<float>> input,
                         std::span<const float> env, float gain_db, float ceiling_db, float sample_rate) {
    auto lin = [](float db) -> double {
        if (std::isnan(db) || db <= base::silence_db) return 0.0;
        return base::db_gain(double(std::min(db, base::overflow_cap_db)));
    };
    const double gain = lin(gain_db);
    const double ceiling = lin(ceiling_db);
    const std::size_t n = env.size();
    std::vector<double> r(n, 1.0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        double v = double(env[i]) * gain;
        if (v > 0.0 && v > ceiling) {
            // The factor that brings this position down to the ceiling: a peak of 0.8 at gain 2 is
            // 1.6, and a ceiling of 0.8 needs 0.5. The floor of 1e-6 keeps it above zero even for
            // a ceiling of 0.
            r[i] = std::max(ceiling / v, 1e-6);
            if (r[i] < 1.0) any = true;
        }
    }
    const std::size_t pairs = std::min(output.size(), input.size());
    if (!any) {
        for (std::size_t c = 0; c < pairs; ++c) {
            std::size_t len = std::min(output[c].size(), input[c].size());
            for (std::size_t i = 0; i < len; ++i) output[c][i] = float(double(input[c][i]) * gain);
        }
        return 0.0f;
    }
    const double rate = std::max(double(sample_rate), 1.0);
    const std::size_t k = std::max<std::size_t>(std::size_t(std::floor(0.002 * rate)), 1);
    // A = (k - 1) ones then r; B = running minimum over k; C = running mean of B over k.
    const std::size_t alen = k - 1 + n;
    auto a_at = [&](std::size_t i) { return i < k - 1 ? 1.0 : r[i - (k - 1)]; };
    std::vector<double> b(alen);
    {
        // Sliding-window minimum (monotone deque), windows truncated at the end.
        std::vector<std::size_t> dq(alen);
        // dq holds positions whose values rise from head to tail, so the head is the minimum. Each
        // position is pushed once, which is why alen slots are enough and tail never wraps.
        std::size_t head = 0, tail = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < alen; ++i) {
            std::size_t last = std::min(i + k, alen);
            while (next < last) {
                double v = a_at(next);
                while (tail > head && a_at(dq[tail - 1]) >= v) --tail;
                dq[tail++] = next++;
            }
            while (dq[head] < i) ++head;
            b[i] = a_at(dq[head]);
        }
    }
    std::vector<float> d(n);
    // Running sum of the current window; rounding can drift it above k, hence the cap of 1 on the
    // mean.
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(k, alen); ++i) sum += b[i];
    const double q = std::exp(-1.0 / (0.1 * rate));
    double prev = 1.0, smallest = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Window b[i .. i + k - 1] lies within b since alen = n + k - 1.
        double c = std::min(sum / double(k), 1.0);
        // A fall is followed at once, a rise only in part, with a time constant of 0.1 s. Since di
        // then never passes c, it also stays at or below the factor this position needs.
        double di = c < prev ? c : prev + (1.0 - q) * (c - prev);
        d[i] = float(di);
        prev = di;
        smallest = std::min(smallest, di);
        sum -= b[i];
        if (i + k < alen) sum += b[i + k];
    }
    for (std::size_t c = 0; c < pairs; ++c) {
        std::size_t len = std::min(output[c].size(), input[c].size());
        for (std::size_t i = 0; i < len; ++i) {
            double g = i < n ? gain * double(d[i]) : gain;
            output[c][i] = float(double(input[c][i]) * g);
        }
    }
    double red = base::gain_to_db(smallest, base::silence_db);
    return float(-red);
}

std::optional<LoudnessMatch> analyze_loudness(std::span<std::vector<float>> channels, float sample_rate,
                                              const LoudnessTarget& target) {
    const float t = target.target_lufs, p = target.true_peak_ceiling, tol = target.tolerance;
    std::span<const std::vector<float>> view(channels.data(), channels.size());
    LoudnessMeasurement before = measure_loudness(view, sample_rate);
    if (before.lufs <= -70.0f) return std::nullopt;
    LoudnessMatch result;
    result.target = target;
    result.before = before;
    // Audio that already matches is left as it is, but only when its peak is 0.15 dB under the
    // ceiling, the same mark the search starts from.
    if (std::fabs(before.lufs - t) <= tol && before.true_peak_db <= p - 0.15f) {
        result.after = before;
        result.unchanged = true;
        result.within_tolerance = true;
        return result;
    }
    // Rendering overwrites channels, so without this copy the gains would pile up from one round
    // to the next.
    const std::vector<std::vector<float>> source(channels.begin(), channels.end());
    std::size_t longest = 0;
    for (const auto& c : source) longest = std::max(longest, c.size());
    std::vector<float> local(longest, 0.0f);
    for (const auto& c : source) {
        std::vector<float> e = true_peak_envelope(c);
        for (std::size_t i = 0; i < e.size(); ++i) local[i] = std::max(local[i], e[i]);
    }
    // Each position takes the largest value within 16 on either side.
    std::vector<float> env(longest);
    {
        constexpr std::size_t w = 16;
        // Here the values fall from head to tail, so the head is the maximum: a peak at 100 lifts
        // positions 84 to 116. The test below adds w because i - w would wrap for i < 16.
        std::vector<std::size_t> dq(longest);
        std::size_t head = 0, tail = 0, next = 0;
        for (std::size_t i = 0; i < longest; ++i) {
            std::size_t last = std::min(i + w + 1, longest);
            while (next < last) {
                while (tail > head && local[dq[tail - 1]] <= local[next]) --tail;
                dq[tail++] = next++;
            }
            while (dq[head] + w < i) ++head;
            env[i] = local[dq[head]];
        }
    }

    // The search aims closer than the tolerance it is judged by: a tolerance of 0.5 gives 0.1, and
    // 0.1 gives 0.02.
    const float acceptance = std::min(0.1f, std::max(0.02f, 0.2f * tol));
    float g = std::clamp(t - before.lufs, -80.0f, 80.0f);
    float c = p - 0.15f;
    struct Trial {
        float gain, ceiling, reduction;
        LoudnessMeasurement m;
        float error;
    };
    std::optional<Trial> best, previous;
    std::uint32_t renderings = 0;
    float last_gain = 0, last_ceiling = 0, last_reduction = 0;
    LoudnessMeasurement last_m;
    auto render = [&](float gain, float ceiling) {
        last_reduction = apply_gain_limited(channels, source, env, gain, ceiling, sample_rate);
        last_m = measure_loudness(view, sample_rate);
        last_gain = gain;
        last_ceiling = ceiling;
    };
    constexpr std::uint32_t max_renderings = 12;
    while (renderings < max_renderings) {
        render(g, c);
        ++renderings;
        bool lowered = false;
        bool incomplete = false;
        while (last_m.true_peak_db > p - 0.1f) {
            if (renderings >= max_renderings) {
                incomplete = true;
                break;
            }
            // The ceiling drops by the overshoot and a little more: with p = -1, a peak of -0.95
            // under a ceiling of -1.15 moves it by 0.20 + 0.02 to -1.37. It is not raised again,
            // so later gains start from the lower value.
            c -= std::max(last_m.true_peak_db - (p - 0.15f), 0.0f) + 0.02f;
            lowered = true;
            render(g, c);
            ++renderings;
        }
        if (incomplete) break;
        Trial trial{g, c, last_reduction, last_m, std::fabs(t - last_m.lufs)};
        if (!best || trial.error < best->error) best = trial;
        if (trial.error <= acceptance) break;
        // Under limiting, loudness can rise by less than the gain. If 2 dB more gave 1 LU more,
        // the slope is 0.5 and a missing 1 LU asks for 2 dB. A round that lowered the ceiling is
        // not comparable with the previous one and falls back to a slope of 1.
        float slope = 1.0f;
        if (previous && !lowered && std::fabs(g - previous->gain) > 0.001f)
            slope = std::clamp((last_m.lufs - previous->m.lufs) / (g - previous->gain), 0.05f, 1.0f);
        previous = trial;
        float step = std::clamp((t - last_m.lufs) / slope, -24.0f, 24.0f);
        g = std::clamp(g + step, -80.0f, 80.0f);
    }
    // The last rendering need not be the best, so the best is rendered again to make the channels
    // and the reported figures agree. This run is not counted in renderings. With no best, the
    // last rendering stays.
    if (best && (best->gain != last_gain || best->ceiling != last_ceiling)) render(best->gain, best->ceiling);
    result.after = last_m;
    result.gain_db = last_gain;
    result.limiter_reduction_db = last_reduction;
    result.renderings = renderings;
    result.unchanged = false;
    // Judged by the caller's full tolerance and ceiling. When this is false, the channels have
    // still been changed.
    result.within_tolerance = std::fabs(last_m.lufs - t) <= tol && last_m.true_peak_db <= p;
    return result;
}

}  // namespace wavelark::qel_loudness
