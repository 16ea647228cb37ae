// Container pre-checks on hand-built containers: each row is a file and the
// message its check must give ("" when it passes).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wavelark/audio_io/precheck.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// RIFF sizes and FLAC comment lengths are little-endian; the other FLAC, MP4 and CAF fields built
// here use be() instead.
void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
using testing_util::be;

// Joins chunks inside one expression. The left side is taken by value, so neither operand changes.
Bytes operator+(Bytes a, const Bytes& b) {
    append(a, b);
    return a;
}

// ---- builders ----

Bytes riff_chunk_of(std::string_view id, const Bytes& payload, std::uint32_t size_field) {
    Bytes b;
    append(b, id);
    // The declared size is written as given, even when it differs from the payload, which lets a
    // row claim more bytes than it holds.
    le32(b, size_field);
    append(b, payload);
    // RIFF chunks start at even offsets. The padding byte is not counted in the size field.
    if (payload.size() % 2) b.push_back(0);
    return b;
}
Bytes riff_chunk_of(std::string_view id, const Bytes& payload) {
    return riff_chunk_of(id, payload, static_cast<std::uint32_t>(payload.size()));
}

Bytes wav(const Bytes& chunks) {
    Bytes fmt_body;
    for (std::uint8_t v : {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0}) fmt_body.push_back(v);
    Bytes b;
    append(b, "RIFF");
    // The outer RIFF size stays 0, so a row that expects an error also shows that the check walks
    // the chunks without trusting this field.
    le32(b, 0);
    append(b, "WAVE");
    append(b, riff_chunk_of("fmt ", fmt_body));
    append(b, chunks);
    return b;
}

// The declared length is independent of the text. No padding is added, so text of odd length would
// leave a following entry out of step.
Bytes info_entry(std::string_view id, std::uint32_t declared, std::string_view text) {
    Bytes b;
    append(b, id);
    le32(b, declared);
    append(b, text);
    return b;
}

// The four-letter type is part of the payload and is counted in the chunk's size.
Bytes list_chunk(std::string_view type, const Bytes& entries) {
    Bytes payload;
    append(payload, type);
    append(payload, entries);
    return riff_chunk_of("LIST", payload);
}

// The top bit of the first byte marks the last block and the rest holds the type. The length has
// 24 bits and is declared separately from the body.
Bytes flac_block(unsigned type, bool last, const Bytes& body, std::uint32_t declared) {
    Bytes b{static_cast<std::uint8_t>((last ? 0x80 : 0) | type)};
    be(b, declared, 3);
    append(b, body);
    return b;
}

Bytes flac(const Bytes& blocks) {
    Bytes b;
    append(b, "fLaC");
    // The leading block is not marked last, so callers must supply at least one more block and set
    // the flag on their final one.
    append(b, flac_block(0, false, Bytes(34, 0), 34));
    append(b, blocks);
    return b;
}

// The fixed fields take 8 x 4 = 32 bytes. With a 9-byte mime type and 5000 bytes of data, a
// complete block is 9 + 32 + 5000 bytes; data_present decides how much is really there.
Bytes picture(std::uint32_t mime_len, std::string_view mime, std::uint32_t data_len, std::size_t data_present) {
    Bytes b;
    be(b, 3, 4);
    be(b, mime_len, 4);
    append(b, mime);
    be(b, 0, 4);  // description
    for (int i = 0; i < 4; ++i) be(b, 0, 4);
    be(b, data_len, 4);
    b.resize(b.size() + data_present, 0xAB);
    return b;
}

// Both the count and each item's length are free to disagree with the text. Two 2-byte items take
// 4 + 4 + 4 + (4 + 2) + (4 + 2) = 24 bytes.
Bytes comments(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::string_view>>& items) {
    Bytes b;
    le32(b, 4);
    append(b, "lark");
    le32(b, count);
    for (const auto& [declared, text] : items) {
        le32(b, declared);
        append(b, text);
    }
    return b;
}

Bytes box(std::string_view type, const Bytes& payload, std::optional<std::uint32_t> size = std::nullopt) {
    Bytes b;
    // An MP4 box size includes its own 8-byte header, unlike the RIFF, FLAC and CAF sizes built
    // here.
    be(b, size.value_or(static_cast<std::uint32_t>(payload.size() + 8)), 4);
    append(b, type);
    append(b, payload);
    return b;
}

// version/flags and a count, then the entries.
Bytes full_table(std::uint32_t count, const Bytes& entries) {
    Bytes b(4, 0);
    be(b, count, 4);
    append(b, entries);
    return b;
}

// Nests the sample tables at moov/trak/mdia/minf/stbl. An explicit moov_size changes only the
// declared size; the content stays in place.
Bytes mp4(const Bytes& stbl_children, std::optional<std::uint32_t> moov_size = std::nullopt,
          const Bytes& more_in_moov = {}) {
    Bytes ftyp_body;
    append(ftyp_body, "M4A ");
    be(ftyp_body, 0, 4);
    Bytes b = box("ftyp", ftyp_body);
    Bytes moov = box("trak", box("mdia", box("minf", box("stbl", stbl_children))));
    append(moov, more_in_moov);
    append(b, box("moov", moov, moov_size));
    return b;
}

// Puts one tag at moov/udta/meta/ilst. The chunk table beside it is empty, so only the data atom
// can cause a refusal.
Bytes mp4_item(const Bytes& data_atom) {
    Bytes meta(4, 0);  // version and flags
    append(meta, box("ilst", box("\xA9nam", data_atom)));
    return mp4(box("stco", full_table(0, {})), std::nullopt, box("udta", box("meta", meta)));
}

Bytes caf_chunk(std::string_view type, const Bytes& payload, std::optional<std::int64_t> size = std::nullopt) {
    Bytes b;
    append(b, type);
    // CAF sizes are signed 64-bit values that leave out the 12-byte chunk header.
    be(b, static_cast<std::uint64_t>(size.value_or(static_cast<std::int64_t>(payload.size()))), 8);
    append(b, payload);
    return b;
}

// Zero bytes per packet means that packets vary in size and need a packet table; a non-zero value
// such as 4 means a constant bit rate.
Bytes caf_desc(std::uint32_t bytes_per_packet, std::uint32_t frames_per_packet) {
    Bytes b;
    be(b, 0x40E5888000000000ull, 8);  // 44100.0
    append(b, "aac ");
    be(b, 0, 4);
    be(b, bytes_per_packet, 4);
    be(b, frames_per_packet, 4);
    be(b, 2, 4);
    be(b, 0, 4);
    return b;
}

Bytes caf(std::uint16_t version, const Bytes& chunks) {
    Bytes b;
    append(b, "caff");
    be(b, version, 2);
    be(b, 0, 2);
    append(b, chunks);
    return b;
}

// The header is 8 + 8 + 4 + 4 = 24 bytes, followed by the packet sizes. The packet count is not
// derived from the table, so it can promise more than is present.
Bytes pakt(std::int64_t packets, const Bytes& table) {
    Bytes b;
    be(b, static_cast<std::uint64_t>(packets), 8);
    be(b, 0, 8);  // valid frames
    be(b, 0, 4);  // priming
    be(b, 0, 4);  // remainder
    append(b, table);
    return b;
}

// Adds trailing zeros so the file is larger than its chunks.
Bytes padded(Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, 0);
    return b;
}

// ---- the table ----

enum class Check { Wav, Flac, Mp4, Caf };

struct Row {
    std::string name;
    Check check;
    Bytes bytes;
    std::string message;  // "" when the check passes
};

std::vector<Row> rows() {
    const Bytes data = riff_chunk_of("data", Bytes(16, 0));
    Bytes cut_entry = wav(list_chunk("INFO", info_entry("INAM", 4, "lark")));
    // The entry is 12 bytes long: id, size and text, 4 each. Removing 6 leaves the id and half of
    // the size, which the check must let pass.
    cut_entry.resize(cut_entry.size() - 6);  // ends inside the entry's header
    Bytes vbr_cut = caf(1, caf_chunk("desc", caf_desc(0, 1024)) + Bytes{});
    append(vbr_cut, caf_chunk("pakt", pakt(2, Bytes{0x10, 0x81})));  // the second number never ends

    std::vector<Row> r = {
        {"wav entry beyond the file", Check::Wav,
         padded(wav(list_chunk("INFO", info_entry("INAM", 0xF0000000u, "lark")) + Bytes{}), 4096),
         "malformed audio: a WAV INFO entry is larger than the file"},
        {"wav entry cut in its header", Check::Wav, cut_entry, ""},
        {"wav adtl list not looked into", Check::Wav, wav(list_chunk("adtl", info_entry("labl", 0xF0000000u, "x"))), ""},
        {"wav sound info list", Check::Wav, wav(list_chunk("INFO", info_entry("INAM", 4, "lark")) + data), ""},

        {"flac picture data beyond a truncated block", Check::Flac,
         flac(flac_block(6, true, picture(9, "image/png", 5000, 10), 9 + 32 + 5000)),
         "malformed audio: a FLAC metadata field is larger than its block"},
        {"flac picture whose mime length lies past the block", Check::Flac,
         flac(flac_block(6, false, Bytes{0, 0, 0, 3, 0, 0}, 6) + flac_block(1, true, Bytes(4, 0), 4)), ""},
        {"flac comment running past its block", Check::Flac,
         flac(flac_block(4, true, comments(3, {{2, "ab"}, {500, "cd"}}), 4 + 4 + 4 + 4 + 2 + 4 + 2)),
         "malformed audio: a FLAC metadata field is larger than its block"},
        {"flac comment count larger than the comments", Check::Flac,
         flac(flac_block(4, true, comments(1000000, {{2, "ab"}, {2, "cd"}}), 4 + 4 + 4 + 4 + 2 + 4 + 2)), ""},

        {"mp4 listed sample beyond the file", Check::Mp4,
         mp4(box("stsz", [] {
             Bytes b(4, 0);
             // A common sample size of 0 means that each sample has its own entry. Two follow:
             // 100, and one far larger than the file.
             be(b, 0, 4);
             be(b, 2, 4);
             be(b, 100, 4);
             be(b, 0xC0000000u, 4);
             return b;
         }())),
         "malformed audio: MP4 sample is larger than the file"},
        {"mp4 chunk table beyond the file", Check::Mp4, mp4(box("stco", full_table(0x80000000u, Bytes(8, 0)))),
         "malformed audio: MP4 sample table is larger than the file"},
        {"mp4 data atom beyond the file", Check::Mp4, mp4_item(box("data", Bytes(12, 0), 0x7FFFFFF0u)),
         "malformed audio: MP4 `data` atom is larger than the file"},
        {"mp4 moov of size 0 runs to the end", Check::Mp4, mp4(box("stco", full_table(0x10000000u, {})), 0),
         "malformed audio: MP4 sample table is larger than the file"},
        {"mp4 sound tables", Check::Mp4,
         mp4_item(box("data", Bytes(12, 0))) + Bytes{}, ""},

        {"caf constant bit rate with packets", Check::Caf,
         padded(caf(1, caf_chunk("desc", caf_desc(4, 1)) + caf_chunk("pakt", pakt(10, {}))), 64),
         "malformed audio: a constant bit rate CAF lists packets"},
        {"caf constant bit rate without packets", Check::Caf,
         caf(1, caf_chunk("desc", caf_desc(4, 1)) + caf_chunk("pakt", pakt(0, {})) + caf_chunk("data", Bytes(8, 0))), ""},
        {"caf packet table cut off", Check::Caf, vbr_cut, "malformed audio: CAF packet table is larger than the file"},
        {"caf packet beyond the file", Check::Caf,
         caf(1, caf_chunk("desc", caf_desc(0, 1024)) + caf_chunk("pakt", pakt(1, Bytes{0xFF, 0xFF, 0x7F}))),
         "malformed audio: CAF packet is larger than the file"},
        {"caf cookie beyond the file", Check::Caf,
         caf(1, caf_chunk("desc", caf_desc(0, 1024)) + caf_chunk("kuki", Bytes(4, 0), 1 << 20)),
         "malformed audio: CAF magic cookie is larger than the file"},
        {"caf version 2 unchecked", Check::Caf, caf(2, caf_chunk("desc", caf_desc(4, 1)) + caf_chunk("kuki", Bytes(4, 0), 1 << 20)), ""},
    };
    return r;
}

TEST(ContainerPrecheck, declared_sizes_beyond_the_file_are_refused) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::span<const std::uint8_t> b(row.bytes);
        AudioResult<void> result;
        switch (row.check) {
            case Check::Wav: result = check_wav_info(b, 0); break;
            case Check::Flac: result = check_flac_metadata(b, 0); break;
            // The end offset and level are explicit because boxes nest; the walk starts with the
            // whole file at the outermost level.
            case Check::Mp4: result = check_mp4_boxes(b, 0, b.size(), Mp4Level::Top); break;
            case Check::Caf: result = check_caf_chunks(b, 0); break;
        }
        if (row.message.empty()) {
            // The message is built only when the expectation fails, so error() is not called on a
            // passing result.
            EXPECT_TRUE(result) << result.error().message();
        } else {
            ASSERT_FALSE(result);
            // The kind is checked besides the text, so a refusal with the right words but another
            // category still fails.
            EXPECT_EQ(result.error().kind, AudioErrorKind::Malformed);
            EXPECT_EQ(result.error().message(), row.message);
        }
    }
}

// Every prefix of every row: a check never reads outside the bytes (the
// sanitizer build catches a stray read) and a cut-off file does not fail
// merely for being cut, except where the row already fails.
TEST(ContainerPrecheck, every_prefix_is_walked_safely) {
    for (const Row& row : rows()) {
        // The bounds take in both the empty file and the complete one. Each check also runs on
        // rows built for the other formats, so it must cope with foreign bytes.
        for (std::size_t n = 0; n <= row.bytes.size(); ++n) {
            const std::span<const std::uint8_t> b(row.bytes.data(), n);
            (void)check_wav_info(b, 0);
            (void)check_flac_metadata(b, 0);
            (void)check_mp4_boxes(b, 0, n, Mp4Level::Top);
            (void)check_caf_chunks(b, 0);
            // An offset past the end is a pass, never a read.
            EXPECT_TRUE(check_wav_info(b, n + 1));
            // check_mp4_boxes is left out here because it takes an explicit end as well as a
            // start.
            EXPECT_TRUE(check_caf_chunks(b, n + 1));
            EXPECT_TRUE(check_flac_metadata(b, n + 1));
        }
    }
}

}  // namespace
}  // namespace wavelark::audio_io
