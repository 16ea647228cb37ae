// The status bar: the status line on the left and the session format on the
// right (or, in the Waveform editor, the open file's format); and the column
// header row of the Files and Favorites panels.

#include <algorithm>

#include <fmt/format.h>

#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "workspace_draw.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"
#include "shared_helpers.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Builds the status line's texts and draws them, and draws the column header row used by list
// panels. draw_status_bar puts the live status at the left; at the right it puts
// waveform_status_text when the Waveform editor is active, otherwise the parts from
// status_bar_texts. The hidden list names parts to leave out, and its entry "show" blanks the
// whole bar except the background.
bool hidden_part(std::span<const std::string> hidden, std::string_view part) {
    return std::ranges::find(hidden, part) != hidden.end();
}

std::string_view bit_depth_label(engine::WaveformBitDepth d) {
    switch (d) {
        case engine::WaveformBitDepth::Int8: return "8";
        case engine::WaveformBitDepth::Int16: return "16";
        case engine::WaveformBitDepth::Int24: return "24";
        case engine::WaveformBitDepth::Int32: return "32 (integer)";
        case engine::WaveformBitDepth::Float32: return "32 (float)";
    }
    // Reached only by a value outside the enumeration; with no default case, a compiler can warn
    // when a new depth lacks a label.
    return "";
}

}  // namespace

// Channels to assume for the size estimate: those of the first output if between 2 and 16,
// otherwise 2. A mono output thus counts as stereo.
std::uint32_t status_size_channels(const model::Session& session) {
    if (session.outputs.empty()) return 2;
    const std::uint32_t n = session.outputs.front().format.channel_count();
    return n >= 2 && n <= 16 ? n : 2;
}

std::vector<std::string> status_bar_texts(const model::Session& s, std::span<const std::string> hidden,
                                          std::int64_t content_end) {
    std::vector<std::string> out;
    const std::int64_t end = std::max<std::int64_t>(content_end, 0);
    if (!hidden_part(hidden, "sample_type"))
        out.push_back(fmt::format("{} Hz \u2022 {}", s.sample_rate, translate("32-bit Mixing")));
    if (!hidden_part(hidden, "size")) {
        // Four bytes for each 32-bit sample, computed in double so that long sessions can't
        // overflow. One minute at 48000 Hz in stereo is 2 * 2880000 * 4 = 23040000 bytes, shown as
        // 21.97 MB.
        const double bytes = static_cast<double>(status_size_channels(s)) * static_cast<double>(end) * 4.0;
        out.push_back(fmt::format("{:.2f} MB", bytes / 1048576.0));
    }
    if (!hidden_part(hidden, "duration"))
        out.push_back(model::format_length(0, end, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate));
    return out;
}

std::string waveform_status_text(const engine::WaveformDocument& doc) {
    const auto* audio = doc.state.audio.get();
    const std::uint32_t rate = audio ? audio->sample_rate : 0;
    const std::size_t channels = audio ? audio->channels.size() : 0;
    // A file without audio, channels or a rate shows 0 seconds instead of dividing by zero. 96000
    // frames at 48000 Hz give 2.000 s.
    const double seconds = channels == 0 || rate == 0 ? 0.0 : static_cast<double>(doc.frames()) / rate;
    return fmt::format("{} Hz \u00b7 {} {} \u00b7 {} bits \u00b7 {:.3f} s", rate, channels, translate("Channels"),
                       bit_depth_label(doc.state.bit_depth), seconds);
}

void draw_status_bar(const FrameContext& frame, CommandSink& sink, UiArea area) {
    const bool lt = light(frame);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float right = area.x + area.width, mid = area.y + area.height * 0.5f;
    dl->AddRectFilled(ImVec2(area.x, area.y), ImVec2(right, area.bottom()), themed(lt, col(230, 232, 236), col(35, 35, 35)));
    const auto& hidden = frame.ui.qel_status_hidden;
    if (hidden_part(hidden, "show")) return;
    const ImU32 secondary = themed(lt, col(95, 98, 106), col(138, 138, 138));
    const ImU32 separator = themed(lt, col(190, 193, 200), col(22, 22, 22));
    dl->PushClipRect(ImVec2(area.x, area.y), ImVec2(right, area.bottom()), true);
    text_left(dl, area.x + 10.0f, mid, 11.5f, translate(frame.live.status()), secondary);
    if (frame.waveform_active) {
        if (const engine::WaveformDocument* doc = detail::active_document(frame.live))
            text_right(dl, right - 12.0f, mid, 11.5f, waveform_status_text(*doc), secondary);
        // This early return needs its own pop to match the PushClipRect above.
        dl->PopClipRect();
        return;
    }
    const std::vector<std::string> texts = status_bar_texts(*frame.session, hidden, content_end(frame));
    float x = right - 12.0f;
    // Walks backwards because the parts are laid out from the right edge, which keeps them in
    // reading order.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        const float w = it->empty() ? 0.0f : text_right(dl, x, mid, 11.5f, *it, secondary);
        // Half a pixel past a whole number puts the 1 px line on one pixel column. With x at 988
        // and a text 60 wide, the separator falls at 918.5 and the next text ends at 908.5.
        const float sx = std::floor(x - w - 10.0f) + 0.5f;
        dl->AddLine(ImVec2(sx, area.y + 4.0f), ImVec2(sx, area.bottom() - 4.0f), separator, 1.0f);
        x = sx - 10.0f;
    }
    dl->PopClipRect();
}

UiRect panel_header_row(std::span<const HeaderColumn> columns) {
    const bool lt = light_theme();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(w, 20.0f));
    const UiRect row{at.x, at.y, at.x + w, at.y + 20.0f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const HeaderColumn& c : columns) {
        // A negative offset counts from the right edge: in a row from 0 to 300, -60 puts the label
        // at 240.
        const float x = c.offset >= 0.0f ? row.x0 + c.offset : row.x1 + c.offset;
        text_left(dl, x, (row.y0 + row.y1) * 0.5f, 11.5f, translate(c.label),
                  themed(lt, col(95, 98, 106), col(138, 138, 138)));
    }
    pixel_row_line(*dl, row.x0, row.x1, row.y1 - 0.5f, themed(lt, col(190, 193, 200), col(22, 22, 22)));
    return row;
}

}  // namespace wavelark::desktop_ui
