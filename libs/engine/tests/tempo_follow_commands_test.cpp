// Every command that changes the tempo map, or carries clips along by
// inserting or cutting time, keeps MIDI clips' notes: a clip on a tick
// track keeps its place and length in ticks, one on a sample track keeps
// its samples and its notes their time; audio is never stretched.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/midi/smf.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace tempo_follow_commands {

using model::Clip;
using model::Session;

constexpr std::uint32_t rate = 48000;

model::Sequence eight_quarters() {
    model::Sequence seq;
    for (std::int64_t i = 0; i < 8; ++i) seq.notes.push_back(test::note(60, i * 960, 480));
    return seq;
}

struct Fixture {
    Session session = model::new_session("Follow", rate);
    std::uint64_t keys = 0;   // an instrument track: tick timebase
    std::uint64_t pads = 0;   // a MIDI track turned to the sample timebase
    std::uint64_t loops = 0;  // an audio track on the tick timebase
    std::uint64_t drums = 0;  // audio, sample timebase: hits 0.5, 0.5, 0.6, 0.7 s apart (100 bpm)
    std::uint64_t keys_clip = 0, pads_clip = 0, loop_clip = 0;

    Fixture() {
        Session& s = session;
        // 120 bpm, 100 bpm from bar 2 beat 3 (tick 5760, sample 144000).
        EXPECT_TRUE(s.tempo.set_tempo_at(5760, 100.0));
        keys = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), std::string("Keys"));
        pads = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Pads"));
        s.track_mut(pads)->ticks_timebase = false;
        loops = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Loops"));
        s.track_mut(loops)->ticks_timebase = true;
        drums = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Drums"));
        // Bar 2 (tick 3840) for two bars: to tick 11520, sample 316800.
        keys_clip = place(keys, Clip::make(s.alloc_id(), "keys", 96000, 220800, model::MidiContent{eight_quarters()}));
        pads_clip = place(pads, Clip::make(s.alloc_id(), "pads", 96000, 220800, model::MidiContent{eight_quarters()}));
        loop_clip = place(loops, Clip::make(s.alloc_id(), "loop", 240000, 30000, model::AudioContent{}));
        audio_io::AudioBuffer audio = test::level(48000 * 4, 0.0f);
        for (const double at : {0.25, 0.75, 1.25, 1.85, 2.55}) {
            const auto hit = static_cast<std::size_t>(at * 48000.0);
            for (std::size_t i = 0; i < 2000; ++i)
                audio.channels[0][hit + i] = 0.8f * std::exp(-static_cast<float>(i) / 300.0f) * ((i % 20) < 10 ? 1.0f : -1.0f);
        }
        test::add_audio_clip(s, drums, 0, std::move(audio));
    }

    std::uint64_t place(std::uint64_t track, Clip c) {
        session.track_mut(track)->active()->clips.push_back(c);
        return c.id;
    }
};

const Clip& clip(const Session& s, std::uint64_t id) { return *s.find_clip(id)->clip; }

std::int64_t tick(const Session& s, std::int64_t sample) { return s.tempo.ticks_at_sample(sample, s.sample_rate); }

// Where each note sounds, in samples from the clip's start, as the players count it.
std::vector<std::int64_t> note_offsets(const Session& s, const Clip& c) {
    std::vector<std::int64_t> out;
    const std::int64_t t0 = tick(s, c.start);
    for (const model::Note& n : std::get<model::MidiContent>(c.content).sequence.notes) {
        out.push_back(s.tempo.samples_at_tick(t0 + n.start, s.sample_rate) - c.start);
        out.push_back(s.tempo.samples_at_tick(t0 + n.start + n.length, s.sample_rate) - c.start);
    }
    return out;
}

// What every case checks: the tick track's MIDI clip keeps its eight notes
// and its length in ticks, the sample track's its samples and the time of
// its notes, the tick track's audio its length.
void expect_followed(const Session& was, const Session& now, const Fixture& f, const std::string& what,
                     std::int64_t start_ticks_moved = 0, std::int64_t samples_moved = 0) {
    const Clip& keys_was = clip(was, f.keys_clip);
    const Clip& keys = clip(now, f.keys_clip);
    EXPECT_EQ(tick(now, keys.start), tick(was, keys_was.start) + start_ticks_moved) << what;
    EXPECT_EQ(tick(now, keys.end()) - tick(now, keys.start), 7680) << what;
    EXPECT_LT(note_offsets(now, keys).back(), keys.length) << what << ": the last note is cut";
    EXPECT_EQ(std::get<model::MidiContent>(keys.content).sequence, eight_quarters()) << what;

    const Clip& pads_was = clip(was, f.pads_clip);
    const Clip& pads = clip(now, f.pads_clip);
    EXPECT_EQ(pads.start, pads_was.start + samples_moved) << what;
    EXPECT_EQ(pads.length, pads_was.length) << what;
    const std::vector<std::int64_t> before = note_offsets(was, pads_was), after = note_offsets(now, pads);
    ASSERT_EQ(after.size(), before.size()) << what;
    // Counted again in whole ticks: within half a tick (30 samples at the
    // slowest tempo here, 50 bpm).
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 31) << what << " " << i;

    const Clip& loop_was = clip(was, f.loop_clip);
    const Clip& loop = clip(now, f.loop_clip);
    EXPECT_EQ(loop.length, loop_was.length) << what;
}

TEST(TempoFollowCommands, EveryTempoCommandKeepsTheNotes) {
    struct Case {
        const char* name;
        Json args;
        std::int64_t start_ticks_moved = 0;
    };
    const Case cases[] = {
        {"event.tempo_constant", {{"bpm", 90}}},
        {"event.tempo", {{"bpm", 60}, {"at", 200000}}},
        {"event.tempo", {{"bpm", 300}, {"at", 0}}},
        {"event.tempo_scale", {{"factor", 1.5}}},
        {"event.tempo_remove", {{"at", 144000}}},
        {"event.tempo_linear", {{"start", 48000}, {"end", 300000}, {"end_bpm", 150}}},
        {"event.tempo_parabolic", {{"start", 48000}, {"end", 300000}, {"end_bpm", 80}, {"curvature", 1}}},
        {"event.tempo_s_curve", {{"start", 100000}, {"end", 250000}, {"end_bpm", 200}}},
        {"event.tempo_stretch", {{"start", 48000}, {"end", 300000}, {"factor", 2}}},
        {"event.identify_beat", {{"start", 48000}, {"end", 144000}, {"bars", 1}}},
        {"event.zidu_zaravodor", {{"tracks", Json::array()}, {"start", 0}, {"end", 192000}, {"set_tempo", true}}},
        // The song start carries the tick tracks itself: 48000 samples at 120 bpm.
        {"event.move_song_start", {{"to", 48000}}, 1920},
    };
    for (const Case& c : cases) {
        Fixture f;
        Json args = c.args;
        if (args.contains("tracks")) args["tracks"] = {f.drums};
        Engine e(f.session);
        const Session was = *e.session();
        test::run_ok(e, c.name, args);
        const Session& now = *e.session();
        ASSERT_NE(now.tempo.tempos, was.tempo.tempos) << c.name << " left the tempo";
        expect_followed(was, now, f, c.name + std::string(" ") + args.dump(), c.start_ticks_moved);
        if (c.start_ticks_moved == 0)
            EXPECT_EQ(tick(now, clip(now, f.loop_clip).start), tick(was, clip(was, f.loop_clip).start)) << c.name;
    }
}

TEST(TempoFollowCommands, AMidiFilesTempoKeepsTheNotesAlreadyThere) {
    midi::SmfFile file;
    midi::SmfTrack lead;
    lead.notes = {test::note(72, 0, 960)};
    file.tracks = {lead};
    file.tempos = {{0, 70.0}};
    const auto bytes = midi::smf::write(file);
    ASSERT_TRUE(bytes);
    Fixture f;
    Engine e(f.session);
    const Session was = *e.session();
    ASSERT_TRUE(import_midi_file(e, *bytes, 0, true));
    EXPECT_NEAR(e.session()->tempo.tempos.front().bpm, 70.0, 1e-3);
    expect_followed(was, *e.session(), f, "file.import_midi");
}

TEST(TempoFollowCommands, TimeInsertedOrCutCarriesClipsWithTheirNotes) {
    // Half a second inserted at the start carries both MIDI clips later, the
    // tick track's into more of the slower tempo; cutting it takes them back.
    Fixture f;
    Engine e(f.session);
    const Session was = *e.session();
    test::run_ok(e, "event.insert_time", {{"start", 0}, {"length", 24000}});
    const Session inserted = *e.session();
    expect_followed(was, inserted, f, "event.insert_time", tick(inserted, 120000) - tick(was, 96000), 24000);
    EXPECT_GT(clip(inserted, f.keys_clip).length, clip(was, f.keys_clip).length);
    test::run_ok(e, "event.cut_time", {{"start", 0}, {"end", 24000}});
    expect_followed(inserted, *e.session(), f, "event.cut_time", tick(was, 96000) - tick(inserted, 120000), -24000);
    EXPECT_EQ(clip(*e.session(), f.keys_clip), clip(was, f.keys_clip));
}

TEST(TempoFollowCommands, ALoopStaysALoopThroughATempoChange) {
    // Four copies of eight quarters at 120 bpm; at 97 bpm no copy lasts a
    // whole number of samples, yet they butt, each as long in ticks, and
    // Unloop still finds the three copies.
    Session s = model::new_session("Loop", rate);
    const std::uint64_t keys = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), std::string("Keys"));
    const std::uint64_t id = s.alloc_id();
    s.track_mut(keys)->active()->clips.push_back(Clip::make(id, "keys", 0, 192000, model::MidiContent{eight_quarters()}));
    Engine e(std::move(s));
    EXPECT_EQ(test::run_ok(e, "clip.loop", {{"clips", {id}}, {"count", 4}})["loops"], 3);
    test::run_ok(e, "event.tempo_constant", {{"bpm", 97}});
    const auto& clips = e.session()->track_by_id(keys)->active()->clips.value();
    ASSERT_EQ(clips.size(), 4u);
    std::vector<std::int64_t> lengths;
    for (std::size_t k = 0; k < clips.size(); ++k) {
        if (k > 0) EXPECT_EQ(clips[k].start, clips[k - 1].end()) << k;
        EXPECT_EQ(tick(*e.session(), clips[k].end()) - tick(*e.session(), clips[k].start), 7680) << k;
        lengths.push_back(clips[k].length);
    }
    EXPECT_NE(*std::min_element(lengths.begin(), lengths.end()), *std::max_element(lengths.begin(), lengths.end()));
    EXPECT_EQ(test::run_ok(e, "clip.unloop", {{"clips", {clips[2].id}}}), Json({{"copies", 3}, {"removed", true}}));
    ASSERT_EQ(e.session()->track_by_id(keys)->active()->clips.size(), 1u);
    EXPECT_EQ(e.session()->track_by_id(keys)->active()->clips[0].id, id);
}

}  // namespace tempo_follow_commands
}  // namespace wavelark::engine
