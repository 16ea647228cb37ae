#pragma once
// Peak summaries: a pyramid of (min, max) pairs from which waveforms are
// drawn at any zoom. Level 0 summarises blocks of 32 samples; each level
// above summarises groups of 4 entries of the level below; the top level is
// the first with fewer than 2 entries. A summary never changes after it is
// built and may be read from any thread at once.
//
// A pair (0, 0) stands for nothing to draw.

#include <cstdint>
#include <span>
#include <vector>

namespace wavelark::audio_io {

struct PeakPair {
    float min = 0.0f;
    float max = 0.0f;

    friend bool operator==(const PeakPair&, const PeakPair&) = default;
};

struct PeakSummary {
    std::vector<std::vector<PeakPair>> levels;  // level 0 first
    std::uint64_t sample_count = 0;

    static constexpr std::uint64_t block_samples = 32;
    static constexpr std::size_t fan_in = 4;
    static constexpr unsigned max_columns = 1048576;

    // NaN samples are skipped; a block of only NaN gets (0, 0).
    static PeakSummary build(std::span<const float> samples);

    // The pair over every 32-sample block that [first, end) touches; (0, 0)
    // for an empty range. O(log n) in the length of the range.
    PeakPair range_min_max(std::uint64_t first, std::uint64_t end) const;

    // min(columns, max_columns) pairs over the sample span start..end.
    std::vector<PeakPair> column_peaks(double start, double end, unsigned columns) const;
    // The same with positions taken modulo sample_count (looped content).
    std::vector<PeakPair> column_peaks_looped(double start, double end, unsigned columns) const;

    friend bool operator==(const PeakSummary&, const PeakSummary&) = default;
};

}  // namespace wavelark::audio_io
