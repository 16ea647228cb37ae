// The Playback Engine window: the output device and its rates, delay
// compensation, and reopening the device.

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

namespace {

OpenedPlayback open_synced(const PlaybackLinkFactory& open, const engine::SessionSnapshot& snapshot, bool waveform) {
    OpenedPlayback opened = open(snapshot, waveform);
    // The new link's editor links exist before the old link goes.
    if (opened.link) opened.link->publish_session(snapshot);
    return opened;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> playback_engine_rows(const PlaybackEngineParts& parts) {
    const PlaybackLink* link = parts.links.playback.get();
    const std::uint32_t rate = parts.run.device_rate;
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Output device", link ? link->device_name() : std::string("none"));
    rows.emplace_back("Device rate", link && rate ? fmt::format("{} Hz", rate) : std::string("-"));
    if (const engine::WaveformDocument* doc = parts.audio_file) {
        const auto& audio = doc->state.audio;
        rows.emplace_back("Document rate",
                          audio && audio->sample_rate ? fmt::format("{} Hz", audio->sample_rate) : std::string("-"));
        return rows;
    }
    rows.emplace_back("Session rate", fmt::format("{} Hz", parts.sink.session()->sample_rate));
    const auto& input = parts.transport.input;
    rows.emplace_back("Input device", input ? fmt::format("{} ({} ch @ {} Hz)", input->device_name, input->channels,
                                                          input->sample_rate)
                                            : std::string("opened on first record"));
    rows.emplace_back("Mix block size", "512 samples (resampled to the device rate when they differ)");
    return rows;
}

void reconnect_audio_device(const PlaybackEngineParts& parts) {
    InterfaceRunState& run = parts.run;
    AudioLinks& links = parts.links;
    if (!run.open_playback) return;
    const engine::SessionSnapshot snapshot = parts.sink.session();
    const bool waveform = parts.audio_file != nullptr;
    const bool had_device = links.playback && !links.playback->silent_clock();
    OpenedPlayback fresh = open_synced(run.open_playback, snapshot, waveform);
    if (had_device && (!fresh.link || fresh.link->silent_clock())) {
        // The device is held by the working link: let it go, then open again.
        fresh = {};
        links.playback.reset();
        fresh = open_synced(run.open_playback, snapshot, waveform);
    }
    links.playback = std::move(fresh.link);
    run.device_rate = fresh.device_rate;
    if (waveform && links.playback) {
        links.playback->set_playing(false);
        links.playback->stop();
        links.playback->clear_audition(true);
    }
}

void playback_engine_window(const PlaybackEngineParts& parts) {
    const bool waveform = parts.audio_file != nullptr;
    if (ImGui::BeginTable("pe", 2)) {
        // Labels take their width; values wrap in the rest rather than being cut.
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [label, value] : playback_engine_rows(parts)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string shown_label = translate(label);
            ImGui::TextUnformatted(shown_label.c_str());
            note_text_item(shown_label);
            ImGui::TableNextColumn();
            // Device names and rates are shown as they are; the fixed texts are translated.
            const bool fixed = value == "none" || value == "opened on first record" || label == "Mix block size";
            const std::string shown = fixed ? translate(value) : value;
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(shown.c_str());
            ImGui::PopTextWrapPos();
            note_text_item(shown);
        }
        ImGui::EndTable();
    }
    if (!waveform) {
        bool on = parts.sink.session()->edit.delay_compensation;
        if (ImGui::Checkbox(translate("Delay compensation").c_str(), &on))
            (void)parts.sink.run("options.delay_compensation", Json{{"value", on}});
    }
    if (ImGui::Button(translate("Reconnect audio device").c_str())) reconnect_audio_device(parts);
}

}  // namespace wavelark::desktop_ui
