// The tool window frames' table and the Metadata Inspector and Workspace
// bodies.

#include "wavelark/desktop_ui/tool_windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

// Each row ties a window title to the UiState flag that shows it, through a pointer to member.
// Keep the array size equal to the number of rows: too few rows compile and leave blank entries at
// the end.
const std::array<ToolWindowFrame, 15> tool_window_frames = {{
    {"Session Audio Health", &UiState::show_audio_health, 620.0f, 360.0f},
    {"Automation", &UiState::show_automation, 260.0f, 260.0f},
    {"Color Palette", &UiState::show_color_palette, 300.0f, 140.0f},
    {"Disk Usage", &UiState::show_disk_usage, 360.0f, 160.0f},
    {"System Usage", &UiState::show_system_usage, 320.0f, 140.0f},
    {"Task Manager", &UiState::show_task_manager, 320.0f, 120.0f},
    {"Metadata Inspector", &UiState::show_metadata, 380.0f, 260.0f},
    {"MIDI Event List", &UiState::show_event_list, 420.0f, 360.0f},
    {"MIDI Keyboard", &UiState::show_midi_keyboard, 640.0f, 110.0f},
    {"Workspace", &UiState::show_workspace, 460.0f, 420.0f},
    {"Window Configurations", &UiState::show_configurations, 320.0f, 240.0f},
    {"Playback Engine", &UiState::show_playback_engine, 380.0f, 220.0f},
    {"I/O Setup", &UiState::show_io_setup, 420.0f, 300.0f},
    {"Keyboard Shortcuts", &UiState::show_shortcuts, 640.0f, 520.0f},
    {"Clip Effects", &UiState::show_clip_effects, 560.0f, 420.0f},
}};

namespace {

// Kept in lower case and without the dot, because names are lowered and cut after the dot before
// the search.
constexpr std::array<std::string_view, 12> listed_extensions = {
    "wav", "aif", "mp3", "ogg", "m4a", "caf", "mid", "aiff", "flac", "midi", "sesx", "wlark"};

// Takes what follows the last dot, so "take.1.wav" gives "wav". A name whose only dot comes first,
// such as ".wav", has no extension.
std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return name.substr(dot + 1);
}

}  // namespace

// Names starting with a dot go first, folders included. A real folder is then listed whatever its
// name, while a symlink is judged by its extension even if it leads to a folder, so a link named
// "loops" is left out.
std::optional<WorkspaceEntry> workspace_entry_filter(std::string_view name, bool is_folder, bool is_symlink) {
    if (name.starts_with('.')) return std::nullopt;
    if (is_folder && !is_symlink) return WorkspaceEntry{std::string(name), true};
    const std::string ext = base::ascii_lower(extension_of(name));
    if (std::find(listed_extensions.begin(), listed_extensions.end(), ext) == listed_extensions.end())
        return std::nullopt;
    return WorkspaceEntry{std::string(name), false};
}

std::optional<WorkspaceEntry> workspace_entry_filter(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    // The symlink test comes first because is_directory() follows links. With the error code a
    // failed query reads as false instead of throwing, and the entry is then judged by its name.
    const bool symlink = entry.is_symlink(ec);
    const bool folder = !symlink && entry.is_directory(ec);
    const std::string name = base::utf8_lossy(entry.path().filename().string());
    return workspace_entry_filter(name, folder, symlink);
}

// Folders come before files, and within each group names compare without regard to ASCII case.
bool folder_entry_before(const WorkspaceEntry& a, const WorkspaceEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return base::ascii_lower(a.name) < base::ascii_lower(b.name);
}

// A folder that cannot be opened gives an empty list. An error partway through ends the walk and
// keeps the entries gathered so far.
std::vector<WorkspaceEntry> workspace_entries(const std::filesystem::path& folder) {
    std::vector<WorkspaceEntry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    // increment(ec) is used because ++ on a directory iterator reports errors by throwing.
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        if (auto entry = workspace_entry_filter(*it)) out.push_back(std::move(*entry));
    }
    // Names that differ only in case compare as equal, and the stable sort leaves them in the
    // order the directory gave them.
    std::stable_sort(out.begin(), out.end(), folder_entry_before);
    return out;
}

// The stored folder wins, then HOME, then the current directory, so the result is not empty unless
// HOME is set to an empty value.
std::string workspace_folder(const UiState& ui) {
    if (!ui.workspace_dir.empty()) return ui.workspace_dir;
    if (const char* home = std::getenv("HOME")) return home;
    return ".";
}

// Object tracks are marked by a session flag built from the track id, such as "object.7" for id 7.
// The master track is ruled out before the flag is looked at.
bool is_object_track(const model::Session& session, const model::Track& track) {
    if (track.kind == model::TrackKind::Master) return false;
    return session.edit.has_flag(fmt::format("object.{}", track.id));
}

// Merges a run of typing into one undo step. The state remembers the snapshot of the step the last
// change made; if another edit or an undo has put a different step on top, the gesture ends and
// this change starts a new one.
void set_session_comments(const AppFacts& live, CommandSink& sink, MetadataInspectorState& state, std::string text) {
    // Typing continues the gesture's step while that step is still the newest.
    const std::span<const engine::UndoEntry> undo = live.undo_stack();
    if (state.comments_step && !undo.empty() && undo.back().snapshot == state.comments_step) {
        // Passes between frames may have ended every gesture (the frame logic
        // does whenever no text field has the keyboard): this one goes on.
        sink.request(ResumeGesture{std::string(comments_gesture_key)});
    } else {
        sink.end_gesture();
    }
    // When the command fails the remembered step is left as it was.
    if (!sink.run_merged("session.set_comments", Json{{"text", std::move(text)}}, comments_gesture_key)) return;
    const std::span<const engine::UndoEntry> after = live.undo_stack();
    // Read again after the run, because the command may have added a step; the next change is
    // compared with this one.
    state.comments_step = after.empty() ? nullptr : after.back().snapshot;
}

// With no step remembered, the next change to the comments ends any open gesture and starts a step
// of its own.
void end_comments_gesture(MetadataInspectorState& state) { state.comments_step.reset(); }

// Draws and records but runs no command: new text is left in state.typed and the field's activity
// in state.editing, for the caller to act on.
void draw_metadata_inspector(const FrameContext& frame, MetadataInspectorState& state, CommandSink&) {
    const engine::SessionSnapshot& session = frame.session;
    ImGui::TextUnformatted(session->name.c_str());
    if (ImGui::BeginTable("meta", 2)) {
        session_summary_rows(*session, content_end(frame));
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(translate("Session comments").c_str());
    // The field edits a copy, so the session snapshot stays unchanged.
    std::string text = session->comments;
    const bool changed = text_field_multiline("##comments", text, ImVec2(-1.0f, -1.0f));
    // Refers to the last item, so it must directly follow the text field.
    state.editing = ImGui::IsItemActive();
    if (changed) state.typed = std::move(text);
}

void draw_workspace(const FrameContext& frame, CommandSink& sink) {
    const std::string folder = workspace_folder(frame.ui);
    // Starts from the stored folder, not the fallback in `folder`. Merely drawing the window
    // therefore does not save HOME as the user's choice; only a change made by the parent button
    // is sent.
    std::string dir = frame.ui.workspace_dir;
    workspace_folder_row(folder, dir);
    if (dir != frame.ui.workspace_dir) (void)sink.run("ui.set", Json{{"workspace_dir", dir}});
    ImGui::Separator();
    const float hint = ImGui::GetTextLineHeightWithSpacing();
    // A negative height makes the list fill the window except for that much at the bottom, which
    // leaves one line for the hint.
    if (ImGui::BeginChild("workspace-list", ImVec2(0.0f, -hint)))
        folder_browser_rows(UiArea{}, workspace_entries(folder), folder, frame.live, sink);
    ImGui::EndChild();
    ImGui::TextUnformatted(
        translate("Double-click to import audio/MIDI at the insertion point or open a session.").c_str());
}

}  // namespace wavelark::desktop_ui
