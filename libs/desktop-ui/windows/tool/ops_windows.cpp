// The five event operation windows: their frames, their bodies and the rows
// they are made of.

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "tool_text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

// Draws the bodies of the event operation windows, which this table ties to their titles and
// UiState flags. The widgets edit OpsWindowState in place; the command is then built from those
// same fields and goes to the sink, mostly through run_ops_command. The MIDI, Time and Tempo
// windows keep their last result in ops.outcomes under the window's title, while the Zidu
// Zaravodor window keeps plain text in ops.outcome_text. The real-time properties have no Apply: a
// moved slider sends its values at once.
const std::array<OpsWindowFrame, 5> ops_window_frames = {{
    {"Zidu Zaravodor", &UiState::show_zidu_zaravodor, 360.0f, 220.0f, &draw_zidu_zaravodor},
    {"Tempo Operations", &UiState::show_tempo_ops, 360.0f, 200.0f, &draw_tempo_operations},
    {"Time Operations", &UiState::show_time_ops, 360.0f, 200.0f, &draw_time_operations},
    {"MIDI Operations", &UiState::show_midi_ops, 360.0f, 220.0f, &draw_midi_operations},
    {"MIDI Real-Time Properties", &UiState::show_rtp, 340.0f, 200.0f, &draw_midi_rtp},
}};

namespace {

// A bold "Apply"; true when clicked.
bool apply_button() {
    ImFont* bold = bold_font();
    // bold_font() may give null. Push and pop hang on the same test, so ImGui's font stack stays
    // balanced.
    if (bold) ImGui::PushFont(bold);
    const std::string label = translate("Apply");
    const bool clicked = ImGui::Button(label.c_str());
    note_button_text(label);
    if (bold) ImGui::PopFont();
    return clicked;
}

// A combo box over text choices; the entries' labels are translated, the field keeps the value text.
void text_combo(const char* label, std::string& field, const std::vector<Choice<std::string>>& choices) {
    const std::string shown = translate(field);
    const bool open = ImGui::BeginCombo(label, shown.c_str());
    note_combo_text(shown);
    if (open) {
        (void)choice_rows_ui(choices, field);
        // ImGui wants EndCombo only after a BeginCombo that returned true.
        ImGui::EndCombo();
    }
}

// T and type must agree, as with std::int64_t and ImGuiDataType_S64: SliderScalar reads the value
// and both bounds through untyped pointers, so the compiler cannot catch a mismatch. The format
// must suit the same type.
template <class T>
bool slider(std::string_view text, T& value, T lo, T hi, ImGuiDataType type, const char* format) {
    // ImGui shows what stands before "##" but takes the whole label as the id. Two texts with the
    // same translation in one window therefore remain separate sliders.
    const std::string label = fmt::format("{}##{}", translate(text), text);
    // Without AlwaysClamp, a number typed into the slider could leave the range.
    return ImGui::SliderScalar(label.c_str(), type, &value, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
}

// The outcome of the last Apply stays under the button until the next one.
void apply_row(OpsWindowState& ops, CommandSink& sink, std::string_view window, const OpsCommand& command) {
    // The command is built by the caller in every frame, but runs only on a click. The title
    // serves as the key, so a new result replaces that window's old one and leaves the others.
    if (apply_button()) ops.outcomes.insert_or_assign(std::string(window), run_ops_command(sink, command));
    // Looked up after the button, so a result shows in the frame of its click. Before the first
    // Apply there is no entry and nothing is drawn.
    if (const auto last = ops.outcomes.find(window); last != ops.outcomes.end()) show_command_result(last->second);
}

void hint(std::string_view text) {
    // A wrap position of 0 wraps at the edge of the window's content. The pop must follow, or
    // later text in the window would wrap too.
    ImGui::PushTextWrapPos(0.0f);
    tool_text::small(translate(text));
    ImGui::PopTextWrapPos();
}

}  // namespace

UiResult run_ops_command(CommandSink& sink, const OpsCommand& command) { return sink.run(command.name, command.args); }

void show_command_result(const UiResult& outcome) {
    tool_text::sized(command_result_text(outcome), tool_text::small_size,
                     command_result_colour(!outcome.has_value(), light_theme()));
}

// ---- Zidu Zaravodor and the real-time properties ---------------------------------------

void zidu_zaravodor_actions(OpsWindowState& ops, CommandSink& sink) {
    if (ImGui::Button(translate("Analyze").c_str()))
        ops.outcome_text = outcome_text(run_ops_command(sink, zidu_zaravodor_command(ops, false)));
    ImGui::SameLine();
    ImFont* bold = bold_font();
    if (bold) ImGui::PushFont(bold);
    // The click is kept in a variable so that the bold font is popped before the command runs.
    const bool apply = ImGui::Button(translate("Apply").c_str());
    if (bold) ImGui::PopFont();
    // The full text is stored here; draw_zidu_zaravodor shortens it each time it is drawn.
    if (apply) ops.outcome_text = outcome_text(run_ops_command(sink, zidu_zaravodor_command(ops, true)));
}

void identify_beat_row(OpsWindowState& ops, CommandSink& sink) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Identify Beat: selection is").c_str());
    ImGui::SameLine();
    const std::uint32_t lo = 1;
    const std::uint32_t hi = 64;
    ImGui::SetNextItemWidth(60.0f);
    ImGui::DragScalar("##identify_bars", ImGuiDataType_U32, &ops.identify_bars, 0.1f, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    // The drag clamps only what the user edits. This also brings in a value set elsewhere, so 0
    // becomes 1 and 200 becomes 64 before the button below can send it.
    ops.identify_bars = std::clamp(ops.identify_bars, lo, hi);
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("bar(s)").c_str());
    ImGui::SameLine();
    if (ImGui::Button(translate("Set Tempo").c_str()))
        ops.outcome_text = outcome_text(run_ops_command(sink, identify_beat_command(ops)));
}

void draw_zidu_zaravodor(const FrameContext&, OpsWindowState& ops, CommandSink& sink) {
    ImGui::TextUnformatted(translate("Analyses the edit selection on the selected tracks.").c_str());
    (void)slider<float>("Sensitivity", ops.beat_sensitivity, 0.0f, 1.0f, ImGuiDataType_Float, "%.2f");
    ImGui::Checkbox(translate("Separate clips at detected beats").c_str(), &ops.separate_at_beats);
    ImGui::Checkbox(translate("Set the session tempo from the beats").c_str(), &ops.set_tempo_from_beats);
    zidu_zaravodor_actions(ops, sink);
    ImGui::Separator();
    identify_beat_row(ops, sink);
    // Analyze, Apply and Set Tempo all write this one text, so the latest of them shows. It is
    // drawn after their buttons and so is current in the frame of the click.
    if (!ops.outcome_text.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        tool_text::small(zidu_outcome_line(ops.outcome_text));
        ImGui::PopTextWrapPos();
    }
}

void midi_rtp_actions(OpsWindowState& ops, CommandSink& sink) {
    if (ImGui::Button(translate("Write to Notes").c_str()))
        (void)run_ops_command(sink, {"track.write_midi_rtp", Json::object()});
    ImGui::SameLine();
    if (ImGui::Button(translate("Clear").c_str())) {
        (void)run_ops_command(sink, {"event.midi_rtp", Json{{"clear", true}}});
        // Back to the values that change nothing: 0 added, 0 semitones, 100 % and 0 ticks. Setting
        // them in code does not count as a slider move, so draw_midi_rtp sends no further command
        // for it.
        ops.rtp_velocity = 0;
        ops.rtp_transpose = 0;
        ops.rtp_duration = 100.0;
        ops.rtp_delay = 0;
    }
}

void draw_midi_rtp(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink) {
    ImGui::TextUnformatted(translate("Non-destructive, applied at playback to the selected MIDI tracks.").c_str());
    bool moved = false;
    // The sliders are joined with |= because || would skip drawing the later ones in a frame where
    // an earlier one moved.
    moved |= slider<std::int64_t>("Velocity +", ops.rtp_velocity, -127, 127, ImGuiDataType_S64, "%lld");
    moved |= slider<std::int64_t>("Transpose", ops.rtp_transpose, -48, 48, ImGuiDataType_S64, "%lld");
    moved |= slider<double>("Duration %", ops.rtp_duration, 1.0, 400.0, ImGuiDataType_Double, "%.1f");
    moved |= slider<std::int64_t>("Delay (ticks)", ops.rtp_delay, -960, 960, ImGuiDataType_S64, "%lld");
    // True in each frame of a drag that changes a value, so one drag can send many calls. They
    // share a merge key while the selected tracks stay the same.
    if (moved) {
        // Straight to the engine, merged per track selection; the outcome is not shown.
        const engine::SessionSnapshot session = frame.live.session();
        (void)sink.run_merged("event.midi_rtp", midi_rtp_args(ops),
                                    midi_rtp_merge_key(session->edit.selected_tracks));
    }
    midi_rtp_actions(ops, sink);
}

// ---- MIDI, Time and Tempo Operations ------------------------------------------------------

void draw_midi_operations(const FrameContext&, OpsWindowState& ops, CommandSink& sink) {
    text_combo((translate("Operation") + "##midi_op").c_str(), ops.midi_operation, midi_operation_choices());
    // Compared with the stored value, not the translated label. These texts must match the ones in
    // midi_operation_command; an operation without a branch here has no fields to show.
    if (ops.midi_operation == "change velocity") {
        (void)slider<std::int64_t>("Add", ops.velocity_add, -127, 127, ImGuiDataType_S64, "%lld");
    } else if (ops.midi_operation == "transpose") {
        (void)slider<std::int64_t>("Semitones", ops.transpose_semitones, -48, 48, ImGuiDataType_S64, "%lld");
    } else if (ops.midi_operation == "quantize") {
        const std::string grid_label = translate("Grid") + "##grid";
        // The preview is the grid's stored value, shown untranslated.
        if (ImGui::BeginCombo(grid_label.c_str(), ops.quantize_grid.c_str())) {
            (void)choice_rows_ui(midi_grid_choices(), ops.quantize_grid);
            ImGui::EndCombo();
        }
        (void)slider<double>("Strength %", ops.quantize_strength, 0.0, 100.0, ImGuiDataType_Double, "%.0f");
        (void)slider<double>("Swing %", ops.quantize_swing, 0.0, 100.0, ImGuiDataType_Double, "%.0f");
    }
    hint("Applies to the selected MIDI clips (or those under the selection).");
    // Built after the widgets, so a click sends the edits made earlier in the same frame.
    apply_row(ops, sink, "MIDI Operations", midi_operation_command(ops));
}

// Edits the caller's two fields in place and returns true in a frame where the user changed either
// of them.
bool meter_fields(std::uint32_t& numerator, std::uint32_t& denominator) {
    const std::uint32_t lo = 1;
    const std::uint32_t hi = 64;
    ImGui::SetNextItemWidth(60.0f);
    bool changed = ImGui::DragScalar("##meter_num", ImGuiDataType_U32, &numerator, 0.1f, &lo, &hi, "%u",
                                     ImGuiSliderFlags_AlwaysClamp);
    // Applied in every frame, touched or not. A numerator that comes in as 0 leaves as 1, and this
    // alone does not count as a change.
    numerator = std::clamp(numerator, lo, hi);
    ImGui::SameLine();
    ImGui::TextUnformatted("/");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    // The denominator is not clamped: the preview shows whatever it holds, and it is handed only
    // to the list's rows.
    if (ImGui::BeginCombo("##den", fmt::format("{}", denominator).c_str())) {
        changed |= choice_rows_ui(meter_denominator_choices(), denominator);
        ImGui::EndCombo();
    }
    return changed;
}

void draw_time_operations(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink) {
    text_combo((translate("Operation") + "##time_op").c_str(), ops.time_operation, time_operation_choices());
    // Operations without fields of their own, such as "cut", fall to the last branch and show the
    // hint.
    if (ops.time_operation == "insert") {
        const double lo = 0.0;
        const double hi = 3600.0;
        ImGui::DragScalar("##insert_seconds", ImGuiDataType_Double, &ops.insert_seconds, 0.1f, &lo, &hi, "%.2f s",
                          ImGuiSliderFlags_AlwaysClamp);
    } else if (ops.time_operation == "change meter") {
        (void)meter_fields(ops.meter_numerator, ops.meter_denominator);
    } else {
        hint("Uses the edit selection.");
    }
    // The selection start is read when Apply is pressed, as the command is built.
    const std::int64_t start = frame.live.session()->edit.selection.start;
    apply_row(ops, sink, "Time Operations", time_operation_command(ops, start));
}

void draw_tempo_operations(const FrameContext&, OpsWindowState& ops, CommandSink& sink) {
    text_combo((translate("Curve") + "##tempo_curve").c_str(), ops.tempo_curve, tempo_curve_choices());
    const double lo = 5.0;
    const double hi = 999.0;
    // Each field's text where it shows, for whoever reads the drawn texts.
    const auto bpm_field = [&](const char* id, double& value, std::string_view words) {
        const std::string prefix = translate(words);
        // The words become part of the printf format, so they must hold no bare percent sign. A
        // value of 120 shows as "start bpm 120.00" when the words are left as they are.
        const std::string format = prefix + "%.2f";
        ImGui::DragScalar(id, ImGuiDataType_Double, &value, 0.5f, &lo, &hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
        // Made after the drag with the same two decimals, so the noted text has this frame's
        // value.
        note_button_text(fmt::format("{}{:.2f}", prefix, value));
    };
    // Both fields show for every curve, though "constant" sends only the start.
    bpm_field("##start_bpm", ops.start_bpm, "start bpm ");
    bpm_field("##end_bpm", ops.end_bpm, "end bpm ");
    hint("Applies across the edit selection (constant: at the insertion point; scale: factor = end / start; "
         "stretch: factor = start / end).");
    apply_row(ops, sink, "Tempo Operations", tempo_operation_command(ops));
}

}  // namespace wavelark::desktop_ui
