#pragma once
// ShellApp: the application object the window frame calls every frame. It
// owns the interface state UiApp and is where the shell's own services meet
// it: dropped documents, the window's close request (which goes through the
// unsaved-changes guard), the window's geometry and title, the raw-input
// step that feeds synthetic input, the save of ui.json at exit, and the
// autosave when a termination signal ends the program.
//
// The update window, the problem-report window, the command assistant and
// their controllers live here.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "wavelark/base/logger.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/shell/assistant/assistant_window.hpp"
#include "wavelark/shell/frame.hpp"
#include "wavelark/shell/report_glue.hpp"
#include "wavelark/shell/startup.hpp"
#include "wavelark/shell/update_window.hpp"

namespace wavelark::shell {

// "<document> — Tovrin Audio": the active audio document's name while the
// waveform editor shows one, else the session file's name once the session
// is saved (the session's name before), with " *" while changes are unsaved.
std::string window_title(desktop_ui::UiApp& app);

class ShellApp final : public FrameApp {
public:
    // `dialogs` shows the report window's attachment dialog (yad when none).
    ShellApp(std::unique_ptr<desktop_ui::UiApp> ui, base::Logger* log_flush, Environment env,
             std::shared_ptr<DialogBackend> dialogs = nullptr);
    ~ShellApp() override;

    void frame_logic(FrameContext& context) override;
    void frame_ui(FrameContext& context) override;
    void save() override {}
    void on_exit(FrameContext& context) override;
    // Keeps unsaved changes as an autosave, so that a signal loses nothing.
    void on_termination(FrameContext& context) override;
    std::array<float, 4> clear_colour() const override;
    bool persist_memory() const override { return true; }
    void raw_input_hook(FrameContext& context, RawInput& input) override;
    void fonts_built(ImFontAtlas& atlas) override;

    // The logic pass without the shell's controllers.
    void frame_step(FrameContext& context);

    desktop_ui::UiApp& ui() { return *ui_; }
    UpdateShell& update() { return *update_; }
    ReportsUi& reports() { return reports_; }
    ReportWindowShell& report_window() { return report_window_; }
    Assistant& assistant() { return *assistant_; }
    const std::optional<std::string>& last_title() const { return last_title_; }

private:
    // The update or report window is up or asked for.
    bool shell_window_active() const;
    void install_report_hooks();
    void title_step(FrameContext& context);

    std::unique_ptr<desktop_ui::UiApp> ui_;
    base::Logger* log_flush_ = nullptr;
    Environment env_;
    // What the start had to say (a plug-in that ended the last run, a copy
    // kept by an ended run): it stays beside the first scan's progress.
    std::string start_notice_;
    // The last title sent to the window.
    std::optional<std::string> last_title_;
    // The plug-in scan's last text, which the next one may replace.
    std::string last_scan_status_;
    // A text field held the keyboard when this frame began.
    bool keyboard_focus_ = false;
    // While it is closing for an install nothing reaches the interface.
    std::unique_ptr<UpdateShell> update_;
    ReportsUi reports_;
    ReportWindowShell report_window_;
    std::unique_ptr<Assistant> assistant_;
    // The report guard kept the window open in this frame's close request.
    bool close_kept_for_report_ = false;
};

}  // namespace wavelark::shell
