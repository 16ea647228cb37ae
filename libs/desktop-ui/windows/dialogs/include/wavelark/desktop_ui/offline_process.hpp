#pragma once
// The offline processing window's body: the process's parameter sliders over
// one map shared by every process, the noise print of the noise reduction
// process, and Render. The dialog host opens the window while
// `UiState::darurovido` names a process and lends the body its state, which
// outlives the window so values carry over from one process to the next.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

// Parameter key -> value, in ascending key order (the order Render sends).
using OfflineParams = std::map<std::string, float, std::less<>>;

// One slider of the body: the map key, its text (untranslated), the range
// and the value a missing entry starts at.
struct OfflineParamRow {
    std::string key;
    std::string text;
    float min = 0.0f;
    float max = 0.0f;
    float initial = 0.0f;
    friend bool operator==(const OfflineParamRow&, const OfflineParamRow&) = default;
};

// The rows of `process`: a built-in plug-in's parameters in catalogue order
// (none for one without), the one slider of "normalize", "varispeed",
// "pitch_shift" and "time_stretch"; none at all (no parameters) for any
// other id.
std::optional<std::vector<OfflineParamRow>> offline_param_rows(std::string_view process);

// The arguments of "darurovido.process": the id and every entry of the map,
// whichever process left it.
Json offline_process_args(std::string_view process, const OfflineParams& params);

// "Noise print: {seconds} s" for a stored print that decodes and parses,
// else the hint to capture one. Untranslated.
std::string noise_print_status(const std::optional<std::string>& stored);

// The window's memory: the one map of values. The host keeps it under
// `offline_process_state_id` and never drops it, so a closed window opened
// on another process finds the values it left.
struct OfflineProcessState {
    OfflineParams params;
    // A body lent in draw_offline_process's place; none draws that.
    std::function<void(const FrameContext&, CommandSink&, std::string_view process)> lent_body;
};
inline constexpr std::string_view offline_process_state_id = "offline-process-params";

// The body inside the host's window, for the process `frame.ui.darurovido`
// names; nothing without one.
void draw_offline_process(const FrameContext& frame, OfflineProcessState& state, CommandSink& sink);

// The offline effect window while `frame.ui.darurovido` names a process: its
// title, the body (`state.lent_body` when lent, else draw_offline_process
// over `state`) and its close button, which clears the
// process with "ui.set".
void draw_offline_effect_window(const FrameContext& frame, OfflineProcessState& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
