/*
 * Takes a downloaded update through its hand-off to a helper program: the ticket's JSON form, the
 * preparing of the helper copy and ticket in the cache folder, and the launch. HandoffScene gives
 * the folders and signed document, and FakePlatform gives the clock, the arguments and the record
 * of started programs, so a case usually changes one value to cause one failure. Preparing comes
 * before launching, and both look at the expiry time. Before a launch, dropping an UpdateHandoff
 * deletes its helper; after one, the ticket stays.
 */
#include "wavelark/qel_native_update/handoff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "handoff_fixture.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/cache.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::HandoffScene;

// Sorted because directory_iterator gives no fixed order, so two listings of the same folder can
// be compared with ==. Only names are compared, so a file whose contents changed goes unnoticed
// here.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UpdateHandoff, TicketJsonIsCompactAndClosed) {
    Ticket t{{1, 255}, "/c/update-1-0.msi", "/i/app", std::string(64, 'a'), 77, {{"é"}, {"𝄞"}, {""}}};
    const std::string json = write_ticket_json(t).value();
    // Arguments are written as UTF-16 units: é is the single unit 233, while 𝄞 (U+1D11E) lies
    // above U+FFFF and becomes the pair 55348, 56606. An empty argument stays in the list as an
    // empty array, so argument positions do not shift.
    EXPECT_EQ(json, R"({"envelope":[1,255],"package":"/c/update-1-0.msi","restart":"/i/app","previous_hash":")" +
                        std::string(64, 'a') +
                        R"(","parent_pid":77,"restart_args":[{"Windows":[233]},{"Windows":[55348,56606]},{"Windows":[]}]})");
    EXPECT_EQ(read_ticket_json(json).value(), t);
    // An empty argument list is written as [] and not left out, since the reader refuses a ticket
    // without `restart_args` (last row below).
    t.restart_args.clear();
    EXPECT_NE(write_ticket_json(t).value().find(R"("restart_args":[])"), std::string::npos);

    // Ends in a comma so that a row can append the last field; the final row cuts that comma off
    // and closes the object instead.
    const std::string head = R"({"envelope":[],"package":"p","restart":"r","previous_hash":"h","parent_pid":1,)";
    // 55348 alone is the first half of a surrogate pair, so it forms no character. The row with
    // 256, one more than a byte holds, also lacks fields, but the bad value is met first and is
    // what gets reported.
    const std::pair<std::string, std::string> faults[] = {
        {head + R"("restart_args":[{"Unix":[97]}]})", "cannot deserialize Unix OS string on Windows"},
        {head + R"("restart_args":[],"extra":1})", "unknown field `extra`"},
        {head + R"("restart_args":[{"Windows":[55348]}]})", "argument is not valid UTF-16"},
        {R"({"envelope":[256],"package":"p"})", "invalid value"},
        {head.substr(0, head.size() - 1) + "}", "missing field `restart_args`"},
    };
    for (const auto& [text, part] : faults) {
        auto r = read_ticket_json(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message().find(part), std::string::npos) << r.error().message();
    }
    // The byte 0xff occurs nowhere in valid UTF-8, so the path has no exact JSON form, and the
    // writer returns an error rather than a changed path.
    t.package = "/c/\xff.msi";
    EXPECT_EQ(write_ticket_json(t).error().message(), "path contains invalid UTF-8 characters");
}

TEST(UpdateHandoff, PreparesAPrivateHelperCopyAndATicket) {
    HandoffScene scene("wavelark-handoff");
    FakePlatform platform;
    scene.use(platform);
    const std::atomic<bool> cancel{false};
    auto first = prepare_update_handoff(platform, scene.downloaded, cancel);
    ASSERT_TRUE(first) << first.error().message();
    // The download and process number are the same as before, so only the running number at the
    // end of the names keeps the two hand-offs apart.
    auto second = prepare_update_handoff(platform, scene.downloaded, cancel);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_NE(first->ticket_path, second->ticket_path);
    EXPECT_EQ(first->helper_path.parent_path(), scene.cache);
    EXPECT_TRUE(first->helper_path.filename().string().starts_with("update-helper-4242-"));
    EXPECT_TRUE(first->ticket_path.filename().string().starts_with("update-ticket-4242-"));

    EXPECT_EQ(base::read_file_text(first->helper_path).value(), base::read_file_text(scene.app).value());
    struct stat st{};
    ASSERT_EQ(::stat(first->helper_path.c_str(), &st), 0);
    // The mask drops the file type bits. The fixture writes the program without an execute bit, so
    // 0700 cannot have come from copying the source's mode; the helper needs it to be started.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const Ticket ticket = read_ticket_json(base::read_file_text(first->ticket_path).value()).value();
    EXPECT_EQ(std::string(ticket.envelope.begin(), ticket.envelope.end()), scene.downloaded.update.envelope);
    // The ticket holds resolved paths, so the expected side is made canonical too; the comparison
    // would otherwise fail where the temporary folder is reached through a link.
    EXPECT_EQ(ticket.package, fs::canonical(scene.downloaded.path).string());
    EXPECT_EQ(ticket.restart, fs::canonical(scene.app).string());
    EXPECT_EQ(ticket.previous_hash, net::to_hex(net::sha256(base::read_file_text(scene.app).value())));
    EXPECT_EQ(ticket.parent_pid, 4242u);
    ASSERT_EQ(ticket.restart_args.size(), 3u);
    EXPECT_EQ(ticket.restart_args[2].text, "Söng 𝄞.wlark");

    // Dropped before it started, a hand-off takes its files along.
    const fs::path helper = second->helper_path;
    // Assigning an error destroys the held UpdateHandoff right here, before the test ends, which
    // is why its path was copied first. The first hand-off must keep its own files.
    second = std::unexpected(UpdateError{});
    EXPECT_FALSE(fs::exists(helper));
    EXPECT_TRUE(fs::exists(first->helper_path));
}

TEST(UpdateHandoff, FailuresLeaveNothingBehind) {
    HandoffScene scene("wavelark-handoff-fail");
    FakePlatform platform;
    scene.use(platform);
    std::atomic<bool> cancel{false};
    const auto before = names_in(scene.cache);

    // Cancelled during the copy (after the package was checked).
    struct CancellingPlatform : FakePlatform {
        // Has to be set before the platform is used, as the override stores through it with no
        // null check.
        std::atomic<bool>* flag = nullptr;
        // The flag is still false when preparing begins and turns true when the program's path is
        // asked for, so the call passes only if it looks at the flag again after that point.
        UpdateResult<fs::path> own_executable() override {
            flag->store(true);
            return FakePlatform::own_executable();
        }
    } cancelling;
    scene.use(cancelling);
    cancelling.flag = &cancel;
    EXPECT_EQ(prepare_update_handoff(cancelling, scene.downloaded, cancel).error().message(), "Update cancelled");
    EXPECT_EQ(names_in(scene.cache), before);
    cancel = false;

    // A file of the next name, left by an earlier run with the same pid.
    const std::uint64_t n = next_update_file_number() + 1;
    const fs::path stale = scene.cache / ("update-helper-4242-" + std::to_string(n) + ".exe");
    std::ofstream(stale) << "old";
    auto r = prepare_update_handoff(platform, scene.downloaded, cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), stale.string() + ": File exists");
    // The leftover is neither overwritten nor deleted by the clean-up, since this call did not
    // create it.
    EXPECT_EQ(base::read_file_text(stale).value(), "old");
    fs::remove(stale);

    // The expiry time itself already counts as expired. The platform stays valid otherwise, so the
    // clock is the only cause.
    platform.unix_time = scene.downloaded.update.manifest.expires_at;
    EXPECT_EQ(prepare_update_handoff(platform, scene.downloaded, cancel).error().message(),
              "Update metadata expired; check again before installing");
    // With no time to be had, preparing fails instead of going on without the expiry check.
    platform.unix_time.reset();
    EXPECT_EQ(prepare_update_handoff(platform, scene.downloaded, cancel).error().message(),
              "second time provided was later than self");
    platform.unix_time = fixture::now;

    // Lies beside the program and not in the cache, so it does not disturb the listing compared
    // below.
    std::ofstream(scene.install / "portable.txt") << "";
    EXPECT_EQ(prepare_update_handoff(platform, scene.downloaded, cancel).error().message(),
              "Portable builds require manual replacement; automatic MSI installation is disabled");
    EXPECT_EQ(names_in(scene.cache), before);
}

TEST(UpdateHandoff, LaunchStartsTheHelperOnce) {
    HandoffScene scene("wavelark-handoff-launch");
    FakePlatform platform;
    scene.use(platform);
    const std::atomic<bool> cancel{false};
    auto handoff = prepare_update_handoff(platform, scene.downloaded, cancel).value();
    // Forgets whatever preparing started, so that the count below covers launches only.
    platform.started.clear();

    // Time can pass between preparing and launching, so expiry is checked again. The refusal does
    // not use the hand-off up: the same object launches below once the clock is back.
    platform.unix_time = scene.downloaded.update.manifest.expires_at + 1;
    EXPECT_EQ(launch_update_helper(platform, handoff).error().message(),
              "Update metadata expired; check again before installing");
    EXPECT_TRUE(platform.started.empty());
    platform.unix_time = fixture::now;

    auto status = launch_update_helper(platform, handoff);
    ASSERT_TRUE(status) << status.error().message();
    // The status file shares the ticket's folder and stem; only the last extension is replaced, so
    // the one path can be worked out from the other.
    fs::path expected = handoff.ticket_path;
    expected.replace_extension("status.json");
    EXPECT_EQ(*status, expected);
    ASSERT_EQ(platform.started.size(), 1u);
    EXPECT_EQ(platform.started[0].program, handoff.helper_path);
    EXPECT_EQ(platform.started[0].args, (std::vector<std::string>{"--qel-apply-update", handoff.ticket_path.string()}));
    EXPECT_EQ(launch_update_helper(platform, handoff).error().message(), "This update handoff has already started");

    // Started, it belongs to the helper: dropping it removes nothing.
    const fs::path ticket = handoff.ticket_path;
    { UpdateHandoff gone = std::move(handoff); }
    // The started state has to travel with the move: `gone` was destroyed at the end of its block,
    // and the helper was given this very path as its argument.
    EXPECT_TRUE(fs::exists(ticket));
}

}  // namespace
}  // namespace wavelark::qel_native_update
