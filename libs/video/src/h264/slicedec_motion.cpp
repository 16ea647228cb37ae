// Motion vector prediction, direct modes and skipped macroblocks.

#include <wavelark/video/h264/slicedec.hpp>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/inter.hpp>
#include <wavelark/video/h264/intra.hpp>
#include <wavelark/video/h264/tables.hpp>
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "read.hpp"
#include "slicedec_common.hpp"
#include "slicedec_helpers.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace slicedec_detail;

// ---------------------------------------------------------------------------
// Motion vector prediction

namespace {

#if defined(__GNUC__)
#define MOTION_INLINE [[gnu::always_inline]] inline
#else
#define MOTION_INLINE inline
#endif

// A neighbour's motion in one 64-bit word: ref_idx in the low half, or
// unavailable_ref where the neighbour is outside the slice or not yet
// decoded, and its vector (zero without a reference) in the high half. One
// word, copied and spilled whole: a record of separate fields went through
// the stack in parts and was loaded whole, and each use stalled on it.
constexpr std::int32_t unavailable_ref = -2;
struct Near {
    std::uint64_t word = static_cast<std::uint32_t>(unavailable_ref);

    static Near of(std::int32_t ref, Mv mv) {
        return {std::uint64_t{std::bit_cast<std::uint32_t>(mv)} << 32 | static_cast<std::uint32_t>(ref)};
    }
    std::int32_t ref() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(word)); }
    Mv mv() const { return std::bit_cast<Mv>(static_cast<std::uint32_t>(word >> 32)); }
    bool available() const { return ref() != unavailable_ref; }
};

// Inlined at every use: a vector prediction looks up four neighbours per list.
MOTION_INLINE Near motion_at(const SliceContext& ctx, int list, int x, int y) {
    const MacroblockInfo* m = nullptr;
    int bx = x, by = y;
    if (x < 0 && y < 0) {
        if (!ctx.d.available) return {};
        m = &ctx.mb(ctx.d.addr);
        bx = 3, by = 3;
    } else if (x < 0) {
        if (y > 3 || !ctx.a.available) return {};
        m = &ctx.mb(ctx.a.addr);
        bx = 3;
    } else if (x > 3) {
        if (y >= 0 || !ctx.c.available) return {};
        m = &ctx.mb(ctx.c.addr);
        bx = x - 4, by = 3;
    } else if (y < 0) {
        if (!ctx.b.available) return {};
        m = &ctx.mb(ctx.b.addr);
        by = 3;
    } else {
        if (((ctx.motion_set >> (4 * y + x)) & 1) == 0) return {};
        m = &ctx.pic->macroblocks[ctx.mb_addr];
    }
    const std::int32_t ref = m->ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>((by / 2) * 2 + bx / 2)];
    return Near::of(ref, ref >= 0 ? m->mv[static_cast<std::size_t>(list)][static_cast<std::size_t>(4 * by + bx)] : Mv{});
}

// A row of w vectors (1, 2 or 4) in one store, from a word of two.
MOTION_INLINE void fill_mv_row(Mv* at, int w, Mv v) {
    const std::uint64_t two = std::uint64_t{std::bit_cast<std::uint32_t>(v)} * 0x100000001ull;
    switch (w) {
    case 4:
        std::memcpy(static_cast<void*>(at), &two, 8);
        std::memcpy(static_cast<void*>(at + 2), &two, 8);
        break;
    case 2: std::memcpy(static_cast<void*>(at), &two, 8); break;
    case 1: *at = v; break;
    default: std::fill_n(at, w, v); break;
    }
}

// What a macroblock decoded beside its references reads of them, kept as
// its motion is set (reading its vectors back would wait on these stores).
MOTION_INLINE void keep_motion_reach(SliceContext& ctx, std::array<std::int32_t, 2> ref, std::array<Mv, 2> mv) {
    for (std::size_t l = 0; l < 2; ++l)
        if (static_cast<std::uint32_t>(ref[l]) < 32) {
            ctx.motion_low[l] = std::max<std::int32_t>(ctx.motion_low[l], mv[l].y);
            ctx.motion_refs[l] |= 1u << ref[l];
        }
}

// The whole macroblock's motion at once: sixteen vectors and four
// references per list as a few wide stores (a skipped macroblock's only
// work besides its prediction).
MOTION_INLINE void set_whole_motion(SliceContext& ctx, std::array<std::int32_t, 2> ref, std::array<Mv, 2> mv) {
    MacroblockInfo& m = ctx.cur();
    for (std::size_t l = 0; l < 2; ++l) {
        const Mv v = ref[l] >= 0 ? mv[l] : Mv{};
        const std::uint64_t two = std::uint64_t{std::bit_cast<std::uint32_t>(v)} * 0x100000001ull;
        std::array<std::uint64_t, 8> row;
        row.fill(two);
        std::memcpy(static_cast<void*>(m.mv[l].data()), row.data(), sizeof(row));
        const std::uint32_t refs = static_cast<std::uint8_t>(ref[l]) * 0x01010101u;
        std::memcpy(m.ref_idx[l].data(), &refs, 4);
    }
    ctx.motion_set = 0xFFFF;
    if (ctx.await_references) [[unlikely]]
        keep_motion_reach(ctx, ref, mv);
}

MOTION_INLINE void set_motion(SliceContext& ctx, int x, int y, int w, int h, std::array<std::int32_t, 2> ref,
                              std::array<Mv, 2> mv) {
    if (w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 4 && h == 4) {
        set_whole_motion(ctx, ref, mv);
        return;
    }
    MacroblockInfo& m = ctx.cur();
    // A partition is whole 4x4 blocks inside the macroblock: rows of w
    // vectors, and the 8x8 quarters it touches.
    for (std::size_t l = 0; l < 2; ++l) {
        const Mv v = ref[l] >= 0 ? mv[l] : Mv{};
        for (int yy = y; yy < y + h; ++yy) fill_mv_row(m.mv[l].data() + 4 * yy + x, w, v);
        for (int by = y / 2; by <= (y + h - 1) / 2; ++by)
            for (int bx = x / 2; bx <= (x + w - 1) / 2; ++bx)
                m.ref_idx[l][static_cast<std::size_t>(2 * by + bx)] = static_cast<std::int8_t>(ref[l]);
    }
    const unsigned row = ((1u << w) - 1) << x;
    unsigned bits = 0;
    for (int yy = y; yy < y + h; ++yy) bits |= row << (4 * yy);
    ctx.motion_set |= static_cast<std::uint16_t>(bits);
    if (ctx.await_references) [[unlikely]]
        keep_motion_reach(ctx, ref, mv);
}

}  // namespace

NeighbourMotion neighbour_motion(const SliceContext& ctx, int list, int x, int y) {
    const Near n = motion_at(ctx, list, x, y);
    if (!n.available()) return {};
    return {true, n.ref(), n.mv()};
}

void set_partition_motion(SliceContext& ctx, int x, int y, int w, int h, std::array<std::int32_t, 2> ref,
                          std::array<Mv, 2> mv) {
    set_motion(ctx, x, y, w, h, ref, mv);
}

namespace {

MOTION_INLINE std::int16_t median3(std::int16_t a, std::int16_t b, std::int16_t c) {
    return static_cast<std::int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

// Inlined: the neighbours passed through the stack as small records stall
// each call on loads of bytes just stored.
MOTION_INLINE Mv predict_from(Near a, Near b, Near c, std::int32_t ref) {
    if (a.available() && !b.available() && !c.available()) b = c = a;
    const int matches = (a.ref() == ref) + (b.ref() == ref) + (c.ref() == ref);
    if (matches == 1) return a.ref() == ref ? a.mv() : b.ref() == ref ? b.mv() : c.mv();
    return {median3(a.mv().x, b.mv().x, c.mv().x), median3(a.mv().y, b.mv().y, c.mv().y)};
}

Mv add_mv(Mv a, Mv b) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(a.x) + static_cast<std::uint16_t>(b.x)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(a.y) + static_cast<std::uint16_t>(b.y))};
}

}  // namespace

namespace {

MOTION_INLINE Mv predict_mv_at(const SliceContext& ctx, int list, int x, int y, int width, std::int32_t ref, int form,
                               int part) {
    const Near a = motion_at(ctx, list, x - 1, y);
    const Near b = motion_at(ctx, list, x, y - 1);
    Near c = motion_at(ctx, list, x + width, y - 1);
    if (!c.available()) c = motion_at(ctx, list, x - 1, y - 1);
    if (form == 2) {
        if (part == 0 && a.ref() == ref) return a.mv();
        if (part == 1 && c.ref() == ref) return c.mv();
    } else if (form == 1) {
        if (part == 0 && b.ref() == ref) return b.mv();
        if (part == 1 && a.ref() == ref) return a.mv();
    }
    return predict_from(a, b, c, ref);
}

}  // namespace

Mv predict_mv(const SliceContext& ctx, int list, int x, int y, int width, std::int32_t ref, int form, int part) {
    return predict_mv_at(ctx, list, x, y, width, ref, form, part);
}

namespace {

struct Colocated {
    std::int32_t ref_idx = -1;
    Mv mv;
    std::int32_t ref_id = -1;
};

// The co-located macroblock's motion, or null where it has none to give
// (no list 1 picture, another size, intra): looked up once per macroblock.
const MbMotion* colocated_motion(const SliceContext& ctx) {
    if (ctx.list1->empty()) return nullptr;
    const FrameBuffer* f = (*ctx.list1)[0].frame.get();
    if (!f || f->width_mbs() != ctx.width_mbs || ctx.mb_addr >= f->mb_count()) return nullptr;
    const MbMotion& m = f->motion(ctx.mb_addr);
    return m.intra ? nullptr : &m;
}

Colocated colocated(const MbMotion* m, int blk) {
    if (!m) return {};
    const std::size_t b8 = static_cast<std::size_t>(((blk / 4) / 2) * 2 + (blk % 4) / 2);
    const int l = m->ref_idx[0][b8] >= 0 ? 0 : 1;
    Colocated c;
    c.ref_idx = m->ref_idx[l][b8];
    if (c.ref_idx < 0) return {};
    c.mv = m->mv[l][static_cast<std::size_t>(blk)];
    c.ref_id = m->ref_id[l][b8];
    return c;
}

constexpr std::array<int, 4> corner_blk = {0, 3, 12, 15};

// The co-located blocks (raster bits) of reference 0 whose vector is within
// one quarter sample each way; with 8x8 inference only the corners are looked at.
std::uint16_t still_blocks(const MbMotion& m, bool inference) {
    std::uint16_t out = 0;
    for (std::size_t b8 = 0; b8 < 4; ++b8) {
        const std::size_t l = m.ref_idx[0][b8] >= 0 ? 0 : 1;
        if (m.ref_idx[l][b8] != 0) continue;
        const auto still = [&](int blk) {
            const Mv v = m.mv[l][static_cast<std::size_t>(blk)];
            return static_cast<unsigned>(v.x + 1) <= 2u && static_cast<unsigned>(v.y + 1) <= 2u;
        };
        const int bx = 2 * static_cast<int>(b8 % 2), by = 2 * static_cast<int>(b8 / 2);
        if (inference) {
            const int c = corner_blk[b8];
            if (still(c)) out |= static_cast<std::uint16_t>(1u << c);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int blk = 4 * (by + k / 2) + bx + k % 2;
            if (still(blk)) out |= static_cast<std::uint16_t>(1u << blk);
        }
    }
    return out;
}

std::int32_t min_positive(std::int32_t x, std::int32_t y) { return (x >= 0 && y >= 0) ? std::min(x, y) : std::max(x, y); }

// The macroblock's neighbours A, B and C (or D) in one list, and the
// smallest of their references. Inlined and returned whole, so the
// neighbours stay in registers.
struct DirectNeighbours {
    Near a, b, c;
    std::int32_t ref;
};
MOTION_INLINE DirectNeighbours direct_neighbours(const SliceContext& ctx, int l) {
    DirectNeighbours n;
    n.a = motion_at(ctx, l, -1, 0);
    n.b = motion_at(ctx, l, 0, -1);
    n.c = motion_at(ctx, l, 4, -1);
    if (!n.c.available()) n.c = motion_at(ctx, l, -1, -1);
    n.ref = min_positive(std::max(n.a.ref(), -1), min_positive(std::max(n.b.ref(), -1), std::max(n.c.ref(), -1)));
    return n;
}

}  // namespace

namespace {

// Waits for `rows` rows of list l's entry r, unless they were seen already.
void await_entry_rows(SliceContext& ctx, std::size_t l, std::size_t r, std::uint64_t rows) {
    auto& seen = ctx.rows_seen[l][r];
    if (rows <= seen) return;
    const std::vector<RefPicEntry>& list = l == 0 ? *ctx.list0 : *ctx.list1;
    if (r >= list.size()) return;
    if (const FrameBuffer* f = list[r].frame.get())
        seen = static_cast<std::uint16_t>(std::min<std::uint64_t>(f->await_rows(rows), 0xFFFF));
}

}  // namespace

void await_colocated_row(SliceContext& ctx) {
    ctx.motion_low = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    ctx.motion_refs = {0, 0};
    if (ctx.slice_type != SliceType::B || ctx.list1->empty()) return;
    await_entry_rows(ctx, 1, 0, ctx.mb_y + 1);
}

void await_motion_rows(SliceContext& ctx) {
    const auto rows = static_cast<std::int64_t>(16 * ctx.height_mbs);
    for (std::size_t l = 0; l < 2; ++l) {
        if (ctx.motion_refs[l] == 0) continue;
        // The luma filter reads three rows below a block (the chroma rows it
        // reads lie within those).
        const std::int64_t last = static_cast<std::int64_t>(16 * ctx.mb_y) + 15 + (ctx.motion_low[l] >> 2) + 3;
        const auto needed = (static_cast<std::uint64_t>(std::clamp<std::int64_t>(last, 0, rows - 1)) >> 4) + 1;
        for (std::uint32_t bits = ctx.motion_refs[l]; bits != 0; bits &= bits - 1)
            await_entry_rows(ctx, l, static_cast<std::size_t>(std::countr_zero(bits)), needed);
    }
}

void note_reference(SliceContext& ctx, int list, std::int32_t ref) {
    const std::vector<RefPicEntry>& entries = list == 0 ? *ctx.list0 : *ctx.list1;
    if (ref < 0 || static_cast<std::size_t>(ref) >= entries.size()) return;
    const RefPicEntry& e = entries[static_cast<std::size_t>(ref)];
    if (e.absent) ctx.pic->read_absent = true;
    else if (!e.frame) return;
    // Beside its references, the picture judges them at its end (rather than
    // looking here at whether each is finished, a count another thread writes).
    else if (!ctx.pic->beside_references)
        note_reference_quality(*ctx.pic, e.frame->quality());
    else if (ref < 32) ctx.unjudged[static_cast<std::size_t>(list)] |= 1u << ref;
}

void keep_unjudged_references(SliceContext& ctx) {
    for (std::size_t l = 0; l < 2; ++l) {
        const std::vector<RefPicEntry>& entries = l == 0 ? *ctx.list0 : *ctx.list1;
        for (std::uint32_t bits = ctx.unjudged[l]; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(bits));
            if (i >= entries.size()) continue;
            const FrameBuffer* f = entries[i].frame.get();
            auto& kept = ctx.pic->unjudged_references;
            if (std::find(kept.begin(), kept.end(), f) == kept.end()) kept.push_back(f);
        }
        ctx.unjudged[l] = 0;
    }
}

void predict_direct(SliceContext& ctx, std::uint8_t mask) {
    // The co-located picture is read whatever the mode, and list 0's first
    // entry where no neighbour gives a reference: taken as read.
    if (ctx.direct_unclean) {
        note_reference(ctx, 0, 0);
        note_reference(ctx, 1, 0);
    }
    MacroblockInfo& m = ctx.cur();
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    const MbMotion* col_mb = colocated_motion(ctx);
    if (ctx.header->direct_spatial_mv_pred_flag) {
        // The macroblock's neighbours A, B and C (or D) per list, looked up
        // once; an unavailable one counts as ref_idx -1 in the minimum.
        const DirectNeighbours n0 = direct_neighbours(ctx, 0), n1 = direct_neighbours(ctx, 1);
        std::array<std::int32_t, 2> ref{n0.ref, n1.ref};
        // The vectors as scalars: small arrays of them were stored in parts
        // and loaded whole, a stall on each.
        Mv mv0, mv1;
        const bool zero = ref[0] < 0 && ref[1] < 0;
        if (zero) {
            ref = {0, 0};
        } else {
            if (ref[0] >= 0) mv0 = predict_from(n0.a, n0.b, n0.c, ref[0]);
            if (ref[1] >= 0) mv1 = predict_from(n1.a, n1.b, n1.c, ref[1]);
        }
        const bool l1_short = !ctx.list1->empty() && !(*ctx.list1)[0].long_term;
        // Blocks (raster bits) whose vectors are zero in a list of reference 0,
        // as their co-located block barely moves: found once for the macroblock.
        const std::uint16_t still = !zero && l1_short && col_mb && (ref[0] == 0 || ref[1] == 0)
                                        ? still_blocks(*col_mb, inference)
                                        : 0;
        const Mv still0 = ref[0] == 0 ? Mv{} : mv0, still1 = ref[1] == 0 ? Mv{} : mv1;
        const auto block_mv = [&](int blk) {
            const bool s = ((still >> blk) & 1) != 0;
            return std::array<Mv, 2>{s ? still0 : mv0, s ? still1 : mv1};
        };
        // With 8x8 inference the four blocks of a quarter share their corner's
        // co-located block; a whole macroblock whose quarters agree is set at once.
        constexpr std::uint16_t corners = 1u << 0 | 1u << 3 | 1u << 12 | 1u << 15;
        if (inference && mask == 15) {
            const std::uint16_t c = still & corners;
            if (c == 0 || c == corners) {
                set_motion(ctx, 0, 0, 4, 4, ref, c ? std::array<Mv, 2>{still0, still1} : std::array<Mv, 2>{mv0, mv1});
            } else {
                for (int b8 = 0; b8 < 4; ++b8)
                    set_motion(ctx, 2 * (b8 % 2), 2 * (b8 / 2), 2, 2, ref,
                               block_mv(corner_blk[static_cast<std::size_t>(b8)]));
            }
        } else {
            for (int b8 = 0; b8 < 4; ++b8) {
                if (((mask >> b8) & 1) == 0) continue;
                const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
                if (inference) {
                    set_motion(ctx, bx, by, 2, 2, ref, block_mv(corner_blk[static_cast<std::size_t>(b8)]));
                    continue;
                }
                for (int k = 0; k < 4; ++k) {
                    const int x = bx + k % 2, y = by + k / 2;
                    set_motion(ctx, x, y, 1, 1, ref, block_mv(4 * y + x));
                }
            }
        }
    } else {
        auto block_motion = [&](int x, int y, int size, int blk) {
            const Colocated col = colocated(col_mb, blk);
            std::int32_t ref0 = 0;
            if (col.ref_idx >= 0) {
                for (std::size_t i = 0; i < ctx.list0->size(); ++i)
                    if (frame_id((*ctx.list0)[i]) == col.ref_id) {
                        ref0 = static_cast<std::int32_t>(i);
                        break;
                    }
            }
            if (((ctx.clean[0] >> ref0) & 1) == 0) note_reference(ctx, 0, ref0);
            Mv mv0 = col.mv, mv1{};
            const auto r = static_cast<std::size_t>(ref0);
            if (r < ctx.dist_scale_factor.size() && !ctx.dist_unscaled[r]) {
                const std::int32_t dsf = ctx.dist_scale_factor[r];
                mv0 = {static_cast<std::int16_t>((dsf * col.mv.x + 128) >> 8),
                       static_cast<std::int16_t>((dsf * col.mv.y + 128) >> 8)};
                mv1 = {static_cast<std::int16_t>(mv0.x - col.mv.x), static_cast<std::int16_t>(mv0.y - col.mv.y)};
            }
            set_motion(ctx, x, y, size, size, {ref0, 0}, {mv0, mv1});
        };
        for (int b8 = 0; b8 < 4; ++b8) {
            if (((mask >> b8) & 1) == 0) continue;
            const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
            if (inference) {
                block_motion(bx, by, 2, corner_blk[static_cast<std::size_t>(b8)]);
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const int x = bx + k % 2, y = by + k / 2;
                block_motion(x, y, 1, 4 * y + x);
            }
        }
    }
    m.direct_8x8 |= mask;
}

namespace {

// The reference samples a block of the macroblock at (x, y) (luma
// samples, size w x h) reads with vector mv.
void prefetch_block(const FrameBuffer& f, Mv mv, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    const auto ls = static_cast<std::int64_t>(f.luma_stride()), cs = static_cast<std::int64_t>(f.chroma_stride());
    const auto rows = static_cast<std::int64_t>(16 * f.height_mbs());
    prefetch_area(f.y().data(), ls, rows, x + (mv.x >> 2) - 2, y + (mv.y >> 2) - 2, w + 5, h + 5);
    const std::int64_t cx = x / 2 + (mv.x >> 3), cy = y / 2 + (mv.y >> 3);
    prefetch_area(f.cb().data(), cs, rows / 2, cx, cy, w / 2 + 1, h / 2 + 1);
    prefetch_area(f.cr().data(), cs, rows / 2, cx, cy, w / 2 + 1, h / 2 + 1);
}

// The reference samples the current macroblock's motion reads, its
// position moved by dx luma samples: asked for as soon as the motion is
// known, so that they arrive while the residual is parsed (or, for the
// next macroblock, while this one is predicted). One block per list where
// the quarters agree, else one per quarter, from its first vector.
void prefetch_motion(const SliceContext& ctx, std::int64_t dx) {
    const MacroblockInfo& m = ctx.pic->macroblocks[ctx.mb_addr];
    const std::int64_t x = static_cast<std::int64_t>(16 * ctx.mb_x) + dx, y = static_cast<std::int64_t>(16 * ctx.mb_y);
    for (std::size_t l = 0; l < 2; ++l) {
        const std::vector<RefPicEntry>& list = l == 0 ? *ctx.list0 : *ctx.list1;
        const auto& ref = m.ref_idx[l];
        const auto& mv = m.mv[l];
        const auto frame = [&](std::int32_t r) -> const FrameBuffer* {
            return r >= 0 && static_cast<std::size_t>(r) < list.size() ? list[static_cast<std::size_t>(r)].frame.get() : nullptr;
        };
        const auto word = [](Mv v) { return std::bit_cast<std::uint32_t>(v); };
        if (ref[0] == ref[1] && ref[0] == ref[2] && ref[0] == ref[3] && word(mv[0]) == word(mv[2]) &&
            word(mv[0]) == word(mv[8]) && word(mv[0]) == word(mv[10])) {
            if (const FrameBuffer* f = frame(ref[0])) prefetch_block(*f, mv[0], x, y, 16, 16);
            continue;
        }
        for (std::size_t q = 0; q < 4; ++q)
            if (const FrameBuffer* f = frame(ref[q]))
                prefetch_block(*f, mv[8 * (q / 2) + 2 * (q % 2)], x + 8 * static_cast<std::int64_t>(q % 2),
                               y + 8 * static_cast<std::int64_t>(q / 2), 8, 8);
    }
}

}  // namespace

Result<void> derive_inter_motion(SliceContext& ctx) {
    const MbSyntax& s = ctx.syn;
    if (s.kind == MbKind::BSkip || s.kind == MbKind::BDirect16x16) {
        predict_direct(ctx, 15);
        prefetch_motion(ctx, 0);
        return {};
    }
    const std::array<std::size_t, 2> sizes{ctx.list0->size(), ctx.list1->size()};
    auto check = [&](std::int32_t ref, int l) -> Result<void> {
        if (static_cast<std::uint32_t>(ref) < 32 && ((ctx.clean[static_cast<std::size_t>(l)] >> ref) & 1) != 0) return {};
        if (ref < 0 || static_cast<std::size_t>(ref) >= sizes[static_cast<std::size_t>(l)])
            return invalid(fmt::format("ref_idx {} out of range (list {}, size {})", ref, l,
                                       sizes[static_cast<std::size_t>(l)]));
        note_reference(ctx, l, ref);
        return {};
    };
    if (s.shape != 3) {
        const int parts = s.shape == 0 ? 1 : 2;
        for (int p = 0; p < parts; ++p) {
            int x = 0, y = 0, w = 4, h = 4;
            if (s.shape == 1) y = 2 * p, h = 2;
            if (s.shape == 2) x = 2 * p, w = 2;
            std::array<std::int32_t, 2> ref{-1, -1};
            std::array<Mv, 2> mv{};
            for (int l = 0; l < 2; ++l) {
                if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
                ref[l] = s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)];
                if (auto r = check(ref[l], l); !r) return r;
                mv[l] = add_mv(predict_mv_at(ctx, l, x, y, w, ref[l], s.shape, p),
                               s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)][0]);
            }
            set_motion(ctx, x, y, w, h, ref, mv);
        }
        prefetch_motion(ctx, 0);
        return {};
    }
    for (int sm = 0; sm < 4; ++sm) {
        const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
        if (sub.direct) {
            predict_direct(ctx, static_cast<std::uint8_t>(1u << sm));
            continue;
        }
        std::array<std::int32_t, 2> ref{-1, -1};
        for (int l = 0; l < 2; ++l) {
            if (((sub.pred >> l) & 1) == 0) continue;
            ref[l] = s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)];
            if (auto r = check(ref[l], l); !r) return r;
        }
        const int bx = 2 * (sm % 2), by = 2 * (sm / 2);
        const int n = sub.shape == 0 ? 1 : sub.shape == 3 ? 4 : 2;
        for (int k = 0; k < n; ++k) {
            int x = bx, y = by, w = 2, h = 2;
            if (sub.shape == 1) y += k, h = 1;
            if (sub.shape == 2) x += k, w = 1;
            if (sub.shape == 3) x += k % 2, y += k / 2, w = h = 1;
            std::array<Mv, 2> mv{};
            for (int l = 0; l < 2; ++l)
                if (ref[l] >= 0)
                    mv[l] = add_mv(predict_mv_at(ctx, l, x, y, w, ref[l], 0, 0),
                                   s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)][static_cast<std::size_t>(k)]);
            set_motion(ctx, x, y, w, h, ref, mv);
        }
    }
    prefetch_motion(ctx, 0);
    return {};
}

Result<void> decode_skipped_macroblock(SliceContext& ctx) {
    // Only the kind: nothing reads the rest of a skipped macroblock's
    // syntax, and the next coded macroblock clears it.
    MacroblockInfo& m = ctx.cur();
    const bool b = ctx.slice_type == SliceType::B;
    ctx.syn.kind = b ? MbKind::BSkip : MbKind::PSkip;
    m.kind = ctx.syn.kind;
    m.qp = static_cast<std::uint8_t>(ctx.qp);
    m.qp_cb = chroma_qp_of(ctx.qp, ctx.chroma_qp_index_offset);
    m.qp_cr = chroma_qp_of(ctx.qp, ctx.second_chroma_qp_index_offset);
    if (b) {
        predict_direct(ctx, 15);
    } else {
        if ((ctx.clean[0] & 1) == 0) {
            if (ctx.list0->empty()) return invalid("P_Skip with empty reference list");
            note_reference(ctx, 0, 0);
        }
        const Near a = motion_at(ctx, 0, -1, 0);
        const Near bb = motion_at(ctx, 0, 0, -1);
        Mv mv{};
        // Reference 0 with a zero vector is a zero word.
        const bool zero = !a.available() || !bb.available() || a.word == 0 || bb.word == 0;
        if (!zero) {
            Near c = motion_at(ctx, 0, 4, -1);
            if (!c.available()) c = motion_at(ctx, 0, -1, -1);
            mv = predict_from(a, bb, c, 0);
        }
        set_motion(ctx, 0, 0, 4, 4, {0, -1}, {mv, Mv{}});
    }
    // No residual to parse: what the macroblock two on likely reads (this
    // one's motion there) arrives while this one and the next are made.
    prefetch_motion(ctx, 32);
    predict_inter_macroblock(ctx);
    ctx.prev_qp_delta_nonzero = 0;
    return {};
}

}  // namespace wavelark::video::h264

#undef MOTION_INLINE
