#include <wavelark/video/h264/cabac.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>

#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

// The low bit is the more probable bin, the bits above it the state, 0 to 62. With m 20, n -15 and
// qp 26, pre is 32 - 15 = 17, so the state is 46, the bin 0 and the byte 92.
std::uint8_t cabac_context_byte(std::int32_t m, std::int32_t n, std::int32_t qp) {
    const std::int32_t pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    return pre <= 63 ? static_cast<std::uint8_t>((63 - pre) << 1) : static_cast<std::uint8_t>(((pre - 64) << 1) | 1);
}

Result<CabacDecoder> cabac_init_contexts(std::span<const std::uint8_t> data, std::uint64_t start,
                                         std::int32_t slice_qp, std::uint32_t init_type) {
    CabacDecoder d;
    d.data = data;
    const std::int32_t qp = std::clamp(slice_qp, 0, 51);
    // The tables keep the I column first; init type 3 names it.
    const std::size_t column = init_type >= 3 ? 0 : init_type + 1;
    for (std::size_t i = 0; i < 1024; ++i) {
        const auto mn = tables::cabac_init_mn[i][column];
        d.ctx[i] = cabac_context_byte(mn.m, mn.n, qp);
    }
    std::uint32_t word = 0;
    for (std::uint64_t k = 0; k < 4; ++k) {
        word <<= 8;
        // Bytes past the end read as zeros; the first test keeps the subtraction from wrapping.
        if (start < data.size() && k < data.size() - start) word |= data[start + k];
    }
    d.pos = start + 4;
    d.offset = word;
    d.range = 510;
    // Nine of the 32 loaded bits are the offset proper; the other 23 wait below it.
    d.bits = 23;
    // Eight leading ones make the nine-bit offset 510 or 511, which is not below the starting
    // range of 510.
    if ((word >> 24) == 0xFF) return invalid("invalid CABAC offset at init");
    return d;
}

std::optional<MbTypeInfo> i_mb_type_info(std::uint32_t mb_type) {
    if (mb_type >= tables::mb_types_i.size()) return std::nullopt;
    const auto& row = tables::mb_types_i[mb_type];
    MbTypeInfo info;
    info.kind = row[0] == 0 ? MbTypeKind::INxN : row[0] == 1 ? MbTypeKind::I16x16 : MbTypeKind::IPCM;
    if (info.kind == MbTypeKind::I16x16) {
        info.intra16x16_pred_mode = static_cast<std::uint8_t>(row[1]);
        // Chroma goes above the four luma bits: chroma 2 with luma 15 gives 47.
        info.coded_block_pattern = static_cast<std::uint8_t>(row[2] << 4 | row[3]);
    }
    return info;
}

std::optional<MbTypeInfo> b_mb_type_info(std::uint32_t mb_type) {
    if (mb_type >= tables::mb_types_b.size()) return std::nullopt;
    const auto& row = tables::mb_types_b[mb_type];  // NumMbPart, pred 0, pred 1, width, height
    MbTypeInfo info;
    // Tested first, because a direct macroblock takes nothing from its row.
    if (mb_type == 0) {
        info.kind = MbTypeKind::BDirect16x16;
        info.pred = {PredMode::Bi, PredMode::Bi};
        return info;
    }
    if (row[0] == 4) {
        info.kind = MbTypeKind::B8x8;
        info.shape = PartShape::P8x8;
        return info;
    }
    info.kind = MbTypeKind::Inter;
    // Two partitions of width 16 lie one above the other; otherwise they stand side by side.
    info.shape = row[0] == 1 ? PartShape::P16x16 : row[3] == 16 ? PartShape::P16x8 : PartShape::P8x16;
    info.pred[0] = static_cast<PredMode>(row[1]);
    // Without a second prediction the first is repeated, so both entries hold a usable mode.
    info.pred[1] = row[2] > 0 ? static_cast<PredMode>(row[2]) : info.pred[0];
    return info;
}

}  // namespace wavelark::video::h264
