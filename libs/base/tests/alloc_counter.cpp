#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace wavelark::base::test {
namespace {
thread_local std::size_t allocations = 0;
}  // namespace

std::size_t& thread_allocations() { return allocations; }

}  // namespace wavelark::base::test

void* operator new(std::size_t size) {
    ++wavelark::base::test::thread_allocations();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
