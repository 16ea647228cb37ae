#include <wavelark/video/h264/slicedec.hpp>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/inter.hpp>
#include <wavelark/video/h264/intra.hpp>
#include <wavelark/video/h264/tables.hpp>
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

std::int32_t clip3(std::int32_t lo, std::int32_t hi, std::int32_t v) { return std::clamp(v, lo, hi); }

std::uint8_t chroma_qp_of(std::int32_t qp, std::int32_t offset) {
    return tables::chroma_qp[static_cast<std::size_t>(clip3(0, 51, qp + offset))];
}

std::int32_t clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// DistScaleFactor of clause 8.4.1.2.3; the caller has ruled out equal order counts.
std::int32_t dist_scale(std::int32_t cur, std::int32_t poc0, std::int32_t poc1) {
    const std::int32_t tb = clip3(-128, 127, cur - poc0);
    const std::int32_t td = clip3(-128, 127, poc1 - poc0);
    if (td == 0) return 256;
    const std::int32_t tx = (16384 + std::abs(td / 2)) / td;
    return clip3(-1024, 1023, (tb * tx + 32) >> 6);
}

std::int32_t frame_poc(const RefPicEntry& e) { return e.frame ? e.frame->poc() : 0; }
std::int32_t frame_id(const RefPicEntry& e) { return e.frame ? static_cast<std::int32_t>(e.frame->decode_order()) : -1; }

// 4x4 block of luma4x4BlkIdx k in raster order.
constexpr std::array<std::uint8_t, 16> blk_raster = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
// Decoding order (luma4x4BlkIdx) of raster block r.
constexpr std::array<std::uint8_t, 16> raster_blk = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

}  // namespace

SliceContext create_slice_context(const SliceHeader& h, const Pps& pps, const Sps& sps, PictureDecodeState& pic,
                                  const std::vector<RefPicEntry>& list0, const std::vector<RefPicEntry>& list1,
                                  const DequantTables& dequant) {
    SliceContext ctx;
    SliceEntry entry;
    for (const auto& e : list0) entry.ref_ids_l0.push_back(frame_id(e));
    for (const auto& e : list1) entry.ref_ids_l1.push_back(frame_id(e));
    entry.disable_deblocking_filter_idc = h.disable_deblocking_filter_idc;
    entry.filter_offset_a = 2 * h.slice_alpha_c0_offset_div2;
    entry.filter_offset_b = 2 * h.slice_beta_offset_div2;
    ctx.slice_num = static_cast<std::uint32_t>(pic.slices.size());
    pic.slices.push_back(std::move(entry));

    ctx.header = &h;
    ctx.pps = &pps;
    ctx.sps = &sps;
    ctx.pic = &pic;
    ctx.list0 = &list0;
    ctx.list1 = &list1;
    ctx.dequant = &dequant;
    ctx.slice_type = h.kind;
    ctx.width_mbs = pic.width_mbs;
    ctx.height_mbs = pic.height_mbs;
    ctx.chroma_qp_index_offset = pps.chroma_qp_index_offset;
    ctx.second_chroma_qp_index_offset = pps.second_chroma_qp_index_offset;

    const bool is_b = h.kind == SliceType::B;
    const bool is_p = h.kind == SliceType::P || h.kind == SliceType::SP;
    if (((pps.weighted_pred_flag && is_p) || (pps.weighted_bipred_idc == 1 && is_b)) && h.pred_weight_table) {
        const auto& t = *h.pred_weight_table;
        ctx.weight_mode = WeightMode::Explicit;
        ctx.luma_log2_weight_denom = static_cast<std::int32_t>(t.luma_log2_weight_denom);
        ctx.chroma_log2_weight_denom = static_cast<std::int32_t>(t.chroma_log2_weight_denom);
        for (int l = 0; l < 2; ++l)
            for (const auto& w : l == 0 ? t.l0 : t.l1) {
                ctx.luma_weights[l].push_back({w.luma_weight, w.luma_offset});
                ctx.chroma_weights[l].push_back(
                    {w.chroma_weight[0], w.chroma_offset[0], w.chroma_weight[1], w.chroma_offset[1]});
            }
    } else if (pps.weighted_bipred_idc == 2 && is_b) {
        ctx.weight_mode = WeightMode::Implicit;
        ctx.implicit_l1_count = list1.size();
        ctx.implicit_weights.reserve(list0.size() * list1.size());
        for (const auto& e0 : list0)
            for (const auto& e1 : list1) {
                const std::int32_t poc0 = frame_poc(e0), poc1 = frame_poc(e1);
                // Equal order counts are settled before anything divides by their difference.
                if (poc0 == poc1 || e0.long_term || e1.long_term) {
                    ctx.implicit_weights.push_back({32, 32});
                    continue;
                }
                const std::int32_t w1 = dist_scale(pic.poc, poc0, poc1) >> 2;
                if (w1 < -64 || w1 > 128) ctx.implicit_weights.push_back({32, 32});
                else ctx.implicit_weights.push_back({64 - w1, w1});
            }
    }
    if (is_b && !h.direct_spatial_mv_pred_flag && !list1.empty()) {
        const std::int32_t poc1 = frame_poc(list1[0]);
        for (const auto& e0 : list0) {
            const std::int32_t poc0 = frame_poc(e0);
            if (e0.long_term || poc0 == poc1) {
                ctx.dist_scale_factor.push_back(0);
                ctx.dist_unscaled.push_back(1);
            } else {
                ctx.dist_scale_factor.push_back(dist_scale(pic.poc, poc0, poc1));
                ctx.dist_unscaled.push_back(0);
            }
        }
    }
    ctx.scratch = std::make_unique<MacroblockScratch>();
    ctx.qp = pps.pic_init_qp + h.slice_qp_delta;
    return ctx;
}

void begin_macroblock(SliceContext& ctx, std::uint64_t addr) {
    ctx.mb_addr = addr;
    ctx.mb_x = addr % ctx.width_mbs;
    ctx.mb_y = addr / ctx.width_mbs;
    const auto has = [&](std::uint64_t a) { return ctx.pic->macroblocks[a].slice_num == ctx.slice_num; };
    const std::uint64_t w = ctx.width_mbs;
    ctx.a = {ctx.mb_x > 0 && has(addr - 1), addr - 1};
    ctx.b = {ctx.mb_y > 0 && has(addr - w), addr - w};
    ctx.c = {ctx.mb_y > 0 && ctx.mb_x + 1 < w && has(addr - w + 1), addr - w + 1};
    ctx.d = {ctx.mb_y > 0 && ctx.mb_x > 0 && has(addr - w - 1), addr - w - 1};
    ctx.motion_set = 0;
    MacroblockInfo& m = ctx.cur();
    m = MacroblockInfo{};
    m.slice_num = ctx.slice_num;
}

void complete_macroblock(SliceContext& ctx) {
    PictureDecodeState& pic = *ctx.pic;
    ++pic.decoded_count;
    const std::uint64_t row = ctx.mb_y;
    if (row >= pic.row_counts.size()) return;
    ++pic.row_counts[row];
    if (pic.row_counts[row] >= ctx.width_mbs && row == pic.complete_rows) {
        while (pic.complete_rows < pic.height_mbs && pic.row_counts[pic.complete_rows] >= ctx.width_mbs)
            ++pic.complete_rows;
        finish_rows(pic, false);
    }
}

bool motion_is_uniform(const PictureDecodeState& pic, std::uint64_t addr) {
    const MacroblockInfo& m = pic.macroblocks[addr];
    for (int l = 0; l < 2; ++l) {
        for (std::size_t k = 1; k < 4; ++k)
            if (m.ref_idx[l][k] != m.ref_idx[l][0]) return false;
        for (std::size_t k = 1; k < 16; ++k)
            if (m.mv[l][k] != m.mv[l][0]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Row completion

void finish_rows(PictureDecodeState& pic, bool final) {
    const std::uint64_t filter_limit = final ? pic.height_mbs : (pic.complete_rows == 0 ? 0 : pic.complete_rows - 1);
    while (pic.deblocked_rows < filter_limit) {
        if (pic.skip_deblocking) {
            pic.deblocked_rows = filter_limit;
            break;
        }
        const std::uint64_t row = pic.deblocked_rows;
        for (std::uint64_t x = 0; x < pic.width_mbs; ++x)
            (void)deblock_macroblock(pic, row * pic.width_mbs + x, pic.width_mbs);
        ++pic.deblocked_rows;
    }
    const std::uint64_t publish_limit = final ? pic.height_mbs : (pic.deblocked_rows == 0 ? 0 : pic.deblocked_rows - 1);
    while (pic.published_rows < publish_limit) {
        if (pic.picture) pic.picture->set_row(pic.published_rows, pic);
        ++pic.published_rows;
    }
}

std::int32_t ref_pic_identity(const std::vector<SliceEntry>& slices, const MacroblockInfo& mb, int list,
                              std::int8_t ref_idx) {
    if (mb.slice_num >= slices.size() || list < 0 || list > 1) return -1;
    const auto& ids = list == 0 ? slices[mb.slice_num].ref_ids_l0 : slices[mb.slice_num].ref_ids_l1;
    const auto idx = static_cast<std::uint64_t>(static_cast<std::int64_t>(ref_idx));
    return idx < ids.size() ? ids[idx] : -1;
}

void prepare_picture_state(PictureDecodeState& pic, std::shared_ptr<FrameBuffer> frame) {
    const std::uint64_t w = frame->width_mbs(), h = frame->height_mbs();
    if (pic.width_mbs != w || pic.height_mbs != h || pic.macroblocks.size() != w * h) {
        pic = PictureDecodeState::blank(w, h);
        std::fill(pic.planes.y.begin(), pic.planes.y.end(), 0);
    } else {
        for (auto& m : pic.macroblocks) m.slice_num = slice_not_decoded;
        pic.slices.clear();
        std::fill(pic.row_counts.begin(), pic.row_counts.end(), 0);
    }
    pic.decoded_count = 0;
    pic.complete_rows = pic.deblocked_rows = pic.published_rows = 0;
    pic.skip_deblocking = false;
    pic.poc = frame->poc();
    pic.picture = std::move(frame);
}

// ---------------------------------------------------------------------------
// Motion vector prediction

NeighbourMotion neighbour_motion(const SliceContext& ctx, int list, int x, int y) {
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
    NeighbourMotion n;
    n.available = true;
    n.ref_idx = m->ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>((by / 2) * 2 + bx / 2)];
    if (n.ref_idx >= 0) n.mv = m->mv[static_cast<std::size_t>(list)][static_cast<std::size_t>(4 * by + bx)];
    return n;
}

void set_partition_motion(SliceContext& ctx, int x, int y, int w, int h, std::array<std::int32_t, 2> ref,
                          std::array<Mv, 2> mv) {
    MacroblockInfo& m = ctx.cur();
    for (int l = 0; l < 2; ++l) {
        const Mv v = ref[l] >= 0 ? mv[l] : Mv{};
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                m.mv[l][static_cast<std::size_t>(4 * yy + xx)] = v;
                m.ref_idx[l][static_cast<std::size_t>((yy / 2) * 2 + xx / 2)] = static_cast<std::int8_t>(ref[l]);
            }
    }
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) ctx.motion_set |= static_cast<std::uint16_t>(1u << (4 * yy + xx));
}

namespace {

std::int16_t median3(std::int16_t a, std::int16_t b, std::int16_t c) {
    return static_cast<std::int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

Mv predict_from(NeighbourMotion a, NeighbourMotion b, NeighbourMotion c, std::int32_t ref) {
    if (a.available && !b.available && !c.available) b = c = a;
    const int matches = (a.ref_idx == ref) + (b.ref_idx == ref) + (c.ref_idx == ref);
    if (matches == 1) return a.ref_idx == ref ? a.mv : b.ref_idx == ref ? b.mv : c.mv;
    return {median3(a.mv.x, b.mv.x, c.mv.x), median3(a.mv.y, b.mv.y, c.mv.y)};
}

Mv add_mv(Mv a, Mv b) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(a.x) + static_cast<std::uint16_t>(b.x)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(a.y) + static_cast<std::uint16_t>(b.y))};
}

}  // namespace

Mv predict_mv(const SliceContext& ctx, int list, int x, int y, int width, std::int32_t ref, int form, int part) {
    const NeighbourMotion a = neighbour_motion(ctx, list, x - 1, y);
    const NeighbourMotion b = neighbour_motion(ctx, list, x, y - 1);
    NeighbourMotion c = neighbour_motion(ctx, list, x + width, y - 1);
    if (!c.available) c = neighbour_motion(ctx, list, x - 1, y - 1);
    if (form == 2) {
        if (part == 0 && a.ref_idx == ref) return a.mv;
        if (part == 1 && c.ref_idx == ref) return c.mv;
    } else if (form == 1) {
        if (part == 0 && b.ref_idx == ref) return b.mv;
        if (part == 1 && a.ref_idx == ref) return a.mv;
    }
    return predict_from(a, b, c, ref);
}

namespace {

struct Colocated {
    std::int32_t ref_idx = -1;
    Mv mv;
    std::int32_t ref_id = -1;
};

Colocated colocated(const SliceContext& ctx, int blk) {
    if (ctx.list1->empty()) return {};
    const FrameBuffer* f = (*ctx.list1)[0].frame.get();
    if (!f || f->width_mbs() != ctx.width_mbs || ctx.mb_addr >= f->mb_count()) return {};
    const MbMotion& m = f->motion(ctx.mb_addr);
    if (m.intra) return {};
    const std::size_t b8 = static_cast<std::size_t>(((blk / 4) / 2) * 2 + (blk % 4) / 2);
    const int l = m.ref_idx[0][b8] >= 0 ? 0 : 1;
    Colocated c;
    c.ref_idx = m.ref_idx[l][b8];
    if (c.ref_idx < 0) return {};
    c.mv = m.mv[l][static_cast<std::size_t>(blk)];
    c.ref_id = m.ref_id[l][b8];
    return c;
}

constexpr std::array<int, 4> corner_blk = {0, 3, 12, 15};

std::int32_t min_positive(std::int32_t x, std::int32_t y) { return (x >= 0 && y >= 0) ? std::min(x, y) : std::max(x, y); }

}  // namespace

void predict_direct(SliceContext& ctx, std::uint8_t mask) {
    MacroblockInfo& m = ctx.cur();
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    if (ctx.header->direct_spatial_mv_pred_flag) {
        std::array<std::int32_t, 2> ref{};
        std::array<Mv, 2> mv{};
        for (int l = 0; l < 2; ++l) {
            const NeighbourMotion a = neighbour_motion(ctx, l, -1, 0);
            const NeighbourMotion b = neighbour_motion(ctx, l, 0, -1);
            NeighbourMotion c = neighbour_motion(ctx, l, 4, -1);
            if (!c.available) c = neighbour_motion(ctx, l, -1, -1);
            ref[l] = min_positive(a.ref_idx, min_positive(b.ref_idx, c.ref_idx));
        }
        const bool zero = ref[0] < 0 && ref[1] < 0;
        if (zero) {
            ref = {0, 0};
        } else {
            for (int l = 0; l < 2; ++l)
                if (ref[l] >= 0) {
                    const NeighbourMotion a = neighbour_motion(ctx, l, -1, 0);
                    const NeighbourMotion b = neighbour_motion(ctx, l, 0, -1);
                    NeighbourMotion c = neighbour_motion(ctx, l, 4, -1);
                    if (!c.available) c = neighbour_motion(ctx, l, -1, -1);
                    mv[l] = predict_from(a, b, c, ref[l]);
                }
        }
        const bool l1_short = !ctx.list1->empty() && !(*ctx.list1)[0].long_term;
        for (int b8 = 0; b8 < 4; ++b8) {
            if (((mask >> b8) & 1) == 0) continue;
            const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
            for (int k = 0; k < 4; ++k) {
                const int x = bx + k % 2, y = by + k / 2;
                std::array<Mv, 2> v = mv;
                if (!zero && l1_short) {
                    const Colocated col = colocated(ctx, inference ? corner_blk[static_cast<std::size_t>(b8)] : 4 * y + x);
                    if (col.ref_idx == 0 && col.mv.x >= -1 && col.mv.x <= 1 && col.mv.y >= -1 && col.mv.y <= 1) {
                        if (ref[0] == 0) v[0] = {};
                        if (ref[1] == 0) v[1] = {};
                    }
                }
                set_partition_motion(ctx, x, y, 1, 1, ref, v);
            }
        }
    } else {
        for (int b8 = 0; b8 < 4; ++b8) {
            if (((mask >> b8) & 1) == 0) continue;
            const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
            for (int k = 0; k < 4; ++k) {
                const int x = bx + k % 2, y = by + k / 2;
                const Colocated col = colocated(ctx, inference ? corner_blk[static_cast<std::size_t>(b8)] : 4 * y + x);
                std::int32_t ref0 = 0;
                if (col.ref_idx >= 0) {
                    for (std::size_t i = 0; i < ctx.list0->size(); ++i)
                        if (frame_id((*ctx.list0)[i]) == col.ref_id) {
                            ref0 = static_cast<std::int32_t>(i);
                            break;
                        }
                }
                Mv mv0 = col.mv, mv1{};
                const auto r = static_cast<std::size_t>(ref0);
                if (r < ctx.dist_scale_factor.size() && !ctx.dist_unscaled[r]) {
                    const std::int32_t dsf = ctx.dist_scale_factor[r];
                    mv0 = {static_cast<std::int16_t>((dsf * col.mv.x + 128) >> 8),
                           static_cast<std::int16_t>((dsf * col.mv.y + 128) >> 8)};
                    mv1 = {static_cast<std::int16_t>(mv0.x - col.mv.x), static_cast<std::int16_t>(mv0.y - col.mv.y)};
                }
                set_partition_motion(ctx, x, y, 1, 1, {ref0, 0}, {mv0, mv1});
            }
        }
    }
    m.direct_8x8 |= mask;
}

Result<void> derive_inter_motion(SliceContext& ctx) {
    const MbSyntax& s = ctx.syn;
    if (s.kind == MbKind::BSkip || s.kind == MbKind::BDirect16x16) {
        predict_direct(ctx, 15);
        return {};
    }
    const std::array<std::size_t, 2> sizes{ctx.list0->size(), ctx.list1->size()};
    auto check = [&](std::int32_t ref, int l) -> Result<void> {
        if (ref < 0 || static_cast<std::size_t>(ref) >= sizes[static_cast<std::size_t>(l)])
            return invalid(fmt::format("ref_idx {} out of range (list {}, size {})", ref, l,
                                       sizes[static_cast<std::size_t>(l)]));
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
                mv[l] = add_mv(predict_mv(ctx, l, x, y, w, ref[l], s.shape, p),
                               s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)][0]);
            }
            set_partition_motion(ctx, x, y, w, h, ref, mv);
        }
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
                    mv[l] = add_mv(predict_mv(ctx, l, x, y, w, ref[l], 0, 0),
                                   s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)][static_cast<std::size_t>(k)]);
            set_partition_motion(ctx, x, y, w, h, ref, mv);
        }
    }
    return {};
}

Result<void> decode_skipped_macroblock(SliceContext& ctx) {
    ctx.syn = MbSyntax{};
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
        if (ctx.list0->empty()) return invalid("P_Skip with empty reference list");
        const NeighbourMotion a = neighbour_motion(ctx, 0, -1, 0);
        const NeighbourMotion bb = neighbour_motion(ctx, 0, 0, -1);
        Mv mv{};
        const bool zero = !a.available || !bb.available || (a.ref_idx == 0 && a.mv == Mv{}) ||
                          (bb.ref_idx == 0 && bb.mv == Mv{});
        if (!zero) mv = predict_mv(ctx, 0, 0, 0, 4, 0, 0, 0);
        set_partition_motion(ctx, 0, 0, 4, 4, {0, -1}, {mv, Mv{}});
    }
    predict_inter_macroblock(ctx);
    ctx.prev_qp_delta_nonzero = 0;
    return {};
}

// ---------------------------------------------------------------------------
// Dequantisation

namespace {

std::int32_t scale4(std::int32_t c, std::int32_t ls, std::int32_t qp) {
    const std::int64_t v = std::int64_t{c} * ls;
    if (qp < 24) return clamp16((v + (std::int64_t{1} << (3 - qp / 6))) >> (4 - qp / 6));
    return clamp16(v * (std::int64_t{1} << (qp / 6 - 4)));
}

bool intra_list(const SliceContext& ctx) { return is_intra(ctx.syn.kind); }

}  // namespace

void dequant_luma_dc(SliceContext& ctx, std::span<const std::int32_t, 16> levels) {
    std::array<std::int32_t, 16> c{};
    for (std::size_t i = 0; i < 16; ++i) c[tables::zigzag_4x4[i]] = levels[i];
    const std::int32_t qp = ctx.qp;
    idct_luma_dc_16x16(c, qp, ctx.dequant->level4[0][static_cast<std::size_t>(qp % 6)][0]);
    auto& sc = *ctx.scratch;
    for (std::size_t i = 0; i < 16; ++i) {
        sc.luma[i][0] = c[i];
        if (c[i] != 0) sc.luma_mask |= static_cast<std::uint16_t>(1u << i);
    }
}

void dequant_chroma_dc(SliceContext& ctx, int comp, std::span<const std::int32_t, 4> c) {
    const std::int32_t qpc = comp == 0 ? ctx.cur().qp_cb : ctx.cur().qp_cr;
    const std::size_t list = (intra_list(ctx) ? 1 : 4) + static_cast<std::size_t>(comp);
    const std::int64_t ls = ctx.dequant->level4[list][static_cast<std::size_t>(qpc % 6)][0];
    const std::int64_t f[4] = {std::int64_t{c[0]} + c[1] + c[2] + c[3], std::int64_t{c[0]} - c[1] + c[2] - c[3],
                               std::int64_t{c[0]} + c[1] - c[2] - c[3], std::int64_t{c[0]} - c[1] - c[2] + c[3]};
    auto& sc = *ctx.scratch;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int32_t v = clamp16(((f[i] * ls) << (qpc / 6)) >> 5);
        sc.chroma[static_cast<std::size_t>(comp)][i][0] = v;
        if (v != 0) sc.chroma_mask[static_cast<std::size_t>(comp)] |= static_cast<std::uint8_t>(1u << i);
    }
}

void dequant_4x4(SliceContext& ctx, int blk, std::span<const std::int32_t, 16> levels, bool ac_only) {
    const std::int32_t qp = ctx.qp;
    const auto& ls = ctx.dequant->level4[intra_list(ctx) ? 0 : 3][static_cast<std::size_t>(qp % 6)];
    auto& out = ctx.scratch->luma[static_cast<std::size_t>(blk)];
    bool nz = false;
    for (std::size_t i = ac_only ? 1 : 0; i < 16; ++i) {
        if (levels[i] == 0) continue;
        const std::size_t pos = tables::zigzag_4x4[i];
        out[pos] = scale4(levels[i], ls[pos], qp);
        nz = nz || out[pos] != 0;
    }
    if (nz) {
        ctx.scratch->luma_mask |= static_cast<std::uint16_t>(1u << blk);
        ctx.cur().coded_4x4 |= static_cast<std::uint16_t>(1u << blk);
    }
}

void dequant_8x8(SliceContext& ctx, int blk8, std::span<const std::int32_t, 64> levels) {
    const std::int32_t qp = ctx.qp;
    const auto& ls = ctx.dequant->level8[intra_list(ctx) ? 0 : 1][static_cast<std::size_t>(qp % 6)];
    // Four 4x4 blocks of scratch storage hold one 8x8 block.
    std::int32_t* out = ctx.scratch->luma[static_cast<std::size_t>(4 * blk8)].data();
    bool nz = false;
    for (std::size_t i = 0; i < 64; ++i) {
        if (levels[i] == 0) continue;
        const std::size_t pos = tables::zigzag_8x8[i];
        const std::int64_t v = std::int64_t{levels[i]} * ls[pos];
        const std::int32_t d = qp < 36 ? clamp16((v + (std::int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6))
                                       : clamp16(v * (std::int64_t{1} << (qp / 6 - 6)));
        out[pos] = d;
        nz = nz || d != 0;
    }
    if (nz) {
        ctx.scratch->luma_mask |= static_cast<std::uint16_t>(1u << blk8);
        const int bx = 2 * (blk8 % 2), by = 2 * (blk8 / 2);
        ctx.cur().coded_4x4 |= static_cast<std::uint16_t>((1u << (4 * by + bx)) | (1u << (4 * by + bx + 1)) |
                                                          (1u << (4 * by + bx + 4)) | (1u << (4 * by + bx + 5)));
    }
}

void dequant_chroma_ac(SliceContext& ctx, int comp, int blk, std::span<const std::int32_t, 16> levels) {
    const std::int32_t qpc = comp == 0 ? ctx.cur().qp_cb : ctx.cur().qp_cr;
    const std::size_t list = (intra_list(ctx) ? 1 : 4) + static_cast<std::size_t>(comp);
    const auto& ls = ctx.dequant->level4[list][static_cast<std::size_t>(qpc % 6)];
    auto& out = ctx.scratch->chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)];
    bool nz = false;
    for (std::size_t i = 1; i < 16; ++i) {
        if (levels[i] == 0) continue;
        const std::size_t pos = tables::zigzag_4x4[i];
        out[pos] = scale4(levels[i], ls[pos], qpc);
        nz = nz || out[pos] != 0;
    }
    if (nz) ctx.scratch->chroma_mask[static_cast<std::size_t>(comp)] |= static_cast<std::uint8_t>(1u << blk);
}

// ---------------------------------------------------------------------------
// Reconstruction

namespace {

bool intra_usable(const SliceContext& ctx, const Neighbour& n) {
    if (!n.available) return false;
    return !ctx.pps->constrained_intra_pred_flag || is_intra(ctx.mb(n.addr).kind);
}

IntraAvailability block_availability(const SliceContext& ctx, int x, int y, int size) {
    const bool ua = intra_usable(ctx, ctx.a), ub = intra_usable(ctx, ctx.b), uc = intra_usable(ctx, ctx.c),
               ud = intra_usable(ctx, ctx.d);
    IntraAvailability a = 0;
    if (x > 0 || ua) a |= intra_left;
    if (y > 0 || ub) a |= intra_upper;
    const bool tl = (x > 0 && y > 0) || (x > 0 && y == 0 && ub) || (x == 0 && y > 0 && ua) || (x == 0 && y == 0 && ud);
    if (tl) a |= intra_upper_left;
    const int xr = x + size;  // first 4x4 column right of the block
    bool tr = false;
    if (y == 0) tr = xr < 4 ? ub : uc;
    else if (xr < 4) {
        const int r = 4 * (y - 1) + xr, me = 4 * y + x;
        tr = raster_blk[static_cast<std::size_t>(r)] < raster_blk[static_cast<std::size_t>(me)];
    }
    if (tr) a |= intra_upper_right;
    return a;
}

Plane luma_plane(SliceContext& ctx) { return {ctx.pic->planes.y, ctx.pic->planes.width}; }

std::span<std::uint8_t> at(std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t x, std::size_t y) {
    const std::size_t off = y * stride + x;
    return off <= plane.size() ? std::span<std::uint8_t>(plane).subspan(off) : std::span<std::uint8_t>{};
}

void add_4x4(SliceContext& ctx, int blk) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.width;
    const std::size_t x = 16 * ctx.mb_x + 4 * static_cast<std::size_t>(blk % 4);
    const std::size_t y = 16 * ctx.mb_y + 4 * static_cast<std::size_t>(blk / 4);
    idct4x4_add(std::span<const std::int32_t, 16>(sc.luma[static_cast<std::size_t>(blk)]), at(ctx.pic->planes.y, stride, x, y),
                stride);
    sc.luma[static_cast<std::size_t>(blk)].fill(0);
}

void add_8x8(SliceContext& ctx, int blk8) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.width;
    const std::size_t x = 16 * ctx.mb_x + 8 * static_cast<std::size_t>(blk8 % 2);
    const std::size_t y = 16 * ctx.mb_y + 8 * static_cast<std::size_t>(blk8 / 2);
    std::int32_t* c = sc.luma[static_cast<std::size_t>(4 * blk8)].data();
    idct8x8_add(std::span<const std::int32_t, 64>(c, 64), at(ctx.pic->planes.y, stride, x, y), stride);
    std::fill(c, c + 64, 0);
}

void add_chroma_residual(SliceContext& ctx) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.chroma_width;
    for (int comp = 0; comp < 2; ++comp) {
        auto& plane = comp == 0 ? ctx.pic->planes.cb : ctx.pic->planes.cr;
        const std::uint8_t mask = sc.chroma_mask[static_cast<std::size_t>(comp)];
        for (int i = 0; i < 4; ++i) {
            if (((mask >> i) & 1) == 0) continue;
            auto& c = sc.chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(i)];
            idct4x4_add(std::span<const std::int32_t, 16>(c),
                        at(plane, stride, 8 * ctx.mb_x + 4 * static_cast<std::size_t>(i % 2),
                           8 * ctx.mb_y + 4 * static_cast<std::size_t>(i / 2)),
                        stride);
            c.fill(0);
        }
        sc.chroma_mask[static_cast<std::size_t>(comp)] = 0;
    }
}

}  // namespace

void derive_intra_pred_modes(SliceContext& ctx, bool eight) {
    MacroblockInfo& m = ctx.cur();
    auto usable = [&](const Neighbour& n) {
        return n.available && (!ctx.pps->constrained_intra_pred_flag || is_intra(ctx.mb(n.addr).kind));
    };
    auto mode_of = [&](const MacroblockInfo& nb, int bx, int by) -> std::uint8_t {
        return (nb.kind == MbKind::I4x4 || nb.kind == MbKind::I8x8) ? nb.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)]
                                                                     : 2;
    };
    const int n = eight ? 4 : 16;
    for (int k = 0; k < n; ++k) {
        int bx, by;
        if (eight) bx = 2 * (k % 2), by = 2 * (k / 2);
        else bx = blk_raster[static_cast<std::size_t>(k)] % 4, by = blk_raster[static_cast<std::size_t>(k)] / 4;
        bool dc = false;
        std::uint8_t ma = 2, mb = 2;
        if (bx > 0) ma = m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx - 1)];
        else if (usable(ctx.a)) ma = mode_of(ctx.mb(ctx.a.addr), 3, by);
        else dc = true;
        if (by > 0) mb = m.intra_pred_modes[static_cast<std::size_t>(4 * (by - 1) + bx)];
        else if (usable(ctx.b)) mb = mode_of(ctx.mb(ctx.b.addr), bx, 3);
        else dc = true;
        const std::uint8_t pred = dc ? 2 : std::min(ma, mb);
        const std::uint8_t rem = ctx.syn.rem_intra_mode[static_cast<std::size_t>(k)];
        const std::uint8_t mode = rem == 255 ? pred : rem < pred ? rem : static_cast<std::uint8_t>(rem + 1);
        if (eight) {
            for (int j = 0; j < 4; ++j)
                m.intra_pred_modes[static_cast<std::size_t>(4 * (by + j / 2) + bx + j % 2)] = mode;
        } else {
            m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)] = mode;
        }
    }
}

void reconstruct_intra_macroblock(SliceContext& ctx) {
    MacroblockInfo& m = ctx.cur();
    auto& sc = *ctx.scratch;
    const Plane lp = luma_plane(ctx);
    const std::size_t x0 = 16 * ctx.mb_x, y0 = 16 * ctx.mb_y;
    if (m.kind == MbKind::I4x4) {
        for (int k = 0; k < 16; ++k) {
            const int r = blk_raster[static_cast<std::size_t>(k)];
            const int bx = r % 4, by = r / 4;
            const IntraAvailability av = block_availability(ctx, bx, by, 1);
            const std::size_t x = x0 + 4 * static_cast<std::size_t>(bx), y = y0 + 4 * static_cast<std::size_t>(by);
            if (auto refs = gather_intra_refs(lp, x, y, 4, av))
                (void)predict_intra_nxn(m.intra_pred_modes[static_cast<std::size_t>(r)], *refs, 4, av,
                                        at(ctx.pic->planes.y, lp.stride, x, y), lp.stride);
            if ((sc.luma_mask >> r) & 1) add_4x4(ctx, r);
        }
    } else if (m.kind == MbKind::I8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
            const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
            IntraAvailability av = block_availability(ctx, bx, by, 2) & ~intra_upper_right;
            const bool tr = b8 == 0 ? intra_usable(ctx, ctx.b) : b8 == 1 ? intra_usable(ctx, ctx.c) : b8 == 2;
            if (tr) av |= intra_upper_right;
            const std::size_t x = x0 + 4 * static_cast<std::size_t>(bx), y = y0 + 4 * static_cast<std::size_t>(by);
            (void)predict_intra_8x8(lp, x, y, m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)], av);
            if ((sc.luma_mask >> b8) & 1) add_8x8(ctx, b8);
        }
    } else if (m.kind == MbKind::I16x16) {
        IntraAvailability av = 0;
        if (intra_usable(ctx, ctx.a)) av |= intra_left;
        if (intra_usable(ctx, ctx.b)) av |= intra_upper;
        if (intra_usable(ctx, ctx.d)) av |= intra_upper_left;
        (void)predict_intra_16x16(lp, x0, y0, ctx.syn.intra16x16_mode, av);
        for (int r = 0; r < 16; ++r)
            if ((sc.luma_mask >> r) & 1) add_4x4(ctx, r);
    }
    IntraAvailability cav = 0;
    if (intra_usable(ctx, ctx.a)) cav |= intra_left;
    if (intra_usable(ctx, ctx.b)) cav |= intra_upper;
    if (intra_usable(ctx, ctx.d)) cav |= intra_upper_left;
    const std::size_t cs = ctx.pic->planes.chroma_width;
    (void)predict_intra_chroma({ctx.pic->planes.cb, cs}, 8 * ctx.mb_x, 8 * ctx.mb_y, m.chroma_pred_mode, cav);
    (void)predict_intra_chroma({ctx.pic->planes.cr, cs}, 8 * ctx.mb_x, 8 * ctx.mb_y, m.chroma_pred_mode, cav);
    add_chroma_residual(ctx);
    sc.luma_mask = 0;
}

void add_inter_residual(SliceContext& ctx) {
    auto& sc = *ctx.scratch;
    if (ctx.cur().transform_8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
            if ((sc.luma_mask >> b8) & 1) add_8x8(ctx, b8);
    } else {
        for (int r = 0; r < 16; ++r)
            if ((sc.luma_mask >> r) & 1) add_4x4(ctx, r);
    }
    add_chroma_residual(ctx);
    sc.luma_mask = 0;
}

void copy_pcm_samples(SliceContext& ctx, std::span<const std::uint8_t, 384> s) {
    auto& p = ctx.pic->planes;
    const std::size_t ls = p.width, cs = p.chroma_width;
    for (std::size_t y = 0; y < 16; ++y) {
        auto dst = at(p.y, ls, 16 * ctx.mb_x, 16 * ctx.mb_y + y);
        if (dst.size() >= 16) std::memcpy(dst.data(), s.data() + 16 * y, 16);
    }
    for (int comp = 0; comp < 2; ++comp)
        for (std::size_t y = 0; y < 8; ++y) {
            auto dst = at(comp == 0 ? p.cb : p.cr, cs, 8 * ctx.mb_x, 8 * ctx.mb_y + y);
            if (dst.size() >= 8) std::memcpy(dst.data(), s.data() + 256 + 64 * static_cast<std::size_t>(comp) + 8 * y, 8);
        }
}

// ---------------------------------------------------------------------------
// Motion-compensated prediction

namespace {

// Fetches and interpolates one block from one reference into the given
// destinations, clamping every reference position to the picture.
void predict_from_reference(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t w,
                            std::size_t h, std::span<std::uint8_t> luma, std::size_t luma_stride,
                            std::span<std::uint8_t> cb, std::span<std::uint8_t> cr, std::size_t chroma_stride) {
    const auto rw = static_cast<std::int64_t>(ref.luma_stride()), rh = static_cast<std::int64_t>(16 * ref.height_mbs());
    std::array<std::uint8_t, 24 * 21> win;
    const std::int64_t wx = x + (mv.x >> 2) - 2, wy = y + (mv.y >> 2) - 2;
    const auto ww = static_cast<std::int64_t>(w + 5), wh = static_cast<std::int64_t>(h + 5);
    const std::uint8_t* src = ref.y().data();
    if (wx >= 0 && wy >= 0 && wx + ww <= rw && wy + wh <= rh) {
        // Wholly inside the reference: interpolate from the plane itself.
        (void)inter_predict(ref.y().subspan(static_cast<std::size_t>(wy * rw + wx)), static_cast<std::size_t>(rw),
                            static_cast<std::uint32_t>(mv.x & 3), static_cast<std::uint32_t>(mv.y & 3), w, h, luma,
                            luma_stride);
    } else {
        for (std::int64_t j = 0; j < wh; ++j) {
            const std::int64_t ry = std::clamp<std::int64_t>(wy + j, 0, rh - 1);
            const std::uint8_t* row = src + ry * rw;
            std::uint8_t* out = win.data() + j * 24;
            if (wx >= 0 && wx + ww <= rw) {
                std::memcpy(out, row + wx, static_cast<std::size_t>(ww));
            } else {
                for (std::int64_t i = 0; i < ww; ++i) out[i] = row[std::clamp<std::int64_t>(wx + i, 0, rw - 1)];
            }
        }
        (void)inter_predict(win, 24, static_cast<std::uint32_t>(mv.x & 3), static_cast<std::uint32_t>(mv.y & 3), w, h, luma,
                            luma_stride);
    }
    const auto cwid = static_cast<std::int64_t>(ref.chroma_stride()), chei = static_cast<std::int64_t>(8 * ref.height_mbs());
    const std::int64_t cx = x / 2 + (mv.x >> 3), cy = y / 2 + (mv.y >> 3);
    const std::size_t cw = w / 2, ch = h / 2;
    std::array<std::uint8_t, 16 * 9> cwin;
    const bool inside = cx >= 0 && cy >= 0 && cx + static_cast<std::int64_t>(cw + 1) <= cwid &&
                        cy + static_cast<std::int64_t>(ch + 1) <= chei;
    for (int comp = 0; comp < 2; ++comp) {
        const auto plane = comp == 0 ? ref.cb() : ref.cr();
        if (inside) {
            (void)inter_predict_chroma(plane.subspan(static_cast<std::size_t>(cy * cwid + cx)), static_cast<std::size_t>(cwid),
                                       static_cast<std::uint32_t>(mv.x & 7), static_cast<std::uint32_t>(mv.y & 7), cw, ch,
                                       comp == 0 ? cb : cr, chroma_stride);
            continue;
        }
        const std::uint8_t* csrc = plane.data();
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(ch + 1); ++j) {
            const std::uint8_t* row = csrc + std::clamp<std::int64_t>(cy + j, 0, chei - 1) * cwid;
            std::uint8_t* out = cwin.data() + j * 16;
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(cw + 1); ++i)
                out[i] = row[std::clamp<std::int64_t>(cx + i, 0, cwid - 1)];
        }
        (void)inter_predict_chroma(cwin, 16, static_cast<std::uint32_t>(mv.x & 7), static_cast<std::uint32_t>(mv.y & 7),
                                   cw, ch, comp == 0 ? cb : cr, chroma_stride);
    }
}

void predict_partition(SliceContext& ctx, int x, int y, int w, int h) {
    const MacroblockInfo& m = ctx.cur();
    const std::size_t b8 = static_cast<std::size_t>((y / 2) * 2 + x / 2), b4 = static_cast<std::size_t>(4 * y + x);
    const std::array<std::int32_t, 2> ref{m.ref_idx[0][b8], m.ref_idx[1][b8]};
    const std::array<const std::vector<RefPicEntry>*, 2> lists{ctx.list0, ctx.list1};
    std::array<const FrameBuffer*, 2> frames{};
    for (int l = 0; l < 2; ++l)
        if (ref[l] >= 0 && static_cast<std::size_t>(ref[l]) < lists[l]->size())
            frames[l] = (*lists[l])[static_cast<std::size_t>(ref[l])].frame.get();
    const int count = (frames[0] != nullptr) + (frames[1] != nullptr);
    if (count == 0) return;
    SampleWeights lw{}, cw[2]{};
    bool weighted = false;
    if (ctx.weight_mode == WeightMode::Implicit && count == 2) {
        const std::size_t i = static_cast<std::size_t>(ref[0]) * ctx.implicit_l1_count + static_cast<std::size_t>(ref[1]);
        std::array<std::int32_t, 2> w01{32, 32};
        if (i < ctx.implicit_weights.size()) w01 = ctx.implicit_weights[i];
        weighted = true;
        lw = {1, 5, w01[0], w01[1], 0, 0};
        cw[0] = cw[1] = lw;
    } else if (ctx.weight_mode == WeightMode::Explicit) {
        weighted = true;
        lw = {1, ctx.luma_log2_weight_denom, 0, 0, 0, 0};
        cw[0] = cw[1] = {1, ctx.chroma_log2_weight_denom, 0, 0, 0, 0};
        for (int l = 0; l < 2; ++l) {
            if (!frames[l]) continue;
            const auto r = static_cast<std::size_t>(ref[l]);
            std::array<std::int32_t, 2> lwo{1 << ctx.luma_log2_weight_denom, 0};
            std::array<std::int32_t, 4> cwo{1 << ctx.chroma_log2_weight_denom, 0, 1 << ctx.chroma_log2_weight_denom, 0};
            if (r < ctx.luma_weights[l].size()) lwo = ctx.luma_weights[l][r];
            if (r < ctx.chroma_weights[l].size()) cwo = ctx.chroma_weights[l][r];
            (l == 0 ? lw.w0 : lw.w1) = lwo[0];
            (l == 0 ? lw.o0 : lw.o1) = lwo[1];
            for (int c = 0; c < 2; ++c) {
                (l == 0 ? cw[c].w0 : cw[c].w1) = cwo[static_cast<std::size_t>(2 * c)];
                (l == 0 ? cw[c].o0 : cw[c].o1) = cwo[static_cast<std::size_t>(2 * c + 1)];
            }
        }
    }
    auto& p = ctx.pic->planes;
    const std::int64_t lx = static_cast<std::int64_t>(16 * ctx.mb_x) + 4 * x, ly = static_cast<std::int64_t>(16 * ctx.mb_y) + 4 * y;
    const std::size_t pw = 4 * static_cast<std::size_t>(w), ph = 4 * static_cast<std::size_t>(h);
    const std::size_t cs = p.chroma_width;
    auto ldst = at(p.y, p.width, static_cast<std::size_t>(lx), static_cast<std::size_t>(ly));
    auto cbdst = at(p.cb, cs, static_cast<std::size_t>(lx / 2), static_cast<std::size_t>(ly / 2));
    auto crdst = at(p.cr, cs, static_cast<std::size_t>(lx / 2), static_cast<std::size_t>(ly / 2));
    if (count == 1 && !weighted) {
        const int l = frames[0] ? 0 : 1;
        predict_from_reference(*frames[l], m.mv[static_cast<std::size_t>(l)][b4], lx, ly, pw, ph, ldst, p.width, cbdst,
                               crdst, cs);
        return;
    }
    auto& sc = *ctx.scratch;
    for (int l = 0; l < 2; ++l)
        if (frames[l])
            predict_from_reference(*frames[l], m.mv[static_cast<std::size_t>(l)][b4], lx, ly, pw, ph,
                                   sc.pred_luma[static_cast<std::size_t>(l)], 16,
                                   sc.pred_chroma[static_cast<std::size_t>(l)][0],
                                   sc.pred_chroma[static_cast<std::size_t>(l)][1], 8);
    if (count == 2 && !weighted) {
        // The default bi-prediction: a rounded average, the common B case.
        auto average = [](std::span<std::uint8_t> dst, std::size_t ds, const std::uint8_t* a, const std::uint8_t* b,
                          std::size_t ps, std::size_t w, std::size_t h) {
            if (h == 0 || (h - 1) * ds + w > dst.size()) return;
            for (std::size_t y = 0; y < h; ++y) {
                std::uint8_t* o = dst.data() + y * ds;
                const std::uint8_t* pa = a + y * ps;
                const std::uint8_t* pb = b + y * ps;
                for (std::size_t x = 0; x < w; ++x) o[x] = static_cast<std::uint8_t>((pa[x] + pb[x] + 1) >> 1);
            }
        };
        average(ldst, p.width, sc.pred_luma[0].data(), sc.pred_luma[1].data(), 16, pw, ph);
        average(cbdst, cs, sc.pred_chroma[0][0].data(), sc.pred_chroma[1][0].data(), 8, pw / 2, ph / 2);
        average(crdst, cs, sc.pred_chroma[0][1].data(), sc.pred_chroma[1][1].data(), 8, pw / 2, ph / 2);
        return;
    }
    if (count == 2) {
        // Both lists weighted (explicit or implicit), one tight loop per plane.
        auto combine = [](std::span<std::uint8_t> dst, std::size_t ds, const std::uint8_t* a, const std::uint8_t* b,
                          std::size_t ps, std::size_t w, std::size_t h, const SampleWeights& wt) {
            if (h == 0 || (h - 1) * ds + w > dst.size()) return;
            const std::int32_t lwd = std::clamp(wt.log_wd, 0, 30), round = 1 << lwd, o = (wt.o0 + wt.o1 + 1) >> 1;
            for (std::size_t y = 0; y < h; ++y) {
                std::uint8_t* out = dst.data() + y * ds;
                const std::uint8_t* pa = a + y * ps;
                const std::uint8_t* pb = b + y * ps;
                for (std::size_t x = 0; x < w; ++x)
                    out[x] = static_cast<std::uint8_t>(
                        std::clamp(((pa[x] * wt.w0 + pb[x] * wt.w1 + round) >> (lwd + 1)) + o, 0, 255));
            }
        };
        combine(ldst, p.width, sc.pred_luma[0].data(), sc.pred_luma[1].data(), 16, pw, ph, lw);
        combine(cbdst, cs, sc.pred_chroma[0][0].data(), sc.pred_chroma[1][0].data(), 8, pw / 2, ph / 2, cw[0]);
        combine(crdst, cs, sc.pred_chroma[0][1].data(), sc.pred_chroma[1][1].data(), 8, pw / 2, ph / 2, cw[1]);
        return;
    }
    {
        // One list, explicitly weighted.
        const int l = frames[0] ? 0 : 1;
        auto scale = [l](std::span<std::uint8_t> dst, std::size_t ds, const std::uint8_t* a, std::size_t ps,
                         std::size_t w, std::size_t h, const SampleWeights& wt) {
            if (h == 0 || (h - 1) * ds + w > dst.size()) return;
            const std::int32_t lwd = std::clamp(wt.log_wd, 0, 30), ww = l == 0 ? wt.w0 : wt.w1, o = l == 0 ? wt.o0 : wt.o1;
            const std::int32_t round = lwd >= 1 ? 1 << (lwd - 1) : 0;
            for (std::size_t y = 0; y < h; ++y) {
                std::uint8_t* out = dst.data() + y * ds;
                const std::uint8_t* pa = a + y * ps;
                for (std::size_t x = 0; x < w; ++x)
                    out[x] = static_cast<std::uint8_t>(std::clamp(((pa[x] * ww + round) >> lwd) + o, 0, 255));
            }
        };
        const auto ll = static_cast<std::size_t>(l);
        scale(ldst, p.width, sc.pred_luma[ll].data(), 16, pw, ph, lw);
        scale(cbdst, cs, sc.pred_chroma[ll][0].data(), 8, pw / 2, ph / 2, cw[0]);
        scale(crdst, cs, sc.pred_chroma[ll][1].data(), 8, pw / 2, ph / 2, cw[1]);
        return;
    }
}

}  // namespace

void predict_inter_macroblock(SliceContext& ctx) {
    const MbSyntax& s = ctx.syn;
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    auto direct_blocks = [&](int b8) {
        const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
        if (inference) {
            predict_partition(ctx, bx, by, 2, 2);
        } else {
            for (int k = 0; k < 4; ++k) predict_partition(ctx, bx + k % 2, by + k / 2, 1, 1);
        }
    };
    if (s.kind == MbKind::PSkip) {
        predict_partition(ctx, 0, 0, 4, 4);
        return;
    }
    if (s.kind == MbKind::BSkip || s.kind == MbKind::BDirect16x16) {
        if (motion_is_uniform(*ctx.pic, ctx.mb_addr)) {
            predict_partition(ctx, 0, 0, 4, 4);
        } else {
            for (int b8 = 0; b8 < 4; ++b8) direct_blocks(b8);
        }
        return;
    }
    switch (s.shape) {
        case 0: predict_partition(ctx, 0, 0, 4, 4); return;
        case 1:
            predict_partition(ctx, 0, 0, 4, 2);
            predict_partition(ctx, 0, 2, 4, 2);
            return;
        case 2:
            predict_partition(ctx, 0, 0, 2, 4);
            predict_partition(ctx, 2, 0, 2, 4);
            return;
        default: break;
    }
    for (int sm = 0; sm < 4; ++sm) {
        const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
        const int bx = 2 * (sm % 2), by = 2 * (sm / 2);
        if (sub.direct) {
            direct_blocks(sm);
            continue;
        }
        switch (sub.shape) {
            case 0: predict_partition(ctx, bx, by, 2, 2); break;
            case 1:
                predict_partition(ctx, bx, by, 2, 1);
                predict_partition(ctx, bx, by + 1, 2, 1);
                break;
            case 2:
                predict_partition(ctx, bx, by, 1, 2);
                predict_partition(ctx, bx + 1, by, 1, 2);
                break;
            default:
                for (int k = 0; k < 4; ++k) predict_partition(ctx, bx + k % 2, by + k / 2, 1, 1);
        }
    }
}

}  // namespace wavelark::video::h264

namespace wavelark::video::h264 {

void set_i_mb_type(MbSyntax& s, std::uint32_t t) {
    s.shape = 0;
    if (t == 0) {
        s.kind = MbKind::I4x4;
    } else if (t == 25) {
        s.kind = MbKind::IPcm;
    } else {
        s.kind = MbKind::I16x16;
        s.intra16x16_mode = static_cast<std::uint8_t>((t - 1) % 4);
        s.implied_cbp = static_cast<std::uint8_t>((((t - 1) / 4) % 3) << 4 | (t >= 13 ? 15 : 0));
    }
}

void set_p_mb_type(MbSyntax& s, std::uint32_t t) {
    s.kind = MbKind::Inter;
    s.shape = static_cast<std::uint8_t>(t >= 3 ? 3 : t);
    s.pred = {1, 1};
    s.p8x8ref0 = t == 4 ? 1 : 0;
}

void set_b_mb_type(MbSyntax& s, std::uint32_t t) {
    const auto info = b_mb_type_info(t);
    if (!info || info->kind == MbTypeKind::BDirect16x16) {
        s.kind = MbKind::BDirect16x16;
        s.pred = {3, 3};
        return;
    }
    s.kind = MbKind::Inter;
    if (info->kind == MbTypeKind::B8x8) {
        s.shape = 3;
        return;
    }
    s.shape = static_cast<std::uint8_t>(info->shape);
    s.pred = {static_cast<std::uint8_t>(info->pred[0]), static_cast<std::uint8_t>(info->pred[1])};
}

bool set_sub_mb_type(MbSyntax& s, int sub, std::uint32_t v, bool b_slice) {
    SubMb& m = s.sub[static_cast<std::size_t>(sub)];
    if (!b_slice) {
        if (v >= 4) return false;
        m = {0, static_cast<std::uint8_t>(v), 1};
        return true;
    }
    if (v >= 13) return false;
    // Table 7-18: (shape, prediction flags) of B sub-macroblock types 1 to 12.
    static constexpr std::array<std::array<std::uint8_t, 2>, 13> b_sub = {{
        {0, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3},
    }};
    m = {static_cast<std::uint8_t>(v == 0 ? 1 : 0), b_sub[v][0], b_sub[v][1]};
    return true;
}

bool transform_8x8_allowed(const SliceContext& ctx) {
    const MbSyntax& s = ctx.syn;
    if ((s.cbp & 15) == 0 || !ctx.pps->transform_8x8_mode_flag) return false;
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    if (s.kind == MbKind::BDirect16x16) return inference;
    if (s.shape != 3) return true;
    for (const SubMb& sub : s.sub)
        if (sub.direct ? !inference : sub.shape != 0) return false;
    return true;
}

void set_macroblock_qp(SliceContext& ctx) {
    MacroblockInfo& m = ctx.cur();
    m.qp = static_cast<std::uint8_t>(ctx.qp);
    m.qp_cb = chroma_qp_of(ctx.qp, ctx.chroma_qp_index_offset);
    m.qp_cr = chroma_qp_of(ctx.qp, ctx.second_chroma_qp_index_offset);
}

void finish_pcm_macroblock(SliceContext& ctx, std::span<const std::uint8_t, 384> samples) {
    MacroblockInfo& m = ctx.cur();
    m.kind = MbKind::IPcm;
    m.qp = 0;
    m.qp_cb = chroma_qp_of(0, ctx.chroma_qp_index_offset);
    m.qp_cr = chroma_qp_of(0, ctx.second_chroma_qp_index_offset);
    m.total_coeff.fill(16);
    for (auto& c : m.total_coeff_chroma) c.fill(16);
    m.dc_coded = 7;
    m.coded_4x4 = 0xFFFF;
    m.cbp = 0x2F;
    for (auto& r : m.ref_idx) r.fill(-1);
    copy_pcm_samples(ctx, samples);
    ctx.prev_qp_delta_nonzero = 0;
}

void finish_macroblock(SliceContext& ctx) {
    if (is_intra(ctx.syn.kind)) {
        reconstruct_intra_macroblock(ctx);
    } else {
        predict_inter_macroblock(ctx);
        add_inter_residual(ctx);
    }
}

}  // namespace wavelark::video::h264
