/*
 * Checks how `parse_uri` splits a URI, with which message it refuses a malformed one, and that
 * `Sha256` gives the published digests whether fed at once or byte by byte.
 */
#include "wavelark/net/sha256.hpp"
#include "wavelark/net/uri.hpp"

#include <gtest/gtest.h>

namespace wavelark::net {
namespace {

TEST(NetUri, PartsOfAnAbsoluteUri) {
    // The scheme comes back in lower case, and the separators belong to none of the parts.
    auto u = parse_uri("HTTPS://user:pw@example.com:8443/a/b.json?x=1#top");
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->authority, "user:pw@example.com:8443");
    EXPECT_EQ(u->userinfo, "user:pw");
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->path, "/a/b.json");
    EXPECT_EQ(u->query, "x=1");
    EXPECT_EQ(u->fragment, "top");

    // Brackets stay in the authority but are dropped from the host.
    auto v6 = parse_uri("https://[::1]/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->authority, "[::1]");
    EXPECT_FALSE(v6->userinfo);

    // Without "//" there is no authority, which differs from an empty one.
    auto bare = parse_uri("mailto:someone");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->authority);
    EXPECT_EQ(bare->path, "someone");
}

TEST(NetUri, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "URI has no scheme"},
        {"/relative/path", "URI has no scheme"},
        {"https://exa mple.com/", "Invalid URI character at index 11"},
        {"https://example.com:99999/", "Invalid URI port"},
        {"ht tp://x", "Invalid URI character at index 2"},
    };
    for (const auto& c : cases) {
        auto u = parse_uri(c.text);
        ASSERT_FALSE(u) << c.text;
        EXPECT_EQ(u.error().message(), c.message) << c.text;
    }
}

TEST(NetSha256, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(to_hex(sha256(std::string_view())), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(to_hex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 h;
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // These 56 bytes plus SHA-256's padding need 65, so `finish` must spill into a second 64-byte
    // block.
    for (char c : text) h.update(std::span(reinterpret_cast<const std::uint8_t*>(&c), 1));
    EXPECT_EQ(to_hex(h.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace wavelark::net
