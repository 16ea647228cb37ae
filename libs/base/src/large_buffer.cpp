/*
 * Makes the memory of large buffers cheaper to obtain: it tunes the allocator, owns reserved
 * address ranges, and asks the kernel for huge pages or for pages faulted in ahead of use.
 * PagesAhead runs populate_pages() on a second thread over buffers that are meanwhile being
 * written. Apart from ReservedRoom, which stays empty when it gets no memory, the calls are hints:
 * a refusal costs speed, not correctness, and on platforms without the feature they do nothing.
 */
#include <wavelark/base/large_buffer.hpp>

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wavelark::base {

// Blocks below 4 MiB come from the heap, and up to 256 MiB of free memory at its top is kept.
// Setting these also ends glibc's own adjusting of the mmap threshold.
void keep_steady_blocks_in_process() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

ReservedRoom::ReservedRoom(std::size_t bytes) {
    if (bytes == 0) return;
#if defined(__linux__)
    // The mapping only sets addresses aside: memory is taken page by page as it is first touched,
    // not here.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<char*>(p);
#else
    data_ = new (std::nothrow) char[bytes];
    if (!data_) return;
#endif
    size_ = bytes;
}

ReservedRoom::~ReservedRoom() {
    if (!data_) return;
#if defined(__linux__)
    ::munmap(data_, size_);
#else
    delete[] data_;
#endif
}

ReservedRoom::ReservedRoom(ReservedRoom&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

ReservedRoom& ReservedRoom::operator=(ReservedRoom&& other) noexcept {
    if (this != &other) {
        // `gone` takes over the old block and releases it when the scope ends.
        ReservedRoom gone(std::move(*this));
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < large_buffer_bytes) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The masks below need a power of two; a failed sysconf(), -1, is turned away here too.
    if (page == 0 || (page & (page - 1)) != 0) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populate_pages(void* data, std::size_t bytes) {
#if defined(__linux__)
    // From Linux 5.14; older kernels refuse the advice and the pages fault in
    // as they are written.
#if defined(MADV_POPULATE_WRITE)
    constexpr int populate_write = MADV_POPULATE_WRITE;
#else
    constexpr int populate_write = 23;  // Linux's value; older headers lack the name
#endif
    constexpr std::size_t least = std::size_t{64} << 10;
    if (data == nullptr || bytes < least) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0) return;
    // Rounded inwards to whole pages, as madvise() needs an aligned start: with 4096-byte pages,
    // 70000 bytes at address 10000 give 12288 to 77824.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, populate_write);
#else
    (void)data;
    (void)bytes;
#endif
}

void PagesAhead::start(std::vector<std::span<std::byte>> ranges) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier run
    // is joined first. The memory behind the ranges must stay valid until stop() returns or the
    // run has ended.
    stop();
#if defined(__linux__)
    std::size_t total = 0;
    for (const auto& r : ranges) total += r.size();
    if (total < 4 * large_buffer_bytes) return;
    // stop() leaves the flag set, so it is cleared before the new thread can read it.
    stop_.store(false, std::memory_order_relaxed);
    try {
        thread_ = std::thread([this, ranges = std::move(ranges)] {
            // Steps of a huge page, each range in turn, as a decoder writes
            // its channels block by block.
            constexpr std::size_t step = large_buffer_bytes;
            for (std::size_t at = 0;; at += step) {
                bool any = false;
                for (const auto& r : ranges) {
                    if (stop_.load(std::memory_order_relaxed)) return;
                    if (at >= r.size()) continue;
                    any = true;
                    populate_pages(r.data() + at, std::min(step, r.size() - at));
                }
                if (!any) return;
            }
        });
    } catch (const std::system_error&) {
        // No second thread: the writes fault the pages in themselves.
    }
#else
    (void)ranges;  // populate_pages does nothing here: no thread to start
#endif
}

void PagesAhead::stop() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

}  // namespace wavelark::base
