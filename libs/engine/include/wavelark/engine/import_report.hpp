#pragma once
// The report of an Audition session import or of a media relink: the import
// library's own record, which the engine keeps for the workspace's report
// view.

#include <cstdint>
#include <string_view>

#include "wavelark/qel_sesx/report.hpp"

namespace wavelark::engine {

using ImportReport = qel_sesx::ImportReport;
using ImportReportEntry = qel_sesx::ReportEntry;
using qel_sesx::report_detail_limit;

// Counts one more report of (category, Thai text), creating the entry when
// needed, and keeps `detail` when it is not empty, new to the entry and the
// entry has room.
void add_report_entry(ImportReport& report, std::uint8_t category, std::string_view thai,
                      std::string_view english, std::string_view detail);

}  // namespace wavelark::engine
