#include "wavelark/model/clip_lookup.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/model/session.hpp"

namespace wavelark::model {
namespace clip_lookup_test {

Clip audio(std::uint64_t id, std::int64_t start) { return Clip::make(id, "c", start, 100, AudioContent{}); }

// Three tracks: A holds 10 and 11 (and 99 on a playlist that is not its
// active one), B holds 20 and a second clip 11, C holds a clip with a far id.
struct Fixture {
    Session s = new_session("Lookup", 48000);
    std::uint64_t a = s.add_track(TrackKind::Audio, ChannelFormat::mono(), std::string("A"));
    std::uint64_t b = s.add_track(TrackKind::Audio, ChannelFormat::mono(), std::string("B"));
    std::uint64_t c = s.add_track(TrackKind::Audio, ChannelFormat::mono(), std::string("C"));
    static constexpr std::uint64_t far = 1ull << 50;

    Fixture() {
        s.track_mut(a)->active()->clips = SharedVector<Clip>(std::vector<Clip>{audio(10, 0), audio(11, 200)});
        s.track_mut(a)->playlists.push_back(Playlist{"A.1", SharedVector<Clip>(std::vector<Clip>{audio(99, 0)})});
        s.track_mut(b)->active()->clips = SharedVector<Clip>(std::vector<Clip>{audio(11, 50), audio(20, 300)});
        s.track_mut(c)->active()->clips = SharedVector<Clip>(std::vector<Clip>{audio(far, 0)});
    }
};

TEST(ClipLookup, FindsWhatFindClipFinds) {
    Fixture f;
    // Dense ids and, with the far one, ids spread too wide for a table.
    for (const std::vector<std::uint64_t>& ids : {std::vector<std::uint64_t>{20, 11, 10, 99, 7, 11},
                                                  std::vector<std::uint64_t>{20, 11, Fixture::far, 10, 99, 7, 11}}) {
        const ClipLookup lookup(f.s, ids);
        for (const std::uint64_t id : ids) {
            const auto want = f.s.find_clip(id);
            const auto got = lookup.find(f.s, id);
            ASSERT_EQ(got.has_value(), want.has_value()) << id;
            if (want) {
                EXPECT_EQ(got->track, want->track) << id;
                EXPECT_EQ(got->clip, want->clip) << id;
            }
        }
        // An id it was not made for is not found.
        EXPECT_FALSE(lookup.find(f.s, 12));
    }
    const ClipLookup lookup(f.s, std::vector<std::uint64_t>{11});
    EXPECT_EQ(lookup.place(11)->track, 0u);
    EXPECT_EQ(lookup.place(11)->index, 1u);
}

TEST(ClipLookup, FollowsAClipMovedOnItsTrackOrBehindANewTrack) {
    Fixture f;
    const std::vector<std::uint64_t> ids = {10, 11, 20};
    const ClipLookup lookup(f.s, ids);
    // A copy of the session, as a command changes it: a clip put in front of
    // 10 and 11 on A, a track added in front of B, 20 removed.
    Session m = f.s;
    auto& list = m.track_mut(f.a)->active()->clips.mut();
    list.insert(list.begin(), audio(m.alloc_id(), 0));
    m.tracks.insert(m.tracks.begin() + 1, Track{});
    m.track_mut(f.b)->active()->clips.mut().pop_back();
    ASSERT_NE(lookup.find_mut(m, 11), nullptr);
    EXPECT_EQ(lookup.find_mut(m, 11)->start, 200);
    EXPECT_EQ(lookup.find(m, 10)->clip->id, 10u);
    EXPECT_FALSE(lookup.find(m, 20));
    // Taking a clip for change takes its track only.
    EXPECT_EQ(&m.tracks[3].active()->clips.value(), &f.s.tracks[2].active()->clips.value());
}

}  // namespace clip_lookup_test
}  // namespace wavelark::model
