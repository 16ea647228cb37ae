/*
 * Creates plugin instances by id, and generates and measures plain float signals for the tests. A
 * creation that fails is recorded as a test failure and returned as null, so the caller still has
 * to avoid using it.
 */
#pragma once
// Test helpers: instances by id, generated signals and the non-finite values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "wavelark/dsp/factory.hpp"

namespace wavelark::dsp::testing_helpers {

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();

inline std::unique_ptr<PluginInstance> make(std::string_view id, float rate = 48000.0f, std::uint32_t channels = 2) {
    auto made = create_builtin_plugin(id);
    EXPECT_TRUE(made.has_value() && *made != nullptr) << id;
    if (!made.has_value() || *made == nullptr) return nullptr;
    std::unique_ptr<PluginInstance> p = std::move(*made);
    // With channels 0 the instance is returned without prepare having been called.
    if (channels > 0) p->prepare(rate, 1024, channels);
    return p;
}

inline std::vector<float> sine(std::size_t n, double freq, double rate, double amp = 1.0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / rate));
    return v;
}

// The mean covers v[from] onwards, so from must be less than v.size(); at equality the division is
// 0 / 0.
inline double rms(const std::vector<float>& v, std::size_t from = 0) {
    double s = 0;
    for (std::size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(v.size() - from));
}

}  // namespace wavelark::dsp::testing_helpers
