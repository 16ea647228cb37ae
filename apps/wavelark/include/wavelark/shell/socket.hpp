#pragma once
// The few stream-socket calls the control server makes, behind our own
// small types so that the server itself has no platform code. Writes never
// raise a signal when the peer has gone; they fail instead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/files.hpp"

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
    // Writes what the system takes at once, without waiting: for a last line
    // to a connection that is closed next.
    void write_now(std::string_view bytes);
    // Stops sending; the peer reads the end of the stream.
    void shutdown_send();
    // Ends the stream after a last line in a way that lets the peer read it:
    // a socket closed with input still unread is reset, and a reset peer may
    // lose what it had not read yet. Reads and drops what still comes, for at
    // most `wait` or `bytes`, then closes.
    void close_after_reading(std::chrono::milliseconds wait, std::size_t bytes);

private:
    std::intptr_t handle_ = -1;
};

struct AcceptFailure {
    enum class Kind : std::uint8_t {
        // Nothing was pending.
        none_pending,
        // The process or the system has no descriptor left: the connection
        // stays pending, and accepting again at once fails again.
        out_of_descriptors,
        other,
    };
    Kind kind = Kind::other;
    std::string text;
};

class Listener {
public:
    // Binds 127.0.0.1 only; port 0 lets the system choose. Holds one spare
    // descriptor for refuse_pending().
    static std::expected<Listener, std::string> bind_loopback(std::uint16_t port);

    Listener() = default;
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&&) noexcept = default;

    // The bound port, or none when it cannot be read.
    std::expected<std::uint16_t, std::string> local_port() const;
    // True when a connection is pending now or becomes pending within `timeout`.
    bool wait_pending(std::chrono::milliseconds timeout);
    // Takes a pending connection without waiting.
    std::expected<Socket, AcceptFailure> accept();
    // Out of descriptors: takes the oldest pending connection through the
    // spare descriptor, writes `line` to it, closes it and takes the spare
    // back. False when the spare is gone (then nothing is taken).
    bool refuse_pending(std::string_view line);

private:
    explicit Listener(Socket socket);
    Socket socket_;
    std::unique_ptr<base::DescriptorReserve> spare_;
};

// A client connection to 127.0.0.1 (tests and tools).
std::expected<Socket, std::string> connect_loopback(std::uint16_t port);

// Who holds the other end of an accepted loopback connection.
struct PeerAccount {
    enum class Owner : std::uint8_t { own, other, unknown };
    Owner owner = Owner::unknown;
    // The other end's address ("127.0.0.1:50312"), for the log.
    std::string peer;
    // `other`: the account ("uid 65534"); `unknown`: why.
    std::string detail;
};

// Asks as the system lists the owner of each local TCP socket: on Linux
// sock_diag over netlink, else /proc/net/tcp and tcp6 (on Windows
// GetExtendedTcpTable would give the owning process). A socket the system
// lists without an owner (one closed into TIME_WAIT already) or not at all
// is `unknown`. The netlink socket is opened once, so that a process out of
// descriptors can still ask. One thread at a time.
class PeerAccounts {
public:
    PeerAccounts();
    PeerAccount of(const Socket& connection);

private:
    Socket diag_;  // invalid when sock_diag cannot be opened
    std::uint32_t sequence_ = 0;
};

// The two ends of a TCP connection as one socket of it sees them: IPv4
// addresses as they lie in memory (network order), ports in host order.
struct TcpEnds {
    std::uint32_t local_address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;
    std::uint16_t remote_port = 0;
};
// The uid that a text of /proc/net/tcp, or of tcp6 (`six`, where IPv4
// addresses appear mapped), lists for the socket with these ends; none when
// it is not listed or listed in a state that has no owner.
std::optional<std::uint32_t> tcp_table_owner(std::string_view table, bool six, const TcpEnds& ends);

}  // namespace wavelark::shell
