/*
 * Collects what a session import could and could not carry over, and renders it as Thai or English
 * text. The add functions find or create the entry for a category and Thai item text through
 * entry_for, raise its count, and keep distinct details up to a limit. Lookups go through a small
 * recent-entry table, then a hash index, and both are checked against entries before an answer is
 * trusted. The text functions only read: text puts the counts first and then the entries by
 * category, while summary condenses the same data to one line.
 */
#include "wavelark/qel_sesx/report.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "join.hpp"

namespace wavelark::qel_sesx {

namespace {

// Below this many details a scan is cheaper than an index.
constexpr std::size_t detail_scan_limit = 16;

// Equal hashes are only candidates: entry_for_uncached compares category and text again, so a
// collision costs time and not correctness.
std::size_t entry_hash(ReportCategory category, std::string_view item_th) {
    return std::hash<std::string_view>{}(item_th) ^ (static_cast<std::size_t>(category) * 0x9E3779B97F4A7C15ULL);
}

std::size_t detail_hash(std::string_view d) { return std::hash<std::string_view>{}(d); }

struct Heading {
    std::string_view en;
    std::string_view th;
};

// Indexed by the numeric value of ReportCategory in text(), so the order here must follow the
// enum; it is also the order of the sections in the report.
constexpr Heading headings[] = {
    {"Media files not found", "ไม่พบไฟล์สื่อ"},
    {"Not imported (Tovrin Audio has no equivalent)", "นำเข้าไม่ได้ (Tovrin Audio ไม่มีส่วนนี้)"},
    {"Imported as the nearest equivalent", "นำเข้าแบบใกล้เคียง"},
    {"Imported as is", "นำเข้าครบ"},
};

}  // namespace

// The lookup caches (recent_, entry_index_, detail_index_) take no part, so reports with the same
// contents compare equal whatever lookups they have served.
bool operator==(const ImportReport& a, const ImportReport& b) {
    return a.file_name == b.file_name && a.made_with == b.made_with && a.format == b.format && a.entries == b.entries &&
           a.duration == b.duration && a.tracks == b.tracks && a.buses == b.buses && a.masters == b.masters &&
           a.clips == b.clips && a.fades == b.fades && a.crossfades == b.crossfades &&
           a.clip_envelopes == b.clip_envelopes && a.track_envelopes == b.track_envelopes && a.sends == b.sends &&
           a.effects == b.effects && a.effects_left_out == b.effects_left_out && a.markers == b.markers &&
           a.ranges == b.ranges && a.media_files == b.media_files && a.media_found == b.media_found &&
           a.sample_rate == b.sample_rate && a.bit_depth == b.bit_depth;
}

std::size_t ImportReport::entry_for(ReportCategory category, std::string_view item_th, std::string_view item_en) {
    // The slot comes from the address of the text, not its characters, so repeated calls with the
    // same literal skip hashing. Texts that share a slot simply replace each other.
    RecentEntry& recent = recent_[(reinterpret_cast<std::uintptr_t>(item_th.data()) >> 3) % recent_.size()];
    // A matching address and size prove nothing alone, since a buffer can be reused for other text
    // and entries can change. The entry itself is therefore compared too, after the bounds check
    // that makes indexing it valid.
    if (recent.item == item_th.data() && recent.size == item_th.size() && recent.category == category &&
        recent.index < entries.size() && entries[recent.index].category == category &&
        entries[recent.index].item_th == item_th)
        return recent.index;
    const std::size_t found = entry_for_uncached(category, item_th, item_en);
    recent = {item_th.data(), item_th.size(), category, found};
    return found;
}

std::size_t ImportReport::entry_for_uncached(ReportCategory category, std::string_view item_th,
                                             std::string_view item_en) {
    // Returns entries.size() for "not found". Among duplicates the lowest index wins, as a scan
    // from the front would give.
    auto find = [&]() -> std::size_t {
        const auto [lo, hi] = entry_index_.equal_range(entry_hash(category, item_th));
        std::size_t best = entries.size();
        for (auto it = lo; it != hi; ++it) {
            const std::size_t i = it->second;
            if (i < entries.size() && entries[i].category == category && entries[i].item_th == item_th)
                best = std::min(best, i);
        }
        return best;
    };
    if (indexed_entries_ > entries.size()) {  // entries were removed behind our back
        entry_index_.clear();
        indexed_entries_ = 0;
    }
    // Catches up with entries appended without going through this function: with 3 indexed and 5
    // present, only 3 and 4 are added.
    for (; indexed_entries_ < entries.size(); ++indexed_entries_)
        entry_index_.emplace(entry_hash(entries[indexed_entries_].category, entries[indexed_entries_].item_th),
                             indexed_entries_);
    std::size_t i = find();
    // Here i equals the old size, which is exactly the index push_back gives the new entry. The
    // English text is stored only now; a later call with the same category and Thai text but other
    // English text does not change it.
    if (i == entries.size()) {
        ReportEntry e;
        e.item_th = std::string(item_th);
        e.item_en = std::string(item_en);
        e.category = category;
        entries.push_back(std::move(e));
        entry_index_.emplace(entry_hash(category, item_th), i);
        // Keeps the next catch-up from indexing the new entry a second time.
        indexed_entries_ = entries.size();
    }
    return i;
}

// Needs a valid entry index. It leaves entries untouched, so callers may hold a reference to the
// entry across the call.
bool ImportReport::has_detail(std::size_t entry, std::string_view detail) {
    const std::vector<std::string>& details = entries[entry].details;
    if (details.size() <= detail_scan_limit) return std::find(details.begin(), details.end(), detail) != details.end();
    if (detail_index_.size() < entries.size()) detail_index_.resize(entries.size());
    DetailIndex& index = detail_index_[entry];
    if (index.indexed > details.size()) {
        index.by_hash.clear();
        index.indexed = 0;
    }
    // The first call past the scan limit hashes all 17 or more details; later calls hash only
    // those added since.
    for (; index.indexed < details.size(); ++index.indexed)
        index.by_hash.emplace(detail_hash(details[index.indexed]), index.indexed);
    const auto [lo, hi] = index.by_hash.equal_range(detail_hash(detail));
    for (auto it = lo; it != hi; ++it)
        if (it->second < details.size() && details[it->second] == detail) return true;
    return false;
}

// The count rises on every call, even when the detail is empty, a repeat or over the limit, so it
// can exceed the number of details.
void ImportReport::add_limited(ReportCategory category, std::string_view item_th, std::string_view item_en,
                               std::string_view detail) {
    const std::size_t i = entry_for(category, item_th, item_en);
    ReportEntry& e = entries[i];
    e.count = base::sat_add(e.count, std::uint64_t{1});
    if (detail.empty() || e.details.size() >= report_detail_limit || has_detail(i, detail)) return;
    // details_en is either empty, meaning details serves both languages, or runs parallel to
    // details. A detail without a translation goes into both lists to keep them aligned.
    if (!e.details_en.empty()) e.details_en.emplace_back(detail);
    e.details.emplace_back(detail);
}

void ImportReport::add(ReportCategory category, std::string_view item_th, std::string_view item_en,
                       std::string_view detail) {
    // The empty detail makes this call only count; the detail is then held to the hard limit
    // instead. The second lookup is answered from recent_.
    add_limited(category, item_th, item_en, {});
    const std::size_t i = entry_for(category, item_th, item_en);
    ReportEntry& e = entries[i];
    if (detail.empty() || e.details.size() >= report_detail_hard_limit || has_detail(i, detail)) return;
    if (!e.details_en.empty()) e.details_en.emplace_back(detail);
    e.details.emplace_back(detail);
}

void ImportReport::add_limited_bilingual(ReportCategory category, std::string_view item_th, std::string_view item_en,
                                         std::string_view detail_th, std::string_view detail_en) {
    add_limited(category, item_th, item_en, {});
    const std::size_t i = entry_for(category, item_th, item_en);
    ReportEntry& e = entries[i];
    // Repeats are judged by the Thai text alone.
    if (detail_th.empty() || e.details.size() >= report_detail_limit || has_detail(i, detail_th)) return;
    // Earlier details may have come without translations: details {"a"} with no English list
    // becomes {"a"} in both before the new pair is appended. When both are empty there is nothing
    // to copy.
    if (e.details_en.size() != e.details.size()) e.details_en = e.details;
    e.details.emplace_back(detail_th);
    e.details_en.emplace_back(detail_en);
}

// A count of 3 with details a and b gives "item (3): a, b"; a count of 1 is not shown.
std::string ImportReport::list_with_more(const ReportEntry& entry, bool thai) {
    std::string out = thai ? entry.item_th : entry.item_en;
    if (entry.count >= 2) out += fmt::format(" ({})", entry.count);
    if (!entry.details.empty()) {
        const bool english_list = !thai && entry.details_en.size() == entry.details.size();
        out += ": ";
        out += detail::join(english_list ? entry.details_en : entry.details, ", ");
    }
    // Applies only to a list that stopped exactly at the limit; a longer one, built by add, gets
    // no suffix.
    if (entry.details.size() == report_detail_limit && entry.count >= report_detail_limit + 1)
        out += thai ? " และอื่น ๆ" : " and more";
    return out;
}

std::string report_length_text(std::int64_t duration, std::uint32_t sample_rate) {
    // Duration is in samples. A negative one counts as 0, and a rate of 0 is taken as 1 to avoid
    // dividing by zero.
    const double seconds = static_cast<double>(std::max<std::int64_t>(duration, 0)) /
                           static_cast<double>(sample_rate == 0 ? 1u : sample_rate);
    // Rounded to hundredths before the minutes are taken, so 59.999 s reads
    // 1:00.00 and never 0:60.00.
    const double hundredths = std::round(seconds * 100.0);
    // For 2879952 samples at 48000 Hz, 5999.9 hundredths round to 6000, giving 1 minute and a rest
    // of 0. Minutes are not folded into hours: 3600 s reads 60:00.00.
    const double minutes = std::floor(hundredths / 6000.0);
    const double rest = (hundredths - minutes * 6000.0) / 100.0;
    return fmt::format("{:.0f}:{:05.2f}", minutes, rest);
}

std::vector<std::string> ImportReport::counts_text(bool thai) const {
    const std::string length = report_length_text(duration, sample_rate);
    const std::uint64_t envelopes = base::sat_add(clip_envelopes, track_envelopes);
    if (thai)
        return {
            fmt::format("ไฟล์: {}", file_name),
            fmt::format("สร้างด้วย Adobe {} · รูปแบบไฟล์ {} · {} Hz · {} บิต · ยาว {}", made_with, format, sample_rate,
                        bit_depth, length),
            fmt::format("แทร็กเสียง {} · บัส {} · คลิป {} · เฟด {} · ครอสเฟด {} · เส้นอัตโนมัติ {} · ส่งสัญญาณ {} · "
                        "เอฟเฟกต์ {} · มาร์กเกอร์ {} · ช่วง {}",
                        tracks, buses, clips, fades, crossfades, envelopes, sends, effects, markers, ranges),
            fmt::format("ไฟล์สื่อ: พบ {} จาก {}", media_found, media_files),
        };
    return {
        fmt::format("File: {}", file_name),
        fmt::format("Made with Adobe {} · format {} · {} Hz · {}-bit · length {}", made_with, format, sample_rate,
                    bit_depth, length),
        fmt::format("Audio tracks {} · buses {} · clips {} · fades {} · crossfades {} · envelopes {} · sends {} · "
                    "effects {} · markers {} · ranges {}",
                    tracks, buses, clips, fades, crossfades, envelopes, sends, effects, markers, ranges),
        fmt::format("Media files: {} of {} found", media_found, media_files),
    };
}

std::string ImportReport::text(bool thai) const {
    std::vector<std::string> lines = counts_text(thai);
    // One pass per category keeps the entries of a section in the order they were added, without
    // sorting. The bound must match the size of headings.
    for (std::uint8_t c = 0; c < 4; ++c) {
        const auto category = static_cast<ReportCategory>(c);
        bool first = true;
        for (const ReportEntry& e : entries) {
            if (e.category != category) continue;
            // The blank line and heading wait for the first entry, so a category without entries
            // leaves no trace.
            if (first) {
                lines.emplace_back();
                lines.emplace_back(thai ? headings[c].th : headings[c].en);
                first = false;
            }
            lines.push_back("  - " + list_with_more(e, thai));
        }
    }
    return detail::join(lines, "\n");
}

std::string ImportReport::summary(bool thai) const {
    // Sums the counts of the entries, not their number: one item reported three times adds 3.
    std::uint64_t missing = 0, not_imported = 0;
    for (const ReportEntry& e : entries) {
        if (e.category == ReportCategory::MediaNotFound) missing = base::sat_add(missing, e.count);
        if (e.category == ReportCategory::NotImported) not_imported = base::sat_add(not_imported, e.count);
    }
    const std::uint64_t all_tracks = base::sat_add(tracks, buses);
    std::string out = thai ? fmt::format("นำเข้า {} แล้ว: แทร็ก {} คลิป {}", file_name, all_tracks, clips)
                           : fmt::format("Imported {}: {} tracks, {} clips", file_name, all_tracks, clips);
    if (missing > 0) out += thai ? fmt::format(" · ไม่พบสื่อ {} ไฟล์", missing) : fmt::format(", {} media files missing", missing);
    if (not_imported > 0)
        out += thai ? fmt::format(" · นำเข้าไม่ได้ {} รายการ (ดูรายงาน)", not_imported)
                    : fmt::format(", {} items not imported (see the report)", not_imported);
    return out;
}

}  // namespace wavelark::qel_sesx
