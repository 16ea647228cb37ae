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
HWY_EXPORT(StoreRows);

void column_pass(const float* const* rows, const ColumnFactors& k, float* block) {
    HWY_DYNAMIC_DISPATCH(ColumnPass)(rows, &k, block);
}

void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r) {
    HWY_DYNAMIC_DISPATCH(StoreRows)(block, lines, &r);
}

}  // namespace wavelark::video::prores_kernels
#endif
