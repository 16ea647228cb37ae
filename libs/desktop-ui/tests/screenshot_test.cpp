/*
 * Sends `ui.screenshot` requests through the control channel and plays the window's part by hand,
 * so a picture's whole way is tested without a real capture. `Shot::ask` queues a request, and
 * `Shot::frame` runs the frame logic that takes it up and asks the host for a capture by id. The
 * test then passes an image with that id into a later frame, which fills the reply slot.
 * Everything runs on the test's own thread, so replies are read with a zero wait: an answer is
 * there when `frame` returns, or not yet.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/desktop_ui/screenshot.hpp"

namespace wavelark::desktop_ui {
namespace {

using namespace std::chrono_literals;

// Keeps the ids only and never delivers an image, so each test decides when a capture arrives, in
// what order, or whether it does at all.
struct CaptureHost : test::FakeHost {
    std::vector<std::uint64_t> captures;
    void request_capture(std::uint64_t id) override { captures.push_back(id); }
};

// Pixel i is (i, 7i, 200, 255 - i), each cut to a byte: pixel 2 is (2, 14, 200, 253). The channels
// differ, alpha included, so a swapped or dropped channel shows in a comparison. The id does not
// touch the pixels, which lets `image_for(0, ...)` serve as the expected picture for a capture of
// any id.
CapturedImage image_for(std::uint64_t id, std::uint32_t w, std::uint32_t h) {
    CapturedImage img{id, w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        for (std::uint8_t c : {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), std::uint8_t{200},
                               static_cast<std::uint8_t>(255 - i)})
            img.rgba.push_back(c);
    return img;
}

std::vector<std::uint8_t> decode_rgba(std::span<const std::uint8_t> png, std::uint32_t& w, std::uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // To be set between the two calls: the first fills in the file's own format, while the buffer
    // size below and the final read both go by this field. The row stride of 0 passed to the final
    // read means rows without padding, as `CapturedImage` has them.
    image.format = PNG_FORMAT_RGBA;
    w = image.width;
    h = image.height;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    return out;
}

struct Shot {
    std::unique_ptr<UiApp> app = test::make_app();
    CaptureHost host;
    double time = 1.0;

    Shot() { app->control.requests = std::make_shared<ControlChannel>(); }
    // Only queues the request; nothing is answered until a `frame` call takes it. The slot is
    // shared with the request, so the test can look into it at any later time.
    std::shared_ptr<ReplySlot> ask(Json params) {
        auto slot = std::make_shared<ReplySlot>();
        app->control.requests->send({"ui.screenshot", std::move(params), slot});
        return slot;
    }
    void frame(std::vector<CapturedImage> images = {}) {
        FrameInput in;
        in.time = time += 0.016;
        in.screenshots = std::move(images);
        app->frame_logic(in, host);
    }
};

TEST(Screenshots, CapturedOnTheThirdFrameAndAnsweredInline) {
    Shot s;
    auto reply = s.ask(Json::object());
    s.frame();
    s.frame();
    EXPECT_TRUE(s.host.captures.empty());
    s.frame();
    ASSERT_EQ(s.host.captures.size(), 1u);
    EXPECT_FALSE(reply->wait_for(0ms));
    s.frame();  // no image yet: no second capture
    EXPECT_EQ(s.host.captures.size(), 1u);
    // The fifth frame brings the image, and the reply is ready within that same frame.
    s.frame({image_for(s.host.captures[0], 3, 2)});
    const auto r = reply->wait_for(0ms);
    ASSERT_TRUE(r);
    ASSERT_EQ((*r)["ok"], true) << r->dump();
    EXPECT_EQ((*r)["result"]["width"], 3);
    EXPECT_EQ((*r)["result"]["height"], 2);
    auto png = base::base64_decode((*r)["result"]["png_base64"].get<std::string>());
    ASSERT_TRUE(png);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(decode_rgba(*png, w, h), image_for(0, 3, 2).rgba);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_TRUE(s.app->control.pending_screenshots.empty());
}

TEST(Screenshots, TwoAtOnceEachGetTheirOwnCapture) {
    Shot s;
    auto first = s.ask(Json::object());
    auto second = s.ask(Json{{"path", 5}});  // not a text: inline
    for (int i = 0; i < 3; ++i) s.frame();
    ASSERT_EQ(s.host.captures.size(), 2u);
    EXPECT_NE(s.host.captures[0], s.host.captures[1]);
    // The later request is served first: an image finds its request by id, not by the order of
    // asking.
    s.frame({image_for(s.host.captures[1], 1, 1)});
    EXPECT_FALSE(first->wait_for(0ms));
    ASSERT_TRUE(second->wait_for(0ms));
    EXPECT_TRUE((*second->wait_for(0ms))["result"].contains("png_base64"));
    s.frame({image_for(s.host.captures[0], 2, 2)});
    ASSERT_TRUE(first->wait_for(0ms));
    EXPECT_EQ((*first->wait_for(0ms))["result"]["width"], 2);
}

TEST(Screenshots, GivesUpAfterTheFrameLimit) {
    Shot s;
    auto reply = s.ask(Json::object());
    // The frame that takes the request counts as the first. After 600 frames it still waits, and
    // the 601st answers with the error and drops the request from the pending list.
    for (int i = 0; i < 600; ++i) s.frame();
    EXPECT_FALSE(reply->wait_for(0ms));
    s.frame();
    ASSERT_TRUE(reply->wait_for(0ms));
    EXPECT_EQ(*reply->wait_for(0ms), (Json{{"ok", false}, {"error", "no frame was presented (is the window visible?)"}}));
    EXPECT_TRUE(s.app->control.pending_screenshots.empty());
}

TEST(Screenshots, WrittenToAPath) {
    const auto dir = std::filesystem::temp_directory_path() / ("wavelark_shot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shot.png").string();
    // An older file is already there, so the decoded picture below also shows that its content was
    // replaced.
    ASSERT_TRUE(base::write_file(path, "old"));
    const std::string bad = (dir / "missing" / "shot.png").string();

    Shot s;
    auto good = s.ask(Json{{"path", path}});
    auto missing = s.ask(Json{{"path", bad}});
    auto broken = s.ask(Json{{"path", (dir / "broken.png").string()}});
    for (int i = 0; i < 3; ++i) s.frame();
    ASSERT_EQ(s.host.captures.size(), 3u);
    // A 2 by 2 image needs 16 bytes and this one holds 15. It must be refused before a file is
    // made, and without harm to the good image that comes in the same frame.
    CapturedImage short_image = image_for(s.host.captures[2], 2, 2);
    short_image.rgba.pop_back();
    s.frame({image_for(s.host.captures[0], 4, 3), image_for(s.host.captures[1], 1, 1), short_image});

    const auto g = good->wait_for(0ms);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (Json{{"ok", true}, {"result", {{"height", 3}, {"path", path}, {"width", 4}}}}));
    auto bytes = base::read_file_bytes(path);
    ASSERT_TRUE(bytes);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(decode_rgba(*bytes, w, h), image_for(0, 4, 3).rgba);

    const auto m = missing->wait_for(0ms);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["ok"], false);
    EXPECT_TRUE((*m)["error"].get<std::string>().starts_with(bad + ": ")) << *m;

    const auto b = broken->wait_for(0ms);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (Json{{"ok", false}, {"error", "bad image size"}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.png"));
    std::filesystem::remove_all(dir);
}

TEST(Screenshots, APathHoldingANulIsRefusedAndNothingWritten) {
    const auto dir = std::filesystem::temp_directory_path() / ("wavelark_shot_nul_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto victim = dir / "victim";
    ASSERT_TRUE(base::write_file(victim, "kept"));
    Shot s;
    // C file functions end a name at the NUL, so this path would reach `victim` itself. The NUL is
    // added as a counted string because a literal "\0.png" would be taken as empty.
    auto reply = s.ask(Json{{"path", victim.string() + std::string(1, '\0') + ".png"}});
    s.frame();
    const auto r = reply->wait_for(0ms);
    ASSERT_TRUE(r) << "refused in the frame that took it";
    EXPECT_EQ(*r, (Json{{"ok", false}, {"error", "`path` holds a NUL character (U+0000), which no file name can hold"}}));
    // Enough frames to pass the third, where a request still pending would have asked for its
    // capture.
    for (int i = 0; i < 4; ++i) s.frame();
    EXPECT_TRUE(s.host.captures.empty());
    EXPECT_EQ(base::read_file_text(victim).value_or(""), "kept");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
    std::filesystem::remove_all(dir);
}

TEST(Screenshots, Base64Padding) {
    // 0xFB alone gives the six-bit groups 62 and 48, "+w", then two pads. With 0xFF they become
    // 62, 63 and 60, "+/8", and one pad. The values are picked to reach "+" and "/", where the
    // standard alphabet differs from the URL one.
    const std::uint8_t bytes[] = {0xFB, 0xFF, 0x01};
    EXPECT_EQ(screenshot_base64(std::span(bytes, 1)), "+w==");
    EXPECT_EQ(screenshot_base64(std::span(bytes, 2)), "+/8=");
    EXPECT_EQ(screenshot_base64(std::span(bytes, 3)), "+/8B");
    EXPECT_EQ(screenshot_base64({}), "");
}

}  // namespace
}  // namespace wavelark::desktop_ui
