// The offline processing window's body. Every process edits the one map, so
// a value set for one process stays when the user switches to another and
// back, and Render always sends the whole map.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/base64.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::desktop_ui {

namespace {

// A process with a single slider that is described here instead of by the plug-in catalogue. The
// catalogue is asked first, so an id found there would take precedence over a row of this table.
struct NamedProcess {
    std::string_view process;
    std::string_view key;
    std::string_view text;
    float min;
    float max;
    float initial;
};
constexpr std::array<NamedProcess, 4> named_processes{{
    {"normalize", "target_db", "Peak dB", -24.0f, 0.0f, -0.1f},
    {"varispeed", "speed", "Speed", 0.25f, 4.0f, 1.0f},
    {"pitch_shift", "semitones", "Semitones", -24.0f, 24.0f, 0.0f},
    {"time_stretch", "ratio", "Length ratio", 0.25f, 4.0f, 1.0f},
}};

// Stands for three cases alike: nothing stored, text that is not valid base64, and bytes that do
// not parse as a print.
constexpr std::string_view no_print_text = "No noise print yet: select noise-only audio, then capture it.";

// Takes untranslated text. The translation is also the ImGui id, so two buttons in one window must
// not translate to the same words.
bool button(std::string_view text) {
    const std::string shown = translate(text);
    const bool clicked = ImGui::Button(shown.c_str());
    add_item_access_node(shown, "button");
    return clicked;
}

}  // namespace

// An empty list and no list differ: a built-in plug-in without parameters gives an empty vector
// and draws no sliders, while an unknown id gives nullopt and draws "No parameters."
std::optional<std::vector<OfflineParamRow>> offline_param_rows(std::string_view process) {
    std::vector<OfflineParamRow> rows;
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(process)) {
        for (const dsp::ParamInfo& p : info->params)
            rows.push_back({std::string(p.id), std::string(p.name), p.min, p.max, p.default_value});
        return rows;
    }
    for (const NamedProcess& n : named_processes)
        if (n.process == process) {
            rows.push_back({std::string(n.key), std::string(n.text), n.min, n.max, n.initial});
            return rows;
        }
    return std::nullopt;
}

// After visits to "normalize" and "varispeed", a render of either sends both target_db and speed.
// The floats widen to double in the JSON, so -0.1f is sent as roughly -0.1000000015.
Json offline_process_args(std::string_view process, const OfflineParams& params) {
    Json values = Json::object();
    for (const auto& [key, value] : params) values[key] = value;
    return Json{{"process", process}, {"params", std::move(values)}};
}

std::string noise_print_status(const std::optional<std::string>& stored) {
    if (!stored) return std::string(no_print_text);
    // The print is decoded once per stored text, not every frame.
    thread_local std::string last_text;
    thread_local std::string last_status;
    // The status is empty only before the first decode, as both possible results have text.
    // Testing it keeps a stored text that is itself empty from matching the untouched last_text.
    if (!last_status.empty() && last_text == *stored) return last_status;
    std::string status(no_print_text);
    if (auto bytes = base::base64_decode(*stored))
        if (auto print = qel_dsp::NoisePrint::from_bytes(*bytes))
            status = fmt::format("Noise print: {:.2f} s", print->seconds);
    // Failures are remembered too, so a broken print is not decoded again until the stored text
    // changes or another thread asks.
    last_text = *stored;
    last_status = status;
    return status;
}

// The sliders run before Render, and drawing one puts its missing value into the map. Render
// therefore sends the starting values even when the user has touched nothing.
void draw_offline_process(const FrameContext& frame, OfflineProcessState& state, CommandSink& sink) {
    if (!frame.ui.darurovido) return;
    // A copy: a command sent below may change the interface state.
    const std::string process = *frame.ui.darurovido;
    OfflineParams& params = state.params;
    const auto rows = offline_param_rows(process);
    if (!rows) ImGui::TextUnformatted(translate("No parameters.").c_str());
    else
        for (const OfflineParamRow& row : *rows) {
            // Inserts the starting value only when the key is absent. Processes that use the same
            // key share one entry, and the reference stays valid because map nodes do not move.
            float& stored = params.try_emplace(row.key, row.initial).first->second;
            // Another process may have left a value outside this row's range. NaN is tested
            // separately because clamp would pass it through.
            float value = std::isnan(stored) ? row.initial : std::clamp(stored, row.min, row.max);
            const std::string text = translate(row.text);
            // The part after ## is hidden but counts in the id, so two parameters with the same
            // display name remain separate sliders.
            const std::string label = fmt::format("{}##as-{}", text, row.key);
            ImGui::SliderFloat(label.c_str(), &value, row.min, row.max, "%.2f", ImGuiSliderFlags_AlwaysClamp);
            add_item_access_node(text, "slider");
            // Written back on each draw, not just after a drag: a 4.0 left under a shared key
            // becomes 2.0 once a row with maximum 2.0 is shown, and stays so for the other
            // process.
            stored = std::clamp(value, row.min, row.max);
        }

    if (process == "qel_noise_reduction") {
        ImGui::Separator();
        ImGui::TextUnformatted(translate(noise_print_status(frame.session->qel_noise_print)).c_str());
        if (button("Capture Noise Print")) (void)sink.run("qel.noise_print.capture", Json::object());
    }
    ImGui::TextUnformatted(translate("Processes the selected clips and replaces them with rendered audio.").c_str());
    // The result is the route's to report (the status line); the window stays.
    if (button("Render")) (void)sink.run("darurovido.process", offline_process_args(process, params));
}

}  // namespace wavelark::desktop_ui
