/*
 * Pins the ChannelFormat table and the conversions around it: kind to display name, channel count,
 * speakers and WAVE mask, and back from a name or a channel count to a format. The fixed layouts
 * go through one table of expected rows, while ambisonic formats, whose count follows from their
 * order, are checked apart. The other tests cover the fallbacks for input that matches no row.
 */
#include "wavelark/model/channel_format.hpp"

#include <gtest/gtest.h>

namespace wavelark::model {
namespace {

using K = ChannelFormat::Kind;

// A layout's mask may have fewer bits than it has channels: 7.0.6 has 13 channels but shares the
// mask 0x2D637, with 11 bits set, with 7.0.4. The channel count therefore can't be derived from
// the mask, nor the layout from the mask alone.
TEST(ChannelFormat, TableRows) {
    const struct {
        K kind;
        const char* display;
        std::uint32_t channels;
        std::uint32_t mask;
    } rows[] = {
        {K::Mono, "Mono", 1, 0x4},          {K::Stereo, "Stereo", 2, 0x3},        {K::Lcr, "LCR", 3, 0x7},
        {K::Quad, "Quad", 4, 0x33},         {K::Lcrs, "LCRS", 4, 0x107},          {K::Surround50, "5.0", 5, 0x37},
        {K::Surround51, "5.1", 6, 0x3F},    {K::Surround60, "6.0", 6, 0x137},     {K::Surround61, "6.1", 7, 0x13F},
        {K::Sdds70, "7.0 SDDS", 7, 0xF7},   {K::Sdds71, "7.1 SDDS", 8, 0xFF},     {K::Surround70, "7.0", 7, 0x637},
        {K::Surround71, "7.1", 8, 0x63F},   {K::Atmos702, "7.0.2", 9, 0x5637},    {K::Atmos712, "7.1.2", 10, 0x563F},
        {K::Atmos502, "5.0.2", 7, 0x5037},  {K::Atmos512, "5.1.2", 8, 0x503F},    {K::Atmos504, "5.0.4", 9, 0x2D037},
        {K::Atmos514, "5.1.4", 10, 0x2D03F}, {K::Atmos704, "7.0.4", 11, 0x2D637}, {K::Atmos714, "7.1.4", 12, 0x2D63F},
        {K::Atmos706, "7.0.6", 13, 0x2D637}, {K::Atmos716, "7.1.6", 14, 0x2D63F}, {K::Atmos904, "9.0.4", 13, 0x2D6F7},
        {K::Atmos914, "9.1.4", 14, 0x2D6FF}, {K::Atmos906, "9.0.6", 15, 0x2D6F7}, {K::Atmos916, "9.1.6", 16, 0x2D6FF},
    };
    for (const auto& r : rows) {
        const ChannelFormat f = ChannelFormat::of(r.kind);
        EXPECT_EQ(f.display_name(), r.display);
        EXPECT_EQ(f.channel_count(), r.channels) << r.display;
        EXPECT_EQ(f.speakers().size(), r.channels) << r.display;
        EXPECT_EQ(f.wave_channel_mask(), r.mask) << r.display;
        // The display name and the variant name are two separate spellings, each with its own way
        // back to the kind.
        EXPECT_EQ(ChannelFormat::parse(r.display), f) << r.display;
        EXPECT_EQ(ChannelFormat::kind_from_variant_name(f.variant_name()), r.kind);
    }
}

TEST(ChannelFormat, Ambisonics) {
    // The count is (order + 1) squared, so order 3 gives 16. Orders are clamped to 1 through 7: 0
    // counts as 1 and gives 4, 9 counts as 7 and gives 64.
    EXPECT_EQ(ChannelFormat::ambisonics(3).channel_count(), 16u);
    EXPECT_EQ(ChannelFormat::ambisonics(0).channel_count(), 4u);
    EXPECT_EQ(ChannelFormat::ambisonics(9).channel_count(), 64u);
    EXPECT_EQ(ChannelFormat::ambisonics(7).channel_count(), 64u);
    EXPECT_EQ(ChannelFormat::ambisonics(2).wave_channel_mask(), 0u);
    EXPECT_EQ(ChannelFormat::ambisonics(1).display_name(), "1st Order Ambisonics");
    EXPECT_EQ(ChannelFormat::ambisonics(2).display_name(), "2nd Order Ambisonics");
    EXPECT_EQ(ChannelFormat::ambisonics(7).display_name(), "7th Order Ambisonics");
    EXPECT_EQ(ChannelFormat::ambisonics(2).variant_name(), "Ambisonics");
    const ChannelFormat second = ChannelFormat::ambisonics(2);
    // The first four channels have letters, later ones their one-based number, so index 4 reads
    // "5".
    const char* labels[] = {"W", "Y", "Z", "X", "5", "6", "7", "8", "9"};
    for (std::uint64_t i = 0; i < 9; ++i) EXPECT_EQ(second.channel_label(i), labels[i]);
}

TEST(ChannelFormat, Parse) {
    EXPECT_EQ(ChannelFormat::parse("  5.1 \t"), ChannelFormat::of(K::Surround51));
    EXPECT_EQ(ChannelFormat::parse("\u2003stereo\u00a0"), ChannelFormat::stereo());
    EXPECT_EQ(ChannelFormat::parse("7.1 sdds"), ChannelFormat::of(K::Sdds71));
    EXPECT_EQ(ChannelFormat::parse("3RD ORDER AMBISONICS"), ChannelFormat::ambisonics(3));
    EXPECT_EQ(ChannelFormat::parse("lcr"), ChannelFormat::of(K::Lcr));
    // Variant names are no input for parse, and an ambisonic name needs its order. The last two
    // literals join into "5.1 x", so text after a valid name is refused.
    for (const char* bad : {"Surround51", "Atmos714", "", "8th Order Ambisonics", "Ambisonics", "5.1 "  "x"})
        EXPECT_EQ(ChannelFormat::parse(bad), std::nullopt) << bad;
}

TEST(ChannelFormat, FromChannelCount) {
    // The index is the channel count. Zero gives mono, and where layouts share a count one is
    // fixed: 4 is Quad rather than LCRS, 7 is 7.0 rather than 6.1.
    const K expected[] = {K::Mono,       K::Mono,       K::Stereo,     K::Lcr,       K::Quad,
                          K::Surround50, K::Surround51, K::Surround70, K::Surround71};
    for (std::uint64_t n = 0; n < std::size(expected); ++n)
        EXPECT_EQ(ChannelFormat::from_channel_count(n), ChannelFormat::of(expected[n])) << n;
    EXPECT_EQ(ChannelFormat::from_channel_count(9), ChannelFormat::stereo());
    EXPECT_EQ(ChannelFormat::from_channel_count(64), ChannelFormat::stereo());
}

TEST(ChannelFormat, ChannelLabels) {
    EXPECT_EQ(ChannelFormat::mono().channel_label(0), "C");
    // Stereo has no channel at index 5, so the label falls back to the one-based number.
    EXPECT_EQ(ChannelFormat::stereo().channel_label(5), "6");
    EXPECT_EQ(ChannelFormat::of(K::Atmos916).channel_label(3), "LFE");
    EXPECT_EQ(ChannelFormat::of(K::Atmos916).channel_label(15), "Rtm");
    EXPECT_EQ(ChannelFormat::ambisonics(1).channel_label(3), "X");
}

// A kind byte that is out of range (memory from a damaged source) must not read past the table.
TEST(ChannelFormat, OutOfRangeKindIsSafe) {
    const ChannelFormat bad{static_cast<K>(200), 0};
    EXPECT_EQ(bad.channel_count(), 2u);
    EXPECT_EQ(bad.display_name(), "Stereo");
}

}  // namespace
}  // namespace wavelark::model
