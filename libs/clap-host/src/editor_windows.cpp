// The editor's windows as the window system shows them: X11 through xcb,
// whose errors are replies rather than a process-wide handler.

#include "wavelark/clap_host/editor_windows.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>

#ifndef _WIN32
#include <cstdlib>

#include <xcb/xcb.h>
#endif

namespace wavelark::clap_host {

namespace {

using namespace std::chrono_literals;

constexpr auto check_period = 250ms;
// Windows appear when the plug-in's own loop gets to them: looked for over
// about ten seconds of checks.
constexpr int searches = 40;
constexpr std::size_t max_editor_windows = 16;

#ifndef _WIN32

struct Connection {
    std::mutex mutex;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool tried = false;
};

// Never closed: it serves every editor of the process.
Connection& connection() {
    static Connection* x = new Connection;
    return *x;
}

// Under the connection's mutex; null without a window system.
xcb_connection_t* open(Connection& x) {
    if (!x.tried) {
        x.tried = true;
        if (std::getenv("DISPLAY")) {
            int screen = 0;
            xcb_connection_t* c = xcb_connect(nullptr, &screen);
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
            } else {
                xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
                for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
                if (it.rem) {
                    x.c = c;
                    x.root = it.data->root;
                } else {
                    xcb_disconnect(c);
                }
            }
        }
    }
    if (x.c && xcb_connection_has_error(x.c)) return nullptr;
    return x.c;
}

std::vector<xcb_window_t> children_of(xcb_connection_t* c, std::span<const xcb_window_t> parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(parents.size());
    for (const xcb_window_t w : parents) cookies.push_back(xcb_query_tree(c, w));
    std::vector<xcb_window_t> out;
    for (const auto& cookie : cookies) {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, cookie, nullptr);
        if (!reply) continue;
        const xcb_window_t* kids = xcb_query_tree_children(reply);
        out.insert(out.end(), kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

// The root's children and theirs (a window manager puts its frame between
// the root and a client window), sorted.
std::vector<std::uint32_t> screen_windows(Connection& x) {
    xcb_connection_t* c = open(x);
    if (!c) return {};
    const xcb_window_t root[] = {x.root};
    std::vector<xcb_window_t> top = children_of(c, root);
    std::vector<xcb_window_t> all = children_of(c, top);
    all.insert(all.end(), top.begin(), top.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return {all.begin(), all.end()};
}

// Whether any of the windows is viewable; none when the answer is unknown.
std::optional<bool> any_viewable(Connection& x, std::span<const std::uint32_t> windows) {
    xcb_connection_t* c = open(x);
    if (!c) return std::nullopt;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (const std::uint32_t w : windows) cookies.push_back(xcb_get_window_attributes(c, w));
    bool any = false;
    for (const auto& cookie : cookies) {
        // A window that is gone answers with an error, which is no reply.
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
        if (!reply) continue;
        any |= reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
    }
    if (xcb_connection_has_error(c)) return std::nullopt;
    return any;
}

#else

struct Connection {
    std::mutex mutex;
};

Connection& connection() {
    static Connection* x = new Connection;
    return *x;
}

// The Windows editor watch is not written yet: nothing is known.
std::vector<std::uint32_t> screen_windows(Connection&) { return {}; }
std::optional<bool> any_viewable(Connection&, std::span<const std::uint32_t>) { return std::nullopt; }

#endif

}  // namespace

void EditorWindowWatch::before_create() {
    Connection& x = connection();
    std::lock_guard lock(x.mutex);
    before_ = screen_windows(x);
    editor_.clear();
    looking_ = false;
    seen_shown_ = false;
}

void EditorWindowWatch::after_show() {
    looking_ = true;
    seen_shown_ = false;
    searches_left_ = editor_.empty() ? searches : 0;
    next_check_ = Clock::now();
}

void EditorWindowWatch::forget() {
    looking_ = false;
    seen_shown_ = false;
}

bool EditorWindowWatch::still_shown(Clock::time_point now) {
    if (!looking_ || now < next_check_) return true;
    next_check_ = now + check_period;
    Connection& x = connection();
    std::lock_guard lock(x.mutex);
    if (editor_.empty()) {
        if (searches_left_ <= 0) return true;
        --searches_left_;
        for (const std::uint32_t w : screen_windows(x))
            if (!std::binary_search(before_.begin(), before_.end(), w) && editor_.size() < max_editor_windows)
                editor_.push_back(w);
        if (editor_.empty()) return true;
    }
    const std::optional<bool> shown = any_viewable(x, editor_);
    if (!shown) return true;
    if (*shown) {
        seen_shown_ = true;
        return true;
    }
    return !seen_shown_;
}

}  // namespace wavelark::clap_host
