#pragma once
// Steps of the macroblock layer that the CAVLC and CABAC paths share.

#include <array>
#include <cstdint>
#include <span>

#include <wavelark/video/h264/slicedec.hpp>

namespace wavelark::video::h264 {

// A macroblock's syntax cleared for the next one. The vector differences,
// most of its bytes, are left: each is written before it is read, and
// clearing the whole record costs a string store per macroblock.
inline void clear_syntax(MbSyntax& s) {
    s.sub = {};
    s.rem_intra_mode = {};
    s.ref_idx = {};
    s.p8x8ref0 = 0;
    s.shape = 0;
    s.kind = MbKind::NotDecoded;
    s.intra16x16_mode = 0;
    s.implied_cbp = 0;
    s.pred = {};
    s.cbp = 0;
}
void set_i_mb_type(MbSyntax& s, std::uint32_t mb_type);
void set_p_mb_type(MbSyntax& s, std::uint32_t mb_type);
void set_b_mb_type(MbSyntax& s, std::uint32_t mb_type);
// False when the value lies outside the slice type's range.
bool set_sub_mb_type(MbSyntax& s, int sub, std::uint32_t value, bool b_slice);
inline int sub_part_count(std::uint8_t shape) { return shape == 0 ? 1 : shape == 3 ? 4 : 2; }
// Whether an inter macroblock carries transform_size_8x8_flag.
bool transform_8x8_allowed(const SliceContext& ctx);
// Records QPY and the chroma QPs of the current macroblock.
void set_macroblock_qp(SliceContext& ctx);
void finish_pcm_macroblock(SliceContext& ctx, std::span<const std::uint8_t, 384> samples);
// Prediction and residual addition at the end of a decoded macroblock.
void finish_macroblock(SliceContext& ctx);

// A block's non-zero levels as the entropy decoders find them: scan
// positions and values. Only these are scaled into the scratch block,
// whose other coefficients are zero already.
struct BlockLevels {
    std::array<std::uint8_t, 64> at;
    std::array<std::int32_t, 64> value;
};
// first: the scan position of at 0 (1 for blocks without their DC).
void dequant_4x4_levels(SliceContext& ctx, int blk, const BlockLevels& l, std::uint32_t count, std::uint32_t first);
void dequant_chroma_ac_levels(SliceContext& ctx, int comp, int blk, const BlockLevels& l, std::uint32_t count);
void dequant_8x8_levels(SliceContext& ctx, int blk8, const BlockLevels& l, std::uint32_t count);
// A CAVLC block's levels (positions from start_idx, below 16); returns TotalCoeff.
Result<std::uint32_t> cavlc_block_levels(BitReader& br, BlockLevels& out, std::uint32_t start_idx,
                                         std::uint32_t end_idx, std::uint32_t max_num_coeff, std::int32_t nc);

}  // namespace wavelark::video::h264
