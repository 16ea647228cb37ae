/*
 * Checks how movies are opened, described and turned into pictures and thumbnails, by loading
 * fixture files whole into memory and comparing results with fixed values or reference pixels.
 * Each test opens movies of its own, so cached pictures and decode counts do not carry over
 * between tests. Cost is checked as well as content: decode_count() is read before and after a
 * request, and one H.264 test counts how often its decoder factory is called. The fake H.264
 * decoder ignores the sample bytes and writes the tag into the luma, so one pixel tells which
 * sample a returned picture came from.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"
#include "wavelark/video/movie.hpp"

namespace wavelark::video {
namespace {

using testing::fixture;
using testing::read_all;

// The bytes are held through a shared pointer, so the source can outlive this call. A file that
// cannot be opened reads as an empty vector and shows up later as a failure to open the movie.
std::shared_ptr<const ByteSource> memory(const std::filesystem::path& path) {
    return std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(read_all(path)));
}

TEST(Movie, prores_description_and_every_picture_like_ffmpeg) {
    const auto path = fixture("movie_prores.mov");
    const auto rgba = fixture("movie_prores.rgba");
    auto movie = Movie::open(memory(path));
    ASSERT_TRUE(movie) << movie.error().message();
    const MovieInfo& info = movie->info();
    EXPECT_EQ(info.codec, "prores");
    EXPECT_EQ(info.codec_detail, "Apple ProRes 422");
    EXPECT_TRUE(info.decodable);
    EXPECT_FALSE(info.has_audio);
    EXPECT_TRUE(info.quicktime);
    EXPECT_EQ(info.frame_count, 12u);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_DOUBLE_EQ(info.frame_rate, 25.0);
    EXPECT_NEAR(info.duration, 0.48, 1e-9);

    const auto reference = read_all(rgba);
    // 64 × 48 pixels of 4 bytes are 12288 bytes a picture. The reference holds the 12 pictures
    // back to back in display order, so picture k starts at k * 12288.
    const std::size_t frame_bytes = 64 * 48 * 4;
    ASSERT_EQ(reference.size(), 12 * frame_bytes);
    // Any picture costs exactly one sample, in any order.
    for (const std::uint64_t k : {7u, 0u, 11u, 3u}) {
        const std::uint64_t before = movie->decode_count();
        auto picture = movie->picture_at_index(k);
        ASSERT_TRUE(picture) << picture.error().message();
        EXPECT_EQ(movie->decode_count(), before + 1);
        EXPECT_EQ((*picture)->display_index, k);
        EXPECT_NEAR((*picture)->time, 0.04 * static_cast<double>(k), 1e-9);
        double error = 0;
        for (std::size_t i = 0; i < frame_bytes; ++i) {
            // Converting to double before subtracting keeps the sign of the difference, and the
            // square then counts errors both ways.
            const double d = double((*picture)->pixels[i]) - reference[k * frame_bytes + i];
            error += d * d;
        }
        const double mse = error / frame_bytes;
        // Identical pictures give an error of 0, which cannot be divided by, so 200 dB takes its
        // place. The 30 dB floor allows a mean squared error of about 65, or roughly 8 levels per
        // sample.
        EXPECT_GE(mse == 0 ? 200.0 : 10 * std::log10(255.0 * 255.0 / mse), 30.0) << k;
    }
    // The last 12 stay: asking again decodes nothing.
    const std::uint64_t before = movie->decode_count();
    // Picture 7 was the first of the four asked for above, so it is the oldest one held and would
    // be the first to go if fewer were kept.
    EXPECT_TRUE(movie->picture_at_index(7));
    EXPECT_EQ(movie->decode_count(), before);
    // Indices run from 0 to 11, so 12 is the first one past the end.
    EXPECT_EQ(movie->picture_at_index(12).error().message(), "no picture at that time");
}

TEST(Movie, times_and_thumbnail_sizes) {
    const auto path = fixture("movie_prores.mov");
    auto movie = Movie::open(memory(path));
    ASSERT_TRUE(movie);
    // A time slightly short of a picture's start still counts as that picture: 50 ns before 0.04 s
    // gives picture 1, while 200 ns before it gives picture 0. This absorbs rounding in times
    // worked out as index / rate.
    EXPECT_EQ(movie->display_index_at(0.04 - 5e-8), 1u);
    EXPECT_EQ(movie->display_index_at(0.04 - 2e-7), 0u);
    // The index lookup clamps negative times to the first picture, whereas picture_at below
    // refuses them.
    EXPECT_EQ(movie->display_index_at(-1.0), 0u);
    const double duration = movie->info().duration;
    // Valid times run from 0 up to but not including the duration. NaN is in the list because each
    // ordered comparison with it is false, so a range check written the wrong way round would let
    // it through.
    for (const double bad : {duration, -1e-9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(movie->picture_at(bad, 100).error().message(), "no picture at that time") << bad;
    }
    // Negative zero compares equal to zero, so it has to pass where -1e-9 is refused.
    auto first = movie->picture_at(-0.0, 48);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->display_index, 0u);

    // Width follows the clamped height at the movie's 64:48 shape. Asking for 2 gives height 4 and
    // width 64 * 4 / 48 = 5.33, cut to 5; asking for 24 gives 32 × 24.
    struct Size { std::uint32_t asked, width, height; };
    // Never enlarged; heights clamp to 4..1080.
    for (const Size s : {Size{1080, 64, 48}, Size{2000, 64, 48}, Size{2, 5, 4}, Size{24, 32, 24}}) {
        // 0.1 s lies in picture 2, which is shown from 0.08 to 0.12 s.
        auto thumb = movie->picture_at(0.1, s.asked);
        ASSERT_TRUE(thumb);
        EXPECT_EQ((*thumb)->width, s.width) << s.asked;
        EXPECT_EQ((*thumb)->height, s.height) << s.asked;
        EXPECT_EQ((*thumb)->pixels.size(), std::size_t{s.width} * s.height * 4);
        EXPECT_EQ((*thumb)->display_index, 2u);
    }
    // The last size asked for in the loop was 24, and 0.11 s is still inside picture 2, so the
    // next request repeats that one under another time.
    const std::uint64_t before = movie->decode_count();
    EXPECT_TRUE(movie->picture_at(0.11, 24));  // same picture, same height: cached
    EXPECT_EQ(movie->decode_count(), before);
}

TEST(Movie, motion_jpeg_decodes_and_refused_codecs_open) {
    for (const std::string tag : {"jpeg", "mjpa"}) {
        const auto path = fixture("movie_" + tag + ".mov");
        auto movie = Movie::open(memory(path));
        ASSERT_TRUE(movie) << movie.error().message();
        EXPECT_EQ(movie->info().codec, "mjpeg");
        EXPECT_EQ(movie->info().codec_detail, "Motion JPEG");
        auto picture = movie->picture_at_index(2);
        ASSERT_TRUE(picture) << picture.error().message();
        EXPECT_EQ((*picture)->width, 64u);
    }

    const auto hevc = fixture("movie_hevc.mp4");
    auto movie = Movie::open(memory(hevc));
    ASSERT_TRUE(movie) << movie.error().message();
    EXPECT_EQ(movie->info().codec, "hevc");
    EXPECT_EQ(movie->info().codec_detail, "HEVC");
    // An unsupported codec does not stop the movie from opening. The caller learns of it from this
    // flag, and both ways of asking for a picture give the same refusal.
    EXPECT_FALSE(movie->info().decodable);
    const std::string refusal = "unsupported: hevc pictures are not supported yet (H.264, ProRes and Motion JPEG are)";
    EXPECT_EQ(movie->picture_at_index(0).error().message(), refusal);
    EXPECT_EQ(movie->picture_at(0.0, 64).error().message(), refusal);

    // A sample description of no known codec is named by its entry type.
    auto mpeg4 = Movie::open(memory(fixture("movie_mpeg4.mp4")));
    ASSERT_TRUE(mpeg4) << mpeg4.error().message();
    EXPECT_EQ(mpeg4->info().codec, "unknown");
    EXPECT_EQ(mpeg4->picture_at_index(0).error().message(),
              "unsupported: MPEG-4 Part 2 'mp4v' pictures are not supported yet (H.264, ProRes and Motion JPEG are)");

    const auto high10 = fixture("movie_high10.mp4");
    // A factory is supplied here so that the refusal cannot be put down to having no decoder. The
    // message expected below names the profile and not the factory's own error text.
    auto ten = Movie::open(memory(high10), [](std::span<const std::uint8_t>) {
        return std::expected<std::unique_ptr<H264Decoding>, std::string>(std::unexpected(std::string("unused")));
    });
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->info().codec_detail, "H.264 High 10");
    EXPECT_FALSE(ten->info().decodable);
    EXPECT_EQ(ten->picture_at_index(0).error().message(),
              "unsupported: H.264 High 10 (only 8-bit 4:2:0 H.264 is supported)");
}

// A Motion JPEG thumbnail is decoded at a reduced size (the JPEG library's
// scaled transform) and then reduced to the thumbnail's size: the size the
// full picture's reduction has, within 5 levels (of 255) of its samples on
// average, and fewer than 1 in 12 samples more than 32 levels apart. The
// scaled transform averages whole blocks where the reduction samples at
// most 4 × 4 pixels of each footprint, so the two part on fine detail (the
// test pattern's text and sharp edges).
TEST(Movie, motion_jpeg_thumbnails_decode_reduced_close_to_the_full_picture_reduced) {
    auto movie = Movie::open(memory(fixture("movie_jpeg_640.mov")));
    ASSERT_TRUE(movie) << movie.error().message();
    auto full = movie->picture_at_index(1);
    ASSERT_TRUE(full) << full.error().message();
    ASSERT_EQ((*full)->width, 640u);
    const auto& source = (*full)->pixels;
    struct Case {
        std::uint32_t height, width_then, height_then;
    };
    for (const Case c : {Case{48, 64, 48}, Case{96, 128, 96}, Case{144, 192, 144}, Case{240, 320, 240}, Case{480, 640, 480}}) {
        SCOPED_TRACE(c.height);
        // A movie of its own each time, so that no full picture is at hand.
        auto fresh = Movie::open(memory(fixture("movie_jpeg_640.mov")));
        ASSERT_TRUE(fresh);
        // 0.05 s falls in picture 1, the same picture that `full` holds, so the two can be
        // compared sample by sample.
        auto thumb = fresh->picture_at(0.05, c.height);
        ASSERT_TRUE(thumb) << thumb.error().message();
        ASSERT_EQ((*thumb)->width, c.width_then);
        ASSERT_EQ((*thumb)->height, c.height_then);
        EXPECT_EQ((*thumb)->display_index, 1u);
        const auto& reduced = (*thumb)->pixels;
        if (c.width_then == 640) {
            EXPECT_EQ(reduced, source);  // no reduction: the full picture itself
            continue;
        }
        // The expected thumbnail is the full decode put through the ordinary reduction. It has to
        // have the same byte count before the loop below may index both buffers.
        const auto scaled = scale_rgba(source, 640, 480, c.width_then, c.height_then);
        ASSERT_EQ(reduced.size(), scaled.size());
        double sum = 0;
        std::size_t far = 0;
        for (std::size_t i = 0; i < reduced.size(); ++i) {
            const int d = std::abs(int{reduced[i]} - int{scaled[i]});
            sum += d;
            far += d > 32 ? 1 : 0;
        }
        EXPECT_LE(sum / static_cast<double>(reduced.size()), 5.0);
        // Multiplying keeps the 1 in 12 limit in whole numbers. A 64 × 48 thumbnail has 12288
        // samples, so at most 1023 may be far off.
        EXPECT_LT(far * 12, reduced.size());
    }
}

TEST(Movie, open_refusals) {
    // Seven bytes are one fewer than the 8-byte header that starts an MP4 box, so not even one box
    // can be read.
    const std::vector<std::uint8_t> junk(7, 0);
    EXPECT_EQ(Movie::open(std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(junk)))
                  .error().message(),
              "not a readable movie: no moov box found");
    const auto audio = fixture("movie_audio.mp4");
    EXPECT_EQ(Movie::open(memory(audio)).error().message(), "the movie has no video track");
    // Files of another container say which, the reader's finding after it.
    for (const auto& [name, container] : {std::pair{"movie_other.avi", "AVI"}, std::pair{"movie_other.mkv", "Matroska or WebM"},
                                          std::pair{"movie_other.ts", "MPEG transport stream"}})
        EXPECT_EQ(Movie::open(memory(fixture(name))).error().message(),
                  std::string("not a readable movie: ") + container +
                      " files are not read, only MP4 and QuickTime movies (no moov box found)");

    // A sample entry claiming 9000 × 8000 pixels.
    const auto path = fixture("movie_jpeg_one.mov");
    auto bytes = read_all(path);
    const std::string type = "jpeg";
    // The first "jpeg" in the file is taken to be the sample entry's type. A fixture holding those
    // letters any earlier would get the wrong bytes patched.
    auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    ASSERT_NE(at, bytes.end());
    // Skips the 4 type bytes and the 24 bytes of fields before the width in a visual sample entry.
    // Width and height follow as big-endian 16-bit values: 9000 is stored as 35, 40 and 8000 as
    // 31, 64.
    const std::size_t width = static_cast<std::size_t>(at - bytes.begin()) + 4 + 24;
    bytes[width] = 9000 >> 8; bytes[width + 1] = 9000 & 255;
    bytes[width + 2] = 8000 >> 8; bytes[width + 3] = 8000 & 255;
    auto big = Movie::open(std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(bytes)));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "unsupported: 9000x8000 is larger than Tovrin Audio decodes");
}

// Hands out one picture per sample, tagged as asked, held back `delay`
// samples as a reordering decoder would; counts the decoders made.
class FakeDecoder final : public H264Decoding {
public:
    explicit FakeDecoder(std::size_t delay) : delay_(delay) {}
    std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t>,
                                                                          std::uint64_t tag) override {
        // A tag that is already held keeps its first picture, since emplace does not overwrite.
        held_.emplace(tag, picture(tag));
        std::vector<DecodedPicture> out;
        // The map is ordered by tag, so the lowest tag leaves first. With a delay of 2, tags 0 and
        // 1 return nothing and tag 2 releases picture 0.
        while (held_.size() > delay_) {
            out.push_back(std::move(held_.begin()->second));
            held_.erase(held_.begin());
        }
        return out;
    }
    std::vector<DecodedPicture> flush() override {
        std::vector<DecodedPicture> out;
        for (auto& [tag, p] : held_) out.push_back(std::move(p));
        // The loop moved the pictures out but left their entries in the map, so they have to be
        // cleared or a second flush would return emptied pictures.
        held_.clear();
        return out;
    }
    static DecodedPicture picture(std::uint64_t tag) {
        DecodedPicture p;
        p.tag = tag;
        p.width = p.height = 2;
        // Luma runs from 16 to 215 and repeats every 200 tags. Chroma of 128 is neutral, so the
        // converted pixel is grey and depends on the tag alone.
        p.luma.assign(4, static_cast<std::uint8_t>(16 + tag % 200));
        p.cb.assign(1, 128);
        p.cr.assign(1, 128);
        p.luma_stride = 2;
        p.chroma_stride = 1;
        return p;
    }

private:
    std::size_t delay_;
    std::map<std::uint64_t, DecodedPicture> held_;
};

TEST(Movie, sequential_h264_restart_rules) {
    const auto path = fixture("movie_h264_gop250.mp4");
    int decoders = 0;
    // The lambda refers to the local counter, which is declared before the movie and so outlives
    // it.
    auto factory = [&](std::span<const std::uint8_t> avcc) -> std::expected<std::unique_ptr<H264Decoding>, std::string> {
        EXPECT_FALSE(avcc.empty());
        ++decoders;
        return std::make_unique<FakeDecoder>(2);
    };
    auto movie = Movie::open(memory(path), factory);
    ASSERT_TRUE(movie) << movie.error().message();
    EXPECT_EQ(movie->info().codec, "h264");
    EXPECT_EQ(movie->info().codec_detail, "H.264 High");
    EXPECT_EQ(movie->info().frame_count, 301u);
    struct Step { std::uint64_t index; int decoders; };
    // 10 starts a decoder, 11 goes on with it, 5 restarts (the last output is
    // past it), 300 restarts at the sync sample 250.
    for (const Step s : {Step{10, 1}, Step{11, 1}, Step{5, 2}, Step{300, 3}, Step{299, 4}}) {
        auto picture = movie->picture_at_index(s.index);
        ASSERT_TRUE(picture) << picture.error().message();
        EXPECT_EQ((*picture)->display_index, s.index);
        const int luma = 16 + static_cast<int>(s.index % 200);
        // The usual limited-range luma conversion in 16-bit fixed point: 1220944 is 16 * 76309 and
        // 32768 rounds. Index 10 has luma 26 and gives 795858 >> 16 = 12.
        EXPECT_EQ((*picture)->pixels[0], std::min(255, (76309 * luma - 1220944 + 32768) >> 16));
        // Going back from 300 to 299 costs a fourth decoder, so pictures passed on the way to the
        // one asked for are not kept.
        EXPECT_EQ(decoders, s.decoders) << s.index;
    }
    // Thumbnails use a fresh decoder on the keyframe and leave the
    // sequential decoder alone.
    auto thumb = movie->picture_at(9.5, 16);
    ASSERT_TRUE(thumb);
    // The thumbnail reports the index of the keyframe it shows, not that of the picture at 9.5 s.
    EXPECT_EQ((*thumb)->display_index, 0u);
    EXPECT_EQ(decoders, 5);
    EXPECT_TRUE(movie->picture_at_index(300));
    EXPECT_EQ(decoders, 5);

    // Without a decoder the track is described and its pictures refused.
    auto plain = Movie::open(memory(path));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->info().decodable);
    EXPECT_EQ(plain->picture_at_index(0).error().kind, MovieError::Kind::Unsupported);
}

TEST(Movie, a_picture_the_decoder_never_produces_is_named) {
    const auto path = fixture("movie_h264_gop250.mp4");
    class Silent final : public H264Decoding {
        // The overrides are private in this class but are still called, because the movie reaches
        // them through the H264Decoding interface.
        std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t>,
                                                                              std::uint64_t) override {
            // An empty list counts as success, as from a decoder still holding pictures back. The
            // movie therefore has to notice by itself, once the flush is empty too, that frame 3
            // did not come.
            return std::vector<DecodedPicture>{};
        }
        std::vector<DecodedPicture> flush() override { return {}; }
    };
    auto movie = Movie::open(memory(path), [](std::span<const std::uint8_t>) {
        return std::expected<std::unique_ptr<H264Decoding>, std::string>(std::make_unique<Silent>());
    });
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->picture_at_index(3).error().message(), "could not decode the picture: frame 3 was not produced");
}

}  // namespace
}  // namespace wavelark::video
