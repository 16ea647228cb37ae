// The H.264 decoder against ffmpeg's decode of x264 streams, hand-written
// streams with known planes, the decoded picture buffer on fake frames, and
// the pieces of slice decoding that can be checked alone.

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/video/demux.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/h264/slice_tables.hpp"
#include "wavelark/video/h264/tables.hpp"
#include "wavelark/video/picture.hpp"
#include "wavelark/video/source.hpp"

#include "h264_bitwriter.hpp"
#include "movie_fixtures.hpp"
#include "picture_fixtures.hpp"

namespace wavelark::video::h264 {
namespace {

using testing::BitWriter;
using testing::fixture;
using testing::nal_spans;
using testing::read_all;
using testing::rgba_of_yuv;
using testing::sample_spans;
using testing::source_of;

// Decodes every access unit of a fixture through decode_sample_into, handing
// each batch of pictures (and the flushed rest) to take; false if one fails.
template <class Take>
bool decode_into_each(H264Decoder& d, const char* name, std::vector<DecodedPicture>& out, const Take& take) {
    // A unit's index doubles as the tag its picture carries out, so a tag says where a picture
    // stood in decoding order even after reordering.
    const auto units = split_access_units(read_all(fixture(std::string(name) + ".h264")));
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!d.decode_sample_into(units[i], i, out)) return false;
        // The same vector goes into each call, so both takers in the tests below empty it once
        // they have used its pictures; otherwise a picture could be taken twice.
        take(out);
    }
    // Pictures still waiting for their turn in output order come out only here. The result needs a
    // name of its own because the takers accept a non-const reference, which a temporary cannot
    // bind to.
    auto rest = d.flush();
    take(rest);
    return true;
}

// Decodes every sample even after one fails, since a decoder must recover on later ones. The
// sample's index is its tag. Pictures are gathered in the order the decoder hands them out, with
// the flushed ones last, so they can be compared with a reference file frame by frame.
std::vector<DecodedPicture> decode_all(H264Decoder& d, const std::vector<std::vector<std::uint8_t>>& samples,
                                       std::string* error = nullptr) {
    std::vector<DecodedPicture> pics;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto r = d.decode_sample(samples[i], i);
        if (!r) {
            // The first message is kept and later ones are dropped, because one damaged sample
            // often makes its followers fail with other texts. The caller must pass in an empty
            // string, or nothing is recorded.
            if (error && error->empty()) *error = r.error().message();
            continue;
        }
        for (auto& p : *r) pics.push_back(std::move(p));
    }
    for (auto& p : d.flush()) pics.push_back(std::move(p));
    return pics;
}

// Joins the planes in the order of a planar 4:2:0 file: all of Y, then Cb, then Cr. No line is
// trimmed, so the result matches such a file only while the strides equal the visible width, which
// the cropped stream's test checks for 62 and 31.
std::vector<std::uint8_t> packed(const DecodedPicture& p) {
    std::vector<std::uint8_t> f = p.luma;
    f.insert(f.end(), p.cb.begin(), p.cb.end());
    f.insert(f.end(), p.cr.begin(), p.cr.end());
    return f;
}

// The parameter is the base name of a fixture. Google Test puts the instantiation's prefix before
// the suite name, so the plain TEST cases that also say H264DecodeStreams form a suite of their
// own and do not use this class.
class H264DecodeStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(H264DecodeStreams, every_frame_equals_ffmpeg) {
    const std::string name = GetParam();
    const auto stream = read_all(fixture(name + ".h264"));
    const auto reference = read_all(fixture(name + ".yuv"));
    ASSERT_FALSE(stream.empty());
    H264Decoder d(1);
    std::string error;
    const auto pics = decode_all(d, split_access_units(stream), &error);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(pics.empty());
    // Cb and Cr have the same size, so one frame is Y plus twice Cb. For a 62 x 46 picture that is
    // 2852 + 2 * 713 = 4278 bytes.
    const std::size_t frame = pics[0].luma.size() + 2 * pics[0].cb.size();
    // This has to stop the test before the loop: with more pictures than the reference holds, the
    // comparison below would read past its end.
    ASSERT_EQ(pics.size() * frame, reference.size()) << "frame count differs";
    for (std::size_t i = 0; i < pics.size(); ++i) {
        const auto f = packed(pics[i]);
        ASSERT_TRUE(std::equal(f.begin(), f.end(), reference.begin() + static_cast<std::ptrdiff_t>(i * frame)))
            << name << ": frame " << i << " differs";
    }
}

// Each name stands for two files, the stream with the ending .h264 and ffmpeg's planes with .yuv;
// a new entry needs both.
INSTANTIATE_TEST_SUITE_P(X264, H264DecodeStreams,
                         ::testing::Values("baseline", "main_cavlc", "main_cabac", "high_8x8", "weighted", "cqm_jvt",
                                           "four_slices", "constrained_intra", "mv_baseline", "mv_main_cavlc",
                                           "mv_high_cavlc_8x8", "mv_main_cabac", "mv_high_cabac", "mv_temporal",
                                           "mv_slices", "mv_slice_size", "mv_constrained", "mv_cqm",
                                           "mv_cropped"));

// CAVLC slices whose data is followed by zero words (as an encoder may pad
// them) decode to the same pictures: each macroblock is then read far from
// its data's end, where nothing checks the end, and none near it.
TEST(H264DecodeStreams, padded_cavlc_slices_give_the_same_pictures) {
    for (const char* name : {"mv_main_cavlc", "mv_high_cavlc_8x8"}) {
        const auto reference = read_all(fixture(std::string(name) + ".yuv"));
        const auto stream = read_all(fixture(std::string(name) + ".h264"));
        std::vector<std::uint8_t> padded;
        for (auto nal : split_nal_units(stream)) {
            // Two start codes in a row give an empty unit, and the header byte read below does not
            // exist in it.
            if (nal.empty()) continue;
            const std::uint8_t start[] = {0, 0, 0, 1};
            padded.insert(padded.end(), start, start + 4);
            padded.insert(padded.end(), nal.begin(), nal.end());
            // The low five bits of the header are the unit's type: 1 is a slice of an ordinary
            // picture, 5 one of an IDR picture. Parameter sets are left as they are. The padding
            // needs its 3 after every two zeros, since bare zeros would count as filling between
            // units or as part of a start code and never reach the slice's data.
            const int type = nal[0] & 31;
            // 8 KiB of zeros once the escapes are taken out.
            if (type == 1 || type == 5)
                for (int k = 0; k < 4096; ++k) padded.insert(padded.end(), {0, 0, 3});
        }
        H264Decoder d(1);
        std::string error;
        const auto pics = decode_all(d, split_access_units(padded), &error);
        EXPECT_EQ(error, "") << name;
        std::vector<std::uint8_t> all;
        for (const auto& p : pics) {
            const auto f = packed(p);
            all.insert(all.end(), f.begin(), f.end());
        }
        // The emptiness check matters: two empty vectors are equal, so a decoder that gave no
        // picture could otherwise pass against an empty reference.
        EXPECT_TRUE(!all.empty() && all == reference) << name;
    }
}

// A caller that hands each picture's planes back gets the same pictures,
// whatever planes it hands back: too small, far too large, or its own; the
// slice lists kept between pictures too, as the slice count changes.
TEST(H264DecodeStreams, recycled_planes_give_the_same_pictures) {
    for (const char* name : {"mv_main_cabac", "mv_main_cavlc", "mv_cropped", "four_slices", "mv_slice_size"}) {
        const auto reference = read_all(fixture(std::string(name) + ".yuv"));
        H264Decoder d(1);
        // The planes offered first fit no picture: 10 luma samples with 3 of Cb and no Cr, then 4
        // MiB of luma alone, then nothing at all. They are filled with 1, 2 and 3, so samples left
        // over from them would show up as differences.
        DecodedPicture small, huge;
        small.luma.assign(10, 1);
        small.cb.assign(3, 2);
        huge.luma.assign(std::size_t{4} << 20, 3);
        d.recycle(std::move(small));
        d.recycle(std::move(huge));
        d.recycle(DecodedPicture{});
        std::vector<std::uint8_t> got;
        std::vector<DecodedPicture> out;
        const auto take = [&](std::vector<DecodedPicture>& pics) {
            for (auto& p : pics) {
                // The samples are copied out before the picture is handed back, because recycling
                // moves its planes away and the decoder may write the next picture into them.
                const auto f = packed(p);
                got.insert(got.end(), f.begin(), f.end());
                d.recycle(std::move(p));
            }
            pics.clear();
        };
        ASSERT_TRUE(decode_into_each(d, name, out, take)) << name;
        EXPECT_TRUE(got == reference) << name;
    }
}

// A reference picture comes out sharing its frame's planes rather than a
// copy. Kept while every later picture is decoded and handed back (so the
// decoder looks for frames to reuse), each still equals ffmpeg's.
TEST(H264DecodeStreams, shared_reference_pictures_stay_unchanged_while_decoding_goes_on) {
    for (const char* name : {"mv_main_cabac", "mv_temporal", "main_cavlc"}) {
        const auto reference = read_all(fixture(std::string(name) + ".yuv"));
        H264Decoder d(1);
        // Each kept picture goes with its place in output order, which is also its frame number in
        // the reference file.
        std::vector<std::pair<std::size_t, DecodedPicture>> kept;
        std::size_t count = 0, frame = 0;
        const auto take = [&](std::vector<DecodedPicture>& pics) {
            for (auto& p : pics) {
                // The frame size is taken while the picture still has its planes; after either
                // move below they may be gone.
                frame = p.luma.size() + 2 * p.cb.size();
                // Shared pictures are held back, and the others are returned to keep the decoder
                // supplied with planes. A decoder that wrote into a frame still held here would
                // spoil a picture in this list.
                if (p.luma.is_shared()) kept.emplace_back(count, std::move(p));
                else d.recycle(std::move(p));
                ++count;
            }
            pics.clear();
        };
        std::vector<DecodedPicture> out;
        ASSERT_TRUE(decode_into_each(d, name, out, take)) << name;
        // Without a shared picture the loop below would compare nothing and the test would pass
        // without having tested sharing.
        ASSERT_FALSE(kept.empty()) << name;
        ASSERT_EQ(count * frame, reference.size()) << name;
        // The comparison waits until the whole stream is decoded and flushed, so that a later
        // overwrite of a kept frame is caught too.
        for (const auto& [at, p] : kept) {
            const auto f = packed(p);
            EXPECT_TRUE(std::equal(f.begin(), f.end(), reference.begin() + static_cast<std::ptrdiff_t>(at * frame)))
                << name << ": frame " << at;
        }
    }
}

TEST(H264DecodeStreams, cropped_size_and_colour_description) {
    H264Decoder d(1);
    const auto pics = decode_all(d, split_access_units(read_all(fixture("mv_cropped.h264"))));
    ASSERT_FALSE(pics.empty());
    // Macroblocks are 16 samples wide, so 62 x 46 can only come from cropping a larger coded size.
    // The strides must equal the cropped width, and at 4:2:0 each chroma plane is 31 x 23.
    EXPECT_EQ(pics[0].width, 62u);
    EXPECT_EQ(pics[0].height, 46u);
    EXPECT_EQ(pics[0].luma_stride, 62u);
    EXPECT_EQ(pics[0].chroma_stride, 31u);
    EXPECT_EQ(pics[0].cb.size(), 31u * 23u);
    // Every sample's picture comes out once, B pictures before the P picture decoded ahead of them.
    std::vector<std::uint64_t> tags;
    for (const auto& p : pics) tags.push_back(p.tag);
    // In a stream without reordering the second picture out would be the second one decoded, tag
    // 1. Anything else shows that pictures really change places.
    EXPECT_NE(tags[1], 1u);
    std::sort(tags.begin(), tags.end());
    // Once sorted, the tags must be 0, 1, 2 and so on. A lost or doubled picture shifts them: 0,
    // 1, 1, 3 fails at index 2.
    for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], i);
}

TEST(H264DecodeStreams, unsupported_streams_are_refused_with_their_texts) {
    const std::pair<const char*, const char*> cases[] = {
        {"mbaff", "unsupported: interlaced (field / MBAFF) coding"},
        {"mv_high10", "unsupported: bit depth luma 10 chroma 10 (only 8-bit is implemented)"},
        {"mv_422", "unsupported: chroma_format_idc 2 (only 4:2:0 is implemented)"},
    };
    for (const auto& [name, text] : cases) {
        H264Decoder d(1);
        std::string error;
        const auto pics = decode_all(d, split_access_units(read_all(fixture(std::string(name) + ".h264"))), &error);
        // The text compared is that of the first failure, since decode_all ignores later ones. No
        // picture may come out at all, not even a grey one.
        EXPECT_EQ(error, text) << name;
        EXPECT_TRUE(pics.empty()) << name;
    }
}

TEST(H264DecodeStreams, damaged_streams_fail_in_words_and_keep_going) {
    const auto units = split_access_units(read_all(fixture("mv_high_cabac.h264")));
    ASSERT_GT(units.size(), 4u);
    // Truncated length-prefixed framing.
    H264Decoder d(1);
    // A minimal avcC record: version 1, profile 100, level 30. The low two bits of 0xFF are 3,
    // which means four-byte NAL lengths; the low five bits of 0xE0 and the last byte are 0, so it
    // holds no parameter sets. From here on samples are read as length-prefixed units rather than
    // by start codes.
    const std::uint8_t avcc[] = {1, 100, 0, 30, 0xFF, 0xE0, 0};
    ASSERT_TRUE(d.parse_avcc(avcc));
    // The length says 9 bytes, but only 3 follow it.
    const std::uint8_t cut[] = {0, 0, 0, 9, 0x65, 1, 2};
    auto r = d.decode_sample(cut, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bitstream error: unexpected end of bitstream");
    // Every sample cut in half: errors, never a crash, pictures still come out.
    H264Decoder e(1);
    std::vector<std::vector<std::uint8_t>> halves;
    // Each unit keeps its first three quarters, so 100 bytes become 75, and the loss falls on the
    // end of the slice data.
    for (const auto& u : units) halves.emplace_back(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(u.size() * 3 / 4));
    std::string error;
    const auto pics = decode_all(e, halves, &error);
    EXPECT_FALSE(error.empty());
    // A damaged picture still counts as a picture. Dropping it would shift every later one against
    // its place in the stream, so there must be as many pictures as samples.
    EXPECT_EQ(pics.size(), units.size());
}

// The NAL units of an access unit with its slices in reverse order, the
// other units ahead of them.
std::vector<std::uint8_t> slices_reversed(const std::vector<std::uint8_t>& unit) {
    // Both lists hold views into the unit, not copies, so it must outlive them; the bytes are
    // copied when the new unit is built.
    std::vector<std::span<const std::uint8_t>> others, slices;
    for (auto nal : split_nal_units(unit)) {
        if (nal.empty()) continue;
        const int type = nal[0] & 31;
        (type == 1 || type == 5 ? slices : others).push_back(nal);
    }
    // Units SPS, PPS, S0, S1 come out as SPS, PPS, S1, S0. The parameter sets have to stay in
    // front because a slice cannot be read without them.
    std::reverse(slices.begin(), slices.end());
    std::vector<std::uint8_t> out;
    for (const auto& list : {others, slices})
        for (auto nal : list) {
            const std::uint8_t start[] = {0, 0, 0, 1};
            out.insert(out.end(), start, start + 4);
            out.insert(out.end(), nal.begin(), nal.end());
        }
    return out;
}

std::size_t slice_count(const std::vector<std::uint8_t>& unit) {
    std::size_t n = 0;
    // The test for an empty unit comes first in the condition and guards the reads of the header
    // byte after it. The condition counts as 0 or 1.
    for (auto nal : split_nal_units(unit)) n += !nal.empty() && ((nal[0] & 31) == 1 || (nal[0] & 31) == 5);
    return n;
}

// Arbitrary slice order: each slice is placed by its first macroblock and
// the picture filtered after its last, so the frames are ffmpeg's of the
// stream in order, the first keyframe's too.
TEST(H264DecodeStreams, slices_in_any_order_give_the_frames_of_the_stream_in_order) {
    const auto units = split_access_units(read_all(fixture("mv_two_slices.h264")));
    const auto reference = read_all(fixture("mv_two_slices.yuv"));
    ASSERT_GT(units.size(), 9u);
    std::vector<std::vector<std::uint8_t>> swapped;
    for (const auto& u : units) {
        // With a single slice the reversal would change nothing, and the test would pass without
        // any slice out of order.
        ASSERT_EQ(slice_count(u), 2u);
        swapped.push_back(slices_reversed(u));
    }
    H264Decoder d(1);
    std::string error;
    const auto pics = decode_all(d, swapped, &error);
    EXPECT_EQ(error, "");
    std::vector<std::uint8_t> got;
    for (const auto& p : pics) {
        // The error is looked at per picture as well as per call, since a picture can come out
        // carrying an error of its own.
        EXPECT_EQ(p.error, "");
        const auto f = packed(p);
        got.insert(got.end(), f.begin(), f.end());
    }
    EXPECT_TRUE(got == reference) << "pictures of swapped slices differ from ffmpeg's";
}

// Pictures that lost what they are made of say so: never a grey or half
// picture that looks decoded.
TEST(H264DecodeStreams, a_picture_that_lost_its_slices_or_reference_carries_the_error) {
    const auto units = split_access_units(read_all(fixture("mv_two_slices.h264")));
    const auto reference = read_all(fixture("mv_two_slices.yuv"));
    ASSERT_GT(units.size(), 9u);
    // Only the second slice of the first keyframe: no picture, in words.
    {
        H264Decoder d(1);
        std::vector<std::uint8_t> second;
        std::size_t seen = 0;
        for (auto nal : split_nal_units(units[0])) {
            if (nal.empty()) continue;
            const bool slice = (nal[0] & 31) == 5;
            // The counter moves only for slices, because the second half of the condition is not
            // evaluated for other units. The first IDR slice is skipped, while the parameter sets
            // and the second slice go through.
            if (slice && seen++ == 0) continue;
            const std::uint8_t start[] = {0, 0, 0, 1};
            second.insert(second.end(), start, start + 4);
            second.insert(second.end(), nal.begin(), nal.end());
        }
        auto r = d.decode_sample(second, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "invalid bitstream: stream does not start with the first slice of a picture");
        // The refused slice must leave nothing behind that a flush would turn into a picture.
        EXPECT_TRUE(d.flush().empty());
        // The whole keyframe after it decodes as if nothing came before.
        auto whole = d.decode_sample(units[0], 1);
        ASSERT_TRUE(whole) << whole.error().message();
        auto pics = std::move(*whole);
        for (auto& p : d.flush()) pics.push_back(std::move(p));
        ASSERT_EQ(pics.size(), 1u);
        EXPECT_EQ(pics[0].error, "");
        const auto f = packed(pics[0]);
        EXPECT_TRUE(std::equal(f.begin(), f.end(), reference.begin()));
    }
    // Starting at the P picture after the keyframe: it has no reference, the
    // pictures predicted from it inherit the failure (those that also read
    // the keyframe, from before the start, say that first), the next
    // keyframe and what follows it are clean.
    {
        H264Decoder d(1);
        // The list starts at the second unit, so from here on an index is one less than the unit's
        // number.
        std::vector<std::vector<std::uint8_t>> rest(units.begin() + 1, units.end());
        // The parameter sets of the keyframe's unit come first.
        std::vector<std::uint8_t> sets;
        for (auto nal : split_nal_units(units[0])) {
            if (nal.empty() || (nal[0] & 31) == 5) continue;
            const std::uint8_t start[] = {0, 0, 0, 1};
            sets.insert(sets.end(), start, start + 4);
            sets.insert(sets.end(), nal.begin(), nal.end());
        }
        // The sets must be in the same sample and ahead of the slice; otherwise the first failure
        // would be about missing parameter sets rather than the missing reference.
        rest[0].insert(rest[0].begin(), sets.begin(), sets.end());
        std::string error;
        const auto pics = decode_all(d, rest, &error);
        EXPECT_EQ(error, "invalid bitstream: no reference pictures available for inter slice");
        // Failed pictures are handed out too, which keeps position and frame number in step for
        // the comparison below.
        ASSERT_EQ(pics.size(), rest.size());
        const std::size_t frame = pics[0].luma.size() + 2 * pics[0].cb.size();
        for (std::size_t i = 0; i < pics.size(); ++i) {
            // Index 0 is frame 1 of the reference. Frames 1 to 7 depend on the lost keyframe and
            // must carry an error; frame 8 is the next keyframe, so everything from index 7 on
            // must equal ffmpeg's.
            const std::size_t unit = i + 1;
            if (unit < 8) {
                if (i == 0) {
                    EXPECT_EQ(pics[i].error, "invalid bitstream: no reference pictures available for inter slice");
                    continue;
                }
                const std::string& e = pics[i].error;
                // Either text is accepted, since it depends on which missing reference a picture
                // meets first.
                EXPECT_TRUE(e == "invalid bitstream: a reference picture could not be decoded" ||
                            e == "it is predicted from a picture before the point where decoding started")
                    << "picture " << unit << ": " << e;
                continue;
            }
            EXPECT_EQ(pics[i].error, "") << "picture " << unit;
            const auto f = packed(pics[i]);
            EXPECT_TRUE(std::equal(f.begin(), f.end(), reference.begin() + static_cast<std::ptrdiff_t>(unit * frame)))
                << "picture " << unit;
        }
    }
}

TEST(H264DecodeAvcc, record_errors) {
    H264Decoder d(1);
    // Six bytes, one fewer than the smallest record, which has the counts of both kinds of
    // parameter sets and is accepted further down.
    const std::uint8_t short_record[] = {1, 66, 0, 30, 0xFF, 0xE0};
    EXPECT_EQ(d.parse_avcc(short_record).error().message(), "invalid bitstream: avcC too short");
    const std::uint8_t version0[] = {0, 66, 0, 30, 0xFF, 0xE0, 0};
    EXPECT_EQ(d.parse_avcc(version0).error().message(), "invalid bitstream: unsupported avcC version 0");
    // 0xE1 announces one SPS, but a single byte is left where its two-byte length should be.
    const std::uint8_t cut_sps[] = {1, 66, 0, 30, 0xFF, 0xE1, 0};
    EXPECT_EQ(d.parse_avcc(cut_sps).error().message(), "invalid bitstream: avcC truncated");
    const std::uint8_t empty[] = {1, 66, 0, 30, 0xFF, 0xE0, 0};
    EXPECT_TRUE(d.parse_avcc(empty));
    // The top bit of a NAL header must be 0. The next two bits are the reference level and the low
    // five the type, so 0x22 below is type 2, the first data partition.
    const std::uint8_t forbidden[] = {0x80};
    EXPECT_EQ(d.decode_nal(forbidden, 0).error().message(), "invalid bitstream: forbidden_zero_bit set");
    const std::uint8_t partition[] = {0x22, 0};
    EXPECT_EQ(d.decode_nal(partition, 0).error().message(), "unsupported: data partitioning (Extended profile)");
    // Supplemental information that breaks off in the middle is no reason to fail, since no
    // picture depends on it.
    const std::uint8_t sei[] = {0x06, 0xFF, 0xFF};
    EXPECT_TRUE(d.decode_nal(sei, 0));
}

// ---------------------------------------------------------------------------
// Hand-written streams: a 32 x 32 picture of I_PCM macroblocks, then a P
// picture of skipped macroblocks, which must copy it exactly.

std::vector<std::uint8_t> nal(std::uint8_t header, const BitWriter& w) {
    // The header byte says what the unit is: 0x67 an SPS, 0x68 a PPS, 0x65 an IDR slice and 0x41 a
    // slice of a non-IDR reference picture. It is not zero in any of these, so the count of zeros
    // can start after it.
    std::vector<std::uint8_t> out{0, 0, 0, 1, header};
    // Escape as the byte stream requires.
    int zeros = 0;
    for (std::uint8_t b : w.bytes) {
        // After two zeros a byte of 3 or less would look like a start code or like an escape, so a
        // 3 goes in front of it: 00 00 01 becomes 00 00 03 01. The count restarts after the 3, so
        // 00 00 00 00 becomes 00 00 03 00 00.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// reorder0: a VUI that lets every picture leave the buffer at once.
std::vector<std::uint8_t> parameter_sets(bool cabac, bool reorder0 = false) {
    BitWriter sps;
    // The fields the slice headers below depend on: frame_num has 4 bits and wraps at 16; order
    // count type 2 puts no order count in the slice header and makes output order the decoding
    // order; one reference frame is kept. Width and height are written as macroblocks minus one,
    // so 1 and 1 give 32 x 32.
    sps.u(cabac ? 77 : 66, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(2).ue(1).u(0, 1).ue(1).ue(1).u(1, 1).u(1, 1).u(0, 1);
    if (reorder0) sps.u(1, 1).u(0, 9).u(1, 1).u(1, 1).ue(0).ue(0).ue(16).ue(16).ue(0).ue(1);
    else sps.u(0, 1);
    sps.trailing();
    BitWriter pps;
    // The 1 near the end says that slice headers carry their own deblocking switch. That is why
    // the slice headers here end in ue(1), which turns the filter off so that samples stay exact.
    // The initial QP is 26, written as a difference of 0.
    pps.ue(0).ue(0).u(cabac ? 1 : 0, 1).u(0, 1).ue(0).ue(0).ue(0).u(0, 1).u(0, 2).se(0).se(0).se(0).u(1, 1).u(0, 1)
        .u(0, 1).trailing();
    auto out = nal(0x67, sps);
    auto p = nal(0x68, pps);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint8_t> pcm_samples(int mb) {
    std::vector<std::uint8_t> s(384);
    // The samples of one macroblock: 256 of luma, 64 of Cb, 64 of Cr. Neighbouring samples differ
    // by 7 and macroblocks by 61, modulo 256, so a shift or a swap shows: macroblock 0 starts 1,
    // 8, 15 and macroblock 1 starts at 62.
    for (int i = 0; i < 384; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + mb * 61 + 1) & 0xFF);
    return s;
}

TEST(H264DecodeHandWritten, pcm_picture_then_skipped_picture_have_exact_planes) {
    auto idr = parameter_sets(false);
    BitWriter s;
    // The header of an IDR slice: first macroblock 0, type 7 (I), PPS 0, frame_num 0 in 4 bits,
    // idr_pic_id 0, two marking flags, QP difference 0, deblocking off. The field widths must
    // agree with parameter_sets.
    s.ue(0).ue(7).ue(0).u(0, 4).ue(0).u(0, 1).u(0, 1).se(0).ue(1);
    for (int mb = 0; mb < 4; ++mb) {
        s.ue(25);
        while (s.bits % 8) s.bit(false);
        for (std::uint8_t b : pcm_samples(mb)) s.u(b, 8);
    }
    s.trailing();
    auto slice = nal(0x65, s);
    idr.insert(idr.end(), slice.begin(), slice.end());
    BitWriter p;
    // The header of a P slice with frame_num 1: no override of the list size, no list
    // modification, no adaptive marking. A skip run of 4 then covers the whole picture, so the
    // slice holds no macroblock data.
    p.ue(0).ue(5).ue(0).u(1, 4).u(0, 1).u(0, 1).u(0, 1).se(0).ue(1).ue(4).trailing();
    const auto skipped = nal(0x41, p);

    H264Decoder d(1);
    const auto pics = decode_all(d, {idr, skipped});
    ASSERT_EQ(pics.size(), 2u);
    // Both pictures are held to the same samples. With no motion anywhere the skipped macroblocks
    // have zero vectors and copy the picture before them.
    for (const auto& pic : pics) {
        ASSERT_EQ(pic.width, 32u);
        for (int mb = 0; mb < 4; ++mb) {
            const auto samples = pcm_samples(mb);
            // Macroblocks run left to right, two in a row: number 3 starts at (16, 16). Chroma
            // positions are half of these in a plane 16 wide.
            const std::size_t x0 = 16 * static_cast<std::size_t>(mb % 2), y0 = 16 * static_cast<std::size_t>(mb / 2);
            for (std::size_t y = 0; y < 16; ++y)
                for (std::size_t x = 0; x < 16; ++x)
                    ASSERT_EQ(pic.luma[(y0 + y) * 32 + x0 + x], samples[16 * y + x]) << "luma of macroblock " << mb;
            for (std::size_t y = 0; y < 8; ++y)
                for (std::size_t x = 0; x < 8; ++x) {
                    ASSERT_EQ(pic.cb[(y0 / 2 + y) * 16 + x0 / 2 + x], samples[256 + 8 * y + x]);
                    ASSERT_EQ(pic.cr[(y0 / 2 + y) * 16 + x0 / 2 + x], samples[320 + 8 * y + x]);
                }
        }
    }
}

// The same I_PCM keyframe as in the test above, as a complete access unit with its parameter sets.
// The switch is passed on to them and changes nothing in the slice.
std::vector<std::uint8_t> pcm_idr(bool reorder0) {
    auto idr = parameter_sets(false, reorder0);
    BitWriter s;
    s.ue(0).ue(7).ue(0).u(0, 4).ue(0).u(0, 1).u(0, 1).se(0).ue(1);
    for (int mb = 0; mb < 4; ++mb) {
        s.ue(25);
        while (s.bits % 8) s.bit(false);
        for (std::uint8_t b : pcm_samples(mb)) s.u(b, 8);
    }
    s.trailing();
    auto slice = nal(0x65, s);
    idr.insert(idr.end(), slice.begin(), slice.end());
    return idr;
}

TEST(H264DecodeHandWritten, frame_num_gap_after_an_output_picture_conceals_with_it) {
    // The IDR leaves for output at once; the gap's sliding window then drops
    // it from the buffer while its copy is being made.
    BitWriter p;
    // frame_num jumps from 0 to 3, so frames 1 and 2 are missing. The sequence keeps one
    // reference, hence each frame made to fill the gap pushes out the one before it, and the first
    // pushes out the IDR picture itself.
    p.ue(0).ue(5).ue(0).u(3, 4).u(0, 1).u(0, 1).u(0, 1).se(0).ue(1).ue(4).trailing();
    H264Decoder d(1);
    const auto pics = decode_all(d, {pcm_idr(true), nal(0x41, p)});
    ASSERT_EQ(pics.size(), 2u) << "gap frames are not output";
    // The P picture skips all its macroblocks and so shows its reference as it is. That reference
    // is a gap frame, and equal planes prove it was filled from the IDR picture.
    EXPECT_EQ(pics[1].luma, pics[0].luma);
    EXPECT_EQ(pics[1].cr, pics[0].cr);
}

TEST(H264DecodeHandWritten, slice_loop_errors) {
    auto head = parameter_sets(false);
    struct Case {
        std::function<void(BitWriter&)> body;
        const char* text;
    };
    // Each body continues a P slice of a 4 macroblock picture with one value just out of range or
    // too little data: a skip run of 9; a macroblock after a run of 4; codes beyond 3 for
    // sub_mb_type, 47 for coded_block_pattern and 25 for mb_qp_delta. In P slices intra types
    // start at 5, so I_PCM is 5 + 25 = 30 and 31 is the first invalid type. The last case gives 20
    // of the 384 bytes.
    const Case cases[] = {
        {[](BitWriter& w) { w.ue(9); }, "invalid bitstream: mb_skip_run out of range"},
        {[](BitWriter& w) { w.ue(4).ue(0).u(1, 1); }, "invalid bitstream: macroblock address 4 out of range"},
        {[](BitWriter& w) { w.ue(0).ue(31); }, "invalid bitstream: mb_type 31 out of range"},
        {[](BitWriter& w) { w.ue(0).ue(3).ue(4); }, "invalid bitstream: sub_mb_type 4 out of range"},
        {[](BitWriter& w) { w.ue(0).ue(0).se(0).se(0).ue(48); }, "invalid bitstream: coded_block_pattern out of range"},
        {[](BitWriter& w) { w.ue(0).ue(0).se(0).se(0).ue(1).se(26); }, "invalid bitstream: mb_qp_delta 26 out of range"},
        {[](BitWriter& w) { w.ue(0).ue(30); for (int i = 0; i < 20; ++i) w.u(0xAB, 8); },
         "invalid bitstream: truncated I_PCM macroblock"},
    };
    for (const auto& c : cases) {
        // An IDR picture first, so the P slice has a reference.
        auto idr = head;
        BitWriter s;
        s.ue(0).ue(7).ue(0).u(0, 4).ue(0).u(0, 1).u(0, 1).se(0).ue(1);
        // Type 3 is Intra_16x16 with DC prediction and no coded residual. After the chroma mode
        // and the QP difference, the single 1 bit is the code for an empty DC block.
        for (int mb = 0; mb < 4; ++mb) s.ue(3).ue(0).se(0).u(1, 1);
        s.trailing();
        auto slice = nal(0x65, s);
        idr.insert(idr.end(), slice.begin(), slice.end());
        BitWriter p;
        p.ue(0).ue(5).ue(0).u(1, 4).u(0, 1).u(0, 1).u(0, 1).se(0).ue(1);
        c.body(p);
        p.trailing();
        H264Decoder d(1);
        ASSERT_TRUE(d.decode_sample(idr, 0)) << c.text;
        auto r = d.decode_sample(nal(0x41, p), 1);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.text);
        // The keyframe was not handed out by decode_sample, so the flush must give both it and the
        // picture that failed.
        EXPECT_EQ(d.flush().size(), 2u) << "the damaged picture is still output";
    }
}

// ---------------------------------------------------------------------------
// Motion vector prediction

struct MotionFixture {
    PictureDecodeState pic = PictureDecodeState::blank(3, 2);
    std::vector<RefPicEntry> list0, list1;
    SliceHeader header;
    Pps pps;
    Sps sps;
    DequantTables dq;
    SliceContext ctx;

    MotionFixture() {
        auto frame = std::make_shared<FrameBuffer>(3, 2, 0, 0);
        frame->set_neutral_rows();  // mid-grey, intra, no motion
        // The same frame twice makes reference indices 0 and 1 both valid in list 0, so neighbours
        // can differ in index. List 1 has index 0 alone.
        list0 = {{frame, false}, {frame, false}};
        list1 = {{frame, false}};
        header.kind = SliceType::P;
        header.pps = std::make_shared<Pps>(pps);
        header.sps = std::make_shared<Sps>(sps);
        ctx = create_slice_context(header, pps, sps, pic, list0, list1, dq);
    }
    // Decodes macroblock addr as a 16x16 partition with the given motion.
    void put(std::uint64_t addr, std::int8_t ref, Mv mv, bool intra = false) {
        // The macroblock has to be begun first, as that makes it the current one, whose record is
        // filled in below.
        begin_macroblock(ctx, addr);
        MacroblockInfo& m = ctx.cur();
        m.kind = intra ? MbKind::I16x16 : MbKind::Inter;
        // The partition starts at block (0, 0) and is 4 by 4 blocks of 4 x 4 samples, the whole
        // macroblock. Index -1 means list 1 is not used. An intra macroblock gets no motion here
        // and so counts as a neighbour without a reference.
        if (!intra) set_partition_motion(ctx, 0, 0, 4, 4, {ref, -1}, {mv, Mv{}});
    }
};

TEST(H264DecodeMotion, predict_mv_cases) {
    // The first three indices belong to the neighbours left, above and above right. The form is 0
    // for a whole macroblock, 1 for 16x8 and 2 for 8x16, and part is 0 for the first half.
    struct Case {
        const char* what;
        std::int8_t ref_a, ref_b, ref_c;
        int form, part;
        std::int32_t ref;
        Mv expect;
    };
    // The components are chosen so that the median is no neighbour's vector: of 4, -12, 6 it is 4,
    // and of 8, 2, -20 it is 2. A result of {4, 2} therefore proves that the median was taken.
    const Mv a{4, 8}, b{-12, 2}, c{6, -20};
    // The rules in the order they apply: a 16x8 or 8x16 half first tries its preferred neighbour;
    // if exactly one neighbour has the wanted index, its vector is used; otherwise the median of
    // all three. In the fourth case B has index 1, so the upper half falls through and takes C,
    // the single match.
    const Case cases[] = {
        {"median of three", 0, 0, 0, 0, 0, 0, {4, 2}},
        {"only B has the index", 1, 0, 1, 0, 0, 0, b},
        {"16x8 upper takes B", 1, 0, 1, 1, 0, 0, b},
        {"16x8 upper without B match is the median", 1, 1, 0, 1, 0, 0, c},
        {"8x16 left takes A", 0, 1, 1, 2, 0, 0, a},
        {"no neighbour matches: median", 1, 1, 1, 0, 0, 0, {4, 2}},
    };
    for (const auto& cs : cases) {
        MotionFixture f;
        f.put(0, 1, Mv{});
        f.put(1, cs.ref_b, b);
        f.put(2, cs.ref_c, c);
        f.put(3, cs.ref_a, a);
        begin_macroblock(f.ctx, 4);
        f.ctx.cur().kind = MbKind::Inter;
        // The width is in blocks of 4 samples, 2 for the half of an 8x16 split. It matters because
        // C lies above the right end of the partition.
        const Mv got = predict_mv(f.ctx, 0, 0, 0, cs.form == 2 ? 2 : 4, cs.ref, cs.form, cs.part);
        EXPECT_EQ(got, cs.expect) << cs.what;
    }
}

TEST(H264DecodeMotion, only_left_available_copies_it_and_skip_uses_zero_rules) {
    MotionFixture f;
    f.put(3, 1, {10, -6});
    // Macroblocks 0 to 2 were never decoded: A is the only neighbour.
    begin_macroblock(f.ctx, 4);
    // The vector of A is taken although its index is 1 and index 0 is asked for: when both B and C
    // are unavailable, A stands in for all three.
    EXPECT_EQ(predict_mv(f.ctx, 0, 0, 0, 4, 0, 0, 0), (Mv{10, -6}));
    // A skipped macroblock must not use the prediction just checked. With A or B unavailable its
    // vector is zero, and {10, -6} here would mean that rule was missed.
    EXPECT_TRUE(decode_skipped_macroblock(f.ctx));
    EXPECT_EQ(f.pic.macroblocks[4].mv[0][0], Mv{}) << "P_Skip with B unavailable has a zero vector";
    EXPECT_EQ(f.pic.macroblocks[4].ref_idx[0][0], 0);
}

TEST(H264DecodeMotion, spatial_direct_from_the_neighbours) {
    MotionFixture f;
    // The vectors and indices of a direct macroblock then come from its neighbours, not from
    // scaled motion of the colocated one.
    f.header.direct_spatial_mv_pred_flag = true;
    // Three intra neighbours: both lists take index 0 and zero vectors.
    f.put(1, 0, {}, true);
    f.put(2, 0, {}, true);
    f.put(3, 0, {}, true);
    begin_macroblock(f.ctx, 4);
    // The mask has one bit for each 8x8 quarter, so 15 predicts all four, and the same mask must
    // then stand in the macroblock's record.
    predict_direct(f.ctx, 15);
    // A reference, not a copy, so the checks after the second prediction see the new contents of
    // the same record.
    const MacroblockInfo& m = f.pic.macroblocks[4];
    EXPECT_EQ(m.ref_idx[0], (std::array<std::int8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(m.ref_idx[1], (std::array<std::int8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(m.mv[0][5], Mv{});
    EXPECT_EQ(m.direct_8x8, 15);
    // A list 0 neighbour on the left alone: list 0 takes its index and vector, list 1 none.
    f.put(3, 1, {4, -8});
    begin_macroblock(f.ctx, 4);
    predict_direct(f.ctx, 15);
    // The last 8x8 quarter and the last 4x4 block are checked to show that the result fills the
    // whole macroblock, not just its first corner.
    EXPECT_EQ(m.ref_idx[0][3], 1);
    EXPECT_EQ(m.ref_idx[1][3], -1);
    EXPECT_EQ(m.mv[0][15], (Mv{4, -8}));
    EXPECT_EQ(m.mv[1][15], Mv{});
}

TEST(H264DecodeMotion, ref_idx_beyond_the_list_fails_in_words) {
    MotionFixture f;
    begin_macroblock(f.ctx, 0);
    f.ctx.syn = MbSyntax{};
    f.ctx.syn.kind = MbKind::Inter;
    f.ctx.syn.pred = {1, 1};
    // List 0 has two entries, so 2 is the first index past its end.
    f.ctx.syn.ref_idx[0][0] = 2;
    auto r = derive_inter_motion(f.ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: ref_idx 2 out of range (list 0, size 2)");
}

TEST(H264DecodeMotion, dequantisation_of_damaged_levels_saturates) {
    MotionFixture f;
    // All tables get the large factor 400, so it does not matter which of them the block's type
    // and QP select.
    for (auto& list : f.dq.level4)
        for (auto& m : list) m.fill(16 * 25);
    begin_macroblock(f.ctx, 0);
    f.ctx.syn.kind = MbKind::Inter;
    f.ctx.qp = 51;
    std::array<std::int32_t, 16> lev{};
    // At QP 51 a level of 2^30 times 400 needs far more than 32 bits even before the shift. The
    // result must stop at the ends of the 16-bit range with its sign kept, not wrap around.
    lev[0] = 1 << 30;
    lev[1] = -(1 << 30);
    dequant_4x4(f.ctx, 0, lev, false);
    EXPECT_EQ(f.ctx.scratch->luma[0][0], 32767);
    EXPECT_EQ(f.ctx.scratch->luma[0][1], -32768);
    // Bit 0 is set for block 0, which has levels.
    EXPECT_EQ(f.pic.macroblocks[0].coded_4x4, 1);
}

TEST(H264DecodeMotion, implicit_weights_of_equal_order_counts_are_even) {
    PictureDecodeState pic = PictureDecodeState::blank(1, 1);
    // The order counts are 4 for the current picture, 8 and 12 for list 0 and 8 for list 1. The
    // first pair has no distance between its references, so no scale can be formed and the weights
    // are even, 32 and 32.
    pic.poc = 4;
    auto same = std::make_shared<FrameBuffer>(1, 1, 0, 8);
    auto later = std::make_shared<FrameBuffer>(1, 1, 1, 12);
    std::vector<RefPicEntry> l0{{same, false}, {later, false}}, l1{{same, false}};
    SliceHeader h;
    h.kind = SliceType::B;
    h.direct_spatial_mv_pred_flag = false;
    Pps pps;
    pps.weighted_bipred_idc = 2;
    Sps sps;
    DequantTables dq;
    const SliceContext ctx = create_slice_context(h, pps, sps, pic, l0, l1, dq);
    // There is one weight pair for each combination of the two lists: 2 x 1 entries.
    ASSERT_EQ(ctx.implicit_weights.size(), 2u);
    EXPECT_EQ(ctx.implicit_weights[0], (std::array<std::int32_t, 2>{32, 32}));
    // tb = -8, td = -4: DistScaleFactor 512, w1 = 128.
    EXPECT_EQ(ctx.implicit_weights[1], (std::array<std::int32_t, 2>{-64, 128}));
    ASSERT_EQ(ctx.dist_unscaled.size(), 2u);
    EXPECT_EQ(ctx.dist_unscaled[0], 1) << "equal order counts copy the colocated vector";
    EXPECT_EQ(ctx.dist_unscaled[1], 0);
    // The steps: tx = (16384 + 2) / -4 = -4096, then (-8 * -4096 + 32) >> 6 = 512. A quarter of it
    // is the second weight, 128, and the first is 64 - 128 = -64. 128 is the largest weight that
    // is still used; beyond it the pair would fall back to 32 and 32.
    EXPECT_EQ(ctx.dist_scale_factor[1], 512);
}

// ---------------------------------------------------------------------------
// Row completion

TEST(H264DecodeRows, rows_are_filtered_one_behind_and_published_two_behind) {
    PictureDecodeState pic = PictureDecodeState::blank(2, 3);
    auto frame = std::make_shared<FrameBuffer>(2, 3, 0, 0);
    prepare_picture_state(pic, frame);
    pic.skip_deblocking = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Filtering a row changes the bottom lines of the row above, and predicting the next row needs
    // samples that are not yet filtered. So a row is filtered once the next one is complete, and
    // published once the next one is filtered. The distances hold even with the filter switched
    // off, as here.
    for (std::uint64_t row = 0; row < 3; ++row) {
        pic.complete_rows = row + 1;
        finish_rows(pic, false);
        seen.emplace_back(pic.deblocked_rows, pic.published_rows);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {1, 0}, {2, 1}}));
    EXPECT_TRUE(frame->row_set(0));
    EXPECT_FALSE(frame->row_set(1));
    // The second argument says that no more rows will come, so the rows held back are filtered and
    // published as well.
    finish_rows(pic, true);
    EXPECT_EQ(pic.published_rows, 3u);
    EXPECT_TRUE(frame->complete());
    // A row is set once: publishing it again changes nothing.
    pic.planes.y.assign(pic.planes.y.size(), 7);
    EXPECT_FALSE(frame->set_row(0, pic));
    EXPECT_EQ(frame->y()[0], 128);
}

// A picture is decoded in its frame's own storage, handed back when the
// picture is finished; a macroblock no slice reached reads mid-grey, not what
// an earlier frame left in that storage.
TEST(H264DecodeRows, a_picture_decodes_in_place_and_undecoded_macroblocks_read_grey) {
    {
        FrameBuffer earlier(3, 2, 0, 0);  // its storage goes back to the pool with 7s in it
        PictureDecodeState pic;
        // The frame lives on the stack, so the shared pointer gets a deleter that does nothing.
        // The picture state is declared after the frame and therefore destroyed before it.
        prepare_picture_state(pic, std::shared_ptr<FrameBuffer>(&earlier, [](FrameBuffer*) {}));
        pic.planes.y.assign(pic.planes.y.size(), 7);  // same size: the storage stays
        std::fill(pic.planes.cb.begin(), pic.planes.cb.end(), 9);
        // Any slice number marks the macroblocks as decoded. Otherwise finishing would paint them
        // grey and no 7s would be left in the storage for the next frame.
        for (auto& m : pic.macroblocks) m.slice_num = 0;
        pic.skip_deblocking = true;
        finish_rows(pic, true);
        // Finishing moves the planes back into the frame: the state has none left, and the frame
        // shows what was written.
        EXPECT_TRUE(pic.planes.y.empty());
        EXPECT_EQ(earlier.y()[0], 7);
    }
    auto frame = std::make_shared<FrameBuffer>(3, 2, 1, 0);
    PictureDecodeState pic;
    prepare_picture_state(pic, frame);
    EXPECT_TRUE(frame->planes_lent());
    // Equal addresses prove that decoding writes straight into the frame's storage and nothing is
    // copied.
    EXPECT_EQ(pic.planes.y.data(), frame->y().data());
    EXPECT_EQ(pic.planes.width, 48u);
    // Macroblock 1 of row 0 decoded (its samples written in place), the rest not.
    pic.macroblocks[1].slice_num = 0;
    for (std::size_t l = 0; l < 16; ++l) std::fill_n(pic.planes.y.data() + l * 48 + 16, 16, 50);
    pic.skip_deblocking = true;
    finish_rows(pic, true);
    EXPECT_FALSE(frame->planes_lent());
    EXPECT_TRUE(frame->complete());
    const auto y = frame->y();
    EXPECT_EQ(y[16], 50);
    EXPECT_EQ(y[15 * 48 + 31], 50);
    EXPECT_TRUE(std::all_of(y.begin(), y.begin() + 16, [](std::uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::all_of(y.begin() + 16 * 48, y.end(), [](std::uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::all_of(y.begin() + 32, y.begin() + 48, [](std::uint8_t v) { return v == 128; }));
    EXPECT_EQ(frame->cb()[0], 128);
    EXPECT_EQ(frame->cr()[8 * 24 + 23], 128);
}

// Every record of the next picture reads undecoded, also where a damaged
// stream's overlapping slice began a macroblock in a row already published.
TEST(H264DecodeRows, the_next_picture_finds_every_record_undecoded) {
    for (const bool late : {false, true}) {
        // Two runs: one where the picture ends normally, and one where macroblock 1 is begun again
        // after its row was published.
        MotionFixture f;
        prepare_picture_state(f.pic, std::make_shared<FrameBuffer>(3, 2, 1, 0));
        f.pic.skip_deblocking = true;
        for (std::uint64_t addr = 0; addr < 6; ++addr) {
            f.put(addr, 0, Mv{4, 4});
            complete_macroblock(f.ctx);
        }
        finish_rows(f.pic, true);
        if (late) f.put(1, 0, Mv{8, 8});
        // Publishing a row already resets its records, so the record is unmarked in the normal
        // run. In the late run it is marked again, and nothing but preparing the next picture is
        // left to clear it.
        EXPECT_EQ(f.pic.macroblocks[1].slice_num == slice_not_decoded, !late);
        prepare_picture_state(f.pic, std::make_shared<FrameBuffer>(3, 2, 2, 0));
        for (const auto& m : f.pic.macroblocks) EXPECT_EQ(m.slice_num, slice_not_decoded) << "late " << late;
    }
}

// A released frame's storage serves the next frame of its size, whichever
// decoder makes it, and comes back with every row unset.
TEST(H264DecodeRows, released_frame_storage_serves_the_next_frame_of_its_size) {
    const std::uint8_t* planes = nullptr;
    {
        FrameBuffer first(7, 5, 0, 0);
        first.set_neutral_rows();
        // The address is kept for comparison alone. It is not read through after the frame is
        // gone.
        planes = first.y().data();
    }
    // A frame of another size is made first and stays alive. It must not take the 7 x 5 storage,
    // which has to be there for the frame after it.
    FrameBuffer other_size(6, 5, 0, 0);
    EXPECT_NE(other_size.y().data(), planes);
    FrameBuffer again(7, 5, 1, 2);
    EXPECT_EQ(again.y().data(), planes);
    EXPECT_FALSE(again.row_set(0));
    EXPECT_FALSE(again.complete());
}

// ---------------------------------------------------------------------------
// Decoded picture buffer on fake frames

std::shared_ptr<const FrameBuffer> fake(std::uint32_t order, std::int32_t poc) {
    // The smallest possible frame, 1 x 1 macroblock. The buffer tests look at order, marking and
    // identity, not at samples.
    return std::make_shared<FrameBuffer>(1, 1, order, poc);
}

SliceHeader ref_header(std::uint32_t frame_num, bool idr = false) {
    SliceHeader h;
    // A value other than 0 makes the picture a reference. Tests that need a picture nobody refers
    // to set it back to 0.
    h.nal_ref_idc = 1;
    h.frame_num = frame_num;
    h.idr = idr;
    h.kind = SliceType::P;
    return h;
}

std::vector<std::int32_t> pocs(const std::vector<OutputFrame>& out) {
    std::vector<std::int32_t> v;
    // The order is kept as it is, since the order of output is what the tests check.
    for (const auto& f : out) v.push_back(f.poc);
    return v;
}

TEST(H264DecodeDpb, bumping_and_non_reference_pictures) {
    Dpb dpb;
    dpb.capacity = 2;
    // The arguments after the picture information are its order count, the value at which
    // frame_num wraps, and the number of reference frames the sequence allows. Here two references
    // fill the buffer of two.
    dpb.reorder_limit = 2;
    std::vector<OutputFrame> out;
    auto info = std::make_shared<const PictureInfo>();
    dpb.store_picture(ref_header(0, true), fake(0, 4), info, 4, 16, 2, out);
    dpb.store_picture(ref_header(1), fake(1, 6), info, 6, 16, 2, out);
    EXPECT_TRUE(out.empty());
    SliceHeader b = ref_header(2);
    b.nal_ref_idc = 0;
    dpb.store_picture(b, fake(2, 2), info, 2, 16, 2, out);
    EXPECT_EQ(pocs(out), std::vector<std::int32_t>{2}) << "a lower non-reference picture leaves at once";
    // Waiting are 4 and 6, both references, and there is no room left. 4 comes before 5 and must
    // go out first; then 5 is the lowest and leaves without ever being stored.
    dpb.store_picture(b, fake(3, 5), info, 5, 16, 2, out);
    EXPECT_EQ(pocs(out), (std::vector<std::int32_t>{2, 4, 5})) << "4 is bumped, then 5 leaves at once";
    // Each call puts out the lowest waiting picture and returns false when none is left.
    while (dpb.bump(out)) {}
    EXPECT_EQ(pocs(out), (std::vector<std::int32_t>{2, 4, 5, 6}));
}

TEST(H264DecodeDpb, pruning_keeps_what_is_referenced_or_waiting) {
    // Entry 2 is neither marked as a reference nor waiting for output, so it alone goes. The order
    // of the rest stays, and entry 3 moves up to index 2.
    std::vector<DpbEntry> entries(4);
    entries[0].marking = RefMarking::ShortTerm;
    entries[1].needed_for_output = 1;
    entries[3].marking = RefMarking::LongTerm;
    entries[3].poc = 9;
    prune_dpb(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].poc, 9);
    auto a = std::make_shared<const Pps>(), b = std::make_shared<const Pps>();
    auto tables = std::make_shared<const DequantTables>();
    ScaleCache cache{{a, tables}, {b, tables}};
    // The cache keeps tables for parameter sets that are still held. Empty slots among the held
    // ones are allowed and match nothing.
    const std::shared_ptr<const Pps> held[] = {nullptr, b};
    prune_scale_cache(cache, held);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].first, b);
}

TEST(H264DecodeDpb, sliding_window_keeps_max_num_ref_frames) {
    Dpb dpb;
    dpb.reorder_limit = 0;
    std::vector<OutputFrame> out;
    auto info = std::make_shared<const PictureInfo>();
    dpb.store_picture(ref_header(0, true), fake(0, 0), info, 0, 16, 1, out);
    // Order counts are twice the frame number. With room for one reference, each new picture drops
    // the one before it; with a reorder limit of 0 each is put out at once, so none is lost by
    // being dropped.
    for (std::uint32_t i = 1; i < 4; ++i) dpb.store_picture(ref_header(i), fake(i, 2 * static_cast<std::int32_t>(i)), info, 2 * static_cast<std::int32_t>(i), 16, 1, out);
    ASSERT_EQ(dpb.entries.size(), 1u);
    EXPECT_EQ(dpb.entries[0].frame_num, 3u);
    EXPECT_EQ(pocs(out), (std::vector<std::int32_t>{0, 2, 4, 6}));
}

TEST(H264DecodeDpb, long_term_frames_stay_bounded) {
    // Operation 6 on every picture would pile up long-term frames; past
    // max_num_ref_frames the one with the smallest index goes.
    Dpb dpb;
    dpb.reorder_limit = 0;
    std::vector<OutputFrame> out;
    auto info = std::make_shared<const PictureInfo>();
    dpb.store_picture(ref_header(0, true), fake(0, 0), info, 0, 16, 2, out);
    for (std::uint32_t i = 1; i < 8; ++i) {
        SliceHeader h = ref_header(i);
        // With this flag the commands replace the sliding window, so the first keyframe is never
        // pushed out and stays as the short-term entry.
        h.adaptive_ref_pic_marking_mode_flag = true;
        Mmco m;
        m.operation = 6;
        // Each picture takes a new index, so it does not replace the previous long-term frame by
        // itself. Without a bound there would be seven of them after the loop.
        m.long_term_frame_idx = i;
        h.mmcos = {m};
        dpb.store_picture(h, fake(i, 0), info, 0, 16, 2, out);
        EXPECT_LE(dpb.entries.size(), 2u);
    }
    ASSERT_EQ(dpb.entries.size(), 2u);
    EXPECT_EQ(dpb.entries[0].marking, RefMarking::ShortTerm);
    EXPECT_EQ(dpb.entries[1].marking, RefMarking::LongTerm);
    EXPECT_EQ(dpb.entries[1].long_term_frame_idx, 7u);
}

TEST(H264DecodeDpb, frame_num_gap_builds_only_what_the_window_keeps) {
    Dpb dpb;
    dpb.reorder_limit = 0;
    std::vector<OutputFrame> out;
    auto info = std::make_shared<const PictureInfo>();
    dpb.store_picture(ref_header(0, true), fake(0, 0), info, 0, 65536, 2, out);
    std::vector<std::uint32_t> built, advanced;
    // The last value before the gap is 0 and the next picture has 60000, so 59999 frames are
    // missing. Two references are allowed, so frames are made for the last two alone, while the
    // second callback still runs for each missing number, in order.
    dpb.fill_frame_num_gap(
        0, 60000, 65536, 2,
        [&](std::uint32_t fn, bool) {
            built.push_back(fn);
            DpbEntry e;
            e.frame = fake(fn, 0);
            return e;
        },
        [&](std::uint32_t fn) { advanced.push_back(fn); });
    EXPECT_EQ(built, (std::vector<std::uint32_t>{59998, 59999}));
    EXPECT_EQ(advanced.size(), 59999u);
    EXPECT_EQ(advanced.back(), 59999u);
    // The keyframe has been pushed out by the two gap frames, and those are marked as never having
    // been in the stream.
    ASSERT_EQ(dpb.entries.size(), 2u);
    EXPECT_TRUE(dpb.entries[0].non_existing);
}

TEST(H264DecodeDpb, reference_lists_with_padding_swap_and_modification) {
    Dpb dpb;
    auto info = std::make_shared<const PictureInfo>();
    std::vector<OutputFrame> out;
    const auto f0 = fake(0, 0), f1 = fake(1, 8), f2 = fake(2, 16);
    dpb.store_picture(ref_header(0, true), f0, info, 0, 16, 4, out);
    dpb.store_picture(ref_header(1), f1, info, 8, 16, 4, out);
    dpb.store_picture(ref_header(2), f2, info, 16, 16, 4, out);
    SliceHeader p = ref_header(3);
    // Three references exist, but the slice asks for four entries. For P slices the most recent
    // frame_num comes first.
    p.num_ref_idx_l0_active = 4;
    auto lists = dpb.build_ref_lists(p, 24, 16);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->first.size(), 4u);
    EXPECT_EQ(lists->first[0].frame, f2);
    EXPECT_EQ(lists->first[1].frame, f1);
    EXPECT_EQ(lists->first[2].frame, f0);
    EXPECT_EQ(lists->first[3].frame, f2) << "padding repeats the first entry";
    // Move frame_num 0 to the front: abs_diff_pic_num_minus1 = 2.
    p.ref_pic_list_modification_l0 = {{0, 2}};
    lists = dpb.build_ref_lists(p, 24, 16);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->first[0].frame, f0);
    EXPECT_EQ(lists->first[1].frame, f2);
    EXPECT_EQ(lists->first[2].frame, f1);
    // One active entry allows one modification, and two are given.
    p.num_ref_idx_l0_active = 1;
    p.ref_pic_list_modification_l0 = {{0, 0}, {0, 0}};
    EXPECT_EQ(dpb.build_ref_lists(p, 24, 16).error().message(),
              "invalid bitstream: too many ref_pic_list_modification entries");
    // B: before by descending order count, after ascending; all after means equal lists, swapped.
    SliceHeader b = ref_header(3);
    b.kind = SliceType::B;
    b.num_ref_idx_l0_active = 3;
    b.num_ref_idx_l1_active = 3;
    // At order count 12, f0 (0) and f1 (8) lie before and f2 (16) after. List 0 is 8, 0, 16; list
    // 1 starts with the later side: 16, 8, 0.
    lists = dpb.build_ref_lists(b, 12, 16);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->first[0].frame, f1);
    EXPECT_EQ(lists->first[1].frame, f0);
    EXPECT_EQ(lists->first[2].frame, f2);
    EXPECT_EQ(lists->second[0].frame, f2);
    EXPECT_EQ(lists->second[1].frame, f1);
    // At order count -4 everything lies after the picture, so both lists would be 0, 8, 16.
    lists = dpb.build_ref_lists(b, -4, 16);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->first[0].frame, f0);
    EXPECT_EQ(lists->second[0].frame, f1) << "equal lists get their first two entries swapped";
    EXPECT_EQ(lists->second[1].frame, f0);
}

// ---------------------------------------------------------------------------
// CABAC: a test encoder (the standard's arithmetic encoder) against the
// engine and the element decoders.

struct CabacEncoder {
    // One byte for each context: the probability state in the upper bits, the more probable value
    // in bit 0. The decoder uses the same packing, since the tests copy the array over.
    std::array<std::uint8_t, 1024> ctx{};
    std::uint32_t low = 0, range = 510;
    // Bits whose value depends on a later carry. They are counted here and written when the next
    // certain bit is known.
    int outstanding = 0;
    bool first = true;
    BitWriter w;

    void put(int b) {
        if (first) first = false;
        else w.bit(b != 0);
        for (; outstanding > 0; --outstanding) w.bit(b == 0);
    }
    void renorm() {
        // The width must be at least 256 before the next decision, as the table lookup expects.
        // Below 256 the next bit is 0, from 512 on it is 1, and in between it is still open, so it
        // joins the waiting ones.
        while (range < 256) {
            if (low < 256) put(0);
            else if (low >= 512) low -= 512, put(1);
            else low -= 256, ++outstanding;
            range <<= 1;
            low <<= 1;
        }
    }
    void decision(std::uint32_t idx, std::uint32_t bin) {
        std::uint8_t& c = ctx[idx];
        const std::uint32_t state = c >> 1, mps = c & 1;
        // Bits 6 and 7 of the width pick one of four columns: 256 to 319 is column 0 and 448 to
        // 510 is column 3.
        const std::uint32_t rlps = tables::range_tab_lps[state][(range >> 6) & 3];
        range -= rlps;
        if (bin != mps) {
            // The less probable value owns the upper part of the interval. In state 0 both values
            // are equally likely, so a miss there also swaps which one counts as more probable.
            low += range;
            range = rlps;
            c = static_cast<std::uint8_t>(tables::trans_idx_lps[state] << 1 | (state == 0 ? 1 - mps : mps));
        } else {
            c = static_cast<std::uint8_t>(tables::trans_idx_mps[state] << 1 | mps);
        }
        renorm();
    }
    void bypass(std::uint32_t bin) {
        // Both values are equally likely, so no context changes. Instead of halving the width, the
        // lower end is doubled, which is why the limits here are 1024 and 512, twice those in
        // renorm.
        low <<= 1;
        if (bin) low += range;
        if (low >= 1024) put(1), low -= 1024;
        else if (low < 512) put(0);
        else low -= 512, ++outstanding;
    }
    void terminate(std::uint32_t bin) {
        range -= 2;
        if (bin) {
            // The end takes the top two steps of the interval. Widening 2 back to 256 shifts out
            // seven bits, and the three written after it complete the flush. The last of them is
            // always 1 and can serve as the stop bit of a slice.
            low += range;
            range = 2;
            renorm();
            put((low >> 9) & 1);
            w.u(((low >> 7) & 3) | 1, 2);
        } else {
            renorm();
        }
    }
    void exp_golomb(std::uint32_t v, std::uint32_t k) {
        // Counts up in ones while the value exceeds the current group, then writes a zero and the
        // rest in k bits. For 91 with k = 3: subtracting 8, 16 and 32 gives three ones and leaves
        // 35, so a zero and 100011 follow.
        for (;;) {
            if (v >= (1u << k)) {
                bypass(1);
                v -= 1u << k;
                ++k;
            } else {
                bypass(0);
                while (k--) bypass((v >> k) & 1);
                break;
            }
        }
    }
};

CabacDecoder decoder_for(CabacEncoder& e, const std::array<std::uint8_t, 1024>& init) {
    // The engine starts on the encoder's bytes, so all of it must have been written and flushed
    // before. The contexts set up for a slice are then replaced by the ones the encoder began
    // with, not those it ended with.
    auto d = cabac_init_contexts(e.w.bytes, 0, 26, 0);
    EXPECT_TRUE(d);
    d->ctx = init;
    return *d;
}

std::array<std::uint8_t, 1024> random_contexts(std::mt19937& rng) {
    std::array<std::uint8_t, 1024> c{};
    // Values up to 125 give states 0 to 62 with either value more probable. State 63 is reserved
    // for the end decision.
    for (auto& v : c) v = static_cast<std::uint8_t>(rng() % 126);
    return c;
}

TEST(H264DecodeCabac, engine_round_trips_decisions_bypass_and_terminate) {
    std::mt19937 rng(7);
    const auto init = random_contexts(rng);
    CabacEncoder e;
    e.ctx = init;
    struct Op { int kind; std::uint32_t ctx, bin; };
    std::vector<Op> ops;
    for (int i = 0; i < 20000; ++i) {
        // Seven of ten are decisions; of the rest two thirds are bypass bins and one third end
        // decisions. An end decision is always 0 here, because a 1 would close the stream early.
        // The fixed seed makes each run the same.
        const int kind = static_cast<int>(rng() % 10) < 7 ? 0 : rng() % 3 ? 1 : 2;
        const Op op{kind, static_cast<std::uint32_t>(rng() % 1024), kind == 2 ? 0u : static_cast<std::uint32_t>(rng() % 4 == 0)};
        ops.push_back(op);
        if (kind == 0) e.decision(op.ctx, op.bin);
        else if (kind == 1) e.bypass(op.bin);
        else e.terminate(0);
    }
    e.terminate(1);
    e.w.trailing();
    CabacDecoder d = decoder_for(e, init);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        const std::uint32_t got = op.kind == 0 ? cabac_decision(d, op.ctx) : op.kind == 1 ? cabac_bypass(d) : cabac_terminate(d);
        ASSERT_EQ(got, op.bin) << "operation " << i;
    }
    EXPECT_EQ(cabac_terminate(d), 1u);
    // Bytes taken in, as bits, minus the bits still unused in the window: that is how far the
    // decoder really read.
    EXPECT_LE(8 * d.pos - d.bits, e.w.bits) << "the decoder never reads past the flushed data";
}

TEST(H264DecodeCabac, element_decoders_read_what_the_encoder_wrote) {
    std::mt19937 rng(11);
    const auto init = random_contexts(rng);
    // A context with no neighbours: every neighbour-dependent increment is 0.
    PictureDecodeState pic = PictureDecodeState::blank(1, 1);
    std::vector<RefPicEntry> none;
    SliceHeader h;
    Pps pps;
    Sps sps;
    DequantTables dq;
    SliceContext ctx = create_slice_context(h, pps, sps, pic, none, none, dq);
    begin_macroblock(ctx, 0);
    ctx.syn.kind = MbKind::Inter;

    CabacEncoder e;
    e.ctx = init;
    // ref_idx 0, 1, 5, 33: unary with ctx 54, 58, 59.
    const std::uint32_t refs[] = {0, 1, 5, 33};
    // A value is that many ones and a closing zero: 5 is 111110, with contexts 54, 58 and then 59.
    // 33 is written as 33 ones without a zero, since reading stops there.
    for (std::uint32_t r : refs)
        for (std::uint32_t k = 0; k <= r && k < 33; ++k) e.decision(k == 0 ? 54 : k == 1 ? 58 : 59, k < r ? 1 : 0);
    // mvd -3, 0, 100, -70000 (horizontal): prefix with ctx 40.., UEG3 suffix, sign.
    const std::int32_t mvds[] = {-3, 0, 100, -70000};
    for (std::int32_t v : mvds) {
        const std::uint32_t a = static_cast<std::uint32_t>(std::abs(v));
        // Up to 9 is counted in ones, so 9 ones without a zero mean that a suffix follows. -3 is
        // 1110 with contexts 40, 43, 44, 45 and then the sign; 100 has a suffix of 91.
        const std::uint32_t prefix = std::min<std::uint32_t>(a, 9);
        for (std::uint32_t k = 0; k < 9 && k <= prefix; ++k) {
            if (k == prefix && prefix == 9) break;
            const std::uint32_t c = k == 0 ? 40 : k < 4 ? 40 + k + 2 : 46;
            e.decision(c, k < prefix ? 1 : 0);
        }
        if (a >= 9) e.exp_golomb(a - 9, 3);
        // Zero has no sign bin; writing one would put all later values out of step.
        if (a) e.bypass(v < 0);
    }
    // intra_chroma_pred_mode 0..3.
    for (std::uint32_t m = 0; m < 4; ++m) {
        // The modes 0 to 3 are 0, 10, 110 and 111. The last needs no closing zero because 3 is the
        // largest.
        e.decision(64, m > 0);
        if (m > 0) e.decision(67, m > 1);
        if (m > 1) e.decision(67, m > 2);
    }
    // I mb_types: I_NxN, then Intra_16x16 with mode 2, chroma 2 and luma 15
    // (23), then through the P prefix offset 17 mode 3 with no residual (4).
    e.decision(3, 0);
    // After the first 1 and the end decision that excludes I_PCM, the bins give luma coded, chroma
    // coded, chroma kind 2, and the mode in two bits. The type is 1 + 2 + 4 * 2 + 12 = 23, and in
    // the same way 1 + 3 = 4 for the next one.
    e.decision(3, 1), e.terminate(0), e.decision(6, 1), e.decision(7, 1), e.decision(8, 1), e.decision(9, 1),
        e.decision(10, 0);
    e.decision(17, 1), e.terminate(0), e.decision(18, 0), e.decision(19, 0), e.decision(20, 1), e.decision(20, 1);
    // transform_size_8x8_flag 1 then 0.
    e.decision(399, 1), e.decision(399, 0);
    // A 4x4 residual block (ctxBlockCat 2): levels at scan 0, 3 and 15.
    const std::array<std::int32_t, 16> block = {5, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20};
    e.decision(85 + 8, 1);
    // Fifteen positions get a flag. A level there is followed by a flag telling whether it is the
    // last, here always 0, so the level at position 15 is implied and has no flags.
    for (std::uint32_t i = 0; i < 15; ++i) {
        e.decision(105 + 29 + i, block[i] != 0);
        if (block[i] != 0) e.decision(166 + 29 + i, 0);
    }
    {
        std::uint32_t eq1 = 0, gt1 = 0;
        // Levels go in reverse: 20, then -1, then 5. The first context depends on how many ones
        // and larger levels came before. 20 is stored as 19: after the first bin 13 more ones,
        // then 19 - 14 = 5 as a suffix.
        for (int k = 15; k >= 0; --k) {
            if (!block[static_cast<std::size_t>(k)]) continue;
            const std::uint32_t a = static_cast<std::uint32_t>(std::abs(block[static_cast<std::size_t>(k)])) - 1;
            const std::uint32_t base = 227 + 20;
            e.decision(base + (gt1 ? 0 : std::min<std::uint32_t>(4, 1 + eq1)), a > 0);
            if (a > 0) {
                const std::uint32_t c2 = base + 5 + std::min<std::uint32_t>(4, gt1);
                for (std::uint32_t p = 1; p < 14 && p <= a; ++p) e.decision(c2, p < a);
                if (a >= 14) e.exp_golomb(a - 14, 0);
            }
            (a == 0 ? eq1 : gt1)++;
            e.bypass(block[static_cast<std::size_t>(k)] < 0);
        }
    }
    e.terminate(1);
    e.w.trailing();

    CabacDecoder d = decoder_for(e, init);
    // The reads follow the order of the writes above exactly; one missing or extra read would
    // change the meaning of all that follow.
    for (std::uint32_t r : refs) EXPECT_EQ(cabac_ref_idx(ctx, d, 0, 0, 0), r);
    for (std::int32_t v : mvds) EXPECT_EQ(cabac_mvd(ctx, d, 0, 0, 0, 0), v);
    for (std::uint32_t m = 0; m < 4; ++m) EXPECT_EQ(cabac_intra_chroma_pred_mode(ctx, d), m);
    EXPECT_EQ(cabac_intra_mb_type(ctx, d, 3), 0u);
    EXPECT_EQ(cabac_intra_mb_type(ctx, d, 3), 23u);
    EXPECT_EQ(cabac_intra_mb_type(ctx, d, 17), 4u);
    EXPECT_EQ(cabac_transform_size_8x8_flag(ctx, d), 1u);
    EXPECT_EQ(cabac_transform_size_8x8_flag(ctx, d), 0u);
    std::array<std::int32_t, 16> got{};
    EXPECT_EQ(cabac_residual_block(d, got, 2, 16, 0), 3u);
    EXPECT_EQ(got, block);
    EXPECT_EQ(cabac_terminate(d), 1u);
}

TEST(H264DecodeCabac, residual_block_infers_the_last_position) {
    std::mt19937 rng(3);
    const auto init = random_contexts(rng);
    CabacEncoder e;
    e.ctx = init;
    // Chroma DC (ctxBlockCat 3): three zero significance flags, so position 3 is the only level (2).
    e.decision(85 + 12, 1);
    for (std::uint32_t i = 0; i < 3; ++i) e.decision(105 + 44 + std::min<std::uint32_t>(i, 2), 0);
    e.decision(227 + 30 + 1, 1);
    e.decision(227 + 30 + 5, 0);
    e.bypass(0);
    e.terminate(1);
    e.w.trailing();
    CabacDecoder d = decoder_for(e, init);
    std::array<std::int32_t, 4> got{};
    EXPECT_EQ(cabac_residual_block(d, got, 3, 4, 0), 1u);
    EXPECT_EQ(got, (std::array<std::int32_t, 4>{0, 0, 0, 2}));
}

// Blocks of every category written by the standard's binarization and read
// back: sparse and dense maps, the last position taken or inferred, and
// levels up to ones whose Exp-Golomb suffix spans more than one bulk read
// of bypass bins, between decisions so the window refills anywhere.
TEST(H264DecodeCabac, residual_blocks_of_every_category_round_trip) {
    std::mt19937 rng(21);
    const auto init = random_contexts(rng);
    // Where the contexts of a category start within each group. Category 5, the 8x8 blocks, has
    // ranges of its own and is handled separately below.
    constexpr std::uint32_t cbf_off[] = {0, 4, 8, 12, 16}, sig_off[] = {0, 15, 29, 44, 47},
                            abs_off[] = {0, 10, 20, 30, 39};
    constexpr std::uint32_t sizes[] = {16, 15, 16, 4, 15, 64};
    struct Block {
        std::uint32_t cat;
        std::vector<std::int32_t> c;
    };
    std::vector<Block> blocks;
    CabacEncoder e;
    e.ctx = init;
    for (int n = 0; n < 600; ++n) {
        // The six categories take turns, so the 600 blocks give 100 of each.
        Block b{static_cast<std::uint32_t>(n % 6), {}};
        const std::uint32_t m = sizes[b.cat];
        b.c.assign(m, 0);
        // 0 keeps about a quarter of the positions, 3 fills all of them, which makes the last
        // position sometimes written and sometimes implied.
        const std::uint32_t density = rng() % 4;
        for (auto& v : b.c) {
            if (rng() % 4 > density) continue;
            // Five in eight levels are 1 to 3, two in eight up to 40, and one in eight up to 2^22.
            // The largest has a suffix of 43 bypass bins.
            const std::uint32_t size = rng() % 8;
            std::int32_t a = size < 5 ? 1 + static_cast<std::int32_t>(rng() % 3)
                             : size < 7 ? 1 + static_cast<std::int32_t>(rng() % 40)
                                        : 1 + static_cast<std::int32_t>(rng() % (1u << 22));
            v = rng() % 2 ? -a : a;
        }
        // An 8x8 block has no coded flag here, so an empty one cannot be written. Such a block
        // gets one large level at its last position instead.
        if (b.cat == 5 && std::all_of(b.c.begin(), b.c.end(), [](std::int32_t v) { return v == 0; })) b.c[63] = -70000;
        const bool coded = std::any_of(b.c.begin(), b.c.end(), [](std::int32_t v) { return v != 0; });
        if (b.cat != 5) e.decision(85 + cbf_off[b.cat], coded);
        if (coded) {
            const std::uint32_t sig = b.cat == 5 ? 402 : 105 + sig_off[b.cat];
            const std::uint32_t last = b.cat == 5 ? 417 : 166 + sig_off[b.cat];
            const std::uint32_t abs = b.cat == 5 ? 426 : 227 + abs_off[b.cat];
            std::uint32_t final = m - 1;
            while (b.c[final] == 0) --final;
            // The last position has no flags of its own. If the loop ends without a final flag,
            // the level there is implied. Chroma DC uses the position limited to 2, and 8x8 blocks
            // look their context up in a table.
            for (std::uint32_t i = 0; i + 1 < m; ++i) {
                const std::uint32_t si = b.cat == 5 ? tables::sig_inc_8x8[i] : b.cat == 3 ? std::min<std::uint32_t>(i, 2) : i;
                const std::uint32_t li = b.cat == 5 ? tables::last_inc_8x8[i] : b.cat == 3 ? std::min<std::uint32_t>(i, 2) : i;
                e.decision(sig + si, b.c[i] != 0);
                if (b.c[i] == 0) continue;
                e.decision(last + li, i == final);
                if (i == final) break;
            }
            std::uint32_t eq1 = 0, gt1 = 0;
            for (std::uint32_t k = final + 1; k-- > 0;) {
                if (b.c[k] == 0) continue;
                const auto a = static_cast<std::uint32_t>(std::abs(b.c[k])) - 1;
                e.decision(abs + (gt1 ? 0 : std::min<std::uint32_t>(4, 1 + eq1)), a > 0);
                if (a > 0) {
                    // Chroma DC has one context fewer for larger levels, so its count stops at 3
                    // instead of 4.
                    const std::uint32_t c2 = abs + 5 + std::min<std::uint32_t>(b.cat == 3 ? 3 : 4, gt1);
                    for (std::uint32_t p = 1; p < 14 && p <= a; ++p) e.decision(c2, p < a);
                    if (a >= 14) e.exp_golomb(a - 14, 0);
                }
                (a == 0 ? eq1 : gt1)++;
                e.bypass(b.c[k] < 0);
            }
        }
        blocks.push_back(std::move(b));
    }
    e.terminate(1);
    e.w.trailing();
    CabacDecoder d = decoder_for(e, init);
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const Block& b = blocks[n];
        std::vector<std::int32_t> got(b.c.size(), 0);
        const auto count = static_cast<std::uint32_t>(std::count_if(b.c.begin(), b.c.end(), [](std::int32_t v) { return v != 0; }));
        // A wrong block stops the test at once, since all blocks share one stream and every later
        // one would fail as well.
        ASSERT_EQ(cabac_residual_block(d, got, b.cat, static_cast<std::uint32_t>(b.c.size()), 0), count) << "block " << n;
        ASSERT_EQ(got, b.c) << "block " << n << " category " << b.cat;
    }
    EXPECT_EQ(cabac_terminate(d), 1u);
}

TEST(H264DecodeCabac, pcm_macroblocks_restart_the_engine_and_keep_their_samples) {
    // A 32 x 16 CABAC picture of two I_PCM macroblocks.
    BitWriter sps;
    sps.u(77, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(2).ue(1).u(0, 1).ue(1).ue(0).u(1, 1).u(1, 1).u(0, 1).u(0, 1).trailing();
    BitWriter pps;
    pps.ue(0).ue(0).u(1, 1).u(0, 1).ue(0).ue(0).ue(0).u(0, 1).u(0, 2).se(0).se(0).se(0).u(1, 1).u(0, 1).u(0, 1).trailing();
    auto stream = nal(0x67, sps);
    auto pps_nal = nal(0x68, pps);
    stream.insert(stream.end(), pps_nal.begin(), pps_nal.end());

    CabacEncoder e;
    // The slice header goes through the encoder's own writer so that the arithmetic code follows
    // it directly. One bits then fill the byte, as CABAC slices require before their data.
    e.w.ue(0).ue(7).ue(0).u(0, 4).ue(0).u(0, 1).u(0, 1).se(0).ue(1);
    while (e.w.bits % 8) e.w.bit(true);
    // The starting contexts are taken from the decoder's own setup for this QP; the eight bytes
    // merely give the engine something to start on.
    auto init = cabac_init_contexts(std::vector<std::uint8_t>(8, 0), 0, 26, 3);
    ASSERT_TRUE(init);
    e.ctx = init->ctx;
    auto pcm = [&](int mb, std::uint32_t ctx) {
        // An intra type that is not I_NxN, then the end decision as 1, which means I_PCM. That
        // flushes the engine, so raw samples can follow on a byte boundary.
        e.decision(ctx, 1);
        e.terminate(1);
        while (e.w.bits % 8) e.w.bit(false);
        for (std::uint8_t b : pcm_samples(mb)) e.w.u(b, 8);
        // After the samples the engine starts from its first state, while the contexts keep what
        // they have learnt. Resetting them too would put the encoder out of step with the decoder.
        e.low = 0, e.range = 510, e.outstanding = 0, e.first = true;
    };
    pcm(0, 3);
    // The end_of_slice flag after the first macroblock, already coded by the restarted engine.
    // After the second it is 1, and its flush ends in the stop bit, so zeros to the byte boundary
    // are all that is still needed.
    e.terminate(0);
    pcm(1, 4);  // the left neighbour is not I_NxN
    e.terminate(1);
    while (e.w.bits % 8) e.w.bit(false);
    auto slice = nal(0x65, e.w);
    stream.insert(stream.end(), slice.begin(), slice.end());

    H264Decoder d(1);
    std::string error;
    const auto pics = decode_all(d, {stream}, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(pics.size(), 1u);
    ASSERT_EQ(pics[0].width, 32u);
    for (int mb = 0; mb < 2; ++mb) {
        const auto samples = pcm_samples(mb);
        for (std::size_t y = 0; y < 16; ++y)
            for (std::size_t x = 0; x < 16; ++x)
                ASSERT_EQ(pics[0].luma[y * 32 + 16 * static_cast<std::size_t>(mb) + x], samples[16 * y + x]);
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x)
                ASSERT_EQ(pics[0].cr[y * 16 + 8 * static_cast<std::size_t>(mb) + x], samples[320 + 8 * y + x]);
    }
}

TEST(H264DecodeCabac, a_slice_without_its_end_fails_at_the_picture_end) {
    BitWriter sps;
    sps.u(77, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(2).ue(1).u(0, 1).ue(1).ue(0).u(1, 1).u(1, 1).u(0, 1).u(0, 1).trailing();
    BitWriter pps;
    pps.ue(0).ue(0).u(1, 1).u(0, 1).ue(0).ue(0).ue(0).u(0, 1).u(0, 2).se(0).se(0).se(0).u(1, 1).u(0, 1).u(0, 1).trailing();
    auto stream = nal(0x67, sps);
    auto pps_nal = nal(0x68, pps);
    stream.insert(stream.end(), pps_nal.begin(), pps_nal.end());
    CabacEncoder e;
    e.w.ue(0).ue(7).ue(0).u(0, 4).ue(0).u(0, 1).u(0, 1).se(0).ue(1);
    while (e.w.bits % 8) e.w.bit(true);
    auto init = cabac_init_contexts(std::vector<std::uint8_t>(8, 0), 0, 26, 3);
    ASSERT_TRUE(init);
    e.ctx = init->ctx;
    // Two Intra_16x16 DC macroblocks without residual; the second one's
    // mb_type and DC flag see the first as their left neighbour.
    for (int mb = 0; mb < 2; ++mb) {
        // The context is 3 plus one for each available neighbour that is not I_NxN: 3 for the
        // first macroblock and 4 for the second.
        e.decision(mb == 0 ? 3 : 4, 1);
        e.terminate(0);
        e.decision(6, 0), e.decision(7, 0), e.decision(9, 1), e.decision(10, 0);
        e.decision(64, 0);                // intra_chroma_pred_mode DC
        e.decision(60, 0);                // mb_qp_delta 0
        // In an intra macroblock a missing neighbour counts as having coefficients. The first
        // misses left and above: 85 + 1 + 2 = 88. The second sees a left one without any: 85 + 2 =
        // 87.
        e.decision(mb == 0 ? 88 : 87, 0); // no DC coefficients
        e.terminate(0);                   // end_of_slice_flag 0, also after the last macroblock
    }
    e.terminate(1);
    while (e.w.bits % 8) e.w.bit(false);
    auto slice = nal(0x65, e.w);
    stream.insert(stream.end(), slice.begin(), slice.end());
    H264Decoder d(1);
    auto r = d.decode_sample(stream, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: macroblock address 2 out of range");
    const auto pics = d.flush();
    ASSERT_EQ(pics.size(), 1u);
    // DC prediction without neighbours gives 128, and the second macroblock takes that value over
    // from the first.
    EXPECT_EQ(pics[0].luma[0], 128) << "both macroblocks were decoded before the failure";
    EXPECT_EQ(pics[0].luma[31], 128);
}

// ---------------------------------------------------------------------------
// Tables made from the reference files.

TEST(H264DecodeTables, entries_match_the_reference_files) {
    // The index is the code number read from the stream, the value the pattern it stands for.
    // Intra and inter macroblocks order the patterns differently, so code 0 means everything coded
    // for one and nothing for the other.
    EXPECT_EQ(tables::cbp_intra[0], 47);
    EXPECT_EQ(tables::cbp_inter[0], 0);
    EXPECT_EQ(tables::cbp_intra[47], 41);
    EXPECT_EQ(tables::cbp_inter[12], 47);
    EXPECT_EQ(tables::sig_inc_8x8[5], 5);
    // 62 is the last index in use, since position 63 of an 8x8 block has no flags.
    EXPECT_EQ(tables::sig_inc_8x8[62], 12);
    EXPECT_EQ(tables::last_inc_8x8[16], 2);
    EXPECT_EQ(tables::last_inc_8x8[62], 8);
}

// ---------------------------------------------------------------------------
// Through the movie front.

TEST(H264DecodeMovie, every_frame_in_order_and_at_random_seeks_equals_ffmpeg) {
    const auto bytes = read_all(fixture("movie_h264_moving.mp4"));
    const auto yuv = read_all(fixture("movie_h264_moving.yuv"));
    auto source = std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(bytes));
    auto movie = Movie::open(source, h264_decoder_factory());
    ASSERT_TRUE(movie) << movie.error().message();
    const std::uint32_t w = movie->info().width, hh = movie->info().height;
    const std::size_t frame = std::size_t{w} * hh * 3 / 2;
    const std::uint64_t count = movie->info().frame_count;
    ASSERT_EQ(count * frame, yuv.size());
    // Turns frame i of the raw file into the pixels the movie should show. Cb starts after w * h
    // bytes and Cr after 5/4 of that: at 64 x 48 these are 3072 and 3840, in a frame of 4608.
    auto expected = [&](std::uint64_t i) {
        const std::uint8_t* f = yuv.data() + i * frame;
        const YuvPlanes planes{w, hh, {f, std::size_t{w} * hh}, w, {f + std::size_t{w} * hh, std::size_t{w} * hh / 4},
                               {f + std::size_t{w} * hh * 5 / 4, std::size_t{w} * hh / 4}, w / 2, 2, 2,
                               colour_coefficients(2, hh, false)};
        return yuv_to_rgba(planes);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        auto p = movie->picture_at_index(i);
        ASSERT_TRUE(p) << p.error().message();
        ASSERT_EQ((*p)->pixels, expected(i)) << "frame " << i;
    }
    // Fresh movie: seeks in random order; each decodes only from its keyframe (every 8 frames).
    auto seeking = Movie::open(source, h264_decoder_factory());
    ASSERT_TRUE(seeking);
    std::mt19937 rng(5);
    for (int k = 0; k < 12; ++k) {
        const std::uint64_t i = rng() % count;
        // The counter covers the movie's whole life, so the cost of one seek is the difference.
        // The limit allows the eight pictures of a keyframe interval and three more.
        const std::uint64_t before = seeking->decode_count();
        auto p = seeking->picture_at_index(i);
        ASSERT_TRUE(p) << p.error().message();
        ASSERT_EQ((*p)->pixels, expected(i)) << "seek to " << i;
        EXPECT_LE(seeking->decode_count() - before, 8u + 3u) << "seek to " << i << " decoded before its sync sample";
    }
}

TEST(H264DecodeMovie, a_damaged_sample_fails_in_the_movie_fronts_words) {
    auto bytes = read_all(fixture("movie_h264_moving.mp4"));
    // The file is taken apart once just to learn where the first sample lies.
    auto demuxed = demux_movie(std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(bytes)));
    ASSERT_TRUE(demuxed);
    const auto& track = *std::find_if(demuxed->tracks.begin(), demuxed->tracks.end(),
                                      [](const MovieTrack& t) { return !t.samples.empty(); });
    // The first NAL unit of the keyframe claims more bytes than the sample has.
    const std::uint64_t at = track.samples[0].offset;
    // This is the top byte of the big-endian length before the unit, so the claimed size becomes
    // more than two billion bytes.
    bytes[at] = 0x7F;
    auto movie = Movie::open(std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(bytes)),
                             h264_decoder_factory());
    // Opening still succeeds because the tables of the file are untouched; the damage shows once a
    // picture is asked for.
    ASSERT_TRUE(movie);
    // The keyframe thumbnail decodes that one sample alone.
    auto p = movie->picture_at(0.0, 48);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "could not decode the picture: bitstream error: unexpected end of bitstream");
    EXPECT_FALSE(movie->picture_at_index(0)) << "the in-order path fails too";
}

TEST(H264DecodeMovie, slices_swapped_in_every_sample_show_the_pictures_of_the_stream) {
    auto bytes = read_all(fixture("movie_h264_two_slices.mp4"));
    const auto yuv = read_all(fixture("movie_h264_two_slices.yuv"));
    for (const auto& [at, size] : sample_spans(bytes)) {
        // Each pair is the start and size of a unit including its four-byte length, which is why
        // the header byte is at an offset of 4.
        std::vector<std::pair<std::size_t, std::size_t>> slices;
        for (const auto& nal : nal_spans(bytes, at, size))
            if ((bytes[nal.first + 4] & 31) == 1 || (bytes[nal.first + 4] & 31) == 5) slices.push_back(nal);
        ASSERT_EQ(slices.size(), 2u);
        // Adjacent: the two units trade places in the same bytes.
        ASSERT_EQ(slices[0].first + slices[0].second, slices[1].first);
        // The new order is built in a buffer first, as copying directly would overwrite one slice
        // before it was moved. The total size stays the same, so the offsets and sizes in the
        // file's tables remain true.
        std::vector<std::uint8_t> both(bytes.begin() + static_cast<std::ptrdiff_t>(slices[1].first),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(slices[1].first + slices[1].second));
        both.insert(both.end(), bytes.begin() + static_cast<std::ptrdiff_t>(slices[0].first),
                    bytes.begin() + static_cast<std::ptrdiff_t>(slices[0].first + slices[0].second));
        std::copy(both.begin(), both.end(), bytes.begin() + static_cast<std::ptrdiff_t>(slices[0].first));
    }
    const auto source = source_of(bytes);
    auto movie = Movie::open(source, h264_decoder_factory());
    ASSERT_TRUE(movie) << movie.error().message();
    const std::uint32_t w = movie->info().width, hh = movie->info().height;
    const std::uint64_t count = movie->info().frame_count;
    ASSERT_EQ(count * w * hh * 3 / 2, yuv.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        auto p = movie->picture_at_index(i);
        ASSERT_TRUE(p) << p.error().message();
        ASSERT_EQ((*p)->pixels, rgba_of_yuv(yuv, w, hh, i)) << "frame " << i;
    }
    // A seek decodes from a keyframe whose first slice comes second.
    auto seeking = Movie::open(source, h264_decoder_factory());
    ASSERT_TRUE(seeking);
    // The order jumps forward, back and forward again, so pictures kept from the last request
    // cannot answer them all.
    for (const std::uint64_t i : {9u, 3u, 8u}) {
        auto p = seeking->picture_at_index(i);
        ASSERT_TRUE(p) << p.error().message();
        EXPECT_EQ((*p)->pixels, rgba_of_yuv(yuv, w, hh, i)) << "seek to " << i;
    }
    auto thumb = seeking->picture_at(0.33, 48);
    ASSERT_TRUE(thumb) << thumb.error().message();
}

TEST(H264DecodeMovie, pictures_without_their_reference_fail_in_words) {
    auto bytes = read_all(fixture("movie_h264_two_slices.mp4"));
    const auto yuv = read_all(fixture("movie_h264_two_slices.yuv"));
    const auto samples = sample_spans(bytes);
    ASSERT_GT(samples.size(), 9u);
    // The first keyframe's slices become filler data, which a decoder skips.
    for (const auto& nal : nal_spans(bytes, samples[0].first, samples[0].second))
        if ((bytes[nal.first + 4] & 31) == 5) bytes[nal.first + 4] = 12;
    // The sizes are unchanged and the parameter sets are still there, so the movie opens as usual.
    auto movie = Movie::open(source_of(bytes), h264_decoder_factory());
    ASSERT_TRUE(movie) << movie.error().message();
    // The first sample now has no slice at all, so there is no picture to show for it.
    EXPECT_FALSE(movie->picture_at_index(0));
    auto first = movie->picture_at_index(1);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(),
              "could not decode the picture: invalid bitstream: no reference pictures available for inter slice");
    // Predicted from the first, it fails for the same reason, and says that one.
    auto second = movie->picture_at_index(2);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), first.error().message());
    // From the next keyframe on, pictures are whole again.
    const std::uint32_t w = movie->info().width, hh = movie->info().height;
    auto clean = movie->picture_at_index(9);
    ASSERT_TRUE(clean) << clean.error().message();
    EXPECT_EQ((*clean)->pixels, rgba_of_yuv(yuv, w, hh, 9));
}

TEST(H264DecodeMovie, streams_the_decoder_refuses_are_refused_at_open_with_the_reason) {
    const std::pair<const char*, const char*> cases[] = {
        {"movie_h264_mbaff.mp4", "H.264 High (interlaced (field / MBAFF) coding)"},
        {"movie_h264_fake_interlaced.mp4", "H.264 High (interlaced (field / MBAFF) coding)"},
        {"movie_h264_gray.mp4", "H.264 High (chroma_format_idc 0 (only 4:2:0 is implemented))"},
    };
    for (const auto& [name, reason] : cases) {
        auto movie = Movie::open(source_of(read_all(fixture(name))), h264_decoder_factory());
        // A stream that cannot be decoded is no error at open: the caller still gets the codec and
        // other facts, with decodable set to false, and the reason comes with the first request
        // for a picture.
        ASSERT_TRUE(movie) << name << ": " << movie.error().message();
        EXPECT_EQ(movie->info().codec, "h264") << name;
        EXPECT_FALSE(movie->info().decodable) << name;
        auto p = movie->picture_at_index(0);
        ASSERT_FALSE(p) << name;
        EXPECT_EQ(p.error().message(), std::string("unsupported: ") + reason) << name;
        auto thumb = movie->picture_at(0.0, 48);
        ASSERT_FALSE(thumb) << name;
        // The kind is checked as well, so callers can tell a stream that is not supported from one
        // that is damaged without reading the text.
        EXPECT_EQ(thumb.error().kind, MovieError::Kind::Unsupported) << name;
    }
    // A stream the decoder takes stays decodable.
    auto fine = Movie::open(source_of(read_all(fixture("movie_h264_two_slices.mp4"))), h264_decoder_factory());
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->info().decodable);
}

}  // namespace
}  // namespace wavelark::video::h264
