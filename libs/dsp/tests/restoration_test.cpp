// Noise reduction and hum removal as processors: against their plain models,
// the print through save_state and load_state, refused bytes, latency by rate,
// and the hum cases.

#include <gtest/gtest.h>

#include "compare.hpp"
#include "restoration_reference.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::dsp {
namespace {

using testing_helpers::make;
using testing_helpers::rms;

// The same seed gives the same samples, so runs repeat exactly.
std::vector<float> white(std::size_t n, std::uint32_t seed, float amp) {
    std::vector<float> v(n);
    Xorshift32 r{seed};
    for (float& x : v) x = amp * r.uniform();
    return v;
}

qel_dsp::NoisePrint white_print(float rate) {
    const std::vector<std::vector<float>> ch{white(std::size_t(rate * 2), 99, 0.1f)};
    return *qel_dsp::capture_noise_print(ch, rate);
}

TEST(NoiseReduction, LatencyFollowsTheRate) {
    // Each size is the smallest power of two that covers 40 ms: 96 kHz needs 3840 samples and gets
    // 4096, 8 kHz needs 320 and gets 512. The 1e7 rate reaches the ceiling of 16384.
    for (auto [rate, n] : {std::pair{48000.0f, 2048u}, {44100.0f, 2048u}, {96000.0f, 4096u}, {8000.0f, 512u}, {1e7f, 16384u}}) {
        auto p = make("qel_noise_reduction", rate, 2);
        EXPECT_EQ(p->latency(), n) << rate;
    }
}

TEST(NoiseReduction, DelayedIdentityWithoutAPrintAndSilenceWithNoiseOnly) {
    auto p = make("qel_noise_reduction", 48000, 1);
    ChannelBuffers b{testing_helpers::sine(12000, 440, 48000, 0.5)};
    const std::vector<float> in = b[0];
    p->process(b, 12000);
    for (std::size_t i = 0; i < 12000; ++i) ASSERT_NEAR(b[0][i], i < 2048 ? 0.0f : in[i - 2048], 1e-5f) << i;
    // No reset comes between the runs, so the second one starts with frames of the first still
    // overlapping. After 2048 samples they have all left, and exact zeros are expected.
    p->set_param("noise_only", 1);
    b[0] = in;
    p->process(b, 12000);
    // The accumulator still holds the last frames of the plain signal.
    for (std::size_t i = 2048; i < 12000; ++i) ASSERT_EQ(b[0][i], 0.0f) << i;
}

TEST(NoiseReduction, PrintRoundTripAndRefusals) {
    auto p = make("qel_noise_reduction", 48000, 2);
    EXPECT_EQ(p->save_state(), std::nullopt);
    // A transform of 256 has 256 / 2 + 1 = 129 bins. At four bytes each they fill 516 of the 540
    // bytes, leaving 24 for the other fields.
    qel_dsp::NoisePrint print{std::vector<float>(129, 2.5f), 256, 8000, 12, 1.5f};
    const std::vector<std::uint8_t> bytes = print.to_bytes();
    ASSERT_EQ(bytes.size(), 540u);
    EXPECT_TRUE(p->load_state(bytes));
    EXPECT_EQ(p->save_state(), bytes);

    // Each damaged copy is refused and the print stays.
    auto damaged = [&](auto change) {
        // change gets fresh copies of the print and its bytes. One that edits q must serialise it
        // into b again, or the damage never reaches the result.
        qel_dsp::NoisePrint q = print;
        std::vector<std::uint8_t> b = q.to_bytes();
        change(q, b);
        return b;
    };
    auto put_u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        // Lowest byte first, so 2 is written as 2, 0, 0, 0.
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    const std::vector<std::vector<std::uint8_t>> refused = {
        damaged([&](qel_dsp::NoisePrint& q, std::vector<std::uint8_t>& b) {
            // The 501 powers fit a size of 1000, so the size itself, not a power of two, is what
            // has to be refused.
            q.fft_size = 1000, q.power.assign(501, 1.0f), b = q.to_bytes();
        }),
        damaged([&](auto&, std::vector<std::uint8_t>& b) { put_u32(b, 4, 2); }),
        damaged([&](qel_dsp::NoisePrint& q, std::vector<std::uint8_t>& b) { q.sample_rate = 500, b = q.to_bytes(); }),
        damaged([&](qel_dsp::NoisePrint& q, std::vector<std::uint8_t>& b) { q.power[7] = -1, b = q.to_bytes(); }),
        damaged([&](auto&, std::vector<std::uint8_t>& b) { b.pop_back(); }),
        damaged([&](auto&, std::vector<std::uint8_t>& b) { b[0] = 'X'; }),
        {1, 2, 3},
    };
    for (const auto& b : refused) {
        EXPECT_FALSE(p->load_state(b));
        // Comparing the whole state shows that a refused load leaves nothing half written.
        EXPECT_EQ(p->save_state(), bytes);
    }
    // The print survives prepare.
    p->prepare(44100, 512, 2);
    // The saved bytes still describe 256 points at 8000 Hz, so the print is kept in its own form
    // and not as the spectrum fitted to the new rate.
    EXPECT_EQ(p->save_state(), bytes);
}

TEST(NoiseReduction, MatchesThePlainModel) {
    const qel_dsp::NoisePrint print = white_print(48000);
    // Smoothing of 20 leaves the bins unaveraged, 50 sits right on the switch to averaging, and 80
    // is paired with the noise_only output.
    for (auto [smoothing, noise_only] : {std::pair{50.0f, 0.0f}, {20.0f, 0.0f}, {80.0f, 1.0f}}) {
        const testing_helpers::Change changes[] = {
            {0, "smoothing", smoothing}, {0, "noise_only", noise_only}, {9, "reduce_db", 40}, {15, "amount", 70}};
        // A 44.1 kHz run uses the print at another rate (interpolated).
        for (float rate : {48000.0f, 44100.0f}) {
            SCOPED_TRACE(rate);
            reference::NoiseReduction m;
            // The model reads its print in prepare, so it has to be in place before the comparison
            // starts.
            m.print = print;
            auto p = make("qel_noise_reduction", rate, 2);
            ASSERT_TRUE(p->load_state(print.to_bytes()));
            testing_helpers::expect_matches_model_with("qel_noise_reduction", *p, m, changes, 2, 1.0, 2e-4f, rate);
        }
    }
}

TEST(NoiseReduction, AWhitePrintLowersThatNoiseByAboutReduceDb) {
    auto p = make("qel_noise_reduction", 48000, 1);
    ASSERT_TRUE(p->load_state(white_print(48000).to_bytes()));
    for (float reduce : {12.0f, 20.0f}) {
        p->set_param("reduce_db", reduce);
        // Clears what the previous pass left behind. The print has to outlive this, or the second
        // pass would reduce nothing.
        p->reset();
        // Another seed than the print's, so the reduction must come from the matching spectrum and
        // not from identical samples.
        ChannelBuffers b{white(48000 * 2, 1234, 0.1f)};
        // Measured first because process overwrites the buffer.
        const double before = rms(b[0], 24000);
        p->process(b, b[0].size());
        const double db = 20 * std::log10(rms(b[0], 24000) / before);
        EXPECT_NEAR(db, -reduce, 2.0) << reduce;
    }
}

TEST(Dehum, MatchesThePlainModel) {
    reference::Dehum m;
    // Ten harmonics use every section of the model. The later changes of freq and q check that the
    // filter state carries over a redesign as it does in the model.
    const testing_helpers::Change changes[] = {{0, "harmonics", 10}, {7, "freq", 60}, {11, "q", 5}, {20, "hum_only", 1}};
    testing_helpers::expect_matches_model("qel_dehum", m, changes, 3, 1.0, 1e-6f);
}

TEST(Dehum, RemovesTheHumAndPassesTheRest) {
    auto p = make("qel_dehum", 48000, 2);
    // The 1000 Hz tone is the twentieth multiple of 50 Hz, past the tenth and last possible notch
    // at 500 Hz, so it should pass almost unchanged.
    ChannelBuffers b{testing_helpers::sine(48000 * 3, 50, 48000), testing_helpers::sine(48000 * 3, 1000, 48000)};
    const double in = rms(b[1], 48000 * 2);
    p->process(b, b[0].size());
    EXPECT_LT(20 * std::log10(rms(b[0], 48000 * 2)), -60.0);
    EXPECT_NEAR(20 * std::log10(rms(b[1], 48000 * 2) / in), 0.0, 0.01);

    p->set_param("hum_only", 1);
    p->reset();
    ChannelBuffers h{testing_helpers::sine(48000 * 3, 50, 48000)};
    p->process(h, h[0].size());
    // The notch output fades to zero at 50 Hz, so input minus output is the whole sine, whose
    // level at amplitude 1 is the square root of 0.5, about 0.707.
    EXPECT_NEAR(rms(h[0], 48000 * 2), std::sqrt(0.5), 1e-3);
}

}  // namespace
}  // namespace wavelark::dsp
