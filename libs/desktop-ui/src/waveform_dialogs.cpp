// What the waveform dialog shares with the other windows: the modal's
// title and placement, the dialog a command opens instead of running, and
// the New Audio File button (drawing.hpp, waveform_ui.hpp).

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

bool new_audio_file_button() {
    const std::string text = translate("New Audio File");
    const bool clicked = ImGui::Button(text.c_str());
    add_item_access_node(text, "button");
    return clicked;
}

// A popup other than `except` is open (a menu over a dialog).
bool other_popup_open(ImGuiID except) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return std::any_of(g.OpenPopupStack.begin(), g.OpenPopupStack.end(),
                       [&](const ImGuiPopupData& p) { return p.PopupId != except; });
}

// Opens the modal on its first frame; returns its title with the fixed id.
std::string modal_title(std::string_view title, std::string_view id) {
    std::string label = fmt::format("{}###{}", title, id);
    if (!ImGui::IsPopupOpen(label.c_str())) ImGui::OpenPopup(label.c_str());
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return label;
}

std::string_view waveform_dialog_title(WaveformDialog dialog) {
    switch (dialog.kind) {
        case WaveformDialogKind::new_audio_file: return "New Audio File";
        case WaveformDialogKind::save_audio_file: return "Save Audio File As";
        case WaveformDialogKind::close_audio_file:
        case WaveformDialogKind::unsaved_audio_files: return "Unsaved Changes";
        case WaveformDialogKind::insert_silence: return "Insert Silence";
        case WaveformDialogKind::waveform_level: return dialog.normalize ? "Normalize" : "Amplify";
    }
    return "";
}

std::optional<WaveformDialog> waveform_dialog_for(std::string_view name, const Json& args) {
    auto only = [&](std::string_view key, std::string_view value) {
        if (!args.is_object() || args.size() != 1) return false;
        auto it = args.find(key);
        return it != args.end() && it->is_string() && it->get_ref<const std::string&>() == value;
    };
    if (name == "darurovido.process" && only("process", "normalize"))
        return WaveformDialog{WaveformDialogKind::waveform_level, true};
    if (name == "mix.insert" && only("plugin", "gain")) return WaveformDialog{WaveformDialogKind::waveform_level, false};
    // The editor's own commands chosen without their level ask for it.
    const bool no_args = !args.is_object() || args.empty();
    if (name == "waveform.normalize" && no_args) return WaveformDialog{WaveformDialogKind::waveform_level, true};
    if (name == "waveform.gain" && no_args) return WaveformDialog{WaveformDialogKind::waveform_level, false};
    return std::nullopt;
}

}  // namespace wavelark::desktop_ui
