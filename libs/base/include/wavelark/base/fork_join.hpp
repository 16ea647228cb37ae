#pragma once
// oneTBB hands jobs to its workers, and back, inside its own uninstrumented
// library, so ThreadSanitizer sees neither edge; these name them. Jobs only
// acquire the fork and only release the join, so two jobs stay unordered and
// a race between them is still reported. A job marks its start before it
// reads anything, its own captures included, and a body from `marked` is
// made before `before_jobs`, since the workers read it. Outside
// ThreadSanitizer builds they are nothing.

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace wavelark::base::fork_join {

inline char fork_edge = 0;
inline char join_edge = 0;

#if defined(__SANITIZE_THREAD__)
inline void before_jobs() { __tsan_release(&fork_edge); }
inline void job_starts() { __tsan_acquire(&fork_edge); }
inline void job_ends() { __tsan_release(&join_edge); }
inline void after_jobs() { __tsan_acquire(&join_edge); }
#else
inline void before_jobs() {}
inline void job_starts() {}
inline void job_ends() {}
inline void after_jobs() {}
#endif

// A job body with its start and end marked.
template <class Job>
auto marked(Job job) {
    return [job = std::move(job)](auto&&... args) {
        job_starts();
        job(std::forward<decltype(args)>(args)...);
        job_ends();
    };
}

}  // namespace wavelark::base::fork_join
