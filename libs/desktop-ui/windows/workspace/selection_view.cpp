// The Selection/View panel: the selection and the shown part of the
// timeline as start, end and duration, each typed over in place.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "workspace_draw.hpp"
#include "shared_helpers.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Draws two rows of sample ranges as text cells, lets a clicked cell be typed over, and turns the
// typed time into workspace commands. selection_view_rows takes the ranges from the active
// waveform document when the Waveform editor is up and from the session's edit state otherwise,
// and selection_view_texts formats them. draw_selection_view collects CellEvents while it draws
// and acts on them after the loop: it closes or opens the edit kept in SelectionViewState, then
// gives a commit to selection_view_commit and runs the commands that come back.
constexpr std::array<std::string_view, 2> row_names = {"Selection", "View"};
constexpr std::array<std::string_view, 3> column_names = {"Start", "End", "Duration"};
constexpr std::string_view parse_failed = "Type a time as the time display shows it";

// Gives the rate for formatting clock texts, and never zero: 48000 without a document, 1 for a
// document with no audio or a zero rate.
std::uint32_t document_rate(const engine::WaveformDocument* doc) {
    if (!doc) return 48000;
    const std::uint32_t r = doc->state.audio ? doc->state.audio->sample_rate : 0;
    return r == 0 ? 1 : r;
}

std::string trimmed(std::string_view t) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    return std::string(t);
}

}  // namespace

// The label takes 30% of the width up to 70 px, and the rest less an 8 px gap is split in three. A
// width of 300 gives a label of 70 and columns of (300 - 70 - 8) / 3 = 74. Below that the 40 px
// floor can win: at a width of 100 the three columns need 120 px and run past the panel.
SelectionViewLayout selection_view_layout(float width) {
    SelectionViewLayout l;
    l.label_width = std::min(0.3f * width, 70.0f);
    l.column_width = std::max((width - l.label_width - 8.0f) / 3.0f, 40.0f);
    return l;
}

// Row 0 is the selection and row 1 the shown range, both in samples. In the Waveform editor the
// second row is the whole file, from 0 to its frame count, whatever part is on screen.
std::array<SelectionViewRow, 2> selection_view_rows(const FrameContext& frame) {
    if (frame.waveform_active) {
        const engine::WaveformDocument* doc = detail::active_document(frame.live);
        if (!doc) return {};
        // The document counts in unsigned 64-bit samples and the rows are signed, so a larger
        // value is capped instead of turning negative.
        const auto clamp64 = [](std::uint64_t v) {
            return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
        };
        return {SelectionViewRow{clamp64(doc->selection_start), clamp64(doc->selection_end)},
                SelectionViewRow{0, clamp64(doc->frames())}};
    }
    const model::EditState& e = frame.session->edit;
    const double width = std::max(frame.lane_width, 1.0);
    const double spp = std::max(e.zoom.samples_per_px, 0.0);
    const double span = spp * width;
    // The shown length is samples per pixel times lane width: 256 * 800 = 204800, so a scroll of
    // 1000 gives an end of 205800. std::max lets a NaN zoom through when it is the first argument,
    // hence the NaN test before the conversion to an integer. sat_add then keeps a far scroll from
    // overflowing.
    const std::int64_t len = std::isnan(span) ? 0 : base::trunc_to_i64(span);
    return {SelectionViewRow{e.selection.start, e.selection.end}, SelectionViewRow{e.zoom.scroll, base::sat_add(e.zoom.scroll, len)}};
}

std::array<std::string, 3> selection_view_texts(const FrameContext& frame, SelectionViewRow row) {
    if (frame.waveform_active) {
        const std::int64_t start = std::max<std::int64_t>(row.start, 0), end = std::max<std::int64_t>(row.end, 0);
        // Both ends are already at least zero, so the subtraction can't overflow, and a reversed
        // pair shows a duration of 0.
        const std::int64_t dur = std::max<std::int64_t>(end - start, 0);
        if (frame.ui.waveform_time_format == model::TimeFormat::Samples)
            return {fmt::format("{}", start), fmt::format("{}", end), fmt::format("{}", dur)};
        const std::uint32_t rate = document_rate(detail::active_document(frame.live));
        return {waveform_clock_text(start, rate), waveform_clock_text(end, rate), waveform_clock_text(dur, rate)};
    }
    const model::Session& s = *frame.session;
    const auto pos = [&](std::int64_t p) {
        return model::format_position(p, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
    };
    return {pos(row.start), pos(row.end),
            model::format_length(row.start, base::sat_sub(row.end, row.start), s.edit.main_counter, s.sample_rate, s.tempo,
                                 s.frame_rate)};
}

// Returns the commands for one finished edit without running them; nullopt means nothing is to be
// done. The cell typed over replaces one end of the current row, and the other end is read again
// from the frame, not from when the edit began.
std::optional<std::vector<WorkspaceCommand>> selection_view_commit(const FrameContext& frame, CommandSink& sink,
                                                                   const SelectionViewEdit& edit) {
    const std::string text = trimmed(edit.text);
    const model::Session& s = *frame.session;
    const bool wf = frame.waveform_active;
    std::optional<std::int64_t> parsed;
    if (wf) {
        const engine::WaveformDocument* doc = detail::active_document(frame.live);
        const std::uint32_t rate = doc && doc->state.audio ? doc->state.audio->sample_rate : 0;
        // The View row can't be edited in the Waveform editor, matching the read-only cells in
        // draw_selection_view. This refusal is silent, as is one for a missing document or a rate
        // outside 8000 to 768000; only text that doesn't parse is reported.
        if (edit.row != 0 || !doc || rate < 8000 || rate > 768000) return std::nullopt;
        if (auto v = model::parse_position(text, frame.ui.waveform_time_format, rate, s.tempo, s.frame_rate, 0)) parsed = *v;
    } else if (auto v = model::parse_position(text, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate,
                                              s.timecode_start)) {
        parsed = *v;
    }
    if (!parsed) {
        sink.report(std::string(parse_failed));
        return std::nullopt;
    }
    const SelectionViewRow row = selection_view_rows(frame)[edit.row == 0 ? 0 : 1];
    std::int64_t start = row.start, end = row.end;
    // A typed duration keeps the start and moves the end: 200 typed on a selection of 100 to 500
    // gives 100 to 300. A negative duration counts as 0.
    if (edit.column == 0) start = *parsed;
    else if (edit.column == 1) end = *parsed;
    else end = base::sat_add(row.start, std::max<std::int64_t>(*parsed, 0));
    std::vector<WorkspaceCommand> out;
    if (wf) {
        out.push_back({"waveform.select", Json{{"start", std::max<std::int64_t>(start, 0)}, {"end", std::max<std::int64_t>(end, 0)}}});
        return out;
    }
    // A start typed past the end swaps the two: 700 typed on 100 to 500 selects 500 to 700.
    const std::int64_t low = std::min(start, end), high = std::max(start, end);
    if (edit.row == 0) {
        // edit.select carries tracks as well as times, so the current track selection is sent
        // along with the new range.
        Json tracks = Json::array();
        for (std::uint64_t id : s.edit.selected_tracks) tracks.push_back(id);
        out.push_back({"edit.select", Json{{"tracks", std::move(tracks)},
                                           {"start", std::max<std::int64_t>(low, 0)},
                                           {"end", std::max<std::int64_t>(high, 0)}}});
        return out;
    }
    out.push_back({"view.scroll", Json{{"to", std::max<std::int64_t>(low, 0)}}});
    // A typed start only scrolls and leaves the zoom alone. A typed end or duration also sets the
    // zoom so that the range fills the lane: 48000 samples over 800 px give 60 samples per pixel.
    // An empty range is skipped, since it would ask for a zoom of 0.
    if (edit.column != 0 && high > low) {
        const double width = std::max(frame.lane_width, 1.0);
        out.push_back({"view.zoom_set", Json{{"samples_per_px", static_cast<double>(high - low) / width}}});
    }
    return out;
}

std::string selection_cell_tooltip(std::string_view row_label, std::size_t column, std::string_view value) {
    return fmt::format("{} {}: {}", translate(row_label), translate(column_names[std::min<std::size_t>(column, 2)]), value);
}

namespace {

// What one frame of the panel collects from its cells.
struct CellEvents {
    // Changes wait here until the cells are drawn, because edit_field works on a reference into
    // the very optional that ending the edit resets.
    std::optional<SelectionViewEdit> started;
    std::optional<SelectionViewEdit> commit;
    bool ended = false;
};

// The field over the cell being typed over: Enter commits, leaving it ends.
void edit_field(SelectionViewEdit& edit, std::uint32_t r, std::uint32_t c, float x0, float x1, float top,
                CellEvents& events) {
    ImGui::SetCursorScreenPos(ImVec2(x0, top));
    ImGui::SetNextItemWidth(std::max(x1 - x0, 1.0f));
    char buffer[256];
    // The field holds at most 255 bytes plus the terminator, which string::copy doesn't write
    // itself; longer text is cut.
    const std::size_t n = std::min(edit.text.size(), sizeof(buffer) - 1);
    edit.text.copy(buffer, n);
    buffer[n] = '\0';
    const std::string id = fmt::format("##qel-sv-edit-{}-{}", r, c);
    ImGui::InputText(id.c_str(), buffer, sizeof(buffer));
    edit.text = buffer;
    const bool deactivated = ImGui::IsItemDeactivated();
    // On its first frame the field isn't active yet, so focus is asked for it; -1 means the widget
    // just submitted. The frame in which it is left is excepted, or it would take the focus
    // straight back.
    if (!ImGui::IsItemActive() && !deactivated) ImGui::SetKeyboardFocusHere(-1);
    if (!deactivated) return;
    // Leaving the field by a click or Tab ends the edit as Enter does, but without a commit. The
    // Enter test therefore counts only in the frame of deactivation.
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    if (enter) events.commit = edit;
    events.ended = true;
}

}  // namespace

void draw_selection_view(const FrameContext& frame, SelectionViewState& state, CommandSink& sink, UiRect area) {
    const UiRect rect = rounded(area);
    const bool lt = light(frame);
    const bool wf = frame.waveform_active;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 muted = themed(lt, col(95, 98, 106), col(138, 138, 138));
    const SelectionViewLayout l = selection_view_layout(rect.width());
    const float columns_left = rect.x0 + l.label_width + 8.0f;
    for (std::size_t c = 0; c < 3; ++c)
        text_left(dl, columns_left + c * l.column_width + 6.0f, rect.y0 + 12.0f, 12.0f, translate(column_names[c]), muted);

    std::optional<SelectionViewEdit>& edit = state.edit;
    const ImGuiID panel = ImGui::GetID("qel-selection-view");
    const auto rows = selection_view_rows(frame);
    CellEvents events;
    for (std::uint32_t r = 0; r < 2; ++r) {
        const float top = rect.y0 + 24.0f + 22.0f * r, bottom = top + 22.0f, mid = (top + bottom) * 0.5f;
        text_left(dl, rect.x0 + 8.0f, mid, 12.0f, translate(row_names[r]), muted);
        const std::array<std::string, 3> texts = selection_view_texts(frame, rows[r]);
        for (std::uint32_t c = 0; c < 3; ++c) {
            const float x0 = columns_left + c * l.column_width, x1 = x0 + l.column_width - 4.0f;
            if (edit && edit->row == r && edit->column == c) {
                edit_field(*edit, r, c, x0, x1, top, events);
                continue;
            }
            text_left(dl, x0 + 6.0f, mid, 12.0f, texts[c], accent);
            const ImGuiID id = ImHashStr(fmt::format("qel-sv-{}-{}", r, c).c_str(), 0, panel);
            const bool read_only = wf && r == 1;
            const WidgetResponse resp = sense(id, ImVec2(x0, top), ImVec2(x1, bottom), !read_only);
            const std::string label = selection_cell_tooltip(row_names[r], c, texts[c]);
            report_access_button(id, label, !read_only, resp.min, resp.max);
            if (read_only) continue;
            hover_text(resp, label + "\n" + translate("Click to type a time"));
            if (resp.clicked) events.started = SelectionViewEdit{r, c, texts[c]};
        }
    }
    // The order matters. Ending comes before starting, so that a click on another cell in the same
    // frame isn't wiped by the reset. The commit is a copy and outlives the reset, and its
    // commands run last, when no cell is being drawn from the frame any more.
    if (events.ended) edit.reset();
    if (events.started) edit = events.started;
    if (events.commit)
        if (auto commands = selection_view_commit(frame, sink, *events.commit))
            for (const WorkspaceCommand& command : *commands) (void)sink.run(command.name, command.args);
}

}  // namespace wavelark::desktop_ui
