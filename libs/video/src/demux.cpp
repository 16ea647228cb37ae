// The top-level walk, the movie box, the track boxes and the work done on
// every track once all boxes are read.

#include <wavelark/video/demux.hpp>

#include <algorithm>

#include <wavelark/base/numeric.hpp>
#include <wavelark/base/text.hpp>

#include "wide_math.hpp"

namespace wavelark::video {
namespace {

using base::i64_max;
using base::u64_max;

std::string text_of(ByteView bytes) {
    return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct TopBox {
    std::uint64_t offset = 0;
    Bytes payload;
};

std::expected<Bytes, DemuxError> read_box_payload(const ByteSource& source, std::uint64_t offset,
                                                  std::uint64_t header_len, std::uint64_t payload_len,
                                                  std::uint64_t limit) {
    if (payload_len > limit) return std::unexpected(DemuxError::size_limit("header box"));
    Bytes payload(payload_len);
    if (auto r = source.read_at(offset + header_len, payload); !r) return std::unexpected(DemuxError::io(r.error()));
    return payload;
}

std::expected<void, DemuxError> read_mvhd(ByteView p, DemuxedMovie& movie) {
    BoxReader r(p, "mvhd");
    auto fb = r.read_full_box_header();
    if (!fb) return std::unexpected(fb.error());
    if (fb->version == 1) {
        if (auto s = r.skip(16); !s) return s;
        auto ts = r.read_u32();
        if (!ts) return std::unexpected(ts.error());
        auto d = r.read_u64();
        if (!d) return std::unexpected(d.error());
        movie.timescale = *ts;
        movie.duration = *d;
    } else {
        if (auto s = r.skip(8); !s) return s;
        auto ts = r.read_u32();
        if (!ts) return std::unexpected(ts.error());
        auto d = r.read_u32();
        if (!d) return std::unexpected(d.error());
        movie.timescale = *ts;
        movie.duration = *d;
    }
    return {};
}

std::expected<void, DemuxError> read_mvex(ByteView p, TrackDefaultsMap& defaults) {
    BoxIter it(p);
    for (;;) {
        auto next = it.next();
        if (!next || !*next) return {};  // an inner walk error ends only this walk
        const ChildBox& c = **next;
        if (c.box_type != FourCc("trex")) continue;
        if (c.payload.size() < 24) return std::unexpected(DemuxError::truncated("trex"));
        const std::uint8_t* b = c.payload.data();
        defaults[load_be32(b + 4)] = TrackDefaults{load_be32(b + 8), load_be32(b + 12), load_be32(b + 16), load_be32(b + 20)};
    }
}

std::expected<void, DemuxError> read_tkhd(ByteView p, MovieTrack& t) {
    const std::uint8_t* b = p.data();
    if (p.size() < 4) return std::unexpected(DemuxError::truncated("tkhd"));
    const bool v1 = b[0] == 1;
    const std::size_t pp = v1 ? 44 : 32;
    if (p.size() < pp + 52) return std::unexpected(DemuxError::truncated("tkhd"));
    t.enabled = (b[3] & 1) != 0;
    if (v1) {
        t.track_id = load_be32(b + 20);
        t.header_duration = load_be64(b + 28);
    } else {
        t.track_id = load_be32(b + 12);
        t.header_duration = load_be32(b + 20);
    }
    t.alternate_group = static_cast<std::int16_t>(load_be16(b + pp + 2));
    t.volume = static_cast<std::int16_t>(load_be16(b + pp + 4));
    for (std::size_t i = 0; i < 9; ++i) t.matrix[i] = static_cast<std::int32_t>(load_be32(b + pp + 8 + 4 * i));
    t.width = load_be32(b + pp + 44) >> 16;
    t.height = load_be32(b + pp + 48) >> 16;
    return {};
}

std::expected<void, DemuxError> read_elst(ByteView p, std::vector<EditListEntry>& edits) {
    if (p.size() < 8) return std::unexpected(DemuxError::truncated("elst"));
    const bool v1 = p[0] == 1;
    const std::uint64_t count = load_be32(p.data() + 4);
    const std::uint64_t entry = v1 ? 20 : 12;
    if ((p.size() - 8) / entry < count) return std::unexpected(DemuxError::truncated("elst"));
    edits.reserve(edits.size() + count);
    const std::uint8_t* b = p.data() + 8;
    for (std::uint64_t i = 0; i < count; ++i, b += entry) {
        if (v1) edits.push_back({load_be64(b), static_cast<std::int64_t>(load_be64(b + 8)), load_be32(b + 16)});
        else edits.push_back({load_be32(b), static_cast<std::int32_t>(load_be32(b + 4)), load_be32(b + 8)});
    }
    return {};
}

std::expected<void, DemuxError> read_hdlr(ByteView p, MovieTrack& t) {
    if (p.size() < 24) return std::unexpected(DemuxError::truncated("hdlr"));
    t.handler_type = FourCc::from(p.data() + 8);
    const ByteView name = p.subspan(24);
    const std::size_t n = name.size();
    if (n == 0) {
        t.handler_name.clear();
    } else if (n != 1 && name[0] == n - 1) {
        t.handler_name = text_of(name.subspan(1));  // a counted (Pascal) string
    } else {
        const auto zero = std::find(name.begin(), name.end(), std::uint8_t{0});
        t.handler_name = text_of(name.first(static_cast<std::size_t>(zero - name.begin())));
    }
    return {};
}

std::expected<void, DemuxError> read_mdhd(ByteView p, MovieTrack& t) {
    if (p.size() < 4) return std::unexpected(DemuxError::truncated("mdhd"));
    const std::uint8_t* b = p.data();
    std::uint16_t code = 0;
    if (b[0] == 1) {
        if (p.size() < 34) return std::unexpected(DemuxError::truncated("mdhd"));
        t.timescale = load_be32(b + 20);
        t.duration = load_be64(b + 24);
        code = load_be16(b + 32);
    } else {
        if (p.size() < 22) return std::unexpected(DemuxError::truncated("mdhd"));
        t.timescale = load_be32(b + 12);
        t.duration = load_be32(b + 16);
        code = load_be16(b + 20);
    }
    t.language = language_from_code(code);
    return {};
}

}  // namespace

MediaKind media_kind_for(FourCc h) {
    if (h == FourCc("vide")) return MediaKind::Video;
    if (h == FourCc("soun")) return MediaKind::Audio;
    if (h == FourCc("tmcd")) return MediaKind::Timecode;
    if (h == FourCc("text") || h == FourCc("sbtl") || h == FourCc("subt") || h == FourCc("clcp")) return MediaKind::Text;
    return MediaKind::Other;
}

std::string language_from_code(std::uint16_t code) {
    if (code < 0x400) return code == 0 ? "eng" : "und";
    std::string out(3, ' ');
    for (int i = 0; i < 3; ++i) {
        const char c = static_cast<char>(((code >> (10 - 5 * i)) & 0x1F) + 0x60);
        if (c < 'a' || c > 'z') return "und";
        out[static_cast<std::size_t>(i)] = c;
    }
    return out;
}

std::int64_t compute_edit_offset(const std::vector<EditListEntry>& edits, std::uint32_t track_timescale,
                                 std::uint32_t movie_timescale) {
    std::uint64_t empty_sum = 0;  // saturating; 2^64 movie ticks is past any real edit
    for (const EditListEntry& e : edits) {
        if (e.media_time == -1) {
            empty_sum = base::sat_add(empty_sum, e.segment_duration);
            continue;
        }
        std::int64_t v = 0;
        if (movie_timescale != 0) {
            const std::uint64_t q = detail::mul_div_sat(empty_sum, track_timescale, movie_timescale);
            v = q > static_cast<std::uint64_t>(i64_max) ? i64_max : static_cast<std::int64_t>(q);
        }
        return base::sat_sub(v, e.media_time);
    }
    return 0;
}

std::uint32_t MovieTrack::sync_sample_at_or_before(std::uint32_t index) const {
    auto it = std::upper_bound(sync_samples.begin(), sync_samples.end(), index);
    return it == sync_samples.begin() ? 0 : *(it - 1);
}

void build_sample_indices(MovieTrack& track) {
    const std::size_t n = track.samples.size();
    track.sync_samples.clear();
    std::size_t syncs = 0;
    for (const SampleInfo& s : track.samples) syncs += s.is_sync;
    track.sync_samples.reserve(syncs);
    for (std::size_t i = 0; i < n; ++i)
        if (track.samples[i].is_sync) track.sync_samples.push_back(static_cast<std::uint32_t>(i));

    track.presentation_order.resize(n);
    for (std::size_t i = 0; i < n; ++i) track.presentation_order[i] = static_cast<std::uint32_t>(i);
    const SampleInfo* s = track.samples.data();
    auto before = [s](std::uint32_t a, std::uint32_t b) { return s[a].composition_time < s[b].composition_time; };
    // Indices start in decode order, so a stable sort by time keeps equal
    // times in decode order; most tracks without reordering are sorted already.
    if (!std::is_sorted(track.presentation_order.begin(), track.presentation_order.end(), before))
        std::stable_sort(track.presentation_order.begin(), track.presentation_order.end(), before);
}

std::expected<MovieTrack, DemuxError> parse_trak(ByteView payload, const MovieContext& movie,
                                                 std::uint64_t file_length) {
    MovieTrack t;
    std::optional<ByteView> mdia;
    auto walked = for_each_child(payload, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        if (c.box_type == FourCc("tkhd")) return read_tkhd(c.payload, t);
        if (c.box_type == FourCc("edts")) {
            BoxIter it(c.payload);
            for (;;) {
                auto next = it.next();
                if (!next || !*next) return {};
                if ((*next)->box_type == FourCc("elst")) return read_elst((*next)->payload, t.edits);
            }
        }
        if (c.box_type == FourCc("tref")) {
            BoxIter it(c.payload);
            for (;;) {
                auto next = it.next();
                if (!next || !*next) return {};
                TrackReference ref{(*next)->box_type, {}};
                const ByteView p = (*next)->payload;
                ref.track_ids.reserve(p.size() / 4);
                for (std::size_t i = 0; i + 4 <= p.size(); i += 4) ref.track_ids.push_back(load_be32(p.data() + i));
                t.references.push_back(std::move(ref));
            }
        }
        if (c.box_type == FourCc("mdia")) mdia = c.payload;
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    if (!mdia) return std::unexpected(DemuxError::invalid("trak without mdia"));

    std::optional<ByteView> minf;
    walked = for_each_child(*mdia, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        if (c.box_type == FourCc("hdlr")) return read_hdlr(c.payload, t);
        if (c.box_type == FourCc("mdhd")) return read_mdhd(c.payload, t);
        if (c.box_type == FourCc("minf")) minf = c.payload;
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    t.kind = media_kind_for(t.handler_type);
    t.edit_offset = compute_edit_offset(t.edits, t.timescale, movie.timescale);

    if (minf) {
        BoxIter it(*minf);
        for (;;) {
            auto next = it.next();
            if (!next || !*next) break;
            if ((*next)->box_type != FourCc("stbl")) continue;
            if (auto r = parse_stbl((*next)->payload, t, movie.is_quicktime, file_length); !r)
                return std::unexpected(r.error());
            break;
        }
    }
    return t;
}

std::expected<DemuxedMovie, DemuxError> demux_movie(std::shared_ptr<const ByteSource> source) {
    DemuxedMovie movie;
    if (!source) return std::unexpected(DemuxError::no_moov());
    const ByteSource& src = *source;
    const std::uint64_t length = src.len();

    std::optional<Bytes> ftyp;
    std::optional<TopBox> moov;
    std::vector<TopBox> moofs;
    std::uint64_t offset = 0;
    std::uint8_t head[max_box_header];
    while (offset <= length && length - offset >= 8) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max_box_header, length - offset));
        if (auto r = src.read_at(offset, std::span(head, n)); !r) return std::unexpected(DemuxError::io(r.error()));
        auto h = parse_box_header(ByteView(head, n));
        if (!h) return std::unexpected(h.error());
        const std::uint64_t size = h->size.value_or(length - offset);
        const std::uint64_t end = std::min(base::sat_add(offset, size), length);
        const std::uint64_t payload_start = offset + h->header_len;
        const std::uint64_t payload_len = end > payload_start ? end - payload_start : 0;
        if (h->box_type == FourCc("ftyp") && !ftyp) {
            auto p = read_box_payload(src, offset, h->header_len, payload_len, max_ftyp_payload);
            if (!p) return std::unexpected(p.error());
            ftyp = std::move(*p);
        } else if (h->box_type == FourCc("moov") && !moov) {
            auto p = read_box_payload(src, offset, h->header_len, payload_len, max_moov_payload);
            if (!p) return std::unexpected(p.error());
            moov = TopBox{offset, std::move(*p)};
        } else if (h->box_type == FourCc("moof")) {
            auto p = read_box_payload(src, offset, h->header_len, payload_len, max_moov_payload);
            if (!p) return std::unexpected(p.error());
            moofs.push_back(TopBox{offset, std::move(*p)});
        }
        if (!h->size) break;
        offset = base::sat_add(offset, size);
    }
    if (!moov) return std::unexpected(DemuxError::no_moov());
    movie.moov_offset = moov->offset;
    movie.fragment_count = moofs.size();

    if (ftyp) {
        const Bytes& f = *ftyp;
        if (f.size() < 4) return std::unexpected(DemuxError::truncated("ftyp"));
        movie.major_brand = FourCc::from(f.data());
        std::size_t brands = 4;
        if (f.size() >= 8) {
            movie.minor_version = load_be32(f.data() + 4);
            brands = 8;
        }
        for (std::size_t i = brands; i + 4 <= f.size(); i += 4) movie.compatible_brands.push_back(FourCc::from(f.data() + i));
        movie.is_quicktime = movie.major_brand == FourCc("qt  ");
    } else {
        movie.is_quicktime = true;
    }

    TrackDefaultsMap defaults;
    std::vector<ByteView> traks;
    auto walked = for_each_child(moov->payload, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        const FourCc t = c.box_type;
        if (t == FourCc("cmov")) return std::unexpected(DemuxError::unsupported("compressed movie header (cmov)"));
        if (t == FourCc("mvhd")) return read_mvhd(c.payload, movie);
        if (t == FourCc("mvex")) {
            movie.fragmented = true;
            return read_mvex(c.payload, defaults);
        }
        if (t == FourCc("trak")) traks.push_back(c.payload);
        else if (t == FourCc("meta")) parse_meta(c.payload, movie.metadata);
        else if (t == FourCc("udta")) parse_udta(c.payload, movie.metadata);
        return {};
    });
    if (!walked) return std::unexpected(walked.error());

    const MovieContext context{movie.timescale, movie.is_quicktime};
    movie.tracks.reserve(traks.size());
    for (ByteView p : traks) {
        auto t = parse_trak(p, context, length);
        if (!t) return std::unexpected(t.error());
        movie.tracks.push_back(std::move(*t));
    }

    std::vector<std::int64_t> next_decode;
    next_decode.reserve(movie.tracks.size());
    for (const MovieTrack& t : movie.tracks)
        next_decode.push_back(t.samples.empty() ? 0 : base::sat_add(t.samples.back().decode_time, std::int64_t{t.samples.back().duration}));
    for (TopBox& m : moofs) {
        if (auto r = parse_moof(m.offset, m.payload, movie.tracks, defaults, next_decode, length); !r)
            return std::unexpected(r.error());
        Bytes().swap(m.payload);  // a read fragment's bytes are no longer needed
    }

    for (MovieTrack& t : movie.tracks) {
        if (movie.fragmented && !moofs.empty()) {
            std::uint64_t sum = 0;
            for (const SampleInfo& s : t.samples) sum += s.duration;
            t.duration = std::max(t.duration, sum);
            if (t.timescale != 0 && movie.timescale != 0)
                movie.duration = std::max(movie.duration, detail::mul_div_sat(t.duration, movie.timescale, t.timescale));
        }
        build_sample_indices(t);
        if (!t.sample_entries.empty() && !t.samples.empty() && t.samples.front().size >= 4) {
            if (auto* tc = t.sample_entries.front().codec.get<Codec::Timecode>()) {
                std::uint8_t b[4];
                if (src.read_at(t.samples.front().offset, std::span(b, 4))) tc->entry.first_frame_number = load_be32(b);
            }
        }
    }
    return movie;
}

}  // namespace wavelark::video
