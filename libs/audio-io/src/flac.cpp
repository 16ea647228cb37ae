#include <wavelark/audio_io/flac.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <new>

#include <fmt/format.h>

#include <wavelark/base/large_buffer.hpp>

#include "flac_frames.hpp"
#include "pcm_write.hpp"

namespace wavelark::audio_io {

namespace {

constexpr std::size_t block_size = 4096;
constexpr unsigned max_partition_order = 6;
constexpr unsigned max_fixed_order = 4;

constexpr std::array<std::uint8_t, 256> make_crc8_table() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = static_cast<std::uint8_t>(c);
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
}

// The cheapest Rice coding of one predictor order's residuals.
struct RicePlan {
    std::uint64_t bits = std::numeric_limits<std::uint64_t>::max();  // whole residual section
    unsigned order = 0;
    bool rice2 = false;
    std::array<std::uint8_t, 1u << max_partition_order> params{};
};

// The finest partition order for n samples with `warmup` omitted: the
// largest order up to 6 that divides n with more than `warmup` samples in
// each partition; -1 when there is none (n <= warmup). Coarser orders are
// valid too.
int finest_partition_order(std::size_t n, unsigned warmup) {
    int top = -1;
    for (unsigned order = 0; order <= max_partition_order; ++order) {
        const std::size_t parts = std::size_t{1} << order;
        if (n % parts != 0 || n / parts <= warmup) break;
        top = static_cast<int>(order);
    }
    return top;
}

// Sums of u over the partitions at order `top`; the first omits the warm-up.
void partition_sums(const std::uint32_t* u, std::size_t n, unsigned warmup, int top, std::uint64_t* sums) {
    const std::size_t parts = std::size_t{1} << top;
    const std::size_t part_len = n / parts;
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t count = part == 0 ? part_len - warmup : part_len;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum += u[at + i];
        at += count;
        sums[part] = sum;
    }
}

// A lower bound on every Rice partitioning's size, from the sums at the
// finest order: u >> k >= (u - 2^k + 1) / 2^k, so a partition of n values
// of sum S costs at least (S + n) / 2^k + n k for any k, and a coarser
// partition's cost for one k is the sum of its finest partitions' costs.
// Each partition also takes at least 4 parameter bits, and the section's
// head 6.
std::uint64_t rice_lower_bound(const std::uint64_t* sums, std::size_t n, unsigned warmup, int top) {
    const std::size_t parts = std::size_t{1} << top;
    const std::size_t part_len = n / parts;
    std::uint64_t bound = 6 + 4;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::uint64_t count = part == 0 ? part_len - warmup : part_len;
        const std::uint64_t a = sums[part] + count;
        // (a >> k) + count * k is convex in k: walk down from k = 0 while it falls.
        unsigned k = a > count ? static_cast<unsigned>(std::bit_width(a / count)) - 1 : 0;
        k = k > 0 ? k - 1 : 0;
        std::uint64_t best = (a >> k) + count * k;
        while (k < 63) {
            const std::uint64_t next = (a >> (k + 1)) + count * (k + 1);
            if (next >= best) break;
            best = next;
            ++k;
        }
        bound += best;
    }
    return bound;
}

// Zigzag values u of samples warmup..n-1 are in `u` (u[0] is sample
// `warmup`); `finest` holds their sums at the finest partition order.
RicePlan plan_rice(const std::uint32_t* u, std::size_t n, unsigned warmup, const std::uint64_t* finest_sums) {
    const int top = finest_partition_order(n, warmup);
    // Partition sums at the finest order, merged pairwise for the coarser ones.
    std::array<std::uint64_t, 2u << max_partition_order> sums{};
    std::uint64_t* level_sums[max_partition_order + 1] = {};
    {
        std::size_t offset = 0;
        for (int order = top; order >= 0; --order) {
            level_sums[order] = sums.data() + offset;
            offset += std::size_t{1} << order;
        }
        std::copy(finest_sums, finest_sums + (std::size_t{1} << top), level_sums[top]);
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
    need_lo.fill(255);
    need_hi.fill(0);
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
            if (sum >= count) k0 = static_cast<unsigned>(std::bit_width(sum / count) - 1);
            const unsigned hi = std::min(k0, 29u) + 1;
            const unsigned lo = std::min(k0 > 0 ? k0 - 1 : 0, hi);
            k_lo[slot(order, part)] = static_cast<std::uint8_t>(lo);
            k_hi[slot(order, part)] = static_cast<std::uint8_t>(hi);
            const std::size_t span = finest / parts;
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
                std::uint64_t c = std::uint64_t{count} * (k + 1);
                for (std::size_t f = part * span; f < (part + 1) * span; ++f) c += shifted[f][k];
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
        plan.bits = 6 + std::uint64_t{rice2 ? 5u : 4u} * parts + cost;
        if (plan.bits < best.bits) best = plan;
    }
    return best;
}

struct ChannelCoder {
    std::array<std::int32_t, block_size> quantized{};
    std::array<std::int64_t, block_size> diff{};  // p-th differences, built order by order (32-bit samples)
    // Zigzag values fit 32 bits: residuals are limited to the signed 32-bit range.
    std::array<std::array<std::uint32_t, block_size>, max_fixed_order + 1> zigzag{};
    std::array<std::array<std::uint64_t, 1u << max_partition_order>, max_fixed_order + 1> sums{};
};

// The zigzag residuals of every fixed order that keeps them in the signed
// 32-bit range; false for an order that does not. Below 25 bits no order
// can leave the range (|r| <= 16 * 2^23), so the differences are taken in
// 32-bit arithmetic straight from the samples, one loop per order.
void fixed_residuals(ChannelCoder& coder, std::size_t n, unsigned bps, unsigned max_order, bool* valid) {
    const std::int32_t* s = coder.quantized.data();
    const auto zigzag = [](std::int32_t r) {
        return (static_cast<std::uint32_t>(r) << 1) ^ static_cast<std::uint32_t>(r >> 31);
    };
    if (bps <= 24) {
        std::uint32_t* u0 = coder.zigzag[0].data();
        for (std::size_t i = 0; i < n; ++i) u0[i] = zigzag(s[i]);
        valid[0] = true;
        if (max_order >= 1) {
            std::uint32_t* u = coder.zigzag[1].data();
            for (std::size_t i = 1; i < n; ++i) u[i - 1] = zigzag(s[i] - s[i - 1]);
            valid[1] = true;
        }
        if (max_order >= 2) {
            std::uint32_t* u = coder.zigzag[2].data();
            for (std::size_t i = 2; i < n; ++i) u[i - 2] = zigzag(s[i] - 2 * s[i - 1] + s[i - 2]);
            valid[2] = true;
        }
        if (max_order >= 3) {
            std::uint32_t* u = coder.zigzag[3].data();
            for (std::size_t i = 3; i < n; ++i) u[i - 3] = zigzag(s[i] - 3 * s[i - 1] + 3 * s[i - 2] - s[i - 3]);
            valid[3] = true;
        }
        if (max_order >= 4) {
            std::uint32_t* u = coder.zigzag[4].data();
            for (std::size_t i = 4; i < n; ++i)
                u[i - 4] = zigzag(s[i] - 4 * s[i - 1] + 6 * s[i - 2] - 4 * s[i - 3] + s[i - 4]);
            valid[4] = true;
        }
        return;
    }
    std::int64_t* d = coder.diff.data();
    std::copy(s, s + n, d);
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
        valid[p] = lo >= std::numeric_limits<std::int32_t>::min() && hi <= std::numeric_limits<std::int32_t>::max();
        if (!valid[p]) continue;
        std::uint32_t* u = coder.zigzag[p].data();
        for (std::size_t i = p; i < n; ++i) u[i - p] = zigzag(static_cast<std::int32_t>(d[i]));
    }
}

void write_subframe(BitWriter& w, ChannelCoder& coder, std::size_t n, unsigned bps) {
    const std::int32_t* s = coder.quantized.data();
    const std::uint64_t mask = (std::uint64_t{1} << bps) - 1;
    bool constant = true;
    for (std::size_t i = 1; i < n && constant; ++i) constant = s[i] == s[0];
    if (constant) {
        w.write_bits(0x00, 8);
        w.write_bits(static_cast<std::uint64_t>(s[0]) & mask, bps);
        return;
    }

    // Every order's residuals in one go, then a lower bound on each order's
    // size from its partition sums. Only orders whose bound could still beat
    // the best size found get a full Rice plan, cheapest bound first, so the
    // choice is the one planning every order gives: the smallest total, the
    // lower order on a tie.
    const unsigned max_order = static_cast<unsigned>(std::min<std::size_t>(max_fixed_order, n - 1));
    bool valid[max_fixed_order + 1] = {};
    fixed_residuals(coder, n, bps, max_order, valid);
    std::uint64_t bound[max_fixed_order + 1] = {};
    unsigned order_by_bound[max_fixed_order + 1] = {};
    unsigned candidates = 0;
    for (unsigned p = 0; p <= max_order; ++p) {
        if (!valid[p]) continue;
        const int top = finest_partition_order(n, p);
        partition_sums(coder.zigzag[p].data(), n, p, top, coder.sums[p].data());
        bound[p] = rice_lower_bound(coder.sums[p].data(), n, p, top) + std::uint64_t{p} * bps;
        order_by_bound[candidates++] = p;
    }
    std::stable_sort(order_by_bound, order_by_bound + candidates,
                     [&](unsigned a, unsigned b) { return bound[a] < bound[b]; });
    std::uint64_t best_bits = std::numeric_limits<std::uint64_t>::max();
    unsigned best_order = 0;
    RicePlan best_plan;
    for (unsigned c = 0; c < candidates; ++c) {
        const unsigned p = order_by_bound[c];
        if (bound[p] > best_bits || (bound[p] == best_bits && p > best_order)) continue;
        const RicePlan plan = plan_rice(coder.zigzag[p].data(), n, p, coder.sums[p].data());
        const std::uint64_t total = plan.bits + std::uint64_t{p} * bps;
        if (total < best_bits || (total == best_bits && p < best_order)) {
            best_bits = total;
            best_order = p;
            best_plan = plan;
        }
    }

    const std::uint64_t verbatim_bits = std::uint64_t{n} * bps;
    if (best_bits >= verbatim_bits) {
        w.write_bits(0x02, 8);
        for (std::size_t i = 0; i < n; ++i) w.write_bits(static_cast<std::uint64_t>(s[i]) & mask, bps);
        return;
    }
    w.write_bits(0x10 | (best_order << 1), 8);
    for (unsigned i = 0; i < best_order; ++i) w.write_bits(static_cast<std::uint64_t>(s[i]) & mask, bps);
    w.write_bits(best_plan.rice2 ? 1 : 0, 2);
    w.write_bits(best_plan.order, 4);
    const unsigned param_bits = best_plan.rice2 ? 5 : 4;
    const std::size_t parts = std::size_t{1} << best_plan.order;
    const std::size_t part_len = n / parts;
    const std::uint32_t* u = coder.zigzag[best_order].data();
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t count = part == 0 ? part_len - best_order : part_len;
        const unsigned k = best_plan.params[part];
        w.write_bits(k, param_bits);
        w.write_rice(u + at, count, k);
        at += count;
    }
}

void write_utf8_number(BitWriter& w, std::uint64_t n) {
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

void BitWriter::grow() {
    // The room ahead grows 64 KiB at a time inside the reserved capacity, so
    // the zero fill is of a little memory about to be written; capacity
    // grows geometrically with the huge-page hint.
    constexpr std::size_t step = 65536;
    const std::size_t want = size_ + step;
    if (want > bytes_.capacity() && !base::grow_large(bytes_, want)) throw std::bad_alloc();
    bytes_.resize(want);
}

bool BitWriter::reserve(std::uint64_t bytes) {
    if (bytes > bytes_.max_size() - size_ - 8) return false;
    return base::reserve_large(bytes_, size_ + static_cast<std::size_t>(bytes) + 8);
}

inline void BitWriter::put32(std::uint32_t value, unsigned count) {
    acc_ = (acc_ << count) | value;
    pending_ += count;
    if (pending_ >= 32) {
        pending_ -= 32;
        if (bytes_.size() - size_ < 4) grow();
        const auto word = static_cast<std::uint32_t>(acc_ >> pending_);
        std::uint8_t* p = bytes_.data() + size_;
        p[0] = static_cast<std::uint8_t>(word >> 24);
        p[1] = static_cast<std::uint8_t>(word >> 16);
        p[2] = static_cast<std::uint8_t>(word >> 8);
        p[3] = static_cast<std::uint8_t>(word);
        size_ += 4;
    }
}

void BitWriter::write_bits(std::uint64_t value, unsigned count) {
    if (count == 0) return;
    if (count > 32) {
        put32(static_cast<std::uint32_t>(value >> 32) & static_cast<std::uint32_t>((std::uint64_t{1} << (count - 32)) - 1),
              count - 32);
        count = 32;
    }
    const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
    put32(static_cast<std::uint32_t>(value & mask), count);
}

void BitWriter::write_rice(const std::uint32_t* u, std::size_t n, unsigned k) {
    const std::uint32_t low_mask = static_cast<std::uint32_t>((std::uint64_t{1} << k) - 1);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t q = u[i] >> k;
        while (q >= 32) {
            put32(0, 32);
            q -= 32;
        }
        // q zeros, a one, then the low k bits: at most 31 + 1 + 30 bits.
        const std::uint64_t code = (std::uint64_t{1} << k) | (u[i] & low_mask);
        const unsigned length = q + 1 + k;
        if (length <= 32) {
            put32(static_cast<std::uint32_t>(code), length);
        } else {
            put32(static_cast<std::uint32_t>(code >> 32), length - 32);
            put32(static_cast<std::uint32_t>(code), 32);
        }
    }
}

void BitWriter::align() {
    if (pending_ % 8 != 0) write_bits(0, 8 - pending_ % 8);
    while (pending_ >= 8) {
        pending_ -= 8;
        if (bytes_.size() == size_) grow();
        bytes_[size_++] = static_cast<std::uint8_t>(acc_ >> pending_);
    }
}

std::vector<std::uint8_t> BitWriter::finish() {
    align();
    bytes_.resize(size_);
    size_ = 0;
    return std::move(bytes_);
}

// CRC tables for eight bytes at a time: table[j][b] is the CRC of byte b
// followed by j zero bytes, so eight table lookups advance over eight bytes.
constexpr std::array<std::array<std::uint8_t, 256>, 8> make_crc8_slices() {
    std::array<std::array<std::uint8_t, 256>, 8> t{};
    t[0] = make_crc8_table();
    for (std::size_t j = 1; j < 8; ++j)
        for (unsigned b = 0; b < 256; ++b) t[j][b] = t[0][t[j - 1][b]];
    return t;
}
constexpr std::array<std::array<std::uint16_t, 256>, 8> make_crc16_slices() {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    t[0] = make_crc16_table();
    for (std::size_t j = 1; j < 8; ++j)
        for (unsigned b = 0; b < 256; ++b)
            t[j][b] = static_cast<std::uint16_t>((t[j - 1][b] << 8) ^ t[0][t[j - 1][b] >> 8]);
    return t;
}
constexpr auto crc8_slices = make_crc8_slices();
constexpr auto crc16_slices = make_crc16_slices();

std::uint8_t flac_crc8(const std::uint8_t* data, std::size_t size) {
    const auto& t = crc8_slices;
    std::uint8_t crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* p = data + i;
        crc = t[7][p[0] ^ crc] ^ t[6][p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
              t[0][p[7]];
    }
    for (; i < size; ++i) crc = t[0][crc ^ data[i]];
    return crc;
}

std::uint16_t flac_crc16(const std::uint8_t* data, std::size_t size) { return flac_crc16_continue(0, data, size); }

std::uint16_t flac_crc16_continue(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    const auto& t = crc16_slices;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* p = data + i;
        crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                         t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; i < size; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[i]]);
    return crc;
}

FlacSampleRateCode flac_sample_rate_code(std::uint32_t rate) {
    for (const auto& row : detail::flac_rate_codes)
        if (row.rate == rate) return {row.code, std::nullopt, 0};
    if (rate % 1000 == 0 && rate / 1000 <= 255) return {12, static_cast<std::uint16_t>(rate / 1000), 8};
    if (rate <= 65535) return {13, static_cast<std::uint16_t>(rate), 16};
    if (rate % 10 == 0 && rate / 10 <= 65535) return {14, static_cast<std::uint16_t>(rate / 10), 16};
    return {0, std::nullopt, 0};
}

AudioResult<std::vector<std::uint8_t>> flac_write(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither) {
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    const std::size_t channels = audio.channels.size();
    if (channels > 8)
        return base::fail(AudioError::unsupported(fmt::format("FLAC supports at most 8 channels, got {}", channels)));
    if (audio.sample_rate > 655350)
        return base::fail(
            AudioError::unsupported(fmt::format("FLAC sample rate {} exceeds 655350 Hz", audio.sample_rate)));
    unsigned bps = 16;
    unsigned size_code = 4;
    switch (bit_depth) {
    case EncodeBitDepth::Int16: bps = 16; size_code = 4; break;
    case EncodeBitDepth::Int24: bps = 24; size_code = 6; break;
    case EncodeBitDepth::Int32: bps = 32; size_code = 0; break;
    case EncodeBitDepth::Float32:
        return base::fail(AudioError::unsupported("FLAC cannot store 32-bit float samples"));
    }
    const std::uint64_t frames = audio.frames();
    if (frames > (std::uint64_t{1} << 36) - 1) return base::fail(AudioError::too_large("too many frames for FLAC"));

    BitWriter w;
    const std::uint64_t reserve = std::max<std::uint64_t>(frames * (bps / 8) * channels / 2, 8);
    if (!w.reserve(reserve)) return base::fail(AudioError::too_large("cannot allocate FLAC output"));

    w.write_bits(0x664C6143, 32);  // "fLaC"
    w.write_bits(0x80, 8);         // last metadata block, STREAMINFO
    w.write_bits(34, 24);
    w.write_bits(block_size, 16);
    w.write_bits(block_size, 16);
    w.write_bits(0, 24);
    w.write_bits(0, 24);
    w.write_bits(audio.sample_rate, 20);
    w.write_bits(channels - 1, 3);
    w.write_bits(bps - 1, 5);
    w.write_bits(frames, 36);
    for (int i = 0; i < 4; ++i) w.write_bits(0, 32);  // no MD5

    const FlacSampleRateCode rate_code = flac_sample_rate_code(audio.sample_rate);
    auto quantizers = make_quantizers(channels, bps, dither);
    auto coder = std::make_unique<ChannelCoder>();

    // The reserve above covers a typical file; beyond it the writer grows.
    try {
        std::uint64_t frame_number = 0;
        for (std::uint64_t first = 0; first < frames; first += block_size, ++frame_number) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, frames - first));
            w.align();  // moves the pending bytes out, so the frame starts at size()
            const std::size_t frame_start = w.size();
            w.write_bits(0x3FFE, 14);
            w.write_bits(0, 1);
            w.write_bits(0, 1);
            w.write_bits(7, 4);
            w.write_bits(rate_code.code, 4);
            w.write_bits(channels - 1, 4);
            w.write_bits(size_code, 3);
            w.write_bits(0, 1);
            write_utf8_number(w, frame_number);
            w.write_bits(n - 1, 16);
            if (rate_code.extra) w.write_bits(*rate_code.extra, rate_code.extra_bits);
            w.align();  // the header ends on a byte boundary; this only flushes
            w.write_bits(flac_crc8(w.data() + frame_start, w.size() - frame_start), 8);

            for (std::size_t c = 0; c < channels; ++c) {
                const float* in = audio.channels[c].data() + first;
                if (dither)
                    quantizers[c].quantize_block(in, coder->quantized.data(), n);
                else
                    detail::quantize_plain(in, coder->quantized.data(), n, bps);
                write_subframe(w, *coder, n, bps);
            }
            w.align();
            const std::uint16_t crc = flac_crc16(w.data() + frame_start, w.size() - frame_start);
            w.write_bits(crc, 16);
        }
        return w.finish();
    } catch (const std::bad_alloc&) {
        return base::fail(AudioError::too_large("cannot allocate FLAC output"));
    }
}

}  // namespace wavelark::audio_io
