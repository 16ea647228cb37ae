/*
 * Checks how an update's outcome is turned into JSON, stored beside its ticket and found again
 * later. The first test needs no files; the others work in a temporary folder, where put() fixes
 * both the content and the last-write time of a status file. The search for the latest outcome is
 * thus tested against chosen ages instead of the speed of the machine.
 */
#include "wavelark/qel_native_update/status.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "wavelark/base/files.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::optional<UpdateOutcome>& o) { return o ? outcome_debug_text(*o) : "none"; }

class UpdateStatus : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A status file whose last-write time is `age` seconds in the past.
    void put(const std::string& name, const std::string& bytes, int age = 0) {
        // The stream is closed by the end of this statement; a write flushed later would overwrite
        // the time set below.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        // The access time is left alone. Ages count back from a fixed second, so age 20 gives
        // 1699999980 and a larger age means an older file.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 - age, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
    }
    // The names in the listing's own order.
    std::vector<std::string> listing() const {
        // Left unsorted on purpose: the test of the 128-entry limit needs the order in which the
        // folder itself yields its entries.
        std::vector<std::string> out;
        DIR* d = ::opendir(dir.c_str());
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.emplace_back(e->d_name);
        ::closedir(d);
        return out;
    }

    fs::path dir = fs::temp_directory_path() / ("wavelark-status-" + std::to_string(::getpid()));
};

TEST_F(UpdateStatus, OutcomesAsJson) {
    // Outcomes without a text become a bare JSON string, those with one an object with a single
    // key. InstallFailed is stored under the shorter key "Failed".
    const std::pair<UpdateOutcome, std::string> written[] = {
        {InstalledRestartLaunched{}, R"("InstalledRestartLaunched")"},
        {InstalledRebootRequired{}, R"("InstalledRebootRequired")"},
        {InstalledRestartFailed{"denied"}, R"({"InstalledRestartFailed":"denied"})"},
        {InstallFailed{"Update ticket is too large"}, R"({"Failed":"Update ticket is too large"})"},
        {FailedPreviousAppRestartLaunched{"a \"b\"\n"}, R"({"FailedPreviousAppRestartLaunched":"a \"b\"\n"})"},
    };
    for (const auto& [outcome, json] : written) {
        EXPECT_EQ(write_status_json(outcome), json);
        auto back = read_status_json(json);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, outcome);
    }
    EXPECT_EQ(outcome_debug_text(FailedPreviousAppRestartLaunched{"a \"b\"\n"}),
              R"(FailedPreviousAppRestartLaunched("a \"b\"\n"))");

    // An outcome without a text may also come as an object holding null, and white space around
    // the JSON is accepted. Refused are a missing text, a repeated key, a text where none belongs,
    // an unknown name and anything after the value.
    const std::pair<std::string, bool> read[] = {
        {R"({"InstalledRestartLaunched":null})", true},
        {" { \"Failed\" : \"x\" } \n", true},
        {R"("Failed")", false},
        {R"({"Failed":"x","Failed":"y"})", false},
        {R"({"InstalledRebootRequired":"x"})", false},
        {R"("Installed")", false},
        {R"("InstalledRebootRequired" x)", false},
    };
    for (const auto& [json, ok] : read) EXPECT_EQ(read_status_json(json).has_value(), ok) << json;
}

TEST_F(UpdateStatus, WrittenBesideAnExistingTicketThroughARename) {
    const fs::path ticket = dir / "update-ticket-7-1.json";
    EXPECT_EQ(status_path_for(ticket), dir / "update-ticket-7-1.status.json");
    EXPECT_EQ(write_update_status(ticket, InstalledRebootRequired{}), StatusWrite::NoTicket);
    EXPECT_FALSE(fs::exists(status_path_for(ticket)));

    std::ofstream(ticket) << "{}";
    ASSERT_EQ(write_update_status(ticket, InstallFailed{"old"}), StatusWrite::Written);
    ASSERT_EQ(write_update_status(ticket, InstalledRebootRequired{}), StatusWrite::Written);
    EXPECT_EQ(base::read_file_text(status_path_for(ticket)).value(), R"("InstalledRebootRequired")");
    // Two entries are the ticket and its status file, so the second write replaced the first and
    // left nothing else behind.
    EXPECT_EQ(listing().size(), 2u) << "a temporary file was left";

    // A folder where the status file goes cannot be replaced: reported, not ignored.
    const fs::path blocked = dir / "update-ticket-7-2.json";
    std::ofstream(blocked) << "{}";
    // The inner folder keeps the blocking one from being empty, so a plain remove could not clear
    // the way either.
    fs::create_directories(status_path_for(blocked) / "inside");
    EXPECT_EQ(write_update_status(blocked, InstallFailed{"x"}), StatusWrite::Failed);
    // A folder under the ticket's name does not count as a ticket, although the path exists.
    fs::create_directories(dir / "update-ticket-7-3.json");
    EXPECT_EQ(write_update_status(dir / "update-ticket-7-3.json", InstallFailed{"x"}), StatusWrite::NoTicket);
}

TEST_F(UpdateStatus, LatestIsTheNewestReadableFile) {
    EXPECT_EQ(text_of(latest_update_status(dir / "missing")), "none");
    // The older file has the higher number in its name, so picking by name would give the wrong
    // outcome; the write time has to decide.
    put("update-ticket-1-9.status.json", R"({"Failed":"older"})", 20);
    put("update-ticket-1-1.status.json", R"("InstalledRestartLaunched")", 10);
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRestartLaunched");
    // Newer but unreadable as an outcome: the next older one is taken.
    put("update-ticket-1-2.status.json", R"("Failed")", 5);
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRestartLaunched");
    // Exactly 16384 bytes is read; one more is skipped.
    std::string exact = R"("InstalledRebootRequired")";
    // Trailing spaces are valid JSON white space, so the padding changes the size and not the
    // outcome.
    exact.resize(status_file_limit, ' ');
    put("update-ticket-1-3.status.json", exact, 4);
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRebootRequired");
    // 22 bytes of JSON and 16384 spaces make 16406 bytes. Cut off at the limit, the text would
    // still read as an outcome, so the expected result shows that the file is skipped whole.
    put("update-ticket-1-4.status.json", R"({"Failed":"too large"})" + std::string(status_file_limit, ' '), 3);
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRebootRequired");
    // Neither a folder of the form, a ticket, another name nor a link counts.
    fs::create_directories(dir / "update-ticket-1-5.status.json");
    // Age 0 makes this ticket and the next file newer than the expected winner, which is 4 seconds
    // old; their names alone keep them out.
    put("update-ticket-1-6.json", R"({"Failed":"ticket"})", 0);
    put("other-1-6.status.json", R"({"Failed":"other"})", 0);
    // The link leads to a readable outcome and was itself made just now, so judged by its own time
    // it would win with "older".
    fs::create_symlink(dir / "update-ticket-1-9.status.json", dir / "update-ticket-1-7.status.json");
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRebootRequired");
}

TEST_F(UpdateStatus, OnlyTheFirst128EntriesAreLookedAt) {
    // "Failed" without its text cannot be read as an outcome, so these files yield nothing yet
    // still use up the 128 entries.
    for (int i = 0; i < 129; ++i) put("update-ticket-2-" + std::to_string(i) + ".status.json", R"("Failed")");
    const auto order = listing();
    ASSERT_EQ(order.size(), 129u);
    // Rewriting keeps the listing's order.
    put(order[128], R"("InstalledRestartLaunched")");
    // Index 128 is the 129th entry, just past the limit, so its valid outcome goes unseen; index
    // 127 below is the last one looked at.
    EXPECT_EQ(text_of(latest_update_status(dir)), "none");
    put(order[127], R"("InstalledRebootRequired")");
    EXPECT_EQ(text_of(latest_update_status(dir)), "InstalledRebootRequired");
}

}  // namespace
}  // namespace wavelark::qel_native_update
