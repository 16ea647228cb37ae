// process must not allocate: every operator new and every malloc of this
// test program (FFTW allocates with malloc) is counted while the counter is
// armed.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "helpers.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
}  // namespace

// glibc lets a program replace malloc; a sanitizer build keeps its own
// allocator (and its pairing checks), so there nothing is counted.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define WAVELARK_COUNTS_ALLOCATIONS 1
#if defined(__GLIBC__)
#define WAVELARK_COUNTS_MALLOC 1
#endif
#endif

#if defined(WAVELARK_COUNTS_MALLOC)
// These count and hand on to glibc's own.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

static void count_malloc() {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void* malloc(std::size_t n) {
    count_malloc();
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    count_malloc();
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    count_malloc();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
    count_malloc();
    return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
    count_malloc();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    count_malloc();
    void* p = __libc_memalign(a, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

#if defined(WAVELARK_COUNTS_ALLOCATIONS)
// The replacements pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
#if !defined(WAVELARK_COUNTS_MALLOC)
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
#endif
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace wavelark::dsp {
namespace {

TEST(Realtime, TheCounterSeesMalloc) {
#if !defined(WAVELARK_COUNTS_MALLOC)
    GTEST_SKIP() << "a sanitizer build keeps its own allocator: nothing is counted";
#endif
    armed = true;
    allocations = 0;
    void* p = std::malloc(100);
    armed = false;
    std::free(p);
    EXPECT_GE(allocations.load(), 1);
}

TEST(Realtime, ProcessAndParameterChangesDoNotAllocate) {
#if !defined(WAVELARK_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "a sanitizer build keeps its own allocator: nothing is counted";
#endif
    // The sampler's sample is made before the counter is armed.
    auto sample = std::make_shared<const SampleSource>(
        std::vector<std::vector<float>>{testing_helpers::sine(4800, 300, 48000, 0.5)}, 48000);
    std::size_t checked = 0;
    for (const PluginInfo& row : builtin_catalogue()) {
        if (!builtin_plugin_available(row.id)) continue;
        SCOPED_TRACE(row.id);
        auto p = testing_helpers::make(row.id, 48000, 2);
        ChannelBuffers b{testing_helpers::sine(512, 440, 48000, 0.5), testing_helpers::sine(512, 660, 48000, 0.5)};
        allocations = 0;
        armed = true;
        p->set_sample(sample);
        // Every parameter moves across its range (look-aheads and stage
        // switches included), starting glides and re-sizing nothing.
        constexpr float at[] = {0.5f, 1.0f, 0.0f, 0.25f, 0.8f, 0.5f};
        for (int block = 0; block < 6; ++block) {
            for (const ParamInfo& q : row.params) p->set_param(q.id, q.min + (q.max - q.min) * at[block]);
            // Notes on every drum key and beyond, past the queue's limit.
            for (int k = 0; k < 600; ++k) p->note_on(std::uint64_t(k), std::uint8_t(30 + k % 40), std::uint8_t(1 + k % 127));
            for (int k = 0; k < 20; ++k) p->note_off(std::uint64_t(k * 9), std::uint8_t(30 + k));
            if (block == 4) p->all_notes_off();
            p->process(b, 512);
            (void)p->param(row.params.empty() ? "x" : row.params[0].id);
            (void)p->latency();
            (void)p->tail();
            (void)p->gain_reduction_db();
        }
        armed = false;
        EXPECT_EQ(allocations.load(), 0);
        ++checked;
    }
    EXPECT_EQ(checked, 32u);
}

}  // namespace
}  // namespace wavelark::dsp
