// The vector forms of the slice's hot loops, compiled once per instruction
// set and picked at run time: the inverse transform and the store of a
// transformed block as samples. Each does the scalar form's operations in
// the scalar form's order (separate multiplies and adds, no fused ones), so
// the results are the same bits on every target.
//
// With eight float lanes a block is transformed as whole vectors: the
// coefficients arrive transposed, so each vector holds one horizontal
// frequency of all eight rows and the row pass runs on all rows at once;
// one transpose turns its result into rows for the column pass. Narrower
// targets transform row by row.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "prores/kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "prores/kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::prores_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The output mapping as vectors: value · scale + centre, NaN as 0, clamped,
// truncated. The bounds are whole numbers, so clamping before the
// truncation gives the truncated value clamped.
template <class D>
struct Mapping {
    hn::Vec<D> scale, centre, lowest, highest;
    Mapping(D d, const SampleRange* r)
        : scale(hn::Set(d, r->scale)),
          centre(hn::Set(d, r->centre)),
          lowest(hn::Set(d, static_cast<float>(r->lowest))),
          highest(hn::Set(d, static_cast<float>(r->highest))) {}
};

// One line of a block as samples; `columns` of them are stored.
template <class D, class V>
HWY_INLINE void StoreLine(D d, V v, const Mapping<D>& m, std::uint16_t* dst, std::uint32_t columns) {
    const hn::Rebind<std::int32_t, D> di;
    const hn::Rebind<std::uint16_t, D> du;
    auto s = hn::Add(hn::Mul(v, m.scale), m.centre);
    s = hn::IfThenZeroElse(hn::IsNaN(s), s);
    s = hn::Min(hn::Max(s, m.lowest), m.highest);
    const auto samples = hn::DemoteTo(du, hn::ConvertTo(di, s));
    if (columns == hn::Lanes(d)) {
        hn::StoreU(samples, du, dst);
        return;
    }
    // A block cut by the plane's edge: copies of fixed sizes, no call that
    // would cost the loop its registers.
    std::uint16_t part[8];
    hn::StoreU(samples, du, part);
    std::size_t at = 0;
    if (columns & 4) {
        std::memcpy(dst, part, 8);
        at = 4;
    }
    if (columns & 2) {
        std::memcpy(dst + at, part + at, 4);
        at += 2;
    }
    if (columns & 1) dst[at] = part[at];
}

#if HWY_MAX_BYTES >= 32

using D8 = hn::FixedTag<float, 8>;
using V8 = hn::Vec<D8>;

HWY_INLINE void Transpose8(V8* v) {
    const D8 d;
    const hn::Repartition<double, D8> dd;
    const auto t0 = hn::InterleaveLower(d, v[0], v[1]), t1 = hn::InterleaveUpper(d, v[0], v[1]);
    const auto t2 = hn::InterleaveLower(d, v[2], v[3]), t3 = hn::InterleaveUpper(d, v[2], v[3]);
    const auto t4 = hn::InterleaveLower(d, v[4], v[5]), t5 = hn::InterleaveUpper(d, v[4], v[5]);
    const auto t6 = hn::InterleaveLower(d, v[6], v[7]), t7 = hn::InterleaveUpper(d, v[6], v[7]);
    const auto pair = [&](V8 a, V8 b, bool upper) {
        const auto x = hn::BitCast(dd, a), y = hn::BitCast(dd, b);
        return hn::BitCast(d, upper ? hn::InterleaveUpper(dd, x, y) : hn::InterleaveLower(dd, x, y));
    };
    const auto u0 = pair(t0, t2, false), u1 = pair(t0, t2, true), u2 = pair(t1, t3, false), u3 = pair(t1, t3, true);
    const auto u4 = pair(t4, t6, false), u5 = pair(t4, t6, true), u6 = pair(t5, t7, false), u7 = pair(t5, t7, true);
    v[0] = hn::ConcatLowerLower(d, u4, u0);
    v[1] = hn::ConcatLowerLower(d, u5, u1);
    v[2] = hn::ConcatLowerLower(d, u6, u2);
    v[3] = hn::ConcatLowerLower(d, u7, u3);
    v[4] = hn::ConcatUpperUpper(d, u4, u0);
    v[5] = hn::ConcatUpperUpper(d, u5, u1);
    v[6] = hn::ConcatUpperUpper(d, u6, u2);
    v[7] = hn::ConcatUpperUpper(d, u7, u3);
}

// One pass of eight one-dimensional transforms: x[k] holds frequency k of
// each lane's line, out[n] gets sample n.
HWY_INLINE void Pass8(const V8* x, const ColumnFactors* k, V8* out) {
    const D8 d;
    const auto c0 = hn::Set(d, k->c0);
    for (int n = 0; n < 4; ++n) {
        const auto even = hn::Add(hn::Add(hn::Add(hn::Mul(x[0], c0), hn::Mul(x[2], hn::Set(d, k->a[n]))),
                                          hn::Mul(x[4], hn::Set(d, k->b[n]))),
                                  hn::Mul(x[6], hn::Set(d, k->c[n])));
        const auto odd = hn::Add(hn::Add(hn::Add(hn::Mul(x[1], hn::Set(d, k->d[n])), hn::Mul(x[3], hn::Set(d, k->e[n]))),
                                         hn::Mul(x[5], hn::Set(d, k->f[n]))),
                                 hn::Mul(x[7], hn::Set(d, k->g[n])));
        out[n] = hn::Add(even, odd);
        out[7 - n] = hn::Sub(even, odd);
    }
}

// The transform of one transposed block (x[u]: horizontal frequency u of
// each row) into eight raster rows; false when only the first row's DC term
// is nonzero (`*fill` is then every sample).
HWY_INLINE bool Transform8(const V8* x, const ColumnFactors* k, V8* rows, float* fill) {
    const D8 d;
    // Per row (lane): a nonzero AC term, a nonzero DC term; NaN counts as nonzero.
    const auto zero = hn::Zero(d);
    const auto nonzero = [&](V8 v) { return hn::Not(hn::Eq(v, zero)); };
    auto ac = nonzero(x[1]);
    for (int u = 2; u < 8; ++u) ac = hn::Or(ac, nonzero(x[u]));
    const auto dc = nonzero(x[0]);
    if (hn::AllFalse(d, hn::Or(ac, hn::AndNot(hn::FirstN(d, 1), dc)))) {
        *fill = (hn::GetLane(x[0]) * k->c0) * k->c0;
        return false;
    }
    V8 r[8];
    Pass8(x, k, r);
    // A row without AC terms is its DC term times C0 (zero when that is zero).
    const auto flat = hn::IfThenElseZero(dc, hn::Mul(x[0], hn::Set(d, k->c0)));
    for (int n = 0; n < 8; ++n) r[n] = hn::IfThenElse(ac, r[n], flat);
    Transpose8(r);
    Pass8(r, k, rows);
    return true;
}

void TransformBlock(const float* transposed, const ColumnFactors* k, float* out) {
    const D8 d;
    V8 x[8], rows[8];
    for (int u = 0; u < 8; ++u) x[u] = hn::LoadU(d, transposed + 8 * u);
    float fill;
    if (!Transform8(x, k, rows, &fill)) {
        for (int i = 0; i < 64; ++i) out[i] = fill;
        return;
    }
    for (int y = 0; y < 8; ++y) hn::StoreU(rows[y], d, out + 8 * y);
}

void TransformStore(float* blocks, std::size_t count, const BlockTarget* targets, const ColumnFactors* k,
                    const SampleRange* range) {
    const D8 d;
    const Mapping<D8> mapping(d, range);
    for (std::size_t i = 0; i < count; ++i) {
        const BlockTarget& t = targets[i];
        float* block = blocks + 64 * i;
        if (t.lines == 0 || t.columns == 0) {
            for (int u = 0; u < 8; ++u) hn::StoreU(hn::Zero(d), d, block + 8 * u);
            continue;
        }
        V8 x[8], rows[8];
        for (int u = 0; u < 8; ++u) {
            x[u] = hn::LoadU(d, block + 8 * u);
            hn::StoreU(hn::Zero(d), d, block + 8 * u);
        }
        std::uint16_t* dst = t.first;
        const std::uint32_t lines = t.lines, columns = t.columns;
        const std::ptrdiff_t stride = t.stride;
        float fill;
        if (!Transform8(x, k, rows, &fill)) {
            // One value: a whole line's samples once, stored on every line.
            const hn::Rebind<std::uint16_t, D8> du;
            alignas(16) std::uint16_t line[8];
            StoreLine(d, hn::Set(d, fill), mapping, line, 8);
            const auto samples = hn::Load(du, line);
            for (std::uint32_t y = 0; y < lines; ++y, dst += stride) {
                if (columns == 8) {
                    hn::StoreU(samples, du, dst);
                } else {
                    StoreLine(d, hn::Set(d, fill), mapping, dst, columns);
                }
            }
            continue;
        }
        // Unrolled, so the rows stay in registers.
#pragma GCC unroll 8
        for (std::uint32_t y = 0; y < 8; ++y, dst += stride) {
            if (y == lines) break;
            StoreLine(d, rows[y], mapping, dst, columns);
        }
    }
}

#else  // fewer than eight float lanes: row by row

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

void RowPass(const float* x, const ColumnFactors* k, float* out) {
    const hn::CappedTag<float, 4> d;
    const std::size_t lanes = hn::Lanes(d);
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
        if (lanes == 4) {
            hn::StoreU(hn::Reverse(d, hn::Sub(even, odd)), d, out + 8 - n - lanes);
        } else {
            alignas(16) float part[4];
            hn::Store(hn::Sub(even, odd), d, part);
            for (std::size_t j = 0; j < lanes; ++j) out[7 - n - j] = part[j];
        }
    }
}

void TransformBlock(const float* transposed, const ColumnFactors* k, float* out) {
    float block[64];
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) block[8 * v + u] = transposed[8 * u + v];
    alignas(32) float rows[64];
    alignas(32) static constexpr float zero_row[8] = {};
    const float* r[8];
    bool only_first_dc = true;
    for (int v = 0; v < 8; ++v) {
        const float* in = block + 8 * v;
        bool ac = false;
        for (int u = 1; u < 8; ++u) ac = ac || in[u] != 0.0f;  // NaN counts as nonzero
        const bool dc = in[0] != 0.0f;
        float* row = rows + 8 * v;
        if (ac) {
            RowPass(in, k, row);
        } else {
            const float flat = in[0] * k->c0;
            for (int u = 0; u < 8; ++u) row[u] = flat;
        }
        if (ac || (v > 0 && dc)) only_first_dc = false;
        r[v] = ac || dc ? row : zero_row;
    }
    if (only_first_dc) {
        const float fill = (block[0] * k->c0) * k->c0;
        for (int i = 0; i < 64; ++i) out[i] = fill;
        return;
    }
    ColumnPass(r, k, out);
}

void TransformStore(float* blocks, std::size_t count, const BlockTarget* targets, const ColumnFactors* k,
                    const SampleRange* range) {
    const hn::CappedTag<float, 8> d;
    const Mapping<hn::CappedTag<float, 8>> mapping(d, range);
    const std::size_t lanes = hn::Lanes(d);
    alignas(32) float out[64];
    for (std::size_t i = 0; i < count; ++i) {
        const BlockTarget& t = targets[i];
        float* block = blocks + 64 * i;
        if (t.lines != 0 && t.columns != 0) TransformBlock(block, k, out);
        std::memset(block, 0, 64 * sizeof(float));
        if (t.lines == 0 || t.columns == 0) continue;
        std::uint16_t* dst = t.first;
        for (std::uint32_t y = 0; y < t.lines; ++y, dst += t.stride) {
            for (std::size_t x = 0; x < t.columns; x += lanes) {
                const std::size_t n = t.columns - x < lanes ? t.columns - x : lanes;
                StoreLine(d, hn::LoadU(d, out + 8 * y + x), mapping, dst + x, static_cast<std::uint32_t>(n));
            }
        }
    }
}

#endif

void StoreRows(const float* block, std::uint16_t* const* lines, const SampleRange* r) {
    const hn::CappedTag<float, 8> d;
    const Mapping<hn::CappedTag<float, 8>> mapping(d, r);
    const std::size_t lanes = hn::Lanes(d);
    for (int row = 0; row < 8; ++row) {
        std::uint16_t* dst = lines[row];
        if (!dst) continue;
        for (std::size_t x = 0; x < 8; x += lanes) {
            StoreLine(d, hn::LoadU(d, block + 8 * row + x), mapping, dst + x, static_cast<std::uint32_t>(lanes));
        }
    }
}

}  // namespace wavelark::video::prores_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::prores_kernels {

HWY_EXPORT(TransformBlock);
HWY_EXPORT(TransformStore);
HWY_EXPORT(StoreRows);

void transform_block(const float* transposed, const ColumnFactors& k, float* out) {
    HWY_DYNAMIC_DISPATCH(TransformBlock)(transposed, &k, out);
}

void transform_store(float* blocks, std::size_t count, const BlockTarget* targets, const ColumnFactors& k,
                     const SampleRange& r) {
    HWY_DYNAMIC_DISPATCH(TransformStore)(blocks, count, targets, &k, &r);
}

void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r) {
    HWY_DYNAMIC_DISPATCH(StoreRows)(block, lines, &r);
}

}  // namespace wavelark::video::prores_kernels
#endif
