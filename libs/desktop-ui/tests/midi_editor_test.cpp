// The MIDI editor and the notation view, headless: whole ImGui frames with
// anti-aliasing off, so every shape's vertices sit exactly where it was
// drawn. The editor is drawn with its frame, its state and a sink that
// records what it sends and runs it on an engine.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::test {
namespace {

constexpr std::uint64_t clip_a = 50;
constexpr std::uint64_t clip_b = 51;
constexpr model::Rgb track_rgb{200, 100, 40};

model::Note nt(std::uint8_t pitch, std::int64_t start, std::int64_t length = 240, std::uint8_t velocity = 100) {
    model::Note n;
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    return n;
}

// A MIDI track holding clip 50 (one 4/4 bar) and clip 51 after it; clip 50 selected.
model::Session editor_session(std::vector<model::Note> notes, std::int64_t length = 96000) {
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    s.track_mut(track)->color = track_rgb;
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    content.sequence.sort();
    auto& clips = s.track_mut(track)->active()->clips;
    clips.push_back(model::Clip::make(clip_a, "Riff", 0, length, content));
    model::MidiContent other;
    other.sequence.notes = {nt(40, 0), nt(41, 240)};
    clips.push_back(model::Clip::make(clip_b, "Other", length, 96000, other));
    s.next_id = 100;
    s.edit.selected_clips = {clip_a};
    return s;
}

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x0 > x1; }
};

constexpr ImU32 hex(std::uint32_t v, std::uint32_t a = 255) {
    return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, a);
}

// Every draw list of a frame, vertices and colours.
struct Frame {
    std::vector<ImDrawVert> verts;

    explicit Frame(ImDrawData* data) {
        for (int i = 0; data && i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) verts.push_back(v);
    }
    // Runs of consecutive vertices of one colour: one per shape, unless
    // shapes of the same colour follow each other.
    std::vector<Box> runs(ImU32 col) const {
        std::vector<Box> out;
        bool in = false;
        for (const ImDrawVert& v : verts) {
            if (v.col != col) {
                in = false;
                continue;
            }
            if (!in) out.emplace_back();
            in = true;
            Box& b = out.back();
            b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
            b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
        }
        return out;
    }
    std::size_t count(ImU32 col) const {
        return static_cast<std::size_t>(std::count_if(verts.begin(), verts.end(), [&](const ImDrawVert& v) { return v.col == col; }));
    }
    bool has(ImU32 col, float x, float y) const {
        return std::any_of(verts.begin(), verts.end(), [&](const ImDrawVert& v) {
            return v.col == col && std::abs(v.pos.x - x) < 0.01f && std::abs(v.pos.y - y) < 0.01f;
        });
    }
    std::size_t count_at_y(ImU32 col, float y) const {
        return static_cast<std::size_t>(std::count_if(verts.begin(), verts.end(), [&](const ImDrawVert& v) {
            return v.col == col && std::abs(v.pos.y - y) < 0.01f;
        }));
    }
};

void expect_box(const Box& b, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(b.x0, x0, 0.01f);
    EXPECT_NEAR(b.y0, y0, 0.01f);
    EXPECT_NEAR(b.x1, x1, 0.01f);
    EXPECT_NEAR(b.y1, y1, 0.01f);
}

int pixel_of(float v) { return static_cast<int>(std::lround(v)); }

// The editor in a borderless window filling the display; R = (0, 0)–(852, 400):
// the roll is 800 px wide from x 48, rows from y 22, the lane from y 336.
class MidiEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedFill = false;
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        ImGuiIO& io = ImGui::GetIO();
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    void open(model::Session s) {
        sink = std::make_unique<EngineSink>(std::move(s), test_rows);
        view = MidiEditorView{};
    }
    FrameContext context() const {
        FrameContext f{sink->session(), ui, input, *sink};
        f.toolkit = ImGui::GetCurrentContext();
        f.light = light;
        return f;
    }

    Frame frame() {
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 1000));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        draw_midi_editor(context(), view, *sink, area);
        ImGui::End();
        Frame f(gui.end_frame());
        // Keys count as pressed in one frame only.
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown) down = false;
        return f;
    }
    // The "Score Editor" window, 900 × 340, with the notation view.
    Frame score_editor_frame() {
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 340));
        ImGui::Begin("Score Editor");
        draw_score_editor(context(), *sink);
        ImGui::End();
        return Frame(gui.end_frame());
    }
    void mouse(float x, float y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
    }
    // Hover, press, release at one point.
    void click(float x, float y, bool shift = false) {
        ImGui::GetIO().KeyShift = shift;
        mouse(x, y, false);
        frame();
        mouse(x, y, true);
        frame();
        mouse(x, y, false);
        frame();
        ImGui::GetIO().KeyShift = false;
    }
    // Press at `from`, move in steps to `to`, release there.
    void drag(ImVec2 from, ImVec2 to) {
        mouse(from.x, from.y, false);
        frame();
        mouse(from.x, from.y, true);
        frame();
        for (int i = 1; i <= 4; ++i) {
            const float k = static_cast<float>(i) / 4.0f;
            mouse(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k, true);
            frame();
        }
        mouse(to.x, to.y, false);
        frame();
    }
    void key(ImGuiKey k, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeysDown[k] = true;
        frame();
        io.KeyShift = false;
    }
    const std::vector<model::Note>& notes(std::uint64_t clip = clip_a) const {
        return std::get<model::MidiContent>(sink->session()->find_clip(clip)->clip->content).sequence.notes;
    }
    // The last command the editor sent, and how many it sent.
    const RecordingSink::Sent& last() const { return sink->sent.back(); }
    std::size_t sent() const { return sink->sent.size(); }
    // The roll's geometry for the clip of one bar: px per tick and the row top.
    float tick_x(std::int64_t t) const { return 48.0f + static_cast<float>(t) * 800.0f / 3840.0f; }
    float row_top(std::uint8_t pitch) const { return 22.0f + (127 - pitch) * 9.0f - view.scroll_y; }

    ImGuiHeadless gui;
    std::unique_ptr<EngineSink> sink;
    UiState ui;
    FrameInput input;
    bool light = false;
    MidiEditorView view;
    UiRect area{0, 0, 852, 400};
};

TEST_F(MidiEditor, SelectedClipRules) {
    model::Session s = editor_session({});
    const auto audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    s.track_mut(audio)->active()->clips.push_back(model::Clip::make(60, "Take", 0, 48000, model::AudioContent{1, 0}));
    const std::uint64_t keys = s.tracks[0].id;
    struct Case {
        std::vector<std::uint64_t> clips;
        std::vector<std::uint64_t> tracks;
        model::Range selection;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {{60, clip_b}, {}, {}, clip_b},             // the audio clip is passed over
        {{999}, {}, {}, std::nullopt},               // no track holds it, nothing else selected
        {{}, {keys}, {100000, 100000}, clip_b},      // the selection start inside clip 51
        {{}, {keys}, {90000, 200000}, clip_a},       // overlapping clip 50 first
        {{}, {keys}, {500000, 600000}, clip_a},      // outside every clip: the first clip
        {{}, {audio}, {0, 10}, std::nullopt},        // an audio track never counts
    };
    for (const Case& c : cases) {
        model::Session copy = s;
        copy.edit.selected_clips = c.clips;
        copy.edit.selected_tracks = c.tracks;
        copy.edit.selection = c.selection;
        open(std::move(copy));
        EXPECT_EQ(selected_midi_clip(*sink->session()), c.expected);
    }
}

TEST_F(MidiEditor, PlaceholderInBothThemes) {
    model::Session s = editor_session({});
    s.edit.selected_clips.clear();
    open(std::move(s));
    frame();
    Frame f = frame();
    expect_box(f.runs(hex(0x232323)).at(0), 0, 0, 852, 400);
    expect_box(f.runs(hex(0x1D1D1D)).at(0), 0, 0, 852, 22);
    const Box title = f.runs(hex(0xA0A0A0)).at(0);
    EXPECT_GE(title.x0, 8.0f);
    EXPECT_LT(title.x0, 10.0f);
    const Box hint = f.runs(hex(0x8A8A8A)).at(0);
    EXPECT_NEAR((hint.x0 + hint.x1) / 2, 426.0f, 2.0f);
    EXPECT_NEAR((hint.y0 + hint.y1) / 2, 200.0f, 3.0f);
    EXPECT_EQ(f.count(hex(0x1C1C1E)), 0u) << "no velocity lane";

    light = true;
    Frame light = frame();
    expect_box(light.runs(hex(0xF8F9FB)).at(0), 0, 0, 852, 400);
    expect_box(light.runs(hex(0xFFFFFF)).at(0), 0, 0, 852, 22);
    EXPECT_FALSE(light.runs(hex(0x2D2F35)).empty());
    EXPECT_FALSE(light.runs(hex(0x5F626A)).empty());
}

TEST_F(MidiEditor, GeometryScrollNotesAndGrid) {
    open(editor_session({nt(60, 0, 480, 100), nt(64, 960, 960, 127)}));
    frame();
    // Pitches 60..64 centre on 62: (127 − 62 − 34 div 2) × 9 with 34 visible rows.
    EXPECT_FLOAT_EQ(view.scroll_y, (127 - 62 - 17) * 9.0f);
    Frame f = frame();

    // The first note: velocity 100 scales the track colour by 0.45 + 0.55 × 100/127.
    const double k = 0.45 + 0.55 * 100.0 / 127.0;
    const ImU32 fill = IM_COL32(static_cast<int>(200 * k), static_cast<int>(100 * k), static_cast<int>(40 * k), 255);
    // The outline covers the note's rectangle, the fill lies 1 px inside it.
    const auto boxes = f.runs(fill);
    ASSERT_EQ(boxes.size(), 1u);
    expect_box(boxes[0], tick_x(0) + 1, row_top(60) + 2, tick_x(480) - 1, row_top(60) + 7);
    const auto outlines = f.runs(IM_COL32(0, 0, 0, 255));
    ASSERT_FALSE(outlines.empty());
    expect_box(outlines[0], tick_x(0), row_top(60) + 1, tick_x(480), row_top(60) + 8);
    // Radius 2 on the pixel grid leaves out just the corner pixels: the
    // outline is a band one row in from the top and one a column in.
    EXPECT_TRUE(f.has(IM_COL32(0, 0, 0, 255), tick_x(0), row_top(60) + 2));
    EXPECT_TRUE(f.has(IM_COL32(0, 0, 0, 255), tick_x(0) + 1, row_top(60) + 1));
    EXPECT_FALSE(f.has(IM_COL32(0, 0, 0, 255), tick_x(0), row_top(60) + 1));
    // Velocity 127 is the track colour itself, shared with the lane's stems.
    EXPECT_FALSE(f.runs(IM_COL32(200, 100, 40, 255)).empty());

    // 1/16 grid on one bar: s × g = 50 px, so 17 lines: two bar lines, 15 grid lines.
    EXPECT_EQ(f.count(hex(0x505056)), 2u * 4);
    EXPECT_EQ(f.count(hex(0x323236)), 15u * 4);
    // The lane: base 396, height 58; the stem of velocity 100 reaches 396 − 100 × 58 / 127.
    expect_box(f.runs(hex(0x1C1C1E)).at(0), 48, 336, 848, 398);
    // On the pixel grid: the stem's three columns from 248 (its centre 249
    // less 1.5, rounded) run from two rows above the tip's row 338 to the
    // base; the dot's band, two columns wider, covers rows 337..339.
    EXPECT_TRUE(f.has(IM_COL32(200, 100, 40, 255), 248.0f, 336.0f));
    EXPECT_TRUE(f.has(IM_COL32(200, 100, 40, 255), 251.0f, 396.0f));
    EXPECT_TRUE(f.has(IM_COL32(200, 100, 40, 255), 247.0f, 337.0f));
    EXPECT_TRUE(f.has(IM_COL32(200, 100, 40, 255), 252.0f, 340.0f));

    // A row of C carries its octave line; C3 is pitch 60.
    EXPECT_GT(f.count(hex(0x404044)), 0u);

    // A clip of 100 bars: s × g = 0.5 px, only the 101 bar lines.
    open(editor_session({nt(60, 0)}, 96000 * 100));
    Frame long_clip = frame();
    EXPECT_EQ(long_clip.count(hex(0x505056)), 101u * 4);
    EXPECT_EQ(long_clip.count(hex(0x323236)), 0u);

    // An empty clip centres on 48..72.
    open(editor_session({}));
    frame();
    EXPECT_FLOAT_EQ(view.scroll_y, (127 - 60 - 17) * 9.0f);
}

// A lane with more stems than columns is painted as each colour run's
// union; the pixels must be those of painting every stem in list order.
TEST_F(MidiEditor, DenseLaneShowsEveryStem) {
    std::vector<model::Note> many;
    for (int i = 0; i < 1900; ++i)
        many.push_back(nt(60, 2 * i, 120, static_cast<std::uint8_t>(1 + (i * 37) % 127)));
    // Tall stems at the lane's right end, then past the clip's end a
    // selected one painted over them.
    many.push_back(nt(60, 3836, 120, 127));
    many.push_back(nt(60, 3840, 120, 127));
    many.push_back(nt(61, 3846, 120, 127));
    many.push_back(nt(62, 5000, 120, 90));
    open(editor_session(many));
    view.selection = {950, 1902};
    view.selection_clip = clip_a;
    view.selection_notes = {notes()[950], notes()[1902]};
    frame();
    Frame f = frame();

    constexpr int width = 1100, top = 330, height = 75;
    const ImU32 track = IM_COL32(200, 100, 40, 255), white = IM_COL32(255, 255, 255, 255);
    using Pixels = std::vector<ImU32>;
    const auto fill = [&](Pixels& px, int x0, int y0, int x1, int y1, ImU32 col) {
        for (int y = std::max(y0, top); y < std::min(y1, top + height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) px[static_cast<std::size_t>((y - top) * width + x)] = col;
    };
    // What was drawn: the rectangles of the stems' colours in the lane, in order.
    Pixels drawn(static_cast<std::size_t>(width * height), 0);
    for (std::size_t i = 0; i + 3 < f.verts.size(); ++i) {
        const ImDrawVert* v = &f.verts[i];
        if ((v->col != track && v->col != white) || v->pos.y < 333.0f || v[3].col != v->col) continue;
        fill(drawn, pixel_of(v[0].pos.x), pixel_of(v[0].pos.y), pixel_of(v[2].pos.x), pixel_of(v[2].pos.y), v->col);
        i += 3;
    }
    // Every stem by itself: centre 1 px right of the note's start, tip at
    // base − velocity × 58 / 127, base 396.
    Pixels expected(static_cast<std::size_t>(width * height), 0);
    for (std::size_t i = 0; i < notes().size(); ++i) {
        const model::Note& n = notes()[i];
        const ImU32 col = i == 950 || i == 1902 ? white : track;
        const int left = static_cast<int>(std::floor(tick_x(n.start) + 1 - 1.5f + 0.5f));
        const int row = static_cast<int>(std::floor(396.0f - static_cast<float>(n.velocity) * 58.0f / 127.0f));
        fill(expected, left, row - 2, left + 3, std::max(row + 3, 396), col);
        fill(expected, left - 1, row - 1, left + 4, row + 2, col);
    }
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), white), std::count(expected.begin(), expected.end(), white));
    EXPECT_TRUE(drawn == expected);
    // The union is far fewer rectangles than two a stem.
    EXPECT_LT(f.count(track), 1900u * 4);
}

TEST_F(MidiEditor, GridSteps) {
    const std::pair<model::GridValue, std::int64_t> cases[] = {
        {model::GridValue::note(model::NoteValue::Bar, false, false), 3840},
        {model::GridValue::note(model::NoteValue::Quarter, true, false), 1440},
        {model::GridValue::note(model::NoteValue::Eighth, false, true), 320},
        {model::GridValue::note(model::NoteValue::Quarter, true, true), 960},
        {model::GridValue::note(model::NoteValue::SixtyFourth, false, false), 60},
        {model::GridValue::seconds(1.0), 240},
    };
    for (const auto& [grid, ticks] : cases) {
        model::Session s;
        s.edit.grid = grid;
        EXPECT_EQ(midi_grid_ticks(s), ticks);
    }
}

TEST_F(MidiEditor, ClickAddsAndSelects) {
    model::Session s = editor_session({nt(60, 0, 480)});
    s.edit.grid = model::GridValue::note(model::NoteValue::Quarter, false, false);
    open(std::move(s));
    frame();
    // A third into the second quarter, on the row of 64.
    click(tick_x(960 + 320), row_top(64) + 4);
    EXPECT_EQ(last().name, "midi.note_add");
    EXPECT_EQ(last().args, (Json{{"clip", clip_a}, {"pitch", 64}, {"start_ticks", 960}, {"length_ticks", 960},
                                 {"velocity", 100}}));
    ASSERT_EQ(notes().size(), 2u);

    // Clicking a note selects it; Shift adds; a plain click makes it the only one.
    click(tick_x(100), row_top(60) + 4);
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{0}));
    click(tick_x(1000), row_top(64) + 4, true);
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{0, 1}));
    click(tick_x(1000), row_top(64) + 4, true);
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{0, 1}));
    click(tick_x(1000), row_top(64) + 4);
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(sent(), 1u) << "selecting sends nothing";
}

TEST_F(MidiEditor, MoveAndResizeDrags) {
    open(editor_session({nt(60, 0, 480), nt(62, 960, 480), nt(64, 1920, 480)}));
    frame();
    ImGui::GetIO().KeyCtrl = true;
    mouse(400, 150, false);
    ImGui::GetIO().KeysDown[ImGuiKey_A] = true;
    frame();
    ImGui::GetIO().KeyCtrl = false;
    ASSERT_EQ(view.selection, (std::vector<std::uint32_t>{0, 1, 2}));

    // Dragging one of three selected notes up 20 px moves all three by 2.
    const float y = row_top(62) + 4;
    drag(ImVec2(tick_x(1000), y), ImVec2(tick_x(1000), y - 20));
    EXPECT_EQ(last().name, "midi.notes_move");
    EXPECT_EQ(last().args, (Json{{"clip", clip_a}, {"indices", {0, 1, 2}}, {"ticks", 0}, {"semitones", 2}}));
    EXPECT_TRUE(view.selection.empty());
    EXPECT_EQ(notes()[0].pitch, 62);

    // A drag that comes back to where it began sends nothing.
    const std::size_t before = sent();
    const float y2 = row_top(64) + 4;
    mouse(tick_x(1000), y2, false);
    frame();
    mouse(tick_x(1000), y2, true);
    frame();
    mouse(tick_x(1000), y2 - 30, true);
    frame();
    mouse(tick_x(1000), y2, true);
    frame();
    EXPECT_EQ(view.drag_kind, NoteDrag::Move);
    mouse(tick_x(1000), y2, false);
    frame();
    EXPECT_EQ(sent(), before);

    // A resize from the last 5 px dragged far left: preview at least
    // min(length, g), and the command sets 1 tick.
    const float right = tick_x(480);
    const float yr = row_top(62) + 4;
    mouse(right - 2, yr, false);
    frame();
    mouse(right - 2, yr, true);
    frame();
    mouse(right - 200, yr, true);
    frame();
    Frame preview = frame();
    EXPECT_EQ(view.drag_kind, NoteDrag::Resize);
    const auto white = preview.runs(hex(0xFFFFFF));
    const auto shown = std::find_if(white.begin(), white.end(), [&](const Box& b) {
        return std::abs(b.y0 - (row_top(62) + 2)) < 0.01f;
    });
    ASSERT_NE(shown, white.end());
    EXPECT_NEAR(shown->x1 - shown->x0 + 2, 240.0f * 800.0f / 3840.0f, 0.01f);
    mouse(right - 200, yr, false);
    frame();
    EXPECT_EQ(last().name, "midi.note_edit");
    EXPECT_EQ(last().args, (Json{{"clip", clip_a}, {"index", 0}, {"length_ticks", 1}}));
}

TEST_F(MidiEditor, DragReleasedWhileHiddenSendsNothing) {
    open(editor_session({nt(60, 0, 480)}));
    frame();
    const float y = row_top(60) + 4;
    mouse(tick_x(100), y, true);
    frame();
    mouse(tick_x(100), y - 30, true);
    frame();
    frame();
    ASSERT_EQ(view.drag_kind, NoteDrag::Move);
    // The panel is hidden while the button goes up.
    mouse(tick_x(100), y - 30, false);
    gui.frame([] {});
    gui.frame([] {});
    frame();
    EXPECT_EQ(view.drag_kind, NoteDrag::Idle);
    click(tick_x(100), row_top(60) + 4);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(notes()[0].pitch, 60);
}

TEST_F(MidiEditor, MarqueeSelects) {
    open(editor_session({nt(60, 0, 480), nt(62, 960, 480), nt(72, 1920, 480)}));
    frame();
    drag(ImVec2(tick_x(100), row_top(63)), ImVec2(tick_x(1100), row_top(59)));
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_FALSE(view.marquee_active);
    EXPECT_EQ(sent(), 0u);
}

// The mend: the selection follows its notes through reordering commands,
// other clips and changes made elsewhere.
TEST_F(MidiEditor, SelectionFollowsItsNotes) {
    // 64 at 0 and 62 at 240: Right moves 64 to 240, after 62 in canonical order.
    open(editor_session({nt(64, 0), nt(62, 240), nt(70, 960)}));
    frame();
    click(tick_x(10), row_top(64) + 4);
    ASSERT_EQ(view.selection, (std::vector<std::uint32_t>{0}));
    mouse(400, 150, false);
    key(ImGuiKey_RightArrow);
    EXPECT_EQ(last().name, "midi.notes_move");
    EXPECT_EQ(last().args, (Json{{"clip", clip_a}, {"indices", {0}}, {"ticks", 240}, {"semitones", 0}}));
    EXPECT_EQ(notes()[1].pitch, 64);
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{1}));

    // Shift+Up: 12 semitones, still the same note.
    key(ImGuiKey_UpArrow, true);
    EXPECT_EQ(last().args["semitones"], 12);
    EXPECT_EQ(notes()[view.selection.at(0)].pitch, 76);

    // Another command removes the note before it: the index follows.
    ASSERT_TRUE(sink->engine.run_command("midi.note_delete", Json{{"clip", clip_a}, {"indices", {0}}}));
    frame();
    EXPECT_EQ(view.selection, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(notes()[0].pitch, 76);

    // Undo brings it back; the selection still names the note with pitch 76.
    ASSERT_TRUE(sink->engine.run_command("edit.undo", Json::object()));
    frame();
    EXPECT_EQ(notes()[view.selection.at(0)].pitch, 76);

    // Delete removes it even with the pointer away, and empties the selection.
    mouse(1200, 900, false);
    key(ImGuiKey_Delete);
    EXPECT_EQ(last().name, "midi.note_delete");
    EXPECT_TRUE(view.selection.empty());
    EXPECT_TRUE(std::none_of(notes().begin(), notes().end(), [](const model::Note& n) { return n.pitch == 76; }));

    // A selection made in one clip does not act on another.
    click(tick_x(300), row_top(62) + 4);
    ASSERT_FALSE(view.selection.empty());
    sink->engine.session_mut().edit.selected_clips = {clip_b};
    frame();
    EXPECT_TRUE(view.selection.empty());
    const std::size_t before = sent();
    key(ImGuiKey_Delete);
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(notes(clip_b).size(), 2u);

    EXPECT_EQ(remap_note_selection({nt(60, 0), nt(60, 0)}, {nt(60, 0), nt(61, 0), nt(60, 0)}, false),
              (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(remap_note_selection({nt(60, 0, 240)}, {nt(61, 0), nt(60, 0, 480)}, true),
              (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(remap_note_selection({nt(60, 0, 240)}, {nt(60, 0, 480)}, false).empty());
}

TEST_F(MidiEditor, ButtonsAndVelocityLane) {
    open(editor_session({nt(60, 0), nt(62, 1920)}));
    frame();
    struct Case {
        const char* label;
        const char* command;
        Json args;
    };
    const Case cases[] = {
        {"Legato", "event.change_duration", Json{{"legato", 0}, {"clips", {clip_a}}}},
        {"Vel \u221210", "event.change_velocity", Json{{"add", -10}, {"clips", {clip_a}}}},
        {"Vel +10", "event.change_velocity", Json{{"add", 10}, {"clips", {clip_a}}}},
        {"Quantize", "event.quantize", Json{{"grid", "1/16"}, {"strength", 100}, {"clips", {clip_a}}}},
    };
    // Right to left from x1 − 6 with 4 px between: find each by walking the strip.
    float x = 852 - 6;
    for (const Case& c : cases) {
        const float w = ImGui::CalcTextSize(c.label).x + ImGui::GetStyle().FramePadding.x * 2;
        x -= w;
        click(x + w / 2, 11);
        EXPECT_EQ(last().name, c.command) << c.label;
        EXPECT_EQ(last().args, c.args) << c.label;
        x -= 4;
    }
    ASSERT_EQ(sent(), 4u);

    // The lane: base y 396, 58 px high. A click at the base sets 1, one at
    // base − 58 sets 127; both are one undo step.
    const std::size_t steps = sink->engine.undo_stack().size();
    click(tick_x(0), 396);
    EXPECT_EQ(notes()[0].velocity, 1);
    click(tick_x(0) + 3, 396 - 58);
    EXPECT_EQ(notes()[0].velocity, 127);
    EXPECT_EQ(sink->engine.undo_stack().size(), steps + 1);
    // 9 px from the nearest start does nothing.
    click(tick_x(1920) + 9, 370);
    EXPECT_EQ(notes()[1].velocity, 100);

    // A failing velocity edit is shown like the other commands' failures.
    sink->reports.clear();
    send_velocity_edit(*sink, clip_a, 99, 50);
    EXPECT_NE(sink->status().find("index out of range"), std::string::npos) << sink->status();
}

TEST_F(MidiEditor, PassStampForTheKeyboardTable) {
    open(editor_session({nt(60, 0)}));
    frame();
    const auto takes_delete = [&] { return midi_editor_takes_delete(&view, *sink->session()); };
    EXPECT_FALSE(takes_delete()) << "nothing selected";
    click(tick_x(10), row_top(60) + 4);
    EXPECT_EQ(view.last_pass, static_cast<std::uint64_t>(ImGui::GetFrameCount()));
    gui.new_frame();
    EXPECT_TRUE(takes_delete()) << "drawn in the previous pass";
    // The app's keyboard entry leaves Delete and Backspace to the roll (no
    // edit.clear runs) while the window's state is this one.
    const auto press = [](std::string_view name) {
        RawEvent e;
        e.kind = RawEvent::Kind::Key;
        e.key = *key_from_name(name);
        e.pressed = true;
        return e;
    };
    auto app = make_app(*sink->session());
    app->windows.state<MidiEditorView>(midi_editor_window_id) = view;
    EXPECT_EQ(handle_shortcut_keys(*app, std::vector<RawEvent>{press("Delete"), press("Backspace")}, false).size(), 2u);
    EXPECT_TRUE(app->engine.history.empty());
    gui.end_frame();
    gui.new_frame();
    EXPECT_FALSE(takes_delete());
    gui.end_frame();

    // Notes kept for a clip the window no longer shows leave the keys to the
    // shortcuts: the roll would delete nothing with them.
    frame();
    ASSERT_TRUE(takes_delete());
    sink->engine.session_mut().edit.selected_clips.clear();
    frame();
    ASSERT_FALSE(view.selection.empty());
    EXPECT_FALSE(takes_delete());
    sink->engine.session_mut().edit.selected_clips = {clip_a};
    frame();
    EXPECT_TRUE(takes_delete()) << "shown again, the selection is its own";
}

// "MIDI EDITOR" and the Score Editor's heading are set in the bold family.
TEST_F(MidiEditor, HeadingsInTheBoldFamily) {
    const FontDefinitions toolkit_only =
        load_system_fonts([](const std::filesystem::path&) { return std::optional<std::vector<unsigned char>>(); });
    ImFont* bold = build_font_atlas(*ImGui::GetIO().Fonts, toolkit_only);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(bold, ImGui::GetIO().Fonts->Fonts[0]);
    // A glyph's quad of the bold font starts at that font's own place in the atlas.
    const auto in_bold = [&](const Frame& f, ImU32 col, char c) {
        const ImFontGlyph* g = bold->FindGlyph(static_cast<ImWchar>(c));
        return std::any_of(f.verts.begin(), f.verts.end(), [&](const ImDrawVert& v) {
            return v.col == col && v.uv.x == g->U0 && v.uv.y == g->V0;
        });
    };
    open(editor_session({nt(60, 0)}));
    frame();
    const Frame f = frame();
    EXPECT_TRUE(in_bold(f, hex(0xA0A0A0), 'M'));
    EXPECT_FALSE(in_bold(f, hex(0x8A8A8A), 'R')) << "the info line keeps the regular font";

    const Frame view = score_editor_frame();
    EXPECT_TRUE(in_bold(view, ImGui::GetColorU32(ImGuiCol_Text), 'K')) << "\"Keys \u2014 Riff\"";
}

// ---- the notation view -------------------------------------------------------------

constexpr ImU32 ink = IM_COL32(0x14, 0x14, 0x18, 255);

class NotationView : public MidiEditor {
protected:
    // The staff of clip 50 at the window's cursor (8, 8) with 300 px available.
    Frame staff(const std::optional<NotationGlyphs>& glyphs = std::nullopt) {
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 1000));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        origin = ImGui::GetCursorScreenPos();
        const engine::SessionSnapshot s = sink->session();
        const model::Clip& clip = *s->find_clip(clip_a)->clip;
        const std::int64_t length = clip.length / 25;  // 25 samples a tick at 120 bpm
        draw_notation_staff(300, *s, clip.start, length, 0.07, std::get<model::MidiContent>(clip.content).sequence,
                            glyphs);
        ImGui::End();
        return Frame(gui.end_frame());
    }
    float base() const { return origin.y + 115; }
    float xn() const { return origin.x + 70; }
    ImVec2 origin;
};

TEST_F(NotationView, CanvasBarsAndClefs) {
    open(editor_session({}));
    Frame f = staff();
    const Box paper = f.runs(IM_COL32(0xF6, 0xF3, 0xEC, 255)).at(0);
    EXPECT_NEAR(paper.x1 - paper.x0, 3840 * 0.07f + 120, 0.01f);
    EXPECT_NEAR(paper.y1 - paper.y0, 230.0f, 0.01f);
    // ImGui draws a line through the pixel centres, half a pixel down and
    // right. Bar lines of 1 px at xn − 8 and xn + 260.8; with the 2-px
    // system line, each ends in two vertices on y = base + 60.5.
    EXPECT_TRUE(f.has(ink, xn() - 8, base() - 59.5f));
    EXPECT_TRUE(f.has(ink, xn() + 260.8f, base() + 60.5f));
    EXPECT_EQ(f.count_at_y(ink, base() + 60.5f), 2u * 2 + 2);
    // The ten staff lines from x0 + 10 to x1 − 10.
    for (const int step : {2, 10, -2, -10}) EXPECT_TRUE(f.has(ink, origin.x + 10.5f, base() - 6.0f * step)) << step;
    // The bass clef's dots.
    EXPECT_GT(f.count(ink), 0u);

    // A 3000-bar clip stops at 2000 bar lines.
    open(editor_session({}, std::int64_t{96000} * 3000));
    Frame many = staff();
    EXPECT_EQ(many.count_at_y(ink, base() + 60.5f), 2000u * 2 + 2);

    // A meter of 0/0 does not stop the bars: one beat of 3840 ticks a bar.
    model::Session odd = editor_session({}, 96000);
    odd.tempo.meters = {model::MeterEvent{0, 0, 0}};
    open(std::move(odd));
    Frame zero = staff();
    EXPECT_EQ(zero.count_at_y(ink, base() + 60.5f), 2u * 2 + 2);
}

TEST_F(NotationView, NotesLedgersStemsAndFlags) {
    struct Case {
        model::Note note;
        std::vector<int> ledgers;  // steps
        int stem;                  // +1 up, −1 down, 0 none
        int flags;
        bool hollow;
    };
    const Case cases[] = {
        {nt(60, 0, 960), {0}, +1, 0, false},
        {nt(62, 0, 960), {}, +1, 0, false},
        {nt(59, 0, 960), {}, -1, 0, false},
        {nt(81, 0, 960), {12}, -1, 0, false},
        {nt(84, 0, 960), {12, 14}, -1, 0, false},
        {nt(60, 0, 240), {0}, +1, 2, false},
        {nt(60, 0, 480), {0}, +1, 1, false},
        {nt(60, 0, 1920), {0}, +1, 0, true},
        {nt(60, 0, 3840), {0}, 0, 0, true},
        {nt(36, 0, 960), {-12, -14}, +1, 0, false},
    };
    for (const Case& c : cases) {
        open(editor_session({c.note}));
        Frame f = staff();
        const float x = xn();
        const int degree[] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
        const int step = degree[c.note.pitch % 12] + 7 * (c.note.pitch / 12) - 35;
        const float y = base() - 6.0f * step;
        for (const int s : c.ledgers) EXPECT_TRUE(f.has(ink, x - 8.5f, base() - 6.0f * s)) << int(c.note.pitch);
        // The stem: a 1.2-px line from the head's centre 26 px long.
        const float xs = c.stem > 0 ? x + 4.5f : x - 4.5f;
        const float tip = c.stem > 0 ? y - 26 : y + 26;
        EXPECT_EQ(f.has(ink, xs - 0.1f, tip + 0.5f), c.stem != 0) << int(c.note.pitch) << " stem";
        // Flags: 1.6-px lines starting on the stem at the tip, 6 px apart.
        for (int k = 0; k < 2; ++k) {
            const float fy = c.stem > 0 ? tip + 6.0f * k : tip - 6.0f * k;
            const bool drawn = std::any_of(f.verts.begin(), f.verts.end(), [&](const ImDrawVert& v) {
                return v.col == ink && std::abs(v.pos.x - (xs + 8.5f)) < 1.0f &&
                       std::abs(v.pos.y - (c.stem > 0 ? fy + 10.5f : fy - 9.5f)) < 1.0f;
            });
            EXPECT_EQ(drawn, k < c.flags) << int(c.note.pitch) << " flag " << k;
        }
        // The head: filled heads reach the ellipse's right end (x + 5, y).
        EXPECT_EQ(f.has(ink, x + 5, y), !c.hollow) << int(c.note.pitch) << " head";
    }
}

// Ledger lines follow the staff position: every line position between the
// staff and the note, the note's own when it sits on one. The treble staff's
// lines are steps 2…10, the bass staff's −2…−10, middle C's line step 0.
TEST_F(NotationView, LedgerLinesFollowTheStaffPosition) {
    struct Case {
        int pitch;
        const char* name;
        std::vector<int> ledgers;  // steps
    };
    const Case cases[] = {
        {60, "C4", {0}},  {61, "C#4", {0}}, {62, "D4", {}},   {64, "E4", {}},     {65, "F4", {}},
        {67, "G4", {}},   {69, "A4", {}},   {71, "B4", {}},   {72, "C5", {}},     {74, "D5", {}},
        {76, "E5", {}},   {77, "F5", {}},   {79, "G5", {}},   {81, "A5", {12}},   {83, "B5", {12}},
        {84, "C6", {12, 14}},
        {59, "B3", {}},   {57, "A3", {}},   {43, "G2", {}},   {41, "F2", {}},     {40, "E2", {-12}},
        {38, "D2", {-12}}, {36, "C2", {-12, -14}}, {33, "A1", {-12, -14, -16}},
    };
    for (const Case& c : cases) {
        open(editor_session({nt(static_cast<std::uint8_t>(c.pitch), 0, 960)}));
        const Frame f = staff();
        for (const int s : {-18, -16, -14, -12, 0, 12, 14, 16}) {
            const bool wanted = std::ranges::find(c.ledgers, s) != c.ledgers.end();
            EXPECT_EQ(f.has(ink, xn() - 8.5f, base() - 6.0f * s), wanted) << c.name << " step " << s;
        }
    }
}

TEST_F(NotationView, GlyphsFromFreeSerif) {
    const std::optional<NotationGlyphs> glyphs = install_notation_glyphs(*ImGui::GetIO().Fonts);
    ASSERT_TRUE(glyphs) << "FreeSerif (fonts-freefont-ttf) with U+1D11E is needed";
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    EXPECT_GT(glyphs->treble_clef.height, 30.0f) << "a clef spans more than the staff's height";

    open(editor_session({nt(61, 0, 960)}));
    Frame f = staff(glyphs);
    // The clef's quad, centred as a text box of advance × 36 on (x0 + 22, base − 36).
    const AtlasGlyph& g = glyphs->treble_clef;
    const float left = origin.x + 22 - g.advance / 2 + g.offset_x;
    const float top = base() - 36 - 18 + g.offset_y;
    const bool clef = std::any_of(f.verts.begin(), f.verts.end(), [&](const ImDrawVert& v) {
        return v.col == ink && std::abs(v.pos.x - left) < 0.01f && std::abs(v.pos.y - top) < 0.01f &&
               std::abs(v.uv.x - g.u0) < 1e-6f && std::abs(v.uv.y - g.v0) < 1e-6f;
    });
    EXPECT_TRUE(clef);
    // The sharp of C♯4, centred 12 px left of the head.
    const AtlasGlyph& sh = glyphs->sharp;
    const float sx = xn() - 12 - sh.advance / 2 + sh.offset_x;
    EXPECT_TRUE(std::any_of(f.verts.begin(), f.verts.end(), [&](const ImDrawVert& v) {
        return std::abs(v.pos.x - sx) < 0.01f && std::abs(v.uv.x - sh.u0) < 1e-6f;
    }));
    // The atlas holds the clef's pixels.
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&alpha, &w, &h);
    int inked = 0;
    const int x0 = static_cast<int>(g.u0 * w), y0 = static_cast<int>(g.v0 * h);
    for (int y = 0; y < static_cast<int>(g.height); ++y)
        for (int x = 0; x < static_cast<int>(g.width); ++x) inked += alpha[(y0 + y) * w + x0 + x] > 128;
    EXPECT_GT(inked, 50);
}

TEST_F(NotationView, Labels) {
    model::Session s = editor_session({nt(60, 0)});
    s.edit.selected_clips.clear();
    open(std::move(s));
    const auto draw = [&] { return score_editor_frame(); };
    draw();
    Frame none = draw();
    EXPECT_EQ(none.count(IM_COL32(0xF6, 0xF3, 0xEC, 255)), 0u) << "only the label";

    model::Session video = editor_session({});
    video.edit.selected_clips = {77};
    video.track_mut(video.tracks[0].id)->active()->clips.push_back(
        model::Clip::make(77, "Movie", 500000, 1000, model::VideoContent{}));
    open(std::move(video));
    draw();
    Frame empty = draw();
    EXPECT_EQ(empty.count(IM_COL32(0xF6, 0xF3, 0xEC, 255)), 0u) << "a video clip leaves the body empty";

    open(editor_session({nt(60, 0)}));
    draw();
    Frame shown = draw();
    EXPECT_GT(shown.count(IM_COL32(0xF6, 0xF3, 0xEC, 255)), 0u);
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
