/*
 * Passes log records from the calling thread to the one installed backend. A record goes through
 * log_message() or straight to log_formatted(), which asks the backend and then picks its realtime
 * or its ordinary entry by the thread's flag. The backend pointer and the level ceiling are
 * process-wide atomics; thread names are kept per thread, apart from them.
 */
#include "wavelark/base/log.hpp"

#include <array>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "wavelark/base/realtime_log.hpp"
#include "wavelark/base/realtime_thread.hpp"

namespace wavelark::base {

namespace {

// Not owned. A thread may still be using a pointer it loaded before removal, so a backend has to
// outlive such calls.
std::atomic<LogBackend*> installed_backend{nullptr};

// Dynamic initialisation runs on the program's main thread, before main.
const std::thread::id main_thread_id = std::this_thread::get_id();

struct ThreadName {
    std::array<char, 63> bytes{};
    std::size_t length = 0;
};
thread_local ThreadName thread_name;

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "TRACE";
}

void LogBackend::write_realtime(LogLevel, std::string_view, fmt::string_view, fmt::format_args) {}

// The ceiling drops before the backend goes and rises after it arrives. The relaxed level store
// promises other threads no such order, so log_formatted() still tests for null.
void set_log_backend(LogBackend* backend, LogLevel max_level) {
    if (backend == nullptr) {
        detail::log_max_level.store(0, std::memory_order_relaxed);
        installed_backend.store(nullptr, std::memory_order_release);
        return;
    }
    installed_backend.store(backend, std::memory_order_release);
    detail::log_max_level.store(static_cast<std::uint8_t>(max_level), std::memory_order_relaxed);
}

LogBackend* log_backend() { return installed_backend.load(std::memory_order_acquire); }

void log_message(LogLevel level, std::string_view target, std::string_view message) {
    if (!log_level_may_pass(level)) return;
    // The message is an argument, not the format, so braces in it stay as they are.
    detail::log_formatted(level, target, "{}", fmt::make_format_args(message));
}

void detail::log_formatted(LogLevel level, std::string_view target, fmt::string_view format,
                           fmt::format_args args) {
    LogBackend* backend = log_backend();
    if (backend == nullptr || !backend->enabled(level, target)) return;
    if (realtime_thread_flag()) {
        // The arguments go on unformatted: the string that vformat() builds below may allocate.
        backend->write_realtime(level, target, format, args);
        return;
    }
    backend->write(level, target, fmt::vformat(format, args));
}

void set_current_thread_name(std::string_view name) {
    // Cut at a character boundary within 63 bytes; the length is kept because a full array has no
    // terminator.
    std::size_t length = utf8_cut_length(name, thread_name.bytes.size());
    name.copy(thread_name.bytes.data(), length);
    thread_name.length = length;
#if defined(__linux__)
    // The system's name too (15 bytes), for top, gdb and /proc.
    if (length > 0) {
        std::array<char, 16> os{};
        name.copy(os.data(), utf8_cut_length(name, os.size() - 1));
        (void)pthread_setname_np(pthread_self(), os.data());
    }
#endif
}

std::string_view current_thread_name() {
    if (thread_name.length > 0) return {thread_name.bytes.data(), thread_name.length};
    return std::this_thread::get_id() == main_thread_id ? "main" : "?";
}

}  // namespace wavelark::base
