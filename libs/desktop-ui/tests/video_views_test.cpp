// The video lane and the two video windows, checked in what they draw and
// the commands they issue. The windows are drawn as their host draws them,
// with a frame, their states and a sink whose engine runs what they send.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "video_support.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/video_views.hpp"

namespace wavelark::desktop_ui::test {
namespace {

constexpr std::uint64_t source_id = 50;
constexpr std::int64_t video_rate = 48000;

// ---- reading draw lists ---------------------------------------------------------------

struct PaintedBox {
    float x0, y0, x1, y1;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

PaintedBox bounds(const ImDrawVert* v, std::size_t n) {
    PaintedBox b{1e30f, 1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < n; ++i) {
        b.x0 = std::min(b.x0, v[i].pos.x);
        b.y0 = std::min(b.y0, v[i].pos.y);
        b.x1 = std::max(b.x1, v[i].pos.x);
        b.y1 = std::max(b.y1, v[i].pos.y);
    }
    return b;
}

// Filled rectangles of one colour: each is 4 vertices in a row.
std::vector<PaintedBox> rects_of(const ImDrawList& dl, ImU32 colour) {
    std::vector<PaintedBox> out;
    const int n = dl.VtxBuffer.Size;
    for (int i = 0; i < n;) {
        int run = 0;
        while (i + run < n && dl.VtxBuffer[i + run].col == colour) ++run;
        for (int k = 0; k + 4 <= run; k += 4) out.push_back(bounds(&dl.VtxBuffer[i + k], 4));
        i += std::max(run, 1);
    }
    return out;
}

std::size_t vertices_of(const ImDrawList& dl, ImU32 colour) {
    std::size_t count = 0;
    for (const ImDrawVert& v : dl.VtxBuffer) count += v.col == colour ? 1 : 0;
    return count;
}

// The box of every vertex in one colour (a text, a line).
PaintedBox extent_of(const ImDrawList& dl, ImU32 colour) {
    std::vector<ImDrawVert> picked;
    for (const ImDrawVert& v : dl.VtxBuffer)
        if (v.col == colour) picked.push_back(v);
    return bounds(picked.data(), picked.size());
}

struct Image {
    PaintedBox box;
    float u_max = 0.0f;
    ImU32 tint = 0;
};

// The images drawn with a texture: one command each, as every texture differs.
std::vector<Image> images_of(const ImDrawList& dl, TextureId texture) {
    std::vector<Image> out;
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        if (cmd.TextureId != id || cmd.ElemCount == 0) continue;
        std::vector<ImDrawVert> picked;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) picked.push_back(dl.VtxBuffer[dl.IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset]);
        Image img{bounds(picked.data(), picked.size())};
        for (const ImDrawVert& v : picked) img.u_max = std::max(img.u_max, v.uv.x);
        if (!picked.empty()) img.tint = picked.front().col;
        out.push_back(img);
    }
    return out;
}

float text_width(float size, std::string_view text) {
    return ImGui::GetFont()->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size()).x;
}

// ---- sessions ----------------------------------------------------------------------------

model::VideoSource source(std::uint64_t id, std::string path, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    model::VideoSource v;
    v.id = id;
    v.name = path;
    v.path = std::move(path);
    v.width = w;
    v.height = h;
    v.frame_rate = 25.0;
    return v;
}

model::Clip video_clip(model::Session& s, std::int64_t start, std::int64_t length, std::uint64_t src,
                       std::int64_t offset = 0) {
    return model::Clip::make(s.alloc_id(), "clip", start, length, model::VideoContent{src, offset});
}

// A session with one Video track holding the given clips.
model::Session video_session(std::vector<std::pair<std::int64_t, std::int64_t>> clips,
                             model::VideoSource src = source(source_id, "/m/a.mov")) {
    model::Session s;
    s.videos.push_back(std::move(src));
    const auto t = s.add_track(model::TrackKind::Video, model::ChannelFormat{}, "Video 1");
    for (auto [start, length] : clips) {
        model::Clip c = video_clip(s, start, length, s.videos.front().id);
        s.track_mut(t)->active()->clips.push_back(std::move(c));
    }
    s.edit.zoom.samples_per_px = 480.0;  // 100 points a second
    s.edit.zoom.scroll = 0;
    return s;
}

struct VideoRig {
    ImGuiHeadless gui;
    EngineSink sink;
    UiState ui;
    FrameInput input;
    // The frame cache the frame lends, fed by a decoding thread the test runs.
    VideoFrameCache frames;
    FakeToolkit tk;
    std::optional<ManualThread> thread;

    explicit VideoRig(model::Session s) : sink(std::move(s), test_rows) { thread.emplace(frames); }

    model::Session& edit() { return sink.engine.session_mut(); }
    const model::Session& session() const { return *sink.session(); }
    FrameContext context() {
        FrameContext f = engine_frame(sink, ui, input);
        f.textures = &tk;
        f.video_frames = &frames;
        return f;
    }

    // One frame with the first track's lane drawn into the background list.
    template <class Check>
    void lane(UiRect rect, float origin_x, Check check) {
        gui.new_frame();
        ImDrawList& dl = *ImGui::GetBackgroundDrawList();
        const model::Session& s = session();
        video_lane(frames, tk, dl, s, s.tracks[0], origin_x, rect);
        check(dl);
        gui.end_frame();
    }
    void send(VideoResult r) { thread->results->send(std::move(r)); }
};

// ---- the lane -------------------------------------------------------------------------------

constexpr ImU32 placeholder = IM_COL32(24, 24, 26, 255);

TEST(VideoViewLane, NameStripBandAndTiles) {
    // A clip of 10 s from 0; the lane from x 0, 100 points a second.
    VideoRig rig(video_session({{0, 10 * video_rate}}));
    // 39 points with clip names on: no strip; band 2 … 37 (35 tall), 16/9 → 62.2-point tiles.
    rig.lane({0, 100, 1000, 139}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_FALSE(r.empty());
        EXPECT_FLOAT_EQ(r[0].y0, 103.0f);
        EXPECT_FLOAT_EQ(r[0].y1, 136.0f);
    });
    // 62 points: a 13-point strip, a 45-point band, 80-point tiles.
    rig.lane({0, 100, 1000, 162}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_EQ(r.size(), 13u);  // 1 + 80k up to the clip's right edge, 999
        EXPECT_FLOAT_EQ(r[0].y0, 116.0f);
        EXPECT_FLOAT_EQ(r[0].y1, 159.0f);
        EXPECT_FLOAT_EQ(r[0].x0, 2.0f);  // clip left 1, placeholder +1
        EXPECT_FLOAT_EQ(r[1].x0 - r[0].x0, 80.0f);
        EXPECT_FLOAT_EQ(r.back().x1, 998.0f);  // the last tile cut at the clip
    });
    // Each tile shows the movie under its left edge, in whole ms, at
    // ceil(45 / 16) × 16 pixels.
    const auto queued = rig.thread->queued();
    const auto has = [&](std::int64_t ms) {
        return std::any_of(queued.begin(), queued.end(), [&](const ThumbKey& k) { return k.millis == ms && k.height == 48; });
    };
    EXPECT_TRUE(has(10));   // x 1 → 480 samples
    EXPECT_TRUE(has(810));  // x 81

    // Without the name flag a 62-point lane has no strip.
    rig.edit().edit.flags.erase("view.clip.name");
    rig.lane({0, 100, 1000, 162}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_FALSE(r.empty());
        EXPECT_FLOAT_EQ(r[0].y0, 103.0f);
    });
}

TEST(VideoViewLane, LowBandsAndTheMovieAspect) {
    VideoRig rig(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 10, 10)));
    rig.edit().edit.flags.erase("view.clip.name");
    // A 5-point band draws nothing and asks for nothing.
    rig.lane({0, 100, 1000, 109}, 0, [&](const ImDrawList& dl) { EXPECT_EQ(dl.VtxBuffer.Size, 0); });
    EXPECT_TRUE(rig.thread->queued().empty());
    // A 6-point band of a square movie: 8-point tiles, the smallest.
    rig.lane({0, 100, 100, 110}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_GE(r.size(), 2u);
        EXPECT_FLOAT_EQ(r[1].x0 - r[0].x0, 8.0f);
    });
    EXPECT_EQ(rig.thread->queued().back().height, 16u);
    // Once the movie's description is in, its aspect decides: 2:1 at 40 → 80.
    video::MovieInfo info;
    info.width = 200;
    info.height = 100;
    rig.send(InfoResult{movie_key(source_id, "/m/a.mov"), info});
    rig.lane({0, 100, 1000, 144}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_GE(r.size(), 2u);
        EXPECT_FLOAT_EQ(r[1].x0 - r[0].x0, 80.0f);
    });
}

TEST(VideoViewLane, ScrolledClipSyncOffsetAndTheTileLimit) {
    VideoRig rig(video_session({{0, 100 * video_rate}}));
    rig.edit().edit.flags.erase("view.clip.name");
    // Scrolled 1.5 s into the clip: the clip's left lies at −149 and the
    // first tile drawn is the one left of the visible edge (k = 1, x = −69).
    rig.edit().edit.zoom.scroll = video_rate * 3 / 2;
    rig.lane({0, 100, 300, 149}, 0, [&](const ImDrawList& dl) {
        auto r = rects_of(dl, placeholder);
        ASSERT_FALSE(r.empty());
        EXPECT_FLOAT_EQ(r[0].x0, -68.0f);
    });
    // −69 points → 0.81 s into the movie.
    EXPECT_EQ(rig.thread->queued()[0].millis, 810);

    // A sync offset of one second shows each tile one second earlier; a
    // negative time asks for 0.
    rig.edit().edit.values["video.sync_offset"] = 48000.0;
    rig.lane({0, 100, 300, 149}, 0, [](const ImDrawList&) {});
    const auto q = rig.thread->queued();
    const auto has = [&](std::int64_t ms) {
        return std::any_of(q.begin(), q.end(), [&](const ThumbKey& k) { return k.millis == ms; });
    };
    EXPECT_TRUE(has(0));      // −0.19 s
    EXPECT_TRUE(has(610));    // the tile at 1.61 s without the offset
    rig.edit().edit.values.erase("video.sync_offset");

    // 8-point tiles over a 10,000-point lane: at most 401 for the clip.
    rig.edit().videos.front().width = 1;
    rig.edit().videos.front().height = 100;
    rig.edit().edit.zoom.scroll = 0;
    rig.lane({0, 100, 10000, 149}, 0, [&](const ImDrawList& dl) { EXPECT_EQ(rects_of(dl, placeholder).size(), 401u); });
}

TEST(VideoViewLane, TextsForOfflineMissingAndFailedMovies) {
    model::Session s = video_session({{0, 10 * video_rate}});
    // A second clip whose source is gone.
    const auto missing = video_clip(s, video_rate * 21 / 2, video_rate * 5 / 2, 999);
    s.track_mut(s.tracks[0].id)->active()->clips.push_back(missing);
    VideoRig rig(std::move(s));
    rig.edit().edit.flags.erase("view.clip.name");
    const ImU32 grey = IM_COL32(170, 170, 170, 255);
    const ImU32 red = IM_COL32(220, 120, 120, 255);

    rig.lane({0, 100, 1500, 149}, 0, [&](const ImDrawList& dl) {
        EXPECT_EQ(vertices_of(dl, grey), 0u);
        EXPECT_NEAR(extent_of(dl, red).width(), text_width(10, "movie missing from session"), 2.0f);
        // Centred on the clip's visible middle: 1051 … 1299.
        const PaintedBox b = extent_of(dl, red);
        EXPECT_NEAR((b.x0 + b.x1) / 2, 1175.0f, 1.0f);
    });

    rig.edit().edit.flags.insert("video.offline");
    const auto before = rig.thread->queued().size();
    rig.lane({0, 100, 1500, 149}, 0, [&](const ImDrawList& dl) {
        EXPECT_NEAR(extent_of(dl, grey).width(), text_width(10, "Video Track Offline"), 2.0f);
        EXPECT_NEAR(extent_of(dl, red).width(), text_width(10, "movie missing from session"), 2.0f);
        EXPECT_TRUE(rects_of(dl, placeholder).empty());
    });
    EXPECT_EQ(rig.thread->queued().size(), before);
    rig.edit().edit.flags.erase("video.offline");

    const std::string error = "/m/a.mov: No such file or directory";
    rig.send(InfoResult{movie_key(source_id, "/m/a.mov"), std::unexpected(error)});
    rig.lane({0, 100, 1000, 149}, 0, [&](const ImDrawList& dl) {
        EXPECT_NEAR(extent_of(dl, red).width(), text_width(10, "media offline: " + error), 2.0f);
        EXPECT_TRUE(rects_of(dl, placeholder).empty());
    });
}

TEST(VideoViewLane, ReadyThumbnailsAreDrawnAndACutTileShowsItsLeftPart) {
    // A clip of 1.2 s: tiles at 1 and 81, the second cut at the clip's right (119).
    VideoRig rig(video_session({{0, video_rate * 12 / 10}}));
    rig.edit().edit.flags.erase("view.clip.name");
    rig.lane({0, 100, 1000, 149}, 0, [](const ImDrawList&) {});
    const auto q = rig.thread->queued();
    ASSERT_EQ(q.size(), 2u);
    for (const ThumbKey& k : q) rig.send(ThumbnailResult{k, solid_picture(16, 9)});
    rig.frames.update(rig.tk);
    const auto first = rig.frames.thumbnail(rig.tk, q[0].movie, "/m/a.mov", q[0].millis / 1000.0, 48);
    const auto second = rig.frames.thumbnail(rig.tk, q[1].movie, "/m/a.mov", q[1].millis / 1000.0, 48);
    ASSERT_TRUE(first && second);
    rig.lane({0, 100, 1000, 149}, 0, [&](const ImDrawList& dl) {
        EXPECT_TRUE(rects_of(dl, placeholder).empty());
        const auto a = images_of(dl, *first);
        const auto b = images_of(dl, *second);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_FLOAT_EQ(a[0].box.x0, 1.0f);
        EXPECT_FLOAT_EQ(a[0].box.x1, 81.0f);
        EXPECT_FLOAT_EQ(a[0].box.y0, 102.0f);
        EXPECT_FLOAT_EQ(a[0].box.y1, 147.0f);
        EXPECT_FLOAT_EQ(a[0].u_max, 1.0f);
        EXPECT_FLOAT_EQ(b[0].box.x1, 119.0f);
        EXPECT_FLOAT_EQ(b[0].u_max, 38.0f / 80.0f);
    });
}

TEST(VideoViewLane, TargetHeights) {
    EXPECT_EQ(video_target_height(1.0f, 45.0f), 48u);
    EXPECT_EQ(video_target_height(2.0f, 45.0f), 96u);
    EXPECT_EQ(video_target_height(1.0f, 6.0f), 16u);
    EXPECT_EQ(video_target_height(3.0f, 200.0f), 256u);
    // The name strip needs a lane of 40 points.
    const model::Session s = video_session({});
    EXPECT_FLOAT_EQ(video_name_strip(s, 39.0f), 0.0f);
    EXPECT_FLOAT_EQ(video_name_strip(s, 40.0f), 13.0f);
}

// ---- the picture at a position -----------------------------------------------------------------

TEST(VideoViewPanel, VideoFrameAtSkipsMutedClipsAndInactiveTracks) {
    model::Session s;
    s.videos.push_back(source(1, "/m/one.mov"));
    s.videos.push_back(source(2, "/m/two.mov"));
    const auto first = s.add_track(model::TrackKind::Video, model::ChannelFormat{}, "V1");
    const auto second = s.add_track(model::TrackKind::Video, model::ChannelFormat{}, "V2");
    model::Clip muted = video_clip(s, 0, video_rate * 10, 1);
    muted.muted = true;
    s.track_mut(first)->active()->clips.push_back(muted);
    s.track_mut(second)->active()->clips.push_back(video_clip(s, video_rate, video_rate * 10, 2, video_rate * 2));

    // The muted clip is passed over for the next track's.
    auto q = video_frame_at(s, video_rate * 2);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->path, "/m/two.mov");
    EXPECT_EQ(q->movie, movie_key(2, "/m/two.mov"));
    EXPECT_DOUBLE_EQ(q->seconds, 3.0);  // offset 2 s + 1 s into the clip
    EXPECT_DOUBLE_EQ(q->frame_rate, 25.0);
    s.edit.values["video.sync_offset"] = video_rate * 4.0;
    EXPECT_DOUBLE_EQ(video_frame_at(s, video_rate * 2)->seconds, -1.0);  // not limited here
    s.edit.values.erase("video.sync_offset");

    // Unmuted, the first track wins; inactive, it is skipped again.
    s.track_mut(first)->active()->clips.mut()[0].muted = false;
    EXPECT_EQ(video_frame_at(s, video_rate * 2)->path, "/m/one.mov");
    s.track_mut(first)->inactive = true;
    EXPECT_EQ(video_frame_at(s, video_rate * 2)->path, "/m/two.mov");
    // Outside every clip, or with the source gone: nothing.
    EXPECT_FALSE(video_frame_at(s, video_rate * 11));
    s.videos.pop_back();
    EXPECT_FALSE(video_frame_at(s, video_rate * 2));
}

TEST(VideoViewPanel, PictureAreaLetterboxAndBurnInSizes) {
    const UiRect small = video_picture_area(10.0f, 20.0f, 48.0f, 20.0f);
    EXPECT_EQ(small, (UiRect{10.0f, 20.0f, 74.0f, 56.0f}));
    const UiRect rounded = video_picture_area(10.01f, 20.0f, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(rounded.x0, 10.0f);
    EXPECT_FLOAT_EQ(rounded.x1, 110.0f);
    // Wider than the ratio: full height, centred.
    EXPECT_EQ(video_letterbox({0, 0, 400, 100}, 2.0), (UiRect{100, 0, 300, 100}));
    EXPECT_EQ(video_letterbox({0, 0, 100, 400}, 0.5), (UiRect{0, 100, 100, 300}));
    EXPECT_FLOAT_EQ(video_burn_in_size(600.0f), 36.0f);
    EXPECT_FLOAT_EQ(video_burn_in_size(90.0f), 10.0f);
    EXPECT_FLOAT_EQ(video_burn_in_size(240.0f), 20.0f);
}

// ---- the Video window ------------------------------------------------------------------------------

struct PanelRig : VideoRig {
    using VideoRig::VideoRig;
    const char* sized = "Video";
    ImDrawData* frame(ImVec2 pos = {100, 100}, ImVec2 size = {0, 0}) {
        gui.new_frame();
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        if (size.x > 0) ImGui::SetWindowSize(sized, size, ImGuiCond_Always);
        windows();
        return gui.end_frame();
    }
    // The shown windows as their host opens them: the Video window first
    // sized by its picture, the universe 640 × 90.
    void windows() {
        const FrameContext f = context();
        const auto in_window = [](const char* title, ImVec2 size, const auto& body) {
            ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
            bool keep = true;
            if (ImGui::Begin(title, &keep)) body();
            ImGui::End();
        };
        if (ui.show_video) {
            float width = 0.0f;
            float height = 0.0f;
            (void)prepare_video_window(f, width, height);
            in_window("Video", ImVec2(width, height), [&] { draw_video_window(f, sink); });
        }
        if (ui.show_video_universe)
            in_window("Video Universe", ImVec2(640.0f, 90.0f), [&] { draw_video_universe(f, sink); });
    }
    const ImDrawList& window_list(ImDrawData* data, std::size_t i = 0) {
        // The background list is empty; the windows follow in order.
        std::vector<const ImDrawList*> lists;
        for (int k = 0; k < data->CmdListsCount; ++k)
            if (data->CmdLists[k]->VtxBuffer.Size > 0) lists.push_back(data->CmdLists[k]);
        return *lists.at(i);
    }
};

TEST(VideoViewPanel, VideoWindowShowsTheFrameLetterboxedAndItsTexts) {
    PanelRig rig(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 10000, 100)));
    rig.ui.show_video = true;
    rig.edit().edit.playhead = video_rate;
    const MovieKey key = movie_key(source_id, "/m/a.mov");
    const ImU32 description = IM_COL32(150, 150, 150, 255);

    ImDrawData* d = rig.frame();
    // The request for 1 s went out; the description says "opening…" (an
    // ellipsis the default font draws as one glyph).
    const auto frame = rig.thread->queue->waiting_frame();
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->seconds, 1.0);
    EXPECT_GT(vertices_of(rig.window_list(d), description), 0u);

    // The frame arrives: drawn over the picture rectangle at the clamped 5:1.
    rig.send(FrameResult{key, solid_picture(8, 8)});
    video::MovieInfo info;
    info.width = 1920;
    info.height = 1080;
    info.frame_rate = 25.0;
    info.codec_detail = "H.264 High";
    d = rig.frame();
    ASSERT_TRUE(rig.frames.frame_texture);
    auto img = images_of(rig.window_list(d), *rig.frames.frame_texture);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_NEAR(img[0].box.width() / img[0].box.height(), 5.0, 0.01);

    // With the movie's own description the picture turns 16/9.
    rig.send(InfoResult{key, info});
    d = rig.frame();
    img = images_of(rig.window_list(d), *rig.frames.frame_texture);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_NEAR(img[0].box.width() / img[0].box.height(), 16.0 / 9.0, 0.01);
    EXPECT_NEAR(extent_of(rig.window_list(d), description).width(),
                text_width(10.5f, "1920x1080  25.000 fps  H.264 High"), 2.0f);

    // A later failure leaves the picture of the same movie on screen, dimmed
    // (it is not the picture at this time), with the reason over it.
    rig.send(FrameResult{key, std::unexpected(std::string("no picture at that time"))});
    d = rig.frame();
    img = images_of(rig.window_list(d), *rig.frames.frame_texture);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0].tint, IM_COL32(64, 64, 64, 255));
    EXPECT_NEAR(extent_of(rig.window_list(d), IM_COL32(170, 170, 170, 255)).width(),
                text_width(12, "no picture at that time"), 2.0f);

    // Offline: the text instead of the picture, and no request.
    rig.edit().edit.flags.insert("video.offline");
    rig.edit().edit.playhead = 3 * video_rate;
    d = rig.frame();
    const ImU32 grey = IM_COL32(170, 170, 170, 255);
    EXPECT_NEAR(extent_of(rig.window_list(d), grey).width(), text_width(12, "Video Track Offline"), 2.0f);
    EXPECT_TRUE(images_of(rig.window_list(d), *rig.frames.frame_texture).empty());
    EXPECT_DOUBLE_EQ(rig.thread->queue->waiting_frame()->seconds, 1.0);
}

// A picture with concealed parts (a damaged stream) says so at its top, on
// a dark box, in lines that fit the picture area; a picture refused after it
// leaves it dimmed with the reason in the middle; a whole picture says
// nothing. Each text is listed in the picture area's room for `ui.inspect`.
TEST(VideoViewPanel, AConcealedPictureSaysSoAndARefusedOneIsDimmedWithTheReason) {
    PanelRig rig(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 64, 48)));
    rig.ui.show_video = true;
    rig.edit().edit.playhead = video_rate;
    const MovieKey key = movie_key(source_id, "/m/a.mov");
    const ImU32 grey = IM_COL32(170, 170, 170, 255);
    const ImU32 box = IM_COL32(0, 0, 0, 190);
    const std::string lost = "12 of 48 macroblocks were lost and are shown from the nearest picture";
    const std::string refused = "could not decode the picture: frame 30 was not produced";
    (void)rig.frame();
    auto concealed = std::make_shared<video::Picture>(*solid_picture(8, 6));
    concealed->concealed = lost;
    const auto frame = [&](ImVec2 size) {
        clear_text_cells();
        return rig.frame({100, 100}, size);
    };
    const auto cell_of = [](const std::string& text) -> const TextCell* {
        for (const TextCell& c : text_cells())
            if (c.text == text) return &c;
        return nullptr;
    };
    const struct {
        const char* what;
        VideoResult result;
        ImU32 tint;
        std::string said;
        bool at_top;
    } cases[] = {
        {"concealed", FrameResult{key, video::PictureRef(concealed)}, IM_COL32_WHITE, lost, true},
        {"refused after it", FrameResult{key, std::unexpected(refused)}, IM_COL32(64, 64, 64, 255), refused, false},
        {"whole", FrameResult{key, solid_picture(8, 6)}, IM_COL32_WHITE, "", false},
    };
    for (const auto& c : cases) {
        rig.send(c.result);
        for (const float width : {640.0f, 220.0f}) {
            ImDrawData* d = frame({width, width * 0.75f + 28.0f});
            const ImDrawList& dl = rig.window_list(d);
            const auto img = images_of(dl, *rig.frames.frame_texture);
            ASSERT_EQ(img.size(), 1u) << c.what;
            const PaintedBox picture = img[0].box;
            EXPECT_EQ(img[0].tint, c.tint) << c.what;
            if (c.said.empty()) {
                EXPECT_EQ(vertices_of(dl, grey), 0u) << c.what;
                EXPECT_EQ(vertices_of(dl, box), 0u) << c.what;
                continue;
            }
            const auto black = rects_of(dl, IM_COL32(0, 0, 0, 255));
            ASSERT_EQ(black.size(), 1u);
            const PaintedBox area = black[0];
            const TextCell* cell = cell_of(c.said);
            ASSERT_NE(cell, nullptr) << c.what << " " << width;
            EXPECT_NEAR(cell->cell_rect[0], area.x0, 0.5f);
            EXPECT_NEAR(cell->cell_rect[2], area.width(), 0.5f);
            // Inside the picture area, in one line where it fits and in more where it does not.
            const PaintedBox text = extent_of(dl, grey);
            EXPECT_GE(text.x0, area.x0) << c.what << " " << width;
            EXPECT_LE(text.x1, area.x1) << c.what << " " << width;
            const float line = ImGui::GetFont()->CalcTextSizeA(12.0f, 1e30f, 0.0f, "A").y;
            if (text_width(12, c.said) < area.width() - 12.0f)
                EXPECT_LT(text.height(), 1.5f * line) << c.what << " " << width;
            else
                EXPECT_GT(text.height(), 1.5f * line) << c.what << " " << width;
            if (c.at_top) EXPECT_NEAR(text.y0, picture.y0 + 6.0f, 2.0f) << c.what;
            else EXPECT_NEAR((text.y0 + text.y1) / 2, (picture.y0 + picture.y1) / 2, 2.0f) << c.what;
            const PaintedBox backing = extent_of(dl, box);
            EXPECT_LE(backing.x0, text.x0);
            EXPECT_GE(backing.x1, text.x1);
            EXPECT_LE(backing.y0, text.y0);
            EXPECT_GE(backing.y1, text.y1);
        }
    }
}

// A picture long in coming (a seek far into a long movie) is said to be:
// past a quarter second of waiting the earlier picture on screen is dimmed
// with "decoding the picture at this time…" over it, until the answer to
// the time asked for comes (an answer to an earlier time does not end it).
TEST(VideoViewPanel, APictureLongInComingLeavesTheEarlierOneDimmedAndSaysSo) {
    PanelRig rig(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 64, 48)));
    rig.ui.show_video = true;
    rig.edit().edit.playhead = video_rate;
    const MovieKey key = movie_key(source_id, "/m/a.mov");
    const ImU32 grey = IM_COL32(170, 170, 170, 255);
    const std::string said = "decoding the picture at this time\u2026";
    (void)rig.frame();
    rig.send(FrameResult{key, solid_picture(8, 6), 1.0});
    const auto shown = [&](ImU32 tint, bool saying, const char* what) {
        clear_text_cells();
        ImDrawData* d = rig.frame();
        const ImDrawList& dl = rig.window_list(d);
        const auto img = images_of(dl, *rig.frames.frame_texture);
        ASSERT_EQ(img.size(), 1u) << what;
        EXPECT_EQ(img[0].tint, tint) << what;
        const bool listed = std::any_of(text_cells().begin(), text_cells().end(),
                                        [&](const TextCell& c) { return c.text == said; });
        EXPECT_EQ(listed, saying) << what;
        if (saying) EXPECT_NEAR(extent_of(dl, grey).width(), text_width(12, said), 2.0f) << what;
        else EXPECT_EQ(vertices_of(dl, grey), 0u) << what;
    };
    const ImU32 dimmed = IM_COL32(64, 64, 64, 255);
    shown(IM_COL32_WHITE, false, "the picture at 1 s");
    rig.edit().edit.playhead = 9 * video_rate;
    rig.tk.now = 10.0;
    shown(IM_COL32_WHITE, false, "asked for 9 s");
    rig.tk.now = 10.2;
    shown(IM_COL32_WHITE, false, "a fifth of a second on");
    rig.tk.now = 10.3;
    shown(dimmed, true, "past a quarter second");
    rig.send(FrameResult{key, solid_picture(8, 6), 1.0});
    shown(dimmed, true, "an answer for 1 s");
    rig.send(FrameResult{key, solid_picture(8, 6), 9.0});
    shown(IM_COL32_WHITE, false, "the answer for 9 s");
}

// In Thai a movie's failure is said in Thai, in the lane, the window's
// picture and its info line; the picture's own failure too.
// The app hosts both windows by their flags: the Video window sized by its
// picture (480 wide, the movie's aspect below a 28-point bar), each drawn
// while its flag is set; the pictures live in the frame cache, so neither
// leaves a state in the registry.
TEST(VideoViewPanel, TheAppHostsTheWindowsByTheirFlags) {
    auto app = make_app(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 1600, 900)));
    ManualThread thread(app->video.frames);
    FakeToolkit tk;
    ImGuiHeadless gui;
    const std::size_t states = app->windows.size();
    const auto drawn = [](const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    };
    // One frame; the windows it drew, Video first.
    const auto frame = [&] {
        gui.new_frame();
        video_panel(*app, tk);
        const std::pair shown{drawn("Video"), drawn("Video Universe")};
        gui.end_frame();
        EXPECT_EQ(app->windows.size(), states);
        return shown;
    };
    EXPECT_EQ(frame(), std::pair(false, false));
    app->ui_state.show_video = true;
    app->ui_state.show_video_universe = true;
    EXPECT_EQ(frame(), std::pair(true, true));
    const ImGuiWindow* video = ImGui::FindWindowByName("Video");
    ASSERT_NE(video, nullptr);
    EXPECT_FLOAT_EQ(video->Size.x, 480.0f);
    EXPECT_NEAR(video->Size.y, 480.0f * 9.0f / 16.0f + 28.0f, 0.5f);
    EXPECT_FALSE(app->windows.contains(video_window_id));
    EXPECT_FALSE(app->windows.contains(video_universe_window_id));
    app->ui_state.show_video = false;
    EXPECT_EQ(frame(), std::pair(false, true));
    app->ui_state.show_video_universe = false;
    EXPECT_EQ(frame(), std::pair(false, false));
}

TEST(VideoViewPanel, MovieFailuresInThai) {
    struct Thai {
        Thai() { set_thread_language(Language::Thai); }
        ~Thai() { set_thread_language(std::nullopt); }
    } thai;
    PanelRig rig(video_session({{0, 10 * video_rate}}));
    rig.ui.show_video = true;
    rig.edit().edit.playhead = video_rate;
    const MovieKey key = movie_key(source_id, "/m/a.mov");
    const ImU32 description = IM_COL32(150, 150, 150, 255);
    const ImU32 picture_text = IM_COL32(170, 170, 170, 255);
    (void)rig.frame();

    const std::string error = "/m/a.mov: No such file or directory";
    const std::string thai_error = translate(error);
    ASSERT_NE(thai_error, error);
    rig.send(InfoResult{key, std::unexpected(error)});
    ImDrawData* d = rig.frame();
    EXPECT_NEAR(extent_of(rig.window_list(d), description).width(), text_width(10.5f, thai_error), 2.0f);
    EXPECT_NEAR(extent_of(rig.window_list(d), picture_text).width(), text_width(12, thai_error), 2.0f);
    rig.lane({0, 100, 1000, 149}, 0, [&](const ImDrawList& dl) {
        EXPECT_NEAR(extent_of(dl, IM_COL32(220, 120, 120, 255)).width(), text_width(10, translate("media offline: " + error)),
                    2.0f);
    });
    EXPECT_EQ(translate("media offline: " + error), translate("media offline") + ": " + thai_error);

    const std::string no_picture = "no picture at that time";
    ASSERT_NE(translate(no_picture), no_picture);
    rig.send(FrameResult{key, std::unexpected(no_picture)});
    d = rig.frame();
    EXPECT_NEAR(extent_of(rig.window_list(d), picture_text).width(), text_width(12, translate(no_picture)), 2.0f);
    EXPECT_GT(std::abs(text_width(12, translate(no_picture)) - text_width(12, no_picture)), 4.0f);

    // A picture's notice of its concealed parts too.
    for (const std::string notice : {"12 of 48 macroblocks were lost and are shown from the nearest picture",
                                     "predicted from a picture with concealed parts"}) {
        auto concealed = std::make_shared<video::Picture>(*solid_picture(8, 8));
        concealed->concealed = notice;
        rig.send(FrameResult{key, video::PictureRef(concealed)});
        clear_text_cells();
        (void)rig.frame();
        const std::string thai = translate(notice);
        ASSERT_NE(thai, notice);
        EXPECT_TRUE(std::any_of(text_cells().begin(), text_cells().end(),
                                [&](const TextCell& c) { return c.text == thai; }))
            << thai;
    }
}

TEST(VideoViewPanel, VideoWindowAspectClampAndBurnIn) {
    PanelRig rig(video_session({{0, 10 * video_rate}}, source(source_id, "/m/a.mov", 10, 1000)));
    rig.ui.show_video = true;
    rig.ui.video_burn_in = true;
    rig.frame();
    rig.send(FrameResult{movie_key(source_id, "/m/a.mov"), solid_picture(4, 4)});
    // 0.01 is drawn as 0.2; the burn-in's box (black at alpha 200) is
    // centred on the picture, with a font of picture height / 12 in 10 … 36.
    const ImU32 box = IM_COL32(0, 0, 0, 200);
    for (auto [height, font] : {std::pair{700.0f, 36.0f}, std::pair{150.0f, 10.0f}}) {
        ImDrawData* d = rig.frame({100, 100}, {400, height});
        const auto img = images_of(rig.window_list(d), *rig.frames.frame_texture);
        ASSERT_EQ(img.size(), 1u);
        EXPECT_NEAR(img[0].box.width() / img[0].box.height(), 0.2, 0.01);
        const PaintedBox b = extent_of(rig.window_list(d), box);
        EXPECT_NEAR(b.height(), ImGui::GetFont()->CalcTextSizeA(font, 1e30f, 0.0f, "0").y + 4.0f, 1.5f) << height;
        EXPECT_NEAR((b.x0 + b.x1) / 2, (img[0].box.x0 + img[0].box.x1) / 2, 0.5f);
        EXPECT_NEAR(b.y1, img[0].box.y1 - 0.6f * font + 2.0f, 1.0f);
    }
}

// ---- the Video Universe window -------------------------------------------------------------------

struct UniverseRig : PanelRig {
    using PanelRig::PanelRig;
    PaintedBox strip;
    // The strip as drawn once the window has settled (its scroll bar comes
    // in the second frame: 64 points do not fit the default 90).
    ImVec2 size{0, 0};
    void find_strip() {
        sized = "Video Universe";
        frame({100, 100}, size);
        ImDrawData* d = frame({100, 100}, size);
        auto r = rects_of(window_list(d), IM_COL32(14, 14, 15, 255));
        ASSERT_EQ(r.size(), 1u);
        strip = r[0];
    }
    void mouse(float x, float y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
    }
};

TEST(VideoViewPanel, UniverseDrawsAtLeastTenSecondsAndThePlayhead) {
    model::Session s = video_session({{video_rate, 2 * video_rate}});
    // Muted clips are drawn in the strip all the same.
    s.track_mut(s.tracks[0].id)->active()->clips.mut()[0].muted = true;
    UniverseRig rig(std::move(s));
    rig.ui.show_video_universe = true;
    rig.edit().edit.playhead = 5 * video_rate;
    rig.find_strip();
    EXPECT_FLOAT_EQ(rig.strip.height(), 64.0f);
    ImDrawData* d = rig.frame();
    const ImDrawList& dl = rig.window_list(d);
    // A 3-second session drawn as 10 s: the playhead at 5 s is in the middle.
    const PaintedBox playhead = extent_of(dl, IM_COL32(240, 240, 240, 255));
    EXPECT_NEAR((playhead.x0 + playhead.x1) / 2, rig.strip.x0 + rig.strip.width() / 2, 0.5f);
    // The clip's box from 1 s to 3 s.
    const auto boxes = rects_of(dl, IM_COL32(30, 30, 34, 255));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].x0, rig.strip.x0 + rig.strip.width() * 0.1f, 0.01f);
    EXPECT_NEAR(boxes[0].x1, rig.strip.x0 + rig.strip.width() * 0.3f, 0.01f);
    EXPECT_FLOAT_EQ(boxes[0].y0, rig.strip.y0 + 4.0f);
    // Thumbnails asked for at the first tile: the clip's start.
    const auto q = rig.thread->queued();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.front().millis, 0);
    EXPECT_EQ(q.front().height, 64u);  // ceil(56 / 16) × 16
}

TEST(VideoViewPanel, UniverseWithAClipFarBeforeZeroAsksOnlyForTilesInTheStrip) {
    model::Session s = video_session({});
    const std::int64_t far = std::int64_t{1} << 62;
    s.track_mut(s.tracks[0].id)->active()->clips.push_back(video_clip(s, -far, far + video_rate, source_id));
    UniverseRig rig(std::move(s));
    rig.ui.show_video_universe = true;
    rig.find_strip();
    EXPECT_LE(rig.frames.thumbnails.size(), static_cast<std::size_t>(rig.strip.width() / 8.0f) + 3);
}

TEST(VideoViewPanel, UniverseClickAndDragLocate) {
    UniverseRig rig(video_session({{0, 40 * video_rate}}));
    rig.ui.show_video_universe = true;
    // The toolkit floors the pointer: a strip of 616 points puts 25 % on a whole point.
    rig.size = {646, 90};
    rig.find_strip();
    ASSERT_FLOAT_EQ(rig.strip.width(), 616.0f);
    const float y = rig.strip.y0 + 30.0f;
    // A click at 25 % of a 40-second session: 10 s.
    rig.mouse(rig.strip.x0 + rig.strip.width() * 0.25f, y, false);
    rig.frame();
    rig.mouse(rig.strip.x0 + rig.strip.width() * 0.25f, y, true);
    rig.frame();
    const Json at{{"start", 10 * video_rate}, {"end", 10 * video_rate}};
    EXPECT_EQ(rig.sink.sent, (std::vector<RecordingSink::Sent>{
                                 {"transport.locate", Json{{"at", 10 * video_rate}}, {}, false},
                                 {"edit.select", at, {}, false}}));
    EXPECT_EQ(rig.session().edit.playhead, 10 * video_rate);
    EXPECT_EQ(rig.session().edit.selection, (model::Range{10 * video_rate, 10 * video_rate}));
    // Dragged past either end: clamped to the total length and to 0.
    rig.mouse(rig.strip.x1 + 300.0f, y, true);
    rig.frame();
    EXPECT_EQ(rig.session().edit.playhead, 40 * video_rate);
    rig.mouse(rig.strip.x0 - 300.0f, y, true);
    rig.frame();
    EXPECT_EQ(rig.session().edit.playhead, 0);
    EXPECT_EQ(rig.session().edit.selection, (model::Range{0, 0}));
    rig.mouse(0, 0, false);
    rig.frame();
}

TEST(VideoViewPanel, UniverseWithoutAVideoTrackSaysSo) {
    model::Session s;
    s.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "A1");
    UniverseRig rig(std::move(s));
    rig.ui.show_video_universe = true;
    rig.find_strip();
    ImDrawData* d = rig.frame();
    EXPECT_GT(vertices_of(rig.window_list(d), IM_COL32(150, 150, 150, 255)), 0u);
    EXPECT_EQ(vertices_of(rig.window_list(d), IM_COL32(240, 240, 240, 255)), 0u);
    // Clicks do nothing there.
    rig.mouse(rig.strip.x0 + 50.0f, rig.strip.y0 + 10.0f, false);
    rig.frame();
    rig.mouse(rig.strip.x0 + 50.0f, rig.strip.y0 + 10.0f, true);
    rig.frame();
    EXPECT_TRUE(rig.sink.sent.empty());
    EXPECT_EQ(rig.session().edit.playhead, 0);
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
