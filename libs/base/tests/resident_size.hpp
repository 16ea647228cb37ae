#pragma once
// The resident size of the test's own process, for tests of memory that must
// go back to the system.

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace wavelark::test {

// In bytes; 0 where /proc/self/statm cannot be read.
inline std::size_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace wavelark::test
