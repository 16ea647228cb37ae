#pragma once
// What the test plug-ins' floating X11 editors share: a window whose own
// thread makes every X call (a host may show and hide an editor from another
// thread than the one that created it), polled every 10 ms.

#include <poll.h>
#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kit {

class X11Editor {
public:
    struct Hooks {
        // Makes the window, not mapped yet, on the editor's display.
        std::function<Window(Display*)> create;
        // Each event that comes.
        std::function<void(Display*, Window, const XEvent&)> event;
        // After each wait for events (none for nothing to do).
        std::function<void(Display*, Window)> idle;
        // Before the window goes (none for nothing to do).
        std::function<void(Display*)> close;
    };

    explicit X11Editor(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~X11Editor() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    X11Editor(const X11Editor&) = delete;
    X11Editor& operator=(const X11Editor&) = delete;

    // The thread runs and the window exists; false without a display.
    bool start() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return ready_ != 0; });
        return ready_ > 0;
    }
    void show() { map_request_ = 1; }
    void hide() { map_request_ = 2; }

private:
    void report(int ready) {
        std::lock_guard lock(mutex_);
        ready_ = ready;
        ready_cv_.notify_all();
    }
    void run() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return report(-1);
        const Window window = hooks_.create(display);
        XFlush(display);
        report(1);
        while (running_) {
            if (const int request = map_request_.exchange(0)) {
                if (request == 1) XMapWindow(display, window);
                else XUnmapWindow(display, window);
                XFlush(display);
            }
            pollfd pfd{ConnectionNumber(display), POLLIN, 0};
            poll(&pfd, 1, 10);
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                hooks_.event(display, window, event);
            }
            if (hooks_.idle) hooks_.idle(display, window);
        }
        if (hooks_.close) hooks_.close(display);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    Hooks hooks_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<int> map_request_{0};
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    int ready_ = 0;
};

}  // namespace kit
