#pragma once
// The CABAC arithmetic decoder, inlined wherever bins are read, and what
// the files of the CABAC macroblock layer share.

#include <wavelark/video/h264/cabac.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264 {

namespace cabac {

// The next context byte after an MPS (even index) or an LPS (odd index).
constexpr std::array<std::uint8_t, 256> make_transitions() {
    std::array<std::uint8_t, 256> t{};
    for (std::uint32_t c = 0; c < 128; ++c) {
        const std::uint32_t state = c >> 1, mps = c & 1;
        t[2 * c] = static_cast<std::uint8_t>(tables::trans_idx_mps[state] << 1 | mps);
        const std::uint32_t lmps = state == 0 ? 1 - mps : mps;
        t[2 * c + 1] = static_cast<std::uint8_t>(tables::trans_idx_lps[state] << 1 | lmps);
    }
    return t;
}
inline constexpr std::array<std::uint8_t, 256> transitions = make_transitions();

#if defined(__GNUC__)
#define HOT_INLINE [[gnu::always_inline]] inline
// A condition either way as often: the compiler is told so, and then
// prefers a select to a branch.
#define COIN_TOSS(c) __builtin_expect_with_probability((c), 1, 0.5)
#else
#define HOT_INLINE inline
#define COIN_TOSS(c) (c)
#endif

// The shift that brings a range (never 0) back to 9 bits. countl_zero's
// answer for 0 costs a branch on processors without lzcnt.
HOT_INLINE std::uint32_t norm_shift(std::uint32_t range) {
#if defined(__GNUC__)
    return static_cast<std::uint32_t>(__builtin_clz(range)) - 23;
#else
    return static_cast<std::uint32_t>(std::countl_zero(range)) - 23;
#endif
}

// The arithmetic decoder's state alone, copied into locals for a run of
// bins: the context bytes written between bins may alias anything, so
// fields read through the decoder would be reloaded after every bin. The
// functions below take either this or the decoder itself.
// The data is a plain pointer and size: a span member keeps the compiler
// from holding the copy in registers.
struct Engine {
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint64_t pos;
    std::uint64_t offset;
    std::uint32_t range;
    std::uint32_t bits;

    explicit Engine(const CabacDecoder& d)
        : bytes(d.data.data()), size(d.data.size()), pos(d.pos), offset(d.offset), range(d.range), bits(d.bits) {}
    void put(CabacDecoder& d) const {
        d.pos = pos;
        d.offset = offset;
        d.range = range;
        d.bits = bits;
    }
};

HOT_INLINE const std::uint8_t* bytes_of(const CabacDecoder& d) { return d.data.data(); }
HOT_INLINE std::size_t size_of(const CabacDecoder& d) { return d.data.size(); }
HOT_INLINE const std::uint8_t* bytes_of(const Engine& e) { return e.bytes; }
HOT_INLINE std::size_t size_of(const Engine& e) { return e.size; }

// An element's bins on one copy of the engine, written back once.
template <class Bins>
HOT_INLINE auto on_engine(CabacDecoder& d, Bins&& bins) {
    Engine e(d);
    const auto v = bins(e);
    e.put(d);
    return v;
}

// 32 more bits into the window (zeros past the end of the data).
template <class E>
HOT_INLINE void load(E& d) {
    std::uint32_t word = 0;
    const std::size_t size = size_of(d);
    const std::uint8_t* const bytes = bytes_of(d);
    if (d.pos + 4 <= size) [[likely]] {
        const std::uint8_t* p = bytes + d.pos;
        word = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    } else {
        for (std::uint64_t k = 0; k < 4; ++k)
            if (d.pos + k < size) word |= std::uint32_t{bytes[d.pos + k]} << (24 - 8 * k);
    }
    d.pos += 4;
    d.offset = (d.offset << 32) | word;
    d.bits += 32;
}

template <class E>
HOT_INLINE void renorm(E& d) {
    const std::uint32_t shift = norm_shift(d.range);
    d.range <<= shift;
    if (d.bits < shift) load(d);
    d.bits -= shift;
}

// rangeTabLPS by context byte, eight bytes a row, indexed in the row by
// range >> 6: range stays within 256..510 between bins, so only the upper
// half of a row is read, and the row's address is known before the range.
constexpr std::array<std::uint8_t, 1024> make_lps_rows() {
    std::array<std::uint8_t, 1024> t{};
    for (std::uint32_t c = 0; c < 128; ++c)
        for (std::uint32_t q = 4; q < 8; ++q) t[c << 3 | q] = tables::range_tab_lps[c >> 1][q & 3];
    return t;
}
inline constexpr std::array<std::uint8_t, 1024> lps_rows = make_lps_rows();

// The LPS range already renormalised, with its shift above it (range | shift
// << 16), at the same index as lps_rows.
constexpr std::array<std::uint32_t, 1024> make_lps_renorm() {
    std::array<std::uint32_t, 1024> t{};
    for (std::uint32_t c = 0; c < 1024; ++c) {
        const std::uint32_t rlps = lps_rows[c];
        if (rlps == 0) continue;
        const std::uint32_t shift = static_cast<std::uint32_t>(std::countl_zero(rlps)) - 23;
        t[c] = rlps << shift | shift << 16;
    }
    return t;
}
inline constexpr std::array<std::uint32_t, 1024> lps_renorm = make_lps_renorm();

// Every bin of the layer goes through here, so it is inlined at each use.
// The two outcomes take separate paths: the more probable one leaves a
// range of at least 128, so it renormalises by at most one bit, read from
// the range's ninth bit instead of a count of leading zeros; that keeps the
// common path's chain from one bin's range to the next short. (Written as a
// compare, the compiler makes that one bit a branch, which mispredicts.)
template <class E>
HOT_INLINE std::uint32_t decide_ctx(E& d, std::uint8_t& c) {
    const std::uint32_t state = c & 0x7Fu;
    const std::uint8_t* const row = lps_rows.data() + 8 * state;
    const std::uint32_t rlps = row[d.range >> 6];
    const std::uint32_t rmps = d.range - rlps;
    const std::uint64_t scaled = std::uint64_t{rmps} << d.bits;
    if (d.offset < scaled) {
        c = transitions[2u * state];
        const std::uint32_t shift = 1u ^ (rmps >> 8);
        // A select, not the shift by shift: one step less from this bin's
        // range to the next bin's.
        d.range = COIN_TOSS((rmps & 0x100u) != 0) ? rmps : rmps << 1;
        if (d.bits < shift) [[unlikely]]
            load(d);
        d.bits -= shift;
        return state & 1u;
    }
    d.offset -= scaled;
    c = transitions[2u * state + 1];
    // From the table, not a count of leading zeros: bsr is slow on some cores.
    const std::uint32_t range_shift = lps_renorm[8 * state + (d.range >> 6)];
    const std::uint32_t shift = range_shift >> 16;
    d.range = range_shift & 0xFFFFu;
    if (d.bits < shift) [[unlikely]]
        load(d);
    d.bits -= shift;
    return (state & 1u) ^ 1u;
}

// a when flag (0 or 1) is set, else b, never through a jump: the compiler
// turns selects on a coin toss into branches, which mispredict.
HOT_INLINE std::uint32_t pick_flag(std::uint32_t flag, std::uint32_t a, std::uint32_t b) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(flag), "r"(a) : "cc");
    return b;
#else
    return b ^ ((a ^ b) & (0u - flag));
#endif
}

HOT_INLINE std::uint32_t decide(CabacDecoder& d, std::uint32_t idx) { return decide_ctx(d, d.ctx[idx & 1023]); }
// The same on a copy of the engine, the contexts still the decoder's.
HOT_INLINE std::uint32_t decide(Engine& e, CabacDecoder& d, std::uint32_t idx) { return decide_ctx(e, d.ctx[idx & 1023]); }

template <class E>
HOT_INLINE std::uint32_t bypass(E& d) {
    if (d.bits == 0) load(d);
    d.bits -= 1;
    const std::uint64_t scaled = std::uint64_t{d.range} << d.bits;
    const std::uint32_t bin = d.offset >= scaled ? 1u : 0u;
    d.offset -= scaled & (0 - std::uint64_t{bin});
    return bin;
}

// v negated when the next bypass bin is 1. A sign is a coin toss, so it
// is taken from the difference's sign bit, never through a compare the
// compiler could turn into a branch. The window holds under 48 bits, so
// the difference's top bit is its sign.
template <class E>
HOT_INLINE std::int32_t bypass_sign(E& d, std::int32_t v) {
    if (d.bits == 0) load(d);
    d.bits -= 1;
    const std::uint64_t scaled = std::uint64_t{d.range} << d.bits;
    const std::uint64_t keep = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.offset - scaled) >> 63);
    d.offset -= scaled & ~keep;
    const auto negate = static_cast<std::int32_t>(~keep);
    return (v ^ negate) - negate;
}

// n bypass bins at once (n at most 16), the first in the top bit. n bins
// are the long division of the window's next n bits, over codIOffset, by
// the range: the quotient is the bins and the remainder the new offset.
template <class E>
std::uint32_t bypass_bits(E& d, std::uint32_t n) {
    if (d.bits < n) load(d);
    const std::uint32_t below = d.bits - n;
    const std::uint64_t q = (d.offset >> below) / d.range;
    d.offset -= (q * d.range) << below;
    d.bits = below;
    return static_cast<std::uint32_t>(q);
}

template <class E>
HOT_INLINE std::uint32_t terminate(E& d) {
    d.range -= 2;
    if (d.offset >= (std::uint64_t{d.range} << d.bits)) return 1;
    // The range was at least 256, so it lacks at most one bit now.
    const std::uint32_t shift = 1u ^ (d.range >> 8);
    d.range <<= shift;
    if (d.bits < shift) [[unlikely]]
        load(d);
    d.bits -= shift;
    return 0;
}

// Exp-Golomb suffix of order k in bypass bins, at most 25 ones; the k
// bits after the unary part are read in bulk.
template <class E>
std::uint32_t bypass_exp_golomb(E& d, std::uint32_t k) {
    std::uint32_t value = 0;
    while (k < 25 && bypass(d)) {
        value += 1u << k;
        ++k;
    }
    std::uint32_t bits = 0;
    for (std::uint32_t left = k; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, 16);
        bits = bits << n | bypass_bits(d, n);
        left -= n;
    }
    return value + bits;
}

}  // namespace cabac

// A macroblock's residual blocks, levels scaled into the context's scratch.
void cabac_residual(SliceContext& ctx, CabacDecoder& d);

}  // namespace wavelark::video::h264
