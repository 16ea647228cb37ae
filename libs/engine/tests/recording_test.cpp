// Committing recorded files: takes, loop playlists, rate conversion, one undo
// step, and the files that cannot be committed.

#include <algorithm>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "render_fixtures.hpp"
#include "test_rows.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/recording.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using test::second;

// A 48 kHz session with two mono tracks and a folder for the files to commit. The folder is
// declared before the engine and so is destroyed after it. Tests hold track ids rather than
// pointers and look the track up again after each change.
struct Studio {
    test::TempFolder folder;
    Engine engine{new_session("Rec", 48000)};
    std::uint64_t vocals = 0;
    std::uint64_t guitar = 0;
    Studio() {
        // The tracks are added to the session directly, not by a command, so the undo steps a test
        // counts are those of its own commits.
        model::Session& s = engine.session_mut();
        vocals = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vocals");
        guitar = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Guitar");
        engine.mark_saved();
    }
    // Writes a saw wave of `frames` frames and returns its path. The length counts frames at the
    // file's own `rate`; the default equals the session's rate, so nothing is converted. Zero
    // frames make a file without audio.
    std::filesystem::path record(std::string_view name, std::int64_t frames, std::uint32_t rate = 48000) {
        const auto path = folder / std::string(name);
        test::write_wav(path, test::saw(static_cast<std::size_t>(frames), rate));
        return path;
    }
    // The id must be that of an existing track, as the result is dereferenced unchecked. The
    // reference belongs to the session as it stands at the call, so fetch it again after a commit
    // or an undo.
    const model::Track& track(std::uint64_t id) const { return *std::as_const(*engine.session()).track_by_id(id); }
};

TEST(RecordingCommit, one_file_becomes_a_clip_on_the_active_playlist) {
    Studio st;
    const auto path = st.record("Vocals take 1.wav", 10 * second);
    const RecordedFile files[] = {{st.vocals, path}};
    // The file gives no capture position, so its clip starts at the 3 s passed here. The last two
    // arguments say whether to split the file into loop passes and how long one pass is.
    const auto ids = commit_recording(st.engine, 3 * second, files, false, 0);
    ASSERT_EQ(ids.size(), 1u);

    const model::Session& s = *st.engine.session();
    ASSERT_EQ(s.sources.size(), 1u);
    // Source and clip both take the file's name without its extension.
    EXPECT_EQ(s.sources[0].name, "Vocals take 1");
    EXPECT_EQ(s.sources[0].path, path.string());
    // At the session's own rate the file on disk serves as the source, so there is nothing left to
    // save.
    EXPECT_FALSE(s.sources[0].unsaved);
    EXPECT_EQ(s.sources[0].frames, static_cast<std::uint64_t>(10 * second));

    const model::Track& t = st.track(st.vocals);
    ASSERT_EQ(t.playlists.size(), 1u);
    ASSERT_EQ(t.active()->clips.size(), 1u);
    const model::Clip& clip = t.active()->clips[0];
    EXPECT_EQ(clip.id, ids[0]);
    EXPECT_EQ(clip.name, "Vocals take 1");
    EXPECT_EQ(clip.start, 3 * second);
    EXPECT_EQ(clip.length, 10 * second);
    EXPECT_EQ(clip.content, model::ClipContent(model::AudioContent{s.sources[0].id, 0}));
    ASSERT_EQ(st.engine.undo_stack().size(), 1u);
    EXPECT_EQ(st.engine.undo_stack()[0].title, "Record");
}

TEST(RecordingCommit, loop_takes_go_on_new_playlists_and_short_tails_are_dropped) {
    struct Case {
        std::int64_t frames;
        std::vector<std::int64_t> lengths;
    };
    // With a loop of 4 s, 13 s make three full passes and a tail of 1 s, which is kept. 12.4 s
    // leave a tail of 0.4 s, or 19200 frames, which is dropped without a playlist or an id.
    const Case cases[] = {
        {13 * second, {4 * second, 4 * second, 4 * second, second}},
        {12 * second + second * 4 / 10, {4 * second, 4 * second, 4 * second}},
    };
    for (const Case& c : cases) {
        Studio st;
        const RecordedFile files[] = {{st.vocals, st.record("loop.wav", c.frames)}};
        const auto ids = commit_recording(st.engine, 2 * second, files, true, 4 * second);
        ASSERT_EQ(ids.size(), c.lengths.size());
        const model::Track& t = st.track(st.vocals);
        ASSERT_EQ(t.playlists.size(), c.lengths.size());
        // The last pass ends up on the active playlist.
        EXPECT_EQ(t.active_playlist, c.lengths.size() - 1);
        for (std::size_t k = 0; k < c.lengths.size(); ++k) {
            if (k > 0) {
                // The first pass uses the playlist the track already had, so numbering of the new
                // ones begins at 2: k = 1 gives `Vocals.02`.
                EXPECT_EQ(t.playlists[k].name, fmt::format("Vocals.{:02}", k + 1));
            }
            ASSERT_EQ(t.playlists[k].clips.size(), 1u);
            const model::Clip& clip = t.playlists[k].clips[0];
            EXPECT_EQ(clip.id, ids[k]);
            // Passes lie on top of each other at the loop's start and differ in where they read
            // the one source: k = 2 starts at 2 s like the others, with an offset of 8 s.
            EXPECT_EQ(clip.start, 2 * second);
            EXPECT_EQ(clip.length, c.lengths[k]);
            EXPECT_EQ(std::get<model::AudioContent>(clip.content).offset, static_cast<std::int64_t>(k) * 4 * second);
        }
        EXPECT_EQ(st.engine.undo_stack().size(), 1u);
    }
}

TEST(RecordingCommit, converted_audio_is_unsaved) {
    Studio st;
    // One second at 44100 Hz becomes 48000 frames at the session's rate. The source then holds
    // audio that the file does not, so it is marked unsaved, and both its frames and the clip's
    // length count converted frames.
    const RecordedFile files[] = {{st.vocals, st.record("slow.wav", 44100, 44100)}};
    ASSERT_EQ(commit_recording(st.engine, 0, files, false, 0).size(), 1u);
    const model::Session& s = *st.engine.session();
    EXPECT_TRUE(s.sources[0].unsaved);
    EXPECT_EQ(s.sources[0].sample_rate, 48000u);
    EXPECT_EQ(s.sources[0].frames, 48000u);
    EXPECT_EQ(st.track(st.vocals).active()->clips[0].length, 48000);
}

TEST(RecordingCommit, two_files_are_one_undo_step_and_undo_restores_everything) {
    Studio st;
    // The snapshot must keep its contents through the commit, or the comparison at the end would
    // prove nothing.
    const SessionSnapshot before = st.engine.session();
    const RecordedFile files[] = {{st.vocals, st.record("v.wav", 9 * second)},
                                  {st.guitar, st.record("g.wav", 9 * second)}};
    // Each 9 s file gives passes of 4 s, 4 s and 1 s, so two files return six ids.
    ASSERT_EQ(commit_recording(st.engine, 0, files, true, 4 * second).size(), 6u);
    EXPECT_EQ(st.track(st.guitar).playlists.size(), 3u);
    ASSERT_EQ(st.engine.undo_stack().size(), 1u);
    ASSERT_TRUE(st.engine.run_command("edit.undo", Json::object()));
    // Compares whole sessions, so added sources and playlists left behind by the undo would show.
    EXPECT_TRUE(*st.engine.session() == *before);
}

TEST(RecordingCommit, recording_replaces_what_lay_under_it) {
    Studio st;
    {
        model::Session& s = st.engine.session_mut();
        auto& clips = s.track_mut(st.vocals)->active()->clips;
        // These clips name source 0 though no source has been added; only their places on the
        // playlist matter here.
        clips.push_back(model::Clip::make(s.alloc_id(), "old", 0, 10 * second, model::AudioContent{0, 0}));
        clips.push_back(model::Clip::make(s.alloc_id(), "inside", 5 * second, second, model::AudioContent{0, 0}));
    }
    const RecordedFile files[] = {{st.vocals, st.record("new.wav", 2 * second)}};
    const auto ids = commit_recording(st.engine, 4 * second, files, false, 0);
    ASSERT_EQ(ids.size(), 1u);
    const auto& clips = st.track(st.vocals).active()->clips;
    // The take covers 4 s to 6 s. It cuts `old` into 0 to 4 s and 6 s to 10 s, while `inside`, at
    // 5 s to 6 s, lies wholly under it and goes. Both remaining parts keep the name `old`.
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].name, "old");
    EXPECT_EQ(clips[0].end(), 4 * second);
    EXPECT_EQ(clips[1].id, ids[0]);
    EXPECT_EQ(clips[2].name, "old");
    EXPECT_EQ(clips[2].start, 6 * second);
    EXPECT_EQ(clips[2].end(), 10 * second);
}

TEST(RecordingCommit, files_that_cannot_be_committed_become_notices) {
    Studio st;
    const auto missing = st.folder / "missing.wav";
    const auto garbage = st.folder / "garbage.wav";
    ASSERT_TRUE(base::write_file(garbage, "not audio at all"));
    const auto orphan = st.record("orphan.wav", second);
    const auto empty = st.record("empty.wav", 0);
    const auto good = st.record("good.wav", second);
    // An id that no track in this session has.
    const std::uint64_t gone = 9999;
    test::CapturingLog log;
    const RecordedFile files[] = {
        {st.vocals, missing}, {st.vocals, garbage}, {gone, orphan}, {st.guitar, empty}, {st.vocals, good}};
    // One bad file does not stop the rest: the good file comes last and still gets its clip, so
    // one id comes back for five files.
    const auto ids = commit_recording(st.engine, 0, files, false, 0);
    EXPECT_EQ(ids.size(), 1u);

    std::vector<std::string> notices;
    for (const auto& r : log.records) notices.push_back(r.message);
    // Notices come in the order of the files. The empty file gives none, although it makes no clip
    // either.
    ASSERT_EQ(notices.size(), 3u);
    // Only the path in front is pinned for these two; the reason after it is left open.
    EXPECT_TRUE(notices[0].starts_with(missing.string() + ": "));
    EXPECT_TRUE(notices[1].starts_with(garbage.string() + ": "));
    EXPECT_EQ(notices[2], orphan.string() + ": the track it was recorded for no longer exists");
    // The orphan's recording stays on disk, but adds no source to the session.
    EXPECT_TRUE(std::filesystem::exists(orphan));
    // The empty file's source is kept, without a clip.
    EXPECT_EQ(st.engine.session()->sources.size(), 2u);
    EXPECT_TRUE(st.track(st.guitar).active()->clips.empty());
}

TEST(RecordingCommit, audio_too_long_to_convert_is_a_notice_not_a_crash) {
    // 1000 frames at 1 kHz would be 300 million frames at 300 MHz, more than
    // the converter makes.
    Engine engine(new_session("Fast", 300'000'000));
    const auto track = engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Mic");
    test::TempFolder folder;
    const auto path = folder / "slow.wav";
    test::write_wav(path, test::saw(1000, 1000));
    const SessionSnapshot before = engine.session();
    test::CapturingLog log;
    const RecordedFile files[] = {{track, path}};
    EXPECT_TRUE(commit_recording(engine, 0, files, false, 0).empty());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_TRUE(log.records[0].message.starts_with(path.string() + ": "));
    // Unlike the empty file above, this one leaves no source behind: the session equals the
    // snapshot and no step is pushed.
    EXPECT_TRUE(*engine.session() == *before);
    EXPECT_TRUE(engine.undo_stack().empty());
}

TEST(RecordingCommit, nothing_committed_pushes_no_undo_step) {
    Studio st;
    const RecordedFile files[] = {{st.vocals, st.folder / "nothing.wav"}};
    test::CapturingLog log;
    // Failure shows as an empty list of ids, not as an error to the caller.
    EXPECT_TRUE(commit_recording(st.engine, 0, files, false, 0).empty());
    EXPECT_TRUE(st.engine.undo_stack().empty());
}

// Where a take was captured decides where it lies; what would lie before
// the session's start is left out, and loop passes start where the file
// reaches the loop start.
TEST(RecordingCommit, takes_lie_where_their_first_frame_was_captured) {
    struct Case {
        const char* what;
        std::int64_t first_at;
        bool loop;
        std::vector<std::pair<std::int64_t, std::int64_t>> clips;  // (start, offset)
    };
    // A capture position overrides the 1 s start passed to the commit. At -300, the 300 frames
    // before zero are skipped, giving start 0 and offset 300. Captured 512 frames early, the
    // loop's first pass begins at offset 512. Captured 512 late, the first pass starts late and is
    // 512 frames shorter, so the second begins at offset 4 s - 512.
    const Case cases[] = {
        {"placed", 2 * second + 77, false, {{2 * second + 77, 0}}},
        {"before the start", -300, false, {{0, 300}}},
        {"loop, captured early", 1 * second - 512, true, {{1 * second, 512}, {1 * second, 512 + 4 * second}}},
        {"loop, captured late", 1 * second + 512, true, {{1 * second + 512, 0}, {1 * second, 4 * second - 512}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Studio st;
        // 8.25 s: the tail of a loop of 4 s is too short for a third pass.
        const RecordedFile files[] = {{st.vocals, st.record("t.wav", 8 * second + second / 4), c.first_at}};
        const auto ids = commit_recording(st.engine, 1 * second, files, c.loop, 4 * second);
        ASSERT_EQ(ids.size(), c.clips.size());
        // Loop passes lie one a playlist.
        const auto& playlists = st.track(st.vocals).playlists;
        // Holds for the cases without a loop as well, where one clip lies on the track's one
        // playlist.
        ASSERT_EQ(playlists.size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(playlists[i].clips.size(), 1u);
            const model::Clip& clip = playlists[i].clips[0];
            EXPECT_EQ(clip.id, ids[i]);
            EXPECT_EQ(clip.start, c.clips[i].first);
            EXPECT_EQ(std::get<model::AudioContent>(clip.content).offset, c.clips[i].second);
        }
    }
}

// A punch over 3 s to 6 s of an earlier take: once the new take is trimmed
// to the punch, the earlier one resumes exactly at 6 s, however far the
// recording ran past it; a take that stops short leaves the earlier one
// from where it stops, never a gap.
TEST(RecordingCommit, a_punch_replaces_only_its_range) {
    // Session positions, not lengths: one take runs 896 frames past the punch's end, the other
    // stops 128 frames before it.
    for (const std::int64_t take_end : {6 * second + 896, 6 * second - 128}) {
        SCOPED_TRACE(take_end);
        Studio st;
        const RecordedFile earlier[] = {{st.vocals, st.record("earlier.wav", 10 * second)}};
        ASSERT_EQ(commit_recording(st.engine, 0, earlier, false, 0).size(), 1u);
        const std::int64_t first_at = 2 * second + 11;
        // The take begins before the punch, at 2 s + 11, and its length is chosen so that it ends
        // exactly at `take_end`.
        RecordedFile punched{st.vocals, st.record("punch.wav", take_end - first_at), first_at};
        // A commit replaces what lies under the whole clip. Without this range, the earlier take
        // would be cut from 2 s + 11 on, and the trim below would then leave a gap up to 3 s.
        punched.punch = model::Range{3 * second, 6 * second};
        const auto ids = commit_recording(st.engine, 2 * second, std::span(&punched, 1), false, 0);
        ASSERT_EQ(ids.size(), 1u);
        auto trimmed = st.engine.run_command(
            "edit.trim_to_fill_selection", Json{{"clips", ids}, {"start", 3 * second}, {"end", 6 * second}});
        ASSERT_TRUE(trimmed.has_value()) << trimmed.error().message();
        const auto& clips = st.track(st.vocals).active()->clips;
        ASSERT_EQ(clips.size(), 3u);
        // Where the earlier take must resume: 6 s for the long take, 128 frames sooner for the
        // short one.
        const std::int64_t out = std::min(take_end, 6 * second);
        EXPECT_EQ(clips[0].start, 0);
        EXPECT_EQ(clips[0].end(), 3 * second);
        EXPECT_EQ(clips[1].id, ids[0]);
        EXPECT_EQ(clips[1].start, 3 * second);
        EXPECT_EQ(clips[1].end(), out);
        // Trimming moves the start within the file, keeping each frame where it was captured:
        // 144000 - 96011 = 47989.
        EXPECT_EQ(std::get<model::AudioContent>(clips[1].content).offset, 3 * second - first_at);
        EXPECT_EQ(clips[2].start, out);
        // The earlier take was committed at 0, so its offset equals its position in the session.
        EXPECT_EQ(std::get<model::AudioContent>(clips[2].content).offset, out);
        EXPECT_EQ(clips[2].end(), 10 * second);
    }
}

// A take begun from stop holds nothing from before the transport started
// there: what its input had captured earlier (a backlog handed on when the
// input opened) stays in the file, out of the clip, and leaves what lay
// before the start alone.
TEST(RecordingCommit, a_take_from_stop_begins_where_the_transport_started) {
    Studio st;
    const RecordedFile earlier[] = {{st.vocals, st.record("earlier.wav", 4 * second)}};
    ASSERT_EQ(commit_recording(st.engine, 0, earlier, false, 0).size(), 1u);
    // The first frame was captured 700 frames before the start at 2 s, so this 2 s file ends at 4
    // s - 700.
    RecordedFile take{st.vocals, st.record("take.wav", 2 * second), 2 * second - 700};
    // By its capture position alone the clip would begin at 2 s - 700 and cut into the earlier
    // take there. This limit holds its start at 2 s.
    take.not_before = 2 * second;
    ASSERT_EQ(commit_recording(st.engine, 2 * second, std::span(&take, 1), false, 0).size(), 1u);
    const auto& clips = st.track(st.vocals).active()->clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].start, 0);
    EXPECT_EQ(clips[0].end(), 2 * second);
    EXPECT_EQ(clips[1].start, 2 * second);
    // The frames from before the start are skipped by the offset, not by moving the audio, so the
    // end stays at 4 s - 700.
    EXPECT_EQ(std::get<model::AudioContent>(clips[1].content).offset, 700);
    EXPECT_EQ(clips[1].end(), 4 * second - 700);
    // The new take ends 700 frames short of the earlier one, whose tail comes back for just those
    // frames.
    EXPECT_EQ(clips[2].start, 4 * second - 700);
    EXPECT_EQ(clips[2].end(), 4 * second);
}

}  // namespace
}  // namespace wavelark::engine
