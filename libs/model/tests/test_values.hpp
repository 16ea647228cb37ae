#pragma once
// Values and a tempo map that several model tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "wavelark/model/tempo.hpp"

namespace wavelark::model::test_values {

inline constexpr std::uint32_t rate = 48000;
inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();
inline constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// The default tempo, then 60 BPM from tick 3840.
inline TempoMap two_tempos() {
    TempoMap m;
    EXPECT_TRUE(m.set_tempo_at(3840, 60.0));
    return m;
}

}  // namespace wavelark::model::test_values
