// process must not allocate: every operator new of this test program is
// counted while the counter is armed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "helpers.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace wavelark::dsp {
namespace {

TEST(Realtime, ProcessAndParameterChangesDoNotAllocate) {
    std::size_t checked = 0;
    for (const PluginInfo& row : builtin_catalogue()) {
        if (!builtin_plugin_available(row.id)) continue;
        SCOPED_TRACE(row.id);
        auto p = testing_helpers::make(row.id, 48000, 2);
        ChannelBuffers b{testing_helpers::sine(512, 440, 48000, 0.5), testing_helpers::sine(512, 660, 48000, 0.5)};
        allocations = 0;
        armed = true;
        // Every parameter moves across its range (look-aheads and stage
        // switches included), starting glides and re-sizing nothing.
        constexpr float at[] = {0.5f, 1.0f, 0.0f, 0.25f, 0.8f, 0.5f};
        for (int block = 0; block < 6; ++block) {
            for (const ParamInfo& q : row.params) p->set_param(q.id, q.min + (q.max - q.min) * at[block]);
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
    EXPECT_EQ(checked, 27u);
}

}  // namespace
}  // namespace wavelark::dsp
