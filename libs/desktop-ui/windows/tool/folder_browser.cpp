// The folder browser's rows: the Workspace window's list.

#include <algorithm>

#include <imgui.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws a folder's entries as rows and, on a double-click, sends the command that suits the entry:
// enter a folder, open a session or import a file. The row loop hands the entry to
// open_workspace_entry, which looks at the folder flag first and at the name's ending after that.
// The suffix test lowers only the name, so its suffix must be given in lower case.
bool ends_with_ignoring_case(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && base::ascii_lower(name.substr(name.size() - suffix.size())) == suffix;
}

// A folder: a body with a tab on its upper left.
void paint_folder(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 colour) {
    // In a box 20 wide and 10 high, the filled tab spans x 0 to 9 and y 1 to 3, and the outlined
    // body y 2.5 to 9, so the two overlap and read as one shape.
    const float w = max.x - min.x, h = max.y - min.y;
    painter.AddRectFilled(ImVec2(min.x, min.y + h * 0.1f), ImVec2(min.x + w * 0.45f, min.y + h * 0.3f), colour, 1.0f);
    painter.AddRect(ImVec2(min.x, min.y + h * 0.25f), ImVec2(max.x, max.y - h * 0.1f), colour, 1.0f);
}

}  // namespace

void open_workspace_entry(const AppFacts& live, CommandSink& sink, const std::filesystem::path& folder,
                          const WorkspaceEntry& entry) {
    const std::string path = base::utf8_lossy((folder / entry.name).string());
    // Tested before the name, so a folder called "mix.wlark" is entered, not opened as a session.
    if (entry.folder) {
        (void)sink.run("ui.set", Json{{"workspace_dir", path}});
        return;
    }
    const std::string_view name = entry.name;
    // A session opens past the unsaved-changes prompt; the MIDI test is case-sensitive.
    if (name.ends_with(".wlark") || ends_with_ignoring_case(name, ".sesx"))
        (void)run_guarded_command(sink, "session.open", Json{{"path", path}});
    else if (name.ends_with(".mid") || name.ends_with(".midi"))
        (void)sink.run("file.import_midi", Json{{"path", path}});
    else
        (void)sink.run("file.import_audio", Json{{"path", path}, {"at", live.session()->edit.selection.start}});
}

std::size_t folder_browser_rows(UiArea, std::vector<WorkspaceEntry> entries, std::string_view folder,
                                const AppFacts& live, CommandSink& sink) {
    const std::size_t shown = std::min(entries.size(), folder_browser_row_limit);
    const std::filesystem::path base{std::string(folder)};
    const float icon = ImGui::GetTextLineHeight();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = 0; i < shown; ++i) {
        const WorkspaceEntry& entry = entries[i];
        ImGui::PushID(static_cast<int>(i));
        // The toolkit's font has no emoji: the folder and the speaker are painted.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The leading spaces keep the name clear of the icon painted over the row's left end.
        const std::string label = "      " + entry.name;
        // Without this flag Selectable does not report the second press of a double-click, and the
        // test below relies on it.
        const bool clicked = ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick);
        // With a line height of 16 this is a 14 by 14 square, x 2 to 16 and y 1 to 15 from the
        // row's corner.
        const ImVec2 icon_min(at.x + 2.0f, at.y + 1.0f), icon_max(at.x + icon, at.y + icon - 1.0f);
        if (entry.folder) paint_folder(*ImGui::GetWindowDrawList(), icon_min, icon_max, colour);
        else paint_icon(*ImGui::GetWindowDrawList(), icon_min, icon_max, "speaker", colour);
        if (clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) open_workspace_entry(live, sink, base, entry);
        ImGui::PopID();
    }
    // Counts the rows drawn, which is less than the entries given when the limit cut the list.
    return shown;
}

}  // namespace wavelark::desktop_ui
