#pragma once
// The process logger behind the logging facade.
//
// A record passes the filter (default level plus target directives), becomes
// one line "{time} {level:<5} [{thread}] {target}: {message}\n" and goes to
// standard error and to the log file. Until the file is opened lines wait in
// a buffer of 512 entries (later ones are only counted); after
// log_file_disable, a failed open, a failed write or the per-run size limit
// they go to standard error only.
//
// Two locks exist and are never held together: the realtime slot's (see
// realtime_log.hpp) and the sink lock that guards the file and the early
// lines. A pending realtime record is always written before the record of
// the thread that finds it, so it keeps its place in the output.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/log.hpp"
#include "wavelark/base/realtime_log.hpp"
#include "wavelark/base/result.hpp"

namespace wavelark::base {

// A level, or off. A record passes when the filter's number is at least the
// record level's number.
enum class LogLevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "off", "error", "warn", "info", "debug" or "trace" in any ASCII case.
std::optional<LogLevelFilter> parse_log_level_filter(std::string_view name);

constexpr bool log_filter_passes(LogLevelFilter filter, LogLevel level) {
    return static_cast<std::uint8_t>(filter) >= static_cast<std::uint8_t>(level);
}

struct LogDirective {
    std::string target;  // never empty; a final "*" matches by prefix
    LogLevelFilter level = LogLevelFilter::Trace;

    friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

struct LogFilter {
    LogLevelFilter default_level = LogLevelFilter::Error;
    std::vector<LogDirective> directives;  // in filter order

    // The level of the longest matching directive (a later one wins a tie),
    // else the default level.
    LogLevelFilter level_for(std::string_view target) const;
    bool enabled(LogLevel level, std::string_view target) const {
        return log_filter_passes(level_for(target), level);
    }
    // The most verbose level any target can reach.
    LogLevelFilter max_level() const;

    friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

inline constexpr const char* log_filter_variable = "WAVELARK_LOG";
inline constexpr std::string_view default_log_filter = "warn,wavelark*=info";

// Comma-separated directives: a bare level sets the default level; "target"
// alone logs that target down to trace; "target=level" sets its level.
// Pieces that cannot be read are skipped without a message.
LogFilter parse_log_filter(std::string_view text);
// The default filter replaces a missing text, one that is not valid UTF-8 and
// one that is blank.
LogFilter log_filter_from_text(std::optional<std::string_view> text);
LogFilter log_filter_from_environment();

inline constexpr std::size_t early_line_limit = 512;
inline constexpr std::uint64_t log_file_size_limit = 16777216;

// System time in 100-nanosecond units since 1601-01-01 UTC (0 for a clock set
// before 1601).
std::uint64_t system_time_100ns() noexcept;
// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; times before 1970 give
// "1970-01-01T00:00:00.000Z".
std::string format_log_timestamp(std::uint64_t time_100ns);

struct LoggerOptions {
    // Read on the realtime audio thread too: it must not allocate or wait.
    std::function<std::uint64_t()> clock = system_time_100ns;
    // Receives every finished line before the file does, outside the sink
    // lock. Empty: standard error (failures ignored).
    std::function<void(std::string_view)> echo;
    std::uint64_t size_limit = log_file_size_limit;
};

class Logger final : public LogBackend {
public:
    explicit Logger(LogFilter filter, LoggerOptions options = {});
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const LogFilter& filter() const { return filter_; }

    bool enabled(LogLevel level, std::string_view target) const override;
    // Writes the pending realtime record first, then this record's line. On
    // a realtime thread it goes to the slot instead.
    void write(LogLevel level, std::string_view target, std::string_view message) override;
    // Keeps the record in the realtime slot: no allocation, no waiting.
    void write_realtime(LogLevel level, std::string_view target, fmt::string_view format,
                        fmt::format_args args) override;

    // Writes finished lines to standard error and then the file (or the early
    // buffer, as one entry).
    void log_sink_write(std::string_view bytes);

private:
    friend Result<std::filesystem::path> log_file_open(Logger& logger, const std::filesystem::path& folder);
    friend void log_file_disable(Logger& logger);
    friend void audio_log_flush(Logger& logger);

    // Under the sink lock.
    void log_file_write(std::string_view bytes);
    void close_file();
    void echo(std::string_view bytes);

    LogFilter filter_;
    LoggerOptions options_;

    std::mutex sink_lock_;
    std::FILE* file_ = nullptr;
    std::vector<std::string> early_lines_;
    std::uint64_t dropped_early_lines_ = 0;
    std::uint64_t bytes_written_ = 0;
    bool disabled_ = false;

    RealtimeLogSlot realtime_slot_;
};

// Builds the logger from the log-filter variable and installs it behind the
// facade, once per process; it lives until the process ends. Later calls
// return nullptr.
Logger* init_logging();

// Opens "wavelark.log" in `folder` (created when missing) after keeping the
// two previous runs' files as "wavelark.1.log" and "wavelark.2.log", writes
// the early lines into it and returns its path. On failure the log file is
// disabled and the error reads "{folder}: {system error}".
Result<std::filesystem::path> log_file_open(Logger& logger, const std::filesystem::path& folder);

// Turns the log file off: buffered lines are discarded and lines go to
// standard error only (only a new log_file_open would start a file again).
void log_file_disable(Logger& logger);

// Writes the pending realtime record and the number of realtime records that
// were lost, if any. Not for the realtime thread.
void audio_log_flush(Logger& logger);

}  // namespace wavelark::base
