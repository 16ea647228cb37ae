// Open groups of pictures (x264 open-gop): every keyframe after the first is
// a non-IDR I picture, and the B pictures shown just before it are decoded
// after it, predicted from the group before. A seek anywhere gives the
// picture that reading in order gives, or says why it cannot.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/video/demux.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"
#include "wavelark/video/sample_entry.hpp"

#include "movie_fixtures.hpp"
#include "picture_fixtures.hpp"

namespace wavelark::video::h264 {
namespace {

using testing::fixture;
using testing::read_all;
using testing::rgba_of_yuv;
using testing::source_of;

class H264OpenGop : public ::testing::TestWithParam<const char*> {};

TEST_P(H264OpenGop, every_picture_at_random_equals_the_picture_read_in_order) {
    const auto source = source_of(read_all(fixture(std::string(GetParam()) + ".mp4")));
    const auto yuv = read_all(fixture(std::string(GetParam()) + ".yuv"));
    auto in_order = Movie::open(source, h264_decoder_factory());
    ASSERT_TRUE(in_order) << in_order.error().message();
    const std::uint32_t w = in_order->info().width, hh = in_order->info().height;
    const std::uint64_t count = in_order->info().frame_count;
    ASSERT_EQ(count * w * hh * 3 / 2, yuv.size());
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto p = in_order->picture_at_index(i);
        ASSERT_TRUE(p) << "frame " << i << ": " << p.error().message();
        ASSERT_EQ((*p)->pixels, rgba_of_yuv(yuv, w, hh, i)) << "frame " << i << " differs from ffmpeg's";
        pictures.push_back((*p)->pixels);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        auto seeking = Movie::open(source, h264_decoder_factory());
        ASSERT_TRUE(seeking);
        auto p = seeking->picture_at_index(i);
        ASSERT_TRUE(p) << "seek to " << i << ": " << p.error().message();
        EXPECT_TRUE((*p)->pixels == pictures[i]) << "seek to " << i;
        EXPECT_EQ((*p)->concealed, "") << "seek to " << i;
    }
}

// Decoding that starts at a non-IDR keyframe: the pictures shown from it on
// are those of the decode from the start; the ones shown before it, whose
// references came before the start, are refused in words where they differ.
TEST_P(H264OpenGop, decoding_started_at_an_open_keyframe_refuses_only_what_it_cannot_decode) {
    const auto bytes = read_all(fixture(std::string(GetParam()) + ".mp4"));
    const auto source = source_of(bytes);
    auto demuxed = demux_movie(source);
    ASSERT_TRUE(demuxed);
    const std::size_t index = static_cast<std::size_t>(
        std::find_if(demuxed->tracks.begin(), demuxed->tracks.end(), [](const MovieTrack& t) { return !t.samples.empty(); }) -
        demuxed->tracks.begin());
    ASSERT_LT(index, demuxed->tracks.size());
    const MovieTrack& track = demuxed->tracks[index];
    ASSERT_FALSE(track.sample_entries.empty());
    const auto* avc = track.sample_entries[0].codec.get<Codec::Avc>();
    ASSERT_NE(avc, nullptr);
    const auto avcc = write_avc_config(avc->config);
    std::vector<std::uint64_t> shown_at(track.samples.size());
    for (std::size_t k = 0; k < track.presentation_order.size(); ++k) shown_at[track.presentation_order[k]] = k;
    // Every picture of the decode from the first sample, by sample.
    auto decode_from = [&](std::size_t first) {
        std::map<std::uint64_t, DecodedPicture> out;
        auto d = H264Decoder::from_avcc(avcc);
        EXPECT_TRUE(d);
        for (std::size_t s = first; s < track.samples.size(); ++s) {
            auto sample = read_sample_bytes(demuxed->tracks, *source, index, s);
            EXPECT_TRUE(sample);
            auto pics = (*d)->decode_sample(*sample, s);
            if (pics)
                for (auto& p : *pics) out.emplace(p.tag, std::move(p));
        }
        for (auto& p : (*d)->flush()) out.emplace(p.tag, std::move(p));
        return out;
    };
    const auto whole = decode_from(0);
    ASSERT_EQ(whole.size(), track.samples.size());
    ASSERT_GT(track.sync_samples.size(), 2u);
    std::size_t refused = 0;
    for (const std::uint32_t start : track.sync_samples) {
        if (start == 0) continue;
        const auto from_here = decode_from(start);
        std::size_t leading = 0;
        for (std::size_t s = start; s < track.samples.size(); ++s) {
            const auto it = from_here.find(s);
            ASSERT_NE(it, from_here.end()) << "sample " << s << " from " << start;
            const DecodedPicture& p = it->second;
            const DecodedPicture& expected = whole.at(s);
            const bool same = p.luma == expected.luma && p.cb == expected.cb && p.cr == expected.cr;
            if (shown_at[s] < shown_at[start]) {
                ++leading;
                if (!p.error.empty()) {
                    EXPECT_EQ(p.error, "it is predicted from a picture before the point where decoding started");
                    ++refused;
                } else {
                    EXPECT_TRUE(same) << "leading sample " << s << " from " << start << " is wrong as a success";
                }
                continue;
            }
            EXPECT_EQ(p.error, "") << "sample " << s << " from " << start;
            EXPECT_TRUE(same) << "sample " << s << " from " << start;
        }
        EXPECT_GT(leading, 0u) << "keyframe " << start << " has no pictures shown before it";
    }
    EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264OpenGop,
                         ::testing::Values("movie_h264_open_gop_pyramid", "movie_h264_open_gop_flat"));

}  // namespace
}  // namespace wavelark::video::h264

namespace wavelark::video::h264 {
namespace {

// The H.264 track of the intra-refresh fixture, decoded from one of its
// samples to its end: its pictures by sample, the first sample given to the
// decoder as `given` makes it.
struct RefreshTrack {
    std::shared_ptr<const ByteSource> source = source_of(read_all(fixture("movie_h264_intra_refresh.mp4")));
    DemuxedMovie demuxed;
    std::size_t index = 0;
    std::vector<std::uint8_t> avcc;

    RefreshTrack() {
        auto movie = demux_movie(source);
        EXPECT_TRUE(movie);
        if (!movie) return;
        demuxed = std::move(*movie);
        index = static_cast<std::size_t>(std::find_if(demuxed.tracks.begin(), demuxed.tracks.end(),
                                                      [](const MovieTrack& t) { return !t.samples.empty(); }) -
                                         demuxed.tracks.begin());
        avcc = write_avc_config(track().sample_entries.at(0).codec.get<Codec::Avc>()->config);
    }
    const MovieTrack& track() const { return demuxed.tracks.at(index); }

    std::map<std::uint64_t, DecodedPicture> decode_from(
        std::size_t first, unsigned threads,
        const std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>& given = {}) const {
        std::map<std::uint64_t, DecodedPicture> out;
        auto d = H264Decoder::from_avcc(avcc, threads);
        EXPECT_TRUE(d);
        if (!d) return out;
        for (std::size_t s = first; s < track().samples.size(); ++s) {
            auto sample = read_sample_bytes(demuxed.tracks, *source, index, s);
            EXPECT_TRUE(sample);
            if (!sample) return out;
            const std::vector<std::uint8_t> bytes = given && s == first ? given(*sample) : *sample;
            std::vector<DecodedPicture> pics;
            EXPECT_TRUE((*d)->decode_own_sample_into(bytes, s, pics)) << "sample " << s << " from " << first;
            for (auto& p : pics) out.emplace(p.tag, std::move(p));
        }
        for (auto& p : (*d)->flush()) out.emplace(p.tag, std::move(p));
        return out;
    }
};

// Decoding that starts at a recovery point of a periodic intra refresh (a P
// picture, no intra one to start at): in display order, the pictures are
// first not whole yet, said in those words (never as an invalid stream),
// then whole and the same as the decode from the movie's start, the same
// with 1 and 4 threads.
TEST(H264RecoveryPoint, decoding_from_a_recovery_point_is_whole_from_the_picture_it_names) {
    const RefreshTrack refresh;
    const MovieTrack& track = refresh.track();
    std::vector<std::uint64_t> shown_at(track.samples.size());
    for (std::size_t k = 0; k < track.presentation_order.size(); ++k) shown_at[track.presentation_order[k]] = k;
    const auto decode_from = [&](std::size_t first, unsigned threads) { return refresh.decode_from(first, threads); };
    const auto whole = decode_from(0, 1);
    ASSERT_EQ(whole.size(), track.samples.size());
    const std::string before_start = "it is predicted from a picture before the point where decoding started";
    const std::string not_whole =
        "it is not whole yet: decoding started at a recovery point, and the picture comes before the one the point names";
    ASSERT_GT(track.sync_samples.size(), 3u);
    for (const std::uint32_t start : track.sync_samples) {
        if (start == 0) continue;
        SCOPED_TRACE(start);
        const auto one = decode_from(start, 1);
        const auto four = decode_from(start, 4);
        ASSERT_EQ(one.size(), track.samples.size() - start);
        std::uint64_t last_not_whole = 0, first_whole = ~std::uint64_t{0}, not_whole_count = 0;
        for (const auto& [s, p] : one) {
            const DecodedPicture& q = four.at(s);
            EXPECT_EQ(p.error, q.error) << "sample " << s;
            EXPECT_TRUE(p.luma == q.luma && p.cb == q.cb && p.cr == q.cr) << "sample " << s << " with 4 threads";
            if (!p.error.empty()) {
                EXPECT_TRUE(p.error == before_start || p.error == not_whole) << "sample " << s << ": " << p.error;
                last_not_whole = std::max(last_not_whole, shown_at[s]);
                ++not_whole_count;
                continue;
            }
            first_whole = std::min(first_whole, shown_at[s]);
            const DecodedPicture& expected = whole.at(s);
            EXPECT_TRUE(p.luma == expected.luma && p.cb == expected.cb && p.cr == expected.cr) << "sample " << s;
            EXPECT_EQ(p.concealed, "") << "sample " << s;
        }
        EXPECT_GT(not_whole_count, 0u);
        EXPECT_LT(last_not_whole, first_whole) << "a whole picture is shown before one that is not";
        EXPECT_LT(first_whole, shown_at[start] + 20) << "whole only after more than a wave";
    }
}

}  // namespace
}  // namespace wavelark::video::h264

namespace wavelark::video::h264 {
namespace {

// The sample with its recovery point message's count made 0 (the payload
// keeps its size): a message that says the picture it comes on is whole
// already, which a P picture of a refresh wave is not.
std::vector<std::uint8_t> with_recovery_count_zero(std::vector<std::uint8_t> sample) {
    std::size_t pos = 0;
    bool patched = false;
    while (pos + 4 <= sample.size()) {
        const std::size_t len = std::size_t{sample[pos]} << 24 | std::size_t{sample[pos + 1]} << 16 |
                                std::size_t{sample[pos + 2]} << 8 | sample[pos + 3];
        const std::size_t nal = pos + 4;
        if (len == 0 || sample.size() - nal < len) break;
        if ((sample[nal] & 31u) == 6) {
            std::size_t p = nal + 1;
            while (p + 2 <= nal + len && sample[p] != 0x80) {
                const std::size_t type = sample[p], size = sample[p + 1];
                if (type == 0xFF || size == 0xFF || nal + len - (p + 2) < size) break;
                if (type == 6 && size > 0) {
                    // ue(0), exact_match_flag 1, broken_link_flag 0; the rest never 0 bytes.
                    sample[p + 2] = 0xC8;
                    for (std::size_t k = 1; k < size; ++k) sample[p + 2 + k] = 0x80;
                    patched = true;
                }
                p += 2 + size;
            }
        }
        pos = nal + len;
    }
    EXPECT_TRUE(patched) << "no recovery point message in the sample";
    return sample;
}

// Decoding started at a recovery point whose count promises too much gives
// no picture as whole that differs from the decode from the movie's start:
// a picture that reads what stands in for the pictures before the start is
// not whole, whatever the message says.
TEST(H264RecoveryPoint, a_count_that_promises_too_much_gives_no_made_up_picture_as_whole) {
    const RefreshTrack refresh;
    const MovieTrack& track = refresh.track();
    const auto decode_from = [&](std::size_t first, unsigned threads, bool lie) {
        return refresh.decode_from(first, threads, lie ? with_recovery_count_zero : nullptr);
    };
    const auto whole = decode_from(0, 1, false);
    ASSERT_EQ(whole.size(), track.samples.size());
    for (const std::uint32_t start : track.sync_samples) {
        if (start == 0) continue;
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "from " << start << " on " << threads << " threads");
            const auto given = decode_from(start, threads, true);
            EXPECT_EQ(given.size(), track.samples.size() - start);
            for (const auto& [s, p] : given) {
                if (!p.error.empty()) continue;
                const DecodedPicture& expected = whole.at(s);
                EXPECT_TRUE(p.luma == expected.luma && p.cb == expected.cb && p.cr == expected.cr)
                    << "sample " << s << " is given as whole and is not";
            }
        }
    }
}

}  // namespace
}  // namespace wavelark::video::h264
