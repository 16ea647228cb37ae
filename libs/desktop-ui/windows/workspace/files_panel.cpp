// The Files panel: the session and its audio files, each file's clips on
// request, the file buttons, the filter and the preview strip.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/base/text.hpp"
#include "workspace_draw.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

std::string lower(std::string_view text) { return base::ascii_lower(text); }

bool contains(std::span<const std::uint64_t> ids, std::uint64_t id) { return std::ranges::find(ids, id) != ids.end(); }

template <class T>
T read_memory(ImGuiContext* ctx, std::string_view name) {
    if (const std::any* slot = toolkit_record(ctx, ImHashStr(name.data(), name.size()), name))
        if (const auto* v = std::any_cast<T>(slot)) return *v;
    return T{};
}

template <class T>
void write_memory(ImGuiContext* ctx, std::string_view name, T value) {
    set_toolkit_record(ctx, ImHashStr(name.data(), name.size()), name, std::move(value));
}

}  // namespace

std::int64_t source_length_at_rate(std::uint64_t frames, std::uint32_t file_rate, std::uint32_t session_rate) {
    const std::int64_t length =
        static_cast<std::int64_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::int64_t>::max()));
    if (file_rate == 0 || file_rate == session_rate) return length;
    const double v = static_cast<double>(session_rate) * static_cast<double>(length) / static_cast<double>(file_rate);
    if (std::isnan(v)) return 0;
    return base::trunc_to_i64(v);
}

void collect_clip_rows(const model::Session& s, std::optional<std::uint64_t> file, std::string_view filter,
                       std::vector<FilesPanelRow>& rows) {
    for (const model::Track& t : s.tracks) {
        const model::Playlist* p = t.active();
        if (!p) continue;
        for (const model::Clip& c : p->clips) {
            const auto* audio = std::get_if<model::AudioContent>(&c.content);
            if (file ? !(audio && audio->source == *file) : audio != nullptr) continue;
            if (!filter.empty() && lower(c.name).find(filter) == std::string::npos) continue;
            const model::Rgb colour = c.color.value_or(t.color);
            rows.push_back({c.name, {},
                            model::format_length(c.start, c.length, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate),
                            c.id, contains(s.edit.selected_clips, c.id), FilesPanelRow::Kind::Clip,
                            {colour[0], colour[1], colour[2]}});
        }
    }
}

std::vector<FilesPanelRow> files_panel_row_list(const model::Session& s, bool modified, std::string_view filter_text,
                                                std::span<const std::uint64_t> expanded) {
    const std::string filter = lower(filter_text);
    const auto length_text = [&](std::int64_t length) {
        return model::format_length(0, length, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate);
    };
    std::vector<FilesPanelRow> rows;
    rows.push_back({s.name, modified ? "Modified" : "", length_text(std::max<std::int64_t>(s.content_end(), 0)), 0, false,
                    FilesPanelRow::Kind::Session, {0, 0, 0}});
    for (const model::Source& src : s.sources) {
        const bool open = contains(expanded, src.id);
        if (!filter.empty() && lower(src.name).find(filter) == std::string::npos && !open) continue;
        rows.push_back({src.name, {}, length_text(source_length_at_rate(src.frames, src.sample_rate, s.sample_rate)), src.id,
                        contains(s.edit.selected_sources, src.id), FilesPanelRow::Kind::AudioFile, {150, 150, 150}});
        if (open) collect_clip_rows(s, src.id, filter, rows);
    }
    collect_clip_rows(s, std::nullopt, filter, rows);
    return rows;
}

void files_panel(const MenuParts& parts, UiRect rect) {
    CommandSink& sink = parts.sink;
    waveform_files_section(WaveformFileParts{parts.dialogs, sink});
    if (parts.frame.waveform_active) return;
    const bool lt = light(parts.frame);
    const Rgba text = lt ? Rgba{35, 36, 40} : Rgba{198, 198, 198};
    const Rgba icon = lt ? Rgba{95, 98, 106} : Rgba{138, 138, 138};
    const Rgba selection = lt ? Rgba{198, 216, 240} : Rgba{40, 58, 82};
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const engine::SessionSnapshot session = sink.session();
    const model::EditState& e = session->edit;

    // The file toolbar.
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 26.0f));
    struct FileButton {
        std::string_view icon, tooltip;
        bool enabled;
    };
    const FileButton buttons[] = {{"folder", "Open File (Ctrl+O)", true},
                                  {"import", "Import File (Ctrl+I)", true},
                                  {"insert", "Insert into Multitrack", !e.selected_sources.empty()},
                                  {"trash", "Close Selected Files", !e.selected_sources.empty() || !e.selected_clips.empty()}};
    const ImGuiID salt = ImHashStr("qel-files");
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        const ImVec2 a(strip.x + 6.0f + 26.0f * i, strip.y + 2.0f), z(a.x + 22.0f, a.y + 22.0f);
        const ImGuiID id = ImHashStr(fmt::format("{}", i).c_str(), 0, salt);
        const WidgetResponse r = sense(id, a, z, buttons[i].enabled);
        DrawListPainter painter(*dl);
        paint_workspace_icon(painter, ImVec2(a.x + 4.0f, a.y + 4.0f), ImVec2(z.x - 4.0f, z.y - 4.0f), buttons[i].icon,
                             buttons[i].enabled ? icon.packed() : unavailable);
        const std::string tip = translate(buttons[i].tooltip);
        report_access_button(id, tip, buttons[i].enabled, a, z);
        hover_text(r, tip);
        if (buttons[i].enabled && r.clicked) clicked = i;
    }
    std::string filter = read_memory<std::string>(ctx, "clip_filter");
    {
        const float x0 = strip.x + 6.0f + 26.0f * 4 + 16.0f, x1 = strip.x + width - 4.0f;
        if (x1 - x0 > 40.0f) {
            ImGui::SetCursorScreenPos(ImVec2(x0, strip.y + 2.0f));
            ImGui::SetNextItemWidth(x1 - x0);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(20.0f, 2.0f));
            char buffer[256];
            const std::size_t n = std::min(filter.size(), sizeof(buffer) - 1);
            filter.copy(buffer, n);
            buffer[n] = '\0';
            ImGui::InputText("##clip_filter", buffer, sizeof(buffer));
            ImGui::PopStyleVar();
            filter = buffer;
            DrawListPainter painter(*dl);
            const float cx = x0 + 10.0f, cy = strip.y + 13.0f;
            paint_workspace_icon(painter, ImVec2(cx - 6.0f, cy - 6.0f), ImVec2(cx + 6.0f, cy + 6.0f), "search", icon.packed());
            ImGui::SetCursorScreenPos(ImVec2(strip.x, strip.y + 26.0f));
        }
    }
    write_memory(ctx, "clip_filter", filter);

    const HeaderColumn columns[] = {{"Name", 8.0f}, {"Status", -150.0f}, {"Duration", -80.0f}};
    (void)panel_header_row(columns);

    std::vector<std::uint64_t> expanded = read_memory<std::vector<std::uint64_t>>(ctx, "qel-files-open");
    std::vector<FilesPanelRow> rows = files_panel_row_list(*session, sink.has_unsaved_changes(), filter, expanded);
    for (FilesPanelRow& r : rows) r.second = translate(r.second);
    const float list_h = std::max(rect.y1 - ImGui::GetCursorScreenPos().y - 30.0f, 20.0f);
    ImGui::BeginChild("clips_scroll", ImVec2(width, list_h), false);
    // Only the rows in view are drawn: a session may hold thousands of files.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), 22.0f + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        const auto first = static_cast<std::size_t>(clipper.DisplayStart);
        const auto count = static_cast<std::size_t>(clipper.DisplayEnd - clipper.DisplayStart);
        ImGui::PushID(clipper.DisplayStart);
        files_panel_rows(std::span(rows).subspan(first, count), text, icon, selection, expanded, sink);
        ImGui::PopID();
    }
    ImGui::EndChild();
    write_memory(ctx, "qel-files-open", std::move(expanded));

    // The preview strip: shown, not offered.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 30.0f));
    const char* preview[][2] = {{"play", "Preview Play"}, {"loop", "Loop Preview"}, {"autoplay", "Auto-Play"}};
    const ImGuiID psalt = ImHashStr("qel-preview");
    for (std::size_t i = 0; i < 3; ++i) {
        const ImVec2 a(p.x + width * 0.5f - 50.0f + 36.0f * i, p.y + 5.0f), z(a.x + 22.0f, a.y + 20.0f);
        const ImGuiID id = ImHashStr(fmt::format("{}", i).c_str(), 0, psalt);
        const WidgetResponse r = sense(id, a, z, false);
        DrawListPainter painter(*dl);
        paint_workspace_icon(painter, ImVec2(a.x + 3.0f, a.y + 3.0f), ImVec2(z.x - 3.0f, z.y - 3.0f), preview[i][0], unavailable);
        const std::string tip = translate(preview[i][1]);
        report_access_button(id, tip, false, a, z);
        hover_text(r, with_not_yet(tip));
    }

    if (!clicked) return;
    switch (*clicked) {
        case 0: invoke_menu_path(parts, "session.open", ""); break;
        case 1: invoke_menu_path(parts, "file.import_audio", ""); break;
        case 2: (void)sink.run("clip.place_source", Json{{"source", e.selected_sources.front()}}); break;
        default:
            // The removal question; nothing opens when no id is left to remove.
            (void)remove_from_clip_list_prompt(parts.dialogs.pending_dialog, *sink.session(), e.selected_clips,
                                               e.selected_sources);
    }
}

}  // namespace wavelark::desktop_ui
