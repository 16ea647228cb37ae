// What the dialog bodies share: the text entry, the footer row, the command
// a chosen file opens with, and the tempo change's arguments.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::array<std::string_view, 16> waveform_extensions = {
    "wav", "wave", "bwf", "aif", "aiff", "aifc", "flac", "mp3",
    "ogg", "oga",  "m4a", "aac", "mp4",  "caf",  "mkv",  "webm"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return base::eq_ignore_ascii_case(a, b); }

// Places the cursor after the last character on the frame the entry takes the focus.
int cursor_to_end(ImGuiInputTextCallbackData* data) {
    auto* place = static_cast<bool*>(data->UserData);
    if (*place) {
        data->CursorPos = data->BufTextLen;
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        *place = false;
    }
    return 0;
}

// The button just drawn, for accessibility and the control connection.
void record_button(const std::string& name) {
    DockAccessNode node;
    node.id = ImGui::GetItemID();
    node.name = name;
    node.role = "button";
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
    add_access_node(std::move(node));
}

}  // namespace

bool dialog_cancel_raised() { return dialog_cancel_raised(nullptr); }

void set_dialog_cancel(bool raised) {
    if (raised) raise_dialog_cancel(nullptr);
    else clear_dialog_cancel(nullptr);
}

void dialog_text_field(UiArea area, std::string& text) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID("##dialog_text");
    // A drop-down open over the dialog keeps its focus (taking it would close it).
    const bool popup_over = g.OpenPopupStack.Size > g.BeginPopupStack.Size;
    // Kept in the context until the entry next runs its callback, which may
    // be a frame after the focus was asked for.
    bool& place_cursor = *toolkit_slot<bool>(&g, id, "place-cursor");
    if (g.ActiveId != id && !popup_over) {
        ImGui::SetKeyboardFocusHere();
        place_cursor = true;
    }
    ImGui::SetNextItemWidth(area.width > 0.0f ? area.width : -1.0f);
    text_field("##dialog_text", text, ImGuiInputTextFlags_CallbackAlways, cursor_to_end, &place_cursor);
}

bool dialog_button(UiArea, std::string_view label, bool enter) {
    ImGui::Separator();
    const std::string cancel = translate("Cancel");
    if (ImGui::Button(cancel.c_str())) set_dialog_cancel(true);
    record_button(cancel);
    ImGui::SameLine();
    const PackedColor accent = light_theme() ? rgb(62, 116, 180) : rgb(45, 140, 235);
    ImGui::PushStyleColor(ImGuiCol_Button, accent);
    const std::string action = translate(label);
    const bool clicked = ImGui::Button(action.c_str());
    ImGui::PopStyleColor();
    record_button(action);
    return clicked || enter;
}

std::optional<std::string_view> open_command_for_path(std::string_view path) {
    const std::filesystem::path p{std::string(path)};
    const std::string name = p.filename().string();
    const std::size_t dot = name.rfind('.');
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return "session.open";
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!base::is_valid_utf8(extension)) return "session.open";
    for (std::string_view e : waveform_extensions)
        if (equals_ignoring_ascii_case(extension, e)) return "waveform.open";
    for (std::string_view e : {"json", "sesx", "wlark"})
        if (equals_ignoring_ascii_case(extension, e)) return "session.open";
    return std::nullopt;
}

}  // namespace wavelark::desktop_ui
