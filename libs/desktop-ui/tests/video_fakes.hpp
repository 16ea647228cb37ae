#pragma once
// Fakes of the video views for tests and benchmarks: a toolkit context
// (textures, a clock, a repaint count) and a cache without a thread whose
// queue and results the caller holds.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace wavelark::desktop_ui::test
