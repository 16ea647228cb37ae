/*
 * Cuts a socket's byte stream into lines while charging the memory for them to a budget shared
 * between readers. Bytes go from the read buffer into small storage, or into a large reservation
 * once a line outgrows it. The line handed out is a view into that storage, so it is good until
 * the next call. The amount held from the budget is tracked in taken_, which has to match what was
 * taken and given back.
 */
#include "wavelark/shell/control_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wavelark::shell {

// The first step returns the charge for the large room and the second returns the rest, so the
// budget ends up balanced.
LineReader::~LineReader() {
    shrink();
    budget_.give(taken_);
}

LineReader::Status LineReader::next(std::string_view& out) {
    // A long line's room is released here and not when the line is returned, because the caller
    // was still reading it through the view.
    if (taken_ > small_line_room) shrink();
    size_ = 0;
    for (;;) {
        while (pos_ < filled_) {
            const char* start = buffer_ + pos_;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', filled_ - pos_));
            const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : filled_ - pos_;
            // The CR of a CR LF still counts against the limit until it is dropped.
            if (size_ + take > limit_ + (nl ? 1 : 0)) return Status::too_long;
            if (!make_room(size_ + take)) return Status::no_room;
            // An empty line has no room yet: nothing to copy, and nowhere to.
            if (take > 0) std::memcpy(data() + size_, start, take);
            size_ += take;
            pos_ += take;
            if (nl) {
                ++pos_;
                if (size_ > 0 && data()[size_ - 1] == '\r') --size_;
                if (size_ > limit_) return Status::too_long;
                out = std::string_view(data(), size_);
                return Status::line;
            }
        }
        // Once the peer has closed, later calls report the end without touching the socket again.
        if (ended_) return Status::end;
        auto n = socket_.read_some(buffer_, sizeof buffer_);
        if (!n) return Status::failed;
        pos_ = 0;
        filled_ = *n;
        if (*n == 0) {
            ended_ = true;
            // A last line without its line feed still counts.
            if (size_ > 0) {
                if (data()[size_ - 1] == '\r') --size_;
                out = std::string_view(data(), size_);
                return Status::line;
            }
            return Status::end;
        }
    }
}

bool LineReader::make_room(std::size_t size) {
    if (size == 0) return true;
    // Rounds up to whole steps: one byte more than small_line_room is charged as two steps. The
    // budget is charged before memory is obtained, and a failure after that leaves the charge in
    // taken_ for shrink or the destructor to return.
    const std::size_t steps = (size + small_line_room - 1) / small_line_room;
    const std::size_t want = steps * small_line_room;
    if (want > taken_) {
        if (!budget_.take(want - taken_)) return false;
        taken_ = want;
    }
    if (size <= small_line_room) {
        if (small_.size() < small_line_room) small_.resize(small_line_room);
    } else if (!large_.data()) {
        // Reserved at full size at once, so a growing line never moves again. The extra byte is
        // for the CR that next() lets through before dropping it.
        base::ReservedRoom room(limit_ + 1);
        if (!room.data()) return false;
        if (size_ > 0) std::memcpy(room.data(), small_.data(), size_);
        large_ = std::move(room);
    }
    return true;
}

void LineReader::shrink() {
    const bool large = large_.data() != nullptr;
    large_ = base::ReservedRoom();
    // The small buffer stays allocated for the next line, so its share stays charged; if it was
    // never allocated, nothing is kept.
    const std::size_t keep = std::min(taken_, small_.empty() ? 0 : small_line_room);
    budget_.give(taken_ - keep);
    taken_ = keep;
    // A long line's parse left its tree in the heap.
    if (large) base::return_free_memory();
}

}  // namespace wavelark::shell
