#pragma once
// The assistant's background jobs: saving the Chat Connection, storing or
// deleting the API key, and asking the chat-completions service. Each runs
// once on a short-lived thread of its own, receives everything by value,
// and sends exactly one message on a channel made for it.
//
// The channel is one slot behind a mutex. The sending end is owned by the
// job; when the job ends without sending (a throw that the thread body
// caught), the sender's destructor closes the channel and the window reads
// that as a stopped worker. A send after the window has dropped its end is
// simply lost.
//
// A job may outlive the window and even `main`: it holds its own reference
// to the credential store and to nothing of the window.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "wavelark/base/result.hpp"
#include "wavelark/base/secret_buffer.hpp"
#include "wavelark/qel_assistant/catalog.hpp"
#include "wavelark/qel_assistant/credentials.hpp"
#include "wavelark/qel_assistant/request.hpp"

namespace wavelark::shell {

namespace assistant_message {
struct Reply {
    base::Result<qel_assistant::GuideResult> result;
};
struct CredentialUpdated {
    base::Result<void> result;
};
struct SettingsSaved {
    base::Result<std::optional<qel_assistant::Config>> result;
};
}  // namespace assistant_message

using AssistantMessage =
    std::variant<assistant_message::Reply, assistant_message::CredentialUpdated, assistant_message::SettingsSaved>;

inline constexpr std::string_view assistant_worker_stopped = "Assistant worker stopped";

namespace detail {
struct AssistantSlot {
    std::mutex mutex;
    std::optional<AssistantMessage> message;
    bool closed = false;
};
}  // namespace detail

// The job's end: one send, then the job drops it.
class AssistantSender {
public:
    explicit AssistantSender(std::shared_ptr<detail::AssistantSlot> slot) : slot_(std::move(slot)) {}
    AssistantSender(AssistantSender&&) noexcept = default;
    AssistantSender& operator=(AssistantSender&&) noexcept = default;
    AssistantSender(const AssistantSender&) = delete;
    AssistantSender& operator=(const AssistantSender&) = delete;
    ~AssistantSender();

    void send(AssistantMessage message);

private:
    std::shared_ptr<detail::AssistantSlot> slot_;
};

class AssistantReceiver {
public:
    enum class State { waiting, message, closed };
    explicit AssistantReceiver(std::shared_ptr<detail::AssistantSlot> slot) : slot_(std::move(slot)) {}

    // Never waits. The message once it is there; `closed` once the sender is
    // gone without one.
    State try_take(std::optional<AssistantMessage>& out);

private:
    std::shared_ptr<detail::AssistantSlot> slot_;
};

struct AssistantChannel {
    AssistantSender sender;
    AssistantReceiver receiver;
};
AssistantChannel make_assistant_channel();

// What the jobs reach beyond their inputs; tests give their own store,
// shorter request limits and a thread starter that fails.
struct AssistantServices {
    std::shared_ptr<qel_assistant::AssistantCredentials> credentials;
    qel_assistant::GuideRequestOptions request_options;
    // Starts `body` on a new thread named `name`; the system's text when it cannot.
    std::function<base::Result<void>(std::string_view name, std::move_only_function<void()> body)> spawn;
};

// The program's: the system credential store (one per process, never torn
// down under a running job) and detached named threads.
AssistantServices default_assistant_services();

// A detached thread: the system's name holds the first 15 bytes of `name`,
// our log lines the whole of it.
base::Result<void> spawn_named_thread(std::string_view name, std::move_only_function<void()> body);

// The three job bodies. Each sends its one message and returns; the key
// copies are wiped on every path.
void chat_settings_job(std::filesystem::path path, std::optional<qel_assistant::Config> config,
                       AssistantSender sender);
void credential_update_job(std::shared_ptr<qel_assistant::AssistantCredentials> credentials, std::string account,
                           std::optional<base::SecretBuffer> key, AssistantSender sender);
void command_guide_job(std::shared_ptr<qel_assistant::AssistantCredentials> credentials,
                       qel_assistant::Config config, qel_assistant::GuideCatalog catalog, std::string question,
                       std::shared_ptr<std::atomic<bool>> cancel, qel_assistant::GuideRequestOptions options,
                       AssistantSender sender);

}  // namespace wavelark::shell
