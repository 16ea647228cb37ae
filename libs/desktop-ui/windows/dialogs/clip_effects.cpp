// The clip effects window's body: the effects that came from an Audition
// session, the EQ and Dynamics blocks, and the clip effects gain.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/clip_effects.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

// Builds one line of plain text, such as "1. Name Off". The row counts from zero and is shown from
// one, so row 0 prints "1.". A plugin id with no built-in entry is shown as it stands,
// untranslated.
std::string audition_effect_text(std::size_t row, std::string_view plugin_id, bool on) {
    std::string name(plugin_id);
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id)) name = translate(info->name);
    std::string text = fmt::format("{}. {}", row + 1, name);
    if (!on) text += " " + translate("Off");
    return text;
}

// Draws the same content as audition_effect_text, but as separate items on one line so that "Off"
// can be greyed. A change to the wording or numbering belongs in both.
void audition_effect_row(std::size_t row, std::string_view plugin_id, bool on) {
    ImGui::TextUnformatted(fmt::format("{}.", row + 1).c_str());
    ImGui::SameLine();
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id);
    // The view is copied into a string because a string_view need not end in a zero byte. The
    // temporary lives until the call returns, so its c_str() holds for the draw.
    ImGui::TextUnformatted(info ? translate(info->name).c_str() : std::string(plugin_id).c_str());
    if (!on) {
        ImGui::SameLine();
        // The text goes through "%s" because TextDisabled takes a format string, and a percent
        // sign in a translation would otherwise be parsed.
        ImGui::TextDisabled("%s", translate("Off").c_str());
    }
}

// Reads the key "clip_fx.<clip>.gain", for example "clip_fx.7.gain". A clip with no stored gain
// reads as 0 dB, which is no change in level.
float clip_effects_gain(const model::Session& session, std::uint64_t clip) {
    const auto& values = session.edit.values;
    const auto it = values.find(fmt::format("clip_fx.{}.gain", clip));
    return it == values.end() ? 0.0f : static_cast<float>(it->second);
}

// The session is not written here. The change goes out as a command under the merge key
// "cfx:<clip>:gain", so edits of another clip's gain carry a different key.
void set_clip_effects_gain(CommandSink& sink, std::uint64_t clip, float gain) {
    const Json value = base::finite_or_null(gain);
    // One drag of the slider is one undo step.
    (void)sink.run_merged("clip.effects_set", Json{{"clips", {clip}}, {"params", {{"gain", value}}}},
                          fmt::format("cfx:{}:gain", clip));
}

namespace {

// bold_font may give null, and then the current font is used. The push and the pop test the same
// pointer, which keeps the font stack balanced.
void strong_text(std::string_view text) {
    ImFont* bold = bold_font();
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (bold) ImGui::PopFont();
}

// One column of the effects table. The prefix does two jobs: it starts the stored key of each
// parameter and it serves as the ImGui id scope of the block.
struct EffectBlock {
    std::string_view heading;
    std::string_view processor;
    std::string_view prefix;
};
// The order here is the order of the columns. clip_effects_body opens a table of two columns, so
// the number of entries and that column count go together.
constexpr std::array<EffectBlock, 2> effect_blocks = {{
    {"EQ", "eq_7band", "eq."},
    {"Dynamics", "compressor", "comp."},
}};

// Makes one slider per parameter the processor declares, so the list of controls follows the
// catalogue and needs no edit here when a parameter is added.
void clip_effects_block(const EffectBlock& block, std::uint64_t clip, const AppFacts& live, CommandSink& sink) {
    strong_text(translate(block.heading));
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(block.processor);
    // Leaving here, with the heading already drawn, comes before PushID, so no id is left on the
    // stack.
    if (!info) return;
    // Sliders are identified by their translated names. Without this scope, parameters with the
    // same name in both blocks would share an id and react together.
    ImGui::PushID(block.prefix.data(), block.prefix.data() + block.prefix.size());
    // One snapshot serves the whole loop, so the sliders of a block show values from the same
    // state even if a command is sent halfway.
    const engine::SessionSnapshot session = live.session();
    for (const dsp::ParamInfo& param : info->params) {
        // The key for the prefix "eq." and a parameter "x" is "eq.x", which clip_effect_value then
        // looks up as "clip_fx.7.eq.x" for clip 7.
        const std::string key = fmt::format("{}{}", block.prefix, param.id);
        const float shown = clip_effect_value(*session, clip, key, param.default_value);
        float value = shown;
        // A negative width leaves that much room at the right edge for the label: with a 13 pixel
        // font, 78 pixels.
        ImGui::SetNextItemWidth(-ImGui::GetFontSize() * 6.0f);
        // Only a change the user made is sent: a stored value outside the
        // range is shown, never written back clamped.
        const bool moved = ImGui::SliderFloat(translate(param.name).c_str(), &value, param.min, param.max);
        // The slider can report an edit that ends on the number it started from. The comparison
        // stops such an edit from becoming a command.
        if (moved && std::abs(value - shown) > std::numeric_limits<float>::epsilon())
            set_clip_effect_value(sink, clip, key, value);
    }
    ImGui::PopID();
}

}  // namespace

// The fallback is returned only when the key is absent. The block passes the parameter's default,
// so an untouched clip shows the processor's own settings.
float clip_effect_value(const model::Session& session, std::uint64_t clip, std::string_view key, float fallback) {
    const auto& values = session.edit.values;
    const auto it = values.find(fmt::format("clip_fx.{}.{}", clip, key));
    return it == values.end() ? fallback : static_cast<float>(it->second);
}

// The parameter key is part of the merge key, so dragging one slider and then another gives two
// different merge keys.
void set_clip_effect_value(CommandSink& sink, std::uint64_t clip, std::string_view key, float value) {
    const Json v = base::finite_or_null(value);
    (void)sink.run_merged("clip.effects_set", Json{{"clips", {clip}}, {"params", {{std::string(key), v}}}},
                          fmt::format("cfx:{}:{}", clip, key));
}

void clip_effects_blocks(std::uint64_t clip, const AppFacts& live, CommandSink& sink) {
    for (const EffectBlock& block : effect_blocks) {
        // False means the column is out of view. Its sliders are then skipped, but the step to the
        // next column has been made.
        if (!ImGui::TableNextColumn()) continue;
        clip_effects_block(block, clip, live, sink);
    }
}

// The bypassed flag only highlights the label. A click sends the clip and not the wanted state,
// and the highlight follows once the session's flag has changed.
void clip_effects_row(std::string_view name, bool bypassed, CommandSink& sink, std::uint64_t clip) {
    strong_text(name);
    ImGui::SameLine();
    const Json clips{{"clips", {clip}}};
    const std::string bypass = translate("Bypass");
    // The width is fixed to the text because a Selectable otherwise fills the rest of the line and
    // leaves no room for Render and Clear.
    if (ImGui::Selectable(bypass.c_str(), bypassed, ImGuiSelectableFlags_None,
                          ImVec2(ImGui::CalcTextSize(bypass.c_str()).x, 0.0f)))
        (void)sink.run("clip.effects_bypass", clips);
    ImGui::SameLine();
    if (ImGui::Button(translate("Render").c_str())) (void)sink.run("clip.effects_render", clips);
    ImGui::SameLine();
    if (ImGui::Button(translate("Clear").c_str())) (void)sink.run("edit.clear_clip_effects", clips);
}

void clip_effects_body(UiArea, std::span<const ClipEffect> effects, std::uint64_t clip, const AppFacts& live,
                       CommandSink& sink) {
    if (!effects.empty()) {
        ImGui::TextUnformatted(translate("Effects from Audition (run before EQ and Dynamics)").c_str());
        for (std::size_t i = 0; i < effects.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            audition_effect_row(i, effects[i].plugin, effects[i].on);
            ImGui::PopID();
        }
        ImGui::Separator();
    }
    // EndTable may be called only when BeginTable returned true, so it sits inside the branch.
    if (ImGui::BeginTable("clip_fx_blocks", 2, ImGuiTableFlags_SizingStretchSame)) {
        clip_effects_blocks(clip, live, sink);
        ImGui::EndTable();
    }
    // A new snapshot is taken here, separate from the ones the blocks used. As with the other
    // sliders, only a moved value is sent, so a stored gain outside -36 to 24 stays as it is.
    const float stored = clip_effects_gain(*live.session(), clip);
    float gain = stored;
    if (ImGui::SliderFloat(translate("Clip effects gain (dB)").c_str(), &gain, -36.0f, 24.0f) &&
        std::abs(gain - stored) > std::numeric_limits<float>::epsilon())
        set_clip_effects_gain(sink, clip, gain);
}

// Picks the clip the window works on. The first selected clip wins, whatever its content.
// Otherwise the selected tracks are searched, in session order, for an audio clip under the start
// of the edit selection.
std::optional<std::uint64_t> clip_effects_clip(const model::Session& session) {
    const model::EditState& edit = session.edit;
    if (!edit.selected_clips.empty()) return edit.selected_clips.front();
    const std::int64_t pos = edit.selection.start;
    for (const model::Track& track : session.tracks) {
        if (std::ranges::find(edit.selected_tracks, track.id) == edit.selected_tracks.end()) continue;
        // Guards the index on the next line. A track whose active playlist does not exist is
        // passed over.
        if (track.active_playlist >= track.playlists.size()) continue;
        for (const model::Clip& c : track.playlists[track.active_playlist].clips) {
            if (!std::holds_alternative<model::AudioContent>(c.content)) continue;
            // The end saturates at INT64_MAX instead of overflowing, which would be undefined for
            // signed integers.
            const std::int64_t end =
                c.length > 0 && c.start > INT64_MAX - c.length ? INT64_MAX : c.start + c.length;
            // The end is exclusive. A clip at 100 with length 50 matches positions 100 to 149, and
            // 150 belongs to a clip that starts there.
            if (c.start <= pos && pos < end) return c.id;
        }
    }
    return std::nullopt;
}

void draw_clip_effects(const FrameContext& frame, CommandSink& sink) {
    // The snapshot is kept for the whole call because the clip found below is reached through it.
    const engine::SessionSnapshot session = frame.live.session();
    const std::optional<std::uint64_t> clip = clip_effects_clip(*session);
    if (!clip) {
        ImGui::TextUnformatted(translate("Select an audio clip.").c_str());
        return;
    }
    std::string name;
    std::vector<ClipEffect> effects;
    // If the id names no clip in the session, the name and the effect list stay empty and the
    // controls are still drawn.
    if (const auto found = session->find_clip(*clip)) {
        name = found->clip->name;
        // An insert shows as on only when it is active and not bypassed; either one alone is
        // enough to show "Off".
        for (const model::Insert& insert : found->clip->fx) effects.push_back({insert.plugin, insert.active && !insert.bypass});
    }
    clip_effects_row(name, session->edit.has_flag(fmt::format("clip_fx.bypass.{}", *clip)), sink, *clip);
    if (ImGui::BeginChild("clip_fx_scroll")) clip_effects_body(UiArea{}, effects, *clip, frame.live, sink);
    // EndChild is called whatever BeginChild returned. ImGui demands this for child windows,
    // unlike tables and combos.
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
