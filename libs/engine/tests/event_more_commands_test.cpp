// The second event table through the dispatcher: song start, tempo curves,
// stretch and identify beat, step input, input quantize, retrospective
// record and performances, select/split notes, real-time properties, track
// offsets and chord extraction.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../cmd/zidu_zaravodor.hpp"
#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::Note;
using model::Session;
using test::note;
using test::run_err;
using test::Tempos;
using test::tempos;
using test::run_ok;

// A session with a MIDI track "Keys" (selected) and an audio track "Vox".
Session midi_session() {
    Session s;
    const auto keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    // The selection holds track ids, not indexes. Commands called without a `track` argument, as
    // in the step input tests, fall back on these ids.
    s.edit.selected_tracks = {keys};
    return s;
}

// Puts a MIDI clip on the track at this index and returns the clip's new id. `start` and `length`
// are in samples, while the notes inside count ticks from the clip's start. Notes and clips are
// both sorted here, so a test may add them in any order.
std::uint64_t add_indexed_midi_clip(Session& s, std::size_t track, std::int64_t start, std::int64_t length,
                            std::vector<Note> notes) {
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    content.sequence.sort();
    const std::uint64_t id = s.alloc_id();
    s.tracks.mut(track).active()->clips.push_back(model::Clip::make(id, "clip", start, length, std::move(content)));
    s.tracks.mut(track).active()->sort_clips();
    return id;
}

// The clip must exist and hold MIDI: the lookup is dereferenced unchecked, and `std::get` throws
// on audio content. The reference points into the session, so the tests fetch it again after a
// command that edits.
const model::Sequence& sequence_of(const Engine& e, std::uint64_t clip) {
    return std::get<model::MidiContent>(e.session()->find_clip(clip)->clip->content).sequence;
}

TEST(EventMoreCommands, TableOrder) {
    const char* names[] = {"event.time_ops_window", "event.tempo_ops_window", "event.midi_ops_window",
                           "event.move_song_start", "event.tempo_linear", "event.identify_beat",
                           "event.retrospective_record", "event.zidu_zaravodor"};
    // Only presence is checked here: a name with no entry in the catalog comes back null.
    for (const char* name : names) EXPECT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command("event.identify_beat")->shortcut, "Cmd+I");
}

TEST(EventMoreCommands, TempoCurves) {
    // A default session runs 960 ticks to the quarter note, so at 120 bpm and 48 kHz a quarter
    // lasts 24000 samples and one tick 25. The conversions in the tests below rest on this ratio.
    Engine e{Session{}};
    // Two bars at 120 bpm and 48 kHz: samples 0..192000, ticks 0..7680.
    const Json r = run_ok(e, "event.tempo_linear", {{"start", 0}, {"end", 192000}, {"end_bpm", 140}});
    // With no `resolution` the step is 480 ticks, and 7680 / 480 gives 16 events. `events` leaves
    // out the closing event that puts the old tempo back.
    EXPECT_EQ(r, Json({{"events", 16}, {"start_tick", 0}, {"end_tick", 7680}}));
    const Tempos written = tempos(e);
    ASSERT_EQ(written.size(), 17u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(written[i].first, static_cast<std::int64_t>(480 * i));
        // The ramp covers 20 bpm in 16 steps of 1.25. Each event holds the value at the start of
        // its step, so the last one is 138.75 and 140 itself is never written.
        EXPECT_DOUBLE_EQ(written[i].second, 120.0 + 1.25 * static_cast<double>(i));
    }
    // The tempo in force before the change returns at the end tick; without this event the last
    // step of the ramp would run on past the range.
    EXPECT_EQ(written[16], (std::pair<std::int64_t, double>{7680, 120.0}));

    struct Case {
        Json resolution;
        std::int64_t events;
    };
    // A fraction names a note value, so "1/4" is 960 ticks and gives 8 events. A plain number is
    // in ticks, and 0 is raised to 1, which also keeps the division by the step defined.
    for (const Case& c : {Case{"1/4", 8}, Case{1, 7680}, Case{0, 7680}}) {
        Engine f{Session{}};
        EXPECT_EQ(run_ok(f, "event.tempo_linear",
                         {{"start", 0}, {"end", 192000}, {"end_bpm", 140}, {"resolution", c.resolution}})["events"],
                  c.events);
    }
    // One event per tick over six seconds needs more than 11520 events, which is refused, while
    // the 7680 of the case above are accepted.
    EXPECT_EQ(run_err(e, "event.tempo_linear", {{"start", 0}, {"end", 288000}, {"end_bpm", 140}, {"resolution", 1}}),
              "bad parameters for `event.tempo_linear`: too many tempo events: use a coarser resolution");
    EXPECT_EQ(run_err(e, "event.tempo_s_curve", {{"start", 0}, {"end", 1000}}),
              "bad parameters for `event.tempo_s_curve`: `end_bpm` required");
    EXPECT_EQ(run_err(e, "event.tempo_parabolic", {{"start", 10}, {"end", 10}, {"end_bpm", 100}}),
              "bad parameters for `event.tempo_parabolic`: select a range on the timeline");
    // Not an empty range in samples, but at 25 samples a tick both 10 and 11 fall in tick 0, which
    // leaves no ticks to spread a curve over.
    EXPECT_EQ(run_err(e, "event.tempo_parabolic", {{"start", 10}, {"end", 11}, {"end_bpm", 100}}),
              "bad parameters for `event.tempo_parabolic`: the selection is too short");

    // Parabolic with curvature 0 is the straight line; an event at the end stays.
    Engine p{Session{}};
    // An event already at the end tick takes the place of the closing event. The count is still
    // 17, and the last tempo is this 100 rather than the 120 from before the range.
    p.session_mut().tempo.set_tempo_at(7680, 100.0);
    run_ok(p, "event.tempo_parabolic", {{"start", 0}, {"end", 192000}, {"end_bpm", 140}, {"curvature", 0}});
    const Tempos parabolic = tempos(p);
    ASSERT_EQ(parabolic.size(), 17u);
    // Event 4 of 16 lies a quarter of the way along the ramp: 120 + 20 * 4 / 16 = 125.
    EXPECT_DOUBLE_EQ(parabolic[4].second, 125.0);
    EXPECT_EQ(parabolic.back(), (std::pair<std::int64_t, double>{7680, 100.0}));
}

TEST(EventMoreCommands, StretchAndIdentifyBeat) {
    Engine e{Session{}};
    e.session_mut().tempo.set_tempo_at(1920, 100.0);
    // A factor of 2 makes the range last twice as long, so each tempo in it is halved: 120 to 60
    // and 100 to 50. The first 48000 samples hold 1920 ticks; the other three seconds at 100 bpm
    // hold five quarters, 4800 ticks, which puts the end at 6720, where 100 returns.
    const Json r = run_ok(e, "event.tempo_stretch", {{"start", 0}, {"end", 192000}, {"factor", 2}});
    EXPECT_EQ(r.dump(), R"({"events":2,"factor":2.0})");
    // The range ends at tick 6720 under the map before the change.
    EXPECT_EQ(tempos(e), (Tempos{{0, 60.0}, {1920, 50.0}, {6720, 100.0}}));
    Engine l{Session{}};
    // `length` is the wanted new length in samples, so 192000 over a range of 96000 works as a
    // factor of 2. The old tempo returns at tick 3840, the end of the range.
    run_ok(l, "event.tempo_stretch", {{"start", 0}, {"end", 96000}, {"length", 192000}});
    EXPECT_EQ(tempos(l), (Tempos{{0, 60.0}, {3840, 120.0}}));
    for (const double factor : {0.04, 21.0})
        EXPECT_EQ(run_err(l, "event.tempo_stretch", {{"start", 0}, {"end", 96000}, {"factor", factor}}),
                  "bad parameters for `event.tempo_stretch`: give `factor` (0.05..20) or a new `length`");
    Engine slow{Session{}};
    // The factor is in range, but it would halve this 8 bpm event to 4. The resulting tempos are
    // checked as well as the factor, and the whole command is refused.
    slow.session_mut().tempo.set_tempo_at(100, 8.0);
    EXPECT_EQ(run_err(slow, "event.tempo_stretch", {{"start", 0}, {"end", 96000}, {"factor", 2}}),
              "bad parameters for `event.tempo_stretch`: invalid tempo 4");

    struct Beat {
        std::uint32_t numerator, denominator;
        double bpm;
    };
    // The range lasts two seconds and is declared to be one bar. In 4/4 that is four quarters, 120
    // bpm; in 6/8 it is six eighths, or three quarters, 90 bpm. The tempo counts quarters whatever
    // the meter's denominator.
    for (const Beat& b : {Beat{4, 4, 120.0}, Beat{6, 8, 90.0}}) {
        Session s;
        s.tempo.meters = {{0, b.numerator, b.denominator}};
        Engine i(std::move(s));
        const Json got = run_ok(i, "event.identify_beat", {{"start", 48000}, {"end", 144000}, {"bars", 1}});
        EXPECT_DOUBLE_EQ(got["bpm"].get<double>(), b.bpm);
        EXPECT_EQ(got["tick"], 1920);
    }
    EXPECT_EQ(run_err(l, "event.identify_beat", {{"start", 0}, {"end", 96000}, {"bars", 0}, {"beats", 0}}),
              "bad parameters for `event.identify_beat`: `bars`/`beats` must describe a positive length");
}

TEST(EventMoreCommands, SongStartMovesTickClipsAndLaterEvents) {
    Session s = midi_session();
    // The two clips start at the same sample and differ in their track's timebase, so the test can
    // tell a clip that follows the ticks from one that keeps its sample position.
    s.tracks.mut(0).ticks_timebase = true;
    s.tracks.mut(1).ticks_timebase = false;
    s.tempo.set_tempo_at(3840, 100.0);
    s.tempo.set_meter_at(7680, 3, 4);
    add_indexed_midi_clip(s, 0, 96000, 1000, {});
    s.tracks.mut(1).active()->clips.push_back(model::Clip::make(s.alloc_id(), "a", 96000, 10, model::AudioContent{}));
    Engine e(std::move(s));
    // The start moves by 48000 samples, 1920 ticks. The tempo event goes from 3840 to 5760 and the
    // tick-based clip from sample 96000 to 144000. The meter change stays at 7680, and `moved`
    // counts clips, not events.
    EXPECT_EQ(run_ok(e, "event.move_song_start", {{"to", 48000}}), Json({{"song_start", 48000}, {"moved", 1}}));
    EXPECT_EQ(tempos(e), (Tempos{{0, 120.0}, {5760, 100.0}}));
    EXPECT_EQ(e.session()->tempo.meters.back().tick, 7680);
    EXPECT_EQ(e.session()->tracks[0].active()->clips[0].start, 144000);
    EXPECT_EQ(e.session()->tracks[1].active()->clips[0].start, 96000);
    // `to` is a position, not a distance, so asking for the present start again moves nothing.
    EXPECT_EQ(run_ok(e, "event.move_song_start", {{"to", 48000}}), Json({{"song_start", 48000}, {"moved", 0}}));
    const Json window = run_ok(e, "event.time_ops_window", Json::object(), false);
    EXPECT_EQ(window["song_start"].dump(), "48000.0");
    EXPECT_EQ(window["sample_rate"], 48000);
    EXPECT_EQ(window["tempos"][1]["tick"], 5760);
    EXPECT_EQ(run_err(e, "event.move_song_start", Json::object()),
              "bad parameters for `event.move_song_start`: `to` required");
    // Earlier by more than an event's tick: it gathers at tick 1.
    run_ok(e, "event.move_song_start", {{"to", -5000}});
    EXPECT_EQ(tempos(e)[1].first, 3840);
}

TEST(EventMoreCommands, StepInput) {
    Session s = midi_session();
    // An empty range is the edit cursor: step input writes at its start.
    s.edit.selection = {48000, 48000};
    Engine e(std::move(s));
    const Json first = run_ok(e, "event.step_input", {{"duration", "1/4"}});
    const auto clip = first["clip"].get<std::uint64_t>();
    // The first step left the cursor at the clip's end, so this one lengthens that clip instead of
    // making another. The test depends on this chain: each call starts where the one before
    // stopped.
    run_ok(e, "event.step_input", {{"duration", "1/4"}, {"pitch", 64}});
    const Json third = run_ok(e, "event.step_input", {{"duration", "1/4"}, {"pitches", {60, 64, 67}}});
    // `notes` counts the notes of this step alone. Three quarters of 24000 samples each bring the
    // next position to 120000.
    EXPECT_EQ(third, Json({{"clip", clip}, {"notes", 3}, {"next", 48000 + 72000}}));
    const auto& clips = e.session()->tracks[0].active()->clips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].start, 48000);
    EXPECT_EQ(clips[0].length, 72000);
    const auto& notes = sequence_of(e, clip).notes;
    ASSERT_EQ(notes.size(), 5u);
    // Note starts are ticks from the clip's start, not from the song's. The second step is at 960
    // and the three notes of the chord share 1920.
    EXPECT_EQ(notes[1].start, 960);
    EXPECT_EQ(notes[4].start, 1920);
    EXPECT_EQ(notes[4].release_velocity, 64);
    EXPECT_EQ(e.session()->edit.selection, (model::Range{120000, 120000}));

    // A rest grows the clip only up to the next clip; `advance` false stays.
    Session r = midi_session();
    add_indexed_midi_clip(r, 0, 0, 5000, {});
    add_indexed_midi_clip(r, 0, 10000, 5000, {});
    r.edit.selection = {5000, 5000};
    Engine g(std::move(r));
    // The cursor is at the end of the first clip and the next one begins at 10000. The rest asks
    // for far more than the gap, so the first clip grows from 5000 to 10000 samples and stops
    // there, which keeps the clips from overlapping.
    const Json rest = run_ok(g, "event.step_input", {{"rest", true}, {"advance", false}, {"duration", 99999}});
    EXPECT_EQ(rest["notes"], 0);
    EXPECT_EQ(g.session()->tracks[0].active()->clips[0].length, 10000);
    EXPECT_EQ(g.session()->edit.selection, (model::Range{5000, 5000}));

    Session audio = midi_session();
    // With only the audio track selected there is nothing to fall back on. The two refusals
    // differ: one asks for a selection, the other names the `track` argument as the wrong kind.
    audio.edit.selected_tracks = {audio.tracks[1].id};
    Engine a(std::move(audio));
    EXPECT_EQ(run_err(a, "event.step_input", Json::object()),
              "bad parameters for `event.step_input`: select a MIDI or instrument track");
    EXPECT_EQ(run_err(a, "event.step_input", {{"track", "Vox"}}),
              "bad parameters for `event.step_input`: `track` is not a MIDI or instrument track");
}

TEST(EventMoreCommands, StepInputArgumentsFallBackOrClamp) {
    Json twenty = Json::array();
    for (int p = 40; p < 60; ++p) twenty.push_back(p);
    struct Case {
        Json args;
        std::size_t notes;
        std::int64_t length;
        std::uint8_t pitch, velocity;
    };
    // Of twenty pitches the first 16 are kept. An empty list gives no notes but still a clip.
    // Durations are held to 1..61440 ticks; "1/8T" with a capital T gives the default 480, not a
    // triplet's 320. Pitch is held to 0..127 and rounded, 60.5 to 61. Velocity starts at 1, since
    // MIDI reads a note-on of velocity 0 as a note-off.
    const Case cases[] = {
        {{{"pitches", twenty}}, 16, 480, 40, 100},
        {{{"pitches", Json::array()}}, 0, 0, 0, 0},
        {{{"duration", 0}}, 1, 1, 60, 100},
        {{{"duration", -5}}, 1, 1, 60, 100},
        {{{"duration", 100000}}, 1, 61440, 60, 100},
        {{{"duration", "1/8T"}}, 1, 480, 60, 100},
        {{{"duration", 480.0}}, 1, 480, 60, 100},
        {{{"velocity", 0}, {"pitch", -3}}, 1, 480, 0, 1},
        {{{"velocity", 200}, {"pitch", 130}}, 1, 480, 127, 127},
        {{{"pitch", 60.5}}, 1, 480, 61, 100},
    };
    for (const Case& c : cases) {
        Engine e(midi_session());
        const Json r = run_ok(e, "event.step_input", c.args);
        EXPECT_EQ(r["notes"], c.notes) << c.args.dump();
        const auto& notes = sequence_of(e, r["clip"].get<std::uint64_t>()).notes;
        ASSERT_EQ(notes.size(), c.notes) << c.args.dump();
        if (notes.empty()) continue;
        EXPECT_EQ(notes[0].length, c.length) << c.args.dump();
        EXPECT_EQ(notes[0].pitch, c.pitch) << c.args.dump();
        EXPECT_EQ(notes[0].velocity, c.velocity) << c.args.dump();
    }
}

TEST(EventMoreCommands, InputQuantizeRetrospectiveRecordAndRestore) {
    Engine e(midi_session());
    // The window answers with defaults before anything is stored. Comparing the dumped text also
    // pins the number types: 240.0 is a float, and `performances` is an integer.
    const Json fresh = run_ok(e, "event.midi_ops_window", Json::object(), false);
    EXPECT_EQ(fresh.dump(),
              R"({"input_quantize":{"enabled":false,"grid_ticks":240.0,"strength":100.0,"swing":0.0},"performances":0,"rtp":{}})");

    struct Case {
        Json args;
        const char* key;
        double stored;
    };
    // A quarter triplet is two thirds of 960, 640 ticks. The other cases are held to their limits:
    // a grid of at least 1, strength at most 100 and swing at least 0. The engine is shared, so
    // these values stay until the full setting further down replaces them.
    const Case cases[] = {{{{"grid", "1/4t"}}, "grid_ticks", 640},
                          {{{"grid", 0}}, "grid_ticks", 1},
                          {{{"strength", 150}}, "strength", 100},
                          {{{"swing", -5}}, "swing", 0}};
    for (const Case& c : cases) EXPECT_EQ(run_ok(e, "event.input_quantize", c.args)[c.key], c.stored) << c.args.dump();
    const std::size_t steps = e.undo_stack().size();
    // Text does not switch the setting on, and it is off already, so neither call changes anything
    // and no undo step is added.
    run_ok(e, "event.input_quantize", {{"enabled", "yes"}}, false);
    run_ok(e, "event.input_quantize", {{"enabled", false}}, false);
    EXPECT_EQ(e.undo_stack().size(), steps);

    run_ok(e, "event.input_quantize", {{"enabled", true}, {"grid", "1/8"}, {"strength", 100}, {"swing", 0}});
    // Bar 3 of 4/4 begins at tick 7680.
    const Json notes = {{{"start_ticks", 7700}, {"pitch", 60}}, {{"start_ticks", 8500}, {"length_ticks", 100}}};
    const Json r = run_ok(e, "event.retrospective_record", {{"notes", notes}});
    EXPECT_EQ(r["recorded"], 2);
    EXPECT_EQ(r["quantized"], true);
    const auto clip = r["clip"].get<std::uint64_t>();
    EXPECT_EQ(e.session()->find_clip(clip)->clip->start, 192000);
    const auto& played = sequence_of(e, clip).notes;
    // The clip begins at the bar of the first note, tick 7680. On the 480 grid 7700 goes back to
    // 7680 and 8500 forward to 8640, which are 0 and 960 from the clip's start.
    EXPECT_EQ(played[0].start, 0);
    EXPECT_EQ(played[1].start, 960);
    EXPECT_EQ(run_ok(e, "event.restore_performance", {{"clip", clip}}), Json({{"clips", 1}}));
    // The timing as played was kept beside the quantized notes: 7700 - 7680 = 20 and 8500 - 7680 =
    // 820.
    EXPECT_EQ(sequence_of(e, clip).notes[0].start, 20);
    EXPECT_EQ(sequence_of(e, clip).notes[1].start, 820);
    // The clip already matches its kept performance, so the count of restored clips is 0.
    EXPECT_EQ(run_ok(e, "event.restore_performance", {{"clip", clip}}), Json({{"clips", 0}}));

    // A start in ticks must be a JSON integer: 480.0 is treated as if no start were given. An
    // entry that is not an object gets the same message.
    EXPECT_EQ(run_err(e, "event.retrospective_record", {{"notes", {{{"start_ticks", 480.0}}}}}),
              "bad parameters for `event.retrospective_record`: each note needs `start` or `start_ticks`");
    EXPECT_EQ(run_err(e, "event.retrospective_record", {{"notes", {5}}}),
              "bad parameters for `event.retrospective_record`: each note needs `start` or `start_ticks`");
    EXPECT_EQ(run_ok(e, "event.retrospective_record", {{"notes", Json::array()}}, false), Json({{"recorded", 0}}));

    // A stored grid above 15360 quantizes at 15360.
    run_ok(e, "event.input_quantize", {{"grid", 30000}});
    const Json coarse = run_ok(e, "event.retrospective_record",
                               {{"notes", {{{"start_ticks", 7700}}, {{"start_ticks", 15680}}}}});
    // Notes snap relative to the clip's start, tick 7680. The second lies 8000 ticks in, just over
    // half of 15360, so it goes up to 15360; a grid of 30000 would have pulled it down to 0.
    EXPECT_EQ(sequence_of(e, coarse["clip"].get<std::uint64_t>()).notes[1].start, 15360);

    // Flatten two MIDI clips and an audio clip, edit, restore.
    Session f = midi_session();
    const auto a = add_indexed_midi_clip(f, 0, 0, 1000, {note(60, 0, 10)});
    const auto b = add_indexed_midi_clip(f, 0, 2000, 1000, {note(62, 0, 10)});
    const auto audio = f.alloc_id();
    f.tracks.mut(1).active()->clips.push_back(model::Clip::make(audio, "a", 0, 10, model::AudioContent{}));
    Engine g(std::move(f));
    // The audio clip is passed over rather than refused, so two of the three ids count.
    EXPECT_EQ(run_ok(g, "event.flatten_performance", {{"clips", {a, b, audio}}}), Json({{"clips", 2}}));
    run_ok(g, "event.transpose", {{"clip", a}, {"semitones", 5}});
    // Only the transposed clip differs from its flattened notes. The other is unchanged and is
    // left out of the count.
    EXPECT_EQ(run_ok(g, "event.restore_performance", {{"clips", {a, b}}}), Json({{"clips", 1}}));
    EXPECT_EQ(sequence_of(g, a).notes[0].pitch, 60);
}

TEST(EventMoreCommands, SelectAndSplitNotes) {
    Session s = midi_session();
    const auto other = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Pad"));
    const auto c1 = add_indexed_midi_clip(s, 0, 0, 1000, {note(40, 0, 10), note(50, 0, 10), note(70, 0, 10)});
    const auto c2 = add_indexed_midi_clip(s, 0, 5000, 1000, {note(45, 0, 10)});
    const auto c3 = add_indexed_midi_clip(s, 2, 0, 1000, {note(36, 0, 10), note(80, 0, 10)});
    Engine e(std::move(s));
    const Json clips = {c1, c2, c3};
    // The bounds may come in either order: 60 down to 36 matches 40, 50, 45 and 36. Without an
    // `action` the notes are only selected, so no track is made.
    EXPECT_EQ(run_ok(e, "event.select_split_notes", {{"clips", clips}, {"pitch_from", 60}, {"pitch_to", 36}}),
              Json({{"matched", 4}, {"split", false}, {"tracks", Json::array()}}));
    // Action names are case-sensitive, so "Split" is not taken for "split".
    EXPECT_EQ(run_err(e, "event.select_split_notes", {{"clips", clips}, {"action", "Split"}}),
              "bad parameters for `event.select_split_notes`: unknown action `Split`");
    const Json r = run_ok(e, "event.select_split_notes",
                          {{"clips", clips}, {"pitch_from", 36}, {"pitch_to", 59.5}, {"action", "split"}});
    EXPECT_EQ(r["matched"], 4);
    // There is one new track for each source track, not for each clip: the notes from both Keys
    // clips go to "Keys Split", in two clips of its own.
    ASSERT_EQ(r["tracks"].size(), 2u);
    const auto* keys_split = e.session()->track_by_id(r["tracks"][0].get<std::uint64_t>());
    const auto* pad_split = e.session()->track_by_id(r["tracks"][1].get<std::uint64_t>());
    EXPECT_EQ(keys_split->name, "Keys Split");
    EXPECT_EQ(pad_split->name, "Pad Split");
    EXPECT_EQ(keys_split->active()->clips.size(), 2u);
    EXPECT_EQ(sequence_of(e, c1).notes.size(), 1u);
    // The only note of this clip was moved away, yet the clip stays in place, empty.
    EXPECT_EQ(sequence_of(e, c2).notes.size(), 0u);
    // The new tracks do not shift the existing ones: Pad is still at index 2.
    EXPECT_EQ(other, e.session()->tracks[2].id);

    Session audio = midi_session();
    const auto id = audio.alloc_id();
    audio.tracks.mut(1).active()->clips.push_back(model::Clip::make(id, "a", 0, 10, model::AudioContent{}));
    Engine a(std::move(audio));
    EXPECT_EQ(run_err(a, "event.select_split_notes", {{"clip", id}}),
              "bad parameters for `event.select_split_notes`: select MIDI clips");
}

TEST(EventMoreCommands, RealTimePropertiesAndOffsets) {
    Session s = midi_session();
    // These ids are chosen so that one begins with the digits of the other. Settings are stored
    // under keys such as "1.velocity", and clearing track 1 must not take "12.velocity" with it.
    s.tracks.mut(0).id = 1;
    s.tracks.mut(1).id = 12;
    s.tracks.mut(1).kind = model::TrackKind::Instrument;
    s.edit.selected_tracks = {1};
    Engine e(std::move(s));
    // Out-of-range numbers are held to their limits: velocity 127, duration 1 and delay minus ten
    // million. Text is not a number, so `transpose` is not stored at all.
    const Json r = run_ok(e, "event.midi_rtp",
                          {{"tracks", {1}}, {"velocity", 200}, {"duration", 0}, {"delay", -2e8}, {"transpose", "up"}});
    EXPECT_EQ(r.dump(), R"({"rtp":{"1.delay":-10000000.0,"1.duration":1.0,"1.velocity":127.0}})");
    run_ok(e, "event.midi_rtp", {{"tracks", {12}}, {"velocity", 5}});
    // `clear` wins over the velocity in the same call: nothing is left under track 1.
    const Json cleared = run_ok(e, "event.midi_rtp", {{"tracks", {1}}, {"clear", true}, {"velocity", 10}});
    EXPECT_EQ(cleared.dump(), R"({"rtp":{"12.velocity":5.0}})");
    // Nothing stored or cleared: no undo step.
    run_ok(e, "event.midi_rtp", {{"tracks", Json::array()}, {"velocity", 3}}, false);
    run_ok(e, "event.midi_rtp", {{"tracks", {1}}, {"clear", true}}, false);

    EXPECT_EQ(run_ok(e, "event.midi_track_offsets", {{"track", 1}}, false)["offsets"][0]["offset"], 0.0);
    // Twenty seconds would be 960000 samples; the offset is held to 480000, ten seconds. A plain
    // number, as in the next call, is already in samples.
    run_ok(e, "event.midi_track_offsets", {{"track", 1}, {"offset", {{"seconds", 20}}}});
    const Json listed = run_ok(e, "event.midi_track_offsets", {{"track", 12}, {"offset", -1000}});
    EXPECT_EQ(listed.dump(),
              R"({"offsets":[{"name":"Keys","offset":480000.0,"track":1},{"name":"Vox","offset":-1000.0,"track":12}]})");
}

TEST(EventMoreCommands, SettingsSurviveTheUndoOfAnEarlierEdit) {
    Engine e(midi_session());
    run_ok(e, "markers.add", {{"at", 10}});
    run_ok(e, "event.input_quantize", {{"enabled", true}});
    run_ok(e, "event.midi_rtp", {{"velocity", 9}});
    run_ok(e, "event.midi_track_offsets", {{"track", e.session()->tracks[0].id}, {"offset", 5}});
    // Each of the four commands added a step of its own, so settings are undone one at a time like
    // other edits.
    ASSERT_EQ(e.undo_stack().size(), 4u);
    EXPECT_EQ(e.undo_stack()[1].title, "Input Quantize...");
    EXPECT_EQ(e.undo_stack()[2].title, "MIDI Real-Time Properties");
    EXPECT_EQ(e.undo_stack()[3].title, "MIDI Track Offsets");
    // Undoing the offset leaves the other two settings in place.
    ASSERT_TRUE(e.run_command("edit.undo", Json::object()).has_value());
    EXPECT_TRUE(e.session()->edit.has_flag("midi.input_quantize"));
    // The quantize switch is a flag and not a value, so with the offset gone a single value is
    // left, the velocity.
    EXPECT_EQ(e.session()->edit.values.size(), 1u);
}

// A clip of one bar per chord (each a list of pitches held the whole bar),
// an empty list a bar of rest.
Session chord_session(const std::vector<std::vector<std::uint8_t>>& bars) {
    Session s = midi_session();
    std::vector<Note> notes;
    for (std::size_t b = 0; b < bars.size(); ++b)
        for (const std::uint8_t p : bars[b]) notes.push_back(note(p, static_cast<std::int64_t>(b) * 3840, 3840));
    // A bar of 4/4 at 120 bpm is 96000 samples for the clip and 3840 ticks for its notes; both
    // must agree for the chords to fall on the bar lines.
    add_indexed_midi_clip(s, 0, 0, static_cast<std::int64_t>(bars.size()) * 96000, notes);
    s.edit.selected_tracks = {s.tracks[1].id};  // only audio selected: every MIDI track counts
    return s;
}

TEST(EventMoreCommands, ChordExtraction) {
    struct Case {
        std::vector<std::uint8_t> pitches;
        const char* chord;
    };
    // A bass note other than the root is added after a slash, so E-G-C reads as C/E. The last two
    // cases hold the same four pitch classes, A, C, E and G, and the lowest note decides between
    // Am7 and C6.
    const Case cases[] = {{{60, 64, 67}, "C"}, {{64, 67, 72}, "C/E"}, {{57, 60, 64, 67}, "Am7"}, {{60, 64, 67, 69}, "C6"}};
    for (const Case& c : cases) {
        Engine e(chord_session({c.pitches}));
        const Json r = run_ok(e, "event.extract_chords", {{"start", 0}, {"end", 96000}});
        ASSERT_EQ(r["chords"].size(), 1u);
        EXPECT_EQ(r["chords"][0]["chord"], c.chord);
    }
    const std::vector<std::uint8_t> c_major = {60, 64, 67};
    const std::vector<std::uint8_t> f_major = {65, 69, 72};
    Engine e(chord_session({c_major, c_major, f_major, c_major, {60, 67}}));
    const Json r = run_ok(e, "event.extract_chords", {{"start", 0}, {"end", 480000}});
    // Each bar with a recognised chord is listed, even when it repeats the one before; C and G
    // alone, without a third, give none. Markers are set only where the chord changes: C in bar 1,
    // F in bar 3 and C in bar 4.
    EXPECT_EQ(r["chords"].size(), 4u);
    EXPECT_EQ(r["markers"], 3);
    EXPECT_EQ(r["chords"][2], Json({{"bar", 3}, {"chord", "F"}, {"at", 192000}}));
    ASSERT_EQ(e.session()->markers.size(), 3u);
    for (const auto& m : e.session()->markers) EXPECT_EQ(m.ruler, 2);
    EXPECT_EQ(e.session()->markers[1].name, "F");

    Engine rest(chord_session({c_major, {}, c_major}));
    const Json rested = run_ok(rest, "event.extract_chords", {{"start", 48000}, {"end", 288000}});
    EXPECT_EQ(rested["chords"].size(), 2u);
    // The range begins in the middle of bar 1, so that chord is placed at the range's start and
    // not at the bar line before it. The same chord after a bar of rest is no change, hence the
    // single marker.
    EXPECT_EQ(rested["chords"][0]["at"], 48000);
    EXPECT_EQ(rested["markers"], 1);

    // A range of millions of bars costs only the bars that hold notes.
    Engine wide(chord_session({c_major}));
    // At 96000 samples a bar, 2^40 samples are about 11.5 million bars, so visiting each of them
    // would make this test very slow.
    EXPECT_EQ(run_ok(wide, "event.extract_chords", {{"start", 0}, {"end", std::int64_t{1} << 40}})["chords"].size(), 1u);
}

TEST(EventMoreCommands, ZiduBeatsAndTempo) {
    constexpr std::uint32_t rate = 48000;
    // 10 ms apart is one beat, 40 ms apart two.
    EXPECT_EQ(zidu_beats({1480, 1000}, rate), (std::vector<std::int64_t>{1000}));
    EXPECT_EQ(zidu_beats({1000, 2920}, rate), (std::vector<std::int64_t>{1000, 2920}));
    struct Case {
        std::vector<double> gaps_s;
        std::optional<double> bpm;
    };
    // The tempo is 60 divided by the middle gap, then doubled or halved into a usual range. A
    // single beat has no gap, so there is no tempo to give.
    const Case cases[] = {
        {{0.5, 0.5, 0.6, 0.7}, 100.0},  // the upper middle gap, 0.6 s
        {{0.25, 0.25}, 120.0},          // 240 halved
        {{1.5, 1.5}, 80.0},             // 40 doubled
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> beats = {0};
        for (const double g : c.gaps_s) beats.push_back(beats.back() + static_cast<std::int64_t>(g * rate));
        EXPECT_EQ(zidu_tempo(zidu_beats(beats, rate), rate), c.bpm);
    }
}

// Short bursts on a mono audio track at the given seconds, a MIDI track
// "Keys" with one clip over the whole of it.
struct BeatSession {
    // This member stays first, because the helper below fills it by aggregate initialization and
    // sets the ids afterwards. The ids are kept apart so that they remain usable once the session
    // is moved into an engine.
    Session session;
    std::uint64_t drums = 0;
    std::uint64_t keys = 0;
};

BeatSession beat_session(const std::vector<double>& hits_s) {
    BeatSession b{model::new_session("Beats", 48000)};
    b.drums = b.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Drums"));
    b.keys = b.session.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    audio_io::AudioBuffer audio = test::level(48000 * 4, 0.0f);
    for (const double at : hits_s) {
        // A hit needs 2000 samples of room before the end of the four seconds, or the loop would
        // write past the buffer.
        const auto hit = static_cast<std::size_t>(at * 48000.0);
        // Each burst starts at full level, a clear onset, and falls by a factor of e every 300
        // samples. The sign flips every 10 samples, which makes a 2400 Hz square wave.
        for (std::size_t i = 0; i < 2000; ++i)
            audio.channels[0][hit + i] =
                0.8f * std::exp(-static_cast<float>(i) / 300.0f) * ((i % 20) < 10 ? 1.0f : -1.0f);
    }
    test::add_audio_clip(b.session, b.drums, 0, std::move(audio));
    // This helper takes an index where the audio one takes an id: Keys was added second, so it is
    // 1.
    add_indexed_midi_clip(b.session, 1, 0, 48000 * 4, {});
    return b;
}

TEST(EventMoreCommands, ZiduZaravodorThroughTheDispatcher) {
    // Gaps of 0.5, 0.5, 0.6 and 0.7 s: the upper middle one gives 100 bpm.
    BeatSession b = beat_session({0.25, 0.75, 1.25, 1.85, 2.55});
    Engine e(std::move(b.session));
    const Json range = {{"tracks", {b.drums, b.keys}}, {"start", 0}, {"end", 48000 * 4}};
    const Json found = run_ok(e, "event.zidu_zaravodor", range);
    EXPECT_EQ(found["count"], 5);
    EXPECT_EQ(found["separated"], 0);
    ASSERT_TRUE(found["bpm"].is_number());
    EXPECT_NEAR(found["bpm"].get<double>(), 100.0, 0.5);
    ASSERT_EQ(found["beats"].size(), 5u);
    // The second hit is at 0.75 s, sample 36000. Detection may be off by up to 1200 samples, 25
    // ms.
    EXPECT_NEAR(found["beats"][1].get<double>(), 36000.0, 1200.0);

    // Separating splits the MIDI track at the audio's beats too.
    Json separate = range;
    separate["separate"] = true;
    // Five beats cut two tracks, which makes 10. The MIDI clip has no onsets of its own and ends
    // up as six pieces.
    EXPECT_EQ(run_ok(e, "event.zidu_zaravodor", separate)["separated"], 10);
    EXPECT_EQ(std::as_const(*e.session()).track_by_id(b.keys)->active()->clips.size(), 6u);
    // Puts the whole clips back, so the tempo runs that follow start from the same material as the
    // first.
    test::ok(e, "edit.undo");

    // The tempo lands at the range start's tick: replaced there, else inserted.
    Json with_tempo = range;
    with_tempo["set_tempo"] = true;
    const double bpm = run_ok(e, "event.zidu_zaravodor", with_tempo)["bpm"].get<double>();
    EXPECT_EQ(tempos(e), (Tempos{{0, bpm}}));
    // From one second on only the hits at 1.25, 1.85 and 2.55 remain, with gaps of 0.6 and 0.7 s.
    // The upper middle gap is now 0.7, about 86 bpm, so this tempo differs from the one at tick 0.
    with_tempo["start"] = 48000;
    const double later = run_ok(e, "event.zidu_zaravodor", with_tempo)["bpm"].get<double>();
    ASSERT_EQ(tempos(e).size(), 2u);
    EXPECT_EQ(tempos(e)[1], (std::pair<std::int64_t, double>{e.session()->tempo.ticks_at_sample(48000, 48000), later}));

    // A text sensitivity reads as the default, a large one as 1.
    Json loud = range;
    loud["sensitivity"] = "high";
    EXPECT_EQ(run_ok(e, "event.zidu_zaravodor", loud)["count"], 5);
    loud["sensitivity"] = 3;
    // The highest sensitivity may pick up extra onsets, so only a lower bound is certain.
    EXPECT_GE(run_ok(e, "event.zidu_zaravodor", loud)["count"].get<int>(), 5);
}

TEST(EventMoreCommands, ZiduZaravodorOnMidiAndItsRefusals) {
    BeatSession b = beat_session({0.25, 0.75});
    Engine e(std::move(b.session));
    // A copy, not a reference, so that it still holds the old tempos when compared after the
    // command.
    const model::TempoMap map = e.session()->tempo;
    const Json midi_only = run_ok(e, "event.zidu_zaravodor",
                                  {{"track", b.keys}, {"start", 0}, {"end", 96000}, {"separate", true}, {"set_tempo", true}});
    // Without audio among the tracks there are no beats. The call still succeeds, with a null
    // tempo, and both `separate` and `set_tempo` have nothing to act on.
    EXPECT_EQ(midi_only, Json({{"beats", Json::array()}, {"count", 0}, {"bpm", nullptr}, {"separated", 0}}));
    EXPECT_TRUE(e.session()->tempo == map);

    struct Case {
        Json args;
        std::string message;
    };
    const std::int64_t twenty_minutes = std::int64_t{48000} * 1200;
    // An empty message stands for a refusal whose wording is not compared. The second case is a
    // single sample over the limit of 1200 seconds.
    const Case cases[] = {
        {{{"track", b.drums}, {"start", 500}, {"end", 500}}, "select a range to analyse"},
        {{{"track", b.drums}, {"start", 0}, {"end", twenty_minutes + 1}}, "analyse at most 20 minutes at a time"},
        {{{"tracks", Json::array()}, {"start", 0}, {"end", 100}}, ""},
    };
    for (const Case& c : cases) {
        const std::string message = run_err(e, "event.zidu_zaravodor", c.args);
        if (!c.message.empty()) {
            EXPECT_EQ(message, "bad parameters for `event.zidu_zaravodor`: " + c.message);
        }
    }
    // Exactly 20 minutes is accepted.
    EXPECT_EQ(run_ok(e, "event.zidu_zaravodor", {{"track", b.drums}, {"start", 0}, {"end", twenty_minutes}})["count"], 2);
}

}  // namespace
}  // namespace wavelark::engine
