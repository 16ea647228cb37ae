#pragma once
// A bounded single-producer single-consumer channel of move-only values.
// Its slots are made once, so sending and receiving move a value in or out
// and never allocate; `try_receive` never waits. Dropping the receiver
// closes the channel: later sends fail and hand the value back, so it dies
// with the sender, never on the other thread. A full channel fails a send
// the same way; the sender keeps the value and decides (retry or drop).
//
// The sender side may be shared by several threads of one side only when
// they serialise their sends themselves (the playback handle sends from the
// interface thread alone).

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace wavelark::playback {

template <class T>
class ChannelCore {
public:
    explicit ChannelCore(std::size_t capacity) : slots_(round_up(capacity)), mask_(slots_.size() - 1) {}

    bool push(T& value) {
        if (receiver_gone_.load(std::memory_order_acquire)) return false;
        const std::size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= slots_.size()) return false;
        slots_[w & mask_].emplace(std::move(value));
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    std::optional<T> pop() {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<T> out(std::move(*slots_[r & mask_]));
        slots_[r & mask_].reset();
        read_.store(r + 1, std::memory_order_release);
        return out;
    }
    std::size_t size() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }
    void close_receiver() { receiver_gone_.store(true, std::memory_order_release); }
    void close_sender() { sender_gone_.store(true, std::memory_order_release); }
    bool receiver_gone() const { return receiver_gone_.load(std::memory_order_acquire); }
    bool sender_gone() const { return sender_gone_.load(std::memory_order_acquire); }

private:
    static std::size_t round_up(std::size_t n) {
        std::size_t c = 2;
        while (c < n) c <<= 1;
        return c;
    }
    std::vector<std::optional<T>> slots_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
    std::atomic<bool> receiver_gone_{false};
    std::atomic<bool> sender_gone_{false};
};

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // False when the channel is closed or full; `value` is then untouched.
    bool send(T& value) { return core_ && core_->push(value); }
    bool connected() const { return core_ && !core_->receiver_gone(); }

private:
    void release() {
        if (core_) core_->close_sender();
        core_.reset();
    }
    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Never waits; none when empty (a closed channel counts as empty).
    std::optional<T> try_receive() { return core_ ? core_->pop() : std::nullopt; }
    bool sender_gone() const { return !core_ || core_->sender_gone(); }

private:
    void release() {
        if (core_) core_->close_receiver();
        core_.reset();
    }
    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto core = std::make_shared<ChannelCore<T>>(capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace wavelark::playback
