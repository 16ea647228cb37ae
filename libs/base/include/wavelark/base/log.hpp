#pragma once
// The logging facade: level, target (the component's module path, such as
// "wavelark_engine::io") and message. A global maximum level lets a call test
// cheaply before it formats anything; the installed backend (the program's
// Logger, or a test's capturing sink) does the filtering by target and the
// writing.
//
// Never call these from the realtime audio thread: it reports through the
// realtime log slot instead.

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
    virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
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

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!log_level_may_pass(level)) return;
    log_message(level, target, fmt::format(format, std::forward<Args>(args)...));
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

}  // namespace wavelark::base
