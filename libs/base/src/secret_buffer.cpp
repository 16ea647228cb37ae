/*
 * Holds secret bytes in a heap block of its own and overwrites the block with zeros before freeing
 * it. Growing, move assignment and destruction all go through release, so no block is freed
 * unwiped. The block has one byte more than its capacity, kept for a closing zero. An optional
 * observer sees each block after the wipe and before the free, and SecretReleaseWatch uses it to
 * count blocks and those with a nonzero byte left.
 */
#include "wavelark/base/secret_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace wavelark::base {

namespace {

// The observer and both counters are shared by the whole process. A new watch restarts the counts,
// and the end of one removes the observer, so watches should not overlap.
std::atomic<SecretBuffer::ReleaseObserver> release_observer{nullptr};
std::atomic<std::size_t> watched_released{0};
std::atomic<std::size_t> watched_dirty{0};

void watch_release(const char* data, std::size_t size) {
    ++watched_released;
    if (std::any_of(data, data + size, [](char c) { return c != 0; })) ++watched_dirty;
}

}  // namespace

void wipe_bytes(void* data, std::size_t size) {
    // Volatile stores, then a barrier, so that neither the writes nor the
    // free after them let the compiler drop the zeros.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

SecretBuffer::SecretBuffer(std::size_t capacity) { reserve(capacity); }

SecretBuffer::SecretBuffer(std::string_view bytes) { assign(bytes); }

SecretBuffer::~SecretBuffer() { release(); }

// The source is left without a block, so its destructor has nothing to wipe or free.
SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretBuffer::release() {
    if (!data_) return;
    // The spare capacity first: it may hold what an earlier, longer secret left.
    wipe_bytes(data_ + size_, capacity_ + 1 - size_);
    wipe_bytes(data_, size_);
    if (auto observer = release_observer.load()) observer(data_, capacity_ + 1);
    ::operator delete(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void SecretBuffer::reserve(std::size_t capacity) {
    if (data_ && capacity <= capacity_) return;
    // Allocates before touching the old block, so a failed allocation leaves the buffer as it was.
    char* fresh = static_cast<char*>(::operator new(capacity + 1));
    std::memset(fresh, 0, capacity + 1);
    // release sets size_ to zero, so the size must be saved first.
    const std::size_t kept = size_;
    if (data_) std::memcpy(fresh, data_, kept);
    release();
    data_ = fresh;
    size_ = kept;
    capacity_ = capacity;
}

// The bytes must not point into this buffer, since growing wipes and frees the old block before
// they are copied.
void SecretBuffer::append(std::string_view bytes) {
    // Grows by at least half: with capacity 16 and size 10, adding 10 bytes reserves 24, not 20.
    // An empty buffer gets a block even for no bytes, as the closing zero needs a place.
    if (size_ + bytes.size() > capacity_ || !data_)
        reserve(std::max(size_ + bytes.size(), capacity_ + capacity_ / 2));
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    data_[size_] = '\0';
}

void SecretBuffer::assign(std::string_view bytes) {
    // Without this wipe, the tail of a longer old secret would remain behind a shorter new one.
    if (data_) wipe_bytes(data_, size_);
    size_ = 0;
    append(bytes);
}

// Clears the spare capacity too but keeps the block for reuse.
void SecretBuffer::wipe() {
    if (data_) wipe_bytes(data_, capacity_ + 1);
    size_ = 0;
}

void SecretBuffer::sync_size() {
    if (!data_) return;
    // Puts a zero in the extra byte, so strlen stops inside the block even when the capacity is
    // full. The size then ends at the first zero byte.
    data_[capacity_] = '\0';
    size_ = std::strlen(data_);
}

void SecretBuffer::set_release_observer(ReleaseObserver observer) { release_observer.store(observer); }

SecretReleaseWatch::SecretReleaseWatch() {
    watched_released = 0;
    watched_dirty = 0;
    SecretBuffer::set_release_observer(&watch_release);
}

SecretReleaseWatch::~SecretReleaseWatch() { SecretBuffer::set_release_observer(nullptr); }

std::size_t SecretReleaseWatch::released() const { return watched_released; }
std::size_t SecretReleaseWatch::dirty() const { return watched_dirty; }

}  // namespace wavelark::base
