/*
 * Keeps interface state between frames for a toolkit context, and works out small input and
 * drawing values that need no state. Drag state, the hovered tooltip, the dialog cancel flag and
 * the toolkit records share one map per context, told apart only by hashed keys, so two uses must
 * not choose the same id and name. A value reads back only as the exact type it was stored with.
 * Entries stay until they are erased, replaced or freed with the context, so a drag remains
 * recorded until clear_drag_state drops it.
 */
#include "wavelark/desktop_ui/interaction.hpp"

#include <algorithm>
#include <any>
#include <array>
#include <unordered_map>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/dsp/pan.hpp"

namespace wavelark::desktop_ui {

namespace {

// The toolkit's own storage holds plain numbers only, so the entries live
// in a table the context itself holds, as the user data of its shutdown
// hook, which frees it: two contexts never share one, and nothing outlives
// its context. A context is used by one thread at a time, and so is its table.
using Table = std::unordered_map<ImGuiID, std::any>;

// The address of this function also marks the hook as ours: table_of recognises the table by
// comparing callbacks with it, so another callback would make every lookup add a new table.
void forget_context(ImGuiContext*, ImGuiContextHook* hook) {
    delete static_cast<Table*>(hook->UserData);
    hook->UserData = nullptr;
}

ImGuiContext* resolve(ImGuiContext* ctx) { return ctx ? ctx : ImGui::GetCurrentContext(); }

// The context's table, made on first use; none without a context.
Table* table_of(ImGuiContext* ctx) {
    ctx = resolve(ctx);
    if (!ctx) return nullptr;
    for (const ImGuiContextHook& hook : ctx->Hooks)
        if (hook.Callback == &forget_context && hook.Type == ImGuiContextHookType_Shutdown)
            return static_cast<Table*>(hook.UserData);
    // Reached only when no hook of ours was found, so a context gets one table. AddContextHook
    // copies the hook, and the copy carries the same table pointer.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = &forget_context;
    hook.UserData = new Table;
    ImGui::AddContextHook(ctx, &hook);
    return static_cast<Table*>(hook.UserData);
}

// Runs `f` on the context's table; without a context, on an empty one
// whose changes are not kept.
template <class F>
auto with_table(ImGuiContext* ctx, F&& f) {
    if (Table* table = table_of(ctx)) return f(*table);
    Table none;
    return f(none);
}

// Returns a copy, so later writes to the table do not reach the caller. An entry of another type
// reads as absent instead of throwing, because the pointer form of any_cast gives null on a
// mismatch.
template <class T>
std::optional<T> read_entry(ImGuiContext* ctx, ImGuiID key) {
    return with_table(ctx, [&](auto& table) -> std::optional<T> {
        auto it = table.find(key);
        if (it == table.end()) return std::nullopt;
        if (const T* value = std::any_cast<T>(&it->second)) return *value;
        return std::nullopt;
    });
}

template <class T>
void write_entry(ImGuiContext* ctx, ImGuiID key, T value) {
    with_table(ctx, [&](auto& table) {
        // Replaces what the key held, whatever its type. When T is itself std::any, as for toolkit
        // records, the assignment moves the content over and does not nest one any in another.
        table[key] = std::move(value);
        return 0;
    });
}

// Hashed without an area, so the context has one cancel flag for all its dialogs.
const ImGuiID dialog_cancel_key = ImHashStr("dlg_cancel");

struct SpeakerRow {
    std::string_view label;
    float azimuth;
    bool height;
};
// Rows are indexed by the numeric value of model::Speaker, so their order must follow that
// enumeration. Negative azimuths lie to the left.
constexpr std::array<SpeakerRow, 21> speaker_table = {{
    {"L", -30, false},   {"R", 30, false},   {"C", 0, false},     {"LFE", 0, false},  {"Ls", -110, false},
    {"Rs", 110, false},  {"Lc", -15, false}, {"Rc", 15, false},   {"Cs", 180, false}, {"Lss", -90, false},
    {"Rss", 90, false},  {"Lrs", -150, false}, {"Rrs", 150, false}, {"Lw", -60, false}, {"Rw", 60, false},
    {"Ltf", -45, true},  {"Rtf", 45, true},  {"Ltm", -90, true},  {"Rtm", 90, true},  {"Ltr", -135, true},
    {"Rtr", 135, true},
}};

}  // namespace

// An empty name keys the entry by the id itself (the toolkit's hash reads a
// zero size as a terminated string, so it is not asked).
ImGuiID memory_key(ImGuiID area, std::string_view name) {
    return name.empty() ? area : ImHashStr(name.data(), name.size(), area);
}

void set_drag_state(ImGuiContext* ctx, ImGuiID area, Json drag) {
    write_entry(ctx, memory_key(area, "drag"), std::move(drag));
}
std::optional<Json> drag_state(ImGuiContext* ctx, ImGuiID area) {
    return read_entry<Json>(ctx, memory_key(area, "drag"));
}
void set_group_drag_state(ImGuiContext* ctx, ImGuiID area, const GroupDrag& drag) {
    write_entry(ctx, memory_key(area, "group-drag"), drag);
}
std::optional<GroupDrag> group_drag_state(ImGuiContext* ctx, ImGuiID area) {
    return read_entry<GroupDrag>(ctx, memory_key(area, "group-drag"));
}

const ImGuiID tooltip_key = ImHashStr("tooltip-hover");
std::optional<TooltipHover> tooltip_hover(ImGuiContext* ctx) { return read_entry<TooltipHover>(ctx, tooltip_key); }
void set_tooltip_hover(ImGuiContext* ctx, TooltipHover hover) { write_entry(ctx, tooltip_key, hover); }

// Ends both kinds of drag for the area and forgets its owned widgets. The result tells whether
// `widget` was among them, so it is false without a widget or a list, even though the drags are
// erased all the same.
bool clear_drag_state(ImGuiContext* ctx, ImGuiID area, std::optional<ImGuiID> widget) {
    return with_table(ctx, [&](auto& table) {
        table.erase(memory_key(area, "drag"));
        table.erase(memory_key(area, "group-drag"));
        auto it = table.find(memory_key(area, "owned-interactions"));
        if (it == table.end()) return false;
        bool found = false;
        if (const auto* list = std::any_cast<std::vector<ImGuiID>>(&it->second); list && widget)
            found = std::find(list->begin(), list->end(), *widget) != list->end();
        table.erase(it);
        return found;
    });
}

// Unlike the other readers, this one does not fall back to the current context: null gives null.
// The pointer leads into the table itself and survives later insertions, since unordered_map keeps
// its elements in place, but not the removal of the entry.
std::any* toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name) {
    Table* table = ctx ? table_of(ctx) : nullptr;
    if (!table) return nullptr;
    auto it = table->find(memory_key(id, name));
    return it == table->end() ? nullptr : &it->second;
}
void set_toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name, std::any value) {
    if (ctx) write_entry(ctx, memory_key(id, name), std::move(value));
}
void remove_toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name) {
    if (ctx) with_table(ctx, [&](auto& table) { return table.erase(memory_key(id, name)); });
}

// Adds the widget once, in order of arrival. When the list has reached owned_interactions_cap,
// further widgets are dropped silently.
void note_owned_interaction(ImGuiContext* ctx, ImGuiID area, ImGuiID widget) {
    with_table(ctx, [&](auto& table) {
        std::any& slot = table[memory_key(area, "owned-interactions")];
        auto* list = std::any_cast<std::vector<ImGuiID>>(&slot);
        // A new slot is an empty any, so the cast fails on the first note and the list is created
        // here.
        if (!list) list = &slot.emplace<std::vector<ImGuiID>>();
        if (list->size() < owned_interactions_cap && std::find(list->begin(), list->end(), widget) == list->end())
            list->push_back(widget);
        return 0;
    });
}

std::vector<ImGuiID> owned_interactions(ImGuiContext* ctx, ImGuiID area) {
    return read_entry<std::vector<ImGuiID>>(ctx, memory_key(area, "owned-interactions")).value_or(std::vector<ImGuiID>{});
}

// The flag stays raised across frames until clear_dialog_cancel erases it.
void raise_dialog_cancel(ImGuiContext* ctx) { write_entry(ctx, dialog_cancel_key, true); }
bool dialog_cancel_raised(ImGuiContext* ctx) { return read_entry<bool>(ctx, dialog_cancel_key).value_or(false); }
void clear_dialog_cancel(ImGuiContext* ctx) {
    with_table(ctx, [&](auto& table) { return table.erase(dialog_cancel_key); });
}

// Takes plain arrow presses out of the frame's events, so later readers do not see them, and moves
// the point by 8 per arrow. Releases and presses with ctrl or command stay in the list.
void nudge_with_arrow_keys(std::vector<RawEvent>& frame_events, float& x, float& y) {
    struct Arrow {
        std::string_view name;
        float dx, dy;
    };
    static constexpr Arrow arrows[] = {
        {"ArrowLeft", -8, 0}, {"ArrowRight", 8, 0}, {"ArrowUp", 0, -8}, {"ArrowDown", 0, 8}};
    for (const Arrow& arrow : arrows) {
        const std::optional<Key> key = key_from_name(arrow.name);
        if (!key) continue;
        auto taken = std::remove_if(frame_events.begin(), frame_events.end(), [&](const RawEvent& e) {
            return e.kind == RawEvent::Kind::Key && e.pressed && e.key == *key && !e.modifiers.ctrl &&
                   !e.modifiers.command;
        });
        if (taken == frame_events.end()) continue;
        frame_events.erase(taken, frame_events.end());
        // Added once per arrow however many presses were taken: two ArrowLeft presses and one
        // ArrowDown give x - 8 and y + 8.
        x += arrow.dx;
        y += arrow.dy;
    }
}

void set_animations_off(bool off) { set_animation_time(off ? 0.0f : 1.0f / 12.0f); }

ModifierFlags current_modifier_flags(const ImGuiIO& io) {
    // Super counts as the command key only on macOS. Elsewhere it still sets the first flag, which
    // is true when any of the four modifiers is down.
    const bool mac_cmd = platform_is_macos && io.KeySuper;
    return {io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper, io.KeyCtrl, io.KeyShift, mac_cmd};
}

double input_time() { return ImGui::GetTime(); }

// `values` may be a slice of a longer curve of `points` points, starting at index `first`. Placing
// x by the index in the whole curve makes separate slices line up: with first 2, points 5 and a
// width of 100, the first value lands at 50.
std::vector<ImVec2> level_curve_points(std::span<const float> values, std::size_t first, std::size_t points,
                                       ImVec2 min, ImVec2 max) {
    std::vector<ImVec2> out;
    out.reserve(values.size());
    // Fewer than two points have no width between them: all sit at the left.
    const double span = points >= 2 ? static_cast<double>(points - 1) : 0.0;
    const float middle = (min.y + max.y) / 2.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double c = static_cast<double>(first + i);
        const float x = span > 0.0 ? static_cast<float>(min.x + (max.x - min.x) * c / span) : min.x;
        const float db = std::clamp(values[i], -18.0f, 18.0f);
        // Zero lies on the middle line and the limits reach 45 percent of the height from it. In a
        // box from 0 to 100, a value of 18 or more gives y = 5 and -18 or less gives 95.
        out.emplace_back(x, middle - (db / 18.0f) * (max.y - min.y) * 0.45f);
    }
    return out;
}

// Two passes are needed, because the position of one speaker is worked out against the whole
// layout. LFE belongs to that layout but gets no place in the result, which can therefore be
// shorter than the input.
std::vector<SpeakerPlace> speaker_positions(std::span<const model::Speaker> speakers) {
    std::vector<dsp::SpeakerPosition> layout;
    for (model::Speaker s : speakers) {
        const SpeakerRow& row = speaker_table[static_cast<std::size_t>(s)];
        layout.push_back({row.azimuth, row.height ? 45.0f : 0.0f, s == model::Speaker::LFE});
    }
    std::vector<SpeakerPlace> out;
    for (model::Speaker s : speakers) {
        if (s == model::Speaker::LFE) continue;
        const SpeakerRow& row = speaker_table[static_cast<std::size_t>(s)];
        const dsp::PanPoint p = dsp::surround_angle_to_position(layout, row.azimuth);
        out.push_back({row.label, p.x, p.y, row.height});
    }
    return out;
}

// Leaves out excluded entries, entries without a name and those named "-", and keeps the order of
// the rest.
std::vector<std::pair<std::string, Json>> filter_command_entries(std::span<const CommandEntry> entries) {
    std::vector<std::pair<std::string, Json>> out;
    for (const CommandEntry& e : entries)
        if (!e.excluded && !e.name.empty() && e.name != "-") out.emplace_back(e.name, e.args);
    return out;
}

}  // namespace wavelark::desktop_ui
