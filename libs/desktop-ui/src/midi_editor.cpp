// The piano roll: one frame of drawing and input per call, from the current
// session snapshot; every change goes out as an engine command.
// Sections: 1. the clip and the grid  2. the selection  3. painting helpers
// 4. the window.

#include "wavelark/desktop_ui/midi_editor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <map>
#include <numeric>
#include <span>
#include <tuple>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// ---- 1. the clip and the grid ------------------------------------------------------

namespace {

bool notated_kind(model::TrackKind kind) {
    return kind == model::TrackKind::Midi || kind == model::TrackKind::Instrument;
}

bool listed(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::optional<std::uint64_t> selected_midi_clip(const UiApp& app) {
    const engine::SessionSnapshot snapshot = app.engine.session();
    const model::Session& s = *snapshot;
    for (const std::uint64_t id : s.edit.selected_clips) {
        const auto found = s.find_clip(id);
        if (found && !std::holds_alternative<model::AudioContent>(found->clip->content)) return id;
    }
    const model::Range sel = s.edit.selection;
    for (const model::Track& track : s.tracks) {
        if (!notated_kind(track.kind) || !listed(s.edit.selected_tracks, track.id)) continue;
        const model::Playlist* playlist = track.active();
        if (!playlist) continue;
        for (const model::Clip& clip : playlist->clips) {
            const std::int64_t end = base::sat_add(clip.start, clip.length);
            if ((clip.start <= sel.start && sel.start < end) || (sel.start < end && clip.start < sel.end)) return clip.id;
        }
    }
    for (const model::Track& track : s.tracks) {
        if (!notated_kind(track.kind) || !listed(s.edit.selected_tracks, track.id)) continue;
        const model::Playlist* playlist = track.active();
        if (playlist && !playlist->clips.empty()) return playlist->clips.front().id;
    }
    return std::nullopt;
}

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
    if (note->dotted) g += g / 2;
    if (note->triplet) g = 2 * g / 3;
    return g;
}

namespace {

// The clip's first tick and its length in ticks (at least 1).
std::pair<std::int64_t, std::int64_t> clip_ticks(const model::Session& s, const model::Clip& clip) {
    const std::int64_t start = s.tempo.ticks_at_sample(clip.start, s.sample_rate);
    const std::int64_t end = s.tempo.ticks_at_sample(base::sat_add(clip.start, clip.length), s.sample_rate);
    return {start, std::max<std::int64_t>(base::sat_sub(end, start), 1)};
}

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// ---- 2. the selection ----------------------------------------------------------------

const std::vector<model::Note>* clip_notes(const model::Session& s, std::uint64_t clip) {
    const auto found = s.find_clip(clip);
    if (!found) return nullptr;
    const auto* midi = std::get_if<model::MidiContent>(&found->clip->content);
    return midi ? &midi->sequence.notes : nullptr;
}

void store_selection(MidiEditorView& view, std::vector<std::uint32_t> indices, const std::vector<model::Note>& notes) {
    view.selection = std::move(indices);
    view.selection_notes.clear();
    for (const std::uint32_t i : view.selection) view.selection_notes.push_back(notes[i]);
}

// The selection belongs to `clip`; it follows its notes when they changed.
void follow_notes(MidiEditorView& view, std::uint64_t clip, const std::vector<model::Note>& notes) {
    if (view.selection_clip != clip) {
        view.selection_clip = clip;
        view.selection.clear();
        view.selection_notes.clear();
        return;
    }
    bool same = view.selection.size() == view.selection_notes.size();
    for (std::size_t k = 0; same && k < view.selection.size(); ++k)
        same = view.selection[k] < notes.size() && notes[view.selection[k]] == view.selection_notes[k];
    if (!same) store_selection(view, remap_note_selection(view.selection_notes, notes, false), notes);
}

}  // namespace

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
    if (missing.empty()) return out;

    std::map<Place, std::pair<std::vector<std::uint32_t>, std::size_t>> by_place;
    std::map<Voice, std::vector<std::uint32_t>> by_voice;
    for (std::uint32_t i = 0; i < notes.size(); ++i) {
        by_place[Place{notes[i].pitch, notes[i].channel, notes[i].start}].first.push_back(i);
        by_voice[Voice{notes[i].pitch, notes[i].channel}].push_back(i);
    }
    for (const model::Note* w : missing) {
        if (const auto i = first_unused(by_place, Place{w->pitch, w->channel, w->start})) {
            take(*i);
            continue;
        }
        const auto voice = by_voice.find(Voice{w->pitch, w->channel});
        if (voice == by_voice.end()) continue;
        std::optional<std::uint32_t> nearest;
        std::uint64_t distance = std::numeric_limits<std::uint64_t>::max();
        for (const std::uint32_t i : voice->second) {
            if (used[i]) continue;
            const std::int64_t a = notes[i].start, b = w->start;
            const std::uint64_t d = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                          : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
            if (d < distance) {
                distance = d;
                nearest = i;
            }
        }
        if (nearest) take(*nearest);
    }
    return out;
}

void send_velocity_edit(UiApp& app, std::uint64_t clip, std::uint32_t index, std::int64_t velocity) {
    const Json args{{"clip", clip}, {"index", index}, {"velocity", velocity}};
    auto result = app.engine.run_command_merged("midi.note_edit", args, fmt::format("vel:{}", clip));
    if (result) return;
    app.status = command_error_text(result.error());
    base::log_warn(log_target, "midi.note_edit: {}", result.error().message());
}

bool midi_editor_takes_delete(const UiApp& app) {
    const MidiEditorView& view = app.midi_editor;
    // No toolkit context: no frame, so no window drawn either.
    if (view.selection.empty() || ImGui::GetCurrentContext() == nullptr) return false;
    const auto pass = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    if (view.last_pass != pass && view.last_pass + 1 != pass) return false;
    // A selection kept for a clip the window no longer shows deletes nothing.
    const std::optional<std::uint64_t> shown = selected_midi_clip(app);
    return shown && shown == view.selection_clip;
}

ImFont* heading_font() {
    ImFont* bold = bold_font();
    // The bold font of an atlas since rebuilt or of another context is not ours.
    if (bold && ImGui::GetIO().Fonts->Fonts.contains(bold)) return bold;
    return ImGui::GetFont();
}

// ---- 3. painting helpers ---------------------------------------------------------------

namespace {

constexpr ImU32 rgb(std::uint32_t hex, std::uint32_t alpha = 255) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

struct Palette {
    ImU32 background, header, title, weak;
};
constexpr Palette light_palette{rgb(0xF8F9FB), rgb(0xFFFFFF), rgb(0x2D2F35), rgb(0x5F626A)};
constexpr Palette dark_palette{rgb(0x232323), rgb(0x1D1D1D), rgb(0xA0A0A0), rgb(0x8A8A8A)};

constexpr ImU32 white_row = rgb(0x28282A), black_row = rgb(0x1E1E20);
constexpr ImU32 white_key = rgb(0xE1E1E1), black_key = rgb(0x141414);
constexpr ImU32 octave_label = rgb(0x282828), c_line = rgb(0x404044);
constexpr ImU32 grid_line = rgb(0x323236), bar_line = rgb(0x505056);
constexpr ImU32 note_outline = rgb(0x000000), selected = rgb(0xFFFFFF);
constexpr ImU32 marquee_fill = rgb(0x78AAFF, 40), marquee_line = rgb(0x78AAFF);
constexpr ImU32 lane_fill = rgb(0x1C1C1E);
constexpr model::Rgb missing_track_color{0x78, 0x78, 0xC8};

constexpr std::array<bool, 12> black_keys{false, true, false, true, false, false,
                                          true,  false, true, false, true, false};

enum class Anchor : std::uint8_t { Left, Centre, Right };

// Text anchored horizontally as given and centred vertically on `at`.
void anchored_text(ImDrawList* dl, float size, ImVec2 at, ImU32 color, std::string_view text, Anchor anchor,
                   ImFont* font = ImGui::GetFont()) {
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    float x = at.x;
    if (anchor == Anchor::Centre) x -= extent.x * 0.5f;
    if (anchor == Anchor::Right) x -= extent.x;
    dl->AddText(font, size, ImVec2(x, at.y - extent.y * 0.5f), color, text.data(), text.data() + text.size());
}

bool mouse_known() { return ImGui::IsMousePosValid(); }

// The roll and the lane paint thousands of shapes a few pixels big, without
// anti-aliasing. On the pixel grid a corner radius of 2 leaves out just the
// corner pixel and radii up to 1.7 leave out nothing, so every shape is
// exactly one to three plain rectangles, written straight into the draw
// list instead of through the painter's general paths.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Rounding without the library call, as these run a few times a note;
// clamped first, as a note far past the clip's end lies far off the
// window and a float beyond int's range does not convert.
int pixel(float v) {
    constexpr double offset = 1 << 30;
    return static_cast<int>(static_cast<double>(std::clamp(v, -1e8f, 1e8f)) + (offset + 0.5)) - (1 << 30);
}
int floor_int(float v) { return pixel(v - 0.5f); }

// Into space already reserved: two triangles, as the draw list's own
// rectangles are, written here so the compiler sees the whole loop.
inline void put_rect(ImDrawList* dl, const PixelRect& q, ImU32 color, ImVec2 uv) {
    const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    ImDrawIdx* idx = dl->_IdxWritePtr;
    idx[0] = first;
    idx[1] = static_cast<ImDrawIdx>(first + 1);
    idx[2] = static_cast<ImDrawIdx>(first + 2);
    idx[3] = first;
    idx[4] = static_cast<ImDrawIdx>(first + 2);
    idx[5] = static_cast<ImDrawIdx>(first + 3);
    const float x0 = static_cast<float>(q.x0), y0 = static_cast<float>(q.y0);
    const float x1 = static_cast<float>(q.x1), y1 = static_cast<float>(q.y1);
    ImDrawVert* v = dl->_VtxWritePtr;
    v[0].pos = ImVec2(x0, y0);
    v[1].pos = ImVec2(x1, y0);
    v[2].pos = ImVec2(x1, y1);
    v[3].pos = ImVec2(x0, y1);
    for (int k = 0; k < 4; ++k) {
        v[k].uv = uv;
        v[k].col = color;
    }
    dl->_VtxWritePtr += 4;
    dl->_IdxWritePtr += 6;
    dl->_VtxCurrentIdx += 4;
}

// Rectangles written one by one into reservations of many, the unused rest
// given back at the end; nothing else may draw into the list meanwhile.
class RectWriter {
public:
    RectWriter(ImDrawList* dl, ImVec2 uv) : dl_(dl), uv_(uv) {}
    RectWriter(const RectWriter&) = delete;
    RectWriter& operator=(const RectWriter&) = delete;
    ~RectWriter() {
        if (room_ > 0) dl_->PrimUnreserve(room_ * 6, room_ * 4);
    }
    void put(const PixelRect& q, ImU32 color) {
        if (room_ == 0) {
            dl_->PrimReserve(chunk * 6, chunk * 4);
            room_ = chunk;
        }
        put_rect(dl_, q, color, uv_);
        --room_;
    }

private:
    static constexpr int chunk = 4096;  // well below the 16-bit index limit
    ImDrawList* dl_;
    ImVec2 uv_;
    int room_ = 0;
};

// A note: the outline colour over its rectangle (corner radius 2: the corner
// pixels stay out once the note is 4 px wide and tall; a 3-px note has
// radius 1.5 and keeps them), then the fill 1 px inside, whose radius 1
// keeps its corners. A note two pixels wide or less is all outline.
void note_shape(RectWriter& out, PixelRect n, ImU32 fill, ImU32 outline) {
    if (n.x1 - n.x0 >= 4 && n.y1 - n.y0 >= 4) {
        out.put(PixelRect{n.x0, n.y0 + 1, n.x1, n.y1 - 1}, outline);
        out.put(PixelRect{n.x0 + 1, n.y0, n.x1 - 1, n.y1}, outline);
    } else {
        out.put(n, outline);
    }
    if (n.x1 - n.x0 > 2 && n.y1 - n.y0 > 2) out.put(PixelRect{n.x0 + 1, n.y0 + 1, n.x1 - 1, n.y1 - 1}, fill);
}

// A velocity stem with its dot, on the pixel grid. The stem covers the three
// columns from `left`, from the tip's row down to the base; the dot of
// radius 2.5 sits on the middle column's centre in the tip's row, covering
// five rows there and in the stem's other columns and three rows in the two
// columns beside: one rectangle for the stem's columns, one for the band.
struct StemShape {
    int top = 0, bottom = 0;          // the stem's columns
    int band_top = 0, band_bottom = 0;  // the five columns of the dot's band
};

StemShape stem_shape(float tip, int base) {
    const int row = floor_int(tip);
    return {row - 2, std::max(row + 3, base), row - 1, row + 2};
}

// Paints stems in list order. Stems of one colour that follow each other
// show their union whatever their order, so when the lane holds more stems
// than columns a run of one colour is painted as that union: a bit a row in
// each column, equal neighbouring columns as one rectangle.
class LanePainter {
public:
    // `lane` gives the lane's pixel columns and top row; `shapes` the stem of
    // each velocity.
    LanePainter(ImDrawList* dl, ImVec2 uv, PixelRect lane, std::span<const StemShape, 128> shapes, bool dense)
        : out_(dl, uv), origin_(lane.y0 - 1), left_(lane.x0 - 4), dense_(dense) {
        for (std::size_t v = 0; v < shapes.size(); ++v) {
            shapes_[v] = shapes[v];
            mid_[v] = row_bits(shapes[v].top - origin_, shapes[v].bottom - origin_);
            side_[v] = row_bits(shapes[v].band_top - origin_, shapes[v].band_bottom - origin_);
        }
        if (dense_) masks_.assign(static_cast<std::size_t>(std::max(lane.x1 + 4 - left_, 0)), 0);
    }
    LanePainter(const LanePainter&) = delete;
    LanePainter& operator=(const LanePainter&) = delete;
    ~LanePainter() { flush(); }

    // The stem of velocity `v` whose three columns start at `left`.
    void add(int left, std::uint8_t v, ImU32 color) {
        const std::size_t k = v & 127;
        if (!dense_) {
            add_alone(left, k, color);
            return;
        }
        if (color != color_) {
            flush();
            color_ = color;
        }
        const int c = left - left_;
        if (c < 1 || c + 4 > static_cast<int>(masks_.size())) {
            add_alone(left, k, color);
            return;
        }
        // Stems sorted by start share their columns with their neighbours:
        // gathered while the column stays, written once it moves on.
        if (c == pending_) {
            pending_mid_ |= mid_[k];
            pending_side_ |= side_[k];
            return;
        }
        commit();
        pending_ = c;
        pending_mid_ = mid_[k];
        pending_side_ = side_[k];
    }

    void commit() {
        if (pending_ < 0) return;
        const int c = pending_;
        std::uint64_t* m = masks_.data() + c;
        const std::uint64_t side = pending_side_, mid = pending_mid_ | pending_side_;
        m[-1] |= side;
        m[0] |= mid;
        m[1] |= mid;
        m[2] |= mid;
        m[3] |= side;
        low_ = std::min(low_, c - 1);
        high_ = std::max(high_, c + 4);
        pending_ = -1;
    }

    // Past the lane's sides a stem is painted alone, after the runs of other
    // colours before it: within its own colour the union's order does not matter.
    void add_alone(int left, std::size_t k, ImU32 color) {
        const StemShape& q = shapes_[k];
        out_.put(PixelRect{left, q.top, left + 3, q.bottom}, color);
        out_.put(PixelRect{left - 1, q.band_top, left + 4, q.band_bottom}, color);
    }

    void flush() {
        commit();
        if (low_ >= high_) return;
        const auto end_column = static_cast<std::size_t>(high_);
        for (auto c = static_cast<std::size_t>(low_); c < end_column;) {
            std::size_t end = c + 1;
            while (end < end_column && masks_[end] == masks_[c]) ++end;
            for (std::uint64_t m = masks_[c]; m != 0;) {
                const int first = std::countr_zero(m);
                const int count = std::countr_one(m >> first);
                out_.put(PixelRect{left_ + static_cast<int>(c), origin_ + first, left_ + static_cast<int>(end),
                                   origin_ + first + count},
                         color_);
                m = first + count >= 64 ? 0 : m & (~std::uint64_t{0} << (first + count));
            }
            std::fill(masks_.begin() + static_cast<std::ptrdiff_t>(c), masks_.begin() + static_cast<std::ptrdiff_t>(end), 0);
            c = end;
        }
        low_ = std::numeric_limits<int>::max();
        high_ = std::numeric_limits<int>::min();
    }

private:
    // Rows [a, b) of the 64 from one above the lane's top, which hold every
    // stem and dot; anything beyond is cut off.
    static std::uint64_t row_bits(int a, int b) {
        a = std::clamp(a, 0, 64);
        b = std::clamp(b, 0, 64);
        if (a >= b) return 0;
        const std::uint64_t upto = b == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
        return upto & ~((std::uint64_t{1} << a) - 1);
    }

    RectWriter out_;
    int origin_;
    int left_;
    bool dense_;
    std::array<StemShape, 128> shapes_{};
    std::array<std::uint64_t, 128> mid_{}, side_{};
    ImU32 color_ = 0;
    int low_ = std::numeric_limits<int>::max(), high_ = std::numeric_limits<int>::min();
    int pending_ = -1;  // the column of the stems gathered, or none
    std::uint64_t pending_mid_ = 0, pending_side_ = 0;
    // Kept between frames: a dense clip's lane needs them every frame.
    static thread_local inline std::vector<std::uint64_t> masks_;
};

}  // namespace

// ---- 4. the window -----------------------------------------------------------------------

namespace {

struct Roll {
    float left = 0, top = 0, right = 0, bottom = 0;
    double s = 1.0;              // px per tick
    std::int64_t g = 240;        // grid step in ticks
    float scroll_y = 0;

    float row_top(std::uint8_t pitch) const { return top + static_cast<float>(127 - pitch) * 9.0f - scroll_y; }
    float note_left(const model::Note& n) const { return left + static_cast<float>(static_cast<double>(n.start) * s); }
    float note_right(const model::Note& n) const {
        const float l = note_left(n);
        return std::max(left + static_cast<float>(static_cast<double>(base::sat_add(n.start, n.length)) * s), l + 3.0f);
    }
};

// The last note under the point (stored notes, 3-px minimum width).
std::optional<std::uint32_t> hit_note(const Roll& roll, const std::vector<model::Note>& notes, ImVec2 p) {
    for (std::size_t j = notes.size(); j-- > 0;) {
        const float y = roll.row_top(notes[j].pitch);
        if (p.y >= y && p.y <= y + 9.0f && p.x >= roll.note_left(notes[j]) && p.x <= roll.note_right(notes[j]))
            return static_cast<std::uint32_t>(j);
    }
    return std::nullopt;
}

class Sender {
public:
    Sender(UiApp& app, std::uint64_t clip) : app_(app), clip_(clip) {}

    // Sends through the interface entry (failures reach the status line) and
    // maps the selection onto `wanted` in the clip's new order.
    void send(std::string_view name, Json args, const std::vector<model::Note>& wanted) {
        (void)run_ui_command(app_, name, std::move(args));
        follow(wanted);
    }

    void send_velocity(std::uint32_t index, std::int64_t velocity, const std::vector<model::Note>& wanted) {
        send_velocity_edit(app_, clip_, index, velocity);
        follow(wanted);
    }

private:
    void follow(const std::vector<model::Note>& wanted) {
        MidiEditorView& view = app_.midi_editor;
        const engine::SessionSnapshot snapshot = app_.engine.session();
        const std::vector<model::Note>* notes = clip_notes(*snapshot, clip_);
        if (!notes) {
            view.selection.clear();
            view.selection_notes.clear();
            return;
        }
        store_selection(view, remap_note_selection(wanted, *notes, true), *notes);
    }

    UiApp& app_;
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
        n.start = std::max<std::int64_t>(0, base::sat_add(n.start, ticks));
        n.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(base::sat_add(n.pitch, semitones), 0, 127));
    }
    return notes;
}

}  // namespace

void midi_editor_window(UiApp& app, UiRect r) {
    MidiEditorView& view = app.midi_editor;
    view.last_pass = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const Palette& palette = app.applied_theme == AppliedTheme::Light ? light_palette : dark_palette;

    // 2. Background and header.
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), palette.background);
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y0 + 22), palette.header);
    anchored_text(dl, 11.5f, ImVec2(r.x0 + 8, r.y0 + 11), palette.title, "MIDI EDITOR", Anchor::Left, heading_font());

    // 3. The clip.
    const std::optional<std::uint64_t> clip_id = selected_midi_clip(app);
    if (!clip_id) {
        anchored_text(dl, 13.0f, ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f), palette.weak,
                      "Select a MIDI clip (or a MIDI track) to edit its notes.", Anchor::Centre);
        return;
    }
    const std::uint64_t id = *clip_id;
    engine::SessionSnapshot snapshot = app.engine.session();
    auto found = snapshot->find_clip(id);
    if (!found || !std::holds_alternative<model::MidiContent>(found->clip->content)) return;
    follow_notes(view, id, std::get<model::MidiContent>(found->clip->content).sequence.notes);
    Sender sender(app, id);

    // 4. Info line.
    {
        const auto& notes = std::get<model::MidiContent>(found->clip->content).sequence.notes;
        const std::string info = fmt::format(
            "{} \u00B7 {} notes \u00B7 {} selected \u00B7 click: add \u00B7 drag: move/select \u00B7 arrows: move "
            "\u00B7 Delete: remove",
            found->clip->name, notes.size(), view.selection.size());
        anchored_text(dl, 11.0f, ImVec2(r.x0 + 110, r.y0 + 11), palette.weak, info, Anchor::Left);
    }

    // 5. Buttons, right to left; the last clicked in this order wins.
    {
        struct Button {
            const char* label;
            const char* command;
            Json args;
        };
        const Button buttons[] = {
            {"Legato", "event.change_duration", Json{{"legato", 0}}},
            {"Vel \u221210", "event.change_velocity", Json{{"add", -10}}},
            {"Vel +10", "event.change_velocity", Json{{"add", 10}}},
            {"Quantize", "event.quantize", Json{{"grid", "1/16"}, {"strength", 100}}},
        };
        const ImGuiStyle& style = ImGui::GetStyle();
        float x = r.x1 - 6;
        const float centre = r.y0 + 11;
        const Button* pending = nullptr;
        ImGui::PushID(static_cast<int>(id));
        for (const Button& b : buttons) {
            const ImVec2 text = ImGui::CalcTextSize(b.label);
            x -= text.x + style.FramePadding.x * 2;
            ImGui::SetCursorScreenPos(ImVec2(x, centre - text.y * 0.5f));
            if (ImGui::SmallButton(b.label)) pending = &b;
            if (std::string_view(b.label) == "Quantize" && ImGui::IsItemHovered())
                ImGui::SetTooltip("Quantize to the grid");
            x -= 4;
        }
        ImGui::PopID();
        if (pending) {
            Json args = pending->args;
            args["clips"] = Json::array({id});
            sender.send(pending->command, std::move(args), view.selection_notes);
            snapshot = app.engine.session();
            found = snapshot->find_clip(id);
            if (!found || !std::holds_alternative<model::MidiContent>(found->clip->content)) return;
        }
    }
    const model::Session& s = *snapshot;
    const model::Clip& clip = *found->clip;
    const std::vector<model::Note>& notes = std::get<model::MidiContent>(clip.content).sequence.notes;

    // 6. Geometry.
    Roll roll;
    roll.left = r.x0 + 48;
    roll.top = r.y0 + 22;
    roll.right = r.x1 - 4;
    roll.bottom = r.y1 - 68;
    const std::int64_t length = clip_ticks(s, clip).second;
    roll.g = midi_grid_ticks(s);
    roll.s = static_cast<double>(roll.right - roll.left) / static_cast<double>(length);
    const model::Track* track = s.track_by_id(found->track);
    const model::Rgb color = track ? track->color : missing_track_color;
    const float h = roll.bottom - roll.top;
    const int visible_rows = static_cast<int>(std::floor(h / 9.0f));

    // The hit areas first: the roll's hover decides the wheel and the keys.
    ImGui::PushID(static_cast<int>(id));
    ImGui::SetCursorScreenPos(ImVec2(roll.left, roll.top));
    ImGui::InvisibleButton(fmt::format("roll{}", id).c_str(),
                           ImVec2(std::max(roll.right - roll.left, 1.0f), std::max(h, 1.0f)));
    const bool roll_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool roll_active = ImGui::IsItemActive();
    const bool roll_released = ImGui::IsItemDeactivated();
    const float lane_top = r.y1 - 64, lane_bottom = r.y1 - 2;
    ImGui::SetCursorScreenPos(ImVec2(roll.left, lane_top));
    ImGui::InvisibleButton(fmt::format("vel{}", id).c_str(),
                           ImVec2(std::max(roll.right - roll.left, 1.0f), lane_bottom - lane_top));
    const bool lane_pressed = ImGui::IsItemActivated();
    const bool lane_dragged = ImGui::IsItemActive() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    ImGui::PopID();

    // 7. Vertical scroll.
    if (view.scroll_clip != id) {
        int lo = 48, hi = 72;
        if (!notes.empty()) {
            const auto [min, max] = std::minmax_element(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
                return a.pitch < b.pitch;
            });
            lo = min->pitch;
            hi = max->pitch;
        }
        view.scroll_y = static_cast<float>((127 - (lo + hi) / 2 - visible_rows / 2) * 9);
        view.scroll_clip = id;
    }
    if (roll_hovered) view.scroll_y -= io.MouseWheel * 27.0f;
    view.scroll_y = std::clamp(view.scroll_y, 0.0f, std::max(1152.0f - h, 0.0f));
    roll.scroll_y = view.scroll_y;

    std::vector<std::uint8_t> in_selection(notes.size(), 0);
    for (const std::uint32_t i : view.selection)
        if (i < notes.size()) in_selection[i] = true;

    // 8. Rows and keys.
    dl->PushClipRect(ImVec2(r.x0, roll.top), ImVec2(roll.right, roll.bottom), true);
    const int first = static_cast<int>(std::floor(view.scroll_y / 9.0f));
    for (int row = 0; row <= visible_rows + 1; ++row) {
        const int p = 127 - first - row;
        const float y = roll.top + static_cast<float>(first + row) * 9.0f - view.scroll_y;
        const bool black = black_keys[static_cast<std::size_t>(((p % 12) + 12) % 12)];
        dl->AddRectFilled(ImVec2(roll.left, y), ImVec2(roll.right, y + 9), black ? black_row : white_row);
        dl->AddRectFilled(ImVec2(r.x0, y), ImVec2(r.x0 + 46, y + 8), black ? black_key : white_key, 1.0f);
        if (p >= 0 && p <= 127 && p % 12 == 0) {
            anchored_text(dl, 8.0f, ImVec2(r.x0 + 43, y + 4), octave_label, fmt::format("C{}", p / 12 - 2), Anchor::Right);
            dl->AddLine(ImVec2(roll.left, y + 9), ImVec2(roll.right, y + 9), c_line, 1.0f);
        }
    }

    // 9. Grid lines; when the steps are too close only the bars.
    const double step_px = roll.s * static_cast<double>(roll.g);
    const std::int64_t every = step_px > 4.0 ? roll.g : std::lcm(roll.g, std::int64_t{3840});
    for (std::int64_t t = 0; t <= length; t += every) {
        const float x = roll.left + static_cast<float>(static_cast<double>(t) * roll.s);
        dl->AddLine(ImVec2(x, roll.top), ImVec2(x, roll.bottom), t % 3840 == 0 ? bar_line : grid_line, 1.0f);
        if (t > length - every) break;
    }

    // 10. Notes, with the drag's preview.
    const bool drag_in_selection = view.drag_note < notes.size() && in_selection[view.drag_note];
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // The fill of each velocity: the track colour scaled by 0.45 + 0.55 × velocity / 127.
    std::array<ImU32, 128> fills{};
    for (std::size_t v = 0; v < fills.size(); ++v) {
        const double k = 0.45 + 0.55 * static_cast<double>(v) / 127.0;
        const auto channel = [&](std::uint8_t c) { return static_cast<int>(std::clamp(static_cast<double>(c) * k, 0.0, 255.0)); };
        fills[v] = IM_COL32(channel(color[0]), channel(color[1]), channel(color[2]), 255);
    }
    {
        std::array<float, 128> row_y{};
        for (std::size_t p = 0; p < row_y.size(); ++p) row_y[p] = roll.row_top(static_cast<std::uint8_t>(p));
        const bool dragging = view.drag_kind != NoteDrag::Idle;
        RectWriter out(dl, uv);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const model::Note* n = &notes[i];
            model::Note moved;
            if (dragging && view.drag_kind == NoteDrag::Resize && i == view.drag_note) {
                moved = *n;
                moved.length = std::max({base::sat_add(n->length, view.drag_ticks), std::min(n->length, roll.g), std::int64_t{1}});
                n = &moved;
            } else if (dragging && view.drag_kind == NoteDrag::Move &&
                       (i == view.drag_note || (drag_in_selection && in_selection[i]))) {
                moved = *n;
                moved.start = std::max<std::int64_t>(base::sat_add(n->start, view.drag_ticks), 0);
                moved.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n->pitch + view.drag_semitones, 0, 127));
                n = &moved;
            }
            const float y = row_y[n->pitch & 127];
            if (y + 9.0f < roll.top || y > roll.bottom) continue;  // outside the clip rectangle
            const float left = roll.note_left(*n);
            const float right = roll.note_right(*n);
            if (right < roll.left || left > roll.right) continue;
            // A note running on past the roll ends a little beyond it, under the clip.
            PixelRect box{pixel(left), pixel(y + 1), 0, 0};
            box.x1 = std::max(pixel(std::min(right, roll.right + 8.0f)), box.x0 + 3);
            box.y1 = box.y0 + 7;
            note_shape(out, box, in_selection[i] ? selected : fills[n->velocity & 127], note_outline);
        }
    }
    dl->PopClipRect();

    // 11. Roll input. A drag whose release this window never saw (hidden
    // mid-drag) is dropped rather than sent with the next click.
    const ImVec2 pointer = io.MousePos;
    if (!roll_active && !roll_released) {
        view.drag_kind = NoteDrag::Idle;
        view.marquee_active = false;
        view.drag_ticks = view.drag_semitones = 0;
    }
    if (roll_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && view.drag_kind == NoteDrag::Idle &&
        !view.marquee_active) {
        const ImVec2 p = io.MouseClickedPos[ImGuiMouseButton_Left];
        if (const auto j = hit_note(roll, notes, p)) {
            view.drag_kind = p.x > roll.note_right(notes[*j]) - 5.0f ? NoteDrag::Resize : NoteDrag::Move;
            if (!in_selection[*j]) store_selection(view, {*j}, notes);
            view.drag_note = *j;
            view.drag_origin = UiPoint{p.x, p.y};
            view.drag_ticks = view.drag_semitones = 0;
        } else {
            view.marquee_active = true;
            view.marquee_origin = UiPoint{p.x, p.y};
        }
    }
    const bool was_dragging = view.drag_kind != NoteDrag::Idle || view.marquee_active;
    if (roll_active && view.drag_kind != NoteDrag::Idle && mouse_known()) {
        const double dx = (pointer.x - view.drag_origin.x) / roll.s / static_cast<double>(roll.g);
        view.drag_ticks = static_cast<std::int64_t>(round_half_away(dx)) * roll.g;
        view.drag_semitones = -static_cast<std::int64_t>(round_half_away((pointer.y - view.drag_origin.y) / 9.0));
    }
    if (view.marquee_active && mouse_known()) {
        const ImVec2 a(std::min(view.marquee_origin.x, pointer.x), std::min(view.marquee_origin.y, pointer.y));
        const ImVec2 b(std::max(view.marquee_origin.x, pointer.x), std::max(view.marquee_origin.y, pointer.y));
        dl->AddRectFilled(a, b, marquee_fill);
        dl->AddRect(a, b, marquee_line, 0.0f, 0, 1.0f);
        if (roll_released) {
            std::vector<std::uint32_t> chosen;
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const float y = roll.row_top(notes[i].pitch);
                const float l = roll.note_left(notes[i]);
                const float rr = roll.left + static_cast<float>(static_cast<double>(base::sat_add(notes[i].start, notes[i].length)) * roll.s);
                if (y <= b.y && y + 9.0f >= a.y && l <= b.x && rr >= a.x) chosen.push_back(static_cast<std::uint32_t>(i));
            }
            store_selection(view, std::move(chosen), notes);
            view.marquee_active = false;
        }
    }
    if (roll_released && view.drag_kind != NoteDrag::Idle) {
        const NoteDrag was = std::exchange(view.drag_kind, NoteDrag::Idle);
        if (was == NoteDrag::Resize && view.drag_note < notes.size()) {
            const std::int64_t new_length = std::max<std::int64_t>(base::sat_add(notes[view.drag_note].length, view.drag_ticks), 1);
            sender.send("midi.note_edit", Json{{"clip", id}, {"index", view.drag_note}, {"length_ticks", new_length}},
                        view.selection_notes);
        } else if (was == NoteDrag::Move && (view.drag_ticks != 0 || view.drag_semitones != 0)) {
            sender.send("midi.notes_move",
                        Json{{"clip", id}, {"indices", index_list(view.selection)}, {"ticks", view.drag_ticks},
                             {"semitones", view.drag_semitones}},
                        {});
        }
        view.drag_ticks = view.drag_semitones = 0;
    } else if (roll_released && !was_dragging && mouse_known() &&
               pointer.x >= roll.left && pointer.x <= roll.right && pointer.y >= roll.top && pointer.y <= roll.bottom) {
        // A click: press and release without a drag.
        if (const auto j = hit_note(roll, notes, pointer)) {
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
            const auto pitch = std::clamp<std::int64_t>(
                127 - static_cast<std::int64_t>(std::floor((pointer.y - roll.top + view.scroll_y) / 9.0f)), 0, 127);
            const auto t = static_cast<std::int64_t>(static_cast<double>(pointer.x - roll.left) / roll.s);
            const std::int64_t start = std::max<std::int64_t>(t - t % roll.g, 0);
            sender.send("midi.note_add",
                        Json{{"clip", id}, {"pitch", pitch}, {"start_ticks", start}, {"length_ticks", roll.g},
                             {"velocity", 100}},
                        view.selection_notes);
        }
    }

    // 12. Keyboard.
    {
        const engine::SessionSnapshot now = app.engine.session();
        const std::vector<model::Note>* current = clip_notes(*now, id);
        if (roll_hovered && !io.WantTextInput && current) {
            // The platform's command modifier: Cmd on macOS, Ctrl elsewhere.
            const bool command = platform_is_macos ? io.KeySuper : io.KeyCtrl;
            if (command && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false)) {
                std::vector<std::uint32_t> all(current->size());
                std::iota(all.begin(), all.end(), 0u);
                store_selection(view, std::move(all), *current);
            }
            const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); };
            const bool right = pressed(ImGuiKey_RightArrow), left = pressed(ImGuiKey_LeftArrow);
            const bool up = pressed(ImGuiKey_UpArrow), down = pressed(ImGuiKey_DownArrow);
            if ((right || left || up || down) && !view.selection.empty()) {
                const std::int64_t ticks = right ? roll.g : left ? -roll.g : 0;
                const std::int64_t semitones = (up ? 1 : down ? -1 : 0) * (io.KeyShift ? 12 : 1);
                sender.send("midi.notes_move",
                            Json{{"clip", id}, {"indices", index_list(view.selection)}, {"ticks", ticks},
                                 {"semitones", semitones}},
                            moved_notes(view.selection_notes, ticks, semitones));
            }
        }
        if (!view.selection.empty() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
                                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false))) {
            sender.send("midi.note_delete", Json{{"clip", id}, {"indices", index_list(view.selection)}}, {});
        }
    }

    // 13. Velocity lane, from the stored notes.
    const engine::SessionSnapshot lane_snapshot = app.engine.session();
    const std::vector<model::Note>* lane_notes = clip_notes(*lane_snapshot, id);
    if (!lane_notes) return;
    std::vector<std::uint8_t> lane_selected(lane_notes->size(), 0);
    for (const std::uint32_t i : view.selection)
        if (i < lane_notes->size()) lane_selected[i] = true;
    dl->AddRectFilled(ImVec2(roll.left, lane_top), ImVec2(roll.right, lane_bottom), lane_fill);
    anchored_text(dl, 10.0f, ImVec2(r.x0 + 6, (lane_top + lane_bottom) * 0.5f), palette.weak, "Velocity", Anchor::Left);
    const float base_y = lane_bottom - 2;
    const float lane_h = (lane_bottom - lane_top) - 4;
    const ImU32 track_color = IM_COL32(color[0], color[1], color[2], 255);
    {
        const PixelRect lane{pixel(roll.left), pixel(lane_top), pixel(roll.right), pixel(lane_bottom)};
        std::array<StemShape, 128> shapes{};
        for (std::size_t v = 0; v < shapes.size(); ++v)
            shapes[v] = stem_shape(base_y - static_cast<float>(v) * lane_h / 127.0f, pixel(base_y));
        const bool dense = lane_notes->size() * 2 > static_cast<std::size_t>(std::max(lane.x1 - lane.x0, 0));
        LanePainter painter(dl, uv, lane, shapes, dense);
        for (std::size_t i = 0; i < lane_notes->size(); ++i) {
            const model::Note& n = (*lane_notes)[i];
            painter.add(pixel(roll.note_left(n) + 1 - 1.5f), n.velocity, lane_selected[i] ? selected : track_color);
        }
    }

    // 14. Velocity input: the nearest note start within 8 px.
    if ((lane_pressed || lane_dragged) && mouse_known() && !lane_notes->empty()) {
        std::size_t best = 0;
        double best_key = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < lane_notes->size(); ++i) {
            const double key = std::floor(std::abs(roll.note_left((*lane_notes)[i]) - pointer.x) * 10.0f);
            if (key < best_key) {
                best_key = key;
                best = i;
            }
        }
        if (std::abs(roll.note_left((*lane_notes)[best]) - pointer.x) < 8.0f) {
            const auto velocity = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(round_half_away((base_y - pointer.y) / lane_h * 127.0)), 1, 127);
            sender.send_velocity(static_cast<std::uint32_t>(best), velocity, view.selection_notes);
        }
    }
}

}  // namespace wavelark::desktop_ui
