// The demo session and its synthesised audio.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "wavelark/engine/demo.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using Span = std::span<const float>;

// Checks the demo audio against sample positions and the demo session against its expected fields.
// The timing test asks, through `silent` and its negation, whether half-open sample ranges hold
// only zeros, so it pins where the parts start and stop, not how they sound. That test and the
// repeat-build test share one cached build. The session tests then look at the shared demo session
// and at the one `session.new` puts into an engine.
bool silent(Span buffer, std::int64_t from, std::int64_t to) {
    return std::all_of(buffer.begin() + from, buffer.begin() + to, [](float v) { return v == 0.0f; });
}
bool sounding(Span buffer, std::int64_t from, std::int64_t to) { return !silent(buffer, from, to); }

// Built on the first call and kept for the rest of the process, so the tests that use it share one
// synthesis. The reference is const, so no test can disturb another.
const DemoAudio& audio() {
    static const DemoAudio built = synthesize_demo_audio();
    return built;
}

TEST(DemoAudio, noise_draws) {
    // The expected draws hold only for a newly made generator read in this order.
    DemoNoise noise;
    EXPECT_NEAR(noise.next(), 0.7195882f, 5e-7);
    EXPECT_NEAR(noise.next(), -0.2113974f, 5e-7);
    EXPECT_NEAR(noise.next(), -0.0388243f, 5e-7);
}

TEST(DemoAudio, the_parts_in_time) {
    const DemoAudio& a = audio();
    for (const auto* buffer : {&a.kick, &a.snare, &a.hats, &a.bass, &a.pad[0], &a.pad[1]})
        ASSERT_EQ(buffer->size(), 2754432u);
    // Eight eighths of 13846 samples. At 104 bpm and 48000 Hz an exact eighth is 13846.15, so the
    // audio's bar falls 1.23 samples short of the true 110769.23: bar 4 is at 443072 here but at
    // 443077 on the session's timeline.
    constexpr std::int64_t bar = 110768;
    constexpr std::int64_t verse = 4 * bar;  // 443072
    // Bars 0 to 3: only hi-hats and pad.
    for (Span part : {Span(a.kick), Span(a.snare), Span(a.bass)}) EXPECT_TRUE(silent(part, 0, verse));
    EXPECT_TRUE(sounding(a.kick, verse, verse + 100));
    EXPECT_TRUE(sounding(a.bass, verse, verse + 100));
    EXPECT_TRUE(sounding(a.snare, verse + 27692, verse + 27792));
    EXPECT_TRUE(sounding(a.hats, 0, 100));
    EXPECT_TRUE(sounding(a.pad[0], 0, 1000));
    EXPECT_TRUE(sounding(a.pad[1], 0, 1000));
    // The last eighth's hat: closed (2880 samples) in bars 0 to 3, open from bar 4.
    const std::int64_t last_eighth = 7 * 13846;
    for (std::int64_t b = 0; b < 24; ++b) {
        // The window runs from 99802 to 100802 within the bar and ends before the next bar at
        // 110768, so the next bar's hat cannot sound in it.
        const std::int64_t after_closed = b * bar + last_eighth + 2880;
        EXPECT_EQ(sounding(a.hats, after_closed, after_closed + 1000), b >= 4) << b;
    }
    // Fills after the fourth beat's snare (which ends 97476 into the bar) in
    // bars 7, 11, 15, 19 and 23 only.
    for (std::int64_t b = 4; b < 24; ++b)
        EXPECT_EQ(sounding(a.snare, b * bar + 97476, b * bar + 103845), b % 4 == 3) << b;
    // Silence from the end of the last fill on.
    for (Span part : {Span(a.kick), Span(a.snare), Span(a.hats), Span(a.bass), Span(a.pad[0]), Span(a.pad[1])})
        EXPECT_TRUE(silent(part, 2665909, 2754432));
    // 2665909 is 23 * 110768 + 103845 + 14400, where 14400 is also the length of the fourth beat's
    // snare (97476 - 6 * 13846). The sample just before must be non-zero, so the silence cannot
    // begin early.
    EXPECT_NE(a.snare[2665908], 0.0f);
}

TEST(DemoAudio, two_builds_are_bit_identical) {
    // A second full synthesis, separate from the cached one. Samples are compared with `==` and no
    // tolerance, so state carried over from one build to the next would show here.
    const DemoAudio again = synthesize_demo_audio();
    const DemoAudio& a = audio();
    EXPECT_TRUE(again.kick == a.kick && again.snare == a.snare && again.hats == a.hats && again.bass == a.bass &&
                again.pad == a.pad);
}

TEST(DemoSession, tracks_clips_markers_and_edit_state) {
    const model::Session& s = shared_demo_session();
    EXPECT_EQ(s.name, "Midnight Groove");
    EXPECT_EQ(s.sample_rate, 48000u);
    ASSERT_EQ(s.tempo.tempos.size(), 1u);
    EXPECT_EQ(s.tempo.tempos[0].bpm, 104.0);
    ASSERT_EQ(s.busses.size(), 1u);
    EXPECT_EQ(s.busses[0].name, "Verb");
    EXPECT_EQ(s.busses[0].id, 1u);  // the bus comes first

    std::vector<std::string> names;
    std::uint64_t last_id = 0;
    for (const model::Track& t : s.tracks) {
        names.push_back(t.name);
        EXPECT_GT(t.id, last_id) << t.name;  // ids in build order
        last_id = t.id;
    }
    // The master is made without a name, so the model names it "Master 1".
    EXPECT_EQ(names,
              (std::vector<std::string>{"Kick", "Snare", "Hats", "Bass", "Pad", "Keys", "Lead", "Verb", "Master 1"}));
    const auto by = [&](std::string_view name) { return s.track_by_name(name); };

    using Edges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const auto edges = [](const model::Track* t) {
        Edges out;
        for (const model::Clip& c : t->active()->clips) out.emplace_back(c.start, c.end());
        return out;
    };
    // Edges are bar counts times 110769.23, rounded: bars 4, 12 and 20 give 443077, 1329231 and
    // 2215385. The last end follows the audio's shorter bar instead: 24 * 110768 + 24000 =
    // 2682432.
    EXPECT_EQ(edges(by("Kick")), (Edges{{443077, 1329231}, {1329231, 2215385}, {2215385, 2682432}}));
    EXPECT_EQ(edges(by("Bass")), (Edges{{443077, 886154}, {886154, 1772308}, {1772308, 2682432}}));
    EXPECT_EQ(edges(by("Hats")), (Edges{{0, 2682432}}));
    EXPECT_EQ(edges(by("Keys")), (Edges{{443077, 2658462}}));
    EXPECT_EQ(edges(by("Lead")), (Edges{{1329231, 2215385}}));
    const model::Clip& kick_first = by("Kick")->active()->clips[0];
    // The offset equals the clip's start, so the source stays lined up with the session's sample
    // 0.
    EXPECT_EQ(std::get<model::AudioContent>(kick_first.content).offset, 443077);
    EXPECT_EQ(kick_first.fade_out, (model::Fade{0, model::FadeShape::EqualPower}));  // the split reset it
    EXPECT_EQ(by("Kick")->active()->clips[2].fade_out, (model::Fade{24000, model::FadeShape::SCurve}));
    EXPECT_EQ(std::get<model::MidiContent>(by("Keys")->active()->clips[0].content).sequence.notes.size(), 180u);
    const auto& lead = std::get<model::MidiContent>(by("Lead")->active()->clips[0].content).sequence.notes;
    ASSERT_EQ(lead.size(), 20u);
    EXPECT_EQ(lead[10].start, 15360);
    EXPECT_EQ(lead[9].length, 8 * 480 - 30);
    EXPECT_EQ(s.sources.size(), 5u);

    EXPECT_EQ(by("Kick")->color, (model::Rgb{222, 104, 72}));
    EXPECT_EQ(by("Kick")->mixer.inserts[1]->plugin, "compressor");
    EXPECT_EQ(by("Hats")->mixer.pan, (std::vector<float>{0.35f}));
    EXPECT_EQ(by("Pad")->mixer.pan.size(), 2u);
    EXPECT_EQ(by("Keys")->instrument->plugin, "subtractive_synth");
    EXPECT_EQ(by("Lead")->mixer.sends[0]->level_db, -6.0f);
    EXPECT_EQ(by("Verb")->mixer.input, model::Route::bus(s.busses[0].id));
    EXPECT_EQ(by("Master 1")->mixer.inserts[0]->plugin, "maximizer");
    EXPECT_EQ(by("Master 1")->color, model::MASTER_COLOR);

    // Unlike the markers, the points sit on the audio's bars of 110768: bar 4 is 443072, bar 20 is
    // 2215360 and bar 24 is 2658432.
    const model::AutomationLane* lane = by("Pad")->automation_lane(model::AutoParam::volume());
    ASSERT_TRUE(lane);
    std::vector<std::pair<std::int64_t, float>> points;
    for (const auto& p : lane->points) points.emplace_back(p.at, p.value);
    EXPECT_EQ(points, (std::vector<std::pair<std::int64_t, float>>{
                          {0, -30.0f}, {443072, -8.0f}, {2215360, -8.0f}, {2658432, -24.0f}}));

    std::vector<std::tuple<std::uint32_t, std::string, std::int64_t>> markers;
    for (const model::MemoryLocation& m : s.markers) {
        EXPECT_EQ(m.start, m.end);
        markers.emplace_back(m.number, m.name, m.start);
    }
    EXPECT_EQ(markers, (decltype(markers){{1, "Intro", 0}, {2, "Verse", 443077}, {3, "Chorus", 1329231},
                                          {4, "Outro", 2215385}}));

    EXPECT_EQ(s.edit.selected_tracks, (std::vector<std::uint64_t>{by("Kick")->id}));
    // An empty range at the audio's bar 4, five samples ahead of the Verse marker.
    EXPECT_EQ(s.edit.selection, (model::Range{443072, 443072}));
    EXPECT_DOUBLE_EQ(s.edit.zoom.samples_per_px, 2754432.0 / 1400.0);
    EXPECT_EQ(s.edit.main_counter, model::TimeFormat::BarsBeats);

    // A copy shares the audio.
    const model::Session copy = shared_demo_session();
    EXPECT_EQ(copy.audio_map.at(s.sources[0].id).get(), s.audio_map.at(s.sources[0].id).get());
}

TEST(DemoSession, session_new_builds_it_at_its_own_rate) {
    Engine engine(new_session("Old", 44100));
    test::run_ok(engine, "session.new", Json{{"template", "demo"}, {"name", "X"}, {"sample_rate", 44100}}, false);
    const model::Session& s = *engine.session();
    EXPECT_EQ(s.name, "X");
    // The demo keeps its own rate: neither the 44100 in the arguments nor that of the session it
    // replaces is used.
    EXPECT_EQ(s.sample_rate, 48000u);
    EXPECT_EQ(s.tracks.size(), 9u);
    // Whole-session equality also requires ids and edit state to come out the same from a separate
    // build.
    model::Session expected = demo_session();
    expected.name = "X";
    EXPECT_TRUE(s == expected);
}

}  // namespace
}  // namespace wavelark::engine
