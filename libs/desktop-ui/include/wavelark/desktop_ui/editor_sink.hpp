#pragma once
// The Edit window's command entry in the program: the interface's own, with
// the parts of the interface the window's headers, header-mode bar, lanes
// and gestures change besides the session (the interface state, the layout,
// the dialogs, the gesture record ...), lent by the frame that owns the
// window. A test's sink is another kind, and those parts then draw their
// plain forms.

#include <string>
#include <string_view>
#include <utility>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

struct AudioLinks;
struct AutomationWrite;
struct EditLayout;
struct MeterBank;

// What the Edit window's bodies use beyond the frame and the sink.
struct EditorParts {
    const FrameContext& frame;
    CommandSink& sink;
    // The header mode, the shown envelope lanes, the plug-in windows, the
    // razor and the key set.
    UiState& ui;
    EditLayout& layout;
    std::string& status;
    // The renames, the prompts, the subject of the last context menu.
    DialogState& dialogs;
    ControlLink& control;
    // The Edit window's mouse gesture, which the frame advances.
    AutomationWrite& automation;
    const MeterBank& meters;
    // The instrument menu's plug-in editors.
    AudioLinks& links;

    // The menus' parts for an action a header starts.
    MenuParts menu() const;
};

class EditorSink final : public CommandSink {
public:
    // `parts.sink` is the interface's entry that every command goes through;
    // the parts this sink lends name the sink itself in its place.
    explicit EditorSink(const EditorParts& parts)
        : entry_(parts.sink),
          parts_{parts.frame,   *this,          parts.ui,     parts.layout, parts.status,
                 parts.dialogs, parts.control, parts.automation, parts.meters, parts.links} {}
    EditorSink(const EditorSink&) = delete;
    EditorSink& operator=(const EditorSink&) = delete;

    UiResult run(std::string_view name, Json args) override { return entry_.run(name, std::move(args)); }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        return entry_.run_merged(name, std::move(args), key);
    }
    void end_gesture() override { entry_.end_gesture(); }
    void report(std::string text) override { entry_.report(std::move(text)); }
    engine::SessionSnapshot session() const override { return entry_.session(); }
    void run_view(std::string_view name, Json args) override { entry_.run_view(name, std::move(args)); }
    using CommandSink::context_menu;
    bool context_menu(std::string_view root, const ContextTarget& target) override {
        return entry_.context_menu(root, target);
    }
    void open_dialog(std::string_view kind, Json args) override { entry_.open_dialog(kind, std::move(args)); }
    bool open_command_dialog(std::string_view command) override { return entry_.open_command_dialog(command); }
    bool guard_unsaved_changes(std::string_view name, const Json& args) override {
        return entry_.guard_unsaved_changes(name, args);
    }
    void open_dock_panel(std::string_view id) override { entry_.open_dock_panel(id); }
    bool waveform_file_command(std::string_view name, const Json& args) override {
        return entry_.waveform_file_command(name, args);
    }
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view> merge_key = std::nullopt) override {
        return entry_.run_engine(name, args, merge_key);
    }
    bool undo() override { return entry_.undo(); }
    std::span<const engine::UndoEntry> undo_stack() const override { return entry_.undo_stack(); }
    std::span<const engine::UndoEntry> redo_stack() const override { return entry_.redo_stack(); }
    const engine::WaveformEditor* waveform() const override { return entry_.waveform(); }
    bool recording() const override { return entry_.recording(); }
    std::optional<std::filesystem::path> session_path() const override { return entry_.session_path(); }
    std::optional<bool> command_available(std::string_view name) const override {
        return entry_.command_available(name);
    }
    std::optional<bool> waveform_command_enabled(std::string_view name) const override {
        return entry_.waveform_command_enabled(name);
    }
    bool has_unsaved_changes() const override { return entry_.has_unsaved_changes(); }
    std::uint64_t revision() const override { return entry_.revision(); }
    engine::Clipboard clipboard() const override { return entry_.clipboard(); }
    void set_clipboard(engine::Clipboard clipboard) override { entry_.set_clipboard(std::move(clipboard)); }
    // The dialogs.
    std::optional<PendingDialog> take_pending_dialog() override { return entry_.take_pending_dialog(); }
    void open_pending_dialog(PendingDialog dialog) override { entry_.open_pending_dialog(std::move(dialog)); }
    void set_queued_command(std::optional<DialogCommand> command) override {
        entry_.set_queued_command(std::move(command));
    }
    void set_range_settings(RangeSettings range) override { entry_.set_range_settings(std::move(range)); }
    void wait_for_chooser(ChooserWait wait) override { entry_.wait_for_chooser(wait); }
    std::string status() const override { return entry_.status(); }
    const EditorParts& parts() const { return parts_; }

private:
    CommandSink& entry_;
    EditorParts parts_;

    // The menus: the actions a header's menu starts reach the interface's entry.
public:
    bool run_host_command(std::string_view name) override { return entry_.run_host_command(name); }
    bool host_command_offered(std::string_view name) const override { return entry_.host_command_offered(name); }
    void open_plugin_window(std::uint64_t track, std::uint64_t slot) override {
        entry_.open_plugin_window(track, slot);
    }
    void set_waveform_dialog(std::optional<WaveformDialog> dialog) override { entry_.set_waveform_dialog(std::move(dialog)); }
    void set_marker_rename(std::optional<std::uint32_t> number) override { entry_.set_marker_rename(number); }
    // The rest of the entry's steps, forwarded too: a step this sink left out
    // would silently do nothing from a header's menu.
    UiResult run_interface(std::string_view name, Json args) override {
        return entry_.run_interface(name, std::move(args));
    }
    void reconnect_audio_device() override { entry_.reconnect_audio_device(); }
    void resume_gesture(std::string_view key) override { entry_.resume_gesture(key); }
    void run_key_target(std::string_view target, const Json& args) override { entry_.run_key_target(target, args); }
    void run_menu_path(std::string_view command, std::string_view path) override {
        entry_.run_menu_path(command, path);
    }
    void open_command_search(std::string query) override { entry_.open_command_search(std::move(query)); }
    void clear_master_clip() override { entry_.clear_master_clip(); }
    std::optional<std::filesystem::path> take_relink_folder() override { return entry_.take_relink_folder(); }
    std::optional<WaveformDialog> take_waveform_dialog() override { return entry_.take_waveform_dialog(); }
    void confirm_audio_quit() override { entry_.confirm_audio_quit(); }
    void locate_waveform(std::int64_t frame) override { entry_.locate_waveform(frame); }
};

// The parts behind an Edit window's sink; none for any other sink.
inline const EditorParts* editor_parts(CommandSink& sink) {
    auto* editor = dynamic_cast<EditorSink*>(&sink);
    return editor ? &editor->parts() : nullptr;
}

}  // namespace wavelark::desktop_ui
