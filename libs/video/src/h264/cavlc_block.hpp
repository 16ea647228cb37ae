#pragma once
// A CAVLC block's levels read from a 64-bit bit cache that a macroblock's
// residual keeps from one block to the next: the cache, its refill and the
// tables are set up once per macroblock, not once per block, and a block
// with no coefficients costs one table look. Shared by the block decoder
// and the macroblock layer.

#include <wavelark/video/h264/cavlc.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264::cavlc_detail {

#if defined(__GNUC__)
#define CAVLC_BLOCK_INLINE [[gnu::always_inline]] inline
#else
#define CAVLC_BLOCK_INLINE inline
#endif

// The bits read straight from the data into a cache of at least 56 of
// them after each refill: the reader's own calls cost more than the codes
// they read. The refill takes no branch, and the byte it loads from hangs
// only on the refill before, not on the codes read since, so the load is
// off the chain from one code's length to the next code. Bits past the end
// read as zero, and a read that would pass the end fails as the reader's
// does. Unchecked, the caller has made sure the reads end well before the
// data (roomy_block_bits per block), and nothing tests the end.
template <bool Checked>
struct BlockBits {
    const std::uint8_t* data;
    std::uint64_t size;       // bytes
    std::uint64_t next;       // the byte the next refill loads from
    std::uint64_t end;        // bits
    std::uint64_t cache = 0;  // the bits from the position, first at the top
    std::uint32_t count = 0;  // how many of them are the data's, up to 63

    explicit BlockBits(const BitReader& br)
        : data(br.data.data()), size(br.data.size()), next(br.bit_pos >> 3), end(8 * std::uint64_t{br.data.size()}) {
        refill();
        skip(static_cast<std::uint32_t>(br.bit_pos & 7));
    }

    // The same position read the other way: a checked reader takes the
    // unchecked way for a block that ends well before the data.
    template <bool Other>
    CAVLC_BLOCK_INLINE explicit BlockBits(const BlockBits<Other>& o)
        : data(o.data), size(o.size), next(o.next), end(o.end), cache(o.cache), count(o.count) {}

    CAVLC_BLOCK_INLINE std::uint64_t pos() const { return 8 * next - count; }
    // The bits past count are the data's or zero, so a load over them ORs in
    // the same bits again.
    CAVLC_BLOCK_INLINE void refill() {
        std::uint64_t w = 0;
        if (!Checked || next + 8 <= size) [[likely]] {
            std::memcpy(&w, data + next, 8);
            if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
        } else {
            for (std::uint64_t i = 0; i < 8; ++i) w = w << 8 | (next + i < size ? data[next + i] : 0u);
        }
        cache |= w >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    CAVLC_BLOCK_INLINE std::uint32_t peek32() const { return static_cast<std::uint32_t>(cache >> 32); }
    // n at most count.
    CAVLC_BLOCK_INLINE void skip(std::uint32_t n) {
        cache <<= n;
        count -= n;
    }
    CAVLC_BLOCK_INLINE std::uint64_t left() const {
        if constexpr (!Checked) return std::uint64_t{1} << 32;
        const std::uint64_t p = pos();
        return p >= end ? 0 : end - p;
    }
    // Where a failed read leaves the position; nothing is read after.
    CAVLC_BLOCK_INLINE void move_to(std::uint64_t p) {
        next = (p + 7) >> 3;
        count = static_cast<std::uint32_t>(8 * next - p);
        cache = 0;
    }
};

// The most bits a block can take: a 16-bit coeff_token, three signs,
// sixteen levels of at most 48 bits (prefix 25 and its suffix), total_zeros
// of 9 and fourteen run_before of 11.
constexpr std::uint64_t most_block_bits = 16 + 3 + 16 * 48 + 9 + 14 * 11;
// With room for a refill's load past them (up to 63 bits ahead, 64 long).
constexpr std::uint64_t roomy_block_bits = most_block_bits + 128;

// A block's outcome: TotalCoeff, or one of these below zero.
enum BlockFault : std::int32_t {
    no_such_code = -1,
    past_the_end = -2,
    too_many_coeffs = -3,
    prefix_too_large = -4,
    zeros_out_of_range = -5,
    run_out_of_range = -6,
};

// The error a fault stands for, in the decoder's words.
[[gnu::cold]] inline std::unexpected<H264Error> block_fault(std::int32_t fault) {
    switch (fault) {
        case no_such_code: return detail::invalid("invalid VLC code");
        case too_many_coeffs: return detail::invalid("TotalCoeff exceeds maxNumCoeff");
        case prefix_too_large: return detail::invalid("level_prefix too large");
        case zeros_out_of_range: return detail::invalid("total_zeros out of range");
        case run_out_of_range: return detail::invalid("run_before out of range");
        default: return detail::bit_fail(BitError::UnexpectedEnd);
    }
}

struct Code {
    std::uint8_t value;
    std::int8_t fault;  // 0 read, or no_such_code or past_the_end
};

// The code at the front of w, the 32 bits at the position; len gets its length.
CAVLC_BLOCK_INLINE Code code_in(std::uint32_t w, std::uint64_t left, const VlcTable& table, std::uint32_t& len) {
    const std::uint32_t z = std::min<std::uint32_t>(16, static_cast<std::uint32_t>(std::countl_zero(w)));
    const std::uint32_t col = z < 16 ? (w << z << 1) >> 27 : 0;
    const std::uint16_t e = table.entries[z][col];
    if (e == 0) return {0, no_such_code};
    len = e >> 8;
    if (left < len) return {0, past_the_end};
    return {static_cast<std::uint8_t>(e & 0xff), 0};
}

template <bool Checked>
CAVLC_BLOCK_INLINE Code read_code(BlockBits<Checked>& b, const VlcTable& table) {
    std::uint32_t len = 0;
    const Code c = code_in(b.peek32(), b.left(), table, len);
    if (c.fault == 0) b.skip(len);
    return c;
}

// run_before codes two at a time, by zerosLeft (1 to 14) and the next 6
// bits: while at most 6 zeros are left every code is at most 3 bits and
// each set is complete, and with more the runs below 7 are 3 bits too. The
// second run is read by the zeros the first leaves. len1 0 where the first
// code is longer; len12 equals len1 where no second code follows in the
// bits (none left to read, or a longer code).
struct RunPair {
    std::uint8_t len1, len12, run1, run12;
};
inline constexpr std::array<std::array<RunPair, 64>, 14> run_pairs = [] {
    // The code for zerosLeft z at the front of 3 bits: length << 4 | run, 0 for none.
    const auto three = [](std::uint32_t z, std::uint32_t bits) -> std::uint32_t {
        const auto& codes = tables::run_before[std::min<std::uint32_t>(z, 7) - 1];
        for (std::size_t run = 0; run < codes.size(); ++run) {
            const std::string_view code = codes[run];
            if (code.empty() || code.size() > 3) continue;
            std::uint32_t c = 0;
            for (char ch : code) c = c << 1 | (ch == '1' ? 1u : 0u);
            if (bits >> (3 - code.size()) == c) return static_cast<std::uint32_t>(code.size() << 4 | run);
        }
        return 0;
    };
    std::array<std::array<RunPair, 64>, 14> t{};
    for (std::uint32_t z = 1; z <= 14; ++z)
        for (std::uint32_t bits = 0; bits < 64; ++bits) {
            const std::uint32_t first = three(z, bits >> 3);
            if (first == 0) continue;
            const std::uint32_t len1 = first >> 4, run1 = first & 15;
            RunPair& e = t[z - 1][bits];
            e = {static_cast<std::uint8_t>(len1), static_cast<std::uint8_t>(len1), static_cast<std::uint8_t>(run1),
                 static_cast<std::uint8_t>(run1)};
            if (run1 == z) continue;
            const std::uint32_t second = three(z - run1, (bits << len1 >> 3) & 7);
            if (second == 0) continue;
            e.len12 = static_cast<std::uint8_t>(len1 + (second >> 4));
            e.run12 = static_cast<std::uint8_t>(run1 + (second & 15));
        }
    return t;
}();

// total_zeros of 4x4 blocks the same way: by its next 9 bits for one
// coefficient, by 6 for more (the longest codes). Entries: length << 4 |
// total_zeros, 0 where no code begins so.
template <std::size_t Bits>
constexpr std::array<std::uint8_t, (1u << Bits)> direct_table(std::span<const std::string_view> codes) {
    std::array<std::uint8_t, (1u << Bits)> t{};
    for (std::size_t v = 0; v < codes.size(); ++v) {
        const std::string_view code = codes[v];
        if (code.empty()) continue;
        std::uint32_t bits = 0;
        for (char ch : code) bits = bits << 1 | (ch == '1' ? 1u : 0u);
        const std::uint32_t free = static_cast<std::uint32_t>(Bits - code.size());
        for (std::uint32_t low = 0; low < (1u << free); ++low)
            t[(bits << free) | low] = static_cast<std::uint8_t>(code.size() << 4 | v);
    }
    return t;
}
inline constexpr std::array<std::uint8_t, 512> one_coeff_zeros = direct_table<9>(tables::total_zeros_4x4[0]);
inline constexpr std::array<std::array<std::uint8_t, 64>, 14> more_coeff_zeros = [] {
    std::array<std::array<std::uint8_t, 64>, 14> t{};
    for (std::size_t i = 0; i < 14; ++i) t[i] = direct_table<6>(tables::total_zeros_4x4[i + 1]);
    return t;
}();
// And of 4:2:0 chroma DC by the next 3 bits: each set is complete.
inline constexpr std::array<std::array<std::uint8_t, 8>, 3> dc_420_zeros = [] {
    std::array<std::array<std::uint8_t, 8>, 3> t{};
    for (std::size_t i = 0; i < 3; ++i) t[i] = direct_table<3>(tables::total_zeros_chroma_dc_420[i]);
    return t;
}();

// coeff_token's table by nC: 0 to 16 (nC never exceeds 16) by table, -1
// and -2 for chroma DC.
inline constexpr std::array<std::uint8_t, 17> token_table_of_nc = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
CAVLC_BLOCK_INLINE constexpr std::size_t token_table(std::int32_t nc) {
    return nc == -2 ? 5 : nc == -1 ? 4 : nc < 0 ? 0 : nc <= 16 ? token_table_of_nc[static_cast<std::size_t>(nc)] : 3;
}

// levelVal of a levelCode, and the suffixLength after it (which rises, up
// to 6, past a magnitude of 3 << (suffixLength - 1)). The sign is taken
// without a branch: it is a coin toss to the predictor. suffixLength
// carries from one level to the next, so its update is kept to a shift and
// a compare, no table load.
CAVLC_BLOCK_INLINE std::int32_t level_of(std::int32_t code, std::uint32_t& suffix_length) {
    const std::int32_t magnitude = (code >> 1) + 1;
    const std::int32_t negative = -(code & 1);
    suffix_length = std::max(suffix_length, 1u);
    suffix_length += (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) ? 1u : 0u;
    return (magnitude ^ negative) - negative;
}

// One block's levels into out (positions from start_idx, below 16): its
// TotalCoeff, or a BlockFault. The caller has checked the index range.
template <bool Checked>
CAVLC_BLOCK_INLINE std::int32_t block_levels(BlockBits<Checked>& b, const CavlcTables& t, BlockLevels& out,
                                             std::uint32_t start_idx, std::uint32_t end_idx,
                                             std::uint32_t max_num_coeff, std::size_t table) {
    // One look serves the token and the trailing ones' signs behind it
    // (a token is at most 16 bits).
    b.refill();
    const std::uint32_t first = b.peek32();
    std::uint32_t token_len = 0;
    const std::uint16_t short_token = t.coeff_token_short[table][first >> 24];
    Code token;
    if (short_token != 0 && b.left() >= (short_token >> 8)) [[likely]] {
        token_len = short_token >> 8;
        token = {static_cast<std::uint8_t>(short_token & 0xff), 0};
    } else {
        token = code_in(first, b.left(), t.coeff_token[table], token_len);
        if (token.fault) return token.fault;
    }
    b.skip(token_len);
    const std::uint32_t trailing_ones = token.value >> 5;
    const std::uint32_t total_coeff = token.value & 31;
    if (total_coeff == 0) return 0;
    if (total_coeff > max_num_coeff) return too_many_coeffs;

    // Levels go straight to their slots: the i-th level read is the i-th placed.
    std::int32_t* const level = out.value.data();
    // The trailing ones' signs, in one look and without a branch on their
    // count (none is a skip of nothing).
    if (b.left() < trailing_ones) {
        // Each sign read alone, as far as the data goes.
        b.move_to(std::max(b.pos(), b.end));
        return past_the_end;
    }
    // All three slots from the next three bits: those past the trailing
    // ones are written again by the levels that follow, or never read.
    const std::uint32_t signs = (first << token_len) >> 29;
    for (std::uint32_t i = 0; i < 3; ++i) level[i] = 1 - 2 * static_cast<std::int32_t>((signs >> (2 - i)) & 1);
    b.skip(trailing_ones);
    std::uint32_t suffix_length = (total_coeff > 10 && trailing_ones < 3) ? 1 : 0;
    // The first levelCode after fewer than three trailing ones is 2 more.
    std::int32_t bump = trailing_ones < 3 ? 2 : 0;
    for (std::uint32_t i = trailing_ones; i < total_coeff; ++i) {
        // Most levels: a short prefix, its suffix in the same look, no
        // escape, at most 20 bits; those need a refill only when fewer are
        // in the cache, which keeps its load off the chain from level to level.
        if (b.count < 20) b.refill();
        std::uint32_t w = b.peek32();
        std::uint32_t prefix = static_cast<std::uint32_t>(std::countl_zero(w));
        if (prefix < 14 && b.left() >= prefix + 1 + suffix_length) [[likely]] {
            const std::uint32_t rest = w << (prefix + 1);
            const auto suffix = static_cast<std::uint32_t>((std::uint64_t{rest} << suffix_length) >> 32);
            b.skip(prefix + 1 + suffix_length);
            level[i] = level_of(static_cast<std::int32_t>((prefix << suffix_length) + suffix) + bump, suffix_length);
            bump = 0;
            continue;
        }
        // Any other level is at most 48 bits.
        b.refill();
        w = b.peek32();
        prefix = static_cast<std::uint32_t>(std::countl_zero(w));
        if (prefix > 25) return prefix_too_large;
        if (b.left() < prefix + 1) return past_the_end;
        b.skip(prefix + 1);
        const std::uint32_t suffix_size = (prefix == 14 && suffix_length == 0) ? 4
                                          : prefix >= 15                       ? prefix - 3
                                                                               : suffix_length;
        std::int32_t suffix = 0;
        if (suffix_size > 0) {
            if (b.left() < suffix_size) return past_the_end;
            // The suffix is mostly in the same look as its prefix.
            const std::uint32_t ahead = prefix + 1 + suffix_size <= 32 ? w << prefix << 1 : b.peek32();
            suffix = static_cast<std::int32_t>(ahead >> (32 - suffix_size));
            b.skip(suffix_size);
        }
        std::int32_t code = (static_cast<std::int32_t>(std::min<std::uint32_t>(15, prefix)) << suffix_length) + suffix;
        if (prefix >= 15 && suffix_length == 0) code += 15;
        if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
        level[i] = level_of(code + bump, suffix_length);
        bump = 0;
    }

    const std::uint32_t span_len = end_idx - start_idx + 1;
    std::uint32_t total_zeros = 0;
    if (total_coeff < span_len) {
        b.refill();
        if (max_num_coeff > 8) {
            const std::uint32_t w = b.peek32();
            const std::uint8_t e =
                total_coeff == 1 ? one_coeff_zeros[w >> 23] : more_coeff_zeros[total_coeff - 2][w >> 26];
            if (e == 0) return no_such_code;
            const std::uint32_t len = e >> 4;
            if (b.left() < len) return past_the_end;
            b.skip(len);
            total_zeros = e & 15u;
        } else if (max_num_coeff == 4) {
            const std::uint8_t e = dc_420_zeros[total_coeff - 1][b.peek32() >> 29];
            const std::uint32_t len = e >> 4;
            if (b.left() < len) return past_the_end;
            b.skip(len);
            total_zeros = e & 15u;
        } else {
            const Code v = read_code(b, t.total_zeros_dc_422[total_coeff - 1]);
            if (v.fault) return v.fault;
            total_zeros = v.value;
        }
        if (total_coeff + total_zeros > span_len) return zeros_out_of_range;
    }
    std::uint32_t zeros_left = total_zeros;
    std::uint32_t pos = start_idx + total_coeff + total_zeros - 1;
    out.at[0] = static_cast<std::uint8_t>(pos);
    for (std::uint32_t i = 1; i < total_coeff;) {
        if (zeros_left == 0) {
            // No zeros left: the rest lie side by side. Sixteen written in one
            // store (at has room): those past TotalCoeff are never read.
            for (std::uint32_t k = 0; k < 16; ++k) out.at[i + k] = static_cast<std::uint8_t>(pos - 1 - k);
            break;
        }
        b.refill();
        const RunPair e = run_pairs[zeros_left - 1][b.peek32() >> 26];
        if (e.len1 != 0) [[likely]] {
            // Both slots written; the second is written again or never read
            // where only the first run is taken.
            bool two = e.len12 != e.len1 && i + 1 < total_coeff;
            if (b.left() < e.len12) {
                if (b.left() < e.len1) return past_the_end;
                two = false;
            }
            out.at[i] = static_cast<std::uint8_t>(pos - e.run1 - 1u);
            out.at[i + 1] = static_cast<std::uint8_t>(pos - e.run12 - 2u);
            const std::uint32_t run = two ? e.run12 : e.run1;
            b.skip(two ? e.len12 : e.len1);
            zeros_left -= run;
            pos -= run + 1u + (two ? 1u : 0u);
            i += two ? 2u : 1u;
        } else {
            const Code run = read_code(b, t.run_before[6]);
            if (run.fault) return run.fault;
            if (run.value > zeros_left) return run_out_of_range;
            zeros_left -= run.value;
            pos -= run.value + 1u;
            out.at[i++] = static_cast<std::uint8_t>(pos);
        }
    }
    return static_cast<std::int32_t>(total_coeff);
}

}  // namespace wavelark::video::h264::cavlc_detail

#undef CAVLC_BLOCK_INLINE
