/*
 * Tests the ProRes decoder from its parts up to whole frames. Header parsing, slice widths and
 * refusals are checked on small hand-built byte arrays. The vector transform and store kernels are
 * compared with their scalar forms on each instruction set available, and the entropy decoder with
 * a slow bit-by-bit version written here. Whole frames are then compared with ffmpeg's decode, and
 * damaged frames have to decode or report an error. Random input comes from generators with fixed
 * seeds, so a failing round number can be reproduced.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "picture_fixtures.hpp"
#include "prores/kernels.hpp"
#include "wavelark/video/prores.hpp"

namespace wavelark::video {
namespace {

using testing::fixture;
using testing::read_all;

// A frame header with nothing after it; `extra` bytes of padding follow.
std::vector<std::uint8_t> frame_header(std::uint8_t byte20, std::uint8_t flags27, std::size_t matrices,
                                       std::size_t extra = 0) {
    // The header proper is 20 bytes plus 64 for each matrix, and 8 bytes of frame size and
    // identifier come before it. Without matrices the frame is 28 bytes long.
    const std::size_t header_size = 20 + 64 * matrices;
    std::vector<std::uint8_t> s(8 + header_size + extra, 0);
    // The stored frame size counts the padding but the header size does not. Padding is therefore
    // inside the frame yet outside the header, which the matrix refusals below rely on.
    const std::uint32_t frame_size = static_cast<std::uint32_t>(s.size());
    s[0] = frame_size >> 24; s[1] = frame_size >> 16; s[2] = frame_size >> 8; s[3] = frame_size;
    std::memcpy(&s[4], "icpf", 4);
    s[8] = header_size >> 8; s[9] = header_size & 255;
    // The picture is 62 × 46, both big-endian 16-bit values. Neither is a multiple of 16, as in
    // the ffmpeg fixtures.
    s[16] = 0; s[17] = 62; s[18] = 0; s[19] = 46;
    s[20] = byte20;
    s[27] = flags27;
    // Matrices start at byte 28. The first is filled with 5 and the second with 6, so a test can
    // tell which one was loaded, and neither value equals the default of 4.
    for (std::size_t i = 0; i < 64 * matrices; ++i) s[28 + i] = static_cast<std::uint8_t>(i / 64 + 5);
    return s;
}

// A header that parses gives "ok", which matches none of the expected messages, so an accepted bad
// header fails the comparison.
std::string error_of(std::span<const std::uint8_t> s) {
    auto h = prores_frame_header(s);
    return h ? "ok" : h.error().message();
}

TEST(ProRes, frame_header_refusals) {
    // 27 bytes is one short of the smallest frame, 8 + 20.
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(27, 0)), "truncated ProRes data");
    auto s = frame_header(0x80, 0, 0);
    // The frame claims 29 bytes while 28 are present.
    s[3] = static_cast<std::uint8_t>(s.size() + 1);
    EXPECT_EQ(error_of(s), "truncated ProRes data");
    s = frame_header(0x80, 0, 0);
    s[4] = 'x';
    EXPECT_EQ(error_of(s), "invalid ProRes data: missing 'icpf' frame identifier");
    s = frame_header(0x80, 0, 0);
    // A header size of 19 is one below the fixed part of the header.
    s[9] = 19;
    EXPECT_EQ(error_of(s), "invalid ProRes data: bad frame header size");
    // The top two bits of byte 20 select the chroma format. Values 0 and 1 are refused here, while
    // 2 (0x80) and 3 (0xC0) are accepted in other tests.
    EXPECT_EQ(error_of(frame_header(0x00, 0, 0)), "unsupported ProRes feature: chroma format");
    EXPECT_EQ(error_of(frame_header(0x40, 0, 0)), "unsupported ProRes feature: chroma format");
    // 0x8C keeps the valid chroma format and sets bits 2 and 3, which makes interlace mode 3.
    EXPECT_EQ(error_of(frame_header(0x8C, 0, 0)), "invalid ProRes data: interlace mode");
    s = frame_header(0x80, 0, 0);
    s[25] = 3;
    EXPECT_EQ(error_of(s), "unsupported ProRes feature: alpha channel type");
    // A loaded luma matrix that the header does not hold.
    s = frame_header(0x80, 2, 0, 64);
    // The 64 bytes the matrix needs are in the frame, but the header size still says 20, so the
    // header contradicts itself. With 63 bytes, as in the next case, the matrix would run past the
    // data, and that is reported as truncation instead.
    EXPECT_EQ(error_of(s), "invalid ProRes data: quantisation matrices exceed frame header");
    s = frame_header(0x80, 2, 0, 63);
    EXPECT_EQ(error_of(s), "truncated ProRes data");
    s = frame_header(0x80, 2, 1);
    // Byte 40 is entry 12 of the luma matrix, which starts at byte 28. A single zero entry is
    // enough for a refusal.
    s[40] = 0;
    EXPECT_EQ(error_of(s), "invalid ProRes data: zero quantisation matrix entry");
    s = frame_header(0x80, 0, 0);
    // The high byte of the width is already 0, so clearing the low byte makes the width 0.
    s[17] = 0;
    EXPECT_EQ(error_of(s), "invalid ProRes data: zero frame dimension");
}

TEST(ProRes, quantisation_matrices) {
    auto h = prores_frame_header(frame_header(0x80, 0, 0));
    ASSERT_TRUE(h);
    // Without loaded matrices each entry checked is 4, for luma and chroma alike.
    EXPECT_EQ(h->luma_quantization_matrix[63], 4);
    EXPECT_EQ(h->chroma_quantization_matrix[0], 4);
    EXPECT_EQ(h->picture_offset, 28u);
    h = prores_frame_header(frame_header(0x80, 1, 1));  // chroma only, from offset 28
    ASSERT_TRUE(h);
    EXPECT_EQ(h->luma_quantization_matrix[0], 4);
    EXPECT_EQ(h->chroma_quantization_matrix[0], 5);
    h = prores_frame_header(frame_header(0x80, 2, 1));  // luma only serves chroma too
    ASSERT_TRUE(h);
    EXPECT_EQ(h->chroma_quantization_matrix[7], 5);
    // 0xC4 is chroma format 3 (4:4:4) with interlace mode 1. Both matrices are present, so luma
    // takes the first (5) and chroma the second (6).
    h = prores_frame_header(frame_header(0xC4, 3, 2));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->luma_quantization_matrix[0], 5);
    EXPECT_EQ(h->chroma_quantization_matrix[0], 6);
    EXPECT_TRUE(h->chroma_444);
    EXPECT_EQ(h->interlace_mode, 1);
}

TEST(ProRes, slice_widths) {
    EXPECT_EQ(prores_slice_widths(120, 3), std::vector<std::uint32_t>(15, 8));
    // The second argument is the base-2 logarithm of the widest slice. 45 macroblocks give five
    // slices of 8, and the remaining 5 split into 4 and 1, each the largest power of two that
    // still fits.
    EXPECT_EQ(prores_slice_widths(45, 3), (std::vector<std::uint32_t>{8, 8, 8, 8, 8, 4, 1}));
    EXPECT_EQ(prores_slice_widths(4, 0), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    // The widest slice would be 4, but only 3 macroblocks exist, so the row starts at 2.
    EXPECT_EQ(prores_slice_widths(3, 2), (std::vector<std::uint32_t>{2, 1}));
}

TEST(ProRes, inverse_transform) {
    float block[64] = {};
    block[0] = 800.0f;
    idct8x8_float(block);
    // A lone DC term spreads evenly as DC / 8, so 800 gives exactly 100 in each sample. The
    // comparison is exact, with no tolerance for rounding.
    for (float v : block) EXPECT_EQ(v, 100.0f);

    float zero[64] = {};
    idct8x8_float(zero);
    for (float v : zero) EXPECT_EQ(v, 0.0f);

    float h1[64] = {};
    h1[1] = 100.0f;  // horizontal frequency 1: equal down each column
    idct8x8_float(h1);
    for (int y = 1; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(h1[8 * y + x], h1[x]);
    }
    // The first horizontal cosine is positive on the left and negative on the right. A transform
    // that mirrored its output would pass the column check above but fail here.
    EXPECT_GT(h1[0], h1[7]);
    float v1[64] = {};
    v1[8] = 100.0f;  // vertical frequency 1: equal along each row
    idct8x8_float(v1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 1; x < 8; ++x) EXPECT_EQ(v1[8 * y + x], v1[8 * y]);
    }

    // A dense block against the exact orthonormal transform in double.
    float dense[64];
    double coefficients[64];
    // Values are multiples of 3.5 between -38.5 and 38.5, which a float holds exactly, so both
    // transforms start from the same numbers.
    for (int i = 0; i < 64; ++i) coefficients[i] = dense[i] = static_cast<float>((i * 37 % 23) - 11) * 3.5f;
    idct8x8_float(dense);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    // The DC row and column carry a factor of sqrt(0.5), which makes the transform
                    // orthonormal. For a DC-only block this gives 0.25 * 0.5 * DC, the same DC / 8
                    // as above.
                    const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
                    sum += 0.25 * cu * cv * coefficients[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            EXPECT_NEAR(dense[8 * y + x], sum, 1e-3) << x << "," << y;
        }
    }
}

// The vector kernels give the scalar forms' bits: random, sparse and extreme
// coefficients, and samples past both ends of the range, NaN among them.
void vector_kernels_match_their_scalar_forms() {
    std::uint32_t seed = 2024;
    // Unsigned arithmetic wraps at 32 bits, so the sequence is well defined and the same on each
    // run.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Several of these lie outside the range of a 32-bit integer (16777216 * 512 is 2^33), and
    // both signed zeros are included because the comparison below is on bits.
    const float extremes[] = {0.0f, -0.0f, 1.0f, -1.0f, 16777216.0f * 512.0f, -16777216.0f * 512.0f, 4294967296.0f,
                              1e30f, -1e30f};
    for (int n = 0; n < 4000; ++n) {
        float block[64];
        for (float& v : block) {
            const std::uint32_t r = next();
            const int kind = n % 4;
            // The four kinds are dense values within about ±2^19, sparse values within ±2^11,
            // picks from the extremes, and sparse values up to 2^28. In both sparse kinds about
            // one coefficient in sixteen is drawn.
            if (kind == 0) v = static_cast<float>(static_cast<std::int32_t>(r) >> 12);
            else if (kind == 1) v = (r >> 28) == 0 ? static_cast<float>(static_cast<std::int32_t>(r) >> 20) : 0.0f;
            else if (kind == 2) v = extremes[(r >> 8) % std::size(extremes)];
            else v = (r >> 24) < 16 ? static_cast<float>(r) : 0.0f;
        }
        if (n % 7 == 0) std::fill(block + 1, block + 64, 0.0f);  // a DC-only block
        float vector[64], scalar[64];
        std::memcpy(vector, block, sizeof block);
        std::memcpy(scalar, block, sizeof block);
        idct8x8_float(vector);
        idct8x8_float_scalar(scalar);
        // Comparing bytes and not values also catches a zero of the wrong sign, which == would
        // accept.
        ASSERT_EQ(std::memcmp(vector, scalar, sizeof vector), 0) << n;
    }
    for (const std::uint8_t depth : {8, 10, 12, 16}) {
        ProResSliceContext c;
        // The scale takes 12-bit steps to the output depth: 1/16 for 8 bits, 1 for 12 and 16 for
        // 16.
        c.scale = std::ldexp(1.0f, depth - 12);
        c.centre = std::ldexp(1.0f, depth - 1) + 0.5f;
        c.lowest = depth < 10 ? 1 : 4;
        // The allowed samples are 1 to 254 at 8 bits and 4 to 1019 at 10 bits, so the codes at
        // both ends of the range are kept out.
        c.highest = static_cast<std::int32_t>((1u << depth) - 1) - c.lowest;
        for (int n = 0; n < 500; ++n) {
            float block[64];
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t r = next();
                // The shift grows from 8 to 23 with n, so the values shrink from millions, mostly
                // clamped, to a few dozen that fall inside the range. Dividing by 3 gives
                // fractions that have to round alike.
                block[i] = static_cast<float>(static_cast<std::int32_t>(r) >> (8 + n % 16)) / 3.0f;
            }
            // The special values sit on the diagonal, in rows 0 to 3. When the row left out below
            // is one of these, its special value is not stored in that round.
            block[0] = std::nanf("");
            block[9] = 3e9f;
            block[18] = -3e9f;
            block[27] = std::numeric_limits<float>::infinity();
            std::uint16_t a[64], b[64];
            // Both buffers start at 7, so a write to the skipped line by just one of the kernels
            // shows up as a difference.
            std::fill(a, a + 64, 7);
            std::fill(b, b + 64, 7);
            std::uint16_t* la[8];
            std::uint16_t* lb[8];
            for (int row = 0; row < 8; ++row) {
                la[row] = row == n % 8 ? nullptr : a + 8 * row;  // a line past the plane is left alone
                lb[row] = row == n % 8 ? nullptr : b + 8 * row;
            }
            prores_store_block(block, la, c);
            prores_store_block_scalar(block, lb, c);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << int{depth} << " " << n;
        }
    }
}

// On every instruction set this processor has, not only the best.
TEST(ProRes, vector_kernels_match_their_scalar_forms) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        // Limits the dispatcher to one instruction set, so the kernel calls that follow run that
        // version.
        hwy::SetSupportedTargetsForTest(target);
        vector_kernels_match_their_scalar_forms();
    }
    // Passing 0 lifts the limit for later tests. A failed ASSERT in the helper returns from the
    // helper alone, so this line is still reached.
    hwy::SetSupportedTargetsForTest(0);
}

// The per-component transform and store, which takes transposed blocks, gives
// the scalar transform's and store's samples on every instruction set: dense,
// sparse, DC-only and empty blocks (NaN among the terms), cut at the plane's
// edges, and leaves its blocks zero.
void transform_store_matches_the_scalar_forms() {
    std::uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::uint8_t depth : {8, 10, 12, 16}) {
        ProResSliceContext c;
        c.scale = std::ldexp(1.0f, depth - 12);
        c.centre = std::ldexp(1.0f, depth - 1) + 0.5f;
        c.lowest = depth < 10 ? 1 : 4;
        c.highest = static_cast<std::int32_t>((1u << depth) - 1) - c.lowest;
        // Carries the same four values as the context above, so the kernel and the scalar store
        // work to one range.
        const prores_kernels::SampleRange range{c.scale, c.centre, c.lowest, c.highest};
        // Twelve blocks of 8 columns take 96 samples of a 195-sample line. The rest of the line is
        // a margin where stray writes would be seen, and the odd length leaves lines at differing
        // alignments.
        constexpr std::size_t count = 12, stride = 2 * 8 * count + 3;
        for (int round = 0; round < 60; ++round) {
            float raster[count][64];
            float transposed[count * 64];
            prores_kernels::BlockTarget targets[count];
            std::vector<std::uint16_t> ours(stride * 16, 7), reference(stride * 16, 7);
            for (std::size_t b = 0; b < count; ++b) {
                // The top three bits give 0 to 7: 0 to 2 make a dense block, 3 to 5 a sparse one,
                // 6 a DC-only one and 7 an empty one.
                const int kind = static_cast<int>(next() >> 29);
                for (float& v : raster[b]) {
                    const std::uint32_t r = next();
                    if (kind < 3) v = static_cast<float>(static_cast<std::int32_t>(r) >> 18);
                    else if (kind < 6) v = (r >> 28) == 0 ? static_cast<float>(static_cast<std::int32_t>(r) >> 16) : 0.0f;
                    else v = 0.0f;
                }
                if (kind == 6) raster[b][0] = static_cast<float>(static_cast<std::int32_t>(next()) >> 16);
                // The NaN is written after the block is filled, so it can also land in a block
                // that is otherwise empty. A shortcut for empty or DC-only blocks has to notice
                // it.
                if (round % 13 == 0 && b == 5) raster[b][9] = std::nanf("");
                // The kernel takes coefficients with rows and columns swapped, while the scalar
                // transform takes raster order, so the same block is stored both ways.
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) transposed[64 * b + 8 * u + v] = raster[b][8 * v + u];
                // Every second line of a plane, at most eight lines and columns in it.
                const std::uint32_t lines = b == 0 ? 0 : (b < 4 ? static_cast<std::uint32_t>(b + 4) : 8);
                // Block 0 has no lines, blocks 1 to 3 have 5 to 7, and the rest have 8. Block 1
                // has no columns and blocks 8 to 11 have 1 to 4. Empty targets and cuts at both
                // edges are thus covered in each round.
                const std::uint32_t columns = b == 1 ? 0 : (b >= 8 ? static_cast<std::uint32_t>(b - 7) : 8);
                targets[b] = {ours.data() + 8 * b + round % 2 * stride, static_cast<std::ptrdiff_t>(2 * stride), lines,
                              columns};
                float block[64];
                std::memcpy(block, raster[b], sizeof block);
                idct8x8_float_scalar(block);
                std::uint16_t samples[64];
                std::uint16_t* all[8];
                for (int row = 0; row < 8; ++row) all[row] = samples + 8 * row;
                // The scalar store writes all 64 samples to a scratch block, and the loop below
                // copies just the lines and columns that lie in the plane.
                prores_store_block_scalar(block, all, c);
                for (std::uint32_t y = 0; y < lines; ++y)
                    for (std::uint32_t x = 0; x < columns; ++x)
                        reference[8 * b + round % 2 * stride + 2 * stride * y + x] = samples[8 * y + x];
            }
            prores_kernels::transform_store(transposed, count, targets, prores_kernels::idct_factors, range);
            // The whole plane is compared, so writes past a cut edge, into the other field's lines
            // or into the margin are caught by the 7s they replace.
            ASSERT_EQ(ours, reference) << int{depth} << " " << round;
            // The blocks have to be all-zero bits afterwards, so a negative zero left behind fails
            // too.
            for (const float v : transposed) ASSERT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
        }
    }
}

TEST(ProRes, transform_store_matches_the_scalar_forms) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        transform_store_matches_the_scalar_forms();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The entropy decoding as written out step by step, one bit at a time: the
// reference the register-held reader is held to.
class BitByBit {
public:
    explicit BitByBit(std::span<const std::uint8_t> data) : data_(data) {}
    unsigned bit() {
        const std::uint64_t byte = at_ >> 3;
        // Bits come from the top of each byte down. Past the end a bit reads as 0 but the position
        // still advances, so an overrun shows as a negative left().
        const unsigned b = byte < data_.size() ? (data_[byte] >> (7 - (at_ & 7))) & 1 : 0;
        ++at_;
        return b;
    }
    std::uint64_t read(unsigned n) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    std::int64_t left() const { return static_cast<std::int64_t>(data_.size() * 8) - static_cast<std::int64_t>(at_); }
    bool rest_is_zero() {
        // Reads from a copy, so looking ahead does not move this reader's position.
        BitByBit copy = *this;
        for (std::int64_t i = 0; i < left(); ++i)
            if (copy.bit()) return false;
        return true;
    }
    // Public because reference_codeword saves it and sets it back to read a codeword again from
    // its start.
    std::uint64_t at_ = 0;

private:
    std::span<const std::uint8_t> data_;
};

bool reference_codeword(BitByBit& bits, unsigned exp_order, unsigned rice_order, unsigned switch_value,
                        std::uint64_t& value) {
    const std::uint64_t start = bits.at_;
    // Counts the zeros before the first one bit and consumes that one. The limit of 64 ends the
    // count when nothing but zeros follows.
    unsigned q = 0;
    while (q < 64 && bits.bit() == 0) ++q;
    // Up to switch_value zeros the code is Rice, beyond that exponential Golomb. With orders 2 and
    // 1 and switch 0, "1x" gives 0 to 1, and "01xx" is 4 bits long and gives 4 to 7, less 4, plus
    // 2, so 2 to 5. The two ranges join without a gap.
    if (q > switch_value) {
        const unsigned length = 2 * q + exp_order - switch_value;
        // Codewords longer than 56 bits count as corrupt, and the decoder under test has to draw
        // the line at the same length.
        if (length > 56) return false;
        bits.at_ = start;
        value = bits.read(length) - (std::uint64_t{1} << exp_order) + ((std::uint64_t{switch_value} + 1) << rice_order);
    } else {
        if (q + 1 + rice_order > 56) return false;
        value = (std::uint64_t{q} << rice_order) + bits.read(rice_order);
    }
    return value < (std::uint64_t{1} << 32);
}

bool reference_entropy_decode(std::span<const std::uint8_t> data, std::uint32_t log2_blocks, const std::uint8_t* scan,
                              const float* factors, std::uint32_t blocks, float* out) {
    // Each row holds the exponential Golomb order, the Rice order and the switch value, in the
    // order reference_codeword takes them. The row is chosen by the previously decoded value,
    // capped at the last index.
    static constexpr unsigned dc_books[7][3] = {{1, 0, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 1}, {3, 2, 1}, {4, 3, 0}, {4, 3, 0}};
    static constexpr unsigned run_books[16][3] = {{1, 0, 2}, {1, 0, 2}, {1, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 1, 1},
                                                  {2, 1, 1}, {2, 1, 1}, {2, 1, 1}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0},
                                                  {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 0}};
    static constexpr unsigned level_books[10][3] = {{1, 0, 0}, {2, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 0, 0},
                                                    {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 0}};
    // The output is zeroed before anything can fail, because the loops below write just the
    // coefficients that are coded.
    std::fill(out, out + 64 * blocks, 0.0f);
    if (data.empty()) return false;
    BitByBit bits(data);
    std::uint64_t code;
    if (!reference_codeword(bits, 6, 5, 0, code)) return false;
    // Signs are folded into the lowest bit: codes 0, 1, 2, 3, 4 mean 0, -1, 1, -2, 2.
    std::int64_t dc = (code & 1) ? -static_cast<std::int64_t>((code + 1) >> 1) : static_cast<std::int64_t>(code >> 1);
    out[0] = static_cast<float>(dc) * factors[0];
    std::uint64_t previous = 5;
    bool negative = false;
    for (std::uint32_t b = 1; b < blocks; ++b) {
        const auto& k = dc_books[std::min<std::uint64_t>(previous, 6)];
        if (!reference_codeword(bits, k[0], k[1], k[2], code)) return false;
        // Here an odd code does not mean negative but flips the direction of the previous
        // difference, an even one keeps it, and 0 resets it to positive. Codes 1, 2, 1 give steps
        // of -1, -1, +1.
        if (code == 0) negative = false;
        else if (code & 1) negative = !negative;
        const std::int64_t step = static_cast<std::int64_t>((code + 1) >> 1);
        // The running DC is held within ±2^24, the range in which a float represents each integer
        // exactly.
        dc = std::clamp<std::int64_t>(dc + (negative ? -step : step), -16'777'216, 16'777'216);
        out[64 * b] = static_cast<float>(dc) * factors[0];
        previous = code;
    }
    // Positions below the block count belong to the DC terms. Starting at the last of them lets a
    // first run of 0 land on the first AC position of block 0.
    std::uint64_t position = blocks - 1, previous_run = 4, previous_level = 2;
    for (;;) {
        // The data ends when no bits are left or when the last 56 or fewer are all zero. A longer
        // run of zeros is no valid padding: it goes on to the codeword reader, which refuses it as
        // too long.
        if (bits.left() <= 0 || (bits.left() <= 56 && bits.rest_is_zero())) break;
        std::uint64_t run, level;
        const auto& r = run_books[std::min<std::uint64_t>(previous_run, 15)];
        if (!reference_codeword(bits, r[0], r[1], r[2], run)) return false;
        position += run + 1;
        // The run is below 2^32 and the position is 64 bits wide, so the sum cannot wrap round and
        // slip under this limit.
        if (position >= 64 * blocks) return false;
        const auto& l = level_books[std::min<std::uint64_t>(previous_level, 9)];
        if (!reference_codeword(bits, l[0], l[1], l[2], level)) return false;
        // The stream stores the level less 1, since a level of 0 would be no coefficient. The next
        // book is chosen by the level after this step.
        ++level;
        const bool minus = bits.bit() == 1;
        // Coefficients are interleaved across the blocks. With 4 blocks, position 6 is entry 6 >>
        // 2 = 1 of the scan in block 6 & 3 = 2.
        const std::uint8_t raster = scan[position >> log2_blocks];
        const float value = static_cast<float>(level) * factors[raster];
        out[(position & (blocks - 1)) * 64 + raster] = minus ? -value : value;
        previous_run = run;
        previous_level = level;
    }
    // Reads past the end gave zeros without complaint, so an overrun by the last codeword is found
    // here.
    return bits.left() >= 0;
}

struct BitWriter {
    std::vector<std::uint8_t> bytes;
    // Starts at 8, a full byte, so the first bit written appends a byte. Bits fill each byte from
    // the top, matching the reader.
    unsigned used = 8;
    void put(std::uint64_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            if (used == 8) bytes.push_back(0), used = 0;
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (7 - used++));
        }
    }
};

// Random streams of every density of ones (short codes to overlong ones),
// ending in zero padding or cut short, and streams built to put a 56-bit
// level codeword at every alignment of the reader's refills.
TEST(ProRes, entropy_decoding_matches_a_bit_by_bit_reading) {
    float factors[64];
    for (int i = 0; i < 64; ++i) factors[i] = static_cast<float>(i % 7 + 1);
    std::vector<std::vector<std::uint8_t>> streams, built;
    std::uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < 6000; ++n) {
        const std::uint32_t ones = 1 + next() % 255;  // chance of a one bit, out of 256
        std::vector<std::uint8_t> s(1 + next() % 48);
        for (auto& byte : s) {
            // Each bit is a one with a chance of ones / 256. Few ones make long runs of zeros and
            // so overlong codewords; many ones make short codes.
            for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>(byte << 1 | ((next() >> 24) < ones));
        }
        if (n % 3 == 0) s.resize(s.size() + next() % 9, 0);
        streams.push_back(std::move(s));
    }
    for (unsigned small = 0; small < 48; ++small) {
        BitWriter w;
        w.put(0b100000, 6);  // two blocks: a first DC of 0, a difference of 0
        w.put(0b1000, 4);
        // Each pass adds 3 bits before the long codeword. As 3 and 8 share no factor, any eight
        // passes in a row put it at each bit offset within a byte.
        for (unsigned i = 0; i <= small; ++i) w.put(0b110, 3);  // run 0, level 1, plus
        w.put(1, 1);                                          // run 0
        w.put(0, 28);                                         // a 56-bit level (book 2/0/2)
        // With the 28 zeros above, this makes 56 bits: 2 * 28 + 2 - 2, the longest codeword
        // accepted. The multiplication varies the 27 bits below the leading one.
        w.put((std::uint64_t{1} << 27) | (small * 2654435761u & 0x7FFFFFF), 28);
        w.put(small & 1, 1);                                  // its sign
        w.put(0b11000, 5);                                    // run 0, level 1 (book 3/2/0), plus
        for (unsigned i = 0; i < 24; ++i) w.put(0b110, 3);    // more, so the reader is not near the end
        w.put(0, 3 + small % 5);
        built.push_back(w.bytes);
    }
    for (const auto& s : built) {
        std::vector<float> ours(128);
        // These streams have to decode. Without this check the comparison below could pass simply
        // because both decoders refused them.
        EXPECT_TRUE(prores_entropy_decode(s, 1, prores_progressive_scan.data(), factors, 2, ours.data()));
        streams.push_back(s);
    }
    for (const auto& s : streams) {
        // The same bytes are read as 1, 2, 8 and 32 blocks. Many readings fail, and then just the
        // refusal has to agree; the coefficients are compared when both succeed.
        for (const std::uint32_t log2_blocks : {0u, 1u, 3u, 5u}) {
            const std::uint32_t blocks = 1u << log2_blocks;
            std::vector<float> ours(64 * blocks), theirs(64 * blocks);
            const bool a = prores_entropy_decode(s, log2_blocks, prores_progressive_scan.data(), factors, blocks,
                                                 ours.data());
            const bool b = reference_entropy_decode(s, log2_blocks, prores_progressive_scan.data(), factors, blocks,
                                                    theirs.data());
            ASSERT_EQ(a, b) << s.size() << " bytes, " << blocks << " blocks";
            if (a) {
                ASSERT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0);
            }
        }
    }
}

TEST(ProRes, output_depth_and_picture_size_are_checked_first) {
    const auto s = frame_header(0x80, 0, 0);
    // The frame holds a header and nothing more, so this message also shows that the depth is
    // checked before the picture data is looked for.
    EXPECT_EQ(prores_decode_picture(s, {7}).error().message(), "unsupported ProRes feature: output bit depth");
    EXPECT_EQ(prores_decode_picture(s, {17}).error().message(), "unsupported ProRes feature: output bit depth");
    // 65535 × 65535 pixels would need gigabytes of planes: refused before any.
    auto big = frame_header(0x80, 0, 0);
    big[16] = big[17] = big[18] = big[19] = 0xFF;
    EXPECT_EQ(prores_decode_picture(big, {8}).error().message(),
              "unsupported ProRes feature: picture too large");
    // No picture header follows.
    EXPECT_EQ(prores_decode_picture(s, {8}).error().message(), "truncated ProRes data");
}

TEST(ProRes, entropy_component_overrun_is_corrupt) {
    // The cleared sign history and the differences of 0 mean the first DC carries through the
    // blocks, giving -1 in each.
    float blocks[64 * 4];
    float factors[64];
    for (float& f : factors) f = 1.0f;
    // The first DC "1 00001" (v = 1), a difference of code 0 in the 4/3/0
    // book ("1 000"), two more in the 1/0/0 book ("1", "1"), zero padding.
    const std::uint8_t ok[] = {0b10000110, 0b00110000};
    EXPECT_TRUE(prores_entropy_decode(ok, 2, prores_progressive_scan.data(), factors, 4, blocks));
    EXPECT_EQ(blocks[0], -1.0f);  // v = 1: odd values are negative
    EXPECT_EQ(blocks[64], -1.0f);
    // The same codewords cut short: the reader needs bits past the end.
    const std::uint8_t cut[] = {0b10000110};
    EXPECT_FALSE(prores_entropy_decode(cut, 2, prores_progressive_scan.data(), factors, 4, blocks));
    EXPECT_FALSE(prores_entropy_decode({}, 2, prores_progressive_scan.data(), factors, 4, blocks));
}

// ---- against ffmpeg's own encoder and decoder ------------------------------

std::vector<std::vector<std::uint8_t>> split_frames(const std::vector<std::uint8_t>& stream) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t at = 0;
    // Stops at the first frame whose size is below its own 8 bytes or runs past the stream. What
    // remains is dropped without an error, so callers check the number of frames. A size of 0
    // would otherwise loop for ever.
    while (at + 8 <= stream.size()) {
        const std::size_t size = (std::size_t{stream[at]} << 24) | (std::size_t{stream[at + 1]} << 16) |
                                 (std::size_t{stream[at + 2]} << 8) | stream[at + 3];
        if (size < 8 || at + size > stream.size()) break;
        frames.emplace_back(stream.begin() + at, stream.begin() + at + size);
        at += size;
    }
    return frames;
}

double psnr(const std::uint16_t* ours, const std::uint8_t* theirs_le, std::size_t count, unsigned depth) {
    double error = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The reference stores samples as 16-bit little-endian, two bytes each, so they are put
        // together by hand whatever the byte order of the machine.
        const int theirs = theirs_le[2 * i] | (theirs_le[2 * i + 1] << 8);
        const double d = static_cast<double>(ours[i]) - theirs;
        error += d * d;
    }
    if (error == 0) return 200.0;
    // The peak is the largest code at this depth, 1023 for 10 bits, so one limit in dB suits each
    // depth.
    const double peak = std::ldexp(1.0, depth) - 1;
    return 10.0 * std::log10(peak * peak * static_cast<double>(count) / error);
}

// Made by make_fixtures.sh in every profile, progressive and interlaced,
// beside ffmpeg's own decode at our default depth.
struct PeerCase {
    // Names both the fixture files (prores_<name>) and the test itself, so it has to keep to
    // letters, digits and underscores.
    const char* name;
};

class ProResPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ProResPeer, planes_match_ffmpeg_decode) {
    const PeerCase& c = GetParam();
    const std::string base = std::string("prores_") + c.name;
    const auto stream = fixture(base + ".prores");
    const auto raw = fixture(base + ".yuv");
    const auto frames = split_frames(read_all(stream));
    const auto reference = read_all(raw);
    ASSERT_EQ(frames.size(), 3u);

    ProResFrame frame;
    std::size_t offset = 0;
    for (const auto& sample : frames) {
        // The previous frame is handed back to the decoder with each call and must not be read
        // until the result has been moved into it again.
        auto decoded = prores_decode_picture(sample, {}, std::move(frame));
        ASSERT_TRUE(decoded) << decoded.error().message();
        frame = std::move(*decoded);
        EXPECT_EQ(frame.width, 62u);
        EXPECT_EQ(frame.height, 46u);
        const unsigned depth = frame.depth;
        const std::size_t luma = std::size_t{frame.width} * frame.height;
        const std::size_t chroma = std::size_t{frame.chroma_width()} * frame.height;
        // Checks that the reference still holds a whole picture before it is indexed. At 62 × 46
        // in 4:2:2, luma has 2852 samples and each chroma plane 1426, so a picture takes 11408
        // bytes.
        ASSERT_LE(offset + 2 * (luma + 2 * chroma + (frame.alpha ? luma : 0)), reference.size());
        EXPECT_GE(psnr(frame.luma.data(), &reference[offset], luma, depth), 50.0) << "luma";
        offset += 2 * luma;
        EXPECT_GE(psnr(frame.cb.data(), &reference[offset], chroma, depth), 50.0) << "cb";
        offset += 2 * chroma;
        EXPECT_GE(psnr(frame.cr.data(), &reference[offset], chroma, depth), 50.0) << "cr";
        offset += 2 * chroma;
        if (frame.alpha) {
            EXPECT_GE(psnr(frame.alpha->data(), &reference[offset], luma, depth), 50.0) << "alpha";
            offset += 2 * luma;
        }
    }
    // The reference has to be used up exactly. A plane that one side has and the other lacks, such
    // as alpha, would leave bytes over.
    EXPECT_EQ(offset, reference.size());
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProResPeer,
    ::testing::Values(PeerCase{"proxy"},
                      PeerCase{"lt"},
                      PeerCase{"standard"},
                      PeerCase{"hq"},
                      PeerCase{"p4444"},
                      PeerCase{"p4444_alpha"},
                      PeerCase{"p4444xq"},
                      PeerCase{"hq_top_first"},
                      PeerCase{"hq_bottom_first"},
                      PeerCase{"p4444_interlaced"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProRes, damaged_slice_is_reported_with_its_index) {
    const auto stream = fixture("prores_standard.prores");
    auto frames = split_frames(read_all(stream));
    ASSERT_EQ(frames.size(), 3u);
    auto& s = frames[0];
    const auto header = prores_frame_header(s);
    ASSERT_TRUE(header);
    const std::size_t picture = header->picture_offset;
    // The top five bits of the picture header's first byte give its length in bytes.
    const std::size_t picture_header = s[picture] >> 3;
    const auto widths = prores_slice_widths(4, (s[picture + 7] >> 4) & 3);
    // The picture is 62 × 46, which rounds up to 4 macroblocks across and 3 rows down, and each
    // row is divided into the same slices.
    const std::size_t slices = widths.size() * 3;
    // The second slice's header claims 1 byte.
    std::size_t second = picture + picture_header + 2 * slices;
    // A table of 16-bit slice sizes follows the picture header. Skipping the table and then the
    // size in its first entry leads to the second slice.
    second += (std::size_t{s[picture + picture_header]} << 8) | s[picture + picture_header + 1];
    // The length sits in the top five bits, so 0x08 means 1 byte. Slices are numbered from 0, so
    // the message names slice 1.
    s[second] = 0x08;
    EXPECT_EQ(prores_decode_picture(s, {8}).error().message(), "corrupt slice 1 in picture 0");
}

// Damaged frames (bytes changed anywhere after the frame header, or the
// sample cut short) decode or fail with a ProRes error, never past their
// bytes: run under the sanitizers this checks the reader's word loads at
// every component end.
TEST(ProRes, damaged_frames_fail_cleanly) {
    std::uint32_t seed = 77;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const char* name : {"prores_hq.prores", "prores_p4444_alpha.prores", "prores_hq_top_first.prores"}) {
        const auto frames = split_frames(read_all(fixture(name)));
        ASSERT_FALSE(frames.empty());
        const auto& original = frames[0];
        // Damage starts after the frame header, so that the changes reach the picture header,
        // slice table and slice data.
        const std::size_t start = prores_frame_header(original)->picture_offset;
        int decoded = 0, failed = 0;
        for (int n = 0; n < 400; ++n) {
            std::vector<std::uint8_t> s = original;
            for (int k = 0; k < 1 + n % 4; ++k) {
                // Setting the lowest bit makes the mask non-zero, so each change really alters its
                // byte.
                s[start + next() % (s.size() - start)] ^= static_cast<std::uint8_t>(next() >> 24 | 1);
            }
            if (n % 5 == 0) {
                // Cut short, in a buffer of its own size, with the frame size to match.
                s.resize(start + next() % (s.size() - start));
                const auto size = static_cast<std::uint32_t>(s.size());
                // Without the new size the header check would refuse each shortened frame as
                // truncated, and the slice reader would not be exercised by them.
                s[0] = size >> 24; s[1] = size >> 16; s[2] = size >> 8; s[3] = size & 255;
                s.shrink_to_fit();
            }
            // The output depth runs through 8 to 16, so damaged data also passes through the store
            // at each depth.
            const auto result = prores_decode_picture(s, {static_cast<std::uint8_t>(8 + n % 9)});
            if (result) {
                ++decoded;
            } else {
                ++failed;
                EXPECT_FALSE(result.error().message().empty());
            }
        }
        // Both outcomes have to occur for each fixture. If all 400 frames failed or all decoded,
        // the damage would be exercising one path alone.
        EXPECT_GT(decoded, 0) << name;
        EXPECT_GT(failed, 0) << name;
    }
}

}  // namespace
}  // namespace wavelark::video
