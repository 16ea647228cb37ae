// The sample table box: its tables are kept as views into the movie box and
// walked with cursors that only move forward, and the sample list is sized
// once, to no more records than the chunk table can hold.

#include <wavelark/video/demux.hpp>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include <wavelark/base/numeric.hpp>

namespace wavelark::video {
namespace {

using base::i64_max;
using base::u64_max;

// Runs of (count, value) pairs: the decoding and composition time tables.
struct RunCursor {
    // Points at the first run, eight bytes each: a big-endian count, then the value. The cursor
    // does not own these bytes, so the box payload must outlive it.
    const std::uint8_t* data = nullptr;
    std::size_t n = 0;
    std::size_t i = 0;
    // Samples still to be taken from run i. It is loaded with a run's count as the cursor enters
    // that run, so i and left must change together.
    std::uint32_t left = 0;

    void start(const std::uint8_t* d, std::size_t count) {
        data = d;
        n = count;
        i = 0;
        // An empty table may have no bytes behind it, so the first count is read only when there
        // is a run.
        left = n ? load_be32(d) : 0;
    }
    // Skips used-up runs; false when every run is used up.
    bool current() {
        // This loops instead of stepping once because a run with a count of 0 has to be passed
        // over too.
        while (i < n && left == 0) {
            ++i;
            if (i < n) left = load_be32(data + 8 * i);
        }
        return i < n;
    }
    // Reads run i without a bounds check, so it may be called only after current() has returned
    // true.
    std::uint32_t value() const { return load_be32(data + 8 * i + 4); }
    // The value of the next sample, or nothing past the runs.
    bool next(std::uint32_t& v) {
        // Past the runs v keeps what the caller put there; by_samples presets it to 0.
        if (!current()) return false;
        --left;
        v = value();
        return true;
    }
    // The sum of the next k values (samples past the runs add nothing).
    std::uint64_t take_sum(std::uint64_t k) {
        std::uint64_t sum = 0;
        while (k > 0 && current()) {
            // Takes as much of the run as it can in one step, so the work grows with the runs and
            // not with k. With runs (3, 1024) and (5, 512), take_sum(4) adds 3 × 1024 and 1 × 512,
            // which is 3584, and leaves 4 samples in the second run.
            const std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(k, left));
            sum = base::sat_add(sum, base::sat_mul(std::uint64_t{step}, std::uint64_t{value()}));
            left -= step;
            k -= step;
        }
        return sum;
    }
};

// Filled by parse_stbl in whatever order the child boxes come, then read by by_chunks or
// by_samples. The views and raw pointers refer to the payload; only stss is a copy, since it may
// need sorting. The accessors check no bounds and rely on the size checks made while parsing.
struct Tables {
    ByteView stts, ctts, stsc;           // entries only, count-checked
    std::size_t stts_n = 0, ctts_n = 0, stsc_n = 0;
    std::vector<std::uint32_t> stss;
    // Tells a missing table, where every sample is a sync sample, from an empty one, where none
    // is.
    bool has_stss = false;
    std::uint32_t constant_size = 0;
    std::uint64_t sample_count = 0;
    const std::uint8_t* sizes = nullptr;  // per-sample sizes when constant_size is 0
    unsigned size_bits = 32;
    const std::uint8_t* chunks = nullptr;
    std::size_t chunk_n = 0;
    unsigned chunk_bytes = 4;

    // i counts from 0 and must be below sample_count. Four-bit sizes sit two to a byte, high half
    // first: the byte 0x5A holds 5 for sample 0 and 10 for sample 1.
    std::uint32_t size_at(std::uint64_t i) const {
        switch (size_bits) {
            case 4: return (i & 1) ? sizes[i / 2] & 0x0F : sizes[i / 2] >> 4;
            case 8: return sizes[i];
            case 16: return load_be16(sizes + 2 * i);
            default: return load_be32(sizes + 4 * i);
        }
    }
    std::uint64_t chunk_offset(std::size_t i) const {
        return chunk_bytes == 8 ? load_be64(chunks + 8 * i) : load_be32(chunks + 4 * i);
    }
    // An stsc entry is 12 bytes: first chunk, samples per chunk, description index. Chunk numbers
    // count from 1, while chunk_offset takes an index from 0.
    std::uint32_t first_chunk(std::size_t e) const { return load_be32(stsc.data() + 12 * e); }
    std::uint32_t per_chunk(std::size_t e) const { return load_be32(stsc.data() + 12 * e + 4); }
    std::uint32_t desc_index(std::size_t e) const { return load_be32(stsc.data() + 12 * e + 8); }

    // The samples that the chunk table can place, saturating.
    std::uint64_t chunk_capacity() const {
        // First chunks are strictly increasing (checked before this runs);
        // chunks before the first entry's first chunk use the first entry.
        const std::uint64_t end = std::uint64_t{chunk_n} + 1;
        // With 10 chunks and entries for 4 samples from chunk 1 and 2 samples from chunk 6, end is
        // 11 and the total is 5 × 4 + 5 × 2 = 30. An entry that starts past the last chunk is
        // clamped to end and adds nothing.
        std::uint64_t total = 0;
        for (std::size_t e = 0; e < stsc_n; ++e) {
            const std::uint64_t from = e == 0 ? 1 : std::min<std::uint64_t>(first_chunk(e), end);
            const std::uint64_t until = e + 1 < stsc_n ? std::min<std::uint64_t>(first_chunk(e + 1), end) : end;
            if (until > from) total = base::sat_add(total, base::sat_mul(until - from, std::uint64_t{per_chunk(e)}));
        }
        return total;
    }
};

// The version and flags, an entry count and room for count entries of
// entry bytes each; the entries' view, or the truncation error.
std::expected<std::pair<ByteView, std::size_t>, DemuxError> counted_table(ByteView p, std::size_t entry, std::size_t at = 4) {
    if (p.size() < at + 4) return std::unexpected(DemuxError::truncated("stbl child"));
    const std::uint64_t count = load_be32(p.data() + at);
    const std::size_t body = p.size() - at - 4;
    // Dividing the room, not multiplying the count, keeps a huge count from overflowing. Once this
    // passes, count * entry fits in the payload and the casts below lose nothing.
    if (body / entry < count) return std::unexpected(DemuxError::truncated("stbl child"));
    return std::pair{p.subspan(at + 4, static_cast<std::size_t>(count) * entry), static_cast<std::size_t>(count)};
}

std::expected<void, DemuxError> read_sgpd(ByteView p, std::unordered_map<FourCc, std::vector<Bytes>>& groups) {
    BoxReader r(p, "stbl child");
    auto fb = r.read_full_box_header();
    if (!fb) return std::unexpected(fb.error());
    auto type = r.read_fourcc();
    if (!type) return std::unexpected(type.error());
    std::uint32_t default_len = 0;
    // From version 1 on, a default length of 0 means that each entry carries its own 32-bit length
    // in front. Version 0 has no length at all, so len stays 0 below.
    if (fb->version >= 1) {
        auto d = r.read_u32();
        if (!d) return std::unexpected(d.error());
        default_len = *d;
    }
    if (fb->version >= 2)
        if (auto s = r.skip(4); !s) return s;
    auto count = r.read_u32();
    if (!count) return std::unexpected(count.error());
    std::vector<Bytes> entries;
    // The count is not compared with the payload size first, so nothing is reserved from it; the
    // entries grow as they are read.
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::uint64_t len = default_len;
        if (fb->version >= 1 && default_len == 0) {
            auto l = r.read_u32();
            if (!l) return std::unexpected(l.error());
            len = *l;
        }
        // Without a length the end of this entry cannot be found, so it takes all the remaining
        // bytes and the loop stops, whatever the count says.
        if (len == 0) {
            const ByteView rest = r.rest();
            entries.emplace_back(rest.begin(), rest.end());
            break;
        }
        auto bytes = r.read_bytes(len);
        if (!bytes) return std::unexpected(bytes.error());
        entries.emplace_back(bytes->begin(), bytes->end());
    }
    groups[*type] = std::move(entries);
    return {};
}

std::expected<void, DemuxError> read_sbgp(ByteView p, std::vector<SampleGroup>& tables) {
    // The version byte and the grouping type are read before counted_table makes its own check, so
    // their eight bytes are checked here.
    if (p.size() < 8) return std::unexpected(DemuxError::truncated("stbl child"));
    SampleGroup g;
    g.grouping_type = FourCc::from(p.data() + 4);
    // Version 1 has four more bytes between the grouping type and the entry count, which moves the
    // count from offset 8 to 12.
    auto t = counted_table(p, 8, p[0] == 1 ? 12 : 8);
    if (!t) return std::unexpected(t.error());
    g.runs.reserve(t->second);
    for (std::size_t i = 0; i < t->second; ++i)
        g.runs.emplace_back(load_be32(t->first.data() + 8 * i), load_be32(t->first.data() + 8 * i + 4));
    tables.push_back(std::move(g));
    return {};
}

// Makes one record per chunk instead of one per sample. It needs a PCM first sample entry and at
// least one stsc entry, both of which parse_stbl checks before the call.
std::expected<void, DemuxError> by_chunks(const Tables& tb, MovieTrack& track) {
    if (tb.chunk_n > max_samples_per_track) return std::unexpected(DemuxError::size_limit("chunk count"));
    const SampleEntry& entry = track.sample_entries.front();
    const PcmFormat& pcm = entry.codec.get<Codec::Pcm>()->format;
    // Bits are rounded up to whole bytes: two channels of 20 bits take 2 × 3 = 6 bytes. A constant
    // size of 2 or more replaces this result, while a size of 1 leaves the computed one in use.
    std::uint64_t frame_bytes = std::uint64_t{std::max<std::uint32_t>(pcm.channels, 1)} * ((pcm.bits_per_sample + 7u) / 8u);
    if (tb.constant_size >= 2) frame_bytes = tb.constant_size;
    // Both fields must be non-zero: the first is a divisor below, and a zero in the second would
    // give every chunk a size of 0.
    const bool packets = entry.audio && entry.audio->version == 1 && entry.audio->samples_per_packet != 0 &&
                         entry.audio->bytes_per_frame != 0;

    RunCursor stts;
    stts.start(tb.stts.data(), tb.stts_n);
    std::vector<SampleInfo> samples;
    samples.reserve(std::min<std::uint64_t>(tb.chunk_n, tb.sample_count));
    std::int64_t decode = 0;
    std::uint64_t made = 0;
    std::size_t e = 0;
    // c counts from 0 and first_chunk from 1, hence the c + 1 in the search. The entry index e
    // only moves forward, which relies on the increasing order checked in parse_stbl.
    for (std::size_t c = 0; c < tb.chunk_n && made < tb.sample_count; ++c) {
        while (e + 1 < tb.stsc_n && tb.first_chunk(e + 1) <= c + 1) ++e;
        const std::uint64_t n = std::min<std::uint64_t>(tb.per_chunk(e), tb.sample_count - made);
        if (n == 0) continue;
        const std::uint64_t duration = stts.take_sum(n);
        // With 64 samples per packet and 68 bytes per frame, a chunk of 128 samples has 2 × 68 =
        // 136 bytes. The division rounds down, so a partial packet is not counted.
        std::uint64_t size = packets ? base::sat_mul(n / entry.audio->samples_per_packet, std::uint64_t{entry.audio->bytes_per_frame})
                                     : base::sat_mul(n, frame_bytes);
        size = std::min<std::uint64_t>(size, 0xFFFFFFFFu);
        samples.push_back(SampleInfo{tb.chunk_offset(c), decode, decode, static_cast<std::uint32_t>(size),
                                     static_cast<std::uint32_t>(std::min<std::uint64_t>(duration, 0xFFFFFFFFu)),
                                     tb.desc_index(e), true});
        made += n;
        decode = base::sat_add(decode, static_cast<std::int64_t>(std::min<std::uint64_t>(duration, i64_max)));
    }
    track.samples = std::move(samples);
    track.chunk_samples = true;
    return {};
}

// Expands the tables into one record per sample. The limit is tested before the reservation, so an
// excessive count fails without allocating.
std::expected<void, DemuxError> by_samples(const Tables& tb, MovieTrack& track) {
    if (tb.sample_count > max_samples_per_track) return std::unexpected(DemuxError::size_limit("sample count"));
    const std::uint64_t count = tb.sample_count;
    std::vector<SampleInfo> samples;
    samples.reserve(std::min(count, tb.chunk_capacity()));

    RunCursor stts, ctts;
    stts.start(tb.stts.data(), tb.stts_n);
    ctts.start(tb.ctts.data(), tb.ctts_n);
    std::size_t sync_i = 0;
    std::int64_t decode = 0;
    std::uint64_t made = 0;
    std::size_t e = 0;
    for (std::size_t c = 0; c < tb.chunk_n && made < count; ++c) {
        while (e + 1 < tb.stsc_n && tb.first_chunk(e + 1) <= c + 1) ++e;
        const std::uint32_t per_chunk = tb.per_chunk(e);
        const std::uint32_t desc = tb.desc_index(e);
        // Only the chunk's start is stored in the file; each sample's position follows from the
        // sizes of those before it in the chunk.
        std::uint64_t pos = tb.chunk_offset(c);
        for (std::uint32_t k = 0; k < per_chunk && made < count; ++k) {
            const std::uint32_t size = tb.constant_size ? tb.constant_size : tb.size_at(made);
            std::uint32_t duration = 0;
            // Past the stts runs the duration stays 0, so later samples share one decode time.
            stts.next(duration);
            std::int64_t composition = decode;
            std::uint32_t off = 0;
            // The offset is read as signed for every ctts version: 0xFFFFFC00 moves composition
            // 1024 units before decode.
            if (ctts.next(off)) composition = base::sat_add(decode, std::int64_t{static_cast<std::int32_t>(off)});
            bool sync = true;
            if (tb.has_stss) {
                // Sync numbers count from 1. Because stss is sorted, sync_i never has to go back,
                // and duplicates or a 0 are stepped over.
                const std::uint64_t number = made + 1;
                while (sync_i < tb.stss.size() && tb.stss[sync_i] < number) ++sync_i;
                sync = sync_i < tb.stss.size() && tb.stss[sync_i] == number;
            }
            samples.push_back(SampleInfo{pos, decode, composition, size, duration, desc, sync});
            ++made;
            pos = base::sat_add(pos, std::uint64_t{size});
            decode = base::sat_add(decode, std::int64_t{duration});
        }
    }
    track.samples = std::move(samples);
    return {};
}

}  // namespace

std::expected<void, DemuxError> parse_stbl(ByteView payload, MovieTrack& track, bool is_quicktime,
                                           std::uint64_t file_length) {
    Tables tb;
    std::vector<SampleGroup> group_tables;
    std::unordered_map<FourCc, std::vector<Bytes>> group_descriptions;

    auto walked = for_each_child(payload, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        const FourCc t = c.box_type;
        const ByteView p = c.payload;
        if (t == FourCc("stsd")) {
            auto tab = counted_table(p, 8);
            if (!tab) return std::unexpected(tab.error());
            // Eight bytes hold the version, flags and count. The table check above asked for eight
            // more per entry, the least a box header takes; the iterator finds the real lengths.
            BoxIter it(p.subspan(8));
            for (std::size_t i = 0; i < tab->second; ++i) {
                auto next = it.next();
                if (!next) return std::unexpected(next.error());
                if (!*next) break;
                auto entry = parse_sample_entry((*next)->box_type, (*next)->payload, track.handler_type, is_quicktime);
                if (!entry) return std::unexpected(entry.error());
                track.sample_entries.push_back(std::move(*entry));
            }
        } else if (t == FourCc("stts") || t == FourCc("ctts")) {
            auto tab = counted_table(p, 8);
            if (!tab) return std::unexpected(tab.error());
            (t == FourCc("stts") ? tb.stts : tb.ctts) = tab->first;
            (t == FourCc("stts") ? tb.stts_n : tb.ctts_n) = tab->second;
        } else if (t == FourCc("stss")) {
            auto tab = counted_table(p, 4);
            if (!tab) return std::unexpected(tab.error());
            tb.stss.resize(tab->second);
            for (std::size_t i = 0; i < tab->second; ++i) tb.stss[i] = load_be32(tab->first.data() + 4 * i);
            // by_samples walks this list forward only, so an unsorted table would make it miss
            // sync samples.
            if (!std::is_sorted(tb.stss.begin(), tb.stss.end())) std::sort(tb.stss.begin(), tb.stss.end());
            tb.has_stss = true;
        } else if (t == FourCc("stsc")) {
            auto tab = counted_table(p, 12);
            if (!tab) return std::unexpected(tab.error());
            tb.stsc = tab->first;
            tb.stsc_n = tab->second;
        } else if (t == FourCc("stsz")) {
            if (p.size() < 12) return std::unexpected(DemuxError::truncated("stbl child"));
            const std::uint32_t size = load_be32(p.data() + 4);
            const std::uint64_t count = load_be32(p.data() + 8);
            if (size != 0) {
                tb.constant_size = size;
                // No size table backs the count here, so the file length bounds it: a 1000-byte
                // file with samples of 100 bytes gives at most 10.
                tb.sample_count = std::min<std::uint64_t>(count, file_length / size);
            } else {
                if ((p.size() - 12) / 4 < count) return std::unexpected(DemuxError::truncated("stbl child"));
                tb.constant_size = 0;
                tb.sample_count = count;
                tb.sizes = p.data() + 12;
                tb.size_bits = 32;
            }
        } else if (t == FourCc("stz2")) {
            if (p.size() < 12) return std::unexpected(DemuxError::truncated("stbl child"));
            const unsigned bits = p[7];
            const std::uint64_t count = load_be32(p.data() + 8);
            if (bits != 4 && bits != 8 && bits != 16)
                return std::unexpected(DemuxError::invalid(fmt::format("stz2 field size {}", bits)));
            // Rounds up to whole bytes: three 4-bit sizes need (12 + 7) / 8 = 2.
            if (p.size() - 12 < (bits * count + 7) / 8) return std::unexpected(DemuxError::truncated("stz2"));
            tb.sample_count = count;
            tb.sizes = p.data() + 12;
            tb.size_bits = bits;
        } else if (t == FourCc("stco") || t == FourCc("co64")) {
            const std::size_t w = t == FourCc("co64") ? 8 : 4;
            auto tab = counted_table(p, w);
            if (!tab) return std::unexpected(tab.error());
            tb.chunks = tab->first.data();
            tb.chunk_n = tab->second;
            tb.chunk_bytes = static_cast<unsigned>(w);
        } else if (t == FourCc("sdtp")) {
            if (p.size() < 4) return std::unexpected(DemuxError::truncated("stbl child"));
            track.sample_dependencies.assign(p.begin() + 4, p.end());
        } else if (t == FourCc("sbgp")) {
            return read_sbgp(p, group_tables);
        } else if (t == FourCc("sgpd")) {
            return read_sgpd(p, group_descriptions);
        }
        return {};
    });
    if (!walked) return std::unexpected(walked.error());

    // Joined only after the walk, since a description box may come before or after the group box
    // that uses it.
    for (SampleGroup& g : group_tables) {
        if (auto it = group_descriptions.find(g.grouping_type); it != group_descriptions.end()) {
            g.descriptions = std::move(it->second);
            group_descriptions.erase(it);
        }
        track.sample_groups.push_back(std::move(g));
    }

    // A track without samples, chunks or chunk runs is not an error; it keeps its sample entries
    // and groups and gets no sample list.
    if (tb.sample_count == 0 || tb.chunk_n == 0 || tb.stsc_n == 0) return {};
    // chunk_capacity and both chunk loops depend on this order, so it is checked before either
    // runs.
    for (std::size_t e = 0; e < tb.stsc_n; ++e) {
        const std::uint32_t first = tb.first_chunk(e);
        if ((e == 0 && first == 0) || (e > 0 && first <= tb.first_chunk(e - 1)))
            return std::unexpected(DemuxError::invalid("stsc first_chunk values are not increasing from 1"));
    }
    if (!track.sample_entries.empty() && track.sample_entries.front().codec.is<Codec::Pcm>() && tb.constant_size != 0)
        return by_chunks(tb, track);
    return by_samples(tb, track);
}

}  // namespace wavelark::video
