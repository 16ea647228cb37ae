#pragma once
// The few stream-socket calls the control server makes, behind our own
// small types so that the server itself has no platform code. Writes never
// raise a signal when the peer has gone; they fail instead.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace wavelark::shell {

class Socket {
public:
    Socket() = default;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool valid() const { return handle_ >= 0; }
    std::intptr_t handle() const { return handle_; }
    void close();

    // Bytes read (0 at the end of the stream), or the system's error text.
    std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size);
    std::expected<void, std::string> write_all(std::string_view bytes);
    // Stops sending; the peer reads the end of the stream.
    void shutdown_send();

private:
    std::intptr_t handle_ = -1;
};

class Listener {
public:
    // Binds 127.0.0.1 only; port 0 lets the system choose.
    static std::expected<Listener, std::string> bind_loopback(std::uint16_t port);

    Listener() = default;
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&&) noexcept = default;

    // The bound port, or none when it cannot be read.
    std::expected<std::uint16_t, std::string> local_port() const;
    std::expected<Socket, std::string> accept();

private:
    explicit Listener(Socket socket) : socket_(std::move(socket)) {}
    Socket socket_;
};

// A client connection to 127.0.0.1 (tests and tools).
std::expected<Socket, std::string> connect_loopback(std::uint16_t port);

}  // namespace wavelark::shell
