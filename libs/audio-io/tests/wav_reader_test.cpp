/*
 * Checks parse_wav on files assembled in memory, from plain headers to truncated, oversized and
 * big-endian ones. Each test builds chunks, wraps them in an outer form and looks at one of three
 * outcomes: PCM with its layout and data range, a deferral, or an error whose exact message is
 * compared. Chunk order matters throughout, because several rules concern which of two repeated
 * chunks counts and what a data chunk swallows. One test swaps the process's log backend for its
 * own and has to put it back.
 */
#include <gtest/gtest.h>

#include <wavelark/audio_io/wav.hpp>
#include <wavelark/base/log.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;

Bytes data_body(std::size_t n) { return Bytes(n, 0x11); }

// Fills only the fields the tests look at: description at 0, originator at 256 and the
// little-endian time reference at 338 to 345. size must be at least 264 for the originator to fit,
// while the time reference is cut at the end of a shorter body.
Bytes bext_body(std::string_view description, std::uint64_t time_reference, std::size_t size = 602) {
    Bytes b(size, 0);
    std::copy(description.begin(), description.end(), b.begin());
    const char originator[] = "wavelark";
    std::copy(originator, originator + 8, b.begin() + 256);
    for (int i = 0; i < 8 && 338 + i < static_cast<int>(size); ++i)
        b[338 + i] = static_cast<std::uint8_t>(time_reference >> (8 * i));
    return b;
}

// A ds64 body: RIFF size 0, the data size, the sample count, no table.
Bytes ds64_body(std::uint64_t data_size, std::uint64_t frames = 0) {
    Bytes ds;
    le(ds, 0, 8);
    le(ds, data_size, 8);
    le(ds, frames, 8);
    le(ds, 0, 4);
    return ds;
}

// Returns a copy, so a caller's const reference extends the life of that copy and does not point
// into the parse outcome, which is often a temporary. When there is no PCM the test is marked
// failed but goes on with an empty PcmFile, so the checks that follow never go through a null
// pointer.
PcmFile expect_pcm(const ParseOutcome& out) {
    if (const auto* e = out.error()) ADD_FAILURE() << e->message();
    EXPECT_NE(out.pcm(), nullptr);
    return out.pcm() ? *out.pcm() : PcmFile{};
}

TEST(ParseWav, plain_16_bit_stereo) {
    Bytes c;
    riff_chunk(c, "fmt ", fmt_body(1, 2, 44100, 4, 16));
    riff_chunk(c, "data", data_body(4000));
    const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
    // Two channels of two bytes make a 4-byte frame, so 4,000 bytes hold 1,000 frames.
    EXPECT_EQ(f.info.frames, 1000u);
    EXPECT_EQ(f.info.channels, 2);
    EXPECT_EQ(f.info.sample_rate, 44100u);
    EXPECT_EQ(f.info.sample_format, SampleFormat::Int16);
    EXPECT_EQ(f.info.format, FileFormat::Wav);
    EXPECT_EQ(f.layout, (PcmLayout{false, false, false, 2}));
    // 12 bytes of RIFF header, 8 + 16 of fmt chunk and 8 of data chunk header come before the
    // first sample.
    EXPECT_EQ(f.data_offset, 44u);
    EXPECT_EQ(f.data_length, 4000u);
    EXPECT_FALSE(f.info.broadcast);
}

// Accepts every level and target, so the count of lines shows that the parser logged exactly one
// message and not just the expected one among others.
struct CaptureLog : base::LogBackend {
    std::vector<std::string> lines;
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel, std::string_view target, std::string_view message) override {
        lines.push_back(std::string(target) + ": " + std::string(message));
    }
};

TEST(ParseWav, wrong_block_align_is_logged_and_computed) {
    CaptureLog log;
    base::set_log_backend(&log, base::LogLevel::Trace);
    Bytes c;
    riff_chunk(c, "fmt ", fmt_body(1, 2, 44100, 3, 16));
    // The odd length tells the two aligns apart: 4003 / 4 gives 1,000 frames with 3 bytes left
    // over, while the declared align of 3 would give 1,334.
    riff_chunk(c, "data", data_body(4003));
    const auto out = parse_wav(wave("RIFF", c));
    // The backend is reset before any check runs. The log object lives on this stack frame, and a
    // failing ASSERT returns early, which would leave the logger with a pointer to a dead object.
    base::set_log_backend(nullptr, base::LogLevel::Error);
    EXPECT_EQ(expect_pcm(out).info.frames, 1000u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "wavelark_audio_io::wav: WAV block_align 3 disagrees with computed 4; using computed");
}

TEST(ParseWav, sample_formats_and_layouts) {
    struct Case {
        Bytes fmt;
        SampleFormat format;
        PcmLayout layout;
    };
    // In these layouts the first flag goes with float samples, the third with 8-bit ones, and the
    // last value is the bytes each sample takes up. The 12-bit case is reported as Int16 in 2
    // bytes. For the extensible cases the valid bits choose the format and the container sets the
    // width, so 24 in 32 is Int24 in 4 bytes; valid bits of 0 fall back to the container's 32.
    const Case cases[] = {
        {fmt_body(1, 1, 8000, 1, 8), SampleFormat::Int8, {false, false, true, 1}},
        {fmt_body(1, 1, 8000, 2, 12), SampleFormat::Int16, {false, false, false, 2}},
        {fmt_body(1, 1, 8000, 3, 24), SampleFormat::Int24, {false, false, false, 3}},
        {fmt_body(1, 1, 8000, 4, 32), SampleFormat::Int32, {false, false, false, 4}},
        {fmt_body(3, 1, 8000, 4, 32), SampleFormat::Float32, {true, false, false, 4}},
        {fmt_body(3, 1, 8000, 8, 64), SampleFormat::Float64, {true, false, false, 8}},
        {extensible_body(2, 32, 24, 1), SampleFormat::Int24, {false, false, false, 4}},
        {extensible_body(2, 32, 0, 1), SampleFormat::Int32, {false, false, false, 4}},
        {extensible_body(2, 32, 0, 3), SampleFormat::Float32, {true, false, false, 4}},
    };
    for (const auto& k : cases) {
        Bytes c;
        riff_chunk(c, "fmt ", k.fmt);
        // 48 is a multiple of every frame size in the table (1, 2, 3, 4 and 8 bytes), so the frame
        // count below divides without a remainder.
        riff_chunk(c, "data", data_body(48));
        const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
        EXPECT_EQ(f.info.sample_format, k.format);
        EXPECT_EQ(f.layout, k.layout);
        EXPECT_EQ(f.info.frames, 48u / (f.info.channels * k.layout.bytes_per_sample));
    }
}

TEST(ParseWav, malformed_and_unsupported_headers) {
    const auto with = [](std::initializer_list<std::pair<std::string_view, Bytes>> chunks) {
        Bytes c;
        for (const auto& [id, body] : chunks) riff_chunk(c, id, body);
        return wave("RIFF", c);
    };
    // 14 bytes end just before the bits field. Such a body is accepted as a fmt chunk and its bits
    // count as 0, which is why the expected error below is about 0 bits and not about length. At
    // 13 bytes the chunk itself is refused.
    Bytes fmt14 = fmt_body(1, 1, 8000, 2, 16);
    fmt14.resize(14);
    Bytes fmt13 = fmt14;
    fmt13.resize(13);
    // The sub-format code occupies bytes 24 and 25 of the body, so 25 bytes cut it in half.
    Bytes ext25 = extensible_body(2, 16, 16, 1);
    ext25.resize(25);
    Bytes huge_data;
    riff_chunk(huge_data, "data", data_body(8), 1000);
    huge_data.resize(16);
    // The data chunk claims 1,000 bytes but only 8 follow, so the fmt chunk added here lies within
    // the claimed range. The walk steps over it, and the file counts as having no fmt at all.
    Bytes data_then_fmt_past_end = huge_data;
    riff_chunk(data_then_fmt_past_end, "fmt ", fmt_body(1, 1, 8000, 2, 16));

    struct Case {
        Bytes file;
        std::string message;
    };
    // The zero-channel and zero-rate files also lack a data chunk, so their messages show that the
    // fmt fields are judged before the missing data is reported. The LIST case has an odd body and
    // checks that an unrelated chunk does not stand in for data.
    const Case cases[] = {
        {{'R', 'I', 'F'}, "malformed audio: not a RIFF/RF64 WAVE file"},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "malformed audio: not a RIFF/RF64 WAVE file"},
        {wave("RIFX", {}), "malformed audio: WAV has no fmt chunk"},
        {wave("RIFF", {}), "malformed audio: WAV has no fmt chunk"},
        {with({{"fmt ", fmt13}}), "malformed audio: fmt chunk too short"},
        {with({{"fmt ", ext25}}), "malformed audio: WAVE_FORMAT_EXTENSIBLE fmt chunk too short"},
        {with({{"fmt ", fmt_body(1, 0, 8000, 2, 16)}}), "malformed audio: WAV declares zero channels"},
        {with({{"fmt ", fmt_body(1, 1, 0, 2, 16)}}), "malformed audio: WAV declares a zero sample rate"},
        {with({{"fmt ", fmt14}, {"data", data_body(4)}}), "unsupported audio: WAV format 1 with 0 bits per sample"},
        {with({{"fmt ", fmt_body(1, 1, 8000, 5, 40)}}), "unsupported audio: WAV format 1 with 40 bits per sample"},
        {with({{"fmt ", fmt_body(3, 1, 8000, 3, 24)}}), "unsupported audio: WAV format 3 with 24 bits per sample"},
        {with({{"fmt ", fmt_body(1, 1, 8000, 2, 16)}}), "malformed audio: WAV has no data chunk"},
        {with({{"fmt ", fmt_body(1, 1, 8000, 2, 16)}, {"LIST", Bytes(3, 0)}}),
         "malformed audio: WAV has no data chunk"},
        {wave("RIFF", data_then_fmt_past_end), "malformed audio: WAV has no fmt chunk"},
    };
    for (const auto& k : cases) {
        const auto out = parse_wav(k.file);
        // Fatal, because the next line goes through the pointer.
        ASSERT_NE(out.error(), nullptr) << k.message;
        EXPECT_EQ(out.error()->message(), k.message);
    }
}

TEST(ParseWav, oversized_chunk_sizes_never_read_outside) {
    // A fmt chunk that claims 4 GiB ends the walk; a data chunk that claims
    // more than the file is clamped.
    Bytes c;
    riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
    riff_chunk(c, "data", data_body(10), 0xFFFFFFF0);
    const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
    EXPECT_EQ(f.data_length, 10u);
    EXPECT_EQ(f.info.frames, 5u);

    Bytes big;
    riff_chunk(big, "fmt ", fmt_body(1, 1, 8000, 2, 16), 0xFFFFFFFF);
    EXPECT_EQ(parse_wav(wave("RIFF", big)).error()->message(), "malformed audio: WAV has no fmt chunk");

    // Every truncation of a valid file parses or fails cleanly.
    Bytes full;
    riff_chunk(full, "bext", bext_body("x", 1));
    riff_chunk(full, "fmt ", extensible_body(2, 24, 24, 1));
    riff_chunk(full, "data", data_body(60));
    const Bytes file = wave("RIFF", full);
    // Runs from the empty file to the whole one of 738 bytes, so cuts fall inside every header
    // field, between chunks and in the samples. Each cut is a vector of its own, with nothing from
    // the full file behind its end.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        const auto out = parse_wav(cut);
        if (const auto* p = out.pcm()) {
            EXPECT_LE(p->data_offset + p->data_length, n);
        }
    }
}

TEST(ParseWav, data_size_rules) {
    // RIFF with size 0: everything after is data, nothing after it is read.
    {
        Bytes c;
        riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
        riff_chunk(c, "data", {}, 0);
        riff_chunk(c, "fmt ", fmt_body(1, 2, 8000, 4, 16));
        const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
        EXPECT_EQ(f.info.channels, 1);
        // The 24 bytes are the second fmt chunk, 8 of header and 16 of body, taken as samples. Its
        // two channels are therefore never seen, and the count above stays 1.
        EXPECT_EQ(f.data_length, 24u);
    }
    // RIFF with 0xFFFFFFFF: taken at its word and clamped.
    {
        Bytes c;
        riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
        riff_chunk(c, "data", data_body(20), 0xFFFFFFFF);
        EXPECT_EQ(expect_pcm(parse_wav(wave("RIFF", c))).data_length, 20u);
    }
    // RF64 takes the size from ds64 (clamped); without ds64 the rest of the file.
    for (const bool with_ds64 : {true, false}) {
        Bytes c;
        if (with_ds64) riff_chunk(c, "ds64", ds64_body(12, 6));
        riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
        riff_chunk(c, "data", data_body(12), 0xFFFFFFFF);
        // A chunk after the data makes the two cases differ. With ds64 the data ends at 12 bytes;
        // without it the JUNK chunk's 8 + 6 bytes are counted as data too.
        riff_chunk(c, "JUNK", data_body(6));
        const auto& f = expect_pcm(parse_wav(wave("RF64", c)));
        EXPECT_EQ(f.data_length, with_ds64 ? 12u : 12u + 14u);
    }
    // A ds64 size beyond 4 GiB is clamped to the bytes present.
    {
        Bytes c;
        riff_chunk(c, "ds64", ds64_body(0x1'0000'0010ull));
        riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
        riff_chunk(c, "data", data_body(12), 0xFFFFFFFF);
        EXPECT_EQ(expect_pcm(parse_wav(wave("BW64", c))).data_length, 12u);
    }
    // The first data chunk counts; the last fmt counts; odd chunks are padded.
    {
        Bytes c;
        riff_chunk(c, "fmt ", fmt_body(1, 2, 8000, 4, 16));
        riff_chunk(c, "LIST", Bytes(3, 'x'));
        riff_chunk(c, "data", data_body(8));
        riff_chunk(c, "data", data_body(40));
        riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
        const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
        EXPECT_EQ(f.info.channels, 1);
        // RIFF header 12, fmt 8 + 16, LIST 8 + 3 + 1 pad, data header 8. Without the pad byte the
        // walk would look for the next chunk one byte early.
        EXPECT_EQ(f.data_offset, 12u + 24u + 12u + 8u);
        EXPECT_EQ(f.data_length, 8u);
    }
}

TEST(ParseWav, broadcast_texts_and_defer) {
    Bytes c;
    // The literal ends at its first NUL when it becomes a string_view; the zeros after the text
    // come from the body itself. The time reference needs more than 32 bits, so losing its high
    // half would show.
    riff_chunk(c, "bext", bext_body("Take 1  \t\0\0", 0x1'0000'0002ull));
    riff_chunk(c, "fmt ", fmt_body(1, 1, 8000, 2, 16));
    riff_chunk(c, "data", data_body(4));
    const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
    ASSERT_TRUE(f.info.broadcast);
    EXPECT_EQ(f.info.broadcast->description, "Take 1");
    EXPECT_EQ(f.info.broadcast->originator, "wavelark");
    EXPECT_EQ(f.info.broadcast->time_reference, 0x1'0000'0002ull);

    // Invalid UTF-8 becomes U+FFFD; a trailing no-break space is white space.
    Bytes c2;
    riff_chunk(c2, "fmt ", fmt_body(2, 1, 8000, 2, 4));  // ADPCM: deferred
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xff escape. The chunk comes after the fmt that causes the deferral, so the walk has to go
    // on past that fmt for the text to be found.
    riff_chunk(c2, "bext", bext_body("a\xff" "b\xc2\xa0", 7));
    const auto out = parse_wav(wave("RIFF", c2));
    ASSERT_NE(out.defer(), nullptr);
    ASSERT_TRUE(out.defer()->broadcast);
    EXPECT_EQ(out.defer()->broadcast->description, "a\xef\xbf\xbd" "b");

    // A short bext removes the description read before it.
    Bytes c3;
    riff_chunk(c3, "bext", bext_body("first", 1));
    // 345 bytes is one short of the end of the time reference, which runs to offset 346.
    riff_chunk(c3, "bext", bext_body("second", 1, 345));
    riff_chunk(c3, "fmt ", fmt_body(1, 1, 8000, 2, 16));
    riff_chunk(c3, "data", data_body(4));
    EXPECT_FALSE(expect_pcm(parse_wav(wave("RIFF", c3))).info.broadcast);
}

// RIFX: the same chunks with every field big-endian.
Bytes rifx_chunk(std::string_view id, const Bytes& body) {
    Bytes b;
    tag(b, id);
    be(b, body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

// For an extensible body the first field becomes 0xFFFE and the real code moves to the sub-format,
// with valid bits equal to the container's. Align rounds bits up to whole bytes per channel, so
// 4-bit stereo gets 2, and 0 bits gets 0.
Bytes rifx_fmt(std::uint16_t code, std::uint16_t channels, std::uint16_t bits, bool extensible = false) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    Bytes b;
    be(b, extensible ? 0xFFFE : code, 2);
    be(b, channels, 2);
    be(b, 48000, 4);
    be(b, 48000u * align, 4);
    be(b, align, 2);
    be(b, bits, 2);
    if (extensible) {
        be(b, 22, 2);
        be(b, bits, 2);
        be(b, 0x3, 4);
        be(b, code, 2);  // the sub-format's code, in the file's byte order
        const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        b.insert(b.end(), std::begin(tail), std::end(tail));
    }
    return b;
}

// Needed beside wave(), which writes its outer size little-endian whatever form it is given.
Bytes rifx(const Bytes& fmt, std::size_t data) {
    Bytes c = rifx_chunk("fmt ", fmt);
    const Bytes d = rifx_chunk("data", Bytes(data, 0x11));
    c.insert(c.end(), d.begin(), d.end());
    Bytes b;
    tag(b, "RIFX");
    be(b, c.size() + 4, 4);
    tag(b, "WAVE");
    b.insert(b.end(), c.begin(), c.end());
    return b;
}

TEST(ParseWav, rifx_pcm_is_a_big_endian_layout) {
    struct Case {
        Bytes fmt;
        SampleFormat format;
        PcmLayout layout;
    };
    // The second layout flag is set in every row, 8-bit included, although byte order makes no
    // difference to single bytes. The 24- and 32-bit PCM rows are extensible, so the sub-format
    // code has to be read big-endian as well.
    const Case cases[] = {
        {rifx_fmt(1, 2, 8), SampleFormat::Int8, {false, true, true, 1}},
        {rifx_fmt(1, 2, 16), SampleFormat::Int16, {false, true, false, 2}},
        {rifx_fmt(1, 2, 24, true), SampleFormat::Int24, {false, true, false, 3}},
        {rifx_fmt(1, 2, 32, true), SampleFormat::Int32, {false, true, false, 4}},
        {rifx_fmt(3, 2, 32), SampleFormat::Float32, {true, true, false, 4}},
        {rifx_fmt(3, 2, 64), SampleFormat::Float64, {true, true, false, 8}},
    };
    for (const auto& k : cases) {
        const auto& f = expect_pcm(parse_wav(rifx(k.fmt, 96)));
        EXPECT_EQ(f.info.sample_format, k.format);
        EXPECT_EQ(f.layout, k.layout);
        EXPECT_EQ(f.info.channels, 2);
        EXPECT_EQ(f.info.sample_rate, 48000u);
        EXPECT_EQ(f.info.frames, 96u / (2 * k.layout.bytes_per_sample));
        EXPECT_EQ(f.data_length, 96u);
    }
}

TEST(ParseWav, rifx_other_codings_are_refused_by_name) {
    // Code 2 in a little-endian file is deferred, but here it is an error. The last row is
    // extensible: the message has to show the sub-format code, not 0xFFFE, and gives it in hex.
    const std::pair<Bytes, std::string> cases[] = {
        {rifx_fmt(0x11, 2, 4), "unsupported audio: big-endian WAV (RIFX) with IMA ADPCM samples is not read"},
        {rifx_fmt(2, 2, 4), "unsupported audio: big-endian WAV (RIFX) with Microsoft ADPCM samples is not read"},
        {rifx_fmt(7, 1, 8), "unsupported audio: big-endian WAV (RIFX) with \u00B5-law samples is not read"},
        {rifx_fmt(0x31, 1, 0), "unsupported audio: big-endian WAV (RIFX) with GSM 6.10 samples is not read"},
        {rifx_fmt(0x1234, 1, 16, true), "unsupported audio: big-endian WAV (RIFX) with format 0x1234 samples is not read"},
    };
    for (const auto& [fmt, message] : cases) {
        const auto out = parse_wav(rifx(fmt, 64));
        ASSERT_NE(out.error(), nullptr) << message;
        EXPECT_EQ(out.error()->message(), message);
    }
}

TEST(ParseWav, a_data_chunk_cut_short_keeps_its_declared_length) {
    // 30 s of 44.1 kHz 16-bit stereo declared, 1,000 bytes present.
    Bytes c;
    riff_chunk(c, "fmt ", fmt_body(1, 2, 44100, 4, 16));
    riff_chunk(c, "data", data_body(1000), 30u * 44100u * 4u);
    const auto& f = expect_pcm(parse_wav(wave("RIFF", c)));
    // 1,000 bytes present / 4 per frame = 250, while header_frames comes from the declared
    // 5,292,000 bytes / 4 = 1,323,000.
    EXPECT_EQ(f.info.frames, 250u);
    EXPECT_EQ(f.info.header_frames, 30u * 44100u);

    // A length the header leaves open (0, all ones) or that fits is no cut.
    for (const std::uint64_t size : {0ull, 0xFFFFFFFFull, 1000ull}) {
        Bytes open;
        riff_chunk(open, "fmt ", fmt_body(1, 2, 44100, 4, 16));
        riff_chunk(open, "data", data_body(1000), size);
        EXPECT_EQ(expect_pcm(parse_wav(wave("RIFF", open))).info.header_frames, 0u) << size;
    }
    // RF64: the ds64 size is the declared one.
    Bytes c64;
    riff_chunk(c64, "ds64", ds64_body(4000));
    riff_chunk(c64, "fmt ", fmt_body(1, 1, 8000, 2, 16));
    riff_chunk(c64, "data", data_body(12), 0xFFFFFFFF);
    const auto& g = expect_pcm(parse_wav(wave("RF64", c64)));
    EXPECT_EQ(g.info.frames, 6u);
    // 4,000 declared bytes / 2 per mono frame, against 12 / 2 = 6 frames present.
    EXPECT_EQ(g.info.header_frames, 2000u);
}

}  // namespace
}  // namespace wavelark::audio_io
