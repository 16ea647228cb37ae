#pragma once
// The command assistant's window "AI Assistant": the "Chat" tab, where a
// question is answered by the local guide or the configured chat service,
// and the "Chat Connection" tab with the service's address, model and API
// key. It only points to commands; nothing in it runs one.
//
// The shell creates the Assistant at start-up (which registers the two Help
// entries), calls `poll` twice in its logic pass and `show` in its drawing
// pass, all on the interface thread. Whatever may block runs as one job at
// a time (assistant_jobs.hpp); every action that starts one does nothing
// while `job` is there.
//
// The API key is typed into a fixed 4097-byte SecretBuffer that the masked
// field edits in place. The toolkit keeps copies of an active field (its
// edit buffers and undo records): those are wiped when the key field lets
// go of the keyboard and when the window closes, with the field itself.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/result.hpp"
#include "wavelark/base/secret_buffer.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/qel_assistant/catalog.hpp"
#include "wavelark/qel_assistant/request.hpp"
#include "wavelark/shell/assistant/assistant_jobs.hpp"

namespace wavelark::shell {

inline constexpr std::string_view assistant_window_id = "audio.ai.assistant";
inline constexpr std::size_t max_history = 8;
// The key's field: 4096 bytes of key and the NUL.
inline constexpr std::size_t api_key_field_bytes = 4097;

// The question field's hint in the interface's language: "How do I…" in
// English, the catalogue's Thai in Thai.
std::string assistant_query_hint();

enum class AssistantTab { chat, connection };

struct AssistantJob {
    AssistantReceiver receiver;
    std::optional<std::string> question;  // only for a request to the service
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct GuideAnswer {
    std::string question;
    base::Result<qel_assistant::GuideResult> outcome;
};

// A control as the window last drew it, for `shell.widgets`.
struct AssistantWidget {
    std::string label;
    std::string kind;  // "button", "tab", "field"
    float x = 0, y = 0, w = 0, h = 0;
    bool enabled = false;
};

enum class AssistantAction { none, local_guide, ask, save, store_key, clear_key };

class Assistant {
public:
    // Registers the Help entries and reads the settings.
    Assistant(desktop_ui::UiApp& app, const std::optional<std::filesystem::path>& settings_dir,
              AssistantServices services = default_assistant_services());

    void poll(desktop_ui::UiApp& app, desktop_ui::FrameHost& host);
    void show(desktop_ui::UiApp& app, desktop_ui::FrameHost& host);
    void start_credential_update(bool remove);
    // The "Local guide" action: the trimmed question ranked at once, without a worker.
    void local_guide(desktop_ui::UiApp& app);

    bool busy() const { return job.has_value(); }

    std::optional<AssistantJob> job;
    std::string question;
    std::vector<GuideAnswer> history;
    std::string endpoint_input;
    std::string model_input;
    base::SecretBuffer api_key_input{api_key_field_bytes - 1};
    std::string status;
    std::optional<qel_assistant::Config> config;
    std::optional<std::filesystem::path> settings_path;
    bool open = false;
    AssistantTab tab = AssistantTab::chat;

    // What the window drew in its last frame.
    std::vector<AssistantWidget> widgets;
    // How the credential layer names its store.
    std::string store_name;

private:
    void draw_contents(desktop_ui::UiApp& app, AssistantAction& action);
    void draw_connection_tab(AssistantAction& action);
    void draw_chat_tab(desktop_ui::UiApp& app, AssistantAction& action);
    void run_action(desktop_ui::UiApp& app, AssistantAction action);
    void ask(desktop_ui::UiApp& app);
    void save();
    void add_answer(GuideAnswer answer);
    void wipe_key_field();

    AssistantServices services_;
    // The key field held the keyboard in the last frame; its toolkit id.
    bool key_field_active_ = false;
    unsigned key_field_id_ = 0;
    // The window was open when it was last shown: a close by any path wipes the key.
    bool was_open_ = false;
};

// The history, oldest first, as text.
void show_guide_results(const std::vector<GuideAnswer>& history);

// Zeros the toolkit's copies of the text field `id` when its state is the
// one held (edit buffers, the text at activation, the undo records).
void wipe_input_state(unsigned id);

// `shell.assistant` and the window's controls for `shell.widgets`.
nlohmann::json assistant_inspect(const Assistant& assistant);
nlohmann::json assistant_widgets_inspect(const Assistant& assistant);

}  // namespace wavelark::shell
