#pragma once
// What the benchmarks that race a peer program share: both sides run as a
// fresh process started the same way (a shell command), and each is timed by
// the CPU time the kernel counts for it (user + system, from wait4), which
// other processes on a shared machine do not inflate the way they inflate
// the wall clock. A child inherits this process's core affinity, so a
// benchmark started under `taskset -c N` runs both sides on core N.

#include <sys/resource.h>
#include <sys/wait.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace wavelark::bench {

struct ProcessTime {
    double cpu = -1;   // user + system seconds, -1 when the command failed
    double wall = -1;  // seconds
};

// Runs `command` through /bin/sh and waits for it.
inline ProcessTime run_timed(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), wall};
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Whether a side's runs fall into two groups: sorted, some step between
// neighbours is over 10 % and at least two runs lie on each side of it (at
// the largest such step). Each mode is the median of its group.
struct Modes {
    bool bimodal = false;
    double fast = 0;
    double slow = 0;
    std::size_t fast_runs = 0;
    std::size_t slow_runs = 0;
};

inline Modes modes_of(std::vector<double> v) {
    Modes m;
    std::sort(v.begin(), v.end());
    if (v.size() < 4 || v.front() <= 0) return m;
    std::size_t cut = 0;
    double widest = 0.10;
    for (std::size_t i = 2; i + 1 < v.size(); ++i) {
        const double step = v[i] / v[i - 1] - 1.0;
        if (step > widest) widest = step, cut = i;
    }
    if (cut == 0) return m;
    m.bimodal = true;
    m.fast = median(std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(cut)));
    m.slow = median(std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(cut), v.end()));
    m.fast_runs = cut;
    m.slow_runs = v.size() - cut;
    return m;
}

// ", bimodal: fast 0.412 s (3 runs), slow 0.503 s (4 runs)" for a side whose
// runs are, else nothing.
inline std::string modes_text(const char* side, const std::vector<double>& runs, double unit = 1.0,
                              const char* unit_name = "s", int digits = 3) {
    const Modes m = modes_of(runs);
    if (!m.bimodal) return "";
    char text[160];
    std::snprintf(text, sizeof text, ", %s bimodal: fast %.*f %s (%zu runs), slow %.*f %s (%zu runs)", side, digits,
                  m.fast * unit, unit_name, m.fast_runs, digits, m.slow * unit, unit_name, m.slow_runs);
    return text;
}

// The cores this process may run on, as taskset prints them ("3" or "0-7").
inline std::string affinity_text() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int e = c;
        while (e + 1 < CPU_SETSIZE && CPU_ISSET(e + 1, &set)) ++e;
        if (!out.empty()) out += ',';
        out += e == c ? std::to_string(c) : std::to_string(c) + "-" + std::to_string(e);
        c = e;
    }
    return out;
}

// The load average as uptime gives it, for the figures' line.
inline std::string load_text() {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    if (!(in >> a >> b >> c)) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
    return text;
}

// The path of this program, to run it again as a child.
inline std::string self_path(const char* argv0) {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return argv0;
    return std::string(buffer, static_cast<std::size_t>(n));
}

inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file a peer program makes once: `command` (through /bin/sh) writes it
// under a name of this process's own, put for "{out}" and keeping the
// target's extension, renamed into place when the command succeeds, so a
// benchmark running at the same time never reads half a file. True when
// the file is there.
inline bool make_once(const std::filesystem::path& target, std::string command) {
    if (std::filesystem::exists(target)) return true;
    const std::filesystem::path part =
        target.string() + ".part" + std::to_string(::getpid()) + target.extension().string();
    command.replace(command.find("{out}"), 5, quoted(part.string()));
    std::error_code ec;
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::rename(part, target, ec);
    return !ec;
}

// Rounds from the environment (WAVELARK_BENCH_ROUNDS), at least 1.
inline int rounds_wanted(int fallback) {
    const char* r = std::getenv("WAVELARK_BENCH_ROUNDS");
    const int n = r ? std::atoi(r) : fallback;
    return n > 0 ? n : fallback;
}

}  // namespace wavelark::bench
