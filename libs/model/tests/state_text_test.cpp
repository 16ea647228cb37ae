// A plug-in state in the session: copies share the text and the write, a
// write is a write of its own even when its text is the same, equality is by
// text, and files read and write it as the optional text it always was.

#include <gtest/gtest.h>

#include <string>

#include "wavelark/model/read.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/state_text.hpp"

namespace wavelark::model {
namespace {

TEST(StateText, CopiesShareTheWriteAndWritesAreTheirOwn) {
    StateText a(std::string("AQID"));
    const StateText copy = a;
    EXPECT_TRUE(copy.same(a));
    EXPECT_EQ(&*copy, &*a);  // one text, not two

    StateText b(std::string("AQID"));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.same(b));
    const StateText renewed = a.renewed();
    EXPECT_EQ(renewed, a);
    EXPECT_FALSE(renewed.same(a));
    EXPECT_EQ(&*renewed, &*a);

    // None is a write too: two fresh inserts' states are equal and apart.
    const StateText none;
    const StateText other_none;
    EXPECT_EQ(none, other_none);
    EXPECT_FALSE(none.same(other_none));
    StateText reset = a;
    reset.reset();
    EXPECT_FALSE(reset);
    EXPECT_FALSE(reset.same(a));
    EXPECT_TRUE(a.same(copy));  // the copy left behind keeps its text
    EXPECT_EQ(*copy, "AQID");

    EXPECT_EQ(a, std::string("AQID"));
    EXPECT_EQ(a, "AQID");
    EXPECT_EQ(a, std::optional<std::string>("AQID"));
    EXPECT_NE(a, std::optional<std::string>());
    EXPECT_EQ(none, std::nullopt);
    EXPECT_NE(a, "AQIE");
}

// An insert copied with its track shares the state's write; one read from a
// file has a write of its own, and the document is the same text.
TEST(StateText, InsertsCarryItAndFilesKeepTheirText) {
    Session s = new_session("S", 48000);
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    Insert insert = Insert::make("clap:test.cells");
    insert.state = "AQID";
    s.track_mut(t)->mixer.inserts[0] = insert;
    s.track_mut(t)->mixer.inserts[1] = Insert::make("clap:test.cells");
    const Session copy = s;
    s.track_mut(t)->mixer.volume_db = -3;  // the track taken for change: its inserts copied
    const Insert& kept = *std::as_const(s).track_by_id(t)->mixer.inserts[0];
    EXPECT_TRUE(kept.state.same(copy.track_by_id(t)->mixer.inserts[0]->state));

    const auto text = s.to_json_pretty();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"state\": \"AQID\""), std::string::npos);
    // Both readers: the one-pass text reader and the value tree's.
    for (const auto& read : {load_session(*text), load_session_from_tree(*text)}) {
        ASSERT_TRUE(read) << read.error().message();
        const Insert& again = *read->track_by_id(t)->mixer.inserts[0];
        EXPECT_EQ(again.state, "AQID");
        EXPECT_FALSE(again.state.same(kept.state));
        EXPECT_FALSE(read->track_by_id(t)->mixer.inserts[1]->state);
        EXPECT_EQ(read->to_json_pretty(), text);
    }
}

}  // namespace
}  // namespace wavelark::model
