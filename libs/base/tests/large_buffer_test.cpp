#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <wavelark/base/large_buffer.hpp>

namespace wavelark::base {
namespace {

TEST(LargeBuffer, ReserveKeepsTheElementsAndTouchesNoSize) {
    std::vector<std::uint32_t> v{1, 2, 3};
    ASSERT_TRUE(reserve_large(v, std::size_t{8} << 20));  // 32 MiB: takes the hint
    EXPECT_GE(v.capacity(), std::size_t{8} << 20);
    EXPECT_EQ(v, (std::vector<std::uint32_t>{1, 2, 3}));
    const auto* data = v.data();
    v.insert(v.end(), 1000, 7u);
    EXPECT_EQ(v.data(), data);  // appending inside the room does not move the elements
    EXPECT_TRUE(reserve_large(v, 10));  // already there
    EXPECT_EQ(v.data(), data);
}

TEST(LargeBuffer, RefusesRatherThanThrows) {
    std::vector<double> v{1.0};
    EXPECT_FALSE(reserve_large(v, v.max_size() + 1));  // more than a vector can hold
    EXPECT_EQ(v, std::vector<double>{1.0});
}

TEST(LargeBuffer, GrowthIsGeometric) {
    std::vector<std::uint8_t> v;
    std::size_t moves = 0;
    const std::uint8_t* last = nullptr;
    for (std::size_t n = 1; n <= (std::size_t{1} << 22); n += 4096) {
        ASSERT_TRUE(grow_large(v, n));
        if (v.data() != last) ++moves;
        last = v.data();
        v.resize(n);
    }
    EXPECT_LT(moves, 16u);
}

TEST(LargeBuffer, HintIsHarmlessOnAnyRange) {
    advise_huge_pages(nullptr, std::size_t{1} << 30);
    std::vector<std::uint8_t> small(100);
    advise_huge_pages(small.data(), small.size());
    std::vector<std::uint8_t> big(std::size_t{5} << 20, 9);
    advise_huge_pages(big.data() + 1, big.size() - 1);  // unaligned; already written
    EXPECT_EQ(big[12345], 9);
}

TEST(LargeBuffer, PopulatedRoomKeepsTheElementsAndTakesWrites) {
    std::vector<std::uint32_t> v{1, 2, 3};
    ASSERT_TRUE(reserve_populated(v, std::size_t{1} << 20));
    EXPECT_EQ(v, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_GE(v.capacity(), std::size_t{1} << 20);
    v.insert(v.end(), (std::size_t{1} << 20) - 3, 5u);
    EXPECT_EQ(v[3], 5u);
    EXPECT_EQ(v.back(), 5u);
    populate_pages(nullptr, std::size_t{1} << 30);
    populate_pages(v.data() + 1, 10);  // small: left alone
    populate_pages(reinterpret_cast<std::uint8_t*>(v.data()) + 1, v.size() * 4 - 1);  // unaligned; already written
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[12345], 5u);
    EXPECT_FALSE(reserve_populated(v, v.max_size() + 1));
}

// Pages mapped on a second thread while the owner writes the same vectors:
// every element written stays, whether the thread runs, is stopped early,
// restarted, or never starts (small room).
TEST(LargeBuffer, PagesMappedAheadLeaveTheWritesAlone) {
    constexpr std::size_t n = std::size_t{6} << 20;  // 24 MiB a channel
    std::vector<std::vector<float>> channels(2);
    channels[0].push_back(-1.0f);
    PagesAhead ahead;
    {
        std::vector<std::span<std::byte>> room;
        for (auto& c : channels) {
            ASSERT_TRUE(reserve_large(c, n));
            room.push_back(spare_room(c));
        }
        ahead.start(std::move(room));
    }
    for (std::size_t i = channels[1].size(); i < n; ++i) {
        if (i + 1 < n) channels[0].push_back(static_cast<float>(i));
        channels[1].push_back(static_cast<float>(i) * 2);
        if (i == n / 3) ahead.start({spare_room(channels[0]), spare_room(channels[1])});  // restarted mid-way
    }
    ahead.stop();
    ahead.stop();
    EXPECT_EQ(channels[0][0], -1.0f);
    EXPECT_EQ(channels[0][12345], 12344.0f);
    EXPECT_EQ(channels[1].back(), static_cast<float>(n - 1) * 2);
    std::vector<float> small(1000, 3.0f);
    small.reserve(4000);
    PagesAhead none;
    none.start({spare_room(small)});  // below the size worth a thread
    small.push_back(4.0f);
    EXPECT_EQ(small[1000], 4.0f);
}

}  // namespace
}  // namespace wavelark::base
