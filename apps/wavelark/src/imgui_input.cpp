// Our raw input into ImGuiIO, on the current ImGui context.

#include "wavelark/shell/imgui_input.hpp"

#include <imgui.h>

#include "wavelark/desktop_ui/text_field.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace wavelark::shell {

// Applies the events in order to the current context's key and mouse state, which ImGui samples
// once a frame. A press and its release in one batch would cancel out unseen, so that release
// waits in held until the next call. The modifiers passed in stand until a key, button or wheel
// event brings its own.
void feed_imgui(const RawInput& in, HeldInput& held, desktop_ui::Modifiers modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    // Releases left by the previous call go first, so a new press of the same key in this batch
    // still ends as down.
    for (int k : held.keys_to_release) io.KeysDown[k] = false;
    for (int b : held.buttons_to_release) io.MouseDown[b] = false;
    held.keys_to_release.clear();
    held.buttons_to_release.clear();
    std::set<int> keys_pressed, buttons_pressed;
    for (const desktop_ui::RawEvent& e : in.events) {
        switch (e.kind) {
            case desktop_ui::RawEvent::Kind::Key: {
                const int k = static_cast<int>(e.key);
                // The key indexes KeysDown, so one outside the array is skipped, its modifiers
                // too.
                if (k < 0 || k >= int(IM_ARRAYSIZE(io.KeysDown))) break;
                modifiers = e.modifiers;
                if (e.pressed) {
                    io.KeysDown[k] = true;
                    keys_pressed.insert(k);
                } else if (keys_pressed.contains(k)) {
                    // Pressed in this same batch: the key stays down for this frame and goes up at
                    // the next call. A key pressed in an earlier batch goes up at once, below.
                    held.keys_to_release.insert(k);
                } else {
                    io.KeysDown[k] = false;
                }
                break;
            }
            case desktop_ui::RawEvent::Kind::Text: desktop_ui::add_input_text(io, e.text); break;
            case desktop_ui::RawEvent::Kind::PointerMoved: io.MousePos = ImVec2(e.x, e.y); break;
            // ImGui takes -FLT_MAX as no mouse position, so nothing counts as hovered.
            case desktop_ui::RawEvent::Kind::PointerGone: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
            case desktop_ui::RawEvent::Kind::PointerButton: {
                // Every button other than Primary arrives as ImGui's button 1, the right one.
                const int b = e.button == desktop_ui::PointerButton::Primary ? 0 : 1;
                io.MousePos = ImVec2(e.x, e.y);
                modifiers = e.modifiers;
                if (e.pressed) {
                    io.MouseDown[b] = true;
                    buttons_pressed.insert(b);
                } else if (buttons_pressed.contains(b)) {
                    held.buttons_to_release.insert(b);
                } else {
                    io.MouseDown[b] = false;
                }
                break;
            }
            case desktop_ui::RawEvent::Kind::MouseWheel: {
                // ImGui counts the wheel in lines; amounts in other units are divided by 50, so
                // 100 scrolls like 2 lines.
                const float scale = e.unit == desktop_ui::WheelUnit::Line ? 1.0f : 1.0f / 50.0f;
                // With Shift held the toolkit turns its vertical wheel into
                // the horizontal one itself (and ignores the horizontal one):
                // the sideways scroll wheel_event made goes in as that.
                if (e.modifiers.shift) {
                    io.MouseWheel += e.dx * scale;
                } else {
                    io.MouseWheel += e.dy * scale;
                    io.MouseWheelH += e.dx * scale;
                }
                modifiers = e.modifiers;
                break;
            }
            default: break;
        }
    }
    // ImGui gets one modifier state for the whole batch, the one in force after its last event.
    io.KeyAlt = modifiers.alt;
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeySuper = modifiers.mac_cmd;
}

// Turns a wheel movement into a zoom or a scroll event. The command modifier is tested first, so
// with Shift held too it still zooms.
desktop_ui::RawEvent wheel_event(float dx, float dy, desktop_ui::Modifiers modifiers) {
    desktop_ui::RawEvent r;
    r.modifiers = modifiers;
    if (modifiers.command) {
        // A notch counts 50 points, and 200 points of scroll double the zoom's
        // exponent: one notch zooms by e^0.25.
        r.kind = desktop_ui::RawEvent::Kind::Zoom;
        // Being exponential, opposite notches cancel: 1 gives about 1.284, -1 about 0.779, and
        // their product is 1.
        r.factor = std::exp((dy + dx) * 50.0f / 200.0f);
        return r;
    }
    r.kind = desktop_ui::RawEvent::Kind::MouseWheel;
    r.unit = desktop_ui::WheelUnit::Line;
    // With Shift, (0, 1) and (1, 0) both become (1, 0), so it does not matter which axis the
    // movement came in on.
    r.dx = modifiers.shift ? dx + dy : dx;
    r.dy = modifiers.shift ? 0.0f : dy;
    return r;
}

// Writes over the oldest entry of a ring of frame times; a 3 s stall is stored as 1 s, which
// limits how far it can stretch the window.
void DoubleClickWindow::frame_took(double seconds) {
    recent_[next_] = static_cast<float>(std::clamp(seconds, 0.0, 1.0));
    next_ = (next_ + 1) % recent_.size();
}

// Adds twice the longest frame still in the ring: if that took 0.1 s, the window is base_seconds
// plus 0.2 s. A slow frame counts until newer ones have overwritten it.
float DoubleClickWindow::seconds() const {
    return base_seconds + 2.0f * *std::max_element(recent_.begin(), recent_.end());
}

// Tells ImGui which KeysDown index stands for each of its named keys, so the numbers must be the
// ones feed_imgui stores under. It writes to the current context, which must exist by then.
void map_imgui_keys() {
    ImGuiIO& io = ImGui::GetIO();
    const auto set = [&](ImGuiKey_ imgui_key, std::string_view name) {
        // A name that key_from_name does not know leaves its KeyMap entry as it was.
        if (auto k = desktop_ui::key_from_name(name)) io.KeyMap[imgui_key] = static_cast<int>(*k);
    };
    set(ImGuiKey_Tab, "Tab");
    set(ImGuiKey_LeftArrow, "ArrowLeft");
    set(ImGuiKey_RightArrow, "ArrowRight");
    set(ImGuiKey_UpArrow, "ArrowUp");
    set(ImGuiKey_DownArrow, "ArrowDown");
    set(ImGuiKey_PageUp, "PageUp");
    set(ImGuiKey_PageDown, "PageDown");
    set(ImGuiKey_Home, "Home");
    set(ImGuiKey_End, "End");
    set(ImGuiKey_Insert, "Insert");
    set(ImGuiKey_Delete, "Delete");
    set(ImGuiKey_Backspace, "Backspace");
    set(ImGuiKey_Space, "Space");
    set(ImGuiKey_Enter, "Enter");
    set(ImGuiKey_KeyPadEnter, "Enter");
    set(ImGuiKey_Escape, "Escape");
    set(ImGuiKey_A, "KeyA");
    set(ImGuiKey_C, "KeyC");
    set(ImGuiKey_V, "KeyV");
    set(ImGuiKey_X, "KeyX");
    set(ImGuiKey_Y, "KeyY");
    set(ImGuiKey_Z, "KeyZ");
}

}  // namespace wavelark::shell
