#include "wavelark/base/realtime_log.hpp"

#include <iterator>
#include <thread>

#include "wavelark/base/realtime_thread.hpp"
#include "byte_classes.hpp"

namespace wavelark::base {

namespace {

thread_local bool realtime_flag = false;

// Bytes that a character starting with `lead` needs (1 for a stray byte).
std::size_t sequence_length(char lead) {
    auto b = static_cast<unsigned char>(lead);
    if (b >= 0xF0 && b < 0xF8) return 4;
    if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool realtime_thread_flag() noexcept { return realtime_flag; }
void set_realtime_thread_flag(bool on) noexcept { realtime_flag = on; }

std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text.size();
    std::size_t length = max_bytes;
    // text[length] is the first byte left out: back up while it continues the
    // character before it.
    while (length > 0 && detail::is_continuation(text[length])) --length;
    return length;
}

void BoundedMessageBuffer::push_back(char byte) noexcept {
    if (truncated_) return;
    if (length_ < capacity) {
        bytes_[length_++] = byte;
        return;
    }
    truncated_ = true;
    // Drop a last character that the cut left incomplete.
    std::size_t lead = length_ - 1;
    while (lead > 0 && length_ - lead < 4 && detail::is_continuation(bytes_[lead])) --lead;
    if (length_ - lead < sequence_length(bytes_[lead])) length_ = lead;
}

void BoundedMessageBuffer::append(std::string_view piece) noexcept {
    for (char byte : piece) {
        if (truncated_) return;
        push_back(byte);
    }
}

void BoundedMessageBuffer::clear() noexcept {
    length_ = 0;
    truncated_ = false;
}

void RealtimeLogSlot::put(LogLevel level, std::string_view target, std::uint64_t time, fmt::string_view format,
                          fmt::format_args args) noexcept {
    // Count the record and, when the slot is empty, claim it, in one step.
    std::uint64_t word = word_.load(std::memory_order_relaxed);
    bool claimed = false;
    for (;;) {
        claimed = (word & state_mask) == state_empty;
        std::uint64_t next = word + count_one;
        if (claimed) next = (next & ~state_mask) | state_writing;
        if (word_.compare_exchange_weak(word, next, std::memory_order_acquire, std::memory_order_relaxed)) break;
    }
    if (!claimed) return;

    record_.level = level;
    std::size_t length = utf8_cut_length(target, RealtimeLogRecord::target_capacity);
    target.copy(record_.target_bytes.data(), length);
    record_.target_length = length;
    record_.target_truncated = length < target.size();
    record_.message.clear();
    try {
        fmt::vformat_to(std::back_inserter(record_.message), format, args);
    } catch (...) {
        // A formatter that throws leaves what it wrote so far; the slot must
        // be published whatever happens, or the flushing thread would wait.
    }
    record_.time = time;
    word_.fetch_add(state_pending - state_writing, std::memory_order_release);
}

RealtimeLogSlot::Taken RealtimeLogSlot::take() noexcept {
    std::uint64_t word = word_.load(std::memory_order_acquire);
    std::uint64_t state = 0;
    for (;;) {
        state = word & state_mask;
        if (state == state_writing || state == state_reading) {
            // The holder only copies a few hundred bytes.
            std::this_thread::yield();
            word = word_.load(std::memory_order_acquire);
            continue;
        }
        if ((word >> state_bits) == 0) return {};
        std::uint64_t next = state == state_pending ? state_reading : state_empty;
        if (word_.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    Taken taken;
    taken.count = word >> state_bits;
    if (state == state_pending) {
        taken.record = record_;
        // Records counted while we read stay counted for the next take.
        word_.fetch_sub(state_reading - state_empty, std::memory_order_release);
    }
    return taken;
}

}  // namespace wavelark::base
