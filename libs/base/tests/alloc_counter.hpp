#pragma once
// The test program replaces the global operator new to count heap allocations
// per thread, so a test can show that a path never allocates.

#include <cstddef>

namespace wavelark::base::test {

// Allocations made by the calling thread; a test may reset it to 0.
std::size_t& thread_allocations();

}  // namespace wavelark::base::test
