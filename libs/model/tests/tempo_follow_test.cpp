#include "wavelark/model/tempo_follow.hpp"

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_values.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {
namespace tempo_follow_test {

using test_values::rate;

// Eight quarter notes from the clip's start, each an eighth long.
Sequence eight_quarters() {
    Sequence seq;
    for (std::int64_t i = 0; i < 8; ++i) seq.notes.push_back({.pitch = 60, .start = i * 960, .length = 480});
    return seq;
}

Clip midi_clip(Session& s, std::int64_t start, std::int64_t length, Sequence seq = eight_quarters()) {
    return Clip::make(s.alloc_id(), "keys", start, length, MidiContent{std::move(seq)});
}

const Clip& clip_of(const Session& s, std::uint64_t track, std::size_t k = 0, std::size_t playlist = 0) {
    return s.track_by_id(track)->playlists[playlist].clips[k];
}

// Where each note of a clip sounds, in samples, as the players count it.
std::vector<std::pair<std::int64_t, std::int64_t>> note_samples(const Session& s, const Clip& c) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    const std::int64_t t0 = s.tempo.ticks_at_sample(c.start, s.sample_rate);
    for (const Note& n : std::get<MidiContent>(c.content).sequence.notes)
        out.emplace_back(s.tempo.samples_at_tick(t0 + n.start, s.sample_rate),
                         s.tempo.samples_at_tick(t0 + n.start + n.length, s.sample_rate));
    return out;
}

TEST(TempoSegments, SameFiguresAsTheMapsOwnWalk) {
    std::vector<TempoMap> maps(5);
    maps[1].tempos = {};
    maps[2].tempos = {{0, 97.0}, {1920, 61.5}, {7777, 333.0}, {9000, 5.0}, {20000, 1000.0}};
    maps[3].tempos = {{500, 140.0}, {4000, 70.0}};
    // Out of tick order, as only a damaged file holds them.
    maps[4].tempos = {{0, 120.0}, {9600, 60.0}, {3840, 90.0}, {12000, 200.0}};
    std::mt19937_64 random(131);
    for (const std::uint32_t r : {48000u, 44100u, 8000u, 0u})
        for (const TempoMap& map : maps) {
            const TempoSegments segments(map, r);
            for (int i = 0; i < 4000; ++i) {
                const std::int64_t p = static_cast<std::int64_t>(random() % 3'000'000) - 100'000;
                ASSERT_EQ(segments.ticks_at(static_cast<double>(p)), map.exact_ticks_at_sample(p, r)) << p;
                ASSERT_EQ(segments.ticks_at_sample(p), map.ticks_at_sample(p, r)) << p;
                const std::int64_t t = static_cast<std::int64_t>(random() % 40'000) - 2000;
                ASSERT_EQ(segments.samples_at_tick(t), map.samples_at_tick(t, r)) << t;
            }
            for (const TempoEvent& e : map.tempos)
                for (const std::int64_t t : {e.tick - 1, e.tick, e.tick + 1})
                    ASSERT_EQ(segments.samples_at_tick(t), map.samples_at_tick(t, r)) << t;
        }
}

// A session at 48 kHz with an instrument track (tick timebase) and an audio
// track (sample timebase).
struct Fixture {
    Session s = new_session("Tempo", rate);
    std::uint64_t keys = s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), std::string("Keys"));
    std::uint64_t vox = s.add_track(TrackKind::Audio, ChannelFormat::stereo(), std::string("Vox"));

    void place(std::uint64_t track, Clip c, std::size_t playlist = 0) {
        Playlist& p = s.track_mut(track)->playlists[playlist];
        p.clips.push_back(std::move(c));
        p.sort_clips();
    }
    // Sets a tempo and applies the rule, as the tempo commands do.
    std::uint64_t tempo(std::int64_t tick, double bpm) {
        const TempoMap before = s.tempo;
        EXPECT_TRUE(s.tempo.set_tempo_at(tick, bpm));
        return follow_tempo_change(s, before);
    }
};

TEST(FollowTempoChange, AMidiClipKeepsItsNotesThroughAConstantTempo) {
    // Eight quarters at 120 bpm: a 4 s clip. At 90 bpm every note still sounds
    // and the clip lasts 16/3 s; at 240 bpm it lasts 2 s.
    struct Case {
        double bpm;
        std::int64_t length;
    };
    for (const Case c : {Case{90.0, 256000}, Case{240.0, 96000}, Case{120.0, 192000}}) {
        Fixture f;
        f.place(f.keys, midi_clip(f.s, 0, 192000));
        // A second clip at bar 3 moves with bar 3.
        f.place(f.keys, midi_clip(f.s, 192000, 192000));
        f.tempo(0, c.bpm);
        const Clip& first = clip_of(f.s, f.keys, 0);
        const Clip& second = clip_of(f.s, f.keys, 1);
        EXPECT_EQ(first.start, 0) << c.bpm;
        EXPECT_EQ(first.length, c.length) << c.bpm;
        EXPECT_EQ(second.start, f.s.tempo.bbt_to_samples({3, 1, 0}, rate)) << c.bpm;
        EXPECT_EQ(second.start, first.end()) << c.bpm;
        const auto notes = note_samples(f.s, first);
        EXPECT_LT(notes.back().second, first.end()) << c.bpm;
        EXPECT_EQ(std::get<MidiContent>(first.content).sequence, eight_quarters());
    }
}

TEST(FollowTempoChange, TickTracksKeepTheirTicksSampleTracksTheirSamples) {
    Fixture f;
    // A MIDI clip from bar 2 beat 3 that a change at bar 3 cuts across, a
    // time-locked one at bar 5, one on an unused playlist, an audio clip on
    // the tick track and one on the sample track, and a MIDI clip on the
    // sample track.
    f.place(f.keys, midi_clip(f.s, 144000, 192000));
    Clip locked = midi_clip(f.s, 384000, 192000);
    locked.time_locked = true;
    f.place(f.keys, std::move(locked));
    f.s.track_mut(f.keys)->playlists.push_back(Playlist{"Keys.1", {}});
    f.place(f.keys, midi_clip(f.s, 192000, 192000), 1);
    f.place(f.keys, Clip::make(f.s.alloc_id(), "tick audio", 480000, 24000, AudioContent{}));
    const Clip audio = Clip::make(f.s.alloc_id(), "audio", 96000, 50000, AudioContent{});
    f.place(f.vox, audio);
    Sequence odd;
    odd.notes = {{.pitch = 64, .start = 0, .length = 960}, {.pitch = 65, .start = 1000, .length = 3000}};
    odd.ctrls = {{.tick = 2500, .kind = CtrlKind::cc(7), .value = 90}};
    Clip sample_midi = midi_clip(f.s, 150000, 200000, odd);
    f.s.midi_originals[sample_midi.id] = odd;
    f.place(f.vox, sample_midi);
    const Session was = f.s;

    // 60 bpm from bar 3 on.
    EXPECT_EQ(f.tempo(7680, 60.0), 5u);
    const Session& s = f.s;
    const Clip& across = clip_of(s, f.keys, 0);
    EXPECT_EQ(across.start, 144000);
    EXPECT_EQ(s.tempo.ticks_at_sample(across.end(), rate), 5760 + 7680);
    EXPECT_EQ(note_samples(s, across).back().first, s.tempo.samples_at_tick(5760 + 7 * 960, rate));
    // Bar 5 comes later now; the locked clip stays, its notes last as long in ticks.
    const Clip& held = clip_of(s, f.keys, 1);
    EXPECT_EQ(held.start, 384000);
    EXPECT_EQ(s.tempo.ticks_at_sample(held.end(), rate) - s.tempo.ticks_at_sample(held.start, rate), 7680);
    const Clip& tick_audio = clip_of(s, f.keys, 2);
    EXPECT_EQ(tick_audio.start, s.tempo.samples_at_tick(was.tempo.ticks_at_sample(480000, rate), rate));
    EXPECT_EQ(tick_audio.length, 24000);
    const Clip& other = clip_of(s, f.keys, 0, 1);
    EXPECT_EQ(other.start, 192000);
    EXPECT_EQ(other.length, 384000);
    // The sample track: nothing moves, and the notes sound when they did.
    EXPECT_EQ(clip_of(s, f.vox, 0), audio);
    const Clip& kept = clip_of(s, f.vox, 1);
    EXPECT_EQ(kept.start, 150000);
    EXPECT_EQ(kept.length, 200000);
    const auto was_notes = note_samples(was, clip_of(was, f.vox, 1));
    const auto now_notes = note_samples(s, kept);
    ASSERT_EQ(now_notes.size(), was_notes.size());
    for (std::size_t i = 0; i < now_notes.size(); ++i) {
        EXPECT_NEAR(now_notes[i].first, was_notes[i].first, 50) << i;
        EXPECT_NEAR(now_notes[i].second, was_notes[i].second, 50) << i;
    }
    const Sequence& recounted = std::get<MidiContent>(kept.content).sequence;
    EXPECT_NE(recounted, odd);
    EXPECT_EQ(std::as_const(s.midi_originals).find(kept.id)->second, recounted);
    const std::int64_t t0 = s.tempo.ticks_at_sample(kept.start, rate);
    EXPECT_NEAR(s.tempo.samples_at_tick(t0 + recounted.ctrls[0].tick, rate),
                was.tempo.samples_at_tick(was.tempo.ticks_at_sample(150000, rate) + 2500, rate), 50);
}

TEST(FollowTempoChange, LoopCopiesStillButtAndNotesCountFromTheSameTick) {
    // Copies end to end at odd positions through a tempo that divides nothing
    // evenly: they still butt, and each start rounds to the tick it had.
    Fixture f;
    std::vector<std::int64_t> ticks;
    for (int k = 0; k < 12; ++k) {
        f.place(f.keys, midi_clip(f.s, 1237 + k * 77'777, 77'777));
        ticks.push_back(f.s.tempo.ticks_at_sample(1237 + k * 77'777, rate));
    }
    // Starts at every residue of a tick: some lie a hair from a half tick.
    std::mt19937_64 random(7);
    std::map<std::uint64_t, std::int64_t> singles;
    std::vector<Clip>& list = f.s.track_mut(f.vox)->active()->clips.mut();
    for (int k = 0; k < 3000; ++k) {
        const std::int64_t at = 2'000'000 + k * 2000 + static_cast<std::int64_t>(random() % 1000);
        list.push_back(midi_clip(f.s, at, 1000));
        singles.emplace(list.back().id, f.s.tempo.ticks_at_sample(at, rate));
    }
    f.s.track_mut(f.vox)->ticks_timebase = true;
    f.tempo(0, 97.0);
    f.tempo(13'000, 131.3);
    for (const Clip& c : f.s.track_by_id(f.vox)->active()->clips)
        ASSERT_EQ(f.s.tempo.ticks_at_sample(c.start, rate), singles.at(c.id)) << c.start;
    const auto& clips = f.s.track_by_id(f.keys)->active()->clips;
    ASSERT_EQ(clips.size(), 12u);
    for (std::size_t k = 0; k < clips.size(); ++k) {
        if (k > 0) EXPECT_EQ(clips[k].start, clips[k - 1].end()) << k;
        EXPECT_EQ(f.s.tempo.ticks_at_sample(clips[k].start, rate), ticks[k]) << k;
    }
}

TEST(FollowTempoChange, MetersAloneAndUntouchedTracksChangeNothing) {
    Fixture f;
    f.place(f.keys, midi_clip(f.s, 96000, 192000));
    f.place(f.vox, Clip::make(f.s.alloc_id(), "audio", 96000, 50000, AudioContent{}));
    const Session was = f.s;
    TempoMap before = f.s.tempo;
    ASSERT_TRUE(f.s.tempo.set_meter_at(3840, 3, 4));
    EXPECT_EQ(follow_tempo_change(f.s, before), 0u);
    EXPECT_EQ(&f.s.tracks[0].playlists[0].clips.value(), &was.tracks[0].playlists[0].clips.value());
    // A change after every clip leaves every track shared with the copy.
    EXPECT_EQ(f.tempo(96000, 60.0), 0u);
    for (std::size_t i = 0; i < f.s.tracks.size(); ++i)
        EXPECT_EQ(&f.s.tracks[i].playlists[0].clips.value(), &was.tracks[i].playlists[0].clips.value()) << i;
    // At a rate of 0 (a damaged file) every position is tick 0: nothing is moved there.
    f.s.sample_rate = 0;
    EXPECT_EQ(f.tempo(0, 60.0), 0u);
    EXPECT_EQ(clip_of(f.s, f.keys).start, 96000);
}

TEST(CarryClip, AMidiClipCarriedIntoASlowerTempoKeepsItsNotes) {
    Fixture f;
    ASSERT_TRUE(f.s.tempo.set_tempo_at(7680, 60.0));
    const TempoSegments map(f.s.tempo, rate);
    // From bar 1 (120 bpm) to bar 4 (60 bpm): twice as long on the tick track.
    Clip c = midi_clip(f.s, 0, 192000);
    carry_clip(f.s, c, 0, 384000, map, true);
    EXPECT_EQ(c.start, 384000);
    EXPECT_EQ(c.length, 384000);
    // On the sample track the notes keep their time: the same length, the
    // notes counted in half as many ticks.
    Clip d = midi_clip(f.s, 0, 192000);
    carry_clip(f.s, d, 0, 384000, map, false);
    EXPECT_EQ(d.start, 384000);
    EXPECT_EQ(d.length, 192000);
    EXPECT_EQ(std::get<MidiContent>(d.content).sequence.notes.back().start, 7 * 480);
    // Audio keeps its length.
    Clip a = Clip::make(1, "a", 0, 192000, AudioContent{});
    carry_clip(f.s, a, 0, 384000, map, true);
    EXPECT_EQ(a.length, 192000);
}

TEST(BlockCarry, UnderOneTempoEveryClipMovesByItsSamples) {
    // Whatever the clip and the timebase, at odd positions between ticks and
    // under tempos whose ticks are no whole number of samples: the move by
    // `to - from` samples, as long as it was, its notes untouched.
    struct Map {
        double bpm;
        std::uint32_t rate;
    };
    std::mt19937_64 random(131);
    for (const Map m : {Map{120.0, 48000}, Map{97.0, 44100}, Map{333.3, 96000}}) {
        Session s = new_session("One", m.rate);
        s.tempo.tempos = {{0, m.bpm}};
        const TempoSegments map(s.tempo, m.rate);
        for (int i = 0; i < 500; ++i) {
            const std::int64_t from = static_cast<std::int64_t>(random() % 50'000'000);
            const std::int64_t to = static_cast<std::int64_t>(random() % 50'000'000);
            const std::int64_t start = from + static_cast<std::int64_t>(random() % 1'000'000);
            const std::int64_t length = 1 + static_cast<std::int64_t>(random() % 2'000'000);
            const BlockCarry block(map, from, to);
            ASSERT_TRUE(block.by_samples());
            for (const bool on_ticks : {true, false})
                for (const bool locked : {false, true}) {
                    Clip c = midi_clip(s, start, length);
                    c.time_locked = locked;
                    const Clip was = c;
                    block.carry(s, c, start, on_ticks);
                    ASSERT_EQ(c.start, start + to - from);
                    ASSERT_EQ(c.length, length);
                    ASSERT_EQ(c.content, was.content);
                }
        }
    }
}

TEST(BlockCarry, ClipsCarriedTogetherKeepTheirTicksOnATickTrack) {
    // 120 bpm to bar 3 (4 s), then 60: bar 4 at 8 s. A block starting at 0
    // with two butting MIDI clips a bar long, carried 8 s on, into the
    // slower bars.
    Fixture f;
    ASSERT_TRUE(f.s.tempo.set_tempo_at(7680, 60.0));
    const TempoSegments map(f.s.tempo, rate);
    const BlockCarry block(map, 0, 384000);
    struct Case {
        const char* what;
        Clip clip;
        std::int64_t start;  // where it lay in the block
        bool on_ticks;
        Range lands;
    };
    Clip locked = midi_clip(f.s, 0, 96000);
    locked.time_locked = true;
    const Case cases[] = {
        // A bar from bar 4 on: twice as long, every note inside.
        {"first", midi_clip(f.s, 0, 96000), 0, true, {384000, 576000}},
        // It butted the first and still does: a bar after it in ticks.
        {"second", midi_clip(f.s, 96000, 96000), 96000, true, {576000, 768000}},
        // A time-locked clip moves by samples, as long in ticks from there.
        {"time-locked", locked, 96000, true, {480000, 672000}},
        // Audio on the tick track keeps its distance in ticks and its length.
        {"audio", Clip::make(1, "a", 96000, 50000, AudioContent{}), 96000, true, {576000, 626000}},
        // On a sample track everything moves by the samples.
        {"sample track", midi_clip(f.s, 96000, 96000), 96000, false, {480000, 576000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block.landing(c.clip, c.start, c.on_ticks), c.lands) << c.what;
        Clip carried = c.clip;
        block.carry(f.s, carried, c.start, c.on_ticks);
        EXPECT_EQ((Range{carried.start, carried.end()}), c.lands) << c.what;
    }
    // On the sample track the notes keep their time: counted in half as many ticks.
    Clip d = cases[4].clip;
    block.carry(f.s, d, 96000, false);
    const auto heard = note_samples(f.s, d);
    const auto was = note_samples(f.s, cases[4].clip);
    ASSERT_EQ(heard.size(), was.size());
    for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i].first, was[i].first + 384000, 50) << i;
}

TEST(BlockCarry, APasteCountsTheCopyUnderTheMapItWasCopiedUnder) {
    // Copied at 120 bpm; since then 60 bpm holds from 0: pasted at 2 s it
    // is two bars long at 60, 8 s.
    Session s = new_session("Paste", rate);
    const TempoSegments then(s.tempo, rate);
    ASSERT_TRUE(s.tempo.set_tempo_at(0, 60.0));
    const TempoSegments now(s.tempo, rate);
    Clip c = midi_clip(s, 0, 192000);
    BlockCarry(then, 0, now, 96000).carry(s, c, 0, true);
    EXPECT_EQ(c.start, 96000);
    EXPECT_EQ(c.length, 384000);
}

TEST(BlockCarry, AClipEndsWhereAskedWhateverTheTempoThere) {
    Fixture f;
    ASSERT_TRUE(f.s.tempo.set_tempo_at(7680, 60.0));
    ASSERT_TRUE(f.s.tempo.set_tempo_at(9000, 97.0));
    const TempoSegments map(f.s.tempo, rate);
    const Clip c = midi_clip(f.s, 1000, 192000);
    for (const std::int64_t end : {192000, 250000, 400001, 1234567, 3000000}) {
        const std::int64_t s = start_to_end_at(c, end, map, true);
        const std::int64_t landed = BlockCarry(map, c.start, s).landing(c, c.start, true).end;
        EXPECT_LE(landed, end) << end;
        // One sample later would end after it.
        EXPECT_GT(BlockCarry(map, c.start, s + 1).landing(c, c.start, true).end, end) << end;
    }
    // Audio ends its length after its start.
    EXPECT_EQ(start_to_end_at(Clip::make(1, "a", 0, 5000, AudioContent{}), 400000, map, true), 395000);
}

}  // namespace tempo_follow_test
}  // namespace wavelark::model
