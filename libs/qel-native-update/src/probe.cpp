/*
 * Runs a Windows system tool on a file and returns its standard output as size-limited UTF-8 text.
 * run_powershell_probe encodes the script, locates the program and passes the file's path through
 * an environment variable. run_probe_process then starts the child and lets two threads drain its
 * streams while the calling thread polls for its end or the deadline. Whichever way that goes, the
 * child is ended and the started threads are joined before a result is returned.
 */
#include "wavelark/qel_native_update/probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "posix_io.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/qel_native_update/windows_path.hpp"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view default_system_root = "C:\\Windows";

// One reader thread's result.
struct StreamResult {
    // Two levels of failure: an empty optional means the thread ended by an exception, an error
    // inside it means that reading failed.
    std::optional<UpdateResult<std::string>> result;
};

void name_reader_thread() {
#if defined(__linux__)
    // 15 bytes at most: the name is cut as the kernel keeps it.
    ::prctl(PR_SET_NAME, "tovrin-update-probe-output", 0, 0, 0);
#endif
}

}  // namespace

// Builds the path without touching the disk. Just three names are known and each has a fixed place
// below the root, so no other program can be asked for.
UpdateResult<fs::path> system_tool_location(std::string_view root, std::string_view name) {
    // On a POSIX system "C:\Windows" is not absolute to fs::path, so a Windows root needs the
    // second test.
    const bool native_root = fs::path(root).is_absolute();
    if (!native_root && !is_absolute_windows_path(root))
        return update_failure("Windows system directory is not absolute");
    std::vector<std::string_view> names;
    if (name == "powershell.exe") names = {"System32", "WindowsPowerShell", "v1.0", "powershell.exe"};
    else if (name == "tasklist.exe") names = {"System32", "tasklist.exe"};
    else if (name == "msiexec.exe") names = {"System32", "msiexec.exe"};
    else return update_failure("Unknown Windows system tool");
    // A root of this platform is joined as its paths are; a Windows root
    // text (the default, or a test's) with backslashes.
    fs::path path = std::string(root);
    for (std::string_view n : names) {
        if (native_root) path /= n;
        else path = join_windows_path(path.string(), {n});
    }
    return path;
}

UpdateResult<fs::path> system_tool_path(Platform& platform, std::string_view name) {
    const std::string root = platform.env("SystemRoot").value_or(std::string(default_system_root));
    auto path = system_tool_location(root, name);
    if (!path) return path;
    struct stat st{};
    // stat follows links, so a link to a tool is accepted; a directory of that name is not.
    if (::stat(path->c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return update_failure("Required Windows system tool is missing");
    return path;
}

// Takes over the descriptor and closes it once read_up_to has returned, with data or an error.
// After the limit is reached, that close makes further writes by the child fail instead of
// blocking on a full pipe.
UpdateResult<std::string> read_probe_stream(int fd, std::size_t limit) {
    auto out = posix_io::read_up_to(fd, limit);
    ::close(fd);
    return out;
}

UpdateResult<std::string> run_probe_process(Platform& platform, const ProcessCommand& command,
                                            const ProbeLimits& limits) {
    auto started = platform.start_piped(command);
    if (!started) return std::unexpected(started.error());
    const PipedProcess child = *started;
    // Kills and reaps the child, so it may run once at most, and not after try_wait has given a
    // code.
    auto end_process = [&] { platform.terminate(child.process); };
    if (child.out < 0) {
        if (child.err >= 0) ::close(child.err);
        end_process();
        return update_failure("No Windows probe output");
    }
    if (child.err < 0) {
        ::close(child.out);
        end_process();
        return update_failure("No Windows probe error stream");
    }

    const std::size_t read_limit = limits.output + 1;  // one more, so that excess shows
    StreamResult out_result;
    StreamResult err_result;
    auto reader = [read_limit](int fd, StreamResult& into) {
        name_reader_thread();
        // An exception that left a thread's function would end the whole program.
        try {
            into.result = read_probe_stream(fd, read_limit);
        } catch (...) {
            // Left empty: an abnormal end.
        }
    };
    // One thread for each stream: reading them in turn could hang, with the child blocked on a
    // full error pipe while this side waits for its output.
    std::thread out_thread;
    std::thread err_thread;
    try {
        out_thread = std::thread(reader, child.out, std::ref(out_result));
    } catch (const std::system_error& e) {
        ::close(child.out);
        ::close(child.err);
        // No reader has started, so both descriptors still belonged to this function and were
        // closed here.
        end_process();
        return std::unexpected(UpdateError::from_io(e.code().message()));
    }
    try {
        err_thread = std::thread(reader, child.err, std::ref(err_result));
    } catch (const std::system_error& e) {
        ::close(child.err);
        // The output descriptor already belongs to the first reader, so only the other one was
        // closed. The child is killed before the join, since its end lets that reader see the end
        // of the stream; the join itself is needed because destroying a joinable thread ends the
        // program.
        end_process();
        out_thread.join();
        return std::unexpected(UpdateError::from_io(e.code().message()));
    }

    const auto deadline = platform.monotonic_now() + limits.deadline;
    std::optional<UpdateError> kept;
    int code = 0;
    for (;;) {
        auto ended = platform.try_wait(child.process);
        if (!ended) {
            end_process();
            kept = ended.error();
            break;
        }
        // Tests whether there is a code, not its value: an exit code of 0 also ends the loop.
        if (*ended) {
            code = **ended;
            break;
        }
        // Comes after try_wait, so a child that has already ended counts as finished even if the
        // deadline has passed.
        if (platform.monotonic_now() >= deadline) {
            end_process();
            kept = UpdateError::fixed("Windows update metadata query timed out");
            break;
        }
        platform.sleep(limits.poll);
    }

    // The results are written by the threads and must not be read before these joins.
    out_thread.join();
    err_thread.join();
    // In the order of the checks: a reader, the size, the wait, the exit code.
    for (StreamResult* r : {&out_result, &err_result}) {
        if (!r->result) return update_failure("Windows probe reader failed");
        if (!*r->result) return std::unexpected(r->result->error());
    }
    // Exactly limits.output bytes still pass; the extra byte allowed by read_limit is what reveals
    // an excess. A child that floods a stream and also times out is reported as too large.
    if (out_result.result->value().size() > limits.output || err_result.result->value().size() > limits.output)
        return update_failure("Windows update metadata is too large");
    if (kept) return std::unexpected(*kept);
    if (code != 0) return update_failure("Windows could not read update metadata");
    return std::move(out_result.result->value());
}

std::string encoded_powershell_command(std::string_view script) {
    // The script reads the file's path from the environment, so the path never becomes script text
    // and its quotes or dollar signs need no escaping.
    std::string text = "$Path=$env:" + std::string(probe_path_variable) + "\n";
    text += script;
    // UTF-16LE without a byte-order mark; the texts are ours and valid UTF-8.
    std::vector<std::uint8_t> units;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = base::utf8_next(text, pos);
        auto push = [&](std::uint16_t u) {
            units.push_back(static_cast<std::uint8_t>(u & 0xFF));
            units.push_back(static_cast<std::uint8_t>(u >> 8));
        };
        // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00. push stores the low byte of each first.
        if (c >= 0x10000) {
            c -= 0x10000;
            push(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            push(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            push(static_cast<std::uint16_t>(c));
        }
    }
    return base::base64_encode(units);
}

UpdateResult<std::string> run_powershell_probe(Platform& platform, const fs::path& file, std::string_view script,
                                               const ProbeLimits& limits) {
    const std::string encoded = encoded_powershell_command(script);
    auto program = system_tool_path(platform, "powershell.exe");
    if (!program) return std::unexpected(program.error());
    // Without a profile, the user's start-up scripts cannot add to the output that is parsed
    // later; non-interactive mode makes a prompt fail instead of waiting for an answer.
    ProcessCommand command{*program, {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoded},
                           {{std::string(probe_path_variable), file.string()}}};
    auto out = run_probe_process(platform, command, limits);
    if (!out) return out;
    // Checked here once, so both parsers of probe output receive well-formed text.
    if (!base::is_valid_utf8(*out)) return std::unexpected(UpdateError::from_text("stream did not contain valid UTF-8"));
    return out;
}

}  // namespace wavelark::qel_native_update
