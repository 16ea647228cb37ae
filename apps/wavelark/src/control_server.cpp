#include "wavelark/shell/control_server.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/shell/socket.hpp"

namespace wavelark::shell {
namespace {

using base::Json;
using desktop_ui::ControlChannel;
using desktop_ui::ControlRequest;
using desktop_ui::ReplySlot;

constexpr std::size_t read_buffer_size = 8192;
// How often a waiting connection looks whether the interface dropped its request.
constexpr auto drop_check_interval = std::chrono::milliseconds(20);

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

private:
    std::atomic<std::size_t> left_;
};

struct Shared {
    Shared(std::weak_ptr<ControlChannel> c, RepaintRequest r, ControlServerOptions o)
        : channel(std::move(c)), repaint(std::move(r)), options(std::move(o)), budget(options.buffered_limit) {}

    std::weak_ptr<ControlChannel> channel;
    RepaintRequest repaint;
    ControlServerOptions options;
    InputBudget budget;
    std::atomic<std::size_t> open{0};
};

// Lines up to this size are kept in a small buffer that the connection
// reuses; a longer one goes to room of its own, given back once the line
// was handled. The budget is taken in steps of this size.
constexpr std::size_t small_line_room = 64 * 1024;

// Lines of one connection, read through a fixed buffer. What a line holds is
// taken from the shared budget, and given back when the line was long or the
// connection ends.
class LineReader {
public:
    LineReader(Socket& socket, std::size_t limit, InputBudget& budget)
        : socket_(socket), limit_(limit), budget_(budget) {}
    ~LineReader() {
        shrink();
        budget_.give(taken_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Status { line, end, too_long, no_room, failed };

    // The line stays valid until the next call.
    Status next(std::string_view& out) {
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
                std::memcpy(data() + size_, start, take);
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

private:
    char* data() { return large_.data() ? large_.data() : small_.data(); }

    bool make_room(std::size_t size) {
        if (size == 0) return true;
        const std::size_t steps = (size + small_line_room - 1) / small_line_room;
        const std::size_t want = steps * small_line_room;
        if (want > taken_) {
            if (!budget_.take(want - taken_)) return false;
            taken_ = want;
        }
        if (size <= small_line_room) {
            if (small_.size() < small_line_room) small_.resize(small_line_room);
        } else if (!large_.data()) {
            base::ReservedRoom room(limit_ + 1);
            if (!room.data()) return false;
            std::memcpy(room.data(), small_.data(), size_);
            large_ = std::move(room);
        }
        return true;
    }

    void shrink() {
        const bool large = large_.data() != nullptr;
        large_ = base::ReservedRoom();
        const std::size_t keep = std::min(taken_, small_.empty() ? 0 : small_line_room);
        budget_.give(taken_ - keep);
        taken_ = keep;
        // A long line's parse left its tree in the heap.
        if (large) base::return_free_memory();
    }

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

bool write_reply(Socket& socket, const Json& reply) {
    std::string text = base::write_json(reply, base::JsonStyle::Compact);
    text.push_back('\n');
    return socket.write_all(text).has_value();
}

// The interface's answer; "timeout" when none came in time or the request was
// dropped unanswered (the interface's end of the slot went away).
Json wait_for_answer(const std::shared_ptr<ReplySlot>& slot, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto step = std::min<std::chrono::milliseconds>(
            drop_check_interval, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                     std::chrono::milliseconds(1));
        if (auto answer = slot->wait_for(step)) return std::move(*answer);
        if (slot.use_count() == 1) {
            if (auto answer = slot->wait_for(std::chrono::milliseconds(0))) return std::move(*answer);
            break;
        }
    }
    return desktop_ui::control_error("timeout");
}

// One open connection counted from its accept to its end.
struct OpenConnection {
    explicit OpenConnection(std::atomic<std::size_t>& open) : open_(open) { ++open_; }
    ~OpenConnection() { --open_; }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;

private:
    std::atomic<std::size_t>& open_;
};

void control_connection(Socket socket, std::shared_ptr<Shared> shared,
                        [[maybe_unused]] std::unique_ptr<OpenConnection> counted) {
    base::set_current_thread_name("wavelark-control-conn");
    LineReader reader(socket, shared->options.line_limit, shared->budget);
    std::string_view line;
    bool first = true;
    for (;;) {
        const auto status = reader.next(line);
        if (status == LineReader::Status::too_long) {
            (void)write_reply(socket, desktop_ui::control_error("request line too long"));
            socket.close_after_reading(std::chrono::seconds(2), shared->options.line_limit);
            return;
        }
        if (status == LineReader::Status::no_room) {
            (void)write_reply(socket, desktop_ui::control_error(fmt::format(
                "the control connections hold too much unfinished input (at most {} MiB in all)",
                shared->options.buffered_limit >> 20)));
            // The client is most likely still sending.
            socket.close_after_reading(std::chrono::seconds(2), shared->options.line_limit);
            return;
        }
        if (status != LineReader::Status::line) return;
        if (!base::is_valid_utf8(line)) return;
        if (base::trim_unicode(line).empty()) continue;
        // A browser's request (a page posting to 127.0.0.1) gets nothing.
        if (first && is_http_request_line(line)) return;
        first = false;

        auto parsed = parse_control_line(line);
        if (!parsed) {
            (void)write_reply(socket, desktop_ui::control_error(parsed.error()));
            return;
        }
        Json id = std::move(parsed->id);
        ControlRequest request;
        request.method = std::move(parsed->method);
        request.params = std::move(parsed->params);
        auto slot = std::make_shared<ReplySlot>();
        request.reply = slot;
        {
            auto channel = shared->channel.lock();
            if (!channel) return;
            channel->send(std::move(request));
        }
        if (shared->repaint) shared->repaint();
        Json answer = wait_for_answer(slot, shared->options.timeout);
        slot.reset();  // a late answer now goes nowhere
        if (answer.is_object()) answer["id"] = std::move(id);
        if (!write_reply(socket, answer)) return;
    }
}

std::string refusal_line(std::string_view error) {
    std::string text = base::write_json(desktop_ui::control_error(error), base::JsonStyle::Compact);
    text.push_back('\n');
    return text;
}

// How long the listener waits after the process ran out of descriptors, and
// for how long after that it keeps to the number of connections it then had.
constexpr auto descriptor_pause = std::chrono::milliseconds(100);
constexpr auto descriptor_memory = std::chrono::seconds(10);

void control_listener(Listener listener, std::shared_ptr<Shared> shared) {
    base::set_current_thread_name("wavelark-control");
    const std::size_t most = shared->options.max_connections;
    const std::string too_many = refusal_line(
        fmt::format("too many control connections: at most {} are open at once", most));
    const std::string no_descriptors = refusal_line("too many open files: no room for another control connection");
    // Lowered to the connections open when descriptors ran out.
    std::size_t allowed = most;
    auto ran_out = std::chrono::steady_clock::time_point{};
    for (;;) {
        if (!listener.wait_pending(std::chrono::seconds(1))) continue;
        auto connection = listener.accept();
        if (!connection) {
            using Kind = AcceptFailure::Kind;
            if (connection.error().kind == Kind::none_pending) continue;
            if (connection.error().kind == Kind::out_of_descriptors) {
                allowed = std::min(allowed, shared->open.load());
                ran_out = std::chrono::steady_clock::now();
                if (listener.refuse_pending(no_descriptors)) continue;
            }
            std::this_thread::sleep_for(descriptor_pause);
            continue;
        }
        if (allowed < most && std::chrono::steady_clock::now() - ran_out > descriptor_memory) allowed = most;
        if (shared->open.load() >= allowed) {
            connection->write_now(allowed < most ? no_descriptors : too_many);
            continue;
        }
        auto counted = std::make_unique<OpenConnection>(shared->open);
        try {
            std::thread(control_connection, std::move(*connection), shared, std::move(counted)).detach();
        } catch (const std::system_error&) {
            // The socket was moved into the failed thread's arguments and closes with them.
        }
    }
}

}  // namespace

std::shared_ptr<ControlChannel> control_server_start(std::uint16_t port, RepaintRequest repaint,
                                                     ControlServerOptions options) {
    auto channel = std::make_shared<ControlChannel>();
    auto listener = Listener::bind_loopback(port);
    if (!listener) {
        base::log_error(control_log_target, "control server failed to bind 127.0.0.1:{}: {}", port,
                        listener.error());
        return channel;
    }
    const std::uint16_t bound = listener->local_port().value_or(port);
    base::log_info(control_log_target, "control server listening on 127.0.0.1:{}", bound);
    const std::string port_line = fmt::format("WAVELARK_CONTROL_PORT={}", bound);
    if (options.port_line) {
        options.port_line(port_line);
    } else {
        std::fputs(port_line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    auto shared = std::make_shared<Shared>(channel, std::move(repaint), std::move(options));
    try {
        std::thread(control_listener, std::move(*listener), shared).detach();
    } catch (const std::system_error& e) {
        base::log_error(control_log_target, "control thread failed: {}", e.what());
    }
    return channel;
}

}  // namespace wavelark::shell
