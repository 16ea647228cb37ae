/*
 * Feeds UpdateConfig::create a feed URL, a base64 key and a version text, and reads from the exact
 * error message which check stopped it. Messages are compared as whole strings, so rewording one
 * in the library breaks a row here. Keys come from a fresh Signer or are built byte by byte as
 * curve points, then turned into text by key_of. The remaining tests cover the build's own
 * configuration, the portable marker on disk, and the parsing and ordering of versions; they share
 * no state with the key tests.
 */
#include "wavelark/qel_native_update/config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>

#include "feed_fixture.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using Point = std::array<std::uint8_t, 32>;

std::string key_of(std::span<const std::uint8_t> bytes) { return base::base64_encode(bytes); }

// The first encoding, counting up from y = 2, that is no curve point.
Point not_a_point() {
    // Point p{y} sets byte 0 and zeroes the rest, which in the little-endian encoding is the
    // number y itself. The loop needs no bound: about half of all y values have no x on the curve,
    // so one turns up within a few steps.
    for (std::uint8_t y = 2;; ++y) {
        Point p{y};
        if (!is_curve_point(p)) return p;
    }
}

TEST(UpdateConfig, ChecksInOrderWithTheirMessages) {
    const fixture::Signer signer;
    const std::string good = signer.key_text();
    // 32 bytes encode to 44 characters ending in one '=', so this drops only the padding and no
    // key bits.
    std::string padless = good;
    padless.pop_back();
    // 33 bytes also encode to 44 characters, but without padding, so only the decoded length tells
    // this key from a good one.
    const std::vector<std::uint8_t> long_key(33, 7);
    // y = 1 is the neutral element. It decompresses as a curve point, so it gets past that check
    // and is refused for its small order.
    const Point neutral = {1};
    struct Case {
        std::string feed;
        std::string key;
        std::string version;
        std::string message;  // empty: accepted
    };
    // Apart from the second, each refused row breaks a single input, so its message belongs to
    // that input's check.
    const Case cases[] = {
        {"", good, "0.6.13", "Updates are not configured for this build"},
        {"http://x", "", "0.6.13", "Updates are not configured for this build"},  // the URL rule is not reached
        {"http://updates.example/f.json", good, "0.6.13", "Update URLs must use HTTPS without credentials"},
        {"https://u:p@updates.example/f.json", good, "0.6.13", "Update URLs must use HTTPS without credentials"},
        {"updates.example/f.json", good, "0.6.13", "URI has no scheme"},
        {fixture::feed_url, padless, "0.6.13", "Update public key is invalid"},
        {fixture::feed_url, key_of(long_key), "0.6.13", "Update public key must have 32 bytes"},
        {fixture::feed_url, key_of(not_a_point()), "0.6.13", "signature error: Cannot decompress Edwards point"},
        {fixture::feed_url, key_of(neutral), "0.6.13", "Update public key is invalid"},
        {fixture::feed_url, good, "0.6", "unexpected end of input while parsing minor version number"},
        {fixture::feed_url, good, "0.6.13", ""},
    };
    for (const auto& c : cases) {
        auto config = UpdateConfig::create("audio", fixture::target, c.version, c.feed, c.key);
        if (c.message.empty()) {
            ASSERT_TRUE(config) << config.error().message();
            EXPECT_EQ(config->version.text(), "0.6.13");
            EXPECT_EQ(config->public_key.bytes, signer.pk);
        } else {
            ASSERT_FALSE(config) << c.feed << " " << c.key;
            EXPECT_EQ(config.error().message(), c.message) << c.feed << " " << c.key;
            EXPECT_EQ(config.error().kind, UpdateErrorKind::Failure);
        }
    }
}

// libsodium's own point test refuses a key with a torsion part; only small
// order is refused here.
TEST(UpdateConfig, MixedOrderKeyIsAcceptedSmallOrderIsNot) {
    const fixture::Signer signer;
    // p - 1 is 2^255 - 20, in little-endian bytes ec, then thirty times ff, then 7f. The top bit
    // of the last byte is the sign of x and stays 0.
    Point order_two{};  // (0, -1): y = p - 1
    order_two.fill(0xff);
    order_two[0] = 0xec;
    order_two[31] = 0x7f;
    ASSERT_TRUE(has_small_order(order_two));
    Point mixed{};
    // The sum of a prime-order key and a point of order two lies on the curve but outside the
    // prime-order subgroup.
    ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), signer.pk.data(), order_two.data()), 0);
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);
    EXPECT_FALSE(has_small_order(mixed));
    EXPECT_TRUE(UpdateConfig::create("audio", fixture::target, "0.6.13", fixture::feed_url, key_of(mixed)));
    EXPECT_EQ(UpdateConfig::create("audio", fixture::target, "0.6.13", fixture::feed_url, key_of(order_two))
                  .error()
                  .message(),
              "Update public key is invalid");
}

TEST(UpdateConfig, ThisBuildHasNoFeedUnlessTheMakerSetsOne) {
    auto config = build_update_config();
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), "Updates are not configured for this build");
}

TEST(UpdateConfig, PortableMarkerOfAnyKind) {
    const fs::path root = fs::temp_directory_path() / ("wavelark-portable-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The marker is made as a folder named portable.txt, so its existence counts and not its file
    // type.
    fs::create_directories(root / "with-folder" / "portable.txt");
    fs::create_directories(root / "empty");
    EXPECT_TRUE(is_portable_install(root / "with-folder"));
    EXPECT_FALSE(is_portable_install(root / "empty"));
    EXPECT_FALSE(is_portable_install(root / "missing"));
    fs::remove_all(root);
}

TEST(UpdateConfig, SemanticVersions) {
    struct Case {
        const char* text;
        const char* error;  // empty: parses
    };
    const Case cases[] = {
        {"1.2.3-beta.1+build.5", ""},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.x", "unexpected character 'x' while parsing patch version number"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
    };
    for (const auto& c : cases) {
        auto v = parse_version(c.text);
        if (*c.error == 0)
            EXPECT_TRUE(v) << c.text;
        else
            EXPECT_EQ(v ? std::string("parsed") : v.error().message(), c.error) << c.text;
    }
    // The precedence list of the versioning rules, lowest first.
    const char* order[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    // Neighbours are enough, since the order is transitive. The pair beta.2 and beta.11 needs a
    // numeric comparison: as text, "11" would sort before "2".
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_TRUE(compare_precedence(*parse_version(order[i]), *parse_version(order[i + 1])) < 0) << order[i];
    // Build metadata takes no part in precedence, so versions that differ only after the '+' rank
    // as equal.
    EXPECT_TRUE(compare_precedence(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace wavelark::qel_native_update
