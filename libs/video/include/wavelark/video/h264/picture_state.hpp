#pragma once
// The per-picture working state of the slice decoder as far as the
// deblocking filter and CABAC set-up read it: one record per macroblock and
// one entry per slice. The slice-data layer fills them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wavelark::video::h264 {

enum class MbKind : std::uint8_t {
    NotDecoded = 0,
    I4x4 = 1,
    I8x8 = 2,
    I16x16 = 3,
    IPcm = 4,
    PSkip = 5,
    BSkip = 6,
    BDirect16x16 = 7,
    Inter = 8,
};

inline bool is_intra(MbKind k) { return k >= MbKind::I4x4 && k <= MbKind::IPcm; }

struct Mv {
    std::int16_t x = 0, y = 0;
    friend bool operator==(const Mv&, const Mv&) = default;
};

class FrameBuffer;

// How far a decoded frame is from what the stream coded. What is predicted
// from a frame is no better than it.
enum class FrameQuality : std::uint8_t {
    Intact,
    // Parts of it are shown from a nearby picture (lost slices, a lost picture).
    Concealed,
    // It cannot be shown: its picture failed or had nothing to conceal from.
    Failed,
    // It is not whole yet: decoding started at a recovery point and the
    // picture comes before the one that point names. What is predicted from
    // it is not whole before that picture either, and is whole from it on.
    Recovering,
};

struct PictureDecodeState;
// Counts a reference the picture read: its quality, or that it is not whole yet.
void note_reference_quality(PictureDecodeState& pic, FrameQuality quality);

inline constexpr std::uint32_t slice_not_decoded = 0xFFFFFFFFu;

// Blocks in raster order: 4x4 block index 4 * row + column, 8x8 block 2 * row + column.
struct MacroblockInfo {
    std::array<std::array<Mv, 16>, 2> mv{};
    std::array<std::array<std::array<std::uint8_t, 2>, 16>, 2> abs_mvd{};
    std::array<std::uint8_t, 16> intra_pred_modes = filled<16>(2);
    std::array<std::uint8_t, 16> total_coeff{};
    std::array<std::array<std::uint8_t, 4>, 2> total_coeff_chroma{};
    std::array<std::array<std::int8_t, 4>, 2> ref_idx{{{-1, -1, -1, -1}, {-1, -1, -1, -1}}};
    std::uint32_t slice_num = slice_not_decoded;
    std::uint8_t qp_cb = 0, qp_cr = 0;
    std::uint16_t coded_4x4 = 0;
    std::uint8_t cbp = 0;
    std::uint8_t qp = 0;
    std::uint8_t chroma_pred_mode = 0;
    std::uint8_t dc_coded = 0;
    std::uint8_t direct_8x8 = 0;
    MbKind kind = MbKind::NotDecoded;
    std::uint8_t transform_8x8 = 0;

private:
    template <std::size_t N>
    static constexpr std::array<std::uint8_t, N> filled(std::uint8_t v) {
        std::array<std::uint8_t, N> a{};
        a.fill(v);
        return a;
    }
};

// One slice of the picture: its reference pictures by identity, in list
// order, and its deblocking parameters.
struct SliceEntry {
    std::vector<std::int32_t> ref_ids_l0;
    std::vector<std::int32_t> ref_ids_l1;
    std::uint32_t disable_deblocking_filter_idc = 0;
    std::int32_t filter_offset_a = 0;  // 2 * slice_alpha_c0_offset_div2
    std::int32_t filter_offset_b = 0;  // 2 * slice_beta_offset_div2
};

struct PicturePlanes {
    std::vector<std::uint8_t> y, cb, cr;
    std::uint64_t width = 0, chroma_width = 0;
};

struct PictureDecodeState {
    PicturePlanes planes;
    std::vector<MacroblockInfo> macroblocks;
    std::vector<SliceEntry> slices;
    // Entries of earlier pictures, their lists' room kept for the next slices.
    std::vector<SliceEntry> spare_slices;
    std::vector<std::uint16_t> row_counts;
    std::uint64_t width_mbs = 0, height_mbs = 0;
    std::uint64_t decoded_count = 0;
    std::uint64_t complete_rows = 0;
    std::uint64_t deblocked_rows = 0;
    std::uint64_t published_rows = 0;
    std::uint64_t filled_rows = 0;  // rows whose undecoded macroblocks were concealed
    std::int32_t poc = 0;
    bool skip_deblocking = false;
    // The frame that receives the finished rows.
    std::shared_ptr<FrameBuffer> picture;
    // A macroblock was begun in a row already handed to the frame
    // (overlapping slices of a damaged stream): its record outlives the
    // clearing of that row's records for the next picture.
    bool decoded_after_publish = false;
    // What the finished picture is worth, found while it is decoded: the
    // worst reference its macroblocks read, whether one read a position
    // whose picture is unknown, and how many macroblocks no slice decoded.
    // Those are copied from `conceal_from` (set before the last rows are
    // finished, or chosen by `choose_conceal_from` when the first is met),
    // or mid-grey without one.
    FrameQuality reference_quality = FrameQuality::Intact;
    bool read_absent = false;
    bool read_recovering = false;  // a reference that is not whole yet (not in `reference_quality`)
    std::uint64_t lost_macroblocks = 0;
    const FrameBuffer* conceal_from = nullptr;
    std::function<const FrameBuffer*()> choose_conceal_from;
    // Decoded while earlier pictures still are: their rows are waited for
    // before they are read, and what they are worth is known only once they
    // are finished, so the references read before then are judged at the end.
    bool beside_references = false;
    std::vector<const FrameBuffer*> unjudged_references;

    // A blank picture of the given size in macroblocks, planes mid-grey.
    static PictureDecodeState blank(std::uint64_t width_mbs, std::uint64_t height_mbs);
};

}  // namespace wavelark::video::h264
