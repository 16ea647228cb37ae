// The decode thread's side on movies made by ffmpeg, and the thread itself.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "video_support.hpp"

namespace wavelark::desktop_ui::test {
namespace {

namespace fs = std::filesystem;

// The results of one request, sorted by kind. picture stays empty if no frame or thumbnail result
// came, and otherwise holds either the picture or its error text.
struct Decoded {
    std::vector<InfoResult> infos;
    std::optional<PictureOrError> picture;
};

// Takes the vector by value so that the results can be moved out. Frame and thumbnail results both
// land in picture, and a second one would overwrite the first.
Decoded split(std::vector<VideoResult> results) {
    Decoded d;
    for (VideoResult& r : results) {
        if (auto* i = std::get_if<InfoResult>(&r)) d.infos.push_back(std::move(*i));
        else if (auto* f = std::get_if<FrameResult>(&r)) d.picture = std::move(f->picture);
        else d.picture = std::move(std::get<ThumbnailResult>(r).picture);
    }
    return d;
}

Decoded frame_at(MovieCache& cache, const MovieKey& key, const std::string& path, double seconds) {
    return split(decode_video_request(cache, FrameRequest{path, key, seconds}));
}

Decoded thumb_at(MovieCache& cache, const MovieKey& key, const std::string& path, double seconds,
                 std::uint32_t height) {
    // The key's milliseconds come from cutting off, not rounding: 0.4 s gives 400.
    const ThumbKey tk{key, static_cast<std::int64_t>(seconds * 1000), height};
    return split(decode_video_request(cache, ThumbnailRequest{path, key, seconds, tk, height}));
}

// A folder of its own per test, removed afterwards.
struct TempDir {
    // Process id and test name keep parallel runs apart. The name is read from the running test,
    // so a TempDir can be created only inside one.
    fs::path path = fs::temp_directory_path() / ("wavelark-video-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, and an exception from a
        // destructor would end the program.
        fs::remove_all(path, ec);
    }
};

class VideoViewDecode : public ::testing::TestWithParam<FixtureMovie> {};

TEST_P(VideoViewDecode, FramesAndThumbnailsOfAMovie) {
    const std::string path = fixture_movie(GetParam()).string();
    MovieCache cache;
    const MovieKey key = movie_key(1, path);

    // The first request for a movie opens it, which is why it brings one Info result as well as
    // the picture.
    Decoded first = frame_at(cache, key, path, 0.0);
    ASSERT_EQ(first.infos.size(), 1u);
    ASSERT_TRUE(first.infos[0].info) << first.infos[0].info.error();
    const video::MovieInfo info = *first.infos[0].info;
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    ASSERT_TRUE(first.picture && *first.picture) << (first.picture ? first.picture->error() : "");
    EXPECT_EQ((**first.picture)->display_index, 0u);
    EXPECT_EQ((**first.picture)->width, 64u);

    // Later requests reuse the open movie and send no Info.
    Decoded later = frame_at(cache, key, path, 0.5);
    EXPECT_TRUE(later.infos.empty());
    ASSERT_TRUE(later.picture && *later.picture);
    EXPECT_EQ((**later.picture)->display_index, 12u);

    // The end is exclusive: a time equal to the duration has no picture. Negative, NaN and
    // infinite times give the same text instead of being moved into range.
    for (double bad : {info.duration, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        Decoded past = frame_at(cache, key, path, bad);
        ASSERT_TRUE(past.picture);
        ASSERT_FALSE(*past.picture) << bad;
        EXPECT_EQ(past.picture->error(), "no picture at that time");
    }
    // Negative zero equals zero and must not be refused as a negative time.
    Decoded zero = frame_at(cache, key, path, -0.0);
    ASSERT_TRUE(zero.picture && *zero.picture);

    Decoded thumb = thumb_at(cache, key, path, 0.4, 16);
    ASSERT_TRUE(thumb.picture && *thumb.picture) << thumb.picture->error();
    EXPECT_EQ((**thumb.picture)->height, 16u);
}

// The lambda supplies the name suffix of each instance, which must be unique and not empty. A new
// fixture movie therefore needs its own case here.
INSTANTIATE_TEST_SUITE_P(VideoView, VideoViewDecode,
                         ::testing::Values(FixtureMovie::ProRes, FixtureMovie::MotionJpeg, FixtureMovie::H264),
                         [](const auto& info) {
                             switch (info.param) {
                                 case FixtureMovie::ProRes: return std::string("ProRes");
                                 case FixtureMovie::MotionJpeg: return std::string("MotionJpeg");
                                 case FixtureMovie::H264: return std::string("H264");
                             }
                             return std::string();
                         });

TEST(VideoViewMovieCache, AMissingFileIsOfflineUntilRetriedTwoSecondsLater) {
    TempDir dir;
    const std::string path = (dir.path / "later.mov").string();
    MovieCache cache;
    double now = 100.0;
    // The cache reads the time from the local variable, so the test crosses the 2 s limit without
    // sleeping.
    cache.clock = [&] { return now; };
    const MovieKey key = movie_key(3, path);

    Decoded missing = frame_at(cache, key, path, 0.0);
    ASSERT_EQ(missing.infos.size(), 1u);
    ASSERT_FALSE(missing.infos[0].info);
    EXPECT_EQ(missing.infos[0].info.error(), path + ": No such file or directory");
    // The reason for the failure travels once, in the Info result. The picture itself carries just
    // the short text.
    EXPECT_EQ(missing.picture->error(), "movie offline");

    // The file appears; within 2 s of the failure it is not looked at again.
    fs::copy_file(fixture_movie(FixtureMovie::MotionJpeg), path);
    // 1.9 s after the failure the cache answers from memory. The empty infos show that no open was
    // tried, and a thumbnail request is held back just like a frame request.
    now = 101.9;
    Decoded again = thumb_at(cache, key, path, 0.0, 16);
    EXPECT_TRUE(again.infos.empty());
    EXPECT_EQ(again.picture->error(), "movie offline");

    // Exactly 2.0 s is enough for a retry, which sends an Info again, this time with the movie's
    // data.
    now = 102.0;
    Decoded retried = frame_at(cache, key, path, 0.0);
    ASSERT_EQ(retried.infos.size(), 1u);
    EXPECT_TRUE(retried.infos[0].info);
    ASSERT_TRUE(retried.picture && *retried.picture);
}

TEST(VideoViewMovieCache, OnlyRegularFilesAreOpened) {
    TempDir dir;
    const std::string fifo = (dir.path / "pipe.mov").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MovieCache cache;
    // Opening the FIFO would block here for good.
    Decoded d = frame_at(cache, movie_key(1, fifo), fifo, 0.0);
    ASSERT_EQ(d.infos.size(), 1u);
    EXPECT_EQ(d.infos[0].info.error(), fifo + ": not a regular file");
    EXPECT_EQ(d.picture->error(), "movie offline");

    const std::string folder = dir.path.string();
    // A folder is refused with the same words as the FIFO.
    Decoded f = thumb_at(cache, movie_key(2, folder), folder, 0.0, 16);
    EXPECT_EQ(f.infos[0].info.error(), folder + ": not a regular file");

    // A file that is no movie gives the movie reader's text.
    const std::string text = (dir.path / "notes.mov").string();
    std::FILE* out = std::fopen(text.c_str(), "wb");
    std::fputs("not a movie at all", out);
    std::fclose(out);
    Decoded n = frame_at(cache, movie_key(3, text), text, 0.0);
    ASSERT_FALSE(n.infos[0].info);
    // The text comes from the movie reader, so the test asks only that there is one.
    EXPECT_FALSE(n.infos[0].info.error().empty());
    EXPECT_EQ(n.picture->error(), "movie offline");
}

TEST(VideoViewMovieCache, NinthMovieDropsTheEightAndOnePathUnderTwoIdsOpensTwice) {
    const std::string path = fixture_movie(FixtureMovie::ProRes).string();
    MovieCache cache;
    // One path under eight ids gives eight keys, so each round opens the file anew and sends its
    // own Info.
    for (std::uint64_t id = 1; id <= 8; ++id) {
        Decoded d = thumb_at(cache, movie_key(id, path), path, 0.0, 16);
        EXPECT_EQ(d.infos.size(), 1u) << id;
    }
    EXPECT_EQ(cache.movies.size(), 8u);
    Decoded ninth = thumb_at(cache, movie_key(9, path), path, 0.0, 16);
    EXPECT_EQ(ninth.infos.size(), 1u);
    // The cache does not drop just the oldest movie: at the ninth it is emptied, and only the new
    // one remains.
    EXPECT_EQ(cache.movies.size(), 1u);
    // The first is opened again.
    EXPECT_EQ(thumb_at(cache, movie_key(1, path), path, 0.0, 16).infos.size(), 1u);
}

// Waits (without timing anything) until the cache holds what is wanted; 60 s
// bound a failure only.
template <class Pred>
bool pump_until(VideoFrameCache& cache, FakeToolkit& tk, Pred done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound) {
        cache.update(tk);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(VideoViewThread, DecodesThroughTheThreadAndJoinsItOnDrop) {
    const std::string path = fixture_movie(FixtureMovie::MotionJpeg).string();
    FakeToolkit tk;
    const MovieKey key = movie_key(4, path);
    // Watches the repaint counter without owning it, so use_count() at the end shows who still
    // holds it.
    std::weak_ptr<std::atomic<int>> repaint_count = tk.repaints;
    {
        auto cache = std::make_unique<VideoFrameCache>();
        cache->request(tk, key, path, 0.2, 25.0);
        EXPECT_FALSE(cache->thumbnail(tk, key, path, 0.4, 16));
        const bool done = pump_until(*cache, tk, [&] {
            // Asking for the thumbnail again is how readiness is tested. While the entry is
            // pending this sends no second request.
            return cache->frame_texture && cache->thumbnail(tk, key, path, 0.4, 16).has_value();
        });
        ASSERT_TRUE(done);
        ASSERT_TRUE(cache->info(key));
        EXPECT_EQ(cache->info(key)->width, 64u);
        EXPECT_EQ(tk.textures.at(*cache->frame_texture).width, 64u);
        // One repaint at least for the frame and one for the thumbnail. The counter is atomic
        // because the decode thread raises it.
        EXPECT_GE(tk.repaints->load(), 2);

        // A missing file and a time past the end come back as texts.
        const MovieKey gone = movie_key(5, "/nonexistent/gone.mov");
        cache->request(tk, gone, "/nonexistent/gone.mov", 0.0, 25.0);
        ASSERT_TRUE(pump_until(*cache, tk, [&] { return cache->last_frame_error.has_value(); }));
        EXPECT_EQ(cache->last_frame_error->second, "movie offline");
        ASSERT_TRUE(cache->open_error(gone));
        EXPECT_EQ(*cache->open_error(gone), "/nonexistent/gone.mov: No such file or directory");

        cache->request(tk, key, path, 5.0, 25.0);
        // The error for the missing file may still be stored, so the wait checks whose error it is
        // and not merely that there is one.
        ASSERT_TRUE(pump_until(*cache, tk, [&] {
            return cache->last_frame_error && cache->last_frame_error->first == key;
        }));
        EXPECT_EQ(cache->last_frame_error->second, "no picture at that time");
        EXPECT_EQ(cache->shown_movie, key);

        // Dropped with work still queued: the thread is joined, so nothing
        // of it (its repaint request among it) is left behind.
        for (int i = 0; i < 50; ++i) cache->thumbnail(tk, key, path, i * 0.02, 32);
    }
    // The remaining owner is tk. A thread still running after the cache is destroyed would hold
    // its own reference and raise the count.
    EXPECT_EQ(repaint_count.use_count(), 1);
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
