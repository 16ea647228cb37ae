/*
 * Ties the problem-report window to the application's menu, frame loop and file dialogs.
 * install_report_menu builds the ReportsUi state and registers two entries whose ids come back as
 * strings in the host queue. report_frame_step drains those ids, updates the state and may hold
 * back a close, while report_window_step draws the same state and carries an attachment chooser
 * across frames. The update and assistant functions take their own ids and leave the others
 * queued. The rest gives JSON snapshots of the state and wipes a secret buffer.
 */
#include "wavelark/shell/report_glue.hpp"

#include <algorithm>
#include <array>

#include "wavelark/base/log.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {

namespace rp = qel_native_reports;
namespace fs = std::filesystem;

namespace {

// Removes the requests listed in ids and returns the code of the last one; the others keep their
// order. A queue of my_reports, other, report_problem shrinks to other and yields report_problem.
// With no match the result is Code{}, so the enum's zero value has to mean that nothing was asked.
template <class Code, std::size_t N>
Code take_last(std::vector<std::string>& requests, const std::array<std::pair<std::string_view, Code>, N>& ids) {
    Code last{};
    std::erase_if(requests, [&](const std::string& r) {
        for (const auto& [id, code] : ids)
            if (r == id) {
                last = code;
                return true;
            }
        return false;
    });
    return last;
}

}  // namespace

ReportsUi install_report_menu(desktop_ui::UiApp& app) {
    ReportsUi reports = [] {
        auto dir = rp::reports_data_dir();
        // A missing data folder yields an unavailable state carrying the error, so start-up goes
        // on.
        if (!dir) return ReportsUi::unavailable_with(dir.error());
        const auto address = rp::report_service_address();
        return ReportsUi::create("audio", product_version, *dir,
                                 address ? std::optional<std::string_view>(*address) : std::nullopt);
    }();
    // The dereference relies on unavailable being set whenever ready() is false.
    if (!reports.ready()) base::log_warn(log_target, "problem reports: {}", *reports.unavailable);
    app.control.host_commands.push_back({std::string(report_problem_request), "Report a Problem…"});
    app.control.host_commands.push_back({std::string(my_reports_request), "My Reports…"});
    return reports;
}

ReportCommand take_report_commands(std::vector<std::string>& requests) {
    static constexpr std::array<std::pair<std::string_view, ReportCommand>, 2> ids{
        {{report_problem_request, ReportCommand::report_problem}, {my_reports_request, ReportCommand::my_reports}}};
    return take_last(requests, ids);
}

bool take_update_commands(std::vector<std::string>& requests) {
    // Repeated requests collapse into one true.
    return std::erase(requests, std::string("help.updates")) > 0;
}

AssistantCommand take_assistant_commands(std::vector<std::string>& requests) {
    static constexpr std::array<std::pair<std::string_view, AssistantCommand>, 2> ids{
        {{assistant_request, AssistantCommand::question},
         {assistant_connection_request, AssistantCommand::connection}}};
    return take_last(requests, ids);
}

// Returns true only when it cancelled a close to show an unfinished report. The report and update
// windows exclude each other, and a report command wins over an update window already open.
bool report_frame_step(ReportsUi& reports, desktop_ui::UiApp& app, FrameContext& context, bool& update_window_open) {
    switch (take_report_commands(app.control.host_queue)) {
        case ReportCommand::report_problem:
            update_window_open = false;
            reports.open = true;
            reports.page = rp::ReportsPage::Write;
            break;
        case ReportCommand::my_reports:
            update_window_open = false;
            reports.open = true;
            reports.page = rp::ReportsPage::MyReports;
            // Every application and status, whatever the filters show.
            if (reports.ready()) reports.load_reports(std::nullopt, std::nullopt, false);
            break;
        case ReportCommand::none:
            if (update_window_open) reports.open = false;
            break;
    }
    // Runs whether or not the window is open, and before busy and dirty are read below.
    reports.poll();
    // The idle loop sleeps without a deadline, so pending work has to ask for its next look.
    if (reports.ready() && reports.busy) context.request_repaint_after(0.1);

    if (!context.close_requested() || !reports.ready() || !reports.dirty) return false;
    if (!reports.restart_blocker()) return false;
    update_window_open = false;
    // The loop tests this flag at the end of the frame and clears it before the next, so a later
    // close request is judged afresh.
    context.cancel_close();
    reports.open = true;
    reports.page = rp::ReportsPage::Write;
    return true;
}

namespace {

constexpr const char* attachments_title_en = "Choose report attachments";
constexpr const char* attachments_title_th = "เลือกไฟล์แนบรายงาน";

}  // namespace

void report_window_step(ReportsUi& reports, ReportWindowShell& shell, FrameContext& context, bool thai) {
    qel_native_reports_ui::ReportFrame frame{context, thai, os_name(), arch_name(), &shell.view};
    qel_native_reports_ui::show(reports, frame);
    if (!shell.dialogs) return;
    // The exchange comes first, so a request made while a chooser is open is dropped, not kept for
    // later.
    if (std::exchange(reports.pick_attachments, false) && !shell.attachments) {
        DialogRequest request;
        request.kind = DialogRequest::Kind::open_files;
        request.title = thai ? attachments_title_th : attachments_title_en;
        shell.attachments = shell.dialogs->open(request);
    }
    if (!shell.attachments) return;
    const std::optional<DialogAnswer> chosen = shell.dialogs->poll(*shell.attachments);
    if (!chosen) {
        // Nothing wakes the loop when the chooser closes: look again soon.
        context.request_repaint_after(0.1);
        return;
    }
    // Cleared before the answer is examined, so every return below leaves room for a new chooser.
    shell.attachments.reset();
    // An unreadable answer is passed on as nullopt, whereas one without text changes nothing.
    if (chosen->unreadable) return reports.add_chosen_attachments(std::nullopt);
    if (!chosen->text) return;
    std::vector<fs::path> paths;
    for (const std::string& path : split_dialog_paths(*chosen->text)) paths.emplace_back(path);
    reports.add_chosen_attachments(paths);
}

nlohmann::json reports_inspect(const ReportsUi& reports) {
    using Json = nlohmann::json;
    // An explicit array keeps an empty list as [] instead of null.
    Json cards = Json::array();
    for (const rp::Report& r : reports.reports) cards.push_back(r.id);
    return Json{{"open", reports.open},
                {"ready", reports.ready()},
                {"page", reports.page == rp::ReportsPage::Write ? "write" : "my_reports"},
                {"busy", reports.busy},
                {"dirty", reports.dirty},
                {"message", reports.message ? Json(*reports.message) : Json(nullptr)},
                {"notice", reports.notice ? Json(*reports.notice) : Json(nullptr)},
                {"confirm_replace", reports.confirm_replace},
                {"cards", std::move(cards)}};
}

nlohmann::json report_widgets_inspect(const ReportWindowShell& shell) {
    nlohmann::json widgets = nlohmann::json::array();
    for (const auto& w : shell.view.widgets)
        widgets.push_back({{"window", w.window},
                           {"label", w.label},
                           {"kind", w.kind},
                           {"rect", {w.x, w.y, w.w, w.h}},
                           {"enabled", w.enabled}});
    return widgets;
}

void wipe_secret_buffer(std::optional<base::SecretBuffer>& buffer) {
    if (!buffer) return;
    char* data = buffer->edit_data();
    if (data) {
        const std::size_t size = buffer->size();
        // Clears what longer earlier contents may have left past the current size, plus the byte
        // after the capacity. With size 10 and capacity 64 that is 55 bytes, offsets 10 to 64.
        base::wipe_bytes(data + size, buffer->capacity() + 1 - size);
        base::wipe_bytes(data, size);
    }
    // Move-assigning releases the old storage.
    *buffer = base::SecretBuffer{};
}

}  // namespace wavelark::shell
