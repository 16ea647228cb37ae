/*
 * Forwards one report entry, Thai and English text with a detail, turning the category byte into
 * its enum.
 */
#include "wavelark/engine/import_report.hpp"

namespace wavelark::engine {

void add_report_entry(ImportReport& report, std::uint8_t category, std::string_view thai,
                      std::string_view english, std::string_view detail) {
    report.add_limited(static_cast<qel_sesx::ReportCategory>(category), thai, english, detail);
}

}  // namespace wavelark::engine
