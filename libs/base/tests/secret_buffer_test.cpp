/*
 * Checks that SecretBuffer leaves zeros in memory it gives up or wipes, and that unicode_lower
 * applies full mappings, such as one letter becoming two code points. The buffer tests share a
 * fixture that watches released memory.
 */
#include "wavelark/base/secret_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wavelark/base/text.hpp"

namespace wavelark::base {
namespace {

// gtest builds the fixture before each test body, so the watch exists before the first buffer is
// made.
struct Observed : ::testing::Test {
    SecretReleaseWatch watch;
};

TEST_F(Observed, growth_and_release_leave_only_zeros) {
    {
        // Room for 4 is soon outgrown by the 3 + 200 characters, so growth has to give up blocks
        // that held part of the key.
        SecretBuffer key(4);
        key.append("sk-");
        for (int i = 0; i < 200; ++i) key.push_back(static_cast<char>('a' + i % 26));
        EXPECT_EQ(key.size(), 203u);
        EXPECT_EQ(key.view().substr(0, 5), "sk-ab");
        EXPECT_EQ(key.c_str()[key.size()], '\0');
        SecretBuffer moved = std::move(key);
        EXPECT_TRUE(key.empty());
        SecretBuffer twin = moved.copy();
        EXPECT_EQ(twin.view(), moved.view());
        // A shorter secret over a longer one: the tail is gone too.
        twin.assign("x");
        EXPECT_EQ(twin.view(), "x");
    }
    // Read only after the scope has closed, so that the destructors' releases count too.
    EXPECT_GT(watch.released(), 2u);
    EXPECT_EQ(watch.dirty(), 0u);
}

TEST_F(Observed, wipe_clears_bytes_past_the_length) {
    SecretBuffer field(16);
    // The 11 bytes are "secret", a zero and "tail". The synced length ends at that zero, leaving
    // "tail" beyond it for wipe to clear.
    std::memcpy(field.edit_data(), "secret\0tail", 11);
    field.sync_size();
    EXPECT_EQ(field.view(), "secret");
    field.wipe();
    EXPECT_TRUE(field.empty());
    for (std::size_t i = 0; i <= field.capacity(); ++i) EXPECT_EQ(field.edit_data()[i], 0) << i;
}

TEST(UnicodeLower, full_mapping_with_special_forms) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"RECORD Ä", "record ä"},
        {"\u0130stanbul", "i\u0307stanbul"},
        // Final sigma at the end of a word, the medial form elsewhere.
        {"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2"},
        {"\u03A3", "\u03C3"},
        {"A\u03A3.", "a\u03C2."},
        {"ส่งออก", "ส่งออก"},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wavelark::base
