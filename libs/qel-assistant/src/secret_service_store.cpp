// The credential store on Linux: the Secret Service (GNOME Keyring, KWallet)
// through libsecret, one item per service name and account.

#include <libsecret/secret.h>

#include <string>

#include "wavelark/qel_assistant/credentials.hpp"

#include "guide_error.hpp"

namespace wavelark::qel_assistant {

namespace {

const SecretSchema* schema() {
    // A static local, so the returned pointer stays valid for the life of the process. With
    // SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes: changing the
    // name would leave items stored earlier unfound.
    static const SecretSchema s = {
        "com.tovrin.suite.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The lookup table for one libsecret call. It borrows its keys and values: no free functions are
// given to GLib, so the strings must live as long as the table. Copying is deleted because two
// owners would release the same table.
struct Attributes {
    Attributes(std::string_view service, std::string_view account) : service(service), account(account) {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        // `this->` picks the member, a NUL-terminated copy; the parameter of the same name is a
        // view that may lack the terminator.
        g_hash_table_insert(table, const_cast<char*>("service"), this->service.data());
        g_hash_table_insert(table, const_cast<char*>("account"), this->account.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    std::string service;
    std::string account;
    GHashTable* table = nullptr;
};

class SecretServiceStore final : public CredentialStore {
public:
    std::string_view display_name() const override { return "the system keyring"; }

    base::Result<std::optional<base::SecretBuffer>> get(std::string_view service, std::string_view account) override {
        Attributes attributes(service, account);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookupv_binary_sync(schema(), attributes.table, nullptr, &error);
        if (error) {
            g_error_free(error);
            return guide_error("Secret Service lookup failed");
        }
        // No value and no error means that no such item is stored, which callers can tell apart
        // from a failed lookup.
        if (!value) return std::optional<base::SecretBuffer>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes belong to `value`, so the buffer has to be built before the unref.
        std::optional<base::SecretBuffer> out(base::SecretBuffer(std::string_view(bytes, length)));
        secret_value_unref(value);  // libsecret wipes its secure memory
        return out;
    }

    base::Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        Attributes attributes(service, account);
        // The explicit length means the secret need not end in NUL. libsecret takes its own copy,
        // released below whether or not the store succeeds.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        // The label is what keyring tools display; lookups go by the attributes. Storing under the
        // same attributes again replaces the item.
        const std::string label = std::string(account) + "." + std::string(service);
        GError* error = nullptr;
        const gboolean ok = secret_password_storev_binary_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                               label.c_str(), value, nullptr, &error);
        secret_value_unref(value);
        if (error) g_error_free(error);
        if (!ok) return guide_error("Secret Service store failed");
        return {};
    }

    base::Result<bool> remove(std::string_view service, std::string_view account) override {
        Attributes attributes(service, account);
        GError* error = nullptr;
        const gboolean removed = secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
        if (error) {
            g_error_free(error);
            return guide_error("Secret Service delete failed");
        }
        // False without an error means that there was nothing to delete.
        return removed != FALSE;
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace wavelark::qel_assistant
