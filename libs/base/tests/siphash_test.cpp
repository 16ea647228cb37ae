#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "wavelark/base/siphash.hpp"

namespace wavelark::base {
namespace {

// Reference values from an independent SipHash-1-3 with zero keys (the text
// bytes followed by 0xFF); the inputs cross the 8-byte block boundary.
TEST(SipHash, TextMatchesReferenceValues) {
    struct Case {
        std::string_view text;
        std::uint64_t hash;
    };
    constexpr Case cases[] = {
        {"", 3476900567878811119ULL},
        {"/m/a.mov", 16698032709733066081ULL},
        {"/media/Harbour at dawn.mov", 14597148712737500105ULL},
        {"caf\xc3\xa9.mov", 4538941926172722338ULL},
    };
    for (const Case& c : cases) {
        SipHasher h;
        h.text(c.text);
        EXPECT_EQ(h.finish(), c.hash) << c.text;
    }
}

TEST(SipHash, PiecesHashLikeTheWhole) {
    SipHasher whole;
    whole.bytes("/media/Harbour at dawn.mov", 26);
    whole.byte(0xFF);
    SipHasher pieces;
    pieces.bytes("/media/Ha", 9);
    pieces.bytes("rbour at dawn.mov", 17);
    pieces.byte(0xFF);
    EXPECT_EQ(whole.finish(), pieces.finish());

    // Numbers are their 8 bytes little-endian, on a word boundary or not.
    for (std::size_t lead : {0, 3}) {
        const std::uint64_t v = 0x0123456789abcdefULL;
        const unsigned char le[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
        SipHasher number;
        SipHasher spelled;
        number.bytes("abc", lead);
        spelled.bytes("abc", lead);
        number.u64(v);
        spelled.bytes(le, 8);
        EXPECT_EQ(number.finish(), spelled.finish()) << lead;
    }
}

}  // namespace
}  // namespace wavelark::base
