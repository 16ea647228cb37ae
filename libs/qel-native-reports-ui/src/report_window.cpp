/*
 * Runs the report window for one frame: background logic first, then a centred modal with either
 * the editor or the list of reports, then what the user asked for. The drawing functions record
 * requests to close, replace, open or attach in an Asked value, and show applies them once the
 * content is drawn. Anything that would replace the draft goes through ui.confirm_replace and a
 * dialog nested in the window. Height, popup and layout state carried between frames lives in
 * ReportView.
 */
#include "wavelark/qel_native_reports_ui/report_window.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/busy_spinner.hpp"
#include "wavelark/qel_native_reports_ui/report_editor.hpp"
#include "widgets.hpp"

namespace wavelark::qel_native_reports_ui {

namespace rp = qel_native_reports;
using detail::Text;

namespace {

constexpr Text heading{"Report a Problem", "รายงานปัญหา"};
constexpr Text write_page{"Write report", "เขียนรายงาน"};
constexpr Text list_page{"My reports", "รายงานของฉัน"};
constexpr Text cannot_open{"Cannot open local reports; existing files were preserved",
                           "เปิดรายงานในเครื่องไม่ได้ ไฟล์เดิมยังคงอยู่"};
constexpr Text close_text{"Close", "ปิด"};
constexpr Text no_server{"The reporting server is not configured. You can keep a local draft.",
                         "รุ่นนี้ยังไม่ได้ตั้งค่าเซิร์ฟเวอร์รายงาน บันทึกฉบับร่างในเครื่องได้"};
constexpr Text sending{"Sending… It will continue if you close this window.",
                       "กำลังส่ง… ระบบจะส่งต่อแม้คุณปิดหน้าต่างนี้"};
constexpr Text retry_save{"Retry saving local draft", "ลองบันทึกฉบับร่างอีกครั้ง"};
constexpr const char* notice_th = "บันทึกรายงานแล้ว ไฟล์ที่เลือกส่งเรียบร้อยแล้ว";
constexpr Text close_keep{"Close (keep draft)", "ปิด (เก็บฉบับร่าง)"};
constexpr Text this_app_only{"This app only", "เฉพาะแอปนี้"};
constexpr Text all_statuses{"All statuses", "ทุกสถานะ"};
constexpr Text refresh{"Refresh reports", "โหลดรายงาน"};
constexpr Text shared_profile{"This list uses the reporting profile shared across apps on this device.",
                              "รายการนี้ใช้โปรไฟล์รายงานร่วมกันระหว่างแอปบนเครื่องนี้"};
constexpr Text no_reports{"No reports loaded. Refresh to see the latest status.",
                          "ยังไม่มีรายงานที่โหลด กดโหลดรายงานเพื่อดูสถานะล่าสุด"};
constexpr Text open_and_edit{"Open and edit", "เปิดและแก้ไข"};
constexpr Text load_more{"Load more", "โหลดเพิ่มเติม"};
constexpr Text replace_question{"Replace the current local draft? Submitted reports will remain.",
                                "แทนที่ฉบับร่างที่กำลังแก้ไข? รายงานที่ส่งแล้วจะยังคงอยู่"};
constexpr Text replace_draft{"Replace draft", "แทนที่ฉบับร่าง"};
constexpr Text keep_editing{"Keep editing", "กลับไปแก้ไข"};

constexpr ImU32 error_colour = IM_COL32(220, 95, 75, 255);

// Lets frame_logic ask the frame host for a repaint, turning milliseconds into seconds: 250
// becomes 0.25. It holds a reference, so the host must outlive it.
class Repaint final : public rp::RepaintHost {
public:
    explicit Repaint(desktop_ui::FrameHost& host) : host_(host) {}
    void request_repaint_after(std::chrono::milliseconds delay) override {
        host_.request_repaint_after(static_cast<double>(delay.count()) / 1000.0);
    }

private:
    desktop_ui::FrameHost& host_;
};

// Requests gathered while drawing. Acting on them afterwards keeps the window and its state in
// place until its widgets are finished.
struct Asked {
    bool close = false;
    std::optional<std::string> chosen;
    bool replace = false;
    bool attachments = false;
};

std::string app_name(std::string_view app) {
    return std::string(rp::application_display_name(app).value_or(app));
}

std::optional<std::string> app_filter(const ReportsUi& ui) {
    return ui.this_app_only ? std::optional<std::string>(ui.app) : std::nullopt;
}

void report_card(const rp::Report& report, ReportFrame& frame, Asked& asked) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The frame is drawn behind the content once its height is known.
    dl->ChannelsSplit(2);
    // Channel 1 takes the content and channel 0 the border, so the border lies underneath although
    // it is drawn later.
    dl->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    constexpr float margin = 6.0f;
    ImGui::SetCursorScreenPos(ImVec2(top.x + margin, top.y + margin));
    ImGui::BeginGroup();
    const std::string second = fmt::format("{} · {}", app_name(report.app), status_name(report.status, frame.thai));
    detail::WrapRow row;
    row.next(ImGui::CalcTextSize(report.title.c_str()).x);
    ImGui::TextUnformatted(report.title.c_str());
    row.next(ImGui::CalcTextSize(second.c_str()).x);
    ImGui::TextUnformatted(second.c_str());
    ImGui::TextUnformatted(report_time_text(report.updated_at, frame.thai).c_str());
    // The id is copied, so the request does not depend on the report staying in the list.
    if (detail::button(frame, open_and_edit.in(frame.thai))) asked.chosen = report.id;
    ImGui::EndGroup();
    const ImVec2 end = ImGui::GetItemRectMax();
    // The border spans the available width, or the content's width if that is larger.
    const float right = std::max(end.x, top.x + ImGui::GetContentRegionAvail().x - 2.0f * margin);
    dl->ChannelsSetCurrent(0);
    dl->AddRect(top, ImVec2(right + margin, end.y + margin), ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding,
                0, style.FrameBorderSize > 0.0f ? style.FrameBorderSize : 1.0f);
    // The split must be merged before the next card splits the same draw list again.
    dl->ChannelsMerge();
    // Moves below the border, which ImGui's layout does not know about. The empty item then lets
    // the next card follow with normal spacing.
    ImGui::SetCursorScreenPos(ImVec2(top.x, end.y + margin));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void list_page_body(ReportsUi& ui, ReportFrame& frame, Asked& asked) {
    const bool thai = frame.thai;
    detail::WrapRow row;
    row.next(ImGui::GetFrameHeight() + ImGui::CalcTextSize(this_app_only.in(thai)).x);
    detail::checkbox(frame, this_app_only.in(thai), &ui.this_app_only);
    const char* shown = ui.status_filter ? status_name(*ui.status_filter, thai).data() : all_statuses.in(thai);
    row.next(160.0f);
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo("##report-status-filter", shown)) {
        if (frame.view) frame.view->popup_open = true;
        if (ImGui::Selectable(all_statuses.in(thai), !ui.status_filter)) ui.status_filter.reset();
        for (rp::Status s : {rp::Status::pending, rp::Status::in_progress, rp::Status::fixed})
            if (ImGui::Selectable(status_name(s, thai).data(), ui.status_filter == s)) ui.status_filter = s;
        ImGui::EndCombo();
    }
    detail::record(frame, "combo", "report-status-filter");
    row.next_button(refresh.in(thai));
    // Changing a filter above does not load anything by itself; the filters are read when this
    // button or the one for more reports is clicked.
    if (detail::button(frame, refresh.in(thai), ui.service != nullptr))
        ui.load_reports(app_filter(ui), ui.status_filter, false);
    detail::label(shared_profile.in(thai));
    if (ui.reports.empty() && !ui.busy) detail::label(no_reports.in(thai));
    for (std::size_t i = 0; i < ui.reports.size(); ++i) {
        // The cards have the same button label, so the index keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        report_card(ui.reports[i], frame, asked);
        ImGui::PopID();
    }
    if (ui.next_cursor && detail::button(frame, load_more.in(thai)))
        ui.load_reports(app_filter(ui), ui.status_filter, true);
}

void window_content(ReportsUi& ui, ReportFrame& frame, Asked& asked) {
    const bool thai = frame.thai;
    ImGui::TextUnformatted(heading.in(thai));
    // The explicit size keeps the entry as wide as its text. A Selectable otherwise fills the row
    // and would leave no room for the second page name.
    if (ImGui::Selectable(write_page.in(thai), ui.page == rp::ReportsPage::Write, 0,
                          ImGui::CalcTextSize(write_page.in(thai))))
        ui.page = rp::ReportsPage::Write;
    detail::record(frame, "button", write_page.in(thai));
    ImGui::SameLine();
    if (ImGui::Selectable(list_page.in(thai), ui.page == rp::ReportsPage::MyReports, 0,
                          ImGui::CalcTextSize(list_page.in(thai))))
        ui.page = rp::ReportsPage::MyReports;
    detail::record(frame, "button", list_page.in(thai));
    ImGui::Separator();

    // Without local storage the reason and a close button are all that is offered. The return
    // comes before BeginChild, so no ImGui scope is left open.
    if (!ui.ready()) {
        detail::label(cannot_open.in(thai));
        detail::label(*ui.unavailable);
        if (detail::button(frame, close_text.in(thai))) asked.close = true;
        return;
    }
    ImGui::TextUnformatted(fmt::format("Tovrin {} · {}", app_name(ui.app), ui.version).c_str());
    if (!ui.service) detail::label(no_server.in(thai));
    if (ui.busy) {
        desktop_ui::busy_spinner();
        ImGui::SameLine();
        ImGui::TextUnformatted(sending.in(thai));
    }
    if (ui.message) {
        ImGui::PushStyleColor(ImGuiCol_Text, error_colour);
        detail::label(localized_report_message(*ui.message, thai));
        ImGui::PopStyleColor();
    }
    if (ui.dirty && detail::button(frame, retry_save.in(thai))) ui.save_draft();
    // In Thai one fixed sentence stands for whatever the notice says.
    if (ui.notice) detail::label(thai ? std::string(notice_th) : *ui.notice);

    const float screen_h = ImGui::GetMainViewport()->Size.y;
    // A screen 900 high gives 670, while one 300 high would give 70 and is raised to 140.
    const float limit = std::max(140.0f, screen_h - 230.0f);
    // As high as what it held in the last frame, up to the limit.
    const std::optional<float> content = frame.view ? frame.view->body_content_height : std::nullopt;
    const float body_h = content ? std::min(limit, *content) : limit;
    ImGui::BeginChild("report-body", ImVec2(0.0f, body_h), false);
    // While busy the body is greyed out, but the close button below lies outside this scope and
    // keeps working.
    const bool enabled = !ui.busy;
    ImGui::BeginDisabled(!enabled);
    if (ui.page == rp::ReportsPage::MyReports) list_page_body(ui, frame, asked);
    else show_report_editor(enabled, ui, asked.attachments, asked.replace, frame);
    ImGui::EndDisabled();
    if (frame.view) {
        // The cursor stands one item spacing below the last item, so that spacing is taken off and
        // the bottom padding added. The cursor position includes scrolling, so this is the full
        // content height and not just the visible part.
        const float held = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
        frame.view->body_content_height = held;
        // The body, and then the window, take another height next frame.
        frame.view->body_settling = std::min(limit, held) != body_h;
    }
    ImGui::EndChild();
    ImGui::Separator();
    if (detail::button(frame, close_keep.in(thai))) asked.close = true;
}

// Must be called while the window is current. The right and bottom edges count as outside: at x
// 100 with width 200, 299 is inside and 300 is not.
bool clicked_outside() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool inside = mouse.x >= pos.x && mouse.y >= pos.y && mouse.x < pos.x + size.x && mouse.y < pos.y + size.y;
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !inside;
}

bool escape_pressed() {
    // A negative index means the key is not mapped and counts as not pressed. The false below
    // turns off key repeat, so holding Escape acts once.
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    return escape >= 0 && ImGui::IsKeyPressed(escape, false);
}

// Applies to the next window begun, so it must be called right before that. The position is set
// each frame because the size can change; a width of 0 leaves the width to the content.
void centre_next(float content_width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (content_width > 0.0f) ImGui::SetNextWindowContentSize(ImVec2(content_width, 0.0f));
}

constexpr ImGuiWindowFlags modal_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// Asks before the draft is replaced. With an id in ui.pending_open a yes opens that report,
// without one it starts a new draft. It is called on each frame while ui.confirm_replace is set.
void replace_dialog(ReportsUi& ui, ReportFrame& frame) {
    if (!ImGui::IsPopupOpen(replace_dialog_id)) ImGui::OpenPopup(replace_dialog_id);
    centre_next(0.0f);
    if (!ImGui::BeginPopupModal(replace_dialog_id, nullptr, modal_flags)) return;
    if (frame.view) frame.view->window = replace_dialog_id;
    // Remembers where this dialog's widgets begin, so that they can be dropped below without
    // touching those recorded earlier.
    const std::size_t first_widget = frame.view ? frame.view->widgets.size() : 0;
    const bool thai = frame.thai;
    detail::label(replace_question.in(thai));
    bool done = false;
    if (detail::button(frame, replace_draft.in(thai))) {
        if (ui.ready()) {
            // Taking the id also clears it, so a later request for a new report does not open this
            // one again.
            const std::optional<std::string> id = std::exchange(ui.pending_open, std::nullopt);
            if (id) ui.open_report(*id);
            else ui.new_draft();
            ui.page = rp::ReportsPage::Write;
        }
        done = true;
    }
    ImGui::SameLine();
    if (detail::button(frame, keep_editing.in(thai))) {
        ui.pending_open.reset();
        done = true;
    }
    // Its hidden first frame lays the buttons out elsewhere.
    if (frame.view && (ImGui::GetCurrentWindow()->Hidden || ImGui::IsWindowAppearing()))
        frame.view->widgets.resize(first_widget);
    // Without clearing the flag the dialog would be opened again on the next frame.
    if (done) {
        ui.confirm_replace = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// The width keeps 64 pixels free within its bounds: 600 gives 536, 1280 is held to 760 and 280 is
// raised to 240.
float report_content_width(float screen_width) { return std::clamp(screen_width - 64.0f, 240.0f, 760.0f); }

void show(ReportsUi& ui, ReportFrame& frame) {
    // Runs before the test of ui.open, so the logic goes on while the window is closed.
    if (ui.ready()) {
        Repaint repaint(frame.host);
        ui.frame_logic(repaint);
    }
    // Stands in when the caller keeps no view, so the code below can use one freely. It dies with
    // this call, so frame.view must be null again on each way out.
    ReportView scratch;
    ReportView& view = frame.view ? *frame.view : scratch;
    if (!frame.view) frame.view = &scratch;
    view.widgets.clear();
    if (!ui.open) {
        view.layout.reset();
        view.body_content_height.reset();
        view.popup_was_open = false;
        if (frame.view == &scratch) frame.view = nullptr;
        return;
    }
    view.window = report_window_id;
    // Set by the combos while they draw. Its value is kept in popup_was_open at the end for the
    // next frame.
    view.popup_open = false;
    view.body_settling = false;
    ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 100.0f / 255.0f);
    // The toolkit's text field puts back its text on Escape; here Escape
    // closes the window, so the field lets go first and keeps what was typed.
    if (escape_pressed() && !ui.confirm_replace && !view.popup_was_open && ImGui::GetIO().WantTextInput)
        ImGui::ClearActiveID();
    Asked asked;
    if (!ImGui::IsPopupOpen(report_window_id)) ImGui::OpenPopup(report_window_id);
    centre_next(report_content_width(ImGui::GetMainViewport()->Size.x));
    if (ImGui::BeginPopupModal(report_window_id, nullptr, modal_flags)) {
        window_content(ui, frame, asked);
        // The widgets are reported only where they stay: not while the
        // window is placed or takes its content's size, nor while the body
        // grows to its own.
        if (!view.layout.step() || view.body_settling) view.widgets.clear();
        const bool topmost = !ui.confirm_replace;
        // The last frame counts too: the Escape or click that closes a list may find it gone
        // already, and must not close the window as well.
        const bool popup = view.popup_open || view.popup_was_open;
        if (topmost && !popup) {
            if (clicked_outside()) asked.close = true;
            if (escape_pressed() && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) asked.close = true;
        }
        if (asked.close) {
            ui.open = false;
            ImGui::CloseCurrentPopup();
        }
        if (asked.attachments) ui.pick_attachments = true;
        if (asked.replace) ui.confirm_replace = true;
        // Opening a report from the list takes the same confirmation as a new draft. The id waits
        // in pending_open until replace_dialog uses or drops it.
        if (asked.chosen) {
            ui.pending_open = std::move(asked.chosen);
            ui.confirm_replace = true;
        }
        // Drawn inside the report window so that it stacks above it.
        if (ui.confirm_replace && ui.open) replace_dialog(ui, frame);
        ImGui::EndPopup();
    } else {
        view.layout.reset();
    }
    view.popup_was_open = view.popup_open;
    if (frame.view == &scratch) frame.view = nullptr;
}

}  // namespace wavelark::qel_native_reports_ui
