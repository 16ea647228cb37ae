// Error texts, the byte sources, box headers and the child walk, the payload
// cursor, the bit reader and NAL unit splitting.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <wavelark/video/box.hpp>
#include <wavelark/video/source.hpp>

#include "bytes.hpp"

namespace wavelark::video {
namespace {

using namespace testing;

TEST(ContainerErrors, DisplayTexts) {
    struct Case {
        std::string text, expected;
    };
    // The rows pin whole texts, so a change of wording fails here. In the slice row the third
    // field is the picture and the fourth the slice: {1, 17} reads "corrupt slice 17 in picture
    // 1". The MovieError rows receive an inner error's finished text and put their own prefix
    // before it.
    const Case cases[] = {
        {DemuxError::io({IoError::Kind::UnexpectedEof, "read past end of byte source"}).message(),
         "I/O error: read past end of byte source"},
        {DemuxError::truncated("mvhd").message(), "truncated data while reading mvhd"},
        {DemuxError::invalid("trak without mdia").message(), "invalid data: trak without mdia"},
        {DemuxError::unsupported("compressed movie header (cmov)").message(), "unsupported: compressed movie header (cmov)"},
        {DemuxError::size_limit("header box").message(), "size limit exceeded: header box"},
        {DemuxError::no_moov().message(), "no moov box found"},
        {DemuxError::track_index(3).message(), "track index 3 out of range"},
        {DemuxError::sample_index(12).message(), "sample index 12 out of range"},
        {DemuxError::muxer("x").message(), "muxer: x"},
        {ProResError{ProResError::Kind::CorruptSlice, {}, 1, 17}.message(), "corrupt slice 17 in picture 1"},
        {ProResError{ProResError::Kind::Truncated, {}, 0, 0}.message(), "truncated ProRes data"},
        {ProResError{ProResError::Kind::Invalid, "interlace mode"}.message(), "invalid ProRes data: interlace mode"},
        {ProResError{ProResError::Kind::Unsupported, "chroma format"}.message(), "unsupported ProRes feature: chroma format"},
        {H264Error{H264Error::Kind::Bitstream, BitError::UnexpectedEnd, {}}.message(), "bitstream error: unexpected end of bitstream"},
        {H264Error{H264Error::Kind::MissingParameterSet, {}, "pps 3"}.message(), "missing parameter set: pps 3"},
        {MovieError{MovieError::Kind::Unreadable, DemuxError::no_moov().message()}.message(),
         "not a readable movie: no moov box found"},
        {MovieError{MovieError::Kind::Decode,
                    H264Error{H264Error::Kind::Bitstream, BitError::UnexpectedEnd, {}}.message()}.message(),
         "could not decode the picture: bitstream error: unexpected end of bitstream"},
        {MovieError{MovieError::Kind::NoVideoTrack, {}}.message(), "the movie has no video track"},
        {MovieError{MovieError::Kind::NoPictureAtTime, {}}.message(), "no picture at that time"},
        {std::string(message(BitError::InvalidExpGolomb)), "invalid Exp-Golomb code"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ContainerBoxReader, ReadsBigEndianFieldsAndKeepsPositionOnShortRead) {
    // The bytes are consumed as a 24-bit number (01 02 03), a version (01), 24-bit flags (00 00
    // 05) and a four-character code, 3 + 4 + 4 = 11 in all.
    const Bytes b = {0x01, 0x02, 0x03, 0x01, 0x00, 0x00, 0x05, 'a', 'v', 'c', 'C'};
    BoxReader r(b, "mvhd");
    EXPECT_EQ(*r.read_u24(), 0x010203u);
    auto fb = r.read_full_box_header();
    EXPECT_EQ(fb->version, 1);
    EXPECT_EQ(fb->flags, 5u);
    EXPECT_EQ(*r.read_fourcc(), FourCc("avcC"));
    // The reader is now at the very end, where reading or skipping nothing must still succeed.
    EXPECT_TRUE(r.read_bytes(0));
    EXPECT_TRUE(r.skip(0));
    // Adding this count to the position would wrap around to a small number, so the bounds check
    // must not rely on that sum.
    EXPECT_FALSE(r.skip(UINT64_MAX));

    // A failed read must consume nothing. Four bytes are asked of three and fail, the next two
    // still read as 0xABCD, and after a failed 8-byte read the last byte is still there. The name
    // given to the reader ends up in the error text.
    const Bytes three = {0xAB, 0xCD, 0xEF};
    BoxReader s(three, "mvhd");
    auto v = s.read_u32();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), "truncated data while reading mvhd");
    EXPECT_EQ(*s.read_u16(), 0xABCDu);
    EXPECT_EQ(s.read_u64().error().message(), "truncated data while reading mvhd");
    EXPECT_EQ(*s.read_u8(), 0xEFu);
}

TEST(ContainerBoxHeader, HeadersAndTheirErrors) {
    // An empty `error` means that the header must parse. A `size` of nullopt stands for a box that
    // runs to the end of its container, written as size 0.
    struct Case {
        Bytes bytes;
        std::optional<std::uint64_t> size;
        std::uint64_t header_len;
        std::string error;
    };
    // A size field of 1 puts a 64-bit size after the type, making the header 8 + 8 = 16 bytes, and
    // a uuid box adds 16 for its user type. That is why size 20 is too small for uuid, which needs
    // 24. The row with size 40 has just 16 bytes present and still parses: the size is checked
    // against the header's length, not against the bytes supplied.
    const Case cases[] = {
        {cat({be32(16), str("free"), zeros(8)}), 16, 8, ""},
        {cat({be32(0), str("mdat")}), std::nullopt, 8, ""},
        {cat({be32(1), str("mdat"), be64(40)}), 40, 16, ""},
        {cat({be32(1), str("mdat"), be64(12)}), {}, 0, "invalid data: box 'mdat' size 12 smaller than its header"},
        {cat({be32(1), str("mdat"), zeros(4)}), {}, 0, "truncated data while reading box header"},
        {cat({be32(20), str("uuid"), zeros(16)}), {}, 0, "invalid data: box 'uuid' size 20 smaller than its header"},
        {cat({be32(40), str("uuid"), zeros(12)}), {}, 0, "truncated data while reading box header"},
        {cat({be32(4), str("free")}), {}, 0, "invalid data: box 'free' size 4 smaller than its header"},
        {Bytes{0, 0, 0, 8, 'f', 'r', 'e'}, {}, 0, "truncated data while reading box header"},
        // Cut short and too small at once: truncation is reported first.
        {cat({be32(1), str("uuid"), be64(3)}), {}, 0, "truncated data while reading box header"},
    };
    for (const Case& c : cases) {
        auto h = parse_box_header(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(h);
            EXPECT_EQ(h.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(h->size, c.size);
        EXPECT_EQ(h->header_len, c.header_len);
    }
    // Size 24 equals the header length, 8 + 16, so a uuid box without payload is valid. Checking
    // the last byte of the user type shows that all 16 were taken.
    auto u = parse_box_header(cat({be32(24), str("uuid"), Bytes(16, 0x5A)}));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->header_len, 24u);
    ASSERT_TRUE(u->user_type);
    EXPECT_EQ((*u->user_type)[15], 0x5A);
}

// Lists the children as "type:payload length". next() has three outcomes: an error, a success
// without a box at the end, and a box. `error` is written on an error alone, so a caller that
// reuses the string must clear it first.
std::vector<std::string> walk(const Bytes& payload, std::string* error = nullptr) {
    std::vector<std::string> types;
    BoxIter it(payload);
    for (;;) {
        auto n = it.next();
        if (!n) {
            if (error) *error = n.error().message();
            // After an error the iterator must report a plain end: a success that holds no box.
            // Otherwise a caller that carries on could loop over the same bad bytes.
            EXPECT_FALSE(*it.next()) << "the walk goes on after an error";
            break;
        }
        if (!*n) break;
        types.push_back((*n)->box_type.text() + ":" + std::to_string((*n)->payload.size()));
    }
    return types;
}

TEST(ContainerBoxIter, WalksChildrenTrailingZerosAndErrors) {
    const Bytes two = cat({box("free", zeros(2)), box("skip", {})});
    // Seven zeros are too short for an 8-byte header and count as padding, so the walk ends after
    // the two children.
    EXPECT_EQ(walk(cat({two, zeros(7)})), (std::vector<std::string>{"free:2", "skip:0"}));
    std::string error;
    // The leftover bytes are not all zero, so they count as a header cut short. The children
    // before them are still delivered.
    EXPECT_EQ(walk(cat({two, Bytes{0, 0, 1}}), &error), (std::vector<std::string>{"free:2", "skip:0"}));
    EXPECT_EQ(error, "truncated data while reading box header");
    // Size 0 stretches the box to the end of the payload, giving it the 5 bytes that follow its
    // header.
    EXPECT_EQ(walk(cat({box("free", {}), be32(0), str("mdat"), zeros(5)})),
              (std::vector<std::string>{"free:0", "mdat:5"}));
    error.clear();
    // The box claims 13 bytes, but its 8-byte header and 4 bytes of payload make 12. It is refused
    // and not listed.
    EXPECT_EQ(walk(cat({box("free", {}), be32(13), str("abcd"), zeros(4)}), &error),
              (std::vector<std::string>{"free:0"}));
    EXPECT_EQ(error, "invalid data: box 'abcd' size 13 exceeds its container (12 bytes left)");
}

TEST(ContainerFourCc, Text) {
    // from() reads four bytes through the pointer. The temporary Bytes lives until the end of the
    // full expression, so text() has to be called within it. Byte 0xA9 comes out as the two UTF-8
    // bytes C2 A9.
    EXPECT_EQ(FourCc::from(Bytes{0xA9, 'n', 'a', 'm'}.data()).text(), "\xC2\xA9nam");
    // The control bytes 0x01 and 0x7F are shown as question marks, which keeps the text printable.
    EXPECT_EQ(FourCc::from(Bytes{0x01, 'a', 0x7F, 'b'}.data()).text(), "?a?b");
    EXPECT_EQ(FourCc("qt  ").text(), "qt  ");
}

TEST(ContainerSource, MemoryAndFileReadsAtTheEnd) {
    const auto bytes = std::make_shared<const Bytes>(Bytes{1, 2, 3, 4});
    MemorySource mem(bytes);
    // The process id keeps test processes that run at the same time from sharing the file.
    const auto path = std::filesystem::path(::testing::TempDir()) / ("video_source_" + std::to_string(::getpid()));
    {
        // The stream closes at the end of this inner block, which flushes the four bytes before
        // FileSource opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write("\x01\x02\x03\x04", 4);
    }
    auto file = FileSource::open(path);
    ASSERT_TRUE(file) << file.error().message();
    // Both sources go through the same checks, so code that holds a ByteSource can expect the same
    // results from either at these positions.
    const ByteSource* sources[] = {&mem, file->get()};
    for (const ByteSource* s : sources) {
        EXPECT_EQ(s->len(), 4u);
        EXPECT_FALSE(s->is_empty());
        std::uint8_t buf[4];
        ASSERT_TRUE(s->read_at(1, std::span(buf, 3)));
        EXPECT_EQ(buf[2], 4);
        // An empty read exactly at the end succeeds, while one byte from the same position does
        // not.
        EXPECT_TRUE(s->read_at(4, std::span(buf, 0)));
        auto past = s->read_at(4, std::span(buf, 1));
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().message, "read past end of byte source");
        EXPECT_EQ(past.error().kind, IoError::Kind::UnexpectedEof);
        EXPECT_FALSE(s->read_at(2, std::span(buf, 4)));
        // UINT64_MAX + 2 wraps to 1, which a check by plain addition would take to be inside the
        // four bytes.
        EXPECT_FALSE(s->read_at(UINT64_MAX, std::span(buf, 2)));
    }
    std::uint8_t buf[1];
    // For an empty read beyond the end the two sources differ: memory refuses it and the file
    // accepts it. Callers cannot depend on either answer through ByteSource.
    EXPECT_FALSE(mem.read_at(5, std::span(buf, 0)));
    EXPECT_TRUE((*file)->read_at(5, std::span(buf, 0)));
    std::filesystem::remove(path);
}

TEST(ContainerSource, UnreadableFileFailsWhenOpened) {
    // Opening fails with a DemuxError of kind Io, not the bare IoError that read_at returns. The
    // text is compared by its prefix, so the remainder may vary between systems.
    auto missing = FileSource::open("/nonexistent/video/movie.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DemuxError::Kind::Io);
    EXPECT_TRUE(missing.error().message().starts_with("I/O error: ")) << missing.error().message();
}

TEST(ContainerBitReader, ReadsBitsAndExpGolomb) {
    const Bytes a5 = {0xA5};
    BitReader r(a5);
    // Reading no bits gives 0 and leaves the position alone.
    EXPECT_EQ(*r.read_bits(0), 0u);
    EXPECT_EQ(r.bit_pos, 0u);
    // 0xA5 is 10100101, whose first three bits, 101, are 5. Five bits then remain, so asking for
    // six fails without moving, and the next bit is still the fourth one, 0.
    EXPECT_EQ(*r.read_bits(3), 5u);
    EXPECT_EQ(r.read_bits(6).error(), BitError::UnexpectedEnd);
    EXPECT_EQ(*r.read_bit(), false);

    const Bytes nine = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
    BitReader w(nine);
    EXPECT_EQ(*w.read_bits(4), 0u);
    // After a 4-bit read, 64 bits touch all nine bytes, more than one 64-bit word can hold. Bits 4
    // to 67 are taken and four are left.
    EXPECT_EQ(*w.read_bits(64), 0x123456789ABCDEFFull);
    // Peeking never fails for want of data: the last four ones are filled up with zeros to 0xF0.
    // It does not advance either, since those four bits are read below.
    EXPECT_EQ(w.peek_bits(8), 0xF0u);  // past the end reads as zero
    EXPECT_EQ(w.read_bits(5).error(), BitError::UnexpectedEnd);
    EXPECT_EQ(*w.read_bits(4), 0xFu);

    struct Ue {
        Bytes bytes;
        std::optional<std::uint32_t> value;
        BitError error;
    };
    // A code is n zeros, a 1 and n more bits, with value 2^n - 1 plus those bits: 0x60 starts with
    // 011, so 1 + 1 = 2. With n = 32, extra bits of 0 give 4294967295, and a 1 in the last of them
    // no longer fits in 32 bits. More than 32 zeros are invalid. In 0x01 seven zeros and the 1 use
    // up the byte, so the seven extra bits are missing.
    const Ue ues[] = {
        {{0x80}, 0, {}},
        {{0x40}, 1, {}},
        {{0x60}, 2, {}},
        {{0x20}, 3, {}},
        // 32 zeros, a 1 and 32 zeros: the largest value.
        {{0, 0, 0, 0, 0x80, 0, 0, 0, 0}, 4294967295u, {}},
        {{0, 0, 0, 0, 0x00, 0xFF}, std::nullopt, BitError::InvalidExpGolomb},
        {{0, 0, 0, 0, 0x80, 0, 0, 0, 0x80}, std::nullopt, BitError::InvalidExpGolomb},
        {{0x00}, std::nullopt, BitError::UnexpectedEnd},
        {{0x01}, std::nullopt, BitError::UnexpectedEnd},
    };
    for (const Ue& c : ues) {
        BitReader u(c.bytes);
        auto v = u.read_ue();
        if (c.value) {
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, *c.value);
        } else {
            ASSERT_FALSE(v);
            EXPECT_EQ(v.error(), c.error);
        }
    }
    // se(v) of codeNum 1, 2, 3, 4: 010 011 00100 00101
    const Bytes se = {0b01001100, 0b10000101};
    // Odd code numbers map to positive values and even ones to negative, so 1, 2, 3, 4 become 1,
    // -1, 2, -2.
    BitReader s(se);
    EXPECT_EQ(*s.read_se(), 1);
    EXPECT_EQ(*s.read_se(), -1);
    EXPECT_EQ(*s.read_se(), 2);
    EXPECT_EQ(*s.read_se(), -2);
}

// Copies each unit into its own Bytes, so a whole split can be compared with == and the result
// does not depend on the input, which is often a temporary.
std::vector<Bytes> units(const NalUnits& u) {
    std::vector<Bytes> out;
    for (auto v : u) out.emplace_back(v.begin(), v.end());
    return out;
}

// Long payloads of mostly zeros and threes, against the byte-at-a-time rule.
TEST(ContainerNal, UnescapesLongPayloadsLikeTheByteRule) {
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same bytes on every run,
    // so the round number in a failure is enough to reproduce it.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 50; ++round) {
        // The lengths run from 1 to 1814 bytes, so the input ends at many different alignments.
        Bytes in(1 + round * 37);
        for (auto& b : in) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            const std::uint32_t r = seed >> 24;
            // Of 256 values, 120 become 0 and 80 become 3, so runs of zeros followed by a 3 turn
            // up often.
            b = static_cast<std::uint8_t>(r < 120 ? 0 : r < 200 ? 3 : r);
        }
        Bytes expected;
        std::size_t zeros = 0;
        // The reference rule drops a 3 that follows at least two zeros and restarts the count. A
        // second 3 right after it is therefore kept: 0 0 3 3 becomes 0 0 3.
        for (std::uint8_t b : in) {
            if (b == 3 && zeros >= 2) {
                zeros = 0;
                continue;
            }
            expected.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        EXPECT_EQ(unescape_rbsp(in), expected) << "round " << round;
    }
}

// Streams of mostly zeros and ones, against a scan of every position.
TEST(ContainerNal, SplitsLongStreamsLikeAScanOfEveryPosition) {
    std::uint32_t seed = 777;
    for (int round = 0; round < 50; ++round) {
        // Round 0 tests an empty stream; the last round has 2009 bytes.
        Bytes in(round * 41);
        for (auto& b : in) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t r = seed >> 24;
            b = static_cast<std::uint8_t>(r < 140 ? 0 : r < 200 ? 1 : r);
        }
        std::vector<Bytes> expected;
        std::size_t start = 0;
        bool have = false;
        // Trims the zeros at the end of a unit, which also takes off the extra zero of a four-byte
        // start code. A unit with nothing left is not added.
        const auto emit = [&](std::size_t end) {
            while (end > start && in[end - 1] == 0) --end;
            if (end > start) expected.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(start),
                                                   in.begin() + static_cast<std::ptrdiff_t>(end));
        };
        // Adding 3 to i avoids size() - 3, which would wrap to a huge number for streams shorter
        // than three bytes.
        for (std::size_t i = 0; i + 3 <= in.size(); ++i)
            if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
                // Until the first start code is met there is no unit to close, so the bytes before
                // it are dropped.
                if (have) emit(i);
                start = i + 3;
                have = true;
                // Together with the loop's own increment this resumes just after the 1, at the new
                // unit's first byte.
                i += 2;
            }
        if (have) emit(in.size());
        EXPECT_EQ(units(split_nal_units(in)), expected) << "round " << round;
    }
}

TEST(ContainerNal, SplitsAndUnescapes) {
    // The first start code has four bytes and the second three. The zero at the end belongs to
    // neither unit.
    EXPECT_EQ(units(split_nal_units(Bytes{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0})),
              (std::vector<Bytes>{{0x67, 0xAA}, {0x68, 0xBB}}));
    EXPECT_TRUE(split_nal_units(Bytes{0x67, 0xAA, 0, 0}).empty());
    // The leading 9 9 is dropped, and two start codes in a row do not produce an empty unit.
    EXPECT_EQ(units(split_nal_units(Bytes{9, 9, 0, 0, 1, 0, 0, 1, 0x41})), (std::vector<Bytes>{{0x41}}));

    // Both 3s follow two zeros and go. The count starts afresh after the first, and the next two
    // zeros bring it back to two.
    EXPECT_EQ(unescape_rbsp(Bytes{0, 0, 3, 0, 0, 3, 1}), (Bytes{0, 0, 0, 0, 1}));
    EXPECT_EQ(unescape_rbsp(Bytes{0, 3}), (Bytes{0, 3}));
    // The 3 is dropped even when no byte comes after it.
    EXPECT_EQ(unescape_rbsp(Bytes{0, 0, 3}), (Bytes{0, 0}));
    // A 3 that follows a dropped one, or a single zero after one, stays.
    EXPECT_EQ(unescape_rbsp(Bytes{0, 0, 3, 3, 0, 0, 0, 3, 2}), (Bytes{0, 0, 3, 0, 0, 0, 2}));
    EXPECT_EQ(unescape_rbsp(Bytes{3, 0, 0, 3, 0, 3, 0, 0}), (Bytes{3, 0, 0, 0, 3, 0, 0}));
    EXPECT_TRUE(unescape_rbsp(Bytes{}).empty());

    EXPECT_EQ(units(*split_length_prefixed_nal_units(Bytes{0, 0, 0, 2, 0xAA, 0xBB}, 4)),
              (std::vector<Bytes>{{0xAA, 0xBB}}));
    // The prefix promises 5 bytes and 1 is there. The next check fails earlier, as two bytes
    // cannot hold a 4-byte prefix.
    EXPECT_EQ(split_length_prefixed_nal_units(Bytes{0, 0, 0, 5, 0xAA}, 4).error(), BitError::UnexpectedEnd);
    EXPECT_EQ(split_length_prefixed_nal_units(Bytes{0, 0}, 4).error(), BitError::UnexpectedEnd);
    EXPECT_TRUE(split_length_prefixed_nal_units(Bytes{}, 4)->empty());
    // With 1-byte prefixes, length 0 yields an empty unit that is kept, unlike in the start code
    // split, and length 1 then yields 0x11.
    EXPECT_EQ(units(*split_length_prefixed_nal_units(Bytes{0, 1, 0x11}, 1)), (std::vector<Bytes>{{}, {0x11}}));
}

}  // namespace
}  // namespace wavelark::video
