#pragma once
// The interface's fonts: the system's interface font from a fixed list of
// files, when one exists, ahead of the toolkit's own, and a "bold" family.
// The definitions are built on the first frame and handed to the shell,
// which rebuilds the toolkit's atlas between frames (the toolkit keeps it
// locked inside one).

#include <array>
#include <filesystem>
#include <functional>
#include <map>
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

struct FontData {
    std::vector<unsigned char> bytes;  // empty: the toolkit's built-in font
    int face_index = 0;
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
// "bold" family added as found.
FontDefinitions load_system_fonts(const FontFileReader& read = read_font_file);

// The shell's step between frames: the atlas holds the proportional family
// as its default font and the "bold" family; the bold font is returned.
ImFont* build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_pixels = 13.0f);
// The bold font of the atlas last built (null before).
ImFont* bold_font();

}  // namespace wavelark::desktop_ui
