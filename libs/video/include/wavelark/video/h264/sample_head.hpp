#pragma once
// What an H.264 sample holds, read from its NAL unit headers, its recovery
// point message and its first slice header, without decoding anything:
// whether a decoder can start there, and (for a start at a recovery point)
// which later picture its pictures are whole from.
//
// A recovery point message says that a decoder starting at its picture
// gives whole pictures, in output order, from the reference picture whose
// frame_num is that of the message's picture plus the message's count
// (modulo MaxFrameNum). Encoders write it on the picture that begins each
// wave of a periodic intra refresh, which has no intra picture to start at.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <wavelark/video/h264/poc.hpp>
#include <wavelark/video/h264/slice.hpp>

namespace wavelark::video::h264 {

struct RecoveryPoint {
    std::uint32_t frame_count = 0;  // recovery_frame_cnt
    bool exact_match = false;
    bool broken_link = false;
};

// The recovery point among the messages of one SEI NAL unit (the bytes
// after its header byte, as the stream has them); none when it holds none
// or cannot be read that far.
std::optional<RecoveryPoint> read_recovery_point(std::span<const std::uint8_t> sei);

// The frame_num distance from `from` to `to`, counting forward modulo `max_frame_num`.
inline std::uint32_t frame_num_distance(std::uint32_t from, std::uint32_t to, std::uint32_t max_frame_num) {
    return max_frame_num == 0 ? 0 : (to + max_frame_num - from % max_frame_num) % max_frame_num;
}

// Whether a count can name a picture at all: it must stay below MaxFrameNum.
inline bool recovery_reachable(const RecoveryPoint& point, std::uint32_t max_frame_num) {
    return point.frame_count < max_frame_num;
}

// Whether a picture of `frame_num` (a reference picture or not) is where a
// start at `point`, on a picture of `start_frame_num`, is whole.
inline bool reaches_recovery(const RecoveryPoint& point, std::uint32_t start_frame_num, std::uint32_t frame_num,
                             bool reference, std::uint32_t max_frame_num) {
    if (!recovery_reachable(point, max_frame_num)) return false;
    if (point.frame_count == 0) return true;
    return reference && frame_num_distance(start_frame_num, frame_num, max_frame_num) >= point.frame_count;
}

// Reads the length size and each parameter set NAL unit of an avcC record.
Result<std::uint32_t> read_avcc(std::span<const std::uint8_t> avcc,
                                const std::function<Result<void>(std::span<const std::uint8_t>)>& parameter_set);

// Keeps a sequence or picture parameter set NAL unit in `params`.
Result<void> store_parameter_set(ParameterSetContext& params, std::span<const std::uint8_t> nal);

struct SampleHead {
    // An IDR picture or intra slices only; a slice predicted from other
    // pictures; no slice at all; NAL units or slice headers that cannot be read.
    enum class Kind : std::uint8_t { Intra, Inter, NoSlice, Unknown };
    Kind kind = Kind::Unknown;
    bool idr = false;
    bool reference = false;  // its first slice's nal_ref_idc is not 0
    // Of its first slice, where its parameter sets are known.
    std::optional<std::uint32_t> frame_num;
    std::uint32_t max_frame_num = 0;
    std::optional<RecoveryPoint> recovery;
};

class SampleHeadReader {
public:
    // With the parameter sets of an avcC record (none when it cannot be read).
    explicit SampleHeadReader(std::span<const std::uint8_t> avcc);
    // Parameter sets the sample carries are kept for the samples read after it.
    SampleHead read(std::span<const std::uint8_t> sample);
    // The first slice header of the sample read last; none when it could not
    // be read with its parameter sets.
    const SliceHeader* first_slice() const { return first_slice_read_ ? &header_ : nullptr; }
    // The size of the NAL unit lengths of the samples.
    std::uint32_t length_size() const { return length_size_; }

private:
    std::uint32_t length_size_ = 4;
    ParameterSetContext params_;
    std::vector<std::uint8_t> rbsp_;
    SliceHeader header_;
    bool first_slice_read_ = false;
};

// Whether a stream's pictures may come out of a decoder in another order
// than they are decoded in: not when each sequence parameter set of its avcC
// record holds no picture back for reordering or counts picture order by
// frame_num (type 2, which follows the decoding order).
bool output_order_may_differ(std::span<const std::uint8_t> avcc);

// Where a picture comes in the order a decoder outputs pictures: by coded
// video sequence (an IDR picture, or one whose reference marking holds
// operation 5, begins one once every picture before it is out), then by
// picture order count.
struct OutputPlace {
    std::uint64_t sequence = 0;
    std::int32_t order = 0;
    friend auto operator<=>(const OutputPlace&, const OutputPlace&) = default;
};

// The output places of the pictures of a stream's samples, read one after
// another in decoding order from its first sample.
class OutputOrderReader {
public:
    explicit OutputOrderReader(std::span<const std::uint8_t> avcc) : heads_(avcc) {}
    // None, and nothing counted, when the sample's first slice header cannot
    // be read (its slice may be cut after the header: nothing past it is read).
    std::optional<OutputPlace> read(std::span<const std::uint8_t> sample);
    std::uint32_t length_size() const { return heads_.length_size(); }

private:
    SampleHeadReader heads_;
    PrevPicOrderState prev_;
    std::uint64_t sequence_ = 0;
};

}  // namespace wavelark::video::h264
