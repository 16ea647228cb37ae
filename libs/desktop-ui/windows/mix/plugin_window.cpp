// The plug-in window's body and the presets menu's save row. Parameter edits
// run merged per parameter, so a whole drag undoes in one step; a row only
// sends what the user changed, never a value it merely shows.

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/plugin_window.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/dsp/eq.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws one plug-in's window afresh each frame from the insert the host hands in:
// draw_plugin_window lays out the header, stops there with a note for an instrument, and otherwise
// adds the curve for the two built-in equalisers and a scrolling table of parameter rows. Nothing
// here writes to the insert. Edits leave as commands through the sink and, where the frame has an
// editor link, go to the plug-in's editor as well. The rows and the width functions share
// stored_value and plugin_value_shown, so columns are measured from the same texts the rows print.
// Measuring uses the current ImGui font, so the width functions must also run within a frame.
constexpr float curve_min_width = 300.0f;
constexpr float curve_height = 110.0f;
constexpr float curve_range_db = 18.0f;
constexpr int curve_points = 160;

using detail::muted_text_colour;

// The id's prefix alone decides this. It gates both the editor button and the use of the plug-in's
// own value texts.
bool hosted_plugin(std::string_view id) {
    return id.starts_with("clap:") || id.starts_with("vst3:") || id.starts_with("au:");
}

// A parameter the insert has no entry for reads as the descriptor's initial value, and looking it
// up adds no entry. A stored value comes back as it is, without clamping to the parameter's range.
float stored_value(const model::Insert& insert, const dsp::ParamInfo& p) {
    const auto it = insert.params.find(std::string(p.id));
    return it == insert.params.end() ? p.initial() : it->second;
}

// Dereferences b.info, so draw_plugin_window checks it first. An instrument skips the preset name,
// bypass and presets button, which leaves the editor button as its first item.
void plugin_window_header(const FrameContext& frame, PluginWindowState& state, CommandSink& sink,
                          const PluginWindowBody& b) {
    const std::uint64_t track = b.track;
    const std::uint64_t slot = b.slot;
    bool first = true;
    // The next item on this line when it fits in what is left of the
    // window's width, else on a line of its own: a button past the edge
    // would show a cut label.
    auto next = [&](float width) {
        // ImGui has already moved to a new line after the last item, and SameLine takes that back.
        // With the content edge at 400, the last item ending at 330 and a spacing of 8, a 60 wide
        // button ends at 398 and stays on the line, while a 70 wide one would end at 408 and
        // wraps. The width must therefore be known before the item is drawn.
        if (!first) {
            const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
            if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
        }
        first = false;
    };
    const auto button_width = [](const std::string& label) {
        return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    };
    if (!b.instrument) {
        const std::string preset = shown_preset_name(b.insert.preset);
        next(ImGui::CalcTextSize(preset.c_str()).x);
        ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
        ImGui::TextUnformatted(preset.c_str());
        ImGui::PopStyleColor();
        note_text_item(preset);
        const std::string bypass = translate(b.insert.bypass ? "BYPASSED" : "Bypass");
        next(button_width(bypass));
        if (ImGui::Button(bypass.c_str()))
            (void)sink.run("mix.insert_bypass", Json{{"track", track}, {"slot", slot}});
        note_button_text(bypass);
        const std::string presets = translate("Presets \u25BE");
        next(button_width(presets));
        if (ImGui::Button(presets.c_str())) ImGui::OpenPopup("plugin-presets");
        note_button_text(presets);
        if (ImGui::BeginPopup("plugin-presets")) {
            plugin_preset_menu(frame, state, sink, track, slot, *b.info, b.insert);
            ImGui::EndPopup();
        }
    }
    if (!hosted_plugin(b.insert.plugin)) return;
    PluginEditorWindows* link = frame.plugin_editors;
    // Read before the button is drawn, so the label and the action of a click agree within the
    // frame even though the click changes the state.
    const bool open = link && link->is_plugin_editor_open(track, slot);
    const bool enabled = link && link->has_plugin_editor(track, slot);
    const std::string label = translate(open ? "Close Plugin Editor" : "Open Plugin Editor");
    next(button_width(label));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    note_button_text(label);
    // Without the audio side (--no-audio) no hosted plug-in is loaded, so none has an editor to show.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", translate(link ? "This plugin has no editor of its own, or it is not loaded"
                                               : "Plugin editors need the audio side: started with --no-audio, "
                                                 "Tovrin Audio does not load the plugin")
                                    .c_str());
    if (!clicked || !link) return;
    if (open) {
        link->close_plugin_editor(track, slot);
    } else if (auto opened = link->open_plugin_editor(track, slot); !opened) {
        sink.report(fmt::format("{}: {}", b.info->name, translate(opened.error())));
    }
}

// Reserves its space with a Dummy and paints over that rectangle through the draw list, so the
// layout below moves down by the curve's height whether or not there is a response to show.
void plugin_eq_curve(const model::Insert& insert) {
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, curve_min_width), curve_height);
    ImGui::Dummy(size);
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi(lo.x + size.x, lo.y + size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(lo, hi, rgb(14, 18, 22), 4.0f);

    // Frequencies are spaced evenly in logarithm: 20 Hz at i = 0, 20 * 1000^(159/159) = 20000 Hz
    // at i = 159. The points below spread the same i evenly over the width, which makes the
    // horizontal axis logarithmic.
    std::array<float, curve_points> freqs{};
    for (int i = 0; i < curve_points; ++i)
        freqs[static_cast<std::size_t>(i)] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / (curve_points - 1));
    // The ids are views into the insert's own keys, so this list must not outlive the insert's
    // parameters. Only stored parameters are listed.
    std::vector<std::pair<std::string_view, float>> values;
    values.reserve(insert.params.size());
    for (const auto& [id, v] : insert.params) values.emplace_back(id, v);
    const auto gains = dsp::builtin_eq_response(insert.plugin, values, freqs, 48000.0f);

    const float centre = lo.y + size.y * 0.5f;
    // Screen y grows downwards, hence the subtraction. At a height of 110, +12 dB lies 12 / 18 *
    // 55, about 36.7 pixels, above the centre, and gains beyond 18 dB either way are held at the
    // edge.
    auto y_of = [&](float db) {
        return centre - std::clamp(db, -curve_range_db, curve_range_db) / curve_range_db * (size.y * 0.5f);
    };
    for (float db : {-12.0f, 0.0f, 12.0f}) draw->AddLine(ImVec2(lo.x, y_of(db)), ImVec2(hi.x, y_of(db)), rgb(40, 50, 60));
    // The size check guards the indexing below. Without a usable response the background and the
    // three grid lines still show.
    if (!gains || gains->size() != freqs.size()) return;
    std::array<ImVec2, curve_points> points{};
    for (int i = 0; i < curve_points; ++i) {
        const float g = (*gains)[static_cast<std::size_t>(i)];
        points[static_cast<std::size_t>(i)] =
            ImVec2(lo.x + size.x * static_cast<float>(i) / (curve_points - 1), y_of(std::isfinite(g) ? g : 0.0f));
    }
    draw->AddPolyline(points.data(), curve_points, light_theme() ? rgb(22, 116, 45) : rgb(104, 220, 120), 0, 2.0f);
}

// The index a choice value shows: rounded half away from zero, never below 0.
std::size_t choice_index(float v) {
    // Writing the test as !(r > 0) sends NaN to 0 along with negatives. The cap keeps the cast
    // defined, since converting a float beyond the integer's range is not. So 2.5 gives 3, -0.4
    // gives 0 and infinity gives 1000000000, which the caller must still check against the number
    // of choices.
    const float r = std::round(v);
    return !(r > 0.0f) ? 0 : static_cast<std::size_t>(std::min(r, 1e9f));
}

// A hosted plug-in's own text is what it does with the value (its unit, its
// scale, its names for values), which the descriptor's range need not say:
// a controller's 0.5 may be its -6.02 dB.
std::string plugin_value_shown(const FrameContext& frame, const PluginWindowBody& b, const dsp::ParamInfo& p, float v) {
    if (hosted_plugin(b.insert.plugin) && frame.plugin_editors)
        if (auto text = frame.plugin_editors->plugin_value_text(b.track, b.slot, p.id, v)) return std::move(*text);
    // Ours: units stay, words ("On", "Off") are the interface's.
    return translate(p.format_value(v));
}

// Draws one table row per parameter, in descriptor order. `v` stays the insert's value, while `n`
// is what the control leaves, and comparing the two decides whether anything is sent.
void plugin_param_rows(const FrameContext& frame, CommandSink& sink, const PluginWindowBody& b) {
    for (const dsp::ParamInfo& p : b.info->params) {
        const float v = stored_value(b.insert, p);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        const std::string name = translate(p.name);
        ImGui::TextUnformatted(name.c_str());
        note_text_item(name);
        ImGui::TableNextColumn();
        float n = v;
        bool changed = false;
        // Scopes the slider's fixed "##ps" label to its parameter, as otherwise the sliders would
        // share one ImGui id. The begin and end form takes the id's length and needs no
        // terminator.
        ImGui::PushID(p.id.data(), p.id.data() + p.id.size());
        // The control fills its column, which fits its longest choice.
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (!p.choices.empty()) {
            const std::size_t index = choice_index(v);
            n = static_cast<float>(index);
            // A stored value past the last choice shows "?" and marks no entry as selected. With
            // three choices, a stored 7 does this until the user picks one.
            const std::string shown = index < p.choices.size() ? translate(p.choices[index]) : std::string("?");
            const std::string id = fmt::format("##pc{}:{}:{}", b.track, b.slot, p.id);
            const bool open = ImGui::BeginCombo(id.c_str(), shown.c_str());
            note_combo_text(shown);
            if (open) {
                for (std::size_t i = 0; i < p.choices.size(); ++i) {
                    ImGui::PushID(static_cast<int>(i));
                    const std::string choice = translate(p.choices[i]);
                    if (ImGui::Selectable(choice.c_str(), i == index)) {
                        n = static_cast<float>(i);
                        changed = true;
                    }
                    note_text_item(choice);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        } else {
            // A logarithmic taper is used only when the whole range is positive; otherwise the
            // slider is linear. AlwaysClamp also holds values typed with Ctrl+click within the
            // range. The empty format leaves the slider blank, as the third column shows the
            // value.
            const bool log = p.taper == dsp::ParamTaper::Log && p.min > 0.0f;
            const ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp | (log ? ImGuiSliderFlags_Logarithmic : 0);
            changed = ImGui::SliderFloat("##ps", &n, p.min, p.max, "", flags);
        }
        ImGui::PopID();
        if (const std::optional<float> sent = plugin_param_edit(changed, v, n)) {
            Json args{{"track", b.track}, {"slot", b.slot}, {"param", p.id}};
            // JSON has no NaN or infinity, so the value goes through this conversion before it
            // enters the arguments.
            args["value"] = base::finite_or_null(*sent);
            (void)sink.run_merged("mix.insert_param", args, plugin_param_merge_key(b.track, b.slot, p.id));
            if (PluginEditorWindows* link = frame.plugin_editors) link->set_editor_param(b.track, b.slot, p.id, *sent);
        }
        ImGui::TableNextColumn();
        // Shows `n` rather than the insert's value, so the text follows a drag in the same frame,
        // before the host passes an updated insert.
        const std::string value = plugin_value_shown(frame, b, p, n);
        ImGui::TextUnformatted(value.c_str());
        note_text_item(value);
    }
}

float text_width(const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; }

}  // namespace

// A choice stored as 1.3 is drawn as index 1, so `edited` differs from `current` with no user
// action; `user_changed` stops that from being sent. Picking the entry already stored gives a
// difference of 0 and sends nothing either. The negated comparison also rejects a NaN difference.
std::optional<float> plugin_param_edit(bool user_changed, float current, float edited) {
    if (!user_changed || !(std::fabs(edited - current) > std::numeric_limits<float>::epsilon())) return std::nullopt;
    return edited;
}

// Needs body.info to be set. The label and value widths fix their table columns, while the control
// width counts only towards the window's least width.
PluginParamColumns plugin_param_columns(const FrameContext& frame, const PluginWindowBody& body) {
    const dsp::PluginInfo& info = *body.info;
    const model::Insert& insert = body.insert;
    PluginParamColumns c;
    // A combo's text sits between its frame's padding and its arrow.
    const float combo_room = 2.0f * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
    for (const dsp::ParamInfo& p : info.params) {
        c.label = std::max(c.label, text_width(translate(p.name)));
        for (std::string_view choice : p.choices) c.control = std::max(c.control, text_width(translate(choice)) + combo_room);
        for (float v : {p.min, p.max, p.default_value, stored_value(insert, p)})
            c.value = std::max(c.value, text_width(plugin_value_shown(frame, body, p, v)));
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            c.value = std::max(c.value, text_width(plugin_value_shown(frame, body, p, static_cast<float>(i))));
    }
    return c;
}

// The grid's control column stretches over what the other two leave, so this minimum is what keeps
// it at least c.control wide. With columns of 90, 120 and 60, cell padding 4, a scroll bar of 14
// and window padding 8, the result is 270 + 24 + 14 + 16 = 324.
float plugin_window_min_width(const FrameContext& frame, const PluginWindowBody& body) {
    const PluginParamColumns c = plugin_param_columns(frame, body);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Three cells' padding, the list's scroll bar and the window's padding.
    return c.label + c.control + c.value + 6.0f * style.CellPadding.x + style.ScrollbarSize +
           2.0f * style.WindowPadding.x;
}

// Track 3, slot 1 gives "preset_name.3.1". The instrument's slot, all bits set, prints as
// 18446744073709551615.
std::string plugin_window_state_id(std::uint64_t track, std::uint64_t slot) {
    return fmt::format("preset_name.{}.{}", track, slot);
}

// Draws nothing at all when the body has no descriptor, which the header and the grid rely on.
void draw_plugin_window(const FrameContext& frame, PluginWindowState& state, CommandSink& sink,
                        const PluginWindowBody& body) {
    if (!body.info) return;
    plugin_window_header(frame, state, sink, body);
    if (body.instrument) {
        ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
        ImGui::TextUnformatted(translate("Load and edit sounds in the plugin's own editor.").c_str());
        ImGui::PopStyleColor();
        return;
    }
    if (body.insert.plugin == "eq_7band" || body.insert.plugin == "eq_1band") plugin_eq_curve(body.insert);
    // EndChild below must run even when BeginChild returns false, unlike EndTable, which pairs
    // only with a BeginTable that returned true. The child makes the rows scroll while the header
    // and curve stay in place.
    if (ImGui::BeginChild("plugin-params", ImVec2(0.0f, 0.0f))) {
        const std::string grid = fmt::format("pg{}:{}", body.track, body.slot);
        if (ImGui::BeginTable(grid.c_str(), 3)) {
            const PluginParamColumns c = plugin_param_columns(frame, body);
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, c.label);
            ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, c.value);
            plugin_param_rows(frame, sink, body);
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
