// The FLAC writer as it was before the estimate pass, the word-at-a-time
// bit writer and the sliced CRCs: every order planned in full, bytewise
// CRCs, a bit writer that appends to a vector. The tests hold the current
// writer's bytes against it.

#include "flac_reference.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>

#include <fmt/format.h>

namespace wavelark::audio_io::reference {

namespace {

// Packs fields most significant bit first. put32 takes at most 32 bits and leaves fewer than 32
// pending, so acc_ holds at most 31 + 32 = 63 live bits and never loses one that is still to be
// written.
class RefBitWriter {
public:
    void write_bits(std::uint64_t value, unsigned count);
    void align();
    // Holds only bytes already moved out of acc_; up to 31 bits may still be pending, so call
    // align() before reading the size or the data.
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::vector<std::uint8_t> finish();

private:
    void put32(std::uint32_t value, unsigned count);

    std::vector<std::uint8_t> bytes_;
    // Only the low pending_ bits are live. The bits above them were already written and are not
    // cleared; the narrowing casts drop them.
    std::uint64_t acc_ = 0;
    unsigned pending_ = 0;
};


constexpr std::size_t block_size = 4096;
constexpr unsigned max_partition_order = 6;
constexpr unsigned max_fixed_order = 4;

// CRC-8 with polynomial 0x07, high bit first. c is never masked: the test looks at bit 7 alone and
// the final cast drops what was shifted above it. For i = 1, seven shifts give 0x80 and the eighth
// gives 0x107, so t[1] is 0x07.
constexpr std::array<std::uint8_t, 256> make_crc8_table() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = static_cast<std::uint8_t>(c);
    }
    return t;
}
// The same scheme for polynomial 0x8005. The index byte starts in the top half of the 16 bits, so
// t[1] comes out as 0x8005.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
}
constexpr auto crc8_table = make_crc8_table();
constexpr auto crc16_table = make_crc16_table();

// The cheapest Rice coding of one predictor order's residuals.
struct RicePlan {
    // Starts at the maximum so that the first real plan replaces it.
    std::uint64_t bits = std::numeric_limits<std::uint64_t>::max();  // whole residual section
    unsigned order = 0;
    // The section uses 5-bit parameters instead of 4-bit ones. One partition with k above 14
    // forces this on all of them, because FLAC reserves 15 as the escape code in the 4-bit form.
    bool rice2 = false;
    std::array<std::uint8_t, 1u << max_partition_order> params{};
};

// Zigzag values u of samples warmup..n-1 are in `u` (u[0] is sample `warmup`).
RicePlan plan_rice(const std::uint32_t* u, std::size_t n, unsigned warmup) {
    // The finest valid partition order; coarser orders are valid too.
    int top = -1;
    // The parts must divide n evenly, and the first must keep at least one residual after the
    // warmup samples. n = 1808 is 16 * 113, so it stops at order 4; a full block of 4096 reaches
    // 6. Callers must pass n > warmup, so that order 0 passes and top does not stay -1.
    for (unsigned order = 0; order <= max_partition_order; ++order) {
        const std::size_t parts = std::size_t{1} << order;
        if (n % parts != 0 || n / parts <= warmup) break;
        top = static_cast<int>(order);
    }
    // Partition sums at the finest order, merged pairwise for the coarser ones.
    std::array<std::uint64_t, 2u << max_partition_order> sums{};
    std::uint64_t* level_sums[max_partition_order + 1] = {};
    {
        // The levels lie one after another in sums, finest first: at most 64 + 32 + ... + 1 = 127
        // of the 128 slots.
        std::size_t offset = 0;
        for (int order = top; order >= 0; --order) {
            level_sums[order] = sums.data() + offset;
            offset += std::size_t{1} << order;
        }
        const std::size_t parts = std::size_t{1} << top;
        const std::size_t part_len = n / parts;
        std::size_t at = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            // Warmup samples are stored raw and have no residual, so the first partition is
            // shorter by that many values.
            const std::size_t count = part == 0 ? part_len - warmup : part_len;
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) sum += u[at + i];
            at += count;
            level_sums[top][part] = sum;
        }
        // Two neighbours at one order cover exactly one partition of the next coarser order. This
        // holds for part 0 too, as its finest sum already leaves out the warmup samples.
        for (int order = top - 1; order >= 0; --order)
            for (std::size_t part = 0; part < (std::size_t{1} << order); ++part)
                level_sums[order][part] = level_sums[order + 1][2 * part] + level_sums[order + 1][2 * part + 1];
    }

    // Each partition tries the parameters k_lo..k_hi around its k0. The cost
    // of k over a partition is the sum of its finest partitions' costs, so
    // each finest partition sums u >> k once for every k that it or any
    // partition containing it tries, and the coarser orders only add.
    const std::size_t finest = std::size_t{1} << top;
    std::array<std::uint8_t, 2u << max_partition_order> k_lo{};
    std::array<std::uint8_t, 2u << max_partition_order> k_hi{};
    std::array<std::uint8_t, 1u << max_partition_order> need_lo{};
    std::array<std::uint8_t, 1u << max_partition_order> need_hi{};
    // Opposite extremes, so the first min and max below replace them.
    need_lo.fill(255);
    need_hi.fill(0);
    // k_lo and k_hi share the layout of sums, so a level's offset there is also its offset here.
    const auto slot = [&](int order, std::size_t part) {
        return static_cast<std::size_t>(level_sums[order] - sums.data()) + part;
    };
    for (int order = top; order >= 0; --order) {
        const std::size_t parts = std::size_t{1} << order;
        const std::size_t part_len = n / parts;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t count = part == 0 ? part_len - warmup : part_len;
            const std::uint64_t sum = level_sums[order][part];
            unsigned k0 = 0;
            // k0 is the floor of log2 of the mean: a sum of 1000 over 64 values has mean 15, so k0
            // = 3 and 2..4 are tried. With sum < count the mean is 0, and bit_width(0) - 1 would
            // wrap; k0 then stays 0 and 0..1 are tried.
            if (sum >= count) k0 = static_cast<unsigned>(std::bit_width(sum / count) - 1);
            // Caps k at 30, since 31 is the escape code among 5-bit parameters. The min on lo
            // keeps the range from being empty: k0 = 31 gives 30..30.
            const unsigned hi = std::min(k0, 29u) + 1;
            const unsigned lo = std::min(k0 > 0 ? k0 - 1 : 0, hi);
            k_lo[slot(order, part)] = static_cast<std::uint8_t>(lo);
            k_hi[slot(order, part)] = static_cast<std::uint8_t>(hi);
            const std::size_t span = finest / parts;
            // Widens the range of every finest partition inside this one, so the cost loop finds a
            // sum in shifted for each k it tries.
            for (std::size_t f = part * span; f < (part + 1) * span; ++f) {
                need_lo[f] = static_cast<std::uint8_t>(std::min<unsigned>(need_lo[f], lo));
                need_hi[f] = static_cast<std::uint8_t>(std::max<unsigned>(need_hi[f], hi));
            }
        }
    }

    // shifted[f][k]: the sum of u >> k over finest partition f, for k in need_lo..need_hi.
    std::array<std::array<std::uint64_t, 32>, 1u << max_partition_order> shifted;
    {
        const std::size_t part_len = n / finest;
        std::size_t at = 0;
        for (std::size_t f = 0; f < finest; ++f) {
            const std::size_t count = f == 0 ? part_len - warmup : part_len;
            const std::uint32_t* v = u + at;
            at += count;
            const unsigned lo = need_lo[f];
            const unsigned width = need_hi[f] - lo + 1;
            std::uint64_t acc[32] = {};
            // All four sums are computed even for a narrower range; the copy below takes only the
            // first width of them. Shifting by lo first changes nothing, as (u >> lo) >> j equals
            // u >> (lo + j).
            if (width <= 4) {
                std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint32_t x = v[i] >> lo;
                    a0 += x;
                    a1 += x >> 1;
                    a2 += x >> 2;
                    a3 += x >> 3;
                }
                acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3;
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint32_t x = v[i] >> lo;
                    for (unsigned j = 0; j < width; ++j) acc[j] += x >> j;
                }
            }
            // The other entries of shifted stay uninitialized, so nothing may read a k outside
            // need_lo..need_hi.
            for (unsigned j = 0; j < width; ++j) shifted[f][lo + j] = acc[j];
        }
    }

    RicePlan best;
    for (int order = 0; order <= top; ++order) {
        const std::size_t parts = std::size_t{1} << order;
        const std::size_t part_len = n / parts;
        const std::size_t span = finest / parts;
        RicePlan plan;
        plan.order = static_cast<unsigned>(order);
        std::uint64_t cost = 0;
        bool rice2 = false;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t count = part == 0 ? part_len - warmup : part_len;
            std::uint64_t part_best = std::numeric_limits<std::uint64_t>::max();
            unsigned part_k = k_lo[slot(order, part)];
            for (unsigned k = k_lo[slot(order, part)]; k <= k_hi[slot(order, part)]; ++k) {
                // A value costs u >> k zeros, a one and k low bits. u = 9 with k = 2 takes 2 + 1 +
                // 2 = 5 bits. The fixed k + 1 bits are counted here, the zeros come from shifted.
                std::uint64_t c = std::uint64_t{count} * (k + 1);
                for (std::size_t f = part * span; f < (part + 1) * span; ++f) c += shifted[f][k];
                // Strict, so the smaller k wins a tie. Tie rules here and below decide the output
                // bytes, not just the size.
                if (c < part_best) {
                    part_best = c;
                    part_k = k;
                }
            }
            plan.params[part] = static_cast<std::uint8_t>(part_k);
            if (part_k > 14) rice2 = true;
            cost += part_best;
        }
        plan.rice2 = rice2;
        // 6 is the 2-bit coding method plus the 4-bit partition order. Each k was picked before
        // the parameter width was known, so the wider fields count only here: 4 parts add 16 bits,
        // or 20 with rice2.
        plan.bits = 6 + std::uint64_t{rice2 ? 5u : 4u} * parts + cost;
        // On a tie the coarser order stays.
        if (plan.bits < best.bits) best = plan;
    }
    return best;
}

// Writes u as u >> k zeros, a one and the low k bits: u = 9 with k = 2 becomes 00101. Long runs of
// zeros go out 32 at a time, so the last call stays within the 64 bits write_bits can take.
void write_rice_value(RefBitWriter& w, std::uint32_t u, unsigned k) {
    std::uint32_t q = u >> k;
    while (q >= 32) {
        w.write_bits(0, 32);
        q -= 32;
    }
    // q zeros, a one, then the low k bits: at most 31 + 1 + 30 bits.
    const std::uint64_t low = k ? (u & ((std::uint64_t{1} << k) - 1)) : 0;
    w.write_bits((std::uint64_t{1} << k) | low, static_cast<unsigned>(q) + 1 + k);
}

// Scratch space of 160 KiB, kept on the heap and reused for every channel and block. After a short
// last block, entries from n on still hold older data.
struct ChannelCoder {
    std::array<std::int32_t, block_size> quantized{};
    // 64 bits wide because a fourth difference can reach 16 times the sample range, which
    // overflows 32 bits at 32-bit depth.
    std::array<std::int64_t, block_size> samples{};
    std::array<std::int64_t, block_size> diff{};  // p-th differences, built order by order
    // Zigzag values fit 32 bits: residuals are limited to the signed 32-bit range.
    std::array<std::array<std::uint32_t, block_size>, max_fixed_order + 1> zigzag{};
};

// Writes one channel's block as a constant, a fixed-predictor or a verbatim subframe. The first n
// entries of coder.samples must be filled, with n at least 1. A single sample always counts as
// constant, so the predictor code sees n >= 2.
void write_subframe(RefBitWriter& w, ChannelCoder& coder, std::size_t n, unsigned bps) {
    const std::int64_t* s = coder.samples.data();
    // Cuts the sign extension: -1 at 16 bits becomes 0xFFFF. 64 is a separate case because
    // shifting by the full width is undefined.
    const std::uint64_t mask = bps == 64 ? ~0ull : ((std::uint64_t{1} << bps) - 1);
    bool constant = true;
    for (std::size_t i = 1; i < n && constant; ++i) constant = s[i] == s[0];
    if (constant) {
        w.write_bits(0x00, 8);
        w.write_bits(static_cast<std::uint64_t>(s[0]) & mask, bps);
        return;
    }

    // Leaves at least one residual at every order, which plan_rice needs.
    const unsigned max_order = static_cast<unsigned>(std::min<std::size_t>(max_fixed_order, n - 1));
    const std::uint64_t verbatim_bits = std::uint64_t{n} * bps;
    std::uint64_t best_bits = std::numeric_limits<std::uint64_t>::max();
    unsigned best_order = 0;
    RicePlan best_plan;
    std::int64_t* d = coder.diff.data();
    std::copy(s, s + n, d);
    // Samples 3, 5, 9, 15 become 3, 2, 4, 6 at order 1 and 3, 2, 2, 2 at order 2. Going backwards,
    // d[i - 1] still holds the previous order's value when it is subtracted. Entries before p are
    // leftovers and are not coded.
    for (unsigned p = 0; p <= max_order; ++p) {
        // Order p from order p - 1: d[i] - d[i - 1], back to front in place.
        if (p > 0)
            for (std::size_t i = n - 1; i >= p; --i) d[i] -= d[i - 1];
        std::int64_t lo = 0;
        std::int64_t hi = 0;
        for (std::size_t i = p; i < n; ++i) {
            lo = std::min(lo, d[i]);
            hi = std::max(hi, d[i]);
        }
        // Drops only this order; d keeps its differences, from which the next order is built.
        // Order 0 always passes, as its residuals are the 32-bit samples themselves.
        if (lo < std::numeric_limits<std::int32_t>::min() || hi > std::numeric_limits<std::int32_t>::max()) continue;
        std::uint32_t* u = coder.zigzag[p].data();
        for (std::size_t i = p; i < n; ++i) {
            const auto r = static_cast<std::uint64_t>(d[i]);
            // Folds the sign into the low bit so that small magnitudes stay small: 0, -1, 1, -2
            // become 0, 1, 2, 3. The right shift by 63 gives all ones for a negative value and
            // zero otherwise.
            u[i - p] = static_cast<std::uint32_t>((r << 1) ^ static_cast<std::uint64_t>(d[i] >> 63));
        }
        RicePlan plan = plan_rice(u, n, p);
        // Adds the p raw warmup samples. The 8-bit subframe header is left out here and in
        // verbatim_bits, so the two compare fairly.
        const std::uint64_t total = plan.bits + std::uint64_t{p} * bps;
        // Strict, so the lower order wins a tie.
        if (total < best_bits) {
            best_bits = total;
            best_order = p;
            best_plan = plan;
        }
    }

    // A tie goes to verbatim.
    if (best_bits >= verbatim_bits) {
        w.write_bits(0x02, 8);
        for (std::size_t i = 0; i < n; ++i) w.write_bits(static_cast<std::uint64_t>(s[i]) & mask, bps);
        return;
    }
    // The type sits above the wasted-bits flag in bit 0, which stays clear: order 2 gives 0x14.
    w.write_bits(0x10 | (best_order << 1), 8);
    for (unsigned i = 0; i < best_order; ++i) w.write_bits(static_cast<std::uint64_t>(s[i]) & mask, bps);
    w.write_bits(best_plan.rice2 ? 1 : 0, 2);
    w.write_bits(best_plan.order, 4);
    const unsigned param_bits = best_plan.rice2 ? 5 : 4;
    const std::size_t parts = std::size_t{1} << best_plan.order;
    const std::size_t part_len = n / parts;
    // Every order kept its own row, so the winner's residuals are still here although d has moved
    // on to higher orders.
    const std::uint32_t* u = coder.zigzag[best_order].data();
    std::size_t at = 0;
    // Must split the block exactly as plan_rice did, short first partition included, or the
    // parameters would apply to the wrong values.
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t count = part == 0 ? part_len - best_order : part_len;
        const unsigned k = best_plan.params[part];
        w.write_bits(k, param_bits);
        for (std::size_t i = 0; i < count; ++i) write_rice_value(w, u[at + i], k);
        at += count;
    }
}

// UTF-8's scheme stretched to 7 bytes and 36 bits. 0x80 takes two bytes: the mark 0xC0 with the
// top bits 2 gives 0xC2, then 0x80. Frame numbers here stay below 2^36 / 4096 = 2^24, so they need
// at most 5 bytes.
void write_utf8_number(RefBitWriter& w, std::uint64_t n) {
    if (n < 0x80) {
        w.write_bits(n, 8);
        return;
    }
    unsigned bytes = 2;
    if (n >= 0x800) bytes = 3;
    if (n >= 0x10000) bytes = 4;
    if (n >= 0x200000) bytes = 5;
    if (n >= 0x4000000) bytes = 6;
    if (n > 0x7FFFFFFF) bytes = 7;
    const unsigned lead_bits = bytes == 7 ? 0 : 7 - bytes;  // payload bits in the first byte
    const std::uint64_t lead_mark = (0xFF00u >> bytes) & 0xFF;
    const unsigned shift = 6 * (bytes - 1);
    w.write_bits(lead_mark | ((n >> shift) & ((1u << lead_bits) - 1)), 8);
    for (unsigned i = 1; i < bytes; ++i) w.write_bits(0x80 | ((n >> (6 * (bytes - 1 - i))) & 0x3F), 8);
}

}  // namespace

// value must have no bits set above count, or it would corrupt the pending bits; write_bits masks
// it first.
void RefBitWriter::put32(std::uint32_t value, unsigned count) {
    acc_ = (acc_ << count) | value;
    pending_ += count;
    if (pending_ >= 32) {
        pending_ -= 32;
        // The oldest 32 live bits; the newer pending_ bits stay behind in acc_.
        const auto word = static_cast<std::uint32_t>(acc_ >> pending_);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                   static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
        bytes_.insert(bytes_.end(), b, b + 4);
    }
}

void RefBitWriter::write_bits(std::uint64_t value, unsigned count) {
    if (count == 0) return;
    if (count > 32) {
        // Wide fields go out as their upper count - 32 bits, then the lower 32: a 36-bit value is
        // split 4 + 32. count may be at most 64.
        put32(static_cast<std::uint32_t>(value >> 32) & static_cast<std::uint32_t>((std::uint64_t{1} << (count - 32)) - 1),
              count - 32);
        count = 32;
    }
    const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
    put32(static_cast<std::uint32_t>(value & mask), count);
}

void RefBitWriter::align() {
    // Pads with zeros to a whole byte: 13 pending bits become 16 and leave as two bytes. Already
    // aligned data gets no padding.
    if (pending_ % 8 != 0) write_bits(0, 8 - pending_ % 8);
    while (pending_ >= 8) {
        pending_ -= 8;
        bytes_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
}

// Moves the buffer out, so it must be the last call on the writer.
std::vector<std::uint8_t> RefBitWriter::finish() {
    align();
    return std::move(bytes_);
}

// Starts from 0 with no final XOR, so empty input gives 0.
std::uint8_t reference_crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = crc8_table[crc ^ data[i]];
    return crc;
}

std::uint16_t reference_crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc16_table[(crc >> 8) ^ data[i]]);
    return crc;
}

// Checks the input, writes the 42-byte stream header, then one frame per block of up to 4096
// samples. Zero frames give the header alone.
AudioResult<std::vector<std::uint8_t>> reference_flac_write(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither) {
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    const std::size_t channels = audio.channels.size();
    if (channels > 8)
        return base::fail(AudioError::unsupported(fmt::format("FLAC supports at most 8 channels, got {}", channels)));
    if (audio.sample_rate > 655350)
        return base::fail(
            AudioError::unsupported(fmt::format("FLAC sample rate {} exceeds 655350 Hz", audio.sample_rate)));
    unsigned bps = 16;
    // The frame header's code for the sample size; 0 sends the decoder to STREAMINFO for it.
    unsigned size_code = 4;
    switch (bit_depth) {
    case EncodeBitDepth::Int16: bps = 16; size_code = 4; break;
    case EncodeBitDepth::Int24: bps = 24; size_code = 6; break;
    case EncodeBitDepth::Int32: bps = 32; size_code = 0; break;
    case EncodeBitDepth::Float32:
        return base::fail(AudioError::unsupported("FLAC cannot store 32-bit float samples"));
    }
    const std::uint64_t frames = audio.frames();
    // STREAMINFO holds the frame count in 36 bits.
    if (frames > (std::uint64_t{1} << 36) - 1) return base::fail(AudioError::too_large("too many frames for FLAC"));

    RefBitWriter w;
    // Only a guess at the size, half of the raw PCM; the vector grows if the stream needs more.
    const std::uint64_t reserve = std::max<std::uint64_t>(frames * (bps / 8) * channels / 2, 8);
    w.bytes().reserve(static_cast<std::size_t>(reserve));

    w.write_bits(0x664C6143, 32);  // "fLaC"
    w.write_bits(0x80, 8);         // last metadata block, STREAMINFO
    // Length in bytes of the fields that follow: 16 + 16 + 24 + 24 + 20 + 3 + 5 + 36 + 128 = 272
    // bits.
    w.write_bits(34, 24);
    w.write_bits(block_size, 16);
    w.write_bits(block_size, 16);
    // Smallest and largest frame size; 0 means unknown.
    w.write_bits(0, 24);
    w.write_bits(0, 24);
    w.write_bits(audio.sample_rate, 20);
    w.write_bits(channels - 1, 3);
    w.write_bits(bps - 1, 5);
    w.write_bits(frames, 36);
    for (int i = 0; i < 4; ++i) w.write_bits(0, 32);  // no MD5

    const FlacSampleRateCode rate_code = flac_sample_rate_code(audio.sample_rate);
    // One set serves the whole stream: each channel goes through its own quantizer, block after
    // block in order.
    auto quantizers = make_quantizers(channels, bps, dither);
    auto coder = std::make_unique<ChannelCoder>();

    std::uint64_t frame_number = 0;
    for (std::uint64_t first = 0; first < frames; first += block_size, ++frame_number) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, frames - first));
        w.align();  // moves the pending bytes out, so the frame starts at bytes().size()
        const std::size_t frame_start = w.bytes().size();
        // The sync code and the two zero bits after it make the bytes 0xFF 0xF8. The second zero
        // declares a fixed block size, which is why the header carries a frame number and not a
        // sample number.
        w.write_bits(0x3FFE, 14);
        w.write_bits(0, 1);
        w.write_bits(0, 1);
        // Announces that the block size less one follows in 16 bits.
        w.write_bits(7, 4);
        w.write_bits(rate_code.code, 4);
        w.write_bits(channels - 1, 4);
        w.write_bits(size_code, 3);
        w.write_bits(0, 1);
        write_utf8_number(w, frame_number);
        w.write_bits(n - 1, 16);
        if (rate_code.extra) w.write_bits(*rate_code.extra, rate_code.extra_bits);
        w.align();  // the header ends on a byte boundary; this only flushes
        w.write_bits(reference_crc8(w.bytes().data() + frame_start, w.bytes().size() - frame_start), 8);

        for (std::size_t c = 0; c < channels; ++c) {
            quantizers[c].quantize_block(audio.channels[c].data() + first, coder->quantized.data(), n);
            std::copy(coder->quantized.begin(), coder->quantized.begin() + static_cast<std::ptrdiff_t>(n),
                      coder->samples.begin());
            write_subframe(w, *coder, n, bps);
        }
        // Subframes may end inside a byte. The padding has to be in bytes() before the sum is
        // taken, because the CRC-16 covers the whole frame from the sync code on, CRC-8 and
        // padding included.
        w.align();
        const std::uint16_t crc = reference_crc16(w.bytes().data() + frame_start, w.bytes().size() - frame_start);
        w.write_bits(crc, 16);
    }
    return w.finish();
}

}  // namespace wavelark::audio_io::reference
