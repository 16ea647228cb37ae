#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"

namespace wavelark::desktop_ui::test {

namespace {

model::Session session_with_clips(std::initializer_list<std::pair<std::int64_t, std::int64_t>> clips) {
    model::Session s = session_with_tracks(1);
    std::uint64_t id = 100;
    for (const auto& [start, length] : clips)
        s.tracks.mut(0).active()->clips.push_back(model::Clip::make(++id, "c", start, length, model::AudioContent{1, 0}));
    return s;
}

}  // namespace

// A frame's facts answer for the session the engine holds now: a command,
// its undo and a new session each change what they say.
TEST(SessionFacts, TheFramesFollowTheEngine) {
    auto app = make_app(session_with_clips({{0, 1000}, {2000, 500}}));
    EXPECT_EQ(content_end(frame_context(*app)), 2500);
    const std::uint64_t last = app->engine.session()->tracks[0].active()->clips.back().id;
    ASSERT_TRUE(app->engine.run_command("edit.move_clips", Json{{"clips", {last}}, {"by", 7000}}));
    EXPECT_EQ(content_end(frame_context(*app)), 9500);
    ASSERT_TRUE(app->engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(content_end(frame_context(*app)), 2500);
    app->engine.replace_session(session_with_clips({{0, 40}}));
    EXPECT_EQ(content_end(frame_context(*app)), 40);
}

// The Files panel's rows are made again for a new revision or a new key
// (mark, filter, open files, language), and never at revision 0.
TEST(SessionFacts, FilesRowsAreMadeOncePerRevisionAndKey) {
    SessionFacts facts;
    int made = 0;
    const auto build = [&] {
        ++made;
        return std::vector<FilesPanelRow>{{"row " + std::to_string(made), {}, {}, 0, false, FilesPanelRow::Kind::Session, {}}};
    };
    const std::vector<std::uint64_t> none, one{5};
    const std::optional<Language> before = thread_language();
    set_thread_language(Language::English);
    EXPECT_EQ(facts.files_rows(3, {false, "", none}, build).front().name, "row 1");
    EXPECT_EQ(facts.files_rows(3, {false, "", none}, build).front().name, "row 1");
    (void)facts.files_rows(3, {true, "", none}, build);
    (void)facts.files_rows(3, {true, "kick", none}, build);
    (void)facts.files_rows(3, {true, "kick", one}, build);
    EXPECT_EQ(made, 4);
    (void)facts.files_rows(3, {true, "kick", one}, build);
    EXPECT_EQ(made, 4);
    set_thread_language(Language::Thai);
    (void)facts.files_rows(3, {true, "kick", one}, build);
    set_thread_language(Language::English);
    (void)facts.files_rows(4, {true, "kick", one}, build);
    EXPECT_EQ(made, 6);
    // Another fact asked at a new revision forgets the rows too.
    const model::Session s = session_with_clips({{0, 10}});
    EXPECT_EQ(facts.content_end(s, 5), 10);
    (void)facts.files_rows(5, {true, "kick", one}, build);
    EXPECT_EQ(made, 7);
    (void)facts.files_rows(0, {true, "kick", one}, build);
    (void)facts.files_rows(0, {true, "kick", one}, build);
    EXPECT_EQ(made, 9);
    set_thread_language(before);
}

// The first clip a row draws from: every clip before it ends at or before the
// position, whatever the clips' lengths, with or without facts.
TEST(SessionFacts, FirstClipReachingSkipsOnlyClipsThatEndBefore) {
    auto app = make_app(session_with_clips({{0, 100}, {10, 490}, {20, 10}, {600, 100}, {650, 10}, {900, 1}}));
    const model::Track& track = app->engine.session()->tracks[0];
    const auto& clips = track.active()->clips;
    for (const std::int64_t at : {-5, 0, 29, 30, 99, 100, 499, 500, 501, 650, 699, 700, 900, 901, 5000}) {
        const FrameContext frame = frame_context(*app);
        const std::size_t first = first_clip_reaching(frame, track, at);
        ASSERT_LE(first, clips.size());
        for (std::size_t i = 0; i < first; ++i) EXPECT_LE(clips[i].end(), at) << at << " clip " << i;
        // And none is kept that need not be: the first kept clip reaches past `at`.
        if (first < clips.size()) EXPECT_GT(clips[first].end(), at) << at;
        FrameContext bare = frame;
        bare.facts = nullptr;
        EXPECT_EQ(first_clip_reaching(bare, track, at), 0u);
    }
    EXPECT_EQ(first_clip_reaching(frame_context(*app), track, 500), 3u);
    EXPECT_EQ(first_clip_reaching(frame_context(*app), track, 5000), clips.size());
}

}  // namespace wavelark::desktop_ui::test
