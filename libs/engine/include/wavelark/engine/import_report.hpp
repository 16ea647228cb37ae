#pragma once
// The report of an Audition session import or of a media relink, as far as
// the engine keeps it for the workspace's report view. The import itself
// fills the rest of what it shows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::engine {

struct ImportReportEntry {
    // 0 media files not found, 1 not imported, 2 imported as the nearest
    // equivalent, 3 imported as is.
    std::uint8_t category = 0;
    // An entry is identified by its category and its Thai text (byte-equal).
    std::string thai;
    std::string english;
    // At most 12, no two equal, in the order added.
    std::vector<std::string> details;
    // The English forms beside `details`; empty until a detail is added with
    // an English form, kept entry for entry from then on.
    std::vector<std::string> details_en;
    // How often the entry was reported (saturating).
    std::uint64_t count = 0;

    friend bool operator==(const ImportReportEntry&, const ImportReportEntry&) = default;
};

struct ImportReport {
    // In the order each entry was first added.
    std::vector<ImportReportEntry> entries;

    friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// The most details one entry keeps.
inline constexpr std::size_t report_detail_limit = 12;

// Counts one more report of (category, Thai text), creating the entry when
// needed, and keeps `detail` when it is not empty, new to the entry and the
// entry has room.
void add_report_entry(ImportReport& report, std::uint8_t category, std::string_view thai,
                      std::string_view english, std::string_view detail);

}  // namespace wavelark::engine
