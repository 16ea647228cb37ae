#pragma once
// Room for large sample and byte buffers. The first write to each fresh
// 4 KiB page is a kernel fault, and for buffers of hundreds of megabytes
// those faults cost more than the work that fills them; asking for huge
// pages before the first write turns 512 faults into one. Callers append
// into the reserved room (insert, or resize of small blocks), so no memory
// is zero-filled only to be overwritten.

#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace wavelark::base {

// Buffers below this size keep ordinary pages.
inline constexpr std::size_t large_buffer_bytes = std::size_t{2} << 20;

// Asks the kernel to back [data, data + bytes) with huge pages where it
// can (whole pages inside the range only). A no-op off Linux, for small
// ranges, and where the kernel says no: it is only a hint.
void advise_huge_pages(void* data, std::size_t bytes);

// Asks the kernel to map [data, data + bytes) for writing now, in one call,
// instead of one fault per fresh page at its first write: for room that
// will be filled whole (its size known ahead), the pages cost a fraction.
// A no-op off Linux, where the kernel lacks it, and for small ranges.
void populate_pages(void* data, std::size_t bytes);

// The program's allocation policy, set once at start-up. Blocks of 4 MiB and
// more are mapped on their own and unmapped when freed, so that the long
// lines and replies of control connections, freed on many threads, do not
// stay in those threads' heaps. A heap's free top is kept up to 256 MiB: what
// the interface allocates and frees every frame (the GL driver's buffers of a
// large session, many blocks below 4 MiB) is used again, instead of being
// trimmed after each frame and faulted in on the next. (The allocator's
// default moves both thresholds as it goes.) Memory is handed back where it
// is really done with, a closed control connection or session, through
// return_free_memory.
void keep_steady_blocks_in_process();

// Hands the allocator's free memory back to the system: the free blocks of
// every heap and the top of the main one. Costs a walk of the heaps: for when
// something large is done with, not for every free.
void return_free_memory();

// Address space for up to `bytes` bytes that takes memory only for the pages
// written, and hands it all back to the system when it goes: room that grows
// without copies, and whose memory no allocator heap keeps afterwards.
// Empty (null data) when the room cannot be had.
class ReservedRoom {
public:
    ReservedRoom() = default;
    explicit ReservedRoom(std::size_t bytes);
    ~ReservedRoom();
    ReservedRoom(ReservedRoom&& other) noexcept;
    ReservedRoom& operator=(ReservedRoom&& other) noexcept;
    ReservedRoom(const ReservedRoom&) = delete;
    ReservedRoom& operator=(const ReservedRoom&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Maps the pages of a few ranges on a second thread while the caller fills
// them front to back, all ranges at the same pace: the kernel's zeroing of
// fresh pages (most of a decode into new memory) then runs beside the work
// instead of inside it. Where the caller overtakes the thread, its own
// writes fault the pages in as before. stop() (or the destructor) ends and
// joins the thread; the ranges must stay allocated until then.
class PagesAhead {
public:
    PagesAhead() = default;
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;
    ~PagesAhead() { stop(); }

    // Starts mapping; nothing happens for ranges too small to be worth a
    // thread, off Linux, or where no thread can be started. Stops any
    // earlier mapping.
    void start(std::vector<std::span<std::byte>> ranges);
    void stop();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The reserved, unused room of a vector, for PagesAhead.
template <class T>
std::span<std::byte> spare_room(std::vector<T>& v) {
    return {reinterpret_cast<std::byte*>(v.data() + v.size()), (v.capacity() - v.size()) * sizeof(T)};
}

// Reserves room for `count` elements and gives the untouched room the
// huge-page hint. False (and the vector unchanged) when the room cannot be
// allocated, instead of ending the process.
template <class T>
bool reserve_large(std::vector<T>& v, std::size_t count) {
    if (count <= v.capacity()) return true;
    if (count > v.max_size()) return false;
    try {
        // A vector moves its elements on reserve, so the hint goes on a fresh
        // vector before any element is written into it.
        std::vector<T> fresh;
        fresh.reserve(count);
        advise_huge_pages(fresh.data(), fresh.capacity() * sizeof(T));
        fresh.insert(fresh.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
        v.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// reserve_large, then the reserved room populated: for room whose size is
// known to be used whole.
template <class T>
bool reserve_populated(std::vector<T>& v, std::size_t count) {
    if (!reserve_large(v, count)) return false;
    populate_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
    return true;
}

// Room for `count` elements, growing geometrically as push_back would, so
// appending block by block stays linear.
template <class T>
bool grow_large(std::vector<T>& v, std::size_t count) {
    if (count <= v.capacity()) return true;
    const std::size_t doubled = v.capacity() > v.max_size() / 2 ? v.max_size() : 2 * v.capacity();
    return reserve_large(v, count > doubled ? count : doubled);
}

}  // namespace wavelark::base
