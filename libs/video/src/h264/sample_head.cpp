/*
 * Reads just enough of a coded sample to tell its kind, its frame_num and its place in output
 * order, without decoding any samples of the picture. The avcC record gives the NAL length size
 * and the first parameter sets; sets found inside samples replace them as they come.
 * OutputOrderReader takes the first slice header that SampleHeadReader parsed and carries the
 * order count state from one sample to the next, so samples must be given in decoding order.
 */
#include <wavelark/video/h264/sample_head.hpp>

#include <algorithm>

#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

constexpr std::uint32_t sei_recovery_point = 6;

// A payload type or size: bytes of 255 add up until one below it ends the number.
std::optional<std::uint32_t> sei_number(BitReader& br) {
    std::uint32_t value = 0;
    while (true) {
        if (br.remaining() < 8) return std::nullopt;
        const auto byte = static_cast<std::uint32_t>(br.peek_bits(8));
        br.bit_pos += 8;
        // The bytes FF 05 give 255 + 5 = 260.
        value += byte;
        if (byte != 0xFF) return value;
        // Ends a long run of 255s soon after 2^24, far from where the sum would wrap.
        if (value > (1u << 24)) return std::nullopt;
    }
}

}  // namespace

// Takes the NAL unit without its header byte, still escaped. The first recovery point message is
// returned; a malformed message ends the search with nothing.
std::optional<RecoveryPoint> read_recovery_point(std::span<const std::uint8_t> sei) {
    const std::vector<std::uint8_t> rbsp = unescape_rbsp(sei);
    BitReader br(rbsp);
    // Messages follow one another until the stop bit's byte.
    while (br.remaining() >= 16 && br.peek_bits(8) != 0x80) {
        const auto type = sei_number(br);
        const auto size = type ? sei_number(br) : std::nullopt;
        // Compared in 64 bits before use, so that the subspan below stays inside rbsp.
        if (!size || br.remaining() < std::uint64_t{*size} * 8) return std::nullopt;
        const std::uint64_t next = br.bit_pos + std::uint64_t{*size} * 8;
        if (*type == sei_recovery_point) {
            // Types and sizes are whole bytes, so bit_pos is a multiple of 8 here. A reader of its
            // own keeps the reads within this message.
            BitReader payload(std::span<const std::uint8_t>(rbsp).subspan(static_cast<std::size_t>(br.bit_pos / 8), *size));
            const auto count = payload.read_ue();
            // Both flags come in one read, the first as the high bit: a value of 2 sets the first
            // and clears the second.
            const auto flags = count ? payload.read_bits(2) : std::unexpected(count.error());
            if (!flags) return std::nullopt;
            return RecoveryPoint{*count, (*flags & 2u) != 0, (*flags & 1u) != 0};
        }
        br.bit_pos = next;
    }
    return std::nullopt;
}

// Hands each SPS and then each PPS of the record to the callback and returns the size of a NAL
// length prefix, 1 to 4 bytes. An error from the callback ends the walk and is passed on.
Result<std::uint32_t> read_avcc(std::span<const std::uint8_t> avcc,
                                const std::function<Result<void>(std::span<const std::uint8_t>)>& parameter_set) {
    if (avcc.size() < 7) return invalid("avcC too short");
    if (avcc[0] != 1) return invalid(fmt::format("unsupported avcC version {}", avcc[0]));
    // The field holds the size minus one: low bits 11 give 3 + 1 = 4.
    const std::uint32_t length_size = (avcc[4] & 3u) + 1;
    std::size_t pos = 6;
    auto read_list = [&](std::size_t count) -> Result<void> {
        for (std::size_t i = 0; i < count; ++i) {
            // pos is at most the size throughout, so this unsigned difference cannot wrap.
            if (avcc.size() - pos < 2) return invalid("avcC truncated");
            const std::size_t len = std::size_t{avcc[pos]} << 8 | avcc[pos + 1];
            pos += 2;
            if (avcc.size() - pos < len) return invalid("avcC truncated");
            if (auto r = parameter_set(avcc.subspan(pos, len)); !r) return r;
            pos += len;
        }
        return {};
    };
    if (auto r = read_list(avcc[5] & 0x1fu); !r) return std::unexpected(r.error());
    // The SPS entries may fill the record to its end, leaving no byte for the PPS count.
    if (pos >= avcc.size()) return invalid("avcC truncated");
    const std::size_t pps_count = avcc[pos++];
    if (auto r = read_list(pps_count); !r) return std::unexpected(r.error());
    return length_size;
}

// Files an SPS or PPS under its own id in place of the one there; an empty unit or another type is
// accepted without effect. A slice header that took the old set still holds it by shared pointer.
Result<void> store_parameter_set(ParameterSetContext& params, std::span<const std::uint8_t> nal) {
    if (nal.empty()) return {};
    const unsigned type = nal[0] & 31u;
    if (type == 7) {
        auto sps = parse_sps(unescape_rbsp(nal.subspan(1)));
        if (!sps) return std::unexpected(sps.error());
        const std::uint32_t id = sps->seq_parameter_set_id;
        if (id >= params.sps.size()) return invalid("seq_parameter_set_id out of range");
        params.sps[id] = std::make_shared<const Sps>(std::move(*sps));
    } else if (type == 8) {
        // The PPS parser sees the SPSs stored up to now, so the order in which sets arrive
        // matters.
        const SpsSlots slots = params.sps;
        auto pps = parse_pps(unescape_rbsp(nal.subspan(1)), slots);
        if (!pps) return std::unexpected(pps.error());
        const std::uint32_t id = pps->pic_parameter_set_id;
        if (id >= params.pps.size()) return invalid("pic_parameter_set_id out of range");
        params.pps[id] = std::make_shared<const Pps>(std::move(*pps));
    }
    return {};
}

SampleHeadReader::SampleHeadReader(std::span<const std::uint8_t> avcc) {
    // A record that cannot be read leaves the parameter sets unknown: the
    // kinds of slices are still read, their frame_num is not.
    if (auto size = read_avcc(avcc, [&](std::span<const std::uint8_t> nal) {
            (void)store_parameter_set(params_, nal);
            // Success whatever the set gave: one unreadable set must not stop the walk or cost the
            // length size.
            return Result<void>{};
        }))
        length_size_ = *size;
}

// Walks the NAL units until the kind is settled. An IDR slice or an unreadable slice start returns
// at once; otherwise all slices are looked at, because one inter slice among intra ones makes the
// sample Inter. The frame_num fields come from the first slice alone and keep their defaults if
// its header does not parse.
SampleHead SampleHeadReader::read(std::span<const std::uint8_t> sample) {
    SampleHead head;
    // Cleared ahead of every return: header_ may still hold the previous sample's slice.
    first_slice_read_ = false;
    const auto nals = split_length_prefixed_nal_units(sample, length_size_);
    if (!nals) return head;
    bool slice = false, inter = false, first = true;
    for (const auto nal : *nals) {
        if (nal.empty()) continue;
        const unsigned type = nal[0] & 31u;
        if (type == 6 && !head.recovery) head.recovery = read_recovery_point(nal.subspan(1));
        // Stored at once, since slices later in the same sample may refer to it.
        if (type == 7 || type == 8) (void)store_parameter_set(params_, nal);
        if (type != 1 && type != 5) continue;
        if (type == 5) head.idr = true;
        if (first) {
            first = false;
            head.reference = (nal[0] & 0x60u) != 0;
            unescape_rbsp_into(nal.subspan(1), rbsp_);
            if (parse_slice_header_into(rbsp_, static_cast<std::uint8_t>((nal[0] >> 5) & 3u),
                                        static_cast<std::uint8_t>(type), params_, header_, nullptr) &&
                header_.sps) {
                first_slice_read_ = true;
                head.frame_num = header_.frame_num;
                // A log2 of 4 gives 16, the count at which frame_num wraps.
                head.max_frame_num = 1u << std::min<std::uint32_t>(header_.sps->log2_max_frame_num, 16);
            }
        }
        // An IDR picture's slices are all intra.
        if (type == 5) {
            head.kind = SampleHead::Kind::Intra;
            return head;
        }
        slice = true;
        // first_mb_in_slice and slice_type lead the header: a few bytes hold both.
        const auto start = unescape_rbsp(nal.subspan(1, std::min<std::size_t>(nal.size() - 1, 16)));
        BitReader bits(start);
        const auto first_mb = bits.read_ue();
        const auto slice_type = first_mb ? bits.read_ue() : std::unexpected(first_mb.error());
        if (!slice_type) {
            head.kind = SampleHead::Kind::Unknown;
            return head;
        }
        if (const std::uint32_t kind = *slice_type % 5; kind != 2 && kind != 4) inter = true;
    }
    head.kind = !slice ? SampleHead::Kind::NoSlice : inter ? SampleHead::Kind::Inter : SampleHead::Kind::Intra;
    return head;
}

// Leans towards true: the answer is false only if the walk met at least one SPS and each one met
// was readable and rules reordering out.
bool output_order_may_differ(std::span<const std::uint8_t> avcc) {
    bool any = false, may = false;
    (void)read_avcc(avcc, [&](std::span<const std::uint8_t> nal) {
        if (nal.empty() || (nal[0] & 31u) != 7) return Result<void>{};
        auto sps = parse_sps(unescape_rbsp(nal.subspan(1)));
        // One that cannot be read says nothing of the order: it may.
        any = true;
        // With pic_order_cnt_type 2 the output order is the decoding order by definition.
        if (!sps || (sps->pic_order_cnt_type != 2 && sps->max_reorder_frames() > 0)) may = true;
        return Result<void>{};
    });
    // The parameter sets may come with the samples only.
    return may || !any;
}

std::optional<OutputPlace> OutputOrderReader::read(std::span<const std::uint8_t> sample) {
    (void)heads_.read(sample);
    const SliceHeader* h = heads_.first_slice();
    if (!h) return std::nullopt;
    const PicOrderCnt poc = compute_pic_order_cnt(prev_, *h, *h->sps);
    // Order counts start over at an IDR picture or after memory management operation 5. Stepping
    // the sequence first ranks the new picture behind the earlier ones: (1, 0) comes after (0,
    // 40).
    if (h->idr || has_mmco5(*h)) ++sequence_;
    const OutputPlace place{sequence_, frame_order_cnt(poc, *h)};
    // Last, because the order count above is worked out from the state the previous picture left.
    advance_pic_order_state(prev_, *h, poc);
    return place;
}

}  // namespace wavelark::video::h264
