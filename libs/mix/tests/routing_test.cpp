/*
 * Checks the gain matrices that carry one channel layout into another, with rows for source
 * channels and columns for destination channels. A table covers pan laws, folds, ambisonics and
 * odd channel counts; the tests after it cover speaker matching, the LFE send and the limits at 16
 * channels. The matrices are compared as numbers, and no audio passes through them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wavelark/mix/routing.hpp"

namespace wavelark::mix {
namespace {

using F = model::ChannelFormat;
using K = model::ChannelFormat::Kind;

struct Entry {
    std::size_t row, col;
    float gain;
};

// The channel counts are given apart from the formats, because a case may pass fewer buffers than
// its format declares.
struct Case {
    const char* name;
    F source;
    std::size_t ns;
    F destination;
    std::size_t nd;
    PanInputs pans;
    PanLaw law;
    std::vector<Entry> expected;  // every other entry is 0
    bool exact_zeros = true;
};

// The two differ only in the last value, the LFE send in dB: -144 must give a gain of exactly 0,
// and 0 dB gives full level.
const model::SurroundPan lfe_off{0, 1, 0, 0, 100, -144};
const model::SurroundPan lfe_on{0, 1, 0, 0, 100, 0};

TEST(ChannelGainMatrix, EdgeCases) {
    const float h = 0.70710677f;
    // Laws 0, 1 and 2 set the centre to -3, -4.5 and -6 dB, for example 10^(-3/20) = 0.7079; law 3
    // leaves it at 1. The 5.1 fold has no row 3, as the LFE is dropped. With 5 buffers the
    // declared speakers no longer fit, so channels from 2 on go to both sides alike. In first
    // order the channels run W, Y, Z, X: speakers at 30 degrees give sin 30 = 0.5 on Y and cos 30
    // = 0.866 on X, and Z adds nothing to stereo.
    const std::vector<Case> cases = {
        {"mono centre -3 dB", F::mono(), 1, F::stereo(), 2, {0, 0}, 0, {{0, 0, 0.7079458f}, {0, 1, 0.7079458f}}},
        {"mono centre -4.5 dB", F::mono(), 1, F::stereo(), 2, {0, 0}, 1, {{0, 0, 0.5956621f}, {0, 1, 0.5956621f}}},
        {"mono centre -6 dB", F::mono(), 1, F::stereo(), 2, {0, 0}, 2, {{0, 0, 0.5011872f}, {0, 1, 0.5011872f}}},
        {"mono centre balance", F::mono(), 1, F::stereo(), 2, {0, 0}, 3, {{0, 0, 1}, {0, 1, 1}}},
        {"mono hard left", F::mono(), 1, F::stereo(), 2, {-1, 0}, 0, {{0, 0, 1}}},
        {"stereo default pans", F::stereo(), 2, F::stereo(), 2, {-1, 1}, 0, {{0, 0, 1}, {1, 1, 1}}},
        {"5.1 to itself", F::of(K::Surround51), 6, F::of(K::Surround51), 6, {}, 0,
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}}},
        {"mono to one channel", F::mono(), 1, F::mono(), 1, {0, 0}, 0, {{0, 0, 0.7079458f}}},
        {"mono to one channel balance", F::mono(), 1, F::mono(), 1, {0, 0}, 3, {{0, 0, 1}}},
        {"5.1 folds to stereo", F::of(K::Surround51), 6, F::stereo(), 2, {}, 0,
         {{0, 0, 1}, {1, 1, 1}, {2, 0, h}, {2, 1, h}, {4, 0, h}, {5, 1, h}}},
        {"5 buffers declared 5.1", F::of(K::Surround51), 5, F::stereo(), 2, {}, 0,
         {{0, 0, 1}, {1, 1, 1}, {2, 0, h}, {2, 1, h}, {3, 0, h}, {3, 1, h}, {4, 0, h}, {4, 1, h}}},
        {"first order to stereo", F::ambisonics(1), 4, F::stereo(), 2, {}, 0,
         {{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 0, 0.75f}, {1, 1, -0.75f}, {3, 0, 1.2990381f}, {3, 1, 1.2990381f}}},
        {"stereo to first order", F::stereo(), 2, F::ambisonics(1), 4, {-1, 1}, 0,
         {{0, 0, 1}, {0, 1, 0.5f}, {0, 3, 0.8660254f}, {1, 0, 1}, {1, 1, -0.5f}, {1, 3, 0.8660254f}}},
        {"no channels", F::stereo(), 0, F::stereo(), 2, {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Not filled beforehand, while the loop below reads every entry, so the function has to
        // write the zeros too, even with no channels.
        GainMatrix m;
        channel_gain_matrix(m, c.source, c.ns, c.destination, c.nd, c.pans, c.law);
        GainMatrix want{};
        for (const Entry& e : c.expected) want[e.row][e.col] = e.gain;
        for (std::size_t i = 0; i < max_matrix_channels; ++i)
            for (std::size_t j = 0; j < max_matrix_channels; ++j)
                EXPECT_NEAR(m[i][j], want[i][j], 2e-7) << c.name << " (" << i << ", " << j << ")";
    }
}

TEST(ChannelGainMatrix, FiveOneIntoSevenOnePassesSharedSpeakersAndPansTheRest) {
    GainMatrix m;
    channel_gain_matrix(m, F::of(K::Surround51), 6, F::of(K::Surround71), 8, {}, 0);
    // L, R, C and LFE exist in both layouts and pass at exactly 1, without panning.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m[i][i], 1.0f) << i;
    // Ls (-110) lies between Lss (-90, column 6) and Lrs (-150, column 4).
    for (std::size_t row : {4u, 5u}) {
        // The squared gains of a panned channel add up to 1, so its power stays the same however
        // it is split between two speakers.
        float power = 0;
        for (std::size_t j = 0; j < 8; ++j) power += m[row][j] * m[row][j];
        EXPECT_NEAR(power, 1.0f, 1e-4) << row;
    }
    EXPECT_GT(m[4][6], 0.0f);
    EXPECT_GT(m[4][4], 0.0f);
    EXPECT_GT(m[5][7], 0.0f);
    EXPECT_GT(m[5][5], 0.0f);
    EXPECT_EQ(m[4][1], 0.0f);
}

TEST(ChannelGainMatrix, SurroundPanLfeSend) {
    GainMatrix m;
    channel_gain_matrix(m, F::mono(), 1, F::of(K::Surround51), 6, {0, 0, &lfe_off}, 0);
    EXPECT_EQ(m[0][3], 0.0f);
    channel_gain_matrix(m, F::stereo(), 2, F::of(K::Surround51), 6, {-1, 1, &lfe_on}, 0);
    // Each side of a stereo source sends half, so the pair together reaches the level a single
    // channel would have.
    EXPECT_NEAR(m[0][3], 0.5f, 1e-6);
    EXPECT_NEAR(m[1][3], 0.5f, 1e-6);
}

TEST(ChannelGainMatrix, SpeakerTablesFollowTheModelOrder) {
    // One speaker order system-wide: the fold of every channel follows the
    // speaker the model's format names at that channel.
    const F f = F::of(K::Atmos716);
    GainMatrix m;
    channel_gain_matrix(m, f, f.channel_count(), F::stereo(), 2, {}, 0);
    const auto speakers = f.speakers();
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        EXPECT_EQ(m[i][0], fold_to_stereo(speakers[i]).first) << i;
        EXPECT_EQ(m[i][1], fold_to_stereo(speakers[i]).second) << i;
    }
    EXPECT_EQ(speaker_azimuth(model::Speaker::Rrs), 150.0f);
    EXPECT_EQ(speaker_elevation(model::Speaker::Ltm), 45.0f);
}

TEST(ChannelGainMatrix, HelpersAndLimits) {
    GainMatrix m;
    // Asks for 40 channels, but writes stop at 16, the size of the matrix.
    partial_identity_matrix(m, 40);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(m[i][i], 1.0f);
    std::array<float, max_matrix_channels> row{};
    GainMatrix e{};
    encode_first_order(row, 4, e, 20, 0, 0, 0);  // channel 16 or more adds nothing
    for (const auto& r : e)
        for (float v : r) EXPECT_EQ(v, 0.0f);
    // Zero times NaN is still NaN, so a spread of 1 alone would not clear X; the bad angle has to
    // be dealt with before it is used.
    encode_first_order(row, 4, e, 0, std::nanf(""), 0, 1);  // full spread keeps W only
    EXPECT_EQ(e[0][0], 1.0f);
    EXPECT_EQ(e[0][3], 0.0f);
    // Order 5 would need 36 channels and is capped at 16.
    EXPECT_EQ(mixer_channel_count(F::ambisonics(5)), 16u);
}

}  // namespace
}  // namespace wavelark::mix
