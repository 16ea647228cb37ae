// The clip range operations on small sessions.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::model {
namespace {

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A session with one mono audio track over source 500, which is 100000 frames long. Each span of
// start and length becomes a clip, in the order given and with an id from the session's own
// counter. The clips read from source offset 1000, so there is material before them, and a start
// edge cut back by one sample shows as offset 1001.
struct Fixture {
    Session s;
    std::uint64_t track = 0;
    Fixture(const Spans& clips) {
        Source src;
        src.id = 500;
        src.frames = 100000;
        s.sources.push_back(src);
        track = s.add_track(TrackKind::Audio, ChannelFormat::mono());
        for (const auto& [start, len] : clips)
            s.track_mut(track)->active()->clips.push_back(Clip::make(s.alloc_id(), "c", start, len, AudioContent{500, 1000}));
    }
    // The reference points into the session's own list, so a clip taken from it must not be used
    // after an operation that may add or drop clips.
    const std::vector<Clip>& clips() const { return s.track_by_id(track)->active()->clips.value(); }
    Spans spans() const {
        Spans out;
        for (const Clip& c : clips()) out.emplace_back(c.start, c.length);
        return out;
    }
};

// Cuts one clip near its start, then again with the id counter at its largest value. The outer
// fades stay with the outer pieces, and the two edges at the cut come out without a fade.
TEST(ClipOpsSplit, FadesIdsAndCounter) {
    Fixture f({{0, 100}});
    f.s.track_mut(f.track)->active()->clips.mut()[0].fade_in = {80, FadeShape::Linear};
    f.s.track_mut(f.track)->active()->clips.mut()[0].fade_out = {30, FadeShape::SCurve};
    // A counter of 0 is taken as 1 once an id is needed: the right piece gets id 1 and the counter
    // goes to 2.
    f.s.next_id = 0;
    // A cut on the clip's own start or end splits nothing and uses up no id.
    EXPECT_EQ(split_clips_at(f.s, f.track, 0), 0u);
    EXPECT_EQ(split_clips_at(f.s, f.track, 100), 0u);
    EXPECT_EQ(f.s.next_id, 0u);
    EXPECT_EQ(split_clips_at(f.s, f.track, 1), 1u);
    EXPECT_EQ(f.s.next_id, 2u);
    const Clip& l = f.clips()[0];
    const Clip& r = f.clips()[1];
    EXPECT_EQ(l.length, 1);
    // The left piece is one sample long, so its fade in of 80 shrinks to 1.
    EXPECT_EQ(l.fade_in.len, 1);
    EXPECT_EQ(l.fade_out, Fade{});
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.fade_in, Fade{});
    EXPECT_EQ(r.fade_out, (Fade{30, FadeShape::SCurve}));
    EXPECT_EQ(std::get<AudioContent>(r.content).offset, 1001);
    // At the largest value the cut at 50 still succeeds, and the counter stays where it is instead
    // of wrapping round to 0.
    f.s.next_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(split_clips_at(f.s, f.track, 50), 1u);
    EXPECT_EQ(f.s.next_id, std::numeric_limits<std::uint64_t>::max());
}

TEST(ClipOpsRange, RemoveCopyPasteAndClear) {
    {
        // An empty range does nothing, even with closing up asked for. The range 100 to 300 takes
        // the second clip, handed back with its start counted from the range start, and the clip
        // at 300 moves back by 200 to 100.
        Fixture f({{0, 100}, {100, 100}, {300, 100}});
        EXPECT_TRUE(remove_range(f.s, f.track, 50, 50, true).empty());
        const auto removed = remove_range(f.s, f.track, 100, 300, true);
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].start, 0);
        EXPECT_EQ(f.spans(), (Spans{{0, 100}, {100, 100}}));
    }
    {
        // The first clip ends where the range begins, so it is not copied. Of the clip from 150 to
        // 650 the range 100 to 200 holds 50 samples, placed 50 after the range start; a range
        // wholly within it gives a copy as long as the range.
        Fixture f({{0, 100}, {150, 500}});
        const auto copies = copy_range(f.s, f.track, 100, 200);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].start, 50);
        EXPECT_EQ(copies[0].length, 50);
        EXPECT_EQ(copy_range(f.s, f.track, 200, 300)[0].length, 100);
    }
    // The paste at 1000 cuts the clip of 500 to 1500 in two. The right half moves by the larger of
    // the pasted length and min_shift: 1000 + 1500 = 2500, or 1000 + 1000 = 2000 when min_shift is
    // 0.
    for (const auto& [min_shift, moved_to] : {std::pair{1500, 2500}, std::pair{0, 2000}}) {
        Fixture f({{500, 1000}});
        const std::vector<Clip> list = {Clip::make(77, "p", 0, 1000, AudioContent{500, 0})};
        const auto ids = paste_clips(f.s, f.track, 1000, list, min_shift, true);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(f.spans(), (Spans{{500, 500}, {1000, 1000}, {moved_to, 500}}));
    }
    {
        Fixture f({{0, 1000}});
        // The clip from 400 to 600 leaves a head of 400 samples and a tail from 600 to 1000, with
        // its own span between them.
        clear_under_clip(f.s, f.track, Clip::make(99, "k", 400, 200, AudioContent{500, 0}));
        EXPECT_EQ(f.spans(), (Spans{{0, 400}, {400, 200}, {600, 400}}));
    }
}

TEST(ClipOpsMove, LockedStayAndBlockStopsAtZero) {
    Fixture f({{100, 10}, {200, 10}, {300, 10}});
    f.s.track_mut(f.track)->active()->clips.mut()[2].time_locked = true;
    std::vector<std::uint64_t> ids;
    for (const Clip& c : f.clips()) ids.push_back(c.id);
    // The block moves as one, so its earliest moving clip sets the limit: the clip at 100 can go
    // back by 100 only, and the clip at 200 follows by the same amount. The result gives the count
    // of clips moved and the distance really used; the locked clip is not counted.
    const MoveResult r = move_clips(f.s, ids, -150, std::nullopt);
    EXPECT_EQ(r, (MoveResult{2, -100}));
    EXPECT_EQ(f.spans(), (Spans{{0, 10}, {100, 10}, {300, 10}}));
    // A missing destination keeps the clips home.
    EXPECT_EQ(move_clips(f.s, ids, 5, 12345).moved, 2u);
    EXPECT_EQ(f.spans(), (Spans{{5, 10}, {105, 10}, {300, 10}}));
}

TEST(ClipOpsFades, CrossfadeWithoutHeadRoomAndDeleteAtMiddle) {
    Fixture f({{0, 200}, {200, 200}});
    // With offset 0 the second clip has no source material before its start, so the crossfade
    // cannot pull that start back to 100. It lies wholly after the joint instead: the first clip
    // grows to 300 and the second fades in over 200 to 300.
    std::get<AudioContent>(f.s.track_mut(f.track)->active()->clips.mut()[1].content).offset = 0;
    EXPECT_EQ(create_fades(f.s, f.track, 100, 300, FadeShape::Linear), 1u);
    EXPECT_EQ(f.clips()[1].start, 200);
    EXPECT_EQ(f.clips()[1].fade_in.len, 100);
    EXPECT_EQ(f.clips()[0].length, 300);
    // The clips overlap from 100 to 105 and are parted at the middle, 205 / 2 = 102 in whole
    // numbers. No fade was set, so the count is 0 although both clips change.
    Fixture g({{0, 105}, {100, 100}});
    EXPECT_EQ(delete_fades(g.s, g.track, 0, 0), 0u);
    EXPECT_EQ(g.spans(), (Spans{{0, 102}, {102, 98}}));
}

TEST(ClipOpsTrims, EndsStartsRangeAndLanes) {
    Fixture f({{0, 1000}});
    // The fade is longer than the clip will be after the trim to 300, so it has to shrink with it.
    f.s.track_mut(f.track)->active()->clips.mut()[0].fade_out = {500, FadeShape::Linear};
    EXPECT_EQ(trim_ends_to(f.s, f.track, 300), 1u);
    EXPECT_EQ(f.clips()[0].fade_out.len, 300);
    EXPECT_EQ(trim_starts_to(f.s, f.track, 1), 1u);
    EXPECT_EQ(std::get<AudioContent>(f.clips()[0].content).offset, 1001);
    EXPECT_EQ(trim_to_range(f.s, f.track, 50, 100), 1u);
    EXPECT_EQ(f.spans(), (Spans{{50, 50}}));
    // The clip now covers 50 to 100. A range that does not touch it counts no trim.
    EXPECT_EQ(trim_to_range(f.s, f.track, 500, 600), 0u);

    AutomationLane lane{AutoParam::volume(), {{0, 0.0f}, {100, -10.0f}, {200, -20.0f}}, true};
    // Both values are read before the removal changes the lane: the line falls by 10 over 100
    // samples, which gives -5 at 50 and -15 at 150.
    const float at_50 = lane.value_at(50, 0);
    const float at_150 = lane.value_at(150, 0);
    remove_lane_points_keeping_edges(lane, 60, 150);
    EXPECT_FLOAT_EQ(lane.value_at(50, 0), at_50);
    EXPECT_FLOAT_EQ(lane.value_at(150, 0), at_150);
    EXPECT_FLOAT_EQ(lane.value_at(200, 0), -20.0f);
    // Copied points count from the range start, and the range end is not part of it: the point at
    // 200 stays out and the one left is at 0.
    const auto copies = copy_lanes_in_range(std::vector<AutomationLane>{lane}, 150, 200);
    ASSERT_EQ(copies[0].points.size(), 1u);
    EXPECT_EQ(copies[0].points[0].at, 0);
}

TEST(ClipOpsUtilities, WindowsGroupsAndNumberedNames) {
    const std::vector<std::vector<float>> ch = {std::vector<float>(12, 1.0f)};
    // Only samples 10 and 11 exist, so the last three places of the window are filled with zeros.
    EXPECT_EQ(clip_channel_window(ch, 10, 5)[0], (std::vector<float>{1, 1, 0, 0, 0}));
    // Groups 3 and 8 both count 2; the tie goes to the higher id.
    EXPECT_EQ(most_common_group({{3, 2}, {8, 2}, {5, 1}}), (std::pair<std::uint64_t, std::uint64_t>{8, 2}));
    EXPECT_EQ(most_common_group({}), std::nullopt);
    EXPECT_TRUE(any_non_finite_sample(std::vector<std::vector<float>>{{0.0f, std::numeric_limits<float>::infinity()}}));
    // The digits may have a plus sign or leading zeros. A minus sign, no digits at all, or
    // 4294967296, one more than 32 bits hold, give no index, and the ending must match in case.
    for (const auto& [name, want] : std::vector<std::pair<const char*, std::optional<std::uint32_t>>>{
             {"s.bak12.wlark", 12}, {"s.bak+7.wlark", 7}, {"s.bak007.wlark", 7}, {"s.bak-7.wlark", std::nullopt},
             {"s.bak.wlark", std::nullopt}, {"s.bak4294967296.wlark", std::nullopt}, {"s.bak1.WLARK", std::nullopt}})
        EXPECT_EQ(numbered_file_index("s.bak", ".wlark", std::filesystem::path("/x") / name), want) << name;
    // The spans are 0 to 10, 5 to 25 and 40 to 50. The clip before the third ends at 25, and the
    // one after the first starts at 5 although the two overlap. With no later clip the given limit
    // of 30 comes back.
    const std::vector<Clip> list = {Clip::make(1, "a", 0, 10, AudioContent{}), Clip::make(2, "b", 5, 20, AudioContent{}),
                                    Clip::make(3, "c", 40, 10, AudioContent{})};
    EXPECT_EQ(previous_clip_end(list, list[2], 0), 25);
    EXPECT_EQ(next_clip_start(list, list[0], 30), 5);
    EXPECT_EQ(next_clip_start(list, list[2], 30), 30);
    EXPECT_EQ(Clip::make(1, "a", 0, -3, AudioContent{}).length, 1);
}

}  // namespace
}  // namespace wavelark::model

namespace wavelark::model {
namespace {

// The range removal as two splits and a filter over the whole list: the
// reference the single pass must equal.
std::vector<Clip> remove_range_by_splits(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e,
                                         bool ripple) {
    if (s >= e) return {};
    split_clips_at(session, track, s);
    split_clips_at(session, track, e);
    // The const lookup reads the list without asking for write access, which is requested below
    // only when something has to change.
    const Track* read = std::as_const(session).track_by_id(track);
    if (!read || !read->active()) return {};
    // After the two splits no clip crosses either edge, so this test parts the list cleanly into
    // clips to take and clips to keep.
    const auto inside = [s, e](const Clip& c) { return c.start >= s && c.end() <= e; };
    const auto& list = read->active()->clips;
    const bool any_inside = std::any_of(list.begin(), list.end(), inside);
    // With ripple, a range that holds no clip still closes up when something lies after it.
    const bool any_after = ripple && std::any_of(list.begin(), list.end(), [e](const Clip& c) { return c.start >= e; });
    if (!any_inside && !any_after) return {};
    Playlist& pl = *session.track_mut(track)->active();
    std::vector<Clip>& clips = pl.clips.mut();
    std::vector<Clip> taken;
    std::vector<Clip> kept;
    for (Clip& c : clips) {
        if (inside(c)) {
            // Taken clips are placed relative to the range start; the saturating subtraction stops
            // at the integer limits instead of overflowing.
            c.start = base::sat_sub(c.start, s);
            taken.push_back(std::move(c));
        } else {
            kept.push_back(std::move(c));
        }
    }
    // Closing up carries each clip back by the range's length through the
    // tempo rule: on this sample track a MIDI clip's notes keep their time.
    const TempoSegments map(session.tempo, session.sample_rate);
    if (ripple)
        for (Clip& c : kept)
            if (c.start >= e) carry_clip(session, c, c.start, base::sat_sub(c.start, base::sat_sub(e, s)), map, false);
    clips = std::move(kept);
    // The kept clips may be out of order, since the list need not start sorted and some have
    // moved.
    pl.sort_clips();
    return taken;
}

// Runs both ways of removing on equal sessions and compares the returned clips and the whole
// session, so a difference in ids, counter or settings shows as well as one in position.
TEST(ClipOpsRange, SinglePassRemovalEqualsSplitsAndFilter) {
    constexpr std::int64_t big = std::int64_t{1} << 40;
    struct Case {
        Spans clips;
        std::int64_t s, e;
    };
    const std::vector<Case> cases = {
        {{{0, 100}, {100, 100}, {300, 100}}, 100, 300},        // whole clips, a gap
        {{{0, 1000}}, 400, 600},                               // one clip cut in three
        {{{0, 500}, {400, 500}, {450, 50}, {800, 400}}, 450, 850},  // layered, both ends straddled
        {{{0, 100}, {200, 100}}, 120, 180},                    // nothing inside, a clip after
        {{{0, 100}}, 200, 300},                                // nothing inside or after
        {{{500, 100}, {0, 1000}, {500, 100}}, 450, 550},       // unsorted, equal starts
        {{{-big, 2 * big}, {big, 10}}, -5, big + 5},           // far ends
        {{{0, 48000}, {48000, 48000}, {96000, 48000}}, 24000, 120000},
        {{{10, 5}, {10, 5}, {12, 30}}, 11, 14},                // many straddlers at both ends
        {{}, 0, 100},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        for (const bool ripple : {false, true}) {
            Fixture f(c.clips);
            // Settings, a fade, a gain line and a MIDI clip across a tempo
            // change, so that every piece's content is compared.
            f.s.tempo.tempos.push_back(TempoEvent{960, 90.0});
            if (!f.clips().empty()) {
                auto& list = f.s.track_mut(f.track)->active()->clips.mut();
                list[0].fade_in = {30, FadeShape::SCurve};
                // The last point sits on the clip's last sample, so a cut anywhere between has to
                // work out a value on the line.
                list[0].gain_env = {{0, -3.0f}, {list[0].length - 1, 2.0f}};
                f.s.set_clip_settings(list[0].id, ClipSettings{{{"gain", 2.0}}, true, 100.0, std::nullopt});
                if (list.size() > 1) {
                    Sequence seq;
                    // A note every 300 ticks puts notes on both sides of the tempo change at tick
                    // 960.
                    for (std::int64_t t = 0; t < 4000; t += 300) seq.notes.push_back(Note{60, 100, 0, 0, t, 200});
                    list[1].content = MidiContent{seq};
                }
            }
            // The copy must be taken before remove_range changes the fixture.
            Session expected = f.s;
            const auto want = remove_range_by_splits(expected, f.track, c.s, c.e, ripple);
            const auto got = remove_range(f.s, f.track, c.s, c.e, ripple);
            EXPECT_EQ(got, want) << "case " << k << " ripple " << ripple;
            EXPECT_TRUE(f.s == expected) << "case " << k << " ripple " << ripple;
            // Clearing the range a second time, after the first removal has moved clips into it,
            // must leave the same session as removing it; only the returned clips are given up.
            Session dropped = expected;
            clear_range(dropped, f.track, c.s, c.e, ripple);
            Session again = expected;
            remove_range_by_splits(again, f.track, c.s, c.e, ripple);
            EXPECT_TRUE(dropped == again) << "case " << k << " ripple " << ripple;
        }
    }
    // A missing track and an active playlist out of range change nothing.
    Fixture f({{0, 100}});
    // The track has a single playlist, so index 3 selects none.
    f.s.track_mut(f.track)->active_playlist = 3;
    const Session before = f.s;
    EXPECT_TRUE(remove_range(f.s, f.track, 0, 50, true).empty());
    EXPECT_TRUE(remove_range(f.s, 999, 0, 50, true).empty());
    EXPECT_TRUE(f.s == before);
}

}  // namespace
}  // namespace wavelark::model
