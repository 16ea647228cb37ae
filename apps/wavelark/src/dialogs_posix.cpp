// The POSIX dialog backend: yad as a child process, its argument list handed
// over directly (posix_spawnp), the chosen path read from its output. The
// child runs beside the frame loop: its output pipe never blocks, and each
// poll reads what has come and reaps the child once it has ended.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/shell/documents.hpp"
#include "wavelark/shell/startup.hpp"

extern char** environ;

namespace wavelark::shell {
namespace {

struct Chooser {
    pid_t pid = 0;
    int out = -1;
    bool several = false;
    std::string text;
};

// yad names every path from the root; a name it cannot turn into text it
// answers as "(null)", which would name a file in the working folder.
DialogAnswer one_path(const std::string& path) {
    if (!path.starts_with('/')) return {std::nullopt, true};
    return {base::utf8_lossy(path)};
}

DialogAnswer answer_of(const Chooser& c, int status) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    if (c.text.starts_with('\'')) {
        auto paths = read_quoted_paths(c.text);
        if (!paths || (!c.several && paths->size() != 1)) return {std::nullopt, true};
        if (!c.several) return one_path(paths->front());
        // Several paths stay bytes: a lossy repair would name other files.
        std::string joined;
        for (const std::string& path : *paths) {
            if (!joined.empty()) joined.push_back('\0');
            joined += path;
        }
        return {std::move(joined)};
    }
    // Unquoted, several paths cannot be told from one whose name holds the
    // separator.
    if (c.several) return c.text.empty() ? DialogAnswer{} : DialogAnswer{std::nullopt, true};
    std::string text = c.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // yad ends a single choice with its separator.
    if (!text.empty() && text.back() == '|') text.pop_back();
    if (text.empty()) return {};
    return one_path(text);
}

class YadBackend final : public DialogBackend {
public:
    ~YadBackend() override {
        // Choosers still open when the program ends go with it.
        for (auto& [ticket, c] : open_) {
            ::kill(c.pid, SIGTERM);
            if (c.out >= 0) ::close(c.out);
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    std::optional<std::uint64_t> open(const DialogRequest& request) override {
        const std::vector<std::string> args = yad_arguments(request);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "yad", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            base::log_warn(log_target, "file dialog: yad could not be started");
            return std::nullopt;
        }
        ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
        open_[++last_] = Chooser{pid, out[0], request.kind == DialogRequest::Kind::open_files, {}};
        return last_;
    }

    std::optional<DialogAnswer> poll(std::uint64_t ticket) override {
        const auto it = open_.find(ticket);
        if (it == open_.end()) return std::nullopt;
        Chooser& c = it->second;
        drain(c);
        int status = 0;
        pid_t done = 0;
        do done = ::waitpid(c.pid, &status, WNOHANG);
        while (done < 0 && errno == EINTR);
        if (done == 0) return std::nullopt;
        // Whatever it wrote before it ended is in the pipe still.
        drain(c);
        if (c.out >= 0) ::close(c.out);
        DialogAnswer a = done == c.pid ? answer_of(c, status) : DialogAnswer{};
        open_.erase(it);
        return a;
    }

private:
    static void drain(Chooser& c) {
        char buffer[4096];
        while (c.out >= 0) {
            const ssize_t n = ::read(c.out, buffer, sizeof buffer);
            if (n > 0) {
                c.text.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                ::close(c.out);
                c.out = -1;
            } else if (errno != EINTR) {
                return;  // EAGAIN: nothing more for now
            }
        }
    }

    std::map<std::uint64_t, Chooser> open_;
    std::uint64_t last_ = 0;
};

}  // namespace

std::shared_ptr<DialogBackend> yad_dialog_backend() { return std::make_shared<YadBackend>(); }

}  // namespace wavelark::shell
