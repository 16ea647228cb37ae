#pragma once
// The MIDI editor's selection and clip helpers shared by its files.

#include <cstdint>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::midi_parts {

// The clip's first tick and its length in ticks (at least 1).
std::pair<std::int64_t, std::int64_t> clip_ticks(const model::Session& s, const model::Clip& clip);
double round_half_away(double v);
// The notes of a MIDI clip; none for another clip or none at all.
const std::vector<model::Note>* clip_notes(const model::Session& s, std::uint64_t clip);
void store_selection(MidiEditorView& view, std::vector<std::uint32_t> indices, const std::vector<model::Note>& notes);
// The selection belongs to `clip`; it follows its notes when they changed.
void follow_notes(MidiEditorView& view, std::uint64_t clip, const std::vector<model::Note>& notes);

}  // namespace wavelark::desktop_ui::midi_parts
