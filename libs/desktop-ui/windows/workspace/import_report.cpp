// The view of an Audition import report: the summary, the entries by
// category with a dot and a count, and Find Media, Copy Report and Close.

#include <array>
#include <utility>

#include <fmt/format.h>

#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "workspace_draw.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Shows what an import did, category by category, and reports back whether the user wants to
// relink media or close. A category's number is its index in `categories`, and headings, counts,
// colours and drawing order all rest on that. draw_import_report draws the summary, then the
// entries in a scrolling child, then the buttons. Choosing a folder spans several frames: the
// click starts the chooser and requests a wait, and a later frame finds the folder in the dialog
// state and returns it as the outcome.
struct Category {
    std::string_view english;
    std::string_view thai;
    ImU32 dark;
    ImU32 light;
};

// The order must follow the numeric values of the entries' category. Index 0 has a further role:
// import_report_offers_find counts it to decide whether the search is offered.
constexpr std::array<Category, 4> categories = {{
    {"Media files not found", "ไม่พบไฟล์สื่อ", col(230, 50, 40), col(195, 42, 35)},
    {"Not imported (Tovrin Audio has no equivalent)", "นำเข้าไม่ได้ (Tovrin Audio ไม่มีส่วนนี้)", col(230, 210, 60), col(190, 162, 20)},
    {"Imported as the nearest equivalent", "นำเข้าแบบใกล้เคียง", col(45, 140, 235), col(62, 116, 180)},
    {"Imported as is", "นำเข้าครบ", col(60, 200, 80), col(36, 160, 58)},
}};

}  // namespace

// An index past the end takes the last heading, so 7 reads as 3.
std::string_view import_report_heading(std::size_t category, bool thai) {
    const Category& c = categories[std::min<std::size_t>(category, 3)];
    return thai ? c.thai : c.english;
}

// Adds up the entries' own counts, not the number of entries: two entries with counts 3 and 1 give
// 4. A category without entries gives 0.
std::uint64_t import_report_count(const engine::ImportReport& report, std::size_t category) {
    std::uint64_t n = 0;
    for (const engine::ImportReportEntry& e : report.entries)
        if (static_cast<std::size_t>(e.category) == category) n += e.count;
    return n;
}

bool import_report_offers_find(const engine::ImportReport& report, bool has_chooser) {
    return has_chooser && import_report_count(report, 0) > 0;
}

namespace {

void summary_lines(const engine::ImportReport& report, bool thai, bool lt) {
    const std::vector<std::string> summary = report.counts_text(thai);
    for (std::size_t i = 0; i < summary.size(); ++i) {
        if (i == 0) {
            // The bold font may be null, so push and pop test the same pointer; one without the
            // other would unbalance the font stack.
            ImFont* bold = bold_font();
            if (bold) ImGui::PushFont(bold);
            ImGui::TextUnformatted(summary[i].c_str());
            if (bold) ImGui::PopFont();
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, themed(lt, col(95, 98, 106), col(138, 138, 138)));
            ImGui::TextUnformatted(summary[i].c_str());
            ImGui::PopStyleColor();
        }
    }
}

// The entries of each category present: a dot, the heading and its count, the entries.
void category_entries(const engine::ImportReport& report, bool thai, bool lt) {
    for (std::size_t c = 0; c < categories.size(); ++c) {
        bool any = false;
        // Presence is judged by entries, not by their counts, so a category whose entries all
        // count 0 still shows, with "(0)".
        for (const engine::ImportReportEntry& e : report.entries) any = any || static_cast<std::size_t>(e.category) == c;
        if (!any) continue;
        ImGui::Dummy(ImVec2(1.0f, 4.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(8.0f, 8.0f));
        const float line = ImGui::GetTextLineHeight();
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4.0f, at.y + 4.0f), 4.0f,
                                                    lt ? categories[c].light : categories[c].dark);
        ImGui::SameLine();
        // Centres the heading on the dot, whose middle is 4 below `at.y`. With a line height of 16
        // the text starts 4 above the dot's top, which the spacer before it leaves room for.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 4.0f - line * 0.5f));
        ImFont* bold = bold_font();
        if (bold) ImGui::PushFont(bold);
        ImGui::TextUnformatted(fmt::format("{} ({})", import_report_heading(c, thai), import_report_count(report, c)).c_str());
        if (bold) ImGui::PopFont();
        for (const engine::ImportReportEntry& e : report.entries) {
            if (static_cast<std::size_t>(e.category) != c) continue;
            ImGui::Indent(14.0f);
            // A wrap position of 0 wraps at the window's right edge, so long lists of names do not
            // run out of the child.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(engine::ImportReport::list_with_more(e, thai).c_str());
            ImGui::PopTextWrapPos();
            ImGui::Unindent(14.0f);
        }
    }
}

}  // namespace

// Called once per frame while the view is open. The outcome keeps its default unless a folder has
// arrived or Close is clicked, and Close comes last, so it wins if both fall in one frame.
ImportReportOutcome draw_import_report(const FrameContext& frame, ImportReportDialog& state, CommandSink& sink) {
    ImportReportOutcome outcome;
    const engine::ImportReport& report = state.report;
    const bool thai = current_language() == Language::Thai;
    const bool lt = light(frame);
    ImGui::Dummy(ImVec2(640.0f, 0.0f));
    summary_lines(report, thai, lt);
    ImGui::Separator();
    ImGui::BeginChild("qel-report-entries", ImVec2(640.0f, 320.0f), false);
    category_entries(report, thai, lt);
    ImGui::EndChild();
    ImGui::Separator();
    const DialogState* dialogs = frame.dialogs;
    const auto* chooser = dialogs ? &dialogs->file_dialogs.choose_folder : nullptr;
    // The test also guards the code inside: it passes only when `chooser` is set, which means that
    // `dialogs` is not null either.
    if (import_report_offers_find(report, chooser && static_cast<bool>(*chooser))) {
        ImGui::BeginDisabled(dialogs->chooser.has_value());
        // The chooser is called only on a click, and the wait is requested only if it returns
        // true. The button is disabled while a chooser is already pending, so a second cannot be
        // started.
        if (ImGui::Button(translate("Find Media in a Folder\u2026").c_str()) && (*chooser)({}))
            sink.request(WaitForChooser{ChooserWait{ChooserWait::For::relink_folder}});
        ImGui::EndDisabled();
        ImGui::SameLine();
    }
    // The folder comes when the chooser answers, frames later.
    if (dialogs && dialogs->relink_folder) {
        outcome = {ImportReportOutcome::Kind::relink, dialogs->relink_folder->string()};
        // The folder stays in the dialog state until it is forgotten; without this request the
        // next frame would report the same relink again.
        sink.request(ForgetRelinkFolder{});
    }
    if (ImGui::Button(translate(state.copied ? "Copied" : "Copy Report").c_str())) {
        ImGui::SetClipboardText(report.text(thai).c_str());
        // Nothing here sets this back, so the label stays "Copied", though a further click copies
        // again.
        state.copied = true;
    }
    ImGui::SameLine();
    const ImU32 fill = lt ? col(62, 116, 180) : accent;
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, col(255, 255, 255));
    if (ImGui::Button(translate("Close").c_str())) outcome.kind = ImportReportOutcome::Kind::close;
    // Must match the three colours pushed above, or the white text and fill would leak into later
    // widgets.
    ImGui::PopStyleColor(3);
    return outcome;
}

}  // namespace wavelark::desktop_ui
