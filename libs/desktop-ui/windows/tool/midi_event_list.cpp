// The MIDI Event List: the notes of the selected MIDI clip, one row each,
// with the velocity dragged in place and a delete button.

#include <array>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "tool_text.hpp"

namespace wavelark::desktop_ui {

namespace {

// The notes of the first clip with this id on the active playlists; none
// when it is not there or holds no MIDI.
std::vector<model::Note> clip_notes(const model::Session& session, std::uint64_t clip) {
    const auto found = session.find_clip(clip);
    if (!found) return {};
    const auto* midi = std::get_if<model::MidiContent>(&found->clip->content);
    return midi ? midi->sequence.notes : std::vector<model::Note>{};
}

}  // namespace

std::string note_name(int pitch) {
    static constexpr std::array<std::string_view, 12> names = {"C", "C#", "D", "D#", "E", "F",
                                                               "F#", "G", "G#", "A", "A#", "B"};
    const int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12);
    const int step = pitch - octave * 12;
    return fmt::format("{}{}", names[static_cast<std::size_t>(step)], octave - 2);
}

std::string note_velocity_merge_key(std::uint64_t clip, std::size_t index) {
    return fmt::format("note_vel:{}:{}", clip, index);
}

void midi_event_rows(std::span<const model::Note> notes, CommandSink& sink, std::uint64_t clip) {
    ImGui::TableNextRow();
    ImFont* bold = bold_font();
    for (std::string_view head : {"Start (ticks)", "Note", "Vel", "Length", ""}) {
        ImGui::TableNextColumn();
        if (head.empty()) continue;
        if (bold) ImGui::PushFont(bold);
        ImGui::TextUnformatted(translate(head).c_str());
        if (bold) ImGui::PopFont();
    }
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    // Only the rows in view are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(notes.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::size_t i = static_cast<std::size_t>(row);
            const model::Note& note = notes[i];
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            tool_text::sized(fmt::format("{}", note.start), 11.0f, text);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(note_name(note.pitch).c_str());
            ImGui::TableNextColumn();
            int velocity = note.velocity;
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::DragInt("##vel", &velocity, 0.5f, 1, 127, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                // One undo step per dragged note; the outcome is not shown.
                (void)sink.run_merged("midi.note_edit", Json{{"clip", clip}, {"index", i}, {"velocity", velocity}},
                                      note_velocity_merge_key(clip, i));
            }
            // The next drag of this note is a step of its own; a click that
            // changed nothing leaves another gesture's step open.
            if (ImGui::IsItemDeactivatedAfterEdit()) sink.end_gesture();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(fmt::format("{}", note.length).c_str());
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("\u2715"))
                (void)sink.run("midi.note_delete", Json{{"clip", clip}, {"indices", Json::array({i})}});
            ImGui::PopID();
        }
    }
}

void draw_midi_event_list(const FrameContext& frame, CommandSink& sink) {
    const engine::SessionSnapshot& session = frame.session;
    const std::optional<std::uint64_t> clip = selected_midi_clip(*session);
    if (!clip) {
        ImGui::TextUnformatted(translate("Select a MIDI clip.").c_str());
        return;
    }
    const std::vector<model::Note> notes = clip_notes(*session, *clip);
    if (ImGui::BeginChild("evl_scroll")) midi_event_grid(UiArea{}, [&] { midi_event_rows(notes, sink, *clip); });
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
