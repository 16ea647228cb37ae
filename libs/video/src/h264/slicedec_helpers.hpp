#pragma once
// Small helpers that the slice decoding files share.

#include <algorithm>
#include <array>
#include <cstdint>

#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include "h264/coeff_range.hpp"

namespace wavelark::video::h264::slicedec_detail {

inline std::int32_t clip3(std::int32_t lo, std::int32_t hi, std::int32_t v) { return std::clamp(v, lo, hi); }

inline std::uint8_t chroma_qp_of(std::int32_t qp, std::int32_t offset) {
    return tables::chroma_qp[static_cast<std::size_t>(clip3(0, 51, qp + offset))];
}

// DistScaleFactor of clause 8.4.1.2.3; the caller has ruled out equal order counts.
inline std::int32_t dist_scale(std::int32_t cur, std::int32_t poc0, std::int32_t poc1) {
    const std::int32_t tb = clip3(-128, 127, cur - poc0);
    const std::int32_t td = clip3(-128, 127, poc1 - poc0);
    if (td == 0) return 256;
    const std::int32_t tx = (16384 + std::abs(td / 2)) / td;
    return clip3(-1024, 1023, (tb * tx + 32) >> 6);
}

// A hint that the bytes at p are read soon; nothing where the compiler has no such hint.
inline void prefetch_read(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The same for bytes written soon.
inline void prefetch_write(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

// Asks for rows y .. y + h - 1 of w samples from x on (clamped to the
// plane): the first sample's line of each row, and its last's where the
// row crosses a line.
inline void prefetch_area(const std::uint8_t* plane, std::int64_t stride, std::int64_t rows, std::int64_t x,
                          std::int64_t y, std::int64_t w, std::int64_t h) {
    const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, stride - 1), x1 = std::clamp<std::int64_t>(x + w - 1, 0, stride - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, rows - 1), y1 = std::clamp<std::int64_t>(y + h - 1, 0, rows - 1);
    const std::uint8_t* row = plane + y0 * stride;
    const bool two = x1 != x0 && (stride % 64 != 0 ||
                                  ((reinterpret_cast<std::uintptr_t>(row + x0) ^ reinterpret_cast<std::uintptr_t>(row + x1)) >> 6) != 0);
    for (std::int64_t j = y0; j <= y1; ++j, row += stride) {
        prefetch_read(row + x0);
        if (two) prefetch_read(row + x1);
    }
}

inline std::int32_t frame_poc(const RefPicEntry& e) { return e.frame ? e.frame->poc() : 0; }
inline std::int32_t frame_id(const RefPicEntry& e) { return e.frame ? static_cast<std::int32_t>(e.frame->decode_order()) : -1; }

// 4x4 block of luma4x4BlkIdx k in raster order.
inline constexpr std::array<std::uint8_t, 16> blk_raster = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
// Decoding order (luma4x4BlkIdx) of raster block r.
inline constexpr std::array<std::uint8_t, 16> raster_blk = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

}  // namespace wavelark::video::h264::slicedec_detail
