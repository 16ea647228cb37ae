// The video commands through the dispatcher: the offline flag, moving a
// Video track's picture start, and the movie list.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

// Runs the video commands on small sessions built in memory and compares the JSON reply, the
// resulting session and what the undo stack and history recorded. Fixtures come from
// `video_session`; an Engine then takes the session over, and a snapshot kept from before the
// command is compared with the one after it. An unchanged snapshot means the command did not take
// the session for change, a stricter check than equal contents. `range_limit` is 2^40, the highest
// clip start the offset cases expect.
constexpr std::int64_t range_limit = std::int64_t{1} << 40;

// The id comes from the session that will hold the clip, so clips must be made before that session
// is moved into an engine. `movie` is the id the movie list counts clips by, which is why the list
// test passes 1, 1 and 2.
model::Clip video_clip(model::Session& s, std::int64_t start, std::uint64_t movie = 1) {
    return model::Clip::make(s.alloc_id(), "movie", start, 48000, model::VideoContent{movie, 0});
}

// Goes onto the Video track on purpose: such a clip does not count as the start of the picture,
// yet it moves with the playlist and can limit how far the shift goes.
model::Clip audio_clip(model::Session& s, std::int64_t start) {
    return model::Clip::make(s.alloc_id(), "sound", start, 48000, model::AudioContent{7, 0});
}

// Keeps the track ids next to the session because they are still needed once the session has been
// moved into an engine. The ids stay 0 for a fixture that is built by hand, such as `no_video`.
struct Built {
    model::Session session;
    std::uint64_t video = 0;
    std::uint64_t audio = 0;
};

// An audio track "Bass", then a Video track "Picture" whose active playlist
// holds the given clips (made by `fill`).
template <class Fill>
Built video_session(Fill fill) {
    // Bass is added first, so it sits at index 0 of the tracks; the offset test relies on that
    // when it checks that handle 0 is still shared.
    Built b{new_session("Video", 48000)};
    b.audio = b.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Bass");
    b.video = b.session.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), "Picture");
    // `fill` gets the session itself because each clip needs an id from it. The reference to the
    // clip list is taken only afterwards, so nothing `fill` does to the session can leave it
    // stale.
    std::vector<model::Clip> clips = fill(b.session);
    auto& list = b.session.track_mut(b.video)->active()->clips;
    for (model::Clip& clip : clips) list.push_back(std::move(clip));
    // Callers may return clips in any order. Video at 48000 followed by audio at 10000 is stored
    // as 10000, 48000, and the expected starts are written in that playlist order.
    b.session.track_mut(b.video)->active()->sort_clips();
    return b;
}

// Returns the starts in stored order without sorting, so a playlist left in the wrong order fails
// too. The track must exist and have an active playlist, since both are dereferenced directly.
std::vector<std::int64_t> starts_on(const Engine& engine, std::uint64_t track) {
    std::vector<std::int64_t> out;
    for (const model::Clip& clip : engine.session()->track_by_id(track)->active()->clips) out.push_back(clip.start);
    return out;
}

// The wanted shift is `at` minus the start of the first video clip. It is cut back so that no clip
// on the track leaves 0 to 2^40, then added to each clip. With video at 0, audio at 2^40 - 100 and
// `at` 1000, the wanted 1000 becomes 100.
TEST(VideoCommandsTest, offset_moves_the_whole_playlist_by_one_shift) {
    // `moved_by` and `start` are what the reply must say after limiting, not what was asked for:
    // `at` -100 over a clip at 48000 answers -48000 and 0.
    struct Case {
        const char* label;
        std::vector<std::int64_t> video_starts;
        std::vector<std::int64_t> audio_starts;  // audio clips on the Video track
        Json args;
        std::int64_t moved_by;
        std::int64_t start;
        std::vector<std::int64_t> after;  // every clip start, in playlist order
    };
    // Two seconds become 96000 because the session runs at 48000 samples per second. The last row
    // finds the track "Picture" by the text "picture", so letter case does not count in names.
    const Case cases[] = {
        {"96000 over a clip at 48000", {48000, 200000}, {}, Json{{"at", 96000}}, 48000, 96000, {96000, 248000}},
        {"a negative at starts the picture at 0", {48000}, {}, Json{{"at", -100}}, -48000, 0, {0}},
        {"by seconds", {0}, {}, Json{{"at", {{"seconds", 2}}}}, 96000, 96000, {96000}},
        {"an audio clip on the track moves by the same shift", {48000}, {100000}, Json{{"at", 50000}}, 2000, 50000,
         {50000, 102000}},
        // The audio clip cannot go below 0, so the shift stops there and the
        // two clips keep their distance.
        {"an audio clip before the video clip limits the shift", {48000}, {10000}, Json{{"at", 0}}, -10000, 38000,
         {0, 38000}},
        {"no clip passes 2^40", {0}, {range_limit - 100}, Json{{"at", 1000}}, 100, 100, {100, range_limit}},
        {"the first Video track by name", {1000}, {}, Json{{"track", "picture"}, {"at", 3000}}, 2000, 3000, {3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Built b = video_session([&](model::Session& s) {
            std::vector<model::Clip> clips;
            for (std::int64_t start : c.video_starts) clips.push_back(video_clip(s, start));
            for (std::int64_t start : c.audio_starts) clips.push_back(audio_clip(s, start));
            return clips;
        });
        // The session is moved out here; from now on only the ids in `b` may be used.
        Engine engine(std::move(b.session));
        const SessionSnapshot before = engine.session();

        const CommandResult result = engine.run_command("video.offset", c.args);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, (Json{{"moved_by", c.moved_by}, {"start", c.start}, {"track", b.video}}));
        EXPECT_EQ(starts_on(engine, b.video), c.after);
        // Must stop the case when it fails, because `back()` on an empty stack is undefined. One
        // command has to give exactly one undo step, however many clips it moved.
        ASSERT_EQ(engine.undo_stack().size(), 1u);
        EXPECT_EQ(engine.undo_stack().back().title, "Set Video Start");
        // Only the Video track was taken for change.
        EXPECT_TRUE(engine.session()->tracks.handle(0).same(before->tracks.handle(0)));

        ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
        // Undo brings back the snapshot that was current before the command, not a rebuilt one
        // that merely looks the same.
        EXPECT_EQ(engine.session(), before);
        EXPECT_EQ(*engine.session(), *before);
    }
}

// A shift of 0 still succeeds and reports the start, but it must not replace the snapshot or leave
// an undo step that would undo nothing.
TEST(VideoCommandsTest, offset_to_where_the_picture_already_starts_changes_nothing) {
    Built b = video_session([](model::Session& s) { return std::vector{video_clip(s, 4800)}; });
    Engine engine(std::move(b.session));
    const SessionSnapshot before = engine.session();
    const CommandResult result = engine.run_command("video.offset", Json{{"at", 4800}});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Json{{"moved_by", 0}, {"start", 4800}, {"track", b.video}}));
    EXPECT_EQ(engine.session(), before);
    EXPECT_TRUE(engine.undo_stack().empty());
}

// A refused command leaves no trace: same snapshot, no undo step, no history entry. The full
// message is compared, including the prefix that names the command.
TEST(VideoCommandsTest, offset_errors_leave_the_session_alone) {
    Built with_video = video_session([](model::Session& s) { return std::vector{video_clip(s, 48000)}; });
    Built no_clips = video_session([](model::Session& s) { return std::vector{audio_clip(s, 0)}; });
    Built bad_playlist = video_session([](model::Session& s) { return std::vector{video_clip(s, 0)}; });
    // Index 5 names no playlist of this track, which leads to the "no playlist" answer. It is set
    // only after the clips are in, because `video_session` itself needs a working active playlist.
    bad_playlist.session.track_mut(bad_playlist.video)->active_playlist = 5;
    Built no_video{new_session("Plain", 48000)};
    no_video.session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Bass");

    struct Case {
        // A pointer lets several cases share one fixture; the fixtures must outlive the table.
        const Built* built;
        Json args;
        const char* error;
    };
    // An unknown id and a track of the wrong kind give different errors, so 999 and "Bass" are
    // separate rows. A Video track that holds only an audio clip counts as having no clips, since
    // there is no picture start to move.
    const Case cases[] = {
        {&with_video, Json::object(), "bad parameters for `video.offset`: `at` required"},
        {&with_video, Json{{"track", "Picture"}}, "bad parameters for `video.offset`: `at` required"},
        {&with_video, Json{{"at", "whenever"}}, "bad parameters for `video.offset`: cannot parse position `whenever`"},
        {&with_video, Json{{"at", 0}, {"track", 999}}, "bad parameters for `video.offset`: no track with id 999"},
        {&with_video, Json{{"at", 0}, {"track", "Bass"}}, "bad parameters for `video.offset`: `Bass` is not a Video track"},
        {&no_video, Json{{"at", 0}}, "bad parameters for `video.offset`: the session has no Video track"},
        {&bad_playlist, Json{{"at", 0}}, "bad parameters for `video.offset`: the track has no playlist"},
        {&no_clips, Json{{"at", 0}}, "bad parameters for `video.offset`: the Video track has no clips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The session is copied here, not moved, so the next case that uses the same fixture
        // starts from the untouched state.
        Engine engine(c.built->session);
        const SessionSnapshot before = engine.session();
        const CommandResult result = engine.run_command("video.offset", c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(engine.session(), before);
        EXPECT_TRUE(engine.undo_stack().empty());
        EXPECT_TRUE(engine.history.empty());
    }
}

// The steps share one engine and each starts from the state the previous one left, so their order
// matters. The session stores the opposite of the reply: the flag "video.offline" is present when
// `online` is false, and a new session without it is online.
TEST(VideoCommandsTest, online_toggles_sets_and_is_saved_without_an_undo_step) {
    Engine engine(new_session("Video", 48000));
    struct Step {
        // `takes_session` tells whether the step really changes the flag. Only then do the
        // revision and the snapshot move on.
        Json args;
        bool online;
        bool takes_session;
    };
    // Traced from online: omitting the value flips to offline and back, `true` changes nothing,
    // the first `false` goes offline and the second changes nothing. The last two values are not
    // bools and act like an omitted one: "on" flips offline to online, and 1 flips it back to
    // offline.
    const Step steps[] = {
        {Json::object(), false, true},
        {Json::object(), true, true},
        {Json{{"value", true}}, true, false},
        {Json{{"value", false}}, false, true},
        {Json{{"value", false}}, false, false},
        {Json{{"value", "on"}}, true, true},
        {Json{{"value", 1}}, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.dump());
        const SessionSnapshot before = engine.session();
        const std::uint64_t revision = engine.revision();
        const CommandResult result = engine.run_command("video.online", step.args);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, (Json{{"value", step.online}}));
        EXPECT_EQ(engine.session()->edit.has_flag("video.offline"), !step.online);
        EXPECT_EQ(engine.revision() > revision, step.takes_session);
        EXPECT_EQ(engine.session() == before, !step.takes_session);
    }
    EXPECT_TRUE(engine.undo_stack().empty());
    // Every step is recorded, also the two that changed nothing, while the undo stack stays empty
    // throughout.
    EXPECT_EQ(engine.history.size(), std::size(steps));

    // Offline now: the flag travels with the session file.
    auto document = engine.session()->to_json_pretty();
    ASSERT_TRUE(document);
    auto loaded = model::Session::from_json(*document);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->edit.has_flag("video.offline"));
    const CommandResult listed = Engine(std::move(*loaded)).run_command("video.list", Json::object());
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["online"], false);
}

TEST(VideoCommandsTest, list_reads_the_movies_and_which_files_are_there) {
    {
        // With no movies and no offline flag the reply is still complete: online is true and the
        // list is empty, not missing. Listing leaves no history entry because it only reads.
        Engine engine(new_session("Video", 48000));
        const CommandResult result = engine.run_command("video.list", Json::object());
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, Json::parse(R"({"online": true, "videos": []})"));
        EXPECT_TRUE(engine.history.empty());
    }
    const fs::path folder = fs::path(::testing::TempDir()) / "video_commands_list";
    // Accepts a folder that already exists, so one left by an earlier run does no harm.
    fs::create_directories(folder);
    const fs::path movie = folder / "found.mov";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // command looks for it. Its text does not matter: the list reports whether the file is there
    // and does not read the codec from it.
    std::ofstream(movie) << "not really a movie";

    Built b = video_session([](model::Session& s) {
        return std::vector{video_clip(s, 0, 1), video_clip(s, 96000, 1), video_clip(s, 200000, 2)};
    });
    // One path for each answer: a real file, a missing file and a folder. Movie ids start at 1,
    // hence `paths[id - 1]` below.
    const std::string paths[] = {movie.string(), (folder / "missing.mov").string(), folder.string()};
    for (std::uint64_t id = 1; id <= 3; ++id) {
        model::VideoSource video;
        video.id = id;
        video.name = "m" + std::to_string(id);
        video.path = paths[id - 1];
        video.width = 1920;
        video.height = 1080;
        video.frame_rate = 25.0;
        video.duration = 12.5;
        video.codec = "h264";
        b.session.videos.push_back(video);
    }
    Engine engine(std::move(b.session));
    const std::uint64_t revision = engine.revision();
    const CommandResult result = engine.run_command("video.list", Json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["online"], true);
    const Json& rows = (*result)["videos"];
    ASSERT_EQ(rows.size(), 3u);
    // The whole row is compared, so an extra or a missing key fails as well. The later rows check
    // only the values that differ.
    EXPECT_EQ(rows[0], (Json{{"clips", 2}, {"codec", "h264"}, {"duration", 12.5}, {"file_found", true},
                             {"frame_rate", 25.0}, {"height", 1080}, {"id", 1}, {"name", "m1"},
                             {"path", paths[0]}, {"width", 1920}}));
    EXPECT_EQ(rows[1]["clips"], 1);
    EXPECT_EQ(rows[1]["file_found"], false);
    // A folder is not a movie file.
    EXPECT_EQ(rows[2]["clips"], 0);
    EXPECT_EQ(rows[2]["file_found"], false);
    EXPECT_EQ(engine.revision(), revision);
    fs::remove_all(folder);
}

TEST(VideoCommandsTest, rows_carry_their_titles_menus_and_flags) {
    const CommandSpec* online = find_command("video.online");
    const CommandSpec* offset = find_command("video.offset");
    const CommandSpec* list = find_command("video.list");
    // Stops here if a name is not found, because the pointers are dereferenced and compared by
    // position below.
    ASSERT_TRUE(online && offset && list);
    // The three rows must be neighbours in one table, in the order online, offset, list; pointer
    // arithmetic only makes sense within one array.
    EXPECT_EQ(offset, online + 1);
    EXPECT_EQ(list, online + 2);
    EXPECT_EQ(online->title, "Video Track Online");
    EXPECT_EQ(online->menu, "Options");
    EXPECT_EQ(online->args,
              "{value?: bool} (toggles when omitted) — when offline the Video window and the Video track stop "
              "decoding pictures");
    // Recorded in the history but without an undo step, the same pair of rules that the online
    // test sees at run time.
    EXPECT_TRUE(online->journal && !online->undoable);
    EXPECT_EQ(offset->title, "Set Video Start");
    EXPECT_EQ(offset->args,
              "{track?: video track (default: the first), at: position} — moves the track's video clips so the "
              "picture starts at `at` (e.g. '01:00:00:00')");
    EXPECT_TRUE(offset->journal && offset->undoable);
    EXPECT_EQ(list->title, "Movies");
    EXPECT_EQ(list->args, "{} — movies used by Video tracks (path, size, rate, codec, online file)");
    EXPECT_FALSE(list->journal || list->undoable);
    for (const CommandSpec* row : {online, offset, list}) {
        EXPECT_EQ(row->check, &always_available) << row->name;
        EXPECT_FALSE(row->view_only) << row->name;
        EXPECT_FALSE(row->has_shortcut()) << row->name;
    }
    EXPECT_TRUE(offset->menu.empty() && list->menu.empty());
}

}  // namespace
}  // namespace wavelark::engine
