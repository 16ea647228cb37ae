#pragma once
// Jobs run on a oneTBB arena of their own and on the thread that gives
// them, each started in the order it was given. A job may wait for one given
// before it (a picture for its references' rows); since every such job has
// started, the oldest running one never waits, so the jobs finish on any
// number of workers, none too. The giving thread is one of the threads:
// while it waits for a job, it runs queued ones.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include <tbb/task_arena.h>

namespace wavelark::video::h264 {

class PictureQueue {
public:
    class Job {
    public:
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    // `threads` counts the giving thread: threads - 1 workers.
    explicit PictureQueue(unsigned threads);
    // Waits until every job given has returned.
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Queues the job for the next free thread; it must live until it has run.
    void give(Job& job);
    // Runs the oldest queued job on this thread, if any; false when none was queued.
    bool run_next();
    // Takes back the jobs no worker has started, oldest first; they will not run.
    std::vector<Job*> take_unstarted();

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    // Oldest first; a handful at most, so a list that keeps its room.
    std::vector<Job*> queued_;
    // Arena tasks handed out and not yet returned.
    std::size_t tasks_ = 0;
    tbb::task_arena arena_;
};

}  // namespace wavelark::video::h264
