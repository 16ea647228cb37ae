// Streams with slices turned into filler data (NAL unit type 12, which a
// decoder skips; the sample sizes stay), read through the movie front. A
// picture that lost part of itself, or is predicted from one that did, is
// shown concealed from a nearby picture and says so, or is refused in words:
// never a success that silently differs from the stream.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/demux.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"

#include "movie_fixtures.hpp"
#include "picture_fixtures.hpp"

namespace wavelark::video::h264 {
namespace {

using testing::fixture;
using testing::nal_spans;
using testing::read_all;
using testing::rgba_of_yuv;
using testing::source_of;

// The four-slice movie, its samples and ffmpeg's frames of it undamaged.
struct Stream {
    std::vector<std::uint8_t> bytes = read_all(fixture("movie_h264_four_slices.mp4"));
    std::vector<std::uint8_t> yuv = read_all(fixture("movie_h264_four_slices.yuv"));
    MovieTrack track;
    std::uint32_t width = 0, height = 0;

    Stream() {
        auto demuxed = demux_movie(source_of(bytes));
        EXPECT_TRUE(demuxed);
        if (!demuxed) return;
        for (auto& t : demuxed->tracks)
            if (!t.samples.empty()) track = t;
        auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
        EXPECT_TRUE(movie);
        if (movie) width = movie->info().width, height = movie->info().height;
    }
    // The slice NAL units of a sample, in its bytes.
    std::vector<std::pair<std::size_t, std::size_t>> slices(std::uint64_t sample) const {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        const SampleInfo& s = track.samples[sample];
        for (const auto& nal : nal_spans(bytes, s.offset, s.size))
            if ((bytes[nal.first + 4] & 31) == 1 || (bytes[nal.first + 4] & 31) == 5) out.push_back(nal);
        return out;
    }
    bool is_reference(std::uint64_t sample) const { return (bytes[slices(sample).at(0).first + 4] & 0x60) != 0; }
    // first_mb_in_slice of a slice NAL unit (the first field of its header).
    std::uint32_t first_mb(const std::pair<std::size_t, std::size_t>& nal) const {
        BitReader br(std::span<const std::uint8_t>(bytes).subspan(nal.first + 5, nal.second - 5));
        return br.read_ue().value_or(0);
    }
    std::uint64_t display_of(std::uint64_t sample) const {
        return static_cast<std::uint64_t>(
            std::find(track.presentation_order.begin(), track.presentation_order.end(), sample) -
            track.presentation_order.begin());
    }
    std::vector<std::uint8_t> expected(std::uint64_t display) const { return rgba_of_yuv(yuv, width, height, display); }
};

std::vector<std::uint8_t> with_filler(std::vector<std::uint8_t> bytes,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& nals) {
    for (const auto& nal : nals) bytes[nal.first + 4] = 12;
    return bytes;
}

// Every picture of the damaged movie read in order: exact where nothing it
// is made from was lost, and otherwise concealed-and-said, refused, or
// still exact. Returns how many were shown concealed.
std::size_t check_in_order(const Stream& stream, const std::vector<std::uint8_t>& damaged, std::uint64_t lost_sample,
                           const char* what) {
    auto movie = Movie::open(source_of(damaged), h264_decoder_factory());
    EXPECT_TRUE(movie) << what;
    if (!movie) return 0;
    const auto next_key = std::upper_bound(stream.track.sync_samples.begin(), stream.track.sync_samples.end(),
                                           static_cast<std::uint32_t>(lost_sample));
    const std::uint64_t clean_from = next_key == stream.track.sync_samples.end() ? stream.track.samples.size() : *next_key;
    std::size_t concealed = 0;
    for (std::uint64_t i = 0; i < movie->info().frame_count; ++i) {
        const std::uint64_t sample = stream.track.presentation_order[i];
        auto p = movie->picture_at_index(i);
        const auto expected = stream.expected(i);
        if (sample < lost_sample || sample >= clean_from) {
            EXPECT_TRUE(p && (*p)->pixels == expected && (*p)->concealed.empty())
                << what << ": picture " << i << " should be untouched";
            continue;
        }
        if (!p) continue;
        if (!(*p)->concealed.empty()) {
            ++concealed;
            continue;
        }
        EXPECT_TRUE((*p)->pixels == expected) << what << ": picture " << i << " differs from the stream as a success";
    }
    return concealed;
}

TEST(H264Damaged, a_lost_picture_is_named_and_what_is_predicted_from_it_says_it_is_concealed) {
    const Stream stream;
    ASSERT_GT(stream.track.samples.size(), 30u);
    std::uint64_t lost = 5;
    while (!stream.is_reference(lost)) ++lost;
    const auto damaged = with_filler(stream.bytes, stream.slices(lost));
    auto movie = Movie::open(source_of(damaged), h264_decoder_factory());
    ASSERT_TRUE(movie);
    const std::uint64_t shown = stream.display_of(lost);
    auto p = movie->picture_at_index(shown);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "could not decode the picture: its data is missing");
    EXPECT_GE(check_in_order(stream, damaged, lost, "lost P picture"), 10u);
    // A seek to a picture after the loss says so too.
    auto seeking = Movie::open(source_of(damaged), h264_decoder_factory());
    ASSERT_TRUE(seeking);
    auto later = seeking->picture_at_index(shown + 3);
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ((*later)->concealed, "predicted from a picture with concealed parts");
}

// The real decoder, counting the samples it is given.
class Counting final : public H264Decoding {
public:
    Counting(std::unique_ptr<H264Decoding> inner, std::uint64_t& fed) : inner_(std::move(inner)), fed_(fed) {}
    std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t> sample,
                                                                          std::uint64_t tag) override {
        ++fed_;
        return inner_->decode_sample(sample, tag);
    }
    std::vector<DecodedPicture> flush() override { return inner_->flush(); }
    std::vector<DecodedPicture> take_through(std::uint64_t tag) override { return inner_->take_through(tag); }
    void recycle(DecodedPicture&& p) override { inner_->recycle(std::move(p)); }

private:
    std::unique_ptr<H264Decoding> inner_;
    std::uint64_t& fed_;
};

// A picture lost whole is said as soon as the pictures after it come out:
// decoding stops there (not at the movie's end), so a fault later in the
// movie neither takes its reason's place nor drains the decoder.
TEST(H264Damaged, a_lost_picture_is_said_when_the_pictures_after_it_come_out_not_after_a_later_fault) {
    const Stream stream;
    ASSERT_GT(stream.track.samples.size(), 30u);
    std::uint64_t lost = 5;
    while (!stream.is_reference(lost)) ++lost;
    const std::uint64_t later = lost + 20;
    ASSERT_LT(later, stream.track.samples.size());
    auto damaged = with_filler(stream.bytes, stream.slices(lost));
    // Every slice of the later picture made unreadable: its header is all zero bits.
    for (const auto& nal : stream.slices(later))
        std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(nal.first + 5),
                  damaged.begin() + static_cast<std::ptrdiff_t>(nal.first + nal.second), std::uint8_t{0});
    std::uint64_t fed = 0;
    int decoders = 0;
    const H264DecoderFactory real = h264_decoder_factory();
    auto movie = Movie::open(source_of(damaged), [&](std::span<const std::uint8_t> avcc)
                                                     -> std::expected<std::unique_ptr<H264Decoding>, std::string> {
        auto inner = real(avcc);
        if (!inner) return std::unexpected(inner.error());
        ++decoders;
        return std::make_unique<Counting>(std::move(*inner), fed);
    });
    ASSERT_TRUE(movie);
    const std::uint64_t shown = stream.display_of(lost);
    auto p = movie->picture_at_index(shown);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "could not decode the picture: its data is missing");
    EXPECT_LT(fed, later);
    // The decoder goes on from there.
    auto next = movie->picture_at_index(shown + 1);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(decoders, 1);
    // The later fault is said for its own picture.
    auto faulty = movie->picture_at_index(stream.display_of(later));
    ASSERT_FALSE(faulty);
    EXPECT_EQ(faulty.error().message(), "could not decode the picture: bitstream error: invalid Exp-Golomb code");
}

TEST(H264Damaged, a_picture_that_lost_one_of_four_slices_is_concealed_from_the_nearest_picture_and_says_so) {
    const Stream stream;
    ASSERT_GT(stream.track.sync_samples.size(), 1u);
    const std::uint64_t keyframe = stream.track.sync_samples[1];
    std::uint64_t p_picture = 6, b_picture = 6;
    while (!stream.is_reference(p_picture)) ++p_picture;
    while (stream.is_reference(b_picture)) ++b_picture;
    const struct {
        const char* what;
        std::uint64_t sample;
        std::size_t slice;
    } cases[] = {
        {"P picture, first slice", p_picture, 0},
        {"P picture, second slice", p_picture, 1},
        {"B picture, second slice", b_picture, 1},
        {"keyframe, first slice", keyframe, 0},
    };
    for (const auto& c : cases) {
        const auto slices = stream.slices(c.sample);
        ASSERT_EQ(slices.size(), 4u) << c.what;
        const auto damaged = with_filler(stream.bytes, {slices[c.slice]});
        auto movie = Movie::open(source_of(damaged), h264_decoder_factory());
        ASSERT_TRUE(movie);
        const std::uint64_t shown = stream.display_of(c.sample);
        // In order: the keyframe alone has nothing to conceal from.
        for (std::uint64_t i = 0; i < shown; ++i) ASSERT_TRUE(movie->picture_at_index(i)) << c.what << ": " << i;
        auto p = movie->picture_at_index(shown);
        ASSERT_TRUE(p) << c.what << ": " << p.error().message();
        const std::uint32_t from = stream.first_mb(slices[c.slice]), to = stream.first_mb(slices[c.slice + 1]);
        EXPECT_EQ((*p)->concealed,
                  fmt::format("{} of {} macroblocks were lost and are shown from the nearest picture", to - from,
                              stream.width * stream.height / 256))
            << c.what;
        // The lost macroblocks show the co-located samples of a picture shown beside it.
        std::vector<std::size_t> lost;
        const std::uint32_t mbs_across = stream.width / 16;
        for (std::uint32_t mb = from; mb < to; ++mb)
            for (std::uint32_t y = 16 * (mb / mbs_across); y < 16 * (mb / mbs_across) + 16; ++y)
                for (std::uint32_t x = 16 * (mb % mbs_across); x < 16 * (mb % mbs_across) + 16; ++x)
                    lost.push_back(std::size_t{y} * stream.width + x);
        const auto same_where_lost = [&](const std::vector<std::uint8_t>& other) {
            return std::all_of(lost.begin(), lost.end(), [&](std::size_t px) {
                return std::equal(other.begin() + 4 * px, other.begin() + 4 * px + 4, (*p)->pixels.begin() + 4 * px);
            });
        };
        EXPECT_FALSE(same_where_lost(stream.expected(shown))) << c.what << ": the lost slice shows as if decoded";
        bool copied = false;
        for (std::uint64_t k = shown > 3 ? shown - 3 : 0; k <= shown + 3; ++k)
            copied = copied || (k != shown && same_where_lost(stream.expected(k)));
        EXPECT_TRUE(copied) << c.what << ": the lost macroblocks are not those of a picture beside it";
        check_in_order(stream, damaged, c.sample, c.what);
        const double at = static_cast<double>(shown) / movie->info().frame_rate;
        auto thumb = movie->picture_at(at, 48);
        ASSERT_TRUE(thumb) << c.what;
        if (c.sample == keyframe) {
            // A reduction of a concealed picture says so too.
            EXPECT_EQ((*thumb)->concealed, (*p)->concealed);
            // The keyframe thumbnail of a fresh movie is decoded alone: nothing to conceal from.
            auto alone = Movie::open(source_of(damaged), h264_decoder_factory());
            ASSERT_TRUE(alone);
            auto refused = alone->picture_at(at, 48);
            ASSERT_FALSE(refused) << c.what;
            EXPECT_EQ(refused.error().message(),
                      "could not decode the picture: invalid bitstream: stream does not start with the first slice of a "
                      "picture");
        }
    }
}

// A seek onto a keyframe that lost its first slice starts decoding there
// with nothing to conceal from: the answer says why the keyframe failed, for
// it and for the pictures predicted from it, not what failed after it.
TEST(H264Damaged, a_seek_onto_a_keyframe_that_lost_its_first_slice_says_why_the_keyframe_failed) {
    const Stream stream;
    ASSERT_GT(stream.track.sync_samples.size(), 1u);
    const std::uint64_t keyframe = stream.track.sync_samples[1];
    const auto damaged = with_filler(stream.bytes, {stream.slices(keyframe).at(0)});
    const std::string why =
        "could not decode the picture: invalid bitstream: stream does not start with the first slice of a picture";
    const std::uint64_t shown = stream.display_of(keyframe);
    for (const std::uint64_t asked : {shown, shown + 1, shown + 4}) {
        auto movie = Movie::open(source_of(damaged), h264_decoder_factory());
        ASSERT_TRUE(movie);
        auto p = movie->picture_at_index(asked);
        ASSERT_FALSE(p) << asked;
        EXPECT_EQ(p.error().message(), why) << asked;
        // Asked next, a picture decoded on the way says it too.
        auto next = movie->picture_at_index(asked + 1);
        ASSERT_FALSE(next) << asked + 1;
        EXPECT_EQ(next.error().message(), why) << asked + 1;
        // The movie stays usable: the picture before, decoded afresh, is exact.
        auto before = movie->picture_at_index(shown - 1);
        ASSERT_TRUE(before) << before.error().message();
        EXPECT_TRUE((*before)->pixels == stream.expected(shown - 1) && (*before)->concealed.empty());
    }
}

}  // namespace
}  // namespace wavelark::video::h264
