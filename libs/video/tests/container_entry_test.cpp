// Sample entries and codec configuration records: payload to record, and
// payload to the exact error text.

#include <gtest/gtest.h>

#include <cstring>

#include <wavelark/video/sample_entry.hpp>

#include "movie_builder.hpp"

namespace wavelark::video {
namespace {

using namespace testing;

// The 70 bytes of a visual entry after the common 8, with its name field.
Bytes visual_body(std::uint16_t w, std::uint16_t h, const Bytes& name_field = zeros(32)) {
    // The two 0x480000 values are 72 dots per inch in 16.16 fixed point. Child boxes are appended
    // right after these fields, so a change in their total length would shift every child.
    return cat({be16(0), be16(0), str("appl"), be32(0), be32(512), be16(w), be16(h), be32(0x480000), be32(0x480000),
                be32(0), be16(1), name_field, be16(24), be16(0xFFFF)});
}
// The 20 fixed bytes of a sound entry. The rate is passed as raw 16.16, so callers shift whole
// rates left by 16; a plain 1 is a tiny fraction, used where the rate does not matter.
Bytes sound_body(std::uint16_t version, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate16) {
    return cat({be16(version), be16(0), zeros(4), be16(channels), be16(bits), be16(0), be16(0), be32(rate16)});
}
// Builds a whole entry and then hands over the part after its 8-byte box header, with the type
// read back from bytes 4 to 7. The payload view points into a local, and tests read the result
// after that local is gone, so a SampleEntry must own its data. The type and handler need at least
// four characters.
std::expected<SampleEntry, DemuxError> parse(std::string_view type, const Bytes& body, std::string_view handler,
                                             bool qt = false) {
    const Bytes full = entry(type, body);
    const ByteView payload(full.data() + 8, full.size() - 8);
    return parse_sample_entry(FourCc::from(full.data() + 4), payload,
                              FourCc::from(reinterpret_cast<const std::uint8_t*>(handler.data())), qt);
}

const Bytes sps = {0x67, 0x64, 0x00, 0x0A, 0xAC};
const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
// The low two bits of the fifth byte hold the NAL length size minus one: 0xFF means 4 and 0xFC
// means 1. 0xE1 is three reserved one-bits and a count of one sequence parameter set.
Bytes avcc(std::uint8_t fifth = 0xFF) {
    return cat({Bytes{1, 0x64, 0, 0x0A, fifth, 0xE1}, be16(sps.size()), sps, u8(1), be16(pps.size()), pps});
}

TEST(ContainerSampleEntry, ChoosingTheLayout) {
    auto e = parse("abcd", {}, "hint");
    // Calls the parser directly, because the helper adds the 8 common bytes itself and could not
    // make a payload of 7.
    ASSERT_FALSE(parse_sample_entry("abcd", Bytes(7, 0), "vide", false));
    EXPECT_EQ(parse_sample_entry("abcd", Bytes(7, 0), "vide", false).error().message(),
              "truncated data while reading sample entry");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->codec.is<Codec::Unknown>());
    // An unknown entry keeps its payload from the very start, so the 8 common bytes are included.
    EXPECT_EQ(e->codec.get<Codec::Unknown>()->payload.size(), 8u);
    EXPECT_EQ(e->data_reference_index, 1);
    EXPECT_FALSE(e->visual || e->audio);

    // "raw " is sound under "soun", a picture elsewhere; unknown types in a
    // video track are pictures; sound types are sound anywhere.
    EXPECT_TRUE(parse("raw ", sound_body(0, 2, 8, 44100u << 16), "soun")->audio);
    EXPECT_TRUE(parse("raw ", visual_body(8, 8), "vide")->visual);
    EXPECT_TRUE(parse("wxyz", visual_body(8, 8), "vide")->visual);
    EXPECT_TRUE(parse("sowt", sound_body(0, 2, 16, 44100u << 16), "vide")->audio);
    EXPECT_TRUE(parse("sowt", sound_body(0, 2, 16, 44100u << 16), "meta")->audio);
    // The track's handler matters for picture types too: under "soun" an avc1 entry does not
    // become an AVC codec.
    EXPECT_EQ(parse("avc1", visual_body(8, 8), "soun")->codec.key(), "unknown");
    EXPECT_TRUE(is_sound_entry_type(".mp3"));
    EXPECT_FALSE(is_sound_entry_type("avc1"));
}

TEST(ContainerSampleEntry, VisualEntries) {
    Bytes name = zeros(32);
    name[0] = 40;  // a length past the field: 31 bytes follow
    for (int i = 1; i < 32; ++i) name[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('a' + i % 26);
    // The list mixes valid children with ones that must do no harm. The first avcC gives a length
    // size of 1 and the second 4, so the result shows which was kept. The hvcC does not belong in
    // an avc1 entry, its four bytes are too few, and it is ignored. The clli has 2 bytes of 4, the
    // second mdcv 23 of 24, and four stray bytes end the list.
    const Bytes children = cat({box("avcC", avcc(0xFC)), box("avcC", avcc()), box("hvcC", zeros(4)),
                                box("btrt", cat({be32(1), be32(2), be32(3)})), box("pasp", cat({be32(4), be32(3)})),
                                box("colr", cat({str("nclx"), be16(1), be16(1), be16(1)})),
                                box("clli", be16(5)), box("fiel", Bytes{2, 6}), box("gama", be32(0x23333)),
                                box("mdcv", zeros(24)), box("mdcv", zeros(23)), be32(3)});
    auto e = parse("avc1", cat({visual_body(1920, 1080, name), children}), "vide");
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_TRUE(e->visual);
    const VisualInfo& v = *e->visual;
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.vendor, FourCc("appl"));
    EXPECT_EQ(v.spatial_quality, 512u);
    EXPECT_EQ(v.depth, 24);
    // The first name byte says 40, but the field has 31 bytes after it, so the length is cut to
    // that.
    EXPECT_EQ(v.compressor_name.size(), 31u);
    const auto* avc = e->codec.get<Codec::Avc>();
    ASSERT_NE(avc, nullptr);
    EXPECT_EQ(avc->config.nal_length_size, 4);  // the second avcC wins
    ASSERT_TRUE(e->bitrate);
    // The btrt fields are buffer size, maximum and average, so the average is the third.
    EXPECT_EQ(e->bitrate->avg_bitrate, 3u);
    EXPECT_EQ(v.pixel_aspect->h_spacing, 4u);
    ASSERT_TRUE(v.colour);
    EXPECT_EQ(v.colour->kind, ColourInfo::Kind::Nclx);
    // This nclx box ends before the byte with the range flag. The colour values are kept and the
    // flag counts as not set.
    EXPECT_FALSE(v.colour->values.full_range);
    EXPECT_FALSE(v.content_light_level);
    EXPECT_EQ(v.field_info->field_ordering, 6);
    EXPECT_EQ(v.gamma, 0x23333u);
    // The later box replaces the earlier one even when it is too short, so the valid values do not
    // stay behind.
    EXPECT_FALSE(v.mastering_display);  // a short one after a good one

    // A short colr leaves colour absent and the entry valid.
    e = parse("apcn", cat({visual_body(8, 8), box("colr", cat({str("nclc"), be16(1)}))}), "vide");
    // An nclc box needs three 16-bit values and has one here.
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->visual->colour);
    EXPECT_EQ(e->codec.key(), "prores");

    struct Key {
        const char* type;
        std::string_view key;
    };
    // The entries have no children. AVC, HEVC and VP8 cannot be described without their
    // configuration box and become "unknown"; DNxHD, Motion JPEG and ProRes are known by type
    // alone.
    for (const Key& k : {Key{"avc1", "unknown"}, Key{"AVdh", "dnxhd"}, Key{"mjpa", "mjpeg"}, Key{"jpeg", "mjpeg"},
                         Key{"ap4h", "prores"}, Key{"vp08", "unknown"}, Key{"hvc1", "unknown"}}) {
        auto x = parse(k.type, visual_body(8, 8), "vide");
        ASSERT_TRUE(x);
        EXPECT_EQ(x->codec.key(), k.key) << k.type;
    }

    struct Bad {
        Bytes children;
        std::string error;
    };
    // The first five boxes are one byte short of their fixed sizes: 12, 8, 32, 2 and 4. These fail
    // the whole entry, unlike short colr, clli and mdcv boxes, which just leave their field
    // absent.
    const Bad bad[] = {
        {box("btrt", zeros(11)), "truncated data while reading btrt"},
        {box("pasp", zeros(7)), "truncated data while reading pasp"},
        {box("clap", zeros(31)), "truncated data while reading clap"},
        {box("fiel", zeros(1)), "truncated data while reading fiel"},
        {box("gama", zeros(3)), "truncated data while reading gama"},
        {box("avcC", zeros(3)), "truncated data while reading avcC"},
    };
    for (const Bad& b : bad) EXPECT_EQ(parse("avc1", cat({visual_body(8, 8), b.children}), "vide").error().message(), b.error);
    EXPECT_EQ(parse("avc1", zeros(9), "vide").error().message(), "truncated data while reading sample entry");
    // One byte less than the 70 fixed bytes.
    EXPECT_EQ(parse("avc1", zeros(69), "vide").error().message(), "truncated data while reading sample entry");
}

TEST(ContainerSampleEntry, SoundEntries) {
    // Version 2 in a QuickTime file: the 64-bit rate and channel count win.
    double rate = 96000.0;
    std::uint64_t bits;
    // The file stores the rate as the bit pattern of a double, so the bits are copied and not
    // converted as a number.
    std::memcpy(&bits, &rate, 8);
    // The old fields say 3 channels, 16 bits and a rate of 1.0, all different from the version 2
    // fields after them, so a result taken from the wrong place shows at once. Flags 0xE mean
    // big-endian, signed and packed; 18 bytes per packet are 6 channels of 3 bytes.
    const Bytes v2 = cat({sound_body(2, 3, 16, 1u << 16), be32(72), be64(bits), be32(6), be32(0x7F000000), be32(24),
                          be32(0xE), be32(18), be32(1)});
    auto e = parse("lpcm", v2, "soun", true);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->audio->sample_rate, 96000.0);
    EXPECT_EQ(e->audio->channel_count, 6u);
    const auto* pcm = e->codec.get<Codec::Pcm>();
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->format.bits_per_sample, 24);
    EXPECT_TRUE(pcm->format.big_endian);
    EXPECT_TRUE(pcm->format.signed_);
    // In an ISO file the same bytes are version 0, children at byte 28.
    e = parse("lpcm", v2, "soun", false);
    // The 72 that was a structure size is now read as the size of a child box. It reaches past the
    // 36 bytes left, and that must end the child list without failing the entry.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->audio->sample_rate, 1.0);
    EXPECT_EQ(e->audio->channel_count, 3u);

    // An esds inside a wave child is found; enda and a short btrt.
    const Bytes esds = full_box("esds", 0, 0, cat({Bytes{0x03, 25}, be16(1), u8(0), Bytes{0x04, 17, 0x40, 0x15},
                                                   be24(0x300), be32(128000), be32(96000), Bytes{0x05, 2, 0x12, 0x10}}));
    e = parse("mp4a", cat({sound_body(0, 2, 16, 44100u << 16), box("wave", cat({box("frma", str("mp4a")), esds})),
                           box("btrt", zeros(4))}),
              "soun");
    ASSERT_TRUE(e) << e.error().message();
    const auto* aac = e->codec.get<Codec::Aac>();
    ASSERT_NE(aac, nullptr);
    // The two bytes 0x12 0x10 split into 5, 4 and 4 bits: object type 2, rate index 4 for 44100,
    // and 2 channels.
    EXPECT_EQ(aac->config.sample_rate, 44100u);
    EXPECT_EQ(aac->config.audio_object_type, 2);
    EXPECT_EQ(aac->config.channel_configuration, 2);
    EXPECT_EQ(aac->config.max_bitrate, 128000u);
    EXPECT_EQ(aac->config.buffer_size_db, 0x300u);
    // In a sound entry a short btrt is dropped. The same fault in a visual entry is an error.
    EXPECT_FALSE(e->bitrate);

    // The type in24 is big-endian unless an enda child holding 1 turns it round, as here; the fl32
    // entry below has no such child and stays big-endian.
    e = parse("in24", cat({sound_body(0, 2, 24, 48000u << 16), box("enda", be16(1))}), "soun");
    EXPECT_FALSE(e->codec.get<Codec::Pcm>()->format.big_endian);
    EXPECT_EQ(e->audio->little_endian, true);
    e = parse("fl32", sound_body(0, 2, 32, 48000u << 16), "soun");
    EXPECT_TRUE(e->codec.get<Codec::Pcm>()->format.big_endian);
    EXPECT_TRUE(e->codec.get<Codec::Pcm>()->format.float_);

    // The pcmC box overrides the entry: its first byte, 1, means little-endian, and its 32 bits
    // replace the 16 in the fixed fields.
    e = parse("ipcm", cat({sound_body(0, 2, 16, 48000u << 16), full_box("pcmC", 0, 0, Bytes{1, 32})}), "soun");
    EXPECT_EQ(e->codec.get<Codec::Pcm>()->format.bits_per_sample, 32);
    EXPECT_FALSE(e->codec.get<Codec::Pcm>()->format.big_endian);
    EXPECT_EQ(parse("fpcm", cat({sound_body(0, 2, 16, 1), full_box("pcmC", 0, 0, Bytes{1})}), "soun").error().message(),
              "truncated data while reading pcmC");

    // The child has the same type as the entry itself. Its version and flags are not part of the
    // configuration.
    e = parse("alac", cat({sound_body(0, 2, 16, 44100u << 16), full_box("alac", 0, 0, Bytes{9, 9})}), "soun");
    EXPECT_EQ(e->codec.get<Codec::Alac>()->config, (Bytes{9, 9}));
    // Without a configuration child AC-3 is still recognised, with an empty record, while Opus
    // below becomes "unknown".
    e = parse("ac-3", sound_body(0, 2, 16, 1), "soun");
    EXPECT_TRUE(e->codec.get<Codec::Ac3>()->config.empty());
    EXPECT_EQ(parse("Opus", sound_body(0, 2, 16, 1), "soun")->codec.key(), "unknown");
    EXPECT_EQ(parse("ulaw", sound_body(0, 2, 16, 1), "soun")->codec.key(), "unknown");
    EXPECT_EQ(parse(".mp3", sound_body(0, 2, 16, 1), "soun")->codec.key(), "mp3");
    // One byte less than the 20 fixed bytes.
    EXPECT_EQ(parse("twos", zeros(19), "soun").error().message(), "truncated data while reading sample entry");
}

TEST(ContainerSampleEntry, TimecodeEntries) {
    // 18 bytes: reserved, flags, timescale, frame duration, frames per second and a last reserved
    // byte. 30000 over 1001 with 30 counted frames is the NTSC rate.
    const Bytes fixed = cat({zeros(4), be32(3), be32(30000), be32(1001), u8(30), u8(0)});
    // The name states 50 bytes but 11 are there. The text is cut to the box instead of being
    // refused, so a damaged reel name does not lose the timecode.
    auto e = parse("tmcd", cat({fixed, box("name", cat({be16(50), be16(0), str("Reel A 0001")}))}), "tmcd");
    ASSERT_TRUE(e) << e.error().message();
    const auto* tc = e->codec.get<Codec::Timecode>();
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->entry.flags, 3u);
    EXPECT_EQ(tc->entry.timescale, 30000u);
    EXPECT_EQ(tc->entry.frame_duration, 1001u);
    EXPECT_EQ(tc->entry.number_of_frames, 30);
    EXPECT_EQ(tc->entry.name, "Reel A 0001");
    EXPECT_FALSE(e->visual || e->audio || e->bitrate);
    EXPECT_EQ(parse("tmcd", zeros(17), "tmcd").error().message(), "truncated data while reading sample entry");
    // The handler alone selects the timecode layout, even for an entry type that is not known.
    EXPECT_TRUE(parse("abcd", fixed, "tmcd")->codec.is<Codec::Timecode>());
}

TEST(ContainerCodecConfig, AvcRoundTripAndLimits) {
    const Bytes extra = {0xFD, 0xF8, 0xF8, 0x00};
    // 0xE2 announces two sequence parameter sets, of 5 and 2 bytes, so a reader has to follow each
    // length to find the picture set and the extra bytes.
    const Bytes two_sps = cat({Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE2}, be16(sps.size()), sps, be16(2), Bytes{0x67, 1},
                               u8(1), be16(pps.size()), pps, extra});
    auto c = read_avc_config(two_sps);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->nal_length_size, 4);
    EXPECT_EQ(c->profile_indication, 0x64);
    EXPECT_EQ(c->level_indication, 0x1F);
    EXPECT_EQ(c->sequence_parameter_sets.size(), 2u);
    EXPECT_EQ(c->picture_parameter_sets[0], pps);
    EXPECT_EQ(c->trailing_bytes, extra);
    // The output must match byte for byte, so the writer has to set the reserved bits to one and
    // copy the trailing bytes unread.
    EXPECT_EQ(write_avc_config(*c), two_sps);

    // Zero parameter sets are valid. 0xFC also gives the smallest length size, 1.
    auto none = read_avc_config(cat({Bytes{1, 66, 0, 30, 0xFC, 0xE0}, u8(0)}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->sequence_parameter_sets.empty());
    EXPECT_EQ(none->nal_length_size, 1);
    // The set states 9 bytes and 5 follow.
    EXPECT_EQ(read_avc_config(cat({Bytes{1, 66, 0, 30, 0xFC, 0xE1}, be16(9), sps})).error().message(),
              "truncated data while reading avcC");

    // Both values are too large for their bit fields. They must be clamped and not masked: 40 sets
    // in five bits would wrap to 8, and a length size of 9 would wrap to 1.
    AvcConfig many;
    many.sequence_parameter_sets.assign(40, Bytes{0x67});
    many.nal_length_size = 9;
    const Bytes w = write_avc_config(many);
    EXPECT_EQ(w[4], 0xFF);
    EXPECT_EQ(w[5], 0xFF);
    // Reading it back shows that the stated count and the sets written agree.
    EXPECT_EQ(read_avc_config(w)->sequence_parameter_sets.size(), 31u);
}

TEST(ContainerCodecConfig, HevcAv1AndVp) {
    // 0x21 holds tier 1 and profile 1. The 48 constraint bits are split into 0x9000 and a zero
    // word. 0xFD ends in chroma format 1, and 0x0F ends in a length size of 3 + 1. In 0xA1 the top
    // bit marks the array complete and the low six bits are type 33.
    Bytes hvcc = cat({Bytes{1, 0x21}, be32(0x60000000), be16(0x9000), be32(0), u8(93), be16(0xF000), u8(0xFC),
                      u8(0xFD), u8(0xF8), u8(0xF8), be16(0), u8(0x0F), u8(1), u8(0xA1), be16(1), be16(3),
                      Bytes{0x42, 1, 1}});
    auto h = read_hevc_config(hvcc);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->general_profile_idc, 1);
    EXPECT_TRUE(h->general_tier_flag);
    EXPECT_EQ(h->general_constraint_indicator_flags, 0x900000000000ull);
    EXPECT_EQ(h->general_level_idc, 93);
    EXPECT_EQ(h->chroma_format_idc, 1);
    EXPECT_EQ(h->nal_length_size, 4);
    ASSERT_EQ(h->arrays.size(), 1u);
    EXPECT_TRUE(h->arrays[0].array_completeness);
    EXPECT_EQ(h->arrays[0].nal_unit_type, 33);
    EXPECT_EQ(h->arrays[0].nal_units[0], (Bytes{0x42, 1, 1}));
    // 1000 NAL units announced in a 100-byte payload fail before allocating.
    Bytes lying = cat({Bytes(22, 0), u8(1), u8(0x20), be16(1000)});
    // The padding leaves 74 bytes after the count. 1000 units need at least 2000 bytes for their
    // length fields alone, so the count can be refused before anything is reserved.
    lying.resize(100);
    EXPECT_EQ(read_hevc_config(lying).error().message(), "truncated data while reading hvcC");
    EXPECT_EQ(read_hevc_config(zeros(7)).error().message(), "truncated data while reading hvcC");

    // The marker is the top bit of the first byte, which 0x01 leaves clear. The length is
    // sufficient here, so the marker itself is what fails.
    EXPECT_EQ(read_av1_config(Bytes{0x01, 0, 0, 0}).error().message(), "invalid data: av1C marker bit not set");
    EXPECT_EQ(read_av1_config({}).error().message(), "truncated data while reading av1C");
    EXPECT_EQ(read_av1_config(Bytes{0x81, 0}).error().message(), "truncated data while reading av1C");
    // 0x48 is profile 2 and level 8. 0x58 sets high bit depth, monochrome and horizontal
    // subsampling. In 0x1A the 0x10 bit says a delay is present and the low four bits give 10. The
    // rest is kept as raw OBUs.
    auto a = read_av1_config(Bytes{0x81, 0x48, 0x58, 0x1A, 0x0A, 0x0B});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->seq_profile, 2);
    EXPECT_EQ(a->seq_level_idx_0, 8);
    EXPECT_TRUE(a->high_bitdepth && a->monochrome && a->chroma_subsampling_x && !a->chroma_subsampling_y);
    EXPECT_TRUE(a->initial_presentation_delay_present);
    EXPECT_EQ(a->initial_presentation_delay_minus_one, 10);
    EXPECT_EQ(a->config_obus, (Bytes{0x0A, 0x0B}));

    // Version 0 packs its fields differently: the bit depth is the high half of 0x8F, while
    // subsampling 2 and the range flag come from the next byte, 0x21.
    auto v0 = read_vp_config(Bytes{0, 0, 0, 0, 1, 10, 0x8F, 0x21});
    ASSERT_TRUE(v0);
    EXPECT_EQ(v0->bit_depth, 8);
    EXPECT_EQ(v0->chroma_subsampling, 2);
    EXPECT_TRUE(v0->video_full_range_flag);
    EXPECT_EQ(read_vp_config(Bytes{1, 0, 0, 0, 1, 10, 0x83, 1}).error().message(), "truncated data while reading vpcC");
    // In version 1 one byte holds all three: 0xA3 is depth 10, subsampling 1 and full range. Three
    // colour bytes follow, then a 16-bit length of 1 for the initialization data.
    auto v1 = read_vp_config(Bytes{1, 0, 0, 0, 2, 31, 0xA3, 9, 16, 9, 0, 1, 0x77});
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->bit_depth, 10);
    EXPECT_EQ(v1->chroma_subsampling, 1);
    EXPECT_TRUE(v1->video_full_range_flag);
    EXPECT_EQ(v1->transfer_characteristics, 16);
    EXPECT_EQ(v1->codec_initialization_data, (Bytes{0x77}));
}

// Nests the three descriptors from the inside out, so every size is right. Sizes are written as a
// single byte, which works below 128, because a set top bit means that the size continues.
Bytes esds_with(std::uint8_t object_type, const Bytes& dsi) {
    const Bytes dcd = cat({u8(object_type), u8(0x15), be24(0), be32(0), be32(0), u8(5), u8(dsi.size()), dsi});
    const Bytes es = cat({be16(1), u8(0), u8(4), u8(dcd.size()), dcd});
    return cat({zeros(4), u8(3), u8(es.size()), es});
}

TEST(ContainerCodecConfig, EsdsDescriptorsAndAudioSpecificConfig) {
    auto aac = read_esds(esds_with(0x40, {0x12, 0x10}));
    ASSERT_TRUE(aac) << aac.error().message();
    const auto* a = aac->get<Codec::Aac>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->config.audio_object_type, 2);
    EXPECT_EQ(a->config.sample_rate, 44100u);
    EXPECT_EQ(a->config.channel_configuration, 2);
    // The object type decides the codec: 0x6B is MP3 even though the decoder bytes are the same as
    // for AAC above.
    EXPECT_TRUE(read_esds(esds_with(0x6B, {0x12, 0x10}))->is<Codec::Mp3>());
    // Index 13 is reserved, so none of the decoded fields are kept; the object type is 0 although
    // its bits say 2. The raw bytes stay available and the entry does not fail.
    auto odd = read_esds(esds_with(0x40, {0x16, 0x90}));  // sampling index 13
    EXPECT_EQ(odd->get<Codec::Aac>()->config.sample_rate, 0u);
    EXPECT_EQ(odd->get<Codec::Aac>()->config.audio_object_type, 0);
    EXPECT_EQ(odd->get<Codec::Aac>()->config.decoder_specific_info, (Bytes{0x16, 0x90}));

    // The first five bits are 31, an escape: the type is 32 plus the next six bits, here 0. Rate
    // index 15 is another escape, followed by a 24-bit rate of all ones, then the four channel
    // bits. None of these fields starts on a byte boundary.
    auto ext = read_audio_specific_config(Bytes{0xF8, 0x1F, 0xFF, 0xFF, 0xFE, 0x40});  // type 31+, explicit rate
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->audio_object_type, 32);
    EXPECT_EQ(ext->sample_rate, 0xFFFFFFu);
    EXPECT_EQ(ext->channel_configuration, 2);
    // After the five type bits one byte has three left, and the rate index needs four.
    EXPECT_FALSE(read_audio_specific_config(Bytes{0x12}));

    // Seven bits of the size come from each byte. The fourth byte, 0x85, still has its top bit
    // set, but a size has at most four bytes, so reading stops there with 5 and the 0x01 is left
    // alone.
    const Bytes four = {0x04, 0x80, 0x80, 0x80, 0x85, 0x01};
    BoxReader r(four, "ES_Descriptor");
    auto h = read_descriptor_header(r);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tag, 4);
    EXPECT_EQ(h->size, 5u);
    EXPECT_EQ(r.position(), 5u);

    struct Bad {
        Bytes payload;
        std::string error;
    };
    // The name in the message tells how deep the parse got. A size that breaks off is charged to
    // esds, while a descriptor too short for its own fields is charged to that descriptor.
    const Bad bad[] = {
        {zeros(4), "truncated data while reading esds"},
        {cat({zeros(4), Bytes{0x04, 0x01}}), "invalid data: esds: expected ES_Descriptor, got tag 4"},
        {cat({zeros(4), Bytes{0x03, 0x80}}), "truncated data while reading esds"},
        {cat({zeros(4), Bytes{0x03, 0x02, 0x00}}), "truncated data while reading ES_Descriptor"},
        {cat({zeros(4), Bytes{0x03, 0x03, 0, 1, 0}}), "invalid data: esds without DecoderConfigDescriptor"},
        {cat({zeros(4), Bytes{0x03, 0x07, 0, 1, 0, 0x04, 0x02, 0x40, 0x15}}), "truncated data while reading DecoderConfigDescriptor"},
    };
    for (const Bad& b : bad) EXPECT_EQ(read_esds(b.payload).error().message(), b.error);
}

TEST(ContainerCodecConfig, OpusFlacAndPcmFormats) {
    // 0x0138 is a pre-skip of 312 and 0xBB80 is 48000. Everything after the mapping family is kept
    // as raw bytes.
    auto o = read_opus_config(Bytes{0, 2, 0x01, 0x38, 0, 0, 0xBB, 0x80, 0, 0, 1, 2, 0, 1});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->output_channel_count, 2);
    EXPECT_EQ(o->pre_skip, 312);
    EXPECT_EQ(o->input_sample_rate, 48000u);
    EXPECT_EQ(o->channel_mapping_family, 1);
    EXPECT_EQ(o->channel_mapping, (Bytes{2, 0, 1}));
    EXPECT_EQ(read_opus_config(zeros(10)).error().message(), "truncated data while reading dOps");

    // STREAMINFO: 44100 Hz, 2 channels, 16 bits, 1000 samples.
    const Bytes streaminfo = cat({zeros(10), Bytes{0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x03, 0xE8}, zeros(16)});
    // The top bit of the header marks the last block, type 0 is STREAMINFO and 0x22 is its 34
    // bytes. The packed fields cross bytes: 20 bits of rate, 3 of channels minus one, 5 of sample
    // width minus one and 36 of sample count.
    auto f = read_flac_config(cat({zeros(4), be32(0x80000022), streaminfo}));
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->sample_rate, 44100u);
    EXPECT_EQ(f->channels, 2);
    EXPECT_EQ(f->bits_per_sample, 16);
    EXPECT_EQ(f->total_samples, 1000u);
    // A comment block without STREAMINFO is accepted and the stream fields stay 0. The stored 6
    // bytes are the 4-byte block header and its 2 bytes.
    auto comment = read_flac_config(cat({zeros(4), be32(0x04000002), zeros(2)}));
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->sample_rate, 0u);
    EXPECT_EQ(comment->metadata_blocks.size(), 6u);
    EXPECT_EQ(read_flac_config(cat({zeros(4), be32(0x00000022), zeros(20)})).error().message(),
              "truncated data while reading dfLa");
    EXPECT_EQ(read_flac_config(zeros(7)).error().message(), "truncated data while reading dfLa");

    struct Pcm {
        const char* type;
        std::uint16_t sample_size;
        std::uint32_t flags, const_bits;
        std::uint16_t bits;
        bool is_float, big, is_signed;
    };
    // A sample size of 0 shows which types bring their own width: 16 for twos, 8 for NONE, 32 for
    // in32 and 64 for fl64. "raw " is unsigned at 8 bits but signed at 16. For lpcm the flags
    // decide: 0x9 is float and packed, with the big-endian bit clear, and 0x2 is big-endian and
    // unsigned. When the constant bits are 0 the width falls back to the sample size.
    const Pcm cases[] = {
        {"twos", 0, 0, 0, 16, false, true, true},   {"sowt", 16, 0, 0, 16, false, false, true},
        {"raw ", 8, 0, 0, 8, false, true, false},   {"NONE", 0, 0, 0, 8, false, true, false},
        {"raw ", 16, 0, 0, 16, false, true, true},  {"in32", 0, 0, 0, 32, false, true, true},
        {"fl64", 0, 0, 0, 64, true, true, true},    {"lpcm", 16, 0x9, 32, 32, true, false, true},
        {"lpcm", 24, 0x2, 0, 24, false, true, false},
    };
    for (const Pcm& c : cases) {
        AudioInfo a;
        a.sample_size = c.sample_size;
        a.format_specific_flags = c.flags;
        a.const_bits_per_channel = c.const_bits;
        a.sample_rate = 48000;
        a.channel_count = 2;
        const PcmFormat p = pcm_format_for(FourCc::from(reinterpret_cast<const std::uint8_t*>(c.type)), a);
        EXPECT_EQ(p.bits_per_sample, c.bits) << c.type;
        EXPECT_EQ(p.float_, c.is_float) << c.type;
        EXPECT_EQ(p.big_endian, c.big) << c.type;
        EXPECT_EQ(p.signed_, c.is_signed) << c.type;
        EXPECT_EQ(p.sample_rate, 48000.0);
    }
}

}  // namespace
}  // namespace wavelark::video
