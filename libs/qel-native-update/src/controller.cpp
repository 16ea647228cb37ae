#include "wavelark/qel_native_update/controller.hpp"

#include <pthread.h>

#include <array>
#include <system_error>

namespace wavelark::qel_native_update {

namespace us = update_state;
namespace wm = worker_message;

namespace {

constexpr std::array<std::string_view, 11> state_names = {
    "Idle",     "Checking", "Stopping",       "UpToDate", "Available", "Downloading",
    "Downloaded", "Preparing", "Prepared", "HandoffStarted", "Failed"};

bool is_final(const WorkerMessage& m) { return !std::holds_alternative<wm::Progress>(m); }

}  // namespace

std::string_view update_state_name(const UpdateState& state) { return state_names[state.index()]; }

bool is_busy(const UpdateState& s) {
    return std::holds_alternative<us::Checking>(s) || std::holds_alternative<us::Stopping>(s) ||
           std::holds_alternative<us::Downloading>(s) || std::holds_alternative<us::Preparing>(s) ||
           std::holds_alternative<us::HandoffStarted>(s);
}

void UpdateController::Channel::send(WorkerMessage m) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(m));
}

UpdateSteps real_update_steps(Platform& platform, UpdateTransport transport) {
    UpdateSteps s;
    s.check = [transport](const UpdateConfig& config, std::uint64_t now, const std::atomic<bool>& cancel) {
        return fetch_manifest(config.feed_url, config.public_key, config, now, cancel, transport);
    };
    s.download = [transport](const VerifiedUpdate& u, const std::filesystem::path& cache,
                             const std::atomic<bool>& cancel, const ProgressSink& progress) {
        return download_package(u, cache, cancel, progress, transport);
    };
    s.prepare = [&platform](const DownloadedUpdate& d, const std::atomic<bool>& cancel) {
        return prepare_update_handoff(platform, d, cancel);
    };
    return s;
}

UpdateController::UpdateController(UpdateResult<UpdateConfig> config, std::filesystem::path cache,
                                   Platform& platform, UpdateSteps steps)
    : cache_(std::move(cache)),
      config_(std::move(config)),
      cancel_(std::make_shared<std::atomic<bool>>(false)),
      platform_(platform),
      steps_(std::move(steps)) {
    UpdateSteps real = real_update_steps(platform_);
    if (!steps_.check) steps_.check = std::move(real.check);
    if (!steps_.download) steps_.download = std::move(real.download);
    if (!steps_.prepare) steps_.prepare = std::move(real.prepare);
}

UpdateController::~UpdateController() {
    cancel_->store(true);
    // A worker's step reads the platform and whatever its caller's steps refer to,
    // none of which outlives this controller, so it is joined; the cancel flag
    // ends a download or a preparation at its next read.
    if (worker_ && worker_->thread.joinable()) worker_->thread.join();
}

bool UpdateController::worker_running() const { return worker_ && !worker_->done->load(); }

bool UpdateController::settle_worker() {
    if (!worker_) return true;
    if (!worker_->done->load()) return false;
    worker_->thread.join();
    worker_.reset();
    return true;
}

template <class Body>
bool UpdateController::start_worker(const char* name, Body body) {
    auto channel = std::make_shared<Channel>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    receiver_ = channel;
    try {
        std::thread t([channel, done, name, body = std::move(body)]() mutable {
#if defined(__linux__)
            pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
#endif
            body(*channel);
            done->store(true);
        });
        worker_ = Worker{std::move(t), std::move(done)};
        return true;
    } catch (const std::system_error& e) {
        receiver_.reset();
        state_ = us::Failed{e.code().message()};
        return false;
    }
}

void UpdateController::frame_logic() {
    if (std::holds_alternative<us::Stopping>(state_) && settle_worker()) state_ = us::Idle{};
    if (!receiver_) return;
    std::deque<WorkerMessage> taken;
    {
        std::lock_guard lock(receiver_->mutex);
        taken.swap(receiver_->queue);
    }
    bool final_taken = false;
    for (WorkerMessage& m : taken) {
        final_taken = final_taken || is_final(m);
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, wm::Available>) state_ = us::Available{std::move(v.update)};
                else if constexpr (std::is_same_v<T, wm::UpToDate>) state_ = us::UpToDate{};
                else if constexpr (std::is_same_v<T, wm::Progress>) state_ = us::Downloading{v.received, v.total};
                else if constexpr (std::is_same_v<T, wm::Downloaded>) state_ = us::Downloaded{std::move(v.downloaded)};
                else if constexpr (std::is_same_v<T, wm::Prepared>) state_ = us::Prepared{std::move(v.handoff)};
                else state_ = us::Failed{std::move(v.message)};
            },
            m);
    }
    if (final_taken) receiver_.reset();
}

void UpdateController::cancel() {
    if (std::holds_alternative<us::HandoffStarted>(state_)) return;
    cancel_->store(true);
    receiver_.reset();
    if (worker_running()) state_ = us::Stopping{};
    else state_ = us::Idle{};
}

void UpdateController::start_check() {
    if (std::holds_alternative<us::HandoffStarted>(state_)) return;
    if (!settle_worker()) return;
    cancel();
    if (!config_) {
        state_ = us::Failed{config_.error().message()};
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    state_ = us::Checking{};
    start_worker("tovrin-update-check", [config = *config_, cancel = cancel_, check = steps_.check,
                                         platform = &platform_](Channel& channel) {
        try {
            auto now = unix_seconds(*platform);
            if (!now) {
                channel.send(wm::Failed{now.error().message()});
                return;
            }
            auto r = check(config, *now, *cancel);
            if (r) channel.send(wm::Available{std::move(*r)});
            else if (r.error().kind == UpdateErrorKind::UpToDate) channel.send(wm::UpToDate{});
            else channel.send(wm::Failed{r.error().message()});
        } catch (...) {
            channel.send(wm::Failed{"Update worker failed"});
        }
    });
}

void UpdateController::start_download() {
    if (!settle_worker()) return;
    auto* available = std::get_if<us::Available>(&state_);
    if (!available) return;
    VerifiedUpdate update = available->update;
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    state_ = us::Downloading{0, update.manifest.size};
    start_worker("tovrin-update-download", [update = std::move(update), cache = cache_, cancel = cancel_,
                                            download = steps_.download](Channel& channel) {
        try {
            auto r = download(update, cache, *cancel, [&](const DownloadProgress& p) {
                channel.send(wm::Progress{p.received, p.size});
            });
            if (r) channel.send(wm::Downloaded{std::move(*r)});
            else channel.send(wm::Failed{r.error().message()});
        } catch (...) {
            channel.send(wm::Failed{"Update worker failed"});
        }
    });
}

UpdateResult<void> UpdateController::start_prepare(bool blocked) {
    if (blocked) return update_failure("Save or close unsaved documents before installing the update");
    if (!settle_worker()) return update_failure("Previous update request is still stopping");
    auto* downloaded = std::get_if<us::Downloaded>(&state_);
    if (!downloaded) return update_failure("Download and verify an update before installing");
    DownloadedUpdate copy = downloaded->downloaded;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    state_ = us::Preparing{};
    const bool started = start_worker("tovrin-update-prepare", [copy = std::move(copy), cancel = cancel_,
                                                                prepare = steps_.prepare](Channel& channel) {
        try {
            auto r = prepare(copy, *cancel);
            if (r) channel.send(wm::Prepared{std::move(*r)});
            else channel.send(wm::Failed{r.error().message()});
        } catch (...) {
            channel.send(wm::Failed{"Update preparation failed"});
        }
    });
    if (!started) return std::unexpected(UpdateError::from_io(std::get<us::Failed>(state_).message));
    return {};
}

UpdateResult<std::filesystem::path> UpdateController::start_install() {
    auto* prepared = std::get_if<us::Prepared>(&state_);
    if (!prepared) return update_failure("Update preparation is not ready");
    auto status = launch_update_helper(platform_, prepared->handoff);
    if (!status) return std::unexpected(status.error());
    state_ = us::HandoffStarted{*status};
    return status;
}

}  // namespace wavelark::qel_native_update
