/*
 * Exercises the import report as a merging log that is printed in two languages. The add calls
 * gather repeats of one category and Thai item into a single entry with a running count and a list
 * of distinct details, and the tests read those entries straight from the public vector.
 * list_with_more prints one entry as a line, while text and summary print the counters followed by
 * what the entries hold. The flag is false for English and true for Thai. Lookups have to stay
 * right even after a caller edits the entries by hand.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "wavelark/qel_sesx/report.hpp"

namespace wavelark::qel_sesx {
namespace {

using C = ReportCategory;

TEST(SesxReadReport, EntriesCountDetailsAndMerge) {
    ImportReport r;
    for (int i = 0; i < 5; ++i) r.add_limited(C::NotImported, "ไทย", "Item", "d");
    // The English text is not part of the merge key. This call brings another one, yet it raises
    // the same entry to 6 and leaves "Item" in place. Its empty detail is counted but not stored.
    r.add_limited(C::NotImported, "ไทย", "Other English", "");
    // The same Thai text under another category opens a second entry.
    r.add_limited(C::Nearest, "ไทย", "Item", "");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].item_en, "Item");
    EXPECT_EQ(r.entries[0].count, 6u);
    EXPECT_EQ(r.entries[0].details, (std::vector<std::string>{"d"}));
    EXPECT_EQ(ImportReport::list_with_more(r.entries[0], false), "Item (6): d");
    // A count of 1 without details prints the bare name, with no number in brackets.
    EXPECT_EQ(ImportReport::list_with_more(r.entries[1], true), "ไทย");

    ImportReport limited, unlimited;
    for (int i = 0; i < 20; ++i) {
        limited.add_limited(C::AsIs, "t", "e", fmt::format("d{}", i));
        unlimited.add(C::AsIs, "t", "e", fmt::format("d{}", i));
    }
    // A repeated detail raises the count to 21 while the details stay at 20.
    unlimited.add(C::AsIs, "t", "e", "d3");
    EXPECT_EQ(limited.entries[0].details.size(), 12u);
    EXPECT_EQ(ImportReport::list_with_more(limited.entries[0], false),
              "e (20): d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11 and more");
    EXPECT_EQ(ImportReport::list_with_more(limited.entries[0], true),
              "t (20): d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11 และอื่น ๆ");
    EXPECT_EQ(unlimited.entries[0].details.size(), 20u);
    EXPECT_EQ(unlimited.entries[0].count, 21u);
    EXPECT_EQ(ImportReport::list_with_more(unlimited.entries[0], false).find("and more"), std::string::npos);

    // Many distinct details go through the hashed index; repeats stay single.
    ImportReport big;
    // The second round brings only names already stored, so 10,000 calls leave 5,000 details.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5000; ++i) big.add(C::MediaNotFound, "ไม่พบ", "missing", fmt::format("f{}.wav", i));
    EXPECT_EQ(big.entries[0].details.size(), 5000u);
    EXPECT_EQ(big.entries[0].count, 10000u);
    // Even the unlimited form stops keeping details at 200,000.
    for (int i = 5000; i < 200005; ++i) big.add(C::MediaNotFound, "ไม่พบ", "missing", fmt::format("f{}.wav", i));
    // The loop offers 195,005 new names on top of 5,000. The last five find the list full at
    // 200,000 and are only counted.
    EXPECT_EQ(big.entries[0].details.size(), report_detail_hard_limit);
    EXPECT_EQ(big.entries[0].count, 10000u + 195005u);

    ImportReport sat;
    sat.add_limited(C::AsIs, "x", "x", "");
    // Set by hand, since nobody can add that often. The next add has to stop at the maximum, as a
    // wrap would turn the count into 0.
    sat.entries[0].count = UINT64_MAX;
    sat.add_limited(C::AsIs, "x", "x", "");
    EXPECT_EQ(sat.entries[0].count, UINT64_MAX);
}

TEST(SesxReadReport, BilingualDetails) {
    ImportReport r;
    r.add_limited(C::Nearest, "เอฟเฟกต์", "Effect", "ก่อน");
    r.add_limited_bilingual(C::Nearest, "เอฟเฟกต์", "Effect", "ไทย", "English");
    // An empty Thai detail drops its English partner too, so the two lists keep the same length.
    // The call still counts, which makes the total 4.
    r.add_limited_bilingual(C::Nearest, "เอฟเฟกต์", "Effect", "", "ignored");
    r.add_limited(C::Nearest, "เอฟเฟกต์", "Effect", "same");
    const ReportEntry& e = r.entries[0];
    // Plain details stand in both lists, including the one added before the first bilingual call,
    // so equal indexes name the same detail.
    EXPECT_EQ(e.details, (std::vector<std::string>{"ก่อน", "ไทย", "same"}));
    EXPECT_EQ(e.details_en, (std::vector<std::string>{"ก่อน", "English", "same"}));
    EXPECT_EQ(ImportReport::list_with_more(e, false), "Effect (4): ก่อน, English, same");
    EXPECT_EQ(ImportReport::list_with_more(e, true), "เอฟเฟกต์ (4): ก่อน, ไทย, same");
}

// Fills every counter that the golden texts print. The duration is in samples: 187.25 s at 48000
// Hz prints as 3:07.25. "Imported as is" is added first but has to print last.
ImportReport sample_report() {
    ImportReport r;
    r.file_name = "song.sesx";
    r.made_with = "Audition 13.0 (build 42)";
    r.format = "1.9";
    r.duration = 187.25 * 48000;
    r.sample_rate = 48000;
    r.bit_depth = 24;
    r.tracks = 3;
    r.buses = 1;
    r.clips = 12;
    r.fades = 4;
    r.crossfades = 1;
    r.clip_envelopes = 2;
    r.track_envelopes = 3;
    r.sends = 2;
    r.effects = 5;
    r.markers = 6;
    r.ranges = 1;
    r.media_files = 7;
    r.media_found = 5;
    r.add(C::AsIs, "คลิป", "Clips", "");
    r.add_limited(C::MediaNotFound, "ไฟล์", "File", "a.wav");
    r.add_limited(C::MediaNotFound, "ไฟล์", "File", "a.wav");
    r.add_limited(C::MediaNotFound, "ไฟล์", "File", "b.wav");
    r.add_limited(C::NotImported, "วิดีโอ", "Video", "");
    return r;
}

TEST(SesxReadReport, GoldenTexts) {
    const ImportReport r = sample_report();
    // Envelopes 5 is 2 on clips plus 3 on tracks. Sections follow a fixed category order, not the
    // order of the add calls, and a category without entries gets no heading.
    EXPECT_EQ(r.text(false),
              "File: song.sesx\n"
              "Made with Adobe Audition 13.0 (build 42) · format 1.9 · 48000 Hz · 24-bit · length 3:07.25\n"
              "Audio tracks 3 · buses 1 · clips 12 · fades 4 · crossfades 1 · envelopes 5 · sends 2 · effects 5 · "
              "markers 6 · ranges 1\n"
              "Media files: 5 of 7 found\n"
              "\n"
              "Media files not found\n"
              "  - File (3): a.wav, b.wav\n"
              "\n"
              "Not imported (Tovrin Audio has no equivalent)\n"
              "  - Video\n"
              "\n"
              "Imported as is\n"
              "  - Clips");
    EXPECT_EQ(r.text(true),
              "ไฟล์: song.sesx\n"
              "สร้างด้วย Adobe Audition 13.0 (build 42) · รูปแบบไฟล์ 1.9 · 48000 Hz · 24 บิต · ยาว 3:07.25\n"
              "แทร็กเสียง 3 · บัส 1 · คลิป 12 · เฟด 4 · ครอสเฟด 1 · เส้นอัตโนมัติ 5 · ส่งสัญญาณ 2 · เอฟเฟกต์ 5 · "
              "มาร์กเกอร์ 6 · ช่วง 1\n"
              "ไฟล์สื่อ: พบ 5 จาก 7\n"
              "\n"
              "ไม่พบไฟล์สื่อ\n"
              "  - ไฟล์ (3): a.wav, b.wav\n"
              "\n"
              "นำเข้าไม่ได้ (Tovrin Audio ไม่มีส่วนนี้)\n"
              "  - วิดีโอ\n"
              "\n"
              "นำเข้าครบ\n"
              "  - คลิป");
    // Four tracks are 3 audio tracks plus 1 bus. The 3 missing files are the entry's count, in
    // which a.wav appears twice, not the 2 distinct names or 7 minus 5.
    EXPECT_EQ(r.summary(false), "Imported song.sesx: 4 tracks, 12 clips, 3 media files missing, 1 items not imported (see the report)");
    EXPECT_EQ(r.summary(true), "นำเข้า song.sesx แล้ว: แทร็ก 4 คลิป 12 · ไม่พบสื่อ 3 ไฟล์ · นำเข้าไม่ได้ 1 รายการ (ดูรายงาน)");
    ImportReport empty;
    EXPECT_EQ(empty.text(false),
              "File: \nMade with Adobe  · format  · 0 Hz · 0-bit · length 0:00.00\n"
              "Audio tracks 0 · buses 0 · clips 0 · fades 0 · crossfades 0 · envelopes 0 · sends 0 · effects 0 · "
              "markers 0 · ranges 0\nMedia files: 0 of 0 found");
    // Zero counts of missing or left-out items drop their phrases from the summary.
    EXPECT_EQ(empty.summary(false), "Imported : 0 tracks, 0 clips");
}

TEST(SesxReadReport, LengthTexts) {
    // Rounding to hundredths comes before the split into minutes: 59.999 s becomes 60.00 s and
    // then 1:00.00.
    EXPECT_EQ(report_length_text(59999, 1000), "1:00.00");  // not 0:60.00
    EXPECT_EQ(report_length_text(-5, 48000), "0:00.00");
    EXPECT_EQ(report_length_text(187250, 1000), "3:07.25");
    // A rate of 0 is treated as 1, so 5 samples read as 5 seconds and nothing is divided by zero.
    EXPECT_EQ(report_length_text(5, 0), "0:05.00");
    // The extra 24 samples are 0.0005 s and vanish in rounding. Minutes run on past 59, with no
    // hours field.
    EXPECT_EQ(report_length_text(3600 * 48000 + 24, 48000), "60:00.00");
    EXPECT_EQ(report_length_text(119994, 1000), "1:59.99");
}

TEST(SesxReadReport, DirectEditsOfEntriesKeepLookupsRight) {
    ImportReport r;
    r.add_limited(C::AsIs, "a", "a", "");
    r.add_limited(C::AsIs, "b", "b", "");
    // Moves "b" from index 1 to 0 behind the report's back. A remembered index for "b" would now
    // point past the end.
    r.entries.erase(r.entries.begin());
    r.add_limited(C::AsIs, "b", "b", "");
    // "a" was erased, so it must come back as a new entry at the end and not be counted onto "b".
    r.add_limited(C::AsIs, "a", "a", "");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].item_th, "b");
    EXPECT_EQ(r.entries[0].count, 2u);
    EXPECT_EQ(r.entries[1].item_th, "a");
    ImportReport copy = r;
    EXPECT_EQ(copy, r);
}

}  // namespace
}  // namespace wavelark::qel_sesx
