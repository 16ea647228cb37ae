// The vector form of the H.264 inverse 4x4 transform: a row of the block per
// vector of four 32-bit lanes, turned between the two passes, the same
// integer steps as the scalar form. Compiled once per instruction set and
// picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/transform_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>

#include "h264/transform_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);

#if HWY_TARGET == HWY_SCALAR
void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    idct4x4_add_scalar(coeff, dst, stride);
}
#else
void Idct4x4Add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride) {
    const hn::Full128<std::int32_t> d;
    const hn::Repartition<std::int64_t, decltype(d)> d64;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    using V = hn::Vec<decltype(d)>;
    const V lo = hn::Set(d, -32768), hi = hn::Set(d, 32767);
    V r[4];
    for (std::size_t i = 0; i < 4; ++i) r[i] = hn::Min(hn::Max(hn::LoadU(d, coeff + 4 * i), lo), hi);
    // Sixteen coefficients, each row a vector: one interleave network turns
    // rows into columns and back.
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
    const V round = hn::Set(d, 32);
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* row = dst + k * stride;
        const V pred = hn::PromoteTo(d, hn::LoadU(d8, row));
        hn::StoreU(hn::DemoteTo(d8, hn::Add(pred, hn::ShiftRight<6>(hn::Add(r[k], round)))), d8, row);
    }
}
#endif

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(Idct4x4Add);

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

}  // namespace wavelark::video::h264_kernels
#endif
