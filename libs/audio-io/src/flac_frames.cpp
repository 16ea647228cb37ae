/*
 * Reads and rewrites FLAC stream information and finds where a frame ends without decoding any
 * audio. A frame does not store its own length, so the header is parsed first, and its block size,
 * channel code and bit depth then drive a walk over each channel's subframe. One bit cursor is
 * shared by all the channels, so each subframe must be consumed to its exact last bit for the next
 * to start in the right place. The end found this way counts only if the frame's CRC-16 agrees.
 * Truncated or malformed input gives an empty result or false.
 */
#include "flac_frames.hpp"

#include <algorithm>
#include <cstring>

#include <wavelark/audio_io/flac.hpp>

#include "bytes.hpp"

namespace wavelark::audio_io::detail {

std::optional<FlacStreamInfo> read_flac_stream_info(std::span<const std::uint8_t> block) {
    // The block may come bare or behind the stream marker and its four-byte metadata block header,
    // eight bytes in all.
    if (block.size() >= 8 + flac_stream_info_size && std::memcmp(block.data(), "fLaC", 4) == 0) block = block.subspan(8);
    if (block.size() < flac_stream_info_size) return std::nullopt;
    const std::uint8_t* p = block.data();
    FlacStreamInfo info;
    info.min_block = be16(p);
    info.max_block = be16(p + 2);
    // The four fields fill 64 bits exactly, so each shift is the width of the fields below it: 3 +
    // 5 + 36 = 44 for the rate. Channels and bits are stored less one, so stereo 16-bit holds 1
    // and 15.
    const std::uint64_t packed = be64(p + 10);  // rate 20, channels 3, bits 5, total 36
    info.sample_rate = static_cast<std::uint32_t>(packed >> 44);
    info.channels = static_cast<std::uint8_t>(((packed >> 41) & 7u) + 1);
    info.bits = static_cast<std::uint8_t>(((packed >> 36) & 31u) + 1);
    info.total = packed & ((std::uint64_t{1} << 36) - 1);
    return info;
}

// Changes only bytes 0 to 3 and 10 to 17; the frame sizes between them and the MD5 after them keep
// what the block held. Here the block must start at the body itself, and one that is too short is
// left untouched.
void write_flac_stream_info(std::span<std::uint8_t> block, const FlacStreamInfo& info) {
    if (block.size() < flac_stream_info_size) return;
    std::uint8_t* p = block.data();
    p[0] = static_cast<std::uint8_t>(info.min_block >> 8);
    p[1] = static_cast<std::uint8_t>(info.min_block);
    p[2] = static_cast<std::uint8_t>(info.max_block >> 8);
    p[3] = static_cast<std::uint8_t>(info.max_block);
    const std::uint64_t packed = (std::uint64_t{info.sample_rate & 0xFFFFFu} << 44) |
                                 (std::uint64_t{(info.channels - 1u) & 7u} << 41) |
                                 (std::uint64_t{(info.bits - 1u) & 31u} << 36) |
                                 (info.total & ((std::uint64_t{1} << 36) - 1));
    for (int i = 0; i < 8; ++i) p[10 + i] = static_cast<std::uint8_t>(packed >> (56 - 8 * i));
}

std::optional<FlacFrameHeader> read_flac_frame_header(std::span<const std::uint8_t> frame) {
    const std::uint8_t* d = frame.data();
    const std::size_t size = frame.size();
    // Sync (14 bits), a reserved 0 bit and the blocking strategy.
    if (size < 6 || d[0] != 0xFF || (d[1] & 0xFE) != 0xF8) return std::nullopt;
    const unsigned size_code = d[2] >> 4, rate_code = d[2] & 0xFu;
    const unsigned channel_code = d[3] >> 4, bits_code = (d[3] >> 1) & 7u;
    // These are the reserved codes, plus the reserved last bit of the fourth byte.
    if (size_code == 0 || rate_code == 15 || channel_code > 10 || bits_code == 3 || (d[3] & 1u) != 0) return std::nullopt;

    // The frame or sample number, coded as UTF-8 is, in up to 7 bytes.
    std::size_t at = 4;
    // Only the number's length matters here; its value is dropped.
    unsigned more = 0;
    if (d[at] < 0x80) more = 0;
    else if ((d[at] & 0xE0) == 0xC0) more = 1;
    else if ((d[at] & 0xF0) == 0xE0) more = 2;
    else if ((d[at] & 0xF8) == 0xF0) more = 3;
    else if ((d[at] & 0xFC) == 0xF8) more = 4;
    else if ((d[at] & 0xFE) == 0xFC) more = 5;
    else if (d[at] == 0xFE) more = 6;
    else return std::nullopt;
    ++at;
    for (unsigned i = 0; i < more; ++i, ++at)
        if (at >= size || (d[at] & 0xC0) != 0x80) return std::nullopt;

    FlacFrameHeader header;
    // Reads big-endian and moves `at` on. The block size's extra bytes come before the rate's, so
    // the two calls below must stay in this order.
    const auto take = [&](unsigned bytes) -> std::optional<std::uint32_t> {
        if (at + bytes > size) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | d[at++];
        return v;
    };
    // Codes 2 to 5 give 576 to 4608 and codes 8 to 15 give 256 to 32768, so code 12 is 256 << 4 =
    // 4096. Codes 6 and 7 store the size less one in one or two bytes.
    if (size_code == 1) header.block_size = 192;
    else if (size_code <= 5) header.block_size = 576u << (size_code - 2);
    else if (size_code >= 8) header.block_size = 256u << (size_code - 8);
    else if (const auto v = take(size_code == 6 ? 1 : 2)) header.block_size = *v + 1;
    else return std::nullopt;

    // Code 0 enters neither branch, leaving the rate to the stream information.
    if (rate_code >= 1 && rate_code <= 11) {
        for (const FlacRateCode& row : flac_rate_codes)
            if (row.code == rate_code) header.sample_rate = row.rate;
    } else if (rate_code >= 12) {
        const auto v = take(rate_code == 12 ? 1 : 2);
        if (!v) return std::nullopt;
        // The extra bytes count kHz for code 12, Hz for 13 and tens of Hz for 14, where 8820 means
        // 88200.
        header.sample_rate = rate_code == 12 ? *v * 1000 : rate_code == 13 ? *v : *v * 10;
        if (header.sample_rate == 0) return std::nullopt;
    }
    header.channels = static_cast<std::uint8_t>(channel_code < 8 ? channel_code + 1 : 2);
    // Code 0 gives 0 bits, which flac_frame_length_within refuses, so the depth must be filled in
    // from the stream information before that call.
    static constexpr std::uint8_t bits[] = {0, 8, 12, 0, 16, 20, 24, 32};
    header.bits = bits[bits_code];

    // The CRC-8 covers every header byte before it, so `at` must have passed all the optional
    // fields by now.
    if (at >= size || flac_crc8(d, at) != d[at]) return std::nullopt;
    header.channel_code = static_cast<std::uint8_t>(channel_code);
    header.size = at + 1;
    return header;
}

bool flac_frame_checksum_matches(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) return false;
    const std::size_t body = frame.size() - 2;
    return flac_crc16(frame.data(), body) == be16(frame.data() + body);
}

}  // namespace wavelark::audio_io::detail

namespace wavelark::audio_io::detail {
namespace {

// Reads a frame's bits from the most significant down; every read says
// whether the bytes held them.
class FrameBits {
public:
    explicit FrameBits(std::span<const std::uint8_t> bytes, std::size_t from) : bytes_(bytes), at_(std::uint64_t{from} * 8) {}

    // Comparing with the bits left, instead of adding first, cannot overflow. The position never
    // passes the end, so the subtraction does not wrap, and a failed call does not move it.
    bool skip(std::uint64_t bits) {
        if (bits > std::uint64_t{bytes_.size()} * 8 - at_) return false;
        at_ += bits;
        return true;
    }
    std::optional<std::uint32_t> read(unsigned bits) {
        if (bits > std::uint64_t{bytes_.size()} * 8 - at_) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bits; ++i, ++at_) v = (v << 1) | ((bytes_[at_ >> 3] >> (7 - (at_ & 7))) & 1u);
        return v;
    }
    // The zero bits before the next one bit, and that bit.
    std::optional<std::uint32_t> unary() {
        std::uint32_t zeros = 0;
        while (true) {
            const auto bit = read(1);
            if (!bit) return std::nullopt;
            if (*bit) return zeros;
            ++zeros;
        }
    }
    // Where the next whole byte begins.
    std::size_t byte_end() const { return static_cast<std::size_t>((at_ + 7) / 8); }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t at_;
};

// A residual's partitions of Rice codes, for a subframe predicted from `order` samples.
bool skip_residual(FrameBits& in, std::uint32_t block_size, std::uint32_t order) {
    const auto method = in.read(2);
    if (!method || *method > 1) return false;
    const unsigned param_bits = *method == 0 ? 4 : 5;
    // A parameter of all ones, 15 or 31, marks a partition stored without Rice codes.
    const std::uint32_t escape = (1u << param_bits) - 1;
    const auto partition_order = in.read(4);
    if (!partition_order) return false;
    const std::uint32_t each = block_size >> *partition_order;
    // The partitions must divide the block evenly: 4410 samples at order 2 give 1102 each, and
    // 1102 << 2 is 4408, so that is refused. The first partition omits the warm-up samples, and
    // its count would wrap if `each` were below `order`.
    if ((each << *partition_order) != block_size || each < order) return false;
    for (std::uint32_t p = 0; p < (1u << *partition_order); ++p) {
        const std::uint32_t samples = each - (p == 0 ? order : 0);
        const auto param = in.read(param_bits);
        if (!param) return false;
        if (*param == escape) {
            // Five bits give the width of the raw samples; width 0 takes no further bits.
            const auto raw = in.read(5);
            if (!raw || !in.skip(std::uint64_t{*raw} * samples)) return false;
            continue;
        }
        for (std::uint32_t i = 0; i < samples; ++i)
            if (!in.unary() || !in.skip(*param)) return false;
    }
    return true;
}

bool skip_subframe(FrameBits& in, std::uint32_t block_size, unsigned bits) {
    const auto head = in.read(8);
    if (!head || (*head & 0x80u) != 0) return false;
    const unsigned type = (*head >> 1) & 0x3Fu;
    if (*head & 1u) {
        // The unary count is one less than the wasted bits, so an immediate one bit turns 16 bits
        // into 15. At least one bit must remain.
        const auto wasted = in.unary();
        if (!wasted || *wasted + 1 >= bits) return false;
        bits -= *wasted + 1;
    }
    if (type == 0) return in.skip(bits);
    if (type == 1) return in.skip(std::uint64_t{bits} * block_size);
    // Fixed predictors of order 0 to 4, with the warm-up samples ahead of the residual.
    if (type >= 8 && type <= 12) {
        const std::uint32_t order = type - 8;
        return order <= block_size && in.skip(std::uint64_t{bits} * order) && skip_residual(in, block_size, order);
    }
    // Linear prediction of order 1 to 32.
    if (type >= 32) {
        const std::uint32_t order = type - 31;
        if (order > block_size || !in.skip(std::uint64_t{bits} * order)) return false;
        const auto precision = in.read(4);
        if (!precision || *precision == 15) return false;
        // Five bits of shift, then the coefficients: order 8 with a precision field of 11 takes 5
        // + 12 * 8 = 101 bits.
        return in.skip(5 + std::uint64_t{*precision + 1} * order) && skip_residual(in, block_size, order);
    }
    return false;
}

}  // namespace

std::optional<std::size_t> flac_frame_length_within(std::span<const std::uint8_t> bytes, const FlacFrameHeader& header) {
    // FrameBits needs a start within the bytes, or its count of the bits left would wrap.
    if (header.size == 0 || header.bits == 0 || header.size > bytes.size()) return std::nullopt;
    FrameBits in(bytes, header.size);
    const unsigned channels = header.channel_code < 8 ? header.channel_code + 1u : 2u;
    for (unsigned c = 0; c < channels; ++c) {
        // Of a stereo pair coded as a side channel, the side has one bit more.
        const bool side = (header.channel_code == 8 && c == 1) || (header.channel_code == 9 && c == 0) ||
                          (header.channel_code == 10 && c == 1);
        if (!skip_subframe(in, header.block_size, header.bits + (side ? 1u : 0u))) return std::nullopt;
    }
    // Rounds up over the padding bits, then adds the two CRC bytes. `bytes` may run on past the
    // frame.
    const std::size_t length = in.byte_end() + 2;
    if (length > bytes.size() || !flac_frame_checksum_matches(bytes.first(length))) return std::nullopt;
    return length;
}

}  // namespace wavelark::audio_io::detail
