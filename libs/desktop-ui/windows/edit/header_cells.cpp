// The optional cells right of a track's header: input and output, the
// insert and send slots by halves, and the editable comment field.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// The order here is the left-to-right order of the cells. Each name is also the tail of an
// "edit_view." flag, and header_cell_texts picks the slots by the prefixes "inserts" and "sends"
// and the suffix "fj", so renaming an entry changes both the flag and the content.
constexpr std::string_view header_columns[] = {"io", "inserts_ae", "inserts_fj", "sends_ae", "sends_fj", "comments"};


// Gives an empty string for a slot past the end, a vacant slot and a plug-in outside the built-in
// catalogue alike. The caller still gets one text per line, so the chips below keep their places.
std::string insert_text(const std::vector<std::optional<model::Insert>>& inserts, std::size_t slot) {
    if (slot >= inserts.size() || !inserts[slot]) return {};
    // Hosted plug-ins have no name the cell can show without their host.
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(inserts[slot]->plugin);
    return info ? std::string(info->name) : std::string();
}

std::string send_text(const model::Session& session, const std::vector<std::optional<model::SendSlot>>& sends,
                      std::size_t slot) {
    if (slot >= sends.size() || !sends[slot]) return {};
    const model::SendSlot& s = *sends[slot];
    // Infinite and NaN levels read as -99, as does anything lower, which keeps the cast to int
    // below well defined. The later floor rounds downwards, not towards zero: -6.5 shows as -7 and
    // -0.3 as -1.
    const float db = std::isfinite(s.level_db) ? std::max(s.level_db, -99.0f) : -99.0f;
    return fmt::format("{} {}", routing_label(session, s.target), static_cast<int>(std::floor(db)));
}

}  // namespace

// Tests the flags in table order. The returned views point at string literals, so they stay valid
// after the call and whatever happens to the edit state.
std::vector<std::string_view> shown_header_columns(const model::EditState& edit) {
    // This one flag overrides the separate column flags, which are then not looked at.
    const bool all = edit.has_flag("edit_view.all");
    std::vector<std::string_view> out;
    for (std::string_view c : header_columns)
        if (all || edit.has_flag(std::string("edit_view.") + std::string(c))) out.push_back(c);
    return out;
}

std::string routing_label(const model::Session& session, const model::Route& route) {
    return std::visit(
        [&](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            // The branch is chosen at compile time for each route type. The last one takes every
            // type not named above it, so a new route type needs either a `name` member or a
            // branch of its own.
            if constexpr (std::is_same_v<R, model::Route::None>) return "none";
            else if constexpr (std::is_same_v<R, model::Route::Main>) return "Out 1-2";
            else if constexpr (std::is_same_v<R, model::Route::Bus>) {
                for (const model::Bus& b : session.busses)
                    if (b.id == r.id) return b.name;
                // Reached when no bus in the session has the route's id; the label then stays
                // generic instead of empty.
                return "bus";
            } else {
                return r.name;
            }
        },
        route.value);
}

void draw_chip(ImDrawList* painter, const UiRect& box, PackedColor fill, std::string_view text, PackedColor text_colour) {
    // The fill comes before the test for empty text, so a vacant slot still shows its chip.
    painter->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), fill, 2.0f);
    if (text.empty()) return;
    constexpr float size = 10.0f;
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // The last argument intersects this clip with the current one: long text ends at the chip's
    // edge and still can't leave the area the row is drawn in.
    painter->PushClipRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), true);
    painter->AddText(font, size, ImVec2(box.x0 + 4.0f, (box.y0 + box.y1) * 0.5f - extent.y * 0.5f), text_colour,
                     text.data(), text.data() + text.size());
    painter->PopClipRect();
}

std::vector<std::string> header_cell_texts(const model::Session& session, const model::Track& track,
                                           std::string_view column, int lines) {
    std::vector<std::string> out;
    const model::Mixer& m = track.mixer;
    if (column == "io") {
        out.push_back(translate("in: " + routing_label(session, m.input)));
        // The input line is given whatever `lines` is; the output needs room for two.
        if (lines >= 2) out.push_back(translate("out: " + routing_label(session, m.output)));
        return out;
    }
    const bool inserts = column.starts_with("inserts");
    const bool sends = column.starts_with("sends");
    // Any other column, "comments" among them, has no texts here; draw_header_cells draws that
    // field itself.
    if (!inserts && !sends) return out;
    // The second half starts at slot 5: "inserts_fj" with three lines reads slots 5, 6 and 7.
    const std::size_t base = column.ends_with("fj") ? 5 : 0;
    for (int k = 0; k < lines; ++k) {
        const std::size_t slot = base + static_cast<std::size_t>(k);
        out.push_back(inserts ? insert_text(m.inserts, slot) : send_text(session, m.sends, slot));
    }
    return out;
}

void draw_header_cells(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& row) {
    const std::vector<std::string_view> columns = shown_header_columns(frame.session->edit);
    if (columns.empty()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool light = frame.light;
    const float h = row.y1 - row.y0;
    // A line takes 15 px after a 4 px margin: a row 64 px high fits (64 - 4) / 15 = 4. The inner
    // max keeps a very low row from giving a negative count.
    const int fit = static_cast<int>(std::floor(std::max((h - 4.0f) / 15.0f, 0.0f)));
    // The slot columns draw at least one chip even where none fits, and at most five, the number
    // of slots in a half.
    const int lines = std::clamp(fit, 1, 5);
    const PackedColor chip_fill = detail::light_or_dark(light, rgb(248, 249, 251), rgb(29, 29, 29));
    const PackedColor chip_text = detail::light_or_dark(light, rgb(35, 36, 40), rgb(198, 198, 198));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Shown columns close up without gaps for hidden ones: the third shown cell starts at 276
        // + 2 * 112 = 500 px from the row's left edge.
        const float x = row.x0 + 276.0f + 112.0f * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(x, row.y0), ImVec2(x + 112.0f, row.y1), detail::light_or_dark(light, rgb(248, 249, 251), rgb(35, 35, 35)));
        dl->AddLine(ImVec2(x, row.y0), ImVec2(x, row.y1), detail::light_or_dark(light, rgb(190, 193, 200), rgb(22, 22, 22)));
        if (columns[i] == "comments") {
            const UiRect field = UiRect{x + 3.0f, row.y0 + 3.0f, x + 109.0f, row.y1 - 3.0f};
            const UiRect shown = clipped_to_painter(dl, field);
            // Leaving before the two PushID calls keeps them paired with the PopID calls below.
            if (shown.y1 <= shown.y0 || shown.x1 <= shown.x0) continue;
            ImGui::PushID("comments");
            // The field's own label is the same for every track, so the track's id is what keeps
            // the fields apart.
            ImGui::PushID(static_cast<int>(track.id));
            // The field's top stays in place; only a row leaving the area at the bottom shortens it.
            ImGui::SetCursorScreenPos(ImVec2(field.x0, field.y0));
            // The track is const here: typing changes this copy, and the session changes through
            // the command, sent when the text really differs. The key carries the track id, so
            // edits to two tracks don't share one.
            std::string text = track.comments;
            const float field_h = std::max(shown.y1 - field.y0, 1.0f);
            if (text_field_multiline("##comment", text, ImVec2(106.0f, field_h)) && text != track.comments)
                (void)sink.run_merged("track.comments", Json{{"track", track.id}, {"comments", text}},
                                      fmt::format("comments:{}", track.id));
            ImGui::PopID();
            ImGui::PopID();
            continue;
        }
        const std::vector<std::string> texts =
            header_cell_texts(*frame.session, track, columns[i], columns[i] == "io" ? fit : lines);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const float y = row.y0 + 3.0f + 15.0f * static_cast<float>(k);
            draw_chip(dl, UiRect{x + 4.0f, y, x + 108.0f, y + 13.0f}, chip_fill, texts[k], chip_text);
        }
    }
}

}  // namespace wavelark::desktop_ui
