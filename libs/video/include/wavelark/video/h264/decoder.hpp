#pragma once
// The H.264 decoder the movie front drives: samples in decoding order in,
// pictures in output order out. NAL dispatch, picture boundaries, the
// picture driver and the decoded picture buffer with its reference lists.
//
// Threads. The entropy decoding of a picture is serial, and streams mostly
// come with one slice a picture, so a decoder of more than one thread
// decodes several pictures at a time, each on one of its threads (workers
// of a oneTBB arena of its own, and the caller's), rather than slices or
// rows. Everything that decides what a picture is
// made from stays on the caller's thread, in decoding order, before the
// picture is handed out: its slice headers, reference lists and their
// absent marks after a start point, the marking of the picture buffer after
// it, its frame and the frames it may be concealed from. A picture's frame
// publishes its rows as they are finished (deblocked), and a macroblock that
// predicts from a frame still being decoded first waits for the rows its
// motion vectors reach there, the co-located motion of direct prediction
// for its own row. What the picture is worth (intact, concealed, failed)
// depends on what its references turn out to be worth; a reference read
// before it is finished is judged once it is, and the frame lost
// macroblocks are copied from is chosen, at the first one, once every
// candidate is finished. So each picture comes out the same, bit for bit and
// word for word, whatever the timing, and as with one thread (but for the
// samples of a failed picture, which is never shown: a macroblock whose
// decode failed keeps what its storage held before, with any thread count).
//
// Pictures start in decoding order (the queue hands the oldest to whichever
// thread is free), and a picture waits only for earlier ones, so the oldest
// one running always runs on. The caller's thread is one of the threads: at
// most twice as many pictures as threads are in flight, and while it waits
// for the oldest it decodes queued ones. A picture is handed back, and its
// decode error returned, by the call that retires it, a fixed number of
// samples after its own: which call returns what depends on the stream
// alone. One thread keeps the serial path: each picture is decoded by the
// call that ends it, as is the first picture of any decoder (a keyframe
// decoded alone for a thumbnail costs no workers).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <wavelark/video/h264/frame.hpp>
#include <wavelark/video/h264/poc.hpp>
#include <wavelark/video/h264/sample_head.hpp>
#include <wavelark/video/h264/slice.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/movie.hpp>

namespace wavelark::video::h264 {

// What a picture shown from a recovery point that promises no exact match carries as its `concealed`.
inline constexpr std::string_view approximate_recovery =
    "decoded from a recovery point that promises only approximately whole pictures";

struct PictureInfo {
    std::int32_t crop_x = 0, crop_y = 0, width = 0, height = 0;
    std::uint64_t sample_index = 0;
    std::uint8_t colour_primaries = 2, transfer_characteristics = 2, matrix_coefficients = 2;
    std::uint8_t idr = 0;
    std::uint8_t video_full_range_flag = 0;
    // Why the picture is not what the stream coded (a slice lost or refused),
    // handed on with the picture so that it is never shown as a success.
    std::optional<H264Error> error;
    // Empty, or what of the picture is shown from a nearby one and why.
    std::string concealed;
    // Decoded after a start at a recovery point, before the picture that
    // point names, and not whole only for what came before the start: it is
    // whole when it is shown at or after that picture (known at output).
    bool whole_at_recovery = false;

    static PictureInfo describe(const Sps& sps, std::uint64_t sample_index, bool idr);
    static std::shared_ptr<const PictureInfo> from_sps(const Sps& sps, std::uint64_t sample_index, bool idr);
};

struct OutputFrame {
    std::shared_ptr<const FrameBuffer> frame;
    std::shared_ptr<const PictureInfo> info;
    std::int32_t poc = 0;
    // The decoder's count of samples when the frame was put in output order.
    std::uint64_t queued_at = 0;
};

enum class RefMarking : std::uint8_t { Unused = 0, ShortTerm = 1, LongTerm = 2 };

struct DpbEntry {
    std::shared_ptr<const FrameBuffer> frame;
    std::shared_ptr<const PictureInfo> info;
    std::int32_t poc = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t long_term_frame_idx = 0;
    RefMarking marking = RefMarking::Unused;
    std::uint8_t needed_for_output = 0;
    std::uint8_t non_existing = 0;
};

void prune_dpb(std::vector<DpbEntry>& entries);

class PictureQueue;

using ScaleCache = std::vector<std::pair<std::shared_ptr<const Pps>, std::shared_ptr<const DequantTables>>>;
// Drops the entries whose parameter set no slot holds any more.
void prune_scale_cache(ScaleCache& cache, std::span<const std::shared_ptr<const Pps>> held);

// Decoding began at a picture that is not an IDR one, so the pictures
// decoded before it in the stream are absent here: reference positions that
// may hold one of them are marked absent. Kept until the buffer holds as
// many reference frames as the stream keeps (then it cannot hold another).
struct StartPoint {
    std::int32_t poc = 0;  // of the picture decoding started at
    // At a recovery point, what stands in for a reference of the first
    // pictures that the buffer does not hold: a grey frame, read as absent.
    std::shared_ptr<const FrameBuffer> stand_in;
};

// Decoding began at a recovery point (a recovery point message on its first
// picture, which is no IDR one): the pictures shown from the picture the
// message names on are whole, whatever they are predicted from; those
// before it are not whole yet, and later pictures that predict from them
// still count as whole (the encoder refreshed what they read).
struct RecoveryStart {
    RecoveryPoint point;
    std::uint32_t start_frame_num = 0;
    std::uint32_t max_frame_num = 0;
    // The picture order count of the picture the point names, once it started.
    std::optional<std::int32_t> poc;
};

// The working lists of building reference lists, kept between slices.
struct RefListScratch {
    std::vector<const DpbEntry*> shorts, longs, before, after, list;
    std::vector<const DpbEntry*> init[2];
};

class Dpb {
public:
    std::vector<DpbEntry> entries;
    std::uint64_t capacity = 16;
    std::uint64_t reorder_limit = 16;

    void store_picture(const SliceHeader& first, std::shared_ptr<const FrameBuffer> frame,
                       std::shared_ptr<const PictureInfo> info, std::int32_t poc, std::uint32_t max_frame_num,
                       std::uint32_t max_num_ref_frames, std::vector<OutputFrame>& out);
    bool bump(std::vector<OutputFrame>& out);
    void sliding_window(std::uint32_t frame_num, std::uint32_t max_frame_num, std::uint32_t max_num_ref_frames);
    // Builds only the frames the sliding window can keep; the others only
    // advance frame_num and the order count state.
    void fill_frame_num_gap(std::uint32_t prev_ref_frame_num, std::uint32_t frame_num, std::uint32_t max_frame_num,
                            std::uint32_t max_num_ref_frames,
                            const std::function<DpbEntry(std::uint32_t frame_num, bool build)>& make_frame,
                            const std::function<void(std::uint32_t frame_num)>& advance);
    void flush_for_idr(bool no_output_of_prior_pics, std::vector<OutputFrame>& out);
    // With a start point, positions not certain to hold what a decoder
    // that began earlier would have there are marked absent.
    Result<std::pair<std::vector<RefPicEntry>, std::vector<RefPicEntry>>> build_ref_lists(
        const SliceHeader& h, std::int32_t poc, std::uint32_t max_frame_num, const StartPoint* start = nullptr) const;
    // The same into the caller's lists, reusing their room and the scratch's.
    Result<void> build_ref_lists_into(const SliceHeader& h, std::int32_t poc, std::uint32_t max_frame_num,
                                      RefListScratch& scratch, std::vector<RefPicEntry>& list0,
                                      std::vector<RefPicEntry>& list1, const StartPoint* start = nullptr) const;
    void remove_unused() { prune_dpb(entries); }
    std::size_t reference_count() const;

private:
    void limit_long_term(std::uint32_t max_num_ref_frames);
};

// Of a picture buffer's entries, each of them finished: the frame whose
// macroblocks stand in for lost ones of a picture with order count `poc`,
// the nearest in order count that did not fail (the later decoded on a tie),
const FrameBuffer* nearest_frame(std::span<const DpbEntry> entries, std::int32_t poc);
// and the frame decoded last that did not fail (for an IDR picture, which
// empties the buffer when it starts).
const FrameBuffer* newest_frame(std::span<const DpbEntry> entries);

class H264Decoder {
public:
    // `threads` pictures decoded at a time (1: each by the call that ends it).
    explicit H264Decoder(std::uint64_t margin = 1, unsigned threads = 1);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;
    static Result<std::unique_ptr<H264Decoder>> from_avcc(std::span<const std::uint8_t> avcc, unsigned threads = 1);
    unsigned threads() const { return threads_; }
    Result<void> parse_avcc(std::span<const std::uint8_t> avcc);
    Result<std::vector<DecodedPicture>> decode_sample(std::span<const std::uint8_t> sample, std::uint64_t sample_index);
    // The same, the ready pictures appended to `out`: a caller that keeps
    // the list and recycles what it is done with decodes without allocating.
    Result<void> decode_sample_into(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                    std::vector<DecodedPicture>& out);
    // The same for the movie front, so that what a call says and returns
    // depends on the stream alone, never on the thread count: it fails for
    // the sample's own data only (its NAL units, or a picture it began that
    // never got its first slice), a picture's decode failure coming out with
    // the picture; and each picture is handed back `hand_back_lag` samples
    // after the one that put it in output order (or by `flush`), waited for
    // if it is still being decoded.
    Result<void> decode_own_sample_into(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                        std::vector<DecodedPicture>& out);
    // Twice the movie front's most threads: a picture is seldom still being
    // decoded that late, so the threads keep going meanwhile.
    static constexpr std::uint64_t hand_back_lag = 8;
    // With a picture of that sample index put in output order and not handed
    // back yet, it and the pictures before it, appended (waited for).
    void take_queued_through(std::uint64_t sample_index, std::vector<DecodedPicture>& out);
    std::vector<DecodedPicture> flush();
    // Hands a picture's planes back for the next pictures of the same size
    // (a few are kept; the rest are freed).
    void recycle(DecodedPicture&& picture);

    Result<void> decode_nal(std::span<const std::uint8_t> nal, std::uint64_t sample_index);
    void decode_picture();
    std::optional<H264Error> take_error();
    // Why the stream cannot be decoded, decided from its sequence parameter
    // sets: the first one's refusal when none of those held is decodable.
    std::optional<H264Error> refusal() const;

    const Dpb& dpb() const { return dpb_; }

    struct SliceJob {
        SliceHeader header;
        std::vector<std::uint8_t> rbsp;
        std::vector<RefPicEntry> list0, list1;
        std::shared_ptr<const DequantTables> dequant;
    };
    struct PictureJob;

private:
    // Kept between pictures, as are the slice jobs, so that their lists keep their room.
    struct CurrentPicture {
        SliceHeader first;
        std::size_t slice_count = 0;
        std::shared_ptr<FrameBuffer> frame;
        std::shared_ptr<const Sps> sps;
        PicOrderCnt poc;
        std::int32_t pic_order_cnt = 0;
        std::uint64_t sample_index = 0;
        bool idr = false;
        // A slice starting at macroblock 0 is queued; until then one may still
        // come, as slices may arrive in any order.
        bool has_first_mb = false;
        // Started by a slice past macroblock 0 before any picture was.
        bool unanchored = false;
        std::optional<H264Error> error;
        // An IDR picture empties the buffer when it starts: the frames to
        // conceal its lost macroblocks from are kept from before.
        std::vector<DpbEntry> conceal_before_idr;
    };

    // A frame of the given size: one that nothing holds any more, or a new one.
    std::shared_ptr<FrameBuffer> acquire_frame(std::uint64_t width_mbs, std::uint64_t height_mbs, std::int32_t poc);
    void start_picture(const SliceHeader& h, std::shared_ptr<const Sps> sps, std::uint64_t sample_index);
    std::shared_ptr<const DequantTables> dequant_tables(const std::shared_ptr<const Pps>& pps);
    DecodedPicture to_output(const OutputFrame& f);
    // How many handed-back planes are kept for later pictures.
    std::size_t spare_target() const;
    void prime_spare_planes(const FrameBuffer& frame);
    // A description nothing else holds any more, refilled, or a new one.
    std::shared_ptr<PictureInfo> picture_info(const Sps& sps, std::uint64_t sample_index, bool idr);
    // Forgets a picture started by a slice past macroblock 0 whose first
    // slice never came, as if no picture had been started.
    void drop_unanchored_picture();
    Result<void> decode_slice(std::span<const std::uint8_t> nal, std::uint8_t ref_idc, std::uint8_t type,
                              std::uint64_t sample_index);
    Result<void> decode_sample_reporting(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                         std::vector<DecodedPicture>& out, bool own);
    // Puts frames in output order, noting when.
    void queue_output(std::vector<OutputFrame>& frames);
    // Hands the finished current picture to a worker (with one thread,
    // decodes it here and retires it).
    void hand_out(std::unique_ptr<PictureJob> job);
    // Waits for the oldest picture in flight and takes its error and its
    // working state back.
    void retire_oldest();
    bool in_flight(const FrameBuffer& frame) const;
    // As many pictures queued as running: a thread that finishes one finds
    // the next while the caller's thread decodes one of its own.
    std::size_t max_in_flight() const { return threads_ <= 1 ? 1 : 2 * std::size_t{threads_}; }
    // Until the frame is finished, also where it is a picture in flight.
    void await_frame(const FrameBuffer& frame);

    std::uint32_t length_size_ = 0;  // 0: Annex B
    ParameterSetContext params_;
    Dpb dpb_;
    ScaleCache dequant_cache_;
    std::vector<OutputFrame> output_;
    CurrentPicture current_;
    bool has_current_ = false;
    std::vector<SliceJob> jobs_;
    RefListScratch ref_scratch_;
    NalUnits nals_;
    std::vector<std::uint8_t> rbsp_;
    std::size_t rbsp_room_ = 0;
    SliceHeader header_;
    PredWeightTable weight_room_, first_weight_room_;
    std::vector<OutputFrame> bumped_;
    std::vector<std::shared_ptr<PictureInfo>> infos_;
    PrevPicOrderState prev_poc_;
    std::shared_ptr<const Sps> active_sps_;
    std::optional<StartPoint> start_;
    // The recovery point message of the sample being decoded, if any.
    std::optional<RecoveryPoint> sei_recovery_;
    std::optional<RecoveryStart> recovery_;
    bool active_sps_before_ = false;
    std::uint64_t margin_ = 3;
    std::uint32_t prev_ref_frame_num_ = 0;
    std::uint32_t decode_order_ = 0;
    std::uint64_t samples_ = 0;
    std::vector<std::unique_ptr<PictureDecodeState>> pool_;
    std::vector<std::shared_ptr<FrameBuffer>> frames_;
    std::optional<H264Error> deferred_;
    // Why the present sample's unanchored picture was dropped.
    std::optional<H264Error> dropped_;
    std::vector<CroppedPlanes> spare_planes_;
    unsigned threads_ = 1;
    // Pictures handed out and not retired, in decoding order (a handful: a
    // list that keeps its room rather than a deque that allocates as it
    // moves); jobs retired, for reuse.
    std::vector<std::unique_ptr<PictureJob>> in_flight_;
    std::vector<std::unique_ptr<PictureJob>> spare_jobs_;
    // Made with the first picture handed to a worker.
    std::unique_ptr<PictureQueue> queue_;
};

// The movie front's way to make decoders, of `threads` threads each.
H264DecoderFactory h264_decoder_factory(unsigned threads = 1);

}  // namespace wavelark::video::h264
