#pragma once
// The MP4 / QuickTime demuxer. demux_movie reads the top-level box headers
// through the byte source (at most 32 bytes each, never the media data), holds
// only the file type, movie and fragment boxes in memory, and walks every
// nested level in place with the reader of its parent box, so the depth is
// fixed by the box hierarchy. The result names every sample by offset and
// size; the movie front reads sample bytes through the same source.
//
// Every count and offset from the file is checked before it is used or sized
// into an allocation: at most 67,108,864 samples per track, a movie or
// fragment box of at most 1 GiB, a file type box of at most 64 KiB.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wavelark/video/box.hpp>
#include <wavelark/video/sample_entry.hpp>
#include <wavelark/video/source.hpp>

namespace wavelark::video {

inline constexpr std::uint64_t max_samples_per_track = 67'108'864;
inline constexpr std::uint64_t max_ftyp_payload = 65'536;
inline constexpr std::uint64_t max_moov_payload = 1'073'741'824;

enum class MediaKind { Video, Audio, Timecode, Text, Other };
MediaKind media_kind_for(FourCc handler_type);

struct SampleInfo {
    std::uint64_t offset = 0;
    std::int64_t decode_time = 0;
    std::int64_t composition_time = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::uint32_t description_index = 0;
    bool is_sync = false;
    friend bool operator==(const SampleInfo&, const SampleInfo&) = default;
};

struct EditListEntry {
    std::uint64_t segment_duration = 0;
    std::int64_t media_time = 0;
    std::uint32_t media_rate = 0;
    friend bool operator==(const EditListEntry&, const EditListEntry&) = default;
};

struct TrackReference {
    FourCc reference_type;
    std::vector<std::uint32_t> track_ids;
};

struct SampleGroup {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // sample count, description index
    std::vector<Bytes> descriptions;
    FourCc grouping_type;
};

struct MetadataItem {
    std::string key;
    std::string value;
    friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

struct MovieTrack {
    std::string handler_name;
    std::string language = "und";
    std::vector<SampleEntry> sample_entries;
    std::vector<SampleInfo> samples;
    std::vector<EditListEntry> edits;
    std::vector<TrackReference> references;
    Bytes sample_dependencies;
    std::vector<SampleGroup> sample_groups;
    std::vector<std::uint32_t> sync_samples;
    std::vector<std::uint32_t> presentation_order;
    std::uint64_t duration = 0;
    std::uint64_t header_duration = 0;
    std::int64_t edit_offset = 0;
    std::uint32_t track_id = 0;
    FourCc handler_type;
    std::uint32_t timescale = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::int32_t, 9> matrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    std::int16_t alternate_group = 0;
    std::int16_t volume = 0;
    bool enabled = true;
    bool chunk_samples = false;
    MediaKind kind = MediaKind::Other;

    // The greatest sync sample at or before index; 0 when there is none.
    std::uint32_t sync_sample_at_or_before(std::uint32_t index) const;
};

struct DemuxedMovie {
    std::vector<FourCc> compatible_brands;
    std::vector<MovieTrack> tracks;
    std::vector<MetadataItem> metadata;
    std::uint64_t duration = 0;
    std::uint64_t moov_offset = 0;
    std::uint64_t fragment_count = 0;
    FourCc major_brand;
    std::uint32_t minor_version = 0;
    std::uint32_t timescale = 0;
    bool is_quicktime = false;
    bool fragmented = false;
};

struct TrackDefaults {
    std::uint32_t default_sample_description_index = 0;
    std::uint32_t default_sample_duration = 0;
    std::uint32_t default_sample_size = 0;
    std::uint32_t default_sample_flags = 0;
};
using TrackDefaultsMap = std::unordered_map<std::uint32_t, TrackDefaults>;

std::expected<DemuxedMovie, DemuxError> demux_movie(std::shared_ptr<const ByteSource> source);

// The movie values that a track box needs.
struct MovieContext {
    std::uint32_t timescale = 0;
    bool is_quicktime = false;
};
std::expected<MovieTrack, DemuxError> parse_trak(ByteView payload, const MovieContext& movie,
                                                 std::uint64_t file_length);
void build_sample_indices(MovieTrack& track);
std::expected<void, DemuxError> parse_stbl(ByteView payload, MovieTrack& track, bool is_quicktime,
                                           std::uint64_t file_length);
std::expected<void, DemuxError> parse_moof(std::uint64_t fragment_offset, ByteView payload,
                                           std::vector<MovieTrack>& tracks, const TrackDefaultsMap& defaults,
                                           std::vector<std::int64_t>& next_decode_times,
                                           std::uint64_t file_length);
void parse_meta(ByteView payload, std::vector<MetadataItem>& metadata);
void parse_udta(ByteView payload, std::vector<MetadataItem>& metadata);

// The text of a language code of a media header ("eng", "und", ...).
std::string language_from_code(std::uint16_t code);
// What a track's first media edit shows, in the track's units of
// presentation time (composition time + offset): from `start`, before `end`
// when the edit gives one. Without a media edit, everything from 0.
struct EditWindow {
    std::int64_t offset = 0;
    std::int64_t start = 0;
    std::optional<std::int64_t> end;
    // More edits that show media follow the one taken (a movie cut into
    // pieces by reference): only the first is followed.
    bool later_edits = false;
};
EditWindow compute_edit_window(const std::vector<EditListEntry>& edits, std::uint32_t track_timescale,
                               std::uint32_t movie_timescale);
// The edit offset of a track: where its composition times sit on the movie's line.
std::int64_t compute_edit_offset(const std::vector<EditListEntry>& edits, std::uint32_t track_timescale,
                                 std::uint32_t movie_timescale);

}  // namespace wavelark::video
