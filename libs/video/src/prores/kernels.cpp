// The vector forms of the slice's hot loops, compiled once per instruction
// set and picked at run time: the transform's column pass and the store of
// a transformed block as samples. Each does the scalar form's operations in
// the scalar form's order (separate multiplies and adds, no fused ones), so
// the results are the same bits on every target.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "prores/kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "prores/kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::prores_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void ColumnPass(const float* const* rows, const ColumnFactors* k, float* block) {
    const hn::CappedTag<float, 8> d;
    const std::size_t lanes = hn::Lanes(d);
    for (int n = 0; n < 4; ++n) {
        float* top = block + 8 * n;
        float* bottom = block + 8 * (7 - n);
        const auto c0 = hn::Set(d, k->c0), a = hn::Set(d, k->a[n]), b = hn::Set(d, k->b[n]), c = hn::Set(d, k->c[n]);
        const auto dd = hn::Set(d, k->d[n]), e = hn::Set(d, k->e[n]), f = hn::Set(d, k->f[n]), g = hn::Set(d, k->g[n]);
        for (std::size_t x = 0; x < 8; x += lanes) {
            const auto even = hn::Add(
                hn::Add(hn::Add(hn::Mul(hn::LoadU(d, rows[0] + x), c0), hn::Mul(hn::LoadU(d, rows[2] + x), a)),
                        hn::Mul(hn::LoadU(d, rows[4] + x), b)),
                hn::Mul(hn::LoadU(d, rows[6] + x), c));
            const auto odd = hn::Add(
                hn::Add(hn::Add(hn::Mul(hn::LoadU(d, rows[1] + x), dd), hn::Mul(hn::LoadU(d, rows[3] + x), e)),
                        hn::Mul(hn::LoadU(d, rows[5] + x), f)),
                hn::Mul(hn::LoadU(d, rows[7] + x), g));
            hn::StoreU(hn::Add(even, odd), d, top + x);
            hn::StoreU(hn::Sub(even, odd), d, bottom + x);
        }
    }
}

std::uint32_t RowFlags(const float* block) {
    const hn::CappedTag<float, 8> d;
    const hn::RebindToSigned<decltype(d)> di;
    const std::size_t lanes = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    std::uint32_t flags = 0;
    for (int v = 0; v < 8; ++v) {
        bool ac = false;
        for (std::size_t x = 0; x < 8; x += lanes) {
            // NaN is unequal to zero, so it counts as a term.
            const auto nonzero = hn::Ne(hn::LoadU(d, block + 8 * v + x), zero);
            const auto ac_lane = hn::RebindMask(d, hn::Ne(hn::Iota(di, static_cast<std::int32_t>(x)), hn::Zero(di)));
            ac = ac || !hn::AllFalse(d, hn::And(nonzero, ac_lane));
        }
        flags |= (ac ? 1u : 0u) << v;
        flags |= (block[8 * v] != 0.0f ? 1u : 0u) << (8 + v);
    }
    return flags;
}

void RowPass(const float* block, std::uint32_t full_rows, const ColumnFactors* k, float* rows) {
    const hn::CappedTag<float, 4> d;
    const std::size_t lanes = hn::Lanes(d);
    for (int v = 0; v < 8; ++v) {
        if (!(full_rows >> v & 1)) continue;
        const float* x = block + 8 * v;
        float* out = rows + 8 * v;
        const auto x0 = hn::Set(d, x[0]), x1 = hn::Set(d, x[1]), x2 = hn::Set(d, x[2]), x3 = hn::Set(d, x[3]);
        const auto x4 = hn::Set(d, x[4]), x5 = hn::Set(d, x[5]), x6 = hn::Set(d, x[6]), x7 = hn::Set(d, x[7]);
        const auto c0 = hn::Set(d, k->c0);
        for (std::size_t n = 0; n < 4; n += lanes) {
            const auto even = hn::Add(hn::Add(hn::Add(hn::Mul(x0, c0), hn::Mul(x2, hn::LoadU(d, k->a + n))),
                                              hn::Mul(x4, hn::LoadU(d, k->b + n))),
                                      hn::Mul(x6, hn::LoadU(d, k->c + n)));
            const auto odd = hn::Add(hn::Add(hn::Add(hn::Mul(x1, hn::LoadU(d, k->d + n)), hn::Mul(x3, hn::LoadU(d, k->e + n))),
                                             hn::Mul(x5, hn::LoadU(d, k->f + n))),
                                     hn::Mul(x7, hn::LoadU(d, k->g + n)));
            hn::StoreU(hn::Add(even, odd), d, out + n);
            // out[7 - n] = even - odd: the lanes in reverse order.
            hn::StoreU(hn::Reverse(d, hn::Sub(even, odd)), d, out + 8 - n - lanes);
        }
    }
}

void StoreRows(const float* block, std::uint16_t* const* lines, const SampleRange* r) {
    const hn::CappedTag<float, 8> d;
    const hn::Rebind<std::int32_t, decltype(d)> di;
    const hn::Rebind<std::uint16_t, decltype(d)> du;
    const std::size_t lanes = hn::Lanes(d);
    const auto scale = hn::Set(d, r->scale), centre = hn::Set(d, r->centre);
    // The bounds are whole numbers, so clamping before the truncation gives
    // the truncated value clamped; NaN reads as zero before the clamp.
    const auto lowest = hn::Set(d, static_cast<float>(r->lowest));
    const auto highest = hn::Set(d, static_cast<float>(r->highest));
    for (int row = 0; row < 8; ++row) {
        std::uint16_t* dst = lines[row];
        if (!dst) continue;
        for (std::size_t x = 0; x < 8; x += lanes) {
            auto s = hn::Add(hn::Mul(hn::LoadU(d, block + 8 * row + x), scale), centre);
            s = hn::IfThenZeroElse(hn::IsNaN(s), s);
            s = hn::Min(hn::Max(s, lowest), highest);
            hn::StoreU(hn::DemoteTo(du, hn::ConvertTo(di, s)), du, dst + x);
        }
    }
}

}  // namespace wavelark::video::prores_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::prores_kernels {

HWY_EXPORT(ColumnPass);
HWY_EXPORT(RowPass);
HWY_EXPORT(RowFlags);
HWY_EXPORT(StoreRows);

void column_pass(const float* const* rows, const ColumnFactors& k, float* block) {
    HWY_DYNAMIC_DISPATCH(ColumnPass)(rows, &k, block);
}

std::uint32_t row_flags(const float* block) { return HWY_DYNAMIC_DISPATCH(RowFlags)(block); }

void row_pass(const float* block, std::uint32_t full_rows, const ColumnFactors& k, float* rows) {
    HWY_DYNAMIC_DISPATCH(RowPass)(block, full_rows, &k, rows);
}

void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r) {
    HWY_DYNAMIC_DISPATCH(StoreRows)(block, lines, &r);
}

}  // namespace wavelark::video::prores_kernels
#endif
