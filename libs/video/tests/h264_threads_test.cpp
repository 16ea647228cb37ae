// A decoder of several threads decodes several pictures at a time. Every
// picture it hands back (samples, tag, error, what is concealed) is the
// one-thread decoder's, for every test stream, damaged and open-GOP ones
// included, and so are the movie front's answers in order and at random:
// whatever the timing, nothing of a picture depends on which thread made it.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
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
using testing::sample_spans;
using testing::source_of;

constexpr unsigned threads = 4;
// Runs of the threaded decoder per stream: its timing differs each time.
constexpr int rounds = 3;

using Units = std::vector<std::vector<std::uint8_t>>;

struct Decode {
    std::vector<DecodedPicture> pictures;
    std::set<std::string> errors;
};

Decode decode(const Units& units, unsigned n) {
    Decode out;
    H264Decoder d(1, n);
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto r = d.decode_sample(units[i], i);
        if (!r) {
            out.errors.insert(r.error().message());
            continue;
        }
        for (auto& p : *r) out.pictures.push_back(std::move(p));
    }
    for (auto& p : d.flush()) out.pictures.push_back(std::move(p));
    if (auto e = d.take_error()) out.errors.insert(e->message());
    return out;
}

// A picture with an error is never shown, and its samples are not those of
// the stream (a macroblock whose decode failed keeps what its storage held
// before): only the error is compared.
void expect_same(const std::vector<DecodedPicture>& one, const std::vector<DecodedPicture>& many, const std::string& what) {
    ASSERT_EQ(one.size(), many.size()) << what;
    for (std::size_t i = 0; i < one.size(); ++i) {
        const DecodedPicture &a = one[i], &b = many[i];
        EXPECT_EQ(a.tag, b.tag) << what << ": picture " << i;
        EXPECT_EQ(a.width, b.width) << what << ": picture " << i;
        EXPECT_EQ(a.height, b.height) << what << ": picture " << i;
        EXPECT_EQ(a.error, b.error) << what << ": picture " << i;
        EXPECT_EQ(a.concealed, b.concealed) << what << ": picture " << i;
        if (a.error.empty()) {
            EXPECT_TRUE(a.luma == b.luma && a.cb == b.cb && a.cr == b.cr) << what << ": picture " << i << " differs";
        }
    }
}

// Both decoders' pictures, and errors the threaded one says that the other
// never did. Which call returns a picture's decode error may differ (the
// threaded decoder retires a picture some samples after its own), and only
// the first of those a call meets is returned, so it may say fewer.
void expect_threads_agree(const Units& units, const std::string& what) {
    const Decode one = decode(units, 1);
    for (int round = 0; round < rounds; ++round) {
        const Decode many = decode(units, threads);
        expect_same(one.pictures, many.pictures, fmt::format("{} (round {})", what, round));
        for (const auto& e : many.errors) EXPECT_TRUE(one.errors.contains(e)) << what << ": " << e;
    }
}

bool is_slice(std::span<const std::uint8_t> nal) { return !nal.empty() && ((nal[0] & 31) == 1 || (nal[0] & 31) == 5); }

// An access unit rebuilt from its NAL units, each kept or not by `keep(nal,
// slice number)` (-1 for the units that are not slices), its slices
// reversed or not.
template <class Keep>
std::vector<std::uint8_t> rebuilt(const std::vector<std::uint8_t>& unit, const Keep& keep, bool reversed = false) {
    std::vector<std::span<const std::uint8_t>> others, slices;
    for (auto nal : split_nal_units(unit))
        if (!nal.empty()) (is_slice(nal) ? slices : others).push_back(nal);
    std::vector<std::span<const std::uint8_t>> kept;
    for (auto nal : others)
        if (keep(nal, -1)) kept.push_back(nal);
    if (reversed) std::reverse(slices.begin(), slices.end());
    for (std::size_t k = 0; k < slices.size(); ++k)
        if (keep(slices[k], static_cast<int>(k))) kept.push_back(slices[k]);
    std::vector<std::uint8_t> out;
    for (auto nal : kept) {
        const std::uint8_t start[] = {0, 0, 0, 1};
        out.insert(out.end(), start, start + 4);
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

Units units_of(const std::string& name) { return split_access_units(read_all(fixture(name + ".h264"))); }

class H264ThreadsStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(H264ThreadsStreams, every_picture_equals_the_one_thread_decoders) {
    const Units units = units_of(GetParam());
    ASSERT_GT(units.size(), 4u);
    expect_threads_agree(units, GetParam());
}

INSTANTIATE_TEST_SUITE_P(X264, H264ThreadsStreams,
                         ::testing::Values("baseline", "main_cavlc", "main_cabac", "high_8x8", "weighted", "cqm_jvt",
                                           "four_slices", "constrained_intra", "mv_baseline", "mv_main_cavlc",
                                           "mv_high_cavlc_8x8", "mv_main_cabac", "mv_high_cabac", "mv_temporal",
                                           "mv_slices", "mv_slice_size", "mv_constrained", "mv_cqm", "mv_cropped",
                                           "mv_two_slices"));

// Damaged streams: samples cut short, slices lost (so macroblocks are
// concealed from a neighbour picture), slices out of order, decoding begun
// at a P picture (so its references are missing).
TEST(H264Threads, damaged_streams_give_the_one_thread_decoders_pictures_and_errors) {
    for (const char* name : {"mv_high_cabac", "mv_temporal", "four_slices", "mv_main_cavlc"}) {
        Units cut;
        for (const auto& u : units_of(name)) cut.emplace_back(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(u.size() * 3 / 4));
        expect_threads_agree(cut, fmt::format("{} cut short", name));
    }
    for (const char* name : {"four_slices", "mv_slices", "mv_two_slices"}) {
        const Units units = units_of(name);
        Units lost_second, lost_first, swapped;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bool damaged = i % 3 == 1;
            lost_second.push_back(rebuilt(units[i], [&](auto, int slice) { return !damaged || slice != 1; }));
            lost_first.push_back(rebuilt(units[i], [&](auto, int slice) { return i == 0 || !damaged || slice != 0; }));
            swapped.push_back(rebuilt(units[i], [](auto, int) { return true; }, true));
        }
        expect_threads_agree(lost_second, fmt::format("{} with second slices lost", name));
        expect_threads_agree(lost_first, fmt::format("{} with first slices lost", name));
        expect_threads_agree(swapped, fmt::format("{} with slices swapped", name));
    }
    for (const char* name : {"mv_two_slices", "mv_main_cabac", "mv_temporal"}) {
        // From the P picture after the keyframe, the keyframe's parameter sets ahead of it.
        const Units units = units_of(name);
        Units rest(units.begin() + 1, units.end());
        const auto sets = rebuilt(units[0], [](auto, int slice) { return slice < 0; });
        rest[0].insert(rest[0].begin(), sets.begin(), sets.end());
        expect_threads_agree(rest, fmt::format("{} from its second picture", name));
    }
}

// A decoder dropped with pictures still in flight, or never flushed, frees
// them and ends its workers.
TEST(H264Threads, a_decoder_dropped_while_pictures_are_in_flight) {
    const Units units = units_of("mv_high_cabac");
    for (std::size_t fed = 0; fed < std::min<std::size_t>(units.size(), 9); ++fed) {
        H264Decoder d(1, threads);
        for (std::size_t i = 0; i < fed; ++i) (void)d.decode_sample(units[i], i);
    }
}

// ---------------------------------------------------------------------------
// Through the movie front

// A picture_at_index answer as the tests compare it.
std::string answer(const std::expected<PictureRef, MovieError>& p) {
    if (!p) return "error: " + p.error().message();
    return fmt::format("{}x{} {:016x} {}", (*p)->width, (*p)->height, std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>((*p)->pixels.data()), (*p)->pixels.size())), (*p)->concealed);
}

// Every picture in order, then seeks by fresh movies, a movie of each thread count.
void expect_movie_answers_agree(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const auto source = source_of(bytes);
    auto one = Movie::open(source, h264_decoder_factory(1));
    auto many = Movie::open(source, h264_decoder_factory(threads));
    ASSERT_TRUE(one && many) << what;
    const std::uint64_t count = one->info().frame_count;
    ASSERT_GT(count, 4u) << what;
    for (std::uint64_t i = 0; i < count; ++i)
        EXPECT_EQ(answer(one->picture_at_index(i)), answer(many->picture_at_index(i))) << what << ": picture " << i;
    std::mt19937 rng(17);
    for (int k = 0; k < 8; ++k) {
        const std::uint64_t i = rng() % count;
        auto a = Movie::open(source, h264_decoder_factory(1));
        auto b = Movie::open(source, h264_decoder_factory(threads));
        ASSERT_TRUE(a && b) << what;
        EXPECT_EQ(answer(a->picture_at_index(i)), answer(b->picture_at_index(i))) << what << ": seek to " << i;
        const double at = static_cast<double>(i) / a->info().frame_rate;
        EXPECT_EQ(answer(a->picture_at(at, 48)), answer(b->picture_at(at, 48))) << what << ": thumbnail at " << i;
    }
}

// The movie with the slices of some of its samples turned into filler data
// (NAL unit type 12, which a decoder skips).
std::vector<std::uint8_t> with_filler(std::vector<std::uint8_t> bytes, std::uint64_t sample, int only_slice = -1) {
    const auto samples = sample_spans(bytes);
    if (sample >= samples.size()) return bytes;
    int k = 0;
    for (const auto& nal : nal_spans(bytes, samples[sample].first, samples[sample].second)) {
        const int type = bytes[nal.first + 4] & 31;
        if (type != 1 && type != 5) continue;
        if (only_slice < 0 || only_slice == k) bytes[nal.first + 4] = 12;
        ++k;
    }
    return bytes;
}

TEST(H264Threads, the_movie_fronts_answers_in_order_and_at_random_are_the_one_thread_decoders) {
    for (const char* name : {"movie_h264_moving.mp4", "movie_h264_two_slices.mp4", "movie_h264_open_gop_pyramid.mp4",
                             "movie_h264_open_gop_flat.mp4", "movie_h264_four_slices.mp4"})
        expect_movie_answers_agree(read_all(fixture(name)), name);
}

TEST(H264Threads, damaged_movies_give_the_one_thread_decoders_answers) {
    const auto four = read_all(fixture("movie_h264_four_slices.mp4"));
    const struct {
        const char* what;
        std::uint64_t sample;
        int slice;
    } cases[] = {
        {"a lost picture", 5, -1}, {"a lost first slice", 6, 0}, {"a lost second slice", 7, 1},
        {"a keyframe's lost first slice", 25, 0}, {"the first keyframe lost", 0, -1},
    };
    for (const auto& c : cases) expect_movie_answers_agree(with_filler(four, c.sample, c.slice), c.what);
    expect_movie_answers_agree(with_filler(read_all(fixture("movie_h264_two_slices.mp4")), 0), "two slices, first keyframe lost");
}

// Damaged movies asked for pictures in any order, on one movie of each
// thread count: which picture the decoder goes on to or restarts for, and
// the reason a failed one gives, are the one-thread decoder's. (A decoder of
// several threads hands pictures back later, which once changed both: a
// damaged keyframe concealed from the picture before where one thread had
// restarted at it and refused it, and another first reason named.)
TEST(H264Threads, damaged_movies_asked_in_any_order_give_the_one_thread_decoders_answers) {
    struct Damage {
        std::size_t sample, offset;
    };
    const struct {
        const char* movie;
        std::vector<Damage> damages;  // 16 bytes of 0xff each, from the offset in the sample
    } cases[] = {{"movie_h264_four_slices.mp4", {{14, 382}, {29, 682}, {16, 216}}},
                 {"movie_h264_moving.mp4", {{16, 699}, {9, 16}}},
                 {"movie_h264_open_gop_pyramid.mp4", {{33, 40}, {50, 100}}}};
    for (const auto& c : cases) {
        auto bytes = read_all(fixture(c.movie));
        const auto samples = sample_spans(bytes);
        for (const Damage& d : c.damages) {
            ASSERT_LT(d.sample, samples.size()) << c.movie;
            const auto [at, size] = samples[d.sample];
            for (std::uint64_t i = at + d.offset; i < std::min(at + size, at + d.offset + 16); ++i) bytes[i] = 0xff;
        }
        const auto source = source_of(bytes);
        auto one = Movie::open(source, h264_decoder_factory(1));
        auto many = Movie::open(source, h264_decoder_factory(threads));
        ASSERT_TRUE(one && many) << c.movie;
        const std::uint64_t count = one->info().frame_count;
        std::mt19937 rng(11);
        for (int k = 0; k < 60; ++k) {
            const std::uint64_t i = rng() % count;
            EXPECT_EQ(answer(one->picture_at_index(i)), answer(many->picture_at_index(i)))
                << c.movie << ": request " << k << " for " << i;
            const double at = static_cast<double>(i) / one->info().frame_rate;
            EXPECT_EQ(answer(one->picture_at(at, 48)), answer(many->picture_at(at, 48))) << c.movie << ": thumbnail " << k;
        }
    }
}

// Decoding begun at each open keyframe: the pictures shown before it are
// refused or right, the same with either thread count.
TEST(H264Threads, decoding_started_at_each_open_keyframe_gives_the_one_thread_decoders_pictures) {
    for (const char* name : {"movie_h264_open_gop_pyramid.mp4", "movie_h264_open_gop_flat.mp4"}) {
        const auto bytes = read_all(fixture(name));
        const auto source = source_of(bytes);
        auto demuxed = demux_movie(source);
        ASSERT_TRUE(demuxed);
        const auto track = std::find_if(demuxed->tracks.begin(), demuxed->tracks.end(),
                                        [](const MovieTrack& t) { return !t.samples.empty(); });
        ASSERT_NE(track, demuxed->tracks.end());
        const auto index = static_cast<std::size_t>(track - demuxed->tracks.begin());
        const auto* avc = track->sample_entries.at(0).codec.get<Codec::Avc>();
        ASSERT_NE(avc, nullptr);
        const auto avcc = write_avc_config(avc->config);
        ASSERT_GT(track->sync_samples.size(), 2u);
        for (const std::uint32_t start : track->sync_samples) {
            const auto decode_from = [&](unsigned n) {
                std::vector<DecodedPicture> out;
                auto d = H264Decoder::from_avcc(avcc, n);
                EXPECT_TRUE(d);
                for (std::size_t s = start; s < track->samples.size(); ++s) {
                    auto sample = read_sample_bytes(demuxed->tracks, *source, index, s);
                    EXPECT_TRUE(sample);
                    auto pics = (*d)->decode_sample(*sample, s);
                    if (pics)
                        for (auto& p : *pics) out.push_back(std::move(p));
                }
                for (auto& p : (*d)->flush()) out.push_back(std::move(p));
                return out;
            };
            const auto one = decode_from(1);
            for (int round = 0; round < rounds; ++round)
                expect_same(one, decode_from(threads), fmt::format("{} from sample {} (round {})", name, start, round));
        }
    }
}

}  // namespace
}  // namespace wavelark::video::h264
