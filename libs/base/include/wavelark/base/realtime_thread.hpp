#pragma once
// The realtime flag of the calling thread. The audio device callbacks set it
// on their thread before anything else, and render workers copy it from the
// thread they work for. Code that must not block or allocate while it is set
// (the logger, the mix) reads it.

namespace wavelark::base {

// False on every thread until set. Realtime-safe.
bool realtime_thread_flag() noexcept;
void set_realtime_thread_flag(bool on) noexcept;

}  // namespace wavelark::base
