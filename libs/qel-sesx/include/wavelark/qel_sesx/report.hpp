#pragma once
// The bilingual report of an Audition import or a media relink. Entries are
// found by (category, Thai item) and details by text through hashed indexes,
// so a report of many thousands of entries and details fills in linear time.
// The indexes are private caches checked against the texts on every hit;
// entries or details appended or removed directly are noticed by their count
// and the index is rebuilt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wavelark::qel_sesx {

enum class ReportCategory : std::uint8_t { MediaNotFound = 0, NotImported = 1, Nearest = 2, AsIs = 3 };

struct ReportEntry {
    std::string item_th;
    std::string item_en;
    std::vector<std::string> details;
    // Empty unless a detail came with its own English text; then parallel to `details`.
    std::vector<std::string> details_en;
    std::uint64_t count = 0;
    ReportCategory category = ReportCategory::MediaNotFound;

    friend bool operator==(const ReportEntry&, const ReportEntry&) = default;
};

// The most details add_limited keeps per entry, and the most add keeps.
inline constexpr std::size_t report_detail_limit = 12;
inline constexpr std::size_t report_detail_hard_limit = 200000;

class ImportReport {
public:
    std::string file_name;
    std::string made_with;
    std::string format;
    std::vector<ReportEntry> entries;
    std::int64_t duration = 0;
    std::uint64_t tracks = 0;
    std::uint64_t buses = 0;
    std::uint64_t masters = 0;
    std::uint64_t clips = 0;
    std::uint64_t fades = 0;
    std::uint64_t crossfades = 0;
    std::uint64_t clip_envelopes = 0;
    std::uint64_t track_envelopes = 0;
    std::uint64_t sends = 0;
    std::uint64_t effects = 0;
    std::uint64_t effects_left_out = 0;
    std::uint64_t markers = 0;
    std::uint64_t ranges = 0;
    std::uint64_t media_files = 0;
    std::uint64_t media_found = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bit_depth = 0;

    // Counts one more report of the item and keeps a new, non-empty detail
    // while the entry has fewer than 12.
    void add_limited(ReportCategory category, std::string_view item_th, std::string_view item_en,
                     std::string_view detail);
    // As add_limited, with no limit of 12 on the details.
    void add(ReportCategory category, std::string_view item_th, std::string_view item_en, std::string_view detail);
    // A detail with its own English text; an empty Thai detail adds none.
    void add_limited_bilingual(ReportCategory category, std::string_view item_th, std::string_view item_en,
                               std::string_view detail_th, std::string_view detail_en);

    static std::string list_with_more(const ReportEntry& entry, bool thai);
    std::vector<std::string> counts_text(bool thai) const;
    std::string text(bool thai) const;
    std::string summary(bool thai) const;

    friend bool operator==(const ImportReport& a, const ImportReport& b);

private:
    std::size_t entry_for(ReportCategory category, std::string_view item_th, std::string_view item_en);
    std::size_t entry_for_uncached(ReportCategory category, std::string_view item_th, std::string_view item_en);
    // Whether the entry already lists the detail, and its index of details.
    bool has_detail(std::size_t entry, std::string_view detail);

    std::unordered_multimap<std::size_t, std::size_t> entry_index_;
    std::size_t indexed_entries_ = 0;
    struct DetailIndex {
        std::unordered_multimap<std::size_t, std::size_t> by_hash;
        std::size_t indexed = 0;
    };
    std::vector<DetailIndex> detail_index_;
    // Recent lookups by the address of the item text: callers pass the same
    // literal again and again (once per clip), and a hit is checked against
    // the entry itself, so a reused address never gives a wrong entry.
    struct RecentEntry {
        const char* item = nullptr;
        std::size_t size = 0;
        ReportCategory category{};
        std::size_t index = 0;
    };
    std::array<RecentEntry, 16> recent_{};
};

// The length text of the header: minutes and seconds with hundredths.
std::string report_length_text(std::int64_t duration, std::uint32_t sample_rate);

}  // namespace wavelark::qel_sesx
