// The Score Editor's body, the notation view: the selected MIDI clip on a
// grand staff, a picture only (no quantising, ties or chords; the score export
// has its own rules). And the two glyphs it needs rasterised into the font atlas.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

// ImGui keeps its own copy private (static); ours is private to this file too.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws one MIDI clip's notes on a treble and a bass staff, read only from the session. It has a
// setup part and a per-frame part. Setup rasterises two symbols into the font atlas and records
// where they lie as NotationGlyphs. Each frame, draw_score_editor resolves the selected clip,
// measures it in ticks and opens a scrolling child, in which draw_notation_staff paints staves,
// bars and notes. The glyphs are optional all the way through, so the staff still draws without
// them.
constexpr ImU32 paper = IM_COL32(0xF6, 0xF3, 0xEC, 255);
constexpr ImU32 ink = IM_COL32(0x14, 0x14, 0x18, 255);
constexpr ImU32 bar_number_ink = IM_COL32(0x78, 0x6E, 0x64, 255);

// Where Debian puts FreeSerif; the first that exists is used.
constexpr std::array<const char*, 2> serif_paths = {"/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
                                                    "/usr/share/fonts/opentype/freefont/FreeSerif.otf"};

// One symbol's way through the atlas. The caller gives codepoint and size, the first loop fills in
// the rest, and the second loop reads it all back after the atlas is built. `rect` is the atlas's
// index for the reserved space, and x0 to y1 are the bitmap's box in pixels from the baseline
// origin, y downwards.
struct Request {
    int codepoint;
    float size;
    int rect = -1;
    int glyph = 0;
    float scale = 1.0f;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace

// Works in two passes around Build: reserve a rectangle for each glyph, then copy the bitmaps into
// the places the packer chose. Returns nullopt if no font is read, it does not parse, or it lacks
// either symbol.
std::optional<NotationGlyphs> install_notation_glyphs(ImFontAtlas& atlas) {
    std::vector<std::uint8_t> font_bytes;
    for (const char* path : serif_paths) {
        auto bytes = base::read_file_bytes(path);
        if (bytes) {
            font_bytes = std::move(*bytes);
            break;
        }
    }
    if (font_bytes.empty()) return std::nullopt;
    // Keeps pointers into font_bytes rather than a copy, so the bytes must outlive the last stbtt
    // call below.
    stbtt_fontinfo font;
    if (!stbtt_InitFont(&font, font_bytes.data(), stbtt_GetFontOffsetForIndex(font_bytes.data(), 0))) return std::nullopt;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);

    // The order matters: index 0 fills treble_clef and index 1 sharp in the second loop.
    std::array<Request, 2> requests{Request{0x1D11E, 36.0f}, Request{0x266F, 12.0f}};
    for (Request& q : requests) {
        q.glyph = stbtt_FindGlyphIndex(&font, q.codepoint);
        // Glyph 0 is the font's "missing character" shape, so it counts as not found.
        if (q.glyph == 0) return std::nullopt;
        q.scale = stbtt_ScaleForPixelHeight(&font, q.size);
        stbtt_GetGlyphBitmapBox(&font, q.glyph, q.scale, q.scale, &q.x0, &q.y0, &q.x1, &q.y1);
        // At least 1 by 1, as the atlas asserts on an empty rectangle. Only an index comes back,
        // because the position is unknown until the atlas is packed.
        q.rect = atlas.AddCustomRectRegular(std::max(q.x1 - q.x0, 1), std::max(q.y1 - q.y0, 1));
    }
    // Building again drops the texture id; the renderer's texture stays the same object.
    const ImTextureID texture = atlas.TexID;
    // Packs the reserved rectangles and rasterises the ordinary fonts. Custom rectangles get their
    // X and Y here, so nothing may be copied into them earlier.
    atlas.Build();
    atlas.TexID = texture;
    unsigned char* alpha = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &tex_w, &tex_h);

    NotationGlyphs out;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& q = requests[i];
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(q.rect);
        // Written straight into the shared alpha texture: the start is row Y, column X, and the
        // stride is the whole texture's width, not the glyph's.
        stbtt_MakeGlyphBitmap(&font, alpha + rect->Y * tex_w + rect->X, rect->Width, rect->Height, tex_w, q.scale,
                              q.scale, q.glyph);
        AtlasGlyph& g = i == 0 ? out.treble_clef : out.sharp;
        ImVec2 uv0, uv1;
        atlas.CalcCustomRectUV(rect, &uv0, &uv1);
        g.u0 = uv0.x;
        g.v0 = uv0.y;
        g.u1 = uv1.x;
        g.v1 = uv1.y;
        g.size = q.size;
        g.width = rect->Width;
        g.height = rect->Height;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font, q.glyph, &advance, &bearing);
        g.advance = static_cast<float>(advance) * q.scale;
        g.offset_x = static_cast<float>(q.x0);
        // Turns the box's baseline-relative top into an offset from the top of the text box. With
        // a scaled ascent of 27.4 and y0 of -20, the bitmap starts 27 - 20 = 7 px down.
        g.offset_y = std::round(static_cast<float>(ascent) * q.scale) + static_cast<float>(q.y0);
    }
    // The colour copy is made from the alpha pixels, ours included.
    unsigned char* rgba = nullptr;
    // Must come after both bitmaps are in, or the colour pixels would lack them.
    atlas.GetTexDataAsRGBA32(&rgba, &tex_w, &tex_h);
    return out;
}

namespace {

// The glyph's text box (advance × size) centred on `centre`.
void draw_glyph(ImDrawList* dl, const AtlasGlyph& g, ImVec2 centre, ImU32 color) {
    const ImVec2 box(centre.x - g.advance * 0.5f, centre.y - g.size * 0.5f);
    // The bitmap is drawn at its atlas size, one texel to a pixel, shifted inside the text box by
    // the offsets stored at setup.
    const ImVec2 a(box.x + g.offset_x, box.y + g.offset_y);
    dl->AddImage(ImGui::GetIO().Fonts->TexID, a, ImVec2(a.x + g.width, a.y + g.height), ImVec2(g.u0, g.v0),
                 ImVec2(g.u1, g.v1), color);
}

void centred_text(ImDrawList* dl, float size, ImVec2 centre, ImU32 color, std::string_view text) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), color, text.data(),
                text.data() + text.size());
}

// An ellipse as a polygon: ImGui 1.86 draws circles only.
std::array<ImVec2, 24> ellipse(ImVec2 c, float rx, float ry) {
    std::array<ImVec2, 24> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Steps of 15 degrees, without repeating the first point, so an outline has to be closed
        // by the caller. With y pointing down the points run clockwise, which ImGui's anti-aliased
        // fill needs.
        const double a = 2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(points.size());
        points[i] = ImVec2(c.x + rx * static_cast<float>(std::cos(a)), c.y + ry * static_cast<float>(std::sin(a)));
    }
    return points;
}

// Degree (C = 0 … B = 6) and sharp of each pitch class, black keys as sharps.
constexpr std::array<int, 12> degrees{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// Must agree with `degrees`: each true entry shares its degree with the pitch class before it, so
// C and C sharp sit at the same height and only the sign tells them apart.
constexpr std::array<bool, 12> sharps{false, true, false, true, false, false, true, false, true, false, true, false};

}  // namespace

// Vertical places are counted in steps from middle C, 6 px each and positive upwards. `clip_start`
// is in samples, `length_ticks` in ticks, and `scale` is pixels per tick.
void draw_notation_staff(float available_width, const model::Session& session, std::int64_t clip_start,
                         std::int64_t length_ticks, double scale, const model::Sequence& sequence,
                         const std::optional<NotationGlyphs>& glyphs) {
    // Used only for meters and bar numbers; the notes' starts are placed as offsets from the
    // clip's start.
    const std::int64_t tick0 = session.tempo.ticks_at_sample(clip_start, session.sample_rate);
    const std::int64_t length = std::max<std::int64_t>(length_ticks, 1);
    // The 120 px are 70 before tick 0 for the clefs and 50 after the end. 3840 ticks at 0.07 give
    // 268.8 + 120 = 388.8 px, widened to the available width if that is larger.
    const float width = std::max(static_cast<float>(static_cast<double>(length) * scale + 120.0), available_width);
    // Read before Dummy, which moves the cursor on and gives the child window its scrollable
    // width.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 230.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = origin.x, y0 = origin.y, x1 = origin.x + width;
    const float base = y0 + 115.0f;
    const float xn = x0 + 70.0f;
    const auto at = [&](std::int64_t t) { return xn + static_cast<float>(static_cast<double>(t) * scale); };

    dl->PushClipRect(origin, ImVec2(x1, y0 + 230.0f), true);
    dl->AddRectFilled(origin, ImVec2(x1, y0 + 230.0f), paper, 4.0f);
    // Even steps are lines: 2 to 10 the treble staff, -2 to -10 the bass staff. Step 0 between
    // them is left out and appears only as a ledger line.
    for (const int step : {2, 4, 6, 8, 10, -2, -4, -6, -8, -10}) {
        const float y = base - 6.0f * static_cast<float>(step);
        dl->AddLine(ImVec2(x0 + 10, y), ImVec2(x1 - 10, y), ink, 1.0f);
    }
    if (glyphs) draw_glyph(dl, glyphs->treble_clef, ImVec2(x0 + 22, base - 36), ink);
    {
        // The bass clef needs no glyph: its hook is a spiral whose radius grows from 7 to 14 while
        // the angle runs from -2.6 to 1.2, from the upper left over the top to the lower right.
        std::array<ImVec2, 21> curve;
        for (int i = 0; i <= 20; ++i) {
            const double a = 0.19 * i - 2.6;
            const double r = 0.35 * i + 7;
            curve[static_cast<std::size_t>(i)] = ImVec2(x0 + 18 + static_cast<float>(0.9 * r * std::cos(a)) + 2,
                                                        base + 24 + static_cast<float>(r * std::sin(a)) + 4);
        }
        dl->AddPolyline(curve.data(), static_cast<int>(curve.size()), ink, 0, 2.2f);
        dl->AddCircleFilled(ImVec2(x0 + 14, base + 24), 3.0f, ink);
        // The two dots sit 6 px above and below base + 24, the line of step -4, which is the F
        // below middle C.
        dl->AddCircleFilled(ImVec2(x0 + 32, base + 18), 1.8f, ink);
        dl->AddCircleFilled(ImVec2(x0 + 32, base + 30), 1.8f, ink);
    }
    dl->AddLine(ImVec2(x0 + 10, base - 60), ImVec2(x0 + 10, base + 60), ink, 2.0f);

    // Bars from the clip's start by the meter in force, numbered by the session.
    std::int64_t t = 0;
    // `<=` also draws the closing line when the clip ends on a bar: 7680 ticks in bars of 3840
    // give lines at 0, 3840 and 7680. The cap bounds the work per frame, so lines stop after 2000.
    for (int bars = 0; t <= length && bars < 2000; ++bars) {
        // 8 px left of the beat, which leaves 3 px to a note head of radius 5 starting there.
        const float x = at(t) - 8;
        dl->AddLine(ImVec2(x, base - 60), ImVec2(x, base + 60), ink, 1.0f);
        const std::int64_t tick = base::sat_add(tick0, t);
        const std::string number = fmt::format("{}", session.tempo.bbt_at_tick(tick).bar);
        const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, number.c_str());
        dl->AddText(ImGui::GetFont(), 9.0f, ImVec2(at(t) - 6, base - 72 - extent.y), bar_number_ink, number.c_str());
        // The meter is looked up again at each bar, so a change within the clip alters the spacing
        // from the next bar on.
        t = base::sat_add(t, session.tempo.meter_at_tick(tick).ticks_per_bar());
    }

    for (const model::Note& n : sequence.notes) {
        const float x = at(n.start);
        const int pc = n.pitch % 12;
        // Seven steps an octave, with 35 taken off so that pitch 60 lands on 0. Pitch 64 gives 2 +
        // 35 - 35 = 2, the lowest treble line, and pitch 43 gives 4 + 21 - 35 = -10, the lowest
        // bass line.
        const int step = degrees[static_cast<std::size_t>(pc)] + 7 * (n.pitch / 12) - 35;
        const float y = base - 6.0f * static_cast<float>(step);
        // Length in units of 960 ticks, which picks the note's look below: 3840 ticks (4.0) is an
        // open head without a stem, 1920 (2.0) open with a stem, 960 filled, 480 (0.5) has one
        // flag and 240 (0.25) two.
        const double q = static_cast<double>(n.length) / 960.0;
        const auto ledger = [&](int s) {
            const float ly = base - 6.0f * static_cast<float>(s);
            dl->AddLine(ImVec2(x - 9, ly), ImVec2(x + 9, ly), ink, 1.0f);
        };
        // A line for every staff position between the staff and the note,
        // its own included when it sits on one: middle C has one, D4 hangs
        // under the treble staff and B3 over the bass staff without any.
        // Each reaches 4 px past the head on both sides, so the one through
        // a head still reads as a line.
        for (int s = 12; s <= step; s += 2) ledger(s);
        for (int s = -12; s >= step; s -= 2) ledger(s);
        if (step == 0) ledger(0);
        const auto head = ellipse(ImVec2(x, y), 5.0f, 3.75f);
        if (q >= 1.75) dl->AddPolyline(head.data(), static_cast<int>(head.size()), ink, ImDrawFlags_Closed, 1.6f);
        else dl->AddConvexPolyFilled(head.data(), static_cast<int>(head.size()), ink);
        if (sharps[static_cast<std::size_t>(pc)]) {
            if (glyphs) draw_glyph(dl, glyphs->sharp, ImVec2(x - 12, y), ink);
            else centred_text(dl, 12.0f, ImVec2(x - 12, y), ink, "#");
        }
        if (q >= 3.5) continue;
        // Each staff turns at its own middle line, step 6 or -6: notes below it get a stem up,
        // notes on or above it a stem down.
        const bool up = step >= 0 ? step < 6 : step < -6;
        const float xs = up ? x + 4.5f : x - 4.5f;
        const float tip = up ? y - 26 : y + 26;
        dl->AddLine(ImVec2(xs, y), ImVec2(xs, tip), ink, 1.2f);
        const int flags = q <= 0.3 ? 2 : q <= 0.6 ? 1 : 0;
        for (int k = 0; k < flags; ++k) {
            // The second flag starts 6 px nearer the head, and both slant towards it, always to
            // the right of the stem.
            const float fy = up ? tip + 6.0f * static_cast<float>(k) : tip - 6.0f * static_cast<float>(k);
            dl->AddLine(ImVec2(xs, fy), ImVec2(xs + 8, up ? fy + 10 : fy - 10), ink, 1.6f);
        }
    }
    dl->PopClipRect();
}

void draw_score_editor(const FrameContext& frame, CommandSink&) {
    const model::Session& s = *frame.session;
    const std::optional<std::uint64_t> id = selected_midi_clip(s);
    if (!id) {
        ImGui::TextUnformatted(translate("Select a MIDI clip or MIDI track.").c_str());
        return;
    }
    const auto found = s.find_clip(*id);
    if (!found) return;
    const auto* midi = std::get_if<model::MidiContent>(&found->clip->content);
    if (!midi) return;
    const model::Track* track = s.track_by_id(found->track);

    const std::string heading = fmt::format("{} \u2014 {}", track ? track->name : std::string(), found->clip->name);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImFont* font = heading_font();
    const ImVec2 extent = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, heading.c_str());
    ImGui::GetWindowDrawList()->AddText(font, 13.0f, at, ImGui::GetColorU32(ImGuiCol_Text), heading.c_str());
    // Text put straight into the draw list takes no layout space, so this reserves it.
    ImGui::Dummy(extent);

    const std::int64_t start = s.tempo.ticks_at_sample(found->clip->start, s.sample_rate);
    const std::int64_t end = s.tempo.ticks_at_sample(base::sat_add(found->clip->start, found->clip->length), s.sample_rate);
    // Both ends are converted and subtracted, because under a changing tempo the ticks in a span
    // of samples depend on where it lies. At least 1 keeps an empty clip drawable.
    const std::int64_t length = std::max<std::int64_t>(base::sat_sub(end, start), 1);
    const float available = ImGui::GetContentRegionAvail().x;
    // Repeats the staff's own width sum, with the same 0.07 and 120, to know beforehand whether it
    // will scroll; change them together. 7680 ticks need 657.6 px, so with 600 available the child
    // grows by the scrollbar's height and the staff's 230 px stay uncovered.
    const float canvas = std::max(static_cast<float>(static_cast<double>(length) * 0.07 + 120.0), available);
    const float bar = canvas > available ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    ImGui::BeginChild("notation", ImVec2(0, 230.0f + bar), false, ImGuiWindowFlags_HorizontalScrollbar);
    draw_notation_staff(ImGui::GetContentRegionAvail().x, s, found->clip->start, length, 0.07, midi->sequence,
                        frame.notation_glyphs ? std::optional(*frame.notation_glyphs) : std::nullopt);
    // Due whatever BeginChild returned, as ImGui requires for child windows.
    ImGui::EndChild();
    ImGui::TextUnformatted(
        translate("Notation view of the MIDI clip; edit notes in the MIDI Editor or Event List.").c_str());
}

}  // namespace wavelark::desktop_ui
