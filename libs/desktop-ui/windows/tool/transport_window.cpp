// The Transport window: the seven transport buttons, the output meters, the
// counters, the selection and roll readout, the recording options and the
// tempo line, each part shown by its view flag.

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "tool_text.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::desktop_ui {

namespace {

// The playback state that lights a button; never is for buttons that stay unlit.
enum class Lit : std::uint8_t { never, playing, recording };

// The command serves as the action run on a click and as the source of the button's ImGui id, so
// it must differ from row to row.
struct TransportWindowButton {
    std::string_view icon;
    std::string_view command;
    Lit lit;
};

constexpr std::array<TransportWindowButton, 7> transport_window_buttons = {{
    {"rtz", "transport.rtz", Lit::never},
    {"rewind", "transport.rewind", Lit::never},
    {"stop", "transport.stop", Lit::never},
    {"play", "transport.play", Lit::playing},
    {"ffwd", "transport.fast_forward", Lit::never},
    {"end", "transport.go_to_end", Lit::never},
    {"record", "transport.record", Lit::recording},
}};

struct OptionToggle {
    std::string_view text;
    bool model::EditState::*option;
    // A pointer to member lets the row read its option from the session being drawn. The value
    // changes through the command, not by writing here.
    std::string_view command;
};

constexpr std::array<OptionToggle, 5> option_toggles = {{
    {"Click", &model::EditState::click, "options.click"},
    {"Count Off", &model::EditState::countoff, "options.countoff"},
    {"MIDI Merge", &model::EditState::midi_merge, "options.midi_merge"},
    {"Loop Rec", &model::EditState::loop_record, "options.loop_record"},
    {"Pre/Post", &model::EditState::pre_post_roll, "options.pre_post_roll"},
}};

// True for any flag starting with "view.", including ones that have nothing to do with the
// transport.
bool any_view_flag(const model::EditState& edit) {
    for (const std::string& flag : edit.flags)
        if (flag.starts_with("view.")) return true;
    return false;
}

// Adds the session's timecode start, as these are places on the timeline; the length in
// session_summary() is formatted with 0 instead.
std::string position_text(const model::Session& s, std::int64_t position, model::TimeFormat format) {
    return model::format_position(position, format, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
}

}  // namespace

// The expanded flag turns on the counters, the roll grid and the options together, while the
// meters depend on their own flag alone.
TransportSections transport_sections(const model::EditState& edit) {
    const bool expanded = edit.has_flag("view.transport.expanded");
    TransportSections out;
    out.meters = edit.has_flag("view.transport.output_meters");
    // With no view flag set at all the counters show by default. Setting any view flag ends that
    // default, so the counters then need their own flag or the expanded one.
    out.counters = expanded || edit.has_flag("view.transport.counters") || !any_view_flag(edit);
    out.roll_grid = expanded;
    out.options = expanded || edit.has_flag("view.transport.midi_controls");
    return out;
}

// The position is turned into a tick first because tempo and meter events are placed in ticks.
TempoAtPosition tempo_at_position(const model::TempoMap& map, std::int64_t position, std::uint32_t sample_rate) {
    const std::int64_t tick = map.ticks_at_sample(position, sample_rate);
    TempoAtPosition out;
    if (!map.tempos.empty()) {
        // Before every event the first one holds.
        out.bpm = map.tempos.front().bpm;
        // The last event at or before the tick wins, which relies on the events being in tick
        // order. With 120 at tick 0 and 90 at tick 960, tick 500 gives 120 and tick 1000 gives 90.
        for (const model::TempoEvent& e : map.tempos)
            if (e.tick <= tick) out.bpm = e.bpm;
    }
    const model::MeterEvent meter = map.meter_at_tick(tick);
    out.numerator = meter.numerator;
    out.denominator = meter.denominator;
    return out;
}

// A tempo of 120 in 4/4 gives "♩ = 120.00   4/4".
std::string tempo_line_text(const TempoAtPosition& tempo) {
    return fmt::format("\u2669 = {:.2f}   {}/{}", tempo.bpm, tempo.numerator, tempo.denominator);
}

// 24000 frames at 48000 Hz give "0.50 s". A sample rate of 0 gives "0.00 s" instead of a division
// by zero.
std::string roll_seconds_text(std::int64_t frames, std::uint32_t sample_rate) {
    const double seconds = sample_rate ? static_cast<double>(frames) / static_cast<double>(sample_rate) : 0.0;
    return fmt::format("{:.2f} s", seconds);
}

// While stopped the counters show the start of the selection, not where the transport last was.
std::int64_t transport_counter_position(bool playing, std::int64_t transport_position, const model::Session& session) {
    return playing ? transport_position : session.edit.selection.start;
}

// The main text comes first and the sub text second. A session without a sub counter format shows
// samples there.
std::pair<std::string, std::string> transport_counter_texts(const model::Session& session, std::int64_t position) {
    const model::EditState& e = session.edit;
    return {position_text(session, position, e.main_counter),
            position_text(session, position, e.sub_counter.value_or(model::TimeFormat::Samples))};
}

// Draws the sections from top to bottom from the session snapshot. Clicks go out as commands, so
// the values drawn in this call do not change under it.
void transport_window(const FrameContext& frame, CommandSink& sink, const MeterDisplay& master, PackedColor positive,
                      PackedColor muted) {
    const model::Session& s = *frame.session;
    const TransportSections sections = transport_sections(s.edit);

    // transport_window_buttons
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    for (std::size_t i = 0; i < transport_window_buttons.size(); ++i) {
        const TransportWindowButton& b = transport_window_buttons[i];
        if (i > 0) ImGui::SameLine(0.0f, gap);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + 34.0f, min.y + 26.0f);
        // Reserves the button's room in the layout, since icon_button() is given a fixed
        // rectangle; SameLine then places the next button after it.
        ImGui::Dummy(ImVec2(34.0f, 26.0f));
        const bool active = (b.lit == Lit::playing && frame.playing) || (b.lit == Lit::recording && frame.live.recording());
        // The id is made from the start and end of the command text because a string_view need not
        // end in a null.
        if (icon_button(min, max, ImGui::GetID(b.command.data(), b.command.data() + b.command.size()), b.icon, active,
                        true, b.command)
                .clicked)
            (void)sink.run(b.command, Json::object());
    }
    if (sections.meters) {
        ImGui::SameLine(0.0f, gap);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // 22 points hold two bars of 10 with a gap of 2 between them, for levels 0 and 1. Both
        // bars share one clip state.
        ImGui::Dummy(ImVec2(22.0f, 26.0f));
        const MeterDisplay& m = master;
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        paint_level_meter(dl, min, ImVec2(min.x + 10.0f, min.y + 26.0f), m.level[0], m.hold[0], m.clip);
        paint_level_meter(dl, ImVec2(min.x + 12.0f, min.y), ImVec2(min.x + 22.0f, min.y + 26.0f), m.level[1],
                          m.hold[1], m.clip);
    }

    // Worked out before the section tests because the tempo line uses it as well, even when the
    // counters are hidden.
    const std::int64_t position = transport_counter_position(frame.playing, frame.transport_position, s);
    if (sections.counters) {
        const auto [main, sub] = transport_counter_texts(s, position);
        tool_text::sized(main, 20.0f, positive);
        tool_text::sized(sub, 12.0f, muted);
    }

    // The section flag is tested first so that no table is begun when it is off. EndTable belongs
    // inside the if, as it may only follow a BeginTable that returned true.
    if (sections.roll_grid && ImGui::BeginTable("tx_exp", 4)) {
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        const auto row = [&](std::string_view edge, std::int64_t at, std::string_view roll, std::int64_t frames) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate(edge).c_str());
            ImGui::TableNextColumn();
            tool_text::sized(position_text(s, at, s.edit.main_counter), 11.0f, text);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate(roll).c_str());
            ImGui::TableNextColumn();
            tool_text::sized(roll_seconds_text(frames, s.sample_rate), 11.0f, text);
        };
        row("Start", s.edit.selection.start, "Pre-roll", s.edit.pre_roll);
        row("End", s.edit.selection.end, "Post-roll", s.edit.post_roll);
        ImGui::EndTable();
    }

    if (sections.options) {
        for (std::size_t i = 0; i < option_toggles.size(); ++i) {
            const OptionToggle& t = option_toggles[i];
            if (i > 0) ImGui::SameLine();
            // ImGui hides what follows "##" but still uses it for the id, so two options whose
            // translations are the same stay separate.
            const std::string label = fmt::format("{}##{}", translate(t.text), t.command);
            const std::string_view shown(label);
            // Measures just the part before "##": for "Click##options.click" that is "Click". The
            // full label would make the selectable too wide.
            const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.find("##"));
            if (ImGui::Selectable(label.c_str(), s.edit.*t.option, 0, size))
                (void)sink.run(t.command, Json::object());
        }
        tool_text::sized(tempo_line_text(tempo_at_position(s.tempo, position, s.sample_rate)), 12.0f, positive);
    }
}

// An unset option shows as unticked. The checkbox changes a local copy, and the setting itself
// changes through the command, which stores an explicit true or false.
void return_to_start_option(const UiState& ui, CommandSink& sink) {
    bool on = ui.waveform_return_to_start.value_or(false);
    if (ImGui::Checkbox(translate("Return Playhead to Start Position on Stop").c_str(), &on))
        (void)sink.run("ui.set", Json{{"waveform_return_to_start", on}});
}

void draw_transport_window(const FrameContext& frame, CommandSink& sink) {
    // Stands in when the frame has no meters. It is static so that the reference passed on stays
    // valid and is not rebuilt on each frame.
    static const MeterDisplay still{};
    const bool light = light_theme();
    transport_window(frame, sink, frame.meters ? frame.meters->master : still,
                     light ? rgb(22, 116, 45) : rgb(104, 220, 120), light ? rgb(95, 98, 106) : rgb(138, 138, 138));
}

}  // namespace wavelark::desktop_ui
