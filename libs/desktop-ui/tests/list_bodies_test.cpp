// The floating list windows and the dock's placeholder panels drawn alone:
// their frame context, their own state and a recording sink.

#include <gtest/gtest.h>

#include "body_rig.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/engine/session_info.hpp"

namespace wavelark::desktop_ui::test {

// The body sets the frame's revision from a local variable, so the test can change the revision
// and the session separately and see that either one alone remakes the text.
TEST(ListBodies, SessionInfoMakesItsTextOncePerRevision) {
    model::Session s;
    s.name = "First";
    BodyRig rig(s);
    SessionInfoState state;
    std::uint64_t revision = 1;
    const auto body = [&](const FrameContext& f, CommandSink& sink) {
        FrameContext at = f;
        at.revision = revision;
        draw_session_info(at, state, sink);
    };
    rig.draw(body);
    EXPECT_EQ(state.text, engine::session_info_text(s));
    ASSERT_FALSE(state.lines.empty());
    // The first entry of lines starts at offset 0 of the text.
    EXPECT_EQ(state.lines.front().first, 0u);
    const engine::SessionSnapshot first = state.session;
    // Another frame of the same revision keeps the text it made.
    state.text += "kept";
    rig.draw(body);
    EXPECT_EQ(state.text, engine::session_info_text(s) + "kept");
    // A new revision or another session makes it again.
    revision = 2;
    rig.draw(body);
    EXPECT_EQ(state.text, engine::session_info_text(s));
    // The revision stays at 2 from here on, so the remade text can come only from the changed
    // session.
    s.name = "Second";
    rig.sink.set_session(std::make_shared<const model::Session>(s));
    rig.draw(body);
    EXPECT_NE(state.session, first);
    EXPECT_EQ(state.text, engine::session_info_text(s));
    EXPECT_TRUE(rig.sink.sent.empty());
}

// The sink records commands without running them, so the test checks which command a button sends
// and not its effect.
TEST(ListBodies, TransportWindowButtonsSendTheirCommands) {
    BodyRig rig;
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_transport_window(f, sink); };
    for (const char* command : {"transport.play", "transport.stop", "transport.rtz"}) {
        // Cleared before each click, or the list compared below would still hold the commands of
        // the earlier buttons.
        rig.sink.sent.clear();
        ASSERT_TRUE(rig.click(command, body)) << command;
        ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{command}));
    }
}

TEST(ListBodies, CounterAndPlaceholderPanelsSendNothing) {
    BodyRig rig;
    // The sink is not cleared between the three frames, so a command sent in the first frame or in
    // a later one fails the check at the end.
    for (int i = 0; i < 3; ++i)
        rig.draw([&](const FrameContext& f, CommandSink& sink) {
            draw_big_counter(f, sink);
            draw_media_browser(f, sink, UiRect{0.0f, 0.0f, 300.0f, 200.0f});
            draw_essential_sound(f, sink, UiRect{0.0f, 200.0f, 300.0f, 400.0f});
        });
    EXPECT_TRUE(rig.sink.sent.empty());
}

}  // namespace wavelark::desktop_ui::test
