#pragma once
// What the video view tests share: a fake toolkit context (textures, a
// clock, a repaint count), a cache without a thread whose queue and
// results the test holds, and movies made by ffmpeg on first use.
//
// The movies are kept in the build tree under a name keyed by their recipe,
// so each is made once per build whichever test process asks first; a
// process writes to its own temporary name and renames it into place.

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "wavelark/base/siphash.hpp"
#include "wavelark/desktop_ui/video_cache.hpp"

namespace wavelark::desktop_ui::test {

struct FakeToolkit : ToolkitContext {
    struct Texture {
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
        TextureOptions options;
        int replaced = 0;
        bool freed = false;
    };
    double now = 0.0;
    std::map<TextureId, Texture> textures;
    TextureId next_id = 100;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);

    double frame_clock() const override { return now; }
    TextureId load_texture(std::string_view name, const TextureImage& image, TextureOptions options) override {
        const TextureId id = next_id++;
        textures[id] = Texture{std::string(name), image.width, image.height, {image.rgba.begin(), image.rgba.end()},
                               options, 0, false};
        return id;
    }
    void replace_texture(TextureId id, const TextureImage& image, TextureOptions options) override {
        Texture& t = textures.at(id);
        t.width = image.width;
        t.height = image.height;
        t.rgba.assign(image.rgba.begin(), image.rgba.end());
        t.options = options;
        ++t.replaced;
    }
    void free_texture(TextureId id) override { textures.at(id).freed = true; }
    std::function<void()> repaint_request() override {
        auto count = repaints;
        return [count] { ++*count; };
    }
    std::size_t live_textures() const {
        std::size_t n = 0;
        for (const auto& [id, t] : textures) n += t.freed ? 0 : 1;
        return n;
    }
};

// A cache whose "thread" is the test: it reads the queue and sends results.
struct ManualCache {
    std::shared_ptr<RequestQueue> queue = std::make_shared<RequestQueue>();
    std::shared_ptr<ResultChannel> results = std::make_shared<ResultChannel>();
    int starts = 0;
    VideoFrameCache cache{[this](ToolkitContext&) -> std::optional<DecodeThreadHandle> {
        ++starts;
        return DecodeThreadHandle(queue, results);
    }};
};

// Points `cache` at a queue and channel the test holds, with no thread.
struct ManualThread {
    std::shared_ptr<RequestQueue> queue = std::make_shared<RequestQueue>();
    std::shared_ptr<ResultChannel> results = std::make_shared<ResultChannel>();
    explicit ManualThread(VideoFrameCache& cache) {
        cache.set_thread_start([q = queue, r = results](ToolkitContext&) -> std::optional<DecodeThreadHandle> {
            return DecodeThreadHandle(q, r);
        });
    }
    std::vector<ThumbKey> queued() const { return queue->queued_thumbnails(); }
};

inline video::PictureRef solid_picture(std::uint32_t w, std::uint32_t h, std::uint8_t value = 200) {
    auto p = std::make_shared<video::Picture>();
    p->width = w;
    p->height = h;
    p->pixels.assign(std::size_t{w} * h * 4, value);
    return p;
}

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
