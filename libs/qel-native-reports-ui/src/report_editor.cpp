/*
 * Draws the page where a report is written and turns report data into English or Thai display
 * text. show_report_editor hands the draft to section helpers, which edit it in place and raise
 * one shared flag when something changed. After the last of them the draft is saved if the flag is
 * set, and submitting and sharing come after that. Requests that need a dialog leave through two
 * bool references. Texts for history entries and messages come from constant tables with a general
 * wording as fallback.
 */
#include "wavelark/qel_native_reports_ui/report_editor.hpp"

#include <ctime>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "widgets.hpp"

namespace wavelark::qel_native_reports_ui {

namespace rp = qel_native_reports;
using detail::Text;

namespace {

// Indexed by the numeric value of rp::Status in status_name, so the rows must stand in the order
// of the enumerators.
constexpr Text status_texts[] = {
    {"Pending", "รอดำเนินการ"}, {"In progress", "กำลังดำเนินการ"}, {"Fixed", "แก้ไขแล้ว"}};
// Indexed by rp::BlockKind. block_rows also casts a row's position back to a BlockKind, so each
// row needs an enumerator with the same value.
constexpr Text kind_texts[] = {{"Heading", "หัวข้อ"}, {"Paragraph", "ข้อความ"}, {"Bullet", "รายการ"}};

constexpr Text support_updates{"The support team updates status. You can edit the report content.",
                               "สถานะเปลี่ยนโดยทีมดูแล คุณแก้ไขเนื้อหารายงานได้"};
constexpr Text history_heading{"Status history and responses", "ประวัติสถานะและคำตอบ"};
constexpr Text title_text{"Title", "หัวข้อ"};
constexpr Text describe{"Describe the problem, steps to reproduce, and expected result",
                        "อธิบายปัญหา ขั้นตอนที่ทำ และสิ่งที่ควรเกิดขึ้น"};
constexpr Text remove_block{"Remove block", "ลบส่วนนี้"};
constexpr Text add_block{"Add text block", "เพิ่มข้อความ"};
constexpr Text include_context{"Include OS and architecture (preview below)",
                               "แนบระบบปฏิบัติการและสถาปัตยกรรม (ดูตัวอย่างด้านล่าง)"};
constexpr Text only_sent{"Only app, version and your written content are sent. Logs, screenshots and project files "
                         "are never attached automatically.",
                         "ส่งเฉพาะแอป รุ่น และเนื้อหาที่คุณเขียน ไม่มีการแนบล็อก ภาพหน้าจอ หรือไฟล์งานอัตโนมัติ"};
constexpr Text remove_text{"Remove", "นำออก"};
constexpr Text choose_attachments{"Choose attachments…", "เลือกไฟล์แนบ…"};
constexpr Text attachment_limits{"Up to 10 files, 20 MiB each, 50 MiB total. Uploaded only when you submit.",
                                 "สูงสุด 10 ไฟล์ ไฟล์ละ 20 MiB รวม 50 MiB ส่งเมื่อกดส่งรายงานเท่านั้น"};
constexpr Text submit_text{"Submit report", "ส่งรายงาน"};
constexpr Text save_edits{"Save edits and upload attachments", "บันทึกการแก้ไขและส่งไฟล์แนบ"};
constexpr Text new_report{"New report", "รายงานใหม่"};
constexpr Text private_text{
    "Reports are private. Create a link only when you want other people or ChatGPT to read it.",
    "รายงานเป็นส่วนตัว สร้างลิงก์เมื่อคุณต้องการให้ผู้อื่นหรือ ChatGPT อ่าน"};
constexpr Text create_link{"Create read-only link", "สร้างลิงก์สำหรับอ่าน"};
constexpr Text copy_link{"Copy read-only link", "คัดลอกลิงก์สำหรับอ่าน"};
constexpr Text revoke_link{"Revoke link", "ยกเลิกลิงก์"};
constexpr Text edit_in_browser{"Edit in browser", "เปิดแก้ไขในเบราว์เซอร์"};
constexpr Text anyone_with_link{"Anyone with the link can read the report and attachments, but cannot edit.",
                                "ผู้ที่มีลิงก์อ่านรายงานและไฟล์แนบได้ แต่แก้ไขไม่ได้"};
constexpr Text time_unavailable{"Time unavailable", "ไม่ทราบเวลา"};

struct HistoryRow {
    std::string_view type;
    Text label;
};
constexpr HistoryRow history_rows[] = {
    {"created", {"Report created", "สร้างรายงาน"}},
    {"edited", {"Report edited", "แก้ไขรายงาน"}},
    {"status_changed", {"Status updated", "เปลี่ยนสถานะ"}},
    {"attachment_added", {"Attachment added", "เพิ่มไฟล์แนบ"}},
    {"attachment_removed", {"Attachment removed", "นำไฟล์แนบออก"}},
    {"shared", {"Read-only link created", "สร้างลิงก์สำหรับอ่าน"}},
    {"sharing_revoked", {"Read-only link revoked", "ยกเลิกลิงก์สำหรับอ่าน"}},
};
constexpr Text other_history{"Report updated", "อัปเดตรายงาน"};

struct MessageRow {
    std::string_view en;
    const char* th;
};
constexpr const char* too_long_th = "ข้อความรายงานยาวเกินกำหนด กรุณาลดเนื้อหา";
constexpr const char* file_size_th = "กรุณาเลือกไฟล์ขนาดไม่เกิน 20 MiB";
constexpr const char* file_count_th = "ไฟล์แนบเกินกำหนด สูงสุด 10 ไฟล์ รวม 50 MiB";
constexpr const char* changed_file_th = "ไฟล์แนบเปลี่ยนไป กรุณานำออกแล้วเลือกใหม่";
// The first column must match the first line of the English message byte for byte, including the
// long dash in "1–160". Rewording a message elsewhere but not here leaves the Thai reader with
// message_fallback_th.
constexpr MessageRow message_rows[] = {
    {"Report text exceeds 64 KiB", too_long_th},
    {"Report document exceeds its block limit", too_long_th},
    {"An attachment exceeds 20 MiB", file_size_th},
    {"Choose a nonempty regular file no larger than 20 MiB", file_size_th},
    {"At most 10 attachments are allowed", file_count_th},
    {"Attachments exceed 50 MiB in total", file_count_th},
    {"Attachment count or total size exceeds the limit", file_count_th},
    {"Describe the problem before submitting", "กรุณาอธิบายปัญหาก่อนส่ง"},
    {"A title of 1–160 characters is required", "กรุณาระบุหัวข้อ 1–160 ตัวอักษร"},
    {"Save your report edits before changing its shared link", "กรุณาบันทึกการแก้ไขก่อนเปลี่ยนลิงก์สำหรับอ่าน"},
    {"Selected attachment changed while reading; choose it again", changed_file_th},
    {"Selected attachment changed or exceeds 20 MiB; choose it again", changed_file_th},
    {"Could not reach the reporting server. Your local draft is retained.",
     "เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ ฉบับร่างยังอยู่ในเครื่อง กดส่งอีกครั้งเมื่อต่ออินเทอร์เน็ตได้"},
    {"This report changed on the server. Refresh it before saving your edits.",
     "รายงานถูกแก้ไขบนเซิร์ฟเวอร์แล้ว กรุณาโหลดล่าสุดก่อนบันทึก"},
    {rp::chooser_unreadable_text, "ไม่ได้แนบไฟล์ใด: อ่านคำตอบของหน้าต่างเลือกไฟล์ไม่ได้"},
    {rp::chooser_relative_text, "ไม่ได้แนบไฟล์ใด: หน้าต่างเลือกไฟล์ให้เส้นทางที่ไม่ใช่เส้นทางเต็ม"},
    {rp::chooser_not_a_file_text, "ไม่ได้แนบไฟล์ใด: หน้าต่างเลือกไฟล์ให้เส้นทางที่ไม่ใช่ไฟล์ที่มีอยู่"},
};
constexpr const char* message_fallback_th = "ดำเนินการไม่สำเร็จ ฉบับร่างยังอยู่ในเครื่อง";

// ---- RFC 3339 ----

std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n) {
    // Running past the end gives none, so the caller can ask for fields before checking the
    // length. In "2024-05-01", at 5 and n 2 give 5.
    if (at + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted first to round down: -1
    // gives (-1 - 399) / 400 = -1, not 0. This keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Days since 1 March: the month becomes 0 for March up to 11 for February, and (153 * month +
    // 2) / 5 gives the days before it. April gives 155 / 5 = 31, the length of March.
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 moves the zero point from 0000-03-01 to 1970-01-01.
    // For 1970-01-01 itself era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The month must already be within 1 to 12, because it indexes the table unchecked.
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Seconds since 1970 (UTC) of an RFC 3339 date-time, none when malformed.
std::optional<long long> parse_rfc3339(std::string_view s) {
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    // The 19 characters up to the seconds need at least a zone after them. The length test also
    // keeps the reads of s[4] to s[19] below in bounds.
    if (!y || !mo || !d || !h || !mi || !se || s.size() < 20) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    // The month is tested before days_in_month uses it, and || stops at the first failure. Second
    // 60 is let through for leap seconds.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    std::size_t at = 19;
    // A fraction of any length is skipped without affecting the result, but a dot with no digit
    // after it is malformed.
    if (s[at] == '.') {
        ++at;
        const std::size_t begin = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == begin) return std::nullopt;
    }
    long long offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        // The offset has the form +07:00, which becomes 25200 seconds. It is subtracted at the
        // end, so 07:00 at +07:00 is 00:00 UTC.
        const auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (*oh * 60LL + *om) * 60LL * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    // A leap second is counted as second 59, so 23:59:60 does not spill into the next day.
    const long long seconds = days_from_civil(*y, *mo, *d) * 86400LL + *h * 3600LL + *mi * 60LL + std::min(*se, 59);
    return seconds - offset;
}

std::string size_text(std::uint64_t size) { return fmt::format(" ({} bytes)", size); }

// Removals and additions are applied after the loop, so that indexes stay valid while rows are
// drawn. changed is raised but never cleared, since other sections share it.
void block_rows(ReportsUi& ui, ReportFrame& frame, bool& changed) {
    const bool thai = frame.thai;
    auto& document = ui.draft.document;
    std::optional<std::size_t> remove;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < document.size(); ++i) {
        rp::Block& block = document[i];
        const int rows = block.kind == rp::BlockKind::heading ? 1 : 3;
        // A row out of view only keeps its place: a long draft costs what is shown.
        const float field = static_cast<float>(rows) * ImGui::GetTextLineHeight() + 2.0f * style.FramePadding.y;
        // This has to match what a drawn row takes up: the combo line, one spacing and the text
        // field. A difference would make the page height jump while scrolling.
        const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight() + style.ItemSpacing.y + field);
        if (!ImGui::IsRectVisible(size)) {
            ImGui::Dummy(size);
            continue;
        }
        ImGui::PushID(static_cast<int>(i));
        const auto kind = static_cast<std::size_t>(block.kind);
        const std::string combo_label = fmt::format("block {} kind", i + 1);
        if (ImGui::BeginCombo("##block-kind", kind_texts[kind].in(thai))) {
            // Tells show that a list is open, so that Escape or a click outside is left to the
            // list and does not close the report window.
            if (frame.view) frame.view->popup_open = true;
            for (std::size_t k = 0; k < std::size(kind_texts); ++k) {
                if (ImGui::Selectable(kind_texts[k].in(thai), k == kind) && k != kind) {
                    block.kind = static_cast<rp::BlockKind>(k);
                    changed = true;
                }
            }
            ImGui::EndCombo();
        }
        detail::record(frame, "combo", combo_label);
        ImGui::SameLine();
        if (detail::button(frame, remove_block.in(thai))) remove = i;
        if (detail::text_field(frame, "##block", fmt::format("block {}", i + 1), block.text, block_text_limit, rows))
            changed = true;
        ImGui::PopID();
    }
    if (remove && *remove < document.size()) {
        document.erase(document.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    if (document.size() < block_count_limit && detail::button(frame, add_block.in(thai))) {
        document.push_back({rp::BlockKind::paragraph, ""});
        changed = true;
    }
}

// Ticking the box stores the frame's platform and system strings in the draft, and clearing it
// drops them. Once a report or a pending create exists the choice is fixed, but the values stay
// visible.
void context_box(ReportsUi& ui, ReportFrame& frame, bool& changed) {
    rp::Draft& draft = ui.draft;
    const bool locked = draft.report.has_value() || draft.pending_create.has_value();
    bool checked = draft.context.has_value();
    ImGui::BeginDisabled(locked);
    const bool toggled = detail::checkbox(frame, include_context.in(frame.thai), &checked);
    ImGui::EndDisabled();
    if (toggled && !locked) {
        if (checked) draft.context = rp::Context{std::string(frame.platform), std::string(frame.os)};
        else draft.context.reset();
        changed = true;
    }
    if (draft.context)
        detail::label(fmt::format("OS: {} · Platform: {}", draft.context->os.value_or(""),
                                  draft.context->platform.value_or("")));
}

// Attachments already in the report get a tick and no button; local choices can be removed.
// Erasing waits until after the loop because c refers into the vector.
void attachment_rows(ReportsUi& ui, ReportFrame& frame, bool& changed) {
    rp::Draft& draft = ui.draft;
    if (draft.report)
        for (const rp::Attachment& a : draft.report->attachments)
            detail::label(fmt::format("✓ {}{}", a.name, size_text(a.size)));
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < draft.attachments.size(); ++i) {
        const rp::Choice& c = draft.attachments[i];
        ImGui::PushID(static_cast<int>(i));
        const std::string line = c.name + size_text(c.size);
        detail::WrapRow row;
        row.next(ImGui::CalcTextSize(line.c_str()).x);
        ImGui::TextUnformatted(line.c_str());
        row.next_button(remove_text.in(frame.thai));
        if (detail::button(frame, remove_text.in(frame.thai))) remove = i;
        ImGui::PopID();
    }
    if (remove && *remove < draft.attachments.size()) {
        draft.attachments.erase(draft.attachments.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
}

void share_section(ReportsUi& ui, ReportFrame& frame) {
    const bool thai = frame.thai;
    // Read once: a button below may replace the report within this frame.
    const std::optional<std::string> view_url = ui.draft.report->view_url;
    ImGui::Separator();
    detail::label(private_text.in(thai));
    detail::WrapRow row;
    if (!view_url) {
        row.next_button(create_link.in(thai));
        if (detail::button(frame, create_link.in(thai))) ui.set_report_sharing(true);
    } else {
        row.next_button(copy_link.in(thai));
        if (detail::button(frame, copy_link.in(thai))) frame.host.set_clipboard(*view_url);
        row.next_button(revoke_link.in(thai));
        if (detail::button(frame, revoke_link.in(thai))) ui.set_report_sharing(false);
    }
    row.next_button(edit_in_browser.in(thai));
    if (detail::button(frame, edit_in_browser.in(thai))) {
        auto link = ui.browser_link();
        if (link) frame.host.open_url(*link);
        else ui.message = link.error();
    }
    if (view_url) detail::label(anyone_with_link.in(thai));
}

}  // namespace

// The index is not checked, so the status must have a row. list_page_body passes data() to ImGui,
// so the view must cover a whole null-terminated text.
std::string_view status_name(rp::Status status, bool thai) {
    return status_texts[static_cast<std::size_t>(status)].in(thai);
}

// Shows the time in the device's own zone. At UTC+07:00, "2024-05-01T00:30:00Z" gives "01/05/2024
// 07:30 (UTC+07:00)". A malformed time and a failed conversion both give time_unavailable.
std::string report_time_text(std::string_view at, bool thai) {
    const auto seconds = parse_rfc3339(at);
    if (!seconds) return time_unavailable.in(thai);
    const std::time_t t = static_cast<std::time_t>(*seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return time_unavailable.in(thai);
    const long offset = local.tm_gmtoff;
    // The sign is printed apart, since an offset under one hour would lose it in the hours. -12600
    // seconds gives '-', 3 hours and 1800 / 60 = 30 minutes: UTC-03:30.
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02} (UTC{}{:02}:{:02})", local.tm_mday, local.tm_mon + 1,
                       local.tm_year + 1900, local.tm_hour, local.tm_min, offset < 0 ? '-' : '+', magnitude / 3600,
                       magnitude % 3600 / 60);
}

// Builds a line such as "01/05/2024 07:30 (UTC+07:00) · Status updated — Fixed"; the part after
// the dash is left out when the entry has no status.
std::string history_line_text(const rp::History& entry, bool thai) {
    const char* label = other_history.in(thai);
    for (const HistoryRow& row : history_rows)
        if (row.type == entry.type) label = row.label.in(thai);
    std::string line = fmt::format("{} · {}", report_time_text(entry.at, thai), label);
    if (entry.status) line += fmt::format(" — {}", status_name(*entry.status, thai));
    return line;
}

std::string localized_report_message(std::string_view message, bool thai) {
    if (!thai) return std::string(message);
    // A message may name a path on a line of its own after its text.
    const std::string_view head = message.substr(0, message.find('\n'));
    const char* text = message_fallback_th;
    for (const MessageRow& row : message_rows)
        if (row.en == head) text = row.th;
    // The English message follows the Thai text in full, so a path or an unlisted error is not
    // lost behind the fallback wording.
    return fmt::format("{}\n{}", text, message);
}

// Handles its buttons at once, apart from the two requests handed back. Those flags are set to
// true but never to false here, so the caller must start them as false.
void show_report_editor(bool enabled, ReportsUi& ui, bool& attachments_asked, bool& replace_asked,
                        ReportFrame& frame) {
    const bool thai = frame.thai;
    rp::Draft& draft = ui.draft;
    bool changed = false;
    ImGui::BeginDisabled(!enabled);

    if (draft.report) {
        const rp::Report& report = *draft.report;
        detail::label(fmt::format("{} · {}", report.id, status_name(report.status, thai)));
        detail::label(support_updates.in(thai));
        if (ImGui::CollapsingHeader(history_heading.in(thai))) {
            ImGui::Indent();
            for (auto it = report.history.rbegin(); it != report.history.rend(); ++it) {
                detail::label(history_line_text(*it, thai));
                if (it->note) detail::label(*it->note);
            }
            ImGui::Unindent();
        }
    }

    ImGui::TextUnformatted(title_text.in(thai));
    if (detail::text_field(frame, "##title", title_text.in(thai), draft.title, title_limit, 0)) changed = true;
    detail::label(describe.in(thai));
    block_rows(ui, frame, changed);
    context_box(ui, frame, changed);
    detail::label(only_sent.in(thai));
    ImGui::Separator();
    attachment_rows(ui, frame, changed);
    if (detail::button(frame, choose_attachments.in(thai))) attachments_asked = true;
    detail::label(attachment_limits.in(thai));

    // The one save of the page, and only in a frame with a change.
    if (changed) ui.save_draft();

    detail::WrapRow row;
    const char* submit = (draft.report ? save_edits : submit_text).in(thai);
    row.next_button(submit);
    // Stands after the save, so typing from this same frame has gone through save_draft before the
    // submit.
    if (detail::button(frame, submit, ui.service != nullptr)) ui.submit_report_or_keep_draft();
    row.next_button(new_report.in(thai));
    // Nothing is discarded here: show turns the request into a confirmation first.
    if (detail::button(frame, new_report.in(thai))) replace_asked = true;

    if (ui.draft.report) share_section(ui, frame);
    ImGui::EndDisabled();
}

}  // namespace wavelark::qel_native_reports_ui
