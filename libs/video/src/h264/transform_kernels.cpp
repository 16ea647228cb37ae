// The vector forms of the H.264 inverse 4x4 and 8x8 transforms: a row of
// the block per vector (two for 8x8) of four 32-bit lanes, turned between
// the two passes, the same integer steps as the scalar forms. Compiled once per instruction set and
// picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/transform_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>

#include "h264/transform_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);
void Idct8x8Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);
void Add4x4Blocks(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                  std::uint8_t* dst, std::size_t stride);

#if HWY_TARGET == HWY_SCALAR
void Add4x4Blocks(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                  std::uint8_t* dst, std::size_t stride) {
    add_4x4_blocks_scalar(coeff, coded, dc_only, columns, dst, stride);
}
void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    idct4x4_add_scalar(coeff, dst, stride);
}
void Idct8x8Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    idct8x8_add_scalar(coeff, dst, stride);
}
#else
namespace {

using D4 = hn::Full128<std::int32_t>;
using V4 = hn::Vec<D4>;

// A 4x4 block of four vectors turned in place: rows become columns.
HWY_INLINE void turn4(V4& a, V4& b, V4& c, V4& e) {
    const D4 d;
    const hn::Repartition<std::int64_t, D4> d64;
    const V4 t0 = hn::InterleaveLower(d, a, b), t1 = hn::InterleaveLower(d, c, e);
    const V4 t2 = hn::InterleaveUpper(d, a, b), t3 = hn::InterleaveUpper(d, c, e);
    auto lo64 = [&](V4 x, V4 y) { return hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, x), hn::BitCast(d64, y))); };
    auto hi64 = [&](V4 x, V4 y) { return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, x), hn::BitCast(d64, y))); };
    a = lo64(t0, t1);
    b = hi64(t0, t1);
    c = lo64(t2, t3);
    e = hi64(t2, t3);
}

// The 8x8 block as v[r][h]: row r, columns 4h .. 4h + 3. Turned whole: the
// four 4x4 blocks each turned, the two off the diagonal swapped.
HWY_INLINE void turn8(V4 (&v)[8][2]) {
    for (std::size_t rb = 0; rb < 2; ++rb)
        for (std::size_t cb = 0; cb < 2; ++cb) turn4(v[4 * rb][cb], v[4 * rb + 1][cb], v[4 * rb + 2][cb], v[4 * rb + 3][cb]);
    for (std::size_t i = 0; i < 4; ++i) std::swap(v[i][1], v[4 + i][0]);
}

// One 8-point pass over v[0..7][h], lane by lane: the scalar form's steps.
HWY_INLINE void pass8(V4 (&v)[8][2], std::size_t h) {
    const V4 d0 = v[0][h], d1 = v[1][h], d2 = v[2][h], d3 = v[3][h], d4 = v[4][h], d5 = v[5][h], d6 = v[6][h],
             d7 = v[7][h];
    const V4 a0 = hn::Add(d0, d4), a4 = hn::Sub(d0, d4);
    const V4 a2 = hn::Sub(hn::ShiftRight<1>(d2), d6), a6 = hn::Add(d2, hn::ShiftRight<1>(d6));
    const V4 b0 = hn::Add(a0, a6), b2 = hn::Add(a4, a2), b4 = hn::Sub(a4, a2), b6 = hn::Sub(a0, a6);
    const V4 a1 = hn::Sub(hn::Sub(hn::Sub(d5, d3), d7), hn::ShiftRight<1>(d7));
    const V4 a3 = hn::Sub(hn::Sub(hn::Add(d1, d7), d3), hn::ShiftRight<1>(d3));
    const V4 a5 = hn::Add(hn::Add(hn::Sub(d7, d1), d5), hn::ShiftRight<1>(d5));
    const V4 a7 = hn::Add(hn::Add(hn::Add(d3, d5), d1), hn::ShiftRight<1>(d1));
    const V4 b1 = hn::Add(a1, hn::ShiftRight<2>(a7)), b7 = hn::Sub(a7, hn::ShiftRight<2>(a1));
    const V4 b3 = hn::Add(a3, hn::ShiftRight<2>(a5)), b5 = hn::Sub(hn::ShiftRight<2>(a3), a5);
    v[0][h] = hn::Add(b0, b7);
    v[1][h] = hn::Add(b2, b5);
    v[2][h] = hn::Add(b4, b3);
    v[3][h] = hn::Add(b6, b1);
    v[4][h] = hn::Sub(b6, b1);
    v[5][h] = hn::Sub(b4, b3);
    v[6][h] = hn::Sub(b2, b5);
    v[7][h] = hn::Sub(b0, b7);
}

}  // namespace

// Rows of two four-lane halves: turned so each lane holds a row for the
// rows' pass, turned back for the columns' pass.
void Idct8x8Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    const D4 d;
    const hn::Rebind<std::uint8_t, D4> d8;
    const V4 lo = hn::Set(d, -32768), hi = hn::Set(d, 32767);
    V4 v[8][2];
    for (std::size_t r = 0; r < 8; ++r)
        for (std::size_t h = 0; h < 2; ++h) v[r][h] = hn::Min(hn::Max(hn::LoadU(d, coeff + 8 * r + 4 * h), lo), hi);
    turn8(v);
    pass8(v, 0);
    pass8(v, 1);
    turn8(v);
    pass8(v, 0);
    pass8(v, 1);
    const V4 round = hn::Set(d, 32);
    for (std::size_t r = 0; r < 8; ++r)
        for (std::size_t h = 0; h < 2; ++h) {
            std::uint8_t* at = dst + r * stride + 4 * h;
            const V4 pred = hn::PromoteTo(d, hn::LoadU(d8, at));
            hn::StoreU(hn::DemoteTo(d8, hn::Add(pred, hn::ShiftRight<6>(hn::Add(v[r][h], round)))), d8, at);
        }
}

// The 4x4 transform of the blocks whose rows r holds, one block per 128-bit
// part (the interleaves act within each part): clamped to 16 bits, turned
// so each lane holds a row for the rows' pass, turned back for the columns'.
template <class D>
HWY_INLINE void idct4_parts(D d, hn::Vec<D>* r) {
    using V = hn::Vec<D>;
    const hn::Repartition<std::int64_t, D> d64;
    const V lo = hn::Set(d, -32768), hi = hn::Set(d, 32767);
    for (std::size_t i = 0; i < 4; ++i) r[i] = hn::Min(hn::Max(r[i], lo), hi);
    auto turn = [&](V* v) {
        const V t0 = hn::InterleaveLower(d, v[0], v[1]), t1 = hn::InterleaveLower(d, v[2], v[3]);
        const V t2 = hn::InterleaveUpper(d, v[0], v[1]), t3 = hn::InterleaveUpper(d, v[2], v[3]);
        auto lo64 = [&](V a, V b) { return hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
        auto hi64 = [&](V a, V b) { return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
        v[0] = lo64(t0, t1);
        v[1] = hi64(t0, t1);
        v[2] = lo64(t2, t3);
        v[3] = hi64(t2, t3);
    };
    // One 4-point pass over v[0..3], lane by lane.
    auto pass = [&](V* v) {
        const V e = hn::Add(v[0], v[2]), f = hn::Sub(v[0], v[2]);
        const V g = hn::Sub(hn::ShiftRight<1>(v[1]), v[3]), h = hn::Add(v[1], hn::ShiftRight<1>(v[3]));
        v[0] = hn::Add(e, h);
        v[1] = hn::Add(f, g);
        v[2] = hn::Sub(f, g);
        v[3] = hn::Sub(e, h);
    };
    turn(r);  // columns: lane i holds row i
    pass(r);  // each row's pass
    turn(r);  // rows again
    pass(r);  // each column's pass
}

// (r + 32) >> 6 added to the rows of samples at dst, as many as d has lanes.
template <class D>
HWY_INLINE void add_rows4(D d, const hn::Vec<D>* r, std::uint8_t* dst, std::size_t stride) {
    const hn::Rebind<std::uint8_t, D> d8;
    const auto round = hn::Set(d, 32);
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* row = dst + k * stride;
        const auto pred = hn::PromoteTo(d, hn::LoadU(d8, row));
        hn::StoreU(hn::DemoteTo(d8, hn::Add(pred, hn::ShiftRight<6>(hn::Add(r[k], round)))), d8, row);
    }
}

HWY_INLINE void idct4x4_block(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    const D4 d;
    V4 r[4];
    for (std::size_t i = 0; i < 4; ++i) r[i] = hn::LoadU(d, coeff + 4 * i);
    idct4_parts(d, r);
    add_rows4(d, r, dst, stride);
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// Two blocks side by side (coefficients one after the other): one 256-bit
// vector holds a row of each, and their sample rows are one run of eight.
HWY_INLINE void idct4x4_pair(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    const hn::Full256<std::int32_t> d;
    hn::Vec<decltype(d)> r[4];
    for (std::size_t i = 0; i < 4; ++i) r[i] = hn::Combine(d, hn::LoadU(D4(), coeff + 16 + 4 * i), hn::LoadU(D4(), coeff + 4 * i));
    idct4_parts(d, r);
    add_rows4(d, r, dst, stride);
}
#endif

void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) { idct4x4_block(coeff, dst, stride); }

void Add4x4Blocks(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                  std::uint8_t* dst, std::size_t stride) {
    const D4 d;
    const hn::Rebind<std::uint8_t, D4> d8;
    const V4 zero = hn::Zero(d);
    const unsigned row_shift = columns == 4 ? 2 : 1;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // Whole blocks in pairs along a row (an even block and the next) first.
    const std::uint32_t whole = coded & ~dc_only;
    std::uint32_t pairs = whole & (whole >> 1) & 0x55555555u;
    coded &= ~(pairs | pairs << 1);
    while (pairs != 0) {
        const auto r = static_cast<unsigned>(std::countr_zero(pairs));
        pairs &= pairs - 1;
        std::int32_t* c = coeff + 16 * r;
        idct4x4_pair(c, dst + 4 * ((r >> row_shift) * stride + (r & (columns - 1))), stride);
        for (std::size_t k = 0; k < 8; ++k) hn::StoreU(zero, d, c + 4 * k);
    }
#endif
    while (coded != 0) {
        const auto r = static_cast<unsigned>(std::countr_zero(coded));
        coded &= coded - 1;
        std::int32_t* c = coeff + 16 * r;
        std::uint8_t* at = dst + 4 * ((r >> row_shift) * stride + (r & (columns - 1)));
        if ((dc_only >> r) & 1) {
            // One value for the whole block: its rows only take the add.
            const V4 v = hn::Set(d, (std::clamp(c[0], -32768, 32767) + 32) >> 6);
            c[0] = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                std::uint8_t* row = at + k * stride;
                hn::StoreU(hn::DemoteTo(d8, hn::Add(hn::PromoteTo(d, hn::LoadU(d8, row)), v)), d8, row);
            }
            continue;
        }
        idct4x4_block(c, at, stride);
        for (std::size_t k = 0; k < 4; ++k) hn::StoreU(zero, d, c + 4 * k);
    }
}
#endif

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(Idct4x4Add);
HWY_EXPORT(Idct8x8Add);
HWY_EXPORT(Add4x4Blocks);

void idct4x4_add_scalar(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    std::array<std::int32_t, 16> r;
    for (std::size_t i = 0; i < 16; ++i) r[i] = std::clamp(coeff[i], -32768, 32767);
    auto pass = [&r](std::size_t at, std::size_t s) {
        const std::int32_t d0 = r[at], d1 = r[at + s], d2 = r[at + 2 * s], d3 = r[at + 3 * s];
        const std::int32_t e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
        r[at] = e + h;
        r[at + s] = f + g;
        r[at + 2 * s] = f - g;
        r[at + 3 * s] = e - h;
    };
    for (std::size_t i = 0; i < 4; ++i) pass(4 * i, 1);
    for (std::size_t i = 0; i < 4; ++i) pass(i, 4);
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* row = dst + k * stride;
        for (std::size_t x = 0; x < 4; ++x)
            row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + ((r[4 * k + x] + 32) >> 6), 0, 255));
    }
}

void idct4x4_add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    HWY_DYNAMIC_DISPATCH(Idct4x4Add)(coeff, dst, stride);
}

void add_4x4_blocks_scalar(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                           std::uint8_t* dst, std::size_t stride) {
    for (std::size_t r = 0; r < 32; ++r) {
        if (((coded >> r) & 1) == 0) continue;
        std::int32_t* c = coeff + 16 * r;
        std::uint8_t* at = dst + 4 * ((r / columns) * stride + r % columns);
        (void)dc_only;  // the whole transform gives the same
        idct4x4_add_scalar(c, at, stride);
        std::fill(c, c + 16, 0);
    }
}

void add_4x4_blocks(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                    std::uint8_t* dst, std::size_t stride) {
    HWY_DYNAMIC_DISPATCH(Add4x4Blocks)(coeff, coded, dc_only, columns, dst, stride);
}

void idct8x8_add_scalar(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    std::array<std::int32_t, 64> r;
    for (std::size_t i = 0; i < 64; ++i) r[i] = std::clamp(coeff[i], -32768, 32767);
    auto pass = [&r](std::size_t at, std::size_t s) {
        std::int32_t d[8];
        for (std::size_t i = 0; i < 8; ++i) d[i] = r[at + i * s];
        const std::int32_t a0 = d[0] + d[4], a4 = d[0] - d[4], a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
        const std::int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
        const std::int32_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
        const std::int32_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
        const std::int32_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
        const std::int32_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
        const std::int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
        const std::int32_t out[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
        for (std::size_t i = 0; i < 8; ++i) r[at + i * s] = out[i];
    };
    for (std::size_t i = 0; i < 8; ++i) pass(8 * i, 1);
    for (std::size_t i = 0; i < 8; ++i) pass(i, 8);
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint8_t* row = dst + k * stride;
        for (std::size_t x = 0; x < 8; ++x)
            row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + ((r[8 * k + x] + 32) >> 6), 0, 255));
    }
}

void idct8x8_add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    HWY_DYNAMIC_DISPATCH(Idct8x8Add)(coeff, dst, stride);
}

}  // namespace wavelark::video::h264_kernels
#endif
