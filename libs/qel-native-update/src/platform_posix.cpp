/*
 * The POSIX implementation of Platform: child processes, the program's own path and arguments,
 * file identities and clocks. Both ways of starting a child go through spawn; start_piped adds two
 * pipes and hands their read ends to the caller. A started child has to be reaped exactly once, by
 * wait, terminate, release or a try_wait that yields a code. After that its process id may belong
 * to another process and must not be used again.
 */
#include "wavelark/qel_native_update/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "posix_io.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

std::unexpected<UpdateError> os_failure(int err) {
    return std::unexpected(UpdateError::from_io(std::strerror(err)));
}

std::unexpected<UpdateError> os_failure(const fs::path& path, int err) { return posix_io::io_failure(path, err); }

// The own environment with the command's variables set over it.
std::vector<std::string> environment_for(const ProcessCommand& command) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry = *e;
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : command.env) replaced = replaced || k == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : command.env) out.push_back(k + "=" + v);
    return out;
}

// Owns both ends and closes whichever are still here when it goes out of scope; -1 marks an end
// that is not open or was taken.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // Close-on-exec keeps the ends out of other children started meanwhile. A stray copy of a
    // write end would keep the reader from ever seeing the end of the stream.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    // Passes ownership to the caller; the -1 left behind makes the destructor skip this end.
    int take_read() { return std::exchange(fd[0], -1); }
};

UpdateResult<ProcessHandle> spawn(const ProcessCommand& command, Pipe* out, Pipe* err) {
    std::vector<std::string> argv_text;
    argv_text.push_back(command.program.string());
    for (const auto& a : command.args) argv_text.push_back(a);
    // Holds pointers into argv_text, which is therefore complete before the first is taken: a
    // later push_back could move the strings. The same goes for envp and env_text.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment_for(command);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps its standard
    // streams while the original pipe ends close at exec.
    if (out) posix_spawn_file_actions_adddup2(&actions, out->fd[1], STDOUT_FILENO);
    if (err) posix_spawn_file_actions_adddup2(&actions, err->fd[1], STDERR_FILENO);
    pid_t pid = 0;
    // Takes the program path as it is, without a PATH search, and returns the error number instead
    // of setting errno.
    const int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return os_failure(command.program, rc);
    return static_cast<ProcessHandle>(pid);
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::optional<std::string> Platform::env(std::string_view name) const {
    // The copy supplies the terminating null that a string_view need not have. A variable set to
    // nothing gives an empty string, not nullopt.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

UpdateResult<PipedProcess> Platform::start_piped(const ProcessCommand& command) {
    Pipe out;
    Pipe err;
    // errno is read before the Pipe destructors run, whose close calls could change it.
    if (!out.open() || !err.open()) return os_failure(errno);
    auto pid = spawn(command, &out, &err);
    if (!pid) return std::unexpected(pid.error());
    // The write ends stay in the two Pipes and close on return. Were they left open here, the
    // caller's reads would not end when the child does.
    return PipedProcess{*pid, out.take_read(), err.take_read()};
}

UpdateResult<ProcessHandle> Platform::start(const ProcessCommand& command) { return spawn(command, nullptr, nullptr); }

UpdateResult<std::optional<int>> Platform::try_wait(ProcessHandle process) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(static_cast<pid_t>(process), &status, WNOHANG);
        // An empty optional means still running. A code means the child has been reaped, so no
        // further wait may follow.
        if (r == 0) return std::optional<int>{};
        if (r > 0) return std::optional<int>{exit_code(status)};
        if (errno != EINTR) return os_failure(errno);
    }
}

UpdateResult<int> Platform::wait(ProcessHandle process) {
    int status = 0;
    for (;;) {
        if (::waitpid(static_cast<pid_t>(process), &status, 0) > 0) return exit_code(status);
        if (errno != EINTR) return os_failure(errno);
    }
}

// SIGKILL cannot be caught, and the wait then reaps the child. One that has already ended but was
// not reaped still holds its id, so the signal cannot reach a stranger.
void Platform::terminate(ProcessHandle process) {
    ::kill(static_cast<pid_t>(process), SIGKILL);
    (void)wait(process);
}

void Platform::release(ProcessHandle process) {
    // Reaped when it ends, so that no zombie stays behind while this process lives.
    std::thread([process] {
        // The detached thread outlives the call, which is why process is captured by value.
        int status = 0;
        while (::waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

UpdateResult<fs::path> Platform::own_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return os_failure("/proc/self/exe", ec.value());
    return p;
}

// The kernel ends each argument with a null byte, and the first one, the program name, is dropped.
// "app\0--x\0\0" gives "--x" and an empty argument, so empty arguments survive.
std::vector<std::string> Platform::own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < all.size()) {
        const std::size_t end = all.find('\0', pos);
        std::string arg = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!first) out.push_back(std::move(arg));
        first = false;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

std::uint32_t Platform::own_pid() { return static_cast<std::uint32_t>(::getpid()); }

UpdateResult<fs::path> Platform::canonical(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    if (ec) return os_failure(path, ec.value());
    return p;
}

UpdateResult<FileIdentity> Platform::identity(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return os_failure(errno);
    // Device and inode together identify a file, whatever name it was reached by.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

UpdateResult<FileIdentity> Platform::identity(const fs::path& path) {
    struct stat st{};
    // stat follows symbolic links, so a link has the identity of its target.
    if (::stat(path.c_str(), &st) != 0) return os_failure(path, errno);
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::chrono::steady_clock::time_point Platform::monotonic_now() { return std::chrono::steady_clock::now(); }

void Platform::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<std::uint64_t> Platform::unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Tested on the raw count, since the cast below rounds toward zero and would turn half a
    // second before 1970 into 0.
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// A POSIX exit status keeps only the low 8 bits, so 3010 arrives as 194 (3010 - 11 * 256) and is
// mapped back. The low bytes of the listed codes all differ, which a new entry must preserve. Zero
// and unlisted values pass unchanged.
int widen_installer_exit_code(int status) {
    static constexpr int codes[] = {1602, 1603, 1618, 1619, 1620, 1638, 1639, 1641, 3010};
    for (int c : codes)
        if (status == (c & 0xFF)) return c;
    return status;
}

Platform& system_platform() {
    static Platform platform;
    return platform;
}

// Turns a clock set before 1970 into an error, so callers need not handle an empty optional.
UpdateResult<std::uint64_t> unix_seconds(Platform& platform) {
    auto now = platform.unix_now();
    if (!now) return update_failure(clock_before_1970);
    return *now;
}

}  // namespace wavelark::qel_native_update
