// The compact parts of the session records (SesxText, SesxList), the clip
// reader's guess of attribute order and the plain decimal reader: each reads
// and behaves as the plain type or the general path it stands in for.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "wavelark/qel_sesx/session.hpp"

namespace wavelark::qel_sesx {
namespace {

// Every length across the inline limit (15 bytes) and well past it, with
// zero bytes and bytes above 0x7F inside.
std::vector<std::string> sample_texts() {
    std::vector<std::string> out;
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t b = i % 7 == 3 ? 0 : i % 5 == 1 ? 0xE0 + i : 'a' + i;
            s.push_back(static_cast<char>(b));
        }
        out.push_back(s);
    }
    return out;
}

TEST(SesxRecords, TextHoldsAnyBytesInlineOrNot) {
    for (const std::string& s : sample_texts()) {
        const SesxText t(s);
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t.empty(), s.empty());
        EXPECT_EQ(t.view(), s);
        EXPECT_EQ(t.str(), s);
        EXPECT_EQ(std::string_view(t), s);
        EXPECT_TRUE(t == s);
        EXPECT_TRUE(t == std::string_view(s));
        EXPECT_TRUE(t == SesxText(s));
        if (s.find('\0') == std::string::npos) {
            EXPECT_TRUE(t == s.c_str());
        }
        // One byte more or less, or another last byte, is another text.
        EXPECT_FALSE(t == s + "x");
        if (!s.empty()) {
            EXPECT_FALSE(t == std::string_view(s).substr(1));
            std::string other = s;
            other.back() = static_cast<char>(other.back() ^ 1);
            EXPECT_FALSE(t == SesxText(other));
        }
        std::ostringstream out;
        out << t;
        EXPECT_EQ(out.str(), s);
    }
    EXPECT_TRUE(SesxText() == "");
    EXPECT_TRUE(SesxText().empty());
}

TEST(SesxRecords, TextCopiesMovesAndAssignsAcrossTheInlineLimit) {
    const auto texts = sample_texts();
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            SesxText x(a);
            const SesxText y(b);
            SesxText copy(x);
            EXPECT_EQ(copy, a);
            x = y;  // copy over any state
            EXPECT_EQ(x, b);
            EXPECT_EQ(y, b);
            EXPECT_EQ(copy, a);  // copies own their bytes
            SesxText moved(std::move(x));
            EXPECT_EQ(moved, b);
            EXPECT_TRUE(x.empty());  // NOLINT: a moved-from text is empty
            x = a;
            EXPECT_EQ(x, a);
            moved = std::move(x);
            EXPECT_EQ(moved, a);
            EXPECT_TRUE(x.empty());  // NOLINT
            x = std::string_view(b);
            EXPECT_EQ(x, b);
        }
    }
    for (const std::string& s : texts) {
        SesxText t(s);
        const SesxText& same = t;
        t = same;  // itself
        EXPECT_EQ(t, s);
        t = std::move(t);  // NOLINT: itself, moved
        EXPECT_EQ(t, s);
        // A view of its own bytes, inline and on the heap.
        t = t.view().substr(s.size() / 3);
        EXPECT_EQ(t, std::string_view(s).substr(s.size() / 3));
    }
}

// A list item whose copy throws when asked to, and that counts the living.
struct Item {
    static inline int living = 0;
    static inline int copies_left = -1;  // -1: copies never throw
    int value = 0;

    explicit Item(int v) : value(v) { ++living; }
    Item(const Item& o) : value(o.value) {
        if (copies_left == 0) throw std::runtime_error("copy");
        if (copies_left > 0) --copies_left;
        ++living;
    }
    Item(Item&& o) noexcept : value(o.value) { ++living; }
    Item& operator=(const Item&) = default;
    ~Item() { --living; }
    friend bool operator==(const Item& a, const Item& b) { return a.value == b.value; }
};

TEST(SesxRecords, ListGrowsCopiesAndComparesAsAVector) {
    {
        SesxList<Item> list;
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.size(), 0u);
        EXPECT_EQ(list.capacity(), 0u);
        EXPECT_EQ(list.begin(), list.end());
        std::vector<Item> want;
        for (int i = 0; i < 100; ++i) {
            // Every growth moves what is there; the new item lands last.
            const Item& added = list.emplace_back(i);
            want.emplace_back(i);
            EXPECT_EQ(&added, &list.back());
            EXPECT_EQ(list.size(), static_cast<std::size_t>(i + 1));
            EXPECT_GE(list.capacity(), list.size());
            EXPECT_TRUE(list == want);
        }
        EXPECT_EQ(list.front().value, 0);
        EXPECT_EQ(list[57].value, 57);
        EXPECT_EQ(Item::living, 200);

        SesxList<Item> copy(list);
        EXPECT_TRUE(copy == list);
        EXPECT_NE(copy.data(), list.data());
        copy[3].value = -3;
        EXPECT_FALSE(copy == list);
        EXPECT_EQ(list[3].value, 3);
        copy = list;
        EXPECT_TRUE(copy == list);
        SesxList<Item> moved(std::move(copy));
        EXPECT_TRUE(moved == list);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty
        moved = SesxList<Item>{Item(1), Item(2)};
        EXPECT_TRUE(moved == (std::vector<Item>{Item(1), Item(2)}));
        EXPECT_FALSE(moved == (std::vector<Item>{Item(1)}));
        EXPECT_FALSE(moved == (std::vector<Item>{Item(1), Item(2), Item(3)}));
        moved = {Item(7)};
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved.front().value, 7);
        const SesxList<Item>& self = moved;
        moved = self;
        EXPECT_EQ(moved.size(), 1u);

        const std::span<const Item> span = list;
        EXPECT_EQ(span.size(), 100u);
        EXPECT_EQ(span.data(), list.data());
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_GE(list.capacity(), 100u);  // room kept
        list.push_back(Item(5));
        EXPECT_EQ(list.front().value, 5);
        list.reserve(1000);
        EXPECT_GE(list.capacity(), 1000u);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().value, 5);
        EXPECT_TRUE(SesxList<Item>() == SesxList<Item>());
        EXPECT_TRUE(SesxList<Item>() == std::vector<Item>());
    }
    EXPECT_EQ(Item::living, 0);
}

TEST(SesxRecords, ListThatThrowsStaysAsItWas) {
    {
        SesxList<Item> list{Item(1), Item(2)};
        const Item extra(9);
        // Full: the copy into a grown block throws and the list is unchanged.
        Item::copies_left = 0;
        EXPECT_THROW(list.push_back(extra), std::runtime_error);
        Item::copies_left = -1;
        EXPECT_TRUE(list == (std::vector<Item>{Item(1), Item(2)}));
        EXPECT_EQ(list.capacity(), 2u);
        // Room to spare: the same, in place.
        list.reserve(8);
        Item::copies_left = 0;
        EXPECT_THROW(list.push_back(extra), std::runtime_error);
        Item::copies_left = -1;
        EXPECT_TRUE(list == (std::vector<Item>{Item(1), Item(2)}));
        // A copy of the list that throws half way keeps nothing.
        Item::copies_left = 1;
        const auto copy_of = [](const SesxList<Item>& l) { return SesxList<Item>(l); };
        EXPECT_THROW(copy_of(list), std::runtime_error);
        Item::copies_left = -1;
        EXPECT_EQ(list.size(), 2u);
    }
    EXPECT_EQ(Item::living, 0);
}

// Consecutive clips of a track whose attributes come in other orders, with
// repeats, lookalike and unknown names where the last clip had a wanted one,
// read each as a clip read alone does (no guess to start from).
TEST(SesxRecords, ClipAttributesInAnyOrderReadAsAlone) {
    const std::vector<std::string> clips = {
        "<audioClip id='1' name='a' fileID='2' startPoint='10' endPoint='20'><fadeIn startPoint='0' endPoint='5' "
        "shape='20' type='log'/><fadeOut startPoint='15' endPoint='20'/></audioClip>",
        "<audioClip name='b' id='2' endPoint='30' startPoint='11' fileID='3'><fadeIn type='cosine' startPoint='1' "
        "endPoint='6'/><fadeOut endPoint='30' startPoint='25' shape='-5'/></audioClip>",
        "<audioClip id='3' id='4' Id='5' startPoint='12' name='c' name='d'><fadeIn endPoint='7' endPoint='8' "
        "startPoint='2'/></audioClip>",
        "<audioClip idd='6' nQme='x' fileID='4' hue='30' zOrder='2' looped='1'><fadeIn x='1' startPoint='3' "
        "endPoint='9'/></audioClip>",
        "<audioClip zOrder='5' crossFadeTailClipID='7' crossFadeHeadClipID='8' offline='true' lockedInTime='1' "
        "sourceOutPoint='9' sourceInPoint='4' id='9'><fadeOut crossFadeLinkType='linked' type='lin' startPoint='1' "
        "endPoint='2'/></audioClip>",
        "<audioClip id='10' name='e' fileID='2' startPoint='10' endPoint='20'><fadeIn startPoint='0' endPoint='5' "
        "shape='20' type='log'/><fadeOut startPoint='15' endPoint='20'/></audioClip>",
        "<audioClip/>",
        "<audioClip name='' id=''><fadeIn startPoint='' type=''/></audioClip>",
    };
    std::string body = "<tracks><audioTrack>";
    for (const std::string& c : clips) body += c;
    body += "</audioTrack></tracks>";
    const std::string text = "<sesx><session>" + body + "</session></sesx>";
    const auto session = parse_sesx({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(session.has_value());
    ASSERT_EQ(session->tracks.size(), 1u);
    ASSERT_EQ(session->tracks[0].clips.size(), clips.size());
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const auto alone = parse_xml_tree(clips[k]);
        ASSERT_TRUE(alone.has_value());
        EXPECT_EQ(session->tracks[0].clips[k], read_clip(*alone)) << clips[k];
    }
    const SesxClip& third = session->tracks[0].clips[2];
    EXPECT_EQ(third.id, 3);
    EXPECT_EQ(third.name, "c");
    EXPECT_EQ(third.fade_in, (SesxFade{2, 7, "log", 0.0, ""}));
    EXPECT_EQ(session->tracks[0].clips[3].id, -1);
    EXPECT_EQ(session->tracks[0].clips[4].fade_out.cross_fade_link_type, "linked");
}

// Decimals with a point and up to 15 digits take a shorter road to the value
// the general reader gives, bit for bit (signed zero too); others still take
// the general one.
TEST(SesxRecords, PlainDecimalsReadAsTheGeneralReader) {
    const auto reference = [](const std::string& s) -> std::optional<double> {
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    std::mt19937_64 rng(20240611);
    std::vector<std::string> texts = {"0.5",   "-0.0", "0.0",  "-0.5", "1.25", "123456789.012345", "1234567890.123456",
                                      "0.1",   "0.2",  "0.3",  "9.999999999999999", "00.50", "5.0",  "-12.375",
                                      "0.000000000000001", "999999999999.999"};
    for (int i = 0; i < 20000; ++i) {
        std::string s = rng() % 3 == 0 ? "-" : "";
        const std::size_t whole = 1 + rng() % 10, fraction = 1 + rng() % 10;
        for (std::size_t k = 0; k < whole; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
        s.push_back('.');
        for (std::size_t k = 0; k < fraction; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
        texts.push_back(s);
    }
    for (const std::string& s : texts) {
        const std::string_view v = s;
        const auto got = read_number(&v);
        const auto want = reference(s);
        ASSERT_EQ(got.has_value(), want.has_value()) << s;
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, &*got, 8);
        std::memcpy(&b, &*want, 8);
        EXPECT_EQ(a, b) << s;
        EXPECT_EQ(read_number_or(&v, 7.0), *want) << s;
    }
    // Not plain: the general reader's answers.
    const auto num = [](std::string_view s) { return read_number(&s); };
    EXPECT_EQ(num(" 0.5 "), 0.5);
    EXPECT_EQ(num(".5"), 0.5);
    EXPECT_EQ(num("5."), 5.0);
    EXPECT_EQ(num("+0.5"), 0.5);
    EXPECT_EQ(num("1.5e2"), 150.0);
    EXPECT_FALSE(num("1.2.3").has_value());
    EXPECT_FALSE(num("-.").has_value());
    EXPECT_FALSE(num("1.5x").has_value());
    EXPECT_EQ(num("1234567890.1234567"), 1234567890.1234567);
}

}  // namespace
}  // namespace wavelark::qel_sesx
