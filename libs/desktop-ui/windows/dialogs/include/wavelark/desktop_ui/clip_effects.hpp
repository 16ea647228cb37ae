#pragma once
// The Clip Effects window: a clip's effect rows, its gain and the values
// its blocks keep in the clip.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// ---- the clip effects window ------------------------------------------------------

// One effect of a clip from an Audition session: active and not bypassed is on.
struct ClipEffect {
    std::string plugin;
    bool on = true;
};
// "{n}. {name}", the built-in plug-in's name or the id as typed, then "Off" when not on.
std::string audition_effect_text(std::size_t row, std::string_view plugin_id, bool on);
void audition_effect_row(std::size_t row, std::string_view plugin_id, bool on);
// "clip_fx.{clip}.gain" of the edit state's values in dB, 0 when absent.
float clip_effects_gain(const model::Session& session, std::uint64_t clip);
// "clip.effects_set" merged per clip, so one drag is one undo step.
void set_clip_effects_gain(CommandSink& sink, std::uint64_t clip, float gain);
void clip_effects_body(UiArea area, std::span<const ClipEffect> effects, std::uint64_t clip, const AppFacts& live,
                       CommandSink& sink);
// The clip the window shows: the first selected clip, else the first audio
// clip under the selection start on a selected track, tracks in session order.
std::optional<std::uint64_t> clip_effects_clip(const model::Session& session);
// "clip_fx.{clip}.{key}" of the edit state's values, `fallback` when absent.
float clip_effect_value(const model::Session& session, std::uint64_t clip, std::string_view key, float fallback);
// "clip.effects_set" merged under "cfx:{clip}:{key}": one drag, one undo step.
void set_clip_effect_value(CommandSink& sink, std::uint64_t clip, std::string_view key, float value);
// The EQ and Dynamics columns of the open two-column table.
void clip_effects_blocks(std::uint64_t clip, const AppFacts& live, CommandSink& sink);
// The clip's name, then Bypass, Render and Clear.
void clip_effects_row(std::string_view name, bool bypassed, CommandSink& sink, std::uint64_t clip);
// The Clip Effects window keeps nothing between frames: it shows the clip
// the session names each time.
// The Clip Effects window's contents for that clip, read from the session as
// the sink leaves it.
void draw_clip_effects(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
