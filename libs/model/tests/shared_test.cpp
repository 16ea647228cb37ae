// The copy-on-write parts of the record: a copy shares them, taking one for
// change copies it only when shared, and positions found by reading stay
// right when the change copies the part.

#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "wavelark/model/session.hpp"

namespace wavelark::model {
namespace {

Clip clip(std::uint64_t id, std::int64_t start) { return Clip::make(id, "c", start, 10, AudioContent{1, 0}); }

TEST(SharedParts, taking_for_change_copies_only_a_shared_part) {
    SharedVector<Clip> a = {clip(1, 0), clip(2, 10)};
    // Kept only to compare: if the write below had copied the part, the identity would be
    // different afterwards.
    const void* alone = a.handle().identity();
    a.mut()[0].name = "x";  // nobody else holds it: changed in place
    EXPECT_EQ(a.handle().identity(), alone);

    SharedVector<Clip> b = a;
    EXPECT_TRUE(b.handle().same(a.handle()));
    EXPECT_EQ(a.handle().use_count(), 2u);
    // Indexing a non-const list counts as taking it for change, since it must hand out a writable
    // reference. b therefore gets its own copy first, and a is left as the sole holder of the old
    // part.
    b[1].gain_db = -3.0f;
    EXPECT_FALSE(b.handle().same(a.handle()));
    EXPECT_EQ(a[1].gain_db, 0.0f);
    EXPECT_EQ(a.handle().use_count(), 1u);

    // Emptying a shared list copies nothing and leaves the other holder whole.
    SharedVector<Clip> c = a;
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(a.size(), 2u);
}

TEST(SharedParts, positions_from_reading_carry_over_into_the_copy) {
    const SharedVector<Clip> held = {clip(1, 0), clip(2, 10), clip(3, 20), clip(4, 30)};
    SharedVector<Clip> v = held;
    // The position is found while v still shares its part with held, and has to mean the same
    // element in the copy that erase makes. The ids go 1 2 3 4, then 1 3 4, then 1 3 9 4 after the
    // insert.
    v.erase(v.begin() + 1);
    v.insert(v.begin() + 2, clip(9, 25));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].id, 1u);
    EXPECT_EQ(std::as_const(v)[1].id, 3u);
    EXPECT_EQ(std::as_const(v)[2].id, 9u);
    EXPECT_EQ(held.size(), 4u);
    EXPECT_EQ(held[1].id, 2u);

    const SharedMap<std::string, double> values_held = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};
    SharedMap<std::string, double> values = values_held;
    // The first erase moves the map to its own copy, so the loop must go on from the returned
    // iterator and ask for end() again on each turn.
    for (auto it = values.lower_bound("b"); it != values.end();) it = values.erase(it);
    EXPECT_EQ(values, (std::map<std::string, double>{{"a", 1.0}}));
    EXPECT_EQ(values_held.size(), 3u);

    SharedList<Track> tracks = {Track::make(1, "A", TrackKind::Audio, ChannelFormat::mono(), {}),
                                Track::make(2, "B", TrackKind::Audio, ChannelFormat::mono(), {}),
                                Track::make(3, "C", TrackKind::Audio, ChannelFormat::mono(), {})};
    const SharedList<Track> tracks_held = tracks;
    tracks.erase(tracks.begin());
    tracks.insert(tracks.end(), Track::make(4, "D", TrackKind::Aux, ChannelFormat::mono(), {}));
    EXPECT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks.front().id, 2u);
    EXPECT_EQ(tracks.back().id, 4u);
    // A SharedList has one handle per element, so erasing from the copy shifts B from index 1 to 0
    // while both lists still share that track.
    EXPECT_TRUE(tracks.handle(0).same(tracks_held.handle(1)));
    EXPECT_EQ(tracks_held.front().id, 1u);
}

TEST(SharedParts, unchanged_keys_copy_nothing) {
    const SharedSet<std::string> flags_held = {"a", "b"};
    SharedSet<std::string> flags = flags_held;
    EXPECT_FALSE(flags.insert("a").second);
    // Inserting a present key or erasing an absent one must leave the part shared; only the insert
    // of "c" makes a copy.
    EXPECT_EQ(flags.erase("zzz"), 0u);
    EXPECT_TRUE(flags.handle().same(flags_held.handle()));
    EXPECT_TRUE(flags.insert("c").second);
    EXPECT_FALSE(flags.handle().same(flags_held.handle()));
    EXPECT_EQ(flags_held.size(), 2u);

    SharedVector<Clip> kept = {clip(1, 0)};
    const SharedVector<Clip> other = kept;
    EXPECT_EQ(kept.erase_if([](const Clip& c) { return c.id == 7; }), 0u);
    EXPECT_TRUE(kept.handle().same(other.handle()));
}

TEST(SharedParts, a_shared_part_that_holds_a_nan_is_never_equal) {
    Session a;
    a.edit.values["x"] = std::nan("");
    const Session b = a;
    EXPECT_TRUE(b.edit.values.handle().same(a.edit.values.handle()));
    EXPECT_FALSE(a == b);
    // Even an object compared with itself is unequal here, so a shared handle alone must not be
    // taken as proof of equality.
    EXPECT_FALSE(b == b);
    // What a shared part remembers about itself is forgotten once it changes.
    Session c = a;
    c.edit.values["x"] = 1.0;
    Session d = c;
    EXPECT_TRUE(c == d);
    // d has just compared equal to c while sharing this part, so that earlier result must not
    // carry over to the changed values.
    d.edit.values["x"] = std::nan("");
    Session e = d;
    EXPECT_FALSE(d == e);
}

TEST(SharedParts, copies_of_one_track_part_ways_when_written) {
    Session s;
    const Track folder = Track::make(0, "f", TrackKind::Folder, ChannelFormat::mono(), {});
    // All three entries share one track, and the write to the middle one must split off that entry
    // alone.
    s.tracks.assign(3, folder);
    EXPECT_TRUE(s.tracks.handle(0).same(s.tracks.handle(2)));
    s.tracks[1].name = "middle";
    // Reading through a const reference avoids the writable access that would split the shared
    // entries before their handles are compared.
    const Session& r = s;
    EXPECT_EQ(r.tracks[0].name, "f");
    EXPECT_EQ(r.tracks[1].name, "middle");
    EXPECT_EQ(r.tracks[2].name, "f");
    EXPECT_TRUE(r.tracks.handle(0).same(r.tracks.handle(2)));
    EXPECT_FALSE(r.tracks.handle(1).same(r.tracks.handle(0)));
}

}  // namespace
}  // namespace wavelark::model
