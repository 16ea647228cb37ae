/*
 * Checks how assistant API keys are read, saved and removed, over a memory store, a store that
 * cannot be set up and the system keyring. Small helpers turn each outcome into text, so that
 * errors, missing keys and stored keys compare as strings. The memory cases share one store and
 * run in order, each row relying on what earlier rows left behind. The keyring test starts its own
 * binary again inside a private bus session, and an environment variable tells the inner run to do
 * the real work.
 */
#include "wavelark/qel_assistant/credentials.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::qel_assistant {
namespace {

// The set-up function hands out the caller's own store, so a test can keep its pointer and plant
// raw values or failures behind the credentials object.
AssistantCredentials over(std::shared_ptr<MemoryCredentialStore> store) {
    return AssistantCredentials([store]() -> base::Result<std::shared_ptr<CredentialStore>> { return store; });
}

// The "error: " prefix keeps a failure apart from a stored key, and "none" stands for a successful
// read that found nothing.
std::string read_text(AssistantCredentials& credentials, std::string_view account) {
    auto r = read_assistant_credential(credentials, account);
    if (!r) return "error: " + r.error().text;
    return *r ? std::string((*r)->view()) : "none";
}

// An absent key becomes a null pointer, which asks for removal. An empty string becomes an empty
// buffer instead, a different call that the cases show also leaves nothing stored.
std::string update(AssistantCredentials& credentials, std::string_view account, std::optional<std::string> key) {
    std::optional<base::SecretBuffer> buffer;
    if (key) buffer.emplace(std::string_view(*key));
    auto r = update_assistant_credential(credentials, account, buffer ? &*buffer : nullptr);
    return r ? "ok" : r.error().text;
}

TEST(AssistantCredentials, memory_store_round_trips_and_checks) {
    // Declared outside the inner block so that it outlives the store, the credentials and their
    // buffers; the counts below are read after those are gone.
    base::SecretReleaseWatch watch;
    {
        auto store = std::make_shared<MemoryCredentialStore>();
        auto credentials = over(store);
        // 64 characters is accepted, while the 65-character account further down is refused.
        const std::string account(64, 'a');
        struct Case {
            std::string account;
            std::optional<std::string> key;
            std::string update, read;
        };
        const std::string profile = "Invalid assistant profile";
        const Case cases[] = {
            {account, std::nullopt, "ok", "none"},  // nothing stored: a read and a delete succeed
            {account, " sk-1 ", "ok", " sk-1 "},     // spaces kept
            {account, std::string(4096, 'k'), "ok", std::string(4096, 'k')},
            {account, std::string(4097, 'k'), "Invalid API key", std::string(4096, 'k')},
            {account, "sk\t1", "Invalid API key", std::string(4096, 'k')},
            {account, "sk\n1", "Invalid API key", std::string(4096, 'k')},
            {account, "sk\xc2\x85", "Invalid API key", std::string(4096, 'k')},
            {account, "", "ok", "none"},
            {std::string(65, 'a'), "k", profile, "error: " + profile},
            {"", "k", profile, "error: " + profile},
            {"audio_1", "k", profile, "error: " + profile},
            {"audio.1", "k", profile, "error: " + profile},
            {"audió", "k", profile, "error: " + profile},
        };
        // Row order matters. The 4096-byte key is saved third, and the four refused keys after it
        // must leave it readable; the empty key then removes it. The messages print the account's
        // length, not its text.
        for (const auto& c : cases) {
            EXPECT_EQ(update(credentials, c.account, c.key), c.update) << c.account.size();
            EXPECT_EQ(read_text(credentials, c.account), c.read) << c.account.size();
        }
        // Bytes that are not UTF-8 are put in directly, as a stored value need not have come
        // through the update call; the read must report them instead of returning them.
        store->put_raw(assistant_credential_service, "bad", "\xff\xfe");
        EXPECT_EQ(read_text(credentials, "bad"), "error: Invalid assistant credential");
        // From here the store fails each operation, and reading, saving and removing each have
        // their own message.
        store->fail_all(true);
        EXPECT_EQ(read_text(credentials, "a"), "error: Assistant credential store unavailable");
        EXPECT_EQ(update(credentials, "a", "k"), "Cannot save assistant API key");
        EXPECT_EQ(update(credentials, "a", std::nullopt), "Cannot remove assistant API key");
        // The set-up worked: a bad key is refused before the store is asked.
        EXPECT_EQ(update(credentials, "a", std::string(5000, 'k')), "Invalid API key");
    }
    // Without this check the next one would also pass if the watch had seen no buffer at all.
    EXPECT_GT(watch.released(), 0u);
    EXPECT_EQ(watch.dirty(), 0u);
}

TEST(AssistantCredentials, a_failed_set_up_sticks) {
    int runs = 0;
    AssistantCredentials credentials([&]() -> base::Result<std::shared_ptr<CredentialStore>> {
        ++runs;
        return std::unexpected(base::Error{"no keyring"});
    });
    // Three rounds make six calls that need the store, yet the set-up runs once: its failure is
    // kept and reported again, not retried.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_text(credentials, "audio-1"), "error: Assistant credential store unavailable");
        EXPECT_EQ(update(credentials, "audio-1", "k"), "Assistant credential store unavailable");
    }
    // The account name is judged before the failed set-up is reported, so this message differs
    // from those in the loop.
    EXPECT_EQ(update(credentials, "bad_account", "k"), "Invalid assistant profile");
    EXPECT_EQ(runs, 1);
}

// Through libsecret against a keyring daemon in a private session bus:
// the test runs itself again inside `dbus-run-session` with the daemon
// unlocked, since CI has no Secret Service of its own.
TEST(AssistantCredentials, system_keyring_round_trip) {
    // The inner run takes this branch and returns, which also stops it from starting a further
    // session.
    if (std::getenv("WAVELARK_KEYRING_SESSION")) {
        AssistantCredentials credentials([]() -> base::Result<std::shared_ptr<CredentialStore>> {
            return std::shared_ptr<CredentialStore>(make_system_credential_store());
        });
        const std::string account = "audio-c2939bd1";
        // The session's HOME is a new temporary directory, so nothing is stored at first. The
        // steps then depend on each other: save, read back with the spaces kept, remove, read
        // nothing.
        EXPECT_EQ(read_text(credentials, account), "none");
        EXPECT_EQ(update(credentials, account, " sk-keyring "), "ok");
        EXPECT_EQ(read_text(credentials, account), " sk-keyring ");
        EXPECT_EQ(update(credentials, account, std::nullopt), "ok");
        EXPECT_EQ(read_text(credentials, account), "none");
        EXPECT_EQ(credentials.store()->display_name(), "the system keyring");
        return;
    }
    // The shell's && gives a non-zero status when either program is missing, and the test is then
    // skipped, not failed.
    if (net::testing::run_quietly({"sh", "-c", "command -v gnome-keyring-daemon && command -v dbus-run-session"}) != 0)
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is missing";
    // The path of the running test binary, which the inner shell starts again. The filter in that
    // command spells this test's full name, so the two must be renamed together.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The daemon outlives the bus; it is stopped by the id the bus gives for it.
    const std::string inner =
        "export WAVELARK_KEYRING_SESSION=1 HOME=$(mktemp -d); "
        "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        "'" + self + "' --gtest_filter=AssistantCredentials.system_keyring_round_trip; rc=$?; "
        "pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}'); "
        "[ -n \"$pid\" ] && kill \"$pid\"; rm -rf \"$HOME\"; exit $rc";
    // The inner script saves the test's exit status in rc before it stops the daemon and deletes
    // HOME, so a failure in the inner run reaches this check in spite of the clean-up.
    EXPECT_EQ(net::testing::run_quietly({"dbus-run-session", "--", "sh", "-c", inner}), 0);
}

}  // namespace
}  // namespace wavelark::qel_assistant
