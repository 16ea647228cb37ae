#include <set>
#include <string>

#include <gtest/gtest.h>

#include "wavelark/base/text.hpp"
#include "wavelark/i18n/catalogue.hpp"

namespace wavelark::i18n {
namespace {

std::optional<std::string> look(const Catalogue& c, std::string_view text, std::uint8_t depth = 0) {
    auto t = lookup_translation(c, text, depth);
    if (!t) return std::nullopt;
    return std::string(t->text());
}

// A small catalogue of the Part's kinds of row.
constexpr std::string_view small_text =
    "# a comment\n"
    "\tSave\tSAVE\n"
    "\tsource only\n"               // two fields: skipped
    "\tCut\tCUT\n"
    " #x\n"                          // not a comment: one field, skipped
    "#x\n"
    "\tCut\tCUT2\n"                  // the later exact entry wins
    "\tOpen {name\tOPEN\n"           // no closing brace: exact
    "\tShow {x}\tSHOW }\n"           // translation with a lone brace: exact
    "\t{a}{b}\tAB\n"                 // adjacent placeholders never match
    "\tUndo {@l}\tUNDO {@l}\n"
    "\tUndo steps: {0}\tSTEPS {0}\n"
    "\t{#n} clips\t{#n} CLIPS\n"
    "\tWrap {@x}\tW({@x})\n"
    "\tKeep {a}\t{b}{a}{a}\n"
    "\tx\t\n"                        // empty translation: skipped
    "   \n"
    "\ta\tb\tc\n"                    // four fields: skipped
    "\tCRLF\tcrlf\r\n"
    "\tlast\tLAST";                  // no final line feed

TEST(Catalogue, ParsesGoodLinesAroundBadOnes) {
    const Catalogue c = Catalogue::parse(small_text);
    EXPECT_EQ(c.exact.size(), 6u);
    EXPECT_EQ(look(c, "Save"), "SAVE");
    EXPECT_EQ(look(c, "Cut"), "CUT2");
    EXPECT_EQ(look(c, "Open {name"), "OPEN");
    EXPECT_EQ(look(c, "Show {x}"), "SHOW }");
    EXPECT_EQ(look(c, "CRLF"), "crlf");
    EXPECT_EQ(look(c, "last"), "LAST");
    EXPECT_FALSE(c.exact.contains(" #x"));
    EXPECT_FALSE(c.exact.contains("source only"));
    EXPECT_EQ(c.patterns.size(), 6u);
    EXPECT_EQ(parse_catalogue_line("\tsource only").error(),
              "expected `context<TAB>source<TAB>translation`: \tsource only");
    EXPECT_EQ(parse_catalogue_line(" #x").error(), "expected `context<TAB>source<TAB>translation`:  #x");
    ASSERT_TRUE(parse_catalogue_line("ctx\ta\tb"));
    EXPECT_EQ(parse_catalogue_line("ctx\ta\tb")->context, "ctx");
}

TEST(Catalogue, CompilePattern) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string_view>> pieces;
        std::vector<std::string_view> names;
    };
    const Case cases[] = {
        {"plain", std::vector<std::string_view>{"plain"}, {}},
        {"Undo {@l}", std::vector<std::string_view>{"Undo ", ""}, {"@l"}},
        {"{a}{b}", std::vector<std::string_view>{"", "", ""}, {"a", "b"}},
        {"{@#0} and {#@1}", std::vector<std::string_view>{"", " and ", ""}, {"@#0", "#@1"}},
        {"Open {name", std::nullopt, {}},
        {"a } b", std::nullopt, {}},
        {"}{x}", std::nullopt, {}},
        {"{}", std::nullopt, {}},
        {"{a{b}", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto p = compile_pattern(c.text);
        ASSERT_EQ(p.has_value(), c.pieces.has_value()) << c.text;
        if (!p) continue;
        EXPECT_EQ(p->pieces, *c.pieces) << c.text;
        EXPECT_EQ(p->names, c.names) << c.text;
    }
}

TEST(Catalogue, LookupOnTheSmallCatalogue) {
    const Catalogue c = Catalogue::parse(small_text);
    struct Case {
        const char* text;
        std::optional<std::string> result;
        std::uint8_t depth = 0;
    };
    const Case cases[] = {
        {"Undo steps: 12", "STEPS 12"},       // longer literal text first
        {"Undo Cut", "UNDO CUT2"},
        {"Undo Nothing", "UNDO Nothing"},     // an untranslated capture is copied
        {"  Save  ", "  SAVE  "},
        {"  Undo Cut\t", "  UNDO CUT2\t"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"12 clips", "12 CLIPS"},
        {"n clips", std::nullopt},
        {"three clips", std::nullopt},
        {"ab", std::nullopt},                 // "{a}{b}"
        {"Keep it", "{b}itit"},                // unknown names copied with their braces
        {"Save", "SAVE", 7},                  // exact at any depth
        {"Undo Cut", std::nullopt, 4},
        {"  Save  ", std::nullopt, 4},
        // Matched at depth 3, the capture is looked up at depth 4: exact only.
        {"Wrap Cut", "W(CUT2)", 3},
        {"Wrap Undo Cut", "W(Undo Cut)", 3},
        {"Wrap Undo Cut", "W(UNDO CUT2)", 2},
        {"Undo {x}", "UNDO {x}"},
        {"1 clips", "1 CLIPS"},               // the shortest texts the patterns take
        {"Undo X", "UNDO X"},
    };
    for (const Case& k : cases) EXPECT_EQ(look(c, k.text, k.depth), k.result) << k.text << " @" << int(k.depth);
}

TEST(Catalogue, PatternOrderMorePlaceholdersThenLongerPieces) {
    const Catalogue c = Catalogue::parse(
        "\tB {a}\t1\n\tB {a} {b}\t2\n\tB long {a}\t3\n\tB {a} x\t4\n\t{a} z\t5\n\t{a} {b} z\t6\n\t{a} zz\t7\n");
    const std::vector<std::uint32_t> b = {1, 2, 3, 0};
    EXPECT_EQ(c.by_first_char.at(U'B'), b);
    EXPECT_EQ(c.leading_placeholder, (std::vector<std::uint32_t>{5, 6, 4}));
}

// ---- The shipped catalogue ----

TEST(ThaiCatalogue, WorkedExamples) {
    const Catalogue& c = thai_catalogue();
    struct Case {
        const char* text;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"Save", "บันทึก"},
        {"  Save  ", "  บันทึก  "},
        {"Record", "อัดเสียง"},
        {"File", "ไฟล์"},
        {"Bounce Mix…", "บาวน์ซ์มิกซ์…"},
        {"Undo steps: 12", "ขั้นตอนเลิกทำ: 12"},
        {"Undo Cut", "เลิกทำ ตัด"},
        {"Remove Audio 1 from the session?", "นำAudio 1ออกจากเซสชันหรือไม่"},
        {"12 clips", "12 คลิป"},
        {"three clips", std::nullopt},
        {"n clips", std::nullopt},
        {"no track named `X`", "ไม่มีแทร็กชื่อ `X`"},
        {"the volume lane is not played in automation mode Write", "ไม่ได้เล่นเลนออโตเมชันระดับเสียงในโหมดออโตเมชัน เขียน"},
        {"the volume lane of `Bass` is not played in automation mode Off",
         "ไม่ได้เล่นเลนออโตเมชันระดับเสียงของ `Bass` ในโหมดออโตเมชัน ปิด"},
        {"Bounced Mix 1: -14.0 LUFS, true peak -1.0 dBTP (target -16 LUFS)",
         "บาวน์ซ์ Mix 1 แล้ว: ความดังรวม -14.0 LUFS พีคจริง -1.0 dBTP (เป้าหมาย -16 LUFS)"},
        {"Bounced Mix 1: -14.0 LUFS, true peak -1.0 dBTP",
         "บาวน์ซ์ Mix 1 แล้ว: ความดังรวม -14.0 LUFS พีคจริง -1.0 dBTP"},
        {"File \u203A Import \u203A Video\u2026", std::nullopt},  // a path is translated piece by piece
    };
    for (const Case& k : cases) EXPECT_EQ(look(c, k.text), k.result) << k.text;
    EXPECT_EQ(translate_path(c, "File \u203A Import \u203A Video\u2026", " \u203A "),
              "ไฟล์ \u203A นำเข้า \u203A วิดีโอ\u2026");
    // A dialog's dots stay after its translated words; words without an entry stay English.
    EXPECT_EQ(look(c, "Quantize..."), "ควอนไทซ์...");
    EXPECT_EQ(look(c, "Video\u2026"), "วิดีโอ\u2026");
    EXPECT_EQ(look(c, "Nothing Known..."), std::nullopt);
    EXPECT_EQ(look(c, "..."), std::nullopt);
    EXPECT_EQ(translate_path(c, "Save", " \u203A "), "บันทึก");
    // The four-placeholder bounce row is tried before the three-placeholder one.
    const auto& under_b = c.by_first_char.at(U'B');
    ASSERT_GE(under_b.size(), 2u);
    EXPECT_EQ(c.patterns[under_b[0]].names.size(), 4u);
}

// The audio readers' messages after a file's name: the prefix and the
// reason each from its own row, the library's text in brackets as it came.
TEST(ThaiCatalogue, AudioReadersMessages) {
    const Catalogue& c = thai_catalogue();
    const std::pair<const char*, const char*> cases[] = {
        {"take.wav: malformed audio: the WAV file is damaged or cut short (End of file)",
         "take.wav: ไฟล์เสียงเสียหาย: ไฟล์ WAV เสียหายหรือถูกตัดสั้น (End of file)"},
        {"logo.png: unsupported audio: the file is a PNG picture, not audio",
         "logo.png: ไฟล์เสียงที่อ่านไม่ได้: ไฟล์นี้เป็นภาพ PNG ไม่ใช่เสียง"},
        {"empty.wav: malformed audio: the file is empty", "empty.wav: ไฟล์เสียงเสียหาย: ไฟล์ว่างเปล่า"},
        {"cut.wav: shorter than its header says (0.005 s of 30 s)",
         "cut.wav: สั้นกว่าที่ส่วนหัวของไฟล์ระบุ (0.005 s จาก 30 s)"},
    };
    for (const auto& [english, thai] : cases) EXPECT_EQ(look(c, english), std::optional<std::string>(thai)) << english;
}

// The status lines of the recovered copy and of a failed autosave, with a
// path and a system error that hold colons of their own.
TEST(ThaiCatalogue, AutosaveStatusTexts) {
    const Catalogue& c = thai_catalogue();
    const std::pair<const char*, const char*> cases[] = {
        {"Opened an autosaved copy of /home/a/Song: Take 2.wlark: Save asks where to keep it",
         "เปิดสำเนาบันทึกอัตโนมัติของ /home/a/Song: Take 2.wlark แล้ว: คำสั่งบันทึกจะถามว่าจะเก็บไว้ที่ใด"},
        {"Opened an autosaved copy: Save asks where to keep it",
         "เปิดสำเนาบันทึกอัตโนมัติแล้ว: คำสั่งบันทึกจะถามว่าจะเก็บไว้ที่ใด"},
        {"Autosave failed (save the session to keep its changes): /cfg/Autosave: No space left on device",
         "บันทึกอัตโนมัติไม่สำเร็จ (บันทึกเซสชันเพื่อเก็บการเปลี่ยนแปลงไว้): /cfg/Autosave: No space left on device"},
    };
    for (const auto& [english, thai] : cases) EXPECT_EQ(look(c, english), std::optional<std::string>(thai)) << english;
}

// Every line an entry or a comment, patterns compiling on both sides, a
// translation naming only its source's placeholders, no source twice.
TEST(ThaiCatalogue, ShippedFileIsClean) {
    const std::string_view text = embedded_thai_catalogue();
    ASSERT_TRUE(text.starts_with("# Thai (th) catalog of Tovrin Audio. Same format as Tovrin Photo / Tovrin Film: "
                                 "context <TAB> English <TAB> Thai.\n"));
    ASSERT_TRUE(text.ends_with("\n"));
    EXPECT_TRUE(base::is_valid_utf8(text));
    std::set<std::string_view> sources;
    std::size_t at = 0, line_no = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        if (line.empty() || line.front() == '#') continue;
        const auto entry = parse_catalogue_line(line);
        ASSERT_TRUE(entry) << line_no << ": " << entry.error();
        EXPECT_TRUE(entry->context.empty()) << line_no;
        EXPECT_TRUE(sources.insert(entry->source).second) << line_no << ": twice: " << entry->source;
        const auto source = compile_pattern(entry->source);
        const auto translation = compile_pattern(entry->translation);
        EXPECT_EQ(source.has_value(), translation.has_value()) << line_no << ": " << line;
        if (!source || !translation) continue;
        for (const std::string_view name : translation->names)
            EXPECT_NE(std::find(source->names.begin(), source->names.end(), name), source->names.end())
                << line_no << ": {" << name << "} is not a placeholder of the source";
    }
}

}  // namespace
}  // namespace wavelark::i18n
