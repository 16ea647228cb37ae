#include "h264/picture_queue.hpp"

#include <algorithm>
#include <utility>

#include <wavelark/base/fork_join.hpp>

namespace wavelark::video::h264 {

namespace fork_join = base::fork_join;

// Nothing is reserved for an outside thread: the decoder's thread never
// enters the arena, it only takes jobs from the queue itself.
PictureQueue::PictureQueue(unsigned threads) : arena_(static_cast<int>(std::max(threads, 1u)), 0) {}

PictureQueue::~PictureQueue() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return tasks_ == 0; });
}

void PictureQueue::give(Job& job) {
    {
        std::lock_guard lock(mutex_);
        job.started_ = false;
        queued_.push_back(&job);
        ++tasks_;
    }
    // A task takes whichever job is oldest, not this one: the arena does not
    // promise to start its tasks in order.
    fork_join::before_jobs();
    arena_.enqueue(fork_join::marked([this] {
        run_next();
        std::lock_guard lock(mutex_);
        --tasks_;
        returned_.notify_all();
    }));
}

bool PictureQueue::run_next() {
    Job* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (queued_.empty()) return false;
        job = queued_.front();
        queued_.pop_front();
        job->started_ = true;
    }
    job->run();
    return true;
}

void PictureQueue::start(Job& job) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (job.started_) return;
        }
        if (!run_next()) return;
    }
}

std::deque<PictureQueue::Job*> PictureQueue::take_unstarted() {
    std::lock_guard lock(mutex_);
    return std::exchange(queued_, {});
}

}  // namespace wavelark::video::h264
