#pragma once
// The tool window frames' helpers and the two bodies drawn by this library:
// the Metadata Inspector and the Workspace file browser.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/desktop_ui/app.hpp"

namespace wavelark::desktop_ui {

// One tool window frame: its English title (also its toolkit id), the flag
// that opens it and its default size.
struct ToolWindowFrame {
    std::string_view title;
    bool UiState::*flag;
    float width;
    float height;
};
// The 15 frames in drawing order.
extern const std::array<ToolWindowFrame, 15> tool_window_frames;

// A row of the Workspace list.
struct WorkspaceEntry {
    std::string name;
    bool folder = false;
    friend bool operator==(const WorkspaceEntry&, const WorkspaceEntry&) = default;
};

// Keeps folders (not symbolic links) and the listed file types; drops names
// beginning with ".".
std::optional<WorkspaceEntry> workspace_entry_filter(std::string_view name, bool is_folder, bool is_symlink);
std::optional<WorkspaceEntry> workspace_entry_filter(const std::filesystem::directory_entry& entry);
// Folders first, then by lower-cased name byte by byte (a prefix first).
bool folder_entry_before(const WorkspaceEntry& a, const WorkspaceEntry& b);
// The folder's entries, filtered and sorted; none when it cannot be read.
std::vector<WorkspaceEntry> workspace_entries(const std::filesystem::path& folder);
// `workspace_dir`, else $HOME, else ".".
std::string workspace_folder(const UiState& ui);

// A track the Renderer window lists: not the master, flagged "object.{id}".
bool is_object_track(const model::Session& session, const model::Track& track);

// The session comments as typed: one undo step per typing gesture.
void set_session_comments(UiApp& app, std::string text);
// Ends the typing gesture of the comments field.
void end_comments_gesture(UiApp& app);

void metadata_inspector_body(UiApp& app);
void workspace_window_body(UiApp& app);
// What a double-click on a Workspace entry does.
void open_workspace_entry(UiApp& app, const std::filesystem::path& folder, const WorkspaceEntry& entry);

// The interface scale as applied: clamped to 0.75 .. 1.5.
float clamped_ui_scale(float scale);

}  // namespace wavelark::desktop_ui
