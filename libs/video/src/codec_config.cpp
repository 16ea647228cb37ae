// Codec configuration records of pictures (avcC, hvcC, av1C, vpcC) and of
// sound (esds, dOps, dfLa). Every count is checked against the bytes left
// before anything is sized from it.

#include <wavelark/video/sample_entry.hpp>

#include <algorithm>

#include <fmt/format.h>
#include "read_util.hpp"

namespace wavelark::video {
namespace {

using detail::copy_bytes;


// Reads count sets, each a 16-bit length followed by that many bytes, and copies them out. It also
// serves the NAL units of hvcC, which have the same form.
std::expected<std::vector<Bytes>, DemuxError> read_parameter_sets(BoxReader& r, std::size_t count) {
    std::vector<Bytes> sets;
    // Each set takes at least its two length bytes, so remaining / 2 bounds how many can exist. A
    // count of 65535 with 10 bytes left reserves 5 places, and the reads below then report the
    // shortage.
    sets.reserve(std::min<std::size_t>(count, r.remaining() / 2));
    for (std::size_t i = 0; i < count; ++i) {
        WAVELARK_VIDEO_TRY(len, r.read_u16());
        WAVELARK_VIDEO_TRY(bytes, r.read_bytes(len));
        sets.push_back(copy_bytes(bytes));
    }
    return sets;
}

}  // namespace

// Reads the fields in record order, since each read moves r forward. The version byte must be
// present but its value is not checked.
std::expected<AvcConfig, DemuxError> read_avc_config(ByteView payload) {
    BoxReader r(payload, "avcC");
    AvcConfig c;
    WAVELARK_VIDEO_TRY(version, r.read_u8());
    (void)version;
    WAVELARK_VIDEO_TRY(profile, r.read_u8());
    WAVELARK_VIDEO_TRY(compat, r.read_u8());
    WAVELARK_VIDEO_TRY(level, r.read_u8());
    c.profile_indication = profile;
    c.profile_compatibility = compat;
    c.level_indication = level;
    WAVELARK_VIDEO_TRY(length_byte, r.read_u8());
    // The low two bits hold the length size minus one: 0xFF gives 4.
    c.nal_length_size = static_cast<std::uint8_t>((length_byte & 3) + 1);
    WAVELARK_VIDEO_TRY(sps_count, r.read_u8());
    // Only the low five bits are the count, so 0xE1 means one set; the picture set count below
    // uses its whole byte.
    WAVELARK_VIDEO_TRY(sps, read_parameter_sets(r, sps_count & 0x1F));
    c.sequence_parameter_sets = std::move(sps);
    WAVELARK_VIDEO_TRY(pps_count, r.read_u8());
    WAVELARK_VIDEO_TRY(pps, read_parameter_sets(r, pps_count));
    c.picture_parameter_sets = std::move(pps);
    c.trailing_bytes = copy_bytes(r.rest());
    return c;
}

// Reverse of read_avc_config, with version 1 and the reserved bits set to ones. A length size of 0
// is written as 1 and one above 4 as 4.
Bytes write_avc_config(const AvcConfig& c) {
    Bytes out{1, c.profile_indication, c.profile_compatibility, c.level_indication};
    out.push_back(c.nal_length_size == 0 ? 0xFC : c.nal_length_size > 4 ? 0xFF
                                                  : static_cast<std::uint8_t>(0xFC | (c.nal_length_size - 1)));
    auto put_sets = [&out](const std::vector<Bytes>& sets, std::size_t limit) {
        for (std::size_t i = 0; i < std::min(sets.size(), limit); ++i) {
            // A set longer than a 16-bit length can say is cut to what it can say.
            const std::size_t n = std::min<std::size_t>(sets[i].size(), 0xFFFF);
            out.push_back(static_cast<std::uint8_t>(n >> 8));
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), sets[i].begin(), sets[i].begin() + static_cast<std::ptrdiff_t>(n));
        }
    };
    // The five-bit count allows at most 31 sets. put_sets gets the same limit, because a count
    // that disagreed with the sets written would make a reader misplace everything after them.
    const std::size_t sps = std::min<std::size_t>(c.sequence_parameter_sets.size(), 31);
    out.push_back(static_cast<std::uint8_t>(0xE0 | sps));
    put_sets(c.sequence_parameter_sets, 31);
    out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(c.picture_parameter_sets.size(), 255)));
    put_sets(c.picture_parameter_sets, 255);
    out.insert(out.end(), c.trailing_bytes.begin(), c.trailing_bytes.end());
    return out;
}

std::expected<HevcConfig, DemuxError> read_hevc_config(ByteView payload) {
    // Makes the unchecked skip of the version byte below sure to succeed; the reads after it check
    // for themselves.
    if (payload.size() < 8) return std::unexpected(DemuxError::truncated("hvcC"));
    BoxReader r(payload, "hvcC");
    HevcConfig c;
    (void)r.skip(1);
    WAVELARK_VIDEO_TRY(b1, r.read_u8());
    c.general_profile_space = static_cast<std::uint8_t>(b1 >> 6);
    c.general_tier_flag = (b1 >> 5) & 1;
    c.general_profile_idc = b1 & 0x1F;
    WAVELARK_VIDEO_TRY(compat, r.read_u32());
    c.general_profile_compatibility_flags = compat;
    WAVELARK_VIDEO_TRY(constraint_high, r.read_u16());
    WAVELARK_VIDEO_TRY(constraint_low, r.read_u32());
    // The 48-bit field is read as 16 and then 32 bits, with the first part on top.
    c.general_constraint_indicator_flags = (std::uint64_t{constraint_high} << 32) | constraint_low;
    WAVELARK_VIDEO_TRY(level, r.read_u8());
    c.general_level_idc = level;
    WAVELARK_VIDEO_TRY(seg, r.read_u16());
    // The top four bits are reserved, as are the upper bits masked off the next four bytes.
    c.min_spatial_segmentation_idc = seg & 0x0FFF;
    WAVELARK_VIDEO_TRY(par, r.read_u8());
    c.parallelism_type = par & 3;
    WAVELARK_VIDEO_TRY(chroma, r.read_u8());
    c.chroma_format_idc = chroma & 3;
    WAVELARK_VIDEO_TRY(luma_depth, r.read_u8());
    // Stored as an offset from 8, so a stored 2 means 10 bits.
    c.bit_depth_luma = static_cast<std::uint8_t>(8 + (luma_depth & 7));
    WAVELARK_VIDEO_TRY(chroma_depth, r.read_u8());
    c.bit_depth_chroma = static_cast<std::uint8_t>(8 + (chroma_depth & 7));
    WAVELARK_VIDEO_TRY(rate, r.read_u16());
    c.avg_frame_rate = rate;
    // Four fields share this byte. 0x0F gives constant_frame_rate 0, one temporal layer,
    // temporal_id_nested true and a length size of 4.
    WAVELARK_VIDEO_TRY(b, r.read_u8());
    c.constant_frame_rate = static_cast<std::uint8_t>(b >> 6);
    c.num_temporal_layers = (b >> 3) & 7;
    c.temporal_id_nested = (b >> 2) & 1;
    c.nal_length_size = static_cast<std::uint8_t>((b & 3) + 1);
    WAVELARK_VIDEO_TRY(arrays, r.read_u8());
    for (unsigned a = 0; a < arrays; ++a) {
        WAVELARK_VIDEO_TRY(head, r.read_u8());
        WAVELARK_VIDEO_TRY(count, r.read_u16());
        // Each unit needs at least two length bytes, so a count that cannot fit is refused before
        // any unit is read.
        if (r.remaining() / 2 < count) return std::unexpected(DemuxError::truncated("hvcC"));
        // The top bit is the completeness flag and the low six the type: 0xA1 gives true and 33.
        HevcNalArray arr{(head & 0x80) != 0, static_cast<std::uint8_t>(head & 0x3F), {}};
        WAVELARK_VIDEO_TRY(units, read_parameter_sets(r, count));
        arr.nal_units = std::move(units);
        c.arrays.push_back(std::move(arr));
    }
    return c;
}

std::expected<Av1Config, DemuxError> read_av1_config(ByteView payload) {
    BoxReader r(payload, "av1C");
    WAVELARK_VIDEO_TRY(marker, r.read_u8());
    // Only the marker bit is tested; the version in the low seven bits is ignored.
    if (!(marker & 0x80)) return std::unexpected(DemuxError::invalid("av1C marker bit not set"));
    Av1Config c;
    WAVELARK_VIDEO_TRY(b1, r.read_u8());
    // Profile in the top three bits, level in the low five: 0x08 is profile 0, level index 8.
    c.seq_profile = static_cast<std::uint8_t>(b1 >> 5);
    c.seq_level_idx_0 = b1 & 0x1F;
    WAVELARK_VIDEO_TRY(b2, r.read_u8());
    c.seq_tier_0 = (b2 >> 7) & 1;
    c.high_bitdepth = (b2 >> 6) & 1;
    c.twelve_bit = (b2 >> 5) & 1;
    c.monochrome = (b2 >> 4) & 1;
    c.chroma_subsampling_x = (b2 >> 3) & 1;
    c.chroma_subsampling_y = (b2 >> 2) & 1;
    c.chroma_sample_position = b2 & 3;
    WAVELARK_VIDEO_TRY(b3, r.read_u8());
    c.initial_presentation_delay_present = (b3 >> 4) & 1;
    c.initial_presentation_delay_minus_one = b3 & 0x0F;
    // The rest of the record is a run of OBUs, kept as bytes and not parsed.
    c.config_obus = copy_bytes(r.rest());
    return c;
}

// The version in the full box header picks between two layouts that agree only up to the bit
// depth, so it has to be read first.
std::expected<VpConfig, DemuxError> read_vp_config(ByteView payload) {
    BoxReader r(payload, "vpcC");
    WAVELARK_VIDEO_TRY(fb, r.read_full_box_header());
    VpConfig c;
    WAVELARK_VIDEO_TRY(profile, r.read_u8());
    WAVELARK_VIDEO_TRY(level, r.read_u8());
    c.profile = profile;
    c.level = level;
    WAVELARK_VIDEO_TRY(b6, r.read_u8());
    c.bit_depth = static_cast<std::uint8_t>(b6 >> 4);
    if (fb.version != 0) {
        // The byte packs depth, subsampling and range as 4, 3 and 1 bits: 0x82 is 8 bits,
        // subsampling 1, limited range.
        c.chroma_subsampling = (b6 >> 1) & 7;
        c.video_full_range_flag = b6 & 1;
        WAVELARK_VIDEO_TRY(primaries, r.read_u8());
        WAVELARK_VIDEO_TRY(transfer, r.read_u8());
        WAVELARK_VIDEO_TRY(matrix, r.read_u8());
        c.colour_primaries = primaries;
        c.transfer_characteristics = transfer;
        c.matrix_coefficients = matrix;
        WAVELARK_VIDEO_TRY(len, r.read_u16());
        WAVELARK_VIDEO_TRY(init, r.read_bytes(len));
        c.codec_initialization_data = copy_bytes(init);
    } else {
        // In version 0 the subsampling and range sit in a byte of their own, and no initialization
        // data is read.
        WAVELARK_VIDEO_TRY(b7, r.read_u8());
        c.chroma_subsampling = static_cast<std::uint8_t>(b7 >> 4);
        c.video_full_range_flag = b7 & 1;
    }
    return c;
}

// The size comes in groups of seven bits, highest first, and the top bit of a byte says another
// follows. 81 00 gives 128, and the padded form 80 80 80 22 gives 34. At most four bytes are read,
// so the size stays below 2^28.
std::expected<DescriptorHeader, DemuxError> read_descriptor_header(BoxReader& r) {
    WAVELARK_VIDEO_TRY(tag, r.read_u8());
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        WAVELARK_VIDEO_TRY(b, r.read_u8());
        size = (size << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return DescriptorHeader{tag, size};
}

// Descends through nested descriptors: ES_Descriptor (tag 3), DecoderConfigDescriptor (tag 4) and
// DecoderSpecificInfo (tag 5). Each level gets a reader limited to its own bytes, so an inner size
// cannot reach into what follows its parent.
std::expected<Codec, DemuxError> read_esds(ByteView payload) {
    BoxReader r(payload, "esds");
    if (payload.size() < 5) return std::unexpected(r.truncated());
    (void)r.skip(4);
    WAVELARK_VIDEO_TRY(es, read_descriptor_header(r));
    if (es.tag != 3) return std::unexpected(DemuxError::invalid(fmt::format("esds: expected ES_Descriptor, got tag {}", es.tag)));
    // A declared size beyond the data is cut to what is left instead of being refused; the
    // descriptors inside get the same treatment.
    BoxReader body(r.rest().first(std::min<std::uint64_t>(es.size, r.remaining())), "ES_Descriptor");
    WAVELARK_VIDEO_TRY(es_id, body.read_u16());
    (void)es_id;
    WAVELARK_VIDEO_TRY(flags, body.read_u8());
    // Three flag bits announce optional fields, in this order: a two-byte stream dependency, a URL
    // with a length byte, and a two-byte clock reference. Each must be skipped for the next
    // descriptor header to be found.
    if (flags & 0x80)
        if (auto s = body.skip(2); !s) return std::unexpected(s.error());
    if (flags & 0x40) {
        WAVELARK_VIDEO_TRY(url_len, body.read_u8());
        if (auto s = body.skip(url_len); !s) return std::unexpected(s.error());
    }
    if (flags & 0x20)
        if (auto s = body.skip(2); !s) return std::unexpected(s.error());

    std::optional<ByteView> dcd;
    while (body.remaining() > 0) {
        WAVELARK_VIDEO_TRY(h, read_descriptor_header(body));
        // The dereference relies on the size having been limited to the bytes left. Even a
        // descriptor of size 0 moves the reader past its header, so the loop ends.
        const ByteView d = *body.read_bytes(std::min<std::uint64_t>(h.size, body.remaining()));
        if (h.tag == 4) {
            dcd = d;
            break;
        }
    }
    if (!dcd) return std::unexpected(DemuxError::invalid("esds without DecoderConfigDescriptor"));

    BoxReader dr(*dcd, "DecoderConfigDescriptor");
    WAVELARK_VIDEO_TRY(object_type, dr.read_u8());
    // Steps over the byte holding the stream type, which is not kept.
    if (auto s = dr.skip(1); !s) return std::unexpected(s.error());
    AacConfig aac;
    WAVELARK_VIDEO_TRY(buffer, dr.read_u24());
    WAVELARK_VIDEO_TRY(max_rate, dr.read_u32());
    WAVELARK_VIDEO_TRY(avg_rate, dr.read_u32());
    aac.buffer_size_db = buffer;
    aac.max_bitrate = max_rate;
    aac.avg_bitrate = avg_rate;
    std::optional<ByteView> dsi;
    while (dr.remaining() > 0) {
        WAVELARK_VIDEO_TRY(h, read_descriptor_header(dr));
        const ByteView d = *dr.read_bytes(std::min<std::uint64_t>(h.size, dr.remaining()));
        // The first DecoderSpecificInfo wins; later ones are walked over but ignored.
        if (h.tag == 5 && !dsi) dsi = d;
    }
    // 0x69 and 0x6B are the MPEG-2 and MPEG-1 audio object types, which cover MP3. The other
    // object types are returned as Aac. The test comes after the loop, so a broken descriptor
    // header is an error for MP3 as well.
    if (object_type == 0x69 || object_type == 0x6B) return Codec{Codec::Mp3{}};
    if (dsi) {
        aac.decoder_specific_info = copy_bytes(*dsi);
        if (auto asc = read_audio_specific_config(*dsi)) {
            aac.sample_rate = asc->sample_rate;
            aac.audio_object_type = asc->audio_object_type;
            aac.channel_configuration = asc->channel_configuration;
        }
    }
    return Codec{Codec::Aac{std::move(aac)}};
}

// Reads just the leading fields: object type, sample rate, channel configuration. The bytes 12 10
// give object type 2, rate index 4 and so 44100 Hz, and channel configuration 2. Bits after those
// are left unread.
std::optional<AudioSpecificConfig> read_audio_specific_config(ByteView bytes) {
    static constexpr std::uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
    BitReader br(bytes);
    AudioSpecificConfig asc;
    auto type = br.read_bits(5);
    if (!type) return std::nullopt;
    std::uint64_t object = *type;
    // 31 is an escape: six more bits are added to 32, so an extension of 10 means object type 42.
    if (object == 31) {
        auto ext = br.read_bits(6);
        if (!ext) return std::nullopt;
        object = 32 + *ext;
    }
    auto index = br.read_bits(4);
    if (!index) return std::nullopt;
    // Indexes 0 to 12 select from the table, 15 means the rate itself follows in 24 bits, and 13
    // and 14 are reserved and give no result. The bound also keeps the table access in range.
    if (*index <= 12) {
        asc.sample_rate = rates[*index];
    } else if (*index == 15) {
        auto f = br.read_bits(24);
        if (!f) return std::nullopt;
        asc.sample_rate = static_cast<std::uint32_t>(*f);
    } else {
        return std::nullopt;
    }
    auto channels = br.read_bits(4);
    if (!channels) return std::nullopt;
    asc.audio_object_type = static_cast<std::uint8_t>(object);
    asc.channel_configuration = static_cast<std::uint8_t>(*channels);
    return asc;
}

std::expected<OpusConfig, DemuxError> read_opus_config(ByteView payload) {
    BoxReader r(payload, "dOps");
    OpusConfig c;
    (void)r.skip(1);
    // Covers the one case where the skip above can fail, which is why its result is dropped.
    if (payload.empty()) return std::unexpected(r.truncated());
    WAVELARK_VIDEO_TRY(channels, r.read_u8());
    WAVELARK_VIDEO_TRY(pre_skip, r.read_u16());
    WAVELARK_VIDEO_TRY(rate, r.read_u32());
    WAVELARK_VIDEO_TRY(gain, r.read_u16());
    WAVELARK_VIDEO_TRY(family, r.read_u8());
    c.output_channel_count = channels;
    c.pre_skip = pre_skip;
    c.input_sample_rate = rate;
    c.output_gain = gain;
    c.channel_mapping_family = family;
    // Takes the rest unparsed, so its length is not checked here against the channel count or the
    // mapping family.
    c.channel_mapping = copy_bytes(r.rest());
    return c;
}

// Keeps the metadata blocks as bytes and takes the sound properties from STREAMINFO when that
// block comes first. The payload is four bytes of version and flags, then a four-byte block
// header, then the block.
std::expected<FlacConfig, DemuxError> read_flac_config(ByteView payload) {
    if (payload.size() < 8) return std::unexpected(DemuxError::truncated("dfLa"));
    FlacConfig c;
    c.metadata_blocks = copy_bytes(payload.subspan(4));
    const std::uint32_t header = load_be32(payload.data() + 4);
    // The header's top bit marks the last block, so it is masked off; type 0 is STREAMINFO.
    // Another type first still succeeds, with the properties left at 0.
    if (((header >> 24) & 0x7F) != 0) return c;
    const std::uint32_t length = header & 0xFFFFFF;
    // A STREAMINFO has 34 bytes, so a longer declared length needs only the first 34 to be there.
    if (payload.size() - 8 < std::min<std::uint32_t>(length, 34)) return std::unexpected(DemuxError::truncated("dfLa"));
    if (length < 18) return c;
    // Skips the 8 bytes before the block and its first 10, which hold block and frame sizes. The
    // checks above ensure 18 block bytes are present, and the four reads take 20 + 3 + 5 + 36 = 64
    // bits, exactly these 8 bytes, so the dereferences below cannot hit an error.
    BitReader br(payload.subspan(8 + 10, 8));
    const std::uint64_t rate = *br.read_bits(20);
    const std::uint64_t channels = *br.read_bits(3);
    const std::uint64_t bits = *br.read_bits(5);
    const std::uint64_t total = *br.read_bits(36);
    c.sample_rate = static_cast<std::uint32_t>(rate);
    // Channels and bits are stored minus one: 1 means two channels and 15 means 16 bits.
    c.channels = static_cast<std::uint8_t>(channels + 1);
    c.bits_per_sample = static_cast<std::uint8_t>(bits + 1);
    c.total_samples = total;
    return c;
}

// Works out the sample layout from the entry type first and from AudioInfo where the type leaves a
// choice. Members a branch does not set keep their defaults: signed, integer, little-endian.
PcmFormat pcm_format_for(FourCc type, const AudioInfo& a) {
    PcmFormat f;
    f.sample_rate = a.sample_rate;
    f.channels = a.channel_count;
    // Big-endian unless the entry says otherwise. Only the in24, in32, fl32 and fl64 branches use
    // it; the rest get their order from the type or from the lpcm flags.
    const bool big = !a.little_endian.value_or(false);
    if (type == FourCc("NONE") || type == FourCc("raw ")) {
        f.bits_per_sample = a.sample_size ? a.sample_size : 8;
        f.big_endian = true;
        // Samples of 8 bits are unsigned here and wider ones signed; a missing size counts as 8
        // bits.
        f.signed_ = a.sample_size != 0 && a.sample_size != 8;
    } else if (type == FourCc("twos") || type == FourCc("sowt")) {
        f.bits_per_sample = a.sample_size ? a.sample_size : 16;
        // These two codes differ only in byte order: twos is big-endian, sowt little-endian.
        f.big_endian = type == FourCc("twos");
    } else if (type == FourCc("in24") || type == FourCc("in32")) {
        f.bits_per_sample = type == FourCc("in24") ? 24 : 32;
        f.big_endian = big;
    } else if (type == FourCc("fl32") || type == FourCc("fl64")) {
        f.bits_per_sample = type == FourCc("fl32") ? 32 : 64;
        f.float_ = true;
        f.big_endian = big;
    } else if (type == FourCc("lpcm")) {
        // Limited to 0xFFFF before narrowing, since a plain cast would wrap 65552 to 16 and look
        // valid.
        f.bits_per_sample = a.const_bits_per_channel ? static_cast<std::uint16_t>(std::min<std::uint32_t>(a.const_bits_per_channel, 0xFFFF))
                                                     : a.sample_size;
        f.float_ = a.format_specific_flags & 1;
        f.big_endian = (a.format_specific_flags >> 1) & 1;
        // Tests bits 0 and 2 together, so floating-point samples count as signed even without the
        // signed flag. Flags of 12 set bit 2 but neither bit 0 nor bit 1: signed little-endian
        // integers.
        f.signed_ = (a.format_specific_flags & 5) != 0;
    }
    return f;
}

}  // namespace wavelark::video
