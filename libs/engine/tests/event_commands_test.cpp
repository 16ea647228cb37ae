// The tempo, meter, key, time and memory location commands through the
// dispatcher.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::Session;
using test::run_err;
using test::tempos;
using test::run_ok;

TEST(EventCommands, TempoChangesAndTheirErrors) {
    Engine e{Session{}};
    // The dumped text is compared because JSON equality would treat 100 and 100.0 as the same; the
    // reply must carry a floating-point tempo.
    EXPECT_EQ(run_ok(e, "event.tempo", {{"bpm", 100}}).dump(), R"({"bpm":100.0,"tick":0})");
    // The new tempo replaces the one at tick 0 instead of adding a second.
    EXPECT_EQ(tempos(e), (std::vector<std::pair<std::int64_t, double>>{{0, 100.0}}));

    struct Case {
        Json args;
        const char* message;
    };
    // A missing or non-numeric tempo is read as NaN and refused by the same range check as the
    // others. The two calls after the loop show that the limits themselves, 5 and 1000, are
    // allowed.
    const Case bad[] = {
        {Json::object(), "invalid tempo NaN"},
        {{{"bpm", "fast"}}, "invalid tempo NaN"},
        {{{"bpm", 4.9}}, "invalid tempo 4.9"},
        {{{"bpm", 1000.5}}, "invalid tempo 1000.5"},
        {{{"bpm", 1200}}, "invalid tempo 1200"},
    };
    for (const Case& c : bad) {
        EXPECT_EQ(run_err(e, "event.tempo", c.args), std::string("bad parameters for `event.tempo`: ") + c.message);
        // The constant form names `event.tempo` too.
        EXPECT_EQ(run_err(e, "event.tempo_constant", c.args),
                  std::string("bad parameters for `event.tempo`: ") + c.message);
    }
    run_ok(e, "event.tempo", {{"bpm", 5}});
    run_ok(e, "event.tempo", {{"bpm", 1000}});

    Engine c{Session{}};
    // Sample 96000 is 2 seconds in, which is 4 beats at 120 bpm; at 960 ticks a beat that makes
    // tick 3840. The `end` adds no further tempo event.
    const Json r = run_ok(c, "event.tempo_constant", {{"bpm", 90}, {"start", 96000}, {"end", 192000}});
    EXPECT_EQ(r.dump(), R"({"bpm":90.0,"tick":3840})");
    EXPECT_EQ(tempos(c), (std::vector<std::pair<std::int64_t, double>>{{0, 120.0}, {3840, 90.0}}));

    EXPECT_EQ(run_ok(c, "event.tempo_remove", Json::object()), Json({{"removed", false}}));
    // Removal needs the position of the event: 100 samples past it is already about 3 ticks off at
    // 90 bpm, so nothing is removed.
    EXPECT_EQ(run_ok(c, "event.tempo_remove", {{"at", 96100}}), Json({{"removed", false}}));
    EXPECT_EQ(run_ok(c, "event.tempo_remove", {{"at", 96000}}), Json({{"removed", true}}));
    EXPECT_EQ(tempos(c).size(), 1u);
}

TEST(EventCommands, MeterScaleKeysAndRenumber) {
    Engine e{Session{}};
    EXPECT_EQ(run_ok(e, "event.meter", {{"numerator", 7}, {"denominator", 8}}), Json({{"meter", "7/8"}}));
    // The missing numerator falls back to 4, hence 4/3 in the message.
    EXPECT_EQ(run_err(e, "event.meter", {{"denominator", 3}}), "bad parameters for `event.meter`: invalid meter 4/3");
    // Out-of-range values are clamped instead of refused: 0 becomes 1 and 200 becomes 64.
    EXPECT_EQ(run_ok(e, "event.meter", {{"numerator", 0}, {"denominator", 200}}), Json({{"meter", "1/64"}}));

    Engine m{Session{}};
    // Sample 120000 lies in bar 2 (bars of 96000 samples at 120 bpm 4/4).
    run_ok(m, "event.meter", {{"numerator", 3}, {"denominator", 4}, {"at", 120000}});
    ASSERT_EQ(m.session()->tempo.meters.size(), 2u);
    // The change is moved back to the start of its bar. Sample 120000 itself would be tick 4800.
    EXPECT_EQ(m.session()->tempo.meters[1].tick, 3840);

    Engine t{Session{}};
    // Doubling is fine for the first tempo, 120, but takes this one to 1200, over the limit. The
    // comparison with `before` then shows that a refused scale leaves the first tempo alone too.
    run_ok(t, "event.tempo", {{"bpm", 600}, {"at", 96000}});
    const auto before = tempos(t);
    EXPECT_EQ(run_err(t, "event.tempo_scale", {{"factor", 2}}),
              "bad parameters for `event.tempo_scale`: invalid tempo 1200");
    EXPECT_EQ(run_err(t, "event.tempo_scale", {{"factor", 0}}),
              "bad parameters for `event.tempo_scale`: invalid tempo 0");
    EXPECT_EQ(tempos(t), before);
    // Nothing changes, yet the call counts as a change.
    run_ok(t, "event.tempo_scale", {{"factor", 1}});

    Engine k{Session{}};
    run_ok(k, "event.add_key_change", Json::object());
    run_ok(k, "event.add_key_change", {{"key", "D minor"}, {"at", 500}});
    // A second key at the same position replaces the first.
    run_ok(k, "event.add_key_change", {{"key", "E major"}, {"at", 500}});
    EXPECT_EQ(k.session()->key_signatures,
              (std::vector<model::KeySignature>{{0, "C major"}, {500, "E major"}}));

    EXPECT_EQ(run_ok(k, "event.renumber_bars", Json::object(), false), Json({{"note", "bars start at 1"}}));
}

// Audio clips of one mono track given as (start, length), clip ids from 10.
Session clips_session(const std::vector<std::pair<std::int64_t, std::int64_t>>& clips) {
    Session s;
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    std::uint64_t clip_id = 10;
    for (const auto& [start, length] : clips)
        s.track_mut(id)->active()->clips.push_back(
            model::Clip::make(clip_id++, "c", start, length, model::AudioContent{1, 0}));
    // Leaves a gap above the clip ids given here, so an id of 100 or more in a result marks an
    // object created later.
    s.next_id = 100;
    return s;
}

using IdSpans = std::vector<std::tuple<std::uint64_t, std::int64_t, std::int64_t>>;

// Lists the first track's clips in stored order, so comparing the result checks their order as
// well as their positions.
IdSpans id_spans(const Engine& e) {
    IdSpans out;
    for (const auto& c : e.session()->tracks[0].active()->clips) out.emplace_back(c.id, c.start, c.end());
    return out;
}

// Inserts 48000 samples at 48000. Clip 10 ends before that point and stays. Clip 11 spans it and
// is split: the left part keeps its id and the right part moves to 96000 under a new one. Clip 12
// starts exactly on the point and moves whole.
TEST(EventCommands, InsertTimeSplitsAndMoves) {
    Session s = clips_session({{0, 10000}, {24000, 48000}, {48000, 1000}});
    s.tempo.set_tempo_at(7680, 90.0);
    auto& lane = s.tracks.mut(0).automation_lane_mut(model::AutoParam::volume());
    lane.points = {{10, -1.0f}, {50000, -2.0f}};
    s.add_marker("A", model::MarkerKind::Marker, 48000, 48000);
    s.add_marker("B", model::MarkerKind::Selection, 40000, 60000);
    Engine e(std::move(s));
    EXPECT_EQ(run_ok(e, "event.insert_time", {{"start", 48000}, {"length", 48000}}), Json({{"inserted", 48000}}));
    EXPECT_EQ(id_spans(e), (IdSpans{{10, 0, 10000}, {11, 24000, 48000}, {12, 96000, 97000}, {102, 96000, 120000}}));
    // Tempo events keep their ticks; only clips, automation and markers move.
    EXPECT_EQ(e.session()->tempo.tempos[1].tick, 7680);
    const auto& points = e.session()->tracks[0].automation[0].points;
    EXPECT_EQ(points, (std::vector<model::AutomationPoint>{{10, -1.0f}, {98000, -2.0f}}));
    EXPECT_EQ(e.session()->markers[0].start, 40000);
    // The list is ordered by start: "B" begins before the insertion and stays first, while "A",
    // exactly on the point, moves by the full length.
    EXPECT_EQ(e.session()->markers[1].start, 96000);

    // Reversed ends insert at the smaller one; no tracks and no clips is fine.
    Engine r(clips_session({{1000, 10}}));
    // Inserts 1500 samples at 500, which takes the clip from 1000 to 2500.
    run_ok(r, "event.insert_time", {{"start", 2000}, {"end", 500}});
    EXPECT_EQ(id_spans(r), (IdSpans{{10, 2500, 2510}}));

    EXPECT_EQ(run_err(r, "event.insert_time", {{"start", 5}}),
              "bad parameters for `event.insert_time`: give `start` and `length` or `end`");
    EXPECT_EQ(run_err(r, "event.cut_time", Json::object()), "bad parameters for `event.cut_time`: selection is empty");

    Session bare;
    bare.add_marker("M", model::MarkerKind::Marker, 2000, 2000);
    Engine b(std::move(bare));
    run_ok(b, "event.insert_time", {{"start", 0}, {"end", 1000}});
    run_ok(b, "event.cut_time", {{"start", 0}, {"end", 500}});
    // The marker goes from 2000 to 3000 with the insertion and back to 2500 with the cut.
    EXPECT_EQ(b.session()->markers[0].start, 2500);
}

TEST(EventCommands, CutTimeMarkersAndAutomation) {
    Session s = clips_session({{0, 60000}, {100000, 1000}});
    auto& lane = s.tracks.mut(0).automation_lane_mut(model::AutoParam::volume());
    lane.points = {{47000, 1.0f}, {48000, 2.0f}, {96000, 3.0f}, {100000, 4.0f}};
    // A second lane holding two points at one position keeps the first.
    auto& pan = s.tracks.mut(0).automation_lane_mut(model::AutoParam::pan(0));
    pan.points = {{10, 0.5f}, {10, -0.5f}};
    s.add_marker("a", model::MarkerKind::Marker, 47999, 47999);
    s.add_marker("b", model::MarkerKind::Marker, 48000, 48000);
    s.add_marker("c", model::MarkerKind::Marker, 96000, 96000);
    s.add_marker("sel", model::MarkerKind::Selection, 40000, 100000);
    Engine e(std::move(s));
    EXPECT_EQ(run_ok(e, "event.cut_time", {{"start", 48000}, {"end", 96000}}), Json({{"removed", 48000}}));
    // Clip 10 reached into the cut and is trimmed to end at 48000. Clip 11 lies after it and moves
    // left by the 48000 removed.
    EXPECT_EQ(id_spans(e), (IdSpans{{10, 0, 48000}, {11, 52000, 53000}}));
    // The cut includes its start and excludes its end: the point at 48000 is dropped, while the
    // one at 96000 survives and lands on 48000.
    EXPECT_EQ(e.session()->tracks[0].automation[0].points,
              (std::vector<model::AutomationPoint>{{47000, 1.0f}, {48000, 3.0f}, {52000, 4.0f}}));
    EXPECT_EQ(e.session()->tracks[0].automation[1].points, (std::vector<model::AutomationPoint>{{10, 0.5f}}));
    std::vector<std::pair<std::string, std::int64_t>> markers;
    for (const auto& m : e.session()->markers) markers.emplace_back(m.name, m.start);
    // Markers follow the same rule: "b" at 48000 is deleted and "c" at 96000 moves to 48000.
    EXPECT_EQ(markers, (std::vector<std::pair<std::string, std::int64_t>>{{"sel", 40000}, {"a", 47999}, {"c", 48000}}));
    EXPECT_EQ(e.session()->markers[0].end, 100000);
}

TEST(MarkerCommands, AddNumbersNamesAndRulers) {
    Engine e{Session{}};
    EXPECT_EQ(run_ok(e, "markers.add", Json::object())["number"], 1);
    // This reference points into the current session, so it is read only before the next command
    // runs.
    const auto& first = e.session()->markers[0];
    EXPECT_EQ(first.name, "Marker 1");
    EXPECT_EQ(first.kind, model::MarkerKind::Marker);
    run_ok(e, "markers.add", {{"at", 10}});
    run_ok(e, "markers.delete", {{"number", 1}});
    const Json third = run_ok(e, "markers.add", {{"at", 20}});
    // Numbers are not reused after a deletion, but the default name is built from how many markers
    // exist. With one left, the new marker is number 3 and named "Marker 2".
    EXPECT_EQ(third["number"], 3);
    EXPECT_EQ(e.session()->markers.back().name, "Marker 2");

    Session sel;
    sel.edit.selection = {100, 900};
    Engine s(std::move(sel));
    run_ok(s, "markers.add", {{"kind", "selection"}});
    EXPECT_EQ(s.session()->markers[0].start, 100);
    EXPECT_EQ(s.session()->markers[0].end, 900);
    // An explicit `at` takes the place of the edit selection, so the range 100 to 900 is not used.
    run_ok(s, "markers.add", {{"kind", "selection"}, {"at", 1000}});
    EXPECT_EQ(s.session()->markers[1].end, 1000);
    run_ok(s, "markers.add", {{"start", 5000}});
    EXPECT_EQ(s.session()->markers[0].start, 100);  // at the selection start, not at `start`
    EXPECT_EQ(s.session()->markers[1].end, 100);
    run_ok(s, "markers.add", {{"start", 500}, {"end", 100}, {"name", "x"}});
    // Looked up by name because the list is ordered by position, so the newest marker need not be
    // the last.
    const auto x = std::find_if(s.session()->markers.begin(), s.session()->markers.end(),
                                [](const model::MemoryLocation& m) { return m.name == "x"; });
    EXPECT_EQ(x->start, 500);
    // An end before the start is raised to the start.
    EXPECT_EQ(x->end, 500);

    struct Ruler {
        Json value;
        int expect;
    };
    // Numbers are rounded and clamped to 1 through 5: 9 gives 5, 0 gives 1 and 2.6 gives 3. A
    // string is not converted and gives the default 1.
    for (const Ruler& r : {Ruler{9, 5}, Ruler{0, 1}, Ruler{2.6, 3}, Ruler{"2", 1}}) {
        Engine g{Session{}};
        run_ok(g, "markers.add", {{"ruler", r.value}});
        EXPECT_EQ(g.session()->markers[0].ruler, r.expect) << r.value.dump();
    }
}

TEST(MarkerCommands, LookupEditRecallAndJumps) {
    Session base;
    base.add_marker("Intro", model::MarkerKind::Marker, 1000, 1000);
    base.add_marker("Loop", model::MarkerKind::Selection, 5000, 8000);
    base.add_marker("Cue", model::MarkerKind::None, 9000, 9000);
    Engine e(std::move(base));
    const std::string unknown =
        "bad parameters for `markers.delete`: unknown memory location (give `number`, `id` or `name`)";
    // The number has to be a JSON integer; 2.0 is refused although marker 2 exists.
    EXPECT_EQ(run_err(e, "markers.delete", {{"number", 2.0}}), unknown);
    // A `number` that matches nothing ends the lookup, without falling back to the valid name
    // beside it.
    EXPECT_EQ(run_err(e, "markers.delete", {{"number", 7}, {"name", "Intro"}}), unknown);
    EXPECT_EQ(run_err(e, "markers.delete", Json::object()), unknown);

    run_ok(e, "markers.edit", {{"name", "Intro"}, {"rename", "Verse"}, {"comments", "c"}});
    EXPECT_EQ(e.session()->markers[0].name, "Verse");
    run_ok(e, "markers.edit", {{"number", 2}, {"at", 500}});
    EXPECT_EQ(e.session()->markers[0].name, "Loop");
    // Moving a selection marker keeps its width: 5000 to 8000 becomes 500 to 3500. It also becomes
    // the first in the list but is still number 2.
    EXPECT_EQ(e.session()->markers[0].end, 3500);

    // Empties the queue so that the check below sees only what the recall adds.
    e.take_transport_requests();
    EXPECT_EQ(run_ok(e, "markers.recall", {{"number", 3}}, false), Json({{"at", 9000}}));
    EXPECT_EQ(e.session()->edit.playhead, 9000);
    // This marker is of kind None, so recalling it moves the playhead and leaves the selection
    // alone. Recalling the selection marker next does set the range.
    EXPECT_EQ(e.session()->edit.selection, (model::Range{0, 0}));
    EXPECT_EQ(e.take_transport_requests(), (std::vector<TransportRequest>{{TransportCode::Locate, 9000}}));
    run_ok(e, "markers.recall", {{"number", 2}}, false);
    EXPECT_EQ(e.session()->edit.selection, (model::Range{500, 3500}));

    // The jumps go by position, not by number: from the loop at 500 to 1000, then 9000. Past the
    // last marker the command still succeeds and reports that nothing moved.
    EXPECT_EQ(run_ok(e, "markers.next", Json::object(), false), Json({{"at", 1000}}));
    EXPECT_EQ(run_ok(e, "markers.next", Json::object(), false), Json({{"at", 9000}}));
    EXPECT_EQ(run_ok(e, "markers.next", Json::object(), false), Json({{"moved", false}}));
    EXPECT_EQ(run_ok(e, "markers.previous", Json::object(), false), Json({{"at", 1000}}));
    // A jump also collapses the edit selection onto the marker it reaches.
    EXPECT_EQ(e.session()->edit.selection, (model::Range{1000, 1000}));
}

}  // namespace
}  // namespace wavelark::engine
