#pragma once
// The scaling of a 4x4 block's levels, set up once for the blocks of a
// macroblock that share a scale row and QP, and inlined where the entropy
// decoder places its levels: a call per block, and the scale row and QP
// worked out again in each, cost more than the few levels they scale.

#include <wavelark/video/h264/tables.hpp>

#include <cstdint>

#include "coeff_range.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264::detail {

// The 4x4 scaling of one level: below QP 24 a rounded shift down, from 24 a
// shift up. Built once per block kind so the loop over levels has no branches.
struct Scale4 {
    std::int64_t round;
    int up, down;

    explicit Scale4(std::int32_t qp)
        : round(qp < 24 ? std::int64_t{1} << (3 - qp / 6) : 0), up(qp < 24 ? 0 : qp / 6 - 4), down(qp < 24 ? 4 - qp / 6 : 0) {}
    // The shift up as a multiple of two, in unsigned form: one shift where
    // a multiply would be, and defined for negative products.
    std::int32_t operator()(std::int32_t c, std::int32_t ls) const {
        const auto scaled = static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{c} * ls) << up);
        return clamp16((scaled + round) >> down);
    }
};

// A scale row (by raster position) with its QP's scaling.
struct LevelScale4 {
    const std::int32_t* ls;
    Scale4 scale;

    LevelScale4(const std::array<std::array<std::int32_t, 16>, 6>& rows, std::int32_t qp)
        : ls(rows[static_cast<std::size_t>(qp % 6)].data()), scale(qp) {}
    // count levels into the raster block out, at 0 being scan position
    // first; the OR of the coefficients written.
    std::int32_t place(std::int32_t* out, const BlockLevels& l, std::uint32_t count, std::uint32_t first) const {
        std::int32_t any = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::size_t pos = tables::zigzag_4x4[(l.at[k] + first) & 15];
            out[pos] = scale(l.value[k], ls[pos]);
            any |= out[pos];
        }
        return any;
    }
};

// The masks of a luma 4x4 block whose placed levels gave a non-zero `any`.
inline void mark_luma_4x4(MacroblockScratch& sc, MacroblockInfo& m, int blk, const BlockLevels& l,
                          std::uint32_t count, std::uint32_t first) {
    const auto bit = static_cast<std::uint16_t>(1u << blk);
    sc.luma_mask |= bit;
    // A lone level at the first position makes a block of one value.
    if (count != 1 || l.at[0] + first != 0) sc.luma_ac_mask |= bit;
    m.coded_4x4 |= bit;
}

inline void mark_chroma_ac(MacroblockScratch& sc, int comp, int blk) {
    const auto bit = static_cast<std::uint8_t>(1u << blk);
    sc.chroma_mask[static_cast<std::size_t>(comp)] |= bit;
    sc.chroma_ac_mask[static_cast<std::size_t>(comp)] |= bit;
}

}  // namespace wavelark::video::h264::detail
