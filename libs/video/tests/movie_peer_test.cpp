// Movies as other tools write them, against ffmpeg's pictures of the same
// files: periodic intra refresh, a track without a sync sample table, a
// track matrix that turns the pictures, and an edit list that starts into
// the media (a cut without re-encoding). Every picture is compared, read in
// order, at a seek by a fresh movie and among requests in any order.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wavelark/video/demux.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/h264/sample_head.hpp"
#include "wavelark/video/sample_entry.hpp"
#include "wavelark/video/movie.hpp"

#include "counting_decoder.hpp"
#include "movie_fixtures.hpp"
#include "picture_fixtures.hpp"

namespace wavelark::video {
namespace {

using h264::h264_decoder_factory;
using testing::counting_factory;
using testing::fixture;
using testing::read_all;
using testing::rgba_of_yuv;
using testing::source_of;

// ffmpeg's pictures of a movie (its raw 4:2:0 frames, as ffmpeg shows them:
// turned by the track matrix), each as the movie front converts it.
struct Peer {
    std::vector<std::uint8_t> yuv;
    std::uint32_t width = 0, height = 0;
    std::uint64_t count() const { return yuv.size() / (std::size_t{width} * height * 3 / 2); }
    std::vector<std::uint8_t> picture(std::uint64_t i) const { return rgba_of_yuv(yuv, width, height, i); }
};

std::string picture_error(const std::expected<PictureRef, MovieError>& p) { return p ? "" : p.error().message(); }

// Every picture in order (one decoder going on throughout), then each at a
// seek by a fresh movie, then 60 in any order from one movie (of 4 threads,
// as the Video window's): each is ffmpeg's, none concealed.
void expect_pictures_of_peer(const std::vector<std::uint8_t>& bytes, const Peer& peer, const std::string& what) {
    const auto source = source_of(bytes);
    int decoders = 0;
    const H264DecoderFactory counted = [&, make = h264_decoder_factory()](std::span<const std::uint8_t> avcc) {
        ++decoders;
        return make(avcc);
    };
    auto in_order = Movie::open(source, counted);
    ASSERT_TRUE(in_order) << what << ": " << in_order.error().message();
    const std::uint64_t count = in_order->info().frame_count;
    ASSERT_EQ(count, peer.count()) << what;
    ASSERT_EQ(in_order->info().width, peer.width) << what;
    ASSERT_EQ(in_order->info().height, peer.height) << what;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto p = in_order->picture_at_index(i);
        ASSERT_TRUE(p) << what << ": picture " << i << ": " << picture_error(p);
        ASSERT_TRUE((*p)->pixels == peer.picture(i)) << what << ": picture " << i << " differs from ffmpeg's";
        EXPECT_EQ((*p)->display_index, i) << what;
        EXPECT_EQ((*p)->concealed, "") << what << ": picture " << i;
    }
    EXPECT_EQ(decoders, 1) << what << ": reading in order restarted the decoder";
    for (std::uint64_t i = 0; i < count; ++i) {
        auto seeking = Movie::open(source, h264_decoder_factory());
        ASSERT_TRUE(seeking);
        auto p = seeking->picture_at_index(i);
        ASSERT_TRUE(p) << what << ": seek to " << i << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(i)) << what << ": seek to " << i;
    }
    auto any_order = Movie::open(source, h264_decoder_factory(4));
    ASSERT_TRUE(any_order);
    std::mt19937 rng(7);
    for (int k = 0; k < 60; ++k) {
        const std::uint64_t i = rng() % count;
        auto p = any_order->picture_at_index(i);
        ASSERT_TRUE(p) << what << ": request " << k << " for " << i << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(i)) << what << ": request " << k << " for " << i;
    }
}

Peer peer_of(const std::string& yuv, std::uint32_t width, std::uint32_t height) {
    return {read_all(fixture(yuv)), width, height};
}

const MovieTrack& picture_track(const DemuxedMovie& m) {
    return *std::find_if(m.tracks.begin(), m.tracks.end(), [](const MovieTrack& t) { return !t.samples.empty(); });
}

// ---------------------------------------------------------------------------
// Where decoding starts

TEST(MoviePeer, intra_refresh_sync_samples_are_passed_over_for_the_picture_decoding_can_start_at) {
    const auto bytes = read_all(fixture("movie_h264_intra_refresh.mp4"));
    auto demuxed = demux_movie(source_of(bytes));
    ASSERT_TRUE(demuxed);
    // Sync samples past the first, which are P pictures.
    ASSERT_GT(picture_track(*demuxed).sync_samples.size(), 3u);
    const Peer peer = peer_of("movie_h264_intra_refresh.yuv", 96, 64);
    expect_pictures_of_peer(bytes, peer, "intra refresh");
    // A thumbnail shows the one intra picture, the first, whatever the time.
    auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
    ASSERT_TRUE(movie);
    for (const double at : {0.0, 0.9, 2.5, 3.96}) {
        auto thumb = movie->picture_at(at, 64);
        ASSERT_TRUE(thumb) << at << ": " << picture_error(thumb);
        EXPECT_EQ((*thumb)->display_index, 0u) << at;
        EXPECT_TRUE((*thumb)->pixels == peer.picture(0)) << at;
    }
}

// A seek decodes from the recovery point before the picture whose wave is
// complete by then, not from the movie's one IDR picture: at most a wave
// (20 pictures here) and the pictures between two waves, and the decoder's
// hand-back lag, rather than every picture before.
TEST(MoviePeer, a_seek_in_an_intra_refresh_movie_decodes_from_the_recovery_point_before) {
    const auto bytes = read_all(fixture("movie_h264_intra_refresh.mp4"));
    const Peer peer = peer_of("movie_h264_intra_refresh.yuv", 96, 64);
    for (const std::uint64_t at : {45u, 70u, 99u}) {
        std::uint64_t samples = 0;
        auto movie = Movie::open(source_of(bytes), counting_factory(samples));
        ASSERT_TRUE(movie);
        auto p = movie->picture_at_index(at);
        ASSERT_TRUE(p) << at << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(at)) << at;
        EXPECT_LE(samples, 2 * 20 + h264::H264Decoder::hand_back_lag) << at;
    }
}

// Cut by stream copy at a recovery point, a movie has no IDR or intra
// picture: its pictures are ffmpeg's from the one the recovery count names
// on (ffmpeg shows none before it), read in order, at a seek and in any
// order on 4 threads; those before are not whole yet, said so, never as an
// invalid stream; a thumbnail shows the first whole picture of a recovery
// point, before any time's own when the time comes before them.
TEST(MoviePeer, a_movie_cut_at_a_recovery_point_shows_its_pictures_from_where_they_are_whole) {
    const auto bytes = read_all(fixture("movie_h264_intra_refresh_cut.mp4"));
    const Peer peer = peer_of("movie_h264_intra_refresh_cut.yuv", 96, 64);
    auto demuxed = demux_movie(source_of(bytes));
    ASSERT_TRUE(demuxed);
    const MovieTrack& track = picture_track(*demuxed);
    // No picture of it is intra: its first is a P picture with a recovery point.
    const auto* avc = track.sample_entries.at(0).codec.get<Codec::Avc>();
    ASSERT_NE(avc, nullptr);
    h264::SampleHeadReader heads(write_avc_config(avc->config));
    for (const std::uint32_t sync : track.sync_samples) {
        auto sample = read_sample_bytes(demuxed->tracks, *source_of(bytes),
                                        static_cast<std::size_t>(&track - demuxed->tracks.data()), sync);
        ASSERT_TRUE(sample);
        const auto head = heads.read(*sample);
        EXPECT_EQ(head.kind, h264::SampleHead::Kind::Inter) << sync;
        EXPECT_TRUE(head.recovery.has_value()) << sync;
    }

    auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
    ASSERT_TRUE(movie) << movie.error().message();
    EXPECT_TRUE(movie->info().decodable);
    const std::uint64_t count = movie->info().frame_count;
    ASSERT_GT(peer.count(), 0u);
    ASSERT_LT(peer.count(), count);
    const std::uint64_t first_whole = count - peer.count();
    std::string said;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto p = movie->picture_at_index(i);
        if (i < first_whole) {
            ASSERT_FALSE(p) << "picture " << i << " before the recovery point's whole pictures";
            EXPECT_EQ(p.error().kind, MovieError::Kind::NotWholeYet) << i;
            said = p.error().message();
            continue;
        }
        ASSERT_TRUE(p) << "picture " << i << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(i - first_whole)) << "picture " << i << " differs from ffmpeg's";
        EXPECT_EQ((*p)->concealed, "") << i;
        if (i == first_whole) {
            // Said with the time of this picture, at most three decimals.
            std::string time = fmt::format("{:.3f}", (*p)->time);
            while (time.back() == '0') time.pop_back();
            if (time.back() == '.') time.pop_back();
            EXPECT_EQ(said, "the picture is not whole yet: the movie starts at a recovery point, and its pictures are "
                            "whole from " + time + " s on");
        }
    }
    for (std::uint64_t i = first_whole; i < count; ++i) {
        auto seeking = Movie::open(source_of(bytes), h264_decoder_factory());
        ASSERT_TRUE(seeking);
        auto p = seeking->picture_at_index(i);
        ASSERT_TRUE(p) << "seek to " << i << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(i - first_whole)) << "seek to " << i;
    }
    auto any_order = Movie::open(source_of(bytes), h264_decoder_factory(4));
    ASSERT_TRUE(any_order);
    std::mt19937 rng(11);
    for (int k = 0; k < 60; ++k) {
        const std::uint64_t i = rng() % count;
        auto p = any_order->picture_at_index(i);
        if (i < first_whole) {
            ASSERT_FALSE(p) << i;
            EXPECT_EQ(p.error().kind, MovieError::Kind::NotWholeYet) << i;
            EXPECT_EQ(p.error().message().find("invalid"), std::string::npos) << p.error().message();
            continue;
        }
        ASSERT_TRUE(p) << "request " << k << " for " << i << ": " << picture_error(p);
        EXPECT_TRUE((*p)->pixels == peer.picture(i - first_whole)) << "request " << k << " for " << i;
    }
    for (const double at : {0.0, 0.1, 1.0, 2.29}) {
        auto fresh = Movie::open(source_of(bytes), h264_decoder_factory());
        ASSERT_TRUE(fresh);
        auto thumb = fresh->picture_at(at, 64);
        ASSERT_TRUE(thumb) << at << ": " << picture_error(thumb);
        const std::uint64_t shown = (*thumb)->display_index;
        EXPECT_GE(shown, first_whole) << at;
        EXPECT_TRUE(shown == first_whole || shown <= fresh->display_index_at(at)) << at;
        EXPECT_TRUE((*thumb)->pixels == peer.picture(shown - first_whole)) << at;
    }
}

// Without a sync sample table every sample is a sync sample: decoding starts
// at the I pictures all the same, B pictures before an open keyframe included.
TEST(MoviePeer, a_track_without_a_sync_sample_table_starts_decoding_at_its_intra_pictures) {
    for (const char* name : {"movie_h264_moving", "movie_h264_open_gop_pyramid"}) {
        auto bytes = read_all(fixture(std::string(name) + ".mp4"));
        const auto stss = std::search(bytes.begin(), bytes.end(), std::begin("stss"), std::end("stss") - 1);
        ASSERT_NE(stss, bytes.end()) << name;
        std::copy_n("free", 4, stss);
        auto demuxed = demux_movie(source_of(bytes));
        ASSERT_TRUE(demuxed);
        const MovieTrack& track = picture_track(*demuxed);
        ASSERT_EQ(track.sync_samples.size(), track.samples.size()) << name;
        auto plain = Movie::open(source_of(read_all(fixture(std::string(name) + ".mp4"))));
        ASSERT_TRUE(plain);
        expect_pictures_of_peer(bytes, peer_of(std::string(name) + ".yuv", plain->info().width, plain->info().height),
                                name);
    }
}

// ---------------------------------------------------------------------------
// The track matrix

TEST(MoviePeer, pictures_turned_by_the_track_matrix_are_shown_turned) {
    const struct {
        const char* movie;
        std::uint32_t width, height;
    } cases[] = {{"movie_h264_rotate90", 64, 96}, {"movie_h264_rotate180", 96, 64}, {"movie_h264_rotate270", 64, 96}};
    for (const auto& c : cases) {
        const auto bytes = read_all(fixture(std::string(c.movie) + ".mp4"));
        auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
        ASSERT_TRUE(movie) << c.movie;
        EXPECT_NE(movie->info().quarter_turns, 0) << c.movie;
        EXPECT_FALSE(movie->info().transform_ignored) << c.movie;
        const Peer peer = peer_of(std::string(c.movie) + ".yuv", c.width, c.height);
        expect_pictures_of_peer(bytes, peer, c.movie);
        // A thumbnail is of the picture as shown: half its size at half its height.
        auto thumb = movie->picture_at(0.0, c.height / 2);
        ASSERT_TRUE(thumb) << c.movie;
        EXPECT_EQ((*thumb)->width, c.width / 2) << c.movie;
        EXPECT_EQ((*thumb)->height, c.height / 2) << c.movie;
        EXPECT_EQ((*thumb)->pixels, scale_rgba(peer.picture(0), c.width, c.height, c.width / 2, c.height / 2))
            << c.movie;
    }
}

// A matrix that is no quarter turn (45 degrees here) is not applied, and the
// movie says so: the pictures are those of the movie without the matrix.
TEST(MoviePeer, a_matrix_that_is_no_quarter_turn_is_said_and_not_applied) {
    const auto bytes = read_all(fixture("movie_h264_rotate45.mp4"));
    auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->info().transform_ignored);
    EXPECT_EQ(movie->info().quarter_turns, 0);
    EXPECT_EQ(transform_not_applied, "the movie's transform is not applied");
    expect_pictures_of_peer(bytes, peer_of("movie_h264_upright.yuv", 96, 64), "45 degrees");
}

// Motion JPEG turns the same way, its thumbnails decoded reduced as coded.
TEST(MoviePeer, turned_motion_jpeg_pictures_and_thumbnails) {
    auto upright = Movie::open(source_of(read_all(fixture("movie_jpeg_640.mov"))));
    auto turned = Movie::open(source_of(read_all(fixture("movie_jpeg_640_rotate90.mov"))));
    ASSERT_TRUE(upright && turned);
    EXPECT_EQ(turned->info().width, 480u);
    EXPECT_EQ(turned->info().height, 640u);
    auto a = upright->picture_at_index(0);
    auto b = turned->picture_at_index(0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ((*b)->width, 480u);
    ASSERT_EQ((*b)->height, 640u);
    EXPECT_EQ((*b)->pixels, turn_rgba((*a)->pixels, 640, 480, turned->info().quarter_turns));
    // A fresh movie, so the thumbnail comes from the reduced decode.
    auto fresh = Movie::open(source_of(read_all(fixture("movie_jpeg_640_rotate90.mov"))));
    ASSERT_TRUE(fresh);
    auto thumb = fresh->picture_at(0.0, 120);
    ASSERT_TRUE(thumb);
    ASSERT_EQ((*thumb)->width, 90u);
    ASSERT_EQ((*thumb)->height, 120u);
    const auto reduced = scale_rgba((*b)->pixels, 480, 640, 90, 120);
    double difference = 0;
    for (std::size_t i = 0; i < reduced.size(); ++i) difference += std::abs(int{reduced[i]} - int{(*thumb)->pixels[i]});
    EXPECT_LT(difference / static_cast<double>(reduced.size()), 4.0);
}

// ---------------------------------------------------------------------------
// The edit list

TEST(MoviePeer, a_movie_cut_without_reencoding_is_what_its_edit_list_shows) {
    const auto bytes = read_all(fixture("movie_h264_cut.mp4"));
    auto demuxed = demux_movie(source_of(bytes));
    ASSERT_TRUE(demuxed);
    ASSERT_EQ(picture_track(*demuxed).samples.size(), 110u);
    auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
    ASSERT_TRUE(movie);
    // ffprobe: 3.08 s, 77 frames (the samples before the edit are decoded, not shown).
    EXPECT_NEAR(movie->info().duration, 3.08, 1e-9);
    EXPECT_EQ(movie->info().frame_count, 77u);
    EXPECT_NEAR(movie->info().frame_rate, 25.0, 1e-9);
    const Peer peer = peer_of("movie_h264_cut.yuv", 96, 64);
    expect_pictures_of_peer(bytes, peer, "cut");
    EXPECT_EQ(movie->display_index_at(0.0), 0u);
    EXPECT_EQ(movie->display_index_at(3.07), 76u);
    auto first = movie->picture_at_index(0);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ((*first)->time, 0.0);
    EXPECT_FALSE(movie->picture_at_index(77));
    EXPECT_FALSE(movie->picture_at(3.08, 64));
    // Thumbnails: before the keyframe at 0.68 s the first picture shown,
    // decoded from the keyframe before the cut; then the keyframes, the
    // next at 2.68 s.
    for (const auto& [at, index] : {std::pair{0.0, 0u}, std::pair{0.5, 0u}, std::pair{1.0, 17u}, std::pair{3.0, 67u}}) {
        auto fresh = Movie::open(source_of(bytes), h264_decoder_factory());
        ASSERT_TRUE(fresh);
        auto thumb = fresh->picture_at(at, 64);
        ASSERT_TRUE(thumb) << at << ": " << picture_error(thumb);
        EXPECT_EQ((*thumb)->display_index, index) << at;
        EXPECT_TRUE((*thumb)->pixels == peer.picture(index)) << at;
    }
}

// ---------------------------------------------------------------------------
// A raw stream copied into a movie

// ffmpeg -c copy of a raw H.264 stream with B pictures: every sample is shown
// at its decoding time, and the edit list leaves out the first two. The
// pictures are ffmpeg's, in the stream's order at the container's times:
// read in order on one thread and on four (as the Video window plays), then
// after a seek back read on to the end, each at a seek by a fresh movie,
// among requests in any order, and as thumbnails.
class RemuxedStream : public ::testing::TestWithParam<const char*> {};

TEST_P(RemuxedStream, pictures_come_in_the_streams_order_at_the_containers_times) {
    const std::string name = GetParam();
    const auto bytes = read_all(fixture(name));
    const Peer peer = peer_of(name + ".yuv", 96, 64);
    const auto source = source_of(bytes);
    {
        auto demuxed = demux_movie(source);
        ASSERT_TRUE(demuxed);
        const MovieTrack& track = picture_track(*demuxed);
        ASSERT_EQ(track.samples.size(), 100u);
        for (const SampleInfo& s : track.samples) ASSERT_EQ(s.composition_time, s.decode_time) << name;
    }
    expect_pictures_of_peer(bytes, peer, name);

    auto playing = Movie::open(source, h264_decoder_factory(4));
    ASSERT_TRUE(playing);
    const std::uint64_t count = playing->info().frame_count;
    ASSERT_EQ(count, 98u);
    const auto play = [&](std::uint64_t from, const char* what) {
        for (std::uint64_t i = from; i < count; ++i) {
            auto p = playing->picture_at_index(i);
            ASSERT_TRUE(p) << name << ", " << what << ": picture " << i << ": " << picture_error(p);
            ASSERT_TRUE((*p)->pixels == peer.picture(i)) << name << ", " << what << ": picture " << i;
            EXPECT_EQ((*p)->concealed, "") << name << ", " << what << ": picture " << i;
            EXPECT_NEAR((*p)->time, 0.04 * static_cast<double>(i), 1e-9) << name << ", " << what << ": picture " << i;
        }
    };
    play(0, "played");
    play(count / 3, "played again after a seek back");

    for (const double at : {0.0, 0.5, 1.3, 3.9}) {
        auto fresh = Movie::open(source, h264_decoder_factory());
        ASSERT_TRUE(fresh);
        auto thumb = fresh->picture_at(at, 64);
        ASSERT_TRUE(thumb) << name << " at " << at << ": " << picture_error(thumb);
        EXPECT_LE((*thumb)->display_index, fresh->display_index_at(at)) << name << " at " << at;
        EXPECT_TRUE((*thumb)->pixels == peer.picture((*thumb)->display_index)) << name << " at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Remux, RemuxedStream,
                         ::testing::Values("movie_h264_remux.mp4", "movie_h264_remux.mov",
                                           "movie_h264_remux_open_gop.mp4", "movie_h264_remux_open_gop.mov"),
                         [](const auto& info) {
                             std::string text = info.param;
                             std::replace(text.begin(), text.end(), '.', '_');
                             return text;
                         });

}  // namespace
}  // namespace wavelark::video
