/*
 * Makes inter-predicted blocks from reference windows: luma at quarter-sample positions with
 * six-tap filters, chroma at eighth-sample positions with four weights, and the merge of one or
 * two predictions with optional weights and offsets. Each entry point checks buffer sizes before
 * its first write, so a false return leaves dst as it was. A luma window starts two samples left
 * of and above the block and reaches three past it on the other sides. Whole-sample positions are
 * plain copies; luma widths 4, 8 and 16 go to the vector kernels and other widths take the scalar
 * path here.
 */
#include <wavelark/video/h264/inter.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include "h264/inter_kernels.hpp"
#include "h264/kernels.hpp"

namespace wavelark::video::h264 {

namespace {

// Whether rows x cols samples at stride fit in a buffer of size len.
bool fits(std::size_t len, std::size_t stride, std::size_t cols, std::size_t rows) {
    // The last row needs only cols samples, not a full stride: 9 x 9 at stride 16 needs 8 * 16 + 9
    // = 137 bytes. Zero sizes are refused first, which keeps rows - 1 from wrapping.
    return cols > 0 && rows > 0 && stride >= cols && (rows - 1) * stride + cols <= len;
}

inline std::int32_t tap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f) {
    // The weights add up to 32, so a flat area of 100 gives 3200 and (3200 + 16) >> 5 restores
    // 100. Sums can be negative or too large, so they are clipped after the shift.
    return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}
inline std::int32_t clip1(std::int32_t v) { return std::clamp(v, 0, 255); }
inline std::uint8_t avg(std::int32_t p, std::int32_t q) { return static_cast<std::uint8_t>((p + q + 1) >> 1); }

}  // namespace

bool inter_predict(std::span<const std::uint8_t> win, std::size_t ws, std::uint32_t xf, std::uint32_t yf,
                   std::size_t w, std::size_t h, std::span<std::uint8_t> dst, std::size_t ds) {
    if (w < 1 || w > 16 || h < 1 || h > 16 || xf > 3 || yf > 3) return false;
    // The five extra columns and rows are required at every position, even where the filter reads
    // fewer of them.
    if (!fits(win.size(), ws, w + 5, h + 5) || !fits(dst.size(), ds, w, h)) return false;
    const std::uint8_t* src = win.data();
    std::uint8_t* out = dst.data();
    auto W = [&](std::size_t i, std::size_t j) -> std::int32_t { return src[j * ws + i]; };
    if (xf == 0 && yf == 0) {
        h264_kernels::copy_block(src + 2 * ws + 2, ws, w, h, out, ds);
        return true;
    }
    // The block widths partitions have: the vector form, which equals this one.
    if (w == 4 || w == 8 || w == 16) {
        h264_kernels::luma_block(src, ws, xf, yf, w, h, out, ds);
        return true;
    }
    // Horizontal six-tap sums of window rows 0..h+4 (b1), and vertical ones of
    // columns 0..w (h1), only where the position needs them.
    std::array<std::int32_t, 21 * 16> b1;  // row r at 16 r
    std::array<std::array<std::int32_t, 17>, 16> h1;
    const bool need_b = xf != 0;
    // The centre sample j is needed at positions 6, 9, 10, 11 and 14 of the switch below.
    const bool need_j = (xf == 2 && yf != 0) || (yf == 2 && xf != 0);
    const bool need_h = yf != 0;
    const std::size_t b_first = need_j ? 0 : 2;
    // One past the last row read: b uses row y + 2, s uses y + 3, and j uses y to y + 5. For h = 8
    // that is rows 2..9, 2..10 or 0..12. Other rows of b1 stay uninitialised and must not be read.
    const std::size_t b_last = need_j ? h + 5 : (yf == 3 ? h + 3 : h + 2);
    if (need_b || need_j) h264_kernels::luma_row_taps(src, ws, b_first, b_last, w, b1.data());
    if (need_h) {
        // m lies one column right of h, so xf == 3 needs one more sum per row; this is why h1 has
        // 17 columns.
        const std::size_t cols = xf == 3 ? w + 1 : w;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < cols; ++x)
                h1[y][x] = tap(W(x + 2, y), W(x + 2, y + 1), W(x + 2, y + 2), W(x + 2, y + 3), W(x + 2, y + 4),
                               W(x + 2, y + 5));
    }
    const auto B = [&](std::size_t x, std::size_t r) { return b1[16 * r + x]; };
    auto b = [&](std::size_t x, std::size_t y) { return clip1((B(x, y + 2) + 16) >> 5); };
    auto s = [&](std::size_t x, std::size_t y) { return clip1((B(x, y + 3) + 16) >> 5); };
    auto hh = [&](std::size_t x, std::size_t y) { return clip1((h1[y][x] + 16) >> 5); };
    auto m = [&](std::size_t x, std::size_t y) { return clip1((h1[y][x + 1] + 16) >> 5); };
    // Filters the raw horizontal sums, not the rounded b samples, which would lose precision. Two
    // passes scale by 32 * 32 = 1024, hence + 512 and >> 10: flat 100 gives 3200, then 102400,
    // then 100 again.
    auto j = [&](std::size_t x, std::size_t y) {
        return clip1((tap(B(x, y), B(x, y + 1), B(x, y + 2), B(x, y + 3), B(x, y + 4), B(x, y + 5)) + 512) >>
                     10);
    };
    auto G = [&](std::size_t x, std::size_t y) { return W(x + 2, y + 2); };
    // One loop per position, so the choice is made once per block.
    auto run = [&](auto&& value) {
        for (std::size_t y = 0; y < h; ++y) {
            std::uint8_t* o = out + y * ds;
            for (std::size_t x = 0; x < w; ++x) o[x] = static_cast<std::uint8_t>(value(x, y));
        }
    };
    using Z = std::size_t;
    // Position 0 has returned above and 15 takes the default. Quarter positions average two
    // neighbouring samples that are already clipped: xf = 3, yf = 1 is case 7, the mean of b and
    // m.
    switch (yf * 4 + xf) {
        case 1: run([&](Z x, Z y) { return avg(G(x, y), b(x, y)); }); break;
        case 2: run([&](Z x, Z y) { return b(x, y); }); break;
        case 3: run([&](Z x, Z y) { return avg(W(x + 3, y + 2), b(x, y)); }); break;
        case 4: run([&](Z x, Z y) { return avg(G(x, y), hh(x, y)); }); break;
        case 5: run([&](Z x, Z y) { return avg(b(x, y), hh(x, y)); }); break;
        case 6: run([&](Z x, Z y) { return avg(b(x, y), j(x, y)); }); break;
        case 7: run([&](Z x, Z y) { return avg(b(x, y), m(x, y)); }); break;
        case 8: run([&](Z x, Z y) { return hh(x, y); }); break;
        case 9: run([&](Z x, Z y) { return avg(hh(x, y), j(x, y)); }); break;
        case 10: run([&](Z x, Z y) { return j(x, y); }); break;
        case 11: run([&](Z x, Z y) { return avg(j(x, y), m(x, y)); }); break;
        case 12: run([&](Z x, Z y) { return avg(W(x + 2, y + 3), hh(x, y)); }); break;
        case 13: run([&](Z x, Z y) { return avg(hh(x, y), s(x, y)); }); break;
        case 14: run([&](Z x, Z y) { return avg(j(x, y), s(x, y)); }); break;
        default: run([&](Z x, Z y) { return avg(m(x, y), s(x, y)); }); break;
    }
    return true;
}

bool inter_predict_chroma(std::span<const std::uint8_t> win, std::size_t ws, std::uint32_t dx, std::uint32_t dy,
                          std::size_t w, std::size_t h, std::span<std::uint8_t> dst, std::size_t ds) {
    if (w < 1 || w > 8 || h < 1 || h > 8 || dx > 7 || dy > 7) return false;
    if (!fits(win.size(), ws, w + 1, h + 1) || !fits(dst.size(), ds, w, h)) return false;
    const std::uint8_t* src = win.data();
    if (dx == 0 && dy == 0) {
        h264_kernels::copy_block(src, ws, w, h, dst.data(), ds);
        return true;
    }
    const auto weight = [](std::uint32_t v) { return static_cast<std::int16_t>(v); };
    // The four weights add up to 64: dx = 3, dy = 2 gives 30, 18, 10 and 6.
    const h264_kernels::ChromaWeights k{weight((8 - dx) * (8 - dy)), weight(dx * (8 - dy)), weight((8 - dx) * dy),
                                        weight(dx * dy)};
    h264_kernels::chroma_block(src, ws, k, w, h, dst.data(), ds);
    return true;
}

bool weighted_sample_prediction(std::span<std::uint8_t> dst, std::size_t ds,
                                std::optional<std::span<const std::uint8_t>> p0,
                                std::optional<std::span<const std::uint8_t>> p1, std::size_t ps, std::size_t w,
                                std::size_t h, const SampleWeights& wt) {
    // With neither list present, dst is left untouched and the call still succeeds.
    if (!p0 && !p1) return true;
    if (!fits(dst.size(), ds, w, h)) return false;
    if ((p0 && !fits(p0->size(), ps, w, h)) || (p1 && !fits(p1->size(), ps, w, h))) return false;
    // Keeps the shift counts valid for 32-bit integers: lw + 1 is at most 31.
    const std::int32_t lw = std::clamp(wt.log_wd, 0, 30);
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* o = dst.data() + y * ds;
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t a = p0 ? (*p0)[y * ps + x] : 0;
            const std::int32_t c = p1 ? (*p1)[y * ps + x] : 0;
            std::int32_t v = 0;
            if (p0 && p1) {
                // Equal weights of 1 << lw with zero offsets match the plain average: a = 100, c =
                // 50, lw = 5, weights 32 give (4800 + 32) >> 6 = 75, as does 151 >> 1.
                v = !wt.weighted ? (a + c + 1) >> 1
                                 : clip1(((a * wt.w0 + c * wt.w1 + (1 << lw)) >> (lw + 1)) + ((wt.o0 + wt.o1 + 1) >> 1));
            } else {
                const std::int32_t p = p0 ? a : c, ww = p0 ? wt.w0 : wt.w1, oo = p0 ? wt.o0 : wt.o1;
                // lw == 0 has its own branch because the rounding term would shift by -1. With p =
                // 100, ww = 40, lw = 5, oo = 3 the result is (4016 >> 5) + 3 = 128.
                v = !wt.weighted ? p : lw >= 1 ? clip1(((p * ww + (1 << (lw - 1))) >> lw) + oo) : clip1(p * ww + oo);
            }
            o[x] = static_cast<std::uint8_t>(v);
        }
    }
    return true;
}

}  // namespace wavelark::video::h264
