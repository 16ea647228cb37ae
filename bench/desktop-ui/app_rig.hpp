#pragma once
// A whole UiApp over the fake playback side in a headless toolkit, one
// interface frame at a time as the program runs it: the logic pass, the
// drawing pass with the frame's raw input, and Render.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "imgui_headless.hpp"
#include "support.hpp"

namespace wavelark::bench {

struct AppRig {
    desktop_ui::test::ImGuiHeadless gui;
    desktop_ui::test::FakePlayback* link = nullptr;
    std::unique_ptr<desktop_ui::UiApp> app;
    desktop_ui::test::FakeHost host;
    desktop_ui::FrameInput input;
    std::uint64_t frames = 0;

    explicit AppRig(model::Session session) {
        auto fake = std::make_unique<desktop_ui::test::FakePlayback>();
        link = fake.get();
        for (const auto& t : session.tracks) {
            desktop_ui::TrackLevels& lv = link->levels.tracks[t.id];
            lv.left = lv.right = 0.5f;
        }
        app = std::make_unique<desktop_ui::UiApp>(engine::Engine(std::move(session)), std::move(fake));
        host.repaints.reserve(1 << 20);
        // As the OpenGL renderer does: long draw lists split at 64k vertices.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }

    // The playback side moves on by a frame's samples and its meters swing.
    void play_step() {
        link->shared_position += 800;
        link->shared_playing = true;
        const float swing = static_cast<float>(frames % 60) / 60.0f;
        for (auto& [id, lv] : link->levels.tracks) lv.left = lv.right = swing;
        link->levels.master_left = link->levels.master_right = swing;
    }

    void frame(std::span<const desktop_ui::RawEvent> events = {}) {
        ++frames;
        input.time += 1.0 / 60.0;
        gui.new_frame();
        app->frame_logic(input, host);
        app->frame_ui(host, events);
        benchmark::DoNotOptimize(gui.end_frame());
        if (host.repaints.size() > (1u << 19)) host.repaints.clear();
    }
};

}  // namespace wavelark::bench
