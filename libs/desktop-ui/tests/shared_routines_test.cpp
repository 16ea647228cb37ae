/*
 * Checks the free functions of `shared_routines.hpp` on small inputs with known answers: point
 * lists for drawn curves and icons, the search for the next clip, folder sorting, and the building
 * of JSON, menu and plug-in lists. The functions are called directly, with no app or frame.
 * `two_tracks` gives the session that the clip search and the file-use count both work on, so a
 * change to its clips shifts the expected values in both.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/shared_routines.hpp"

namespace wavelark::desktop_ui {
namespace {

TEST(SharedRoutines, PointLists) {
    // The curve is cut into 24 steps, which makes 25 points, and point 12 is the middle one. y
    // grows downwards: a fade out starts at the top edge, 10, at full level and ends at the
    // bottom, 110.
    const auto out = fade_curve_points(FadeDirection::Out, model::FadeShape::Exponential, 0.0f, 24.0f, 10.0f, 110.0f);
    ASSERT_EQ(out.size(), 25u);
    EXPECT_FLOAT_EQ(out.front().y, 10.0f);
    EXPECT_FLOAT_EQ(out.back().y, 110.0f);
    EXPECT_FLOAT_EQ(out[12].x, 12.0f);
    const auto in = fade_curve_points(FadeDirection::In, model::FadeShape::EqualPower, 0.0f, 1.0f, 0.0f, 100.0f);
    // Halfway through an equal-power fade the level is sin(45°) = 0.7071, so the point lies 70.71
    // above the bottom of a box 100 high.
    EXPECT_NEAR(100.0f - in[12].y, 70.71f, 0.01f);
    EXPECT_FLOAT_EQ(in.front().y, 100.0f);

    const auto arc = knob_arc_points({10.0f, 10.0f}, 4.0f, 0.0f, std::numbers::pi_v<float>, 24);
    ASSERT_EQ(arc.size(), 25u);
    // The points lie 6.5 from the centre for a radius of 4: 10 + 6.5 at angle 0, and 10 - 6.5 at
    // pi.
    EXPECT_NEAR(arc.front().x, 16.5f, 1e-5f);
    EXPECT_NEAR(arc.back().x, 3.5f, 1e-5f);

    const Rect box{0.0f, 0.0f, 100.0f, 50.0f};
    const auto snap = snap_icon_points(box, 0, 12);
    ASSERT_EQ(snap.size(), 13u);
    EXPECT_NEAR(snap.front().x, 20.0f, 1e-4f);
    EXPECT_NEAR(snap[6].y, 50.0f * (0.52f - 0.34f), 1e-4f);
    const auto left = monitor_wave_points(box, 0.2f, -1.0f);
    const auto right = monitor_wave_points(box, 0.2f, 1.0f);
    ASSERT_EQ(left.size(), 7u);
    EXPECT_LT(left[3].x, 50.0f);
    EXPECT_NEAR(right[3].x, 70.0f, 1e-4f);  // the box's width for both axes
    EXPECT_EQ(scrubber_arc_points(box, 0.3f, 8).size(), 9u);
    const auto wave = wave_icon_points(box);
    ASSERT_EQ(wave.size(), 25u);
    EXPECT_NEAR(wave.front().x, 12.0f, 1e-4f);
    EXPECT_NEAR(wave.back().x, 88.0f, 1e-4f);
}

// Both tracks have clips at 100 to 150 and 300 to 350, so each start is a tie between tracks. The
// first track's clips use file 5, the second's use file 6.
model::Session two_tracks() {
    model::Session s;
    for (int t = 0; t < 2; ++t) {
        const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "T");
        for (std::int64_t start : {std::int64_t{100}, std::int64_t{300}}) {
            const auto clip = s.alloc_id();
            s.track_mut(id)->active()->clips.push_back(
                model::Clip::make(clip, "c", start, 50, model::AudioContent{t == 0 ? 5u : 6u, 0}));
        }
    }
    return s;
}

TEST(SharedRoutines, NextClip) {
    const model::Session s = two_tracks();
    const auto t0 = s.tracks[0].id, t1 = s.tracks[1].id;
    const auto a0 = s.tracks[0].active()->clips[0].id, b0 = s.tracks[0].active()->clips[1].id;
    const auto a1 = s.tracks[1].active()->clips[0].id;
    const std::vector<std::uint64_t> none;
    // At a clip's start with nothing selected: the next one; equal starts: the earlier track.
    EXPECT_EQ(next_clip_search(100, none, none, s)->clip, b0);
    EXPECT_EQ(next_clip_search(0, none, none, s)->clip, a0);
    // With a clip selected, the clip at the reference counts.
    EXPECT_EQ(next_clip_search(100, std::vector<std::uint64_t>{a1}, none, s)->clip, a0);
    // The list of track ids sets which track wins a tie. Both tracks have a clip at 100; with t1
    // listed first the answer is a1, where an empty list falls back to the session's order.
    EXPECT_EQ(next_clip_search(100, std::vector<std::uint64_t>{a0}, std::vector<std::uint64_t>{t1, t0}, s)->clip, a1);
    // Nothing is selected, so the clips starting at 300 itself do not count, and none starts
    // later: the result is empty.
    EXPECT_FALSE(next_clip_search(300, none, none, s));
}

TEST(SharedRoutines, FolderOrder) {
    std::vector<FolderEntry> entries = {{"a", false}, {"B", true}, {"ab", true}, {"Ab", true}, {"Émile", false},
                                        {"émile2", false}, {"a", true}};
    // Folders come before files, then names compare without regard to case. "ab" and "Ab" are
    // therefore equal, and only a stable sort keeps them in the order they came in.
    std::stable_sort(entries.begin(), entries.end(), folder_order_before);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name + (e.folder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "ab/", "Ab/", "B/", "a", "Émile", "émile2"}));
}

TEST(SharedRoutines, ParamsAndListings) {
    // JSON has no number for NaN or infinity, so those values become null and their names stay in
    // the object. 0.5 is exact as a float, which is why it can be compared directly.
    const std::vector<std::pair<std::string, float>> params = {
        {"gain", 0.5f}, {"bad", std::numeric_limits<float>::quiet_NaN()}, {"far", std::numeric_limits<float>::infinity()}};
    EXPECT_EQ(params_to_json(params), (Json{{"gain", 0.5}, {"bad", nullptr}, {"far", nullptr}}));
    EXPECT_EQ(params_to_json(std::map<std::string, float>{{"b", 1.0f}, {"a", 2.0f}}), (Json{{"a", 2.0}, {"b", 1.0}}));

    // A path that no menu has is still listed, with a null command, rather than left out.
    const std::vector<std::string_view> paths = {"Nowhere > At All"};
    const Json listing = menu_listing_entries(paths, {});
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0], (Json{{"command", nullptr}, {"path", "Nowhere > At All"}}));

    const auto views = mix_view_menu_entries(mix_window_views());
    ASSERT_EQ(views.size(), 14u);
    EXPECT_EQ(views.front().first, "View > Mix Window Views > Inserts A-E");
    EXPECT_EQ(views.back().second, "view.mix_section");
    EXPECT_EQ(embedded_menu_paths().size(), 512u);
}

TEST(SharedRoutines, TimelineUsesAndPluginRows) {
    model::Session s = two_tracks();
    // A second playlist counts too.
    const auto t0 = s.tracks[0].id;
    model::Playlist other;
    other.clips.push_back(model::Clip::make(s.alloc_id(), "c", 0, 10, model::AudioContent{5, 0}));
    s.track_mut(t0)->playlists.push_back(other);
    const std::vector<FileToRemove> files = {{"five.wav", 5}, {"six.wav", 6}, {"none.wav", 9}};
    const auto b_ids = std::set<std::uint64_t>{s.tracks[1].active()->clips[0].id, s.tracks[1].active()->clips[1].id};
    // five.wav counts 3: two clips in the first track's active playlist and one in the added
    // playlist. six.wav is used only by the two clips whose ids are in `b_ids`, which are left out
    // of the count, and none.wav by no clip; files with no use left get no entry.
    const auto uses = timeline_uses_of_files(files, s, b_ids);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0], (std::pair<std::string, std::size_t>{"five.wav", 3}));

    const Json scan = Json::array({
        Json{{"id", "a"}, {"plugin_id", "x"}, {"name", "A"}, {"vendor", "V"}, {"is_instrument", false}},
        Json{{"id", "b"}, {"name", "B"}, {"vendor", "W"}, {"is_instrument", true}},
        Json{{"id", "c"}, {"name", "C"}},
    });
    // "b" has no `plugin_id` and is still offered. "c" has no `is_instrument` field and is not
    // taken for an instrument.
    EXPECT_EQ(plugin_chooser_rows(scan, true), (std::vector<PluginChooserRow>{{"b", "B", "W"}}));
    EXPECT_EQ(plugin_chooser_rows(scan, false).size(), 2u);
    EXPECT_TRUE(plugin_chooser_rows(Json::array({scan[0]}), true).empty());
}

}  // namespace
}  // namespace wavelark::desktop_ui
