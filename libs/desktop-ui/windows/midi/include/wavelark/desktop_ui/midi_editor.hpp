#pragma once
// The MIDI editor (piano roll) and the notation view of the selected MIDI clip.
//
// Both are window bodies (window_body.hpp): they read the frame's session
// snapshot and keep no note data of their own; the editor changes notes only
// by sending the `midi.*` and `event.*` commands, so every edit is undoable
// and journaled. Its only state is `MidiEditorView`, kept under
// midi_editor_window_id: the note selection, the drag in progress and the
// vertical scroll.
//
// The selection names notes by their index in the clip's canonical order,
// which a command may reorder. So the selection belongs to the clip it was
// made in (showing another clip empties it) and it keeps a copy of the notes
// it names: after each command the window sends, and whenever the clip's
// notes change in any other way, it is mapped back onto the same notes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/sequence.hpp"

struct ImFont;
struct ImFontAtlas;

namespace wavelark::model {
struct Session;
}

namespace wavelark::desktop_ui {

struct UiPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const UiPoint&, const UiPoint&) = default;
};

enum class NoteDrag : std::uint8_t { Idle, Move, Resize };

inline constexpr std::string_view midi_editor_window_id = "MIDI Editor";
inline constexpr std::string_view score_editor_window_id = "Score Editor";

// The editor's view state, never saved.
struct MidiEditorView {
    std::optional<std::uint64_t> scroll_clip;
    std::vector<std::uint32_t> selection;
    std::uint32_t drag_note = 0;
    UiPoint drag_origin;
    std::int64_t drag_ticks = 0;
    std::int64_t drag_semitones = 0;
    NoteDrag drag_kind = NoteDrag::Idle;
    bool marquee_active = false;
    UiPoint marquee_origin;
    float scroll_y = 0.0f;
    std::uint64_t last_pass = 0;

    // The clip the selection was made in, and the notes it names (one per
    // entry of `selection`, as they were when last seen).
    std::optional<std::uint64_t> selection_clip;
    std::vector<model::Note> selection_notes;
};

// One frame of the piano roll in `area`, with its input.
void draw_midi_editor(const FrameContext& frame, MidiEditorView& view, CommandSink& sink, UiRect area);

// A velocity edit as the lane sends it: merged under "vel:{clip}" so a run
// of edits of one clip is one undo step; a failure reaches the status line.
void send_velocity_edit(CommandSink& sink, std::uint64_t clip, std::uint32_t index, std::int64_t velocity);

// Whether Delete and Backspace belong to the editor (`view`, none while it is
// closed) this pass: a selection, the window drawn in this pass or the one
// before, and the selection's clip the one it shows (else the key would reach
// nothing at all).
bool midi_editor_takes_delete(const MidiEditorView* view, const model::Session& session);

// The grid step in ticks of the edit state's grid (240 for time grids).
std::int64_t midi_grid_ticks(const model::Session& session);

// For each wanted note, the index of the first unused equal note of
// `notes`; with `loose`, a note not found equal takes the first unused one
// of the same pitch, channel and start, then the one of the same pitch and
// channel nearest in start. Notes found nowhere drop out.
std::vector<std::uint32_t> remap_note_selection(const std::vector<model::Note>& wanted,
                                                const std::vector<model::Note>& notes, bool loose);

// ---- the notation view ---------------------------------------------------------

// Rasterises them into custom rectangles of the atlas, rebuilding it (the
// renderer must upload the texture again; the texture id is kept). None when
// the font or a glyph is missing.
std::optional<NotationGlyphs> install_notation_glyphs(ImFontAtlas& atlas);

// The Score Editor keeps nothing between frames.
// The body of the "Score Editor" window: the notation view.
void draw_score_editor(const FrameContext& frame, CommandSink& sink);

// Allocates a canvas of max(length × scale + 120, `available_width`) × 230 px
// at the cursor and paints the grand staff with the sequence's notes.
void draw_notation_staff(float available_width, const model::Session& session, std::int64_t clip_start,
                         std::int64_t length_ticks, double scale, const model::Sequence& sequence,
                         const std::optional<NotationGlyphs>& glyphs);

}  // namespace wavelark::desktop_ui
