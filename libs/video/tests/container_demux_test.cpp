// The demuxer on small built movies: the top-level walk, the movie and track
// boxes, sample tables, fragments and metadata.

#include <gtest/gtest.h>

#include <wavelark/video/demux.hpp>

#include "movie_builder.hpp"

namespace wavelark::video {
namespace {

using namespace testing;

// Takes the bytes by value so they can be moved into the source. A movie that parses by surprise
// yields "no error", which shows up in the comparison instead of reading an error that is not
// there.
std::string demux_error(Bytes file) {
    auto m = demux_movie(source_of(std::move(file)));
    return m ? std::string("no error") : m.error().message();
}

// One 64x48 video track with two 100-byte samples of 3000 ticks at 90000 per second, both in one
// chunk at offset 1000. The timescale parameter sets the movie header alone, so tests can tell
// which movie box was read; the track keeps 90000.
Bytes simple_moov(std::uint32_t timescale = 600) {
    return box("moov", cat({mvhd(timescale, 1200),
                            trak(tkhd(1, 64, 48), media("vide", 90000, cat({table("stts", {{2, 3000}}), stsz(100, 2),
                                                                             table("stsc", {{1, 2, 1}}),
                                                                             table("stco", {{1000}})})))}));
}

// Every row is compared with the whole message, so the box named in a truncation error is part of
// the contract and rewording a message breaks this table.
TEST(ContainerDemux, TopLevelWalkErrors) {
    struct Case {
        // Printed on failure, since the error text does not identify a row: two different mvhd
        // rows expect the same message.
        const char* what;
        Bytes file;
        std::string error;
    };
    // Most short rows sit just below a limit: tkhd has 79 of the 80 bytes after its version and
    // flags, trex 19 of 20, hdlr 23 of 24, and the 65537-byte ftyp is one over 65536. A top-level
    // size of 0 means the box reaches the end of the file, so the moov behind it is never found.
    // The elst row states one entry but gives 8 of its 12 bytes.
    const Case cases[] = {
        {"7 bytes", zeros(7), "no moov box found"},
        {"size 0 before moov", cat({be32(0), str("free"), zeros(8), simple_moov()}), "no moov box found"},
        {"cmov", box("moov", box("cmov", zeros(4))), "unsupported: compressed movie header (cmov)"},
        {"short ftyp", cat({box("ftyp", zeros(3)), simple_moov()}), "truncated data while reading ftyp"},
        {"big ftyp", cat({box("ftyp", zeros(65537)), simple_moov()}), "size limit exceeded: header box"},
        {"short mvhd", box("moov", box("mvhd", zeros(3))), "truncated data while reading mvhd"},
        {"short mvhd fields", box("moov", full_box("mvhd", 0, 0, zeros(14))), "truncated data while reading mvhd"},
        {"trak without mdia", box("moov", cat({mvhd(600, 0), box("trak", tkhd(1))})), "invalid data: trak without mdia"},
        {"short tkhd", box("moov", box("trak", full_box("tkhd", 0, 0, zeros(79)))), "truncated data while reading tkhd"},
        {"short trex", box("moov", box("mvex", full_box("trex", 0, 0, zeros(19)))), "truncated data while reading trex"},
        {"short hdlr", box("moov", trak(tkhd(1), box("hdlr", zeros(23)))), "truncated data while reading hdlr"},
        {"short mdhd", box("moov", trak(tkhd(1), full_box("mdhd", 0, 0, zeros(17)))), "truncated data while reading mdhd"},
        {"short elst", box("moov", trak(tkhd(1), media("vide", 1, {}), box("edts", table("elst", {{1, 2}})))),
         "truncated data while reading elst"},
        {"bad child", box("moov", cat({be32(9), str("free")})), "invalid data: box 'free' size 9 exceeds its container (8 bytes left)"},
        {"short child", box("moov", Bytes{0, 0, 1}), "truncated data while reading box header"},
        {"top size below header", cat({be32(5), str("free")}), "invalid data: box 'free' size 5 smaller than its header"},
    };
    for (const Case& c : cases) EXPECT_EQ(demux_error(c.file), c.error) << c.what;
}

TEST(ContainerDemux, FileTypeAndQuickTimeRule) {
    // With no ftyp at all the file counts as QuickTime, and the brand fields keep their empty
    // values.
    auto m = demux_movie(source_of(simple_moov()));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_TRUE(m->is_quicktime);
    EXPECT_EQ(m->major_brand, FourCc());
    EXPECT_EQ(m->minor_version, 0u);

    // Four bytes, the major brand alone, are enough for an ftyp; the three-byte one in the error
    // table is not. The missing minor version is no error.
    m = demux_movie(source_of(cat({box("ftyp", str("isom")), simple_moov()})));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->major_brand, FourCc("isom"));
    EXPECT_TRUE(m->compatible_brands.empty());
    EXPECT_FALSE(m->is_quicktime);

    // The two bytes after the minor version are too few for a brand, so they are dropped rather
    // than failing the file or giving a partial entry.
    m = demux_movie(source_of(cat({box("ftyp", cat({str("qt  "), be32(7), Bytes{'a', 'b'}})), simple_moov()})));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->minor_version, 7u);
    EXPECT_TRUE(m->compatible_brands.empty());
    EXPECT_TRUE(m->is_quicktime);

    // Two rules at once: the first ftyp wins over the second, and "qt  " among the compatible
    // brands does not make the file QuickTime, because the major brand decides.
    m = demux_movie(source_of(cat({ftyp("isom", {"qt  ", "mp41"}), ftyp("qt  "), simple_moov()})));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->is_quicktime);
    EXPECT_EQ(m->compatible_brands, (std::vector<FourCc>{"qt  ", "mp41"}));
}

TEST(ContainerDemux, LaterBoxesAndSizesRunningPastTheEnd) {
    // A second movie box is skipped, a second movie header overwrites.
    const Bytes first = box("moov", cat({mvhd(600, 10), mvhd(1000, 20)}));
    auto m = demux_movie(source_of(cat({first, simple_moov(48000)})));
    ASSERT_TRUE(m);
    // 1000 and 20 come from the second mvhd inside the first moov. A reader that took the later
    // moov would report 48000 and a nonzero offset.
    EXPECT_EQ(m->timescale, 1000u);
    EXPECT_EQ(m->duration, 20u);
    EXPECT_EQ(m->moov_offset, 0u);

    // A media data box running past the end ends the walk quietly.
    m = demux_movie(source_of(cat({simple_moov(), be32(1000), str("mdat"), zeros(10)})));
    ASSERT_TRUE(m) << m.error().message();
    // A movie box running past the end is read to the end.
    Bytes cut = simple_moov();
    // Byte 3 is the low byte of the big-endian box size. The addition does not carry into byte 2,
    // so it enlarges the size only while that byte is below 206; keep this in mind when changing
    // simple_moov.
    cut[3] += 50;
    m = demux_movie(source_of(cut));
    ASSERT_TRUE(m) << m.error().message();
    // The track must survive. At the top level an oversized moov is cut to the file, while a child
    // box that exceeds its parent is an error, as the "bad child" row shows.
    EXPECT_EQ(m->tracks.size(), 1u);
}

TEST(ContainerDemux, TrackHeaderLanguageAndHandlerName) {
    // Three five-bit groups, each counted from 'a' as 1: 0x15C7 splits into 5, 14 and 7, which is
    // "eng".
    EXPECT_EQ(language_from_code(0x15C7), "eng");
    // Code 0 is the old Macintosh number for English. The other small codes are not translated: 1
    // would unpack to two empty letters and gives "und".
    EXPECT_EQ(language_from_code(0), "eng");
    EXPECT_EQ(language_from_code(1), "und");
    EXPECT_EQ(language_from_code(0x7FFF), "und");  // letters past z
    EXPECT_EQ(language_from_code(0x95C7), "eng");  // bit 15 plays no part

    struct Case {
        Bytes name;
        std::string expected;
    };
    // The name may be counted or zero-terminated. In the second row the first byte, 5, equals the
    // number of bytes left, so it is a count. In "SixteenLettersAB" the first byte is 'S', 83,
    // which does not match the length, so it stays a letter. A missing terminator is accepted, and
    // a byte that is not UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {{}, ""},
        {cat({u8(5), str("Video")}), "Video"},
        {cat({str("SixteenLettersAB"), u8(0)}), "SixteenLettersAB"},
        {str("NoZero"), "NoZero"},
        {Bytes{'a', 0xFF, 0}, "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The media box is put together by hand so that the handler name can vary. It has no
        // sample tables, which must give a track without samples and not an error. There is no
        // ftyp either, so every name form is tried under the QuickTime rule.
        const Bytes moov = box("moov", cat({mvhd(600, 0), trak(tkhd(7, 1920, 1080, 0),
                                                                cat({mdhd(48000, 10), hdlr("soun", c.name)}))}));
        auto m = demux_movie(source_of(moov));
        ASSERT_TRUE(m) << m.error().message();
        const MovieTrack& t = m->tracks[0];
        EXPECT_EQ(t.handler_name, c.expected);
        EXPECT_EQ(t.kind, MediaKind::Audio);
        EXPECT_EQ(t.track_id, 7u);
        EXPECT_EQ(t.width, 1920u);
        EXPECT_EQ(t.height, 1080u);
        // The last argument of tkhd above is 0, which leaves the enabled flag unset.
        EXPECT_FALSE(t.enabled);
        EXPECT_EQ(t.language, "eng");
        EXPECT_EQ(t.timescale, 48000u);
        EXPECT_TRUE(t.samples.empty());
    }
}

TEST(ContainerDemux, EditOffsets) {
    // The arguments are the edits, the media timescale and the movie timescale. An edit with media
    // time -1 is empty and delays the track: 600 movie ticks at 600 per second is one second, or
    // 90000 media ticks. The following edit starts at media time 0 and takes nothing off.
    EXPECT_EQ(compute_edit_offset({{600, -1, 0x10000}, {1000, 0, 0x10000}}, 90000, 600), 90000);
    // An edit that starts inside the media moves presentation earlier by its media time.
    EXPECT_EQ(compute_edit_offset({{1000, 1024, 0x10000}}, 90000, 600), -1024);
    // An empty edit with no media edit after it gives no offset.
    EXPECT_EQ(compute_edit_offset({{600, -1, 0}}, 90000, 600), 0);
    EXPECT_EQ(compute_edit_offset({}, 90000, 600), 0);
    // With a movie timescale of 0 the empty edit cannot be converted and counts as nothing, so no
    // division by zero takes place; the media time of 5 still applies.
    EXPECT_EQ(compute_edit_offset({{600, -1, 0}, {1, 5, 0}}, 90000, 0), -5);
    // Only the first edit showing media is followed; whether more follow is said.
    for (const auto& [edits, later] :
         {std::pair{std::vector<EditListEntry>{{600, -1, 0x10000}, {1000, 0, 0x10000}}, false},
          std::pair{std::vector<EditListEntry>{{1000, 0, 0x10000}, {600, -1, 0x10000}}, false},
          std::pair{std::vector<EditListEntry>{{1000, 0, 0x10000}, {600, -1, 0x10000}, {500, 9000, 0x10000}}, true}})
        EXPECT_EQ(compute_edit_window(edits, 90000, 600).later_edits, later) << edits.size();

    // Read from a file: version 1 and version 0 lists; a second edit box appends.
    const Bytes edts = cat({box("edts", full_box("elst", 1, 0, cat({be32(1), be64(600), be64(~0ull), be32(0x10000)}))),
                            box("edts", table("elst", {{1000, 0, 0x10000}}))});
    // The first list uses 64-bit durations and times, the second 32-bit ones. Joined in file order
    // they equal the list in the first check of this test, so the same 90000 must come out.
    auto m = demux_movie(source_of(box("moov", cat({mvhd(600, 0), trak(tkhd(1), media("vide", 90000, {}), edts)}))));
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ(m->tracks[0].edits.size(), 2u);
    // The file holds 64 one-bits here, which must be read as signed -1; as an unsigned number the
    // edit would not be recognised as empty.
    EXPECT_EQ(m->tracks[0].edits[0].media_time, -1);
    EXPECT_EQ(m->tracks[0].edit_offset, 90000);
}

TEST(ContainerDemux, SampleIndices) {
    MovieTrack t;
    // The list is zero-based and ascending, and the lookup relies on that order.
    t.sync_samples = {0, 30, 60};
    EXPECT_EQ(t.sync_sample_at_or_before(59), 30u);
    EXPECT_EQ(t.sync_sample_at_or_before(60), 60u);
    EXPECT_EQ(t.sync_sample_at_or_before(1000), 60u);
    t.sync_samples = {10, 20};
    // No sync sample lies at or before 5, so the lookup falls back to sample 0 even though 0 is
    // not in the list. An empty list behaves the same way.
    EXPECT_EQ(t.sync_sample_at_or_before(5), 0u);
    t.sync_samples.clear();
    EXPECT_EQ(t.sync_sample_at_or_before(5), 0u);

    // The third field is the composition time, so the samples are shown at 0, 3, 1 and 2 in decode
    // order. Sorting by it gives the indices 0, 2, 3, 1.
    for (std::int64_t c : {0, 3, 1, 2}) t.samples.push_back({0, 0, c, 1, 1, 1, c == 0});
    build_sample_indices(t);
    EXPECT_EQ(t.presentation_order, (std::vector<std::uint32_t>{0, 2, 3, 1}));
    // The list is rebuilt from the is_sync flags, which here mark just the first sample.
    EXPECT_EQ(t.sync_samples, (std::vector<std::uint32_t>{0}));

    // Longer than the insertion-sort size, with ties kept in decode order.
    t.samples.clear();
    // Odd samples share composition time 7 while even ones fall from 100 to 52. All ties therefore
    // sort to the front, and an unstable sort could show them out of decode order.
    for (int i = 0; i < 50; ++i) t.samples.push_back({0, 0, (i % 2) ? 7 : 100 - i, 1, 1, 1, true});
    build_sample_indices(t);
    std::vector<std::uint32_t> sevens;
    for (std::uint32_t i : t.presentation_order)
        if (t.samples[i].composition_time == 7) sevens.push_back(i);
    // Sample 1 is the first with time 7. Together with the sorted check below this pins the tie
    // rule: equal times keep ascending decode indices.
    EXPECT_EQ(sevens.front(), 1u);
    EXPECT_TRUE(std::is_sorted(sevens.begin(), sevens.end()));
    EXPECT_EQ(t.presentation_order.size(), 50u);
}

// A timecode track stores its first frame number as sample data, so the demuxer has to follow the
// sample table back into the file to fill the entry.
TEST(ContainerDemux, TimecodeFirstFrame) {
    const Bytes tmcd = entry("tmcd", cat({zeros(4), be32(0), be32(25), be32(1), u8(25), u8(0)}));
    // One four-byte sample at file offset 0, so the first four bytes of the file are the
    // big-endian frame number.
    const Bytes stbl = cat({stsd({tmcd}), table("stts", {{1, 1}}), stsz(4, 1), table("stsc", {{1, 1, 1}}),
                            table("stco", {{0}})});
    Bytes file = cat({Bytes{0x00, 0x00, 0x01, 0x2C}, zeros(4)});
    // The header-only free box does double duty: the walk steps over its 8 bytes to reach moov,
    // and its size field is what the timecode sample reads.
    file = cat({be32(8), str("free"), box("moov", cat({mvhd(600, 0), trak(tkhd(1), media("tmcd", 25, stbl))}))});
    // The sample sits in the free box's header: its size field is 8.
    auto m = demux_movie(source_of(file));
    ASSERT_TRUE(m) << m.error().message();
    const auto* tc = m->tracks[0].sample_entries.at(0).codec.get<Codec::Timecode>();
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->entry.first_frame_number, 8u);

    file[0] = 0x00, file[1] = 0x00, file[2] = 0x01, file[3] = 0x2C;  // also a valid size: 300
    // The size field now says 300, so 292 bytes are added after the 8-byte header. Without them
    // the walk would step into the middle of moov. The chunk offset is 0 and needs no change.
    file.insert(file.begin() + 8, 292, 0);
    m = demux_movie(source_of(file));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->tracks[0].sample_entries[0].codec.get<Codec::Timecode>()->entry.first_frame_number, 300u);
}

// Feeds sample table children straight to parse_stbl, with no movie around them. No file exists:
// file_length is just the bound that the parser applies to stated counts. With an error pointer a
// failure is allowed and its text is stored, empty on success; without one a failure fails the
// test. The handler must have at least four characters, because its length is not looked at.
MovieTrack track_from(const Bytes& stbl_children, std::uint64_t file_length = 10000, std::string_view handler = "vide",
                      bool quicktime = false, std::string* error = nullptr) {
    MovieTrack t;
    t.handler_type = FourCc::from(reinterpret_cast<const std::uint8_t*>(handler.data()));
    auto r = parse_stbl(stbl_children, t, quicktime, file_length);
    if (error) *error = r ? "" : r.error().message();
    else EXPECT_TRUE(r) << r.error().message();
    return t;
}

std::vector<std::uint64_t> offsets(const MovieTrack& t) {
    std::vector<std::uint64_t> v;
    for (const SampleInfo& s : t.samples) v.push_back(s.offset);
    return v;
}

TEST(ContainerSampleTable, ExpandsSamplesFromTheTables) {
    const Bytes base = cat({table("stts", {{3, 1000}}), stsz(100, 3), table("stsc", {{1, 2, 1}}),
                            table("stco", {{1000}, {5000}})});
    MovieTrack t = track_from(base);
    ASSERT_EQ(t.samples.size(), 3u);
    // The chunk holds two samples back to back, at 1000 and 1100, and the third opens the next
    // chunk at 5000. With no stss every sample is a sync sample, and with no ctts composition time
    // equals decode time.
    EXPECT_EQ(t.samples[0], (SampleInfo{1000, 0, 0, 100, 1000, 1, true}));
    EXPECT_EQ(t.samples[1], (SampleInfo{1100, 1000, 1000, 100, 1000, 1, true}));
    EXPECT_EQ(t.samples[2], (SampleInfo{5000, 2000, 2000, 100, 1000, 1, true}));

    // The offsets are read as signed although this is stored as an unsigned word: decode times 0,
    // 1000 and 2000 with offsets 2000, -1000 and -1000 give 2000, 0 and 1000.
    t = track_from(cat({base, table("ctts", {{1, 2000}, {2, static_cast<std::uint32_t>(-1000)}})}));
    EXPECT_EQ(t.samples[0].composition_time, 2000);
    EXPECT_EQ(t.samples[1].composition_time, 0);
    EXPECT_EQ(t.samples[2].composition_time, 1000);

    // Sync sample numbers count from 1 and need not be in order, so 3 and 1 mark samples 2 and 0.
    t = track_from(cat({base, table("stss", {{3}, {1}})}));
    EXPECT_TRUE(t.samples[0].is_sync);
    EXPECT_FALSE(t.samples[1].is_sync);
    EXPECT_TRUE(t.samples[2].is_sync);

    // A lying constant-size count is bounded by the file.
    t = track_from(cat({stsz(1000000, 10000000), table("stsc", {{1, 1000, 1}}), table("stco", {{0}})}), 5000000);
    // A file of 5,000,000 bytes has room for five samples of 1,000,000, which undercuts both the
    // ten million stated and the thousand per chunk.
    EXPECT_EQ(t.samples.size(), 5u);
    // The capacity is checked as well, because reserving for the stated count would already cost
    // the memory that the bound is there to save.
    EXPECT_LE(t.samples.capacity(), 5u);

    // A chunk before the first entry's first chunk uses the first entry.
    t = track_from(cat({stsz(10, 15), table("stsc", {{2, 5, 1}}), table("stco", {{0}, {100}, {200}})}));
    EXPECT_EQ(t.samples.size(), 15u);
    // Chunk 1 comes before the entry for chunk 2 and still takes five samples, so sample 5 opens
    // the second chunk.
    EXPECT_EQ(t.samples[5].offset, 100u);

    // Fewer chunks than samples: the track ends early; runs that end early give duration 0.
    t = track_from(cat({table("stts", {{0, 7}, {1, 40}}), stsz(10, 9), table("stsc", {{1, 2, 3}}), table("stco", {{0}, {50}})}));
    // Two chunks of two samples place four of the nine that stsz states; the rest are dropped
    // without an error.
    EXPECT_EQ(offsets(t), (std::vector<std::uint64_t>{0, 10, 50, 60}));
    // The run of zero samples is passed over, so its duration 7 is never used and sample 0 takes
    // 40 from the next run.
    EXPECT_EQ(t.samples[0].duration, 40u);
    EXPECT_EQ(t.samples[1].duration, 0u);
    EXPECT_EQ(t.samples[1].decode_time, 40);
    EXPECT_EQ(t.samples[3].description_index, 3u);

    // Per-sample sizes, and no samples without chunk offsets.
    t = track_from(cat({stsz(0, 3, {5, 6, 7}), table("stsc", {{1, 3, 1}}), table("stco", {{10}})}));
    // Each sample starts where the one before it ends: 10, then 10 + 5, then 15 + 6.
    EXPECT_EQ(offsets(t), (std::vector<std::uint64_t>{10, 15, 21}));
    t = track_from(cat({stsz(0, 3, {5, 6, 7}), table("stsc", {{1, 3, 1}})}));
    EXPECT_TRUE(t.samples.empty());
}

TEST(ContainerSampleTable, CompactSizesAndReservation) {
    // Builds a compact size box: three reserved bytes, the field width in bits, the count, then
    // the packed sizes. The count is separate from the data so that a test can make them disagree.
    auto stz2 = [](std::uint8_t bits, std::uint32_t count, const Bytes& data) {
        return full_box("stz2", 0, 0, cat({zeros(3), u8(bits), be32(count), data}));
    };
    // The high half of each byte comes first: 0x12 holds sizes 1 and 2, 0x30 holds 3 and an unused
    // half.
    MovieTrack t = track_from(cat({stz2(4, 3, {0x12, 0x30}), table("stsc", {{1, 3, 1}}), table("stco", {{0}})}));
    ASSERT_EQ(t.samples.size(), 3u);
    EXPECT_EQ(t.samples[0].size, 1u);
    EXPECT_EQ(t.samples[1].size, 2u);
    EXPECT_EQ(t.samples[2].size, 3u);
    // The sizes are 256 and 2. The chunk could take three samples, but the count of two ends the
    // track first.
    t = track_from(cat({stz2(16, 2, {0x01, 0x00, 0x00, 0x02}), table("stsc", {{1, 3, 1}}), table("stco", {{0}})}));
    EXPECT_EQ(t.samples[1].size, 2u);
    EXPECT_EQ(t.samples[1].offset, 256u);

    // A 4-bit table announcing millions of samples, placed by one chunk of
    // two: room is made for two records, not for the stated count.
    t = track_from(cat({stz2(4, 4000000, zeros(2000000)), table("stsc", {{1, 2, 1}}), table("stco", {{0}})}));
    // The 2,000,000 bytes really hold four million 4-bit sizes, so a check of the table against
    // its box cannot catch this; the chunks must set the bound.
    EXPECT_EQ(t.samples.size(), 2u);
    EXPECT_LE(t.samples.capacity(), 2u);
    // Neither the file length nor the sample limit stops 60,000,000 one-byte samples here. Two
    // chunks of three do.
    t = track_from(cat({stsz(1, 60000000), table("stsc", {{1, 3, 1}}), table("stco", {{0}, {9}})}), 100000000);
    EXPECT_EQ(t.samples.size(), 6u);
    EXPECT_LE(t.samples.capacity(), 6u);
}

TEST(ContainerSampleTable, GroupsDependenciesAndReferences) {
    // Version 1 states one length for all descriptions, here 2 bytes, followed by two
    // descriptions.
    const Bytes sgpd1 = full_box("sgpd", 1, 0, cat({str("roll"), be32(2), be32(2), be16(0xFFFF), be16(1)}));
    // With a default length of 0 each description carries its own length, here 3. Version 2 also
    // has an extra word, the 9, in front of the count; reading it as the count would derail the
    // parse.
    const Bytes sgpd2 = full_box("sgpd", 2, 0, cat({str("sync"), be32(0), be32(9), be32(1), be32(3), Bytes{7, 8, 9}}));
    const Bytes sbgp = full_box("sbgp", 0, 0, cat({str("roll"), be32(2), be32(3), be32(1), be32(5), be32(2)}));
    // Version 1 has a parameter word between the grouping type and the run count.
    const Bytes sbgp_again = full_box("sbgp", 1, 0, cat({str("roll"), be32(0), be32(1), be32(1), be32(1)}));
    MovieTrack t = track_from(cat({sgpd1, sgpd2, sbgp, sbgp_again, full_box("sdtp", 0, 0, Bytes{0x20, 0x10})}));
    // The two groups come from the two sbgp boxes. The "sync" descriptions have no matching sbgp
    // and make no group of their own.
    ASSERT_EQ(t.sample_groups.size(), 2u);
    EXPECT_EQ(t.sample_groups[0].grouping_type, FourCc("roll"));
    EXPECT_EQ(t.sample_groups[0].runs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 1}, {5, 2}}));
    EXPECT_EQ(t.sample_groups[0].descriptions, (std::vector<Bytes>{{0xFF, 0xFF}, {0, 1}}));
    EXPECT_TRUE(t.sample_groups[1].descriptions.empty());  // taken by the first table
    // One byte for each sample, kept undecoded. The box states no count, so everything after
    // version and flags is taken.
    EXPECT_EQ(t.sample_dependencies, (Bytes{0x20, 0x10}));

    std::string error;
    // One description of 4 bytes is stated but 2 are present.
    track_from(full_box("sgpd", 1, 0, cat({str("roll"), be32(4), be32(1), be16(1)})), 100, "vide", false, &error);
    EXPECT_EQ(error, "truncated data while reading stbl child");

    // Track numbers are read as whole words: the odd byte after 2 and 3 is ignored, and three
    // bytes give no number at all. The empty reference is still listed.
    const Bytes tref = box("tref", cat({box("tmcd", cat({be32(2), be32(3), u8(1)})), box("chap", zeros(3))}));
    auto m = demux_movie(source_of(box("moov", cat({mvhd(600, 0), trak(tkhd(1), media("vide", 600, {}), tref)}))));
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ(m->tracks[0].references.size(), 2u);
    EXPECT_EQ(m->tracks[0].references[0].track_ids, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_TRUE(m->tracks[0].references[1].track_ids.empty());
}

TEST(ContainerSampleTable, Errors) {
    struct Case {
        Bytes children;
        std::string error;
    };
    const Bytes tail = cat({table("stsc", {{1, 1, 1}}), table("stco", {{0}})});
    // An stco count of 0x40000000 times 4 bytes is 2 to the power 32, which would wrap to 0 in 32
    // bits and pass a careless length check. The stsc rows fail on a first chunk of 0 and on a
    // repeated 3; a first value of 2 is accepted, as another test shows. The last row is one
    // sample over the limit of 67,108,864.
    const Case cases[] = {
        {full_box("stz2", 0, 0, cat({zeros(3), u8(12), be32(1), zeros(2)})), "invalid data: stz2 field size 12"},
        {full_box("stz2", 0, 0, cat({zeros(3), u8(8), be32(3), zeros(2)})), "truncated data while reading stz2"},
        {full_box("stz2", 0, 0, zeros(4)), "truncated data while reading stbl child"},
        {full_box("stts", 0, 0, cat({be32(2), be32(1), be32(1)})), "truncated data while reading stbl child"},
        {full_box("stsz", 0, 0, cat({be32(0), be32(2), be32(1)})), "truncated data while reading stbl child"},
        {full_box("stco", 0, 0, be32(0x40000000)), "truncated data while reading stbl child"},
        {box("stss", zeros(3)), "truncated data while reading stbl child"},
        {full_box("stsd", 0, 0, be32(1)), "truncated data while reading stbl child"},
        {cat({stsz(1, 2), table("stsc", {{0, 1, 1}}), table("stco", {{0}})}),
         "invalid data: stsc first_chunk values are not increasing from 1"},
        {cat({stsz(1, 2), table("stsc", {{1, 1, 1}, {3, 1, 1}, {3, 1, 1}}), table("stco", {{0}})}),
         "invalid data: stsc first_chunk values are not increasing from 1"},
        {cat({stsz(1, 67108865), tail}), "size limit exceeded: sample count"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The huge file length keeps the bound by file size out of the way. With a small one the
        // sample count would be trimmed before the limit could report it.
        track_from(c.children, 1ull << 40, "vide", false, &error);
        EXPECT_EQ(error, c.error);
    }
}

// Writes a QuickTime-style sound entry. The rate is stored as 16.16 fixed point, so it must stay
// below 65536. The version 1 or 2 fields go into extension, which has to come before any child
// boxes.
Bytes sound_entry(std::string_view type, std::uint16_t version, std::uint16_t channels, std::uint16_t bits,
                  std::uint32_t rate, const Bytes& extension = {}, const Bytes& children = {}) {
    return entry(type, cat({be16(version), be16(0), zeros(4), be16(channels), be16(bits), be16(0), be16(0),
                            be32(rate << 16), extension, children}));
}

TEST(ContainerSampleTable, UncompressedAudioByChunks) {
    // These tables list 2048 samples of one byte, one for each audio frame, in two chunks of 1024.
    // The stated size of 1 does not match the real frame size, so it must not end up in the
    // result.
    const Bytes tables = cat({table("stts", {{2048, 1}}), stsz(1, 2048), table("stsc", {{1, 1024, 1}}),
                              table("stco", {{100}, {5000}})});
    MovieTrack t = track_from(cat({stsd({sound_entry("twos", 0, 2, 16, 44100)}), tables}), 100000, "soun", true);
    EXPECT_TRUE(t.chunk_samples);
    ASSERT_EQ(t.samples.size(), 2u);
    // A whole chunk becomes one sample: 1024 frames of 2 channels at 2 bytes are 4096 bytes, and
    // the duration is the 1024 frames.
    EXPECT_EQ(t.samples[0], (SampleInfo{100, 0, 0, 4096, 1024, 1, true}));
    EXPECT_EQ(t.samples[1], (SampleInfo{5000, 1024, 1024, 4096, 1024, 1, true}));

    // The version 1 fields are frames per packet, bytes per packet, bytes per frame and bytes per
    // sample. 1024 frames in packets of 1, at 4 bytes a frame, give 4096.
    const Bytes v1 = cat({be32(1), be32(2), be32(4), be32(2)});
    t = track_from(cat({stsd({sound_entry("twos", 1, 2, 16, 44100, v1)}), tables}), 100000, "soun", true);
    EXPECT_EQ(t.samples[0].size, 1024u * 4);
    // Zero frames per packet would be a division by zero, so the version 1 sizes, including the 4
    // bytes per frame, are set aside.
    const Bytes v1_no_packets = cat({be32(0), be32(2), be32(4), be32(2)});
    t = track_from(cat({stsd({sound_entry("twos", 1, 1, 8, 44100, v1_no_packets)}), tables}), 100000, "soun", true);
    EXPECT_EQ(t.samples[0].size, 1024u);  // falls back to frame bytes: 1 channel of 8 bits
}

TEST(ContainerFragments, RunsDefaultsAndCarriedCursors) {
    std::vector<MovieTrack> tracks(2);
    tracks[0].track_id = 1;
    tracks[1].track_id = 2;
    // The fields are description index, duration, size and flags. Track 1 is left out on purpose:
    // its samples then get description index 0 and flags 0.
    TrackDefaultsMap defaults{{2, TrackDefaults{1, 10, 20, 0}}};
    // Runs parallel to tracks by index. It carries the next decode time from one fragment to the
    // next, so callers must pass the same vector for each moof in file order.
    std::vector<std::int64_t> next(2, 0);

    // default-base-is-moof, default duration 1000 and size 500, tfdt 90000,
    // one run of three with data offset 100, then a run without offset.
    const Bytes traf1 = box("traf", cat({full_box("tfhd", 0, 0x020018, cat({be32(1), be32(1000), be32(500)})),
                                         full_box("tfdt", 0, 0, be32(90000)),
                                         full_box("trun", 0, 0x000001, cat({be32(3), be32(100)})),
                                         full_box("trun", 0, 0, be32(1))}));
    // Neither a base offset nor default-base-is-moof: follows traf1's data.
    const Bytes traf2 = box("traf", cat({full_box("tfhd", 0, 0, be32(2)),
                                         full_box("trun", 0, 0x000004, cat({be32(2), be32(0x00010000)}))}));
    const Bytes unknown = box("traf", full_box("tfhd", 0, 0, be32(9)));
    ASSERT_TRUE(parse_moof(5000, cat({full_box("mfhd", 0, 0, be32(1)), traf1, unknown, traf2}), tracks, defaults, next,
                           1 << 20));
    ASSERT_EQ(tracks[0].samples.size(), 4u);
    // The base is the moof position: 5000 + 100. The duration 1000 and size 500 come from the
    // tfhd.
    EXPECT_EQ(tracks[0].samples[0], (SampleInfo{5100, 90000, 90000, 500, 1000, 0, true}));
    EXPECT_EQ(tracks[0].samples[1].offset, 5600u);
    EXPECT_EQ(tracks[0].samples[2].offset, 6100u);
    EXPECT_EQ(tracks[0].samples[2].decode_time, 92000);
    // A run without its own offset continues after the previous one: 5100 + 3 * 500 = 6600.
    EXPECT_EQ(tracks[0].samples[3].offset, 6600u);
    // Four samples of 1000 after the stated start of 90000.
    EXPECT_EQ(next[0], 94000);
    ASSERT_EQ(tracks[1].samples.size(), 2u);
    // Track 1's data ends at 6600 + 500 = 7100, and the fragment for unknown track 9 in between
    // does not move that point. The first-sample flags 0x00010000 mark this sample as not sync.
    EXPECT_EQ(tracks[1].samples[0], (SampleInfo{7100, 0, 0, 20, 10, 1, false}));
    EXPECT_EQ(tracks[1].samples[1].offset, 7120u);

    // The next fragment without tfdt continues the decode time.
    ASSERT_TRUE(parse_moof(9000, box("traf", cat({full_box("tfhd", 0, 0x020000, be32(2)), full_box("trun", 0, 0, be32(1))})),
                           tracks, defaults, next, 1 << 20));
    // Two earlier samples of 10 ticks leave the decode time at 20, although this is a separate
    // call.
    EXPECT_EQ(tracks[1].samples[2].decode_time, 20);
    EXPECT_EQ(tracks[1].samples[2].offset, 9000u);
}

TEST(ContainerFragments, PerSampleFieldsAndFlags) {
    std::vector<MovieTrack> tracks(1);
    tracks[0].track_id = 1;
    // The decode time starts at 1000, as if earlier fragments had come before.
    std::vector<std::int64_t> next(1, 1000);
    // By default samples are not sync, so a sync sample can only come from the run's own
    // first-sample flags.
    const TrackDefaultsMap defaults{{1, TrackDefaults{1, 0, 0, 0x00010000}}};
    // Version 0 and 1 runs with a composition offset of 0xFFFFFFFF.
    const Bytes runs = cat({full_box("trun", 0, 0x000B04, cat({be32(2), be32(0), be32(10), be32(7), be32(0xFFFFFFFF),
                                                                 be32(10), be32(7), be32(0)})),
                            full_box("trun", 1, 0x000B00, cat({be32(1), be32(10), be32(7), be32(0xFFFFFFFF)}))});
    // Flags 0x000B00 give each sample a duration, a size and a composition offset; the extra 0x04
    // adds flags for the first sample of the run.
    ASSERT_TRUE(parse_moof(0, box("traf", cat({full_box("tfhd", 0, 0x020000, be32(1)), runs})), tracks, defaults, next, 1000));
    const auto& s = tracks[0].samples;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(s[0].is_sync);
    EXPECT_FALSE(s[1].is_sync);
    // Version 0 offsets are unsigned, so this needs 64-bit arithmetic. The same bits in the
    // version 1 run below are -1.
    EXPECT_EQ(s[0].composition_time, 1000 + 4294967295ll);
    EXPECT_EQ(s[2].composition_time, 1020 - 1);
    // Two samples of 7 bytes come first, counted from a moof at 0.
    EXPECT_EQ(s[2].offset, 14u);
}

TEST(ContainerFragments, Errors) {
    struct Case {
        Bytes payload;
        std::string error;
    };
    const Bytes head = full_box("tfhd", 0, 0, be32(1));
    // The tfhd with flag 0x01 and the version 1 tfdt each need a 64-bit value and get 4 bytes. The
    // run of 10,000,000 has no fields for its samples, so its box can never be too short; its
    // count is refused against the file length of 1,000,000 instead.
    const Case cases[] = {
        {box("traf", full_box("trun", 0, 0, be32(0))), "invalid data: traf without tfhd"},
        {box("traf", box("tfhd", zeros(7))), "truncated data while reading tfhd"},
        {box("traf", full_box("tfhd", 0, 0x01, cat({be32(1), be32(0)}))), "truncated data while reading tfhd"},
        {box("traf", cat({head, box("tfdt", zeros(7))})), "truncated data while reading tfdt"},
        {box("traf", cat({head, full_box("tfdt", 1, 0, be32(0))})), "truncated data while reading tfdt"},
        {box("traf", cat({head, box("trun", zeros(7))})), "truncated data while reading trun"},
        {box("traf", cat({head, full_box("trun", 0, 0x100, cat({be32(3), be32(1), be32(1)}))})),
         "truncated data while reading trun"},
        {box("traf", cat({head, full_box("trun", 0, 0x101, cat({be32(3), be32(0), be32(1), be32(1)}))})),
         "truncated data while reading trun"},
        {box("traf", cat({head, full_box("trun", 0, 0, be32(10000000))})), "size limit exceeded: trun sample count"},
        {box("traf", cat({head, be32(9)})), "truncated data while reading box header"},
    };
    for (const Case& c : cases) {
        std::vector<MovieTrack> tracks(1);
        tracks[0].track_id = 1;
        std::vector<std::int64_t> next(1, 0);
        auto r = parse_moof(0, c.payload, tracks, {}, next, 1000000);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // Samples already in the track count towards the limit.
    std::vector<MovieTrack> tracks(1);
    tracks[0].track_id = 1;
    tracks[0].samples.resize(5);
    std::vector<std::int64_t> next(1, 0);
    // 67,108,860 new samples are within the limit by themselves, but with the 5 already present
    // the total is one over 67,108,864. The large file length stops the check on the run alone
    // from firing first.
    auto r = parse_moof(0, box("traf", cat({head, full_box("trun", 0, 0, be32(67108860))})), tracks, {}, next, 1ull << 40);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "size limit exceeded: sample count");
}

TEST(ContainerFragments, FragmentedMovieDurations) {
    // The mvex box stands before the track, so its defaults must be kept by track number rather
    // than looked up among tracks already read. They give 3000 ticks and 4 bytes for each sample.
    const Bytes moov = box("moov", cat({mvhd(1000, 0), box("mvex", full_box("trex", 0, 0, cat({be32(1), be32(1), be32(3000), be32(4), be32(0)}))),
                                        trak(tkhd(1), media("vide", 90000, {}))}));
    const Bytes moof = box("moof", box("traf", cat({full_box("tfhd", 0, 0x020000, be32(1)), full_box("trun", 0, 0, be32(30))})));
    // Both fragments are identical and have no tfdt, so the second can only be placed in time by
    // continuing the first.
    auto m = demux_movie(source_of(cat({moov, moof, moof, box("mdat", zeros(200))})));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_TRUE(m->fragmented);
    EXPECT_EQ(m->fragment_count, 2u);
    EXPECT_EQ(m->tracks[0].samples.size(), 60u);
    // 60 samples of 3000 ticks. The movie duration below is the same two seconds in the movie
    // timescale: 180000 / 90000 * 1000 = 2000.
    EXPECT_EQ(m->tracks[0].duration, 180000u);
    EXPECT_EQ(m->duration, 2000u);
    EXPECT_EQ(m->tracks[0].samples[30].decode_time, 90000);
    // The sync list covers both fragments, so the indices have to be built after the last moof is
    // read.
    EXPECT_EQ(m->tracks[0].sync_samples.size(), 60u);
}

// A metadata value: a zero byte, a 24-bit type, four bytes of locale, then the text. Type 1 is
// UTF-8 and 21 is an integer.
Bytes data_box(std::uint32_t indicator, std::string_view text) {
    return box("data", cat({u8(0), be24(indicator), zeros(4), str(text)}));
}

TEST(ContainerMetadata, KeysItemsAndUserData) {
    // Each key size includes the 8 bytes in front of the name, hence 8 + 25 for the 25-letter
    // title key.
    const Bytes keys = full_box("keys", 0, 0, cat({be32(2), be32(8 + 25), str("mdta"), str("com.apple.quicktime.title"),
                                                   be32(8 + 4), str("mdta"), str("year")}));
    // Numbered items refer to the keys box counting from 1. Their names start with zero bytes, so
    // the length 4 is passed explicitly; otherwise the view would end at the first zero. "\xA9" is
    // split from "ART" because the A would be taken as another hex digit.
    const Bytes ilst = box("ilst", cat({box(std::string_view("\0\0\0\1", 4), data_box(1, "Harbour")),
                                        box(std::string_view("\0\0\0\2", 4), data_box(1, "2024")),
                                        box(std::string_view("\0\0\0\3", 4), data_box(1, "third")),
                                        box("\xA9" "nam", data_box(21, "number")),
                                        box("\xA9" "ART", data_box(1, "bad \xFF byte"))}));
    std::vector<MetadataItem> mp4, qt;
    // Here four bytes of version and flags come before the children; in the second call the
    // children start at once. The parser has to tell the two layouts apart by content.
    parse_meta(cat({zeros(4), keys, ilst}), mp4);
    parse_meta(cat({hdlr("mdta"), keys, ilst}), qt);
    const std::vector<MetadataItem> expected = {{"com.apple.quicktime.title", "Harbour"},
                                                {"year", "2024"},
                                                {"????", "third"},
                                                {"\xC2\xA9" "ART", "bad \xEF\xBF\xBD byte"}};
    EXPECT_EQ(mp4, expected);
    EXPECT_EQ(qt, expected);

    // A keys box announcing 1,000 entries in 40 bytes gives no keys.
    std::vector<MetadataItem> lying;
    parse_meta(cat({zeros(4), full_box("keys", 0, 0, cat({be32(1000), zeros(28)})), ilst}), lying);
    // The three numbered items remain without usable keys, and "ART" does not need one. The false
    // count costs the names but not the values.
    ASSERT_EQ(lying.size(), 4u);
    EXPECT_EQ(lying[0].key, "????");

    std::vector<MetadataItem> udta;
    parse_udta(cat({box("\xA9" "nam", cat({be16(5), be16(0), str("Dawns")})),
                    box("\xA9" "day", cat({be16(50), be16(0), zeros(16)})), box("meta", cat({zeros(4), ilst})),
                    box("free", {}), be32(99)}),
               udta);
    // One item comes from the first text box and four from the nested meta box. The "day" text
    // states 50 bytes but has 16 and is dropped; the empty free box and the four stray bytes at
    // the end do no harm.
    ASSERT_EQ(udta.size(), 5u);
    EXPECT_EQ(udta[0], (MetadataItem{"\xC2\xA9nam", "Dawns"}));
    EXPECT_EQ(udta[1].key, "????");
}

}  // namespace
}  // namespace wavelark::video
