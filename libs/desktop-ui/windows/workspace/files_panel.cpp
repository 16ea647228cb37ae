// The Files panel: the session and its audio files, each file's clips on
// request, the file buttons, the filter and the preview strip.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/session_io.hpp"
#include "workspace_draw.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Turns a session snapshot, the filter text and the list of open files into flat rows, then draws
// them under a button strip and sends what was clicked. The rows are made without drawing:
// files_panel_row_list puts the session first, then the files, and calls collect_clip_rows once
// per open file and once more for clips without audio. draw_files_panel sets the order on screen
// and holds the clicked button's index until the list and preview are drawn. Filter and open files
// live in FilesPanelState between frames, while the selection is read from the session.
std::string lower(std::string_view text) { return base::ascii_lower(text); }

bool contains(std::span<const std::uint64_t> ids, std::uint64_t id) { return std::ranges::find(ids, id) != ids.end(); }

}  // namespace

// Scales by session rate over file rate and drops the fraction: 1000 frames at 44100 in a 48000
// session give 1088.4, so 1088.
std::int64_t source_length_at_rate(std::uint64_t frames, std::uint32_t file_rate, std::uint32_t session_rate) {
    // The unsigned count is capped at the largest signed value first, as a plain cast of a larger
    // one would turn negative.
    const std::int64_t length =
        static_cast<std::int64_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::int64_t>::max()));
    // A file rate of 0 would divide by zero, so such a file keeps its own frame count. Equal rates
    // return here too, which spares long files the rounding of a double.
    if (file_rate == 0 || file_rate == session_rate) return length;
    const double v = static_cast<double>(session_rate) * static_cast<double>(length) / static_cast<double>(file_rate);
    if (std::isnan(v)) return 0;
    return base::trunc_to_i64(v);
}

// Appends to `rows` and never clears it, so the caller decides what stands above the clips.
// `filter` must already be lower case: only the clip name is lowered here, and a capital in the
// filter would match nothing.
void collect_clip_rows(const model::Session& s, std::optional<std::uint64_t> file, std::string_view filter,
                       std::vector<FilesPanelRow>& rows) {
    for (const model::Track& t : s.tracks) {
        // Only the active playlist counts; clips on a track's other playlists get no row.
        const model::Playlist* p = t.active();
        if (!p) continue;
        for (const model::Clip& c : p->clips) {
            const auto* audio = std::get_if<model::AudioContent>(&c.content);
            // With a file given, a clip stays only if it is audio from that file. With none given,
            // every audio clip is skipped and only clips with other content remain, so no clip is
            // listed by both kinds of call.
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

// The session row comes first and is not filtered. Lengths are written in the main counter's
// format, so a change of that format changes the rows' text.
std::vector<FilesPanelRow> files_panel_row_list(const model::Session& s, bool modified, std::string_view filter_text,
                                                std::span<const std::uint64_t> expanded) {
    const std::string filter = lower(filter_text);
    const auto length_text = [&](std::int64_t length) {
        return model::format_length(0, length, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate);
    };
    std::vector<FilesPanelRow> rows;
    // The end is held at 0 or above, so a negative content end shows as zero length. The session
    // row carries id 0 and is never marked selected.
    rows.push_back({shown_name(s.name), modified ? "Modified" : "", length_text(std::max<std::int64_t>(s.content_end(), 0)), 0, false,
                    FilesPanelRow::Kind::Session, {0, 0, 0}});
    for (const model::Source& src : s.sources) {
        const bool open = contains(expanded, src.id);
        // An open file stays even when its name does not match, so that its matching clips keep
        // their file above them. With the filter "kick", an open "Drums.wav" is listed with just
        // its "kick" clips, while a closed one is left out.
        if (!filter.empty() && lower(src.name).find(filter) == std::string::npos && !open) continue;
        // A file whose audio the session does not have says so: it plays as
        // silence; one that changed on disk since the document was saved too.
        const std::string_view mark = engine::source_offline(s, src)          ? "Offline"
                                      : s.changed_sources.contains(src.id) ? "Changed"
                                                                           : "";
        rows.push_back({src.name, std::string(mark),
                        length_text(source_length_at_rate(src.frames, src.sample_rate, s.sample_rate)), src.id,
                        contains(s.edit.selected_sources, src.id), FilesPanelRow::Kind::AudioFile, {150, 150, 150}});
        if (open) collect_clip_rows(s, src.id, filter, rows);
    }
    collect_clip_rows(s, std::nullopt, filter, rows);
    return rows;
}

namespace {

struct FilesColours {
    Rgba text, icon, selection;
};

// The file buttons along the top of the panel; the one clicked.
std::optional<std::size_t> file_buttons(const model::EditState& e, ImVec2 strip, const FilesColours& colours) {
    struct FileButton {
        std::string_view icon, tooltip;
        bool enabled;
    };
    // The order is a contract with the switch in draw_files_panel, which acts on the index
    // returned from here. Moving or adding a button means changing the cases there too.
    const FileButton buttons[] = {{"folder", "Open File (Ctrl+O)", true},
                                  {"import", "Import File (Ctrl+I)", true},
                                  {"insert", "Insert into Multitrack", !e.selected_sources.empty()},
                                  {"trash", "Close Selected Files", !e.selected_sources.empty() || !e.selected_clips.empty()}};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiID salt = ImHashStr("qel-files");
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        // Buttons are 22 wide at a pitch of 26, so the third starts 58 from the strip's left edge.
        // filter_field counts four of these pitches to find its own start.
        const ImVec2 a(strip.x + 6.0f + 26.0f * i, strip.y + 2.0f), z(a.x + 22.0f, a.y + 22.0f);
        const ImGuiID id = ImHashStr(fmt::format("{}", i).c_str(), 0, salt);
        const WidgetResponse r = sense(id, a, z, buttons[i].enabled);
        DrawListPainter painter(*dl);
        paint_workspace_icon(painter, ImVec2(a.x + 4.0f, a.y + 4.0f), ImVec2(z.x - 4.0f, z.y - 4.0f), buttons[i].icon,
                             buttons[i].enabled ? colours.icon.packed() : unavailable);
        const std::string tip = translate(buttons[i].tooltip);
        report_access_button(id, tip, buttons[i].enabled, a, z);
        hover_text(r, tip);
        if (buttons[i].enabled && r.clicked) clicked = i;
    }
    return clicked;
}

// The filter field right of the buttons, when there is room for it.
void filter_field(std::string& filter, ImVec2 strip, float width, const FilesColours& colours) {
    // The field starts 126 from the left and ends 4 short of the right, so it appears only when
    // the panel is wider than 170. In a narrower one the text is kept and still filters the rows.
    const float x0 = strip.x + 6.0f + 26.0f * 4 + 16.0f, x1 = strip.x + width - 4.0f;
    if (x1 - x0 <= 40.0f) return;
    ImGui::SetCursorScreenPos(ImVec2(x0, strip.y + 2.0f));
    ImGui::SetNextItemWidth(x1 - x0);
    // The wide side padding keeps typed text clear of the search icon, which covers 4 to 16 from
    // the field's left edge and is painted after the field to lie on top of it.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(20.0f, 2.0f));
    text_field("##clip_filter", filter);
    ImGui::PopStyleVar();
    DrawListPainter painter(*ImGui::GetWindowDrawList());
    const float cx = x0 + 10.0f, cy = strip.y + 13.0f;
    paint_workspace_icon(painter, ImVec2(cx - 6.0f, cy - 6.0f), ImVec2(cx + 6.0f, cy + 6.0f), "search", colours.icon.packed());
    // Placing the field moved the cursor, so it is set back to the strip's lower left corner,
    // where the header row begins.
    ImGui::SetCursorScreenPos(ImVec2(strip.x, strip.y + 26.0f));
}

// The preview strip: shown, not offered.
void preview_strip(float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 30.0f));
    const char* preview[][2] = {{"play", "Preview Play"}, {"loop", "Loop Preview"}, {"autoplay", "Auto-Play"}};
    const ImGuiID psalt = ImHashStr("qel-preview");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < 3; ++i) {
        const ImVec2 a(p.x + width * 0.5f - 50.0f + 36.0f * i, p.y + 5.0f), z(a.x + 22.0f, a.y + 20.0f);
        const ImGuiID id = ImHashStr(fmt::format("{}", i).c_str(), 0, psalt);
        // Sensed as disabled, so the button gives a tooltip but its click is not read.
        const WidgetResponse r = sense(id, a, z, false);
        DrawListPainter painter(*dl);
        paint_workspace_icon(painter, ImVec2(a.x + 3.0f, a.y + 3.0f), ImVec2(z.x - 3.0f, z.y - 3.0f), preview[i][0], unavailable);
        const std::string tip = translate(preview[i][1]);
        report_access_button(id, tip, false, a, z);
        hover_text(r, with_not_yet(tip));
    }
}

}  // namespace

void draw_files_panel(const FrameContext& frame, FilesPanelState& state, CommandSink& sink, UiRect rect) {
    if (frame.waveform_active) return;
    const bool lt = light(frame);
    const FilesColours colours{lt ? Rgba{35, 36, 40} : Rgba{198, 198, 198}, lt ? Rgba{95, 98, 106} : Rgba{138, 138, 138},
                               lt ? Rgba{198, 216, 240} : Rgba{40, 58, 82}};
    // One snapshot serves the whole frame: `e` points into it, so the buttons' enabled state, the
    // rows and the ids sent below all agree.
    const engine::SessionSnapshot session = frame.live.session();
    const model::EditState& e = session->edit;

    const ImVec2 strip = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 26.0f));
    const std::optional<std::size_t> clicked = file_buttons(e, strip, colours);
    filter_field(state.filter, strip, width, colours);

    const HeaderColumn columns[] = {{"Name", 8.0f}, {"Status", -150.0f}, {"Duration", -80.0f}};
    (void)panel_header_row(columns);

    // Every clip of the session may be a row: the list is made once per
    // revision (and filter, open files and mark), and only its rows in view draw.
    const bool modified = frame.live.has_unsaved_changes();
    const auto build = [&] {
        std::vector<FilesPanelRow> made = files_panel_row_list(*session, modified, state.filter, state.expanded);
        for (FilesPanelRow& r : made) r.second = translate(r.second);
        return made;
    };
    // Holds the rows when the frame has no facts to keep them in. It is declared out here because
    // `rows` is a reference and is read until the list is drawn.
    std::vector<FilesPanelRow> unkept;
    const std::vector<FilesPanelRow>& rows =
        frame.facts ? frame.facts->files_rows(frame.live.revision(), {modified, state.filter, state.expanded}, build)
                    : (unkept = build());
    // Leaves 30 at the bottom for the preview strip, yet never less than 20 for the list in a very
    // low panel.
    const float list_h = std::max(rect.y1 - ImGui::GetCursorScreenPos().y - 30.0f, 20.0f);
    ImGui::BeginChild("clips_scroll", ImVec2(width, list_h), false);
    // Only the rows in view are drawn: a session may hold thousands of files.
    ImGuiListClipper clipper;
    // The clipper works out the visible range and the scroll height from this figure alone, so it
    // must equal the height that files_panel_rows gives a row, spacing included.
    clipper.Begin(static_cast<int>(rows.size()), 22.0f + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        const auto first = static_cast<std::size_t>(clipper.DisplayStart);
        const auto count = static_cast<std::size_t>(clipper.DisplayEnd - clipper.DisplayStart);
        // Each call draws just a slice, so the slice's first index goes into the id stack to keep
        // the widgets of different slices apart.
        ImGui::PushID(clipper.DisplayStart);
        files_panel_rows(std::span(rows).subspan(first, count), colours.text, colours.icon, colours.selection,
                         state.expanded, sink);
        ImGui::PopID();
    }
    ImGui::EndChild();
    preview_strip(width);

    if (!clicked) return;
    switch (*clicked) {
        case 0: sink.request(RunMenuPath{"session.open", ""}); break;
        case 1: sink.request(RunMenuPath{"file.import_audio", ""}); break;
        // front() needs a selected file, which holds because this button can be clicked only when
        // the same snapshot's selection is not empty. With several selected, the first alone is
        // placed.
        case 2: (void)sink.run("clip.place_source", Json{{"source", e.selected_sources.front()}}); break;
        default: {
            // The removal question; nothing opens when no id is left to remove.
            Json clips = Json::array(), sources = Json::array();
            for (const std::uint64_t id : e.selected_clips) clips.push_back(id);
            for (const std::uint64_t id : e.selected_sources) sources.push_back(id);
            sink.request(OpenSessionDialog{"clear_clips", Json{{"clips", std::move(clips)}, {"sources", std::move(sources)}}});
        }
    }
}

}  // namespace wavelark::desktop_ui
