// The POSIX side of the socket layer.

#include "wavelark/shell/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace wavelark::shell {
namespace {

// Reads errno, so it has to be called before any other library call can overwrite it. In the early
// returns below, the text is built before a local Socket's destructor runs close().
std::string last_error() { return std::error_code(errno, std::generic_category()).message(); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Both fields are stored in network byte order: port 8080 (0x1F90) goes in as the bytes 1F 90.
// With port 0, a bind lets the kernel choose a free port, which Listener::local_port() then reads
// back.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket in these states is a whole one, with the account that made it;
// TIME_WAIT and the listener's request sockets carry none of their own.
// Neither does a socket closed in FIN_WAIT2: the kernel keeps it as a
// TIME_WAIT one in that state, listed with the TIME_WAIT timer (3) and uid 0.
constexpr unsigned time_wait_timer = 3;

// FIN_WAIT2 counts as owned here although some entries in that state are not, so both callers also
// compare the timer with time_wait_timer before they believe the uid. States not listed, such as
// LISTEN and SYN_RECV, yield no owner.
bool has_owner(unsigned state) {
    switch (state) {
        case TCP_ESTABLISHED:
        case TCP_FIN_WAIT1:
        case TCP_FIN_WAIT2:
        case TCP_CLOSE_WAIT:
        case TCP_LAST_ACK:
        case TCP_CLOSING: return true;
        default: return false;
    }
}

// What the kernel's socket table says of the socket with these ends: its
// owner, none when it is not listed or has none, or an error when the table
// cannot be asked this way.
using Lookup = std::expected<std::optional<std::uint32_t>, std::string>;

// The IPv4 address of one end as sock_diag lists it. An IPv6 socket that
// reached an IPv4 address (as some runtimes open every socket) is found by
// the IPv4 lookup too, and lists its ends mapped (::ffff:a.b.c.d).
std::optional<std::uint32_t> ipv4_end(std::uint8_t family, const std::uint32_t (&words)[4]) {
    if (family == AF_INET) return words[0];
    if (family == AF_INET6 && words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff)) return words[3];
    // A genuine IPv6 address gives none, and an empty optional never equals a wanted address, so
    // the caller treats it as a mismatch.
    return std::nullopt;
}

// Sends one exact lookup over the netlink socket and reads until a message with this sequence
// number settles it. The three outcomes must stay distinct: a uid, an empty optional when the
// kernel knows no owned socket with these ends, and an error, which alone makes PeerAccounts::of()
// fall back to the /proc tables.
Lookup ask_sock_diag(int fd, std::uint32_t sequence, const TcpEnds& ends) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The request names the socket by its own ends: "src" is its local one.
    message.request.id.idiag_sport = htons(ends.local_port);
    // Ports in TcpEnds are in host order and are converted here and in the comparison below, while
    // the addresses are already in network order and are copied as they stand.
    message.request.id.idiag_dport = htons(ends.remote_port);
    message.request.id.idiag_src[0] = ends.local_address;
    message.request.id.idiag_dst[0] = ends.remote_address;
    // No cookie from an earlier answer is at hand, so this value tells the kernel to match on the
    // addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::unexpected(last_error());
    // A datagram that holds only stale or unsuitable messages leads to another recv. The receive
    // timeout set in the PeerAccounts constructor ends the wait with an error if nothing more
    // arrives.
    for (;;) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n = 0;
        do n = ::recv(fd, answer, sizeof answer, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(last_error());
        auto left = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // An answer to an earlier question that came too late.
            if (h->nlmsg_seq != sequence) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                // Netlink carries errors as negative errno values, so -ENOENT becomes ENOENT. That
                // one is an answer, "no such socket", and not a failure to ask.
                const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                if (error == ENOENT) return std::optional<std::uint32_t>{};
                return std::unexpected(std::error_code(error, std::generic_category()).message());
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // A lookup that found no connected socket may name a listener instead.
            const auto local = ipv4_end(m->idiag_family, m->id.idiag_src);
            const auto remote = ipv4_end(m->idiag_family, m->id.idiag_dst);
            const bool same = local == ends.local_address && remote == ends.remote_address &&
                              ntohs(m->id.idiag_sport) == ends.local_port &&
                              ntohs(m->id.idiag_dport) == ends.remote_port;
            // The uid is used only if all four ends match and the entry still belongs to a whole
            // socket. Otherwise an unrelated listener's account, or the uid 0 of a TIME_WAIT
            // entry, would pass for the peer's.
            if (!same || !has_owner(m->idiag_state) || m->idiag_timer == time_wait_timer)
                return std::optional<std::uint32_t>{};
            return std::optional<std::uint32_t>{m->idiag_uid};
        }
    }
}

// Looks in the IPv4 table first and then in the IPv6 one, where an IPv4 connection can appear with
// mapped addresses. One unreadable table is tolerated; it is an error only when neither opens, so
// "not listed" is never reported without having read something.
Lookup read_proc_tables(const TcpEnds& ends) {
    bool read_any = false;
    for (const bool six : {false, true}) {
        std::ifstream in(six ? "/proc/net/tcp6" : "/proc/net/tcp", std::ios::binary);
        if (!in) continue;
        read_any = true;
        const std::string table{std::istreambuf_iterator<char>(in), {}};
        if (const auto uid = tcp_table_owner(table, six, ends)) return uid;
    }
    if (!read_any) return std::unexpected(std::string("/proc/net/tcp cannot be read"));
    return std::optional<std::uint32_t>{};
}

// Accepts the text only if the whole of it is hexadecimal and fits 32 bits: "C350" gives 50000,
// while an empty field, "C35G" or a nine-digit value such as "100000000" gives none.
std::optional<std::uint32_t> hex_u32(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// "0100007F:C350" (tcp) or 32 hex digits and a port (tcp6), as the kernel
// prints them: each 32-bit word of the address as a host-order number.
std::optional<std::pair<std::uint32_t, std::uint16_t>> table_end(std::string_view field, bool six) {
    // The colon's position checks the address width before the words are cut out, so the substr
    // calls below stay within the field. The header row's "local_address" has no colon and drops
    // out here.
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || colon != (six ? 32u : 8u)) return std::nullopt;
    const auto port = hex_u32(field.substr(colon + 1));
    if (!port || *port > 0xffff) return std::nullopt;
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < (six ? 4u : 1u); ++i) {
        const auto word = hex_u32(field.substr(i * 8, 8));
        if (!word) return std::nullopt;
        words[i] = *word;
    }
    if (!six) return std::pair{words[0], static_cast<std::uint16_t>(*port)};
    std::array<std::uint8_t, 16> bytes{};
    // Copying the words back in host order restores the address bytes as they are in memory, so
    // the mapped prefix can be compared bytewise. On a little-endian machine the third word of a
    // mapped address prints as FFFF0000 and becomes 00 00 FF FF.
    std::memcpy(bytes.data(), words.data(), 16);
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes.data(), mapped, 12) != 0) return std::nullopt;
    // The last word keeps the same representation as s_addr, so it compares directly with the
    // addresses in TcpEnds.
    return std::pair{words[3], static_cast<std::uint16_t>(*port)};
}

}  // namespace

// Walks the table row by row and returns the uid of the first well-formed row whose two ends
// match. None means either that no row matched or that the matching row has no owner of its own;
// the caller cannot tell these apart.
std::optional<std::uint32_t> tcp_table_owner(std::string_view table, bool six, const TcpEnds& ends) {
    while (!table.empty()) {
        // A last row without a newline is still read: substr(0, npos) takes the rest, and the
        // table then becomes empty, which ends the loop.
        const auto nl = table.find('\n');
        std::string_view line = table.substr(0, nl);
        table = nl == std::string_view::npos ? std::string_view() : table.substr(nl + 1);
        // sl, local, remote, state, queues, timer, retransmits, uid, ...
        std::array<std::string_view, 8> field{};
        std::size_t count = 0;
        while (count < field.size()) {
            const auto begin = line.find_first_not_of(' ');
            if (begin == std::string_view::npos) break;
            line.remove_prefix(begin);
            const auto end = line.find(' ');
            field[count++] = line.substr(0, end);
            line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        }
        // Blank or cut-off rows have fewer than eight fields and are skipped, so the indexing
        // below always meets filled entries.
        if (count < field.size()) continue;
        const auto local = table_end(field[1], six);
        const auto remote = table_end(field[2], six);
        if (!local || !remote || local->first != ends.local_address || local->second != ends.local_port ||
            remote->first != ends.remote_address || remote->second != ends.remote_port)
            continue;
        const auto state = hex_u32(field[3]);
        // The timer field has the form "03:000003E8"; only the part before the colon is the
        // timer's kind, here 3, which marks a TIME_WAIT entry.
        const auto timer = hex_u32(field[5].substr(0, field[5].find(':')));
        std::uint32_t uid = 0;
        // Unlike the other columns used here, the uid is printed in decimal, so it is not passed
        // through hex_u32.
        const auto [end, ec] = std::from_chars(field[7].data(), field[7].data() + field[7].size(), uid);
        if (!state || !timer || ec != std::errc() || end != field[7].data() + field[7].size()) continue;
        if (!has_owner(*state) || *timer == time_wait_timer) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

// A failed open is not reported here: diag_ stays invalid, and of() then goes straight to the
// /proc tables.
PeerAccounts::PeerAccounts() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return;
    diag_ = Socket(fd);
    // The kernel answers at once; this only ends a wait that never should.
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

// Tells whether the process at the other end of a loopback connection runs under this process's
// account. It reads both addresses, swaps them to name the peer's own socket, asks sock_diag, and
// falls back to /proc only if that fails. Where no uid is found, owner is left untouched and
// detail says why.
PeerAccount PeerAccounts::of(const Socket& connection) {
    PeerAccount account;
    sockaddr_in self{};
    sockaddr_in peer{};
    socklen_t self_size = sizeof self;
    socklen_t peer_size = sizeof peer;
    const int fd = fd_of(connection.handle());
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || peer.sin_family != AF_INET) {
        account.detail = "its address cannot be read: " + last_error();
        return account;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    account.peer = fmt::format("{}:{}", text, ntohs(peer.sin_port));
    // The other end's socket, seen from its side.
    const TcpEnds ends{peer.sin_addr.s_addr, ntohs(peer.sin_port), self.sin_addr.s_addr,
                       ntohs(self.sin_port)};
    // Each question gets a new sequence number, so an answer that arrives after its question timed
    // out is skipped by the next lookup instead of being taken for its own.
    Lookup found = diag_.valid() ? ask_sock_diag(fd_of(diag_.handle()), ++sequence_, ends)
                                 : Lookup(std::unexpected(std::string("it cannot be opened")));
    if (!found) {
        // Copied before found is overwritten, so that the final message can give both reasons.
        const std::string netlink = found.error();
        found = read_proc_tables(ends);
        if (!found) {
            account.detail = fmt::format("sock_diag: {}; {}", netlink, found.error());
            return account;
        }
    }
    if (!*found) {
        account.detail = "the system lists no owner of its socket";
        return account;
    }
    const std::uint32_t uid = **found;
    // The comparison uses the effective uid, the account whose rights this process currently acts
    // with.
    account.owner = uid == ::geteuid() ? PeerAccount::Owner::own : PeerAccount::Owner::other;
    account.detail = fmt::format("uid {}", uid);
    return account;
}

// Each descriptor has a single owner: the old one is closed, and the source is set to -1 so its
// destructor cannot close the one just taken. Without the self check, a self-move would close the
// descriptor and lose it.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// Resetting the handle makes a second call harmless; otherwise it could close an unrelated file
// that had since been given the same number.
void Socket::close() {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = -1;
}

// Returns whatever has arrived, which may be less than size. For a nonzero size, 0 means that the
// peer has finished sending, not an error.
std::expected<std::size_t, std::string> Socket::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_of(handle_), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

// send() may take only part of the bytes, so the loop drops what was taken and goes on: of 10000
// bytes with 4096 accepted, 5904 remain. After an error, part of the data may already have gone
// out.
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

// Best effort: it sends what the socket buffer takes at once and silently drops the rest, so a
// peer that does not read cannot hold up the caller.
void Socket::write_now(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Ends only the sending direction. The peer sees the end of the stream after the last byte, while
// this side can still receive.
void Socket::shutdown_send() {
    if (handle_ >= 0) ::shutdown(fd_of(handle_), SHUT_WR);
}

// Closing a TCP socket with unread input makes the kernel send a reset, which can destroy a reply
// the peer has not read yet. So this ends the sending side, drains input until the peer closes,
// the time is up or the byte budget is spent, and then closes.
void Socket::close_after_reading(std::chrono::milliseconds wait, std::size_t bytes) {
    if (handle_ < 0) return;
    shutdown_send();
    // The deadline is fixed once, so a peer that sends a byte now and then cannot extend the wait.
    const auto until = std::chrono::steady_clock::now() + wait;
    char scratch[8192];
    while (bytes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd input{fd_of(handle_), POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // The read is capped by the remaining budget: with 10000 bytes allowed, a full first read
        // of 8192 leaves at most 1808 for the next, and the subtraction below cannot wrap.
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
    // Takes ownership at once, so every early return below closes the descriptor.
    Socket socket(fd);
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_error());
    if (::listen(fd, 16) != 0) return std::unexpected(last_error());
    // Accepting never waits: wait_pending() does.
    const int flags = ::fcntl(fd, F_GETFL);
    // A connection reported by poll() can be gone before accept() runs; on a blocking listener
    // that accept would then hang until the next client came.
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

// False covers a timeout, an error and a wait cut short by a signal alike, so a caller that loops
// simply asks again. A negative timeout waits without limit.
bool Listener::wait_pending(std::chrono::milliseconds timeout) {
    pollfd pending{fd_of(socket_.handle()), POLLIN, 0};
    const int n = ::poll(&pending, 1, static_cast<int>(timeout.count()));
    return n > 0 && (pending.revents & POLLIN) != 0;
}

// Retries when a signal interrupts or a client gave up while queued, since neither says anything
// about the next connection. Other failures are sorted by kind, so the caller can tell an empty
// queue from exhausted resources; lack of kernel memory is counted with the latter.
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

// With no descriptors left, a waiting connection cannot be accepted and stays queued, so poll()
// would keep reporting it. Giving up the spare makes room to accept it, send the line and hang up.
// False means that no spare was held; a refill is then tried for the next call.
bool Listener::refuse_pending(std::string_view line) {
    if (!spare_ || spare_->held() == 0) {
        if (spare_) spare_->refill();
        return false;
    }
    spare_->release();
    if (auto connection = accept()) {
        connection->write_now(line);
        // Closed before the refill, so that the number it used is free for the spare again.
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
