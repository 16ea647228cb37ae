/*
 * Checks how named control methods with JSON params become queued input events, and how those
 * events are then played into a frame's raw events. The queueing step fills `pending` or returns
 * an error text. The injecting step, called once per frame, moves events from `pending` into that
 * frame's list. The tests cover the two steps apart, then the requests' way through the control
 * channel and `frame_logic`. A queue has to be inspected before it is played, because playing
 * empties it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "support.hpp"
#include "wavelark/desktop_ui/input.hpp"

namespace wavelark::desktop_ui {
namespace {

using EventKind = RawEvent::Kind;

using test::json_of;

// Plays the queue out; one entry per frame, the events that frame saw.
std::vector<std::vector<RawEvent>> play(SyntheticInput& in) {
    std::vector<std::vector<RawEvent>> frames;
    while (!in.pending.empty()) {
        // The list starts empty for each frame, so what it holds after the call was put there by
        // the injection and not by a real device. The loop ends because each call takes something
        // off `pending`.
        std::vector<RawEvent> events;
        inject_synthetic_input(in, events);
        frames.push_back(std::move(events));
    }
    return frames;
}

// The synthetic events of a frame (the injected leading moves left out).
std::vector<RawEvent> queued(const std::string& method, const std::string& params) {
    SyntheticInput in;
    EXPECT_TRUE(queue_synthetic_input(in, method, json_of(params)).has_value()) << method << params;
    // Copied straight from the queue without playing it, so the indices used in the tests below
    // are queue positions, not frame numbers.
    return {in.pending.begin(), in.pending.end()};
}

TEST(SyntheticInput, MethodsGiveTheirSequences) {
    struct Case {
        std::string method, params;
        std::size_t events, frames;
    };
    // Events count the queue, frames the calls needed to drain it; a key's press and release share
    // one frame. Clicks make one event plus two per click: a count of 5 gives 7, so it is held to
    // 3, and -2 gives 3, so it is raised to 1. Drags make three events plus the steps: 0 becomes
    // 1, 1000 becomes 200, and negative or fractional steps fall back to 8. The unit is
    // case-sensitive: "Line" gives the same 11 events as a point scroll.
    const Case cases[] = {
        {"ui.key", R"({"key":"ESCAPE"})", 2, 1},
        {"ui.key", R"({"key":"F35","cmd":true})", 2, 1},
        {"ui.text", "{}", 1, 1},
        {"ui.move", R"({"x":3,"y":4.5})", 1, 1},
        {"ui.click", R"({"count":5})", 7, 7},
        {"ui.click", R"({"count":-2})", 3, 3},
        {"ui.drag", R"({"x":0,"y":0,"to_x":80,"to_y":8})", 11, 11},
        {"ui.drag", R"({"steps":0,"to_x":10})", 4, 4},
        {"ui.drag", R"({"steps":-4,"to_x":10})", 11, 11},
        {"ui.drag", R"({"steps":1.5,"to_x":10})", 11, 11},
        {"ui.drag", R"({"steps":1000})", 203, 203},
        {"ui.scroll", R"({"unit":"Line","dy":5})", 11, 11},
        {"ui.scroll", R"({"unit":"line","dy":5})", 9, 9},
        {"ui.zoom", R"({"factor":2,"steps":4})", 5, 5},
    };
    for (const Case& c : cases) {
        SyntheticInput in;
        ASSERT_TRUE(queue_synthetic_input(in, c.method, json_of(c.params)).has_value()) << c.params;
        // The size has to be read first, as `play` leaves the queue empty.
        EXPECT_EQ(in.pending.size(), c.events) << c.method << c.params;
        EXPECT_EQ(play(in).size(), c.frames) << c.method << c.params;
    }
}

TEST(SyntheticInput, Values) {
    const auto key = queued("ui.key", R"({"key":"esc","command":true})");
    EXPECT_EQ(key_name(key[0].key), "Escape");
    EXPECT_TRUE(key[0].pressed);
    EXPECT_FALSE(key[1].pressed);
    // One `command` flag in the params sets both `ctrl` and `command` on the event, but leaves
    // `mac_cmd` alone.
    EXPECT_TRUE(key[0].modifiers.ctrl && key[0].modifiers.command && !key[0].modifiers.mac_cmd);

    const auto click = queued("ui.click", R"({"button":"right","x":5,"y":6,"count":2})");
    EXPECT_EQ(click[1].button, PointerButton::Secondary);
    // Two clicks make 1 + 2 * 2 = 5 events, so index 4 is the last one, and it still carries the
    // position.
    EXPECT_EQ(click[4].x, 5.0f);

    // Zero steps still give one move, and that move goes the whole way to the target before the
    // button is let go.
    const auto drag = queued("ui.drag", R"({"x":10,"y":20,"to_x":90,"to_y":-20,"steps":0})");
    EXPECT_EQ(drag[2].kind, EventKind::PointerMoved);
    EXPECT_FLOAT_EQ(drag[2].x, 90.0f);
    EXPECT_FLOAT_EQ(drag[2].y, -20.0f);
    EXPECT_EQ(drag[3].kind, EventKind::PointerButton);
    EXPECT_FALSE(drag[3].pressed);

    const auto scroll = queued("ui.scroll", R"({"dy":-500000})");
    EXPECT_EQ(scroll[1].phase, WheelPhase::Start);
    // Eight equal parts of -12500 make -100000, so the requested -500000 is cut to that limit
    // before it is split.
    for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(scroll[i].dy, -12500.0f);
    EXPECT_EQ(scroll[10].phase, WheelPhase::End);
    EXPECT_EQ(scroll[10].unit, WheelUnit::Point);

    const auto zoom = queued("ui.zoom", R"({"factor":2,"steps":4})");
    // The factors multiply, so each of the 4 steps is the fourth root of 2, about 1.189207, and
    // together they give 2.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_NEAR(zoom[i].factor, 1.189207, 1e-6);
}

TEST(SyntheticInput, RefusalsQueueNothing) {
    SyntheticInput in;
    EXPECT_EQ(queue_synthetic_input(in, "ui.key", json_of(R"({"key":"Hyper"})")).error(), "unknown key `Hyper`");
    for (const char* p : {R"({"factor":0})", "{}", R"({"factor":"2"})", R"({"factor":-1})"})
        EXPECT_EQ(queue_synthetic_input(in, "ui.zoom", json_of(p)).error(),
                  "ui.zoom needs a positive factor (> 1 zooms in)");
    EXPECT_TRUE(in.pending.empty());
    // Params that are no object at all are accepted here and give a text event with empty text.
    EXPECT_TRUE(queue_synthetic_input(in, "ui.text", Json(7)).has_value());
    EXPECT_EQ(in.pending.front().text, "");
}

TEST(SyntheticInput, RealPointerHeldOffDuringAndAfterPlayback) {
    SyntheticInput in;
    ASSERT_TRUE(queue_synthetic_input(in, "ui.key", json_of(R"({"key":"KeyA"})")).has_value());
    RawEvent real_move;
    real_move.kind = EventKind::MouseMotion;
    RawEvent real_text;
    real_text.kind = EventKind::Text;
    real_text.text = "x";
    std::vector<std::size_t> kept;
    for (int frame = 0; frame < 8; ++frame) {
        // Rebuilt for each frame because the injection edits the list in place, both adding events
        // and removing real ones.
        std::vector<RawEvent> events = {real_move, real_text};
        inject_synthetic_input(in, events);
        kept.push_back(static_cast<std::size_t>(std::ranges::count_if(events, [](const RawEvent& e) {
            return e.kind == EventKind::MouseMotion;
        })));
        if (frame == 0) {
            EXPECT_EQ(events.size(), 3u);  // real text, key press and release
        }
    }
    // The tap's frame and five after hold the real pointer off.
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(SyntheticInput, ThroughTheControlConnection) {
    auto app = test::make_app();
    app->control.requests = std::make_shared<ControlChannel>();
    auto ok = std::make_shared<ReplySlot>();
    auto bad = std::make_shared<ReplySlot>();
    app->control.requests->send({"ui.drag", Json{{"to_x", 5}}, ok});
    app->control.requests->send({"ui.key", Json{{"key", "nope"}}, bad});
    test::FakeHost host;
    app->frame_logic(FrameInput{}, host);
    using namespace std::chrono_literals;
    // A zero wait returns at once, so the replies must already be in their slots when
    // `frame_logic` returns.
    EXPECT_EQ(*ok->wait_for(0ms), (Json{{"ok", true}, {"result", Json::object()}}));
    EXPECT_EQ(*bad->wait_for(0ms), (Json{{"ok", false}, {"error", "unknown key `nope`"}}));
    // The drag's 3 + 8 events are all still waiting after this frame, and the refused key added
    // none.
    EXPECT_EQ(app->control.synthetic_input.pending.size(), 11u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
