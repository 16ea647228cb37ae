// The audio health report through the dispatcher: one session per case, the
// issue codes it must give in order, and the counters.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::Session;
using test::ok;

// One audio track with clip "c" (length 1000 at 0) on source 7 of
// `frames` frames per channel, decoded and recorded at the session rate.
Session with_clip(std::vector<std::size_t> frames, const std::function<void(model::Clip&)>& edit = {},
                  std::uint32_t rate = 48000) {
    // `rate` sets the session alone. The source below stays at 48000, so a rate of 0 gives a
    // mismatch as well as an invalid rate.
    Session s = model::new_session("Health", rate);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    model::Clip clip = model::Clip::make(s.alloc_id(), "c", 0, 1000, model::AudioContent{7, 0});
    // The edit must run before the push, which stores a copy. The test for an empty function
    // matters because calling one throws std::bad_function_call.
    if (edit) edit(clip);
    s.track_mut(track)->active()->clips.push_back(clip);
    model::Source source;
    source.id = 7;
    source.path = "/media/c.wav";
    source.sample_rate = 48000;
    s.sources.push_back(source);
    auto audio = std::make_shared<model::SourceAudio>();
    // Each entry makes one channel, so {} gives audio without channels and {0, 0} gives two
    // channels without frames.
    for (std::size_t n : frames) audio->channels.emplace_back(n, 0.0f);
    // The source record and the decoded audio are stored apart, which lets a case remove one and
    // keep the other.
    s.audio_map.mut()[7] = audio;
    return s;
}

using Codes = std::vector<std::string>;

Codes codes(const Json& report) {
    // Report order is kept, since the expected lists also fix the order of the issues.
    Codes out;
    for (const Json& issue : report["issues"]) out.push_back(issue["code"]);
    return out;
}

// Runs the report on its own engine and checks what must hold for any session: the command leaves
// the revision alone, tolerates an unknown argument, and its count and healthy flag agree with the
// issue list.
Json health(Session s) {
    Engine e(std::move(s));
    const std::uint64_t revision = e.revision();
    const Json r = ok(e, "session.audio_health", Json{{"ignored", 1}});
    EXPECT_EQ(e.revision(), revision);
    EXPECT_EQ(r["issue_count"], r["issues"].size());
    EXPECT_EQ(r["healthy"], r["issues"].empty());
    return r;
}

TEST(AudioHealth, CasesAsSessions) {
    struct Case {
        std::string what;
        Session session;
        Codes expected;
    };
    // The clip needs offset + length / stretch frames. With 1000 frames, offset 1 needs 1001, and
    // length 2001 at stretch 2 needs 1000.5, so both fail, while length 2000 fits. A stretch of 0
    // cannot divide, yet the bounds are still checked: 999 frames are too few for length 1000.
    // With uneven channels the shorter one, 900, sets the limit. A looped clip may be longer than
    // its audio.
    const Case cases[] = {
        {"fits exactly", with_clip({1000}), {}},
        {"offset 1", with_clip({1000}, [](model::Clip& c) { std::get<model::AudioContent>(c.content).offset = 1; }),
         {"source_bounds"}},
        {"negative offset", with_clip({5000}, [](model::Clip& c) { std::get<model::AudioContent>(c.content).offset = -1; }),
         {"source_bounds"}},
        {"stretch 2, length 2001", with_clip({1000}, [](model::Clip& c) { c.stretch = 2.0, c.length = 2001; }),
         {"source_bounds"}},
        {"stretch 2, length 2000", with_clip({1000}, [](model::Clip& c) { c.stretch = 2.0, c.length = 2000; }), {}},
        {"stretch 0", with_clip({1000}, [](model::Clip& c) { c.stretch = 0.0; }), {"invalid_clip"}},
        {"stretch 0 past the end", with_clip({999}, [](model::Clip& c) { c.stretch = 0.0; }),
         {"invalid_clip", "source_bounds"}},
        {"looped", with_clip({10}, [](model::Clip& c) { c.looped = true; }), {}},
        {"uneven", with_clip({1000, 900}), {"uneven_channels", "source_bounds"}},
        {"no channel", with_clip({}), {"empty_audio"}},
        {"zero frames", with_clip({0, 0}), {"empty_audio"}},
        {"not loaded", [] { Session s = with_clip({1000}); s.audio_map.erase(std::uint64_t{7}); return s; }(), {"unavailable_audio"}},
        {"rate 0", with_clip({1000}, {}, 0), {"invalid_sample_rate", "sample_rate_mismatch"}},
        {"midi only", [] { Session s = model::new_session("M", 48000);
                           const auto t = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "M");
                           // A MIDI clip has no audio to look up, so it must raise no issue.
                           s.track_mut(t)->active()->clips.push_back(model::Clip::make(s.alloc_id(), "m", 0, 10, model::MidiContent{}));
                           return s; }(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(codes(health(c.session)), c.expected) << c.what;
}

TEST(AudioHealth, EmptySessionAndCounters) {
    // The whole text is compared, so a new key or a changed scope sentence shows up here.
    EXPECT_EQ(test::compact(health(model::new_session("E", 48000))),
              R"({"active_audio_end_samples":0,"active_audio_end_seconds":0.0,"audio_clips":0,"healthy":true,"issue_count":0,"issues":[],"scope":"All playlists; loaded audio availability and clip bounds only. Does not check files on disk, signal levels, plugins or routing."})");

    const Json zero = health(with_clip({1000}, {}, 0));
    // Samples cannot be turned into seconds at rate 0, so the report gives null and not an
    // infinite number.
    EXPECT_TRUE(zero["active_audio_end_seconds"].is_null());
    EXPECT_EQ(test::compact(zero["issues"][0]),
              R"({"active":true,"code":"invalid_sample_rate","message":"Session sample rate is zero. Set a valid rate in Session Setup before playback.","track":"Session"})");

    // A clip on an inactive playlist with neither record nor audio.
    Session s = with_clip({1000});
    std::uint64_t id = 0;
    // The loop leaves the id of the last track, the one with_clip added.
    for (const model::Track& t : s.tracks) id = t.id;
    model::Track& track = *s.track_mut(id);
    model::Playlist other;
    other.name = "Gtr.01";
    // Starting at 96000 puts this clip far past the active one, so counting it by mistake would
    // move the reported end to 97000.
    other.clips.push_back(model::Clip::make(s.alloc_id(), "lost", 96000, 1000, model::AudioContent{99, 0}));
    track.playlists.push_back(other);
    const Json r = health(s);
    EXPECT_EQ(r["audio_clips"], 2);
    EXPECT_EQ(r["active_audio_end_samples"], 1000);
    // One clip raises both issues, as source 99 is in neither the source list nor the audio map.
    // Without a record there is no path to report.
    ASSERT_EQ(codes(r), (Codes{"missing_source", "unavailable_audio"}));
    for (const Json& issue : r["issues"]) {
        EXPECT_EQ(issue["active"], false);
        EXPECT_TRUE(issue["path"].is_null());
        EXPECT_EQ(issue["playlist"], "Gtr.01");
        EXPECT_EQ(issue["source_id"], 99);
    }
}

}  // namespace
}  // namespace wavelark::engine
