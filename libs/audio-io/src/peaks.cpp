/*
 * Condenses a mono run of floats into a pyramid of min/max pairs and answers peak queries for
 * drawing from it. Building scans the samples once for the lowest level, then merges groups of
 * fan_in pairs until a single pair is left. The column methods turn fractional positions into
 * whole sample ranges and hand each to range_min_max, which reads only the pyramid. Peaks are
 * therefore exact only to whole blocks, and a summary must be built before it is queried.
 */
#include <wavelark/audio_io/peaks.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wavelark::audio_io {

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// Saturating conversion of a sample position to an unsigned count.
std::uint64_t to_count(double v) {
    // Written as a negated test so that NaN also gives 0.
    if (!(v > 0.0)) return 0;
    // This is 2^64, the first double the cast cannot represent; converting it would be undefined.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

PeakPair merge(PeakPair a, PeakPair b) { return {std::min(a.min, b.min), std::max(a.max, b.max)}; }

}  // namespace

PeakSummary PeakSummary::build(std::span<const float> samples) {
    PeakSummary s;
    s.sample_count = samples.size();
    if (samples.empty()) return s;
    // Rounds up, so a short last block still gets its own pair.
    std::vector<PeakPair> level0((samples.size() + block_samples - 1) / block_samples);
    for (std::size_t k = 0; k < level0.size(); ++k) {
        const std::size_t from = k * block_samples;
        const std::size_t to = std::min<std::size_t>(from + block_samples, samples.size());
        float lo = inf;
        float hi = -inf;
        for (std::size_t i = from; i < to; ++i) {
            const float x = samples[i];
            if (std::isnan(x)) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        // With nothing but NaN in the block, lo and hi are still inf and -inf; a zero pair keeps
        // those out of the levels above.
        level0[k] = hi < lo ? PeakPair{0.0f, 0.0f} : PeakPair{lo, hi};
    }
    s.levels.push_back(std::move(level0));
    while (s.levels.back().size() >= 2) {
        const auto& below = s.levels.back();
        std::vector<PeakPair> up((below.size() + fan_in - 1) / fan_in);
        for (std::size_t k = 0; k < up.size(); ++k) {
            PeakPair p = below[k * fan_in];
            for (std::size_t i = k * fan_in + 1; i < std::min(below.size(), (k + 1) * fan_in); ++i)
                p = merge(p, below[i]);
            up[k] = p;
        }
        // This may reallocate levels and leave `below` dangling, so it comes after the last read
        // of it.
        s.levels.push_back(std::move(up));
    }
    return s;
}

// Widens the range outwards to whole blocks, so samples just outside it can count. Ends that don't
// fill a group are folded at each level and the aligned middle moves up one, which keeps long
// ranges cheap.
PeakPair PeakSummary::range_min_max(std::uint64_t first, std::uint64_t end) const {
    end = std::min(end, sample_count);
    if (first >= end || levels.empty()) return {};
    std::uint64_t lo = first / block_samples;
    std::uint64_t hi = (end + block_samples - 1) / block_samples;
    // The identity for merge: any real pair replaces both ends.
    PeakPair acc{inf, -inf};
    const auto fold = [&](const std::vector<PeakPair>& level, std::uint64_t i) {
        if (i < level.size()) acc = merge(acc, level[i]);
    };
    for (std::size_t li = 0; li < levels.size() && lo < hi; ++li) {
        const auto& level = levels[li];
        if (li + 1 == levels.size() || hi - lo < 8) {
            for (std::uint64_t i = lo; i < hi; ++i) fold(level, i);
            break;
        }
        while (lo < hi && lo % fan_in != 0) fold(level, lo++);
        while (lo < hi && hi % fan_in != 0) fold(level, --hi);
        // Both ends are now multiples of fan_in, so the divided range covers exactly the same
        // blocks one level up.
        lo /= fan_in;
        hi /= fan_in;
    }
    if (acc.max < acc.min) return {};
    return acc;
}

std::vector<PeakPair> PeakSummary::column_peaks(double start, double end, unsigned columns) const {
    const unsigned n = std::min(columns, max_columns);
    std::vector<PeakPair> out(n);
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end || n == 0 || sample_count == 0) return out;
    const double w = (end - start) / n;
    const double count = static_cast<double>(sample_count);
    for (unsigned i = 0; i < n; ++i) {
        const double from = start + i * w;
        const double to = start + (i + 1) * w;
        if (from >= count || to <= 0.0) continue;
        const std::uint64_t first = to_count(std::floor(std::max(from, 0.0)));
        // Rounding outwards lets neighbours share a sample: 0 to 10 in 4 columns puts column 1 at
        // 2.5 to 5, samples 2 to 4, and column 0 also reads sample 2. The lower bound keeps at
        // least one sample per column.
        const std::uint64_t last = std::max(to_count(std::ceil(std::min(to, count))), first + 1);
        out[i] = range_min_max(first, last);
    }
    return out;
}

// Treats the samples as repeating endlessly in both directions, so no column falls outside them.
std::vector<PeakPair> PeakSummary::column_peaks_looped(double start, double end, unsigned columns) const {
    const unsigned n = std::min(columns, max_columns);
    std::vector<PeakPair> out(n);
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end || n == 0 || sample_count == 0) return out;
    const double w = (end - start) / n;
    const double len = static_cast<double>(std::max<std::uint64_t>(sample_count, 1));
    for (unsigned i = 0; i < n; ++i) {
        const double from = start + i * w;
        const double to = start + (i + 1) * w;
        const double width = to - from;
        if (width >= len) {
            out[i] = range_min_max(0, sample_count);
            continue;
        }
        double p = std::fmod(from, len);
        // fmod keeps the sign of its dividend: with len 10, from = -3 gives -3, which becomes 7.
        if (p < 0.0) p += len;
        const std::uint64_t first = to_count(std::floor(std::max(p, 0.0)));
        const double e = p + width;
        const std::uint64_t floor_p1 = to_count(std::floor(p)) + 1;
        if (e <= len) {
            const std::uint64_t last = std::max(to_count(std::ceil(std::min(e, len))), floor_p1);
            out[i] = range_min_max(first, last);
        } else {
            // The column crosses the loop point: with len 10, p = 8.5 and width 3, e is 11.5, so
            // the tail is samples 8 and 9 and the head samples 0 and 1.
            const PeakPair tail = range_min_max(first, std::max(sample_count, floor_p1));
            const PeakPair head = range_min_max(0, std::max<std::uint64_t>(to_count(std::ceil(std::min(e - len, len))), 1));
            out[i] = merge(tail, head);
        }
    }
    return out;
}

}  // namespace wavelark::audio_io
