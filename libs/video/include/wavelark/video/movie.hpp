#pragma once
// The movie front: the one way the rest of the system reads pictures.
//
// `Movie::open` demuxes a shared byte source, picks the picture track and its
// codec and describes the movie. Two kinds of request follow, each needing
// exclusive access (a Movie belongs to one thread at a time):
//   - `picture_at_index`: the exact picture at a display position, full size.
//     For H.264 one decoder keeps running between calls, fed in decoding
//     order, and pictures decoded ahead wait (at most 32) until asked for.
//   - `picture_at`: a thumbnail at a time. For H.264 it shows the keyframe at
//     or before the time, decoded alone by a fresh decoder.
// ProRes and Motion JPEG pictures are intra coded, so any picture costs one
// sample. Pictures are immutable and shared; the last 12 full-size pictures
// and 256 thumbnails are kept, least recently used dropped first.
//
// The movie is what its picture track's edit list shows: the pictures before
// the edit's start (a movie cut without re-encoding keeps them back to a
// keyframe) are decoded, as later ones are predicted from them, but neither
// counted nor shown, and the duration ends with the edit. Pictures and the
// size come turned as the track's matrix turns them (quarter turns, as a
// phone stores portrait video); a matrix that does more is said, not applied.
//
// H.264 decoding starts at an IDR or intra picture, or at a recovery point:
// a sync sample whose picture is predicted from others but carries a
// recovery point message (the P pictures that begin the waves of a periodic
// intra refresh), whose pictures are whole from a later one it names. A
// picture is decoded from the latest such entry point whose pictures are
// whole by then, so a seek decodes at most the pictures from a recovery
// point to the one it names and those between two recovery points, not the
// movie up to it; a sync sample that is no entry point (every sample of a
// track without a sync sample table) is passed over. A picture before the
// first one any entry point makes whole (a movie cut at a recovery point)
// is said to be not whole yet. Thumbnails show intra pictures, and where
// none comes before the time, the first whole picture of a recovery point.
// Which picture comes out, and the reason given for one that fails, depend
// only on the stream and the requests, never on the decoder's thread count.
//
// A movie whose container shows the samples in decoding order while the
// stream's pictures come out of the decoder in another (a raw stream with B
// pictures copied into a movie, which gives no composition offsets) shows
// them as players do: in the stream's order, each at the time of its place
// in the container's. The edit list still takes in the samples whose own
// times it covers. Where the container reorders the samples, its order is
// the muxer's word for the stream's and is kept.
//
// H.264 decoding comes through `H264DecoderFactory`; a movie opened without
// one describes its H.264 track but refuses its pictures.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "wavelark/video/demux.hpp"
#include "wavelark/video/errors.hpp"
#include "wavelark/video/jpeg.hpp"
#include "wavelark/video/picture.hpp"
#include "wavelark/video/source.hpp"

namespace wavelark::video {

namespace h264 {
class SampleHeadReader;
}

inline constexpr std::uint64_t max_picture_pixels = 67'108'864;
inline constexpr std::uint64_t max_sample_bytes = 268'435'456;

inline constexpr std::string_view transform_not_applied = "the movie's transform is not applied";
inline constexpr std::string_view later_edits_not_followed =
    "only the first of the movie's edits is followed, so its later pictures are not where the movie shows them";

struct MovieInfo {
    std::string codec;
    std::string codec_detail;
    double pixel_aspect = 1.0;
    double duration = 0.0;
    double frame_rate = 0.0;
    std::uint64_t frame_count = 0;  // the pictures the edit list shows
    // As shown: the coded size turned by `quarter_turns`.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool decodable = false;
    bool has_audio = false;
    bool quicktime = false;
    // Clockwise quarter turns (0 to 3) that the track's matrix shows the
    // pictures at; the pictures, the size and the pixel aspect are turned already.
    std::uint8_t quarter_turns = 0;
    // The matrix also mirrors, scales or shears the pictures, which is not
    // applied (`transform_not_applied`).
    bool transform_ignored = false;
    // The edit list cuts the pictures into several pieces; only the first is
    // followed (`later_edits_not_followed`).
    bool later_edits_ignored = false;
};

// The samples of one plane, read like a vector of bytes: its own, or shared
// with the decoder's frame of a picture that later pictures still predict
// from (the decoder writes that frame no more, and cannot reuse it while
// any plane shares it), so such a picture is handed out without a copy.
class PlaneBytes {
public:
    PlaneBytes() = default;
    PlaneBytes(std::vector<std::uint8_t> bytes) : own_(std::move(bytes)) {}
    PlaneBytes& operator=(std::vector<std::uint8_t> bytes) {
        own_ = std::move(bytes);
        shared_ = {};
        keep_.reset();
        return *this;
    }
    // Bytes that `keep` holds unchanged for as long as it lives.
    static PlaneBytes shared(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep) {
        PlaneBytes p;
        p.shared_ = bytes;
        p.keep_ = std::move(keep);
        return p;
    }

    const std::uint8_t* data() const { return keep_ ? shared_.data() : own_.data(); }
    std::size_t size() const { return keep_ ? shared_.size() : own_.size(); }
    bool empty() const { return size() == 0; }
    const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    operator std::span<const std::uint8_t>() const { return {data(), size()}; }
    operator std::vector<std::uint8_t>() const { return {begin(), end()}; }
    void assign(std::size_t n, std::uint8_t value) { *this = std::vector<std::uint8_t>(n, value); }
    bool is_shared() const { return keep_ != nullptr; }
    // The storage of owned bytes, for a later picture (empty when shared);
    // this is left empty.
    std::vector<std::uint8_t> release() {
        shared_ = {};
        keep_.reset();
        return std::move(own_);
    }

    friend bool operator==(const PlaneBytes& a, const PlaneBytes& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<std::uint8_t> own_;
    std::span<const std::uint8_t> shared_;
    std::shared_ptr<const void> keep_;
};

// A picture as an H.264 decoder hands it out: 8-bit 4:2:0 planes with the
// colour description of its stream and the tag of the sample it came from.
struct DecodedPicture {
    std::uint64_t tag = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PlaneBytes luma;
    PlaneBytes cb;
    PlaneBytes cr;
    std::size_t luma_stride = 0;
    std::size_t chroma_stride = 0;
    std::uint8_t matrix_coefficients = 2;
    bool full_range = false;
    // Empty, or why the picture is not what the stream coded (then it is never shown).
    std::string error;
    // Empty, or what of it is shown from a nearby picture (then it is shown, saying so).
    std::string concealed;
};

// What the movie front needs of an H.264 decoder.
class H264Decoding {
public:
    virtual ~H264Decoding() = default;
    // Decodes one sample; returns the pictures that became ready, in output
    // order. What a call fails with and returns depends on the stream and
    // the calls alone, whatever the decoder's threads: it fails for the
    // sample's own data (a picture that cannot be decoded comes out with its
    // `error`), and hands each picture back a fixed number of samples after
    // the one that made it ready.
    virtual std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t> sample,
                                                                                  std::uint64_t tag) = 0;
    // The pictures still held, in output order.
    virtual std::vector<DecodedPicture> flush() = 0;
    // When the picture tagged `tag` is ready but not handed back yet: it and
    // those before it in output order, at once (waited for if still being
    // decoded). Nothing otherwise.
    virtual std::vector<DecodedPicture> take_through(std::uint64_t /*tag*/) { return {}; }
    // Takes back a picture the caller is done with, its planes for later pictures.
    virtual void recycle(DecodedPicture&&) {}
};

// Makes a decoder from an avcC record, or says why it cannot.
using H264DecoderFactory =
    std::function<std::expected<std::unique_ptr<H264Decoding>, std::string>(std::span<const std::uint8_t> avcc)>;

struct PictureCodec {
    struct H264 { Bytes avcc; };
    struct ProRes {};
    struct MotionJpeg {};
    struct Unsupported { std::string message; };
    std::variant<H264, ProRes, MotionJpeg, Unsupported> value = Unsupported{};
};

using PictureRef = std::shared_ptr<const Picture>;

class Movie {
public:
    static std::expected<Movie, MovieError> open(std::shared_ptr<const ByteSource> source,
                                                 H264DecoderFactory h264 = {});

    const MovieInfo& info() const { return info_; }
    const PictureCodec& codec() const { return codec_; }
    std::uint64_t decode_count() const { return decode_count_; }

    std::uint64_t display_index_at(double seconds) const;
    std::expected<PictureRef, MovieError> picture_at_index(std::uint64_t display_index);
    std::expected<PictureRef, MovieError> picture_at(double seconds, std::uint32_t target_height);
    std::expected<Bytes, MovieError> read_sample(std::uint64_t sample_index) const;

private:
    Movie() = default;

    const MovieTrack& track() const { return demuxed_.tracks[track_index_]; }
    // The display position (among all the track's samples, shown or not) at a
    // time: always one of the pictures shown, the first before they start.
    std::uint64_t position_at(double seconds) const;
    // Where H.264 decoding can start, by the place of a sync sample in the
    // track's list: read once, and for a recovery point the display position
    // from which its pictures are whole once looked for.
    struct EntryPoint {
        enum class Kind : std::uint8_t { Unread, Intra, Recovery, None };
        Kind kind = Kind::Unread;
        std::optional<std::uint64_t> whole_from;
    };
    static constexpr std::uint64_t never_whole = ~std::uint64_t{0};
    EntryPoint::Kind entry_kind(std::size_t k);
    // The display position from which the pictures of entry point `k` are
    // whole; `never_whole` when the track ends first.
    std::uint64_t whole_from(std::size_t k);
    // The latest entry point (an intra one only, or any) at or before the sample.
    std::optional<std::size_t> entry_at_or_before(std::uint64_t sample, bool intra_only);
    // The sample to decode display position `display` from: the latest entry
    // point at or before its sample whose pictures are whole by then. None
    // when there is none; `earliest` then gets where the recovery points
    // passed over make pictures whole first.
    std::optional<std::uint64_t> h264_start_for(std::uint64_t display, std::uint64_t* earliest = nullptr);
    // The thumbnail of a time before any intra picture: the sample to decode
    // from and the display position of the first whole picture of a
    // recovery point (the latest one whole by `display`, else the first).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> recovery_thumbnail(std::uint64_t display);
    // With `reach`, a Motion JPEG picture may come out reduced (at least the
    // size `reach` gives for the full one); `full_size` then gets the full size.
    std::expected<PictureRef, MovieError> decode_intra_sample(std::uint64_t sample, std::uint64_t display,
                                                              const JpegReach& reach = {},
                                                              std::pair<std::uint32_t, std::uint32_t>* full_size = nullptr);
    // With a fresh decoder, the picture at display position `display`,
    // decoding from sample `first` through the picture's own.
    std::expected<PictureRef, MovieError> decode_h264_from(std::uint64_t first, std::uint64_t display);
    std::optional<PictureRef> recent_picture(std::uint64_t display);
    void store_recent(std::uint64_t display, PictureRef picture);
    double time_of(std::uint64_t display) const;
    PictureRef convert(const DecodedPicture& decoded, std::uint64_t display) const;
    // A decoded picture's pixels as shown: turned by the track's matrix.
    void turn(Picture& picture) const;
    std::uint64_t shown_index(std::uint64_t display) const { return display - shown_begin_; }

    std::expected<void, MovieError> restart_h264(std::uint64_t sync_sample);
    // Once, before the first H.264 picture: where the container keeps the
    // decoding order and the stream's output order differs, the display
    // positions follow the stream (see the top of this file).
    void follow_stream_order();
    // The sample's parameter sets and first slice, that slice cut to its
    // first bytes: enough for its slice header, without the picture's data.
    struct SampleHeadBytes {
        Bytes bytes;
        bool cut = false;  // the slice goes on past them
    };
    std::optional<SampleHeadBytes> read_sample_head(std::uint64_t sample, std::uint32_t length_size) const;
    // The tag a sample's picture is decoded with: its place in the order the
    // decoder outputs pictures, which is its display position unless the
    // stream's order was followed.
    std::uint64_t tag_of(std::uint64_t sample) const {
        return output_rank_.empty() ? display_rank_[sample] : output_rank_[sample];
    }

    MovieInfo info_;
    std::shared_ptr<const ByteSource> source_;
    DemuxedMovie demuxed_;
    std::size_t track_index_ = 0;
    PictureCodec codec_;
    H264DecoderFactory h264_factory_;
    // The decoder made at open to judge the stream, kept for the first run.
    std::unique_ptr<H264Decoding> h264_spare_;
    // Of every sample of the track, shown or not; the shown ones are the
    // display positions from `shown_begin_` on, `info_.frame_count` of them.
    std::vector<std::uint64_t> display_order_;
    std::vector<std::uint64_t> display_rank_;
    std::vector<double> display_times_;
    std::uint64_t shown_begin_ = 0;
    // Of each sample, its place in the stream's output order, where that
    // order was followed (empty otherwise).
    std::vector<std::uint64_t> output_rank_;
    bool stream_order_checked_ = false;
    std::vector<EntryPoint> entries_;
    // Of each sync sample (by its place in the track's list), the place of
    // the intra entry point (of any entry point) at or before it: `no_entry`
    // when there is none, `entry_unknown` until asked.
    static constexpr std::int64_t entry_unknown = -2, no_entry = -1;
    std::vector<std::int64_t> intra_entries_, any_entries_;
    // What the H.264 samples hold, from their headers.
    std::shared_ptr<h264::SampleHeadReader> heads_;

    struct H264Playback {
        std::unique_ptr<H264Decoding> decoder;
        std::optional<std::uint64_t> next_sample;
        // The latest tag out, and the pictures waiting, by tag (`tag_of`).
        std::optional<std::uint64_t> last_output;
        std::map<std::uint64_t, DecodedPicture> pending;
        // The first failure of the present run of failures (samples that
        // cannot be read or decoded, pictures that come out failed), until a
        // picture comes out whole. The later ones follow from what it lost
        // (a keyframe's first slice, and then every picture predicted from
        // it), so they are said in its words.
        std::optional<std::string> failing;
    };
    H264Playback h264_;
    std::deque<std::pair<std::uint64_t, PictureRef>> recent_;
    std::deque<std::tuple<std::uint64_t, std::uint32_t, PictureRef>> thumbnails_;
    std::uint64_t decode_count_ = 0;
};

// The sample's bytes through the source, with every range checked.
std::expected<Bytes, DemuxError> read_sample_bytes(const std::vector<MovieTrack>& tracks, const ByteSource& source,
                                                   std::size_t track_index, std::uint64_t sample_index);

}  // namespace wavelark::video
