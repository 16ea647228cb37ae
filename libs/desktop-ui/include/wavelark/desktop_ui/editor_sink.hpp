#pragma once
// The Edit window's command entry in the program: the interface's own
// (UiCommandSink), with the application behind it for the parts of the
// window that draw the shared menus and change interface state (the track
// headers, the header-mode bar and the envelope lanes). A test's sink is
// another kind, and those parts then draw their plain forms.

#include <string>
#include <string_view>
#include <utility>

#include "wavelark/desktop_ui/app.hpp"

namespace wavelark::desktop_ui {

class EditorSink final : public CommandSink {
public:
    explicit EditorSink(UiApp& app) : app_(app), entry_(app) {}
    UiResult run(std::string_view name, Json args) override { return entry_.run(name, std::move(args)); }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        return entry_.run_merged(name, std::move(args), key);
    }
    void end_gesture() override { entry_.end_gesture(); }
    void report(std::string text) override { entry_.report(std::move(text)); }
    engine::SessionSnapshot session() const override { return entry_.session(); }
    void run_view(std::string_view name, Json args) override { entry_.run_view(name, std::move(args)); }
    bool context_menu(std::string_view root) override { return entry_.context_menu(root); }
    void open_dialog(std::string_view kind, Json args) override { entry_.open_dialog(kind, std::move(args)); }
    std::span<const engine::UndoEntry> undo_stack() const override { return entry_.undo_stack(); }
    std::span<const engine::UndoEntry> redo_stack() const override { return entry_.redo_stack(); }
    const engine::WaveformEditor* waveform() const override { return entry_.waveform(); }
    bool recording() const override { return entry_.recording(); }
    std::optional<std::filesystem::path> session_path() const override { return entry_.session_path(); }
    bool has_unsaved_changes() const override { return entry_.has_unsaved_changes(); }
    bool guard_unsaved_changes(std::string_view name, const Json& args) override {
        return entry_.guard_unsaved_changes(name, args);
    }
    UiApp& app() const { return app_; }

private:
    UiApp& app_;
    UiCommandSink entry_;
};

// The application behind an Edit window's sink; none for any other sink.
inline UiApp* editor_app(CommandSink& sink) {
    auto* editor = dynamic_cast<EditorSink*>(&sink);
    return editor ? &editor->app() : nullptr;
}

}  // namespace wavelark::desktop_ui
