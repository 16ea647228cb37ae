#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "resident_size.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/shell/control_reader.hpp"
#include "wavelark/shell/control_server.hpp"
#include "wavelark/shell/socket.hpp"

namespace wavelark::shell {
namespace {

using ::wavelark::test::resident_bytes;

using base::Json;
using desktop_ui::ControlChannel;
using desktop_ui::ControlRequest;

// What the fake interface received.
struct Seen {
    std::string method;
    Json params;
};

// Stands in for the interface thread: polls the channel and answers with
// `answer` (none drops the request unanswered).
class FakeInterface {
public:
    using Answer = std::function<std::optional<Json>(const ControlRequest&)>;

    explicit FakeInterface(std::shared_ptr<ControlChannel> channel, Answer answer = echo)
        : channel_(std::move(channel)), answer_(std::move(answer)), thread_([this] { run(); }) {}
    ~FakeInterface() {
        stop_ = true;
        thread_.join();
    }

    static std::optional<Json> echo(const ControlRequest& r) {
        return Json{{"ok", true}, {"result", Json{{"method", r.method}, {"params", r.params}}}};
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Drops the interface's end of the channel, as a closed window does.
    void release_channel() {
        std::lock_guard lock(mutex_);
        channel_.reset();
    }

private:
    void run() {
        while (!stop_) {
            std::optional<ControlRequest> r;
            {
                std::lock_guard lock(mutex_);
                if (channel_) r = channel_->try_receive();
                if (r) seen_.push_back({r->method, r->params});
            }
            if (!r) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (auto a = answer_(*r)) r->reply->send(std::move(*a));
        }
    }

    std::mutex mutex_;
    std::shared_ptr<ControlChannel> channel_;
    Answer answer_;
    std::vector<Seen> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Server {
    std::shared_ptr<ControlChannel> channel;
    std::uint16_t port = 0;
    std::atomic<int> repaints{0};
};

std::unique_ptr<Server> start(ControlServerOptions options = {}) {
    auto s = std::make_unique<Server>();
    std::string line;
    options.port_line = [&](std::string_view l) { line = l; };
    s->channel = control_server_start(0, [srv = s.get()] { ++srv->repaints; }, options);
    EXPECT_TRUE(line.starts_with("WAVELARK_CONTROL_PORT="));
    s->port = static_cast<std::uint16_t>(std::stoi(line.substr(22)));
    EXPECT_NE(s->port, 0);
    return s;
}

class Client {
public:
    explicit Client(std::uint16_t port) {
        auto connected = connect_loopback(port);
        if (connected.has_value()) socket_ = std::move(connected.value());
        else ADD_FAILURE() << connected.error();
    }
    void send(std::string_view bytes) { ASSERT_TRUE(socket_.write_all(bytes).has_value()); }
    // The next line without its line feed; none at the end of the stream.
    std::optional<std::string> line() {
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string out = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return out;
            }
            char chunk[4096];
            auto n = socket_.read_some(chunk, sizeof chunk);
            if (!n || *n == 0) return std::nullopt;
            buffer_.append(chunk, *n);
        }
    }
    Socket& socket() { return socket_; }

private:
    Socket socket_;
    std::string buffer_;
};

TEST(ControlServer, RepliesAreCompactSortedAndCarryTheId) {
    auto server = start();
    FakeInterface ui(server->channel);
    Client c(server->port);
    c.send("{\"id\":1,\"method\":\"engine.commands\"}\n");
    const auto first = c.line();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with("{\"id\":1,\"ok\":true,")) << *first;
    EXPECT_EQ(*first, R"({"id":1,"ok":true,"result":{"method":"engine.commands","params":{}}})");

    c.send("{\"method\":\"a\"}\n{\"id\":\"x\",\"method\":\"b\"}\n{\"id\":{\"k\":[1]},\"method\":\"c\"}\n");
    EXPECT_EQ(*c.line(), R"({"id":null,"ok":true,"result":{"method":"a","params":{}}})");
    EXPECT_EQ(*c.line(), R"({"id":"x","ok":true,"result":{"method":"b","params":{}}})");
    EXPECT_EQ(*c.line(), R"({"id":{"k":[1]},"ok":true,"result":{"method":"c","params":{}}})");
    EXPECT_GE(server->repaints.load(), 4);
}

TEST(ControlServer, MembersOfOtherShapes) {
    auto server = start();
    FakeInterface ui(server->channel);
    Client c(server->port);
    // Blank lines and white space get nothing; CR LF loses its CR.
    c.send("\n   \t \n[1,2]\r\n{\"id\":2,\"method\":5,\"params\":[1]}\n\"text\"\n");
    EXPECT_EQ(*c.line(), R"({"id":null,"ok":true,"result":{"method":"","params":{}}})");
    EXPECT_EQ(*c.line(), R"({"id":2,"ok":true,"result":{"method":"","params":[1]}})");
    EXPECT_EQ(*c.line(), R"({"id":null,"ok":true,"result":{"method":"","params":{}}})");
    EXPECT_EQ(ui.seen().size(), 3u);
}

TEST(ControlServer, AnAnswerThatIsNoObjectIsWrittenUnchanged) {
    auto server = start();
    FakeInterface ui(server->channel, [](const ControlRequest&) { return Json::array({1, 2}); });
    Client c(server->port);
    c.send("{\"id\":9}\n");
    EXPECT_EQ(*c.line(), "[1,2]");
}

TEST(ControlServer, BadJsonIsAnsweredThenTheConnectionCloses) {
    auto server = start();
    FakeInterface ui(server->channel);
    Client c(server->port);
    c.send("hello\n{\"id\":1,\"method\":\"engine.commands\"}\n");
    const auto reply = c.line();
    ASSERT_TRUE(reply);
    const Json v = *base::parse_json(*reply);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.at("ok"), false);
    EXPECT_TRUE(v.at("error").get<std::string>().starts_with("bad JSON: ")) << *reply;
    EXPECT_NE(v.at("error").get<std::string>().find("line 1 column"), std::string::npos);
    // A web page's body after its bad first line never runs.
    EXPECT_FALSE(c.line());
    EXPECT_TRUE(ui.seen().empty());

    Client again(server->port);
    again.send("{\"id\":3,\"method\":\"x\"}\n");
    EXPECT_EQ(*again.line(), R"({"id":3,"ok":true,"result":{"method":"x","params":{}}})");
}

TEST(ControlServer, HttpRequestLinesAreClosedUnanswered) {
    auto server = start();
    FakeInterface ui(server->channel);
    for (std::string_view opening : {"POST / HTTP/1.1\r\n", "GET /x?y=1 HTTP/1.0\r\n", "OPTIONS * HTTP/1.1\r\n"}) {
        Client c(server->port);
        c.send(opening);
        c.send("Host: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n{\"id\":1,\"method\":\"app.quit\"}\n");
        EXPECT_FALSE(c.line()) << opening;
    }
    EXPECT_TRUE(ui.seen().empty());
    EXPECT_TRUE(is_http_request_line("PUT /a HTTP/1.1"));
    EXPECT_FALSE(is_http_request_line("{\"method\":\"a b HTTP/1.1\"}"));
    EXPECT_FALSE(is_http_request_line("POST / HTTP/2"));
    EXPECT_FALSE(is_http_request_line(" / HTTP/1.1"));
}

// What a line becomes before it reaches the interface: members of the wrong
// type fall back to their defaults instead of failing the request.
TEST(ControlLine, MembersAndTheirDefaults) {
    struct Case {
        std::string_view line;
        Json id;
        std::string method;
        Json params;
    };
    const Case cases[] = {
        {R"({"id":7,"method":"ui.inspect","params":{"a":1}})", 7, "ui.inspect", {{"a", 1}}},
        {R"({"method":"ui.inspect"})", nullptr, "ui.inspect", Json::object()},
        {R"({"id":"x","method":3,"params":[1]})", "x", "", Json::array({1})},
        {R"([1,2])", nullptr, "", Json::object()},
        {R"("text")", nullptr, "", Json::object()},
    };
    for (const Case& c : cases) {
        auto parsed = parse_control_line(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->id, c.id) << c.line;
        EXPECT_EQ(parsed->method, c.method) << c.line;
        EXPECT_EQ(parsed->params, c.params) << c.line;
    }
    for (std::string_view bad : {R"({"id":1,)", "{]", "nul"}) {
        auto parsed = parse_control_line(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().starts_with("bad JSON: ")) << parsed.error();
    }
}

// The reader alone over a socket pair, fed bytes a client may send. Under a
// sanitizer build this also says that no input reaches undefined behaviour
// (an empty first line copied nothing from nowhere).
TEST(LineReader, EmptyLinesCarriageReturnsAndTheLastLine) {
    using Status = LineReader::Status;
    struct Case {
        std::string_view what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"nothing", "", {}},
        {"an empty first line", "\n", {""}},
        {"an empty first line, then a request", "\n{\"id\":1}\n", {"", "{\"id\":1}"}},
        {"CR LF alone", "\r\n\r\n", {"", ""}},
        {"a lone CR", "\r", {""}},
        {"a last line without its line feed", "a\nb", {"a", "b"}},
        {"a CR kept inside a line", "a\rb\r\n", {"a\rb"}},
        {"a long line after an empty one", "\n" + std::string(200000, 'x') + "\n", {"", std::string(200000, 'x')}},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Socket ours(fds[0]), theirs(fds[1]);
        std::thread writer([&] {
            (void)theirs.write_all(c.bytes);
            theirs.shutdown_send();
        });
        InputBudget budget(1 << 20);
        std::vector<std::string> got;
        {
            LineReader reader(ours, 300000, budget);
            std::string_view line;
            Status status;
            while ((status = reader.next(line)) == Status::line) got.emplace_back(line);
            EXPECT_EQ(status, Status::end) << c.what;
        }
        writer.join();
        EXPECT_EQ(got, c.lines) << c.what;
        EXPECT_EQ(budget.left(), std::size_t{1} << 20) << c.what;
    }
}

TEST(ControlServer, OverlongLinesAreRefusedAndClosed) {
    ControlServerOptions options;
    options.line_limit = 64;
    auto server = start(options);
    FakeInterface ui(server->channel);
    {
        Client c(server->port);
        // Exactly at the limit, then with a CR before the line feed: both pass.
        std::string at_limit = "[" + std::string(62, ' ') + "]";
        c.send(at_limit + "\n" + at_limit + "\r\n");
        EXPECT_EQ(*c.line(), R"({"id":null,"ok":true,"result":{"method":"","params":{}}})");
        EXPECT_EQ(*c.line(), R"({"id":null,"ok":true,"result":{"method":"","params":{}}})");
    }
    Client c(server->port);
    c.send(std::string(65, ' '));
    EXPECT_EQ(*c.line(), R"({"error":"request line too long","ok":false})");
    EXPECT_FALSE(c.line());
    EXPECT_EQ(control_line_limit, 8u * 1024 * 1024);
}

TEST(ControlServer, TimeoutAndALateAnswerThatIsDropped) {
    ControlServerOptions options;
    options.timeout = std::chrono::milliseconds(150);
    auto server = start(options);
    std::shared_ptr<desktop_ui::ReplySlot> late;
    std::mutex late_mutex;
    FakeInterface ui(server->channel, [&](const ControlRequest& r) -> std::optional<Json> {
        if (r.method == "slow") {
            std::lock_guard lock(late_mutex);
            late = r.reply;  // answered later, after the wait
            return std::nullopt;
        }
        return FakeInterface::echo(r);
    });
    Client c(server->port);
    c.send("{\"id\":7,\"method\":\"slow\"}\n");
    EXPECT_EQ(*c.line(), R"({"error":"timeout","id":7,"ok":false})");
    {
        std::lock_guard lock(late_mutex);
        ASSERT_TRUE(late);
        late->send(Json{{"ok", true}, {"result", "late"}});
    }
    c.send("{\"id\":8,\"method\":\"next\"}\n");
    EXPECT_EQ(*c.line(), R"({"id":8,"ok":true,"result":{"method":"next","params":{}}})");
}

TEST(ControlServer, ARequestDroppedUnansweredIsATimeoutAtOnce) {
    ControlServerOptions options;
    options.timeout = std::chrono::hours(1);
    auto server = start(options);
    FakeInterface ui(server->channel, [](const ControlRequest&) { return std::nullopt; });
    Client c(server->port);
    c.send("{\"id\":1}\n");
    EXPECT_EQ(*c.line(), R"({"error":"timeout","id":1,"ok":false})");
}

// The program's end, its interface gone, waits for the answers given to be
// written: app.quit's, and a dropped request's timeout, are on the clients'
// sockets when control_server_finish returns.
TEST(ControlServer, TheEndWaitsForTheAnswersGivenToBeWritten) {
    auto server = start();
    std::atomic<int> handled{0};
    FakeInterface ui(server->channel, [&](const ControlRequest& r) -> std::optional<Json> {
        ++handled;
        if (r.method == "held") return std::nullopt;
        return FakeInterface::echo(r);
    });
    Client quit(server->port);
    Client held(server->port);
    quit.send("{\"id\":1,\"method\":\"app.quit\"}\n");
    held.send("{\"id\":2,\"method\":\"held\"}\n");
    for (int i = 0; i < 60000 && handled.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(handled.load(), 2);
    ASSERT_TRUE(control_server_finish(std::chrono::seconds(120)));
    for (Client* c : {&quit, &held}) {
        pollfd ready{static_cast<int>(c->socket().handle()), POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 0), 1);
    }
    EXPECT_EQ(*quit.line(), R"({"id":1,"ok":true,"result":{"method":"app.quit","params":{}}})");
    EXPECT_EQ(*held.line(), R"({"error":"timeout","id":2,"ok":false})");
}

TEST(ControlServer, LastLineWithoutLineFeedIsAnswered) {
    auto server = start();
    FakeInterface ui(server->channel);
    Client c(server->port);
    c.send("{\"id\":5,\"method\":\"end\"}");
    c.socket().shutdown_send();
    EXPECT_EQ(*c.line(), R"({"id":5,"ok":true,"result":{"method":"end","params":{}}})");
    EXPECT_FALSE(c.line());
}

TEST(ControlServer, InvalidUtf8EndsTheConnectionUnanswered) {
    auto server = start();
    FakeInterface ui(server->channel);
    Client c(server->port);
    c.send("{\"id\":1,\"method\":\"\xff\"}\n{\"id\":2}\n");
    EXPECT_FALSE(c.line());
    EXPECT_TRUE(ui.seen().empty());
}

TEST(ControlServer, ClosedInterfaceClosesTheConnection) {
    auto server = start();
    FakeInterface ui(server->channel);
    ui.release_channel();
    server->channel.reset();
    Client c(server->port);
    c.send("{\"id\":1}\n");
    EXPECT_FALSE(c.line());
}

TEST(ControlServer, AClientThatHangsUpMidReplyDoesNotEndTheProgram) {
    auto server = start();
    std::atomic<bool> release{false};
    std::atomic<bool> taken{false};
    FakeInterface ui(server->channel, [&](const ControlRequest& r) -> std::optional<Json> {
        if (r.method == "big") {
            taken = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return Json{{"ok", true}, {"result", std::string(4 << 20, 'x')}};
        }
        return FakeInterface::echo(r);
    });
    {
        Client c(server->port);
        c.send("{\"id\":1,\"method\":\"big\"}\n");
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!taken && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(taken.load());
    }  // hung up before the reply
    release = true;
    Client c(server->port);
    c.send("{\"id\":2,\"method\":\"ok\"}\n");
    EXPECT_EQ(*c.line(), R"({"id":2,"ok":true,"result":{"method":"ok","params":{}}})");
}

// Waits (within a generous bound) until `served` holds.
template <class Probe>
bool eventually(Probe served) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound) {
        if (served()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether a fresh connection gets its request answered.
bool answers(std::uint16_t port) {
    Client c(port);
    if (!c.socket().write_all("{\"id\":1,\"method\":\"probe\"}\n")) return false;
    const auto reply = c.line();
    return reply && reply->starts_with("{\"id\":1,\"ok\":true");
}

TEST(ControlServer, ConnectionsBeyondTheBoundAreRefusedWithALine) {
    ControlServerOptions options;
    options.max_connections = 3;
    auto server = start(options);
    FakeInterface ui(server->channel);
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<Client>(server->port));
        open.back()->send("{\"id\":1}\n");
        ASSERT_TRUE(open.back()->line());
    }
    {
        Client refused(server->port);
        EXPECT_EQ(refused.line(),
                  R"({"error":"too many control connections: at most 3 are open at once","ok":false})");
        EXPECT_FALSE(refused.line());
    }
    // Those that stay open are served on; one closed makes room.
    open[1]->send("{\"id\":2}\n");
    EXPECT_EQ(*open[1]->line(), R"({"id":2,"ok":true,"result":{"method":"","params":{}}})");
    open.pop_back();
    EXPECT_TRUE(eventually([&] { return answers(server->port); }));
    EXPECT_EQ(control_connection_limit, 64u);
}

// Lines left unfinished on many connections: all of them together hold no
// more than the server's total, each refused one is told so, and closed
// connections give the memory back.
TEST(ControlServer, UnfinishedLinesAreBoundedInAllAndGiveTheirMemoryBack) {
    if (resident_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
    base::keep_steady_blocks_in_process();  // as the program's start-up does
    auto server = start();
    FakeInterface ui(server->channel);
    // A JSON text that is not finished yet, one byte short of the line limit.
    const std::string unfinished = "\"" + std::string(control_line_limit - 2, 'a');
    const std::string no_room =
        R"x({"error":"the control connections hold too much unfinished input (at most 64 MiB in all)","ok":false})x";
    const std::string too_many =
        R"({"error":"too many control connections: at most 64 are open at once","ok":false})";
    constexpr int clients = 128;

    auto round = [&](std::size_t& held_rss) {
        std::vector<std::unique_ptr<Client>> open;
        for (int i = 0; i < clients; ++i) {
            open.push_back(std::make_unique<Client>(server->port));
            (void)open.back()->socket().write_all(unfinished);  // a refused one is reset mid-way
        }
        // Each is either held (its line then finishes and is answered) or refused.
        int answered = 0, refused_room = 0, refused_count = 0;
        for (auto& c : open) (void)c->socket().write_all("\"\n");
        held_rss = resident_bytes();
        for (auto& c : open) {
            const auto line = c->line();
            if (!line) continue;  // a reset that came before the refusal
            if (*line == no_room) ++refused_room;
            else if (*line == too_many) ++refused_count;
            else if (line->starts_with("{\"id\":null,\"ok\":true")) ++answered;
            else ADD_FAILURE() << line->substr(0, 200);
        }
        EXPECT_LE(answered, 8);  // 64 MiB hold at most eight lines of 8 MiB
        EXPECT_GE(refused_room + refused_count, clients - 64 - 8 - 8);
        open.clear();
        // All closed: 64 fresh connections are served, so no old one is left.
        EXPECT_TRUE(eventually([&] {
            std::vector<std::unique_ptr<Client>> fresh;
            for (int i = 0; i < 64; ++i) fresh.push_back(std::make_unique<Client>(server->port));
            for (auto& c : fresh)
                if (!c->socket().write_all("{\"id\":1}\n")) return false;
            for (auto& c : fresh) {
                const auto line = c->line();
                if (!line || !line->starts_with("{\"id\":1,\"ok\":true")) return false;
            }
            return true;
        }));
    };

    const std::size_t before = resident_bytes();
    std::size_t held_first = 0, held_second = 0;
    round(held_first);
    const std::size_t after_first = resident_bytes();
    round(held_second);
    const std::size_t after_second = resident_bytes();
    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
    std::printf("resident MiB: before %.0f, held %.0f and %.0f, after %.0f and %.0f\n", mib(before),
                mib(held_first), mib(held_second), mib(after_first), mib(after_second));
    // The total of 64 MiB plus what the connections' threads and buffers take.
    EXPECT_LT(held_first, before + (64u << 20) + (64u << 20));
    EXPECT_LT(held_second, before + (64u << 20) + (64u << 20));
    EXPECT_LE(static_cast<double>(after_second), 1.1 * static_cast<double>(after_first));
    EXPECT_LT(after_first, before + (32u << 20));
}

// Keeps the records of one target.
class CapturingLog final : public base::LogBackend {
public:
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        if (target == control_log_target) lines.push_back(fmt::format("{} {}", base::log_level_name(level), message));
    }
    std::mutex mutex_;
    std::vector<std::string> lines;
};

TEST(ControlServer, BindFailureIsLoggedAndTheProgramRunsOn) {
    CapturingLog log;
    base::set_log_backend(&log, base::LogLevel::Trace);
    auto server = start();
    bool printed = false;
    ControlServerOptions options;
    options.port_line = [&](std::string_view) { printed = true; };
    auto second = control_server_start(server->port, {}, options);
    base::set_log_backend(nullptr, base::LogLevel::Error);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->try_receive());
    EXPECT_FALSE(printed);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], fmt::format("INFO control server listening on 127.0.0.1:{}", server->port));
    EXPECT_TRUE(log.lines[1].starts_with(
        fmt::format("ERROR control server failed to bind 127.0.0.1:{}: Address already in use", server->port)))
        << log.lines[1];
}

// The owner of a socket in the system's table: found by both ends, none
// for a socket in TIME_WAIT (listed with uid 0, which is no owner at all),
// and IPv4 ends found among the mapped addresses of tcp6.
TEST(SocketOwner, TheTableListsTheOwnerByBothEnds) {
    in_addr loopback{};
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.1", &loopback), 1);
    const std::uint32_t a = loopback.s_addr;
    // The kernel prints each 32-bit word of an address as a host-order number.
    const std::string v4 = fmt::format("{:08X}", a);
    std::uint32_t mapped_words[4] = {};
    const std::uint8_t mapped_bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    std::memcpy(mapped_words, mapped_bytes, 16);
    std::memcpy(&mapped_words[3], &a, 4);
    const std::string v6 =
        fmt::format("{:08X}{:08X}{:08X}{:08X}", mapped_words[0], mapped_words[1], mapped_words[2], mapped_words[3]);
    const std::string head =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string tcp = head +
        fmt::format("   0: {0}:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n"
                    "   1: {0}:9C40 {0}:1F90 01 00000000:00000000 00:00000000 00000000 65534        0 12 1\n"
                    "   2: {0}:1F90 {0}:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 13 1\n"
                    "   3: {0}:9C41 {0}:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
                    "   4: {0}:9C43 {0}:1F90 05 00000000:00000000 03:0000174C 00000000     0        0 0 3\n",
                    v4);
    const TcpEnds client{a, 0x9C40, a, 0x1F90};
    EXPECT_EQ(tcp_table_owner(tcp, false, client), 65534u);
    EXPECT_EQ(tcp_table_owner(tcp, false, TcpEnds{a, 0x1F90, a, 0x9C40}), 1000u);
    EXPECT_EQ(tcp_table_owner(tcp, false, TcpEnds{a, 0x9C41, a, 0x1F90}), std::nullopt);
    // Closed in FIN_WAIT2: kept by the kernel as a TIME_WAIT socket in that state.
    EXPECT_EQ(tcp_table_owner(tcp, false, TcpEnds{a, 0x9C43, a, 0x1F90}), std::nullopt);
    EXPECT_EQ(tcp_table_owner(tcp, false, TcpEnds{a, 0x9C42, a, 0x1F90}), std::nullopt);
    const std::string tcp6 = head +
        fmt::format("   0: {0}:9C42 {0}:1F90 01 00000000:00000000 00:00000000 00000000  4242        0 14 1\n", v6);
    EXPECT_EQ(tcp_table_owner(tcp6, true, TcpEnds{a, 0x9C42, a, 0x1F90}), 4242u);
    EXPECT_EQ(tcp_table_owner(tcp6, false, TcpEnds{a, 0x9C42, a, 0x1F90}), std::nullopt);
}

// What the server's side of the next pending connection says of its client.
PeerAccount account_of_next(Listener& listener) {
    EXPECT_TRUE(listener.wait_pending(std::chrono::seconds(60)));
    auto accepted = listener.accept();
    if (!accepted) return {};
    PeerAccounts accounts;
    const PeerAccount account = accounts.of(*accepted);
    EXPECT_EQ(accounts.of(*accepted).detail, account.detail) << "asked again on the same socket";
    return account;
}

// The server's own side of a connection sees the client's socket as this
// process's own account.
TEST(SocketOwner, ALoopbackClientOfThisProcessIsItsOwnAccount) {
    auto listener = Listener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error();
    const auto port = listener->local_port();
    ASSERT_TRUE(port);
    auto client = connect_loopback(*port);
    ASSERT_TRUE(client) << client.error();
    const PeerAccount account = account_of_next(*listener);
    EXPECT_EQ(account.owner, PeerAccount::Owner::own) << account.detail;
    EXPECT_EQ(account.detail, fmt::format("uid {}", ::geteuid()));
    EXPECT_TRUE(account.peer.starts_with("127.0.0.1:")) << account.peer;
}

// A client whose socket is an IPv6 one reaching 127.0.0.1 as a mapped
// address (as some runtimes open every socket) is the same account's.
TEST(SocketOwner, AnIpv6SocketOfThisProcessReachingTheIpv4PortIsItsOwnAccount) {
    auto listener = Listener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error();
    const auto port = listener->local_port();
    ASSERT_TRUE(port);
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) GTEST_SKIP() << "no IPv6 sockets here";
    Socket client(fd);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(*port);
    ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr), 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    const PeerAccount account = account_of_next(*listener);
    EXPECT_EQ(account.owner, PeerAccount::Owner::own) << account.detail;
    EXPECT_EQ(account.detail, fmt::format("uid {}", ::geteuid()));
    EXPECT_TRUE(account.peer.starts_with("127.0.0.1:")) << account.peer;
}

// A client that closed its socket before it was asked about is no one's:
// the kernel keeps such a socket without its account, listed with uid 0,
// which must not pass for root's.
TEST(SocketOwner, AClientClosedBeforeTheQuestionHasNoOwner) {
    auto listener = Listener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error();
    auto client = connect_loopback(*listener->local_port());
    ASSERT_TRUE(client) << client.error();
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ASSERT_EQ(::getsockname(static_cast<int>(client->handle()), reinterpret_cast<sockaddr*>(&local), &size), 0);
    ASSERT_TRUE(client->write_all("{\"method\":\"app.quit\"}\n"));
    client->close();
    // Until the system lists the closed socket with the TIME_WAIT timer.
    const std::string end = fmt::format(":{:04X}", ntohs(local.sin_port));
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < bound) {
        std::ifstream in("/proc/net/tcp");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string sl, local_end, remote_end, state, queues, timer;
            fields >> sl >> local_end >> remote_end >> state >> queues >> timer;
            closed = closed || (local_end.ends_with(end) && timer.starts_with("03:"));
        }
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(closed) << "the closed socket never showed in /proc/net/tcp";
    ASSERT_TRUE(listener->wait_pending(std::chrono::seconds(60)));
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    PeerAccounts accounts;
    const PeerAccount account = accounts.of(*accepted);
    EXPECT_EQ(account.owner, PeerAccount::Owner::unknown) << account.detail;
    EXPECT_EQ(account.detail, "the system lists no owner of its socket");
}

// A child that becomes `nobody` connects `count` times, each time sending a
// line and waiting for the server to end the connection. Its exit status:
// 0 when no connection was answered; 10, 11 when it could not become nobody
// or connect; 12 when it was answered.
int connect_as_nobody(std::uint16_t port, int count) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork in a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) ::_exit(11);
            static const char line[] = "{\"id\":1,\"method\":\"session.inspect\"}\n";
            (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
            // The server ends the connection (an end or a reset) before any byte.
            char buffer[256];
            if (::recv(fd, buffer, sizeof buffer, 0) > 0) ::_exit(12);
            ::close(fd);
        }
        ::_exit(0);
    }
    if (child < 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Another account of the machine (a child that became `nobody`) is closed
// before its line is read, with nothing answered and a log line; the
// owner's connection is answered as before.
TEST(ControlServer, AnotherAccountIsClosedUnansweredAndTheOwnerIsServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another account needs root, to change the child's user";
    CapturingLog log;
    base::set_log_backend(&log, base::LogLevel::Trace);
    auto server = start();
    FakeInterface ui(server->channel);
    const std::uint16_t port = server->port;
    EXPECT_EQ(connect_as_nobody(port, 1), 0)
        << "10, 11: the child could not become nobody or connect; 12: it was answered";
    EXPECT_TRUE(ui.seen().empty());

    Client own(port);
    own.send("{\"id\":2,\"method\":\"session.inspect\"}\n");
    EXPECT_EQ(own.line(), R"({"id":2,"ok":true,"result":{"method":"session.inspect","params":{}}})");
    base::set_log_backend(nullptr, base::LogLevel::Error);
    std::vector<std::string> refusals;
    {
        std::lock_guard lock(log.mutex_);
        for (const std::string& l : log.lines)
            if (l.find("refused") != std::string::npos) refusals.push_back(l);
    }
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].starts_with("WARN control connection from 127.0.0.1:")) << refusals[0];
    EXPECT_TRUE(refusals[0].ends_with(" refused: its socket belongs to another account (uid 65534)")) << refusals[0];
}

// A flood of refusals from another account: at most a line a second, each
// saying how many it stands for, and none lost from the count.
TEST(ControlServer, AFloodOfRefusalsWritesALineASecondWithItsCount) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another account needs root, to change the child's user";
    CapturingLog log;
    base::set_log_backend(&log, base::LogLevel::Trace);
    auto server = start();
    FakeInterface ui(server->channel);
    constexpr int connections = 400;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(connect_as_nobody(server->port, connections), 0);
    // Each line's count: a plain line stands for one refusal.
    const auto counted = [&log](std::vector<std::string>* lines) {
        std::lock_guard lock(log.mutex_);
        std::size_t sum = 0;
        for (const std::string& l : log.lines) {
            if (l.find(" refused: ") == std::string::npos) continue;
            if (lines) lines->push_back(l);
            const auto at = l.find("; ");
            sum += at == std::string::npos ? 1 : std::stoul(l.substr(at + 2));
        }
        return sum;
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (counted(nullptr) < connections && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    base::set_log_backend(nullptr, base::LogLevel::Error);
    std::vector<std::string> lines;
    EXPECT_EQ(counted(&lines), static_cast<std::size_t>(connections));
    EXPECT_TRUE(ui.seen().empty());
    // The owner is served as before.
    Client own(server->port);
    own.send("{\"id\":2,\"method\":\"session.inspect\"}\n");
    EXPECT_EQ(own.line(), R"({"id":2,"ok":true,"result":{"method":"session.inspect","params":{}}})");
    ASSERT_FALSE(lines.empty());
    // One at once, then one per second that the flood and its last count took.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(seconds) + 2) << seconds << " s";
    EXPECT_TRUE(lines[0].ends_with(" refused: its socket belongs to another account (uid 65534)")) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].find("another account (uid 65534)") != std::string::npos &&
                    (lines[i].ends_with(" refused since the last line") || !lines[i].contains("; ")))
            << lines[i];
}

// The log's own clock: the first refusal at once, then a line a second with
// the count since the last, and what is left written once its second is over.
TEST(RefusalLog, ALineASecondWithTheCountSinceTheLast) {
    using namespace std::chrono_literals;
    std::vector<std::string> lines;
    RefusalLog log([&](std::string_view l) { lines.emplace_back(l); });
    const auto t0 = RefusalLog::Clock::time_point{} + 100s;
    log.refused("a", t0);
    log.refused("b", t0 + 100ms);
    log.refused("c", t0 + 900ms);
    log.flush(t0 + 999ms);
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));
    log.refused("d", t0 + 1000ms);
    log.flush(t0 + 1500ms);
    log.refused("e", t0 + 1600ms);
    log.flush(t0 + 2000ms);
    log.flush(t0 + 5000ms);  // nothing left: no line
    log.refused("f", t0 + 9000ms);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "d; 3 refused since the last line", "e", "f"}));
}

}  // namespace
}  // namespace wavelark::shell
