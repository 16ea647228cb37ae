// The main counter's format menu (the counter's context menu).

#include <array>

#include <imgui.h>

#include "wavelark/desktop_ui/counter_menu.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::array<CounterFormatItem, 5> counter_formats = {{
    {"Decimal (mm:ss.ddd)", "min_secs"},
    {"Samples", "samples"},
    {"Bars and Beats", "bars_beats"},
    {"Timecode", "timecode"},
    {"Feet+Frames", "feet_frames"},
}};

}  // namespace

std::vector<CounterFormatItem> counter_format_items(bool waveform) {
    std::vector<CounterFormatItem> out;
    for (const CounterFormatItem& item : counter_formats)
        if (!waveform || item.value == "samples" || item.value == "min_secs") out.push_back(item);
    return out;
}

std::string_view counter_format_current(const FrameContext& frame) {
    return model::command_id(frame.waveform_active ? frame.ui.waveform_time_format : frame.session->edit.main_counter);
}

void counter_format_menu(const FrameContext& frame, CommandSink& sink) {
    const std::string_view current = counter_format_current(frame);
    for (const CounterFormatItem& item : counter_format_items(frame.waveform_active)) {
        if (!ImGui::Selectable(translate(item.label).c_str(), item.value == current)) continue;
        // The chosen format is sent even when it is the current one; the
        // waveform editor's router takes it for the editor's own counter.
        (void)sink.run("view.main_counter", Json{{"format", item.value}});
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace wavelark::desktop_ui
