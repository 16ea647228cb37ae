#include "wavelark/base/text.hpp"

#include <gtest/gtest.h>

namespace wavelark::base {
namespace {

TEST(Text, PrefixStopsAtCharacterBoundaries) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC";  // "a", "é" (2 bytes), "€" (3 bytes)
    EXPECT_EQ(utf8_prefix(text, 0), "");
    EXPECT_EQ(utf8_prefix(text, 1), "a");
    EXPECT_EQ(utf8_prefix(text, 2), "a");
    EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 5), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 6), text);
    EXPECT_EQ(utf8_prefix(text, 100), text);
}

// A Thai syllable with its vowel and tone mark above the consonant, and a
// letter with a combining accent, are each one character to cut at.
TEST(Text, WholePrefixKeepsCombiningMarksWithTheirLetter) {
    const std::string thai = "\u0e23\u0e49\u0e2d\u0e07";  // ร้อง: ร and its tone mark, อ, ง (3 bytes each)
    struct Case {
        std::string_view text;
        std::size_t bytes, characters;
        std::string_view expected;
    };
    const Case cases[] = {
        {thai, 3, 10, ""},  // ร without its tone mark is not a whole character
        {thai, 6, 10, "\u0e23\u0e49"},
        {thai, 8, 10, "\u0e23\u0e49"},
        {thai, 9, 10, "\u0e23\u0e49\u0e2d"},
        {thai, 12, 10, thai},
        {thai, 100, 1, "\u0e23\u0e49"},
        {thai, 100, 2, "\u0e23\u0e49\u0e2d"},
        {"e\u0301te", 2, 10, ""},
        {"e\u0301te", 3, 10, "e\u0301"},
        {"e\u0301te", 100, 2, "e\u0301t"},
        {"abc", 2, 10, "ab"},
        {"abc", 100, 0, ""},
        {"", 0, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_whole_prefix(c.text, c.bytes, c.characters), c.expected) << c.text << " " << c.bytes;
    EXPECT_TRUE(is_unicode_mark(0x0E49));
    EXPECT_TRUE(is_unicode_mark(0x0301));
    EXPECT_FALSE(is_unicode_mark(0x0E23));
    EXPECT_FALSE(is_unicode_mark(U'_'));
}

TEST(Text, TruncateAppendsEllipsisOnlyWhenCut) {
    EXPECT_EQ(truncate_with_ellipsis("abc", 3), "abc");
    EXPECT_EQ(truncate_with_ellipsis("abcd", 3), "abc\xE2\x80\xA6");
    // The realtime slot's case: a target of 96 bytes with a multi-byte
    // character across the limit keeps only whole characters.
    std::string target(95, 'x');
    target += "\xC3\xA9tail";
    EXPECT_EQ(truncate_with_ellipsis(target, 96), std::string(95, 'x') + "\xE2\x80\xA6");
}

TEST(Text, ValidationAndLossyDecoding) {
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
    // Long ASCII runs are checked many bytes at a time: a fault or a valid
    // sequence at any offset of a run, and at its end, is still seen.
    for (std::size_t at = 0; at < 100; ++at) {
        std::string run(100, 'a');
        EXPECT_TRUE(is_valid_utf8(run.substr(0, at) + "\xC3\xA9" + run.substr(at))) << at;
        EXPECT_FALSE(is_valid_utf8(run.substr(0, at) + "\xFF" + run.substr(at))) << at;
        EXPECT_FALSE(is_valid_utf8(run.substr(0, at) + "\xE2\x82")) << at;
    }

    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a" + fffd + "b");
    // A cut-short sequence is one replacement; the byte after it is kept.
    EXPECT_EQ(utf8_lossy("\xE2\x82" "a"), fffd + "a");
    // Each byte that cannot start or continue a sequence is its own replacement.
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), fffd + fffd);
    EXPECT_EQ(utf8_lossy("\xF0\x9F\x8E\xB5"), "\xF0\x9F\x8E\xB5");
}

TEST(Text, NextAndAppendRoundTrip) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x8E\xB5\xFF";
    std::size_t pos = 0;
    EXPECT_EQ(utf8_next(text, pos), U'a');
    EXPECT_EQ(utf8_next(text, pos), U'\u00E9');
    EXPECT_EQ(utf8_next(text, pos), U'\U0001F3B5');
    EXPECT_EQ(utf8_next(text, pos), U'\uFFFD');
    EXPECT_EQ(pos, text.size());

    std::string out;
    for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F3B5'}) utf8_append(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytes) {
    EXPECT_EQ(ascii_lower("AbC \xC3\x89"), "abc \xC3\x89");
    EXPECT_EQ(ascii_upper("aBc \xC3\xA9"), "ABC \xC3\xA9");
    EXPECT_TRUE(eq_ignore_ascii_case("Track", "tRACK"));
    EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ
    EXPECT_FALSE(eq_ignore_ascii_case("ab", "abc"));
}

TEST(Text, UnicodeLowerMapsEveryScript) {
    EXPECT_EQ(unicode_lower("AbC"), "abc");
    EXPECT_EQ(unicode_lower("\u00C9COLE \u0391\u0392"), "\u00E9cole \u03B1\u03B2");  // ÉCOLE ΑΒ
    EXPECT_EQ(unicode_lower("\u0130"), "i\u0307");  // İ takes its full mapping
    EXPECT_EQ(unicode_lower("\u0E01\u4E2D"), "\u0E01\u4E2D");  // no case: unchanged
    EXPECT_EQ(unicode_lower("a\xFF"), "a\uFFFD");
}

TEST(Text, UnicodeLowerFollowsEachCodePoint) {
    EXPECT_EQ(unicode_lower("AbC \xC3\x89\xCE\xA3" "A"), "abc \xC3\xA9\xCF\x83" "a");  // É Σ become é σ inside a word
    EXPECT_EQ(unicode_lower("\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"), "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2");  // Thai has no case
    EXPECT_EQ(unicode_lower("a\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, UnicodeClasses) {
    EXPECT_TRUE(is_unicode_letter(U'\u00E9'));
    EXPECT_TRUE(is_unicode_letter(U'\u4E2D'));
    EXPECT_FALSE(is_unicode_letter(U'1'));
    EXPECT_TRUE(is_unicode_letter(U'\u093F'));   // Devanagari vowel sign I
    EXPECT_FALSE(is_unicode_letter(U'\u0301'));  // combining acute accent
    EXPECT_TRUE(is_unicode_letter(U'\U00020000'));
    EXPECT_FALSE(is_unicode_letter(U'\U0010FFFF'));
    EXPECT_TRUE(is_unicode_digit(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(is_unicode_alphanumeric(U'7'));
    EXPECT_FALSE(is_unicode_alphanumeric(U'-'));
    EXPECT_TRUE(is_unicode_whitespace(U'\u3000'));
    EXPECT_TRUE(is_unicode_whitespace(U'\u00A0'));
    EXPECT_TRUE(is_unicode_whitespace(U'\v'));
    EXPECT_FALSE(is_unicode_whitespace(U'\u200B'));  // zero width space is not white space
}

TEST(Text, TrimUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode(" \t\xE3\x80\x80name\xC2\xA0\n"), "name");
    EXPECT_EQ(trim_unicode("  "), "");
    EXPECT_EQ(trim_unicode("a b"), "a b");
}


// A toolkit of 16-bit units keeps characters beyond U+FFFF as surrogate
// pairs; the round trip gives the same UTF-8 back.
TEST(Text, AstralCharactersRoundTripThroughSurrogates) {
    const std::string path = "/home/u/\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87 \xF0\x9F\x8E\xB5/\xF0\x9F\xA5\x81.wav";
    const std::string split = split_astral_characters(path);
    EXPECT_FALSE(has_astral_characters(split));
    EXPECT_TRUE(has_surrogate_sequences(split));
    EXPECT_EQ(split.size(), path.size() + 4);  // two 4-byte characters become two 6-byte pairs
    EXPECT_NE(split.find("\xED\xA0\xBC\xED\xBE\xB5"), std::string::npos);  // U+1F3B5
    EXPECT_EQ(joined_surrogates(split), path);
    // Without such characters both ways copy.
    EXPECT_EQ(split_astral_characters("abc \xE0\xB8\x81"), "abc \xE0\xB8\x81");
    EXPECT_EQ(joined_surrogates("abc \xE0\xB8\x81"), "abc \xE0\xB8\x81");
    // Half a pair (a toolkit edit that split one) is dropped, not made U+FFFD.
    EXPECT_EQ(joined_surrogates("a\xED\xA0\xBC" "b\xED\xBE\xB5" "c"), "abc");
}

TEST(Text, Latin1FormOfATitle) {
    EXPECT_EQ(latin1_form("Song \xE2\x80\x94 Tovrin Audio *"), "Song - Tovrin Audio *");
    EXPECT_EQ(latin1_form("Caf\xC3\xA9\xE2\x80\xA6"), "Caf\xE9...");
    EXPECT_EQ(latin1_form("\xE0\xB8\x81\xF0\x9F\x8E\xB5"), "??");
}

}  // namespace
}  // namespace wavelark::base
