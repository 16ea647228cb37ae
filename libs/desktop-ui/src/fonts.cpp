#include "wavelark/desktop_ui/fonts.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <imgui.h>

namespace wavelark::desktop_ui {

const std::array<FontCandidate, 8> font_candidates = {{
    {{"/System/Library/Fonts/HelveticaNeue.ttc", 0}, {"/System/Library/Fonts/HelveticaNeue.ttc", 1}},
    {{"/System/Library/Fonts/Helvetica.ttc", 0}, {"/System/Library/Fonts/Helvetica.ttc", 1}},
    {{"C:\\Windows\\Fonts\\segoeui.ttf", 0}, {"C:\\Windows\\Fonts\\segoeuib.ttf", 0}},
    {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0}},
    {{"/usr/share/fonts/TTF/DejaVuSans.ttf", 0}, {"/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", 0}},
    {{"/usr/share/fonts/dejavu/DejaVuSans.ttf", 0}, {"/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf", 0}},
    {{"/usr/local/share/fonts/dejavu/DejaVuSans.ttf", 0}, {"/usr/local/share/fonts/dejavu/DejaVuSans-Bold.ttf", 0}},
    {{"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0},
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", 0}},
}};

namespace {
std::atomic<ImFont*> bold{nullptr};
}  // namespace

FontDefinitions FontDefinitions::toolkit_default() {
    FontDefinitions d;
    d.font_data.emplace(std::string(toolkit_font_name), FontData{});
    d.proportional = {std::string(toolkit_font_name)};
    d.monospace = {std::string(toolkit_font_name)};
    return d;
}

std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<FontData> find_system_font(std::span<const FontFile> candidates, const FontFileReader& read) {
    if (std::getenv("WAVELARK_NO_SYSTEM_FONTS") != nullptr) return std::nullopt;
    for (const FontFile& file : candidates)
        if (auto bytes = read(std::filesystem::path(file.path)); bytes && !bytes->empty())
            return FontData{std::move(*bytes), file.face};
    return std::nullopt;
}

FontDefinitions load_system_fonts(const FontFileReader& read) {
    FontDefinitions d = FontDefinitions::toolkit_default();
    std::vector<std::string> bold_family = d.proportional;
    std::vector<FontFile> regular, bolds;
    for (const FontCandidate& c : font_candidates) {
        regular.push_back(c.regular);
        bolds.push_back(c.bold);
    }
    const bool has_regular = [&] {
        auto found = find_system_font(regular, read);
        if (!found) return false;
        d.font_data.insert_or_assign("system-regular", std::move(*found));
        d.proportional.insert(d.proportional.begin(), "system-regular");
        return true;
    }();
    if (auto found = find_system_font(bolds, read)) {
        d.font_data.insert_or_assign("system-bold", std::move(*found));
        bold_family.insert(bold_family.begin(), "system-bold");
    } else if (has_regular) {
        bold_family.insert(bold_family.begin(), "system-regular");
    }
    d.named_families.insert_or_assign("bold", std::move(bold_family));
    return d;
}

namespace {

// Latin-1 and Latin Extended-A, and the few signs the interface's own
// texts use beyond them: dashes, "…", "›", arrows, "−", "✔".
constexpr ImWchar interface_glyph_ranges[] = {
    0x0020, 0x017F, 0x2010, 0x205E, 0x2190, 0x2199, 0x2212, 0x2212, 0x2714, 0x2714, 0,
};

// Adds one family: its first font as a font of its own, the rest merged in.
ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& d, const std::vector<std::string>& family, float size) {
    ImFont* font = nullptr;
    bool merge = false;
    for (const std::string& name : family) {
        auto it = d.font_data.find(name);
        if (it == d.font_data.end()) continue;
        ImFontConfig config;
        config.MergeMode = merge;
        config.SizePixels = size;
        ImFont* added = nullptr;
        if (it->second.bytes.empty()) {
            added = atlas.AddFontDefault(&config);
        } else {
            // The atlas frees the copy it is given.
            const int n = static_cast<int>(it->second.bytes.size());
            void* copy = IM_ALLOC(static_cast<std::size_t>(n));
            std::memcpy(copy, it->second.bytes.data(), static_cast<std::size_t>(n));
            config.FontNo = it->second.face_index;
            config.GlyphRanges = interface_glyph_ranges;
            added = atlas.AddFontFromMemoryTTF(copy, n, size, &config);
        }
        if (!added) continue;
        if (!font) font = added;
        merge = true;
    }
    return font;
}

}  // namespace

ImFont* build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_pixels) {
    atlas.Clear();
    if (!add_family(atlas, definitions, definitions.proportional, size_pixels)) atlas.AddFontDefault();
    ImFont* bold_font_added = nullptr;
    if (auto it = definitions.named_families.find("bold"); it != definitions.named_families.end())
        bold_font_added = add_family(atlas, definitions, it->second, size_pixels);
    atlas.Build();
    bold.store(bold_font_added);
    return bold_font_added;
}

ImFont* bold_font() { return bold.load(); }

}  // namespace wavelark::desktop_ui
