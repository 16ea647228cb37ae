// The note edit commands of the event group and the `midi.*` clip note
// commands through the dispatcher.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::Note;
using model::Session;
using test::note;
using test::run_err;
using test::run_ok;

// The two clip ids are fixed by hand, so a test can name a clip without looking it up. Clip 5 is
// the one the commands work on. Clip 7 holds audio and stands for a clip the note commands must
// skip or refuse.
constexpr std::uint64_t midi_clip = 5;
constexpr std::uint64_t audio_clip_id = 7;

// A MIDI track with clip 5 (the given notes) over 0..96000 and an audio
// track with clip 7; the MIDI track is selected.
Session notes_session(std::vector<Note> notes) {
    Session s;
    const auto midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    const auto audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    model::MidiContent content;
    // The notes may be given in any order. ListingAndClipArgument passes the note at 10 before the
    // one at 0 and expects the one at 0 first, and other tests address notes by position.
    content.sequence.notes = std::move(notes);
    content.sequence.sort();
    s.track_mut(midi)->active()->clips.push_back(model::Clip::make(midi_clip, "Keys", 0, 96000, content));
    // A second track with non-MIDI content lets the same session show both outcomes:
    // `event.transpose` passes over clip 7 with a count of 0, while `event.midi_note` refuses it.
    s.track_mut(audio)->active()->clips.push_back(
        model::Clip::make(audio_clip_id, "Vox", 0, 48000, model::AudioContent{1, 0}));
    // Clips 5 and 7 did not take their ids from this counter, so it is moved well past them. It
    // also makes new ids predictable: NewClipOneBarOrRange expects 100 and then 101.
    s.next_id = 100;
    // Commands called without a clip argument find clip 5 through this selection, as
    // `event.remove_duplicate_notes` does below.
    s.edit.selected_tracks = {midi};
    return s;
}

// Needs clip 5 to be present with MIDI content: the lookup result is dereferenced unchecked, and
// `std::get` throws for another content type. The reference points into the session, so the tests
// fetch it again after a command that edits notes.
const std::vector<Note>& notes_of(const Engine& e) {
    return std::get<model::MidiContent>(e.session()->find_clip(midi_clip)->clip->content).sequence.notes;
}

// The nearest multiple of the grid wins, and strength sets how far the note travels towards it.
// The expected values imply 960 ticks to a quarter note.
TEST(MidiNoteCommands, QuantizeGridsAndStrength) {
    struct Case {
        Json args;
        std::int64_t from, to;
    };
    // An eighth triplet is 320 ticks, so 300 goes to 320. An unknown name and the fraction 2.5
    // both fall back to 240, which takes 130 to 240. A grid of 100000 is held to 15360, whose
    // midpoint 7680 separates 7000 (to 0) from 8000 (to 15360). Strength 50 moves 100 halfway to
    // 0, and 500 acts like 100.
    const Case cases[] = {
        {{{"grid", "1/8t"}, {"strength", 100}, {"clip", midi_clip}}, 300, 320},
        {{{"grid", " 1/4 "}, {"clip", midi_clip}}, 500, 960},
        {{{"grid", "bogus"}, {"clip", midi_clip}}, 130, 240},
        {{{"grid", 0}, {"clip", midi_clip}}, 301, 301},
        {{{"grid", 100000}, {"clip", midi_clip}}, 7000, 0},
        {{{"grid", 100000}, {"clip", midi_clip}}, 8000, 15360},
        {{{"grid", 2.5}, {"clip", midi_clip}}, 130, 240},
        {{{"strength", 50}, {"clip", midi_clip}}, 100, 50},
        {{{"strength", 500}, {"clip", midi_clip}}, 100, 0},
    };
    for (const Case& c : cases) {
        Engine e(notes_session({note(60, c.from), note(62, 960)}));
        // The count covers the notes handled, not the notes moved: it is 2 even for grid 0, where
        // 301 stays put.
        EXPECT_EQ(run_ok(e, "event.quantize", c.args), Json({{"notes", 2}})) << c.args.dump();
        const auto& notes = notes_of(e);
        // Position cannot identify the note, because quantizing may change the order or make
        // starts equal. In the 7000 case it begins after the note at 960, and both end at 0.
        const auto moved = std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.pitch == 60; });
        EXPECT_EQ(moved->start, c.to) << c.args.dump();
    }
}

TEST(MidiNoteCommands, TransposeClampsAndSkipsOtherClips) {
    Engine e(notes_session({note(120, 0), note(10, 10)}));
    // The audio clip and the unknown id 999 are passed over without an error, so just the two
    // notes of clip 5 are counted. Pitch 120 + 24 is held to 127, while 10 + 24 gives 34.
    EXPECT_EQ(run_ok(e, "event.transpose", {{"semitones", 24}, {"clips", {audio_clip_id, 999, midi_clip}}}),
              Json({{"notes", 2}}));
    EXPECT_EQ(notes_of(e)[0].pitch, 127);
    EXPECT_EQ(notes_of(e)[1].pitch, 34);
    // Both pitches fall below zero and are held there, which gives the next step equal starting
    // values: two passes of +1 then end at 2.
    run_ok(e, "event.transpose", {{"semitones", -300}, {"clip", midi_clip}});
    for (const Note& n : notes_of(e)) EXPECT_EQ(n.pitch, 0);
    // An id listed twice is processed twice.
    EXPECT_EQ(run_ok(e, "event.transpose", {{"semitones", 1}, {"clips", {midi_clip, midi_clip}}}), Json({{"notes", 4}}));
    for (const Note& n : notes_of(e)) EXPECT_EQ(n.pitch, 2);
    // Only an audio clip: success, nothing counted.
    EXPECT_EQ(run_ok(e, "event.transpose", {{"semitones", 1}, {"clip", audio_clip_id}}), Json({{"notes", 0}}));
}

// The untouched velocity is 100, as the empty case shows, and results are held to 1..127. A usable
// `set` hides `add`, so 64 stays 64. A negative `set` is ignored, so -5 with `add` 10 gives 110.
TEST(MidiNoteCommands, VelocityKeysInOrder) {
    struct Case {
        Json args;
        std::uint8_t expect;
    };
    const Case cases[] = {
        {{{"set", 0}}, 1},
        {{{"set", 64}, {"add", 10}}, 64},
        {{{"set", -5}, {"add", 10}}, 110},
        {{{"set", 1000}}, 127},
        {{{"scale", 20}}, 127},
        {{{"scale", 0.5}}, 50},
        {{{"min", 20}, {"max", 40}}, 40},
        {Json::object(), 100},
    };
    for (const Case& c : cases) {
        // A new engine per case keeps the results from adding up; each starts again from velocity
        // 100.
        Engine e(notes_session({note(60, 0)}));
        Json args = c.args;
        args["clip"] = midi_clip;
        run_ok(e, "event.change_velocity", args);
        EXPECT_EQ(notes_of(e)[0].velocity, c.expect) << c.args.dump();
    }
}

// Without keys the command plays legato: the first note is stretched to the next start at 480, and
// the last keeps its 120. `legato` 30 leaves a gap, 480 - 30 = 450. Lengths do not drop below 1.
// Unlike velocity, a negative `set` counts and gives 1, but the fraction 1.5 is ignored, so `add`
// 5 yields 105 and 125.
TEST(MidiNoteCommands, DurationKeysAndLegato) {
    struct Case {
        Json args;
        std::vector<std::int64_t> lengths;
    };
    const Case cases[] = {
        {Json::object(), {480, 120}},
        {{{"legato", 30}}, {450, 120}},
        {{{"scale", 0}}, {1, 1}},
        {{{"set", -4}}, {1, 1}},
        {{{"set", 300}, {"add", 5}}, {300, 300}},
        {{{"add", -1000}}, {1, 1}},
        {{{"set", 1.5}, {"add", 5}}, {105, 125}},
    };
    for (const Case& c : cases) {
        Engine e(notes_session({note(60, 0, 100), note(62, 480, 120)}));
        Json args = c.args;
        args["clip"] = midi_clip;
        run_ok(e, "event.change_duration", args);
        std::vector<std::int64_t> lengths;
        for (const Note& n : notes_of(e)) lengths.push_back(n.length);
        EXPECT_EQ(lengths, c.lengths) << c.args.dump();
    }
}

TEST(MidiNoteCommands, DuplicatesAllNotesOffAndSelection) {
    // Two notes agree in pitch and start, so one of them goes. The 64 shares the start but not the
    // pitch and stays.
    Engine e(notes_session({note(60, 0), note(60, 0), note(64, 0)}));
    // No `clip`: the clips of the selected track under the edit selection.
    EXPECT_EQ(run_ok(e, "event.remove_duplicate_notes", Json::object()), Json({{"removed", 1}}));
    EXPECT_EQ(notes_of(e).size(), 2u);

    // Silencing notes is a transport request and not an edit, so the undo stack must keep this
    // size.
    const std::size_t steps = e.undo_stack().size();
    EXPECT_EQ(run_ok(e, "event.all_notes_off", Json::object(), false), Json::object());
    EXPECT_EQ(e.undo_stack().size(), steps);
    const auto requests = e.take_transport_requests();
    // This must stop the test when it fails, since calling `back()` on an empty vector is
    // undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().code, TransportCode::AllNotesOff);
}

TEST(MidiNoteCommands, MidiNoteClampsAndRefuses) {
    Engine e(notes_session({}));
    const Json r = run_ok(e, "event.midi_note", {{"clip", midi_clip}, {"pitch", 200}, {"velocity", 0}, {"channel", 20},
                                                 {"start_ticks", -5}, {"length_ticks", 0}});
    EXPECT_EQ(r, Json({{"notes", 1}}));
    // Out-of-range values are pulled to the nearest limit: pitch 200 to 127, velocity 0 to 1,
    // channel 20 to 15, start -5 to 0 and length 0 to 1. The release velocity of 64 is filled in
    // without being passed.
    Note expect = note(127, 0, 1, 1);
    expect.channel = 15;
    expect.release_velocity = 64;
    EXPECT_EQ(notes_of(e)[0], expect);

    EXPECT_EQ(run_err(e, "event.midi_note", {{"clip", audio_clip_id}}),
              "bad parameters for `event.midi_note`: not a MIDI clip");
    // With both selections empty, nothing can stand in for the empty `clips` array, and the
    // command has to report the missing argument.
    e.session_mut().edit.selected_tracks.clear();
    e.session_mut().edit.selected_clips.clear();
    EXPECT_EQ(run_err(e, "event.midi_note", {{"clips", Json::array()}}),
              "bad parameters for `event.midi_note`: `clip` required");
}

TEST(MidiClipCommands, ListingAndClipArgument) {
    Engine e(notes_session({note(64, 10), note(60, 0)}));
    const Json listed = run_ok(e, "midi.notes", {{"clip", midi_clip}}, false);
    ASSERT_EQ(listed["notes"].size(), 2u);
    EXPECT_EQ(listed["notes"][0]["pitch"], 60);
    EXPECT_EQ(listed["notes"][1]["start"], 10);
    const char* prefix = "bad parameters for `midi.notes`: ";
    // A text or a negative number is not an id at all, whereas 999 is a well-formed id that
    // matches nothing. `midi.notes` reports the latter like an audio clip; `midi.note_add` tells
    // the two apart.
    EXPECT_EQ(run_err(e, "midi.notes", {{"clip", "3"}}), std::string(prefix) + "`clip` id required");
    EXPECT_EQ(run_err(e, "midi.notes", {{"clip", -1}}), std::string(prefix) + "`clip` id required");
    EXPECT_EQ(run_err(e, "midi.notes", {{"clip", audio_clip_id}}), std::string(prefix) + "not a MIDI clip");
    EXPECT_EQ(run_err(e, "midi.notes", {{"clip", 999}}), std::string(prefix) + "not a MIDI clip");
    EXPECT_EQ(run_err(e, "midi.note_add", {{"clip", 999}}), "bad parameters for `midi.note_add`: no such clip");
    EXPECT_EQ(run_err(e, "midi.note_add", {{"clip", audio_clip_id}}),
              "bad parameters for `midi.note_add`: not a MIDI clip");
}

TEST(MidiClipCommands, AddEditDeleteMove) {
    Engine e(notes_session({}));
    EXPECT_EQ(run_ok(e, "midi.note_add", {{"clip", midi_clip}}), Json({{"index", 0}, {"notes", 1}}));
    // The second note equals the first and index 0 is reported again, so the index cannot tell
    // equal notes apart.
    EXPECT_EQ(run_ok(e, "midi.note_add", {{"clip", midi_clip}}), Json({{"index", 0}, {"notes", 2}}));
    Note dflt = note(60, 0, 480, 100);
    dflt.release_velocity = 64;
    EXPECT_EQ(notes_of(e)[1], dflt);
    // The limits apply here too, and the result lands at index 0 because at the same start the
    // lower pitch sorts first.
    run_ok(e, "midi.note_add", {{"clip", midi_clip}, {"pitch", -3}, {"velocity", 300}, {"length_ticks", 0}});
    EXPECT_EQ(notes_of(e)[0].pitch, 0);
    EXPECT_EQ(notes_of(e)[0].velocity, 127);
    EXPECT_EQ(notes_of(e)[0].length, 1);

    // `index` is the position before the edit, and the reply gives the position after sorting.
    // Moving the start to 9600 takes the note from 0 to 2, behind the two default notes.
    const Json edited = run_ok(e, "midi.note_edit", {{"clip", midi_clip}, {"index", 0}, {"start_ticks", 9600}});
    EXPECT_EQ(edited["index"], 2);
    EXPECT_EQ(edited["note"]["start"], 9600);
    // A velocity that is not a whole number is ignored without an error, so the default 100 stays.
    run_ok(e, "midi.note_edit", {{"clip", midi_clip}, {"index", 0}, {"velocity", 64.5}});
    EXPECT_EQ(notes_of(e)[0].velocity, 100);
    EXPECT_EQ(run_err(e, "midi.note_edit", {{"clip", midi_clip}}), "bad parameters for `midi.note_edit`: `index` required");
    EXPECT_EQ(run_err(e, "midi.note_edit", {{"clip", midi_clip}, {"index", 3}}),
              "bad parameters for `midi.note_edit`: index out of range");

    EXPECT_EQ(run_ok(e, "midi.notes_move",
                     {{"clip", midi_clip}, {"indices", {1, 1, 42}}, {"ticks", -10000}, {"semitones", 200}}),
              Json({{"moved", 3}}));
    EXPECT_EQ(notes_of(e)[1].start, 0);
    EXPECT_EQ(notes_of(e)[1].pitch, 127);

    // Deleting counts real removals: the repeated 0, the 99 and the text add nothing.
    // `midi.notes_move` above instead counts list entries, giving 3 for 1, 1 and 42.
    EXPECT_EQ(run_ok(e, "midi.note_delete", {{"clip", midi_clip}, {"indices", {0, 0, 99, "x"}}}),
              Json({{"deleted", 1}}));
    EXPECT_EQ(notes_of(e).size(), 2u);
}

TEST(MidiClipCommands, NewClipOneBarOrRange) {
    Engine e(notes_session({}));
    const auto midi_track = e.session()->tracks[0].id;
    const auto audio_track = e.session()->tracks[1].id;
    EXPECT_EQ(run_err(e, "midi.new_clip", {{"track", audio_track}}),
              "bad parameters for `midi.new_clip`: not a MIDI or instrument track");
    // Start and end are equal, so the range is empty and the bar around 100 is used, 0..96000.
    const Json r = run_ok(e, "midi.new_clip", {{"track", midi_track}, {"start", 100}, {"end", 100}});
    EXPECT_EQ(r, Json({{"clip", 100}, {"start", 0}, {"end", 96000}}));
    // One id was used in total, so the refused call on the audio track took none.
    EXPECT_EQ(e.session()->next_id, 101u);
    // The new clip replaced clip 5, which lay under it.
    const auto& clips = e.session()->tracks[0].active()->clips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].id, 100u);
    EXPECT_EQ(clips[0].name, "Keys");
    // `length` can replace `end`: 96000 + 1000 = 97000. The range starts exactly where clip 100
    // ends.
    const Json ranged = run_ok(e, "midi.new_clip", {{"track", midi_track}, {"start", 96000}, {"length", 1000}});
    EXPECT_EQ(ranged, Json({{"clip", 101}, {"start", 96000}, {"end", 97000}}));
}

}  // namespace
}  // namespace wavelark::engine
