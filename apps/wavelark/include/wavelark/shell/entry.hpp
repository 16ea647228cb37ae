#pragma once
// The program's start-up: logging, options, the settings folder and its log
// file, the engine, the saved interface state, the window's options, and the
// window frame with `create_app` as its creation step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wavelark/base/logger.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/shell/documents.hpp"
#include "wavelark/shell/frame.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {

// What the entry hands to the window's creation step (consumed once).
struct StartupState {
    std::unique_ptr<engine::Engine> engine;
    desktop_ui::UiState ui_state;
    std::vector<std::string> documents;
    base::Logger* logger = nullptr;
    std::optional<std::uint16_t> control_port;
    bool no_audio = false;
    Environment env;
    std::shared_ptr<DialogBackend> dialogs;
};

// The window's creation step: the playback side, UiApp, the control server,
// the command-line documents, and the ShellApp around them.
std::unique_ptr<FrameApp> create_app(FrameContext& context, StartupState state);

// `main`: the exit code.
int run_main(int argc, char** argv);

}  // namespace wavelark::shell
