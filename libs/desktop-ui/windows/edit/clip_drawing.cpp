// One clip of a main lane: body, selection mark, name bar, content, gain
// line and button, fades and their handles, and the view flags' marks.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

namespace {

// Paints a clip as a stack of layers, each one over those before it. draw_clip derives a single
// ClipGeometry from the ClipPaint and hands it to the steps in a fixed order: body and name, audio
// or MIDI content, then gain, fades and marks. A step decides for itself whether the lane's
// height, the clip's width, the view flags or the selection let it draw. Colours come from
// clip_palette, adjusted by drawn_clip_palette for the automation view and transparency.
// draw_fades_over builds the geometry again to repeat just the fades of a clip.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// Lowest byte first. The callers take index 0 to 2 as the colour channels and index 3 as alpha.
std::array<std::uint8_t, 4> unpack(PackedColor c) {
    return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
            static_cast<std::uint8_t>((c >> 16) & 0xFF), static_cast<std::uint8_t>((c >> 24) & 0xFF)};
}

// Scales each channel by k and then lifts it by add; channel() rounds and clamps. With k 0.75 and
// add 63.75, a channel of 200 gives 213.75, stored as 214.
PackedColor mapped(const model::Rgb& c, double k, double add) {
    return rgb(channel(c[0] * k + add), channel(c[1] * k + add), channel(c[2] * k + add));
}

ImFont* font() { return ImGui::GetFont(); }

// Text at (x, cy), vertically centred; right-aligned ends at x.
void text(ImDrawList* dl, ImFont* f, float size, float x, float cy, PackedColor colour, std::string_view s,
          bool right = false) {
    // The end pointer is passed here and to AddText because a string_view need not be
    // null-terminated. FLT_MAX and 0 switch off the width limit and wrapping.
    const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    dl->AddText(f, size, ImVec2(right ? x - extent.x : x, cy - extent.y * 0.5f), colour, s.data(), s.data() + s.size());
}

bool has_effects(const model::EditState& edit, const model::Clip& clip) {
    if (!clip.fx.empty()) return true;
    // The closing dot keeps ids apart: "clip_fx.1." does not match a key that begins
    // "clip_fx.12.".
    const std::string prefix = fmt::format("clip_fx.{}.", clip.id);
    // The keys are sorted, so if some key begins with the prefix, the first one not below the
    // prefix does too. One lookup settles it without a walk over the values.
    const auto it = edit.values.lower_bound(prefix);
    return it != edit.values.end() && it->first.starts_with(prefix);
}

}  // namespace

// Fades a colour by scaling its alpha along with its channels, as premultiplied colours need.
// Opaque (26, 48, 41) at k 0.55 becomes (14, 26, 23) with alpha 140.
PackedColor scale_premultiplied(PackedColor colour, float k) {
    const auto v = unpack(colour);
    const float a = static_cast<float>(v[3]) / 255.0f;
    // Adding 0.5 before the truncating cast rounds to the nearest value, and the clamp keeps the
    // cast in byte range when k is above 1.
    const auto s = [&](float x) { return static_cast<std::uint8_t>(std::clamp(x * k + 0.5f, 0.0f, 255.0f)); };
    // Straight channels premultiplied by their alpha first (exact for opaque colours).
    return from_premultiplied(s(std::round(v[0] * a)), s(std::round(v[1] * a)), s(std::round(v[2] * a)),
                              s(static_cast<float>(v[3])));
}

ClipPalette clip_palette(const std::optional<model::Rgb>& colour, bool selected, bool muted) {
    // Tested first, so muting hides both the clip's own colour and the selected shades.
    if (muted) return {rgb(44, 44, 44), rgb(96, 96, 96), rgb(150, 150, 150), rgb(60, 60, 60)};
    if (colour) {
        // The clip's colour is darkened for the body and kept brighter for the content. A channel
        // of 200 gives 84 and 214 when selected, 48 and 176 when not.
        if (selected) return {mapped(*colour, 0.42, 0), mapped(*colour, 0.75, 63.75), rgb(235, 235, 235), rgb(227, 227, 227)};
        const PackedColor body = mapped(*colour, 0.24, 0);
        return {body, mapped(*colour, 0.88, 0), rgb(200, 200, 200), body};
    }
    if (selected) return {rgb(17, 87, 64), rgb(69, 214, 166), rgb(197, 238, 248), rgb(227, 227, 227)};
    return {rgb(26, 48, 41), rgb(53, 171, 132), rgb(160, 190, 198), rgb(26, 48, 41)};
}

ClipViewFlags ClipViewFlags::of(const model::EditState& e) {
    ClipViewFlags f;
    f.name = e.has_flag("view.clip.name");
    f.gain_line = e.has_flag("view.clip.gain_line");
    f.gain_info = e.has_flag("view.clip.gain_info");
    f.rating = e.has_flag("view.clip.rating");
    f.sync_point = e.has_flag("view.clip.sync_point");
    f.time_current = e.has_flag("view.clip.time.current");
    f.time_original = e.has_flag("view.clip.time.original");
    f.time_user = e.has_flag("view.clip.time.user");
    f.effects_status = e.has_flag("view.clip.effects_status");
    f.overlap_shadows = e.has_flag("view.clip.overlap_shadows");
    f.transparency = e.has_flag("view.clip.transparency");
    f.rectified = e.has_flag("waveform.rectified");
    f.power = e.has_flag("waveform.power");
    f.outlines = e.has_flag("waveform.outlines");
    return f;
}

// For callers that hold no ClipViewFlags. It reads all of the flags on each call, so code that
// paints many clips does better to read them once and use the other overload.
ClipPalette drawn_clip_palette(const model::EditState& edit, const model::Clip& clip, bool selected,
                               bool automation_view) {
    return drawn_clip_palette(ClipViewFlags::of(edit), clip, selected, automation_view);
}

ClipPalette drawn_clip_palette(const ClipViewFlags& flags, const model::Clip& clip, bool selected,
                               bool automation_view) {
    ClipPalette p = clip_palette(clip.color, selected, clip.muted);
    if (automation_view) {
        const auto v = unpack(p.body);
        // Halves the contrast and lifts the dark end: 0 becomes 15, 44 becomes 37 and 255 becomes
        // 143.
        const auto half = [](std::uint8_t x) { return channel(x * 0.5 + 15.0); };
        p.body = rgb(half(v[0]), half(v[1]), half(v[2]));
        p.content = rgb(80, 80, 80);
    }
    // Has to come last. The automation step above rebuilds the body from its three colour
    // channels, which would throw away the reduced alpha set here.
    if (flags.transparency) p.body = scale_premultiplied(p.body, 0.55f);
    return p;
}

namespace {

// What every step of a clip's drawing measures from: the lane, the clip's
// box on it, the content area below the name bar and the palette.
struct ClipGeometry {
    // The references point at data behind the ClipPaint, so a geometry must not outlive it. The
    // drawing functions build one on the stack and drop it on return.
    const model::Session& s;
    const model::EditState& e;
    const ClipViewFlags& flags;
    const model::Clip& clip;
    const UiRect& M;
    float H;
    // The clip's true edges, which can lie outside the lane when the clip is scrolled partly out
    // of view. Steps that need the visible part limit them to M themselves.
    float x0, x1;
    UiRect C;
    EditMapping map;
    ClipPalette palette;
    bool name_bar;
    ContentArea content;
    // The clip's left edge kept on the lane.
    float L;
    bool audio;
    std::int64_t end;
    // The content's top and the clip's bottom.
    float top, bottom;

    static ClipGeometry of(const ClipPaint& c) {
        const model::Session& s = c.session;
        const model::EditState& e = s.edit;
        const UiRect& M = c.lane;
        const float x0 = c.x0, x1 = c.x1;
        const UiRect C{x0, M.y0 + 1.0f, x1, M.y1 - 1.0f};
        // On a lane lower than 40 the bar is dropped and its 14 points go to the content. A lane
        // from 100 to 160 has its content from 115 to 159; one from 100 to 130 has it from 101 to
        // 129.
        const bool name_bar = c.flags.name && M.y1 - M.y0 >= 40.0f;
        // Two rectangles: the whole content area, whose edges may pass the lane's, and the same
        // area cut to the lane.
        const ContentArea content{UiRect{x0, C.y0 + (name_bar ? 14.0f : 0.0f), x1, C.y1},
                                  UiRect{std::max(x0, M.x0), std::max(C.y0 + (name_bar ? 14.0f : 0.0f), M.y0),
                                         std::min(x1, M.x1), std::min(C.y1, M.y1)}};
        // The values are matched to the members by position, so a new member needs its value at
        // the same place in this list.
        return ClipGeometry{s,
                            e,
                            c.flags,
                            c.clip,
                            M,
                            M.y1 - M.y0,
                            x0,
                            x1,
                            C,
                            EditMapping::of(s, c.timeline),
                            drawn_clip_palette(c.flags, c.clip, c.selected, c.automation_view),
                            name_bar,
                            content,
                            std::max(x0, M.x0),
                            std::holds_alternative<model::AudioContent>(c.clip.content),
                            c.clip.end(),
                            content.area.y0,
                            C.y1};
    }
};

void draw_clip_body(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    dl->AddRectFilled(ImVec2(g.C.x0, g.C.y0), ImVec2(g.C.x1, g.C.y1), g.palette.body, 1.0f);
    // Centred one point above the bottom edge, so the line's two points of thickness stay inside
    // the box.
    if (c.selected) dl->AddLine(ImVec2(g.x0, g.C.y1 - 1.0f), ImVec2(g.x1, g.C.y1 - 1.0f), g.palette.outline, 2.0f);
}

// The name is kept readable at the lane's left edge.
void draw_name_bar(ImDrawList* dl, const ClipGeometry& g) {
    if (!g.name_bar) return;
    dl->AddLine(ImVec2(g.x0, g.C.y0 + 14.0f), ImVec2(g.x1, g.C.y0 + 14.0f), rgb(35, 35, 35));
    // Cuts a long name at the clip's right end, so it does not run on over what follows. Passing
    // true intersects this with the clip rectangle already in force.
    dl->PushClipRect(ImVec2(std::max(g.x0, g.M.x0), g.C.y0), ImVec2(std::min(g.x1, g.M.x1), g.C.y0 + 14.0f), true);
    text(dl, font(), 11.0f, g.L + 3.0f, g.C.y0 + 7.0f, g.palette.label, g.clip.name);
    dl->PopClipRect();
}

void draw_gain_line(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    const float top = g.top, bottom = g.bottom;
    if (!(g.audio && !c.automation_view && g.flags.gain_line && bottom - top > 24.0f)) return;
    const model::Clip& clip = g.clip;
    // Places −27 to +15 dB between margins of 3 points, with gains outside that range held at its
    // ends. With the content from 100 to 160, +15 dB lies at 103, 0 dB at about 122.3 and −27 dB
    // at 157.
    const auto y = [&](float gain) {
        return (bottom - 3.0f) -
               (bottom - top - 6.0f) * std::clamp((std::clamp(gain, -27.0f, 15.0f) + 27.0f) / 42.0f, 0.0f, 1.0f);
    };
    // A fixed line at half height; it does not move with the gain.
    dl->AddLine(ImVec2(g.x0, (top + bottom) * 0.5f), ImVec2(g.x1, (top + bottom) * 0.5f),
                c.selected ? rgb(178, 229, 255) : rgb(102, 139, 148), 2.0f);
    const PackedColor gain = c.selected ? rgb(136, 171, 121) : rgb(140, 151, 110);
    // Without an envelope the clip's gain is one level line. The return also protects the front()
    // and back() calls below, which need at least one point.
    if (clip.gain_env.empty()) {
        dl->AddLine(ImVec2(g.x0, y(clip.gain_db)), ImVec2(g.x1, y(clip.gain_db)), gain, 2.0f);
        return;
    }
    std::vector<ImVec2> path;
    path.reserve(clip.gain_env.size() + 2);
    // The first point's level is carried back to the clip's left edge, and the last one's on to
    // the right edge below, hence the two extra places reserved.
    path.emplace_back(g.x0, y(clip.gain_env.front().gain_db + clip.gain_db));
    for (const model::GainPoint& p : clip.gain_env) {
        // Offsets count from the clip's start, and the clip's gain is added to every point: a
        // point at −3 dB in a clip at +2 dB is drawn at −1 dB.
        const ImVec2 at(g.map.x(base::sat_add(clip.start, p.offset)), y(p.gain_db + clip.gain_db));
        dl->AddRectFilled(ImVec2(at.x - 2.5f, at.y - 2.5f), ImVec2(at.x + 2.5f, at.y + 2.5f), gain);
        path.push_back(at);
    }
    path.emplace_back(g.x1, y(clip.gain_env.back().gain_db + clip.gain_db));
    dl->AddPolyline(path.data(), static_cast<int>(path.size()), gain, ImDrawFlags_None, 2.0f);
}

void draw_gain_button(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    // The width that counts is the part visible on the lane, from L to the clip's end or the
    // lane's right edge, so the button goes when a long clip is almost scrolled away.
    if (!(g.audio && !c.automation_view && g.H >= 30.0f && std::min(g.map.x(g.end), g.M.x1) - g.L >= 48.0f)) return;
    const float B = g.M.y1;
    const float tops[] = {B - 7.0f, B - 8.6f, B - 10.2f, B - 11.8f};
    for (int i = 0; i < 4; ++i) {
        const float x = g.L + 5.5f + 2.5f * static_cast<float>(i);
        dl->AddLine(ImVec2(x, B - 5.0f), ImVec2(x, tops[i]), g.palette.label, 1.3f);
    }
    // A gain within 0.01 dB of zero shows no number unless the gain info flag asks for it, and
    // then reads "+0.0 dB".
    if (std::abs(g.clip.gain_db) > 0.01f || g.flags.gain_info)
        text(dl, font(), 9.5f, g.L + 18.0f, B - 10.0f, g.palette.label, fmt::format("{:+.1f} dB", g.clip.gain_db));
}

void draw_fades(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    const model::Clip& clip = g.clip;
    const PackedColor fade = c.selected ? rgb(225, 202, 67) : rgb(179, 175, 87);
    // Samples the curve at 25 points, 24 segments, from xa to xb. A curve value of 0 lies on the
    // content's bottom and 1 on its top.
    const auto path = [&](float xa, float xb, bool in, model::FadeShape shape) {
        std::array<ImVec2, 25> pts;
        for (int i = 0; i < 25; ++i) {
            const float t = static_cast<float>(i) / 24.0f;
            // A fade-out reads the same shape backwards: a quarter of the way along, t is 0.25 and
            // the curve is taken at 0.75.
            const float f = model::fade_curve(shape, std::clamp(in ? t : 1.0f - t, 0.0f, 1.0f));
            pts[static_cast<std::size_t>(i)] = ImVec2(xa + t * (xb - xa), g.bottom - (g.bottom - g.top) * f);
        }
        dl->AddPolyline(pts.data(), 25, fade, ImDrawFlags_None, 2.0f);
    };
    if (clip.fade_in.len > 0)
        path(g.x0, g.map.x(base::sat_add(clip.start, clip.fade_in.len)), true, clip.fade_in.shape);
    if (clip.fade_out.len > 0)
        path(g.map.x(base::sat_sub(g.end, clip.fade_out.len)), g.x1, false, clip.fade_out.shape);
}

void draw_fade_handles(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    if (!(g.H >= 40.0f && !c.automation_view && c.selected && g.x1 - g.x0 > 40.0f)) return;
    const model::Clip& clip = g.clip;
    // Just right of the fade-in's end, but held between x0 + 2 and x1 − 30. The width test above
    // guarantees that this range is not empty.
    const float a = std::max(std::min(g.map.x(base::sat_add(clip.start, clip.fade_in.len)) + 2.0f, g.x1 - 30.0f),
                             g.x0 + 2.0f);
    // Just left of the fade-out's start, and at least 15 right of the first handle. As a is at
    // most x1 − 30, the last limit cannot undo that, so the 13-point handles never overlap. A clip
    // from 100 to 200 without fades has them at 102 and 185.
    const float b =
        std::min(std::max(g.map.x(base::sat_sub(g.end, clip.fade_out.len)) - 15.0f, a + 15.0f), g.x1 - 15.0f);
    DrawListPainter painter(*dl);
    paint_fade_handle(painter, ImVec2(a, g.C.y0 + 17.0f), ImVec2(a + 13.0f, g.C.y0 + 30.0f), true);
    paint_fade_handle(painter, ImVec2(b, g.C.y0 + 17.0f), ImVec2(b + 13.0f, g.C.y0 + 30.0f), false);
}

void draw_rating(ImDrawList* dl, const ClipGeometry& g) {
    if (!g.name_bar || !g.flags.rating || g.clip.rating == 0) return;
    std::string stars;
    for (int i = 0; i < std::min<int>(g.clip.rating, 5); ++i) stars += "\u2605";
    // Ends 18 points before the clip's right edge, which leaves the corner free for the lock mark.
    text(dl, font(), 9.0f, g.x1 - 18.0f, g.C.y0 + 7.0f, rgb(16, 16, 16), stars, true);
}

void draw_sync_point(ImDrawList* dl, const ClipGeometry& g) {
    // The sync point is an offset from the clip's start, and an offset of 0 or less draws no mark.
    if (!g.flags.sync_point || g.clip.sync_point <= 0) return;
    const float sx = g.map.x(base::sat_add(g.clip.start, g.clip.sync_point));
    dl->AddTriangleFilled(ImVec2(sx - 4.0f, g.C.y1 - 1.0f), ImVec2(sx + 4.0f, g.C.y1 - 1.0f),
                          ImVec2(sx, g.C.y1 - 7.0f), rgb(255, 255, 255));
    // Premultiplied 90 in all four channels is white at about 35 % opacity.
    dl->AddLine(ImVec2(sx, g.top), ImVec2(sx, g.C.y1), from_premultiplied(90, 90, 90, 90));
}

// The current position, or the source's original (time reference) timecode.
std::string time_stamp_text(const ClipGeometry& g) {
    const model::Session& s = g.s;
    const model::EditState& e = g.e;
    const model::Clip& clip = g.clip;
    // The current position wins when several time flags are on.
    if (g.flags.time_current)
        return model::format_position(clip.start, e.main_counter, s.sample_rate, s.tempo, s.frame_rate,
                                      s.timecode_start);
    if (!g.flags.time_original && !g.flags.time_user) return {};
    const auto* a = std::get_if<model::AudioContent>(&clip.content);
    if (!a) return {};
    for (const model::Source& src : s.sources)
        if (src.id == a->source) {
            // The reference is unsigned; limiting it before the cast keeps a huge value from
            // turning negative.
            const std::int64_t ref = static_cast<std::int64_t>(
                std::min<std::uint64_t>(src.time_reference, std::numeric_limits<std::int64_t>::max()));
            // Adding the offset gives the time of the clip's own first sample, not the file's: a
            // reference of 48000 and an offset of 24000 give 72000, or 1.5 s at 48 kHz.
            return model::format_position(base::sat_add(ref, a->offset), model::TimeFormat::Timecode, s.sample_rate,
                                          s.tempo, s.frame_rate, 0);
        }
    // No source has the clip's source id, so there is no stamp to draw.
    return {};
}

void draw_time_stamp(ImDrawList* dl, const ClipGeometry& g) {
    if (!(g.C.y1 - g.C.y0 > 30.0f)) return;
    const std::string stamp = time_stamp_text(g);
    if (stamp.empty()) return;
    dl->PushClipRect(ImVec2(std::max(g.C.x0, g.M.x0), g.C.y0), ImVec2(std::min(g.C.x1, g.M.x1), g.C.y1), true);
    text(dl, font(), 9.0f, g.L + 4.0f, g.C.y1 - 7.0f, rgb(16, 16, 16), stamp);
    dl->PopClipRect();
}

void draw_effects_badge(ImDrawList* dl, const ClipGeometry& g) {
    if (!g.flags.effects_status || !has_effects(g.e, g.clip)) return;
    // bold_font() can be null, in which case the current font stands in.
    ImFont* bold = bold_font() ? bold_font() : font();
    text(dl, bold, 9.0f, g.x1 - 6.0f, g.C.y1 - 7.0f, rgb(250, 230, 120), translate("FX"), true);
}

// The shadows of the clips starting inside this one.
void draw_overlap_shadows(ImDrawList* dl, const ClipPaint& c, const ClipGeometry& g) {
    if (!g.flags.overlap_shadows) return;
    const model::Playlist* pl = c.track.active();
    if (!pl) return;
    // Clips are sorted by start: only those from this clip's start on can start inside it.
    const auto first = std::upper_bound(pl->clips.begin(), pl->clips.end(), g.clip.start,
                                        [](std::int64_t at, const model::Clip& o) { return at < o.start; });
    // A clip that starts exactly at this one's end is left out, and one with the same start was
    // already skipped by upper_bound. In a clip from 0 to 1000, another from 800 to 1500 shades
    // 800 to 1000.
    for (auto it = first; it != pl->clips.end() && it->start < g.end; ++it) {
        const model::Clip& o = *it;
        if (o.id == g.clip.id) continue;
        dl->AddRectFilled(ImVec2(g.map.x(o.start), g.C.y0), ImVec2(g.map.x(std::min(o.end(), g.end)), g.C.y1),
                          from_premultiplied(0, 0, 0, 70));
    }
}

void draw_lock_mark(ImDrawList* dl, const ClipGeometry& g) {
    if (!g.clip.edit_locked && !g.clip.time_locked) return;
    // The ring's lower part is covered by the rectangle drawn next, so the two read as a padlock.
    dl->AddCircle(ImVec2(g.x1 - 10.0f, g.C.y0 + 5.5f), 2.5f, g.palette.label, 0, 1.2f);
    dl->AddRectFilled(ImVec2(g.x1 - 13.5f, g.C.y0 + 6.5f), ImVec2(g.x1 - 6.5f, g.C.y0 + 11.5f), g.palette.label, 1.0f);
}

}  // namespace

// Repeats the fade lines of a clip to the right of from_x, so that they show over whatever was
// painted there since.
void draw_fades_over(ImDrawList* dl, const ClipPaint& earlier, float from_x) {
    const ClipGeometry g = ClipGeometry::of(earlier);
    if (from_x >= g.x1) return;
    dl->PushClipRect(ImVec2(from_x, g.M.y0), ImVec2(g.x1, g.M.y1), true);
    draw_fades(dl, earlier, g);
    dl->PopClipRect();
}

// The order of the calls is the stacking order. The body must come first, as it fills the whole
// box; the shadows come late so that they darken content and fades alike, and the lock mark after
// them stays undimmed. Content that is neither audio nor MIDI shows just the body and the marks
// that apply.
void draw_clip(ImDrawList* dl, const ClipPaint& c) {
    const ClipGeometry g = ClipGeometry::of(c);
    draw_clip_body(dl, c, g);
    draw_name_bar(dl, g);
    if (g.audio)
        draw_audio_content(dl, c, g.content, g.palette);
    else if (std::holds_alternative<model::MidiContent>(g.clip.content))
        draw_midi_content(dl, c, g.content, g.palette);
    draw_gain_line(dl, c, g);
    draw_gain_button(dl, c, g);
    draw_fades(dl, c, g);
    draw_fade_handles(dl, c, g);
    draw_rating(dl, g);
    draw_sync_point(dl, g);
    draw_time_stamp(dl, g);
    draw_effects_badge(dl, g);
    draw_overlap_shadows(dl, c, g);
    draw_lock_mark(dl, g);
}

}  // namespace wavelark::desktop_ui
