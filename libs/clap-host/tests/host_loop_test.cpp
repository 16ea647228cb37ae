// The timers and descriptors the host lends a plug-in, driven through the
// host object's own tables as a plug-in would call them, and run by the
// editor pump as the interface thread does each frame.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {
namespace {

using namespace std::chrono_literals;

// CLAP tables hold plain C function pointers, so the lambdas below cannot capture. What they hear
// goes into this one global, which LoopFixture resets for each test.
struct LoopHeard {
    std::vector<clap_id> timers;
    std::vector<std::pair<int, clap_posix_fd_flags>> fds;
    // Set by a test: what the next on_timer does to the host.
    clap_id unregister_in_callback = CLAP_INVALID_ID;
    // The descriptor whose callback reads a byte back. The default of -1 matches no open
    // descriptor, so nothing is drained until a test sets it.
    int drain_fd = -1;
};
LoopHeard loop_heard;
// Points into the current LoopFixture, so the callbacks may use it only while that fixture lives.
const ::clap_host* loop_host = nullptr;

const clap_plugin_timer_support loop_plugin_timer{[](const clap_plugin*, clap_id id) {
    loop_heard.timers.push_back(id);
    // Runs inside the loop's own run(), so the set of timers changes while it is being walked. The
    // id is cleared afterwards so that a later timer call does not unregister it a second time.
    if (loop_heard.unregister_in_callback != CLAP_INVALID_ID) {
        host_timer_support()->unregister_timer(loop_host, loop_heard.unregister_in_callback);
        loop_heard.unregister_in_callback = CLAP_INVALID_ID;
    }
}};
const clap_plugin_posix_fd_support loop_plugin_fd{[](const clap_plugin*, int fd, clap_posix_fd_flags flags) {
    loop_heard.fds.emplace_back(fd, flags);
    char byte = 0;
    // Empties the pipe of the one byte a test wrote; left there, it would make the descriptor
    // ready again on the next run. The `!` uses the result of read, which a bare void cast does
    // not always do to a compiler's satisfaction.
    if (fd == loop_heard.drain_fd) (void)!::read(fd, &byte, 1);
}};

// A Linux editor as frameworks build it: it asks for the host's event loop
// and refuses to exist without it.
bool loop_offers_timers = true;
// The members are positional: only floating windows are supported, create decides whether the
// editor exists, and the nine nulls run from set_scale to suggest_title, just before show and
// hide.
const clap_plugin_gui loop_gui{
    [](const clap_plugin*, const char*, bool floating) { return floating; },
    nullptr,
    [](const clap_plugin*, const char*, bool) {
        // With loop_offers_timers false this asks for an id the host does not know and gets null.
        // The `&&` below then makes create return false without touching the table.
        const auto* timers = static_cast<const clap_host_timer_support*>(
            loop_host->get_extension(loop_host, loop_offers_timers ? CLAP_EXT_TIMER_SUPPORT : "clap.example-loop"));
        clap_id id = CLAP_INVALID_ID;
        return timers && timers->register_timer(loop_host, 10, &id);
    },
    [](const clap_plugin*) {},
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const clap_plugin*) { return true; },
    [](const clap_plugin*) { return true; },
};

// Joins a host object, a stub plug-in and an editor around one ClapHostShared. A timer registered
// through the host's table therefore lands in the same loop that a test runs directly or through
// the pump.
struct LoopFixture {
    clap_plugin plugin{};
    ::clap_host host{};
    // The host object is given only a raw pointer to this, so it has to live as long as the host
    // is used.
    std::shared_ptr<ClapHostShared> shared = std::make_shared<ClapHostShared>();
    ClapEditorState editor;
    LoopFixture() {
        // The globals outlast a test, so what an earlier one heard or switched off is cleared
        // first.
        loop_heard = {};
        loop_offers_timers = true;
        fill_host_object(host, shared.get());
        loop_host = &host;
        plugin.get_extension = [](const clap_plugin*, const char* id) -> const void* {
            // Extension ids are compared by content, since equal strings need not share an
            // address.
            const std::string_view name(id);
            if (name == CLAP_EXT_TIMER_SUPPORT) return &loop_plugin_timer;
            if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &loop_plugin_fd;
            return nullptr;
        };
        editor.host_shared = shared;
        editor.plugin = &plugin;
        editor.gui = &loop_gui;
        editor.has_editor = true;
    }
    // Looks the table up through get_extension, as a plug-in would. The result is dereferenced
    // unchecked, so a host that stopped offering it would crash the test, not fail it.
    const clap_host_timer_support& timers() const {
        return *static_cast<const clap_host_timer_support*>(host.get_extension(&host, CLAP_EXT_TIMER_SUPPORT));
    }
    const clap_host_posix_fd_support& fds() const {
        return *static_cast<const clap_host_posix_fd_support*>(host.get_extension(&host, CLAP_EXT_POSIX_FD_SUPPORT));
    }
};

// Times are passed in as offsets from `start`, so the test covers five seconds of frames without
// sleeping.
TEST(ClapHostLoop, TimersFireAtTheirPeriodOncePerLateFrame) {
    LoopFixture f;
    const auto start = HostLoop::Clock::now();
    clap_id fast = CLAP_INVALID_ID, slow = CLAP_INVALID_ID;
    ASSERT_TRUE(f.shared->loop.register_timer(20, &fast, start));
    ASSERT_TRUE(f.shared->loop.register_timer(1000, &slow, start));
    EXPECT_NE(fast, slow);
    // Without a place to put the id the timer is refused, and the counts further down show that
    // none was added.
    EXPECT_FALSE(f.timers().register_timer(&f.host, 20, nullptr));

    f.shared->loop.run(&f.plugin, start);  // neither is due yet
    EXPECT_TRUE(loop_heard.timers.empty());
    f.shared->loop.run(&f.plugin, start + 25ms);
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{fast}));
    // Five periods late: one call, and the next a whole period after this frame.
    f.shared->loop.run(&f.plugin, start + 125ms);
    // Counted from the frame at 125 ms, the 20 ms timer is next due at 145 ms, so 135 ms is
    // silent. Moved on by just one period from its old due time, it would still be late and fire
    // here.
    f.shared->loop.run(&f.plugin, start + 135ms);
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{fast, fast}));
    // Both are due in this frame, and they are called in the order they were registered.
    f.shared->loop.run(&f.plugin, start + 1100ms);
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{fast, fast, fast, slow}));

    EXPECT_TRUE(f.timers().unregister_timer(&f.host, fast));
    EXPECT_FALSE(f.timers().unregister_timer(&f.host, fast));
    // The slow timer last fired at 1100 ms and is several periods late, yet it too is called once.
    f.shared->loop.run(&f.plugin, start + 5s);
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{fast, fast, fast, slow, slow}));
    EXPECT_EQ(f.shared->loop.timer_count(), 1u);
    // Registered through the host's table, as a plug-in does.
    clap_id other = CLAP_INVALID_ID;
    EXPECT_TRUE(f.timers().register_timer(&f.host, 10, &other));
    // The new id must differ from that of the timer still registered; whether the removed one's id
    // comes back is left open.
    EXPECT_NE(other, slow);
    EXPECT_EQ(f.shared->loop.timer_count(), 2u);
}

// Both timers are due at 50 ms, and the callback of `a` removes `b` during the same run. Being due
// when the run began is not enough: a timer must still be registered when its turn comes.
TEST(ClapHostLoop, ATimerUnregisteredByAnEarlierCallbackDoesNotFire) {
    LoopFixture f;
    const auto start = HostLoop::Clock::now();
    clap_id a = CLAP_INVALID_ID, b = CLAP_INVALID_ID;
    ASSERT_TRUE(f.shared->loop.register_timer(10, &a, start));
    ASSERT_TRUE(f.shared->loop.register_timer(10, &b, start));
    loop_heard.unregister_in_callback = b;
    f.shared->loop.run(&f.plugin, start + 50ms);
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{a}));
}

TEST(ClapHostLoop, ReadyDescriptorsReachTheirPlugin) {
    LoopFixture f;
    int pipe_fds[2];
    // Non-blocking, so the read in the callback can never hang the test on an empty pipe.
    ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
    const int reader = pipe_fds[0], writer = pipe_fds[1];
    loop_heard.drain_fd = reader;
    EXPECT_FALSE(f.fds().register_fd(&f.host, -1, CLAP_POSIX_FD_READ));
    // Bit 7 is none of CLAP's read, write and error flags, so the registration is refused.
    EXPECT_FALSE(f.fds().register_fd(&f.host, reader, 1u << 7));
    ASSERT_TRUE(f.fds().register_fd(&f.host, reader, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    EXPECT_FALSE(f.fds().register_fd(&f.host, reader, CLAP_POSIX_FD_READ));  // once only

    // One time serves for every run here: no timer is registered, and descriptors depend on
    // readiness, not on the clock.
    const auto now = HostLoop::Clock::now();
    f.shared->loop.run(&f.plugin, now);  // nothing to read: the poll does not wait
    EXPECT_TRUE(loop_heard.fds.empty());
    ASSERT_EQ(::write(writer, "x", 1), 1);
    f.shared->loop.run(&f.plugin, now);
    ASSERT_EQ(loop_heard.fds.size(), 1u);
    // The reader was registered for reads and errors, but the callback is told only what is ready.
    EXPECT_EQ(loop_heard.fds[0], (std::pair<int, clap_posix_fd_flags>{reader, CLAP_POSIX_FD_READ}));

    // Watching for writes on the writer: ready at once; then modified to reads only.
    ASSERT_TRUE(f.fds().register_fd(&f.host, writer, CLAP_POSIX_FD_WRITE));
    // The reader was drained by its callback, so the writer alone adds an entry.
    f.shared->loop.run(&f.plugin, now);
    ASSERT_EQ(loop_heard.fds.size(), 2u);
    EXPECT_EQ(loop_heard.fds[1], (std::pair<int, clap_posix_fd_flags>{writer, CLAP_POSIX_FD_WRITE}));
    EXPECT_TRUE(f.fds().modify_fd(&f.host, writer, CLAP_POSIX_FD_READ));
    // Modifying a descriptor that was not registered fails; it does not add it.
    EXPECT_FALSE(f.fds().modify_fd(&f.host, 12345, CLAP_POSIX_FD_READ));
    f.shared->loop.run(&f.plugin, now);
    EXPECT_EQ(loop_heard.fds.size(), 2u);

    // This byte stays in the pipe, so the silence below comes from unregistering the reader and
    // not from a lack of data.
    ASSERT_EQ(::write(writer, "y", 1), 1);
    EXPECT_TRUE(f.fds().unregister_fd(&f.host, reader));
    EXPECT_FALSE(f.fds().unregister_fd(&f.host, reader));
    f.shared->loop.run(&f.plugin, now);
    EXPECT_EQ(loop_heard.fds.size(), 2u);
    ::close(reader);
    ::close(writer);
}

TEST(ClapHostLoop, ThePumpRunsTheLoopAndClearStopsIt) {
    LoopFixture f;
    clap_id id = CLAP_INVALID_ID;
    // A period of 0 is accepted and due at once, so the first pump calls it without any wait. It
    // would be due in the second pump too, had clear() not dropped it.
    ASSERT_TRUE(f.timers().register_timer(&f.host, 0, &id));
    (void)f.editor.pump();
    EXPECT_EQ(loop_heard.timers, (std::vector<clap_id>{id}));
    f.shared->loop.clear();
    (void)f.editor.pump();
    EXPECT_EQ(loop_heard.timers.size(), 1u);
    EXPECT_EQ(f.shared->loop.timer_count(), 0u);
}

TEST(ClapHostLoop, AnEditorThatNeedsTheLoopIsCreated) {
    LoopFixture f;
    ASSERT_TRUE(f.editor.open("Loop"));
    // The one timer is the one loop_gui registers while being created, which shows that open()
    // reached the host's table.
    EXPECT_EQ(f.shared->loop.timer_count(), 1u);
}

TEST(ClapHostLoop, AFailedEditorNamesTheExtensionItMissed) {
    LoopFixture f;
    // Set after the fixture is built, because its constructor turns the timers back on.
    loop_offers_timers = false;
    const auto opened = f.editor.open("Loop");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text,
              "the plugin could not create its editor; it asked for a host extension Tovrin Audio does not offer: "
              "clap.example-loop");
    // Asked twice, named once; a null host is ignored.
    EXPECT_EQ(host_extension(&f.host, "clap.example-loop"), nullptr);
    EXPECT_EQ(host_extension(nullptr, "clap.other"), nullptr);
    // The id was asked for once by the editor's create and once just above, and "clap.other" is
    // absent because its host was null.
    EXPECT_EQ(f.shared->loop.unanswered(), (std::vector<std::string>{"clap.example-loop"}));
}

}  // namespace
}  // namespace wavelark::clap_host
