// What lies inside a clip: the waveform of audio, channel by channel, from
// the source's peak summaries; "media offline" without loaded audio; the
// notes of MIDI as boxes by pitch, shaded by velocity.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

namespace {

// The stored zoom, a NaN counting as 0: the content follows the samples exactly.
double raw_spp(const model::ZoomState& zoom) { return std::isnan(zoom.samples_per_px) ? 0.0 : zoom.samples_per_px; }

// The absolute session sample under x, counted from the timeline's left edge. At 100 samples per
// point, 50 points to the right gives the scroll position plus 5000.
std::int64_t sample_under(const model::ZoomState& zoom, const UiRect& timeline, float x) {
    return base::sat_add(zoom.scroll, base::round_to_i64((static_cast<double>(x) - timeline.x0) * raw_spp(zoom)));
}

// Null both when the source has no entry and when its entry holds no audio. The session keeps
// ownership, so the pointer must not outlive its entry.
const model::SourceAudio* loaded_audio(const model::Session& session, std::uint64_t source) {
    const auto it = session.audio_map.find(source);
    return it == session.audio_map.end() ? nullptr : it->second.get();
}

}  // namespace

// Six summaries on a stereo track draw 2 lanes, and a source without summaries still counts as
// one.
std::size_t drawn_channels(std::size_t summaries, const model::ChannelFormat& track_format) {
    return std::min<std::size_t>(std::max<std::size_t>(summaries, 1), track_format.channel_count());
}

// A one-off form with its own scratch. A member of a local is not moved implicitly on return,
// hence the explicit move.
std::vector<std::vector<WaveQuad>> waveform_quads(const model::Session& session, const model::Track& track,
                                                  const model::Clip& clip, const model::SourceAudio& audio,
                                                  const ContentArea& content, const UiRect& timeline) {
    WaveformScratch scratch;
    scratch.channels.resize(
        waveform_quads(session, ClipViewFlags::of(session.edit), track, clip, audio, content, timeline, scratch));
    return std::move(scratch.channels);
}

// Fills the caller's scratch and returns how many lanes are valid. Only that many entries of
// scratch.channels belong to this clip; later ones may be left from an earlier clip with more
// channels. On 0 the scratch is not touched at all, so its contents must not be drawn.
std::size_t waveform_quads(const model::Session& session, const ClipViewFlags& flags, const model::Track& track,
                    const model::Clip& clip, const model::SourceAudio& audio, const ContentArea& content,
                    const UiRect& timeline, WaveformScratch& scratch) {
    const auto* a = std::get_if<model::AudioContent>(&clip.content);
    const UiRect& V = content.visible;
    const float top = content.area.y0, y1 = content.area.y1;
    const std::size_t n = drawn_channels(audio.peaks.size(), track.format);
    const double w = std::floor(std::max(V.x1 - V.x0, 0.0f));
    // The negated comparison turns away a NaN width as well as one below a whole column.
    if (!a || !(w >= 1.0) || !(V.y1 - V.y0 > 2.0f)) return 0;
    const unsigned W = static_cast<unsigned>(std::min(w, 1048576.0));
    const model::ZoomState& zoom = session.edit.zoom;
    const double spp = raw_spp(zoom);
    // Adding d to a distance in samples from the timeline's left edge gives a source position.
    // With scroll 48000, offset 1000 and a clip starting at 40000, d is 9000, so that edge shows
    // source sample 9000.
    const std::int64_t d = base::sat_sub(base::sat_add(zoom.scroll, a->offset), clip.start);
    const auto source_at = [&](float x) {
        return static_cast<double>(base::sat_add(d, base::round_to_i64((static_cast<double>(x) - timeline.x0) * spp)));
    };
    const double from = source_at(V.x0), to = source_at(V.x1);
    // The gain is one per column, whatever the channels; without gain points
    // its envelope part is one figure for the whole clip.
    std::vector<float>& gain = scratch.gain;
    gain.resize(W);
    const float z = session.edit.zoom.waveform_zoom;
    // Without gain points the envelope is the same everywhere, so it is looked up once; gain_at
    // still runs for each column with that figure.
    const std::optional<float> flat =
        clip.gain_env.empty() ? std::optional<float>(clip.envelope_gain_at(0)) : std::nullopt;
    for (unsigned j = 0; j < W; ++j) {
        // Rounding can put an edge column just outside the clip, so its offset is held within 0 to
        // the clip's length.
        const std::int64_t o = std::clamp<std::int64_t>(
            base::sat_sub(sample_under(zoom, timeline, V.x0 + static_cast<float>(j)), clip.start), 0, clip.length);
        // The waveform zoom scales the drawn height together with the gain, so a high zoom reaches
        // the clamps below sooner.
        gain[j] = (flat ? clip.gain_at(o, *flat) : clip.gain_at(o)) * z;
    }
    const bool rectified = flags.rectified;
    const bool power = flags.power;
    const bool outlines = flags.outlines;
    const float b = (y1 - top) / static_cast<float>(n);
    std::vector<std::vector<WaveQuad>>& out = scratch.channels;
    // The list grows but does not shrink, and lanes are cleared instead of freed, so their memory
    // is reused from clip to clip.
    if (out.size() < n) out.resize(n);
    for (std::size_t c = 0; c < n; ++c) out[c].clear();
    // A lane without a peak summary stays empty but is still counted in n, so the lane heights do
    // not change.
    for (std::size_t c = 0; c < n && c < audio.peaks.size(); ++c) {
        const model::PeakSummary& peaks = audio.peaks[c];
        const std::vector<model::PeakPair> cols =
            clip.looped ? peaks.column_peaks_looped(from, to, W) : peaks.column_peaks(from, to, W);
        const float yc = top + (static_cast<float>(c) + 0.5f) * b;
        // Full scale uses 92% of a lane: at b = 100 the wave reaches 46 points either side of the
        // centre, leaving 4 free at each edge.
        const float h = 0.46f * b;
        // Square-root curve around the lane's centre that lifts quiet parts: a quarter of the half
        // height becomes a half, while the centre and both extremes stay put.
        const auto curve = [&](float v) {
            if (v == yc || !(h > 0.0f)) return v;
            return yc + (v > yc ? 1.0f : -1.0f) * std::sqrt(std::abs(v - yc) / h) * h;
        };
        std::vector<WaveQuad>& quads = out[c];
        quads.reserve(cols.size());
        for (std::size_t j = 0; j < cols.size(); ++j) {
            // The gain has W entries, so the summaries must not return more than the W columns
            // asked for.
            const float g = gain[j];
            float upper, lower;
            if (rectified) {
                // Rectified view takes the larger of the two magnitudes and grows it up from the
                // lane's bottom, so full scale spans 2h.
                const float amp = std::clamp(std::max(std::abs(cols[j].min), std::abs(cols[j].max)) * g, 0.0f, 1.0f);
                upper = yc + h - 2.0f * h * amp;
                lower = yc + h;
            } else {
                // Screen y grows downwards, so the maximum gives the upper edge. Each side is
                // clamped on its own to keep a boosted wave inside its lane.
                upper = yc - std::clamp(cols[j].max * g, -1.0f, 1.0f) * h;
                lower = yc - std::clamp(cols[j].min * g, -1.0f, 1.0f) * h;
            }
            if (power) {
                upper = curve(upper);
                lower = curve(lower);
            }
            // Outline view keeps just the upper edge, one point thick.
            if (outlines) lower = upper + 1.0f;
            const float x = V.x0 + static_cast<float>(j);
            // A column is at least one point tall, so silence shows as a thin line instead of
            // vanishing.
            quads.push_back({x, upper, x + 1.0f, std::max(lower, upper + 1.0f)});
        }
    }
    return n;
}

// Audio that is not loaded gets a centred notice in place of a waveform. Otherwise the quads are
// built in the shared scratch and must be drawn before another clip refills it.
void draw_audio_content(ImDrawList* dl, const ClipPaint& c, const ContentArea& content, const ClipPalette& palette) {
    const auto* a = std::get_if<model::AudioContent>(&c.clip.content);
    if (!a) return;
    const model::SourceAudio* audio = loaded_audio(c.session, a->source);
    const UiRect& area = content.area;
    if (!audio) {
        const std::string text = translate("media offline");
        constexpr float size = 10.0f;
        ImFont* font = ImGui::GetFont();
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        dl->AddText(font, size, ImVec2((area.x0 + area.x1) * 0.5f - extent.x * 0.5f, (area.y0 + area.y1) * 0.5f - extent.y * 0.5f),
                    rgb(220, 120, 120), text.data(), text.data() + text.size());
        return;
    }
    const std::size_t drawn = waveform_quads(c.session, c.flags, c.track, c.clip, *audio, content, c.timeline, c.scratch);
    const std::vector<std::vector<WaveQuad>>& channels = c.scratch.channels;
    // Leaves before the scratch is read, since it may still hold another clip's quads.
    if (drawn == 0) return;
    const UiRect& V = content.visible;
    dl->PushClipRect(ImVec2(V.x0, V.y0), ImVec2(V.x1, V.y1), true);
    // One mesh a channel: every column's quad in one reservation.
    for (const std::vector<WaveQuad>& quads : std::span(channels).first(drawn)) {
        if (quads.empty()) continue;
        // PrimRect writes 4 vertices and 6 indices, so the reservation has to match the number of
        // rectangles that follow.
        dl->PrimReserve(static_cast<int>(quads.size()) * 6, static_cast<int>(quads.size()) * 4);
        for (const WaveQuad& q : quads) dl->PrimRect(ImVec2(q.x0, q.y0), ImVec2(q.x1, q.y1), palette.content);
    }
    // The same division as for the waveform lanes, so the separators fall on their borders; drawn
    // is at least 1 here.
    const float b = (area.y1 - area.y0) / static_cast<float>(drawn);
    const PackedColor separator = scale_premultiplied(palette.body, 0.7f);
    for (std::size_t ch = 0; ch + 1 < drawn; ++ch) {
        const float y = area.y0 + static_cast<float>(ch + 1) * b;
        dl->AddLine(ImVec2(V.x0, y), ImVec2(V.x1, y), separator);
    }
    dl->PopClipRect();
}

// Turns the notes into rectangles without drawing them. The pitch scale comes from all notes of
// the clip, so scrolling does not shift it.
std::vector<NoteBox> note_boxes(const model::Session& session, const model::Clip& clip, const ContentArea& content,
                                const UiRect& timeline, PackedColor content_colour) {
    std::vector<NoteBox> out;
    const auto* m = std::get_if<model::MidiContent>(&clip.content);
    if (!m || m->sequence.notes.empty()) return out;
    const auto& notes = m->sequence.notes;
    int lowest = 255, highest = 0;
    for (const model::Note& n : notes) {
        lowest = std::min<int>(lowest, n.pitch);
        highest = std::max<int>(highest, n.pitch);
    }
    // Leaves two semitones of room on both sides. A clip with pitch 60 alone gets the range 58 to
    // 62, which puts the note at mid-height.
    const int lo = std::max(lowest - 2, 0), hi = std::min(highest + 2, 255);
    const float r = hi <= lo ? 1.0f : static_cast<float>(hi - lo);
    const std::uint32_t rate = session.sample_rate;
    // Note times are ticks from the clip's start, while the tempo map works on absolute ticks.
    // Adding the start tick first lets tempo changes under the clip move and stretch the notes.
    const std::int64_t start_tick = base::round_to_i64(session.tempo.exact_ticks_at_sample(clip.start, rate));
    const EditMapping map = EditMapping::of(session, timeline);
    const UiRect& V = content.visible;
    const float top = content.area.y0, y1 = content.area.y1;
    const float U = y1 - top - 6.0f;
    // With 60 points of room, a span of 4 semitones would give 15 and is held to 6, and a span of
    // 60 would give 1 and is raised to 1.5.
    const float height = std::clamp(U / r, 1.5f, 6.0f);
    for (const model::Note& n : notes) {
        const std::int64_t t0 = base::sat_add(start_tick, n.start);
        const std::int64_t s0 = session.tempo.samples_at_tick(t0, rate);
        const std::int64_t s1 = session.tempo.samples_at_tick(base::sat_add(t0, n.length), rate);
        const float xa = map.x(s0);
        // Skips this note but goes on, so the notes need not be sorted by time.
        if (xa > V.x1) continue;
        // A note that runs past the clip's end is cut there, and a very short one still gets a
        // width of 2 points.
        const float xb = std::max(map.x(std::min(s1, clip.end())), xa + 2.0f);
        if (V.x0 > xb) continue;
        const float yn = (y1 - 3.0f) - static_cast<float>(std::max<int>(n.pitch, lo) - lo) / r * U;
        // Velocity 0 keeps 45% of the colour and 127 gives all of it; higher values count as 127.
        const float k = static_cast<float>(std::min<int>(n.velocity, 127)) / 127.0f * 0.55f + 0.45f;
        out.push_back({xa, yn - height * 0.5f, xb, yn + height * 0.5f, scale_premultiplied(content_colour, k)});
    }
    return out;
}

void draw_midi_content(ImDrawList* dl, const ClipPaint& c, const ContentArea& content, const ClipPalette& palette) {
    const std::vector<NoteBox> boxes = note_boxes(c.session, c.clip, content, c.timeline, palette.content);
    if (boxes.empty()) return;
    const UiRect& V = content.visible;
    // The boxes were tested against the visible area only from left to right and keep their full
    // size, so the clip rectangle trims what sticks out.
    dl->PushClipRect(ImVec2(V.x0, V.y0), ImVec2(V.x1, V.y1), true);
    for (const NoteBox& b : boxes) dl->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), b.colour, 1.0f);
    dl->PopClipRect();
}

}  // namespace wavelark::desktop_ui
