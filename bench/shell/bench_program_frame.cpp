// The program itself under Xvfb, playing the large session (200 stereo
// tracks of 500 clips of 20 tone files with their peaks, saved and opened as
// a user opens it) in its default window, beside the same program playing an
// empty session: the interface thread's processor time, the kernel's share of
// it and its page faults per frame, read from /proc over ten seconds of the
// program's own frames. Buffers that the allocator hands back after a frame
// and takes again in the next show as kernel time and faults.
//
// The programs measured come as arguments (another build's wavelark beside
// this one's, say), each in turn in this run; none: the wavelark of this build.
//
// One line per program and session, then the last line: this build's figures.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../peer_timing.hpp"
#include "engine/large_session.hpp"
#include "under_xvfb.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/shell/socket.hpp"
#include "wavelark_paths.hpp"

extern char** environ;

namespace {

using namespace wavelark;
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr auto measured = std::chrono::seconds(10);

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_program_frame: %s\n", what.c_str());
    std::exit(1);
}

// The session file: the tone files are written beside it by the save.
fs::path write_large_session(const fs::path& folder) {
    engine::Engine engine{engine::bench::large_tone_session(500)};
    const fs::path path = folder / "Large.wlark";
    if (auto saved = engine.run_command("session.save_as", Json{{"path", path.string()}}); !saved)
        fail("session.save_as: " + saved.error().message());
    return path;
}

struct Usage {
    double user_ms = 0.0;
    double system_ms = 0.0;
    double faults = 0.0;
};

// The program's interface thread (its first) as /proc counts it.
Usage thread_usage(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) fail("no /proc stat for the program");
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // After the name: state (0), ..., minflt (7), ..., utime (11), stime (12).
    return {std::stod(fields.at(11)) * tick_ms, std::stod(fields.at(12)) * tick_ms, std::stod(fields.at(7))};
}

class Program {
public:
    Program(const fs::path& executable, const fs::path& config) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (config / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> env{"WAVELARK_CONFIG_DIR=" + config.string()};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("WAVELARK_CONFIG_DIR=") &&
                !std::string_view(*e).starts_with("WAVELARK_NO_PREFS="))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = executable.string(), control = "--control", port = "0", no_audio = "--no-audio";
        char* argv[] = {program.data(), control.data(), port.data(), no_audio.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) fail("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        connect(read_port(out[0]));
        close(out[0]);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    Json call(const std::string& method, Json params = Json::object()) {
        const Json request{{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}};
        if (!socket_.write_all(request.dump() + "\n")) fail(method + ": the connection closed");
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                auto reply = base::parse_json(std::string_view(buffer_).substr(0, nl));
                buffer_.erase(0, nl + 1);
                if (!reply || !reply->is_object() || !(*reply).value("ok", false))
                    fail(method + ": " + (reply ? reply->dump().substr(0, 300) : std::string("not JSON")));
                return (*reply)["result"];
            }
            char chunk[65536];
            auto n = socket_.read_some(chunk, sizeof chunk);
            if (!n || *n == 0) fail(method + ": no answer");
            buffer_.append(chunk, *n);
        }
    }
    Json command(const std::string& name, Json args = Json::object()) {
        return call("engine.execute", Json{{"command", name}, {"params", std::move(args)}});
    }
    std::uint64_t frame() { return call("ui.inspect")["frame"].get<std::uint64_t>(); }

    void quit() {
        (void)call("app.quit");
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    static std::uint16_t read_port(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 500) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
            if (const auto at = text.find("WAVELARK_CONTROL_PORT="); at != std::string::npos)
                if (const auto nl = text.find('\n', at); nl != std::string::npos)
                    return static_cast<std::uint16_t>(std::stoi(text.substr(at + 22, nl - at - 22)));
        }
        fail("no WAVELARK_CONTROL_PORT line");
    }
    void connect(std::uint16_t port) {
        auto connected = shell::connect_loopback(port);
        if (!connected) fail("connect: " + connected.error());
        socket_ = std::move(*connected);
    }

    pid_t pid_ = -1;
    shell::Socket socket_;
    std::string buffer_;
    int next_id_ = 0;
};

struct Figures {
    double frames = 0.0;
    double cpu_ms = 0.0;
    double kernel_ms = 0.0;
    double faults = 0.0;
};

// Playing, after a warm-up: per frame over `measured`.
Figures measure(const fs::path& executable, const fs::path& config, const std::optional<fs::path>& session) {
    fs::create_directories(config);
    Program program(executable, config);
    if (session) (void)program.command("session.open", Json{{"path", session->string()}});
    (void)program.command("transport.play");
    const std::uint64_t warm = program.frame() + 30;
    while (program.frame() < warm) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Each inspection falls outside the window: before the first reading, after the last.
    const std::uint64_t first = program.frame();
    const Usage a = thread_usage(program.pid());
    std::this_thread::sleep_for(measured);
    const Usage b = thread_usage(program.pid());
    const double frames = static_cast<double>(program.frame() - first);
    program.quit();
    if (frames < 1.0) fail("no frames");
    return {frames, (b.user_ms + b.system_ms - a.user_ms - a.system_ms) / frames, (b.system_ms - a.system_ms) / frames,
            (b.faults - a.faults) / frames};
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_under_xvfb_without_display(argc, argv);
    std::vector<fs::path> programs;
    for (int i = 1; i < argc; ++i) programs.emplace_back(argv[i]);
    if (programs.empty()) programs.emplace_back(WAVELARK_PROGRAM);
    const fs::path root = fs::temp_directory_path() / ("wavelark-bench-program-" + std::to_string(getpid()));
    fs::create_directories(root);
    const fs::path session = write_large_session(root / "session");

    std::vector<std::pair<Figures, Figures>> all;
    int run = 0;
    // Every program runs on the same cores (taskset on this one reaches its
    // children); the load is given before and after.
    const std::string load_before = bench::load_text();
    for (const fs::path& program : programs) {
        const Figures large = measure(program, root / ("config-" + std::to_string(++run)), session);
        const Figures empty = measure(program, root / ("config-" + std::to_string(++run)), std::nullopt);
        std::printf("program=%s\n  large: frames=%.0f cpu_ms=%.3f kernel_ms=%.3f faults=%.0f\n"
                    "  empty: frames=%.0f cpu_ms=%.3f kernel_ms=%.3f faults=%.0f\n",
                    program.c_str(), large.frames, large.cpu_ms, large.kernel_ms, large.faults, empty.frames,
                    empty.cpu_ms, empty.kernel_ms, empty.faults);
        all.emplace_back(large, empty);
    }
    fs::remove_all(root);
    std::printf("cores %s, load %s before, %s after\n", bench::affinity_text().c_str(), load_before.c_str(),
                bench::load_text().c_str());
    const auto& [large, empty] = all.front();
    std::printf("large_frame_cpu_ms=%.3f large_frame_kernel_ms=%.3f large_frame_faults=%.0f "
                "empty_frame_cpu_ms=%.3f empty_frame_kernel_ms=%.3f empty_frame_faults=%.0f\n",
                large.cpu_ms, large.kernel_ms, large.faults, empty.cpu_ms, empty.kernel_ms, empty.faults);
    return 0;
}
