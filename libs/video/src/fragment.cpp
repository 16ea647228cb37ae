// Movie fragment boxes: each track fragment appends its runs' samples to the
// matching track; the data cursor and the next decode times carry over.

#include <wavelark/video/demux.hpp>

#include <algorithm>

#include <wavelark/base/numeric.hpp>

namespace wavelark::video {
namespace {

// Bits of the 24-bit flags in tfhd. All but tfhd_base_is_moof announce an optional field; that one
// carries no data and just changes where offsets count from.
constexpr std::uint32_t tfhd_base_offset = 0x000001;
constexpr std::uint32_t tfhd_description = 0x000002;
constexpr std::uint32_t tfhd_duration = 0x000008;
constexpr std::uint32_t tfhd_size = 0x000010;
constexpr std::uint32_t tfhd_flags = 0x000020;
constexpr std::uint32_t tfhd_base_is_moof = 0x020000;
// The first two announce words that occur once, ahead of the samples; the four from 0x100 up
// announce one word per sample.
constexpr std::uint32_t trun_data_offset = 0x000001;
constexpr std::uint32_t trun_first_flags = 0x000004;
constexpr std::uint32_t trun_duration = 0x000100;
constexpr std::uint32_t trun_size = 0x000200;
constexpr std::uint32_t trun_flags = 0x000400;
constexpr std::uint32_t trun_composition = 0x000800;
// Tested in a sample's own 32-bit flags, not in a box's flags: set means the sample is not a sync
// sample.
constexpr std::uint32_t sample_non_sync = 0x00010000;

std::expected<void, DemuxError> read_traf(ByteView traf, std::uint64_t fragment_offset, std::uint64_t& cursor,
                                          std::vector<MovieTrack>& tracks, const TrackDefaultsMap& defaults,
                                          std::vector<std::int64_t>& next_decode, std::uint64_t file_length) {
    std::optional<ByteView> tfhd, tfdt;
    std::vector<ByteView> truns;
    // The children are gathered before any is read, so tfhd and tfdt apply to the runs wherever
    // they stand in the box. Of a repeated tfhd or tfdt the last one counts; runs keep their
    // order.
    auto walked = for_each_child(traf, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        if (c.box_type == FourCc("tfhd")) tfhd = c.payload;
        else if (c.box_type == FourCc("tfdt")) tfdt = c.payload;
        else if (c.box_type == FourCc("trun")) truns.push_back(c.payload);
        return {};
    });
    if (!walked) return walked;
    if (!tfhd) return std::unexpected(DemuxError::invalid("traf without tfhd"));

    const ByteView h = *tfhd;
    if (h.size() < 8) return std::unexpected(DemuxError::truncated("tfhd"));
    const std::uint32_t hflags = (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    const std::uint32_t track_id = load_be32(h.data() + 4);
    std::size_t ti = 0;
    while (ti < tracks.size() && tracks[ti].track_id != track_id) ++ti;
    // Leaving here keeps cursor as the traf before left it.
    if (ti == tracks.size()) return {};  // a fragment of a track we do not know
    MovieTrack& track = tracks[ti];

    // A copy, so what tfhd overrides holds for this traf alone and the map keeps the movie's
    // defaults.
    TrackDefaults d;
    if (auto it = defaults.find(track_id); it != defaults.end()) d = it->second;
    BoxReader hr(h, "tfhd");
    (void)hr.skip(8);
    std::uint64_t base;
    bool have_base = false;
    if (hflags & tfhd_base_offset) {
        auto v = hr.read_u64();
        if (!v) return std::unexpected(v.error());
        base = *v;
        have_base = true;
    }
    // The list follows the order of the fields in the box, since the reader goes forward: with
    // flags 0x18 the first word is the duration and the second the size. An absent field leaves
    // its default in place.
    for (auto [flag, field] : {std::pair{tfhd_description, &d.default_sample_description_index},
                               std::pair{tfhd_duration, &d.default_sample_duration},
                               std::pair{tfhd_size, &d.default_sample_size},
                               std::pair{tfhd_flags, &d.default_sample_flags}}) {
        if (!(hflags & flag)) continue;
        auto v = hr.read_u32();
        if (!v) return std::unexpected(v.error());
        *field = *v;
    }
    // An explicit offset wins, then the start of the fragment; with neither, the data goes on from
    // the cursor, which is the fragment's start until a traf has moved it.
    if (!have_base) base = (hflags & tfhd_base_is_moof) ? fragment_offset : cursor;

    // A tfdt replaces the time carried over from earlier fragments; without one the track goes on
    // where its last sample ended.
    if (tfdt) {
        const ByteView t = *tfdt;
        if (!t.empty() && t[0] == 1) {
            if (t.size() < 12) return std::unexpected(DemuxError::truncated("tfdt"));
            const std::uint64_t v = load_be64(t.data() + 4);
            // Version 1 times are unsigned 64-bit, so those above the signed range are held at its
            // top.
            next_decode[ti] = v > static_cast<std::uint64_t>(base::i64_max) ? base::i64_max : static_cast<std::int64_t>(v);
        } else {
            if (t.size() < 8) return std::unexpected(DemuxError::truncated("tfdt"));
            next_decode[ti] = load_be32(t.data() + 4);
        }
    }

    cursor = base;
    for (ByteView run : truns) {
        if (run.size() < 8) return std::unexpected(DemuxError::truncated("trun"));
        const std::uint8_t version = run[0];
        const std::uint32_t flags = (std::uint32_t{run[1]} << 16) | (std::uint32_t{run[2]} << 8) | run[3];
        const std::uint64_t count = load_be32(run.data() + 4);
        const bool has_duration = flags & trun_duration, has_size = flags & trun_size, has_flags = flags & trun_flags,
                   has_composition = flags & trun_composition;
        // Four-byte words per sample. The count is checked against them before room is reserved: a
        // 32-byte run with two fields has 24 / 8 = 3 samples, and a count of 4 is refused.
        const std::uint64_t fields = std::uint64_t{has_duration} + has_size + has_flags + has_composition;
        if (fields > 0) {
            if ((run.size() - 8) / (fields * 4) < count) return std::unexpected(DemuxError::truncated("trun"));
        } else if (count > 0 && file_length / std::max<std::uint64_t>(d.default_sample_size, 1) < count) {
            // With no words per sample the payload cannot bound the count, so the file's length
            // does: 1000 bytes at a default size of 100 allow 10 samples. A default size of 0 is
            // counted as 1, which also avoids dividing by zero.
            return std::unexpected(DemuxError::size_limit("trun sample count"));
        }
        if (track.samples.size() + count > max_samples_per_track)
            return std::unexpected(DemuxError::size_limit("sample count"));

        BoxReader r(run, "trun");
        (void)r.skip(8);
        if (flags & trun_data_offset) {
            auto v = r.read_u32();
            if (!v) return std::unexpected(v.error());
            // The offset is signed and counts from base, not from the end of the run before. Sign
            // extension and unsigned wrapping make 0xFFFFFFF0 step back 16 bytes.
            cursor = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(*v)));
        }
        std::optional<std::uint32_t> first_flags;
        if (flags & trun_first_flags) {
            auto v = r.read_u32();
            if (!v) return std::unexpected(v.error());
            first_flags = *v;
        }
        // The fields were counted against the payload, but the optional
        // words before them were not: read each one checked.
        // Room for the run, growing geometrically: an exact reserve per run
        // would copy the whole list once per fragment.
        if (const std::size_t need = track.samples.size() + count; need > track.samples.capacity())
            track.samples.reserve(std::max<std::size_t>(need, track.samples.capacity() * 2));
        // A reference into the caller's list, so the time runs on through later runs and
        // fragments.
        std::int64_t& decode = next_decode[ti];
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t duration = d.default_sample_duration, size = d.default_sample_size,
                          sflags = d.default_sample_flags, comp = 0;
            for (auto [present, field] : {std::pair{has_duration, &duration}, std::pair{has_size, &size},
                                          std::pair{has_flags, &sflags}, std::pair{has_composition, &comp}}) {
                if (!present) continue;
                auto v = r.read_u32();
                if (!v) return std::unexpected(v.error());
                *field = *v;
            }
            // The first sample's special flags win even over flags given per sample.
            if (i == 0 && first_flags) sflags = *first_flags;
            // Version 0 offsets are unsigned, later ones signed: 0xFFFFFC00 is -1024 in version 1
            // but 4294966272 in version 0.
            const std::int64_t offset = version >= 1 ? std::int64_t{static_cast<std::int32_t>(comp)} : std::int64_t{comp};
            track.samples.push_back(SampleInfo{cursor, decode, base::sat_add(decode, offset), size, duration,
                                               d.default_sample_description_index, (sflags & sample_non_sync) == 0});
            // Both sums saturate, so extreme durations or sizes stick at the limit and do not wrap
            // to small values.
            decode = base::sat_add(decode, std::int64_t{duration});
            cursor = base::sat_add(cursor, std::uint64_t{size});
        }
    }
    return {};
}

}  // namespace

std::expected<void, DemuxError> parse_moof(std::uint64_t fragment_offset, ByteView payload,
                                           std::vector<MovieTrack>& tracks, const TrackDefaultsMap& defaults,
                                           std::vector<std::int64_t>& next_decode_times,
                                           std::uint64_t file_length) {
    // Entries match tracks by index. New ones start at 0, and those already there keep the time
    // reached in earlier fragments.
    if (next_decode_times.size() < tracks.size()) next_decode_times.resize(tracks.size(), 0);
    std::uint64_t cursor = fragment_offset;
    return for_each_child(payload, [&](const ChildBox& c) -> std::expected<void, DemuxError> {
        if (c.box_type != FourCc("traf")) return {};
        return read_traf(c.payload, fragment_offset, cursor, tracks, defaults, next_decode_times, file_length);
    });
}

}  // namespace wavelark::video
