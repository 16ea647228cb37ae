#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <wavelark/video/h264/cavlc.hpp>
#include <wavelark/video/h264/tables.hpp>

#include "h264_bitwriter.hpp"

namespace wavelark::video::h264 {
namespace {

using testing::BitWriter;

// Each code followed by random bits reads back its value and its length.
void expect_codes(const VlcTable& table, const std::vector<VlcCode>& codes, std::mt19937& rng) {
    for (const auto& [code, value] : codes) {
        if (code.empty()) continue;
        BitWriter w;
        w.code(code).u(rng(), 32);
        BitReader br(w.bytes);
        auto v = read_vlc(br, table);
        ASSERT_TRUE(v) << code;
        EXPECT_EQ(*v, value) << code;
        EXPECT_EQ(br.bit_pos, code.size()) << code;
    }
}

std::vector<VlcCode> indexed(std::span<const std::string_view> codes) {
    std::vector<VlcCode> v;
    for (std::size_t i = 0; i < codes.size(); ++i) v.emplace_back(codes[i], static_cast<std::uint8_t>(i));
    return v;
}

TEST(H264SyntaxCavlc, EveryCodeDecodesToItsValueAndLength) {
    std::mt19937 rng(7);
    const CavlcTables& t = cavlc_tables();
    for (std::size_t c = 0; c < 6; ++c) expect_codes(t.coeff_token[c], collect_coeff_token_codes(c), rng);
    for (std::size_t i = 0; i < 15; ++i) expect_codes(t.total_zeros_4x4[i], indexed(tables::total_zeros_4x4[i]), rng);
    for (std::size_t i = 0; i < 3; ++i)
        expect_codes(t.total_zeros_dc_420[i], indexed(tables::total_zeros_chroma_dc_420[i]), rng);
    for (std::size_t i = 0; i < 7; ++i)
        expect_codes(t.total_zeros_dc_422[i], indexed(tables::total_zeros_chroma_dc_422[i]), rng);
    for (std::size_t i = 0; i < 7; ++i) expect_codes(t.run_before[i], indexed(tables::run_before[i]), rng);
    EXPECT_EQ(&cavlc_tables(), &t);
}

std::string run_block(const BitWriter& w, std::vector<std::int32_t>& coeff, std::uint32_t end, std::uint32_t max,
                      std::int32_t nc) {
    BitReader br(w.bytes);
    auto r = cavlc_residual_block(br, coeff, 0, end, max, nc);
    return r ? std::to_string(*r) : r.error().message();
}

TEST(H264SyntaxCavlc, LevelPrefixes) {
    struct Case {
        std::uint32_t prefix, suffix_bits;
        std::int32_t level;
    };
    // One coefficient (coeff_token "000101"), suffixLength 0, total_zeros 0 ("1").
    for (const Case& c : {Case{14, 4, 9}, Case{15, 12, 17}, Case{16, 13, 2065}}) {
        BitWriter w;
        w.code("000101").u(0, c.prefix).bit(true).u(0, c.suffix_bits).code("1");
        std::vector<std::int32_t> coeff(16);
        EXPECT_EQ(run_block(w, coeff, 15, 16, 0), "1") << c.prefix;
        EXPECT_EQ(coeff[0], c.level) << c.prefix;
    }
    BitWriter w;
    w.code("000101").u(0, 26).bit(true).u(0, 30);
    std::vector<std::int32_t> coeff(16);
    EXPECT_EQ(run_block(w, coeff, 15, 16, 0), "invalid bitstream: level_prefix too large");
}

TEST(H264SyntaxCavlc, BlockErrorsAndPlacement) {
    std::vector<std::int32_t> coeff(16);
    const auto token = [](std::uint32_t t1, std::uint32_t tc, std::size_t col) {
        for (const auto& row : tables::coeff_token)
            if (row.trailing_ones == t1 && row.total_coeff == tc) return std::string(row.code[col]);
        return std::string();
    };
    // nC 8 and 100 share the fixed-length column: "000011" is TotalCoeff 0.
    BitWriter fixed;
    fixed.code("000011");
    EXPECT_EQ(run_block(fixed, coeff, 15, 16, 8), "0");
    EXPECT_EQ(run_block(fixed, coeff, 15, 16, 100), "0");
    // TotalCoeff 16 in a 15-coefficient AC block.
    BitWriter many;
    many.code(token(0, 16, 0)).u(0, 32);
    EXPECT_EQ(run_block(many, coeff, 14, 15, 0), "invalid bitstream: TotalCoeff exceeds maxNumCoeff");
    // Chroma DC 4:2:0: one +1 with total_zeros 3 lands at index 3.
    BitWriter dc;
    dc.code(token(1, 1, 4)).bit(false).code(tables::total_zeros_chroma_dc_420[0][3]);
    std::vector<std::int32_t> dc_coeff(4);
    EXPECT_EQ(run_block(dc, dc_coeff, 3, 4, -1), "1");
    EXPECT_EQ(dc_coeff, (std::vector<std::int32_t>{0, 0, 0, 1}));
    // All four DC positions coded: no total_zeros, levels fill 0..3.
    BitWriter full;
    full.code(token(3, 4, 4)).code("010").code("0001").code("1");  // signs -,+,-; level +1
    std::fill(dc_coeff.begin(), dc_coeff.end(), 0);
    EXPECT_EQ(run_block(full, dc_coeff, 3, 4, -1), "4");
    EXPECT_EQ(dc_coeff, (std::vector<std::int32_t>{-2, 1, -1, 1}));
    // total_zeros beyond the block.
    BitWriter tz;
    tz.code(token(1, 1, 0)).bit(false).code(tables::total_zeros_4x4[0][15]);
    EXPECT_EQ(run_block(tz, coeff, 14, 15, 0), "invalid bitstream: total_zeros out of range");
    // Two levels, total_zeros 7, then run_before 8 > zerosLeft 7.
    BitWriter run;
    run.code(token(2, 2, 0)).u(0, 2).code(tables::total_zeros_4x4[1][7]).code(tables::run_before[6][8]);
    EXPECT_EQ(run_block(run, coeff, 15, 16, 0), "invalid bitstream: run_before out of range");
    // Ends inside a coeff_token; and a pattern without a code.
    // A code whose bits after the first byte are zeros: the data holds only that byte.
    BitWriter cut;
    for (const auto& row : tables::coeff_token) {
        const std::string_view c = row.code[0];
        if (c.size() > 8 && c.substr(8).find('1') == std::string_view::npos) {
            cut.code(c.substr(0, 8));
            break;
        }
    }
    ASSERT_EQ(cut.bits, 8u);
    EXPECT_EQ(run_block(cut, coeff, 15, 16, 0), "bitstream error: unexpected end of bitstream");
    BitWriter none;
    none.code("0000000000000000").u(0, 16);
    EXPECT_EQ(run_block(none, coeff, 15, 16, 0), "invalid bitstream: invalid VLC code");
}

// Every coeff_token code of every nC column, read through the block path,
// gives its TotalCoeff and its length (levels of the shortest codes after it).
TEST(H264SyntaxCavlc, BlockTokensReadTheirCounts) {
    struct Column {
        std::int32_t nc;
        std::uint32_t max;
    };
    const Column columns[6] = {{0, 16}, {2, 16}, {4, 16}, {8, 16}, {-1, 4}, {-2, 8}};
    for (std::size_t c = 0; c < 6; ++c)
        for (const auto& row : tables::coeff_token) {
            if (row.code[c].empty()) continue;
            const std::uint32_t tc = row.total_coeff, t1 = row.trailing_ones;
            BitWriter w;
            w.code(row.code[c]).u(0, t1);
            const bool long_suffix = tc > 10 && t1 < 3;
            for (std::uint32_t i = t1; i < tc; ++i) w.code(i == t1 && !long_suffix ? "1" : "10");
            if (tc > 0 && tc < columns[c].max) {
                const std::uint32_t m = columns[c].max;
                w.code(m == 4 ? tables::total_zeros_chroma_dc_420[tc - 1][0]
                       : m == 8 ? tables::total_zeros_chroma_dc_422[tc - 1][0]
                                : tables::total_zeros_4x4[tc - 1][0]);
            }
            const std::uint64_t used = w.bits;
            w.u(0, 32);
            std::vector<std::int32_t> coeff(16);
            BitReader br(w.bytes);
            auto r = cavlc_residual_block(br, coeff, 0, columns[c].max - 1, columns[c].max, columns[c].nc);
            ASSERT_TRUE(r) << c << " " << row.code[c];
            EXPECT_EQ(*r, tc) << c << " " << row.code[c];
            EXPECT_EQ(br.bit_pos, used) << c << " " << row.code[c];
        }
}

// A block of 4x4 levels reads every total_zeros code and every run_before
// code to its positions, whichever table the block path looks them up in.
TEST(H264SyntaxCavlc, BlockZerosAndRunsPlaceLevels) {
    const auto token = [](std::uint32_t t1, std::uint32_t tc) {
        for (const auto& row : tables::coeff_token)
            if (row.trailing_ones == t1 && row.total_coeff == tc) return std::string(row.code[0]);
        return std::string();
    };
    // TotalCoeff levels of +1 (trailing ones, then "1" and "10" as suffixLength
    // grows to 1), total_zeros tz, every run_before 0: the levels fill tz onwards.
    for (std::uint32_t tc = 1; tc <= 15; ++tc)
        for (std::uint32_t tz = 0; tc + tz <= 16; ++tz) {
            const std::uint32_t t1 = std::min<std::uint32_t>(tc, 3);
            BitWriter w;
            w.code(token(t1, tc)).u(0, t1);
            for (std::uint32_t i = t1; i < tc; ++i) w.code(i == t1 ? "1" : "10");
            w.code(tables::total_zeros_4x4[tc - 1][tz]);
            for (std::uint32_t i = 0; i + 1 < tc && tz > 0; ++i)
                w.code(tables::run_before[std::min<std::uint32_t>(tz, 7) - 1][0]);
            w.u(0, 32);
            std::vector<std::int32_t> coeff(16), want(16);
            for (std::uint32_t k = tz; k < tz + tc; ++k) want[k] = 1;
            BitReader br(w.bytes);
            auto r = cavlc_residual_block(br, coeff, 0, 15, 16, 0);
            ASSERT_TRUE(r) << tc << " " << tz;
            EXPECT_EQ(*r, tc);
            EXPECT_EQ(coeff, want) << tc << " " << tz;
            EXPECT_EQ(br.bit_pos + 32, w.bits) << tc << " " << tz;
        }
    // 4:2:0 chroma DC: every total_zeros code, near the data's end and far from it.
    for (std::uint32_t tc = 1; tc <= 3; ++tc)
        for (std::uint32_t tz = 0; tc + tz <= 4; ++tz)
            for (const std::uint32_t pad : {8u, 2048u}) {
                std::string dc_token;
                for (const auto& row : tables::coeff_token)
                    if (row.trailing_ones == tc && row.total_coeff == tc) dc_token = row.code[4];
                BitWriter w;
                w.code(dc_token).u(0, tc);
                w.code(tables::total_zeros_chroma_dc_420[tc - 1][tz]);
                for (std::uint32_t i = 0; i + 1 < tc && tz > 0; ++i)
                    w.code(tables::run_before[std::min<std::uint32_t>(tz, 7) - 1][0]);
                const std::uint64_t end = w.bits;
                for (std::uint32_t i = 0; i < pad; i += 8) w.u(0, 8);
                std::vector<std::int32_t> coeff(4), want(4);
                for (std::uint32_t k = tz; k < tz + tc; ++k) want[k] = 1;
                BitReader br(w.bytes);
                auto r = cavlc_residual_block(br, coeff, 0, 3, 4, -1);
                ASSERT_TRUE(r) << tc << " " << tz << " " << pad;
                EXPECT_EQ(coeff, want) << tc << " " << tz << " " << pad;
                EXPECT_EQ(br.bit_pos, end) << tc << " " << tz << " " << pad;
            }
    // Two trailing ones, total_zeros z, then run_before r: the levels at z + 1 and z - r.
    for (std::uint32_t z = 1; z <= 14; ++z)
        for (std::uint32_t r = 0; r <= z; ++r) {
            BitWriter w;
            w.code(token(2, 2)).u(0, 2).code(tables::total_zeros_4x4[1][z]);
            w.code(tables::run_before[std::min<std::uint32_t>(z, 7) - 1][r]).u(0, 32);
            std::vector<std::int32_t> coeff(16), want(16);
            want[z + 1] = want[z - r] = 1;
            BitReader br(w.bytes);
            auto n = cavlc_residual_block(br, coeff, 0, 15, 16, 0);
            ASSERT_TRUE(n) << z << " " << r;
            EXPECT_EQ(coeff, want) << z << " " << r;
            EXPECT_EQ(br.bit_pos + 32, w.bits) << z << " " << r;
        }
}

// Four levels with every set of three runs (those read two at a time, and
// one at a time where a pair is not in the bits) land where the runs put
// them; and with at most 6 zeros (where every 3 bits begin a code) the
// data cut anywhere in the runs fails as ended.
TEST(H264SyntaxCavlc, BlockRunsPlaceLevelsAndEndWithTheirData) {
    std::string token;
    for (const auto& row : tables::coeff_token)
        if (row.trailing_ones == 3 && row.total_coeff == 4) token = row.code[0];
    for (std::uint32_t z = 1; z <= 12; ++z)
        for (std::uint32_t r1 = 0; r1 <= z; ++r1)
            for (std::uint32_t r2 = 0; r1 + r2 <= z; ++r2)
                for (std::uint32_t r3 = 0; r1 + r2 + r3 <= z; ++r3) {
                    const std::uint32_t lead = (z + r1 + 2 * r2 + 3 * r3) % 8;
                    BitWriter w;
                    w.u(0, lead).code(token).u(0, 3).code("1").code(tables::total_zeros_4x4[3][z]);
                    const std::uint64_t runs = w.bits;
                    std::vector<std::int32_t> want(16);
                    std::uint32_t left = z, pos = 3 + z;
                    want[pos] = 1;
                    for (const std::uint32_t r : {r1, r2, r3}) {
                        const std::uint32_t run = left > 0 ? std::min(r, left) : 0;
                        if (left > 0) w.code(tables::run_before[std::min<std::uint32_t>(left, 7) - 1][run]);
                        left -= run;
                        pos -= run + 1;
                        want[pos] = 1;
                    }
                    const std::uint64_t end = w.bits;
                    BitWriter padded = w;
                    padded.u(0, 32);
                    std::vector<std::int32_t> coeff(16);
                    BitReader br(padded.bytes);
                    br.bit_pos = lead;
                    auto n = cavlc_residual_block(br, coeff, 0, 15, 16, 0);
                    ASSERT_TRUE(n) << z << " " << r1 << " " << r2 << " " << r3;
                    EXPECT_EQ(coeff, want) << z << " " << r1 << " " << r2 << " " << r3;
                    EXPECT_EQ(br.bit_pos, end) << z << " " << r1 << " " << r2 << " " << r3;
                    for (std::size_t cut = (runs + 7) / 8; z <= 6 && 8 * cut < end; ++cut) {
                        const std::vector<std::uint8_t> part(w.bytes.begin(), w.bytes.begin() + cut);
                        std::fill(coeff.begin(), coeff.end(), 0);
                        BitReader short_br(part);
                        short_br.bit_pos = lead;
                        auto r = cavlc_residual_block(short_br, coeff, 0, 15, 16, 0);
                        ASSERT_FALSE(r) << z << " " << r1 << " " << r2 << " " << r3 << " cut " << cut;
                        EXPECT_EQ(r.error().message(), "bitstream error: unexpected end of bitstream");
                    }
                }
}

// A block reads the same, well-formed or not, whether its data ends soon
// after it (each read then checked against the end) or long after (where
// none need be).
TEST(H264SyntaxCavlc, BlockReadsTheSameNearTheEndOfItsDataAndFarFromIt) {
    const auto token = [](std::uint32_t t1, std::uint32_t tc) {
        for (const auto& row : tables::coeff_token)
            if (row.trailing_ones == t1 && row.total_coeff == tc) return std::string(row.code[0]);
        return std::string();
    };
    std::vector<BitWriter> blocks;
    // Levels of growing prefixes and suffixes, total_zeros, runs (not all of
    // them fit the suffixLength the levels reach: those read otherwise or fail).
    for (std::uint32_t tc = 1; tc <= 15; tc += 2)
        for (std::uint32_t tz = 0; tc + tz <= 16; tz += 3) {
            BitWriter w;
            w.code(token(0, tc));
            for (std::uint32_t i = 0; i < tc; ++i) {
                const std::uint32_t n = std::min<std::uint32_t>(i, 6);
                w.u(0, n).bit(true).u(i, n);
            }
            w.code(tables::total_zeros_4x4[tc - 1][tz]);
            for (std::uint32_t i = 0; i + 1 < tc && tz > 0; ++i)
                w.code(tables::run_before[std::min<std::uint32_t>(tz, 7) - 1][0]);
            blocks.push_back(w);
        }
    // Escapes: level_prefix 14 and 15 with suffixLength 0, 16 and the largest
    // allowed, and one past it.
    for (const std::uint32_t prefix : {14u, 15u, 16u, 25u, 26u}) {
        BitWriter w;
        const std::uint32_t suffix = prefix == 14 ? 4 : prefix - 3;
        w.code("000101").u(0, prefix).bit(true).u(1, suffix).code("1");
        blocks.push_back(w);
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        BitWriter near = blocks[k], far = blocks[k];
        near.u(0, 8);
        for (int i = 0; i < 64; ++i) far.u(0, 32);
        std::vector<std::int32_t> a(16), b(16);
        BitReader ra(near.bytes), rb(far.bytes);
        auto x = cavlc_residual_block(ra, a, 0, 15, 16, 0);
        auto y = cavlc_residual_block(rb, b, 0, 15, 16, 0);
        ASSERT_EQ(x.has_value(), y.has_value()) << k;
        if (x) EXPECT_EQ(*x, *y) << k;
        else EXPECT_EQ(x.error().message(), y.error().message()) << k;
        EXPECT_EQ(a, b) << k;
        EXPECT_EQ(ra.bit_pos, rb.bit_pos) << k;
    }
}

}  // namespace
}  // namespace wavelark::video::h264
