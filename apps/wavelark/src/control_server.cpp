#include "wavelark/shell/control_server.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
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

struct Shared {
    std::weak_ptr<ControlChannel> channel;
    RepaintRequest repaint;
    ControlServerOptions options;
};

// Lines of one connection, read through a fixed buffer.
class LineReader {
public:
    LineReader(Socket& socket, std::size_t limit) : socket_(socket), limit_(limit) {}

    enum class Status { line, end, too_long, failed };

    Status next(std::string& line) {
        line.clear();
        for (;;) {
            while (pos_ < filled_) {
                const char* start = buffer_ + pos_;
                const auto* nl = static_cast<const char*>(std::memchr(start, '\n', filled_ - pos_));
                const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : filled_ - pos_;
                line.append(start, take);
                pos_ += take;
                // The CR of a CR LF still counts against the limit until it is dropped.
                if (line.size() > limit_ + (nl ? 1 : 0)) return Status::too_long;
                if (nl) {
                    ++pos_;
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.size() > limit_) return Status::too_long;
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
                if (!line.empty()) {
                    if (line.back() == '\r') line.pop_back();
                    return Status::line;
                }
                return Status::end;
            }
        }
    }

private:
    Socket& socket_;
    std::size_t limit_;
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

void control_connection(Socket socket, std::shared_ptr<const Shared> shared) {
    base::set_current_thread_name("wavelark-control-conn");
    LineReader reader(socket, shared->options.line_limit);
    std::string line;
    bool first = true;
    for (;;) {
        const auto status = reader.next(line);
        if (status == LineReader::Status::too_long) {
            (void)write_reply(socket, desktop_ui::control_error("request line too long"));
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

void control_listener(Listener listener, std::shared_ptr<const Shared> shared) {
    base::set_current_thread_name("wavelark-control");
    for (;;) {
        auto connection = listener.accept();
        if (!connection) continue;
        try {
            std::thread(control_connection, std::move(*connection), shared).detach();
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
    auto shared = std::make_shared<Shared>(Shared{channel, std::move(repaint), std::move(options)});
    try {
        std::thread(control_listener, std::move(*listener), std::shared_ptr<const Shared>(shared)).detach();
    } catch (const std::system_error& e) {
        base::log_error(control_log_target, "control thread failed: {}", e.what());
    }
    return channel;
}

}  // namespace wavelark::shell
