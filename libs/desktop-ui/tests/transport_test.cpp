#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "support.hpp"

namespace wavelark::desktop_ui {
namespace {

using engine::TransportCode;
using test::FakePlayback;
using test::FakeRecorder;
using test::make_app;
using test::make_linked_app;
using test::session_with_tracks;

model::Session with_selection(std::int64_t s, std::int64_t e, model::Session session = {}) {
    session.edit.selection = {s, e};
    return session;
}

void request(UiApp& app, TransportCode code, std::int64_t value = 0) {
    app.engine.queue_transport(code, value);
    handle_transport_requests(app);
}

TEST(Transport, PlayRuleLoopsOrRolls) {
    struct Case {
        bool loop;
        bool rolls;
        std::int64_t s, e;
        FakePlayback::Play expected;
    };
    const Case cases[] = {
        // Looping ignores pre-roll and loops the selection.
        {true, true, 1000, 5000, {1000, false, 5000, LoopRange{1000, 5000}}},
        // Pre-roll before the start (never before 0), post-roll after the end.
        {false, true, 1000, 5000, {500, true, 5000 + 300, std::nullopt}},
        {false, true, 300, 5000, {0, true, 5000 + 300, std::nullopt}},
        {false, true, 9000, 12000, {9000 - 500, true, 12000 + 300, std::nullopt}},
        {false, false, 9000, 12000, {9000, true, 12000, std::nullopt}},
        // No selection range: play on from the start.
        {true, true, 9000, 9000, {8500, false, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        model::Session s = with_selection(c.s, c.e);
        s.edit.loop_playback = c.loop;
        s.edit.pre_post_roll = c.rolls;
        s.edit.pre_roll = 500;
        s.edit.post_roll = 300;
        FakePlayback* link = nullptr;
        auto app = make_linked_app(link, std::move(s));
        request(*app, TransportCode::Play);
        ASSERT_EQ(link->plays.size(), 1u);
        const auto& p = link->plays[0];
        EXPECT_EQ(p.start, c.expected.start);
        EXPECT_EQ(p.stop_at_end, c.expected.stop_at_end);
        if (c.expected.stop_at_end) {
            EXPECT_EQ(p.end, c.expected.end);
        }
        EXPECT_EQ(p.loop, c.expected.loop);
        EXPECT_TRUE(app->engine.playing);
        EXPECT_TRUE(link->shared_playing);
        EXPECT_EQ(app->engine.transport_position, c.expected.start);
        // Play while playing is ignored.
        request(*app, TransportCode::Play);
        EXPECT_EQ(link->plays.size(), 1u);
    }
}

TEST(Transport, PlaySelectionOfAnEmptySelectionPlaysOneFrame) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, with_selection(700, 700));
    request(*app, TransportCode::PlaySelection);
    ASSERT_EQ(link->plays.size(), 1u);
    EXPECT_EQ(link->plays[0].start, 700);
    EXPECT_TRUE(link->plays[0].stop_at_end);
    EXPECT_EQ(link->plays[0].end, 701);
}

TEST(Transport, HalfSpeedRestartsAndStopRestoresSpeed) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    request(*app, TransportCode::Play);
    request(*app, TransportCode::HalfSpeed);
    EXPECT_EQ(link->plays.size(), 2u);
    EXPECT_EQ(link->shared_speed, 500u);
    request(*app, TransportCode::Stop);
    EXPECT_EQ(link->shared_speed, 1000u);
    EXPECT_FALSE(app->engine.playing);
    EXPECT_FALSE(link->shared_playing);
}

TEST(Transport, LocateMovesThePlaybackSideOnlyWhilePlaying) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    request(*app, TransportCode::Locate, 4800);
    EXPECT_EQ(app->engine.transport_position, 4800);
    EXPECT_TRUE(link->locates.empty());
    request(*app, TransportCode::Play);
    app->automation.position = 10;
    request(*app, TransportCode::Locate, 9600);
    EXPECT_EQ(link->locates, std::vector<std::int64_t>{9600});
    EXPECT_EQ(link->shared_position, 9600);
    EXPECT_EQ(app->automation.position, no_position);
    request(*app, TransportCode::SetPosition, 5);
    EXPECT_EQ(app->engine.transport_position, 5);
    EXPECT_EQ(link->locates.size(), 1u);
    // All notes off is taken and does nothing.
    request(*app, TransportCode::AllNotesOff);
    EXPECT_TRUE(app->engine.playing);
}

TEST(Transport, SilentClockPlaysAtTheSessionRateAndStopsAtTheEnd) {
    auto app = make_app(with_selection(48000, 72000));
    request(*app, TransportCode::PlaySelection);
    ASSERT_TRUE(app->engine.playing);
    EXPECT_EQ(app->transport.clock.state, InterfaceClock::State::PlayingUntilEnd);
    advance_transport(*app, 0.25);
    EXPECT_EQ(app->engine.transport_position, 60000);
    EXPECT_TRUE(app->engine.playing);
    advance_transport(*app, 0.25);
    EXPECT_FALSE(app->engine.playing);
    EXPECT_EQ(app->transport.clock.state, InterfaceClock::State::Stopped);

    // A loop wraps to its start.
    model::Session looping = with_selection(0, 4800);
    looping.edit.loop_playback = true;
    auto loop_app = make_app(std::move(looping));
    request(*loop_app, TransportCode::Play);
    advance_transport(*loop_app, 0.1);
    EXPECT_EQ(loop_app->engine.transport_position, 0);
    EXPECT_TRUE(loop_app->engine.playing);
    advance_transport(*loop_app, std::nan(""));
    EXPECT_EQ(loop_app->engine.transport_position, 0);
}

TEST(Transport, SessionInstalledResetsTheOldSessionsState) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    request(*app, TransportCode::Play);
    app->meters.display[3].level[0] = 0.5f;
    app->meters.master.clip = true;
    app->automation.touched = {3};
    app->transport.punch_range = LoopRange{1, 2};
    app->transport.input_failed = true;
    app->engine.replace_session(model::Session{});
    handle_transport_requests(*app);
    EXPECT_FALSE(link->shared_playing);
    EXPECT_TRUE(app->meters.display.empty());
    EXPECT_EQ(app->meters.master, MeterDisplay{});
    EXPECT_TRUE(app->automation.touched.empty());
    EXPECT_FALSE(app->transport.punch_range || app->transport.input_failed);
    EXPECT_EQ(link->sent.back(), "record off");
}

struct RecordingRig {
    FakePlayback* link = nullptr;
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<UiApp> app;
    std::vector<std::int64_t> commit_starts;
    std::vector<bool> commit_loops;
    std::vector<std::vector<FinishedRecording>> committed;
    std::size_t clips_per_recording = 1;

    explicit RecordingRig(model::Session s, int armed_tracks) {
        for (int i = 0; i < armed_tracks; ++i) s.tracks.mut(i).mixer.record_arm = true;
        app = make_linked_app(link, std::move(s));
        auto r = std::make_unique<FakeRecorder>();
        recorder = r.get();
        app->links.recorder = std::move(r);
        app->links.commit_recording = [this](engine::Engine&, std::int64_t start, const std::vector<FinishedRecording>& recs,
                                       bool loop, std::int64_t) {
            commit_starts.push_back(start);
            committed.push_back(recs);
            commit_loops.push_back(loop);
            std::vector<std::uint64_t> ids;
            for (std::size_t i = 0; i < recs.size() * clips_per_recording; ++i) ids.push_back(100 + i);
            return ids;
        };
    }
};

TEST(Transport, RecordingNeedsAnArmedTrack) {
    RecordingRig rig(session_with_tracks(1), 0);
    request(*rig.app, TransportCode::Record);
    EXPECT_EQ(rig.app->status, "Record-enable a track first (the red button in its header).");
    EXPECT_FALSE(rig.app->engine.playing || rig.app->engine.recording);
    EXPECT_TRUE(rig.link->plays.empty());

    RecordingRig failing(session_with_tracks(1), 1);
    failing.recorder->fail_open = true;
    request(*failing.app, TransportCode::Record);
    EXPECT_EQ(failing.app->status, "No audio input: device busy");
    EXPECT_TRUE(failing.app->transport.input_failed);
    EXPECT_FALSE(failing.app->engine.recording);
    // The next press tries the device again.
    request(*failing.app, TransportCode::Record);
    EXPECT_EQ(failing.recorder->opens, 2);
}

TEST(Transport, PunchRecordingIsTrimmedToTheSelection) {
    model::Session s = with_selection(48000, 96000, session_with_tracks(2));
    s.edit.pre_post_roll = true;
    s.edit.pre_roll = 4800;
    s.edit.post_roll = 2400;
    RecordingRig rig(std::move(s), 2);
    rig.recorder->finished = {{1, "/a.wav"}, {2, "/b.wav"}};
    request(*rig.app, TransportCode::Record);
    ASSERT_TRUE(rig.app->engine.recording);
    EXPECT_EQ(rig.recorder->starts, 1);
    ASSERT_EQ(rig.link->plays.size(), 1u);
    EXPECT_EQ(rig.link->plays[0].start, 43200);
    EXPECT_EQ(rig.link->plays[0].end, 98400);
    EXPECT_EQ(rig.app->transport.record_start, 43200);
    EXPECT_EQ(rig.app->transport.punch_range, (LoopRange{48000, 96000}));

    request(*rig.app, TransportCode::Record);
    EXPECT_FALSE(rig.app->engine.recording || rig.app->engine.playing);
    EXPECT_EQ(rig.commit_starts, std::vector<std::int64_t>{43200});
    EXPECT_EQ(rig.app->status, "Recorded 2 clip(s)");
    EXPECT_FALSE(rig.app->transport.punch_range.has_value());
    ASSERT_FALSE(rig.app->engine.history.empty());
    EXPECT_EQ(rig.app->engine.history.back().name, "edit.trim_to_fill_selection");
    EXPECT_EQ(rig.app->engine.history.back().args,
              (Json{{"clips", {100, 101}}, {"start", 48000}, {"end", 96000}}));
}

TEST(Transport, LoopRecordingCountsTakesPerRecording) {
    model::Session s = with_selection(0, 48000, session_with_tracks(2));
    s.edit.loop_record = true;
    RecordingRig rig(std::move(s), 2);
    rig.recorder->finished = {{1, "/a.wav"}, {2, "/b.wav"}};
    rig.recorder->warning = "12 ms of input lost: the disk was too slow";
    rig.clips_per_recording = 3;  // three passes
    request(*rig.app, TransportCode::Record);
    ASSERT_EQ(rig.link->plays.size(), 1u);
    EXPECT_EQ(rig.link->plays[0].loop, (LoopRange{0, 48000}));
    request(*rig.app, TransportCode::Stop);
    EXPECT_EQ(rig.commit_loops, std::vector<bool>{true});
    EXPECT_EQ(rig.app->status, "Loop-recorded 3 take(s) (12 ms of input lost: the disk was too slow)");
}

// The view scrolls after playback only when the position left what the document area shows.
TEST(Transport, ScrollsAfterPlaybackOnlyPastTheVisibleWidth) {
    for (const float width : {10.0f, 1000.0f}) {
        SCOPED_TRACE(width);
        model::Session s = with_selection(0, 0);
        s.edit.scrolling = "after_playback";
        s.edit.zoom.samples_per_px = 100.0;
        auto app = make_app(std::move(s));
        app->edit_window.layout.timeline = UiRect{0.0f, 0.0f, width, 100.0f};
        request(*app, TransportCode::Play);
        advance_transport(*app, 1.0);
        request(*app, TransportCode::Stop);
        // 48000 samples at 100 a point: past 10 points, inside 1000.
        EXPECT_EQ(app->engine.session()->edit.zoom.scroll > 0, width < 480.0f);
    }
}

TEST(Transport, TheEditTimelineGivesTheVisibleWidth) {
    auto app = make_app();
    test::FrameRig rig;
    rig.start(*app);
    EXPECT_GT(app->edit_window.layout.timeline.width(), 100.0f);
    EXPECT_LE(app->edit_window.layout.timeline.width(), ImGui::GetIO().DisplaySize.x);
}

TEST(Transport, StopFollowsTheInsertionAndScrollsAfterPlayback) {
    model::Session s = with_selection(0, 0);
    s.edit.insertion_follows_playback = true;
    s.edit.scrolling = "after_playback";
    auto app = make_app(std::move(s));
    app->edit_window.layout.timeline = UiRect{0.0f, 0.0f, 10.0f, 100.0f};
    request(*app, TransportCode::Play);
    advance_transport(*app, 1.0);
    request(*app, TransportCode::Stop);
    EXPECT_EQ(app->engine.session()->edit.selection, (model::Range{48000, 48000}));
    EXPECT_GT(app->engine.session()->edit.zoom.scroll, 0);
}

// The input server went away during a recording: the takes recorded up to
// then are committed, the transport stops, the status line says so, and the
// input is opened again only when the user next records.
TEST(Transport, ALostInputEndsTheTakeAndReopensAtTheNextRecord) {
    RecordingRig rig(session_with_tracks(1), 1);
    rig.recorder->finished = {{1, "/a.wav"}};
    request(*rig.app, TransportCode::Record);
    ASSERT_TRUE(rig.app->engine.recording);
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_TRUE(rig.app->engine.recording);  // nothing lost yet

    rig.recorder->lost_text = "RtApiPulse::callbackEvent: audio read error, Connection terminated.";
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_FALSE(rig.app->engine.recording || rig.app->engine.playing);
    EXPECT_EQ(rig.recorder->stops, 1);
    EXPECT_EQ(rig.commit_starts.size(), 1u);
    EXPECT_EQ(rig.app->status,
              "Audio input lost: RtApiPulse::callbackEvent: audio read error, Connection terminated; Recorded 1 clip(s)");
    EXPECT_EQ(rig.recorder->closes, 1);
    EXPECT_FALSE(rig.app->transport.input.has_value());
    // Monitoring does not open it again behind the user's back.
    test::FrameRig frames;
    frames.start(*rig.app);
    frames.frame(*rig.app);
    EXPECT_EQ(rig.recorder->opens, 1);

    rig.recorder->lost_text.reset();
    request(*rig.app, TransportCode::Record);
    EXPECT_EQ(rig.recorder->opens, 2);
    EXPECT_TRUE(rig.app->engine.recording);
}

// The output went away while playing: the transport stops and says so; the
// next play opens the device again.
TEST(Transport, ALostOutputStopsAndReopensAtTheNextPlay) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    request(*app, TransportCode::Play);
    link->lost_text = "audio write error, Connection terminated.";
    int reopened = 0;
    TransportParts parts = transport_parts(*app);
    parts.reopen_output = [&] { ++reopened; };
    watch_audio_devices(parts);
    EXPECT_FALSE(app->engine.playing);
    EXPECT_EQ(app->status, "Audio output lost: audio write error, Connection terminated");
    // Said once, not every frame.
    app->status.clear();
    watch_audio_devices(parts);
    EXPECT_TRUE(app->status.empty());
    app->engine.queue_transport(TransportCode::Play);
    handle_transport_requests(parts);
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(app->engine.playing);
}

// A take the disk refuses is said while the recording runs, once.
TEST(Transport, AWriteFailureIsSaidWhileRecording) {
    RecordingRig rig(session_with_tracks(1), 1);
    request(*rig.app, TransportCode::Record);
    rig.recorder->write_failure = "/takes/Audio 1.wav: No space left on device";
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_TRUE(rig.app->engine.recording);
    EXPECT_EQ(rig.app->status, "Recording could not be written: /takes/Audio 1.wav: No space left on device");
    rig.app->status.clear();
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_TRUE(rig.app->status.empty());
}

// A server that went away takes both streams, and the second loss is often
// noticed a frame after the first stopped the recording: both are said, and
// what became of the takes.
TEST(Transport, ALossNoticedAFrameLaterKeepsWhatTheFirstSaid) {
    RecordingRig rig(session_with_tracks(1), 1);
    rig.recorder->finished = {{1, "/a.wav"}};
    request(*rig.app, TransportCode::Record);
    TransportParts parts = transport_parts(*rig.app);
    parts.reopen_output = [] {};
    rig.link->lost_text = "audio write error";
    watch_audio_devices(parts);
    EXPECT_FALSE(rig.app->engine.recording);
    rig.recorder->lost_text = "audio read error";
    watch_audio_devices(parts);
    EXPECT_EQ(rig.app->status, "Audio output lost: audio write error; Recorded 1 clip(s); Audio input lost: audio read error");
    // Once the status line said something else, a loss is said alone.
    rig.recorder->lost_text.reset();
    rig.link->lost_text = "gone again";
    rig.app->engine.queue_transport(TransportCode::Record);
    handle_transport_requests(parts);
    ASSERT_TRUE(rig.app->engine.recording);
    rig.app->status = "Saved";
    rig.recorder->lost_text = "gone too";
    watch_audio_devices(parts);
    EXPECT_EQ(rig.app->status, "Audio input lost: gone too; Audio output lost: gone again; Recorded 1 clip(s)");
}

// A disk that refuses every take: running on would only pretend to record,
// so the transport stops, the takes keep what was written and the status
// line says why.
TEST(Transport, NoTakeWrittenStopsTheRecording) {
    RecordingRig rig(session_with_tracks(2), 2);
    rig.recorder->finished = {{1, "/takes/Audio 1.wav"}, {2, "/takes/Audio 2.wav"}};
    request(*rig.app, TransportCode::Record);
    rig.recorder->write_failure = "/takes/Audio 1.wav: No space left on device";
    rig.recorder->warning = rig.recorder->write_failure;  // the stop's message: said once
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_TRUE(rig.app->engine.recording);  // the second take is still written
    rig.recorder->none_written = true;
    watch_audio_devices(transport_parts(*rig.app));
    EXPECT_FALSE(rig.app->engine.recording || rig.app->engine.playing);
    EXPECT_EQ(rig.commit_starts.size(), 1u);
    EXPECT_EQ(rig.app->status,
              "Recording could not be written: /takes/Audio 1.wav: No space left on device; Recorded 2 clip(s)");
}

constexpr std::int64_t ms = 1'000'000;

playback::StreamClockReading settled_clock(std::int64_t phase, std::uint64_t stream, bool settled = true) {
    return {phase, 48000.0, 0, settled, stream};
}

// Takes are placed where their first frame was captured against the output,
// by one gap between the two clocks however each moves within its hold; a
// take begun from stop holds nothing from before the transport started,
// one pressed while playing keeps all it captured.
TEST(Transport, TakesOfOnePairOfStreamsArePlacedByOneRelation) {
    RecordingRig rig(with_selection(96000, 96000, session_with_tracks(1)), 1);
    rig.recorder->finished = {{1, "/a.wav"}};
    // The output's frame 0 at 0, the transport at 96000 from its frame 4800;
    // the input's frame 0 passed 10 ms later and the take began with its
    // frame 4320: captured while the output rendered its frame 4800.
    rig.link->timeline = playback::OutputTimeline{settled_clock(0, 2), {4800, 96000, 1.0, std::nullopt}};
    rig.recorder->capture = playback::CaptureStart{settled_clock(10 * ms, 1), 4320};
    struct Case {
        const char* what;
        std::int64_t input_phase;
        bool while_playing;
        std::int64_t first_at, not_before;
    };
    const Case cases[] = {
        {"from stop", 10 * ms, false, 96000, 96000},
        // Its clock moved 1.5 ms, or read 8 ms late: the same place.
        {"a clock that moved a little", 10 * ms + 1'500'000, false, 96000, 96000},
        {"a clock read late", 18 * ms, false, 96000, 96000},
        // 15 ms (a stream that skipped): 720 frames later from now on.
        {"a clock that shifted", 25 * ms, false, 96720, 96000},
        {"pressed while playing", 25 * ms, true, 96720, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.recorder->clock_readings = {settled_clock(c.input_phase, 1)};
        rig.recorder->clock_reads = 0;
        if (c.while_playing) request(*rig.app, TransportCode::Play);
        request(*rig.app, TransportCode::Record);
        ASSERT_TRUE(rig.app->engine.recording);
        request(*rig.app, TransportCode::Stop);
        ASSERT_EQ(rig.committed.back().size(), 1u);
        const FinishedRecording& take = rig.committed.back()[0];
        EXPECT_EQ(take.first_frame_at, c.first_at);
        EXPECT_EQ(take.not_before, c.not_before);
    }
}

// Just after a stream opened its clock may still move by far more than a
// take may: the stop waits until both are settled, never for a lost stream.
TEST(Transport, APlacementWaitsForSettledClocks) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost);
        RecordingRig rig(session_with_tracks(1), 1);
        rig.recorder->finished = {{1, "/a.wav"}};
        rig.link->timeline = playback::OutputTimeline{settled_clock(0, 2), {4800, 0, 1.0, std::nullopt}};
        rig.recorder->capture = playback::CaptureStart{settled_clock(30 * ms, 1, false), 4320};
        // Three readings still moving, then settled 20 ms earlier.
        rig.recorder->clock_readings = {settled_clock(30 * ms, 1, false), settled_clock(25 * ms, 1, false),
                                        settled_clock(12 * ms, 1, false), settled_clock(10 * ms, 1)};
        request(*rig.app, TransportCode::Record);
        if (lost) rig.recorder->lost_text = "audio read error";
        request(*rig.app, TransportCode::Stop);
        ASSERT_EQ(rig.committed.size(), 1u);
        // Lost: the reading at the loss, 20 ms (960 frames) later.
        EXPECT_EQ(rig.committed[0][0].first_frame_at, lost ? 960 : 0);
        EXPECT_EQ(rig.recorder->clock_reads, lost ? 1u : 4u);
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui
