// The MIDI Keyboard: four octaves of keys; a click writes one eighth note of
// that pitch into the selected MIDI clip at the insertion point and moves the
// insertion point on by it.

#include <algorithm>

#include <imgui.h>

#include "tool_text.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws a piano keyboard and enters a note for the key that was pressed. Painting and hit testing
// take their rectangles from the same function, so what is seen is what is hit. The pitch found is
// turned into a note and a new insertion point, both worked out from one session snapshot before
// any command runs. The commands then go out in order: add the note, move the insertion point, and
// correct the selection if the move did not shift its start.
constexpr int white_key_count = 28;
constexpr float keyboard_height = 80.0f;
constexpr float keyboard_min_width = 400.0f;

// The white keys below `note` within the keyboard.
int whites_below(int note) {
    int count = 0;
    for (int n = keyboard_lowest_note; n < note; ++n)
        if (!is_black_key(n)) ++count;
    return count;
}

// The right and bottom edges are excluded, so two rectangles that touch do not both claim a point.
struct KeyRect {
    float x0, y0, x1, y1;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A black key is centred on the line between two white keys, 0.6 of a white key wide and 0.6 of
// the height. At width 560 and height 80 a white key takes 20: with one white key below, a black
// key spans x 14 to 26 and y 0 to 48, and a white one x 20 to 39.
KeyRect key_rect(int note, float width, float height) {
    const float w = width / static_cast<float>(white_key_count);
    const float k = static_cast<float>(whites_below(note));
    if (is_black_key(note)) return {k * w - 0.3f * w, 0.0f, k * w + 0.3f * w, 0.6f * height};
    // One point short of the next key: the gap between white keys.
    return {k * w, 0.0f, k * w + w - 1.0f, height};
}

}  // namespace

bool is_black_key(int note) {
    // The second modulo brings negative notes into 0 to 11: -2 becomes 10 and counts as black.
    switch (((note % 12) + 12) % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// Black keys are tried first because they lie over the white ones. A point in the gap between
// white keys, or outside the keyboard, gives no key.
std::optional<int> keyboard_key_at(float x, float y, float width, float height) {
    for (int n = keyboard_lowest_note; n <= keyboard_highest_note; ++n)
        if (is_black_key(n) && key_rect(n, width, height).contains(x, y)) return n;
    for (int n = keyboard_lowest_note; n <= keyboard_highest_note; ++n)
        if (!is_black_key(n) && key_rect(n, width, height).contains(x, y)) return n;
    return std::nullopt;
}

std::optional<StepInput> step_input(const model::Session& session, int pitch) {
    const std::optional<std::uint64_t> clip = selected_midi_clip(session);
    if (!clip) return std::nullopt;
    const auto found = session.find_clip(*clip);
    // A clip that is not found counts as starting at 0, which leaves the insertion point's own
    // tick as the start.
    const std::int64_t clip_start = found ? found->clip->start : 0;
    const std::uint32_t rate = session.sample_rate;
    const std::int64_t at = session.tempo.ticks_at_sample(session.edit.selection.start, rate);
    const std::int64_t from = session.tempo.ticks_at_sample(clip_start, rate);
    StepInput out;
    // The start is relative to the clip: 3840 ticks in a clip starting at 1920 gives 1920. An
    // insertion point before the clip gives 0, the clip's beginning.
    out.note_add = Json{{"clip", *clip},
                        {"pitch", pitch},
                        {"start_ticks", std::max<std::int64_t>(at - from, 0)},
                        {"length_ticks", step_note_ticks}};
    // Counted from the insertion point itself and not from the limited start above.
    out.locate = session.tempo.samples_at_tick(at + step_note_ticks, rate);
    return out;
}

void enter_step_note(const AppFacts& live, CommandSink& sink, int pitch) {
    const std::optional<StepInput> step = step_input(*live.session(), pitch);
    if (!step) return;
    (void)sink.run("midi.note_add", step->note_add);
    (void)sink.run("transport.locate", Json{{"at", step->locate}});
    // A locate inside a longer selection leaves the selection where it was;
    // the insertion point must still move on, or the next note lands on this one.
    const model::Range held = live.session()->edit.selection;
    // With a selection from 0 to 96000 and a step to 12000, a start still at 0 makes this select
    // 12000 to 96000. The end is kept.
    if (held.start != step->locate && step->locate < held.end)
        (void)sink.run("edit.select", Json{{"start", step->locate}, {"end", held.end}});
}

void draw_midi_keyboard(const FrameContext& frame, CommandSink& sink) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, keyboard_min_width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("midi_keys", ImVec2(width, keyboard_height));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // White keys in the first pass and black ones in the second, so that the black keys are
    // painted on top.
    for (int pass = 0; pass < 2; ++pass)
        for (int n = keyboard_lowest_note; n <= keyboard_highest_note; ++n) {
            if (is_black_key(n) != (pass == 1)) continue;
            const KeyRect r = key_rect(n, width, keyboard_height);
            const ImU32 fill = pass == 1 ? IM_COL32(20, 20, 20, 255) : IM_COL32(235, 235, 235, 255);
            dl.AddRectFilled(ImVec2(origin.x + r.x0, origin.y + r.y0), ImVec2(origin.x + r.x1, origin.y + r.y1), fill,
                             2.0f);
        }
    if (clicked) {
        // The button reports on release, but the key is taken from where the press began, so
        // sliding to another key before letting go does not change the note.
        const ImVec2 at = ImGui::GetIO().MouseClickedPos[0];
        if (const std::optional<int> key = keyboard_key_at(at.x - origin.x, at.y - origin.y, width, keyboard_height))
            enter_step_note(frame.live, sink, *key);
    }
    tool_text::small(translate("Click keys to step-enter notes into the selected MIDI clip at the insertion point."));
}

}  // namespace wavelark::desktop_ui
