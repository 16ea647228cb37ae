#pragma once
// The few 128-bit products the demuxer needs (durations rescaled between
// timescales), saturated to 64 bits.

#include <cstdint>
#include <limits>

namespace wavelark::video::detail {

// a * b / c rounded down, saturated at the largest unsigned 64-bit value; c > 0.
inline std::uint64_t mul_div_sat(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 u128;
    const u128 q = static_cast<u128>(a) * b / c;
    return q > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(q);
#else
    // Long division of the 128-bit product, one bit at a time.
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t p0 = a_lo * b_lo, p1 = a_lo * b_hi, p2 = a_hi * b_lo, p3 = a_hi * b_hi;
    const std::uint64_t mid = (p0 >> 32) + (p1 & 0xFFFFFFFFu) + (p2 & 0xFFFFFFFFu);
    std::uint64_t hi = p3 + (p1 >> 32) + (p2 >> 32) + (mid >> 32);
    std::uint64_t lo = (mid << 32) | (p0 & 0xFFFFFFFFu);
    if (hi >= c) return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        const bool carry = hi >> 63;
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        q <<= 1;
        if (carry || hi >= c) {
            hi -= c;
            q |= 1;
        }
    }
    return q;
#endif
}

}  // namespace wavelark::video::detail
