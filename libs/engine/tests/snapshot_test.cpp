// Snapshots share what a command did not change: the undo step and the new
// session hold the same untouched parts, and taking a part for change never
// reaches a snapshot that someone else holds.

#include <functional>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "test_rows.hpp"

namespace wavelark::engine {
namespace {

using model::Session;

// Sets one track's volume: the smallest command that changes one track.
CommandResult set_gain(Engine& engine, const Json& args, const CommandSpec&) {
    // The cast to the unsigned id type wraps a negative argument: -1 becomes the largest 64-bit
    // value, so it goes to the lookup as an id like any other.
    const auto id = static_cast<std::uint64_t>(arg_i64_or(args, "track", 0));
    model::Track* track = engine.session_mut().track_mut(id);
    // An id with no track ends here as a failed command, before the write below can use the null
    // pointer.
    if (!track) return std::unexpected(CommandError::failed("no such track"));
    track->mixer.volume_db = static_cast<float>(arg_f64_or(args, "db", 0.0));
    return Json::object();
}

constexpr CommandSpec gain_rows[] = {
    {.name = "test.gain", .title = "Set Volume", .args = "{track, db}", .handler = &set_gain, .journal = true,
     .undoable = true},
};

// Eight tracks of twenty clips with a lane each, two sources, two markers,
// a MIDI original and edit values, so that every shared part is present.
Session busy_session() {
    // Each call has to build an equal session with the same ids, because tests compare a held
    // session with a fresh one from here. A random or time-based value would break them.
    Session s = new_session("Busy", 48000);
    for (int t = 0; t < 8; ++t) {
        const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        model::Track& track = *s.track_mut(id);
        for (int c = 0; c < 20; ++c)
            track.active()->clips.push_back(
                model::Clip::make(s.alloc_id(), "c", c * 1000LL, 900, model::AudioContent{1, 0}));
        // Tracks get a volume lane and no mute lane, which is why the "new lane" case below can
        // add one.
        track.automation_lane_mut(model::AutoParam::volume()).set_point(0, -3.0f);
    }
    for (const char* path : {"Audio Files/a.wav", "Audio Files/b.wav"}) {
        model::Source source;
        source.id = s.alloc_id();
        source.path = path;
        s.sources.push_back(std::move(source));
    }
    s.add_marker("Verse", model::MarkerKind::Marker, 100, 100);
    s.add_marker("Chorus", model::MarkerKind::Marker, 900, 900);
    // The const view reads the clip id without taking track 0 for change; a plain index on a
    // mutable session may hand out a writable track.
    s.midi_originals[std::as_const(s.tracks)[0].active()->clips[0].id] = model::Sequence{};
    s.edit.values["click.volume_db"] = -6.0;
    return s;
}

std::uint64_t session_track_id(const Session& s, std::size_t i) { return s.tracks[i].id; }

Json gain(std::uint64_t track, double db) { return Json{{"track", track}, {"db", db}}; }

TEST(Snapshots, one_track_gain_change_shares_every_other_part_with_its_undo_step) {
    Engine engine{busy_session(), gain_rows};
    const SessionSnapshot before = engine.session();
    const std::size_t changed = 3;
    ASSERT_TRUE(engine.run_command("test.gain", gain(session_track_id(*before, changed), -4.5)));

    const SessionSnapshot after = engine.session();
    ASSERT_NE(after, before);
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    ASSERT_EQ(engine.undo_stack().back().snapshot, before);
    ASSERT_EQ(after->tracks.size(), before->tracks.size());
    // The expected result flips at the changed track: i = 2 must still share its handle, i = 3
    // must not. This catches both a command that copies too much and one that writes into the
    // shared track.
    for (std::size_t i = 0; i < after->tracks.size(); ++i)
        EXPECT_EQ(after->tracks.handle(i).same(before->tracks.handle(i)), i != changed) << "track " << i;
    // Inside the changed track, only its own record was copied.
    const model::Track& now = after->tracks[changed];
    const model::Track& then = before->tracks[changed];
    EXPECT_TRUE(now.playlists[0].clips.handle().same(then.playlists[0].clips.handle()));
    EXPECT_TRUE(now.automation.handle().same(then.automation.handle()));
    EXPECT_EQ(now.mixer.volume_db, -4.5f);
    // The builder leaves the mixer alone, so 0.0 is the volume of a new track. Finding it here
    // shows that the write went to the copy.
    EXPECT_EQ(then.mixer.volume_db, 0.0f);
    EXPECT_TRUE(after->sources.handle().same(before->sources.handle()));
    EXPECT_TRUE(after->markers.handle().same(before->markers.handle()));
    EXPECT_TRUE(after->midi_originals.handle().same(before->midi_originals.handle()));
    EXPECT_TRUE(after->edit.values.handle().same(before->edit.values.handle()));
    EXPECT_TRUE(after->edit.flags.handle().same(before->edit.flags.handle()));
    EXPECT_TRUE(engine.has_unsaved_changes());

    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(engine.session(), before);
    // The check above compares the snapshot handles, this one the contents. A session built from
    // scratch shares no storage with the engine, so a stray write into the held one would show.
    EXPECT_EQ(*engine.session(), busy_session());
    EXPECT_FALSE(engine.has_unsaved_changes());
    ASSERT_TRUE(engine.run_command("edit.redo", Json::object()));
    // Redo has to bring back the very snapshot the command produced, not an equal session made by
    // running the command again.
    EXPECT_EQ(engine.session(), after);
    EXPECT_EQ(engine.session()->tracks[changed].mixer.volume_db, -4.5f);
}

TEST(Snapshots, taking_a_part_for_change_never_changes_a_held_snapshot) {
    // A way of writing to a session, with the name that is shown when its checks fail. Each one
    // runs on its own engine, so no case sees the changes of another.
    struct Case {
        const char* name;
        std::function<void(Session&)> change;
    };
    // A case must alter something that the JSON text shows, or the inequality check in the loop
    // fails. Setting "click.volume_db" to 0.0 works because the builder stores -6.0. Indexes must
    // fit the built session: tracks 0 to 7, clips 0 to 19, markers and sources 0 to 1.
    const Case cases[] = {
        {"track by id", [](Session& s) { s.track_mut(session_track_id(s, 1))->name = "Renamed"; }},
        {"track by index", [](Session& s) { s.tracks.mut(0).mixer.mute = true; }},
        {"track by plain index", [](Session& s) { s.tracks[2].hidden = true; }},
        {"track list order", [](Session& s) { std::swap(s.tracks.handles()[0], s.tracks.handles()[1]); }},
        {"track removed", [](Session& s) { s.tracks.erase(s.tracks.begin() + 4); }},
        {"clip", [](Session& s) {
             // The id is read through a const view so that find_clip_mut is what takes the track
             // for change. A plain index here would do so first and hide a fault in the lookup.
             const auto clip = std::as_const(s.tracks)[5].active()->clips[7].id;
             s.find_clip_mut(clip)->clip->gain_db = 6.0f;
         }},
        {"clip list", [](Session& s) {
             s.track_mut(session_track_id(s, 6))->active()->clips.push_back(
                 model::Clip::make(s.alloc_id(), "new", 50000, 10, model::AudioContent{1, 0}));
         }},
        {"lane", [](Session& s) {
             s.track_mut(session_track_id(s, 7))->automation_lane_mut(model::AutoParam::volume()).set_point(500, 2.0f);
         }},
        {"new lane", [](Session& s) { s.tracks.mut(7).automation_lane_mut(model::AutoParam::mute()); }},
        {"marker", [](Session& s) { s.markers.mut()[1].name = "Bridge"; }},
        {"marker added", [](Session& s) { s.add_marker("Outro", model::MarkerKind::Marker, 50, 50); }},
        {"source", [](Session& s) { s.sources.mut()[0].path = "elsewhere.wav"; }},
        {"source by plain index", [](Session& s) { s.sources[1].unsaved = true; }},
        {"MIDI original", [](Session& s) { s.midi_originals[12345] = model::Sequence{}; }},
        {"edit value", [](Session& s) { s.edit.values["click.volume_db"] = 0.0; }},
        {"edit flag", [](Session& s) { s.edit.flags.erase("view.clip.name"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine{busy_session()};
        const SessionSnapshot held = engine.session();  // an undo step or the player
        // The text is an independent copy made before the change, so a write that leaks into the
        // held session cannot alter it as well.
        const std::string text = *held->to_json_pretty();

        c.change(engine.session_mut());

        EXPECT_EQ(*held->to_json_pretty(), text);
        EXPECT_EQ(*held, busy_session());
        EXPECT_NE(*engine.session()->to_json_pretty(), text);
        EXPECT_TRUE(engine.has_unsaved_changes());
    }
}

TEST(Snapshots, reading_a_session_taken_for_change_copies_nothing) {
    Engine engine{busy_session()};
    const SessionSnapshot held = engine.session();
    // The reference is deliberately mutable: the reads below must leave the parts shared even
    // where overload resolution picks a non-const member.
    Session& s = engine.session_mut();
    std::size_t clips = 0;
    for (const model::Track& t : s.tracks) clips += t.active()->clips.size();
    // Eight tracks of twenty clips give 160.
    EXPECT_EQ(clips, 160u);
    EXPECT_TRUE(std::as_const(s).track_by_id(session_track_id(s, 2)));
    // The inner const view matters. A plain s.tracks[4] is a writable access and could make the
    // handle check for track 4 fail below.
    EXPECT_TRUE(std::as_const(s).find_clip(std::as_const(s.tracks)[4].active()->clips[3].id));
    EXPECT_EQ(s.sources.front().path, "Audio Files/a.wav");
    EXPECT_EQ(s.markers.size(), 2u);
    EXPECT_EQ(s.edit.values.at("click.volume_db"), -6.0);
    EXPECT_TRUE(s.edit.has_flag("view.clip.name"));
    // Handles are compared rather than values, since a needless copy would still hold equal
    // values.
    for (std::size_t i = 0; i < s.tracks.size(); ++i) EXPECT_TRUE(s.tracks.handle(i).same(held->tracks.handle(i)));
    EXPECT_TRUE(s.sources.handle().same(held->sources.handle()));
    EXPECT_TRUE(s.markers.handle().same(held->markers.handle()));
    EXPECT_TRUE(s.edit.values.handle().same(held->edit.values.handle()));
    EXPECT_TRUE(s.edit.flags.handle().same(held->edit.flags.handle()));
}

TEST(Snapshots, merged_gain_drag_at_the_undo_limit_stays_one_step) {
    Engine engine{busy_session(), gain_rows};
    const auto track = session_track_id(*engine.session(), 0);
    // Volumes run from 0.0 to about -19.9, one undo step each. The first command sets the volume
    // the track already has and must still add a step: with 199 steps, the drag would fit without
    // pushing the oldest one out.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(engine.run_command("test.gain", gain(track, -0.1 * i)));
    const SessionSnapshot before_drag = engine.session();
    // Held by value before the drag, because dropping the oldest step moves this one from index 1
    // to the front.
    const SessionSnapshot second_oldest = engine.undo_stack()[1].snapshot;
    // The shared "fader" key makes the ten moves a single step. With 200 steps present, that one
    // pushes out one old step; ten separate steps would push out ten.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(engine.run_command_merged("test.gain", gain(track, i), "fader"));
    ASSERT_EQ(engine.undo_stack().size(), 200u);
    EXPECT_EQ(engine.undo_stack().front().snapshot, second_oldest);
    // The merged step keeps the state from before the first move, so the single undo below goes
    // from 9 back to about -19.9.
    EXPECT_EQ(engine.undo_stack().back().snapshot, before_drag);
    // Every step shares the seven tracks that no command touched.
    for (const UndoEntry& step : engine.undo_stack())
        for (std::size_t i = 1; i < 8; ++i) ASSERT_TRUE(step.snapshot->tracks.handle(i).same(before_drag->tracks.handle(i)));
    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(engine.session(), before_drag);
}

TEST(Snapshots, a_nan_shared_by_both_sides_still_counts_as_a_change) {
    Session s = busy_session();
    // NaN compares unequal to itself, so a map holding it differs by value even from itself.
    s.edit.values["broken"] = std::numeric_limits<double>::quiet_NaN();
    Engine engine{std::move(s)};
    // The result is dropped on purpose: the session is taken for change, yet nothing in it is
    // written.
    engine.session_mut();
    // This confirms the setup: both sides hold the same storage, so a comparison that treats
    // shared storage as equal would miss the NaN and fail the next check.
    EXPECT_TRUE(engine.session()->edit.values.handle().same(engine.saved_session()->edit.values.handle()));
    EXPECT_TRUE(engine.has_unsaved_changes());
}

}  // namespace
}  // namespace wavelark::engine
