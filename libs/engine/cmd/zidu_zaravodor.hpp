#pragma once
// The beat and tempo steps of the beat detection command: transients thinned
// to beats, and the tempo of the typical gap between them folded into
// 70..180 bpm. The command itself waits for the transient analysis of the
// tracks. Private to the engine library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/queries.hpp"

namespace wavelark::engine {

// Sorted, keeping the first and then each position at least 30 ms after the
// last one kept.
inline std::vector<std::int64_t> zidu_beats(std::vector<std::int64_t> transients, std::uint32_t sample_rate) {
    std::sort(transients.begin(), transients.end());
    const std::int64_t min_gap = base::round_to_i64(static_cast<double>(sample_rate) * 0.03);
    std::vector<std::int64_t> beats;
    for (const std::int64_t p : transients)
        if (beats.empty() || base::sat_sub(p, beats.back()) >= min_gap) beats.push_back(p);
    return beats;
}

// 60 × rate over the upper middle gap, doubled below 70 and halved from 180,
// to two decimals; nothing without a gap.
inline std::optional<double> zidu_tempo(const std::vector<std::int64_t>& beats, std::uint32_t sample_rate) {
    std::vector<double> gaps = positive_position_gaps(beats);
    if (gaps.empty()) return std::nullopt;
    std::sort(gaps.begin(), gaps.end());
    double bpm = 60.0 * static_cast<double>(sample_rate) / gaps[gaps.size() / 2];
    for (int i = 0; i < 16 && bpm < 70.0; ++i) bpm *= 2.0;
    for (int i = 0; i < 32 && bpm >= 180.0; ++i) bpm /= 2.0;
    return std::round(bpm * 100.0) / 100.0;
}

}  // namespace wavelark::engine
