#pragma once
// Large buffers given back by callers, kept for the next read or write of
// about the same size: the decoded channels (pcm.cpp) and the bytes of
// encoded files (pcm_write.cpp). Memory written before costs no page
// clearing and no first-write faults, and a kept vector already holds its
// elements, so it is filled in place without being zero-filled first.

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include <wavelark/base/large_buffer.hpp>

namespace wavelark::audio_io::detail {

template <class T>
class KeptPool {
public:
    explicit KeptPool(std::size_t limit) : limit_(limit) {}

    // A kept vector of `n` elements (shrunk to them, which writes nothing),
    // the smallest that holds them and is not more than twice as large; or
    // an empty vector.
    std::vector<T> take(std::size_t n) {
        const std::lock_guard hold(lock_);
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size() >= n && it->size() / 2 <= n && (best == kept_.end() || it->size() < best->size())) best = it;
        if (best == kept_.end()) return {};
        std::vector<T> v = std::move(*best);
        kept_.erase(best);
        bytes_ -= size_of(v);
        v.resize(n);
        return v;
    }

    // Keeps each vector of at least base::large_buffer_bytes, dropping the
    // oldest beyond the limit; smaller ones are freed.
    void give(std::vector<std::vector<T>>& vectors) {
        std::vector<std::vector<T>> dropped;  // freed outside the lock
        {
            const std::lock_guard hold(lock_);
            for (auto& v : vectors) {
                if (v.size() * sizeof(T) < base::large_buffer_bytes || limit_ == 0) continue;
                bytes_ += size_of(v);
                kept_.push_back(std::move(v));
            }
            trim(dropped);
        }
        vectors.clear();
    }

    void set_limit(std::size_t bytes) {
        std::vector<std::vector<T>> dropped;
        {
            const std::lock_guard hold(lock_);
            limit_ = bytes;
            trim(dropped);
        }
    }

    std::size_t bytes() {
        const std::lock_guard hold(lock_);
        return bytes_;
    }

private:
    static std::size_t size_of(const std::vector<T>& v) { return v.capacity() * sizeof(T); }

    void trim(std::vector<std::vector<T>>& dropped) {
        while (bytes_ > limit_ && !kept_.empty()) {
            bytes_ -= size_of(kept_.front());
            dropped.push_back(std::move(kept_.front()));
            kept_.pop_front();
        }
    }

    std::mutex lock_;
    std::deque<std::vector<T>> kept_;  // oldest first
    std::size_t bytes_ = 0;
    std::size_t limit_;
};

}  // namespace wavelark::audio_io::detail
