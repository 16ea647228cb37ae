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

// The waveform editor's open audio file while it is the active editor.
const engine::WaveformDocument* shown_audio_file(const FrameContext& frame) {
    if (!frame.waveform_active) return nullptr;
    const engine::WaveformEditor* editor = frame.live.waveform();
    return editor ? editor->active() : nullptr;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> playback_engine_rows(const FrameContext& frame) {
    const PlaybackLink* link = frame.links ? frame.links->playback.get() : nullptr;
    const std::uint32_t rate = frame.device_rate;
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Output device", link ? link->device_name() : std::string("none"));
    rows.emplace_back("Device rate", link && rate ? fmt::format("{} Hz", rate) : std::string("-"));
    if (const engine::WaveformDocument* doc = shown_audio_file(frame)) {
        const auto& audio = doc->state.audio;
        rows.emplace_back("Document rate",
                          audio && audio->sample_rate ? fmt::format("{} Hz", audio->sample_rate) : std::string("-"));
        return rows;
    }
    rows.emplace_back("Session rate", fmt::format("{} Hz", frame.live.session()->sample_rate));
    const std::optional<InputStream> none;
    const auto& input = frame.transport ? frame.transport->input : none;
    rows.emplace_back("Input device", input ? fmt::format("{} ({} ch @ {} Hz)", input->device_name, input->channels,
                                                          input->sample_rate)
                                            : std::string("opened on first record"));
    rows.emplace_back("Mix block size", "512 samples (resampled to the device rate when they differ)");
    return rows;
}

std::optional<std::string> reconnect_audio_device(AudioLinks& links, InterfaceRunState& run,
                                                  const engine::SessionSnapshot& snapshot, bool waveform,
                                                  const std::function<engine::SessionSnapshot()>& to_publish) {
    if (!run.open_playback) return std::nullopt;
    // A lost stream holds its device no more: one try is enough then.
    const bool had_device = links.playback && !links.playback->silent_clock() && !links.playback->lost();
    OpenedPlayback fresh = run.open_playback(snapshot, waveform);
    // Still no device: the silent clock that runs goes on, and the plug-ins
    // on it keep what they hold.
    if (links.playback && links.playback->silent_clock() && fresh.link && fresh.link->silent_clock())
        return output_unheard(fresh.link.get());
    // Its plug-ins are made from this one, asked of the old link while it runs.
    const engine::SessionSnapshot published = to_publish ? to_publish() : snapshot;
    // The new link's editor links exist before the old link goes.
    if (fresh.link) fresh.link->publish_session(published);
    if (had_device && (!fresh.link || fresh.link->silent_clock())) {
        // The device is held by the working link: let it go, then open again.
        fresh = {};
        links.playback.reset();
        fresh = open_synced(run.open_playback, published, waveform);
    }
    links.playback = std::move(fresh.link);
    run.device_rate = fresh.device_rate;
    if (waveform && links.playback) {
        links.playback->set_playing(false);
        links.playback->stop();
        links.playback->clear_audition(true);
    }
    return output_unheard(links.playback.get());
}

void draw_playback_engine(const FrameContext& frame, CommandSink& sink) {
    const bool waveform = shown_audio_file(frame) != nullptr;
    if (ImGui::BeginTable("pe", 2)) {
        // Labels take their width; values wrap in the rest rather than being cut.
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [label, value] : playback_engine_rows(frame)) {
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
        bool on = frame.live.session()->edit.delay_compensation;
        if (ImGui::Checkbox(translate("Delay compensation").c_str(), &on))
            (void)sink.run("options.delay_compensation", Json{{"value", on}});
    }
    if (ImGui::Button(translate("Reconnect audio device").c_str())) sink.request(ReconnectAudioDevice{});
}

}  // namespace wavelark::desktop_ui
