// Every command that moves or places clips keeps a MIDI clip on a tick track
// in musical time: moved, pasted, copied, looped or closed up into a region
// of another tempo, it is as long in ticks as it was and every note still
// sounds; clips carried together keep their distances in ticks. Under one
// tempo nothing changes: a MIDI clip lands where an audio clip of its length
// does, as long as it was, its notes untouched.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::engine {
namespace musical_moves {

using model::Clip;
using model::Session;
using test::second;

constexpr std::uint32_t rate = 48000;
// Eight quarters of a sixteenth note each: a clip of two bars, 7680 ticks.
constexpr std::int64_t clip_ticks = 7680;

model::Sequence eight_quarters() {
    model::Sequence seq;
    for (std::int64_t i = 0; i < 8; ++i) seq.notes.push_back(test::note(60, i * 960, 240));
    return seq;
}

enum class Material { Midi, Audio };

// 120 bpm for four bars (8 s), then 60 bpm: bar 5 at 8 s, bar 6 at 12 s,
// bar 7 at 16 s. Or one tempo, 120 bpm, throughout. The clips sit on an
// instrument track (the tick timebase) as MIDI, or on an audio track as
// audio clips of the same spans.
struct Fixture {
    Session session = model::new_session("Moves", rate);
    std::uint64_t track = 0;
    std::uint64_t source = 0;
    Material material;

    Fixture(bool two_tempos, Material m) : material(m) {
        if (two_tempos) EXPECT_TRUE(session.tempo.set_tempo_at(15360, 60.0));
        if (m == Material::Midi) {
            track = session.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), std::string("Keys"));
            session.track_mut(track)->instrument = model::Insert::make("subtractive_synth");
        } else {
            track = session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
            source = test::add_audio_clip(session, track, 0, test::level(60 * second, 0.25f));
            // The source stays; its clip goes.
            source = std::get<model::AudioContent>(session.track_by_id(track)->active()->clips[0].content).source;
            session.track_mut(track)->active()->clips.mut().clear();
        }
    }

    // A clip of two bars at `start` (as long as two bars there).
    std::uint64_t clip_at(std::int64_t start) {
        const std::int64_t t0 = session.tempo.ticks_at_sample(start, rate);
        const std::int64_t length = session.tempo.samples_at_tick(t0 + clip_ticks, rate) - start;
        const std::uint64_t id = session.alloc_id();
        model::ClipContent content = model::MidiContent{eight_quarters()};
        if (material == Material::Audio) content = model::AudioContent{source, 0};
        model::Playlist& p = *session.track_mut(track)->active();
        p.clips.push_back(Clip::make(id, "clip", start, length, std::move(content)));
        p.sort_clips();
        return id;
    }
};

const std::vector<Clip>& clips_of(const Engine& e, std::uint64_t track) {
    return e.session()->track_by_id(track)->active()->clips.value();
}

double exact_ticks(const Session& s, std::int64_t sample) {
    return s.tempo.exact_ticks_at_sample(sample, s.sample_rate);
}

// Where the notes start, in samples, as the players count them.
std::vector<std::int64_t> note_starts(const Session& s, const Clip& c) {
    std::vector<std::int64_t> out;
    const std::int64_t t0 = s.tempo.ticks_at_sample(c.start, s.sample_rate);
    for (const model::Note& n : std::get<model::MidiContent>(c.content).sequence.notes)
        out.push_back(s.tempo.samples_at_tick(t0 + n.start, s.sample_rate));
    return out;
}

// The times (samples) where the render's level rises out of a quiet stretch:
// 5 ms windows, loud above a third of the loudest, quiet below a tenth.
std::vector<std::int64_t> onsets(const Session& s, std::int64_t start, std::int64_t end) {
    const mix::Channels out = mix::render_mix_range(s, start, end, 512);
    std::vector<std::int64_t> found;
    if (out.empty()) return found;
    constexpr std::size_t step = 240;
    std::vector<float> levels;
    for (std::size_t k = 0; k < out[0].size(); k += step) {
        float level = 0.0f;
        for (std::size_t i = k; i < std::min(out[0].size(), k + step); ++i) level = std::max(level, std::fabs(out[0][i]));
        levels.push_back(level);
    }
    const float peak = *std::max_element(levels.begin(), levels.end());
    bool quiet = true;
    for (std::size_t k = 0; k < levels.size() && peak > 0.0f; ++k) {
        if (quiet && levels[k] > peak / 3) {
            found.push_back(start + static_cast<std::int64_t>(k * step));
            quiet = false;
        } else if (levels[k] < peak / 10) {
            quiet = true;
        }
    }
    return found;
}

// What every MIDI clip on the track holds after a command under the two
// tempos: two bars in ticks wherever it lies, its eight notes inside it, and
// a render of it sounds them all where the tempo puts them.
void expect_whole(const Engine& e, std::uint64_t track, const std::string& what, double ticks = clip_ticks) {
    const Session& s = *e.session();
    for (const Clip& c : clips_of(e, track)) {
        EXPECT_NEAR(exact_ticks(s, c.end()) - exact_ticks(s, c.start), ticks, 0.05)
            << what << ": the clip at " << c.start << " is " << c.length << " samples long";
        const std::vector<std::int64_t> starts = note_starts(s, c);
        ASSERT_EQ(starts.size(), 8u) << what;
        EXPECT_GE(starts.front(), c.start - 25) << what;
        EXPECT_LT(starts.back(), c.end()) << what << ": the last note is cut";
        // The notes count from the tick the start rounds to: the first may
        // sound up to half a tick before the clip, so the render begins a
        // tick before it.
        const std::vector<std::int64_t> heard = onsets(s, c.start - 50, c.end());
        ASSERT_EQ(heard.size(), 8u) << what << ": the clip at " << c.start << " sounds " << heard.size() << " notes";
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_NEAR(static_cast<double>(heard[k]), static_cast<double>(starts[k]), 0.01 * second) << what << " " << k;
    }
}

struct Case {
    const char* name;  // the command, and after a space what the case shows
    std::string command() const { return std::string(name).substr(0, std::string(name).find(' ')); }
    // The clips there before (starts, as long as two bars where each lies).
    std::vector<std::int64_t> clips;
    // Commands run first, not checked (a copy, an edit mode, a grid).
    std::vector<std::pair<const char*, Json>> setup;
    Json args;
    // Where the clips lie afterwards under the two tempos: their starts.
    std::vector<std::int64_t> starts;
};

// `{clip:k}` in an argument stands for the id of the k-th clip made.
Json with_ids(Json args, const std::vector<std::uint64_t>& ids) {
    if (args.is_object()) {
        for (auto& [key, value] : args.items()) value = with_ids(value, ids);
        return args;
    }
    if (args.is_array()) {
        for (auto& value : args) value = with_ids(value, ids);
        return args;
    }
    if (args.is_string() && args.get<std::string>().starts_with("clip:"))
        return ids.at(static_cast<std::size_t>(std::stoi(args.get<std::string>().substr(5))));
    return args;
}

Json track_json(std::uint64_t track) { return Json::array({track}); }

// The cases: the clip at 0 (or at 4 s, just before the change) carried into
// the 60 bpm region and the other way. Every position is given in samples.
std::vector<Case> cases(std::uint64_t track) {
    const Json t = track_json(track);
    const std::int64_t s8 = 8 * second, s4 = 4 * second;
    return {
        {"edit.move_clips by", {0}, {}, {{"clips", {"clip:0"}}, {"by", s8}}, {s8}},
        {"edit.move_clips to", {0}, {}, {{"clips", {"clip:0"}}, {"to", 12 * second}}, {12 * second}},
        // Two clips that butt, moved together, still butt: the second two bars on.
        {"edit.move_clips together", {0, s4}, {}, {{"clips", {"clip:0", "clip:1"}}, {"by", s8}}, {s8, 16 * second}},
        // Grabbed by the second clip: it lands where the drag puts it, the first two bars before it.
        {"edit.move_clips anchored", {0, s4}, {}, {{"clips", {"clip:0", "clip:1"}}, {"by", 12 * second}, {"anchor", s4}},
         {s8, 16 * second}},
        {"edit.shift", {0}, {{"edit.select", {{"clips", {"clip:0"}}}}}, {{"by", s8}}, {s8}},
        {"edit.nudge", {0}, {{"view.nudge", {{"value", "bar"}}}, {"edit.select", {{"clips", {"clip:0"}}}}},
         {{"direction", 1}, {"count", 4}}, {s8}},
        {"edit.paste", {0}, {{"edit.copy", {{"tracks", t}, {"start", 0}, {"end", s4}}}}, {{"tracks", t}, {"at", s8}},
         {0, s8}},
        // In shuffle the paste opens two bars there: the clip after it goes two bars on.
        {"edit.paste", {0, s8}, {{"edit.copy", {{"tracks", t}, {"start", 0}, {"end", s4}}}, {"edit.mode", {{"mode", "shuffle"}}}},
         {{"tracks", t}, {"at", s8}}, {0, s8, 16 * second}},
        {"edit.paste_repeat_to_fill", {0}, {{"edit.copy", {{"tracks", t}, {"start", 0}, {"end", s4}}}},
         {{"tracks", t}, {"start", s8}, {"end", 24 * second}}, {0, s8, 16 * second}},
        {"edit.paste_merge_midi", {0}, {{"edit.copy", {{"tracks", t}, {"start", 0}, {"end", s4}}}},
         {{"tracks", t}, {"at", s8}}, {0, s8}},
        {"edit.duplicate", {s4}, {}, {{"tracks", t}, {"start", s4}, {"end", s8}}, {s4, s8}},
        {"edit.duplicate_extend", {s4}, {{"edit.select", {{"tracks", t}, {"start", s4}, {"end", s8}}}}, Json::object(),
         {s4, s8}},
        {"edit.repeat", {s4}, {}, {{"tracks", t}, {"start", s4}, {"end", s8}, {"count", 2}}, {s4, s8, 16 * second}},
        {"clip.loop", {s4}, {}, {{"clips", {"clip:0"}}, {"count", 3}}, {s4, s8, 16 * second}},
        {"clip.quantize_to_grid", {s8 - 4800}, {{"view.grid", {{"value", "bar"}}}}, {{"clips", {"clip:0"}}}, {s8}},
        {"edit.space_clips", {0, 6 * second}, {}, {{"clips", {"clip:0", "clip:1"}}, {"gap", s4}}, {0, s8}},
        // The end lands on the next clip's start, at the length the clip has there.
        {"edit.snap_next", {0, 16 * second}, {}, {{"clips", {"clip:0"}}}, {s8, 16 * second}},
        {"edit.insert_silence", {0}, {}, {{"tracks", t}, {"start", 0}, {"end", s8}}, {s8}},
        {"event.insert_time", {0}, {}, {{"start", 0}, {"length", s8}}, {s8}},
        // Closing up carries the clip back into the faster bars, two bars long there.
        {"edit.cut", {12 * second}, {{"edit.mode", {{"mode", "shuffle"}}}}, {{"tracks", t}, {"start", 0}, {"end", s8}},
         {2 * second}},
        {"edit.clear", {12 * second}, {{"edit.mode", {{"mode", "shuffle"}}}}, {{"tracks", t}, {"start", 0}, {"end", s8}},
         {2 * second}},
        // Time cut from the whole session moves the clip by the samples cut, as
        // it moves the audio beside it: into the faster bars, two bars long there.
        {"event.cut_time", {12 * second}, {}, {{"start", 0}, {"end", s8}}, {s4}},
    };
}

Engine engine_with(Fixture& f, const Case& c, std::vector<std::uint64_t>& ids) {
    for (const std::int64_t at : c.clips) ids.push_back(f.clip_at(at));
    Engine e(f.session);
    for (const auto& [name, args] : c.setup) test::ok(e, name, with_ids(args, ids));
    return e;
}

TEST(MusicalMoves, EveryPlacingCommandKeepsTheNotesThroughATempoChange) {
    Fixture probe(true, Material::Midi);
    for (const Case& c : cases(probe.track)) {
        Fixture f(true, Material::Midi);
        std::vector<std::uint64_t> ids;
        Engine e = engine_with(f, c, ids);
        const std::string what = c.name + std::string(" ") + c.args.dump();
        test::run_ok(e, c.command(), with_ids(c.args, ids));
        std::vector<std::int64_t> starts;
        for (const Clip& clip : clips_of(e, f.track)) starts.push_back(clip.start);
        EXPECT_EQ(starts, c.starts) << what;
        expect_whole(e, f.track, what);
        // Clips that follow one another butt or leave a gap: none cuts another.
        const auto& list = clips_of(e, f.track);
        for (std::size_t k = 1; k < list.size(); ++k) EXPECT_LE(list[k - 1].end(), list[k].start) << what << " " << k;
    }
}

TEST(MusicalMoves, TimeInsertedOrCutKeepsTheMidiBesideTheAudio) {
    // A MIDI clip and the audio recorded with it, both at 12 s in the 60 bpm
    // bars: time inserted before the change, and cut again, moves both by the
    // same samples; the MIDI clip keeps its two bars and every note.
    Fixture f(true, Material::Midi);
    f.clip_at(12 * second);
    const Clip original = f.session.track_by_id(f.track)->active()->clips[0];
    const std::uint64_t vox = f.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    // Silent, so that the render of the MIDI clip hears its notes alone.
    test::add_audio_clip(f.session, vox, 12 * second, test::level(4 * second, 0.0f));
    Engine e(f.session);
    const auto starts = [&] {
        return std::pair(clips_of(e, f.track).front().start, clips_of(e, vox).front().start);
    };
    test::run_ok(e, "event.insert_time", {{"start", 0}, {"length", 4 * second}});
    EXPECT_EQ(starts(), std::pair(16 * second, 16 * second));
    expect_whole(e, f.track, "event.insert_time");
    test::run_ok(e, "event.cut_time", {{"start", 0}, {"end", 4 * second}});
    EXPECT_EQ(starts(), std::pair(12 * second, 12 * second));
    EXPECT_EQ(clips_of(e, f.track).front(), original);
}

TEST(MusicalMoves, UnderOneTempoAMidiClipLandsAsAnAudioClipDoes) {
    // Odd distances, between ticks, so that nothing is rounded to a tick.
    Fixture probe(false, Material::Midi);
    for (Case c : cases(probe.track)) {
        const auto shifted = [](Json& args, const char* key) {
            if (args.contains(key) && args[key].is_number_integer()) args[key] = args[key].get<std::int64_t>() + 12345;
        };
        for (const char* key : {"by", "to", "at", "end", "gap"}) shifted(c.args, key);
        std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
        std::vector<Json> results;
        std::vector<model::Range> selections;
        for (const Material m : {Material::Midi, Material::Audio}) {
            Fixture f(false, m);
            std::vector<std::uint64_t> ids;
            for (auto& [name, args] : c.setup)
                if (args.contains("tracks")) args["tracks"] = track_json(f.track);
            if (c.args.contains("tracks")) c.args["tracks"] = track_json(f.track);
            Engine e = engine_with(f, c, ids);
            results.push_back(test::run_ok(e, c.command(), with_ids(c.args, ids)));
            spans.emplace_back();
            for (const Clip& clip : clips_of(e, f.track)) {
                spans.back().emplace_back(clip.start, clip.length);
                // A whole clip (not a piece of a split) holds its notes as they were.
                if (m == Material::Midi && clip.length == 4 * second)
                    EXPECT_EQ(std::get<model::MidiContent>(clip.content).sequence, eight_quarters()) << c.name;
            }
            selections.push_back(e.session()->edit.selection);
        }
        EXPECT_EQ(spans[0], spans[1]) << c.name << " " << c.args.dump();
        EXPECT_EQ(results[0], results[1]) << c.name;
        EXPECT_EQ(selections[0], selections[1]) << c.name;
    }
}

TEST(MusicalMoves, LoopCopiesIntoSlowerBarsAreOneLoop) {
    // From a start between ticks, over the change to 60 bpm: the copies
    // butt, each as long in ticks, and Unloop finds them all.
    for (const std::int64_t start : {4 * second, 4 * second - 7, 4 * second - 13}) {
        Fixture f(true, Material::Midi);
        const std::uint64_t id = f.clip_at(start);
        const Clip& original = f.session.track_by_id(f.track)->active()->clips[0];
        const double ticks = exact_ticks(f.session, original.end()) - exact_ticks(f.session, original.start);
        Engine e(f.session);
        EXPECT_EQ(test::run_ok(e, "clip.loop", {{"clips", {id}}, {"count", 4}})["loops"], 3);
        const auto& clips = clips_of(e, f.track);
        ASSERT_EQ(clips.size(), 4u);
        for (std::size_t k = 1; k < clips.size(); ++k) EXPECT_EQ(clips[k].start, clips[k - 1].end()) << start << " " << k;
        expect_whole(e, f.track, "clip.loop", ticks);
        EXPECT_EQ(test::run_ok(e, "clip.unloop", {{"clips", {clips[3].id}}}), Json({{"copies", 3}, {"removed", true}}))
            << start;
    }
}

}  // namespace musical_moves
}  // namespace wavelark::engine
