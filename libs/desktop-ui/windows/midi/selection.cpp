// The MIDI views' clip, grid and note selection (midi_editor.hpp), and the
// velocity edit the lane sends.

#include "selection.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"

namespace wavelark::desktop_ui {

// Returns the grid step in ticks, counted with 960 to the quarter note. A grid value that is not a
// note length falls back to 240, a sixteenth.
std::int64_t midi_grid_ticks(const model::Session& session) {
    const auto* note = std::get_if<model::GridValue::Note>(&session.edit.grid.value);
    if (!note) return 240;
    std::int64_t g = 240;
    switch (note->value) {
        case model::NoteValue::Bar: g = 3840; break;
        case model::NoteValue::Half: g = 1920; break;
        case model::NoteValue::Quarter: g = 960; break;
        case model::NoteValue::Eighth: g = 480; break;
        case model::NoteValue::Sixteenth: g = 240; break;
        case model::NoteValue::ThirtySecond: g = 120; break;
        case model::NoteValue::SixtyFourth: g = 60; break;
    }
    // The dot comes before the triplet, and both divide evenly for every length above. An eighth
    // gives 480 + 240 = 720 dotted, or 2 * 480 / 3 = 320 as a triplet.
    if (note->dotted) g += g / 2;
    if (note->triplet) g = 2 * g / 3;
    return g;
}

namespace midi_parts {

// Both ends go through the tempo map and the length is their difference, because the number of
// ticks in a sample count depends on where it lies. A clip shorter than one tick still gets length
// 1.
std::pair<std::int64_t, std::int64_t> clip_ticks(const model::Session& s, const model::Clip& clip) {
    const std::int64_t start = s.tempo.ticks_at_sample(clip.start, s.sample_rate);
    const std::int64_t end = s.tempo.ticks_at_sample(base::sat_add(clip.start, clip.length), s.sample_rate);
    return {start, std::max<std::int64_t>(base::sat_sub(end, start), 1)};
}

// Negative values are mirrored before flooring, so -2.5 gives -3, where floor(v + 0.5) alone would
// give -2.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// The result points at the clip's own note list and is no copy, so use it only while the session
// it came from is alive.
const std::vector<model::Note>* clip_notes(const model::Session& s, std::uint64_t clip) {
    const auto found = s.find_clip(clip);
    if (!found) return nullptr;
    const auto* midi = std::get_if<model::MidiContent>(&found->clip->content);
    return midi ? &midi->sequence.notes : nullptr;
}

// Keeps a copy of each selected note beside its index, which lets follow_notes find the notes
// again later. Each index must be below notes.size(), and selection_clip is left for the caller to
// set.
void store_selection(MidiEditorView& view, std::vector<std::uint32_t> indices, const std::vector<model::Note>& notes) {
    view.selection = std::move(indices);
    view.selection_notes.clear();
    for (const std::uint32_t i : view.selection) view.selection_notes.push_back(notes[i]);
}

void follow_notes(MidiEditorView& view, std::uint64_t clip, const std::vector<model::Note>& notes) {
    // Indices into one clip's notes mean nothing in another, so a change of clip starts with an
    // empty selection.
    if (view.selection_clip != clip) {
        view.selection_clip = clip;
        view.selection.clear();
        view.selection_notes.clear();
        return;
    }
    // Each index must still hold the note copied for it. While that is so, the selection stays
    // untouched and no lookup maps are built.
    bool same = view.selection.size() == view.selection_notes.size();
    for (std::size_t k = 0; same && k < view.selection.size(); ++k)
        same = view.selection[k] < notes.size() && notes[view.selection[k]] == view.selection_notes[k];
    // Matching is exact here. With index 2 selected and a note inserted ahead of it, the selection
    // becomes 3; a note whose values changed drops out.
    if (!same) store_selection(view, remap_note_selection(view.selection_notes, notes, false), notes);
}

}  // namespace midi_parts

using midi_parts::store_selection;


// Finds the indices in `notes` that stand for the `wanted` notes. Exact matches are taken first
// for all of them, and only then do loose ones choose from what is left. An index is given out
// once, so two identical notes map to two indices. Unmatched notes are left out, and loose matches
// follow the exact ones whatever their order in `wanted`.
std::vector<std::uint32_t> remap_note_selection(const std::vector<model::Note>& wanted,
                                                const std::vector<model::Note>& notes, bool loose) {
    // Indices by key, ascending, each list with a cursor past the used ones;
    // a selection of every note of a large clip maps back in n log n.
    using Exact = std::tuple<std::int64_t, std::uint8_t, std::uint8_t, std::int64_t, std::uint8_t, std::uint8_t>;
    using Place = std::tuple<std::uint8_t, std::uint8_t, std::int64_t>;
    using Voice = std::pair<std::uint8_t, std::uint8_t>;
    const auto exact = [](const model::Note& n) {
        return Exact{n.start, n.pitch, n.channel, n.length, n.velocity, n.release_velocity};
    };
    std::vector<bool> used(notes.size(), false);
    std::vector<std::uint32_t> out;
    // The cursor only moves forward, which is sound because `used` is never cleared. It also has
    // to skip indices that were taken through a different map.
    const auto first_unused = [&](auto& lists, const auto& key) -> std::optional<std::uint32_t> {
        const auto it = lists.find(key);
        if (it == lists.end()) return std::nullopt;
        auto& [indices, cursor] = it->second;
        while (cursor < indices.size() && used[indices[cursor]]) ++cursor;
        if (cursor == indices.size()) return std::nullopt;
        return indices[cursor];
    };
    const auto take = [&](std::uint32_t i) {
        used[i] = true;
        out.push_back(i);
    };

    std::map<Exact, std::pair<std::vector<std::uint32_t>, std::size_t>> by_note;
    for (std::uint32_t i = 0; i < notes.size(); ++i) by_note[exact(notes[i])].first.push_back(i);
    std::vector<const model::Note*> missing;
    for (const model::Note& w : wanted) {
        if (const auto i = first_unused(by_note, exact(w))) take(*i);
        else if (loose) missing.push_back(&w);
    }
    // Without `loose` nothing is ever put in `missing`, so an exact search ends here and skips
    // building the two further maps.
    if (missing.empty()) return out;

    std::map<Place, std::pair<std::vector<std::uint32_t>, std::size_t>> by_place;
    std::map<Voice, std::vector<std::uint32_t>> by_voice;
    for (std::uint32_t i = 0; i < notes.size(); ++i) {
        by_place[Place{notes[i].pitch, notes[i].channel, notes[i].start}].first.push_back(i);
        by_voice[Voice{notes[i].pitch, notes[i].channel}].push_back(i);
    }
    for (const model::Note* w : missing) {
        // The same pitch, channel and start comes first, which catches a note whose length or
        // velocity changed.
        if (const auto i = first_unused(by_place, Place{w->pitch, w->channel, w->start})) {
            take(*i);
            continue;
        }
        // Next best is the closest start among unused notes of the same pitch and channel. A note
        // moved to another pitch is not found.
        const auto voice = by_voice.find(Voice{w->pitch, w->channel});
        if (voice == by_voice.end()) continue;
        std::optional<std::uint32_t> nearest;
        std::uint64_t distance = std::numeric_limits<std::uint64_t>::max();
        for (const std::uint32_t i : voice->second) {
            if (used[i]) continue;
            // Subtracting as unsigned gives the true distance even where the signed difference of
            // two far-apart starts would overflow.
            const std::int64_t a = notes[i].start, b = w->start;
            const std::uint64_t d = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                          : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
            // A strict comparison keeps the lower index on a tie: for a wanted start of 480, notes
            // at 0 and 960 are equally near and the first listed wins.
            if (d < distance) {
                distance = d;
                nearest = i;
            }
        }
        if (nearest) take(*nearest);
    }
    return out;
}

// The merge key names the clip but not the note, so edits of several notes in clip 7 all carry
// "vel:7".
void send_velocity_edit(CommandSink& sink, std::uint64_t clip, std::uint32_t index, std::int64_t velocity) {
    const Json args{{"clip", clip}, {"index", index}, {"velocity", velocity}};
    auto result = sink.run_merged("midi.note_edit", args, fmt::format("vel:{}", clip));
    if (result) return;
    // Log before reporting, since the next line moves the error out of the result.
    base::log_warn(log_target, "midi.note_edit: {}", result.error());
    sink.report(std::move(result.error()));
}

// Tells whether the delete key belongs to the MIDI editor: it needs a selection, a recently drawn
// window and the selected clip still being the one the selection was made in.
bool midi_editor_takes_delete(const MidiEditorView* shown_view, const model::Session& session) {
    // No state: the window is closed.
    if (!shown_view) return false;
    const MidiEditorView& view = *shown_view;
    // No toolkit context: no frame, so no window drawn either.
    if (view.selection.empty() || ImGui::GetCurrentContext() == nullptr) return false;
    const auto pass = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    // The window counts as shown if it was drawn in this frame or the one before. At frame 100, a
    // last_pass of 99 or 100 is accepted and 98 is not. Adding to last_pass instead of subtracting
    // from `pass` avoids wrapping at frame 0.
    if (view.last_pass != pass && view.last_pass + 1 != pass) return false;
    // A selection kept for a clip the window no longer shows deletes nothing.
    const std::optional<std::uint64_t> shown = selected_midi_clip(session);
    return shown && shown == view.selection_clip;
}

}  // namespace wavelark::desktop_ui
