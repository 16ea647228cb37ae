/*
 * Runs the update window and the steps from checking for an update to closing the app for its
 * installation. Each frame, update_frame_logic takes queued commands and advances the controller,
 * and update_window_step draws the controller's current state and then runs the one action a
 * button asked for. UpdateShell carries what both share: the controller, the open and closing
 * flags, the last install message and the recorded buttons. Both the automatic start and the
 * continue button go through begin_install, which checks for blockers again before handing over.
 * update_inspect reports the same state as JSON.
 */
#include "wavelark/shell/update_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/files.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/busy_spinner.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/i18n/language.hpp"
#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/shell/report_glue.hpp"

namespace wavelark::shell {

namespace fs = std::filesystem;
namespace us = update::update_state;

namespace {

// The window's texts are English here; their Thai is the catalogue's.
std::string localized_text(std::string_view english, bool thai) { return i18n::text_in(english, thai); }

constexpr std::string_view heading = "Update Tovrin Audio";
constexpr std::string_view installed_version = "Installed version:";
constexpr std::string_view previous_details = "Previous details";
constexpr std::string_view not_configured =
    "Updates are not configured for this build. Use the installer supplied by your administrator.";
constexpr std::string_view checking = "Checking for updates…";
constexpr std::string_view cancelling = "Cancelling the request…";
constexpr std::string_view up_to_date = "This installation is up to date.";
constexpr std::string_view available_version = "Available version:";
constexpr std::string_view download_update = "Download Update";
constexpr std::string_view downloaded_verified = "Downloaded and verified:";
constexpr std::string_view install_notice =
    "The app closes for installation, then relaunches. A required Windows reboot will not be started automatically.";
constexpr std::string_view install_restart = "Install and Restart App";
constexpr std::string_view preparing = "Preparing the installer…";
constexpr std::string_view installer_ready = "Installer ready:";
constexpr std::string_view continue_installation = "Continue Installation";
constexpr std::string_view closing = "Closing the app to install…";
constexpr std::string_view update_failed = "Update failed. Please try again.";
constexpr std::string_view details = "Details";
constexpr std::string_view not_installed = "The update has not been installed.";
constexpr std::string_view installation_details = "Installation details";
constexpr std::string_view check_updates = "Check Updates";
constexpr std::string_view cancel_text = "Cancel";
constexpr std::string_view close_text = "Close";

// Pairs the text install_blocker returns, which serves as a key, with the sentence shown to the
// user.
struct BlockerRow {
    std::string_view message;
    std::string_view sentence;
};

// In the order they are checked.
constexpr std::string_view assistant_blocker = "Close AI Assistant before installing";
constexpr std::string_view report_blocker = "Wait for report work before installing";
constexpr std::string_view recording_blocker = "Stop recording before installing";
constexpr std::string_view dialog_blocker = "Finish the active save, export or dialog before installing";
constexpr std::string_view unsaved_blocker = "Save or close unsaved work before installing";

// blocker_sentence searches this table by text, so the order of rows has no effect. A blocker
// without a row is shown as its raw message, untranslated.
constexpr BlockerRow blocker_rows[] = {
    {assistant_blocker, "Close AI Assistant before installing."},
    {report_blocker, "Wait for report work before installing."},
    {dialog_blocker, "Finish the active save, export or dialog before installing."},
    {recording_blocker, "Stop recording before installing."},
    {unsaved_blocker, "Save or close unsaved work before installing."},
};

constexpr float window_min_width = 420.0f;
constexpr float window_max_width = 640.0f;
constexpr float changelog_max_height = 220.0f;

bool thai_in_effect() { return desktop_ui::current_language() == desktop_ui::Language::Thai; }

// Busy: the window shows an indicator and the host polls every 100 ms.
// HandoffStarted is the window's "Closing".
bool shown_busy(const update::UpdateState& s) { return update::is_busy(s); }

void busy_line(const std::string& text) {
    desktop_ui::busy_spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(text.c_str());
}

// Breaks the text at its line feeds and where it passes `wrap`.
void lay_out_lines(UpdateShell::Measured& m, const std::string& text, float wrap) {
    // Stores the text's address, length and wrap width beside the rows, since changelog_area
    // compares these three to decide whether the layout can be reused. This also empties the old
    // rows.
    m = {text.data(), text.size(), wrap, {}};
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const char* begin = text.data();
    const char* const end = begin + text.size();
    while (begin < end) {
        const char* line_end = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
        if (!line_end) line_end = end;
        const char* p = begin;
        // An empty line still gets a row, with equal start and end, so blank lines keep their
        // height. For example, "ab\n\ncd" gives the rows 0 to 2, 3 to 3 and 4 to 6 when nothing
        // wraps.
        if (p == line_end) m.lines.emplace_back(p - text.data(), p - text.data());
        while (p < line_end) {
            const char* cut = font->CalcWordWrapPositionA(size / font->FontSize, p, line_end, wrap);
            // Moving on by at least one byte guarantees that the loop ends even when nothing fits
            // in the width.
            if (cut == p) cut = p + 1;  // one glyph wider than the area
            // Rows are kept as offsets from the start of the text, with the end excluded. Spaces
            // at a break are skipped below, so a continued row does not start with a gap.
            m.lines.emplace_back(p - text.data(), cut - text.data());
            p = cut;
            while (p < line_end && *p == ' ') ++p;
        }
        // Steps over the line feed. On the last line this lands beyond the end, which stops the
        // loop, and a line feed that closes the text adds no extra row.
        begin = line_end + 1;
    }
}

void changelog_area(UpdateShell& shell, const std::string& text) {
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // The child window is created with a border and so pads its contents; the padding on both
    // sides has to come off the width before wrapping.
    const float wrap = ImGui::GetContentRegionAvail().x - 2.0f * pad.x;
    auto& m = shell.changelog_measure;
    // Wrapping is redone only when the text's address, its length or the width changes, not on
    // every frame.
    if (m.text != text.data() || m.size != text.size() || m.wrap != wrap) lay_out_lines(m, text, wrap);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The box is as tall as its rows up to the limit, after which it scrolls. With 17 px rows and
    // 8 px padding, 5 rows need 101 px, while 20 rows would need 356 and get 220.
    const float height = std::min(changelog_max_height, static_cast<float>(m.lines.size()) * line + 2.0f * pad.y);
    ImGui::BeginChild("changelog", ImVec2(0.0f, height), true);
    ImGuiListClipper clipper;
    // The clipper draws just the rows in view and works out their positions from one fixed row
    // height. That is why the text is broken into rows beforehand instead of being wrapped while
    // it is drawn.
    clipper.Begin(static_cast<int>(m.lines.size()), line);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto [b, e] = m.lines[static_cast<std::size_t>(i)];
            ImGui::TextUnformatted(text.data() + b, text.data() + e);
        }
    ImGui::EndChild();
}

void wrapped(const std::string& text) {
    // A wrap position of zero means the right edge of the window's content area. The push must be
    // matched by the pop below.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

void collapsible(const std::string& label, const std::string& body) {
    // TreePop belongs only to a node that returned true; calling it for a collapsed node would
    // unbalance ImGui's stack.
    if (ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_None)) {
        wrapped(body);
        ImGui::TreePop();
    }
}

// A button that reports its action only when enabled and clicked.
void button(UpdateShell& shell, const std::string& label, bool enabled, UpdateWindowAction action,
            UpdateWindowAction& out) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    // These calls describe the last item submitted, so they must come before anything else is
    // drawn.
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    // Disabled buttons are recorded too, with their position and size, for update_inspect. The
    // list grows with each call and is emptied by update_window_step.
    shell.widgets.push_back({label, enabled, a.x, a.y, b.x - a.x, b.y - a.y});
    // `out` is left alone when there is no click, so buttons drawn later do not wipe out an action
    // already chosen.
    if (clicked && enabled) out = action;
}

// Counts a megabyte as 1,000,000 bytes, so 1,500,000 bytes reads "1.5".
std::string megabytes(std::uint64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e6); }

void update_window_buttons(UpdateShell& shell, bool thai, UpdateWindowAction& action) {
    const bool busy = shown_busy(shell.controller.state());
    button(shell, localized_text(check_updates, thai), shell.controller.has_config() && !busy,
           UpdateWindowAction::Check, action);
    ImGui::SameLine();
    // Both labels send the same action; cancel_or_close looks at the state again to tell whether
    // there is something to cancel.
    button(shell, localized_text(busy ? cancel_text : close_text, thai), true, UpdateWindowAction::CancelOrClose,
           action);
}

// Draws the window from the controller's state and changes nothing in the controller. A click is
// only noted in `action`, and update_window_step runs it after drawing, so the state does not
// change while it is being visited.
void update_window_contents(UpdateShell& shell, bool thai, const std::optional<std::string>& blocker,
                            UpdateWindowAction& action) {
    const update::UpdateState& state = shell.controller.state();
    ImGui::TextUnformatted(localized_text(heading, thai).c_str());
    ImGui::Text("%s %s", localized_text(installed_version, thai).c_str(), std::string(product_version).c_str());
    if (shell.previous_install) {
        wrapped(outcome_sentence(*shell.previous_install, thai));
        collapsible(localized_text(previous_details, thai), update::outcome_debug_text(*shell.previous_install));
    }
    if (!shell.controller.has_config()) wrapped(localized_text(not_configured, thai));

    const bool blocked = blocker.has_value();
    // Picks the branch by the type of the current state. A state that no branch names adds nothing
    // here, and the window then shows just the parts above and below.
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, us::Checking>) busy_line(localized_text(checking, thai));
            else if constexpr (std::is_same_v<T, us::Stopping>) busy_line(localized_text(cancelling, thai));
            else if constexpr (std::is_same_v<T, us::UpToDate>) wrapped(localized_text(up_to_date, thai));
            else if constexpr (std::is_same_v<T, us::Available>) {
                ImGui::Text("%s %s", localized_text(available_version, thai).c_str(), s.update.manifest.version.c_str());
                changelog_area(shell, s.update.manifest.changelog);
                button(shell, localized_text(download_update, thai), true, UpdateWindowAction::Download, action);
            } else if constexpr (std::is_same_v<T, us::Downloading>) {
                // A total of zero gives an empty bar instead of a division by zero, and receiving
                // more than the total stops at a full bar. 30 MB of 120 MB gives 0.25.
                const double f = s.total == 0 ? 0.0 : std::min(1.0, static_cast<double>(s.received) / s.total);
                // The empty overlay text replaces the percentage ImGui would print on the bar; the
                // amounts follow on their own line.
                ImGui::ProgressBar(static_cast<float>(f), ImVec2(-1.0f, 0.0f), "");
                ImGui::Text("%s / %s MB", megabytes(s.received).c_str(), megabytes(s.total).c_str());
            } else if constexpr (std::is_same_v<T, us::Downloaded>) {
                const auto& m = s.downloaded.update.manifest;
                ImGui::Text("%s %s", localized_text(downloaded_verified, thai).c_str(), m.version.c_str());
                changelog_area(shell, m.changelog);
                if (blocked) wrapped(blocker_sentence(*blocker, thai));
                wrapped(localized_text(install_notice, thai));
                // While something blocks the installation the button stays visible but disabled,
                // with the reason above it.
                button(shell, localized_text(install_restart, thai), !blocked, UpdateWindowAction::PrepareInstall,
                       action);
            } else if constexpr (std::is_same_v<T, us::Preparing>) busy_line(localized_text(preparing, thai));
            else if constexpr (std::is_same_v<T, us::Prepared>) {
                ImGui::Text("%s %s", localized_text(installer_ready, thai).c_str(),
                            s.handoff.update.update.manifest.version.c_str());
                if (blocked) wrapped(blocker_sentence(*blocker, thai));
                button(shell, localized_text(continue_installation, thai), !blocked,
                       UpdateWindowAction::ContinueInstall, action);
            } else if constexpr (std::is_same_v<T, us::HandoffStarted>) busy_line(localized_text(closing, thai));
            else if constexpr (std::is_same_v<T, us::Failed>) {
                wrapped(localized_text(update_failed, thai));
                collapsible(localized_text(details, thai), s.message);
            }
        },
        state);

    if (shell.install_message) {
        wrapped(localized_text(not_installed, thai));
        collapsible(localized_text(installation_details, thai), *shell.install_message);
    }
    ImGui::Separator();
    // Once the app is closing for the installation there is no button left to check, cancel or
    // close with.
    if (!shell.closing_for_install) update_window_buttons(shell, thai, action);
}

void cancel_or_close(UpdateShell& shell) {
    const auto& s = shell.controller.state();
    // HandoffStarted counts as busy but must not be cancelled, because the installation has
    // already been handed over. The window is closed in either case, so cancelling also hides it.
    if (shown_busy(s) && !std::holds_alternative<us::HandoffStarted>(s)) shell.controller.cancel();
    shell.update_window_open = false;
}

// Treats an empty variable like an unset one. Otherwise the folders built from it would become
// relative paths under the current directory.
std::optional<fs::path> env_path(const Environment& env, std::string_view name) {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    return fs::path(*v);
}

}  // namespace

update::UpdateResult<update::UpdateConfig> shell_update_config(const Environment& env) {
    const auto url = env("WAVELARK_UPDATE_FEED_URL");
    const auto key = env("WAVELARK_UPDATE_PUBLIC_KEY");
    // The views point into `url` and `key`, which stay alive until the call has returned. An empty
    // variable is passed on as present, unlike in env_path.
    return update::build_update_config(url ? std::optional<std::string_view>(*url) : std::nullopt,
                                       key ? std::optional<std::string_view>(*key) : std::nullopt);
}

update::UpdateTransport shell_update_transport(const Environment& env) {
    update::UpdateTransport t;
    t.user_agent = fmt::format("Tovrin-Audio/{}", product_version);
    if (auto ca = env_path(env, "WAVELARK_UPDATE_CA_FILE")) {
        // A certificate file that cannot be read is logged and does not stop the setup; the
        // transport is then returned without the extra root.
        if (auto pem = base::read_file_text(*ca)) t.extra_root_pem = std::move(*pem);
        else base::log_warn(log_target, "update CA file: {}", pem.error().message());
    }
    return t;
}

// Prefers the settings folder and uses the cache locations only when settings_dir gives none. With
// WAVELARK_CONFIG_DIR set but empty and HOME=/home/a, and no XDG_CACHE_HOME, the result is
// /home/a/.cache, then the product name, then updates.
std::optional<fs::path> update_cache_folder(const Environment& env) {
    if (auto dir = settings_dir(env)) return *dir / "updates";
    if (auto xdg = env_path(env, "XDG_CACHE_HOME")) return *xdg / product_name / "updates";
    if (auto home = env_path(env, "HOME")) return *home / ".cache" / product_name / "updates";
    return std::nullopt;
}

UpdateShell::UpdateShell(update::UpdateResult<update::UpdateConfig> config, fs::path cache,
                         update::UpdateTransport transport)
    : UpdateShell(std::move(config), std::move(cache),
                  update::real_update_steps(update::system_platform(), std::move(transport))) {}

// Members are initialised in the order the class declares them, so `controller` has to be declared
// before `update_cache_dir`: it reads `cache` before the move empties it.
UpdateShell::UpdateShell(update::UpdateResult<update::UpdateConfig> config, fs::path cache, update::UpdateSteps steps)
    : controller(std::move(config), cache, update::system_platform(), std::move(steps)),
      update_cache_dir(std::move(cache)) {}

// Returns the first reason that applies, or nullopt when the installation may go on. Nothing is
// remembered between calls, so each caller gets the situation of that moment.
std::optional<std::string> install_blocker(const UpdateShell& shell, desktop_ui::UiApp& ui) {
    const auto& queue = ui.control.host_queue;
    // A request to open the assistant that is still waiting in the queue counts as much as a
    // running one; without this, an install could start just before the assistant opens.
    const bool assistant_asked = std::ranges::any_of(
        queue, [](const std::string& r) { return r == "help.aiAssistant" || r == "help.aiAssistantConnection"; });
    // Hooks are optional. One that is not set is skipped and does not block.
    if ((shell.hooks.assistant_busy && shell.hooks.assistant_busy()) || assistant_asked)
        return std::string(assistant_blocker);
    if (shell.hooks.report_work && shell.hooks.report_work()) return std::string(report_blocker);
    if (ui.engine.recording) return std::string(recording_blocker);
    if (ui.dialogs.pending_dialog || ui.dialogs.waveform) return std::string(dialog_blocker);
    if (ui.engine.has_unsaved_changes() || ui.engine.waveform.has_unsaved_changes())
        return std::string(unsaved_blocker);
    return std::nullopt;
}

std::string outcome_sentence(const update::UpdateOutcome& outcome, bool thai) {
    // Indexed by the position of the outcome's type in the UpdateOutcome variant, so the order
    // must match the variant, and a new alternative needs its own entry. The last two outcomes
    // share one sentence.
    static constexpr std::string_view sentences[] = {
        "Installation succeeded; app restart was launched.",
        "Installation succeeded; Windows requires a reboot to finish.",
        "Installation succeeded, but app restart failed.",
        "The previous installation did not complete.",
        "The previous installation did not complete.",
    };
    return localized_text(sentences[outcome.index()], thai);
}

std::string blocker_sentence(std::string_view blocker, bool thai) {
    for (const BlockerRow& r : blocker_rows)
        if (r.message == blocker) return localized_text(r.sentence, thai);
    return std::string(blocker);
}

void update_frame_logic(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context) {
    auto& queue = ui.control.host_queue;
    if (take_update_commands(queue)) shell.update_window_open = true;
    shell.controller.frame_logic();
    // A prepared update starts installing by itself, but once only. The flag is set before the
    // attempt so that a blocked install is not tried again on every frame; after that the user
    // goes on with the continue button.
    if (std::holds_alternative<us::Prepared>(shell.controller.state()) && !shell.auto_install_started) {
        shell.auto_install_started = true;
        begin_install(shell, ui, context);
    }
    // Reads the state afresh, as frame_logic and begin_install may both have changed it. The delay
    // is in seconds.
    if (shown_busy(shell.controller.state())) context.request_repaint_after(0.1);
}

void begin_install(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context) {
    // Checked again even though the button is disabled while blocked: the automatic start does not
    // pass through the button, and work may have begun while the installer was being prepared.
    if (auto blocker = install_blocker(shell, ui)) {
        shell.install_message = std::move(*blocker);
        return;
    }
    if (shell.hooks.report_restart_blocker)
        if (auto reason = shell.hooks.report_restart_blocker()) {
            // Hides the update window and asks for the report window instead. The reason stays in
            // install_message and is shown when the update window is opened again, unless a new
            // check or download clears it.
            shell.update_window_open = false;
            if (shell.hooks.open_report_window) shell.hooks.open_report_window();
            shell.install_message = std::move(*reason);
            return;
        }
    // Set before the handover and taken back if it fails, which brings the buttons back along with
    // the error. While it is set, the window also ignores Escape and clicks outside.
    shell.closing_for_install = true;
    auto status = shell.controller.start_install();
    if (!status) {
        shell.closing_for_install = false;
        shell.install_message = status.error().message();
        return;
    }
    base::log_info(log_target, "closing for the update; its outcome goes to {}", status->string());
    // The app is asked to close only after start_install has succeeded, so a failed handover
    // leaves it running.
    context.send_close();
}

namespace {

void run_action(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context, UpdateWindowAction action) {
    switch (action) {
        case UpdateWindowAction::Check:
            // A new check drops the message of an earlier install attempt, which would otherwise
            // stay below the new state.
            shell.install_message.reset();
            shell.controller.start_check();
            break;
        case UpdateWindowAction::Download:
            shell.install_message.reset();
            shell.controller.start_download();
            break;
        case UpdateWindowAction::PrepareInstall:
            // Allows update_frame_logic one automatic install for this preparation, even if an
            // earlier one used up its attempt.
            shell.auto_install_started = false;
            // The blocker is worked out anew instead of reusing the one from drawing, and the
            // controller learns only whether there is one. A refusal becomes the install message.
            if (auto r = shell.controller.start_prepare(install_blocker(shell, ui).has_value()); !r)
                shell.install_message = r.error().message();
            break;
        case UpdateWindowAction::CancelOrClose: cancel_or_close(shell); break;
        case UpdateWindowAction::ContinueInstall: begin_install(shell, ui, context); break;
        case UpdateWindowAction::None: break;
    }
}

}  // namespace

void update_window_step(UpdateShell& shell, desktop_ui::UiApp& ui, FrameContext& context) {
    // Closing resets what belongs to one showing of the window: the next opening looks up the
    // previous outcome again, and no buttons are reported meanwhile.
    if (!shell.update_window_open) {
        shell.update_window_seeded = false;
        shell.widgets.clear();
        shell.layout.reset();
        return;
    }
    // The last outcome is looked up once per opening, not on every frame.
    if (!shell.update_window_seeded) {
        shell.previous_install = update::latest_update_status(shell.update_cache_dir);
        shell.update_window_seeded = true;
    }
    const bool thai = thai_in_effect();
    const std::optional<std::string> blocker = install_blocker(shell, ui);
    shell.widgets.clear();
    shell.shown_blocker.reset();
    const auto& state = shell.controller.state();
    // The blocker is reported only in the two states in which the window itself displays it.
    if (blocker && (std::holds_alternative<us::Downloaded>(state) || std::holds_alternative<us::Prepared>(state)))
        shell.shown_blocker = blocker_sentence(*blocker, thai);

    constexpr const char* id = "tovrin-native-updates";
    // BeginPopupModal draws nothing until the popup has been opened, so this brings ImGui's own
    // popup state in line with update_window_open.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The height may reach nine tenths of the viewport, so 900 px on a 1000 px screen. The zero
    // height in the next call leaves the height to the contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(window_min_width, 0.0f), ImVec2(window_max_width, vp->Size.y * 0.9f));
    ImGui::SetNextWindowSize(ImVec2(window_max_width, 0.0f));
    UpdateWindowAction action = UpdateWindowAction::None;
    bool close_asked = false;
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                                ImGuiWindowFlags_NoSavedSettings)) {
        update_window_contents(shell, thai, blocker, action);
        // The report names the buttons only where they stay: not while the
        // window is still placed or sized, nor once a button has acted (its
        // action changes what the next frame shows).
        if (!shell.layout.step() || action != UpdateWindowAction::None) shell.widgets.clear();
        // A click outside the window, or Escape while it is the topmost window.
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool inside =
            mouse.x >= pos.x && mouse.y >= pos.y && mouse.x < pos.x + size.x && mouse.y < pos.y + size.y;
        // The right and bottom edges count as outside. The request is only noted here, because the
        // action of a button goes first.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !inside) close_asked = true;
        const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
        // Focus in a child window, such as the changelog, counts as well. The false argument
        // ignores key repeat, so holding Escape acts once.
        if (escape >= 0 && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(escape, false))
            close_asked = true;
        // Runs before the close request is handled, since the action may already have closed the
        // window or begun the installation. The conditions on the next line then keep
        // cancel_or_close from running on top of it.
        run_action(shell, ui, context, action);
        if (close_asked && !shell.closing_for_install && shell.update_window_open) cancel_or_close(shell);
        // CloseCurrentPopup acts on the popup being drawn, so it has to be called before EndPopup.
        if (!shell.update_window_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Builds a snapshot without changing anything. Values that do not apply to the current state are
// null instead of being left out, so the keys stay the same in every state.
nlohmann::json update_inspect(const UpdateShell& shell) {
    using Json = nlohmann::json;
    const auto& state = shell.controller.state();
    Json progress = nullptr;
    if (const auto* d = std::get_if<us::Downloading>(&state)) progress = Json{{"received", d->received}, {"total", d->total}};
    Json version = nullptr;
    // Only these three states yield a version; during a download it is null and the progress is
    // filled in instead.
    if (const auto* a = std::get_if<us::Available>(&state)) version = a->update.manifest.version;
    else if (const auto* d = std::get_if<us::Downloaded>(&state)) version = d->downloaded.update.manifest.version;
    else if (const auto* p = std::get_if<us::Prepared>(&state)) version = p->handoff.update.update.manifest.version;
    Json failure = nullptr;
    if (const auto* f = std::get_if<us::Failed>(&state)) failure = f->message;
    Json widgets = Json::array();
    // Lists the buttons recorded by the last update_window_step, which is an empty list while the
    // window is closed or its layout has not settled.
    for (const UpdateWidget& w : shell.widgets)
        widgets.push_back({{"window", "tovrin-native-updates"},
                           {"label", w.label},
                           {"kind", "button"},
                           {"rect", {w.x, w.y, w.w, w.h}},
                           {"enabled", w.enabled}});
    // The sentence for the previous outcome is always English here, while button labels and the
    // blocker keep the language in which the window was drawn.
    return Json{{"update",
                 {{"open", shell.update_window_open},
                  {"state", std::string(update::update_state_name(state))},
                  {"version", version},
                  {"progress", progress},
                  {"failure", failure},
                  {"configured", shell.controller.has_config()},
                  {"install_message", shell.install_message ? Json(*shell.install_message) : Json(nullptr)},
                  {"closing_for_install", shell.closing_for_install},
                  {"blocker", shell.shown_blocker ? Json(*shell.shown_blocker) : Json(nullptr)},
                  {"previous_outcome", shell.previous_install
                                           ? Json{{"name", std::string(update::outcome_name(*shell.previous_install))},
                                                  {"sentence", outcome_sentence(*shell.previous_install, false)},
                                                  {"details", update::outcome_debug_text(*shell.previous_install)}}
                                           : Json(nullptr)}}},
                {"widgets", std::move(widgets)}};
}

}  // namespace wavelark::shell
