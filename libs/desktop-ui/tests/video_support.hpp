#pragma once
// What the video view tests share beside the fakes: movies made by ffmpeg
// on first use.
//
// The movies are kept in the build tree under a name keyed by their recipe,
// so each is made once per build whichever test process asks first; a
// process writes to its own temporary name and renames it into place.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <unistd.h>

#include "video_fakes.hpp"
#include "wavelark/base/siphash.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::desktop_ui::test {

// The movies of the tests: 64 × 48, 25 fps, one second.
enum class FixtureMovie { ProRes, MotionJpeg, H264 };

inline std::string fixture_recipe(FixtureMovie m) {
    const std::string input = "-f lavfi -i testsrc=size=64x48:rate=25:duration=1";
    switch (m) {
        case FixtureMovie::ProRes: return input + " -c:v prores_ks -profile:v 2 -f mov";
        case FixtureMovie::MotionJpeg: return input + " -c:v mjpeg -pix_fmt yuvj420p -f mov";
        case FixtureMovie::H264: return input + " -c:v libx264 -pix_fmt yuv420p -g 5 -bf 0 -f mp4";
    }
    return {};
}

// The movie's path, made now when this build has not made it yet.
inline std::filesystem::path fixture_movie(FixtureMovie m) {
    const std::string recipe = fixture_recipe(m);
    base::SipHasher h;
    h.text(recipe);
    const std::filesystem::path dir = WAVELARK_DESKTOP_UI_MOVIES;
    const std::filesystem::path path = dir / ("movie-" + std::to_string(h.finish()) + ".mov");
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    const std::filesystem::path temp = dir / ("making-" + std::to_string(::getpid()) + ".mov");
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + recipe + " '" + temp.string() + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ffmpeg could not make the fixture: " << command;
        return path;
    }
    std::filesystem::rename(temp, path);
    return path;
}

}  // namespace wavelark::desktop_ui::test
