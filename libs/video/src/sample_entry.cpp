// One sample description: the common header, then a visual, sound, timecode
// or other layout chosen by the first matching rule. Child boxes are walked
// leniently: a malformed child ends the walk and the children before it count.

#include <wavelark/video/sample_entry.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include "read_util.hpp"

namespace wavelark::video {
namespace {

using detail::copy_bytes;
using detail::text_of;


bool one_of(FourCc t, std::initializer_list<FourCc> list) {
    return std::find(list.begin(), list.end(), t) != list.end();
}

// These types are read as pictures whatever the handler says, because parse_sample_entry tests
// this list before most handler rules. "raw " also names sound, so its "soun" case has to be
// tested before the list is consulted.
const std::initializer_list<FourCc> picture_types = {
    "2vuy", "AVdh", "AVdn", "ap4h", "ap4x", "apch", "apcn", "apco", "apcs", "av01", "avc1", "avc3",
    "encv", "hev1", "hvc1", "jpeg", "mjpa", "mjpb", "mp4v", "raw ", "v210", "vp08", "vp09"};
// Decides entries whose handler is not conclusive, and turns an entry under a "vide" handler into
// sound. "raw " is absent because the type alone cannot tell sound from picture.
const std::initializer_list<FourCc> sound_types = {
    ".mp3", "NONE", "Opus", "ac-3", "alac", "alaw", "ec-3", "enca", "fLaC", "fl32",
    "fl64", "fpcm", "in24", "in32", "ipcm", "lpcm", "mp4a", "sowt", "twos", "ulaw"};

// The payload is a view into the entry's own bytes, so whatever must outlive the parse is copied
// out with copy_bytes or text_of.
struct Child {
    FourCc type;
    ByteView payload;
};

std::vector<Child> lenient_child_boxes(ByteView payload) {
    std::vector<Child> out;
    for_each_child_quietly(payload, [&](const ChildBox& c) {
        out.push_back({c.box_type, c.payload});
        return true;
    });
    return out;
}

// With duplicates the earliest child in walk order wins, unlike the loop in read_visual, where a
// later box overwrites an earlier one. The pointer refers into `list` and is valid only while that
// vector is unchanged.
const Child* first_of(const std::vector<Child>& list, FourCc type) {
    for (const Child& c : list)
        if (c.type == type) return &c;
    return nullptr;
}

// Reads through a reader of its own, so a caller that passes `r.rest()` must still advance `r`
// itself. Bytes after the Nth value are ignored; the first failed read ends the call with its
// error.
template <std::size_t N>
std::expected<std::array<std::uint32_t, N>, DemuxError> read_u32s(ByteView p, const char* name) {
    BoxReader r(p, name);
    std::array<std::uint32_t, N> out{};
    for (auto& v : out) {
        WAVELARK_VIDEO_TRY(x, r.read_u32());
        v = x;
    }
    return out;
}

// Gives nullopt rather than an error when the bytes are too short, so a bad colour box does not
// fail the whole entry. Types other than nclx and nclc keep everything after the four type bytes
// as raw data.
std::optional<ColourInfo> read_colour_info(ByteView p) {
    if (p.size() < 4) return std::nullopt;
    ColourInfo c;
    c.colour_type = FourCc::from(p.data());
    const auto& t = c.colour_type.bytes;
    if (t[0] == 'n' && t[1] == 'c' && t[2] == 'l' && (t[3] == 'x' || t[3] == 'c')) {
        if (p.size() < 10) return std::nullopt;
        c.kind = t[3] == 'x' ? ColourInfo::Kind::Nclx : ColourInfo::Kind::Nclc;
        c.values.colour_primaries = load_be16(p.data() + 4);
        c.values.transfer_characteristics = load_be16(p.data() + 6);
        c.values.matrix_coefficients = load_be16(p.data() + 8);
        // The range flag is the top bit of byte 10 and exists for nclx only. A 10-byte nclx
        // payload is still accepted and leaves full_range at its default.
        if (t[3] == 'x' && p.size() >= 11) c.values.full_range = (p[10] & 0x80) != 0;
    } else {
        c.kind = ColourInfo::Kind::Other;
        c.data = copy_bytes(p.subspan(4));
    }
    return c;
}

// Expects `r` to stand just past the 8-byte common header. The fixed fields take another 70 bytes,
// so child boxes start at payload offset 78. The reads must stay in this order, since each one
// only advances the reader.
std::expected<SampleEntry, DemuxError> read_visual(SampleEntry e, BoxReader& r, ByteView payload) {
    VisualInfo v;
    if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    WAVELARK_VIDEO_TRY(vendor, r.read_fourcc());
    WAVELARK_VIDEO_TRY(tq, r.read_u32());
    WAVELARK_VIDEO_TRY(sq, r.read_u32());
    WAVELARK_VIDEO_TRY(width, r.read_u16());
    WAVELARK_VIDEO_TRY(height, r.read_u16());
    WAVELARK_VIDEO_TRY(hres, r.read_u32());
    WAVELARK_VIDEO_TRY(vres, r.read_u32());
    if (auto s = r.skip(4); !s) return std::unexpected(s.error());
    WAVELARK_VIDEO_TRY(frames, r.read_u16());
    WAVELARK_VIDEO_TRY(name, r.read_bytes(32));
    WAVELARK_VIDEO_TRY(depth, r.read_u16());
    if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    v.vendor = vendor;
    v.temporal_quality = tq;
    v.spatial_quality = sq;
    v.width = width;
    v.height = height;
    v.horizontal_resolution = hres;
    v.vertical_resolution = vres;
    v.frame_count = frames;
    // The 32-byte field starts with a length byte, followed by up to 31 bytes of text. The cap
    // keeps the view inside the field: a length byte of 200 yields bytes 1 to 31.
    v.compressor_name = text_of(name.subspan(1, std::min<std::size_t>(name[0], 31)));
    v.depth = depth;

    const FourCc t = e.entry_type;
    // Stays empty until a configuration box that fits the entry type is read; the choice of codec
    // after the loop depends on that.
    std::optional<Codec> config;
    for (const Child& c : lenient_child_boxes(r.rest())) {
        const FourCc k = c.type;
        // A configuration box counts only under its own entry types, so an avcC inside "encv" is
        // passed over. Once it matches, a payload that cannot be parsed fails the entire entry.
        if (k == FourCc("avcC") && one_of(t, {"avc1", "avc3"})) {
            WAVELARK_VIDEO_TRY(x, read_avc_config(c.payload));
            config = Codec{Codec::Avc{std::move(x)}};
        } else if (k == FourCc("hvcC") && one_of(t, {"hvc1", "hev1"})) {
            WAVELARK_VIDEO_TRY(x, read_hevc_config(c.payload));
            config = Codec{Codec::Hevc{std::move(x)}};
        } else if (k == FourCc("av1C") && t == FourCc("av01")) {
            WAVELARK_VIDEO_TRY(x, read_av1_config(c.payload));
            config = Codec{Codec::Av1{std::move(x)}};
        } else if (k == FourCc("vpcC") && t == FourCc("vp09")) {
            WAVELARK_VIDEO_TRY(x, read_vp_config(c.payload));
            config = Codec{Codec::Vp9{std::move(x)}};
        } else if (k == FourCc("btrt")) {
            WAVELARK_VIDEO_TRY(x, read_u32s<3>(c.payload, "btrt"));
            e.bitrate = BitRate{x[0], x[1], x[2]};
        } else if (k == FourCc("colr")) {
            // Assigned unconditionally: a later colour box that is too short clears the value an
            // earlier one set.
            v.colour = read_colour_info(c.payload);
        } else if (k == FourCc("pasp")) {
            WAVELARK_VIDEO_TRY(x, read_u32s<2>(c.payload, "pasp"));
            v.pixel_aspect = PixelAspect{x[0], x[1]};
        } else if (k == FourCc("clap")) {
            WAVELARK_VIDEO_TRY(x, read_u32s<8>(c.payload, "clap"));
            v.clean_aperture = CleanAperture{x};
        } else if (k == FourCc("fiel")) {
            if (c.payload.size() < 2) return std::unexpected(DemuxError::truncated("fiel"));
            v.field_info = FieldInfo{c.payload[0], c.payload[1]};
        } else if (k == FourCc("gama")) {
            WAVELARK_VIDEO_TRY(x, read_u32s<1>(c.payload, "gama"));
            v.gamma = x[0];
        } else if (k == FourCc("mdcv")) {
            // Layout in bytes: six 16-bit primaries at 0 to 11, the white point at 12 and 14,
            // maximum luminance at 16 and minimum at 20, 24 in total. The primaries keep their
            // stored order.
            if (c.payload.size() >= 24) {
                MasteringDisplay m;
                for (std::size_t i = 0; i < 6; ++i) m.display_primaries[i] = load_be16(c.payload.data() + 2 * i);
                m.white_point = {load_be16(c.payload.data() + 12), load_be16(c.payload.data() + 14)};
                m.max_luminance = load_be32(c.payload.data() + 16);
                m.min_luminance = load_be32(c.payload.data() + 20);
                v.mastering_display = m;
            } else {
                v.mastering_display.reset();
            }
        } else if (k == FourCc("clli")) {
            // A short box is ignored here and leaves any earlier value standing, whereas a short
            // mdcv resets its value.
            if (c.payload.size() >= 4)
                v.content_light_level = ContentLightLevel{load_be16(c.payload.data()), load_be16(c.payload.data() + 2)};
        }
    }
    // A parsed configuration wins. Without one, some families are recognised by entry type alone;
    // the rest, such as "avc1" with no avcC or any "vp08", become Unknown with a copy of the full
    // payload, common header included.
    if (config) e.codec = std::move(*config);
    else if (one_of(t, {"AVdn", "AVdh"})) e.codec.value = Codec::DnxHd{t};
    else if (one_of(t, {"ap4h", "ap4x", "apch", "apcn", "apco", "apcs"})) e.codec.value = Codec::ProRes{t};
    else if (one_of(t, {"jpeg", "mjpa", "mjpb"})) e.codec.value = Codec::Mjpeg{t};
    else e.codec.value = Codec::Unknown{t, copy_bytes(payload)};
    e.visual = std::move(v);
    return e;
}

// Expects `r` just past the common header. The fixed fields take 20 bytes, so children start at
// payload offset 28, or at 44 and 64 after the QuickTime version 1 and 2 extensions.
std::expected<SampleEntry, DemuxError> read_sound(SampleEntry e, BoxReader& r, ByteView payload, bool is_quicktime) {
    AudioInfo a;
    WAVELARK_VIDEO_TRY(version, r.read_u16());
    if (auto s = r.skip(6); !s) return std::unexpected(s.error());
    WAVELARK_VIDEO_TRY(channels, r.read_u16());
    WAVELARK_VIDEO_TRY(sample_size, r.read_u16());
    WAVELARK_VIDEO_TRY(compression, r.read_u16());
    if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    WAVELARK_VIDEO_TRY(rate, r.read_u32());
    a.version = version;
    a.channel_count = channels;
    a.sample_size = sample_size;
    a.compression_id = compression;
    // The rate is 16.16 fixed point: a stored 0xBB800000 gives 48000.0.
    a.sample_rate = rate / 65536.0;
    // The version extends the layout only in QuickTime files; elsewhere the bytes from offset 28
    // are walked as child boxes whatever the version says.
    if (is_quicktime && version == 1) {
        WAVELARK_VIDEO_TRY(x, read_u32s<4>(r.rest(), "sample entry"));
        (void)r.skip(16);
        a.samples_per_packet = x[0];
        a.bytes_per_packet = x[1];
        a.bytes_per_frame = x[2];
        a.bytes_per_sample = x[3];
    } else if (is_quicktime && version == 2) {
        WAVELARK_VIDEO_TRY(x, read_u32s<9>(r.rest(), "sample entry"));
        (void)r.skip(36);
        // Two 32-bit halves, high one first, form the bits of a double: 0x40E77000 and 0 give
        // 48000.0. This rate and the channel count in x[3] replace the values from the fixed
        // fields.
        const std::uint64_t bits = (std::uint64_t{x[1]} << 32) | x[2];
        double rate64;
        std::memcpy(&rate64, &bits, sizeof rate64);
        a.sample_rate = rate64;
        a.channel_count = x[3];
        a.const_bits_per_channel = x[5];
        a.format_specific_flags = x[6];
        a.const_bytes_per_audio_packet = x[7];
        a.const_lpcm_frames_per_audio_packet = x[8];
    }

    // Children of a "wave" box are spliced in at its place, one level deep, so the lookups below
    // find a box such as esds whether or not it is wrapped.
    std::vector<Child> list;
    for (const Child& c : lenient_child_boxes(r.rest())) {
        if (c.type == FourCc("wave")) {
            for (const Child& w : lenient_child_boxes(c.payload)) list.push_back(w);
        } else {
            list.push_back(c);
        }
    }
    if (const Child* enda = first_of(list, "enda")) {
        const ByteView p = enda->payload;
        // Accepts a two-byte or a one-byte flag; an empty payload counts as 0, meaning not
        // little-endian. It has to be settled before `a` is handed to pcm_format_for.
        const unsigned v = p.size() >= 2 ? load_be16(p.data()) : p.size() == 1 ? p[0] : 0;
        a.little_endian = v != 0;
    }
    if (const Child* btrt = first_of(list, "btrt"); btrt && btrt->payload.size() >= 12)
        e.bitrate = BitRate{load_be32(btrt->payload.data()), load_be32(btrt->payload.data() + 4),
                            load_be32(btrt->payload.data() + 8)};

    const FourCc t = e.entry_type;
    // The fallback that stands when no branch below assigns a codec: types without a branch, such
    // as "ulaw", and "mp4a", "Opus", "fLaC" or "alac" lacking their configuration box. AC-3 and
    // E-AC-3 differ, keeping their codec with empty bytes.
    Codec::Value codec = Codec::Unknown{t, copy_bytes(payload)};
    if (t == FourCc(".mp3")) {
        codec = Codec::Mp3{};
    } else if (t == FourCc("mp4a")) {
        if (const Child* c = first_of(list, "esds")) {
            WAVELARK_VIDEO_TRY(x, read_esds(c->payload));
            codec = std::move(x.value);
        }
    } else if (t == FourCc("Opus")) {
        if (const Child* c = first_of(list, "dOps")) {
            WAVELARK_VIDEO_TRY(x, read_opus_config(c->payload));
            codec = Codec::Opus{std::move(x)};
        }
    } else if (t == FourCc("fLaC")) {
        if (const Child* c = first_of(list, "dfLa")) {
            WAVELARK_VIDEO_TRY(x, read_flac_config(c->payload));
            codec = Codec::Flac{std::move(x)};
        }
    } else if (t == FourCc("alac")) {
        // The configuration box has the same type as the entry itself. Its first four bytes,
        // version and flags, are dropped.
        if (const Child* c = first_of(list, "alac"); c && c->payload.size() >= 4)
            codec = Codec::Alac{copy_bytes(c->payload.subspan(4))};
    } else if (t == FourCc("ac-3")) {
        const Child* c = first_of(list, "dac3");
        codec = Codec::Ac3{c ? copy_bytes(c->payload) : Bytes{}};
    } else if (t == FourCc("ec-3")) {
        const Child* c = first_of(list, "dec3");
        codec = Codec::Eac3{c ? copy_bytes(c->payload) : Bytes{}};
    } else if (one_of(t, {"ipcm", "fpcm"})) {
        PcmFormat f;
        f.sample_rate = a.sample_rate;
        f.channels = a.channel_count;
        f.float_ = t == FourCc("fpcm");
        f.signed_ = true;
        // Bit 0 of byte 4 set means little-endian and byte 5 is the sample size, so bytes 1 and 24
        // describe 24-bit little-endian samples. Without the box the entry's own sample size is
        // used, as big-endian.
        if (const Child* c = first_of(list, "pcmC")) {
            if (c->payload.size() < 6) return std::unexpected(DemuxError::truncated("pcmC"));
            f.bits_per_sample = c->payload[5];
            f.big_endian = (c->payload[4] & 1) == 0;
        } else {
            f.bits_per_sample = a.sample_size;
            f.big_endian = true;
        }
        codec = Codec::Pcm{f};
    } else if (one_of(t, {"NONE", "raw ", "twos", "sowt", "lpcm", "in24", "in32", "fl32", "fl64"})) {
        codec = Codec::Pcm{pcm_format_for(t, a)};
    }
    e.codec.value = std::move(codec);
    e.audio = a;
    return e;
}

// Takes offsets from the start of the payload, common header included, and not from the reader. At
// least 26 bytes are needed; byte 25 is not read and children start at 26.
std::expected<SampleEntry, DemuxError> read_timecode(SampleEntry e, ByteView payload) {
    if (payload.size() < 12) return std::unexpected(DemuxError::truncated("sample entry"));
    if (payload.size() < 16) return std::unexpected(DemuxError::truncated("sample entry"));
    if (payload.size() < 26) return std::unexpected(DemuxError::truncated("sample entry"));
    TimecodeEntry tc;
    tc.flags = load_be32(payload.data() + 12);
    tc.timescale = load_be32(payload.data() + 16);
    tc.frame_duration = load_be32(payload.data() + 20);
    tc.number_of_frames = payload[24];
    for (const Child& c : lenient_child_boxes(payload.subspan(26))) {
        if (c.type != FourCc("name") || c.payload.size() < 4) continue;
        // The text starts at byte 4, after a 16-bit length and two bytes that are skipped. The
        // length is cut to what is present: a declared 20 in a 10-byte payload yields 6 bytes.
        const std::size_t len = std::min<std::size_t>(load_be16(c.payload.data()), c.payload.size() - 4);
        tc.name = text_of(c.payload.subspan(4, len));
    }
    e.codec.value = Codec::Timecode{std::move(tc)};
    return e;
}

}  // namespace

bool is_sound_entry_type(FourCc type) { return one_of(type, sound_types); }

// The names are indexed by variant alternative, so they must follow the order of Codec::Value. The
// assertion checks only the count; swapping two alternatives would still compile and return wrong
// names.
std::string_view Codec::key() const {
    static constexpr std::string_view keys[] = {"h264", "hevc", "av1", "vp9",  "prores", "mjpeg", "dnxhd", "aac", "mp3",
                                                "pcm",  "alac", "opus", "flac", "ac3",   "eac3",  "timecode", "unknown"};
    static_assert(std::size(keys) == std::variant_size_v<Value>);
    return keys[value.index()];
}

// The order of the rules matters. Type "tmcd" and sound "raw " come first, then known picture
// types, which win even under a "soun" handler. Only then does the handler decide, with unlisted
// types under "vide" read as pictures. What matches nothing is kept as Unknown with its payload
// copied.
std::expected<SampleEntry, DemuxError> parse_sample_entry(FourCc entry_type, ByteView payload, FourCc handler_type,
                                                          bool is_quicktime) {
    if (payload.size() < 8) return std::unexpected(DemuxError::truncated("sample entry"));
    SampleEntry e;
    e.entry_type = entry_type;
    // The six bytes before the index are skipped unread.
    e.data_reference_index = load_be16(payload.data() + 6);
    BoxReader r(payload, "sample entry");
    (void)r.skip(8);

    const bool sound_type = is_sound_entry_type(entry_type);
    if (entry_type == FourCc("tmcd")) return read_timecode(std::move(e), payload);
    if (entry_type == FourCc("raw ") && handler_type == FourCc("soun")) return read_sound(std::move(e), r, payload, is_quicktime);
    if (one_of(entry_type, picture_types)) return read_visual(std::move(e), r, payload);
    if (handler_type == FourCc("tmcd")) return read_timecode(std::move(e), payload);
    if (handler_type == FourCc("vide"))
        return sound_type ? read_sound(std::move(e), r, payload, is_quicktime) : read_visual(std::move(e), r, payload);
    if (handler_type == FourCc("soun") || sound_type) return read_sound(std::move(e), r, payload, is_quicktime);
    e.codec.value = Codec::Unknown{entry_type, copy_bytes(payload)};
    return e;
}

}  // namespace wavelark::video
