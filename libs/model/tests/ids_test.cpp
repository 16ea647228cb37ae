// Ids of documents from outside: the counter at its limit, ids above it and
// ids given twice.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "wavelark/model/session.hpp"

namespace wavelark::model {
namespace {

constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t top_id = top;

Session loaded(Session s) {
    auto text = s.to_json_pretty();
    EXPECT_TRUE(text);
    auto back = Session::from_json(*text);
    EXPECT_TRUE(back) << back.error().message();
    return back ? std::move(*back) : Session{};
}

std::set<std::uint64_t> track_ids(const Session& s) {
    std::set<std::uint64_t> ids;
    for (const Track& t : s.tracks) ids.insert(t.id);
    return ids;
}

TEST(Ids, ACounterAtItsLimitGivesNoIdTwice) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    s.next_id = top;
    Session back = loaded(s);
    const auto notes = back.mend_ids();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "the next id 18446744073709551615 was above the largest id 9223372036854775807; new ids "
                        "continue from 2");
    const auto b = back.add_track(TrackKind::Audio, ChannelFormat::mono(), "B");
    const auto c = back.add_track(TrackKind::Audio, ChannelFormat::mono(), "C");
    EXPECT_EQ(track_ids(back).size(), 3u);
    EXPECT_NE(b, c);

    // Even unmended, the spent counter gives ids nothing uses.
    Session spent;
    spent.next_id = largest_valid_id + 1;
    const auto x = spent.add_track(TrackKind::Audio, ChannelFormat::mono(), "X");
    const auto y = spent.add_track(TrackKind::Audio, ChannelFormat::mono(), "Y");
    EXPECT_EQ(x, 1u);
    EXPECT_EQ(y, 2u);
}

// A counter at the end of the ids is mended as one above it; with the
// largest id in use there is nothing to continue from, and ids taken before
// their objects are placed still never repeat.
TEST(Ids, ACounterAtTheEndIsMendedAndItsIdsNeverRepeat) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    s.next_id = largest_valid_id + 1;
    Session back = loaded(s);
    EXPECT_EQ(back.mend_ids(), std::vector<std::string>{"the next id 9223372036854775808 was above the largest id "
                                                        "9223372036854775807; new ids continue from 2"});
    EXPECT_EQ(back.next_id, 2u);

    Session top;
    top.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    top.add_track(TrackKind::Audio, ChannelFormat::mono(), "B");
    top.tracks.mut(1).id = largest_valid_id;
    top.next_id = largest_valid_id + 1;
    Session spent = loaded(top);
    EXPECT_TRUE(spent.mend_ids().empty());
    std::set<std::uint64_t> ids = {1, largest_valid_id};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ids.insert(spent.alloc_id()).second);
    EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2, 3, 4, 5, largest_valid_id}));

    // An id given twice there gets a free id below the largest.
    top.add_track(TrackKind::Audio, ChannelFormat::mono(), "C");
    top.tracks.mut(2).id = largest_valid_id;
    top.next_id = top_id;
    Session clash = loaded(top);
    EXPECT_EQ(clash.mend_ids(),
              (std::vector<std::string>{"track `C` had the id 9223372036854775807 of an earlier track; it now has the id 2",
                                        "the next id 18446744073709551615 was above the largest id "
                                        "9223372036854775807, which is in use; new ids are the free ones below it"}));
    EXPECT_EQ(track_ids(clash), (std::set<std::uint64_t>{1, 2, largest_valid_id}));
    EXPECT_TRUE(clash.mend_ids().empty());
}

// An id above the limit gets a new one, and what named it follows: clips
// their source, a folder's tracks, markers, groups, selections.
TEST(Ids, AnIdAboveTheLimitIsRenumberedWithItsReferences) {
    Session s;
    const auto folder = s.add_track(TrackKind::Folder, ChannelFormat::mono(), "Folder");
    const auto inner = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "Inner");
    Source source;
    source.id = top;
    source.name = "Vox";
    source.path = "Audio Files/Vox.wav";
    s.sources.push_back(source);
    Track* t = s.track_by_id(inner);
    t->folder = folder;
    t->playlists[0].clips.push_back(Clip::make(10, "take", 0, 100, AudioContent{top, 0}));
    s.track_by_id(folder)->name = "Drums";
    s.track_by_id(folder)->id = top;
    s.track_by_id(inner)->folder = top;
    s.markers.push_back(MemoryLocation{.id = 20, .name = "m", .track = top});
    s.groups.push_back(Group{.id = 21, .name = "g", .members = {top, inner}});
    s.edit.selected_tracks = {top};
    s.edit.selected_sources = {top};
    s.next_id = 22;

    Session back = loaded(s);
    const auto notes = back.mend_ids();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "track `Drums` had the id 18446744073709551615, above the largest id 9223372036854775807; "
                        "it now has the id 22");
    EXPECT_EQ(notes[1], "audio file `Vox` had the id 18446744073709551615, above the largest id "
                        "9223372036854775807; it now has the id 23");
    EXPECT_EQ(back.tracks[0].id, 22u);
    EXPECT_EQ(back.tracks[1].folder, 22u);
    EXPECT_EQ(back.sources[0].id, 23u);
    EXPECT_EQ(std::get<AudioContent>(back.tracks[1].playlists[0].clips[0].content).source, 23u);
    EXPECT_EQ(back.markers[0].track, 22u);
    EXPECT_EQ(back.groups[0].members, (std::vector<std::uint64_t>{22, inner}));
    EXPECT_EQ(back.edit.selected_tracks, std::vector<std::uint64_t>{22});
    EXPECT_EQ(back.edit.selected_sources, std::vector<std::uint64_t>{23});
    EXPECT_EQ(back.next_id, 24u);
    EXPECT_TRUE(back.mend_ids().empty());  // mended once
}

// Of two objects of one kind with one id, the later one gets a new id; the
// references keep meaning the first, the one every lookup found.
TEST(Ids, ALaterObjectWithTheIdOfAnEarlierOneIsRenumbered) {
    Session s;
    const auto a = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    const auto b = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "B");
    s.track_by_id(a)->playlists[0].clips.push_back(Clip::make(7, "one", 0, 100, AudioContent{1, 0}));
    s.track_by_id(b)->playlists[0].clips.push_back(Clip::make(7, "two", 0, 100, AudioContent{1, 0}));
    s.set_clip_settings(7, ClipSettings{.bypass = true});
    s.track_by_id(b)->id = a;
    s.edit.selected_tracks = {a};
    s.next_id = 8;

    Session back = loaded(s);
    const auto notes = back.mend_ids();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "track `B` had the id 1 of an earlier track; it now has the id 8");
    EXPECT_EQ(notes[1], "clip `two` had the id 7 of an earlier clip; it now has the id 9");
    EXPECT_EQ(back.tracks[0].id, a);
    EXPECT_EQ(back.tracks[1].id, 8u);
    EXPECT_EQ(back.edit.selected_tracks, std::vector<std::uint64_t>{a});
    // The renumbered clip keeps the settings both had.
    EXPECT_TRUE(back.clip_settings(9).bypass);
    EXPECT_TRUE(back.clip_settings(7).bypass);
    EXPECT_EQ(back.add_track(TrackKind::Audio, ChannelFormat::mono(), "C"), 10u);
}

// Clip-group marks come from the counter: a document whose counter lies
// below one gets new groups apart from it.
TEST(Ids, NewIdsSkipClipGroupMarks) {
    Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "A");
    Clip grouped = Clip::make(2, "g", 0, 100, AudioContent{1, 0});
    grouped.group = 40;
    s.track_by_id(t)->playlists[0].clips.push_back(grouped);
    s.next_id = 3;
    Session back = loaded(s);
    EXPECT_EQ(back.alloc_id(), 41u);
}

}  // namespace
}  // namespace wavelark::model
