/*
 * Starts a python3 server process for tests and talks to it over two pipes. The server's first
 * output line names its port; after that each command is one line of JSON that is answered by one
 * line, so commands and replies stay in step. A TestServer owns the process and both pipe ends,
 * and its destructor ends them. With TLS on, a certificate is made by openssl on first use and
 * kept in a cache directory for later runs.
 */
#include "wavelark/net/testing/test_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "wavelark_paths.hpp"

// POSIX leaves this declaration to the program. Children get the environment as it stands when
// they are started, including what clear_proxy_environment removed.
extern char** environ;

namespace wavelark::net::testing {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bodies travel as hexadecimal because JSON strings must be valid UTF-8 and a body can hold any
// bytes.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Reads only lower-case digits, as hex writes them: "4a" gives 4 * 16 + 10 = 74. A last digit
// without a partner is ignored.
std::string unhex(std::string_view text) {
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(value(text[i]) * 16 + value(text[i + 1])));
    return out;
}

// A pipe may accept only part of the data, so the rest is written in further rounds. An
// interrupted call is repeated.
bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One line from `fd`, kept apart from what follows it in `pending`.
std::optional<std::string> read_line(int fd, std::string& pending) {
    for (;;) {
        if (const auto nl = pending.find('\n'); nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

// args must hold at least the program's name. The argv entries point into its strings, which the
// spawn call needs only while it runs.
int run_quietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly and does not signal failure by -1.
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

base::Result<TestCertificate> test_certificate() {
    const fs::path cache = WAVELARK_NET_TEST_CACHE;
    const fs::path dir = cache / "tls";
    if (!fs::exists(dir / "cert.pem")) {
        // Made beside and renamed into place, so that test programs running
        // at once never see half a certificate.
        std::error_code ec;
        fs::create_directories(cache, ec);
        // The process id keeps programs that run at the same time out of each other's directory.
        const fs::path tmp = cache / ("tls-" + std::to_string(::getpid()));
        fs::remove_all(tmp, ec);
        fs::create_directories(tmp, ec);
        const int rc = run_quietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                    (tmp / "key.pem").string(), "-out", (tmp / "cert.pem").string()});
        if (rc != 0) {
            fs::remove_all(tmp, ec);
            return base::fail(std::string("openssl could not make the test certificate (is openssl installed?)"));
        }
        // Renaming onto a directory that already has files in it fails, so the first program wins
        // and the others read its pair. Certificate and key thus come from the same openssl run.
        fs::rename(tmp, dir, ec);
        if (ec) fs::remove_all(tmp, ec);  // another program was first
    }
    TestCertificate c{dir / "cert.pem", dir / "key.pem", read_text(dir / "cert.pem")};
    // Errors in creating or renaming directories were not checked one by one; a certificate that
    // did not get into place shows up here as empty text.
    if (c.pem.empty()) return base::fail("no test certificate in " + dir.string());
    return c;
}

// Changes the environment of the whole process, so call it before other threads read it; the
// client looks up no_proxy again on each request.
void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
        ::unsetenv(name);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(std::string(name))) return v;
    return std::nullopt;
}

// Returns once the server has reported its port, so the caller can use url and route straight
// away.
base::Result<TestServer> TestServer::start(Tls tls) {
    std::vector<std::string> args = {"python3", WAVELARK_NET_TEST_SERVER};
    if (tls == Tls::On) {
        auto cert = test_certificate();
        if (!cert) return std::unexpected(cert.error());
        args.insert(args.end(), {"--tls", cert->cert.string(), cert->key.string()});
    }
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other child processes. A stray copy of a write end
    // would keep a reader from ever seeing the end of the stream.
    if (::pipe2(in, O_CLOEXEC) != 0) return base::fail(std::string("pipe failed"));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return base::fail(std::string("pipe failed"));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps just its standard input and output
    // from the two pipes.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    // The child's ends are closed in this process next. With out[1] still open here, read_line
    // would wait forever if the server died before printing its port.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return base::fail(std::string("python3 could not be started: ") + std::strerror(rc));
    }
    // From here on the object owns the process and the pipes, so the error return below cleans up
    // through its destructor.
    TestServer server(pid, in[1], out[0], 0, tls == Tls::On);
    const auto first = read_line(server.from_, server.pending_);
    if (!first || !first->starts_with("port ")) return base::fail(std::string("the test server did not start"));
    // "port 54321" gives 54321: the five characters before the number are skipped.
    server.port_ = static_cast<std::uint16_t>(std::stoi(first->substr(5)));
    return server;
}

TestServer::TestServer(int pid, int to, int from, std::uint16_t port, bool tls)
    : pid_(pid), to_(to), from_(from), port_(port), tls_(tls) {}

// The source is left with -1 in all three handles, so its destructor closes and kills nothing.
TestServer::TestServer(TestServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_(std::exchange(other.to_, -1)),
      from_(std::exchange(other.from_, -1)),
      port_(other.port_),
      tls_(other.tls_),
      pending_(std::move(other.pending_)) {}

TestServer::~TestServer() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    // The check matters beyond a moved-from object: kill with -1 would signal every process this
    // user may signal. Waiting afterwards reaps the child, so no zombie is left.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string TestServer::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Sends one line and waits for its reply. Each command must read its answer, even one it does not
// need, or the next command would get the wrong line. A broken pipe gives an empty string.
std::string TestServer::command(const std::string& line) {
    if (!write_all(to_, line + "\n")) return {};
    return read_line(from_, pending_).value_or("");
}

// Fields left at their defaults are not sent, which leaves their meaning to the server. A file
// takes precedence over body. Since the reply is awaited, the server has answered the command
// before this returns.
void TestServer::route(std::string_view path, const Route& a) {
    nlohmann::json j = {{"op", "route"}, {"path", std::string(path)}};
    if (a.status) j["status"] = a.status;
    if (!a.file.empty())
        j["file"] = a.file.string();
    else
        j["body_hex"] = hex(a.body);
    // The pairs become two-element arrays, the same shape that requests reads back.
    if (!a.headers.empty()) j["headers"] = a.headers;
    if (!a.location.empty()) j["location"] = a.location;
    if (a.stall_ms) j["stall_ms"] = a.stall_ms;
    if (a.body_stall_ms) j["body_stall_ms"] = a.body_stall_ms;
    if (a.chunk) j["chunk"] = a.chunk;
    if (a.delay_ms) j["delay_ms"] = a.delay_ms;
    if (a.close_after) j["close_after"] = *a.close_after;
    if (a.drop) j["drop"] = true;
    if (a.forget_body) j["forget_body"] = true;
    command(j.dump());
}

std::vector<RecordedRequest> TestServer::requests() {
    // With exceptions off, a reply that does not parse becomes a discarded value, which is not an
    // array. A lost server therefore gives an empty list, just as a server without requests does.
    const auto reply = nlohmann::json::parse(command(R"({"op":"requests"})"), nullptr, false);
    std::vector<RecordedRequest> out;
    if (!reply.is_array()) return out;
    for (const auto& r : reply) {
        RecordedRequest req{r.value("method", ""), r.value("path", ""), {}, unhex(r.value("body_hex", ""))};
        for (const auto& h : r.value("headers", nlohmann::json::array()))
            req.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        out.push_back(std::move(req));
    }
    return out;
}

}  // namespace wavelark::net::testing
