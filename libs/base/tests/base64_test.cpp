#include "wavelark/base/base64.hpp"

#include <gtest/gtest.h>

namespace wavelark::base {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodePadsShortFinalGroups) {
    EXPECT_EQ(base64_encode(bytes_of("")), "");
    EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
    EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(bytes_of("foo")), "Zm9v");
    EXPECT_EQ(base64_encode(bytes_of("foobar")), "Zm9vYmFy");
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64_encode(high), "+/+/");
}

TEST(Base64, DecodeAccepts) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zg", "f"},             // unpadded final group of 2
        {"Zm8", "fo"},           // unpadded final group of 3
        {"Zm9v\nYmFy", "foobar"},
        {" Zm 9v\r\n\tYm\fFy ", "foobar"},
        {"Zh==", "f"},           // leftover low bits are ignored
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(*decoded, bytes_of(c.bytes)) << c.text;
    }
}

TEST(Base64, DecodeRejects) {
    const char* cases[] = {
        "Z",          // one character
        "Zm9vY",      // 4k + 1 characters
        "Zg=",        // padded to a length that is not a multiple of 4
        "Zm=",        // three characters ending in a single "="
        "Zg==Zg==",   // "=" inside the text
        "Zm9v===",    // three "=": one is left after removing two
        "Zm-v",       // URL-safe alphabet
        "Zm_v",
        "Zm9v\vYmFy", // vertical tab is not white space here
        "Zm9v*",
    };
    for (const char* c : cases) EXPECT_FALSE(base64_decode(c).has_value()) << c;
}

TEST(Base64, RoundTripAllByteValues) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 300; ++n) bytes.push_back(static_cast<std::uint8_t>(n * 7));
    for (std::size_t len = 0; len <= 10; ++len) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(base64_decode(base64_encode(part)).value(), part);
    }
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
}

// Each byte sequence has one accepted text; everything the lenient decoder
// forgives is refused, with the place of the fault.
TEST(Base64, StrictDecoding) {
    struct Case {
        const char* text;
        const char* result;  // the bytes, or the message
        bool ok;
    };
    const Case cases[] = {
        {"", "", true},
        {"Zg==", "f", true},
        {"Zm8=", "fo", true},
        {"Zm9vYmFy", "foobar", true},
        {"Zg", "Invalid base64 length", false},
        {"Zm9vY", "Invalid base64 length", false},
        {"Zm9v\nYmF", "Invalid base64 symbol at offset 4", false},
        {"Zm9 ", "Invalid base64 symbol at offset 3", false},
        {"Zm-v", "Invalid base64 symbol at offset 2", false},
        {"Zg==Zg==", "Invalid base64 padding at offset 2", false},
        {"Z===", "Invalid base64 padding at offset 1", false},
        {"Zh==", "Invalid base64 last symbol at offset 1", false},
        {"Zm9=", "Invalid base64 last symbol at offset 2", false},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode_strict(c.text);
        if (c.ok) {
            ASSERT_TRUE(decoded.has_value()) << c.text;
            EXPECT_EQ(*decoded, bytes_of(c.result)) << c.text;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.text;
            EXPECT_EQ(decoded.error().message(), c.result) << c.text;
        }
    }
}

}  // namespace
}  // namespace wavelark::base
