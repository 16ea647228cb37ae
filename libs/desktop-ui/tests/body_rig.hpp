#pragma once
// One body drawn the way its host draws it, with no app: a headless toolkit,
// a frame context over a session the test makes, the body's state and a
// recording sink. The body sits in one window at the top-left corner.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::test {

class BodyRig {
public:
    explicit BodyRig(model::Session session = {})
        : sink(std::make_shared<const model::Session>(std::move(session))) {}

    // The context of the next frame, over the rig's session and interface state.
    FrameContext frame() const {
        FrameContext out{sink.session(), ui, input};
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

}  // namespace wavelark::desktop_ui::test
