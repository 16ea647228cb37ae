#pragma once
// The interface's fonts: the system's interface font from a fixed list of
// files, when one exists, ahead of the toolkit's own, a "bold" family, and a
// Thai font second in every family (the toolkit's fonts hold no Thai).
// The definitions are built on the first frame and handed to the shell,
// which rebuilds the toolkit's atlas between frames (the toolkit keeps it
// locked inside one).

#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFontAtlas;
struct ImFont;

namespace wavelark::desktop_ui {

// The toolkit's built-in font: no bytes, the atlas's default.
inline constexpr std::string_view toolkit_font_name = "default";

// A font file's bytes, read once: copies of the definitions share them.
class FontBytes {
public:
    FontBytes() = default;
    FontBytes(std::vector<unsigned char> bytes);  // NOLINT: a file's bytes stand for their font
    FontBytes(std::initializer_list<unsigned char> bytes);
    std::span<const unsigned char> span() const;
    bool empty() const { return span().empty(); }
    // The same bytes (held once or twice).
    friend bool operator==(const FontBytes& a, const FontBytes& b);
    // The very same buffer.
    bool shares(const FontBytes& other) const { return bytes_ == other.bytes_; }

private:
    std::shared_ptr<const std::vector<unsigned char>> bytes_;
};

struct FontData {
    FontBytes bytes;  // empty: the toolkit's built-in font
    int face_index = 0;
    // The tweak: the font's size as a factor of the atlas size, and a shift
    // down as a fraction of its own size.
    float scale = 1.0f;
    float vertical_offset = 0.0f;
    friend bool operator==(const FontData&, const FontData&) = default;
};

struct FontDefinitions {
    std::map<std::string, FontData, std::less<>> font_data;
    // Font names, first choice first; later ones fill in missing glyphs.
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
    std::map<std::string, std::vector<std::string>, std::less<>> named_families;

    // The toolkit's built-in font in both families.
    static FontDefinitions toolkit_default();
    friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

struct FontFile {
    std::string_view path;
    int face = 0;
};
struct FontCandidate {
    FontFile regular;
    FontFile bold;
};
extern const std::array<FontCandidate, 8> font_candidates;

// Reads a whole file; none when it cannot be read.
using FontFileReader = std::function<std::optional<std::vector<unsigned char>>(const std::filesystem::path&)>;
std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path);

// The first readable file of the list; none when WAVELARK_NO_SYSTEM_FONTS is set.
std::optional<FontData> find_system_font(std::span<const FontFile> candidates, const FontFileReader& read);
// The toolkit's definitions with "system-regular", "system-bold" and the
// "bold" family added as found, and the Thai font (install_thai_font).
FontDefinitions load_system_fonts(const FontFileReader& read = read_font_file);

// ---- The Thai font ----

// The name the Thai font is listed under, and the name of a loopless Thai
// design that is taken out of every family when found.
inline constexpr std::string_view thai_font_name = "qel-noto-sans-thai-looped";
inline constexpr std::string_view loopless_thai_font_name = "qel-noto-sans-thai";

// Looped Thai sans faces, first found wins: TLWG Loma, Garuda, then
// Windows's own. Read even under WAVELARK_NO_SYSTEM_FONTS (the program
// carries no Thai font of its own).
extern const std::array<std::string_view, 4> thai_font_candidates;
inline constexpr std::string_view thai_font_package = "fonts-tlwg-loma-ttf";

// The first readable Thai font; none, with a warning, when no file is there.
std::optional<FontBytes> find_thai_font(const FontFileReader& read = read_font_file);

// Ascent, descent and line gap in ems, from the `head` and `hhea` tables.
struct FontMetrics {
    float ascent = 0.0f;
    float descent = 0.0f;
    float line_gap = 0.0f;
    friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};
// Collections ("ttcf") by face index; none when a table is missing or a
// value lies past the end.
std::optional<FontMetrics> read_font_metrics(std::span<const unsigned char> bytes, int face_index);
// The top of a code point's glyph outline in ems ("x" gives the x-height
// as drawn), from the Unicode cmap (format 4, so below U+10000) and the
// glyph table; none when the font has no such glyph or a value lies past
// the end.
std::optional<float> read_glyph_top(std::span<const unsigned char> bytes, int face_index, char32_t code_point);

// The Thai font that is added, and the bytes of a loopless copy to
// recognise in the definitions (empty: none is recognised).
struct ThaiFonts {
    FontBytes looped;
    FontBytes loopless;
    // The metrics last read of the Thai and the primary font, by the bytes
    // they came from: the check runs every frame on the same fonts.
    struct Measured {
        FontBytes bytes;
        int face = 0;
        std::optional<FontMetrics> metrics;
        // The top of its letters' body: the primary's "x", the Thai KO KAI.
        std::optional<float> body_height;
    };
    mutable std::array<Measured, 2> measured{};
};

// The data the Thai font must have: its bytes at face 0, the primary font's
// scale times the factor that makes a Thai consonant as tall as the
// primary's "x" (1 when either cannot be read), and an offset lining its
// ascent up with the primary's.
FontData thai_font_data(const FontDefinitions& d, const ThaiFonts& thai);
// A family's list as it must be: the Thai font second (first when alone),
// the Thai names and loopless copies taken out.
std::vector<std::string> thai_family_list(const FontDefinitions& d, const ThaiFonts& thai,
                                          std::span<const std::string> list);
// Whether the definitions need repair; compares without copying.
bool check_thai_font(const FontDefinitions& d, const ThaiFonts& thai);
// The definitions repaired: the Thai data stored, every list as required,
// the proportional and monospace families present.
FontDefinitions restore_thai_font(FontDefinitions d, const ThaiFonts& thai);
// Lists the Thai font last in the proportional and monospace families, at
// scale 1 without offset; the first check moves it into place.
void install_thai_font(FontDefinitions& d, const ThaiFonts& thai);

// The shell's step between frames: the atlas holds the proportional family
// as its default font and the "bold" family; the bold font is returned.
ImFont* build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_pixels = 13.0f);
// Gives the second half of a surrogate pair (U+DC00 to U+DFFF) an empty
// glyph of no width in every font of a built atlas: a text field holds a
// character beyond U+FFFF as its two halves and measures them one by one,
// while it draws the character as one mark (text_field.hpp).
void give_pair_ends_no_width(ImFontAtlas& atlas);
// Adds one family to an atlas being built: its first font as a font of its
// own, the rest merged in; null when none of its fonts could be added.
ImFont* add_font_family(ImFontAtlas& atlas, const FontDefinitions& definitions,
                        std::span<const std::string> family, float size_pixels);
// The bold font of the atlas last built, while it is the current context's
// atlas (null otherwise).
ImFont* bold_font();
// The interface's "bold" family for headings, when the current atlas holds
// it; the current font otherwise.
ImFont* heading_font();

// One glyph rasterised into the font atlas at a fixed size.
struct AtlasGlyph {
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    float size = 0.0f;  // the font size it was rasterised at
    // The bitmap's size and its offset from the top left of the glyph's text
    // box (advance × size).
    float width = 0.0f, height = 0.0f;
    float offset_x = 0.0f, offset_y = 0.0f;
    float advance = 0.0f;
};

// The notation glyphs the toolkit's 16-bit font cannot hold or the default
// font lacks: U+1D11E at size 36 and U+266F at size 12, from FreeSerif.
struct NotationGlyphs {
    AtlasGlyph treble_clef;
    AtlasGlyph sharp;
};

}  // namespace wavelark::desktop_ui
