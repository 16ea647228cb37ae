#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include "key_events.hpp"
#include "wavelark/shell/imgui_input.hpp"

namespace wavelark::shell {
namespace {

using desktop_ui::RawEvent;
using test::key;

class ImGuiInput : public testing::Test {
protected:
    ImGuiInput() : context_(ImGui::CreateContext()) { ImGui::SetCurrentContext(context_); }
    ~ImGuiInput() override { ImGui::DestroyContext(context_); }
    ImGuiContext* context_;
};

int slot(std::string_view name) { return static_cast<int>(*desktop_ui::key_from_name(name)); }

TEST_F(ImGuiInput, AKeyTappedInOneFrameStaysDownForThatFrame) {
    ImGuiIO& io = ImGui::GetIO();
    HeldInput held;
    RawInput in;
    in.events = {key("Digit2", true, {.alt = true}), key("Digit2", false, {.alt = true})};
    feed_imgui(in, held, {});
    EXPECT_TRUE(io.KeysDown[slot("Digit2")]);
    EXPECT_TRUE(io.KeyAlt);
    EXPECT_TRUE(held.pending());

    feed_imgui(RawInput{}, held, {});
    EXPECT_FALSE(io.KeysDown[slot("Digit2")]);
    EXPECT_FALSE(io.KeyAlt);
    EXPECT_FALSE(held.pending());

    // Held across frames: down until its own release.
    RawInput press;
    press.events = {key("KeyA", true)};
    feed_imgui(press, held, {.shift = true});
    feed_imgui(RawInput{}, held, {.shift = true});
    EXPECT_TRUE(io.KeysDown[slot("KeyA")]);
    EXPECT_TRUE(io.KeyShift);
    RawInput release;
    release.events = {key("KeyA", false)};
    feed_imgui(release, held, {});
    EXPECT_FALSE(io.KeysDown[slot("KeyA")]);
}

TEST_F(ImGuiInput, PointerComesFromTheListOnly) {
    ImGuiIO& io = ImGui::GetIO();
    HeldInput held;
    RawInput in;
    RawEvent move;
    move.kind = RawEvent::Kind::PointerMoved;
    move.x = 10.0f;
    move.y = 20.0f;
    RawEvent down = move;
    down.kind = RawEvent::Kind::PointerButton;
    down.pressed = true;
    down.x = 30.0f;
    RawEvent up = down;
    up.pressed = false;
    in.events = {move, down, up};
    feed_imgui(in, held, {});
    EXPECT_EQ(io.MousePos.x, 30.0f);
    EXPECT_TRUE(io.MouseDown[0]);
    feed_imgui(RawInput{}, held, {});
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.y, 20.0f);

    RawEvent gone;
    gone.kind = RawEvent::Kind::PointerGone;
    RawInput left;
    left.events = {gone};
    feed_imgui(left, held, {});
    EXPECT_LT(io.MousePos.x, -1e30f);
}

TEST_F(ImGuiInput, NavigationKeysPointAtOurSlots) {
    map_imgui_keys();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.KeyMap[ImGuiKey_Tab], slot("Tab"));
    EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], slot("Enter"));
    EXPECT_EQ(io.KeyMap[ImGuiKey_Z], slot("KeyZ"));
}

}  // namespace
}  // namespace wavelark::shell

namespace wavelark::shell {
namespace {

TEST(DoubleClickWindowTest, GrowsWithTheSlowestRecentFrames) {
    DoubleClickWindow w;
    EXPECT_FLOAT_EQ(w.seconds(), 0.30f);
    w.frame_took(0.016);
    EXPECT_FLOAT_EQ(w.seconds(), 0.30f + 0.032f);
    // A slow frame counts while it is among the last four, then drops out.
    w.frame_took(0.25);
    EXPECT_FLOAT_EQ(w.seconds(), 0.80f);
    for (int i = 0; i < 3; ++i) w.frame_took(0.01);
    EXPECT_FLOAT_EQ(w.seconds(), 0.80f);
    w.frame_took(0.01);
    EXPECT_FLOAT_EQ(w.seconds(), 0.32f);
    // A stalled frame widens the window by at most two seconds.
    w.frame_took(60.0);
    EXPECT_FLOAT_EQ(w.seconds(), 2.30f);
}

}  // namespace
}  // namespace wavelark::shell

namespace wavelark::shell {
namespace {

// Shift and the wheel scroll across in the toolkit's own scrolled areas (the
// Mix window's strips): the toolkit reads a vertical turn with Shift held as
// its horizontal scroll, so the sideways scroll goes to it in that form.
TEST(WheelEvent, ShiftAndTheWheelScrollAToolkitAreaAcross) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    HeldInput held;
    RawInput in;
    in.events = {wheel_event(0.0f, -1.0f, {.shift = true})};
    feed_imgui(in, held, {});
    EXPECT_TRUE(io.KeyShift);
    EXPECT_EQ(io.MouseWheel, -1.0f);
    EXPECT_EQ(io.MouseWheelH, 0.0f);
    io.MouseWheel = 0.0f;
    in.events = {wheel_event(0.5f, -1.0f, {})};
    feed_imgui(in, held, {});
    EXPECT_EQ(io.MouseWheel, -1.0f);
    EXPECT_EQ(io.MouseWheelH, 0.5f);
    ImGui::DestroyContext(context);
}

TEST(WheelEvent, CtrlZoomsShiftScrollsAcrossAndAPlainWheelScrollsLines) {
    using Kind = desktop_ui::RawEvent::Kind;
    const desktop_ui::RawEvent plain = wheel_event(0.0f, -2.0f, {});
    EXPECT_EQ(plain.kind, Kind::MouseWheel);
    EXPECT_EQ(plain.unit, desktop_ui::WheelUnit::Line);
    EXPECT_EQ(plain.dx, 0.0f);
    EXPECT_EQ(plain.dy, -2.0f);

    // A turn away zooms in, a turn towards the user out, by the same step.
    const desktop_ui::RawEvent in = wheel_event(0.0f, 1.0f, {.ctrl = true, .command = true});
    const desktop_ui::RawEvent out = wheel_event(0.0f, -1.0f, {.ctrl = true, .command = true});
    EXPECT_EQ(in.kind, Kind::Zoom);
    EXPECT_FLOAT_EQ(in.factor, std::exp(0.25f));
    EXPECT_FLOAT_EQ(in.factor * out.factor, 1.0f);

    // Shift turns the vertical wheel into a horizontal scroll; a tilt stays one.
    const desktop_ui::RawEvent across = wheel_event(0.5f, -1.0f, {.shift = true});
    EXPECT_EQ(across.kind, Kind::MouseWheel);
    EXPECT_FLOAT_EQ(across.dx, -0.5f);
    EXPECT_EQ(across.dy, 0.0f);
    EXPECT_TRUE(across.modifiers.shift);
}

}  // namespace
}  // namespace wavelark::shell
