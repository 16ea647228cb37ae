/*
 * Runs record passes through the app's transport queue with a fake recorder, then checks the
 * status text, clips and undo steps they leave. Each test writes WAV files, lists them by track id
 * as the recorder's finished takes, and queues Record followed by a second code that ends the
 * pass. A queued code is followed by its own handle_transport_requests call, so the start is
 * handled before the stop is queued.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "media_fixtures.hpp"
#include "support.hpp"

namespace wavelark::desktop_ui {
namespace {

using engine::TransportCode;

// Holds the takes of one test on disk. The process id keeps concurrent test processes apart, but
// two live objects in one process would share the directory and the first destroyed would delete
// the other's files. Declared first in a test, it outlives the app that uses its files.
struct TakeFolder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("desktop_ui_takes_" + std::to_string(::getpid()));
    TakeFolder() { std::filesystem::create_directories(dir); }
    ~TakeFolder() { std::filesystem::remove_all(dir); }
    std::filesystem::path take(const std::string& name, std::int64_t frames) {
        const auto path = dir / name;
        engine::test::write_wav(path, engine::test::saw(static_cast<std::size_t>(frames), 48000));
        return path;
    }
};

// Arms every track before the session moves into the app. The app owns the recorder, so the
// pointer handed back through the reference is valid only while the app keeps it.
std::unique_ptr<UiApp> armed_app(model::Session s, test::FakePlayback*& link, test::FakeRecorder*& recorder) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i) s.tracks.mut(i).mixer.record_arm = true;
    auto app = test::make_linked_app(link, std::move(s));
    auto r = std::make_unique<test::FakeRecorder>();
    recorder = r.get();
    app->links.recorder = std::move(r);
    return app;
}

TEST(RecordingCommit, ThreeLoopPassesOnTwoTracksAreThreeTakes) {
    TakeFolder folder;
    model::Session s = test::session_with_tracks(2);
    s.edit.selection = {0, 4800};
    s.edit.loop_record = true;
    test::FakePlayback* link = nullptr;
    test::FakeRecorder* recorder = nullptr;
    auto app = armed_app(std::move(s), link, recorder);
    // Each file holds 14400 frames, three passes of the 4800-frame selection. The expected count
    // is 3 and not 6, because a pass over both tracks makes one take.
    recorder->finished = {{1, folder.take("a.wav", 3 * 4800)}, {2, folder.take("b.wav", 3 * 4800)}};
    const std::size_t steps = app->engine.undo_stack().size();

    app->engine.queue_transport(TransportCode::Record);
    handle_transport_requests(*app);
    app->engine.queue_transport(TransportCode::Stop);
    handle_transport_requests(*app);
    EXPECT_EQ(app->status, "Loop-recorded 3 take(s)");
    EXPECT_EQ(app->engine.undo_stack().size(), steps + 1);
    EXPECT_EQ(app->engine.undo_stack().back().title, "Record");
}

TEST(RecordingCommit, PunchedTakeIsTrimmedToTheSelection) {
    TakeFolder folder;
    model::Session s = test::session_with_tracks(1);
    s.edit.selection = {48000, 96000};
    s.edit.pre_post_roll = true;
    // Recording starts at 48000 - 24000 = 24000. The 96000-frame file therefore reaches 120000,
    // the selection's end at 96000 plus the post-roll, and trimming leaves 48000 to 96000.
    s.edit.pre_roll = 24000;
    s.edit.post_roll = 24000;
    test::FakePlayback* link = nullptr;
    test::FakeRecorder* recorder = nullptr;
    auto app = armed_app(std::move(s), link, recorder);
    recorder->finished = {{1, folder.take("a.wav", 96000)}};

    app->engine.queue_transport(TransportCode::Record);
    handle_transport_requests(*app);
    EXPECT_EQ(app->transport.record_start, 24000);
    // A second Record during the pass ends it, as Stop does in the test above.
    app->engine.queue_transport(TransportCode::Record);
    handle_transport_requests(*app);
    EXPECT_EQ(app->status, "Recorded 1 clip(s)");
    const auto* playlist = app->engine.session()->tracks[0].active();
    ASSERT_NE(playlist, nullptr);
    ASSERT_EQ(playlist->clips.size(), 1u);
    EXPECT_EQ(playlist->clips[0].start, 48000);
    EXPECT_EQ(playlist->clips[0].length, 48000);
    // Undo takes back the trim, then the take.
    ASSERT_TRUE(app->engine.undo());
    ASSERT_EQ(app->engine.session()->tracks[0].active()->clips.size(), 1u);
    EXPECT_EQ(app->engine.session()->tracks[0].active()->clips[0].start, 24000);
    ASSERT_TRUE(app->engine.undo());
    EXPECT_TRUE(app->engine.session()->tracks[0].active()->clips.empty());
}

}  // namespace
}  // namespace wavelark::desktop_ui
