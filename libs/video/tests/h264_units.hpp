#pragma once
// H.264 elementary streams as the decoder's tests feed them: one access unit
// (one picture's NAL units, start codes included) a sample.

#include <cstdint>
#include <vector>

#include "wavelark/video/bitstream.hpp"

namespace wavelark::video::testing {

// Splits an Annex B stream into access units: a slice with first_mb_in_slice
// 0 after another slice starts the next one.
inline std::vector<std::vector<std::uint8_t>> access_units(const std::vector<std::uint8_t>& data) {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> cur;
    bool has_slice = false;
    for (auto nal : split_nal_units(data)) {
        if (nal.empty()) continue;
        const int type = nal[0] & 31;
        const bool slice = type == 1 || type == 5;
        if (slice && nal.size() > 1 && (nal[1] & 0x80) && has_slice) {
            out.push_back(std::move(cur));
            cur.clear();
            has_slice = false;
        }
        has_slice = has_slice || slice;
        const std::uint8_t start[] = {0, 0, 0, 1};
        cur.insert(cur.end(), start, start + 4);
        cur.insert(cur.end(), nal.begin(), nal.end());
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace wavelark::video::testing
