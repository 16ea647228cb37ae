#pragma once
// The realtime audio thread's one pending log record.
//
// The audio thread may not allocate, lock or wait, so it never writes a log
// line. It leaves at most one record in a RealtimeLogSlot (fixed storage; the
// message formatted straight into a BoundedMessageBuffer) and every record it
// logs is counted, kept or not. Another thread takes the record out with
// take() and writes it with the number of records that were lost.
//
// The slot's state and the record count share one atomic word, so a record is
// counted in the same step that decides whether it is kept: take() then knows
// exactly how many records of its period were lost, even while the audio
// thread keeps logging.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "wavelark/base/log.hpp"

namespace wavelark::base {

// The length of the longest prefix of `text` of at most `max_bytes` bytes that
// does not end inside a UTF-8 character. Never allocates.
std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes) noexcept;

// A fixed 480-byte text buffer that formatted text is appended to. Text that
// does not fit is cut at a character boundary and marks the buffer truncated;
// after a cut nothing more is appended, so the kept text is always a prefix of
// what was offered. Never fails and never allocates.
class BoundedMessageBuffer {
public:
    static constexpr std::size_t capacity = 480;
    using value_type = char;  // lets std::back_inserter (and so fmt) append to it

    void push_back(char byte) noexcept;
    void append(std::string_view piece) noexcept;
    void clear() noexcept;

    std::string_view view() const noexcept { return {bytes_.data(), length_}; }
    bool truncated() const noexcept { return truncated_; }

private:
    std::array<char, capacity> bytes_{};
    std::size_t length_ = 0;
    bool truncated_ = false;
};

struct RealtimeLogRecord {
    static constexpr std::size_t target_capacity = 96;

    LogLevel level = LogLevel::Error;
    std::array<char, target_capacity> target_bytes{};
    std::size_t target_length = 0;
    bool target_truncated = false;
    BoundedMessageBuffer message;
    // System time in 100-nanosecond units since 1601-01-01 UTC.
    std::uint64_t time = 0;

    std::string_view target() const noexcept { return {target_bytes.data(), target_length}; }
};

class RealtimeLogSlot {
public:
    // Audio thread: counts the record and keeps it when no record is pending
    // and no one else holds the slot; otherwise the record is lost (but
    // counted). Never waits or allocates.
    void put(LogLevel level, std::string_view target, std::uint64_t time, fmt::string_view format,
             fmt::format_args args) noexcept;

    struct Taken {
        std::optional<RealtimeLogRecord> record;
        // Records put since the last take, the kept one included.
        std::uint64_t count = 0;
    };
    // Any non-realtime thread: empties the slot and resets the count. Waits
    // while the audio thread is filling the slot.
    Taken take() noexcept;

    // Records put since the last take (a quick test before take()).
    std::uint64_t count() const noexcept { return word_.load(std::memory_order_relaxed) >> state_bits; }

private:
    // word_ = count << state_bits | state.
    static constexpr unsigned state_bits = 2;
    static constexpr std::uint64_t state_mask = 3;
    static constexpr std::uint64_t state_empty = 0;
    static constexpr std::uint64_t state_writing = 1;
    static constexpr std::uint64_t state_pending = 2;
    static constexpr std::uint64_t state_reading = 3;
    static constexpr std::uint64_t count_one = std::uint64_t{1} << state_bits;

    std::atomic<std::uint64_t> word_{0};
    RealtimeLogRecord record_;
};

}  // namespace wavelark::base
