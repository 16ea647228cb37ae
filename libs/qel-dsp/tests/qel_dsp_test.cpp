// The transform layer, the noise print and the hum notches on their own.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "wavelark/qel_dsp/dehum.hpp"
#include "wavelark/qel_dsp/fft.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::qel_dsp {
namespace {

// Neither direction divides by the size. A cosine of 5 whole periods splits between bins 5 and n -
// 5, which puts n / 2 in bin 5, and the round trip returns sample 0, which is 1, as n. The
// tolerances grow with n for the same reason.
TEST(Fft, ForwardThenInverseScalesByTheSizeAndFindsTheBin) {
    for (std::size_t n : {64u, 256u, 2048u, 16384u}) {
        Fft fwd(n, FftDirection::Forward), inv(n, FftDirection::Inverse);
        for (std::size_t k = 0; k < n; ++k) fwd.buffer[k] = {float(std::cos(2 * std::numbers::pi * 5.0 * double(k) / double(n))), 0.0f};
        fwd.execute();
        EXPECT_NEAR(fwd.buffer[5].real(), float(n) / 2, 1e-2f * float(n));
        EXPECT_NEAR(std::abs(fwd.buffer[6]), 0.0f, 1e-3f * float(n));
        for (std::size_t k = 0; k < n; ++k) inv.buffer[k] = fwd.buffer[k];
        inv.execute();
        EXPECT_NEAR(inv.buffer[0].real(), float(n), 1e-3f * float(n));
    }
}

TEST(Fft, PlansAreSharedAndMadeSafelyFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<FftPlan> plans(8);
    for (std::size_t i = 0; i < plans.size(); ++i)
        threads.emplace_back([&plans, i] { plans[i] = FftPlan::get(4096, FftDirection::Inverse); });
    for (auto& t : threads) t.join();
    for (const FftPlan& p : plans) EXPECT_EQ(p.size(), 4096u);
    // A buffer of another size is left alone.
    FftBuffer small(8);
    small[0] = {1, 0};
    plans[0].execute(small);
    EXPECT_EQ(small[0], std::complex<float>(1, 0));
}

// The size follows the rate as a power of two but not without end: 768 kHz is 16 times 48 kHz, yet
// gets 16384 rather than 16 * 2048 = 32768.
TEST(NoisePrint, SizesFromTheRate) {
    EXPECT_EQ(noise_fft_size(48000), 2048u);
    EXPECT_EQ(noise_fft_size(44100), 2048u);
    EXPECT_EQ(noise_fft_size(96000), 4096u);
    EXPECT_EQ(noise_fft_size(8000), 512u);
    EXPECT_EQ(noise_fft_size(768000), 16384u);
    EXPECT_EQ(analysis_sample_rate(NAN), 48000.0f);
    EXPECT_EQ(analysis_sample_rate(999), 48000.0f);
    EXPECT_EQ(analysis_sample_rate(2e6f), 768000.0f);
}

TEST(NoisePrint, BytesRoundTripAndNegativeSecondsBecomeZero) {
    NoisePrint p{std::vector<float>(129), 256, 44100, 7, -0.0f};
    for (std::size_t k = 0; k < p.power.size(); ++k) p.power[k] = float(k) * 0.5f;
    p.power[3] = -0.0f;  // accepted
    const auto bytes = p.to_bytes();
    // A 24-byte header and 129 floats of 4 bytes: 24 + 516 = 540. The 23 bytes tried at the end
    // therefore stop inside the header.
    ASSERT_EQ(bytes.size(), 540u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QELP");
    EXPECT_EQ(NoisePrint::from_bytes(bytes), p);
    p.seconds = -3;
    auto back = NoisePrint::from_bytes(p.to_bytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->seconds, 0.0f);
    EXPECT_FALSE(NoisePrint::from_bytes(std::span(bytes).first(23)));
}

TEST(NoisePrint, CaptureAveragesFramesAndRefusesTooLittle) {
    std::vector<std::vector<float>> ch(2, std::vector<float>(4096));
    for (std::size_t i = 0; i < 4096; ++i) ch[0][i] = ch[1][i] = float(std::sin(0.3 * double(i)));
    // The shorter channel adds only the frames that fit wholly: 512 + 2048 = 2560 is within 3000,
    // 1024 + 2048 = 3072 is not.
    ch[1].resize(3000);
    auto p = capture_noise_print(ch, 48000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fft_size, 2048u);
    EXPECT_EQ(p->frames, 5u + 2u);  // starts 0..2048 by 512, and 0, 512 of the shorter
    EXPECT_FLOAT_EQ(p->seconds, 4096.0f / 48000.0f);
    EXPECT_EQ(p->power.size(), 1025u);
    // One sample less than a frame is refused, and so are 9000 zeros, which fill frames but hold
    // no power.
    EXPECT_FALSE(capture_noise_print(std::vector<std::vector<float>>{std::vector<float>(2047, 0.5f)}, 48000));
    EXPECT_FALSE(capture_noise_print(std::vector<std::vector<float>>{std::vector<float>(9000, 0.0f)}, 48000));
}

TEST(NoisePrint, SpectrumForCopiesWhenSizesMatchElseInterpolates) {
    NoisePrint p{std::vector<float>(1025), 2048, 44100, 1, 1};
    // With each power equal to its bin number, an interpolated value shows directly which print
    // position was read.
    for (std::size_t k = 0; k < p.power.size(); ++k) p.power[k] = float(k);
    std::vector<float> d(1025);
    p.spectrum_for(44100.2f, 2048, d);
    EXPECT_EQ(d, p.power);
    // At 48 kHz bin i sits at print bin i * 48000/44100.
    p.spectrum_for(48000, 2048, d);
    EXPECT_NEAR(d[100], 100.0f * 48000 / 44100, 1e-3f);
    // Position 1024 * 48000 / 44100, about 1114.6, lies past the print's 1025 bins.
    EXPECT_EQ(d[1024], 1024.0f);  // clamped to the last bin
    // Another size scales by M/N.
    std::vector<float> e(2049);
    p.spectrum_for(44100, 4096, e);
    // Bin 200 of 4096 is bin 100 of 2048, and the factor 4096 / 2048 doubles its power.
    EXPECT_NEAR(e[200], 2.0f * 100.0f, 1e-3f);
}

TEST(NoiseReducer, ChannelsAndSettings) {
    NoiseReducer r(48000, 0);
    EXPECT_EQ(r.channels(), 1u);
    EXPECT_EQ(NoiseReducer(48000, 100).channels(), 64u);
    std::vector<float> x(100, 0.5f);
    // A one-channel reducer has no channel 1, so these samples must come back untouched.
    r.process_channel(1, x.data(), x.size());
    EXPECT_EQ(x, std::vector<float>(100, 0.5f));
    // reduce 0 dB: every bin gain is 1 whatever the print.
    NoisePrint p{std::vector<float>(1025, 1e6f), 2048, 48000, 1, 1};
    r.set_print(&p);
    r.set_settings({0.0f, 0.3f, 6, 0.5f, false});
    std::vector<float> s(8192);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(std::sin(0.05 * double(i)));
    const std::vector<float> in = s;
    r.process_channel(0, s.data(), s.size());
    // At unit gain the reducer is a plain delay of one 2048-sample frame, so the comparison starts
    // where the first input sample comes out.
    for (std::size_t i = 2048; i < s.size(); ++i) ASSERT_NEAR(s[i], in[i - 2048], 1e-5f) << i;
}

TEST(Dehum, SectionsClampsAndRedesign) {
    DehumFilter f(1000, 2);
    f.set(derive_dehum_settings(65, 10, 30, 0));
    // At 1000 Hz half the rate is 500: the 7th harmonic of 65 Hz is 455 and fits, the 8th is 520
    // and does not.
    EXPECT_EQ(f.active_sections(), 7u);
    DehumFilter g(48000, 200);
    EXPECT_EQ(g.channels(), 64u);
    EXPECT_EQ(g.active_sections(), 5u);
    EXPECT_EQ(DehumFilter(1e7, 1).sample_rate(), 768000.0);
    EXPECT_EQ(DehumFilter(NAN, 1).sample_rate(), 48000.0);
    // Harmonic counts are rounded and held within 1 to 10: 0.4 becomes 1 and, below, 2.5 becomes
    // 3. NaN takes a default instead.
    EXPECT_EQ(derive_dehum_settings(NAN, 0.4f, NAN, 0.5f), (DehumSettings{50, 1, 30, true}));
    EXPECT_EQ(derive_dehum_settings(5000, 10.5f, 900, 0.49f), (DehumSettings{1000, 10, 500, false}));
    EXPECT_EQ(derive_dehum_settings(10, 2.5f, 0, 0).harmonics, 3u);

    // hum_only with nothing active is silence; setting equal values keeps the state.
    DehumFilter h(1000, 1);
    // A 1000 Hz fundamental lies above half of the 1000 Hz rate, so no section can run.
    h.set({1000, 1, 30, true});
    EXPECT_EQ(h.active_sections(), 0u);
    std::vector<float> x(16, 0.7f);
    h.process_channel(0, x.data(), x.size());
    EXPECT_EQ(x, std::vector<float>(16, 0.0f));

    DehumFilter a(48000, 1), b(48000, 1);
    std::vector<float> s(480, 0.3f), t = s;
    a.process_channel(0, s.data(), 240);
    b.process_channel(0, t.data(), 240);
    // If this reset the filter state, the second half of s would differ from t.
    a.set(a.settings());
    a.process_channel(0, s.data() + 240, 240);
    b.process_channel(0, t.data() + 240, 240);
    EXPECT_EQ(s, t);
}

}  // namespace
}  // namespace wavelark::qel_dsp
