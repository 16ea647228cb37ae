/*
 * Converts planar YUV pictures to RGBA bytes, and resizes or rotates RGBA buffers. Floating point
 * is confined to building the colour factors, which reach the conversion as 16.16 integers inside
 * the plane description; the pixel loops work on integers alone. The conversion prepares one row
 * of scaled luma and one row of chroma contributions, then a row routine adds, shifts and clamps
 * them. Resizing and rotating expect rows packed without padding, which is how the conversion lays
 * out its result. Every operation returns a new buffer and no state is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wavelark/video/picture.hpp"

namespace wavelark::video {

namespace {

// Scales to 16 fraction bits, so 1.402 becomes 91881. Results beyond the 32-bit range are pinned
// before the cast, because casting an out-of-range double to an integer is undefined.
std::int32_t fixed_16_16(double value) {
    const double scaled = std::round(value * 65536.0);  // halves away from zero
    if (scaled >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
    // have a wider type.
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(scaled);
}

inline std::uint8_t clamp_byte(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Chroma after its range gain, as the signed offset from neutral.
inline std::int32_t chroma_offset(std::int32_t c, bool full_range) {
    // In limited range 240 gives 112 * 74606 >> 16 = 127, while 16 gives -128, since the shift
    // rounds towards minus infinity. The result is a whole number; the 16.16 scale enters later
    // with the colour factors.
    const std::int32_t centred = c - 128;
    return full_range ? centred : (74606 * centred) >> 16;
}

inline std::int32_t luma_scaled(std::int32_t y, bool full_range) {
    // Both branches return 16.16 values. In limited range 16 maps to exactly 0, as 76309 * 16 =
    // 1220944, and smaller inputs go negative and are clamped later. 235 gives 16711671, nine
    // short of 255 * 65536, which the half added by the caller rounds back to 255.
    return full_range ? y * 65536 : 76309 * y - 1220944;
}

// One row of pixels whose chroma index is x >> shift (0 or 1).
void convert_row(const std::int32_t* luma, const std::int32_t* add_r, const std::int32_t* sub_g,
                 const std::int32_t* add_b, std::size_t width, unsigned shift, std::uint8_t* dst) {
    // The luma entries must already include the rounding half, because the shifts below only
    // floor. x is shared by both loops, so the scalar loop finishes the zero to three pixels left
    // by the vector loop, or does the whole row without SSE2.
    std::size_t x = 0;
#if defined(__SSE2__)
    // Four pixels a step: the two saturating packs clamp to 0..255 exactly
    // as the scalar code does, then the bytes are interleaved to RGBA.
    const __m128i alpha = _mm_set1_epi32(255);
    for (; x + 4 <= width; x += 4) {
        const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        __m128i ar, sg, ab;
        if (shift == 0) {
            ar = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add_r + x));
            sg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub_g + x));
            ab = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add_b + x));
        } else {
            // x is a multiple of four here, so four pixels use exactly two chroma entries. The
            // 64-bit loads read just those two and stay inside the chroma row even at its end.
            const std::size_t c = x >> 1;
            ar = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add_r + c));
            sg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sub_g + c));
            ab = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add_b + c));
            // Entries a, b become a, a, b, b, the same replication that x >> 1 gives in the scalar
            // loop.
            ar = _mm_unpacklo_epi32(ar, ar);
            sg = _mm_unpacklo_epi32(sg, sg);
            ab = _mm_unpacklo_epi32(ab, ab);
        }
        // The shift must be arithmetic: a negative sum has to stay negative so that the packs
        // below turn it into 0.
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(ys, ar), 16);
        const __m128i g = _mm_srai_epi32(_mm_sub_epi32(ys, sg), 16);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(ys, ab), 16);
        // After packing, the register holds four red bytes, then four green, four blue and four
        // alpha, which is why the next steps shift by 4, 8 and 12 bytes.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r, g), _mm_packs_epi32(b, alpha));
        const __m128i rg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
        const __m128i ba = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_srli_si128(bytes, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_unpacklo_epi16(rg, ba));
    }
#endif
    for (; x < width; ++x) {
        const std::int32_t ys = luma[x];
        const std::size_t c = x >> shift;
        dst[4 * x + 0] = clamp_byte((ys + add_r[c]) >> 16);
        dst[4 * x + 1] = clamp_byte((ys - sub_g[c]) >> 16);
        dst[4 * x + 2] = clamp_byte((ys + add_b[c]) >> 16);
        dst[4 * x + 3] = 255;
    }
}

}  // namespace

ColourCoefficients colour_coefficients(std::uint8_t matrix_coefficients, std::uint32_t height,
                                       bool full_range) {
    // Codes 5, 6 and 1 settle the matrix whatever the height. Other values fall back on size: code
    // 2 at height 480 takes the first set of weights, at height 720 the second.
    const bool bt601 = matrix_coefficients == 5 || matrix_coefficients == 6 ||
                       (matrix_coefficients != 1 && height < 600);
    const double kr = bt601 ? 0.299 : 0.2126;
    const double kb = bt601 ? 0.114 : 0.0722;
    const double kg = (1.0 - kr) - kb;
    ColourCoefficients c;
    // With kr = 0.299 this is 1.402, stored as 91881. The two green factors are stored as positive
    // numbers, so the pixel code has to subtract them.
    c.cr_r = fixed_16_16(2.0 * (1.0 - kr));
    c.cb_b = fixed_16_16(2.0 * (1.0 - kb));
    c.cb_g = fixed_16_16(2.0 * (1.0 - kb) * kb / kg);
    c.cr_g = fixed_16_16(2.0 * (1.0 - kr) * kr / kg);
    c.full_range = full_range;
    return c;
}

std::vector<std::uint8_t> yuv_to_rgba(const YuvPlanes& p) {
    const std::size_t width = p.width;
    const std::size_t height = p.height;
    std::vector<std::uint8_t> out(width * height * 4);
    // An empty picture leaves before the sentinel and row buffers are set up, and the returned
    // vector is empty.
    if (width == 0 || height == 0) return out;
    // A subsampling factor of 0 is read as 1, which keeps the divisions below defined.
    const std::uint32_t fx = p.chroma_x == 0 ? 1 : p.chroma_x;
    const std::uint32_t fy = p.chroma_y == 0 ? 1 : p.chroma_y;
    const ColourCoefficients& k = p.coefficients;
    const bool full = k.full_range;
    // Rounded up so that a partial group still has its chroma entry: five pixels at factor 2 need
    // three.
    const std::size_t chroma_width = (width + fx - 1) / fx;

    // Per row, each chroma sample's three contributions are worked out once
    // and shared by the pixels that replicate it.
    std::vector<std::int32_t> add_r(chroma_width), sub_g(chroma_width), add_b(chroma_width);
    std::vector<std::int32_t> luma_row(width);

    // No real chroma row has this index, so the first picture row prepares the buffers. With fy =
    // 2, picture rows 0 and 1 then share one preparation.
    std::size_t prepared_chroma_row = static_cast<std::size_t>(-1);
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t cy = y / fy;
        if (cy != prepared_chroma_row) {
            prepared_chroma_row = cy;
            const std::size_t base = cy * p.chroma_stride;
            for (std::size_t c = 0; c < chroma_width; ++c) {
                // The index is tested against the size of the whole plane, and cb and cr
                // separately, so one short plane does not disturb the other.
                const std::size_t at = base + c;
                // Outside its plane a chroma sample is neutral.
                const std::int32_t cb = at < p.cb.size()
                                            ? chroma_offset(p.cb[at], full) : 0;
                const std::int32_t cr = at < p.cr.size()
                                            ? chroma_offset(p.cr[at], full) : 0;
                add_r[c] = k.cr_r * cr;
                sub_g[c] = k.cb_g * cb + k.cr_g * cr;
                add_b[c] = k.cb_b * cb;
            }
        }
        const std::size_t luma_base = y * p.luma_stride;
        const bool luma_whole = luma_base + width <= p.luma.size();
        if (luma_whole) {
            const std::uint8_t* row = p.luma.data() + luma_base;
            // 32768 is half of one 16.16 unit. Added once to the luma, it makes the later >> 16
            // round to nearest in red, green and blue alike.
            for (std::size_t x = 0; x < width; ++x) luma_row[x] = luma_scaled(row[x], full) + 32768;
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t at = luma_base + x;
                const bool inside = at < p.luma.size();
                // Missing luma counts as 16, which comes out as 0 in limited range but as 16 in
                // full range.
                luma_row[x] = luma_scaled(inside ? p.luma[at] : 16, full) + 32768;
            }
        }
        std::uint8_t* dst = out.data() + y * width * 4;
        if (fx == 1) {
            convert_row(luma_row.data(), add_r.data(), sub_g.data(), add_b.data(), width, 0, dst);
        } else if (fx == 2) {
            convert_row(luma_row.data(), add_r.data(), sub_g.data(), add_b.data(), width, 1, dst);
        } else {
            // Factors above 2 need a real division, since the row routine can only shift. The
            // arithmetic must stay the same as there.
            for (std::size_t x = 0; x < width; ++x) {
                const std::int32_t ys = luma_row[x];
                const std::size_t c = x / fx;
                dst[4 * x + 0] = clamp_byte((ys + add_r[c]) >> 16);
                dst[4 * x + 1] = clamp_byte((ys - sub_g[c]) >> 16);
                dst[4 * x + 2] = clamp_byte((ys + add_b[c]) >> 16);
                dst[4 * x + 3] = 255;
            }
        }
    }
    return out;
}

// Averages a sparse grid of source pixels for each output pixel, treating alpha like the colour
// channels.
std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t to_width,
                                     std::uint32_t to_height) {
    const std::uint64_t w = to_width == 0 ? 1 : to_width;
    const std::uint64_t h = to_height == 0 ? 1 : to_height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * 4), 0);
    const std::uint64_t sw = width;
    const std::uint64_t sh = height;
    // An empty or short source yields a buffer of the requested size filled with zeros, not an
    // error.
    if (sw == 0 || sh == 0 || rgba.size() < sw * sh * 4) return out;
    // The columns each output column samples, worked out once: the first,
    // the step and how many.
    struct Columns {
        std::uint32_t first, step, count;
    };
    std::vector<Columns> columns(static_cast<std::size_t>(w));
    for (std::uint64_t i = 0; i < w; ++i) {
        // Reducing 10 columns to 1 gives c0 = 0, c1 = 10, step 3 and count 4: columns 0, 3, 6 and
        // 9. When enlarging, c0 + 1 keeps the span at one column, so pixels are repeated.
        const std::uint64_t c0 = sw * i / w;
        const std::uint64_t c1 = std::min(sw, std::max(sw * (i + 1) / w, c0 + 1));
        const std::uint64_t sc = std::max<std::uint64_t>(1, (c1 - c0 + 3) / 4);
        columns[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(sc),
                                                static_cast<std::uint32_t>((c1 - c0 + sc - 1) / sc)};
    }
    // At most 4 × 4 samples of at most 255: a sum below 2^12 divided by a
    // count of 1 to 16 is (sum × ceil(2^24 / count)) >> 24 exactly, as the
    // error term stays under 1/count.
    std::uint64_t reciprocal[17] = {};
    // Rounding up matters: for a count of 3 the factor is 5592406, and a sum of 765 gives 255. The
    // floored 5592405 would give 254.
    for (std::uint64_t d = 1; d <= 16; ++d) reciprocal[d] = ((std::uint64_t{1} << 24) + d - 1) / d;
    for (std::uint64_t j = 0; j < h; ++j) {
        const std::uint64_t r0 = sh * j / h;
        const std::uint64_t r1 = std::min(sh, std::max(sh * (j + 1) / h, r0 + 1));
        const std::uint64_t sr = std::max<std::uint64_t>(1, (r1 - r0 + 3) / 4);
        const std::uint64_t rows = (r1 - r0 + sr - 1) / sr;
        std::uint8_t* dst = out.data() + j * w * 4;
        for (const Columns& col : columns) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t r = r0; r < r1; r += sr) {
                const std::uint8_t* px = rgba.data() + (r * sw + col.first) * 4;
                for (std::uint32_t k = 0; k < col.count; ++k, px += col.step * 4) {
                    sum[0] += px[0];
                    sum[1] += px[1];
                    sum[2] += px[2];
                    sum[3] += px[3];
                }
            }
            // The divisor must equal the number of pixels just summed, so rows has to follow the
            // same start, end and step as the loop over r.
            const std::uint64_t m = reciprocal[rows * col.count];
            for (int ch = 0; ch < 4; ++ch) dst[ch] = static_cast<std::uint8_t>((sum[ch] * m) >> 24);
            dst += 4;
        }
    }
    return out;
}

std::vector<std::uint8_t> turn_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    unsigned quarter_turns) {
    const std::size_t w = width, h = height;
    // Turns are clockwise: for q = 1 source pixel (0, 0) lands at column h - 1 of row 0, the top
    // right corner. Five turns act as one.
    const unsigned q = quarter_turns % 4;
    std::vector<std::uint8_t> out(w * h * 4, 0);
    if (rgba.size() < w * h * 4) return out;
    // Where source pixel (x, y) lands in the turned picture.
    const std::size_t out_w = q % 2 == 0 ? w : h;
    const auto place = [&](std::size_t x, std::size_t y) -> std::size_t {
        switch (q) {
            case 1: return x * out_w + (h - 1 - y);
            case 2: return (h - 1 - y) * out_w + (w - 1 - x);
            case 3: return (w - 1 - x) * out_w + y;
            default: return y * out_w + x;
        }
    };
    // In tiles, so that the rows written across stay in the cache.
    constexpr std::size_t tile = 32;
    for (std::size_t y0 = 0; y0 < h; y0 += tile)
        for (std::size_t x0 = 0; x0 < w; x0 += tile)
            for (std::size_t y = y0; y < std::min(h, y0 + tile); ++y)
                for (std::size_t x = x0; x < std::min(w, x0 + tile); ++x)
                    std::memcpy(out.data() + 4 * place(x, y), rgba.data() + 4 * (y * w + x), 4);
    return out;
}

}  // namespace wavelark::video
