#pragma once
// The assistant's API keys, one per service address, in the platform's
// credential store and never in a settings file.
//
// `CredentialStore` is the access layer: entries addressed by a service name
// and an account, each holding one secret as bytes, with get, set and
// delete, and a missing entry told apart from a failure. Linux uses the
// Secret Service through libsecret (attributes "service" and "account");
// tests use the in-memory store; Windows' Credential Manager fits the same
// interface. The store is set up once per process on first use and its
// outcome is kept: a failed set-up is not retried.
//
// Keys travel only in `base::SecretBuffer`; nothing here logs one.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/base/result.hpp"
#include "wavelark/base/secret_buffer.hpp"

namespace wavelark::qel_assistant {

inline constexpr std::string_view assistant_credential_service = "com.tovrin.suite.assistant";

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // How the interface names the store: "the system keyring".
    virtual std::string_view display_name() const = 0;
    // None when nothing is stored for the entry.
    virtual base::Result<std::optional<base::SecretBuffer>> get(std::string_view service, std::string_view account) = 0;
    virtual base::Result<void> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // False when there was nothing to delete.
    virtual base::Result<bool> remove(std::string_view service, std::string_view account) = 0;
};

// Keeps secrets in memory, each in its own SecretBuffer; for the tests.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::string_view display_name() const override { return "memory"; }
    base::Result<std::optional<base::SecretBuffer>> get(std::string_view service, std::string_view account) override;
    base::Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override;
    base::Result<bool> remove(std::string_view service, std::string_view account) override;

    // Puts raw bytes, valid UTF-8 or not, as another program might have.
    void put_raw(std::string_view service, std::string_view account, std::string_view bytes);
    // Makes every later operation fail.
    void fail_all(bool fail) { failing_ = fail; }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, base::SecretBuffer, std::less<>> entries_;
    bool failing_ = false;
};

// The Secret Service through libsecret.
std::unique_ptr<CredentialStore> make_system_credential_store();

// The once-only set-up of a store and the two operations on it. The
// program has one (`assistant_credentials`); tests make their own.
class AssistantCredentials {
public:
    using SetUp = std::function<base::Result<std::shared_ptr<CredentialStore>>()>;
    explicit AssistantCredentials(SetUp set_up) : set_up_(std::move(set_up)) {}

    // The store, or none when the set-up failed (now or earlier).
    std::shared_ptr<CredentialStore> store();

private:
    SetUp set_up_;
    std::once_flag once_;
    std::shared_ptr<CredentialStore> store_;
};

// The process-wide credentials over the system store.
AssistantCredentials& assistant_credentials();

// 1 to 64 bytes of ASCII letters, digits and hyphens.
bool is_valid_assistant_account(std::string_view account);

// None when nothing is stored.
base::Result<std::optional<base::SecretBuffer>> read_assistant_credential(AssistantCredentials& credentials,
                                                                          std::string_view account);
// An absent or empty key deletes the account's credential.
base::Result<void> update_assistant_credential(AssistantCredentials& credentials, std::string_view account,
                                               const base::SecretBuffer* key);

}  // namespace wavelark::qel_assistant
