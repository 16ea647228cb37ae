#pragma once
// Names the calling thread for the log and for the system's tools.

#include "wavelark/base/log.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace wavelark::playback::detail {

inline void name_this_thread(const char* name) {
    base::set_current_thread_name(name);
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace wavelark::playback::detail
