#pragma once
// The test program replaces the global operator new (and, on glibc, malloc,
// calloc, realloc and aligned_alloc) to count heap allocations per thread and
// over all threads, so a test can show that a path never allocates.

#include <cstddef>

namespace wavelark::base::test {

// Allocations made by the calling thread; a test may reset it to 0.
std::size_t& thread_allocations();
// Allocations made by every thread since the last reset.
std::size_t total_allocations();
void reset_total_allocations();

}  // namespace wavelark::base::test
