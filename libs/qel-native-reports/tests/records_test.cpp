/*
 * Pins down the JSON form of reports, owners, listings, creations and patches, for reading and
 * writing. The reader tests change one piece of a valid report with report_with(), wrap it with
 * envelope() and check whether it is taken. The writer tests compare whole strings, and for text
 * escapes they use base::append_json_string as the reference, so both writers must stay byte for
 * byte the same.
 */
#include "wavelark/qel_native_reports/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "wavelark/base/json.hpp"

namespace wavelark::qel_native_reports {
namespace {

// The smallest valid report: the optional members context and viewUrl are left out. Members stand
// in the order the writer uses, which lets a test compare its output with this text.
const std::string report_json =
    R"({"id":"r1","app":"audio","appVersion":"1.0","title":"T","document":[{"kind":"paragraph","text":"x"}],)"
    R"("status":"pending","revision":3,"createdAt":"a","updatedAt":"b","attachments":[],"history":[],)"
    R"("editUrl":"https://e"})";

// Changes only the first match. The piece must occur in the report: if it does not, the check
// fails and replace() throws, so a case cannot pass by testing the unchanged text.
std::string report_with(std::string_view from, std::string_view to) {
    std::string s = report_json;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return s;
}

std::string envelope(const std::string& report) { return R"({"report":)" + report + "}"; }

TEST(ReportRecords, ReadersTakeOrRefuse) {
    struct Case {
        std::string json;
        bool ok;
    };
    // The largest unsigned 64-bit number. It must be read, while the case ending in 616, one
    // higher, must be refused rather than wrap to 0.
    const std::string max = "18446744073709551615";
    std::string deep;
    // The envelope and the report are two open levels already, so 125 brackets reach level 127,
    // which is still read. The last case adds one bracket by hand and reaches 128.
    for (int i = 0; i < 125; ++i) deep += "[";
    std::string deep_close(125, ']');
    // A known member may come only once, while unknown ones may repeat and are skipped, though
    // their syntax is still checked: [1,] fails. A status is a string or an object with null as
    // its value. A revision must be written as a plain whole number, so 1.0 and 1e3 are refused
    // despite their whole values. White space may follow the document, other text may not.
    const Case cases[] = {
        {envelope(report_json), true},
        {envelope(report_with(R"("revision":3)", R"("revision":3,"revision":3)")), false},
        {envelope(report_with(R"("id":"r1")", R"("x":{"a":[{"b":null}],"c":1.5},"id":"r1","x":2)")), true},
        {envelope(report_with(R"("id":"r1")", R"("x":{"a":[{"b":[1,{"c":"}"}]},true,null,-1.5e3]},"id":"r1")")), true},
        {envelope(report_with(R"("id":"r1")", R"("x":{"a":[1,]},"id":"r1")")), false},
        {envelope(report_with(R"("id":"r1")", R"("x":[{"a" 1}],"id":"r1")")), false},
        {envelope(report_with(R"("status":"pending")", R"("status":"Fixed")")), false},
        {envelope(report_with(R"("status":"pending")", R"("status":{"fixed":null})")), true},
        {envelope(report_with(R"("status":"pending")", R"("status":{"fixed":1})")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":1.0)")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":1e3)")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":-1)")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":"3")")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":18446744073709551616)")), false},
        {envelope(report_with(R"("revision":3)", R"("revision":)" + max)), true},
        {envelope(report_with(R"("revision":3)", R"("revision":0)")), true},
        {envelope(report_with(R"("attachments":[],)", "")), false},
        {envelope(report_with(R"("history":[])", R"("history":null)")), false},
        {envelope(report_with(R"(,"editUrl":"https://e")", "")), false},
        {envelope(report_with(R"("title":"T")", R"("title":null)")), false},
        {envelope(report_json) + " \n", true},
        {envelope(report_json) + " x", false},
        {R"({"reports":[]})", true},  // a Listing, below
        // The array form holds every member, optional ones included.
        {R"({"report":["r1","audio","1","T",[["bullet",""]],null,"fixed",1,"a","b",[],[],null,"e"]})", true},
        {R"({"report":["r1","audio","1","T",[["bullet",""]],null,"fixed",1,"a","b",[],[],null]})", false},
        // The 127th level opens inside an unknown member, the 128th does not.
        {R"({"report":)" + report_with(R"("id":"r1")", R"("x":)" + deep + deep_close + R"(,"id":"r1")") + "}", true},
        {R"({"report":)" + report_with(R"("id":"r1")", R"("x":[)" + deep + deep_close + R"(],"id":"r1")") + "}",
         false},
    };
    for (const Case& c : cases) {
        // The "s" tells the two forms apart: an envelope starts with "report" and its closing
        // quote, so it does not match this prefix.
        const bool listing = c.json.starts_with(R"({"reports")");
        const bool ok = listing ? read_listing(c.json).has_value() : read_envelope(c.json).has_value();
        EXPECT_EQ(ok, c.ok) << c.json;
    }
}

TEST(ReportRecords, FailuresSayWhatWasExpected) {
    // The texts are matched in part only: what counts is that they name the expected type, the
    // allowed values or the missing member.
    EXPECT_NE(read_envelope(R"({"report":1})").error().find("struct Report"), std::string::npos);
    const auto status = read_envelope(envelope(report_with(R"("status":"pending")", R"("status":"done")")));
    EXPECT_NE(status.error().find("`pending`, `in_progress`, `fixed`"), std::string::npos) << status.error();
    EXPECT_NE(read_owner(R"({"ownerId":"a"})").error().find("ownerToken"), std::string::npos);
}

TEST(ReportRecords, OptionalMembersReadAsNoneAndWriteBackAsNull) {
    const auto read = read_envelope(envelope(report_json));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->report.context);
    EXPECT_FALSE(read->report.view_url);
    std::string out;
    write_report(out, read->report);
    // The offset is looked up in the unchanged report but used on the longer text. That works
    // because viewUrl is inserted further back, behind status, and so does not shift it.
    EXPECT_EQ(out, report_with(R"("editUrl")", R"("viewUrl":null,"editUrl")")
                       .replace(report_json.find(R"("status")"), 0, R"("context":null,)"));

    const auto listing = read_listing(R"({"reports":[]})");
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->reports.empty());
    EXPECT_FALSE(listing->next_cursor);
}

TEST(ReportRecords, HistoryWithoutStatusWritesNull) {
    const auto read = read_envelope(envelope(report_with(
        R"("history":[])", R"("history":[{"at":"t","type":"created","actor":"me","status":null}])")));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->report.history.size(), 1u);
    EXPECT_FALSE(read->report.history[0].status);
    std::string out;
    write_report(out, read->report);
    // The note was absent from the input and the status was null. Both come out as null, so a
    // reader of the written form finds each member.
    EXPECT_NE(out.find(R"({"at":"t","type":"created","actor":"me","status":null,"note":null})"), std::string::npos);
}

TEST(ReportRecords, WritersAreCompactWithTheEscapeSet) {
    std::string out;
    write_create(out, Create{"audio", "1.2", "ไทย\t\x01/\"\\", {{BlockKind::heading, "h"}}, std::nullopt});
    EXPECT_EQ(out, R"({"app":"audio","appVersion":"1.2","title":"ไทย\t\u0001/\"\\",)"
                   R"("document":[{"kind":"heading","text":"h"}]})");
    out.clear();
    // Each invalid byte becomes one replacement character: the lone 0xff gives one, the encoded
    // surrogate ed a0 80 gives three. The four-byte character between them is kept, and 0x7f is
    // not escaped.
    write_owner(out, Owner{"\xff\xf0\x9f\x8e\xb5\xed\xa0\x80\x7f", "\n\b\f\r\x1f"});
    EXPECT_EQ(out, "{\"ownerId\":\"\xef\xbf\xbd\xf0\x9f\x8e\xb5\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x7f\","
                   "\"ownerToken\":\"\\n\\b\\f\\r\\u001f\"}");
    out.clear();
    // A context that is present but empty is written as {}, so it can be told from no context.
    write_create(out, Create{"audio", "1", "t", {}, Context{}});
    EXPECT_EQ(out, R"({"app":"audio","appVersion":"1","title":"t","document":[],"context":{}})");
    out.clear();
    // The top revision must appear with all its digits, not rounded as a floating-point number
    // would be.
    write_patch(out, Patch{18446744073709551615u, "t", {{BlockKind::bullet, ""}}});
    EXPECT_EQ(out, R"({"revision":18446744073709551615,"title":"t","document":[{"kind":"bullet","text":""}]})");
    out.clear();
    write_owner(out, Owner{"id", "tok"});
    EXPECT_EQ(out, R"({"ownerId":"id","ownerToken":"tok"})");
}

// Long runs are scanned several bytes at a time: every ASCII byte at every
// place of such a run, and one multi-byte character, escape as base writes.
TEST(ReportRecords, TextEscapesMatchBaseAtEveryPlace) {
    for (int c = 0; c < 0x80; ++c) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text = "abcdefghijklmnopqrs";
            text[at] = static_cast<char>(c);
            // Position 3 has already been overwritten by now and the text is still pure ASCII, so
            // index 10 is a valid place for the Thai letter. It puts a special byte and a
            // multi-byte character into the same run.
            if (at == 3) text.insert(10, "ก");
            std::string ours;
            write_owner(ours, Owner{text, ""});
            std::string expected = R"({"ownerId":)";
            base::append_json_string(expected, text);
            expected += R"(,"ownerToken":""})";
            ASSERT_EQ(ours, expected) << c << " at " << at;
        }
    }
}

// Runs of three-byte characters are checked a word at a time: each edge of
// that check (overlong, surrogate, the last valid ones, a cut sequence, other
// lengths, stray bytes) at every place of such a run writes as base does.
TEST(ReportRecords, MultiByteRunsMatchBaseAtEveryPlace) {
    const std::string_view pieces[] = {
        "\xe0\x80\x80", "\xe0\x9f\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xed\xa0\x80",
        "\xed\xbf\xbf", "\xee\x80\x80", "\xef\xbf\xbf", "\xe1\x80",     "\xe1\x7f\x80",
        "\xe1\x80\xc0", "\xc3\xa9",     "\xc0\x80",     "\xf0\x9f\x8e\xb5", "\xf4\x90\x80\x80",
        "\x80",         "\xff",         "\"",             "\n",
    };
    const std::string run = "กขคงจฉชซฌญ";
    for (const std::string_view piece : pieces) {
        // Steps by byte, not by character: 10 letters of 3 bytes give 31 places, both ends
        // included. Most of them cut a letter in two, which makes new sequences. With the piece e1
        // 80 at place 1, the text starts e0 e1 80 b8 81: the e0 is left alone, e1 80 b8 forms a
        // valid character and 81 is a stray byte.
        for (std::size_t at = 0; at <= run.size(); ++at) {
            const std::string text = run.substr(0, at) + std::string(piece) + run.substr(at);
            std::string ours;
            write_owner(ours, Owner{text, ""});
            std::string expected = R"({"ownerId":)";
            base::append_json_string(expected, text);
            expected += R"(,"ownerToken":""})";
            ASSERT_EQ(ours, expected) << ::testing::PrintToString(piece) << " at " << at;
        }
    }
}

TEST(ReportRecords, DocumentsCompareKindAndText) {
    const std::vector<Block> a{{BlockKind::paragraph, "x"}, {BlockKind::bullet, "y"}};
    auto b = a;
    EXPECT_TRUE(documents_equal(a, b));
    b[0].kind = BlockKind::heading;
    EXPECT_FALSE(documents_equal(a, b));
    // A shorter document is unequal even when its blocks match the start of the longer one.
    EXPECT_FALSE(documents_equal(a, {a[0]}));
}

}  // namespace
}  // namespace wavelark::qel_native_reports
