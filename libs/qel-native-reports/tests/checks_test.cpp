/*
 * Checks the limits a draft enforces locally, both when a file is chosen and when the whole draft
 * is tested before submission. The tests build drafts and uploaded reports in memory and create
 * sparse files under the fixture's temporary root. Most expectations are tables that compare error
 * texts, where an empty text means acceptance. Several tests also confirm that a refusal leaves
 * the draft as it was.
 */
#include <unistd.h>

#include <functional>

#include "store_fixture.hpp"
#include "wavelark/qel_native_reports/store.hpp"

namespace wavelark::qel_native_reports {
namespace {

namespace fs = std::filesystem;

class ReportChecks : public testing::TempDataHome {
protected:
    // A sparse file of `size` bytes.
    fs::path file(const std::string& name, std::uint64_t size) {
        const fs::path p = root / name;
        write(p, "");
        // resize_file needs an existing file, hence the empty write before it. Files at the 20 MiB
        // limit then take almost no disk space.
        fs::resize_file(p, size);
        return p;
    }
    // Passes every submission rule, so the edit in a case is the sole cause of its error. The
    // first case sends it unedited to prove that.
    static Draft sendable() {
        Draft d = Draft::new_draft();
        d.title = "Crash";
        d.document = {{BlockKind::paragraph, "It stops"}};
        return d;
    }
    // The sizes are mere claims with no file behind them, which lets a case use values near the
    // top of the 64-bit range.
    static Report with_uploads(std::size_t n, std::uint64_t size) {
        Report r;
        for (std::size_t i = 0; i < n; ++i) r.attachments.push_back(Attachment{"a", "n", "t", size, "s"});
        return r;
    }
};

constexpr std::uint64_t mib = 1048576;

TEST_F(ReportChecks, SubmissionRulesInOrder) {
    struct Case {
        std::function<void(Draft&)> edit;
        std::string text;  // empty: may be sent
    };
    // Title length includes outer spaces: 158 letters plus two spaces make 160 and pass, 159 plus
    // two fail. It counts characters, since 160 Thai letters take 480 bytes and pass. Four blocks
    // of 16384 bytes hold exactly 64 KiB and are already refused. Two uploads of 2^63 bytes would
    // wrap to a total of 0, so overflow needs its own error. The second case breaks both key and
    // title, and the key is reported.
    const Case cases[] = {
        {[](Draft&) {}, ""},
        {[](Draft& d) { d.key = "a b", d.title = ""; }, "Invalid local draft request key"},
        {[](Draft& d) { d.key = ""; }, "Invalid local draft request key"},
        {[](Draft& d) { d.key.assign(101, 'k'); }, "Invalid local draft request key"},
        {[](Draft& d) { d.title = " " + std::string(158, 'a') + " "; }, ""},
        {[](Draft& d) { d.title = " " + std::string(159, 'a') + " "; }, "A title of 1–160 characters is required"},
        {[](Draft& d) { d.title = "\u3000 \t"; }, "A title of 1–160 characters is required"},
        {[](Draft& d) { d.title.clear(); for (int i = 0; i < 160; ++i) d.title += "ก"; }, ""},
        {[](Draft& d) { d.document.clear(); }, "Report document exceeds its block limit"},
        {[](Draft& d) { d.document.assign(3, Block{BlockKind::heading, " \n"}); }, "Describe the problem before submitting"},
        {[](Draft& d) { d.document.assign(257, Block{BlockKind::bullet, "x"}); }, "Report document exceeds its block limit"},
        {[](Draft& d) { d.document[0].text.assign(16384, 'x'); }, ""},
        {[](Draft& d) { d.document[0].text.assign(16385, 'x'); }, "Report document exceeds its block limit"},
        {[](Draft& d) { d.document.assign(4, Block{BlockKind::bullet, std::string(16384, 'x')}); },
         "Report text exceeds 64 KiB"},
        {[](Draft& d) { d.context = Context{"", std::string(160, 'o')}; }, ""},
        {[](Draft& d) { d.context = Context{std::string(65, 'p'), std::nullopt}; }, "Optional context is too long"},
        {[](Draft& d) { d.context = Context{std::nullopt, std::string(161, 'o')}; }, "Optional context is too long"},
        {[](Draft& d) { d.report = with_uploads(11, 1); }, "At most 10 attachments are allowed"},
        {[](Draft& d) { d.attachments.push_back(Choice{"c", "/f", "f", 20 * mib + 1}); }, "An attachment exceeds 20 MiB"},
        {[](Draft& d) { d.report = with_uploads(2, UINT64_MAX / 2 + 1); }, "Attachment sizes overflow"},
        {[](Draft& d) { d.report = with_uploads(1, 50 * mib), d.attachments.push_back(Choice{"c", "/f", "f", 1}); },
         "Attachments exceed 50 MiB in total"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Draft d = sendable();
        cases[i].edit(d);
        // Taken after the edit, so the comparison below shows that the check itself changes
        // nothing, whether it accepts or refuses.
        const Draft before = d;
        const auto got = d.check_for_submission();
        EXPECT_EQ(got ? std::string() : got.error(), cases[i].text) << "case " << i;
        EXPECT_EQ(d, before);
    }
}

TEST_F(ReportChecks, ChoosingFiles) {
    fs::create_directories(root / "folder");
    // Each letter takes three bytes in UTF-8, so the name has 180 bytes. It is accepted, and one
    // more byte is refused: the limit counts bytes, not characters.
    std::string thai_name;
    for (int i = 0; i < 60; ++i) thai_name += "ก";
    // A tab or a backslash in a name gives the same text as excessive length. Exactly 20 MiB is
    // accepted, one byte more is not.
    const std::pair<fs::path, std::string> cases[] = {
        {root / "missing", "Cannot read the selected file"},
        {file("empty", 0), "Choose a nonempty regular file no larger than 20 MiB"},
        {file("big", 20 * mib + 1), "Choose a nonempty regular file no larger than 20 MiB"},
        {root / "folder", "Choose a nonempty regular file no larger than 20 MiB"},
        {file(std::string("bad\xff"), 1), "Attachment name is not valid Unicode"},
        {file(thai_name, 1), ""},
        {file(thai_name + "a", 1), "Attachment name is too long"},
        {file("a\tb", 1), "Attachment name is too long"},
        {file("a\\b", 1), "Attachment name is too long"},
        {file("max", 20 * mib), ""},
    };
    for (const auto& [path, text] : cases) {
        Draft d = Draft::new_draft();
        const auto got = d.choose_attachment(path);
        EXPECT_EQ(got ? std::string() : got.error(), text) << path;
        // A refused file must not leave a partial entry behind.
        EXPECT_EQ(d.attachments.size(), text.empty() ? 1u : 0u);
    }
}

TEST_F(ReportChecks, SameFileTwiceIsOneChoice) {
    fs::create_directories(root / "d");
    const fs::path p = file("d/log.txt", 5);
    Draft d = Draft::new_draft();
    ASSERT_TRUE(d.choose_attachment(p));
    const std::string key = d.attachments[0].key;
    // Another spelling of the same path must find the existing choice. Its key has to survive,
    // because the upload sends that key as its idempotency key.
    ASSERT_TRUE(d.choose_attachment(root.string() + "//d/./log.txt"));
    ASSERT_EQ(d.attachments.size(), 1u);
    EXPECT_EQ(d.attachments[0].key, key);
    EXPECT_EQ(d.attachments[0].name, "log.txt");
    EXPECT_EQ(d.attachments[0].size, 5u);
    EXPECT_EQ(d.attachments[0].path, p);
}

TEST_F(ReportChecks, CountAndTotalLimits) {
    Draft d = Draft::new_draft();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(d.choose_attachment(file("f" + std::to_string(i), 1)));
    // The eleventh file is refused although ten bytes in total are far below the size limit.
    EXPECT_EQ(d.choose_attachment(file("f10", 1)).error(), "Attachment count or total size exceeds the limit");
    EXPECT_EQ(d.attachments.size(), 10u);

    Draft uploaded = Draft::new_draft();
    // Uploaded files share the limit with new choices: eight uploaded plus two chosen make ten, so
    // the third choice fails. The files f0 to f2 are left from the loop above.
    uploaded.report = with_uploads(8, 1);
    ASSERT_TRUE(uploaded.choose_attachment(root / "f0"));
    ASSERT_TRUE(uploaded.choose_attachment(root / "f1"));
    EXPECT_EQ(uploaded.choose_attachment(root / "f2").error(), "Attachment count or total size exceeds the limit");

    Draft sizes = Draft::new_draft();
    ASSERT_TRUE(sizes.choose_attachment(file("m1", 20 * mib)));
    ASSERT_TRUE(sizes.choose_attachment(file("m2", 20 * mib)));
    // 20 + 20 + 10 MiB reaches the 50 MiB total exactly and is accepted; the single byte of f0
    // then goes over it.
    ASSERT_TRUE(sizes.choose_attachment(file("m3", 10 * mib)));
    const auto before = sizes;
    EXPECT_EQ(sizes.choose_attachment(root / "f0").error(), "Attachment count or total size exceeds the limit");
    EXPECT_EQ(sizes, before);
}

}  // namespace
}  // namespace wavelark::qel_native_reports
