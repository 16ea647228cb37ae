// The meters beside a channel strip's fader (channel_strip.hpp).

#include <algorithm>
#include <any>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws the level meters of one channel strip and, above them, the gain reduction as a small
// number. strip_meters takes the track's entry from the meter bank, lets meter_format decide which
// channels to show, then paints one bar, two bars or a bank. The bank alone reads the live peaks
// and decays them itself; its levels last between frames in a record of the ImGui context, which
// channel_memory finds by track id. It must run inside an ImGui window, since it draws into the
// current window's list.
constexpr std::size_t most_meter_channels = 16;
constexpr float meter_floor = 0.00001f;

ImU32 gain_reduction_colour() { return light_theme() ? IM_COL32(0xbe, 0xa2, 0x14, 255) : IM_COL32(0xe6, 0xd2, 0x3c, 255); }

bool ambisonics_fits(const model::ChannelFormat& f) {
    return f.kind == model::ChannelFormat::Kind::Ambisonics && f.channel_count() <= most_meter_channels;
}

// The memory of a track's multichannel meter, made on first use.
std::vector<float>& channel_memory(std::uint64_t track) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    const DockWidgetId id = ImHashStr(fmt::format("mc_meter{}", track).c_str());
    std::any* slot = toolkit_record(ctx, id, "mc_meter");
    // The pointer form of any_cast gives null instead of throwing, so a missing record and one of
    // another type are both replaced by an empty vector.
    if (!slot || !std::any_cast<std::vector<float>>(slot)) {
        set_toolkit_record(ctx, id, "mc_meter", std::vector<float>{});
        slot = toolkit_record(ctx, id, "mc_meter");
    }
    return *std::any_cast<std::vector<float>>(slot);
}

}  // namespace

// A master track follows the session's first output. Without outputs, with a mono one, or with
// Ambisonics of more than 16 channels it falls back to stereo: 16 channels are kept, 25 become two
// bars.
model::ChannelFormat meter_format(const model::Session& session, const model::Track& track) {
    if (track.kind != model::TrackKind::Master) return track.format;
    if (session.outputs.empty()) return model::ChannelFormat::stereo();
    const model::ChannelFormat main = session.outputs.front().format;
    using Kind = model::ChannelFormat::Kind;
    if (main.kind == Kind::Mono || (main.kind == Kind::Ambisonics && !ambisonics_fits(main)))
        return model::ChannelFormat::stereo();
    return main;
}

void step_channel_meter(std::vector<float>& memory, std::span<const float> levels, std::size_t channels, double dt) {
    memory.resize(channels, 0.0f);
    // The fall is 26 dB a second, so 0.1 s gives 2.6 dB, a factor of about 0.74. The clamp limits
    // one long frame to 6.5 dB.
    const float d = static_cast<float>(std::pow(10.0, -26.0 * std::clamp(dt, 0.0, 0.25) / 20.0));
    for (std::size_t k = 0; k < channels; ++k) {
        // An infinite level must not enter the memory: infinity times the decay stays infinite and
        // the bar would never fall.
        const float level = k < levels.size() && std::isfinite(levels[k]) ? levels[k] : 0.0f;
        float& shown = memory[k];
        shown = level >= shown ? level : std::max(shown * d, level);
        // Ends the decay at -100 dB, which would otherwise go on through ever smaller values.
        if (shown < meter_floor) shown = 0.0f;
    }
}

std::optional<std::string> gain_reduction_text(float db) {
    // Written as a negation so that NaN gives no text either.
    if (!(db > 0.1f)) return std::nullopt;
    return fmt::format("-{:.0f}", db);
}

void strip_meters(const MeterBank& meters, const model::Session& session, const model::Track& track,
                  const MeterLevels* levels, ImVec2 min, ImVec2 max) {
    MeterDisplay entry;
    if (const auto it = meters.display.find(track.id); it != meters.display.end()) entry = it->second;
    else if (track.kind == model::TrackKind::Master) entry = meters.master;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const model::ChannelFormat format = meter_format(session, track);
    const std::size_t c = format.channel_count();
    // Out of view only the multichannel memory moves on.
    const bool visible = ImGui::IsRectVisible(ImVec2(min.x, min.y - 12.0f), max);
    if (!visible && c <= 2) return;
    if (c <= 1) {
        paint_level_meter(dl, min, max, entry.level[0], entry.hold[0], entry.clip);
    } else if (c == 2) {
        // Two equal bars with a gap of 2: a width of 20 gives bars from 0 to 9 and from 11 to 20.
        const float w = (max.x - min.x) * 0.5f - 1.0f;
        paint_level_meter(dl, min, ImVec2(min.x + w, max.y), entry.level[0], entry.hold[0], entry.clip);
        paint_level_meter(dl, ImVec2(min.x + w + 2.0f, min.y), ImVec2(min.x + 2.0f * w + 2.0f, max.y), entry.level[1],
                          entry.hold[1], entry.clip);
    } else {
        const std::size_t m = std::min(c, most_meter_channels);
        std::span<const float> peaks;
        if (levels)
            if (const auto it = levels->tracks.find(track.id); it != levels->tracks.end()) peaks = it->second.peaks;
        std::vector<float>& memory = channel_memory(track.id);
        // Without peaks the span is empty and every channel falls as if silent.
        step_channel_meter(memory, peaks, m, ImGui::GetIO().DeltaTime);
        if (!visible) return;
        std::vector<std::string> labels;
        labels.reserve(m);
        for (std::size_t k = 0; k < m; ++k) labels.push_back(format.channel_label(k));
        meter_bank(dl, min, max, memory, labels, entry.clip);
    }
    if (const auto text = gain_reduction_text(entry.third)) {
        ImFont* font = ImGui::GetFont();
        const ImVec2 extent = font->CalcTextSizeA(8.0f, FLT_MAX, 0.0f, text->c_str());
        dl.AddText(font, 8.0f, ImVec2((min.x + max.x - extent.x) * 0.5f, min.y - 3.0f - extent.y), gain_reduction_colour(),
                   text->c_str());
    }
}

}  // namespace wavelark::desktop_ui
