#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "picture_fixtures.hpp"
#include "wavelark/video/prores.hpp"

namespace wavelark::video {
namespace {

using testing::fixture;
using testing::read_all;

// A frame header with nothing after it; `extra` bytes of padding follow.
std::vector<std::uint8_t> frame_header(std::uint8_t byte20, std::uint8_t flags27, std::size_t matrices,
                                       std::size_t extra = 0) {
    const std::size_t header_size = 20 + 64 * matrices;
    std::vector<std::uint8_t> s(8 + header_size + extra, 0);
    const std::uint32_t frame_size = static_cast<std::uint32_t>(s.size());
    s[0] = frame_size >> 24; s[1] = frame_size >> 16; s[2] = frame_size >> 8; s[3] = frame_size;
    std::memcpy(&s[4], "icpf", 4);
    s[8] = header_size >> 8; s[9] = header_size & 255;
    s[16] = 0; s[17] = 62; s[18] = 0; s[19] = 46;
    s[20] = byte20;
    s[27] = flags27;
    for (std::size_t i = 0; i < 64 * matrices; ++i) s[28 + i] = static_cast<std::uint8_t>(i / 64 + 5);
    return s;
}

std::string error_of(std::span<const std::uint8_t> s) {
    auto h = prores_frame_header(s);
    return h ? "ok" : h.error().message();
}

TEST(ProRes, frame_header_refusals) {
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(27, 0)), "truncated ProRes data");
    auto s = frame_header(0x80, 0, 0);
    s[3] = static_cast<std::uint8_t>(s.size() + 1);
    EXPECT_EQ(error_of(s), "truncated ProRes data");
    s = frame_header(0x80, 0, 0);
    s[4] = 'x';
    EXPECT_EQ(error_of(s), "invalid ProRes data: missing 'icpf' frame identifier");
    s = frame_header(0x80, 0, 0);
    s[9] = 19;
    EXPECT_EQ(error_of(s), "invalid ProRes data: bad frame header size");
    EXPECT_EQ(error_of(frame_header(0x00, 0, 0)), "unsupported ProRes feature: chroma format");
    EXPECT_EQ(error_of(frame_header(0x40, 0, 0)), "unsupported ProRes feature: chroma format");
    EXPECT_EQ(error_of(frame_header(0x8C, 0, 0)), "invalid ProRes data: interlace mode");
    s = frame_header(0x80, 0, 0);
    s[25] = 3;
    EXPECT_EQ(error_of(s), "unsupported ProRes feature: alpha channel type");
    // A loaded luma matrix that the header does not hold.
    s = frame_header(0x80, 2, 0, 64);
    EXPECT_EQ(error_of(s), "invalid ProRes data: quantisation matrices exceed frame header");
    s = frame_header(0x80, 2, 0, 63);
    EXPECT_EQ(error_of(s), "truncated ProRes data");
    s = frame_header(0x80, 2, 1);
    s[40] = 0;
    EXPECT_EQ(error_of(s), "invalid ProRes data: zero quantisation matrix entry");
    s = frame_header(0x80, 0, 0);
    s[17] = 0;
    EXPECT_EQ(error_of(s), "invalid ProRes data: zero frame dimension");
}

TEST(ProRes, quantisation_matrices) {
    auto h = prores_frame_header(frame_header(0x80, 0, 0));
    ASSERT_TRUE(h);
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
    h = prores_frame_header(frame_header(0xC4, 3, 2));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->luma_quantization_matrix[0], 5);
    EXPECT_EQ(h->chroma_quantization_matrix[0], 6);
    EXPECT_TRUE(h->chroma_444);
    EXPECT_EQ(h->interlace_mode, 1);
}

TEST(ProRes, slice_widths) {
    EXPECT_EQ(prores_slice_widths(120, 3), std::vector<std::uint32_t>(15, 8));
    EXPECT_EQ(prores_slice_widths(45, 3), (std::vector<std::uint32_t>{8, 8, 8, 8, 8, 4, 1}));
    EXPECT_EQ(prores_slice_widths(4, 0), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(prores_slice_widths(3, 2), (std::vector<std::uint32_t>{2, 1}));
}

TEST(ProRes, inverse_transform) {
    float block[64] = {};
    block[0] = 800.0f;
    idct8x8_float(block);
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
    for (int i = 0; i < 64; ++i) coefficients[i] = dense[i] = static_cast<float>((i * 37 % 23) - 11) * 3.5f;
    idct8x8_float(dense);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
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
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const float extremes[] = {0.0f, -0.0f, 1.0f, -1.0f, 16777216.0f * 512.0f, -16777216.0f * 512.0f, 4294967296.0f,
                              1e30f, -1e30f};
    for (int n = 0; n < 4000; ++n) {
        float block[64];
        for (float& v : block) {
            const std::uint32_t r = next();
            const int kind = n % 4;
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
        ASSERT_EQ(std::memcmp(vector, scalar, sizeof vector), 0) << n;
    }
    for (const std::uint8_t depth : {8, 10, 12, 16}) {
        ProResSliceContext c;
        c.scale = std::ldexp(1.0f, depth - 12);
        c.centre = std::ldexp(1.0f, depth - 1) + 0.5f;
        c.lowest = depth < 10 ? 1 : 4;
        c.highest = static_cast<std::int32_t>((1u << depth) - 1) - c.lowest;
        for (int n = 0; n < 500; ++n) {
            float block[64];
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t r = next();
                block[i] = static_cast<float>(static_cast<std::int32_t>(r) >> (8 + n % 16)) / 3.0f;
            }
            block[0] = std::nanf("");
            block[9] = 3e9f;
            block[18] = -3e9f;
            block[27] = std::numeric_limits<float>::infinity();
            std::uint16_t a[64], b[64];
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
        hwy::SetSupportedTargetsForTest(target);
        vector_kernels_match_their_scalar_forms();
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(ProRes, output_depth_and_picture_size_are_checked_first) {
    const auto s = frame_header(0x80, 0, 0);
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
        const int theirs = theirs_le[2 * i] | (theirs_le[2 * i + 1] << 8);
        const double d = static_cast<double>(ours[i]) - theirs;
        error += d * d;
    }
    if (error == 0) return 200.0;
    const double peak = std::ldexp(1.0, depth) - 1;
    return 10.0 * std::log10(peak * peak * static_cast<double>(count) / error);
}

// Made by make_fixtures.sh in every profile, progressive and interlaced,
// beside ffmpeg's own decode at our default depth.
struct PeerCase {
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
        auto decoded = prores_decode_picture(sample, {}, std::move(frame));
        ASSERT_TRUE(decoded) << decoded.error().message();
        frame = std::move(*decoded);
        EXPECT_EQ(frame.width, 62u);
        EXPECT_EQ(frame.height, 46u);
        const unsigned depth = frame.depth;
        const std::size_t luma = std::size_t{frame.width} * frame.height;
        const std::size_t chroma = std::size_t{frame.chroma_width()} * frame.height;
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
    const std::size_t picture_header = s[picture] >> 3;
    const auto widths = prores_slice_widths(4, (s[picture + 7] >> 4) & 3);
    const std::size_t slices = widths.size() * 3;
    // The second slice's header claims 1 byte.
    std::size_t second = picture + picture_header + 2 * slices;
    second += (std::size_t{s[picture + picture_header]} << 8) | s[picture + picture_header + 1];
    s[second] = 0x08;
    EXPECT_EQ(prores_decode_picture(s, {8}).error().message(), "corrupt slice 1 in picture 0");
}

}  // namespace
}  // namespace wavelark::video
