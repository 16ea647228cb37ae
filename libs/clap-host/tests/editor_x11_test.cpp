// The gain's floating X11 editor driven through the playback handle, as the
// interface drives it, with blocks pulled from a fake device. Runs under
// xvfb-run (the CTest entry ClapEditor.UnderXvfb); skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include "fake_host.hpp"
#include "support.hpp"
#include "wavelark/clap_host/processor.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/playback/handle.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wavelark::clap_host {
namespace {

using model::ChannelFormat;
using model::TrackKind;

// Waits for a condition with a generous deadline, pulling blocks meanwhile.
bool wait_for(const std::function<bool()>& done, const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The plug-in's editor and other clients' windows come and go while the test
// lists them: a request about one that went fails instead of ending the
// test process (Xlib's default handler exits on BadWindow).
int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }

// The top-level window with that name, or 0.
Window find_window(Display* display, const char* name) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (std::string_view(title) == name) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

bool viewable(Display* display, Window w) {
    XWindowAttributes attributes{};
    return w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
}

class ClapEditorX11 : public test::ClapMixerEnv {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        ClapMixerEnv::SetUp();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        XSetErrorHandler(&ignore_vanished_windows);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        ClapMixerEnv::TearDown();
    }
    // A session whose one track holds the test gain, on a playback handle
    // whose blocks come from pull().
    struct Rig {
        playback::test::FakeAudioHost host;
        std::uint64_t track = 0;
        std::optional<playback::PlaybackHandle> handle;
        void pull() { host.pull(512, 2); }
    };
    void start(Rig& rig) {
        rig.host.output = playback::test::FakeDeviceSpec{};
        model::Session session = engine::new_session("Editor", 48000);
        rig.track = session.add_track(TrackKind::Audio, ChannelFormat::stereo());
        session.track_mut(rig.track)->mixer.inserts[0] = model::Insert::make("clap:tovrin.test.gain");
        auto snapshot = std::make_shared<const model::Session>(session);
        rig.handle.emplace(playback::PlaybackHandle::start(rig.host, snapshot, false));
        rig.handle->publish_session(snapshot);
        rig.pull();
    }
    // Opens the editor; its window once it shows, or 0.
    Window open_editor(Rig& rig) {
        if (!rig.handle->open_plugin_editor(rig.track, 0)) return 0;
        Window window = 0;
        const bool shown =
            wait_for([&] { return viewable(display_, window = find_window(display_, "Tovrin Test Gain")); },
                     [&] { rig.pull(); });
        return shown ? window : 0;
    }
    // A click at x of the editor's 240 sets -96 + x / 2 dB; the edits it brings back.
    std::vector<playback::EditorParamEdit> click_and_take(Rig& rig, Window window, int x) {
        XEvent click{};
        click.xbutton = {ButtonPress, 0, True, display_, window, DefaultRootWindow(display_), 0, 0, x, 40, x, 40, 0,
                         Button1, True};
        XSendEvent(display_, window, False, ButtonPressMask, &click);
        XFlush(display_);
        std::vector<playback::EditorParamEdit> edits;
        wait_for(
            [&] {
                for (auto& e : rig.handle->take_editor_param_edits()) edits.push_back(e);
                return !edits.empty();
            },
            [&] { rig.pull(); });
        return edits;
    }
    void send_button(Window window, int type, int x, unsigned int state) {
        XEvent e{};
        e.xbutton = {type, 0, True, display_, window, DefaultRootWindow(display_), 0, 0, x, 40, x, 40, state,
                     Button1, True};
        XSendEvent(display_, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    void send_motion(Window window, int x) {
        XEvent e{};
        e.xmotion = {MotionNotify, 0, True, display_, window, DefaultRootWindow(display_), 0, 0, x, 40, x, 40,
                     Button1Mask, 0, True};
        XSendEvent(display_, window, False, Button1MotionMask, &e);
    }
    void send_wm_close(Window window) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        XSendEvent(display_, window, False, NoEventMask, &close);
        XFlush(display_);
    }
    Display* display_ = nullptr;
};

// What the gain's module noted in its log (TOVRIN_TEST_PLUGIN_LOG).
std::vector<std::string> log_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Some plug-ins keep the window manager's close to themselves and only hide
// their window. The host finds the window gone and closes the editor the
// plug-in's way (hide, then destroy): nothing runs on for an editor the
// plug-in no longer has (its timer went with it), and the next open creates
// it anew. The editor state is driven as the interface's pump drives it.
TEST_F(ClapEditorX11, AWindowManagersCloseKeptFromTheHostClosesTheEditor) {
    const auto log = std::filesystem::temp_directory_path() / ("wavelark-gain-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    ::setenv("TOVRIN_TEST_PLUGIN_LOG", log.c_str(), 1);
    ::setenv("TOVRIN_TEST_GAIN_QUIET_CLOSE", "1", 1);
    auto made = ClapProcessor::create("clap:tovrin.test.gain");
    ASSERT_TRUE(made);
    ClapEditorState& editor = *(*made)->instance().editor;
    auto pump = [&] { (void)editor.pump(); };
    auto shown_window = [&]() -> Window {
        Window w = 0;
        wait_for([&] { return editor.windows.seen_shown() && viewable(display_, w = find_window(display_, "Tovrin Test Gain")); },
                 pump);
        return editor.windows.seen_shown() ? w : 0;
    };
    ASSERT_TRUE(editor.open("Gain"));
    const Window window = shown_window();
    ASSERT_NE(window, 0u);
    send_wm_close(window);
    ASSERT_TRUE(wait_for([&] { return !editor.is_open(); }, pump));
    auto lines = log_lines(log);
    const auto hide = std::find(lines.begin(), lines.end(), "gui hide");
    ASSERT_NE(hide, lines.end());
    EXPECT_NE(std::find(hide, lines.end(), "gui destroy"), lines.end());
    EXPECT_EQ(editor.host_shared->loop.timer_count(), 0u);
    // Its timer's period passes many times over; nothing called it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) pump();
    lines = log_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "timer without editor"), 0);
    // Opened again: a new editor of its own.
    ASSERT_TRUE(editor.open("Gain"));
    EXPECT_NE(shown_window(), 0u);
    lines = log_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gui create"), 2);
    editor.close();
    ::unsetenv("TOVRIN_TEST_GAIN_QUIET_CLOSE");
    ::unsetenv("TOVRIN_TEST_PLUGIN_LOG");
    std::filesystem::remove(log);
}

// A drag in the editor comes back between the gesture's begin and end, its
// moves one value; the next drag is a gesture of its own.
TEST_F(ClapEditorX11, ADragComesBackAsOneGesture) {
    Rig rig;
    start(rig);
    auto& handle = *rig.handle;
    const Window window = open_editor(rig);
    ASSERT_NE(window, 0u);
    using Kind = dsp::ParamChange::Kind;
    std::vector<playback::EditorParamEdit> changes;
    auto take_until_end = [&](std::size_t ends) {
        return wait_for(
            [&] {
                for (auto& e : handle.take_editor_changes()) changes.push_back(e);
                return static_cast<std::size_t>(std::count_if(changes.begin(), changes.end(), [](const auto& e) {
                           return e.kind == Kind::GestureEnd;
                       })) >= ends;
            },
            [&] { rig.pull(); });
    };
    send_button(window, ButtonPress, 60, 0);
    send_motion(window, 90);
    send_motion(window, 120);
    send_button(window, ButtonRelease, 120, Button1Mask);
    XFlush(display_);
    ASSERT_TRUE(take_until_end(1));
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, Kind::GestureBegin);
    EXPECT_EQ(changes[1], (playback::EditorParamEdit{"1", rig.track, 0, -36.0f, Kind::Value}));
    EXPECT_EQ(changes[2].kind, Kind::GestureEnd);
    EXPECT_EQ(changes[2].name, "1");
    send_button(window, ButtonPress, 200, 0);
    send_button(window, ButtonRelease, 200, Button1Mask);
    XFlush(display_);
    ASSERT_TRUE(take_until_end(2));
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[3].kind, Kind::GestureBegin);
    EXPECT_EQ(changes[4].value, 4.0f);
    EXPECT_EQ(changes[5].kind, Kind::GestureEnd);
    handle.close_plugin_editor(rig.track, 0);
}

TEST_F(ClapEditorX11, ClickComesBackAndCloseCountsUntilTheNextTake) {
    Rig rig;
    start(rig);
    auto& handle = *rig.handle;
    const auto track = rig.track;
    auto pull = [&] { rig.pull(); };
    ASSERT_TRUE(handle.has_plugin_editor(track, 0));
    handle.play(0, std::nullopt, std::nullopt);  // the plug-in reports edits while it processes
    const Window window = open_editor(rig);
    ASSERT_NE(window, 0u);

    const auto edits = click_and_take(rig, window, 120);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits[0], (playback::EditorParamEdit{"1", track, 0, -36.0f}));

    send_wm_close(window);
    ASSERT_TRUE(wait_for([&] { return !viewable(display_, window); }, pull));
    EXPECT_TRUE(handle.is_plugin_editor_open(track, 0));
    handle.take_editor_param_edits();
    EXPECT_FALSE(handle.is_plugin_editor_open(track, 0));
    EXPECT_EQ(find_window(display_, "Tovrin Test Gain"), 0u);
}

// The transport stopped: no block runs, yet the click's edit comes back, the
// plug-in's flush request answered on the audio thread's idle ticks, and the
// state saved then holds it.
TEST_F(ClapEditorX11, AClickWhileStoppedComesBackAtOnce) {
    Rig rig;
    start(rig);
    auto& handle = *rig.handle;
    const Window window = open_editor(rig);
    ASSERT_NE(window, 0u);
    const auto edits = click_and_take(rig, window, 60);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits[0], (playback::EditorParamEdit{"1", rig.track, 0, -66.0f}));
    // The states come from the audio thread: its blocks go on meanwhile.
    std::atomic<bool> collected{false};
    std::thread device([&] {
        while (!collected) {
            rig.pull();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto states = handle.collect_plugin_states();
    collected = true;
    device.join();
    ASSERT_EQ(states.size(), 1u);
    float saved = 0.0f;
    ASSERT_EQ(states[0].bytes.size(), sizeof saved);
    std::memcpy(&saved, states[0].bytes.data(), sizeof saved);
    EXPECT_EQ(saved, -66.0f);
    handle.close_plugin_editor(rig.track, 0);
}

}  // namespace
}  // namespace wavelark::clap_host
