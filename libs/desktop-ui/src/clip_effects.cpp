// The clip effects window's body: the effects that came from an Audition
// session, the EQ and Dynamics blocks, and the clip effects gain.

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/panel_bodies.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::desktop_ui {

// Builds the same text as audition_effect_row draws, but as one string. Rows count from zero and
// are shown from one: row 0 with an id the catalogue does not know, say "x", and `on` false gives
// "1. x Off" when "Off" is left untranslated.
std::string audition_effect_text(std::size_t row, std::string_view plugin_id, bool on) {
    std::string name(plugin_id);
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id)) name = translate(info->name);
    std::string text = fmt::format("{}. {}", row + 1, name);
    if (!on) text += " " + translate("Off");
    return text;
}

void audition_effect_row(std::size_t row, std::string_view plugin_id, bool on) {
    ImGui::TextUnformatted(fmt::format("{}.", row + 1).c_str());
    ImGui::SameLine();
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id);
    // Both branches make a temporary string; each lives until the whole statement ends, so the
    // pointer from c_str() is still valid during the call.
    ImGui::TextUnformatted(info ? translate(info->name).c_str() : std::string(plugin_id).c_str());
    if (!on) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", translate("Off").c_str());
    }
}

float clip_effects_gain(const model::Session& session, std::uint64_t clip) {
    const auto& values = session.edit.values;
    // Clip 7 is looked up as "clip_fx.7.gain". A clip with no stored value reads as 0 dB rather
    // than as an error.
    const auto it = values.find(fmt::format("clip_fx.{}.gain", clip));
    return it == values.end() ? 0.0f : static_cast<float>(it->second);
}

void set_clip_effects_gain(UiApp& app, std::uint64_t clip, float gain) {
    // JSON has no NaN or infinity, so a gain that is not finite goes out as null.
    const Json value = std::isfinite(gain) ? Json(gain) : Json(nullptr);
    // One drag of the slider is one undo step.
    (void)app.engine.run_command_merged("clip.effects_set",
                                        Json{{"clips", {clip}}, {"params", {{"gain", value}}}},
                                        fmt::format("cfx:{}:gain", clip));
}

void clip_effects_body(UiArea, std::span<const ClipEffect> effects, std::uint64_t clip, UiApp& app) {
    if (!effects.empty()) {
        ImGui::TextUnformatted(translate("Effects from Audition (run before EQ and Dynamics)").c_str());
        for (std::size_t i = 0; i < effects.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            audition_effect_row(i, effects[i].plugin, effects[i].on);
            ImGui::PopID();
        }
        ImGui::Separator();
    }
    // The EQ and Dynamics blocks share the width; their controls arrive with them.
    if (ImGui::BeginTable("clip_fx_blocks", 2, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate("EQ").c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate("Dynamics").c_str());
        ImGui::EndTable();
    }
    const float stored = clip_effects_gain(*app.engine.session(), clip);
    // The slider edits this copy. The session changes through the command alone, and the next
    // frame reads the new value back from there.
    float gain = stored;
    ImGui::SliderFloat(translate("Clip effects gain (dB)").c_str(), &gain, -36.0f, 24.0f);
    // An untouched slider leaves the difference at zero and sends nothing. A NaN makes the
    // comparison false, so it sends nothing either.
    if (std::abs(gain - stored) > std::numeric_limits<float>::epsilon()) set_clip_effects_gain(app, clip, gain);
}

// Gives the first selected id that the session can still find, passing over ids of clips that are
// gone; with several clips selected the rest are ignored.
std::optional<std::uint64_t> clip_effects_clip(const model::Session& session) {
    for (std::uint64_t id : session.edit.selected_clips)
        if (session.find_clip(id)) return id;
    return std::nullopt;
}

void clip_effects_window_body(UiApp& app) {
    const engine::SessionSnapshot session = app.engine.session();
    const std::optional<std::uint64_t> clip = clip_effects_clip(*session);
    if (!clip) {
        ImGui::TextDisabled("%s", translate("Select a clip to edit its effects.").c_str());
        return;
    }
    std::vector<ClipEffect> effects;
    // clip_effects_clip found this id in the same snapshot, so the find_clip result can be
    // dereferenced without another test. An insert counts as on when it is active and not
    // bypassed.
    for (const model::Insert& insert : session->find_clip(*clip)->clip->fx)
        effects.push_back({insert.plugin, insert.active && !insert.bypass});
    clip_effects_body(UiArea{}, effects, *clip, app);
}

}  // namespace wavelark::desktop_ui
