// The Universe: every shown track as a band over the whole session, the
// Edit window's view framed, the playhead, and click or drag to move the
// view. The blocks are built once per revision and width; touching blocks
// of one colour in a band are merged, which paints the same pixels.

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"

namespace wavelark::desktop_ui {

// Draws the session scaled to the panel's width and turns pointer positions back into scroll
// positions. draw_universe first refreshes the cached blocks through build_universe_blocks, then
// paints with the rows and total that call left in the state, so this order matters. Last, it lays
// an invisible button over the area and sends presses through universe_scroll_to to "view.scroll".
// Positions are fractions of universe_total, which is at least 1, so dividing by it is defined
// even for an empty session.
std::int64_t universe_total(const model::Session& session) {
    const std::int64_t tail = base::round_to_i64(static_cast<double>(session.sample_rate) * 10.0);
    const std::int64_t total = base::sat_add(session.content_end(), tail);
    return total < 2 ? 1 : total;
}

void build_universe_blocks(UniverseState& state, const model::Session& session, std::uint64_t revision, float width) {
    // Revision 0 never counts as cached, so it rebuilds on every call.
    if (state.revision == revision && state.width == width && revision != 0) return;
    state.revision = revision;
    state.width = width;
    state.total = universe_total(session);
    state.blocks.clear();
    const float total = static_cast<float>(state.total);
    std::uint32_t row = 0;
    for (const model::Track& t : session.tracks) {
        if (t.hidden) continue;
        // Marks where this band's blocks begin, so a clip cannot merge into the previous band's
        // last block.
        const std::size_t first = state.blocks.size();
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips) {
                const model::Rgb rgb_of = c.color.value_or(t.color);
                const PackedColor colour = rgb(rgb_of[0], rgb_of[1], rgb_of[2]);
                const float xa = static_cast<float>(c.start) / total * width;
                const float end = static_cast<float>(base::sat_add(c.start, c.length));
                // A clip is at least one pixel wide: 100 samples of 1,000,000 across 1000 pixels
                // would be 0.1 and becomes 1.
                const float xb = std::max(end / total * width, xa + 1.0f);
                if (state.blocks.size() > first) {
                    UniverseBlock& last = state.blocks.back();
                    // Only the right edge grows in a merge, so a clip starting left of the last
                    // block gets a block of its own.
                    if (last.colour == colour && xa <= last.x1 && xa >= last.x0) {
                        last.x1 = std::max(last.x1, xb);
                        continue;
                    }
                }
                state.blocks.push_back({xa, xb, row, colour});
            }
        // Hidden tracks take no band, but a shown track without an active playlist still does.
        ++row;
    }
    state.rows = row;
}

std::int64_t universe_scroll_to(const model::Session& session, float at, float timeline_width) {
    const float total = static_cast<float>(universe_total(session));
    const double spp = session.edit.zoom.samples_per_px;
    // NaN is tested first because std::max(spp, 0.01) would return it unchanged.
    const float visible = std::max(timeline_width, 100.0f) * static_cast<float>(std::isnan(spp) ? 0.01 : std::max(spp, 0.01));
    const float o = static_cast<float>(session.edit.zoom.scroll) / total;
    const float t = visible / total + o;
    // Centres the view on the pointer: with 200,000 of 1,000,000 samples visible, 0.5 gives 0.4, a
    // scroll to 400,000. Near the left end the result stops at 0.
    const float f = std::clamp(at - (t - o) * 0.5f, 0.0f, 1.0f);
    return base::trunc_to_i64(static_cast<double>(f) * static_cast<double>(total));
}

void draw_universe(const FrameContext& frame, UniverseState& state, CommandSink& sink, UiRect panel,
                   float timeline_width) {
    const model::Session& s = *frame.session;
    const UiRect a{panel.x0 + 8.0f, panel.y0 + 4.0f, panel.x1 - 8.0f, panel.y1 - 4.0f};
    const float w = a.x1 - a.x0;
    build_universe_blocks(state, s, frame.revision, w);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // With very many tracks the one-pixel minimum makes the bands run past the panel, which the
    // break below relies on.
    const float h = std::max((a.y1 - a.y0) / static_cast<float>(std::max<std::size_t>(state.rows, 1)), 1.0f);
    for (const UniverseBlock& b : state.blocks) {
        const float y0 = a.y0 + static_cast<float>(b.row) * h + 0.5f;
        const float y1 = a.y0 + static_cast<float>(b.row + 1) * h - 0.5f;
        // Blocks come band by band: the rest lie below the panel too.
        if (y0 > panel.y1) break;
        dl->AddRectFilled(ImVec2(a.x0 + b.x0, y0), ImVec2(a.x0 + b.x1, y1), b.colour);
    }
    const float total = static_cast<float>(state.total);
    const double spp = s.edit.zoom.samples_per_px;
    const float visible = std::max(timeline_width, 100.0f) * static_cast<float>(std::isnan(spp) ? 0.01 : std::max(spp, 0.01));
    const float o = static_cast<float>(s.edit.zoom.scroll) / total;
    const float t = visible / total + o;
    dl->AddRect(ImVec2(a.x0 + o * w, a.y0 - 2.0f), ImVec2(a.x0 + std::min(t, 1.0f) * w, a.y1 + 2.0f),
                frame.light ? rgb(40, 42, 48) : rgb(255, 255, 255), 2.0f, 0, 1.5f);
    if (frame.playing) {
        const float x = a.x0 + static_cast<float>(frame.shown_position) / total * w;
        dl->AddLine(ImVec2(x, a.y0), ImVec2(x, a.y1), frame.light ? rgb(210, 48, 42) : rgb(232, 60, 50));
    }
    ImGui::SetCursorScreenPos(ImVec2(a.x0, a.y0));
    // ImGui asserts on a zero-sized invisible button, hence the minimums.
    const bool clicked = ImGui::InvisibleButton("universe", ImVec2(std::max(w, 1.0f), std::max(a.y1 - a.y0, 1.0f)));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The active test sends the command on each frame of a drag, and the width test guards the
    // division. A pointer dragged past either side is clamped by universe_scroll_to.
    if ((clicked || ImGui::IsItemActive()) && ImGui::IsMousePosValid(&mouse) && w > 0.0f)
        (void)sink.run_engine("view.scroll", Json{{"to", universe_scroll_to(s, (mouse.x - a.x0) / w, timeline_width)}});
}

}  // namespace wavelark::desktop_ui
