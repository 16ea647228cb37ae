#pragma once
// One body drawn the way its host draws it, with no app: a headless toolkit,
// a frame context over a session the test makes, the body's state and a
// recording sink. The body sits in one window at the top-left corner.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/audition.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui::test {

class BodyRig {
public:
    explicit BodyRig(model::Session session = {})
        : sink(std::make_shared<const model::Session>(std::move(session))) {}

    // The context of the next frame, over the rig's session and interface state.
    FrameContext frame() const {
        FrameContext out{sink.session(), ui, input, sink};
        out.toolkit = gui.context();
        return out;
    }

    // One frame with `draw(frame, sink)` inside the body's window.
    void draw(const std::function<void(const FrameContext&, CommandSink&)>& body) {
        gui.frame([&] { in_window(body); });
    }

    // A whole click at (x, y) over three frames of the body.
    void click_at(float x, float y, const std::function<void(const FrameContext&, CommandSink&)>& body) {
        gui.click(x, y, [&] { in_window(body); });
    }

    // Clicks the item with id `label` (as the body names it in its window)
    // where the pointer first finds it, scanning the window; false when no
    // point hovers it.
    bool click(std::string_view label, const std::function<void(const FrameContext&, CommandSink&)>& body) {
        const std::optional<ImVec2> at = find(label, body);
        if (!at) return false;
        gui.click(at->x, at->y, [&] { in_window(body); });
        return true;
    }

    // The first point that hovers the item `label`, scanning rows 4 points apart.
    std::optional<ImVec2> find(std::string_view label, const std::function<void(const FrameContext&, CommandSink&)>& body) {
        const std::string name(label);
        for (float y = 2.0f; y < 240.0f; y += 4.0f)
            for (float x = 4.0f; x < width; x += 16.0f) {
                gui.mouse_at(x, y);
                gui.frame([&] { in_window(body); });
                ImGuiWindow* w = ImGui::FindWindowByName(window_name);
                if (w && ImGui::GetCurrentContext()->HoveredIdPreviousFrame == w->GetID(name.c_str()))
                    return ImVec2(x, y);
            }
        return std::nullopt;
    }

    static constexpr const char* window_name = "body";
    static constexpr float width = 640.0f;
    static constexpr float height = 480.0f;

    ImGuiHeadless gui;
    UiState ui;
    FrameInput input;
    RecordingSink sink;

private:
    void in_window(const std::function<void(const FrameContext&, CommandSink&)>& body) {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin(window_name, nullptr, ImGuiWindowFlags_NoDecoration);
        body(frame(), sink);
        ImGui::End();
    }
};

// A recording sink with an engine behind it: what a body sends is recorded,
// then run on the engine when the engine has a row for it, so a test checks
// the engine's answer to the very commands the body sent. The interface's
// own commands (ui.*, the window flags) are recorded only and answer
// `answer`. The session and the other facts are the engine's, so a test may
// also change the engine directly.
class EngineSink : public RecordingSink {
public:
    explicit EngineSink(model::Session session = {}, std::span<const engine::CommandSpec> rows = {})
        : engine(std::move(session), rows) {}

    UiResult run(std::string_view name, Json args) override {
        (void)RecordingSink::run(name, args);
        if (!engine.find_row(name)) return answer;
        engine::CommandResult r = engine.run_command(name, args);
        if (r) return std::move(*r);
        // As the interface's entry does: the error is on the status line.
        std::string text = command_error_text(r.error());
        report(text);
        return std::unexpected(std::move(text));
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        (void)RecordingSink::run_merged(name, args, key);
        if (!engine.find_row(name)) return answer;
        engine::CommandResult r = engine.run_command_merged(name, args, key);
        if (r) return std::move(*r);
        return std::unexpected(command_error_text(r.error()));
    }
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view> merge_key) override {
        (void)RecordingSink::run_engine(name, args, merge_key);
        return merge_key ? engine.run_command_merged(name, args, *merge_key) : engine.run_command(name, args);
    }
    void end_gesture() override {
        RecordingSink::end_gesture();
        engine.clear_merge_key();
    }
    // The clipboard and the undo step go to the engine; the rest is recorded.
    void request(AppRequest request) override {
        if (auto* c = std::get_if<SetClipboard>(&request)) engine.set_clipboard(std::move(c->clipboard));
        if (std::holds_alternative<UndoLastStep>(request)) (void)engine.undo();
        RecordingSink::request(std::move(request));
    }
    engine::SessionSnapshot session() const override { return engine.session(); }
    std::span<const engine::UndoEntry> undo_stack() const override { return engine.undo_stack(); }
    std::span<const engine::UndoEntry> redo_stack() const override { return engine.redo_stack(); }
    const engine::WaveformEditor* waveform() const override { return &engine.waveform; }
    bool recording() const override { return engine.recording; }
    std::optional<std::filesystem::path> session_path() const override { return engine.path; }
    std::uint64_t revision() const override { return engine.revision(); }
    engine::Clipboard clipboard() const override { return engine.clipboard; }
    bool has_unsaved_changes() const override { return engine.has_unsaved_changes(); }
    std::optional<bool> command_available(std::string_view name) const override {
        const engine::CommandSpec* spec = engine.find_row(name);
        if (!spec) return std::nullopt;
        return !spec->check || !spec->check(engine).has_value();
    }

    // Mutable: the engine keeps its answer to has_unsaved_changes per revision.
    mutable engine::Engine engine;
};

// A frame over the engine behind `sink` with the facts of the transport the
// app's frame gives (no audition of the waveform editor running), drawn into
// the current toolkit context.
inline FrameContext engine_frame(const EngineSink& sink, const UiState& ui, const FrameInput& input) {
    FrameContext f{sink.session(), ui, input, sink};
    f.toolkit = ImGui::GetCurrentContext();
    f.playing = sink.engine.playing;
    f.transport_position = sink.engine.transport_position;
    f.shown_position = shown_position(sink.engine, WaveformUiState{});
    f.waveform_active = waveform_active(sink.engine);
    f.revision = sink.engine.revision();
    return f;
}

}  // namespace wavelark::desktop_ui::test
