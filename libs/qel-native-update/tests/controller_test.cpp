/*
 * Drives the controller through its states frame by frame: a start call launches a step on a
 * worker thread, and frame_logic on the test's thread applies what the worker reported. Check and
 * download are lambdas that by default return the scene's ready package, and FakePlatform stands
 * in for clock and processes. make() hands both to a new controller, so a test replaces a step
 * first and then builds the controller that is to use it. Where a test must look at a state while
 * the worker is busy, a Gate holds the step.
 */
#include "wavelark/qel_native_update/controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "handoff_fixture.hpp"
#include "wavelark/qel_native_update/status.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
namespace us = update_state;
using testing::FakePlatform;

// Holds a step until the test opens it.
class Gate {
public:
    // Runs on the worker. entered_ is raised before the sleep so that wait_entered can return
    // while the step is held. Neither flag is ever reset, so a step that arrives after open()
    // passes straight through.
    void wait() {
        std::unique_lock lock(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    void wait_entered() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

using Controller = qel_native_update::UpdateController;

namespace suites {

class UpdateController : public ::testing::Test {
protected:
    // The body runs after all members are built, so platform exists here although it is declared
    // after scene.
    UpdateController() : scene("wavelark-controller") { scene.use(platform); }

    // The default argument is a result holding an empty UpdateConfig; its empty feed_url marks it
    // for replacement by a configuration with the scene's key. A result that holds an error is
    // passed on as it is.
    std::unique_ptr<Controller> make(UpdateResult<UpdateConfig> config = {}) {
        if (config && config->feed_url.empty()) config = fixture::config_for(scene.signer);
        return std::make_unique<Controller>(std::move(config), scene.cache, platform, steps);
    }
    // Frames until the worker has reported its end (bounded, not timed).
    static void settle(Controller& c) {
        while (c.worker_running()) {
            c.frame_logic();
            std::this_thread::yield();
        }
        // The worker can post its last message and end after the loop's last frame, so one more
        // frame is needed to apply it.
        c.frame_logic();
    }
    static std::string name(const Controller& c) { return std::string(update_state_name(c.state())); }
    void to_downloaded(Controller& c) {
        c.start_check();
        settle(c);
        c.start_download();
        settle(c);
        // ASSERT leaves only this helper when it fails; the calling test goes on.
        ASSERT_EQ(name(c), "Downloaded");
    }

    testing::HandoffScene scene;
    FakePlatform platform;
    // The lambdas read scene through this, on the worker thread, so the fixture has to outlive its
    // controllers. The prepare step is left empty, and a test that gets as far as preparing fills
    // it in first.
    UpdateSteps steps{
        [this](const UpdateConfig&, std::uint64_t, const std::atomic<bool>&) -> UpdateResult<VerifiedUpdate> {
            return scene.downloaded.update;
        },
        [this](const VerifiedUpdate&, const fs::path&, const std::atomic<bool>&,
               const ProgressSink&) -> UpdateResult<DownloadedUpdate> { return scene.downloaded; },
        {}};
};

TEST_F(UpdateController, CheckEndsInAvailableUpToDateOrFailed) {
    auto unconfigured = make(update_failure("Updates are not configured for this build"));
    EXPECT_FALSE(unconfigured->has_config());
    // With an error for a configuration, the failure is there at once: no worker is started and no
    // frame is needed.
    unconfigured->start_check();
    EXPECT_EQ(std::get<us::Failed>(unconfigured->state()).message, "Updates are not configured for this build");
    EXPECT_FALSE(unconfigured->worker_running());

    auto c = make();
    EXPECT_EQ(name(*c), "Idle");
    c->start_check();
    EXPECT_EQ(name(*c), "Checking");
    settle(*c);
    EXPECT_EQ(std::get<us::Available>(c->state()).update.manifest.version, "0.6.14");

    steps.check = [](const UpdateConfig&, std::uint64_t, const std::atomic<bool>&) -> UpdateResult<VerifiedUpdate> {
        // Up to date travels as an error value, yet it ends in its own state and not in Failed.
        return std::unexpected(UpdateError::up_to_date());
    };
    c = make();
    c->start_check();
    settle(*c);
    EXPECT_EQ(name(*c), "UpToDate");

    // The controller made above sees this change, so it asks the platform for the time at the
    // check and not at construction.
    platform.unix_time.reset();
    c->start_check();
    settle(*c);
    EXPECT_EQ(std::get<us::Failed>(c->state()).message, "second time provided was later than self");
    platform.unix_time = fixture::now;

    steps.check = [](const UpdateConfig&, std::uint64_t, const std::atomic<bool>&) -> UpdateResult<VerifiedUpdate> {
        // An exception in a step is caught on the worker and becomes a Failed state with a fixed
        // message; its own text is not shown.
        throw std::runtime_error("boom");
    };
    c = make();
    c->start_check();
    settle(*c);
    EXPECT_EQ(std::get<us::Failed>(c->state()).message, "Update worker failed");
}

TEST_F(UpdateController, MessagesBetweenFramesAreAllApplied) {
    Gate gate;
    steps.download = [&](const VerifiedUpdate&, const fs::path&, const std::atomic<bool>&,
                         const ProgressSink& progress) -> UpdateResult<DownloadedUpdate> {
        // No frame runs between these reports and the worker's end, so the single frame_logic call
        // near the end of the test has to get through them and reach the result.
        for (std::uint64_t i = 1; i <= 3; ++i) progress({i * 1000, 5000});
        gate.wait();
        return scene.downloaded;
    };
    auto c = make();
    // With no update available the call is ignored, and the state stays Idle.
    c->start_download();
    EXPECT_EQ(name(*c), "Idle");
    c->start_check();
    settle(*c);
    c->start_download();
    const auto& d = std::get<us::Downloading>(c->state());
    // The worker may already have reported 1000 bytes, but the state keeps showing 0 until a frame
    // applies the report. The total is known before any report.
    EXPECT_EQ(d.received, 0u);
    EXPECT_EQ(d.total, 5000u);
    gate.wait_entered();
    // A check while the download runs changes nothing.
    c->start_check();
    EXPECT_EQ(name(*c), "Downloading");
    gate.open();
    while (c->worker_running()) std::this_thread::yield();
    c->frame_logic();
    EXPECT_EQ(std::get<us::Downloaded>(c->state()).downloaded.path, scene.downloaded.path);
}

TEST_F(UpdateController, CancelGoesThroughStoppingToIdle) {
    // Declared before the controller and so destroyed after it, since the worker may use the gate
    // until the controller is gone.
    Gate gate;
    steps.download = [&](const VerifiedUpdate&, const fs::path&, const std::atomic<bool>& cancel,
                         const ProgressSink&) -> UpdateResult<DownloadedUpdate> {
        gate.wait();
        if (cancel.load()) return update_failure("Update cancelled");
        return scene.downloaded;
    };
    auto c = make();
    c->start_check();
    settle(*c);
    c->start_download();
    gate.wait_entered();
    c->cancel();
    EXPECT_EQ(name(*c), "Stopping");
    // A frame while the step is still held must not leave Stopping; only the worker's end may do
    // that.
    c->frame_logic();
    EXPECT_EQ(name(*c), "Stopping");
    gate.open();
    while (c->worker_running()) std::this_thread::yield();
    // The step returns an error this time, but a cancelled run ends in Idle and not in Failed.
    c->frame_logic();
    EXPECT_EQ(name(*c), "Idle");
    c->frame_logic();
    EXPECT_EQ(name(*c), "Idle");
    c->start_check();
    EXPECT_EQ(name(*c), "Checking");
}

TEST_F(UpdateController, DestroyedWhileItsWorkerRunsWaitsForIt) {
    // The step reads the caller's state after the cancel: the controller must not
    // return from its destructor before the step has ended.
    Gate gate;
    std::atomic<bool> ended = false;
    steps.check = [&](const UpdateConfig&, std::uint64_t, const std::atomic<bool>& cancel) -> UpdateResult<VerifiedUpdate> {
        // This test never calls cancel(), so the destructor has to raise the flag itself. If it
        // only joined the thread, the loop below would spin for ever.
        gate.wait();
        while (!cancel.load()) std::this_thread::yield();
        // The delay widens the gap between the cancel and the end of the step, so a destructor
        // that returned early would be caught with ended still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        return update_failure("Update cancelled");
    };
    auto c = make();
    c->start_check();
    gate.wait_entered();
    // Opened before the reset, because the destructor would otherwise wait for a step that is
    // stuck at the gate.
    gate.open();
    c.reset();
    EXPECT_TRUE(ended.load());
}

TEST_F(UpdateController, PrepareAndInstall) {
    auto c = make();
    // The argument says whether documents are unsaved. Nothing is downloaded yet either, so this
    // message shows that unsaved documents are checked first.
    EXPECT_EQ(c->start_prepare(true).error().message(), "Save or close unsaved documents before installing the update");
    EXPECT_EQ(c->start_prepare(false).error().message(), "Download and verify an update before installing");
    EXPECT_EQ(c->start_install().error().message(), "Update preparation is not ready");
    to_downloaded(*c);
    EXPECT_EQ(c->start_install().error().message(), "Update preparation is not ready");

    // A preparation cancelled while its thread still runs.
    Gate gate;
    auto real_prepare = real_update_steps(platform).prepare;
    steps.prepare = [&](const DownloadedUpdate& d, const std::atomic<bool>& cancel) {
        gate.wait();
        return real_prepare(d, cancel);
    };
    c = make();
    to_downloaded(*c);
    ASSERT_TRUE(c->start_prepare(false));
    EXPECT_EQ(name(*c), "Preparing");
    gate.wait_entered();
    c->cancel();
    // The cancelled worker is still held at the gate, and a new preparation is refused until it
    // has ended.
    EXPECT_EQ(c->start_prepare(false).error().message(), "Previous update request is still stopping");
    gate.open();
    settle(*c);
    EXPECT_EQ(name(*c), "Idle");

    steps.prepare = real_prepare;
    c = make();
    to_downloaded(*c);
    ASSERT_TRUE(c->start_prepare(false));
    settle(*c);
    ASSERT_EQ(name(*c), "Prepared") << (name(*c) == "Failed" ? std::get<us::Failed>(c->state()).message : "");
    // Taken as a copy, because the successful start_install below replaces the Prepared state that
    // holds the path.
    const fs::path ticket = std::get<us::Prepared>(c->state()).handoff.ticket_path;

    // A failed launch leaves the state as it was, to be tried again.
    platform.start_override = [](const ProcessCommand&) -> UpdateResult<ProcessHandle> {
        return std::unexpected(UpdateError::from_io("Permission denied"));
    };
    EXPECT_EQ(c->start_install().error().message(), "Permission denied");
    EXPECT_EQ(name(*c), "Prepared");
    platform.start_override = nullptr;
    auto status = c->start_install();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(std::get<us::HandoffStarted>(c->state()).status_path, status_path_for(ticket));
    EXPECT_EQ(c->start_install().error().message(), "Update preparation is not ready");
    // Once the hand-off has started, neither a cancel nor a new check moves the state or removes
    // the ticket.
    c->cancel();
    c->start_check();
    EXPECT_EQ(name(*c), "HandoffStarted");
    EXPECT_TRUE(fs::exists(ticket));
}

TEST_F(UpdateController, APreparationThatThrowsReportsItself) {
    steps.prepare = [](const DownloadedUpdate&, const std::atomic<bool>&) -> UpdateResult<UpdateHandoff> {
        throw std::runtime_error("boom");
    };
    auto c = make();
    to_downloaded(*c);
    ASSERT_TRUE(c->start_prepare(false));
    settle(*c);
    // The preparation has its own message for an exception, different from the one a throwing
    // check gives.
    EXPECT_EQ(std::get<us::Failed>(c->state()).message, "Update preparation failed");
}

}  // namespace suites
}  // namespace
}  // namespace wavelark::qel_native_update
