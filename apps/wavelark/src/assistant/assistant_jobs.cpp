#include "wavelark/shell/assistant/assistant_jobs.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "wavelark/base/log.hpp"
#include "wavelark/shell/assistant/chat_settings.hpp"
#include "wavelark/shell/report_glue.hpp"

namespace wavelark::shell {

namespace qa = qel_assistant;
namespace am = assistant_message;

AssistantSender::~AssistantSender() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->closed = true;
}

void AssistantSender::send(AssistantMessage message) {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    if (!slot_->message && !slot_->closed) slot_->message = std::move(message);
}

AssistantReceiver::State AssistantReceiver::try_take(std::optional<AssistantMessage>& out) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->message) {
        out = std::move(slot_->message);
        slot_->message.reset();
        return State::message;
    }
    return slot_->closed ? State::closed : State::waiting;
}

AssistantChannel make_assistant_channel() {
    auto slot = std::make_shared<detail::AssistantSlot>();
    return {AssistantSender(slot), AssistantReceiver(slot)};
}

base::Result<void> spawn_named_thread(std::string_view name, std::move_only_function<void()> body) {
    try {
        std::thread([name = std::string(name), body = std::move(body)]() mutable {
            // The system keeps 15 bytes of a thread's name.
            const std::string short_name = name.substr(0, 15);
            pthread_setname_np(pthread_self(), short_name.c_str());
            base::set_current_thread_name(name);
            // A job that throws ends without its message; the channel then
            // reads as a stopped worker.
            try {
                body();
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        return base::fail(e.code().message());
    }
    return {};
}

AssistantServices default_assistant_services() {
    // Held here for the whole process, and by every job while it runs: the
    // store is never torn down under a worker, even after main returns.
    static const auto credentials = std::make_shared<qa::AssistantCredentials>(
        []() -> base::Result<std::shared_ptr<qa::CredentialStore>> {
            std::shared_ptr<qa::CredentialStore> store = qa::make_system_credential_store();
            if (!store) return base::fail(std::string("no credential store"));
            return store;
        });
    return {credentials, {}, &spawn_named_thread};
}

namespace {

// Wipes the key however the job ends.
struct KeyWipe {
    std::optional<base::SecretBuffer>& key;
    ~KeyWipe() { wipe_secret_buffer(key); }
};

}  // namespace

void chat_settings_job(std::filesystem::path path, std::optional<qa::Config> config, AssistantSender sender) {
    auto saved = save_chat_settings(path, config);
    sender.send(am::SettingsSaved{std::move(saved)});
}

void credential_update_job(std::shared_ptr<qa::AssistantCredentials> credentials, std::string account,
                           std::optional<base::SecretBuffer> key, AssistantSender sender) {
    base::Result<void> outcome;
    {
        KeyWipe wipe{key};
        outcome = qa::update_assistant_credential(*credentials, account, key ? &*key : nullptr);
    }
    sender.send(am::CredentialUpdated{std::move(outcome)});
}

void command_guide_job(std::shared_ptr<qa::AssistantCredentials> credentials, qa::Config config,
                       qa::GuideCatalog catalog, std::string question, std::shared_ptr<std::atomic<bool>> cancel,
                       qa::GuideRequestOptions options, AssistantSender sender) {
    base::Result<qa::GuideResult> result = base::fail(std::string(assistant_worker_stopped));
    {
        const std::string account = credential_account(config.endpoint);
        auto read = qa::read_assistant_credential(*credentials, account);
        if (!read) {
            result = std::unexpected(std::move(read.error()));
        } else {
            std::optional<base::SecretBuffer> key = std::move(*read);
            KeyWipe wipe{key};
            result = qa::request_command_guide(config, key ? &*key : nullptr, catalog, question, *cancel, options);
        }
    }
    sender.send(am::Reply{std::move(result)});
}

}  // namespace wavelark::shell
