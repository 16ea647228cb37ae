// The POSIX side of the socket layer.

#include "wavelark/shell/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace wavelark::shell {
namespace {

std::string last_error() { return std::error_code(errno, std::generic_category()).message(); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void Socket::close() {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = -1;
}

std::expected<std::size_t, std::string> Socket::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_of(handle_), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::expected<void, std::string> Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that hung up mid-reply is a failed write, not SIGPIPE.
        const ssize_t n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void Socket::write_now(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Socket::shutdown_send() {
    if (handle_ >= 0) ::shutdown(fd_of(handle_), SHUT_WR);
}

void Socket::close_after_reading(std::chrono::milliseconds wait, std::size_t bytes) {
    if (handle_ < 0) return;
    shutdown_send();
    const auto until = std::chrono::steady_clock::now() + wait;
    char scratch[8192];
    while (bytes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd input{fd_of(handle_), POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd_of(handle_), scratch, std::min(sizeof scratch, bytes), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes -= static_cast<std::size_t>(n);
    }
    close();
}

std::expected<Listener, std::string> Listener::bind_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    Socket socket(fd);
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_error());
    if (::listen(fd, 16) != 0) return std::unexpected(last_error());
    // Accepting never waits: wait_pending() does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(last_error());
    return Listener(std::move(socket));
}

Listener::Listener(Socket socket)
    : socket_(std::move(socket)), spare_(std::make_unique<base::DescriptorReserve>(1)) {}

std::expected<std::uint16_t, std::string> Listener::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(socket_.handle()),
                      reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(last_error());
    return ntohs(address.sin_port);
}

bool Listener::wait_pending(std::chrono::milliseconds timeout) {
    pollfd pending{fd_of(socket_.handle()), POLLIN, 0};
    const int n = ::poll(&pending, 1, static_cast<int>(timeout.count()));
    return n > 0 && (pending.revents & POLLIN) != 0;
}

std::expected<Socket, AcceptFailure> Listener::accept() {
    for (;;) {
        // The accepted socket blocks: only the listener does not.
        const int fd = ::accept4(fd_of(socket_.handle()), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Socket(fd);
        switch (errno) {
            case EINTR:
            case ECONNABORTED: continue;
            case EAGAIN: return std::unexpected(AcceptFailure{AcceptFailure::Kind::none_pending, last_error()});
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                return std::unexpected(AcceptFailure{AcceptFailure::Kind::out_of_descriptors, last_error()});
            default: return std::unexpected(AcceptFailure{AcceptFailure::Kind::other, last_error()});
        }
    }
}

bool Listener::refuse_pending(std::string_view line) {
    if (!spare_ || spare_->held() == 0) {
        if (spare_) spare_->refill();
        return false;
    }
    spare_->release();
    if (auto connection = accept()) {
        connection->write_now(line);
        connection->close();
    }
    spare_->refill();
    return true;
}

std::expected<Socket, std::string> connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    Socket socket(fd);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_error());
    return socket;
}

}  // namespace wavelark::shell
