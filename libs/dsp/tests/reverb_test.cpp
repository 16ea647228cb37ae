/*
 * Checks plate_reverb and room_reverb against a plain model and against measured properties of
 * their output. The usual path is to make a plugin, set parameters, reset it, process a buffer in
 * place and then measure that same buffer. The decay test feeds impulse responses to
 * rt60_below_1k; the remaining tests look at long tails, dry pass-through, zero width and
 * pre-delay onset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compare.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;

TEST(Reverb, OneTypeTwoRows) {
    EXPECT_EQ(make("plate_reverb")->param("decay"), 2.5f);
    EXPECT_EQ(make("room_reverb")->param("decay"), 1.2f);
    // Compares addresses, not contents: each plugin must refer to the very row that the lookup
    // returns for its id, so the two ids cannot share one.
    EXPECT_EQ(&make("plate_reverb")->info(), builtin_plugin_info("plate_reverb"));
    EXPECT_EQ(&make("room_reverb")->info(), builtin_plugin_info("room_reverb"));
}

TEST(Reverb, BothModesMatchTheirPlainModel) {
    const std::vector<std::pair<std::uint32_t, std::vector<Change>>> cases = {
        {2, {}},
        {2, {{0, "size", 100}, {0, "decay", 5}, {10, "pre_delay", 0.01f}, {20, "size", 0}, {30, "width", 0},
             {40, "pre_delay", 250}, {50, "damping", 1000}, {60, "diffusion", 100}, {70, "low_cut", 500}, {80, "mix", 100}}},
        {1, {{0, "mix", 60}, {20, "decay", 0.1f}}},
        {4, {{0, "width", 40}, {30, "size", 80}}},
    };
    for (bool plate : {false, true}) {
        for (const auto& [channels, changes] : cases) {
            SCOPED_TRACE(testing::Message() << plate << " " << channels << " " << changes.size());
            // A fresh model for each case keeps one case's tail out of the next.
            reference::Reverb model(plate);
            expect_matches_model(plate ? "plate_reverb" : "room_reverb", model, changes, channels);
        }
    }
}

// RT60 from the Schroeder integral of the response below 1 kHz, fitted
// from -5 to -25 dB.
double rt60_below_1k(std::vector<float> h) {
    for (int pass = 0; pass < 2; ++pass) {
        // The filter is built inside the pass loop, so the second pass starts with clear state.
        // Two second-order passes together fall 24 dB per octave above 1 kHz.
        BiquadSection lp{design_biquad(FilterKind::LowPass, 1000, 0.70710677f, 0, 48000)};
        for (float& x : h) x = lp.run(x);
    }
    std::vector<double> edc(h.size() + 1, 0.0);
    // Energy is summed from the end backwards, so edc[i] is what remains from sample i on. The
    // extra zero element makes edc[i + 1] valid for the last sample.
    for (std::size_t i = h.size(); i-- > 0;) edc[i] = edc[i + 1] + double(h[i]) * h[i];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double db = 10 * std::log10(edc[i] / edc[0]);
        if (db > -5 || db < -25) continue;
        const double t = double(i) / 48000;
        sx += t, sy += db, sxx += t * t, sxy += t * db, n += 1;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // The least-squares slope is in dB per second; a slope of -50 gives 1.2 s.
    return -60.0 / slope;
}

TEST(Reverb, DecayTimeMatchesTheSetting) {
    for (std::string_view id : {"room_reverb", "plate_reverb"})
        for (float decay : {1.2f, 5.0f})
            for (float size : {0.0f, 100.0f}) {
                auto p = make(id);
                p->set_param("decay", decay);
                p->set_param("size", size);
                p->set_param("mix", 100);
                p->set_param("pre_delay", 0);
                p->set_param("damping", 20000);  // keep the in-loop low-pass out of the measurement
                p->reset();
                // The half second beyond the decay time keeps the cut-off end of the tail far
                // below the -25 dB where the fit stops.
                ChannelBuffers b(2, std::vector<float>(static_cast<std::size_t>((decay + 0.5f) * 48000), 0.0f));
                b[0][0] = b[1][0] = 1.0f;
                p->process(b, b[0].size());
                EXPECT_NEAR(rt60_below_1k(b[0]), decay, 0.1 * decay) << id << " " << decay << " " << size;
            }
}

TEST(Reverb, StaysBoundedAtTheLongestDecay) {
    auto p = make("room_reverb");
    p->set_param("decay", 20);
    p->set_param("size", 100);
    p->set_param("mix", 100);
    p->reset();
    std::vector<double> per_second;
    for (int s = 0; s < 20; ++s) {
        ChannelBuffers b = s < 2 ? test_signal(2, 48000, 48000) : ChannelBuffers(2, std::vector<float>(48000, 0.0f));
        p->process(b, 48000);
        per_second.push_back(rms(b[0]));
    }
    // Seconds 0 and 1 carry signal and second 2 is the first silent one, so comparing from 3 sets
    // silent seconds against each other. The 5 percent allows for small level swings.
    for (std::size_t s = 3; s < per_second.size(); ++s) EXPECT_LE(per_second[s], per_second[s - 1] * 1.05) << s;
    EXPECT_LT(per_second.back(), per_second[2]);
    EXPECT_GT(per_second.back(), 0.0);
}

TEST(Reverb, MixWidthAndTail) {
    auto dry = make("plate_reverb");
    dry->set_param("mix", 0);
    dry->reset();
    ChannelBuffers a = test_signal(2, 9600, 48000);
    const ChannelBuffers in = a;
    dry->process(a, 9600);
    // Non-finite input is expected to come out as 0. ASSERT stops at the first mismatch instead of
    // reporting up to 19200 of them.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 9600; ++i) ASSERT_EQ(a[c][i], std::isfinite(in[c][i]) ? in[c][i] : 0.0f);

    auto narrow = make("room_reverb", 48000, 4);
    narrow->set_param("width", 0);
    narrow->set_param("mix", 100);
    narrow->reset();
    ChannelBuffers w = test_signal(4, 9600, 48000);
    narrow->process(w, 9600);
    for (std::size_t c = 1; c < 4; ++c) EXPECT_EQ(w[c], w[0]);

    EXPECT_EQ(make("room_reverb")->tail(), 80160u);
    // 10 ms of pre-delay shifts the whole response by 479 samples.
    std::vector<float> y[2];
    for (float ms : {0.0f, 10.0f}) {
        auto p = make("room_reverb", 48000, 1);
        p->set_param("mix", 100);
        p->set_param("pre_delay", ms);
        p->reset();
        ChannelBuffers x{std::vector<float>(6000, 0.0f)};
        x[0][0] = 1.0f;
        p->process(x, 6000);
        // The comparison serves as the index: 0 ms goes to y[0], 10 ms to y[1].
        y[ms > 0] = x[0];
    }
    // (The modulation runs on from frame 0, so only the onset is compared.)
    const auto onset = [](const std::vector<float>& v) {
        // A silent response gives the vector's size, 6000, so two silent runs would still fail the
        // shift check below.
        return std::find_if(v.begin(), v.end(), [](float x) { return std::fabs(x) > 1e-6f; }) - v.begin();
    };
    EXPECT_EQ(onset(y[1]), onset(y[0]) + 479);
}

}  // namespace
}  // namespace wavelark::dsp
