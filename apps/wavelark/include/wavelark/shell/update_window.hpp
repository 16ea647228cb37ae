#pragma once
// The shell's view of the self-update: the configuration and cache folder
// of this installation, the modal update window "tovrin-native-updates"
// with its texts in Thai or English, the install blockers (work that must
// not be lost or interrupted) and the hand-over to the installer helper.
//
// The assistant's blocker is a hook that reports nothing until it joins;
// the shell fills the report hooks from its report controller.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/settled_layout.hpp"
#include "wavelark/qel_native_update/controller.hpp"
#include "wavelark/qel_native_update/status.hpp"
#include "wavelark/shell/frame.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {

namespace update = qel_native_update;

// The build's configuration, its feed address and key replaced by
// WAVELARK_UPDATE_FEED_URL and WAVELARK_UPDATE_PUBLIC_KEY when set.
update::UpdateResult<update::UpdateConfig> shell_update_config(const Environment& env);
// WAVELARK_UPDATE_CA_FILE: a root trusted beside the system's for the
// update requests (the feed's signature stays what is trusted).
update::UpdateTransport shell_update_transport(const Environment& env);
// "updates" in the settings folder, else "Tovrin Audio/updates" in
// $XDG_CACHE_HOME (or ~/.cache); none without either.
std::optional<std::filesystem::path> update_cache_folder(const Environment& env);

// What later subsystems tell the update window; empty hooks say "nothing".
struct UpdateHooks {
    // The assistant's window is open or a request of it is in flight.
    std::function<bool()> assistant_busy;
    // Reporting is configured and a report request is in flight.
    std::function<bool()> report_work;
    // The report window's reason not to restart now, if any.
    std::function<std::optional<std::string>()> report_restart_blocker;
    // Opens the report window on its report view.
    std::function<void()> open_report_window;
};

enum class UpdateWindowAction { None, Check, Download, PrepareInstall, CancelOrClose, ContinueInstall };

// A button as the window last drew it, for the control connection.
struct UpdateWidget {
    std::string label;
    bool enabled = false;
    float x = 0, y = 0, w = 0, h = 0;
};

struct UpdateShell {
    UpdateShell(update::UpdateResult<update::UpdateConfig> config, std::filesystem::path cache,
                update::UpdateTransport transport);
    // With steps of the caller's (tests, benchmarks).
    UpdateShell(update::UpdateResult<update::UpdateConfig> config, std::filesystem::path cache,
                update::UpdateSteps steps);

    update::UpdateController controller;
    std::optional<update::UpdateOutcome> previous_install;
    std::filesystem::path update_cache_dir;
    std::optional<std::string> install_message;
    bool update_window_open = false;
    bool update_window_seeded = false;
    bool auto_install_started = false;
    bool closing_for_install = false;
    UpdateHooks hooks;
    // What the window last drew: its buttons and its blocker sentence.
    std::vector<UpdateWidget> widgets;
    std::optional<std::string> shown_blocker;
    // Whether the buttons stay where the last frame drew them.
    desktop_ui::SettledLayout layout;
    // The changelog's wrapped lines, laid out once per text and width so
    // that a frame draws only the lines in view.
    struct Measured {
        const char* text = nullptr;
        std::size_t size = 0;
        float wrap = 0;
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end) offsets
    } changelog_measure;
};

inline constexpr std::string_view updates_request = "help.updates";

// The first blocker that applies, in its short form; none when free.
std::optional<std::string> install_blocker(const UpdateShell& shell, desktop_ui::UiApp& ui);

// The logic pass's update steps: the "help.updates" request, the
// controller's frame, the automatic install once prepared, and a frame
// every 100 ms while busy.
void update_frame_logic(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context);
// The drawing pass's update window, while it is open.
void update_window_step(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context);
// Tries to hand over to the installer helper; on success the window closes.
void begin_install(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context);

// `shell.update` and `shell.widgets` of the inspection report.
nlohmann::json update_inspect(const UpdateShell& shell);

// The window's state sentences ("Checking for updates…", …) are picked by
// the language; exposed for the tests.
std::string outcome_sentence(const update::UpdateOutcome& outcome, bool thai);
std::string blocker_sentence(std::string_view blocker, bool thai);

}  // namespace wavelark::shell
