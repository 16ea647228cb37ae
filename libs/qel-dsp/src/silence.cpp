/*
 * Finds the pauses in one channel of audio and turns them into sample ranges to cut. A level
 * envelope is built from running sums of squares, frames under a threshold form silent runs, and
 * short bursts between them are absorbed. Runs that last long enough get their edges moved to
 * exact samples, and the kept pause and margin are then left standing at each side. The envelope
 * is returned with the cuts, and level_overview can shrink such an envelope to a chosen number of
 * points.
 */
#include "wavelark/qel_dsp/silence.hpp"

#include <algorithm>
#include <cmath>

#include "wavelark/base/numeric.hpp"
#include "wavelark/qel_dsp/dehum.hpp"

namespace wavelark::qel_dsp {
namespace {

// Rounded half away from zero, saturating; negative and NaN give 0.
std::size_t to_count(double v) {
    if (!(v > 0.0)) return 0;
    v = std::round(v);
    // The constant is 2^64; converting a double that large to a 64-bit integer is undefined, so
    // the cast below must not see it.
    if (v >= 1.8446744073709552e19) return std::size_t(-1);
    return std::size_t(v);
}

double effective(double seconds) { return (std::isfinite(seconds) && seconds > 0.0) ? seconds : 0.0; }

}  // namespace

SilenceResult find_silence(const float* samples, std::size_t length, float sample_rate, const SilenceOptions& options) {
    SilenceResult result;
    LevelEnvelope& env = result.envelope;
    const double rate = dehum_sample_rate(sample_rate);
    env.sample_rate = rate;
    env.length = length;
    // At 48 kHz the hop is 48 samples and the half window 240; the floor of 1 keeps the divisions
    // by hop valid.
    env.hop = std::max<std::size_t>(to_count(0.001 * rate), 1);
    env.half_window = std::max<std::size_t>(to_count(0.01 * rate * 0.5), 1);
    const std::size_t hop = env.hop, half = env.half_window;

    // sums[i] holds the energy of the samples before i, so a window costs one subtraction whatever
    // its width.
    std::vector<double> sums(length + 1, 0.0);
    for (std::size_t i = 0; i < length; ++i) {
        float x = samples[i];
        double v = std::isfinite(x) ? double(x) : 0.0;
        sums[i + 1] = sums[i] + v * v;
    }
    const std::size_t frames = (length + hop - 1) / hop;
    env.levels_db.resize(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        std::size_t c = j * hop + hop / 2;
        std::size_t lo = c > half ? c - half : 0;
        std::size_t hi = std::min(c + half, length);
        float level = -200.0f;
        if (hi > lo) {
            double mean = (sums[hi] - sums[lo]) / double(hi - lo);
            // A mean square of 1e-20 is -200 dB, so quieter windows keep the floor and log10 never
            // sees 0.
            if (mean > 1e-20) level = float(10.0 * std::log10(mean));
        }
        env.levels_db[j] = level;
    }

    const float threshold = std::isfinite(options.threshold_db) ? options.threshold_db : -45.0f;
    std::vector<char> silent(frames);
    for (std::size_t j = 0; j < frames; ++j) silent[j] = env.levels_db[j] < threshold;

    // Short bursts between pauses count as pause.
    const std::size_t min_sound = to_count(effective(options.min_sound) * rate / double(hop));
    for (std::size_t j = 0; j < frames;) {
        if (silent[j]) {
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < frames && !silent[end]) ++end;
        // A burst touching the first or last frame stays sound, because it has no pause on both
        // sides.
        if (j != 0 && end < frames && end - j < min_sound) std::fill(silent.begin() + std::ptrdiff_t(j), silent.begin() + std::ptrdiff_t(end), 1);
        j = end;
    }

    const double min_silence_s = effective(options.min_silence);
    const std::size_t min_frames = std::max<std::size_t>(to_count(min_silence_s * rate / double(hop)), 1);
    std::vector<std::pair<std::size_t, std::size_t>> silences;
    for (std::size_t j = 0; j < frames;) {
        if (!silent[j]) {
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < frames && silent[end]) ++end;
        if (end - j >= min_frames) silences.emplace_back(std::min(length, j * hop), std::min(length, end * hop));
        j = end;
    }

    // Edges refined to the last and first loud samples around them.
    const float amp = float(base::db_gain(std::min(0.0, std::max(-200.0, double(threshold)))));
    auto loud = [&](std::size_t i) { return std::isfinite(samples[i]) && std::fabs(samples[i]) >= amp; };
    // Far enough to cover the whole level window of the neighbouring loud frame. At 48 kHz with
    // loud sound ending at 48000, the first silent frame starts at 48240, and the walk back from
    // 48480 stops at sample 47999, giving a start of 48000.
    const std::size_t reach = hop + half + 1;
    std::vector<std::pair<std::size_t, std::size_t>> refined;
    for (auto [start, end] : silences) {
        if (start != 0) {
            std::size_t from = std::min({end, start + half, length});
            std::size_t down_to = start > reach ? start - reach : 0;
            for (std::size_t i = from; i > down_to; --i) {
                if (loud(i - 1)) {
                    start = i;
                    break;
                }
            }
        }
        if (end < length) {
            std::size_t from = std::max(end > half ? end - half : 0, start);
            std::size_t to = std::min(length, end + reach);
            for (std::size_t i = from; i < to; ++i) {
                if (loud(i)) {
                    end = i;
                    break;
                }
            }
        } else {
            end = length;
        }
        if (start < end) refined.emplace_back(start, end);
    }

    const std::size_t keep = to_count(effective(options.keep_pause) * rate);
    const std::size_t guard = to_count(effective(options.margin) * rate);
    const std::size_t lead = std::max(keep / 2, guard);
    // The second half takes the odd sample, so both halves add up to keep; the margin wins where
    // it is larger.
    const std::size_t trail = std::max(keep - keep / 2, guard);
    for (auto [start, end] : refined) {
        std::size_t limit = end > trail ? end - trail : 0;
        // A pause at the start loses everything up to the trailing part, one at the end everything
        // after the leading part, and a signal that is silent throughout gets no cut.
        if (start != 0) {
            std::size_t begin = start + lead;
            if (end >= length) {
                if (begin < length) result.cuts.emplace_back(begin, length);
            } else if (begin < limit) {
                result.cuts.emplace_back(begin, limit);
            }
        } else if (end < length && limit != 0) {
            result.cuts.emplace_back(0, limit);
        }
    }
    return result;
}

std::vector<float> level_overview(const LevelEnvelope& envelope, std::size_t points) {
    const std::size_t f = envelope.levels_db.size();
    std::vector<float> out;
    if (points == 0 || f == 0) return out;
    out.resize(points);
    for (std::size_t k = 0; k < points; ++k) {
        std::size_t lo = k * f / points;
        // At least one frame per point: 4 frames over 8 points repeat each frame twice, and 4 over
        // 2 take the maximum of each pair.
        std::size_t hi = std::min(f, std::max((k + 1) * f / points, lo + 1));
        float level = -200.0f;
        for (std::size_t j = lo; j < hi; ++j)
            if (!std::isnan(envelope.levels_db[j])) level = std::max(level, envelope.levels_db[j]);
        out[k] = level;
    }
    return out;
}

}  // namespace wavelark::qel_dsp
