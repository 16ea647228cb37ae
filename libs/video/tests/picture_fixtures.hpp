#pragma once
// The movies and pictures that the video_make_fixtures test makes with
// ffmpeg once per run (tests/make_fixtures.sh).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "wavelark_paths.hpp"

namespace wavelark::video::testing {

inline std::filesystem::path fixture(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(WAVELARK_VIDEO_FIXTURES) / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << name << " is missing (the video_make_fixtures test makes it)";
    return path;
}

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace wavelark::video::testing
