/*
 * Finds fonts on the system, arranges them into families with a Thai font among them, and builds
 * the ImGui atlas from the result. load_system_fonts produces the FontDefinitions, check_thai_font
 * and restore_thai_font keep the Thai font's place and size right when the definitions change, and
 * build_font_atlas merges each family into one ImFont. To match the Thai letters to the primary
 * font, the code reads metrics and glyph heights straight from the font files' tables. The bold
 * font of the latest build is kept in one atomic pointer, which bold_font checks before handing it
 * out.
 */
#include "wavelark/desktop_ui/fonts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"

namespace wavelark::desktop_ui {

// Tried in order, and the first file that can be read wins. The number is the face within a
// collection, so one .ttc file can supply both weights. Regular and bold are searched separately
// and may come from different rows.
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

const std::array<std::string_view, 4> thai_font_candidates = {
    "/usr/share/fonts/truetype/tlwg/Loma.ttf",
    "/usr/share/fonts/truetype/tlwg/Garuda.ttf",
    "C:\\Windows\\Fonts\\LeelawUI.ttf",
    "C:\\Windows\\Fonts\\tahoma.ttf",
};

namespace {
// Written by build_font_atlas. It can outlive the font it points to, so read it through bold_font.
std::atomic<ImFont*> bold{nullptr};
}  // namespace

// The bytes sit behind a shared pointer to const, so copies of a FontBytes share one buffer
// instead of duplicating a whole font file.
FontBytes::FontBytes(std::vector<unsigned char> bytes)
    : bytes_(std::make_shared<const std::vector<unsigned char>>(std::move(bytes))) {}
FontBytes::FontBytes(std::initializer_list<unsigned char> bytes)
    : bytes_(std::make_shared<const std::vector<unsigned char>>(bytes)) {}

std::span<const unsigned char> FontBytes::span() const {
    // A FontBytes without a buffer reads as empty, so callers need no null check.
    if (!bytes_) return {};
    return {bytes_->data(), bytes_->size()};
}

bool operator==(const FontBytes& a, const FontBytes& b) {
    // Spares the comparison of whole font files when both sides share a buffer. A missing buffer
    // and an empty one also compare equal, through the spans below.
    if (a.bytes_ == b.bytes_) return true;
    const auto x = a.span(), y = b.span();
    return std::ranges::equal(x, y);
}

FontDefinitions FontDefinitions::toolkit_default() {
    FontDefinitions d;
    // Empty bytes are the mark of the toolkit's built-in font: add_font_family answers them with
    // AddFontDefault.
    d.font_data.emplace(std::string(toolkit_font_name), FontData{});
    d.proportional = {std::string(toolkit_font_name)};
    d.monospace = {std::string(toolkit_font_name)};
    return d;
}

// Gives nothing when the file cannot be opened or reading breaks off. An empty file gives an empty
// vector, which the search functions pass over.
std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<FontData> find_system_font(std::span<const FontFile> candidates, const FontFileReader& read) {
    // The variable only has to exist; its value is not looked at. find_thai_font does not consult
    // it, so a Thai font can still be found.
    if (std::getenv("WAVELARK_NO_SYSTEM_FONTS") != nullptr) return std::nullopt;
    for (const FontFile& file : candidates)
        if (auto bytes = read(std::filesystem::path(file.path)); bytes && !bytes->empty())
            return FontData{std::move(*bytes), file.face};
    return std::nullopt;
}

FontDefinitions load_system_fonts(const FontFileReader& read) {
    FontDefinitions d = FontDefinitions::toolkit_default();
    // Copied before system-regular goes into the proportional list, so the bold family starts with
    // the toolkit font alone.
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
    // The bold family becomes system-bold with the toolkit font behind it. Without a bold file the
    // regular font takes its place, and with neither the toolkit font stands alone.
    if (auto found = find_system_font(bolds, read)) {
        d.font_data.insert_or_assign("system-bold", std::move(*found));
        bold_family.insert(bold_family.begin(), "system-bold");
    } else if (has_regular) {
        bold_family.insert(bold_family.begin(), "system-regular");
    }
    d.named_families.insert_or_assign("bold", std::move(bold_family));
    // Comes last because install_thai_font appends to the lists. The second field is the loopless
    // design, left empty here.
    if (auto thai = find_thai_font(read)) install_thai_font(d, ThaiFonts{std::move(*thai), {}});
    return d;
}

std::optional<FontBytes> find_thai_font(const FontFileReader& read) {
    for (const std::string_view path : thai_font_candidates)
        if (auto bytes = read(std::filesystem::path(path)); bytes && !bytes->empty()) return FontBytes(std::move(*bytes));
    base::log_warn(log_target, "no Thai font found (tried {}); the interface is shown in English",
                   fmt::join(thai_font_candidates, ", "));
    return std::nullopt;
}

// ---- The Thai font ----

namespace {

// Reads n bytes, at most 4, as a big-endian number: 01 F4 gives 500. Comparing `at` with the size
// first keeps the subtraction from wrapping round, so an offset taken from a damaged font gives
// nothing instead of a read past the end.
std::optional<std::uint32_t> be(std::span<const unsigned char> b, std::size_t at, std::size_t n) {
    if (at > b.size() || b.size() - at < n) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

bool is_thai_name(std::string_view name) { return name == thai_font_name || name == loopless_thai_font_name; }

// A font that stays in a family's list: not one of the Thai names, and not
// a copy of the loopless design under another name.
bool kept_in_family(const FontDefinitions& d, const ThaiFonts& thai, std::string_view name) {
    if (is_thai_name(name)) return false;
    if (thai.loopless.empty()) return true;
    const auto it = d.font_data.find(name);
    return it == d.font_data.end() || !(it->second.bytes == thai.loopless);
}

// Keeps the last measurement so that repeated checks do not parse the font again. The body letter
// is not part of the comparison, so a slot must always be used with the same letter: slot 0 with
// KO KAI and slot 1 with x. The reference is to the slot itself and changes with the next
// measurement there.
const ThaiFonts::Measured& measure(ThaiFonts::Measured& last, const FontBytes& bytes, int face, char32_t body) {
    if (!last.bytes.shares(bytes) || last.face != face || bytes.empty())
        last = {bytes, face, read_font_metrics(bytes.span(), face), read_glyph_top(bytes.span(), face, body)};
    return last;
}

// The factor that makes the Thai font's letters as tall as the primary's
// lower-case letters at the same atlas size. The toolkit sizes a font by
// its ascent minus descent, and a Thai face keeps tall room for stacked
// marks, so at one size its letters come out about a quarter smaller than
// the Latin beside them. A consonant without marks (KO KAI) stands for the
// Thai letters' body, the "x" for the Latin x-height.
float thai_size_match(const ThaiFonts::Measured& p, const ThaiFonts::Measured& t) {
    // A font that could not be measured keeps its size.
    if (!p.metrics || !t.metrics || !p.body_height || !t.body_height) return 1.0f;
    // Descent is negative, so the subtraction adds the two. A primary x of 0.5 over 1.0 gives 0.5,
    // a Thai body of 0.6 over 1.5 gives 0.4, and k becomes 1.25.
    const float per_size_p = *p.body_height / (p.metrics->ascent - p.metrics->descent);
    const float per_size_t = *t.body_height / (t.metrics->ascent - t.metrics->descent);
    const float k = per_size_p / per_size_t;
    // A zero height or extent makes k zero, infinite or not a number, which falls back to 1.
    // Extreme but finite ratios are held between 0.5 and 2.
    return std::isfinite(k) && k > 0.0f ? std::clamp(k, 0.5f, 2.0f) : 1.0f;
}

// The Thai font's scale and offset for the definitions' primary font.
std::pair<float, float> thai_tweak(const FontDefinitions& d, const ThaiFonts& thai) {
    // The primary is the first name that is not itself a Thai font. The loop returns at that name,
    // even when it has no data.
    for (const std::string& name : d.proportional) {
        if (!kept_in_family(d, thai, name)) continue;
        const auto it = d.font_data.find(name);
        if (it == d.font_data.end()) return {1.0f, 0.0f};
        const FontData& primary = it->second;
        const ThaiFonts::Measured& pm = measure(thai.measured[1], primary.bytes, primary.face_index, U'x');
        const ThaiFonts::Measured& tm = measure(thai.measured[0], thai.looped, 0, U'\u0E01');
        const float scale = primary.scale * thai_size_match(pm, tm);
        const auto& p = pm.metrics;
        const auto& t = tm.metrics;
        if (!p || !t) return {scale, 0.0f};
        const float hp = p->ascent - p->descent + p->line_gap;
        const float ht = t->ascent - t->descent + t->line_gap;
        // The difference between the ascents less half the difference between the line heights, as
        // a fraction of the font size. With ascents 0.9 and 1.1 and heights 1.2 and 1.5, v is -0.2
        // + 0.15 = -0.05, a small shift upwards.
        const float v = (p->ascent - t->ascent) - 0.5f * (hp - ht);
        return {scale, std::isfinite(v) ? std::clamp(v, -0.5f, 0.5f) : 0.0f};
    }
    return {1.0f, 0.0f};
}

// Whether a list already is what thai_family_list makes of it: its kept
// names in order with the Thai font second (first when alone).
bool family_in_place(const FontDefinitions& d, const ThaiFonts& thai, std::span<const std::string> list) {
    std::size_t kept = 0;
    for (const std::string& name : list) kept += kept_in_family(d, thai, name) ? 1 : 0;
    const std::size_t at = kept == 0 ? 0 : 1;
    // A length of kept + 1 leaves room for the Thai name and nothing else, so a duplicate or a
    // dropped name fails the test. It is checked first and also guarantees that list[at] exists.
    return list.size() == kept + 1 && list[at] == thai_font_name;
}

}  // namespace

namespace {

// The offsets of the named tables in a font's directory (collections by
// face index); none when the directory lies past the end.
template <std::size_t N>
std::optional<std::array<std::optional<std::size_t>, N>> find_tables(std::span<const unsigned char> bytes,
                                                                     int face_index,
                                                                     const std::array<const char*, N>& tags) {
    if (bytes.size() < 4 || face_index < 0) return std::nullopt;
    std::size_t dir = 0;
    // A collection starts with `ttcf` and lists the directory offset of each face from byte 12. A
    // plain font has its directory at 0, and the face index is then ignored.
    if (std::memcmp(bytes.data(), "ttcf", 4) == 0) {
        const auto offset = be(bytes, 12 + 4 * static_cast<std::size_t>(face_index), 4);
        if (!offset) return std::nullopt;
        dir = *offset;
    }
    const auto count = be(bytes, dir + 4, 2);
    // Each table record takes 16 bytes after a 12-byte header. Testing the last byte of the last
    // record here is what allows the memcmp below to run without a check of its own.
    if (!count || *count == 0 || !be(bytes, dir + 12 + 16 * std::size_t{*count} - 1, 1)) return std::nullopt;
    std::array<std::optional<std::size_t>, N> found{};
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t record = dir + 12 + 16 * i;
        const auto offset = be(bytes, record + 8, 4);
        for (std::size_t k = 0; k < N; ++k)
            if (std::memcmp(bytes.data() + record, tags[k], 4) == 0) found[k] = offset;
    }
    return found;
}

// Font tables store signed 16-bit values, while `be` returns them unsigned: 0xFF38 becomes -200.
std::int16_t as_signed(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The glyph of a code point below U+10000 from the Windows Unicode cmap
// (format 4); none when the font has no such glyph.
std::optional<std::uint32_t> glyph_of(std::span<const unsigned char> b, std::size_t cmap, std::uint32_t cp) {
    const auto subtables = be(b, cmap + 2, 2);
    if (!subtables) return std::nullopt;
    std::optional<std::size_t> sub;
    for (std::size_t i = 0; i < *subtables; ++i) {
        const auto platform = be(b, cmap + 4 + 8 * i, 2), encoding = be(b, cmap + 6 + 8 * i, 2);
        const auto offset = be(b, cmap + 8 + 8 * i, 4);
        if (!platform || !encoding || !offset) return std::nullopt;
        if (*platform == 3 && *encoding == 1 && be(b, cmap + *offset, 2) == 4u) sub = cmap + *offset;
    }
    const auto seg_x2 = sub ? be(b, *sub + 6, 2) : std::nullopt;
    if (!seg_x2) return std::nullopt;
    // Format 4 keeps four parallel arrays of seg_x2 bytes each, with 2 bytes of padding between
    // the end codes and the start codes.
    const std::size_t ends = *sub + 14, starts = ends + *seg_x2 + 2, deltas = starts + *seg_x2,
                      ranges = deltas + *seg_x2;
    for (std::size_t at = 0; at < *seg_x2; at += 2) {
        const auto end = be(b, ends + at, 2);
        if (!end) return std::nullopt;
        // Segments are sorted by end code, so the first one that ends at or after cp is the only
        // one that can hold it. If it starts after cp, the font has no such glyph.
        if (cp > *end) continue;
        const auto start = be(b, starts + at, 2), delta = be(b, deltas + at, 2), range = be(b, ranges + at, 2);
        if (!start || !delta || !range || cp < *start) return std::nullopt;
        std::uint32_t glyph = cp;
        if (*range != 0) {
            // The range offset counts from its own position in the file, which is why `ranges +
            // at` is part of the sum.
            const auto listed = be(b, ranges + at + *range + 2 * (cp - *start), 2);
            if (!listed || *listed == 0) return std::nullopt;
            glyph = *listed;
        }
        // The delta works modulo 65536, so large values act as negative ones: cp 120 with delta
        // 65443 gives glyph 27.
        glyph = (glyph + *delta) & 0xFFFF;
        // Glyph 0 is the missing-glyph box.
        return glyph != 0 ? std::optional<std::uint32_t>(glyph) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Returns ascent, descent and line gap as fractions of the em, so fonts with different units can
// be compared: 1900 of 2048 units is about 0.93. Descent normally comes out negative.
std::optional<FontMetrics> read_font_metrics(std::span<const unsigned char> bytes, int face_index) {
    const auto tables = find_tables<2>(bytes, face_index, {"head", "hhea"});
    if (!tables) return std::nullopt;
    const auto [head, hhea] = *tables;
    if (!head || !hhea) return std::nullopt;
    const auto units = be(bytes, *head + 18, 2);
    const auto ascent = be(bytes, *hhea + 4, 2), descent = be(bytes, *hhea + 6, 2), gap = be(bytes, *hhea + 8, 2);
    if (!units || *units == 0 || !ascent || !descent || !gap) return std::nullopt;
    const auto em = [&](std::uint32_t v) { return static_cast<float>(as_signed(v)) / static_cast<float>(*units); };
    return FontMetrics{em(*ascent), em(*descent), em(*gap)};
}

// Gives the top of a glyph's bounding box as a fraction of the em. A font without a `glyf` table,
// such as one with CFF outlines, gives nothing, and thai_size_match then leaves the size alone.
std::optional<float> read_glyph_top(std::span<const unsigned char> bytes, int face_index, char32_t code_point) {
    const auto tables = find_tables<4>(bytes, face_index, {"head", "cmap", "loca", "glyf"});
    if (!tables) return std::nullopt;
    const auto [head, cmap, loca, glyf] = *tables;
    if (!head || !cmap || !loca || !glyf) return std::nullopt;
    const auto units = be(bytes, *head + 18, 2), long_offsets = be(bytes, *head + 50, 2);
    const auto glyph = code_point < 0x10000 ? glyph_of(bytes, *cmap, code_point) : std::nullopt;
    if (!units || *units == 0 || !long_offsets || !glyph) return std::nullopt;
    // A glyph's outline runs from its `loca` entry to the next one.
    const auto loca_at = [&](std::size_t i) -> std::optional<std::uint32_t> {
        if (*long_offsets) return be(bytes, *loca + 4 * i, 4);
        // The short format stores half of each offset.
        const auto half = be(bytes, *loca + 2 * i, 2);
        return half ? std::optional<std::uint32_t>(2 * *half) : std::nullopt;
    };
    const auto start = loca_at(*glyph), next = loca_at(*glyph + 1);
    if (!start || !next || *next <= *start) return std::nullopt;  // no outline
    // The glyph header holds the contour count, then xMin, yMin, xMax and yMax, 2 bytes each,
    // which puts yMax at byte 8.
    const auto y_max = be(bytes, *glyf + *start + 8, 2);
    if (!y_max) return std::nullopt;
    return static_cast<float>(as_signed(*y_max)) / static_cast<float>(*units);
}

// Uses face 0, the same face that thai_tweak measures; the two have to agree.
FontData thai_font_data(const FontDefinitions& d, const ThaiFonts& thai) {
    const auto [scale, offset] = thai_tweak(d, thai);
    return FontData{thai.looped, 0, scale, offset};
}

std::vector<std::string> thai_family_list(const FontDefinitions& d, const ThaiFonts& thai,
                                          std::span<const std::string> list) {
    std::vector<std::string> out;
    out.reserve(list.size() + 1);
    for (const std::string& name : list)
        if (kept_in_family(d, thai, name)) out.push_back(name);
    // Earlier fonts win when a family is merged. Second place therefore leaves Latin letters to
    // the primary font and puts Thai ahead of the fallbacks: system-regular and the toolkit font
    // become system-regular, Thai, toolkit.
    out.insert(out.begin() + (out.empty() ? 0 : 1), std::string(thai_font_name));
    return out;
}

// True means that restore_thai_font is needed. The lists are checked first, because the tweak may
// have to measure fonts.
bool check_thai_font(const FontDefinitions& d, const ThaiFonts& thai) {
    const auto it = d.font_data.find(thai_font_name);
    if (it == d.font_data.end()) return true;
    // An empty proportional or monospace list stands for a missing family,
    // which alone needs no repair; a repair fills it.
    const auto out_of_place = [&](const std::vector<std::string>& list, bool may_be_missing) {
        return !(may_be_missing && list.empty()) && !family_in_place(d, thai, list);
    };
    if (out_of_place(d.proportional, true) || out_of_place(d.monospace, true)) return true;
    for (const auto& [name, list] : d.named_families)
        if (out_of_place(list, false)) return true;
    const auto [scale, offset] = thai_tweak(d, thai);
    // Exact comparison works because thai_tweak gives the same floats for the same fonts, so a
    // restored set of definitions does not ask for another repair.
    return it->second.scale != scale || it->second.vertical_offset != offset;
}

FontDefinitions restore_thai_font(FontDefinitions d, const ThaiFonts& thai) {
    FontData data = thai_font_data(d, thai);
    // Every list is worked out from the definitions as they came.
    const FontDefinitions& before = d;
    std::vector<std::string> proportional = thai_family_list(before, thai, d.proportional);
    std::vector<std::string> monospace = thai_family_list(before, thai, d.monospace);
    std::map<std::string, std::vector<std::string>, std::less<>> named;
    for (const auto& [name, list] : d.named_families) named.emplace(name, thai_family_list(before, thai, list));
    // The first write to d. `before` refers to d itself, so the data and all the lists have to be
    // finished by this point.
    d.font_data.insert_or_assign(std::string(thai_font_name), std::move(data));
    d.proportional = std::move(proportional);
    d.monospace = std::move(monospace);
    d.named_families = std::move(named);
    return d;
}

void install_thai_font(FontDefinitions& d, const ThaiFonts& thai) {
    // The toolkit ignores a font whose name it already holds.
    if (d.font_data.contains(thai_font_name)) return;
    // Worked out against fresh definitions and not against d, so the size is not matched to d's
    // primary font here. restore_thai_font does that, and also moves the name to second place and
    // adds it to the named families.
    d.font_data.emplace(std::string(thai_font_name), thai_font_data(FontDefinitions{}, thai));
    d.proportional.emplace_back(thai_font_name);
    d.monospace.emplace_back(thai_font_name);
}

namespace {

// Latin-1 and Latin Extended-A, the Thai block, and the few signs the
// interface's own texts use beyond them: dashes, "…", "›", arrows, "−", "▾", "★", "✓", "✔", "✕", "⬆".
constexpr ImWchar interface_glyph_ranges[] = {
    0x0020, 0x017F, 0x0E00, 0x0E7F, 0x2010, 0x205E, 0x2190, 0x2199, 0x2212, 0x2212,
    0x25BE, 0x25BE, 0x2605, 0x2605, 0x2713, 0x2715, 0x2B06, 0x2B06, 0,
};

}  // namespace

// Merges the fonts of a family into one ImFont in list order. Names without data are skipped, and
// the result is null when no font could be added.
ImFont* add_font_family(ImFontAtlas& atlas, const FontDefinitions& d, std::span<const std::string> family,
                        float size) {
    ImFont* font = nullptr;
    bool merge = false;
    for (const std::string& name : family) {
        auto it = d.font_data.find(name);
        if (it == d.font_data.end()) continue;
        const FontData& data = it->second;
        ImFontConfig config;
        // ImGui merges into the font added last, so a family has to be added in one go. The flag
        // stays off until a font has been added, so the first success becomes the base even if
        // earlier names were skipped.
        config.MergeMode = merge;
        config.SizePixels = size * data.scale;
        // The offset is a fraction of the scaled size: 16 pixels at scale 1.25 make 20, and an
        // offset of -0.05 moves the glyphs up by 1 pixel.
        config.GlyphOffset.y = data.vertical_offset * config.SizePixels;
        ImFont* added = nullptr;
        if (data.bytes.empty()) {
            added = atlas.AddFontDefault(&config);
        } else {
            // The atlas frees the copy it is given.
            const auto bytes = data.bytes.span();
            const int n = static_cast<int>(bytes.size());
            // Has to come from IM_ALLOC, since the atlas releases it with ImGui's own allocator.
            void* copy = IM_ALLOC(bytes.size());
            std::memcpy(copy, bytes.data(), bytes.size());
            config.FontNo = data.face_index;
            // The atlas keeps this pointer until it is built, so the ranges need static storage.
            config.GlyphRanges = interface_glyph_ranges;
            added = atlas.AddFontFromMemoryTTF(copy, n, config.SizePixels, &config);
        }
        if (!added) continue;
        if (!font) font = added;
        merge = true;
    }
    return font;
}

ImFont* build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_pixels) {
    // Destroys the fonts of the previous build, so ImFont pointers held from before must not be
    // used any more.
    atlas.Clear();
    // Added before the bold family because ImGui uses the first font in the atlas by default.
    if (!add_font_family(atlas, definitions, definitions.proportional, size_pixels)) atlas.AddFontDefault();
    ImFont* bold_font_added = nullptr;
    if (auto it = definitions.named_families.find("bold"); it != definitions.named_families.end())
        bold_font_added = add_font_family(atlas, definitions, it->second, size_pixels);
    atlas.Build();
    // Has to follow Build, which fills the fonts' glyph lists.
    give_pair_ends_no_width(atlas);
    // Stores null when there is no bold family, so a pointer from the previous build does not
    // linger.
    bold.store(bold_font_added);
    return bold_font_added;
}

// Gives the second halves of UTF-16 surrogate pairs, 0xDC00 to 0xDFFF, an empty glyph with no
// advance. Otherwise each would be drawn as the fallback glyph, with that glyph's width.
void give_pair_ends_no_width(ImFontAtlas& atlas) {
    for (ImFont* font : atlas.Fonts) {
        // Finding the first of the range means the font has been treated already, so a second call
        // adds no duplicates.
        if (font->FindGlyphNoFallback(0xDC00)) continue;
        for (ImWchar c = 0xDC00; c <= 0xDFFF; ++c) font->AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f);
        // Lookups do not see the added glyphs until the table is rebuilt; once after the loop is
        // enough for all 1024.
        font->BuildLookupTable();
    }
}

ImFont* bold_font() {
    // Until it is found in the current atlas the pointer is only compared, never followed, because
    // its font may already be destroyed.
    ImFont* font = bold.load();
    // The bold font of an atlas since rebuilt, or of another context, is not ours to draw with.
    if (!font || !ImGui::GetCurrentContext() || !ImGui::GetIO().Fonts->Fonts.contains(font)) return nullptr;
    return font;
}

// Falls back to the current font, so headings can still be drawn when there is no bold one.
ImFont* heading_font() {
    ImFont* bold = bold_font();
    return bold ? bold : ImGui::GetFont();
}

}  // namespace wavelark::desktop_ui
