// The key actions on a real engine. The commands they run are read back from
// the engine's journal; the stand-in rows serve only where the catalogue has
// no handler yet, and make the change the action relies on.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {
namespace {

using engine::CommandResult;
using engine::CommandSpec;
using engine::Engine;

// A missing key and a value that is no array both give an empty list. An element that is not a
// number makes `get` throw.
std::vector<std::uint64_t> id_list(const Json& args, std::string_view key) {
    std::vector<std::uint64_t> out;
    if (auto it = args.find(key); it != args.end() && it->is_array())
        for (const Json& v : *it) out.push_back(v.get<std::uint64_t>());
    return out;
}

// The ids are copied out first so that callers can loop over them and fetch each track with
// `track_mut`, without holding an iterator into the session's tracks while they change it.
std::vector<std::uint64_t> track_ids(const model::Session& s) {
    std::vector<std::uint64_t> out;
    for (const model::Track& t : s.tracks) out.push_back(t.id);
    return out;
}

// Changes nothing in the session. Its use lies in the row that names it: the command counts as
// done and lands in the journal, where tests read its name and arguments.
CommandResult record(Engine&, const Json&, const CommandSpec&) {
    return Json::object();
}

// Only the parts named in the arguments change, so selecting clips keeps the time selection as it
// was. `start` must come with `end`, which is read without a check of its own.
CommandResult select(Engine& e, const Json& args, const CommandSpec&) {
    auto& edit = e.session_mut().edit;
    if (args.contains("clips")) edit.selected_clips = id_list(args, "clips");
    if (args.contains("tracks")) edit.selected_tracks = id_list(args, "tracks");
    if (args.contains("start")) edit.selection = {args["start"].get<std::int64_t>(), args["end"].get<std::int64_t>()};
    return Json::object();
}

// Empties the clip selection alone; selected tracks and the time selection stay.
CommandResult select_none(Engine& e, const Json&, const CommandSpec&) {
    e.session_mut().edit.selected_clips.clear();
    return Json::object();
}

// Removes the clips that lie wholly between `start` and `end` on the given tracks. A clip that
// reaches past either side stays whole; nothing is split, and later clips do not move. The ripple
// action has to close the gap with its own move.
CommandResult clear(Engine& e, const Json& args, const CommandSpec&) {
    const auto start = args["start"].get<std::int64_t>();
    const auto end = args["end"].get<std::int64_t>();
    for (std::uint64_t id : id_list(args, "tracks")) {
        auto& clips = e.session_mut().track_mut(id)->active()->clips.mut();
        std::erase_if(clips, [&](const model::Clip& c) { return c.start >= start && c.end() <= end; });
    }
    return Json::object();
}

// Shifts the listed clips by `by` on whatever track they are. It does not look at `anchor` or
// `track`, so tests concerned with those check the journaled arguments, not where the clips end
// up.
CommandResult move_clips(Engine& e, const Json& args, const CommandSpec&) {
    const auto by = args["by"].get<std::int64_t>();
    const auto ids = id_list(args, "clips");
    auto& s = e.session_mut();
    for (std::uint64_t track : track_ids(s))
        for (model::Clip& c : s.track_mut(track)->active()->clips.mut())
            if (std::ranges::find(ids, c.id) != ids.end()) c.start += by;
    return Json::object();
}

// Knows two modes: "grid" gives Grid, and any other value gives Slip.
CommandResult mode(Engine& e, const Json& args, const CommandSpec&) {
    e.session_mut().edit.edit_mode = args["mode"] == "grid" ? model::EditMode::Grid : model::EditMode::Slip;
    return Json::object();
}

// A check that returns a text refuses the command and that text is the reason; `TargetsAndToggles`
// looks for it in the status line.
std::optional<std::string_view> never(const Engine&) { return "not now"; }

// Each row is journaled because the fixture's `names` and `last` see nothing but the journal. The
// three rows that edit clips are undoable as well, which the one-step undo of the ripple test
// builds on.
const CommandSpec rows[] = {
    {.name = "edit.select", .title = "Select", .handler = &select, .journal = true},
    {.name = "edit.select_none", .title = "Select None", .handler = &select_none, .journal = true},
    {.name = "edit.clear", .title = "Clear", .handler = &clear, .journal = true, .undoable = true},
    {.name = "edit.move_clips", .title = "Move Clips", .handler = &move_clips, .journal = true, .undoable = true},
    {.name = "edit.nudge", .title = "Nudge", .handler = &record, .journal = true, .undoable = true},
    {.name = "edit.mode", .title = "Edit Mode", .handler = &mode, .journal = true},
    {.name = "edit.separate", .title = "Separate", .handler = &record, .journal = true},
    {.name = "clip.group", .title = "Group", .handler = &record, .journal = true},
    {.name = "clip.ungroup", .title = "Ungroup", .handler = &record, .journal = true},
    {.name = "track.move", .title = "Move Track", .handler = &record, .journal = true},
    {.name = "transport.locate", .title = "Locate", .handler = &record, .journal = true},
    {.name = "transport.play", .title = "Play", .handler = &record, .journal = true},
    {.name = "transport.rewind", .title = "Rewind", .handler = &record, .journal = true},
    {.name = "transport.fast_forward", .title = "Fast Forward", .handler = &record, .journal = true},
    {.name = "test.toggle", .title = "Toggle", .handler = &record, .journal = true},
    {.name = "test.never", .title = "Never", .check = &never, .handler = &record, .journal = true},
};

// The runners as the keys call them: the frame as it is now and the app's entry.
void run_now(UiApp& app, std::string_view target, const Json& params) {
    UiCommandSink sink(app);
    run_target(frame_context(app), sink, target, params);
}
void run_action_now(UiApp& app, std::string_view name, const Json& params) {
    UiCommandSink sink(app);
    run_key_action(frame_context(app), sink, name, params);
}
// Calls the nudge directly, without going through a target name as `run_now` does with
// "edit.nudge".
void nudge_now(UiApp& app, std::int64_t direction) {
    UiCommandSink sink(app);
    key_move_clips(frame_context(app), sink, direction);
}

// An app on a session built from a short layout, with helpers to change that session and to read
// the journal. `tracks` holds the track ids in layout order. Changes made through `select_clips`
// and `modify_clip` bypass the commands, so they leave no journal entry and the tests see only
// what the action itself ran.
struct Fixture {
    std::unique_ptr<UiApp> app;
    std::vector<std::uint64_t> tracks;

    // Tracks of audio clips given as (start, length) lists.
    explicit Fixture(std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> layout) {
        model::Session s;
        // The step the nudge and adjust tests count with: a full nudge is 1000 samples unless a
        // test sets another.
        s.edit.nudge = model::GridValue::samples(1000);
        for (const auto& clips : layout) {
            const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "T");
            tracks.push_back(t);
            for (auto [start, length] : clips) {
                const auto id = s.alloc_id();
                s.track_mut(t)->active()->clips.push_back(model::Clip::make(id, "c", start, length, model::AudioContent{1, 0}));
            }
            // Layouts may list clips out of time order, such as one at 500 before one at 100, so
            // they are sorted once after all are added.
            s.track_mut(t)->active()->sort_clips();
        }
        // The session is moved into the engine, so from here on it is reached through `app` alone.
        app = std::make_unique<UiApp>(Engine(std::move(s), rows), nullptr);
    }
    const model::Session& session() const { return *app->engine.session(); }
    // `index` counts in the track's present order, not in layout order. Once a clip is removed or
    // moved, the same index can name another clip, so tests fetch the ids they need beforehand.
    std::uint64_t clip(std::size_t track, std::size_t index) const {
        return session().tracks[track].active()->clips[index].id;
    }
    // Searches all tracks, so it finds a clip wherever it is now. -1 means that no clip has this
    // id.
    std::int64_t start_of(std::uint64_t id) const {
        for (const model::Track& t : session().tracks)
            for (const model::Clip& c : t.active()->clips)
                if (c.id == id) return c.start;
        return -1;
    }
    void select_clips(std::vector<std::uint64_t> ids) {
        auto& edit = app->engine.session_mut().edit;
        edit.selected_clips = std::move(ids);
    }
    // Finds the clip on whatever track it is and lets `f` change it in place, with no command and
    // no undo step.
    void modify_clip(std::uint64_t id, const std::function<void(model::Clip&)>& f) {
        auto& s = app->engine.session_mut();
        for (std::uint64_t track : track_ids(s))
            for (model::Clip& c : s.track_mut(track)->active()->clips.mut())
                if (c.id == id) f(c);
    }
    // The journaled commands since the last forget().
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (std::size_t i = seen; i < app->engine.history.size(); ++i) out.push_back(app->engine.history[i].name);
        return out;
    }
    // Searches backwards for the latest entry of that name and stops at the `seen` mark, so
    // commands from before the last `forget` are not found. The pointer leads into the engine's
    // own journal; read it before running another command. Null means that the command did not
    // run.
    const Json* last(std::string_view name) const {
        const auto& h = app->engine.history;
        for (std::size_t i = h.size(); i > seen; --i)
            if (h[i - 1].name == name) return &h[i - 1].args;
        return nullptr;
    }
    // Moves the mark to the journal's end; the entries themselves stay.
    void forget() { seen = app->engine.history.size(); }
    std::size_t seen = 0;
};

TEST(KeyActions, NudgeStopsAtNeighboursAndTheStart) {
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> clips;  // the first one moves
        std::int64_t direction;
        std::string_view message;
        std::int64_t moved_by;  // 0: no move; 1000: the plain edit.nudge
    };
    // Clips are (start, length) and a full nudge is 1000. The clip 500 to 600 with a neighbour at
    // 900 has 300 free and moves by that. Going left from 500, a neighbour from 100 to 200 also
    // leaves 300. With the neighbour at 5000 the full step fits, and the plain command is used.
    const Case cases[] = {
        {{{0, 100}}, -1, "The clip was not nudged: it is already at the session start", 0},
        {{{100, 100}}, -1, "The clip was nudged only up to the session start", -100},
        {{{500, 100}, {600, 50}}, 1, "The clip was not nudged: it already touches the clip next to it", 0},
        {{{500, 100}, {900, 50}}, 1, "The clip was nudged only up to the clip next to it", 300},
        {{{500, 100}, {100, 100}}, -1, "The clip was nudged only up to the clip next to it", -300},
        // The neighbour exactly as far as the start: the start's message.
        {{{200, 100}, {-100, 100}}, -1, "The clip was nudged only up to the session start", -200},
        {{{500, 100}, {5000, 50}}, 1, "", 1000},
        {{{5000, 100}}, -1, "", 1000},
    };
    for (const Case& c : cases) {
        Fixture f({c.clips});
        // The fixture sorts the clips, so the one that moves may be at index 1. In the case with
        // starts 500 and 100, index 0 starts at 100 and does not match.
        const std::uint64_t moving = f.start_of(f.clip(0, 0)) == c.clips[0].first ? f.clip(0, 0) : f.clip(0, 1);
        f.select_clips({moving});
        // Three times the direction goes in, but 1 or -1 has to come out in the journal: the size
        // of the argument does not multiply the step.
        run_now(*f.app, "edit.nudge", Json{{"direction", c.direction * 3}});
        EXPECT_EQ(f.app->status, c.message) << c.clips[0].first << " " << c.direction;
        if (c.moved_by == 1000) {
            ASSERT_NE(f.last("edit.nudge"), nullptr);
            EXPECT_EQ(*f.last("edit.nudge"), (Json{{"direction", c.direction}}));
        } else {
            // A shortened nudge does not run `edit.nudge`, which would take the full step; the
            // clip is moved by the exact distance instead and stays selected.
            EXPECT_EQ(f.last("edit.nudge"), nullptr);
            EXPECT_EQ(f.start_of(moving), c.clips[0].first + c.moved_by);
            if (c.moved_by != 0) {
                EXPECT_EQ(f.session().edit.selected_clips, std::vector<std::uint64_t>{moving});
            }
        }
    }
}

// A MIDI clip on a tick track nudged from 120 bpm into 60 bpm grows as it
// goes: it stops where its end, at the length it has there, meets the next
// clip; nudged back it stops at the session start.
TEST(KeyActions, NudgeIntoSlowerBarsStopsWhereTheLongerClipMeetsItsNeighbour) {
    struct Case {
        std::int64_t direction;
        std::vector<std::pair<std::int64_t, std::int64_t>> clips;  // the first one moves
        std::int64_t moved_to;
        std::string_view message;
    };
    // 60 bpm from 2 s: a start moved by f ends 2f later.
    const Case cases[] = {
        {1, {{0, 96000}, {200000, 1000}}, 52000, "The clip was nudged only up to the clip next to it"},
        {1, {{0, 96000}, {96000, 1000}}, 0, "The clip was not nudged: it already touches the clip next to it"},
        {-1, {{52000, 200000}}, 0, "The clip was nudged only up to the session start"},
    };
    // First case: the clip is 96000 long and its end sits where 60 bpm begins. Moving the start by
    // 52000 moves the end by 104000, to 200000, just where the neighbour starts. Measured with its
    // old length, the clip would seem to have the same 104000 free for its start as well.
    for (const Case& c : cases) {
        Fixture f({c.clips});
        model::Session& s = f.app->engine.session_mut();
        ASSERT_TRUE(s.tempo.set_tempo_at(3840, 60.0));
        // Longer than the free way in each case, so the nudge has to be cut short each time.
        s.edit.nudge = model::GridValue::samples(300000);
        s.track_mut(f.tracks[0])->kind = model::TrackKind::Instrument;
        s.track_mut(f.tracks[0])->ticks_timebase = true;
        const std::uint64_t moving = f.clip(0, 0);
        // The fixture makes audio clips on audio tracks, so kind, time base and content are all
        // changed before the nudge.
        f.modify_clip(moving, [](model::Clip& clip) { clip.content = model::MidiContent{}; });
        f.select_clips({moving});
        nudge_now(*f.app, c.direction);
        EXPECT_EQ(f.app->status, translate(c.message)) << c.moved_to;
        EXPECT_EQ(f.last("edit.nudge"), nullptr) << c.moved_to;
        EXPECT_EQ(f.start_of(moving), c.moved_to);
    }
}

TEST(KeyActions, NudgeLeavesLockedClipsWhereTheyAre) {
    Fixture f({{{500, 100}, {900, 50}}, {{2000, 100}}});
    const auto free_clip = f.clip(0, 0);
    const auto locked = f.clip(1, 0);
    f.modify_clip(locked, [](model::Clip& c) { c.time_locked = true; });
    // The free clip ends at 600 and has 300 up to its neighbour at 900. The locked clip neither
    // moves nor limits the distance, and it is left out of the move's arguments.
    f.select_clips({free_clip, locked});
    nudge_now(*f.app, 1);
    EXPECT_EQ(f.start_of(free_clip), 800);
    EXPECT_EQ(f.start_of(locked), 2000);
    EXPECT_EQ(f.app->status, translate("The clip was nudged only up to the clip next to it"));
    EXPECT_EQ((*f.last("edit.move_clips"))["clips"], Json::array({free_clip}));

    // Only locked clips: the plain nudge decides.
    f.select_clips({locked});
    f.forget();
    nudge_now(*f.app, -1);
    EXPECT_EQ(f.names(), std::vector<std::string>{"edit.nudge"});
    // The message from the first nudge is gone, although this nudge had nothing to report itself.
    EXPECT_EQ(f.app->status, "");
}

TEST(KeyActions, NudgeMessageIsClearedByTheNextNudgeAndTools) {
    Fixture f({{{0, 100}}});
    f.select_clips({f.clip(0, 0)});
    // The clip is already at 0, so this nudge leaves a message for the next steps to work on.
    nudge_now(*f.app, -1);
    EXPECT_FALSE(f.app->status.empty());
    (void)f.app->run_command("edit.mode", Json{{"mode", "grid"}});
    EXPECT_FALSE(f.app->status.empty());
    // A tool change clears the nudge message, while the mode change before it did not.
    ASSERT_TRUE(f.app->run_command("edit.tool", Json{{"tool", "grabber"}}));
    EXPECT_EQ(f.app->status, "");
    // Any other text stays.
    f.app->status = "something else";
    // This nudge runs freely and has no message of its own. It clears the status only if that
    // holds a nudge message, so the foreign text survives.
    nudge_now(*f.app, 1);
    EXPECT_EQ(f.app->status, "something else");
}

TEST(KeyActions, RippleIsOneUndoStep) {
    Fixture f({{{0, 100}, {200, 100}, {400, 100}, {700, 50}}});
    // The ids are taken before the ripple, as the indices shift once clips are gone.
    const auto first = f.clip(0, 0), second = f.clip(0, 2), after = f.clip(0, 3), between = f.clip(0, 1);
    f.select_clips({first, second});
    const auto undo_before = f.app->engine.undo_stack().size();
    const auto before = f.session().tracks[0].active()->clips;
    run_now(*f.app, "@ripple", Json::object());

    // The later clip first, then the earlier one, each followed by the move.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"edit.clear", "edit.move_clips", "edit.clear", "edit.move_clips",
                                                    "edit.select_none"}));
    // The clip at 400 goes first. Closing its gap moves only what lies after it, so the range 0 to
    // 100 of the earlier clip still holds when its turn comes.
    EXPECT_EQ(f.app->engine.history[f.seen].args["start"], 400);
    // The last clip lies after both gaps and moves twice, from 700 to 500. The one at 200 lies
    // after the first gap alone and moves once, to 100.
    EXPECT_EQ(f.start_of(after), 700 - 100 - 100);
    EXPECT_EQ(f.start_of(between), 100);
    // Four undoable commands ran, yet the stack grew by one. The empty merge key shows that the
    // group is closed, so a later edit cannot join this step.
    EXPECT_EQ(f.app->engine.undo_stack().size(), undo_before + 1);
    EXPECT_FALSE(f.app->engine.merge_key());
    EXPECT_TRUE(f.session().edit.selected_clips.empty());
    ASSERT_TRUE(f.app->engine.undo());
    EXPECT_EQ(f.session().tracks[0].active()->clips, before);
}

// Where the tempo changes, what lay after a clip rippled out comes back as
// Shuffle brings it: the gap's end lands at its start.
TEST(KeyActions, RippleThroughATempoChangeClosesUpFromTheGapsEnd) {
    Fixture f({{{0, 100}, {300, 100}}});
    ASSERT_TRUE(f.app->engine.session_mut().tempo.set_tempo_at(1, 60.0));
    f.select_clips({f.clip(0, 0)});
    run_now(*f.app, "@ripple", Json::object());
    ASSERT_NE(f.last("edit.move_clips"), nullptr);
    // By now the first clip is gone, so index 0 names the clip that began at 300. The anchor 100
    // is the gap's end, and the move by -100 takes that point to the gap's start at 0.
    EXPECT_EQ(*f.last("edit.move_clips"), (Json{{"anchor", 100}, {"by", -100}, {"clips", Json::array({f.clip(0, 0)})}}));
}

TEST(KeyActions, RippleInShuffleOnlyClears) {
    Fixture f({{{0, 100}, {200, 100}}});
    f.app->engine.session_mut().edit.edit_mode = model::EditMode::Shuffle;
    f.select_clips({f.clip(0, 0)});
    run_action_now(*f.app, "ripple", Json::object());
    // In Shuffle mode the clear closes the gap itself; a move on top would shift the later clips
    // twice.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"edit.clear", "edit.select_none"}));
}

TEST(KeyActions, SelectionActions) {
    Fixture f({{{1000, 500}}, {{3000, 100}}});
    auto& edit = f.app->engine.session_mut().edit;
    edit.selection = {10, 13};
    edit.selected_tracks = {f.tracks[0]};

    // The step of 1000 does not fit into a range 3 wide, so each edge goes in by 1 and the range
    // stays open. Outwards from 11 to 12, the start stops at 0 while the end gets its full 1000,
    // to 1012.
    run_now(*f.app, "@adjust", Json{{"edge", "both"}, {"dir", 1}});
    EXPECT_EQ(f.session().edit.selection, (model::Range{11, 12}));
    run_now(*f.app, "@adjust", Json{{"edge", "both"}, {"dir", -1}});
    EXPECT_EQ(f.session().edit.selection, (model::Range{0, 1012}));
    // -5 counts as one step back: 1012 - 1000 = 12.
    run_now(*f.app, "@adjust", Json{{"edge", "end"}, {"dir", -5}});
    EXPECT_EQ(f.session().edit.selection, (model::Range{0, 12}));
    run_now(*f.app, "@adjust", Json{{"edge", 7}, {"dir", 2.5}});  // "start", forward
    // The start moves from 0 to 1000 and so passes the end at 12. The two change places, which
    // gives 12 to 1000 and not a reversed range.
    EXPECT_EQ(f.session().edit.selection, (model::Range{12, 1000}));
    EXPECT_EQ(*f.last("edit.select"), (Json{{"tracks", {f.tracks[0]}}, {"start", 12}, {"end", 1000}, {"exact", true}}));

    // @in_out at the insertion point (the selection start).
    f.app->engine.session_mut().edit.selection = {500, 800};
    f.app->engine.set_playing(true);
    // While playing, the mark is set at the playhead instead of the selection start. An end at 100
    // would lie before the start at 500, so both come to 100.
    f.app->engine.set_transport_position(100);
    run_now(*f.app, "@in_out", Json{{"edge", "end"}});
    EXPECT_EQ(f.session().edit.selection, (model::Range{100, 100}));
    f.app->engine.set_transport_position(50);
    // Without an `edge` the start is set, so the end at 100 stays.
    run_now(*f.app, "@in_out", Json::object());
    EXPECT_EQ(f.session().edit.selection, (model::Range{50, 100}));
    f.app->engine.set_transport_position(70);
    run_now(*f.app, "@clear_selection", Json::object());
    EXPECT_EQ(f.session().edit.selection, (model::Range{70, 70}));
    f.app->engine.set_playing(false);

    // @track: Up and Down through the keyboard set's rows.
    f.app->engine.session_mut().edit.selected_tracks = {f.tracks[1]};
    RawEvent up;
    up.kind = RawEvent::Kind::Key;
    up.pressed = true;
    up.key = *key_from_name("ArrowUp");
    // The first press goes from the second track to the first, and the second press stays there:
    // the selection does not wrap round. The empty result shows that both presses were taken.
    EXPECT_TRUE(handle_shortcut_keys(*f.app, std::vector<RawEvent>{up, up}, false).empty());
    EXPECT_EQ(f.session().edit.selected_tracks, std::vector<std::uint64_t>{f.tracks[0]});
    f.app->engine.session_mut().track_mut(f.tracks[0])->hidden = true;
    f.app->engine.session_mut().edit.selected_tracks = {f.tracks[0]};
    f.forget();
    UiCommandSink sink(*f.app);
    // With a hidden track selected the step sends no command, even though the track below it is
    // still shown.
    select_adjacent_track(f.app->live, sink, 1);
    EXPECT_TRUE(f.names().empty());
}

TEST(KeyActions, PlayheadActions) {
    Fixture f({{{1000, 500}}, {{3000, 100}}});
    auto& s = f.app->engine.session_mut();
    s.edit.selection = {200, 400};
    model::MemoryLocation m;
    // Start and end are equal, so the marker adds a single stop, at 700.
    m.start = m.end = 700;
    s.markers.push_back(m);

    struct Case {
        std::int64_t position;
        std::int64_t dir;
        std::optional<std::int64_t> at;
    };
    // The stops are the selection's edges, the marker and the clips' edges, and the one looked for
    // lies strictly beyond the playhead. From 400 forward that is 700, not 400 itself. Before 0
    // and after 3100 there is none, so no locate is sent.
    const Case cases[] = {
        {0, -1, std::nullopt}, {0, 1, 200}, {400, 1, 700}, {700, 1, 1000}, {700, -1, 400},
        {3100, 1, std::nullopt}, {3100, -1, 3000}, {1500, -1, 1000},
    };
    // Playing makes the action start from the transport position set in each case; stopped, it
    // would start from the insertion point.
    f.app->engine.set_playing(true);
    for (const Case& c : cases) {
        f.forget();
        // Locating moves the insertion point, so each case starts afresh.
        f.app->engine.session_mut().edit.selection = {200, 400};
        f.app->engine.set_transport_position(c.position);
        run_now(*f.app, "@edge", Json{{"dir", c.dir}});
        const Json* locate = f.last("transport.locate");
        ASSERT_EQ(locate != nullptr, c.at.has_value()) << c.position << " " << c.dir;
        if (c.at) {
            EXPECT_EQ((*locate)["at"], *c.at);
        }
    }
    f.app->engine.set_playing(false);

    f.app->engine.session_mut().edit.selection = {200, 400};
    run_now(*f.app, "@go", Json{{"edge", "end"}});
    EXPECT_EQ((*f.last("transport.locate"))["at"], 400);
    f.app->engine.session_mut().edit.selection = {200, 400};
    // "middle" is no known edge and counts as the start, hence 200.
    run_now(*f.app, "@go", Json{{"edge", "middle"}});
    EXPECT_EQ((*f.last("transport.locate"))["at"], 200);

    f.forget();
    run_now(*f.app, "@shuttle", Json::object());
    // The `transport.play` row only records, so the engine has to be set playing by hand. Stopped,
    // a forward shuttle plays; playing, it winds forward or back by the sign of `dir`.
    f.app->engine.set_playing(true);
    run_now(*f.app, "@shuttle", Json{{"dir", 5}});
    run_now(*f.app, "@shuttle", Json{{"dir", -1}});
    EXPECT_EQ(f.names(), (std::vector<std::string>{"transport.play", "transport.fast_forward", "transport.rewind"}));
}

TEST(KeyActions, ClipAndTrackActions) {
    Fixture f({{{0, 100}, {100, 100}}, {{50, 50}}, {{300, 100}}});
    const auto a = f.clip(0, 0), b = f.clip(0, 1), c = f.clip(1, 0);

    // @group: nothing selected, one ungrouped clip, one grouped clip, two clips.
    run_now(*f.app, "@group", Json::object());
    EXPECT_EQ(f.app->status, "Select two or more clips to group them");
    // Emptied so that the next check sees a new message and not the one left from the first call.
    f.app->status.clear();
    f.select_clips({a});
    run_now(*f.app, "@group", Json::object());
    EXPECT_EQ(f.app->status, "Select two or more clips to group them");
    f.modify_clip(a, [](model::Clip& clip) { clip.group = 9; });
    f.forget();
    run_now(*f.app, "@group", Json::object());
    // One of the two clips still carries group 9, yet with two selected the action groups and does
    // not ungroup.
    f.select_clips({a, b});
    run_now(*f.app, "@group", Json::object());
    EXPECT_EQ(f.names(), (std::vector<std::string>{"clip.ungroup", "clip.group"}));

    // @snap both ways.
    run_now(*f.app, "@snap", Json::object());
    EXPECT_EQ(f.session().edit.edit_mode, model::EditMode::Grid);
    run_now(*f.app, "@snap", Json::object());
    EXPECT_EQ(f.session().edit.edit_mode, model::EditMode::Slip);

    // @next_clip: a clip at the insertion point counts only beside a selection.
    f.app->engine.session_mut().edit.selection = {100, 100};
    f.select_clips({});
    // With nothing selected, the clip starting exactly at 100 is passed over and the next one, at
    // 300 on the third track, is taken.
    run_now(*f.app, "@next_clip", Json::object());
    EXPECT_EQ(f.session().edit.selected_clips, std::vector<std::uint64_t>{f.clip(2, 0)});
    // Insertion point and track selection are put back to a known state, because the last action
    // selected something. Now a clip is selected, so the clip starting right at 100 does count.
    f.app->engine.session_mut().edit.selection = {100, 100};
    f.app->engine.session_mut().edit.selected_tracks.clear();
    f.select_clips({c});
    run_now(*f.app, "@next_clip", Json::object());
    EXPECT_EQ(f.session().edit.selected_clips, std::vector<std::uint64_t>{b});

    // @clip_track: onto a clip that overlaps, down from the last track, onto one that only touches.
    f.select_clips({b});
    f.forget();
    f.app->status.clear();
    // The clip runs from 100 to 200 and the one on the next track ends at 100. Touching is no
    // overlap, so the move is sent, with `by` 0 because the time stays the same.
    run_now(*f.app, "@clip_track", Json{{"dir", 1}});
    EXPECT_EQ(f.app->status, "");
    EXPECT_EQ(*f.last("edit.move_clips"), (Json{{"clips", {b}}, {"by", 0}, {"track", f.tracks[1]}}));
    f.select_clips({a});
    // This clip runs from 0 to 100 and overlaps the one from 50 to 100 on the next track, so it is
    // refused with a message.
    run_now(*f.app, "@clip_track", Json{{"dir", 1}});
    EXPECT_EQ(f.app->status, "The clip was not moved: that track already has a clip there");
    f.select_clips({f.clip(2, 0)});
    f.forget();
    run_now(*f.app, "@clip_track", Json{{"dir", 1}});
    EXPECT_TRUE(f.names().empty());
    EXPECT_EQ(f.app->status, "");  // the old message is cleared first

    // @track_move clamps at the last index; @split takes the timeline tracks.
    f.app->engine.session_mut().edit.selected_tracks = {f.tracks[2]};
    // The last track has index 2, and one down would be 3. The target is held to 2 and the command
    // is still sent.
    run_now(*f.app, "@track_move", Json{{"dir", 1}});
    EXPECT_EQ(*f.last("track.move"), (Json{{"track", f.tracks[2]}, {"to", 2}}));
    f.app->engine.session_mut().edit.selected_tracks.clear();
    run_now(*f.app, "@split", Json::object());
    // With no track selected, the split takes the tracks of the timeline in session order.
    EXPECT_EQ((*f.last("edit.separate"))["tracks"], Json(f.tracks));

    // @razor and the tool command that ends it.
    run_now(*f.app, "@razor", Json::object());
    EXPECT_TRUE(f.app->ui_state.razor);
    EXPECT_EQ(f.app->status, razor_hint_text());

    // Unknown actions do nothing.
    f.forget();
    run_now(*f.app, "@no_such", Json::object());
    EXPECT_TRUE(f.names().empty());
}

// Razor mode is the interface state's: the action asks for it and shows its hint.
// A clip moved by key onto a track that would not play it stays, and the
// status line says why until the next tool change.
TEST(KeyActions, ClipTrackRefusesATrackThatDoesNotPlayTheClip) {
    // The second track is empty, so the refusal cannot come from an overlap and must come from the
    // track's kind.
    Fixture f({{{0, 100}}, {}});
    f.app->engine.session_mut().track_mut(f.tracks[1])->kind = model::TrackKind::Midi;
    f.select_clips({f.clip(0, 0)});
    f.forget();
    run_now(*f.app, "@clip_track", Json{{"dir", 1}});
    EXPECT_TRUE(f.names().empty());
    EXPECT_EQ(f.app->status, "The clip was not moved: audio clips go on audio tracks");
    ASSERT_TRUE(f.app->run_command("edit.tool", Json{{"tool", "grabber"}}));
    EXPECT_EQ(f.app->status, "");
}

TEST(KeyActions, RazorGoesThroughTheInterfaceState) {
    test::RecordingSink sink;
    UiState ui;
    const FrameInput input;
    const FrameContext frame{sink.session(), ui, input, sink};
    run_target(frame, sink, "@razor", Json::object());
    // No engine is behind this sink, so the comparison covers everything the action sent: a single
    // `ui.set`. The hint goes out separately, as a report and already translated.
    EXPECT_EQ(sink.sent, (std::vector<test::RecordingSink::Sent>{{"ui.set", Json{{"razor", true}}, {}, false}}));
    EXPECT_EQ(sink.reports, std::vector<std::string>{translate(razor_hint_text())});
}

TEST(KeyActions, TargetsAndToggles) {
    Fixture f({{}, {}});
    f.app->engine.session_mut().track_mut(f.tracks[1])->kind = model::TrackKind::Master;
    // The row's check refuses, so the command is off. A row without a check is on, and so is a
    // name that no row has.
    EXPECT_FALSE(command_enabled(f.app->live, "test.never"));
    EXPECT_TRUE(command_enabled(f.app->live, "test.toggle"));
    EXPECT_TRUE(command_enabled(f.app->live, "no.such.command"));
    // Without arguments a command that is off is dropped silently: no journal entry and no status
    // text.
    run_now(*f.app, "test.never", Json::object());
    EXPECT_TRUE(f.names().empty());
    EXPECT_TRUE(f.app->status.empty());
    // With arguments it goes straight to the engine, which refuses it aloud.
    run_now(*f.app, "test.never", Json{{"x", 1}});
    EXPECT_TRUE(f.names().empty());
    EXPECT_NE(f.app->status.find("not now"), std::string::npos);

    const Modifiers both{.ctrl = true, .shift = true, .command = true};
    UiCommandSink sink(*f.app);
    run_track_toggle(frame_context(*f.app), sink, both, "test.toggle", f.tracks[0], true);
    // All modifiers together give the form with a track list and a fixed value, the opposite of
    // the current `true`. The Master track is not in the list.
    EXPECT_EQ(*f.last("test.toggle"), (Json{{"tracks", {f.tracks[0]}}, {"value", false}}));
    run_track_toggle(frame_context(*f.app), sink, Modifiers{.shift = true}, "test.toggle", f.tracks[0], true);
    // Shift alone gives the plain form: one track and no value.
    EXPECT_EQ(*f.last("test.toggle"), (Json{{"track", f.tracks[0]}}));
    // Under this key set the same three modifiers no longer widen the toggle, and the plain form
    // for one track is sent.
    f.app->ui_state.keys = "original";
    run_track_toggle(frame_context(*f.app), sink, both, "test.toggle", f.tracks[0], false);
    EXPECT_EQ(*f.last("test.toggle"), (Json{{"track", f.tracks[0]}}));
    // The mark is set without naming an app, so it does not go with the fixture; it is put back
    // for the tests that follow.
    mark_original_key_set("");
}

TEST(KeyActions, ActionArguments) {
    EXPECT_EQ(action_dir(Json::object()), 1);
    EXPECT_EQ(action_dir(Json{{"dir", -7}}), -1);
    EXPECT_EQ(action_dir(Json{{"dir", 0}}), 0);
    // Only whole numbers count: -0.5 gives the default 1, not -1.
    EXPECT_EQ(action_dir(Json{{"dir", -0.5}}), 1);
    // 2 to the power of 63 is one more than a signed 64-bit number can hold. Converted, it would
    // turn negative, so the result 1 shows that its sign is not lost.
    EXPECT_EQ(action_dir(Json{{"dir", std::uint64_t{1} << 63}}), 1);
    EXPECT_EQ(action_dir(Json::array()), 1);
    EXPECT_EQ(action_edge(Json{{"edge", "end"}}), "end");
    // An edge that is not a string falls back to "start", just as the number 7 does in
    // `SelectionActions`.
    EXPECT_EQ(action_edge(Json{{"edge", 1}}), "start");
}

}  // namespace
}  // namespace wavelark::desktop_ui
