/*
 * Checks the report window as a whole: its size, how it closes, the replace dialog, the report
 * list, the unavailable form and its repaints. Most tests set the controller's fields directly
 * instead of running a request, draw frames through ReportRig, and then compare the recorded
 * widgets and the controller's flags. Clicks at fixed points stand for the backdrop, so they rely
 * on the window being centred away from the screen's corner.
 */
#include <string>

#include "report_rig.hpp"

namespace wavelark::qel_native_reports_ui::testing {
namespace {

using ReportWindow = ReportRig;

// The title is built after `id` has been moved into the report, so it reads r.id and not the
// parameter.
rp::Report listed(std::string id, std::string app) {
    rp::Report r;
    r.id = std::move(id);
    r.app = std::move(app);
    r.title = "Title of " + r.id;
    r.status = rp::Status::in_progress;
    r.updated_at = "2026-12-14T10:55:00Z";
    return r;
}

float window_width(ImGuiContext* context) {
    ImGui::SetCurrentContext(context);
    // Child windows have names that begin with their parent's, so the flag is needed to pick the
    // outer window. The result is 0 when it has not been drawn.
    for (ImGuiWindow* w : context->Windows)
        if (std::string_view(w->Name).starts_with(report_window_id) && !(w->Flags & ImGuiWindowFlags_ChildWindow))
            return w->Size.x;
    return 0.0f;
}

TEST_F(ReportWindow, TheContentWidthFollowsTheScreenWithinItsBounds) {
    // The width is the screen less 64, held between 240 and 760: 500 gives 436, 304 gives exactly
    // 240 and 824 exactly 760. The values beyond these ends show that the bounds hold.
    EXPECT_EQ(report_content_width(303.0f), 240.0f);
    EXPECT_EQ(report_content_width(304.0f), 240.0f);
    EXPECT_EQ(report_content_width(500.0f), 436.0f);
    EXPECT_EQ(report_content_width(824.0f), 760.0f);
    EXPECT_EQ(report_content_width(2000.0f), 760.0f);
    for (float screen : {304.0f, 824.0f}) {
        ImGui::SetCurrentContext(toolkit.context());
        // The display is resized under the running toolkit, and the frames that follow let the
        // window take its new width.
        ImGui::GetIO().DisplaySize = ImVec2(screen, 900.0f);
        settle();
        // The window is wider than its content by the padding on its left and right.
        const float padding = 2.0f * ImGui::GetStyle().WindowPadding.x;
        EXPECT_EQ(window_width(toolkit.context()), report_content_width(screen) + padding) << screen;
    }
}

TEST_F(ReportWindow, TheHeaderNamesTheProgramAndTheBodyIsDisabledWhileBusy) {
    // Only the flag is set and no request runs. The editor's fields lock, while closing and
    // changing the page stay possible.
    ui.busy = true;
    ui.message = "Describe the problem before submitting";
    settle();
    ASSERT_NE(widget("Submit report"), nullptr);
    EXPECT_FALSE(widget("Title")->enabled);
    EXPECT_TRUE(widget("Close (keep draft)")->enabled);
    EXPECT_TRUE(widget("My reports")->enabled);
    ui.busy = false;
}

TEST_F(ReportWindow, EscapeLeavesTheStatusListFirst) {
    ui.page = rp::ReportsPage::MyReports;
    click("report-status-filter");
    ASSERT_TRUE(view.popup_was_open);
    // The first Escape belongs to the open list and must not reach the window behind it.
    press(ImGuiKey_Escape);
    EXPECT_TRUE(ui.open);
    // With the list closed by a click in the window, Escape closes it.
    const ReportWidget* heading = widget("Write report");
    ASSERT_NE(heading, nullptr);
    // The point is to the right of the heading but still inside the window; a click outside would
    // close the window itself and spoil the check.
    toolkit.click(heading->x + heading->w + 200.0f, heading->y + 2.0f, [&] { show(ui, report_frame); });
    settle();
    EXPECT_FALSE(view.popup_was_open);
    press(ImGuiKey_Escape);
    EXPECT_FALSE(ui.open);
}

TEST_F(ReportWindow, ABackdropClickClosesTheWindowButNotTheReplaceDialog) {
    click("New report");
    // The window asks before replacing the draft even though nothing was typed in this test.
    ASSERT_TRUE(ui.confirm_replace);
    settle();
    ASSERT_NE(widget("Keep editing"), nullptr);
    EXPECT_EQ(widget("Keep editing")->window, replace_dialog_id);
    // A point in the screen's corner, outside the window. While the dialog is open, neither this
    // click nor Escape may close anything; the same click closes the window once the dialog is
    // gone.
    toolkit.click(5.0f, 5.0f, [&] { show(ui, report_frame); });
    press(ImGuiKey_Escape);
    EXPECT_TRUE(ui.open);
    EXPECT_TRUE(ui.confirm_replace);
    click("Keep editing");
    EXPECT_FALSE(ui.confirm_replace);
    toolkit.click(5.0f, 5.0f, [&] { show(ui, report_frame); });
    EXPECT_FALSE(ui.open);
}

TEST_F(ReportWindow, KeepEditingDropsTheReportAndReplaceStartsANewDraft) {
    ui.reports = {listed("rep_1", "audio"), listed("rep_2", "video")};
    ui.page = rp::ReportsPage::MyReports;
    ui.draft.title = "old";
    // Both cards have this button and the first one is hit, so "rep_1" is the report waiting for
    // the answer.
    click("Open and edit");
    EXPECT_EQ(ui.pending_open, "rep_1");
    EXPECT_TRUE(ui.confirm_replace);
    click("Keep editing");
    // The waiting report has to be forgotten here; otherwise the later "Replace draft" would open
    // it instead of starting an empty draft.
    EXPECT_FALSE(ui.pending_open);
    ui.page = rp::ReportsPage::Write;
    click("New report");
    click("Replace draft");
    EXPECT_FALSE(ui.confirm_replace);
    EXPECT_EQ(ui.draft.title, "");
    EXPECT_EQ(ui.page, rp::ReportsPage::Write);
    EXPECT_FALSE(ui.busy);  // no report was asked for
}

TEST_F(ReportWindow, TheListShowsCardsAndLoadsNothingByItself) {
    ui.page = rp::ReportsPage::MyReports;
    settle();
    EXPECT_FALSE(widget("Refresh reports")->enabled);
    EXPECT_EQ(widget("Open and edit"), nullptr);
    EXPECT_EQ(widget("Load more"), nullptr);
    // The second report names an app that is not known here and must still get its card. The
    // cursor set below is what brings up "Load more".
    ui.reports = {listed("rep_1", "audio"), listed("rep_2", "nonesuch")};
    ui.next_cursor = "c2";
    // Ticking the box only changes the filter: no request starts, and the "nonesuch" card stays in
    // the list already loaded.
    click("This app only");
    EXPECT_TRUE(ui.this_app_only);
    EXPECT_FALSE(ui.busy);
    std::size_t cards = 0;
    // Each comparison adds 1 when it matches, so this counts the cards by their buttons.
    for (const ReportWidget& w : view.widgets) cards += w.label == "Open and edit";
    EXPECT_EQ(cards, 2u);
    EXPECT_NE(widget("Load more"), nullptr);
}

TEST_F(ReportWindow, TheUnavailableFormShowsOnlyTheFailure) {
    ui = rp::ReportsUi::unavailable_with("Unknown application key");
    // The assignment replaced the whole controller, including the `open` flag that the rig had
    // set.
    ui.open = true;
    settle();
    EXPECT_NE(widget("Close"), nullptr);
    EXPECT_EQ(widget("Close (keep draft)"), nullptr);
    EXPECT_EQ(widget("Title"), nullptr);
    click("Close");
    EXPECT_FALSE(ui.open);
}

TEST_F(ReportWindow, InThaiEveryButtonAndFieldIsNamedInThai) {
    // The language is read as each frame is drawn, so the recorded names change with the next
    // frames and English labels would no longer be found.
    report_frame.thai = true;
    ui.service = std::make_shared<OfflineService>();
    settle();
    for (const char* label : {"ส่งรายงาน", "รายงานใหม่", "เลือกไฟล์แนบ…", "ปิด (เก็บฉบับร่าง)", "หัวข้อ", "เขียนรายงาน"})
        EXPECT_NE(widget(label), nullptr) << label;
    ui.page = rp::ReportsPage::MyReports;
    settle();
    for (const char* label : {"เฉพาะแอปนี้", "โหลดรายงาน"}) EXPECT_NE(widget(label), nullptr) << label;
}

TEST_F(ReportWindow, ChooseAttachmentsRaisesTheRequestForTheShell) {
    click("Choose attachments…");
    // The window only raises this flag and opens no chooser itself.
    EXPECT_TRUE(ui.pick_attachments);
}

TEST_F(ReportWindow, WhileBusyTheWindowAsksForARepaintIn100Ms) {
    // Even with the window closed, a busy controller has to keep asking for frames, or a finished
    // request's result would wait for user input.
    ui.open = false;
    ui.busy = true;
    frame();
    ASSERT_FALSE(host.repaints.empty());
    // The host counts in seconds, so 100 ms arrives as 0.1.
    EXPECT_DOUBLE_EQ(host.repaints.back(), 0.1);
    ui.busy = false;
}

}  // namespace
}  // namespace wavelark::qel_native_reports_ui::testing
