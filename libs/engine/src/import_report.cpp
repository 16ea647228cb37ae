#include "wavelark/engine/import_report.hpp"

#include <algorithm>

#include "wavelark/base/numeric.hpp"

namespace wavelark::engine {

void add_report_entry(ImportReport& report, std::uint8_t category, std::string_view thai,
                      std::string_view english, std::string_view detail) {
    auto it = std::find_if(report.entries.begin(), report.entries.end(), [&](const ImportReportEntry& e) {
        return e.category == category && e.thai == thai;
    });
    if (it == report.entries.end()) {
        report.entries.push_back({category, std::string(thai), std::string(english), {}, {}, 0});
        it = std::prev(report.entries.end());
    }
    it->count = base::sat_add(it->count, std::uint64_t{1});
    if (detail.empty() || it->details.size() >= report_detail_limit) return;
    if (std::find(it->details.begin(), it->details.end(), detail) != it->details.end()) return;
    it->details.emplace_back(detail);
    if (!it->details_en.empty()) it->details_en.emplace_back(detail);
}

}  // namespace wavelark::engine
