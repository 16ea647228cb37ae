// The H.264 kernels beside plain references of their clauses, timed in the
// same run: deblocking of intra macroblocks against a per-line filter of the
// same edges, luma inter prediction over the 16 fractions and the sizes 4, 8
// and 16 against a per-sample evaluation of the clause's sample names, CAVLC
// blocks against bit-by-bit matching of the code strings, and the 4x4 and
// 8x8 transforms against a 64-bit matrix form, chroma inter prediction over
// the 64 eighth positions against the per-sample bilinear sum, and
// bi-prediction (the rounded average and implicit weights) against the
// per-sample formula.
// Last line: "h264 kernels: deblock D, inter I, cavlc V, idct T, chroma C,
// bipred B" (our speed over the reference's).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "wavelark/video/h264/cavlc.hpp"
#include "wavelark/video/h264/deblock.hpp"
#include "../../libs/video/tests/deblock_reference.hpp"
#include "wavelark/video/h264/inter.hpp"
#include "wavelark/video/h264/tables.hpp"
#include "wavelark/video/h264/transform.hpp"
#include "../../libs/video/src/h264/pred_kernels.hpp"

namespace {

using namespace wavelark::video;
using namespace wavelark::video::h264;
using Clock = std::chrono::steady_clock;

std::uint64_t sink = 0;  // printed, so the work is kept

// The smallest of the timed runs is taken, since other load on the machine can only lengthen a
// run. Each call of f must do the whole workload by itself: buffers captured by reference keep
// what the previous run left in them.
template <class F>
double best_of(int runs, F&& f) {
    // Any real duration is below 1e30, so the first run always replaces it; with runs at 0 this
    // value itself would come back.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// ---- deblocking -------------------------------------------------------
PictureDecodeState intra_picture(std::uint64_t w, std::uint64_t h, std::mt19937& rng) {
    auto p = PictureDecodeState::blank(w, h);
    // The one slice has index 0, the slice_num given to every macroblock below, so no edge lies
    // between two slices.
    p.slices.push_back({{}, {}, 0, 0, 0});
    for (auto& mb : p.macroblocks) {
        mb.slice_num = 0;
        mb.kind = MbKind::I4x4;
        // Luma and both chroma QPs are 32, the value ref_deblock has built in. Changing it here
        // means changing it there too, or the comparison in main fails.
        mb.qp = mb.qp_cb = mb.qp_cr = 32;
    }
    // Luma lies in 100 to 111 and chroma in 120 to 127, so neighbouring samples differ by at most
    // 11 and 7. Steps this small are what a deblocking filter smooths; large ones would pass as
    // real picture edges and leave most lines unfiltered.
    for (auto& v : p.planes.y) v = static_cast<std::uint8_t>(100 + rng() % 12);
    for (auto& v : p.planes.cb) v = static_cast<std::uint8_t>(120 + rng() % 8);
    p.planes.cr = p.planes.cb;
    return p;
}

// The same edges of an all-intra picture at one QP, line by line.
void ref_deblock(PictureDecodeState& p) {
    // With a single QP everywhere, the average QP across any edge is again 32, so one alpha and
    // one beta serve luma, chroma and every edge.
    const int qp = 32, alpha = tables::deblock_alpha[qp], beta = tables::deblock_beta[qp];
    const auto lw = static_cast<std::ptrdiff_t>(p.planes.width), cw = static_cast<std::ptrdiff_t>(p.planes.chroma_width);
    // Macroblocks go in raster order, and in each the vertical edges (dir 0) come before the
    // horizontal ones (dir 1). Filtering is in place and later edges read samples that earlier
    // ones changed, so another order gives other results.
    for (std::uint64_t a = 0; a < p.macroblocks.size(); ++a) {
        const auto mbx = static_cast<std::ptrdiff_t>(a % p.width_mbs), mby = static_cast<std::ptrdiff_t>(a / p.width_mbs);
        for (int dir = 0; dir < 2; ++dir)
            for (int e = 0; e < 4; ++e) {
                // The first edge of a macroblock in the left column or top row is the picture
                // border, which has no samples on its far side.
                if (e == 0 && (dir == 0 ? mbx : mby) == 0) continue;
                // Intra macroblocks have strength 4 on their outer edge and 3 on the inner ones.
                // Strengths 1 to 3 select columns 0 to 2 of the tc0 table; strength 4 has no
                // column of its own, so it is given column 2 to stay inside the row.
                const int bs = e == 0 ? 4 : 3, tc0 = tables::deblock_tc0[qp][bs == 4 ? 2 : bs - 1];
                for (int i = 0; i < 16; ++i) {
                    // s is the first sample to the right of the edge, or below it. With lw 1280,
                    // macroblock (1, 0), dir 0, e 1 and i 2 it is at 2 * 1280 + 16 + 4 = 2580. The
                    // step passed with it crosses the edge: 1 for vertical edges, a whole row for
                    // horizontal ones.
                    std::uint8_t* s = dir == 0 ? &p.planes.y[(mby * 16 + i) * lw + mbx * 16 + 4 * e]
                                               : &p.planes.y[(mby * 16 + 4 * e) * lw + mbx * 16 + i];
                    reference_line(s, dir == 0 ? 1 : lw, bs, alpha, beta, tc0, false);
                }
            }
        // Chroma has half the size in both directions, so a macroblock covers 8x8 samples and has
        // only two edges each way, at samples 0 and 4.
        for (auto* plane : {&p.planes.cb, &p.planes.cr})
            for (int dir = 0; dir < 2; ++dir)
                for (int c = 0; c < 2; ++c) {
                    if (c == 0 && (dir == 0 ? mbx : mby) == 0) continue;
                    const int bs = c == 0 ? 4 : 3, tc0 = tables::deblock_tc0[qp][bs == 4 ? 2 : bs - 1];
                    for (int i = 0; i < 8; ++i) {
                        std::uint8_t* s = dir == 0 ? &(*plane)[(mby * 8 + i) * cw + mbx * 8 + 4 * c]
                                                   : &(*plane)[(mby * 8 + 4 * c) * cw + mbx * 8 + i];
                        reference_line(s, dir == 0 ? 1 : cw, bs, alpha, beta, tc0, true);
                    }
                }
    }
}

// ---- inter ----------------------------------------------------------------
std::uint8_t ref_luma(const std::uint8_t* win, std::size_t ws, int xf, int yf, int x, int y) {
    // W takes window coordinates. The block starts at (2, 2) of the window, because the six-tap
    // filter reaches two samples before and three after a position; an n x n block therefore needs
    // n + 5 rows and columns.
    auto W = [&](int i, int j) { return static_cast<int>(win[static_cast<std::size_t>(j) * ws + static_cast<std::size_t>(i)]); };
    // The weights 1, -5, 20, 20, -5, 1 add up to 32, which the callers take out with + 16 and >>
    // 5.
    auto tap = [](int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; };
    auto clip = [](int v) { return std::clamp(v, 0, 255); };
    const int gx = x + 2, gy = y + 2;
    // b1 and h1 return the raw sums, neither rounded nor clipped, because j filters them a second
    // time and needs their full precision.
    auto b1 = [&](int cx, int cy) { return tap(W(cx - 2, cy), W(cx - 1, cy), W(cx, cy), W(cx + 1, cy), W(cx + 2, cy), W(cx + 3, cy)); };
    auto h1 = [&](int cx, int cy) { return tap(W(cx, cy - 2), W(cx, cy - 1), W(cx, cy), W(cx, cy + 1), W(cx, cy + 2), W(cx, cy + 3)); };
    const int G = W(gx, gy), H = W(gx + 1, gy), M = W(gx, gy + 1);
    const int b = clip((b1(gx, gy) + 16) >> 5), h = clip((h1(gx, gy) + 16) >> 5);
    // s is the horizontal half sample one row down and m the vertical half sample one column to
    // the right; quarter positions near those sides average with them.
    const int s = clip((b1(gx, gy + 1) + 16) >> 5), m = clip((h1(gx + 1, gy) + 16) >> 5);
    // Two passes scale by 32 * 32 = 1024, hence + 512 and >> 10. In a flat area of 100 each b1 is
    // 3200, the second pass gives 102400, and the result is 100 again.
    const int j = clip((tap(b1(gx, gy - 2), b1(gx, gy - 1), b1(gx, gy), b1(gx, gy + 1), b1(gx, gy + 2), b1(gx, gy + 3)) + 512) >> 10);
    auto a2 = [](int p, int q) { return (p + q + 1) >> 1; };
    // Rows are the vertical fraction and columns the horizontal one, so xf 1, yf 0 is the average
    // of G and b. All 16 values are worked out for every sample, whichever is asked for.
    const int t[4][4] = {{G, a2(G, b), b, a2(H, b)},
                         {a2(G, h), a2(b, h), a2(b, j), a2(b, m)},
                         {h, a2(h, j), j, a2(j, m)},
                         {a2(M, h), a2(h, s), a2(j, s), a2(m, s)}};
    return static_cast<std::uint8_t>(t[yf][xf]);
}

// ---- cavlc ----------------------------------------------------------------
// Bit-by-bit matching of the code strings of one column.
int ref_read(BitReader& br, auto&& codes) {
    // No code is the beginning of another code in the same column, so the first full match is the
    // right one and no longer code needs trying. The result is -1 when the bits run out or 32 of
    // them match nothing; empty entries stand for no code and are skipped.
    std::string bits;
    while (bits.size() < 32) {
        auto b = br.read_bit();
        if (!b) return -1;
        bits.push_back(*b ? '1' : '0');
        for (const auto& [code, value] : codes)
            if (!code.empty() && code == bits) return value;
    }
    return -1;
}

// The code lists that ref_read searches, filled in main. token is indexed by the column chosen
// from nc, tz by the coefficient count less one, and run by the zeros left, capped at 7, less one.
struct RefTables {
    std::array<std::vector<VlcCode>, 4> token;
    std::array<std::vector<VlcCode>, 15> tz;
    std::array<std::vector<VlcCode>, 7> run;
};

// Decodes one block: token, signs of the trailing ones, other levels, total zeros, then the runs
// that place the levels. It returns the number of coefficients and writes only their positions, so
// coeff must come in zeroed.
std::uint32_t ref_cavlc(BitReader& br, const RefTables& t, std::array<std::int32_t, 16>& coeff, int nc) {
    const int tok = ref_read(br, t.token[nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3]);
    if (tok <= 0) return 0;
    // The token value packs the trailing ones above five bits of total count: 101 is 3 trailing
    // ones among 5 coefficients. A value of 0, an empty block, has already returned above.
    const std::uint32_t t1 = static_cast<std::uint32_t>(tok) >> 5, tc = tok & 31;
    std::array<int, 16> level{};
    // sl is the suffix length. It starts at 1 only for blocks with more than 10 coefficients and
    // fewer than 3 trailing ones, where larger levels are likely.
    std::uint32_t sl = (tc > 10 && t1 < 3) ? 1 : 0;
    for (std::uint32_t i = 0; i < tc; ++i) {
        if (i < t1) {
            level[i] = *br.read_bit() ? -1 : 1;
            continue;
        }
        std::uint32_t prefix = 0;
        while (!*br.read_bit()) ++prefix;
        // The suffix normally has sl bits. Prefix 14 with sl 0 has 4, and from prefix 15 on it has
        // prefix - 3 bits, so 12 at prefix 15.
        const std::uint32_t size = (prefix == 14 && sl == 0) ? 4 : prefix >= 15 ? prefix - 3 : sl;
        const int suffix = size ? static_cast<int>(*br.read_bits(size)) : 0;
        // With sl 1, prefix 2 and suffix 1 the code is (2 << 1) + 1 = 5, which becomes level -3
        // below.
        int code = (static_cast<int>(std::min(15u, prefix)) << sl) + suffix;
        if (prefix >= 15 && sl == 0) code += 15;
        // Prefixes above 15 continue where the shorter escape ends: prefix 16 adds 8192 - 4096 =
        // 4096, just past the 12-bit suffix range of prefix 15.
        if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
        // With fewer than 3 trailing ones, the next level cannot be 1 or -1, or it would have been
        // counted as one. The codes are moved up by 2, so code 0 means level 2 here.
        if (i == t1 && t1 < 3) code += 2;
        // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
        level[i] = code % 2 == 0 ? (code + 2) >> 1 : (-code - 1) >> 1;
        // The suffix grows with the levels seen, up to 6. The step from 0 to 1 comes first, so a
        // first level of 4 goes on to 2 at once, as 4 > 3 << 0.
        if (sl == 0) sl = 1;
        if (std::abs(level[i]) > (3 << (sl - 1)) && sl < 6) ++sl;
    }
    // Sixteen coefficients fill the block, so no total_zeros code is present and reading one would
    // eat into the next block.
    std::uint32_t tz = tc < 16 ? static_cast<std::uint32_t>(ref_read(br, t.tz[tc - 1])) : 0;
    // pos is the scan index of the highest coefficient, as levels come from high frequency to low.
    // For 3 coefficients and 2 zeros it starts at 4; runs of 1 and 1 then put the others at 2 and
    // 0.
    std::uint32_t zl = tz, pos = tc + tz - 1;
    for (std::uint32_t i = 0; i < tc; ++i) {
        coeff[pos] = level[i];
        // The last coefficient has no run code, since the zeros still left must all lie before it.
        // Leaving here also keeps the unsigned pos from stepping below 0.
        if (i + 1 == tc) break;
        if (zl > 0) {
            const auto r = static_cast<std::uint32_t>(ref_read(br, t.run[std::min(zl, 7u) - 1]));
            zl -= r;
            pos -= r + 1;
        } else {
            --pos;
        }
    }
    return tc;
}

// Blocks written from the tables: a coeff_token, signs, small levels,
// total_zeros and run_before codes.
std::vector<std::uint8_t> cavlc_stream(std::mt19937& rng, int blocks, std::vector<int>& ncs) {
    std::vector<std::uint8_t> out;
    std::uint64_t bits = 0;
    // Bits fill each byte from the top, the order the reader takes them in: the first character
    // sets 0x80, the third 0x20. A new zero byte is added at every eighth bit.
    auto put = [&](std::string_view s) {
        for (char c : s) {
            if (bits % 8 == 0) out.push_back(0);
            if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    };
    for (int b = 0; b < blocks; ++b) {
        const int nc = static_cast<int>(rng() % 4) * 2;
        // nc is not part of the stream, so it is handed over separately, in block order, and both
        // decoders must take one entry per block.
        ncs.push_back(nc);
        const int col = nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3;
        const auto& row = tables::coeff_token[1 + rng() % 40];
        const std::uint32_t t1 = row.trailing_ones, tc = row.total_coeff;
        put(row.code[col]);
        // The suffix length follows the same rules as in ref_cavlc. The writer has to track it
        // exactly, because it decides how many suffix bits the reader expects after each prefix.
        std::uint32_t sl = (tc > 10 && t1 < 3) ? 1 : 0;
        for (std::uint32_t i = 0; i < tc; ++i) {
            if (i < t1) {
                put(rng() & 1 ? "1" : "0");
                continue;
            }
            // level_prefix 0 or 1 with a zero suffix: small levels.
            const std::uint32_t prefix = rng() % 2;
            // A prefix is a run of zeros closed by a one. Staying at 0 or 1 keeps clear of the
            // escape forms from 14 up, so the suffix is always sl bits.
            put(prefix ? "01" : "1");
            for (std::uint32_t k = 0; k < sl; ++k) put("0");
            int code = static_cast<int>(prefix << sl);
            if (i == t1 && t1 < 3) code += 2;
            const int level = code % 2 == 0 ? (code + 2) >> 1 : (-code - 1) >> 1;
            if (sl == 0) sl = 1;
            if (std::abs(level) > (3 << (sl - 1)) && sl < 6) ++sl;
        }
        if (tc < 16) {
            // At most 16 - tc zeros fit beside the coefficients: with 5 coefficients tz is 0 to
            // 11.
            const std::uint32_t tz = static_cast<std::uint32_t>(rng() % (16 - tc + 1));
            put(tables::total_zeros_4x4[tc - 1][tz]);
            std::uint32_t zl = tz;
            // Runs stop at the last coefficient or once no zeros are left, exactly where the
            // reader stops asking for them. A run is 0 to 2 and never more than zl, so zl cannot
            // wrap; zeros not spent here fall before the last coefficient.
            for (std::uint32_t i = 0; i + 1 < tc && zl > 0; ++i) {
                const std::uint32_t r = static_cast<std::uint32_t>(rng() % (std::min(zl, 2u) + 1));
                put(tables::run_before[std::min(zl, 7u) - 1][r]);
                zl -= r;
            }
        }
    }
    // These eight ones belong to no block, as ncs has no entry for them; they only follow the last
    // code.
    for (int k = 0; k < 8; ++k) put("1");
    return out;
}

}  // namespace

int main() {
    // A fixed seed gives every start of the program the same inputs. All sections draw from this
    // one generator in turn, so an extra draw in one changes the data of those after it.
    std::mt19937 rng(1);

    // Deblocking: 80 x 45 macroblocks (1280 x 720), all intra.
    const auto base = intra_picture(80, 45, rng);
    auto ours_pic = base, ref_pic = base;
    // Ascending addresses match the order in ref_deblock, which the in-place filtering depends on.
    for (std::uint64_t a = 0; a < ours_pic.macroblocks.size(); ++a) (void)deblock_macroblock(ours_pic, a, 80);
    ref_deblock(ref_pic);
    // A mismatch ends the program before any timing, since the speed of a wrong result means
    // nothing.
    if (ours_pic.planes.y != ref_pic.planes.y || ours_pic.planes.cb != ref_pic.planes.cb) {
        std::fputs("deblock: results differ from the reference\n", stderr);
        return 1;
    }
    // Each run filters a fresh copy made outside the timed part, so only the
    // filtering is compared.
    auto time_deblock = [&](auto&& filter) {
        double best = 1e30;
        // Filtering changes the picture, so a second run on the same copy would meet already
        // smoothed edges and do different work.
        for (int r = 0; r < 7; ++r) {
            auto p = base;
            const auto t0 = Clock::now();
            filter(p);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
            sink += p.planes.y[1000];
        }
        return best;
    };
    const double d_ours = time_deblock([](PictureDecodeState& p) {
        for (std::uint64_t a = 0; a < p.macroblocks.size(); ++a) (void)deblock_macroblock(p, a, 80);
    });
    const double d_ref = time_deblock([](PictureDecodeState& p) { ref_deblock(p); });

    // Inter prediction: every fraction at 4x4, 8x8 and 16x16.
    std::vector<std::uint8_t> win(21 * 24);
    // The window is 21 rows of 24 bytes: a 16x16 block needs 16 + 5 in each direction, and the
    // stride leaves three spare columns.
    for (auto& v : win) v = static_cast<std::uint8_t>(rng());
    std::array<std::uint8_t, 256> dst{};
    const int reps = 400;
    // The low two bits of f are the horizontal fraction and the high two the vertical one: f 6 is
    // 2 quarters across and 1 down. The reference loop below walks the same sizes and fractions
    // over the same window.
    const double i_ours = best_of(5, [&] {
        for (int r = 0; r < reps; ++r)
            for (std::size_t n : {4, 8, 16})
                for (std::uint32_t f = 0; f < 16; ++f) {
                    (void)inter_predict(win, 24, f & 3, f >> 2, n, n, dst, 16);
                    sink += dst[0];
                }
    });
    const double i_ref = best_of(5, [&] {
        for (int r = 0; r < reps; ++r)
            for (int n : {4, 8, 16})
                for (int f = 0; f < 16; ++f) {
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x) dst[static_cast<std::size_t>(y * 16 + x)] = ref_luma(win.data(), 24, f & 3, f >> 2, x, y);
                    sink += dst[0];
                }
    });

    // CAVLC: 20000 blocks.
    std::vector<int> ncs;
    const auto stream = cavlc_stream(rng, 20000, ncs);
    RefTables rt;
    for (std::size_t c = 0; c < 4; ++c) rt.token[c] = collect_coeff_token_codes(c);
    // The position in a row is the decoded value itself, for total_zeros here and run_before
    // below. Positions with an empty code can be copied as they are, because ref_read passes over
    // them.
    for (std::size_t i = 0; i < 15; ++i)
        for (std::size_t k = 0; k < 16; ++k) rt.tz[i].emplace_back(tables::total_zeros_4x4[i][k], static_cast<std::uint8_t>(k));
    for (std::size_t i = 0; i < 7; ++i)
        for (std::size_t k = 0; k < 15; ++k) rt.run[i].emplace_back(tables::run_before[i][k], static_cast<std::uint8_t>(k));
    (void)cavlc_tables();
    // Every run opens a new reader at the start of the stream, so all five decode the same blocks
    // with the same nc values.
    const double v_ours = best_of(5, [&] {
        BitReader br(stream);
        for (int nc : ncs) {
            std::array<std::int32_t, 16> c{};
            auto r = cavlc_residual_block(br, c, 0, 15, 16, nc);
            // A block has at most 16 coefficients, so 99 marks a failed one in the checksum.
            sink += r ? *r : 99;
        }
    });
    const double v_ref = best_of(5, [&] {
        BitReader br(stream);
        for (int nc : ncs) {
            std::array<std::int32_t, 16> c{};
            sink += ref_cavlc(br, rt, c, nc);
        }
    });

    // Transforms: 4x4 and 8x8 blocks of random coefficients.
    std::vector<std::array<std::int32_t, 64>> blocks(256);
    // Coefficients are -256 to 255. The 8x8 transform uses all 64 of a block and the 4x4 one the
    // first 16.
    for (auto& b : blocks)
        for (auto& v : b) v = static_cast<std::int32_t>(rng() % 512) - 256;
    std::array<std::uint8_t, 64> pred{};
    // pred is not reset between blocks or runs: each residual is added to what the last one left,
    // held within 0 to 255.
    const double t_ours = best_of(5, [&] {
        for (int r = 0; r < 100; ++r)
            for (const auto& b : blocks) {
                idct4x4_add(std::span<const std::int32_t, 16>(b.data(), 16), pred, 8);
                idct8x8_add(b, pred, 8);
            }
        sink += pred[0];
    });
    const double t_ref = best_of(5, [&] {
        for (int r = 0; r < 100; ++r)
            for (const auto& b : blocks) {
                for (int n : {4, 8}) {
                    // The passes work in place, so each transform takes its own 64-bit copy and
                    // leaves the shared block as it was.
                    std::array<std::int64_t, 64> v{};
                    for (int i = 0; i < n * n; ++i) v[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
                    // One pass transforms n values that lie s apart: s is 1 along a row and n down
                    // a column.
                    auto pass = [&](std::int64_t* x, int s) {
                        if (n == 4) {
                            const std::int64_t d0 = x[0], d1 = x[s], d2 = x[2 * s], d3 = x[3 * s];
                            // The shifts by one stand for the factor one half. A lone first value
                            // of 64 gives e = f = 64 and g = h = 0, so all four outputs are 64.
                            const std::int64_t e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
                            x[0] = e + h, x[s] = f + g, x[2 * s] = f - g, x[3 * s] = e - h;
                            return;
                        }
                        std::int64_t d[8];
                        // All eight inputs are copied first, since the outputs go back to the same
                        // places.
                        for (int i = 0; i < 8; ++i) d[i] = x[i * s];
                        const std::int64_t a0 = d[0] + d[4], a4 = d[0] - d[4], a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
                        const std::int64_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
                        const std::int64_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1), a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
                        const std::int64_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1), a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
                        const std::int64_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
                        // Outputs i and 7 - i are the sum and difference of the same even and odd
                        // parts.
                        const std::int64_t o[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
                        for (int i = 0; i < 8; ++i) x[i * s] = o[i];
                    };
                    // Rows come before columns. The shifts inside a pass drop low bits, so the
                    // other order could differ in the last digit.
                    for (int i = 0; i < n; ++i) pass(&v[static_cast<std::size_t>(i * n)], 1);
                    for (int i = 0; i < n; ++i) pass(&v[static_cast<std::size_t>(i)], n);
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x) {
                            auto& s = pred[static_cast<std::size_t>(y * 8 + x)];
                            // The two passes leave the residual 64 times too large; + 32 and >> 6
                            // round it. A 64 in every place adds 1 to each sample, and 31 adds
                            // nothing.
                            s = static_cast<std::uint8_t>(std::clamp<std::int64_t>(s + ((v[static_cast<std::size_t>(y * n + x)] + 32) >> 6), 0, 255));
                        }
                }
            }
        sink += pred[0];
    });

    // Chroma inter prediction: every eighth position at 8x8, 4x4 and 2x2.
    std::vector<std::uint8_t> cwin(9 * 16);
    // The window has 9 rows of 16, since an 8x8 block also reads one row below and one column to
    // its right.
    for (auto& v : cwin) v = static_cast<std::uint8_t>(rng());
    std::array<std::uint8_t, 64> cdst{};
    const double c_ours = best_of(5, [&] {
        for (int r = 0; r < 100; ++r)
            for (std::size_t n : {2, 4, 8})
                for (std::uint32_t f = 0; f < 64; ++f) {
                    (void)inter_predict_chroma(cwin, 16, f & 7, f >> 3, n, n, cdst, 8);
                    sink += cdst[0];
                }
    });
    const double c_ref = best_of(5, [&] {
        for (int r = 0; r < 100; ++r)
            for (int n : {2, 4, 8})
                for (int f = 0; f < 64; ++f) {
                    // f splits into eighths: f 10 is dx 2, dy 1.
                    const int dx = f & 7, dy = f >> 3;
                    auto A = [&](int x, int y) { return static_cast<int>(cwin[static_cast<std::size_t>(y * 16 + x)]); };
                    // The four weights always add up to 64: for dx 2, dy 1 they are 42, 14, 6 and
                    // 2. The rounded sum shifted by 6 therefore stays within 0 to 255 and needs no
                    // clamp.
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x)
                            cdst[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::uint8_t>(
                                ((8 - dx) * (8 - dy) * A(x, y) + dx * (8 - dy) * A(x + 1, y) + (8 - dx) * dy * A(x, y + 1) +
                                 dx * dy * A(x + 1, y + 1) + 32) >> 6);
                    sink += cdst[0];
                }
    });

    // Bi-prediction of 16x16, 8x8 and 4x4 blocks: the default average and
    // implicit weights (48, 16) and (32, 32).
    std::vector<std::uint8_t> pa(256), pb(256);
    for (auto& v : pa) v = static_cast<std::uint8_t>(rng());
    for (auto& v : pb) v = static_cast<std::uint8_t>(rng());
    std::array<std::uint8_t, 256> bdst{};
    // Each pair adds up to 64. For samples 10 and 13, (48, 16) gives 720 >> 6 = 11, while (32, 32)
    // gives 12, the same as the rounded average.
    const std::array<std::array<int, 2>, 2> implicit = {{{48, 16}, {32, 32}}};
    const double b_ours = best_of(5, [&] {
        for (int r = 0; r < 400; ++r)
            for (std::size_t n : {4, 8, 16}) {
                h264_kernels::average_block(pa.data(), pb.data(), 16, n, n, bdst.data(), 16);
                for (const auto& w : implicit) {
                    // The 32 and 6 are the rounding term and shift that the reference formula
                    // below also uses.
                    const h264_kernels::BlendWeights k{w[0], w[1], 32, 6, 0};
                    h264_kernels::weighted_block(pa.data(), pb.data(), 16, k, n, n, bdst.data(), 16);
                }
                sink += bdst[0];
            }
    });
    const double b_ref = best_of(5, [&] {
        for (int r = 0; r < 400; ++r)
            for (std::size_t n : {4, 8, 16}) {
                for (std::size_t i = 0; i < 16 * n; ++i) bdst[i] = static_cast<std::uint8_t>((pa[i] + pb[i] + 1) >> 1);
                for (const auto& w : implicit)
                    for (std::size_t y = 0; y < n; ++y)
                        for (std::size_t x = 0; x < n; ++x) {
                            const std::size_t i = 16 * y + x;
                            bdst[i] = static_cast<std::uint8_t>(std::clamp((pa[i] * w[0] + pb[i] * w[1] + 32) >> 6, 0, 255));
                        }
                sink += bdst[0];
            }
    });

    std::printf("deblock 1280x720 intra: ours %.2f ms, reference %.2f ms\n", d_ours * 1e3, d_ref * 1e3);
    std::printf("inter 16 fractions x 3 sizes x %d: ours %.2f ms, reference %.2f ms\n", reps, i_ours * 1e3, i_ref * 1e3);
    std::printf("cavlc %zu blocks: ours %.2f ms, reference %.2f ms\n", ncs.size(), v_ours * 1e3, v_ref * 1e3);
    std::printf("idct 4x4 + 8x8 x 25600: ours %.2f ms, reference %.2f ms\n", t_ours * 1e3, t_ref * 1e3);
    std::printf("chroma 64 fractions x 3 sizes x 100: ours %.2f ms, reference %.2f ms\n", c_ours * 1e3, c_ref * 1e3);
    std::printf("bipred 3 blends x 3 sizes x 400: ours %.2f ms, reference %.2f ms\n", b_ours * 1e3, b_ref * 1e3);
    std::printf("checksum %llu\n", static_cast<unsigned long long>(sink));
    // Each figure is the reference's time divided by ours, so above 1 means ours is faster: 8 ms
    // against 2 ms prints 4.00.
    std::printf("h264 kernels: deblock %.2f, inter %.2f, cavlc %.2f, idct %.2f, chroma %.2f, bipred %.2f\n", d_ref / d_ours,
                i_ref / i_ours, v_ref / v_ours, t_ref / t_ours, c_ref / c_ours, b_ref / b_ours);
    return 0;
}
