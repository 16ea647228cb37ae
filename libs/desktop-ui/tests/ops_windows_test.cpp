// The event operation windows, the Transport window, the MIDI Event List and
// the MIDI Keyboard: the commands they build, the texts they show, and the
// merged gestures that must stay one undo step.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "body_rig.hpp"
#include "frame_ui_support.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/control.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// One window at the top-left corner with `body` inside.
void ops_probe(const std::function<void()>& body) {
    // The fixed corner, fixed size and missing decoration keep items at the same coordinates in
    // each frame, so the raw pixel positions passed in by the tests stay meaningful.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(400.0f, 600.0f));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

// The first y at `x` (scanning down from `from`) where an item is hovered.
std::optional<float> first_item_y(ImGuiHeadless& gui, float x, float from, const std::function<void()>& body) {
    // One frame is drawn for each point, because ImGui learns what is hovered only by submitting
    // the items with the pointer in place.
    for (float y = from; y < 300.0f; y += 1.0f) {
        gui.mouse_at(x, y);
        gui.frame([&] { ops_probe(body); });
        // ImGui fills this id at the start of a frame from the frame before, so the y returned
        // lies slightly inside the item rather than on its first row. That suits a press that must
        // land on it.
        if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame != 0) return y;
    }
    // Nothing was hovered above y = 300. Callers assert on the result before they dereference it.
    return std::nullopt;
}

// Presses at (x, y), moves right by `step` points `moves` times (a frame each), releases.
void drag(ImGuiHeadless& gui, float x, float y, float step, int moves, const std::function<void()>& body) {
    gui.mouse_at(x, y);
    // A second between two drags: the press is not a double click.
    ImGui::GetIO().DeltaTime = 1.0f;
    // This frame puts the pointer on the item with the button still up and uses up the long delta
    // time. The frames after it run at a 60th of a second again.
    gui.frame([&] { ops_probe(body); });
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    gui.mouse_down(true);
    gui.frame([&] { ops_probe(body); });
    // Positions are counted from the starting x, so rounding does not add up: a step of 6 with 5
    // moves ends 30 points to the right. A negative step drags to the left.
    for (int i = 1; i <= moves; ++i) {
        gui.mouse_at(x + step * static_cast<float>(i), y);
        gui.frame([&] { ops_probe(body); });
    }
    // The release needs a frame of its own, so that the widget sees the drag end. Without it the
    // item would still be active when the next drag begins.
    gui.mouse_down(false);
    gui.frame([&] { ops_probe(body); });
}

// A MIDI track holding one clip at sample 0 with `notes`, the clip selected.
model::Session midi_session(std::vector<model::Note> notes, std::uint64_t& clip_id) {
    // The session is returned by value, so a test can go on changing its selection or its clips
    // before it hands the session to a sink or an app.
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat{}, "Keys");
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    // The id is fixed here and passed back through the reference, so callers can find the clip and
    // name it in expected arguments without repeating the number.
    clip_id = 900;
    s.track_mut(track)->active()->clips.push_back(model::Clip::make(clip_id, "Keys 1", 0, 192000, content));
    // Track and clip are both selected because the code under test reads both: the real-time
    // properties key on the tracks, and step input looks for a MIDI clip to write into.
    s.edit.selected_tracks = {track};
    s.edit.selected_clips = {clip_id};
    return s;
}

}  // namespace

// Each case starts from a fresh OpsWindowState and changes only what its setter touches, so the
// table pins the default field values as well as the command names. An unrecognised operation text
// still gives a command: restore performance, move song start or a linear tempo, depending on the
// builder.
TEST(OpsWindows, ApplyBuildsTheCommandOfTheChosenOperation) {
    struct Case {
        const char* what;
        std::function<void(OpsWindowState&)> set;
        std::int64_t selection_start;
        std::function<OpsCommand(const OpsWindowState&, std::int64_t)> build;
        OpsCommand expected;
    };
    // The three adapters give the builders one signature for the table. Only the time operations
    // use the selection start; the other two drop it.
    const auto midi = [](const OpsWindowState& o, std::int64_t) { return midi_operation_command(o); };
    const auto time = [](const OpsWindowState& o, std::int64_t p) { return time_operation_command(o, p); };
    const auto tempo = [](const OpsWindowState& o, std::int64_t) { return tempo_operation_command(o); };
    const auto none = [](OpsWindowState&) {};
    // The tempo rows rest on the defaults of 100 bpm at the start and 120 at the end. Scale is end
    // over start, 120 / 100 = 1.2, and stretch is the inverse, 100 / 120 = 0.8333333333333334. A
    // NaN has no JSON number and is expected as null.
    const Case cases[] = {
        {"quantize defaults", none, 0, midi,
         {"event.quantize", Json{{"grid", "1/16"}, {"strength", 100.0}, {"swing", 0.0}}}},
        {"change velocity", [](OpsWindowState& o) { o.midi_operation = "change velocity"; }, 0, midi,
         {"event.change_velocity", Json{{"add", 10}}}},
        {"transpose", [](OpsWindowState& o) { o.midi_operation = "transpose"; }, 0, midi,
         {"event.transpose", Json{{"semitones", 12}}}},
        {"flatten", [](OpsWindowState& o) { o.midi_operation = "flatten performance"; }, 0, midi,
         {"event.flatten_performance", Json::object()}},
        {"unknown midi text", [](OpsWindowState& o) { o.midi_operation = "humanise"; }, 0, midi,
         {"event.restore_performance", Json::object()}},
        {"insert at 48000", none, 48000, time,
         {"event.insert_time", Json{{"start", 48000}, {"length", Json{{"seconds", 4.0}}}}}},
        {"meter 7/8",
         [](OpsWindowState& o) {
             // All three fields must be set, since the operation text picks the command and the
             // two numbers become its arguments. The selection start of 0 goes out as "at".
             o.time_operation = "change meter";
             o.meter_numerator = 7;
             o.meter_denominator = 8;
         },
         0, time, {"event.meter", Json{{"numerator", 7}, {"denominator", 8}, {"at", 0}}}},
        {"cut", [](OpsWindowState& o) { o.time_operation = "cut"; }, 5, time, {"event.cut_time", Json::object()}},
        {"unknown time text", [](OpsWindowState& o) { o.time_operation = "warp"; }, 96, time,
         {"event.move_song_start", Json{{"to", 96}}}},
        {"scale", [](OpsWindowState& o) { o.tempo_curve = "scale"; }, 0, tempo,
         {"event.tempo_scale", Json{{"factor", 1.2}}}},
        {"stretch", [](OpsWindowState& o) { o.tempo_curve = "stretch"; }, 0, tempo,
         {"event.tempo_stretch", Json{{"factor", 0.8333333333333334}}}},
        // A start below 1 counts as 1 in the factor.
        {"scale from below 1",
         [](OpsWindowState& o) {
             o.tempo_curve = "scale";
             // With the floor of 1 the factor is 120 / 1 = 120; the raw value would give 120 / 0.5
             // = 240.
             o.start_bpm = 0.5;
         },
         0, tempo, {"event.tempo_scale", Json{{"factor", 120.0}}}},
        {"constant sends the start only", [](OpsWindowState& o) { o.tempo_curve = "constant"; }, 0, tempo,
         {"event.tempo_constant", Json{{"bpm", 100.0}}}},
        {"s-curve", [](OpsWindowState& o) { o.tempo_curve = "s-curve"; }, 0, tempo,
         {"event.tempo_s_curve", Json{{"start_bpm", 100.0}, {"end_bpm", 120.0}}}},
        {"unknown curve", [](OpsWindowState& o) { o.tempo_curve = "zigzag"; }, 0, tempo,
         {"event.tempo_linear", Json{{"start_bpm", 100.0}, {"end_bpm", 120.0}}}},
        {"not finite end", [](OpsWindowState& o) { o.end_bpm = NAN; }, 0, tempo,
         {"event.tempo_linear", Json{{"start_bpm", 100.0}, {"end_bpm", nullptr}}}},
    };
    for (const Case& c : cases) {
        OpsWindowState ops;
        c.set(ops);
        // The case's label is added to the failure text, because all rows fail on this same line.
        EXPECT_EQ(c.build(ops, c.selection_start), c.expected) << c.what;
    }
}

TEST(OpsWindows, ZiduAnalyzeSendsNoSwitchesAndTheWidenedSensitivity) {
    OpsWindowState ops;
    // The field is a float and JSON holds a double, so 0.6f arrives as 0.6000000238418579. The
    // expected values spell out the widened number because the comparison is exact.
    ops.beat_sensitivity = 0.6f;
    ops.set_tempo_from_beats = true;
    // With the second argument false, both switches go out as false although set_tempo_from_beats
    // is on. Only the call with true passes the window's flag on.
    EXPECT_EQ(zidu_zaravodor_command(ops, false).args,
              (Json{{"sensitivity", 0.6000000238418579}, {"separate", false}, {"set_tempo", false}}));
    EXPECT_EQ(zidu_zaravodor_command(ops, true).args,
              (Json{{"sensitivity", 0.6000000238418579}, {"separate", true}, {"set_tempo", true}}));
    // Infinity cannot be written as a JSON number, so the argument stays present but null.
    ops.beat_sensitivity = INFINITY;
    EXPECT_TRUE(zidu_zaravodor_command(ops, true).args["sensitivity"].is_null());
    EXPECT_EQ(identify_beat_command(ops), (OpsCommand{"event.identify_beat", Json{{"bars", 1}}}));
}

TEST(OpsWindows, ResultTextsAreCutOnACharacterBoundary) {
    // Wrapping the text in Json sends it down the success path, where the result is written as
    // JSON and cut. A plain error string takes the other path, further down.
    const auto quoted = [](std::string inner) { return Json(std::move(inner)); };
    // Compact JSON of a string is its text in quotes: 158 letters make 160 bytes.
    EXPECT_EQ(command_result_text(quoted(std::string(158, 'a'))), "\"" + std::string(158, 'a') + "\"");
    // 159 letters and two quotes make 161 bytes, one over the limit of 160. The opening quote and
    // the letters fill the 160, the closing quote is lost, and the three-byte ellipsis is added on
    // top.
    EXPECT_EQ(command_result_text(quoted(std::string(159, 'a'))),
              "\"" + std::string(159, 'a') + "\xE2\x80\xA6");
    // A three-byte character at bytes 159..161 goes whole.
    const std::string across = command_result_text(quoted(std::string(158, 'a') + "\u0E01"));
    // The quote and 158 letters take bytes 0 to 158. Keeping the Thai character would end at byte
    // 162, past the limit, and cutting at 160 would split it, so the text stops at 159 bytes
    // before the ellipsis.
    EXPECT_EQ(across, "\"" + std::string(158, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(command_result_text(Json(nullptr)), "null");
    const std::string long_error(500, 'e');
    // An error is shown in full, however long: these 500 bytes would have been cut as a result.
    EXPECT_EQ(command_result_text(std::unexpected(long_error)), long_error);
    // Thai at 300: 100 characters of three bytes fit, the 101st does not.
    std::string thai;
    for (int i = 0; i < 101; ++i) thai += "\u0E01";
    const std::string line = zidu_outcome_line(thai);
    // The 101 characters make 303 bytes, so the text is cut to 300 and the ellipsis brings it back
    // to 303. The size alone therefore cannot prove the cut; the check of the ending does.
    EXPECT_EQ(line.size(), 300u + 3u);
    EXPECT_TRUE(line.ends_with("\xE2\x80\xA6"));
    // Exactly 300 bytes still fit and get no ellipsis.
    EXPECT_EQ(zidu_outcome_line(std::string(300, 'x')), std::string(300, 'x'));
    EXPECT_EQ(command_result_colour(true, true), rgb(190, 42, 38));
    EXPECT_EQ(command_result_colour(false, false), rgb(104, 220, 120));
}

TEST(OpsWindows, ControlErrorRepliesCarryTheMessageUnchanged) {
    // An empty message keeps its "error" key, so a reader of the reply can rely on the key being
    // there.
    EXPECT_EQ(base::write_json(control_error(""), base::JsonStyle::Compact), R"({"error":"","ok":false})");
    // The quote, backslash, line break and Thai letters would each show up if the message were
    // escaped or re-encoded before it became a JSON value.
    const std::string message = "a \"quoted\" \\ line\nและภาษาไทย";
    EXPECT_EQ(control_error(std::string(message)), control_error_str(message));
    EXPECT_EQ(control_error(std::string(message))["error"], message);
}

TEST(OpsWindows, RealTimePropertiesMergePerTrackSelection) {
    const std::uint64_t a[] = {1, 2};
    const std::uint64_t b[] = {1};
    EXPECT_NE(midi_rtp_merge_key(a), midi_rtp_merge_key(b));
    // The key depends on the ids and not on the container: an array and a vector holding 1 and 2
    // give the same key.
    EXPECT_EQ(midi_rtp_merge_key(a), midi_rtp_merge_key(std::vector<std::uint64_t>{1, 2}));
    OpsWindowState ops;
    ops.rtp_duration = 150.0;
    // The three fields left alone must go out as 0. All four properties are sent together, so each
    // command states the full set and the last one in a drag is enough to describe the result.
    EXPECT_EQ(midi_rtp_args(ops), (Json{{"velocity", 0}, {"transpose", 0}, {"duration", 150.0}, {"delay", 0}}));

    // A drag across frames is one gesture, merged under the selection's key
    // (one undo step); the same drag on other tracks is another.
    std::uint64_t clip = 0;
    model::Session s = midi_session({}, clip);
    const auto other = s.add_track(model::TrackKind::Midi, model::ChannelFormat{}, "Bass");
    // This copy is taken while only the first track is selected, because s.edit.selected_tracks is
    // overwritten before the second drag. The added track does not join the selection by itself.
    const std::vector<std::uint64_t> first_tracks = s.edit.selected_tracks;
    RecordingSink sink(std::make_shared<const model::Session>(s));
    UiState ui;
    FrameInput input;
    OpsWindowState rtp;
    ImGuiHeadless gui;
    // The context is built again in each frame from sink.session(), so a session set later on the
    // sink is seen by the next frame without rebuilding the body.
    const auto body = [&] { draw_midi_rtp(FrameContext{sink.session(), ui, input, sink}, rtp, sink); };
    const std::optional<float> y = first_item_y(gui, 60.0f, 20.0f, body);
    ASSERT_TRUE(y);
    // The drag travels 5 × 6 = 30 points. The item found first from the top must be the velocity
    // control, as the next check depends on it.
    drag(gui, 60.0f, *y, 6.0f, 5, body);
    EXPECT_NE(rtp.rtp_velocity, 0);
    const std::vector<RecordingSink::Sent> first = sink.named("event.midi_rtp");
    ASSERT_FALSE(first.empty());
    // One step with a different key would split the gesture into two undo steps, so the whole list
    // is checked and not just its ends.
    for (const RecordingSink::Sent& step : first) EXPECT_EQ(step.key, midi_rtp_merge_key(first_tracks));
    // The last command must carry the values the window ends up with; otherwise the session would
    // lag behind what is shown.
    EXPECT_EQ(first.back().args, midi_rtp_args(rtp));
    // A selection changed without a command in between gives the next drag a key of its own.
    s.edit.selected_tracks = {other};
    sink.set_session(std::make_shared<const model::Session>(s));
    // Clearing the record leaves only the second drag's commands, which the final count relies on.
    sink.sent.clear();
    drag(gui, 60.0f, *y, -6.0f, 3, body);
    const std::vector<RecordingSink::Sent> second = sink.named("event.midi_rtp");
    ASSERT_FALSE(second.empty());
    for (const RecordingSink::Sent& step : second) EXPECT_EQ(step.key, midi_rtp_merge_key(s.edit.selected_tracks));
    EXPECT_NE(second.front().key, first.front().key);
    // Equal sizes show that the drag sent nothing besides event.midi_rtp.
    EXPECT_EQ(sink.sent.size(), second.size());
}

// Apply sends the window's command and keeps its outcome in the shared
// record; the host forgets the outcome as the window closes, not the fields.
TEST(OpsWindows, ApplyOutcomesLastWhileTheWindowIsOpen) {
    BodyRig rig;
    OpsWindowState ops;
    // A value other than the default shows that the command is built from this state.
    ops.start_bpm = 90.0;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) { draw_tempo_operations(frame, ops, sink); };
    rig.sink.answer = Json{{"changed", true}};
    ASSERT_TRUE(rig.click(translate("Apply"), body));
    // The expected command is built from the same state after the click, so this compares what
    // Apply sent with the builder tested above. The Sent entry names no merge key.
    const OpsCommand sent = tempo_operation_command(ops);
    EXPECT_EQ(rig.sink.sent, (std::vector<RecordingSink::Sent>{{sent.name, sent.args}}));
    ASSERT_TRUE(ops.outcomes.contains("Tempo Operations"));
    // Outcomes are stored under the window's name, so several windows can share one record without
    // overwriting each other.
    EXPECT_EQ(ops.outcomes.at("Tempo Operations"), UiResult(Json{{"changed", true}}));

    auto app = make_app();
    // The outcome is planted directly, so this half tests only how the host keeps and drops it,
    // with no command run.
    ops_window_state(app->windows).outcomes.insert_or_assign("Tempo Operations", Json::object());
    ops_window_state(app->windows).start_bpm = 90.0;
    app->ui_state.show_tempo_ops = true;
    FrameRig frames;
    frames.start(*app);
    EXPECT_TRUE(ops_window_state(app->windows).outcomes.contains("Tempo Operations"));
    // The outcome goes in the first frame drawn with the flag off, not at the moment the flag
    // changes, so a frame must run before the checks.
    app->ui_state.show_tempo_ops = false;
    frames.frame(*app);
    EXPECT_TRUE(ops_window_state(app->windows).outcomes.empty());
    EXPECT_EQ(ops_window_state(app->windows).start_bpm, 90.0);
}

TEST(OpsWindows, DraggingAVelocityIsOneUndoStepPerDrag) {
    std::uint64_t clip = 0;
    model::Note note;
    note.pitch = 60;
    note.velocity = 100;
    note.length = 480;
    auto app = make_app(midi_session({note}, clip));
    ImGuiHeadless gui;
    // Each edit gives the app a new session state, so the sink and the frame context are made
    // afresh for each frame.
    const auto body = [&] {
        UiCommandSink sink(*app);
        draw_midi_event_list(frame_context(*app), sink);
    };
    // The velocity cell: the third of five equal columns.
    const std::optional<float> y = first_item_y(gui, 200.0f, 8.0f, body);
    ASSERT_TRUE(y);
    // The note is looked up through the engine's current session on each call, so the value
    // reflects the drags made so far.
    const auto velocity = [&] {
        return std::get<model::MidiContent>(app->engine.session()->find_clip(clip)->clip->content)
            .sequence.notes.at(0)
            .velocity;
    };
    const std::size_t before = app->engine.undo_stack().size();
    drag(gui, 200.0f, *y, 4.0f, 5, body);
    EXPECT_GT(velocity(), 100);
    // The moves can send several commands, but they share a merge key and add a single entry. The
    // count is relative to the stack as it was before the drag.
    EXPECT_EQ(app->engine.undo_stack().size(), before + 1);
    // The next drag of the same note is a step of its own.
    const int first = velocity();
    // The release must leave no merge key in the engine. A key left behind could let the second
    // drag fold into the first undo step.
    EXPECT_FALSE(app->engine.merge_key());
    drag(gui, 200.0f, *y, -4.0f, 3, body);
    EXPECT_LT(velocity(), first);
    EXPECT_EQ(app->engine.undo_stack().size(), before + 2);
    EXPECT_EQ(note_velocity_merge_key(7, 1), "note_vel:7:1");
}

TEST(OpsWindows, NoteNames) {
    // The octave is pitch / 12 - 2, so 60 gives 5 - 2 = 3 and 0 gives -2. 127 is 10 × 12 + 7, the
    // G of octave 8, and 47 is 3 × 12 + 11, the B of octave 1.
    const std::pair<int, const char*> cases[] = {{60, "C3"}, {0, "C-2"}, {127, "G8"}, {61, "C#3"}, {47, "B1"}};
    for (const auto& [pitch, name] : cases) EXPECT_EQ(note_name(pitch), name) << pitch;
}

TEST(OpsWindows, TransportSectionsFollowTheViewFlags) {
    struct Case {
        std::vector<std::string> flags;
        TransportSections expected;
    };
    // An empty flag set counts as the default and shows the second section. Once the set holds
    // anything, even an unrelated flag as in the first row, that section needs a flag of its own.
    // The expanded flag turns on the last three but not the first.
    const Case cases[] = {
        {{"view.clip.name"}, {false, false, false, false}},
        {{}, {false, true, false, false}},
        {{"view.transport.expanded"}, {false, true, true, true}},
        {{"view.transport.counters"}, {false, true, false, false}},
        {{"view.transport.midi_controls", "view.transport.output_meters"}, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        model::EditState e;
        // Whatever flags a new EditState holds are dropped first, so the empty case is really
        // empty.
        e.flags.erase_if([](const std::string&) { return true; });
        for (const std::string& f : c.flags) e.flags.insert(f);
        EXPECT_EQ(transport_sections(e), c.expected) << (c.flags.empty() ? "none" : c.flags.front());
    }
    EXPECT_EQ(roll_seconds_text(96000, 48000), "2.00 s");
}

TEST(OpsWindows, TempoLineAtTheCounterPosition) {
    model::TempoMap map;
    map.tempos = {{960, 90.0}, {3840, 140.0}};
    map.meters = {{960, 3, 4}};
    // Before the first event its tempo and meter hold.
    EXPECT_EQ(tempo_line_text(tempo_at_position(map, 0, 48000)), "\u2669 = 90.00   3/4");
    // Sixty seconds lie far beyond the second event: at 90 bpm they make 90 beats of 960 ticks, or
    // 86400, against an event at 3840.
    EXPECT_EQ(tempo_at_position(map, 48000 * 60, 48000).bpm, 140.0);
    model::TempoMap empty;
    // Both lists are emptied to reach the fallback of 120 bpm in 4/4.
    empty.tempos.clear();
    empty.meters.clear();
    EXPECT_EQ(tempo_line_text(tempo_at_position(empty, 1000, 48000)), "\u2669 = 120.00   4/4");

    model::Session s;
    s.edit.selection = {4800, 9600};
    s.edit.sub_counter.reset();
    // With false the counter follows the start of the selection and ignores the passed 123; with
    // true it shows the passed position.
    EXPECT_EQ(transport_counter_position(false, 123, s), 4800);
    EXPECT_EQ(transport_counter_position(true, 123, s), 123);
    EXPECT_EQ(transport_counter_texts(s, 4800).second, "4800");
}

TEST(OpsWindows, KeyboardHitsAndStepInput) {
    const float width = 560.0f;  // 20 points a white key
    const float height = 80.0f;
    struct Case {
        float x, y;
        std::optional<int> key;
    };
    // The 28 white keys cover four octaves from 48 to 95. For x = 155, 155 / 20 = 7.75 picks white
    // key 7, the C at 60, and 165 / 20 = 8.25 picks the D at 62. High up on their border the black
    // key 61 wins.
    const Case cases[] = {
        {160.0f, 10.0f, 61},            // the border of 60 and 62, upper part
        {155.0f, 70.0f, 60},            // lower part, left of the border
        {165.0f, 70.0f, 62},            // lower part, right of it
        {159.5f, 70.0f, std::nullopt},  // the gap between two white keys
        {1.0f, 70.0f, 48},
        {559.0f, 70.0f, std::nullopt},  // the last key's gap
        {545.0f, 70.0f, 95},
    };
    for (const Case& c : cases) EXPECT_EQ(keyboard_key_at(c.x, c.y, width, height), c.key) << c.x << "," << c.y;

    std::uint64_t clip = 0;
    model::Session s = midi_session({}, clip);
    s.edit.selection = {48000, 48000};  // tick 1920 at 120 bpm
    const std::optional<StepInput> step = step_input(s, 60);
    ASSERT_TRUE(step);
    // 48000 samples are one second, two beats at 120 bpm, hence tick 1920. The note lasts 480
    // ticks, half a beat or 12000 samples, so the next insertion point is 48000 + 12000 = 60000.
    EXPECT_EQ(step->note_add,
              (Json{{"clip", clip}, {"pitch", 60}, {"start_ticks", 1920}, {"length_ticks", 480}}));
    EXPECT_EQ(step->locate, 60000);
    // Before the clip's start the note goes to 0; the locate still moves on from the insertion point.
    s.track_mut(s.tracks[0].id)->active()->clips[0].start = 96000;
    EXPECT_EQ(step_input(s, 60)->note_add["start_ticks"], 0);
    EXPECT_EQ(step_input(s, 60)->locate, 60000);
    // Both selections are cleared, which leaves step input no clip to write into, and the answer
    // is empty rather than a partial step.
    s.edit.selected_clips.clear();
    s.edit.selected_tracks.clear();
    EXPECT_FALSE(step_input(s, 60));
}

TEST(OpsWindows, StepNotesAdvanceInsideALongerSelection) {
    std::uint64_t clip = 0;
    model::Session s = midi_session({}, clip);
    s.edit.selection = {0, 192000};  // the clip's range, as selecting the clip leaves it
    auto app = make_app(std::move(s));
    UiCommandSink sink(*app);
    // The two calls go through the real engine, so the second works from the session the first one
    // left. The first must move the insertion point, or both notes would start on the same tick.
    enter_step_note(app->live, sink, 60);
    enter_step_note(app->live, sink, 62);
    const auto& notes =
        std::get<model::MidiContent>(app->engine.session()->find_clip(clip)->clip->content).sequence.notes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[1].pitch, 62);
    EXPECT_EQ(notes[1].start - notes[0].start, 480);
    // Only the start may move while it is still inside the range. Collapsing the selection to a
    // point would lose the range the user had selected.
    EXPECT_EQ(app->engine.session()->edit.selection.end, 192000);
}

TEST(OpsWindows, EveryShownTextHasItsThaiLine) {
    set_thread_language(Language::Thai);
    // A text that comes back unchanged counts as having no Thai line. EXPECT keeps the loop going
    // after a miss, so one run reports each missing text and the language is still reset below.
    for (const char* text :
         {"Analyses the edit selection on the selected tracks.", "Sensitivity", "Separate clips at detected beats",
          "Set the session tempo from the beats", "Analyze", "Apply", "Identify Beat: selection is", "bar(s)",
          "Set Tempo", "Non-destructive, applied at playback to the selected MIDI tracks.", "Velocity +",
          "Duration %", "Delay (ticks)", "Write to Notes", "Operation", "Add", "Semitones", "Grid", "Strength %",
          "Swing %", "Applies to the selected MIDI clips (or those under the selection).", "Uses the edit selection.",
          "Curve", "start bpm ", "end bpm ", "quantize", "insert", "cut", "constant", "linear", "parabolic",
          "scale", "stretch", "Start", "End", "Pre-roll", "Post-roll", "Loop Rec", "Pre/Post",
          "Return Playhead to Start Position on Stop", "Select a MIDI clip.", "Start (ticks)", "Note", "Vel",
          "Length", "Click keys to step-enter notes into the selected MIDI clip at the insertion point.", "+ Marker",
          "+ Selection", "Location", "Type", "marker", "selection", "none", "Recall", "<ALL>", "TRACKS", "GROUPS",
          "Select Tracks in Group", "Enable", "Disable", "New Group\u2026", "(redo) Add Note"})
        EXPECT_NE(translate(text), text) << text;
    // The language belongs to the thread, so leaving Thai on would change the labels that later
    // tests in the same process look up.
    set_thread_language(std::nullopt);
}

}  // namespace wavelark::desktop_ui::test
