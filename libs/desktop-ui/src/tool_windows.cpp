// Tool window frames, the settings-window pass, and the Metadata Inspector
// and Workspace bodies.

#include "wavelark/desktop_ui/tool_windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

// Each row ties an English title to the UiState flag that shows the window and to its first size
// in pixels. draw_tool_frame reads the flag through the member pointer and clears it when the
// window is closed, while tool_window_body picks the contents by title. The title is also the
// translation key and the window's ImGui identity, so renaming a row loses its remembered position
// and has to be matched in tool_window_body.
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

// Kept in lower case because workspace_entry_filter lowers a name's extension before searching
// here; an upper-case entry would match nothing.
constexpr std::array<std::string_view, 12> listed_extensions = {
    "wav", "aif", "mp3", "ogg", "m4a", "caf", "mid", "aiff", "flac", "midi", "sesx", "wlark"};

// A closable window titled in the interface language, remembered under its
// English title; false from `open` when its close button was pressed.
template <class Body>
void framed_window(std::string_view title, float width, float height, bool& open, Body&& body) {
    // ImGui sets this to false in the frame the close button is pressed, and the caller's flag is
    // written only then.
    bool keep = true;
    // FirstUseEver applies the size only when ImGui has no saved settings for the window, so a
    // size the user chose is kept.
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_FirstUseEver);
    // ImGui takes the window's identity from the part after ###, so switching the language changes
    // the visible title without losing position or docking.
    const std::string label = fmt::format("{}###{}", translate(title), title);
    // Begin returns false for a collapsed or fully clipped window, and the body is skipped then.
    // End is still required, as ImGui pairs it with Begin whatever that returned.
    if (ImGui::Begin(label.c_str(), &keep)) body();
    ImGui::End();
    if (!keep) open = false;
}

void tool_window_body(UiApp& app, std::string_view title) {
    // The other tool windows' bodies are drawn by their own windows as they arrive.
    if (title == "Metadata Inspector") metadata_inspector_body(app);
    else if (title == "Workspace") workspace_window_body(app);
}

void draw_tool_frame(UiApp& app, const ToolWindowFrame& frame) {
    // A reference, so that closing the window inside framed_window is already visible to the check
    // below in the same frame.
    bool& flag = app.ui_state.*frame.flag;
    if (flag) framed_window(frame.title, frame.width, frame.height, flag, [&] { tool_window_body(app, frame.title); });
    // A closed Session Audio Health window computes a fresh report when opened again.
    if (frame.flag == &UiState::show_audio_health && !flag) app.audio_health_report.reset();
}

std::string_view extension_of(std::string_view name) {
    // Only the last dot counts: "mix.final.WAV" gives "WAV". A leading dot marks a hidden name,
    // not an extension, so ".wav" gives nothing, and "song." gives an empty view too.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return name.substr(dot + 1);
}

}  // namespace

void UiApp::tool_windows() {
    for (const ToolWindowFrame& frame : tool_window_frames) draw_tool_frame(*this, frame);
}

// Draws the one frame whose flag is show_playback_engine, for a caller that wants it without the
// rest of the table.
void UiApp::playback_engine_window() {
    for (const ToolWindowFrame& frame : tool_window_frames)
        if (frame.flag == &UiState::show_playback_engine) draw_tool_frame(*this, frame);
}

float clamped_ui_scale(float scale) { return std::isfinite(scale) ? std::clamp(scale, 0.75f, 1.5f) : 1.0f; }

void UiApp::settings_windows() {
    const double now = ImGui::GetTime();
    // Runs at most once every two seconds, and only when there is a configuration to update. The
    // time is noted before the dispatch, so a failed command also waits for the next interval
    // instead of repeating every frame.
    if (config_auto_update && !ui_state.configurations.empty() && now >= last_config_update + 2.0) {
        last_config_update = now;
        (void)dispatch_ui_command(*this, "window.config_update", Json::object());
    }
    // The Renderer and Appearance bodies are drawn by the tool windows.
    if (show_renderer) framed_window("Renderer", 380.0f, 440.0f, show_renderer, [] {});
    if (show_appearance) framed_window("Appearance", 320.0f, 180.0f, show_appearance, [] {});

    // Scale and motion are compared as one pair with what was last applied. The optional starts
    // empty and equals no pair, so the first pass gets beyond the early return.
    const std::pair<float, bool> wanted{clamped_ui_scale(ui_state.ui_scale), reduced_motion};
    if (applied_scale_motion == wanted) return;
    // A change made while dragging waits for the button's release.
    if (ImGui::IsAnyMouseDown()) return;
    // On the first pass a scale of 1.0 leaves FontGlobalScale as it was set elsewhere. Later
    // passes write it even for 1.0, since the user may be returning from another scale.
    const bool first = !applied_scale_motion;
    if (!first || std::fabs(wanted.first - 1.0f) > 1.2e-7f) ImGui::GetIO().FontGlobalScale = wanted.first;
    set_animations_off(wanted.second);
    // Stored last: a pass that returned early because a mouse button was down finds the pair still
    // different and tries again next frame.
    applied_scale_motion = wanted;
}

// Decides what the list shows. Folders pass under any name without a leading dot, other entries
// only with a listed extension: "Take 1.WAV" is kept, "notes.txt" and "README" are dropped. A
// symlink is judged by its name like a file, even when it points to a folder.
std::optional<WorkspaceEntry> workspace_entry_filter(std::string_view name, bool is_folder, bool is_symlink) {
    if (name.starts_with('.')) return std::nullopt;
    if (is_folder && !is_symlink) return WorkspaceEntry{std::string(name), true};
    const std::string ext = base::ascii_lower(extension_of(name));
    if (std::find(listed_extensions.begin(), listed_extensions.end(), ext) == listed_extensions.end())
        return std::nullopt;
    return WorkspaceEntry{std::string(name), false};
}

std::optional<WorkspaceEntry> workspace_entry_filter(const std::filesystem::directory_entry& entry) {
    // The error_code overloads keep an unreadable entry from throwing in the middle of a frame; it
    // then counts as neither link nor folder and is judged by its name.
    std::error_code ec;
    const bool symlink = entry.is_symlink(ec);
    // is_directory follows links, so the link test has to come first.
    const bool folder = !symlink && entry.is_directory(ec);
    const std::string name = base::utf8_lossy(entry.path().filename().string());
    return workspace_entry_filter(name, folder, symlink);
}

bool folder_entry_before(const WorkspaceEntry& a, const WorkspaceEntry& b) {
    // Folders sort ahead of files, and names compare without regard to ASCII case. "Kick" and
    // "kick" are equal here, and the stable sort leaves them in directory order.
    if (a.folder != b.folder) return a.folder;
    return base::ascii_lower(a.name) < base::ascii_lower(b.name);
}

std::vector<WorkspaceEntry> workspace_entries(const std::filesystem::path& folder) {
    std::vector<WorkspaceEntry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that is gone or can't be read shows as an empty list, not as an error.
    if (ec) return out;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        if (auto entry = workspace_entry_filter(*it)) out.push_back(std::move(*entry));
    }
    std::stable_sort(out.begin(), out.end(), folder_entry_before);
    return out;
}

std::string workspace_folder(const UiState& ui) {
    // The folder the user chose wins, then HOME, then the current directory.
    if (!ui.workspace_dir.empty()) return ui.workspace_dir;
    if (const char* home = std::getenv("HOME")) return home;
    return ".";
}

bool is_object_track(const model::Session& session, const model::Track& track) {
    // The master track is refused before its flag is looked up. Any other track is marked by an
    // edit flag carrying its id, such as "object.7" for track 7.
    if (track.kind == model::TrackKind::Master) return false;
    return session.edit.has_flag(fmt::format("object.{}", track.id));
}

void set_session_comments(UiApp& app, std::string text) {
    engine::Engine& engine = app.engine;
    // A reference to the live stack, so the last line of this function sees the step that
    // push_undo adds.
    const auto& undo = engine.undo_stack();
    // Typing continues the gesture's step while that step is still the newest.
    if (app.comments_step && !undo.empty() && undo.back().snapshot == app.comments_step) {
        // No new step is pushed, so one undo takes back everything typed since the gesture began.
        engine.session_mut().comments = std::move(text);
        return;
    }
    // Taken before the edit, because this snapshot is what undo returns to.
    engine::SessionSnapshot before = engine.session();
    engine.session_mut().comments = std::move(text);
    engine.push_undo("Session Comments", std::move(before));
    // No merged gesture may continue into this step.
    engine.clear_merge_key();
    // The step is recognised by its snapshot, not its index, so any other step pushed on top ends
    // the match and the next change starts a step of its own.
    app.comments_step = undo.empty() ? nullptr : undo.back().snapshot;
}

// Forgetting the step makes the next change push a new undo step; the text itself is untouched.
void end_comments_gesture(UiApp& app) { app.comments_step.reset(); }

void metadata_inspector_body(UiApp& app) {
    // Held for the whole body, so the name and comments read below come from one session state
    // even after the comments are edited.
    const engine::SessionSnapshot session = app.engine.session();
    ImGui::TextUnformatted(session->name.c_str());
    // The session facts grid of the tool windows fills this.
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate("Sample Rate").c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(fmt::format("{} Hz", session->sample_rate).c_str());
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(translate("Session comments").c_str());
    std::string text = session->comments;
    const bool changed = ImGui::InputTextMultiline("##comments", &text, ImVec2(-1.0f, -1.0f));
    // IsItemActive refers to the last item submitted, so it must directly follow the text box.
    const bool editing = ImGui::IsItemActive();
    if (changed) set_session_comments(app, std::move(text));
    // Comes after the change is stored, so an edit reported in the frame where the box loses focus
    // still joins the current step.
    if (!editing) end_comments_gesture(app);
}

void open_workspace_entry(UiApp& app, const std::filesystem::path& folder, const WorkspaceEntry& entry) {
    const std::filesystem::path path = folder / entry.name;
    // Opening a folder only changes workspace_dir; the list follows on the next frame.
    if (entry.folder) {
        app.ui_state.workspace_dir = path.string();
        return;
    }
    // Lower-cased so that "Song.SESX" opens as a session. Sessions and MIDI are picked out by
    // extension, and whatever else the filter let through is imported as audio.
    const std::string ext = base::ascii_lower(extension_of(entry.name));
    const Json args{{"path", path.string()}};
    if (ext == "wlark" || ext == "sesx") (void)run_guarded_command(app, "session.open", args);
    else if (ext == "mid" || ext == "midi") (void)run_guarded_command(app, "file.import_midi", args);
    else (void)run_guarded_command(app, "file.import_audio", args);
}

void workspace_window_body(UiApp& app) {
    const std::string folder = workspace_folder(app.ui_state);
    // The header row: the folder and the way up.
    ImGui::TextUnformatted(folder.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(translate("Parent folder").c_str())) {
        // A relative path of one part, such as ".", has an empty parent and the button does
        // nothing; the root is its own parent.
        const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
        if (!parent.empty()) app.ui_state.workspace_dir = parent.string();
    }
    ImGui::Separator();
    // The directory is read again on each frame that draws this body, so files added or removed
    // outside the program show up without a refresh.
    const std::vector<WorkspaceEntry> entries = workspace_entries(folder);
    const float hint = ImGui::GetTextLineHeightWithSpacing();
    // The negative height leaves one text line free below the list for the hint. EndChild is
    // called whatever BeginChild returns, as ImGui requires.
    if (ImGui::BeginChild("workspace-list", ImVec2(0.0f, -hint))) {
        for (const WorkspaceEntry& entry : entries) {
            const std::string label = entry.folder ? fmt::format("[{}]", entry.name) : entry.name;
            ImGui::PushID(entry.name.c_str());
            // A Selectable also reports a single click; the second test limits opening to the
            // double click that the flag lets through.
            if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
                ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                open_workspace_entry(app, folder, entry);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::TextUnformatted(
        translate("Double-click to import audio/MIDI at the insertion point or open a session.").c_str());
}

}  // namespace wavelark::desktop_ui
