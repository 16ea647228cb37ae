/*
 * Keeps, reads and changes the assistant's API keys through a store that is set up at first need.
 * Reading and updating follow the same path: check the account name, obtain the store, then call
 * it, so a bad name is refused before any set-up runs. Failures from the store are replaced by
 * fixed messages.
 */
#include "wavelark/qel_assistant/credentials.hpp"

#include "guide_error.hpp"

#include <algorithm>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_assistant/request.hpp"

namespace wavelark::qel_assistant {

// Returns a copy made under the lock, so a later `set` or `remove` does not change the buffer the
// caller holds. A missing entry is a success holding none.
base::Result<std::optional<base::SecretBuffer>> MemoryCredentialStore::get(std::string_view service,
                                                                           std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failing_) return guide_error("memory store failed");
    const auto it = entries_.find(std::pair<std::string, std::string>(service, account));
    if (it == entries_.end()) return std::optional<base::SecretBuffer>();
    return std::optional<base::SecretBuffer>(it->second.copy());
}

base::Result<void> MemoryCredentialStore::set(std::string_view service, std::string_view account,
                                              std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (failing_) return guide_error("memory store failed");
    entries_[{std::string(service), std::string(account)}].assign(secret);
    return {};
}

base::Result<bool> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failing_) return guide_error("memory store failed");
    return entries_.erase(std::pair<std::string, std::string>(service, account)) > 0;
}

// Works even while `fail_all` is on. Bytes that are not UTF-8 are stored here and refused later by
// `read_assistant_credential`.
void MemoryCredentialStore::put_raw(std::string_view service, std::string_view account, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    entries_[{std::string(service), std::string(account)}].assign(bytes);
}

std::shared_ptr<CredentialStore> AssistantCredentials::store() {
    // A returned failure uses up the flag too, leaving `store_` null for good. Threads arriving
    // during the set-up wait for it, and `store_` is not written afterwards, so the read below
    // needs no lock.
    std::call_once(once_, [this] {
        auto made = set_up_ ? set_up_() : base::Result<std::shared_ptr<CredentialStore>>(guide_error("no store"));
        if (made) store_ = std::move(*made);
    });
    return store_;
}

AssistantCredentials& assistant_credentials() {
    // Building this object only keeps the function; the system store is made at the first
    // `store()` call.
    static AssistantCredentials credentials([]() -> base::Result<std::shared_ptr<CredentialStore>> {
        std::shared_ptr<CredentialStore> store = make_system_credential_store();
        if (!store) return guide_error("no credential store");
        return store;
    });
    return credentials;
}

bool is_valid_assistant_account(std::string_view account) {
    // The empty check is needed because `std::all_of` accepts an empty range.
    return !account.empty() && account.size() <= 64 && std::all_of(account.begin(), account.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

base::Result<std::optional<base::SecretBuffer>> read_assistant_credential(AssistantCredentials& credentials,
                                                                          std::string_view account) {
    if (!is_valid_assistant_account(account)) return guide_error("Invalid assistant profile");
    const auto store = credentials.store();
    if (!store) return guide_error("Assistant credential store unavailable");
    auto secret = store->get(assistant_credential_service, account);
    // The store's own words may name the entry: they are not passed on.
    if (!secret) return guide_error("Assistant credential store unavailable");
    if (*secret && !base::is_valid_utf8((*secret)->view())) return guide_error("Invalid assistant credential");
    return std::move(*secret);
}

base::Result<void> update_assistant_credential(AssistantCredentials& credentials, std::string_view account,
                                               const base::SecretBuffer* key) {
    if (!is_valid_assistant_account(account)) return guide_error("Invalid assistant profile");
    const auto store = credentials.store();
    if (!store) return guide_error("Assistant credential store unavailable");
    if (!key || key->empty()) {
        // Tests whether the call failed, not the bool inside its result: deleting a key that was
        // not there succeeds.
        if (!store->remove(assistant_credential_service, account)) return guide_error("Cannot remove assistant API key");
        return {};
    }
    // Checked before anything is written, so a refused key leaves the earlier one in place.
    if (!is_valid_api_key(key->view())) return guide_error("Invalid API key");
    if (!store->set(assistant_credential_service, account, key->view()))
        return guide_error("Cannot save assistant API key");
    return {};
}

}  // namespace wavelark::qel_assistant
