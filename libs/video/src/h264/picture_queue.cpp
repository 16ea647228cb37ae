#include "h264/picture_queue.hpp"

#include <algorithm>

#include <wavelark/base/fork_join.hpp>

namespace wavelark::video::h264 {

namespace fork_join = base::fork_join;

// One slot is kept for the giving thread, which never enters the arena
// (it takes jobs from the queue itself): the workers are the others.
PictureQueue::PictureQueue(unsigned threads) : arena_(static_cast<int>(std::max(threads, 2u)), 1) {
    // The decoder keeps at most two pictures a thread in flight.
    queued_.reserve(2 * std::size_t{std::max(threads, 1u)} + 1);
}

PictureQueue::~PictureQueue() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return tasks_ == 0; });
}

void PictureQueue::give(Job& job) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(&job);
        ++tasks_;
    }
    // A task takes whichever job is oldest, not this one: the arena does not
    // promise to start its tasks in order.
    fork_join::before_jobs();
    try {
        arena_.enqueue(fork_join::marked([this] {
            run_next();
            std::lock_guard lock(mutex_);
            --tasks_;
            returned_.notify_all();
        }));
    } catch (...) {
        // No task: the job stays queued for the giving thread, which runs
        // queued jobs while it waits.
        std::lock_guard lock(mutex_);
        --tasks_;
    }
}

bool PictureQueue::run_next() {
    Job* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (queued_.empty()) return false;
        job = queued_.front();
        queued_.erase(queued_.begin());
    }
    job->run();
    return true;
}

std::vector<PictureQueue::Job*> PictureQueue::take_unstarted() {
    std::lock_guard lock(mutex_);
    // A copy, so the queue keeps its room.
    std::vector<Job*> taken(queued_.begin(), queued_.end());
    queued_.clear();
    return taken;
}

}  // namespace wavelark::video::h264
