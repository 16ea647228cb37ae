// VideoFrameCache on the interface side, with the test standing in for the
// decode thread.

#include <gtest/gtest.h>

#include "video_support.hpp"

namespace wavelark::desktop_ui::test {
namespace {

// A movie key joins the source id with a hash of the path, so a difference in either one separates
// two movies in the cache.
const MovieKey movie_a = movie_key(5, "/m/a.mov");
const MovieKey movie_b = movie_key(6, "/m/b.mov");

TEST(VideoViewKeys, HashAndDebugForms) {
    // SipHash-1-3 with zero keys over "/m/a.mov" and 0xFF.
    EXPECT_EQ(movie_a.path_hash, 16698032709733066081ULL);
    EXPECT_EQ(debug_form(SourceId{5}), "SourceId(5)");
    EXPECT_EQ(debug_form(MovieKey{SourceId{5}, 1234}), "MovieKey(SourceId(5), 1234)");
    EXPECT_EQ(debug_form(ThumbKey{MovieKey{SourceId{5}, 1234}, 1500, 48}), "(MovieKey(SourceId(5), 1234), 1500, 48)");
    // One path under two ids is two movies; a relinked path is a new movie.
    EXPECT_NE(movie_key(5, "/m/a.mov"), movie_key(7, "/m/a.mov"));
    EXPECT_NE(movie_key(5, "/m/a.mov"), movie_key(5, "/m/a2.mov"));
    EXPECT_EQ(movie_key(5, "/m/a.mov"), movie_a);
}

TEST(VideoViewCache, FrameRequestsWithinAQuarterFrameAreSentOnce) {
    FakeToolkit tk;
    ManualCache m;
    // Looks at the waiting frame and takes it out of the queue, so the next call sees only what
    // was sent since. wait_next() is called only when a frame waits, and it hands out that frame
    // before any thumbnail.
    auto taken = [&] {
        auto f = m.queue->waiting_frame();
        if (f) (void)m.queue->wait_next();
        return f;
    };
    // 25 fps: a quarter frame is 10 ms.
    m.cache.request(tk, movie_a, "/m/a.mov", 1.000, 25.0);
    ASSERT_TRUE(taken());
    // 9 ms from the request at 1.000 is under the 10 ms limit, so nothing is sent.
    m.cache.request(tk, movie_a, "/m/a.mov", 1.009, 25.0);
    EXPECT_FALSE(taken());
    // The distance counts from the last request that was sent, not from the last one asked for.
    // 1.010 is 10 ms from 1.000 and goes out, though it is only 1 ms from the suppressed 1.009.
    m.cache.request(tk, movie_a, "/m/a.mov", 1.010, 25.0);
    auto third = taken();
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(third->seconds, 1.010);
    // Another movie at the same time is another request; NaN counts as 0.
    m.cache.request(tk, movie_b, "/m/b.mov", 1.010, 25.0);
    EXPECT_TRUE(taken());
    m.cache.request(tk, movie_b, "/m/b.mov", std::nan(""), 25.0);
    EXPECT_TRUE(taken());
    // The NaN request was remembered as time 0, so asking for 0.0 now is a repeat.
    m.cache.request(tk, movie_b, "/m/b.mov", 0.0, 25.0);
    EXPECT_FALSE(taken());
    // Six requests, sent or suppressed, started the decode side once.
    EXPECT_EQ(m.starts, 1);
}

TEST(VideoViewCache, ANewerFrameRequestReplacesTheWaitingOne) {
    FakeToolkit tk;
    ManualCache m;
    m.cache.request(tk, movie_a, "/m/a.mov", 1.0, 25.0);
    // The queue has one place for a frame: the request for 1.0 is gone, and only 2.0 will be
    // decoded.
    m.cache.request(tk, movie_a, "/m/a.mov", 2.0, 25.0);
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 0.5, 48);
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 0.7, 48);
    // The frame goes first, then the newest thumbnail.
    auto first = m.queue->wait_next();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(std::get<FrameRequest>(*first).seconds, 2.0);
    auto second = m.queue->wait_next();
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<ThumbnailRequest>(*second).thumb.millis, 700);
    // Closed: nothing more, even with a request waiting.
    m.queue->close();
    // The thumbnail for 0.5 s was still queued when the queue closed, and it is not handed out.
    EXPECT_FALSE(m.queue->wait_next());
}

TEST(VideoViewCache, ThumbnailLifecycle) {
    FakeToolkit tk;
    ManualCache m;
    EXPECT_FALSE(m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.5004, 48));
    ASSERT_EQ(m.queue->waiting_thumbnails().size(), 1u);
    // The key holds rounded milliseconds. 1.5004 s gives 1500, and so does 1.4996 s below, where
    // cutting off would give 1499 and count as a different thumbnail.
    const ThumbKey key{movie_a, 1500, 48};
    EXPECT_EQ(m.queue->waiting_thumbnails()[0].thumb, key);
    // Pending: nothing returned, nothing sent.
    EXPECT_FALSE(m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.4996, 48));
    EXPECT_EQ(m.queue->waiting_thumbnails().size(), 1u);

    (void)m.queue->wait_next();
    // A result sent here has no effect until update() takes it in on the interface side, where the
    // toolkit can make the texture.
    m.results->send(ThumbnailResult{key, solid_picture(4, 3)});
    m.cache.update(tk);
    const auto ready = m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.5, 48);
    ASSERT_TRUE(ready);
    const auto& tex = tk.textures.at(*ready);
    EXPECT_EQ(tex.name, "video-thumb-" + debug_form(key));
    EXPECT_EQ(tex.width, 4u);
    EXPECT_EQ(tex.height, 3u);
    EXPECT_TRUE(tex.options.linear);
    EXPECT_TRUE(tex.options.clamp);
    EXPECT_FALSE(tex.options.mipmaps);

    // A later result for the same key decides the entry and frees the old texture.
    m.results->send(ThumbnailResult{key, std::unexpected(std::string("decode failed"))});
    m.cache.update(tk);
    // The freed entry can still be looked up by its id, because the fake toolkit marks textures as
    // freed and keeps them.
    EXPECT_TRUE(tk.textures.at(*ready).freed);
    EXPECT_TRUE(std::holds_alternative<ThumbFailed>(m.cache.thumbnails.at(key)));
    // Failed: nothing, forever, and nothing sent.
    tk.now += 100.0;
    m.cache.update(tk);
    EXPECT_FALSE(m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.5, 48));
    EXPECT_TRUE(m.queue->waiting_thumbnails().empty());
}

TEST(VideoViewCache, The97thThumbnailDropsTheOldestWhichIsAskedForAgainLater) {
    FakeToolkit tk;
    ManualCache m;
    // Requests for 0 to 96 s meet a queue with 96 places. The one for 0 s falls out, which leaves
    // 1000 ms at the front.
    for (int i = 0; i < 97; ++i) m.cache.thumbnail(tk, movie_a, "/m/a.mov", i, 48);
    const auto waiting = m.queue->waiting_thumbnails();
    ASSERT_EQ(waiting.size(), 96u);
    EXPECT_EQ(waiting.front().thumb.millis, 1000);
    const ThumbKey dropped{movie_a, 0, 48};
    // The cache entry outlives its place in the queue. It stays pending with no work behind it
    // until update() prunes it by age.
    EXPECT_TRUE(std::holds_alternative<ThumbPending>(m.cache.thumbnails.at(dropped)));

    // Not yet 2 s old: kept.
    tk.now = 2.0;
    m.cache.update(tk);
    EXPECT_TRUE(m.cache.thumbnails.contains(dropped));
    // Older than 2 s and no longer queued: pruned; the queued ones stay.
    tk.now = 2.01;
    m.cache.update(tk);
    EXPECT_FALSE(m.cache.thumbnails.contains(dropped));
    EXPECT_EQ(m.cache.thumbnails.size(), 96u);
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 0.0, 48);
    EXPECT_EQ(m.queue->waiting_thumbnails().back().thumb, dropped);
}

TEST(VideoViewCache, CleanUpAt600RemovesEveryEntryThatIsNotPending) {
    FakeToolkit tk;
    ManualCache m;
    // The remainder by 3 splits the 600 entries into 200 pending, 200 with a texture and 200
    // failed.
    for (int i = 0; i < 600; ++i) {
        m.cache.thumbnail(tk, movie_a, "/m/a.mov", i, 16);
        if (i % 3 == 0) continue;  // stays Pending
        const ThumbKey key{movie_a, i * 1000, 16};
        if (i % 3 == 1) m.results->send(ThumbnailResult{key, solid_picture(2, 2)});
        else m.results->send(ThumbnailResult{key, std::unexpected(std::string("x"))});
    }
    // The clock has not moved, so pending entries that fell out of the queue are not yet old
    // enough to be pruned.
    m.cache.update(tk);
    ASSERT_EQ(m.cache.thumbnails.size(), 600u);
    EXPECT_EQ(tk.live_textures(), 200u);
    // Asking for a new key with 600 entries present triggers the clean-up. The 400 ready and
    // failed entries go, the 200 textures are freed, and the 200 pending ones plus the new one
    // make 201.
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1000.0, 16);
    EXPECT_EQ(m.cache.thumbnails.size(), 201u);
    EXPECT_EQ(tk.live_textures(), 0u);
}

TEST(VideoViewCache, FrameTextureIsReplacedInPlaceAndErrorsAreKeptPerMovie) {
    FakeToolkit tk;
    ManualCache m;
    m.cache.request(tk, movie_a, "/m/a.mov", 0.0, 25.0);
    // The picture's notice of its concealed parts goes with it.
    auto concealed = std::make_shared<video::Picture>(*solid_picture(8, 6));
    concealed->concealed = "predicted from a picture with concealed parts";
    m.results->send(FrameResult{movie_a, video::PictureRef(concealed)});
    m.cache.update(tk);
    EXPECT_EQ(m.cache.shown_concealed, "predicted from a picture with concealed parts");
    // A picture without a notice clears the one shown before.
    m.results->send(FrameResult{movie_a, solid_picture(8, 6)});
    m.cache.update(tk);
    EXPECT_EQ(m.cache.shown_concealed, "");
    ASSERT_TRUE(m.cache.frame_texture);
    const TextureId frame = *m.cache.frame_texture;
    EXPECT_EQ(tk.textures.at(frame).name, "video-frame");
    EXPECT_EQ(m.cache.shown_movie, movie_a);

    m.results->send(FrameResult{movie_a, std::unexpected(std::string("no picture at that time"))});
    m.cache.update(tk);
    ASSERT_TRUE(m.cache.last_frame_error);
    EXPECT_EQ(m.cache.last_frame_error->first, movie_a);
    EXPECT_EQ(m.cache.last_frame_error->second, "no picture at that time");
    // An error leaves the last good picture and its movie on show.
    EXPECT_EQ(m.cache.shown_movie, movie_a);

    // A picture whose bytes do not match its size is 1 × 1 opaque black.
    auto bad = std::make_shared<video::Picture>();
    bad->width = 8;
    bad->height = 6;
    // 10 bytes cannot cover 8 × 6 = 48 pixels, so the size and the bytes disagree.
    bad->pixels.assign(10, 255);
    m.results->send(FrameResult{movie_b, bad});
    m.cache.update(tk);
    EXPECT_EQ(m.cache.frame_texture, frame);
    const auto& tex = tk.textures.at(frame);
    // The first picture created the texture, the second and the mismatched one replaced it, and
    // the error in between did not touch it.
    EXPECT_EQ(tex.replaced, 2);
    EXPECT_EQ(tex.width, 1u);
    EXPECT_EQ(tex.height, 1u);
    EXPECT_EQ(tex.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(m.cache.shown_movie, movie_b);
    // A picture that arrives clears the stored error, although the error belonged to the other
    // movie.
    EXPECT_FALSE(m.cache.last_frame_error);
    EXPECT_EQ(tk.textures.size(), 1u);
}

TEST(VideoViewCache, InfosAndAMovieThatOpensAfterFailing) {
    FakeToolkit tk;
    ManualCache m;
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.0, 32);
    m.results->send(InfoResult{movie_a, std::unexpected(std::string("/m/a.mov: No such file or directory"))});
    m.results->send(ThumbnailResult{ThumbKey{movie_a, 1000, 32}, std::unexpected(std::string("movie offline"))});
    m.cache.update(tk);
    ASSERT_TRUE(m.cache.open_error(movie_a));
    EXPECT_EQ(*m.cache.open_error(movie_a), "/m/a.mov: No such file or directory");
    EXPECT_FALSE(m.cache.info(movie_a));

    video::MovieInfo info;
    info.width = 1920;
    info.height = 1080;
    // The same key now gets a successful result: it takes the place of the open error and also
    // drops the entries that failed with "movie offline".
    m.results->send(InfoResult{movie_a, info});
    m.cache.update(tk);
    ASSERT_TRUE(m.cache.info(movie_a));
    EXPECT_DOUBLE_EQ(movie_aspect(*m.cache.info(movie_a)), 16.0 / 9.0);
    // Its "movie offline" thumbnails are asked for again.
    EXPECT_FALSE(m.cache.thumbnails.contains(ThumbKey{movie_a, 1000, 32}));
    (void)m.queue->wait_next();
    // The first request was taken out of the queue just before, so the single one waiting
    // afterwards is the new one.
    m.cache.thumbnail(tk, movie_a, "/m/a.mov", 1.0, 32);
    EXPECT_EQ(m.queue->waiting_thumbnails().size(), 1u);
}

TEST(VideoViewCache, WithoutAThreadNothingIsSentAndThumbnailsStayPending) {
    FakeToolkit tk;
    int starts = 0;
    // This starter reports failure by returning no handle. The cache remembers it in spawn_failed
    // and does not try again, so starts is still 1 after two requests.
    VideoFrameCache cache([&](ToolkitContext&) -> std::optional<DecodeThreadHandle> {
        ++starts;
        return std::nullopt;
    });
    cache.request(tk, movie_a, "/m/a.mov", 0.0, 25.0);
    EXPECT_TRUE(cache.spawn_failed);
    EXPECT_FALSE(cache.thumbnail(tk, movie_a, "/m/a.mov", 1.0, 48));
    // 10 s is well past the 2 s age limit, yet the entry stays pending when there is no thread.
    tk.now = 10.0;
    cache.update(tk);
    EXPECT_TRUE(std::holds_alternative<ThumbPending>(cache.thumbnails.at(ThumbKey{movie_a, 1000, 48})));
    EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
