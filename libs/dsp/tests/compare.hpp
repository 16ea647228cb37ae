#pragma once
// Runs a processor and its plain model side by side over seconds of noise and
// sines in blocks of changing sizes, with parameter changes between blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>

#include "helpers.hpp"
#include "reference.hpp"

namespace wavelark::dsp::testing_helpers {

struct Change {
    std::size_t block;  // applied before this block
    std::string_view id;
    float value;
};

// Noise and two sines whose level jumps every quarter second (so dynamics
// open and close), with a NaN and an infinity thrown in.
inline ChannelBuffers test_signal(std::size_t channels, std::size_t frames, float rate) {
    ChannelBuffers b(channels, std::vector<float>(frames));
    Xorshift32 noise{0x2468aceu};
    for (std::size_t i = 0; i < frames; ++i) {
        const float level = (i / std::size_t(rate / 4)) % 2 == 0 ? 0.9f : 0.01f;
        for (std::size_t c = 0; c < channels; ++c) {
            const float t = static_cast<float>(i) / rate;
            b[c][i] = level * (0.4f * noise.uniform() + 0.5f * std::sin(2 * std::numbers::pi_v<float> * (220.0f + 330.0f * c) * t) +
                               0.2f * std::sin(2 * std::numbers::pi_v<float> * 7000.0f * t));
        }
    }
    if (frames > 5000) {
        b[0][4000] = std::numeric_limits<float>::quiet_NaN();
        b[channels - 1][4500] = std::numeric_limits<float>::infinity();
    }
    return b;
}

// p is prepared at rate for channels; the model is prepared here. Returns
// the largest absolute difference of an output sample (1 is full scale).
inline float expect_matches_model_with(std::string_view id, PluginInstance& p, reference::Model& model,
                                      std::span<const Change> changes, std::uint32_t channels = 2, double seconds = 2.0,
                                      float tol = 2e-4f, float rate = 48000.0f, std::size_t processed = 64) {
    model.prepare(rate, channels);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    ChannelBuffers ours = test_signal(channels, frames, rate);
    ChannelBuffers theirs = ours;
    constexpr std::size_t sizes[] = {512, 37, 1024, 1, 300, 64};
    std::size_t at = 0;
    std::size_t worst_at = 0;
    float worst = 0;
    float worst_abs = 0;
    for (std::size_t block = 0; at < frames; ++block) {
        for (const Change& c : changes)
            if (c.block == block) {
                EXPECT_TRUE(p.set_param(c.id, c.value)) << c.id;
                model.set(c.id, c.value);
            }
        const std::size_t n = std::min(sizes[block % std::size(sizes)], frames - at);
        ChannelBuffers a(channels), b(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            a[c].assign(ours[c].begin() + std::ptrdiff_t(at), ours[c].begin() + std::ptrdiff_t(at + n));
            b[c] = a[c];
        }
        p.process(a, n);
        model.process(b, n);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i) {
                const bool same = a[c][i] == b[c][i] || (std::isnan(a[c][i]) && std::isnan(b[c][i]));
                const float err = same ? 0.0f : std::fabs(a[c][i] - b[c][i]) / (1.0f + std::fabs(b[c][i]));
                if (!(err <= worst)) worst = std::isnan(err) ? 1e9f : err, worst_at = at + i;
                const float diff = same ? 0.0f : std::fabs(a[c][i] - b[c][i]);
                if (!(diff <= worst_abs)) worst_abs = std::isnan(diff) ? 1e9f : diff;
                ours[c][at + i] = a[c][i];
                theirs[c][at + i] = b[c][i];
            }
        at += n;
    }
    EXPECT_LE(worst, tol) << id << " worst at frame " << worst_at;
    for (std::size_t c = 0; c < std::min<std::size_t>(channels, processed); ++c)
        EXPECT_TRUE(std::all_of(ours[c].begin(), ours[c].end(), [](float v) { return std::isfinite(v); })) << id;
    return worst_abs;
}

inline float expect_matches_model(std::string_view id, reference::Model& model, std::span<const Change> changes,
                                 std::uint32_t channels = 2, double seconds = 2.0, float tol = 2e-4f,
                                 float rate = 48000.0f, std::size_t processed = 64) {
    auto p = make(id, rate, channels);
    EXPECT_NE(p, nullptr);
    if (!p) return 1e9f;
    return expect_matches_model_with(id, *p, model, changes, channels, seconds, tol, rate, processed);
}

}  // namespace wavelark::dsp::testing_helpers
