#pragma once
// The lines of one control connection, read through a fixed buffer: apart
// from the server so that a test can feed the reader any bytes a client
// may send.

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "wavelark/base/large_buffer.hpp"
#include "wavelark/shell/socket.hpp"

namespace wavelark::shell {

// Room for unfinished lines, shared by all connections.
class InputBudget {
public:
    explicit InputBudget(std::size_t limit) : left_(limit) {}
    bool take(std::size_t bytes) {
        std::size_t left = left_.load();
        do {
            if (left < bytes) return false;
        } while (!left_.compare_exchange_weak(left, left - bytes));
        return true;
    }
    void give(std::size_t bytes) { left_ += bytes; }
    std::size_t left() const { return left_.load(); }

private:
    std::atomic<std::size_t> left_;
};

// Lines up to this size are kept in a small buffer that the connection
// reuses; a longer one goes to room of its own, given back once the line
// was handled. The budget is taken in steps of this size.
inline constexpr std::size_t small_line_room = 64 * 1024;

// What a line holds is taken from the shared budget, and given back when the
// line was long or the connection ends. A line feed ends a line (a CR before
// it is dropped); a last line without one still counts.
class LineReader {
public:
    LineReader(Socket& socket, std::size_t limit, InputBudget& budget)
        : socket_(socket), limit_(limit), budget_(budget) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Status { line, end, too_long, no_room, failed };

    // The line stays valid until the next call.
    Status next(std::string_view& out);

private:
    static constexpr std::size_t read_buffer_size = 8192;

    char* data() { return large_.data() ? large_.data() : small_.data(); }
    bool make_room(std::size_t size);
    void shrink();

    Socket& socket_;
    std::size_t limit_;
    InputBudget& budget_;
    std::vector<char> small_;
    base::ReservedRoom large_;
    std::size_t size_ = 0;
    // What this connection took from the budget.
    std::size_t taken_ = 0;
    char buffer_[read_buffer_size];
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace wavelark::shell
