/*
 * Checks how system fonts are found and turned into font definitions, and how an atlas is built
 * from those. Most tests give load_system_fonts a reader over invented files, so the outcome does
 * not depend on the machine and the order of the lookups can be read back. The last test uses the
 * real fonts and checks their glyphs only if a regular one was found. An environment variable that
 * turns the system fonts off is shared by the whole process, so each test sets or clears it before
 * loading.
 */
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/fonts.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// A reader over a fixed set of files, recording what was asked.
struct FakeFiles {
    std::map<std::string, std::vector<unsigned char>> files;
    std::vector<std::string> asked;
    FontFileReader reader() {
        // The lambda holds a pointer to this object, which therefore has to stay alive and in
        // place while the reader is used.
        return [this](const std::filesystem::path& p) -> std::optional<std::vector<unsigned char>> {
            // Noted before the lookup, so misses are listed too; the tests count on that to see
            // the order of the search.
            asked.push_back(p.string());
            auto it = files.find(p.string());
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Sets the variable for one scope. The destructor removes it and does not bring back an earlier
// value.
struct NoSystemFonts {
    NoSystemFonts() { setenv("WAVELARK_NO_SYSTEM_FONTS", "", 1); }
    ~NoSystemFonts() { unsetenv("WAVELARK_NO_SYSTEM_FONTS"); }
};

}  // namespace

TEST(Fonts, CandidateTableInOrderWithFaces) {
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    ASSERT_EQ(font_candidates.size(), 8u);
    EXPECT_EQ(font_candidates[0].regular.path, "/System/Library/Fonts/HelveticaNeue.ttc");
    EXPECT_EQ(font_candidates[0].bold.face, 1);
    EXPECT_EQ(font_candidates[2].bold.path, "C:\\Windows\\Fonts\\segoeuib.ttf");
    EXPECT_EQ(font_candidates[7].regular.path, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");

    // Both files exist, but the search stops at the first entry of the table that can be read, so
    // the second is not used.
    FakeFiles fake;
    fake.files["/System/Library/Fonts/HelveticaNeue.ttc"] = {1, 2, 3};
    fake.files["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"] = {4};
    const FontDefinitions d = load_system_fonts(fake.reader());
    EXPECT_EQ(d.proportional, (std::vector<std::string>{"system-regular", "default"}));
    EXPECT_EQ(d.named_families.at("bold"), (std::vector<std::string>{"system-bold", "default"}));
    EXPECT_EQ(d.font_data.at("system-regular"), (FontData{{1, 2, 3}, 0}));
    // Regular and bold come from one collection file, so the bytes are the same and only the face
    // number, 0 or 1, tells them apart.
    EXPECT_EQ(d.font_data.at("system-bold"), (FontData{{1, 2, 3}, 1}));
    EXPECT_EQ(d.monospace, (std::vector<std::string>{"default"}));
}

TEST(Fonts, RegularOnlyStandsInForBold) {
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    FakeFiles fake;
    fake.files["C:\\Windows\\Fonts\\segoeui.ttf"] = {9};
    const FontDefinitions d = load_system_fonts(fake.reader());
    EXPECT_EQ(d.proportional.front(), "system-regular");
    EXPECT_EQ(d.named_families.at("bold"), (std::vector<std::string>{"system-regular", "default"}));
    EXPECT_FALSE(d.font_data.contains("system-bold"));
    // Every bold candidate was tried, in table order, after the regular
    // ones, and then every Thai one.
    EXPECT_EQ(fake.asked.size(), 3u + 8u + 4u);
    EXPECT_EQ(fake.asked[3], "/System/Library/Fonts/HelveticaNeue.ttc");
    EXPECT_EQ(fake.asked[11], "/usr/share/fonts/truetype/tlwg/Loma.ttf");
}

TEST(Fonts, NoSystemFontsKeepsTheToolkitsOwn) {
    // Needs a name: an unnamed object would be destroyed at the end of this line and the variable
    // removed before the load.
    const NoSystemFonts env;
    FakeFiles fake;
    fake.files["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"] = {4};
    const FontDefinitions d = load_system_fonts(fake.reader());
    // Only the Thai font is read: the program carries none of its own.
    EXPECT_EQ(fake.asked, (std::vector<std::string>(thai_font_candidates.begin(), thai_font_candidates.end())));
    EXPECT_EQ(d.proportional, (std::vector<std::string>{"default"}));
    EXPECT_EQ(d.named_families.at("bold"), d.proportional);
}

TEST(Fonts, AtlasHoldsTheProportionalAndBoldFamilies) {
    unsetenv("WAVELARK_NO_SYSTEM_FONTS");
    const FontDefinitions d = load_system_fonts();
    ImGuiHeadless gui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* bold = build_font_atlas(atlas, d);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold, bold_font());
    EXPECT_EQ(atlas.Fonts.Size, 2);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_NE(atlas.Fonts[0], bold);
    // The signs the interface's texts use past Latin-1, from the system font.
    if (d.font_data.contains("system-regular")) {
        // The plain lookup would hand back the fallback glyph for a missing sign; this one gives
        // null, so a gap in the font is noticed.
        for (const ImWchar c : {ImWchar{0x2026}, ImWchar{0x2212}, ImWchar{0x2714}, ImWchar{0x203A}, ImWchar{0x2014}})
            EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    // The default font draws a frame with the rebuilt atlas.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    gui.frame([] { ImGui::TextUnformatted("text"); });
}

}  // namespace wavelark::desktop_ui::test
