// libFuzzer target for the H.264 syntax layer. The first byte picks the entry:
//   0  an SPS RBSP (then its support check and DPB size)
//   1  a PPS RBSP after a seed SPS
//   2  a slice header after a seed SPS and PPS (then its picture order count)
//   3  a CAVLC residual block (the second byte picks nC and the block shape)
//   4  the inverse transforms on fuzzed coefficients and prediction
//   5  deblocking of a small picture of fuzzed macroblock and slice records

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/h264/cabac.hpp"
#include "wavelark/video/h264/cavlc.hpp"
#include "wavelark/video/h264/deblock.hpp"
#include "wavelark/video/h264/params.hpp"
#include "wavelark/video/h264/poc.hpp"
#include "wavelark/video/h264/slice.hpp"
#include "wavelark/video/h264/transform.hpp"

using namespace wavelark::video;
using namespace wavelark::video::h264;

namespace {

// An x264 High profile SPS (64x48, VUI with restriction) and its CABAC PPS.
constexpr std::uint8_t seed_sps[] = {0x64, 0x00, 0x0a, 0xac, 0xe4, 0x11, 0xec, 0x04, 0x40, 0x00, 0x00,
                                     0x03, 0x00, 0x40, 0x00, 0x00, 0x0c, 0x83, 0xc4, 0x89, 0x44, 0x80};
constexpr std::uint8_t seed_pps[] = {0xeb, 0xe3, 0xcb, 0x22, 0xc0};

// Built on the first call and kept for the life of the process, so later inputs pay no parsing
// cost. A seed that fails to parse traps at once, since the PPS and slice header entries would
// otherwise test nothing useful.
const ParameterSetContext& seed_context() {
    static const ParameterSetContext ctx = [] {
        ParameterSetContext c;
        auto sps = parse_sps(unescape_rbsp(seed_sps));
        if (!sps) __builtin_trap();
        c.sps[0] = std::make_shared<const Sps>(*sps);
        // The PPS parse takes the SPS table, so slot 0 must be filled before this call.
        auto pps = parse_pps(unescape_rbsp(seed_pps), c.sps);
        if (!pps) __builtin_trap();
        c.pps[0] = std::make_shared<const Pps>(*pps);
        return c;
    }();
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two bytes at least: the entry pick and one more, so rest[0] and rest.subspan(1) below are in
    // range.
    if (size < 2) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0: {
        // The input is taken as an RBSP already, without the unescape_rbsp step the seeds go
        // through.
        if (auto sps = parse_sps(rest)) {
            (void)sps->check_supported();
            (void)sps->max_dpb_frames();
        }
        break;
    }
    case 1: {
        (void)parse_pps(rest, seed_context().sps);
        break;
    }
    case 2: {
        // A copy for each input, so nothing done to ctx here can reach the shared seed tables.
        ParameterSetContext ctx = seed_context();
        const std::uint8_t nal = rest[0];
        // The first byte acts as the NAL header: bits 5 and 6 are nal_ref_idc, the low five the
        // unit type. 0x65 gives 3 and 5, an IDR slice.
        auto h = parse_slice_header(rest.subspan(1), static_cast<std::uint8_t>(nal >> 5 & 3),
                                    static_cast<std::uint8_t>(nal & 31), ctx);
        if (h) {
            (void)compute_pic_order_cnt({}, *h, *h->sps);
            const std::uint64_t start = (h->header_bits + 7) / 8;
            (void)cabac_init_contexts(rest.subspan(1), start, h->slice_qp(),
                                      h->kind == SliceType::I ? 3 : h->cabac_init_idc);
        }
        break;
    }
    case 3: {
        static constexpr std::int32_t ncs[] = {-2, -1, 0, 1, 2, 3, 4, 7, 8, 16};
        const std::uint8_t pick = rest[0];
        // One byte picks both: 47 gives ncs[7], which is 7, and 47 / 10 % 3 = 1, the
        // 15-coefficient shape. The chroma DC shape ignores nc and passes -1.
        const std::int32_t nc = ncs[pick % 10];
        std::array<std::int32_t, 16> coeff{};
        BitReader br(rest.subspan(1));
        // 16-coefficient, 15-coefficient AC and chroma DC shapes.
        switch ((pick / 10) % 3) {
        case 0: (void)cavlc_residual_block(br, coeff, 0, 15, 16, nc); break;
        case 1: (void)cavlc_residual_block(br, coeff, 0, 14, 15, nc); break;
        default: (void)cavlc_residual_block(br, coeff, 0, 3, 4, -1); break;
        }
        break;
    }
    case 4: {
        std::array<std::int32_t, 64> coeff{};
        // Whole 4-byte values only, at most 64; 10 input bytes fill two coefficients and the
        // others stay zero.
        const std::size_t n = std::min(rest.size() / 4, coeff.size());
        std::memcpy(coeff.data(), rest.data(), n * 4);
        // Between 1 and 97 bytes, so the destination can be shorter than the 64 that an 8x8 block
        // at stride 8 covers.
        std::vector<std::uint8_t> dst(rest.size() % 97 + 1, 128);
        idct8x8_add(coeff, dst, 8);
        idct4x4_add(std::span<const std::int32_t, 16>(coeff.data(), 16), dst, 5);
        std::span<std::int32_t, 16> dc(coeff.data(), 16);
        idct_luma_dc_16x16(dc, static_cast<std::int32_t>(rest[0] % 60), coeff[20]);
        break;
    }
    case 5: {
        std::size_t at = 0;
        // Reads past the end give 0, so a short input still builds a complete picture.
        auto next = [&]() -> std::uint8_t { return at < rest.size() ? rest[at++] : 0; };
        const std::uint64_t w = 1 + next() % 4, h = 1 + next() % 3;
        auto pic = PictureDecodeState::blank(w, h);
        const std::size_t slices = 1 + next() % 3;
        for (std::size_t i = 0; i < slices; ++i) {
            SliceEntry e;
            for (std::size_t k = next() % 4; k > 0; --k) e.ref_ids_l0.push_back(next() % 4);
            for (std::size_t k = next() % 4; k > 0; --k) e.ref_ids_l1.push_back(next() % 4);
            e.disable_deblocking_filter_idc = next() % 3;
            // Even offsets from -12 to 12: byte 0 gives -12, byte 6 gives 0.
            e.filter_offset_a = 2 * (next() % 13 - 6);
            e.filter_offset_b = 2 * (next() % 13 - 6);
            pic.slices.push_back(std::move(e));
        }
        for (auto& mb : pic.macroblocks) {
            const std::uint8_t s = next();
            // With two slices, 4 gives index 1, the last slice, and 5 gives 2, which has no entry.
            mb.slice_num = s == 255 ? slice_not_decoded : s % (slices + 1);  // one past the end on purpose
            mb.kind = static_cast<MbKind>(next() % 9);
            mb.qp = next() % 52;
            mb.qp_cb = next() % 52;
            mb.qp_cr = next() % 52;
            mb.transform_8x8 = next() & 1;
            mb.coded_4x4 = static_cast<std::uint16_t>(next() << 8 | next());
            // Indices run from -1 to 4 while a slice lists at most three references, so some point
            // past its list.
            for (auto& list : mb.ref_idx)
                for (auto& r : list) r = static_cast<std::int8_t>(next() % 6) - 1;
            // Components stay within -8 to 7, so differences fall on both sides of the 4 quarter
            // samples that H.264 deblocking tests.
            for (auto& list : mb.mv)
                for (auto& v : list) v = {static_cast<std::int16_t>(next() % 16 - 8), static_cast<std::int16_t>(next() % 16 - 8)};
        }
        // Samples come last, so a short input spends its bytes on the records first.
        for (auto* plane : {&pic.planes.y, &pic.planes.cb, &pic.planes.cr})
            for (auto& v : *plane) v = next();
        // Addresses rise in raster order, with the real width. The extra call afterwards takes an
        // address up to 255 and a width of 0 to 2 from the input, and neither has to fit the
        // picture.
        for (std::uint64_t a = 0; a < pic.macroblocks.size(); ++a) (void)deblock_macroblock(pic, a, w);
        (void)deblock_macroblock(pic, next(), next() % 3);
        break;
    }
    }
    return 0;
}
