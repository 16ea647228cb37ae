// Offline clip processing through the dispatcher: direct operations, the
// printed or kept clip gain and effects, lengths, the hum remover and the
// noise print, and a failure at a later clip changing nothing.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {
namespace {

using test::run_err;
using test::run_ok;

// Runs the offline clip process command on small one-source sessions and checks the audio, names,
// lengths, fades and neighbouring clips it leaves, then the requests it must refuse. Each test
// fills a session, notes the ids it needs, moves the session into an `Engine` and from then on
// reaches clips through the engine. Ids are plain numbers and stay usable after the move, which
// references into the moved session are not meant to be. The command runs go through `run_ok` and
// `run_err`, so undo, redo and "nothing changed" are checked along with each result.
struct ProcessFixture {
    model::Session session = new_session("Proc", 48000);
    std::uint64_t track = 0;
};

// A mono track "Vox" with the given clips, all at a constant 0.5.
ProcessFixture with_clips(const std::vector<std::pair<std::int64_t, std::int64_t>>& clips) {
    ProcessFixture f;
    // The track id sits next to the session in the fixture, so it can still be read once the
    // session has been moved into an engine.
    f.track = f.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    for (const auto& [start, frames] : clips)
        test::add_audio_clip(f.session, f.track, start, test::level(static_cast<std::size_t>(frames), 0.5f), "clip");
    return f;
}

// The index is not checked, so the clip must exist. The reference points into the engine's
// session; the tests finish with it before they run another command on that engine.
const model::Clip& track_clip_at(const Engine& e, std::uint64_t track, std::size_t index) {
    return std::as_const(*e.session()).track_by_id(track)->active()->clips[index];
}

// The first sample of the clip's source at its offset.
float first_sample(const Engine& e, const model::Clip& clip) {
    // `std::get` throws for a MIDI clip, and `at` throws when the session holds no audio for the
    // source. Reading at the clip's offset matters because a clip need not start at frame 0 of its
    // source. The value is the raw source sample, without clip gain or effects.
    const auto& content = std::get<model::AudioContent>(clip.content);
    return e.session()->audio_map.at(content.source)->channels[0][static_cast<std::size_t>(content.offset)];
}

TEST(DarurOvidoProcess, GainPrintsTheClipGainAndEffectsInvertKeepsThem) {
    ProcessFixture f = with_clips({{0, 4800}});
    // Used only until the session is moved into `e`; the id is copied out for everything after
    // that.
    model::Clip& c = f.session.track_mut(f.track)->active()->clips.mut()[0];
    const std::uint64_t id = c.id;
    c.gain_db = 3.0f;
    // Effect settings are stored by a key that contains the clip id. This one value is what
    // `clip_settings(id)` later reports as one effect.
    f.session.edit.values[fmt::format("clip_fx.{}.gain", id)] = -6.0;
    Engine e(std::move(f.session));

    // Each process gets its own copy of the session, so all three start from the same unprocessed
    // clip. `e` itself is processed last, because the copies are taken from it.
    Engine inverted{model::Session(*e.session())};
    const Json r = run_ok(inverted, "darurovido.process", {{"process", "invert"}, {"clips", {id}}});
    EXPECT_EQ(r, Json({{"processed", 1}, {"process", "invert"}}));
    const model::Clip& kept = track_clip_at(inverted, f.track, 0);
    EXPECT_EQ(kept.name, "clip-invert");
    EXPECT_EQ(kept.gain_db, 3.0f);
    // Only the sign of the source changes. Had the +3 dB clip gain and the -6 dB effect been
    // printed as well, the sample would be about -0.354 instead of -0.5.
    EXPECT_FLOAT_EQ(first_sample(inverted, kept), -0.5f);
    EXPECT_EQ(inverted.session()->clip_settings(id).effects.size(), 1u);

    // A built-in plug-in runs over the clip: the constant goes, the length stays.
    Engine filtered{model::Session(*e.session())};
    run_ok(filtered, "darurovido.process", {{"process", "dc_offset_removal"}, {"clips", {id}}});
    const model::Clip& dc = track_clip_at(filtered, f.track, 0);
    EXPECT_EQ(dc.name, "clip-dcoffset");
    EXPECT_EQ(dc.length, 4800);
    const auto& filtered_audio = filtered.session()->audio_map.at(std::get<model::AudioContent>(dc.content).source)->channels[0];
    // The last sample is read, not the first, so that a filter which needs time to settle has had
    // the whole clip.
    EXPECT_LT(std::fabs(filtered_audio.back()), 0.05f);

    run_ok(e, "darurovido.process", {{"process", "gain"}, {"params", {{"db", -6}}}, {"clips", {id}}});
    const model::Clip& printed = track_clip_at(e, f.track, 0);
    EXPECT_EQ(printed.id, id);
    EXPECT_EQ(printed.name, "clip-gain");
    // The gain is now part of the audio, so the clip's own gain must return to 0; left at 3 dB it
    // would be applied twice. The effects are emptied below for the same reason.
    EXPECT_EQ(printed.gain_db, 0.0f);
    // Clip gain, clip effect and the requested gain add up in dB: 3 - 6 - 6 = -9 dB, which turns
    // 0.5 into about 0.177.
    EXPECT_NEAR(first_sample(e, printed), 0.5 * std::pow(10.0, (3.0 - 6.0 - 6.0) / 20.0), 1e-4);
    EXPECT_TRUE(e.session()->clip_settings(id).effects.empty());
}

TEST(DarurOvidoProcess, LengthsNamesAndClampedFades) {
    struct Case {
        const char* process;
        Json params;
        std::int64_t length;
        const char* name;
    };
    // Lengths follow from 4800 frames: a stretch multiplies by the ratio, varispeed divides by the
    // speed (4800 / 0.25 = 19200), and pitch shift and reverse keep the length. The expected
    // suffix is the process name without underscores, cut to eight characters, as in
    // `time_stretch` to `timestre`.
    const Case cases[] = {
        {"time_stretch", {{"ratio", 2}}, 9600, "clip-timestre"},
        {"time_stretch", {{"ratio", 9}}, 19200, "clip-timestre"},  // counts as 4
        {"varispeed", {{"speed", 2}}, 2400, "clip-varispee"},
        {"varispeed", {{"speed", 0.1}}, 19200, "clip-varispee"},   // counts as 0.25
        {"pitch_shift", {{"semitones", -30}}, 4800, "clip-pitchshi"},
        {"reverse", Json::object(), 4800, "clip-reverse"},
    };
    for (const Case& c : cases) {
        // A second clip lies under where a longer result ends.
        ProcessFixture f = with_clips({{0, 4800}, {4800, 48000}});
        model::Clip& first = f.session.track_mut(f.track)->active()->clips.mut()[0];
        // Together the fades make 7000 frames, more than the 4800 of the clip, so they overlap
        // before anything is processed.
        first.fade_in.len = 4000;
        first.fade_out.len = 3000;
        const std::uint64_t id = first.id;
        Engine e(std::move(f.session));
        // Names one clip through `clip`; the other tests also use the list form, `clips`.
        run_ok(e, "darurovido.process", {{"process", c.process}, {"params", c.params}, {"clip", id}});
        const model::Clip& out = track_clip_at(e, f.track, 0);
        EXPECT_EQ(out.length, c.length) << c.process;
        EXPECT_EQ(out.name, c.name);
        // Each fade is limited to the new length by itself, not their sum. At 2400 frames both
        // become 2400; at 4800 they stay 4000 and 3000 and still overlap.
        EXPECT_EQ(out.fade_in.len, std::min<std::int64_t>(4000, c.length)) << c.process;
        EXPECT_EQ(out.fade_out.len, std::min<std::int64_t>(3000, c.length)) << c.process;
        // The neighbour moves only as far as it must: to 9600 or 19200 when the result grows over
        // it. When the result shrinks to 2400 it stays at 4800, so the gap is not closed.
        EXPECT_EQ(track_clip_at(e, f.track, 1).start, std::max<std::int64_t>(4800, c.length)) << c.process;
    }
}

TEST(DarurOvidoProcess, HumIsFoundOnlyWithAuto) {
    ProcessFixture f;
    // The track is built by hand because `with_clips` can only place a constant level, and this
    // test needs a 50 Hz tone: 96000 samples, or 2 s and 100 full cycles.
    f.track = f.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    audio_io::AudioBuffer hum = test::level(96000, 0.0f);
    for (std::size_t i = 0; i < hum.channels[0].size(); ++i)
        hum.channels[0][i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 50.0 * static_cast<double>(i) / 48000.0));
    const std::uint64_t id = test::add_audio_clip(f.session, f.track, 0, std::move(hum));
    Engine e(std::move(f.session));
    // Copied before the first run, so both engines process the same untouched hum.
    Engine manual{model::Session(*e.session())};
    const Json found = run_ok(e, "darurovido.process", {{"process", "qel_dehum"}, {"params", {{"auto", 1}}}, {"clip", id}});
    // Stops the test here if the key is absent: `found` is const, and indexing a const Json by a
    // missing key is undefined.
    ASSERT_TRUE(found.contains("detected_hz"));
    EXPECT_NEAR(found["detected_hz"].get<double>(), 50.0, 0.5);
    EXPECT_EQ(track_clip_at(e, f.track, 0).length, 96000);
    // With `auto` at 0 the process still has to succeed and push an undo step; only the detected
    // frequency is left out of the result.
    EXPECT_FALSE(run_ok(manual, "darurovido.process", {{"process", "qel_dehum"}, {"params", {{"auto", 0}}}, {"clip", id}})
                     .contains("detected_hz"));
}

TEST(DarurOvidoProcess, RefusalsChangeNothing) {
    ProcessFixture f = with_clips({{0, 4800}});
    const std::uint64_t first = f.session.track_by_id(f.track)->active()->clips[0].id;
    // Longer than a 4x stretch may make: 2^28 / 4 frames.
    const std::uint64_t big = f.session.alloc_id();
    const std::uint64_t source = std::get<model::AudioContent>(f.session.track_by_id(f.track)->active()->clips[0].content).source;
    // At ratio 4 this clip would give 2^28 + 4 frames, just over the limit. 2^26 frames at 48 kHz
    // are about 1398 s, the figure in the message. The clip borrows the first clip's 4800-frame
    // source, so the test needs no huge buffer, and it starts well after the first clip.
    f.session.track_mut(f.track)->active()->clips.mut().push_back(
        model::Clip::make(big, "big", 1000000, (std::int64_t{1} << 26) + 1, model::AudioContent{source, 0}));
    // Used by the last check, where a MIDI clip is passed along with an audio clip.
    const auto keys = f.session.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    const std::uint64_t midi = f.session.alloc_id();
    f.session.track_mut(keys)->active()->clips.mut().push_back(model::Clip::make(midi, "m", 0, 4800, model::MidiContent{}));
    Engine e(std::move(f.session));

    const std::string prefix = "bad parameters for `darurovido.process`: ";
    struct Case {
        Json args;
        std::string message;
    };
    const Case cases[] = {
        {{{"clips", {first}}}, "`process` required"},
        {{{"process", "clap:org.example.eq"}, {"clips", {first}}}, "unknown process `clap:org.example.eq`"},
        {{{"process", "vst3:0123"}, {"clips", {first}}}, "unknown process `vst3:0123`"},
        {{{"process", "reverse"}, {"clips", Json::array()}}, "select audio clips first"},
        {{{"process", "qel_noise_reduction"}, {"clips", {first}}},
         "capture a noise print first: select noise-only audio, then DarurOvido > Noise Reduction / Restoration > "
         "Capture Noise Print"},
        // The first clip was processed before the second failed: both stay.
        {{{"process", "time_stretch"}, {"params", {{"ratio", 4}}}, {"clips", {first, big}}},
         "`big` is too long to process (at most 1398 s)"},
    };
    // All cases share one engine. That works because `run_err` checks that each refusal leaves the
    // session and the undo steps as they were.
    for (const Case& c : cases) EXPECT_EQ(run_err(e, "darurovido.process", c.args), prefix + c.message) << c.args;

    // The same request as in the table, but with a print set, must give a different message: a
    // print that cannot be used is told apart from one that was never captured.
    model::Session with_print = *e.session();
    with_print.qel_noise_print = "AAAA";
    Engine damaged(std::move(with_print));
    EXPECT_EQ(run_err(damaged, "darurovido.process", {{"process", "qel_noise_reduction"}, {"clips", {first}}}),
              prefix + "the session's noise print is damaged: capture it again");

    // A MIDI clip is skipped and not counted.
    EXPECT_EQ(run_ok(e, "darurovido.process", {{"process", "reverse"}, {"clips", {midi, first}}})["processed"], 1);
}

}  // namespace
}  // namespace wavelark::engine
