/*
 * Drives the report editor with simulated clicks and typing, then checks the draft, the recorded
 * widgets and what the host was asked to do. Tests put a state straight into ui.draft and draw
 * frames before they look widgets up by label, as the records show only what was last drawn. The
 * ReportTexts tests need no window: they compare history lines, times and translated messages with
 * exact strings. The two that format times set the process's time zone first, because the results
 * depend on it.
 */
#include <stdlib.h>
#include <time.h>

#include <string>

#include "report_rig.hpp"
#include "wavelark/qel_native_reports_ui/report_editor.hpp"

namespace wavelark::qel_native_reports_ui::testing {
namespace {

using ReportEditor = ReportRig;

// A report as the service would return it after submission; only the view address differs between
// the tests that use it.
rp::Report submitted_report(std::optional<std::string> view_url) {
    rp::Report r;
    r.id = "rep_1";
    r.app = "audio";
    r.title = "Crash";
    r.document = {{rp::BlockKind::paragraph, "It crashed"}};
    r.view_url = std::move(view_url);
    return r;
}

// Each letter is one character but three bytes in UTF-8, so a limit that counted bytes would show
// up as a much shorter text.
std::string thai_letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "ก";
    return s;
}

TEST_F(ReportEditor, The256thBlockHidesAddAndTheRemovingFrameShowsItAgain) {
    // One block short of the limit, so a single click reaches it. The body is scrolled down first
    // because the click needs the button on screen.
    ui.draft.document.assign(255, rp::Block{rp::BlockKind::paragraph, "x"});
    settle();
    scroll_body(1.0f);
    click("Add text block");
    EXPECT_EQ(ui.draft.document.size(), 256u);
    // The click's own frame had already drawn the button, so it takes one more frame to see it
    // gone.
    frame();
    EXPECT_EQ(widget("Add text block"), nullptr);
    EXPECT_NE(widget("block 256"), nullptr);

    // A text of its own marks the first block: once it is removed, "x" moves into its place. The
    // lookup returns the first "Remove block", which belongs to this block.
    ui.draft.document[0].text = "first";
    scroll_body(0.0f);
    click("Remove block");
    // The click's own frame removed the block and drew the button again.
    ASSERT_EQ(ui.draft.document.size(), 255u);
    EXPECT_EQ(ui.draft.document[0].text, "x");
    EXPECT_NE(widget("Add text block"), nullptr);
}

TEST_F(ReportEditor, ChoosingTheCurrentKindSavesNothing) {
    click("block 1 kind");
    ASSERT_TRUE(view.popup_was_open);
    // The list under the combo box: Heading, Paragraph, Bullet.
    const ReportWidget* combo = widget("block 1 kind");
    ASSERT_NE(combo, nullptr);
    // The entries are hit by position: 1.5 rows down is the middle of the second entry, Paragraph,
    // and 0.5 the middle of the first, Heading.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    const float x = combo->x + 20.0f, list_top = combo->y + combo->h + 8.0f;
    toolkit.click(x, list_top + row * 1.5f, [&] { show(ui, report_frame); });
    EXPECT_EQ(ui.draft.document[0].kind, rp::BlockKind::paragraph);
    // Must be checked before the heading is chosen, since that choice writes the draft file and
    // the file then stays.
    EXPECT_FALSE(draft_saved());

    click("block 1 kind");
    // Reuses the place measured at the first opening, which holds as long as the combo box has not
    // moved.
    toolkit.click(x, list_top + row * 0.5f, [&] { show(ui, report_frame); });
    EXPECT_EQ(ui.draft.document[0].kind, rp::BlockKind::heading);
    EXPECT_TRUE(draft_saved());
}

TEST_F(ReportEditor, TheTitleRefusesThe161stThaiCharacter) {
    click("Title");
    type(thai_letters(150).c_str());
    // 150 and 11 make 161, one over the limit, so only the last letter of the second input is cut.
    type(thai_letters(11).c_str());
    EXPECT_EQ(ui.draft.title, thai_letters(160));
    // A different letter, so that replacing the last character would be noticed as well as adding
    // one.
    type("ข");
    EXPECT_EQ(ui.draft.title, thai_letters(160));
    EXPECT_TRUE(draft_saved());
}

TEST_F(ReportEditor, TheContextBoxWritesThePlatformAndLocksWithAPendingCreation) {
    click("Include OS and architecture (preview below)");
    ASSERT_TRUE(ui.draft.context);
    // Both values come from the rig's ReportFrame, not from the machine running the test.
    EXPECT_EQ(ui.draft.context->os, "linux");
    EXPECT_EQ(ui.draft.context->platform, "x86_64");

    // An empty creation is enough: that one is pending is what locks the box.
    ui.draft.pending_create = rp::Create{};
    settle();
    const ReportWidget* box = widget("Include OS and architecture (preview below)");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->enabled);
    // The click lands on the disabled box and must leave the context in place.
    click("Include OS and architecture (preview below)");
    EXPECT_TRUE(ui.draft.context);
}

TEST_F(ReportEditor, WithoutAViewAddressTheShareRowOffersALink) {
    ui.draft.report = submitted_report(std::nullopt);
    settle();
    EXPECT_NE(widget("Create read-only link"), nullptr);
    EXPECT_EQ(widget("Copy read-only link"), nullptr);
    EXPECT_NE(widget("Save edits and upload attachments"), nullptr);
    // No profile on this device: the error takes the message's place.
    click("Edit in browser");
    EXPECT_EQ(ui.message, "No reporting profile exists on this device");
    EXPECT_TRUE(host.urls.empty());
}

TEST_F(ReportEditor, WithAViewAddressTheLinkIsCopiedThroughTheHost) {
    // With an address present the row swaps its offer: copy and revoke instead of create.
    ui.draft.report = submitted_report("https://reports.test/view/rep_1");
    settle();
    EXPECT_EQ(widget("Create read-only link"), nullptr);
    EXPECT_NE(widget("Revoke link"), nullptr);
    click("Copy read-only link");
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0], "https://reports.test/view/rep_1");
}

TEST_F(ReportEditor, SubmitIsEnabledOnlyWithAService) {
    settle();
    ASSERT_NE(widget("Submit report"), nullptr);
    // The rig creates its controller without a service address, so there is no service until the
    // test sets one.
    EXPECT_FALSE(widget("Submit report")->enabled);
    ui.service = std::make_shared<OfflineService>();
    settle();
    EXPECT_TRUE(widget("Submit report")->enabled);
}

TEST(ReportTexts, HistoryLinesNameTheirTypeAndStatus) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        const char* type;
        std::optional<rp::Status> status;
        bool thai;
        const char* line;
    } cases[] = {
        {"created", std::nullopt, false, "14/12/2026 10:55 (UTC+00:00) · Report created"},
        {"status_changed", rp::Status::fixed, false, "14/12/2026 10:55 (UTC+00:00) · Status updated — Fixed"},
        {"sharing_revoked", std::nullopt, true, "14/12/2026 10:55 (UTC+00:00) · ยกเลิกลิงก์สำหรับอ่าน"},
        // Compared exactly: another case or length is an update.
        {"Created", std::nullopt, false, "14/12/2026 10:55 (UTC+00:00) · Report updated"},
        {"created ", std::nullopt, true, "14/12/2026 10:55 (UTC+00:00) · อัปเดตรายงาน"},
    };
    for (const Case& c : cases) {
        // Every case has the same time and the same "support" value; the latter does not appear in
        // any expected line. A status, where given, follows the text after a dash.
        rp::History h{"2026-12-14T10:55:00Z", c.type, "support", c.status, std::nullopt};
        EXPECT_EQ(history_line_text(h, c.thai), c.line) << c.type;
    }
}

// In a POSIX TZ string the sign is reversed: "-7" means seven hours ahead of UTC. The zone is set
// back to UTC at the end so that later tests do not inherit it.
TEST(ReportTexts, TimesShowInTheLocalZone) {
    ::setenv("TZ", "<+07>-7", 1);
    ::tzset();
    EXPECT_EQ(report_time_text("2026-12-14T10:55:00Z", false), "14/12/2026 17:55 (UTC+07:00)");
    // 05:25 at -05:30 is 10:55 UTC, which is 17:55 at +07:00. Seconds and their fraction are read
    // but not shown.
    EXPECT_EQ(report_time_text("2026-12-14T05:25:30.250-05:30", true), "14/12/2026 17:55 (UTC+07:00)");
    // In order: empty, no time, no offset, a day that does not exist, hour 24, an offset without
    // its colon, and a trailing space. Each must give the fallback text rather than a corrected
    // time.
    for (const char* bad : {"", "2026-12-14", "2026-12-14T10:55:00", "2026-02-30T10:55:00Z", "2026-12-14T24:00:00Z",
                            "2026-12-14T10:55:00+0700", "2026-12-14T10:55:00Z "})
        EXPECT_EQ(report_time_text(bad, false), "Time unavailable") << bad;
    EXPECT_EQ(report_time_text("soon", true), "ไม่ทราบเวลา");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(ReportTexts, ThaiMessagesKeepTheEnglishBelow) {
    EXPECT_EQ(localized_report_message("Describe the problem before submitting", false),
              "Describe the problem before submitting");
    // The Thai line comes first and the English message follows unchanged. A message without a
    // translation gets a general Thai line in the same form.
    EXPECT_EQ(localized_report_message("Describe the problem before submitting", true),
              "กรุณาอธิบายปัญหาก่อนส่ง\nDescribe the problem before submitting");
    // A full stop more is another message.
    EXPECT_EQ(localized_report_message("Describe the problem before submitting.", true),
              "ดำเนินการไม่สำเร็จ ฉบับร่างยังอยู่ในเครื่อง\nDescribe the problem before submitting.");
    EXPECT_EQ(localized_report_message("At most 10 attachments are allowed", true),
              "ไฟล์แนบเกินกำหนด สูงสุด 10 ไฟล์ รวม 50 MiB\nAt most 10 attachments are allowed");
    // A message naming a path on its second line is found by its first.
    const std::string refused = std::string(qel_native_reports::chooser_relative_text) + "\nnotes.txt";
    EXPECT_EQ(localized_report_message(refused, true),
              "ไม่ได้แนบไฟล์ใด: หน้าต่างเลือกไฟล์ให้เส้นทางที่ไม่ใช่เส้นทางเต็ม\n" + refused);
    // Starting with the general failure line would mean that the text has no translation of its
    // own.
    for (std::string_view m : {qel_native_reports::chooser_unreadable_text, qel_native_reports::chooser_not_a_file_text})
        EXPECT_FALSE(localized_report_message(m, true).starts_with("ดำเนินการไม่สำเร็จ")) << m;
}

}  // namespace
}  // namespace wavelark::qel_native_reports_ui::testing
