#include "wavelark/shell/control_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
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
#include "wavelark/shell/control_reader.hpp"
#include "wavelark/shell/socket.hpp"

namespace wavelark::shell {
namespace {

using base::Json;
using desktop_ui::ControlChannel;
using desktop_ui::ControlRequest;
using desktop_ui::ReplySlot;

// How often a waiting connection looks whether the interface dropped its request.
constexpr auto drop_check_interval = std::chrono::milliseconds(20);

struct Shared {
    Shared(std::weak_ptr<ControlChannel> c, RepaintRequest r, ControlServerOptions o)
        : channel(std::move(c)), repaint(std::move(r)), options(std::move(o)), budget(options.buffered_limit) {}

    std::weak_ptr<ControlChannel> channel;
    RepaintRequest repaint;
    ControlServerOptions options;
    InputBudget budget;
    std::atomic<std::size_t> open{0};
};

// Requests handed to the interface whose answer a connection has not
// written yet. Never destroyed: a connection may still count down while the
// process exits.
struct OwedAnswers {
    std::mutex mutex;
    std::condition_variable written;
    std::size_t count = 0;
};

OwedAnswers& owed_answers() {
    static OwedAnswers* owed = new OwedAnswers;
    return *owed;
}

// One answer owed, from the hand-over of its request until it is written
// (or cannot be).
class OwedAnswer {
public:
    OwedAnswer() {
        OwedAnswers& owed = owed_answers();
        std::lock_guard lock(owed.mutex);
        ++owed.count;
    }
    ~OwedAnswer() {
        OwedAnswers& owed = owed_answers();
        std::lock_guard lock(owed.mutex);
        if (--owed.count == 0) owed.written.notify_all();
    }
    OwedAnswer(const OwedAnswer&) = delete;
    OwedAnswer& operator=(const OwedAnswer&) = delete;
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

// What a connection's requests and replies left in the allocator's heaps
// goes back to the system when it closes.
struct ReturnMemoryAtClose {
    ReturnMemoryAtClose() = default;
    ~ReturnMemoryAtClose() { base::return_free_memory(); }
    ReturnMemoryAtClose(const ReturnMemoryAtClose&) = delete;
    ReturnMemoryAtClose& operator=(const ReturnMemoryAtClose&) = delete;
};

void control_connection(Socket socket, std::shared_ptr<Shared> shared,
                        [[maybe_unused]] std::unique_ptr<OpenConnection> counted) {
    base::set_current_thread_name("wavelark-control-conn");
    const ReturnMemoryAtClose returned;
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
        const OwedAnswer owed;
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

// Only the account that started the program is served: any other one on the
// machine could read the session, take screenshots and save it into the
// owner's folders. Its connection is closed before a byte of it is read.
bool from_own_account(PeerAccounts& accounts, RefusalLog& refusals, const Socket& connection) {
    const PeerAccount account = accounts.of(connection);
    if (account.owner == PeerAccount::Owner::own) return true;
    const std::string_view peer = account.peer.empty() ? std::string_view("an unknown address") : account.peer;
    const auto now = std::chrono::steady_clock::now();
    if (account.owner == PeerAccount::Owner::other)
        refusals.refused(fmt::format("control connection from {} refused: its socket belongs to another account ({})",
                                     peer, account.detail),
                         now);
    else
        refusals.refused(fmt::format("control connection from {} refused: the account that holds its socket is not "
                                     "known ({})",
                                     peer, account.detail),
                         now);
    return false;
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

void control_listener(Listener listener, PeerAccounts accounts, std::shared_ptr<Shared> shared) {
    base::set_current_thread_name("wavelark-control");
    const std::size_t most = shared->options.max_connections;
    const std::string too_many = refusal_line(
        fmt::format("too many control connections: at most {} are open at once", most));
    const std::string no_descriptors = refusal_line("too many open files: no room for another control connection");
    // Lowered to the connections open when descriptors ran out.
    std::size_t allowed = most;
    auto ran_out = std::chrono::steady_clock::time_point{};
    RefusalLog refusals([](std::string_view line) { base::log_warn(control_log_target, "{}", line); });
    for (;;) {
        const bool pending = listener.wait_pending(std::chrono::seconds(1));
        refusals.flush(std::chrono::steady_clock::now());
        if (!pending) continue;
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
        if (!from_own_account(accounts, refusals, *connection)) continue;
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

void RefusalLog::refused(std::string line, Clock::time_point now) {
    last_line_ = std::move(line);
    ++pending_;
    flush(now);
}

void RefusalLog::flush(Clock::time_point now) {
    if (pending_ == 0 || (last_written_ && now - *last_written_ < interval_)) return;
    if (pending_ == 1) write_(last_line_);
    else write_(fmt::format("{}; {} refused since the last line", last_line_, pending_));
    pending_ = 0;
    last_written_ = now;
}

bool control_server_finish(std::chrono::milliseconds bound) {
    OwedAnswers& owed = owed_answers();
    std::unique_lock lock(owed.mutex);
    return owed.written.wait_for(lock, bound, [&] { return owed.count == 0; });
}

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
        // PeerAccounts opens its socket now, while descriptors are to spare.
        std::thread(control_listener, std::move(*listener), PeerAccounts(), shared).detach();
    } catch (const std::system_error& e) {
        base::log_error(control_log_target, "control thread failed: {}", e.what());
    }
    return channel;
}

}  // namespace wavelark::shell
