#pragma once
// A test-only writer of H.264 RBSPs: fixed-length fields, Exp-Golomb codes
// and the trailing bits.

#include <cstdint>
#include <string_view>
#include <vector>

namespace wavelark::video::testing {

struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0;

    BitWriter& u(std::uint64_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
        return *this;
    }
    BitWriter& bit(bool b) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
        ++bits;
        return *this;
    }
    BitWriter& ue(std::uint64_t v) {
        const std::uint64_t code = v + 1;
        unsigned n = 0;
        while ((code >> n) > 1) ++n;
        u(0, n);
        return u(code, n + 1);
    }
    BitWriter& se(std::int64_t v) { return ue(v > 0 ? 2 * static_cast<std::uint64_t>(v) - 1 : 2 * static_cast<std::uint64_t>(-v)); }
    // A code word written as a string of 0 and 1.
    BitWriter& code(std::string_view s) {
        for (char c : s) bit(c == '1');
        return *this;
    }
    BitWriter& trailing() {
        bit(true);
        while (bits % 8) bit(false);
        return *this;
    }
};

}  // namespace wavelark::video::testing
