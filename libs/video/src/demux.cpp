// The top-level walk, the movie box, the track boxes and the work done on
// every track once all boxes are read.

#include <wavelark/video/demux.hpp>

#include <algorithm>

#include <wavelark/base/numeric.hpp>

#include "wide_math.hpp"
#include "read_util.hpp"

namespace wavelark::video {
namespace {

using detail::text_of;

using base::i64_max;
using base::u64_max;


// A top-level box read whole. The buffer is filled by the read, so it is
// not zeroed first (the movie box may be hundreds of megabytes).
struct TopBox {
    // File position of the box's header, not of its payload; it is reported later as the movie box
    // offset.
    std::uint64_t offset = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    ByteView payload() const { return ByteView(bytes.get(), size); }
};

// Fragment boxes share one buffer: a movie may hold hundreds of thousands.
struct FragmentBoxes {
    // offset is the fragment's position in the file, while start and size locate its payload in
    // the shared buffer. An index is kept rather than a pointer because the buffer may move as it
    // grows.
    struct Ref {
        std::uint64_t offset;
        std::size_t start, size;
    };
    Bytes bytes;
    std::vector<Ref> refs;
    // The view is valid only until the buffer is next resized or released, so it should be taken
    // after the top-level walk has finished.
    ByteView payload(const Ref& r) const { return ByteView(bytes.data() + r.start, r.size); }
};

std::expected<void, DemuxError> read_into(const ByteSource& source, std::uint64_t at, std::span<std::uint8_t> out) {
    if (auto r = source.read_at(at, out); !r) return std::unexpected(DemuxError::io(r.error()));
    return {};
}

std::expected<TopBox, DemuxError> read_box_payload(const ByteSource& source, std::uint64_t offset,
                                                   std::uint64_t header_len, std::uint64_t payload_len,
                                                   std::uint64_t limit) {
    // Checked before the allocation, so the limit bounds the memory asked for.
    if (payload_len > limit) return std::unexpected(DemuxError::size_limit("header box"));
    TopBox box{offset, std::make_unique_for_overwrite<std::uint8_t[]>(payload_len), payload_len};
    if (auto r = read_into(source, offset + header_len, std::span(box.bytes.get(), box.size)); !r)
        return std::unexpected(r.error());
    return box;
}

// The samples each track will receive from the fragments, for one exact
// reservation. Runs are counted only when they pass the checks that
// parse_moof makes, so a lying count reserves nothing; errors are left to
// parse_moof to report.
void count_fragment_samples(ByteView moof, const std::vector<MovieTrack>& tracks, const TrackDefaultsMap& defaults,
                            std::uint64_t file_length, std::vector<std::uint64_t>& counts) {
    // Walks the traf boxes of one fragment and adds to counts, which the caller carries across
    // fragments. A malformed box just ends the counting, since a reservation that is too small
    // costs time and not correctness.
    BoxIter it(moof);
    for (;;) {
        auto traf = it.next();
        if (!traf || !*traf) return;
        if ((*traf)->box_type != FourCc("traf")) continue;
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        // Both values belong to the current traf and are set by its tfhd, so a trun that comes
        // before the tfhd is not counted.
        std::size_t track = none;
        std::uint32_t default_size = 0;
        BoxIter inner((*traf)->payload);
        for (;;) {
            auto c = inner.next();
            if (!c || !*c) break;
            const ByteView p = (*c)->payload;
            if ((*c)->box_type == FourCc("tfhd") && p.size() >= 8) {
                const std::uint32_t id = load_be32(p.data() + 4);
                // Reset first, so that an id matching no track makes the following trun boxes be
                // ignored instead of being credited to an earlier track.
                track = none;
                for (std::size_t i = 0; i < tracks.size() && track == none; ++i)
                    if (tracks[i].track_id == id) track = i;
                const auto d = defaults.find(id);
                default_size = d == defaults.end() ? 0 : d->second.default_sample_size;
                const std::uint32_t flags = (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
                // The default size follows optional fields whose presence the flags announce: an
                // 8-byte base offset, a 4-byte description index and a 4-byte duration. With flags
                // 0x18 only the duration precedes it, so it is read at byte 12. It overrides the
                // trex value for this traf.
                std::size_t at = 8 + ((flags & 1) ? 8 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 8) ? 4 : 0);
                if ((flags & 0x10) && p.size() >= at + 4) default_size = load_be32(p.data() + at);
            } else if ((*c)->box_type == FourCc("trun") && track != none && p.size() >= 8) {
                const std::uint32_t flags = (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
                const std::uint64_t count = load_be32(p.data() + 4);
                // Bits 8 to 11 each announce one 4-byte value per sample.
                const std::uint64_t fields = ((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1);
                // With two fields per sample, 800 bytes after the first 8 allow a count of up to
                // 100. Without per-sample fields the run takes no room in the box, so the bound is
                // how many samples of the default size the file could hold, with size 0 taken as
                // 1.
                const bool fits = fields ? (p.size() - 8) / (fields * 4) >= count
                                         : file_length / std::max<std::uint64_t>(default_size, 1) >= count;
                if (!fits) return;
                // Stopping at one past the maximum keeps the total from growing without bound over
                // many fragments; the caller applies the maximum itself.
                counts[track] = std::min(counts[track] + count, max_samples_per_track + 1);
            }
        }
    }
}

std::expected<void, DemuxError> read_mvhd(ByteView p, DemuxedMovie& movie) {
    // Version 1 stores the two leading times and the duration in 64 bits, version 0 in 32, hence
    // the skip of 16 or 8 bytes before the timescale. The movie is changed only after both values
    // have been read.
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

// An error of the walk itself ends only this walk; a short trex fails the movie.
std::expected<void, DemuxError> read_mvex(ByteView p, TrackDefaultsMap& defaults) {
    // Starts out as success, so a movie without trex boxes passes. Returning false from the
    // callback stops the walk with the error already stored here.
    std::expected<void, DemuxError> result;
    for_each_child_quietly(p, [&](const ChildBox& c) {
        if (c.box_type != FourCc("trex")) return true;
        // The 24 bytes are version and flags, the track id and four default values, 4 bytes each.
        if (c.payload.size() < 24) {
            result = std::unexpected(DemuxError::truncated("trex"));
            return false;
        }
        const std::uint8_t* b = c.payload.data();
        // Keyed by track id; a second trex for the same id replaces the first.
        defaults[load_be32(b + 4)] = TrackDefaults{load_be32(b + 8), load_be32(b + 12), load_be32(b + 16), load_be32(b + 20)};
        return true;
    });
    return result;
}

std::expected<void, DemuxError> read_tkhd(ByteView p, MovieTrack& t) {
    const std::uint8_t* b = p.data();
    // The first four bytes must be there before the version can be read, and the version decides
    // how long the rest has to be.
    if (p.size() < 4) return std::unexpected(DemuxError::truncated("tkhd"));
    const bool v1 = b[0] == 1;
    // pp is where the part common to both versions begins, past the times, id, duration and
    // reserved bytes. From there the matrix starts at 8, the width at 44 and the height at 48, so
    // pp + 52 bytes are required: 84 for version 0, 96 for version 1.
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
    // Width and height are 16.16 values and the fraction is dropped, so 0x07800000 gives 1920.
    t.width = load_be32(b + pp + 44) >> 16;
    t.height = load_be32(b + pp + 48) >> 16;
    return {};
}

// Appends to edits instead of replacing them, and leaves them untouched when the box is too short.
std::expected<void, DemuxError> read_elst(ByteView p, std::vector<EditListEntry>& edits) {
    if (p.size() < 8) return std::unexpected(DemuxError::truncated("elst"));
    const bool v1 = p[0] == 1;
    const std::uint64_t count = load_be32(p.data() + 4);
    const std::uint64_t entry = v1 ? 20 : 12;
    // The count is checked against the bytes present before anything is reserved. A version 0
    // payload of 32 bytes has room for (32 - 8) / 12 = 2 entries; a count of 3 is refused, while
    // spare bytes at the end are ignored.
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
    // The type follows version and flags and one more 4-byte field; the name starts after 12
    // further bytes, at byte 24.
    t.handler_type = FourCc::from(p.data() + 8);
    const ByteView name = p.subspan(24);
    const std::size_t n = name.size();
    if (n == 0) {
        t.handler_name.clear();
    } else if (n != 1 && name[0] == n - 1) {
        t.handler_name = text_of(name.subspan(1));  // a counted (Pascal) string
    } else {
        // Without a terminator the search ends at the end of the box, and the whole remainder
        // becomes the name.
        const auto zero = std::find(name.begin(), name.end(), std::uint8_t{0});
        t.handler_name = text_of(name.first(static_cast<std::size_t>(zero - name.begin())));
    }
    return {};
}

std::expected<void, DemuxError> read_mdhd(ByteView p, MovieTrack& t) {
    if (p.size() < 4) return std::unexpected(DemuxError::truncated("mdhd"));
    const std::uint8_t* b = p.data();
    std::uint16_t code = 0;
    // The wider times of version 1 move each field: timescale, duration and language sit at 20, 24
    // and 32 instead of 12, 16 and 20. The length checks end right after the language code.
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
    // Below 0x400 the top five bits are zero, so there is no first letter and the value is not a
    // packed code. Zero is read as English, the rest as undetermined.
    if (code < 0x400) return code == 0 ? "eng" : "und";
    std::string out(3, ' ');
    for (int i = 0; i < 3; ++i) {
        // Each letter is five bits, first letter highest, counted from 'a' = 1. 0x15C7 splits into
        // 5, 14 and 7, which gives "eng".
        const char c = static_cast<char>(((code >> (10 - 5 * i)) & 0x1F) + 0x60);
        // Five bits can also hold 0 and 27 to 31, which are not letters; one of them discards the
        // whole code.
        if (c < 'a' || c > 'z') return "und";
        out[static_cast<std::size_t>(i)] = c;
    }
    return out;
}

// Reduces an edit list to the placement of its first media edit, in track timescale units. Segment
// durations come in movie units and must be converted, while media times are already in track
// units.
EditWindow compute_edit_window(const std::vector<EditListEntry>& edits, std::uint32_t track_timescale,
                               std::uint32_t movie_timescale) {
    const auto to_media = [&](std::uint64_t movie_units) -> std::int64_t {
        // A movie timescale of 0 would mean dividing by zero, so such durations count as 0.
        if (movie_timescale == 0) return 0;
        const std::uint64_t q = detail::mul_div_sat(movie_units, track_timescale, movie_timescale);
        return q > static_cast<std::uint64_t>(i64_max) ? i64_max : static_cast<std::int64_t>(q);
    };
    std::uint64_t empty_sum = 0;  // saturating; 2^64 movie ticks is past any real edit
    for (auto e = edits.begin(); e != edits.end(); ++e) {
        // Empty edits before the first media edit add up to a delay. They are summed in movie
        // units and converted once, which avoids a rounding error per edit.
        if (e->media_time == -1) {
            empty_sum = base::sat_add(empty_sum, e->segment_duration);
            continue;
        }
        EditWindow w;
        w.start = to_media(empty_sum);
        // With timescales 600 for the movie and 48000 for the track, an empty edit of 300 gives
        // start 24000; a media time of 1024 then gives offset 22976. With no empty edit the offset
        // is -1024.
        w.offset = base::sat_sub(w.start, e->media_time);
        // A length of 0 (a fragmented movie's, written before its media) is
        // none; with media edits after this one its end is not the track's.
        const bool last = std::none_of(e + 1, edits.end(), [](const EditListEntry& x) { return x.media_time != -1; });
        w.later_edits = !last;
        if (e->segment_duration != 0 && last)
            w.end = base::sat_add(w.start, to_media(e->segment_duration));
        return w;
    }
    // Reached when the list is empty or holds nothing but empty edits; their delay is then
    // dropped.
    return {};
}

std::int64_t compute_edit_offset(const std::vector<EditListEntry>& edits, std::uint32_t track_timescale,
                                 std::uint32_t movie_timescale) {
    return compute_edit_window(edits, track_timescale, movie_timescale).offset;
}

std::uint32_t MovieTrack::sync_sample_at_or_before(std::uint32_t index) const {
    // The binary search needs sync_samples in ascending order, as build_sample_indices leaves it.
    // With sync samples 0, 30 and 60, index 45 finds 60 and steps back to 30. If none lies at or
    // before the index, the answer is 0, whether or not sample 0 is a sync sample.
    auto it = std::upper_bound(sync_samples.begin(), sync_samples.end(), index);
    return it == sync_samples.begin() ? 0 : *(it - 1);
}

// Rebuilds both index lists from scratch, so it has to run again whenever samples are added or
// their times change.
void build_sample_indices(MovieTrack& track) {
    const std::size_t n = track.samples.size();
    track.sync_samples.clear();
    std::size_t syncs = 0;
    for (const SampleInfo& s : track.samples) syncs += s.is_sync;
    track.sync_samples.reserve(syncs);
    for (std::size_t i = 0; i < n; ++i)
        if (track.samples[i].is_sync) track.sync_samples.push_back(static_cast<std::uint32_t>(i));

    // Entry k holds the decode index of the k-th sample to be shown: composition times 0, 3, 1, 2
    // give the order 0, 2, 3, 1.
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
    // Only remembered during the walk and parsed afterwards, so the order of the boxes inside the
    // track does not matter. If there are several, the last one is used.
    std::optional<ByteView> mdia;
    auto walked = for_each_child(payload, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        if (c.box_type == FourCc("tkhd")) return read_tkhd(c.payload, t);
        if (c.box_type == FourCc("edts")) {
            std::expected<void, DemuxError> result;
            for_each_child_quietly(c.payload, [&](const ChildBox& e) {
                if (e.box_type != FourCc("elst")) return true;
                result = read_elst(e.payload, t.edits);
                // Stops at the first elst in this edts.
                return false;
            });
            return result;
        }
        if (c.box_type == FourCc("tref")) {
            for_each_child_quietly(c.payload, [&](const ChildBox& r) {
                // The type of the child box says what kind of reference it is and its payload is a
                // plain list of track ids; up to three leftover bytes are ignored.
                TrackReference ref{r.box_type, {}};
                ref.track_ids.reserve(r.payload.size() / 4);
                for (std::size_t i = 0; i + 4 <= r.payload.size(); i += 4) ref.track_ids.push_back(load_be32(r.payload.data() + i));
                t.references.push_back(std::move(ref));
                return true;
            });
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
    // Has to wait until the mdia walk is over: the kind needs the handler type, and the edit
    // offset needs the track timescale from mdhd, which may come in either order.
    t.kind = media_kind_for(t.handler_type);
    t.edit_offset = compute_edit_offset(t.edits, t.timescale, movie.timescale);

    // A track without minf or stbl is kept without samples, whereas an error inside the sample
    // table fails the track and, through demux_movie, the whole movie.
    if (minf) {
        std::expected<void, DemuxError> result;
        for_each_child_quietly(*minf, [&](const ChildBox& c) {
            if (c.box_type != FourCc("stbl")) return true;
            result = parse_stbl(c.payload, t, movie.is_quicktime, file_length);
            return false;
        });
        if (!result) return std::unexpected(result.error());
    }
    return t;
}

// Works in phases: collect the wanted top-level boxes, read the brands, walk the movie box, parse
// its tracks, append the fragment samples, then settle durations and build the indices. Each phase
// uses results of the ones before it. A null source is reported as a missing movie box.
std::expected<DemuxedMovie, DemuxError> demux_movie(std::shared_ptr<const ByteSource> source) {
    DemuxedMovie movie;
    if (!source) return std::unexpected(DemuxError::no_moov());
    const ByteSource& src = *source;
    const std::uint64_t length = src.len();

    std::optional<Bytes> ftyp;
    std::optional<TopBox> moov;
    FragmentBoxes moofs;
    std::uint64_t offset = 0;
    std::uint8_t head[max_box_header];
    // The smallest box header is 8 bytes, so a shorter tail is ignored. The first comparison
    // guards the subtraction from wrapping once offset has passed the end.
    while (offset <= length && length - offset >= 8) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max_box_header, length - offset));
        if (auto r = src.read_at(offset, std::span(head, n)); !r) return std::unexpected(DemuxError::io(r.error()));
        auto h = parse_box_header(ByteView(head, n));
        if (!h) return std::unexpected(h.error());
        // A box without a size runs to the end of the file, so it is also the last one; the loop
        // breaks on it further down.
        const std::uint64_t size = h->size.value_or(length - offset);
        // A box that claims more than the file holds is cut at its end, and if even the header
        // reaches past it, the payload counts as empty.
        const std::uint64_t end = std::min(base::sat_add(offset, size), length);
        const std::uint64_t payload_start = offset + h->header_len;
        const std::uint64_t payload_len = end > payload_start ? end - payload_start : 0;
        // The first ftyp and the first moov are used; later ones match no branch and are stepped
        // over.
        if (h->box_type == FourCc("ftyp") && !ftyp) {
            auto p = read_box_payload(src, offset, h->header_len, payload_len, max_ftyp_payload);
            if (!p) return std::unexpected(p.error());
            ftyp = Bytes(p->bytes.get(), p->bytes.get() + p->size);
        } else if (h->box_type == FourCc("moov") && !moov) {
            auto p = read_box_payload(src, offset, h->header_len, payload_len, max_moov_payload);
            if (!p) return std::unexpected(p.error());
            moov = std::move(*p);
        } else if (h->box_type == FourCc("moof")) {
            if (payload_len > max_moov_payload) return std::unexpected(DemuxError::size_limit("header box"));
            const std::size_t start = moofs.bytes.size();
            moofs.bytes.resize(start + payload_len);
            if (auto r = read_into(src, offset + h->header_len, std::span(moofs.bytes).subspan(start)); !r)
                return std::unexpected(r.error());
            moofs.refs.push_back({offset, start, static_cast<std::size_t>(payload_len)});
        }
        if (!h->size) break;
        // Saturating, so a huge declared size ends the loop instead of wrapping back to an earlier
        // offset.
        offset = base::sat_add(offset, size);
    }
    if (!moov) return std::unexpected(DemuxError::no_moov());
    movie.moov_offset = moov->offset;
    movie.fragment_count = moofs.refs.size();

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
        // Without an ftyp box the file is handled as QuickTime, which is passed on to the sample
        // table parser.
        movie.is_quicktime = true;
    }

    TrackDefaultsMap defaults;
    // Tracks are set aside until the walk is done because they need the movie timescale, and mvhd
    // may come after them. The views point into the movie box buffer, so that buffer must outlive
    // their parsing.
    std::vector<ByteView> traks;
    auto walked = for_each_child(moov->payload(), [&](const ChildBox& c) -> std::expected<void, DemuxError> {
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
    traks.clear();
    moov.reset();  // everything kept was copied out; the indices below need the room

    std::vector<std::int64_t> next_decode;
    next_decode.reserve(movie.tracks.size());
    // One entry per track, in track order: the decode time at which the samples from the movie box
    // end. A last sample at 9000 with duration 3000 gives 12000; a track without samples gives 0.
    for (const MovieTrack& t : movie.tracks)
        next_decode.push_back(t.samples.empty() ? 0 : base::sat_add(t.samples.back().decode_time, std::int64_t{t.samples.back().duration}));
    if (!moofs.refs.empty()) {
        std::vector<std::uint64_t> counts(movie.tracks.size(), 0);
        // Counts are gathered over all fragments before anything is reserved, so the sample lists
        // need not be regrown fragment by fragment.
        for (const auto& r : moofs.refs) count_fragment_samples(moofs.payload(r), movie.tracks, defaults, length, counts);
        for (std::size_t i = 0; i < counts.size(); ++i)
            movie.tracks[i].samples.reserve(
                std::min(movie.tracks[i].samples.size() + counts[i], max_samples_per_track));
    }
    // Fragments are taken in file order, with the same next_decode passed to each call.
    for (const auto& r : moofs.refs)
        if (auto e = parse_moof(r.offset, moofs.payload(r), movie.tracks, defaults, next_decode, length); !e)
            return std::unexpected(e.error());
    // Swapping with an empty buffer gives the memory back, which clear() need not do. The refs
    // stay, but their payloads must not be used from here on.
    Bytes().swap(moofs.bytes);

    for (MovieTrack& t : movie.tracks) {
        // The header durations of a fragmented movie may not cover its fragments, so the summed
        // sample durations can raise them but not lower them. A track of 480000 at timescale 48000
        // raises the duration of a movie with timescale 600 to at least 6000.
        if (movie.fragmented && !moofs.refs.empty()) {
            std::uint64_t sum = 0;
            for (const SampleInfo& s : t.samples) sum += s.duration;
            t.duration = std::max(t.duration, sum);
            if (t.timescale != 0 && movie.timescale != 0)
                movie.duration = std::max(movie.duration, detail::mul_div_sat(t.duration, movie.timescale, t.timescale));
        }
        // Comes after the fragments so that their samples are indexed too.
        build_sample_indices(t);
        // A timecode track keeps its first frame number in the media data, as four big-endian
        // bytes at the start of its first sample. If the read fails, the number keeps its previous
        // value and the movie is still returned.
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
