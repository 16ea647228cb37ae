#pragma once
// The interface thread's side of the in-app update. The controller holds
// the state the update window shows and runs each long step (check the
// feed, download the package, prepare the hand-off) on one worker thread at
// a time, which reports over a channel that `frame_logic` empties once per
// frame. A worker is joined only after it has ended, so the interface
// thread never waits; a cancelled worker runs on until its step next reads
// the cancel flag, and what it sends then is dropped with the receiver.
// Only the destructor waits: it cancels the worker and joins it, since the
// worker reads the platform and the steps it was given.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/qel_native_update/download.hpp"
#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/handoff.hpp"
#include "wavelark/qel_native_update/manifest.hpp"
#include "wavelark/qel_native_update/platform.hpp"

namespace wavelark::qel_native_update {

namespace update_state {
struct Idle {};
struct Checking {};
struct Stopping {};
struct UpToDate {};
struct Available {
    VerifiedUpdate update;
};
struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};
struct Downloaded {
    DownloadedUpdate downloaded;
};
struct Preparing {};
struct Prepared {
    UpdateHandoff handoff;
};
struct HandoffStarted {
    std::filesystem::path status_path;
};
struct Failed {
    std::string message;
};
}  // namespace update_state

using UpdateState =
    std::variant<update_state::Idle, update_state::Checking, update_state::Stopping, update_state::UpToDate,
                 update_state::Available, update_state::Downloading, update_state::Downloaded,
                 update_state::Preparing, update_state::Prepared, update_state::HandoffStarted,
                 update_state::Failed>;

// "Idle", "Checking", … as the control connection reports them.
std::string_view update_state_name(const UpdateState& state);
// Checking, Stopping, Downloading, Preparing and HandoffStarted: the host
// asks for a frame every 100 ms meanwhile.
bool is_busy(const UpdateState& state);

namespace worker_message {
struct Available {
    VerifiedUpdate update;
};
struct UpToDate {};
struct Progress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};
struct Downloaded {
    DownloadedUpdate downloaded;
};
struct Prepared {
    UpdateHandoff handoff;
};
struct Failed {
    std::string message;
};
}  // namespace worker_message

using WorkerMessage = std::variant<worker_message::Available, worker_message::UpToDate, worker_message::Progress,
                                   worker_message::Downloaded, worker_message::Prepared, worker_message::Failed>;

// The steps the workers run; the real ones by default, others in tests.
struct UpdateSteps {
    std::function<UpdateResult<VerifiedUpdate>(const UpdateConfig&, std::uint64_t now, const std::atomic<bool>&)>
        check;
    std::function<UpdateResult<DownloadedUpdate>(const VerifiedUpdate&, const std::filesystem::path& cache,
                                                 const std::atomic<bool>&, const ProgressSink&)>
        download;
    std::function<UpdateResult<UpdateHandoff>(const DownloadedUpdate&, const std::atomic<bool>&)> prepare;
};

// fetch_manifest, download_package and prepare_update_handoff.
UpdateSteps real_update_steps(Platform& platform, UpdateTransport transport = {});

class UpdateController {
public:
    UpdateController(UpdateResult<UpdateConfig> config, std::filesystem::path cache,
                     Platform& platform = system_platform(), UpdateSteps steps = {});
    ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    void frame_logic();
    void start_check();
    void start_download();
    // `blocked`: anything forbids closing the program now.
    UpdateResult<void> start_prepare(bool blocked);
    void cancel();
    // The status file the helper will write.
    UpdateResult<std::filesystem::path> start_install();

    const UpdateState& state() const { return state_; }
    bool has_config() const { return config_.has_value(); }
    const std::filesystem::path& cache() const { return cache_; }
    // A worker thread exists that has not ended.
    bool worker_running() const;

    // One worker's messages, in the order sent.
    struct Channel {
        std::mutex mutex;
        std::deque<WorkerMessage> queue;
        void send(WorkerMessage m);
    };

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Joins an ended worker; false while it still runs.
    bool settle_worker();
    template <class Body>
    bool start_worker(const char* name, Body body);

    std::shared_ptr<Channel> receiver_;
    std::filesystem::path cache_;
    UpdateResult<UpdateConfig> config_;
    UpdateState state_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::optional<Worker> worker_;
    Platform& platform_;
    UpdateSteps steps_;
};

}  // namespace wavelark::qel_native_update
