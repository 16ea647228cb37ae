/*
 * Exercises Session as the holder of tracks, markers, busses and per-clip settings, along with the
 * parsers and track helpers that go with it. Tests build a small session through calls such as
 * add_track, and some then write fields directly to set up a special state, such as a spent id
 * counter or an out-of-range playlist index. Expected ids and indices depend on the order of the
 * calls, because track ids come from the session's counter and new tracks and markers are placed
 * by rule, not simply appended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wavelark/model/session.hpp"

namespace wavelark::model {

namespace {

Clip audio_clip(std::uint64_t id, std::int64_t start, std::int64_t length) {
    return Clip::make(id, "c", start, length, AudioContent{1, 0});
}

}  // namespace

TEST(Session, default_has_one_output_five_flags_and_counter_at_one) {
    const Session s;
    EXPECT_EQ(s.next_id, 1u);
    ASSERT_EQ(s.outputs.size(), 1u);
    EXPECT_EQ(s.outputs[0].name, "Out 1-2");
    EXPECT_EQ(s.outputs[0].first_channel, 0);
    EXPECT_TRUE(s.tracks.empty());
    EXPECT_EQ(s.edit.flags, (std::set<std::string>{"view.clip.gain_line", "view.clip.name",
                                                   "view.clip.overlap_shadows",
                                                   "view.marker.ruler_lines", "waveform.peak"}));
    EXPECT_TRUE(s.edit.has_flag("waveform.peak"));
    // A flag matches by its whole name, so the leading part of one is not enough.
    EXPECT_FALSE(s.edit.has_flag("waveform"));
}

TEST(Session, alloc_id_skips_zero_and_never_repeats_one_in_use) {
    Session s;
    s.next_id = 0;
    EXPECT_EQ(s.alloc_id(), 1u);
    EXPECT_EQ(s.next_id, 2u);
    s.next_id = largest_valid_id;
    EXPECT_EQ(s.alloc_id(), largest_valid_id);
    // Spent: the lowest id nothing uses, never one beyond the limit.
    s.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    s.add_track(TrackKind::Audio, ChannelFormat::mono(), "B");
    // The 1 handed out earlier was never attached to anything, so it still counts as free and goes
    // to A. B then gets 2, which leaves 3 for the last call.
    EXPECT_EQ(s.tracks[0].id, 1u);
    EXPECT_EQ(s.tracks[1].id, 2u);
    s.next_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(s.alloc_id(), 3u);
}

TEST(Session, first_audio_track_takes_defaults) {
    Session s;
    // With no name given, the kind and a number supply one, and the first playlist takes the same
    // name.
    const auto id = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    ASSERT_EQ(s.tracks.size(), 1u);
    const Track& t = s.tracks[0];
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(t.name, "Audio 1");
    EXPECT_EQ(t.color, (Rgb{0x56, 0x84, 0xD6}));
    EXPECT_EQ(t.view, "waveform");
    EXPECT_EQ(t.height, TrackHeight::Medium);
    ASSERT_EQ(t.playlists.size(), 1u);
    EXPECT_EQ(t.playlists[0].name, "Audio 1");
    EXPECT_EQ(t.active_playlist, 0u);
    EXPECT_FALSE(t.ticks_timebase);
}

TEST(Session, new_tracks_stand_before_masters_and_cycle_the_palette) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    s.add_track(TrackKind::Master, ChannelFormat::stereo());
    s.add_track(TrackKind::Aux, ChannelFormat::stereo());
    s.add_track(TrackKind::Master, ChannelFormat::stereo());
    ASSERT_EQ(s.tracks.size(), 5u);
    EXPECT_EQ(s.tracks[1].name, "Audio 2");
    EXPECT_EQ(s.tracks[2].name, "Aux 1");
    // The Aux was added fourth but goes in ahead of Master 1, at index 2. It gets palette entry 2,
    // not 3, so the master used up no palette colour.
    EXPECT_EQ(s.tracks[2].color, TRACK_PALETTE[2]);
    EXPECT_EQ(s.tracks[3].name, "Master 1");
    EXPECT_EQ(s.tracks[4].name, "Master 2");
    EXPECT_EQ(s.tracks[4].color, MASTER_COLOR);
    EXPECT_EQ(s.tracks[4].mixer.input, Route::main());
}

TEST(Session, midi_track_is_mono_with_notes_view_and_ticks) {
    Session s;
    s.add_track(TrackKind::Midi, ChannelFormat::stereo());
    const Track& t = s.tracks[0];
    EXPECT_EQ(t.format, ChannelFormat::mono());
    EXPECT_EQ(t.view, "notes");
    EXPECT_TRUE(t.ticks_timebase);
}

TEST(Session, track_names) {
    Session s;
    // An empty name counts as taken, so it gets a number behind the separating space.
    EXPECT_EQ(s.unique_track_name(""), " 1");
    s.add_track(TrackKind::Audio, ChannelFormat::mono(), "drums");
    // Uniqueness goes by exact spelling while track_by_name ignores case: "Drums" is free beside
    // "drums", yet looking up "DRUMS" finds "drums".
    EXPECT_EQ(s.unique_track_name("Drums"), "Drums");
    EXPECT_EQ(s.unique_track_name("drums"), "drums 1");
    ASSERT_NE(s.track_by_name("DRUMS"), nullptr);
    EXPECT_EQ(s.track_by_name("DRUMS")->name, "drums");
    EXPECT_EQ(s.track_by_name("drum"), nullptr);
    s.add_track(TrackKind::Video, ChannelFormat::mono());
    s.add_track(TrackKind::Video, ChannelFormat::mono());
    // The first video track gets the bare word and numbering begins with the second, unlike audio,
    // where the first is already "Audio 1".
    EXPECT_EQ(s.tracks[1].name, "Video");
    EXPECT_EQ(s.tracks[2].name, "Video 1");
}

TEST(Session, markers_number_and_order) {
    Session s;
    // An end that lies before the start is raised to it: 100 becomes 500.
    const auto a = s.add_marker("a", MarkerKind::Marker, 500, 100);
    EXPECT_EQ(s.markers[0].end, 500);
    EXPECT_EQ(s.markers[0].number, 1u);
    EXPECT_EQ(s.markers[0].ruler, 1);
    s.markers[0].number = 7;
    s.add_marker("b", MarkerKind::Selection, 500, 600);
    s.markers[1].number = 3;
    s.add_marker("c", MarkerKind::None, 0, 0);
    ASSERT_EQ(s.markers.size(), 3u);
    EXPECT_EQ(s.markers[0].name, "c");
    // The next number is one above the highest in use, max(7, 3) + 1 = 8, and not the latest
    // marker's number plus one. Start 0 puts c in front, which moves the other two to indices 1
    // and 2.
    EXPECT_EQ(s.markers[0].number, 8u);
    EXPECT_EQ(s.markers[1].id, a);  // equal starts keep insertion order
    EXPECT_EQ(s.markers[2].name, "b");
}

TEST(Session, ensure_bus_folds_ascii_case_only) {
    Session s;
    const auto drums = s.ensure_bus("Drums", ChannelFormat::stereo());
    // A matching name returns the existing bus and ignores the format asked for, so the bus stays
    // stereo.
    EXPECT_EQ(s.ensure_bus("DRUMS", ChannelFormat::mono()), drums);
    EXPECT_EQ(s.busses.size(), 1u);
    EXPECT_EQ(s.busses[0].format, ChannelFormat::stereo());
    const auto small = s.ensure_bus("ü", ChannelFormat::stereo());
    EXPECT_NE(s.ensure_bus("Ü", ChannelFormat::stereo()), small);
    EXPECT_EQ(s.busses.size(), 3u);
}

TEST(Session, find_clip_and_content_end_use_active_playlists) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::mono());
    s.add_track(TrackKind::Audio, ChannelFormat::mono());
    // Goes in as playlist 1 while playlist 0 stays active, so its clip is not found and its end at
    // 1000 does not count.
    s.tracks[0].playlists.push_back(Playlist{"alt", {audio_clip(50, 0, 1000)}});
    EXPECT_FALSE(s.find_clip(50));
    s.tracks[1].playlists[0].clips.push_back(audio_clip(60, -100, 50));
    // The clip ends at -100 + 50 = -50, but the first track's empty active playlist counts as
    // ending at 0, and the later end wins. Once that track is erased, -50 is the only end left.
    EXPECT_EQ(s.content_end(), 0);
    s.tracks.erase(s.tracks.begin());
    EXPECT_EQ(s.content_end(), -50);
    const auto found = s.find_clip(60);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->clip->start, -100);
    s.tracks[0].active_playlist = 9;  // out of range: skipped
    EXPECT_FALSE(s.find_clip(60));
    EXPECT_EQ(s.content_end(), 0);
}

TEST(Session, clip_settings_round_trip_and_stay_per_clip) {
    Session s;
    ClipSettings in;
    in.effects = {{"gain", 1.0}, {"eq", 2.0}};
    in.bypass = true;
    in.bpm = 98.0;
    s.set_clip_settings(1, in);
    ClipSettings other;
    other.effects = {{"gain", 5.0}};
    // Id 12 begins with the digit of id 1, so settings matched by the leading text of an id would
    // mix up the two clips when clip 1 is cleared below.
    s.set_clip_settings(12, other);
    const ClipSettings out = s.clip_settings(1);
    ASSERT_EQ(out.effects.size(), 2u);
    // Effects come back ordered by name, not in the order they were set.
    EXPECT_EQ(out.effects[0], (std::pair<std::string, double>{"eq", 2.0}));
    EXPECT_EQ(out.effects[1], (std::pair<std::string, double>{"gain", 1.0}));
    EXPECT_TRUE(out.bypass);
    EXPECT_EQ(out.bpm, 98.0);
    EXPECT_FALSE(out.pitch);
    s.set_clip_settings(1, ClipSettings{});
    EXPECT_EQ(s.clip_settings(12), other);
    EXPECT_EQ(s.clip_settings(1), ClipSettings{});

    s.set_clip_settings(3, in);
    const auto fresh = s.fork_clip_id(3);
    // Both sides are read back through clip_settings, so both effect lists are in name order.
    EXPECT_EQ(s.clip_settings(fresh), s.clip_settings(3));
}

TEST(Session, parse_edit_mode_and_tool) {
    EXPECT_EQ(parse_edit_mode("Absolute_Grid"), EditMode::Grid);
    EXPECT_EQ(parse_edit_mode("rel_grid"), EditMode::GridRelative);
    // The enumerator's own spelling is not an accepted word, though rel_grid is. Case is ignored,
    // and an unknown or empty word gives nullopt.
    EXPECT_EQ(parse_edit_mode("GridRelative"), std::nullopt);
    EXPECT_EQ(parse_edit_mode(""), std::nullopt);
    EXPECT_EQ(parse_tool("SMART"), Tool::Smart);
    EXPECT_EQ(parse_tool("hand"), std::nullopt);
}

TEST(Track, parse_kind_and_height) {
    EXPECT_EQ(parse_track_kind("AUDIO"), TrackKind::Audio);
    EXPECT_EQ(parse_track_kind("audio track"), TrackKind::Audio);
    EXPECT_EQ(parse_track_kind("routing folder track"), TrackKind::Folder);
    EXPECT_EQ(parse_track_kind("inst"), std::nullopt);
    EXPECT_EQ(parse_track_height("JUMBO"), TrackHeight::Jumbo);
    EXPECT_EQ(parse_track_height("fit"), std::nullopt);
}

TEST(Track, sort_clips_by_start_then_id) {
    Playlist p{"p", {audio_clip(5, 10, 1), audio_clip(2, 10, 1), audio_clip(9, 0, 1)}};
    p.sort_clips();
    EXPECT_EQ(p.clips[0].id, 9u);
    // Ids 5 and 2 both start at 10, so the lower id goes first although it came later in the list.
    EXPECT_EQ(p.clips[1].id, 2u);
    EXPECT_EQ(p.clips[2].id, 5u);
}

TEST(Track, automation_lane_mut_adds_one_lane_per_parameter) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    Track& t = s.tracks[0];
    EXPECT_EQ(t.automation_lane(AutoParam::volume()), nullptr);
    t.automation_lane_mut(AutoParam::volume()).points.push_back({0, 1.0f});
    // A second request finds the lane the first one made, so the count stays 1 and the point
    // survives. The plain automation_lane only looks, and gives null when there is no lane.
    t.automation_lane_mut(AutoParam::volume());
    ASSERT_EQ(t.automation.size(), 1u);
    EXPECT_TRUE(t.automation[0].enabled);
    ASSERT_NE(t.automation_lane(AutoParam::volume()), nullptr);
    EXPECT_EQ(t.automation_lane(AutoParam::volume())->points.size(), 1u);
}

TEST(Session, copies_are_deep_and_share_audio_and_nan_is_never_equal) {
    Session a;
    a.add_track(TrackKind::Audio, ChannelFormat::stereo());
    a.tracks[0].playlists[0].clips.push_back(audio_clip(7, 0, 100));
    auto audio = std::make_shared<SourceAudio>();
    audio->channels = {{0.5f, -0.5f}};
    a.audio_map[7] = audio;
    Session b = a;
    EXPECT_EQ(a, b);
    // The map holds shared pointers, so the copied session refers to the same audio object and
    // duplicates no samples.
    EXPECT_EQ(b.audio_map.at(7).get(), audio.get());
    b.tracks[0].playlists[0].clips[0].name = "other";
    EXPECT_EQ(a.tracks[0].playlists[0].clips[0].name, "c");
    EXPECT_NE(a, b);
    // Made equal again first, so that the next inequality has a single cause.
    b = a;
    b.session_folder = "/tmp";
    EXPECT_NE(a, b);
    b = a;
    b.edit.values["x"] = std::nan("");
    Session c = b;
    // c is a plain copy of b, yet NaN compares unequal to itself, so the two sessions differ. Code
    // that detects changes by comparing sessions would see one here every time.
    EXPECT_NE(b, c);
}

}  // namespace wavelark::model
