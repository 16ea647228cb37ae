// The POSIX dialog backend: yad as a child process, its argument list handed
// over directly (posix_spawnp), the chosen path read from its output. A
// termination signal ends the wait (and yad).

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/shell/documents.hpp"
#include "wavelark/shell/startup.hpp"
#include "wavelark/shell/termination.hpp"

extern char** environ;

namespace wavelark::shell {
namespace {

class YadBackend final : public DialogBackend {
public:
    std::optional<std::string> show(const DialogRequest& request) override {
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
        std::string text;
        char buffer[4096];
        bool ending = false;
        for (;;) {
            // A termination signal closes the dialog as cancelled, so the
            // program can keep the session and end.
            pollfd fds[2] = {{out[0], POLLIN, 0}, {termination_fd(), POLLIN, 0}};
            if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) {
                ending = true;
                ::kill(pid, SIGTERM);
                break;
            }
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        ::close(out[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (ending || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Several paths stay bytes: a lossy repair would name other files.
        if (request.kind == DialogRequest::Kind::open_files) {
            if (text.empty()) return std::nullopt;
            return text;
        }
        // yad ends a single choice with its separator.
        if (!text.empty() && text.back() == '|') text.pop_back();
        if (text.empty()) return std::nullopt;
        return base::utf8_lossy(text);
    }
};

}  // namespace

std::shared_ptr<DialogBackend> yad_dialog_backend() { return std::make_shared<YadBackend>(); }

}  // namespace wavelark::shell
