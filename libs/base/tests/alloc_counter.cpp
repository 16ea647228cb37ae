/*
 * Counts heap allocations by replacing the global allocation functions. Each counting entry point
 * calls count_allocation, which raises a per-thread and a process-wide counter, then gets memory
 * from the underlying allocator. Frees are passed on uncounted, so the counters tell how many
 * requests were made, not how much is live.
 */
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace wavelark::base::test {
namespace {
// Both counters are constant-initialized, so allocations made during static construction already
// count correctly.
thread_local std::size_t allocations = 0;
std::atomic<std::size_t> all_threads{0};
}  // namespace

std::size_t& thread_allocations() { return allocations; }
// Relaxed order keeps the count exact but orders no other memory; join worker threads before
// reading a final total.
std::size_t total_allocations() { return all_threads.load(std::memory_order_relaxed); }
void reset_total_allocations() { all_threads.store(0, std::memory_order_relaxed); }

}  // namespace wavelark::base::test

namespace {
// Must not allocate itself, or it would recurse through the replaced functions.
inline void count_allocation() {
    ++wavelark::base::test::thread_allocations();
    wavelark::base::test::all_threads.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// AddressSanitizer and ThreadSanitizer bring their own malloc (and call it before
// this code may run); there only operator new is counted.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc's own entry points, so that malloc itself can be counted.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    count_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    count_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    // A size of 0 frees a non-null block in glibc.
    if (size != 0) count_allocation();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count_allocation();
    return __libc_memalign(alignment, size);
}
void free(void* p) { __libc_free(p); }
}
namespace {
// Bypasses the counting malloc above, so one new adds 1, not 2. Size 0 becomes 1 because malloc(0)
// may return null, which operator new would take for exhaustion.
void* raw_alloc(std::size_t size) { return __libc_malloc(size == 0 ? 1 : size); }
void raw_free(void* p) { __libc_free(p); }
}  // namespace
#else
namespace {
void* raw_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void raw_free(void* p) { std::free(p); }
}  // namespace
#endif

void* operator new(std::size_t size) {
    count_allocation();
    if (void* p = raw_alloc(size)) return p;
    throw std::bad_alloc();
}
// Counted once, by the scalar form it forwards to.
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { raw_free(p); }
void operator delete[](void* p) noexcept { raw_free(p); }
void operator delete(void* p, std::size_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::size_t) noexcept { raw_free(p); }
// The nothrow forms (std::stable_sort's buffer uses them) must pair with the
// replaced deletes too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counts before trying, so a request that returns null is included.
    count_allocation();
    return raw_alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { raw_free(p); }
