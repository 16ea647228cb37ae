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
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"

namespace wavelark::desktop_ui {

namespace {

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

std::array<std::uint8_t, 4> unpack(PackedColor c) {
    return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
            static_cast<std::uint8_t>((c >> 16) & 0xFF), static_cast<std::uint8_t>((c >> 24) & 0xFF)};
}

PackedColor mapped(const model::Rgb& c, double k, double add) {
    return rgb(channel(c[0] * k + add), channel(c[1] * k + add), channel(c[2] * k + add));
}

ImFont* font() { return ImGui::GetFont(); }

// Text at (x, cy), vertically centred; right-aligned ends at x.
void text(ImDrawList* dl, ImFont* f, float size, float x, float cy, PackedColor colour, std::string_view s,
          bool right = false) {
    const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    dl->AddText(f, size, ImVec2(right ? x - extent.x : x, cy - extent.y * 0.5f), colour, s.data(), s.data() + s.size());
}

bool has_effects(const model::EditState& edit, const model::Clip& clip) {
    if (!clip.fx.empty()) return true;
    const std::string prefix = fmt::format("clip_fx.{}.", clip.id);
    const auto it = edit.values.lower_bound(prefix);
    return it != edit.values.end() && it->first.starts_with(prefix);
}

}  // namespace

PackedColor scale_premultiplied(PackedColor colour, float k) {
    const auto v = unpack(colour);
    const float a = static_cast<float>(v[3]) / 255.0f;
    const auto s = [&](float x) { return static_cast<std::uint8_t>(std::clamp(x * k + 0.5f, 0.0f, 255.0f)); };
    // Straight channels premultiplied by their alpha first (exact for opaque colours).
    return from_premultiplied(s(std::round(v[0] * a)), s(std::round(v[1] * a)), s(std::round(v[2] * a)),
                              s(static_cast<float>(v[3])));
}

ClipPalette clip_palette(const std::optional<model::Rgb>& colour, bool selected, bool muted) {
    if (muted) return {rgb(44, 44, 44), rgb(96, 96, 96), rgb(150, 150, 150), rgb(60, 60, 60)};
    if (colour) {
        if (selected) return {mapped(*colour, 0.42, 0), mapped(*colour, 0.75, 63.75), rgb(235, 235, 235), rgb(227, 227, 227)};
        const PackedColor body = mapped(*colour, 0.24, 0);
        return {body, mapped(*colour, 0.88, 0), rgb(200, 200, 200), body};
    }
    if (selected) return {rgb(17, 87, 64), rgb(69, 214, 166), rgb(197, 238, 248), rgb(227, 227, 227)};
    return {rgb(26, 48, 41), rgb(53, 171, 132), rgb(160, 190, 198), rgb(26, 48, 41)};
}

ClipPalette drawn_clip_palette(const model::EditState& edit, const model::Clip& clip, bool selected,
                               bool automation_view) {
    ClipPalette p = clip_palette(clip.color, selected, clip.muted);
    if (automation_view) {
        const auto v = unpack(p.body);
        const auto half = [](std::uint8_t x) { return channel(x * 0.5 + 15.0); };
        p.body = rgb(half(v[0]), half(v[1]), half(v[2]));
        p.content = rgb(80, 80, 80);
    }
    if (edit.has_flag("view.clip.transparency")) p.body = scale_premultiplied(p.body, 0.55f);
    return p;
}

void draw_clip(ImDrawList* dl, const ClipPaint& c) {
    const model::Session& s = c.session;
    const model::EditState& e = s.edit;
    const model::Clip& clip = c.clip;
    const UiRect& M = c.lane;
    const float H = M.y1 - M.y0;
    const float x0 = c.x0, x1 = c.x1;
    const UiRect C{x0, M.y0 + 1.0f, x1, M.y1 - 1.0f};
    const EditMapping map = EditMapping::of(s, c.timeline);
    const ClipPalette palette = drawn_clip_palette(e, clip, c.selected, c.automation_view);
    const bool name_bar = e.has_flag("view.clip.name") && H >= 40.0f;
    const ContentArea content{UiRect{x0, C.y0 + (name_bar ? 14.0f : 0.0f), x1, C.y1},
                              UiRect{std::max(x0, M.x0), std::max(C.y0 + (name_bar ? 14.0f : 0.0f), M.y0),
                                     std::min(x1, M.x1), std::min(C.y1, M.y1)}};
    const float L = std::max(x0, M.x0);
    const bool audio = std::holds_alternative<model::AudioContent>(clip.content);
    const std::int64_t end = clip.end();

    // Body and selection mark.
    dl->AddRectFilled(ImVec2(C.x0, C.y0), ImVec2(C.x1, C.y1), palette.body, 1.0f);
    if (c.selected) dl->AddLine(ImVec2(x0, C.y1 - 1.0f), ImVec2(x1, C.y1 - 1.0f), palette.outline, 2.0f);

    // Name bar, its name kept readable at the lane's left edge.
    if (name_bar) {
        dl->AddLine(ImVec2(x0, C.y0 + 14.0f), ImVec2(x1, C.y0 + 14.0f), rgb(35, 35, 35));
        dl->PushClipRect(ImVec2(std::max(x0, M.x0), C.y0), ImVec2(std::min(x1, M.x1), C.y0 + 14.0f), true);
        text(dl, font(), 11.0f, L + 3.0f, C.y0 + 7.0f, palette.label, clip.name);
        dl->PopClipRect();
    }

    // Content.
    if (audio)
        draw_audio_content(dl, c, content, palette);
    else if (std::holds_alternative<model::MidiContent>(clip.content))
        draw_midi_content(dl, c, content, palette);

    const float top = content.area.y0, bottom = C.y1;
    // Clip gain line.
    if (audio && !c.automation_view && e.has_flag("view.clip.gain_line") && bottom - top > 24.0f) {
        const auto y = [&](float g) {
            return (bottom - 3.0f) - (bottom - top - 6.0f) * std::clamp((std::clamp(g, -27.0f, 15.0f) + 27.0f) / 42.0f, 0.0f, 1.0f);
        };
        dl->AddLine(ImVec2(x0, (top + bottom) * 0.5f), ImVec2(x1, (top + bottom) * 0.5f),
                    c.selected ? rgb(178, 229, 255) : rgb(102, 139, 148), 2.0f);
        const PackedColor gain = c.selected ? rgb(136, 171, 121) : rgb(140, 151, 110);
        if (clip.gain_env.empty()) {
            dl->AddLine(ImVec2(x0, y(clip.gain_db)), ImVec2(x1, y(clip.gain_db)), gain, 2.0f);
        } else {
            std::vector<ImVec2> path;
            path.reserve(clip.gain_env.size() + 2);
            path.emplace_back(x0, y(clip.gain_env.front().gain_db + clip.gain_db));
            for (const model::GainPoint& p : clip.gain_env) {
                const ImVec2 at(map.x(base::sat_add(clip.start, p.offset)), y(p.gain_db + clip.gain_db));
                dl->AddRectFilled(ImVec2(at.x - 2.5f, at.y - 2.5f), ImVec2(at.x + 2.5f, at.y + 2.5f), gain);
                path.push_back(at);
            }
            path.emplace_back(x1, y(clip.gain_env.back().gain_db + clip.gain_db));
            dl->AddPolyline(path.data(), static_cast<int>(path.size()), gain, ImDrawFlags_None, 2.0f);
        }
    }

    // Clip gain button.
    if (audio && !c.automation_view && H >= 30.0f && std::min(map.x(end), M.x1) - L >= 48.0f) {
        const float B = M.y1;
        const float tops[] = {B - 7.0f, B - 8.6f, B - 10.2f, B - 11.8f};
        for (int i = 0; i < 4; ++i) {
            const float x = L + 5.5f + 2.5f * static_cast<float>(i);
            dl->AddLine(ImVec2(x, B - 5.0f), ImVec2(x, tops[i]), palette.label, 1.3f);
        }
        if (std::abs(clip.gain_db) > 0.01f || e.has_flag("view.clip.gain_info"))
            text(dl, font(), 9.5f, L + 18.0f, B - 10.0f, palette.label, fmt::format("{:+.1f} dB", clip.gain_db));
    }

    // Fades.
    {
        const PackedColor fade = c.selected ? rgb(225, 202, 67) : rgb(179, 175, 87);
        const auto path = [&](float xa, float xb, bool in, model::FadeShape shape) {
            std::array<ImVec2, 25> pts;
            for (int i = 0; i < 25; ++i) {
                const float t = static_cast<float>(i) / 24.0f;
                const float f = model::fade_curve(shape, std::clamp(in ? t : 1.0f - t, 0.0f, 1.0f));
                pts[static_cast<std::size_t>(i)] = ImVec2(xa + t * (xb - xa), bottom - (bottom - top) * f);
            }
            dl->AddPolyline(pts.data(), 25, fade, ImDrawFlags_None, 2.0f);
        };
        if (clip.fade_in.len > 0) path(x0, map.x(base::sat_add(clip.start, clip.fade_in.len)), true, clip.fade_in.shape);
        if (clip.fade_out.len > 0) path(map.x(base::sat_sub(end, clip.fade_out.len)), x1, false, clip.fade_out.shape);
    }

    // Fade handles.
    if (H >= 40.0f && !c.automation_view && c.selected && x1 - x0 > 40.0f) {
        const float a = std::max(std::min(map.x(base::sat_add(clip.start, clip.fade_in.len)) + 2.0f, x1 - 30.0f), x0 + 2.0f);
        const float b = std::min(std::max(map.x(base::sat_sub(end, clip.fade_out.len)) - 15.0f, a + 15.0f), x1 - 15.0f);
        DrawListPainter painter(*dl);
        paint_fade_handle(painter, ImVec2(a, C.y0 + 17.0f), ImVec2(a + 13.0f, C.y0 + 30.0f), true);
        paint_fade_handle(painter, ImVec2(b, C.y0 + 17.0f), ImVec2(b + 13.0f, C.y0 + 30.0f), false);
    }

    // Rating.
    if (name_bar && e.has_flag("view.clip.rating") && clip.rating != 0) {
        std::string stars;
        for (int i = 0; i < std::min<int>(clip.rating, 5); ++i) stars += "\u2605";
        text(dl, font(), 9.0f, x1 - 18.0f, C.y0 + 7.0f, rgb(16, 16, 16), stars, true);
    }

    // Sync point.
    if (e.has_flag("view.clip.sync_point") && clip.sync_point > 0) {
        const float sx = map.x(base::sat_add(clip.start, clip.sync_point));
        dl->AddTriangleFilled(ImVec2(sx - 4.0f, C.y1 - 1.0f), ImVec2(sx + 4.0f, C.y1 - 1.0f), ImVec2(sx, C.y1 - 7.0f),
                              rgb(255, 255, 255));
        dl->AddLine(ImVec2(sx, top), ImVec2(sx, C.y1), from_premultiplied(90, 90, 90, 90));
    }

    // Time stamp.
    if (C.y1 - C.y0 > 30.0f) {
        std::string stamp;
        if (e.has_flag("view.clip.time.current")) {
            stamp = model::format_position(clip.start, e.main_counter, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
        } else if (e.has_flag("view.clip.time.original") || e.has_flag("view.clip.time.user")) {
            if (const auto* a = std::get_if<model::AudioContent>(&clip.content))
                for (const model::Source& src : s.sources)
                    if (src.id == a->source) {
                        const std::int64_t ref = static_cast<std::int64_t>(
                            std::min<std::uint64_t>(src.time_reference, std::numeric_limits<std::int64_t>::max()));
                        stamp = model::format_position(base::sat_add(ref, a->offset), model::TimeFormat::Timecode,
                                                       s.sample_rate, s.tempo, s.frame_rate, 0);
                        break;
                    }
        }
        if (!stamp.empty()) {
            dl->PushClipRect(ImVec2(std::max(C.x0, M.x0), C.y0), ImVec2(std::min(C.x1, M.x1), C.y1), true);
            text(dl, font(), 9.0f, L + 4.0f, C.y1 - 7.0f, rgb(16, 16, 16), stamp);
            dl->PopClipRect();
        }
    }

    // Effects badge.
    if (e.has_flag("view.clip.effects_status") && has_effects(e, clip)) {
        ImFont* bold = bold_font() ? bold_font() : font();
        text(dl, bold, 9.0f, x1 - 6.0f, C.y1 - 7.0f, rgb(250, 230, 120), translate("FX"), true);
    }

    // Overlap shadows of the clips starting inside this one.
    if (e.has_flag("view.clip.overlap_shadows"))
        if (const model::Playlist* pl = c.track.active()) {
            // Clips are sorted by start: only those from this clip's start on can start inside it.
            const auto first = std::upper_bound(pl->clips.begin(), pl->clips.end(), clip.start,
                                                [](std::int64_t at, const model::Clip& o) { return at < o.start; });
            for (auto it = first; it != pl->clips.end() && it->start < end; ++it) {
                const model::Clip& o = *it;
                if (o.id == clip.id) continue;
                dl->AddRectFilled(ImVec2(map.x(o.start), C.y0), ImVec2(map.x(std::min(o.end(), end)), C.y1),
                                  from_premultiplied(0, 0, 0, 70));
            }
        }

    // Lock mark.
    if (clip.edit_locked || clip.time_locked) {
        dl->AddCircle(ImVec2(x1 - 10.0f, C.y0 + 5.5f), 2.5f, palette.label, 0, 1.2f);
        dl->AddRectFilled(ImVec2(x1 - 13.5f, C.y0 + 6.5f), ImVec2(x1 - 6.5f, C.y0 + 11.5f), palette.label, 1.0f);
    }
}

}  // namespace wavelark::desktop_ui
