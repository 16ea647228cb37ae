#pragma once
// Slice data decoding: the per-slice context, macroblock neighbours,
// motion vector prediction and direct modes, dequantisation and
// reconstruction, motion-compensated prediction, the CAVLC and CABAC
// macroblock layers, and the row completion of a picture.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <wavelark/video/h264/cabac.hpp>
#include <wavelark/video/h264/frame.hpp>
#include <wavelark/video/h264/picture_state.hpp>
#include <wavelark/video/h264/slice.hpp>

namespace wavelark::video::h264 {

struct Neighbour {
    bool available = false;
    std::uint64_t addr = 0;
};

struct SubMb {
    std::uint8_t direct = 0;
    std::uint8_t shape = 0;  // 0 8x8, 1 8x4, 2 4x8, 3 4x4
    std::uint8_t pred = 0;   // bit 0 list 0, bit 1 list 1
};

struct MbSyntax {
    std::array<SubMb, 4> sub{};
    std::array<std::uint8_t, 16> rem_intra_mode{};
    std::array<std::array<std::int8_t, 4>, 2> ref_idx{};
    std::array<std::array<std::array<Mv, 4>, 4>, 2> mvd{};  // each written before it is read: kept between macroblocks
    std::uint8_t p8x8ref0 = 0;
    std::uint8_t shape = 0;  // 0 16x16, 1 16x8, 2 8x16, 3 8x8
    MbKind kind = MbKind::NotDecoded;
    std::uint8_t intra16x16_mode = 0;
    std::uint8_t implied_cbp = 0;
    std::array<std::uint8_t, 2> pred{};
    std::uint8_t cbp = 0;
};

struct MacroblockScratch {
    std::array<std::array<std::int32_t, 16>, 16> luma{};
    std::array<std::array<std::array<std::int32_t, 16>, 4>, 2> chroma{};
    std::array<std::array<std::uint8_t, 256>, 2> pred_luma{};
    std::array<std::array<std::array<std::uint8_t, 64>, 2>, 2> pred_chroma{};  // [list][Cb, Cr]
    std::uint16_t luma_mask = 0;
    std::array<std::uint8_t, 2> chroma_mask{};
    // The blocks (as in the masks above) that may have coefficients past
    // their first: the others add one value throughout.
    std::uint16_t luma_ac_mask = 0;
    std::array<std::uint8_t, 2> chroma_ac_mask{};
};

enum class WeightMode : std::uint8_t { Default = 0, Explicit = 1, Implicit = 2 };

struct SliceContext {
    Neighbour a, b, c, d;
    std::vector<std::array<std::int32_t, 2>> luma_weights[2];
    std::vector<std::array<std::int32_t, 4>> chroma_weights[2];
    std::vector<std::array<std::int32_t, 2>> implicit_weights;
    std::size_t implicit_l1_count = 0;
    std::int32_t luma_log2_weight_denom = 0, chroma_log2_weight_denom = 0;
    WeightMode weight_mode = WeightMode::Default;
    std::vector<std::int32_t> dist_scale_factor;
    std::vector<std::uint8_t> dist_unscaled;
    const SliceHeader* header = nullptr;
    const Pps* pps = nullptr;
    const Sps* sps = nullptr;
    PictureDecodeState* pic = nullptr;
    const std::vector<RefPicEntry>* list0 = nullptr;
    const std::vector<RefPicEntry>* list1 = nullptr;
    const DequantTables* dequant = nullptr;
    std::unique_ptr<MacroblockScratch> scratch;
    std::uint64_t width_mbs = 0, height_mbs = 0;
    std::int32_t chroma_qp_index_offset = 0, second_chroma_qp_index_offset = 0;
    std::uint64_t mb_addr = 0, mb_x = 0, mb_y = 0;
    MbSyntax syn;
    std::uint32_t slice_num = 0;
    std::int32_t qp = 0;
    std::uint16_t motion_set = 0;
    std::uint8_t prev_qp_delta_nonzero = 0;
    SliceType slice_type = SliceType::I;
    // Per list, bit i: entry i is a known, intact picture, read without a
    // second look. Any other entry read goes through note_reference.
    std::array<std::uint32_t, 2> clean{};
    // A direct macroblock may read an entry that is not clean (list 1's
    // first, the co-located picture, or list 0's first).
    bool direct_unclean = false;
    // Some entry's frame is still being decoded: each read waits for its rows.
    bool await_references = false;
    // Per list and entry, the rows of its frame seen published: a read within
    // them looks at the frame's count no more, which another thread writes.
    std::array<std::array<std::uint16_t, 32>, 2> rows_seen{};
    // Per list, the lowest vector of the current macroblock's blocks and the
    // entries they read (bit i: entry i), kept as its motion is set.
    std::array<std::int32_t, 2> motion_low{};
    std::array<std::uint32_t, 2> motion_refs{};
    // Per list, bit i: entry i was read before its frame was finished.
    std::array<std::uint32_t, 2> unjudged{};

    MacroblockInfo& cur() { return pic->macroblocks[mb_addr]; }
    const MacroblockInfo& mb(std::uint64_t addr) const { return pic->macroblocks[addr]; }
};

// The lists hold at least one entry each for P (list 0) and B slices.
SliceContext create_slice_context(const SliceHeader& header, const Pps& pps, const Sps& sps, PictureDecodeState& pic,
                                  const std::vector<RefPicEntry>& list0, const std::vector<RefPicEntry>& list1,
                                  const DequantTables& dequant);
// The same into a context kept between slices: its lists keep their room.
void reset_slice_context(SliceContext& ctx, const SliceHeader& header, const Pps& pps, const Sps& sps,
                         PictureDecodeState& pic, const std::vector<RefPicEntry>& list0,
                         const std::vector<RefPicEntry>& list1, const DequantTables& dequant);
void begin_macroblock(SliceContext& ctx, std::uint64_t addr);
Result<void> decode_skipped_macroblock(SliceContext& ctx);
bool motion_is_uniform(const PictureDecodeState& pic, std::uint64_t addr);
void complete_macroblock(SliceContext& ctx);

struct NeighbourMotion {
    bool available = false;
    std::int32_t ref_idx = -1;
    Mv mv;
};
NeighbourMotion neighbour_motion(const SliceContext& ctx, int list, int x, int y);
// With `await_references` (a picture decoded beside its references): at a
// macroblock's start, the row of the co-located motion that direct
// prediction reads (and the motion kept so far cleared); before its
// prediction, the rows of its reference frames that its motion reaches.
// Never inlined: the hot paths keep only the flag test.
[[gnu::noinline, gnu::cold]] void await_colocated_row(SliceContext& ctx);
[[gnu::noinline, gnu::cold]] void await_motion_rows(SliceContext& ctx);
// A macroblock reads list entry `ref` that is not clean: the picture then
// is no better than that entry (an absent one, a concealed or failed frame).
void note_reference(SliceContext& ctx, int list, std::int32_t ref);
// The frames of the entries read before they were finished, added to the
// picture's list to judge once they are (at the end of each slice).
void keep_unjudged_references(SliceContext& ctx);
void set_partition_motion(SliceContext& ctx, int x, int y, int w, int h, std::array<std::int32_t, 2> ref,
                          std::array<Mv, 2> mv);
// form: 0 plain, 1 16x8, 2 8x16.
Mv predict_mv(const SliceContext& ctx, int list, int x, int y, int width, std::int32_t ref_idx, int form,
              int part_idx);
Result<void> derive_inter_motion(SliceContext& ctx);
void predict_direct(SliceContext& ctx, std::uint8_t mask);

void predict_inter_macroblock(SliceContext& ctx);
void reconstruct_intra_macroblock(SliceContext& ctx);
void add_inter_residual(SliceContext& ctx);
void copy_pcm_samples(SliceContext& ctx, std::span<const std::uint8_t, 384> samples);
void derive_intra_pred_modes(SliceContext& ctx, bool eight);

// Coefficient levels in scan order; results in the context's scratch.
void dequant_luma_dc(SliceContext& ctx, std::span<const std::int32_t, 16> levels);
void dequant_chroma_dc(SliceContext& ctx, int comp, std::span<const std::int32_t, 4> levels);
void dequant_4x4(SliceContext& ctx, int blk, std::span<const std::int32_t, 16> levels, bool ac_only);
void dequant_8x8(SliceContext& ctx, int blk8, std::span<const std::int32_t, 64> levels);
void dequant_chroma_ac(SliceContext& ctx, int comp, int blk, std::span<const std::int32_t, 16> levels);

Result<void> decode_slice_data(SliceContext& ctx, BitReader& br);
Result<void> decode_slice_data_cabac(SliceContext& ctx, std::span<const std::uint8_t> rbsp);
Result<void> cabac_macroblock(SliceContext& ctx, CabacDecoder& dec);

// CABAC engine and element decoders.
std::uint32_t cabac_decision(CabacDecoder& d, std::uint32_t ctx_idx);
std::uint32_t cabac_bypass(CabacDecoder& d);
std::uint32_t cabac_terminate(CabacDecoder& d);
std::uint32_t cabac_intra_mb_type(const SliceContext& ctx, CabacDecoder& d, std::uint32_t offset);
std::uint32_t cabac_transform_size_8x8_flag(const SliceContext& ctx, CabacDecoder& d);
std::uint32_t cabac_intra_chroma_pred_mode(const SliceContext& ctx, CabacDecoder& d);
std::uint32_t cabac_ref_idx(const SliceContext& ctx, CabacDecoder& d, int list, int x, int y);
std::int32_t cabac_mvd(const SliceContext& ctx, CabacDecoder& d, int list, int comp, int x, int y);
std::uint32_t cabac_residual_block(CabacDecoder& d, std::span<std::int32_t> coeff, std::uint32_t cat,
                                   std::uint32_t max_num_coeff, std::uint32_t cbf_inc);

// Filters and publishes the rows that are ready; with final, all of them.
void finish_rows(PictureDecodeState& pic, bool final);
// A fresh working state for the frame's size, or a reset one of that size.
void prepare_picture_state(PictureDecodeState& pic, std::shared_ptr<FrameBuffer> frame);

}  // namespace wavelark::video::h264
