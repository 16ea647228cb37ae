#pragma once
// The logging facade: level, target (the component's module path, such as
// "wavelark_engine::io") and message. A global maximum level lets a call test
// cheaply before it formats anything; the installed backend (the program's
// Logger, or a test's capturing sink) does the filtering by target and the
// writing.
//
// On a realtime audio thread (realtime_thread_flag set) a record never becomes
// a line there: the backend's write_realtime keeps it in a fixed slot without
// allocating or waiting, and another thread writes it later.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace wavelark::base {

enum class LogLevel : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view log_level_name(LogLevel level);

class LogBackend {
public:
    virtual ~LogBackend() = default;
    virtual bool enabled(LogLevel level, std::string_view target) const = 0;
    // Called only for records that enabled() passed.
    virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
    // Called instead of write() on a realtime audio thread, with the message
    // not yet formatted. It must not allocate, lock or wait; the default drops
    // the record, as a backend without a realtime slot has nowhere safe to put it.
    virtual void write_realtime(LogLevel level, std::string_view target, fmt::string_view format,
                                fmt::format_args args);
};

// Installs the process backend (not owned; it must outlive every log call).
// nullptr removes it. Also sets the maximum level the backend can pass.
void set_log_backend(LogBackend* backend, LogLevel max_level);
LogBackend* log_backend();

namespace detail {
// 0 means off: nothing is formatted.
inline std::atomic<std::uint8_t> log_max_level{0};
}  // namespace detail

inline bool log_level_may_pass(LogLevel level) {
    return static_cast<std::uint8_t>(level) <= detail::log_max_level.load(std::memory_order_relaxed);
}

// Writes an already formatted message when the backend passes it.
void log_message(LogLevel level, std::string_view target, std::string_view message);

// The name that log lines show for the calling thread: the name set here, else
// "main" on the program's main thread and "?" on any other. Names longer than
// 63 bytes are cut at a character boundary; an empty name unsets it. On Linux
// the thread's system name becomes its first 15 bytes.
void set_current_thread_name(std::string_view name);
std::string_view current_thread_name();

namespace detail {
// Formats only after the backend passed the record, and not at all on a
// realtime thread (the backend's slot formats into fixed storage).
void log_formatted(LogLevel level, std::string_view target, fmt::string_view format, fmt::format_args args);
}  // namespace detail

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!log_level_may_pass(level)) return;
    detail::log_formatted(level, target, fmt::string_view(format), fmt::make_format_args(args...));
}

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(LogLevel::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(LogLevel::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(LogLevel::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(LogLevel::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(LogLevel::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace wavelark::base
