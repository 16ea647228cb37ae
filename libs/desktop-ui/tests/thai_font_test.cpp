// The interface language cells and the Thai font kept in every family.

#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "alloc_counter.hpp"
#include "imgui_headless.hpp"
#include "log_capture.hpp"
#include "support.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/frame_setup.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Held as std::string so that the names can serve as font_data keys and be compared with the
// entries of the family lists.
const std::string thai(thai_font_name);
const std::string loopless(loopless_thai_font_name);

using Bytes = std::vector<unsigned char>;

// Writes big-endian, as font files store their numbers. The buffer grows to fit and new bytes are
// zero, so fields that are never written read as 0; it never shrinks. A value of 40 is stored as
// 00 28.
void put16(Bytes& b, std::size_t at, unsigned v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
// High half first, so 200 becomes 00 00 00 C8.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// One table to lay into a font by put_font. The tag must have four characters, since exactly four
// bytes of it are copied.
struct Table {
    const char* tag;
    Bytes body;
};

// A table directory at `at` (records only: offsets point at the bodies
// appended after them).
void put_font(Bytes& b, std::size_t at, const std::vector<Table>& tables) {
    // The header takes 12 bytes and each record 16, so the bodies start after the last record.
    // With two tables at offset 0 the first body is at 12 + 32 = 44.
    put16(b, at + 4, static_cast<unsigned>(tables.size()));
    std::size_t body = at + 12 + 16 * tables.size();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::size_t record = at + 12 + 16 * i;
        if (b.size() < record + 16) b.resize(record + 16);
        std::memcpy(b.data() + record, tables[i].tag, 4);
        // The offset counts from the start of the whole buffer, not from `at`, so a font placed
        // inside a collection is found by the same rule as one standing alone. The checksum and
        // length fields of the record stay zero.
        put32(b, record + 8, static_cast<std::uint32_t>(body));
        if (b.size() < body + tables[i].body.size()) b.resize(body + tables[i].body.size());
        std::copy(tables[i].body.begin(), tables[i].body.end(), b.begin() + static_cast<long>(body));
        body += tables[i].body.size();
    }
}

// Only unitsPerEm, at byte 18, is filled in; it is the divisor that turns the raw metrics into
// fractions of the em.
Table head(unsigned units) {
    Table t{"head", Bytes(54, 0)};
    put16(t.body, 18, units);
    return t;
}
// Ascent, descent and line gap are signed 16-bit fields at bytes 4, 6 and 8. A negative number is
// stored in two's complement: -200 becomes FF 38.
Table hhea(int ascent, int descent, int gap) {
    Table t{"hhea", Bytes(36, 0)};
    put16(t.body, 4, static_cast<unsigned>(ascent) & 0xFFFF);
    put16(t.body, 6, static_cast<unsigned>(descent) & 0xFFFF);
    put16(t.body, 8, static_cast<unsigned>(gap) & 0xFFFF);
    return t;
}
// The smallest font that read_font_metrics accepts here. Its layout is fixed at 134 bytes: 44 of
// directory, 54 of head, then hhea from byte 98. Tests that cut or patch the bytes rely on this.
Bytes font(unsigned units, int ascent, int descent, int gap) {
    Bytes b;
    put_font(b, 0, {head(units), hhea(ascent, descent, gap)});
    return b;
}

// Empty when the file can't be read, so each test asserts on the result before it uses the font.
std::optional<Bytes> read_loma() { return read_font_file(thai_font_candidates[0]); }

}  // namespace

// ---- The interface language ----

TEST(Language, ParseTable) {
    struct Case {
        const char* text;
        std::optional<Language> language;
    };
    const std::optional<Language> th = Language::Thai, en = Language::English, none;
    const Case cases[] = {
        {"th", th},       {"TH", th},     {" thai ", th},        {"th_TH.UTF-8", th},     {"th-TH", th},
        {"thai@calendar=buddhist", th},   {"en", en},            {"English", en},         {"en-US", en},
        {"en_GB.UTF-8", en},              {"en.", en},           {"\u0E44\u0E17\u0E22", th},
        {" \u3000\u0E44\u0E17\u0E22\t", th},                     {"\u0E44\u0E17\u0E22-x", none},
        {"", none},       {"fr", none},   {"eng", none},         {"-en", none},           {"thailand", none},
    };
    // The table pins down that a whole word must match before a separator:
    // "thai@calendar=buddhist" and "en." are accepted, but "thailand" and "eng" are not.
    // Surrounding blanks, U+3000 included, and letter case don't matter. The name in Thai script
    // takes no suffix.
    for (const Case& c : cases) EXPECT_EQ(parse_language(c.text), c.language) << "\"" << c.text << "\"";
}

// A thread's own language wins over the default that all threads share. The fresh threads are
// needed because the test's own thread has a stored language after the first set_language call.
TEST(Language, SetLanguageStoresTheDefaultForNoLanguage) {
    // Before the entry sets it, the default is English.
    std::thread([] { EXPECT_EQ(current_language(), Language::English); }).join();
    set_default_language(Language::Thai);
    // "fr" isn't a known language, so the default is returned and also stored for this thread. A
    // later change of the default therefore wouldn't reach it.
    EXPECT_EQ(set_language("fr"), Language::Thai);
    EXPECT_EQ(thread_language(), Language::Thai) << "stored, not unset";
    EXPECT_EQ(set_language("en"), Language::English);
    EXPECT_EQ(thread_language(), Language::English);
    // Another thread never set one and follows the default; this one keeps its own.
    std::thread([] {
        EXPECT_EQ(thread_language(), std::nullopt);
        EXPECT_EQ(current_language(), Language::Thai);
    }).join();
    EXPECT_EQ(current_language(), Language::English);
    // The default outlives this test, and so does the language of the thread that runs it. Both
    // are put back so that later tests start from English with nothing set.
    set_default_language(Language::English);
    set_thread_language(std::nullopt);
}

// ---- Font metrics ----

TEST(ThaiFont, MetricsOfLoma) {
    const auto bytes = read_loma();
    ASSERT_TRUE(bytes) << thai_font_candidates[0] << " is missing: install " << thai_font_package
                       << " (scripts/setup)";
    // Metrics come back as fractions of the em, with the descent negative: 2353 / 2048 is about
    // 1.149 and -902 / 2048 about -0.440.
    const auto m = read_font_metrics(*bytes, 0);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->ascent, 2353.0f / 2048.0f);
    EXPECT_FLOAT_EQ(m->descent, -902.0f / 2048.0f);
}

TEST(ThaiFont, GlyphTopsOfLomaAndDejaVu) {
    const auto loma = read_loma();
    // Depends on the order of font_candidates: entry 3 has to stay the DejaVu family, or the
    // expected height below no longer fits.
    const auto dejavu = read_font_file(font_candidates[3].regular.path);
    ASSERT_TRUE(loma && dejavu) << "install " << thai_font_package << " and fonts-dejavu-core";
    // The x-heights agree with Loma's OS/2 table (1062 units); DejaVu's
    // "x" is 1120 units high, Loma's KO KAI 1149.
    EXPECT_NEAR(*read_glyph_top(*loma, 0, U'x'), 1062.0f / 2048.0f, 1.0f / 2048.0f);
    // The tolerance is one font unit, 1 / 2048 of the em, so only rounding is forgiven. 1120 /
    // 2048 is about 0.547.
    EXPECT_NEAR(*read_glyph_top(*dejavu, 0, U'x'), 1120.0f / 2048.0f, 1.0f / 2048.0f);
    EXPECT_NEAR(*read_glyph_top(*loma, 0, U'\u0E01'), 0.561f, 0.001f);
    // No glyph for the code point, a code point past the cmap's plane,
    // bytes without the glyph tables, or cut short: none.
    EXPECT_EQ(read_glyph_top(*dejavu, 0, U'\u0E01'), std::nullopt);
    EXPECT_EQ(read_glyph_top(*loma, 0, U'\U0001D11E'), std::nullopt);
    EXPECT_EQ(read_glyph_top(font(1000, 800, -200, 0), 0, U'x'), std::nullopt);
    EXPECT_EQ(read_glyph_top(Bytes(loma->begin(), loma->begin() + 2000), 0, U'x'), std::nullopt);
}

// Thai beside Latin on the program's own fonts: at every size the Thai
// letters' body (a consonant without marks) is as tall as the Latin
// x-height, within 15 %; at one scale for both it was three quarters.
TEST(ThaiFont, ThaiLettersAsTallAsLatinAtEverySize) {
    // Cleared before install_fonts runs, because the test measures the real font files. The change
    // applies to the whole process and isn't undone.
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    ASSERT_TRUE(read_loma()) << "install " << thai_font_package;
    FrameSetup setup;
    FakeHost host;
    install_fonts(setup, host);
    keep_thai_font(setup, host);
    const FontData& thai_data = setup.fonts->font_data.at(thai);
    // Letters at three quarters of the wanted height need a scale of about 1 / 0.75 = 1.33; the
    // bounds leave room around that.
    EXPECT_GT(thai_data.scale, 1.2f);
    EXPECT_LT(thai_data.scale, 1.5f);
    for (const float size : {13.0f, 19.5f, 26.0f}) {
        ImFontAtlas atlas;
        ImFont* f = add_font_family(atlas, *setup.fonts, setup.fonts->proportional, size);
        ASSERT_NE(f, nullptr);
        // Glyph boxes exist only once the atlas is built, so this has to come before height() is
        // called. Each size gets its own atlas.
        atlas.Build();
        const auto height = [&](ImWchar c) {
            // The lookup without fallback makes a missing glyph count as height 0. With the
            // fallback box its height would be measured instead and a missing Thai letter could
            // pass. Latin is asserted above 0 since it is the divisor.
            const ImFontGlyph* g = f->FindGlyphNoFallback(c);
            return g ? g->Y1 - g->Y0 : 0.0f;
        };
        const float latin = height('x'), body = height(0x0E01), tall = height('H');
        ASSERT_GT(latin, 0.0f);
        EXPECT_NEAR(body / latin, 1.0f, 0.15f) << size;
        // Still a lower-case body: below the capitals.
        EXPECT_LT(body, tall) << size;
    }
}

TEST(ThaiFont, MetricsOfHandMadeBytes) {
    // A collection whose face 1 is the font measured.
    Bytes collection(24, 0);
    std::memcpy(collection.data(), "ttcf", 4);
    // The offset of face n is at byte 12 + 4 * n: face 0 starts at 24 and face 1 at 200. Face 0
    // gets different metrics, so a reader that ignored the face index would be noticed.
    put32(collection, 12, 24);
    put32(collection, 16, 200);
    put_font(collection, 24, {head(1000), hhea(100, -100, 0)});
    // Face 0 ends at byte 158 (24 + 44 + 54 + 36), so starting face 1 at 200 overwrites nothing.
    // Keep that gap if tables are added to face 0.
    put_font(collection, 200, {head(1000), hhea(800, -200, 50)});
    const FontMetrics face1{0.8f, -0.2f, 0.05f};

    Bytes records_past_end = font(1000, 800, -200, 0);
    // Forty records would need 12 + 640 = 652 bytes, but the font has 134. It must be rejected
    // although its first two records are intact.
    put16(records_past_end, 4, 40);
    Bytes no_hhea;
    put_font(no_hhea, 0, {head(1000), {"OS/2", Bytes(16, 0)}});
    Bytes no_tables = font(1000, 800, -200, 0);
    // The records and bodies stay in place; only the count says there are none.
    put16(no_tables, 4, 0);

    struct Case {
        const char* what;
        Bytes bytes;
        int face;
        std::optional<FontMetrics> metrics;
    };
    const Case cases[] = {
        {"plain", font(2048, 1024, -512, 205), 0, FontMetrics{0.5f, -0.25f, 205.0f / 2048.0f}},
        {"collection face 1", collection, 1, face1},
        {"collection face past the end", collection, 3, std::nullopt},
        {"no hhea", no_hhea, 0, std::nullopt},
        {"units 0", font(0, 800, -200, 0), 0, std::nullopt},
        {"a record past the end", records_past_end, 0, std::nullopt},
        {"no tables", no_tables, 0, std::nullopt},
        {"three bytes", Bytes{0, 1, 0}, 0, std::nullopt},
    };
    // In the plain case 1024 / 2048 gives 0.5 and -512 / 2048 gives -0.25. Units of 0 must yield
    // no metrics, as they would be a divisor.
    for (const Case& c : cases) EXPECT_EQ(read_font_metrics(c.bytes, c.face), c.metrics) << c.what;
    // A hhea table cut short.
    Bytes cut = font(1000, 800, -200, 0);
    // This leaves 104 bytes. hhea starts at 98, so the ascent at 102 is still complete while the
    // descent would begin exactly at the end. A partly readable table must give nothing at all.
    cut.resize(cut.size() - 30);
    EXPECT_EQ(read_font_metrics(cut, 0), std::nullopt);
}

// ---- Families and repair ----

TEST(ThaiFont, FamilyListsAndRepair) {
    // The bytes needn't be real fonts here: they only have to differ, since the loopless design is
    // recognised by its bytes as well as by its name.
    const ThaiFonts fonts{FontBytes{7, 7, 7}, FontBytes{9, 9, 9}};
    FontDefinitions d;
    d.font_data["A"] = FontData{{1}};
    d.font_data["B"] = FontData{{2}};
    d.font_data["C"] = FontData{{3}};
    d.font_data["L"] = FontData{{9, 9, 9}};  // the loopless design under another name
    // Computed before any family is filled in. It still matches what check_thai_font expects
    // later, because "A" carries no tweak of its own.
    d.font_data[thai] = thai_font_data(d, fonts);
    using List = std::vector<std::string>;
    struct Case {
        List list;
        List required;
    };
    // The required form has the Thai font once, right after the first other font, with the
    // loopless design removed and the rest in order. {"L", "A"} shows the removal by bytes: "L"
    // goes, "A" becomes first, and the Thai font follows it.
    const Case cases[] = {
        {{"A", "B", "C", thai}, {"A", thai, "B", "C"}},
        {{"A", "B", loopless, "C"}, {"A", thai, "B", "C"}},
        {{}, {thai}},
        {{thai, "A", thai}, {"A", thai}},
        {{"A", "B", thai}, {"A", thai, "B"}},
        {{thai, loopless}, {thai}},
        {{"L", "A"}, {"A", thai}},
        {{"X", "A"}, {"X", thai, "A"}},  // a name without data stays
        {{"A", thai, "B"}, {"A", thai, "B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thai_family_list(d, fonts, c.list), c.required) << c.list.size();
        FontDefinitions one = d;
        // These two families are already in the required form, so the list under "x" alone decides
        // whether the check reports a repair.
        one.proportional = {"A", thai};
        one.monospace = {thai};
        one.named_families["x"] = c.list;
        EXPECT_EQ(check_thai_font(one, fonts), c.list != c.required) << c.list.size();
        const FontDefinitions repaired = restore_thai_font(one, fonts);
        EXPECT_EQ(repaired.named_families.at("x"), c.required);
        // A repaired set must pass the check, or the hook would repair again on each pass.
        EXPECT_FALSE(check_thai_font(repaired, fonts));
        // Every other font data entry stays, the loopless copy included.
        EXPECT_EQ(repaired.font_data.size(), d.font_data.size());
    }
}

TEST(ThaiFont, CheckAndRestoreEdgeCases) {
    const ThaiFonts fonts{FontBytes{7, 7, 7}, {}};
    FontDefinitions d;
    d.font_data["A"] = FontData{{1}};
    // Missing Thai data: repair, which fills the missing families.
    EXPECT_TRUE(check_thai_font(d, fonts));
    FontDefinitions r = restore_thai_font(d, fonts);
    EXPECT_EQ(r.proportional, std::vector<std::string>{thai});
    EXPECT_EQ(r.monospace, std::vector<std::string>{thai});
    // "A" has data but is in no family, so there is no first font to take a scale or offset from
    // and the neutral values apply.
    EXPECT_EQ(r.font_data.at(thai), (FontData{fonts.looped, 0, 1.0f, 0.0f}));
    // A missing (empty) proportional or monospace family alone needs no repair.
    r.monospace.clear();
    EXPECT_FALSE(check_thai_font(r, fonts));
    // The same entry with other bytes but the expected tweak is left alone.
    r.font_data[thai].bytes = FontBytes{5};
    EXPECT_FALSE(check_thai_font(r, fonts));
    // Another tweak is repaired.
    r.font_data[thai].scale = 2.0f;
    EXPECT_TRUE(check_thai_font(r, fonts));
    // The first other proportional font without data: scale 1, offset 0.
    d.proportional = {loopless, "X", "A"};
    // The scale of 3 proves that the search stops at "X": going on to "A" would have returned 3
    // instead of 1. The loopless name ahead of "X" is passed over.
    d.font_data["A"].scale = 3.0f;
    EXPECT_EQ(thai_font_data(d, fonts), (FontData{fonts.looped, 0, 1.0f, 0.0f}));
    d.proportional = {"A"};
    EXPECT_EQ(thai_font_data(d, fonts).scale, 3.0f);
}

// The offset is the difference of the ascents less half the difference of the heights, where
// height is ascent minus descent plus gap. The result is limited to the range -0.5 to 0.5.
TEST(ThaiFont, OffsetFromBothFontsMetrics) {
    // Thai: ascent 0.8, descent -0.2, gap 0; height 1.
    const ThaiFonts fonts{font(1000, 800, -200, 0), {}};
    struct Case {
        const char* what;
        Bytes primary;
        int face;
        float offset;
    };
    Bytes collection(24, 0);
    std::memcpy(collection.data(), "ttcf", 4);
    put32(collection, 12, 24);
    put32(collection, 16, 200);
    // If face 0 were measured by mistake, the offset would be (0.1 - 0.8) - 0.5 * (0.2 - 1.0) =
    // -0.3, well away from the expected 0.1.
    put_font(collection, 24, {head(1000), hhea(100, -100, 0)});
    put_font(collection, 200, {head(1000), hhea(1000, -200, 0)});
    const Case cases[] = {
        // (1.0 - 0.8) - 0.5 * (1.2 - 1.0)
        {"taller ascent", font(1000, 1000, -200, 0), 0, 0.1f},
        {"collection measured at its face", collection, 1, 0.1f},
        {"clamped", font(1000, 30000, -200, 0), 0, 0.5f},
        {"clamped below", font(1000, -30000, -200, 0), 0, -0.5f},
        {"units 0", font(0, 1000, -200, 0), 0, 0.0f},
        {"no hhea", Bytes(64, 0), 0, 0.0f},
    };
    // The clamped case works out as 29.2 - 0.5 * 29.2 = 14.6 before the limit, the one below as
    // -30.8 + 15.4 = -15.4. A primary font that can't be measured gives offset 0 but still passes
    // on its scale.
    for (const Case& c : cases) {
        FontDefinitions d;
        d.font_data["P"] = FontData{c.primary, c.face, 1.5f};
        d.proportional = {"P"};
        const FontData data = thai_font_data(d, fonts);
        EXPECT_NEAR(data.vertical_offset, c.offset, 1e-6f) << c.what;
        EXPECT_EQ(data.scale, 1.5f) << c.what;
        // The scale is taken over from the primary font but its face index isn't: that index
        // belongs to the other file.
        EXPECT_EQ(data.face_index, 0);
    }
}

// ---- The hook in the logic pass ----

TEST(ThaiFont, KeepThaiFontRepairsOnceThenDoesNothing) {
    // Records each set of fonts handed to the host, so that the number of installs and their
    // content can be checked.
    struct Host : FakeHost {
        std::vector<FontDefinitions> fonts;
        void install_fonts(FontDefinitions d) override { fonts.push_back(std::move(d)); }
    } host;
    FrameSetup setup;
    setup.thai.looped = FontBytes{7, 7, 7};
    FontDefinitions d = FontDefinitions::toolkit_default();
    d.proportional.insert(d.proportional.begin(), "system-regular");
    d.font_data["system-regular"] = FontData{{1}};
    // This appends the Thai font at the end of the list, which isn't yet the required place after
    // the first font. That gives keep_thai_font something to repair below.
    install_thai_font(d, setup.thai);
    EXPECT_EQ(d.proportional, (std::vector<std::string>{"system-regular", "default", thai}));
    setup.fonts = d;

    keep_thai_font(setup, host);
    ASSERT_EQ(host.fonts.size(), 1u);
    EXPECT_EQ(host.fonts[0].proportional, (std::vector<std::string>{"system-regular", thai, "default"}));
    EXPECT_EQ(host.fonts[0], *setup.fonts);
    EXPECT_EQ(host.repaints, std::vector<double>{0.0});
    // The bytes are shared, not copied.
    EXPECT_EQ(host.fonts[0].font_data.at(thai).bytes.span().data(), setup.thai.looped.span().data());

    // Reset directly before the second call so that only its allocations are counted. With nothing
    // to repair, the hook must neither allocate, install nor ask for a repaint.
    base::test::thread_allocations() = 0;
    keep_thai_font(setup, host);
    EXPECT_EQ(base::test::thread_allocations(), 0u);
    EXPECT_EQ(host.fonts.size(), 1u);
    EXPECT_EQ(host.repaints.size(), 1u);
}

TEST(ThaiFont, AtlasFromTheRealFilesHasThaiInEveryFamily) {
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    ASSERT_TRUE(read_loma()) << "install " << thai_font_package;
    FrameSetup setup;
    struct Host : FakeHost {
        std::vector<FontDefinitions> fonts;
        void install_fonts(FontDefinitions d) override { fonts.push_back(std::move(d)); }
    } host;
    install_fonts(setup, host);
    keep_thai_font(setup, host);
    // One install comes from install_fonts and the second from the repair by keep_thai_font; the
    // last one holds the final order.
    ASSERT_EQ(host.fonts.size(), 2u);
    const FontDefinitions& d = host.fonts.back();
    EXPECT_EQ(d.named_families.at("bold")[1], thai);

    ImGuiHeadless gui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* bold = build_font_atlas(atlas, d);
    ASSERT_NE(bold, nullptr);
    // The monospace family gets an atlas of its own, which has to be built by hand before its
    // glyphs can be looked up.
    ImFontAtlas mono_atlas;
    ImFont* mono = add_font_family(mono_atlas, d, d.monospace, 13.0f);
    ASSERT_NE(mono, nullptr);
    mono_atlas.Build();
    std::u32string text;
    const std::string_view utf8 = "\u0E44\u0E1F\u0E25\u0E4C \u0E41\u0E01\u0E49\u0E44\u0E02";
    // utf8_next moves `at` past the character it decodes, so the loop has no step of its own.
    for (std::size_t at = 0; at < utf8.size();) text.push_back(base::utf8_next(utf8, at));
    // Four code points, a space and five more. The count keeps the glyph loop below from passing
    // on an empty or badly decoded text.
    ASSERT_EQ(text.size(), 10u);
    for (const ImFont* f : {static_cast<const ImFont*>(atlas.Fonts[0]), static_cast<const ImFont*>(bold),
                            static_cast<const ImFont*>(mono)})
        for (const char32_t c : text)
            EXPECT_NE(const_cast<ImFont*>(f)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << std::hex << static_cast<unsigned>(c);
}

// The menu bar in Thai, through a headless frame on the program's fonts:
// every code point of every top label has a glyph (no fallback box).
TEST(ThaiFont, ThaiMenuBarHasAGlyphForEveryCodePoint) {
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    ASSERT_TRUE(read_loma()) << "install " << thai_font_package;
    FrameSetup setup;
    FakeHost host;
    install_fonts(setup, host);
    keep_thai_font(setup, host);
    ImGuiHeadless gui;
    build_font_atlas(*ImGui::GetIO().Fonts, *setup.fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels aren't looked at. The call makes sure the atlas is built, which ImGui needs
    // before a frame can begin.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Must come before the labels are collected, because translate picks the text by the language
    // current at the time of the call.
    set_thread_language(Language::Thai);
    std::vector<std::string> labels;
    for (const MenuRow& item : menu_bar_rows()) labels.push_back(translate(item.label));
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels[0], "\u0E44\u0E1F\u0E25\u0E4C");
    gui.frame([&] {
        // ImGui wants EndMainMenuBar and EndMenu only after a Begin call that returned true.
        if (ImGui::BeginMainMenuBar()) {
            for (const std::string& label : labels)
                if (ImGui::BeginMenu(label.c_str())) ImGui::EndMenu();
            ImGui::EndMainMenuBar();
        }
    });
    ImFont* font = ImGui::GetFont();
    for (const std::string& label : labels)
        for (std::size_t at = 0; at < label.size();) {
            const char32_t c = base::utf8_next(label, at);
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << label << " U+" << std::hex << static_cast<unsigned>(c);
        }
    set_thread_language(std::nullopt);
}

TEST(ThaiFont, NoThaiFontWarnsOnceAndShowsEnglish) {
    base::test::CapturingLog log(base::LogLevel::Warn);
    FrameSetup setup;
    FakeHost host;
    // The third argument replaces the file reader. Returning nothing for every path imitates a
    // system without fonts, whatever is installed on the machine running the test.
    install_fonts(setup, host, [](const std::filesystem::path&) { return std::optional<Bytes>(); });
    EXPECT_TRUE(setup.thai_font_missing);
    EXPECT_FALSE(setup.fonts->font_data.contains(thai_font_name));
    // Exactly one line for the whole search, not one per path tried. The text below spells out the
    // candidate paths, so it has to change along with thai_font_candidates.
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.has(
        "WARN wavelark_desktop_ui no Thai font found (tried /usr/share/fonts/truetype/tlwg/Loma.ttf, "
        "/usr/share/fonts/truetype/tlwg/Garuda.ttf, C:\\Windows\\Fonts\\LeelawUI.ttf, "
        "C:\\Windows\\Fonts\\tahoma.ttf); the interface is shown in English"));
    EXPECT_EQ(apply_interface_language(setup, "th"), Language::English);
    EXPECT_EQ(current_language(), Language::English);
    // Nothing to keep without a Thai font.
    keep_thai_font(setup, host);
    EXPECT_EQ(host.repaints.size(), 1u);
    // Only the flag is cleared; the fonts still hold no Thai entry. The language choice therefore
    // depends on the flag and not on a look at the font data.
    setup.thai_font_missing = false;
    EXPECT_EQ(apply_interface_language(setup, "th"), Language::Thai);
    set_thread_language(std::nullopt);
}

}  // namespace wavelark::desktop_ui::test
