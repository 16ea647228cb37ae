#pragma once
// The "Write report" page: edits the controller's draft in place, saves it
// in every frame with a change (and only then), and hands every service
// action to the controller.

#include <string>
#include <string_view>

#include "wavelark/qel_native_reports/records.hpp"
#include "wavelark/qel_native_reports_ui/report_window.hpp"

namespace wavelark::qel_native_reports_ui {

inline constexpr std::size_t title_limit = 160;
inline constexpr std::size_t block_text_limit = 16384;
inline constexpr std::size_t block_count_limit = 256;

// Draws the page once; `attachments_asked` and `replace_asked` are only set.
void show_report_editor(bool enabled, ReportsUi& ui, bool& attachments_asked, bool& replace_asked,
                        ReportFrame& frame);

// An RFC 3339 time in the computer's zone, "14/12/2026 17:55 (UTC+07:00)";
// "Time unavailable" for anything else.
std::string report_time_text(std::string_view at, bool thai);
std::string history_line_text(const qel_native_reports::History& entry, bool thai);
// In Thai: the Thai form (or the general one), a line feed, the message.
std::string localized_report_message(std::string_view message, bool thai);

std::string_view status_name(qel_native_reports::Status status, bool thai);

}  // namespace wavelark::qel_native_reports_ui
