/*
 * Filters log records, turns each into one line and sends it to an echo, standard error by
 * default, and to a size-limited file. Lines that come before log_file_open() are held and then
 * replayed into the file. On a realtime thread a record only goes into realtime_slot_; the next
 * ordinary write() empties that slot ahead of its own line. sink_lock_ guards the file, its byte
 * count, the disabled flag and the held lines.
 */
#include "wavelark/base/logger.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/realtime_thread.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::base {

namespace {

namespace fs = std::filesystem;

// 1601-01-01 to 1970-01-01 in 100-nanosecond units.
constexpr std::uint64_t unix_epoch_100ns = 116444736000000000ULL;

constexpr std::string_view logging_target = "wavelark::logging";

struct LevelName {
    std::string_view name;
    LogLevelFilter level;
};
constexpr LevelName level_names[] = {
    {"off", LogLevelFilter::Off},     {"error", LogLevelFilter::Error}, {"warn", LogLevelFilter::Warn},
    {"info", LogLevelFilter::Info},   {"debug", LogLevelFilter::Debug}, {"trace", LogLevelFilter::Trace},
};

// Without a star the match must end at a path boundary: `wavelark::base` takes `wavelark::base::x`
// but not `wavelark::baseline`. With one, a target matches if it begins with the text before the
// star.
bool directive_matches(std::string_view pattern, std::string_view target) {
    if (pattern.ends_with('*')) return target.starts_with(pattern.substr(0, pattern.size() - 1));
    if (!target.starts_with(pattern)) return false;
    std::string_view rest = target.substr(pattern.size());
    return rest.empty() || rest.starts_with("::");
}

// format_line() adds its own line feed, so a message that ends in one would otherwise leave a
// blank line.
std::string_view strip_one_line_feed(std::string_view message) {
    if (message.ends_with('\n')) message.remove_suffix(1);
    return message;
}

std::string format_line(std::uint64_t time, LogLevel level, std::string_view thread, std::string_view target,
                        std::string_view message) {
    return fmt::format("{} {:<5} [{}] {}: {}\n", format_log_timestamp(time), log_level_name(level), thread,
                       target, strip_one_line_feed(message));
}

}  // namespace

std::optional<LogLevelFilter> parse_log_level_filter(std::string_view name) {
    for (const LevelName& row : level_names) {
        if (eq_ignore_ascii_case(name, row.name)) return row.level;
    }
    return std::nullopt;
}

// The longest matching pattern wins, whatever its place in the list: with `wavelark=warn` and
// `wavelark::base=debug`, the target `wavelark::base::log` gets Debug. A star counts towards the
// length.
LogLevelFilter LogFilter::level_for(std::string_view target) const {
    const LogDirective* best = nullptr;
    for (const LogDirective& directive : directives) {
        // ">=" so that a later directive of the same length wins.
        if (directive_matches(directive.target, target) &&
            (best == nullptr || directive.target.size() >= best->target.size())) {
            best = &directive;
        }
    }
    return best != nullptr ? best->level : default_level;
}

// An upper bound over all targets, which init_logging() uses as the facade's ceiling. std::max
// needs the filter values to rise with verbosity.
LogLevelFilter LogFilter::max_level() const {
    LogLevelFilter max = default_level;
    for (const LogDirective& directive : directives) max = std::max(max, directive.level);
    return max;
}

// `warn, wavelark::base=debug, foo` sets the default to Warn and adds Debug for `wavelark::base`
// and Trace for `foo`. Pieces with an empty pattern or an unknown level after the `=` are dropped
// silently, and the last bare level wins.
LogFilter parse_log_filter(std::string_view text) {
    LogFilter filter;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view piece = trim_unicode(text.substr(0, comma));
        if (!piece.empty()) {
            std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                if (auto level = parse_log_level_filter(piece)) {
                    filter.default_level = *level;
                } else {
                    filter.directives.push_back({std::string(piece), LogLevelFilter::Trace});
                }
            } else {
                std::string_view pattern = trim_unicode(piece.substr(0, equals));
                auto level = parse_log_level_filter(trim_unicode(piece.substr(equals + 1)));
                if (!pattern.empty() && level) filter.directives.push_back({std::string(pattern), *level});
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return filter;
}

// Absent, blank or invalid UTF-8 text falls back to the built-in filter; other text replaces that
// filter entirely.
LogFilter log_filter_from_text(std::optional<std::string_view> text) {
    if (!text || !is_valid_utf8(*text) || trim_unicode(*text).empty()) return parse_log_filter(default_log_filter);
    return parse_log_filter(*text);
}

LogFilter log_filter_from_environment() {
    const char* value = std::getenv(log_filter_variable);
    return log_filter_from_text(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

std::uint64_t system_time_100ns() noexcept {
    auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() /
                      100;
    auto since_1601 = since_1970 + static_cast<std::int64_t>(unix_epoch_100ns);
    return since_1601 < 0 ? 0 : static_cast<std::uint64_t>(since_1601);
}

std::string format_log_timestamp(std::uint64_t time_100ns) {
    // Earlier times would wrap in the subtraction below, so they are shown as the start of 1970.
    if (time_100ns < unix_epoch_100ns) return "1970-01-01T00:00:00.000Z";
    std::uint64_t since_1970 = time_100ns - unix_epoch_100ns;
    std::uint64_t seconds = since_1970 / 10000000;
    std::uint64_t millis = since_1970 % 10000000 / 10000;
    std::uint64_t second_of_day = seconds % 86400;

    // Days to civil date, with 400-year eras counted from 0000-03-01.
    std::uint64_t z = seconds / 86400 + 719468;
    std::uint64_t era = z / 146097;
    std::uint64_t doe = z - era * 146097;
    std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::uint64_t mp = (5 * doy + 2) / 153;
    std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60, millis);
}

Logger::Logger(LogFilter filter, LoggerOptions options) : filter_(std::move(filter)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = system_time_100ns;
}

Logger::~Logger() { close_file(); }

bool Logger::enabled(LogLevel level, std::string_view target) const { return filter_.enabled(level, target); }

void Logger::write(LogLevel level, std::string_view target, std::string_view message) {
    // A realtime thread must not reach the locks and file writes below, even when it calls write()
    // directly.
    if (realtime_thread_flag()) {
        write_realtime(level, target, "{}", fmt::make_format_args(message));
        return;
    }
    audio_log_flush(*this);
    log_sink_write(format_line(options_.clock(), level, current_thread_name(), target, message));
}

void Logger::write_realtime(LogLevel level, std::string_view target, fmt::string_view format,
                            fmt::format_args args) {
    // The clock runs on the realtime thread here, so one given in the options must suit that
    // thread.
    realtime_slot_.put(level, target, options_.clock(), format, args);
}

void Logger::echo(std::string_view bytes) {
    if (options_.echo) {
        options_.echo(bytes);
    } else {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }
}

void Logger::log_sink_write(std::string_view bytes) {
    // Outside the sink lock, so a slow console never holds up the file.
    echo(bytes);
    std::lock_guard lock(sink_lock_);
    if (file_ != nullptr) {
        log_file_write(bytes);
    } else if (!disabled_) {
        // Until a file is opened, the first lines are kept and later ones only counted.
        if (early_lines_.size() < early_line_limit) {
            early_lines_.emplace_back(bytes);
        } else {
            dropped_early_lines_ = sat_add(dropped_early_lines_, std::uint64_t{1});
        }
    }
}

// The caller must hold sink_lock_. The limit is tested before the line is written: with a limit of
// 1000 and 950 bytes written, a 60-byte line is left out and the notice ends the file instead.
void Logger::log_file_write(std::string_view bytes) {
    if (disabled_ || file_ == nullptr) return;
    if (sat_add(bytes_written_, static_cast<std::uint64_t>(bytes.size())) > options_.size_limit) {
        disabled_ = true;
        std::string notice =
            fmt::format("log file reached {} bytes; later records go to standard error only\n", options_.size_limit);
        std::fwrite(notice.data(), 1, notice.size(), file_);
        close_file();
        return;
    }
    bytes_written_ += bytes.size();
    // Flushed per line so that the file holds everything up to a crash.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
        // A failed write ends file logging until log_file_open() succeeds again; the echo goes on.
        close_file();
        disabled_ = true;
    }
}

void Logger::close_file() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

Result<std::filesystem::path> log_file_open(Logger& logger, const std::filesystem::path& folder) {
    // Used only before sink_lock_ is taken below, as log_file_disable() takes that lock itself.
    auto failure = [&](const std::error_code& error) {
        log_file_disable(logger);
        return fail(fmt::format("{}: {}", folder.string(), error.message()));
    };
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return failure(error);

    // The two previous runs' files are kept: 1 moves to 2, the current one to 1.
    for (int copy : {1, 0}) {
        // Copy 1 must move first: the other order would put the current file over wavelark.1.log
        // before that had moved on to 2.
        fs::path from = copy == 0 ? folder / "wavelark.log" : folder / fmt::format("wavelark.{}.log", copy);
        fs::path to = folder / fmt::format("wavelark.{}.log", copy + 1);
        fs::rename(from, to, error);
        if (error && error != std::errc::no_such_file_or_directory) return failure(error);
    }

    fs::path path = folder / "wavelark.log";
#if defined(__GLIBC__)
    const char* mode = "wbe";  // close-on-exec: child processes must not inherit the log
#else
    const char* mode = "wb";
#endif
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) return failure(std::error_code(errno, std::generic_category()));

    std::lock_guard lock(logger.sink_lock_);
    logger.close_file();
    logger.file_ = file;
    // A new file starts its own count, whatever ended the previous one.
    logger.disabled_ = false;
    logger.bytes_written_ = 0;
    // These were echoed when they came in, so they go to the file only; log_sink_write() would
    // also try to take the lock already held here.
    for (const std::string& line : logger.early_lines_) logger.log_file_write(line);
    logger.early_lines_.clear();
    logger.early_lines_.shrink_to_fit();
    if (logger.dropped_early_lines_ > 0) {
        logger.log_file_write(fmt::format("{} earlier log lines were dropped before the log file was opened\n",
                                          logger.dropped_early_lines_));
        logger.dropped_early_lines_ = 0;
    }
    return path;
}

// Ends the holding of early lines too: once disabled_ is set, records are only echoed. A later
// log_file_open() can start a file again, but the lines cleared here are gone.
void log_file_disable(Logger& logger) {
    std::lock_guard lock(logger.sink_lock_);
    logger.close_file();
    logger.early_lines_.clear();
    logger.early_lines_.shrink_to_fit();
    logger.dropped_early_lines_ = 0;
    logger.disabled_ = true;
}

void audio_log_flush(Logger& logger) {
    if (logger.realtime_slot_.count() == 0) return;
    // The slot is emptied before the sink lock is taken: the two are never held together.
    RealtimeLogSlot::Taken taken = logger.realtime_slot_.take();
    std::string lines;
    if (taken.record) {
        const RealtimeLogRecord& record = *taken.record;
        std::string_view target = record.target();
        if (!is_valid_utf8(target)) target = {};
        std::string message(record.message.view());
        if (!is_valid_utf8(message)) message.clear();
        // The line feed has to go first; behind the ellipsis strip_one_line_feed() would not find
        // it.
        if (record.message.truncated()) {
            // In place: assigning the string a view of itself trips -Wrestrict.
            if (message.ends_with('\n')) message.pop_back();
            message += "\u2026";
        }
        // The name is fixed, because the current thread is the one that flushes; the time is that
        // of the record.
        lines += format_line(record.time, record.level, "audio", target, message);
    }
    // A count of 4 with one record taken reports 3 as lost.
    std::uint64_t lost = sat_sub(taken.count, taken.record ? std::uint64_t{1} : std::uint64_t{0});
    if (lost > 0) {
        // Written whatever the filter says.
        lines += format_line(
            logger.options_.clock(), LogLevel::Warn, current_thread_name(), logging_target,
            fmt::format("{} more log records from the realtime audio thread were not written (only the first is kept)",
                        lost));
    }
    // Sent in one call, so no other thread's line comes between them in the file.
    if (!lines.empty()) logger.log_sink_write(lines);
}

Logger* init_logging() {
    static std::atomic<bool> installed{false};
    // Never destroyed, as any thread may still log during exit; kept here so
    // that it stays reachable after a test removes it from the facade.
    static Logger* process_logger = nullptr;
    // exchange() lets exactly one caller through; each later call gets null.
    if (installed.exchange(true)) return nullptr;
    process_logger = new Logger(log_filter_from_environment());
    set_log_backend(process_logger, LogLevel::Trace);
    // Has to follow set_log_backend(), which would put Trace back. With the filter's own ceiling,
    // records that no directive lets pass can be turned away before the backend is asked.
    detail::log_max_level.store(static_cast<std::uint8_t>(process_logger->filter().max_level()),
                                std::memory_order_relaxed);
    return process_logger;
}

}  // namespace wavelark::base
