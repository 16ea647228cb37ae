// The Mix window's body: the row of channel strips (channel_strip.hpp).

#include <algorithm>

#include <imgui.h>

#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"

namespace wavelark::desktop_ui {

std::vector<std::uint64_t> mixer_strip_tracks(const model::Session& session) {
    std::vector<std::uint64_t> out;
    out.reserve(session.tracks.size());
    for (const model::Track& t : session.tracks)
        if (!t.hidden && t.kind != model::TrackKind::Video) out.push_back(t.id);
    return out;
}

bool mixer_meters_wanted(const FrameContext& frame) {
    // Without a playback side there are no levels to meter.
    if (!frame.links || !frame.links->playback) return false;
    if (frame.playing) return true;
    if (!frame.transport || !frame.transport->input) return false;
    // Hidden and video tracks count: they are heard although they have no strip.
    for (const model::Track& t : frame.session->tracks)
        if (t.mixer.record_arm || t.mixer.input_monitor) return true;
    return false;
}

void draw_mixer(const FrameContext& frame, MixerState& state, CommandSink& sink) {
    state.held_fader.reset();
    const MixBody body{frame, state, sink};
    const std::vector<std::uint64_t> ids = mixer_strip_tracks(*frame.live.session());
    // The logic pass reads the published levels once a frame; the strips share that copy.
    const MeterLevels* levels = frame.meters && mixer_meters_wanted(frame) ? &frame.meters->levels : nullptr;
    // The content is as high as the area, or as the tallest strip needs: an
    // area lower than that scrolls down to the faders.
    const engine::SessionSnapshot session = frame.live.session();
    float least = 1.0f;
    for (const model::Track& t : session->tracks)
        if (!t.hidden && t.kind != model::TrackKind::Video) least = std::max(least, strip_least_height(*session, t, frame.ui));
    const float inner = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetStyle().ScrollbarSize, least);
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, inner));
    ImGui::BeginChild(ImGui::GetID("mixer-strips"), ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysHorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 1.0f);
        channel_strip(body, ids[i], levels);
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
