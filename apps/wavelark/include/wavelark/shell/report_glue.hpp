#pragma once
// The shell's glue for the Help menu's own windows: the report and
// assistant entries it registers, the requests it takes from the
// interface's queue (every occurrence goes, the last decides), the report
// controller's per-frame steps with the guard that keeps an unsaved draft
// from being lost on close, and the attachment dialog after the window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/secret_buffer.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/qel_native_reports/controller.hpp"
#include "wavelark/qel_native_reports_ui/report_window.hpp"
#include "wavelark/shell/documents.hpp"
#include "wavelark/shell/frame.hpp"

namespace wavelark::shell {

using qel_native_reports::ReportsUi;

inline constexpr std::string_view report_problem_request = "help.report_problem";
inline constexpr std::string_view my_reports_request = "help.my_reports";
inline constexpr std::string_view assistant_request = "help.aiAssistant";
inline constexpr std::string_view assistant_connection_request = "help.aiAssistantConnection";

enum class ReportCommand { none, report_problem, my_reports };
enum class AssistantCommand { none, question, connection };

// Builds the controller over the local report data (its not-configured
// form when that folder cannot be found) and registers the two entries.
ReportsUi install_report_menu(desktop_ui::UiApp& app);

ReportCommand take_report_commands(std::vector<std::string>& requests);
// True when "help.updates" was asked for.
bool take_update_commands(std::vector<std::string>& requests);
AssistantCommand take_assistant_commands(std::vector<std::string>& requests);

// The logic pass: routing, the controller's poll, and the close guard.
// True when it kept the window open for the draft.
bool report_frame_step(ReportsUi& reports, desktop_ui::UiApp& app, FrameContext& context, bool& update_window_open);

struct ReportWindowShell {
    qel_native_reports_ui::ReportView view;
    std::shared_ptr<DialogBackend> dialogs;
    // The attachment chooser while it is open.
    std::optional<std::uint64_t> attachments;
};

// The drawing pass: the window, then the attachment chooser it asked for,
// whose files are attached in the frame its answer comes.
void report_window_step(ReportsUi& reports, ReportWindowShell& shell, FrameContext& context, bool thai);

// `shell.reports` of the inspection report, and the window's widgets.
nlohmann::json reports_inspect(const ReportsUi& reports);
nlohmann::json report_widgets_inspect(const ReportWindowShell& shell);

// Zeros every byte of the storage (past the length first) and releases it.
void wipe_secret_buffer(std::optional<base::SecretBuffer>& buffer);

}  // namespace wavelark::shell
