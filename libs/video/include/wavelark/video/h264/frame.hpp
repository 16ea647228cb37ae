#pragma once
// Storage of decoded frames shared by the picture buffer, the reference
// lists, the output queue and later pictures: full-frame planes filled one
// macroblock row at a time (each row set once), with the motion that direct
// prediction of later pictures reads. Pictures decoded at the same time as
// the frame's own read its rows as they are published.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <wavelark/video/h264/params.hpp>
#include <wavelark/video/h264/picture_state.hpp>

namespace wavelark::video::h264 {

// The motion of one macroblock as later pictures see it. Left unset when
// made, so a new frame costs no fill; rows set it (neutral() where nothing
// was decoded).
struct MbMotion {
    std::array<std::array<Mv, 16>, 2> mv;
    std::array<std::array<std::int8_t, 4>, 2> ref_idx;
    std::array<std::array<std::int32_t, 4>, 2> ref_id;
    std::uint8_t intra;

    static MbMotion neutral();
};

// One macroblock row as it is handed to a frame: its 16 luma and 8 chroma
// lines, and the records (with the slice list) its motion comes from.
struct MbRow {
    std::span<const std::uint8_t> luma, cb, cr;
    std::span<const MacroblockInfo> macroblocks;
    const std::vector<SliceEntry>* slices = nullptr;
};

MbRow extract_mb_row(const PictureDecodeState& state, std::uint64_t row);

struct CroppedPlanes {
    std::vector<std::uint8_t> y, cb, cr;
};

// Storage for the motion of a frame's macroblocks, never constructed: rows
// write each record before anything reads it.
struct FreeMotion {
    std::align_val_t alignment{alignof(MbMotion)};
    void operator()(MbMotion* p) const { ::operator delete(p, alignment); }
};
using MotionStore = std::unique_ptr<MbMotion[], FreeMotion>;
MotionStore make_motion_store(std::uint64_t count);

class FrameBuffer {
public:
    // The samples are unset until each row is set; nothing reads a row before.
    FrameBuffer(std::uint64_t width_mbs, std::uint64_t height_mbs, std::uint32_t decode_order, std::int32_t poc);
    // The storage goes back to a pool shared by every decoder of the
    // process, so the next decoder (a movie makes one at each seek back)
    // finds its pages already faulted in.
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    // Makes a frame that nothing else holds any more a new, unset one.
    void reuse(std::uint32_t decode_order, std::int32_t poc);

    std::uint64_t width_mbs() const { return width_mbs_; }
    std::uint64_t height_mbs() const { return height_mbs_; }
    std::uint64_t luma_stride() const { return 16 * width_mbs_; }
    std::uint64_t chroma_stride() const { return 8 * width_mbs_; }
    std::uint32_t decode_order() const { return decode_order_; }
    std::int32_t poc() const { return poc_; }
    void set_quality(FrameQuality q) { quality_ = q; }
    FrameQuality quality() const { return quality_; }
    // Only a reference picture's motion is read by later pictures (direct
    // prediction): the rows of a frame that will never be one skip keeping
    // it, and its motion() is unset. Kept by default and after reuse().
    void drop_motion() { motion_kept_ = false; }
    bool motion_kept() const { return motion_kept_; }

    // Sets row cell `row` unless it is already set; false when it was (the
    // offered row is dropped) or when the row does not fit the frame.
    bool set_row(std::uint64_t row, const MbRow& cells);
    bool set_row(std::uint64_t row, const PictureDecodeState& state) { return set_row(row, extract_mb_row(state, row)); }
    // Sets every row still unset to the neutral row (mid-grey, no motion).
    void set_neutral_rows();
    bool row_set(std::uint64_t row) const { return row < rows_set_.size() && rows_set_[row] != 0; }
    bool complete() const;

    // Rows are published top to bottom as they are set (samples and motion
    // final), and the frame is finished once its quality is final too. A
    // picture decoded beside this frame's reads only what is published:
    // these waits end when the frame's own decode publishes, which never
    // waits on a picture decoded after it.
    // Returns the rows published when it returned (at least `rows`, at most all).
    std::uint64_t await_rows(std::uint64_t rows) const;
    bool finished() const { return progress_.load(std::memory_order_acquire) > height_mbs_; }
    void await_finished() const;
    // Every row set and the quality final: wakes whatever waits on the frame.
    void finish();

    std::span<const std::uint8_t> y() const { return {y_, 256 * mb_count_}; }
    std::span<const std::uint8_t> cb() const { return {cb_, 64 * mb_count_}; }
    std::span<const std::uint8_t> cr() const { return {cr_, 64 * mb_count_}; }
    const MbMotion& motion(std::uint64_t mb_addr) const { return motion_[mb_addr]; }
    std::uint64_t mb_count() const { return mb_count_; }

    // The visible region: luma width x height, chroma rounded up. The region
    // is clamped to the coded frame.
    CroppedPlanes crop_planes(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height) const;
    // The same into planes whose storage is reused (their old samples go).
    void crop_planes_into(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height,
                          CroppedPlanes& out) const;
    // Hands the frame's planes to a picture that shows them from the top
    // left at the full coded width, cut to `luma_rows` (chroma rounded up),
    // in exchange for the picture's storage, which becomes the frame's
    // (grown to the frame's size). Only for a frame nothing will read again
    // before it is reused; false (nothing changes) while the planes are lent
    // or where the offered storage is too small.
    bool trade_planes(std::uint64_t luma_rows, CroppedPlanes& planes);
    // Fills the planes from full-frame planes of the same size (gap frames).
    void fill_from(const FrameBuffer& other);

    // Hands the planes' storage to the picture decoded into this frame, so
    // its rows are written in place rather than copied in when set; the
    // picture's own planes are dropped. take_back_planes returns the storage
    // (the picture's planes are left empty); without a loan it does nothing.
    void lend_planes(PicturePlanes& to);
    void take_back_planes(PicturePlanes& from);
    bool planes_lent() const { return lent_; }

private:
    std::uint64_t width_mbs_, height_mbs_;
    std::uint32_t decode_order_;
    std::int32_t poc_;
    std::uint64_t mb_count_;
    // The storage, and pointers to it that stay valid while it is lent.
    std::vector<std::uint8_t> y_store_, cb_store_, cr_store_;
    std::uint8_t *y_ = nullptr, *cb_ = nullptr, *cr_ = nullptr;
    bool lent_ = false;
    FrameQuality quality_ = FrameQuality::Intact;
    bool motion_kept_ = true;
    MotionStore motion_;
    std::vector<std::uint8_t> rows_set_;
    // The rows set from the top without a gap, published; past the last
    // row once finished. A line of its own: the pictures decoded beside this
    // one read the fields above for every block they predict from it.
    alignas(64) std::atomic<std::uint32_t> progress_{0};

    void publish_rows();
};

// One entry of a reference picture list.
struct RefPicEntry {
    std::shared_ptr<const FrameBuffer> frame;
    bool long_term = false;
    // The position's picture is not known: decoding started after it, so
    // what the stream names here may be a picture this decoder never saw.
    // `frame` repeats another entry's, so reading it stays safe; a picture
    // predicted from the position is not what the stream coded.
    bool absent = false;
};

// LevelScale factors of one picture parameter set, raster order: 4x4 lists
// Intra Y, Cb, Cr, Inter Y, Cb, Cr; 8x8 lists as the parameter sets keep them.
struct DequantTables {
    std::array<std::array<std::array<std::int32_t, 16>, 6>, 6> level4{};
    std::array<std::array<std::array<std::int32_t, 64>, 6>, 6> level8{};
};

DequantTables make_dequant_tables(const ScalingLists& raster);

}  // namespace wavelark::video::h264
