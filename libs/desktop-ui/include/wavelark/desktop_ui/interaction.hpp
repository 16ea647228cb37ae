#pragma once
// Small helpers that windows of several parts share: dock-drag entries in the
// toolkit's per-context memory, the dialog-cancel flag, arrow-key nudges,
// interface animations, modifiers and the input clock, level curves, surround
// speaker places and command entry filtering.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/model/channel_format.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// The most widget ids one dock area remembers as its own.
inline constexpr std::size_t owned_interactions_cap = 32768;

// A floating window being moved: its rectangle (x, y, width, height) when
// the move began and one byte, the number of the window's first panel.
struct GroupDrag {
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t flag = 0;
    friend bool operator==(const GroupDrag&, const GroupDrag&) = default;
};

// The key of an entry named `name` under a dock area's id; the id itself
// for an empty name.
ImGuiID memory_key(ImGuiID area, std::string_view name);

// The dock area's current tab drag, kept as its own JSON record: "start" and
// "grab" [x, y], "source" [x0, y0, x1, y1], "panel" (the panel's id).
void set_drag_state(ImGuiContext* ctx, ImGuiID area, Json drag);
std::optional<Json> drag_state(ImGuiContext* ctx, ImGuiID area);
void set_group_drag_state(ImGuiContext* ctx, ImGuiID area, const GroupDrag& drag);
std::optional<GroupDrag> group_drag_state(ImGuiContext* ctx, ImGuiID area);
// Removes "drag", "group-drag" and "owned-interactions"; true when `widget`
// was in the removed list.
bool clear_drag_state(ImGuiContext* ctx, ImGuiID area, std::optional<ImGuiID> widget = std::nullopt);
void note_owned_interaction(ImGuiContext* ctx, ImGuiID area, ImGuiID widget);
// The owned-interactions list, empty when absent.
std::vector<ImGuiID> owned_interactions(ImGuiContext* ctx, ImGuiID area);

// The tooltip delay's memory: the item hovered, since when, and the frame
// it was last seen in.
struct TooltipHover {
    ImGuiID item = 0;
    double since = 0.0;
    int seen_frame = -1;
};
std::optional<TooltipHover> tooltip_hover(ImGuiContext* ctx);
void set_tooltip_hover(ImGuiContext* ctx, TooltipHover hover);

// Sets the "dlg_cancel" entry; the dialogs read it.
void raise_dialog_cancel(ImGuiContext* ctx);
bool dialog_cancel_raised(ImGuiContext* ctx);
void clear_dialog_cancel(ImGuiContext* ctx);

// Moves `x`/`y` by 8 points once per arrow key pressed this frame without
// ctrl or command, taking those presses out of the frame's events.
void nudge_with_arrow_keys(std::vector<RawEvent>& frame_events, float& x, float& y);

// Animation time 0 when `off`, else 1/12 s.
void set_animations_off(bool off);

struct ModifierFlags {
    bool any = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    friend bool operator==(const ModifierFlags&, const ModifierFlags&) = default;
};
ModifierFlags current_modifier_flags(const ImGuiIO& io);
// The toolkit's input clock in seconds.
double input_time();

// One point per value (dB, clamped to ±18) of a curve of `points` points
// whose first value has index `first`, inside [x0, x1] × [y0, y1].
std::vector<ImVec2> level_curve_points(std::span<const float> values, std::size_t first, std::size_t points,
                                       ImVec2 min, ImVec2 max);

struct SpeakerPlace {
    std::string_view label;
    float x = 0.0f;
    float y = 0.0f;
    bool height = false;
};
// Every speaker but LFE, in list order, on the edge of the square panner.
std::vector<SpeakerPlace> speaker_positions(std::span<const model::Speaker> speakers);

struct CommandEntry {
    std::string name;
    Json args;
    bool excluded = false;
};
// (name, arguments) of the entries that are not excluded, not empty and not "-".
std::vector<std::pair<std::string, Json>> filter_command_entries(std::span<const CommandEntry> entries);

}  // namespace wavelark::desktop_ui
