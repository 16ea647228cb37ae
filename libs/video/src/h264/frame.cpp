#include <wavelark/video/h264/frame.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <cstring>

namespace wavelark::video::h264 {

MbMotion MbMotion::neutral() {
    MbMotion m;
    m.mv = {};
    for (auto& r : m.ref_idx) r.fill(-1);
    for (auto& r : m.ref_id) r.fill(-1);
    m.intra = 1;
    return m;
}

FrameBuffer::FrameBuffer(std::uint64_t width_mbs, std::uint64_t height_mbs, std::uint32_t decode_order,
                         std::int32_t poc)
    : width_mbs_(width_mbs),
      height_mbs_(height_mbs),
      decode_order_(decode_order),
      poc_(poc),
      mb_count_(width_mbs * height_mbs),
      y_(std::make_unique_for_overwrite<std::uint8_t[]>(256 * mb_count_)),
      cb_(std::make_unique_for_overwrite<std::uint8_t[]>(64 * mb_count_)),
      cr_(std::make_unique_for_overwrite<std::uint8_t[]>(64 * mb_count_)),
      motion_(std::make_unique_for_overwrite<MbMotion[]>(mb_count_)),
      rows_set_(height_mbs, 0) {}

void FrameBuffer::reuse(std::uint32_t decode_order, std::int32_t poc) {
    decode_order_ = decode_order;
    poc_ = poc;
    std::fill(rows_set_.begin(), rows_set_.end(), 0);
}

bool FrameBuffer::set_row(std::uint64_t row, const PictureDecodeState& s) {
    if (row >= height_mbs_ || rows_set_[row] != 0) return false;
    if (s.width_mbs != width_mbs_ || s.height_mbs != height_mbs_) return false;
    rows_set_[row] = 1;
    const std::size_t lrow = 256 * width_mbs_, crow = 64 * width_mbs_;
    std::memcpy(y_.get() + row * lrow, s.planes.y.data() + row * lrow, lrow);
    std::memcpy(cb_.get() + row * crow, s.planes.cb.data() + row * crow, crow);
    std::memcpy(cr_.get() + row * crow, s.planes.cr.data() + row * crow, crow);
    for (std::uint64_t x = 0; x < width_mbs_; ++x) {
        const std::uint64_t addr = row * width_mbs_ + x;
        const MacroblockInfo& mb = s.macroblocks[addr];
        MbMotion& m = motion_[addr];
        if (mb.slice_num == slice_not_decoded || is_intra(mb.kind) || mb.kind == MbKind::NotDecoded) {
            m = MbMotion::neutral();
            continue;
        }
        m.intra = 0;
        m.mv = mb.mv;
        m.ref_idx = mb.ref_idx;
        for (int l = 0; l < 2; ++l)
            for (std::size_t k = 0; k < 4; ++k) {
                std::int32_t id = -1;
                if (mb.slice_num < s.slices.size()) {
                    const auto& ids = l == 0 ? s.slices[mb.slice_num].ref_ids_l0 : s.slices[mb.slice_num].ref_ids_l1;
                    const auto idx = static_cast<std::uint64_t>(static_cast<std::int64_t>(mb.ref_idx[l][k]));
                    if (idx < ids.size()) id = ids[idx];
                }
                m.ref_id[l][k] = id;
            }
    }
    return true;
}

void FrameBuffer::set_neutral_rows() {
    const std::size_t lrow = 256 * width_mbs_, crow = 64 * width_mbs_;
    for (std::uint64_t row = 0; row < height_mbs_; ++row) {
        if (rows_set_[row]) continue;
        rows_set_[row] = 1;
        std::memset(y_.get() + row * lrow, 128, lrow);
        std::memset(cb_.get() + row * crow, 128, crow);
        std::memset(cr_.get() + row * crow, 128, crow);
        for (std::uint64_t x = 0; x < width_mbs_; ++x) motion_[row * width_mbs_ + x] = MbMotion::neutral();
    }
}

bool FrameBuffer::complete() const {
    return std::all_of(rows_set_.begin(), rows_set_.end(), [](std::uint8_t v) { return v != 0; });
}

void FrameBuffer::fill_from(const FrameBuffer& other) {
    if (other.width_mbs_ != width_mbs_ || other.height_mbs_ != height_mbs_) return;
    std::memcpy(y_.get(), other.y_.get(), 256 * mb_count_);
    std::memcpy(cb_.get(), other.cb_.get(), 64 * mb_count_);
    std::memcpy(cr_.get(), other.cr_.get(), 64 * mb_count_);
    for (std::uint64_t i = 0; i < mb_count_; ++i) motion_[i] = MbMotion::neutral();
    std::fill(rows_set_.begin(), rows_set_.end(), 1);
}

CroppedPlanes FrameBuffer::crop_planes(std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                       std::uint64_t height) const {
    const std::uint64_t lw = 16 * width_mbs_, lh = 16 * height_mbs_;
    x = std::min(x, lw);
    y = std::min(y, lh);
    width = std::min(width, lw - x);
    height = std::min(height, lh - y);
    CroppedPlanes out;
    out.y.resize(width * height);
    for (std::uint64_t r = 0; r < height; ++r) std::memcpy(out.y.data() + r * width, y_.get() + (y + r) * lw + x, width);
    const std::uint64_t cwid = width - width / 2, chei = height - height / 2;
    const std::uint64_t cs = 8 * width_mbs_, cx = x / 2, cy = y / 2;
    const std::uint64_t cw = std::min(cwid, cs - std::min(cx, cs));
    const std::uint64_t ch = std::min(chei, 8 * height_mbs_ - std::min(cy, 8 * height_mbs_));
    out.cb.assign(cwid * chei, 128);
    out.cr.assign(cwid * chei, 128);
    for (std::uint64_t r = 0; r < ch; ++r) {
        std::memcpy(out.cb.data() + r * cwid, cb_.get() + (cy + r) * cs + cx, cw);
        std::memcpy(out.cr.data() + r * cwid, cr_.get() + (cy + r) * cs + cx, cw);
    }
    return out;
}

DequantTables make_dequant_tables(const ScalingLists& raster) {
    DequantTables t;
    for (std::size_t list = 0; list < 6; ++list)
        for (std::size_t m = 0; m < 6; ++m) {
            for (std::size_t pos = 0; pos < 16; ++pos) {
                const std::size_t i = pos / 4, j = pos % 4;
                const std::size_t v = (i % 2 == 0 && j % 2 == 0) ? 0 : (i % 2 == 1 && j % 2 == 1) ? 1 : 2;
                t.level4[list][m][pos] = std::int32_t{raster.list4x4[list][pos]} * tables::norm_adjust_v4[m][v];
            }
            for (std::size_t pos = 0; pos < 64; ++pos) {
                const std::size_t i = pos / 8, j = pos % 8;
                std::size_t v = 5;
                if (i % 4 == 0 && j % 4 == 0) v = 0;
                else if (i % 2 == 1 && j % 2 == 1) v = 1;
                else if (i % 4 == 2 && j % 4 == 2) v = 2;
                else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) v = 3;
                else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) v = 4;
                t.level8[list][m][pos] = std::int32_t{raster.list8x8[list][pos]} * tables::norm_adjust_v8[m][v];
            }
        }
    return t;
}

}  // namespace wavelark::video::h264
