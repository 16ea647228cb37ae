// The piano roll's body: one frame of drawing and input per call, from the
// session snapshot; every change goes out through the command sink.
// Sections, in drawing order: the heading and the clip, the buttons, the
// roll's geometry and hit areas, the vertical scroll, rows and grid, notes,
// the roll's pointer input, the keyboard, the velocity lane and its input.

#include "wavelark/desktop_ui/midi_editor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "painting.hpp"
#include "selection.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

// The roll's parts live in a named namespace so that the palette's and the
// selection's names stay out of the files built beside this one.
namespace midi_roll {
namespace {

using namespace midi_paint;
using midi_parts::clip_notes;
using midi_parts::round_half_away;
using midi_parts::store_selection;

// Converts between the clip's ticks and pitches and screen pixels for painting and hit tests
// alike, so a note is grabbed where it is seen. `draw_midi_editor` fills it anew each frame;
// `scroll_y` must be set before `row_top` is used.
struct Roll {
    float left = 0, top = 0, right = 0, bottom = 0;
    double s = 1.0;              // px per tick
    std::int64_t g = 240;        // grid step in ticks
    float scroll_y = 0;

    // Pitch 127 is the top row and each row is 9 px high. With `top` 100 and `scroll_y` 500, pitch
    // 60 starts at 100 + 67 × 9 − 500 = 203.
    float row_top(std::uint8_t pitch) const { return top + static_cast<float>(127 - pitch) * 9.0f - scroll_y; }
    float note_left(const model::Note& n) const { return left + static_cast<float>(static_cast<double>(n.start) * s); }
    float note_right(const model::Note& n) const {
        const float l = note_left(n);
        // The saturating sum keeps a start and length near the integer limit from overflowing. The
        // 3-px minimum lets a very short note still be seen and hit.
        return std::max(left + static_cast<float>(static_cast<double>(base::sat_add(n.start, n.length)) * s), l + 3.0f);
    }
};

// The last note under the point (stored notes, 3-px minimum width).
std::optional<std::uint32_t> hit_note(const Roll& roll, const std::vector<model::Note>& notes, ImVec2 p) {
    // Walks backwards because later notes are painted over earlier ones, so the topmost note is
    // found. A point on the border of two rows fits both, and the later index wins there too.
    for (std::size_t j = notes.size(); j-- > 0;) {
        const float y = roll.row_top(notes[j].pitch);
        if (p.y >= y && p.y <= y + 9.0f && p.x >= roll.note_left(notes[j]) && p.x <= roll.note_right(notes[j]))
            return static_cast<std::uint32_t>(j);
    }
    return std::nullopt;
}

// Sends the note commands of this window and repairs the selection after each, because the
// selection holds indices that a command can make stale. It keeps references only, so it must not
// outlive the frame that built it.
class Sender {
public:
    Sender(const AppFacts& live, CommandSink& sink, MidiEditorView& view, std::uint64_t clip)
        : live_(live), sink_(sink), view_(view), clip_(clip) {}

    // Sends through the interface entry (failures reach the status line) and
    // maps the selection onto `wanted` in the clip's new order.
    void send(std::string_view name, Json args, const std::vector<model::Note>& wanted) {
        (void)sink_.run(name, std::move(args));
        // Must come after the command, since it reads the session anew. The command's result is
        // discarded, so the selection is mapped again after a failure too.
        follow(wanted);
    }

    void send_velocity(std::uint32_t index, std::int64_t velocity, const std::vector<model::Note>& wanted) {
        send_velocity_edit(sink_, clip_, index, velocity);
        follow(wanted);
    }

    CommandSink& sink() const { return sink_; }
    const AppFacts& live() const { return live_; }

private:
    void follow(const std::vector<model::Note>& wanted) {
        const engine::SessionSnapshot snapshot = live_.session();
        const std::vector<model::Note>* notes = clip_notes(*snapshot, clip_);
        // The command may have removed the clip. Both lists are emptied together, because
        // `selection_notes` holds one note per entry of `selection`.
        if (!notes) {
            view_.selection.clear();
            view_.selection_notes.clear();
            return;
        }
        // The loose match keeps a note selected when the command changed its velocity or length.
        // After "Vel +10" a note of velocity 90 no longer equals its stored copy, but it is found
        // by pitch, channel and start.
        store_selection(view_, remap_note_selection(wanted, *notes, true), *notes);
    }

    const AppFacts& live_;
    CommandSink& sink_;
    MidiEditorView& view_;
    std::uint64_t clip_;
};

Json index_list(const std::vector<std::uint32_t>& indices) {
    Json out = Json::array();
    for (const std::uint32_t i : indices) out.push_back(i);
    return out;
}

// The selected notes after a move by the same rule as `midi.notes_move`.
std::vector<model::Note> moved_notes(std::vector<model::Note> notes, std::int64_t ticks, std::int64_t semitones) {
    for (model::Note& n : notes) {
        // Each note is limited on its own, so a group pushed against the start loses its spacing:
        // starts 100 and 300 moved by −240 ticks become 0 and 60.
        n.start = std::max<std::int64_t>(0, base::sat_add(n.start, ticks));
        // Limited before the narrowing cast, which would otherwise wrap: 120 plus 12 semitones
        // gives 127.
        n.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(base::sat_add(n.pitch, semitones), 0, 127));
    }
    return notes;
}

// What the sections of one frame share.
struct EditorFrame {
    // Refers to locals of `draw_midi_editor` and is valid only during that call. `r` is the whole
    // window body, not just the roll.
    MidiEditorView& view;
    Sender& sender;
    ImDrawList* dl;
    const Palette& palette;
    UiRect r;
    std::uint64_t id = 0;
};

// The roll's and the lane's hit areas of this frame.
struct RollHits {
    // Filled once per frame by `roll_hit_areas` and then only read. The lane's edges are kept here
    // so that painting and input use the same ones as the hit area.
    bool roll_hovered = false;
    bool roll_active = false;
    bool roll_released = false;
    bool lane_pressed = false;
    bool lane_dragged = false;
    float lane_top = 0.0f;
    float lane_bottom = 0.0f;
};

// A MIDI clip's notes, or none when `id` no longer names one.
const model::Clip* midi_clip(const model::Session& s, std::uint64_t id, std::optional<model::Session::FoundClip>& found) {
    // `found` belongs to the caller, which later reads the clip's track from it. The returned clip
    // is usable only while the session passed in is kept alive.
    found = s.find_clip(id);
    if (!found || !std::holds_alternative<model::MidiContent>(found->clip->content)) return nullptr;
    return found->clip;
}

// The clip must hold MIDI content, as `midi_clip` has checked; `std::get` throws for any other
// kind.
const std::vector<model::Note>& notes_of(const model::Clip& clip) {
    return std::get<model::MidiContent>(clip.content).sequence.notes;
}

// The header's parts: the title up to where the info line starts.
constexpr float info_left = 110.0f;

void draw_heading(ImDrawList* dl, const Palette& palette, UiRect r) {
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), palette.background);
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y0 + 22), palette.header);
    anchored_text(dl, 11.5f, ImVec2(r.x0 + 8, r.y0 + 11), palette.title, translate("MIDI EDITOR"), Anchor::Left,
                  ImVec2(r.x0 + 8, r.y0), ImVec2(r.x0 + info_left - 4, r.y0 + 22), heading_font());
}

// `label` is the English text, used both for translation and as the button's id. `args` lacks the
// clip, which is added when the button is clicked.
struct ClipButton {
    const char* label;
    const char* command;
    Json args;
};

// Right to left from the strip's right end.
const std::array<ClipButton, 4>& clip_button_rows() {
    // One static list serves both the measuring and the drawing, and keeps the pointer to a
    // clicked row valid after the loop.
    static const std::array<ClipButton, 4> rows = {{
        {"Legato", "event.change_duration", Json{{"legato", 0}}},
        {"Vel \u221210", "event.change_velocity", Json{{"add", -10}}},
        {"Vel +10", "event.change_velocity", Json{{"add", 10}}},
        {"Quantize", "event.quantize", Json{{"grid", "1/16"}, {"strength", 100}}},
    }};
    return rows;
}

// The left edge of the leftmost button.
float clip_buttons_left(const UiRect& r) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = r.x1 - 6;
    // Must add up widths exactly as `clip_buttons` places them, or the info line runs under the
    // buttons. From 594, buttons 50 and 60 px wide give 594 − 54 − 64 = 476, and the return adds
    // back the last gap: 480.
    for (const ClipButton& b : clip_button_rows())
        x -= ImGui::CalcTextSize(translate(b.label).c_str()).x + style.FramePadding.x * 2 + 4;
    return x + 4;
}

// The info line's parts that fit between the title and the buttons, whole:
// the later hints give way first, then the clip's name is shortened.
std::string fitted_info(std::string_view info, float size, float room) {
    ImFont* font = ImGui::GetFont();
    // The end pointer is passed because a view cut from a longer text has no terminator of its
    // own. `FLT_MAX` and 0 switch off clipping and wrapping, so the full width is measured.
    const auto width = [&](std::string_view t) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x; };
    static constexpr std::string_view separator = " \u00B7 ";
    std::string_view shown = info;
    // Cuts at the last separator each time, so "Bass · 12 notes · 3 selected" first becomes "Bass
    // · 12 notes". It stops when one part is left, or when the only separator is at the very
    // start.
    while (width(shown) > room) {
        const std::size_t cut = shown.rfind(separator);
        if (cut == std::string_view::npos || cut == 0) break;
        shown = shown.substr(0, cut);
    }
    if (width(shown) <= room) return std::string(shown);
    // The name alone is too long: as much of it as fits, and an ellipsis.
    std::string out(shown);
    static constexpr std::string_view ellipsis = "\u2026";
    while (!out.empty() && width(out + std::string(ellipsis)) > room) {
        // Steps back over UTF-8 continuation bytes so that a character is removed whole. For "é",
        // stored as C3 A9, the loop moves from A9 to C3 and the resize drops both; half a
        // character would be invalid text.
        std::size_t back = out.size() - 1;
        while (back > 0 && (static_cast<unsigned char>(out[back]) & 0xC0) == 0x80) --back;
        out.resize(back);
    }
    // When not even one character fits beside the ellipsis, nothing is shown.
    return out.empty() ? std::string() : out + std::string(ellipsis);
}

void draw_info_line(const EditorFrame& f, const model::Clip& clip) {
    // The counts and the name are filled in before translation, so `translate` receives the
    // finished line.
    const std::string info = translate(fmt::format(
        "{} \u00B7 {} notes \u00B7 {} selected \u00B7 click: add \u00B7 drag: move/select \u00B7 arrows: move "
        "\u00B7 Delete: remove",
        clip.name, notes_of(clip).size(), f.view.selection.size()));
    // In a narrow window the room can be zero or negative; `fitted_info` then returns an empty
    // text.
    const float left = f.r.x0 + info_left, right = clip_buttons_left(f.r) - 8;
    const std::string shown = fitted_info(info, 11.0f, right - left);
    anchored_text(f.dl, 11.0f, ImVec2(left, f.r.y0 + 11), f.palette.weak, shown, Anchor::Left, ImVec2(left, f.r.y0),
                  ImVec2(right, f.r.y0 + 22));
}

// The buttons, right to left; the last clicked in this order wins. True when
// one sent its command.
bool clip_buttons(const EditorFrame& f) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = f.r.x1 - 6;
    const float centre = f.r.y0 + 11;
    // A click is only noted inside the loop and sent after it, so the whole row is laid out before
    // the session changes.
    const ClipButton* pending = nullptr;
    // The clip's id goes into the ImGui ids, so a press begun on one clip is not carried over to
    // the same button of another.
    ImGui::PushID(static_cast<int>(f.id));
    for (const ClipButton& b : clip_button_rows()) {
        const std::string shown = translate(b.label);
        const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
        x -= text.x + style.FramePadding.x * 2;
        ImGui::SetCursorScreenPos(ImVec2(x, centre - text.y * 0.5f));
        // The English label stays the button's id in either language.
        if (ImGui::SmallButton((shown + "###" + b.label).c_str())) pending = &b;
        note_button_text(shown);
        if (std::string_view(b.label) == "Quantize" && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("Quantize to the grid").c_str());
        x -= 4;
    }
    ImGui::PopID();
    if (!pending) return false;
    // A copy, because the rows are static: adding the clip to the original would leave it there
    // for the next click.
    Json args = pending->args;
    args["clips"] = Json::array({f.id});
    // The selection as it was before the command is what should be found again; the loose match
    // bridges changed lengths and velocities.
    f.sender.send(pending->command, std::move(args), f.view.selection_notes);
    return true;
}

// The hit areas first: the roll's hover decides the wheel and the keys.
RollHits roll_hit_areas(const EditorFrame& f, const Roll& roll) {
    const ImGuiIO& io = ImGui::GetIO();
    RollHits hits;
    const float h = roll.bottom - roll.top;
    ImGui::PushID(static_cast<int>(f.id));
    ImGui::SetCursorScreenPos(ImVec2(roll.left, roll.top));
    // ImGui asserts on a zero-sized invisible button, so a window squeezed flat still gets an area
    // of at least 1 px each way.
    ImGui::InvisibleButton(fmt::format("roll{}", f.id).c_str(),
                           ImVec2(std::max(roll.right - roll.left, 1.0f), std::max(h, 1.0f)));
    // These queries speak of the last item submitted, so they must stand before the lane's button
    // is added. The flag keeps hover reported while another item is held down.
    hits.roll_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    hits.roll_active = ImGui::IsItemActive();
    // True only in the frame in which the held area is let go, which is when `roll_input` commits
    // a drag or a click.
    hits.roll_released = ImGui::IsItemDeactivated();
    hits.lane_top = f.r.y1 - 64;
    hits.lane_bottom = f.r.y1 - 2;
    ImGui::SetCursorScreenPos(ImVec2(roll.left, hits.lane_top));
    ImGui::InvisibleButton(fmt::format("vel{}", f.id).c_str(),
                           ImVec2(std::max(roll.right - roll.left, 1.0f), hits.lane_bottom - hits.lane_top));
    hits.lane_pressed = ImGui::IsItemActivated();
    // Movement is required so that holding the pointer still does not send the same velocity every
    // frame.
    hits.lane_dragged = ImGui::IsItemActive() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    ImGui::PopID();
    return hits;
}

// A clip shown for the first time is scrolled to its notes; the wheel
// scrolls while the pointer is over the roll.
void vertical_scroll(MidiEditorView& view, std::uint64_t id, const std::vector<model::Note>& notes, float h,
                     int visible_rows, bool hovered) {
    // An empty `scroll_clip` differs from any id, so the first clip is positioned too. Later
    // frames of the same clip keep the user's scroll.
    if (view.scroll_clip != id) {
        // A clip without notes is centred between pitches 48 and 72.
        int lo = 48, hi = 72;
        if (!notes.empty()) {
            const auto [min, max] = std::minmax_element(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
                return a.pitch < b.pitch;
            });
            lo = min->pitch;
            hi = max->pitch;
        }
        // Puts the middle pitch halfway down the roll. For pitches 48 to 72 and 40 visible rows,
        // 127 − 60 − 20 = 47 rows are scrolled off, or 423 px, which leaves pitch 60 in row 20. A
        // negative result is caught by the clamp below.
        view.scroll_y = static_cast<float>((127 - (lo + hi) / 2 - visible_rows / 2) * 9);
        view.scroll_clip = id;
    }
    // One wheel step moves three rows of 9 px.
    if (hovered) view.scroll_y -= ImGui::GetIO().MouseWheel * 27.0f;
    // All 128 rows take 1152 px. A roll 360 px high can scroll to 792, and one taller than all the
    // rows stays at 0.
    view.scroll_y = std::clamp(view.scroll_y, 0.0f, std::max(1152.0f - h, 0.0f));
}

void paint_rows(const EditorFrame& f, const Roll& roll, int visible_rows) {
    ImDrawList* dl = f.dl;
    const float scroll_y = f.view.scroll_y;
    // The first row may be partly scrolled off: `scroll_y` 20 gives row 2, drawn 2 px above the
    // roll's top. The loop paints two rows more than fit, so the lower edge is covered too.
    const int first = static_cast<int>(std::floor(scroll_y / 9.0f));
    for (int row = 0; row <= visible_rows + 1; ++row) {
        const int p = 127 - first - row;
        const float y = roll.top + static_cast<float>(first + row) * 9.0f - scroll_y;
        // `p` can fall below 0 past the last row, and the C++ remainder keeps the sign. Adding 12
        // and reducing again keeps the index in range: −1 becomes 11.
        const bool black = black_keys[static_cast<std::size_t>(((p % 12) + 12) % 12)];
        dl->AddRectFilled(ImVec2(roll.left, y), ImVec2(roll.right, y + 9), black ? black_row : white_row);
        dl->AddRectFilled(ImVec2(f.r.x0, y), ImVec2(f.r.x0 + 46, y + 8), black ? black_key : white_key, 1.0f);
        if (p >= 0 && p <= 127 && p % 12 == 0) {
            // The octave numbering makes pitch 60 "C3": 60 / 12 − 2 = 3.
            anchored_text(dl, 8.0f, ImVec2(f.r.x0 + 43, y + 4), octave_label, fmt::format("C{}", p / 12 - 2),
                          Anchor::Right, ImVec2(f.r.x0, y), ImVec2(f.r.x0 + 46, y + 8));
            dl->AddLine(ImVec2(roll.left, y + 9), ImVec2(roll.right, y + 9), c_line, 1.0f);
        }
    }
}

// Grid lines; when the steps are too close only the bars.
void paint_grid(ImDrawList* dl, const Roll& roll, std::int64_t length) {
    const double step_px = roll.s * static_cast<double>(roll.g);
    // The common multiple keeps the lines on both the grid and the bars: a step of 240 widens to
    // 3840. The grid step must be above zero, or the loop below would not advance.
    const std::int64_t every = step_px > 4.0 ? roll.g : std::lcm(roll.g, std::int64_t{3840});
    for (std::int64_t t = 0; t <= length; t += every) {
        const float x = roll.left + static_cast<float>(static_cast<double>(t) * roll.s);
        dl->AddLine(ImVec2(x, roll.top), ImVec2(x, roll.bottom), t % 3840 == 0 ? bar_line : grid_line, 1.0f);
        // Leaves before the increment passes the end, so `t` cannot overflow with an extremely
        // long clip.
        if (t > length - every) break;
    }
}

// Notes, with the drag's preview.
void paint_notes(const EditorFrame& f, const Roll& roll, const std::vector<model::Note>& notes,
                 const std::vector<std::uint8_t>& in_selection, model::Rgb color) {
    const MidiEditorView& view = f.view;
    // The range test comes first because the note list may have shrunk since the drag began.
    const bool drag_in_selection = view.drag_note < notes.size() && in_selection[view.drag_note];
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // The fill of each velocity: the track colour scaled by 0.45 + 0.55 × velocity / 127.
    std::array<ImU32, 128> fills{};
    // Worked out once per frame for each of the 128 velocities rather than for each note. Velocity
    // 64 gives a factor of about 0.727, so a channel of 200 becomes 145.
    for (std::size_t v = 0; v < fills.size(); ++v) {
        const double k = 0.45 + 0.55 * static_cast<double>(v) / 127.0;
        const auto channel = [&](std::uint8_t c) {
            return static_cast<int>(std::clamp(static_cast<double>(c) * k, 0.0, 255.0));
        };
        fills[v] = IM_COL32(channel(color[0]), channel(color[1]), channel(color[2]), 255);
    }
    std::array<float, 128> row_y{};
    for (std::size_t p = 0; p < row_y.size(); ++p) row_y[p] = roll.row_top(static_cast<std::uint8_t>(p));
    const bool dragging = view.drag_kind != NoteDrag::Idle;
    RectWriter out(f.dl, uv);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const model::Note* n = &notes[i];
        // The preview changes this copy only; the stored notes stay as they are until the release
        // sends a command.
        model::Note moved;
        if (dragging && view.drag_kind == NoteDrag::Resize && i == view.drag_note) {
            moved = *n;
            // The preview stops at one grid step, or at the note's own length if that is already
            // shorter. With a step of 240, a note of 480 pulled back by 480 shows 240, and one of
            // 100 pulled back shows 100.
            moved.length =
                std::max({base::sat_add(n->length, view.drag_ticks), std::min(n->length, roll.g), std::int64_t{1}});
            n = &moved;
        } else if (dragging && view.drag_kind == NoteDrag::Move &&
                   (i == view.drag_note || (drag_in_selection && in_selection[i]))) {
            moved = *n;
            // The shift applies to each selected note when the grabbed one is selected, otherwise
            // to the grabbed note alone. The limits match those of `moved_notes`.
            moved.start = std::max<std::int64_t>(base::sat_add(n->start, view.drag_ticks), 0);
            moved.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n->pitch + view.drag_semitones, 0, 127));
            n = &moved;
        }
        // The mask keeps the index inside the table of 128 rows.
        const float y = row_y[n->pitch & 127];
        if (y + 9.0f < roll.top || y > roll.bottom) continue;  // outside the clip rectangle
        const float left = roll.note_left(*n);
        const float right = roll.note_right(*n);
        if (right < roll.left || left > roll.right) continue;
        // A note running on past the roll ends a little beyond it, under the clip.
        PixelRect box{pixel(left), pixel(y + 1), 0, 0};
        box.x1 = std::max(pixel(std::min(right, roll.right + 8.0f)), box.x0 + 3);
        // Seven pixels, starting one below the row's top, leave a gap between notes in
        // neighbouring rows.
        box.y1 = box.y0 + 7;
        note_shape(out, box, in_selection[i] ? selected : fills[n->velocity & 127], note_outline);
    }
}

// The roll's pointer input. A drag whose release this window never saw
// (hidden mid-drag) is dropped rather than sent with the next click.
void roll_input(const EditorFrame& f, const Roll& roll, const RollHits& hits, const std::vector<model::Note>& notes,
                const std::vector<std::uint8_t>& in_selection) {
    MidiEditorView& view = f.view;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pointer = io.MousePos;
    const std::uint64_t id = f.id;
    // The frame of the release is excluded, because the code below still needs the drag's kind and
    // distance to send its command.
    if (!hits.roll_active && !hits.roll_released) {
        view.drag_kind = NoteDrag::Idle;
        view.marquee_active = false;
        view.drag_ticks = view.drag_semitones = 0;
    }
    // ImGui reports dragging only after the pointer has passed its threshold, so a slightly shaky
    // click remains a click.
    if (hits.roll_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && view.drag_kind == NoteDrag::Idle &&
        !view.marquee_active) {
        // The place where the button went down decides what is grabbed, since the pointer has
        // already moved on by the time the drag is recognised.
        const ImVec2 p = io.MouseClickedPos[ImGuiMouseButton_Left];
        if (const auto j = hit_note(roll, notes, p)) {
            // The last 5 px resize: on a note from 100 to 140 px, 136 resizes and 135 moves. A
            // note at the 3-px minimum can therefore only be resized by dragging.
            view.drag_kind = p.x > roll.note_right(notes[*j]) - 5.0f ? NoteDrag::Resize : NoteDrag::Move;
            // Grabbing an unselected note makes it the whole selection; grabbing a selected one
            // keeps the group, so all of it moves.
            if (!in_selection[*j]) store_selection(view, {*j}, notes);
            view.drag_note = *j;
            view.drag_origin = UiPoint{p.x, p.y};
            view.drag_ticks = view.drag_semitones = 0;
        } else {
            view.marquee_active = true;
            view.marquee_origin = UiPoint{p.x, p.y};
        }
    }
    // Taken before the blocks below clear the drag state. Without it, releasing a marquee would
    // look like a click and could add a note.
    const bool was_dragging = view.drag_kind != NoteDrag::Idle || view.marquee_active;
    if (hits.roll_active && view.drag_kind != NoteDrag::Idle && mouse_known()) {
        // The distance is turned into whole grid steps. At 0.1 px per tick and a step of 240, a
        // step is 24 px, so 40 px is 1.67 steps, rounded to 2, or 480 ticks. Measuring from the
        // origin each time keeps rounding errors from adding up.
        const double dx = (pointer.x - view.drag_origin.x) / roll.s / static_cast<double>(roll.g);
        view.drag_ticks = static_cast<std::int64_t>(round_half_away(dx)) * roll.g;
        // Screen y grows downwards while pitch grows upwards, hence the sign: 20 px up gives 2
        // semitones.
        view.drag_semitones = -static_cast<std::int64_t>(round_half_away((pointer.y - view.drag_origin.y) / 9.0));
    }
    if (view.marquee_active && mouse_known()) {
        // The corners are sorted so that the marquee works when dragged in any direction.
        const ImVec2 a(std::min(view.marquee_origin.x, pointer.x), std::min(view.marquee_origin.y, pointer.y));
        const ImVec2 b(std::max(view.marquee_origin.x, pointer.x), std::max(view.marquee_origin.y, pointer.y));
        f.dl->AddRectFilled(a, b, marquee_fill);
        f.dl->AddRect(a, b, marquee_line, 0.0f, 0, 1.0f);
        // The selection is replaced only on release, and a marquee that touches no note empties
        // it.
        if (hits.roll_released) {
            std::vector<std::uint32_t> chosen;
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const float y = roll.row_top(notes[i].pitch);
                const float l = roll.note_left(notes[i]);
                const float rr =
                    roll.left + static_cast<float>(static_cast<double>(base::sat_add(notes[i].start, notes[i].length)) *
                                                   roll.s);
                // Touching is enough; a note need not lie fully inside. The end used here is the
                // real one, without the 3-px minimum width.
                if (y <= b.y && y + 9.0f >= a.y && l <= b.x && rr >= a.x) chosen.push_back(static_cast<std::uint32_t>(i));
            }
            store_selection(view, std::move(chosen), notes);
            view.marquee_active = false;
        }
    }
    if (hits.roll_released && view.drag_kind != NoteDrag::Idle) {
        // The drag is ended before any command goes out, while `was` keeps what it had been.
        const NoteDrag was = std::exchange(view.drag_kind, NoteDrag::Idle);
        if (was == NoteDrag::Resize && view.drag_note < notes.size()) {
            const std::int64_t new_length =
                std::max<std::int64_t>(base::sat_add(notes[view.drag_note].length, view.drag_ticks), 1);
            // Only the grabbed note is resized, even when several are selected.
            f.sender.send("midi.note_edit", Json{{"clip", id}, {"index", view.drag_note}, {"length_ticks", new_length}},
                          view.selection_notes);
        } else if (was == NoteDrag::Move && (view.drag_ticks != 0 || view.drag_semitones != 0)) {
            // Reached only with a net shift, so a drag that ends where it began sends nothing.
            f.sender.send("midi.notes_move",
                          Json{{"clip", id}, {"indices", index_list(view.selection)}, {"ticks", view.drag_ticks},
                               {"semitones", view.drag_semitones}},
                          {});
        }
        view.drag_ticks = view.drag_semitones = 0;
    } else if (hits.roll_released && !was_dragging && mouse_known() && pointer.x >= roll.left &&
               pointer.x <= roll.right && pointer.y >= roll.top && pointer.y <= roll.bottom) {
        // A click: press and release without a drag.
        if (const auto j = hit_note(roll, notes, pointer)) {
            // Shift adds to the selection and leaves an already selected note selected; a plain
            // click selects that note alone.
            if (io.KeyShift) {
                if (!in_selection[*j]) {
                    std::vector<std::uint32_t> more = view.selection;
                    more.push_back(*j);
                    store_selection(view, std::move(more), notes);
                }
            } else {
                store_selection(view, {*j}, notes);
            }
        } else {
            // The reverse of `row_top`: with the top at 100 and 500 scrolled off, y 205 gives 605
            // / 9 = 67 whole rows, so pitch 60.
            const auto pitch = std::clamp<std::int64_t>(
                127 - static_cast<std::int64_t>(std::floor((pointer.y - roll.top + view.scroll_y) / 9.0f)), 0, 127);
            const auto t = static_cast<std::int64_t>(static_cast<double>(pointer.x - roll.left) / roll.s);
            // Rounds down to the start of the grid cell under the pointer: with a step of 240,
            // tick 500 becomes 480. The new note fills one cell.
            const std::int64_t start = std::max<std::int64_t>(t - t % roll.g, 0);
            f.sender.send("midi.note_add",
                          Json{{"clip", id}, {"pitch", pitch}, {"start_ticks", start}, {"length_ticks", roll.g},
                               {"velocity", 100}},
                          view.selection_notes);
        }
    }
}

// Select all, the arrows and Delete, on the notes as the commands left them.
void roll_keys(const EditorFrame& f, const Roll& roll, bool roll_hovered) {
    MidiEditorView& view = f.view;
    const ImGuiIO& io = ImGui::GetIO();
    const std::uint64_t id = f.id;
    // Taken anew because `roll_input` may just have sent a command, after which the selection's
    // indices refer to the newer note order. `now` keeps the notes behind `current` alive.
    const engine::SessionSnapshot now = f.sender.live().session();
    const std::vector<model::Note>* current = clip_notes(*now, id);
    if (roll_hovered && !io.WantTextInput && current) {
        // The platform's command modifier: Cmd on macOS, Ctrl elsewhere.
        const bool command = platform_is_macos ? io.KeySuper : io.KeyCtrl;
        // The last argument turns off key repeat, here and for the keys below, so each press acts
        // once.
        if (command && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false)) {
            std::vector<std::uint32_t> all(current->size());
            std::iota(all.begin(), all.end(), 0u);
            store_selection(view, std::move(all), *current);
        }
        const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); };
        const bool right = pressed(ImGuiKey_RightArrow), left = pressed(ImGuiKey_LeftArrow);
        const bool up = pressed(ImGuiKey_UpArrow), down = pressed(ImGuiKey_DownArrow);
        if ((right || left || up || down) && !view.selection.empty()) {
            // Right wins over left and up over down when both are pressed. Time and pitch can
            // change in one command, and Shift makes the vertical step an octave.
            const std::int64_t ticks = right ? roll.g : left ? -roll.g : 0;
            const std::int64_t semitones = (up ? 1 : down ? -1 : 0) * (io.KeyShift ? 12 : 1);
            // The third argument is where the notes are expected to land, so the selection follows
            // them to their new places.
            f.sender.send("midi.notes_move",
                          Json{{"clip", id}, {"indices", index_list(view.selection)}, {"ticks", ticks},
                               {"semitones", semitones}},
                          moved_notes(view.selection_notes, ticks, semitones));
        }
    }
    if (!view.selection.empty() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
                                    ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false))) {
        // Nothing is to be found again, so the wanted list is empty. Passing the deleted notes
        // would let the loose match select other notes of the same pitch and channel.
        f.sender.send("midi.note_delete", Json{{"clip", id}, {"indices", index_list(view.selection)}}, {});
    }
}

// The velocity lane from the stored notes, then its input: the nearest note
// start within 8 px takes the pointer's height.
void velocity_lane(const EditorFrame& f, const Roll& roll, const RollHits& hits, model::Rgb color) {
    MidiEditorView& view = f.view;
    // The roll's input may have changed the notes this frame, so the lane reads them again and
    // agrees with the remapped selection.
    const engine::SessionSnapshot lane_snapshot = f.sender.live().session();
    const std::vector<model::Note>* lane_notes = clip_notes(*lane_snapshot, f.id);
    if (!lane_notes) return;
    std::vector<std::uint8_t> lane_selected(lane_notes->size(), 0);
    for (const std::uint32_t i : view.selection)
        if (i < lane_notes->size()) lane_selected[i] = true;
    const float lane_top = hits.lane_top, lane_bottom = hits.lane_bottom;
    f.dl->AddRectFilled(ImVec2(roll.left, lane_top), ImVec2(roll.right, lane_bottom), lane_fill);
    // The label keeps left of the first stems, smaller where its words are longer.
    const std::string velocity = translate("Velocity");
    const float label_right = roll.left - 2;
    const float label_size = fitted_text_size(ImGui::GetFont(), 10.0f, 7.0f, velocity, label_right - (f.r.x0 + 6));
    anchored_text(f.dl, label_size, ImVec2(f.r.x0 + 6, (lane_top + lane_bottom) * 0.5f), f.palette.weak, velocity,
                  Anchor::Left, ImVec2(f.r.x0 + 6, lane_top), ImVec2(label_right, lane_bottom));
    const float base_y = lane_bottom - 2;
    // Two pixels stay free above and below: a lane 62 px high leaves 58 px for velocities up to
    // 127. The pointer's height is read back with the same scale.
    const float lane_h = (lane_bottom - lane_top) - 4;
    const ImU32 track_color = IM_COL32(color[0], color[1], color[2], 255);
    {
        const PixelRect lane{pixel(roll.left), pixel(lane_top), pixel(roll.right), pixel(lane_bottom)};
        std::array<StemShape, 128> shapes{};
        // One shape per velocity, worked out before the loop, so notes that share a velocity share
        // the calculation.
        for (std::size_t v = 0; v < shapes.size(); ++v)
            shapes[v] = stem_shape(base_y - static_cast<float>(v) * lane_h / 127.0f, pixel(base_y));
        // True with more than one note for every two pixels of width, for example from 301 notes
        // in a lane of 600 px.
        const bool dense = lane_notes->size() * 2 > static_cast<std::size_t>(std::max(lane.x1 - lane.x0, 0));
        LanePainter painter(f.dl, ImGui::GetFontTexUvWhitePixel(), lane, shapes, dense);
        for (std::size_t i = 0; i < lane_notes->size(); ++i) {
            const model::Note& n = (*lane_notes)[i];
            painter.add(pixel(roll.note_left(n) + 1 - 1.5f), n.velocity, lane_selected[i] ? selected : track_color);
        }
    }

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (!(hits.lane_pressed || hits.lane_dragged) || !mouse_known() || lane_notes->empty()) return;
    std::size_t best = 0;
    double best_key = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lane_notes->size(); ++i) {
        // Distances are compared in whole tenths of a pixel, and only a smaller one replaces the
        // best. In a chord whose notes start together, the note with the lowest index is therefore
        // the one changed.
        const double key = std::floor(std::abs(roll.note_left((*lane_notes)[i]) - pointer.x) * 10.0f);
        if (key < best_key) {
            best_key = key;
            best = i;
        }
    }
    // The nearest note can still be far away; at 8 px or more the press changes nothing.
    if (std::abs(roll.note_left((*lane_notes)[best]) - pointer.x) < 8.0f) {
        // With 58 px of usable height, a pointer 29 px above the base line gives 63.5, rounded to
        // 64. Heights outside the lane are held to 1 and 127, so a drag below it does not reach 0.
        const auto velocity = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(round_half_away((base_y - pointer.y) / lane_h * 127.0)), 1, 127);
        f.sender.send_velocity(static_cast<std::uint32_t>(best), velocity, view.selection_notes);
    }
}

}  // namespace
}  // namespace midi_roll

// Each frame runs in a fixed order: bring the selection up to date, handle the buttons, set the
// geometry and hit areas, scroll, paint, then take the input. Painting before input means that a
// drag's new distance shows in the next frame.
void draw_midi_editor(const FrameContext& frame, MidiEditorView& view, CommandSink& sink, UiRect r) {
    using namespace midi_paint;
    using namespace midi_roll;
    // Stamped before the early returns, so the window counts as drawn even when it has no clip to
    // show.
    view.last_pass = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    const Palette& palette = frame.light ? light_palette : dark_palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    draw_heading(dl, palette, r);
    const std::optional<std::uint64_t> clip_id = selected_midi_clip(*frame.session);
    if (!clip_id) {
        anchored_text(dl, 13.0f, ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f), palette.weak,
                      translate("Select a MIDI clip (or a MIDI track) to edit its notes."), Anchor::Centre,
                      ImVec2(r.x0, r.y0 + 22), ImVec2(r.x1, r.y1));
        return;
    }
    const std::uint64_t id = *clip_id;
    engine::SessionSnapshot snapshot = frame.session;
    std::optional<model::Session::FoundClip> found;
    const model::Clip* clip = midi_clip(*snapshot, id, found);
    if (!clip) return;
    // Must run before anything reads the selection, because the notes may have changed since the
    // last frame or another clip may now be shown.
    midi_parts::follow_notes(view, id, notes_of(*clip));
    Sender sender(frame.live, sink, view, id);
    const EditorFrame f{view, sender, dl, palette, r, id};

    draw_info_line(f, *clip);
    if (clip_buttons(f)) {
        // After a button's command the old clip pointer shows the notes as they were. Snapshot and
        // clip are replaced together, since the clip must come from the snapshot that is held.
        snapshot = frame.live.session();
        clip = midi_clip(*snapshot, id, found);
        if (!clip) return;
    }
    const model::Session& s = *snapshot;
    // Refers into `snapshot`, which stays the same for the rest of the frame. Later sections that
    // need the result of a new command take a snapshot of their own.
    const std::vector<model::Note>& notes = notes_of(*clip);

    // The roll's geometry.
    Roll roll;
    // The margins leave 48 px on the left for the keyboard, 22 px for the heading and 68 px below
    // for the velocity lane.
    roll.left = r.x0 + 48;
    roll.top = r.y0 + 22;
    roll.right = r.x1 - 4;
    roll.bottom = r.y1 - 68;
    const std::int64_t length = midi_parts::clip_ticks(s, *clip).second;
    roll.g = midi_grid_ticks(s);
    // The whole clip is stretched over the width, so there is no sideways scroll: 960 px over 7680
    // ticks is 0.125 px per tick, and a step of 240 is 30 px wide. The length must be above zero.
    roll.s = static_cast<double>(roll.right - roll.left) / static_cast<double>(length);
    const model::Track* track = s.track_by_id(found->track);
    const model::Rgb color = track ? track->color : missing_track_color;
    const float h = roll.bottom - roll.top;
    const int visible_rows = static_cast<int>(std::floor(h / 9.0f));

    // The hover found here decides whether the wheel scrolls, and the scrolled position must reach
    // `roll` before a row is painted or hit.
    const RollHits hits = roll_hit_areas(f, roll);
    vertical_scroll(view, id, notes, h, visible_rows, hits.roll_hovered);
    roll.scroll_y = view.scroll_y;

    // One flag per note spares a search of the selection for each note painted. An index past the
    // end is skipped.
    std::vector<std::uint8_t> in_selection(notes.size(), 0);
    for (const std::uint32_t i : view.selection)
        if (i < notes.size()) in_selection[i] = true;

    // The clip starts at the window's left edge rather than the roll's, because the keyboard
    // column scrolls and is cut off together with the rows.
    dl->PushClipRect(ImVec2(r.x0, roll.top), ImVec2(roll.right, roll.bottom), true);
    paint_rows(f, roll, visible_rows);
    paint_grid(dl, roll, length);
    paint_notes(f, roll, notes, in_selection, color);
    dl->PopClipRect();

    // The keys come after the pointer and the lane comes last, since each of these takes a new
    // snapshot and so sees what the step before it sent.
    roll_input(f, roll, hits, notes, in_selection);
    roll_keys(f, roll, hits.roll_hovered);
    velocity_lane(f, roll, hits, color);
}

}  // namespace wavelark::desktop_ui
