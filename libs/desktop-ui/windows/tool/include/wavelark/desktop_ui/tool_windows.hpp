#pragma once
// The tool window frames, the Session Audio Health, Metadata Inspector and
// Workspace bodies, and the settings windows' states. Each frame is a window
// whose id is its English title; its body follows the window-body shape
// (window_body.hpp) and its state lives under that id while the window is
// open. The other tool bodies are declared in info_windows.hpp and
// ops_windows.hpp.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

struct UiArea;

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

// ---- the bodies ----------------------------------------------------------------

inline constexpr std::string_view audio_health_window_id = "Session Audio Health";
inline constexpr std::string_view metadata_window_id = "Metadata Inspector";
inline constexpr std::string_view workspace_window_id = "Workspace";

// The Session Audio Health window's report, computed once per opening.
struct AudioHealthState {
    std::optional<Json> report;
};

// The Metadata Inspector's comments field: the text typed this frame (the
// host makes it one undo step per typing gesture) and the undo step of the
// gesture in progress (the newest undo entry's snapshot once pushed).
struct MetadataInspectorState {
    std::optional<std::string> typed;
    bool editing = false;
    engine::SessionSnapshot comments_step;
};

void draw_audio_health(const FrameContext& frame, AudioHealthState& state, CommandSink& sink);
void draw_metadata_inspector(const FrameContext& frame, MetadataInspectorState& state, CommandSink& sink);
// The folder, the way up, and the folder browser's rows (panel_bodies.hpp);
// the way up and a folder row change the folder through "ui.set".
void draw_workspace(const FrameContext& frame, CommandSink& sink);

// The session comments as typed, through `session.set_comments`: one undo
// step per typing gesture.
inline constexpr std::string_view comments_gesture_key = "session.set_comments";
void set_session_comments(const AppFacts& live, CommandSink& sink, MetadataInspectorState& state, std::string text);
// Ends the typing gesture of the comments field.
void end_comments_gesture(MetadataInspectorState& state);

// ---- the folder browser ---------------------------------------------------------

inline constexpr std::size_t folder_browser_row_limit = 2000;
// A folder becomes the listed folder ("ui.set"); a session file opens
// through the guard; a MIDI file is imported; anything else is imported as
// audio at the playhead.
void open_workspace_entry(const AppFacts& live, CommandSink& sink, const std::filesystem::path& folder,
                          const WorkspaceEntry& entry);
// The first 2000 entries, a folder or speaker before each name; a double click
// opens the entry. The count of rows drawn.
std::size_t folder_browser_rows(UiArea area, std::vector<WorkspaceEntry> entries, std::string_view folder,
                                const AppFacts& live, CommandSink& sink);

}  // namespace wavelark::desktop_ui
