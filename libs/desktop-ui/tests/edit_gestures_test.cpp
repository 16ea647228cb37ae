// The Edit window's gestures: the lane's hit tests and drag starts, the held
// steps and the commits, checked as the exact commands a recorder sees (and
// the session the real engine makes of them), the clip gain fader, the lane
// menu's root, the track view choices and the painted buttons.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/painted_buttons.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui::test {
namespace {

using model::Clip;
using model::TrackHeight;

// Records every command with its way, then sends it on the way the Edit
// window does, to a recording sink with a real engine behind it.
class Recorder final : public EditCommands {
public:
    // The one engine sink fills both constructor arguments of the inner object, so what the
    // recorder forwards ends at that sink. The recorder keeps a reference only, so the sink has to
    // outlive it; both Fixture and LaneRig build the sink first.
    explicit Recorder(EngineSink& sink) : inner(sink, sink) {}
    UiResult run(std::string_view name, Json args) override {
        // The line is noted before the refusal check, so a refused command still shows up in
        // `lines`. The failing copy drag relies on this: it counts two edit.copy lines although
        // neither reached the engine.
        note("entry", name, args);
        if (fail == name) return std::unexpected(std::string("refused"));
        return inner.run(name, std::move(args));
    }
    void run_direct(std::string_view name, Json args) override {
        // Noting comes first here too, because the next line moves `args` away.
        note("direct", name, args);
        inner.run_direct(name, std::move(args));
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        // The merge key becomes part of the way, giving lines such as "merged clip_gain:50
        // clip.gain {...}". The name still stands between two spaces, so named() finds it.
        note(std::string("merged ") + std::string(key), name, args);
        return inner.run_merged(name, std::move(args), key);
    }
    // Opening and closing a step leaves no line. Tests see the grouping in two other ways: the
    // "step" prefix on the commands inside, and the engine's undo stack growing by one.
    void begin_step() override { inner.begin_step(); }
    UiResult run_step(std::string_view name, Json args) override {
        note("step", name, args);
        return inner.run_step(name, std::move(args));
    }
    void end_step() override { inner.end_step(); }
    engine::SessionSnapshot session() const override { return inner.session(); }
    std::uint64_t revision() const override { return inner.revision(); }
    engine::Clipboard clipboard() const override { return inner.clipboard(); }
    void set_clipboard(engine::Clipboard c) override { inner.set_clipboard(std::move(c)); }
    void report(std::string_view text) override {
        // Kept here and passed on, so a test can check the list of texts and also what the sink's
        // status() shows in the end.
        reports.push_back(std::string(text));
        inner.report(text);
    }
    void clear_clip_move_message() override { inner.clear_clip_move_message(); }
    // Counted and not forwarded: a test asks whether a gesture wanted a fresh picture, and no
    // window is there to draw one.
    void redraw_now() override { ++redraws; }
    void context_menu(std::string_view root, std::uint64_t track) override {
        // Only noted, as "Clip 3" for root "Clip" on track 3; no menu opens from this call.
        roots.push_back(std::string(root) + " " + std::to_string(track));
    }

    // "way name {json}" lines.
    std::vector<std::string> lines;
    // One entry per requested menu, root name and then track id, in the order of the requests.
    std::vector<std::string> roots;
    // The status texts shown, untranslated.
    std::vector<std::string> reports;
    int redraws = 0;
    // A command refused without running, for the failure paths.
    std::string fail;

private:
    // The dump is compact with its keys in alphabetical order, whatever order the caller built
    // them in. Expected strings must follow that: {"end":3000,"start":1000,"tracks":[...]}.
    void note(std::string_view way, std::string_view name, const Json& args) {
        lines.push_back(std::string(way) + " " + std::string(name) + " " + args.dump());
    }
    SinkEditCommands inner;
};

// Two (or more) Small tracks at 100 samples a point; clips by (track index, id, start, length).
struct Fixture {
    std::unique_ptr<EngineSink> sink;
    // Track ids in row order, so tracks[1] belongs to the second row. Tests go through this list
    // since the ids are handed out by the session.
    std::vector<std::uint64_t> tracks;
    EditLayout layout;
    UiState ui;

    // Builds the session completely, then moves it into the engine sink, then lays out one row per
    // track. Nothing here runs as a command, so a test starts with only its own commands recorded.
    explicit Fixture(int n = 2, std::vector<std::tuple<int, std::uint64_t, std::int64_t, std::int64_t>> clips = {}) {
        model::Session s;
        for (int i = 0; i < n; ++i) {
            const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
            s.track_mut(id)->height = TrackHeight::Small;
            tracks.push_back(id);
        }
        // Each clip's source offset equals its start, so a pasted copy can be traced to the clip
        // it came from: a clip at 3000 with offset 2000 is a copy of the one that began at 2000.
        for (const auto& [t, id, start, length] : clips)
            s.track_mut(tracks[static_cast<std::size_t>(t)])
                ->active()
                ->clips.push_back(Clip::make(id, "c" + std::to_string(id), start, length, model::AudioContent{1, start}));
        // Tests may name clips in any order, while the playlist wants them sorted by position, so
        // each one is sorted once after all clips are in.
        for (std::size_t i = 0; i < s.tracks.size(); ++i)
            if (auto* pl = s.tracks.mut(i).active()) pl->sort_clips();
        // The file the clips play, each from its own start on.
        s.sources = std::vector<model::Source>{{.id = 1, .name = "a.wav", .frames = 1'000'000, .sample_rate = 48000}};
        s.edit.zoom.samples_per_px = 100.0;
        // Raised after the tracks have their ids, so ids handed out later stay clear of the small
        // literal clip ids the tests use, such as 50, 51 and 99.
        s.next_id = 1000;
        sink = std::make_unique<EngineSink>(std::move(s), test_rows);
        // Left, top, right, bottom: a view 1000 points wide and 600 high. At 100 samples a point
        // it shows samples 0 to 100000.
        layout.timeline = {300, 100, 1300, 700};
        for (std::size_t i = 0; i < tracks.size(); ++i)
            layout.rows.push_back({tracks[i], UiRect{0, 100 + 47.0f * static_cast<float>(i), 1300,
                                                     146 + 47.0f * static_cast<float>(i)}});
        layout.content_h = 47.0f * static_cast<float>(tracks.size());
    }
    // Asks the engine again at each call, so a check made after a command reads the session that
    // command left behind.
    const model::Session& session() const { return *sink->engine.session(); }
    engine::Engine& engine() { return sink->engine; }
    // One frame of the gesture with the pointer at (x, y).
    void held(std::optional<EditGesture>& g, Recorder& r, float x, float y, bool ctrl = false, double dt = 1.0 / 60) {
        advance_edit_gesture(g, layout, ui, GestureInput{ImVec2(x, y), true, ctrl, dt}, r);
    }
    // The same call with the button up, which commits and normally clears the record. Most commit
    // tests pass (0, 0), because the result comes from the values stored in the gesture; the zoom
    // band is the one that reads the release x.
    void release(std::optional<EditGesture>& g, Recorder& r, float x, float y) {
        advance_edit_gesture(g, layout, ui, GestureInput{ImVec2(x, y), false, false, 1.0 / 60}, r);
    }
    // The inverse of the layout's time axis with no horizontal scroll: sample 3000 is at 300 + 30
    // = 330.
    float x_of(std::int64_t sample) const { return 300.0f + static_cast<float>(sample) / 100.0f; }
    // Twenty points below the row's top, well inside its 46: row 0 gives 120, row 1 gives 167.
    float y_of(int row) const { return 120.0f + 47.0f * static_cast<float>(row); }
};

// The name is searched with a space on either side, so a command whose name only begins or ends
// with it is not counted. Lines keep their order, which lets tests use back() for the latest one.
std::vector<std::string> named(const Recorder& r, std::string_view name) {
    std::vector<std::string> out;
    for (const std::string& l : r.lines)
        if (l.find(std::string(" ") + std::string(name) + " ") != std::string::npos) out.push_back(l);
    return out;
}

// ---- shared rules -----------------------------------------------------------------

TEST(EditGestureRules, CommandKeysAndPencilRanges) {
    using P = model::AutoParam;
    // Sends and insert slots count from 0 and are written as letters, so send 1 is "b" and slot 0
    // is "a". Slot 255 has no letter and appears as its number.
    const std::pair<P, std::string> keys[] = {
        {P::volume(), "volume"}, {P::pan(0), "pan"}, {P::pan(1), "pan2"}, {P::mute(), "mute"},
        {P::send_level(1), "send_b_level"}, {P::send_pan(0), "send_a_pan"}, {P::send_mute(2), "send_c_mute"},
        {P::plugin(0, "gain"), "plugin:a:gain"}, {P::plugin(255, "trim"), "plugin:255:trim"},
    };
    for (const auto& [param, key] : keys) {
        EXPECT_EQ(command_key(param), key);
        // The key must also read back as the same parameter, since it is the text that commands
        // and track views carry.
        EXPECT_EQ(P::parse(key), param) << key;
    }
    model::Track t;
    EXPECT_EQ(pencil_range(t, P::volume()), std::pair(-60.0f, 12.0f));
    EXPECT_EQ(pencil_range(t, P::send_pan(3)), std::pair(-1.0f, 1.0f));
    EXPECT_EQ(pencil_range(t, P::send_mute(3)), std::pair(0.0f, 1.0f));
    // An empty slot or a hosted plug-in: 0 to 1.
    t.mixer.inserts.resize(3);
    // Slot 2 is the last of the three and still empty, so no plug-in can supply a range and the
    // plain 0 to 1 applies.
    EXPECT_EQ(pencil_range(t, P::plugin(2, "gain")), std::pair(0.0f, 1.0f));
    t.mixer.inserts[2] = model::Insert{};
    t.mixer.inserts[2]->plugin = "clap:com.example.thing";
    EXPECT_EQ(pencil_range(t, P::plugin(2, "gain")), std::pair(0.0f, 1.0f));
}

TEST(EditGestureRules, HoveredRowIsTheNearestAndTheEarlierOnATie) {
    EditLayout layout;
    layout.timeline = {0, 100, 100, 300};
    // With no rows there is nothing to be nearest to, so callers have to cope with a null result.
    EXPECT_EQ(hovered_row(layout, 150), nullptr);
    layout.rows = {{1, {0, 100, 100, 140}}, {2, {0, 150, 100, 190}}};
    // Row 1 ends at 140 and row 2 begins at 150. At 145 both are 5 away and the earlier one wins;
    // at 147 the distances are 7 and 3, so the second does.
    EXPECT_EQ(hovered_row(layout, 145)->track, 1u);  // 5 from each
    EXPECT_EQ(hovered_row(layout, 147)->track, 2u);
    // 900 is pulled back to the timeline's bottom, 300, and -50 up to its top, 100. A drag that
    // leaves the timeline therefore still points at the last or the first row.
    EXPECT_EQ(hovered_row(layout, 900)->track, 2u);  // clamped into the timeline
    EXPECT_EQ(hovered_row(layout, -50)->track, 1u);
}

// ---- the lane's hit tests ----------------------------------------------------------

TEST(LaneHits, FadeHandlesFromFortyOnePointsAndTheLowerClipToo) {
    // Three clips with their widths chosen around the limit: 40 points is just too narrow for
    // handles, 41 is just enough, and the third is short and covers the end of the second, from
    // 180 to 190 on screen.
    model::Session s;
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    auto& clips = s.track_mut(id)->active()->clips;
    clips.push_back(Clip::make(1, "low", 0, 4000, model::AudioContent{}));   // 0..40 points
    clips.push_back(Clip::make(2, "wide", 5000, 4100, model::AudioContent{}));  // 50..91
    clips.push_back(Clip::make(3, "top", 8000, 1000, model::AudioContent{}));   // over wide's end, 10 points
    s.edit.zoom.samples_per_px = 100.0;
    const model::Track& t = s.tracks[0];
    // The lane is 46 points high, and its fourth field is the x of sample 0. The wide clip
    // therefore spans x 100 + 50 = 150 to 191. The last field is false for an automation lane.
    const LaneContext lane{s, t, UiRect{100, 10, 900, 56}, 100.0f, true};
    // The 40-point clip has none.
    EXPECT_FALSE(fade_handle_at(lane, ImVec2(103, 35)));
    const auto [L, R] = fade_handle_lefts(lane, s.tracks[0].active()->clips[1]);
    EXPECT_FLOAT_EQ(L, 152.0f);
    EXPECT_FLOAT_EQ(R, 176.0f);  // min(max(191-15, 167), 191-15)
    // L - 2 is 150, the clip's own left edge, so the catch area reaches a little outside the
    // painted handle. `second` tells a fade-in from a fade-out.
    auto in = fade_handle_at(lane, ImVec2(L - 2, 26));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->first.id, 2u);
    EXPECT_TRUE(in->second);
    // The right handle lies under the later short clip, and is still found.
    auto out = fade_handle_at(lane, ImVec2(R + 15, 43));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->first.id, 2u);
    EXPECT_FALSE(out->second);
    EXPECT_FALSE(fade_handle_at(lane, ImVec2(R + 16, 43)));
    // A lane under 40 points has none; an automation lane neither.
    EXPECT_FALSE(fade_handle_at(LaneContext{s, t, UiRect{100, 10, 900, 49}, 100.0f, true}, ImVec2(L, 26)));
    EXPECT_FALSE(fade_handle_at(LaneContext{s, t, UiRect{100, 10, 900, 56}, 100.0f, false}, ImVec2(L, 26)));
}

TEST(LaneHits, GainButtonAndGainLine) {
    model::Session s;
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    auto& clips = s.track_mut(id)->active()->clips;
    clips.push_back(Clip::make(1, "a", 0, 10000, model::AudioContent{}));
    clips.push_back(Clip::make(2, "m", 20000, 10000, model::MidiContent{}));
    s.edit.zoom.samples_per_px = 100.0;
    // A tall lane, 88 points, so that the button has room near its bottom. Clip 1 spans x 100 to
    // 200 and the MIDI clip 300 to 400.
    const LaneContext lane{s, s.tracks[0], UiRect{100, 10, 900, 98}, 100.0f, true};
    struct Case {
        float x, y;
        bool hit;
    } button[] = {{104, 82, true}, {115, 94, true}, {103.9f, 88, false}, {116, 88, false}, {110, 95, false},
                  {304, 88, false}};  // MIDI content has none
    // The button starts 4 points into the clip: x 104 and 115 hit, 103.9 and 116 miss; y 82 and 94
    // hit, 95 misses. The MIDI case at 304 is the same place within its clip, so only the content
    // kind makes it miss.
    for (const Case& c : button) EXPECT_EQ(clip_gain_button_at(lane, ImVec2(c.x, c.y)).has_value(), c.hit) << c.x << "," << c.y;
    // A lane under 30 points or a span under 48 points has no button.
    EXPECT_FALSE(clip_gain_button_at(LaneContext{s, s.tracks[0], UiRect{100, 10, 900, 39}, 100.0f, true}, ImVec2(105, 30)));
    EXPECT_FALSE(clip_gain_button_at(LaneContext{s, s.tracks[0], UiRect{100, 10, 147, 98}, 100.0f, true}, ImVec2(105, 88)));
    // The gain line only with its view flag: 0 dB sits at 27/42 of the band.
    EXPECT_FALSE(gain_line_at(lane, ImVec2(150, 40)));
    // A copy of the session, so the checks above keep running without the flag. The name flag goes
    // because the expected band below starts right under the lane's top edge.
    model::Session flagged = s;
    flagged.edit.flags.insert("view.clip.gain_line");
    flagged.edit.flags.erase("view.clip.name");
    const LaneContext on{flagged, flagged.tracks[0], UiRect{100, 10, 900, 98}, 100.0f, true};
    const float top = 11.0f, bottom = 97.0f;
    // The band loses 3 points at either end: y = 94 - 80 * 27/42, about 42.6. An offset of 3.9
    // still hits and 4.2 does not, so the line can be caught within about 4 points.
    const float y = bottom - 3.0f - (bottom - top - 6.0f) * (27.0f / 42.0f);
    EXPECT_TRUE(gain_line_at(on, ImVec2(150, y + 3.9f)));
    EXPECT_FALSE(gain_line_at(on, ImVec2(150, y + 4.2f)));
}

TEST(LaneHits, TrimEdgeChoice) {
    model::Session s;
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    s.edit.zoom.samples_per_px = 100.0;
    const LaneContext lane{s, s.tracks[0], UiRect{0, 0, 1000, 46}, 0.0f, true};
    const Clip c = Clip::make(1, "a", 1000, 1000, model::AudioContent{});  // 10..20 points
    // The clip's middle is at 15 points, so 14.9 takes the start and 15.1 the end.
    EXPECT_TRUE(std::holds_alternative<gesture::TrimStart>(trim_gesture_for(lane, c, 14.9f, 1490)));
    EXPECT_TRUE(std::holds_alternative<gesture::TrimEnd>(trim_gesture_for(lane, c, 15.1f, 1510)));
    // Within 6 points of both edges: the nearer edge decides.
    EXPECT_TRUE(std::holds_alternative<gesture::TrimStart>(trim_gesture_for(lane, c, 12, 1200)));
    const Clip narrow = Clip::make(2, "n", 1000, 500, model::AudioContent{});  // 5 points wide
    // At 5 points wide both edges are close to any press inside. 11 is 1 from the start and 4 from
    // the end; 14 is the reverse.
    EXPECT_TRUE(std::holds_alternative<gesture::TrimStart>(trim_gesture_for(lane, narrow, 11, 1100)));
    EXPECT_TRUE(std::holds_alternative<gesture::TrimEnd>(trim_gesture_for(lane, narrow, 14, 1400)));
    const auto end = std::get<gesture::TrimEnd>(trim_gesture_for(lane, c, 19, 1900));
    // Pressed at 1900, the record still holds the clip's true end, 1000 + 1000. The edge therefore
    // does not jump to the pointer when the drag begins.
    EXPECT_EQ(end.at, 2000);
}

TEST(LaneClicks, InsertionPointAndShiftExtension) {
    Fixture f(3);
    const auto t0 = f.tracks[0], t1 = f.tracks[1], t2 = f.tracks[2];
    // The selection before the click, then the click itself, then the arguments of the single
    // command expected from it.
    struct Case {
        std::vector<std::uint64_t> selected;
        std::int64_t start, end;
        std::uint64_t track;
        std::int64_t at;
        bool shift;
        std::string sent;
    } cases[] = {
        // Shift on an unselected track while none is selected: a plain click.
        {{}, 0, 0, t1, 500, true, "{\"start\":500,\"tracks\":[" + std::to_string(t1) + "]}"},
        {{t0}, 1000, 2000, t0, 3000, true, "{\"end\":3000,\"start\":1000}"},
        {{t0}, 1000, 2000, t0, 500, true, "{\"end\":2000,\"start\":500}"},
        {{t0}, 1000, 2000, t2, 2500, true,
         "{\"end\":2500,\"start\":1000,\"tracks\":[" + std::to_string(t0) + "," + std::to_string(t2) + "]}"},
        {{t0}, 1000, 2000, t0, 700, false, "{\"start\":700,\"tracks\":[" + std::to_string(t0) + "]}"},
    };
    // With 1000 to 2000 selected, Shift at 3000 moves the end and at 500 the start, leaving the
    // tracks out of the command. On another track, 2500 also adds that track. Without Shift only a
    // start is sent, which makes an insertion point.
    for (const Case& c : cases) {
        Json sel{{"tracks", c.selected}, {"start", c.start}, {"end", c.end}};
        // Runs on the engine directly, so the recorder made on the next line holds only what the
        // click sends. Each case overwrites the selection of the one before.
        ASSERT_TRUE(f.engine().run_command("edit.select", sel));
        Recorder r(*f.sink);
        place_insertion_point(r, f.session(), c.track, c.at, c.shift);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0], "entry edit.select " + c.sent);
        EXPECT_EQ(r.redraws, 1);  // the selection changed: drawn again at once
    }
}

// Whole headless frames of one lane: lane (200, 100)-(1200, 146), the timeline at x 200.
struct LaneRig {
    // Declared first, because `r` below binds to this fixture's sink and members are built in
    // declaration order. Its own layout plays no part in frame(), which passes rectangles with the
    // timeline at x 200.
    Fixture f{1, {{0, 50, 1000, 10000}}};  // the clip at x 210..310
    ImGuiHeadless gui;
    // Lives across frames, as a drag started in one frame has to be found again in the next.
    std::optional<EditGesture> record;
    bool razor = false;
    Recorder r{*f.sink};
    UiRect lane{200, 100, 1200, 146};
    // With the gain line shown, a press close to it would count as a hit on the line and blur the
    // zones tested here.
    LaneRig() { f.engine().session_mut().edit.flags.erase("view.clip.gain_line"); }

    // One ImGui frame with a single window covering the lane. A press, a move and a release each
    // need a frame of their own to be seen.
    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("lanes", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            // Held for the whole call: a command run inside may give the engine a new session
            // while tracks[0] of this one is still being read.
            const engine::SessionSnapshot s = f.engine().session();
            lane_interaction(r, record, f.ui, razor, s->tracks[0], lane, UiRect{200, 100, 1200, 700});
            ImGui::End();
        });
    }
    // Set on the engine, past the recorder, so choosing a tool leaves no line.
    void tool(std::string_view name) { ASSERT_TRUE(f.engine().run_command("edit.tool", Json{{"tool", name}})); }
    // Press at (x, y), move 20 points right: the drag's first frame.
    void drag_start(float x, float y) {
        // One frame with the pointer there and the button up, so the lane is hovered before the
        // press. The final move of 20 points is beyond ImGui's default drag threshold of 6, which
        // turns the press into a drag.
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_at(x + 20, y);
        frame();
    }
    // The first frame sees the button go up, the second runs with it already up.
    void release() {
        gui.mouse_down(false);
        frame();
        frame();
    }
    // The pointer rests between press and release, so no drag can start and the lane takes it as a
    // click.
    void click(float x, float y) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_down(false);
        frame();
    }
};

TEST(LaneDrag, StartsByToolAndZone) {
    struct Case {
        std::string tool;
        // The lane runs from 100 to 146 and the clip from x 210 to 310. The top 28 % ends at
        // 112.88, so y 105 is in the fade zone and 113 just below it; the middle, which splits
        // Selector and Grabber, is 123.
        float x, y;
        // The position within EditGesture's alternatives, so reordering that variant changes these
        // numbers.
        std::size_t variant;  // the record's alternative, or npos for none
        bool original = false;
        bool razor = false;
    } cases[] = {
        // Smart: 5 points right of the start in the top 28 %: a fade, not a trim.
        {"smart", 215, 105, 4},
        {"smart", 215, 113, 2},        // between the fade zone and the handle: the trim zone
        {"smart", 260, 123, 1},        // exactly the middle: the Grabber
        {"smart", 260, 122.9f, 0},     // above it: the Selector
        {"smart", 600, 123, 0},        // no clip: the Selector
        {"trim", 600, 123, std::string::npos},
        {"grabber", 600, 123, std::string::npos},
        {"grabber", 260, 123, 1},
        {"zoom", 600, 123, 9},
        {"scrubber", 600, 123, 5},
        {"pencil", 600, 123, 8},
        {"selector", 600, 123, 5, false, true},  // the razor only splits: the leftover stays
        {"selector", 600, 123, 0, true, true},                   // not in the original set
    };
    for (const Case& c : cases) {
        LaneRig rig;
        rig.tool(c.tool);
        // The last two cases differ in this set alone. With "audition" the razor takes over the
        // press and no drag starts; with "original" it is ignored and the Selector begins its
        // selection.
        rig.f.ui.keys = c.original ? "original" : "audition";
        rig.razor = c.razor;
        // Put there so three outcomes can be told apart: a new drag replaces it, a tool that finds
        // no clip clears it, and the razor leaves it alone, which shows as index 5.
        rig.record = gesture::Scrub{77};  // a leftover: replaced or cleared
        rig.drag_start(c.x, c.y);
        if (c.variant == std::string::npos) {
            EXPECT_FALSE(rig.record) << c.tool << " " << c.x;
        } else {
            ASSERT_TRUE(rig.record) << c.tool << " " << c.x;
            EXPECT_EQ(rig.record->index(), c.variant) << c.tool << " " << c.x << "," << c.y;
        }
        rig.release();
    }
    // The chosen key set is also remembered outside the rig, so it is put back for the tests that
    // run after this one.
    mark_original_key_set("audition");
}

TEST(LaneClicks, PencilValuesGrabberShiftAndRazor) {
    {
        LaneRig rig;
        rig.tool("pencil");
        // The pencil needs a view that shows a parameter; mute runs from 0 to 1, which makes both
        // ends easy to tell.
        rig.f.engine().session_mut().track_mut(rig.f.tracks[0])->view = "mute";
        rig.click(600, 145.5f);
        rig.click(600, 104);
        const auto points = named(rig.r, "automation.set_point");
        ASSERT_EQ(points.size(), 2u) << testing::PrintToString(rig.r.lines);
        const std::string t = std::to_string(rig.f.tracks[0]);
        // x 600 is 400 points into the timeline, so sample 40000. A click close to the lane's
        // bottom edge gives the lowest value, one near the top the highest.
        EXPECT_EQ(points[0], "entry automation.set_point {\"at\":40000,\"param\":\"mute\",\"track\":" + t + ",\"value\":0.0}");
        EXPECT_EQ(points[1], "entry automation.set_point {\"at\":40000,\"param\":\"mute\",\"track\":" + t + ",\"value\":1.0}");
    }
    {
        LaneRig rig;
        rig.tool("grabber");
        ASSERT_TRUE(rig.f.engine().run_command("edit.select", Json{{"clips", {50}}}));
        // GetIO() works on the current context, so the rig's own has to be current before a
        // modifier key is set.
        ImGui::SetCurrentContext(rig.gui.context());
        ImGui::GetIO().KeyShift = true;
        rig.click(260, 123);
        ImGui::GetIO().KeyShift = false;
        EXPECT_EQ(named(rig.r, "edit.select").back(), "entry edit.select {\"clips\":[50,50]}");
    }
    {
        LaneRig rig;
        rig.razor = true;
        rig.click(260, 123);
        // The cut falls at (260 - 200) * 100 = 6000, and the command names the track, so it does
        // not depend on what is selected.
        EXPECT_EQ(named(rig.r, "edit.separate"),
                  std::vector<std::string>{"entry edit.separate {\"at\":6000,\"tracks\":[" + std::to_string(rig.f.tracks[0]) + "]}"});
    }
}

// Ctrl+click with the Grabber adds the clip to the selection, or takes it
// out when it is there, as Ctrl+click does on a track's name; Ctrl wins over Shift.
TEST(LaneClicks, CtrlClickAddsAClipOrTakesItOut) {
    struct Case {
        std::vector<std::uint64_t> selected;
        bool shift;
        std::string sent;
    } cases[] = {
        {{99}, false, "{\"clips\":[99,50]}"},
        {{99, 50}, false, "{\"clips\":[99]}"},
        {{50}, true, "{\"clips\":[]}"},
        {{}, false, "{\"clips\":[50]}"},
    };
    for (const Case& c : cases) {
        LaneRig rig;
        rig.tool("smart");
        // Written straight into the session, which allows ids without a clip: 99 stands for some
        // other selected clip and must be carried along unchanged.
        rig.f.engine().session_mut().edit.selected_clips = c.selected;
        ImGui::SetCurrentContext(rig.gui.context());
        ImGui::GetIO().KeyCtrl = true;
        ImGui::GetIO().KeyShift = c.shift;
        // The lower half of the clip: the Smart tool's Grabber.
        rig.click(260, 130);
        ImGui::GetIO().KeyCtrl = false;
        ImGui::GetIO().KeyShift = false;
        const auto selects = named(rig.r, "edit.select");
        ASSERT_FALSE(selects.empty()) << c.sent;
        // In the third case Shift is held as well. Shift alone would add to the selection, so the
        // empty list shows that Ctrl decided.
        EXPECT_EQ(selects.back(), "entry edit.select " + c.sent);
    }
}

TEST(LaneMenu, SecondaryClickSelectsTheClipOnceAndPicksTheRoot) {
    LaneRig rig;
    // The same sequence as LaneRig::click, but with mouse button 1, the right one.
    const auto right_click = [&](float x) {
        rig.gui.mouse_at(x, 123);
        rig.frame();
        rig.gui.mouse_down(true, 1);
        rig.frame();
        rig.gui.mouse_down(false, 1);
        rig.frame();
    };
    right_click(260);
    EXPECT_EQ(named(rig.r, "edit.select"), std::vector<std::string>{"entry edit.select {\"clips\":[50]}"});
    EXPECT_EQ(rig.r.roots.back(), "Clip " + std::to_string(rig.f.tracks[0]));
    right_click(260);  // already selected: no second select
    // Still the one line from the first click, so opening the menu again does not disturb a
    // selection that already holds the clip.
    EXPECT_EQ(named(rig.r, "edit.select").size(), 1u);
    right_click(900);
    // x 900 is far past the clip's end at 310. Which root is right then depends on whether a time
    // range is selected, so the expected name is worked out from the session.
    const model::Range sel = rig.f.session().edit.selection;
    EXPECT_EQ(rig.r.roots.back(), std::string(sel.start < sel.end ? "Time Selection " : "Track Area ") +
                                      std::to_string(rig.f.tracks[0]));
}

// ---- held steps ---------------------------------------------------------------------

TEST(GestureHeld, TimeSelectFollowsChangesOnlyAndOrdersRowsTopDown) {
    Fixture f(3);
    Recorder r(*f.sink);
    // The selected tracks, the track the drag began on, and the anchor sample. Starting on the
    // bottom row makes the drag run upwards.
    std::optional<EditGesture> g = gesture::TimeSelect{{f.tracks[2]}, f.tracks[2], 1000};
    f.held(g, r, f.x_of(3000), f.y_of(0));
    f.held(g, r, f.x_of(3000), f.y_of(0));
    f.held(g, r, f.x_of(3000), f.y_of(0));
    const std::string all = "[" + std::to_string(f.tracks[0]) + "," + std::to_string(f.tracks[1]) + "," +
                            std::to_string(f.tracks[2]) + "]";
    ASSERT_EQ(r.lines.size(), 1u);
    // Three equal frames sent one command, since only a change is sent. The tracks are listed from
    // the top row down, although the drag came from the bottom one.
    EXPECT_EQ(r.lines[0], "entry edit.select {\"end\":3000,\"start\":1000,\"tracks\":" + all + "}");
    // The pointer left of the anchor: the span turns round.
    f.held(g, r, f.x_of(400), f.y_of(2));
    EXPECT_EQ(r.lines.back(), "entry edit.select {\"end\":1000,\"start\":400,\"tracks\":[" + std::to_string(f.tracks[2]) + "]}");
    // Without rows the tracks stay.
    f.layout.rows.clear();
    f.held(g, r, f.x_of(500), f.y_of(0));
    EXPECT_EQ(std::get<gesture::TimeSelect>(*g).tracks, std::vector<std::uint64_t>{f.tracks[2]});
}

TEST(GestureHeld, MoveDeltaBySpotGridAndTarget) {
    Fixture f(2, {{0, 50, 1000, 2000}});
    Recorder r(*f.sink);
    // The clips, the grabbed sample, the shift so far, the track the drag began on, the track
    // under the pointer, and whether it copies.
    std::optional<EditGesture> g = gesture::MoveClips{{50}, 1500, 0, f.tracks[0], f.tracks[0], false};
    f.held(g, r, f.x_of(1730), f.y_of(1));
    // 1730 less the grabbed 1500. The target follows the row under the pointer independently.
    EXPECT_EQ(std::get<gesture::MoveClips>(*g).delta, 230);
    EXPECT_EQ(std::get<gesture::MoveClips>(*g).target_track, f.tracks[1]);
    // Spot: the track only.
    ASSERT_TRUE(f.engine().run_command("edit.mode", Json{{"mode", "spot"}}));
    f.held(g, r, f.x_of(1730), f.y_of(0));
    // The pointer is as far to the right as before, but the 230 is gone: the time shift is worked
    // out anew on each frame and Spot forces it to zero.
    EXPECT_EQ(std::get<gesture::MoveClips>(*g).delta, 0);
    // Grid of 1000 samples: the clip start lands on a line, though grabbed in the middle.
    ASSERT_TRUE(f.engine().run_command("edit.mode", Json{{"mode", "grid"}}));
    f.engine().session_mut().edit.grid = model::GridValue::samples(1000);
    f.held(g, r, f.x_of(1500 + 1400), f.y_of(0));
    // The clip's start is what snaps: it would reach 2400, and the nearest line is 2000. Snapping
    // the pointer's 2900 to 3000 instead would have given 1500.
    EXPECT_EQ(std::get<gesture::MoveClips>(*g).delta, 1000);  // 1000 + 1400 snaps to 2000
    // No clip under the anchor: the anchor itself snaps.
    g = gesture::MoveClips{{50}, 5100, 0, f.tracks[0], f.tracks[0], false};
    f.held(g, r, f.x_of(5100 + 300), f.y_of(0));
    // The clip ends at 3000, so 5100 is outside it. The pointer's 5400 snaps to 5000, and 5000 -
    // 5100 = -100.
    EXPECT_EQ(std::get<gesture::MoveClips>(*g).delta, -100);
    // Holding a move only updates the record; the session stays untouched until the button goes
    // up.
    EXPECT_TRUE(r.lines.empty());
}

TEST(GestureHeld, PencilThinsToThreePointsAndNeedsAParameterView) {
    Fixture f(1);
    Recorder r(*f.sink);
    std::optional<EditGesture> g = gesture::Pencil{{}, f.tracks[0]};
    f.held(g, r, f.x_of(1000), 104);
    EXPECT_TRUE(std::get<gesture::Pencil>(*g).points.empty());  // "waveform": nothing
    f.engine().session_mut().track_mut(f.tracks[0])->view = "mute";
    // The edges of row 0. The drawing band is 4 points smaller at both ends, so bottom - 4 gives
    // exactly 0 and top + 4 exactly 1.
    const float top = 100.0f, bottom = 146.0f;
    f.held(g, r, f.x_of(1000), bottom - 4.0f);
    f.held(g, r, f.x_of(1300), top + 4.0f);  // exactly 3 points: thinned away
    f.held(g, r, f.x_of(1301), top + 4.0f);
    // Only 0.01 points from the last kept point, so it is dropped too, together with its different
    // value. The distance is measured from the last point kept, not from the last frame.
    f.held(g, r, f.x_of(1302), top + 20.0f);
    const auto& pts = std::get<gesture::Pencil>(*g).points;
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0], (std::pair<std::int64_t, float>{1000, 0.0f}));
    EXPECT_EQ(pts[1], (std::pair<std::int64_t, float>{1301, 1.0f}));
}

TEST(GestureHeld, AutoScrollSpeedAndLimits) {
    // Thirty rows make the content taller than the view, 1410 against 600 points; otherwise there
    // would be nothing to scroll vertically.
    Fixture f(30);
    Recorder r(*f.sink);
    std::optional<EditGesture> g = gesture::TimeSelect{{f.tracks[0]}, f.tracks[0], 0};
    f.held(g, r, 1320, 400, false, 0.5);  // 20 past the right, a long frame counts 0.1 s
    // 20 points past the edge at 12 points a second for each makes 240 a second, times 0.1 s is
    // 24. The trailing digits come from double rounding, so multiplying in another order can
    // change this text.
    EXPECT_EQ(named(r, "view.scroll").back(), "direct view.scroll {\"by_px\":24.000000000000004}");
    EXPECT_GE(r.redraws, 1);
    // 1410 - 600 + 40 = 850: the content may be scrolled 40 points past its end. The 200 frames
    // are far more than needed, which shows that scrolling stops at the limit.
    const float most = f.layout.content_h - 600.0f + 40.0f;
    for (int i = 0; i < 200; ++i) f.held(g, r, 800, 1000, false, 0.1);
    EXPECT_FLOAT_EQ(f.layout.scroll_y, most);
    // y 0 is above the timeline's top at 100, so the rows scroll back and stop at zero.
    for (int i = 0; i < 200; ++i) f.held(g, r, 800, 0, false, 0.1);
    EXPECT_FLOAT_EQ(f.layout.scroll_y, 0.0f);
    // Inside the timeline nothing scrolls.
    const std::size_t scrolls = named(r, "view.scroll").size();
    const int redraws = r.redraws;
    f.held(g, r, 800, 400);
    EXPECT_EQ(r.redraws, redraws);
    EXPECT_EQ(named(r, "view.scroll").size(), scrolls);
}

// ---- commits ---------------------------------------------------------------------

TEST(GestureCommit, MovesAsOneCommandAndNothingWithoutMovement) {
    struct Case {
        std::int64_t delta;
        int target;  // track index
        bool copy;
        // "T1" stands for the second track's id, which is known only once the fixture exists; it
        // is filled in below.
        std::string sent;  // the one command, or empty
    } cases[] = {
        {0, 0, false, ""},
        {0, 0, true, ""},
        {700, 0, false, "entry edit.move_clips {\"by\":700,\"clips\":[50]}"},
        {0, 1, false, "entry edit.move_clips {\"by\":0,\"clips\":[50],\"track\":T1}"},
    };
    for (const Case& c : cases) {
        Fixture f(2, {{0, 50, 1000, 2000}});
        Recorder r(*f.sink);
        std::optional<EditGesture> g =
            gesture::MoveClips{{50}, 1500, c.delta, f.tracks[0], f.tracks[static_cast<std::size_t>(c.target)], c.copy};
        f.release(g, r, 0, 0);
        // The record is cleared whether or not a command was sent. A copy drag that has not moved
        // sends nothing either, while a change of track alone is sent with "by" 0.
        EXPECT_FALSE(g);
        std::string want = c.sent;
        if (const auto at = want.find("T1"); at != std::string::npos) want.replace(at, 2, std::to_string(f.tracks[1]));
        if (want.empty()) EXPECT_TRUE(r.lines.empty()) << r.lines.size();
        else {
            ASSERT_EQ(r.lines.size(), 1u);
            EXPECT_EQ(r.lines[0], want);
        }
    }
}

// Clips of several tracks dropped on another track keep their tracks, and
// the status line says so: moved in time, or not moved at all. Several clips
// of one track refused by the target track are named as several.
TEST(GestureCommit, SeveralClipsDroppedOnAnotherTrackSayWhatBecameOfThem) {
    {
        Fixture f(3, {{0, 50, 1000, 1000}, {1, 51, 1000, 1000}});
        Recorder r(*f.sink);
        // Clips from two tracks, a shift of 300 and a third track as target: the shift is carried
        // out and the target dropped, which the status line has to explain.
        std::optional<EditGesture> g = gesture::MoveClips{{50, 51}, 1500, 300, f.tracks[0], f.tracks[2], false};
        f.release(g, r, 0, 0);
        EXPECT_EQ(r.reports, std::vector<std::string>{
                                 "The clips were moved in time only: clips of several tracks keep their own tracks"});
        // The same drop with no shift leaves nothing to do, so the text changes from "moved in
        // time only" to "not moved".
        g = gesture::MoveClips{{50, 51}, 1500, 0, f.tracks[0], f.tracks[2], false};
        f.release(g, r, 0, 0);
        EXPECT_EQ(r.reports.back(), "The clips were not moved: clips of several tracks keep their own tracks");
        EXPECT_EQ(f.sink->status(), "The clips were not moved: clips of several tracks keep their own tracks");
        // Moved along their own track, nothing is said.
        r.reports.clear();
        // The target is the track the drag began on, so no wish was turned down and there is
        // nothing to report.
        g = gesture::MoveClips{{50, 51}, 1500, 300, f.tracks[0], f.tracks[0], false};
        f.release(g, r, 0, 0);
        EXPECT_TRUE(r.reports.empty());
    }
    {
        Fixture f(2, {{0, 50, 1000, 1000}, {0, 51, 3000, 1000}});
        // The kind is changed after the fixture has built an audio track, as the fixture makes no
        // other kind.
        f.engine().session_mut().track_mut(f.tracks[1])->kind = model::TrackKind::Midi;
        Recorder r(*f.sink);
        std::optional<EditGesture> g = gesture::MoveClips{{50, 51}, 1500, 0, f.tracks[0], f.tracks[1], false};
        f.release(g, r, 0, 0);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.reports, std::vector<std::string>{"The clips were not moved: audio clips go on audio tracks"});
    }
}

TEST(GestureCommit, ClipsOfSeveralTracksMoveInTimeOnly) {
    Fixture f(3, {{0, 50, 1000, 1000}, {1, 51, 1000, 1000}});
    Recorder r(*f.sink);
    std::optional<EditGesture> g = gesture::MoveClips{{50, 51}, 1500, 300, f.tracks[0], f.tracks[2], false};
    f.release(g, r, 0, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    // No "track" key is sent: with it, both clips would be asked onto one track.
    EXPECT_EQ(r.lines[0], "entry edit.move_clips {\"by\":300,\"clips\":[50,51]}");
    // Each stays on its own track.
    EXPECT_EQ(f.session().track_by_id(f.tracks[0])->active()->clips[0].start, 1300);
    EXPECT_EQ(f.session().track_by_id(f.tracks[1])->active()->clips[0].start, 1300);
    EXPECT_TRUE(f.session().track_by_id(f.tracks[2])->active()->clips.empty());
    // Without a time change there is nothing to do.
    g = gesture::MoveClips{{50, 51}, 1500, 0, f.tracks[0], f.tracks[2], false};
    f.release(g, r, 0, 0);
    EXPECT_EQ(r.lines.size(), 1u);
}

// An audio clip dragged over a MIDI track's lane (as when the lanes scroll
// under a drag) shows the refusal while held and, let go there, moves
// nothing and says why; carried on to an audio track it lands there.
TEST(GestureCommit, ADropOnATrackThatDoesNotPlayTheClipIsRefused) {
    const std::string refusal = "The clip was not moved: audio clips go on audio tracks";
    // Moving and copying must treat the refused track alike, though they commit through different
    // commands.
    for (const bool copy : {false, true}) {
        Fixture f(3, {{0, 50, 1000, 2000}});
        f.engine().session_mut().track_mut(f.tracks[1])->kind = model::TrackKind::Midi;
        Recorder r(*f.sink);
        std::optional<EditGesture> g = gesture::MoveClips{{50}, 1500, 0, f.tracks[0], f.tracks[0], copy};
        f.held(g, r, f.x_of(1800), f.y_of(1));
        // Set while the pointer is over the lane, so the refusal can be shown before the button
        // goes up.
        EXPECT_TRUE(std::get<gesture::MoveClips>(*g).refused);
        f.release(g, r, f.x_of(1800), f.y_of(1));
        EXPECT_TRUE(r.lines.empty()) << copy;
        EXPECT_EQ(r.reports, std::vector<std::string>{refusal});
        EXPECT_EQ(f.sink->status(), refusal);
        EXPECT_EQ(f.session().track_by_id(f.tracks[0])->active()->clips.size(), 1u);
        EXPECT_TRUE(f.session().track_by_id(f.tracks[1])->active()->clips.empty());
        // Over the MIDI lane and on to the audio track below it.
        g = gesture::MoveClips{{50}, 1500, 0, f.tracks[0], f.tracks[0], copy};
        f.held(g, r, f.x_of(1800), f.y_of(1));
        f.held(g, r, f.x_of(1800), f.y_of(2));
        // Judged again on each held frame, so passing over a wrong track does not spoil a drop
        // further on.
        EXPECT_FALSE(std::get<gesture::MoveClips>(*g).refused);
        f.release(g, r, f.x_of(1800), f.y_of(2));
        // The successful drop also leaves no trace of the earlier refusal in the status line.
        EXPECT_EQ(f.sink->status(), "") << copy;
        ASSERT_EQ(f.session().track_by_id(f.tracks[2])->active()->clips.size(), 1u) << copy;
        // 1000 moved by 1800 - 1500 = 300. The original stays on its track only when the drag
        // copies.
        EXPECT_EQ(f.session().track_by_id(f.tracks[2])->active()->clips[0].start, 1300);
        EXPECT_EQ(f.session().track_by_id(f.tracks[0])->active()->clips.size(), copy ? 1u : 0u);
    }
}

TEST(GestureCommit, CopyDragCopiesFirstPastesAsOneStepAndKeepsTheClipboard) {
    // Side by side: pasting the first over the second before copying it
    // would copy the first twice.
    Fixture f(2, {{0, 50, 1000, 1000}, {0, 51, 2000, 1000}});
    // Fills the user's clipboard with something recognisable from the other track, so it can be
    // compared after the drag has used the clipboard for itself.
    ASSERT_TRUE(f.engine().run_command("edit.copy", Json{{"tracks", {f.tracks[1]}}, {"start", 0}, {"end", 10}}));
    const engine::Clipboard users = f.engine().clipboard;
    const std::size_t steps = f.engine().undo_stack().size();
    Recorder r(*f.sink);
    // No clip has the id 77. It is passed over, and the drag still copies the other two.
    std::optional<EditGesture> g = gesture::MoveClips{{50, 51, 77}, 1500, 1000, f.tracks[0], f.tracks[0], true};
    f.release(g, r, 0, 0);
    const std::string t = std::to_string(f.tracks[0]);
    const std::vector<std::string> want = {
        "entry edit.copy {\"end\":2000,\"start\":1000,\"tracks\":[" + t + "]}",
        "entry edit.copy {\"end\":3000,\"start\":2000,\"tracks\":[" + t + "]}",
        "step edit.paste {\"at\":2000,\"tracks\":[" + t + "]}",
        "step edit.paste {\"at\":3000,\"tracks\":[" + t + "]}",
    };
    // Both copies come before the first paste. The paste at 2000 lands on clip 51, which by then
    // is already on the clipboard side.
    EXPECT_EQ(r.lines, want);
    EXPECT_EQ(f.engine().clipboard, users);
    // The pastes share one step and the copies add none.
    EXPECT_EQ(f.engine().undo_stack().size(), steps + 1);
    // The pasted copies are the first and the second clip, by their source offsets.
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;
    for (const Clip& c : f.session().track_by_id(f.tracks[0])->active()->clips)
        placed.emplace_back(c.start, std::get<model::AudioContent>(c.content).offset);
    // Offset 2000 at 3000 proves that the second copy came from clip 51. Copied after the first
    // paste, it would have carried offset 1000.
    EXPECT_EQ(placed, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1000, 1000}, {2000, 1000}, {3000, 2000}}));
    // One undo takes the whole drag back.
    ASSERT_TRUE(f.engine().run_command("edit.undo", Json::object()));
    EXPECT_EQ(f.session().track_by_id(f.tracks[0])->active()->clips.size(), 2u);
}

// Two butting MIDI clips of a bar each on a tick track, dragged by the
// second from 120 bpm into 60 bpm: the grabbed clip lands where the drag puts
// it, the first a bar before it in ticks, both twice as long, still butting;
// the drag drew them there. A copy drag puts the copies there too.
TEST(GestureCommit, MidiClipsDraggedIntoSlowerBarsLandWholeWhereTheyAreDrawn) {
    for (const bool copy : {false, true}) {
        Fixture f(1);
        model::Session& s = f.engine().session_mut();
        // Slower time from here on. At 120 bpm a bar of four beats is 2 s, 96000 samples at 48
        // kHz; at 60 bpm it is 4 s, 192000 samples.
        ASSERT_TRUE(s.tempo.set_tempo_at(7680, 60.0));
        s.track_mut(f.tracks[0])->kind = model::TrackKind::Instrument;
        // Clips on a tick track keep their musical length, so their length in samples changes with
        // the tempo they land in.
        s.track_mut(f.tracks[0])->ticks_timebase = true;
        auto& clips = s.track_mut(f.tracks[0])->active()->clips.mut();
        clips.push_back(Clip::make(50, "a", 0, 96000, model::MidiContent{}));
        clips.push_back(Clip::make(51, "b", 96000, 96000, model::MidiContent{}));
        Recorder r(*f.sink);
        // Pressed inside the second clip; its start moves from 2 s to 8 s.
        const gesture::MoveClips drag{{50, 51}, 100000, 288000, f.tracks[0], f.tracks[0], copy};
        const std::vector<DraggedClip> dragged = {{50, f.tracks[0], 0, 96000, true, false, false},
                                                  {51, f.tracks[0], 96000, 96000, true, false, false}};
        std::vector<std::pair<std::int64_t, std::int64_t>> drawn;
        for (const DragLanding& at : drag_landings(drag, f.session(), dragged)) drawn.emplace_back(at.start, at.end);
        // The grabbed second clip lands at 96000 + 288000 = 384000. The first belongs one bar
        // earlier, which is now 192000 samples, so it starts at 192000. Adding 288000 to its own
        // start would give 288000 and overlap the second.
        const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{192000, 384000}, {384000, 576000}};
        EXPECT_EQ(drawn, want) << copy;
        std::optional<EditGesture> g = drag;
        f.release(g, r, 0, 0);
        // The anchor is the start of the grabbed clip, not the pressed sample 100000. It tells the
        // command which clip takes the shift exactly and which are placed relative to it in ticks.
        if (!copy) EXPECT_EQ(named(r, "edit.move_clips"), std::vector<std::string>{
                                 "entry edit.move_clips {\"anchor\":96000,\"by\":288000,\"clips\":[50,51]}"});
        std::vector<std::pair<std::int64_t, std::int64_t>> landed;
        // A copy drag leaves the two dragged clips where they were, so they are skipped and only
        // the new ones compared with what was drawn.
        for (const Clip& c : f.session().track_by_id(f.tracks[0])->active()->clips)
            if (!copy || (c.id != 50 && c.id != 51)) landed.emplace_back(c.start, c.end());
        EXPECT_EQ(landed, want) << copy;
    }
}

TEST(GestureCommit, CopyDragKeepsTheClipboardWhenACopyFails) {
    Fixture f(2, {{0, 50, 1000, 1000}, {1, 51, 1000, 1000}});
    ASSERT_TRUE(f.engine().run_command("edit.copy", Json{{"tracks", {f.tracks[1]}}, {"start", 0}, {"end", 10}}));
    const engine::Clipboard users = f.engine().clipboard;
    Recorder r(*f.sink);
    // Makes the recorder refuse each copy before it reaches the engine.
    r.fail = "edit.copy";
    std::optional<EditGesture> g = gesture::MoveClips{{50, 51}, 1500, 500, f.tracks[0], f.tracks[0], true};
    f.release(g, r, 0, 0);
    // The second copy is still tried after the first fails. With nothing copied there must be no
    // paste, since that would put down the user's own clipboard content.
    EXPECT_EQ(named(r, "edit.copy").size(), 2u);
    EXPECT_TRUE(named(r, "edit.paste").empty());
    EXPECT_EQ(f.engine().clipboard, users);
}

TEST(GestureCommit, FadesSpanAtLeastOneSampleAndTheShapeRule) {
    struct Case {
        bool fade_in;
        std::int64_t at;
        bool s_curve;
        std::string keys;
        std::string sent;
    } cases[] = {
        {true, 500, false, "audition", "{\"end\":1001,\"shape\":\"linear\",\"start\":1000,"},
        {true, 1500, true, "audition", "{\"end\":1500,\"shape\":\"s-curve\",\"start\":1000,"},
        {false, 9000, false, "audition", "{\"end\":2000,\"shape\":\"linear\",\"start\":1999,"},
        {false, 1200, false, "original", "{\"end\":2000,\"shape\":\"s-curve\",\"start\":1200,"},
    };
    // The clip spans 1000 to 2000. A fade-in dropped at 500 shrinks to 1000..1001 and a fade-out
    // at 9000 to 1999..2000; inside the clip the release point is used as it is. The shape is an
    // s-curve if the gesture asks for it or the "original" keys are in use.
    for (const Case& c : cases) {
        Fixture f(1, {{0, 50, 1000, 1000}});
        f.ui.keys = c.keys;
        Recorder r(*f.sink);
        std::optional<EditGesture> g = gesture::Fade{50, f.tracks[0], c.at, c.fade_in, c.s_curve};
        f.release(g, r, 0, 0);
        ASSERT_EQ(r.lines.size(), 1u);
        // "tracks" sorts after "start", so the id can be added at the end of the expected text.
        EXPECT_EQ(r.lines[0], "entry edit.fades_create " + c.sent + "\"tracks\":[" + std::to_string(f.tracks[0]) + "]}");
    }
    mark_original_key_set("audition");
}

TEST(GestureCommit, PencilStrokeIsOneUndoStep) {
    Fixture f(1);
    f.engine().session_mut().track_mut(f.tracks[0])->view = "volume";
    Recorder r(*f.sink);
    gesture::Pencil stroke{{}, f.tracks[0]};
    // The points lie 400 samples apart, 4 points on screen, so they could have come from a real
    // drag, which drops anything closer than 3.
    for (int i = 0; i < 450; ++i) stroke.points.emplace_back(1000 + 400 * i, -6.0f);
    std::optional<EditGesture> g = stroke;
    const std::size_t steps = f.engine().undo_stack().size();
    f.release(g, r, 0, 0);
    EXPECT_EQ(named(r, "automation.set_point").size(), 450u);
    EXPECT_EQ(r.lines[0], "step automation.set_point {\"at\":1000,\"param\":\"volume\",\"track\":" +
                              std::to_string(f.tracks[0]) + ",\"value\":-6.0}");
    // 450 commands, one undo step: they are sent between begin_step() and end_step().
    EXPECT_EQ(f.engine().undo_stack().size(), steps + 1);
    const auto& lanes = f.session().track_by_id(f.tracks[0])->automation;
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].points.size(), 450u);
    // A following stroke is a step of its own.
    g = gesture::Pencil{{{200000, 0.0f}}, f.tracks[0]};
    f.release(g, r, 0, 0);
    // Two strokes on the same track and parameter do not join; each can be undone by itself.
    EXPECT_EQ(f.engine().undo_stack().size(), steps + 2);
    // A waveform view commits nothing.
    f.engine().session_mut().track_mut(f.tracks[0])->view = "waveform";
    const std::size_t sent = r.lines.size();
    g = gesture::Pencil{{{300000, 0.0f}}, f.tracks[0]};
    f.release(g, r, 0, 0);
    EXPECT_EQ(r.lines.size(), sent);
}

TEST(GestureCommit, ZoomBands) {
    struct Case {
        float from, to;
        std::vector<std::string> sent;
    } cases[] = {
        {500, 500, {}},
        {500, 500.004f, {}},
        {400, 900, {"entry view.zoom_set {\"samples_per_px\":50.0}", "entry view.scroll {\"to\":10000}"}},
        {900, 400, {"entry view.zoom_set {\"samples_per_px\":50.0}", "entry view.scroll {\"to\":10000}"}},
        {400, 401, {"entry view.zoom_set {\"samples_per_px\":0.25}", "entry view.scroll {\"to\":10000}"}},
    };
    // From 400 to 900 the band covers 500 points, 50000 samples, which over the 1000-point
    // timeline makes 50 a point, and its left edge is sample 10000 in either direction. One point
    // would give 0.1 and is held at 0.25; 0.004 points counts as no band.
    for (const Case& c : cases) {
        Fixture f(1);
        Recorder r(*f.sink);
        std::optional<EditGesture> g = gesture::Zoom{c.from};
        f.release(g, r, c.to, 300);
        EXPECT_EQ(r.lines, c.sent) << c.from << " " << c.to;
    }
}

TEST(GestureCommit, TrimsByEdgeTrimOnlyTheirClipAndGiveTheSelectionBack) {
    // Clip 50 at 1000..2000 overlapped by clip 51 at 1800..3000.
    struct Case {
        std::uint64_t clip;
        bool start;
        std::int64_t at;
        std::string sent;
    } cases[] = {
        {50, true, 1000, "entry edit.trim_start_to_insertion {\"at\":1000,\"clips\":[50],\"tracks\":[T]}"},
        {50, true, 600, "entry edit.trim_to_fill_selection {\"clips\":[50],\"end\":2000,\"start\":600}"},
        {50, false, 2000, "entry edit.trim_end_to_insertion {\"at\":2000,\"clips\":[50],\"tracks\":[T]}"},
        {51, false, 3600, "entry edit.trim_to_fill_selection {\"clips\":[51],\"end\":3600,\"start\":1800}"},
        // The overlapping neighbour stops the end where it is: nothing to fill.
        {50, false, 2600, ""},
        // Past the other end: one sample stays.
        {50, true, 2000, "entry edit.trim_start_to_insertion {\"at\":1999,\"clips\":[50],\"tracks\":[T]}"},
        {50, false, 400, "entry edit.trim_end_to_insertion {\"at\":1001,\"clips\":[50],\"tracks\":[T]}"},
    };
    for (const Case& c : cases) {
        // Clip 50 plays its file from offset 1000, so there are samples before its start for the
        // outward trim to 600 to uncover.
        Fixture f(1, {{0, 50, 1000, 1000}, {0, 51, 1800, 1200}});
        // A selection unlike any trimmed range, so it is plain whether the trim put it back.
        ASSERT_TRUE(f.engine().run_command("edit.select", Json{{"tracks", {f.tracks[0]}}, {"start", 5}, {"end", 77}}));
        Recorder r(*f.sink);
        commit_trim(r, c.clip, f.tracks[0], c.at, c.start);
        // One line is the restored selection alone, two are the trim and then the restore. Inward
        // trims use the insertion commands, outward ones fill a range from the new edge to the
        // clip's other edge.
        ASSERT_EQ(r.lines.size(), c.sent.empty() ? 1u : 2u) << c.clip << " " << c.at;
        std::string want = c.sent;
        if (const auto at = want.find("T]"); at != std::string::npos) want.replace(at, 1, std::to_string(f.tracks[0]));
        if (!want.empty()) EXPECT_EQ(r.lines[0], want);
        EXPECT_EQ(r.lines.back(), "direct edit.select {\"end\":77,\"start\":5,\"tracks\":[" + std::to_string(f.tracks[0]) + "]}");
        const model::EditState& e = f.session().edit;
        EXPECT_EQ(e.selection.start, 5);
        EXPECT_EQ(e.selection.end, 77);
        // The overlapping neighbour keeps its edges.
        if (c.clip != 50) continue;
        const auto n = f.session().find_clip(51);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->clip->start, 1800);
        EXPECT_EQ(n->clip->length, 1200);
    }
    // A clip gone by the release: only the selection comes back.
    Fixture f(1);
    Recorder r(*f.sink);
    commit_trim(r, 99, f.tracks[0], 10, true);
    ASSERT_EQ(r.lines.size(), 1u);
    // rfind with position 0 is a prefix test; the selection's values do not matter here.
    EXPECT_EQ(r.lines[0].rfind("direct edit.select", 0), 0u);
}

// A MIDI clip has no file to grow into: its edge stops at the clip, and a
// release outward runs nothing and leaves no undo step.
TEST(GestureCommit, MidiClipEdgeDraggedOutwardRecordsNothing) {
    Fixture f(1);
    model::Session& s = f.engine().session_mut();
    // Added behind the fixture's back, so the layout still has one row. That does not matter here,
    // as the trims name clip and track by id.
    const std::uint64_t t = s.add_track(model::TrackKind::Midi, model::ChannelFormat::stereo(), "Keys");
    s.track_mut(t)->active()->clips.push_back(Clip::make(60, "notes", 1000, 1000, model::MidiContent{}));
    const std::size_t steps = f.engine().undo_stack().size();
    // The lowest and highest sample the edge may take. One sample must remain, so the end stops at
    // 1001 and the start at 1999; outward the limits are the clip's own edges.
    EXPECT_EQ(trim_edge_limits(f.session(), 60, false), (std::pair<std::int64_t, std::int64_t>{1001, 2000}));
    EXPECT_EQ(trim_edge_limits(f.session(), 60, true), (std::pair<std::int64_t, std::int64_t>{1000, 1999}));
    Recorder r(*f.sink);
    commit_trim(r, 60, t, 5000, false);
    commit_trim(r, 60, t, 10, true);
    // One line for each release, both only restoring the selection.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].rfind("direct edit.select", 0), 0u);
    EXPECT_EQ(f.engine().undo_stack().size(), steps);
    EXPECT_EQ(f.session().find_clip(60)->clip->length, 1000);
    // The drag's line stops at the edge.
    std::optional<EditGesture> g = gesture::TrimEnd{60, t, 2000};
    f.held(g, r, f.x_of(9000), f.y_of(1));
    // The pointer is at 9000, but the record is held to the same limits as the commit, so the line
    // is never drawn where the release would not go.
    EXPECT_EQ(std::get<gesture::TrimEnd>(*g).at, 2000);
}

TEST(GestureCommit, TrimDragShortensOnlyThatClip) {
    Fixture f(1, {{0, 50, 1000, 1000}, {0, 51, 1800, 1200}});
    Recorder r(*f.sink);
    // The two clips overlap from 1800 to 2000. Moving 51's start to 1900 must not cut 50, and
    // moving 50's end to 1500 must not touch 51, whose length stays 1200 - 100 = 1100.
    commit_trim(r, 51, f.tracks[0], 1900, true);
    EXPECT_EQ(f.session().find_clip(51)->clip->start, 1900);
    EXPECT_EQ(f.session().find_clip(50)->clip->length, 1000);
    commit_trim(r, 50, f.tracks[0], 1500, false);
    EXPECT_EQ(f.session().find_clip(50)->clip->length, 500);
    EXPECT_EQ(f.session().find_clip(51)->clip->length, 1100);
}

TEST(GestureCommit, RestingAndReleasedRecords) {
    Fixture f(1);
    Recorder r(*f.sink);
    // A header fader passes untouched, held or not.
    std::optional<EditGesture> g = gesture::HeaderFader{f.tracks[0], -3.0f};
    f.release(g, r, 0, 0);
    EXPECT_TRUE(g);
    // A held frame without a pointer neither moves nor ends a gesture.
    g = gesture::Scrub{0};
    // No pointer position at all, which must not be read as the point (0, 0).
    advance_edit_gesture(g, f.layout, f.ui, GestureInput{std::nullopt, true, false, 0.016}, r);
    EXPECT_TRUE(g && r.lines.empty());
    f.held(g, r, f.x_of(2500), 120);
    // (325 - 300) * 100 = 2500. Scrubbing sends a locate while held.
    EXPECT_EQ(r.lines.back(), "direct transport.locate {\"at\":2500}");
    f.release(g, r, f.x_of(3000), 120);
    EXPECT_FALSE(g);
    // The release at 3000 adds no locate; the last held frame had the final say.
    EXPECT_EQ(r.lines.size(), 1u);
    // Cleared without a command, since the fader sends its gain changes while it is being dragged.
    g = gesture::ClipGainFader{};
    f.release(g, r, 0, 0);
    EXPECT_FALSE(g);
    EXPECT_EQ(r.lines.size(), 1u);
}

// ---- the clip gain fader ------------------------------------------------------------

TEST(ClipGainFader, MapsBothWays) {
    // 0 dB sits at 0.625 and the 36 dB on either side take 0.375 each. The remaining quarter at
    // the bottom reaches down to -144, and values beyond the ends, or not a number, are held to
    // the range.
    EXPECT_FLOAT_EQ(clip_gain_to_value(0.0f), 0.625f);
    EXPECT_FLOAT_EQ(clip_gain_to_value(36.0f), 1.0f);
    EXPECT_FLOAT_EQ(clip_gain_to_value(99.0f), 1.0f);
    EXPECT_FLOAT_EQ(clip_gain_to_value(-36.0f), 0.25f);
    EXPECT_FLOAT_EQ(clip_gain_to_value(-144.0f), 0.0f);
    EXPECT_FLOAT_EQ(clip_gain_to_value(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FLOAT_EQ(clip_value_to_gain(0.625f), 0.0f);
    EXPECT_FLOAT_EQ(clip_value_to_gain(0.0f), -144.0f);
    EXPECT_FLOAT_EQ(clip_value_to_gain(2.0f), 36.0f);
    // The list has values on both sides of -36, so both parts of the scale are checked there and
    // back.
    for (float db : {-140.0f, -90.0f, -37.0f, -12.5f, 3.0f, 35.0f}) EXPECT_NEAR(clip_value_to_gain(clip_gain_to_value(db)), db, 1e-3f);
    // The knob starts under the pointer, or 230 below the screen's top.
    const Clip c = Clip::make(1, "a", 0, 10, model::AudioContent{});
    const UiRect screen{0, 0, 1600, 1000};
    const auto f = start_clip_gain_fader(c, 7, ImVec2(400, 500), false, screen);
    // The fader is 200 points long, so for 0 dB the bottom goes 200 * 0.625 = 125 below the
    // pointer, which puts the knob at 500.
    EXPECT_FLOAT_EQ(f.bottom, 625.0f);
    EXPECT_FLOAT_EQ(f.bottom - 200.0f * f.value, 500.0f);
    // The pointer at 20 would ask for a bottom of 145, too high for the fader to fit. Likewise x
    // 10 is pushed to 26, and 950 + 125 = 1075 is pulled up to 990, 10 above the screen's edge.
    EXPECT_FLOAT_EQ(start_clip_gain_fader(c, 7, ImVec2(10, 20), false, screen).bottom, 230.0f);
    EXPECT_FLOAT_EQ(start_clip_gain_fader(c, 7, ImVec2(10, 20), false, screen).x, 26.0f);
    EXPECT_FLOAT_EQ(start_clip_gain_fader(c, 7, ImVec2(10, 950), false, screen).bottom, 990.0f);
}

TEST(ClipGainFader, DragIsOneUndoStepFineModeAndSilence) {
    Fixture f(1, {{0, 50, 1000, 1000}});
    ImGuiHeadless gui;
    Recorder r(*f.sink);
    const std::size_t steps = f.engine().undo_stack().size();
    auto fader = start_clip_gain_fader(*f.session().find_clip(50)->clip, f.tracks[0], ImVec2(400, 500), false,
                                       UiRect{0, 0, 1600, 1000});
    // Each step is a frame of its own working on the same fader, so value and reference point
    // carry over as in a real drag.
    const auto step = [&](float y, bool fine = false) { gui.frame([&] { step_clip_gain_fader(fader, r, ImVec2(400, y), fine); }); };
    const auto gain = [&] { return f.session().find_clip(50)->clip->gain_db; };
    step(500);
    EXPECT_TRUE(r.lines.empty());  // no change, no command
    // (625 - 425) / 200 = 1, the top of the fader.
    step(425);
    EXPECT_FLOAT_EQ(gain(), 36.0f);
    EXPECT_EQ(r.lines.back(), "merged clip_gain:50 clip.gain {\"clips\":[50],\"db\":36.0}");
    step(400);
    EXPECT_EQ(r.lines.size(), 1u);  // stuck at the top
    step(700);
    EXPECT_FLOAT_EQ(gain(), -144.0f);
    // Ctrl in mid-drag: no jump, then a tenth of the speed.
    step(500);
    EXPECT_FLOAT_EQ(gain(), 0.0f);
    // Switching to fine starts counting from the current position, so the value holds still in
    // that frame.
    step(500, true);
    EXPECT_FLOAT_EQ(gain(), 0.0f);
    step(480, true);
    // 20 points are 0.1 of the fader, a tenth of that is 0.01, and 0.625 becomes 0.635. Back at
    // full speed, 10 points add 0.05.
    EXPECT_NEAR(fader.value, 0.635f, 1e-6f);
    step(480, false);
    step(470, false);
    EXPECT_NEAR(fader.value, 0.685f, 1e-6f);
    // All changes carried the merge key "clip_gain:50", so the engine folded them into one step.
    EXPECT_EQ(f.engine().undo_stack().size(), steps + 1);
    ASSERT_TRUE(f.engine().run_command("edit.undo", Json::object()));
    EXPECT_FLOAT_EQ(gain(), 0.0f);
    // Within 0.001 dB of the stored gain: silent.
    const std::size_t sent = r.lines.size();
    // Started again from the clip, because after the undo the old fader's value no longer matches
    // the stored gain.
    fader = start_clip_gain_fader(*f.session().find_clip(50)->clip, f.tracks[0], ImVec2(400, 500), false,
                                  UiRect{0, 0, 1600, 1000});
    step(500.0001f);
    EXPECT_EQ(r.lines.size(), sent);
}

// ---- the lane menu and the track views --------------------------------------------

TEST(LaneMenu, RootByRememberedClipAndSelection) {
    model::Session s;
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    s.track_mut(id)->active()->clips.push_back(Clip::make(5, "a", 0, 100, model::AudioContent{}));
    const model::Track& t = s.tracks[0];
    // The menu remembers a clip by its id, and the id has to be looked up again: 5 still exists,
    // while 6 does not and is treated as if no clip had been remembered.
    EXPECT_EQ(lane_menu_root(s, t, 5), "Clip");
    EXPECT_EQ(lane_menu_root(s, t, std::nullopt), "Track Area");
    EXPECT_EQ(lane_menu_root(s, t, 6), "Track Area");  // gone: falls back
    s.edit.selection = {10, 20};
    EXPECT_EQ(lane_menu_root(s, t, 6), "Time Selection");
}

TEST(TrackViewMenu, ChoicesByKind) {
    using K = model::TrackKind;
    using V = std::vector<std::string_view>;
    // Compared as ordered lists, so moving an entry counts as a change.
    EXPECT_EQ(track_view_choices(K::Aux), (V{"volume", "pan", "mute"}));
    EXPECT_EQ(track_view_choices(K::Instrument), (V{"notes", "regions", "blocks", "volume", "pan", "mute"}));
    EXPECT_EQ(track_view_choices(K::Video), (V{"waveform", "blocks", "clip_gain", "playlists", "volume", "pan", "mute"}));
}

TEST(LaneDrop, AFilesPanelRowLandsWhereItIsLetGoOnTheEarlierGridLine) {
    struct Case {
        bool grid;
        float x;
        std::int64_t at;
    } cases[] = {{false, 600, 40000}, {true, 605, 40000}, {true, 606, 41000}};
    // 605 is sample 40500, halfway between two lines, and the earlier one wins; 606 is 40600 and
    // goes on to 41000. Without the grid mode the drop takes the sample under the pointer.
    for (const Case& c : cases) {
        LaneRig rig;
        if (c.grid) {
            ASSERT_TRUE(rig.f.engine().run_command("edit.mode", Json{{"mode", "grid"}}));
            rig.f.engine().session_mut().edit.grid = model::GridValue::samples(1000);
        }
        const std::vector<FilesPanelRow> rows = {{"kick.wav", "48 kHz", "0:01.000", 5, false, FilesPanelRow::Kind::AudioFile, {}}};
        std::vector<std::uint64_t> expanded;
        // Draws the lane and the files panel in the same frame, as the drag needs its source and
        // its target alive while it runs.
        const auto frame = [&] {
            rig.gui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1600, 400));
                ImGui::Begin("lanes", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
                const engine::SessionSnapshot s = rig.f.engine().session();
                lane_interaction(rig.r, rig.record, rig.f.ui, false, s->tracks[0], rig.lane, UiRect{200, 100, 1200, 700});
                ImGui::End();
                ImGui::SetNextWindowPos(ImVec2(0, 500));
                ImGui::SetNextWindowSize(ImVec2(400, 200));
                ImGui::Begin("files", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
                                files_panel_rows(rows, {230, 230, 230}, {140, 140, 140}, {30, 60, 90}, expanded, *rig.f.sink);
                ImGui::End();
            });
        };
        rig.gui.mouse_at(200, 516);
        // Two frames with the button up, so the panel's row is laid out and hovered before the
        // press.
        frame();
        frame();
        rig.gui.mouse_down(true);
        frame();
        // Eight small moves from the row at y 516 to the lane's middle at 123. They pass ImGui's
        // drag threshold early and leave frames in which the lane can take the row as hovering
        // over it.
        for (int i = 1; i <= 8; ++i) {
            rig.gui.mouse_at(200 + (c.x - 200) * static_cast<float>(i) / 8.0f, 516 + (123 - 516) * static_cast<float>(i) / 8.0f);
            frame();
        }
        rig.gui.mouse_down(false);
        // ImGui hands the payload over in the frame that sees the release above the target; the
        // second frame runs after it.
        frame();
        frame();
        EXPECT_EQ(named(rig.r, "clip.place_source"),
                  std::vector<std::string>{"entry clip.place_source {\"at\":" + std::to_string(c.at) +
                                           ",\"source\":5,\"track\":" + std::to_string(rig.f.tracks[0]) + "}"})
            << c.x;
    }
}

TEST(TrackNameMenu, ButtonsPlaylistsByKindRenameAndAGoneTrack) {
    model::Session s = session_with_tracks(1);
    const std::uint64_t aux = s.add_track(model::TrackKind::Aux, model::ChannelFormat{}, "FX");
    // Read before the session is moved into the sink two lines down.
    const std::uint64_t audio = s.tracks.front().id;
    RecordingSink sink(std::make_shared<const model::Session>(std::move(s)));
    MenuRig rig;
    std::uint64_t shown = audio;
    // Captures `shown` by reference, so the test can point the same menu at another track without
    // building a new rig.
    rig.body = [&] { track_name_menu(sink, sink, shown); };
    rig.frames(2);
    for (std::string_view label : {"Track View", "Playlists", "Rename...", "Duplicate...", "Make Inactive", "Hide", "Delete",
                                   "Split into Mono", "Commit...", "Freeze", "Move to New Folder...", "Group...",
                                   "Track Height", "Track Color"})
        EXPECT_TRUE(rig.shows(label)) << label;
    ASSERT_TRUE(rig.click("Hide"));
    ASSERT_FALSE(sink.sent.empty());
    EXPECT_EQ(sink.sent.back().name, "track.hide");
    EXPECT_EQ(sink.sent.back().args.dump(), "{\"tracks\":[" + std::to_string(audio) + "]}");
    // "Rename..." opens the rename of this track (the host replaces a pending dialog with it).
    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("Rename..."));
    ASSERT_EQ(sink.dialogs.size(), 1u);
    // The rename arrives as a dialog request, apart from the commands in `sent`.
    EXPECT_EQ(sink.dialogs[0], (RecordingSink::Sent{"rename_track", Json{{"track", audio}}, {}, false}));
    // An Aux track has no playlists; a gone track only the buttons, height and colour.
    shown = aux;
    rig.open_menu = true;
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Track View"));
    EXPECT_FALSE(rig.shows("Playlists"));
    // An id no track has. Entries that need the track's kind disappear, the rest must still be
    // drawn.
    shown = 999;
    rig.open_menu = true;
    rig.frames(2);
    EXPECT_FALSE(rig.shows("Track View"));
    EXPECT_TRUE(rig.shows("Group..."));
    EXPECT_TRUE(rig.shows("Track Color"));
}

// ---- painted buttons -----------------------------------------------------------------

TEST(PaintedButtons, SizeGuardStatesAndStroke) {
    using namespace painted;
    const float inf = std::numeric_limits<float>::infinity();
    // Usable sizes lie above 0 and up to 4096, for width and height alike. The list includes
    // infinity and not-a-number, which a layout division can produce.
    for (float bad : {0.0f, -1.0f, inf, 4097.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(painted_button_size_usable(bad, 20)) << bad;
        EXPECT_FALSE(painted_button_size_usable(20, bad)) << bad;
    }
    EXPECT_TRUE(painted_button_size_usable(4096, 1));
    ButtonLook look = dot_button_look(false);
    look.pressed.fill = 1;
    // Not pressable: held shows the hovered look.
    EXPECT_EQ(&button_state_look(look, false, true, true), &look.hovered);
    look.pressable = true;
    EXPECT_EQ(&button_state_look(look, false, true, true), &look.pressed);
    // Selected comes before held and hovered.
    EXPECT_EQ(&button_state_look(look, true, true, true), &look.selected);
    EXPECT_EQ(&button_state_look(look, false, false, false), &look.idle);
    EXPECT_FLOAT_EQ(button_stroke_width(20, 6, 9), 3.0f);
    EXPECT_FLOAT_EQ(button_stroke_width(20, 6, -1), 0.0f);

    // Drawn: an invisible button takes no space; the accessibility node says so.
    ImGuiHeadless gui;
    // The buttons hold a pointer to this look, so it stays alive for the whole frame.
    const ButtonLook dot = dot_button_look(false);
    float advanced = -1.0f;
    gui.frame([&] {
        ImGui::Begin("b");
        // Drops nodes from earlier drawing, so the two buttons' nodes are the latest ones.
        clear_access_nodes();
        const float y0 = ImGui::GetCursorPosY();
        // 4097 is one over the limit. The button is asked for as enabled, yet its node must say
        // otherwise, as there is nothing to press.
        dot_button(PaintedButton{"Record", 4097, 20, &dot, false, true}, 20);
        advanced = ImGui::GetCursorPosY() - y0;
        icon_button(PaintedButton{"Loop", 4, 4, &dot, true, true}, "loop");
        ImGui::End();
    });
    EXPECT_FLOAT_EQ(advanced, 0.0f);
    const auto& nodes = dock_access_nodes();
    ASSERT_GE(nodes.size(), 2u);
    // Counted from the end, so nodes recorded before these two do not disturb the check.
    EXPECT_EQ(nodes[nodes.size() - 2].name, "Record");
    EXPECT_FALSE(nodes[nodes.size() - 2].enabled);
    EXPECT_TRUE(nodes.back().enabled);
    EXPECT_EQ(nodes.back().state, "selected");
    EXPECT_EQ(nodes.back().role, "button");
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
