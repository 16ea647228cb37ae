#include <wavelark/video/h264/frame.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

#include <wavelark/base/large_buffer.hpp>

namespace wavelark::video::h264 {

MotionStore make_motion_store(std::uint64_t count) {
    // A record is a plain aggregate, so the storage holds records once
    // allocated; constructing them would zero the vectors, a fault per page
    // before the pages could be mapped in one request.
    static_assert(std::is_aggregate_v<MbMotion> && std::is_trivially_destructible_v<MbMotion>);
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(MbMotion), 1);
    // A large frame's records get huge pages of their own where the kernel
    // grants them: each fresh small page costs a fault on its first write
    // even when mapped ahead, and 1080p takes 340 of them.
    const std::size_t huge = base::large_buffer_bytes;
    const bool whole_pages = bytes >= huge / 2;
    const std::size_t room = whole_pages ? (bytes + huge - 1) / huge * huge : bytes;
    // Aligned operator new, not aligned_alloc, which the Windows runtime lacks.
    const std::align_val_t alignment{whole_pages ? huge : alignof(MbMotion)};
    void* p = ::operator new(room, alignment);
    if (whole_pages) base::advise_huge_pages(p, room);
    base::populate_pages(p, bytes);
    return MotionStore(static_cast<MbMotion*>(p), FreeMotion{alignment});
}

MbMotion MbMotion::neutral() {
    MbMotion m;
    m.mv = {};
    for (auto& r : m.ref_idx) r.fill(-1);
    for (auto& r : m.ref_id) r.fill(-1);
    m.intra = 1;
    return m;
}

namespace {

// Sizes a plane to n samples. Its fresh storage is mapped in one request
// first: a fault per page as the zeroing touches it costs more than the
// samples. The same for a new frame's motion, before a reference's rows
// write it.
void size_plane(std::vector<std::uint8_t>& plane, std::size_t n) {
    if (plane.size() >= n) {
        plane.resize(n);
        return;
    }
    plane.reserve(n);
    base::populate_pages(plane.data() + plane.size(), n - plane.size());
    plane.resize(n);
}

// The planes and motion of released frames, by macroblock count, up to a
// bound on the bytes kept.
struct FrameStorage {
    std::uint64_t mb_count = 0;
    std::vector<std::uint8_t> y, cb, cr;
    MotionStore motion;
};

class FrameStoragePool {
public:
    static constexpr std::uint64_t kept_bytes = 64u << 20;
    static constexpr std::size_t kept_frames = 32;

    FrameStoragePool() { kept_.reserve(kept_frames); }

    static std::uint64_t bytes_of(std::uint64_t mb_count) { return mb_count * (384 + sizeof(MbMotion)); }

    std::optional<FrameStorage> take(std::uint64_t mb_count) {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->mb_count == mb_count) {
                FrameStorage s = std::move(*it);
                kept_.erase(it);
                bytes_ -= bytes_of(mb_count);
                return s;
            }
        return std::nullopt;
    }

    void give(FrameStorage&& s) {
        if (s.y.empty() || s.cb.empty() || s.cr.empty() || !s.motion) return;
        const std::uint64_t bytes = bytes_of(s.mb_count);
        std::lock_guard lock(mutex_);
        // Storage of another size goes first: the size being decoded now is the one wanted next.
        while (!kept_.empty() && (bytes_ + bytes > kept_bytes || kept_.size() >= kept_frames)) {
            auto other = std::find_if(kept_.begin(), kept_.end(), [&](const FrameStorage& k) { return k.mb_count != s.mb_count; });
            auto drop = other != kept_.end() ? other : kept_.begin();
            bytes_ -= bytes_of(drop->mb_count);
            kept_.erase(drop);
        }
        if (bytes > kept_bytes) return;
        kept_.push_back(std::move(s));
        bytes_ += bytes;
    }

private:
    std::mutex mutex_;
    std::vector<FrameStorage> kept_;
    std::uint64_t bytes_ = 0;
};

// Never destroyed: frames held by other statics may be released after it would be.
FrameStoragePool& frame_storage_pool() {
    static FrameStoragePool* pool = new FrameStoragePool;
    return *pool;
}

}  // namespace

FrameBuffer::FrameBuffer(std::uint64_t width_mbs, std::uint64_t height_mbs, std::uint32_t decode_order,
                         std::int32_t poc)
    : width_mbs_(width_mbs),
      height_mbs_(height_mbs),
      decode_order_(decode_order),
      poc_(poc),
      mb_count_(width_mbs * height_mbs),
      rows_set_(height_mbs, 0) {
    if (auto kept = frame_storage_pool().take(mb_count_)) {
        y_store_ = std::move(kept->y);
        cb_store_ = std::move(kept->cb);
        cr_store_ = std::move(kept->cr);
        motion_ = std::move(kept->motion);
    } else {
        size_plane(y_store_, 256 * mb_count_);
        size_plane(cb_store_, 64 * mb_count_);
        size_plane(cr_store_, 64 * mb_count_);
        motion_ = make_motion_store(mb_count_);
    }
    y_ = y_store_.data();
    cb_ = cb_store_.data();
    cr_ = cr_store_.data();
}

FrameBuffer::~FrameBuffer() {
    // A loan outlives the frame only if its picture was dropped unfinished;
    // the storage then went with the picture.
    if (lent_) return;
    frame_storage_pool().give({mb_count_, std::move(y_store_), std::move(cb_store_), std::move(cr_store_), std::move(motion_)});
}

void FrameBuffer::lend_planes(PicturePlanes& to) {
    if (lent_) return;
    lent_ = true;
    to.y = std::move(y_store_);
    to.cb = std::move(cb_store_);
    to.cr = std::move(cr_store_);
    to.width = luma_stride();
    to.chroma_width = chroma_stride();
}

void FrameBuffer::take_back_planes(PicturePlanes& from) {
    if (!lent_ || from.y.data() != y_ || from.cb.data() != cb_ || from.cr.data() != cr_) return;
    lent_ = false;
    y_store_ = std::move(from.y);
    cb_store_ = std::move(from.cb);
    cr_store_ = std::move(from.cr);
    from.y.clear();
    from.cb.clear();
    from.cr.clear();
}

void FrameBuffer::reuse(std::uint32_t decode_order, std::int32_t poc) {
    decode_order_ = decode_order;
    poc_ = poc;
    quality_ = FrameQuality::Intact;
    motion_kept_ = true;
    std::fill(rows_set_.begin(), rows_set_.end(), 0);
    progress_.store(0, std::memory_order_relaxed);
}

void FrameBuffer::publish_rows() {
    // Only the thread that sets the rows changes the count.
    std::uint32_t rows = progress_.load(std::memory_order_relaxed);
    const std::uint32_t start = rows;
    while (rows < height_mbs_ && rows_set_[rows] != 0) ++rows;
    if (rows == start) return;
    progress_.store(rows, std::memory_order_release);
    progress_.notify_all();
}

std::uint64_t FrameBuffer::await_rows(std::uint64_t rows) const {
    const auto wanted = static_cast<std::uint32_t>(std::min(rows, height_mbs_));
    std::uint32_t seen = progress_.load(std::memory_order_acquire);
    for (; seen < wanted; seen = progress_.load(std::memory_order_acquire)) progress_.wait(seen, std::memory_order_acquire);
    return std::min<std::uint64_t>(seen, height_mbs_);
}

void FrameBuffer::await_finished() const {
    const auto done = static_cast<std::uint32_t>(height_mbs_ + 1);
    for (std::uint32_t seen = progress_.load(std::memory_order_acquire); seen < done;
         seen = progress_.load(std::memory_order_acquire))
        progress_.wait(seen, std::memory_order_acquire);
}

void FrameBuffer::finish() {
    progress_.store(static_cast<std::uint32_t>(height_mbs_ + 1), std::memory_order_release);
    progress_.notify_all();
}

MbRow extract_mb_row(const PictureDecodeState& s, std::uint64_t row) {
    MbRow r;
    const std::size_t lrow = 16 * s.planes.width, crow = 8 * s.planes.chroma_width;
    if (row >= s.height_mbs || s.planes.y.size() < (row + 1) * lrow || s.planes.cb.size() < (row + 1) * crow ||
        s.planes.cr.size() < (row + 1) * crow || s.macroblocks.size() < (row + 1) * s.width_mbs)
        return r;
    r.luma = std::span(s.planes.y).subspan(row * lrow, lrow);
    r.cb = std::span(s.planes.cb).subspan(row * crow, crow);
    r.cr = std::span(s.planes.cr).subspan(row * crow, crow);
    r.macroblocks = std::span(s.macroblocks).subspan(row * s.width_mbs, s.width_mbs);
    r.slices = &s.slices;
    return r;
}

bool FrameBuffer::set_row(std::uint64_t row, const MbRow& cells) {
    const std::size_t lrow = 256 * width_mbs_, crow = 64 * width_mbs_;
    if (row >= height_mbs_ || rows_set_[row] != 0) return false;
    if (cells.luma.size() != lrow || cells.cb.size() != crow || cells.cr.size() != crow ||
        cells.macroblocks.size() != width_mbs_ || !cells.slices)
        return false;
    rows_set_[row] = 1;
    // Rows of a picture decoded in place are already here.
    if (cells.luma.data() != y_ + row * lrow) std::memcpy(y_ + row * lrow, cells.luma.data(), lrow);
    if (cells.cb.data() != cb_ + row * crow) std::memcpy(cb_ + row * crow, cells.cb.data(), crow);
    if (cells.cr.data() != cr_ + row * crow) std::memcpy(cr_ + row * crow, cells.cr.data(), crow);
    if (!motion_kept_) {
        publish_rows();
        return true;
    }
    static const MbMotion neutral = MbMotion::neutral();
    const auto& slices = *cells.slices;
    // The lists of the slice met last, loaded once: the identities stored
    // into the records might alias the lists' storage, so the vectors'
    // bounds would otherwise be read again for every index.
    std::uint32_t list_slice = slice_not_decoded;
    const std::int32_t* ids[2] = {nullptr, nullptr};
    std::size_t id_count[2] = {0, 0};
    MbMotion* const out = motion_.get() + row * width_mbs_;
    for (std::uint64_t x = 0; x < width_mbs_; ++x) {
        const MacroblockInfo& mb = cells.macroblocks[x];
        MbMotion& m = out[x];
        if (mb.slice_num == slice_not_decoded || is_intra(mb.kind) || mb.kind == MbKind::NotDecoded) {
            m = neutral;
            continue;
        }
        m.intra = 0;
        m.mv = mb.mv;
        m.ref_idx = mb.ref_idx;
        if (mb.slice_num != list_slice) {
            list_slice = mb.slice_num;
            for (std::size_t l = 0; l < 2; ++l) {
                const std::vector<std::int32_t>* list = nullptr;
                if (mb.slice_num < slices.size()) list = l == 0 ? &slices[mb.slice_num].ref_ids_l0 : &slices[mb.slice_num].ref_ids_l1;
                ids[l] = list ? list->data() : nullptr;
                // Indices are compared unsigned, so a negative one is past any list.
                id_count[l] = list ? std::min<std::size_t>(list->size(), 128) : 0;
            }
        }
        for (std::size_t l = 0; l < 2; ++l)
            for (std::size_t k = 0; k < 4; ++k) {
                const auto r = static_cast<std::uint8_t>(mb.ref_idx[l][k]);
                m.ref_id[l][k] = r < id_count[l] ? ids[l][r] : -1;
            }
    }
    publish_rows();
    return true;
}

void FrameBuffer::set_neutral_rows() {
    const std::size_t lrow = 256 * width_mbs_, crow = 64 * width_mbs_;
    for (std::uint64_t row = 0; row < height_mbs_; ++row) {
        if (rows_set_[row]) continue;
        rows_set_[row] = 1;
        std::memset(y_ + row * lrow, 128, lrow);
        std::memset(cb_ + row * crow, 128, crow);
        std::memset(cr_ + row * crow, 128, crow);
        for (std::uint64_t x = 0; x < width_mbs_; ++x) motion_[row * width_mbs_ + x] = MbMotion::neutral();
    }
    publish_rows();
}

bool FrameBuffer::complete() const {
    return std::all_of(rows_set_.begin(), rows_set_.end(), [](std::uint8_t v) { return v != 0; });
}

void FrameBuffer::fill_from(const FrameBuffer& other) {
    if (other.width_mbs_ != width_mbs_ || other.height_mbs_ != height_mbs_) return;
    std::memcpy(y_, other.y_, 256 * mb_count_);
    std::memcpy(cb_, other.cb_, 64 * mb_count_);
    std::memcpy(cr_, other.cr_, 64 * mb_count_);
    for (std::uint64_t i = 0; i < mb_count_; ++i) motion_[i] = MbMotion::neutral();
    std::fill(rows_set_.begin(), rows_set_.end(), 1);
    publish_rows();
}

CroppedPlanes FrameBuffer::crop_planes(std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                       std::uint64_t height) const {
    CroppedPlanes out;
    crop_planes_into(x, y, width, height, out);
    return out;
}

void FrameBuffer::crop_planes_into(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height,
                                   CroppedPlanes& out) const {
    const std::uint64_t lw = 16 * width_mbs_, lh = 16 * height_mbs_;
    x = std::min(x, lw);
    y = std::min(y, lh);
    width = std::min(width, lw - x);
    height = std::min(height, lh - y);
    out.y.clear();
    out.cb.clear();
    out.cr.clear();
    // Rows are appended to reserved storage, so no plane is filled before it
    // is copied; frame-sized, so a frame can take the storage back later.
    out.y.reserve(256 * mb_count_);
    // At the full width the rows are one run.
    if (x == 0 && width == lw) {
        out.y.insert(out.y.end(), y_ + y * lw, y_ + (y + height) * lw);
    } else {
        for (std::uint64_t r = 0; r < height; ++r) {
            const std::uint8_t* row = y_ + (y + r) * lw + x;
            out.y.insert(out.y.end(), row, row + width);
        }
    }
    const std::uint64_t cwid = width - width / 2, chei = height - height / 2;
    const std::uint64_t cs = 8 * width_mbs_, ch_total = 8 * height_mbs_, cx = x / 2, cy = y / 2;
    const std::uint64_t cw = std::min(cwid, cs - std::min(cx, cs));
    const std::uint64_t ch = std::min(chei, ch_total - std::min(cy, ch_total));
    for (auto [plane, src] : {std::pair{&out.cb, cb_}, std::pair{&out.cr, cr_}}) {
        plane->reserve(std::max<std::uint64_t>(cwid * chei, 64 * mb_count_));
        if (cx == 0 && cw == cs && cwid == cs) {
            plane->insert(plane->end(), src + cy * cs, src + (cy + ch) * cs);
            plane->resize(cwid * chei, 128);
            continue;
        }
        for (std::uint64_t r = 0; r < ch; ++r) {
            const std::uint8_t* row = src + (cy + r) * cs + cx;
            plane->insert(plane->end(), row, row + cw);
            plane->resize(plane->size() + (cwid - cw), 128);
        }
        plane->resize(cwid * chei, 128);
    }
}

bool FrameBuffer::trade_planes(std::uint64_t luma_rows, CroppedPlanes& planes) {
    const std::uint64_t lw = 16 * width_mbs_, cw = 8 * width_mbs_;
    if (lent_ || luma_rows > 16 * height_mbs_ || planes.y.capacity() < y_store_.size() ||
        planes.cb.capacity() < cb_store_.size() || planes.cr.capacity() < cr_store_.size())
        return false;
    const std::uint64_t chroma_rows = luma_rows - luma_rows / 2;
    // Storage handed back by a caller holds a picture already: only the rows
    // below it are filled to make up the frame.
    for (auto [store, offered, rows, width] : {std::tuple{&y_store_, &planes.y, luma_rows, lw},
                                               std::tuple{&cb_store_, &planes.cb, chroma_rows, cw},
                                               std::tuple{&cr_store_, &planes.cr, chroma_rows, cw}}) {
        size_plane(*offered, store->size());
        std::swap(*store, *offered);
        offered->resize(rows * width);
    }
    y_ = y_store_.data();
    cb_ = cb_store_.data();
    cr_ = cr_store_.data();
    return true;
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
